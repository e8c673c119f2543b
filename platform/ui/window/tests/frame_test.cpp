// The frame the layer draws around a window's client area: borders, and the window scroll
// bars with their state, their look and the mouse over them.
#include <gtest/gtest.h>

#include <thread>

#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"
#include "platform/ui/window.h"

namespace zelvo::ui::testing {
namespace {

// A client rectangle starts at 0, 0, so its right and bottom are the width and height. The
// rectangle is zeroed first, so a failed call reads as an empty area and not as stray values.
SIZE ClientSizeOf(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  return SIZE{r.right, r.bottom};
}

// Each window is 200 x 100 outside, and the frame eats into that: a border takes 1 pixel a side, a
// client edge 2, a bar 17. With both bars inside an edge the client is 200 - 4 - 17 = 179 by 100 -
// 4 - 17 = 79. Bars stand at the right and bottom, so only borders and edges move the client
// origin.
TEST(FrameTest, BordersAndBarsTakeTheirPlaceFromTheClientArea) {
  struct Case {
    const char* name;
    bool child;
    DWORD style;
    DWORD ex_style;
    SIZE client;   // of a 200 x 100 window
    POINT origin;  // the client origin in the window
  };
  const Case kCases[] = {
      {"plain child", true, 0, 0, {200, 100}, {0, 0}},
      {"child with a border", true, WS_BORDER, 0, {198, 98}, {1, 1}},
      {"child with a client edge", true, 0, WS_EX_CLIENTEDGE, {196, 96}, {2, 2}},
      {"child with both", true, WS_BORDER, WS_EX_CLIENTEDGE, {194, 94}, {3, 3}},
      {"child with a vertical bar", true, WS_VSCROLL, 0, {183, 100}, {0, 0}},
      {"child with both bars in an edge", true, WS_VSCROLL | WS_HSCROLL, WS_EX_CLIENTEDGE, {179, 79}, {2, 2}},
      // The caption and frame of a top-level window are the desktop's (WS_CAPTION holds WS_BORDER).
      {"top-level with bars", false, WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL, 0, {183, 83}, {0, 0}},
  };
  Recorder recorder;
  HWND top = recorder.CreateTop(400, 300);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Set before the window is created, because the WM_SIZE looked at below is the one that comes
    // with creation.
    recorder.Keep({WM_SIZE});
    HWND window = c.child ? CreateWindowExW(c.ex_style, u"ZRecorder", u"", WS_CHILD | WS_VISIBLE | c.style, 10, 10,
                                            200, 100, top, nullptr, nullptr, nullptr)
                          : CreateWindowExW(c.ex_style, u"ZRecorder", u"", WS_VISIBLE | c.style, 10, 10, 200, 100,
                                            nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
    SIZE client = ClientSizeOf(window);
    EXPECT_EQ(client.cx, c.client.cx);
    EXPECT_EQ(client.cy, c.client.cy);
    ASSERT_FALSE(recorder.Messages().empty());
    // The first WM_SIZE must already carry the reduced client size; a window that lays itself out
    // from that message would otherwise reach under its bars.
    EXPECT_EQ(recorder.Messages().front().lparam, MAKELPARAM(c.client.cx, c.client.cy));
    RECT outer{};
    GetWindowRect(window, &outer);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    EXPECT_EQ(origin.x - outer.left, c.origin.x);
    EXPECT_EQ(origin.y - outer.top, c.origin.y);
    // The outer width stays as asked for, which shows that the frame was taken from the client
    // area and not added around it.
    EXPECT_EQ(outer.right - outer.left, 200);
    DestroyWindow(window);
  }
  DestroyWindow(top);
}

TEST(FrameTest, ScrollInfoShowsHidesAndDisablesTheBar) {
  // The mask says which of min, max and page count in a step; the others stay as earlier steps
  // left them. So the second step, which sets the page only, still has the range 0 .. 50: 51
  // positions, all covered by a page of 51. The order of the steps therefore matters.
  struct Step {
    const char* name;
    UINT mask;
    int min, max;
    UINT page;
    bool shown;
    bool disabled;
  };
  // One window goes through the steps in turn.
  const Step kSteps[] = {
      {"a range with something to scroll shows it", SIF_RANGE, 0, 50, 0, true, false},
      {"a page of all of it hides it", SIF_PAGE, 0, 0, 51, false, false},
      {"a page alone does not bring it back", SIF_PAGE, 0, 0, 10, false, false},
      {"a range does", SIF_RANGE, 0, 50, 0, true, false},
      {"nothing to scroll, kept disabled", SIF_RANGE | SIF_DISABLENOSCROLL, 0, 0, 0, true, true},
      {"something again enables it", SIF_RANGE | SIF_DISABLENOSCROLL, 0, 200, 0, true, false},
      {"an empty range hides it", SIF_RANGE, 5, 5, 0, false, false},
      {"nothing to scroll shows it disabled", SIF_RANGE | SIF_DISABLENOSCROLL, 0, 0, 0, true, true},
  };
  Recorder recorder;
  // Made without WS_VSCROLL, so the first step has to bring the bar in by itself.
  HWND top = recorder.CreateTop(200, 100, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  recorder.Keep({WM_SIZE});
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.name);
    SCROLLINFO info{sizeof(SCROLLINFO), s.mask, s.min, s.max, s.page, 0, 0};
    SetScrollInfo(top, SB_VERT, &info, TRUE);
    // The style bit and the client width are checked together: SetScrollInfo has to change the
    // style and lay the frame out again, 200 - 17 = 183 with the bar.
    bool shown = (GetWindowLongW(top, GWL_STYLE) & WS_VSCROLL) != 0;
    EXPECT_EQ(shown, s.shown);
    EXPECT_EQ(ClientSizeOf(top).cx, s.shown ? 183 : 200);
    // A disabled bar takes no presses: the arrow sends nothing.
    recorder.Keep({WM_VSCROLL});
    if (s.shown) {
      // The middle of the up arrow: the bar is x 183 .. 199 and the arrow its first 17 pixels. An
      // enabled arrow sends its request even with the position already at the minimum, so an empty
      // record means a disabled bar.
      SyntheticClick(top, 191, 8);
      PumpUntilIdle();
      EXPECT_EQ(recorder.Messages().empty(), s.disabled);
    }
  }
  DestroyWindow(top);
}

TEST(FrameTest, ShowAndEnableScrollBar) {
  Recorder recorder;
  HWND top = recorder.CreateTop(200, 100);
  recorder.Keep({WM_SIZE});
  EXPECT_TRUE(ShowScrollBar(top, SB_BOTH, TRUE));
  EXPECT_EQ(ClientSizeOf(top).cx, 183);
  EXPECT_EQ(ClientSizeOf(top).cy, 83);
  // Both bars arrive with one WM_SIZE holding the final size, not one message for each bar.
  ASSERT_EQ(recorder.Messages().size(), 1u);
  EXPECT_EQ(recorder.Messages()[0].lparam, MAKELPARAM(183, 83));
  int min = -1, max = -1;
  ASSERT_TRUE(GetScrollRange(top, SB_HORZ, &min, &max));
  EXPECT_EQ(min, 0);
  EXPECT_EQ(max, 100);  // a bar's range until it is set
  EXPECT_TRUE(ShowScrollBar(top, SB_HORZ, FALSE));
  EXPECT_EQ(ClientSizeOf(top).cy, 100);
  // SB_CTL means a scroll bar control, which this window is not, so the call fails.
  EXPECT_FALSE(ShowScrollBar(top, SB_CTL, TRUE));

  EXPECT_TRUE(EnableScrollBar(top, SB_VERT, ESB_DISABLE_LTUP));
  EXPECT_FALSE(EnableScrollBar(top, SB_VERT, ESB_DISABLE_LTUP));  // nothing changed
  recorder.Keep({WM_VSCROLL});
  SyntheticClick(top, 191, 8);  // the disabled up arrow
  PumpUntilIdle();
  EXPECT_TRUE(recorder.Messages().empty());
  // With the horizontal bar hidden the vertical one runs the full 100 pixels, and its down arrow
  // is y 83 .. 99. The press gives two messages, the line request and the closing SB_ENDSCROLL.
  SyntheticClick(top, 191, 91);  // the down arrow
  PumpUntilIdle();
  ASSERT_EQ(recorder.Messages().size(), 2u);
  EXPECT_EQ(LOWORD(recorder.Messages()[0].wparam), SB_LINEDOWN);
  DestroyWindow(top);
}

// A 200 x 100 top-level window with both bars: the vertical one is x 183 .. 199, y 0 .. 82,
// its arrows 17 pixels long; the horizontal one is y 83 .. 99, x 0 .. 182. Both range 0 .. 100
// with a page of 20: the vertical thumb is 9 pixels at 17 + 40 * pos / 81.
struct Press {
  int x, y;
  std::vector<POINT> moves;  // with the button held, then released at the last point
};

struct Sent {
  UINT message;
  WORD code;
  int position;
};

// Plays one press on a fresh window and returns the scroll messages it caused, in order. The
// handler never sets a new position, so the bar's own position stays 0 throughout and the
// positions reported come from the drag alone.
std::vector<Sent> Track(const Press& press) {
  Recorder recorder;
  HWND top = recorder.CreateTop(200, 100, WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL);
  for (int bar : {SB_HORZ, SB_VERT}) {
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 100, 20, 0, 0};
    SetScrollInfo(top, bar, &info, TRUE);
  }
  PumpUntilIdle();
  recorder.Keep({WM_VSCROLL, WM_HSCROLL});
  recorder.On(WM_VSCROLL, [&](HWND window, UINT, WPARAM wparam, LPARAM) {
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_TRACKPOS, 0, 0, 0, 0, 0};
    GetScrollInfo(window, SB_VERT, &info);
    // While the thumb is dragged, the position in the message and the one GetScrollInfo gives for
    // SIF_TRACKPOS must agree.
    if (LOWORD(wparam) == SB_THUMBTRACK) {
      EXPECT_EQ(info.nTrackPos, HIWORD(wparam));
    }
    return LRESULT{0};
  });
  SyntheticMouseDown(top, press.x, press.y);
  POINT last{press.x, press.y};
  for (POINT p : press.moves) {
    SyntheticMouseMove(top, p.x, p.y, MK_LBUTTON);
    last = p;
  }
  SyntheticMouseUp(top, last.x, last.y);
  PumpUntilIdle();
  std::vector<Sent> sent;
  for (const Recorded& r : recorder.Messages())
    sent.push_back(Sent{r.message, LOWORD(r.wparam), static_cast<SHORT>(HIWORD(r.wparam))});
  // Whatever was pressed, the bar must have given the mouse back once the button is up.
  EXPECT_EQ(GetCapture(), nullptr);
  DestroyWindow(top);
  return sent;
}

TEST(FrameTest, TheMouseOnTheBarsSendsScrollRequests) {
  struct Case {
    const char* name;
    Press press;
    std::vector<Sent> expected;
  };
  // A drag turns pixels into positions over 40 free pixels and 100 - 20 + 1 = 81 steps: 10 pixels
  // give 20.25, sent as 20, and 20 pixels give 40.5, sent as 41. A second move to the same point
  // sends nothing more, a drag past the end stops at 81, and a thumb let go unmoved sends its
  // position without any SB_THUMBTRACK.
  const Case kCases[] = {
      {"up arrow", {191, 8, {}}, {{WM_VSCROLL, SB_LINEUP, 0}, {WM_VSCROLL, SB_ENDSCROLL, 0}}},
      {"down arrow", {191, 75, {}}, {{WM_VSCROLL, SB_LINEDOWN, 0}, {WM_VSCROLL, SB_ENDSCROLL, 0}}},
      {"track below the thumb", {191, 50, {}}, {{WM_VSCROLL, SB_PAGEDOWN, 0}, {WM_VSCROLL, SB_ENDSCROLL, 0}}},
      {"left arrow", {8, 91, {}}, {{WM_HSCROLL, SB_LINELEFT, 0}, {WM_HSCROLL, SB_ENDSCROLL, 0}}},
      {"track right of the thumb", {120, 91, {}}, {{WM_HSCROLL, SB_PAGERIGHT, 0}, {WM_HSCROLL, SB_ENDSCROLL, 0}}},
      {"right arrow", {175, 91, {}}, {{WM_HSCROLL, SB_LINERIGHT, 0}, {WM_HSCROLL, SB_ENDSCROLL, 0}}},
      // Taken 3 pixels into the thumb (at 17) and moved 20 down: 37 - 17 = 20 of 40 pixels.
      {"thumb dragged",
       {191, 20, {{191, 30}, {191, 30}, {191, 40}}},
       {{WM_VSCROLL, SB_THUMBTRACK, 20},
        {WM_VSCROLL, SB_THUMBTRACK, 41},
        {WM_VSCROLL, SB_THUMBPOSITION, 41},
        {WM_VSCROLL, SB_ENDSCROLL, 0}}},
      {"thumb dragged past the end",
       {191, 20, {{191, 300}}},
       {{WM_VSCROLL, SB_THUMBTRACK, 81}, {WM_VSCROLL, SB_THUMBPOSITION, 81}, {WM_VSCROLL, SB_ENDSCROLL, 0}}},
      {"thumb taken and let go", {191, 20, {}}, {{WM_VSCROLL, SB_THUMBPOSITION, 0}, {WM_VSCROLL, SB_ENDSCROLL, 0}}},
      {"the size box between the bars", {191, 91, {}}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<Sent> sent = Track(c.press);
    // Stops here on a different count, since the loop indexes both lists by the same i.
    ASSERT_EQ(sent.size(), c.expected.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(sent[i].message, c.expected[i].message);
      EXPECT_EQ(sent[i].code, c.expected[i].code);
      EXPECT_EQ(sent[i].position, c.expected[i].position);
    }
  }
}

TEST(FrameTest, AHeldArrowRepeats) {
  Recorder recorder;
  HWND top = recorder.CreateTop(200, 100, WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_VSCROLL);
  PumpUntilIdle();
  recorder.Keep({WM_VSCROLL});
  int lines = 0;
  // The count goes up for SB_LINEDOWN only, so the closing SB_ENDSCROLL is left out: the press
  // gives the first line and the repeats the second and third. The release comes from inside the
  // handler because the pump below does not return while the arrow goes on repeating.
  recorder.On(WM_VSCROLL, [&](HWND window, UINT, WPARAM wparam, LPARAM) {
    // The button comes up once the arrow has repeated twice.
    if (LOWORD(wparam) == SB_LINEDOWN && ++lines == 3) SyntheticMouseUp(window, 191, 90);
    return LRESULT{0};
  });
  SyntheticMouseDown(top, 191, 90);
  PumpUntilIdle();
  EXPECT_EQ(lines, 3);
  ASSERT_FALSE(recorder.Messages().empty());
  EXPECT_EQ(LOWORD(recorder.Messages().back().wparam), SB_ENDSCROLL);
  DestroyWindow(top);
}

TEST(FrameTest, AHeldArrowStopsWhenItsWindowLosesTheMouse) {
  Recorder recorder;
  HWND top = recorder.CreateTop(200, 100, WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_VSCROLL);
  PumpUntilIdle();
  recorder.Keep({WM_VSCROLL});
  int lines = 0;
  recorder.On(WM_VSCROLL, [&](HWND window, UINT, WPARAM wparam, LPARAM) {
    if (LOWORD(wparam) != SB_LINEDOWN) return LRESULT{0};
    ++lines;
    // The first repeat takes the mouse away (a dialog opened, another window captured it);
    // the button only comes up much later.
    if (lines == 2) ReleaseCapture();
    // A way out: if the repeat outlived the lost capture, the button would come up at the fifth
    // line and the test would fail on the count instead of pumping forever.
    if (lines == 5) SyntheticMouseUp(window, 191, 90);
    return LRESULT{0};
  });
  SyntheticMouseDown(top, 191, 90);
  PumpUntilIdle();
  EXPECT_EQ(lines, 2);
  ASSERT_FALSE(recorder.Messages().empty());
  // Losing the mouse ends the scroll as a release does, so a window waiting for SB_ENDSCROLL still
  // gets it.
  EXPECT_EQ(LOWORD(recorder.Messages().back().wparam), SB_ENDSCROLL);
  DestroyWindow(top);
}

TEST(FrameTest, FramesAreDrawn) {
  Recorder recorder;
  HWND top = recorder.CreateTop(420, 200);
  HWND edged = CreateWindowExW(WS_EX_CLIENTEDGE, u"ZRecorder", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL,
                               10, 10, 200, 120, top, nullptr, nullptr, nullptr);
  HWND bordered = CreateWindowExW(0, u"ZRecorder", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL, 220, 10,
                                  180, 120, top, nullptr, nullptr, nullptr);
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 99, 25, 50, 0};
  SetScrollInfo(edged, SB_VERT, &info, TRUE);
  SetScrollInfo(edged, SB_HORZ, &info, TRUE);
  // A page of 100 covers all of 0 .. 99, so this bar has nothing to scroll; SIF_DISABLENOSCROLL
  // keeps it in view, greyed, for the glyph check below.
  info.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
  info.nPage = 100;
  SetScrollInfo(bordered, SB_VERT, &info, TRUE);
  // The windows must have painted before the picture is saved and pixels are read.
  PumpUntilIdle();
  ASSERT_TRUE(SaveWindowScreenPng(top, (UiTestOutputDir() + "/frames.png").c_str()));

  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const COLORREF white = RGB(255, 255, 255);
  struct Pixel {
    const char* name;
    HWND window;
    int x, y;  // window coordinates
    COLORREF expected;
  };
  // The points count from the window's outer corner, frame included. For the edged window the
  // vertical bar is x 181 .. 197 and the horizontal one y 101 .. 117, so 190, 110 falls in the box
  // where they meet. The bordered window's bar is x 162 .. 178 and its up arrow y 1 .. 17.
  const Pixel kPixels[] = {
      {"the edge's outer shadow", edged, 5, 0, GetSysColor(COLOR_BTNSHADOW)},
      {"the edge's inner dark shadow", edged, 5, 1, GetSysColor(COLOR_3DDKSHADOW)},
      {"the edge's highlight", edged, 199, 60, GetSysColor(COLOR_BTNHIGHLIGHT)},
      {"the client area", edged, 40, 40, white},
      {"the up arrow's face", edged, 185, 4, face},
      {"the up arrow's glyph", edged, 190, 11, GetSysColor(COLOR_BTNTEXT)},
      {"the size box", edged, 190, 110, face},
      {"the border", bordered, 0, 60, GetSysColor(COLOR_WINDOWFRAME)},
      {"a disabled arrow's glyph", bordered, 171, 10, GetSysColor(COLOR_GRAYTEXT)},
  };
  for (const Pixel& p : kPixels) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(GetWindowScreenPixel(p.window, p.x, p.y), p.expected);
  }
  // The vertical thumb: the bar is 116 - 17 = 99 pixels long from y 2, its track 99 - 34 = 65,
  // the thumb 65 * 25 / 100 = 16 pixels at 17 + 49 * 50 / 75 = 49; its shadow ends it.
  const COLORREF shadow = GetSysColor(COLOR_3DDKSHADOW);
  // The thumb covers y 51 .. 66 of the window. Its last row, 66, is dark, while 49 above it and 68
  // below it are track, so a thumb drawn a few pixels off or too long is noticed.
  EXPECT_EQ(GetWindowScreenPixel(edged, 190, 2 + 49 + 15), shadow);
  EXPECT_NE(GetWindowScreenPixel(edged, 190, 2 + 49 - 2), shadow);
  EXPECT_NE(GetWindowScreenPixel(edged, 190, 2 + 49 + 17), shadow);
  DestroyWindow(top);
}

}  // namespace
}  // namespace zelvo::ui::testing

// Painting into the retained image: WM_PAINT for what was invalidated, GetDC outside it, a
// rubber band that leaves the pixels as they were, scrolling, and what of the drawing the
// screen repaints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <utility>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/icons.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"
#include "platform/ui/window.h"
#include "platform/ui/zicons.h"

namespace zelvo::ui::testing {
namespace {

using Names = std::vector<std::string>;
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// Paints the whole client area in one colour; only the invalid part changes.
LRESULT FillOnPaint(HWND window, COLORREF color, RECT* painted) {
  // painted may be null when the caller does not need the rectangle. BeginPaint clips the context
  // to the invalid part, which is why filling the whole client area is harmless, and it also marks
  // the window valid, without which WM_PAINT would keep coming.
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (painted) *painted = paint.rcPaint;
  RECT client;
  GetClientRect(window, &client);
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &client, brush);
  // FillRect takes the brush as an argument and never selects it into the context, so it can be
  // deleted at once.
  DeleteObject(brush);
  EndPaint(window, &paint);
  return 0;
}

TEST(PaintTest, PaintsOnlyWhatWasInvalidated) {
  Recorder recorder;
  HWND top = recorder.CreateTop(100, 60);
  PumpUntilIdle();  // first paint: the class's white background
  EXPECT_EQ(GetWindowPixel(top, 50, 30), kWhite);
  RECT painted{};
  recorder.On(WM_PAINT,
              [&painted](HWND window, UINT, WPARAM, LPARAM) { return FillOnPaint(window, kRed, &painted); });
  recorder.Keep({WM_PAINT, WM_ERASEBKGND});
  // Right and bottom are exclusive: the rectangle covers x 10 to 19 and y 10 to 14.
  RECT dirty{10, 10, 20, 15};
  InvalidateRect(top, &dirty, FALSE);
  PumpUntilIdle();
  EXPECT_EQ(recorder.Names(), (Names{"WM_PAINT"}));  // no erase was asked for
  EXPECT_EQ(painted.left, 10);
  EXPECT_EQ(painted.bottom, 15);
  struct Case {
    int x, y;
    COLORREF color;
  };
  // The first two points are the first and last pixels inside the rectangle; the other three lie
  // one pixel beyond its right, bottom and left edges, so an error of one in the clipping is
  // caught.
  const Case kCases[] = {{10, 10, kRed}, {19, 14, kRed}, {20, 14, kWhite}, {19, 15, kWhite}, {9, 10, kWhite}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(GetWindowPixel(top, c.x, c.y), c.color);
  }
  // Nothing invalid: no WM_PAINT, and UpdateWindow sends nothing.
  recorder.Clear();
  UpdateWindow(top);
  PumpUntilIdle();
  EXPECT_TRUE(recorder.Names().empty());
  // UpdateWindow paints at once, with the erase first when it was asked for.
  InvalidateRect(top, nullptr, TRUE);
  UpdateWindow(top);
  // The erase is sent by BeginPaint from inside the WM_PAINT handler, so it is recorded second
  // although it happens before the fill.
  EXPECT_EQ(recorder.Names(), (Names{"WM_PAINT", "WM_ERASEBKGND"}));
  RECT update;
  EXPECT_FALSE(GetUpdateRect(top, &update, FALSE));
  // This point is outside the small rectangle painted earlier, so its red comes from the second,
  // full paint.
  EXPECT_EQ(GetWindowPixel(top, 90, 50), kRed);
}

TEST(PaintTest, HiddenWindowGetsNoPaintUntilShown) {
  Recorder recorder;
  // WS_OVERLAPPEDWINDOW does not include WS_VISIBLE, so the window starts hidden. Its whole area
  // is unpainted, yet WM_PAINT has to wait for ShowWindow.
  HWND top = recorder.CreateTop(50, 50, WS_OVERLAPPEDWINDOW);
  recorder.Keep({WM_PAINT});
  PumpUntilIdle();
  EXPECT_TRUE(recorder.Names().empty());
  ShowWindow(top, SW_SHOW);
  PumpUntilIdle();
  EXPECT_EQ(recorder.Names(), (Names{"WM_PAINT"}));
}

TEST(PaintTest, WindowFromDcKnowsTheContextsOfWindows) {
  Recorder recorder;
  HWND top = recorder.CreateTop();
  PumpUntilIdle();
  HWND painted_from = top;  // what WindowFromDC said of BeginPaint's context
  HDC paint_dc = nullptr;
  recorder.On(WM_PAINT, [&](HWND window, UINT, WPARAM, LPARAM) {
    PAINTSTRUCT paint;
    paint_dc = BeginPaint(window, &paint);
    painted_from = WindowFromDC(paint_dc);
    EndPaint(window, &paint);
    return LRESULT{0};
  });
  InvalidateRect(top, nullptr, FALSE);
  UpdateWindow(top);
  EXPECT_EQ(painted_from, top);
  EXPECT_EQ(WindowFromDC(paint_dc), nullptr);  // EndPaint freed it

  HDC dc = GetDC(top);
  EXPECT_EQ(WindowFromDC(dc), top);
  EXPECT_EQ(ReleaseDC(top, dc), 1);
  // The released handle serves here just as a value to look up; it must no longer lead to the
  // window.
  EXPECT_EQ(WindowFromDC(dc), nullptr);
  // A memory context draws into a bitmap and belongs to no window.
  HDC memory = CreateCompatibleDC(nullptr);
  EXPECT_EQ(WindowFromDC(memory), nullptr);
  DeleteDC(memory);
  EXPECT_EQ(WindowFromDC(nullptr), nullptr);
  DestroyWindow(top);
}

TEST(PaintTest, RubberBandThroughGetDcLeavesThePixels) {
  Recorder recorder;
  HWND top = recorder.CreateTop(120, 80);
  recorder.On(WM_PAINT, [](HWND window, UINT, WPARAM, LPARAM) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    // A pattern the band crosses: stripes of two colours.
    for (int x = 0; x < 120; x += 8) {
      // Each stripe is 4 pixels wide in a period of 8, so the band crosses both blue and the white
      // left between the stripes.
      RECT stripe{x, 0, x + 4, 80};
      HBRUSH brush = CreateSolidBrush(RGB(0, 0, 200));
      FillRect(dc, &stripe, brush);
      DeleteObject(brush);
    }
    EndPaint(window, &paint);
    return LRESULT{0};
  });
  PumpUntilIdle();
  // Pixels are stored row by row, so (x, y) is at y * 120 + x; the checks below index the list
  // that way.
  std::vector<COLORREF> before;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x) before.push_back(GetWindowPixel(top, x, y));

  recorder.Keep({WM_PAINT});
  recorder.Clear();
  // Both drawings undo themselves when repeated: R2_NOT inverts the pixels under the outline, and
  // DrawFocusRect combines with them by XOR. The rectangle comes by value because InflateRect
  // shrinks it, and the next call must start from the same corners.
  auto band = [top](RECT r) {
    HDC dc = GetDC(top);
    SetROP2(dc, R2_NOT);
    // Without the null brush Rectangle would invert its interior as well as its outline. The old
    // brush goes back before the context is released.
    HGDIOBJ old = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, r.left, r.top, r.right, r.bottom);
    SelectObject(dc, old);
    InflateRect(&r, -3, -3);
    DrawFocusRect(dc, &r);
    ReleaseDC(top, dc);
  };
  RECT first{10, 10, 60, 50};
  RECT second{20, 15, 100, 70};
  band(first);
  PumpUntilIdle();
  // The point is on the left edge of the first band, which starts at x = 10; its index is 30 * 120
  // + 10 = 3610.
  EXPECT_NE(GetWindowPixel(top, 10, 30), before[30 * 120 + 10]);  // the band shows
  band(first);                                                    // erased
  band(second);
  // The picture is saved between the two drawings of the second band, while it is visible.
  SaveWindowImagePng(top, (UiTestOutputDir() + "/rubber_band.png").c_str());
  band(second);
  PumpUntilIdle();
  EXPECT_TRUE(recorder.Names().empty());  // showing what GetDC drew does not paint
  // Counting the differences gives one failure with a total, where a check per pixel could print
  // up to 9,600.
  int differing = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x) differing += GetWindowPixel(top, x, y) != before[y * 120 + x];
  EXPECT_EQ(differing, 0);
}

TEST(PaintTest, ScrollMovesPixelsAndInvalidatesWhatItUncovers) {
  Recorder recorder;
  HWND top = recorder.CreateTop(40, 40);
  PumpUntilIdle();
  HDC dc = GetDC(top);
  // Each row gets its own shade of green, so a pixel tells which row it came from. The largest
  // value, 39 * 6 = 234, still fits a colour byte.
  for (int y = 0; y < 40; ++y) SetPixel(dc, 5, y, RGB(0, y * 6, 0));
  ReleaseDC(top, dc);
  HRGN uncovered = CreateRectRgn(0, 0, 0, 0);
  RECT rect_update;
  // Row y receives what was in row y + 10: row 0 gets the green 60 and row 29 gets row 39's 234.
  // Rows 30 to 39 have no source, so they are uncovered and, through SW_INVALIDATE, added to the
  // update region.
  int kind = ScrollWindowEx(top, 0, -10, nullptr, nullptr, uncovered, &rect_update, SW_INVALIDATE);
  EXPECT_EQ(kind, SIMPLEREGION);
  EXPECT_EQ(rect_update.top, 30);
  EXPECT_EQ(rect_update.bottom, 40);
  EXPECT_EQ(rect_update.right, 40);
  EXPECT_EQ(GetWindowPixel(top, 5, 0), RGB(0, 60, 0));
  EXPECT_EQ(GetWindowPixel(top, 5, 29), RGB(0, 39 * 6, 0));
  RECT update;
  ASSERT_TRUE(GetUpdateRect(top, &update, FALSE));
  EXPECT_EQ(update.top, 30);
  // The region is filled by the call above and needs to exist beforehand, which is why it is
  // created empty. Row 35 is in the uncovered strip, row 25 is not.
  EXPECT_TRUE(PtInRegion(uncovered, 3, 35));
  EXPECT_FALSE(PtInRegion(uncovered, 3, 25));
  DeleteObject(uncovered);
}

// The area the screen repaints of one window, gathered from the paint events.
class ScreenRepaints {
 public:
  // The watcher keeps a plain pointer to this object, so the object must stay where it is until
  // the destructor. area_ has its initializer in the class and so exists before the first event
  // can arrive.
  explicit ScreenRepaints(HWND window) : window_(window) { WatchScreenRepaints(&Add, this); }
  // Watching stops before the region is deleted; in the other order an event could still combine
  // into a dead handle.
  ~ScreenRepaints() {
    WatchScreenRepaints(nullptr, nullptr);
    DeleteObject(area_);
  }
  // The region stays owned by this object, and its contents go on growing as repaints arrive;
  // callers read it and do not delete it.
  HRGN area() const { return area_; }
  // Emptying the region in place keeps the handle, so one already taken from area() remains valid.
  void Clear() { SetRectRgn(area_, 0, 0, 0, 0); }

 private:
  // The callback is static, so the object comes back through data. Repaints of other windows are
  // dropped and the rest are joined, so several small repaints between two calls of Clear add up
  // to one area.
  static void Add(HWND window, HRGN area, void* data) {
    auto* self = static_cast<ScreenRepaints*>(data);
    if (window == self->window_) CombineRgn(self->area_, self->area_, area, RGN_OR);
  }
  HWND window_;
  HRGN area_ = CreateRectRgn(0, 0, 0, 0);
};

// Returns the pixels row by row, with (x, y) at y * width + x. The comparison of two such lists
// relies on the same width for both.
std::vector<COLORREF> WindowPixels(HWND window, int width, int height) {
  std::vector<COLORREF> pixels;
  pixels.reserve(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels.push_back(GetWindowPixel(window, x, y));
  return pixels;
}

// Every pixel a drawing changes in a window's image must be repainted on the screen (else the
// screen goes stale there), and the repaint stays near what changed instead of taking in the
// whole window. Each operation draws through a context from GetDC, then again through one
// from BeginPaint of a window made wholly invalid.
TEST(PaintTest, TheScreenRepaintsWhatEachDrawingChanged) {
  constexpr int kWidth = 240;
  constexpr int kHeight = 160;
  // How far the repaint may reach beyond the pixels that changed: pen widths and the margin
  // around text.
  constexpr int kSlack = 24;
  Recorder recorder;
  HWND top = recorder.CreateTop(kWidth, kHeight);
  // Empty except while a case is being drawn inside WM_PAINT. With nothing set, the handler just
  // begins and ends the paint, which validates the window without touching its pixels.
  std::function<void(HDC)> paint_with;
  recorder.On(WM_PAINT, [&paint_with](HWND window, UINT, WPARAM, LPARAM) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (paint_with) paint_with(dc);
    EndPaint(window, &paint);
    return LRESULT{0};
  });
  PumpUntilIdle();
  // White with blue stripes, so that inverting and mixing change what they cover.
  HBRUSH blue = CreateSolidBrush(RGB(0, 90, 200));
  // Brings the window back to the same pattern before each case. The pump at the end delivers the
  // repaint of the stripes themselves, so that it is over before the case starts to gather its
  // own.
  auto lay_stripes = [&] {
    HDC dc = GetDC(top);
    RECT all{0, 0, kWidth, kHeight};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    for (int x = 0; x < kWidth; x += 6) {
      RECT stripe{x, 0, x + 3, kHeight};
      FillRect(dc, &stripe, blue);
    }
    ReleaseDC(top, dc);
    PumpUntilIdle();
  };

  HPEN wide = CreatePen(PS_SOLID, 11, RGB(200, 0, 0));
  LOGBRUSH green{BS_SOLID, RGB(0, 160, 0), 0};
  HPEN mitred =
      ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_JOIN_MITER | PS_ENDCAP_SQUARE, 9, &green, 0, nullptr);
  HPEN medium = CreatePen(PS_SOLID, 3, RGB(90, 0, 90));
  HPEN dashed = CreatePen(PS_DASH, 1, RGB(0, 0, 0));
  HBRUSH yellow = CreateSolidBrush(RGB(240, 220, 0));
  HBRUSH red = CreateSolidBrush(RGB(220, 30, 30));
  HFONT italic = CreateFontW(-22, 0, 0, 0, FW_BOLD, TRUE, 0, 0, 0, 0, 0, 0, 0, u"Times New Roman");
  // The angles are in tenths of a degree: 450 turns the text by 45 degrees, so it climbs to the
  // right from its starting point.
  HFONT rotated = CreateFontW(-18, 0, 450, 450, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  HFONT plain = CreateFontW(-14, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  HDC source = CreateCompatibleDC(nullptr);
  HBITMAP source_bits = CreateCompatibleBitmap(source, 30, 20);
  // The bitmap that came with the context is remembered because it has to be selected again before
  // source_bits can be deleted.
  HGDIOBJ old_source_bits = SelectObject(source, source_bits);
  // Two colours make the source uneven, so the blits do not lay down one flat block.
  RECT left_half{0, 0, 15, 20};
  RECT right_half{15, 0, 30, 20};
  FillRect(source, &left_half, red);
  FillRect(source, &right_half, yellow);
  HICON icon = GetZIcon(".prj", FALSE);

  struct Case {
    const char* name;
    std::function<void(HDC)> draw;
    // False marks a case that must change no pixel and cause no repaint.
    bool changes = true;
  };
  const Case kCases[] = {
      {"line with a wide pen",
       [&](HDC dc) {
         // The cases leave their pens, brushes and fonts selected. That is no trouble to the next
         // case, since each is given a context that is handed back right after the drawing.
         SelectObject(dc, wide);
         MoveToEx(dc, 20, 20, nullptr);
         LineTo(dc, 120, 70);
       }},
      {"polyline with mitred corners",
       [&](HDC dc) {
         SelectObject(dc, mitred);
         // The corner is sharp, so the mitre reaches far past its point. Each leg leans 20 across
         // for 100 down, about 11.3 degrees from the vertical; with half the pen at 4.5 pixels the
         // tip lies 4.5 / sin 11.3°, about 23 pixels, above (50, 40). A repaint grown by the pen
         // width alone would miss it.
         const POINT points[] = {{30, 140}, {50, 40}, {70, 140}};
         Polyline(dc, points, 3);
       }},
      {"rectangle with a pen and a brush",
       [&](HDC dc) {
         SelectObject(dc, medium);
         SelectObject(dc, yellow);
         Rectangle(dc, 150, 20, 200, 60);
       }},
      {"ellipse",
       [&](HDC dc) {
         SelectObject(dc, medium);
         SelectObject(dc, yellow);
         Ellipse(dc, 100, 90, 180, 150);
       }},
      {"round rectangle",
       [&](HDC dc) {
         SelectObject(dc, wide);
         RoundRect(dc, 60, 60, 120, 100, 20, 20);
       }},
      {"polygon inverting what it covers",
       [&](HDC dc) {
         // R2_NOT ignores the colours of pen and brush and inverts what is there, so white and
         // blue pixels both change.
         SetROP2(dc, R2_NOT);
         const POINT points[] = {{200, 100}, {230, 150}, {170, 150}};
         Polygon(dc, points, 3);
       }},
      {"dashed line on an opaque background",
       [&](HDC dc) {
         // In the default opaque background mode the gaps between the dashes are filled with the
         // background colour, so they too change the stripes they cross.
         SelectObject(dc, dashed);
         MoveToEx(dc, 5, 155, nullptr);
         LineTo(dc, 235, 150);
       }},
      {"italic text",
       [&](HDC dc) {
         SelectObject(dc, italic);
         SetBkMode(dc, TRANSPARENT);
         // Slanted letters such as the f and the j can reach outside the cells that the advance
         // widths give them, and the repaint must take in that overhang.
         TextOutW(dc, 10, 10, u"fjord Wolf", 10);
       }},
      {"text centred by DrawText with a prefix",
       [&](HDC dc) {
         SelectObject(dc, plain);
         RECT box{20, 60, 220, 100};
         // The ampersand is not drawn; it underlines the letter after it. DT_VCENTER has an effect
         // just with DT_SINGLELINE, and -1 means that the text ends at its terminator.
         DrawTextW(dc, u"&Archivo nuevo", -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
       }},
      {"text broken into lines",
       [&](HDC dc) {
         SelectObject(dc, plain);
         RECT box{130, 10, 230, 150};
         DrawTextW(dc, u"una nota larga que ocupa varias líneas", -1, &box, DT_WORDBREAK);
       }},
      {"rotated text",
       [&](HDC dc) {
         SelectObject(dc, rotated);
         SetBkMode(dc, TRANSPARENT);
         // The text rises from y = 140, so the changed pixels lie mostly above and to the right of
         // the starting point, unlike those of level text.
         TextOutW(dc, 40, 140, u"Diagrama", 8);
       }},
      {"text with stacked marks",
       [&](HDC dc) {
         SelectObject(dc, plain);
         SetBkMode(dc, TRANSPARENT);
         // Six acute accents above the a and four dots below the o can pile up beyond the height
         // of the font, so a repaint of one line's height might not be enough. The length passed
         // counts each mark as a unit: 13 in all.
         const char16_t text[] = u"a\u0301\u0301\u0301\u0301\u0301\u0301 o\u0323\u0323\u0323\u0323";
         TextOutW(dc, 100, 60, text, static_cast<int>(std::char_traits<char16_t>::length(text)));
       }},
      {"text spaced by ExtTextOut, opaque and clipped",
       [&](HDC dc) {
         SelectObject(dc, italic);
         SetBkColor(dc, RGB(250, 200, 200));
         RECT box{60, 100, 150, 125};
         // Eight steps of 14 pixels from x = 62 would end at 174, past the right edge of the box
         // at 150, so ETO_CLIPPED cuts the text. ETO_OPAQUE fills the whole box, which changes
         // pixels where there are no letters.
         const INT spacing[] = {14, 14, 14, 14, 14, 14, 14, 14};
         ExtTextOutW(dc, 62, 102, ETO_OPAQUE | ETO_CLIPPED, &box, u"Workflow", 8, spacing);
       }},
      {"blit", [&](HDC dc) { BitBlt(dc, 180, 100, 30, 20, source, 0, 0, SRCCOPY); }},
      {"stretched blit", [&](HDC dc) { StretchBlt(dc, 10, 100, 60, 50, source, 0, 0, 30, 20, SRCINVERT); }},
      {"pattern blit inverting", [&](HDC dc) { PatBlt(dc, 200, 10, 30, 30, DSTINVERT); }},
      {"focus rectangle",
       [&](HDC dc) {
         RECT mark{47, 37, 93, 71};
         DrawFocusRect(dc, &mark);
       }},
      {"icon", [&](HDC dc) { DrawIconEx(dc, 150, 110, icon, 32, 32, 0, nullptr, DI_NORMAL); }},
      {"rectangles filled, framed and inverted",
       [&](HDC dc) {
         // Three separate places are touched in one context, so the repaint has to cover all of
         // them and not just the last.
         RECT fill{5, 5, 25, 25};
         FillRect(dc, &fill, yellow);
         RECT frame{210, 120, 235, 155};
         FrameRect(dc, &frame, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
         RECT invert{100, 5, 110, 15};
         InvertRect(dc, &invert);
       }},
      {"pixels",
       [&](HDC dc) {
         // The two pixels are near opposite corners, so the box around the change is almost the
         // whole window. The check for stale pixels is what counts in this case.
         SetPixel(dc, 3, 150, RGB(255, 0, 255));
         SetPixel(dc, 236, 4, RGB(255, 0, 255));
       }},
      {"shapes and text under a scaled mapping with a moved viewport",
       [&](HDC dc) {
         // The mapping mode comes first because the extents take effect in this mode. A point maps
         // to (x - 10) * 1.5 + 40 and y * 2 + 30, so the ellipse from (20, 0) to (60, 30) lands
         // between (55, 30) and (115, 90). A repaint worked out in logical units would be in the
         // wrong place.
         SetMapMode(dc, MM_ANISOTROPIC);
         SetWindowExtEx(dc, 100, 100, nullptr);
         SetViewportExtEx(dc, 150, 200, nullptr);
         SetViewportOrgEx(dc, 40, 30, nullptr);
         SetWindowOrgEx(dc, 10, 0, nullptr);
         SelectObject(dc, wide);
         SelectObject(dc, yellow);
         Ellipse(dc, 20, 0, 60, 30);
         SelectObject(dc, plain);
         TextOutW(dc, 60, 40, u"escala", 6);
       }},
      {"rectangle under a mapping where y grows upward",
       [&](HDC dc) {
         SetMapMode(dc, MM_LOMETRIC);
         // In this mode y grows upward, so the origin is moved to the bottom edge; from the top
         // edge, positive values would lie above the window.
         SetViewportOrgEx(dc, 0, kHeight, nullptr);
         SelectObject(dc, medium);
         SelectObject(dc, yellow);
         Rectangle(dc, 50, 100, 400, 300);
       }},
      {"wide ellipse clipped to a rectangle",
       [&](HDC dc) {
         // The ellipse spans the window, but its drawing is confined to x 60 to 99 and y 40 to 79.
         // With the slack the repaint may reach from (36, 16) to (124, 104), so one that ignored
         // the clip would fail.
         IntersectClipRect(dc, 60, 40, 100, 80);
         SelectObject(dc, wide);
         SelectObject(dc, yellow);
         Ellipse(dc, 0, 0, kWidth, kHeight);
       }},
      {"fill clipped to an elliptic region",
       [&](HDC dc) {
         HRGN region = CreateEllipticRgn(150, 40, 210, 90);
         SelectClipRgn(dc, region);
         // SelectClipRgn copies the region, so the original can be deleted before the fill uses
         // the clip.
         DeleteObject(region);
         RECT all{0, 0, kWidth, kHeight};
         FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
       }},
      {"drawing outside the window",
       [&](HDC dc) {
         SelectObject(dc, wide);
         // Even with half the wide pen added, the rectangle ends near -34, and the text starts 40
         // pixels past the right edge.
         Rectangle(dc, -100, -100, -40, -40);
         TextOutW(dc, kWidth + 40, 10, u"fuera", 5);
       },
       false},
      {"nothing drawn", [](HDC) {}, false},
  };

  ScreenRepaints repaints(top);
  for (const bool in_paint : {false, true}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (in_paint ? ", in WM_PAINT" : ", through GetDC"));
      // The order matters: the pattern is laid and shown, the pixels are copied, and the gathered
      // area is emptied last, so that what it holds afterwards belongs to the case alone.
      lay_stripes();
      const std::vector<COLORREF> before = WindowPixels(top, kWidth, kHeight);
      repaints.Clear();
      if (in_paint) {
        // Set just for the one UpdateWindow call. If it stayed set, a WM_PAINT delivered while the
        // next stripes are laid would draw this case into the pattern.
        paint_with = c.draw;
        // With the whole window invalid, the clip of BeginPaint cuts nothing from the drawing, and
        // the repaint must still stay near what the case changed.
        InvalidateRect(top, nullptr, FALSE);
        UpdateWindow(top);
        paint_with = nullptr;
      } else {
        HDC dc = GetDC(top);
        c.draw(dc);
        ReleaseDC(top, dc);
      }
      // The repaints may be delivered by the loop, so the area is complete only after this pump.
      PumpUntilIdle();
      const std::vector<COLORREF> after = WindowPixels(top, kWidth, kHeight);
      // The box starts inside out, with left at 240 and right at 0. The first changed pixel then
      // sets every side, and with no change it stays empty, which the checks below rely on.
      RECT changed{kWidth, kHeight, 0, 0};
      int stale = 0;
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          if (before[y * kWidth + x] == after[y * kWidth + x]) continue;
          // Right and bottom are exclusive, hence the + 1: a single changed pixel at (3, 150)
          // gives the box 3, 150 to 4, 151.
          changed = RECT{std::min<LONG>(changed.left, x), std::min<LONG>(changed.top, y),
                         std::max<LONG>(changed.right, x + 1), std::max<LONG>(changed.bottom, y + 1)};
          if (!PtInRegion(repaints.area(), x, y)) ++stale;
        }
      }
      EXPECT_EQ(0, stale) << "pixels changed and not repainted";
      RECT repainted;
      const int kind = GetRgnBox(repaints.area(), &repainted);
      if (!c.changes) {
        EXPECT_TRUE(IsRectEmpty(&changed));
        EXPECT_EQ(NULLREGION, kind);
        continue;
      }
      // A case that ought to change pixels but does not would pass the stale check without testing
      // anything, so it fails here.
      ASSERT_LT(changed.left, changed.right) << "the drawing changed nothing";
      InflateRect(&changed, kSlack, kSlack);
      // The comparison uses the box around the repaint, so it limits how far the repaint reaches
      // and not how it is divided inside.
      EXPECT_TRUE(repainted.left >= changed.left && repainted.top >= changed.top &&
                  repainted.right <= changed.right && repainted.bottom <= changed.bottom)
          << "repainted " << repainted.left << "," << repainted.top << " - " << repainted.right << ","
          << repainted.bottom << " beyond what changed, grown by " << kSlack << ": " << changed.left << ","
          << changed.top << " - " << changed.right << "," << changed.bottom;
    }
  }
  // A bitmap cannot be deleted while it is selected into a context, so the original goes back
  // first.
  SelectObject(source, old_source_bits);
  DeleteObject(source_bits);
  DeleteDC(source);
  // By now the contexts that had these objects selected have been released, so they can be deleted
  // together.
  for (HGDIOBJ object : std::initializer_list<HGDIOBJ>{wide, mitred, medium, dashed, yellow, red, blue,
                                                       italic, rotated, plain})
    DeleteObject(object);
}

// The width and height a PNG file's header gives; zeros when it cannot be read.
std::pair<uint32_t, uint32_t> PngSize(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  unsigned char header[24] = {};
  // A PNG starts with an 8 byte signature, then the length and the name of the first chunk, 4
  // bytes each, so the width is at byte 16 and the height at 20. A missing file or one shorter
  // than 24 bytes gives zeros; the signature itself is not checked.
  if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return {0, 0};
  auto big_endian = [&](int at) {
    // The highest byte comes first: 00 00 07 80 gives 1920. Each byte is widened to 32 unsigned
    // bits before the shift, since a shift by 24 could otherwise run into the sign bit of an int.
    return (uint32_t{header[at]} << 24) | (uint32_t{header[at + 1]} << 16) | (uint32_t{header[at + 2]} << 8) |
           uint32_t{header[at + 3]};
  };
  return {big_endian(16), big_endian(20)};
}

TEST(PaintTest, AHugeWindowKeepsAnImageOfNoMoreThanTheScreen) {
  Recorder recorder;
  HWND top = recorder.CreateTop(400, 300);
  // 4,000 x 3,000 pixels: 48 MB of image if it were kept whole.
  HWND huge = recorder.CreateChild(top, 1, 10, 10, 4000, 3000);
  RECT painted{};
  recorder.On(WM_PAINT, [&](HWND window, UINT, WPARAM, LPARAM) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (window == huge) {
      painted = paint.rcPaint;
      RECT block{100, 100, 120, 120};
      HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
      FillRect(dc, &block, red);
      DeleteObject(red);
    }
    EndPaint(window, &paint);
    return LRESULT{0};
  });
  PumpUntilIdle();
  RECT client{};
  GetClientRect(huge, &client);
  EXPECT_EQ(client.right, 4000);  // the window itself keeps its size
  // The paint rectangle covers the full client size, so the window's code cannot tell that less of
  // the image is kept.
  EXPECT_EQ(painted.right, 4000);
  EXPECT_EQ(painted.bottom, 3000);
  const std::string path = UiTestOutputDir() + "/huge_window_image.png";
  ASSERT_TRUE(SaveWindowImagePng(huge, path.c_str()));
  auto [width, height] = PngSize(path);
  EXPECT_EQ(width, static_cast<uint32_t>(GetSystemMetrics(SM_CXSCREEN)));
  EXPECT_EQ(height, static_cast<uint32_t>(GetSystemMetrics(SM_CYSCREEN)));
  EXPECT_EQ(GetWindowPixel(huge, 110, 110), RGB(255, 0, 0));
  // The child sits at (10, 10), so its (110, 110) is the parent's (120, 120).
  EXPECT_EQ(GetWindowScreenPixel(top, 120, 120), RGB(255, 0, 0));  // on the screen as well
  EXPECT_EQ(GetWindowPixel(huge, 3000, 2000), CLR_INVALID);           // past what is kept
  // Scrolling and drawing past the kept part go on without harm.
  RECT updated{};
  // The last 50 kept rows would take their pixels from rows that have no image, so the invalid
  // part begins 50 rows above the end of the kept part and runs to the bottom of the window. For a
  // screen 1,080 high that is 1,030 to 3,000.
  ScrollWindowEx(huge, 0, -50, nullptr, nullptr, nullptr, &updated, SW_INVALIDATE);
  // What comes into the kept part from past it is painted anew, with what the scroll uncovered.
  EXPECT_EQ(updated.top, GetSystemMetrics(SM_CYSCREEN) - 50);
  EXPECT_EQ(updated.bottom, 3000);
  HDC dc = GetDC(huge);
  RECT far{3500, 2500, 3990, 2990};
  FillRect(dc, &far, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  ReleaseDC(huge, dc);
  PumpUntilIdle();
  // The block has moved from y 100 to y 50, so the old 110 is now 60. It was outside the invalid
  // part, so the paint that followed did not draw it again.
  EXPECT_EQ(GetWindowPixel(huge, 110, 60), RGB(255, 0, 0));  // moved up with the scroll
  DestroyWindow(top);
}

// A window's image is made when it is first drawn into or read, at the client size it has
// then; one drawn into before a resize keeps its pixels and is white where it grew.
TEST(PaintTest, TheImageFollowsTheClientSizeWhetherDrawnBeforeOrNot) {
  Recorder recorder;
  HWND top = recorder.CreateTop(300, 200);
  for (bool drawn_first : {false, true}) {
    SCOPED_TRACE(drawn_first ? "drawn before the resize" : "first used after the resize");
    // Without WS_VISIBLE the child gets no WM_PAINT, so its image comes from the GetDC drawing or
    // the pixel reads below and from nothing else.
    HWND child = recorder.CreateChild(top, 1, 0, 0, 40, 30, WS_CHILD);
    HBRUSH red = CreateSolidBrush(kRed);
    if (drawn_first) {
      HDC dc = GetDC(child);
      // The block fills the last corner of the 40 by 30 image, next to both edges that are about
      // to grow.
      RECT block{30, 20, 40, 30};
      FillRect(dc, &block, red);
      ReleaseDC(child, dc);
    }
    SetWindowPos(child, nullptr, 0, 0, 120, 90, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // In the first pass this read is the first use of the image, which is then made at 120 by 90
    // and white; in the second the red block must have survived the resize.
    EXPECT_EQ(GetWindowPixel(child, 35, 25), drawn_first ? kRed : kWhite);
    EXPECT_EQ(GetWindowPixel(child, 119, 89), kWhite);
    EXPECT_EQ(GetWindowPixel(child, 120, 89), CLR_INVALID);
    HDC dc = GetDC(child);
    // The corner lies wholly in the area gained by the resize, so the fill shows that the image
    // can be drawn into there and not just read.
    RECT corner{110, 80, 120, 90};
    FillRect(dc, &corner, red);
    ReleaseDC(child, dc);
    EXPECT_EQ(GetWindowPixel(child, 119, 89), kRed);
    SetWindowPos(child, nullptr, 0, 0, 60, 50, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // (59, 49) is the last pixel of the smaller image. It is white because the first block ended
    // at (40, 30) and the second began at (110, 80).
    EXPECT_EQ(GetWindowPixel(child, 59, 49), kWhite);
    EXPECT_EQ(GetWindowPixel(child, 60, 49), CLR_INVALID);
    DeleteObject(red);
    DestroyWindow(child);
  }
  DestroyWindow(top);
}

// A child made without WS_VISIBLE before its top-level window is shown stays out of sight, with
// the controls on it, when the top-level window is shown; ShowWindow brings it into sight, as
// the pages of a tab dialog are made hidden and shown one at a time.
TEST(PaintTest, AChildMadeHiddenStaysHiddenWhenItsParentIsShown) {
  Recorder recorder;
  HWND top = recorder.CreateTop(300, 200, WS_OVERLAPPEDWINDOW);
  HWND page = recorder.CreateChild(top, 1, 10, 10, 100, 100, WS_CHILD);
  // The button has WS_VISIBLE itself, so it is the hidden page beneath it that must keep it out of
  // sight. For a child window the menu argument carries the control's id, 3 here.
  HWND button = CreateWindowExW(0, u"Button", u"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, page,
                                reinterpret_cast<HMENU>(static_cast<intptr_t>(3)), nullptr, nullptr);
  ASSERT_TRUE(button);
  ShowWindow(top, SW_SHOW);
  PumpUntilIdle();
  // This point is outside the page, which spans 10 to 109 both ways, and serves as the colour of
  // the bare parent. The point (60, 60) used below is the middle of the page and of the button.
  const COLORREF background = GetWindowScreenPixel(top, 200, 150);
  EXPECT_FALSE(IsWindowVisible(page));
  EXPECT_EQ(background, GetWindowScreenPixel(top, 60, 60));
  // Showing the page is enough to bring up the button as well, since the button's own visible
  // style was set all along.
  ShowWindow(page, SW_SHOW);
  PumpUntilIdle();
  EXPECT_NE(background, GetWindowScreenPixel(top, 60, 60));
  DestroyWindow(top);
}

}  // namespace
}  // namespace zelvo::ui::testing

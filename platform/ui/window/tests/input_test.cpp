// Input: mouse and key messages in the platform's order and packing, double clicks, capture,
// focus, the wheel and mouse tracking.
#include <gtest/gtest.h>

#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/window.h"

namespace zelvo::ui::testing {
namespace {

using Names = std::vector<std::string>;

// Both click tests compare whole lists of names, so they keep just these messages and leave the
// rest of the traffic out. WM_CAPTURECHANGED and WM_MOUSELEAVE stand in no expected list, so a
// stray one fails the comparison.
const std::vector<UINT> kMouse = {WM_LBUTTONDOWN, WM_LBUTTONUP,     WM_LBUTTONDBLCLK,  WM_RBUTTONDOWN,
                                  WM_RBUTTONUP,   WM_RBUTTONDBLCLK, WM_CAPTURECHANGED, WM_MOUSELEAVE};

TEST(InputTest, ClicksAndDoubleClicks) {
  struct Case {
    const char* name;
    bool double_click;
    int button;
    Names expected;
  };
  // In a double click the second press arrives as the DBLCLK message in place of a second DOWN,
  // and it still has an UP of its own, so four messages are expected and not five.
  const Case kCases[] = {
      {"click", false, VK_LBUTTON, {"WM_LBUTTONDOWN", "WM_LBUTTONUP"}},
      {"double click",
       true,
       VK_LBUTTON,
       {"WM_LBUTTONDOWN", "WM_LBUTTONUP", "WM_LBUTTONDBLCLK", "WM_LBUTTONUP"}},
      {"right double click",
       true,
       VK_RBUTTON,
       {"WM_RBUTTONDOWN", "WM_RBUTTONUP", "WM_RBUTTONDBLCLK", "WM_RBUTTONUP"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A recorder and window made inside the loop keep the messages of one case out of the next
    // one's list.
    Recorder recorder;
    HWND top = recorder.CreateTop();
    PumpUntilIdle();
    recorder.Keep(kMouse);
    if (c.double_click) {
      SyntheticDoubleClick(top, 30, 40, c.button);
    } else {
      SyntheticClick(top, 30, 40, c.button);
    }
    PumpUntilIdle();
    EXPECT_EQ(recorder.Names(), c.expected);
    const std::vector<Recorded>& got = recorder.Messages();
    // ASSERT leaves the whole test at this point, so got[0] is not read from an empty list.
    ASSERT_FALSE(got.empty());
    // The low word holds x and the high word y, in client coordinates: (30, 40) packs to
    // 0x0028001E.
    EXPECT_EQ(got[0].lparam, MAKELPARAM(30, 40));
    // wparam tells which buttons are down once the event has happened, so a press includes its own
    // button.
    EXPECT_EQ(got[0].wparam, c.button == VK_LBUTTON ? MK_LBUTTON : MK_RBUTTON);
    EXPECT_EQ(got[1].wparam, 0u);  // the button is up at its own release
  }
}

// The count of clicks starts over after a double click. Three quick presses at one point therefore
// give DOWN, DBLCLK, DOWN, and the third is not taken as the second half of another pair.
TEST(InputTest, ThirdPressStartsANewClick) {
  Recorder recorder;
  HWND top = recorder.CreateTop();
  PumpUntilIdle();
  recorder.Keep(kMouse);
  SyntheticDoubleClick(top, 5, 5);
  SyntheticClick(top, 5, 5);
  PumpUntilIdle();
  EXPECT_EQ(recorder.Names(), (Names{"WM_LBUTTONDOWN", "WM_LBUTTONUP", "WM_LBUTTONDBLCLK", "WM_LBUTTONUP",
                                     "WM_LBUTTONDOWN", "WM_LBUTTONUP"}));
}

TEST(InputTest, DragWithCaptureFollowsTheMouseOutside) {
  Recorder recorder;
  HWND top = recorder.CreateTop(300, 200);
  HWND child = recorder.CreateChild(top, 1, 50, 50, 40, 40);
  PumpUntilIdle();
  // The capture has to be taken while the press is handled, because the move and the release that
  // follow are aimed at the parent and reach the child through the capture alone.
  recorder.On(WM_LBUTTONDOWN, [](HWND window, UINT, WPARAM, LPARAM) {
    SetCapture(window);
    return LRESULT{0};
  });
  // ReleaseCapture runs inside this handler, yet WM_LBUTTONUP is expected ahead of
  // WM_CAPTURECHANGED in the list: the recorder has to note a message before it runs the handler.
  recorder.On(WM_LBUTTONUP, [](HWND, UINT, WPARAM, LPARAM) {
    ReleaseCapture();
    return LRESULT{0};
  });
  recorder.Keep({WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP, WM_CAPTURECHANGED});
  SyntheticMouseDown(child, 10, 10);
  SyntheticMouseMove(top, 200, 150, MK_LBUTTON);  // over the parent, outside the child
  SyntheticMouseUp(top, 210, 160);
  PumpUntilIdle();
  // Pairing the window with the name checks the routing as well as the order; by name alone, a
  // move delivered to the parent would look the same.
  std::vector<std::pair<HWND, std::string>> got;
  for (const Recorded& r : recorder.Messages()) got.emplace_back(r.window, MessageName(r.message));
  std::vector<std::pair<HWND, std::string>> expected = {{child, "WM_LBUTTONDOWN"},
                                                        {child, "WM_MOUSEMOVE"},
                                                        {child, "WM_LBUTTONUP"},
                                                        {child, "WM_CAPTURECHANGED"}};
  ASSERT_EQ(got, expected);
  // Coordinates are the capturing child's, outside its client area.
  EXPECT_EQ(GET_X_LPARAM(recorder.Messages()[1].lparam), 150);
  // The child's origin is at (50, 50) in the parent, so the parent's (200, 150) becomes (150, 100)
  // here, well past the child's 40 by 40 area.
  EXPECT_EQ(GET_Y_LPARAM(recorder.Messages()[1].lparam), 100);
  EXPECT_EQ(GetCapture(), nullptr);
  // Once released, the parent's own moves go to the parent.
  recorder.Clear();
  SyntheticMouseMove(top, 5, 5);
  PumpUntilIdle();
  ASSERT_EQ(recorder.Messages().size(), 1u);
  EXPECT_EQ(recorder.Messages()[0].window, top);
}

TEST(InputTest, KeysWithShiftAndControl) {
  Recorder recorder;
  HWND top = recorder.CreateTop();
  PumpUntilIdle();
  // The typing functions below are given no window, so the keys reach this recorder just because
  // its window has the focus.
  ASSERT_EQ(GetFocus(), top);
  SHORT shift_at_a = 0;
  // The state of Shift is sampled while the key is being handled. After the pump Shift is up
  // again, so reading it there could not show that it was down for the letter.
  recorder.On(WM_KEYDOWN, [&shift_at_a](HWND window, UINT message, WPARAM key, LPARAM lparam) {
    if (key == 'A') shift_at_a = GetKeyState(VK_SHIFT);
    return DefWindowProcW(window, message, key, lparam);
  });
  recorder.Keep({WM_KEYDOWN, WM_KEYUP, WM_CHAR});
  // An upper-case letter needs Shift, so one character becomes five messages. WM_KEYDOWN and
  // WM_KEYUP carry the key code, WM_CHAR the character.
  SyntheticType(u"A");
  PumpUntilIdle();
  std::vector<std::pair<std::string, WPARAM>> got;
  for (const Recorded& r : recorder.Messages()) got.emplace_back(MessageName(r.message), r.wparam);
  std::vector<std::pair<std::string, WPARAM>> expected = {{"WM_KEYDOWN", VK_SHIFT},
                                                          {"WM_KEYDOWN", 'A'},
                                                          {"WM_CHAR", 'A'},
                                                          {"WM_KEYUP", 'A'},
                                                          {"WM_KEYUP", VK_SHIFT}};
  EXPECT_EQ(got, expected);
  // GetKeyState sets the high bit of a SHORT while a key is down, which makes the value negative;
  // the check after this one sees it cleared.
  EXPECT_LT(shift_at_a, 0);
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
  // Key up messages carry the previous-state and transition bits.
  EXPECT_EQ(static_cast<DWORD>(recorder.Messages()[3].lparam) >> 30, 3u);

  recorder.Clear();
  SyntheticType(u"b");
  SyntheticKeyPress('C', MK_CONTROL);
  PumpUntilIdle();
  got.clear();
  for (const Recorded& r : recorder.Messages()) got.emplace_back(MessageName(r.message), r.wparam);
  // The key code of a letter is its capital, so typing b gives key 'B' but character 'b', with no
  // Shift around it. Control with C gives the control character 3, which is 0x43 with just its low
  // five bits kept.
  expected = {{"WM_KEYDOWN", 'B'}, {"WM_CHAR", 'b'}, {"WM_KEYUP", 'B'}, {"WM_KEYDOWN", VK_CONTROL},
              {"WM_KEYDOWN", 'C'}, {"WM_CHAR", 3},   {"WM_KEYUP", 'C'}, {"WM_KEYUP", VK_CONTROL}};
  EXPECT_EQ(got, expected);
}

TEST(InputTest, KeysGoToTheFocusWindow) {
  Recorder recorder;
  HWND top = recorder.CreateTop();
  HWND child = recorder.CreateChild(top, 1, 0, 0, 20, 20);
  PumpUntilIdle();
  recorder.Keep({WM_KEYDOWN, WM_SETFOCUS, WM_KILLFOCUS});
  recorder.Clear();
  // SetFocus returns the window that had the focus before. The two focus messages are expected
  // ahead of the key, which is queued after this call.
  EXPECT_EQ(SetFocus(child), top);
  SyntheticKeyPress(VK_RETURN);
  PumpUntilIdle();
  std::vector<std::pair<HWND, std::string>> got;
  for (const Recorded& r : recorder.Messages()) got.emplace_back(r.window, MessageName(r.message));
  std::vector<std::pair<HWND, std::string>> expected = {
      {top, "WM_KILLFOCUS"}, {child, "WM_SETFOCUS"}, {child, "WM_KEYDOWN"}};
  EXPECT_EQ(got, expected);
  // Hidden, the child gives the focus to its parent; a hidden or disabled window cannot take it.
  ShowWindow(child, SW_HIDE);
  EXPECT_EQ(GetFocus(), top);
  // The parent has the focus here, so a call that succeeded would return top; null means that the
  // child was refused.
  EXPECT_EQ(SetFocus(child), nullptr);
  ShowWindow(child, SW_SHOW);
  EnableWindow(child, FALSE);
  EXPECT_EQ(SetFocus(child), nullptr);
}

TEST(InputTest, WheelGoesToTheFocusWindowWithScreenCoordinates) {
  Recorder recorder;
  HWND top = recorder.CreateTop();  // at (10, 20)
  HWND child = recorder.CreateChild(top, 1, 0, 0, 20, 20);
  PumpUntilIdle();
  SetFocus(child);
  recorder.Keep({WM_MOUSEWHEEL});
  // The point (100, 50) lies outside the 20 by 20 child, so delivery to the child shows that the
  // focus decides and not the position. With the window at (10, 20), the message must carry (110,
  // 70).
  SyntheticWheel(top, 100, 50, -WHEEL_DELTA, MK_CONTROL);
  PumpUntilIdle();
  // The child leaves it to DefWindowProc, which hands it to the parent.
  ASSERT_EQ(recorder.Messages().size(), 2u);
  const Recorded& r = recorder.Messages()[0];
  EXPECT_EQ(r.window, child);
  // The high word of wparam is the signed turn, negative towards the user, and the low word holds
  // the keys and buttons that are down.
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(r.wparam), -WHEEL_DELTA);
  EXPECT_EQ(GET_KEYSTATE_WPARAM(r.wparam), MK_CONTROL);
  EXPECT_EQ(GET_X_LPARAM(r.lparam), 110);
  EXPECT_EQ(GET_Y_LPARAM(r.lparam), 70);
  EXPECT_EQ(recorder.Messages()[1].window, top);
}

TEST(InputTest, TrackedLeaveComesOnce) {
  Recorder recorder;
  HWND top = recorder.CreateTop();
  PumpUntilIdle();
  recorder.Keep({WM_MOUSELEAVE});
  SyntheticMouseMove(top, 5, 5);
  PumpUntilIdle();
  // The request is made once the mouse is over the window. The last field is the hover time, which
  // TME_LEAVE does not use.
  TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, top, 0};
  ASSERT_TRUE(TrackMouseEvent(&track));
  // This leave uses up the request. The move that follows brings the mouse back, but without a new
  // TrackMouseEvent the second leave is not reported.
  SyntheticMouseLeave(top);
  SyntheticMouseMove(top, 6, 6);
  SyntheticMouseLeave(top);  // not tracked any more
  PumpUntilIdle();
  EXPECT_EQ(recorder.Names(), (Names{"WM_MOUSELEAVE"}));
}

TEST(InputTest, WaitCursorScopesNest) {
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  SetCursor(arrow);
  {
    WaitCursorScope outer;
    EXPECT_EQ(CursorId(GetCursor()), 32514);
    { WaitCursorScope inner; }
    // The end of the inner scope must not bring the arrow back while the outer one is alive; the
    // arrow returns when the outer scope ends.
    EXPECT_EQ(CursorId(GetCursor()), 32514);
  }
  EXPECT_EQ(GetCursor(), arrow);
  EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 17);
  EXPECT_EQ(GetSystemMetrics(12345), 0);
}

// Before a window hears the mouse it chooses the cursor: a window that answers WM_SETCURSOR
// keeps its own, another shows its class cursor, and a captured mouse asks nobody.
TEST(InputTest, TheWindowUnderTheMouseChoosesTheCursor) {
  Recorder recorder;
  HWND top = recorder.CreateTop(300, 100);
  HWND own = recorder.CreateChild(top, 1, 0, 0, 100, 100);
  HWND plain = recorder.CreateChild(top, 2, 150, 0, 100, 100);
  HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  // Returning TRUE ends the choice of cursor, so the hand stays. The other windows go on to
  // DefWindowProcW, which applies the class cursor.
  recorder.On(WM_SETCURSOR, [&](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    if (window != own) return DefWindowProcW(window, message, wparam, lparam);
    SetCursor(hand);
    return TRUE;
  });
  PumpUntilIdle();
  SetClassLongPtrW(plain, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(LoadCursorW(nullptr, IDC_IBEAM)));
  recorder.Keep({WM_SETCURSOR, WM_MOUSEMOVE});
  SyntheticMouseMove(own, 10, 10);
  PumpUntilIdle();
  EXPECT_EQ(recorder.Names(own), (Names{"WM_SETCURSOR", "WM_MOUSEMOVE"}));
  ASSERT_FALSE(recorder.Messages().empty());
  // The low word is the hit-test code and the high word the mouse message that caused the
  // question.
  EXPECT_EQ(recorder.Messages()[0].lparam, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(GetCursor(), hand);

  SyntheticMouseMove(plain, 10, 10);
  PumpUntilIdle();
  EXPECT_EQ(CursorId(GetCursor()), 32513);  // the class's I-beam

  SetCapture(plain);
  // The list compared below has no room for the WM_SETCURSOR messages of the earlier moves, so
  // this second Keep must start from an empty record.
  recorder.Keep({WM_SETCURSOR, WM_MOUSEMOVE});
  SyntheticMouseMove(plain, 20, 20);
  PumpUntilIdle();
  ReleaseCapture();
  EXPECT_EQ(recorder.Names(), (Names{"WM_MOUSEMOVE"}));
  // The cursor belongs to the class and not to this one window, so it is cleared before another
  // user of the class can meet it.
  SetClassLongPtrW(plain, GCLP_HCURSOR, 0);
}

TEST(InputTest, ScrollInfoKeepsThePositionInRange) {
  Recorder recorder;
  HWND top = recorder.CreateTop();
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 500, 0};
  // The last position still shows a full page: 99 - 10 + 1 = 90, so 500 is cut to 90.
  EXPECT_EQ(SetScrollInfo(top, SB_VERT, &info, TRUE), 90);
  // SetScrollPos returns the position before the call, 90; the -4 itself is raised to 0, as the
  // next check shows.
  EXPECT_EQ(SetScrollPos(top, SB_VERT, -4, TRUE), 90);
  EXPECT_EQ(GetScrollPos(top, SB_VERT), 0);
  SCROLLINFO out{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(top, SB_VERT, &out));
  EXPECT_EQ(out.nMax, 99);
  EXPECT_EQ(out.nPage, 10u);
}

}  // namespace
}  // namespace zelvo::ui::testing

// The up-down control: steps within its range, the buddy's text, the parent's veto, keys.
#include <gtest/gtest.h>

#include "platform/ui/controls.h"
#include "platform/ui/controls/tests/notification_log.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/ui_test_env.h"

namespace zelvo::ui::testing {
namespace {

// Drives an up-down control and its buddy edit with synthetic clicks and keys, and checks the
// position, the edit's text and what the parent hears. Most tests build a top window and a pair of
// controls, set the range and then the position, act, and pump messages before looking. The edit
// has to be made before the up-down, which picks the window before it as its buddy. A log of the
// parent's messages shows the order of a step: question, edit's notices, scroll messages.
constexpr int kEditId = 211;
// Both ids are written out as 211 and 213 in the expected log lines, so a change here must be made
// there too.
constexpr int kSpinId = 213;

std::u16string TextOf(HWND window) {
  char16_t text[64] = {};
  GetWindowTextW(window, text, 64);
  return text;
}

struct Pair {
  HWND edit;
  HWND spin;
};

// A number edit with its up-down right of it, as dialog templates make them.
Pair MakePair(HWND parent, DWORD spin_style) {
  // The edit comes first because UDS_AUTOBUDDY takes the preceding window as the buddy. The size
  // given to the up-down hardly matters with an alignment style, which fits it to the edit.
  Pair pair{};
  pair.edit = MakeChild(parent, u"Edit", ES_AUTOHSCROLL | WS_BORDER, kEditId, 10, 10, 80, 22);
  pair.spin = MakeChild(parent, UPDOWN_CLASS, spin_style | UDS_AUTOBUDDY, kSpinId, 0, 0, 16, 10);
  return pair;
}

// The upper and lower arrows of a vertical up-down.
void ClickArrow(HWND spin, bool up) {
  // The upper arrow is hit near the top edge and the lower one near the bottom edge, so the click
  // lands right whatever height the alignment gave the control.
  RECT rect{};
  GetClientRect(spin, &rect);
  SyntheticClick(spin, rect.right / 2, up ? 2 : rect.bottom - 3);
}

TEST(UpDownTest, StepsAskTheParentThenWriteTheBuddyAndScroll) {
  struct Case {
    const char* name;
    DWORD style;
    int lower, upper, start;
    bool up;
    LRESULT answer;
    std::u16string buddy_after;
    std::vector<std::string> heard;
  };
  const Case kCases[] = {
      {"up within the range",
       UDS_SETBUDDYINT,
       0,
       100,
       5,
       true,
       0,
       u"6",
       {"213 UDN_DELTAPOS", "211 EN_UPDATE", "211 EN_CHANGE", "213 WM_VSCROLL 4 6", "213 WM_VSCROLL 8 6"}},
      {"down within the range",
       UDS_SETBUDDYINT,
       0,
       100,
       5,
       false,
       0,
       u"4",
       {"213 UDN_DELTAPOS", "211 EN_UPDATE", "211 EN_CHANGE", "213 WM_VSCROLL 4 4", "213 WM_VSCROLL 8 4"}},
      {"the parent refuses", UDS_SETBUDDYINT, 0, 100, 5, true, 1, u"5", {"213 UDN_DELTAPOS", "213 WM_VSCROLL 8 5"}},
      {"up at the top stays", UDS_SETBUDDYINT, 0, 100, 100, true, 0, u"100", {"213 UDN_DELTAPOS", "213 WM_VSCROLL 8 100"}},
      {"up at the top wraps",
       UDS_SETBUDDYINT | UDS_WRAP,
       25,
       400,
       400,
       true,
       0,
       u"25",
       {"213 UDN_DELTAPOS", "211 EN_UPDATE", "211 EN_CHANGE", "213 WM_VSCROLL 4 25", "213 WM_VSCROLL 8 25"}},
      {"an inverted range: up lowers",
       UDS_SETBUDDYINT,
       100,
       0,
       5,
       true,
       0,
       u"4",
       {"213 UDN_DELTAPOS", "211 EN_UPDATE", "211 EN_CHANGE", "213 WM_VSCROLL 4 4", "213 WM_VSCROLL 8 4"}},
      {"no buddy number", 0, 0, 100, 5, true, 0, u"5", {"213 UDN_DELTAPOS", "213 WM_VSCROLL 4 6", "213 WM_VSCROLL 8 6"}},
      {"thousands", UDS_SETBUDDYINT, 0, 3600, 999, true, 0, u"1,000",
       {"213 UDN_DELTAPOS", "211 EN_UPDATE", "211 EN_CHANGE", "213 WM_VSCROLL 4 1000", "213 WM_VSCROLL 8 1000"}},
      {"no thousands", UDS_SETBUDDYINT | UDS_NOTHOUSANDS, 0, 3600, 999, true, 0, u"1000",
       {"213 UDN_DELTAPOS", "211 EN_UPDATE", "211 EN_CHANGE", "213 WM_VSCROLL 4 1000", "213 WM_VSCROLL 8 1000"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    NotificationLog log(recorder);
    HWND top = recorder.CreateTop(300, 200);
    Pair pair = MakePair(top, c.style | UDS_ALIGNRIGHT);
    SendMessageW(pair.spin, UDM_SETRANGE32, static_cast<WPARAM>(c.lower), c.upper);
    SendMessageW(pair.spin, UDM_SETPOS32, 0, c.start);
    // No row starts at -1 or steps by 0, so the checks below fail if the parent is not asked.
    int position_told = -1, delta_told = 0;
    log.answer = [&](const NMHDR* header) -> LRESULT {
      auto* change = reinterpret_cast<const NMUPDOWN*>(header);
      position_told = change->iPos;
      delta_told = change->iDelta;
      return c.answer;
    };
    // Setting the range and the position may already have written to the edit; what was heard of
    // that is dropped before the click.
    PumpUntilIdle();
    log.Take();
    ClickArrow(pair.spin, c.up);
    PumpUntilIdle();
    EXPECT_EQ(log.Take(), c.heard);
    // The notice carries the position before the step, and the change separately.
    EXPECT_EQ(position_told, c.start);
    // Up means +1 in an ordinary range and -1 in an inverted one. For 100 to 0 and the upper
    // arrow, true is compared with false, which gives -1. At the end of the range the parent is
    // still told +1, although the position stays.
    EXPECT_EQ(delta_told, (c.up == (c.upper >= c.lower)) ? 1 : -1);
    if (c.style & UDS_SETBUDDYINT) {
      EXPECT_EQ(TextOf(pair.edit), c.buddy_after);
    }
  }
}

TEST(UpDownTest, TypedNumbersCountAndBadTextIsReported) {
  Recorder recorder;
  HWND top = recorder.CreateTop(300, 200);
  Pair pair = MakePair(top, UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_ALIGNRIGHT);
  SendMessageW(pair.spin, UDM_SETRANGE, 0, MAKELPARAM(400, 25));  // upper in the low word
  EXPECT_EQ(SendMessageW(pair.spin, UDM_GETRANGE, 0, 0), MAKELONG(400, 25));
  EXPECT_EQ(SendMessageW(pair.spin, UDM_GETBUDDY, 0, 0), reinterpret_cast<LRESULT>(pair.edit));

  struct Case {
    const char16_t* typed;
    LRESULT pos;
    bool error;
  };
  // The rows share one control and their order counts. The text " 1,200 " is read as 1200 and
  // clamped to 400, which the two unreadable texts after it then report along with an error. A
  // number outside the range is clamped without an error, so -3 gives 25.
  const Case kCases[] = {
      {u"150", 150, false},  {u" 1,200 ", 400, false},  // clamped to the range
      {u"12a", 400, true},   {u"", 400, true},           {u"-3", 25, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(c.typed)));
    SetWindowTextW(pair.edit, c.typed);
    BOOL error = FALSE;
    EXPECT_EQ(SendMessageW(pair.spin, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)), c.pos);
    EXPECT_EQ(error != FALSE, c.error);
    EXPECT_EQ(HIWORD(static_cast<uintptr_t>(SendMessageW(pair.spin, UDM_GETPOS, 0, 0))) != 0, c.error);
  }

  // The Up key in the buddy steps from what was typed there.
  SetWindowTextW(pair.edit, u"99");
  // UDS_ARROWKEYS lets the up-down act on arrow keys pressed in its buddy, so the focus goes to
  // the edit.
  SetFocus(pair.edit);
  SyntheticKeyPress(VK_UP);
  SyntheticKeyPress(VK_UP);
  SyntheticKeyPress(VK_DOWN);
  PumpUntilIdle();
  // From the typed 99 the keys go to 100, 101 and back to 100.
  EXPECT_EQ(TextOf(pair.edit), u"100");
  EXPECT_EQ(SendMessageW(pair.spin, UDM_GETPOS32, 0, 0), 100);

  // UDM_SETPOS clamps and writes the buddy; the previous position is the answer.
  EXPECT_EQ(SendMessageW(pair.spin, UDM_SETPOS32, 0, 7), 100);
  // The lower end is 25, so the 7 is raised to it before it is written.
  EXPECT_EQ(TextOf(pair.edit), u"25");
}

TEST(UpDownTest, AlignsWithItsBuddyAndLetsItGoWhenDestroyed) {
  Recorder recorder;
  HWND top = recorder.CreateTop(300, 200);
  Pair pair = MakePair(top, UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_ALIGNRIGHT);
  RECT edit{}, spin{};
  GetWindowRect(pair.edit, &edit);
  GetWindowRect(pair.spin, &spin);
  // The up-down takes its 16 pixels from the edit's right side: the pair together keeps the 80
  // pixels the edit was made with, leaving 64 for the edit. Its height of 10 gives way to the
  // edit's.
  EXPECT_EQ(edit.right, spin.left);
  EXPECT_EQ(spin.right - spin.left, 16);
  EXPECT_EQ(edit.right - edit.left, 80 - 16);
  EXPECT_EQ(spin.top, edit.top);
  EXPECT_EQ(spin.bottom, edit.bottom);

  SetWindowTextW(pair.edit, u"42");
  const std::string png = UiTestOutputDir() + "/updown.png";
  ASSERT_TRUE(SaveWindowScreenPng(top, png.c_str()));

  // Once the up-down is gone the buddy's keys are its own again.
  DestroyWindow(pair.spin);
  SetFocus(pair.edit);
  SyntheticKeyPress(VK_UP);
  PumpUntilIdle();
  // A step would have made this 43; the key no longer reaches a control that is gone.
  EXPECT_EQ(TextOf(pair.edit), u"42");
}

TEST(UpDownTest, AnAlignedUpDownTakesTheUsualWidth) {
  struct Case {
    const char* name;
    DWORD align;
    int width;     // as made
    int expected;  // once aligned
  };
  const Case kCases[] = {
      {"right, no width", UDS_ALIGNRIGHT, 0, 16},
      {"left, no width", UDS_ALIGNLEFT, 0, 16},
      {"right, made 20 wide: the usual width all the same", UDS_ALIGNRIGHT, 20, 16},
      {"left, made 40 wide: the usual width all the same", UDS_ALIGNLEFT, 40, 16},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    HWND top = recorder.CreateTop(300, 200);
    HWND edit = MakeChild(top, u"Edit", ES_AUTOHSCROLL | WS_BORDER, kEditId, 10, 10, 80, 22);
    // Made with no height and with the row's width, so that the size checked below comes from the
    // alignment.
    HWND spin = MakeChild(top, UPDOWN_CLASS, UDS_SETBUDDYINT | UDS_AUTOBUDDY | c.align, kSpinId, 0, 0, c.width, 0);
    RECT e{}, s{};
    GetWindowRect(edit, &e);
    GetWindowRect(spin, &s);
    EXPECT_EQ(s.right - s.left, c.expected);
    EXPECT_EQ(e.right - e.left, 80 - c.expected);
    EXPECT_EQ(s.bottom - s.top, 22);  // the buddy's height
    // The inner edges meet: the up-down's left with the edit's right, or the other way round for
    // UDS_ALIGNLEFT.
    EXPECT_EQ(c.align == UDS_ALIGNRIGHT ? s.left : s.right, c.align == UDS_ALIGNRIGHT ? e.right : e.left);
  }
}

TEST(UpDownTest, AnArrowHeldDownRepeatsWithItsAcceleration) {
  Recorder recorder;
  NotificationLog log(recorder);
  HWND top = recorder.CreateTop(300, 200);
  Pair pair = MakePair(top, UDS_SETBUDDYINT | UDS_ALIGNRIGHT);
  // Wide enough not to stop the steps: the sum checked below would fail once a step was cut off at
  // 1000, which takes 200 repeats of five.
  SendMessageW(pair.spin, UDM_SETRANGE32, 0, 1000);
  SendMessageW(pair.spin, UDM_SETPOS32, 0, 0);
  // One at the press, then five a step from the first repeat on.
  const UDACCEL kAccel[] = {{0, 5}};
  EXPECT_TRUE(SendMessageW(pair.spin, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(kAccel)));
  std::vector<int> deltas;
  log.on_notify = [&](const NMHDR* header) { deltas.push_back(reinterpret_cast<const NMUPDOWN*>(header)->iDelta); };
  PumpUntilIdle();
  RECT rect{};
  GetClientRect(pair.spin, &rect);
  SyntheticMouseDown(pair.spin, rect.right / 2, 2);
  // The repeats come with time, so messages are dispatched for 800 ms while the button is down;
  // pumping until idle could return between two repeats. Taking the signed difference of the ticks
  // keeps the loop right when the counter wraps.
  const DWORD end = GetTickCountUi() + 800;
  MSG msg;
  while (static_cast<int>(end - GetTickCountUi()) > 0)
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  SyntheticMouseUp(pair.spin, rect.right / 2, 2);
  PumpUntilIdle();
  ASSERT_GE(deltas.size(), 2u);
  EXPECT_EQ(deltas.front(), 1);
  for (size_t i = 1; i < deltas.size(); ++i) EXPECT_EQ(deltas[i], 5);
  // The number of repeats depends on timing, so the position is worked out from the steps heard:
  // four of them give 1 + 5 * 3 = 16.
  const int expected = 1 + 5 * static_cast<int>(deltas.size() - 1);
  EXPECT_EQ(SendMessageW(pair.spin, UDM_GETPOS32, 0, 0), expected);
  // Letting go of the button ends the scroll, with the final position.
  EXPECT_EQ(log.lines.back(), "213 WM_VSCROLL 8 " + std::to_string(expected));
  // Released, it steps no more.
  const size_t steps = deltas.size();
  PumpUntilIdle();
  // Waits another 300 ms so that a repeat still running would have time to show itself.
  const DWORD later = GetTickCountUi() + 300;
  while (static_cast<int>(later - GetTickCountUi()) > 0)
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_EQ(deltas.size(), steps);
}

}  // namespace
}  // namespace zelvo::ui::testing

// The up-down control's answers: positions set outside its range (an inverted one too), the
// error UDM_GETPOS and UDM_GETPOS32 report, and UDS_SETBUDDYINT as the control was made.
#include <gtest/gtest.h>

#include "platform/ui/controls.h"
#include "platform/ui/controls/tests/notification_log.h"

namespace zelvo::ui::testing {
namespace {

// Sends range and position messages to a new up-down control for each table row and compares its
// answers. The first test uses a control without a buddy, so the stored position is all that
// counts. The second puts an edit before the control, which UDS_AUTOBUDDY then takes as its buddy,
// and tells apart the number typed there and the position stored earlier. The helper reads the
// edit's text back to show whether the control wrote to it.
std::u16string BuddyText(HWND window) {
  char16_t text[64] = {};
  GetWindowTextW(window, text, 64);
  return text;
}

TEST(UpDownAnswersTest, SetPosKeepsToTheRange) {
  struct Case {
    const char* what;
    int lower, upper;
    int set;
    int expected;
  };
  // With the ends inverted, a position outside the range goes to the upper end, here 0, on
  // whichever side it lies: 200 and -5 both give 0.
  const Case kCases[] = {
      {"inside", 0, 100, 40, 40},
      {"below", 0, 100, -5, 0},
      {"above", 0, 100, 200, 100},
      {"inverted, inside", 100, 0, 40, 40},
      {"inverted, above both ends", 100, 0, 200, 0},
      {"inverted, below both ends", 100, 0, -5, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Recorder recorder;
    HWND top = recorder.CreateTop(300, 200);
    HWND spin = MakeChild(top, UPDOWN_CLASS, 0, 301, 10, 10, 16, 22);
    SendMessageW(spin, UDM_SETRANGE32, static_cast<WPARAM>(c.lower), c.upper);
    SendMessageW(spin, UDM_SETPOS32, 0, c.set);
    EXPECT_EQ(SendMessageW(spin, UDM_GETPOS32, 0, 0), c.expected);
  }
}

TEST(UpDownAnswersTest, GetPosReportsWhatItCouldNotRead) {
  struct Case {
    const char* what;
    DWORD made;        // the up-down's style at creation
    DWORD set_after;   // UDS_SETBUDDYINT given or taken by SetWindowLong, 0 for none
    bool take_away;    // set_after is taken away rather than given
    const char16_t* typed;
    LRESULT pos;
    bool error;
    const char16_t* shown_after_setpos;
  };
  // The stored position is 5 in each row. An answer of 42 therefore came from the edit's text, and
  // an answer of 5 with an error is the fallback.
  const Case kCases[] = {
      {"a number", UDS_SETBUDDYINT, 0, false, u"42", 42, false, u"7"},
      {"not a number", UDS_SETBUDDYINT, 0, false, u"abc", 5, true, u"7"},
      {"no buddy number: always an error", 0, 0, false, u"42", 5, true, u"42"},
      {"UDS_SETBUDDYINT given later counts for nothing", 0, UDS_SETBUDDYINT, false, u"42", 5, true, u"42"},
      {"UDS_SETBUDDYINT taken away later still counts", UDS_SETBUDDYINT, UDS_SETBUDDYINT, true, u"42", 42, false,
       u"7"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Recorder recorder;
    HWND top = recorder.CreateTop(300, 200);
    HWND edit = MakeChild(top, u"Edit", WS_BORDER, 300, 10, 10, 80, 22);
    HWND spin = MakeChild(top, UPDOWN_CLASS, c.made | UDS_AUTOBUDDY | UDS_ALIGNRIGHT, 301, 0, 0, 16, 22);
    SendMessageW(spin, UDM_SETRANGE32, 0, 100);
    SendMessageW(spin, UDM_SETPOS32, 0, 5);
    if (c.set_after) {
      auto style = static_cast<DWORD>(GetWindowLongPtrW(spin, GWL_STYLE));
      SetWindowLongPtrW(spin, GWL_STYLE, c.take_away ? (style & ~c.set_after) : (style | c.set_after));
    }
    // Comes after the position was set, since that may write a 5 into the edit.
    SetWindowTextW(edit, c.typed);
    // Neither TRUE nor FALSE, so the comparison below also fails if the control leaves the
    // variable untouched.
    BOOL error = 2;
    EXPECT_EQ(SendMessageW(spin, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)), c.pos);
    EXPECT_EQ(error, c.error ? TRUE : FALSE);
    auto packed = static_cast<uintptr_t>(SendMessageW(spin, UDM_GETPOS, 0, 0));
    // The short form packs both answers into one value: the position in the low word, the error in
    // the high one.
    EXPECT_EQ(static_cast<LRESULT>(LOWORD(packed)), c.pos);
    EXPECT_EQ(HIWORD(packed) != 0, c.error);
    SendMessageW(spin, UDM_SETPOS32, 0, 7);
    EXPECT_EQ(BuddyText(edit), c.shown_after_setpos);
  }
}

}  // namespace
}  // namespace zelvo::ui::testing

// The date picker: dates set and read, the "none" check box, what the user changes, focus.
#include <gtest/gtest.h>

#include "platform/ui/controls.h"
#include "platform/ui/controls/tests/notification_log.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/ui_test_env.h"

namespace zelvo::ui::testing {
namespace {

// Checks date pickers from two sides: what they answer to DTM_ messages and what they tell their
// parent. Values set by message must stay silent, while clicks, keys and focus changes must
// notify. Tests set a date, pump, empty the log, act, pump again and compare the log, whose lines
// start with the picker's id. Dates are built as SYSTEMTIME values and compared as text. The last
// test places two pickers in a dialog, where notifications reach the dialog instead of the
// recording window.
constexpr int kFromId = 238;

// Does no checking, so tests can build impossible values such as February 30 or hour 24. The
// weekday stays 0 and has to be worked out by the picker.
SYSTEMTIME Day(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0) {
  SYSTEMTIME st{};
  st.wYear = year;
  st.wMonth = month;
  st.wDay = day;
  st.wHour = hour;
  st.wMinute = minute;
  st.wSecond = second;
  return st;
}

// Leaves out weekday and milliseconds. Even six five-digit values with five separators take 35
// characters, which fits the buffer with its terminator.
std::string Text(const SYSTEMTIME& st) {
  char text[40];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                st.wSecond);
  return text;
}

// WS_TABSTOP is added here, so callers pass only the picker's own styles.
HWND MakePicker(HWND parent, DWORD style, int id = kFromId) {
  return MakeChild(parent, DATETIMEPICK_CLASS, style | WS_TABSTOP, id, 10, 10, 160, 24);
}

TEST(DatePickerTest, SetAndGetAnswerAsThePlatformDoesAndSayNothing) {
  struct Case {
    const char* name;
    DWORD style;
    WPARAM kind;
    SYSTEMTIME given;
    LRESULT set_result;
    LRESULT get_result;
    std::string held;  // after the set; the picker held 2005-03-10 12:30:15 before
  };
  // Refused values must leave both date and time alone: hour 24 on February 3 may not change even
  // the day. The kind 7 is neither GDT_VALID nor GDT_NONE, so it fails despite a good date. For
  // the accepted "none" the held text is empty and not compared.
  const Case kCases[] = {
      {"a valid date and time", 0, GDT_VALID, Day(2005, 3, 1, 8, 5, 9), TRUE, GDT_VALID, "2005-03-01 08:05:09"},
      {"none with the check box", DTS_SHOWNONE, GDT_NONE, {}, TRUE, GDT_NONE, ""},
      {"none without the check box", 0, GDT_NONE, {}, FALSE, GDT_VALID, "2005-03-10 12:30:15"},
      {"the 30th of February", 0, GDT_VALID, Day(2005, 2, 30), FALSE, GDT_VALID, "2005-03-10 12:30:15"},
      {"a time past 23:59:59", 0, GDT_VALID, Day(2005, 2, 3, 24), FALSE, GDT_VALID, "2005-03-10 12:30:15"},
      {"before the picker's first day", 0, GDT_VALID, Day(1600, 12, 31), FALSE, GDT_VALID, "2005-03-10 12:30:15"},
      {"a kind that is neither", 0, 7, Day(2005, 3, 1), FALSE, GDT_VALID, "2005-03-10 12:30:15"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    NotificationLog log(recorder);
    HWND top = recorder.CreateTop(300, 100);
    HWND picker = MakePicker(top, c.style);
    SYSTEMTIME before = Day(2005, 3, 10, 12, 30, 15);
    // Asserted, because "unchanged after a refused set" means nothing unless this starting value
    // was accepted.
    ASSERT_TRUE(SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&before)));
    PumpUntilIdle();
    log.Take();
    EXPECT_EQ(SendMessageW(picker, DTM_SETSYSTEMTIME, c.kind, reinterpret_cast<LPARAM>(&c.given)), c.set_result);
    SYSTEMTIME held{};
    EXPECT_EQ(SendMessageW(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&held)),
              static_cast<LRESULT>(c.get_result));
    if (c.get_result == GDT_VALID) {
      EXPECT_EQ(Text(held), c.held);
    }
    // Pumped before the log is read, so a notification that was posted rather than sent would be
    // caught too.
    PumpUntilIdle();
    EXPECT_TRUE(log.Take().empty());
  }
  Recorder recorder;
  HWND picker = MakePicker(recorder.CreateTop(), 0);
  // With no structure to fill, the answer is GDT_ERROR rather than a date state.
  EXPECT_EQ(SendMessageW(picker, DTM_GETSYSTEMTIME, 0, 0), static_cast<LRESULT>(GDT_ERROR));
}

TEST(DatePickerTest, TheNoneCheckBoxTellsTheParentEachTime) {
  Recorder recorder;
  NotificationLog log(recorder);
  std::vector<DWORD> flags;
  std::vector<std::string> dates;
  // The header may be read as NMDATETIMECHANGE only after its code has been checked. The date is
  // turned into text at once, since the structure belongs to the notification.
  log.on_notify = [&](const NMHDR* header) {
    if (header->code != DTN_DATETIMECHANGE) return;
    auto* change = reinterpret_cast<const NMDATETIMECHANGE*>(header);
    flags.push_back(change->dwFlags);
    dates.push_back(Text(change->st));
  };
  HWND top = recorder.CreateTop(300, 100);
  HWND picker = MakePicker(top, DTS_SHOWNONE | DTS_RIGHTALIGN);
  SYSTEMTIME day = Day(2005, 3, 10, 9, 0, 0);
  SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&day));
  PumpUntilIdle();
  log.Take();

  // Eight pixels from the left and halfway down the 24-pixel height. The click also brings the
  // focus, so NM_SETFOCUS is logged before the change.
  SyntheticClick(picker, 8, 12);  // on the check box: no date
  PumpUntilIdle();
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"238 NM_SETFOCUS", "238 DTN_DATETIMECHANGE"}));
  SYSTEMTIME held{};
  EXPECT_EQ(SendMessageW(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&held)), static_cast<LRESULT>(GDT_NONE));
  const std::string png = UiTestOutputDir() + "/date_picker_none.png";
  ASSERT_TRUE(SaveWindowScreenPng(top, png.c_str()));

  // Depends on the focus left by the click above, which is also why no second NM_SETFOCUS follows.
  SyntheticKeyPress(VK_SPACE);  // the focused picker's Space checks it again
  PumpUntilIdle();
  EXPECT_EQ(log.Take(), std::vector<std::string>{"238 DTN_DATETIMECHANGE"});
  EXPECT_EQ(SendMessageW(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&held)),
            static_cast<LRESULT>(GDT_VALID));
  // Unchecking hides the date without losing it: checking again brings back the day and the 9:00
  // set at the start.
  EXPECT_EQ(Text(held), "2005-03-10 09:00:00");
  // dwFlags tells the parent which way the box went, first to no date and then back to a date.
  EXPECT_EQ(flags, (std::vector<DWORD>{GDT_NONE, GDT_VALID}));
  EXPECT_EQ(dates.back(), "2005-03-10 09:00:00");
}

TEST(DatePickerTest, ArrowKeysChangeTheFieldAndKeepTheTime) {
  Recorder recorder;
  NotificationLog log(recorder);
  std::vector<std::string> dates;
  log.on_notify = [&](const NMHDR* header) {
    if (header->code == DTN_DATETIMECHANGE)
      dates.push_back(Text(reinterpret_cast<const NMDATETIMECHANGE*>(header)->st));
  };
  HWND top = recorder.CreateTop(300, 100);
  HWND picker = MakePicker(top, 0);
  // The quoted slashes are literal, so the shown text does not depend on the locale's date
  // separator.
  SendMessageW(picker, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(u"dd'/'MM'/'yyyy"));
  // The last second of a day would reveal a time that gets lost or carried into the date when the
  // day changes.
  SYSTEMTIME day = Day(2005, 3, 10, 23, 59, 59);
  SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&day));
  char16_t shown[32] = {};
  GetWindowTextW(picker, shown, 32);
  EXPECT_EQ(std::u16string(shown), u"10/03/2005");
  SetFocus(picker);
  PumpUntilIdle();
  // Drops the focus notice, leaving only what the key press causes.
  log.Take();
  SyntheticKeyPress(VK_UP);  // the first field: the day
  PumpUntilIdle();
  EXPECT_EQ(log.Take(), std::vector<std::string>{"238 DTN_DATETIMECHANGE"});
  EXPECT_EQ(dates, std::vector<std::string>{"2005-03-11 23:59:59"});
  SYSTEMTIME held{};
  SendMessageW(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&held));
  EXPECT_EQ(Text(held), "2005-03-11 23:59:59");
  // Day leaves the weekday at 0, so 5 must come from the picker; Sunday counts as 0.
  EXPECT_EQ(held.wDayOfWeek, 5);  // a Friday
}

TEST(DatePickerTest, RangeBoundsWhatIsSetAndShownFormatFollowsTheLocale) {
  Recorder recorder;
  HWND top = recorder.CreateTop(300, 100);
  HWND picker = MakePicker(top, 0);
  // The first entry is the minimum and the second the maximum. The maximum carries 23:59:59 so
  // that the whole last day is inside; midnight of 2006-01-01 is one second too late.
  SYSTEMTIME range[2] = {Day(2005, 1, 1), Day(2005, 12, 31, 23, 59, 59)};
  EXPECT_TRUE(SendMessageW(picker, DTM_SETRANGE, GDTR_MIN | GDTR_MAX, reinterpret_cast<LPARAM>(range)));
  SYSTEMTIME outside = Day(2006, 1, 1);
  EXPECT_FALSE(SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&outside)));
  SYSTEMTIME inside = Day(2005, 3, 10);
  EXPECT_TRUE(SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&inside)));
  SYSTEMTIME read[2] = {};
  // The answer says which bounds are set, here both, and the entries come back with their times.
  EXPECT_EQ(SendMessageW(picker, DTM_GETRANGE, 0, reinterpret_cast<LPARAM>(read)),
            static_cast<LRESULT>(GDTR_MIN | GDTR_MAX));
  EXPECT_EQ(Text(read[0]), "2005-01-01 00:00:00");
  EXPECT_EQ(Text(read[1]), "2005-12-31 23:59:59");
  // The tests run with LANG=en_US: the short date is month/day/year.
  char16_t shown[32] = {};
  GetWindowTextW(picker, shown, 32);
  EXPECT_EQ(std::u16string(shown), u"3/10/2005");
}

// A page's date pickers hear the focus coming by Tab (a page marks itself changed on the
// first one) and going.
INT_PTR PageProc(HWND, UINT message, WPARAM, LPARAM) {
  // TRUE for WM_INITDIALOG lets the dialog manager set the initial focus; FALSE leaves other
  // messages to its default handling.
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

TEST(DatePickerTest, TabbingInAndOutIsToldAsFocusNotifications) {
  // The array order is the Tab order: the edit field, then picker 238, then 239. The 3 in the
  // template below must match the number of entries.
  const DialogItem kItems[] = {
      {236, u"Edit", u"", ES_AUTOHSCROLL | WS_TABSTOP, 5, 5, 100, 12},
      {238, DATETIMEPICK_CLASS, u"", DTS_SHOWNONE | DTS_RIGHTALIGN | WS_TABSTOP, 5, 25, 100, 12},
      {239, DATETIMEPICK_CLASS, u"", DTS_SHOWNONE | DTS_RIGHTALIGN | WS_TABSTOP, 5, 45, 100, 12},
  };
  const DialogTemplate kPage{WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 120, 70, u"Avanzado", kItems, 3};
  Recorder recorder;
  NotificationLog log(recorder);
  HWND top = recorder.CreateTop(400, 300);
  HWND page = CreateDialogIndirectParamW(nullptr, &kPage, top, &PageProc, 0);
  ASSERT_NE(page, nullptr);
  // The dialog's own procedure hears the pickers; the log listens there through a subclass.
  static NotificationLog* listening = nullptr;
  // Static because the replacement procedure is a plain function pointer and its lambda can't
  // capture. It must be filled before the procedure is swapped, as messages may arrive right
  // after.
  static WNDPROC previous = nullptr;
  listening = &log;
  previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(page, GWLP_WNDPROC));
  SetWindowLongPtrW(page, GWLP_WNDPROC,
                    reinterpret_cast<LONG_PTR>(+[](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
                      // Pickers notify their direct parent, the page, so the recording window
                      // doesn't hear them. The line is built here in the same form as the log's
                      // other entries.
                      if (message == WM_NOTIFY) {
                        auto* header = reinterpret_cast<const NMHDR*>(lparam);
                        listening->lines.push_back(std::to_string(header->idFrom) + " " +
                                                   NotificationName(header->code));
                      }
                      // Passed on through CallWindowProcW so the dialog keeps its own behaviour,
                      // including Tab handling.
                      return CallWindowProcW(previous, window, message, wparam, lparam);
                    }));
  ShowWindow(page, SW_SHOW);
  SetFocus(GetDlgItem(page, 236));
  PumpUntilIdle();
  log.Take();
  // Three Tabs go 236 to 238, to 239, and around to 236, so both pickers gain and lose the focus
  // once.
  SyntheticKeyPress(VK_TAB);
  SyntheticKeyPress(VK_TAB);
  SyntheticKeyPress(VK_TAB);
  // Tab moves the focus only when the dialog manager sees the key, hence the pump that is given
  // the page.
  PumpDialogUntilIdle(page);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"238 NM_SETFOCUS", "238 NM_KILLFOCUS", "239 NM_SETFOCUS",
                                                  "239 NM_KILLFOCUS"}));
  EXPECT_EQ(GetFocus(), GetDlgItem(page, 236));
  // Destroyed while log is still alive, because the replaced procedure writes to it through the
  // static pointer.
  DestroyWindow(page);
}

}  // namespace
}  // namespace zelvo::ui::testing

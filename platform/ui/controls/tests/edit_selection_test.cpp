// Edits and combo box fields after a text is set (the caret at the start), EM_REPLACESEL held
// to the limit with EN_MAXTEXT in one-line and multi-line edits, and the combo box's field
// height set with CB_SETITEMHEIGHT(-1).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/combo_box.h"
#include "platform/ui/controls.h"
#include "platform/ui/controls/tests/notification_log.h"
#include "platform/ui/testing/message_recorder.h"

namespace zelvo::ui::testing {
namespace {

using Lines = std::vector<std::string>;

std::u16string FieldText(HWND window) {
  std::u16string text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, u'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::pair<DWORD, DWORD> FieldSelection(HWND window, UINT message) {
  DWORD start = 99, end = 99;
  SendMessageW(window, message, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return {start, end};
}

// A text set with WM_SETTEXT leaves the caret at its start, so that EM_REPLACESEL inserts
// there.
TEST(EditSelectionTest, SettingATextPutsTheCaretAtTheStart) {
  struct Case {
    const char* what;
    const char16_t* cls;
    DWORD style;
    UINT get_selection;
  };
  const Case kCases[] = {
      {"one-line edit", u"Edit", ES_AUTOHSCROLL, EM_GETSEL},
      {"multi-line edit", u"Edit", ES_MULTILINE, EM_GETSEL},
      {"combo box field", WC_COMBOBOXW, CBS_DROPDOWN, CB_GETEDITSEL},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Recorder recorder;
    HWND top = recorder.CreateTop(300, 200);
    HWND control = MakeChild(top, c.cls, c.style, 50, 5, 5, 150, 80);
    ASSERT_NE(control, nullptr);
    SetWindowTextW(control, u"texto de veintidós let");
    EXPECT_EQ(FieldSelection(control, c.get_selection), (std::pair<DWORD, DWORD>{0, 0}));
    if (c.get_selection == EM_GETSEL) {
      SendMessageW(control, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u">"));
      EXPECT_EQ(FieldText(control), u">texto de veintidós let");
      EXPECT_EQ(FieldSelection(control, EM_GETSEL), (std::pair<DWORD, DWORD>{1, 1}));
    }
  }
}

// EM_REPLACESEL inserts what the limit leaves room for once the selection is gone, and tells
// the parent EN_MAXTEXT before the change when it had to cut.
TEST(EditSelectionTest, ReplacingTheSelectionKeepsToTheLimit) {
  struct Case {
    const char* what;
    DWORD style;
    WPARAM limit;
    const char16_t* text;
    int start, end;
    const char16_t* inserted;
    const char16_t* result;
    Lines notified;
  };
  const Lines cut = {"50 EN_MAXTEXT", "50 EN_UPDATE", "50 EN_CHANGE"};
  const Lines fits = {"50 EN_UPDATE", "50 EN_CHANGE"};
  const Case kCases[] = {
      {"one line, cut at the limit", ES_AUTOHSCROLL, 5, u"abc", 3, 3, u"defgh", u"abcde", cut},
      {"one line, the selection makes room", ES_AUTOHSCROLL, 5, u"abcde", 1, 3, u"XY", u"aXYde", fits},
      {"one line, room for part over a selection", ES_AUTOHSCROLL, 3, u"abc", 1, 2, u"XY", u"aXc", cut},
      {"one line, already full", ES_AUTOHSCROLL, 3, u"abc", 3, 3, u"d", u"abc", {"50 EN_MAXTEXT"}},
      {"multi-line, cut at the limit", ES_MULTILINE, 8, u"ab\r\ncd", 6, 6, u"xyz", u"ab\r\ncdxy", cut},
      {"multi-line, a line break counts two", ES_MULTILINE, 5, u"ab", 2, 2, u"\r\ncd", u"ab\r\nc", cut},
      {"multi-line, a line break is not cut in half", ES_MULTILINE, 3, u"ab", 2, 2, u"\r\nc", u"ab",
       {"50 EN_MAXTEXT"}},
      {"multi-line, within the limit", ES_MULTILINE, 10, u"ab", 0, 0, u"\r\n", u"\r\nab", fits},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Recorder recorder;
    HWND top = recorder.CreateTop(300, 200);
    HWND edit = MakeChild(top, u"Edit", c.style, 50, 5, 5, 150, 80);
    ASSERT_NE(edit, nullptr);
    SendMessageW(edit, EM_LIMITTEXT, c.limit, 0);
    SetWindowTextW(edit, c.text);
    SendMessageW(edit, EM_SETSEL, c.start, c.end);
    NotificationLog log(recorder);
    SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(c.inserted));
    EXPECT_EQ(FieldText(edit), c.result);
    EXPECT_EQ(log.Take(), c.notified);
  }
}

// CB_SETITEMHEIGHT(-1) sets the selection field's height and the control takes it at once;
// the open list's height stays.
TEST(EditSelectionTest, TheFieldHeightResizesTheComboBox) {
  struct Case {
    const char* what;
    DWORD style;
  };
  const Case kCases[] = {
      {"drop-down list", CBS_DROPDOWNLIST},
      {"drop-down", CBS_DROPDOWN},
      {"owner-drawn", CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Recorder recorder;
    HWND top = recorder.CreateTop(300, 300);
    HWND combo = MakeChild(top, WC_COMBOBOXW, c.style, 50, 5, 5, 150, 200);
    ASSERT_NE(combo, nullptr);
    auto list_height = [combo] {
      RECT field{}, dropped{};
      GetWindowRect(combo, &field);
      SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
      return (dropped.bottom - dropped.top) - (field.bottom - field.top);
    };
    const LONG list_before = list_height();
    EXPECT_EQ(SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), 40), 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0), 40);
    RECT rect{};
    GetWindowRect(combo, &rect);
    EXPECT_EQ(rect.bottom - rect.top, 46);
    EXPECT_EQ(list_height(), list_before)
        << "the list keeps its height";
  }
}

}  // namespace
}  // namespace zelvo::ui::testing

// Edits and combo box fields after a text is set (the caret at the start), EM_REPLACESEL,
// typing, Enter and pasting held to the limit with EN_MAXTEXT, and the combo box's field
// height set with CB_SETITEMHEIGHT(-1).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/combo_box.h"
#include "platform/ui/controls.h"
#include "platform/ui/controls/tests/notification_log.h"
#include "platform/ui/synthetic_input.h"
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

// How text comes into an edit held to its limit.
enum class Input { kReplaceSel, kType, kEnter, kPaste };

// An edit (id 50) with a limit, a text and a selection, given input, with the text it keeps and
// what its parent heard.
struct LimitCase {
  const char* what;
  DWORD style;
  WPARAM limit;
  const char16_t* text;
  int start, end;
  Input how;
  const char16_t* input;  // inserted, typed, or copied from another edit and pasted
  const char16_t* result;
  Lines notified;
};

void CheckLimit(const LimitCase& c) {
  SCOPED_TRACE(c.what);
  Recorder recorder;
  HWND top = recorder.CreateTop(300, 200);
  HWND edit = MakeChild(top, u"Edit", c.style, 50, 5, 5, 150, 80);
  ASSERT_NE(edit, nullptr);
  if (c.how == Input::kPaste) {
    // Copied as a user copies: the whole text of another edit selected and Ctrl+C.
    HWND source = MakeChild(top, u"Edit", ES_MULTILINE, 51, 5, 100, 150, 80);
    SetWindowTextW(source, c.input);
    SetFocus(source);
    SendMessageW(source, EM_SETSEL, 0, -1);
    SyntheticKeyPress('C', MK_CONTROL);
    PumpUntilIdle();
  }
  SendMessageW(edit, EM_LIMITTEXT, c.limit, 0);
  SetWindowTextW(edit, c.text);
  if (c.how != Input::kReplaceSel) SetFocus(edit);
  SendMessageW(edit, EM_SETSEL, c.start, c.end);
  PumpUntilIdle();
  NotificationLog log(recorder);
  switch (c.how) {
    case Input::kReplaceSel:
      SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(c.input));
      break;
    case Input::kType:
      SyntheticType(c.input);
      break;
    case Input::kEnter:
      SyntheticKeyPress(VK_RETURN);
      break;
    case Input::kPaste:
      SyntheticKeyPress('V', MK_CONTROL);
      break;
  }
  PumpUntilIdle();
  EXPECT_EQ(FieldText(edit), c.result);
  EXPECT_EQ(log.Take(), c.notified);
}

// EM_REPLACESEL inserts what the limit leaves room for once the selection is gone, and tells
// the parent EN_MAXTEXT before the change when it had to cut.
TEST(EditSelectionTest, ReplacingTheSelectionKeepsToTheLimit) {
  constexpr Input kReplace = Input::kReplaceSel;
  const Lines cut = {"50 EN_MAXTEXT", "50 EN_UPDATE", "50 EN_CHANGE"};
  const Lines fits = {"50 EN_UPDATE", "50 EN_CHANGE"};
  const LimitCase kCases[] = {
      {"one line, cut at the limit", ES_AUTOHSCROLL, 5, u"abc", 3, 3, kReplace, u"defgh", u"abcde", cut},
      {"one line, the selection makes room", ES_AUTOHSCROLL, 5, u"abcde", 1, 3, kReplace, u"XY", u"aXYde", fits},
      {"one line, room for part over a selection", ES_AUTOHSCROLL, 3, u"abc", 1, 2, kReplace, u"XY", u"aXc", cut},
      {"one line, already full", ES_AUTOHSCROLL, 3, u"abc", 3, 3, kReplace, u"d", u"abc", {"50 EN_MAXTEXT"}},
      {"multi-line, cut at the limit", ES_MULTILINE, 8, u"ab\r\ncd", 6, 6, kReplace, u"xyz", u"ab\r\ncdxy", cut},
      {"multi-line, a line break counts two", ES_MULTILINE, 5, u"ab", 2, 2, kReplace, u"\r\ncd", u"ab\r\nc", cut},
      {"multi-line, a line break is not cut in half", ES_MULTILINE, 3, u"ab", 2, 2, kReplace, u"\r\nc", u"ab",
       {"50 EN_MAXTEXT"}},
      {"multi-line, within the limit", ES_MULTILINE, 10, u"ab", 0, 0, kReplace, u"\r\n", u"\r\nab", fits},
  };
  for (const LimitCase& c : kCases) CheckLimit(c);
}

// Typing, Enter and Ctrl+V into a multi-line edit keep to its limit, and typing into a
// one-line edit: what does not fit is refused with EN_MAXTEXT and the text stays, a paste is
// cut to the room left, and neither a line break nor a surrogate pair is ever cut in half. A
// read-only edit refuses quietly.
TEST(EditSelectionTest, TypingAndPastingKeepToTheLimit) {
  constexpr Input kType = Input::kType;
  constexpr Input kEnter = Input::kEnter;
  constexpr Input kPaste = Input::kPaste;
  const Lines change = {"50 EN_UPDATE", "50 EN_CHANGE"};
  const Lines cut = {"50 EN_MAXTEXT", "50 EN_UPDATE", "50 EN_CHANGE"};
  const Lines refused = {"50 EN_MAXTEXT"};
  const DWORD kMulti = ES_MULTILINE;
  const LimitCase kCases[] = {
      {"typing stops at the limit", kMulti, 8, u"ab\r\ncd", 6, 6, kType, u"xyz", u"ab\r\ncdxy",
       {"50 EN_UPDATE", "50 EN_CHANGE", "50 EN_UPDATE", "50 EN_CHANGE", "50 EN_MAXTEXT"}},
      {"a full edit refuses a character", kMulti, 3, u"abc", 3, 3, kType, u"d", u"abc", refused},
      {"a character replaces the selection of a full edit", kMulti, 3, u"abc", 1, 2, kType, u"X", u"aXc", change},
      {"a text set past the limit takes no more", kMulti, 2, u"abc", 1, 1, kType, u"X", u"abc", refused},
      {"Enter needs room for both characters", kMulti, 4, u"abc", 3, 3, kEnter, nullptr, u"abc", refused},
      {"Enter within the limit", kMulti, 5, u"abc", 3, 3, kEnter, nullptr, u"abc\r\n", change},
      {"a surrogate pair needs room for both halves", kMulti, 3, u"ab", 2, 2, kType, u"\U0001F600", u"ab", refused},
      {"a surrogate pair within the limit", kMulti, 4, u"ab", 2, 2, kType, u"\U0001F600", u"ab\U0001F600", change},
      {"a paste is cut at the limit", kMulti, 6, u"ab", 2, 2, kPaste, u"cdefgh", u"abcdef", cut},
      {"a pasted line break counts two", kMulti, 6, u"ab", 2, 2, kPaste, u"cd\r\nef", u"abcd\r\n", cut},
      {"a pasted line break is not cut in half", kMulti, 4, u"ab", 2, 2, kPaste, u"c\r\nd", u"abc", cut},
      {"a pasted surrogate pair is not cut in half", kMulti, 3, u"ab", 2, 2, kPaste, u"\U0001F600", u"ab", refused},
      {"a paste over the selection", kMulti, 5, u"abcde", 1, 4, kPaste, u"WXYZ", u"aWXYe", cut},
      {"a paste within the limit", kMulti, 20, u"ab", 0, 0, kPaste, u"x\r\ny", u"x\r\nyab", change},
      {"a read-only edit refuses quietly", kMulti | ES_READONLY, 3, u"abc", 3, 3, kType, u"d", u"abc", {}},
      {"one line, typing stops at the limit", ES_AUTOHSCROLL, 4, u"ab", 2, 2, kType, u"xyz", u"abxy",
       {"50 EN_UPDATE", "50 EN_CHANGE", "50 EN_UPDATE", "50 EN_CHANGE", "50 EN_MAXTEXT"}},
      {"one line, a character replaces the selection of a full edit", ES_AUTOHSCROLL, 3, u"abc", 0, 3, kType, u"X",
       u"X", change},
  };
  for (const LimitCase& c : kCases) CheckLimit(c);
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

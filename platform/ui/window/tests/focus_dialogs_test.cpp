// Typing goes on where the user left it: after a modeless window is closed with its close box,
// and after the main window was disabled for a while and enabled again, the keys the user
// types reach the edit that had the focus.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/window.h"

namespace zelvo::ui::testing {
namespace {

// A modeless dialog that goes when it is closed.
INT_PTR ClosesOnCancel(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL) {
    DestroyWindow(dialog);
    return TRUE;
  }
  return FALSE;
}

std::u16string EditText(HWND edit) {
  char16_t text[64] = {};
  GetWindowTextW(edit, text, 64);
  return text;
}

// The main window with an edit holding "nota" and the focus, its caret at the end.
struct Typing {
  Typing() {
    main = recorder.CreateTop(400, 300);
    edit = CreateWindowExW(WS_EX_CLIENTEDGE, u"Edit", u"nota", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 10, 10,
                           200, 24, main, reinterpret_cast<HMENU>(100), nullptr, nullptr);
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 4, 4);
    PumpUntilIdle();
  }
  Recorder recorder;
  HWND main = nullptr;
  HWND edit = nullptr;
};

TEST(FocusDialogsTest, TypingGoesOnAfterAModelessWindowIsClosed) {
  struct Case {
    const char* what;
    bool owned;
  };
  const Case kCases[] = {{"owned by the main window", true}, {"of its own", false}};
  const DialogItem items[] = {
      {200, u"Edit", u"", WS_BORDER | WS_TABSTOP, 10, 10, 100, 12},
  };
  const DialogTemplate modeless{WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 0, 0, 140, 40, u"Buscar", items,
                                1};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Typing t;
    HWND box = CreateDialogIndirectParamW(nullptr, &modeless, c.owned ? t.main : nullptr, &ClosesOnCancel, 0);
    ASSERT_NE(box, nullptr);
    PumpDialogUntilIdle(box);
    ASSERT_EQ(GetActiveWindow(), box);
    SyntheticType(u"abc");
    PumpDialogUntilIdle(box);
    EXPECT_EQ(EditText(GetDlgItem(box, 200)), u"abc");
    SyntheticCloseBox(box);
    PumpDialogUntilIdle(box);
    ASSERT_FALSE(IsWindow(box));
    EXPECT_EQ(GetActiveWindow(), t.main);
    EXPECT_EQ(GetFocus(), t.edit);
    SyntheticType(u"xy");
    PumpUntilIdle();
    EXPECT_EQ(EditText(t.edit), u"notaxy");
  }
}

TEST(FocusDialogsTest, TypingGoesOnAfterTheMainWindowIsEnabledAgain) {
  Typing t;
  EnableWindow(t.main, FALSE);  // a long piece of work
  PumpUntilIdle();
  EnableWindow(t.main, TRUE);
  EXPECT_EQ(GetFocus(), t.edit);
  SyntheticType(u"xy");
  PumpUntilIdle();
  EXPECT_EQ(EditText(t.edit), u"notaxy");
}

}  // namespace
}  // namespace zelvo::ui::testing

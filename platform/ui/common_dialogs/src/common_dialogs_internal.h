// What the common dialogs and the print dialogs share: the last failure of this thread, the
// dialog style, and the small helpers of a dialog procedure that keeps its state in DWLP_USER.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"

namespace zelvo::ui {

/// Sets what CommDlgExtendedError answers on this thread.
void SetCommonDialogError(DWORD code);
/// Sets the failure and answers FALSE.
inline BOOL FailCommonDialog(DWORD code) {
  SetCommonDialogError(code);
  return FALSE;
}

constexpr DWORD kCommonDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
constexpr DWORD kCommonEditStyle = WS_TABSTOP | ES_AUTOHSCROLL;

/// The text of a control of the dialog (empty when there is no such control).
std::u16string DialogItemText(HWND dialog, int id);

/// OK ends the dialog when accept takes what it shows; Cancel ends it.
INT_PTR EndOnButton(HWND dialog, int id, const std::function<bool()>& accept);

template <typename State>
State* StateOf(HWND dialog) {
  return reinterpret_cast<State*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

template <typename State>
State* StartState(HWND dialog, LPARAM lparam) {
  SetWindowLongPtrW(dialog, DWLP_USER, lparam);
  return reinterpret_cast<State*>(lparam);
}

}  // namespace zelvo::ui

/*
 * Runs the library's dialogs modally and carries window messages to a C++ handler object.
 * RunModalDialog passes the handler as the creation parameter; DialogProc keeps it in the window's
 * DWLP_USER slot and routes later messages through it, so the handler must outlive the run.
 * ShowResult turns the end code into a COM answer.
 */
#include "dialogs/src/dialog_base.h"

#include "common/shared/zshared.h"
#include "platform/ui/resources.h"

namespace zelvo::zcontrol {

BOOL DialogHandler::OnInitDialog(HWND) { return TRUE; }

bool DialogHandler::OnCommand(HWND dialog, int id, WORD) {
  if (id != IDOK && id != IDCANCEL) return false;
  EndDialog(dialog, id);
  return true;
}

INT_PTR DialogHandler::OnMessage(HWND, UINT, WPARAM, LPARAM, bool*) { return 0; }

namespace {

INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lparam);
    return reinterpret_cast<DialogHandler*>(lparam)->OnInitDialog(dialog);
  }
  auto* handler = reinterpret_cast<DialogHandler*>(GetWindowLongPtrW(dialog, DWLP_USER));
  // Some messages, such as WM_SETFONT, arrive before WM_INITDIALOG, while the slot is still 0.
  if (!handler) return FALSE;
  if (message == WM_COMMAND) return handler->OnCommand(dialog, LOWORD(wparam), HIWORD(wparam)) ? TRUE : FALSE;
  bool handled = false;
  const INT_PTR answer = handler->OnMessage(dialog, message, wparam, lparam, &handled);
  if (!handled) return FALSE;
  // A dialog procedure returns only handled or not; the answer itself goes through DWLP_MSGRESULT.
  SetWindowLongPtrW(dialog, DWLP_MSGRESULT, answer);
  return TRUE;
}

}  // namespace

HRESULT RunModalDialog(int template_id, LONG_PTR parent, DialogHandler* handler, INT_PTR* end_code) {
  HWND owner = parent ? reinterpret_cast<HWND>(parent) : GetActiveWindow();
  // Cleared so that the error read after -1 is not an older one.
  SetLastError(0);
  const INT_PTR answer = DialogBoxParamW(ZGetThisModule(), MAKEINTRESOURCE(template_id), owner, &DialogProc,
                                         reinterpret_cast<LPARAM>(handler));
  if (answer == -1) {
    const DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
  }
  *end_code = answer;
  return S_OK;
}

HRESULT ShowResult(INT_PTR end_code, VARIANT_BOOL* ok) {
  const bool confirmed = end_code == IDOK;
  if (ok) *ok = confirmed ? VARIANT_TRUE : VARIANT_FALSE;
  return confirmed ? S_OK : S_FALSE;
}

}  // namespace zelvo::zcontrol

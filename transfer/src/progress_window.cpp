/*
 * Makes a modeless dialog on demand, updates its text and turns its cancel button into a flag.
 * Show creates the window or reuses the hidden one, and DialogProc finds its object through the
 * pointer kept in DWLP_USER. A press of the button is noticed only while the thread dispatches
 * messages.
 */
#include "transfer/src/progress_window.h"

#include "common/shared/zshared.h"
#include "platform/sys/text.h"
#include "platform/ui/animation.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/resources.h"

namespace zelvo::zimport {

bool ProgressWindow::Show(HWND owner, std::u16string_view text) {
  if (!window_ || !IsWindow(window_)) {
    // The owner is fixed here; a different one passed while the window lives has no effect.
    // WM_INITDIALOG runs inside this call, before window_ is set.
    window_ = CreateDialogParamW(ZGetThisModule(), MAKEINTRESOURCE(kProgressDialog), owner ? owner : GetActiveWindow(),
                                 &DialogProc, reinterpret_cast<LPARAM>(this));
    if (!window_) return false;
  }
  ShowWindow(window_, SW_SHOW);
  SetDlgItemTextA(window_, kProgressText, Utf16ToAnsi(text).c_str());
  return true;
}

void ProgressWindow::Hide() {
  if (window_ && IsWindow(window_)) ShowWindow(window_, SW_HIDE);
}

void ProgressWindow::Destroy() {
  HWND window = window_;
  // Cleared first because DestroyWindow sends WM_DESTROY before it returns; that message also sets
  // the cancel flag.
  window_ = nullptr;
  if (window && IsWindow(window)) DestroyWindow(window);
}

INT_PTR ProgressWindow::DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null until WM_INITDIALOG has stored it, hence the tests of self below.
  auto* self = reinterpret_cast<ProgressWindow*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      self = reinterpret_cast<ProgressWindow*>(lparam);
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      // An animation that cannot be opened leaves the control empty.
      if (SendDlgItemMessageW(dialog, kProgressAnimation, ACM_OPEN, reinterpret_cast<WPARAM>(ZGetThisModule()),
                              reinterpret_cast<LPARAM>(MAKEINTRESOURCE(kProgressAnimationResource)))) {
        // Repeat count -1 loops without end, and the range runs from frame 0 to 0xFFFF, which
        // means the last frame.
        SendDlgItemMessageW(dialog, kProgressAnimation, ACM_PLAY, static_cast<WPARAM>(-1), MAKELONG(0, 0xFFFF));
      }
      self->cancelled_ = false;
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wparam) == IDCANCEL && self) {
        // Modeless: ending the dialog only hides it.
        ShowWindow(dialog, SW_HIDE);
        self->cancelled_ = true;
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      if (self) {
        self->cancelled_ = true;
        if (self->window_ == dialog) self->window_ = nullptr;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace zelvo::zimport

// What every dialog of the library shares: the IZDialog contract (a stored title, Show over the
// given or the active window with a 16-bit result flag), ISupportErrorInfo for the dialog's own
// interface where the dialog answers it, and the modal run over one of the library's dialog templates.
#pragma once

#include "interfaces/zcontrol/zcontrol_dispatch.h"
#include "platform/com/bstr.h"
#include "platform/com/com_object.h"
#include "platform/ui/dialogs.h"

namespace zelvo::zcontrol {

/// The window side of a dialog while it runs: its handlers are called from the dialog
/// procedure of RunModalDialog.
class DialogHandler {
 public:
  /// WM_INITDIALOG; TRUE lets the focus go to the first tab stop.
  virtual BOOL OnInitDialog(HWND dialog);
  /// WM_COMMAND from a control (or a key); true when handled. By default IDOK and IDCANCEL end
  /// the dialog with their id.
  virtual bool OnCommand(HWND dialog, int id, WORD code);
  /// Any other message; set *handled to answer it with the value returned.
  virtual INT_PTR OnMessage(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam, bool* handled);

 protected:
  ~DialogHandler() = default;
};

/// Runs template_id of this library modally over parent (0: the calling thread's active
/// window). Answers the dialog's end code, or the failure to make it (the template missing).
[[nodiscard]] HRESULT RunModalDialog(int template_id, LONG_PTR parent, DialogHandler* handler,
                                     INT_PTR* end_code);

/// Show's result and flag from the end code: S_OK and VARIANT_TRUE for IDOK, S_FALSE and
/// VARIANT_FALSE otherwise. Only the 16 bits of *ok are written, and only when ok is given.
HRESULT ShowResult(INT_PTR end_code, VARIANT_BOOL* ok);

/// The base of a dialog class T serving the dual interface I (derived from IZDialog) and the
/// further interfaces Extra. T gives its template as `static constexpr int kTemplateId`, and
/// may replace CheckProperties (a missing property raised and returned: Show then opens nothing
/// and leaves the flag as it was) and the DialogHandler members.
template <class T, class I, class... Extra>
class CZDialogOf : public ComObject<T, I, Extra...>, public DialogHandler {
 public:
  HRESULT STDMETHODCALLTYPE get_DialogTitle(BSTR* title) override { return title_.CopyTo(title); }
  HRESULT STDMETHODCALLTYPE put_DialogTitle(BSTR title) override {
    HRESULT hr = title_.Assign(title);
    if (FAILED(hr)) return hr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Show(LONG_PTR parent, VARIANT_BOOL* ok) override {
    T* self = static_cast<T*>(this);
    HRESULT hr = self->CheckProperties();
    if (FAILED(hr)) return hr;
    INT_PTR end_code = 0;
    hr = RunModalDialog(T::kTemplateId, parent, self, &end_code);
    if (FAILED(hr)) return hr;
    return ShowResult(end_code, ok);
  }

  /// S_OK: the dialog needs no property.
  HRESULT CheckProperties() { return S_OK; }

 protected:
  const Bstr& title() const { return title_; }

 private:
  Bstr title_;
};

/// A dialog that also answers ISupportErrorInfo, for its own interface only.
template <class T, class I>
class CZDialog : public CZDialogOf<T, I, ISupportErrorInfo> {
 public:
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override {
    return riid == IidOf<I>() ? S_OK : S_FALSE;
  }
};

}  // namespace zelvo::zcontrol

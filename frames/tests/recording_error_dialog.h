// An error dialog for tests: served by the error dialog's class identifier in place of the
// dialogs library's own, it records what it is asked to show instead of showing it.
#pragma once

#include <string>
#include <vector>

#include "interfaces/zcontrol/zdialog.h"
#include "platform/com/bstr.h"
#include "platform/com/class_table.h"
#include "platform/com/com_object.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "platform/ui/window.h"

namespace zgraphic_test {

/// What the error dialog was asked to show: the code and the description of the error
/// information it was given ("" without one).
struct ShownError {
  HRESULT code;
  std::string description;
  bool operator==(const ShownError&) const = default;
};

/// Sets the thread's error information to a description and answers code, as a failing
/// member raises its error.
inline HRESULT RaiseError(HRESULT code, const char16_t* description) {
  ComPtr<ICreateErrorInfo> info;
  if (SUCCEEDED(CreateErrorInfo(info.Out()))) {
    info->SetDescription(const_cast<LPOLESTR>(description));
    ComPtr<IErrorInfo> as_info;
    if (SUCCEEDED(info->QueryInterface(IidOf<IErrorInfo>(), as_info.OutVoid())))
      SetErrorInfo(0, as_info.Get());
  }
  return code;
}

/// Everything the dialog showed, in order (a test clears it).
inline std::vector<ShownError>& ShownErrors() {
  static std::vector<ShownError> shown;
  return shown;
}

/// Whether Show takes the keyboard as a modal dialog does: a window of its own is activated
/// while it is shown (the focus leaves the window that had it) and the window active before is
/// activated again when it closes (which gives the focus back to the control that had it).
/// Off unless a test sets it.
inline bool& ErrorDialogTakesFocus() {
  static bool takes = false;
  return takes;
}

class RecordingErrorDialog final : public ComObject<RecordingErrorDialog, IZErrorDialog> {
 public:
  static HRESULT Make(IUnknown* outer, REFIID riid, void** out) { return CreateInstance(outer, riid, out); }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_DialogTitle(BSTR* title) override {
    *title = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DialogTitle(BSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Show(LONG_PTR, VARIANT_BOOL* ok) override {
    Bstr description;
    if (info_) info_->GetDescription(description.Out());
    ShownErrors().push_back({code_, Utf16ToUtf8(description.View())});
    if (ErrorDialogTakesFocus()) {
      HWND owner = GetActiveWindow();
      HWND dialog = CreateWindowExW(0, u"Static", u"Error", WS_POPUP | WS_VISIBLE, 0, 0, 80, 40, owner,
                                    nullptr, nullptr, nullptr);
      SetActiveWindow(dialog);
      SetFocus(dialog);
      DestroyWindow(dialog);
      if (owner && IsWindow(owner)) SetActiveWindow(owner);
    }
    if (ok) *ok = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_hResult(HRESULT* code) override {
    *code = code_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_hResult(HRESULT code) override {
    code_ = code;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ErrorInfo(IErrorInfo** info) override { return info_.CopyTo(info); }
  HRESULT STDMETHODCALLTYPE putref_ErrorInfo(IErrorInfo* info) override {
    info_ = info;
    return S_OK;
  }

 private:
  HRESULT code_ = S_OK;
  ComPtr<IErrorInfo> info_;
};

/// Serves the error dialog's class identifier with the recording dialog, from the first call
/// on for the rest of the process.
inline void RegisterRecordingErrorDialog() {
  static constexpr ClassEntry kDialogClasses[] = {
      {&CLSID_ZErrorDialog, nullptr, nullptr, u"Recording error dialog", u"Apartment",
       &RecordingErrorDialog::Make},
  };
  static const bool registered = (RegisterBuiltinClasses(kDialogClasses), true);
  (void)registered;
}

}  // namespace zgraphic_test

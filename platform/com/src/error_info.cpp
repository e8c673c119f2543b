/*
 * Gives each thread a slot for one pending error object and supplies the object that goes into it.
 * A caller gets an ErrorInfo from CreateErrorInfo, fills it through the ICreateErrorInfo setters
 * and passes its IErrorInfo to SetErrorInfo. GetErrorInfo then moves the reference out and leaves
 * the slot empty, so an error is reported once. Both calls must run on the same thread, because
 * the slot is thread_local.
 */
#include "platform/com/bstr.h"
#include "platform/com/com_object.h"
#include "platform/com/com_runtime.h"

namespace {

// Error information is held per thread, as the platform holds it: one pending object that
// the next GetErrorInfo on the same thread takes.
thread_local ComPtr<IErrorInfo> t_error_info;

// What is written through ICreateErrorInfo is read back through IErrorInfo on the same object, so
// a creator needs QueryInterface to get from one to the other.
class ErrorInfo final : public ComObject<ErrorInfo, ICreateErrorInfo, IErrorInfo> {
 public:
  HRESULT STDMETHODCALLTYPE SetGUID(REFGUID guid) override {
    guid_ = guid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR source) override { return Store(source_, source); }
  HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR description) override {
    return Store(description_, description);
  }
  HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR help_file) override { return Store(help_file_, help_file); }
  HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD help_context) override {
    help_context_ = help_context;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) override {
    if (!guid) return E_INVALIDARG;
    *guid = guid_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR* source) override { return Load(source_, source); }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) override { return Load(description_, description); }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* help_file) override { return Load(help_file_, help_file); }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* help_context) override {
    if (!help_context) return E_INVALIDARG;
    *help_context = help_context_;
    return S_OK;
  }

 private:
  // The copy is made before the field is touched, so running out of memory keeps the old text. A
  // null text is accepted, which is why the check looks at text as well as at the copy.
  static HRESULT Store(Bstr& field, LPOLESTR text) {
    Bstr copy(text);
    if (text && !copy.Get()) return E_OUTOFMEMORY;
    field = std::move(copy);
    return S_OK;
  }
  // A null out is E_INVALIDARG here, as the platform's error information answers.
  static HRESULT Load(const Bstr& field, BSTR* out) { return out ? field.CopyTo(out) : E_INVALIDARG; }

  GUID guid_ = GUID_NULL;
  Bstr source_;
  Bstr description_;
  Bstr help_file_;
  DWORD help_context_ = 0;
};

}  // namespace

HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info) {
  if (reserved != 0) return E_INVALIDARG;
  // A null info empties the slot, and the next GetErrorInfo then answers S_FALSE.
  t_error_info = info;
  return S_OK;
}

HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = nullptr;
  if (reserved != 0) return E_INVALIDARG;
  // S_FALSE passes a SUCCEEDED test, so a caller must compare with S_OK or look at the pointer,
  // which is null here.
  if (!t_error_info) return S_FALSE;
  *info = t_error_info.Detach();
  return S_OK;
}

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
  if (!info) return E_INVALIDARG;
  return ErrorInfo::CreateInstance(nullptr, IidOf<ICreateErrorInfo>(), reinterpret_cast<void**>(info));
}

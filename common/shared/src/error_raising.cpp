#include "common/shared/zshared.h"
#include "common/shared/zerror_text.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/module.h"
#include "platform/sys/text.h"

namespace {

bool IsOwnFacility(HRESULT code) {
  uint32_t facility = HResultFacility(code);
  return facility == 0x40 || facility == 0x100;
}

// Steps shared by every raising call: the thread's pending error information becomes (or
// joins) the collection, and an inner cause of a foreign facility gets its own item.
HRESULT CollectionWithCause(HRESULT inner, BSTR source, ComPtr<IZErrors>* errors) {
  ComPtr<IErrorInfo> pending;
  GetErrorInfo(0, pending.Out());
  if (pending && SUCCEEDED(pending.As(errors))) {
    pending = nullptr;
  } else {
    HRESULT hr = CoCreateInstance(CLSID_ZErrors, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZErrors>(), errors->OutVoid());
    if (FAILED(hr)) {
      // Without an errors object the pending information stays the thread's, not lost.
      if (pending) SetErrorInfo(0, pending.Get());
      return hr;
    }
    if (pending) {
      hr = (*errors)->Add(pending.Get());
      if (FAILED(hr)) return hr;
    }
  }
  if (inner != S_OK && !IsOwnFacility(inner)) {
    ComPtr<IErrorInfo> item;
    HRESULT hr = (*errors)->CreateSystemError(inner, source, item.Out());
    if (FAILED(hr)) return hr;
    hr = (*errors)->Add(item.Get());
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

BSTR ZGetModuleFileName(HINSTANCE module) {
  // A null module is the running program, as on the platform.
  std::u16string path = Utf8ToUtf16(ModuleFilePath(module));
  if (path.empty()) return nullptr;
  return SysAllocStringLen(path.data(), static_cast<UINT>(path.size()));
}

HRESULT CreateZErrorWithSource(BSTR source, HRESULT code, VARIANT* args, HRESULT inner) {
  ComPtr<IZErrors> errors;
  HRESULT hr = CollectionWithCause(inner, source, &errors);
  if (FAILED(hr)) return hr;
  ComPtr<IErrorInfo> item;
  const HRESULT created = errors->CreateError(code, source, args, item.Out());
  // Without an item for this code (an argument that makes no text) the collection still holds
  // the chain taken from the thread and the inner cause: it goes back on the thread.
  hr = SetZErrorInfo(errors.Get(), SUCCEEDED(created) ? item.Get() : nullptr);
  return FAILED(hr) ? hr : FAILED(created) ? created : hr;
}

HRESULT CreateZError(HINSTANCE module, HRESULT code, VARIANT* args, HRESULT inner) {
  Bstr source = Bstr::Adopt(ZGetModuleFileName(module));
  return CreateZErrorWithSource(source.Get(), code, args, inner);
}

HRESULT GetZErrorCollection(HRESULT code, BSTR source, IZErrors** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<IZErrors> errors;
  HRESULT hr = CollectionWithCause(code, source, &errors);
  if (FAILED(hr)) return hr;
  *out = errors.Detach();
  return S_OK;
}

HRESULT SetZErrorInfo(IZErrors* errors, IErrorInfo* item) {
  if (!errors) return E_INVALIDARG;
  if (item) {
    HRESULT hr = errors->Add(item);
    if (FAILED(hr)) return hr;
  }
  ComPtr<IErrorInfo> info;
  HRESULT hr = errors->QueryInterface(IidOf<IErrorInfo>(), info.OutVoid());
  if (FAILED(hr)) return hr;
  return SetErrorInfo(0, info.Get());
}

HRESULT ZRaise(HRESULT code, const OLECHAR* text_arg, HRESULT inner) {
  Variant arg;
  if (text_arg) arg = Variant(text_arg);
  CreateZError(ZGetThisModule(), code, text_arg ? &arg : nullptr, inner);
  return code;
}

HRESULT ZRaiseText(HRESULT code, std::u16string description) {
  ComPtr<ICreateErrorInfo> info;
  ComPtr<IErrorInfo> as_info;
  if (SUCCEEDED(CreateErrorInfo(info.Out())) && SUCCEEDED(info->SetDescription(description.data())) &&
      SUCCEEDED(info->QueryInterface(IidOf<IErrorInfo>(), as_info.OutVoid())))
    SetErrorInfo(0, as_info.Get());
  return code;
}

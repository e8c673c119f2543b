// ZXMLDGM: reads an XML diagram document into a plain diagram (Load) and writes any diagram
// into a new XML document (Save), on the DOM of the XML layer.
#pragma once

#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/bstr.h"
#include "platform/com/com_object.h"
#include "platform/com/object_safety.h"

class CZXMLDGM final : public ComObject<CZXMLDGM, IZXMLDGM, IObjectSafety> {
 public:
  static constexpr bool kFreeThreadedMarshaler = true;
  static HRESULT CreateObject(IUnknown* outer, REFIID riid, void** out) {
    return CreateInstance(outer, riid, out);
  }

  /// url: a local path, a file:// URL, or an http or https address; any other scheme answers
  /// E_ACCESSDENIED before anything is read. A local path must name a regular file (else
  /// E_ACCESSDENIED, without waiting on a pipe) no larger than an HTTP answer may be
  /// (zelvo::net::kMaxAnswerBodyBytes; else HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), 0x800700DF,
  /// before it is read). No DTD and no external entity is resolved. On failure *value is null.
  HRESULT STDMETHODCALLTYPE Load(BSTR url, IDispatch** value) override;
  HRESULT STDMETHODCALLTYPE get_Vision(BSTR* value) override { return vision_.CopyTo(value); }
  /// encoding: missing or not a text gives "Windows-1252"; a text must be a charset name
  /// (letters, digits, ".", "_", "-", at most 40 characters), else E_INVALIDARG.
  HRESULT STDMETHODCALLTYPE Save(IDispatch* diagram, VARIANT encoding, IDispatch** value) override;

  /// The object is not safe for untrusted callers: it supports no option.
  HRESULT STDMETHODCALLTYPE GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) override;
  HRESULT STDMETHODCALLTYPE SetInterfaceSafetyOptions(REFIID riid, DWORD option_mask, DWORD enabled) override;

 private:
  Bstr vision_;
};

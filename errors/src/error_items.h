// The error items the errors collection makes: CZErrorItem (an ordinary error) and
// CZSoapErrorItem (the fault of a SOAP call). Neither is registered; items are immutable once
// handed out.
#pragma once

#include <utility>

#include "interfaces/zerror/zerror.h"
#include "platform/com/bstr.h"
#include "platform/com/com_object.h"

/// The fields of an ordinary item, in the order the item keeps them.
struct ErrorItemFields {
  HRESULT code = S_OK;
  DWORD help_context = 0;
  GUID guid = GUID_NULL;
  Bstr source;
  Bstr description;
  Bstr help_file;
};

class CZErrorItem final : public ComObject<CZErrorItem, IErrorInfo, IZErrorCode> {
 public:
  explicit CZErrorItem(ErrorItemFields fields) : fields_(std::move(fields)) {}

  /// A new item holding fields, as its IErrorInfo. E_POINTER for a null item.
  static HRESULT Make(ErrorItemFields fields, IErrorInfo** item);

  // IErrorInfo: copies of the fields; a null text is handed out as null.
  HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) override;
  HRESULT STDMETHODCALLTYPE GetSource(BSTR* source) override;
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) override;
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* help_file) override;
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* help_context) override;
  // IZErrorCode
  HRESULT STDMETHODCALLTYPE GetCode(HRESULT* code) override;

 private:
  const ErrorItemFields fields_;
};

/// The fields of a SOAP fault item, in the order the item keeps them.
struct SoapErrorItemFields {
  HRESULT code = S_OK;
  LONG error_code = 0;
  Bstr source;
  Bstr fault_code;
  Bstr fault_actor;
  Bstr fault_string;
  Bstr detail;
};

class CZSoapErrorItem final : public ComObject<CZSoapErrorItem, IErrorInfo, IZSoapErrorInfo, IZErrorCode> {
 public:
  explicit CZSoapErrorItem(SoapErrorItemFields fields) : fields_(std::move(fields)) {}

  static HRESULT Make(SoapErrorItemFields fields, IErrorInfo** item);

  // IErrorInfo: the description is the fault's detail; a SOAP fault has no GUID and no help
  // topic (E_NOTIMPL, with the GUID cleared).
  HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) override;
  HRESULT STDMETHODCALLTYPE GetSource(BSTR* source) override;
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) override;
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* help_file) override;
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* help_context) override;
  // IZSoapErrorInfo
  HRESULT STDMETHODCALLTYPE GetId(LONG* id) override;
  HRESULT STDMETHODCALLTYPE GetErrorCode(LONG* error_code) override;
  HRESULT STDMETHODCALLTYPE GetFaultCode(BSTR* text) override;
  HRESULT STDMETHODCALLTYPE GetFaultString(BSTR* text) override;
  HRESULT STDMETHODCALLTYPE GetFaultActor(BSTR* text) override;
  HRESULT STDMETHODCALLTYPE GetDetail(BSTR* text) override;
  // IZErrorCode
  HRESULT STDMETHODCALLTYPE GetCode(HRESULT* code) override;

 private:
  const SoapErrorItemFields fields_;
};


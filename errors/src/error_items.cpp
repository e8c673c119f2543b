#include "errors/src/error_items.h"

HRESULT CopyText(const Bstr& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!text.Get()) return S_OK;
  *out = text.Copy();
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CopyIn(BSTR text, Bstr* out) {
  out->Reset();
  if (!text) return S_OK;
  out->Reset(SysAllocStringLen(text, SysStringLen(text)));
  return out->Get() ? S_OK : E_OUTOFMEMORY;
}

namespace {

/// A new Item holding fields, as its IErrorInfo.
template <class Item, class Fields>
HRESULT MakeItem(Fields fields, IErrorInfo** item) {
  if (!item) return E_POINTER;
  *item = nullptr;
  ComPtr<Item> made;
  HRESULT hr = Item::Create(&made, std::move(fields));
  if (FAILED(hr)) return hr;
  *item = static_cast<IErrorInfo*>(made.Detach());
  return S_OK;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CZErrorItem

HRESULT CZErrorItem::Make(ErrorItemFields fields, IErrorInfo** item) {
  return MakeItem<CZErrorItem>(std::move(fields), item);
}

HRESULT CZErrorItem::GetGUID(GUID* guid) {
  if (!guid) return E_POINTER;
  *guid = fields_.guid;
  return S_OK;
}

HRESULT CZErrorItem::GetSource(BSTR* source) {
  return CopyText(fields_.source, source);
}
HRESULT CZErrorItem::GetDescription(BSTR* description) {
  return CopyText(fields_.description, description);
}
HRESULT CZErrorItem::GetHelpFile(BSTR* help_file) {
  return CopyText(fields_.help_file, help_file);
}

HRESULT CZErrorItem::GetHelpContext(DWORD* help_context) {
  if (!help_context) return E_POINTER;
  *help_context = fields_.help_context;
  return S_OK;
}

HRESULT CZErrorItem::GetCode(HRESULT* code) {
  if (!code) return E_POINTER;
  *code = fields_.code;
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// CZSoapErrorItem

HRESULT CZSoapErrorItem::Make(SoapErrorItemFields fields, IErrorInfo** item) {
  return MakeItem<CZSoapErrorItem>(std::move(fields), item);
}

HRESULT CZSoapErrorItem::GetGUID(GUID* guid) {
  if (!guid) return E_POINTER;
  *guid = GUID_NULL;
  return E_NOTIMPL;
}

HRESULT CZSoapErrorItem::GetSource(BSTR* source) {
  return CopyText(fields_.source, source);
}
HRESULT CZSoapErrorItem::GetDescription(BSTR* description) {
  return CopyText(fields_.detail, description);
}

HRESULT CZSoapErrorItem::GetHelpFile(BSTR* help_file) {
  if (!help_file) return E_POINTER;
  *help_file = nullptr;
  return E_NOTIMPL;
}

HRESULT CZSoapErrorItem::GetHelpContext(DWORD* help_context) {
  if (!help_context) return E_POINTER;
  *help_context = 0;
  return E_NOTIMPL;
}

HRESULT CZSoapErrorItem::GetId(LONG* id) {
  if (!id) return E_POINTER;
  *id = fields_.code;
  return S_OK;
}

HRESULT CZSoapErrorItem::GetErrorCode(LONG* error_code) {
  if (!error_code) return E_POINTER;
  *error_code = fields_.error_code;
  return S_OK;
}

HRESULT CZSoapErrorItem::GetFaultCode(BSTR* text) {
  return CopyText(fields_.fault_code, text);
}
HRESULT CZSoapErrorItem::GetFaultString(BSTR* text) {
  return CopyText(fields_.fault_string, text);
}
HRESULT CZSoapErrorItem::GetFaultActor(BSTR* text) {
  return CopyText(fields_.fault_actor, text);
}
HRESULT CZSoapErrorItem::GetDetail(BSTR* text) {
  return CopyText(fields_.detail, text);
}

HRESULT CZSoapErrorItem::GetCode(HRESULT* code) {
  if (!code) return E_POINTER;
  *code = fields_.code;
  return S_OK;
}

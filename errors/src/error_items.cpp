#include "errors/src/error_items.h"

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
  return fields_.source.CopyTo(source);
}
HRESULT CZErrorItem::GetDescription(BSTR* description) {
  return fields_.description.CopyTo(description);
}
HRESULT CZErrorItem::GetHelpFile(BSTR* help_file) {
  return fields_.help_file.CopyTo(help_file);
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
  return fields_.source.CopyTo(source);
}
HRESULT CZSoapErrorItem::GetDescription(BSTR* description) {
  return fields_.detail.CopyTo(description);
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
  return fields_.fault_code.CopyTo(text);
}
HRESULT CZSoapErrorItem::GetFaultString(BSTR* text) {
  return fields_.fault_string.CopyTo(text);
}
HRESULT CZSoapErrorItem::GetFaultActor(BSTR* text) {
  return fields_.fault_actor.CopyTo(text);
}
HRESULT CZSoapErrorItem::GetDetail(BSTR* text) {
  return fields_.detail.CopyTo(text);
}

HRESULT CZSoapErrorItem::GetCode(HRESULT* code) {
  if (!code) return E_POINTER;
  *code = fields_.code;
  return S_OK;
}

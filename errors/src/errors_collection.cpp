#include "errors/src/errors_collection.h"

#include "errors/src/error_items.h"
#include "errors/src/message_forms.h"
#include "errors/src/report_document.h"
#include "errors/src/report_service.h"
#include "platform/com/com_runtime.h"

namespace {

/// A clone of the collection's enumerator: a position of its own in the collection's list,
/// and a reference that keeps the list alive.
class CZErrorsEnum final : public ComObject<CZErrorsEnum, IEnumUnknown> {
 public:
  CZErrorsEnum(CZErrors* errors, CZErrors::Items::iterator position)
      : holder_(static_cast<IZErrors*>(errors)), errors_(errors), position_(position) {}

  HRESULT STDMETHODCALLTYPE Next(ULONG count, IUnknown** items, ULONG* fetched) override {
    return errors_->EnumNext(&position_, count, items, fetched);
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override { return errors_->EnumSkip(&position_, count); }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = errors_->EnumBegin();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumUnknown** clone) override {
    return errors_->EnumClone(position_, clone);
  }

 private:
  ComPtr<IZErrors> holder_;
  CZErrors* errors_;
  CZErrors::Items::iterator position_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// IZErrors

HRESULT CZErrors::CreateError(HRESULT code, BSTR source, VARIANT* args, IErrorInfo** item) {
  if (!item) return E_POINTER;
  *item = nullptr;
  if (!ZIsOwnErrorCode(code)) return CreateSystemError(code, source, item);
  ErrorItemFields fields;
  HRESULT hr = FormatOwnError(code, source, args, &fields);
  if (FAILED(hr)) return hr;
  return CZErrorItem::Make(std::move(fields), item);
}

HRESULT CZErrors::CreateSystemError(HRESULT code, BSTR source, IErrorInfo** item) {
  if (!item) return E_POINTER;
  *item = nullptr;
  ErrorItemFields fields;
  HRESULT hr = code == REGDB_E_CLASSNOTREG
                   ? FormatOwnError(static_cast<HRESULT>(0xC0400013u), source, nullptr, &fields)
                   : FormatSystemError(code, source, &fields);
  if (FAILED(hr)) return hr;
  return CZErrorItem::Make(std::move(fields), item);
}

HRESULT CZErrors::CreateSoapError(HRESULT code, BSTR source, LONG error_code, BSTR fault_code,
                                  BSTR fault_string, BSTR fault_actor, BSTR detail, IErrorInfo** item) {
  if (!item) return E_POINTER;
  *item = nullptr;
  SoapErrorItemFields fields;
  fields.code = code;
  fields.error_code = error_code;
  HRESULT hr = fields.source.Assign(source);
  if (FAILED(hr)) return hr;
  hr = fields.fault_code.Assign(fault_code);
  if (FAILED(hr)) return hr;
  hr = fields.fault_actor.Assign(fault_actor);
  if (FAILED(hr)) return hr;
  hr = fields.fault_string.Assign(fault_string);
  if (FAILED(hr)) return hr;
  hr = fields.detail.Assign(detail);
  if (FAILED(hr)) return hr;
  return CZSoapErrorItem::Make(std::move(fields), item);
}

HRESULT CZErrors::Add(IErrorInfo* item) {
  if (!item) return E_INVALIDARG;
  items_.emplace_front(item);
  return S_OK;
}

HRESULT CZErrors::GetReport(HRESULT, BSTR customer_xml, IXMLDOMDocument** report) {
  return BuildErrorReport(this, customer_xml, report);
}

HRESULT CZErrors::SendReport(HRESULT code, BSTR customer_xml, LONG method, BOOL fallback) {
  ComPtr<IXMLDOMDocument> report;
  HRESULT hr = GetReport(code, customer_xml, report.Out());
  if (FAILED(hr)) return hr;
  Bstr text;
  hr = report->get_xml(text.Out());
  if (FAILED(hr)) return hr;
  return SendErrorReport(ErrorReportUrl(), text.Get(), method, fallback != FALSE);
}

// ---------------------------------------------------------------------------------------------
// IErrorInfo and IZErrorCode of the front item

HRESULT CZErrors::Front(IErrorInfo** item) {
  if (items_.empty()) return E_FAIL;
  *item = items_.front().Get();
  return S_OK;
}

template <class... Params, class... Args>
HRESULT CZErrors::AskFront(HRESULT (STDMETHODCALLTYPE IErrorInfo::*method)(Params...), Args... args) {
  IErrorInfo* front = nullptr;
  HRESULT hr = Front(&front);
  if (FAILED(hr)) return hr;
  return (front->*method)(args...);
}

HRESULT CZErrors::GetGUID(GUID* guid) {
  return AskFront(&IErrorInfo::GetGUID, guid);
}

HRESULT CZErrors::GetSource(BSTR* source) {
  return AskFront(&IErrorInfo::GetSource, source);
}

HRESULT CZErrors::GetDescription(BSTR* description) {
  return AskFront(&IErrorInfo::GetDescription, description);
}

HRESULT CZErrors::GetHelpFile(BSTR* help_file) {
  return AskFront(&IErrorInfo::GetHelpFile, help_file);
}

HRESULT CZErrors::GetHelpContext(DWORD* help_context) {
  return AskFront(&IErrorInfo::GetHelpContext, help_context);
}

HRESULT CZErrors::GetCode(HRESULT* code) {
  IErrorInfo* front = nullptr;
  HRESULT hr = Front(&front);
  if (FAILED(hr)) return hr;
  ComPtr<IZErrorCode> error_code;
  hr = front->QueryInterface(error_code.Out());
  if (FAILED(hr)) return hr;
  return error_code->GetCode(code);
}

// ---------------------------------------------------------------------------------------------
// IEnumUnknown

HRESULT CZErrors::EnumNext(Items::iterator* position, ULONG count, IUnknown** items, ULONG* fetched) {
  if (!items || (!fetched && count != 1)) return E_POINTER;
  ULONG done = 0;
  for (; done < count && *position != items_.end(); ++done, ++*position) {
    IErrorInfo* item = (*position)->Get();
    item->AddRef();
    items[done] = item;
  }
  if (fetched) *fetched = done;
  return done == count ? S_OK : S_FALSE;
}

HRESULT CZErrors::EnumSkip(Items::iterator* position, ULONG count) {
  for (ULONG done = 0; done < count; ++done, ++*position)
    if (*position == items_.end()) return S_FALSE;
  return S_OK;
}

HRESULT CZErrors::EnumClone(Items::iterator position, IEnumUnknown** clone) {
  if (!clone) return E_POINTER;
  *clone = nullptr;
  return CZErrorsEnum::CreateInstance(nullptr, IidOf<IEnumUnknown>(), reinterpret_cast<void**>(clone), this,
                                      position);
}

HRESULT CZErrors::Next(ULONG count, IUnknown** items, ULONG* fetched) {
  return EnumNext(&position_, count, items, fetched);
}

HRESULT CZErrors::Skip(ULONG count) {
  return EnumSkip(&position_, count);
}

HRESULT CZErrors::Reset() {
  position_ = items_.begin();
  return S_OK;
}

HRESULT CZErrors::Clone(IEnumUnknown** clone) {
  return EnumClone(position_, clone);
}

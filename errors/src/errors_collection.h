// CZErrors: the errors collection (class ZErrors). It keeps its items in a list with the item
// added last in front, answers the standard error information for that front item, enumerates
// the items from the front, writes itself as an error document and reads error items back
// from one.
#pragma once

#include <list>

#include "interfaces/zcommon/zcommon_types.h"
#include "interfaces/zerror/zerror.h"
#include "platform/com/com_object.h"
#include "platform/com/enumerators.h"
#include "platform/xml/sax.h"

class CZErrors final : public ComObject<CZErrors, IZErrors, IErrorInfo, IZXMLWriter, ISAXContentHandler,
                                        IZErrorCode, IEnumUnknown> {
 public:
  using Items = std::list<ComPtr<IErrorInfo>>;

  /// The class factory's creator: aggregation is refused with CLASS_E_NOAGGREGATION.
  static HRESULT CreateObject(IUnknown* outer, REFIID riid, void** out) {
    return CreateInstance(outer, riid, out);
  }

  /// Aggregates the free-threaded marshaler, which answers IMarshal.
  static constexpr bool kFreeThreadedMarshaler = true;

  // IZErrors
  HRESULT STDMETHODCALLTYPE CreateError(HRESULT code, BSTR source, VARIANT* args, IErrorInfo** item) override;
  HRESULT STDMETHODCALLTYPE CreateSystemError(HRESULT code, BSTR source, IErrorInfo** item) override;
  HRESULT STDMETHODCALLTYPE CreateSoapError(HRESULT code, BSTR source, LONG error_code, BSTR fault_code,
                                            BSTR fault_string, BSTR fault_actor, BSTR detail,
                                            IErrorInfo** item) override;
  HRESULT STDMETHODCALLTYPE Add(IErrorInfo* item) override;
  /// The error report document (report_document.h); code is not used.
  HRESULT STDMETHODCALLTYPE GetReport(HRESULT code, BSTR customer_xml, IXMLDOMDocument** report) override;
  /// Builds the report and sends it to the report service (report_service.h); nothing is sent
  /// when the report cannot be built.
  HRESULT STDMETHODCALLTYPE SendReport(HRESULT code, BSTR customer_xml, LONG method, BOOL fallback) override;

  // IErrorInfo and IZErrorCode: the front item's answers; E_FAIL when there is none.
  HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) override;
  HRESULT STDMETHODCALLTYPE GetSource(BSTR* source) override;
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) override;
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* help_file) override;
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* help_context) override;
  HRESULT STDMETHODCALLTYPE GetCode(HRESULT* code) override;

  // IZXMLWriter: the Errors element, items from the one added first to the one added last.
  HRESULT STDMETHODCALLTYPE Save(ISAXContentHandler* handler) override;

  // ISAXContentHandler: every ErrorInfo element becomes a new item in front.
  HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator* locator) override;
  HRESULT STDMETHODCALLTYPE startDocument() override;
  HRESULT STDMETHODCALLTYPE endDocument() override;
  HRESULT STDMETHODCALLTYPE startPrefixMapping(const char16_t* prefix, int prefix_length, const char16_t* uri,
                                               int uri_length) override;
  HRESULT STDMETHODCALLTYPE endPrefixMapping(const char16_t* prefix, int prefix_length) override;
  HRESULT STDMETHODCALLTYPE startElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                                         int local_name_length, const char16_t* qname, int qname_length,
                                         ISAXAttributes* attributes) override;
  HRESULT STDMETHODCALLTYPE endElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                                       int local_name_length, const char16_t* qname,
                                       int qname_length) override;
  HRESULT STDMETHODCALLTYPE characters(const char16_t* chars, int length) override;
  HRESULT STDMETHODCALLTYPE ignorableWhitespace(const char16_t* chars, int length) override;
  HRESULT STDMETHODCALLTYPE processingInstruction(const char16_t* target, int target_length,
                                                  const char16_t* data, int data_length) override;
  HRESULT STDMETHODCALLTYPE skippedEntity(const char16_t* name, int name_length) override;

  // IEnumUnknown over the items from the front. The position is the collection's own; it
  // starts at the end of the (empty) list and moves only through Reset, Next and Skip.
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IUnknown** items, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumUnknown** clone) override;

  /// The enumeration steps, shared with the clones (which keep a position of their own).
  HRESULT EnumNext(Items::iterator* position, ULONG count, IUnknown** items, ULONG* fetched);
  HRESULT EnumSkip(Items::iterator* position, ULONG count);
  Items::iterator EnumBegin() { return items_.begin(); }
  HRESULT EnumClone(Items::iterator position, IEnumUnknown** clone);

 private:
  HRESULT Front(IErrorInfo** item);
  // Front's answer to method(args...); E_FAIL when the list is empty.
  template <class... Params, class... Args>
  HRESULT AskFront(HRESULT (STDMETHODCALLTYPE IErrorInfo::*method)(Params...), Args... args);

  Items items_;
  Items::iterator position_ = items_.end();
};

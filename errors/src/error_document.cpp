// The error document: the collection written as SAX events (IZXMLWriter::Save) and ErrorInfo
// elements read back into items (the collection's ISAXContentHandler).
//
//   <Errors>
//     <ErrorInfo code="C0400019" description="..." source="..." helpfile="..." helpcontext="327684"/>
//     <ErrorInfo code="0" description="detail" source="...">
//       <SoapErrorInfo><Detail>detail</Detail><ErrorCode>0</ErrorCode><FaultActor/>
//         <FaultCode>soap:Server</FaultCode><FaultString>...</FaultString><Id>0</Id></SoapErrorInfo>
//     </ErrorInfo>
//   </Errors>
#include <cstdio>
#include <string>
#include <string_view>

#include "errors/src/error_items.h"
#include "errors/src/errors_collection.h"
#include "platform/sys/text.h"
#include "platform/xml/mx_writer.h"

namespace {

// The writer and the reader share these names, so changing one also changes which saved documents
// can be read back.
constexpr std::u16string_view kErrors = u"Errors";
constexpr std::u16string_view kErrorInfo = u"ErrorInfo";
constexpr std::u16string_view kSoapErrorInfo = u"SoapErrorInfo";
constexpr std::u16string_view kCode = u"code";
constexpr std::u16string_view kDescription = u"description";
constexpr std::u16string_view kSource = u"source";
constexpr std::u16string_view kHelpFile = u"helpfile";
constexpr std::u16string_view kHelpContext = u"helpcontext";

// SAX calls take int lengths, so a text must stay below 2^31 units for this cast to hold.
int Length(std::u16string_view text) {
  return static_cast<int>(text.size());
}

// Passes the one name as both local and qualified name, with an empty namespace URI. A null
// attributes pointer is passed on as it is; Save does this for the root element.
HRESULT StartElement(ISAXContentHandler* handler, std::u16string_view name, ISAXAttributes* attributes) {
  return handler->startElement(u"", 0, name.data(), Length(name), name.data(), Length(name), attributes);
}

HRESULT EndElement(ISAXContentHandler* handler, std::u16string_view name) {
  return handler->endElement(u"", 0, name.data(), Length(name), name.data(), Length(name));
}

/// An attribute in no namespace and of no type, whose local name is its qualified name.
HRESULT AddAttribute(IMXAttributes* list, std::u16string_view name, std::u16string_view value) {
  Bstr name_text(name);
  Bstr value_text(value);
  // A null BSTR counts as a failed allocation only where there was text to copy; an empty value
  // may be null and is still added.
  if (!name_text.Get() || (!value.empty() && !value_text.Get())) return E_OUTOFMEMORY;
  return list->addAttribute(nullptr, name_text, name_text, nullptr, value_text);
}

/// An element holding value as its text (no text for an empty value).
HRESULT WriteTextElement(ISAXContentHandler* handler, std::u16string_view name, std::u16string_view value,
                         ISAXAttributes* empty_list) {
  // The list must really be empty here, since whatever it holds would be written as attributes of
  // this element.
  HRESULT hr = StartElement(handler, name, empty_list);
  if (FAILED(hr)) return hr;
  if (!value.empty()) {
    hr = handler->characters(value.data(), Length(value));
    if (FAILED(hr)) return hr;
  }
  return EndElement(handler, name);
}

// The format must consume exactly one unsigned long long. The longest decimal form has 20 digits,
// so 32 chars leave room for the terminator.
std::u16string Formatted(const char* format, unsigned long long value) {
  char text[32];
  std::snprintf(text, sizeof(text), format, value);
  return Utf8ToUtf16(text);
}

// Upper-case digits without prefix or padding: 0xC0400019 gives "C0400019" and S_OK gives "0".
// ParseUnsigned with radix 16 reads both back.
std::u16string Hex(uint32_t value) {
  return Formatted("%llX", value);
}
std::u16string Unsigned(uint32_t value) {
  return Formatted("%llu", value);
}
std::u16string Signed(LONG value) {
  return Utf8ToUtf16(std::to_string(value));
}

// list and view are two interfaces of one attributes object. Clearing list therefore empties view,
// which then serves as the empty list for SoapErrorInfo and its children. The caller must have
// sent the ErrorInfo start event before this, or that element would lose its attributes.
HRESULT WriteSoapFault(ISAXContentHandler* handler, IZSoapErrorInfo* soap, IMXAttributes* list,
                       ISAXAttributes* view) {
  HRESULT hr = list->clear();
  if (FAILED(hr)) return hr;
  // A field the item cannot give is written empty.
  Bstr detail, fault_actor, fault_code, fault_string;
  LONG error_code = 0;
  LONG id = 0;
  soap->GetDetail(detail.Out());
  // A failed getter may have touched its output, so the number is set back to 0 and written as
  // "0".
  if (FAILED(soap->GetErrorCode(&error_code))) error_code = 0;
  soap->GetFaultActor(fault_actor.Out());
  soap->GetFaultCode(fault_code.Out());
  soap->GetFaultString(fault_string.Out());
  if (FAILED(soap->GetId(&id))) id = 0;

  hr = StartElement(handler, kSoapErrorInfo, view);
  if (FAILED(hr)) return hr;
  // The array order is the order of the child elements in the document. ErrorCode goes out
  // unsigned and Id signed, so -1 becomes "4294967295" in the first and "-1" in the second.
  const struct {
    std::u16string_view name;
    std::u16string value;
  } children[] = {
      {u"Detail", std::u16string(detail.View())},
      {u"ErrorCode", Unsigned(static_cast<uint32_t>(error_code))},
      {u"FaultActor", std::u16string(fault_actor.View())},
      {u"FaultCode", std::u16string(fault_code.View())},
      {u"FaultString", std::u16string(fault_string.View())},
      {u"Id", Signed(id)},
  };
  // The first failing event ends the write; the failure goes up through WriteItem to Save, and
  // elements already open get no end event.
  for (const auto& child : children) {
    hr = WriteTextElement(handler, child.name, child.value, view);
    if (FAILED(hr)) return hr;
  }
  return EndElement(handler, kSoapErrorInfo);
}

/// One ErrorInfo element. The item's getters are read as far as it answers them: a field it
/// does not give is left out (a SOAP fault gives no help topic).
HRESULT WriteItem(ISAXContentHandler* handler, IErrorInfo* item) {
  // Attributes are added through list and handed to the handler through view, the same object's
  // reading side.
  ComPtr<IMXAttributes> list;
  HRESULT hr = CreateSaxAttributes(list.Out());
  if (FAILED(hr)) return hr;
  ComPtr<ISAXAttributes> view;
  hr = list.As(&view);
  if (FAILED(hr)) return hr;

  Bstr description, help_file, source;
  DWORD help_context = 0;
  item->GetDescription(description.Out());
  // Success of the call decides, not the value: a help context of 0 is still written, while empty
  // strings are left out.
  const bool has_help_context = SUCCEEDED(item->GetHelpContext(&help_context));
  item->GetHelpFile(help_file.Out());
  item->GetSource(source.Out());
  HRESULT code = S_OK;
  ComPtr<IZErrorCode> error_code;
  // An item without IZErrorCode, or one whose GetCode fails, is written with code="0".
  if (SUCCEEDED(item->QueryInterface(error_code.Out())) && FAILED(error_code->GetCode(&code))) code = S_OK;

  // The code attribute is always added. Each later step runs only while hr is a success, so the
  // first failure survives to the check below.
  hr = AddAttribute(list.Get(), kCode, Hex(static_cast<uint32_t>(code)));
  if (SUCCEEDED(hr) && !description.Empty()) hr = AddAttribute(list.Get(), kDescription, description.View());
  if (SUCCEEDED(hr) && !source.Empty()) hr = AddAttribute(list.Get(), kSource, source.View());
  if (SUCCEEDED(hr) && !help_file.Empty()) hr = AddAttribute(list.Get(), kHelpFile, help_file.View());
  if (SUCCEEDED(hr) && has_help_context) hr = AddAttribute(list.Get(), kHelpContext, Unsigned(help_context));
  if (FAILED(hr)) return hr;

  hr = StartElement(handler, kErrorInfo, view.Get());
  if (FAILED(hr)) return hr;
  // Only items that answer for IZSoapErrorInfo get the nested element; the start event above has
  // already used the attributes that WriteSoapFault clears.
  ComPtr<IZSoapErrorInfo> soap;
  if (SUCCEEDED(item->QueryInterface(soap.Out()))) {
    hr = WriteSoapFault(handler, soap.Get(), list.Get(), view.Get());
    if (FAILED(hr)) return hr;
  }
  return EndElement(handler, kErrorInfo);
}

bool EqualsIgnoringCase(std::u16string_view text, std::u16string_view name) {
  if (text.size() != name.size()) return false;
  // Folds ASCII letters only, so the result does not depend on the locale.
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
  for (size_t i = 0; i < text.size(); ++i)
    if (lower(text[i]) != lower(name[i])) return false;
  return true;
}

/// Reads a number as the C library's unsigned conversion does: leading blanks, a sign, "0x"
/// before hexadecimal digits, then the digits of the radix; the largest value on overflow, 0
/// when no digit follows.
uint32_t ParseUnsigned(std::u16string_view text, int radix) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  // The prefix is skipped only when something follows it. A bare "0x" reads its zero, stops at the
  // x and gives 0.
  if (radix == 16 && i + 2 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X'))
    i += 2;
  auto digit = [radix](char16_t c) -> int {
    // Any other character maps to radix itself, which the next line rejects along with digits too
    // large for the radix, such as "a" in decimal.
    int value = c >= u'0' && c <= u'9'   ? c - u'0'
                : c >= u'a' && c <= u'z' ? c - u'a' + 10
                : c >= u'A' && c <= u'Z' ? c - u'A' + 10
                                         : radix;
    return value < radix ? value : -1;
  };
  uint64_t value = 0;
  bool overflow = false;
  for (; i < text.size() && digit(text[i]) >= 0; ++i) {
    value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit(text[i]));
    // Clamping at each step keeps the 64-bit product from wrapping however many digits follow.
    // Hexadecimal "1C0400019" passes 32 bits at its ninth digit and yields 0xFFFFFFFF.
    if (value > 0xFFFFFFFFu) overflow = true, value = 0xFFFFFFFFu;
  }
  if (overflow) return 0xFFFFFFFFu;
  // A minus sign wraps modulo 2^32, so decimal "-10" gives 4294967286. Overflow is tested first
  // and ignores the sign.
  return negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(value)) : static_cast<uint32_t>(value);
}

/// The value of the attribute with that qualified name; false when there is none.
bool AttributeValue(ISAXAttributes* attributes, std::u16string_view qname, std::u16string_view* value) {
  // The view points into the attributes object's own text, so it must be used or copied before the
  // callback returns. A present but empty attribute gives true with an empty view; on false, value
  // is left untouched.
  const char16_t* text = nullptr;
  int length = 0;
  if (FAILED(attributes->getValueFromQName(qname.data(), Length(qname), &text, &length))) return false;
  *value =
      text && length > 0 ? std::u16string_view(text, static_cast<size_t>(length)) : std::u16string_view();
  return true;
}

}  // namespace

HRESULT CZErrors::Save(ISAXContentHandler* handler) {
  if (!handler) return E_INVALIDARG;
  HRESULT hr = StartElement(handler, kErrors, nullptr);
  if (FAILED(hr)) return hr;
  // Walks the items from last to first, so the item stored last becomes the first ErrorInfo. An
  // empty collection still yields an Errors element.
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    hr = WriteItem(handler, it->Get());
    if (FAILED(hr)) return hr;
  }
  return EndElement(handler, kErrors);
}

HRESULT CZErrors::startElement(const char16_t*, int, const char16_t* local_name, int local_name_length,
                               const char16_t* qname, int qname_length, ISAXAttributes* attributes) {
  // A reader without namespace processing gives no local name; the written name stands in.
  std::u16string_view name;
  if (local_name && local_name_length > 0)
    name = std::u16string_view(local_name, static_cast<size_t>(local_name_length));
  else if (qname && qname_length > 0)
    name = std::u16string_view(qname, static_cast<size_t>(qname_length));
  // Matches at any depth and without regard to the parent. Errors, SoapErrorInfo and the fault's
  // children are passed over, so an item is built from ErrorInfo attributes alone.
  if (!EqualsIgnoringCase(name, kErrorInfo)) return S_OK;

  ErrorItemFields fields;
  if (attributes) {
    std::u16string_view value;
    if (AttributeValue(attributes, kCode, &value))
      fields.code = static_cast<HRESULT>(ParseUnsigned(value, 16));
    const struct {
      std::u16string_view name;
      Bstr* field;
    } texts[] = {
        {kDescription, &fields.description}, {kSource, &fields.source}, {kHelpFile, &fields.help_file}};
    for (const auto& text : texts) {
      // An empty text counts as missing. That also makes a null Bstr after the copy a sure sign of
      // failed allocation.
      if (!AttributeValue(attributes, text.name, &value) || value.empty()) continue;
      *text.field = Bstr(value);
      if (!text.field->Get()) return E_OUTOFMEMORY;
    }
    // Decimal, unlike code: "327684" gives 327684. An empty value is not skipped here and reads as
    // 0.
    if (AttributeValue(attributes, kHelpContext, &value)) fields.help_context = ParseUnsigned(value, 10);
  }
  ComPtr<IErrorInfo> item;
  HRESULT hr = CZErrorItem::Make(std::move(fields), item.Out());
  if (FAILED(hr)) return hr;
  // Adds in document order as each start tag arrives, so items read before a later failure have
  // already been added.
  return Add(item.Get());
}

// The remaining callbacks have nothing to do but must report success, because a failure code from
// a handler makes the SAX reader stop.
HRESULT CZErrors::putDocumentLocator(ISAXLocator*) {
  return S_OK;
}
HRESULT CZErrors::startDocument() {
  return S_OK;
}
HRESULT CZErrors::endDocument() {
  return S_OK;
}
HRESULT CZErrors::startPrefixMapping(const char16_t*, int, const char16_t*, int) {
  return S_OK;
}
HRESULT CZErrors::endPrefixMapping(const char16_t*, int) {
  return S_OK;
}
// Needs no work, since startElement completes each item and keeps no state between events.
HRESULT CZErrors::endElement(const char16_t*, int, const char16_t*, int, const char16_t*, int) {
  return S_OK;
}
HRESULT CZErrors::characters(const char16_t*, int) {
  return S_OK;
}
HRESULT CZErrors::ignorableWhitespace(const char16_t*, int) {
  return S_OK;
}
HRESULT CZErrors::processingInstruction(const char16_t*, int, const char16_t*, int) {
  return S_OK;
}
HRESULT CZErrors::skippedEntity(const char16_t*, int) {
  return S_OK;
}

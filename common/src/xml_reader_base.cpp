#include "common/src/xml_reader_base.h"

#include "common/shared/zshared.h"

HRESULT RaiseSaxErrorInfo(HRESULT code, const char16_t* message, HRESULT inner) {
  Variant argument;
  if (message) argument = Variant(message);
  return CreateZError(ZGetThisModule(), code, message ? &argument : nullptr, inner);
}

// ---------------------------------------------------------------------------------------------
// NestedXmlReader

HRESULT NestedXmlReader::BeginElement(ISAXContentHandler* handler, const char16_t* uri, int uri_length,
                                      const char16_t* local_name, int local_name_length,
                                      const char16_t* qname, int qname_length, ISAXAttributes* attributes) {
  if (!handler) return E_INVALIDARG;
  handler_ = handler;
  depth_ = 1;
  whole_element_ = true;
  HRESULT hr =
      handler_->startElement(uri, uri_length, local_name, local_name_length, qname, qname_length, attributes);
  if (FAILED(hr)) Reset();
  return hr;
}

void NestedXmlReader::BeginContent(ISAXContentHandler* handler) {
  handler_ = handler;
  depth_ = handler ? 1 : 0;
  whole_element_ = false;
}

HRESULT NestedXmlReader::StartElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                                      int local_name_length, const char16_t* qname, int qname_length,
                                      ISAXAttributes* attributes) {
  if (!handler_) return E_UNEXPECTED;
  ++depth_;
  return handler_->startElement(uri, uri_length, local_name, local_name_length, qname, qname_length,
                                attributes);
}

HRESULT NestedXmlReader::EndElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                                    int local_name_length, const char16_t* qname, int qname_length) {
  if (!handler_) return E_UNEXPECTED;
  --depth_;
  HRESULT hr = S_OK;
  if (depth_ > 0 || whole_element_)
    hr = handler_->endElement(uri, uri_length, local_name, local_name_length, qname, qname_length);
  // The element that created the nested object is closed: it has had everything it reads.
  if (depth_ <= 0) Reset();
  return hr;
}

HRESULT NestedXmlReader::Characters(const char16_t* chars, int length) {
  if (!handler_) return E_UNEXPECTED;
  return handler_->characters(chars, length);
}

void NestedXmlReader::Reset() {
  handler_.Reset();
  depth_ = 0;
  whole_element_ = false;
}

// ---------------------------------------------------------------------------------------------
// Names and attributes

bool SaxNameIs(const char16_t* name, int length, std::u16string_view expected) {
  if (!name || length < 0 || static_cast<size_t>(length) != expected.size()) return false;
  for (size_t i = 0; i < expected.size(); ++i) {
    char16_t a = name[i], b = expected[i];
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
    if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b - u'A' + u'a');
    if (a != b) return false;
  }
  return true;
}

HRESULT SaxGetAttribute(ISAXAttributes* attributes, std::u16string_view qname, std::u16string_view* value) {
  *value = {};
  if (!attributes) return E_INVALIDARG;
  const char16_t* text = nullptr;
  int length = 0;
  HRESULT hr = attributes->getValueFromQName(qname.data(), static_cast<int>(qname.size()), &text, &length);
  if (FAILED(hr)) return hr;
  if (text && length > 0) *value = std::u16string_view(text, static_cast<size_t>(length));
  return hr;
}

bool SaxHasAttributes(ISAXAttributes* attributes) {
  if (!attributes) return false;
  int length = 0;
  return SUCCEEDED(attributes->getLength(&length)) && length > 0;
}

// ---------------------------------------------------------------------------------------------
// Writing

HRESULT CreateSaxAttributeList(SaxAttributeList* out) {
  HRESULT hr = CreateSaxAttributes(out->list.Out());
  if (FAILED(hr)) return hr;
  return out->list.As(&out->view);
}

HRESULT SaxAddAttribute(IMXAttributes* list, std::u16string_view name, std::u16string_view value) {
  Bstr name_text(name);
  Bstr value_text(value);
  if (!name_text.Get() || !value_text.Get()) return E_OUTOFMEMORY;
  return list->addAttribute(nullptr, name_text, name_text, nullptr, value_text);
}

HRESULT SaxAddNamesAttribute(IMXAttributes* list, std::u16string_view name, uint32_t value,
                             HRESULT (*to_text)(uint32_t, BSTR*)) {
  if (value == 0) return S_OK;
  Bstr text;
  HRESULT hr = to_text(value, text.Out());
  if (FAILED(hr)) return hr;
  if (text.Empty()) return S_OK;
  return SaxAddAttribute(list, name, text.View());
}

HRESULT SaxStartElement(ISAXContentHandler* handler, std::u16string_view name, ISAXAttributes* attributes) {
  return handler->startElement(u"", 0, name.data(), static_cast<int>(name.size()), name.data(),
                               static_cast<int>(name.size()), attributes);
}

HRESULT SaxEndElement(ISAXContentHandler* handler, std::u16string_view name) {
  return handler->endElement(u"", 0, name.data(), static_cast<int>(name.size()), name.data(),
                             static_cast<int>(name.size()));
}

#include "testing/kbserver/src/xml_tree.h"

#include <algorithm>
#include <cstring>

#include "platform/com/com_object.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "platform/sys/text.h"
#include "platform/xml/sax.h"

namespace zelvo::kbserver {

namespace {

std::string Utf8(const char16_t* chars, int length) {
  if (!chars || length <= 0) return {};
  return Utf16ToUtf8(std::u16string_view(chars, static_cast<size_t>(length)));
}

// Builds the tree from the reader's events.
class TreeBuilder final : public ComObject<TreeBuilder, ISAXContentHandler, ISAXErrorHandler> {
 public:
  std::unique_ptr<XmlElement> root;
  std::string message;

  HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE endDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startPrefixMapping(const char16_t*, int, const char16_t*, int) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE endPrefixMapping(const char16_t*, int) override { return S_OK; }

  HRESULT STDMETHODCALLTYPE startElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                                         int local_name_length, const char16_t* qname, int qname_length,
                                         ISAXAttributes* attributes) override {
    if (++count_ > kMaxXmlElements) {
      message = "too many elements";
      return E_FAIL;
    }
    auto element = std::make_unique<XmlElement>();
    element->uri = Utf8(uri, uri_length);
    element->local = Utf8(local_name, local_name_length);
    element->qname = Utf8(qname, qname_length);
    int length = 0;
    if (attributes && SUCCEEDED(attributes->getLength(&length))) {
      for (int i = 0; i < length; ++i) {
        const char16_t *a_uri = nullptr, *a_local = nullptr, *a_qname = nullptr, *a_value = nullptr;
        int a_uri_length = 0, a_local_length = 0, a_qname_length = 0, a_value_length = 0;
        HRESULT hr = attributes->getName(i, &a_uri, &a_uri_length, &a_local, &a_local_length, &a_qname,
                                         &a_qname_length);
        if (FAILED(hr)) return hr;
        hr = attributes->getValue(i, &a_value, &a_value_length);
        if (FAILED(hr)) return hr;
        XmlAttribute attribute{Utf8(a_uri, a_uri_length), Utf8(a_local, a_local_length),
                               Utf8(a_qname, a_qname_length), Utf8(a_value, a_value_length)};
        if (attribute.qname == "xmlns" || attribute.qname.starts_with("xmlns:")) continue;
        element->attributes.push_back(std::move(attribute));
      }
    }
    XmlElement* raw = element.get();
    if (stack_.empty()) {
      root = std::move(element);
    } else {
      stack_.back()->children.push_back(std::move(element));
    }
    stack_.push_back(raw);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE endElement(const char16_t*, int, const char16_t*, int, const char16_t*,
                                       int) override {
    if (!stack_.empty()) stack_.pop_back();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE characters(const char16_t* chars, int length) override {
    if (!stack_.empty()) stack_.back()->text += Utf8(chars, length);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ignorableWhitespace(const char16_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE processingInstruction(const char16_t*, int, const char16_t*, int) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE skippedEntity(const char16_t*, int) override { return S_OK; }

  HRESULT STDMETHODCALLTYPE error(ISAXLocator*, const char16_t* text, HRESULT code) override {
    Note(text, code);
    return code;
  }
  HRESULT STDMETHODCALLTYPE fatalError(ISAXLocator*, const char16_t* text, HRESULT code) override {
    Note(text, code);
    return code;
  }
  HRESULT STDMETHODCALLTYPE ignorableWarning(ISAXLocator*, const char16_t*, HRESULT) override { return S_OK; }

 private:
  void Note(const char16_t* text, HRESULT code) {
    if (!message.empty()) return;
    char hex[16];
    snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    message = std::string(hex) + ": " + (text ? Utf16ToUtf8(text) : std::string());
  }

  std::vector<XmlElement*> stack_;
  size_t count_ = 0;
};

bool Parse(const VARIANT& input, std::unique_ptr<XmlElement>* root, std::string* error) {
  ComPtr<ISAXXMLReader> reader;
  HRESULT hr = CreateSaxReader(reader.Out());
  if (FAILED(hr)) {
    *error = "no XML reader";
    return false;
  }
  ComPtr<TreeBuilder> builder;
  hr = TreeBuilder::Create(&builder);
  if (FAILED(hr)) {
    *error = "out of memory";
    return false;
  }
  if (FAILED(reader->putFeature(u"prohibit-dtd", VARIANT_TRUE)) ||
      FAILED(reader->putContentHandler(builder.Get())) || FAILED(reader->putErrorHandler(builder.Get()))) {
    *error = "the XML reader refused its settings";
    return false;
  }
  hr = reader->parse(input);
  if (FAILED(hr) || !builder->root) {
    *error = builder->message.empty() ? "not a well-formed document" : builder->message;
    return false;
  }
  *root = std::move(builder->root);
  return true;
}

}  // namespace

const XmlElement* XmlElement::Child(std::string_view name, bool no_case) const {
  for (const auto& child : children) {
    if (no_case ? EqualsNoCase(child->local, name) : child->local == name) return child.get();
  }
  return nullptr;
}

const XmlAttribute* XmlElement::Attribute(std::string_view name) const {
  for (const XmlAttribute& attribute : attributes) {
    if (EqualsNoCase(attribute.local, name)) return &attribute;
  }
  return nullptr;
}

std::string XmlElement::AttributeOr(std::string_view name, std::string_view fallback) const {
  const XmlAttribute* attribute = Attribute(name);
  return attribute ? attribute->value : std::string(fallback);
}

bool ParseXmlBytes(std::string_view bytes, std::unique_ptr<XmlElement>* root, std::string* error) {
  if (bytes.empty()) {
    *error = "empty document";
    return false;
  }
  Variant input;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (!array) {
    *error = "out of memory";
    return false;
  }
  input.vt = VT_ARRAY | VT_UI1;
  input.parray = array;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) {
    *error = "out of memory";
    return false;
  }
  memcpy(data, bytes.data(), bytes.size());
  SafeArrayUnaccessData(array);
  return Parse(input, root, error);
}

bool ParseXmlText(std::string_view text, std::unique_ptr<XmlElement>* root, std::string* error) {
  if (text.empty()) {
    *error = "empty document";
    return false;
  }
  return Parse(Variant(std::u16string_view(Utf8ToUtf16(text))), root, error);
}

namespace {

// The length of the well-formed UTF-8 sequence at text[i] and its code point; 0 when the bytes
// there are no such sequence.
size_t Utf8Sequence(std::string_view text, size_t i, uint32_t* code_point) {
  const auto lead = static_cast<uint8_t>(text[i]);
  size_t length;
  uint32_t value;
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<uint8_t>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = value << 6 | (next & 0x3F);
  }
  const uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code_point = value;
  return length;
}

// What XmlEscape writes for text that is not well-formed UTF-8: the text as the platform
// reads it, with what XML cannot hold replaced.
std::string EscapeDecoded(std::string_view text, bool attribute) {
  std::u16string wide = Utf8ToUtf16(text);
  for (char16_t& c : wide) {
    const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
    if (!allowed) c = u'\uFFFD';
  }
  std::string out;
  const std::string clean = Utf16ToUtf8(wide);
  AppendXmlEscaped(&out, clean, attribute);
  return out;
}

}  // namespace

bool AppendXmlEscaped(std::string* out, std::string_view text, bool attribute) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  const size_t start_size = out->size();
  out->reserve(start_size + text.size());
  size_t run = 0;  // start of the bytes not yet copied
  size_t i = 0;
  auto put = [&](std::string_view replacement) {
    out->append(text.data() + run, i - run);
    out->append(replacement);
  };
  while (i < text.size()) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if (byte >= 0x80) {
      uint32_t code_point = 0;
      const size_t length = Utf8Sequence(text, i, &code_point);
      if (length == 0) {
        out->resize(start_size);
        return false;
      }
      if (code_point == 0xFFFE || code_point == 0xFFFF) {
        put(kReplacement);
        run = i + length;
      }
      i += length;
      continue;
    }
    std::string_view replacement;
    switch (byte) {
      case '&':
        replacement = "&amp;";
        break;
      case '<':
        replacement = "&lt;";
        break;
      case '>':
        replacement = "&gt;";
        break;
      case '"':
        if (attribute) replacement = "&quot;";
        break;
      case '\n':
        if (attribute) replacement = "&#10;";
        break;
      case '\r':
        replacement = "&#13;";
        break;
      case '\t':
        if (attribute) replacement = "&#9;";
        break;
      default:
        if (byte < 0x20) replacement = kReplacement;
    }
    if (!replacement.empty()) {
      put(replacement);
      run = i + 1;
    }
    ++i;
  }
  out->append(text.data() + run, text.size() - run);
  return true;
}

std::string XmlEscape(std::string_view text, bool attribute) {
  std::string out;
  if (AppendXmlEscaped(&out, text, attribute)) return out;
  return EscapeDecoded(text, attribute);
}

bool IsUtf8(std::string_view text) {
  uint32_t code_point = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8Sequence(text, i, &code_point);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace zelvo::kbserver

#include "testing/kbserver/src/xml_tree.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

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

/// Most levels of elements a document may nest.
constexpr size_t kMaxXmlDepth = 256;

std::string_view View(const xmlChar* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// Builds the tree from libxml2's own SAX2 events, straight from the bytes as they lie: a
// request body is not copied or widened on its way into the tree, and a single text may be as
// large as the body (libxml2's XML_PARSE_HUGE; the body's bound is the listener's). No entity
// is declared or loaded: a DOCTYPE ends the parse.
class BytesTreeBuilder {
 public:
  /// With texts in place, bytes are those libxml2 parses.
  BytesTreeBuilder(xmlParserCtxtPtr ctxt, std::string_view bytes, XmlTexts texts)
      : ctxt_(ctxt), bytes_(bytes), in_place_(texts == XmlTexts::kInPlace) {}

  std::unique_ptr<XmlElement> root;
  std::string message;

  static xmlSAXHandler Handler() {
    xmlSAXHandler handler{};
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = &StartElement;
    handler.endElementNs = &EndElement;
    handler.characters = &Characters;
    // White space between elements is text like any other, as the platform's reader gives it.
    handler.ignorableWhitespace = &Characters;
    handler.cdataBlock = &Characters;
    handler.internalSubset = &InternalSubset;
    handler.serror = &StructuredError;
    return handler;
  }

 private:
  static BytesTreeBuilder* Of(void* ctx) { return static_cast<BytesTreeBuilder*>(ctx); }

  void Fail(std::string text) {
    if (message.empty()) message = std::move(text);
    xmlStopParser(ctxt_);
  }

  static void StartElement(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int,
                           const xmlChar**, int attribute_count, int, const xmlChar** attributes) {
    BytesTreeBuilder* self = Of(ctx);
    if (!self->message.empty()) return;
    if (++self->count_ > kMaxXmlElements) return self->Fail("too many elements");
    if (self->stack_.size() >= kMaxXmlDepth) return self->Fail("elements nest too deep");
    auto element = std::make_unique<XmlElement>();
    element->uri = View(uri);
    element->local = View(local);
    element->qname = prefix ? std::string(View(prefix)) + ":" + element->local : element->local;
    for (int i = 0; i < attribute_count; ++i) {
      const xmlChar* const* a = attributes + 5 * i;
      XmlAttribute attribute;
      attribute.local = View(a[0]);
      attribute.qname = a[1] ? std::string(View(a[1])) + ":" + attribute.local : attribute.local;
      attribute.uri = View(a[2]);
      attribute.value = AttributeText(a[3], a[4]);
      element->attributes.push_back(std::move(attribute));
    }
    Open open{element.get()};
    if (self->in_place_) {
      // libxml2 calls here with the start tag read up to its ">"; where that is in the bytes
      // is where the text would begin. Every piece of text is compared with the bytes there
      // before it is taken as standing in them, so a place worked out wrong costs a copy,
      // never a wrong text.
      const xmlParserInputPtr input = self->ctxt_->input;
      if (input && input->base && input->cur && input->cur >= input->base) {
        const size_t at =
            static_cast<size_t>(input->consumed) + static_cast<size_t>(input->cur - input->base);
        if (at < self->bytes_.size() && self->bytes_[at] == '>') {
          open.begin = open.end = at + 1;
          open.in_bytes = true;
        }
      }
    }
    if (self->stack_.empty()) {
      self->root = std::move(element);
    } else {
      self->stack_.back().element->children.push_back(std::move(element));
    }
    self->stack_.push_back(open);
  }

  static void EndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    BytesTreeBuilder* self = Of(ctx);
    if (!self->stack_.empty()) self->stack_.pop_back();
  }

  static void Characters(void* ctx, const xmlChar* chars, int length) {
    BytesTreeBuilder* self = Of(ctx);
    if (self->stack_.empty() || length <= 0) return;
    Open& open = self->stack_.back();
    const std::string_view piece(reinterpret_cast<const char*>(chars), static_cast<size_t>(length));
    const std::string_view bytes = self->bytes_;
    if (open.in_bytes) {
      if (bytes.size() - open.end >= piece.size() &&
          memcmp(bytes.data() + open.end, piece.data(), piece.size()) == 0) {
        open.end += piece.size();
        open.element->in_bytes = bytes.substr(open.begin, open.end - open.begin);
        return;
      }
      // The text reads otherwise than the bytes (a reference, a CDATA section, a child
      // element in between): from here on it is copied.
      open.in_bytes = false;
      open.element->text.assign(bytes.substr(open.begin, open.end - open.begin));
      open.element->in_bytes = {};
    }
    open.element->text.append(piece);
  }

  static void InternalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    Of(ctx)->Fail("the document has a DOCTYPE");
  }

  static void StructuredError(void* ctx, xmlErrorPtr error) {
    if (!error || error->level < XML_ERR_ERROR) return;
    std::string text = error->message ? error->message : "not a well-formed document";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    Of(ctx)->Fail("line " + std::to_string(error->line) + ": " + text);
  }

  // An attribute value as libxml2 gives it without entity replacement: with no DTD, the only
  // reference left in it is "&#38;", which stands for "&".
  static std::string AttributeText(const xmlChar* begin, const xmlChar* end) {
    if (!begin || !end || end < begin) return {};
    std::string_view value(reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin));
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size();) {
      if (value.compare(i, 5, "&#38;") == 0) {
        out += '&';
        i += 5;
      } else {
        out += value[i++];
      }
    }
    return out;
  }

  /// An element being read, and where its text stands in the bytes while it does.
  struct Open {
    XmlElement* element;
    size_t begin = 0;
    size_t end = 0;
    bool in_bytes = false;
  };

  xmlParserCtxtPtr ctxt_;
  std::string_view bytes_;
  bool in_place_;
  std::vector<Open> stack_;
  size_t count_ = 0;
};

// What libxml2 reads the bytes from: a piece at a time, as it asks, so that it holds only the
// part it is parsing.
struct ByteFeed {
  std::string_view rest;

  static int Read(void* context, char* buffer, int length) {
    auto* feed = static_cast<ByteFeed*>(context);
    const size_t count = std::min(feed->rest.size(), static_cast<size_t>(std::max(length, 0)));
    std::memcpy(buffer, feed->rest.data(), count);
    feed->rest.remove_prefix(count);
    return static_cast<int>(count);
  }
  static int Close(void*) { return 0; }
};

// Parses bytes with libxml2; as_utf8 reads them as UTF-8 whatever the declaration names.
bool ParseWithLibxml(std::string_view bytes, bool as_utf8, XmlTexts texts, std::unique_ptr<XmlElement>* root,
                     std::string* error) {
  if (bytes.empty()) {
    *error = "empty document";
    return false;
  }
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
  ByteFeed feed{bytes};
  xmlSAXHandler handler = BytesTreeBuilder::Handler();
  xmlParserCtxtPtr ctxt = xmlCreateIOParserCtxt(&handler, nullptr, &ByteFeed::Read, &ByteFeed::Close, &feed,
                                                as_utf8 ? XML_CHAR_ENCODING_UTF8 : XML_CHAR_ENCODING_NONE);
  if (!ctxt) {
    *error = "out of memory";
    return false;
  }
  // Entities are neither replaced nor loaded, nothing is fetched, blanks are kept.
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_HUGE | (as_utf8 ? XML_PARSE_IGNORE_ENC : 0));
  ctxt->replaceEntities = 0;
  ctxt->loadsubset = 0;
  ctxt->validate = 0;
  BytesTreeBuilder builder(ctxt, bytes, texts);
  ctxt->userData = &builder;
  xmlParseDocument(ctxt);
  const bool well_formed = ctxt->wellFormed && builder.message.empty() && builder.root;
  xmlFreeParserCtxt(ctxt);
  if (!well_formed) {
    *error = builder.message.empty() ? "not a well-formed document" : builder.message;
    return false;
  }
  *root = std::move(builder.root);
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

bool ParseXmlBytes(std::string_view bytes, std::unique_ptr<XmlElement>* root, std::string* error,
                   XmlTexts texts) {
  return ParseWithLibxml(bytes, false, texts, root, error);
}

bool ParseXmlUtf8(std::string_view bytes, std::unique_ptr<XmlElement>* root, std::string* error,
                  XmlTexts texts) {
  return ParseWithLibxml(bytes, true, texts, root, error);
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

namespace {

// The bytes AppendXmlEscaped copies without a look: printable ASCII but the markup characters.
constexpr std::array<bool, 256> MakeCopiedAsIs() {
  std::array<bool, 256> table{};
  for (int byte = 0x20; byte < 0x80; ++byte) table[static_cast<size_t>(byte)] = true;
  for (char markup : {'&', '<', '>', '"'}) table[static_cast<uint8_t>(markup)] = false;
  return table;
}
constexpr std::array<bool, 256> kCopiedAsIs = MakeCopiedAsIs();

// Whether all eight bytes of word are copied as they are (kCopiedAsIs): a long answer (records
// in base64) is passed over a word at a time. Each test below says whether any byte of the word
// has the property; it may name the wrong byte, but never answers wrongly for the word.
bool WordCopiedAsIs(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  if (word & kHigh) return false;  // a byte of 0x80 or above
  // With every byte below 0x80, subtracting n from each borrows into its high bit exactly
  // where a byte is below n.
  if ((word - kOnes * 0x20) & ~word & kHigh) return false;
  for (const char markup : {'&', '<', '>', '"'}) {
    const uint64_t same = word ^ (kOnes * static_cast<uint8_t>(markup));
    if ((same - kOnes) & ~same & kHigh) return false;  // a byte equal to markup
  }
  return true;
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
    // Most of a text is printable ASCII that stays as it is: it is passed over in one run, a
    // word at a time and then a byte at a time up to the byte that stopped the words.
    for (uint64_t word; text.size() - i >= sizeof(word); i += sizeof(word)) {
      memcpy(&word, text.data() + i, sizeof(word));
      if (!WordCopiedAsIs(word)) break;
    }
    while (i < text.size() && kCopiedAsIs[static_cast<uint8_t>(text[i])]) ++i;
    if (i == text.size()) break;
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

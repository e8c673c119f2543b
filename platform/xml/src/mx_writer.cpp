// MXXMLWriter40: writes the SAX events it receives as XML text, to a string or a stream.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/stream.h"
#include "platform/sys/text.h"
#include "platform/xml/src/sax_internal.h"

namespace zelvo::xml {

namespace {

// The encodings a stream output can be written in. A string output stays UTF-16 whichever is
// chosen; the choice then shows only in the XML declaration.
enum class Encoding { kUtf8, kUtf16, kWindows1252, kLatin1, kAscii };

struct EncodingName {
  const char16_t* name;
  Encoding encoding;
};
// The names put_encoding accepts, compared without regard to ASCII case; a name not listed here is
// refused.
constexpr EncodingName kEncodings[] = {
    {u"UTF-8", Encoding::kUtf8},
    {u"UTF-16", Encoding::kUtf16},
    {u"windows-1252", Encoding::kWindows1252},
    {u"ISO-8859-1", Encoding::kLatin1},
    {u"US-ASCII", Encoding::kAscii},
};

// Folds only a to z, so the result does not depend on a locale: "utf-8" equals "UTF-8", while
// accented letters must match exactly.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char16_t>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char16_t>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Counted in UTF-16 units of pending text, not in encoded bytes. It is a threshold tested after an
// event, so one long event can push more than this to the stream at once.
constexpr size_t kStreamChunk = 16384;
constexpr char16_t kNewLine[] = u"\r\n";

// VARIANT_TRUE is -1, not 1, so a C++ bool cannot simply be assigned to the output.
HRESULT Bool(bool value, VARIANT_BOOL* out) {
  if (!out) return E_POINTER;
  *out = value ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Digits come out lowest first and are then appended in reverse: 233 is collected as 3, 3, 2. The
// do loop makes 0 yield one digit, and the largest 32-bit value needs ten of the sixteen places.
void AppendDecimal(std::u16string* out, char32_t value) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  while (n > 0) *out += static_cast<char16_t>(digits[--n]);
}

void AppendCharRef(std::u16string* out, char32_t c) {
  *out += u"&#";
  AppendDecimal(out, c);
  *out += u';';
}

// Event methods build their text and pass it to Write, which appends to text_ for a string output
// or to pending_ for a stream. EndEvent then sends pending_ on once it is long enough. A start tag
// is left without its closing bracket until the next event shows whether the element is empty, so
// methods that write content call CloseStartTag first. Handler failures from the stream appear in
// whichever event triggers the flush.
class CMXWriter final : public ComObject<CMXWriter, IMXWriter, ISAXContentHandler, ISAXLexicalHandler> {
 public:
  ~CMXWriter() override {
    // The last chance for pending text to reach the stream; a destructor has no way to return the
    // result, so it is dropped.
    if (stream_) (void)FlushStream(true);
  }

  // IMXWriter

  HRESULT STDMETHODCALLTYPE put_output(VARIANT destination) override {
    // The new destination is checked completely before the old one is touched, so an unsuitable
    // VARIANT leaves the current output working.
    Variant direct;
    HRESULT hr = VariantCopyInd(&direct, &destination);
    if (FAILED(hr)) return hr;
    ComPtr<ISequentialStream> stream;
    if (direct.vt == VT_UNKNOWN || direct.vt == VT_DISPATCH) {
      if (!direct.punkVal) return E_INVALIDARG;
      ComPtr<IStream> full;
      if (SUCCEEDED(direct.punkVal->QueryInterface(IidOf<IStream>(), full.OutVoid())) && full) {
        // IStream derives from ISequentialStream, so the pointer converts directly; objects
        // without IStream are asked for the smaller interface next.
        stream = full.Get();
      } else if (FAILED(direct.punkVal->QueryInterface(IidOf<ISequentialStream>(), stream.OutVoid())) ||
                 !stream) {
        return E_INVALIDARG;
      }
    } else if (direct.vt != VT_EMPTY) {
      return E_INVALIDARG;
    }
    if (stream_) {
      // Pending text belongs to the old stream and must go there before the switch. If that fails,
      // the old stream stays in place.
      hr = FlushStream(true);
      if (FAILED(hr)) return hr;
    }
    stream_ = std::move(stream);
    // Built from stream_ because the local pointer has just been moved from. An empty VARIANT
    // selects the string output and also starts it afresh, since the collected text is cleared
    // below.
    output_ = direct.vt == VT_EMPTY ? Variant() : Variant(static_cast<IUnknown*>(stream_.Get()));
    text_.clear();
    pending_.clear();
    bom_written_ = false;
    at_line_start_ = true;
    ResetDocumentState();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_output(VARIANT* destination) override {
    if (!destination) return E_POINTER;
    VariantInit(destination);
    // With a stream set, the caller gets the stream object back; otherwise a fresh copy of all
    // text written so far, which the caller must free.
    if (stream_) return VariantCopy(destination, &output_);
    destination->vt = VT_BSTR;
    destination->bstrVal = SysAllocStringLen(text_.data(), static_cast<UINT>(text_.size()));
    return destination->bstrVal ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT STDMETHODCALLTYPE put_encoding(BSTR encoding) override {
    // SysStringLen gives 0 for a null BSTR, so null becomes an empty name and matches nothing in
    // the table.
    std::u16string_view name(encoding ? encoding : u"", SysStringLen(encoding));
    for (const EncodingName& known : kEncodings) {
      if (!EqualsNoCase(name, known.name)) continue;
      // Text already waiting for the stream keeps the encoding it was written in.
      HRESULT hr = FlushStream(true);
      if (FAILED(hr)) return hr;
      encoding_ = known.encoding;
      // Keeps the caller's spelling, which is what the XML declaration will show: "utf-8" stays in
      // lower case.
      encoding_name_ = name;
      return S_OK;
    }
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE get_encoding(BSTR* encoding) override {
    if (!encoding) return E_POINTER;
    *encoding = SysAllocStringLen(encoding_name_.data(), static_cast<UINT>(encoding_name_.size()));
    return *encoding ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE put_byteOrderMark(VARIANT_BOOL write_mark) override {
    byte_order_mark_ = write_mark != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_byteOrderMark(VARIANT_BOOL* write_mark) override {
    return Bool(byte_order_mark_, write_mark);
  }
  HRESULT STDMETHODCALLTYPE put_indent(VARIANT_BOOL indent) override {
    indent_ = indent != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_indent(VARIANT_BOOL* indent) override { return Bool(indent_, indent); }
  HRESULT STDMETHODCALLTYPE put_standalone(VARIANT_BOOL standalone) override {
    standalone_ = standalone != VARIANT_FALSE;
    // Remembers that a choice was made at all. Without it the declaration omits standalone; after
    // an explicit false it says "no".
    standalone_set_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_standalone(VARIANT_BOOL* standalone) override {
    return Bool(standalone_, standalone);
  }
  HRESULT STDMETHODCALLTYPE put_omitXMLDeclaration(VARIANT_BOOL omit) override {
    omit_declaration_ = omit != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_omitXMLDeclaration(VARIANT_BOOL* omit) override {
    return Bool(omit_declaration_, omit);
  }
  HRESULT STDMETHODCALLTYPE put_version(BSTR version) override {
    // Stored as given and copied unescaped into the declaration by startDocument.
    version_.assign(version ? version : u"", SysStringLen(version));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_version(BSTR* version) override {
    if (!version) return E_POINTER;
    *version = SysAllocStringLen(version_.data(), static_cast<UINT>(version_.size()));
    return *version ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE put_disableOutputEscaping(VARIANT_BOOL disable) override {
    disable_escaping_ = disable != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_disableOutputEscaping(VARIANT_BOOL* disable) override {
    return Bool(disable_escaping_, disable);
  }
  // Leaves an open start tag open: its closing bracket has not been written yet and follows with
  // the next event, so an element can still turn out empty after a flush.
  HRESULT STDMETHODCALLTYPE flush() override { return FlushStream(true); }

  // ISAXContentHandler

  HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator*) override { return S_OK; }

  HRESULT STDMETHODCALLTYPE startDocument() override {
    // Clears what an unfinished earlier document left behind. Text already written is kept, so a
    // second document is appended to the same output.
    ResetDocumentState();
    if (omit_declaration_) return S_OK;
    std::u16string declaration = u"<?xml version=\"" + version_ + u"\" encoding=\"" + encoding_name_ + u"\"";
    if (standalone_set_) declaration += standalone_ ? u" standalone=\"yes\"" : u" standalone=\"no\"";
    declaration += u"?>";
    declaration += kNewLine;
    Write(declaration);
    return EndEvent();
  }

  HRESULT STDMETHODCALLTYPE endDocument() override {
    // Needed when events stop right after a start tag, whose closing bracket would otherwise be
    // missing.
    CloseStartTag();
    return FlushStream(true);
  }

  HRESULT STDMETHODCALLTYPE startPrefixMapping(const char16_t* prefix, int prefix_length, const char16_t* uri,
                                               int uri_length) override {
    std::u16string_view prefix_view, uri_view;
    if (!CountedText(prefix, prefix_length, &prefix_view) || !CountedText(uri, uri_length, &uri_view))
      return E_INVALIDARG;
    // SAX reports mappings before the element they belong to, so they wait here for the next
    // startElement. They are copied because the caller's buffers need not outlive this call.
    pending_mappings_.push_back({std::u16string(prefix_view), std::u16string(uri_view)});
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE endPrefixMapping(const char16_t* prefix, int prefix_length) override {
    std::u16string_view view;
    // Nothing is written, since a declaration ends with its element; only the arguments are
    // checked.
    return CountedText(prefix, prefix_length, &view) ? S_OK : E_INVALIDARG;
  }

  HRESULT STDMETHODCALLTYPE startElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                                         int local_name_length, const char16_t* qname, int qname_length,
                                         ISAXAttributes* attributes) override {
    std::u16string_view uri_view, local_view, qname_view;
    if (!CountedText(uri, uri_length, &uri_view) ||
        !CountedText(local_name, local_name_length, &local_view) ||
        !CountedText(qname, qname_length, &qname_view))
      return E_INVALIDARG;
    // A caller that gives only a local name still gets a tag; with neither name the event is
    // refused before anything is written.
    if (qname_view.empty()) qname_view = local_view;
    if (qname_view.empty()) return E_INVALIDARG;

    // Gather the attributes first, so a failing list writes nothing.
    std::vector<std::pair<std::u16string, std::u16string>> written;
    if (attributes) {
      int count = 0;
      HRESULT hr = attributes->getLength(&count);
      if (FAILED(hr)) return hr;
      for (int i = 0; i < count; ++i) {
        const char16_t* name = nullptr;
        int name_length = 0;
        hr = attributes->getQName(i, &name, &name_length);
        if (FAILED(hr)) return hr;
        std::u16string_view name_view;
        if (!CountedText(name, name_length, &name_view)) return E_INVALIDARG;
        // The same fallback as for the element: the local name stands in when the qualified name
        // is empty.
        if (name_view.empty()) {
          hr = attributes->getLocalName(i, &name, &name_length);
          if (FAILED(hr)) return hr;
          if (!CountedText(name, name_length, &name_view)) return E_INVALIDARG;
        }
        const char16_t* value = nullptr;
        int value_length = 0;
        hr = attributes->getValue(i, &value, &value_length);
        if (FAILED(hr)) return hr;
        std::u16string_view value_view;
        if (!CountedText(value, value_length, &value_view)) return E_INVALIDARG;
        written.emplace_back(std::u16string(name_view), std::u16string(value_view));
      }
    }
    for (const auto& [prefix, ns_uri] : pending_mappings_) {
      std::u16string name = prefix.empty() ? std::u16string(u"xmlns") : u"xmlns:" + prefix;
      // An attribute list may already contain the declaration, and repeating an attribute is not
      // well-formed XML. The list's value then wins; likewise the first of two mappings for one
      // prefix wins.
      bool declared =
          std::any_of(written.begin(), written.end(), [&](const auto& a) { return a.first == name; });
      // Inserting at the front puts declarations before ordinary attributes and reverses their
      // order: mappings a then b are written as b then a.
      if (!declared) written.emplace(written.begin(), std::move(name), ns_uri);
    }
    pending_mappings_.clear();

    // From here on text is written. The parent's tag must be closed before StartMarkupLine, or the
    // line break would land inside that tag.
    CloseStartTag();
    StartMarkupLine();
    std::u16string tag = u"<";
    tag += qname_view;
    for (const auto& [name, value] : written) {
      tag += u' ';
      tag += name;
      tag += u"=\"";
      AppendEscaped(&tag, value, true);
      tag += u'"';
    }
    Write(tag);
    start_tag_open_ = true;
    after_text_ = false;
    // Raised only after the tag is written, so the tag is indented by the number of its open
    // ancestors and its children by one more.
    ++depth_;
    return EndEvent();
  }

  HRESULT STDMETHODCALLTYPE endElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                                       int local_name_length, const char16_t* qname,
                                       int qname_length) override {
    std::u16string_view uri_view, local_view, qname_view;
    if (!CountedText(uri, uri_length, &uri_view) ||
        !CountedText(local_name, local_name_length, &local_view) ||
        !CountedText(qname, qname_length, &qname_view))
      return E_INVALIDARG;
    if (qname_view.empty()) qname_view = local_view;
    // Lowered before the end tag is written, so that it lines up with its start tag. The test
    // keeps an unmatched end event from making the depth negative, which would become a huge tab
    // count in StartMarkupLine.
    if (depth_ > 0) --depth_;
    // A start tag still open means nothing was written inside the element, so it is finished as an
    // empty element.
    if (start_tag_open_) {
      Write(u"/>");
      start_tag_open_ = false;
    } else {
      StartMarkupLine();
      std::u16string tag = u"</";
      tag += qname_view;
      tag += u'>';
      Write(tag);
    }
    after_text_ = false;
    return EndEvent();
  }

  HRESULT STDMETHODCALLTYPE characters(const char16_t* chars, int length) override {
    std::u16string_view view;
    if (!CountedText(chars, length, &view)) return E_INVALIDARG;
    // Returning before CloseStartTag lets an element that receives only empty text still be
    // written as an empty one.
    if (view.empty()) return S_OK;
    CloseStartTag();
    if (in_cdata_) {
      // "]]>" cannot stand inside a section: end it there and open another.
      std::u16string text;
      for (size_t i = 0; i < view.size(); ++i) {
        // The replacement leaves the two brackets in the first section and puts the greater-than
        // sign in the second. Adding 2 here, plus the loop's own step, passes all three input
        // characters.
        if (view.substr(i).starts_with(u"]]>")) {
          text += u"]]]]><![CDATA[>";
          i += 2;
        } else {
          text += view[i];
        }
      }
      Write(text);
    } else if (disable_escaping_) {
      // The caller's text goes out unchanged, so markup in it stays markup, and characters the
      // stream's encoding lacks are not turned into references.
      Write(view);
    } else {
      std::u16string text;
      AppendEscaped(&text, view, false);
      Write(text);
    }
    // Stops StartMarkupLine from adding a line break after text, where it would become part of the
    // content.
    after_text_ = true;
    return EndEvent();
  }

  HRESULT STDMETHODCALLTYPE ignorableWhitespace(const char16_t* chars, int length) override {
    std::u16string_view view;
    if (!CountedText(chars, length, &view)) return E_INVALIDARG;
    if (view.empty()) return S_OK;
    CloseStartTag();
    Write(view);
    // Counts as text too, so indentation is not added on top of the white space the source already
    // had.
    after_text_ = true;
    return EndEvent();
  }

  HRESULT STDMETHODCALLTYPE processingInstruction(const char16_t* target, int target_length,
                                                  const char16_t* data, int data_length) override {
    std::u16string_view target_view, data_view;
    if (!CountedText(target, target_length, &target_view) || !CountedText(data, data_length, &data_view))
      return E_INVALIDARG;
    if (target_view.empty()) return E_INVALIDARG;
    CloseStartTag();
    StartMarkupLine();
    std::u16string pi = u"<?";
    pi += target_view;
    if (!data_view.empty()) {
      pi += u' ';
      pi += data_view;
    }
    pi += u"?>";
    Write(pi);
    after_text_ = false;
    return EndEvent();
  }

  HRESULT STDMETHODCALLTYPE skippedEntity(const char16_t* name, int name_length) override {
    std::u16string_view view;
    if (!CountedText(name, name_length, &view)) return E_INVALIDARG;
    if (view.empty()) return E_INVALIDARG;
    CloseStartTag();
    std::u16string reference = u"&";
    reference += view;
    reference += u';';
    Write(reference);
    // The reference stands for text, so the markup that follows must not be moved to a new line.
    after_text_ = true;
    return EndEvent();
  }

  // ISAXLexicalHandler

  HRESULT STDMETHODCALLTYPE startDTD(const char16_t* name, int name_length, const char16_t* public_id,
                                     int public_id_length, const char16_t* system_id,
                                     int system_id_length) override {
    std::u16string_view name_view, public_view, system_view;
    if (!CountedText(name, name_length, &name_view) ||
        !CountedText(public_id, public_id_length, &public_view) ||
        !CountedText(system_id, system_id_length, &system_view))
      return E_INVALIDARG;
    CloseStartTag();
    StartMarkupLine();
    std::u16string doctype = u"<!DOCTYPE ";
    doctype += name_view;
    // XML requires a system identifier after a public one, so both are written here even if the
    // system one is empty.
    if (!public_view.empty()) {
      doctype += u" PUBLIC \"";
      doctype += public_view;
      doctype += u"\" \"";
      doctype += system_view;
      doctype += u'"';
    } else if (!system_view.empty()) {
      doctype += u" SYSTEM \"";
      doctype += system_view;
      doctype += u'"';
    }
    Write(doctype);
    // The declaration is left unclosed until endDTD, which uses this flag to know that there is
    // something to close.
    in_dtd_ = true;
    return EndEvent();
  }

  HRESULT STDMETHODCALLTYPE endDTD() override {
    if (!in_dtd_) return S_OK;
    in_dtd_ = false;
    std::u16string end = u">";
    // Ending with a line break sets at_line_start_, so with indent on the next markup does not add
    // a second one.
    end += kNewLine;
    Write(end);
    return EndEvent();
  }

  HRESULT STDMETHODCALLTYPE startEntity(const char16_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE endEntity(const char16_t*, int) override { return S_OK; }

  HRESULT STDMETHODCALLTYPE startCDATA() override {
    CloseStartTag();
    // Written without StartMarkupLine, because a line break before the section would be character
    // data of the element.
    Write(u"<![CDATA[");
    in_cdata_ = true;
    after_text_ = true;
    return EndEvent();
  }

  HRESULT STDMETHODCALLTYPE endCDATA() override {
    // An end without a start is ignored, since a stray section end is not allowed in text.
    if (!in_cdata_) return S_OK;
    Write(u"]]>");
    in_cdata_ = false;
    return EndEvent();
  }

  HRESULT STDMETHODCALLTYPE comment(const char16_t* chars, int length) override {
    std::u16string_view view;
    if (!CountedText(chars, length, &view)) return E_INVALIDARG;
    CloseStartTag();
    StartMarkupLine();
    std::u16string text = u"<!--";
    text += view;
    text += u"-->";
    Write(text);
    after_text_ = false;
    return EndEvent();
  }

 private:
  // Resets the position within a document but neither the settings nor at_line_start_, which
  // describes the output so far and stays true to it when another document follows.
  void ResetDocumentState() {
    start_tag_open_ = false;
    after_text_ = false;
    in_cdata_ = false;
    in_dtd_ = false;
    depth_ = 0;
    pending_mappings_.clear();
  }

  // Characters of a stream output that its encoding cannot hold; a string output holds all.
  bool CanEncode(char32_t c) const {
    if (!stream_) return true;
    switch (encoding_) {
      case Encoding::kUtf8:
      case Encoding::kUtf16:
        return true;
      case Encoding::kAscii:
        return c < 0x80;
      case Encoding::kLatin1:
        return c < 0x100;
      case Encoding::kWindows1252: {
        // ASCII and the range A0 to FF have the same codes in windows-1252 as in Unicode; only the
        // rest needs the conversion below.
        if (c < 0x80 || (c >= 0xA0 && c < 0x100)) return true;
        if (c > 0xFFFF) return false;
        char16_t unit = static_cast<char16_t>(c);
        // A question mark is the converter's substitute for what it cannot map. A real one never
        // reaches this line, as it is below 0x80.
        return Utf16ToAnsi(std::u16string_view(&unit, 1)) != "?";
      }
    }
    return true;
  }

  // Escapes markup characters and writes a decimal reference for what the stream's encoding cannot
  // hold. With ISO-8859-1, the euro sign U+20AC becomes a reference to 8364, while a string output
  // keeps it as it is.
  void AppendEscaped(std::u16string* out, std::u16string_view text, bool attribute) const {
    for (size_t i = 0; i < text.size(); ++i) {
      char16_t c = text[i];
      switch (c) {
        case u'&':
          *out += u"&amp;";
          continue;
        case u'<':
          *out += u"&lt;";
          continue;
        case u'>':
          *out += u"&gt;";
          continue;
        case u'"':
          if (attribute) {
            *out += u"&quot;";
            continue;
          }
          break;
        default:
          break;
      }
      // A reader turns a literal tab or line break in an attribute value into a space; a character
      // reference keeps it.
      if (attribute && c < 0x20) {
        AppendCharRef(out, c);
        continue;
      }
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
          text[i + 1] <= 0xDFFF) {
        // Joins a surrogate pair into one code point, as a reference must name the whole
        // character. For D83D DE00 the high part gives 0xF400 and the low part 0x200, so with
        // 0x10000 the sum is 0x1F600.
        char32_t code = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        if (CanEncode(code)) {
          *out += c;
          *out += text[i + 1];
        } else {
          AppendCharRef(out, code);
        }
        // Skips the low surrogate, which was handled together with the high one.
        ++i;
        continue;
      }
      if (c < 0x80 || CanEncode(c)) {
        *out += c;
      } else {
        AppendCharRef(out, c);
      }
    }
  }

  void Write(std::u16string_view text) {
    // Empty text must not reach the last line, where back() needs at least one character; the line
    // state also stays as it was.
    if (text.empty()) return;
    (stream_ ? pending_ : text_).append(text);
    at_line_start_ = text.back() == u'\n';
  }

  void CloseStartTag() {
    if (!start_tag_open_) return;
    Write(u">");
    start_tag_open_ = false;
  }

  // With indent on, markup that does not follow character data starts a new line, indented
  // by its depth.
  void StartMarkupLine() {
    // Adding white space after character data would change the content, so such markup continues
    // on the same line.
    if (!indent_ || after_text_) return;
    if (!at_line_start_) Write(kNewLine);
    // At depth 2 this writes two tabs; at depth 0 the string is empty and Write ignores it.
    Write(std::u16string(static_cast<size_t>(depth_), u'\t'));
  }

  // Each event ends here: a stream output gets what has piled up once there is enough.
  HRESULT EndEvent() {
    if (!stream_ || pending_.size() < kStreamChunk) return S_OK;
    return FlushStream(false);
  }

  // Converts text for the stream. Character data has normally had its unencodable characters
  // replaced by references already; names, comments and CDATA sections have not, because
  // references are not recognised there.
  std::string Encode(std::u16string_view text) const {
    switch (encoding_) {
      case Encoding::kUtf8:
        return Utf16ToUtf8(text);
      case Encoding::kUtf16: {
        std::string bytes;
        bytes.reserve(text.size() * 2);
        for (char16_t c : text) {
          // Low byte first, which matches the byte order mark FlushStream writes.
          bytes += static_cast<char>(c & 0xFF);
          bytes += static_cast<char>(c >> 8);
        }
        return bytes;
      }
      case Encoding::kWindows1252:
        return Utf16ToAnsi(text);
      case Encoding::kLatin1:
      case Encoding::kAscii: {
        const char32_t limit = encoding_ == Encoding::kLatin1 ? 0x100 : 0x80;
        std::string bytes;
        bytes.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
          char16_t c = text[i];
          if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
              text[i + 1] <= 0xDFFF)
            ++i;
          // A surrogate pair is above either limit and its second half was skipped, so it gives
          // one question mark, not two.
          bytes += c < limit ? static_cast<char>(c) : '?';
        }
        return bytes;
      }
    }
    return {};
  }

  // Writes the pending text to the stream. Unless everything must go, a trailing high
  // surrogate waits for its partner.
  HRESULT FlushStream(bool everything) {
    if (!stream_ || pending_.empty()) return S_OK;
    size_t count = pending_.size();
    // Converting half a pair would spoil the character. The held unit stays in pending_ and is
    // encoded with its partner on a later flush.
    if (!everything && pending_[count - 1] >= 0xD800 && pending_[count - 1] <= 0xDBFF) --count;
    std::string bytes;
    // The mark U+FEFF in little-endian order, wanted only at the very start of a stream.
    if (encoding_ == Encoding::kUtf16 && byte_order_mark_ && !bom_written_) bytes = "\xFF\xFE";
    bytes += Encode(std::u16string_view(pending_).substr(0, count));
    pending_.erase(0, count);
    size_t offset = 0;
    while (offset < bytes.size()) {
      // The stream takes a 32-bit count, so larger output goes in pieces of at most 1 GiB.
      ULONG chunk = static_cast<ULONG>(std::min<size_t>(bytes.size() - offset, 1u << 30));
      ULONG written = 0;
      HRESULT hr = stream_->Write(bytes.data() + offset, chunk, &written);
      if (FAILED(hr)) return hr;
      // A stream that reports success without taking a byte would otherwise keep this loop running
      // forever.
      if (written == 0) return STG_E_MEDIUMFULL;
      // The amount is capped at what was offered, so an overstated count cannot move the offset
      // past the end.
      offset += std::min<size_t>(written, chunk);
    }
    // Set whatever the encoding, so changing to UTF-16 later does not put a mark in the middle of
    // the stream.
    bom_written_ = true;
    return S_OK;
  }

  // Settings.
  Encoding encoding_ = Encoding::kUtf8;
  std::u16string encoding_name_ = u"UTF-8";
  std::u16string version_ = u"1.0";
  bool byte_order_mark_ = true;
  bool indent_ = false;
  bool standalone_ = false;
  bool standalone_set_ = false;
  bool omit_declaration_ = false;
  bool disable_escaping_ = false;

  // Output.
  ComPtr<ISequentialStream> stream_;
  // What get_output returns while a stream is set; put_output keeps it in step with stream_.
  Variant output_;
  std::u16string text_;     // everything written, for a string output
  std::u16string pending_;  // not yet written to the stream
  bool bom_written_ = false;

  // Where the document stands.
  bool start_tag_open_ = false;
  bool after_text_ = false;
  bool at_line_start_ = true;  // nothing written yet counts as a line start
  bool in_cdata_ = false;
  bool in_dtd_ = false;
  int depth_ = 0;
  std::vector<std::pair<std::u16string, std::u16string>> pending_mappings_;
};

}  // namespace

HRESULT CreateMXWriterInstance(IUnknown* outer, REFIID riid, void** out) {
  return CMXWriter::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::xml

HRESULT CreateMXWriter(IMXWriter** writer) {
  if (!writer) return E_POINTER;
  *writer = nullptr;
  // Passes no outer object, so the writer stands alone; the caller owns the reference returned in
  // *writer.
  return zelvo::xml::CreateMXWriterInstance(nullptr, IidOf<IMXWriter>(), reinterpret_cast<void**>(writer));
}

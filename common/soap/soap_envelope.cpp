/*
 * Writes SOAP requests and reads faults out of answers. The writer appends markup and escaped text
 * through a pointer to the last text of a SoapBody, and takes that pointer anew whenever a binary
 * parameter is put in as a piece of its own. A string that cannot be written only sets a flag,
 * which Finish reports. Faults come from a SAX parse whose callbacks follow the element depth and
 * fill a local SoapFault, handed out only when the parse succeeded and a Fault was seen.
 */
#include "common/soap/soap_envelope.h"

#include <cstring>

#include "platform/com/base64.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/variant.h"
#include "platform/xml/sax.h"
#include "platform/xml/sax_handler_base.h"

namespace zelvo::zio {

namespace {

/// Appends text as escaped UTF-8 character data. False for text XML cannot carry: a lone
/// surrogate, or a control character other than tab, line feed and carriage return.
bool AppendEscaped(std::u16string_view text, std::string* out) {
  // Each UTF-16 unit gives at least one byte, so this is a lower bound. On a false return the
  // characters already converted stay in out.
  out->reserve(out->size() + text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDFFF) {
      // A low surrogate may not come first, and a high one needs a low one right after it.
      if (c >= 0xDC00 || i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600; the increment consumes the
      // second unit.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    switch (c) {
      // Here continue goes on with the for loop, past the UTF-8 encoding below.
      case '&': *out += "&amp;"; continue;
      case '<': *out += "&lt;"; continue;
      case '>': *out += "&gt;"; continue;
      case '\r': *out += "&#13;"; continue;  // a raw CR would be read back as LF
      default: break;
    }
    if (c < 0x20 && c != '\t' && c != '\n') return false;
    if (c == 0xFFFE || c == 0xFFFF) return false;
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (c >> 6)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      // U+20AC, for example, becomes E2 82 AC: its top 4 bits, then 6 and 6.
      out->push_back(static_cast<char>(0xE0 | (c >> 12)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (c >> 18)));
      out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return true;
}

bool Equals(const char16_t* text, int length, std::u16string_view expected) {
  // The sign is tested first, as a negative length would turn into a huge size.
  return length >= 0 && std::u16string_view(text, length) == expected;
}

bool EqualsAscii(const char16_t* text, int length, std::string_view expected) {
  if (length < 0 || static_cast<size_t>(length) != expected.size()) return false;
  for (int i = 0; i < length; ++i) {
    if (text[i] != static_cast<unsigned char>(expected[i])) return false;
  }
  return true;
}

constexpr std::u16string_view kEnvelopeNs = u"http://schemas.xmlsoap.org/soap/envelope/";
/// Levels: 1 Envelope, 2 Body, 3 Fault, 4 its four children; the detail's content is kept as
/// markup.
class FaultHandler final : public SaxHandlerBase<FaultHandler> {
 public:
  // The callbacks write straight into fault, which must outlive the handler.
  explicit FaultHandler(SoapFault* fault) : fault_(fault) {}

  HRESULT STDMETHODCALLTYPE startElement(const char16_t* uri, int uri_length, const char16_t* local,
                                         int local_length, const char16_t* qname, int qname_length,
                                         ISAXAttributes* attributes) override {
    // Counted before the tests, so the root element is at depth 1; endElement counts down only
    // after its own tests, so both see the same depth for one element.
    ++depth_;
    // Set anew for each child of the root, so a Header before the Body leaves it false.
    if (depth_ == 2) in_body_ = Equals(uri, uri_length, kEnvelopeNs) && EqualsAscii(local, local_length, "Body");
    if (depth_ == 3 && in_body_ && Equals(uri, uri_length, kEnvelopeNs) && EqualsAscii(local, local_length, "Fault"))
      in_fault_ = found_ = true;
    if (depth_ == 4 && in_fault_) {
      // A child of another name leaves this null, and characters() then drops its text.
      current_ = nullptr;
      if (EqualsAscii(local, local_length, "faultcode")) current_ = &fault_->fault_code;
      if (EqualsAscii(local, local_length, "faultstring")) current_ = &fault_->fault_string;
      if (EqualsAscii(local, local_length, "faultactor")) current_ = &fault_->fault_actor;
      if (EqualsAscii(local, local_length, "detail")) current_ = &fault_->detail;
      detail_ = current_ == &fault_->detail;
    }
    if (depth_ > 4 && in_fault_ && detail_) WriteStartTag(qname, qname_length, attributes);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE endElement(const char16_t*, int, const char16_t*, int, const char16_t* qname,
                                       int qname_length) override {
    // The detail element itself sits at depth 4, so its own tags are not written, only those of
    // its content.
    if (depth_ > 4 && in_fault_ && detail_) {
      fault_->detail += u"</";
      fault_->detail.append(qname, qname_length);
      fault_->detail += u">";
    }
    if (depth_ == 4) current_ = nullptr, detail_ = false;
    // found_ stays set after the Fault has ended, for ReadSoapFault to ask once the parse is over.
    if (depth_ == 3) in_fault_ = false;
    --depth_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE characters(const char16_t* chars, int length) override {
    if (!in_fault_ || !current_) return S_OK;
    // Detail text is kept as it is until the first child element, since it may be a whole document
    // that came escaped. From then on the string is markup, and text must be escaped to stay text.
    if (depth_ > 4 || (detail_ && has_markup_)) {
      AppendText(chars, length, false);
    } else {
      current_->append(chars, length);
    }
    return S_OK;
  }

  bool found() const { return found_; }

 private:
  void WriteStartTag(const char16_t* qname, int qname_length, ISAXAttributes* attributes) {
    if (!has_markup_) {
      // Markup after text: what came before it was text of the same content, kept escaped.
      std::u16string before;
      // For the content "a&b" followed by an element x, the detail so far is taken out and written
      // back as "a&amp;b" before the tag of x is added.
      before.swap(fault_->detail);
      has_markup_ = true;
      AppendText(before.data(), static_cast<int>(before.size()), false);
    }
    fault_->detail += u"<";
    fault_->detail.append(qname, qname_length);
    int count = 0;
    if (attributes) attributes->getLength(&count);
    for (int i = 0; i < count; ++i) {
      const char16_t* name = nullptr;
      const char16_t* value = nullptr;
      int name_length = 0, value_length = 0;
      // An attribute whose name or value cannot be read is left out; the tag is still written.
      if (FAILED(attributes->getQName(i, &name, &name_length)) ||
          FAILED(attributes->getValue(i, &value, &value_length)))
        continue;
      fault_->detail += u" ";
      fault_->detail.append(name, name_length);
      fault_->detail += u"=\"";
      AppendText(value, value_length, true);
      fault_->detail += u"\"";
    }
    fault_->detail += u">";
  }
  void AppendText(const char16_t* chars, int length, bool attribute) {
    // Works on single UTF-16 units: both halves of a surrogate pair pass through unchanged.
    for (int i = 0; i < length; ++i) {
      switch (chars[i]) {
        case u'&': fault_->detail += u"&amp;"; break;
        case u'<': fault_->detail += u"&lt;"; break;
        case u'>': fault_->detail += u"&gt;"; break;
        case u'"':
          // Quotes need escaping only in attribute values, which WriteStartTag puts between double
          // quotes.
          if (attribute) {
            fault_->detail += u"&quot;";
            break;
          }
          [[fallthrough]];
        default: fault_->detail.push_back(chars[i]);
      }
    }
  }

  SoapFault* fault_;
  std::u16string* current_ = nullptr;
  int depth_ = 0;
  bool in_body_ = false;
  bool in_fault_ = false;
  bool found_ = false;
  bool detail_ = false;
  // Once set it is not reset, so a handler serves one parse.
  bool has_markup_ = false;
};

HRESULT Parse(IStream* stream, ISAXContentHandler* handler) {
  if (!stream) return E_POINTER;
  ComPtr<ISAXXMLReader> reader;
  HRESULT hr = CreateSaxReader(reader.Out());
  if (FAILED(hr)) return hr;
  // The reader is told to refuse DTDs before it sees any input, so an answer cannot declare
  // entities of its own.
  hr = reader->putFeature(u"prohibit-dtd", VARIANT_TRUE);
  if (FAILED(hr)) return hr;
  hr = reader->putContentHandler(handler);
  if (FAILED(hr)) return hr;
  // Parsing starts at the stream's beginning, wherever an earlier reader or writer left its
  // position.
  LARGE_INTEGER start{};
  hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  return reader->parse(Variant(static_cast<IUnknown*>(stream)));
}

// Reduces a qualified code to its class: "soap:Client.Authentication" loses its prefix, then all
// from the dot on, and gives kClient. The comparison is exact, so other spellings give kUnknown.
SoapFault::Code CodeOfFault(std::u16string_view code) {
  const size_t colon = code.rfind(u':');
  std::u16string_view local = colon == std::u16string_view::npos ? code : code.substr(colon + 1);
  // "Client.Authentication" and the like name their class before the first dot.
  local = local.substr(0, local.find(u'.'));
  if (local == u"VersionMismatch") return SoapFault::kVersionMismatch;
  if (local == u"MustUnderstand") return SoapFault::kMustUnderstand;
  if (local == u"Client") return SoapFault::kClient;
  if (local == u"Server") return SoapFault::kServer;
  return SoapFault::kUnknown;
}

}  // namespace

// out_ takes its address from body_, so body_ must stay declared before it. The action and the
// namespace are written without escaping and must already be fit for XML.
SoapRequestWriter::SoapRequestWriter(std::string_view service_ns, std::string_view action)
    : action_(action), out_(&body_.text()) {
  *out_ =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/"
      "envelope/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/"
      "XMLSchema\" xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\"><soap:Body "
      "soap:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><snp:";
  *out_ += action;
  *out_ += " xmlns:snp=\"";
  *out_ += service_ns;
  *out_ += "\">";
}

// The name goes out unescaped, so callers must pass a valid element name, and the same one to
// Close.
void SoapRequestWriter::Open(std::string_view name) {
  *out_ += '<';
  *out_ += name;
  *out_ += '>';
}

void SoapRequestWriter::Close(std::string_view name) {
  *out_ += "</";
  *out_ += name;
  *out_ += '>';
}

void SoapRequestWriter::AddString(std::string_view name, const BSTR value) {
  // Null and empty differ on the wire: an empty string goes on to give a start and an end tag with
  // nothing between.
  if (!value) {
    *out_ += '<';
    *out_ += name;
    *out_ += " xsi:nil=\"1\"/>";
    return;
  }
  Open(name);
  // The length comes from the BSTR, not from a terminator, so an embedded null character is seen
  // and refused. The element is closed all the same, and the error waits for Finish.
  if (!AppendEscaped(std::u16string_view(value, SysStringLen(value)), out_)) failed_ = true;
  Close(name);
}

void SoapRequestWriter::AddBase64(std::string_view name, const uint8_t* data, uint32_t size, bool nil) {
  if (nil) {
    *out_ += '<';
    *out_ += name;
    *out_ += " xsi:nil=\"1\"/>";
    return;
  }
  Open(name);
  if (size) {
    body_.AddBase64(data, size);
    // The old pointer is stale here: the list of pieces may have moved, and the end tag belongs in
    // a new text after the bytes.
    out_ = &body_.text();
  }
  Close(name);
}

void SoapRequestWriter::AddBase64(std::string_view name, std::vector<std::span<const uint8_t>> parts) {
  Open(name);
  body_.AddBase64(std::move(parts));
  // When the parts hold no bytes no piece was added, and this gives the same text as before.
  out_ = &body_.text();
  Close(name);
}

void SoapRequestWriter::AddInt(std::string_view name, int32_t value) {
  Open(name);
  *out_ += std::to_string(value);
  Close(name);
}

void SoapRequestWriter::AddUnsignedInt(std::string_view name, uint32_t value) {
  Open(name);
  *out_ += std::to_string(value);
  Close(name);
}

// Every int16_t fits in an int32_t, so the decimal text is the same.
void SoapRequestWriter::AddShort(std::string_view name, int16_t value) { AddInt(name, value); }

HRESULT SoapRequestWriter::Finish(SoapBody* envelope) {
  // Tested before anything is closed or moved, so envelope is left untouched.
  if (failed_) return E_INVALIDARG;
  *out_ += "</snp:";
  *out_ += action_;
  *out_ += "></soap:Body></soap:Envelope>";
  // Size() works out the Base64 length from the byte counts, so an envelope too large is refused
  // before anything is encoded.
  if (body_.Size() > INT32_MAX) return E_OUTOFMEMORY;
  *envelope = std::move(body_);
  // Gives the moved-from body a known state and points out_ at its own text again, not into the
  // envelope handed out. The opening tags are not written again, so a writer makes one envelope.
  body_.clear();
  out_ = &body_.text();
  return S_OK;
}

// Encodes the binary parameters here, so their buffers are no longer needed once this has
// returned.
HRESULT SoapRequestWriter::Finish(std::string* envelope) {
  SoapBody body;
  HRESULT hr = Finish(&body);
  if (FAILED(hr)) return hr;
  *envelope = body.ToString();
  return S_OK;
}

// With duplicate names the first to arrive is found. The pointer holds only while params is
// unchanged.
const SoapValue* SoapResponse::Find(std::u16string_view name) const {
  for (const auto& [key, value] : params) {
    if (key == name) return &value;
  }
  return nullptr;
}

HRESULT ReadSoapFault(IStream* stream, SoapFault* fault) {
  if (!fault) return E_POINTER;
  // Declared before the handler, which keeps a pointer to it; a failed parse leaves the caller's
  // fault as it was.
  SoapFault read;
  ComPtr<FaultHandler> handler;
  HRESULT hr = FaultHandler::Create(&handler, &read);
  if (FAILED(hr)) return hr;
  hr = Parse(stream, handler.Get());
  if (FAILED(hr)) return hr;
  if (!handler->found()) return E_FAIL;
  // Done after the parse, as the reader may deliver one text in several calls.
  read.soap_error_code = CodeOfFault(read.fault_code);
  *fault = std::move(read);
  return S_OK;
}

}  // namespace zelvo::zio

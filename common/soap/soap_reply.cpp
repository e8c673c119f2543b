/*
 * Reads a reply in pieces of any size: Feed passes the bytes to a push parser, whose callbacks in
 * Handler follow the depth and collect the response's parameters. The text of a parameter is
 * either gathered and converted at its end, or decoded from Base64 on the way into a sink
 * registered for its name. Finish then hands out the collected response, and the two stream
 * functions drive this sequence over an IStream. Apart from that, a plain text scan can fetch one
 * simple element without the parser, and gives up on whatever is less simple.
 */
#include "common/soap/soap_reply.h"

#include <vector>

#include "platform/com/base64.h"
#include "platform/sys/text.h"
#include "platform/xml/push_parser.h"

namespace zelvo::zio {

namespace {

constexpr std::string_view kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr std::string_view kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";

bool IsNil(std::span<const xml::PushAttribute> attributes) {
  for (const xml::PushAttribute& attribute : attributes) {
    // Matched by namespace, as the prefix is the sender's choice; "1" and "true" are the two
    // spellings of a true xsd:boolean.
    if (attribute.uri == kXsiNs && attribute.local_name == "nil")
      return attribute.value == "1" || attribute.value == "true";
  }
  return false;
}

}  // namespace

/// Levels: 1 Envelope, 2 Body (or a Header, skipped whole), 3 the response element, 4 its
/// parameters; markup inside a parameter is refused.
class SoapReplyReader::Handler final : public xml::XmlPushHandler {
 public:
  // For the action "Ping" the element awaited is "PingResponse". parser_ is declared last, so the
  // fields its callbacks use are built before it and destroyed after it.
  explicit Handler(std::u16string_view action) : expected_(Utf16ToUtf8(action) + "Response"), parser_(this) {}

  HRESULT StartElement(std::string_view uri, std::string_view local_name,
                       std::span<const xml::PushAttribute> attributes) override {
    ++depth_;
    switch (depth_) {
      case 1:
        return uri == kEnvelopeNs && local_name == "Envelope" ? S_OK : E_FAIL;
      case 2:
        // False for a Header, whose content then passes through the deeper cases without effect.
        in_body_ = uri == kEnvelopeNs && local_name == "Body";
        return S_OK;
      case 3:
        if (!in_body_) return S_OK;
        // The Body may hold one element only, the response; a second one is refused even under the
        // same name.
        if (found_response_ || local_name != expected_) return E_FAIL;
        found_response_ = true;
        return S_OK;
      case 4: {
        if (!in_body_) return S_OK;
        SoapValue value;
        value.nil = IsNil(attributes);
        // Added at the start tag, so the text at the end tag goes to the last entry. A decoded
        // parameter stays in the list with an empty text.
        read_.params.emplace_back(Utf8ToUtf16(local_name), std::move(value));
        text_.clear();
        sink_ = nullptr;
        // A second parameter of the name is kept as text, as the first one is the one read.
        for (Sink& sink : sinks_) {
          if (!sink.taken && sink.name == read_.params.back().first) {
            sink.taken = true;
            sink_ = sink.sink;
            break;
          }
        }
        // The sink hears of a nil parameter too, and gets its End at the end tag like the others.
        return sink_ ? sink_->Begin(read_.params.back().second.nil) : S_OK;
      }
      default:
        return in_body_ ? E_FAIL : S_OK;
    }
  }
  HRESULT EndElement() override {
    HRESULT hr = S_OK;
    // Must run before the depth falls, as it is the end tag at depth 4 that completes a parameter.
    if (depth_ == 4 && in_body_) hr = EndParameter();
    if (depth_ == 2) in_body_ = false;
    --depth_;
    return hr;
  }
  HRESULT Characters(std::string_view text) override {
    // Drops the white space between elements and all that stands outside the Body.
    if (depth_ != 4 || !in_body_ || read_.params.empty()) return S_OK;
    if (!sink_) {
      text_.append(text);
      return S_OK;
    }
    // Decoded a slice at a time into a small buffer: nothing grows with the parameter.
    constexpr size_t kSlice = 4096;
    uint8_t bytes[Base64StreamDecoder::MaxDecodedSize(kSlice)];
    while (!text.empty()) {
      const std::string_view slice = text.substr(0, kSlice);
      text.remove_prefix(slice.size());
      const size_t size = decoder_.Decode(slice, bytes);
      // A slice may yield no bytes, and the sink is then not called.
      if (size == 0) continue;
      HRESULT hr = sink_->Write(std::span<const uint8_t>(bytes, size));
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  // The name is copied but the sink is not owned: it must live until the reply has been read.
  void AddSink(std::u16string_view name, SoapBytesSink* sink) { sinks_.push_back({std::u16string(name), sink}); }
  xml::XmlPushParser& parser() { return parser_; }
  bool complete() const { return found_response_; }
  SoapResponse& read() { return read_; }

 private:
  HRESULT EndParameter() {
    if (!sink_) {
      // Converted in one go, so a character whose bytes came in separate calls is still whole.
      read_.params.back().second.text = Utf8ToUtf16(text_);
      text_.clear();
      // Gives the memory of a large text back before the next parameter.
      text_.shrink_to_fit();
      return S_OK;
    }
    uint8_t tail[2];
    const size_t size = decoder_.Finish(tail);
    HRESULT hr = size ? sink_->Write(std::span<const uint8_t>(tail, size)) : S_OK;
    // End tells the sink that all its bytes were written, so it is not called after a failed
    // write.
    if (SUCCEEDED(hr)) hr = sink_->End();
    sink_ = nullptr;
    return hr;
  }

  struct Sink {
    std::u16string name;
    SoapBytesSink* sink;
    // Set at the first parameter of the name, so each sink takes one parameter at most.
    bool taken = false;
  };

  std::string expected_;
  std::vector<Sink> sinks_;
  SoapResponse read_;
  // The UTF-8 text of the parameter being read, or the decoder and sink of one decoded.
  std::string text_;
  Base64StreamDecoder decoder_;
  SoapBytesSink* sink_ = nullptr;
  int depth_ = 0;
  bool in_body_ = false;
  bool found_response_ = false;
  xml::XmlPushParser parser_;
};

SoapReplyReader::SoapReplyReader(std::u16string_view action) : handler_(std::make_unique<Handler>(action)) {}

SoapReplyReader::~SoapReplyReader() = default;

// To be called before the parameter's start tag is fed, since the sink is chosen there.
void SoapReplyReader::DecodeInto(std::u16string_view name, SoapBytesSink* sink) { handler_->AddSink(name, sink); }

HRESULT SoapReplyReader::Feed(std::string_view bytes) { return handler_->parser().Feed(bytes); }

HRESULT SoapReplyReader::Finish(SoapResponse* response) {
  if (!response) return E_POINTER;
  // Comes first: only the parser can tell whether the input ended where it may. On each failure
  // here the caller's response stays unchanged.
  HRESULT hr = handler_->parser().Finish();
  if (FAILED(hr)) return hr;
  if (!handler_->complete()) return E_FAIL;
  *response = std::move(handler_->read());
  return S_OK;
}

HRESULT ReadSoapResponse(IStream* stream, std::u16string_view action, SoapResponse* response) {
  if (!response) return E_POINTER;
  SoapReplyReader reader(action);
  return ReadSoapReply(stream, &reader, response);
}

// Sinks must already be registered with the reader, and it must not have been fed before, as the
// whole stream goes through it from the start.
HRESULT ReadSoapReply(IStream* stream, SoapReplyReader* reader, SoapResponse* response) {
  if (!stream || !reader) return E_POINTER;
  LARGE_INTEGER start{};
  HRESULT hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  std::vector<char> piece(64 * 1024);
  for (;;) {
    ULONG read = 0;
    hr = stream->Read(piece.data(), static_cast<ULONG>(piece.size()), &read);
    if (FAILED(hr)) return hr;
    // A short read is simply fed; only a read of no bytes ends the loop.
    if (read == 0) break;
    hr = reader->Feed(std::string_view(piece.data(), read));
    if (FAILED(hr)) return hr;
  }
  return reader->Finish(response);
}

namespace {

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

// True gives the element's trimmed text, as a view into answer that lives no longer than it does.
// False means the scan could not settle it, not that the element is absent.
bool FindPlainElementText(std::string_view answer, std::string_view name, std::string_view* text) {
  *text = {};
  // Comments, CDATA sections and declarations could hide or fake the element; a fault has
  // none to give.
  if (answer.find("<!") != std::string_view::npos) return false;
  size_t start_tag_end = std::string_view::npos, end_tag_start = std::string_view::npos;
  int starts = 0, ends = 0;
  bool empty_element = false;
  for (size_t at = answer.find('<'); at != std::string_view::npos; at = answer.find('<', at + 1)) {
    size_t from = at + 1;
    const bool end_tag = from < answer.size() && answer[from] == '/';
    if (end_tag) ++from;
    // The local name, after a prefix when there is one.
    size_t local = from;
    while (local < answer.size() && IsNameChar(answer[local])) ++local;
    if (local < answer.size() && answer[local] == ':') {
      from = ++local;
      while (local < answer.size() && IsNameChar(answer[local])) ++local;
    }
    const std::string_view local_name = answer.substr(from, local - from);
    // The name Fault in a tag at any level, with or without a prefix, leaves the answer to the
    // parser.
    if (local_name == "Fault") return false;
    if (local_name != name) continue;
    const size_t close = answer.find('>', local);
    if (close == std::string_view::npos) return false;
    if (end_tag) {
      ++ends;
      end_tag_start = at;
    } else {
      ++starts;
      start_tag_end = close + 1;
      // The character before the bracket tells an element closed in its own tag, which has no end
      // tag to wait for.
      empty_element = answer[close - 1] == '/';
    }
  }
  // The positions kept are those of the last tags seen, so they mean something only when the
  // element occurs once. Repeated or nested ones are refused.
  if (starts != 1 || ends != (empty_element ? 0 : 1)) return false;
  if (empty_element) return true;
  // An end tag before the start tag would make the length below wrap around.
  if (end_tag_start < start_tag_end) return false;
  // In "<a:R> 5 </a:R>" the start tag ends at 5 and the end tag starts at 8, which leaves " 5 ",
  // trimmed to "5".
  std::string_view inside = answer.substr(start_tag_end, end_tag_start - start_tag_end);
  while (!inside.empty() && IsSpace(inside.front())) inside.remove_prefix(1);
  while (!inside.empty() && IsSpace(inside.back())) inside.remove_suffix(1);
  // Markup or a reference inside is read by the parser only.
  if (inside.find('<') != std::string_view::npos || inside.find('&') != std::string_view::npos) return false;
  *text = inside;
  return true;
}

}  // namespace zelvo::zio

// RTF written again from what the reader hands over: the word-processor document of a text
// that holds pictures or was not asked for as HTML. Writing it again rather than passing the
// stored bytes on gives word processors a document whose groups balance, whose escapes are
// whole and whose binary data is hex, whatever state the stored text was in.
#include <charconv>

#include "zlvmig/text/rtf_reader.h"
#include "zlvmig/text/src/rtf_writers.h"

namespace {

class DocumentSink final : public RtfSink {
 public:
  explicit DocumentSink(std::string* out) : out_(out) {}

  HRESULT OnGroupStart() override {
    out_->push_back('{');
    need_delimiter_ = false;
    ++depth_;
    return S_OK;
  }

  HRESULT OnGroupEnd() override {
    out_->push_back('}');
    need_delimiter_ = false;
    --depth_;
    return S_OK;
  }

  HRESULT OnControlWord(std::string_view word, bool has_parameter, int32_t parameter) override {
    if (out_->size() > kRtfMaxOutputSize) return RTF_E_TOO_LARGE;
    out_->push_back('\\');
    out_->append(word);
    if (has_parameter) AppendInteger(parameter);
    need_delimiter_ = true;
    // Every character outside ASCII is written as \uN with one fallback character; \uc1
    // right after the header holds for the whole document, since the reader keeps every
    // other \uc to itself.
    if (depth_ == 1 && !header_written_ && word == "rtf") {
      out_->append("\\uc1");
      header_written_ = true;
    }
    return S_OK;
  }

  // A symbol outside printable ASCII (a NUL or another control byte, a byte past ASCII)
  // means nothing to a word processor and would put a byte that is not ASCII into the
  // document: it is dropped.
  HRESULT OnControlSymbol(char symbol) override {
    unsigned char code = static_cast<unsigned char>(symbol);
    if (code < 0x20 || code > 0x7E) return S_OK;
    out_->push_back('\\');
    out_->push_back(symbol);
    need_delimiter_ = false;
    return S_OK;
  }

  // Written through a buffer; no character takes more than 16 bytes of the 32 kept free.
  HRESULT OnText(std::u16string_view text) override {
    if (out_->size() > kRtfMaxOutputSize) return RTF_E_TOO_LARGE;
    char buffer[1024];
    char* to = buffer;
    char* const flush_at = buffer + sizeof buffer - 32;
    for (char16_t c : text) {
      if (to >= flush_at) {
        out_->append(buffer, static_cast<size_t>(to - buffer));
        to = buffer;
      }
      if (c == '\t') {
        for (char t : std::string_view("\\tab")) *to++ = t;
        need_delimiter_ = true;
        continue;
      }
      if (c < 0x20) continue;
      if (need_delimiter_) {
        *to++ = ' ';
        need_delimiter_ = false;
      }
      if (c == '\\' || c == '{' || c == '}') {
        *to++ = '\\';
        *to++ = static_cast<char>(c);
      } else if (c < 0x80) {
        *to++ = static_cast<char>(c);
      } else {
        // Code units above 32767 are written negative, as the format has them.
        *to++ = '\\';
        *to++ = 'u';
        int32_t value = c > 0x7FFF ? static_cast<int32_t>(c) - 0x10000 : static_cast<int32_t>(c);
        to = std::to_chars(to, to + 8, value).ptr;
        *to++ = '?';
      }
    }
    out_->append(buffer, static_cast<size_t>(to - buffer));
    return S_OK;
  }

  HRESULT OnBinary(std::string_view data) override {
    static constexpr char kHex[] = "0123456789abcdef";
    if (out_->size() > kRtfMaxOutputSize) return RTF_E_TOO_LARGE;
    if (data.empty()) return S_OK;
    if (need_delimiter_) {
      out_->push_back(' ');
      need_delimiter_ = false;
    }
    for (char byte : data) {
      unsigned char value = static_cast<unsigned char>(byte);
      out_->push_back(kHex[value >> 4]);
      out_->push_back(kHex[value & 0xF]);
    }
    return S_OK;
  }

 private:
  void AppendInteger(int32_t value) {
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_->append(buffer, static_cast<size_t>(result.ptr - buffer));
  }

  std::string* out_;
  int depth_ = 0;
  bool header_written_ = false;
  bool need_delimiter_ = false;
};

}  // namespace

HRESULT WriteRtfAsDocument(std::string_view rtf, std::string* document) {
  document->clear();
  document->reserve(rtf.size() + 64);
  DocumentSink sink(document);
  HRESULT hr = ReadRtf(rtf, &sink);
  if (FAILED(hr)) document->clear();
  return hr;
}

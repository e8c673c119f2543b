#include "zlvmig/text/rtf_reader.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sys/code_page.h"
#include "platform/sys/text.h"

namespace {

constexpr size_t kMaxWordLetters = 32;
constexpr size_t kMaxParameterDigits = 10;
// A \ucN beyond this is no fallback a writer makes; it is held here so that one control word
// cannot swallow the rest of a group's text.
constexpr int32_t kMaxFallbackCount = 16;
constexpr char16_t kReplacement = 0xFFFD;
// The most text handed to the sink in one call.
constexpr size_t kTextPiece = size_t{64} << 10;

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Windows-1252 to UTF-16, byte by byte, as the platform's conversion maps it.
const std::array<char16_t, 256>& AnsiTable() {
  static const std::array<char16_t, 256> table = [] {
    std::array<char16_t, 256> t{};
    std::string all(256, '\0');
    for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
    std::u16string wide = AnsiToUtf16(all);
    for (int i = 0; i < 256 && i < static_cast<int>(wide.size()); ++i) t[i] = wide[i];
    return t;
  }();
  return table;
}

// The most fonts whose code page is kept: a font table is a few dozen entries; more are read
// in the document's code page.
constexpr size_t kMaxFontCodePages = 4096;

// The Windows code page of a font character set (\fcharsetN); 0 for the ANSI and default sets,
// which are read in the document's code page, and for a set no code page stands for. The
// symbol set keeps its bytes as Windows-1252 reads them, as a text always read it.
UINT CodePageOfCharset(int32_t charset) {
  switch (charset) {
    case 2:
      return 1252;
    case 77:
      return 10000;
    case 128:
      return 932;
    case 129:
      return 949;
    case 130:
      return 1361;
    case 134:
      return 936;
    case 136:
      return 950;
    case 161:
      return 1253;
    case 162:
      return 1254;
    case 163:
      return 1258;
    case 177:
      return 1255;
    case 178:
      return 1256;
    case 186:
      return 1257;
    case 204:
      return 1251;
    case 222:
      return 874;
    case 238:
      return 1250;
    case 254:
      return 437;
    default:
      return 0;
  }
}

// What a font of the font table says of its code page.
struct FontCodePage {
  UINT charset = 0;  // from \fcharsetN, 0 when none
  UINT cpg = 0;      // \cpgN, which overrides the character set
  UINT Resolved() const { return cpg ? cpg : charset; }
};

// The control words that stand for one character; 0 when word is not one of them. Every
// control word passes here, so the first letter picks the few candidates.
char16_t CharacterWord(std::string_view word) {
  if (word.size() < 3) return 0;
  switch (word[0]) {
    case 'b':
      return word == "bullet" ? 0x2022 : 0;
    case 'e':
      if (word == "emdash") return 0x2014;
      if (word == "endash") return 0x2013;
      if (word == "emspace") return 0x2003;
      if (word == "enspace") return 0x2002;
      return 0;
    case 'l':
      if (word == "lquote") return 0x2018;
      if (word == "ldblquote") return 0x201C;
      if (word == "ltrmark") return 0x200E;
      return 0;
    case 'q':
      return word == "qmspace" ? 0x2005 : 0;
    case 'r':
      if (word == "rquote") return 0x2019;
      if (word == "rdblquote") return 0x201D;
      if (word == "rtlmark") return 0x200F;
      return 0;
    case 't':
      return word == "tab" ? 0x0009 : 0;
    case 'z':
      if (word == "zwj") return 0x200D;
      if (word == "zwnj") return 0x200C;
      return 0;
    default:
      return 0;
  }
}

class Reader {
 public:
  Reader(std::string_view input, RtfSink* sink) : in_(input), sink_(sink), table_(&AnsiTable()) {
    fallback_count_[0] = 1;
    font_[0] = -1;
  }

  // The code page that had no converter, when the reading stopped with RTF_E_CODE_PAGE.
  UINT missing_code_page() const { return missing_code_page_; }

  HRESULT Run() {
    while (pos_ < in_.size() &&
           (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\r' || in_[pos_] == '\n')) {
      ++pos_;
    }
    std::string_view rest = in_.substr(pos_);
    if (rest.size() < 5 || rest.substr(0, 5) != "{\\rtf" || (rest.size() > 5 && IsLetter(rest[5]))) {
      return RTF_E_INVALID;
    }
    HRESULT hr = S_OK;
    while (pos_ < in_.size()) {
      char c = in_[pos_];
      if (c == '{') {
        ++pos_;
        hr = OpenGroup();
      } else if (c == '}') {
        ++pos_;
        hr = CloseGroup();
        if (SUCCEEDED(hr) && depth_ == 0) return S_OK;
      } else if (c == '\\') {
        hr = ReadControl();
      } else {
        hr = ReadPlainText();
      }
      if (SUCCEEDED(hr) && text_.size() + bytes_.size() >= kTextPiece) hr = FlushPiece();
      if (SUCCEEDED(hr) && missing_byte_) hr = too_many_code_pages_ ? RTF_E_TOO_MANY_CODE_PAGES : RTF_E_CODE_PAGE;
      if (FAILED(hr)) return hr;
    }
    while (depth_ > 0) {
      hr = CloseGroup();
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

 private:
  HRESULT OpenGroup() {
    if (depth_ >= kRtfMaxGroupDepth) return RTF_E_INVALID;
    HRESULT hr = FlushText();
    if (FAILED(hr)) return hr;
    ++depth_;
    fallback_count_[depth_] = fallback_count_[depth_ - 1];
    font_[depth_] = font_[depth_ - 1];
    skip_ = 0;
    return sink_->OnGroupStart();
  }

  HRESULT CloseGroup() {
    HRESULT hr = FlushText();
    if (FAILED(hr)) return hr;
    --depth_;
    if (depth_ < font_table_depth_) font_table_depth_ = 0;
    if (font_[depth_] != font_[depth_ + 1]) UseCodePageInForce();
    skip_ = 0;
    return sink_->OnGroupEnd();
  }

  // A run of bytes up to the next brace, backslash, line end or NUL, all of it text, read
  // no further than what is left of the current piece: the main loop hands long text to the
  // sink in pieces, so that neither the reader nor a sink holds more than a piece of it at
  // once. Each byte makes at most one code unit, and the main loop flushes a full piece
  // before the next run, so there is always room for at least one byte here.
  HRESULT ReadPlainText() {
    size_t held = text_.size() + bytes_.size();
    size_t room = held < kTextPiece ? kTextPiece - held : 1;
    size_t end = pos_;
    size_t limit = pos_ + std::min(in_.size() - pos_, room);
    while (end < limit) {
      char c = in_[end];
      if (c == '{' || c == '}' || c == '\\' || c == '\r' || c == '\n' || c == '\0') break;
      ++end;
    }
    if (end == pos_) {
      ++pos_;  // a line end or NUL: not text
      return S_OK;
    }
    if (skip_ == 0 && mode_ == Mode::kPending) {
      // ASCII reads the same in every code page: the code page is opened at its first other
      // byte.
      size_t ascii = pos_;
      while (ascii < end && static_cast<unsigned char>(in_[ascii]) < 0x80) ++ascii;
      text_.append(in_.begin() + static_cast<std::ptrdiff_t>(pos_), in_.begin() + static_cast<std::ptrdiff_t>(ascii));
      pos_ = ascii;
      if (pos_ == end) return S_OK;
      OpenCodePageInForce();
    }
    if (skip_ == 0 && mode_ == Mode::kTable) {
      size_t old_size = text_.size();
      text_.resize(old_size + (end - pos_));
      char16_t* to = text_.data() + old_size;
      const std::array<char16_t, 256>& table = *table_;
      for (; pos_ < end; ++pos_) *to++ = table[static_cast<unsigned char>(in_[pos_])];
    } else {
      for (; pos_ < end; ++pos_) AddByte(static_cast<unsigned char>(in_[pos_]));
    }
    return S_OK;
  }

  // Hands over the text gathered so far, keeping back the bytes of a character that the next
  // run may finish: a UTF-8 sequence, or a lead byte of a double-byte code page.
  HRESULT FlushPiece() {
    size_t cut = bytes_.size();
    if (mode_ == Mode::kUtf8) {
      while (cut > 0 && (static_cast<unsigned char>(bytes_[cut - 1]) & 0xC0) == 0x80) --cut;
      if (cut > 0 && static_cast<unsigned char>(bytes_[cut - 1]) >= 0xC0) --cut;  // a lead byte
      if (bytes_.size() - cut > 4) cut = bytes_.size();  // no sequence is that long: decode it all
    } else if (mode_ == Mode::kDoubleByte) {
      // A trail byte may look like a lead byte: the pairs are counted from the start.
      size_t at = 0;
      while (at < bytes_.size()) at += decoder_->IsLeadByte(static_cast<unsigned char>(bytes_[at])) ? 2 : 1;
      if (at > bytes_.size()) --cut;
    }
    if (cut > 0) {
      DecodeBytes(std::string_view(bytes_).substr(0, cut));
      bytes_.erase(0, cut);
    }
    if (text_.empty()) return S_OK;
    HRESULT hr = sink_->OnText(text_);
    text_.clear();
    return hr;
  }

  void AddByte(unsigned char byte) {
    if (skip_ > 0) {
      --skip_;
      return;
    }
    if (byte == 0) return;
    switch (mode_) {
      case Mode::kTable:
        text_.push_back((*table_)[byte]);
        return;
      case Mode::kUtf8:
      case Mode::kDoubleByte:
        bytes_.push_back(static_cast<char>(byte));
        return;
      case Mode::kPending:
        if (byte < 0x80) {
          text_.push_back(byte);
        } else {
          OpenCodePageInForce();
          AddByte(byte);
        }
        return;
      case Mode::kMissing:
        // ASCII reads the same in every code page a text is written in; any other byte would
        // be a guess.
        if (byte < 0x80) {
          text_.push_back(byte);
        } else {
          missing_byte_ = true;
        }
        return;
    }
  }

  void AddUnit(char16_t unit) {
    if (skip_ > 0) {
      --skip_;
      return;
    }
    DecodeBytes();
    text_.push_back(unit);
  }

  void DecodeBytes() {
    if (bytes_.empty()) return;
    DecodeBytes(bytes_);
    bytes_.clear();
  }

  void DecodeBytes(std::string_view bytes) {
    if (mode_ == Mode::kDoubleByte) {
      decoder_->Decode(bytes, &text_);
    } else {
      text_ += Utf8ToUtf16(bytes);
    }
  }

  HRESULT FlushText() {
    DecodeBytes();
    if (text_.empty()) return S_OK;
    HRESULT hr = sink_->OnText(text_);
    text_.clear();
    return hr;
  }

  HRESULT ReadControl() {
    ++pos_;  // the backslash
    if (pos_ >= in_.size()) return RTF_E_INVALID;
    char c = in_[pos_];
    if (IsLetter(c)) return ReadControlWord();
    ++pos_;
    switch (c) {
      case '\'': {
        if (in_.size() - pos_ < 2) return RTF_E_INVALID;
        int high = HexValue(in_[pos_]);
        int low = HexValue(in_[pos_ + 1]);
        if (high < 0 || low < 0) return RTF_E_INVALID;
        pos_ += 2;
        AddByte(static_cast<unsigned char>(high * 16 + low));
        return S_OK;
      }
      case '\\':
      case '{':
      case '}':
        AddByte(static_cast<unsigned char>(c));
        return S_OK;
      case '~':
        AddUnit(0x00A0);
        return S_OK;
      case '-':
        AddUnit(0x00AD);
        return S_OK;
      case '_':
        AddUnit(0x2011);
        return S_OK;
      case '\r':
      case '\n':
        return EndFallbackAndPass("par", false, 0);
      default: {
        skip_ = 0;
        HRESULT hr = FlushText();
        if (FAILED(hr)) return hr;
        return sink_->OnControlSymbol(c);
      }
    }
  }

  HRESULT ReadControlWord() {
    size_t start = pos_;
    while (pos_ < in_.size() && IsLetter(in_[pos_])) {
      if (pos_ - start >= kMaxWordLetters) return RTF_E_INVALID;
      ++pos_;
    }
    std::string_view word = in_.substr(start, pos_ - start);
    bool negative = false;
    if (pos_ + 1 < in_.size() && in_[pos_] == '-' && IsDigit(in_[pos_ + 1])) {
      negative = true;
      ++pos_;
    }
    bool has_parameter = false;
    int64_t value = 0;
    size_t digits_start = pos_;
    while (pos_ < in_.size() && IsDigit(in_[pos_])) {
      if (pos_ - digits_start >= kMaxParameterDigits) return RTF_E_INVALID;
      value = value * 10 + (in_[pos_] - '0');
      ++pos_;
      has_parameter = true;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    int32_t parameter = static_cast<int32_t>(value);
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;  // the delimiter belongs to the word
    return OnWord(word, has_parameter, parameter);
  }

  HRESULT OnWord(std::string_view word, bool has_parameter, int32_t parameter) {
    if (word == "u") {
      if (!has_parameter) return EndFallbackAndPass(word, has_parameter, parameter);
      int32_t code = parameter < 0 ? parameter + 0x10000 : parameter;
      DecodeBytes();
      skip_ = 0;
      if (code < 0 || code > 0xFFFF) {
        text_.push_back(kReplacement);
      } else if (code != 0) {
        text_.push_back(static_cast<char16_t>(code));
      }
      skip_ = fallback_count_[depth_];
      return S_OK;
    }
    if (word == "uc") {
      int32_t count = has_parameter ? parameter : 1;
      fallback_count_[depth_] = count < 0 ? 0 : (count > kMaxFallbackCount ? kMaxFallbackCount : count);
      skip_ = 0;
      return S_OK;
    }
    if (word == "bin") {
      skip_ = 0;
      HRESULT hr = FlushText();
      if (FAILED(hr)) return hr;
      if (!has_parameter || parameter < 0) return RTF_E_INVALID;
      size_t length = static_cast<size_t>(parameter);
      if (length > in_.size() - pos_) return RTF_E_INVALID;
      std::string_view data = in_.substr(pos_, length);
      pos_ += length;
      return sink_->OnBinary(data);
    }
    if (char16_t character = CharacterWord(word)) {
      AddUnit(character);
      return S_OK;
    }
    if (IsCodePageWord(word)) {
      skip_ = 0;
      HRESULT hr = FlushText();
      if (FAILED(hr)) return hr;
      OnCodePageWord(word, has_parameter, parameter);
      return sink_->OnControlWord(word, has_parameter, parameter);
    }
    return EndFallbackAndPass(word, has_parameter, parameter);
  }

  // The words that choose the code page of the text after them: the document's, the font
  // table's entries and the current font.
  static bool IsCodePageWord(std::string_view word) {
    switch (word[0]) {
      case 'a':
        return word == "ansicpg";
      case 'c':
        return word == "cpg";
      case 'd':
        return word == "deff";
      case 'f':
        return word == "f" || word == "fcharset" || word == "fonttbl";
      case 'p':
        return word == "plain";
      default:
        return false;
    }
  }

  void OnCodePageWord(std::string_view word, bool has_parameter, int32_t parameter) {
    const UINT value = has_parameter && parameter > 0 ? static_cast<UINT>(parameter) : 0;
    if (word == "ansicpg") {
      ansi_code_page_ = value;
    } else if (word == "fonttbl") {
      font_table_depth_ = depth_;
      return;
    } else if (word == "f") {
      font_[depth_] = has_parameter ? parameter : -1;
    } else if (word == "plain") {
      font_[depth_] = -1;
    } else if (word == "deff") {
      default_font_ = has_parameter ? parameter : -1;
    } else if (font_table_depth_ > 0 && font_[depth_] >= 0) {
      // \fcharset and \cpg describe the font being defined in the table.
      auto found = fonts_.find(font_[depth_]);
      if (found == fonts_.end()) {
        if (fonts_.size() >= kMaxFontCodePages) return;
        found = fonts_.emplace(font_[depth_], FontCodePage{}).first;
      }
      if (word == "fcharset") {
        found->second.charset = has_parameter ? CodePageOfCharset(parameter) : 0;
      } else {
        found->second.cpg = value;
      }
    } else {
      return;
    }
    UseCodePageInForce();
  }

  // The code page in force: the current font's (its \cpg, else its character set), else the
  // document's \ansicpg, else Windows-1252.
  void UseCodePageInForce() {
    const int32_t font = font_[depth_] >= 0 ? font_[depth_] : default_font_;
    UINT code_page = 0;
    if (font >= 0 && !fonts_.empty()) {
      const auto found = fonts_.find(font);
      if (found != fonts_.end()) code_page = found->second.Resolved();
    }
    if (code_page == 0) code_page = ansi_code_page_;
    if (code_page == 0) code_page = CP_1252;
    if (code_page == code_page_) return;
    code_page_ = code_page;
    decoder_ = nullptr;
    if (code_page == CP_1252) {
      mode_ = Mode::kTable;
      table_ = &AnsiTable();
      return;
    }
    if (code_page == CP_UTF8) {
      mode_ = Mode::kUtf8;
      return;
    }
    // Any other code page is opened when its text needs it, at the first byte beyond ASCII:
    // a font table names many more code pages (a font in each character set) than a text
    // uses.
    mode_ = Mode::kPending;
  }

  // Opens the decoder of the code page in force. A code page without a converter, and one
  // past the most a text opens, leave the mode at kMissing, whose next byte beyond ASCII stops
  // the reading.
  void OpenCodePageInForce() {
    decoder_ = nullptr;
    too_many_code_pages_ = false;
    for (const auto& [number, decoder] : decoders_) {
      if (number == code_page_) decoder_ = decoder.get();
    }
    if (!decoder_) {
      if (decoders_.size() >= kRtfMaxCodePages) {
        too_many_code_pages_ = true;
      } else {
        decoders_.emplace_back(code_page_, CodePageDecoder::Open(code_page_));
        decoder_ = decoders_.back().second.get();
      }
    }
    if (!decoder_) {
      mode_ = Mode::kMissing;
      missing_code_page_ = code_page_;
      return;
    }
    mode_ = decoder_->double_byte() ? Mode::kDoubleByte : Mode::kTable;
    table_ = &decoder_->single_bytes();
  }

  // Any other control word ends a \u's fallback and goes to the sink.
  HRESULT EndFallbackAndPass(std::string_view word, bool has_parameter, int32_t parameter) {
    skip_ = 0;
    HRESULT hr = FlushText();
    if (FAILED(hr)) return hr;
    return sink_->OnControlWord(word, has_parameter, parameter);
  }

  // How bytes become characters in the code page in force: through a table of the 256 bytes,
  // as UTF-8, in pairs of a double-byte code page, as ASCII until a byte beyond it opens the
  // code page (kPending), or not at all (a code page without a converter).
  enum class Mode : uint8_t { kTable, kUtf8, kDoubleByte, kPending, kMissing };

  std::string_view in_;
  size_t pos_ = 0;
  RtfSink* sink_;
  Mode mode_ = Mode::kTable;
  const std::array<char16_t, 256>* table_;
  const CodePageDecoder* decoder_ = nullptr;
  UINT code_page_ = CP_1252;
  UINT ansi_code_page_ = 0;  // \ansicpg; 0 when not given
  UINT missing_code_page_ = 0;
  bool missing_byte_ = false;
  bool too_many_code_pages_ = false;  // the code page of missing_byte_ was one too many to open
  std::vector<std::pair<UINT, std::unique_ptr<CodePageDecoder>>> decoders_;
  std::unordered_map<int32_t, FontCodePage> fonts_;
  int32_t default_font_ = -1;
  int font_table_depth_ = 0;  // the depth of the group of \fonttbl; 0 outside it
  int depth_ = 0;
  // \ucN of each open group; index 0 is the default outside every group.
  std::array<int32_t, kRtfMaxGroupDepth + 1> fallback_count_{};
  // \fN of each open group; -1 for the document's default font.
  std::array<int32_t, kRtfMaxGroupDepth + 1> font_{};
  int32_t skip_ = 0;     // fallback characters of the last \u still to skip
  std::string bytes_;    // UTF-8 bytes not yet decoded
  std::u16string text_;  // text not yet handed to the sink
};

}  // namespace

HRESULT ReadRtf(std::string_view rtf, RtfSink* sink, UINT* missing_code_page) {
  if (missing_code_page) *missing_code_page = 0;
  if (!sink) return E_POINTER;
  if (rtf.size() > kRtfMaxInputSize) return RTF_E_TOO_LARGE;
  Reader reader(rtf, sink);
  const HRESULT hr = reader.Run();
  if ((hr == RTF_E_CODE_PAGE || hr == RTF_E_TOO_MANY_CODE_PAGES) && missing_code_page) {
    *missing_code_page = reader.missing_code_page();
  }
  return hr;
}

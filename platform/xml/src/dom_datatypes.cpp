// The text forms of the binary data types: bin.base64 and bin.hex.
#include "platform/xml/src/dom_private.h"

#include "platform/com/base64.h"

namespace zelvo::xml::dom {

namespace {

// The platform breaks base64 text into lines of this many characters.
constexpr size_t kBase64LineLength = 72;

// Gives the 6-bit value of a base64 digit, or -1. The padding sign also gives -1, so DecodeBase64
// looks for it before it calls here.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsXmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

// Line breaks go between lines and not after the last: 100 digits become 72, a line feed and 28.
HRESULT EncodeBase64(const BYTE* data, size_t size, std::string* text) {
  std::string digits;
  HRESULT hr = Base64Encode(std::span<const uint8_t>(data, size), Base64Lines::kOneLine, &digits);
  if (FAILED(hr)) return hr;
  text->clear();
  text->reserve(digits.size() + digits.size() / kBase64LineLength);
  for (size_t i = 0; i < digits.size(); i += kBase64LineLength) {
    if (i > 0) *text += '\n';
    text->append(digits, i, kBase64LineLength);
  }
  return S_OK;
}

// Whitespace is skipped and missing padding is accepted, so "TWE" and "TWE=" both give "Ma". On
// false, bytes may hold what was decoded before the error.
bool DecodeBase64(std::string_view text, std::vector<BYTE>* bytes) {
  bytes->clear();
  bytes->reserve(text.size() / 4 * 3);
  uint32_t group = 0;
  int count = 0;
  int padding = 0;
  for (char c : text) {
    if (IsXmlSpace(c)) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    int value = Base64Value(c);
    // Nothing but padding may follow padding.
    if (value < 0 || padding > 0) return false;
    group = (group << 6) | static_cast<uint32_t>(value);
    if (++count == 4) {
      bytes->push_back(static_cast<BYTE>(group >> 16));
      bytes->push_back(static_cast<BYTE>(group >> 8));
      bytes->push_back(static_cast<BYTE>(group));
      group = 0;
      count = 0;
    }
  }
  switch (count) {
    case 0:
      // Complete groups leave nothing to pad, so any padding here is an error.
      return padding == 0;
    case 2:
      if (padding > 2) return false;
      // Two digits carry 12 bits, and the low 4 are dropped. "TQ==" gives 19 * 64 + 16 = 1232, and
      // 1232 >> 4 is 77, the letter M.
      bytes->push_back(static_cast<BYTE>(group >> 4));
      return true;
    case 3:
      if (padding > 1) return false;
      // Three digits carry 18 bits: two bytes and 2 spare bits.
      bytes->push_back(static_cast<BYTE>(group >> 10));
      bytes->push_back(static_cast<BYTE>(group >> 2));
      return true;
    // A single left-over digit has 6 bits, too few for a byte.
    default:
      return false;
  }
}

std::string EncodeHex(const BYTE* data, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 15];
  }
  return text;
}

// high holds the first digit of a pair, or -1 between pairs. "4d" gives 4 * 16 + 13 = 77, and an
// odd number of digits fails at the end.
bool DecodeHex(std::string_view text, std::vector<BYTE>* bytes) {
  bytes->clear();
  int high = -1;
  for (char c : text) {
    if (IsXmlSpace(c)) continue;
    int value = HexValue(c);
    if (value < 0) return false;
    if (high < 0) {
      high = value;
    } else {
      bytes->push_back(static_cast<BYTE>(high << 4 | value));
      high = -1;
    }
  }
  return high < 0;
}

}  // namespace zelvo::xml::dom

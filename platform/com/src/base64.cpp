// Base64 encoding and decoding.
#include "platform/com/base64.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "platform/com/bstr.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Being negative, this cannot collide with a decoded value, which runs from 0 to 63. "=" gets it
// as well, so a decoder must deal with padding before it trusts the table.
constexpr int8_t kSkip = -1;

// Covers 7-bit units only. A reader must check that a unit is below 128 before indexing, as
// MakePlaced and Base64DecodeAt do.
constexpr std::array<int8_t, 128> MakeDecodeTable() {
  std::array<int8_t, 128> table{};
  for (int8_t& entry : table) entry = kSkip;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr std::array<int8_t, 128> kDecode = MakeDecodeTable();

// The two characters of each 12-bit half of a group of three bytes, side by side: a group is
// written with two look-ups rather than four shifts and four look-ups.
constexpr std::array<char, 2 * 4096> MakePairs() {
  // For "Man" (0x4D616E) the upper half 0x4D6 splits into 19 and 22, "TW", and the lower half
  // 0x16E into 5 and 46, "Fu".
  std::array<char, 2 * 4096> pairs{};
  for (size_t i = 0; i < 4096; ++i) {
    pairs[2 * i] = kAlphabet[i >> 6];
    pairs[2 * i + 1] = kAlphabet[i & 0x3F];
  }
  return pairs;
}
constexpr std::array<char, 2 * 4096> kPairs = MakePairs();

// The groups of three bytes of a line (or of the whole text), four characters each.
void EncodeGroups(const uint8_t* in, size_t groups, char* out) {
  for (size_t g = 0; g < groups; ++g, in += 3, out += 4) {
    const uint32_t group = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
    memcpy(out, &kPairs[2 * (group >> 12)], 2);
    memcpy(out + 2, &kPairs[2 * (group & 0xFFF)], 2);
  }
}

// Writes the Base64EncodedLength characters of bytes into out, which has room for them.
void EncodeInto(std::span<const uint8_t> bytes, Base64Lines lines, char* out) {
  // A full line is 19 groups (76 characters); a break follows it only when more text does.
  constexpr size_t kGroupsPerLine = kBase64LineLength / 4;
  static_assert(kGroupsPerLine * 4 == kBase64LineLength);
  const size_t n = bytes.size();
  const size_t full = n / 3;
  // Without breaks the whole text counts as one line, so the loop runs once, or not at all when
  // there are fewer than three bytes.
  const size_t per_line = lines == Base64Lines::kCrLfEvery76 ? kGroupsPerLine : full;
  size_t pos = 0;
  for (size_t done = 0; done < full;) {
    const size_t take = std::min(per_line, full - done);
    EncodeGroups(bytes.data() + 3 * done, take, out + pos);
    done += take;
    pos += 4 * take;
    // This must agree with the breaks counted by Base64EncodedLength, which sized out. 57 bytes
    // fill one line of 76 characters and get no break; 58 bytes get a break and then four more
    // characters.
    if (lines == Base64Lines::kCrLfEvery76 && take == kGroupsPerLine && (done < full || n % 3 != 0)) {
      out[pos++] = '\r';
      out[pos++] = '\n';
    }
  }
  const size_t i = 3 * full;
  if (i < n) {
    const bool two = i + 1 < n;
    // One or two bytes are left, and the missing ones read as zero bits. The single byte 0x4D
    // gives the values 19 and 16, so "TQ==".
    const uint32_t group = (uint32_t{bytes[i]} << 16) | (two ? uint32_t{bytes[i + 1]} << 8 : 0);
    out[pos++] = kAlphabet[(group >> 18) & 0x3F];
    out[pos++] = kAlphabet[(group >> 12) & 0x3F];
    out[pos++] = two ? kAlphabet[(group >> 6) & 0x3F] : '=';
    out[pos++] = '=';
  }
}

template <class Char>
HRESULT DecodeText(std::basic_string_view<Char> text, std::vector<uint8_t>* bytes) {
  if (!bytes) return E_POINTER;
  try {
    // The buffer is sized for the largest possible result and trimmed once the real size is known.
    // Decoding into a local vector leaves *bytes untouched when an allocation fails.
    std::vector<uint8_t> out(Base64StreamDecoder::MaxDecodedSize(text.size()));
    Base64StreamDecoder decoder;
    size_t size = decoder.Decode(text, out.data());
    // Finish adds the bytes of a last group that Decode left incomplete, directly behind those
    // already written.
    size += decoder.Finish(out.data() + size);
    out.resize(size);
    *bytes = std::move(out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::length_error&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace

// out must have room for the length Base64EncodedLength gives for kOneLine; no terminator is
// written.
void Base64EncodeInto(std::span<const uint8_t> bytes, char* out) { EncodeInto(bytes, Base64Lines::kOneLine, out); }

bool Base64EncodedLength(size_t byte_count, Base64Lines lines, size_t* length) {
  if (!length) return false;
  constexpr size_t kMax = std::numeric_limits<size_t>::max();
  // Rounds up without adding to byte_count first, which could wrap near the top of size_t.
  const size_t groups = byte_count / 3 + (byte_count % 3 != 0 ? 1 : 0);
  if (groups > kMax / 4) return false;
  size_t chars = groups * 4;
  if (lines == Base64Lines::kCrLfEvery76 && chars > 0) {
    // A break after every full line but the last.
    const size_t breaks = (chars - 1) / kBase64LineLength;
    // Compares by subtraction and division so that the check itself cannot overflow.
    if (breaks > (kMax - chars) / 2) return false;
    chars += breaks * 2;
  }
  *length = chars;
  return true;
}

HRESULT Base64Encode(std::span<const uint8_t> bytes, Base64Lines lines, std::string* text) {
  if (!text) return E_POINTER;
  size_t length = 0;
  // A length that does not fit in size_t is reported like a failed allocation.
  if (!Base64EncodedLength(bytes.size(), lines, &length)) return E_OUTOFMEMORY;
  try {
    std::string out(length, '\0');
    EncodeInto(bytes, lines, out.data());
    *text = std::move(out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::length_error&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT Base64EncodeToBstr(std::span<const uint8_t> bytes, Base64Lines lines, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  size_t length = 0;
  // A BSTR keeps its length in bytes in 32 bits.
  if (!Base64EncodedLength(bytes.size(), lines, &length) || length > std::numeric_limits<UINT>::max() / 2)
    return E_OUTOFMEMORY;
  std::string ascii;
  HRESULT hr = Base64Encode(bytes, lines, &ascii);
  if (FAILED(hr)) return hr;
  Bstr out = Bstr::Adopt(SysAllocStringLen(nullptr, static_cast<UINT>(length)));
  if (!out.Get()) return E_OUTOFMEMORY;
  // Base64 text is pure ASCII, so widening each character gives the right UTF-16 unit.
  for (size_t i = 0; i < length; ++i) out.Get()[i] = static_cast<OLECHAR>(ascii[i]);
  *text = out.Detach();
  return S_OK;
}

HRESULT Base64Decode(std::string_view text, std::vector<uint8_t>* bytes) {
  return DecodeText(text, bytes);
}

HRESULT Base64Decode(std::u16string_view text, std::vector<uint8_t>* bytes) {
  return DecodeText(text, bytes);
}

// Decodes just the groups that cover the wanted range, so a bad character elsewhere goes
// unnoticed. The text must be unbroken: a line break inside a group that is read makes the call
// fail. On a bad character, out may already hold bytes of earlier groups.
bool Base64DecodeAt(std::string_view text, uint64_t offset, std::span<uint8_t> out) {
  if (text.size() % 4 != 0) return false;
  const size_t padding =
      (!text.empty() && text.back() == '=') + (text.size() >= 2 && text[text.size() - 2] == '=');
  const uint64_t total = text.size() / 4 * 3 - padding;
  // Testing offset first keeps the subtraction from wrapping, and offset + out.size() is never
  // formed.
  if (offset > total || out.size() > total - offset) return false;
  size_t written = 0;
  for (uint64_t at = offset; written < out.size();) {
    // The group of four characters that holds the byte at, read whole (a "=" of the padding
    // reads as nothing: the bytes it stands for lie past the end).
    const uint64_t first = at / 3 * 4;
    uint32_t bits = 0;
    for (uint64_t i = first; i < first + 4; ++i) {
      const auto unit = static_cast<unsigned char>(text[i]);
      const int value = unit == '=' && i >= text.size() - padding ? 0 : unit < 128 ? kDecode[unit] : -1;
      if (value < 0) return false;
      bits = bits << 6 | static_cast<uint32_t>(value);
    }
    // Only the first group can start in the middle. Offset 4 reads the characters 4 to 7 and
    // starts at k = 1, the byte at shift 8; later groups start at k = 0.
    for (uint64_t k = at % 3; k < 3 && written < out.size(); ++k, ++at) {
      out[written++] = static_cast<uint8_t>(bits >> (16 - 8 * k));
    }
  }
  return true;
}

const std::array<int8_t, 128> Base64StreamDecoder::kValues = kDecode;

namespace {

// Holds each value already shifted to its place in the 24-bit group, by 18, 12, 6 or 0 bits, so
// that four entries combine with OR alone. Units from 128 up get the same mark as other characters
// outside the alphabet.
constexpr std::array<std::array<uint32_t, 256>, 4> MakePlaced(uint32_t not_in_alphabet) {
  std::array<std::array<uint32_t, 256>, 4> placed{};
  for (size_t place = 0; place < 4; ++place) {
    for (size_t unit = 0; unit < 256; ++unit) {
      const int8_t value = unit < 128 ? kDecode[unit] : kSkip;
      placed[place][unit] = value < 0 ? not_in_alphabet : static_cast<uint32_t>(value) << (6 * (3 - place));
    }
  }
  return placed;
}

}  // namespace

const std::array<std::array<uint32_t, 256>, 4> Base64StreamDecoder::kPlaced =
    MakePlaced(Base64StreamDecoder::kNotInAlphabet);

// Two characters hold 12 bits, of which the upper 8 are a byte: "TQ" is 19 * 64 + 16 = 1232, and
// 1232 >> 4 is 77, "M". Three hold 18 bits and give two bytes. A single character has too few bits
// and is dropped. out needs room for two bytes.
size_t Base64StreamDecoder::Finish(uint8_t* out) {
  size_t written = 0;
  if (count_ == 2) {
    out[written++] = static_cast<uint8_t>(group_ >> 4);
  } else if (count_ == 3) {
    out[written++] = static_cast<uint8_t>(group_ >> 10);
    out[written++] = static_cast<uint8_t>(group_ >> 2);
  }
  // Clears the state so that the same decoder can start on a new text.
  group_ = 0;
  count_ = 0;
  ended_ = false;
  return written;
}

// Base64 (the standard alphabet A-Z a-z 0-9 + /, "=" padding) between bytes and text.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/com/unknown.h"

/// How encoded text is broken into lines.
enum class Base64Lines {
  /// One line, no line breaks.
  kOneLine,
  /// CR LF after every full line of kBase64LineLength characters, except after the last
  /// characters of the text: the text never ends with CR LF, and text of exactly 76
  /// characters has no break at all. (The platform's CryptBinaryToString breaks every 64
  /// characters and ends with CR LF; our callers want 76-character lines, as MIME does.)
  kCrLfEvery76,
};
constexpr size_t kBase64LineLength = 76;

/// The number of characters Base64Encode writes for byte_count bytes, padding and line
/// breaks included. False when that number does not fit in a size_t.
[[nodiscard]] bool Base64EncodedLength(size_t byte_count, Base64Lines lines, size_t* length);

/// Encodes bytes, padded with "=" to a multiple of four characters, into *text (replacing
/// what it held). No bytes give an empty text. E_OUTOFMEMORY when the text would not fit
/// in memory; E_POINTER for a null text.
[[nodiscard]] HRESULT Base64Encode(std::span<const uint8_t> bytes, Base64Lines lines, std::string* text);
/// Encodes bytes in one line, padded, into out, which has room for the Base64EncodedLength
/// characters (kOneLine) of bytes. Bytes whose count is a multiple of three give the text of
/// a part of a longer run that starts at a multiple of three.
void Base64EncodeInto(std::span<const uint8_t> bytes, char* out);
/// The same into a new BSTR that the caller frees; E_OUTOFMEMORY also when the text is too
/// long for a BSTR.
[[nodiscard]] HRESULT Base64EncodeToBstr(std::span<const uint8_t> bytes, Base64Lines lines, BSTR* text);

/// Decodes text into *bytes (replacing what it held). Characters outside the alphabet
/// (white space, line breaks, anything else, and any UTF-16 unit above 0x7F) are skipped;
/// decoding stops at the first "=". Whole groups of four characters give three bytes; a
/// final group of two or three characters gives one or two bytes, and a lone final
/// character is dropped. Never fails on content: E_OUTOFMEMORY or E_POINTER only.
[[nodiscard]] HRESULT Base64Decode(std::string_view text, std::vector<uint8_t>* bytes);
[[nodiscard]] HRESULT Base64Decode(std::u16string_view text, std::vector<uint8_t>* bytes);

/// Decodes the bytes from offset (as many as out holds) of what a one-line Base64 text decodes
/// to, reading only the groups of four characters that hold them: a record's header can be
/// read without decoding the text before it. The text holds only the alphabet, padded with "="
/// to a multiple of four characters. False, with out unspecified, when the text is not such a
/// text as far as the groups read tell, or does not hold that many bytes from offset.
[[nodiscard]] bool Base64DecodeAt(std::string_view text, uint64_t offset, std::span<uint8_t> out);

/// Decodes Base64 text that arrives in pieces, with the rules of Base64Decode: the pieces
/// decode to the bytes their whole text decodes to, wherever they are cut.
///
///   Base64StreamDecoder decoder;
///   for (std::string_view piece : pieces) out.resize(out.size() + decoder.Decode(piece, place(piece)));
///   out.resize(out.size() + decoder.Finish(place_for_two));
class Base64StreamDecoder {
 public:
  /// The most bytes Decode writes for a piece of that many characters.
  static constexpr size_t MaxDecodedSize(size_t chars) { return chars / 4 * 3 + 3; }

  /// Decodes the groups the piece completes into out, which has room for
  /// MaxDecodedSize(text.size()) bytes; the characters of an unfinished group are kept for
  /// the next piece. Returns the bytes written. After a "=" nothing more is decoded.
  template <class Char>
  size_t Decode(std::basic_string_view<Char> text, uint8_t* out);
  /// Writes the one or two bytes of a final group of two or three characters (a lone final
  /// character gives none) and starts over. Returns the bytes written (at most 2).
  size_t Finish(uint8_t* out);
  /// Whether a "=" ended the text.
  bool ended() const { return ended_; }

 private:
  // The value of each ASCII unit: 0 to 63 for the alphabet, -1 for any other.
  static const std::array<int8_t, 128> kValues;
  static int32_t Value(uint32_t unit) { return unit < 128 ? kValues[unit] : -1; }
  // The value of each unit below 256 already in its place in a group of four: kPlaced[i][unit]
  // is the value shifted for the i-th character, kNotInAlphabet for a unit outside the alphabet.
  // A group is then four look-ups joined with OR, checked once.
  static constexpr uint32_t kNotInAlphabet = 1u << 24;
  static const std::array<std::array<uint32_t, 256>, 4> kPlaced;

  uint32_t group_ = 0;
  int count_ = 0;
  bool ended_ = false;
};

template <class Char>
size_t Base64StreamDecoder::Decode(std::basic_string_view<Char> text, uint8_t* out) {
  if (ended_) return 0;
  size_t written = 0;
  const Char* at = text.data();
  const Char* const end = at + text.size();
  auto unit_of = [](Char c) { return static_cast<uint32_t>(static_cast<std::make_unsigned_t<Char>>(c)); };
  while (at < end) {
    if (count_ == 0) {
      // Four alphabet characters at once, until a break, padding or another unit.
      for (; end - at >= 4; at += 4) {
        const uint32_t a = unit_of(at[0]), b = unit_of(at[1]), c = unit_of(at[2]), d = unit_of(at[3]);
        if constexpr (sizeof(Char) > 1) {
          if ((a | b | c | d) > 0xFF) break;
        }
        const uint32_t four = kPlaced[0][a] | kPlaced[1][b] | kPlaced[2][c] | kPlaced[3][d];
        if (four & kNotInAlphabet) break;
        out[written] = static_cast<uint8_t>(four >> 16);
        out[written + 1] = static_cast<uint8_t>(four >> 8);
        out[written + 2] = static_cast<uint8_t>(four);
        written += 3;
      }
      if (at == end) break;
    }
    const uint32_t unit = unit_of(*at++);
    if (unit == '=') {
      ended_ = true;
      break;
    }
    const int32_t value = Value(unit);
    if (value < 0) continue;
    group_ = (group_ << 6) | static_cast<uint32_t>(value);
    if (++count_ == 4) {
      out[written++] = static_cast<uint8_t>(group_ >> 16);
      out[written++] = static_cast<uint8_t>(group_ >> 8);
      out[written++] = static_cast<uint8_t>(group_);
      group_ = 0;
      count_ = 0;
    }
  }
  return written;
}

// Base64: known vectors, 76-character lines, lenient decoding and size limits.
#include "platform/com/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "testing/hr_matchers.h"

namespace {

std::vector<uint8_t> BytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}

std::string Encode(const std::vector<uint8_t>& bytes, Base64Lines lines = Base64Lines::kOneLine) {
  // The text must be replaced, not appended to, so it starts with content that would spoil any
  // comparison.
  std::string text = "stale";
  EXPECT_HR(S_OK, Base64Encode(bytes, lines, &text));
  return text;
}

// The type of `text` picks the narrow or the wide overload of Base64Decode. The 0xEE byte must be
// gone afterwards, even when nothing is decoded.
template <class Text>
std::string Decode(Text text) {
  std::vector<uint8_t> bytes = {0xEE};
  EXPECT_HR(S_OK, Base64Decode(text, &bytes));
  return {bytes.begin(), bytes.end()};
}

struct Vector {
  const char* bytes;
  const char* text;
};
// RFC 4648, section 10.
constexpr Vector kRfcVectors[] = {{"", ""},
                                  {"f", "Zg=="},
                                  {"fo", "Zm8="},
                                  {"foo", "Zm9v"},
                                  {"foob", "Zm9vYg=="},
                                  {"fooba", "Zm9vYmE="},
                                  {"foobar", "Zm9vYmFy"}};

TEST(Base64Test, KnownVectorsBothWays) {
  for (const Vector& v : kRfcVectors) {
    SCOPED_TRACE(v.bytes);
    EXPECT_EQ(v.text, Encode(BytesOf(v.bytes)));
    // The longest text here has 8 characters, so asking for lines of 76 must change nothing.
    EXPECT_EQ(v.text, Encode(BytesOf(v.bytes), Base64Lines::kCrLfEvery76));
    EXPECT_EQ(v.bytes, Decode(std::string_view(v.text)));
    // Each ASCII character becomes one UTF-16 unit. The temporary string lasts until the end of
    // the full expression, so the view into it stays valid during Decode.
    EXPECT_EQ(v.bytes, Decode(std::u16string_view(std::u16string(v.text, v.text + std::strlen(v.text)))));
  }
  // Every sextet value and the top bits of every byte.
  EXPECT_EQ("+/8=", Encode({0xFB, 0xFF}));
  // 256 bytes are 85 groups of three and one byte over, so this round trip also ends in "==".
  std::vector<uint8_t> all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
  EXPECT_EQ(std::string(all.begin(), all.end()), Decode(std::string_view(Encode(all))));
}

TEST(Base64Test, LinesBreakAfterEvery76CharactersButNotAtTheEnd) {
  struct Case {
    size_t bytes;
    std::vector<size_t> line_lengths;
  };
  // 57 bytes make 19 groups of four characters, exactly 76. 200 bytes make 67 groups, 268
  // characters: three lines of 76 and one of 40.
  const Case kCases[] = {
      {0, {}},          // no text, no line
      {56, {76}},       // 19 groups, padded: exactly one line
      {57, {76}},       // exactly one full line: no break after it
      {58, {76, 4}},    // one character group into the second line
      {114, {76, 76}},  // two full lines
      {115, {76, 76, 4}},
      {200, {76, 76, 76, 40}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bytes);
    std::vector<uint8_t> bytes(c.bytes);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    const std::string text = Encode(bytes, Base64Lines::kCrLfEvery76);
    std::vector<size_t> lengths;
    // The last line ends with the text instead of a break. A break at the very end would add no
    // empty line to `lengths`, as the loop stops there, so ends_with has to be asked separately
    // below.
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find("\r\n", start);
      if (end == std::string::npos) end = text.size();
      lengths.push_back(end - start);
      start = end == text.size() ? end : end + 2;
    }
    EXPECT_EQ(c.line_lengths, lengths);
    EXPECT_FALSE(text.ends_with("\r\n"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), Decode(std::string_view(text)));
  }
}

TEST(Base64Test, EncodedLengthMatchesTheTextAndRefusesOverflow) {
  // 240 bytes give 320 characters, enough for four breaks. The length counts both characters of
  // each break.
  for (size_t n = 0; n <= 240; ++n) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> bytes(n, 0x5A);
    for (Base64Lines lines : {Base64Lines::kOneLine, Base64Lines::kCrLfEvery76}) {
      size_t length = 0;
      ASSERT_TRUE(Base64EncodedLength(n, lines, &length));
      EXPECT_EQ(Encode(bytes, lines).size(), length);
    }
  }
  constexpr size_t kMax = std::numeric_limits<size_t>::max();
  // With a 64-bit size_t this is 2^62 - 1 groups, whose text has 2^64 - 4 characters. One more
  // byte starts another group and the length no longer fits; nor does it once line breaks are
  // added.
  const size_t largest = kMax / 4 * 3;  // four characters for every three bytes still fit
  size_t length = 0;
  EXPECT_TRUE(Base64EncodedLength(largest, Base64Lines::kOneLine, &length));
  EXPECT_EQ(kMax / 4 * 4, length);
  EXPECT_FALSE(Base64EncodedLength(largest + 1, Base64Lines::kOneLine, &length));
  EXPECT_FALSE(Base64EncodedLength(largest, Base64Lines::kCrLfEvery76, &length));
  EXPECT_FALSE(Base64EncodedLength(kMax, Base64Lines::kOneLine, &length));
  EXPECT_FALSE(Base64EncodedLength(kMax, Base64Lines::kCrLfEvery76, &length));
}

TEST(Base64Test, DecodingSkipsWhatIsNotInTheAlphabetAndStopsAtPadding) {
  struct Case {
    const char* what;
    std::string_view text;
    std::string bytes;
  };
  // Skipped characters do not end a group, so its characters are gathered across a line break. An
  // incomplete group gives the whole bytes it holds: "Zm8" carries 18 bits, two bytes, while a
  // lone "Y" carries 6 and gives none. The row with a NUL states its length of 9, since the view
  // would otherwise end at the zero.
  const Case kCases[] = {
      {"line breaks", "Zm9v\r\nYmFy", "foobar"},
      {"spaces and tabs", " Z m9\tv ", "foo"},
      {"a break inside a group, whole groups after it", "Zm9vYm\r\nFyZm9vYmFyZm9v", "foobarfoobarfoo"},
      {"other junk", "Zm9v!!*YmFy.", "foobar"},
      {"NUL inside", std::string_view("Zm9v\0YmFy", 9), "foobar"},
      {"bytes above 0x7F", "Zm9v\xC3\xA9YmFy", "foobar"},
      {"stops at padding", "Zg==Zm9v", "f"},
      {"stops at a lone =", "Zm9v=YmFy", "foo"},
      {"missing padding", "Zm8", "fo"},
      {"lone final character dropped", "Zm9vY", "foo"},
      {"only junk", "\r\n -!", ""},
      {"URL-safe characters are junk", "-_Zm9v", "foo"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.bytes, Decode(c.text));
  }
}

TEST(Base64Test, WideTextSkipsUnitsOutsideAscii) {
  // U+015A and U+017A have the low bytes of "Z" and "z": they must not decode as those.
  EXPECT_EQ("foobar", Decode(std::u16string_view(u"Zm9v\u015A\u017A\u00E9\u20ACYmFy")));
  // The fullwidth equals sign U+FF1D is skipped like the other units outside ASCII; the plain "="
  // after it is what ends the text.
  EXPECT_EQ("fo", Decode(std::u16string_view(u"Zm8\uFF1D=")));
}

TEST(Base64Test, BstrFormAndNullOutputs) {
  // 100 bytes are 34 groups, 136 characters, and one line break makes 138 units, which Length()
  // must count in full.
  const std::vector<uint8_t> bytes(100, 0xA5);
  Bstr text;
  ASSERT_HR(S_OK, Base64EncodeToBstr(bytes, Base64Lines::kCrLfEvery76, text.Out()));
  const std::string expected = Encode(bytes, Base64Lines::kCrLfEvery76);
  EXPECT_EQ(expected, text.Utf8());
  EXPECT_EQ(expected.size(), text.Length());
  Bstr empty;
  ASSERT_HR(S_OK, Base64EncodeToBstr({}, Base64Lines::kOneLine, empty.Out()));
  EXPECT_TRUE(empty.Empty());

  EXPECT_HR(E_POINTER, Base64Encode(bytes, Base64Lines::kOneLine, nullptr));
  EXPECT_HR(E_POINTER, Base64EncodeToBstr(bytes, Base64Lines::kOneLine, nullptr));
  EXPECT_HR(E_POINTER, Base64Decode(std::string_view("Zm9v"), nullptr));
}

}  // namespace

// The one-call decoder sets the expected bytes; each text is then fed in pieces of every size from
// one character to the whole. The decoder must carry an unfinished group, and the fact that it has
// met "=", from one call to the next, so each pass needs a new one.
TEST(Base64Test, StreamDecoderGivesTheWholeTextsBytesWhereverItIsCut) {
  // Skipped characters, a final group of three, and text after "=" that is not decoded.
  const std::string texts[] = {"Zm9v\r\nYmE=", "Zm9vYmFy", "Zm 9v\tYg==Zm9v", "Zm9vY", "QUJD\xC3\xA9RE\xE2\x82\xAC"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::vector<uint8_t> whole;
    ASSERT_HR(S_OK, Base64Decode(std::string_view(text), &whole));
    for (size_t piece = 1; piece <= text.size(); ++piece) {
      SCOPED_TRACE(piece);
      Base64StreamDecoder decoder;
      std::vector<uint8_t> out;
      for (size_t at = 0; at < text.size(); at += piece) {
        const std::string_view part = std::string_view(text).substr(at, piece);
        const size_t before = out.size();
        // Decode writes through a bare pointer, so room for its largest possible output is made
        // first; the vector is then cut to the count it returns.
        out.resize(before + Base64StreamDecoder::MaxDecodedSize(part.size()));
        out.resize(before + decoder.Decode(part, out.data() + before));
      }
      // A group left unfinished has at most three characters, 18 bits, so two bytes are enough for
      // the tail.
      uint8_t tail[2];
      const size_t last = decoder.Finish(tail);
      out.insert(out.end(), tail, tail + last);
      EXPECT_EQ(whole, out);
    }
  }
}

TEST(Base64Test, DecodingAtAnOffsetGivesThoseBytesOfTheWhole) {
  // Every window of texts with no padding, one "=" and two.
  for (size_t length : {0, 1, 2, 3, 4, 5, 6, 7, 100}) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    const std::string text = Encode(bytes);
    // The windows include empty ones, even at `offset == length`, and those must succeed.
    for (size_t offset = 0; offset <= length; ++offset) {
      for (size_t count = 0; offset + count <= length; ++count) {
        SCOPED_TRACE(std::to_string(length) + " bytes, " + std::to_string(count) + " from " +
                     std::to_string(offset));
        std::vector<uint8_t> out(count, 0xEE);
        ASSERT_TRUE(Base64DecodeAt(text, offset, out));
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + count), out);
      }
      // Asking for one byte more than is left after `offset` must be refused, not cut short.
      std::vector<uint8_t> past(length - offset + 1);
      EXPECT_FALSE(Base64DecodeAt(text, offset, past)) << "past the end from " << offset;
    }
  }
  uint8_t two[2];
  struct Refused {
    const char* text;
    uint64_t offset;
    const char* why;
  };
  // The output is two bytes long, which decides some rows: offset 5 of a six-byte text leaves just
  // one byte. Offset 3 is the first byte of the second group, where the "*" stands.
  const Refused kRefused[] = {
      {"Zm9vYmE", 0, "not a multiple of four characters"},
      {"Zm9v\r\nYmFy", 0, "a line break"},
      {"Zm9vY*Fy", 3, "a character outside the alphabet in a group read"},
      {"Zm=vYmFy", 0, "padding that is not at the end"},
      {"Zm9vYmFy", 5, "an offset past the end"},
      {"Zg==", uint64_t{1} << 62, "an offset far past the end"},
  };
  for (const Refused& refused : kRefused) {
    EXPECT_FALSE(Base64DecodeAt(refused.text, refused.offset, two)) << refused.why;
  }
  // Only the groups read are asked: a bad character elsewhere goes unseen.
  ASSERT_TRUE(Base64DecodeAt("Zm9v*mFy", 0, two));
  EXPECT_EQ('f', two[0]);
  EXPECT_EQ('o', two[1]);
}

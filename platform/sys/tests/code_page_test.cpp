#include "platform/sys/code_page.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sys/text.h"

namespace {

std::string Decoded(const CodePageDecoder& decoder, std::string_view bytes) {
  std::u16string out;
  decoder.Decode(bytes, &out);
  return Utf16ToUtf8(out);
}

TEST(CodePageTest, DecodesSingleAndDoubleByteCodePagesAsWindowsWritesThem) {
  struct Case {
    UINT code_page;
    const char* bytes;
    const char* text;
  };
  const Case kCases[] = {
      {1251, "\xcf\xf0\xe8\xe2\xe5\xf2", "Привет"},
      {1250, "\xa3\xf3\x64\x9f, \x9f\x6c\x75\x9d", "Łódź, źluť"},
      {1253, "\xc1\xe8\xde\xed\xe1", "Αθήνα"},
      {1254, "\xdd\x73\x74\x61\x6e\x62\x75\x6c \xfe", "İstanbul ş"},
      {1255, "\xf9\xec\xe5\xed", "שלום"},
      {1256, "\xd3\xe1\xc7\xe3", "سلام"},
      {874, "\xca\xc7\xd1\xca\xb4\xd5", "สวัสดี"},
      // Two-byte characters beside one-byte ones: ASCII and half-width katakana stand alone.
      {932, "\x93\xfa\x96\x7b abc \xb1", "日本 abc ｱ"},
      {936, "\xd6\xd0\xce\xc4", "中文"},
      {949, "\xc7\xd1\xb1\xdb", "한글"},
      {950, "\xa4\xa4\xa4\xe5", "中文"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code_page);
    const std::unique_ptr<CodePageDecoder> decoder = CodePageDecoder::Open(c.code_page);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(c.code_page, decoder->code_page());
    EXPECT_EQ(c.text, Decoded(*decoder, c.bytes));
  }
}

TEST(CodePageTest, LeadBytesAndBrokenPairs) {
  const std::unique_ptr<CodePageDecoder> japanese = CodePageDecoder::Open(932);
  ASSERT_TRUE(japanese);
  EXPECT_TRUE(japanese->double_byte());
  EXPECT_TRUE(japanese->IsLeadByte(0x81));
  EXPECT_TRUE(japanese->IsLeadByte(0xE0));
  EXPECT_FALSE(japanese->IsLeadByte('A'));
  EXPECT_FALSE(japanese->IsLeadByte(0xB1));
  // A lead byte alone at the end, and one before a byte that cannot follow it (the line end is
  // read again on its own).
  EXPECT_EQ("a\xEF\xBF\xBD", Decoded(*japanese, "a\x93"));
  EXPECT_EQ("\xEF\xBF\xBD\n", Decoded(*japanese, "\x93\n"));
  EXPECT_EQ(u'\uFFFD', japanese->single_bytes()[0x93]);

  const std::unique_ptr<CodePageDecoder> cyrillic = CodePageDecoder::Open(1251);
  ASSERT_TRUE(cyrillic);
  EXPECT_FALSE(cyrillic->double_byte());
  EXPECT_EQ(u'\u0416', cyrillic->single_bytes()[0xC6]);
  // 0x98, unassigned in Windows-1251, keeps its C1 code point as Windows reads it.
  EXPECT_EQ(u'\u0098', cyrillic->single_bytes()[0x98]);
}

TEST(CodePageTest, CodePagesWithoutAConverterOpenNothing) {
  // Johab, an unknown number, and the Unicode forms the callers read themselves.
  for (UINT code_page : {1361u, 12345u, 0u, 65001u, 1200u}) {
    SCOPED_TRACE(code_page);
    EXPECT_FALSE(CodePageDecoder::Open(code_page));
  }
}

}  // namespace

/*
 * Runs ReadRtf over short RTF texts and checks what reaches the RtfSink it is given. Accepted
 * input is compared as the sequence of calls, which a recording sink keeps and Joined turns into
 * one string; refused input is compared by its HRESULT alone. Long input goes to a sink that joins
 * the text pieces and measures them, and a failing sink shows that its error ends the reading and
 * comes back to the caller. Each table case gets a new sink.
 */
#include "zlvmig/text/rtf_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/sys/text.h"
#include "testing/hr_matchers.h"

namespace {

// Every call of the reader as one line: "{", "}", "\word", "\word-5", "*" for a symbol,
// "t:" with the text in UTF-8, "bin:" with the bytes.
class RecordingSink final : public RtfSink {
 public:
  std::vector<std::string> calls;

  HRESULT OnGroupStart() override {
    calls.push_back("{");
    return S_OK;
  }
  HRESULT OnGroupEnd() override {
    calls.push_back("}");
    return S_OK;
  }
  HRESULT OnControlWord(std::string_view word, bool has_parameter, int32_t parameter) override {
    // The parameter is added only when there is one, so \b0 is recorded as "\b0" and a bare \b as
    // "\b": a parameter of 0 stays apart from none.
    calls.push_back("\\" + std::string(word) + (has_parameter ? std::to_string(parameter) : ""));
    return S_OK;
  }
  HRESULT OnControlSymbol(char symbol) override {
    calls.push_back(std::string(1, symbol));
    return S_OK;
  }
  HRESULT OnText(std::u16string_view text) override {
    // Each call adds its own "t:", so an expected string also tells how text is grouped:
    // "t:a{b}c\d" holds only if the escaped characters arrive in one call with the letters.
    calls.push_back("t:" + Utf16ToUtf8(text));
    return S_OK;
  }
  HRESULT OnBinary(std::string_view data) override {
    calls.push_back("bin:" + std::string(data));
    return S_OK;
  }
};

std::string Repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

std::string Joined(const std::vector<std::string>& calls) {
  std::string out;
  for (const std::string& call : calls) out += (out.empty() ? "" : " ") + call;
  return out;
}

struct SequenceCase {
  const char* name;
  // A view with its own length, because one case has a NUL in the middle; made from a plain const
  // char* without the sv suffix, it would end there.
  std::string_view rtf;
  const char* expected;
};

TEST(RtfReaderTest, CallsTheSinkInDocumentOrder) {
  using namespace std::string_view_literals;
  const SequenceCase kCases[] = {
      {"words, parameters and delimiters", "{\\rtf1\\ansi\\deff0 {\\b bold}\\b0  x\\li-360 y}",
       "{ \\rtf1 \\ansi \\deff0 { \\b t:bold } \\b0 t: x \\li-360 t:y }"},
      {"escaped markup is text", "{\\rtf1 a\\{b\\}c\\\\d}", "{ \\rtf1 t:a{b}c\\d }"},
      {"line ends are not text, a backslash before one is a paragraph", "{\\rtf1 a\r\nb\\\nc}",
       "{ \\rtf1 t:ab \\par t:c }"},
      {"\\'hh in Windows-1252", "{\\rtf1\\ansi\\ansicpg1252 caf\\'e9 \\'80}",
       "{ \\rtf1 \\ansi \\ansicpg1252 t:café € }"},
      {"\\'hh in UTF-8", "{\\rtf1\\ansicpg65001 \\'c3\\'a1\\'e2\\'82\\'ac}",
       "{ \\rtf1 \\ansicpg65001 t:á€ }"},
      {"\\'hh in the font's character set, the document's code page outside it",
       "{\\rtf1\\ansicpg1251{\\fonttbl{\\f1\\fcharset161 \\'c1;}}\\'c1{\\f1 \\'c1}\\'c1}",
       "{ \\rtf1 \\ansicpg1251 { \\fonttbl { \\f1 \\fcharset161 t:Α; } } t:Б { \\f1 t:Α } t:Б }"},
      {"a lead byte and its trail byte, escaped or raw; a lead byte cut off by a group",
       "{\\rtf1\\ansicpg932 \\'93\\'fa\x8c\xea\x96{\\b\\'7b}}",
       "{ \\rtf1 \\ansicpg932 t:日語\xEF\xBF\xBD { \\b t:{ } }"},
      {"\\u skips one fallback character by default", "{\\rtf1 \\u233?\\u8364\\'80!}", "{ \\rtf1 t:é€! }"},
      {"\\uc2 skips two", "{\\rtf1\\uc2 \\u21834xyz}", "{ \\rtf1 t:啊z }"},
      {"\\uc0 skips none", "{\\rtf1\\uc0 \\u233 e}", "{ \\rtf1 t:ée }"},
      {"\\uc is kept per group", "{\\rtf1{\\uc0 \\u233 a}\\u233 bc}", "{ \\rtf1 { t:éa } t:éc }"},
      {"a group end ends the fallback", "{\\rtf1{\\uc3 \\u233}xyz}", "{ \\rtf1 { t:é } t:xyz }"},
      {"negative \\u is the code unit above 32767", "{\\rtf1 \\u-3913?\\u-10179?\\u-8704?}",
       "{ \\rtf1 t:\xEF\x82\xB7\xF0\x9F\x98\x80 }"},
      {"\\u out of range is the replacement character", "{\\rtf1 \\u9999999999?x}",
       "{ \\rtf1 t:\xEF\xBF\xBDx }"},
      {"character words and symbols", "{\\rtf1 a\\emdash b\\~c\\tab d\\bullet}",
       "{ \\rtf1 t:a\xE2\x80\x94"
       "b\xC2\xA0"
       "c\td\xE2\x80\xA2 }"},
      {"an ignorable destination", "{\\rtf1{\\*\\generator x;}}", "{ \\rtf1 { * \\generator t:x; } }"},
      {"\\bin hands over exactly its bytes", "{\\rtf1{\\pict\\bin4 {}\\\x01}z}",
       "{ \\rtf1 { \\pict bin:{}\\\x01 } t:z }"},
      {"NUL bytes are dropped", "{\\rtf1 a\0b}"sv, "{ \\rtf1 t:ab }"},
      {"what follows the document's group is ignored", "{\\rtf1 a}}}{\\b x}", "{ \\rtf1 t:a }"},
      {"open groups are closed at the end", "{\\rtf1{\\b a", "{ \\rtf1 { \\b t:a } }"},
      {"blanks before the document", "\r\n {\\rtf1}", "{ \\rtf1 }"},
      {"32 letters make a word", "{\\rtf1\\abcdefghijklmnopqrstuvwxyzabcdef}",
       "{ \\rtf1 \\abcdefghijklmnopqrstuvwxyzabcdef }"},
  };
  for (const SequenceCase& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    EXPECT_HR(S_OK, ReadRtf(c.rtf, &sink));
    EXPECT_EQ(c.expected, Joined(sink.calls));
  }
}

TEST(RtfReaderTest, RefusesMalformedInput) {
  // The header opens the first group and the loop adds the rest, so deep holds exactly
  // kRtfMaxGroupDepth open groups. None is closed, which is no error: the reader closes them at
  // the end.
  std::string deep = "{\\rtf1";
  for (int i = 1; i < kRtfMaxGroupDepth; ++i) deep += "{";
  struct Case {
    const char* name;
    std::string rtf;
    HRESULT expected;
  };
  const Case kCases[] = {
      {"empty", "", RTF_E_INVALID},
      {"not RTF", "hello", RTF_E_INVALID},
      {"a word that only starts like the header", "{\\rtfx}", RTF_E_INVALID},
      {"groups as deep as allowed", deep, S_OK},
      {"one group deeper", deep + "{", RTF_E_INVALID},
      {"a depth bomb", "{\\rtf1" + std::string(100000, '{'), RTF_E_INVALID},
      {"\\bin past the end", "{\\rtf1{\\pict\\bin10 abc}}", RTF_E_INVALID},
      {"\\bin of a negative length", "{\\rtf1\\bin-1 a}", RTF_E_INVALID},
      {"\\bin without a length", "{\\rtf1\\bin a}", RTF_E_INVALID},
      {"\\bin larger than any input", "{\\rtf1\\bin2147483647 a}", RTF_E_INVALID},
      {"\\u with eleven digits", "{\\rtf1\\u99999999999 a}", RTF_E_INVALID},
      {"\\'h cut by the end", "{\\rtf1 \\'4", RTF_E_INVALID},
      {"\\'h cut by a brace", "{\\rtf1 \\'4}", RTF_E_INVALID},
      {"\\' with letters that are not hex", "{\\rtf1 \\'zz}", RTF_E_INVALID},
      {"a backslash at the end", "{\\rtf1 a\\", RTF_E_INVALID},
      {"a word of 33 letters", "{\\rtf1\\abcdefghijklmnopqrstuvwxyzabcdefg}", RTF_E_INVALID},
      {"too large", "{\\rtf1 " + std::string(kRtfMaxInputSize, 'a') + "}", RTF_E_TOO_LARGE},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    EXPECT_HR(c.expected, ReadRtf(c.rtf, &sink));
  }
}

// Long text reaches the sink in pieces, none of which splits a UTF-8 character.
TEST(RtfReaderTest, HandsLongTextOverInPieces) {
  class PieceSink final : public RtfSink {
   public:
    std::u16string text;
    size_t largest = 0;
    int pieces = 0;
    HRESULT OnGroupStart() override { return S_OK; }
    HRESULT OnGroupEnd() override { return S_OK; }
    HRESULT OnControlWord(std::string_view, bool, int32_t) override { return S_OK; }
    HRESULT OnControlSymbol(char) override { return S_OK; }
    HRESULT OnText(std::u16string_view piece) override {
      text += piece;
      largest = std::max(largest, piece.size());
      ++pieces;
      return S_OK;
    }
    HRESULT OnBinary(std::string_view) override { return S_OK; }
  };
  struct Case {
    const char* name;
    std::string body;
    std::u16string expected;
  };
  std::string escapes;
  for (int i = 0; i < 70001; ++i) escapes += "\\'e9";
  // Each text is longer than the 65536 units a piece may hold, so at least two pieces must come. A
  // single x in front puts two-byte characters at bytes 1 and 2, 3 and 4, so a cut after an even
  // number of bytes would split one. With 81 repeated, a byte alone does not tell lead from trail;
  // pairs have to be followed from the start.
  const Case kCases[] = {
      {"plain bytes", std::string(200001, 'a'), std::u16string(200001, u'a')},
      {"escapes", escapes, std::u16string(70001, u'\u00E9')},
      {"UTF-8 across the pieces",
       "\\ansicpg65001 x" +
           [] {
             std::string text;
             for (int i = 0; i < 70001; ++i) text += "\xC3\xA1";
             return text;
           }(),
       u"x" + std::u16string(70001, u'\u00E1')},
      {"an escape before a long run", "\\'e9" + std::string(70000, 'a'),
       u"\u00E9" + std::u16string(70000, u'a')},
      {"UTF-8 escapes before a long run", "\\ansicpg65001 \\'c3\\'a9" + std::string(70000, 'a'),
       u"\u00E9" + std::u16string(70000, u'a')},
      // Pieces end between pairs of a double-byte code page, also where a trail byte is one
      // that could lead.
      {"Shift-JIS pairs across the pieces", "\\ansicpg932 x" + Repeated("\x93\xfa", 70001),
       u"x" + std::u16string(70001, u'\u65E5')},
      {"trail bytes that could lead", "\\ansicpg932 x" + Repeated("\x81\x81", 70001),
       u"x" + std::u16string(70001, u'\uFF1D')},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PieceSink sink;
    EXPECT_HR(S_OK, ReadRtf("{\\rtf1 " + c.body + "}", &sink));
    // Compared inside EXPECT_TRUE so that a failure prints the first 20 units instead of two
    // strings of 70000 units or more.
    EXPECT_TRUE(sink.text == c.expected) << Utf16ToUtf8(sink.text.substr(0, 20));
    EXPECT_GT(sink.pieces, 1);
    EXPECT_LE(sink.largest, size_t{64} << 10);
  }
}

TEST(RtfReaderTest, StopsAtTheSinksFailure) {
  class FailingSink final : public RtfSink {
   public:
    int texts = 0;
    HRESULT OnGroupStart() override { return S_OK; }
    HRESULT OnGroupEnd() override { return S_OK; }
    HRESULT OnControlWord(std::string_view, bool, int32_t) override { return S_OK; }
    HRESULT OnControlSymbol(char) override { return S_OK; }
    HRESULT OnText(std::u16string_view) override {
      ++texts;
      return E_ABORT;
    }
    HRESULT OnBinary(std::string_view) override { return S_OK; }
  } sink;
  // The input holds three texts parted by \par, so a count of 1 shows that the reading stopped at
  // the first failure and did not merely report it afterwards.
  EXPECT_HR(E_ABORT, ReadRtf("{\\rtf1 a\\par b\\par c}", &sink));
  EXPECT_EQ(1, sink.texts);
  // A null sink is refused although the text itself is valid.
  EXPECT_HR(E_POINTER, ReadRtf("{\\rtf1}", nullptr));
}

}  // namespace

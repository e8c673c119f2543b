#include "platform/sys/text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/sys/win_errors.h"

namespace {

std::string Hex(std::string_view bytes) {
  std::string out;
  char part[4];
  for (unsigned char b : bytes) {
    snprintf(part, sizeof part, "%02X ", b);
    out += part;
  }
  return out;
}

std::string Hex(std::u16string_view units) {
  std::string out;
  char part[6];
  for (char16_t u : units) {
    snprintf(part, sizeof part, "%04X ", static_cast<unsigned>(u));
    out += part;
  }
  return out;
}

TEST(TextTest, Utf8AndUtf16RoundTrip) {
  struct Case {
    const char* utf8;
    std::u16string utf16;
  };
  const Case kCases[] = {
      {"", u""},
      {"plain ASCII ~\x7f", u"plain ASCII ~\x7f"},
      // Runs of ASCII longer and shorter than eight bytes between other forms.
      {"more than eight\xc3\xa9" "abc\xe2\x82\xac" "0123456789abcdefg\xf0\x9f\x98\x80xy",
       u"more than eight\u00e9abc\u20ac0123456789abcdefg\U0001F600xy"},
      {"\xc2\x80 \xc3\xa9 \xdf\xbf", u"\u0080 \u00e9 \u07ff"},              // two-byte forms
      {"\xe0\xa0\x80 \xe2\x82\xac \xef\xbf\xbf", u"\u0800 \u20ac \uffff"},  // three-byte forms
      {"\xed\x9f\xbf \xee\x80\x80", u"\ud7ff \ue000"},                      // around the surrogates
      {"\xf0\x90\x80\x80", u"\U00010000"},                                  // four-byte forms
      {"a\xf0\x9f\x98\x80z", u"a\U0001F600z"},
      {"\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Hex(c.utf8));
    EXPECT_EQ(Hex(c.utf16), Hex(Utf8ToUtf16(c.utf8)));
    EXPECT_EQ(Hex(c.utf8), Hex(Utf16ToUtf8(c.utf16)));
  }
  // A zero character is text like any other.
  EXPECT_EQ(std::u16string(u"a\0b", 3), Utf8ToUtf16(std::string_view("a\0b", 3)));
}

TEST(TextTest, InvalidUtf8BecomesReplacementCharacters) {
  // Each broken-off sequence is one U+FFFD, each byte that cannot start one another, and the
  // text around them survives.
  struct Case {
    std::string_view utf8;
    std::u16string utf16;
  };
  const Case kCases[] = {
      {"\x80", u"\ufffd"},  // a lone continuation byte
      {"\xbf\x80", u"\ufffd\ufffd"},
      {"\xff\xfe", u"\ufffd\ufffd"},  // bytes no sequence starts with
      {"\xc3", u"\ufffd"},            // cut short at the end
      {"\xe2\x82", u"\ufffd"},
      {"\xf0\x9f\x98", u"\ufffd"},
      {"\xe2\x82\x41", u"\ufffdA"},  // cut short by an ASCII byte
      {"a\xf0\x9f\x98z", u"a\ufffdz"},
      {"\xc3\xc3\xa9", u"\ufffd\u00e9"},  // cut short by a new sequence
      {"\xc0\x80", u"\ufffd\ufffd"},      // overlong forms
      {"\xc1\xbf", u"\ufffd\ufffd"},
      {"\xe0\x80\xaf", u"\ufffd\ufffd\ufffd"},
      {"\xf0\x80\x80\xaf", u"\ufffd\ufffd\ufffd\ufffd"},
      {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},            // an encoded surrogate
      {"\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},  // past U+10FFFF
      {"\xf5\x80\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},
      {std::string_view("\xe2\x82\0", 3), std::u16string(u"\ufffd\0", 2)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Hex(c.utf8));
    EXPECT_EQ(Hex(c.utf16), Hex(Utf8ToUtf16(c.utf8)));
  }
}

TEST(TextTest, UnpairedSurrogatesBecomeReplacementCharacters) {
  struct Case {
    std::u16string utf16;
    const char* utf8;
  };
  const Case kCases[] = {
      {u"\xd800", "\xef\xbf\xbd"},
      {u"\xdc00", "\xef\xbf\xbd"},
      {u"a\xd83dz", "a\xef\xbf\xbdz"},
      {u"\xde00\xd83d", "\xef\xbf\xbd\xef\xbf\xbd"},  // the two halves in the wrong order
      {u"\xd83d\xd83d\xde00", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Hex(c.utf16));
    EXPECT_EQ(Hex(c.utf8), Hex(Utf16ToUtf8(c.utf16)));
  }
}

TEST(TextTest, Windows1252HighBytes) {
  // 0x80..0x9F, where Windows-1252 differs from Latin-1; the five unassigned bytes keep their
  // C1 code points.
  const char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                              0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                              0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                              0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string byte(1, static_cast<char>(b));
    const char16_t expected = (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : static_cast<char16_t>(b);
    const std::u16string wide = AnsiToUtf16(byte);
    ASSERT_EQ(1u, wide.size());
    EXPECT_EQ(expected, wide[0]);
    EXPECT_EQ(byte, Utf16ToAnsi(wide));
    EXPECT_EQ(b, AnsiByteOf(expected));
  }
}

// Stored text read back as it was written: valid UTF-8 beyond ASCII as UTF-8, anything else
// (ASCII, bytes that are not UTF-8) as Windows-1252.
TEST(TextTest, Utf8OrAnsiReadsEachAsItWasStored) {
  struct Case {
    std::string stored;
    std::u16string text;
    bool utf8;
  };
  const Case kCases[] = {
      {"http://kb/a", u"http://kb/a", false},
      {"caf\xc3\xa9 \xe2\x82\xac", u"caf\u00e9 \u20ac", true},
      {"caf\xe9 \x80", u"caf\u00e9 \u20ac", false},       // Windows-1252
      {"\xc3\xa9\xe9", u"\u00c3\u00a9\u00e9", false},  // UTF-8 then a byte that is not: all ANSI
      {"", u"", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.stored);
    bool utf8 = !c.utf8;
    EXPECT_EQ(c.text, Utf8OrAnsiToUtf16(c.stored, &utf8));
    EXPECT_EQ(c.utf8, utf8);
    EXPECT_EQ(c.text, Utf8OrAnsiToUtf16(c.stored));
  }
}

TEST(TextTest, Windows1252CannotHold) {
  struct Case {
    std::u16string utf16;
    std::string ansi;
  };
  const Case kCases[] = {
      {u"caf\u00e9 \u20ac5", "caf\xe9 \x80\x35"},
      {u"\u0100", "?"},  // Latin Extended-A outside the code page
      {u"\u4e2d\u6587", "??"},
      {u"a\U0001F600b", "a?b"},       // one character, one "?"
      {u"\xd800x", "?x"},             // an unpaired surrogate
      {u"\u00ff\u0178", "\xff\x9f"},  // ÿ is Latin-1, Ÿ is in the 0x80 row
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Hex(c.utf16));
    EXPECT_EQ(Hex(c.ansi), Hex(Utf16ToAnsi(c.utf16)));
  }
  // The units with no byte: the Latin-1 row the code page replaces, and characters past it.
  for (int c : {0x80, 0x9F, 0x100, 0x4E2D, 0xD800, 0xFFFD})
    EXPECT_EQ(-1, AnsiByteOf(static_cast<char16_t>(c))) << c;
}

TEST(TextTest, EscapeControls) {
  const std::pair<std::u16string, std::u16string> kCases[] = {
      {u"plain ñame", u"plain ñame"},
      {u"a\nb\r\n", u"a\\x0Ab\\x0D\\x0A"},
      {u"\x1B[2J\x7F", u"\\x1B[2J\\x7F"},
      {std::u16string(1, u'\0') + u"x", u"\\x00x"},
      {u"", u""},
      // C1 controls (U+009B opens a control sequence as ESC [ does) and the line and
      // paragraph separators; the characters around them stay.
      {u"a\u009B2Jb\u0085c\u0080\u009F", u"a\\x9B2Jb\\x85c\\x80\\x9F"},
      {u"uno\u2028dos\u2029", u"uno\\u2028dos\\u2029"},
      {u"\u00A0\u00FF\u2027\u202A", u"\u00A0\u00FF\u2027\u202A"},
  };
  for (const auto& [text, escaped] : kCases) EXPECT_EQ(escaped, EscapeControls(text));
}

TEST(TextTest, FoldCase) {
  struct Case {
    std::u16string in;
    std::u16string folded;
  };
  const Case kCases[] = {
      {u"", u""},
      {u"Software\\Classes\\clsid", u"SOFTWARE\\CLASSES\\CLSID"},
      {u"az AZ 09 _-{}", u"AZ AZ 09 _-{}"},
      {u"\u00e9t\u00e9 \u00f1and\u00fa", u"\u00c9T\u00c9 \u00d1AND\u00da"},
      {u"\u00ff", u"\u0178"},
      {u"\u00df", u"\u00df"},  // ß has no one-character upper case: the length never changes
      {u"\u03c3\u03c2", u"\u03a3\u03a3"},
      {u"\U0001F600", u"\U0001F600"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Hex(c.in));
    EXPECT_EQ(Hex(c.folded), Hex(FoldCase(c.in)));
  }
  EXPECT_EQ(FoldCase(u"Stra\u00dfe"), FoldCase(u"STRA\u00dfE"));
}

TEST(TextTest, MatchWildcards) {
  struct Case {
    std::u16string text, pattern;
    bool matches;
  };
  const Case kCases[] = {
      {u"", u"", true},
      {u"", u"*", true},
      {u"", u"?", false},
      {u"a", u"", false},
      {u"INFORME.XML", u"*.XML", true},
      {u"INFORME.XML.BAK", u"*.XML", false},
      {u"A.B.C", u"*.*", true},
      {u"ABC", u"A?C", true},
      {u"AC", u"A?C", false},
      {u"ABCBC", u"A*BC", true},  // the star gives back what the last "BC" needs
      {u"AXBXC", u"*X*X*", true},
      {u"*X", u"*", true},      // a star in the text is an ordinary character
      {u"*X", u"\\*X", false},  // there is no escape
      {u"A*B", u"A?B", true},
      {u"abc", u"ABC", false},  // code units as they stand: folding is the caller's
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text) + " ~ " + Utf16ToUtf8(c.pattern));
    EXPECT_EQ(c.matches, MatchWildcards(c.text, c.pattern, u'*', u'?'));
  }
  // Other wildcard characters, as queries use them: the file wildcards are plain there.
  EXPECT_TRUE(MatchWildcards(u"PEDIDO*", u"PED%*", u'%', u'_'));
  EXPECT_FALSE(MatchWildcards(u"PEDIDOS", u"PED%*", u'%', u'_'));
  EXPECT_TRUE(MatchWildcards(u"PEDIDO", u"P_DID%", u'%', u'_'));
  // Many stars over a long text that never matches stay within length times pattern.
  const std::u16string text(20000, u'A');
  EXPECT_FALSE(MatchWildcards(text, u"*A*A*A*A*A*A*A*A*B", u'*', u'?'));
}

TEST(TextTest, MultiByteToWideCharSizes) {
  struct Case {
    UINT code_page;
    const char* in;
    int in_len;
    std::u16string expected;  // with the terminator when in_len is -1
  };
  const Case kCases[] = {
      {CP_UTF8, "h\xc3\xa9llo", -1, std::u16string(u"h\u00e9llo\0", 6)},
      {CP_UTF8, "h\xc3\xa9llo", 3, u"h\u00e9"},
      {CP_UTF8, "\xf0\x9f\x98\x80", -1, std::u16string(u"\U0001F600\0", 3)},
      {CP_UTF8, "", -1, std::u16string(1, u'\0')},
      // A sequence cut short by the terminator must not take the terminator with it.
      {CP_UTF8, "ab\xe2\x82", -1, std::u16string(u"ab\ufffd\0", 4)},
      {CP_ACP, "\x80\x9f\xff", -1, std::u16string(u"\u20ac\u0178\u00ff\0", 4)},
      {CP_1252, "\x93q\x94", 3, u"\u201cq\u201d"},
      {CP_THREAD_ACP, "x", 1, u"x"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Hex(c.in));
    const int needed = MultiByteToWideChar(c.code_page, 0, c.in, c.in_len, nullptr, 0);
    EXPECT_EQ(static_cast<int>(c.expected.size()), needed);
    std::u16string out(c.expected.size() + 4, u'#');
    EXPECT_EQ(needed, MultiByteToWideChar(c.code_page, 0, c.in, c.in_len, out.data(), needed));
    out.resize(c.expected.size());
    EXPECT_EQ(Hex(c.expected), Hex(out));
  }
}

TEST(TextTest, MultiByteToWideCharErrors) {
  WCHAR out[4];
  struct Case {
    const char* name;
    const char* in;
    int in_len;
    WCHAR* out;
    int out_len;
    DWORD error;
  };
  const Case kCases[] = {
      {"output one short", "abcd", -1, out, 4, ERROR_INSUFFICIENT_BUFFER},
      {"no input", nullptr, -1, out, 4, ERROR_INVALID_PARAMETER},
      {"empty input", "abc", 0, out, 4, ERROR_INVALID_PARAMETER},
      {"length below -1", "abc", -2, out, 4, ERROR_INVALID_PARAMETER},
      {"negative output", "abc", -1, out, -1, ERROR_INVALID_PARAMETER},
      {"no output with a size", "abc", -1, nullptr, 4, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, 0, c.in, c.in_len, c.out, c.out_len));
    EXPECT_EQ(c.error, GetLastError());
  }
}

TEST(TextTest, WideCharToMultiByteSizes) {
  struct Case {
    UINT code_page;
    std::u16string in;
    int in_len;
    std::string expected;
    bool used_default;
  };
  const Case kCases[] = {
      {CP_UTF8, u"\u20ac", -1, std::string("\xe2\x82\xac\0", 4), false},
      {CP_UTF8, u"a\U0001F600", 3, "a\xf0\x9f\x98\x80", false},
      {CP_UTF8, u"a\xd800", 2, "a\xef\xbf\xbd", false},
      {CP_ACP, u"\u20ac\u00e9", -1, std::string("\x80\xe9\0", 3), false},
      {CP_ACP, u"\u0100\U0001F600.", 4, "??.", true},
      {CP_1252, u"ok", 2, "ok", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Hex(c.in));
    const int needed =
        WideCharToMultiByte(c.code_page, 0, c.in.c_str(), c.in_len, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(static_cast<int>(c.expected.size()), needed);
    std::string out(c.expected.size() + 4, '#');
    BOOL used_default = -1;
    BOOL* used = c.code_page == CP_UTF8 ? nullptr : &used_default;
    EXPECT_EQ(needed,
              WideCharToMultiByte(c.code_page, 0, c.in.c_str(), c.in_len, out.data(), needed, nullptr, used));
    out.resize(c.expected.size());
    EXPECT_EQ(Hex(c.expected), Hex(out));
    if (used) {
      EXPECT_EQ(c.used_default ? TRUE : FALSE, used_default);
    }
  }
}

TEST(TextTest, WideCharToMultiByteDefaultCharAndErrors) {
  char out[8];
  BOOL used_default = FALSE;
  EXPECT_EQ(3, WideCharToMultiByte(CP_ACP, 0, u"a\u4e2db", 3, out, 8, "*", &used_default));
  EXPECT_EQ("a*b", std::string(out, 3));
  EXPECT_EQ(TRUE, used_default);

  SetLastError(0);
  EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, 0, u"\u20ac", -1, out, 3, nullptr, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  SetLastError(0);
  EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, 0, u"abc", 0, out, 8, nullptr, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  SetLastError(0);
  EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, 0, nullptr, -1, out, 8, nullptr, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

TEST(TextTest, StrLen16) {
  EXPECT_EQ(0u, StrLen16(nullptr));
  EXPECT_EQ(0u, StrLen16(u""));
  EXPECT_EQ(2u, StrLen16(u"\U0001F600"));
}

}  // namespace

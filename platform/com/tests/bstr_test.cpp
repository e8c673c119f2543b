/*
 * Checks length-prefixed UTF-16 strings at two levels: the Sys functions, which work on a bare
 * pointer, and the Bstr class, which owns one. The first tests look at the memory itself, with the
 * byte count stored before the text and the zero after it, and at what reallocation keeps. The
 * later ones convert to and from UTF-8 and follow a pointer through move, copy and detach. Strings
 * held as bare pointers are freed by the tests with SysFreeString.
 */
#include "platform/com/bstr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// `bstr` must not be null, as the count is read from the four bytes in front of it. Copying it out
// avoids reading character memory through an integer pointer.
uint32_t StoredByteLength(BSTR bstr) {
  uint32_t length;
  std::memcpy(&length, reinterpret_cast<const char*>(bstr) - sizeof length, sizeof length);
  return length;
}

TEST(BstrTest, AllocationKeepsLengthBeforeAndZeroAfter) {
  const char16_t with_zero[] = {u'a', u'\0', u'b'};
  struct Case {
    const char* name;
    BSTR bstr;
    std::u16string expected;
  };
  // All strings are allocated here, before the loop that checks and frees them. Length 0 gives an
  // allocated empty string, not null, and a null text gives zeros.
  const Case cases[] = {
      {"SysAllocString", SysAllocString(u"h\u00e9llo"), u"h\u00e9llo"},
      {"SysAllocString empty", SysAllocString(u""), u""},
      {"SysAllocStringLen embedded zero", SysAllocStringLen(with_zero, 3), std::u16string(with_zero, 3)},
      {"SysAllocStringLen prefix", SysAllocStringLen(u"abcdef", 2), u"ab"},
      {"SysAllocStringLen null text", SysAllocStringLen(nullptr, 3), std::u16string(3, u'\0')},
      {"SysAllocStringLen zero", SysAllocStringLen(nullptr, 0), u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(nullptr, c.bstr);
    EXPECT_EQ(c.expected.size(), SysStringLen(c.bstr));
    EXPECT_EQ(c.expected.size() * 2, SysStringByteLen(c.bstr));
    EXPECT_EQ(c.expected.size() * 2, StoredByteLength(c.bstr));
    EXPECT_EQ(c.expected, std::u16string(c.bstr, SysStringLen(c.bstr)));
    EXPECT_EQ(u'\0', c.bstr[c.expected.size()]);
    SysFreeString(c.bstr);
  }
}

TEST(BstrTest, NullIsTheEmptyString) {
  EXPECT_EQ(nullptr, SysAllocString(nullptr));
  EXPECT_EQ(0u, SysStringLen(nullptr));
  EXPECT_EQ(0u, SysStringByteLen(nullptr));
  SysFreeString(nullptr);
}

TEST(BstrTest, ByteLengthMayBeOdd) {
  struct Case {
    const char* bytes;
    UINT length;
    UINT characters;
  };
  // A character is a whole pair of bytes, so 3 bytes count as 1 character and 5 as 2.
  const Case cases[] = {{"abc", 3, 1}, {"abcd", 4, 2}, {"a", 1, 0}, {nullptr, 5, 2}, {"", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.bytes ? c.bytes : "(null)") << " " << c.length);
    BSTR bstr = SysAllocStringByteLen(c.bytes, c.length);
    ASSERT_NE(nullptr, bstr);
    EXPECT_EQ(c.length, SysStringByteLen(bstr));
    EXPECT_EQ(c.characters, SysStringLen(bstr));
    const char* bytes = reinterpret_cast<const char*>(bstr);
    if (c.bytes) {
      EXPECT_EQ(0, std::memcmp(c.bytes, bytes, c.length));
    } else {
      EXPECT_EQ(std::string(c.length, '\0'), std::string(bytes, c.length));
    }
    // A zero character follows the bytes, and the text ends as a UTF-16 string too.
    EXPECT_EQ('\0', bytes[c.length]);
    EXPECT_EQ('\0', bytes[c.length + 1]);
    // For 3 bytes this is index 2, bytes 4 and 5, so an odd length is followed by three zero
    // bytes.
    EXPECT_EQ(u'\0', bstr[(c.length + 1) / 2]);
    SysFreeString(bstr);
  }
}

TEST(BstrTest, ReAllocMayReadFromTheOldString) {
  BSTR bstr = SysAllocString(u"hello world");
  // The source lies inside the string being replaced, so the new string must be filled before the
  // old one is freed.
  ASSERT_TRUE(SysReAllocString(&bstr, bstr + 6));
  EXPECT_EQ(u"world", std::u16string(bstr));
  EXPECT_EQ(5u, SysStringLen(bstr));

  // Without text the old characters are kept as far as they reach.
  ASSERT_TRUE(SysReAllocStringLen(&bstr, nullptr, 3));
  EXPECT_EQ(u"wor", std::u16string(bstr, SysStringLen(bstr)));
  ASSERT_TRUE(SysReAllocStringLen(&bstr, nullptr, 5));
  EXPECT_EQ(std::u16string(u"wor\0\0", 5), std::u16string(bstr, SysStringLen(bstr)));

  // A null text succeeds and leaves a null pointer, from which the next call can allocate again.
  ASSERT_TRUE(SysReAllocString(&bstr, nullptr));
  EXPECT_EQ(nullptr, bstr);
  ASSERT_TRUE(SysReAllocStringLen(&bstr, u"abc", 2));
  EXPECT_EQ(u"ab", std::u16string(bstr));
  EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
  SysFreeString(bstr);
}

TEST(BstrTest, OwnerConvertsUtf8BothWays) {
  const std::string texts[] = {"", "plain", "a\xC3\xB1o \xE2\x82\xAC", "\xF0\x9F\x93\x9A book"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    Bstr bstr = Bstr::FromUtf8(text);
    ASSERT_NE(nullptr, bstr.Get());
    EXPECT_EQ(text, bstr.Utf8());
  }
  // Code units, not code points: the book is a surrogate pair.
  EXPECT_EQ(7u, Bstr::FromUtf8("\xF0\x9F\x93\x9A book").Length());
  EXPECT_EQ(u"a\u00f1o \u20ac", Bstr::FromUtf8("a\xC3\xB1o \xE2\x82\xAC").View());
}

TEST(BstrTest, OwnerHandsOnAndCopies) {
  Bstr empty;
  EXPECT_TRUE(empty.Empty());
  EXPECT_EQ(nullptr, empty.Copy());
  EXPECT_EQ("", empty.Utf8());

  Bstr first(u"first");
  BSTR raw = first.Get();
  Bstr moved(std::move(first));
  EXPECT_EQ(nullptr, first.Get());
  EXPECT_EQ(raw, moved.Get());

  // Copy returns a bare pointer that the caller owns; Adopt takes it over, and without that it
  // would leak.
  Bstr copy = Bstr::Adopt(moved.Copy());
  EXPECT_NE(moved.Get(), copy.Get());
  EXPECT_EQ(moved.View(), copy.View());

  *copy.Out() = SysAllocString(u"second");
  EXPECT_EQ(u"second", copy.View());
  // Detach gives up ownership, so the string has to be freed by hand.
  BSTR detached = copy.Detach();
  EXPECT_EQ(nullptr, copy.Get());
  SysFreeString(detached);
}

}  // namespace

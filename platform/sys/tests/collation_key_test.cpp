// Sort keys order texts as CompareString does, for each flag set.
#include "platform/sys/collation_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sys/text.h"

namespace {

int Sign(int value) {
  return (value > 0) - (value < 0);
}

TEST(CollationKeyTest, OrdersAsCompareString) {
  const char16_t* kTexts[] = {u"",       u"a",      u"A",      u"b",   u"coop", u"co-op", u"cop", u"co'op",
                              u"résumé", u"resume", u"Resume", u"a b", u"ab",   u"ñu",    u"nu",  u"zeta"};
  for (DWORD flags : {DWORD{0}, DWORD{NORM_IGNORECASE}, DWORD{NORM_IGNORESYMBOLS}, DWORD{SORT_STRINGSORT},
                      DWORD{NORM_IGNORENONSPACE}}) {
    for (const char16_t* a : kTexts) {
      for (const char16_t* b : kTexts) {
        SCOPED_TRACE(Utf16ToUtf8(a) + " / " + Utf16ToUtf8(b) + " flags " + std::to_string(flags));
        const int compared = CompareString(0x0C0A, flags, a, -1, b, -1);
        ASSERT_NE(0, compared);
        const std::string key_a = CollationSortKey(0x0C0A, flags, a);
        const std::string key_b = CollationSortKey(0x0C0A, flags, b);
        ASSERT_FALSE(key_a.empty());
        EXPECT_EQ(compared - CSTR_EQUAL, Sign(key_a.compare(key_b)));
      }
    }
  }
  EXPECT_TRUE(CollationSortKey(LOCALE_USER_DEFAULT, 0x80000000u, u"a").empty());
}

// Keys are remembered per thread for texts keyed again: a text keyed under one locale, then
// under another, then again, gets each locale's own key every time, and keying many texts
// (more than are remembered) gives each the key it got at first.
TEST(CollationKeyTest, KeyedAgainGivesTheSameKey) {
  constexpr LCID kSpanish = 0x0C0A, kEnglish = 0x0409;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (LCID lcid : {kSpanish, kEnglish}) {
      const int compared = CompareString(lcid, 0, u"ñu", -1, u"nz", -1);
      EXPECT_EQ(compared - CSTR_EQUAL,
                Sign(CollationSortKey(lcid, 0, u"ñu").compare(CollationSortKey(lcid, 0, u"nz"))));
    }
  }
  EXPECT_NE(CollationSortKey(kSpanish, 0, u"ñu"), CollationSortKey(kSpanish, NORM_IGNORENONSPACE, u"ñu"));
  std::vector<std::string> first;
  for (int i = 0; i < 3000; ++i)
    first.push_back(CollationSortKey(kSpanish, 0, u"Parámetro" + Utf8ToUtf16(std::to_string(i))));
  for (int i = 0; i < 3000; ++i) {
    ASSERT_EQ(first[i], CollationSortKey(kSpanish, 0, u"Parámetro" + Utf8ToUtf16(std::to_string(i)))) << i;
  }
}

}  // namespace

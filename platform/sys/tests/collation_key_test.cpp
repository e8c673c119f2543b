// Sort keys order texts as CompareString does, for each flag set.
#include <gtest/gtest.h>

#include <string>

#include "platform/sys/collation_key.h"
#include "platform/sys/text.h"

namespace {

int Sign(int value) {
  return (value > 0) - (value < 0);
}

TEST(CollationKeyTest, OrdersAsCompareString) {
  const char16_t* kTexts[] = {u"",     u"a",     u"A",      u"b",    u"coop", u"co-op", u"cop", u"co'op",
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

}  // namespace

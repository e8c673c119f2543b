// The cell values of a table document: identifiers in either form, spans kept inside the grid
// and font sizes written and read with "." in every locale.
#include "diagrams/src/table_cells.h"

#include <gtest/gtest.h>

#include "common/shared/zshared.h"
#include "platform/sys/text.h"
#include "testing/hr_matchers.h"
#include "testing/scoped_env.h"

namespace {

using zelvo::zdiagram::CellIdFromText;
using zelvo::zdiagram::ClampSpan;
using zelvo::zdiagram::SizeFromText;
using zelvo::zdiagram::SizeText;

// Runs three table-driven checks of the conversions between the text stored in a table document
// and the values its cells use, with no diagram or server involved. The functions under test share
// no state, so the tests can run in any order, and the trace in each loop tells which row failed.
// The identifier below is the value that the first three accepted spellings must all yield.
constexpr ZID kId = ZIdFromBytes({0x4E, 0x2B, 0x0C, 0x7A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99,
                                  0xAA, 0xBB, 0xCC});

TEST(TableCellsTest, AnIdentifierInEitherFormNamesAnObjectAndNothingElseDoes) {
  struct Case {
    const char16_t* text;
    bool names;
    ZID id;
  };
  // The plain form lists the sixteen bytes in order, while the braced form prints the first three
  // GUID fields as little-endian numbers, so the bytes 4E 2B 0C 7A appear there as 7A0C2B4E.
  const Case kCases[] = {
      {u"4E2B0C7A1122334455667788" u"99AABBCC", true, kId},
      {u"4e2b0c7a1122334455667788" u"99aabbcc", true, kId},
      {u"{7A0C2B4E-2211-4433-5566-778899AABBCC}", true, kId},
      {u".rinvoke", true, ZIdKey(".rinvoke")},
      {u"", false, {}},
      {u"0", false, {}},
      {u"4E2B0C7A", false, {}},                                  // too short
      {u"4E2B0C7A1122334455667788" u"99AABBCCDD", false, {}},    // too long
      {u"4E2B0C7A1122334455667788" u"99AABBCX", false, {}},      // not hexadecimal
      {u"{7A0C2B4E-2211-4433-5566-778899AABBCC", false, {}},     // brace not closed
      {u"{zzzzzzzz-2211-4433-5566-778899AABBCC}", false, {}},
      {u".r invoke", false, {}},
      {u".\u00E1", false, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    ZID id{};
    EXPECT_EQ(c.names, CellIdFromText(c.text, &id));
    if (c.names) {
      EXPECT_TRUE(InlineIsEqualZID(c.id, id));
    }
  }
}

TEST(TableCellsTest, SpansStayInsideTheGrid) {
  struct Case {
    LONG at, span, count, clamped;
  };
  // A span counts the cells covered beyond the first, so its limit is count - 1 - at: at column 1
  // of 4, a span of 5 becomes 2. In the 0x7FFFFFFE row, adding at and span would overflow a LONG.
  const Case kCases[] = {
      {1, 5, 4, 2},   {0, 2, 4, 2}, {0, 3, 4, 3}, {0, 4, 4, 3},      {3, 1, 4, 0},
      {0, -3, 4, 0},  {2, 0, 4, 0}, {0, 0x7FFFFFFF, 4, 3},           {0x7FFFFFFE, 0x7FFFFFFF, 4, 0},
      {5, 1, 4, 0},  // a cell beyond the row spans nothing
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.at << " " << c.span << " " << c.count);
    EXPECT_EQ(c.clamped, ClampSpan(c.at, c.span, c.count));
  }
}

TEST(TableCellsTest, SizesUseAPointInEveryLocale) {
  // This locale writes decimals with a comma, so formatting that followed it would give 8,00.
  zelvo::testing::ScopedLocale locale("es_AR.UTF-8");
  struct Case {
    int64_t units;
    const char16_t* text;
  };
  // A CY counts ten-thousandths: 123456 is 12.3456 and rounds to 12.35, and 99 is 0.0099 and
  // rounds to 0.01.
  const Case kCases[] = {{80000, u"8.00"}, {105000, u"10.50"}, {123456, u"12.35"}, {0, u"0.00"}, {99, u"0.01"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    EXPECT_EQ(std::u16string(c.text), SizeText(CY{.int64 = c.units}));
  }
  CY size{};
  EXPECT_TRUE(SizeFromText(u"10.50", &size));
  EXPECT_EQ(105000, size.int64);
  EXPECT_TRUE(SizeFromText(u"8", &size));
  EXPECT_EQ(80000, size.int64);
  // Blanks around the number are accepted, and digits past the fourth decimal are cut: rounding
  // would give 123457.
  EXPECT_TRUE(SizeFromText(u" 12.3456789 ", &size));
  EXPECT_EQ(123456, size.int64);
  for (const char16_t* refused : {u"", u".", u"ocho", u"-1.00", u"1e3", u"10,50", u"1.2.3", u"99999999"}) {
    SCOPED_TRACE(Utf16ToUtf8(refused));
    EXPECT_FALSE(SizeFromText(refused, &size));
  }
}

}  // namespace

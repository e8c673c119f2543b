/*
 * Runs the blank test and the check of new names over tables of names with their expected answers.
 * The two disagree on purpose about the empty name: it is blank, yet no fault in a new name. Names
 * are escaped in the trace, as many would be invisible in a failure message.
 */
#include "common/shared/znames.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sys/text.h"

namespace {

TEST(NamesTest, BlankNamesAreThoseOfSpacesAndInvisibleCharactersOnly) {
  struct Case {
    std::u16string name;
    bool blank;
  };
  // The lone NUL is built by count, because a literal holding only it would convert to an empty
  // string, which is blank.
  const Case cases[] = {
      {u"", true},
      {u"   ", true},
      {u"\t\n\v\f\r", true},
      {u"\u00A0\u0085", true},
      {u"\u202F\u205F\u2028", true},
      {u"\u2029\u1680\u3000", true},
      {u"\u2000\u200A\u200B\u200C\u200D", true},
      {u"\u180E\u2060\uFEFF", true},
      {u" a ", false},
      {u"\u00AD", false},  // a soft hyphen shows where it breaks a line
      {u"\u2010", false},
      {u"_", false},
      {u"\u200E", false},  // a direction mark is no blank
      {std::u16string(1, u'\0'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(EscapeControls(c.name)));
    EXPECT_EQ(c.blank, ZIsBlankName(c.name));
  }
}

TEST(NamesTest, ANewNameIsCheckedForBlanksLengthAndForbiddenCharacters) {
  struct Case {
    std::u16string name;
    ZNameFault fault;
  };
  // Names with two faults pin the order: 300 spaces are blank before they are too long, and 256
  // slashes are too long before they are forbidden.
  const Case cases[] = {
      {u"", ZNameFault::kNone},
      {u"a", ZNameFault::kNone},
      {std::u16string(255, u'Q'), ZNameFault::kNone},
      {std::u16string(256, u'Q'), ZNameFault::kTooLong},
      {std::u16string(300, u' '), ZNameFault::kBlank},
      {std::u16string(256, u'/'), ZNameFault::kTooLong},
      {u"a/b", ZNameFault::kForbiddenCharacter},
      {u"x?y", ZNameFault::kForbiddenCharacter},
      {u"\\", ZNameFault::kForbiddenCharacter},
      {u"a:b*c\"d<e>f|", ZNameFault::kForbiddenCharacter},
      {u"   ", ZNameFault::kBlank},
      {u"\u202F\u205F\u2028", ZNameFault::kBlank},
      {u"tab\there", ZNameFault::kNone},
      {u"\u05E9\u05DC\u05D5\u05DD \U0001F600", ZNameFault::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(EscapeControls(c.name)));
    EXPECT_EQ(c.fault, ZCheckNewName(c.name));
  }
}

}  // namespace

/*
 * Checks the conversions between DATE, SYSTEMTIME and text in both directions, mostly with tables
 * of cases that a loop runs under a trace naming the case. A DATE counts days from 30 December
 * 1899 and keeps the time of day in its fraction, which runs forward from midnight even when the
 * number is negative. Calendar conversions come first because later tests build their expected
 * values with DateOf, which relies on them. Pictures, parsing and writing follow, and the last
 * test joins writing and parsing in a round trip. Tests of the user locale change LC_ALL, so they
 * hold a ScopedLcAll while they run.
 */
#include "platform/com/oledate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/tests/locales.h"
#include "platform/sys/text.h"
#include "platform/sys/win_errors.h"
#include "testing/hr_matchers.h"

namespace {


// Does no range check, so tests can build impossible times such as month 13 or hour 24. The
// weekday and milliseconds stay 0; a test that needs them sets them afterwards.
SYSTEMTIME MakeSystemTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  st.wHour = static_cast<WORD>(hour);
  st.wMinute = static_cast<WORD>(minute);
  st.wSecond = static_cast<WORD>(second);
  return st;
}

// The DATE of a calendar time, through SystemTimeToVariantTime (whose own cases are below).
DATE DateOf(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  const SYSTEMTIME st = MakeSystemTime(year, month, day, hour, minute, second);
  // NaN equals nothing, itself included, so a conversion that fails without writing cannot match
  // an expected date by chance.
  DATE date = std::numeric_limits<double>::quiet_NaN();
  // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and do not
  // compile in a function that returns one.
  EXPECT_TRUE(SystemTimeToVariantTime(&st, &date));
  return date;
}

// Comparing text shows the whole time in a failure message. Milliseconds are not part of it, so a
// test that cares about them checks them separately.
std::string Print(const SYSTEMTIME& st) {
  char text[64];
  snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d (weekday %d)", st.wYear, st.wMonth, st.wDay,
           st.wHour, st.wMinute, st.wSecond, st.wDayOfWeek);
  return text;
}

// Sets LC_ALL for one test and puts the old value back afterwards.
class ScopedLcAll {
 public:
  // Must be constructed before the call that looks up the user locale. The old value is copied
  // into a string first, since setenv may invalidate the pointer getenv returned.
  explicit ScopedLcAll(const char* value) {
    if (const char* old = std::getenv("LC_ALL")) saved_ = old;
    setenv("LC_ALL", value, 1);
  }
  // A copy would restore the variable a second time, possibly after another test had changed it.
  ScopedLcAll(const ScopedLcAll&) = delete;
  ScopedLcAll& operator=(const ScopedLcAll&) = delete;
  ~ScopedLcAll() {
    // An empty optional means the variable did not exist, so it is removed again; setting it to an
    // empty string would be a different state.
    if (saved_)
      setenv("LC_ALL", saved_->c_str(), 1);
    else
      unsetenv("LC_ALL");
  }

 private:
  std::optional<std::string> saved_;
};

// ---- DATE and SYSTEMTIME ----

TEST(OleDateTest, DatesAndSystemTimes) {
  struct Case {
    DATE date;
    int year, month, day, hour, minute, second;
    int weekday;  // Sunday 0
  };
  // The table is read in both directions, so a case must be the form that the way back yields. For
  // -1.25 the whole part -1 is 29 December and the fraction 0.25 is 6:00; the way back must give
  // -1.25 and not -0.75.
  const Case kCases[] = {
      {0.0, 1899, 12, 30, 0, 0, 0, 6},
      {1.0, 1899, 12, 31, 0, 0, 0, 0},
      {1.5, 1899, 12, 31, 12, 0, 0, 0},
      {0.25, 1899, 12, 30, 6, 0, 0, 6},
      // Before day 0 the integer part counts days back and the fraction still runs forward
      // from midnight, so -2.5 is not 2.5 mirrored.
      {-1.0, 1899, 12, 29, 0, 0, 0, 5},
      {-1.25, 1899, 12, 29, 6, 0, 0, 5},
      {2.5, 1900, 1, 1, 12, 0, 0, 1},
      {-2.5, 1899, 12, 28, 12, 0, 0, 4},
      {-2.75, 1899, 12, 28, 18, 0, 0, 4},
      // No 29 February 1900: day 61 is 1 March.
      {60.0, 1900, 2, 28, 0, 0, 0, 3},
      {61.0, 1900, 3, 1, 0, 0, 0, 4},
      {36526.0, 2000, 1, 1, 0, 0, 0, 6},
      {36585.0, 2000, 2, 29, 0, 0, 0, 2},
      {37623.0 + 15.0 / 24 + 4.0 / 1440 + 5.0 / 86400, 2003, 1, 2, 15, 4, 5, 4},
      {-36522.0, 1800, 1, 1, 0, 0, 0, 3},
      {-657434.0, 100, 1, 1, 0, 0, 0, 5},
      {-657434.5, 100, 1, 1, 12, 0, 0, 5},
      {2958465.0, 9999, 12, 31, 0, 0, 0, 5},
      {2958465.0 + 86399.0 / 86400, 9999, 12, 31, 23, 59, 59, 5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.date);
    SYSTEMTIME st;
    // Fills the structure with a nonzero pattern, so a field the conversion leaves unwritten shows
    // up as a wrong value, the milliseconds included.
    memset(&st, 0xCC, sizeof st);
    ASSERT_TRUE(VariantTimeToSystemTime(c.date, &st));
    const SYSTEMTIME expected = [&] {
      SYSTEMTIME e = MakeSystemTime(c.year, c.month, c.day, c.hour, c.minute, c.second);
      // The weekday has to be added by hand, as MakeSystemTime leaves it at 0, which is Sunday.
      e.wDayOfWeek = static_cast<WORD>(c.weekday);
      return e;
    }();
    EXPECT_EQ(Print(expected), Print(st));
    EXPECT_EQ(0, st.wMilliseconds);

    // Lies far below the earliest valid date, so an unwritten result cannot match.
    DATE back = -1e9;
    // Converts the expected time and not st, so the way back is checked on input that does not
    // depend on the first conversion.
    ASSERT_TRUE(SystemTimeToVariantTime(&expected, &back));
    // Times such as 15:04:05 have no exact binary fraction, so a few units in the last place are
    // allowed.
    EXPECT_DOUBLE_EQ(c.date, back);
  }
}

TEST(OleDateTest, NegativeFractionsOfDayZero) {
  // Day 0 has no sign, so -0.25 and 0.25 are the same time; back from a SYSTEMTIME it is 0.25.
  SYSTEMTIME st;
  // The whole part of -0.25 is zero, which leaves the day at 30 December; the fraction's size,
  // 0.25 of 24 hours, gives 6:00.
  ASSERT_TRUE(VariantTimeToSystemTime(-0.25, &st));
  EXPECT_EQ("1899-12-30 06:00:00 (weekday 6)", Print(st));
}

TEST(OleDateTest, RoundsToTheNearestSecond) {
  struct Case {
    DATE date;
    const char* expected;
  };
  // One second as a fraction of a day, so 36000.4 * second is 10:00:00.4.
  const double second = 1.0 / 86400;
  // Half a second rounds up: 36000.5 becomes 10:00:01. The carry runs through the fields, so
  // 36059.7, which is 10:00:59.7, becomes 10:01:00 and not second 60. In -1.0 - 86399.6 * second
  // the day is 29 December and the time 23:59:59.6, so rounding reaches 30 December although the
  // number itself is close to -2.
  const Case kCases[] = {
      {36526.0 + 36000.4 * second, "2000-01-01 10:00:00 (weekday 6)"},
      {36526.0 + 36000.5 * second, "2000-01-01 10:00:01 (weekday 6)"},
      {36526.0 + 36000.6 * second, "2000-01-01 10:00:01 (weekday 6)"},
      {36526.0 + 36059.7 * second, "2000-01-01 10:01:00 (weekday 6)"},
      {36526.0 + 1.0 / 3, "2000-01-01 08:00:00 (weekday 6)"},
      // Rounding up past midnight moves to the next calendar day, also before day 0, where
      // the fraction runs forward from midnight too.
      {36526.0 + 86399.6 * second, "2000-01-02 00:00:00 (weekday 0)"},
      {36585.0 + 86399.6 * second, "2000-03-01 00:00:00 (weekday 3)"},
      {-1.0 - 86399.6 * second, "1899-12-30 00:00:00 (weekday 6)"},
      {-2.0 - 86399.6 * second, "1899-12-29 00:00:00 (weekday 5)"},
      {-1.0 - 0.4 * second, "1899-12-29 00:00:00 (weekday 5)"},
      {-657434.0 - 86399.6 * second, "0100-01-02 00:00:00 (weekday 6)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expected);
    SYSTEMTIME st;
    ASSERT_TRUE(VariantTimeToSystemTime(c.date, &st));
    EXPECT_EQ(c.expected, Print(st));
  }
}

TEST(OleDateTest, DatesOutOfRange) {
  const double second = 1.0 / 86400;
  // The limits apply to the calendar day after rounding, not to the bare number. NaN needs its own
  // case because it compares false with both limits, and huge values because they do not fit an
  // integer day count.
  const DATE kOut[] = {
      -657435.0,  // 0099-12-31
      -657435.5,
      2958466.0,                     // 10000-01-01
      2958465.0 + 86399.6 * second,  // rounds up into year 10000
      1e300,
      -1e300,
      std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::infinity(),
  };
  for (DATE date : kOut) {
    SCOPED_TRACE(date);
    SYSTEMTIME st;
    EXPECT_FALSE(VariantTimeToSystemTime(date, &st));
  }
  // The last instants inside the range.
  SYSTEMTIME st;
  // Numerically below -657434.0 and still valid: the whole part is the first day of year 100 and
  // the fraction puts the time at 23:59:59.
  EXPECT_TRUE(VariantTimeToSystemTime(-657434.0 - 86399.0 * second, &st));
  EXPECT_EQ("0100-01-01 23:59:59 (weekday 5)", Print(st));
  // 86399.4 seconds round down to 23:59:59 and stay in year 9999, while the 86399.6 in the table
  // above rounds up and leaves it.
  EXPECT_TRUE(VariantTimeToSystemTime(2958465.0 + 86399.4 * second, &st));
  EXPECT_EQ("9999-12-31 23:59:59 (weekday 5)", Print(st));
}

TEST(OleDateTest, SystemTimesOutOfRange) {
  struct Case {
    const char* name;
    SYSTEMTIME st;
  };
  // Impossible fields must be refused, not carried over: 31 April does not become 1 May, nor hour
  // 24 the next day. 1900 has no leap day because a century year needs to be divisible by 400.
  const Case kCases[] = {
      {"year 10000", MakeSystemTime(10000, 1, 1)},
      {"month 0", MakeSystemTime(2003, 0, 1)},
      {"month 13", MakeSystemTime(2003, 13, 1)},
      {"31 April", MakeSystemTime(2003, 4, 31)},
      {"29 February 1900", MakeSystemTime(1900, 2, 29)},
      {"29 February 2003", MakeSystemTime(2003, 2, 29)},
      {"hour 24", MakeSystemTime(2003, 1, 1, 24)},
      {"minute 60", MakeSystemTime(2003, 1, 1, 0, 60)},
      {"second 60", MakeSystemTime(2003, 1, 1, 0, 0, 60)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DATE date = 123.0;
    EXPECT_FALSE(SystemTimeToVariantTime(&c.st, &date));
  }

  // Leap days that exist, and milliseconds, which do not count.
  SYSTEMTIME st = MakeSystemTime(2000, 2, 29, 12);
  // If milliseconds counted, 12:00:00.999 would lie about 0.0000116 days past noon, far outside
  // the tolerance of the comparison with 36585.5.
  st.wMilliseconds = 999;
  st.wDayOfWeek = 5;  // wrong, and not read
  DATE date = 0;
  EXPECT_TRUE(SystemTimeToVariantTime(&st, &date));
  EXPECT_DOUBLE_EQ(36585.5, date);
  // 1600 is divisible by 400, so this leap day exists, here on the negative side of day 0.
  st = MakeSystemTime(1600, 2, 29);
  EXPECT_TRUE(SystemTimeToVariantTime(&st, &date));
}

TEST(OleDateTest, GetLocalTimeIsNow) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  DATE date = 0;
  EXPECT_TRUE(SystemTimeToVariantTime(&st, &date));
  SYSTEMTIME again;
  // Floor drops the time and keeps the day only because today lies after day 0; floor(-1.25) would
  // be -2, one day too early.
  ASSERT_TRUE(VariantTimeToSystemTime(std::floor(date), &again));
  // Compares the weekday reported by the clock with the one calculated from the date.
  EXPECT_EQ(again.wDayOfWeek, st.wDayOfWeek);
  // A loose lower bound, which needs the machine's clock to be set to 2024 or later.
  EXPECT_GE(st.wYear, 2024);
  EXPECT_LT(st.wMilliseconds, 1000);
}

// ---- Pictures ----

using FormatFunction = int (*)(LCID, DWORD, const SYSTEMTIME*, LPCWSTR, LPWSTR, int);

// What format writes, into a buffer of the size it first asks for.
std::u16string Formatted(FormatFunction format, LCID lcid, DWORD flags, const SYSTEMTIME& st,
                         const char16_t* picture) {
  // A null buffer of size 0 asks for the length, which includes the terminator. An empty picture
  // therefore gives 1 here and an empty string in the end.
  const int size = format(lcid, flags, &st, picture, nullptr, 0);
  // A failure becomes text holding the error code, so the caller's comparison fails with a message
  // that says why.
  if (size <= 0) return u"<error " + Utf8ToUtf16(std::to_string(GetLastError())) + u">";
  // The filler is not zero, so the terminator found below must have been written by the second
  // call.
  std::u16string text(size, u'#');
  EXPECT_EQ(size, format(lcid, flags, &st, picture, text.data(), size));
  EXPECT_EQ(u'\0', text.back());
  // The terminator was counted in the size but is not part of the text to compare.
  text.pop_back();
  return text;
}

std::u16string DateText(LCID lcid, DWORD flags, const SYSTEMTIME& st, const char16_t* picture) {
  return Formatted(&GetDateFormat, lcid, flags, st, picture);
}

std::u16string TimeText(LCID lcid, DWORD flags, const SYSTEMTIME& st, const char16_t* picture) {
  return Formatted(&GetTimeFormat, lcid, flags, st, picture);
}

TEST(OleDateTest, DatePictures) {
  // The one-digit day and month show whether a picture pads: d gives 2 and dd gives 02. The time
  // of day must not matter to a date picture.
  const SYSTEMTIME thursday = MakeSystemTime(2003, 1, 2, 15, 4, 5);
  const SYSTEMTIME sunday = MakeSystemTime(2009, 11, 22);
  struct Case {
    LCID lcid;
    DWORD flags;
    const SYSTEMTIME* st;
    const char16_t* picture;
    const char16_t* expected;
  };
  // The run length of a letter picks the form: y gives the year's last digits without padding, yy
  // two digits, yyyy four. Longer runs act like the longest form, so yyyyy still gives 2003 and
  // dddddd the full day name. An opening quote that is never closed takes the rest as text, so the
  // d in 'open d is not replaced.
  const Case kCases[] = {
      {kEnUs, 0, &thursday, u"d/M/yy", u"2/1/03"},
      {kEnUs, 0, &thursday, u"dd/MM/yyyy", u"02/01/2003"},
      {kEnUs, 0, &thursday, u"ddd, MMM d", u"Thu, Jan 2"},
      {kEnUs, 0, &thursday, u"dddd, MMMM dd, yyyy", u"Thursday, January 02, 2003"},
      {kEnUs, 0, &sunday, u"dddd d MMMM", u"Sunday 22 November"},
      {kEnUs, 0, &thursday, u"y", u"3"},
      {kEnUs, 0, &sunday, u"y yy yyyy", u"9 09 2009"},
      {kEnUs, 0, &thursday, u"yyyyy", u"2003"},
      {kEnUs, 0, &thursday, u"dddddd MMMMMM", u"Thursday January"},
      // Quoted text, and a doubled quote inside or outside quotes.
      {kEnUs, 0, &thursday, u"'Day' d", u"Day 2"},
      {kEnUs, 0, &thursday, u"'d dd M'd", u"d dd M2"},
      {kEnUs, 0, &thursday, u"d''M", u"2'1"},
      {kEnUs, 0, &thursday, u"'it''s' d", u"it's 2"},
      {kEnUs, 0, &thursday, u"'open d", u"open d"},
      {kEnUs, 0, &thursday, u"d. M. - yyyy!", u"2. 1. - 2003!"},
      {kEnUs, 0, &thursday, u"", u""},
      // The locale's own pictures.
      {kEnUs, 0, &thursday, nullptr, u"1/2/2003"},
      {kEnUs, DATE_SHORTDATE, &thursday, nullptr, u"1/2/2003"},
      {kEnUs, DATE_LONGDATE, &thursday, nullptr, u"Thursday, January 2, 2003"},
      {kEnGb, 0, &thursday, nullptr, u"02/01/2003"},
      {kEnGb, DATE_LONGDATE, &thursday, nullptr, u"02 January 2003"},
      {kEsAr, 0, &thursday, nullptr, u"02/01/2003"},
      {kEsAr, DATE_LONGDATE, &thursday, nullptr, u"jueves, 2 de enero de 2003"},
      {kEsAr, DATE_LONGDATE, &sunday, nullptr, u"domingo, 22 de noviembre de 2009"},
      {kEsAr, 0, &thursday, u"ddd d MMM yy", u"jue 2 ene 03"},
      {kEsEs, LOCALE_NOUSEROVERRIDE, &sunday, nullptr, u"22/11/2009"},
      {kEsMx, DATE_LONGDATE, &sunday, nullptr, u"domingo, 22 de noviembre de 2009"},
  };
  for (const Case& c : kCases) {
    // A null picture is traced as (null), which sets it apart from the empty picture, whose result
    // is empty.
    SCOPED_TRACE(Utf16ToUtf8(c.picture ? c.picture : u"(null)") + " in " + std::to_string(c.lcid));
    EXPECT_EQ(Utf16ToUtf8(c.expected), Utf16ToUtf8(DateText(c.lcid, c.flags, *c.st, c.picture)));
  }

  // The day of the week comes from the date, not from wDayOfWeek.
  SYSTEMTIME wrong_weekday = thursday;
  // Read as a weekday, 0 would give Sunday; 2 January 2003 is a Thursday.
  wrong_weekday.wDayOfWeek = 0;
  EXPECT_EQ(u"Thursday", DateText(kEnUs, 0, wrong_weekday, u"dddd"));
}

TEST(OleDateTest, TimePictures) {
  struct Case {
    LCID lcid;
    DWORD flags;
    int hour, minute, second;
    const char16_t* picture;
    const char16_t* expected;
  };
  // On the 12-hour clock, hour 0 and hour 12 are both written as 12, and only the marker tells
  // them apart. With TIME_NOSECONDS, h:mm:ss tt loses the colon before ss and becomes 3:04 PM. In
  // ss:mm nothing stands before the seconds, so the colon after them goes and 04 is left.
  const Case kCases[] = {
      {kEnUs, 0, 15, 4, 5, nullptr, u"3:04:05 PM"},
      {kEnUs, 0, 0, 0, 0, nullptr, u"12:00:00 AM"},
      {kEnUs, 0, 12, 30, 0, nullptr, u"12:30:00 PM"},
      {kEnUs, 0, 11, 59, 59, nullptr, u"11:59:59 AM"},
      {kEnUs, 0, 9, 5, 7, u"hh:mm tt", u"09:05 AM"},
      {kEnUs, 0, 9, 5, 7, u"H:m:s", u"9:5:7"},
      {kEnUs, 0, 21, 5, 7, u"HH:mm:ss", u"21:05:07"},
      {kEnUs, 0, 21, 5, 7, u"hhh t", u"09 P"},
      {kEnUs, 0, 9, 5, 7, u"h 'h' mm 'o''clock'", u"9 h 05 o'clock"},
      // Flags take elements away with the separator before them, or after them at the start.
      {kEnUs, TIME_NOSECONDS, 15, 4, 5, nullptr, u"3:04 PM"},
      {kEnUs, TIME_NOMINUTESORSECONDS, 15, 4, 5, nullptr, u"3 PM"},
      {kEnUs, TIME_NOTIMEMARKER, 15, 4, 5, nullptr, u"3:04:05"},
      {kEnUs, TIME_NOSECONDS | TIME_NOTIMEMARKER, 15, 4, 5, nullptr, u"3:04"},
      {kEnUs, TIME_FORCE24HOURFORMAT | TIME_NOTIMEMARKER, 15, 4, 5, nullptr, u"15:04:05"},
      {kEnUs, TIME_FORCE24HOURFORMAT, 15, 4, 5, u"hh:mm", u"15:04"},
      {kEnUs, TIME_NOTIMEMARKER, 15, 4, 5, u"tt h:mm", u"3:04"},
      {kEnUs, TIME_NOSECONDS, 15, 4, 5, u"ss:mm", u"04"},
      {kEnGb, 0, 15, 4, 5, nullptr, u"15:04:05"},
      {kEnGb, TIME_NOSECONDS, 7, 4, 5, nullptr, u"07:04"},
      {kEsEs, 0, 9, 4, 5, nullptr, u"9:04:05"},
      {kEsAr, 0, 15, 4, 5, nullptr, u"03:04:05 p.m."},
      {kEsAr, 0, 9, 0, 0, nullptr, u"09:00:00 a.m."},
      {kEsAr, 0, 9, 0, 0, u"h t", u"9 a"},
      {kEsMx, TIME_NOSECONDS, 23, 59, 0, nullptr, u"11:59 p.m."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.picture ? c.picture : u"(null)") + " in " + std::to_string(c.lcid) +
                 " flags " + std::to_string(c.flags));
    // Month 99 and day 99 would make a date conversion fail, so a success here proves that time
    // pictures ignore them.
    const SYSTEMTIME st = MakeSystemTime(1999, 99, 99, c.hour, c.minute, c.second);  // the date is not read
    EXPECT_EQ(Utf16ToUtf8(c.expected), Utf16ToUtf8(TimeText(c.lcid, c.flags, st, c.picture)));
  }
}

TEST(OleDateTest, PicturesOfTheUserLocale) {
  // LOCALE_USER_DEFAULT is resolved from the environment, so the variable must be set before the
  // first formatting call.
  ScopedLcAll locale("es_AR.UTF-8");
  const SYSTEMTIME st = MakeSystemTime(2003, 1, 2, 22, 30, 0);
  EXPECT_EQ(u"02/01/2003", DateText(LOCALE_USER_DEFAULT, 0, st, nullptr));
  EXPECT_EQ(u"10:30:00 p.m.", TimeText(LOCALE_USER_DEFAULT, 0, st, nullptr));
}

TEST(OleDateTest, PictureBuffers) {
  const SYSTEMTIME st = MakeSystemTime(2003, 1, 2, 15, 4, 5);
  WCHAR buffer[32];
  struct Case {
    const char* name;
    // Chooses the function under test: GetDateFormat when true, GetTimeFormat when false.
    bool date;
    DWORD flags;
    SYSTEMTIME st;
    const char16_t* picture;
    int size;
    int expected;  // units written or needed; 0 for failure
    // 0 means the last error is not checked for this case.
    LONG error;
  };
  // Sizes count the terminator. The picture d/M/yyyy gives 2/1/2003, 8 units and a terminator, so
  // 9 fits and 8 fails; h:mm gives 3:04 and needs 5. DATE_SHORTDATE is refused beside a picture
  // because the two would name different forms.
  const Case kCases[] = {
      {"date, size asked", true, 0, st, u"d/M/yyyy", 0, 9, 0},
      {"date, exact size", true, 0, st, u"d/M/yyyy", 9, 9, 0},
      {"date, one short", true, 0, st, u"d/M/yyyy", 8, 0, ERROR_INSUFFICIENT_BUFFER},
      {"date, negative size", true, 0, st, u"d/M/yyyy", -1, 0, ERROR_INVALID_PARAMETER},
      {"date, month 13", true, 0, MakeSystemTime(2003, 13, 1), u"d", 32, 0, ERROR_INVALID_PARAMETER},
      {"date, 30 February", true, 0, MakeSystemTime(2003, 2, 30), nullptr, 32, 0, ERROR_INVALID_PARAMETER},
      {"date, picture and form", true, DATE_SHORTDATE, st, u"d", 32, 0, ERROR_INVALID_FLAGS},
      {"date, both forms", true, DATE_SHORTDATE | DATE_LONGDATE, st, nullptr, 32, 0, ERROR_INVALID_FLAGS},
      {"time, size asked", false, 0, st, u"h:mm", 0, 5, 0},
      {"time, exact size", false, 0, st, u"h:mm", 5, 5, 0},
      {"time, one short", false, 0, st, u"h:mm", 4, 0, ERROR_INSUFFICIENT_BUFFER},
      {"time, hour 24", false, 0, MakeSystemTime(2003, 1, 1, 24), nullptr, 32, 0, ERROR_INVALID_PARAMETER},
      {"time, second 60", false, 0, MakeSystemTime(2003, 1, 1, 0, 0, 60), nullptr, 32, 0,
       ERROR_INVALID_PARAMETER},
      {"time, unknown flag", false, 0x100, st, nullptr, 32, 0, ERROR_INVALID_FLAGS},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Clears the error of the previous case, which could otherwise satisfy the check below.
    SetLastError(0);
    // Refilled for every case, so a terminator left by an earlier, longer result cannot pass for a
    // new one.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // Sizes 0 and -1 go with a null buffer; the first is a valid question about the length, the
    // second an error.
    WCHAR* out = c.size > 0 ? buffer : nullptr;
    const int result = c.date ? GetDateFormat(kEnUs, c.flags, &c.st, c.picture, out, c.size)
                              : GetTimeFormat(kEnUs, c.flags, &c.st, c.picture, out, c.size);
    EXPECT_EQ(c.expected, result);
    if (c.error) {
      EXPECT_EQ(static_cast<DWORD>(c.error), GetLastError());
    }
    if (result > 0 && out) {
      // The result includes the terminator, which puts it at index result - 1. When only the size
      // was asked there is no buffer to look at.
      EXPECT_EQ(u'\0', buffer[result - 1]);
    }
  }
  // Without a SYSTEMTIME the current local time is written.
  EXPECT_GT(GetDateFormat(kEnUs, 0, nullptr, u"yyyy", buffer, 32), 4);
  EXPECT_GT(GetTimeFormat(kEnUs, 0, nullptr, nullptr, buffer, 32), 0);
}

// ---- Reading and writing dates as text ----

TEST(OleDateTest, VarDateFromStrReadsDates) {
  struct Case {
    LCID lcid;
    const char16_t* text;
    int year, month, day, hour, minute, second;
  };
  // The same 1/2/2003 is 2 January in en-US and 1 February in es-AR. The locale's order is tried
  // first and swapped only if it gives an impossible month, as in 13/1/2003. A three-digit year is
  // taken as written, so 100 is the year 100 and not 2000. A month and year without a day give the
  // first of the month.
  const Case kCases[] = {
      // Day and month in the locale's order.
      {kEnUs, u"1/2/2003", 2003, 1, 2, 0, 0, 0},
      {kEsAr, u"1/2/2003", 2003, 2, 1, 0, 0, 0},
      {kEnGb, u"1/2/2003", 2003, 2, 1, 0, 0, 0},
      {kEsEs, u"01-02-2003", 2003, 2, 1, 0, 0, 0},
      {kEsMx, u"1-2-2003", 2003, 2, 1, 0, 0, 0},
      {kEnUs, u"  12/31/1999  ", 1999, 12, 31, 0, 0, 0},
      // A day that cannot be a month swaps them.
      {kEnUs, u"13/1/2003", 2003, 1, 13, 0, 0, 0},
      {kEsAr, u"1/13/2003", 2003, 1, 13, 0, 0, 0},
      // Two-digit years: 00-29 in the 2000s, 30-99 in the 1900s.
      {kEnUs, u"1/2/03", 2003, 1, 2, 0, 0, 0},
      {kEnUs, u"1/2/00", 2000, 1, 2, 0, 0, 0},
      {kEnUs, u"1/2/29", 2029, 1, 2, 0, 0, 0},
      {kEnUs, u"1/2/30", 1930, 1, 2, 0, 0, 0},
      {kEsAr, u"1/2/99", 1999, 2, 1, 0, 0, 0},
      {kEnUs, u"1/2/3", 2003, 1, 2, 0, 0, 0},
      {kEnUs, u"1/2/100", 100, 1, 2, 0, 0, 0},
      // The year first, whatever the locale.
      {kEnUs, u"2003-01-02", 2003, 1, 2, 0, 0, 0},
      {kEsAr, u"2003-01-02", 2003, 1, 2, 0, 0, 0},
      {kEsAr, u"2003/1/2", 2003, 1, 2, 0, 0, 0},
      {kEsAr, u"2003-01-02T10:30:00", 2003, 1, 2, 10, 30, 0},
      {kEnUs, u"2003-01-02 22:30", 2003, 1, 2, 22, 30, 0},
      // Month names and abbreviations, the locale's or English.
      {kEnUs, u"January 2, 2003", 2003, 1, 2, 0, 0, 0},
      {kEnUs, u"Thursday, January 2, 2003", 2003, 1, 2, 0, 0, 0},
      {kEnUs, u"2 Jan 2003", 2003, 1, 2, 0, 0, 0},
      {kEnUs, u"Jan. 2, 2003", 2003, 1, 2, 0, 0, 0},
      {kEnUs, u"2-JAN-03", 2003, 1, 2, 0, 0, 0},
      {kEnUs, u"2003 jan 2", 2003, 1, 2, 0, 0, 0},
      {kEnUs, u"January 2003", 2003, 1, 1, 0, 0, 0},
      {kEsAr, u"2 de enero de 2003", 2003, 1, 2, 0, 0, 0},
      {kEsAr, u"jueves, 2 de enero de 2003", 2003, 1, 2, 0, 0, 0},
      {kEsAr, u"Mi\u00e9rcoles, 1 de Enero de 2003", 2003, 1, 1, 0, 0, 0},
      {kEsEs, u"2-ene-2003", 2003, 1, 2, 0, 0, 0},
      {kEsEs, u"2 ene. 2003", 2003, 1, 2, 0, 0, 0},
      {kEsEs, u"2 January 2003", 2003, 1, 2, 0, 0, 0},
      {kEsMx, u"15 septiembre 1985", 1985, 9, 15, 0, 0, 0},
      // Times, with the locale's or the English markers.
      {kEnUs, u"1/2/2003 10:30", 2003, 1, 2, 10, 30, 0},
      {kEnUs, u"1/2/2003 10:30:15 PM", 2003, 1, 2, 22, 30, 15},
      {kEnUs, u"1/2/2003 10:30pm", 2003, 1, 2, 22, 30, 0},
      {kEnUs, u"1/2/2003 12:00 AM", 2003, 1, 2, 0, 0, 0},
      {kEnUs, u"1/2/2003 12:15 PM", 2003, 1, 2, 12, 15, 0},
      {kEnUs, u"1/2/2003 3 PM", 2003, 1, 2, 15, 0, 0},
      {kEnUs, u"10:30 1/2/2003", 2003, 1, 2, 10, 30, 0},
      {kEsAr, u"1/2/2003 10:30:00 p.m.", 2003, 2, 1, 22, 30, 0},
      {kEsAr, u"01/02/2003 10:30 a.m.", 2003, 2, 1, 10, 30, 0},
      {kEsAr, u"1/2/2003 10:30 PM", 2003, 2, 1, 22, 30, 0},
      {kEsEs, u"1/2/2003 22:30:05", 2003, 2, 1, 22, 30, 5},
      {kEsEs, u"1/2/2003 10:30 p. m.", 2003, 2, 1, 22, 30, 0},
      // A time alone is on day 0.
      {kEnUs, u"10:30", 1899, 12, 30, 10, 30, 0},
      {kEnUs, u"12:00 PM", 1899, 12, 30, 12, 0, 0},
      {kEsAr, u"11:59:59 p.m.", 1899, 12, 30, 23, 59, 59},
      // Before day 0 the time still runs forward.
      {kEnUs, u"12/29/1899 6:00", 1899, 12, 29, 6, 0, 0},
      {kEnUs, u"1/1/100 12:00", 100, 1, 1, 12, 0, 0},
      {kEnUs, u"12/31/9999 23:59:59", 9999, 12, 31, 23, 59, 59},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text) + " in " + std::to_string(c.lcid));
    DATE date = -1e9;
    EXPECT_HR(S_OK, VarDateFromStr(c.text, c.lcid, 0, &date));
    // The expected value goes through SystemTimeToVariantTime, so this test depends on the
    // calendar tests above; the next one uses literal numbers instead.
    EXPECT_DOUBLE_EQ(DateOf(c.year, c.month, c.day, c.hour, c.minute, c.second), date);
  }
}

TEST(OleDateTest, VarDateFromStrKnownValues) {
  DATE date = 0;
  EXPECT_HR(S_OK, VarDateFromStr(u"1/2/2003", kEnUs, 0, &date));
  // Exact comparison works in this test because whole days, quarters and three quarters are exact
  // in binary.
  EXPECT_EQ(37623.0, date);
  EXPECT_HR(S_OK, VarDateFromStr(u"12/29/1899 6:00 AM", kEnUs, 0, &date));
  // 29 December is day -1, and 6:00 adds a quarter away from zero: -1 - 0.25.
  EXPECT_EQ(-1.25, date);
  EXPECT_HR(S_OK, VarDateFromStr(u"18:00", kEnUs, 0, &date));
  EXPECT_EQ(0.75, date);
}

TEST(OleDateTest, VarDateFromStrWithoutYearTakesThisYear) {
  SYSTEMTIME now;
  // The expected year comes from the same local clock that supplies the missing year in the
  // conversion.
  GetLocalTime(&now);
  struct Case {
    LCID lcid;
    const char16_t* text;
    int month, day;
  };
  // None of these is 29 February, which would be refused in a common year, so the expected dates
  // exist whatever the year is.
  const Case kCases[] = {
      {kEnUs, u"1/2", 1, 2},   {kEsAr, u"1/2", 2, 1},        {kEnUs, u"2/13", 2, 13},
      {kEnUs, u"Jan 2", 1, 2}, {kEsAr, u"2 de enero", 1, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text) + " in " + std::to_string(c.lcid));
    DATE date = 0;
    EXPECT_HR(S_OK, VarDateFromStr(c.text, c.lcid, 0, &date));
    EXPECT_DOUBLE_EQ(DateOf(now.wYear, c.month, c.day), date);
  }
}

TEST(OleDateTest, VarDateFromStrRejects) {
  // A lone number, month, weekday or marker does not make a date. Swapping cannot rescue
  // 13/13/2003, since neither number can be a month. AMBER starts with AM but must be read as a
  // whole word, and a T after the date demands a time behind it.
  const char16_t* kTexts[] = {
      u"",
      u"   ",
      u"abc",
      u"5",
      u"2003",
      u"January",
      u"Monday",
      u"PM",
      u"1/2/2003 xyz",
      u"1/2/2003/4",
      u"13/13/2003",
      u"2/30/2003",
      u"2/29/2003",
      u"1/2/10000",
      u"1/1/99 12:00:00 AM 1",
      u"1/2/2003 25:00",
      u"10:61",
      u"10:30:60",
      u"1:2:3:4",
      u"10:30 10:30",
      u"January February 2003",
      u"1/2/2003 AMBER",
      u"1/2/2003 @ 10:30",
      u"2003-01-02T",
  };
  for (const char16_t* text : kTexts) {
    SCOPED_TRACE(Utf16ToUtf8(text));
    DATE date = 42.0;
    EXPECT_HR(DISP_E_TYPEMISMATCH, VarDateFromStr(text, kEnUs, 0, &date));
  }
  DATE date;
  // Null text is a type mismatch, the same as empty text, while a null result pointer is an
  // invalid argument.
  EXPECT_HR(DISP_E_TYPEMISMATCH, VarDateFromStr(nullptr, kEnUs, 0, &date));
  EXPECT_HR(E_INVALIDARG, VarDateFromStr(u"1/2/2003", kEnUs, 0, nullptr));
}

TEST(OleDateTest, VarDateFromStrHalves) {
  struct Case {
    const char16_t* text;
    ULONG flags;
    DATE expected;
  };
  // The halves of a date before day 0 are not its plain truncation and remainder: -1.25 splits
  // into day -1.0 and time 0.25, with the time positive. A half that the text lacks comes out as
  // 0.0 and is not an error.
  const Case kCases[] = {
      {u"1/2/2003 12:00", VAR_TIMEVALUEONLY, 0.5},
      {u"1/2/2003 12:00", VAR_DATEVALUEONLY, 37623.0},
      {u"12/29/1899 6:00", VAR_DATEVALUEONLY, -1.0},
      {u"12/29/1899 6:00", VAR_TIMEVALUEONLY, 0.25},
      {u"18:00", VAR_DATEVALUEONLY, 0.0},
      {u"1/2/2003", VAR_TIMEVALUEONLY, 0.0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text) + " flags " + std::to_string(c.flags));
    DATE date = -1e9;
    EXPECT_HR(S_OK, VarDateFromStr(c.text, kEnUs, c.flags, &date));
    EXPECT_DOUBLE_EQ(c.expected, date);
  }
}

TEST(OleDateTest, VarDateFromStrOfTheUserLocale) {
  DATE date = 0;
  {
    // The block ends the override before the next one starts. The same text must then give 37653
    // here and 37623 below, so the locale has to be looked up again after the variable changes.
    ScopedLcAll locale("es_AR.UTF-8");
    EXPECT_HR(S_OK, VarDateFromStr(u"1/2/2003", LOCALE_USER_DEFAULT, 0, &date));
    EXPECT_EQ(DateOf(2003, 2, 1), date);
  }
  {
    ScopedLcAll locale("en_US.UTF-8");
    EXPECT_HR(S_OK, VarDateFromStr(u"1/2/2003", LOCALE_USER_DEFAULT, 0, &date));
    EXPECT_EQ(DateOf(2003, 1, 2), date);
  }
}

TEST(OleDateTest, VarBstrFromDateWrites) {
  const double second = 1.0 / 86400;
  struct Case {
    LCID lcid;
    DATE date;
    ULONG flags;
    const char16_t* expected;
  };
  // The fraction is rounded to whole seconds before the choice of what to write: 86399.7 seconds
  // become midnight of the next day, and a midnight time is left out. The fraction 0.9375 is 22.5
  // hours, or 22:30. The flags override the rule for day 0, so 0.5 with VAR_DATEVALUEONLY writes
  // 12/30/1899.
  const Case kCases[] = {
      {kEnUs, 37623.0, 0, u"1/2/2003"},
      {kEnUs, 37623.5, 0, u"1/2/2003 12:00:00 PM"},
      {kEnUs, 37623.0 + 37815 * second, 0, u"1/2/2003 10:30:15 AM"},
      // Day 0 alone writes only the time, even at midnight.
      {kEnUs, 0.0, 0, u"12:00:00 AM"},
      {kEnUs, 0.5, 0, u"12:00:00 PM"},
      {kEnUs, 0.75, 0, u"6:00:00 PM"},
      {kEnUs, -0.75, 0, u"6:00:00 PM"},
      {kEnUs, 1.0, 0, u"12/31/1899"},
      {kEnUs, -1.25, 0, u"12/29/1899 6:00:00 AM"},
      {kEnUs, -657434.0, 0, u"1/1/100"},  // no leading zeros before the year 1000
      {kEnUs, 2958465.0 + 86399 * second, 0, u"12/31/9999 11:59:59 PM"},
      // A time that rounds to midnight is the next day without a time.
      {kEnUs, 37623.0 + 86399.7 * second, 0, u"1/3/2003"},
      {kEnUs, 37623.0 + 0.3 * second, 0, u"1/2/2003"},
      {kEnGb, 37623.9375, 0, u"02/01/2003 22:30:00"},
      {kEsEs, 37623.9375, 0, u"02/01/2003 22:30:00"},
      {kEsEs, 37623.0 + 3600 * second, 0, u"02/01/2003 1:00:00"},
      {kEsAr, 37623.9375, 0, u"02/01/2003 10:30:00 p.m."},
      {kEsAr, 37623.0, 0, u"02/01/2003"},
      {kEsMx, 37623.4375, 0, u"02/01/2003 10:30:00 a.m."},
      {kEsAr, 0.25, 0, u"06:00:00 a.m."},
      // One half only.
      {kEnUs, 37623.5, VAR_DATEVALUEONLY, u"1/2/2003"},
      {kEnUs, 37623.5, VAR_TIMEVALUEONLY, u"12:00:00 PM"},
      {kEnUs, 37623.0, VAR_TIMEVALUEONLY, u"12:00:00 AM"},
      {kEnUs, 0.5, VAR_DATEVALUEONLY, u"12/30/1899"},
      {kEsAr, -1.25, VAR_TIMEVALUEONLY, u"06:00:00 a.m."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.date) + " in " + std::to_string(c.lcid) + " flags " +
                 std::to_string(c.flags));
    // A new, empty string for each case, so no text is carried over from the one before.
    Bstr text;
    EXPECT_HR(S_OK, VarBstrFromDate(c.date, c.lcid, c.flags, text.Out()));
    EXPECT_EQ(Utf16ToUtf8(c.expected), text.Utf8());
  }
}

TEST(OleDateTest, VarBstrFromDateErrors) {
  Bstr text;
  // One day past the last valid day, 2958465, and two lines below one day before the first,
  // -657434.
  EXPECT_HR(E_INVALIDARG, VarBstrFromDate(2958466.0, kEnUs, 0, text.Out()));
  // A failed conversion must leave no string behind.
  EXPECT_EQ(nullptr, text.Get());
  EXPECT_HR(E_INVALIDARG, VarBstrFromDate(-657435.0, kEnUs, 0, text.Out()));
  EXPECT_HR(E_INVALIDARG, VarBstrFromDate(1.0, kEnUs, 0, nullptr));
}

TEST(OleDateTest, VarBstrFromDateOfTheUserLocale) {
  ScopedLcAll locale("es_AR.UTF-8");
  Bstr text;
  EXPECT_HR(S_OK, VarBstrFromDate(37623.9375, LOCALE_USER_DEFAULT, 0, text.Out()));
  EXPECT_EQ("02/01/2003 10:30:00 p.m.", text.Utf8());
}

TEST(OleDateTest, WrittenDatesReadBack) {
  const double second = 1.0 / 86400;
  // All of these fall on whole seconds, since the text holds nothing finer. -36522.0 - 1234 *
  // second is 1 January 1800 at 00:20:34, and 45296 seconds are 12:34:56. -657434.0 is written
  // with the three-digit year 100, which must be read back as it stands.
  const DATE kDates[] = {
      37623.0,
      37623.9375,
      0.0,
      0.5,
      1.0 + 1.0 / 3,
      -1.25,
      -2.5,
      -36522.0 - 1234 * second,
      -657434.0,
      2958465.0 + 86399 * second,
      36585.0 + 45296 * second,
  };
  for (LCID lcid : {kEnUs, kEnGb, kEsEs, kEsMx, kEsAr}) {
    for (DATE date : kDates) {
      SCOPED_TRACE(std::to_string(date) + " in " + std::to_string(lcid));
      Bstr text;
      // Stops the test on failure, as there would be no text to read back.
      ASSERT_HR(S_OK, VarBstrFromDate(date, lcid, 0, text.Out()));
      SCOPED_TRACE(text.Utf8());
      DATE back = -1e9;
      // Reads with the locale that wrote the text; another could swap day and month.
      EXPECT_HR(S_OK, VarDateFromStr(text, lcid, 0, &back));
      // 1e-9 days are under 0.1 milliseconds, which allows for rounding in the fraction but not
      // for an error of one second, about 1.16e-5 days.
      EXPECT_NEAR(date, back, 1e-9);
    }
  }
}

}  // namespace

/*
 * Checks how the locale layer picks a default locale from the environment and what it answers for
 * a given one: separators, formats, names, buffer sizes and text order. Several tests walk a table
 * of cases and put the running case in a SCOPED_TRACE, so that a failure points at its row. Tests
 * that expect a particular default locale keep a ScopedLocaleEnvironment alive while they call the
 * locale functions. The environment and the last error are state shared by the whole process or
 * thread, so the first is put back after a test and the second is cleared before each call whose
 * error is checked.
 */
#include "platform/sys/locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/text.h"
#include "platform/sys/win_errors.h"

namespace {

// A locale id holds the primary language in its low ten bits and the country variant above them.
// 0x2C0A is variant 0x0B with language 0x0A, so the three Spanish ids differ only in the upper
// part.
constexpr LCID kEnUs = 0x0409;
constexpr LCID kEnGb = 0x0809;
constexpr LCID kEsEs = 0x0C0A;
constexpr LCID kEsMx = 0x080A;
constexpr LCID kEsAr = 0x2C0A;

// Sets the locale variables for one test and puts the old values back afterwards. A null
// value unsets the variable.
class ScopedLocaleEnvironment {
 public:
  ScopedLocaleEnvironment(const char* lc_all, const char* lc_numeric, const char* lc_time, const char* lang) {
    // The order must match kNames, because both arrays are walked with the same index.
    const char* values[] = {lc_all, lc_numeric, lc_time, lang};
    for (int i = 0; i < 4; ++i) {
      const char* old = std::getenv(kNames[i]);
      // The value is copied before Set runs, since setenv and unsetenv may invalidate the pointer
      // that getenv gave. The optional keeps an unset variable apart from one set to an empty
      // text, so that each comes back as it was.
      saved_[i] = old ? std::optional<std::string>(old) : std::nullopt;
      Set(kNames[i], values[i]);
    }
  }
  // Unsets the three other variables too, because any of them would outrank LANG and hide the
  // value under test.
  explicit ScopedLocaleEnvironment(const char* lang)
      : ScopedLocaleEnvironment(nullptr, nullptr, nullptr, lang) {}
  // A copy would put the old values back a second time, at a moment when another object might be
  // in charge of the variables.
  ScopedLocaleEnvironment(const ScopedLocaleEnvironment&) = delete;
  ScopedLocaleEnvironment& operator=(const ScopedLocaleEnvironment&) = delete;
  ~ScopedLocaleEnvironment() {
    for (int i = 0; i < 4; ++i) Set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
  }

 private:
  // An empty value is still set, not unset; the table below relies on that difference. The last
  // argument of setenv makes it replace a value that is already there.
  static void Set(const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  static constexpr const char* kNames[4] = {"LC_ALL", "LC_NUMERIC", "LC_TIME", "LANG"};
  std::optional<std::string> saved_[4];
};

TEST(LocaleTest, UserDefaultLcidFollowsTheEnvironment) {
  struct Case {
    const char* lc_all;
    const char* lc_numeric;
    const char* lc_time;
    const char* lang;
    LCID expected;
  };
  // The rows show the order LC_ALL, LC_NUMERIC, LC_TIME, LANG, with the first non-empty one
  // deciding. With LC_ALL empty, LC_NUMERIC es_MX and LANG es_AR the answer is kEsMx. The deciding
  // variable is final: LC_ALL=C gives en-US and does not pass on to an es_AR in LANG.
  const Case kCases[] = {
      {nullptr, nullptr, nullptr, nullptr, kEnUs},
      {nullptr, nullptr, nullptr, "es_AR.UTF-8", kEsAr},
      {nullptr, nullptr, nullptr, "es_ES", kEsEs},
      {nullptr, nullptr, nullptr, "es_MX.ISO-8859-1", kEsMx},
      {nullptr, nullptr, nullptr, "es_ES.UTF-8@euro", kEsEs},
      {nullptr, nullptr, nullptr, "en_GB.UTF-8", kEnGb},
      {nullptr, nullptr, nullptr, "en_US", kEnUs},
      {nullptr, nullptr, nullptr, "C", kEnUs},
      {nullptr, nullptr, nullptr, "C.UTF-8", kEnUs},
      {nullptr, nullptr, nullptr, "POSIX", kEnUs},
      {nullptr, nullptr, nullptr, "de_DE.UTF-8", kEnUs},  // a locale without facts
      {nullptr, nullptr, nullptr, "es_CO.UTF-8", kEnUs},  // a known language in an unknown country
      {nullptr, nullptr, nullptr, "", kEnUs},
      // LC_ALL wins over everything, even when it names the C locale.
      {"en_GB.UTF-8", "es_MX.UTF-8", "es_ES.UTF-8", "es_AR.UTF-8", kEnGb},
      {"C", nullptr, nullptr, "es_AR.UTF-8", kEnUs},
      // An empty variable counts as unset.
      {"", "es_MX.UTF-8", nullptr, "es_AR.UTF-8", kEsMx},
      {"", "", "es_ES.UTF-8", "en_GB.UTF-8", kEsEs},
      {nullptr, "es_MX.UTF-8", "es_ES.UTF-8", nullptr, kEsMx},
      {nullptr, nullptr, "es_AR.UTF-8", "en_US.UTF-8", kEsAr},
  };
  for (const Case& c : kCases) {
    // A null is shown as "(unset)", so a failing row can be told from one with an empty value.
    SCOPED_TRACE(std::string("LC_ALL=") + (c.lc_all ? c.lc_all : "(unset)") +
                 " LC_NUMERIC=" + (c.lc_numeric ? c.lc_numeric : "(unset)") + " LC_TIME=" +
                 (c.lc_time ? c.lc_time : "(unset)") + " LANG=" + (c.lang ? c.lang : "(unset)"));
    // Lives for one pass of the loop, so each row starts from the original environment and not
    // from the row before.
    ScopedLocaleEnvironment environment(c.lc_all, c.lc_numeric, c.lc_time, c.lang);
    EXPECT_EQ(c.expected, GetUserDefaultLCID());
    EXPECT_EQ(c.expected, GetSystemDefaultLCID());
    EXPECT_EQ(c.expected, ResolveLcid(LOCALE_USER_DEFAULT));
    EXPECT_EQ(c.expected, GetLocaleFacts(LOCALE_USER_DEFAULT).lcid);
  }
}

// The second answer would still be es-AR if the first lookup were remembered. Changing LANG
// directly is fine here, because the object saved the original value and restores that one.
TEST(LocaleTest, DefaultLcidIsReadAgainOnEveryCall) {
  ScopedLocaleEnvironment environment("es_AR.UTF-8");
  EXPECT_EQ(kEsAr, GetUserDefaultLCID());
  setenv("LANG", "en_GB.UTF-8", 1);
  EXPECT_EQ(kEnGb, GetUserDefaultLCID());
  EXPECT_STREQ("en-GB", GetLocaleFacts(LOCALE_USER_DEFAULT).name);
}

TEST(LocaleTest, ResolveLcid) {
  ScopedLocaleEnvironment environment("es_MX.UTF-8");
  struct Case {
    LCID in;
    LCID expected;
  };
  // The user, system and neutral ids follow the environment, here es-MX, while the invariant id
  // gives en-US regardless of it. An explicit id passes through unchanged, even 0x0407, for which
  // GetLocaleFacts has only the en-US answer.
  const Case kCases[] = {
      {LOCALE_USER_DEFAULT, kEsMx},
      {LOCALE_SYSTEM_DEFAULT, kEsMx},
      {LOCALE_NEUTRAL, kEsMx},
      {LOCALE_INVARIANT, kEnUs},
      {kEsAr, kEsAr},
      {0x0407, 0x0407},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.expected, ResolveLcid(c.in));
  }
}

TEST(LocaleTest, FactsOfEachLocale) {
  struct Case {
    LCID lcid;
    const char* name;
    char16_t decimal;
    char16_t thousands;
    const char16_t* short_date;
    const char16_t* time_format;
    const char16_t* am;
    const char16_t* pm;
    const char16_t* true_name;
  };
  const Case kCases[] = {
      {kEnUs, "en-US", u'.', u',', u"M/d/yyyy", u"h:mm:ss tt", u"AM", u"PM", u"True"},
      {kEnGb, "en-GB", u'.', u',', u"dd/MM/yyyy", u"HH:mm:ss", u"AM", u"PM", u"True"},
      {kEsEs, "es-ES", u',', u'.', u"dd/MM/yyyy", u"H:mm:ss", u"a.m.", u"p.m.", u"Verdadero"},
      {kEsMx, "es-MX", u'.', u',', u"dd/MM/yyyy", u"hh:mm:ss tt", u"a.m.", u"p.m.", u"Verdadero"},
      {kEsAr, "es-AR", u',', u'.', u"dd/MM/yyyy", u"hh:mm:ss tt", u"a.m.", u"p.m.", u"Verdadero"},
      // Spanish with the traditional sort and the neutral languages share a country's facts;
      // a locale without facts answers en-US.
      {0x040A, "es-ES", u',', u'.', u"dd/MM/yyyy", u"H:mm:ss", u"a.m.", u"p.m.", u"Verdadero"},
      {0x000A, "es-ES", u',', u'.', u"dd/MM/yyyy", u"H:mm:ss", u"a.m.", u"p.m.", u"Verdadero"},
      {0x0407, "en-US", u'.', u',', u"M/d/yyyy", u"h:mm:ss tt", u"AM", u"PM", u"True"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.lcid);
    // Unlike ResolveLcid, this lookup replaces an id it has no facts for: 0x0407 gives the facts
    // named "en-US".
    const LocaleFacts& facts = GetLocaleFacts(c.lcid);
    EXPECT_STREQ(c.name, facts.name);
    EXPECT_EQ(c.decimal, facts.decimal_separator);
    EXPECT_EQ(c.thousands, facts.thousands_separator);
    // The date and time separators are the same for every row, so they are checked as constants
    // and have no column in the table.
    EXPECT_EQ(u'/', facts.date_separator);
    EXPECT_EQ(u':', facts.time_separator);
    // Wrapping one side in a string compares the characters; two bare pointers would compare
    // addresses.
    EXPECT_EQ(std::u16string(c.short_date), facts.short_date);
    EXPECT_EQ(std::u16string(c.time_format), facts.time_format);
    EXPECT_EQ(std::u16string(c.am), facts.am);
    EXPECT_EQ(std::u16string(c.pm), facts.pm);
    EXPECT_EQ(std::u16string(c.true_name), facts.true_name);
  }
}

// Months count from 0 for January and days from 0 for Sunday, so index 8 is septiembre and index 3
// is miércoles. Code that takes Monday as the first day would read the wrong names.
TEST(LocaleTest, NamesOfMonthsAndDays) {
  const LocaleFacts& english = GetLocaleFacts(kEnUs);
  const LocaleFacts& spanish = GetLocaleFacts(kEsAr);
  EXPECT_EQ(std::u16string(u"January"), english.month_names[0]);
  EXPECT_EQ(std::u16string(u"Dec"), english.abbreviated_month_names[11]);
  EXPECT_EQ(std::u16string(u"Sunday"), english.day_names[0]);
  EXPECT_EQ(std::u16string(u"Sat"), english.abbreviated_day_names[6]);
  EXPECT_EQ(std::u16string(u"enero"), spanish.month_names[0]);
  EXPECT_EQ(std::u16string(u"septiembre"), spanish.month_names[8]);
  EXPECT_EQ(std::u16string(u"domingo"), spanish.day_names[0]);
  EXPECT_EQ(std::u16string(u"lunes"), spanish.day_names[1]);
  EXPECT_EQ(std::u16string(u"mi\u00e9rcoles"), spanish.day_names[3]);
  EXPECT_EQ(std::u16string(u"s\u00e1bado"), spanish.day_names[6]);
  EXPECT_EQ(std::u16string(u"Falso"), spanish.false_name);
  // The samples above touch only some entries. This pass makes sure that none of the twelve months
  // or seven days is null in either language, and ASSERT ends the test at the first one that is.
  for (const LocaleFacts* facts : {&english, &spanish}) {
    for (int i = 0; i < 12; ++i) {
      ASSERT_NE(nullptr, facts->month_names[i]);
      ASSERT_NE(nullptr, facts->abbreviated_month_names[i]);
    }
    for (int i = 0; i < 7; ++i) {
      ASSERT_NE(nullptr, facts->day_names[i]);
      ASSERT_NE(nullptr, facts->abbreviated_day_names[i]);
    }
  }
}

TEST(LocaleTest, GetLocaleInfoItems) {
  struct Case {
    LCID lcid;
    LCTYPE type;
    const char16_t* expected;
  };
  // LOCALE_ILANGUAGE answers four lower-case hexadecimal digits with leading zeros, such as "0409"
  // and "2c0a". Adding LOCALE_NOUSEROVERRIDE to an item leaves the answer as it is.
  const Case kCases[] = {
      {kEsAr, LOCALE_SDECIMAL, u","},
      {kEsMx, LOCALE_SDECIMAL, u"."},
      {kEsEs, LOCALE_STHOUSAND, u"."},
      {kEnUs, LOCALE_STHOUSAND, u","},
      {kEsAr, LOCALE_SDATE, u"/"},
      {kEnGb, LOCALE_STIME, u":"},
      {kEnUs, LOCALE_SSHORTDATE, u"M/d/yyyy"},
      {kEnUs, LOCALE_SLONGDATE, u"dddd, MMMM d, yyyy"},
      {kEsAr, LOCALE_SLONGDATE, u"dddd, d' de 'MMMM' de 'yyyy"},
      {kEsAr, LOCALE_STIMEFORMAT, u"hh:mm:ss tt"},
      {kEsAr, LOCALE_S1159, u"a.m."},
      {kEsAr, LOCALE_S2359, u"p.m."},
      {kEnUs, LOCALE_S2359, u"PM"},
      {kEnUs, LOCALE_ILANGUAGE, u"0409"},
      {kEsAr, LOCALE_ILANGUAGE, u"2c0a"},
      {kEsMx, LOCALE_SNAME, u"es-MX"},
      {kEsEs, LOCALE_IDEFAULTANSICODEPAGE, u"1252"},
      {kEsEs, LOCALE_SDECIMAL | LOCALE_NOUSEROVERRIDE, u","},
      {LOCALE_INVARIANT, LOCALE_SNAME, u"en-US"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.expected));
    WCHAR buffer[64] = {};
    // Sizes count the terminator: "M/d/yyyy" has eight units and reports nine.
    const int expected_size = static_cast<int>(StrLen16(c.expected)) + 1;
    // A null buffer with size 0 asks only for the size needed, which must equal what the real call
    // then returns.
    EXPECT_EQ(expected_size, GetLocaleInfo(c.lcid, c.type, nullptr, 0));
    EXPECT_EQ(expected_size, GetLocaleInfo(c.lcid, c.type, buffer, 64));
    EXPECT_EQ(std::u16string(c.expected), buffer);
  }
}

TEST(LocaleTest, GetLocaleInfoBuffers) {
  WCHAR buffer[16];
  // "M/d/yyyy" needs nine units with its terminator.
  EXPECT_EQ(9, GetLocaleInfo(kEnUs, LOCALE_SSHORTDATE, buffer, 9));
  EXPECT_EQ(std::u16string(u"M/d/yyyy"), buffer);

  // Clearing the last error first makes sure that the code read afterwards comes from this call.
  SetLastError(0);
  // Eight units hold the text but not its terminator. The call fails with 0 instead of cutting the
  // text.
  EXPECT_EQ(0, GetLocaleInfo(kEnUs, LOCALE_SSHORTDATE, buffer, 8));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());

  SetLastError(0);
  // An unknown item is reported as bad flags, not as a bad parameter, because items and flags
  // share one argument.
  EXPECT_EQ(0, GetLocaleInfo(kEnUs, 0x7777, buffer, 16));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_FLAGS), GetLastError());

  SetLastError(0);
  EXPECT_EQ(0, GetLocaleInfo(kEnUs, LOCALE_SDECIMAL, buffer, -1));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());

  SetLastError(0);
  // Null is accepted together with size 0 only as a size query; with a size of 4 it is an error.
  EXPECT_EQ(0, GetLocaleInfo(kEnUs, LOCALE_SDECIMAL, nullptr, 4));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

TEST(LocaleTest, CompareStringOrders) {
  struct Case {
    LCID lcid;
    DWORD flags;
    const char16_t* a;
    const char16_t* b;
    int expected;
  };
  // In the word sort "co-op" against "cop" compares as "coop" against "cop", so o before p
  // decides. When the letters are equal the hyphen breaks the tie: "co-op" comes after "coop", and
  // "c-oop" before "co-op". In the string sort the hyphen itself comes before the letters, which
  // puts "co-z" ahead of "coa".
  const Case kCases[] = {
      {kEnUs, 0, u"abc", u"abc", CSTR_EQUAL},
      {kEnUs, 0, u"abc", u"abd", CSTR_LESS_THAN},
      {kEnUs, 0, u"", u"a", CSTR_LESS_THAN},
      // Case: lower case first, equal when ignored; letters still decide before case.
      {kEnUs, 0, u"abc", u"ABC", CSTR_LESS_THAN},
      {kEnUs, NORM_IGNORECASE, u"abc", u"ABC", CSTR_EQUAL},
      {kEnUs, 0, u"B", u"a", CSTR_GREATER_THAN},
      {kEnUs, 0, u"a", u"B", CSTR_LESS_THAN},
      // Accents: significant when only case is ignored, gone with NORM_IGNORENONSPACE, which
      // on its own keeps case.
      {kEsEs, 0, u"resume", u"r\u00e9sum\u00e9", CSTR_LESS_THAN},
      {kEsEs, NORM_IGNORECASE, u"R\u00c9SUM\u00c9", u"resume", CSTR_GREATER_THAN},
      {kEsEs, NORM_IGNORENONSPACE, u"r\u00e9sum\u00e9", u"resume", CSTR_EQUAL},
      {kEsEs, NORM_IGNORENONSPACE, u"R\u00e9sum\u00e9", u"resume", CSTR_GREATER_THAN},
      {kEsEs, NORM_IGNORENONSPACE | NORM_IGNORECASE, u"R\u00c9SUM\u00c9", u"resume", CSTR_EQUAL},
      // The same letters in precomposed and combining form are one text.
      {kEnUs, 0, u"\u00e9", u"e\u0301", CSTR_EQUAL},
      // Spanish files ñ as a letter of its own after n; English as an n with an accent.
      {kEsEs, 0, u"\u00f1u", u"nz", CSTR_GREATER_THAN},
      {kEsAr, NORM_IGNORENONSPACE, u"\u00f1u", u"nz", CSTR_GREATER_THAN},
      {kEnUs, 0, u"\u00f1u", u"nz", CSTR_LESS_THAN},
      // Symbols and punctuation.
      {kEnUs, NORM_IGNORESYMBOLS, u"a-b c!", u"abc", CSTR_EQUAL},
      {kEnUs, NORM_IGNORESYMBOLS, u"$5", u"5", CSTR_EQUAL},
      {kEnUs, 0, u"a b", u"ab", CSTR_LESS_THAN},
      // The word sort passes over hyphens and apostrophes; the string sort weighs them.
      {kEnUs, 0, u"co-z", u"coa", CSTR_GREATER_THAN},
      {kEnUs, SORT_STRINGSORT, u"co-z", u"coa", CSTR_LESS_THAN},
      {kEnUs, 0, u"can't", u"cana", CSTR_GREATER_THAN},
      {kEnUs, 0, u"co-op", u"coop", CSTR_GREATER_THAN},
      {kEnUs, 0, u"co-op", u"cop", CSTR_LESS_THAN},
      {kEnUs, 0, u"c-oop", u"co-op", CSTR_LESS_THAN},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.a) + " vs " + Utf16ToUtf8(c.b) + " flags " + std::to_string(c.flags));
    // The length -1 says that the text ends at its zero character. The results are 1, 2 and 3 for
    // less, equal and greater, so 4 minus one of them is its mirror; a failed call gives 0 and
    // matches neither check.
    EXPECT_EQ(c.expected, CompareString(c.lcid, c.flags, c.a, -1, c.b, -1));
    // Swapping the sides mirrors the answer.
    EXPECT_EQ(4 - c.expected, CompareString(c.lcid, c.flags, c.b, -1, c.a, -1));
  }
}

TEST(LocaleTest, CompareStringLengthsAndErrors) {
  // Only the first three units count, so "abcdef" is read as "abc". In the same way a length of 0
  // turns "x" into an empty text on the next line.
  EXPECT_EQ(CSTR_EQUAL, CompareString(kEnUs, 0, u"abcdef", 3, u"abc", -1));
  EXPECT_EQ(CSTR_EQUAL, CompareString(kEnUs, 0, u"x", 0, u"", -1));
  EXPECT_EQ(CSTR_LESS_THAN, CompareString(kEnUs, 0, u"abcdef", 3, u"abcd", 4));
  // Counted texts may hold zero characters, which then count.
  const char16_t with_zero[] = {u'a', 0, u'b'};
  // If the zero ended the text, both sides would be "a" and equal. Greater shows that the units
  // after it were read.
  EXPECT_EQ(CSTR_GREATER_THAN, CompareString(kEnUs, 0, with_zero, 3, u"a", -1));
  EXPECT_EQ(CSTR_EQUAL, CompareString(LOCALE_USER_DEFAULT, NORM_IGNORECASE, u"Name", -1, u"nAME", -1));

  SetLastError(0);
  EXPECT_EQ(0, CompareString(kEnUs, 0, nullptr, -1, u"a", -1));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  SetLastError(0);
  // -1 is the length that stands for a terminated text; -2 is refused and not treated alike.
  EXPECT_EQ(0, CompareString(kEnUs, 0, u"a", -2, u"a", -1));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  SetLastError(0);
  EXPECT_EQ(0, CompareString(kEnUs, 0x40000000, u"a", -1, u"a", -1));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_FLAGS), GetLastError());
}

TEST(LocaleTest, CompareStringFromSeveralThreads) {
  // Collators are made on first use; threads racing for the same and for different ones
  // must all get the same answers.
  struct Case {
    DWORD flags;
    const char16_t* b;
    int expected;
  };
  // Static, so the thread's lambda can use the table without capturing it. Each row is compared
  // with "ab": the trailing blank in "ab " counts without flags, while the other rows differ only
  // in what their flag ignores.
  static const Case kCases[] = {
      {0, u"ab ", CSTR_LESS_THAN},
      {NORM_IGNORECASE, u"AB", CSTR_EQUAL},
      {NORM_IGNORENONSPACE, u"\u00e1b", CSTR_EQUAL},
      {NORM_IGNORESYMBOLS, u"a.b", CSTR_EQUAL},
  };
  std::vector<std::thread> threads;
  // One slot per thread, made before any thread starts. Each thread writes only its own slot and
  // the vector does not grow, so no lock is needed.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    // The index is captured by value because the loop changes it while the thread is running.
    threads.emplace_back([t, &failures] {
      // Even threads use en-GB and odd ones es-AR, so four threads race for each locale's
      // collators.
      const LCID lcid = t % 2 ? kEsAr : kEnGb;
      for (int i = 0; i < 50; ++i)
        for (const Case& c : kCases)
          if (CompareString(lcid, c.flags, u"ab", -1, c.b, -1) != c.expected) ++failures[t];
    });
  }
  // The counts may be read only after every join, and a std::thread destroyed while still joinable
  // ends the program.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(0, failures[t]) << "thread " << t;
}

}  // namespace

// The interface language: the user's from the environment, the process's preferred one, the
// thread's own, and the platform's texts chosen by them.
#include "platform/sys/ui_language.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/sys/locale.h"
#include "platform/sys/win_errors.h"
#include "testing/scoped_env.h"

namespace {

using zelvo::testing::ScopedEnv;

// Clears the process's and the thread's choices when a test ends.
struct LanguageReset {
  // Both choices outlive a test body: the process's would reach every later test, and the thread's
  // any later test run on this thread. Declared first in each test, this runs last, after the
  // environment guards are gone.
  ~LanguageReset() {
    SetThreadUILanguage(0);
    // A null list clears the preference, but the flag must still be MUI_LANGUAGE_ID: other flags
    // are refused and leave the preference as it was.
    SetProcessPreferredUILanguages(MUI_LANGUAGE_ID, nullptr, nullptr);
  }
};

TEST(UiLanguageTest, UserLanguageFollowsTheMessagesCategory) {
  // Rows check the order LC_ALL, LC_MESSAGES, LANG: the fourth fills all three and expects
  // LC_ALL's en_GB. An identifier holds the primary language in its low 10 bits and the
  // sublanguage above, so 0x2C0A is (0x0B << 10) | 0x0A.
  struct Case {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    LANGID expected;
  } cases[] = {
      {nullptr, nullptr, "en_US.UTF-8", 0x0409},
      {nullptr, nullptr, "es_AR.UTF-8", 0x2C0A},
      {nullptr, "es_ES.UTF-8", "en_US.UTF-8", 0x0C0A},
      {"en_GB.UTF-8", "es_ES.UTF-8", "es_AR.UTF-8", 0x0809},
      {"", "", "es_MX", 0x080A},  // empty variables are passed over
      {nullptr, nullptr, "C", 0x0409},
      {nullptr, nullptr, "fr_FR.UTF-8", 0x0409},
      {nullptr, nullptr, nullptr, 0x0409},
  };
  LanguageReset reset;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_messages ? c.lc_messages : "-")
                                    << " " << (c.lang ? c.lang : "-"));
    ScopedEnv all("LC_ALL", c.lc_all);
    ScopedEnv messages("LC_MESSAGES", c.lc_messages);
    ScopedEnv lang("LANG", c.lang);
    EXPECT_EQ(c.expected, GetUserDefaultUILanguage());
    EXPECT_EQ(c.expected, GetThreadUILanguage()) << "with no choice made, the user's";
  }
}

TEST(UiLanguageTest, ThreadOverProcessOverUser) {
  LanguageReset reset;
  // LC_ALL outranks the other two variables, so it alone fixes the user's language at 0x0409.
  ScopedEnv all("LC_ALL", "en_US.UTF-8");
  ULONG count = 99;
  // Each \0 ends an entry and the literal's own terminator is the empty entry that ends the list.
  // The literal is split because "\00409" in one piece would be read as the octal escape \004
  // followed by "09".
  ASSERT_TRUE(SetProcessPreferredUILanguages(MUI_LANGUAGE_ID, u"0c0a\0" u"0409\0", &count));
  EXPECT_EQ(1u, count) << "the first language is taken";
  EXPECT_EQ(0x0C0A, GetThreadUILanguage());
  // Another thread, made after the choice or before, speaks the process's language.
  LANGID other = 0;
  // The join comes before other is read, so the thread's write is complete.
  std::thread([&] { other = GetThreadUILanguage(); }).join();
  EXPECT_EQ(0x0C0A, other);

  EXPECT_EQ(0x0409, SetThreadUILanguage(0x0409));
  EXPECT_EQ(0x0409, GetThreadUILanguage());
  std::thread([&] { other = GetThreadUILanguage(); }).join();
  EXPECT_EQ(0x0C0A, other) << "a thread's own language is its own";
  // The answer is the language now spoken, not the 0 passed in.
  EXPECT_EQ(0x0C0A, SetThreadUILanguage(0)) << "forgotten: the process's again";

  ASSERT_TRUE(SetProcessPreferredUILanguages(MUI_LANGUAGE_ID, u"\0", &count));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(0x0409, GetThreadUILanguage()) << "cleared: the user's again";
}

TEST(UiLanguageTest, ProcessPreferenceRefusesWhatItCannotRead) {
  LanguageReset reset;
  // Differs from the 0x0C0A most rows attempt, so a refused call that still stored its entry would
  // show.
  ASSERT_TRUE(SetProcessPreferredUILanguages(MUI_LANGUAGE_ID, u"2C0A\0", nullptr));
  struct Case {
    const char* what;
    DWORD flags;
    const char16_t* languages;
  } cases[] = {
      {"a language name", MUI_LANGUAGE_NAME, u"es-ES\0"},
      {"no kind of entry", 0, u"0C0A\0"},
      {"both kinds", MUI_LANGUAGE_ID | MUI_LANGUAGE_NAME, u"0C0A\0"},
      {"three digits", MUI_LANGUAGE_ID, u"C0A\0"},
      {"five digits", MUI_LANGUAGE_ID, u"00C0A\0"},
      {"not hexadecimal", MUI_LANGUAGE_ID, u"0C0G\0"},
      {"language zero", MUI_LANGUAGE_ID, u"0000\0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Zeroed in every row, so an error left by the row before cannot satisfy the check.
    SetLastError(0);
    ULONG count = 7;
    EXPECT_FALSE(SetProcessPreferredUILanguages(c.flags, c.languages, &count));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    EXPECT_EQ(7u, count);
    EXPECT_EQ(0x2C0A, GetThreadUILanguage()) << "the preference is unchanged";
  }
}

TEST(UiLanguageTest, TextsInTheThreadsLanguage) {
  LanguageReset reset;
  ScopedEnv all("LC_ALL", "en_US.UTF-8");
  constexpr UiText kCancel{u"Cancel", u"Cancelar"};
  EXPECT_EQ(std::u16string(u"Cancel"), kCancel.Get());
  // Only the low 10 bits decide: 0x2C0A & 0x3FF is 0x0A, and 0x000A passes with no sublanguage at
  // all.
  for (LANGID spanish : {0x0C0A, 0x2C0A, 0x080A, 0x040A, 0x000A}) {
    SetThreadUILanguage(spanish);
    EXPECT_EQ(std::u16string(u"Cancelar"), kCancel.Get()) << std::hex << spanish;
  }
  for (LANGID other : {0x0409, 0x0809, 0x040C, 0x0407}) {
    SetThreadUILanguage(other);
    EXPECT_EQ(std::u16string(u"Cancel"), kCancel.Get()) << std::hex << other;
    // In goes by its argument alone, so it answers Spanish while the thread speaks another
    // language.
    EXPECT_EQ(std::u16string(u"Cancelar"), kCancel.In(0x0C0A));
  }
}

}  // namespace

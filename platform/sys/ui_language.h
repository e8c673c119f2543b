// The user-interface language: the language the platform's own texts (system error texts,
// message box buttons, the common dialogs) and the modules' resources are chosen in. A program
// sets it once at start-up for itself and every component it hosts.
#pragma once

#include "platform/sys/win_types.h"

constexpr DWORD MUI_LANGUAGE_ID = 0x4;
constexpr DWORD MUI_LANGUAGE_NAME = 0x8;

/// Sets the process's preferred interface language, which every thread without a language of
/// its own (SetThreadUILanguage) speaks. languages is a list of zero-terminated entries ended
/// by an empty one; with MUI_LANGUAGE_ID each entry is a language identifier in four hexadecimal
/// digits (u"0C0A\0"). The first entry is taken: the platform's own texts are in English and
/// Spanish, and any language falls back to one of them. *count (optional) receives the number
/// of languages taken. A null or empty list clears the preference. FALSE with
/// ERROR_INVALID_PARAMETER for other flags (language names are not read here) or an entry that
/// is not a language identifier; the preference is then unchanged.
BOOL SetProcessPreferredUILanguages(DWORD flags, const char16_t* languages, ULONG* count);

/// Sets the calling thread's interface language (0 forgets it); answers the language the thread
/// speaks from then on (GetThreadUILanguage).
LANGID SetThreadUILanguage(LANGID language);
/// The calling thread's interface language: its own, else the process's preferred one, else the
/// user's (GetUserDefaultUILanguage).
LANGID GetThreadUILanguage();

/// A text of the platform's own in the languages it speaks.
struct UiText {
  const char16_t* english;
  const char16_t* spanish;

  /// The text in the language the calling thread speaks (GetThreadUILanguage): the Spanish text
  /// for any Spanish, the English one for any other language.
  const char16_t* Get() const;
  /// The text in language: the Spanish one for any Spanish, the English one otherwise.
  const char16_t* In(LANGID language) const;
};

/// Whether a language is one of the Spanish ones (primary language 0x0A).
constexpr bool IsSpanish(LANGID language) {
  return (language & 0x3FF) == 0x0A;
}

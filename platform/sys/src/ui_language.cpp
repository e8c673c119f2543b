// The process's and the threads' interface languages, and the choice of the platform's own
// texts by them.
#include "platform/sys/ui_language.h"

#include <atomic>

#include "platform/sys/locale.h"
#include "platform/sys/win_errors.h"

namespace {

// Answers which interface language applies to the calling thread and picks an English or Spanish
// text by it. GetThreadUILanguage tries the thread's choice, then the process's, then the user's
// default; 0 in either variable means nothing chosen.
std::atomic<LANGID> process_language{0};
thread_local LANGID thread_language = 0;

// A language identifier in four hexadecimal digits; 0 for anything else.
LANGID ParseLanguageId(const char16_t* entry) {
  LANGID value = 0;
  int digits = 0;
  for (; entry[digits]; ++digits) {
    const char16_t c = entry[digits];
    int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                : c >= u'a' && c <= u'f' ? c - u'a' + 10
                : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                         : -1;
    // Refusing a fifth digit keeps the value within 16 bits: "0C0A" gives 0x0C0A, "00C0A" gives 0.
    if (digit < 0 || digits == 4) return 0;
    value = static_cast<LANGID>(value << 4 | digit);
  }
  return digits == 4 ? value : 0;
}

}  // namespace

BOOL SetProcessPreferredUILanguages(DWORD flags, const char16_t* languages, ULONG* count) {
  if (flags != MUI_LANGUAGE_ID) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LANGID first = 0;
  if (languages && *languages) {
    first = ParseLanguageId(languages);
    if (!first) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  // Reached with 0 for a null or empty list, which clears the process's choice; a refused list
  // leaves it as it was.
  process_language = first;
  if (count) *count = first ? 1 : 0;
  return TRUE;
}

LANGID SetThreadUILanguage(LANGID language) {
  thread_language = language;
  return GetThreadUILanguage();
}

LANGID GetThreadUILanguage() {
  if (thread_language) return thread_language;
  // Read once, so the value tested is the value returned even if another thread stores a new one.
  if (LANGID process = process_language) return process;
  return GetUserDefaultUILanguage();
}

const char16_t* UiText::Get() const {
  return In(GetThreadUILanguage());
}

const char16_t* UiText::In(LANGID language) const {
  return IsSpanish(language) ? spanish : english;
}

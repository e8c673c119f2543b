// The locale model: the process locale as an LCID, the facts of each known locale, and
// collation.
#pragma once

#include <string>

#include "platform/sys/win_types.h"

constexpr LCID LOCALE_NEUTRAL = 0x0000;
constexpr LCID LOCALE_INVARIANT = 0x007F;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

/// The process locale, read from LC_ALL, then LC_NUMERIC / LC_TIME, then LANG
/// ("es_AR.UTF-8" gives 0x2C0A, "es_ES" 0x0C0A, "en_US" 0x0409); unset, "C" or "POSIX"
/// give 0x0409. Read again on every call, so tests may change the environment.
LCID GetUserDefaultLCID();
LCID GetSystemDefaultLCID();
/// The user's interface language: the language of the messages category, read from LC_ALL,
/// then LC_MESSAGES, then LANG, with the names GetUserDefaultLCID knows ("es_AR.UTF-8" gives
/// 0x2C0A); unset, "C", "POSIX" or another language give US English, 0x0409. Read again on
/// every call.
LANGID GetUserDefaultUILanguage();
/// LOCALE_USER_DEFAULT, LOCALE_SYSTEM_DEFAULT, 0 and LOCALE_INVARIANT resolved to a concrete
/// LCID; other values are returned as they are.
LCID ResolveLcid(LCID lcid);

/// What the coercions, date pictures and number texts need to know of a locale. Known:
/// en-US 0x0409, en-GB 0x0809, es-ES 0x0C0A, es-MX 0x080A, es-AR 0x2C0A; any other LCID
/// answers the facts of en-US.
struct LocaleFacts {
  LCID lcid;
  const char* name;  // "en-US"
  char16_t decimal_separator;
  char16_t thousands_separator;
  char16_t date_separator;
  char16_t time_separator;
  const char16_t* short_date;   // picture, "M/d/yyyy"
  const char16_t* long_date;    // picture, "dddd, MMMM d, yyyy"
  const char16_t* time_format;  // picture, "h:mm:ss tt"
  const char16_t* am;
  const char16_t* pm;
  const char16_t* month_names[12];
  const char16_t* abbreviated_month_names[12];
  const char16_t* day_names[7];  // Sunday first
  const char16_t* abbreviated_day_names[7];
  const char16_t* true_name;  // the locale's word for true (VARIANT_LOCALBOOL)
  const char16_t* false_name;
};

/// The facts of lcid after ResolveLcid. The sort identifier is not read; Spanish with the
/// traditional sort (0x040A) and the neutral languages (0x0009, 0x000A) answer en-US and es-ES.
const LocaleFacts& GetLocaleFacts(LCID lcid);

using LCTYPE = DWORD;
/// Flags that GetLocaleInfo, GetDateFormat and GetTimeFormat accept and pass over: there are
/// no user overrides, and every text is UTF-16.
constexpr DWORD LOCALE_NOUSEROVERRIDE = 0x80000000;
constexpr DWORD LOCALE_USE_CP_ACP = 0x40000000;
constexpr LCTYPE LOCALE_SDECIMAL = 0x0E;
constexpr LCTYPE LOCALE_STHOUSAND = 0x0F;
constexpr LCTYPE LOCALE_SDATE = 0x1D;
constexpr LCTYPE LOCALE_STIME = 0x1E;
constexpr LCTYPE LOCALE_SSHORTDATE = 0x1F;
constexpr LCTYPE LOCALE_SLONGDATE = 0x20;
constexpr LCTYPE LOCALE_STIMEFORMAT = 0x1003;
constexpr LCTYPE LOCALE_S1159 = 0x28;
constexpr LCTYPE LOCALE_S2359 = 0x29;
constexpr LCTYPE LOCALE_ILANGUAGE = 0x01;
constexpr LCTYPE LOCALE_SNAME = 0x5C;
constexpr LCTYPE LOCALE_IDEFAULTANSICODEPAGE = 0x1004;

/// Copies the item's text with its terminator into data; with size 0 returns the size
/// needed; 0 with ERROR_INSUFFICIENT_BUFFER or ERROR_INVALID_FLAGS on failure.
int GetLocaleInfo(LCID lcid, LCTYPE type, LPWSTR data, int size);

constexpr DWORD NORM_IGNORECASE = 0x1;
constexpr DWORD NORM_IGNORENONSPACE = 0x2;
constexpr DWORD NORM_IGNORESYMBOLS = 0x4;
constexpr DWORD SORT_STRINGSORT = 0x1000;
constexpr DWORD NORM_IGNOREKANATYPE = 0x10000;
constexpr DWORD NORM_IGNOREWIDTH = 0x20000;

constexpr int CSTR_LESS_THAN = 1;
constexpr int CSTR_EQUAL = 2;
constexpr int CSTR_GREATER_THAN = 3;

/// Collates two texts with the locale's rules (ICU); lengths of -1 mean zero-terminated.
/// Flags: NORM_IGNORECASE 0x1 (accents still count), NORM_IGNORENONSPACE 0x2 (case still
/// counts unless also ignored), NORM_IGNORESYMBOLS 0x4 (spaces, punctuation and symbols),
/// NORM_IGNOREKANATYPE and NORM_IGNOREWIDTH (as NORM_IGNORECASE). Without SORT_STRINGSORT
/// hyphens and apostrophes weigh only when all else ties ("coop" < "co-op" < "cop").
/// Returns CSTR_*, or 0 with ERROR_INVALID_PARAMETER (a null text, a length below -1) or
/// ERROR_INVALID_FLAGS.
int CompareString(LCID lcid, DWORD flags, LPCWSTR a, int a_len, LPCWSTR b, int b_len);

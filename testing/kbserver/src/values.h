// Values in the documents clients send (query, parameter and property documents). The client
// writes them with the VARIANT-to-string coercion of its user's locale ("3/13/2004 12:00:00 PM"
// in en-US, "13/03/2004 12:00:00 p.m." in es-AR, "1.024" for a thousand and twenty-four in
// Spanish), so the server reads them back with the platform's coercion in its own locale: the
// one the environment names (LC_ALL, LC_NUMERIC / LC_TIME, LANG), or the one set with
// ServerOptions::locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sys/win_types.h"

namespace zelvo::kbserver {

/// The server's locale for reading values: LOCALE_USER_DEFAULT follows the environment.
struct ValueLocale {
  LCID lcid = 0x0400;
};

/// The LCID a --locale text names: a number ("11274", "0x2C0A") or a name ("es-AR",
/// "es_AR.UTF-8", "en"). False for anything else.
bool LcidFromText(std::string_view text, LCID* lcid);

/// A date as the locale writes it, or a number of days as OLE dates are kept. False for
/// anything else, the empty text included.
bool ReadDateValue(std::string_view text, ValueLocale locale, double* date);
/// An integer as the locale writes it (thousands separators, a sign), or "0x" followed by
/// hexadecimal digits; it must fit in 32 bits, signed or unsigned. False for anything else.
bool ReadIntegerValue(std::string_view text, ValueLocale locale, int64_t* value);
/// True, false, or a number (non-zero being true), in English or the locale's words. False
/// (the function's result) for anything else.
bool ReadBoolValue(std::string_view text, ValueLocale locale, bool* value);
/// ReadBoolValue, and false for text that is no boolean.
bool IsTrueValue(std::string_view text, ValueLocale locale);

}  // namespace zelvo::kbserver

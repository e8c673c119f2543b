/*
 * Reads locale names, dates, integers and booleans out of text that clients or people wrote. Each
 * reader trims blanks, combines the platform's coercion in the caller's locale with a few fixed
 * forms, and writes its result only when it returns true, so a caller's default survives a
 * failure. The order of the attempts decides what an ambiguous text means: forms that must not
 * depend on the locale are tried before the coercion, fallbacks after it.
 */
#include "testing/kbserver/src/values.h"

#include <charconv>
#include <cmath>
#include <string>

#include "platform/com/oledate.h"
#include "platform/com/variant.h"
#include "platform/sys/locale.h"
#include "platform/sys/text.h"
#include "testing/kbserver/src/view.h"
#include "testing/kbserver/src/xml_tree.h"

namespace zelvo::kbserver {

namespace {

struct KnownLocale {
  const char* language;
  const char* country;
  LCID lcid;
};

// The order counts: a language without a country takes its first row, so "en" gives 0x0409 and
// "es" gives 0x0C0A.
constexpr KnownLocale kKnownLocales[] = {
    {"en", "US", 0x0409}, {"en", "GB", 0x0809}, {"es", "ES", 0x0C0A},
    {"es", "MX", 0x080A}, {"es", "AR", 0x2C0A},
};

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A plain decimal number with a point, as OLE dates are kept ("38047.25").
bool IsDayCount(std::string_view text) {
  // A sign alone or a point alone fails for want of a digit, and "1.2.3" fails at its second
  // point. Exponents and a plus sign are not accepted.
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  bool digits = false, point = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits;
}

}  // namespace

bool LcidFromText(std::string_view text, LCID* lcid) {
  text = Trim(text);
  if (text.empty()) return false;
  if (text[0] >= '0' && text[0] <= '9') {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
      base = 16;
      // from_chars does not accept the "0x" itself, even in base 16.
      text.remove_prefix(2);
    }
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The number must use up the whole text, so "11274x" is refused rather than read as 11274.
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 0xFFFFF) return false;
    *lcid = value;
    return true;
  }
  // Drops an encoding or modifier as environment variables carry them: "es_AR.UTF-8" becomes
  // "es_AR", then "es" and "AR".
  text = text.substr(0, text.find_first_of(".@"));
  const size_t dash = text.find_first_of("_-");
  const std::string_view language = text.substr(0, dash);
  const std::string_view country =
      dash == std::string_view::npos ? std::string_view() : text.substr(dash + 1);
  for (const KnownLocale& known : kKnownLocales) {
    if (!EqualsNoCase(language, known.language)) continue;
    // A known language with a country not in the table falls through to false; it does not take
    // the language's first row.
    if (country.empty() || EqualsNoCase(country, known.country)) {
      *lcid = known.lcid;
      return true;
    }
  }
  return false;
}

bool ReadDateValue(std::string_view text, ValueLocale locale, double* date) {
  text = Trim(text);
  if (text.empty()) return false;
  // Tested before the locale's coercion, so that the point is a decimal point in every locale,
  // also where it separates thousands.
  if (IsDayCount(text)) {
    const double value = strtod(std::string(text).c_str(), nullptr);
    // A long enough run of digits overflows to infinity, which is no date.
    if (!std::isfinite(value)) return false;
    *date = value;
    return true;
  }
  const std::u16string wide = Utf8ToUtf16(text);
  DATE value = 0;
  if (SUCCEEDED(VarDateFromStr(wide.c_str(), locale.lcid, 0, &value))) {
    *date = value;
    return true;
  }
  // The server's own fixed forms ("dd/MM/yyyy HH:mm:ss", "yyyy-MM-dd HH:mm") stay readable.
  return ParseDateText(text, date);
}

bool ReadIntegerValue(std::string_view text, ValueLocale locale, int64_t* value) {
  text = Trim(text);
  bool negative = false;
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '-') {
    negative = true;
    digits.remove_prefix(1);
  }
  // Hexadecimal is handled here because its digits do not depend on the locale. The sign applies
  // to the magnitude: "-0x10" gives -16, and "0xFFFFFFFF" gives 4294967295, not -1.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, 16);
    if (ec != std::errc() || end != digits.data() + digits.size() || magnitude > 0xFFFFFFFFull) return false;
    *value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
  }
  // Takes the text with its sign, not digits: the coercion reads the sign itself.
  const std::u16string wide = Utf8ToUtf16(text);
  LONGLONG read = 0;
  if (wide.empty() || FAILED(VarI8FromStr(wide.c_str(), locale.lcid, 0, &read))) return false;
  // The range joins signed and unsigned 32 bits, -2147483648 to 4294967295, which is why the value
  // is read in 64 bits first.
  if (read < -0x80000000LL || read > 0xFFFFFFFFLL) return false;
  *value = read;
  return true;
}

bool ReadBoolValue(std::string_view text, ValueLocale locale, bool* value) {
  text = Trim(text);
  const std::u16string wide = Utf8ToUtf16(text);
  VARIANT_BOOL read = VARIANT_FALSE;
  // VARIANT_TRUE is -1, so the result is compared with VARIANT_FALSE and not with 1. The word
  // lists below serve only texts that the coercion refuses.
  if (!wide.empty() && SUCCEEDED(VarBoolFromStr(wide.c_str(), locale.lcid, 0, &read))) {
    *value = read != VARIANT_FALSE;
    return true;
  }
  // Words that people type into property documents by hand.
  for (const char* yes : {"yes", "si", "s\xC3\xAD", "verdadero"}) {
    if (EqualsNoCase(text, yes)) {
      *value = true;
      return true;
    }
  }
  for (const char* no : {"no", "falso"}) {
    if (EqualsNoCase(text, no)) {
      *value = false;
      return true;
    }
  }
  return false;
}

bool IsTrueValue(std::string_view text, ValueLocale locale) {
  bool value = false;
  // The result of the reading is tested first, so text that is no boolean counts as false.
  return ReadBoolValue(text, locale, &value) && value;
}

}  // namespace zelvo::kbserver

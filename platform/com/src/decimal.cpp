// DECIMAL values, and number texts read and written in a locale's separators.
#include "platform/com/variant.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "platform/sys/locale.h"

namespace {

using u128 = unsigned __int128;

constexpr int kMaxScale = 28;
constexpr size_t kMaxDigits = 29;  // 2^96 - 1 has 29 digits
constexpr u128 kMaxMantissa = (u128(1) << 96) - 1;

// A number as its significant digits and a power of ten: digits × 10^exponent. digits holds
// no leading zeros; empty digits is zero.
struct DigitText {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

// The result fits 128 bits up to n = 38; zero or a negative n gives 1.
u128 Pow10(int n) {
  u128 value = 1;
  while (n-- > 0) value *= 10;
  return value;
}

u128 MantissaOf(const DECIMAL& d) {
  return (u128(d.Hi32) << 64) | d.Lo64;
}

// Run this before any arithmetic on a caller's DECIMAL. It bounds the powers of ten taken from the
// scale at 10^28; a scale byte of 128 or more would wrap Pow10 to zero and make it a zero divisor.
bool IsValid(const DECIMAL& d) {
  return d.scale <= kMaxScale && (d.sign & ~DECIMAL_NEG) == 0;
}

// Writes the value parts only: wReserved is where a VARIANT keeps its type.
void SetDecimal(DECIMAL* out, bool negative, u128 mantissa, int scale) {
  // A zero mantissa drops the sign, so a negative value that rounds to nothing is stored as plain
  // zero.
  out->sign = negative && mantissa ? DECIMAL_NEG : 0;
  out->scale = static_cast<BYTE>(scale);
  out->Hi32 = static_cast<ULONG>(mantissa >> 64);
  out->Lo64 = static_cast<ULONGLONG>(mantissa);
}

// Digits come out lowest first and are then reversed. Zero gives an empty string, which is
// DigitText's form of zero, so callers that print must handle it themselves.
std::string DigitsOf(u128 value) {
  std::string digits;
  while (value) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  }
  std::reverse(digits.begin(), digits.end());
  return digits;
}

// Does not check for overflow: callers limit the length first, to 29 digits for a DECIMAL and 20
// for an integer, both well inside 128 bits.
u128 ValueOf(std::string_view digits) {
  u128 value = 0;
  for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  return value;
}

// Keeps the value while shortening the digits: "1500" with exponent -2 becomes "15" with exponent
// 0.
void StripTrailingZeros(DigitText* n) {
  while (!n->digits.empty() && n->digits.back() == '0') {
    n->digits.pop_back();
    ++n->exponent;
  }
  if (n->digits.empty()) n->exponent = 0;
}

// Removes the last `drop` digits, rounding half to even.
void RoundOff(DigitText* n, size_t drop) {
  if (drop == 0) return;
  std::string& digits = n->digits;
  n->exponent += static_cast<int>(drop);
  // More places go than there are digits, so the value is below a tenth of the last kept place and
  // rounds to zero. When drop equals the digit count the code below still runs, as 0.51 must round
  // up to 1.
  if (drop > digits.size()) {
    digits.clear();
    return;
  }
  const size_t keep = digits.size() - drop;
  const char first = digits[keep];
  const bool rest = digits.find_first_not_of('0', keep + 1) != std::string::npos;
  // With nothing kept, the digit before the cut counts as an even zero, so 0.5 rounds to 0 while
  // 1.5 rounds to 2.
  const bool odd = keep > 0 && (digits[keep - 1] - '0') % 2 == 1;
  digits.resize(keep);
  // Rounding up turns trailing nines into zeros and raises the digit before them. For 99.5, "995"
  // with one digit dropped, both nines become zeros and a new 1 goes in front, giving "100"; the
  // result can thus be one digit longer than keep.
  if (first > '5' || (first == '5' && (rest || odd))) {
    size_t i = keep;
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      digits.insert(digits.begin(), '1');
    } else {
      ++digits[i - 1];
    }
  }
}

// The DECIMAL nearest to n: fractions beyond 28 places and digits beyond 96 bits are rounded
// off; DISP_E_OVERFLOW when the integer part does not fit.
HRESULT DecimalFromDigits(DigitText n, DECIMAL* out) {
  StripTrailingZeros(&n);
  if (n.digits.empty()) {
    SetDecimal(out, false, 0, 0);
    return S_OK;
  }
  if (n.exponent > 0) {
    // Checked before the zeros are appended: a text such as "1e1000000" would otherwise build a
    // string of a million characters.
    if (n.digits.size() + static_cast<size_t>(n.exponent) > kMaxDigits) return DISP_E_OVERFLOW;
    n.digits.append(static_cast<size_t>(n.exponent), '0');
    n.exponent = 0;
  }
  const size_t scale = static_cast<size_t>(-n.exponent);
  // The fewest digits that must go to leave at most 28 places and at most 29 digits. If that
  // exceeds scale, integer digits would have to be dropped, so the loop does not run and the
  // result is an overflow.
  size_t drop = std::max(scale > kMaxScale ? scale - kMaxScale : 0,
                         n.digits.size() > kMaxDigits ? n.digits.size() - kMaxDigits : 0);
  // 29 digits may still exceed 2^96 - 1, so one more place is dropped until the mantissa fits.
  // Each try rounds the original n again, because rounding a rounded value could give a different
  // result. 79228162514264337593543950335.4 loses one digit and fits; with .5 it rounds up to the
  // even ...336, which is too large, and no places are left to drop.
  for (; drop <= scale; ++drop) {
    DigitText rounded = n;
    RoundOff(&rounded, drop);
    // A carry can leave zeros at the end, and removing them may bring the digits back within the
    // limit. Only fraction zeros go, since a DECIMAL scale cannot be negative.
    while (rounded.exponent < 0 && !rounded.digits.empty() && rounded.digits.back() == '0') {
      rounded.digits.pop_back();
      ++rounded.exponent;
    }
    if (rounded.digits.size() > kMaxDigits) continue;
    const u128 mantissa = ValueOf(rounded.digits);
    if (mantissa > kMaxMantissa) continue;
    SetDecimal(out, n.negative, mantissa, mantissa ? -rounded.exponent : 0);
    return S_OK;
  }
  return DISP_E_OVERFLOW;
}

DigitText DigitsOfDecimal(const DECIMAL& d) {
  DigitText n;
  n.negative = (d.sign & DECIMAL_NEG) != 0;
  n.digits = DigitsOf(MantissaOf(d));
  n.exponent = n.digits.empty() ? 0 : -static_cast<int>(d.scale);
  return n;
}

bool IsBlank(char16_t c) {
  return c == u' ' || (c >= u'\t' && c <= u'\r') || c == u'\u00A0';
}
bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// Reads a number the way the platform's number parser does with its standard flags: blanks
// around it, a leading or trailing sign or parentheses for negative, digits with the locale's
// thousands separator in the integer part, its decimal separator, and an exponent. Currency
// symbols and the &H/&O radix prefixes are not read.
bool ParseNumberText(const char16_t* text, const LocaleFacts& facts, DigitText* out) {
  if (!text) return false;
  std::u16string_view s(text);
  size_t i = 0;
  // Reads as a null character past the end, so the scans below stop there without bounds checks of
  // their own.
  auto at = [&](size_t k) { return k < s.size() ? s[k] : u'\0'; };
  while (IsBlank(at(i))) ++i;

  bool negative = false;
  bool leading_sign = false;
  bool parens = false;
  if (at(i) == u'+' || at(i) == u'-') {
    negative = at(i) == u'-';
    leading_sign = true;
    ++i;
  } else if (at(i) == u'(') {
    negative = parens = true;
    ++i;
  }

  DigitText n;
  bool any_digit = false;
  int fraction_digits = 0;
  for (;; ++i) {
    const char16_t c = at(i);
    if (IsDigit(c)) {
      any_digit = true;
      // Leading zeros are not stored, as DigitText requires, but any_digit is set for them, so "0"
      // is still a number.
      if (!n.digits.empty() || c != u'0') n.digits.push_back(static_cast<char>(c));
    } else if (c == facts.thousands_separator && any_digit && c != facts.decimal_separator) {
      // Separators are skipped wherever they follow a digit, with no check of group sizes: with a
      // comma as separator "1,2,3" reads as 123. A locale that uses one character for both
      // separators gets it as the decimal one.
      continue;
    } else {
      break;
    }
  }
  if (at(i) == facts.decimal_separator) {
    for (++i; IsDigit(at(i)); ++i) {
      any_digit = true;
      ++fraction_digits;
      if (!n.digits.empty() || at(i) != u'0') {
        n.digits.push_back(static_cast<char>(at(i)));
      }
    }
  }
  if (!any_digit) return false;
  // Leading zeros of the fraction were not stored, yet they count as places.
  int exponent = -fraction_digits;

  if (at(i) == u'e' || at(i) == u'E') {
    ++i;
    bool exponent_negative = false;
    if (at(i) == u'+' || at(i) == u'-') exponent_negative = at(i++) == u'-';
    // An exponent letter needs at least one digit after it, so "1e" and "1e+" are rejected.
    if (!IsDigit(at(i))) return false;
    int value = 0;
    // The cap keeps value * 10 within an int however many digits follow, and is still far outside
    // the range of each target type, so the callers see an overflow or a zero.
    for (; IsDigit(at(i)); ++i) value = std::min(value * 10 + (at(i) - u'0'), 1000000);
    exponent += exponent_negative ? -value : value;
  }

  if (parens) {
    if (at(i) != u')') return false;
    ++i;
  } else if (!leading_sign && (at(i) == u'+' || at(i) == u'-')) {
    negative = at(i) == u'-';
    ++i;
  }
  while (IsBlank(at(i))) ++i;
  // Whatever is left over makes the whole text invalid: "-5-" fails here because a trailing sign
  // is read only when there was no leading one.
  if (i != s.size()) return false;

  n.negative = negative;
  // Zero gets exponent 0 whatever was written, so "0e50" is not taken for a large number.
  // Otherwise "1.5e3" has the digits "15", one fraction digit and exponent 3 - 1 = 2.
  n.exponent = n.digits.empty() ? 0 : exponent;
  *out = std::move(n);
  return true;
}

// value with `digits` significant digits, as DigitText.
DigitText DigitsOfDouble(double value, int digits) {
  DigitText n;
  // Catches negative zero too, which comes out as an unsigned zero.
  if (value == 0) return n;
  char buffer[64];
  // Scientific form puts one digit before the point, so digits - 1 places give the wanted count.
  // 0.1 at 15 digits becomes "1.00000000000000e-01".
  auto result =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific, digits - 1);
  std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  size_t i = 0;
  if (text[i] == '-') {
    n.negative = true;
    ++i;
  }
  int fraction = 0;
  bool after_point = false;
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] == '.') {
      after_point = true;
      continue;
    }
    if (after_point) ++fraction;
    if (!n.digits.empty() || text[i] != '0') n.digits.push_back(text[i]);
  }
  int exponent = 0;
  // from_chars accepts a minus but not a plus, so a plus after the 'e' is stepped over.
  std::from_chars(text.data() + i + 1 + (text[i + 1] == '+'), text.data() + text.size(), exponent);
  // Moves the point behind the last digit: for 0.1 at 15 digits that is -1 - 14 = -15. Trailing
  // zeros stay in digits, and callers that mind them strip them.
  n.exponent = exponent - fraction;
  return n;
}

HRESULT DecimalFromDouble(double value, int digits, DECIMAL* out) {
  if (!out) return E_INVALIDARG;
  if (!std::isfinite(value)) return DISP_E_OVERFLOW;
  return DecimalFromDigits(DigitsOfDouble(value, digits), out);
}

HRESULT DoubleFromDigits(const DigitText& n, double* out) {
  if (n.digits.empty()) {
    *out = 0;
    return S_OK;
  }
  // Letting from_chars read all digits together with the exponent rounds once; multiplying by a
  // power of ten would round again.
  const std::string text = n.digits + "e" + std::to_string(n.exponent);
  double value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports both extremes with the same code and leaves value alone. Digit count plus
  // exponent is the number of places before the point, which tells them apart: 1 + 400 for
  // "1e400", 1 - 400 for "1e-400".
  if (result.ec == std::errc::result_out_of_range) {
    // Too large overflows; too small is zero.
    if (static_cast<long>(n.digits.size()) + n.exponent > 0) return DISP_E_OVERFLOW;
    value = 0;
  } else if (result.ec != std::errc()) {
    return DISP_E_TYPEMISMATCH;
  }
  *out = n.negative ? -value : value;
  return S_OK;
}

// Divides the magnitude down to an integer, rounding half to even.
u128 RoundedInteger(const DECIMAL& d) {
  // Needs a DECIMAL that passed IsValid, or the divisor may wrap.
  const u128 divisor = Pow10(d.scale);
  const u128 mantissa = MantissaOf(d);
  u128 quotient = mantissa / divisor;
  const u128 remainder = mantissa % divisor;
  // Doubling the remainder compares it with one half exactly. 2.5 is 25 at scale 1: quotient 2,
  // remainder 5, a tie, and 2 is even, so it stays; 3.5 goes to 4.
  if (remainder * 2 > divisor || (remainder * 2 == divisor && (quotient & 1))) ++quotient;
  return quotient;
}

// The integer nearest to n, half to even, rounded once from all of its digits; false when
// it has more than 20 digits (beyond every integer type).
bool RoundedMagnitude(DigitText n, u128* out) {
  // Dropping exactly the fraction digits brings the exponent to 0, so below it is never negative
  // and Pow10 gets a valid power.
  if (n.exponent < 0) RoundOff(&n, static_cast<size_t>(-n.exponent));
  if (n.digits.empty()) {
    *out = 0;
    return true;
  }
  // Twenty digits can still exceed 64 bits, so the callers compare the result with their own
  // limits.
  if (n.digits.size() + static_cast<size_t>(n.exponent) > 20) return false;
  *out = ValueOf(n.digits) * Pow10(n.exponent);
  return true;
}

HRESULT BstrFromText(std::u16string_view text, BSTR* out) {
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// The text of a real the platform's way: `precision` significant digits (15 for a double, 7
// for a single), rounded half away from zero from the value's first 17 digits as its writer
// does; plain notation unless the exponent reaches the precision or a small value would need
// more than `precision` places ("0.000056789" but "5.6789E-12"); then "1.5E-07", "1E+15".
std::u16string RealText(double value, int precision, char16_t point) {
  if (std::isnan(value)) return u"1.#QNAN";
  if (std::isinf(value)) return value < 0 ? u"-1.#INF" : u"1.#INF";
  if (value == 0) return u"0";  // never "-0"
  // 17 digits identify a double exactly. The second rounding, to precision, is done by hand below
  // because it takes ties upward, unlike RoundOff.
  DigitText n = DigitsOfDouble(value, 17);
  // Turns the exponent of the last digit into that of the first: 1234.5 at 17 digits has exponent
  // -13, and -13 + 17 - 1 = 3.
  int exponent = n.exponent + static_cast<int>(n.digits.size()) - 1;  // of the first digit
  if (n.digits.size() > static_cast<size_t>(precision)) {
    const bool up = n.digits[precision] >= '5';
    n.digits.resize(precision);
    if (up) {
      size_t i = n.digits.size();
      while (i > 0 && n.digits[i - 1] == '9') n.digits[--i] = '0';
      // All digits were nines: the leading 1 makes the text one digit too long, so the last zero
      // goes and the exponent rises. This comes before the choice of notation, as the higher
      // exponent may reach precision.
      if (i == 0) {
        n.digits.insert(n.digits.begin(), '1');
        n.digits.pop_back();
        ++exponent;
      } else {
        ++n.digits[i - 1];
      }
    }
  }
  while (n.digits.size() > 1 && n.digits.back() == '0') n.digits.pop_back();
  const int count = static_cast<int>(n.digits.size());

  std::u16string text;
  if (n.negative) text.push_back(u'-');
  // count - 1 - exponent is the number of places plain notation would need. For 5.6789E-12 that is
  // 4 + 12 = 16, more than 15.
  const bool scientific = exponent >= precision || (exponent < 0 && count - 1 - exponent > precision);
  if (scientific) {
    text.push_back(static_cast<char16_t>(n.digits[0]));
    if (count > 1) {
      text.push_back(point);
      for (int i = 1; i < count; ++i) text.push_back(static_cast<char16_t>(n.digits[i]));
    }
    text.push_back(u'E');
    text.push_back(exponent < 0 ? u'-' : u'+');
    std::string power = std::to_string(std::abs(exponent));
    if (power.size() < 2) power.insert(power.begin(), '0');
    text.append(power.begin(), power.end());
  } else if (exponent < 0) {
    text += u"0";
    text.push_back(point);
    text.append(static_cast<size_t>(-exponent - 1), u'0');
    text.append(n.digits.begin(), n.digits.end());
  } else {
    // Runs to the later of the units place and the last digit. 1200 has digits "12" and exponent
    // 3, so two zeros are filled in and no point is written; 1234.5 gets its point before index 4.
    for (int i = 0; i <= exponent || i < count; ++i) {
      if (i == exponent + 1) text.push_back(point);
      text.push_back(i < count ? static_cast<char16_t>(n.digits[i]) : u'0');
    }
  }
  return text;
}

HRESULT BstrFromReal(double value, int precision, LCID lcid, BSTR* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return BstrFromText(RealText(value, precision, GetLocaleFacts(lcid).decimal_separator), out);
}

}  // namespace

HRESULT VarDecFromStr(LPCOLESTR text, LCID lcid, ULONG /*flags*/, DECIMAL* out) {
  if (!out) return E_INVALIDARG;
  DigitText n;
  if (!ParseNumberText(text, GetLocaleFacts(lcid), &n)) return DISP_E_TYPEMISMATCH;
  return DecimalFromDigits(std::move(n), out);
}

HRESULT VarR8FromStr(LPCOLESTR text, LCID lcid, ULONG /*flags*/, double* out) {
  if (!out) return E_INVALIDARG;
  DigitText n;
  if (!ParseNumberText(text, GetLocaleFacts(lcid), &n)) return DISP_E_TYPEMISMATCH;
  return DoubleFromDigits(n, out);
}

HRESULT VarI8FromStr(LPCOLESTR text, LCID lcid, ULONG /*flags*/, LONGLONG* out) {
  if (!out) return E_INVALIDARG;
  DigitText n;
  if (!ParseNumberText(text, GetLocaleFacts(lcid), &n)) return DISP_E_TYPEMISMATCH;
  u128 magnitude = 0;
  if (!RoundedMagnitude(n, &magnitude)) return DISP_E_OVERFLOW;
  // The negative range reaches one further, to 2^63. The negation is done in 128 bits because 2^63
  // itself does not fit a LONGLONG.
  const u128 limit = (u128(1) << 63) - (n.negative ? 0 : 1);
  if (magnitude > limit) return DISP_E_OVERFLOW;
  const __int128 signed_magnitude = static_cast<__int128>(magnitude);
  *out = static_cast<LONGLONG>(n.negative ? -signed_magnitude : signed_magnitude);
  return S_OK;
}

HRESULT VarUI8FromStr(LPCOLESTR text, LCID lcid, ULONG /*flags*/, ULONGLONG* out) {
  if (!out) return E_INVALIDARG;
  DigitText n;
  if (!ParseNumberText(text, GetLocaleFacts(lcid), &n)) return DISP_E_TYPEMISMATCH;
  u128 magnitude = 0;
  if (!RoundedMagnitude(n, &magnitude)) return DISP_E_OVERFLOW;
  // A negative value that rounds to zero is zero.
  if ((n.negative && magnitude) || magnitude > ~ULONGLONG(0)) return DISP_E_OVERFLOW;
  *out = static_cast<ULONGLONG>(magnitude);
  return S_OK;
}

HRESULT VarBstrFromDec(const DECIMAL* value, LCID lcid, ULONG /*flags*/, BSTR* out) {
  if (!value || !out || !IsValid(*value)) return E_INVALIDARG;
  *out = nullptr;
  std::string digits = DigitsOf(MantissaOf(*value));
  if (digits.empty()) return BstrFromText(u"0", out);
  const size_t scale = value->scale;
  // Pads so that at least one digit stands before the point: mantissa 5 at scale 3 becomes "0005"
  // and reads "0.005".
  if (digits.size() <= scale) digits.insert(0, scale - digits.size() + 1, '0');
  const size_t integer_digits = digits.size() - scale;
  // The scale's trailing zeros are not written: 1.50 at scale 2 reads "1.5", as on the platform.
  size_t end = digits.size();
  while (end > integer_digits && digits[end - 1] == '0') --end;

  std::u16string text;
  if (value->sign & DECIMAL_NEG) text.push_back(u'-');
  for (size_t i = 0; i < end; ++i) {
    // Reached only if a fraction digit is left, so 2.00 prints as "2" without a point.
    if (i == integer_digits) text.push_back(GetLocaleFacts(lcid).decimal_separator);
    text.push_back(static_cast<char16_t>(digits[i]));
  }
  return BstrFromText(text, out);
}

HRESULT VarBstrFromR8(double value, LCID lcid, ULONG /*flags*/, BSTR* out) {
  return BstrFromReal(value, 15, lcid, out);
}

HRESULT VarBstrFromR4(float value, LCID lcid, ULONG /*flags*/, BSTR* out) {
  return BstrFromReal(value, 7, lcid, out);
}

HRESULT VarDecFromR8(double value, DECIMAL* out) {
  // 15 digits drop the binary noise of a double, so 0.1 becomes exactly 0.1 in the DECIMAL.
  return DecimalFromDouble(value, 15, out);
}

HRESULT VarDecFromR4(float value, DECIMAL* out) {
  // A float widened to double shows noise after about 7 digits: 0.1f is 0.10000000149..., which 7
  // digits bring back to 0.1.
  return DecimalFromDouble(value, 7, out);
}

HRESULT VarR8FromDec(const DECIMAL* value, double* out) {
  if (!value || !out || !IsValid(*value)) return E_INVALIDARG;
  return DoubleFromDigits(DigitsOfDecimal(*value), out);
}

HRESULT VarDecFromI8(LONGLONG value, DECIMAL* out) {
  if (!out) return E_INVALIDARG;
  // Widened before it is negated, as the lowest LONGLONG has no positive counterpart in 64 bits.
  const u128 magnitude = value < 0 ? u128(0) - static_cast<u128>(static_cast<__int128>(value)) : u128(value);
  SetDecimal(out, value < 0, magnitude, 0);
  return S_OK;
}

HRESULT VarDecFromUI8(ULONGLONG value, DECIMAL* out) {
  if (!out) return E_INVALIDARG;
  SetDecimal(out, false, value, 0);
  return S_OK;
}

HRESULT VarI8FromDec(const DECIMAL* value, LONGLONG* out) {
  if (!value || !out || !IsValid(*value)) return E_INVALIDARG;
  const u128 magnitude = RoundedInteger(*value);
  const bool negative = value->sign & DECIMAL_NEG;
  const u128 limit = (u128(1) << 63) - (negative ? 0 : 1);
  if (magnitude > limit) return DISP_E_OVERFLOW;
  const __int128 signed_magnitude = static_cast<__int128>(magnitude);
  *out = static_cast<LONGLONG>(negative ? -signed_magnitude : signed_magnitude);
  return S_OK;
}

HRESULT VarUI8FromDec(const DECIMAL* value, ULONGLONG* out) {
  if (!value || !out || !IsValid(*value)) return E_INVALIDARG;
  const u128 magnitude = RoundedInteger(*value);
  // A negative value that rounds to zero is zero.
  if ((value->sign & DECIMAL_NEG) && magnitude) return DISP_E_OVERFLOW;
  if (magnitude > ~ULONGLONG(0)) return DISP_E_OVERFLOW;
  *out = static_cast<ULONGLONG>(magnitude);
  return S_OK;
}

HRESULT VarDecFromCy(CY value, DECIMAL* out) {
  if (!out) return E_INVALIDARG;
  HRESULT hr = VarDecFromI8(value.int64, out);
  if (FAILED(hr)) return hr;
  // A CY counts ten-thousandths, so its integer is the mantissa as it stands: 15000 at scale 4 is
  // 1.5.
  out->scale = 4;
  return S_OK;
}

HRESULT VarCyFromDec(const DECIMAL* value, CY* out) {
  if (!value || !out || !IsValid(*value)) return E_INVALIDARG;
  // Rescale to four places: the mantissa times 10^4 still fits in 128 bits.
  DECIMAL scaled = *value;
  u128 mantissa = MantissaOf(*value);
  if (value->scale <= 4) {
    mantissa *= Pow10(4 - value->scale);
  } else {
    // Lowering the scale by 4 multiplies by 10^4 without touching the mantissa, and RoundedInteger
    // then rounds once. 1.23455 is 123455 at scale 5; at scale 1 it is 12345.5, a tie that goes to
    // the even 12346, or 1.2346.
    scaled.scale = static_cast<BYTE>(value->scale - 4);
    mantissa = RoundedInteger(scaled);
  }
  const bool negative = value->sign & DECIMAL_NEG;
  const u128 limit = (u128(1) << 63) - (negative ? 0 : 1);
  if (mantissa > limit) return DISP_E_OVERFLOW;
  const __int128 signed_mantissa = static_cast<__int128>(mantissa);
  out->int64 = static_cast<LONGLONG>(negative ? -signed_mantissa : signed_mantissa);
  return S_OK;
}

HRESULT VarDecCmp(const DECIMAL* left, const DECIMAL* right) {
  if (!left || !right || !IsValid(*left) || !IsValid(*right)) return E_INVALIDARG;
  const u128 left_mantissa = MantissaOf(*left);
  const u128 right_mantissa = MantissaOf(*right);
  // Zero has no sign.
  const bool left_negative = left_mantissa && (left->sign & DECIMAL_NEG);
  const bool right_negative = right_mantissa && (right->sign & DECIMAL_NEG);
  if (left_negative != right_negative) return left_negative ? VARCMP_LT : VARCMP_GT;

  // Compare the magnitudes as (integer part, fraction in 28 places): neither overflows 128 bits.
  const u128 left_divisor = Pow10(left->scale);
  const u128 right_divisor = Pow10(right->scale);
  const u128 left_integer = left_mantissa / left_divisor;
  const u128 right_integer = right_mantissa / right_divisor;
  // Both fractions are brought to 28 places so they compare as integers: 1.5 and 1.50 both give 5
  // × 10^27. The remainder is below 10^scale, so the product stays below 10^28.
  const u128 left_fraction = left_mantissa % left_divisor * Pow10(kMaxScale - left->scale);
  const u128 right_fraction = right_mantissa % right_divisor * Pow10(kMaxScale - right->scale);
  int order = 0;
  if (left_integer != right_integer) {
    order = left_integer < right_integer ? -1 : 1;
  } else if (left_fraction != right_fraction) {
    order = left_fraction < right_fraction ? -1 : 1;
  }
  // The magnitudes were compared without sign, and of two negative values the larger magnitude is
  // the smaller number.
  if (left_negative) order = -order;
  // The order travels in the HRESULT, so callers compare it with the VARCMP constants; a success
  // test would not tell the three apart.
  return order < 0 ? VARCMP_LT : order > 0 ? VARCMP_GT : VARCMP_EQ;
}

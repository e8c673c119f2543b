/*
 * Translates between the text attributes of an XML table's cells and the typed values that cell
 * nodes work with: identifiers, whole numbers, font sizes and spans. Reads go through CellText,
 * which tells a missing attribute from a failed read, and the numeric readers add a fallback on
 * top of it. Writes end in SetCellText. Conversions use the invariant locale or plain digit
 * handling, so a document reads the same everywhere.
 */
#include "diagrams/src/table_cells.h"

#include <algorithm>
#include <string>

#include "common/shared/zshared.h"
#include "platform/sys/locale.h"

namespace zelvo::zdiagram {

namespace {

bool IsHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

/// The largest size a font keeps: its persisted form holds the low 32 bits of the CY.
constexpr int64_t kMaxFontSize = 0xFFFFFFFF;

}  // namespace

bool CellIdFromText(std::u16string_view text, ZID* id) {
  *id = ZID{};
  if (text.starts_with(u'{')) {
    // The braced form is 32 digits, 4 hyphens and 2 braces, so any length but 38 is refused before
    // parsing.
    if (text.size() != 38) return false;
    const std::u16string braced(text);
    return SUCCEEDED(IIDFromString(braced.c_str(), id));
  }
  if (text.size() == 32 && std::all_of(text.begin(), text.end(), IsHexDigit)) {
    const std::u16string digits(text);
    ZIdFromText(digits.c_str(), id);
    return true;
  }
  if (text.empty() || text.size() > 15 || text.front() != u'.') return false;
  std::string key;
  for (char16_t c : text) {
    // Checked before the cast to char, which keeps only the low byte: U+0172 would otherwise turn
    // into "r" and pass as part of a key.
    if (c > 0x7F) return false;
    key.push_back(static_cast<char>(c));
  }
  if (!ZIdIsKeyText(key.c_str())) return false;
  const std::u16string key_text(text);
  ZIdFromText(key_text.c_str(), id);
  return true;
}

HRESULT CellText(IZXMLTable* table, LONG row, LONG column, const char16_t* name, Bstr* text) {
  *text = Bstr();
  Variant value;
  HRESULT hr = table->GetAttribute(row, column, Bstr(name).Get(), value.Out());
  // GetAttribute's E_FAIL becomes S_FALSE, so callers can tell absence from an error; they must
  // compare with S_OK, as SUCCEEDED accepts both.
  if (hr == E_FAIL) return S_FALSE;
  if (FAILED(hr)) return hr;
  if (value.vt != VT_BSTR) {
    hr = VariantChangeTypeEx(&value, &value, LOCALE_INVARIANT, 0, VT_BSTR);
    if (FAILED(hr)) return hr;
  }
  *text = Bstr(value.bstrVal ? std::u16string_view(value.bstrVal, SysStringLen(value.bstrVal))
                             : std::u16string_view());
  return S_OK;
}

namespace {

/// A number of the parser's type read from an attribute; fallback when it is missing.
template <class T, HRESULT (*kParse)(LPCOLESTR, LCID, ULONG, T*)>
HRESULT CellNumber(IZXMLTable* table, LONG row, LONG column, const char16_t* name, T fallback, T* value) {
  *value = fallback;
  Bstr text;
  HRESULT hr = CellText(table, row, column, name, &text);
  // A missing attribute succeeds with the fallback; a text that does not parse also leaves the
  // fallback in value, but returns the parser's error.
  if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
  T read{};
  hr = kParse(text.Get(), LOCALE_INVARIANT, 0, &read);
  if (FAILED(hr)) return hr;
  *value = read;
  return S_OK;
}

}  // namespace

HRESULT CellLong(IZXMLTable* table, LONG row, LONG column, const char16_t* name, LONG fallback, LONG* value) {
  return CellNumber<LONG, VarI4FromStr>(table, row, column, name, fallback, value);
}

HRESULT CellULong(IZXMLTable* table, LONG row, LONG column, const char16_t* name, ULONG fallback,
                  ULONG* value) {
  return CellNumber<ULONG, VarUI4FromStr>(table, row, column, name, fallback, value);
}

// The 64-bit parameter takes LONG and ULONG values unchanged, so the colour 0x80000005 is written
// as 2147483653 and not as a negative number.
HRESULT SetCellNumber(IZXMLTable* table, LONG row, LONG column, const char16_t* name, int64_t value) {
  const std::string digits = std::to_string(value);
  return SetCellText(table, row, column, name, std::u16string(digits.begin(), digits.end()));
}

HRESULT SetCellText(IZXMLTable* table, LONG row, LONG column, const char16_t* name, std::u16string_view value) {
  Variant text(value);
  return table->SetAttribute(row, column, Bstr(name).Get(), text);
}

std::u16string SizeText(CY size) {
  // Hundredths of a point, rounded half away from zero, written without the locale.
  const int64_t units = size.int64;
  const bool negative = units < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  // 82550 (8.255 points) gives 82600 / 100 = 826, written as 8.26.
  const uint64_t hundredths = (magnitude + 50) / 100;
  std::string text = std::to_string(hundredths / 100);
  const uint64_t cents = hundredths % 100;
  text += '.';
  text += static_cast<char>('0' + cents / 10);
  text += static_cast<char>('0' + cents % 10);
  // -40 rounds to zero hundredths and is written 0.00, without a sign.
  if (negative && hundredths) text.insert(text.begin(), '-');
  return std::u16string(text.begin(), text.end());
}

bool SizeFromText(std::u16string_view text, CY* size) {
  // Digits with at most one "." among them: a separator of thousands would turn 10,50 into
  // a thousand points.
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  if (text.empty() || text.size() > 32) return false;
  int64_t whole = 0;
  int64_t fraction = 0;  // ten-thousandths
  int64_t scale = 1000;
  bool point = false;
  bool digits = false;
  for (char16_t c : text) {
    if (c == u'.' && !point) {
      point = true;
      continue;
    }
    if (c < u'0' || c > u'9') return false;
    digits = true;
    if (!point) {
      whole = whole * 10 + (c - u'0');
      // Stopping at 429496 whole points keeps whole from overflowing on a long text; the exact
      // limit, 429496.7295, is tested once the fraction is known.
      if (whole > kMaxFontSize / 10000) return false;
    } else if (scale > 0) {
      // In 10.5 the 5 adds 5 * 1000, giving 105000 units in all; after four places scale is 0 and
      // further digits are only checked.
      fraction += (c - u'0') * scale;
      scale /= 10;
    }
  }
  if (!digits) return false;
  const int64_t units = whole * 10000 + fraction;
  if (units > kMaxFontSize) return false;
  size->int64 = units;
  return true;
}

LONG ClampSpan(LONG at, LONG span, LONG count) {
  if (span <= 0) return 0;
  // 64-bit sums keep a huge span from overflowing. At position 3 of 6, a span of 5 is cut to 6 - 3
  // - 1 = 2.
  const int64_t room = int64_t{count} - at - 1;
  if (int64_t{at} + span >= count) return static_cast<LONG>(std::max<int64_t>(room, 0));
  return span;
}

LONG CountCellsNaming(IZXMLTable* table, REFZID id) {
  LONG rows = 0;
  LONG columns = 0;
  if (FAILED(table->GetRows(&rows)) || FAILED(table->GetColumns(&columns))) return 0;
  LONG count = 0;
  for (LONG r = 0; r < rows; ++r) {
    for (LONG c = 0; c < columns; ++c) {
      Bstr text;
      ZID named{};
      if (CellText(table, r, c, u"ZID", &text) == S_OK && CellIdFromText(text.View(), &named) &&
          InlineIsEqualZID(named, id))
        ++count;
    }
  }
  return count;
}

}  // namespace zelvo::zdiagram

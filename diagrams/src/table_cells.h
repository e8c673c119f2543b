// The cells of a table diagram as the table document keeps them: the attributes a cell node
// reads and writes ("ZID", "X", "Y", "CX", colours, alignment and font), read and written the
// same way in every locale, over the table's IZXMLTable.
#pragma once

#include <string>
#include <string_view>

#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/bstr.h"
#include "platform/com/font.h"

namespace zelvo::zdiagram {

/// The identifier a cell's "ZID" text names: the braced registry form of a GUID, 32
/// hexadecimal digits, or a type key text (".rinvoke"). False for any other text, which names
/// no object.
bool CellIdFromText(std::u16string_view text, ZID* id);

/// The text of a cell's attribute: S_OK with the text, S_FALSE (and no text) when the cell
/// has no such attribute; E_INVALIDARG for a cell that does not exist.
HRESULT CellText(IZXMLTable* table, LONG row, LONG column, const char16_t* name, Bstr* text);

/// A whole number read from a cell's attribute in any locale; fallback with S_OK when the
/// attribute is missing; DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW when its text is no number of
/// the type.
HRESULT CellLong(IZXMLTable* table, LONG row, LONG column, const char16_t* name, LONG fallback, LONG* value);
HRESULT CellULong(IZXMLTable* table, LONG row, LONG column, const char16_t* name, ULONG fallback,
                  ULONG* value);

/// Writes a number as decimal text; the value of a text attribute as it stands.
HRESULT SetCellNumber(IZXMLTable* table, LONG row, LONG column, const char16_t* name, int64_t value);
HRESULT SetCellText(IZXMLTable* table, LONG row, LONG column, const char16_t* name, std::u16string_view value);

/// A font size (points * 10000) as "Size" holds it: points with two decimals and "." as the
/// separator, whatever the locale.
std::u16string SizeText(CY size);
/// The size "Size" names: digits with "." as the only separator (places beyond the fourth
/// dropped); false for any other text (signs, exponents, separators of thousands) and for a
/// size beyond what a font holds.
bool SizeFromText(std::u16string_view text, CY* size);

/// A span as the grid allows it: span, cut so that at + span stays below count, never below
/// zero (a span read from the document may be anything).
LONG ClampSpan(LONG at, LONG span, LONG count);

/// The cells of the whole table whose "ZID" names id, in either identifier form.
LONG CountCellsNaming(IZXMLTable* table, REFZID id);

}  // namespace zelvo::zdiagram

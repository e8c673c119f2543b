// The printing that listing commands share: object lists (one line per object, or wide
// columns), property lists, the fields masks of -f texts, and text columns measured by the
// width a terminal gives them rather than by bytes.
#pragma once

#include <string>
#include <string_view>

#include "interfaces/zcommon/zobject.h"
#include "interfaces/zcommon/zobjects.h"
#include "interfaces/zcommon/zproperties.h"
#include "platform/com/hresult.h"

namespace zelvo::shell {

class CZShell;

/// Columns a terminal gives the UTF-8 text: combining marks and other zero-width characters
/// take none, wide East Asian characters and emoji two, other characters one. Bytes that are
/// no UTF-8 count one each.
size_t DisplayWidth(std::string_view text);
/// The text cut to at most columns display columns, never inside a character.
std::string CutToWidth(std::string_view text, size_t columns);
/// The text padded with blanks on the right to columns display columns ("%-Ns" by width).
std::string PadToWidth(std::string_view text, size_t columns);

/// The console text of one field of an object (GetString); attributes and part lengths, which
/// have no text form, as their number.
HRESULT GetFieldText(IZObject* object, ULONG bit, std::string* text);

/// "Press any key to continue . . ." and one key.
void PauseScreen();

/// The mask of a -f text, turned by format_object; 0 when it names no field.
ULONG MaskFromText(IZObject* format_object, const std::string& text);
/// The default columns: READ_DEFAULT turned by the current folder, else class, format, name.
ULONG DefaultListMask(const CZShell& shell);

/// One object's line: identifier, dates and users, then the texts of the mask.
HRESULT PrintObjectLine(IZObject* object, ULONG mask);
/// Every object of the collection, one per line or in wide columns, then the count. The rows
/// are written as they are formatted.
HRESULT PrintObjectList(CZShell& shell, IZObjects* objects, ULONG mask, bool pause, bool wide);

/// The text of a property's value: Booleans as "True"/"False", unsigned integers in hex, fonts
/// as name;size;style;weight, objects by their full name, anything else as a string.
HRESULT FormatPropertyValue(const VARIANT& value, std::string* text);
/// Turns the text value of a property being set into its type's value: "font" (name;size;style)
/// and "ZObject" (an object argument); other types keep the text.
HRESULT ConvertPropertyValue(const std::string& type, VARIANT* value, const CZShell& shell);
/// Every property of the bag with its value and type, then the count.
HRESULT PrintPropertyList(CZShell& shell, IZObjectProperties* properties, bool pause);

}  // namespace zelvo::shell

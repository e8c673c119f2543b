// Texts between the page's controls and the knowledge base object: control texts read within
// a bound, ASCII comparisons without regard to case (method names), and passwords wiped from
// memory once they are no longer needed.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/bstr.h"
#include "platform/ui/window.h"

namespace zelvo::zkbpps {

/// The longest text the page takes from any of its edits.
constexpr size_t kMaxFieldLength = 1024;

/// The text of control id of dialog, at most limit characters (the rest is cut off).
std::u16string DlgItemText(HWND dialog, int id, size_t limit = kMaxFieldLength);

/// Whether a and b are equal with ASCII letters compared without regard to case.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

/// text with its ASCII letters in upper case.
std::u16string ToUpperAscii(std::u16string_view text);

/// Whether text is a decimal number of at most max_digits digits; *value then holds it.
bool ReadDecimal(std::u16string_view text, size_t max_digits, unsigned long* value);

/// Overwrites the characters of text, then empties it.
void Wipe(std::u16string* text);
/// Overwrites the characters of the BSTR held, then frees it.
void Wipe(Bstr* text);

}  // namespace zelvo::zkbpps

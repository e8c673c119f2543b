// The characters an XML 1.0 document cannot hold, checked where a value or a name is taken
// that the library writes into one (a property bag, a stored query), so that what is written
// can be read back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/variant.h"

/// The text a value is written as, where it can be large or hold any character: a string's, or
/// a byte array's (its bytes read as UTF-16 units, an odd last byte as one unit of its own, so
/// that no byte is lost). The text is in one or two pieces that follow each other. Other values
/// write short texts of their own making: no pieces.
struct ValueText {
  ValueText() = default;
  ValueText(const ValueText&) = delete;  // a piece may point at last_unit
  ValueText& operator=(const ValueText&) = delete;

  std::u16string_view pieces[2];
  char16_t last_unit = 0;
};

/// Fills *text for a one-dimensional byte array; false for anything else.
bool ByteArrayText(const SAFEARRAY* array, ValueText* text);
/// Fills *text for value (held directly or by reference); false when value has no such text.
bool ValueTextOf(const VARIANT& value, ValueText* text);

/// The first character of text that an XML document cannot hold (U+0000 to U+001F but tab,
/// line feed and carriage return; U+FFFE; U+FFFF; a surrogate without its pair), or -1.
/// Pieces follow each other: a pair may not be split between them.
int32_t FirstUnwritableCharacter(const ValueText& text);
/// The same for one text.
int32_t FirstUnwritableCharacter(std::u16string_view text);

/// "U+0001": how a message names a character.
std::u16string CharacterName(uint32_t c);

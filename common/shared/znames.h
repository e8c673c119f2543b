// The rules a new object name keeps, shared by every place that takes or stores one: the
// workspace's creation, renames in the views and dialogs, and the stand-in server.
#pragma once

#include <string_view>

/// Whether c shows as nothing but space: Unicode's white space (tab to carriage return,
/// space, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000)
/// and the characters that take no room (U+180E, U+200B to U+200D, U+2060, U+FEFF).
bool ZIsNameBlank(char16_t c);

/// Whether name holds nothing but blanks (an empty name included): such a name names an
/// object no better than none.
bool ZIsBlankName(std::u16string_view name);

/// What is wrong with a name given to a new or renamed object, in the order it is checked.
enum class ZNameFault {
  kNone,
  /// Not empty, and nothing but blanks.
  kBlank,
  /// More than 255 characters.
  kTooLong,
  /// One of the nine characters \ / : * ? " < > |.
  kForbiddenCharacter,
};

/// The first fault of name. An empty name is no fault here: a new object may be made without
/// a name, to be named later; a rename refuses it on its own terms (ZIsBlankName).
ZNameFault ZCheckNewName(std::u16string_view name);

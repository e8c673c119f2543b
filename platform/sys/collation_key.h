// Collation sort keys: texts turned once into byte strings whose plain byte order is the
// order CompareString gives, so that an index of many texts compares bytes instead of
// collating at every step.
#pragma once

#include <string>
#include <string_view>

#include "platform/sys/locale.h"

/// The sort key of text under lcid and flags (the flags of CompareString): for any two texts a
/// and b, the keys compare (as unsigned bytes, std::string's own order) as CompareString(lcid,
/// flags, a, b) does, and are equal exactly when it answers CSTR_EQUAL. Empty with
/// ERROR_INVALID_FLAGS for unknown flags (a key is never empty otherwise).
std::string CollationSortKey(LCID lcid, DWORD flags, std::u16string_view text);

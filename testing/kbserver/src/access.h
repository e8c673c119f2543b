// The access control lists of objects as the server reads them from their Security parts
// (the form is given in interfaces/zcommon/zsecurity.h), and the rights they give a user.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::kbserver {

struct AccessEntry {
  std::string user;  // UTF-8
  uint32_t access = 0;
  uint32_t flags = 0;
  bool deny = false;
};

/// Reads a Security part. No bytes give no entries. False with *error when the bytes are no
/// sound list: not one Security element holding only Ace elements, an Ace without user or
/// access, a number that is not one of 32 bits, flags beyond the entry flags, deny other than
/// 0 or 1, a user name that is empty, too long or holds control characters, too many entries.
bool ParseAccessList(std::string_view bytes, std::vector<AccessEntry>* entries, std::string* error);

/// The rights the entries that apply to the object itself (not inherit only) give to any of
/// names (letter case ignored): what they allow less what they deny.
uint32_t RightsOf(const std::vector<AccessEntry>& entries, const std::vector<std::string>& names);

/// Whether two names are the same user or group (letter case ignored).
bool SameAccountName(std::string_view a, std::string_view b);

}  // namespace zelvo::kbserver

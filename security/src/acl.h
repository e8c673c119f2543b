// An object's access control list as the security object works on it: the entries read from
// and written to Security text (interfaces/zcommon/zsecurity.h gives the form), the edits the
// access modes make, and the rights the entries give a user.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "interfaces/zcommon/zsecurity.h"

namespace zelvo::security {

struct AclEntry {
  std::u16string user;
  ULONG access = 0;
  ULONG flags = 0;
  bool deny = false;
  bool operator==(const AclEntry&) const = default;
};

/// Reads Security text (UTF-8 bytes). No bytes give no entries. ZSECURITY_E_INVALID_ACL for
/// text that is not one Security element holding only Ace elements, each with a user and an
/// access, numbers of at most 32 bits, flags within ZACE_ENTRY_FLAGS, deny 0 or 1; for more
/// than kZAclMaxEntries entries, a user name that CheckUserName refuses, or more than
/// kZAclMaxBytes bytes. *entries is empty on failure.
HRESULT ParseAcl(std::string_view bytes, std::vector<AclEntry>* entries);
/// The Security text of entries (UTF-8), names escaped; an empty list gives "<Security/>".
std::string WriteAcl(const std::vector<AclEntry>& entries);

/// S_OK for a name an entry may carry: 1 to kZAclMaxUserChars characters, no control
/// characters, not only blanks; ZSECURITY_E_BAD_USER otherwise.
HRESULT CheckUserName(std::u16string_view user);
/// Whether two names are the same user (letter case ignored).
bool SameUser(std::u16string_view a, std::u16string_view b);

/// Changes entries as mode says for user (ZACCESS_MODE; flags are entry flags, ZACE_EDIT
/// removed). Entries taken over from above (ZACE_INHERITED) are never changed. Denying entries
/// stay before allowing ones. E_INVALIDARG for an unknown mode or when the list would pass
/// kZAclMaxEntries.
HRESULT EditAcl(std::vector<AclEntry>* entries, std::u16string_view user, ULONG access, ULONG flags, LONG mode);

/// The rights entries give to any of names: what the entries that apply (not inherit only)
/// allow, less what they deny.
ULONG EffectiveAccess(const std::vector<AclEntry>& entries, const std::vector<std::u16string>& names);

}  // namespace zelvo::security

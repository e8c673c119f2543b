/*
 * Turns the XML bytes of a Security part into access entries, and reduces such entries to one mask
 * of rights. Reading is all or nothing: the first unsound element refuses the whole list, with a
 * message that gives the entry's position where one is at fault. Rights are then worked out from
 * the entries alone, with names compared by the same case-folding rule that is offered to callers.
 */
#include "testing/kbserver/src/access.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include "interfaces/zcommon/zsecurity.h"
#include "platform/sys/text.h"
#include "testing/kbserver/src/xml_tree.h"

namespace zelvo::kbserver {
namespace {

// Takes decimal, or hexadecimal after 0x; the prefix is cut off because from_chars does not accept
// it. "0x1F" gives 31, while "010" is decimal 10. The end check refuses trailing characters
// ("12a"), and a value beyond 32 bits fails through ec.
bool ParseNumber(std::string_view text, uint32_t* value) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty() || text.front() == '-' || text.front() == '+') return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
  return ec == std::errc() && end == text.data() + text.size();
}

// Length is counted in UTF-16 units, so a character outside the basic plane takes two of the
// kZAclMaxUserChars.
bool SoundName(std::string_view name) {
  const std::u16string wide = Utf8ToUtf16(name);
  if (wide.empty() || wide.size() > kZAclMaxUserChars) return false;
  if (std::all_of(wide.begin(), wide.end(), [](char16_t c) { return c == u' '; })) return false;
  return std::none_of(wide.begin(), wide.end(),
                      [](char16_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); });
}

bool Blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

}  // namespace

// The entries are cleared first, so a refused list leaves none behind. On success the error text
// is not reset.
bool ParseAccessList(std::string_view bytes, std::vector<AccessEntry>* entries, std::string* error) {
  entries->clear();
  if (bytes.empty()) return true;
  if (bytes.size() > kZAclMaxBytes) {
    *error = "la lista pasa de " + std::to_string(kZAclMaxBytes) + " bytes";
    return false;
  }
  std::unique_ptr<XmlElement> root;
  if (!ParseXmlBytes(bytes, &root, error)) return false;
  if (root->local != "Security" || !root->uri.empty() || !root->attributes.empty() || !Blank(root->text)) {
    *error = "el elemento raíz no es Security";
    return false;
  }
  // Entries gather here and reach the caller only once the last one has passed.
  std::vector<AccessEntry> read;
  for (const auto& ace : root->children) {
    const std::string at = "la entrada " + std::to_string(read.size() + 1);
    if (ace->local != "Ace" || !ace->uri.empty() || !ace->children.empty() || !Blank(ace->text)) {
      *error = at + " no es un elemento Ace vacío";
      return false;
    }
    if (read.size() >= kZAclMaxEntries) {
      *error = "la lista tiene más de " + std::to_string(kZAclMaxEntries) + " entradas";
      return false;
    }
    AccessEntry entry;
    const XmlAttribute* user = ace->Attribute("user");
    const XmlAttribute* access = ace->Attribute("access");
    if (!user || !SoundName(user->value)) {
      *error = at + " no nombra un usuario válido";
      return false;
    }
    entry.user = user->value;
    if (!access || !ParseNumber(access->value, &entry.access)) {
      *error = at + " no tiene un acceso válido";
      return false;
    }
    // Flags may be missing, which leaves 0; when present, a single bit outside ZACE_ENTRY_FLAGS
    // refuses the list.
    if (const XmlAttribute* flags = ace->Attribute("flags");
        flags && (!ParseNumber(flags->value, &entry.flags) || (entry.flags & ~ZACE_ENTRY_FLAGS))) {
      *error = at + " tiene marcas de herencia no válidas";
      return false;
    }
    if (const XmlAttribute* deny = ace->Attribute("deny")) {
      if (deny->value != "0" && deny->value != "1") {
        *error = at + " tiene un valor de deny que no es 0 ni 1";
        return false;
      }
      entry.deny = deny->value == "1";
    }
    read.push_back(std::move(entry));
  }
  *entries = std::move(read);
  return true;
}

bool SameAccountName(std::string_view a, std::string_view b) {
  return a == b || FoldCase(Utf8ToUtf16(a)) == FoldCase(Utf8ToUtf16(b));
}

// Denials win wherever they stand in the list, since both masks are collected before the
// subtraction: allowing 0x7 and denying 0x2 gives 0x5 in either order. No matching entry gives 0.
uint32_t RightsOf(const std::vector<AccessEntry>& entries, const std::vector<std::string>& names) {
  uint32_t allowed = 0, denied = 0;
  for (const AccessEntry& entry : entries) {
    if (entry.flags & ZACE_INHERIT_ONLY) continue;
    if (std::none_of(names.begin(), names.end(),
                     [&](const std::string& name) { return SameAccountName(entry.user, name); }))
      continue;
    (entry.deny ? denied : allowed) |= entry.access;
  }
  return allowed & ~denied;
}

}  // namespace zelvo::kbserver

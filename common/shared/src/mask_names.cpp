/*
 * Converts between 32-bit masks and lists of names, once for record masks and once for access
 * rights. ReadNames and WriteNames do the work for both, and the exported functions choose the
 * table. Reading is lenient: names may be shortened, case is ignored, a leading "-" takes bits
 * away, and an unknown name changes nothing and raises no error. Writing gives full names in table
 * order.
 */
#include <array>
#include <span>
#include <string>

#include "common/shared/zshared.h"

namespace {

struct NamedBits {
  const char16_t* name;
  uint32_t bits;
};

// Selection order: a name selects the first entry it is a prefix of.
constexpr NamedBits kMaskNames[] = {
    {u"Id", ZMASK_ID},
    {u"State", ZMASK_STATE},
    {u"Parent", ZMASK_PARENT},
    {u"Child", ZMASK_CHILD},
    {u"Class", ZMASK_CLASS},
    {u"Format", ZMASK_FORMAT},
    {u"LockState", ZMASK_LOCKSTATE},
    {u"Name", ZMASK_NAME},
    {u"Description", ZMASK_DESCRIPTION},
    {u"Keywords", ZMASK_KEYWORDS},
    {u"Content", ZMASK_CONTENT},
    {u"Attributes", ZMASK_ATTRIBUTES},
    {u"Security", ZMASK_SECURITY},
    {u"CreateDate", ZMASK_CREATEDATE},
    {u"UpdateDate", ZMASK_UPDATEDATE},
    {u"DeleteDate", ZMASK_DELETEDATE},
    {u"BeginDate", ZMASK_BEGINDATE},
    {u"EndDate", ZMASK_ENDDATE},
    {u"CreateUser", ZMASK_CREATEUSER},
    {u"UpdateUser", ZMASK_UPDATEUSER},
    {u"DeleteUser", ZMASK_DELETEUSER},
    {u"Properties", ZMASK_PROPERTIES},
    {u"Signatures", ZMASK_SIGNATURES},
    {u"Audit", ZMASK_AUDIT},
};
constexpr NamedBits kAllMask = {u"*", ZMASK_ALL};

// Read and Write stand ahead of the longer names that begin with them. The first match wins, so in
// another order "Read" would select one of the longer entries.
constexpr NamedBits kAccessNames[] = {
    {u"Apply", ZACCESS_APPLY},
    {u"Create", ZACCESS_CREATE},
    {u"Delete", ZACCESS_DELETE},
    {u"Read", ZACCESS_READ},
    {u"ReadAttributes", ZACCESS_READATTRIBUTES},
    {u"ReadChildren", ZACCESS_READCHILDREN},
    {u"ReadDescription", ZACCESS_READDESCRIPTION},
    {u"ReadKeywords", ZACCESS_READKEYWORDS},
    {u"ReadProperties", ZACCESS_READPROPERTIES},
    {u"ReadAudit", ZACCESS_READAUDIT},
    {u"Write", ZACCESS_WRITE},
    {u"WriteAttributes", ZACCESS_WRITEATTRIBUTES},
    {u"WriteChildren", ZACCESS_WRITECHILDREN},
    {u"WriteDescription", ZACCESS_WRITEDESCRIPTION},
    {u"WriteKeywords", ZACCESS_WRITEKEYWORDS},
    {u"WriteProperties", ZACCESS_WRITEPROPERTIES},
};

// The separators between names, as a table of the ASCII range.
constexpr auto kSeparators = [] {
  std::array<bool, 128> table{};
  for (char c : {'\0', '\t', '\n', '\r', ' ', ',', ':', ';', '|'})
    table[static_cast<unsigned char>(c)] = true;
  return table;
}();

inline bool IsSeparator(char16_t c) {
  // The size test guards the table: a unit of 128 or above is no separator and must not be used as
  // an index.
  return c < kSeparators.size() && kSeparators[c];
}

char16_t AsciiUpper(char16_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<char16_t>(c - 'a' + 'A') : c;
}

// True when name is a case-insensitive prefix of entry.
bool IsPrefixOf(std::u16string_view name, const char16_t* entry) {
  for (size_t i = 0; i < name.size(); ++i) {
    // The entry's terminating zero ends the comparison, so a name longer than the entry does not
    // match and nothing is read behind it.
    if (!entry[i] || AsciiUpper(entry[i]) != AsciiUpper(name[i])) return false;
  }
  return true;
}

// Names take effect from left to right, so order counts: "Name, -Name" ends without the Name bits,
// while "-Name, Name" ends with them.
uint32_t ReadNames(std::u16string_view text, std::span<const NamedBits> names, const NamedBits* all) {
  text = text.substr(0, text.find(u'\0'));
  uint32_t result = 0;
  size_t i = 0;
  for (;;) {
    while (i < text.size() && IsSeparator(text[i])) ++i;
    if (i == text.size()) break;
    size_t start = i;
    while (i < text.size() && !IsSeparator(text[i])) ++i;
    std::u16string_view token = text.substr(start, i - start);
    // The loop above has passed at least one character that is no separator, so the token is not
    // empty here.
    bool remove = token[0] == '-';
    if (remove) token.remove_prefix(1);
    uint32_t bits = 0;
    // Every entry's name starts with a capital: most entries are passed over on the first
    // letter. An empty token (a lone "-") is a prefix of the first entry.
    const char16_t first = token.empty() ? u'\0' : AsciiUpper(token[0]);
    // With the mask table, "c" selects Child, "cl" selects Class and "update" selects UpdateDate,
    // each the first entry that fits.
    for (const NamedBits& entry : names) {
      if (first && entry.name[0] != first) continue;
      if (IsPrefixOf(token, entry.name)) {
        bits = entry.bits;
        break;
      }
    }
    // Tried only after the table. Access rights pass no such entry, so "*" selects nothing there.
    if (!bits && all && IsPrefixOf(token, all->name)) bits = all->bits;
    result = remove ? (result & ~bits) : (result | bits);
  }
  return result;
}

HRESULT WriteNames(uint32_t bits, std::span<const NamedBits> names, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::u16string text;
  for (const NamedBits& entry : names) {
    // One shared bit is enough for an entry to be listed. Bits that no entry covers leave no trace
    // in the text.
    if (!(bits & entry.bits)) continue;
    if (!text.empty()) text += u", ";
    text += entry.name;
  }
  // No names is a success with a null BSTR, which automation treats as an empty string.
  if (text.empty()) return S_OK;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

std::u16string_view ViewOf(const OLECHAR* text) {
  // A string view must not be built from a null pointer, so null becomes an empty view and reads
  // as mask 0.
  return text ? std::u16string_view(text) : std::u16string_view();
}

}  // namespace

uint32_t ZMaskFromText(const OLECHAR* text) {
  return ReadNames(ViewOf(text), kMaskNames, &kAllMask);
}

uint32_t ZMaskFromText(std::u16string_view text) {
  return ReadNames(text, kMaskNames, &kAllMask);
}

HRESULT ZMaskToText(uint32_t mask, BSTR* out) {
  // Only the exact value becomes "*"; a mask that lacks even one of those bits is written name by
  // name.
  if (mask == ZMASK_ALL) {
    if (!out) return E_POINTER;
    *out = SysAllocString(u"*");
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  return WriteNames(mask, kMaskNames, out);
}

uint32_t ZAccessFromText(const OLECHAR* text) {
  return ReadNames(ViewOf(text), kAccessNames, nullptr);
}

HRESULT ZAccessToText(uint32_t rights, BSTR* out) {
  return WriteNames(rights, kAccessNames, out);
}

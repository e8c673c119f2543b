/*
 * Turns the XML text of an access control list into entries and back, edits the list for one user
 * at a time and works out the rights it gives. Reading pushes the bytes through a SAX reader whose
 * callbacks gather entries in a handler, and the caller's vector is filled only once the whole
 * parse has succeeded. Writing produces numbers in a form that reading accepts. Edits touch
 * explicit entries only and place new ones by the list's order, while the rights calculation does
 * not depend on order. No state outlives a call; the list belongs to the caller.
 */
#include "security/src/acl.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/com/stream.h"
#include "platform/sys/text.h"
#include "platform/xml/sax_handler_base.h"

namespace zelvo::security {
namespace {

// A number of the list: decimal, or hexadecimal after "0x"; at most 32 bits, nothing else.
std::optional<ULONG> ParseNumber(std::u16string_view text) {
  unsigned base = 10;
  // A bare "0x" is too short to match, stays decimal and then fails on the 'x'.
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Ten digits are enough for 4294967295, the largest value allowed; leading zeros count towards
  // the limit.
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (char16_t c : text) {
    unsigned digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      return std::nullopt;
    if (digit >= base) return std::nullopt;
    value = value * base + digit;
    // Checked after every digit, so the 64-bit value cannot itself overflow: 4294967296 is refused
    // at its last digit.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<ULONG>(value);
}

// The view points into memory owned by the reader, so it must be copied if it is to outlast the
// startElement call. No value means the attribute could not be read; an empty attribute gives an
// empty view.
std::optional<std::u16string_view> AttributeValue(ISAXAttributes* attributes, std::u16string_view name) {
  const char16_t* value = nullptr;
  int length = 0;
  if (attributes->getValueFromName(u"", 0, name.data(), static_cast<int>(name.size()), &value, &length) != S_OK ||
      !value || length < 0)
    return std::nullopt;
  return std::u16string_view(value, static_cast<size_t>(length));
}

// Reads the Security element; any element, attribute or value it does not know stops the parse.
class AclReader final : public SaxHandlerBase<AclReader> {
 public:
  std::vector<AclEntry> entries;

  HRESULT STDMETHODCALLTYPE startElement(const char16_t*, int, const char16_t* local, int local_length,
                                         const char16_t*, int, ISAXAttributes* attributes) override {
    const std::u16string_view name(local, static_cast<size_t>(std::max(local_length, 0)));
    // The root is depth 1 and its entries are depth 2, so an element nested inside an Ace arrives
    // at depth 3 and is refused.
    ++depth_;
    if (depth_ == 1) return name == u"Security" ? S_OK : ZSECURITY_E_INVALID_ACL;
    if (depth_ != 2 || name != u"Ace" || !attributes) return ZSECURITY_E_INVALID_ACL;
    if (entries.size() >= kZAclMaxEntries) return ZSECURITY_E_INVALID_ACL;
    const auto user = AttributeValue(attributes, u"user");
    const auto access = AttributeValue(attributes, u"access");
    if (!user || !access || FAILED(CheckUserName(*user))) return ZSECURITY_E_INVALID_ACL;
    // Copies the name out of the reader's memory. Flags 0 and deny false remain when those
    // optional attributes are absent.
    AclEntry entry{std::u16string(*user), 0, 0, false};
    const auto access_value = ParseNumber(*access);
    if (!access_value) return ZSECURITY_E_INVALID_ACL;
    entry.access = *access_value;
    if (const auto flags = AttributeValue(attributes, u"flags")) {
      const auto value = ParseNumber(*flags);
      if (!value || (*value & ~ZACE_ENTRY_FLAGS)) return ZSECURITY_E_INVALID_ACL;
      entry.flags = *value;
    }
    if (const auto deny = AttributeValue(attributes, u"deny")) {
      if (*deny != u"0" && *deny != u"1") return ZSECURITY_E_INVALID_ACL;
      entry.deny = *deny == u"1";
    }
    entries.push_back(std::move(entry));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE endElement(const char16_t*, int, const char16_t*, int, const char16_t*, int) override {
    --depth_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE characters(const char16_t* text, int length) override {
    // Only the blanks between the entries.
    for (int i = 0; i < length; ++i)
      if (text[i] != u' ' && text[i] != u'\t' && text[i] != u'\r' && text[i] != u'\n') return ZSECURITY_E_INVALID_ACL;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE processingInstruction(const char16_t*, int, const char16_t*, int) override {
    return ZSECURITY_E_INVALID_ACL;
  }
  HRESULT STDMETHODCALLTYPE skippedEntity(const char16_t*, int) override { return ZSECURITY_E_INVALID_ACL; }

 private:
  // Number of elements currently open; startElement and endElement keep it in step.
  int depth_ = 0;
};

// Works on UTF-8 bytes: every byte of a multi-byte character is 0x80 or above, so none can be
// mistaken for one of the escaped ASCII characters.
void AppendEscaped(std::u16string_view text, std::string* out) {
  for (char c : Utf16ToUtf8(text)) {
    switch (c) {
      case '&':
        out->append("&amp;");
        break;
      case '<':
        out->append("&lt;");
        break;
      case '>':
        out->append("&gt;");
        break;
      case '"':
        out->append("&quot;");
        break;
      case '\'':
        out->append("&apos;");
        break;
      default:
        out->push_back(c);
    }
  }
}

std::string Hex(ULONG value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string digits;
  // Runs at least once so that zero gives "0x0". Digits come out lowest first and are put in
  // front: 0x1F yields "F", then "1F".
  do {
    digits.insert(digits.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value);
  return "0x" + digits;
}

bool Explicit(const AclEntry& entry) { return !(entry.flags & ZACE_INHERITED); }

}  // namespace

HRESULT ParseAcl(std::string_view bytes, std::vector<AclEntry>* entries) {
  // Cleared before anything can fail, so every error return leaves the caller with an empty list.
  entries->clear();
  if (bytes.empty()) return S_OK;
  if (bytes.size() > kZAclMaxBytes) return ZSECURITY_E_INVALID_ACL;
  ComPtr<AclReader> handler;
  HRESULT hr = AclReader::Create(&handler);
  if (FAILED(hr)) return hr;
  ComPtr<IStream> stream;
  hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.Out());
  if (FAILED(hr)) return hr;
  ULONG written = 0;
  hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (FAILED(hr)) return hr;
  // Writing left the position at the end; without the rewind the reader would find nothing to
  // parse.
  hr = stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  ComPtr<ISAXXMLReader> reader;
  hr = CreateSaxReader(reader.Out());
  if (FAILED(hr)) return hr;
  // Refuses document type declarations, so the text cannot define entities of its own.
  hr = reader->putFeature(u"prohibit-dtd", VARIANT_TRUE);
  if (FAILED(hr)) return hr;
  hr = reader->putContentHandler(handler.Get());
  if (FAILED(hr)) return hr;
  // Any failure of the parse, the reader's or the handler's, means the text is no list.
  if (FAILED(reader->parse(Variant(static_cast<IUnknown*>(stream.Get()))))) return ZSECURITY_E_INVALID_ACL;
  *entries = std::move(handler->entries);
  return S_OK;
}

std::string WriteAcl(const std::vector<AclEntry>& entries) {
  if (entries.empty()) return "<Security/>";
  std::string text = "<Security>";
  for (const AclEntry& entry : entries) {
    text.append("<Ace user=\"");
    AppendEscaped(entry.user, &text);
    text.append("\" access=\"" + Hex(entry.access) + "\" flags=\"" + Hex(entry.flags) + "\" deny=\"" +
                (entry.deny ? "1" : "0") + "\"/>");
  }
  text.append("</Security>");
  return text;
}

HRESULT CheckUserName(std::u16string_view user) {
  if (user.empty() || user.size() > kZAclMaxUserChars) return ZSECURITY_E_BAD_USER;
  bool blank = true;
  for (char16_t c : user) {
    // Refuses the control ranges 0x00 to 0x1F and 0x7F to 0x9F. Tabs and line breaks fall in the
    // first, and an XML reader would turn them into spaces in an attribute, changing the name.
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return ZSECURITY_E_BAD_USER;
    if (c != u' ') blank = false;
  }
  return blank ? ZSECURITY_E_BAD_USER : S_OK;
}

bool SameUser(std::u16string_view a, std::u16string_view b) {
  return a == b || FoldCase(a) == FoldCase(b);
}

// The user view must not point into a name held in entries, because erasing and inserting move or
// destroy those strings.
HRESULT EditAcl(std::vector<AclEntry>* entries, std::u16string_view user, ULONG access, ULONG flags, LONG mode) {
  // Dropping ZACE_INHERITED makes every entry added here explicit, so a later edit can find it
  // again.
  flags &= ZACE_ENTRY_FLAGS & ~ZACE_INHERITED;
  // Matches the user's explicit entries whatever their flags and whether they allow or deny; SET
  // and REVOKE remove all of them.
  auto own = [&](const AclEntry& entry) { return Explicit(entry) && SameUser(entry.user, user); };
  auto add = [&](bool deny) -> HRESULT {
    // Rights merge only into an entry with the same kind and flags: granting 0x1 and then 0x4
    // leaves one entry with 0x5. Merging needs no room, so it works on a full list too.
    auto same = std::find_if(entries->begin(), entries->end(), [&](const AclEntry& entry) {
      return own(entry) && entry.deny == deny && entry.flags == flags;
    });
    if (same != entries->end()) {
      same->access |= access;
      return S_OK;
    }
    if (entries->size() >= kZAclMaxEntries) return E_INVALIDARG;
    // Denying entries first, explicit before inherited: a new denying entry goes before the
    // first allowing one, a new allowing entry after the last explicit one.
    auto at = deny ? std::find_if(entries->begin(), entries->end(),
                                  [](const AclEntry& entry) { return !entry.deny || !Explicit(entry); })
                   : std::find_if(entries->begin(), entries->end(),
                                  [](const AclEntry& entry) { return !Explicit(entry); });
    entries->insert(at, AclEntry{std::u16string(user), access, flags, deny});
    return S_OK;
  };
  switch (mode) {
    case ZACCESS_GRANT:
      // Granting leaves the user's denying entries in place, and they still win in
      // EffectiveAccess.
      return access == 0 ? S_OK : add(false);
    case ZACCESS_SET:
      std::erase_if(*entries, own);
      // Setting no rights therefore ends the same way as REVOKE.
      return access == 0 ? S_OK : add(false);
    case ZACCESS_DENY:
      // Denying no particular right denies them all.
      if (access == 0) access = ZACCESS_FULL;
      return add(true);
    case ZACCESS_REVOKE:
      std::erase_if(*entries, own);
      return S_OK;
    default:
      return E_INVALIDARG;
  }
}

// Gathers both masks over the whole list before subtracting, so a denial wins wherever it stands:
// allowing 0x7 and denying 0x2 gives 0x5, even when different names matched. No matching entry
// gives 0.
ULONG EffectiveAccess(const std::vector<AclEntry>& entries, const std::vector<std::u16string>& names) {
  ULONG allowed = 0, denied = 0;
  for (const AclEntry& entry : entries) {
    if (entry.flags & ZACE_INHERIT_ONLY) continue;
    if (std::none_of(names.begin(), names.end(), [&](const std::u16string& name) { return SameUser(entry.user, name); }))
      continue;
    (entry.deny ? denied : allowed) |= entry.access;
  }
  return allowed & ~denied;
}

}  // namespace zelvo::security

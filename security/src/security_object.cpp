#include "security/src/security_object.h"

#include <unistd.h>

#include <string>

#include "common/shared/zpersist.h"
#include "interfaces/zcommon/zobject.h"
#include "interfaces/zcommon/zpending_security.h"
#include "interfaces/zio/zupdate_object.h"
#include "platform/sys/system_info.h"
#include "platform/sys/text.h"

namespace zelvo::security {
namespace {

constexpr HRESULT kFieldNotRead = static_cast<HRESULT>(0xC0400003u);
constexpr HRESULT kNoRecord = static_cast<HRESULT>(0xC0400022u);

// Attaches an error of the security object to the thread and returns code.
HRESULT Raise(HRESULT code, const std::string& description) {
  ComPtr<ICreateErrorInfo> info;
  if (FAILED(CreateErrorInfo(info.Out()))) return code;
  Bstr text(Utf8ToUtf16(description));
  Bstr source(kZSecurityProgId);
  info->SetDescription(text.Get());
  info->SetSource(source.Get());
  ComPtr<IErrorInfo> error;
  if (SUCCEEDED(info.As(&error))) SetErrorInfo(0, error.Get());
  return code;
}

HRESULT RaiseBadUser(std::u16string_view user) {
  // The name is shown only when it can be shown safely.
  if (user.empty() || user.size() > kZAclMaxUserChars || FAILED(CheckUserName(user)))
    return Raise(ZSECURITY_E_BAD_USER,
                 "The user name is empty, longer than " + std::to_string(kZAclMaxUserChars) +
                     " characters or holds control characters.");
  return Raise(ZSECURITY_E_BAD_USER, "The user name '" + Utf16ToUtf8(user) + "' cannot be used.");
}

// The list of the object whose record a live object holds.
HRESULT ReadRecordAcl(IUnknown* object, std::vector<AclEntry>* entries, bool* has_list) {
  entries->clear();
  *has_list = false;
  if (!object) return E_INVALIDARG;
  ComPtr<IZDataObject> data;
  HRESULT hr = object->QueryInterface(IidOf<IZDataObject>(), data.OutVoid());
  if (FAILED(hr)) return hr;
  PZPERSIST record = nullptr;
  hr = data->GetData(nullptr, &record);
  if (FAILED(hr)) return hr;
  if (!record) return Raise(kNoRecord, "The object holds no record.");
  if (ZPersistIsCorrupt(record)) return Raise(ZE_RECORD_CORRUPT, "The object's record is damaged.");
  if (!(record->Mask & ZMASK_SECURITY))
    return Raise(kFieldNotRead, "The object's access control list was not read.");
  const uint32_t length = ZPersistGetPartLen(record, ZPart::kSecurity);
  const BYTE* bytes = ZPersistGetPart(static_cast<const ZPERSIST*>(record), ZPart::kSecurity);
  hr = ParseAcl(std::string_view(reinterpret_cast<const char*>(bytes), length), entries);
  if (FAILED(hr)) return Raise(hr, "The object's access control list cannot be read.");
  *has_list = length != 0;
  return S_OK;
}

// The list recorded on an update object (or on what stands in for one) that the next flush
// sends: S_OK with it, S_FALSE when none is recorded, E_NOINTERFACE when object keeps none.
HRESULT ReadPendingAcl(IUnknown* object, std::vector<AclEntry>* entries, bool* has_list) {
  entries->clear();
  *has_list = false;
  ComPtr<IZPendingSecurity> pending;
  HRESULT hr = object->QueryInterface(IidOf<IZPendingSecurity>(), pending.OutVoid());
  if (FAILED(hr)) return E_NOINTERFACE;
  Bstr text;
  hr = pending->GetPendingSecurity(text.Out());
  if (hr != S_OK) return hr;
  const UINT length = SysStringByteLen(text.Get());
  hr = ParseAcl(std::string_view(reinterpret_cast<const char*>(text.Get()), length), entries);
  if (FAILED(hr)) return Raise(hr, "The access control list recorded for the object cannot be read.");
  *has_list = length != 0;
  return S_OK;
}

// The list an object stands for: the one recorded on an update object and not flushed yet,
// else the one of the update object's object, else the one a live object holds.
HRESULT ReadAcl(IUnknown* object, std::vector<AclEntry>* entries, bool* has_list = nullptr) {
  bool listed = false;
  if (!has_list) has_list = &listed;
  if (!object) return E_INVALIDARG;
  HRESULT hr = ReadPendingAcl(object, entries, has_list);
  if (hr == S_OK || (FAILED(hr) && hr != E_NOINTERFACE)) return hr;
  ComPtr<IZUpdateObject> update;
  if (FAILED(object->QueryInterface(IidOf<IZUpdateObject>(), update.OutVoid())))
    return ReadRecordAcl(object, entries, has_list);
  ComPtr<IZObject> live;
  hr = update->GetObject(live.Out());
  if (FAILED(hr)) return hr;
  return ReadRecordAcl(live.Get(), entries, has_list);
}

HRESULT TextOut(const std::string& text, BSTR* out) {
  const std::u16string wide = Utf8ToUtf16(text);
  *out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT CZSecurity::SetServerName(BSTR server) {
  // Names are the knowledge server's own and are not looked up, so the host is only kept.
  server_ = Bstr(server ? std::u16string_view(server, SysStringLen(server)) : std::u16string_view());
  return S_OK;
}

HRESULT CZSecurity::SetSecurityInformationObject(IUnknown* object) {
  information_object_ = object;
  return S_OK;
}

HRESULT CZSecurity::CreateSecurityDescriptor(VARIANT_BOOL root, BSTR* descriptor) {
  if (!descriptor) return E_POINTER;
  *descriptor = nullptr;
  std::vector<AclEntry> entries;
  if (root == VARIANT_TRUE) {
    const std::u16string user = Utf8ToUtf16(UserName());
    if (FAILED(CheckUserName(user))) return RaiseBadUser(user);
    entries.push_back({user, ZACCESS_FULL, ZACE_OBJECT_INHERIT | ZACE_CONTAINER_INHERIT, false});
  }
  return TextOut(WriteAcl(entries), descriptor);
}

HRESULT CZSecurity::GetSecurityDescriptor(IUnknown* object, BSTR* descriptor) {
  if (!descriptor) return E_POINTER;
  *descriptor = nullptr;
  std::vector<AclEntry> entries;
  bool has_list = false;
  HRESULT hr = ReadAcl(object, &entries, &has_list);
  if (FAILED(hr)) return hr;
  if (!has_list) return S_OK;
  return TextOut(WriteAcl(entries), descriptor);
}

HRESULT CZSecurity::AccessCheck(IUnknown* object, ULONG desired, ULONG* granted) {
  if (!granted) return E_POINTER;
  *granted = 0;
  std::vector<AclEntry> entries;
  bool has_list = false;
  HRESULT hr = ReadAcl(object, &entries, &has_list);
  if (FAILED(hr)) return hr;
  // An object without a list restricts nobody.
  *granted = has_list ? EffectiveAccess(entries, {Utf8ToUtf16(UserName())}) & desired : desired;
  return *granted == desired ? S_OK : S_FALSE;
}

HRESULT CZSecurity::GetCurrentUser(LONG /*format*/, BSTR* name, BSTR* description, VARIANT_BOOL unique_id) {
  const std::string login = UserName();
  if (name) {
    HRESULT hr = TextOut(unique_id == VARIANT_TRUE ? std::to_string(geteuid()) : login, name);
    if (FAILED(hr)) return hr;
  }
  if (description) {
    HRESULT hr = TextOut(login, description);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CZSecurity::GetAccess(IUnknown* object, BSTR* user, ULONG* access, ULONG* flags, LONG* index,
                              VARIANT_BOOL* denied) {
  if (!index) return E_POINTER;
  std::vector<AclEntry> entries;
  HRESULT hr = ReadAcl(object, &entries);
  if (FAILED(hr)) return hr;
  if (!user && !access && !flags && !denied) {
    *index = static_cast<LONG>(entries.size());
    return S_OK;
  }
  if (*index < 0 || static_cast<size_t>(*index) >= entries.size())
    return Raise(E_INVALIDARG, "The access control list has no entry " + std::to_string(*index) + ".");
  const AclEntry& entry = entries[static_cast<size_t>(*index)];
  if (user) {
    *user = SysAllocStringLen(entry.user.data(), static_cast<UINT>(entry.user.size()));
    if (!*user) return E_OUTOFMEMORY;
  }
  if (access) *access = entry.access;
  if (flags) *flags = entry.flags;
  if (denied) *denied = entry.deny ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CZSecurity::SetAccess(IUnknown* update_object, BSTR user, ULONG access, ULONG flags, LONG mode) {
  if (!update_object) return E_INVALIDARG;
  const std::u16string_view name = user ? std::u16string_view(user, SysStringLen(user)) : std::u16string_view();
  if (FAILED(CheckUserName(name))) return RaiseBadUser(name);
  if (flags & ~(ZACE_ENTRY_FLAGS | ZACE_EDIT))
    return Raise(E_INVALIDARG, "The entry flags are not ones an access control entry carries.");
  if (mode < ZACCESS_GRANT || mode > ZACCESS_REVOKE)
    return Raise(E_INVALIDARG, "The access mode " + std::to_string(mode) + " is not one of 1 to 4.");
  ComPtr<IZUpdateObject> update;
  HRESULT hr = update_object->QueryInterface(IidOf<IZUpdateObject>(), update.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> identity;
  hr = update_object->QueryInterface(IidOf<IUnknown>(), identity.OutVoid());
  if (FAILED(hr)) return hr;

  // Later calls with the same update object go on from the list the earlier ones made. A first
  // call starts from the list recorded on the update object and not flushed yet (another
  // command's change), else from the object's; without ZACE_EDIT only what comes from above
  // is kept of it.
  std::vector<AclEntry> entries;
  bool has_list = false;
  hr = ReadPendingAcl(update_object, &entries, &has_list);
  if (FAILED(hr) && hr != E_NOINTERFACE) return hr;
  const bool recorded = hr == S_OK;
  const bool same = identity == last_update_;
  if (same && hr == E_NOINTERFACE) {
    // An update object that cannot tell what it holds: the list recorded through it last.
    entries = last_entries_;
  } else if (!same || !recorded) {
    // Also when the update object dropped what the earlier calls recorded (refreshed, flushed).
    if (!recorded) {
      ComPtr<IZObject> object;
      hr = update->GetObject(object.Out());
      if (FAILED(hr)) return hr;
      hr = ReadRecordAcl(object.Get(), &entries, &has_list);
      if (FAILED(hr)) return hr;
    }
    if (!(flags & ZACE_EDIT)) std::erase_if(entries, [](const AclEntry& e) { return !(e.flags & ZACE_INHERITED); });
  }
  hr = EditAcl(&entries, name, access, flags & ~ZACE_EDIT, mode);
  if (FAILED(hr))
    return Raise(hr, "The access control list cannot hold more than " + std::to_string(kZAclMaxEntries) +
                         " entries.");
  std::string text = WriteAcl(entries);
  hr = update->SetSecurity(text.data(), static_cast<ULONG>(text.size()));
  if (FAILED(hr)) return hr;
  last_update_ = identity;
  last_entries_ = std::move(entries);
  return S_OK;
}

}  // namespace zelvo::security

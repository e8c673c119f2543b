// CACLS: shows and changes the access control list of an object through the security object
// "ZSecurity.Win2000". Changes go through the object's update object and count towards the
// next flush; the knowledge server decides whether the user may make them. A command changes
// the list whole or not at all: its switches edit a draft, which reaches the update object
// only when every switch went through. A command starts from the list an earlier one left
// waiting for the flush, and the listing shows that list, so that what is listed is what the
// flush writes.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "interfaces/zcommon/zpending_security.h"
#include "interfaces/zcommon/zql.h"
#include "interfaces/zcommon/zsecurity.h"
#include "interfaces/zerror/zerror.h"
#include "interfaces/zio/zpending_updates.h"
#include "interfaces/zio/zupdate_object.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "shell/src/commands.h"
#include "shell/src/shell.h"

namespace zelvo::shell {
namespace {

// The fields the listing reads the object with again.
constexpr ULONG kListMask = 0x37C7F;

struct Change {
  char letter;
  LONG mode;
};
// The order in which the switches act.
constexpr Change kChanges[] = {{'g', ZACCESS_GRANT}, {'p', ZACCESS_SET}, {'r', ZACCESS_REVOKE}, {'d', ZACCESS_DENY}};

struct Letter {
  char letter;
  ULONG mask;
};
constexpr Letter kLetters[] = {{'R', ZACCESS_LETTER_READ},   {'C', ZACCESS_LETTER_CREATE},
                               {'W', ZACCESS_LETTER_WRITE},  {'D', ZACCESS_LETTER_DELETE},
                               {'A', ZACCESS_LETTER_APPLY},  {'F', ZACCESS_FULL}};

// What a switch value asks for.
struct Entry {
  std::string user;
  ULONG access = 0;
  ULONG flags = 0;
};

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Reads "letters" after the "#": letters of the table and the marks "(OI)" and "(IO)", any case.
bool ParseRights(const std::string& text, Entry* entry) {
  bool full = false;
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = Upper(text[at]);
    if (c == '(') {
      if (at + 3 >= text.size() || text[at + 3] != ')') return false;
      const std::string mark{Upper(text[at + 1]), Upper(text[at + 2])};
      if (mark == "OI")
        entry->flags |= ZACE_OBJECT_INHERIT | ZACE_CONTAINER_INHERIT;
      else if (mark == "IO")
        entry->flags |= ZACE_OBJECT_INHERIT | ZACE_CONTAINER_INHERIT | ZACE_INHERIT_ONLY;
      else
        return false;
      at += 3;
      continue;
    }
    const Letter* found = nullptr;
    for (const Letter& letter : kLetters)
      if (letter.letter == c) found = &letter;
    if (!found) return false;
    if (found->mask == ZACCESS_FULL) full = true;
    entry->access |= found->mask;
  }
  // Full control replaces every other letter.
  if (full) entry->access = ZACCESS_FULL;
  return true;
}

// The entry a switch value gives; nullopt when the value is not one. -r takes a user alone; -d
// also takes a user alone, as its syntax shows, and then denies everything.
std::optional<Entry> ParseSwitch(char letter, const std::string& value, const CZShell& shell) {
  if (value.empty()) return std::nullopt;
  Entry entry;
  const size_t hash = letter == 'r' ? std::string::npos : value.find('#');
  if (hash == std::string::npos) {
    if (letter != 'r' && letter != 'd') return std::nullopt;
    entry.user = value;
  } else {
    entry.user = value.substr(0, hash);
    if (!ParseRights(value.substr(hash + 1), &entry)) return std::nullopt;
  }
  if (!entry.user.empty() && entry.user[0] == '$') entry.user = shell.GetVariable(entry.user.substr(1));
  if (entry.user.empty()) return std::nullopt;
  return entry;
}

// What the security object edits in place of the object's update object while a command's
// switches run: it hands out the object and keeps the list each switch writes, so that a
// switch that fails after others leaves no part of the command pending on the object. Until a
// switch recorded one it tells the list an earlier command left pending on the update object,
// which the first switch then starts from.
class CZAccessDraft final : public ComObject<CZAccessDraft, IZUpdateObject, IZPendingSecurity> {
 public:
  explicit CZAccessDraft(IZUpdateObject* update) : update_(update) {}
  /// A new draft over update (IZUpdateObject::Create hides the class's own Create).
  static HRESULT Make(IZUpdateObject* update, ComPtr<CZAccessDraft>* out) {
    return ComObject<CZAccessDraft, IZUpdateObject, IZPendingSecurity>::Create(out, update);
  }

  /// Writes the last list recorded to the update object; S_FALSE, with nothing written, when
  /// no switch recorded one.
  HRESULT Commit() {
    if (!recorded_) return S_FALSE;
    return update_->SetSecurity(security_.data(), static_cast<ULONG>(security_.size()));
  }

  HRESULT STDMETHODCALLTYPE GetObject(IZObject** value) override { return update_->GetObject(value); }
  HRESULT STDMETHODCALLTYPE SetSecurity(void* security, ULONG size) override {
    if (!security && size) return E_INVALIDARG;
    try {
      security_.assign(static_cast<const BYTE*>(security), static_cast<const BYTE*>(security) + size);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    recorded_ = true;
    return S_OK;
  }
  // The security object changes nothing else.
  HRESULT STDMETHODCALLTYPE SetName(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDescription(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetKeywords(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetAttributes(ULONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBeginDate(DATE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetEndDate(DATE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetClass(IZObject*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFormat(IZObject*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetParent(IZObject*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetChild(IZObject*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetContent(IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SaveObjectToContent(IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetProperties(IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Refresh() override {
    security_.clear();
    recorded_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Delete() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Restore() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsNew() override { return update_->IsNew(); }
  HRESULT STDMETHODCALLTYPE Create() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Sort() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateLayer() override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE GetPendingSecurity(BSTR* security) override {
    if (!security) return E_POINTER;
    *security = nullptr;
    if (!recorded_) {
      ComPtr<IZPendingSecurity> pending;
      if (FAILED(update_.As(&pending))) return S_FALSE;
      return pending->GetPendingSecurity(security);
    }
    *security = SysAllocStringByteLen(reinterpret_cast<const char*>(security_.data()),
                                      static_cast<UINT>(security_.size()));
    return *security ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ComPtr<IZUpdateObject> update_;
  std::vector<BYTE> security_;
  bool recorded_ = false;
};

// The code the thread's error information carries (kept in place for the error display);
// fallback when there is none.
HRESULT ErrorInfoCode(HRESULT fallback) {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Out()) != S_OK || !info) return fallback;
  HRESULT code = fallback;
  ComPtr<IZErrorCode> own;
  if (SUCCEEDED(info.As(&own)) && FAILED(own->GetCode(&code))) code = fallback;
  SetErrorInfo(0, info.Get());
  return code;
}

// "R", "C", ... for the rights an entry holds: a letter counts when all of its rights are there.
std::string AccessText(ULONG access) {
  if (access == ZACCESS_FULL) return "F";
  std::string text;
  for (const ULONG mask : {ZACCESS_LETTER_APPLY, ZACCESS_LETTER_READ, ZACCESS_LETTER_CREATE, ZACCESS_LETTER_WRITE,
                           ZACCESS_LETTER_DELETE}) {
    if ((access & mask) != mask) continue;
    for (const Letter& letter : kLetters)
      if (letter.mask == mask) text.push_back(letter.letter);
  }
  if (text.empty()) {
    char special[48];
    snprintf(special, sizeof(special), "(special access: 0x%X)", static_cast<unsigned>(access));
    text = special;
  }
  return text;
}

std::string InheritanceText(ULONG flags, bool wide) {
  constexpr ULONG kInherit = ZACE_OBJECT_INHERIT | ZACE_CONTAINER_INHERIT;
  std::string text;
  if (wide) {
    if (flags & kInherit) text += "(OI)";
    if (flags & ZACE_INHERIT_ONLY) text += "(IO)";
  } else if ((flags & (kInherit | ZACE_INHERIT_ONLY)) == (kInherit | ZACE_INHERIT_ONLY)) {
    text = "(-+)";
  } else if ((flags & kInherit) == kInherit) {
    text = "(++)";
  } else if (!(flags & (kInherit | ZACE_INHERIT_ONLY))) {
    text = "(+-)";
  } else {
    text = "(]";
  }
  if (flags & ZACE_INHERITED) text += "(*)";
  return text;
}

HRESULT ListAccess(IZWorkspace* workspace, IZObject* object, IZSecurity* security, bool verbose,
                   bool wide) {
  ComPtr<IZQL> query;
  HRESULT hr = CoCreateInstance(CLSID_ZQL, query.Out());
  if (verbose) printf(SUCCEEDED(hr) ? "\t >> 'ZQL' successfully created.\n" : "'ZQL' failed to create.\n");
  if (FAILED(hr)) return hr;
  hr = query->FindObject(object, ZMASK_ID);
  if (FAILED(hr)) return hr;
  hr = query->put_FieldsMask(kListMask);
  if (FAILED(hr)) return hr;
  ComPtr<IZObjects> read;
  hr = workspace->ReadObjects(query.Get(), nullptr, zlvReadDefault, read.Out());
  if (FAILED(hr)) return ErrorInfoCode(hr);

  // A change of the list that waits for the flush is listed in place of the list just read:
  // the listing shows what the flush writes. The update object is only looked for, since a
  // new one would join the flush.
  ComPtr<IUnknown> listed(object);
  ComPtr<IZPendingUpdates> pending;
  ComPtr<IZUpdateObject> update;
  if (SUCCEEDED(workspace->QueryInterface(IidOf<IZPendingUpdates>(), pending.OutVoid())) &&
      pending->FindUpdateObject(object, update.Out()) == S_OK)
    listed = ComPtr<IUnknown>(update.Get());

  LONG count = 0;
  hr = security->GetAccess(listed.Get(), nullptr, nullptr, nullptr, &count, nullptr);
  if (FAILED(hr)) return hr;
  for (LONG index = 0; index < count; ++index) {
    Bstr user;
    ULONG access = 0, flags = 0;
    VARIANT_BOOL denied = VARIANT_FALSE;
    LONG at = index;
    hr = security->GetAccess(listed.Get(), user.Out(), &access, &flags, &at, &denied);
    if (FAILED(hr)) return hr;
    printf("\t%s: ", ToConsole(user).c_str());
    printf("%s", denied == VARIANT_TRUE ? "Deny " : "Allow ");
    printf("%s%s\n", AccessText(access).c_str(), InheritanceText(flags, wide).c_str());
  }
  printf("\t%d permission(s) listed.\n", static_cast<int>(count));
  return S_OK;
}

}  // namespace

HRESULT CZCmdCacls::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  const bool verbose = HasSwitch('v');
  ComPtr<IZWorkspace> workspace;
  shell.GetWorkspace(workspace.Out());
  ComPtr<IZObject> object;
  HRESULT hr = shell.ResolveObject(Param(1), object.Out(), ZMASK_SECURITY);
  if (FAILED(hr)) return hr;

  ComPtr<IZSecurity> security;
  CLSID clsid{};
  hr = CLSIDFromProgID(kZSecurityProgId, &clsid);
  if (SUCCEEDED(hr)) hr = CoCreateInstance(clsid, security.Out());
  if (verbose)
    printf(SUCCEEDED(hr) ? "\t >> 'ZSecurity.Win2000' successfully created.\n"
                         : "\t >> 'ZSecurity.Win2000' failed to create.\n");
  if (FAILED(hr)) return hr;

  const bool edit = HasSwitch('e');
  bool any_change = false;
  ComPtr<IZUpdateObject> update;
  ComPtr<CZAccessDraft> draft;
  for (const Change& change : kChanges) {
    if (!HasSwitch(change.letter)) continue;
    any_change = true;
    const std::optional<Entry> entry = ParseSwitch(change.letter, SwitchValue(change.letter), shell);
    if (!entry) {
      printf("Invalid [-%c] switch arguments.\n Use -h for help.", change.letter);
      continue;
    }
    if ((change.letter == 'g' || change.letter == 'p') && entry->access == 0) continue;
    if (change.letter == 'r' && !edit) {
      printf("You must use -e when the -r switch appears.\n");
      continue;
    }
    if (!update) {
      hr = workspace->UpdateObject(object.Get(), update.Out());
      if (verbose)
        printf(SUCCEEDED(hr) ? "\t >> 'UpdateObject' successfully created.\n" : "'UpdateObject' failed to create.\n");
      if (FAILED(hr)) return hr;
      hr = CZAccessDraft::Make(update.Get(), &draft);
      if (FAILED(hr)) return hr;
    }
    const Bstr user = ToBstr(entry->user);
    const ULONG access = change.letter == 'r' ? 0 : entry->access;
    hr = security->SetAccess(static_cast<IZUpdateObject*>(draft.Get()), user.Get(), access,
                             entry->flags | (edit ? ZACE_EDIT : 0), change.mode);
    if (verbose) printf(SUCCEEDED(hr) ? "\t >> 'SetAccess' successfully done.\n" : "'SetAccess' failed.\n");
    if (FAILED(hr)) return hr;
  }
  if (update) {
    hr = draft->Commit();
    if (FAILED(hr)) return hr;
    draft.Reset();
    update.Reset();
    return shell.FlushIfDue(false);
  }
  if (any_change) return S_OK;
  return ListAccess(workspace.Get(), object.Get(), security.Get(), verbose, HasSwitch('w'));
}

}  // namespace zelvo::shell

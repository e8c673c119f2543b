/*
 * Reads and writes settings sections kept as folder objects under one parent. FindFolder is the
 * shared route to a folder: Load and putref_Properties call it directly, while get_Properties
 * reaches it through Load when the section is not yet in sections_. That map keeps the folders by
 * path, and an entry is stored only after the lookup, and the flush where there is one, succeeded.
 * Writes are flushed within the call that makes them, so a section is saved once putref_Properties
 * returns success.
 */
#include "kbclient/src/config.h"

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "interfaces/zio/zupdate_object.h"
#include "platform/com/variant.h"
#include "platform/sys/heap.h"
#include "platform/sys/text.h"

namespace zelvo::zio {

namespace {

// The view borrows the characters, so the string must outlive it. Callers that keep a path copy it
// into a std::u16string.
std::u16string_view View(const BSTR text) {
  return text ? std::u16string_view(text, SysStringLen(text)) : u"";
}

/// The mask of a new section folder: parent, class, name, attributes and properties.
constexpr uint32_t kFolderMask =
    ZMASK_PARENT | ZMASK_CLASS | ZMASK_NAME | ZMASK_ATTRIBUTES | ZMASK_PROPERTIES;

HRESULT FieldsBag(IZProperties** out) {
  ComPtr<IZProperties> bag;
  HRESULT hr = CoCreateInstance(CLSID_ZProperties, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZProperties>(),
                                bag.OutVoid());
  if (FAILED(hr)) return hr;
  // The folder comes with its properties part, which holds the section's settings.
  hr = bag->put_Property(Bstr(u"Fields").Get(), Variant(u"Properties"));
  if (FAILED(hr)) return hr;
  *out = bag.Detach();
  return S_OK;
}

}  // namespace

// Keys are compared in folded form, so "Editor" and "EDITOR" share one cached folder.
bool CZConfig::NoCase::operator()(const std::u16string& a, const std::u16string& b) const {
  return FoldCase(a) < FoldCase(b);
}

HRESULT CZConfig::Make(IZWorkspace* workspace, IZObject* parent, IZConfig** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!workspace || !parent) return E_INVALIDARG;
  ComPtr<CZConfig> made;
  HRESULT hr = Create(&made);
  if (FAILED(hr)) return hr;
  made->workspace_ = ComPtr<IZWorkspace>(workspace);
  made->parent_ = ComPtr<IZObject>(parent);
  // FindFolder works from these two values and does not ask the parent again. If either cannot be
  // read, no configuration object is handed out.
  hr = parent->GetId(ZMASK_ID, &made->parent_id_);
  if (SUCCEEDED(hr)) hr = parent->GetString(ZMASK_ID, made->parent_text_.Out());
  if (FAILED(hr)) return hr;
  *out = made.Detach();
  return S_OK;
}

HRESULT CZConfig::get_Parent(IZObject** value) {
  if (!value) return E_POINTER;
  return parent_.CopyTo(value);
}

HRESULT CZConfig::FindFolder(BSTR path, bool create, IZObject** folder) {
  if (!workspace_) return ZRaise(ZIO_E_NOT_BOUND);
  ComPtr<IZProperties> bag;
  HRESULT hr = FieldsBag(bag.Out());
  if (FAILED(hr)) return hr;
  hr = workspace_->FindObjectFullName(parent_text_.Get(), path, bag.Get(), zlvReadDefault, folder);
  // Only an answer that names nothing makes a folder: a failed call may hide one that exists.
  // The server reads both slashes as level separators, so a path with either is never made.
  const std::u16string_view name = View(path);
  // A missing "Editor" goes on to be created when create is set, while a missing "Editor/Fonts"
  // returns the not-found code even then.
  if (hr != ZIO_E_PATH_NOT_FOUND || !create || name.find_first_of(u"/\\") != std::u16string_view::npos)
    return hr;

  // The record counts its name in bytes, not characters: "Editor" has 6 characters and takes 12
  // bytes.
  const uint32_t name_size = static_cast<uint32_t>(name.size() * sizeof(char16_t));
  PZPERSIST record = ZPersistAlloc(GetProcessHeap(), name_size, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  if (!record) return ZRaise(ZIO_E_CONFIG_CREATE, path, E_OUTOFMEMORY);
  ZPersistSetName(record, name.data(), name_size);
  record->Class = ZKEY_FLD;
  record->Attributes = ZATTRIBUTES_SYSTEM;
  // The mask names the properties although that part was given no bytes, so the new folder starts
  // with an empty settings part.
  record->Mask = kFolderMask;
  record->Parent = parent_id_;
  ZPersistSetCheckSum(record);
  // The record stays this method's own and is freed right after the call, on success and failure
  // alike.
  hr = workspace_->CreateObject(record, folder);
  (void)ZPersistFree(GetProcessHeap(), record);
  if (FAILED(hr)) return ZRaise(ZIO_E_CONFIG_CREATE, path, hr);
  return hr;
}

HRESULT CZConfig::Load(BSTR path, BOOL reload, BOOL create) {
  if (View(path).empty()) return E_INVALIDARG;
  const std::u16string key(View(path));
  if (reload == 0 && sections_.count(key)) return S_OK;
  // Only exactly VARIANT_TRUE, which is -1, asks for creation; a caller that passes 1 gets a plain
  // lookup.
  const bool creating = create == VARIANT_TRUE;
  ComPtr<IZObject> folder;
  HRESULT hr = FindFolder(path, creating, folder.Out());
  // A new folder reaches the server now. The workspace is this object's own, so nothing else
  // of the user's is sent with it.
  if (SUCCEEDED(hr) && creating) hr = workspace_->Flush();
  // Returning before the store below leaves a folder cached by an earlier load in place when a
  // reload fails.
  if (FAILED(hr)) return ZRaise(ZIO_E_CONFIG_LOAD, path, hr);
  sections_[key] = std::move(folder);
  return hr;
}

HRESULT CZConfig::get_Properties(BSTR path, IZObjectProperties** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (View(path).empty()) return E_INVALIDARG;
  const std::u16string key(View(path));
  if (!sections_.count(key)) {
    // Loads without create, so reading the settings of a missing section fails instead of making
    // an empty folder.
    HRESULT hr = Load(path, VARIANT_TRUE, 0);
    if (FAILED(hr)) return hr;
  }
  IZObject* folder = sections_[key].Get();
  HRESULT hr = folder ? folder->GetProperties(value) : E_UNEXPECTED;
  // This code can come only from GetProperties, so folder is not null here. The error naming the
  // folder is raised first, then the general one for the section.
  if (hr == static_cast<HRESULT>(0xC0400003u)) {
    Bstr name;
    folder->GetName(ZMASK_ID, ZDISPNAME_NORMAL, name.Out());
    ZRaise(hr, name.Get() ? name.Get() : u"", E_ACCESSDENIED);
  }
  if (FAILED(hr)) return ZRaise(ZIO_E_CONFIG_PROPERTIES, path);
  return hr;
}

HRESULT CZConfig::putref_Properties(BSTR path, IZObjectProperties* value) {
  if (View(path).empty()) return E_INVALIDARG;
  ComPtr<IZObject> folder;
  // Saving makes a missing folder. The new folder and its properties then reach the server in the
  // one flush below.
  HRESULT hr = FindFolder(path, true, folder.Out());
  ComPtr<IZUpdateObject> update;
  if (SUCCEEDED(hr)) hr = workspace_->UpdateObject(folder.Get(), update.Out());
  if (SUCCEEDED(hr)) hr = update->SetProperties(value);
  if (SUCCEEDED(hr)) hr = workspace_->Flush();
  if (FAILED(hr)) return hr;
  // Replaces the cached folder only once the flush has succeeded, so later reads use the object
  // that was saved.
  sections_[std::u16string(View(path))] = std::move(folder);
  return S_OK;
}

}  // namespace zelvo::zio

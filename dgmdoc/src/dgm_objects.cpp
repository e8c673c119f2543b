#include "dgmdoc/src/dgm_objects.h"

#include <algorithm>
#include <utility>

#include "dgmdoc/src/dgm_object.h"
#include "interfaces/zerror/zerror.h"
#include "platform/com/com_runtime.h"
#include "platform/com/enumerators.h"
#include "platform/sys/collation_key.h"

namespace {

/// ZObjects raises this for an identifier it already holds; a set built from diagram objects
/// takes it as "already there".
constexpr HRESULT kObjectAlreadyThere = static_cast<HRESULT>(0xC0400001u);

}  // namespace

std::string DgmSortKey(LCID lcid, std::u16string_view key) {
  return CollationSortKey(lcid, 0, key);
}

std::string DgmObjectList::KeyText(BSTR key) const {
  const std::u16string_view text = key ? std::u16string_view(key, SysStringLen(key)) : std::u16string_view();
  // Keys of basic Latin letters and digits (the identifier texts and generated keys that
  // diagrams use) collate as equal exactly when they are the same text: they are indexed as
  // they stand, after a zero byte, which begins no sort key.
  const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
  });
  if (!plain) return DgmSortKey(lcid_, text);
  std::string index_key(text.size() + 1, '\0');
  std::transform(text.begin(), text.end(), index_key.begin() + 1,
                 [](char16_t c) { return static_cast<char>(c); });
  return index_key;
}

HRESULT DgmObjectList::Item(LONG index, IZDgmObject** value) const {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (index < 0 || index >= Count()) return E_INVALIDARG;
  return items_[static_cast<size_t>(index)].CopyTo(value);
}

HRESULT DgmObjectList::Find(BSTR key, IZDgmObject** value) const {
  if (!key || !SysStringLen(key)) return E_INVALIDARG;
  if (!value) return E_POINTER;
  *value = nullptr;
  auto found = index_.find(KeyText(key));
  if (found == index_.end()) return S_FALSE;
  return found->second.CopyTo(value);
}

HRESULT DgmObjectList::Add(IZDgmObject* object) {
  if (!object) return E_INVALIDARG;
  Bstr key;
  if (SUCCEEDED(object->get_Key(key.Out()))) {
    auto [where, inserted] = index_.try_emplace(KeyText(key.Get()));
    if (!inserted) return S_OK;
    where->second = ComPtr<IZDgmObject>(object);
  }
  items_.emplace_back(object);
  return S_OK;
}

HRESULT DgmObjectList::AddOrAppend(IZDgmObject* object) {
  if (!object) return E_INVALIDARG;
  Bstr key;
  if (SUCCEEDED(object->get_Key(key.Out()))) {
    auto [where, inserted] = index_.try_emplace(KeyText(key.Get()));
    if (inserted) where->second = ComPtr<IZDgmObject>(object);
  }
  items_.emplace_back(object);
  return S_OK;
}

HRESULT DgmObjectList::Append(IZDgmObjects* objects) {
  if (!objects) return S_OK;
  LONG count = 0;
  HRESULT hr = objects->get_Count(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZDgmObject> item;
    hr = objects->get_Item(i, item.Out());
    if (FAILED(hr)) return hr;
    (void)Add(item.Get());
  }
  return S_OK;
}

HRESULT DgmObjectList::Remove(BSTR key) {
  const std::string text = KeyText(key);
  auto indexed = index_.find(text);
  if (indexed == index_.end()) return S_FALSE;
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    Bstr item_key;
    if (FAILED((*it)->get_Key(item_key.Out()))) continue;
    if (KeyText(item_key.Get()) != text) continue;
    ComPtr<IZDgmObject> removed = std::move(*it);
    items_.erase(it);
    index_.erase(indexed);
    return S_OK;
  }
  return S_FALSE;
}

HRESULT DgmObjectList::Exist(IZDgmObject* object, VARIANT_BOOL* value) const {
  if (value) *value = VARIANT_FALSE;
  if (!object) return E_INVALIDARG;
  Bstr key;
  HRESULT hr = object->get_Key(key.Out());
  if (FAILED(hr)) return hr;
  const bool found = index_.contains(KeyText(key.Get()));
  if (value) *value = found ? VARIANT_TRUE : VARIANT_FALSE;
  return found ? S_OK : S_FALSE;
}

HRESULT DgmObjectList::Objects(bool user, IZObjects** value) const {
  if (!value) return E_POINTER;
  *value = nullptr;
  ComPtr<IZUpdateObjects> set;
  HRESULT hr = CoCreateInstance(CLSID_ZObjects, set.Out());
  if (FAILED(hr)) return hr;
  for (const ComPtr<IZDgmObject>& item : items_) {
    ComPtr<IZObject> object;
    hr = user ? item->get_UserObject(object.Out()) : item->get_Object(object.Out());
    if (FAILED(hr) || !object) continue;
    if (set->Add(object.Get()) == kObjectAlreadyThere) SetErrorInfo(0, nullptr);
  }
  return set->QueryInterface(value);
}

HRESULT DgmObjectList::NewEnum(IUnknown** value) const {
  if (!value) return E_POINTER;
  *value = nullptr;
  std::vector<Variant> copies;
  copies.reserve(items_.size());
  for (const ComPtr<IZDgmObject>& item : items_) {
    Variant entry;
    entry.vt = VT_DISPATCH;
    entry.pdispVal = item.Get();
    item->AddRef();
    copies.push_back(std::move(entry));
  }
  ComPtr<IEnumVARIANT> enumerator;
  HRESULT hr = SnapshotEnum<IEnumVARIANT, VARIANT>::Make(std::move(copies), enumerator.Out());
  if (FAILED(hr)) return hr;
  return enumerator->QueryInterface(value);
}

HRESULT DgmObjectList::Copy(IZDgmObjects** value) const {
  if (!value) return E_POINTER;
  *value = nullptr;
  ComPtr<CZDgmObjects> copy;
  HRESULT hr = CZDgmObjects::Create(&copy);
  if (FAILED(hr)) return hr;
  for (const ComPtr<IZDgmObject>& item : items_) (void)copy->List().Add(item.Get());
  *value = copy.Detach();
  return S_OK;
}

void DgmObjectList::Clear() {
  // Taken out first: releasing an item may reach this list again.
  auto items = std::move(items_);
  auto index = std::move(index_);
  items_.clear();
  index_.clear();
}

void DgmObjectList::ClearWithResets() {
  auto items = std::move(items_);
  items_.clear();
  index_.clear();
  for (ComPtr<IZDgmObject>& item : items) {
    ComPtr<IZDgmObjectReset> plain;
    if (SUCCEEDED(item->QueryInterface(plain.Out()))) plain->ResetContents();
    plain.Reset();
    item.Reset();
  }
}

HRESULT STDMETHODCALLTYPE CZDgmObjects::get_Count(LONG* value) {
  if (!value) return E_POINTER;
  *value = list_.Count();
  return S_OK;
}

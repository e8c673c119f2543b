/*
 * Serves a workspace's system objects by name, reading one through the workspace when it is first
 * asked for and keeping it for later requests. Make fills the name table with built-in names and
 * their parents, which AddObject and RemoveObject then change. The public getters GetObject,
 * GetObjectContent and GetObjectProperties share Get and differ in the field mask they pass, while
 * GetDBObject reads past the cache. "Current" and "CurrentState" are answered without the table.
 * Reading needs the workspace, so after Detach it fails with ZIO_E_NOT_BOUND.
 */
#include "kbclient/src/system_objects.h"

#include "common/shared/zshared.h"
#include "kbclient/src/server_access.h"
#include "platform/com/variant.h"
#include "platform/sys/text.h"

namespace zelvo::zio {

namespace {

constexpr ZID kRootFolder = ZIdFromBytes(
    {0x0F, 0x0F, 0x0F, 0x0F, 0xFF, 0xFF, 0x11, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00});

// A null BSTR gives an empty view, so callers test for null and empty at once.
std::u16string_view View(const BSTR text) { return text ? std::u16string_view(text, SysStringLen(text)) : u""; }

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  return FoldCase(a) == FoldCase(b);
}

HRESULT PutProperty(IZProperties* bag, const char16_t* name, const Variant& value) {
  Variant copy;
  HRESULT hr = VariantCopy(&copy, &value);
  if (FAILED(hr)) return hr;
  return bag->put_Property(Bstr(name).Get(), copy);
}

}  // namespace

// Compares the folded texts, so the map takes "Users" and "USERS" for one key.
bool CZSystemObjects::NoCase::operator()(const std::u16string& a, const std::u16string& b) const {
  return FoldCase(a) < FoldCase(b);
}

// *out is set once the whole table is filled. On a failure before that the half-made object goes
// with its ComPtr and *out stays as it was.
HRESULT CZSystemObjects::Make(IZWorkspace* workspace, ComPtr<CZSystemObjects>* out) {
  ComPtr<CZSystemObjects> made;
  HRESULT hr = Create(&made);
  if (FAILED(hr)) return hr;
  made->workspace_ = workspace;
  static constexpr const char16_t* kNames[][2] = {{u"System", u"Root"},
                                                  {u"Users", u"System"},
                                                  {u"All Users", u"Users"},
                                                  {u"Default User", u"Users"},
                                                  {u"CurrentUser", u"Users"}};
  for (const auto& [name, parent] : kNames) {
    hr = made->AddObject(Bstr(name).Get(), Bstr(parent).Get());
    if (FAILED(hr)) return hr;
  }
  *out = std::move(made);
  return S_OK;
}

HRESULT CZSystemObjects::AddObject(BSTR system_object, BSTR system_parent) {
  if (View(system_object).empty() || View(system_parent).empty()) return E_INVALIDARG;
  Entry entry;
  entry.parent = View(system_parent);
  entry.has_parent = true;
  // emplace leaves an entry that is already there alone, so a duplicate name, even in other letter
  // case, raises an error and the old parent and cached object stay.
  if (!names_.emplace(std::u16string(View(system_object)), std::move(entry)).second)
    return ZRaise(ZIO_E_SYSTEM_NAME, system_object);
  return S_OK;
}

HRESULT CZSystemObjects::RemoveObject(BSTR system_object) {
  if (View(system_object).empty()) return E_INVALIDARG;
  // The cached object goes with the entry. Get still reads a removed name from the workspace and
  // then makes a new entry without a parent.
  if (names_.erase(std::u16string(View(system_object))) == 0) return ZRaise(ZIO_E_SYSTEM_NAME, system_object);
  return S_OK;
}

HRESULT CZSystemObjects::AttachObject(BSTR system_object, IZObject* object) {
  if (View(system_object).empty() || !object) return E_INVALIDARG;
  // The current object is kept outside the table; Get prefers it to the root folder.
  if (View(system_object) == u"Current") {
    current_ = ComPtr<IZObject>(object);
    return S_OK;
  }
  // A name in the table cannot be given an object from outside, and an unknown name is an error of
  // its own.
  if (names_.count(std::u16string(View(system_object)))) return E_NOTIMPL;
  return ZRaise(ZIO_E_SYSTEM_NAME, system_object);
}

HRESULT CZSystemObjects::GetParent(BSTR system_object, BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  // A name not in the table counts as lying under "CurrentUser". An entry that Get made has no
  // parent and gives null with S_OK.
  auto found = names_.find(std::u16string(View(system_object)));
  if (found == names_.end()) {
    *value = Bstr(u"CurrentUser").Detach();
  } else if (found->second.has_parent) {
    *value = Bstr(found->second.parent).Detach();
  }
  return S_OK;
}

HRESULT CZSystemObjects::Get(BSTR system_object, BOOL create, BOOL open_shortcut, ULONG mask, IZObject** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  const std::u16string_view name = View(system_object);
  if (name.empty()) return E_INVALIDARG;
  if (!workspace_) return ZRaise(ZIO_E_NOT_BOUND);
  ComPtr<IZObject> current;
  // A mask needs an object too, since BuildStringFromMask is a method of one. Without an attached
  // object the root folder stands in.
  if (EqualsNoCase(name, u"Current") || mask) {
    if (current_) {
      current = current_;
    } else {
      HRESULT hr = workspace_->GetCachedObject(kRootFolder, current.Out());
      if (FAILED(hr)) return hr;
    }
    if (EqualsNoCase(name, u"Current")) {
      *value = current.Detach();
      return S_OK;
    }
  }
  if (EqualsNoCase(name, u"CurrentState")) return workspace_->get_State(value);

  auto found = names_.find(std::u16string(name));
  if (found != names_.end() && found->second.object) {
    ULONG_PTR held = 0;
    // A cached object serves when it holds all the fields asked for: held 0b0110 answers mask
    // 0b0100, held 0b0010 does not. Detaching a copy gives the caller a reference and leaves the
    // cache its own.
    if (!mask || (SUCCEEDED(found->second.object->GetLong(ZMASKEX_MASK, &held)) && (held & mask) == mask)) {
      *value = ComPtr<IZObject>(found->second.object).Detach();
      return S_OK;
    }
    // The entry and its parent stay, so a failed read below costs the cached object but not the
    // name.
    found->second.object.Reset();
  }
  ComPtr<IZProperties> bag;
  HRESULT hr = CoCreateInstance(CLSID_ZProperties, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZProperties>(), bag.OutVoid());
  if (FAILED(hr)) return hr;
  // The flags carry VARIANT_BOOL values: VARIANT_TRUE (-1) switches one on, and a 1 counts as off.
  hr = PutProperty(bag.Get(), u"Create", Variant(create == VARIANT_TRUE));
  if (SUCCEEDED(hr)) hr = PutProperty(bag.Get(), u"OpenShortcut", Variant(open_shortcut == VARIANT_TRUE));
  if (SUCCEEDED(hr) && mask) {
    Bstr fields;
    hr = current ? current->BuildStringFromMask(mask, fields.Out()) : E_UNEXPECTED;
    if (SUCCEEDED(hr)) hr = PutProperty(bag.Get(), u"Fields", Variant(fields.Get()));
  }
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> object;
  hr = workspace_->ReadSystemObject(system_object, bag.Get(), zlvReadDefault, object.Out());
  if (FAILED(hr)) return hr;
  // Looked up by name again because found may be the end of the map. A name that was not added
  // gets an entry here; an existing one keeps its parent.
  Entry& entry = names_[std::u16string(name)];
  entry.object = object;
  *value = object.Detach();
  return S_OK;
}

HRESULT CZSystemObjects::GetObject(BSTR system_object, BOOL create, BOOL open_shortcut, IZObject** value) {
  return Get(system_object, create, open_shortcut, 0, value);
}

HRESULT CZSystemObjects::GetObjectContent(BSTR system_object, BOOL open_shortcut, IZObject** value) {
  return Get(system_object, VARIANT_FALSE, open_shortcut, ZMASK_CONTENT, value);
}

HRESULT CZSystemObjects::GetObjectProperties(BSTR system_object, BOOL create, BOOL open_shortcut, IZObject** value) {
  return Get(system_object, create, open_shortcut, ZMASK_PROPERTIES, value);
}

// Neither looks in the cache nor fills it, so each call reads through the workspace. The filter
// travels as XML in the "Filter" property; without one the workspace gets a null bag.
HRESULT CZSystemObjects::GetDBObject(BSTR system_object, IZQLItem* filter, IZObject** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!workspace_) return ZRaise(ZIO_E_NOT_BOUND);
  ComPtr<IZProperties> bag;
  if (filter) {
    HRESULT hr =
        CoCreateInstance(CLSID_ZProperties, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZProperties>(), bag.OutVoid());
    if (FAILED(hr)) return hr;
    Bstr text;
    hr = ZObjectToXml(filter, text.Out());
    if (FAILED(hr)) return hr;
    hr = PutProperty(bag.Get(), u"Filter", Variant(text.Get()));
    if (FAILED(hr)) return hr;
  }
  return workspace_->ReadSystemObject(system_object, bag.Get(), zlvReadDisconnected, value);
}

}  // namespace zelvo::zio

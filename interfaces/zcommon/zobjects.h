// ZCOMMONLib: collections of live objects (IZObjects), the relations they index (IZRelations)
// and the way they are filled (IZUpdateObjects).
//
// ZObjects keeps its items in the order they were added, with unique identifiers, and indexes
// every item's parent and child so that relations can be walked. ZObjectsNoIndex keeps the
// ordered list only (duplicates allowed; Find and Exist answer E_NOTIMPL). Objects handed out
// carry a reference for the caller.
#pragma once

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "interfaces/zcommon/zobject.h"
#include "platform/com/dispatch.h"
#include "platform/com/dispatch_table.h"

constexpr CLSID CLSID_ZObjects = MakeGuid("C49A2FE1-F730-11D2-9CA2-00002148F361");
constexpr CLSID CLSID_ZObjectsNoIndex = MakeGuid("A49E81AE-516A-417F-8C37-67CF65230EAD");

/// The list of live objects every interface passes. Dual.
struct IZObjects : IDispatch {
  /// DISPID_NEWENUM: an IEnumVARIANT over a snapshot of the items (VT_UNKNOWN each).
  virtual HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** value) = 0;
  /// DISPID 1: the item count. E_POINTER for a null result pointer.
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* value) = 0;
  /// DISPID 2: the item at the 0-based index. Index 0 of an empty collection answers S_FALSE
  /// with a null object; any other index outside the list raises 0xC0400002.
  virtual HRESULT STDMETHODCALLTYPE get_Item(LONG index, IZObject** value) = 0;
  /// DISPID 3: S_OK with VARIANT_TRUE when empty, else S_FALSE with VARIANT_FALSE; value may
  /// be null.
  virtual HRESULT STDMETHODCALLTYPE IsEmpty(VARIANT_BOOL* value) = 0;
  /// DISPID 4: the object of an indexed identifier (S_OK), or null and S_FALSE.
  virtual HRESULT STDMETHODCALLTYPE Find(REFZID id, IZObject** value) = 0;
  /// DISPID 5: whether the object's identifier is indexed (S_OK/VARIANT_TRUE or
  /// S_FALSE/VARIANT_FALSE); value may be null.
  virtual HRESULT STDMETHODCALLTYPE Exist(IZObject* object, VARIANT_BOOL* value) = 0;
  /// DISPID 6: a new collection of the same kind with the items; mask_id is not used.
  virtual HRESULT STDMETHODCALLTYPE GetObjects(ULONG mask_id, IZObjects** value) = 0;
  /// DISPID 7: rebuilds the collection from its items.
  virtual HRESULT STDMETHODCALLTYPE Refresh() = 0;
};
ZELVO_IID(IZObjects, "C49A2FF6-F730-11D2-9CA2-00002148F361");

/// Identifier arguments (REFZID) of the dispatch tables below: late-bound callers pass the
/// identifier's text form, or its 16 bytes as an array of bytes (ZIdFromVariant).
template <>
struct zelvo::com::disp::Arg<REFZID> {
  ZID value{};
  HRESULT Load(VARIANT* arg) { return ZIdFromVariant(*arg, &value); }
  REFZID Get() { return value; }
};

/// Identifier results (ZID*) of the dispatch tables: the identifier's text form (a key as its
/// key text), which an identifier argument takes back.
template <>
inline void zelvo::com::disp::StoreResult<ZID, VT_EMPTY>(ZID& value, VARIANT* result) {
  Variant out;
  if (SUCCEEDED(ZIdToText(value, &out.bstrVal, true))) out.vt = VT_BSTR;
  if (result) {
    VariantClear(result);
    *result = out.Detach();
  }
}

/// Record arguments (PZPERSIST): late-bound callers pass the record's bytes as an array of bytes
/// (ZBytesFromVariant); an empty or null value gives a null record. The bytes, an empty array
/// included, must begin with one sound record (header, parts and trailer inside the array,
/// lengths that add up), else the argument is refused with ZE_RECORD_CORRUPT. The member works on an aligned copy, so what it writes
/// into the record does not reach the caller.
template <>
struct zelvo::com::disp::Arg<PZPERSIST> {
  std::vector<uint64_t> storage;
  HRESULT Load(VARIANT* arg) {
    const VARIANT* v = arg->vt == (VT_BYREF | VT_VARIANT) && arg->pvarVal ? arg->pvarVal : arg;
    if (v->vt == VT_EMPTY || v->vt == VT_NULL) return S_OK;
    std::vector<uint8_t> bytes;
    HRESULT hr = ZBytesFromVariant(*v, &bytes);
    if (FAILED(hr)) return hr;
    uint64_t size = 0;
    if (ZPersistIsCorruptInBuffer(bytes.data(), bytes.size(), &size)) return ZE_RECORD_CORRUPT;
    storage.assign((size + sizeof(uint64_t) - 1) / sizeof(uint64_t), 0);
    memcpy(storage.data(), bytes.data(), size);
    return S_OK;
  }
  PZPERSIST Get() { return storage.empty() ? nullptr : reinterpret_cast<PZPERSIST>(storage.data()); }
};

template <>
struct DispatchTableOf<IZObjects> {
  static std::span<const DispMember> Members() {
    static constexpr DispMember kMembers[] = {
        {u"_NewEnum", DISPID_NEWENUM, DISPATCH_PROPERTYGET, DispGet<&IZObjects::get__NewEnum>},
        {u"Count", 1, DISPATCH_PROPERTYGET, DispGet<&IZObjects::get_Count>},
        {u"Item", 2, DISPATCH_PROPERTYGET, DispGet<&IZObjects::get_Item>},
        {u"IsEmpty", 3, DISPATCH_METHOD, DispMethodRetVal<&IZObjects::IsEmpty, VT_BOOL>},
        {u"Find", 4, DISPATCH_METHOD, DispMethodRetVal<&IZObjects::Find>},
        {u"Exist", 5, DISPATCH_METHOD, DispMethodRetVal<&IZObjects::Exist, VT_BOOL>},
        {u"GetObjects", 6, DISPATCH_METHOD, DispMethodRetVal<&IZObjects::GetObjects>},
        {u"Refresh", 7, DISPATCH_METHOD, DispMethod<&IZObjects::Refresh>},
    };
    return kMembers;
  }
};

/// Walks the relations a ZObjects indexes. A chain ends with null and S_FALSE. Dual.
struct IZRelations : IDispatch {
  /// DISPID 11: the first indexed relation whose child is object.
  virtual HRESULT STDMETHODCALLTYPE GetFirstParent(IZObject* object, IZObject** value) = 0;
  /// DISPID 12: the first indexed object whose parent is object.
  virtual HRESULT STDMETHODCALLTYPE GetFirstChild(IZObject* object, IZObject** value) = 0;
  /// DISPID 13 to 16: the neighbours of relation in its parent's chain (siblings) and in its
  /// child's chain (partners).
  virtual HRESULT STDMETHODCALLTYPE GetNextSibling(IZObject* relation, IZObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPrevSibling(IZObject* relation, IZObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNextPartner(IZObject* relation, IZObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPrevPartner(IZObject* relation, IZObject** value) = 0;
  /// DISPID 17: a new ZObjects with the relations whose child is object.
  virtual HRESULT STDMETHODCALLTYPE GetParents(IZObject* object, IZObjects** value) = 0;
  /// DISPID 18: a new ZObjects with the objects whose parent is object.
  virtual HRESULT STDMETHODCALLTYPE GetChildren(IZObject* object, IZObjects** value) = 0;
  /// DISPID 19: the relation of class class_id between parent and child, or null and S_FALSE.
  virtual HRESULT STDMETHODCALLTYPE FindRelation(REFZID class_id, IZObject* parent, IZObject* child,
                                                 IZObject** value) = 0;
};
ZELVO_IID(IZRelations, "92A044B9-1DE2-4F9A-B86C-8047F89E9A03");

template <>
struct DispatchTableOf<IZRelations> {
  static std::span<const DispMember> Members() {
    static constexpr DispMember kMembers[] = {
        {u"GetFirstParent", 11, DISPATCH_METHOD, DispMethodRetVal<&IZRelations::GetFirstParent>},
        {u"GetFirstChild", 12, DISPATCH_METHOD, DispMethodRetVal<&IZRelations::GetFirstChild>},
        {u"GetNextSibling", 13, DISPATCH_METHOD, DispMethodRetVal<&IZRelations::GetNextSibling>},
        {u"GetPrevSibling", 14, DISPATCH_METHOD, DispMethodRetVal<&IZRelations::GetPrevSibling>},
        {u"GetNextPartner", 15, DISPATCH_METHOD, DispMethodRetVal<&IZRelations::GetNextPartner>},
        {u"GetPrevPartner", 16, DISPATCH_METHOD, DispMethodRetVal<&IZRelations::GetPrevPartner>},
        {u"GetParents", 17, DISPATCH_METHOD, DispMethodRetVal<&IZRelations::GetParents>},
        {u"GetChildren", 18, DISPATCH_METHOD, DispMethodRetVal<&IZRelations::GetChildren>},
        {u"FindRelation", 19, DISPATCH_METHOD, DispMethodRetVal<&IZRelations::FindRelation>},
    };
    return kMembers;
  }
};

/// Fills a collection (the object factory serves it too).
struct IZUpdateObjects : IUnknown {
  /// E_INVALIDARG for null; ZObjects raises 0xC0400001 when the identifier is already an item.
  virtual HRESULT STDMETHODCALLTYPE Add(IZObject* object) = 0;
  /// Takes the item with that identifier out. ZObjects also removes every indexed object that
  /// has it as parent or child, at any depth, and raises 0xC0400026 when the identifier has
  /// no entry; ZObjectsNoIndex takes out the first item of that identifier only (S_OK when
  /// there is none).
  virtual HRESULT STDMETHODCALLTYPE Remove(REFZID id) = 0;
  /// Adds every item of objects (null: nothing); refused adds are passed over.
  virtual HRESULT STDMETHODCALLTYPE Append(IZObjects* objects) = 0;
  /// Removes every item of objects (itself: everything); failures are passed over.
  virtual HRESULT STDMETHODCALLTYPE Substract(IZObjects* objects) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
};
ZELVO_IID(IZUpdateObjects, "BED4D4ED-BA22-4485-AD61-E86E5B0CD6D3");

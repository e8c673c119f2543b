// The ordered, key-indexed list of diagram objects (DgmObjectList) that every list of the
// plain model is, and the class ZDgmObjects that serves one through IZDgmObjects.
//
// The list holds one reference per entry. Keys compare as case-sensitive, locale-aware texts
// under the user's default locale when the list was made; the index holds at most one item
// per key and a reference of its own, under the key's collation sort key (a key of basic
// Latin letters and digits under the key itself), in a DgmKeyIndex.
// Items whose Key getter fails are in the list but not in the index.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/bstr.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/sys/locale.h"

/// The collation sort key of a diagram object's key under lcid (the user's default locale,
/// resolved once by whoever keeps the keys): two keys are the same key exactly when their sort
/// keys are equal, and sort keys order as the keys collate. The index keeps these, so a lookup
/// compares bytes instead of collating.
std::string DgmSortKey(LCID lcid, std::u16string_view key);

/// The key index of a list: byte keys, each with one item and a reference to it. The keys are
/// kept end to end in one buffer and found by their hash, by a scan while the index is small
/// (most lists of a diagram hold a handful of items) and through a table of slots once it
/// grows, so that indexing an item allocates nothing of its own.
class DgmKeyIndex {
 public:
  DgmKeyIndex() = default;
  DgmKeyIndex(DgmKeyIndex&& other) noexcept;
  DgmKeyIndex& operator=(DgmKeyIndex&&) = delete;
  ~DgmKeyIndex() { Clear(); }

  bool Empty() const { return entries_.empty(); }
  /// The item indexed under key; null when there is none.
  IZDgmObject* Find(std::string_view key) const;
  /// Indexes item (not null) under key, with a reference; false, changing nothing, when the
  /// key is indexed already.
  bool Insert(std::string_view key, IZDgmObject* item);
  /// Forgets key and releases its item; false when the key is not indexed.
  bool Erase(std::string_view key);
  /// Forgets every key and releases their items.
  void Clear();

 private:
  struct Entry {
    size_t hash;
    size_t offset;
    size_t length;
    IZDgmObject* item;
  };
  static constexpr uint32_t kNone = UINT32_MAX;
  /// Up to this many keys are found by a scan of the entries.
  static constexpr size_t kScanLimit = 16;

  std::string_view KeyOf(const Entry& entry) const { return {keys_.data() + entry.offset, entry.length}; }
  /// The position in entries_ of key, or kNone.
  uint32_t Position(std::string_view key, size_t hash) const;
  void Rebuild();
  void Place(uint32_t position);

  /// The keys end to end; bytes of erased keys stay until they outweigh the live ones.
  std::string keys_;
  size_t erased_bytes_ = 0;
  std::vector<Entry> entries_;
  /// Open addressing over entries_ (a power of two of slots, kNone for empty), made when
  /// the index outgrows kScanLimit.
  std::vector<uint32_t> slots_;
};

class DgmObjectList {
 public:
  DgmObjectList() = default;
  DgmObjectList(const DgmObjectList&) = delete;
  DgmObjectList& operator=(const DgmObjectList&) = delete;
  ~DgmObjectList() { Clear(); }

  LONG Count() const { return static_cast<LONG>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  const std::vector<ComPtr<IZDgmObject>>& Items() const { return items_; }

  /// Null and E_INVALIDARG outside 0..Count-1.
  HRESULT Item(LONG index, IZDgmObject** value) const;
  /// E_INVALIDARG for an empty or null key, E_POINTER for a null result; null and S_FALSE
  /// when the key is not indexed.
  HRESULT Find(BSTR key, IZDgmObject** value) const;
  /// Appends the object unless its key is already indexed (then nothing changes, S_OK). A
  /// keyless object is appended every time. E_INVALIDARG for null.
  HRESULT Add(IZDgmObject* object);
  /// As Add, but an object whose key is already indexed is still appended, unindexed.
  HRESULT AddOrAppend(IZDgmObject* object);
  /// Adds every item of objects in order, stopping at the first failing Count or Item.
  HRESULT Append(IZDgmObjects* objects);
  /// Takes out the first item that reports key. S_FALSE when the key is not indexed or no item
  /// reports it (the index entry then stays).
  HRESULT Remove(BSTR key);
  HRESULT Exist(IZDgmObject* object, VARIANT_BOOL* value) const;
  /// A new ZObjects with each item's Object (user false) or UserObject (user true).
  HRESULT Objects(bool user, IZObjects** value) const;
  /// An IEnumVARIANT over a copy of the items (VT_DISPATCH each), as its IUnknown.
  HRESULT NewEnum(IUnknown** value) const;
  /// A new ZDgmObjects filled with Append from this list.
  HRESULT Copy(IZDgmObjects** value) const;

  /// Empties the list and the index and releases every item once.
  void Clear();
  /// Empties the list and the index, then resets every item of the plain model (holding it
  /// while it is reset) and releases it: cycles of ownership are broken so that each object
  /// is freed once, by its last release.
  void ClearWithResets();

 private:
  /// The index key of key, in *text (whose storage is reused).
  void KeyText(BSTR key, std::string* text) const;

  std::vector<ComPtr<IZDgmObject>> items_;
  LCID lcid_ = GetUserDefaultLCID();
  DgmKeyIndex index_;
};

/// The class ZDgmObjects.
class CZDgmObjects final : public ComObject<CZDgmObjects, IZDgmObjects> {
 public:
  static constexpr bool kFreeThreadedMarshaler = true;
  static HRESULT CreateObject(IUnknown* outer, REFIID riid, void** out) {
    return CreateInstance(outer, riid, out);
  }

  DgmObjectList& List() { return list_; }

  HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** value) override { return list_.NewEnum(value); }
  HRESULT STDMETHODCALLTYPE get__Default(LONG index, IZDgmObject** value) override {
    return list_.Item(index, value);
  }
  HRESULT STDMETHODCALLTYPE get_Count(LONG* value) override;
  HRESULT STDMETHODCALLTYPE get_Item(LONG index, IZDgmObject** value) override { return list_.Item(index, value); }
  HRESULT STDMETHODCALLTYPE Find(BSTR key, IZDgmObject** value) override { return list_.Find(key, value); }
  HRESULT STDMETHODCALLTYPE Add(IZDgmObject* object) override { return list_.Add(object); }
  HRESULT STDMETHODCALLTYPE Append(IZDgmObjects* objects) override { return list_.Append(objects); }
  HRESULT STDMETHODCALLTYPE Clear() override {
    list_.Clear();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Objects(IZObjects** value) override { return list_.Objects(false, value); }
  HRESULT STDMETHODCALLTYPE get_UserObjects(IZObjects** value) override { return list_.Objects(true, value); }
  HRESULT STDMETHODCALLTYPE Exist(IZDgmObject* object, VARIANT_BOOL* value) override {
    return list_.Exist(object, value);
  }
  HRESULT STDMETHODCALLTYPE Remove(BSTR key) override { return list_.Remove(key); }

 private:
  DgmObjectList list_;
};

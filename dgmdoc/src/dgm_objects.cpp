/*
 * Keeps ordered lists of diagram objects with an index by key beside them, and hands them out as
 * COM collections, enumerators and sets. KeyText turns a key into bytes, DgmKeyIndex maps those
 * bytes to an object, and DgmObjectList keeps the order in items_, which may also hold objects
 * that the index does not know. Both sides own references, so removing an object has to clear it
 * from both. Key bytes are mostly built in one string per thread, which must be used up before the
 * next key is made.
 */
#include "dgmdoc/src/dgm_objects.h"

#include <array>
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

/// The characters of a key indexed as it stands: basic Latin letters and digits.
constexpr std::array<bool, 0x80> kPlainKeyChar = [] {
  std::array<bool, 0x80> table{};
  for (char c = '0'; c <= '9'; ++c) table[static_cast<size_t>(c)] = true;
  for (char c = 'A'; c <= 'Z'; ++c) table[static_cast<size_t>(c)] = true;
  for (char c = 'a'; c <= 'z'; ++c) table[static_cast<size_t>(c)] = true;
  return table;
}();

}  // namespace

std::string DgmSortKey(LCID lcid, std::u16string_view key) {
  return CollationSortKey(lcid, 0, key);
}

DgmKeyIndex::DgmKeyIndex(DgmKeyIndex&& other) noexcept
    : keys_(std::move(other.keys_)),
      erased_bytes_(std::exchange(other.erased_bytes_, 0)),
      entries_(std::move(other.entries_)),
      slots_(std::move(other.slots_)) {
  // A string that was moved from may still hold characters. Clearing all parts leaves the source
  // an empty index that can be filled again.
  other.keys_.clear();
  other.entries_.clear();
  other.slots_.clear();
}

// Without a slot table the entries are scanned in turn. Comparing hashes first spares most text
// comparisons.
uint32_t DgmKeyIndex::Position(std::string_view key, size_t hash) const {
  if (slots_.empty()) {
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].hash == hash && KeyOf(entries_[i]) == key) return static_cast<uint32_t>(i);
    }
    return kNone;
  }
  // The table size is a power of two, so the mask acts as a remainder: with 64 slots, hash 130
  // starts at slot 2.
  const size_t mask = slots_.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const uint32_t position = slots_[slot];
    // An empty slot proves the key absent, which holds only while no probe chain has a gap; Erase
    // rebuilds the table for that reason.
    if (position == kNone) return kNone;
    const Entry& entry = entries_[position];
    if (entry.hash == hash && KeyOf(entry) == key) return position;
  }
}

void DgmKeyIndex::Place(uint32_t position) {
  const size_t mask = slots_.size() - 1;
  size_t slot = entries_[position].hash & mask;
  while (slots_[slot] != kNone) slot = (slot + 1) & mask;
  slots_[slot] = position;
}

void DgmKeyIndex::Rebuild() {
  slots_.clear();
  if (entries_.size() <= kScanLimit) return;
  // At most half the slots are taken, so every probe ends at an empty one.
  size_t size = 64;
  while (size < entries_.size() * 2) size *= 2;
  // For 100 entries the size doubles from 64 to 128 and stops at 256, the first power of two that
  // is not below 200.
  slots_.assign(size, kNone);
  for (size_t i = 0; i < entries_.size(); ++i) Place(static_cast<uint32_t>(i));
}

IZDgmObject* DgmKeyIndex::Find(std::string_view key) const {
  const uint32_t position = Position(key, std::hash<std::string_view>{}(key));
  return position == kNone ? nullptr : entries_[position].item;
}

bool DgmKeyIndex::Insert(std::string_view key, IZDgmObject* item) {
  const size_t hash = std::hash<std::string_view>{}(key);
  if (Position(key, hash) != kNone) return false;
  // The entry is made before the key is appended, so keys_.size() is still the offset where the
  // key will start. Offsets stay right when the buffer moves.
  entries_.push_back(Entry{hash, keys_.size(), key.size(), item});
  keys_.append(key);
  item->AddRef();
  // An empty table always takes this branch, and Rebuild decides whether one is needed yet. With
  // 64 slots the 33rd entry gives 66 and forces a larger table.
  if (entries_.size() * 2 > slots_.size()) {
    Rebuild();
  } else {
    Place(static_cast<uint32_t>(entries_.size() - 1));
  }
  return true;
}

bool DgmKeyIndex::Erase(std::string_view key) {
  const uint32_t position = Position(key, std::hash<std::string_view>{}(key));
  if (position == kNone) return false;
  // Saved now because the next steps overwrite this entry with the last one.
  IZDgmObject* item = entries_[position].item;
  erased_bytes_ += entries_[position].length;
  entries_[position] = entries_.back();
  entries_.pop_back();
  // Erased keys stay in the buffer until they exceed half of it: of 100 bytes, 50 erased are kept
  // and 51 start the compaction.
  if (erased_bytes_ > keys_.size() / 2) {
    // The live keys moved to a new buffer, in the order of their entries.
    std::string live;
    live.reserve(keys_.size() - erased_bytes_);
    for (Entry& entry : entries_) {
      // Must be read before the offset changes, since the view still points into the old buffer.
      const std::string_view text = KeyOf(entry);
      entry.offset = live.size();
      live.append(text);
    }
    keys_ = std::move(live);
    erased_bytes_ = 0;
  }
  Rebuild();
  // Released last, because this may destroy the object and lead back here, and by now the index is
  // consistent again.
  item->Release();
  return true;
}

void DgmKeyIndex::Clear() {
  // Taken out first: releasing an item may reach this index again.
  std::vector<Entry> entries = std::move(entries_);
  entries_.clear();
  slots_.clear();
  keys_.clear();
  erased_bytes_ = 0;
  for (const Entry& entry : entries) entry.item->Release();
}

void DgmObjectList::KeyText(BSTR key, std::string* text) const {
  const std::u16string_view key_text =
      key ? std::u16string_view(key, SysStringLen(key)) : std::u16string_view();
  // Keys of basic Latin letters and digits (the identifier texts and generated keys that
  // diagrams use) collate as equal exactly when they are the same text: they are indexed as
  // they stand, after a zero byte, which begins no sort key. The copy is made while the
  // characters are checked, without a branch per character.
  text->resize(key_text.size() + 1);
  char* out = text->data();
  out[0] = '\0';
  bool plain = !key_text.empty();
  for (size_t i = 0; i < key_text.size(); ++i) {
    const char16_t c = key_text[i];
    // Masking alone would let U+0141 pass as 'A' (0x41), so the range test has to hold as well.
    plain &= c < 0x80 && kPlainKeyChar[c & 0x7F];
    out[i + 1] = static_cast<char>(c);
  }
  if (!plain) *text = DgmSortKey(lcid_, key_text);
}

namespace {

/// Where an index key is made on its way to the index: its storage is kept between calls.
std::string& ScratchKey() {
  thread_local std::string text;
  return text;
}

}  // namespace

HRESULT DgmObjectList::Item(LONG index, IZDgmObject** value) const {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (index < 0 || index >= Count()) return E_INVALIDARG;
  return items_[static_cast<size_t>(index)].CopyTo(value);
}

// An unknown key gives S_FALSE with a null object. SUCCEEDED is true for that, so callers must
// test for S_OK or check the object.
HRESULT DgmObjectList::Find(BSTR key, IZDgmObject** value) const {
  if (!key || !SysStringLen(key)) return E_INVALIDARG;
  if (!value) return E_POINTER;
  *value = nullptr;
  std::string& text = ScratchKey();
  KeyText(key, &text);
  IZDgmObject* found = index_.Find(text);
  if (!found) return S_FALSE;
  found->AddRef();
  *value = found;
  return S_OK;
}

// Of objects with equal keys the first one stays. A later one is dropped and still answers S_OK,
// and an object without a key is kept unindexed.
HRESULT DgmObjectList::Add(IZDgmObject* object) {
  if (!object) return E_INVALIDARG;
  Bstr key;
  if (SUCCEEDED(object->get_Key(key.Out()))) {
    std::string& text = ScratchKey();
    KeyText(key.Get(), &text);
    if (!index_.Insert(text, object)) return S_OK;
  }
  items_.emplace_back(object);
  return S_OK;
}

HRESULT DgmObjectList::AddOrAppend(IZDgmObject* object) {
  if (!object) return E_INVALIDARG;
  Bstr key;
  if (SUCCEEDED(object->get_Key(key.Out()))) {
    std::string& text = ScratchKey();
    KeyText(key.Get(), &text);
    (void)index_.Insert(text, object);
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
    // Stops at the first failure; the objects added before it stay in the list.
    if (FAILED(hr)) return hr;
    (void)Add(item.Get());
  }
  return S_OK;
}

HRESULT DgmObjectList::Remove(BSTR key) {
  // Its own strings: the items' Key getters may reach the list again.
  std::string text;
  KeyText(key, &text);
  if (!index_.Find(text)) return S_FALSE;
  std::string item_text;
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    Bstr item_key;
    if (FAILED((*it)->get_Key(item_key.Out()))) continue;
    KeyText(item_key.Get(), &item_text);
    if (item_text != text) continue;
    // Keeps the object alive until the function returns, when both items_ and the index have let
    // it go.
    ComPtr<IZDgmObject> removed = std::move(*it);
    items_.erase(it);
    index_.Erase(text);
    return S_OK;
  }
  return S_FALSE;
}

// Compares keys and not identities, so another object with an equal key counts as present.
HRESULT DgmObjectList::Exist(IZDgmObject* object, VARIANT_BOOL* value) const {
  if (value) *value = VARIANT_FALSE;
  if (!object) return E_INVALIDARG;
  Bstr key;
  HRESULT hr = object->get_Key(key.Out());
  if (FAILED(hr)) return hr;
  std::string& text = ScratchKey();
  KeyText(key.Get(), &text);
  const bool found = index_.Find(text) != nullptr;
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
    // The failed Add may leave an error object on the thread, which a later caller could take for
    // its own.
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
    // The variant takes over this reference; the list keeps its own.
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
  // Add repeats its key check, so of several items with equal keys only the first enters the copy.
  for (const ComPtr<IZDgmObject>& item : items_) (void)copy->List().Add(item.Get());
  *value = copy.Detach();
  return S_OK;
}

void DgmObjectList::Clear() {
  // Taken out first: releasing an item may reach this list again.
  auto items = std::move(items_);
  auto index = std::move(index_);
  items_.clear();
  index_.Clear();
  for (ComPtr<IZDgmObject>& item : items) {
    ComPtr<IZDgmObjectReset> plain;
    // An object that outlives the list would otherwise keep a pointer to it. Objects that do not
    // offer the interface are passed over.
    if (SUCCEEDED(item->QueryInterface(plain.Out()))) plain->Unlink(this);
  }
}

void DgmObjectList::ClearWithResets() {
  auto items = std::move(items_);
  items_.clear();
  index_.Clear();
  for (ComPtr<IZDgmObject>& item : items) {
    ComPtr<IZDgmObjectReset> plain;
    if (SUCCEEDED(item->QueryInterface(plain.Out()))) {
      plain->ResetContents();
      plain->Unlink(this);
    }
    // Both references go here, so an object that nobody else holds is freed before the next one is
    // reset.
    plain.Reset();
    item.Reset();
  }
}

HRESULT STDMETHODCALLTYPE CZDgmObjects::get_Count(LONG* value) {
  if (!value) return E_POINTER;
  *value = list_.Count();
  return S_OK;
}

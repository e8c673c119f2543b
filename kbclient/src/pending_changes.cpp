/*
 * Holds the same update objects twice: a map by identifier answers lookups and refuses duplicates,
 * while a list in insertion order drives saving, collecting, flushing and aborting. Insert and
 * Clear change both together, so they must stay in step. Both save methods gather records through
 * SaveRecords, build one buffer from them and then free them. Flushing and aborting empty the list
 * even after a failure, so anything to be saved must be saved first.
 */
#include "kbclient/src/pending_changes.h"

#include "interfaces/zcommon/zobjects.h"
#include "kbclient/src/update_object.h"
#include "platform/com/com_runtime.h"

namespace zelvo::zio {

bool CZPendingChanges::Find(REFZID id, IZUpdateObject** value) const {
  *value = nullptr;
  auto found = map_.find(id);
  if (found == map_.end()) return false;
  found->second.CopyTo(value);
  return true;
}

bool CZPendingChanges::Insert(REFZID id, IZUpdateObject* update) {
  // The map insertion doubles as the duplicate test: the list grows only after it succeeds. A null
  // update is refused as well.
  if (!update || !map_.emplace(id, ComPtr<IZUpdateObject>(update)).second) return false;
  order_.emplace_back(id, ComPtr<IZUpdateObject>(update));
  return true;
}

void CZPendingChanges::Merge(const CZPendingChanges& other) {
  for (const auto& [id, update] : other.order_) Insert(id, update.Get());
}

void CZPendingChanges::Clear() {
  // Emptied before the update objects go, so that nothing they release reaches a half-cleared
  // list.
  auto order = std::move(order_);
  auto map = std::move(map_);
  // A moved-from container is only sure to be valid, so both are emptied explicitly.
  order_.clear();
  map_.clear();
}

HRESULT CZPendingChanges::SaveRecords(VARIANT_BOOL* update_link, std::vector<ZWireRecord>* records) const {
  // Room for every entry up front means that adding a freshly saved record below never has to
  // reallocate.
  records->reserve(order_.size());
  for (const auto& [id, update] : order_) {
    ComPtr<IZPersistObject> persist;
    HRESULT hr = update->QueryInterface(IidOf<IZPersistObject>(), persist.OutVoid());
    if (FAILED(hr)) return hr;
    if (persist->IsDirty() != S_OK) continue;
    // Content the object holds itself goes into the buffer from there, not through a copy in
    // the saved record.
    ZWireRecord wire;
    PZPERSIST record = nullptr;
    ComPtr<IZPersistWire> for_wire;
    if (SUCCEEDED(update->QueryInterface(IidOf<IZPersistWire>(), for_wire.OutVoid()))) {
      hr = for_wire->SaveForWire(&record, &wire.content, &wire.content_len);
    } else {
      hr = persist->Save(&record);
    }
    if (FAILED(hr)) return hr;
    wire.record = record;
    records->push_back(wire);
    // Once set, the flag stays set for later records; a null update_link means the caller doesn't
    // need it.
    if (update_link && *update_link != VARIANT_TRUE && (record->Mask & (ZMASK_PARENT | ZMASK_CHILD)))
      *update_link = VARIANT_TRUE;
  }
  return S_OK;
}

HRESULT CZPendingChanges::SaveAll(IZMemMgr* mem, HANDLE heap, VARIANT_BOOL* update_link, ZBuffer* out) const {
  *out = ZBuffer{};
  std::vector<ZWireRecord> records;
  HRESULT hr = SaveRecords(update_link, &records);
  if (SUCCEEDED(hr) && !records.empty())
    hr = ZPersistBufferFromWireRecords(records.data(), records.size(), mem, &out->size, &out->data);
  // Runs after success and failure alike, since SaveRecords leaves the records saved before a
  // failure in the vector.
  for (const ZWireRecord& wire : records) ZPersistFree(heap, const_cast<PZPERSIST>(wire.record));
  return hr;
}

HRESULT CZPendingChanges::SaveAllInParts(IZMemMgr* mem, HANDLE heap, VARIANT_BOOL* update_link,
                                         ZBufferParts* out) const {
  *out = ZBufferParts{};
  std::vector<ZWireRecord> records;
  HRESULT hr = SaveRecords(update_link, &records);
  if (SUCCEEDED(hr) && !records.empty())
    hr = ZPersistBufferPartsFromWireRecords(records.data(), records.size(), mem, out);
  // The records can go although the parts live on: only content held by the objects is referenced,
  // the rest was copied into the block.
  for (const ZWireRecord& wire : records) ZPersistFree(heap, const_cast<PZPERSIST>(wire.record));
  return hr;
}

HRESULT CZPendingChanges::ToCollection(IClassFactory* objects_class, REFIID riid, void** out) const {
  *out = nullptr;
  if (order_.empty()) return S_OK;
  ComPtr<IZUpdateObjects> objects;
  HRESULT hr = objects_class->CreateInstance(nullptr, IidOf<IZUpdateObjects>(), objects.OutVoid());
  if (FAILED(hr)) return hr;
  for (const auto& [id, update] : order_) {
    ComPtr<IZObject> object;
    if (SUCCEEDED(update->GetObject(object.Out()))) objects->Add(object.Get());
  }
  // Clears error information that a skipped object may have left behind.
  SetErrorInfo(0, nullptr);
  return objects->QueryInterface(riid, out);
}

HRESULT CZPendingChanges::ForAll(HRESULT (STDMETHODCALLTYPE IZPersistObject::*step)()) {
  HRESULT hr = S_OK;
  bool stopped = false;
  for (const auto& [id, update] : order_) {
    ComPtr<IZPersistObject> persist;
    if (FAILED(update->QueryInterface(IidOf<IZPersistObject>(), persist.OutVoid()))) continue;
    if (stopped) {
      // The rest still let go of their objects: the workspace stops keeping those alive.
      persist->Abort();
      continue;
    }
    hr = (persist.Get()->*step)();
    // S_FALSE stops the run just as a failure does. With three updates whose second Flush returns
    // E_FAIL, the third gets Abort and E_FAIL is returned.
    stopped = hr != S_OK;
  }
  Clear();
  return hr;
}

HRESULT CZPendingChanges::FlushAll() {
  return ForAll(&IZPersistObject::Flush);
}

HRESULT CZPendingChanges::AbortAll() {
  return ForAll(&IZPersistObject::Abort);
}

}  // namespace zelvo::zio

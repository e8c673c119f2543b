// One kind of pending change of a workspace (created, updated or sorted objects): the update
// object of each object identifier, in the order they were made.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "common/shared/zshared.h"
#include "interfaces/zio/zupdate_object.h"
#include "kbclient/src/kb_service.h"
#include "kbclient/src/persist_buffer.h"

namespace zelvo::zio {

class CZPendingChanges {
 public:
  bool empty() const { return order_.empty(); }
  size_t size() const { return order_.size(); }

  /// The update object of id with a reference (true), or null (false).
  bool Find(REFZID id, IZUpdateObject** value) const;
  /// Adds the pair at the end; false, with nothing changed, when id is present.
  bool Insert(REFZID id, IZUpdateObject* update);
  /// Inserts every update object of other, in other's order; those of an identifier already
  /// present are passed over.
  void Merge(const CZPendingChanges& other);
  void Clear();
  /// Whether test answers true for the identifier of some update object, in order.
  template <class Test>
  bool AnyId(Test test) const {
    for (const auto& entry : order_) {
      if (test(entry.first)) return true;
    }
    return false;
  }
  /// The identifiers of the update objects, in order.
  std::vector<ZID> Ids() const {
    std::vector<ZID> ids;
    ids.reserve(order_.size());
    for (const auto& entry : order_) ids.push_back(entry.first);
    return ids;
  }

  /// Saves every dirty update object, in order, into one record buffer allocated through mem
  /// (the empty buffer when none is dirty). *update_link becomes VARIANT_TRUE when a record
  /// changes a parent or a child. The first failure is returned and nothing is allocated.
  HRESULT SaveAll(IZMemMgr* mem, HANDLE heap, VARIANT_BOOL* update_link, ZBuffer* out) const;
  /// As SaveAll, with a creation's content that its object holds left there: the buffer comes
  /// in parts, valid while the objects keep their records (until the next change of them).
  HRESULT SaveAllInParts(IZMemMgr* mem, HANDLE heap, VARIANT_BOOL* update_link, ZBufferParts* out) const;
  /// A new ZObjects made by objects_class with the object of each update object in order, asked
  /// for riid; null and S_OK when the list is empty.
  HRESULT ToCollection(IClassFactory* objects_class, REFIID riid, void** out) const;
  /// IZPersistObject::Flush of each update object in order, up to the first result other than
  /// S_OK; then Clear. The last result (S_OK when empty).
  HRESULT FlushAll();
  /// As FlushAll with IZPersistObject::Abort.
  HRESULT AbortAll();

 private:
  /// Saves every dirty update object in order into *records (the caller frees each record on
  /// the workspace's heap, also after a failure); the first failure is returned.
  HRESULT SaveRecords(VARIANT_BOOL* update_link, std::vector<ZWireRecord>* records) const;
  HRESULT ForAll(HRESULT (STDMETHODCALLTYPE IZPersistObject::*step)());

  std::map<ZID, ComPtr<IZUpdateObject>, ZIdLess> map_;
  std::vector<std::pair<ZID, ComPtr<IZUpdateObject>>> order_;
};

}  // namespace zelvo::zio

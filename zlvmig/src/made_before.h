// What a run finds of an earlier run of the same manual: the objects already under the parents
// it creates into, so that a second run takes them instead of making them again.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "common/shared/zshared.h"
#include "interfaces/zcommon/zobject.h"
#include "platform/com/com_ptr.h"

namespace zelvo::zlvmig {

/// What makes an object the same as one an earlier run made: its parent, class, child (the
/// null identifier for an object that is no relation) and name (empty for a relation).
struct ZLVMadeKey {
  ZID parent{};
  ZID cls{};
  ZID child{};
  std::u16string name;
  bool operator==(const ZLVMadeKey& other) const;
};

struct ZLVMadeKeyHash {
  size_t operator()(const ZLVMadeKey& key) const;
};

/// The objects found under the parents searched, each taken at most once: a manual that makes
/// two equal objects under one parent takes two. Every look-up costs the same however many
/// objects were made or found before it.
class ZLVMadeBefore {
 public:
  /// Begins a run: only objects under root (the import's parent) or under objects taken since
  /// can have been made by an earlier run.
  void Reset(const ZID& root);
  /// Whether parent's children must be read before an object is made under it: parent is the
  /// root or a taken object, and its children were not read yet.
  bool NeedsChildren(const ZID& parent) const;
  /// Marks parent's children as read (whether or not any were added).
  void ChildrenRead(const ZID& parent);
  /// Adds an object found under key.parent.
  void Add(ZLVMadeKey key, IZObject* object);
  /// The object found under key, taken: it is no longer found, and its own children may now
  /// be earlier objects too. Null when there is none.
  ComPtr<IZObject> Take(const ZLVMadeKey& key);
  /// The objects taken since Reset.
  size_t taken() const { return taken_; }
  void Clear();

 private:
  struct IdHash {
    size_t operator()(const ZID& id) const;
  };
  struct IdEqual {
    bool operator()(const ZID& a, const ZID& b) const;
  };
  std::unordered_set<ZID, IdHash, IdEqual> may_hold_;
  std::unordered_set<ZID, IdHash, IdEqual> read_;
  std::unordered_multimap<ZLVMadeKey, ComPtr<IZObject>, ZLVMadeKeyHash> found_;
  size_t taken_ = 0;
};

}  // namespace zelvo::zlvmig

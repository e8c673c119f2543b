// The objects of an earlier run of the same manual, found by parent.
#include "zlvmig/src/made_before.h"

#include <cstring>
#include <functional>
#include <string_view>

namespace zelvo::zlvmig {

namespace {

// Keeps the objects of an earlier run under parent, class, child and name, and hands each out
// once. Reset names the first parent; for a parent that NeedsChildren reports, the caller Adds
// what it finds and calls ChildrenRead, then asks Take. A taken object becomes a possible parent
// itself, so the search follows the tree downwards. The hashes chain the fields through Mix, where
// order counts.
uint64_t Mix(uint64_t h, uint64_t value) {
  h ^= value + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xC2B2AE3D27D4EB4Full;
}

uint64_t MixId(uint64_t h, const ZID& id) {
  uint64_t a = 0;
  uint64_t b = 0;
  std::memcpy(&a, &id, 8);
  std::memcpy(&b, reinterpret_cast<const char*>(&id) + 8, 8);
  return Mix(Mix(h, a), b);
}

}  // namespace

// Must compare the same fields as ZLVMadeKeyHash mixes, or equal keys could land in different
// buckets.
bool ZLVMadeKey::operator==(const ZLVMadeKey& other) const {
  return InlineIsEqualZID(parent, other.parent) && InlineIsEqualZID(cls, other.cls) &&
         InlineIsEqualZID(child, other.child) && name == other.name;
}

size_t ZLVMadeKeyHash::operator()(const ZLVMadeKey& key) const {
  uint64_t h = MixId(MixId(MixId(0, key.parent), key.cls), key.child);
  return static_cast<size_t>(Mix(h, std::hash<std::u16string_view>()(key.name)));
}

size_t ZLVMadeBefore::IdHash::operator()(const ZID& id) const {
  return static_cast<size_t>(MixId(0, id));
}

bool ZLVMadeBefore::IdEqual::operator()(const ZID& a, const ZID& b) const {
  return InlineIsEqualZID(a, b);
}

void ZLVMadeBefore::Reset(const ZID& root) {
  Clear();
  // With a null root NeedsChildren says no for every parent until something is taken.
  if (!InlineIsEqualZID_NULL(root)) may_hold_.insert(root);
}

bool ZLVMadeBefore::NeedsChildren(const ZID& parent) const {
  return may_hold_.count(parent) != 0 && read_.count(parent) == 0;
}

void ZLVMadeBefore::ChildrenRead(const ZID& parent) {
  read_.insert(parent);
}

void ZLVMadeBefore::Add(ZLVMadeKey key, IZObject* object) {
  if (!object) return;
  // A multimap keeps objects with equal keys side by side.
  found_.emplace(std::move(key), ComPtr<IZObject>(object));
}

ComPtr<IZObject> ZLVMadeBefore::Take(const ZLVMadeKey& key) {
  const auto at = found_.find(key);
  if (at == found_.end()) return nullptr;
  ComPtr<IZObject> taken = std::move(at->second);
  found_.erase(at);
  ZID id{};
  // If GetId fails the object is still returned and counted, but its children are not searched.
  if (SUCCEEDED(taken->GetId(ZMASK_ID, &id))) may_hold_.insert(id);
  ++taken_;
  return taken;
}

void ZLVMadeBefore::Clear() {
  may_hold_.clear();
  read_.clear();
  found_.clear();
  taken_ = 0;
}

}  // namespace zelvo::zlvmig

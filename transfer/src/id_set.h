// Sets and maps keyed by object identifier, hashed: the walks of the import and export keep
// one entry per object met, and a look-up costs the same however many there are.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/shared/zshared.h"

namespace zelvo::zimport {

struct IdHash {
  size_t operator()(const ZID& id) const noexcept {
    uint64_t halves[2];
    std::memcpy(halves, &id, sizeof(halves));
    return std::hash<uint64_t>()(halves[0] ^ (halves[1] * 0x9E3779B97F4A7C15ull));
  }
};
struct IdEqual {
  bool operator()(const ZID& a, const ZID& b) const noexcept { return InlineIsEqualZID(a, b); }
};

using IdSet = std::unordered_set<ZID, IdHash, IdEqual>;

/// A set of identifiers held in one array and probed in order: for the walks' sets that take an
/// entry per object met and never give one up, without a node of their own per entry. The null
/// identifier, which marks a free slot, is kept aside.
class FlatIdSet {
 public:
  /// Adds id; .second is true when it was not there.
  std::pair<const ZID*, bool> insert(const ZID& id) {
    if (InlineIsEqualZID_NULL(id)) {
      const bool added = !has_null_;
      has_null_ = true;
      return {&kNull, added};
    }
    if ((used_ + 1) * 10 > slots_.size() * 7) Grow();
    for (size_t i = Slot(id);; i = (i + 1) & (slots_.size() - 1)) {
      if (InlineIsEqualZID_NULL(slots_[i])) {
        slots_[i] = id;
        ++used_;
        return {&slots_[i], true};
      }
      if (InlineIsEqualZID(slots_[i], id)) return {&slots_[i], false};
    }
  }
  /// 1 when id is there, else 0.
  size_t count(const ZID& id) const {
    if (InlineIsEqualZID_NULL(id)) return has_null_ ? 1 : 0;
    if (slots_.empty()) return 0;
    for (size_t i = Slot(id);; i = (i + 1) & (slots_.size() - 1)) {
      if (InlineIsEqualZID_NULL(slots_[i])) return 0;
      if (InlineIsEqualZID(slots_[i], id)) return 1;
    }
  }
  size_t size() const { return used_ + (has_null_ ? 1 : 0); }

 private:
  static constexpr ZID kNull{};

  /// The slot id is looked for from: the identifier's bits mixed, so that identifiers that
  /// differ in a few bits only do not crowd together.
  size_t Slot(const ZID& id) const {
    uint64_t halves[2];
    std::memcpy(halves, &id, sizeof(halves));
    uint64_t mixed = halves[0] ^ (halves[1] * 0x9E3779B97F4A7C15ull);
    mixed ^= mixed >> 31;
    mixed *= 0xBF58476D1CE4E5B9ull;
    mixed ^= mixed >> 29;
    return static_cast<size_t>(mixed) & (slots_.size() - 1);
  }
  void Grow() {
    std::vector<ZID> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, ZID{});
    for (const ZID& id : old) {
      if (InlineIsEqualZID_NULL(id)) continue;
      size_t i = Slot(id);
      while (!InlineIsEqualZID_NULL(slots_[i])) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = id;
    }
  }

  std::vector<ZID> slots_;
  size_t used_ = 0;
  bool has_null_ = false;
};
template <class Value>
using IdMap = std::unordered_map<ZID, Value, IdHash, IdEqual>;

}  // namespace zelvo::zimport

// Sets and maps keyed by object identifier, hashed: the walks of the import and export keep
// one entry per object met, and a look-up costs the same however many there are.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <unordered_set>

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
template <class Value>
using IdMap = std::unordered_map<ZID, Value, IdHash, IdEqual>;

}  // namespace zelvo::zimport

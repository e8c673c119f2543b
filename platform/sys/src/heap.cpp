#include "platform/sys/heap.h"

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "platform/sys/win_errors.h"

namespace {

constexpr uint64_t kHeapTag = 0x5A454C564F484550ull;  // tells a heap from any other address
constexpr uint32_t kBlockTag = 0xB10C4EA9u;
constexpr size_t kPage = 4096;

// The header in front of every block: the size asked for, and a tag mixed with the heap's own
// cookie so that HeapValidate sees writes before the block's start.
struct alignas(16) BlockHeader {
  uint64_t size;
  uint32_t tag;
  uint32_t cookie;
};
static_assert(sizeof(BlockHeader) == 16);

constexpr size_t kLargestBlock = (SIZE_MAX >> 1) - sizeof(BlockHeader) - kPage;

// The live blocks of a heap, by address: one bit for every 16 bytes of address space, in
// leaves that each cover a 4 MiB region, found through a small table of regions. Membership
// is a bit test that never reads the memory a caller hands in, so that foreign and stale
// pointers are refused safely. Blocks that are allocated one after the other lie close
// together, and so do their bits: marking and clearing touch little memory however many
// blocks the heap holds, and a walk over the blocks meets them in address order within each
// region (freeing in that order is what the allocator does fastest). Insert never fails once
// Reserve succeeded.
class BlockMap {
 public:
  BlockMap() = default;
  BlockMap(const BlockMap&) = delete;
  BlockMap& operator=(const BlockMap&) = delete;
  ~BlockMap() {
    for (const Region& region : regions_)
      if (region.leaf) std::free(region.leaf);
    std::free(spare_);
  }

  size_t size() const { return live_; }

  bool Contains(uintptr_t key) const {
    const Leaf* leaf = FindLeaf(key >> kRegionShift);
    return leaf && (leaf->words[Word(key)] & Bit(key));
  }

  /// Makes room so that the next Insert cannot fail.
  bool Reserve() {
    if (!spare_) spare_ = static_cast<Leaf*>(std::calloc(1, sizeof(Leaf)));
    if (!spare_) return false;
    if ((used_ + 1) * 2 <= regions_.size()) return true;
    return Rehash(std::max<size_t>(16, regions_.size() * 2));
  }

  bool Insert(uintptr_t key) {
    if (!Reserve()) return false;
    Leaf* leaf = FindOrAddLeaf(key >> kRegionShift);
    leaf->words[Word(key)] |= Bit(key);
    ++leaf->live;
    ++live_;
    return true;
  }

  bool Erase(uintptr_t key) {
    const uint64_t region = key >> kRegionShift;
    Leaf* leaf = FindLeaf(region);
    if (!leaf || !(leaf->words[Word(key)] & Bit(key))) return false;
    leaf->words[Word(key)] &= ~Bit(key);
    --live_;
    if (--leaf->live == 0) RemoveLeaf(region);
    return true;
  }

  /// Calls f(block) for every live block: region by region, and in address order within
  /// each. Allocates nothing.
  template <typename F>
  void ForEach(F f) const {
    for (const Region& region : regions_) {
      if (!region.leaf) continue;
      for (size_t w = 0; w < kWords; ++w) {
        for (uint64_t bits = region.leaf->words[w]; bits; bits &= bits - 1) {
          const uint64_t unit = (region.number << (kRegionShift - 4)) + w * 64 + __builtin_ctzll(bits);
          f(static_cast<uintptr_t>(unit << 4));
        }
      }
    }
  }

 private:
  static constexpr unsigned kRegionShift = 22;  // 4 MiB of address space a leaf
  static constexpr size_t kWords = (size_t{1} << (kRegionShift - 4)) / 64;
  struct Leaf {
    uint64_t words[kWords];
    size_t live;
  };
  struct Region {
    uint64_t number = 0;
    Leaf* leaf = nullptr;  // null: a free slot
  };

  static size_t Word(uintptr_t key) { return (key >> 10) & (kWords - 1); }
  static uint64_t Bit(uintptr_t key) { return uint64_t{1} << ((key >> 4) & 63); }
  size_t Home(uint64_t number) const {
    return static_cast<size_t>((number * 0x9E3779B97F4A7C15ull) >> 32) & (regions_.size() - 1);
  }

  Leaf* FindLeaf(uint64_t number) const {
    // Blocks are mostly freed and looked up near the last one.
    if (last_ && last_number_ == number) return last_;
    if (regions_.empty()) return nullptr;
    for (size_t i = Home(number);; i = (i + 1) & (regions_.size() - 1)) {
      const Region& region = regions_[i];
      if (!region.leaf) return nullptr;
      if (region.number == number) {
        last_ = region.leaf;
        last_number_ = number;
        return region.leaf;
      }
    }
  }

  Leaf* FindOrAddLeaf(uint64_t number) {
    if (Leaf* leaf = FindLeaf(number)) return leaf;
    size_t i = Home(number);
    while (regions_[i].leaf) i = (i + 1) & (regions_.size() - 1);
    regions_[i] = {number, std::exchange(spare_, nullptr)};
    ++used_;
    last_ = regions_[i].leaf;
    last_number_ = number;
    return regions_[i].leaf;
  }

  void RemoveLeaf(uint64_t number) {
    const size_t mask = regions_.size() - 1;
    size_t hole = Home(number);
    while (regions_[hole].number != number || !regions_[hole].leaf) hole = (hole + 1) & mask;
    Leaf* leaf = regions_[hole].leaf;
    if (last_ == leaf) last_ = nullptr;
    // An empty leaf is kept for the next region, or given back.
    if (!spare_) {
      std::memset(leaf, 0, sizeof(Leaf));
      spare_ = leaf;
    } else {
      std::free(leaf);
    }
    --used_;
    // Backward shift: later entries of the run move into the hole when their home allows.
    for (size_t j = (hole + 1) & mask; regions_[j].leaf; j = (j + 1) & mask) {
      const size_t home = Home(regions_[j].number);
      const bool movable = hole <= j ? (home <= hole || home > j) : (home <= hole && home > j);
      if (movable) {
        regions_[hole] = regions_[j];
        hole = j;
      }
    }
    regions_[hole] = Region();
  }

  bool Rehash(size_t capacity) {
    std::vector<Region> fresh;
    try {
      fresh.resize(capacity);
    } catch (const std::bad_alloc&) {
      return false;
    }
    fresh.swap(regions_);
    for (const Region& region : fresh) {
      if (!region.leaf) continue;
      size_t i = Home(region.number);
      while (regions_[i].leaf) i = (i + 1) & (capacity - 1);
      regions_[i] = region;
    }
    return true;
  }

  std::vector<Region> regions_;
  size_t used_ = 0;  // regions with a leaf
  size_t live_ = 0;  // blocks
  Leaf* spare_ = nullptr;
  mutable Leaf* last_ = nullptr;
  mutable uint64_t last_number_ = 0;
};

struct Heap {
  uint64_t tag = kHeapTag;
  uint32_t cookie = 0;
  size_t limit = 0;  // 0: growable
  size_t held = 0;   // block sizes plus headers
  size_t peak = 0;   // the most held at once
  size_t freed = 0;  // block sizes plus headers given back to the allocator since the last trim

  void Hold(size_t now) {
    held = now;
    peak = std::max(peak, now);
  }
  std::mutex mutex;
  BlockMap blocks;
};

Heap* FromHandle(HANDLE handle) {
  auto* heap = static_cast<Heap*>(handle);
  if (!heap || reinterpret_cast<uintptr_t>(heap) % alignof(Heap) != 0 || heap->tag != kHeapTag)
    return nullptr;
  return heap;
}

BlockHeader* HeaderOf(uintptr_t block) {
  return reinterpret_cast<BlockHeader*>(block) - 1;
}
uintptr_t BlockOf(BlockHeader* header) {
  return reinterpret_cast<uintptr_t>(header + 1);
}

size_t Capacity(BlockHeader* header) {
  return malloc_usable_size(header) - sizeof(BlockHeader);
}

bool WithinLimit(const Heap& heap, size_t held) {
  return heap.limit == 0 || held <= heap.limit;
}

Heap* ProcessHeap() {
  // Never destroyed: blocks of the process heap may be freed by static destructors.
  static Heap* heap = [] {
    auto* h = new Heap;
    h->cookie = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h) >> 4) ^ 0x5EED1234u;
    return h;
  }();
  return heap;
}

}  // namespace

HANDLE HeapCreate(DWORD /*options*/, SIZE_T initial_size, SIZE_T maximum_size) {
  if (maximum_size != 0 && initial_size > maximum_size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* heap = new (std::nothrow) Heap;
  if (!heap) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  heap->cookie = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(heap) >> 4) * 2654435761u;
  if (maximum_size != 0)
    heap->limit = maximum_size > SIZE_MAX - kPage ? SIZE_MAX : (maximum_size + kPage - 1) / kPage * kPage;
  return heap;
}

BOOL HeapDestroy(HANDLE handle) {
  Heap* heap = FromHandle(handle);
  if (!heap || heap == ProcessHeap()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> lock(heap->mutex);
    heap->blocks.ForEach([](uintptr_t block) { std::free(HeaderOf(block)); });
    heap->tag = 0;
  }
  delete heap;
  return TRUE;
}

LPVOID HeapAlloc(HANDLE handle, DWORD flags, SIZE_T bytes) {
  Heap* heap = FromHandle(handle);
  if (!heap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (bytes > kLargestBlock) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const size_t total = bytes + sizeof(BlockHeader);
  std::lock_guard<std::mutex> lock(heap->mutex);
  if (!WithinLimit(*heap, heap->held + total) || !heap->blocks.Reserve()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* raw = (flags & HEAP_ZERO_MEMORY) ? std::calloc(1, total) : std::malloc(total);
  if (!raw) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* header = static_cast<BlockHeader*>(raw);
  header->size = bytes;
  header->tag = kBlockTag;
  header->cookie = heap->cookie;
  uintptr_t block = BlockOf(header);
  heap->blocks.Insert(block);  // cannot fail after Reserve
  heap->Hold(heap->held + total);
  return reinterpret_cast<void*>(block);
}

LPVOID HeapReAlloc(HANDLE handle, DWORD flags, LPVOID memory, SIZE_T bytes) {
  Heap* heap = FromHandle(handle);
  if (!heap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const uintptr_t block = reinterpret_cast<uintptr_t>(memory);
  std::lock_guard<std::mutex> lock(heap->mutex);
  if (!memory || !heap->blocks.Contains(block)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (bytes > kLargestBlock) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  BlockHeader* header = HeaderOf(block);
  const size_t old_size = header->size;
  const size_t held_without = heap->held - old_size - sizeof(BlockHeader);
  const size_t new_held = held_without + bytes + sizeof(BlockHeader);
  if (!WithinLimit(*heap, new_held)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (bytes <= Capacity(header)) {
    if ((flags & HEAP_ZERO_MEMORY) && bytes > old_size)
      std::memset(reinterpret_cast<char*>(block) + old_size, 0, bytes - old_size);
    header->size = bytes;
    heap->Hold(new_held);
    return memory;
  }
  if ((flags & HEAP_REALLOC_IN_PLACE_ONLY) || !heap->blocks.Reserve()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* moved = static_cast<BlockHeader*>(std::realloc(header, bytes + sizeof(BlockHeader)));
  if (!moved) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const uintptr_t new_block = BlockOf(moved);
  if (flags & HEAP_ZERO_MEMORY)
    std::memset(reinterpret_cast<char*>(new_block) + old_size, 0, bytes - old_size);
  moved->size = bytes;
  heap->freed += old_size + sizeof(BlockHeader);
  heap->blocks.Erase(block);
  heap->blocks.Insert(new_block);  // cannot fail after Reserve
  heap->Hold(new_held);
  return reinterpret_cast<void*>(new_block);
}

BOOL HeapFree(HANDLE handle, DWORD /*flags*/, LPVOID memory) {
  Heap* heap = FromHandle(handle);
  if (!heap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!memory) return TRUE;
  const uintptr_t block = reinterpret_cast<uintptr_t>(memory);
  std::lock_guard<std::mutex> lock(heap->mutex);
  if (!heap->blocks.Erase(block)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  BlockHeader* header = HeaderOf(block);
  heap->held -= header->size + sizeof(BlockHeader);
  heap->freed += header->size + sizeof(BlockHeader);
  std::free(header);
  return TRUE;
}

SIZE_T HeapSize(HANDLE handle, DWORD /*flags*/, LPCVOID memory) {
  Heap* heap = FromHandle(handle);
  if (!heap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<SIZE_T>(-1);
  }
  const uintptr_t block = reinterpret_cast<uintptr_t>(memory);
  std::lock_guard<std::mutex> lock(heap->mutex);
  if (!memory || !heap->blocks.Contains(block)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<SIZE_T>(-1);
  }
  return HeaderOf(block)->size;
}

BOOL HeapValidate(HANDLE handle, DWORD /*flags*/, LPCVOID memory) {
  Heap* heap = FromHandle(handle);
  if (!heap) return FALSE;
  std::lock_guard<std::mutex> lock(heap->mutex);
  if (memory) return heap->blocks.Contains(reinterpret_cast<uintptr_t>(memory)) ? TRUE : FALSE;
  bool intact = true;
  heap->blocks.ForEach([&](uintptr_t block) {
    const BlockHeader* header = HeaderOf(block);
    if (header->tag != kBlockTag || header->cookie != heap->cookie) intact = false;
  });
  return intact ? TRUE : FALSE;
}

SIZE_T HeapCompact(HANDLE handle, DWORD /*flags*/) {
  Heap* heap = FromHandle(handle);
  if (!heap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  bool trim = false;
  {
    std::lock_guard<std::mutex> lock(heap->mutex);
    trim = heap->freed >= kHeapCompactWorth;
    if (trim) heap->freed = 0;
  }
  // The trim walks every arena of the process: done outside the heap's lock.
  if (trim) malloc_trim(0);
  SetLastError(ERROR_SUCCESS);
  std::lock_guard<std::mutex> lock(heap->mutex);
  return heap->limit == 0 ? 0 : heap->limit - heap->held;
}

HANDLE GetProcessHeap() {
  return ProcessHeap();
}

BOOL HeapGetUsage(HANDLE handle, HeapUsage* usage) {
  Heap* heap = FromHandle(handle);
  if (!heap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!usage) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(heap->mutex);
  usage->held = heap->held;
  usage->peak = heap->peak;
  return TRUE;
}

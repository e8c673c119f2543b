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

// The header in front of every block: the size asked for, a tag mixed with the heap's own
// cookie so that HeapValidate sees writes before the block's start, and, for a block cut from
// the heap's segments, its size class plus one (0: a block of malloc). The class is the one the
// block was cut as: a block that shrinks in place keeps it, so that the room it was cut with
// goes back to its own list when it is freed.
struct alignas(16) BlockHeader {
  uint64_t size;
  uint32_t tag;
  uint32_t klass;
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

// Small blocks (header included, at most kSmallest * kClasses bytes) are cut from segments
// of the heap's own, in sizes rounded up to 16 bytes, and a freed one goes on a list of its
// size for the next block of that size: a heap that is filled with many records takes its
// memory a segment at a time instead of a block at a time, and reuses what was freed without
// asking anyone. Segments grow from 64 KiB to 4 MiB as the heap does. They come from malloc
// and go back to it when the heap is destroyed or compacted: what the process keeps of them
// for later is malloc's choice, as for any other memory, and a heap made after one was
// destroyed is served from the same pages while malloc keeps them. Larger blocks come from
// malloc one by one.
constexpr size_t kGrain = 16;
constexpr size_t kClasses = 256;  // up to 4 KiB a small block
constexpr size_t kSmallest = kGrain;
constexpr size_t kSmallLimit = kSmallest * kClasses;
constexpr size_t kFirstSegment = size_t{64} << 10;
constexpr size_t kLargestSegment = size_t{4} << 20;

struct Segment {
  char* base;
  size_t size;
};

struct FreeBlock {
  FreeBlock* next;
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
  BlockMap blocks;  // every live block
  BlockMap large;   // the live blocks that malloc gave
  std::vector<Segment> segments;
  char* cursor = nullptr;  // the unused end of the newest segment
  char* end = nullptr;
  FreeBlock* free[kClasses] = {};
};

// The size class of a small block of total bytes (header included).
size_t ClassOf(size_t total) {
  return (total + kGrain - 1) / kGrain - 1;
}
// The bytes (header included) of a block of class cls.
size_t ClassBytes(size_t cls) {
  return (cls + 1) * kGrain;
}
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnSegments = false;  // every block from malloc, so that the sanitizer sees each
#else
constexpr bool kOwnSegments = true;
#endif
bool IsSmall(size_t total) {
  return kOwnSegments && total <= kSmallLimit;
}

// A small block of total bytes (header included) from heap's lists or its newest segment, its
// class noted in its header; null when there is no memory for a new segment.
BlockHeader* AllocateSmall(Heap& heap, size_t total) {
  const size_t cls = ClassOf(total);
  if (FreeBlock* block = heap.free[cls]) {
    heap.free[cls] = block->next;
    auto* header = reinterpret_cast<BlockHeader*>(block);
    header->klass = static_cast<uint32_t>(cls + 1);
    return header;
  }
  const size_t rounded = ClassBytes(cls);
  if (static_cast<size_t>(heap.end - heap.cursor) < rounded) {
    const size_t size =
        heap.segments.empty() ? kFirstSegment : std::min(kLargestSegment, heap.segments.back().size * 2);
    try {
      heap.segments.reserve(heap.segments.size() + 1);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    auto* base = static_cast<char*>(std::malloc(size));
    if (!base) return nullptr;
    heap.segments.push_back({base, size});
    heap.cursor = base;
    heap.end = base + size;
  }
  auto* header = reinterpret_cast<BlockHeader*>(heap.cursor);
  heap.cursor += rounded;
  header->klass = static_cast<uint32_t>(cls + 1);
  return header;
}

// Puts a small block on the list of the class it was cut as. A block whose header was
// overwritten (a class out of range) is left where it lies rather than filed under a wrong
// size: the heap loses its room until it is destroyed, and nothing else is overwritten.
void FreeSmall(Heap& heap, BlockHeader* header) {
  const uint32_t klass = header->klass;
  if (klass == 0 || klass > kClasses) return;
  auto* block = reinterpret_cast<FreeBlock*>(header);
  block->next = heap.free[klass - 1];
  heap.free[klass - 1] = block;
}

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

// The bytes a live block can grow to where it lies.
size_t Capacity(const Heap& heap, uintptr_t block) {
  BlockHeader* header = HeaderOf(block);
  if (heap.large.Contains(block)) return malloc_usable_size(header) - sizeof(BlockHeader);
  const uint32_t klass = header->klass;
  if (klass == 0 || klass > kClasses) return header->size;  // a damaged header: never grows in place
  return ClassBytes(klass - 1) - sizeof(BlockHeader);
}

// A block of total bytes (header included) for heap, and whether malloc gave it; null when
// memory is exhausted. Nothing is noted in the block maps.
BlockHeader* AllocateRaw(Heap& heap, size_t total, bool zero, bool* from_malloc) {
  *from_malloc = !IsSmall(total);
  if (*from_malloc) {
    auto* header = static_cast<BlockHeader*>(zero ? std::calloc(1, total) : std::malloc(total));
    if (header) header->klass = 0;
    return header;
  }
  BlockHeader* header = AllocateSmall(heap, total);
  if (header && zero) std::memset(header + 1, 0, total - sizeof(BlockHeader));
  return header;
}

// Gives back the block at header, noted in neither map any more.
void ReleaseRaw(Heap& heap, BlockHeader* header, bool from_malloc) {
  if (from_malloc)
    std::free(header);
  else
    FreeSmall(heap, header);
}

bool WithinLimit(const Heap& heap, size_t held) {
  return heap.limit == 0 || held <= heap.limit;
}

// Gives the segments that hold no live block back to malloc, and forgets the free blocks that
// lay in them.
void ReleaseEmptySegments(Heap& heap) {
  std::vector<Segment> sorted;
  std::vector<size_t> live;
  try {
    sorted = heap.segments;
    live.assign(sorted.size(), 0);
  } catch (const std::bad_alloc&) {
    return;
  }
  std::sort(sorted.begin(), sorted.end(), [](const Segment& a, const Segment& b) { return a.base < b.base; });
  // The segment that holds an address, or sorted.size().
  const auto find = [&](const void* address) {
    const char* at = static_cast<const char*>(address);
    auto it = std::upper_bound(sorted.begin(), sorted.end(), at,
                               [](const char* a, const Segment& segment) { return a < segment.base; });
    if (it == sorted.begin()) return sorted.size();
    --it;
    return at < it->base + it->size ? static_cast<size_t>(it - sorted.begin()) : sorted.size();
  };
  heap.blocks.ForEach([&](uintptr_t block) {
    const size_t i = find(HeaderOf(block));
    if (i < sorted.size()) ++live[i];
  });
  for (FreeBlock*& head : heap.free) {
    FreeBlock** link = &head;
    while (*link) {
      if (live[find(*link)] == 0)
        *link = (*link)->next;
      else
        link = &(*link)->next;
    }
  }
  const size_t newest = heap.segments.empty() ? 0 : heap.segments.size() - 1;
  size_t kept = 0;
  for (size_t i = 0; i < heap.segments.size(); ++i) {
    const Segment segment = heap.segments[i];
    if (live[find(segment.base)] != 0) {
      heap.segments[kept++] = segment;
      continue;
    }
    if (i == newest) heap.cursor = heap.end = nullptr;
    std::free(segment.base);
  }
  heap.segments.resize(kept);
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
    heap->large.ForEach([](uintptr_t block) { std::free(HeaderOf(block)); });
    for (const Segment& segment : heap->segments) std::free(segment.base);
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
  if (!WithinLimit(*heap, heap->held + total) || !heap->blocks.Reserve() ||
      (!IsSmall(total) && !heap->large.Reserve())) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  bool from_malloc = false;
  BlockHeader* header = AllocateRaw(*heap, total, (flags & HEAP_ZERO_MEMORY) != 0, &from_malloc);
  if (!header) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  header->size = bytes;
  header->tag = kBlockTag ^ heap->cookie;
  uintptr_t block = BlockOf(header);
  heap->blocks.Insert(block);  // cannot fail after Reserve
  if (from_malloc) heap->large.Insert(block);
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
  if (bytes <= Capacity(*heap, block)) {
    if ((flags & HEAP_ZERO_MEMORY) && bytes > old_size)
      std::memset(reinterpret_cast<char*>(block) + old_size, 0, bytes - old_size);
    header->size = bytes;
    heap->Hold(new_held);
    return memory;
  }
  // The block grows, so it moves: to a new block, or where realloc puts a block of malloc.
  const size_t total = bytes + sizeof(BlockHeader);
  const bool was_large = heap->large.Contains(block);
  if ((flags & HEAP_REALLOC_IN_PLACE_ONLY) || !heap->blocks.Reserve() ||
      (!IsSmall(total) && !heap->large.Reserve())) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  BlockHeader* moved = nullptr;
  bool now_large = !IsSmall(total);
  if (was_large && now_large) {
    moved = static_cast<BlockHeader*>(std::realloc(header, total));
  } else {
    moved = AllocateRaw(*heap, total, false, &now_large);
    if (moved) {
      // The new block keeps its own class; the content and the tag move.
      std::memcpy(moved + 1, header + 1, old_size);
      moved->tag = header->tag;
      ReleaseRaw(*heap, header, was_large);
    }
  }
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
  if (was_large) heap->large.Erase(block);
  if (now_large) heap->large.Insert(new_block);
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
  ReleaseRaw(*heap, header, heap->large.Erase(block));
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
    if (header->tag != (kBlockTag ^ heap->cookie)) intact = false;
    // A block of malloc has class 0; one cut from a segment the class it was cut as.
    if (heap->large.Contains(block) ? header->klass != 0
                                    : header->klass == 0 || header->klass > kClasses ||
                                          ClassBytes(header->klass - 1) < header->size + sizeof(BlockHeader)) {
      intact = false;
    }
  });
  return intact ? TRUE : FALSE;
}

SIZE_T HeapCompact(HANDLE handle, DWORD /*flags*/) {
  Heap* heap = FromHandle(handle);
  if (!heap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  SIZE_T left = 0;
  bool trim = false;
  {
    std::lock_guard<std::mutex> lock(heap->mutex);
    left = heap->limit == 0 ? 0 : heap->limit - heap->held;
    trim = heap->freed >= kHeapCompactWorth;
    if (trim) {
      // Finding the empty segments walks every live block: done only when enough was freed
      // for some to be empty, not at every call of a caller that compacts after small work.
      ReleaseEmptySegments(*heap);
      heap->freed = 0;
    }
  }
  // What the heap gave back, and whatever else malloc holds free, goes back to the system once
  // the heap freed enough for it: the trim walks every arena of the process, outside the lock.
  if (trim) malloc_trim(0);
  SetLastError(ERROR_SUCCESS);
  return left;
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

#include "platform/sys/heap.h"

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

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

// An open-addressing set of block addresses: O(1) membership without ever reading the memory
// a caller hands in, so that foreign and stale pointers are refused safely. Growth never
// throws; it reports failure.
class BlockSet {
 public:
  BlockSet() = default;
  BlockSet(const BlockSet&) = delete;
  BlockSet& operator=(const BlockSet&) = delete;

  size_t size() const { return live_; }

  bool Contains(uintptr_t key) const {
    if (!slots_) return false;
    for (size_t i = Home(key);; i = (i + 1) & mask_) {
      if (slots_[i] == key) return true;
      if (slots_[i] == kEmpty) return false;
    }
  }

  /// Makes room so that the next Insert cannot fail.
  bool Reserve() {
    if (slots_ && (used_ + 1) * 2 <= capacity_) return true;
    size_t capacity = 16;
    while (capacity < (live_ + 1) * 4) capacity *= 2;
    return Rehash(capacity);
  }

  bool Insert(uintptr_t key) {
    if (!Reserve()) return false;
    size_t tombstone = SIZE_MAX;
    size_t i = Home(key);
    for (; slots_[i] != kEmpty; i = (i + 1) & mask_)
      if (slots_[i] == kTombstone && tombstone == SIZE_MAX) tombstone = i;
    if (tombstone != SIZE_MAX) {
      slots_[tombstone] = key;
    } else {
      slots_[i] = key;
      ++used_;
    }
    ++live_;
    return true;
  }

  bool Erase(uintptr_t key) {
    if (!slots_) return false;
    for (size_t i = Home(key);; i = (i + 1) & mask_) {
      if (slots_[i] == key) {
        slots_[i] = kTombstone;
        --live_;
        return true;
      }
      if (slots_[i] == kEmpty) return false;
    }
  }

  template <typename F>
  void ForEach(F f) const {
    for (size_t i = 0; i < capacity_; ++i)
      if (slots_[i] != kEmpty && slots_[i] != kTombstone) f(slots_[i]);
  }

 private:
  // Blocks are 16-aligned, so neither marker is ever a block address.
  static constexpr uintptr_t kEmpty = 0;
  static constexpr uintptr_t kTombstone = 1;

  size_t Home(uintptr_t key) const {
    return static_cast<size_t>(((key >> 4) * 0x9E3779B97F4A7C15ull) >> shift_) & mask_;
  }

  bool Rehash(size_t capacity) {
    std::unique_ptr<uintptr_t[]> slots(new (std::nothrow) uintptr_t[capacity]);
    if (!slots) return false;
    std::fill_n(slots.get(), capacity, kEmpty);
    std::unique_ptr<uintptr_t[]> old = std::move(slots_);
    size_t old_capacity = capacity_;
    slots_ = std::move(slots);
    capacity_ = capacity;
    mask_ = capacity - 1;
    shift_ = 64 - __builtin_ctzll(capacity);
    used_ = live_;
    for (size_t i = 0; i < old_capacity; ++i) {
      uintptr_t key = old[i];
      if (key == kEmpty || key == kTombstone) continue;
      size_t j = Home(key);
      while (slots_[j] != kEmpty) j = (j + 1) & mask_;
      slots_[j] = key;
    }
    return true;
  }

  std::unique_ptr<uintptr_t[]> slots_;
  size_t capacity_ = 0;
  size_t mask_ = 0;
  unsigned shift_ = 64;
  size_t used_ = 0;  // live entries and tombstones
  size_t live_ = 0;
};

struct Heap {
  uint64_t tag = kHeapTag;
  uint32_t cookie = 0;
  size_t limit = 0;  // 0: growable
  size_t held = 0;   // block sizes plus headers
  std::mutex mutex;
  BlockSet blocks;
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
  heap->held += total;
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
    heap->held = new_held;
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
  heap->blocks.Erase(block);
  heap->blocks.Insert(new_block);  // cannot fail after Reserve
  heap->held = new_held;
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
  malloc_trim(0);
  SetLastError(ERROR_SUCCESS);
  std::lock_guard<std::mutex> lock(heap->mutex);
  return heap->limit == 0 ? 0 : heap->limit - heap->held;
}

HANDLE GetProcessHeap() {
  return ProcessHeap();
}

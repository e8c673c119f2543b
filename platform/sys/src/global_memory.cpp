#include "platform/sys/global_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/sys/win_errors.h"

namespace {

constexpr DWORD kErrorDiscarded = 157;
constexpr DWORD kErrorNotLocked = 158;
constexpr SIZE_T kMaxBytes = SIZE_T{1} << 40;
constexpr UINT kKnownFlags = GMEM_MOVEABLE | GMEM_NOCOMPACT | GMEM_NODISCARD | GMEM_ZEROINIT | GMEM_MODIFY |
                             GMEM_DISCARDABLE | GMEM_SHARE;
constexpr UINT kMaxLocks = 255;

// One block. A fixed block is named by its memory's address; a moveable one by the address
// of this record, which is never the address of any block's memory.
struct Block {
  void* data = nullptr;
  SIZE_T size = 0;      // what the caller asked for
  SIZE_T capacity = 0;  // what is allocated (at least size)
  bool moveable = false;
  UINT locks = 0;
};

struct Table {
  std::mutex mutex;
  std::unordered_map<HGLOBAL, Block*> blocks;
  // Memory of moveable blocks → their handle, for GlobalHandle.
  std::unordered_map<const void*, HGLOBAL> moveable_by_data;
};

Table& GetTable() {
  static auto* table = new Table();
  return *table;
}

Block* Find(Table& table, HGLOBAL handle) {
  auto it = table.blocks.find(handle);
  return it == table.blocks.end() ? nullptr : it->second;
}

// The table, locked, and the block a handle names in it: null, with ERROR_INVALID_HANDLE as the
// last error, for a handle the table does not hold.
struct LockedBlock {
  explicit LockedBlock(HGLOBAL handle) : lock(table.mutex), block(Find(table, handle)) {
    if (!block) SetLastError(ERROR_INVALID_HANDLE);
  }
  Table& table = GetTable();
  std::lock_guard<std::mutex> lock;
  Block* block;
};

// Moves block's memory to a new allocation of capacity bytes (size bytes kept). False when
// the memory is not there; the block is then unchanged.
bool Reallocate(Block* block, SIZE_T capacity) {
  void* data = std::realloc(block->data, std::max<SIZE_T>(capacity, 1));
  if (!data) return false;
  block->data = data;
  block->capacity = capacity;
  return true;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  if (flags & ~kKnownFlags) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (bytes > kMaxBytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* block = new (std::nothrow) Block();
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  block->moveable = (flags & GMEM_MOVEABLE) != 0;
  // A moveable block of no bytes has no memory; a fixed one needs an address of its own.
  if (bytes > 0 || !block->moveable) {
    block->data = (flags & GMEM_ZEROINIT) ? std::calloc(std::max<SIZE_T>(bytes, 1), 1)
                                          : std::malloc(std::max<SIZE_T>(bytes, 1));
    if (!block->data) {
      delete block;
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  block->size = bytes;
  block->capacity = bytes;
  HGLOBAL handle = block->moveable ? static_cast<HGLOBAL>(block) : block->data;
  Table& table = GetTable();
  std::lock_guard lock(table.mutex);
  try {
    table.blocks.emplace(handle, block);
    if (block->moveable && block->data) table.moveable_by_data.emplace(block->data, handle);
  } catch (const std::bad_alloc&) {
    table.blocks.erase(handle);
    std::free(block->data);
    delete block;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return handle;
}

HGLOBAL GlobalReAlloc(HGLOBAL handle, SIZE_T bytes, UINT flags) {
  LockedBlock found(handle);
  if (!found.block) return nullptr;
  Table& table = found.table;
  Block* block = found.block;
  if (flags & ~kKnownFlags) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    if (flags & GMEM_MODIFY) {
      if (block->moveable || !(flags & GMEM_MOVEABLE)) return handle;
      // The fixed block becomes moveable: its record becomes its handle.
      table.moveable_by_data.emplace(block->data, static_cast<HGLOBAL>(block));
      auto node = table.blocks.extract(handle);
      node.key() = static_cast<HGLOBAL>(block);
      table.blocks.insert(std::move(node));
      block->moveable = true;
      return static_cast<HGLOBAL>(block);
    }
    if (bytes > kMaxBytes) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    const bool may_move = (flags & GMEM_MOVEABLE) || (block->moveable && block->locks == 0);
    const void* old_data = block->data;
    if (block->moveable && bytes == 0) {
      if (block->locks > 0 && !(flags & GMEM_MOVEABLE)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
      table.moveable_by_data.erase(block->data);
      std::free(block->data);
      block->data = nullptr;
      block->size = 0;
      block->capacity = 0;
      return handle;
    }
    if (bytes > block->capacity || !block->data) {
      if (!may_move) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
      // Growth reserves half again, so that a stream written a little at a time does not
      // copy its whole block on every write.
      SIZE_T capacity = std::min(kMaxBytes, std::max(bytes, block->capacity + block->capacity / 2));
      if (!Reallocate(block, capacity) && !Reallocate(block, bytes)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
    } else if (may_move && bytes < block->capacity / 4) {
      Reallocate(block, bytes);  // giving memory back is a courtesy; failing keeps the old
    }
    if ((flags & GMEM_ZEROINIT) && bytes > block->size)
      std::memset(static_cast<char*>(block->data) + block->size, 0, bytes - block->size);
    block->size = bytes;
    if (block->data == old_data) return handle;
    if (block->moveable) {
      if (old_data) table.moveable_by_data.erase(old_data);
      table.moveable_by_data.emplace(block->data, handle);
      return handle;
    }
    auto node = table.blocks.extract(handle);
    node.key() = block->data;
    table.blocks.insert(std::move(node));
    return block->data;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

void* GlobalLock(HGLOBAL handle) {
  LockedBlock found(handle);
  if (!found.block) return nullptr;
  Block* block = found.block;
  if (!block->moveable) return block->data;
  if (!block->data) {
    SetLastError(kErrorDiscarded);
    return nullptr;
  }
  if (block->locks < kMaxLocks) ++block->locks;
  return block->data;
}

BOOL GlobalUnlock(HGLOBAL handle) {
  LockedBlock found(handle);
  if (!found.block) return FALSE;
  Block* block = found.block;
  if (!block->moveable) return TRUE;
  if (block->locks == 0) {
    SetLastError(kErrorNotLocked);
    return FALSE;
  }
  if (--block->locks > 0) return TRUE;
  SetLastError(ERROR_SUCCESS);
  return FALSE;
}

SIZE_T GlobalSize(HGLOBAL handle) {
  LockedBlock found(handle);
  return found.block ? found.block->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
  if (!handle) return nullptr;
  LockedBlock found(handle);
  if (!found.block) return handle;
  Table& table = found.table;
  Block* block = found.block;
  table.blocks.erase(handle);
  if (block->moveable && block->data) table.moveable_by_data.erase(block->data);
  std::free(block->data);
  delete block;
  return nullptr;
}

HGLOBAL GlobalHandle(const void* memory) {
  Table& table = GetTable();
  std::lock_guard lock(table.mutex);
  HGLOBAL as_handle = const_cast<void*>(memory);
  if (memory && Find(table, as_handle)) return as_handle;
  auto it = table.moveable_by_data.find(memory);
  if (memory && it != table.moveable_by_data.end()) return it->second;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

UINT GlobalFlags(HGLOBAL handle) {
  LockedBlock found(handle);
  if (!found.block) return GMEM_INVALID_HANDLE;
  Block* block = found.block;
  UINT flags = block->locks & GMEM_LOCKCOUNT;
  if (block->moveable && !block->data) flags |= GMEM_DISCARDED;
  return flags;
}

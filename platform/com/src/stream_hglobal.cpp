// Streams over global memory blocks.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/com/src/stream_internal.h"

namespace zelvo::com {
namespace {

// Holds a lock on a block for the length of one call.
class BlockLock {
 public:
  // Locking pins a movable block and gives its address. data() is null when the lock fails, so
  // callers test it before use, and the destructor then has nothing to unlock.
  explicit BlockLock(HGLOBAL global)
      : global_(global), data_(static_cast<unsigned char*>(GlobalLock(global))) {}
  ~BlockLock() {
    if (data_) GlobalUnlock(global_);
  }
  BlockLock(const BlockLock&) = delete;
  BlockLock& operator=(const BlockLock&) = delete;
  unsigned char* data() const { return data_; }

 private:
  HGLOBAL global_;
  unsigned char* data_;
};

}  // namespace

// On success *out is the store's first holder. The store frees the block only if delete_on_release
// is set, whether the block was passed in or made here.
HRESULT HGlobalBytes::Make(HGLOBAL global, bool delete_on_release, std::shared_ptr<HGlobalBytes>* out) {
  const bool made_here = !global;
  if (global) {
    if (GlobalFlags(global) & GMEM_INVALID_HANDLE) return E_INVALIDARG;
  } else {
    global = GlobalAlloc(GMEM_MOVEABLE | GMEM_NODISCARD, 0);
    if (!global) return E_OUTOFMEMORY;
  }
  auto* bytes = new (std::nothrow) HGlobalBytes(global, delete_on_release);
  if (!bytes) {
    // No store exists yet to own the block, so one made here is freed by hand, while a caller's
    // block is left alone.
    if (made_here) GlobalFree(global);
    return E_OUTOFMEMORY;
  }
  try {
    out->reset(bytes);
  } catch (const std::bad_alloc&) {  // shared_ptr deletes bytes (and so the block) itself
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HGlobalBytes::~HGlobalBytes() {
  if (delete_on_release_) GlobalFree(global_);
}

HGLOBAL HGlobalBytes::Handle() {
  std::lock_guard lock(mutex_);
  return global_;
}

HRESULT HGlobalBytes::Size(ULONGLONG* size) {
  std::lock_guard lock(mutex_);
  *size = GlobalSize(global_);
  return S_OK;
}

HRESULT HGlobalBytes::ReadAt(ULONGLONG offset, void* data, ULONG size, ULONG* read) {
  std::lock_guard lock(mutex_);
  *read = 0;
  const ULONGLONG have = GlobalSize(global_);
  // Returning here also means that an empty block is never locked, since every offset is at or
  // past its end.
  if (offset >= have || size == 0) return S_OK;
  // With 10 bytes in the block, a read of 16 at offset 8 gets min(16, 2) = 2.
  ULONG count = static_cast<ULONG>(std::min<ULONGLONG>(size, have - offset));
  BlockLock block(global_);
  if (!block.data()) return E_OUTOFMEMORY;
  std::memcpy(data, block.data() + offset, count);
  *read = count;
  return S_OK;
}

HRESULT HGlobalBytes::WriteAt(ULONGLONG offset, const void* data, ULONG size, ULONG* written) {
  std::lock_guard lock(mutex_);
  *written = 0;
  if (size == 0) return S_OK;
  // This bounds end by MaxSize, so the sum below cannot wrap.
  if (offset > MaxSize() || size > MaxSize() - offset) return STG_E_MEDIUMFULL;
  const ULONGLONG end = offset + size;
  if (end > GlobalSize(global_)) {
    HRESULT hr = Resize(end);
    if (FAILED(hr)) return hr;
  }
  // The lock comes after any resize, because Resize may move the block and replace global_, which
  // would leave an earlier address stale.
  BlockLock block(global_);
  if (!block.data()) return E_OUTOFMEMORY;
  std::memcpy(block.data() + offset, data, size);
  *written = size;
  return S_OK;
}

HRESULT HGlobalBytes::SetSize(ULONGLONG size) {
  std::lock_guard lock(mutex_);
  if (size > MaxSize()) return STG_E_MEDIUMFULL;
  if (size == GlobalSize(global_)) return S_OK;
  return Resize(size);
}

// On failure global_ keeps the old handle, and the old block and its contents remain valid.
HRESULT HGlobalBytes::Resize(ULONGLONG size) {
  // GMEM_ZEROINIT fills what the block gains, which is the gap a write beyond the end leaves.
  HGLOBAL resized = GlobalReAlloc(global_, static_cast<SIZE_T>(size), GMEM_MOVEABLE | GMEM_ZEROINIT);
  if (!resized) return E_OUTOFMEMORY;
  global_ = resized;  // a fixed block that moved has a new address, which is its handle
  return S_OK;
}

// A memory block has no name, so pwcsName stays null and the flags make no difference.
HRESULT HGlobalBytes::Stat(STATSTG* stat, DWORD /*flags*/, DWORD type) {
  std::lock_guard lock(mutex_);
  *stat = STATSTG{};
  stat->type = type;
  stat->cbSize.QuadPart = GlobalSize(global_);
  stat->grfMode = STGM_READWRITE;
  return S_OK;
}

}  // namespace zelvo::com

using zelvo::com::HGlobalBytes;

HRESULT CreateStreamOnHGlobal(HGLOBAL global, BOOL delete_on_release, IStream** stream) {
  if (!stream) return E_INVALIDARG;
  *stream = nullptr;
  std::shared_ptr<HGlobalBytes> bytes;
  HRESULT hr = HGlobalBytes::Make(global, delete_on_release != FALSE, &bytes);
  if (FAILED(hr)) return hr;
  return zelvo::com::CreateByteStream(std::move(bytes), 0, stream);
}

// Ownership does not pass to the caller. A later write or SetSize can replace the handle of a
// fixed block, so ask again after the stream has been resized.
HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* global) {
  if (!global) return E_INVALIDARG;
  *global = nullptr;
  if (!stream) return E_INVALIDARG;
  // Two kinds of stream end up null here: those not made by CreateByteStream, and those over a
  // store other than global memory.
  auto bytes = std::dynamic_pointer_cast<HGlobalBytes>(zelvo::com::BytesOfStream(stream));
  if (!bytes) return E_INVALIDARG;
  *global = bytes->Handle();
  return S_OK;
}

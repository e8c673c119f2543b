// Compound files (structured storage) from disk or a stream: opened from their bytes, every
// storage and stream walked and read.
#include <cstring>

#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/com/storage.h"
#include "platform/com/stream.h"
#include "platform/sys/global_memory.h"

namespace {

// Storages can nest as deep as the input says, so recursion stops by depth: the root is depth 0
// and levels 0 to 8 are read, while a storage at depth 9 is opened but returns at once.
void Walk(IStorage* storage, int depth) {
  if (depth > 8) return;
  ComPtr<IEnumSTATSTG> items;
  if (FAILED(storage->EnumElements(0, nullptr, 0, items.Out()))) return;
  STATSTG stat{};
  for (int count = 0; count < 64 && items->Next(1, &stat, nullptr) == S_OK; ++count) {
    if (stat.type == STGTY_STREAM) {
      ComPtr<IStream> stream;
      if (SUCCEEDED(storage->OpenStream(stat.pwcsName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                        stream.Out()))) {
        char buffer[4096];
        ULONG read = 0;
        // At most 64 reads of 4096 bytes, 256 KiB per stream, so a large declared size cannot
        // stall a run. A successful read of zero bytes marks the end.
        for (int chunk = 0; chunk < 64 && SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0;
             ++chunk) {
        }
      }
    } else if (stat.type == STGTY_STORAGE) {
      ComPtr<IStorage> child;
      if (SUCCEEDED(storage->OpenStorage(stat.pwcsName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                         child.Out()))) {
        Walk(child.Get(), depth + 1);
      }
    }
    // The enumerator allocates each name and the caller frees it, only after the opens above have
    // used it.
    CoTaskMemFree(stat.pwcsName);
    stat.pwcsName = nullptr;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HGLOBAL global = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!global) return 0;
  if (size > 0) {
    std::memcpy(GlobalLock(global), data, size);
    GlobalUnlock(global);
  }
  ComPtr<ILockBytes> lock_bytes;
  // TRUE makes the lock bytes own the block and free it on their last release, hence no
  // GlobalFree.
  if (FAILED(CreateILockBytesOnHGlobal(global, TRUE, lock_bytes.Out()))) return 0;
  ComPtr<IStorage> root;
  if (SUCCEEDED(StgOpenStorageOnILockBytes(lock_bytes.Get(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE,
                                           nullptr, 0, root.Out()))) {
    CLSID clsid;
    (void)ReadClassStg(root.Get(), &clsid);
    Walk(root.Get(), 0);
  }
  return 0;
}

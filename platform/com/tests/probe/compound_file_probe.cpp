// Run by the storage tests as a process of its own: uses the layer without compound files,
// then writes and reads one, and says whether libgsf was mapped before and after. Exits 0 when
// it was mapped only once a compound file was used; 2 when writing failed (twice, with the
// HRESULTs on standard output).
#include <cstdio>
#include <string>

#include "platform/com/com_ptr.h"
#include "platform/com/storage.h"
#include "platform/com/stream.h"
#include "platform/sys/module.h"

namespace {

constexpr char kLibrary[] = "/libgsf-1.so.114";

bool Mapped() {
  for (const ProcessModule& module : ListProcessModules()) {
    if (module.path.ends_with(kLibrary)) return true;
  }
  return false;
}

// Creates a compound file in lock_bytes and commits it.
HRESULT Write(ILockBytes* lock_bytes) {
  ComPtr<IStorage> storage;
  HRESULT hr = StgCreateDocfileOnILockBytes(lock_bytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                            0, storage.Out());
  if (FAILED(hr)) return hr;
  return storage->Commit(STGC_DEFAULT);
}

}  // namespace

int main() {
  // Streams and byte arrays in memory: no compound file yet.
  ComPtr<ILockBytes> lock_bytes;
  if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, lock_bytes.Out()))) return 3;
  ComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()))) return 3;
  const bool before = Mapped();

  if (const HRESULT hr = Write(lock_bytes.Get()); FAILED(hr)) {
    std::printf("write failed 0x%08X, again 0x%08X\n", static_cast<unsigned>(hr),
                static_cast<unsigned>(Write(lock_bytes.Get())));
    return 2;
  }
  ComPtr<IStorage> storage;
  if (FAILED(StgOpenStorageOnILockBytes(lock_bytes.Get(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr,
                                        0, storage.Out())))
    return 3;
  const bool after = Mapped();
  std::printf("before %d after %d\n", before, after);
  return !before && after ? 0 : 1;
}

// Byte arrays over global memory blocks.
#include "platform/com/com_object.h"
#include "platform/com/src/stream_internal.h"

namespace zelvo::com {
namespace {

// An adapter that checks the interface's arguments and leaves the memory work to HGlobalBytes.
class HGlobalLockBytes final : public ComObject<HGlobalLockBytes, ILockBytes> {
 public:
  explicit HGlobalLockBytes(std::shared_ptr<HGlobalBytes> bytes) : bytes_(std::move(bytes)) {}

  // Not part of ILockBytes; GetHGlobalFromILockBytes reaches it after finding the concrete class.
  HGLOBAL Handle() const { return bytes_->Handle(); }

  HRESULT STDMETHODCALLTYPE ReadAt(ULARGE_INTEGER offset, void* data, ULONG size, ULONG* read) override {
    if (read) *read = 0;
    if (!data) return STG_E_INVALIDPOINTER;
    // A local counter, because the caller's read pointer may be null. It is passed on even when
    // the call fails, so a partial count is not lost.
    ULONG done = 0;
    HRESULT hr = bytes_->ReadAt(offset.QuadPart, data, size, &done);
    if (read) *read = done;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE WriteAt(ULARGE_INTEGER offset, const void* data, ULONG size,
                                    ULONG* written) override {
    if (written) *written = 0;
    if (!data) return STG_E_INVALIDPOINTER;
    ULONG done = 0;
    HRESULT hr = bytes_->WriteAt(offset.QuadPart, data, size, &done);
    if (written) *written = done;
    return hr;
  }
  // The bytes live in memory, so there is nothing to push out.
  HRESULT STDMETHODCALLTYPE Flush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
    // Checked here so that an oversized request is reported as a full medium and never reaches the
    // block.
    if (size.QuadPart > bytes_->MaxSize()) return STG_E_MEDIUMFULL;
    return bytes_->SetSize(size.QuadPart);
  }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override {
    if (HRESULT hr = zelvo::com::CheckStatArguments(stat, flags); FAILED(hr)) return hr;
    return bytes_->Stat(stat, flags, STGTY_LOCKBYTES);
  }

 private:
  std::shared_ptr<HGlobalBytes> bytes_;
};

}  // namespace
}  // namespace zelvo::com

using zelvo::com::HGlobalBytes;
using zelvo::com::HGlobalLockBytes;

// Any nonzero delete_on_release counts as true. The out pointer is cleared first, so it is null if
// the block cannot be prepared.
HRESULT CreateILockBytesOnHGlobal(HGLOBAL global, BOOL delete_on_release, ILockBytes** lock_bytes) {
  if (!lock_bytes) return E_INVALIDARG;
  *lock_bytes = nullptr;
  std::shared_ptr<HGlobalBytes> bytes;
  HRESULT hr = HGlobalBytes::Make(global, delete_on_release != FALSE, &bytes);
  if (FAILED(hr)) return hr;
  return HGlobalLockBytes::CreateInstance(nullptr, IidOf<ILockBytes>(), reinterpret_cast<void**>(lock_bytes),
                                          std::move(bytes));
}

// Works only for objects made by CreateILockBytesOnHGlobal. It returns the handle already in use,
// not a copy of the memory.
HRESULT GetHGlobalFromILockBytes(ILockBytes* lock_bytes, HGLOBAL* global) {
  if (!global) return E_INVALIDARG;
  *global = nullptr;
  // Gives null for another implementation, such as one over a file, and for a null pointer, so the
  // one test below covers both.
  auto* ours = dynamic_cast<HGlobalLockBytes*>(lock_bytes);
  if (!ours) return E_INVALIDARG;
  *global = ours->Handle();
  return S_OK;
}

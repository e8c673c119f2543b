// The stream every byte store of this layer hands out (global memory, elements of compound
// files), and the byte stores behind it.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/com/stream.h"

namespace zelvo::com {

/// The checks every Stat starts with: STG_E_INVALIDPOINTER for a null stat, STG_E_INVALIDFLAG
/// for flags other than STATFLAG_NONAME and STATFLAG_NOOPEN.
inline HRESULT CheckStatArguments(const STATSTG* stat, DWORD flags) {
  if (!stat) return STG_E_INVALIDPOINTER;
  if (flags & ~(STATFLAG_NONAME | STATFLAG_NOOPEN)) return STG_E_INVALIDFLAG;
  return S_OK;
}

/// Bytes addressed by offset, shared by a stream and its clones (and by a byte array). Each
/// store guards itself; offsets and sizes are checked against MaxSize by the caller.
class StreamBytes {
 public:
  virtual ~StreamBytes() = default;
  /// The largest size the store can take.
  virtual ULONGLONG MaxSize() const { return 0xFFFFFFFFull; }
  virtual HRESULT Size(ULONGLONG* size) = 0;
  /// Reads what there is at offset (nothing beyond the end: *read 0, S_OK).
  virtual HRESULT ReadAt(ULONGLONG offset, void* data, ULONG size, ULONG* read) = 0;
  /// Writes at offset, growing the store and filling a gap before offset with zeros.
  virtual HRESULT WriteAt(ULONGLONG offset, const void* data, ULONG size, ULONG* written) = 0;
  virtual HRESULT SetSize(ULONGLONG size) = 0;
  /// Fills the whole of *stat (name only without STATFLAG_NONAME) with type as its type.
  virtual HRESULT Stat(STATSTG* stat, DWORD flags, DWORD type) = 0;
  virtual HRESULT Commit(DWORD /*flags*/) { return S_OK; }
  virtual HRESULT Revert() { return S_OK; }
};

/// A stream at position over bytes (Seek, CopyTo, Clone and the argument checks live here).
HRESULT CreateByteStream(std::shared_ptr<StreamBytes> bytes, ULONGLONG position, IStream** stream);
/// The bytes behind a stream made by CreateByteStream; null for any other stream.
std::shared_ptr<StreamBytes> BytesOfStream(IStream* stream);

/// A global memory block as bytes; frees it when the last holder goes if delete_on_release.
class HGlobalBytes final : public StreamBytes {
 public:
  HGlobalBytes(HGLOBAL global, bool delete_on_release)
      : global_(global), delete_on_release_(delete_on_release) {}
  ~HGlobalBytes() override;

  /// A new store over global, or over a new empty block when global is null. E_INVALIDARG
  /// for a handle GlobalAlloc did not make; E_OUTOFMEMORY.
  static HRESULT Make(HGLOBAL global, bool delete_on_release, std::shared_ptr<HGlobalBytes>* out);

  HGLOBAL Handle();
  HRESULT Size(ULONGLONG* size) override;
  HRESULT ReadAt(ULONGLONG offset, void* data, ULONG size, ULONG* read) override;
  HRESULT WriteAt(ULONGLONG offset, const void* data, ULONG size, ULONG* written) override;
  HRESULT SetSize(ULONGLONG size) override;
  HRESULT Stat(STATSTG* stat, DWORD flags, DWORD type) override;

 private:
  HRESULT Resize(ULONGLONG size);  // with mutex_ held

  std::mutex mutex_;
  HGLOBAL global_;
  bool delete_on_release_;
};

/// A copy of text for a STATSTG name (CoTaskMemAlloc), or null when it cannot be made.
LPOLESTR CoTaskMemStrDup(const std::u16string& text);

/// A byte array over an open file descriptor, which it closes when released (and, when
/// delete_path is not empty, removes that file). name is what Stat answers.
HRESULT CreateILockBytesOnFileDescriptor(int fd, const std::u16string& name, const std::string& delete_path,
                                         ILockBytes** lock_bytes);

}  // namespace zelvo::com

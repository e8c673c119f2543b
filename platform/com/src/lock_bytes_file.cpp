// Byte arrays over files, for compound files opened by name.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/com/com_object.h"
#include "platform/com/src/stream_internal.h"

namespace zelvo::com {
namespace {

// Must be given errno before another call can change it. Codes not listed become E_FAIL.
HRESULT ErrnoResult(int error) {
  switch (error) {
    case ENOSPC:
    case EFBIG:
      return STG_E_MEDIUMFULL;
    case EACCES:
    case EPERM:
    case EROFS:
    case EBADF:  // opened read-only
      return STG_E_ACCESSDENIED;
    case ENOMEM:
      return STG_E_INSUFFICIENTMEMORY;
    default:
      return E_FAIL;
  }
}

// Owns the descriptor. Reads and writes pass their offset to pread and pwrite, so no shared file
// position needs guarding between calls.
class FileLockBytes final : public ComObject<FileLockBytes, ILockBytes> {
 public:
  FileLockBytes(int fd, std::u16string name, std::string delete_path)
      : fd_(fd), name_(std::move(name)), delete_path_(std::move(delete_path)) {}
  // An empty delete_path_ keeps the file; otherwise it goes away with the last reference to this
  // object.
  ~FileLockBytes() override {
    close(fd_);
    if (!delete_path_.empty()) unlink(delete_path_.c_str());
  }

  HRESULT STDMETHODCALLTYPE ReadAt(ULARGE_INTEGER offset, void* data, ULONG size, ULONG* read) override {
    if (read) *read = 0;
    if (!data) return STG_E_INVALIDPOINTER;
    // Such an offset does not fit in off_t and lies past the end of any file, so it answers as the
    // end of the file does: success with nothing read.
    if (offset.QuadPart > static_cast<ULONGLONG>(INT64_MAX)) return S_OK;
    ULONG done = 0;
    while (done < size) {
      ssize_t got = pread(fd_, static_cast<char*>(data) + done, size - done,
                          static_cast<off_t>(offset.QuadPart + done));
      if (got < 0 && errno == EINTR) continue;
      // The bytes read before the error are still reported.
      if (got < 0) {
        if (read) *read = done;
        return STG_E_READFAULT;
      }
      // The end of the file is not an error: the result is S_OK with a count below size, so
      // callers must check the count.
      if (got == 0) break;
      done += static_cast<ULONG>(got);
    }
    if (read) *read = done;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE WriteAt(ULARGE_INTEGER offset, const void* data, ULONG size,
                                    ULONG* written) override {
    if (written) *written = 0;
    if (!data) return STG_E_INVALIDPOINTER;
    // Subtracting on the right avoids overflow in offset plus size. With size 16, INT64_MAX - 16
    // is accepted and INT64_MAX - 15 is refused.
    if (offset.QuadPart > static_cast<ULONGLONG>(INT64_MAX) - size) return STG_E_MEDIUMFULL;
    ULONG done = 0;
    while (done < size) {
      ssize_t put = pwrite(fd_, static_cast<const char*>(data) + done, size - done,
                           static_cast<off_t>(offset.QuadPart + done));
      if (put < 0 && errno == EINTR) continue;
      // A write that puts nothing is treated as a failure, since trying again could loop forever.
      if (put <= 0) {
        if (written) *written = done;
        return put < 0 ? ErrnoResult(errno) : STG_E_WRITEFAULT;
      }
      done += static_cast<ULONG>(put);
    }
    if (written) *written = done;
    return S_OK;
  }

  // Waits for fsync, so a failure to reach the device shows up here even when the earlier writes
  // succeeded.
  HRESULT STDMETHODCALLTYPE Flush() override { return fsync(fd_) == 0 ? S_OK : ErrnoResult(errno); }

  // Cuts the file or extends it with zero bytes, as ftruncate does.
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
    if (size.QuadPart > static_cast<ULONGLONG>(INT64_MAX)) return STG_E_MEDIUMFULL;
    return ftruncate(fd_, static_cast<off_t>(size.QuadPart)) == 0 ? S_OK : ErrnoResult(errno);
  }

  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }

  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override {
    if (HRESULT hr = zelvo::com::CheckStatArguments(stat, flags); FAILED(hr)) return hr;
    // The word struct is needed because the parameter named stat hides the type.
    struct stat info {};
    if (fstat(fd_, &info) != 0) return ErrnoResult(errno);
    *stat = STATSTG{};
    stat->type = STGTY_LOCKBYTES;
    stat->cbSize.QuadPart = static_cast<ULONGLONG>(info.st_size);
    stat->grfMode = STGM_READWRITE;
    if (!(flags & STATFLAG_NONAME)) {
      // The name is a separate allocation that the caller must free with CoTaskMemFree. It is made
      // last, so no later step can fail and leak it.
      stat->pwcsName = CoTaskMemStrDup(name_);
      if (!stat->pwcsName) return STG_E_INSUFFICIENTMEMORY;
    }
    return S_OK;
  }

 private:
  int fd_;
  std::u16string name_;
  std::string delete_path_;
};

}  // namespace

// Takes over fd from the moment of the call, whatever the result, so the caller must not close it
// afterwards.
HRESULT CreateILockBytesOnFileDescriptor(int fd, const std::u16string& name, const std::string& delete_path,
                                         ILockBytes** lock_bytes) {
  HRESULT hr = FileLockBytes::CreateInstance(nullptr, IidOf<ILockBytes>(),
                                             reinterpret_cast<void**>(lock_bytes), fd, name, delete_path);
  if (hr == E_OUTOFMEMORY) close(fd);  // the object was never made; otherwise it closed fd
  return hr;
}

}  // namespace zelvo::com

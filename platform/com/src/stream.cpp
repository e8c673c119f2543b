// The stream over a byte store: positions, argument checks, CopyTo and Clone.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/com_runtime.h"
#include "platform/com/src/stream_internal.h"

namespace zelvo::com {
namespace {

// CopyTo moves bytes through a buffer of its own, so that a target sharing the source's
// bytes (a clone) may grow or move them between reads.
constexpr ULONG kCopyChunk = 64 * 1024;

// Each object pairs a shared byte store with a position of its own. Reads, writes and copies go to
// the store at that position, then move it by the count the store reports, so a failed store call
// leaves it where it was. Clones see each other's data but move independently.
class ByteStream final : public ComObject<ByteStream, IStream> {
 public:
  ByteStream(std::shared_ptr<StreamBytes> bytes, ULONGLONG position)
      : bytes_(std::move(bytes)), position_(position) {}

  const std::shared_ptr<StreamBytes>& bytes() const { return bytes_; }

  HRESULT STDMETHODCALLTYPE Read(void* data, ULONG size, ULONG* read) override {
    if (read) *read = 0;
    if (!data) return STG_E_INVALIDPOINTER;
    ULONG done = 0;
    HRESULT hr = bytes_->ReadAt(position_, data, size, &done);
    if (FAILED(hr)) return hr;
    position_ += done;
    if (read) *read = done;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG size, ULONG* written) override {
    if (written) *written = 0;
    if (!data) return STG_E_INVALIDPOINTER;
    if (size == 0) return S_OK;
    // The first test keeps the subtraction from wrapping when the position already lies beyond the
    // limit. With a limit of 0xFFFFFFFF and position 0xFFFFFFF0 there is room for 15 bytes, so a
    // write of 16 is refused whole instead of being cut short.
    if (position_ > bytes_->MaxSize() || size > bytes_->MaxSize() - position_) return STG_E_MEDIUMFULL;
    ULONG done = 0;
    HRESULT hr = bytes_->WriteAt(position_, data, size, &done);
    if (FAILED(hr)) return hr;
    position_ += done;
    if (written) *written = done;
    return S_OK;
  }

  // Works out a base from origin, then applies the signed move with unsigned arithmetic. position_
  // changes only after every check has passed, so a refused seek leaves the stream where it was.
  // Going beyond the current end is allowed up to MaxSize and does not grow the store.
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    ULONGLONG base = 0;
    switch (origin) {
      case STREAM_SEEK_SET:
        break;
      case STREAM_SEEK_CUR:
        base = position_;
        break;
      case STREAM_SEEK_END: {
        HRESULT hr = bytes_->Size(&base);
        if (FAILED(hr)) return hr;
        break;
      }
      default:
        return STG_E_INVALIDFUNCTION;
    }
    ULONGLONG target = 0;
    if (move.QuadPart < 0) {
      // The magnitude of the most negative value does not fit a LONGLONG; it does fit unsigned.
      ULONGLONG back = 0 - static_cast<ULONGLONG>(move.QuadPart);
      // From base 10, a move of -3 gives 7, while a move of -12 would land before the start and is
      // refused.
      if (back > base) return STG_E_INVALIDFUNCTION;
      target = base - back;
    } else {
      ULONGLONG ahead = static_cast<ULONGLONG>(move.QuadPart);
      // Testing ahead first keeps MaxSize() - ahead from wrapping, and comparing base with that
      // difference avoids a sum that could overflow.
      if (ahead > bytes_->MaxSize() || base > bytes_->MaxSize() - ahead) return STG_E_INVALIDFUNCTION;
      target = base + ahead;
    }
    if (target > bytes_->MaxSize()) return STG_E_INVALIDFUNCTION;
    position_ = target;
    if (position) position->QuadPart = target;
    return S_OK;
  }

  // The position stays put, even when the store shrinks below it; a later read there gets 0 bytes.
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
    if (size.QuadPart > bytes_->MaxSize()) return STG_E_MEDIUMFULL;
    return bytes_->SetSize(size.QuadPart);
  }

  HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override {
    if (read) read->QuadPart = 0;
    if (written) written->QuadPart = 0;
    if (!target) return STG_E_INVALIDPOINTER;
    std::vector<unsigned char> buffer;
    try {
      // A request of 150000 bytes allocates 65536 and is copied as 65536, 65536 and 18928. A size
      // of 0 leaves the buffer empty and skips the loop.
      buffer.resize(static_cast<size_t>(std::min<ULONGLONG>(size.QuadPart, kCopyChunk)));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    ULONGLONG total_read = 0;
    ULONGLONG total_written = 0;
    HRESULT hr = S_OK;
    while (total_read < size.QuadPart) {
      ULONG chunk = static_cast<ULONG>(std::min<ULONGLONG>(size.QuadPart - total_read, kCopyChunk));
      ULONG got = 0;
      hr = bytes_->ReadAt(position_, buffer.data(), chunk, &got);
      // Zero bytes means the source has ended, so size may exceed what is left; the copy then
      // still succeeds with smaller totals.
      if (FAILED(hr) || got == 0) break;
      // The source moves past what was read before the target is asked to take it. If the target
      // takes less, the two totals differ and the source is not moved back.
      position_ += got;
      total_read += got;
      ULONG put = 0;
      hr = target->Write(buffer.data(), got, &put);
      total_written += put;
      if (FAILED(hr) || put < got) break;
    }
    // The totals are reported on failure too, so the caller learns how far the copy came.
    if (read) read->QuadPart = total_read;
    if (written) written->QuadPart = total_written;
    return FAILED(hr) ? hr : S_OK;
  }

  HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override { return bytes_->Commit(flags); }
  HRESULT STDMETHODCALLTYPE Revert() override { return bytes_->Revert(); }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }

  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override {
    if (HRESULT hr = zelvo::com::CheckStatArguments(stat, flags); FAILED(hr)) return hr;
    return bytes_->Stat(stat, flags, STGTY_STREAM);
  }

  HRESULT STDMETHODCALLTYPE Clone(IStream** clone) override {
    if (!clone) return STG_E_INVALIDPOINTER;
    *clone = nullptr;
    // The clone starts at the current position and holds the same store, so the bytes outlive
    // whichever stream is released first.
    return CreateByteStream(bytes_, position_, clone);
  }

 private:
  std::shared_ptr<StreamBytes> bytes_;
  ULONGLONG position_;
};

}  // namespace

HRESULT CreateByteStream(std::shared_ptr<StreamBytes> bytes, ULONGLONG position, IStream** stream) {
  if (!stream) return E_POINTER;
  return ByteStream::CreateInstance(nullptr, IidOf<IStream>(), reinterpret_cast<void**>(stream),
                                    std::move(bytes), position);
}

// The cast gives null for a null stream or another IStream implementation. A non-null result is
// one more holder and keeps the store alive while the caller has it.
std::shared_ptr<StreamBytes> BytesOfStream(IStream* stream) {
  auto* ours = dynamic_cast<ByteStream*>(stream);
  return ours ? ours->bytes() : nullptr;
}

LPOLESTR CoTaskMemStrDup(const std::u16string& text) {
  // The extra unit is the terminator, so empty text still yields a valid one-unit string. The
  // caller owns the copy and frees it with CoTaskMemFree.
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (!copy) return nullptr;
  std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
  return copy;
}

}  // namespace zelvo::com

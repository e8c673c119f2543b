/*
 * Looks up header values of an answer and wraps a body in a read-only COM stream.
 * CreateReadOnlyStream hands the bytes to a CReadOnlyStream at position zero; Read and CopyTo
 * advance that position, Seek sets it, and Clone starts a second stream from it. The bytes are
 * shared and never changed, so the calls that would write or resize are refused while Commit and
 * Revert have nothing to do and succeed.
 */
#include <algorithm>
#include <cstring>

#include "platform/com/com_object.h"
#include "platform/net/http_answer.h"

namespace zelvo::net {

// The result points into headers, so it is good only until that vector changes or the answer goes
// away.
const std::string* HttpAnswer::Header(std::string_view name) const {
  const HttpHeader* header = FindHeader(headers, name);
  return header ? &header->value : nullptr;
}

namespace {

class CReadOnlyStream final : public ComObject<CReadOnlyStream, IStream> {
 public:
  CReadOnlyStream(std::shared_ptr<const std::string> bytes, size_t position)
      : bytes_(std::move(bytes)), position_(position) {}

  HRESULT STDMETHODCALLTYPE Read(void* data, ULONG size, ULONG* read) override {
    if (!data && size > 0) return STG_E_INVALIDPOINTER;
    // Seek may leave the position past the end, where the unsigned subtraction would wrap:
    // position 12 of 10 bytes gives 0 available.
    const size_t available = position_ < bytes_->size() ? bytes_->size() - position_ : 0;
    const size_t count = std::min<size_t>(size, available);
    if (count > 0) std::memcpy(data, bytes_->data() + position_, count);
    position_ += count;
    if (read) *read = static_cast<ULONG>(count);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG* written) override {
    if (written) *written = 0;
    return STG_E_ACCESSDENIED;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    // The base is not negative, so only a forward move can overflow; that is tested before the sum
    // is formed.
    LONGLONG base = 0;
    switch (origin) {
      case STREAM_SEEK_SET:
        base = 0;
        break;
      case STREAM_SEEK_CUR:
        base = static_cast<LONGLONG>(position_);
        break;
      case STREAM_SEEK_END:
        base = static_cast<LONGLONG>(bytes_->size());
        break;
      default:
        return STG_E_INVALIDFUNCTION;
    }
    // The sizes involved stay far below the range of a LONGLONG, but the move is the caller's.
    if ((move.QuadPart > 0 && base > INT64_MAX - move.QuadPart) || base + move.QuadPart < 0) {
      return STG_E_INVALIDFUNCTION;
    }
    // A place past the end is accepted: 5 from the end of 10 bytes gives 15.
    position_ = static_cast<size_t>(base + move.QuadPart);
    if (position) position->QuadPart = position_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override {
    if (!target) return STG_E_INVALIDPOINTER;
    if (read) read->QuadPart = 0;
    if (written) written->QuadPart = 0;
    const size_t available = position_ < bytes_->size() ? bytes_->size() - position_ : 0;
    // Compared in 64 bits before narrowing, so a caller may pass a huge size to mean all that is
    // left.
    size_t left = static_cast<size_t>(std::min<ULONGLONG>(size.QuadPart, available));
    while (left > 0) {
      // At most 1 MiB a turn, which fits Write's ULONG count: 2.5 MiB goes as 1, 1 and 0.5.
      const ULONG piece = static_cast<ULONG>(std::min<size_t>(left, 1u << 20));
      ULONG done = 0;
      HRESULT hr = target->Write(bytes_->data() + position_, piece, &done);
      position_ += piece;
      left -= piece;
      if (read) read->QuadPart += piece;
      if (written) written->QuadPart += done;
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = bytes_->size();
    stat->grfMode = STGM_READ;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream** clone) override {
    if (!clone) return STG_E_INVALIDPOINTER;
    *clone = nullptr;
    return CreateInstance(nullptr, IidOf<IStream>(), reinterpret_cast<void**>(clone), bytes_, position_);
  }

 private:
  // Shared with every clone, so the bytes live until the last stream over them is gone.
  std::shared_ptr<const std::string> bytes_;
  size_t position_;
};

}  // namespace

HRESULT CreateReadOnlyStream(std::shared_ptr<const std::string> bytes, IStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The stream's methods dereference the bytes untested, so null becomes an empty string.
  if (!bytes) bytes = std::make_shared<const std::string>();
  return CReadOnlyStream::CreateInstance(nullptr, IidOf<IStream>(), reinterpret_cast<void**>(out),
                                         std::move(bytes), size_t{0});
}

}  // namespace zelvo::net

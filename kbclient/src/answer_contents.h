// The contents a flush sends, which the server's answer may carry back. An answer's record
// whose content is, byte for byte, one that the flush sent from the object holding it comes
// out of the filter without it (its Mask no longer names the content, its length is 0), so the
// answer never holds that content a second time; applying the record then keeps the object's
// own. Anything else passes unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/shared/zpersist.h"
#include "kbclient/src/persist_buffer.h"

namespace zelvo::zio {

/// Where the filter's bytes go: a block that grows as they come, which the filter may patch
/// behind itself.
class ZAnswerOutput {
 public:
  virtual HRESULT Append(std::span<const uint8_t> bytes) = 0;
  /// The bytes written so far (Size() of them).
  virtual uint8_t* Written() = 0;
  virtual size_t Size() const = 0;

 protected:
  ~ZAnswerOutput() = default;
};

/// Reads a record buffer (a 32-bit count, then records) piece by piece as it is decoded. The
/// bytes are untrusted: a header it cannot read (a SizeOf below 224, a trailer other than 4
/// bytes, lengths that do not fit 32 bits) ends its reading, and the rest passes as it comes.
/// A content is left out only when every byte of it matched: one that differs at some byte is
/// written whole (the matched bytes from the sent content, the rest as it comes). A record cut
/// off before its end keeps the lengths of its header, so the buffer's check refuses it as it
/// would the answer unfiltered.
class ZAnswerContentFilter {
 public:
  explicit ZAnswerContentFilter(std::vector<ZSentContent> sent = {});

  bool empty() const { return sent_.empty(); }
  /// Forgets what came (a new answer starts).
  void Restart();
  HRESULT Write(std::span<const uint8_t> bytes, ZAnswerOutput* out);

 private:
  enum class Stage { kCount, kHeader, kBody, kPassing };
  void ReadHeader();
  void FinishRecord(ZAnswerOutput* out);
  const ZSentContent* Find(const ZID& id, uint32_t length) const;

  std::vector<ZSentContent> sent_;
  Stage stage_ = Stage::kCount;
  size_t count_bytes_ = 0;
  uint8_t header_[kZPersistHeaderSize] = {};
  size_t header_bytes_ = 0;
  size_t record_start_ = 0;     // where the record begins in the output
  uint64_t position_ = 0;       // bytes of the record read so far
  uint64_t record_size_ = 0;    // the whole record: header, parts and trailer
  uint64_t content_begin_ = 0;  // the content's place in the record
  const ZSentContent* leaving_out_ = nullptr;
  bool left_out_ = false;  // the whole content matched
};

}  // namespace zelvo::zio

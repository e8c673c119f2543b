/*
 * Strips from a decoded record buffer the contents that the same flush already sent, while the
 * buffer streams through in pieces of varying size. Write runs a small state machine: the count
 * passes, a header is gathered and read, then the body goes out except for a content under
 * comparison. Bytes are forwarded before a record's outcome is known, so FinishRecord goes back
 * into the output and patches the header and trailer once the record has passed. Restart must come
 * before a new answer, since the stage and partial counts survive between calls to Write.
 */
#include "kbclient/src/answer_contents.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace zelvo::zio {

namespace {

bool IdLess(const ZID& a, const ZID& b) { return memcmp(&a, &b, sizeof a) < 0; }

// Copies through memcpy because a record may begin at an odd place in the output, where a direct
// 32-bit read would be misaligned.
uint32_t ReadU32(const uint8_t* at) {
  uint32_t value;
  memcpy(&value, at, sizeof value);
  return value;
}

void WriteU32(uint8_t* at, uint32_t value) { memcpy(at, &value, sizeof value); }

}  // namespace

ZAnswerContentFilter::ZAnswerContentFilter(std::vector<ZSentContent> sent) : sent_(std::move(sent)) {
  // Find's binary search needs this order. Nothing changes sent_ afterwards, so leaving_out_ can
  // point into it.
  std::sort(sent_.begin(), sent_.end(), [](const ZSentContent& a, const ZSentContent& b) { return IdLess(a.id, b.id); });
}

void ZAnswerContentFilter::Restart() {
  stage_ = Stage::kCount;
  count_bytes_ = header_bytes_ = 0;
  leaving_out_ = nullptr;
  left_out_ = false;
}

const ZSentContent* ZAnswerContentFilter::Find(const ZID& id, uint32_t length) const {
  auto at = std::lower_bound(sent_.begin(), sent_.end(), id,
                             [](const ZSentContent& sent, const ZID& key) { return IdLess(sent.id, key); });
  // One record may be sent once per list; any of them with the length will do.
  for (; at != sent_.end() && InlineIsEqualZID(at->id, id); ++at) {
    if (at->bytes.size() == length) return &*at;
  }
  return nullptr;
}

void ZAnswerContentFilter::ReadHeader() {
  ZPERSIST header;
  memcpy(&header, header_, sizeof header);
  uint64_t sum = 0, before_content = 0;
  for (int i = 0; i < kZPartCount; ++i) {
    if (i == static_cast<int>(ZPart::kContent)) before_content = sum;
    sum += ZPersistGetPartLen(&header, static_cast<ZPart>(i));
  }
  if (header.SizeOf < kZPersistHeaderSize || header.CheckSumSizeOf != sizeof(uint32_t) || sum > UINT32_MAX) {
    stage_ = Stage::kPassing;
    return;
  }
  stage_ = Stage::kBody;
  // The fixed header is already out. When SizeOf is larger, its extra bytes pass as body ahead of
  // the parts.
  position_ = kZPersistHeaderSize;
  // With a SizeOf of 224 and parts that sum to 100, 60 of them before the content, the record is
  // 224 + 100 + 4 = 328 bytes long and the content begins at 284.
  record_size_ = uint64_t{header.SizeOf} + sum + sizeof(uint32_t);
  content_begin_ = header.SizeOf + before_content;
  leaving_out_ = (header.Mask & ZMASK_CONTENT) && header.ContentLen ? Find(header.Id, header.ContentLen) : nullptr;
  left_out_ = false;
}

void ZAnswerContentFilter::FinishRecord(ZAnswerOutput* out) {
  if (leaving_out_ && left_out_) {
    // The record goes on without its content: its header and trailer say so.
    const auto length = static_cast<uint32_t>(leaving_out_->bytes.size());
    // The start is kept as an offset and becomes a pointer only here, because the output block may
    // move as it grows.
    uint8_t* record = out->Written() + record_start_;
    uint8_t* mask = record + offsetof(ZPERSIST, Mask);
    WriteU32(mask, ReadU32(mask) & ~static_cast<uint32_t>(ZMASK_CONTENT));
    WriteU32(record + offsetof(ZPERSIST, ContentLen), 0);
    uint8_t* check_sum = record + offsetof(ZPERSIST, CheckSum);
    // The header's checksum and the trailer both drop by the length left out, so a content of 30
    // bytes takes 30 off each.
    WriteU32(check_sum, ReadU32(check_sum) - length);
    uint8_t* trailer = out->Written() + out->Size() - sizeof(uint32_t);
    WriteU32(trailer, ReadU32(trailer) - length);
  }
  leaving_out_ = nullptr;
  left_out_ = false;
  header_bytes_ = 0;
  stage_ = Stage::kHeader;
}

HRESULT ZAnswerContentFilter::Write(std::span<const uint8_t> bytes, ZAnswerOutput* out) {
  HRESULT hr = S_OK;
  while (!bytes.empty() && SUCCEEDED(hr)) {
    switch (stage_) {
      case Stage::kPassing:
        return out->Append(bytes);
      case Stage::kCount: {
        const size_t n = std::min(sizeof(uint32_t) - count_bytes_, bytes.size());
        hr = out->Append(bytes.first(n));
        bytes = bytes.subspan(n);
        count_bytes_ += n;
        if (count_bytes_ == sizeof(uint32_t)) stage_ = Stage::kHeader;
        break;
      }
      case Stage::kHeader: {
        if (header_bytes_ == 0) record_start_ = out->Size();
        const size_t n = std::min(sizeof header_ - header_bytes_, bytes.size());
        memcpy(header_ + header_bytes_, bytes.data(), n);
        hr = out->Append(bytes.first(n));
        bytes = bytes.subspan(n);
        header_bytes_ += n;
        if (header_bytes_ == sizeof header_) ReadHeader();
        break;
      }
      case Stage::kBody: {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(record_size_ - position_, bytes.size()));
        std::span<const uint8_t> chunk = bytes.first(n);
        bytes = bytes.subspan(n);
        if (leaving_out_ && position_ < content_begin_) {
          const size_t k = static_cast<size_t>(std::min<uint64_t>(content_begin_ - position_, chunk.size()));
          hr = out->Append(chunk.first(k));
          chunk = chunk.subspan(k);
          position_ += k;
        }
        const uint64_t content_end = leaving_out_ ? content_begin_ + leaving_out_->bytes.size() : 0;
        // A content split over several pieces is compared in steps. If 6 of 10 bytes matched
        // earlier, this step starts at offset 6; a difference now sends those 6 from the sent copy
        // and then this piece, so no byte is lost.
        if (SUCCEEDED(hr) && leaving_out_ && !chunk.empty() && position_ < content_end) {
          const size_t k = static_cast<size_t>(std::min<uint64_t>(content_end - position_, chunk.size()));
          const size_t offset = static_cast<size_t>(position_ - content_begin_);
          if (memcmp(chunk.data(), leaving_out_->bytes.data() + offset, k) == 0) {
            chunk = chunk.subspan(k);
            position_ += k;
            left_out_ = position_ == content_end;
          } else {
            // It differs: what matched so far goes out from the sent content, the rest as it comes.
            hr = out->Append(leaving_out_->bytes.first(offset));
            leaving_out_ = nullptr;
          }
        }
        if (SUCCEEDED(hr) && !chunk.empty()) {
          hr = out->Append(chunk);
          position_ += chunk.size();
        }
        if (SUCCEEDED(hr) && position_ == record_size_) FinishRecord(out);
        break;
      }
    }
  }
  return hr;
}

}  // namespace zelvo::zio

#include "testing/kbserver/src/base64_writer.h"

#include <cstring>

#include "platform/com/base64.h"

namespace zelvo::kbserver {

char* Base64Writer::Room(size_t chars) {
  if (out_) {
    const size_t at = out_->size();
    out_->resize(at + chars);
    return out_->data() + at;
  }
  if (text_.size() < chars) text_.resize(chars);
  return text_.data();
}

bool Base64Writer::Pass(size_t chars) {
  if (out_) return true;
  ok_ = write_(std::string_view(text_.data(), chars));
  return ok_;
}

bool Base64Writer::Add(std::span<const uint8_t> bytes) {
  if (!ok_ || bytes.empty()) return ok_;
  if (carried_ + bytes.size() < 3) {
    memcpy(carry_ + carried_, bytes.data(), bytes.size());
    carried_ += bytes.size();
    return true;
  }
  // The carried bytes and the first of the new ones make a group of three, encoded ahead of
  // the whole groups that follow, into one piece of text.
  uint8_t head[3];
  memcpy(head, carry_, carried_);
  const size_t taken = 3 - carried_;
  memcpy(head + carried_, bytes.data(), taken);
  bytes = bytes.subspan(taken);
  const size_t whole = bytes.size() / 3 * 3;
  const size_t chars = 4 + whole / 3 * 4;
  char* out = Room(chars);
  Base64EncodeInto(std::span<const uint8_t>(head, 3), out);
  Base64EncodeInto(bytes.first(whole), out + 4);
  carried_ = bytes.size() - whole;
  memcpy(carry_, bytes.data() + whole, carried_);
  return Pass(chars);
}

bool Base64Writer::Finish() {
  if (!ok_ || carried_ == 0) return ok_;
  Base64EncodeInto(std::span<const uint8_t>(carry_, carried_), Room(4));
  carried_ = 0;
  return Pass(4);
}

bool WriteRecordsBase64(Base64Writer* base64, size_t count,
                        const std::function<void(RecordBufferWriter*, size_t)>& add) {
  if (count == 0) return true;
  const auto count_word = static_cast<uint32_t>(count);
  uint8_t count_bytes[4];
  memcpy(count_bytes, &count_word, 4);
  if (!base64->Add(count_bytes)) return false;
  // Pieces small enough to stay in the processor's cache between the record's writing and
  // its encoding; the room for one, and for the record that passes its end, is made once.
  constexpr size_t kPieceBytes = 16 * 1024;
  RecordBufferWriter writer;
  writer.Reserve(2 * kPieceBytes);
  for (size_t i = 0; i < count; ++i) {
    add(&writer, i);
    if (writer.Records().size() < kPieceBytes) continue;
    if (!base64->Add(writer.Records())) return false;
    writer.ClearRecords();
  }
  return base64->Add(writer.Records()) && base64->Finish();
}

}  // namespace zelvo::kbserver

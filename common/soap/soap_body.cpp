#include "common/soap/soap_body.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/com/base64.h"

namespace zelvo::zio {

std::string& SoapBody::text() {
  if (pieces_.empty() || pieces_.back().data) pieces_.emplace_back();
  return pieces_.back().text;
}

void SoapBody::AddBase64(const uint8_t* data, size_t size) {
  if (!size) return;
  Piece piece;
  piece.data = data;
  piece.size = size;
  pieces_.push_back(std::move(piece));
}

uint64_t SoapBody::Size() const {
  uint64_t size = 0;
  for (const Piece& piece : pieces_) size += piece.Length();
  return size;
}

size_t SoapBody::ReadPiece(const Piece& piece, uint64_t offset, char* out, size_t max) {
  const uint64_t length = piece.Length();
  if (offset >= length) return 0;
  max = static_cast<size_t>(std::min<uint64_t>(max, length - offset));
  if (!piece.data) {
    memcpy(out, piece.text.data() + offset, max);
    return max;
  }
  size_t done = 0;
  while (done < max) {
    const uint64_t group = offset / 4;
    const size_t within = static_cast<size_t>(offset % 4);
    const size_t first = static_cast<size_t>(group * 3);
    if (within == 0 && max - done >= 4) {
      // Whole groups straight into out: three bytes a group, the last one maybe short.
      const size_t groups = (max - done) / 4;
      const size_t last = std::min(piece.size, first + groups * 3);
      Base64EncodeInto(std::span<const uint8_t>(piece.data + first, last - first), out + done);
      done += groups * 4;
      offset += groups * 4;
      continue;
    }
    // A group begun before offset, or one that does not fit whole.
    char quad[4];
    Base64EncodeInto(std::span<const uint8_t>(piece.data + first, std::min<size_t>(3, piece.size - first)), quad);
    const size_t take = std::min(4 - within, max - done);
    memcpy(out + done, quad + within, take);
    done += take;
    offset += take;
  }
  return done;
}

size_t SoapBody::ReadAt(uint64_t offset, char* out, size_t max) const {
  size_t done = 0;
  uint64_t start = 0;
  for (const Piece& piece : pieces_) {
    if (done == max) break;
    const uint64_t length = piece.Length();
    if (offset + done < start + length) {
      done += ReadPiece(piece, offset + done - start, out + done, max - done);
    }
    start += length;
  }
  return done;
}

std::string SoapBody::ToString() const {
  std::string whole(static_cast<size_t>(Size()), '\0');
  whole.resize(ReadAt(0, whole.data(), whole.size()));
  return whole;
}

}  // namespace zelvo::zio

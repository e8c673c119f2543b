/*
 * Holds a request body as a list of pieces in send order, each either text or a run of borrowed
 * bytes whose Base64 is made only while reading. Writers append through text() and AddBase64;
 * ReadAt finds the pieces a range touches and ReadPiece copies or encodes just that range. Any
 * offset may be read again, since reading changes no state.
 */
#include "common/soap/soap_body.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/com/base64.h"

namespace zelvo::zio {

std::string& SoapBody::text() {
  // Text after a byte piece needs a piece of its own to keep the order. Adding one can move the
  // others, so references returned earlier by text() must be fetched again.
  if (pieces_.empty() || pieces_.back().bytes()) pieces_.emplace_back();
  return pieces_.back().text;
}

void SoapBody::AddBase64(const uint8_t* data, size_t size) {
  if (!size) return;
  AddBase64({std::span<const uint8_t>(data, size)});
}

void SoapBody::AddBase64(std::vector<std::span<const uint8_t>> parts) {
  Piece piece;
  for (std::span<const uint8_t> part : parts) {
    if (part.empty()) continue;
    piece.parts.push_back(part);
    piece.size += part.size();
  }
  // A piece without parts would count as text, so a run of no bytes is dropped.
  if (piece.size) pieces_.push_back(std::move(piece));
}

void SoapBody::Piece::CopyBytes(uint64_t offset, size_t count, uint8_t* out) const {
  for (std::span<const uint8_t> part : parts) {
    if (!count) return;
    // Parts wholly before offset are skipped; after the first copy offset is 0, so later parts are
    // read from their start.
    if (offset >= part.size()) {
      offset -= part.size();
      continue;
    }
    const size_t take = static_cast<size_t>(std::min<uint64_t>(count, part.size() - offset));
    memcpy(out, part.data() + offset, take);
    out += take;
    count -= take;
    offset = 0;
  }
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
  if (!piece.bytes()) {
    memcpy(out, piece.text.data() + offset, max);
    return max;
  }
  // The bytes of the groups the read touches, in one run (a view when they lie in one part).
  const uint64_t first = offset / 4 * 3;
  // Rounds the end up to a whole group. Offset 5 and max 6 in a 10-byte piece give first 3 and
  // last 9: characters 4 to 11 are encoded, 5 to 10 kept.
  const uint64_t last = std::min<uint64_t>(piece.size, (offset + max + 3) / 4 * 3);
  const auto count = static_cast<size_t>(last - first);
  std::vector<uint8_t> joined;
  const uint8_t* bytes = nullptr;
  if (piece.parts.size() == 1) {
    bytes = piece.parts.front().data() + first;
  } else {
    joined.resize(count);
    piece.CopyBytes(first, count, joined.data());
    bytes = joined.data();
  }
  size_t done = 0;
  size_t at = 0;  // bytes of the run used
  while (done < max) {
    const size_t within = static_cast<size_t>((offset + done) % 4);
    if (within == 0 && max - done >= 4) {
      // Whole groups straight into out: three bytes a group, the last one maybe short.
      const size_t groups = (max - done) / 4;
      const size_t take = std::min(count - at, groups * 3);
      Base64EncodeInto(std::span<const uint8_t>(bytes + at, take), out + done);
      done += groups * 4;
      at += take;
      continue;
    }
    // A group begun before offset, or one that does not fit whole.
    char quad[4];
    const size_t group_bytes = std::min<size_t>(3, count - at);
    Base64EncodeInto(std::span<const uint8_t>(bytes + at, group_bytes), quad);
    const size_t take = std::min(4 - within, max - done);
    memcpy(out + done, quad + within, take);
    done += take;
    // The group's bytes count as used only once its fourth character is out.
    if (within + take == 4) at += group_bytes;
  }
  return done;
}

size_t SoapBody::ReadAt(uint64_t offset, char* out, size_t max) const {
  size_t done = 0;
  uint64_t start = 0;
  for (const Piece& piece : pieces_) {
    if (done == max) break;
    const uint64_t length = piece.Length();
    // Empty pieces and those before the wanted position fail this test and only advance start.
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

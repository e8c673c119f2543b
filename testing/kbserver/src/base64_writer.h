// Base64 of bytes that arrive in pieces, written as it is made: the answers that carry record
// buffers are encoded record by record, never holding the whole buffer beside its text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "testing/kbserver/object_record.h"

namespace zelvo::kbserver {

/// Writes the Base64 (one line, "=" padding) of the bytes it is given, in the order given,
/// exactly as Base64Encode writes the bytes of all the pieces joined: each Add encodes the
/// groups of three it completes and carries at most two bytes to the next; Finish writes the
/// last group with its padding. The text goes at the end of a string, or a piece at a time
/// through a writer, from room kept from piece to piece.
class Base64Writer {
 public:
  /// Appends the text to *out.
  explicit Base64Writer(std::string* out) : out_(out) {}
  /// Passes each piece of text to write. Once write answers false nothing more is written,
  /// and Add and Finish answer false.
  explicit Base64Writer(std::function<bool(std::string_view)> write) : write_(std::move(write)) {}
  Base64Writer(const Base64Writer&) = delete;
  Base64Writer& operator=(const Base64Writer&) = delete;

  bool Add(std::span<const uint8_t> bytes);
  /// Encodes the carried bytes (with padding); later bytes start a new run.
  bool Finish();

 private:
  /// Room for chars characters of text, at the end of the string or in text_.
  char* Room(size_t chars);
  /// Hands the chars characters just written in Room's space to the writer.
  bool Pass(size_t chars);

  std::string* out_ = nullptr;
  std::function<bool(std::string_view)> write_;
  std::string text_;
  uint8_t carry_[2] = {};
  size_t carried_ = 0;
  bool ok_ = true;
};

/// Writes the Base64 of a buffer of count records through base64, a few kilobytes at a time:
/// add(writer, i) adds the i-th record to writer. No records give no text, as an empty
/// buffer does. False once the writer fails.
bool WriteRecordsBase64(Base64Writer* base64, size_t count,
                        const std::function<void(RecordBufferWriter*, size_t)>& add);

}  // namespace zelvo::kbserver

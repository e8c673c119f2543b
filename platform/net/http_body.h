// A request body read piece by piece at any offset, so that a large body is never held whole
// in the form it travels in: the clients copy it to the connection a block at a time, and read
// it again from the start when a request is sent once more.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelvo::net {

class HttpBodySource {
 public:
  /// The body's length in bytes (its Content-Length).
  virtual uint64_t Size() const = 0;
  /// Copies up to max bytes of the body from offset into out; the count copied, less than
  /// max only at the body's end. 0 also when the body cannot be made (the send then fails).
  virtual size_t ReadAt(uint64_t offset, char* out, size_t max) const = 0;

 protected:
  ~HttpBodySource() = default;
};

}  // namespace zelvo::net

// A stream the converter hands on or reads back starts at its beginning.
#pragma once

#include "platform/com/stream.h"

namespace zelvo::zlvmig {

/// Moves stream back to its first byte.
inline HRESULT RewindStream(IStream* stream) {
  const LARGE_INTEGER start{};
  return stream->Seek(start, STREAM_SEEK_SET, nullptr);
}

}  // namespace zelvo::zlvmig

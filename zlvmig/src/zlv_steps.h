// What the conversion steps of flows, index and themes share.
#pragma once

#include <string>
#include <vector>

#include "platform/sys/text.h"
#include "zlvmig/src/zlv_objects.h"

namespace zelvo::zlvmig {

/// The name of an old object record, from the ANSI code page.
inline std::u16string OldName(const std::vector<uint8_t>& record) {
  return AnsiToUtf16(OldText(record, kOldNameAt, kOldNameSize));
}

}  // namespace zelvo::zlvmig

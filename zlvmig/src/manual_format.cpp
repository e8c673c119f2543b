// Object keys and little-endian fields of manual records.
#include "zlvmig/src/manual_format.h"

namespace zelvo::zlvmig {

// Type 1, group 0 and the name "AB" give the bytes 00 01 00 00 41 42 00. Names that differ only
// after an embedded zero give the same key.
std::vector<uint8_t> EncodeObjectKey(uint16_t type, uint16_t group, std::string_view name) {
  const size_t end = name.find('\0');
  if (end != std::string_view::npos) name = name.substr(0, end);
  std::vector<uint8_t> key;
  key.reserve(5 + name.size());
  key.push_back(static_cast<uint8_t>(type >> 8));
  key.push_back(static_cast<uint8_t>(type));
  key.push_back(static_cast<uint8_t>(group >> 8));
  key.push_back(static_cast<uint8_t>(group));
  key.insert(key.end(), name.begin(), name.end());
  key.push_back(0);
  return key;
}

// The offset is compared first so that the subtraction cannot wrap. Offset 3 in a 4-byte record
// leaves 1 byte and reads as 0, which a caller cannot tell from a stored 0.
uint16_t ReadU16(std::span<const uint8_t> bytes, size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 2) return 0;
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

uint32_t ReadU32(std::span<const uint8_t> bytes, size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 4) return 0;
  return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
         (static_cast<uint32_t>(bytes[offset + 2]) << 16) | (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

}  // namespace zelvo::zlvmig

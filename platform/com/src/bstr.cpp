#include "platform/com/bstr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/sys/text.h"

namespace {

// A BSTR block: a 32-bit byte length, the bytes, then zero bytes. Three zero bytes follow the
// text so that a string of odd byte length still ends in a whole zero character.
constexpr size_t kPrefix = sizeof(uint32_t);
constexpr size_t kTerminator = 3;
// Lengths are 32-bit and must leave room for the prefix and terminator.
constexpr UINT kMaxBytes = 0x7FFFFFF0u;

char* BlockOf(BSTR bstr) {
  return reinterpret_cast<char*>(bstr) - kPrefix;
}

// Allocates a BSTR of byte_len bytes copied from bytes, or zeroed when bytes is null.
BSTR AllocBytes(const void* bytes, UINT byte_len) {
  if (byte_len > kMaxBytes) return nullptr;
  char* block = static_cast<char*>(std::malloc(kPrefix + byte_len + kTerminator));
  if (!block) return nullptr;
  const uint32_t length = byte_len;
  std::memcpy(block, &length, kPrefix);
  char* text = block + kPrefix;
  if (bytes) {
    std::memcpy(text, bytes, byte_len);
  } else {
    std::memset(text, 0, byte_len);
  }
  std::memset(text + byte_len, 0, kTerminator);
  return reinterpret_cast<BSTR>(text);
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(StrLen16(text)));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT len) {
  if (len > kMaxBytes / sizeof(OLECHAR)) return nullptr;
  return AllocBytes(text, len * static_cast<UINT>(sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT len) {
  return AllocBytes(bytes, len);
}

BOOL SysReAllocString(BSTR* bstr, const OLECHAR* text) {
  if (!bstr) return FALSE;
  if (!text) {
    SysFreeString(*bstr);
    *bstr = nullptr;
    return TRUE;
  }
  return SysReAllocStringLen(bstr, text, static_cast<UINT>(StrLen16(text)));
}

BOOL SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT len) {
  if (!bstr) return FALSE;
  // The new string is built before the old one goes, so text may point into *bstr. Without
  // text the old characters are kept as far as they reach, as the platform does.
  BSTR fresh = SysAllocStringLen(nullptr, len);
  if (!fresh) return FALSE;
  if (text) {
    std::memcpy(fresh, text, len * sizeof(OLECHAR));
  } else if (*bstr) {
    std::memcpy(fresh, *bstr, std::min(len, SysStringLen(*bstr)) * sizeof(OLECHAR));
  }
  SysFreeString(*bstr);
  *bstr = fresh;
  return TRUE;
}

void SysFreeString(BSTR bstr) {
  if (bstr) std::free(BlockOf(bstr));
}

UINT SysStringLen(BSTR bstr) {
  return SysStringByteLen(bstr) / sizeof(OLECHAR);
}

UINT SysStringByteLen(BSTR bstr) {
  if (!bstr) return 0;
  uint32_t length;
  std::memcpy(&length, BlockOf(bstr), kPrefix);
  return length;
}

Bstr Bstr::FromUtf8(std::string_view text) {
  return Bstr(std::u16string_view(Utf8ToUtf16(text)));
}

std::string Bstr::Utf8() const {
  return Utf16ToUtf8(View());
}

// GUIDs, interface identifiers and their text forms.
#pragma once

#include <cstring>

#include "platform/sys/win_types.h"

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];

  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.Data4[i] != b.Data4[i]) return false;
    return true;
  }
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

constexpr GUID GUID_NULL{};
constexpr IID IID_NULL{};

namespace guid_detail {
constexpr uint32_t HexDigit(char c) {
  return c >= '0' && c <= '9'   ? static_cast<uint32_t>(c - '0')
         : c >= 'a' && c <= 'f' ? static_cast<uint32_t>(c - 'a' + 10)
         : c >= 'A' && c <= 'F' ? static_cast<uint32_t>(c - 'A' + 10)
                                : throw "not a hexadecimal digit";
}
constexpr uint32_t Hex(const char* text, int pos, int digits) {
  uint32_t value = 0;
  for (int i = 0; i < digits; ++i) value = (value << 4) | HexDigit(text[pos + i]);
  return value;
}
}  // namespace guid_detail

/// A GUID from its registry form without braces, "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx",
/// evaluated at compile time.
consteval GUID MakeGuid(const char (&text)[37]) {
  using guid_detail::Hex;
  if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') throw "bad GUID text";
  GUID g{};
  g.Data1 = Hex(text, 0, 8);
  g.Data2 = static_cast<uint16_t>(Hex(text, 9, 4));
  g.Data3 = static_cast<uint16_t>(Hex(text, 14, 4));
  g.Data4[0] = static_cast<uint8_t>(Hex(text, 19, 2));
  g.Data4[1] = static_cast<uint8_t>(Hex(text, 21, 2));
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<uint8_t>(Hex(text, 24 + 2 * i, 2));
  return g;
}

/// The interface identifier of an interface type, declared next to the interface with
/// ZELVO_IID. An interface without a declaration does not compile.
template <class I>
struct IidTraits;

template <class I>
constexpr const IID& IidOf() {
  return IidTraits<I>::value;
}

#define ZELVO_IID(Interface, text)                   \
  template <>                                        \
  struct IidTraits<Interface> {                      \
    static constexpr IID value = MakeGuid(text);     \
  }

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

/// Writes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper case) and a terminator into text.
/// Returns the characters written with the terminator (39), or 0 when max is below 39.
int StringFromGUID2(REFGUID guid, OLECHAR* text, int max);

/// Reads the braced registry form (either case). CO_E_CLASSSTRING for any other text,
/// E_INVALIDARG for null arguments. A text that is not braced is tried as a program
/// identifier through CLSIDFromProgID, as the platform does.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
/// Reads the braced registry form only; E_INVALIDARG for any other text.
HRESULT IIDFromString(LPCOLESTR text, IID* iid);
/// A new random (version 4) GUID from the kernel's random source.
HRESULT CoCreateGuid(GUID* guid);

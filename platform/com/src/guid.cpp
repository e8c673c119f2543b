/*
 * Converts GUIDs to and from braced text and makes random ones. ParseBraced and CoCreateGuid both
 * collect 16 bytes in text order and let GuidOfBytes build the fields, so the result does not
 * depend on the machine's byte order. CLSIDFromString also accepts a ProgID, while IIDFromString
 * takes the braced form alone.
 */
#include "platform/com/guid.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/com/com_runtime.h"
#include "platform/com/hresult.h"

namespace {

constexpr char16_t kHex[] = u"0123456789ABCDEF";

int HexValue(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The GUID whose text form shows bytes in this order (Data1 to Data3 big-endian).
GUID GuidOfBytes(const uint8_t (&bytes)[16]) {
  GUID guid;
  // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit in
  // an int.
  guid.Data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
               static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  guid.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  guid.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
  return guid;
}

// Reads "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" exactly (38 characters, nothing after).
bool ParseBraced(const OLECHAR* text, GUID* out) {
  if (!text || text[0] != '{') return false;
  uint8_t bytes[16];
  int n = 0;
  int pos = 1;
  static constexpr int kDashes[] = {9, 14, 19, 24};
  for (; pos < 37; ++pos) {
    if (pos == kDashes[0] || pos == kDashes[1] || pos == kDashes[2] || pos == kDashes[3]) {
      if (text[pos] != '-') return false;
      continue;
    }
    int high = HexValue(text[pos]);
    // The second digit is read only if the first was valid, so a string that ends early is not
    // read past its terminator.
    int low = high < 0 ? -1 : HexValue(text[pos + 1]);
    if (low < 0) return false;
    bytes[n++] = static_cast<uint8_t>(high << 4 | low);
    // Steps over the second digit. Each group has an even number of digits, so a pair never
    // straddles a dash.
    ++pos;
  }
  if (n != 16 || text[37] != '}' || text[38] != 0) return false;
  *out = GuidOfBytes(bytes);
  return true;
}

// Moves the caller's pointer past the digits and pads with zeros: value 0x1F with 4 digits writes
// 001F.
void PutHex(OLECHAR*& p, uint32_t value, int digits) {
  for (int i = digits - 1; i >= 0; --i) *p++ = kHex[(value >> (4 * i)) & 0xF];
}

}  // namespace

int StringFromGUID2(REFGUID guid, OLECHAR* text, int max) {
  // 38 characters and the terminator, which the returned count includes.
  if (!text || max < 39) return 0;
  OLECHAR* p = text;
  *p++ = '{';
  PutHex(p, guid.Data1, 8);
  *p++ = '-';
  PutHex(p, guid.Data2, 4);
  *p++ = '-';
  PutHex(p, guid.Data3, 4);
  *p++ = '-';
  PutHex(p, guid.Data4[0], 2);
  PutHex(p, guid.Data4[1], 2);
  *p++ = '-';
  for (int i = 2; i < 8; ++i) PutHex(p, guid.Data4[i], 2);
  *p++ = '}';
  *p = 0;
  return 39;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (!text || !clsid) return E_INVALIDARG;
  if (ParseBraced(text, clsid)) return S_OK;
  *clsid = GUID_NULL;
  // Text with an opening brace is a malformed identifier, so it is not looked up as a ProgID.
  if (text[0] == '{') return CO_E_CLASSSTRING;
  HRESULT hr = CLSIDFromProgID(text, clsid);
  return FAILED(hr) ? CO_E_CLASSSTRING : hr;
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
  if (!text || !iid) return E_INVALIDARG;
  if (ParseBraced(text, iid)) return S_OK;
  *iid = GUID_NULL;
  return E_INVALIDARG;
}

HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return E_INVALIDARG;
  uint8_t bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    // May deliver fewer bytes than asked or be interrupted by a signal, so the loop goes on until
    // all 16 are there.
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return E_FAIL;
    }
    got += static_cast<size_t>(n);
  }
  // Keeps the low four bits, so 0xAB becomes 0x4B and the third text group starts with 4.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  *guid = GuidOfBytes(bytes);
  return S_OK;
}

#include "common/shared/zshared.h"
#include "platform/com/safearray.h"

namespace {

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

bool IsKeyChar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

uint8_t AsciiLower(uint8_t c) {
  return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c - 'A' + 'a') : c;
}

// A key exactly as ZIdFromText makes it from its text: ".", then lower-case letters, digits or
// "_" up to the first zero byte, and only zero bytes after it. Any other identifier, even one
// that passes ZIdIsKey (bytes after the text, upper-case letters), is written in hexadecimal so
// that its text reads back as the same 16 bytes.
bool IsTextKey(const unsigned char (&bytes)[16]) {
  if (bytes[0] != '.') return false;
  size_t n = 1;
  for (; n < 16 && bytes[n]; ++n) {
    const unsigned char c = bytes[n];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_')) return false;
  }
  for (size_t i = n; i < 16; ++i)
    if (bytes[i]) return false;
  return n < 16;
}

}  // namespace

bool ZIdIsKeyText(const char* text) {
  if (!text || text[0] != '.') return false;
  size_t n = 1;
  for (; text[n]; ++n) {
    if (n >= 15 || !IsKeyChar(static_cast<unsigned char>(text[n]))) return false;
  }
  return true;
}

bool ZIdIsKey(const ZID& id) {
  char bytes[16];
  memcpy(bytes, &id, sizeof bytes);
  if (bytes[15] != 0) return false;
  return ZIdIsKeyText(bytes);
}

HRESULT ZIdToText(const ZID& id, BSTR* out, bool allow_key) {
  if (!out) return E_POINTER;
  *out = nullptr;
  unsigned char bytes[16];
  memcpy(bytes, &id, sizeof bytes);
  if (allow_key && IsTextKey(bytes)) {
    // Key characters are ASCII: each byte is its own UTF-16 unit.
    OLECHAR text[16];
    size_t n = 0;
    for (; n < 16 && bytes[n]; ++n) text[n] = bytes[n];
    *out = SysAllocStringLen(text, static_cast<UINT>(n));
  } else {
    OLECHAR text[32];
    for (int i = 0; i < 16; ++i) {
      text[2 * i] = kHexDigits[bytes[i] >> 4];
      text[2 * i + 1] = kHexDigits[bytes[i] & 0xF];
    }
    *out = SysAllocStringLen(text, 32);
  }
  return *out ? S_OK : E_OUTOFMEMORY;
}

void ZIdFromText(const OLECHAR* text, ZID* out) {
  if (!out) return;
  uint8_t bytes[16] = {};
  if (text && text[0] == '.') {
    // The low byte of each unit first, then the case: a unit such as U+0143 must not leave an
    // upper-case letter that no text gives back.
    for (int i = 0; i < 16 && text[i]; ++i) bytes[i] = AsciiLower(static_cast<uint8_t>(text[i] & 0xFF));
  } else if (text) {
    // Pairs of digits while both exist; a character at or above "A" counts as code - 55,
    // anything else as code - 48, so nothing is rejected.
    for (int i = 0; i < 16 && text[2 * i] && text[2 * i + 1]; ++i) {
      auto digit = [](char16_t c) -> unsigned {
        if (c >= 'a' && c <= 'z') c = static_cast<char16_t>(c - 'a' + 'A');
        return c >= 'A' ? static_cast<unsigned>(c) - 55u : static_cast<unsigned>(c) - 48u;
      };
      bytes[i] = static_cast<uint8_t>((digit(text[2 * i]) << 4) | digit(text[2 * i + 1]));
    }
  }
  memcpy(out, bytes, sizeof bytes);
}

HRESULT ZIdFromVariant(const VARIANT& value, ZID* out) {
  if (!out) return E_POINTER;
  *out = GUID_NULL;
  const VARIANT* v = &value;
  if (v->vt == (VT_BYREF | VT_VARIANT)) {
    if (!v->pvarVal) return DISP_E_TYPEMISMATCH;
    v = v->pvarVal;
  }
  switch (v->vt) {
    case VT_BSTR:
      ZIdFromText(v->bstrVal, out);
      return S_OK;
    case VT_BYREF | VT_BSTR:
      if (!v->pbstrVal) return DISP_E_TYPEMISMATCH;
      ZIdFromText(*v->pbstrVal, out);
      return S_OK;
    default: {
      std::vector<uint8_t> bytes;
      HRESULT hr = ZBytesFromVariant(*v, &bytes);
      if (FAILED(hr)) return hr;
      if (bytes.size() != sizeof(ZID)) return DISP_E_TYPEMISMATCH;
      memcpy(out, bytes.data(), sizeof(ZID));
      return S_OK;
    }
  }
}

HRESULT ZBytesFromVariant(const VARIANT& value, std::vector<uint8_t>* out) {
  if (!out) return E_POINTER;
  out->clear();
  const VARIANT* v = &value;
  if (v->vt == (VT_BYREF | VT_VARIANT)) {
    if (!v->pvarVal) return DISP_E_TYPEMISMATCH;
    v = v->pvarVal;
  }
  if (v->vt != (VT_ARRAY | VT_UI1) && v->vt != (VT_BYREF | VT_ARRAY | VT_UI1)) return DISP_E_TYPEMISMATCH;
  SAFEARRAY* array = v->vt & VT_BYREF ? (v->pparray ? *v->pparray : nullptr) : v->parray;
  LONG lower = 0, upper = -1;
  if (!array || SafeArrayGetDim(array) != 1 || array->cbElements != 1 ||
      FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)))
    return DISP_E_TYPEMISMATCH;
  const int64_t count = static_cast<int64_t>(upper) - lower + 1;
  if (count <= 0) return S_OK;
  void* data = nullptr;
  HRESULT hr = SafeArrayAccessData(array, &data);
  if (FAILED(hr)) return hr;
  out->assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + count);
  SafeArrayUnaccessData(array);
  return S_OK;
}

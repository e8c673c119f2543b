// Base64 encoding and decoding.
#include "platform/com/base64.h"

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "platform/com/bstr.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t kSkip = -1;

constexpr std::array<int8_t, 128> MakeDecodeTable() {
  std::array<int8_t, 128> table{};
  for (int8_t& entry : table) entry = kSkip;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr std::array<int8_t, 128> kDecode = MakeDecodeTable();

// The value of an alphabet character, or kSkip for any other unit.
template <class Char>
int32_t ValueOf(Char c) {
  const auto unit = static_cast<uint32_t>(static_cast<std::make_unsigned_t<Char>>(c));
  return unit < kDecode.size() ? kDecode[unit] : kSkip;
}

// Writes the Base64EncodedLength characters of bytes into out, which has room for them.
void EncodeInto(std::span<const uint8_t> bytes, Base64Lines lines, char* out) {
  const size_t n = bytes.size();
  const uint8_t* in = bytes.data();
  // Whole lines of 57 bytes (76 characters), each but the last followed by a break; one line
  // of everything when there are no breaks.
  const size_t line_bytes = lines == Base64Lines::kCrLfEvery76 ? kBase64LineLength / 4 * 3 : n;
  size_t i = 0;
  while (i + 3 <= n) {
    if (i > 0 && i % line_bytes == 0) {
      *out++ = '\r';
      *out++ = '\n';
    }
    const size_t stop = std::min(n - (n - i) % 3, i + line_bytes - i % line_bytes);
    for (; i < stop; i += 3) {
      const uint32_t group = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
      out[0] = kAlphabet[(group >> 18) & 0x3F];
      out[1] = kAlphabet[(group >> 12) & 0x3F];
      out[2] = kAlphabet[(group >> 6) & 0x3F];
      out[3] = kAlphabet[group & 0x3F];
      out += 4;
    }
  }
  if (i < n) {
    if (i > 0 && i % line_bytes == 0) {
      *out++ = '\r';
      *out++ = '\n';
    }
    const bool two = i + 1 < n;
    const uint32_t group = (uint32_t{in[i]} << 16) | (two ? uint32_t{in[i + 1]} << 8 : 0);
    out[0] = kAlphabet[(group >> 18) & 0x3F];
    out[1] = kAlphabet[(group >> 12) & 0x3F];
    out[2] = two ? kAlphabet[(group >> 6) & 0x3F] : '=';
    out[3] = '=';
  }
}

template <class Char>
HRESULT DecodeText(std::basic_string_view<Char> text, std::vector<uint8_t>* bytes) {
  if (!bytes) return E_POINTER;
  try {
    // At most three bytes per four characters; no overflow for any size_t.
    std::vector<uint8_t> out(text.size() / 4 * 3 + 2);
    uint8_t* put = out.data();
    const Char* at = text.data();
    const Char* const end = at + text.size();
    uint32_t group = 0;
    int count = 0;
    while (at < end) {
      if (count == 0) {
        // Four alphabet characters at once, until a break, padding or another unit.
        for (; end - at >= 4; at += 4) {
          const int32_t a = ValueOf(at[0]), b = ValueOf(at[1]), c = ValueOf(at[2]), d = ValueOf(at[3]);
          if ((a | b | c | d) < 0) break;
          const auto four = static_cast<uint32_t>((a << 18) | (b << 12) | (c << 6) | d);
          put[0] = static_cast<uint8_t>(four >> 16);
          put[1] = static_cast<uint8_t>(four >> 8);
          put[2] = static_cast<uint8_t>(four);
          put += 3;
        }
        if (at == end) break;
      }
      const Char c = *at++;
      if (c == static_cast<Char>('=')) break;
      const int32_t value = ValueOf(c);
      if (value == kSkip) continue;
      group = (group << 6) | static_cast<uint32_t>(value);
      if (++count == 4) {
        put[0] = static_cast<uint8_t>(group >> 16);
        put[1] = static_cast<uint8_t>(group >> 8);
        put[2] = static_cast<uint8_t>(group);
        put += 3;
        group = 0;
        count = 0;
      }
    }
    if (count == 2) {
      *put++ = static_cast<uint8_t>(group >> 4);
    } else if (count == 3) {
      *put++ = static_cast<uint8_t>(group >> 10);
      *put++ = static_cast<uint8_t>(group >> 2);
    }
    out.resize(static_cast<size_t>(put - out.data()));
    *bytes = std::move(out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::length_error&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace

bool Base64EncodedLength(size_t byte_count, Base64Lines lines, size_t* length) {
  if (!length) return false;
  constexpr size_t kMax = std::numeric_limits<size_t>::max();
  const size_t groups = byte_count / 3 + (byte_count % 3 != 0 ? 1 : 0);
  if (groups > kMax / 4) return false;
  size_t chars = groups * 4;
  if (lines == Base64Lines::kCrLfEvery76 && chars > 0) {
    // A break after every full line but the last.
    const size_t breaks = (chars - 1) / kBase64LineLength;
    if (breaks > (kMax - chars) / 2) return false;
    chars += breaks * 2;
  }
  *length = chars;
  return true;
}

HRESULT Base64Encode(std::span<const uint8_t> bytes, Base64Lines lines, std::string* text) {
  if (!text) return E_POINTER;
  size_t length = 0;
  if (!Base64EncodedLength(bytes.size(), lines, &length)) return E_OUTOFMEMORY;
  try {
    std::string out(length, '\0');
    EncodeInto(bytes, lines, out.data());
    *text = std::move(out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::length_error&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT Base64EncodeToBstr(std::span<const uint8_t> bytes, Base64Lines lines, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  size_t length = 0;
  // A BSTR keeps its length in bytes in 32 bits.
  if (!Base64EncodedLength(bytes.size(), lines, &length) || length > std::numeric_limits<UINT>::max() / 2)
    return E_OUTOFMEMORY;
  std::string ascii;
  HRESULT hr = Base64Encode(bytes, lines, &ascii);
  if (FAILED(hr)) return hr;
  Bstr out = Bstr::Adopt(SysAllocStringLen(nullptr, static_cast<UINT>(length)));
  if (!out.Get()) return E_OUTOFMEMORY;
  for (size_t i = 0; i < length; ++i) out.Get()[i] = static_cast<OLECHAR>(ascii[i]);
  *text = out.Detach();
  return S_OK;
}

HRESULT Base64Decode(std::string_view text, std::vector<uint8_t>* bytes) {
  return DecodeText(text, bytes);
}

HRESULT Base64Decode(std::u16string_view text, std::vector<uint8_t>* bytes) {
  return DecodeText(text, bytes);
}

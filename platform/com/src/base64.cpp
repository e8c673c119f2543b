// Base64 encoding and decoding.
#include "platform/com/base64.h"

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

// Writes the Base64EncodedLength characters of bytes into out, which has room for them.
void EncodeInto(std::span<const uint8_t> bytes, Base64Lines lines, char* out) {
  size_t pos = 0;
  size_t line = 0;
  auto put = [&](char c) {
    if (lines == Base64Lines::kCrLfEvery76 && line == kBase64LineLength) {
      out[pos++] = '\r';
      out[pos++] = '\n';
      line = 0;
    }
    out[pos++] = c;
    ++line;
  };
  const size_t n = bytes.size();
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const uint32_t group = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    put(kAlphabet[(group >> 18) & 0x3F]);
    put(kAlphabet[(group >> 12) & 0x3F]);
    put(kAlphabet[(group >> 6) & 0x3F]);
    put(kAlphabet[group & 0x3F]);
  }
  if (i < n) {
    const bool two = i + 1 < n;
    const uint32_t group = (uint32_t{bytes[i]} << 16) | (two ? uint32_t{bytes[i + 1]} << 8 : 0);
    put(kAlphabet[(group >> 18) & 0x3F]);
    put(kAlphabet[(group >> 12) & 0x3F]);
    put(two ? kAlphabet[(group >> 6) & 0x3F] : '=');
    put('=');
  }
}

template <class Char>
HRESULT DecodeText(std::basic_string_view<Char> text, std::vector<uint8_t>* bytes) {
  if (!bytes) return E_POINTER;
  try {
    std::vector<uint8_t> out(Base64StreamDecoder::MaxDecodedSize(text.size()));
    Base64StreamDecoder decoder;
    size_t size = decoder.Decode(text, out.data());
    size += decoder.Finish(out.data() + size);
    out.resize(size);
    *bytes = std::move(out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::length_error&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace

void Base64EncodeInto(std::span<const uint8_t> bytes, char* out) { EncodeInto(bytes, Base64Lines::kOneLine, out); }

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

const std::array<int8_t, 128> Base64StreamDecoder::kValues = kDecode;

size_t Base64StreamDecoder::Finish(uint8_t* out) {
  size_t written = 0;
  if (count_ == 2) {
    out[written++] = static_cast<uint8_t>(group_ >> 4);
  } else if (count_ == 3) {
    out[written++] = static_cast<uint8_t>(group_ >> 10);
    out[written++] = static_cast<uint8_t>(group_ >> 2);
  }
  group_ = 0;
  count_ = 0;
  ended_ = false;
  return written;
}

#include "platform/sys/code_page.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <string>

namespace {

constexpr char16_t kReplacement = 0xFFFD;
// ICU's substitute for a single byte that some tables leave unassigned.
constexpr char16_t kIcuSubstitute = 0x001A;

}  // namespace

struct CodePageDecoder::Converter {
  UConverter* handle = nullptr;
  ~Converter() {
    if (handle) ucnv_close(handle);
  }
};

std::unique_ptr<CodePageDecoder> CodePageDecoder::Open(UINT code_page) {
  // ICU names every Windows code page it carries "windows-N"; UTF-8 and UTF-16 are read by the
  // callers' own conversions.
  if (code_page == 0 || code_page == 65001 || code_page == 1200 || code_page == 1201) return nullptr;
  const std::string name = "windows-" + std::to_string(code_page);
  auto converter = std::make_unique<Converter>();
  UErrorCode status = U_ZERO_ERROR;
  converter->handle = ucnv_open(name.c_str(), &status);
  if (U_FAILURE(status) || !converter->handle) return nullptr;
  // A byte sequence the code page does not assign becomes U+FFFD.
  status = U_ZERO_ERROR;
  ucnv_setToUCallBack(converter->handle, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return nullptr;
  return std::unique_ptr<CodePageDecoder>(new CodePageDecoder(code_page, std::move(converter)));
}

CodePageDecoder::CodePageDecoder(UINT code_page, std::unique_ptr<Converter> converter)
    : code_page_(code_page), converter_(std::move(converter)) {
  UConverter* handle = converter_->handle;
  if (ucnv_getType(handle) == UCNV_DBCS || ucnv_getType(handle) == UCNV_MBCS) {
    UBool starters[256] = {};
    UErrorCode status = U_ZERO_ERROR;
    ucnv_getStarters(handle, starters, &status);
    if (U_SUCCESS(status)) {
      for (int byte = 0; byte < 256; ++byte) {
        lead_bytes_[byte] = starters[byte] != 0;
        double_byte_ = double_byte_ || lead_bytes_[byte];
      }
    }
  }
  for (int byte = 0; byte < 256; ++byte) {
    single_bytes_[byte] = kReplacement;
    if (lead_bytes_[byte]) continue;
    const char in = static_cast<char>(byte);
    UChar out[4];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_toUChars(handle, out, 4, &in, 1, &status);
    if (U_FAILURE(status) || length != 1) continue;
    if (out[0] == kIcuSubstitute && byte != 0x1A) continue;
    single_bytes_[byte] = out[0];
  }
}

CodePageDecoder::~CodePageDecoder() = default;

void CodePageDecoder::Decode(std::string_view bytes, std::u16string* out) const {
  if (!double_byte_) {
    out->reserve(out->size() + bytes.size());
    for (char byte : bytes) out->push_back(single_bytes_[static_cast<unsigned char>(byte)]);
    return;
  }
  // Pairs are handed to the converter one character at a time, so that an unassigned or
  // broken pair costs one U+FFFD and the byte after it starts afresh.
  size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (!lead_bytes_[byte]) {
      out->push_back(single_bytes_[byte]);
      ++i;
      continue;
    }
    if (i + 1 == bytes.size()) {
      out->push_back(kReplacement);
      break;
    }
    UChar decoded[4];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_toUChars(converter_->handle, decoded, 4, bytes.data() + i, 2, &status);
    if (U_FAILURE(status) || length < 1 || length > 2) {
      out->push_back(kReplacement);
    } else {
      // ICU's substitute for a broken pair, followed by the byte that broke it.
      for (int32_t k = 0; k < length; ++k) out->push_back(decoded[k] == kIcuSubstitute ? kReplacement : decoded[k]);
    }
    i += 2;
  }
}

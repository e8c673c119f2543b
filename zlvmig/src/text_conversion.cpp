// The library's text converter.
#include "zlvmig/src/text_conversion.h"

#include "zlvmig/text/rtf_converter.h"

namespace zelvo::zlvmig {

namespace {

class LibraryTextConverter final : public ZLVTextConverter {
 public:
  HRESULT Convert(std::string_view rtf, bool want_html, std::string* out, bool* is_html) override {
    if (!out || !is_html) return E_POINTER;
    return ConvertRtf(rtf, want_html, out, is_html);
  }
};

}  // namespace

ZLVTextConverter& DefaultTextConverter() {
  static LibraryTextConverter converter;
  return converter;
}

}  // namespace zelvo::zlvmig

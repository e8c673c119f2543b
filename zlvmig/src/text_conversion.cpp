// The library's text converter.
#include "zlvmig/src/text_conversion.h"

#if defined(ZLVMIG_WITH_TEXT)
#include "zlvmig/text/rtf_converter.h"
#endif

namespace zelvo::zlvmig {

namespace {

class LibraryTextConverter final : public ZLVTextConverter {
 public:
  HRESULT Convert(std::string_view rtf, bool want_html, std::string* out, bool* is_html) override {
    if (!out || !is_html) return E_POINTER;
#if defined(ZLVMIG_WITH_TEXT)
    return ConvertRtf(rtf, want_html, out, is_html);
#else
    (void)want_html;
    *out = std::string(rtf);
    *is_html = false;
    return S_OK;
#endif
  }
};

}  // namespace

ZLVTextConverter& DefaultTextConverter() {
  static LibraryTextConverter converter;
  return converter;
}

}  // namespace zelvo::zlvmig

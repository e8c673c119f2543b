// The library's text converter.
#include "zlvmig/src/text_conversion.h"

#include <string>

#include "platform/sys/text.h"

#include "zlvmig/text/rtf_converter.h"
#include "zlvmig/text/rtf_reader.h"

namespace zelvo::zlvmig {

namespace {

class LibraryTextConverter final : public ZLVTextConverter {
 public:
  // Both outputs are required, even when the caller wants no HTML, since the flag tells which
  // format *out holds.
  HRESULT Convert(std::string_view rtf, bool want_html, std::string* out, bool* is_html) override {
    if (!out || !is_html) return E_POINTER;
    return ConvertRtf(rtf, want_html, out, is_html);
  }
};

}  // namespace

// The codes with a text of their own are tested first, and the rest share a general one. Only
// RTF_E_INVALID goes on to look at the text itself, to tell text that is not RTF from malformed
// RTF. The missing code page is not part of the failure code, so it is found from the text again.
std::u16string TextRefusalReason(std::string_view rtf, HRESULT failure) {
  if (failure == RTF_E_TOO_LARGE) return u"el texto es demasiado grande";
  if (failure == RTF_E_CODE_PAGE) {
    return u"el texto está escrito en la página de códigos " + Utf8ToUtf16(std::to_string(RtfMissingCodePage(rtf))) +
           u", que el conversor no tiene";
  }
  if (failure == RTF_E_TOO_MANY_CODE_PAGES) {
    return u"el texto está escrito en más de " + Utf8ToUtf16(std::to_string(kRtfMaxCodePages)) +
           u" páginas de códigos, más de las que el conversor lee en un texto";
  }
  if (failure != RTF_E_INVALID) return u"el conversor de textos falló";
  // The reader takes blanks and line ends before the document's opening.
  const size_t start = rtf.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || rtf.compare(start, 5, "{\\rtf") != 0) return u"el texto no es RTF";
  return u"el texto RTF está mal formado (un escape inválido, grupos anidados en exceso u otra falta)";
}

ZLVTextConverter& DefaultTextConverter() {
  // Made on the first call and shared by all callers; it keeps no state between conversions.
  static LibraryTextConverter converter;
  return converter;
}

}  // namespace zelvo::zlvmig

// A manual's stored text as the converter turns it into an object's content: the picture test,
// then the HTML page (when there is no picture) and the word-processor document. What comes out
// must hold what the converter promises of it: the page is ASCII and loads as well-formed XML
// in the platform's DOM, and the document reads again as RTF.
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/sys/text.h"
#include "platform/xml/dom.h"
#include "zlvmig/text/rtf_converter.h"

namespace {

void CheckPage(const std::string& html) {
  for (char c : html) {
    if (static_cast<unsigned char>(c) >= 0x80) std::abort();
  }
  ComPtr<IXMLDOMDocument2> document;
  if (FAILED(CreateDomDocument(document.Out()))) std::abort();
  VARIANT_BOOL loaded = VARIANT_FALSE;
  if (document->loadXML(Bstr(Utf8ToUtf16(html)).Get(), &loaded) != S_OK || loaded != VARIANT_TRUE) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view rtf(reinterpret_cast<const char*>(data), size);
  bool has_pictures = false;
  const HRESULT read = RtfHasPictures(rtf, &has_pictures);

  std::string out;
  bool is_html = false;
  const HRESULT html = ConvertRtf(rtf, true, &out, &is_html);
  if (SUCCEEDED(html)) {
    // A page is written exactly when the picture test finds no picture.
    if (SUCCEEDED(read) && is_html == has_pictures) std::abort();
    if (is_html) CheckPage(out);
  }

  const HRESULT document = ConvertRtf(rtf, false, &out, &is_html);
  if (SUCCEEDED(document)) {
    if (is_html) std::abort();
    std::string again;
    if (FAILED(ConvertRtf(out, false, &again, &is_html))) std::abort();
  }
  return 0;
}

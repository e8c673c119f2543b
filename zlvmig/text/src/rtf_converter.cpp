/*
 * Chooses between an HTML page and a rewritten RTF document for one text, and answers two
 * questions about a text by running the reader over a small sink. HTML is tried first when wanted;
 * a picture sends the text through a second, full read as a document.
 */
#include "zlvmig/text/rtf_converter.h"

#include "zlvmig/text/src/rtf_writers.h"

namespace {

// Reads until the first \pict and stops there.
class PictureSink final : public RtfSink {
 public:
  bool found() const { return found_; }

  HRESULT OnGroupStart() override { return S_OK; }
  HRESULT OnGroupEnd() override { return S_OK; }
  HRESULT OnControlWord(std::string_view word, bool, int32_t) override {
    if (word != "pict") return S_OK;
    found_ = true;
    // The failing code ends the read early; found_ is set first so the caller can tell this stop
    // from a real error.
    return E_ABORT;
  }
  HRESULT OnControlSymbol(char) override { return S_OK; }
  HRESULT OnText(std::u16string_view) override { return S_OK; }
  HRESULT OnBinary(std::string_view) override { return S_OK; }

 private:
  bool found_ = false;
};

// Takes everything and keeps nothing.
class NullSink final : public RtfSink {
 public:
  HRESULT OnGroupStart() override { return S_OK; }
  HRESULT OnGroupEnd() override { return S_OK; }
  HRESULT OnControlWord(std::string_view, bool, int32_t) override { return S_OK; }
  HRESULT OnControlSymbol(char) override { return S_OK; }
  HRESULT OnText(std::u16string_view) override { return S_OK; }
  HRESULT OnBinary(std::string_view) override { return S_OK; }
};

}  // namespace

HRESULT ConvertRtf(std::string_view rtf, bool want_html, std::string* out, bool* is_html) {
  if (!out || !is_html) return E_POINTER;
  out->clear();
  *is_html = false;
  if (want_html) {
    bool has_picture = false;
    HRESULT hr = WriteRtfAsHtml(rtf, out, &has_picture);
    if (FAILED(hr)) {
      out->clear();
      return hr;
    }
    // With a picture the call succeeds but leaves a partial page in out, which WriteRtfAsDocument
    // clears before writing.
    if (!has_picture) {
      *is_html = true;
      return S_OK;
    }
  }
  return WriteRtfAsDocument(rtf, out);
}

HRESULT RtfHasPictures(std::string_view rtf, bool* has_pictures) {
  if (!has_pictures) return E_POINTER;
  *has_pictures = false;
  PictureSink sink;
  HRESULT hr = ReadRtf(rtf, &sink);
  // Tested before hr, which may hold only the sink's own E_ABORT.
  if (sink.found()) {
    *has_pictures = true;
    return S_OK;
  }
  return hr;
}

UINT RtfMissingCodePage(std::string_view rtf) {
  NullSink sink;
  // Stays 0 unless the reader sets it, even when the read fails.
  UINT code_page = 0;
  (void)ReadRtf(rtf, &sink, &code_page);
  return code_page;
}

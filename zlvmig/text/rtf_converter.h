// The text converter of the manual reader: a manual's stored text is RTF, and it becomes an
// HTML page or a word-processor document (itself RTF) for the object's Content part.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/hresult.h"
#include "zlvmig/text/rtf_reader.h"

/// The largest result ConvertRtf writes. Markup makes HTML larger than its RTF, and \uN
/// makes the document larger than a text of 8-bit characters; a text whose result would
/// pass this is refused rather than held in memory whole.
constexpr size_t kRtfMaxOutputSize = size_t{64} << 20;

/// Converts a stored text. With want_html and no picture in the text (RtfHasPictures), *out is
/// an HTML page and *is_html true: well-formed XML in ASCII (characters outside ASCII are
/// numeric character references, so it reads the same as windows-1252, the charset its meta
/// element names), with paragraphs, bold, italic, underline, font names, sizes and colours,
/// tables and lists, and every text escaped. Otherwise *out is the text written again as an
/// RTF document that word processors open and *is_html false.
/// Returns S_OK; E_POINTER for a null out or is_html; RTF_E_INVALID, RTF_E_TOO_LARGE,
/// RTF_E_CODE_PAGE or RTF_E_TOO_MANY_CODE_PAGES from the reader (rtf_reader.h), or
/// RTF_E_TOO_LARGE for a result larger than kRtfMaxOutputSize; on failure *out is empty and
/// *is_html false.
[[nodiscard]] HRESULT ConvertRtf(std::string_view rtf, bool want_html, std::string* out, bool* is_html);

/// Whether the text holds a picture: a \pict anywhere, also inside \*\shppict, \nonshppict or
/// \object, and not counting "\pict" written as text or lying in \bin data. Returns S_OK;
/// E_POINTER for a null has_pictures; the reader's failure for malformed text (*has_pictures
/// then false).
[[nodiscard]] HRESULT RtfHasPictures(std::string_view rtf, bool* has_pictures);

/// The code page the reading of rtf could not decode: one without a converter
/// (RTF_E_CODE_PAGE), or the one past kRtfMaxCodePages (RTF_E_TOO_MANY_CODE_PAGES); 0 when the
/// reading meets neither.
[[nodiscard]] UINT RtfMissingCodePage(std::string_view rtf);

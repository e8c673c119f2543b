// The text converter of the manual reader: a manual's stored text is RTF, and it becomes an
// HTML page or a word-processor document (itself RTF) for the object's Content part.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/hresult.h"
#include "zlvmig/text/rtf_reader.h"

/// Converts a stored text. With want_html and no picture in the text (RtfHasPictures), *out is
/// an HTML page and *is_html true: well-formed XML in ASCII (characters outside ASCII are
/// numeric character references, so it reads the same as windows-1252, the charset its meta
/// element names), with paragraphs, bold, italic, underline, font names, sizes and colours,
/// tables and lists, and every text escaped. Otherwise *out is the text written again as an
/// RTF document that word processors open and *is_html false.
/// Returns S_OK; E_POINTER for a null out or is_html; RTF_E_INVALID or RTF_E_TOO_LARGE from the
/// reader (rtf_reader.h), *out then empty and *is_html false.
[[nodiscard]] HRESULT ConvertRtf(std::string_view rtf, bool want_html, std::string* out, bool* is_html);

/// Whether the text holds a picture: a \pict anywhere, also inside \*\shppict, \nonshppict or
/// \object, and not counting "\pict" written as text or lying in \bin data. Returns S_OK;
/// E_POINTER for a null has_pictures; the reader's failure for malformed text (*has_pictures
/// then false).
[[nodiscard]] HRESULT RtfHasPictures(std::string_view rtf, bool* has_pictures);

// The two writers behind ConvertRtf, each one pass of the reader.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/hresult.h"
#include "zlvmig/text/rtf_converter.h"

/// Both stop with RTF_E_TOO_LARGE once what they wrote passes kRtfMaxOutputSize.

/// The document as HTML, or S_OK with *has_picture true (and *html unfinished) as soon as a
/// \pict is met: a text with pictures is not written as HTML.
[[nodiscard]] HRESULT WriteRtfAsHtml(std::string_view rtf, std::string* html, bool* has_picture);

/// The document written again as RTF: balanced groups, \bin data as hex digits, every
/// character outside ASCII as \uN with "?" as its fallback.
[[nodiscard]] HRESULT WriteRtfAsDocument(std::string_view rtf, std::string* document);

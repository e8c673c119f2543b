// The text converter the reader hands a manual's stored texts to.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/hresult.h"

namespace zelvo::zlvmig {

/// Turns a stored text (RTF) into an HTML page or a word-processor document.
class ZLVTextConverter {
 public:
  virtual ~ZLVTextConverter() = default;
  /// With want_html and no picture in the text: *out is HTML and *is_html true. Otherwise *out
  /// is a word-processor document (RTF) and *is_html false. A failure leaves *out empty.
  [[nodiscard]] virtual HRESULT Convert(std::string_view rtf, bool want_html, std::string* out,
                                        bool* is_html) = 0;
};

/// Why the converter refused rtf with failure, in words for the transfer log (Spanish): a text
/// that is not RTF, one the reader found malformed, or one too large.
std::u16string TextRefusalReason(std::string_view rtf, HRESULT failure);

/// The library's converter: the bounded RTF converter of zlvmig/text. The object lives as long
/// as the process.
ZLVTextConverter& DefaultTextConverter();

}  // namespace zelvo::zlvmig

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

/// The library's converter: the bounded RTF converter of zlvmig/text. The object lives as long
/// as the process.
ZLVTextConverter& DefaultTextConverter();

}  // namespace zelvo::zlvmig

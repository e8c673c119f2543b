// Texts the tests of the converter and of the manual reader share.
#pragma once

#include <iterator>
#include <string>

namespace rtf_samples {

/// A letter beyond ASCII in each of seventeen code pages, each the code page of a font of its
/// own: one more code page than a reading decodes (kRtfMaxCodePages); the last is 866.
inline std::string SeventeenCodePages() {
  static constexpr int kCodePages[] = {1250, 1251, 1253, 1254, 1255, 1256, 1257, 1258, 874,
                                       437,  850,  852,  855,  857,  862,  10000, 866};
  std::string rtf = "{\\rtf1\\ansi{\\fonttbl";
  for (size_t i = 0; i < std::size(kCodePages); ++i) {
    rtf += "{\\f" + std::to_string(i + 1) + "\\cpg" + std::to_string(kCodePages[i]) + " F;}";
  }
  rtf += "}\\pard ";
  for (size_t i = 0; i < std::size(kCodePages); ++i) rtf += "{\\f" + std::to_string(i + 1) + " \\'e0} ";
  return rtf + "\\par}";
}

}  // namespace rtf_samples

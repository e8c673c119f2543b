// Windows code pages other than the ANSI one, decoded through ICU's converters: the texts of
// files written under another system locale (a Cyrillic, Central European or Japanese one)
// name the code page their bytes are in.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "platform/sys/win_types.h"

class CodePageDecoder {
 public:
  /// The decoder of the Windows code page number code_page (1250, 1251, 932, 874, 437, 10000
  /// and the like); null when the platform has no converter for it (1361, Johab, among them).
  /// UTF-8 and UTF-16 are no code pages here: 65001, 1200 and 1201 give null too.
  static std::unique_ptr<CodePageDecoder> Open(UINT code_page);
  ~CodePageDecoder();
  CodePageDecoder(const CodePageDecoder&) = delete;
  CodePageDecoder& operator=(const CodePageDecoder&) = delete;

  UINT code_page() const { return code_page_; }
  /// Whether some bytes begin a two-byte character (932, 936, 949, 950).
  bool double_byte() const { return double_byte_; }
  /// Whether byte begins a two-byte character; false for every byte of a single-byte page.
  bool IsLeadByte(unsigned char byte) const { return lead_bytes_[byte]; }
  /// The character of each byte standing alone: U+FFFD for a byte the code page leaves
  /// unassigned and for a lead byte.
  const std::array<char16_t, 256>& single_bytes() const { return single_bytes_; }
  /// Appends the characters of bytes to out. A lead byte with no trail byte after it, and a
  /// pair the code page does not assign, give U+FFFD.
  void Decode(std::string_view bytes, std::u16string* out) const;

 private:
  struct Converter;
  CodePageDecoder(UINT code_page, std::unique_ptr<Converter> converter);

  UINT code_page_;
  std::unique_ptr<Converter> converter_;
  bool double_byte_ = false;
  std::array<bool, 256> lead_bytes_{};
  std::array<char16_t, 256> single_bytes_{};
};

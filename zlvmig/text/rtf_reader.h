// A bounded reader of RTF, the stored form of a manual's texts: it splits the input into
// groups, control words and text, and hands them to a sink in order.
//
// The reader decodes text itself: raw 8-bit text and \'hh escapes in the document's code page
// (\ansicpg65001 reads them as UTF-8; any other code page, or none, as Windows-1252, the one
// single-byte table the platform holds; font charsets are not consulted), \uN characters with
// their \ucN fallback skipped, and the character control words (\emdash, \bullet, \lquote,
// \tab, \~ and the like). The sink sees those only as text, and never sees \u, \uc, \' or
// \bin: binary data comes as OnBinary.
//
// Untrusted input is bounded: at most kRtfMaxInputSize bytes, groups nested at most
// kRtfMaxGroupDepth deep, control words of at most 32 letters with at most 10 digits, \bin
// lengths inside what is left of the input. Nothing recurses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/com/hresult.h"

/// The largest RTF text read (the text block chain of a manual counts its bytes in seven
/// decimal digits, so a stored text never comes near it).
constexpr size_t kRtfMaxInputSize = size_t{16} << 20;
/// The deepest nesting of groups read; the document's own group is depth 1.
constexpr int kRtfMaxGroupDepth = 256;

/// Malformed RTF: no "{\rtf" at the start, a truncated or bad \'hh, a control word too long
/// or with too many digits, a \bin with a negative length or running past the end, groups
/// nested deeper than kRtfMaxGroupDepth.
constexpr HRESULT RTF_E_INVALID = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
/// An input larger than kRtfMaxInputSize (ERROR_FILE_TOO_LARGE).
constexpr HRESULT RTF_E_TOO_LARGE = HRESULT_FROM_WIN32(223);

/// What the reader calls, in document order. A failing result stops the reading and is what
/// ReadRtf returns.
class RtfSink {
 public:
  virtual ~RtfSink() = default;
  /// "{": a group opens (the document's own group included).
  virtual HRESULT OnGroupStart() = 0;
  /// "}": the innermost group closes. Groups still open at the end of the input are closed
  /// here before ReadRtf returns.
  virtual HRESULT OnGroupEnd() = 0;
  /// A control word (letters only in word) with its parameter when it has one; also "par"
  /// for a backslash before a line end. The reader has already acted on \ansicpg, which still
  /// comes here.
  virtual HRESULT OnControlWord(std::string_view word, bool has_parameter, int32_t parameter) = 0;
  /// A control symbol the reader does not turn into text: "*" (the next control word names a
  /// destination a reader may skip), ":", "|" and any other symbol outside "\\", "{", "}",
  /// "~", "-", "_" and "'", which come as text.
  virtual HRESULT OnControlSymbol(char symbol) = 0;
  /// A run of text in UTF-16 (surrogate pairs as they came; the view lives until the call
  /// returns). Line ends of the input are not text; NUL bytes are dropped. A long run comes
  /// in several calls of at most 64 Ki code units each, never splitting a UTF-8 character.
  virtual HRESULT OnText(std::u16string_view text) = 0;
  /// The bytes of a \bin, checked to lie inside the input.
  virtual HRESULT OnBinary(std::string_view data) = 0;
};

/// Reads rtf, which must start with "{\rtf" and no further letter (blanks and line ends before
/// it allowed), and calls sink for everything up to the end of the document's own group; what
/// follows it is ignored. Groups left open at the end of the input are closed, a sound reading of a text
/// that lost its last braces. Returns S_OK, RTF_E_TOO_LARGE, RTF_E_INVALID (the sink then has
/// had the calls up to the fault), E_POINTER for a null sink, or the first failure of the sink.
[[nodiscard]] HRESULT ReadRtf(std::string_view rtf, RtfSink* sink);

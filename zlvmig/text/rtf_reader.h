// A bounded reader of RTF, the stored form of a manual's texts: it splits the input into
// groups, control words and text, and hands them to a sink in order.
//
// The reader decodes text itself: raw 8-bit text and \'hh escapes in the code page in force
// (the current font's: its \cpgN, else the code page of its \fcharsetN; else the document's
// \ansicpgN; else Windows-1252), a double-byte code page (932, 936, 949, 950) taking a lead
// byte and its trail byte as one character; \uN characters with their \ucN fallback skipped;
// and the character control words (\emdash, \bullet, \lquote, \tab, \~ and the like). The
// sink sees those only as text, and never sees \u, \uc, \' or \bin: binary data comes as
// OnBinary. A code page is opened at the first byte beyond ASCII written in it (ASCII reads
// the same in all of them), so a font table that names many costs nothing. A code page the
// platform has no converter for is not guessed: its ASCII reads as ASCII, and its first other
// byte stops the reading with RTF_E_CODE_PAGE.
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
/// The most code pages whose text one reading decodes (each is a converter and its tables).
constexpr size_t kRtfMaxCodePages = 16;

/// Malformed RTF: no "{\rtf" at the start, a truncated or bad \'hh, a control word too long
/// or with too many digits, a \bin with a negative length or running past the end, groups
/// nested deeper than kRtfMaxGroupDepth.
constexpr HRESULT RTF_E_INVALID = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
/// An input larger than kRtfMaxInputSize (ERROR_FILE_TOO_LARGE).
constexpr HRESULT RTF_E_TOO_LARGE = HRESULT_FROM_WIN32(223);
/// Text in a code page the platform has no converter for (ERROR_NO_UNICODE_TRANSLATION).
constexpr HRESULT RTF_E_CODE_PAGE = HRESULT_FROM_WIN32(1113);
/// Text in one more code page than kRtfMaxCodePages (ERROR_TOO_MANY_OPEN_FILES).
constexpr HRESULT RTF_E_TOO_MANY_CODE_PAGES = HRESULT_FROM_WIN32(4);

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
  /// for a backslash before a line end. The reader has already acted on the words that choose
  /// the code page (\ansicpg, \fonttbl, \f, \fcharset, \cpg, \deff, \plain), which still come
  /// here.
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
/// that lost its last braces. Returns S_OK, RTF_E_TOO_LARGE, RTF_E_INVALID, RTF_E_CODE_PAGE
/// or RTF_E_TOO_MANY_CODE_PAGES (the sink then has had the calls up to the fault;
/// *missing_code_page, when asked, names the code page the reading could not decode and is 0
/// otherwise), E_POINTER for a null sink, or the first failure of the sink.
[[nodiscard]] HRESULT ReadRtf(std::string_view rtf, RtfSink* sink, UINT* missing_code_page = nullptr);

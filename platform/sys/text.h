// Text conversions: UTF-8, UTF-16 and the ANSI code page (Windows-1252).
#pragma once

#include <string>
#include <string_view>

#include "platform/sys/win_types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_1252 = 1252;
constexpr UINT CP_UTF8 = 65001;

/// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
/// The same into *out, replacing what it held; its storage is reused, so converting many
/// texts into one string allocates only when a text is longer than any before.
void Utf8ToUtf16(std::string_view text, std::u16string* out);
/// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
/// Windows-1252 bytes to UTF-16 (the five unassigned bytes map to their C1 code points).
std::u16string AnsiToUtf16(std::string_view text);
/// Text stored in UTF-8 or in Windows-1252 to UTF-16: bytes that are valid UTF-8 and go beyond
/// ASCII are UTF-8, any others Windows-1252. *utf8 (when given) says whether they were UTF-8.
std::u16string Utf8OrAnsiToUtf16(std::string_view text, bool* utf8 = nullptr);
/// UTF-16 to Windows-1252; characters it cannot hold become "?".
std::string Utf16ToAnsi(std::u16string_view text);
/// The Windows-1252 byte (0 to 255) of a UTF-16 unit, or -1 when the code page lacks it.
int AnsiByteOf(char16_t c);

/// text with every control character (below U+0020, U+007F, and U+0080 to U+009F) written as
/// "\xNN" (two upper-case hexadecimal digits), and the line and paragraph separators U+2028
/// and U+2029 as "\u2028" and "\u2029", so that a line made of it cannot end early, forge
/// another line or steer a terminal.
std::u16string EscapeControls(std::u16string_view text);

/// Upper-cases for case-insensitive comparison of names (registry keys, identifiers), the
/// same whatever the locale.
std::u16string FoldCase(std::u16string_view text);

/// Whether text matches pattern, where any_run in the pattern stands for any run of characters
/// (none included) and any_one for exactly one; every other character matches only itself, a
/// wildcard character in the text included. Compares code units as they stand: fold both
/// beforehand for a case-blind match. Backtracks only to the last any_run, so the time stays
/// within the product of the lengths whatever the pattern.
bool MatchWildcards(std::u16string_view text, std::u16string_view pattern, char16_t any_run,
                    char16_t any_one);

/// Platform-style conversions: code_page is CP_ACP/CP_THREAD_ACP/1252 or CP_UTF8. With an
/// output size of 0 they return the size needed; otherwise the units written, or 0 with
/// ERROR_INSUFFICIENT_BUFFER when the output is too small. A length of -1 means the input is
/// zero-terminated and the terminator is converted too.
int MultiByteToWideChar(UINT code_page, DWORD flags, const char* in, int in_len, WCHAR* out, int out_len);
int WideCharToMultiByte(UINT code_page, DWORD flags, const WCHAR* in, int in_len, char* out, int out_len,
                        const char* default_char, BOOL* used_default);

/// Copies text and a terminator into out, as the platform's locale and date calls answer:
/// with out_size 0 nothing is written and the size needed (terminator included) is returned;
/// a smaller out_size gives 0 with ERROR_INSUFFICIENT_BUFFER; else the units written,
/// terminator included. The caller checks out and out_size (neither null with a size nor
/// negative).
int CopyTextOut(std::u16string_view text, WCHAR* out, int out_size);

/// Length of a zero-terminated UTF-16 text.
size_t StrLen16(const char16_t* text);

// Message files: the texts of message codes by language, kept in a file beside the library that
// uses them, and the formatting of message texts with inserts (FormatMessage).
//
// Message source format (the input of the zmc tool; UTF-8, a leading byte order mark is
// skipped):
//
//   # A comment: a line whose first non-blank character is "#". Blank lines are skipped.
//   0xC0400003 0x2C0A La parte pedida no está en el registro de %1 "%2".
//   0xC0400003 0x0409 The part asked for is not in the record of %1 "%2".
//   0xC1000056 0x2C0A La fecha de inicio es posterior a la de fin.%nCorrija las fechas.
//
// Each message is one line: the code (0x and up to 8 hexadecimal digits, or decimal), the
// language (0x and up to 4 hexadecimal digits, or decimal) and the text, separated by blanks.
// The text runs to the end of the line; blanks at its end are dropped (write \s to keep one).
// A line that ends in a backslash continues on the next: the backslash goes, the next line's
// leading blanks go, and the two parts join with nothing between them. Escapes in the text:
// \\ backslash, \n line feed, \r carriage return, \t tab, \s space, \xHH and \uHHHH (a UTF-16
// unit; not 0); any other backslash sequence is a mistake. Percent sequences (%1 to %99 with an
// optional !format!, %n, %r, %t, %%, %0, ...) are stored as written and take effect when the
// message is formatted. No line break is added at the end of a text. A (code, language) pair
// may appear once.
//
// Message file format (little-endian), as zmc writes it:
//   header, 32 bytes: "ZMSG", u16 version (1), u16 header size (32), u32 entry count,
//     u32 index offset, u32 texts offset, u32 texts size in bytes, u32 CRC-32 of every byte after
//     the header, u32 reserved (0);
//   index: per entry u32 code, u16 language, u16 reserved (0), u32 text offset in bytes from the
//     start of the texts, u32 text length in UTF-16 units; sorted by (code, language), no pair
//     twice;
//   texts: UTF-16LE, not terminated, ending exactly at the end of the file.
// A file that breaks any of these rules, or whose checksum does not match, is refused whole.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/win_errors.h"
#include "platform/sys/win_types.h"

using DWORD_PTR = ULONG_PTR;

/// Compiles message source (the format above) into the bytes of a message file. On a mistake
/// returns false and sets error to "line N: what is wrong"; file is then left empty.
bool CompileMessageSource(std::string_view source, std::vector<BYTE>* file, std::string* error);

/// One message of a message file; text may hold any UTF-16 units, 0 included.
struct MessageEntry {
  DWORD code;
  LANGID language;
  std::u16string text;
};

/// Writes the bytes of a message file holding messages (in any order). False, with file left
/// empty, when a (code, language) pair comes twice or the file would exceed 64 MB.
bool BuildMessageFile(std::vector<MessageEntry> messages, std::vector<BYTE>* file);

/// The language FindMessage takes among the languages held for a message: language neutral (0),
/// preferred, another language with preferred's primary language (the lowest identifier), US
/// English (0x0409), and at last the lowest held. 0 when held is empty.
LANGID ChooseMessageLanguage(const std::vector<LANGID>& held, LANGID preferred);

/// A message file read into memory and checked.
class MessageFile {
 public:
  /// Reads path (UTF-8) and checks it. Returns ERROR_SUCCESS; ERROR_FILE_NOT_FOUND when the file
  /// is missing or cannot be read; ERROR_INVALID_DATA when it is not a message file, is damaged
  /// or cut short, or is larger than 64 MB. On failure the object holds no messages.
  DWORD Load(const std::string& path);
  /// As Load, from bytes already in memory.
  DWORD Parse(std::span<const BYTE> bytes);

  /// The text for exactly this code and language. ERROR_SUCCESS; ERROR_MR_MID_NOT_FOUND when the
  /// file has no message of that code; ERROR_RESOURCE_LANG_NOT_FOUND when it has the code but
  /// not in that language.
  DWORD Find(DWORD code, LANGID language, std::u16string* text) const;

  /// The languages the file holds for code, in ascending order.
  std::vector<LANGID> Languages(DWORD code) const;

  size_t size() const { return count_; }

 private:
  struct Entry {
    DWORD code;
    LANGID language;
    uint32_t offset;  // bytes, from texts_
    uint32_t length;  // UTF-16 units
  };
  Entry EntryAt(size_t index) const;
  size_t LowerBound(DWORD code, LANGID language) const;
  std::u16string TextOf(const Entry& entry) const;

  std::vector<BYTE> bytes_;
  size_t count_ = 0;
  size_t index_ = 0;
  size_t texts_ = 0;
};

/// Looks up a message in the file at path (UTF-8), read anew on every call.
/// A language other than 0, 0x0400 and 0x0800 asks for exactly that language: a message held
/// only in other languages gives ERROR_RESOURCE_LANG_NOT_FOUND, so that the caller can use its
/// own fallback text. Language 0 (also 0x0400, the user's default, and 0x0800, the system's)
/// takes the first of: language neutral (0), the thread's interface language
/// (GetThreadUILanguage, platform/sys/ui_language.h), another
/// language with the same primary language (the lowest identifier), US English (0x0409), and
/// at last the lowest language the file holds for the code.
/// Returns ERROR_SUCCESS with text set, or the error of MessageFile::Load or MessageFile::Find.
DWORD FindMessage(const std::string& path, DWORD code, LANGID language, std::u16string* text);

/// The path of a message file kept beside a library: the library's path (any address inside
/// it, or null for the running program) with its file name replaced by file_name. When the
/// module's path cannot be had, file_name alone (then opened relative to the working folder).
std::string MessageFilePathBeside(HMODULE module, std::string_view file_name);

/// What the platform answers for a system code (FORMAT_MESSAGE_FROM_SYSTEM), with its closing
/// "\r\n": Win32 error codes (0 to 0xFFFF), HRESULT_FROM_WIN32 of them (0x8007xxxx), and the
/// common COM, OLE Automation (DISP_E_*) and storage (STG_E_*) HRESULTs. Every text is held in
/// English and in Spanish: any Spanish language answers Spanish, any other English; language 0
/// (also 0x0400 and 0x0800) is the thread's interface language (GetThreadUILanguage). Some texts
/// hold inserts (STG_E_FILENOTFOUND: "%1 could not be found.", "No se encontró %1."). Returns
/// false, leaving text alone, for a code without a text.
bool SystemMessageText(HRESULT code, LANGID language, std::u16string* text);

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;
/// Ours: source is the UTF-8 path of a message file, looked up as FindMessage does. It stands
/// in for FORMAT_MESSAGE_FROM_HMODULE with a message-table library.
constexpr DWORD FORMAT_MESSAGE_FROM_FILE = 0x00100000;

/// Formats a message into buffer, terminated, and returns the characters written without the
/// terminator.
///
/// The message comes from (in this order of precedence): FORMAT_MESSAGE_FROM_STRING (source is
/// the text, const char* for FormatMessageA, const char16_t* for FormatMessageW);
/// FORMAT_MESSAGE_FROM_FILE (source is the file's path, language as FindMessage); or
/// FORMAT_MESSAGE_FROM_SYSTEM (SystemMessageText). With FROM_FILE or FROM_HMODULE together with
/// FROM_SYSTEM, a code the file lacks is looked up among the system's. FROM_HMODULE alone fails
/// with ERROR_RESOURCE_TYPE_NOT_FOUND: libraries carry no message tables here.
///
/// Inserts: %1 to %99 take arguments[0] to arguments[98]. Without a format, or with !s!, the
/// argument is a pointer to a zero-terminated text: ANSI (const char*) for FormatMessageA,
/// UTF-16 (const char16_t*) for FormatMessageW; !S! (also !ls!/!ws! in A, !hs! in W) takes the
/// other kind. Other formats are printf's for integers held in the argument: d i u x X o with
/// flags, width, precision and the sizes h, l (32 bits), ll, I64 and I (64 bits); c and C a
/// character; an "*" for width or precision takes the next argument, the value the one after.
/// Also: %0 ends the message there, %n is "\r\n", %r "\r", %t a tab, %% "%", "% " a space, %.
/// ".", %! "!"; % with any other character gives that character. The arguments are always an
/// array, with or without FORMAT_MESSAGE_ARGUMENT_ARRAY.
/// FORMAT_MESSAGE_IGNORE_INSERTS copies inserts (with their formats) as they are. A width in
/// FORMAT_MESSAGE_MAX_WIDTH_MASK drops the text's own line breaks (each becomes a space, %n
/// still breaks) and, below 0xFF, wraps lines longer than that width at a blank.
///
/// A message longer than size - 1 characters is cut there (never inside a UTF-16 surrogate
/// pair) and terminated; the return value is then the characters kept and the last error is
/// ERROR_INSUFFICIENT_BUFFER (the platform returns 0 instead: a cut text is more use to callers
/// that show it). A complete message sets the last error to ERROR_SUCCESS.
///
/// Returns 0 with the last error set when no text is formatted: ERROR_INVALID_PARAMETER (no
/// source flag, a null source, buffer or size 0, FORMAT_MESSAGE_ALLOCATE_BUFFER, which is not
/// supported, an insert beyond the arguments, a null text argument, a bad format); the errors
/// of FindMessage; ERROR_MR_MID_NOT_FOUND for a system code without text.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD message_id, DWORD language_id, char* buffer,
                     DWORD size, std::span<const DWORD_PTR> arguments = {});
DWORD FormatMessageW(DWORD flags, const void* source, DWORD message_id, DWORD language_id, char16_t* buffer,
                     DWORD size, std::span<const DWORD_PTR> arguments = {});
inline DWORD FormatMessage(DWORD flags, const void* source, DWORD message_id, DWORD language_id, char* buffer,
                           DWORD size, std::span<const DWORD_PTR> arguments = {}) {
  return FormatMessageA(flags, source, message_id, language_id, buffer, size, arguments);
}
inline DWORD FormatMessage(DWORD flags, const void* source, DWORD message_id, DWORD language_id,
                           char16_t* buffer, DWORD size, std::span<const DWORD_PTR> arguments = {}) {
  return FormatMessageW(flags, source, message_id, language_id, buffer, size, arguments);
}

// The texts of error items: the message file of the system's own codes, the form of each code
// (which message arguments it fills from the caller's argument, and whether it points to a help
// topic), and the system's messages for every other code.
#pragma once

#include <string>

#include "errors/src/error_items.h"
#include "platform/com/variant.h"

/// The message file with the texts of the own codes, beside the error module's library.
inline constexpr char kMessageFileName[] = "ZERRMSG.zmsg";
/// The language of its texts (Spanish, Argentina).
inline constexpr LANGID kMessageLanguage = 0x2C0A;

enum class MessageForm {
  kPlain,       // no arguments, no help topic
  kText,        // %1 = the argument as text
  kHelp,        // as kText, and the help topic
  kObject,      // %1 = class name, %2 = own name of an object (else "Id" and the argument)
  kObjectList,  // %1..%3 = own names of the first items of a collection
};

/// The form of an own code; every code the table does not name takes kText.
MessageForm MessageFormOf(HRESULT code);

/// The message text of code with up to six ANSI arguments (null ones end the list), at most
/// 511 characters, without trailing line breaks. When the message file is missing, holds no
/// Spanish text for code, or the text needs arguments that were not given, the text is
/// "ZELVO Darlix Unknown Error (%X).". The file is read once per process and kept.
std::u16string LookupMessage(HRESULT code, const char* const (&arguments)[6]);

/// "ZELVO Darlix Unknown Error (%X)." for code.
std::u16string UnknownErrorText(HRESULT code);

/// Fills fields for an own code from its form and argument: code, GUID (CLSID_ZErrors), a
/// copy of source, the description and, for the help form, the help topic. Returns the
/// conversion's code (fields then hold no description) when the argument cannot be made a
/// text, E_OUTOFMEMORY when a copy cannot be made, or the system error when the running
/// program's path cannot be read for the help file.
[[nodiscard]] HRESULT FormatOwnError(HRESULT code, BSTR source, VARIANT* argument, ErrorItemFields* fields);

/// Fills fields for a code outside the own facilities: the system's message for code (or the
/// unknown-error text), code, GUID (CLSID_ZErrors), a copy of source, no help topic.
[[nodiscard]] HRESULT FormatSystemError(HRESULT code, BSTR source, ErrorItemFields* fields);

/// The help file of the help form: the running program's path with its extension replaced by
/// "chm". Empty when the path cannot be read.
std::u16string HelpFilePath();
/// program_path with the extension of its file name replaced by "chm"; ".chm" is appended
/// when the file name has no extension (a dot in a folder's name is no extension).
std::u16string HelpFileFor(std::string_view program_path);

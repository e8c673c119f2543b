// Help and the shell's open: HtmlHelp and ShellExecute hand what they are asked to handlers that
// a program or a test may replace.
//
// HtmlHelp records every request (HelpRequests) and gives it to the help handler. The handler at
// the start opens the help file of HH_DISPLAY_TOPIC and HH_HELP_CONTEXT with the shell's open
// (the context cannot be passed on to a viewer) and answers null, as no help window is made; a
// file the shell's open refuses (missing, or nothing to show it) is said in a message box over
// the caller, captioned "Help" ("Ayuda" in Spanish).
//
// ShellExecute with the verb "open" (or none) opens a document, a folder or an address with the
// desktop's own choice: the shell open handler at the start runs xdg-open on it, without a shell
// and without waiting for it. The verb "properties" shows a file's property sheet: the shell
// properties handler at the start runs the zpropsheet program found beside this library on it
// (platform/ui/shell_extensions.h), without waiting for it. Other verbs are not supported.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/window.h"

using DWORD_PTR = ULONG_PTR;

// HtmlHelp commands.
constexpr UINT HH_DISPLAY_TOPIC = 0x0000;
constexpr UINT HH_HELP_FINDER = 0x0000;
constexpr UINT HH_DISPLAY_TOC = 0x0001;
constexpr UINT HH_DISPLAY_INDEX = 0x0002;
constexpr UINT HH_DISPLAY_SEARCH = 0x0003;
constexpr UINT HH_HELP_CONTEXT = 0x000F;
constexpr UINT HH_CLOSE_ALL = 0x0012;

struct HelpRequest {
  HWND caller;
  std::u16string file;  // as given, "file.chm::/topic.htm" forms included
  UINT command;
  DWORD_PTR data;  // the context of HH_HELP_CONTEXT
};
using HelpHandler = std::function<HWND(const HelpRequest& request)>;

/// Records the request and answers what the help handler answers (null for a null file, except
/// HH_CLOSE_ALL, which takes none).
HWND HtmlHelpW(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data);
HWND HtmlHelpA(HWND caller, LPCSTR file, UINT command, DWORD_PTR data);
inline HWND HtmlHelp(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data) {
  return HtmlHelpW(caller, file, command, data);
}
inline HWND HtmlHelp(HWND caller, LPCSTR file, UINT command, DWORD_PTR data) {
  return HtmlHelpA(caller, file, command, data);
}
/// Replaces the help handler (null restores the one at the start); answers the previous one.
HelpHandler SetHelpHandler(HelpHandler handler);
/// The requests HtmlHelp was given, oldest first (at most the last 256).
std::vector<HelpRequest> HelpRequests();
void ClearHelpRequests();

// ShellExecute's answers at or below 32 are errors.
constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_PNF = 3;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_OOM = 8;
constexpr int SE_ERR_NOASSOC = 31;

/// Opens target: an address ("https://...", "mailto:...") as given, or a file or folder's
/// absolute path (UTF-8). True when the opening started.
using ShellOpenHandler = std::function<bool(const std::string& target)>;
/// Replaces the shell open handler (null restores xdg-open); answers the previous one.
ShellOpenHandler SetShellOpenHandler(ShellOpenHandler handler);

/// Shows the property sheet of target, the absolute path of a regular file with property sheet
/// handlers registered. True when the showing started.
using ShellPropertiesHandler = std::function<bool(const std::string& target)>;
/// Replaces the shell properties handler (null restores zpropsheet); answers the previous one.
ShellPropertiesHandler SetShellPropertiesHandler(ShellPropertiesHandler handler);

/// verb null or "open": file is an address (a scheme of two or more letters and a colon) handed
/// on as it is, or a path (relative to directory when given, else to the working folder) that
/// must exist. Answers a value above 32 when the handler started the opening; SE_ERR_FNF for a
/// missing file, SE_ERR_PNF when its folder is missing too, SE_ERR_NOASSOC for another verb or
/// when the handler could not open it. verb "properties": file is a path as above (no address)
/// of a regular file whose type has property sheet handlers; SE_ERR_NOASSOC for a folder or
/// another file that is not regular, or a type without handlers, or when the handler could not
/// start. parameters and show are not used.
HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        int show);
HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show);
inline HINSTANCE ShellExecute(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                              int show) {
  return ShellExecuteW(owner, verb, file, parameters, directory, show);
}

// ShellExecuteEx: the same verbs with the answer in hInstApp and, on failure, the reason in the
// thread's last error (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_NO_ASSOCIATION).
constexpr ULONG SEE_MASK_DEFAULT = 0x00000000;
constexpr ULONG SEE_MASK_INVOKEIDLIST = 0x0000000C;
constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x00000040;
constexpr ULONG SEE_MASK_FLAG_NO_UI = 0x00000400;

struct SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;  // accepted; no mask changes what is done
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;  // out: ShellExecute's answer
  void* lpIDList;
  LPCWSTR lpClass;
  void* hkeyClass;  // not used
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;  // out: always null (the programs started are not handed out)
};
using SHELLEXECUTEINFO = SHELLEXECUTEINFOW;

/// TRUE when the verb started; FALSE for a null or wrongly sized structure
/// (ERROR_INVALID_PARAMETER) or when ShellExecute would fail.
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info);
inline BOOL ShellExecuteEx(SHELLEXECUTEINFOW* info) {
  return ShellExecuteExW(info);
}

// The shared MIME-info database, asked by file name alone: no file is opened or read.

/// The MIME type the database gives a file name by its glob patterns (its extension, or a whole
/// name such as "Makefile"), e.g. "application/pdf" for "informe.pdf"; "application/octet-stream"
/// when no pattern matches. name may be a path; only its last component counts.
std::string MimeTypeOfFileName(std::u16string_view name);
/// Every MIME type whose glob patterns match the file name, as the database lists them: a name
/// whose extension several types claim ("*.pm": Perl module and PageMaker document) has them
/// all. Empty when no pattern matches. name may be a path; only its last component counts.
std::vector<std::string> MimeTypesOfFileName(std::u16string_view name);
/// Whether type is ancestor, is known by ancestor as an alias, or inherits it through its parent
/// types, however far up ("application/x-shellscript" inherits "text/plain"). False when the
/// database does not know type.
bool MimeTypeInherits(const std::string& type, const std::string& ancestor);

// zpropsheet FILE: shows the property sheet of a file with the pages its type's registered
// handlers add (platform/ui/shell_extensions.h), as the shell's "properties" verb does.
//
// Exit status: 0 when the sheet was shown and closed (applied or not); 1 for a wrong command
// line (several files among them: no sheet shows them together); 2 when the file does not exist; 3 when it is not a regular file; 4 when nothing is
// registered for its type; 5 when no handler added a page or the sheet could not be shown; 6
// when there is no display to show it on. Every failure is told on standard error.
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "platform/sys/ui_language.h"
#include "platform/sys/win_errors.h"
#include "platform/ui/display.h"
#include "platform/ui/shell_extensions.h"

namespace {

int Fail(int status, const std::string& path, const std::string& what) {
  std::fprintf(stderr, "zpropsheet: %s: %s\n", path.c_str(), what.c_str());
  return status;
}

constexpr char kUsage[] =
    "usage: zpropsheet FILE\n"
    "Shows the property sheet of FILE. Exit status: 0 after the sheet closes, 1 for a wrong\n"
    "command line, 2 for a missing file, 3 for a path that is not a regular file, 4 when nothing\n"
    "is registered for its type, 5 when no page could be made, 6 when there is no display.\n";

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // The sheet and every page in it speak Spanish, as the desktop does.
  SetProcessPreferredUILanguages(MUI_LANGUAGE_ID, u"0C0A\0", nullptr);
  // A sheet shows the pages of one file; a file manager that runs the desktop entry for a
  // selection of several runs the program once per file.
  if (argc > 2) std::fputs("zpropsheet: several files given: the properties of one file are shown at a time\n", stderr);
  if (argc != 2 || argv[1][0] == '\0') {
    std::fputs(kUsage, stderr);
    return 1;
  }
  const std::string given = argv[1];
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(given, error);
  if (error) return Fail(2, given, "cannot resolve the path: " + error.message());
  const std::u16string path = Utf8ToUtf16(absolute.lexically_normal().string());

  HRESULT hr = CheckFilePropertySheet(path);
  if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND))
    return Fail(2, given, "no such file");
  if (hr == HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE)) return Fail(3, given, "not a regular file");
  if (hr == HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION)) {
    std::string extension = absolute.extension().string();
    return Fail(4, given,
                extension.empty()
                    ? "no property pages are registered for files without an extension"
                    : "no property pages are registered for files of type \"" + extension + "\"");
  }
  if (FAILED(hr)) return Fail(5, given, "cannot show its properties (" + Hex(hr) + ")");
  if (NoDisplayToShowOn())
    return Fail(6, given, "no display to show its properties on (DISPLAY and WAYLAND_DISPLAY are not set)");

  hr = CoInitialize(nullptr);
  if (FAILED(hr)) return Fail(5, given, "cannot start the component runtime (" + Hex(hr) + ")");
  hr = ShowFilePropertySheet(nullptr, path);
  CoUninitialize();
  if (FAILED(hr)) return Fail(5, given, "no property page could be made (" + Hex(hr) + ")");
  return 0;
}

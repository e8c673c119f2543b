// zcli: the command shell. With no argument it shows its version and reads commands; with one
// argument it first runs that script.
#include <cstdio>
#include <string>

#include "platform/com/com_runtime.h"
#include "platform/sys/ui_language.h"
#include "shell/src/shell.h"

int main(int argc, char** argv) {
  // The shell's texts are English, the system's texts it prints too, whatever the user's locale.
  SetProcessPreferredUILanguages(MUI_LANGUAGE_ID, u"0409\0", nullptr);
  if (argc > 2) {
    printf("\nIncorrect Syntax, use: %s [filename.zs] instead.\n", argv[0]);
    return 0;
  }
  HRESULT hr = CoInitialize(nullptr);
  if (FAILED(hr)) {
    printf("The component runtime could not start (%x).\n", static_cast<unsigned>(hr));
    return 1;
  }
  int status = 0;
  {
    zelvo::shell::CZShell shell;
    const std::string first = argc == 2 ? "SCRIPT \"" + std::string(argv[1]) + "\"" : "VER";
    hr = shell.Run(first);
    if (FAILED(hr)) shell.ReportError(hr);
    if (shell.IsConnected(false)) {
      const HRESULT closed = shell.CloseWorkspace();
      if (FAILED(closed)) shell.ReportError(closed);
    }
    printf("\n");
    // A script run without a terminal tells its caller that a line failed.
    if (!shell.terminal() && shell.failed()) status = 1;
  }
  CoUninitialize();
  return status;
}

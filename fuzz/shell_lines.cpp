// Command lines and scripts of the shell: the input is a script's text, cut into lines as the
// SCRIPT command cuts them (comment lines and over-long lines skipped). Each line is masked as
// kept lines are, cut into commands at "\", and each command parsed into its parts, its command
// found by name or alias and the command's line parsed, its variables expanded and checked
// against the command's syntax, as the interpreter does before it runs a command. Nothing is
// run. Each line is also expanded as a prompt text.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/src/command.h"
#include "shell/src/secrets.h"
#include "shell/src/shell.h"
#include "shell/src/shell_text.h"

using namespace zelvo::shell;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The checks print what is wrong with a line on standard output; libFuzzer reports on
  // standard error.
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, STDOUT_FILENO);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CZShell* shell = new CZShell();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    start = end + 1;
    std::erase(line, '\r');
    if (line.empty() || line[0] == '\'' || line[0] == ';' || line.size() > kMaxLineBytes) continue;

    (void)MaskPasswords(line, *shell);
    for (const TextPiece& piece : SplitPieces(line, '\\')) {
      CZCommandLine parsed;
      parsed.Parse(piece.text.c_str());
      std::string name;
      if (!parsed.parameters.empty() && !parsed.parameters.front().empty())
        name = UpperName(parsed.parameters.front().front());
      CZCommand* command = shell->FindCommand(name);
      if (command->Parse(piece.text, *shell)) (void)command->IsHelpRequested();
    }
    std::string prompt;
    (void)ExpandPrompt(nullptr, line, &prompt);
  }
  return 0;
}

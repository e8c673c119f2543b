// The console commands the shell needs from the start: HELP, EXIT, SET, ALIAS, SCRIPT, ECHO,
// REM and PROMPT.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"
#include "platform/sys/win_errors.h"
#include "shell/src/command_set.h"
#include "shell/src/commands.h"
#include "shell/src/listing.h"
#include "shell/src/shell.h"

namespace zelvo::shell {
namespace {

constexpr size_t kMaxVariableName = 255;
// Scripts larger than this are refused rather than read into memory.
constexpr off_t kMaxScriptBytes = 16 << 20;

// SET and ALIAS: "name=value" sets, "name=" removes, "name" reads; no argument lists.
HRESULT NameValueCommand(const std::string& argument, bool has_argument, const NameMap& map, bool variables,
                         CZShell& shell) {
  if (!has_argument) {
    for (const auto& [name, value] : map) printf("%s=%s\n", name.c_str(), value.c_str());
    return S_OK;
  }
  const size_t equals = argument.find('=');
  const std::string name = UpperName(Trim(argument.substr(0, equals)));
  if (name.empty() || name.size() > kMaxVariableName)
    return RaiseShellError(E_INVALIDARG, "A name must have 1 to 255 characters.");
  std::string value;
  if (equals == std::string::npos) {
    auto found = map.find(name);
    if (found != map.end()) value = found->second;
  } else {
    value = argument.substr(equals + 1);
    if (value.empty()) {
      if (variables)
        shell.RemoveVariable(name);
      else
        shell.RemoveAlias(name);
    } else if (variables) {
      shell.SetVariable(name, value);
    } else {
      shell.SetAlias(name, value);
    }
  }
  printf("%s=%s\n", name.c_str(), value.c_str());
  return S_OK;
}

// Reads a script file: a regular file only, bounded in size.
HRESULT ReadScript(const std::string& path, std::string* text) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return RaiseShellError(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "The script '" + path + "' was not found.");
  struct stat facts {};
  if (fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
    const bool folder = S_ISDIR(facts.st_mode);
    close(fd);
    return RaiseShellError(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
                           "'" + path + (folder ? "' is a folder, not a script." : "' is not a file."));
  }
  if (facts.st_size > kMaxScriptBytes) {
    close(fd);
    return RaiseShellError(E_OUTOFMEMORY, "The script " + path + " is larger than 16 MiB.");
  }
  text->clear();
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got < 0) {
      close(fd);
      return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    }
    if (got == 0) break;
    text->append(buffer, static_cast<size_t>(got));
    if (text->size() > static_cast<size_t>(kMaxScriptBytes)) break;
  }
  close(fd);
  return S_OK;
}

// True when text is well-formed UTF-8 (ASCII included).
bool IsUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    const size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
    if (extra == 4 || (extra > 0 && at + extra >= text.size())) return false;
    for (size_t i = 1; i <= extra; ++i)
      if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
    at += extra + 1;
  }
  return true;
}

// A script is text: a file with NUL bytes, or whose lines are mostly not UTF-8, is something
// else given by mistake (a program, an image, a document) and none of it runs.
HRESULT CheckScriptText(const std::string& path, const std::string& text) {
  if (text.find('\0') != std::string::npos)
    return RaiseShellError(E_INVALIDARG, "'" + path + "' is not a script: it holds NUL bytes, as no text does.");
  size_t lines = 0, broken = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    ++lines;
    broken += !IsUtf8(line);
  }
  if (broken * 2 > lines)
    return RaiseShellError(E_INVALIDARG, "'" + path + "' is not a script: most of its lines are not UTF-8 text.");
  return S_OK;
}

// Restores the current directory when the scope ends.
class CurrentDirectory {
 public:
  CurrentDirectory() : fd_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~CurrentDirectory() {
    if (fd_ < 0) return;
    if (fchdir(fd_) != 0) perror("zcli");
    close(fd_);
  }

 private:
  int fd_;
};

}  // namespace

HRESULT CZCmdHelp::Execute(CZShell& shell) {
  if (ParamCount() == 1) return shell.RunLine(Param(1) + " -h", false);
  const bool wide = HasSwitch('w'), pause = HasSwitch('p');
  printf("For more information on a specific command, type HELP command-name\n\n");
  if (!wide)
    printf("Command         Description\n%s %s\n", std::string(15, '-').c_str(),
           std::string(59, '-').c_str());
  int i = 0;
  for (const auto& [name, command] : shell.commands().names()) {
    if (wide) {
      printf("%-15s ", name.c_str());
      if (++i % 4 == 0) printf("\n");
    } else {
      printf("%-15s %s\n", name.c_str(), command->GetDescription());
      if (pause && i % 24 == 21) PauseScreen();
      ++i;
    }
  }
  if (wide) printf("\n");
  return S_OK;
}

HRESULT CZCmdExit::Execute(CZShell& shell) {
  HRESULT hr = S_OK;
  if (shell.IsConnected(false)) hr = shell.RunLine("CLOSE", false);
  // A connection that could not be closed (a flush of its pending changes was refused) stays,
  // and so does the session, so that the changes are not dropped unseen.
  if (SUCCEEDED(hr)) shell.RequestExit();
  return hr;
}

HRESULT CZCmdSet::Execute(CZShell& shell) {
  return NameValueCommand(Param(1), ParamCount() > 0, shell.variables(), true, shell);
}

HRESULT CZCmdAlias::Execute(CZShell& shell) {
  return NameValueCommand(Param(1), ParamCount() > 0, shell.aliases(), false, shell);
}

bool CZCmdEcho::Parse(const std::string& line, CZShell& shell) {
  line_.Parse(line.c_str());
  ExpandVariables(shell);
  return true;
}

HRESULT CZCmdEcho::Execute(CZShell& shell) {
  const std::string state = shell.GetVariable("ECHO");
  if (ParamCount() == 0) {
    printf("%s is %s.\n", TypedName().c_str(), state.empty() ? "ON" : state.c_str());
    return S_OK;
  }
  if (ParamCount() == 1 && (NamesEqual(Param(1), "ON") || NamesEqual(Param(1), "OFF"))) {
    shell.SetVariable("ECHO", Param(1));
    return S_OK;
  }
  if (!state.empty() && !NamesEqual(state, "ON")) return S_OK;
  std::string text;
  for (size_t i = 1; i <= ParamCount(); ++i) text += (i > 1 ? " " : "") + Param(i);
  printf("%s\n", text.c_str());
  return S_OK;
}

bool CZCmdRem::Parse(const std::string& line, CZShell&) {
  line_.Parse(line.c_str());
  return true;
}

HRESULT CZCmdPrompt::Execute(CZShell& shell) {
  if (ParamCount() == 0) return shell.RunLine("SET PROMPT", false);
  const std::string text = Param(1);
  std::string expanded;
  ComPtr<IZWorkspace> workspace;
  shell.GetWorkspace(workspace.Out());
  HRESULT hr = ExpandPrompt(workspace.Get(), text, &expanded);
  if (FAILED(hr)) return hr;
  if (text.find('"') != std::string::npos)
    return RaiseShellError(E_INVALIDARG, "A prompt cannot hold a double quote.");
  return shell.RunLine("SET \"PROMPT=" + text + "\"", false);
}

HRESULT CZCmdScript::Execute(CZShell& shell) {
  const bool halt = HasSwitch('e') || IsYes(shell.GetVariable("SCRIPT_HALT_ON_ERROR"));
  const bool verbose = HasSwitch('v') || IsYes(shell.GetVariable("SCRIPT_VERBOSE"));
  const std::string name = Param(1);
  if (shell.script_depth() >= kMaxScriptDepth)
    return RaiseShellError(E_FAIL, "Scripts run other scripts too deeply (more than 32 levels).");

  std::string path;
  HRESULT hr = shell.ResolveFilePath(name, &path, "PATH_SCRIPT");
  if (FAILED(hr)) {
    struct stat facts {};
    if (stat(name.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode))
      return RaiseShellError(hr, "'" + name + "' is a folder, not a script.");
    return RaiseShellError(hr, "The script '" + name +
                                   "' was not found in the current folder, the program's folder or PATH_SCRIPT.");
  }
  std::string text;
  hr = ReadScript(path, &text);
  if (FAILED(hr)) return hr;
  hr = CheckScriptText(path, text);
  if (FAILED(hr)) return hr;

  struct Line {
    std::string text;
    int number;
  };
  std::vector<Line> lines;
  size_t start = 0;
  int number = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    std::erase(line, '\r');
    if (line.empty() || line[0] == '\'' || line[0] == ';') continue;
    lines.push_back({std::move(line), number});
  }

  const size_t slash = path.rfind('/');
  CurrentDirectory restore;
  if (slash != std::string::npos && chdir(slash == 0 ? "/" : path.substr(0, slash).c_str()) != 0)
    return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);

  ++shell.script_depth();
  hr = S_OK;
  for (const Line& line : lines) {
    if (verbose) printf("%s\r\n", shell.Masked(line.text).c_str());
    hr = shell.RunLine(line.text, true);
    if (FAILED(hr)) {
      // Ctrl-C ends every script that runs, and is shown once, at the prompt.
      if (halt || console::Interrupted()) break;
      // Shown here, so the script's own result does not show it a second time.
      shell.ReportError(hr);
      hr = S_OK;
    }
    // EXIT ends the session once the script is done: its remaining lines still run.
  }
  --shell.script_depth();
  return hr;
}

}  // namespace zelvo::shell

// Help and the shell's open, each through a handler that can be replaced.
#include "platform/ui/shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/sys/text.h"

extern char** environ;

namespace {

constexpr size_t kKeptRequests = 256;

struct ShellState {
  std::mutex lock;
  std::deque<HelpRequest> requests;
  HelpHandler help;
  ShellOpenHandler open;
};

ShellState& State() {
  static auto* state = new ShellState();
  return *state;
}

// Runs xdg-open on target without a shell; a thread of its own waits for it, so that the
// caller never blocks and no child is left a zombie.
bool OpenWithDesktop(const std::string& target) {
  const char* argv[] = {"xdg-open", target.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  int failed = posix_spawnp(&pid, "xdg-open", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return false;
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

HWND OpenHelpFile(const HelpRequest& request) {
  if (request.command != HH_DISPLAY_TOPIC && request.command != HH_HELP_CONTEXT) return nullptr;
  std::u16string file = request.file.substr(0, request.file.find(u"::"));
  ShellExecuteW(request.caller, u"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return nullptr;
}

// True for "scheme:..." with a scheme of two or more characters (so "C:" is no address).
bool IsAddress(std::u16string_view text) {
  size_t colon = text.find(u':');
  if (colon == std::u16string_view::npos || colon < 2) return false;
  for (size_t i = 0; i < colon; ++i) {
    char16_t c = text[i];
    bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
    if (!letter && !(i > 0 && other)) return false;
  }
  return true;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

HINSTANCE Answer(int code) {
  return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(code));
}

bool IsOpenVerb(const char16_t* verb) {
  if (!verb || !verb[0]) return true;
  std::u16string_view v(verb);
  if (v.size() != 4) return false;
  const char16_t* open = u"open";
  for (size_t i = 0; i < 4; ++i)
    if ((v[i] | 0x20) != open[i]) return false;
  return true;
}

}  // namespace

HWND HtmlHelpW(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data) {
  if (!file && command != HH_CLOSE_ALL) return nullptr;
  HelpRequest request{caller, file ? file : u"", command, data};
  HelpHandler handler;
  {
    ShellState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    state.requests.push_back(request);
    if (state.requests.size() > kKeptRequests) state.requests.pop_front();
    handler = state.help;
  }
  return handler ? handler(request) : OpenHelpFile(request);
}

HWND HtmlHelpA(HWND caller, LPCSTR file, UINT command, DWORD_PTR data) {
  if (!file) return HtmlHelpW(caller, nullptr, command, data);
  std::u16string wide = AnsiToUtf16(file);
  return HtmlHelpW(caller, wide.c_str(), command, data);
}

HelpHandler SetHelpHandler(HelpHandler handler) {
  ShellState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  std::swap(state.help, handler);
  return handler;
}

std::vector<HelpRequest> HelpRequests() {
  ShellState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  return std::vector<HelpRequest>(state.requests.begin(), state.requests.end());
}

void ClearHelpRequests() {
  ShellState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  state.requests.clear();
}

ShellOpenHandler SetShellOpenHandler(ShellOpenHandler handler) {
  ShellState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  std::swap(state.open, handler);
  return handler;
}

HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR, LPCWSTR directory, int) {
  if (!IsOpenVerb(verb)) return Answer(SE_ERR_NOASSOC);
  if (!file || !file[0]) return Answer(SE_ERR_FNF);
  std::string target;
  if (IsAddress(file)) {
    target = Utf16ToUtf8(file);
  } else {
    target = Utf16ToUtf8(file);
    if (target[0] != '/') {
      std::string base;
      if (directory && directory[0]) {
        base = Utf16ToUtf8(directory);
      } else {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return Answer(SE_ERR_PNF);
        base = cwd;
      }
      if (base.empty() || base[0] != '/' || !Exists(base)) return Answer(SE_ERR_PNF);
      target = base + (base.back() == '/' ? "" : "/") + target;
    }
    if (!Exists(target)) {
      std::string folder = target.substr(0, target.rfind('/') + 1);
      return Answer(Exists(folder) ? SE_ERR_FNF : SE_ERR_PNF);
    }
  }
  ShellOpenHandler handler;
  {
    ShellState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    handler = state.open;
  }
  bool opened = handler ? handler(target) : OpenWithDesktop(target);
  return Answer(opened ? 42 : SE_ERR_NOASSOC);
}

HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show) {
  auto wide = [](LPCSTR text) { return text ? AnsiToUtf16(text) : std::u16string(); };
  std::u16string w_verb = wide(verb), w_file = wide(file), w_parameters = wide(parameters),
                 w_directory = wide(directory);
  return ShellExecuteW(owner, verb ? w_verb.c_str() : nullptr, file ? w_file.c_str() : nullptr,
                       parameters ? w_parameters.c_str() : nullptr, directory ? w_directory.c_str() : nullptr,
                       show);
}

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

#include "platform/com/class_table.h"
#include "platform/sys/text.h"
#include "platform/sys/ui_language.h"
#include "platform/sys/win_errors.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/shell_extensions.h"

// Carries the Win32 calls for help and for opening files over to a POSIX desktop. The A forms
// widen their strings and go on to the W forms, and ShellExecuteExW turns the code of
// ShellExecuteW into a last error. ShellExecuteW settles the verb and the path, then gives the
// target to a replaceable handler or, when none is set, to a spawned program. HtmlHelpW records
// the request and gives it to its own handler or back into ShellExecuteW. The handlers and the
// kept requests share one mutex, which is released before a handler runs.
extern char** environ;

namespace {

constexpr size_t kKeptRequests = 256;

struct ShellState {
  std::mutex lock;
  std::deque<HelpRequest> requests;
  HelpHandler help;
  ShellOpenHandler open;
  ShellPropertiesHandler properties;
};

// The state is made on first use and not deleted, so a call made while static objects are being
// destroyed still finds a live mutex.
ShellState& State() {
  static auto* state = new ShellState();
  return *state;
}

// Runs program with one argument without a shell; a thread of its own waits for it, so that
// the caller never blocks and no child is left a zombie. search: program is looked for on PATH.
bool StartDetached(const char* program, const std::string& argument, bool search) {
  // The argument travels as one argv entry, so spaces and quotes in it reach the program
  // unchanged.
  const char* argv[] = {program, argument.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  char* const* args = const_cast<char* const*>(argv);
  // Both calls return an error number instead of setting errno; zero means that the child was
  // started.
  int failed = search ? posix_spawnp(&pid, program, &actions, nullptr, args, environ)
                      : posix_spawn(&pid, program, &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return false;
  // pid is copied into the thread, because this frame may be gone while the child still runs.
  std::thread([pid] {
    int status = 0;
    // A signal can interrupt the wait with EINTR; giving up there would leave the child unreaped.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  // True tells only that the program was started; its exit status is dropped by the waiting
  // thread.
  return true;
}

bool OpenWithDesktop(const std::string& target) {
  return StartDetached("xdg-open", target, true);
}

// zpropsheet lives beside this library (the build puts programs and libraries in one folder).
bool ShowPropertiesWithHost(const std::string& target) {
  std::string library = Utf16ToUtf8(ModulePathOf(reinterpret_cast<const void*>(&ShowPropertiesWithHost)));
  size_t slash = library.rfind('/');
  if (slash == std::string::npos) return false;
  // The slash is kept, so "/opt/app/libx.so" gives "/opt/app/zpropsheet".
  std::string program = library.substr(0, slash + 1) + "zpropsheet";
  return StartDetached(program.c_str(), target, false);
}

// The result is null whether or not the file was opened, so a caller cannot read success from it.
HWND OpenHelpFile(const HelpRequest& request) {
  if (request.command != HH_DISPLAY_TOPIC && request.command != HH_HELP_CONTEXT) return nullptr;
  // Cuts the topic off: "guide.chm::/intro.htm" becomes "guide.chm". Without "::" find gives npos,
  // and substr then keeps the whole name.
  std::u16string file = request.file.substr(0, request.file.find(u"::"));
  const HINSTANCE opened =
      ShellExecuteW(request.caller, u"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // ShellExecuteW reports failure as a value of 32 or less and success as a greater one, here 42.
  if (reinterpret_cast<uintptr_t>(opened) <= 32) {
    // A help file that is missing or that nothing can show is said over the caller, as the help
    // viewer says it: the user who asked for help is not left with nothing happening.
    const std::u16string text =
        UiText{u"Cannot open the help file ", u"No se puede abrir el archivo de ayuda "}.Get() + file + u".";
    MessageBoxW(request.caller, text.c_str(), UiText{u"Help", u"Ayuda"}.Get(), MB_OK | MB_ICONWARNING);
  }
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
    // Digits and "+-." count only after the first character: "h2:x" is an address, "2h:x" is not.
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

// verb equals name (lower-case letters) without regard to case.
bool IsVerb(const char16_t* verb, std::u16string_view name) {
  // verb must not be null, since the view measures it up to its terminator.
  std::u16string_view v(verb);
  if (v.size() != name.size()) return false;
  // Setting bit 0x20 turns an ASCII capital into its small letter, 'O' (0x4F) into 'o' (0x6F).
  // This works only while name holds nothing but small letters.
  for (size_t i = 0; i < name.size(); ++i)
    if ((v[i] | 0x20) != name[i]) return false;
  return true;
}

}  // namespace

HWND HtmlHelpW(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data) {
  // Only HH_CLOSE_ALL may come without a file. Other commands without one are refused before they
  // are recorded.
  if (!file && command != HH_CLOSE_ALL) return nullptr;
  HelpRequest request{caller, file ? file : u"", command, data};
  HelpHandler handler;
  {
    ShellState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    state.requests.push_back(request);
    // Past 256 requests the oldest is dropped, so the list holds the latest ones and cannot grow
    // without end.
    if (state.requests.size() > kKeptRequests) state.requests.pop_front();
    // The handler is copied under the lock and called after it. Called inside, a handler that used
    // SetHelpHandler or HelpRequests would lock the same mutex twice.
    handler = state.help;
  }
  return handler ? handler(request) : OpenHelpFile(request);
}

HWND HtmlHelpA(HWND caller, LPCSTR file, UINT command, DWORD_PTR data) {
  // A null file is passed on as null, because HtmlHelpW treats it differently from an empty name.
  if (!file) return HtmlHelpW(caller, nullptr, command, data);
  std::u16string wide = AnsiToUtf16(file);
  return HtmlHelpW(caller, wide.c_str(), command, data);
}

HelpHandler SetHelpHandler(HelpHandler handler) {
  ShellState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  // After the swap the parameter holds the former handler, which the caller can put back later.
  // Setting an empty one restores the built-in behaviour.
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
  bool open = !verb || !verb[0] || IsVerb(verb, u"open");
  // A null verb has already made open true, so IsVerb is not reached with null.
  bool properties = !open && IsVerb(verb, u"properties");
  if (!open && !properties) return Answer(SE_ERR_NOASSOC);
  if (!file || !file[0]) return Answer(SE_ERR_FNF);
  std::string target = Utf16ToUtf8(file);
  // Only the open verb accepts an address, which skips the file checks below. For properties the
  // same text is taken as a path.
  if (!open || !IsAddress(file)) {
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
      // Base "/srv" and file "a.txt" give "/srv/a.txt"; base "/" already ends in a slash and gives
      // "/a.txt".
      target = base + (base.back() == '/' ? "" : "/") + target;
    }
    if (!Exists(target)) {
      // target starts with a slash by now, so rfind finds one: "/a/b.txt" gives "/a/". Whether
      // that folder exists decides between a missing file and a missing path.
      std::string folder = target.substr(0, target.rfind('/') + 1);
      return Answer(Exists(folder) ? SE_ERR_FNF : SE_ERR_PNF);
    }
  }
  ShellState& state = State();
  if (properties) {
    // The check runs before the handler is looked up, so a replaced handler too sees only files
    // that have a property sheet.
    if (FAILED(CheckFilePropertySheet(Utf8ToUtf16(target)))) return Answer(SE_ERR_NOASSOC);
    ShellPropertiesHandler handler;
    {
      std::lock_guard<std::mutex> hold(state.lock);
      handler = state.properties;
    }
    bool shown = handler ? handler(target) : ShowPropertiesWithHost(target);
    return Answer(shown ? 42 : SE_ERR_NOASSOC);
  }
  ShellOpenHandler handler;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    handler = state.open;
  }
  bool opened = handler ? handler(target) : OpenWithDesktop(target);
  return Answer(opened ? 42 : SE_ERR_NOASSOC);
}

ShellPropertiesHandler SetShellPropertiesHandler(ShellPropertiesHandler handler) {
  ShellState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  std::swap(state.properties, handler);
  return handler;
}

HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show) {
  // Gives an empty string for null; the call below then passes null instead of that string, so an
  // absent argument stays absent.
  auto wide = [](LPCSTR text) { return text ? AnsiToUtf16(text) : std::u16string(); };
  std::u16string w_verb = wide(verb), w_file = wide(file), w_parameters = wide(parameters),
                 w_directory = wide(directory);
  return ShellExecuteW(owner, verb ? w_verb.c_str() : nullptr, file ? w_file.c_str() : nullptr,
                       parameters ? w_parameters.c_str() : nullptr, directory ? w_directory.c_str() : nullptr,
                       show);
}

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Cleared on success as well: no process handle is handed out, whatever the caller's mask asks
  // for.
  info->hProcess = nullptr;
  info->hInstApp = ShellExecuteW(info->hwnd, info->lpVerb, info->lpFile, info->lpParameters,
                                 info->lpDirectory, info->nShow);
  // ShellExecuteW answers with 42 or one of these three codes, so whatever passes the switch is a
  // success. The last error is then left as it was.
  switch (static_cast<int>(reinterpret_cast<uintptr_t>(info->hInstApp))) {
    case SE_ERR_FNF:
      SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    case SE_ERR_PNF:
      SetLastError(ERROR_PATH_NOT_FOUND);
      return FALSE;
    case SE_ERR_NOASSOC:
      SetLastError(ERROR_NO_ASSOCIATION);
      return FALSE;
  }
  return TRUE;
}

/*
 * Runs the zcli program as a child process for tests, either on pipes with all input given at once
 * or on a pseudo-terminal driven key by key. A terminal session gathers what the child prints in
 * one growing text; waiting for a text moves a mark through it, so a test alternates between
 * typing and expecting. The fixture holds a server seeded with the sample, and its set-up
 * registers libraries in a sandbox before each test. Time limits bound the waits, so a child that
 * hangs is killed in the end.
 */
#include "shell/tests/shell_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>

#include "platform/registry/registry.h"
#include "platform/sys/text.h"
#include "testing/hr_matchers.h"

namespace shell_test {
namespace {

// The pointers lead into the strings of args, so args must outlive the exec. execv needs the
// closing null.
std::vector<char*> Argv(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(ZCLI_PATH)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Polls every 10 ms. Returns the exit code, or -1 when a signal ended the child, the wait failed
// or the time ran out. max_rss_kb is set only if the child ended before the deadline.
int WaitFor(pid_t pid, std::chrono::seconds timeout, long* max_rss_kb = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    struct rusage usage {};
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid && max_rss_kb) *max_rss_kb = usage.ru_maxrss;
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(10000);
  }
}

}  // namespace

// Standard output and error share one pipe, so the output holds both in the order written. A
// status of 127 can mean that the exec failed.
RunResult RunZcli(const std::string& input, const std::vector<std::string>& args) {
  RunResult result;
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return result;
  std::vector<char*> argv = Argv(args);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    // If the child kept in[1], its own standard input would never reach its end.
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    execv(ZCLI_PATH, argv.data());
    _exit(127);
  }
  close(in[0]);
  // While the parent held this end open, the read below would never see the end of the output.
  close(out[1]);
  // The input is small; write it all, then read to the end.
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  while (written < input.size()) {
    const ssize_t n = write(in[1], input.data() + written, input.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  close(in[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char buffer[4096];
  for (;;) {
    pollfd fd{out[0], POLLIN, 0};
    if (poll(&fd, 1, 1000) < 0) break;
    // A hang-up sets revents too, and the read then returns 0 and ends the loop. A silent second
    // leaves it 0, so the deadline is still checked.
    if (fd.revents) {
      const ssize_t n = read(out[0], buffer, sizeof(buffer));
      if (n <= 0) break;
      result.output.append(buffer, static_cast<size_t>(n));
    }
    if (std::chrono::steady_clock::now() > deadline) break;
  }
  close(out[0]);
  result.status = WaitFor(pid, std::chrono::seconds(30), &result.max_rss_kb);
  return result;
}

TerminalSession::TerminalSession(const std::vector<std::string>& args) {
  std::vector<char*> argv = Argv(args);
  struct winsize size {};
  size.ws_row = 50;
  size.ws_col = 200;
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    setenv("TERM", "dumb", 1);
    execv(ZCLI_PATH, argv.data());
    _exit(127);
  }
}

TerminalSession::~TerminalSession() {
  // Wait sets pid_ to -1 once the child is reaped; kill with -1 would signal every process the
  // user may signal.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

// False means silence, an error or a closed terminal alike.
bool TerminalSession::ReadSome(std::chrono::milliseconds timeout) {
  pollfd fd{master_, POLLIN, 0};
  if (poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char buffer[4096];
  const ssize_t n = read(master_, buffer, sizeof(buffer));
  if (n <= 0) return false;
  screen_.append(buffer, static_cast<size_t>(n));
  return true;
}

// The search starts after the last match, so expecting the same prompt twice needs two prompts.
// Text that already arrived is found without waiting.
bool TerminalSession::Expect(const std::string& text, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const size_t found = screen_.find(text, seen_);
    if (found != std::string::npos) {
      seen_ = found + text.size();
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    ReadSome(std::chrono::milliseconds(100));
  }
}

void TerminalSession::Type(const std::string& text) {
  // The editor sets the terminal up after it shows its prompt; keys that came before would be
  // echoed twice. It reads with the terminal's echo off (as a hidden line or a key is read too):
  // the keys go once it is (at most 30 s). Ctrl-C alone goes at once: the terminal makes it a
  // signal whatever reads, and it is typed to stop what runs.
  for (int waited = 0; text != "\x03" && waited < 30000; waited += 2) {
    struct termios settings {};
    if (tcgetattr(master_, &settings) != 0 || (settings.c_lflag & ECHO) == 0) break;
    usleep(2000);
  }
  for (char c : text) {
    // One key at a time, as typed.
    if (write(master_, &c, 1) != 1) return;
    usleep(2000);
  }
}

// Reads while it waits, since a child blocked on a full terminal could not exit. On timeout it
// returns -1 and leaves the child to the destructor.
int TerminalSession::Wait(std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // Output can outlast the process; this takes what is left.
      while (ReadSome(std::chrono::milliseconds(50))) {
      }
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ReadSome(std::chrono::milliseconds(50));
  }
  return -1;
}

namespace {
zelvo::kbserver::ServerOptions SampleServer() {
  zelvo::kbserver::ServerOptions options;
  options.seed_sample = true;
  return options;
}
}  // namespace

ShellTest::ShellTest() : server_(SampleServer()) {}

void ShellTest::SetUp() {
  ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZERROR_PATH));
  ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZCOMMON_PATH));
  ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZIO_PATH));
  ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZSECURITY_PATH));
  // Reports go to the stand-in's report service.
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\ZELVO\\ErrorReport", 0, nullptr, 0,
                                          KEY_ALL_ACCESS, nullptr, &key, nullptr));
  const std::u16string url = Utf8ToUtf16(server_.ReportUrl());
  // The size is in bytes and counts the closing null: 10 characters give 22.
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetValueEx(key, u"ErrorReportUrl", 0, REG_SZ, reinterpret_cast<const BYTE*>(url.c_str()),
                          static_cast<DWORD>((url.size() + 1) * sizeof(char16_t))));
  RegCloseKey(key);
}

// Has no line end: piped input adds a line feed, a terminal a carriage return.
std::string ShellTest::ConnectLine(const std::string& rest) const {
  return "CONNECT " + server_.BaseUrl() + (rest.empty() ? "" : " " + rest);
}

bool ShellTest::ConnectWithPendingFolder(TerminalSession& terminal, const std::string& name) const {
  if (!terminal.Expect("ZCLI>")) return false;
  for (const std::string& line : {ConnectLine(), std::string("SET FLUSH_SKIP=0"), "MKDIR " + name}) {
    terminal.Type(line + "\r");
    if (!terminal.Expect("Admin:/>")) return false;
  }
  return true;
}

// A folder within name must already exist. The temporary stream closes with its statement, so the
// file is complete on return.
std::string ShellTest::WriteFile(const std::string& name, const std::string& text) const {
  const std::string path = folder() + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Matches do not overlap: "aa" occurs twice in "aaaa". The needle must not be empty, or the search
// would never advance.
size_t Count(const std::string& haystack, const std::string& needle) {
  size_t count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size()))
    ++count;
  return count;
}

}  // namespace shell_test

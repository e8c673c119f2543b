#include "platform/sys/process.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kForwarded[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// The children of this process that are in its session, from /proc (zombies included).
std::vector<pid_t> ChildrenInSession() {
  std::vector<pid_t> children;
  const pid_t self = getpid();
  const pid_t session = getsid(0);
  DIR* proc = opendir("/proc");
  if (!proc) return children;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || !end || *end) continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    // "pid (name) state ppid pgrp session ...": the name may hold blanks and parentheses.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long parent = 0, group = 0, its_session = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %ld %ld %ld", &state, &parent, &group, &its_session) != 4)
      continue;
    if (parent == self && its_session == session) children.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return children;
}

std::string CommandLine(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (text.size() > 200) text.resize(200);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  for (char& c : text)
    if (c == '\0') c = ' ';
  return text;
}

// Waits at most ms for one of the signals in set; the signal, or 0 when none came.
int WaitForSignal(const sigset_t& set, long ms) {
  timespec wait{ms / 1000, (ms % 1000) * 1000000};
  const int number = sigtimedwait(&set, nullptr, &wait);
  return number > 0 ? number : 0;
}

// Ends this process as the program ended.
[[noreturn]] void EndAs(int status) {
  if (WIFSIGNALED(status)) {
    const int number = WTERMSIG(status);
    // The program left its own core, if any.
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    struct sigaction usual {};
    usual.sa_handler = SIG_DFL;
    sigaction(number, &usual, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, number);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
    raise(number);
    _exit(128 + number);
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

}  // namespace

bool WaitForHelpersAtExit(const char* name, int patience_ms) {
  // The signals the waiting process takes itself are held from before the split, so that none
  // is lost before it waits for them.
  sigset_t watched, before;
  sigemptyset(&watched);
  sigaddset(&watched, SIGCHLD);
  for (int number : kForwarded) sigaddset(&watched, number);
  if (sigprocmask(SIG_BLOCK, &watched, &before) != 0) return false;
  // What a helper leaves when its parent ends comes to this process, not to the system's first.
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return false;
  }
  const pid_t watcher = getpid();
  const pid_t program = fork();
  if (program < 0) {
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return false;
  }
  if (program == 0) {
    // Killed with the process that waits for it (by SIGKILL, which cannot be passed on).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != watcher) _exit(1);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return true;
  }

  int status = 0;
  bool ended = false;
  while (!ended) {
    const int number = WaitForSignal(watched, 1000);
    if (number && number != SIGCHLD) kill(program, number);
    for (int code = 0;;) {
      const pid_t reaped = waitpid(-1, &code, WNOHANG);
      if (reaped <= 0) break;
      if (reaped == program) {
        status = code;
        ended = true;
      }
    }
  }

  // The program's helpers end once it has: each is waited for, at most the patience.
  const auto deadline = Clock::now() + std::chrono::milliseconds(patience_ms);
  for (;;) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    const std::vector<pid_t> left = ChildrenInSession();
    if (left.empty()) break;
    if (Clock::now() >= deadline) {
      for (pid_t pid : left)
        std::fprintf(stderr, "%s: process %d it started is still running: %s\n", name, static_cast<int>(pid),
                     CommandLine(pid).c_str());
      break;
    }
    const int number = WaitForSignal(watched, 50);
    if (number && number != SIGCHLD) break;  // asked to end: not waited for any longer
  }
  EndAs(status);
}

/*
 * Drives a live X display for tests by running command-line tools through the shell and reading
 * numbers and names out of the text they print. Run is the base: it forks the tool and polls its
 * pipe, calling the caller's pump between polls so the test's own windows keep answering. Property
 * and the window queries build on Run, while WaitUntil repeats such queries until they hold or
 * time runs out. PinX11TestEnvironment has to come before Qt starts, because Qt reads its platform
 * from the environment.
 */
#include "platform/ui/testing/x11_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "platform/ui/testing/ui_test_env.h"

namespace zelvo::ui::x11 {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kMaxOutput = 1 << 20;

// The pause follows the pump too, so the polling loops don't spin when the pump returns at once.
void PumpOrSleep(const Pump& pump) {
  if (pump) pump();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Takes the first word that is entirely a non-zero number; base 0 accepts decimal and 0x forms. In
// "window id # 0x20000a" the words before the last fail to parse, and the result is 2097162. No
// such word gives 0, which callers treat as no window.
unsigned long ParseId(const std::string& text) {
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    char* end = nullptr;
    unsigned long value = std::strtoul(word.c_str(), &end, 0);
    if (end && *end == 0 && value) return value;
  }
  return 0;
}

// Quotes a word for sh -c.
std::string Quoted(const std::string& word) {
  // A single quote can't be escaped inside single quotes, so each one closes the string, adds \'
  // and reopens it: it's becomes 'it'\''s'.
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

bool PinX11TestEnvironment() {
  PinUiTestEnvironment();
  // Must follow PinUiTestEnvironment, which sets the same variable to offscreen.
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::fprintf(stderr, "DISPLAY is not set: run this program under platform/ui/testing/x11_session\n");
    return false;
  }
  return true;
}

std::string Run(const std::string& command, const Pump& pump, int* status, int timeout_ms) {
  // Stays -1 on every early return, so a caller can tell a timeout from a command that ended with
  // a status.
  if (status) *status = -1;
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit skips the exit handlers and stdio buffers copied from the
    // test process.
    _exit(127);
  }
  // While the parent held this write end, read would never report end of file.
  close(out[1]);
  // A blocking read would stop the pump and the deadline check while the command is silent.
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  std::string text;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  bool open = true;
  int code = 0;
  bool ended = false;
  while (!ended || open) {
    if (open) {
      char buffer[4096];
      ssize_t n;
      // Reading goes on past the cap and drops the excess, so a talkative command doesn't stall on
      // a full pipe.
      while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        if (text.size() < kMaxOutput) text.append(buffer, static_cast<size_t>(n));
      // 0 means every writer has closed; -1 is usually just no data yet, so the pipe stays open.
      if (n == 0) open = false;
    }
    if (!ended && waitpid(pid, &code, WNOHANG) == pid) ended = true;
    if (ended && open) {
      // Whatever the command left in the pipe is read at once; a child it left behind keeping
      // the pipe open does not hold the test.
      char buffer[4096];
      ssize_t n;
      while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        if (text.size() < kMaxOutput) text.append(buffer, static_cast<size_t>(n));
      open = false;
    }
    if (ended && !open) break;
    // A command that has ended has already left the loop, so the pid killed here is still an
    // unreaped child. The output read so far is returned.
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &code, 0);
      close(out[0]);
      return text;
    }
    PumpOrSleep(pump);
  }
  close(out[0]);
  if (status) *status = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
  return text;
}

// The condition is tested before the clock, so it runs at least once even with a timeout of 0.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms, const Pump& pump) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (done()) return true;
    if (Clock::now() > deadline) return false;
    PumpOrSleep(pump);
  }
}

bool WaitForManager(int timeout_ms) {
  // The manager names its check window on the root window and on that window itself; a stale
  // name left by a manager that died is not taken.
  const bool ready = WaitUntil(
      [] {
        const unsigned long check = ParseId(Property(0, "_NET_SUPPORTING_WM_CHECK"));
        return check != 0 && ParseId(Property(check, "_NET_SUPPORTING_WM_CHECK")) == check;
      },
      timeout_ms);
  if (!ready) std::fprintf(stderr, "the window manager is not running on this display\n");
  return ready;
}

bool WaitManaged(unsigned long window, const Pump& pump, int timeout_ms) {
  const std::string id = std::to_string(window);
  return WaitUntil(
      [&] {
        // The tests run cheapest-to-fail first, each starting a process only if the one before
        // held; xprop prints '=' only when the property is set.
        return Run("xwininfo -id " + id + " 2>/dev/null", pump).find("Map State: IsViewable") != std::string::npos &&
               Property(window, "WM_STATE", pump).find("Normal") != std::string::npos &&
               Property(window, "_NET_FRAME_EXTENTS", pump).find('=') != std::string::npos;
      },
      timeout_ms, pump);
}

unsigned long FindWindow(const std::string& title, const Pump& pump, int timeout_ms) {
  // Every shown window with a name, and its name as xprop prints it in UTF-8 (quotes and
  // backslashes escaped).
  std::string printed = " = \"";
  for (char c : title) printed += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
  printed += "\"";
  const std::string list =
      "for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do "
      "echo \"$id $(LC_ALL=C.UTF-8 xprop -id $id _NET_WM_NAME 2>/dev/null)\"; done";
  unsigned long found = 0;
  WaitUntil(
      [&] {
        std::istringstream lines(Run(list, pump));
        for (std::string line; std::getline(lines, line);) {
          size_t at = line.find(printed);
          // The match must reach the end of the line, so the title Log doesn't find a window
          // called Log 2.
          if (at != std::string::npos && at + printed.size() == line.size()) {
            found = std::strtoul(line.c_str(), nullptr, 10);
            return found != 0;
          }
        }
        return false;
      },
      timeout_ms, pump);
  // A window can be visible before the manager has framed it, so a match alone isn't enough.
  if (found && !WaitManaged(found, pump, timeout_ms)) return 0;
  return found;
}

bool WindowGeometry(unsigned long window, Geometry* geometry, const Pump& pump) {
  std::istringstream lines(Run("xwininfo -id " + std::to_string(window) + " 2>/dev/null", pump));
  int found = 0;
  for (std::string line; std::getline(lines, line);) {
    auto value = [&line](const char* label, int* out) {
      size_t at = line.find(label);
      if (at == std::string::npos) return false;
      *out = std::atoi(line.c_str() + at + std::char_traits<char>::length(label));
      return true;
    };
    found += value("Absolute upper-left X:", &geometry->x);
    found += value("Absolute upper-left Y:", &geometry->y);
    found += value("Width:", &geometry->width);
    found += value("Height:", &geometry->height);
  }
  // Each label found adds one, so a vanished window, which prints nothing, gives false.
  return found == 4;
}

bool FrameExtents(unsigned long window, int extents[4], const Pump& pump) {
  std::string text = Property(window, "_NET_FRAME_EXTENTS", pump);
  size_t at = text.find('=');
  if (at == std::string::npos) return false;
  return std::sscanf(text.c_str() + at + 1, " %d, %d, %d, %d", &extents[0], &extents[1], &extents[2], &extents[3]) ==
         4;
}

std::string Property(unsigned long window, const std::string& name, const Pump& pump) {
  // LC_ALL lets xprop print UTF-8 names as they are, the form FindWindow compares with.
  std::string target = window ? "-id " + std::to_string(window) : std::string("-root");
  return Run("LC_ALL=C.UTF-8 xprop " + target + " " + Quoted(name) + " 2>/dev/null", pump);
}

std::string ProgramPid(long started) {
  // The trailing newline is trimmed below so that the pid can go straight into another command
  // line.
  std::string pid = Run("pgrep -o -P " + std::to_string(started));
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
  return pid.empty() ? std::to_string(started) : pid;
}

unsigned long ActiveWindow(const Pump& pump) {
  return ParseId(Run("xdotool getwindowfocus 2>/dev/null", pump));
}

QImage Screenshot() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->grabWindow(0).toImage() : QImage();
}

}  // namespace zelvo::ui::x11

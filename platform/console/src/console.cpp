#include "platform/console/console.h"

#include <editline/readline.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zelvo::console {
namespace {

bool StdinIsTerminal() {
  static const bool terminal = isatty(STDIN_FILENO) == 1;
  return terminal;
}

// Ctrl-C once CatchInterrupts ran: the flag, and whether waits at the terminal end on it.
volatile sig_atomic_t g_interrupted = 0;
bool g_catching_interrupts = false;

void OnInterrupt(int) {
  g_interrupted = 1;
}

// What InputBuffer::Get gives when Ctrl-C ended the wait.
constexpr int kInterruptedByte = -3;

// Standard input read in blocks and handed out byte by byte, so that lines, keys and hidden
// lines read from a pipe share one position. A terminal is read one byte at a time, so that
// nothing typed ahead is held here while the line editor reads the terminal itself.
class InputBuffer {
 public:
  /// The next byte, or -1 at the end of the input (-2 when reading failed, kInterruptedByte
  /// when Ctrl-C ended the wait at the terminal).
  int Get() {
    if (pos_ == len_) {
      if (ended_) return -1;
      const bool interruptible = g_catching_interrupts && StdinIsTerminal();
      ssize_t got;
      for (;;) {
        if (interruptible) {
          // The handler restarts reads; a wait in poll is never restarted, so Ctrl-C ends it.
          pollfd fd{STDIN_FILENO, POLLIN, 0};
          if (poll(&fd, 1, -1) < 0) {
            if (errno != EINTR) return -2;
            if (g_interrupted) return kInterruptedByte;
            continue;
          }
        }
        got = read(STDIN_FILENO, data_, StdinIsTerminal() ? 1 : sizeof(data_));
        if (got >= 0 || errno != EINTR) break;
      }
      if (got < 0) return -2;
      if (got == 0) {
        ended_ = true;
        return -1;
      }
      pos_ = 0;
      len_ = static_cast<size_t>(got);
    }
    return static_cast<unsigned char>(data_[pos_++]);
  }
  /// Gives the byte Get just answered back, so that the next Get answers it again.
  void Unget() {
    if (pos_ > 0) --pos_;
  }
  /// Drops an LF that follows a CR just read.
  void SkipLineFeed() {
    int c = Get();
    if (c != '\n' && c >= 0) --pos_;
  }

 private:
  char data_[4096];
  size_t pos_ = 0;
  size_t len_ = 0;
  bool ended_ = false;
};

InputBuffer& Input() {
  static InputBuffer buffer;
  return buffer;
}

// Reads a line from the shared buffer (terminal or not: the terminal then delivers whole lines
// in its canonical mode).
ReadResult ReadPlainLine(size_t max_bytes, std::string* line) {
  line->clear();
  bool too_long = false;
  bool any = false;
  for (;;) {
    int c = Input().Get();
    if (c == -2) return ReadResult::kError;
    if (c == kInterruptedByte) {
      Wipe(line);
      return ReadResult::kInterrupted;
    }
    if (c == -1) {
      if (!any) return ReadResult::kEnd;
      break;
    }
    any = true;
    if (c == '\n') break;
    if (c == '\r') {
      Input().SkipLineFeed();
      break;
    }
    if (line->size() >= max_bytes) {
      too_long = true;
      continue;
    }
    line->push_back(static_cast<char>(c));
  }
  if (too_long) {
    Wipe(line);
    return ReadResult::kTooLong;
  }
  return ReadResult::kLine;
}

// The terminal's settings while echo is off, restored when a signal ends the program.
struct termios g_saved_settings;
volatile sig_atomic_t g_settings_changed = 0;

void RestoreAndRaise(int signal_number) {
  if (g_settings_changed) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_settings);
  ::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Changes the terminal's local modes for the life of the scope.
class TerminalModes {
 public:
  explicit TerminalModes(tcflag_t clear) {
    if (tcgetattr(STDIN_FILENO, &g_saved_settings) != 0) return;
    struct termios changed = g_saved_settings;
    changed.c_lflag &= ~clear;
    changed.c_cc[VMIN] = 1;
    changed.c_cc[VTIME] = 0;
    struct sigaction action {};
    action.sa_handler = RestoreAndRaise;
    sigemptyset(&action.sa_mask);
    // A caught Ctrl-C ends the wait instead of the program; the scope then restores the modes.
    for (int i = 0; i < 3; ++i) {
      replaced_[i] = !(kSignals[i] == SIGINT && g_catching_interrupts);
      if (replaced_[i]) sigaction(kSignals[i], &action, &old_actions_[i]);
    }
    g_settings_changed = 1;
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &changed) != 0) {
      Restore();
      return;
    }
    active_ = true;
  }
  ~TerminalModes() {
    if (active_) Restore();
  }
  bool active() const { return active_; }

 private:
  void Restore() {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_settings);
    g_settings_changed = 0;
    for (int i = 0; i < 3; ++i)
      if (replaced_[i]) sigaction(kSignals[i], &old_actions_[i], nullptr);
  }
  static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction old_actions_[3];
  bool replaced_[3] = {};
  bool active_ = false;
};

// The line editor's source of characters: the shared input, so that Ctrl-C ends the wait for a
// line as it ends other waits. The editor takes one character per call: a UTF-8 sequence is
// decoded here (a broken one gives U+FFFD). The end of the input, a failure and Ctrl-C end
// the line with nothing.
bool g_editor_interrupted = false;

int EditorGetc(FILE*) {
  const int first = Input().Get();
  g_editor_interrupted = first == kInterruptedByte;
  if (first < 0) return EOF;
  if (first < 0x80) return first;
  const int extra = (first >> 5) == 6 ? 1 : (first >> 4) == 14 ? 2 : (first >> 3) == 30 ? 3 : 0;
  if (extra == 0) return 0xFFFD;
  int code = first & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    const int next = Input().Get();
    if (next < 0) return EOF;
    if ((next & 0xC0) != 0x80) {
      // The byte that broke the sequence begins what comes next.
      Input().Unget();
      return 0xFFFD;
    }
    code = (code << 6) | (next & 0x3F);
  }
  return code;
}

// The line editor keeps only the characters of the process's character type: it must be UTF-8,
// the console's encoding, or every letter outside ASCII typed would be dropped. The
// environment's locale is taken when it is UTF-8, else C.UTF-8.
void UseUtf8CharacterType() {
  static const bool done = [] {
    const char* codeset = setlocale(LC_CTYPE, "") ? nl_langinfo(CODESET) : nullptr;
    if (!codeset || strcmp(codeset, "UTF-8") != 0) setlocale(LC_CTYPE, "C.UTF-8");
    // The editor installs no signal handlers of its own: the program's decide what Ctrl-C does.
    rl_catch_signals = 0;
    rl_getc_function = EditorGetc;
    return true;
  }();
  (void)done;
}

}  // namespace

bool InputIsTerminal() {
  return StdinIsTerminal();
}

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Restarted system calls: a write under way is not cut short; the waits that Ctrl-C is to
  // end watch the flag (input at the terminal in InputBuffer::Get, the HTTP clients and XSLT
  // transforms through the process's interrupt check).
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  g_catching_interrupts = true;
}

bool Interrupted() {
  return g_interrupted != 0;
}

void ClearInterrupt() {
  g_interrupted = 0;
}

ReadResult ReadLine(std::string_view prompt, size_t max_bytes, std::string* line) {
  line->clear();
  if (!InputIsTerminal()) {
    fwrite(prompt.data(), 1, prompt.size(), stdout);
    fflush(stdout);
    return ReadPlainLine(max_bytes, line);
  }
  // The editor draws one line: what comes before the prompt's last line feed is written first.
  const size_t last_line = prompt.rfind('\n');
  std::string shown(prompt);
  if (last_line != std::string_view::npos) {
    fwrite(prompt.data(), 1, last_line + 1, stdout);
    shown = std::string(prompt.substr(last_line + 1));
  }
  fflush(stdout);
  UseUtf8CharacterType();
  g_editor_interrupted = false;
  char* typed = readline(shown.c_str());
  if (!typed) {
    if (g_editor_interrupted) {
      // The editor leaves the cursor on the abandoned line.
      fputs("\n", stdout);
      fflush(stdout);
      return ReadResult::kInterrupted;
    }
    return ReadResult::kEnd;
  }
  const size_t length = strlen(typed);
  ReadResult result = ReadResult::kLine;
  if (length > max_bytes) {
    result = ReadResult::kTooLong;
  } else {
    line->assign(typed, length);
    const size_t end = line->find_first_of("\r\n");
    if (end != std::string::npos) line->resize(end);
  }
  memset(typed, 0, length);
  free(typed);
  return result;
}

void AddHistory(const std::string& line) {
  if (!InputIsTerminal() || line.empty()) return;
  add_history(line.c_str());
}

ReadResult ReadHiddenLine(size_t max_bytes, std::string* line) {
  fflush(stdout);
  ReadResult result;
  if (InputIsTerminal()) {
    TerminalModes modes(ECHO);
    result = ReadPlainLine(max_bytes, line);
  } else {
    result = ReadPlainLine(max_bytes, line);
  }
  fputs("\n", stdout);
  fflush(stdout);
  return result;
}

int ReadKey(bool echo) {
  fflush(stdout);
  int c;
  if (InputIsTerminal()) {
    TerminalModes modes(ICANON | ECHO);
    c = Input().Get();
  } else {
    c = Input().Get();
  }
  if (c < 0) return -1;  // the end of the input, a failure or Ctrl-C
  if (echo && c >= 0x20 && c != 0x7F) {
    fputc(c, stdout);
    fflush(stdout);
  }
  return c;
}

void Wipe(std::string* text) {
  volatile char* bytes = text->data();
  for (size_t i = 0; i < text->size(); ++i) bytes[i] = 0;
  text->clear();
}

}  // namespace zelvo::console

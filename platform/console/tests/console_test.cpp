// The console read from a pipe and from a pseudo-terminal, in a child process whose standard
// input is the one under test.
#include "platform/console/console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace zelvo::console {
namespace {

const char* ResultName(ReadResult result) {
  switch (result) {
    case ReadResult::kLine:
      return "line";
    case ReadResult::kEnd:
      return "end";
    case ReadResult::kTooLong:
      return "too long";
    case ReadResult::kError:
      return "error";
    case ReadResult::kInterrupted:
      return "interrupted";
  }
  return "?";
}

// Runs body in a child whose standard input reads input; gives what the child wrote to its
// standard output.
std::string WithPipedInput(const std::string& input, const std::function<void()>& body) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    close(in[1]);
    close(out[0]);
    body();
    fflush(stdout);
    _exit(0);
  }
  close(in[0]);
  close(out[1]);
  if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) return "write failed";
  close(in[1]);
  std::string output;
  char buffer[1024];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof(buffer))) > 0) output.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  waitpid(pid, nullptr, 0);
  return output;
}

TEST(PipedInput, LinesEndAtLfCrLfOrCrAndTheLastNeedsNoEnd) {
  const std::string output = WithPipedInput("uno\r\ndos\rtres\n\ncuatro", [] {
    std::string line;
    for (int i = 0; i < 6; ++i) {
      const ReadResult result = ReadLine("", 100, &line);
      printf("[%s:%s]", ResultName(result), line.c_str());
    }
  });
  EXPECT_EQ("[line:uno][line:dos][line:tres][line:][line:cuatro][end:]", output);
}

TEST(PipedInput, ALongLineIsReadToItsEndAndRefusedWhole) {
  const std::string output = WithPipedInput(std::string(50, 'x') + "\nsiguiente\n", [] {
    std::string line;
    ReadResult result = ReadLine("> ", 10, &line);
    printf("[%s:%s]", ResultName(result), line.c_str());
    result = ReadLine("> ", 10, &line);
    printf("[%s:%s]", ResultName(result), line.c_str());
  });
  EXPECT_EQ("> [too long:]> [line:siguiente]", output);
}

TEST(PipedInput, KeysAndHiddenLinesShareThePosition) {
  const std::string output = WithPipedInput("yclave secreta\nresto\n", [] {
    const int key = ReadKey(true);
    std::string line;
    const ReadResult hidden = ReadHiddenLine(100, &line);
    printf("[%c][%s:%s]", key, ResultName(hidden), line.c_str());
    ReadLine("", 100, &line);
    printf("[%s]", line.c_str());
    printf("[%d]", ReadKey(false));
  });
  // The key is echoed; the hidden line is not, and a line feed follows it.
  EXPECT_EQ("y\n[y][line:clave secreta][resto][-1]", output);
}

// Waits (at most 30 s) until the child reading the terminal has turned the modes off: what is
// typed before that would be dropped by its own set-up (which flushes the input).
bool WaitForModesOff(int master, tcflag_t modes) {
  for (int waited = 0; waited < 30000; waited += 2) {
    struct termios settings {};
    if (tcgetattr(master, &settings) != 0) return false;
    if ((settings.c_lflag & modes) == 0) return true;
    usleep(2000);
  }
  return false;
}

// Reads what the child shows until text is there (at most 30 s); true when it came.
bool ReadUntil(int master, const std::string& text, std::string* shown) {
  char buffer[256];
  pollfd fd{master, POLLIN, 0};
  while (shown->find(text) == std::string::npos && poll(&fd, 1, 30000) > 0) {
    const ssize_t n = read(master, buffer, sizeof(buffer));
    if (n <= 0) break;
    shown->append(buffer, static_cast<size_t>(n));
  }
  return shown->find(text) != std::string::npos;
}

TEST(Terminal, AHiddenLineIsNotEchoedAndAnInterruptRestoresTheEcho) {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    std::string line;
    ReadHiddenLine(100, &line);
    printf("[%s]\n", line.c_str());
    fflush(stdout);
    ReadHiddenLine(100, &line);  // interrupted
    _exit(0);
  }
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitForModesOff(master, ECHO));
  ASSERT_EQ(7, write(master, "oculta\r", 7));
  std::string shown;
  EXPECT_TRUE(ReadUntil(master, "[oculta]", &shown)) << shown;
  EXPECT_EQ(std::string::npos, shown.find("oculta\r\n[")) << shown;
  // Echo is off while the second line is read; Ctrl-C ends the child and the echo is back.
  ASSERT_TRUE(WaitForModesOff(master, ECHO));
  struct termios settings {};
  ASSERT_EQ(1, write(master, "\x03", 1));
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
  ASSERT_EQ(0, tcgetattr(master, &settings));
  EXPECT_NE(0u, settings.c_lflag & ECHO);
  close(master);
}

TEST(Terminal, ACaughtInterruptEndsWaitsForHiddenLinesAndKeysAndTheProgramGoesOn) {
  int go[2];
  ASSERT_EQ(0, pipe(go));
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    close(go[1]);
    CatchInterrupts();
    std::string line;
    const ReadResult hidden = ReadHiddenLine(100, &line);
    printf("[hidden:%s:%s:%d]\n", ResultName(hidden), line.c_str(), Interrupted() ? 1 : 0);
    ClearInterrupt();
    fflush(stdout);
    // The parent looks at the terminal's settings meanwhile, then lets the child go on.
    char byte = 0;
    if (read(go[0], &byte, 1) != 1) _exit(1);
    const int key = ReadKey(true);
    printf("[key:%d:%d]\n", key, Interrupted() ? 1 : 0);
    ClearInterrupt();
    fflush(stdout);
    // A key typed after the interruption is read as usual.
    printf("[next:%c:%d]\n", ReadKey(false), Interrupted() ? 1 : 0);
    fflush(stdout);
    _exit(0);
  }
  ASSERT_GT(pid, 0);
  close(go[0]);
  std::string shown;
  auto read_until = [&](const std::string& text) { return ReadUntil(master, text, &shown); };
  ASSERT_TRUE(WaitForModesOff(master, ECHO));
  // Half a hidden line, then Ctrl-C: the part typed is dropped and the echo is back.
  ASSERT_EQ(4, write(master, "secr", 4));
  ASSERT_EQ(1, write(master, "\x03", 1));
  ASSERT_TRUE(read_until("[hidden:")) << shown;
  struct termios settings {};
  ASSERT_EQ(0, tcgetattr(master, &settings));
  EXPECT_NE(0u, settings.c_lflag & ECHO);
  ASSERT_EQ(1, write(go[1], "g", 1));
  close(go[1]);
  // Ctrl-C once the key's wait has the terminal.
  ASSERT_TRUE(WaitForModesOff(master, ICANON | ECHO));
  ASSERT_EQ(1, write(master, "\x03", 1));
  ASSERT_TRUE(read_until("[key:")) << shown;
  // The terminal's input is flushed when the next key's wait sets it up: "z" comes after.
  ASSERT_TRUE(WaitForModesOff(master, ICANON | ECHO));
  ASSERT_EQ(1, write(master, "z", 1));
  read_until("[next:");
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << shown;
  EXPECT_NE(std::string::npos, shown.find("[hidden:interrupted::1]")) << shown;
  EXPECT_NE(std::string::npos, shown.find("[key:-1:1]")) << shown;
  EXPECT_NE(std::string::npos, shown.find("[next:z:0]")) << shown;
  EXPECT_EQ(std::string::npos, shown.find("secr")) << shown;
  close(master);
}

// Broken UTF-8 typed at the line editor stands as U+FFFD, and the byte that broke the sequence
// is read as what it is rather than swallowed with it.
TEST(Terminal, TheEditorKeepsTheByteAfterABrokenSequence) {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    std::string line;
    const ReadResult result = ReadLine("", 100, &line);
    printf("[%s:", ResultName(result));
    for (unsigned char c : line) printf("%02X", c);
    printf("]\n");
    fflush(stdout);
    _exit(0);
  }
  ASSERT_GT(pid, 0);
  std::string shown;
  ASSERT_TRUE(WaitForModesOff(master, ICANON));
  // An "é" cut after its first byte, then "A"; a whole "é"; a lone continuation byte; "B".
  const char typed[] = "\xC3" "A" "\xC3\xA9" "\x80" "B\r";
  ASSERT_EQ(static_cast<ssize_t>(sizeof(typed) - 1), write(master, typed, sizeof(typed) - 1));
  ReadUntil(master, "]", &shown);
  int status = 0;
  waitpid(pid, &status, 0);
  // U+FFFD is EF BF BD in UTF-8.
  EXPECT_NE(std::string::npos, shown.find("[line:EFBFBD41C3A9EFBFBD42]")) << shown;
  close(master);
}

}  // namespace
}  // namespace zelvo::console

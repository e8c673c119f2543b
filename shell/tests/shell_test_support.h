// What the shell's tests share: the libraries registered into a registry of the test's own,
// the stand-in server on loopback with the sample knowledge base, and zcli run as a process,
// either with its standard input from a pipe or on a pseudo-terminal.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "testing/kbserver/kbserver.h"
#include "testing/registry_sandbox.h"

namespace shell_test {

/// One run of zcli to its end.
struct RunResult {
  std::string output;
  int status = -1;
  /// The most memory the program held at once (its resident set, in KiB).
  long max_rss_kb = 0;
};

/// zcli with its standard input and output on pipes: the input is written whole and closed,
/// the output read until the program ends (at most 60 seconds, then it is killed).
RunResult RunZcli(const std::string& input, const std::vector<std::string>& args = {});

/// zcli on a pseudo-terminal, driven like a user at a terminal.
class TerminalSession {
 public:
  explicit TerminalSession(const std::vector<std::string>& args = {});
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  /// Reads until text has appeared since the last Expect (false after the time-out).
  bool Expect(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(30));
  /// Types text (add "\r" for Enter).
  void Type(const std::string& text);
  /// Everything the terminal showed so far.
  const std::string& screen() const { return screen_; }
  /// Waits for the program to end and reads the rest; its exit status, -1 when it did not end.
  int Wait(std::chrono::seconds timeout = std::chrono::seconds(30));

 private:
  bool ReadSome(std::chrono::milliseconds timeout);
  pid_t pid_ = -1;
  int master_ = -1;
  std::string screen_;
  size_t seen_ = 0;
};

/// The libraries registered, the report service's address set, a server with the sample.
class ShellTest : public ::testing::Test {
 protected:
  ShellTest();
  void SetUp() override;

  /// "CONNECT http://127.0.0.1:N/" and the rest.
  std::string ConnectLine(const std::string& rest = "") const;
  /// At the terminal: connects, holds flushes back (FLUSH_SKIP=0) and makes the folder name,
  /// which stays pending. False when a prompt did not come.
  bool ConnectWithPendingFolder(TerminalSession& terminal, const std::string& name) const;
  /// A file in the test's folder with text; its path.
  std::string WriteFile(const std::string& name, const std::string& text) const;
  const std::string& folder() const { return sandbox_.folder(); }

  zelvo::testing::RegistrySandbox sandbox_;
  zelvo::kbserver::KbServer server_;
};

/// How many times needle occurs in haystack.
size_t Count(const std::string& haystack, const std::string& needle);

}  // namespace shell_test

// A program split by WaitForHelpersAtExit: the process that was started ends as the program
// ended, and only once the helpers the program left in its session have ended.
#include "platform/sys/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Starts a process whose parent ends at once, so that it is left to whoever adopts orphans;
// new_session: it runs in a session of its own. It runs the command with sh; its id.
pid_t StartOrphan(const std::string& command, bool new_session) {
  int told[2];
  if (pipe(told) != 0) return -1;
  const pid_t middle = fork();
  if (middle == 0) {
    close(told[0]);
    if (new_session) setsid();
    const pid_t orphan = fork();
    if (orphan == 0) {
      close(told[1]);
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    _exit(write(told[1], &orphan, sizeof orphan) == sizeof orphan ? 0 : 1);
  }
  close(told[1]);
  pid_t orphan = -1;
  if (read(told[0], &orphan, sizeof orphan) != sizeof orphan) orphan = -1;
  close(told[0]);
  waitpid(middle, nullptr, 0);
  return orphan;
}

// Runs body as the program of a split process in a child of the test; the started process's
// id. The program ends with body's result.
template <typename Body>
pid_t StartSplit(int patience_ms, int error_fd, Body body) {
  const pid_t started = fork();
  if (started == 0) {
    if (error_fd >= 0) dup2(error_fd, STDERR_FILENO);
    if (!WaitForHelpersAtExit("prueba", patience_ms)) _exit(99);
    _exit(body());
  }
  return started;
}

// Waits for the process's end at most ms; its wait status, or -1.
int WaitEnd(pid_t pid, int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (Clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status;
}

class WaitForHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvo-process-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string File(const char* name) const { return folder_ + "/" + name; }

  std::string folder_;
};

// A helper that outlives the program (its parent gone) still ends before the started process.
TEST_F(WaitForHelpersTest, EndsWithTheProgramsStatusAfterItsHelpers) {
  const std::string done = File("helper.done");
  const pid_t started = StartSplit(60000, -1, [&] {
    StartOrphan("sleep 0.3; echo x > '" + done + "'", false);
    return 3;
  });
  const int status = WaitEnd(started, 60000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_TRUE(std::filesystem::exists(done)) << "the started process ended before the helper";
}

// A process started in a session of its own (a viewer the user goes on using) is not waited for.
TEST_F(WaitForHelpersTest, DoesNotWaitForAnotherSession) {
  int hold[2];
  ASSERT_EQ(pipe(hold), 0);
  const pid_t started = StartSplit(60000, -1, [&] {
    // It reads until the test closes its end of the pipe.
    close(hold[1]);
    return StartOrphan("read line <&" + std::to_string(hold[0]), true) > 0 ? 0 : 97;
  });
  close(hold[0]);
  const int status = WaitEnd(started, 30000);
  close(hold[1]);
  ASSERT_NE(status, -1) << "the started process waited for the other session's process";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// SIGTERM to the started process ends the program, and the started process ends by it too.
TEST_F(WaitForHelpersTest, PassesTerminationOnAndEndsByTheSameSignal) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t started = StartSplit(60000, -1, [&] {
    close(ready[0]);
    if (write(ready[1], "r", 1) != 1) return 98;
    close(ready[1]);
    for (;;) pause();
  });
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  kill(started, SIGTERM);
  const int status = WaitEnd(started, 30000);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

// A helper that never ends is named on stderr once the patience is over, and left running.
TEST_F(WaitForHelpersTest, NamesAHelperStillRunningAfterThePatience) {
  const std::string errors = File("errors.txt");
  const std::string pid_file = File("helper.pid");  // written by the program
  const int error_fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(error_fd, 0);
  int hold[2];
  ASSERT_EQ(pipe(hold), 0);
  const pid_t started = StartSplit(200, error_fd, [&] {
    close(hold[1]);
    const pid_t helper = StartOrphan("exec cat <&" + std::to_string(hold[0]), false);
    std::ofstream(pid_file) << helper;
    return 5;
  });
  close(error_fd);
  close(hold[0]);
  const int status = WaitEnd(started, 30000);
  close(hold[1]);  // the helper ends
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 5);
  std::string helper;
  std::ifstream(pid_file) >> helper;
  ASSERT_FALSE(helper.empty());
  std::ifstream in(errors);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("prueba: process " + helper + " it started is still running: "), std::string::npos) << text;
}

}  // namespace

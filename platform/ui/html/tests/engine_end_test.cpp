// The web engine ends with the program's end call: its helper processes are gone and its
// threads joined before the process's static objects are destroyed. Run in a process of its
// own (this program again, with one test chosen), since the engine cannot start again after.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "platform/ui/display.h"
#include "platform/ui/html_edit.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"

namespace {

constexpr char kChildSwitch[] = "ZELVO_HTML_END_CHILD";

struct Process {
  int ppid = 0;
  std::string state;
};

// Every process of the system by its number, from /proc.
std::map<int, Process> Processes() {
  std::map<int, Process> all;
  DIR* proc = opendir("/proc");
  if (!proc) return all;
  while (dirent* entry = readdir(proc)) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (command) state ppid ...: the command may hold blanks and parentheses.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    Process process;
    rest >> process.state >> process.ppid;
    all.emplace(pid, process);
  }
  closedir(proc);
  return all;
}

// The processes below this one that have not ended, and how each one is.
std::map<int, Process> Descendants() {
  const std::map<int, Process> all = Processes();
  std::multimap<int, int> children;  // parent, child
  for (const auto& [pid, process] : all) children.emplace(process.ppid, pid);
  std::map<int, Process> found;
  std::function<void(int)> walk = [&](int parent) {
    auto [begin, end] = children.equal_range(parent);
    for (auto it = begin; it != end; ++it)
      if (found.emplace(it->second, all.at(it->second)).second) walk(it->second);
  };
  walk(getpid());
  std::erase_if(found, [](const auto& entry) { return entry.second.state == "Z"; });
  return found;
}

int Threads() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

bool WaitFor(const std::function<bool()>& done, int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The engine's renderers: the processes its zygotes (the processes it started itself) forked.
// The zygotes stay until the program has ended: they end when their link to it closes.
int Renderers() {
  int count = 0;
  for (const auto& [pid, process] : Descendants()) count += process.ppid != getpid();
  return count;
}

// The child's part: starts the engine with a text in a control, ends the program's GUI and
// says what is left. Skipped when the program runs as itself.
TEST(EngineEndChild, EndsTheEngine) {
  if (!std::getenv(kChildSwitch)) GTEST_SKIP() << "run by EngineEnd in a process of its own";
  ASSERT_TRUE(RegisterHtmlEditClass());
  zelvo::ui::testing::Recorder recorder;
  HWND host = recorder.CreateTop(320, 200);
  HWND edit = CreateWindowExW(0, kHtmlEditClass, u"", WS_CHILD | WS_VISIBLE, 0, 0, 320, 200, host, nullptr,
                              nullptr, nullptr);
  ASSERT_NE(nullptr, edit);
  const int threads_before = Threads();
  ASSERT_EQ(S_OK, HtmlEditLoad(edit, "<html><body><p>fin</p></body></html>"));
  ASSERT_GT(Renderers(), 0) << "the engine started no renderer";
  const int threads_running = Threads();
  // The windows stay (a program's windows may outlive its loop) and are destroyed afterwards by
  // the recorder: the control's view must not reach the ended engine then.
  EndGuiApplication();
  const bool renderers_gone = WaitFor([] { return Renderers() == 0; }, 30000);
  const int threads_after = Threads();
  std::printf("engine-end: renderers %s, threads %d before the engine, %d running, %d after its end\n",
              renderers_gone ? "gone" : "left", threads_before, threads_running, threads_after);
  EXPECT_TRUE(renderers_gone);
  // The engine's threads (its thread pool, its I/O and GPU threads) are joined.
  EXPECT_LE(threads_after, threads_before + 1);
  EndGuiApplication();  // a second call does nothing
}

TEST(EngineEnd, TheEngineEndsBeforeTheProgramDoes) {
  if (std::getenv(kChildSwitch)) GTEST_SKIP();
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = '\0';
  const std::string out = UiTestOutputDir() + "/engine-end.txt";
  const std::string command = std::string(kChildSwitch) + "=1 '" + self +
                              "' --gtest_filter=EngineEndChild.EndsTheEngine > '" + out + "' 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream read(out);
  const std::string said((std::istreambuf_iterator<char>(read)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(WIFEXITED(status)) << said;
  EXPECT_EQ(0, WEXITSTATUS(status)) << said;
  EXPECT_NE(std::string::npos, said.find("engine-end: renderers gone")) << said;
  EXPECT_NE(std::string::npos, said.find("[  PASSED  ] 1 test")) << said;
}

}  // namespace

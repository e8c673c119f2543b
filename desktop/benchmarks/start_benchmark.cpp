// The program's start as a user sees it, beside a bare Qt window of the same parts.
//
//   Floor:   bare_main_window (a QMainWindow with the same menus, tool bars, MDI area and status
//            bar) started as a process, until its first frame was painted.
//   Program: zelvo started as a process on the sample knowledge base of the stand-in server
//            (a shortcut file), until the first frame of its main window was painted (the hook
//            ZELVO_EXIT_AT_FIRST_PAINT, desktop/src/start_probe.h).
// Both end right after; their ending is not measured. The program's counter "ratio" is its time
// over the floor's, both measured in the same iterations, one after the other.
// BM_ResidentWithFiveDiagrams starts the program with a script that opens five diagram windows
// and reports its resident memory then ("rss_mb"; "tree_mb" with the process that waits for it).
// Needs a display: run it under platform/ui/testing/x11_session (Xvfb and openbox), e.g.
//   platform/ui/testing/x11_session --size 1280x800 build/default/bin/desktop_start_benchmarks
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/src/start_probe.h"
#include "platform/com/com_runtime.h"
#include "testing/kbserver/kbserver.h"
#include "testing/registry_sandbox.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(120);

struct Setting {
  std::unique_ptr<zelvo::testing::RegistrySandbox> sandbox;
  std::unique_ptr<zelvo::kbserver::KbServer> server;
  std::string shortcut;
};

Setting& TheSetting() {
  static Setting setting;
  return setting;
}

/// A program started with its standard output into a pipe, in a session of its own.
struct Started {
  pid_t pid = -1;
  int output = -1;
};

Started Start(const std::vector<std::string>& words) {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) abort();
  std::vector<std::string> copies = words;
  std::vector<char*> argv;
  for (std::string& word : copies) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  Started started;
  if (posix_spawn(&started.pid, argv[0], &actions, &attributes, argv.data(), environ) != 0) abort();
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  started.output = pipe_ends[0];
  return started;
}

/// Reads the program's output until a line holding text comes; false at its end or after
/// kPatience.
bool WaitForLine(const Started& started, const std::string& text) {
  const Clock::time_point deadline = Clock::now() + kPatience;
  std::string seen;
  while (seen.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd ready{started.output, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[512];
    const ssize_t got = read(started.output, buffer, sizeof buffer);
    if (got <= 0) return false;
    seen.append(buffer, static_cast<size_t>(got));
  }
  return true;
}

/// Waits for the program's end (killed with its session after kPatience).
void End(Started* started) {
  const Clock::time_point deadline = Clock::now() + kPatience;
  int status = 0;
  while (waitpid(started->pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(-started->pid, SIGKILL);
      waitpid(started->pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  close(started->output);
}

/// The time from the start of the program to its line, in seconds; aborts when it never comes.
double TimeToLine(const std::vector<std::string>& words, const std::string& line) {
  const Clock::time_point start = Clock::now();
  Started started = Start(words);
  if (!WaitForLine(started, line)) {
    std::fprintf(stderr, "%s did not print \"%s\"\n", words[0].c_str(), line.c_str());
    abort();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  End(&started);
  return seconds;
}

std::vector<std::string> ProgramWords() { return {ZELVO_PATH, TheSetting().shortcut}; }
std::vector<std::string> BareWords() { return {BARE_MAIN_WINDOW_PATH, ZELVO_BITMAPS_PATH}; }

void BM_StartToFirstPaint(benchmark::State& state) {
  double program = 0, floor = 0;
  for (auto _ : state) {
    state.PauseTiming();
    floor += TimeToLine(BareWords(), "bare: first frame painted");
    state.ResumeTiming();
    setenv(zelvo::desktop::kExitAtFirstPaintVariable, "1", 1);
    const double seconds = TimeToLine(ProgramWords(), zelvo::desktop::kFirstPaintLine);
    unsetenv(zelvo::desktop::kExitAtFirstPaintVariable);
    state.SetIterationTime(seconds);
    program += seconds;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["floor_ms"] = 1000 * floor / iterations;
  state.counters["ratio"] = program / floor;
}
BENCHMARK(BM_StartToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

/// The resident memory of a process and of the processes it started, in bytes: their sum and
/// the largest of one of them (the program's own: the process started waits for it, and a
/// helper it starts is smaller).
struct Resident {
  double tree = 0;
  double largest = 0;
};

void AddResident(pid_t pid, Resident* resident) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) != 0) continue;
    const double bytes = 1024.0 * std::strtod(line.c_str() + 6, nullptr);
    resident->tree += bytes;
    resident->largest = std::max(resident->largest, bytes);
  }
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (pid_t child; children >> child;) AddResident(child, resident);
}

void BM_ResidentWithFiveDiagrams(benchmark::State& state) {
  const std::string folder = TheSetting().sandbox->folder();
  const std::string opened = folder + "/opened.txt", stop = folder + "/stop.txt";
  const std::string script = folder + "/five.txt";
  std::ofstream(script) << "diagram 412\ndiagram 413\ndiagram 414\ndiagram 415\n"
                           "open \"Andina Servicios S.A./Procesos\" ZDgmExplorer\n"
                           "state " << opened << "\nwaitfile " << stop << "\nquit\n";
  Resident resident;
  for (auto _ : state) {
    std::filesystem::remove(opened);
    std::filesystem::remove(stop);
    std::vector<std::string> words = ProgramWords();
    words.insert(words.end(), {"--script", script});
    Started started = Start(words);
    const Clock::time_point deadline = Clock::now() + kPatience;
    while (!std::filesystem::exists(opened) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!std::filesystem::exists(opened)) {
      std::fprintf(stderr, "the script did not open the five diagrams\n");
      abort();
    }
    // A moment for the windows' first paint, which comes after the script's line.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    resident = Resident{};
    AddResident(started.pid, &resident);
    std::ofstream(stop) << "\n";
    End(&started);
  }
  state.counters["rss_mb"] = resident.largest / (1024 * 1024);
  state.counters["tree_mb"] = resident.tree / (1024 * 1024);
}
BENCHMARK(BM_ResidentWithFiveDiagrams)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "desktop_start_benchmarks needs a display: run it under x11_session\n");
    return 2;
  }
  CoInitialize(nullptr);
  Setting& setting = TheSetting();
  setting.sandbox = std::make_unique<zelvo::testing::RegistrySandbox>();
  for (const char* library : {ZERROR_PATH, ZCONTROL_PATH, ZCOMMON_PATH, ZIO_PATH, ZSECURITY_PATH, ZXMLDGM_PATH,
                              ZDIAGRAM_PATH, ZKBPPS_PATH, ZGRAPHIC_PATH, ZCTLDGM_PATH}) {
    if (FAILED(setting.sandbox->RegisterLibrary(library))) abort();
  }
  setting.server = std::make_unique<zelvo::kbserver::KbServer>();
  std::string error;
  if (!setting.server->SeedSample(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  setting.shortcut = setting.sandbox->folder() + "/muestra.zkb";
  std::ofstream(setting.shortcut) << "<KnowledgeBase href='" << setting.server->BaseUrl() << "'></KnowledgeBase>";
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  setting.server.reset();
  setting.sandbox.reset();
  return 0;
}

// IMPORT of one folder of 20,000 files, as a user runs it: zcli connects to the stand-in server
// and imports the folder into the root folder, every object flushed as it is made. Whether the
// import keeps its speed as the knowledge base grows under it is read from the creation dates
// the server gave the objects: objects per second over the first thousand and over the last,
// and the last over the first (at least 0.8 when nothing grows with what was made before).
// One run; the store is in memory, so that the disk's syncs do not hide the server's work.
// Run: build/default/bin/shell_import_benchmarks [--files=N]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "testing/kbserver/kbserver.h"
#include "testing/registry_sandbox.h"

extern char** environ;

namespace {

size_t g_files = 20000;
constexpr size_t kWindow = 1000;

// zcli with the script on its standard input and its output thrown away; its exit status.
int RunZcli(const std::string& script) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, script.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(ZCLI_PATH), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, ZCLI_PATH, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Objects per second over the window of creation dates (days) from first to last.
double PerSecond(const std::vector<double>& dates, size_t first, size_t last) {
  const double seconds = (dates[last] - dates[first]) * 86400.0;
  return seconds > 0 ? static_cast<double>(last - first) / seconds : 0;
}

void BM_ImportFolder(benchmark::State& state) {
  zelvo::testing::RegistrySandbox sandbox;
  for (const char* library : {ZERROR_PATH, ZCOMMON_PATH, ZIO_PATH, ZIMPORT_PATH, ZXMLDGM_PATH, ZDIAGRAM_PATH}) {
    if (FAILED(sandbox.RegisterLibrary(library))) {
      state.SkipWithError("a library does not register");
      return;
    }
  }
  const std::filesystem::path folder = std::filesystem::path(sandbox.folder()) / "Importados";
  std::filesystem::create_directories(folder);
  for (size_t i = 0; i < g_files; ++i) {
    char name[64];
    snprintf(name, sizeof name, "Nota %05zu.txt", i);
    std::ofstream(folder / name) << "Nota número " << i << "\n";
  }
  zelvo::kbserver::ServerOptions options;
  options.record_calls = false;
  zelvo::kbserver::KbServer server(options);
  const std::string script = sandbox.folder() + "/import.zs";
  std::ofstream(script) << "CONNECT " << server.BaseUrl() << "\nIMPORT \"" << folder.string() << "\"\nEXIT\n";

  for (auto _ : state) {
    if (RunZcli(script) != 0) state.SkipWithError("zcli failed");
  }
  // The imported files: the objects made by a user (not the server's own) other than the folder.
  std::vector<double> dates;
  for (const zelvo::kbserver::ObjectRecord& record : server.Objects()) {
    if (record.Utf8(ZPart::kCreateUser) != "Sistema" && !InlineIsEqualZID(record.cls, ZKEY_FLD))
      dates.push_back(record.create_date);
  }
  std::sort(dates.begin(), dates.end());
  state.counters["objects"] = static_cast<double>(dates.size());
  if (dates.size() < 2 * kWindow) {
    state.SkipWithError("too few objects were imported");
    return;
  }
  const double first = PerSecond(dates, 0, kWindow - 1);
  const double last = PerSecond(dates, dates.size() - kWindow, dates.size() - 1);
  state.counters["first_1000_per_s"] = first;
  state.counters["last_1000_per_s"] = last;
  state.counters["last_over_first"] = last / first;
  state.counters["all_per_s"] = PerSecond(dates, 0, dates.size() - 1);
}
BENCHMARK(BM_ImportFolder)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // --files=N imports N files in place of 20,000 (at least 2,000: two windows of a thousand).
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--files=", 8) == 0) {
      g_files = std::max<size_t>(2 * kWindow, strtoull(argv[i] + 8, nullptr, 10));
      std::copy(argv + i + 1, argv + argc, argv + i);
      --argc;
      --i;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// IMPORT of one folder of 20,000 files, as a user runs it: zcli connects to the stand-in server
// and imports the folder into the root folder, every object flushed as it is made. Whether the
// import keeps its speed as the knowledge base grows under it is read from the server's count
// of requests, taken every few milliseconds while zcli runs: the requests of the connection
// (those of a zcli run that only connects) are left out, the rest are spread evenly over the
// imported objects, and the times at which the count passed the first thousand objects' share
// and the last thousand's give objects per second at the start and at the end, and the last
// over the first (at least 0.8 when nothing grows with what was made before). One run; the
// store is in memory, so that the disk's syncs do not hide the server's work.
// Run: build/default/bin/shell_import_benchmarks [--files=N]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/benchmarks/run_zcli.h"
#include "testing/kbserver/kbserver.h"
#include "testing/registry_sandbox.h"

namespace {

size_t g_files = 20000;
constexpr size_t kWindow = 1000;

// The server's count of requests as time went by.
struct Sample {
  double seconds;
  size_t requests;
};

// The first time the count reached requests (interpolated between samples).
double TimeOf(const std::vector<Sample>& samples, double requests) {
  for (size_t i = 1; i < samples.size(); ++i) {
    if (static_cast<double>(samples[i].requests) < requests) continue;
    const Sample& a = samples[i - 1];
    const Sample& b = samples[i];
    const double span = static_cast<double>(b.requests) - static_cast<double>(a.requests);
    const double part = span > 0 ? (requests - static_cast<double>(a.requests)) / span : 1.0;
    return a.seconds + std::clamp(part, 0.0, 1.0) * (b.seconds - a.seconds);
  }
  return samples.empty() ? 0 : samples.back().seconds;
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
  const std::string connect = "CONNECT " + server.BaseUrl() + "\n";
  const std::string connect_script = sandbox.folder() + "/connect.zs";
  std::ofstream(connect_script) << connect << "EXIT\n";
  const std::string script = sandbox.folder() + "/import.zs";
  std::ofstream(script) << connect << "IMPORT \"" << folder.string() << "\"\nEXIT\n";
  if (RunZcli(connect_script) != 0) {
    state.SkipWithError("zcli does not connect");
    return;
  }
  const size_t per_connection = server.HttpRequestCount();

  std::vector<Sample> samples;
  for (auto _ : state) {
    std::atomic<bool> running{true};
    const auto start = std::chrono::steady_clock::now();
    std::thread sampler([&] {
      while (running) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        samples.push_back({seconds, server.HttpRequestCount()});
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    if (RunZcli(script) != 0) state.SkipWithError("zcli failed");
    running = false;
    sampler.join();
  }
  // The imported files: the objects made by a user (not the server's own) that are no folder.
  size_t objects = 0;
  for (const zelvo::kbserver::ObjectRecord& record : server.Objects()) {
    if (record.Utf8(ZPart::kCreateUser) != "Sistema" && !InlineIsEqualZID(record.cls, ZKEY_FLD)) ++objects;
  }
  state.counters["objects"] = static_cast<double>(objects);
  if (objects < 2 * kWindow) {
    state.SkipWithError("too few objects were imported");
    return;
  }
  // The import's requests begin after those of its own connection.
  const double begin = static_cast<double>(2 * per_connection);
  const double end = static_cast<double>(server.HttpRequestCount());
  const double per_object = (end - begin) / static_cast<double>(objects);
  const double window = per_object * static_cast<double>(kWindow);
  const double first =
      static_cast<double>(kWindow) / (TimeOf(samples, begin + window) - TimeOf(samples, begin));
  const double last = static_cast<double>(kWindow) / (TimeOf(samples, end) - TimeOf(samples, end - window));
  state.counters["requests_per_object"] = per_object;
  state.counters["first_1000_per_s"] = first;
  state.counters["last_1000_per_s"] = last;
  state.counters["last_over_first"] = last / first;
  state.counters["all_per_s"] =
      static_cast<double>(objects) / (TimeOf(samples, end) - TimeOf(samples, begin));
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

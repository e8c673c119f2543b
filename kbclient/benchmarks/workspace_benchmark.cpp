// ReadObjects of a whole knowledge base into a workspace's object cache, against the stand-in
// server: cold (a new workspace each time) and warm (every object already cached, so the read
// must update the cached objects instead of making new ones). Objects per second, and the
// resident memory each cached object adds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "interfaces/zio/zworkspace.h"
#include "kbclient/benchmarks/synthetic_server.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "testing/kbserver/kbserver.h"
#include "testing/registry_sandbox.h"

namespace {

long ResidentKb() {
  FILE* status = fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  long kb = 0;
  while (fgets(line, sizeof line, status)) {
    if (sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
  }
  fclose(status);
  return kb;
}

struct Base : SyntheticServer {
  explicit Base(size_t objects) : SyntheticServer(objects, false) {}
};

Base& BaseOf(size_t objects) {
  static std::unique_ptr<Base> small, large;
  std::unique_ptr<Base>& base = objects <= 10000 ? small : large;
  if (!base) base = std::make_unique<Base>(objects);
  return *base;
}

void Read(benchmark::State& state, bool warm) {
  Base& base = BaseOf(static_cast<size_t>(state.range(0)));
  ComPtr<IZWorkspace> ws = base.Open();
  ComPtr<IZObjects> held;  // keeps the cache filled between warm reads
  if (warm) ws->ReadObjects(nullptr, nullptr, zlvReadDefault, held.Out());
  LONG count = 0;
  long before = ResidentKb(), after = before;
  for (auto _ : state) {
    if (!warm) {
      state.PauseTiming();
      held.Reset();
      ws = base.Open();
      before = ResidentKb();
      state.ResumeTiming();
    }
    ComPtr<IZObjects> objects;
    if (FAILED(ws->ReadObjects(nullptr, nullptr, zlvReadDefault, objects.Out()))) state.SkipWithError("read failed");
    objects->get_Count(&count);
    after = ResidentKb();
    held = objects;
  }
  state.counters["objects"] = count;
  state.counters["objects_per_s"] = benchmark::Counter(static_cast<double>(count) * state.iterations(),
                                                       benchmark::Counter::kIsRate);
  if (!warm && count) state.counters["bytes_per_object"] = 1024.0 * static_cast<double>(after - before) / count;
}

void BM_ReadObjects_Cold(benchmark::State& state) { Read(state, false); }
void BM_ReadObjects_Warm(benchmark::State& state) { Read(state, true); }
BENCHMARK(BM_ReadObjects_Cold)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReadObjects_Warm)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  CoInitialize(nullptr);
  zelvo::testing::RegistrySandbox sandbox;
  sandbox.RegisterLibrary(ZERROR_PATH);
  sandbox.RegisterLibrary(ZCOMMON_PATH);
  sandbox.RegisterLibrary(ZIO_PATH);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

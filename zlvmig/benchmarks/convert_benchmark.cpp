// Converting a generated manual of 10,000 objects (a third with an external reference, a third
// with a one-cell table as HTML, a third plain) against the stand-in server, beside its floor and
// beside the same manual of 1,000 objects: ten times the objects should cost about ten times
// the time, nothing in a run growing with what it did before.
// The manual also carries what the steps read besides the objects: the type record, the
// prefixes of the roots, a verb under its category; every object has its dates.
//
// BM_Convert: ZImport's TransferFrom runs the converter's ImportFrom on the manual with the
// manager's own flush interval (FlushSkip as the manager starts it), its transfer log written
// and the converter's debug log on. The run is the converter's own ten steps, each timed by a
// step body around RunOwnStep (counters step_<name>_s, seconds per run); a run that converts
// fewer than the 10,000 objects or reports an error stops the program. BM_Floor: the records
// the converter handed to the manager in a first run (content, dates and parent included),
// copied on a heap one by one, created through IZWorkspace and flushed in batches of the same
// size. Each round converts into a new server whose sample holds the import's parent folder.
// Counters: objects per second, the peak of the run's private heap (blocks and their headers),
// and client_cpu_s, the CPU seconds of the converting thread (the stand-in answers on threads
// of its own). Run:
//   build/default/bin/zlvmig_convert_benchmarks --benchmark_min_time=0.2
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <time.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "interfaces/zimport/zimport.h"
#include "interfaces/zio/zio.h"
#include "platform/com/bstr.h"
#include "platform/com/class_table.h"
#include "platform/com/com_object.h"
#include "platform/com/com_runtime.h"
#include "platform/registry/registry.h"
#include "platform/sys/heap.h"
#include "platform/sys/text.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"
#include "testing/registry_sandbox.h"
#include "zlvmig/src/manual_description.h"
#include "zlvmig/src/zlv_convert.h"

namespace zelvo::zlvmig {
namespace {

constexpr int kObjects = 10'000;
/// The smaller manual the large one is measured against: its time per run times ten is what
/// the large one would take if nothing grew with what was done before.
constexpr int kSmallObjects = 1'000;

/// The CPU time of the calling thread: the client's part of a run (the converter, the import
/// manager and the knowledge base client), the stand-in server answering on threads of its own.
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string ObjectName(int i) {
  return "Agente " + std::to_string(i);
}

/// The folders the program made, removed when it ends.
std::vector<std::string>& MadeFolders() {
  static std::vector<std::string> folders;
  return folders;
}

std::string TempFolder(const char* name) {
  std::string pattern = (std::filesystem::temp_directory_path() / name).string() + "-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  MadeFolders().push_back(pattern);
  return pattern;
}

/// The manual of objects objects, built once for each size.
std::string BuildManual(int objects) {
  const std::string folder = TempFolder("zlvmig-convert");
  // What the steps read besides the objects: the type record of the objects' type, a verb
  // under its category, and the prefixes of the roots folder.
  std::string records =
      R"({"id": "version", "version": 1536}, {"id": "type-agents", "type_record": [3, 0]},)"
      R"( {"id": "verb-category", "type": 10006, "size": 52, "fields": [{"at": 0, "text": "Acciones"}]},)"
      R"( {"id": "verb", "type": 10007, "size": 52, "fields": [{"at": 0, "text": "Controlar"}]})";
  std::string sets;
  for (int i = 0; i < objects; ++i) {
    const std::string id = "o" + std::to_string(i);
    records += R"(, {"id": ")" + id + R"(", "object": {"type": 3, "group": 0, "name": ")" + ObjectName(i) +
               R"(", "created": [20031205, 93000], "modified": [20040101, 120000]}})";
    if (i % 3 == 0) {
      records += R"(, {"lines": {"owner": ")" + id + R"(", "set": 20010, "text": ["Ref*)" +
                 std::to_string(i) + R"(\thttp://intranet/)" + std::to_string(i) + R"("]}})";
    } else if (i % 3 == 1) {
      records += R"(, {"id": "t)" + id +
                 R"(", "type": 10022, "size": 4, "fields": [{"at": 0, "u16": 1}, {"at": 2, "u16": 1}]})";
      records +=
          R"(, {"id": "c)" + id +
          R"(", "type": 10023, "size": 28, "fields": [{"at": 4, "u16": 10}, {"at": 10, "u16": 1}, {"at": 26, "u16": 1}]})";
      records += R"(, {"lines": {"owner": "c)" + id + R"(", "set": 20009, "text": ["Celda )" +
                 std::to_string(i) + R"("]}})";
      sets += std::string(sets.empty() ? "" : ", ") + R"({"set": 20022, "owner": ")" + id +
              R"(", "members": ["t)" + id + R"("]}, {"set": 20023, "owner": "t)" + id +
              R"(", "members": ["c)" + id + R"("]})";
    }
  }
  std::string error;
  if (!BuildManualFromText(
          "{\"roots\": \"Agente,Gestión,\", \"records\": [" + records + "], \"sets\": [" + sets + "]}",
          folder, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  return folder;
}

/// What the last converter made reported: its heap's peak, its failures, and the wall time of
/// each of its steps.
struct LastRun {
  size_t heap_peak = 0;
  int errors = 0;
  size_t objects = 0;
  double step_seconds[kStepCount] = {};
};
LastRun& Last() {
  static LastRun last;
  return last;
}

/// The converter of the runs: its own ten steps, each timed.
HRESULT CreateConverter(IUnknown* outer, REFIID riid, void** out) {
  ComPtr<IZExternalImport> plug_in;
  HRESULT hr = CreateZLVConvert(outer, IidOf<IZExternalImport>(), plug_in.OutVoid());
  if (FAILED(hr)) return hr;
  auto* converter = static_cast<CZZLVConvert*>(plug_in.Get());
  converter->set_options(/*tables_as_html=*/true, /*texts_as_html=*/false);
  converter->SetStepBody([](CZZLVConvert& self, ZLVStep step) -> HRESULT {
    const auto start = std::chrono::steady_clock::now();
    const HRESULT hr = self.RunOwnStep(step);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    Last().step_seconds[static_cast<int>(step)] += spent.count();
    Last().objects = self.maps().objects.size();
    Last().heap_peak = self.heap_peak();
    Last().errors = self.reported_errors();
    return hr;
  });
  return plug_in->QueryInterface(riid, out);
}

constexpr ClassEntry kConverterClasses[] = {
    {.clsid = &CLSID_ZZLVConvert, .description = u"ZZLVConvert Class", .create = &CreateConverter},
    {.clsid = &CLSID_ZLVDebugLog, .description = u"ZLVDebugLog Class", .create = &CreateZLVDebugLog},
};

/// A transfer manager that keeps a copy of every record handed to it, then passes it on.
class CapturingManager final : public ComObject<CapturingManager, IZTransferManager> {
 public:
  explicit CapturingManager(IZTransferManager* next) : next_(next) {}
  HRESULT STDMETHODCALLTYPE GetWorkspace(IZWorkspace** value) override { return next_->GetWorkspace(value); }
  HRESULT STDMETHODCALLTYPE GetParent(IZObject** value) override { return next_->GetParent(value); }
  HRESULT STDMETHODCALLTYPE CreateObject(PZPERSIST record, IZObject** value) override {
    records.push_back(ZPersistDuplicate(GetProcessHeap(), record));
    return next_->CreateObject(record, value);
  }
  HRESULT STDMETHODCALLTYPE Message(BSTR description) override { return next_->Message(description); }

  std::vector<PZPERSIST> records;

 private:
  ComPtr<IZTransferManager> next_;
};

zelvo::kbserver::ServerOptions Quiet() {
  zelvo::kbserver::ServerOptions options;
  options.record_calls = false;
  return options;
}

/// A new server holding the sample, a workspace on it, and an import manager on that
/// workspace under the sample's "org" folder.
struct Target {
  explicit Target(const std::string& transfer_log) : server(Quiet()) {
    std::string error;
    if (!server.SeedSample(&error)) std::abort();
    CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                     kb.OutVoid());
    kb->put_Server(Bstr(Utf8ToUtf16(server.BaseUrl())).Get());
    kb->put_Timeout(kMinimumTimeout);
    if (FAILED(kb->CreateWorkspace(nullptr, TRUE, nullptr, ws.Out()))) std::abort();
    ComPtr<IZObject> parent;
    if (FAILED(ws->GetCachedObject(zelvo::kbserver::SampleId("org"), parent.Out()))) std::abort();
    CoCreateInstance(CLSID_ZImport, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZTransfer>(), manager.OutVoid());
    manager->SetWorkspace(ws.Get());
    manager->SetParent(parent.Get());
    manager->SetShowWindow(VARIANT_FALSE);
    manager->SetLogFileName(Bstr(Utf8ToUtf16(transfer_log)).Get());
  }
  /// The manager's flush interval.
  SHORT FlushSkip() {
    SHORT skip = 0;
    manager->GetFlushSkip(&skip);
    return skip;
  }
  zelvo::kbserver::KbServer server;
  ComPtr<IZKnowledgeBase> kb;
  ComPtr<IZWorkspace> ws;
  ComPtr<IZTransfer> manager;
};

struct Environment {
  Environment() : logs(TempFolder("zlvmig-convert-logs")) {
    CoInitialize(nullptr);
    for (const char* library : {ZERROR_PATH, ZCOMMON_PATH, ZIO_PATH, ZIMPORT_PATH}) {
      if (FAILED(sandbox.RegisterLibrary(library))) std::abort();
    }
    RegisterBuiltinClasses(kConverterClasses);
    const std::u16string key = u"Software\\ZELVO\\Import\\" + zelvo::testing::GuidText(CLSID_ZZLVConvert);
    if (RegSetString(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, u"Manuales de ZELVO") != ERROR_SUCCESS)
      std::abort();
    // The debug log goes under the state folder.
    setenv("XDG_STATE_HOME", (logs + "/state").c_str(), 1);
  }

  /// The folder of the manual of objects objects (built at the first call).
  const std::string& Manual(int objects) {
    std::string& folder = manuals[objects];
    if (folder.empty()) folder = BuildManual(objects);
    return folder;
  }

  /// One run through a capturing manager: the records of the floor (once).
  void Capture() {
    if (!records.empty()) return;
    Target target(TransferLog());
    ComPtr<IZTransferManager> call_back;
    target.manager->QueryInterface(IidOf<IZTransferManager>(), call_back.OutVoid());
    ComPtr<CapturingManager> capturing;
    if (FAILED(CapturingManager::Create(&capturing, call_back.Get()))) std::abort();
    ComPtr<IZExternalImport> plug_in;
    CreateConverter(nullptr, IidOf<IZExternalImport>(), plug_in.OutVoid());
    VARIANT_BOOL result = VARIANT_FALSE;
    if (plug_in->ImportFrom(Bstr(Utf8ToUtf16(Manual(kObjects))).Get(), capturing.Get(), &result) != S_OK)
      std::abort();
    if (FAILED(target.ws->Flush())) std::abort();
    records = std::move(capturing->records);
    if (records.size() < static_cast<size_t>(kObjects)) std::abort();
    ClearLogs();
  }

  std::string TransferLog() const { return logs + "/conversion.log"; }
  void ClearLogs() const {
    std::filesystem::remove(TransferLog());
    std::filesystem::remove_all(logs + "/state");
  }

  zelvo::testing::RegistrySandbox sandbox;
  std::string logs;
  std::map<int, std::string> manuals;
  std::vector<PZPERSIST> records;
};

Environment& Shared() {
  static Environment* environment = new Environment();
  return *environment;
}

void BM_Floor(benchmark::State& state) {
  Environment& environment = Shared();
  environment.Capture();
  size_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto target = std::make_unique<Target>(environment.TransferLog());
    const SHORT batch = target->FlushSkip();
    state.ResumeTiming();
    HANDLE heap = HeapCreate(0, 16 * 4096, 0);
    int pending = 0;
    for (const ZPERSIST* captured : environment.records) {
      PZPERSIST record = ZPersistDuplicate(heap, captured);
      ComPtr<IZObject> made;
      if (FAILED(target->ws->CreateObject(record, made.Out()))) std::abort();
      ZPersistFree(heap, record);
      if (++pending == batch) {
        pending = 0;
        if (FAILED(target->ws->Flush())) std::abort();
      }
    }
    if (FAILED(target->ws->Flush())) std::abort();
    HeapUsage usage{};
    if (HeapGetUsage(heap, &usage)) peak = usage.peak;
    HeapDestroy(heap);
    state.PauseTiming();
    target.reset();
    environment.ClearLogs();
    state.ResumeTiming();
  }
  state.counters["objects/s"] = benchmark::Counter(kObjects, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["heap_peak"] = static_cast<double>(peak);
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Convert(benchmark::State& state) {
  Environment& environment = Shared();
  const int objects = static_cast<int>(state.range(0));
  const Bstr manual(Utf8ToUtf16(environment.Manual(objects)));
  double step_seconds[kStepCount] = {};
  double client_cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto target = std::make_unique<Target>(environment.TransferLog());
    Last() = LastRun();
    const double cpu_before = ThreadCpuSeconds();
    state.ResumeTiming();
    VARIANT_BOOL result = VARIANT_FALSE;
    if (target->manager->TransferFrom(0, manual.Get(), &result) != S_OK || result != VARIANT_TRUE)
      std::abort();
    state.PauseTiming();
    client_cpu += ThreadCpuSeconds() - cpu_before;
    if (Last().errors != 0 || Last().objects != static_cast<size_t>(objects)) {
      fprintf(stderr, "the run reported %d errors and converted %zu objects\n", Last().errors,
              Last().objects);
      std::abort();
    }
    for (int step = 0; step < kStepCount; ++step) step_seconds[step] += Last().step_seconds[step];
    target.reset();
    environment.ClearLogs();
    state.ResumeTiming();
  }
  state.counters["objects/s"] = benchmark::Counter(objects, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["heap_peak"] = static_cast<double>(Last().heap_peak);
  state.counters["client_cpu_s"] = benchmark::Counter(client_cpu, benchmark::Counter::kAvgIterations);
  for (int step = 0; step < kStepCount; ++step) {
    state.counters[std::string("step_") + StepName(static_cast<ZLVStep>(step)) + "_s"] =
        benchmark::Counter(step_seconds[step], benchmark::Counter::kAvgIterations);
  }
}
BENCHMARK(BM_Convert)->Arg(kSmallObjects)->Arg(kObjects)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zelvo::zlvmig

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The manuals and logs of the runs: some megabytes each time the program runs.
  std::error_code ignored;
  for (const std::string& folder : zelvo::zlvmig::MadeFolders()) std::filesystem::remove_all(folder, ignored);
  return 0;
}

// Converting the objects of a generated manual of 10,000 objects (a third with an external
// reference, a third with a one-cell table as HTML) against the stand-in server, beside its
// floor: records of the same names built on a heap and created through IZWorkspace, flushed in
// batches of the same size. Each round converts into a new server. The run's heap holds one
// record at a time (each is freed right after it is handed on). Run:
//   build/default/bin/zlvmig_convert_benchmarks --benchmark_min_time=0.2
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "interfaces/zimport/zimport.h"
#include "interfaces/zio/zio.h"
#include "platform/com/bstr.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/heap.h"
#include "platform/sys/text.h"
#include "testing/kbserver/kbserver.h"
#include "testing/registry_sandbox.h"
#include "zlvmig/src/manual_description.h"
#include "zlvmig/src/zlv_convert.h"
#include "zlvmig/src/zlv_objects.h"

namespace zelvo::zlvmig {
namespace {

constexpr int kObjects = 10'000;
constexpr int kBatch = 500;

std::string ObjectName(int i) {
  return "Agente " + std::to_string(i);
}

/// The manual, built once.
struct Manual {
  Manual() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zlvmig-convert-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    std::string records = R"({"id": "version", "version": 1536})";
    std::string sets;
    for (int i = 0; i < kObjects; ++i) {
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
    if (!BuildManualFromText("{\"records\": [" + records + "], \"sets\": [" + sets + "]}", folder, &error)) {
      fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
  }
  std::string folder;
};

struct Environment {
  Environment() {
    CoInitialize(nullptr);
    for (const char* library : {ZERROR_PATH, ZCOMMON_PATH, ZIO_PATH, ZIMPORT_PATH}) {
      if (FAILED(sandbox.RegisterLibrary(library))) std::abort();
    }
  }
  zelvo::testing::RegistrySandbox sandbox;
  Manual manual;
};

Environment& Shared() {
  static Environment* environment = new Environment();
  return *environment;
}

zelvo::kbserver::ServerOptions Quiet() {
  zelvo::kbserver::ServerOptions options;
  options.record_calls = false;
  return options;
}

/// A new server with a workspace on it.
struct Target {
  Target() : server(Quiet()) {
    CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                     kb.OutVoid());
    kb->put_Server(Bstr(Utf8ToUtf16(server.BaseUrl())).Get());
    kb->put_Timeout(kMinimumTimeout);
    kb->CreateWorkspace(nullptr, TRUE, nullptr, ws.Out());
  }
  zelvo::kbserver::KbServer server;
  ComPtr<IZKnowledgeBase> kb;
  ComPtr<IZWorkspace> ws;
};

void BM_Floor(benchmark::State& state) {
  Shared();
  const ZID cls = ZIdKey(".ea");
  for (auto _ : state) {
    state.PauseTiming();
    Target target;
    state.ResumeTiming();
    HANDLE heap = HeapCreate(0, 16 * 4096, 0);
    for (int i = 0; i < kObjects; ++i) {
      const std::u16string name = Utf8ToUtf16(ObjectName(i));
      const auto bytes = static_cast<uint32_t>(name.size() * 2);
      PZPERSIST record = ZPersistAlloc(heap, bytes, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
      ZPersistSetName(record, name.data(), bytes);
      record->Class = cls;
      record->Mask = ZMASK_CLASS | ZMASK_NAME;
      ComPtr<IZObject> made;
      target.ws->CreateObject(record, made.Out());
      ZPersistFree(heap, record);
      if ((i + 1) % kBatch == 0) target.ws->Flush();
    }
    target.ws->Flush();
    HeapDestroy(heap);
  }
  state.counters["objects/s"] = benchmark::Counter(kObjects, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond);

void BM_Convert(benchmark::State& state) {
  Environment& environment = Shared();
  for (auto _ : state) {
    state.PauseTiming();
    Target target;
    ComPtr<IZTransfer> manager;
    CoCreateInstance(CLSID_ZImport, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZTransfer>(), manager.OutVoid());
    manager->SetWorkspace(target.ws.Get());
    manager->SetShowWindow(VARIANT_FALSE);
    manager->SetFlushSkip(kBatch);
    ComPtr<IZTransferManager> call_back;
    manager->QueryInterface(IidOf<IZTransferManager>(), call_back.OutVoid());
    ComPtr<IZExternalImport> plug_in;
    CreateZLVConvert(nullptr, IidOf<IZExternalImport>(), plug_in.OutVoid());
    auto* converter = static_cast<CZZLVConvert*>(plug_in.Get());
    converter->set_options(/*tables_as_html=*/true, /*texts_as_html=*/false);
    if (FAILED(converter->Attach(call_back.Get()))) std::abort();
    ZZLVDatabase* db = converter->database();
    if (FAILED(db->Open(Bstr(Utf8ToUtf16(environment.manual.folder)).Get()))) std::abort();
    state.ResumeTiming();
    DbAddress address = 0;
    db->FindFirstByKey(3, 0, nullptr, &address);
    std::vector<uint8_t> record;
    int converted = 0;
    while (address && SUCCEEDED(db->ReadRecord(address, &record))) {
      if (OldField16(record, kOldTypeAt) != 3) break;
      if (FAILED(converter->ConvertObject(nullptr, nullptr, static_cast<int32_t>(address), record, 0, db)))
        std::abort();
      if (++converted % kBatch == 0) target.ws->Flush();
      if (FAILED(db->NextByKey(address, &address))) break;
    }
    target.ws->Flush();
    state.PauseTiming();
    if (converted != kObjects || converter->reported_errors() != 0) std::abort();
    db->Close();
    state.ResumeTiming();
  }
  state.counters["objects/s"] = benchmark::Counter(kObjects, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Convert)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvo::zlvmig

BENCHMARK_MAIN();

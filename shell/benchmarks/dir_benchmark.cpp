// DIR of a folder of 10,000 objects against the stand-in server, beside its floor.
//   Read:        a small program's workspace reads the folder's contents (the explorer
//                diagram, as DIR reads it) into a new workspace and prints nothing.
//   ZcliConnect: zcli connects, changes to the folder and leaves: what every run of the shell
//                costs before it lists anything.
//   ZcliDir:     the same run with DIR, its output thrown away.
// The shell's own part of a listing (reading, formatting and writing the rows) is ZcliDir less
// ZcliConnect; set beside Read it shows what formatting and printing add to the read.
// Run: build/default/bin/shell_benchmarks
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/heap.h"
#include "platform/sys/text.h"
#include "shell/benchmarks/run_zcli.h"
#include "testing/kbserver/kbserver.h"
#include "testing/registry_sandbox.h"

namespace {

constexpr int kObjects = 10000;

struct Base {
  Base() {
    if (FAILED(sandbox.RegisterLibrary(ZERROR_PATH)) || FAILED(sandbox.RegisterLibrary(ZCOMMON_PATH)) ||
        FAILED(sandbox.RegisterLibrary(ZIO_PATH)))
      abort();
    zelvo::kbserver::ServerOptions options;
    options.record_calls = false;
    server = std::make_unique<zelvo::kbserver::KbServer>(options);
    // One folder under the root holding every object, made through a workspace and one flush.
    ComPtr<IZWorkspace> ws = Open();
    ComPtr<IZObject> folder = Create(ws.Get(), u"Grande", nullptr);
    for (int i = 0; i < kObjects; ++i) {
      const std::u16string name = u"Carpeta número " + Utf8ToUtf16(std::to_string(i));
      Create(ws.Get(), name.c_str(), folder.Get());
    }
    if (FAILED(ws->Flush())) abort();
    Bstr id;
    folder->GetString(ZMASK_ID, id.Out());
    folder->GetId(ZMASK_ID, &folder_id);
    folder_text = Utf16ToUtf8(id.Get());
    script_connect = sandbox.folder() + "/connect.zs";
    script_dir = sandbox.folder() + "/dir.zs";
    const std::string connect = "CONNECT " + server->BaseUrl() + "\nCD " + folder_text + "\n";
    std::ofstream(script_connect) << connect << "EXIT\n";
    std::ofstream(script_dir) << connect << "DIR\nEXIT\n";
  }
  ComPtr<IZWorkspace> Open() {
    ComPtr<IZKnowledgeBase> kb;
    if (FAILED(CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                                kb.OutVoid())))
      abort();
    kb->put_Server(Bstr(Utf8ToUtf16(server->BaseUrl())).Get());
    ComPtr<IZWorkspace> ws;
    if (FAILED(kb->CreateWorkspace(nullptr, 0, nullptr, ws.Out()))) abort();
    return ws;
  }
  static ComPtr<IZObject> Create(IZWorkspace* ws, const char16_t* name, IZObject* parent) {
    const uint32_t bytes = static_cast<uint32_t>(std::char_traits<char16_t>::length(name) * 2);
    PZPERSIST record = ZPersistAlloc(GetProcessHeap(), bytes, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    record->Mask = ZMASK_CLASS | ZMASK_NAME;
    record->Class = ZKEY_FLD;
    if (parent) {
      record->Mask |= ZMASK_PARENT;
      parent->GetId(ZMASK_ID, &record->Parent);
    }
    ZPersistSetName(record, name, bytes);
    ComPtr<IZObject> object;
    if (FAILED(ws->CreateObject(record, object.Out()))) abort();
    ZPersistFree(GetProcessHeap(), record);
    return object;
  }

  zelvo::testing::RegistrySandbox sandbox;
  std::unique_ptr<zelvo::kbserver::KbServer> server;
  ZID folder_id{};
  std::string folder_text, script_connect, script_dir;
};

Base& TheBase() {
  static Base base;
  return base;
}

void BM_Read(benchmark::State& state) {
  Base& base = TheBase();
  LONG count = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ComPtr<IZWorkspace> ws = base.Open();
    state.ResumeTiming();
    ComPtr<IZObjects> objects;
    Bstr diagram(u"ZDgmExplorer");
    if (FAILED(ws->ReadDiagram(diagram.Get(), base.folder_id, nullptr, zlvReadDefault, objects.Out())))
      state.SkipWithError("read failed");
    objects->get_Count(&count);
    benchmark::DoNotOptimize(count);
  }
  state.counters["objects"] = count;
}

void BM_ZcliConnect(benchmark::State& state) {
  Base& base = TheBase();
  for (auto _ : state)
    if (RunZcli(base.script_connect) != 0) state.SkipWithError("zcli failed");
}

void BM_ZcliDir(benchmark::State& state) {
  Base& base = TheBase();
  for (auto _ : state)
    if (RunZcli(base.script_dir) != 0) state.SkipWithError("zcli failed");
  state.counters["objects"] = kObjects;
}

BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZcliConnect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZcliDir)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// GetHiddenLevel for 10,000 objects of a diagram whose current vision lies two levels below
// the base vision, each vision document holding 1,000 Hide entries, beside its floor: the
// three documents parsed once and every key looked up in one hash set. Each repetition of
// the subject starts with no vision document read.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "common/shared/zpersist.h"
#include "diagrams/benchmarks/bench_workspace.h"
#include "diagrams/src/dgm_source.h"
#include "diagrams/src/vision_document.h"
#include "platform/com/com_runtime.h"
#include "platform/com/stream.h"
#include "platform/sys/heap.h"
#include "platform/sys/text.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"
#include "testing/registry_sandbox.h"

namespace {

using zelvo::kbserver::kAdminStateId;
using zelvo::kbserver::SampleId;
using zelvo::zdiagram::CZDgmSource;

constexpr int kObjects = 10000;
constexpr int kHidesPerVision = 1000;

// Must name the same "bench:N" identifiers that Setup gives the client's objects; otherwise no
// Hide entry would match an object and the levels would add up to 0.
std::u16string KeyOf(int i) {
  Bstr text;
  ZIdToText(SampleId("bench:" + std::to_string(i)), text.Out(), true);
  return std::u16string(text.Get(), SysStringLen(text.Get()));
}

/// A vision document hiding objects first .. first + kHidesPerVision - 1.
std::string HideDocument(int first) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Vision>";
  for (int i = first; i < first + kHidesPerVision; ++i)
    xml += "<Hide key=\"" + Utf16ToUtf8(KeyOf(i)) + "\"/>";
  return xml + "</Vision>";
}

// documents outlives the setup because BM_HashSetFloor parses the texts again in each pass. Its
// three ranges do not overlap: objects 2,000 to 2,999, then 1,000 to 1,999, then 0 to 999.
struct Setup {
  zelvo::testing::RegistrySandbox sandbox;
  zelvo::kbserver::KbServer server;
  ComPtr<IZWorkspace> ws;
  ComPtr<CZDgmSource> content;
  std::vector<ComPtr<IZObject>> objects;
  std::vector<std::string> documents;

  Setup() {
    CoInitialize(nullptr);
    if (FAILED(sandbox.RegisterLibrary(ZERROR_PATH)) || FAILED(sandbox.RegisterLibrary(ZCOMMON_PATH)) ||
        FAILED(sandbox.RegisterLibrary(ZIO_PATH)))
      std::abort();
    std::string error;
    if (!server.SeedSample(&error)) std::abort();
    // The base vision pr.pedidos (the owner), its vision vis.pedidos and that one's
    // vis.pedidos.stock, the current vision.
    documents = {HideDocument(2 * kHidesPerVision), HideDocument(kHidesPerVision), HideDocument(0)};
    ws = OpenBenchWorkspace(server);
    const char* visions[] = {"vis.pedidos", "vis.pedidos.stock"};
    for (int level = 0; level < 2; ++level) {
      ComPtr<IZObject> vision;
      ComPtr<IZUpdateObject> update;
      ComPtr<IStream> stream;
      ULONG written = 0;
      LARGE_INTEGER start{};
      // Level 0 puts documents[1] (objects 1,000 to 1,999) into vis.pedidos, level 1 puts
      // documents[2] (objects 0 to 999) into vis.pedidos.stock.
      const std::string& text = documents[level + 1];
      if (FAILED(ws->GetCachedObject(SampleId(visions[level]), vision.Out())) ||
          FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.Out())) ||
          FAILED(stream->Write(text.data(), static_cast<ULONG>(text.size()), &written)) ||
          FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr)) ||
          FAILED(ws->UpdateObject(vision.Get(), update.Out())) || FAILED(update->SetContent(stream.Get())))
        std::abort();
    }
    if (FAILED(ws->Flush())) std::abort();
    // The objects are made on the client, with the identifiers the documents name.
    for (int i = 0; i < kObjects; ++i) {
      PZPERSIST record = ZPersistAlloc(GetProcessHeap(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
      // Mask names the fields that are filled in, so it has to change together with the
      // assignments below. The record stays the caller's: it is freed after CreateObject, on the
      // heap it was allocated from.
      record->Mask = ZMASK_ID | ZMASK_PARENT | ZMASK_CLASS;
      record->Id = SampleId("bench:" + std::to_string(i));
      record->Parent = SampleId("pr.pedidos");
      record->Class = ZIdKey(".ac");
      ComPtr<IZObject> object;
      if (FAILED(ws->CreateObject(record, object.Out()))) std::abort();
      ZPersistFree(GetProcessHeap(), record);
      objects.push_back(std::move(object));
    }
    ComPtr<IZObjects> none;
    ComPtr<IZRelations> relations;
    // A new, empty ZObjects stands in for the relations and the class list is empty too, because
    // the benchmark hands its objects straight to GetHiddenLevel and reads no diagram.
    if (FAILED(CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZRelations>(),
                                relations.OutVoid())) ||
        FAILED(CZDgmSource::Create(&content)) ||
        FAILED(content->Init(ws.Get(), relations.Get(), u"ZDgmFlowChart", {})))
      std::abort();
    ComPtr<IZObject> current;
    if (FAILED(ws->GetCachedObject(SampleId("vis.pedidos.stock"), current.Out())) ||
        FAILED(content->PutVision(current.Get())))
      std::abort();
  }
};

// Called ahead of the state loops, so that seeding the server and making 10,000 objects is not
// measured. The instance is kept until the process ends.
Setup& TheSetup() {
  static Setup* setup = new Setup();
  return *setup;
}

void BM_GetHiddenLevel(benchmark::State& state) {
  Setup& setup = TheSetup();
  int64_t hidden = 0;
  for (auto _ : state) {
    // Inside the measured loop on purpose: each pass pays for reading the vision documents again,
    // spread over its 10,000 calls. Without it later passes could answer from documents already
    // read.
    setup.content->ForgetHideDocuments();
    // Starting again at 0 makes the sum that of one pass, which the check after the loop needs:
    // 1,000 * 1 + 1,000 * 2 = 3,000 however many passes run.
    hidden = 0;
    for (const auto& object : setup.objects) {
      // Set to 0 for each object, so a call that leaves it untouched adds nothing and shows up as
      // a wrong sum.
      SHORT level = 0;
      setup.content->GetHiddenLevel(object.Get(), &level);
      hidden += level;
    }
    benchmark::DoNotOptimize(hidden);
  }
  // Levels 1 and 2 for a thousand objects each; the base's own entries count for nothing.
  if (hidden != 3 * kHidesPerVision) {
    // Static, so that the characters passed to SkipWithError outlive this function.
    static std::string message;
    message = "wrong levels: " + std::to_string(hidden);
    state.SkipWithError(message.c_str());
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_GetHiddenLevel)->Unit(benchmark::kMillisecond);

void BM_HashSetFloor(benchmark::State& state) {
  Setup& setup = TheSetup();
  std::vector<std::u16string> keys;
  // Folded ahead of the loop, so that the floor measures only parsing, filling the set and looking
  // up.
  for (int i = 0; i < kObjects; ++i) keys.push_back(zelvo::zdiagram::FoldKey(KeyOf(i)));
  for (auto _ : state) {
    std::unordered_set<std::u16string> hidden_keys;
    for (const std::string& document : setup.documents) {
      ComPtr<IXMLDOMDocument2> dom;
      CreateDomDocument(dom.Out());
      VARIANT_BOOL loaded = VARIANT_FALSE;
      dom->loadXML(Bstr(Utf8ToUtf16(document)).Get(), &loaded);
      if (FAILED(zelvo::zdiagram::CollectKeys(dom.Get(), &hidden_keys))) state.SkipWithError("keys");
    }
    int64_t found = 0;
    // The documents name 3,000 different objects, so 3,000 of the 10,000 lookups should hit. This
    // counts keys, whereas the 3,000 of BM_GetHiddenLevel is a sum of levels.
    for (const std::u16string& key : keys) found += hidden_keys.contains(key);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_HashSetFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

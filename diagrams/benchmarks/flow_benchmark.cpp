// The Activity root over a 1 MB activity document of 5,000 items on three levels, beside its
// floor: the DOM loading the same bytes and visiting every element. The FlowChart root and
// GetPoint of each of 1,000 grid nodes over a stored 40 x 40 table, beside its floor: the table
// loaded and every cell's "key" read once.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "diagrams/benchmarks/activity_document.h"
#include "diagrams/benchmarks/bench_workspace.h"
#include "diagrams/src/activity_nodes.h"
#include "diagrams/src/content_document.h"
#include "diagrams/src/dgm_source.h"
#include "diagrams/src/flowchart_nodes.h"
#include "platform/com/com_runtime.h"
#include "platform/com/stream.h"
#include "platform/sys/text.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"
#include "testing/registry_sandbox.h"

namespace {

using zelvo::kbserver::kAdminStateId;
using zelvo::kbserver::ObjectRecord;
using zelvo::kbserver::SampleId;
using zelvo::zdiagram::CZDgmSource;

using bench_activity::kTop;

// Five cells of every eight can hold a node, so 40 x 40 = 1,600 cells give 1,600 / 8 * 5 = 1,000
// places, exactly this many. More nodes need a larger kGridSide, or some steps would have no cell.
constexpr int kGridNodes = 1000;
constexpr int kGridSide = 40;

std::string GridTable() {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<TABLE>";
  int n = 0;
  for (int r = 0; r < kGridSide; ++r) {
    xml += "<TR>";
    for (int c = 0; c < kGridSide; ++c) {
      // 1,000 of the 1,600 cells hold a node, the rest are cleared.
      const bool holds = (r * kGridSide + c) % 8 < 5 && n < kGridNodes;
      // n advances only in a cell that holds a node, so the keys run from "bench.step:0" to
      // "bench.step:999" without gaps, the same names Setup gives its step records.
      xml += holds ? "<TD key=\"" + bench_activity::IdText("bench.step:" + std::to_string(n++)) + "\"/>"
                   : "<TD key=\"0\"/>";
    }
    xml += "</TR>";
  }
  return xml + "</TABLE>";
}

ComPtr<IStream> StreamOf(const std::string& bytes) {
  ComPtr<IStream> stream;
  // Write leaves the position at the end, so without the Seek a reader would find no bytes. TRUE
  // makes the stream free its memory with its last release.
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.Out())) ||
      FAILED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr)) ||
      FAILED(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr)))
    std::abort();
  return stream;
}

// The two texts are initialised before the constructor body, which stores them as record contents.
// They are kept afterwards because the floors parse the same bytes the subjects read from the
// server.
struct Setup {
  zelvo::testing::RegistrySandbox sandbox;
  zelvo::kbserver::KbServer server;
  ComPtr<IZWorkspace> ws;
  std::string activity_document = bench_activity::Document();
  std::string grid_table = GridTable();
  ComPtr<IZObject> activity, process;
  ComPtr<CZDgmSource> activity_content, process_content;

  Setup() {
    CoInitialize(nullptr);
    if (FAILED(sandbox.RegisterLibrary(ZERROR_PATH)) || FAILED(sandbox.RegisterLibrary(ZCOMMON_PATH)) ||
        FAILED(sandbox.RegisterLibrary(ZIO_PATH)) || FAILED(sandbox.RegisterLibrary(ZXMLDGM_PATH)))
      std::abort();
    std::string error;
    // The sample has to be there first, since Find below takes its activity and process as
    // patterns for the benchmark's own records.
    if (!server.SeedSample(&error)) std::abort();
    auto like_activity = server.Find(SampleId("ac.registrar"), kAdminStateId);
    auto like_process = server.Find(SampleId("pr.pedidos"), kAdminStateId);
    std::vector<ObjectRecord> records;
    if (!like_activity || !like_process ||
        !bench_activity::AddActivityRecords(server, activity_document, &records))
      std::abort();
    ObjectRecord bench_process = *like_process;
    bench_process.id = SampleId("bench.process");
    bench_process.SetBytes(ZPart::kContent, grid_table);
    records.push_back(bench_process);
    for (int i = 0; i < kGridNodes; ++i) {
      // A step starts as a copy of the sample's activity, so its identifier, parent and name are
      // replaced. ClearPart drops the copied content, so that the thousand steps do not each carry
      // a document.
      ObjectRecord step = *like_activity;
      step.id = SampleId("bench.step:" + std::to_string(i));
      step.parent = bench_process.id;
      step.SetUtf8(ZPart::kName, "Paso " + std::to_string(i));
      step.ClearPart(ZPart::kContent);
      records.push_back(step);
    }
    server.Seed(records);

    ws = OpenBenchWorkspace(server);
    Open(u"ZDgmActivity", "bench.activity", {ZIdKey(".rinvoke")}, &activity, &activity_content);
    Open(u"ZDgmFlowChart", "bench.process", {ZIdKey(".ac"), ZIdKey(".rinvoke_fc")}, &process,
         &process_content);
  }

  // Reads the diagram of the object named by key, hands that object out in start and sets up
  // content over the relations of the same result: read serves as the object list and, through
  // QueryInterface, as the relation list. *start is tested besides the result of Find, so that no
  // benchmark is handed a null object.
  void Open(const char16_t* type, const char* key, std::vector<ZID> classes, ComPtr<IZObject>* start,
            ComPtr<CZDgmSource>* content) {
    ComPtr<IZObjects> read;
    ComPtr<IZRelations> relations;
    if (FAILED(ws->ReadDiagram(Bstr(type).Get(), SampleId(key), nullptr, zlvReadDefault, read.Out())) ||
        FAILED(read->Find(SampleId(key), start->Out())) || !*start ||
        FAILED(read->QueryInterface(relations.Out())) || FAILED(CZDgmSource::Create(content)) ||
        FAILED((*content)->Init(ws.Get(), relations.Get(), type, classes)))
      std::abort();
  }
};

// Built at the first call and shared by the benchmarks of this program. Each calls it ahead of its
// state loop, which keeps the setup out of the measured time. It is never deleted, so its COM
// objects are not released during static destruction.
Setup& TheSetup() {
  static Setup* setup = new Setup();
  return *setup;
}

void BM_ActivityRoot(benchmark::State& state) {
  Setup& setup = TheSetup();
  for (auto _ : state) {
    ComPtr<IZDgmObject> root;
    if (FAILED(zelvo::zdiagram::CZDgmActivityRootNode::Build(setup.activity.Get(),
                                                             setup.activity_content.Get(), &root)))
      state.SkipWithError("Build failed");
    ComPtr<IZDgmBrowser> browser;
    ComPtr<IZDgmObjects> children;
    LONG count = 0;
    // The count must be 50, not 5,000: only the top items are children of the root, the others are
    // nested below them.
    if (FAILED(root->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid())) ||
        FAILED(browser->get_Children(children.Out())) || FAILED(children->get_Count(&count)) || count != kTop)
      state.SkipWithError("items missing");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(setup.activity_document.size()));
}
BENCHMARK(BM_ActivityRoot)->Unit(benchmark::kMillisecond);

/// The floor: the same bytes loaded into a DOM document and every element visited once.
void BM_DomLoadAndVisit(benchmark::State& state) {
  Setup& setup = TheSetup();
  for (auto _ : state) {
    ComPtr<IXMLDOMDocument2> document;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // load answers S_FALSE for text that does not parse, which FAILED would let through, hence the
    // comparison with S_OK. Each pass needs a new stream, as the last one was read to its end, and
    // making it counts in the floor's time.
    if (FAILED(zelvo::zdiagram::NewContentDocument(&document)) ||
        document->load(Variant(static_cast<IUnknown*>(StreamOf(setup.activity_document).Get())), &loaded) !=
            S_OK)
      state.SkipWithError("load failed");
    int64_t elements = 0;
    std::vector<ComPtr<IXMLDOMNode>> pending;
    pending.emplace_back(static_cast<IXMLDOMNode*>(document.Get()));
    // A stack instead of recursion. The document node is counted too, text nodes are not: 1 + Ac +
    // Root + 501 blockquotes + 5,000 items make 5,504.
    while (!pending.empty()) {
      ComPtr<IXMLDOMNode> node = std::move(pending.back());
      pending.pop_back();
      Bstr name;
      node->get_nodeName(name.Out());
      ++elements;
      ComPtr<IXMLDOMNode> child;
      if (node->get_firstChild(child.Out()) != S_OK) continue;
      while (child) {
        DOMNodeType type = NODE_INVALID;
        child->get_nodeType(&type);
        ComPtr<IXMLDOMNode> next;
        // next has to be fetched before child is moved onto the stack, since the move empties
        // child. After the last sibling next is null, which ends the inner loop.
        if (child->get_nextSibling(next.Out()) != S_OK) next.Reset();
        if (type == NODE_ELEMENT) pending.push_back(std::move(child));
        child = std::move(next);
      }
    }
    benchmark::DoNotOptimize(elements);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(setup.activity_document.size()));
}
BENCHMARK(BM_DomLoadAndVisit)->Unit(benchmark::kMillisecond);

void BM_FlowChartRootAndPoints(benchmark::State& state) {
  Setup& setup = TheSetup();
  int64_t nodes = 0;
  for (auto _ : state) {
    ComPtr<IZDgmObject> root;
    if (FAILED(zelvo::zdiagram::CZDgmFlowChartRootNode::Build(setup.process.Get(),
                                                              setup.process_content.Get(), true, &root)))
      state.SkipWithError("Build failed");
    ComPtr<IZDgmBrowser> browser;
    ComPtr<IZDgmObjects> children;
    LONG count = 0;
    if (FAILED(root->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid())) ||
        FAILED(browser->get_Children(children.Out())) || FAILED(children->get_Count(&count)))
      state.SkipWithError("no children");
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZDgmObject> child;
      ComPtr<IZPoint> point;
      tagPOINT at{};
      if (FAILED(children->get_Item(i, child.Out())) ||
          FAILED(child->QueryInterface(IidOf<IZPoint>(), point.OutVoid())) || FAILED(point->GetPoint(&at)))
        state.SkipWithError("GetPoint failed");
      benchmark::DoNotOptimize(at);
    }
    nodes = count;
  }
  // Tested once, after the loop, on the count of the last pass, so the test itself costs no
  // measured time.
  if (nodes < kGridNodes) state.SkipWithError("grid nodes missing");
  state.SetItemsProcessed(state.iterations() * nodes);
}
BENCHMARK(BM_FlowChartRootAndPoints)->Unit(benchmark::kMillisecond);

/// The floor: the table loaded and every cell's "key" read once.
void BM_TableLoadAndKeys(benchmark::State& state) {
  Setup& setup = TheSetup();
  const Bstr key(u"key");
  for (auto _ : state) {
    ComPtr<IZXMLTable> table;
    if (FAILED(CoCreateInstance(CLSID_ZXMLTable, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZXMLTable>(),
                                table.OutVoid())) ||
        FAILED(table->Load(StreamOf(setup.grid_table).Get())))
      state.SkipWithError("Load failed");
    LONG rows = 0, columns = 0;
    table->GetRows(&rows);
    table->GetColumns(&columns);
    int64_t read = 0;
    for (LONG r = 0; r < rows; ++r) {
      for (LONG c = 0; c < columns; ++c) {
        Variant value;
        read += table->GetAttribute(r, c, key.Get(), &value) == S_OK;
      }
    }
    benchmark::DoNotOptimize(read);
  }
  // Counts the 1,000 nodes although all 1,600 cells are read, cleared ones having the key "0". The
  // time per item can thus be set beside that of BM_FlowChartRootAndPoints, which counts children.
  state.SetItemsProcessed(state.iterations() * kGridNodes);
}
BENCHMARK(BM_TableLoadAndKeys)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

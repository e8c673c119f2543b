// A HierDocument tree of 11,111 nodes (ten ".rcontain" children per document, four levels
// below the root) built from a relation index in a local collection, beside its floor: the same
// index walked depth first (first child, next sibling, the child object) without making nodes.
// And the Text of every node of that tree beside GetName of the objects the nodes show.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/shared/zpersist.h"
#include "diagrams/benchmarks/bench_workspace.h"
#include "diagrams/src/dgm_source.h"
#include "diagrams/src/hier_node.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/heap.h"
#include "platform/sys/text.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"
#include "testing/registry_sandbox.h"

namespace {

using zelvo::kbserver::SampleId;
using zelvo::zdiagram::BuildHierRoot;
using zelvo::zdiagram::CZDgmSource;

constexpr int kFanOut = 10;
constexpr int kLevels = 4;
// 1 + 10 + 100 + 1,000 + 10,000 = 11,111, the root plus four levels of ten children each. It has
// to be changed together with kFanOut and kLevels, because Setup aborts when the count of
// documents it made differs, and both tree benchmarks report an error when they reach another
// number.
constexpr int kNodes = 11111;

// Builds the whole fixture in its constructor and aborts on the first failure, so a benchmark that
// gets a Setup has a complete tree. The index, the content source and the root object all refer to
// the same local collection.
struct Setup {
  zelvo::testing::RegistrySandbox sandbox;
  zelvo::kbserver::KbServer server;
  ComPtr<IZWorkspace> ws;
  ComPtr<IZRelations> index;
  ComPtr<CZDgmSource> content;
  ComPtr<IZObject> root;
  // Counts the documents made so far. It numbers their names and, at the end of the constructor,
  // proves the size of the tree.
  int made = 0;

  Setup() {
    CoInitialize(nullptr);
    // Registration comes before the first CoCreateInstance, which needs the classes to be
    // registered to find them.
    if (FAILED(sandbox.RegisterLibrary(ZERROR_PATH)) || FAILED(sandbox.RegisterLibrary(ZCOMMON_PATH)) ||
        FAILED(sandbox.RegisterLibrary(ZIO_PATH)) || FAILED(sandbox.RegisterLibrary(ZXMLDGM_PATH)))
      std::abort();
    std::string error;
    if (!server.SeedSample(&error)) std::abort();
    ws = OpenBenchWorkspace(server);
    ComPtr<IZUpdateObjects> objects;
    if (FAILED(CoCreateInstance(CLSID_ZObjects, objects.Out()))) std::abort();
    // The documents and their relations are made on the client and kept in one collection.
    root = Document(objects.Get());
    Children(objects.Get(), root.Get(), 1);
    // The relation index is another interface of the collection just filled, so the walk and the
    // node building read the same relations.
    if (made != kNodes || FAILED(objects->QueryInterface(index.Out())) ||
        FAILED(CZDgmSource::Create(&content)) ||
        FAILED(
            content->Init(ws.Get(), index.Get(), u"ZDgmHierDocument", std::vector<ZID>{ZIdKey(".rcontain")})))
      std::abort();
  }

  // Makes one object on the client from a temporary persist record. A document passes a zero child
  // and a name; a relation passes both ends and an empty name. The object is not in the collection
  // yet: the caller adds it.
  ComPtr<IZObject> Make(const ZID& cls, const ZID& parent, const ZID& child, const std::u16string& name) {
    // The size is in bytes, two for each UTF-16 unit: "Documento 0" has 11 units and takes 22
    // bytes. An empty name gives 0, and then neither the name bit nor the name is set.
    const uint32_t bytes = static_cast<uint32_t>(name.size() * 2);
    PZPERSIST record = ZPersistAlloc(GetProcessHeap(), bytes, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    record->Mask = ZMASK_PARENT | ZMASK_CHILD | ZMASK_CLASS;
    if (bytes) record->Mask |= ZMASK_NAME;
    record->Class = cls;
    record->Parent = parent;
    record->Child = child;
    if (bytes) ZPersistSetName(record, name.data(), bytes);
    ComPtr<IZObject> object;
    if (FAILED(ws->CreateObject(record, object.Out()))) std::abort();
    // The record belongs to this method and is freed once CreateObject has used it.
    ZPersistFree(GetProcessHeap(), record);
    return object;
  }
  // The counter is read and then raised, so the root is "Documento 0" and the last document is
  // "Documento 11110". Relations do not pass through here and are not counted.
  ComPtr<IZObject> Document(IZUpdateObjects* objects) {
    ComPtr<IZObject> document = Make(ZKEY_DC, SampleId("carpeta.documentos"), ZID{},
                                     u"Documento " + Utf8ToUtf16(std::to_string(made++)));
    if (FAILED(objects->Add(document.Get()))) std::abort();
    return document;
  }
  // Fills the tree depth first: each child is added, then its relation to the parent, then its own
  // subtree. The first call has level 1, and a call with level 5 returns at once, which leaves
  // four levels below the root.
  void Children(IZUpdateObjects* objects, IZObject* parent, int level) {
    if (level > kLevels) return;
    ZID parent_id{};
    parent->GetId(ZMASK_ID, &parent_id);
    for (int i = 0; i < kFanOut; ++i) {
      ComPtr<IZObject> child = Document(objects);
      ZID child_id{};
      child->GetId(ZMASK_ID, &child_id);
      ComPtr<IZObject> relation = Make(ZIdKey(".rcontain"), parent_id, child_id, u"");
      if (FAILED(objects->Add(relation.Get()))) std::abort();
      Children(objects, child.Get(), level + 1);
    }
  }
};

Setup& TheSetup() {
  // Made on first use and never deleted, so its COM objects are not released during static
  // destruction. The callers ask for it before their timed loop, which keeps the building of the
  // fixture out of the figures.
  static Setup* setup = new Setup();
  return *setup;
}

// Appends the node and then its subtree, parents before children, and keeps a reference to each
// node. Asking each node for its children also makes the walk reach the full depth of the tree.
void CollectNodes(IZDgmObject* node, std::vector<ComPtr<IZDgmObject>>* nodes) {
  nodes->emplace_back(node);
  ComPtr<IZDgmBrowser> browser;
  ComPtr<IZDgmObjects> children;
  LONG count = 0;
  node->QueryInterface(browser.Out());
  browser->get_Children(children.Out());
  children->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZDgmObject> child;
    children->get_Item(i, child.Out());
    CollectNodes(child.Get(), nodes);
  }
}

/// Argument 1: the tree's release is timed too (a diagram drops its tree at every flush);
/// argument 0: the building alone.
void BM_HierDocumentTree(benchmark::State& state) {
  Setup& setup = TheSetup();
  const bool timed_release = state.range(0) != 0;
  size_t nodes = 0;
  for (auto _ : state) {
    ComPtr<IZDgmObject> root;
    if (FAILED(BuildHierRoot(setup.content.Get(), setup.root.Get(), 8, 0, root.Out()))) state.SkipWithError("build");
    // Counting is a check and not part of the work measured, so the clock stands still while the
    // nodes are collected.
    state.PauseTiming();
    std::vector<ComPtr<IZDgmObject>> all;
    CollectNodes(root.Get(), &all);
    nodes = all.size();
    // These references would keep the nodes alive after the root is released. Dropping them during
    // the pause leaves root as the loop's own hold on the tree, so its release, timed or not, is
    // what lets the tree go.
    all.clear();
    // With argument 0 the tree goes here, while the clock is stopped. With argument 1 root lives
    // until the end of the loop body, after ResumeTiming, and its release is counted.
    if (!timed_release) root.Reset();
    state.ResumeTiming();
  }
  if (nodes != kNodes) state.SkipWithError("wrong tree");
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_HierDocumentTree)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Returns the size of the subtree: 1 for the object itself plus the result for each child, so a
// leaf gives 1 and a document just above the leaves gives 11. Entries are relations, and the child
// object is fetched from each one.
int Walk(IZRelations* index, IZObject* object) {
  int n = 1;
  ComPtr<IZObject> entry;
  index->GetFirstChild(object, entry.Out());
  while (entry) {
    ComPtr<IZObject> child;
    if (SUCCEEDED(entry->GetObject(ZMASK_CHILD, child.Out())) && child) n += Walk(index, child.Get());
    ComPtr<IZObject> next;
    // The next entry is read into its own pointer because the current one is the argument of the
    // call. It stays null after the last sibling, which ends the loop.
    index->GetNextSibling(entry.Get(), next.Out());
    entry = std::move(next);
  }
  return n;
}

void BM_IndexWalkFloor(benchmark::State& state) {
  Setup& setup = TheSetup();
  int nodes = 0;
  for (auto _ : state) {
    nodes = Walk(setup.index.Get(), setup.root.Get());
    benchmark::DoNotOptimize(nodes);
  }
  if (nodes != kNodes) state.SkipWithError("wrong walk");
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_IndexWalkFloor)->Unit(benchmark::kMillisecond);

// Keeps one built tree for the text benchmarks. Element i of objects is the user object of element
// i of nodes, so both loops visit the same 11,111 items in the same order.
struct TextSetup {
  ComPtr<IZDgmObject> root;
  std::vector<ComPtr<IZDgmObject>> nodes;
  std::vector<ComPtr<IZObject>> objects;

  TextSetup() {
    Setup& setup = TheSetup();
    if (FAILED(BuildHierRoot(setup.content.Get(), setup.root.Get(), 8, 0, root.Out()))) std::abort();
    CollectNodes(root.Get(), &nodes);
    for (const auto& node : nodes) {
      ComPtr<IZObject> object;
      node->get_UserObject(object.Out());
      objects.push_back(object);
    }
  }
};

TextSetup& TheTexts() {
  static TextSetup* setup = new TextSetup();
  return *setup;
}

void BM_NodeText(benchmark::State& state) {
  TextSetup& texts = TheTexts();
  size_t length = 0;
  for (auto _ : state) {
    // Started again for each iteration, so after the loop it holds the length of one pass. A zero
    // there means that no node gave a text.
    length = 0;
    for (const auto& node : texts.nodes) {
      Bstr text;
      node->get_Text(text.Out());
      length += SysStringLen(text.Get());
    }
    benchmark::DoNotOptimize(length);
  }
  if (length == 0) state.SkipWithError("no texts");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.nodes.size()));
}
BENCHMARK(BM_NodeText)->Unit(benchmark::kMillisecond);

void BM_GetNameFloor(benchmark::State& state) {
  TextSetup& texts = TheTexts();
  size_t length = 0;
  for (auto _ : state) {
    length = 0;
    for (const auto& object : texts.objects) {
      Bstr text;
      // Reads the name straight from the object, without the node in between. The difference from
      // BM_NodeText is the cost that the node adds.
      object->GetName(ZMASK_ID, ZDISPNAME_FOREDITING, text.Out());
      length += SysStringLen(text.Get());
    }
    benchmark::DoNotOptimize(length);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.objects.size()));
}
BENCHMARK(BM_GetNameFloor)->Unit(benchmark::kMillisecond);

}  // namespace

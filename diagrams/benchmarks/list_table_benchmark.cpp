// The list order and the table grid beside their floors.
//   SortListNodes of 10,000 (object, object) pairs by name (mode 1, accented names) and by
//   creation date (mode 6), making the list nodes, beside reading each first object's name
//   (or date) once and sorting those values with std::stable_sort.
//   The Table root over a 100 x 100 table, beside ZXMLTable::Load of the same content and
//   GetText of every cell.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "diagrams/benchmarks/bench_workspace.h"
#include "diagrams/src/dgm_source.h"
#include "diagrams/src/list_node.h"
#include "diagrams/src/table_node.h"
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
using zelvo::zdiagram::ListPair;

constexpr int kPairs = 10000;
// The table is square, so it has 100 x 100 = 10,000 cells, the item count that both table
// benchmarks report.
constexpr int kSide = 100;

/// Names with accents and mixed case, many sharing their first words.
std::u16string NameOf(std::mt19937& random) {
  static const char16_t* const kWords[] = {u"Árbol", u"arbol", u"Índice", u"Ñandú", u"Çedilla", u"Óptica",
                                           u"Émbolo", u"Úlcera", u"Zona",   u"casa",  u"CASA",    u"Acción"};
  std::u16string name;
  // Three draws from twelve words give 1,728 combinations for 10,000 names, about six names for
  // each. Many comparisons therefore run through all the words and are decided by the number at
  // the end.
  for (int i = 0; i < 3; ++i) {
    if (i) name += u' ';
    name += kWords[random() % std::size(kWords)];
  }
  const std::string number = std::to_string(random() % 100000);
  // The digits are ASCII, so widening each char gives the right UTF-16 unit. The number is not
  // padded.
  return name + u' ' + std::u16string(number.begin(), number.end());
}

// Writes the table as one XML text, row by row. The text of a cell carries its zero-based row and
// column: row 3, column 7 holds "Celda 3.7".
std::string TableDocument() {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TABLE>";
  for (int r = 0; r < kSide; ++r) {
    xml += "<TR>";
    for (int c = 0; c < kSide; ++c) xml += "<TD CX=\"80\">Celda " + std::to_string(r) + "." + std::to_string(c) + "</TD>";
    xml += "</TR>";
  }
  return xml + "</TABLE>";
}

// Seeds a server with the documents and the table, reads their folder through a workspace and
// keeps the objects that the benchmarks share. A failed step aborts, so the benchmarks can rely on
// exactly kPairs pairs and on a table object.
struct Setup {
  zelvo::testing::RegistrySandbox sandbox;
  zelvo::kbserver::KbServer server;
  ComPtr<IZWorkspace> ws;
  ComPtr<CZDgmSource> content;
  std::vector<ListPair> pairs;
  ComPtr<IZObject> table_object;
  std::string table_document;

  Setup() {
    CoInitialize(nullptr);
    if (FAILED(sandbox.RegisterLibrary(ZERROR_PATH)) || FAILED(sandbox.RegisterLibrary(ZCOMMON_PATH)) ||
        FAILED(sandbox.RegisterLibrary(ZIO_PATH)) || FAILED(sandbox.RegisterLibrary(ZXMLDGM_PATH)))
      std::abort();
    std::string error;
    if (!server.SeedSample(&error)) std::abort();
    // 10,000 documents in one folder, with names and creation dates from a fixed seed.
    auto like = server.Find(SampleId("dc.proc.ventas"), kAdminStateId);
    if (!like) std::abort();
    // With a constant seed, mt19937 gives the same sequence in each run, so results can be
    // compared between runs. Adding a draw or changing their order changes the later names and
    // dates.
    std::mt19937 random(7);
    std::vector<ObjectRecord> records;
    for (int i = 0; i < kPairs; ++i) {
      // Each record starts as a copy of a sample document and differs from it in id, name and
      // creation date, so the other fields are equal across the 10,000.
      ObjectRecord record = *like;
      record.id = SampleId("bench:" + std::to_string(i));
      record.SetText(ZPart::kName, NameOf(random));
      // Dates run from 40000 to 43999.999 days in steps of a thousandth of a day: a draw of
      // 1,234,567 gives 41234.567. Four million possible values for 10,000 documents make equal
      // dates rare but possible.
      record.create_date = 40000 + static_cast<double>(random() % 4000000) / 1000.0;
      records.push_back(std::move(record));
    }
    table_document = TableDocument();
    ObjectRecord table = *like;
    table.id = SampleId("bench:table");
    table.SetBytes(ZPart::kContent, table_document);
    records.push_back(table);
    // All records are stored before the workspace is opened and the folder is read, so the read
    // below can find them.
    server.Seed(records);

    ws = OpenBenchWorkspace(server);
    ComPtr<IZObjects> read;
    if (FAILED(ws->ReadDiagram(Bstr(u"ZDgmExplorer").Get(), SampleId("carpeta.documentos"), nullptr,
                               zlvReadDefault, read.Out())))
      std::abort();
    for (int i = 0; i < kPairs; ++i) {
      ComPtr<IZObject> object;
      // The pointer is tested as well as the result, because a success code alone does not prove
      // that an object was found.
      if (FAILED(read->Find(SampleId("bench:" + std::to_string(i)), object.Out())) || !object) std::abort();
      // Both halves of the pair are the same object. The pairs stay in the order of creation,
      // which is random by name and by date.
      pairs.push_back(ListPair{object, object});
    }
    if (FAILED(ws->GetCachedObject(SampleId("bench:table"), table_object.Out())) || !table_object) std::abort();
    ComPtr<IZRelations> relations;
    if (FAILED(read->QueryInterface(relations.Out())) || FAILED(CZDgmSource::Create(&content)) ||
        FAILED(content->Init(ws.Get(), relations.Get(), nullptr, {})))
      std::abort();
  }
};

Setup& TheSetup() {
  // Created by the first benchmark that runs and never deleted; later ones share it. The
  // benchmarks must therefore leave it unchanged, which is why the sorting ones work on a copy of
  // pairs.
  static Setup* setup = new Setup();
  return *setup;
}

// Times one full sort into a new, empty list node. The parent is initialised and given its child
// list before SortListNodes, which receives that list to fill. The release of the parent at the
// end of each iteration is timed too.
void SortListNodes(benchmark::State& state, LONG mode) {
  Setup& setup = TheSetup();
  for (auto _ : state) {
    // SortListNodes takes the vector by pointer, so each iteration gets a copy in the original
    // order. Copying the 10,000 pairs is part of the measured time.
    std::vector<ListPair> pairs = setup.pairs;
    ComPtr<zelvo::zdiagram::CZDgmListNode> parent;
    if (FAILED(zelvo::zdiagram::CZDgmListNode::Create(&parent)) ||
        FAILED(parent->Init(nullptr, nullptr, 0, nullptr, nullptr, nullptr, setup.content.Get(), ZDISPNAME_NORMAL,
                            true)) ||
        FAILED(parent->MakeChildren()) ||
        FAILED(zelvo::zdiagram::SortListNodes(&pairs, parent->AsDgmObject(), setup.content.Get(), mode,
                                              parent->ChildList(), ZDISPNAME_NORMAL)))
      state.SkipWithError("SortListNodes failed");
    LONG count = 0;
    parent->ChildList()->get_Count(&count);
    // Proves that each pair became a node in the list. It checks the number, not the order.
    if (count != kPairs) state.SkipWithError("a node is missing");
  }
  state.SetItemsProcessed(state.iterations() * kPairs);
}
void BM_SortListNodesByName(benchmark::State& state) { SortListNodes(state, 1); }
void BM_SortListNodesByCreation(benchmark::State& state) { SortListNodes(state, 6); }
BENCHMARK(BM_SortListNodesByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortListNodesByCreation)->Unit(benchmark::kMillisecond);

/// The floor: each first object's name read once, then a stable sort of the names.
void BM_NamesReadOnceAndSorted(benchmark::State& state) {
  Setup& setup = TheSetup();
  for (auto _ : state) {
    std::vector<std::pair<std::u16string, size_t>> names;
    names.reserve(setup.pairs.size());
    for (size_t i = 0; i < setup.pairs.size(); ++i) {
      Bstr name;
      setup.pairs[i].first->GetName(ZMASK_ID, ZDISPNAME_NORMAL, name.Out());
      // The index keeps the way back from a sorted name to its pair, so what is sorted would be
      // enough to order the pairs.
      names.emplace_back(std::u16string(name.View()), i);
    }
    // Names are compared by UTF-16 unit, with no collation: "Zona" (U+005A) comes before "casa"
    // (U+0063), and that before "Árbol" (U+00C1). This is a floor for the cost, not the order a
    // user expects. Equal names keep their original order.
    std::stable_sort(names.begin(), names.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    benchmark::DoNotOptimize(names.data());
  }
  state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_NamesReadOnceAndSorted)->Unit(benchmark::kMillisecond);

void BM_DatesReadOnceAndSorted(benchmark::State& state) {
  Setup& setup = TheSetup();
  for (auto _ : state) {
    std::vector<std::pair<DATE, size_t>> dates;
    dates.reserve(setup.pairs.size());
    for (size_t i = 0; i < setup.pairs.size(); ++i) {
      DATE date = 0;
      setup.pairs[i].first->GetDate(ZMASK_CREATEDATE, &date);
      dates.emplace_back(date, i);
    }
    // The comparison leaves the index out; the stable sort is what keeps equal dates in their
    // original order.
    std::stable_sort(dates.begin(), dates.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    benchmark::DoNotOptimize(dates.data());
  }
  state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_DatesReadOnceAndSorted)->Unit(benchmark::kMillisecond);

// Builds the root from the stored content in each iteration. The root is released at the end of
// the loop body, so that is timed as well.
void BM_TableRoot(benchmark::State& state) {
  Setup& setup = TheSetup();
  for (auto _ : state) {
    ComPtr<IZDgmObject> root;
    if (FAILED(zelvo::zdiagram::BuildTableRoot(setup.table_object.Get(), setup.content.Get(), &root)))
      state.SkipWithError("Root failed");
    benchmark::DoNotOptimize(root.Get());
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_TableRoot)->Unit(benchmark::kMillisecond);

/// The floor: the same content loaded into a table and every cell's text read.
void BM_TableLoadAndTexts(benchmark::State& state) {
  Setup& setup = TheSetup();
  for (auto _ : state) {
    ComPtr<IZXMLTable> table;
    ComPtr<IStream> stream;
    // LoadObjectFromContent takes the interface id by address, so it needs a variable.
    GUID iid = IidOf<IStream>();
    // Table and stream are new in each iteration, so the figure covers creation, reading the
    // content and parsing, as well as the 10,000 texts.
    if (FAILED(CoCreateInstance(CLSID_ZXMLTable, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZXMLTable>(),
                                table.OutVoid())) ||
        FAILED(setup.table_object->LoadObjectFromContent(&iid, stream.OutVoid())) || FAILED(table->Load(stream.Get())))
      state.SkipWithError("Load failed");
    for (LONG r = 0; r < kSide; ++r) {
      for (LONG c = 0; c < kSide; ++c) {
        Bstr text;
        table->GetText(r, c, text.Out());
        benchmark::DoNotOptimize(text.Get());
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_TableLoadAndTexts)->Unit(benchmark::kMillisecond);

/// The order alone, without making the nodes: what SortListNodes adds to the floor before
/// each node is made and added to the list (whose key index collates every key).
void BM_OrderPairs(benchmark::State& state) {
  Setup& setup = TheSetup();
  for (auto _ : state) {
    // A fresh copy for each iteration; otherwise later iterations could start from pairs that are
    // already in order and measure an easier case.
    std::vector<ListPair> pairs = setup.pairs;
    if (FAILED(zelvo::zdiagram::OrderPairs(static_cast<LONG>(state.range(0)), &pairs)))
      state.SkipWithError("OrderPairs failed");
    benchmark::DoNotOptimize(pairs.data());
  }
  state.SetItemsProcessed(state.iterations() * kPairs);
}
// The arguments are the sort modes, the same 1 and 6 that the two SortListNodes benchmarks use, so
// each result can be set against its counterpart.
BENCHMARK(BM_OrderPairs)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, which runs the benchmarks registered in the whole program, not just those above.
BENCHMARK_MAIN();

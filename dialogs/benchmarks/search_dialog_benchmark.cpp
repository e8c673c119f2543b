// ZSearchDialog's "&Buscar" for a word 2,000 objects hold, against the stand-in server, beside
// its floor: IZSearch::Search with the same criteria (the word in all four fields, the classes
// the objects tab sends at its defaults) and the names put into a report list view.
//
// Then the same "&Buscar" finding 98,000 of 100,000 objects, beside the same search query
// alone, with the memory the main thread (the dialog's, not the stand-in's) holds at its peak
// beside the bytes of the records the server answered.
//
// The objects are seeded into the stand-in with KbServer::Seed: copies of the sample's
// document "dc.manual" named "Informe trimestral N" (the others "Acta de reunión N"), in the
// folder "carpeta.documentos".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "dialogs/benchmarks/memory_meter.h"
#include "interfaces/zcontrol/zcontrol_dispatch.h"
#include "interfaces/zio/zio.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "platform/ui/list_view.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing/message_recorder.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"
#include "testing/registry_sandbox.h"

namespace {

constexpr int kSearchTemplate = 133;
constexpr int kText = 199;
constexpr size_t kObjects = 2000;
constexpr size_t kMostFound = 98000;
constexpr size_t kMostOthers = 2000;
constexpr const char16_t* kWord = u"trimestral";

/// A registry of its own with the libraries a search needs, the stand-in with the sample,
/// the objects that hold the word and others that do not, and a workspace on it. Made per
/// benchmark run and taken down after it.
struct SearchSession {
  zelvo::testing::RegistrySandbox sandbox;
  zelvo::kbserver::KbServer server{Options()};
  ComPtr<IZKnowledgeBase> knowledge_base;
  ComPtr<IZWorkspace> workspace;
  std::string error;

  static zelvo::kbserver::ServerOptions Options() {
    zelvo::kbserver::ServerOptions options;
    options.record_calls = false;
    return options;
  }

  explicit SearchSession(size_t found = kObjects, size_t others = 0) {
    for (const char* library : {ZERROR_PATH, ZCONTROL_PATH, ZCOMMON_PATH, ZIO_PATH, ZXMLDGM_PATH, ZDIAGRAM_PATH}) {
      if (FAILED(sandbox.RegisterLibrary(library))) error = std::string("cannot register ") + library;
    }
    if (!error.empty() || !server.SeedSample(&error)) return;
    auto like = server.Find(zelvo::kbserver::SampleId("dc.manual"), zelvo::kbserver::kAdminStateId);
    if (!like) {
      error = "the sample has no dc.manual";
      return;
    }
    std::vector<zelvo::kbserver::ObjectRecord> records;
    for (size_t i = 0; i < found + others; ++i) {
      zelvo::kbserver::ObjectRecord record = *like;
      const bool holds = i < found;
      record.id = zelvo::kbserver::IdFromName((holds ? "informe.trimestral." : "acta.") + std::to_string(i));
      record.parent = zelvo::kbserver::SampleId("carpeta.documentos");
      record.SetUtf8(ZPart::kName, (holds ? "Informe trimestral " : "Acta de reunión ") + std::to_string(i));
      records.push_back(std::move(record));
    }
    server.Seed(records);
    if (FAILED(CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                                knowledge_base.OutVoid())) ||
        FAILED(knowledge_base->put_Server(Bstr(Utf8ToUtf16(server.BaseUrl())).Get())) ||
        FAILED(knowledge_base->CreateWorkspace(nullptr, 0, nullptr, workspace.Out())))
      error = "no workspace on the stand-in";
  }
  ~SearchSession() {
    workspace.Reset();
    knowledge_base.Reset();
  }
};

/// The session of one run, or null with the run skipped.
std::unique_ptr<SearchSession> StartSession(benchmark::State& state, size_t found = kObjects, size_t others = 0) {
  auto session = std::make_unique<SearchSession>(found, others);
  if (session->error.empty()) return session;
  state.SkipWithError(session->error.c_str());
  return nullptr;
}

/// Answers the search dialog: the word in the text page, then "&Buscar". A failed search
/// (its error shown and closed) sets *failed and ends the dialog.
void AnswerWithTheWord(bool* failed) {
  RespondToDialog(247, [failed](HWND error) {
    *failed = true;
    EndDialog(error, IDOK);
  });
  RespondToDialog(kSearchTemplate, [failed](HWND dialog) {
    // The text page is the first one shown; its edit is a control of the page.
    for (HWND page = GetWindow(dialog, GW_CHILD); page; page = GetWindow(page, GW_HWNDNEXT)) {
      if (GetDlgItem(page, kText)) SetDlgItemTextW(page, kText, kWord);
    }
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    // A failed search keeps the dialog open: the run ends there.
    if (*failed) EndDialog(dialog, IDCANCEL);
  });
}

/// One search through the dialog over owner, its result diagram closed after; false when the
/// dialog did not end with a result. With a meter, *held is what the thread held once the
/// dialog returned with its result, before the result is closed.
bool SearchThroughTheDialog(SearchSession* session, HWND owner,
                            const zcontrol_benchmark::MemoryMeter* meter = nullptr, long long* held = nullptr) {
  ComPtr<IZSearchDialog> dialog;
  CoCreateInstance(CLSID_ZSearchDialog, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZSearchDialog>(), dialog.OutVoid());
  if (!dialog) return false;
  dialog->putref_Workspace(session->workspace.Get());
  if (dialog->Show(reinterpret_cast<LONG_PTR>(owner), nullptr) != S_OK) return false;
  ComPtr<IZDiagram> diagram;
  dialog->get_Diagram(diagram.Out());
  benchmark::DoNotOptimize(diagram.Get());
  if (meter && held) *held = meter->held();
  if (diagram) diagram->Close();
  return true;
}

void BM_SearchDialogFind(benchmark::State& state) {
  auto session = StartSession(state);
  if (!session) return;
  zelvo::ui::testing::Recorder recorder;
  HWND owner = recorder.CreateTop(600, 400);
  bool failed = false;
  AnswerWithTheWord(&failed);
  for (auto _ : state) {
    if (!SearchThroughTheDialog(session.get(), owner)) {
      state.SkipWithError("the search failed");
      break;
    }
  }
  ClearModalResponders();
  DestroyWindow(owner);
  state.counters["objects"] = static_cast<double>(kObjects);
}
BENCHMARK(BM_SearchDialogFind)->Unit(benchmark::kMillisecond);

/// The classes the objects tab sends at its defaults: every concrete class under ".object".
ComPtr<IZObjects> DefaultClasses(SearchSession* session) {
  ComPtr<IZSchema> schema;
  ComPtr<IZObjects> classes;
  if (FAILED(session->workspace->get_Schema(schema.Out())) ||
      FAILED(schema->GetDerivedClasses(ZKEY_OBJECT, VARIANT_TRUE, ZATTRIBUTES_STANDARD, ZATTRIBUTES_ABSTRACT,
                                       classes.Out())))
    return {};
  return classes;
}

/// The dialog's search, alone: the word in the four fields, of the classes given; null when
/// it failed.
ComPtr<IZObjects> SearchAlone(SearchSession* session, IZObjects* classes) {
  ComPtr<IZSearch> search;
  ComPtr<IZObjects> found;
  if (FAILED(session->workspace->get_Search(search.Out())) || !search) return found;
  search->put_AllWords(Bstr(kWord).Get());
  for (const char16_t* field : {u"Name", u"Keywords", u"Description", u"Content"})
    search->put_SearchText(Bstr(field).Get(), VARIANT_TRUE);
  search->putref_Class(classes);
  if (FAILED(search->Search(0, -1, found.Out()))) found.Reset();
  return found;
}

/// The bytes of the records the server answered for found: each record whole, header,
/// parts and trailer.
double AnswerBytes(IZObjects* found) {
  double bytes = 0;
  LONG count = 0;
  found->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> object;
    ComPtr<IZDataObject> data;
    PZPERSIST record = nullptr;
    if (FAILED(found->get_Item(i, object.Out())) || !object ||
        FAILED(object->QueryInterface(IidOf<IZDataObject>(), data.OutVoid())) ||
        FAILED(data->GetData(nullptr, &record)) || !record)
      continue;
    bytes += static_cast<double>(ZPersistGetTrailer(record) + 4 - reinterpret_cast<BYTE*>(record));
  }
  return bytes;
}

void BM_SearchDialogFindFloor(benchmark::State& state) {
  auto session = StartSession(state);
  if (!session) return;
  zelvo::ui::testing::Recorder recorder;
  HWND owner = recorder.CreateTop(600, 400);
  HWND list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 400, 300, owner,
                              nullptr, nullptr, nullptr);
  LVCOLUMNW column{};
  std::u16string title = u"Nombre";
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.cx = 300;
  column.pszText = title.data();
  ListView_InsertColumn(list, 0, &column);
  ComPtr<IZObjects> classes = DefaultClasses(session.get());
  if (!classes) {
    state.SkipWithError("no classes");
    return;
  }
  for (auto _ : state) {
    ComPtr<IZObjects> found = SearchAlone(session.get(), classes.Get());
    if (!found) {
      state.SkipWithError("the search failed");
      break;
    }
    ListView_DeleteAllItems(list);
    LONG count = 0;
    found->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZObject> object;
      if (FAILED(found->get_Item(i, object.Out())) || !object) continue;
      Bstr name;
      object->GetName(ZMASK_ID, ZDISPNAME_NORMAL, name.Out());
      std::u16string text(name.View());
      LVITEMW item{};
      item.mask = LVIF_TEXT;
      item.iItem = i;
      item.pszText = text.data();
      ListView_InsertItem(list, &item);
    }
    benchmark::DoNotOptimize(ListView_GetItemCount(list));
  }
  DestroyWindow(owner);
  state.counters["objects"] = static_cast<double>(kObjects);
}
BENCHMARK(BM_SearchDialogFindFloor)->Unit(benchmark::kMillisecond);

/// The memory figures of a run: the most the main thread held at once during one search, that
/// beside the bytes of the server's answer, and what it held once the search had returned its result.
void ReportMemory(benchmark::State& state, long long peak, long long held, double answer) {
  state.counters["found"] = static_cast<double>(kMostFound);
  state.counters["answer_MB"] = answer / (1 << 20);
  state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["held_MB"] = static_cast<double>(held) / (1 << 20);
  state.counters["peak_per_answer"] = answer > 0 ? static_cast<double>(peak) / answer : 0;
}

void BM_SearchDialogFindMost(benchmark::State& state) {
  auto session = StartSession(state, kMostFound, kMostOthers);
  if (!session) return;
  ComPtr<IZObjects> classes = DefaultClasses(session.get());
  ComPtr<IZObjects> answered = classes ? SearchAlone(session.get(), classes.Get()) : ComPtr<IZObjects>();
  if (!answered) {
    state.SkipWithError("the search failed");
    return;
  }
  const double answer = AnswerBytes(answered.Get());
  answered.Reset();
  zelvo::ui::testing::Recorder recorder;
  HWND owner = recorder.CreateTop(600, 400);
  bool failed = false;
  AnswerWithTheWord(&failed);
  long long peak = 0, held = 0;
  for (auto _ : state) {
    zcontrol_benchmark::MemoryMeter meter;
    if (!SearchThroughTheDialog(session.get(), owner, &meter, &held)) {
      state.SkipWithError("the search failed");
      break;
    }
    peak = std::max(peak, meter.peak());
  }
  ClearModalResponders();
  DestroyWindow(owner);
  ReportMemory(state, peak, held, answer);
}
BENCHMARK(BM_SearchDialogFindMost)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SearchDialogFindMostQuery(benchmark::State& state) {
  auto session = StartSession(state, kMostFound, kMostOthers);
  if (!session) return;
  ComPtr<IZObjects> classes = DefaultClasses(session.get());
  if (!classes) {
    state.SkipWithError("no classes");
    return;
  }
  // One search first, as the dialog's run makes one to count the answer's bytes: both then
  // measure a workspace whose cache and record heap have held a result once (the first
  // search of a workspace also grows those, and keeps what it grew).
  ComPtr<IZObjects> answered = SearchAlone(session.get(), classes.Get());
  if (!answered) {
    state.SkipWithError("the search failed");
    return;
  }
  double answer = AnswerBytes(answered.Get());
  answered.Reset();
  long long peak = 0, held = 0;
  for (auto _ : state) {
    ComPtr<IZObjects> found;
    {
      zcontrol_benchmark::MemoryMeter meter;
      found = SearchAlone(session.get(), classes.Get());
      peak = std::max(peak, meter.peak());
      held = meter.held();
    }
    if (!found) {
      state.SkipWithError("the search failed");
      break;
    }
    state.PauseTiming();
    answer = AnswerBytes(found.Get());
    found.Reset();
    state.ResumeTiming();
  }
  ReportMemory(state, peak, held, answer);
}
BENCHMARK(BM_SearchDialogFindMostQuery)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

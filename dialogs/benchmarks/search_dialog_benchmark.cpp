// ZSearchDialog's "&Buscar" for a word 2,000 objects hold, against the stand-in server, beside
// its floor: IZSearch::Search with the same criteria (the word in all four fields, the classes
// the objects tab sends at its defaults) and the names put into a report list view.
//
// The 2,000 objects are seeded into the stand-in with KbServer::Seed: copies of the sample's
// document "dc.manual" named "Informe trimestral N", in the folder "carpeta.documentos".
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "common/shared/zshared.h"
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
constexpr const char16_t* kWord = u"trimestral";

/// A registry of its own with the libraries a search needs, the stand-in with the sample and
/// the 2,000 objects, and a workspace on it. Made per benchmark run and taken down after it.
struct SearchSession {
  zelvo::testing::RegistrySandbox sandbox;
  zelvo::kbserver::KbServer server;
  ComPtr<IZKnowledgeBase> knowledge_base;
  ComPtr<IZWorkspace> workspace;
  std::string error;

  SearchSession() {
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
    for (size_t i = 0; i < kObjects; ++i) {
      zelvo::kbserver::ObjectRecord record = *like;
      record.id = zelvo::kbserver::IdFromName("informe.trimestral." + std::to_string(i));
      record.parent = zelvo::kbserver::SampleId("carpeta.documentos");
      record.SetUtf8(ZPart::kName, "Informe trimestral " + std::to_string(i));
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
std::unique_ptr<SearchSession> StartSession(benchmark::State& state) {
  auto session = std::make_unique<SearchSession>();
  if (session->error.empty()) return session;
  state.SkipWithError(session->error.c_str());
  return nullptr;
}

void BM_SearchDialogFind(benchmark::State& state) {
  auto session = StartSession(state);
  if (!session) return;
  zelvo::ui::testing::Recorder recorder;
  HWND owner = recorder.CreateTop(600, 400);
  bool failed = false;
  RespondToDialog(247, [&](HWND error) {
    failed = true;
    EndDialog(error, IDOK);
  });
  RespondToDialog(kSearchTemplate, [&](HWND dialog) {
    // The text page is the first one shown; its edit is a control of the page.
    for (HWND page = GetWindow(dialog, GW_CHILD); page; page = GetWindow(page, GW_HWNDNEXT)) {
      if (GetDlgItem(page, kText)) SetDlgItemTextW(page, kText, kWord);
    }
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    // A failed search keeps the dialog open: the run ends there.
    if (failed) EndDialog(dialog, IDCANCEL);
  });
  for (auto _ : state) {
    ComPtr<IZSearchDialog> dialog;
    CoCreateInstance(CLSID_ZSearchDialog, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZSearchDialog>(), dialog.OutVoid());
    dialog->putref_Workspace(session->workspace.Get());
    if (dialog->Show(reinterpret_cast<LONG_PTR>(owner), nullptr) != S_OK) {
      state.SkipWithError("the search failed");
      break;
    }
    ComPtr<IZDiagram> diagram;
    dialog->get_Diagram(diagram.Out());
    benchmark::DoNotOptimize(diagram.Get());
    if (diagram) diagram->Close();
  }
  ClearModalResponders();
  DestroyWindow(owner);
  state.counters["objects"] = static_cast<double>(kObjects);
}
BENCHMARK(BM_SearchDialogFind)->Unit(benchmark::kMillisecond);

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
  // The classes the objects tab sends at its defaults: every concrete class under ".object".
  ComPtr<IZSchema> schema;
  ComPtr<IZObjects> classes;
  if (FAILED(session->workspace->get_Schema(schema.Out())) ||
      FAILED(schema->GetDerivedClasses(ZKEY_OBJECT, VARIANT_TRUE, ZATTRIBUTES_STANDARD, ZATTRIBUTES_ABSTRACT,
                                       classes.Out()))) {
    state.SkipWithError("no classes");
    return;
  }
  for (auto _ : state) {
    ComPtr<IZSearch> search;
    session->workspace->get_Search(search.Out());
    search->put_AllWords(Bstr(kWord).Get());
    for (const char16_t* field : {u"Name", u"Keywords", u"Description", u"Content"})
      search->put_SearchText(Bstr(field).Get(), VARIANT_TRUE);
    search->putref_Class(classes.Get());
    ComPtr<IZObjects> found;
    if (FAILED(search->Search(0, -1, found.Out())) || !found) {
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

}  // namespace

// ZApplyDialog's Show over the stand-in server with 200 projects seeded beside the sample's,
// closed at once by a responder, beside its floor: template 288 run by DialogBoxParam with a
// procedure that runs the same ReadStates query through ReadObjects and puts the projects' full
// names into a plain combo box.
#include <benchmark/benchmark.h>

#include <string>

#include "common/shared/zshared.h"
#include "interfaces/zcommon/zql.h"
#include "interfaces/zcontrol/zcontrol_dispatch.h"
#include "interfaces/zio/zio.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing/message_recorder.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"
#include "testing/registry_sandbox.h"

namespace {

using zelvo::kbserver::IdFromName;
using zelvo::kbserver::kAdminStateId;
using zelvo::kbserver::SampleId;

constexpr int kProjects = 200;
constexpr int kApplyTemplate = 288;

/// The stand-in with the sample and 200 more projects, and a workspace on "Cobro anticipado".
struct ApplySession {
  // Members are destroyed in reverse order, so the object, workspace and knowledge base are
  // released before the server and the registry sandbox go away. Keep these two declared first.
  zelvo::testing::RegistrySandbox sandbox;
  zelvo::kbserver::KbServer server;
  ComPtr<IZKnowledgeBase> knowledge_base;
  ComPtr<IZWorkspace> workspace;
  ComPtr<IZObject> object;
  std::string error;

  ApplySession() {
    // A failed registration doesn't end the loop, so error holds the last library that failed; the
    // check after the loop stops the setup.
    for (const char* library : {ZERROR_PATH, ZCONTROL_PATH, ZCOMMON_PATH, ZIO_PATH}) {
      if (FAILED(sandbox.RegisterLibrary(library))) error = std::string("cannot register ") + library;
    }
    if (!error.empty() || !server.SeedSample(&error)) return;
    auto like = server.Find(SampleId("proy.pedidos"), kAdminStateId);
    if (!like) {
      error = "no sample project";
      return;
    }
    std::vector<zelvo::kbserver::ObjectRecord> records;
    for (int i = 0; i < kProjects; ++i) {
      // Copying a whole sample project keeps its class and remaining parts, so only the identifier
      // and the name need replacing.
      zelvo::kbserver::ObjectRecord record = *like;
      const std::string name = "Proyecto de prueba " + std::to_string(i);
      // The index makes each identifier distinct, from "bench.proy.0" to "bench.proy.199"; a
      // repeated one would not stand for a further project.
      record.id = IdFromName("bench.proy." + std::to_string(i));
      record.SetUtf8(ZPart::kName, name);
      records.push_back(record);
    }
    // Seeded before the workspace exists, so its reads start with the full set of projects on the
    // server.
    server.Seed(records);
    Bstr state;
    // The order matters: each step uses what an earlier one produced, and the first failure skips
    // the rest. The project's identifier has to be in state before CreateWorkspace reads it.
    if (FAILED(CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                                knowledge_base.OutVoid())) ||
        FAILED(knowledge_base->put_Server(Bstr(Utf8ToUtf16(server.BaseUrl())).Get())) ||
        FAILED(ZIdToText(SampleId("proy.cobro"), state.Out(), false)) ||
        FAILED(knowledge_base->CreateWorkspace(state.Get(), 0, nullptr, workspace.Out())) ||
        FAILED(workspace->GetCachedObject(SampleId("proy.cobro"), object.Out())) || !object) {
      error = "no workspace on the project";
    }
  }
};

/// The session of the benchmark running, for the floor's dialog procedure.
ApplySession* g_apply = nullptr;

void EndAtOnce() {
  // Show and DialogBoxParam are modal and would otherwise wait for a user. One registration serves
  // all iterations, until ClearModalResponders.
  RespondToDialog(kApplyTemplate, [](HWND dialog) { EndDialog(dialog, IDCANCEL); });
}

void BM_ApplyDialogShow(benchmark::State& state) {
  // Built outside the timed loop, so seeding and opening the workspace don't count; creating the
  // dialog object in each iteration does.
  ApplySession session;
  if (!session.error.empty()) {
    state.SkipWithError(session.error.c_str());
    return;
  }
  zelvo::ui::testing::Recorder recorder;
  HWND owner = recorder.CreateTop(600, 400);
  EndAtOnce();
  for (auto _ : state) {
    ComPtr<IZApplyDialog> dialog;
    CoCreateInstance(CLSID_ZApplyDialog, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZApplyDialog>(), dialog.OutVoid());
    dialog->putref_Workspace(session.workspace.Get());
    dialog->putref_Object(session.object.Get());
    benchmark::DoNotOptimize(dialog->Show(reinterpret_cast<LONG_PTR>(owner), nullptr));
  }
  ClearModalResponders();
  DestroyWindow(owner);
}
BENCHMARK(BM_ApplyDialogShow)->Unit(benchmark::kMillisecond);

// Only WM_INITDIALOG does work here; FALSE leaves other messages to the dialog manager. The
// procedure never ends the dialog itself, the responder does.
INT_PTR FloorProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message != WM_INITDIALOG) return FALSE;
  // Without CBS_SORT the names stay in the order the query returned them. The combo is a child of
  // the dialog and is destroyed with it.
  HWND combo = CreateWindowExW(0, WC_COMBOBOXW, u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL, 10, 150,
                               300, 200, dialog, nullptr, nullptr, nullptr);
  ComPtr<IZQL> query;
  CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid());
  query->ReadStates(ZKEY_PRJ, GUID_NULL);
  ComPtr<IZObjects> projects;
  g_apply->workspace->ReadObjects(query.Get(), nullptr, zlvReadDefault, projects.Out());
  // Stays 0 when the read gives no collection, so the dialog opens with an empty combo.
  LONG count = 0;
  if (projects) projects->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> project;
    Bstr name;
    if (FAILED(projects->get_Item(i, project.Out())) || !project) continue;
    project->GetName(ZMASK_ID, ZDISPNAME_FULL, name.Out());
    // A project without a name still adds an empty entry; only one that can't be read is left out.
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.Get() ? name.Get() : u""));
  }
  return TRUE;
}

void BM_ApplyDialogShowFloor(benchmark::State& state) {
  ApplySession session;
  if (!session.error.empty()) {
    state.SkipWithError(session.error.c_str());
    return;
  }
  // Set before the first dialog opens, because FloorProc dereferences it during WM_INITDIALOG.
  g_apply = &session;
  zelvo::ui::testing::Recorder recorder;
  HWND owner = recorder.CreateTop(600, 400);
  EndAtOnce();
  for (auto _ : state) {
    benchmark::DoNotOptimize(DialogBoxParamW(nullptr, MAKEINTRESOURCE(kApplyTemplate), owner, &FloorProc, 0));
  }
  ClearModalResponders();
  DestroyWindow(owner);
  // The session is a local, so the pointer must not outlive this function.
  g_apply = nullptr;
}
BENCHMARK(BM_ApplyDialogShowFloor)->Unit(benchmark::kMillisecond);

}  // namespace

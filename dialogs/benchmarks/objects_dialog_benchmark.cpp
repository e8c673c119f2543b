// ZObjectsDialog on a folder of 10,000 documents against the stand-in server, shown and closed
// by a responder once its main pane has refreshed, beside its floor: the explorer diagram of
// the same folder read with ReadDiagram and the names put into a report list view.
// The folder is made once, through a workspace and one flush, as the shell's benchmark does.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "interfaces/zcontrol/zcontrol_dispatch.h"
#include "interfaces/zio/zio.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/heap.h"
#include "platform/sys/text.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/list_view.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/kbserver/kbserver.h"

namespace {

using zelvo::ui::testing::PumpUntilIdle;

constexpr int kObjects = 10000;
constexpr int kObjectsTemplate = 196;
constexpr int kFolderCombo = 194;

/// The stand-in server with one folder of kObjects documents, and a workspace on it.
struct Scene {
  std::unique_ptr<zelvo::kbserver::KbServer> server;
  ComPtr<IZWorkspace> ws;
  ComPtr<IZObject> folder;
  ZID folder_id{};
  std::string error;

  Scene() {
    zelvo::kbserver::ServerOptions options;
    options.record_calls = false;
    server = std::make_unique<zelvo::kbserver::KbServer>(options);
    ComPtr<IZKnowledgeBase> kb;
    if (FAILED(CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                                kb.OutVoid())) ||
        FAILED(kb->put_Server(Bstr(Utf8ToUtf16(server->BaseUrl())).Get())) ||
        FAILED(kb->CreateWorkspace(nullptr, 0, nullptr, ws.Out()))) {
      error = "no workspace on the stand-in server";
      return;
    }
    folder = Create(u"Grande", ZKEY_FLD, nullptr);
    for (int i = 0; folder && i < kObjects; ++i) {
      const std::u16string name = u"Documento número " + Utf8ToUtf16(std::to_string(i));
      if (!Create(name.c_str(), ZKEY_DC, folder.Get())) break;
    }
    if (!folder || FAILED(ws->Flush()) || FAILED(folder->GetId(ZMASK_ID, &folder_id))) {
      error = "the folder could not be made";
      return;
    }
  }
  ComPtr<IZObject> Create(const char16_t* name, const ZID& cls, IZObject* parent) {
    ComPtr<IZObject> made;
    const auto bytes = static_cast<uint32_t>(std::char_traits<char16_t>::length(name) * sizeof(char16_t));
    PZPERSIST record = ZPersistAlloc(GetProcessHeap(), bytes, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    if (!record) return made;
    record->Mask = ZMASK_CLASS | ZMASK_NAME;
    record->Class = cls;
    ZPersistSetPart(record, ZPart::kName, name, bytes);
    if (parent) {
      record->Mask |= ZMASK_PARENT;
      parent->GetId(ZMASK_ID, &record->Parent);
    }
    ws->CreateObject(record, made.Out());
    ZPersistFree(GetProcessHeap(), record);
    return made;
  }
};

// Made on first use and kept to the end of the program: the server and the workspace outlive
// the benchmarks' own windows. Null, with the run skipped, when it could not be made.
Scene* TheScene(benchmark::State& state) {
  static Scene* scene = new Scene;
  if (scene->error.empty()) return scene;
  state.SkipWithError(scene->error.c_str());
  return nullptr;
}

/// Pumps until the folder combo names the folder shown: the main pane has then refreshed.
void CloseOnceRefreshed(HWND dialog) {
  HWND combo = GetDlgItem(dialog, kFolderCombo);
  for (int round = 0; round < 1000 && SendMessageW(combo, CB_GETCOUNT, 0, 0) == 0; ++round) PumpUntilIdle();
  EndDialog(dialog, IDCANCEL);
}

void BM_ObjectsDialog(benchmark::State& state) {
  Scene* scene = TheScene(state);
  if (!scene) return;
  zelvo::ui::testing::Recorder recorder;
  HWND owner = recorder.CreateTop(800, 600);
  RespondToDialog(kObjectsTemplate, &CloseOnceRefreshed);
  for (auto _ : state) {
    ComPtr<IZObjectsDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_ZObjectsDialog, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZObjectsDialog>(),
                                dialog.OutVoid()))) {
      state.SkipWithError("ZObjectsDialog is not registered");
      break;
    }
    dialog->putref_Workspace(scene->ws.Get());
    dialog->putref_Parent(scene->folder.Get());
    benchmark::DoNotOptimize(dialog->Show(reinterpret_cast<LONG_PTR>(owner), nullptr));
  }
  ClearModalResponders();
  DestroyWindow(owner);
  PumpUntilIdle();
}
BENCHMARK(BM_ObjectsDialog)->Unit(benchmark::kMillisecond);

void BM_ObjectsDialogFloor(benchmark::State& state) {
  Scene* scene = TheScene(state);
  if (!scene) return;
  zelvo::ui::testing::Recorder recorder;
  HWND owner = recorder.CreateTop(800, 600);
  Bstr type(u"ZDgmExplorer");
  for (auto _ : state) {
    ComPtr<IZObjects> listed;
    if (FAILED(scene->ws->ReadDiagram(type.Get(), scene->folder_id, nullptr, zlvReadConnected, listed.Out())) ||
        !listed) {
      state.SkipWithError("ReadDiagram failed");
      break;
    }
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 540, 300, owner,
                                nullptr, nullptr, nullptr);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = 300;
    column.pszText = const_cast<LPWSTR>(u"Nombre");
    ListView_InsertColumn(list, 0, &column);
    LONG count = 0;
    listed->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZObject> object;
      Bstr name;
      if (listed->get_Item(i, object.Out()) != S_OK || !object ||
          FAILED(object->GetName(ZMASK_ID, ZDISPNAME_NORMAL, name.Out())))
        continue;
      LVITEMW item{};
      item.mask = LVIF_TEXT;
      item.iItem = static_cast<int>(i);
      item.pszText = name.Get();
      SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    PumpUntilIdle();
    DestroyWindow(list);
  }
  DestroyWindow(owner);
  PumpUntilIdle();
}
BENCHMARK(BM_ObjectsDialogFloor)->Unit(benchmark::kMillisecond);

}  // namespace

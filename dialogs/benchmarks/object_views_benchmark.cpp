// A CZObjectListView filled with the objects of a folder of 10,000 read from the stand-in server
// beside its floor: the same names put into a list view with LVM_INSERTITEM, the image indexes
// taken from a plain map by class. The objects are read once; both runs fill a new list view
// per iteration. The subject's caches are new each time too, so its icon library requests
// (one per class and size) are part of what it measures; the counters show how many images
// each cache ended with.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "dialogs/src/object_views.h"
#include "interfaces/zio/zio.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/sys/text.h"
#include "platform/ui/list_view.h"
#include "platform/ui/testing/message_recorder.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"

namespace {

constexpr int kObjects = 10000;

/// The stand-in with a folder of 10,000 objects of three classes, and the objects read.
struct Folder {
  zelvo::kbserver::KbServer server;
  ComPtr<IZKnowledgeBase> knowledge_base;
  ComPtr<IZWorkspace> ws;
  ComPtr<IZObjects> objects;
  // What the floor puts in: each object's name and its class's image.
  std::vector<std::u16string> names;
  std::vector<ZID> classes;
  std::string error;

  Folder() {
    // The program's session has registered the libraries.
    if (!server.SeedSample(&error)) return;
    const ZID folder = Seed("carpeta.procesos", "carpeta.grande", "Carpeta grande", zelvo::kbserver::kRootFolderId);
    const char* const kLike[] = {"dc.manual", "ac.registrar", "ou.ventas"};
    for (int i = 0; i < kObjects; ++i) {
      Seed(kLike[i % 3], ("grande." + std::to_string(i)).c_str(), ("Objeto " + std::to_string(i)).c_str(), folder);
    }
    if (!error.empty()) return;
    if (FAILED(CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                                knowledge_base.OutVoid())) ||
        FAILED(knowledge_base->put_Server(Bstr(Utf8ToUtf16(server.BaseUrl())).Get())) ||
        FAILED(knowledge_base->CreateWorkspace(nullptr, 0, nullptr, ws.Out())) ||
        FAILED(ws->ReadDiagram(Bstr(u"ZDgmExplorer").Get(), folder, nullptr, zlvReadDefault, objects.Out()))) {
      error = "cannot read the folder";
      return;
    }
    LONG count = 0;
    objects->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZObject> item;
      if (FAILED(objects->get_Item(i, item.Out())) || !item) continue;
      Bstr name;
      item->GetName(ZMASK_ID, ZDISPNAME_NORMAL, name.Out());
      names.emplace_back(name.View());
      ZID cls{};
      item->GetId(ZMASK_CLASS, &cls);
      classes.push_back(cls);
    }
    if (names.size() < kObjects) error = "the folder holds " + std::to_string(names.size()) + " objects";
  }

  ZID Seed(const char* like_key, const char* key, const char* name, const ZID& parent) {
    auto like = server.Find(zelvo::kbserver::SampleId(like_key), zelvo::kbserver::kAdminStateId);
    if (!like) {
      error = std::string("no sample object ") + like_key;
      return {};
    }
    zelvo::kbserver::ObjectRecord record = *like;
    record.id = zelvo::kbserver::IdFromName(key);
    record.parent = parent;
    record.SetUtf8(ZPart::kName, name);
    server.Seed(record);
    return record.id;
  }
};

Folder& SharedFolder() {
  static Folder folder;
  return folder;
}

HWND NewList(HWND owner) {
  return CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_ICON, 0, 0, 600, 400, owner, nullptr,
                         nullptr, nullptr);
}

void BM_ObjectListView(benchmark::State& state) {
  Folder& folder = SharedFolder();
  if (!folder.error.empty()) {
    state.SkipWithError(folder.error.c_str());
    return;
  }
  zelvo::ui::testing::Recorder recorder;
  HWND owner = recorder.CreateTop(600, 400);
  int small_images = 0, large_images = 0, rows = 0;
  for (auto _ : state) {
    HWND list = NewList(owner);
    {
      zelvo::zcontrol::CZObjectListView view;
      view.Attach(list);
      view.Init();
      rows = view.InsertObjects(folder.objects.Get(), ZMASK_ID, ZDISPNAME_NORMAL);
      small_images = ImageList_GetImageCount(view.small_icons().images());
      large_images = ImageList_GetImageCount(view.large_icons().images());
    }
    DestroyWindow(list);
  }
  state.counters["rows"] = rows;
  state.counters["small_images"] = small_images;
  state.counters["large_images"] = large_images;
  DestroyWindow(owner);
}
BENCHMARK(BM_ObjectListView)->Unit(benchmark::kMillisecond);

void BM_ObjectListViewFloor(benchmark::State& state) {
  Folder& folder = SharedFolder();
  if (!folder.error.empty()) {
    state.SkipWithError(folder.error.c_str());
    return;
  }
  zelvo::ui::testing::Recorder recorder;
  HWND owner = recorder.CreateTop(600, 400);
  for (auto _ : state) {
    HWND list = NewList(owner);
    std::map<ZID, int, ZIdLess> images;
    for (size_t i = 0; i < folder.names.size(); ++i) {
      const int image = images.try_emplace(folder.classes[i], static_cast<int>(images.size())).first->second;
      LVITEMW item{};
      item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
      item.iItem = static_cast<int>(i);
      item.pszText = folder.names[i].data();
      item.iImage = image;
      benchmark::DoNotOptimize(ListView_InsertItem(list, &item));
    }
    DestroyWindow(list);
  }
  DestroyWindow(owner);
}
BENCHMARK(BM_ObjectListViewFloor)->Unit(benchmark::kMillisecond);

}  // namespace

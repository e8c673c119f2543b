// What the benchmarks share: the stand-in server seeded with the sample, a workspace on it and
// diagrams built by class identifier in that workspace (over the libraries the program's main
// registered), and an owner for property frames that a responder walks through and closes.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "interfaces/zdiagram/zdiagram_classes.h"
#include "interfaces/zio/zio.h"
#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/property_frame.h"
#include "platform/ui/tab_control.h"
#include "platform/ui/testing/message_recorder.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"

namespace zcontrol_benchmark {

class StandInSession {
 public:
  /// Seeds the sample; Open then makes the workspace (after any seeding of the caller's own).
  StandInSession() {
    if (!server.SeedSample(&error) && error.empty()) error = "the sample could not be seeded";
  }

  /// False, and the run skipped with the error, when the session could not be set up.
  bool Ready(benchmark::State& state) const {
    if (error.empty()) return true;
    state.SkipWithError(error.c_str());
    return false;
  }

  /// The knowledge base on the server and a workspace on it; false (with error set) on failure.
  bool Open() {
    if (!error.empty()) return false;
    if (FAILED(CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                                knowledge_base.OutVoid())) ||
        FAILED(knowledge_base->put_Server(Bstr(Utf8ToUtf16(server.BaseUrl())).Get())) ||
        FAILED(knowledge_base->CreateWorkspace(nullptr, 0, nullptr, workspace.Out()))) {
      error = "no workspace on the stand-in";
      return false;
    }
    return true;
  }

  /// The root of the diagram of class clsid over the object id, kept for the session.
  ComPtr<IZDgmObject> Root(const CLSID& clsid, const ZID& id) {
    ComPtr<IZDiagram> diagram;
    ComPtr<IZObject> start;
    ComPtr<IZDgmObject> root;
    if (FAILED(
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(), diagram.OutVoid())) ||
        FAILED(workspace->GetCachedObject(id, start.Out())) ||
        FAILED(diagram->putref_Workspace(workspace.Get())) ||
        FAILED(diagram->CreateFromObject(start.Get(), nullptr, nullptr)) ||
        FAILED(diagram->get_Root(root.Out()))) {
      error = "the diagram could not be built";
      return {};
    }
    diagrams_.push_back(diagram);
    return root;
  }

  /// The children of a diagram object, in order (none when it has no browser).
  static std::vector<ComPtr<IZDgmObject>> Children(IZDgmObject* node) {
    std::vector<ComPtr<IZDgmObject>> found;
    ComPtr<IZDgmBrowser> browser;
    ComPtr<IZDgmObjects> children;
    if (!node || FAILED(node->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid())) ||
        FAILED(browser->get_Children(children.Out())) || !children)
      return found;
    LONG count = 0;
    children->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZDgmObject> child;
      if (SUCCEEDED(children->get_Item(i, child.Out())) && child) found.push_back(child);
    }
    return found;
  }

  /// A collection of the diagram objects, in order.
  static ComPtr<IZDgmObjects> Collection(const std::vector<ComPtr<IZDgmObject>>& objects) {
    ComPtr<IZDgmObjects> collection;
    if (FAILED(CoCreateInstance(CLSID_ZDgmObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDgmObjects>(),
                                collection.OutVoid())))
      return collection;
    for (const auto& object : objects) collection->Add(object.Get());
    return collection;
  }

  zelvo::kbserver::KbServer server;
  ComPtr<IZKnowledgeBase> knowledge_base;
  ComPtr<IZWorkspace> workspace;
  std::string error;

 private:
  std::vector<ComPtr<IZDiagram>> diagrams_;
};

/// A window to own property frames, with a responder that shows every tab of the frame once and
/// then cancels it; both go away with the object.
class FrameOwner {
 public:
  FrameOwner() : owner_(recorder_.CreateTop(600, 400)) {
    RespondToDialog(kPropertyFrameDialogId, [](HWND frame) {
      HWND tabs = GetDlgItem(frame, kPropertyFrameTabsId);
      const LRESULT count = SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0);
      for (LRESULT i = 1; i < count; ++i) {
        SendMessageW(tabs, TCM_SETCURSEL, static_cast<WPARAM>(i), 0);
        NMHDR header{tabs, static_cast<UINT_PTR>(kPropertyFrameTabsId), TCN_SELCHANGE};
        SendMessageW(frame, WM_NOTIFY, kPropertyFrameTabsId, reinterpret_cast<LPARAM>(&header));
      }
      SendMessageW(frame, WM_COMMAND, IDCANCEL, 0);
    });
  }
  ~FrameOwner() {
    ClearModalResponders();
    DestroyWindow(owner_);
  }
  FrameOwner(const FrameOwner&) = delete;
  FrameOwner& operator=(const FrameOwner&) = delete;

  HWND get() const { return owner_; }

 private:
  zelvo::ui::testing::Recorder recorder_;
  HWND owner_;
};

}  // namespace zcontrol_benchmark

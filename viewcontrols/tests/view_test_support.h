// What the view controls' tests share: a registry sandbox that knows the libraries a view
// creates, a frame window that hosts controls, an event sink that records what a control fires,
// and a view type of the tests' own whose arrangement places a fixed grid of objects.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frames/tests/fake_dgm_object.h"
#include "interfaces/zctldgm/zctldgm.h"
#include "interfaces/zctldgm/zctldgm_dispatch.h"
#include "interfaces/zxmldgm/zdgm_node.h"
#include "platform/com/bstr.h"
#include "platform/com/com_runtime.h"
#include "platform/com/connection_points.h"
#include "platform/com/variant.h"
#include "platform/sys/text.h"
#include "platform/ui/ole_host.h"
#include "platform/ui/property_frame.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/hr_matchers.h"
#include "testing/registry_sandbox.h"

namespace zctldgm_test {

using zelvo::ui::testing::PumpUntilIdle;
using zgraphic_test::FakeDgmObject;

struct ControlClass {
  const CLSID* clsid;
  const char* name;  // the class name after "ZCTLDGM."
  const char16_t* text;
  const char16_t* bitmap;
  LONG style;  // the frame's style after construction
  ULONG pages;
};
/// The seven controls as the library registers them.
inline const ControlClass kControlClasses[] = {
    {&CLSID_ZViewDgmTable, "ZViewDgmTable", u"Zelvo Table Control", u"116", 3, 3},
    {&CLSID_ZViewDgmActivity, "ZViewDgmActivity", u"Zelvo Activity Control", u"110", 1, 4},
    {&CLSID_ZViewDgmFlowChart, "ZViewDgmFlowChart", u"Zelvo FlowChart Control", u"111", 3, 4},
    {&CLSID_ZViewDgmSearch, "ZViewDgmSearch", u"Zelvo Search Control", u"113", 1, 4},
    {&CLSID_ZViewDgmFolder, "ZViewDgmFolder", u"Zelvo Folder Control", u"114", 1, 4},
    {&CLSID_ZViewDgmHierarchical, "ZViewDgmHierarchical", u"Zelvo Hierarchical Control", u"112", 3, 4},
    {&CLSID_ZViewDgmMatrix, "ZViewDgmMatrix", u"Zelvo Matrix Control", u"109", 3, 4},
};

inline std::string Utf8(BSTR text) {
  return text ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : "";
}

/// A top-level window to host controls.
HWND MakeHostWindow(int width = 420, int height = 320);

/// The plain diagram that ZXMLDGM reads from the document text, written to path first; null
/// (after a test failure) when it cannot be read.
ComPtr<IZDiagram> LoadXmlDiagram(const std::string& path, const std::string& text);

/// One event a control fired: its DISPID and the status it carried on arrival.
struct FiredEvent {
  DISPID id;
  LONG status;
  std::string mime;  // Open's MIME text
};

/// A sink for _IZViewDiagramEvents that records every event and may change the status.
class EventLog {
 public:
  /// Advises a sink on the control's connection point; Unadvise at destruction.
  explicit EventLog(IUnknown* control, std::function<void(DISPID, LONG*)> react = {});
  ~EventLog();
  std::vector<FiredEvent> events;
  /// How many events of id arrived.
  int Count(DISPID id) const;

 private:
  ComPtr<IConnectionPoint> point_;
  DWORD cookie_ = 0;
};

/// The registry of every test: the libraries a view control creates, and ZCTLDGM itself.
class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// A control of clsid created by class identifier, not activated.
  ComPtr<IZViewDiagram> Create(const CLSID& clsid);
  /// A control of clsid hosted and activated in a new host window (kept until TearDown).
  ComPtr<IZViewDiagram> Host(const CLSID& clsid, RECT place = RECT{0, 0, 400, 300});

  zelvo::testing::RegistrySandbox sandbox_;
  std::vector<ComPtr<ControlSite>> sites_;
  std::vector<HWND> hosts_;
};

/// The class identifier of the tests' own view type: a folder-like view whose arrangement
/// places the objects of FixedArrangement() in a grid of four columns, with target modes 3, 3.
constexpr CLSID CLSID_TestGridView = MakeGuid("5B1D2C7E-3F44-4A0B-8E61-7D2C9A0F4B13");
/// The objects the test view places, in order; tests set them before the first paint.
std::vector<ComPtr<FakeDgmObject>>& FixedArrangement();
/// The commands the test view was asked for (UpdateCommand answers enabled for these) and ran.
struct CommandLog {
  std::vector<ZViewCommand> asked;
  std::vector<ZViewCommand> run;
  LONG state = zlvUpdateCmdSupported | zlvUpdateCmdEnabled;
  /// The thumb positions of the vertical scroll requests the view got.
  std::vector<int> scrolls;
};
CommandLog& TestCommands();
/// What the test view's arrangement answers (S_OK unless a test sets it), how many times it
/// ran, the diagram size it reports (its grid's by default) and its grid's cell size.
HRESULT& ArrangementResult();
int& Arrangements();
std::optional<SIZE>& DiagramSizeOverride();
/// Whether the test view gives its first object an expander (a plus box under its middle,
/// linked to it).
bool& ExpanderOnFirst();
/// A diagram the next test view attaches while it is constructed, before it has a window.
ComPtr<IZDiagram>& DiagramAtConstruction();
/// Makes the test view creatable by class identifier (once per process).
void RegisterTestGridView();
/// The cell size of the test view's grid: object i is at column i % 4, row i / 4.
constexpr int kCellWidth = 100;
constexpr int kCellHeight = 60;

/// Stand-ins for the classes of libraries that are not built yet and that the views create by
/// class identifier (the import managers and plug-ins, the dialogs): one process-wide table
/// answers them all, so that tests of several files can each install their own. A stand-in
/// makes the object asked for; a class without one answers REGDB_E_CLASSNOTREG.
using StandInMaker = HRESULT (*)(REFIID riid, void** out);
/// Installs maker for clsid (null: none); the classes are CLSID_ZImport, CLSID_ZExport,
/// CLSID_ZImportFiles, and the dialogs CLSID_ZOrderDialog, CLSID_ZErrorDialog,
/// CLSID_ZObjectsDialog, CLSID_ZApplyDialog, CLSID_ZFormatDialog, CLSID_ZSearchDialog and
/// CLSID_ZPropertySheet. A test that installs one removes it in its TearDown.
void SetStandIn(const CLSID& clsid, StandInMaker maker);

/// A plain diagram that refuses locks and offers no events, for views that only need something
/// attached; its layout asks for vertical grid lines when vertical_grid is set.
ComPtr<IZDiagram> MakeFakeDiagram(bool vertical_grid = false);

/// A diagram node whose changes are written to a shared log as "<key>:<change>" and answer
/// result: deletions, restores, destructions and layers, and the objects inserted, moved or
/// sorted ("<key>:insert <count> <where>", likewise "move" and "sort").
class FakeNode final : public ComObject<FakeNode, IZDgmObject, IZDgmNode> {
 public:
  FakeNode(std::u16string key, std::vector<std::string>* log) : key_(std::move(key)), log_(log) {}
  HRESULT result = S_OK;
  SHORT project_level = 0;
  /// The object shown (as Object and UserObject); without one both getters fail.
  ComPtr<IZObject> user;
  /// What GetWorkspace and GetChildClasses answer; without them both fail.
  ComPtr<IZWorkspace> workspace;
  ComPtr<IZObjects> child_classes;
  /// The keys of the objects last inserted, moved or sorted here.
  std::vector<std::string> placed_keys;

  // IZDgmObject: the key serves as text and as Open text.
  HRESULT STDMETHODCALLTYPE get_Text(BSTR* value) override { return Key(value); }
  HRESULT STDMETHODCALLTYPE put_Text(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get__Default(BSTR* value) override { return Key(value); }
  HRESULT STDMETHODCALLTYPE get_Key(BSTR* value) override { return Key(value); }
  HRESULT STDMETHODCALLTYPE get_Id(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Object(IZObject** value) override { return User(value); }
  HRESULT STDMETHODCALLTYPE get_UserObject(IZObject** value) override { return User(value); }
  HRESULT STDMETHODCALLTYPE get_HiddenLevel(SHORT* value) override {
    *value = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ProjectLevel(SHORT* value) override {
    *value = project_level;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ObjectInfo(IZDgmObjectInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Multiline(VARIANT_BOOL* value) override { return False(value); }
  HRESULT STDMETHODCALLTYPE get_ReadOnly(VARIANT_BOOL* value) override { return False(value); }
  HRESULT STDMETHODCALLTYPE get_ActiveEdit(VARIANT_BOOL* value) override { return False(value); }
  HRESULT STDMETHODCALLTYPE get_IsLayer(VARIANT_BOOL* value) override { return False(value); }
  HRESULT STDMETHODCALLTYPE get_IsLocked(VARIANT_BOOL* value) override { return False(value); }
  HRESULT STDMETHODCALLTYPE get_xml(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Open(BSTR* value) override { return Key(value); }
  HRESULT STDMETHODCALLTYPE get_Description(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IdState(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IdLockState(BSTR*) override { return E_NOTIMPL; }

  // IZDgmNode.
  HRESULT STDMETHODCALLTYPE GetUpdateObject(IZUpdateObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetUserUpdateObject(IZUpdateObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetWorkspace(IZWorkspace** value) override {
    *value = nullptr;
    return workspace ? workspace.CopyTo(value) : E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateObject(PZPERSIST, IZDgmObject*, LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InsertObjects(IZDgmObjects* objects, IZDgmObject*, LONG where) override {
    return Placing("insert", objects, where);
  }
  HRESULT STDMETHODCALLTYPE MoveObjects(IZDgmObjects* objects, IZDgmObject*, LONG where) override {
    return Placing("move", objects, where);
  }
  HRESULT STDMETHODCALLTYPE SortObjects(IZDgmObjects* objects, LONG where) override {
    return Placing("sort", objects, where);
  }
  HRESULT STDMETHODCALLTYPE DeleteObject() override { return Change("delete"); }
  HRESULT STDMETHODCALLTYPE RestoreObject() override { return Change("restore"); }
  HRESULT STDMETHODCALLTYPE DestroyObject() override { return Change("destroy"); }
  HRESULT STDMETHODCALLTYPE GetChildClasses(IZObjects** value) override {
    *value = nullptr;
    return child_classes ? child_classes.CopyTo(value) : E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetRelationClasses(IZObjects**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateLayer() override { return Change("layer"); }

 private:
  HRESULT Key(BSTR* value) {
    *value = Bstr(key_).Detach();
    return S_OK;
  }
  HRESULT User(IZObject** value) {
    *value = nullptr;
    if (!user) return E_FAIL;
    return user.CopyTo(value);
  }
  static HRESULT False(VARIANT_BOOL* value) {
    *value = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT Change(const std::string& what) {
    log_->push_back(Utf16ToUtf8(key_) + ":" + what);
    return result;
  }
  HRESULT Placing(const char* what, IZDgmObjects* objects, LONG where) {
    LONG count = 0;
    if (objects) objects->get_Count(&count);
    placed_keys.clear();
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZDgmObject> item;
      Bstr key;
      if (SUCCEEDED(objects->get_Item(i, item.Out())) && item) item->get_Key(key.Out());
      placed_keys.push_back(Utf16ToUtf8(key.View()));
    }
    return Change(std::string(what) + " " + std::to_string(count) + " " + std::to_string(where));
  }
  std::u16string key_;
  std::vector<std::string>* log_;
};

/// A diagram that offers the workspace events (so a view showing it is not read-only), holds no
/// lock and counts its Flush, Abort and ReLoad calls; its workspace and root are what a test
/// gives it (none: S_FALSE).
class RecordingDiagram final : public ComObject<RecordingDiagram, IZDiagram, IConnectionPointContainer> {
 public:
  RecordingDiagram() : events_(GetControllingUnknown(), DIID__IZIOEvents, CookiePolicy::kGrowing) {}
  std::span<ConnectionPoint* const> ConnectionPoints() { return points_; }
  int flushes = 0;
  int aborts = 0;
  int reloads = 0;
  ComPtr<IZWorkspace> workspace;
  ComPtr<IZDgmObject> root;
  /// What the root belongs to (a document's diagram), kept while the root is shown.
  ComPtr<IZDiagram> source;

  HRESULT STDMETHODCALLTYPE get__Default(BSTR* value) override { return get_Name(value); }
  HRESULT STDMETHODCALLTYPE get_Workspace(IZWorkspace** value) override {
    *value = nullptr;
    return workspace ? workspace.CopyTo(value) : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE putref_Workspace(IZWorkspace*) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE get_Open(BSTR* value) override { return get_Name(value); }
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* value) override {
    *value = SysAllocString(u"Prueba");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(BSTR* value) override {
    *value = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_Root(IZDgmObject** value) override {
    *value = nullptr;
    if (!root) return S_FALSE;
    return root.CopyTo(value);
  }
  HRESULT STDMETHODCALLTYPE CreateFromObject(IZObject*, IZObjects*, IZQLItem*) override {
    return E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE ReLoad() override {
    ++reloads;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IZDiagram**) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Flush() override {
    ++flushes;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Abort() override {
    ++aborts;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DiagramLock(LONG, LONG* token, LONG* timeout) override {
    *token = 0;
    *timeout = 0;
    return E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE DiagramUnlock(LONG) override { return E_FAIL; }

 private:
  ConnectionPoint events_;
  ConnectionPoint* const points_[1] = {&events_};
};


}  // namespace zctldgm_test

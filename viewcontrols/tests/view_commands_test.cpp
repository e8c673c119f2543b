// The commands of the views: the states UpdateCommand reports, the commands that change the
// selected nodes and finish with the diagram's Flush or Abort, the events commands fire, the
// errors of commands that need a diagram, the commands that open the dialogs (answered by
// stand-ins registered under the dialogs' class identifiers) over a live workspace, rename in
// place, and the object-creation items run against live diagrams of the stand-in server.
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "frames/tests/recording_error_dialog.h"
#include "frames/tests/standin_support.h"
#include "interfaces/zcontrol/zapply_dialog.h"
#include "interfaces/zcontrol/zformat_dialog.h"
#include "interfaces/zcontrol/zobjects_dialog.h"
#include "interfaces/zcontrol/zproperty_sheet.h"
#include "interfaces/zcontrol/zsearch_dialog.h"
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "interfaces/zio/zio.h"
#include "interfaces/zxmldgm/zdgm_node.h"
#include "platform/com/class_table.h"
#include "platform/sys/heap.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/tab_control.h"
#include "viewcontrols/src/diagram_view.h"
#include "viewcontrols/tests/view_test_support.h"

namespace zctldgm_test {
namespace {

using zelvo::zctldgm::CZDiagramView;
using zgraphic_test::RecordingErrorDialog;
using zgraphic_test::ShownError;
using zgraphic_test::ShownErrors;

// A selectable graphic object that shows a diagram object; the frame keeps it as its own.
class FakeGraphic final : public ComObject<FakeGraphic, IZGraphicObject> {
 public:
  FakeGraphic(IZDgmObject* object, bool selected) : object_(object), selected_(selected) {}
  HRESULT STDMETHODCALLTYPE Draw(HDC, LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_DgmObject(IZDgmObject** object) override { return object_.CopyTo(object); }
  HRESULT STDMETHODCALLTYPE get_Flags(LONG* flags) override {
    *flags = 2;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRect(RECT* rect) override {
    *rect = RECT{};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetRect(RECT*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Selected(VARIANT_BOOL* selected) override {
    if (selected) *selected = selected_ ? VARIANT_TRUE : VARIANT_FALSE;
    return selected_ ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE put_Selected(VARIANT_BOOL selected) override {
    selected_ = selected != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ToggleSelected() override {
    selected_ = !selected_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFont(HDC, IFont**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTextColor(HDC, COLORREF*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetBackColor(HDC, COLORREF*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TestFlags(LONG mask, VARIANT_BOOL* result) override {
    if (result) *result = (mask & 2) ? VARIANT_TRUE : VARIANT_FALSE;
    return (mask & 2) ? S_OK : S_FALSE;
  }

 private:
  ComPtr<IZDgmObject> object_;
  bool selected_;
};

// ---- Stand-in dialogs, served under the dialogs' class identifiers.

/// What a stand-in dialog was given before it was shown, and the window it was shown over.
struct ShownDialog {
  std::string kind;  // "objects", "apply", "format", "search" or "sheet"
  LONG_PTR parent = 0;
  ComPtr<IZWorkspace> workspace;
  /// The apply and format dialogs' Object, the objects dialog's Parent, the search dialog's
  /// Folder.
  ComPtr<IZObject> object;
  /// The objects dialog's ClassObjects, and its MultiSelect when one was put.
  ComPtr<IZObjects> classes;
  std::optional<bool> multi_select;
  /// The objects the property sheet was shown with.
  ComPtr<IZDgmObjects> objects;
};

/// The part of the user every stand-in dialog plays, and what the dialogs were asked.
struct DialogScript {
  /// Off, creating a dialog answers REGDB_E_CLASSNOTREG, as while the dialogs' library is
  /// not installed (and other tests of the program find it so).
  bool available = false;
  /// What Show answers: S_OK for OK, S_FALSE for Cancel, or a failure.
  HRESULT answer = S_OK;
  /// What the user chose: the objects dialog's Selection, the apply dialog's Target, the
  /// search dialog's Diagram.
  ComPtr<IZDgmObjects> selection;
  ComPtr<IZObject> target;
  ComPtr<IZDiagram> found;
  /// What the dialog does itself before it closes with OK (a format dialog's write); its
  /// failure is Show's answer.
  std::function<HRESULT(const ShownDialog&)> on_ok;

  int requested = 0;
  std::vector<ShownDialog> shown;
};

DialogScript& Dialogs() {
  static DialogScript script;
  return script;
}

/// IDispatch without type information or names: the commands call the dialogs early-bound,
/// and a control calls its event sinks by DISPID.
template <class T, class I>
class EarlyBound : public ComObject<T, I> {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
};

/// What every stand-in keeps of what it was given, and its answer to Show.
template <class T, class I>
class StandInDispatch : public EarlyBound<T, I> {
 protected:
  explicit StandInDispatch(const char* kind) { given_.kind = kind; }
  /// Records what the dialog was given and answers as the script says.
  HRESULT Shown(LONG_PTR parent) {
    given_.parent = parent;
    DialogScript& script = Dialogs();
    script.shown.push_back(given_);
    if (script.answer == S_OK && script.on_ok) return script.on_ok(given_);
    return script.answer;
  }
  ShownDialog given_;
};

/// The members of IZDialog, and the Workspace every dialog here has.
template <class T, class I>
class StandInDialog : public StandInDispatch<T, I> {
 public:
  HRESULT STDMETHODCALLTYPE get_DialogTitle(BSTR* title) override {
    *title = Bstr(title_).Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DialogTitle(BSTR title) override {
    title_ = title ? title : u"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Show(LONG_PTR parent, VARIANT_BOOL* ok) override {
    const HRESULT hr = this->Shown(parent);
    if (ok) *ok = hr == S_OK ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE get_Workspace(IZWorkspace** value) override {
    return this->given_.workspace.CopyTo(value);
  }
  HRESULT STDMETHODCALLTYPE putref_Workspace(IZWorkspace* value) override {
    this->given_.workspace = value;
    return S_OK;
  }

 protected:
  using StandInDispatch<T, I>::StandInDispatch;
  /// The getter and putref of a property kept in the record of what the dialog was given.
  template <class Value>
  static HRESULT Get(const ComPtr<Value>& kept, Value** value) {
    return kept.CopyTo(value);
  }
  template <class Value>
  static HRESULT Put(ComPtr<Value>* kept, Value* value) {
    *kept = value;
    return S_OK;
  }

 private:
  std::u16string title_;
};

class StandInObjectsDialog final : public StandInDialog<StandInObjectsDialog, IZObjectsDialog> {
 public:
  StandInObjectsDialog() : StandInDialog("objects") {}
  HRESULT STDMETHODCALLTYPE get_Parent(IZObject** value) override { return Get(given_.object, value); }
  HRESULT STDMETHODCALLTYPE putref_Parent(IZObject* value) override { return Put(&given_.object, value); }
  HRESULT STDMETHODCALLTYPE get_ClassObjects(IZObjects** value) override {
    return Get(given_.classes, value);
  }
  HRESULT STDMETHODCALLTYPE putref_ClassObjects(IZObjects* value) override {
    return Put(&given_.classes, value);
  }
  HRESULT STDMETHODCALLTYPE get_FormatObjects(IZObjects** value) override { return Get(formats_, value); }
  HRESULT STDMETHODCALLTYPE putref_FormatObjects(IZObjects* value) override { return Put(&formats_, value); }
  HRESULT STDMETHODCALLTYPE get_Selection(IZDgmObjects** value) override {
    return Dialogs().selection.CopyTo(value);
  }
  HRESULT STDMETHODCALLTYPE get_MultiSelect(VARIANT_BOOL* value) override {
    *value = given_.multi_select.value_or(true) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_MultiSelect(VARIANT_BOOL value) override {
    given_.multi_select = value != VARIANT_FALSE;
    return S_OK;
  }

 private:
  ComPtr<IZObjects> formats_;
};

class StandInApplyDialog final : public StandInDialog<StandInApplyDialog, IZApplyDialog> {
 public:
  StandInApplyDialog() : StandInDialog("apply") {}
  HRESULT STDMETHODCALLTYPE get_Object(IZObject** value) override { return Get(given_.object, value); }
  HRESULT STDMETHODCALLTYPE putref_Object(IZObject* value) override { return Put(&given_.object, value); }
  HRESULT STDMETHODCALLTYPE get_Target(IZObject** value) override { return Dialogs().target.CopyTo(value); }
  HRESULT STDMETHODCALLTYPE putref_Target(IZObject* value) override { return Put(&Dialogs().target, value); }
};

class StandInFormatDialog final : public StandInDialog<StandInFormatDialog, IZFormatDialog> {
 public:
  StandInFormatDialog() : StandInDialog("format") {}
  HRESULT STDMETHODCALLTYPE get_Object(IZObject** value) override { return Get(given_.object, value); }
  HRESULT STDMETHODCALLTYPE putref_Object(IZObject* value) override { return Put(&given_.object, value); }
};

class StandInSearchDialog final : public StandInDialog<StandInSearchDialog, IZSearchDialog> {
 public:
  StandInSearchDialog() : StandInDialog("search") {}
  HRESULT STDMETHODCALLTYPE get_Diagram(IZDiagram** value) override { return Dialogs().found.CopyTo(value); }
  // The tabs and buttons are the folder chooser's concern, not these tests'.
  HRESULT STDMETHODCALLTYPE get_TabEnable(BSTR, VARIANT_BOOL* value) override { return True(value); }
  HRESULT STDMETHODCALLTYPE put_TabEnable(BSTR, VARIANT_BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_ButtonShow(BSTR, VARIANT_BOOL* value) override { return True(value); }
  HRESULT STDMETHODCALLTYPE put_ButtonShow(BSTR, VARIANT_BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_ButtonCaption(BSTR, BSTR* value) override {
    *value = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ButtonCaption(BSTR, BSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Folder(IZObject** value) override { return Get(given_.object, value); }
  HRESULT STDMETHODCALLTYPE putref_Folder(IZObject* value) override { return Put(&given_.object, value); }

 private:
  static HRESULT True(VARIANT_BOOL* value) {
    *value = VARIANT_TRUE;
    return S_OK;
  }
};

class StandInPropertySheet final : public StandInDispatch<StandInPropertySheet, IZPropertySheet> {
 public:
  StandInPropertySheet() : StandInDispatch("sheet") {}
  HRESULT STDMETHODCALLTYPE Show(IZDgmObjects* objects, LONG_PTR parent) override {
    given_.objects = objects;
    return Shown(parent);
  }
};

template <class Dialog>
HRESULT CreateStandIn(IUnknown* outer, REFIID riid, void** out) {
  *out = nullptr;
  ++Dialogs().requested;
  if (!Dialogs().available) return REGDB_E_CLASSNOTREG;
  return Dialog::CreateInstance(outer, riid, out);
}

template <class Dialog>
HRESULT MakeStandIn(REFIID riid, void** out) {
  return CreateStandIn<Dialog>(nullptr, riid, out);
}

/// Installs (or removes) the dialogs' stand-ins, each answering class-not-registered until a
/// test scripts it.
void InstallStandInDialogs(bool install) {
  SetStandIn(CLSID_ZObjectsDialog, install ? &MakeStandIn<StandInObjectsDialog> : nullptr);
  SetStandIn(CLSID_ZApplyDialog, install ? &MakeStandIn<StandInApplyDialog> : nullptr);
  SetStandIn(CLSID_ZFormatDialog, install ? &MakeStandIn<StandInFormatDialog> : nullptr);
  SetStandIn(CLSID_ZSearchDialog, install ? &MakeStandIn<StandInSearchDialog> : nullptr);
  SetStandIn(CLSID_ZPropertySheet, install ? &MakeStandIn<StandInPropertySheet> : nullptr);
}

/// The window of a control; null before it is activated.
HWND WindowOf(IZViewDiagram* view) {
  ComPtr<IOleWindow> window;
  HWND handle = nullptr;
  if (SUCCEEDED(view->QueryInterface(IidOf<IOleWindow>(), window.OutVoid()))) window->GetWindow(&handle);
  return handle;
}

/// Places a new node for key in the view's frame, selected or not; its changes go to log.
ComPtr<FakeNode> PlaceNode(IZViewDiagram* view, const std::u16string& key, bool selected,
                           std::vector<std::string>* log) {
  ComPtr<FakeNode> node;
  EXPECT_HR(S_OK, FakeNode::Create(&node, key, log));
  ComPtr<FakeGraphic> graphic;
  EXPECT_HR(S_OK, FakeGraphic::Create(&graphic, static_cast<IZDgmObject*>(node.Get()), selected));
  ComPtr<IZGraphicObjects> objects;
  EXPECT_HR(S_OK, view->GetFrame(IidOf<IZGraphicObjects>(), objects.OutVoid()));
  if (objects) {
    EXPECT_HR(S_OK, objects->Add(graphic.Get()));
  }
  return node;
}

class ViewCommandsTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    InstallStandInDialogs(true);
    Fresh();
  }
  /// A new folder control and a new diagram, not attached yet.
  void Fresh() {
    Dialogs() = DialogScript{};
    log_.clear();
    commands_.Reset();
    view_ = Create(CLSID_ZViewDgmFolder);
    ASSERT_TRUE(view_);
    ASSERT_HR(S_OK, view_->QueryInterface(IidOf<IZViewCommand>(), commands_.OutVoid()));
    ASSERT_HR(S_OK, RecordingDiagram::Create(&diagram_));
  }
  void TearDown() override {
    ClearModalResponders();
    Dialogs() = DialogScript{};
    InstallStandInDialogs(false);
    commands_.Reset();
    view_.Reset();
    diagram_.Reset();
    ViewTest::TearDown();
  }

  void Attach() { ASSERT_HR(S_OK, view_->putref_Diagram(diagram_.Get())); }
  /// Places a node in the view's frame, selected or not.
  ComPtr<FakeNode> Place(const char16_t* key, bool selected = true) {
    return PlaceNode(view_.Get(), key, selected, &log_);
  }
  LONG State(ZViewCommand command) {
    LONG state = -1;
    EXPECT_HR(S_OK, commands_->UpdateCommand(command, &state));
    return state;
  }

  ComPtr<IZViewDiagram> view_;
  ComPtr<IZViewCommand> commands_;
  ComPtr<RecordingDiagram> diagram_;
  std::vector<std::string> log_;
};

TEST_F(ViewCommandsTest, UpdateCommandAnswersFromTheViewItsDiagramAndItsSelection) {
  struct Case {
    const char* name;
    ZViewCommand command;
    bool diagram;
    int selected;
    LONG style;  // 0: as constructed
    uint16_t options;
    LONG expected;
  };
  using zelvo::zctldgm::kOptionHypertext;
  using zelvo::zctldgm::kOptionIcons;
  using zelvo::zctldgm::kOptionMultiSelect;
  using zelvo::zctldgm::kOptionReadOnly;
  const Case kCases[] = {
      {"icons in the large style", zlvCmdViewIcons, true, 0, 2, kOptionIcons, 0},
      {"icons shown in the small style", zlvCmdViewIcons, true, 0, 1, kOptionIcons, 7},
      {"icons hidden in the shape style", zlvCmdViewIcons, true, 0, 3, 0, 3},
      {"print without diagram", zlvCmdPrint, false, 0, 0, 0, 0},
      {"print with diagram", zlvCmdPrint, true, 0, 0, 0, 3},
      {"page setup without diagram", zlvCmdPrintPageSetup, false, 0, 0, 0, 0},
      {"lock without diagram", zlvCmdLock, false, 0, 0, 0, 1},
      {"select all without multiple selection", zlvCmdSelectAll, true, 0, 0, 0, 0},
      {"select all with multiple selection", zlvCmdSelectAll, true, 0, 0, kOptionMultiSelect, 3},
      {"multiple selection is enabled", zlvCmdViewMultiSelect, true, 0, 0, 0, 3},
      {"print preview without diagram", zlvCmdPrintPreview, false, 0, 0, 0, 0},
      {"print preview with diagram", zlvCmdPrintPreview, true, 0, 0, 0, 3},
      {"a per-type command is unsupported", zlvCmdAltText, true, 1, 0, 0, 0},
      {"order is the folder view's own, enabled with a diagram", zlvCmdOrder, true, 1, 0, 0, 3},
      {"used positions are unsupported", zlvCmdViewUsedPositions, true, 0, 0, 0, 0},
      {"an unknown command is enabled", static_cast<ZViewCommand>(999), false, 0, 0, 0, 3},
      {"the small style in the small style", zlvCmdViewSmall, true, 0, 1, 0, 7},
      {"the large style in the small style", zlvCmdViewLarge, true, 0, 1, 0, 3},
      {"hypertext on", zlvCmdViewHypertext, false, 0, 0, kOptionHypertext, 7},
      {"delete with two selected", zlvCmdDelete, true, 2, 0, 0, 3},
      {"delete with none selected", zlvCmdDelete, true, 0, 0, 0, 1},
      {"delete in a read-only view", zlvCmdDelete, true, 1, 0, kOptionReadOnly, 1},
      {"delete without diagram", zlvCmdDelete, false, 1, 0, 0, 1},
      {"rename with two selected", zlvCmdRename, true, 2, 0, 0, 1},
      {"rename with one selected", zlvCmdRename, true, 1, 0, 0, 3},
      {"apply without diagram", zlvCmdApplyState, false, 1, 0, 0, 1},
      {"search without diagram", zlvCmdSearch, false, 1, 0, 0, 1},
      {"open is always enabled", zlvCmdOpen, false, 0, 0, 0, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Fresh();
    if (c.diagram) Attach();
    for (int i = 0; i < c.selected; ++i) Place(i == 0 ? u"uno" : u"dos");
    if (c.style) {
      ASSERT_HR(S_OK, view_->put_Style(static_cast<ZViewStyles>(c.style)));
    }
    ASSERT_HR(S_OK, view_->put_Icons((c.options & kOptionIcons) ? VARIANT_TRUE : VARIANT_FALSE));
    ASSERT_HR(S_OK, view_->put_Hypertext((c.options & kOptionHypertext) ? VARIANT_TRUE : VARIANT_FALSE));
    ASSERT_HR(S_OK, view_->put_MultiSelect((c.options & kOptionMultiSelect) ? VARIANT_TRUE : VARIANT_FALSE));
    ASSERT_HR(S_OK, view_->put_ReadOnly((c.options & kOptionReadOnly) ? VARIANT_TRUE : VARIANT_FALSE));
    EXPECT_EQ(c.expected, State(c.command));
  }
}

TEST_F(ViewCommandsTest, TogglesFlipTheirPropertyAndThePartsOfOtherViewsAreNotRun) {
  VARIANT_BOOL value = VARIANT_FALSE;
  ASSERT_HR(S_OK, view_->get_MultiSelect(&value));
  const VARIANT_BOOL multi = value;
  EXPECT_HR(S_OK, commands_->Command(zlvCmdViewMultiSelect));
  ASSERT_HR(S_OK, view_->get_MultiSelect(&value));
  EXPECT_NE(multi, value);

  ASSERT_HR(S_OK, view_->get_Hypertext(&value));
  const VARIANT_BOOL hypertext = value;
  EXPECT_HR(S_OK, commands_->Command(zlvCmdViewHypertext));
  EXPECT_HR(S_OK, commands_->Command(zlvCmdViewHypertext));
  ASSERT_HR(S_OK, view_->get_Hypertext(&value));
  EXPECT_EQ(hypertext, value);

  for (ZViewCommand command : {zlvCmdAltFlow, zlvCmdExpandAll, static_cast<ZViewCommand>(0),
                               static_cast<ZViewCommand>(42)}) {
    EXPECT_HR(E_NOTIMPL, commands_->Command(command)) << command;
  }
  EXPECT_HR(E_POINTER, commands_->UpdateCommand(zlvCmdOpen, nullptr));
}

// Delete stops at the first node that refuses and undoes what the command changed; a delete
// whose nodes all agree is flushed.
TEST_F(ViewCommandsTest, DeleteStopsAtTheFirstFailureAndAborts) {
  Attach();
  ComPtr<FakeNode> first = Place(u"uno");
  Place(u"dos");
  Place(u"tres", false);
  first->result = E_ACCESSDENIED;
  EXPECT_HR(E_ACCESSDENIED, commands_->Command(zlvCmdDelete));
  EXPECT_EQ(std::vector<std::string>{"uno:delete"}, log_);
  EXPECT_EQ(1, diagram_->aborts);
  EXPECT_EQ(0, diagram_->flushes);

  log_.clear();
  first->result = S_OK;
  EXPECT_HR(S_OK, commands_->Command(zlvCmdDelete));
  EXPECT_EQ((std::vector<std::string>{"uno:delete", "dos:delete"}), log_);
  EXPECT_EQ(1, diagram_->aborts);
  EXPECT_EQ(1, diagram_->flushes);
}

// A delete that cannot read what is selected writes nothing, so it abandons nothing either: the
// diagram's pending changes (another view's) are not aborted.
TEST_F(ViewCommandsTest, ADeleteThatReadsNoSelectedNodeAbortsNothing) {
  Attach();
  ComPtr<FakeGraphic> unreadable;
  ASSERT_HR(S_OK, FakeGraphic::Create(&unreadable, nullptr, true));
  ComPtr<IZGraphicObjects> objects;
  ASSERT_HR(S_OK, view_->GetFrame(IidOf<IZGraphicObjects>(), objects.OutVoid()));
  ASSERT_HR(S_OK, objects->Add(unreadable.Get()));
  EXPECT_TRUE(SUCCEEDED(commands_->Command(zlvCmdDelete)));
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(0, diagram_->aborts);
}

// Undo destroys only the objects of a project; Lock makes a layer of every selected node.
TEST_F(ViewCommandsTest, UndoDestroysProjectObjectsAndLockLayersEverySelectedNode) {
  Attach();
  Place(u"publicado");
  ComPtr<FakeNode> changed = Place(u"cambiado");
  changed->project_level = 1;
  EXPECT_HR(S_OK, commands_->Command(zlvCmdUndo));
  EXPECT_EQ(std::vector<std::string>{"cambiado:destroy"}, log_);
  log_.clear();
  EXPECT_HR(S_OK, commands_->Command(zlvCmdLock));
  EXPECT_EQ((std::vector<std::string>{"publicado:layer", "cambiado:layer"}), log_);
  EXPECT_EQ(2, diagram_->flushes);
  EXPECT_EQ(0, diagram_->aborts);
}

TEST_F(ViewCommandsTest, OpenRelationsFiresOpenForEachSelectedObjectUntilASinkObjects) {
  Attach();
  Place(u"uno");
  Place(u"dos");
  Place(u"tres");
  Place(u"cuatro", false);
  int veto_at = 0;  // the Open that a sink cancels, 0 for none
  int opens = 0;
  EventLog log(view_.Get(), [&](DISPID id, LONG* status) {
    if (id == 3 && ++opens == veto_at) *status = zlvEventStatusCancel;
  });
  EXPECT_HR(S_OK, commands_->Command(zlvCmdOpenRelations));
  ASSERT_EQ(3, log.Count(3));
  for (const FiredEvent& event : log.events) EXPECT_EQ("ZDgmRelations", event.mime);

  log.events.clear();
  opens = 0;
  veto_at = 2;
  EXPECT_HR(S_OK, commands_->Command(zlvCmdOpenRelations));
  EXPECT_EQ(2, log.Count(3));
}

// Apply and queueing need a diagram and a view that may write: without them the error is
// raised and returned before any dialog is asked for.
TEST_F(ViewCommandsTest, ApplyAndQueueRaiseTheirErrorsWithoutADialog) {
  struct Case {
    ZViewCommand command;
    bool diagram;
    HRESULT expected;
  };
  const Case kCases[] = {
      {zlvCmdApplyState, false, static_cast<HRESULT>(0xC0400038)},
      {zlvCmdApplyState, true, static_cast<HRESULT>(0xC040003A)},
      {zlvCmdQueueHistory, false, static_cast<HRESULT>(0xC0400038)},
      {zlvCmdQueueHistory, true, static_cast<HRESULT>(0xC040003A)},
  };
  // The queue's question would come as a message box with the system's caption.
  int boxes = 0;
  RespondToCaption(u"ZELVO Darlix", [&](HWND box) {
    ++boxes;
    EndDialog(box, IDNO);
  });
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.command << (c.diagram ? " read-only" : " without diagram"));
    Fresh();
    Place(u"uno");
    if (c.diagram) {
      Attach();
      ASSERT_HR(S_OK, view_->put_ReadOnly(VARIANT_TRUE));
    }
    SetErrorInfo(0, nullptr);
    EXPECT_HR(c.expected, commands_->Command(c.command));
    ComPtr<IErrorInfo> info;
    EXPECT_HR(S_OK, GetErrorInfo(0, info.Out()));
    EXPECT_TRUE(info);
    EXPECT_EQ(0, Dialogs().requested);
  }
  EXPECT_EQ(0, boxes);
  ClearModalResponders();
}

TEST_F(ViewCommandsTest, LinkConversionOfSeveralObjectsIsRefusedBeforeItsDialog) {
  Attach();
  Place(u"uno");
  Place(u"dos");
  bool asked = false;
  RespondToDialog(249, [&](HWND dialog) {
    asked = true;
    EndDialog(dialog, 234);
  });
  EXPECT_HR(E_UNEXPECTED, commands_->Command(zlvCmdMigrar));
  EXPECT_FALSE(asked);
  EXPECT_EQ(0, diagram_->aborts);
}

// Command 14 opens the property frame of the control itself, captioned with the diagram's name,
// with the control's pages: the settings and object settings pages, the standard colour and font
// pages.
TEST_F(ViewCommandsTest, DiagramFormatOpensThePropertyFrameOfTheControl) {
  Attach();
  int tabs = -1;
  RespondToCaption(u"Prueba Properties", [&](HWND frame) {
    tabs = static_cast<int>(SendDlgItemMessageW(frame, kPropertyFrameTabsId, TCM_GETITEMCOUNT, 0, 0));
    SendMessageW(frame, WM_CLOSE, 0, 0);
  });
  EXPECT_HR(S_OK, commands_->Command(zlvCmdDgmFormat));
  EXPECT_EQ(4, tabs);
}

// ---- Live diagrams of the stand-in server.

class ViewCommandsStandinTest : public zgraphic_test::LiveDiagramTestOf<ViewTest> {
 protected:
  /// A test view showing the explorer diagram of the documents folder; nothing is selected, so
  /// the folder is the target of new objects.
  CZDiagramView* ShowDocuments() {
    view_ = Host(CLSID_TestGridView);
    return AttachDocuments();
  }
  /// Attaches the explorer diagram of the documents folder to the view.
  CZDiagramView* AttachDocuments() {
    if (!view_) return nullptr;
    ComPtr<IZDiagram> diagram;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZDgmExplorer, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(),
                                     diagram.OutVoid()));
    ComPtr<IZObject> folder;
    EXPECT_HR(S_OK, ws_->GetCachedObject(zelvo::kbserver::SampleId("carpeta.documentos"), folder.Out()));
    EXPECT_HR(S_OK, diagram->putref_Workspace(ws_.Get()));
    EXPECT_HR(S_OK, diagram->CreateFromObject(folder.Get(), nullptr, nullptr));
    EXPECT_HR(S_OK, view_->putref_Diagram(diagram.Get()));
    diagrams_.push_back(diagram);
    return static_cast<CZDiagramView*>(view_.Get());
  }
  /// The index of the class key among the classes the documents folder offers for new objects.
  LONG ClassIndex(REFZID key) {
    ComPtr<IZDiagram> diagram;
    ComPtr<IZDgmObject> root;
    ComPtr<IZDgmNode> node;
    ComPtr<IZObjects> classes;
    EXPECT_HR(S_OK, view_->get_Diagram(diagram.Out()));
    EXPECT_HR(S_OK, diagram->get_Root(root.Out()));
    EXPECT_HR(S_OK, root->QueryInterface(IidOf<IZDgmNode>(), node.OutVoid()));
    EXPECT_HR(S_OK, node->GetRelationClasses(classes.Out()));
    LONG count = 0;
    if (classes) classes->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZObject> item;
      ZID id{};
      if (SUCCEEDED(classes->get_Item(i, item.Out())) && SUCCEEDED(item->GetId(ZMASK_CLASS, &id)) &&
          InlineIsEqualZID(id, key)) {
        return i;
      }
    }
    return -1;
  }
  /// The objects the server keeps under the documents folder.
  std::vector<zelvo::kbserver::ObjectRecord> Documents() {
    std::vector<zelvo::kbserver::ObjectRecord> found;
    for (const auto& record : server_.Objects()) {
      if (InlineIsEqualZID(record.parent, zelvo::kbserver::SampleId("carpeta.documentos")))
        found.push_back(record);
    }
    return found;
  }
  /// The server's records under the documents folder that were not there before.
  std::vector<zelvo::kbserver::ObjectRecord> NewDocuments(
      const std::vector<zelvo::kbserver::ObjectRecord>& before) {
    std::vector<zelvo::kbserver::ObjectRecord> added;
    for (const auto& record : Documents()) {
      const bool known = std::any_of(before.begin(), before.end(), [&](const auto& old) {
        return InlineIsEqualZID(old.id, record.id) && InlineIsEqualZID(old.state, record.state);
      });
      if (!known) added.push_back(record);
    }
    return added;
  }

  ComPtr<IZViewDiagram> view_;
};

// The "Nuevo" items: class k of the folder's classes is created under it and flushed, whether
// the item is run directly or arrives as a menu command.
TEST_F(ViewCommandsStandinTest, ANewObjectOfClassKIsCreatedUnderTheTargetAndFlushed) {
  CZDiagramView* base = ShowDocuments();
  ASSERT_TRUE(base);
  const LONG k = ClassIndex(ZKEY_DC);
  ASSERT_GE(k, 0);
  ASSERT_LT(k, 40);
  const auto before = Documents();
  EXPECT_HR(S_OK, base->RunCreationCommand(150 + static_cast<UINT>(k)));
  std::vector<zelvo::kbserver::ObjectRecord> added = NewDocuments(before);
  ASSERT_EQ(1u, added.size());
  EXPECT_TRUE(InlineIsEqualZID(ZKEY_DC, added[0].cls));

  HWND window = WindowOf(view_.Get());
  ASSERT_TRUE(window);
  SendMessageW(window, WM_COMMAND, 150 + k, 0);
  EXPECT_EQ(2u, NewDocuments(before).size());
  EXPECT_HR(E_UNEXPECTED, base->RunCreationCommand(299));
}

// A copy of template k: the template's class, description, keywords, content and properties,
// under the target, with no name of its own; the template stays as it was.
TEST_F(ViewCommandsStandinTest, ACopyOfATemplateIsCreatedUnderTheTargetAndFlushed) {
  // The template folder the server keeps under System, with one document template in it.
  ComPtr<IZSystemObjects> system;
  ASSERT_HR(S_OK, ws_->get_SystemObjects(system.Out()));
  ComPtr<IZObject> folder;
  ASSERT_HR(S_OK, system->GetObject(Bstr(u"ObjectTemplate").Get(), VARIANT_TRUE, FALSE, folder.Out()));
  ZID folder_id{};
  ASSERT_HR(S_OK, folder->GetId(ZMASK_ID, &folder_id));
  const std::u16string name = u"Plantilla de acta", description = u"Acta de reunión", keywords = u"acta";
  const std::string content = "<p>Acta</p>";
  auto bytes = [](const std::u16string& text) { return static_cast<uint32_t>(text.size() * 2); };
  PZPERSIST record = ZPersistAlloc(GetProcessHeap(), bytes(name), bytes(description), bytes(keywords), 0,
                                   static_cast<uint32_t>(content.size()), 0, 0, 0, 0, 0, 0);
  ASSERT_TRUE(record);
  ZPersistSetName(record, name.data(), bytes(name));
  ZPersistSetDescription(record, description.data(), bytes(description));
  ZPersistSetKeywords(record, keywords.data(), bytes(keywords));
  ZPersistSetContent(record, content.data(), static_cast<uint32_t>(content.size()));
  record->Class = ZKEY_DC;
  record->Parent = folder_id;
  record->Mask = ZMASK_CLASS | ZMASK_PARENT | ZMASK_NAME | ZMASK_DESCRIPTION | ZMASK_KEYWORDS | ZMASK_CONTENT;
  ComPtr<IZObject> made;
  EXPECT_HR(S_OK, ws_->CreateObject(record, made.Out()));
  ZPersistFree(GetProcessHeap(), record);
  ASSERT_HR(S_OK, ws_->Flush());

  CZDiagramView* base = ShowDocuments();
  ASSERT_TRUE(base);
  const auto before = Documents();
  EXPECT_HR(S_OK, base->RunCreationCommand(300));
  std::vector<zelvo::kbserver::ObjectRecord> added = NewDocuments(before);
  ASSERT_EQ(1u, added.size());
  const zelvo::kbserver::ObjectRecord& copy = added[0];
  EXPECT_TRUE(InlineIsEqualZID(ZKEY_DC, copy.cls));
  EXPECT_EQ("Acta de reunión", copy.Utf8(ZPart::kDescription));
  EXPECT_EQ("acta", copy.Utf8(ZPart::kKeywords));
  EXPECT_EQ(content, copy.Part(ZPart::kContent));
  EXPECT_EQ("", copy.Utf8(ZPart::kName));
  int templates = 0;
  for (const auto& stored : server_.Objects()) {
    templates +=
        InlineIsEqualZID(stored.parent, folder_id) && stored.Utf8(ZPart::kName) == "Plantilla de acta";
  }
  EXPECT_EQ(1, templates);
  // A template number the list does not reach creates nothing.
  EXPECT_TRUE(FAILED(base->RunCreationCommand(301)));
  EXPECT_EQ(1u, NewDocuments(before).size());
}

// The link conversion of the documents folder asks for the folder of the link targets, showing
// the folder it starts from: "Cancelar" ends it without reading anything, "Aceptar" reads the
// sources and the targets under the folder before the converter reads the pages.
TEST_F(ViewCommandsStandinTest, LinkConversionAsksForTheTargetFolderBeforeTheConverter) {
  CZDiagramView* base = ShowDocuments();
  ASSERT_TRUE(base);
  auto reads = [&] {
    size_t n = 0;
    for (const auto& call : server_.Calls()) n += call.action == "ReadObjects";
    return n;
  };
  struct Case {
    int button;
    HRESULT expected;
    size_t reads;
  };
  for (const Case& c : {Case{234, S_FALSE, 0}, Case{233, S_OK, 2}}) {
    SCOPED_TRACE(c.button);
    std::u16string shown;
    RespondToDialog(249, [&](HWND dialog) {
      char16_t text[256] = {};
      GetDlgItemTextW(dialog, 235, text, static_cast<int>(std::size(text)));
      shown = text;
      SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(c.button, BN_CLICKED), 0);
    });
    const size_t before = reads();
    // The test view answers commands itself; the base's own command is called by name.
    EXPECT_HR(c.expected, base->CZDiagramView::Command(zlvCmdMigrar));
    EXPECT_NE(std::u16string::npos, shown.find(u"Documentos")) << Utf16ToUtf8(shown);
    EXPECT_LE(c.reads, reads() - before);
    if (c.reads == 0) {
      EXPECT_EQ(0u, reads() - before);
    }
    ClearModalResponders();
  }
}

// "Aceptar" on the documents folder converts its pages against the objects under it: the link of
// a page to "Procedimiento de Compras" by its file name is rewritten to the object and mirrored
// by a ".rinvoke" relation.
TEST_F(ViewCommandsStandinTest, LinkConversionRewritesThePageLinksAndMirrorsThem) {
  zelvo::kbserver::ObjectRecord page;
  page.mask = ZMASK_ID | ZMASK_STATE | ZMASK_PARENT | ZMASK_CLASS | ZMASK_FORMAT;
  page.id = zelvo::kbserver::SampleId("dc.indice");
  page.state = zelvo::kbserver::kAdminStateId;
  page.parent = zelvo::kbserver::SampleId("carpeta.documentos");
  page.cls = ZKEY_DC;
  page.format = ZKEY_HTM;
  page.SetUtf8(ZPart::kName, "Indice");
  page.SetBytes(ZPart::kContent, "<p><a href=\"Procedimiento%20de%20Compras.htm\">Compras</a></p>");
  server_.Seed(page);
  CZDiagramView* base = ShowDocuments();
  ASSERT_TRUE(base);
  RespondToDialog(249,
                  [&](HWND dialog) { SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(233, BN_CLICKED), 0); });
  EXPECT_HR(S_OK, base->CZDiagramView::Command(zlvCmdMigrar));
  ClearModalResponders();

  const ZID target = zelvo::kbserver::SampleId("dc.proc.compras");
  Bstr target_text;
  ASSERT_HR(S_OK, ZIdToText(target, target_text.Out(), false));
  auto stored = server_.Find(page.id, zelvo::kbserver::kAdminStateId);
  ASSERT_TRUE(stored);
  EXPECT_EQ("<p><a href=\"diagram.zht?Id=" + Utf16ToUtf8(target_text.Get()) + "\">Compras</a></p>",
            stored->Part(ZPart::kContent));
  int relations = 0;
  for (const auto& record : server_.Objects()) {
    relations += InlineIsEqualZID(record.cls, ZKEY_RINVOKE) && InlineIsEqualZID(record.parent, page.id) &&
                 InlineIsEqualZID(record.child, target);
  }
  EXPECT_EQ(1, relations);
}

// States that depend on the class of the selected object, and opening the folder of an object,
// with sample objects of the stand-in shown by nodes of the test's own.
class ViewCommandsSelectionTest : public ViewCommandsStandinTest {
 protected:
  /// A test view (without window) showing the documents folder, with one node selected that
  /// shows the sample object key.
  CZDiagramView* SelectSample(const char* key) {
    view_ = Create(CLSID_TestGridView);
    CZDiagramView* base = AttachDocuments();
    if (!base) return nullptr;
    ComPtr<FakeNode> node = PlaceNode(view_.Get(), Utf8ToUtf16(key), true, &log_);
    EXPECT_HR(S_OK, ws_->GetCachedObject(zelvo::kbserver::SampleId(key), node->user.Out()));
    return base;
  }
  std::vector<std::string> log_;
};

TEST_F(ViewCommandsSelectionTest, ClassRulesEnableSearchQueueingAndApply) {
  struct Case {
    const char* key;
    ZViewCommand command;
    LONG expected;
  };
  const Case kCases[] = {
      {"carpeta.documentos", zlvCmdSearch, 3}, {"dc.manual", zlvCmdSearch, 1},
      {"his.manual.2", zlvCmdQueueHistory, 3}, {"dc.manual", zlvCmdQueueHistory, 1},
      {"proy.pedidos", zlvCmdApplyState, 3},   {"proy.versiones", zlvCmdApplyState, 3},
      {"dc.manual", zlvCmdApplyState, 1},      {"dc.manual", zlvCmdLock, 1},
      {"dc.manual", zlvCmdDelete, 3},          {"dc.manual", zlvCmdRename, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.key << " " << c.command);
    CZDiagramView* base = SelectSample(c.key);
    ASSERT_TRUE(base);
    LONG state = -1;
    // The test view answers commands itself; the base's own answer is asked for by name.
    EXPECT_HR(S_OK, base->CZDiagramView::UpdateCommand(c.command, &state));
    EXPECT_EQ(c.expected, state);
  }
}

TEST_F(ViewCommandsSelectionTest, OpenFolderOpensAnExplorerOfTheObjectsParent) {
  CZDiagramView* base = SelectSample("dc.manual");
  ASSERT_TRUE(base);
  EventLog log(view_.Get());
  EXPECT_HR(S_OK, base->CZDiagramView::Command(zlvCmdOpenFolder));
  ASSERT_EQ(1, log.Count(3));
  EXPECT_EQ(zlvEventStatusOK, log.events.back().status);
  EXPECT_EQ("", log.events.back().mime);
}

// Import and export items run plug-in k of the transfer managers for the selected object; while
// the managers are not installed their creation fails, and with several objects selected
// nothing is asked for.
TEST_F(ViewCommandsSelectionTest, TransferItemsNeedOneObjectAndTheManagers) {
  CZDiagramView* base = SelectSample("carpeta.documentos");
  ASSERT_TRUE(base);
  EXPECT_HR(REGDB_E_CLASSNOTREG, base->RunCreationCommand(190));
  EXPECT_HR(REGDB_E_CLASSNOTREG, base->RunCreationCommand(209));
  PlaceNode(view_.Get(), u"otro", true, &log_);
  EXPECT_HR(E_UNEXPECTED, base->RunCreationCommand(195));
  EXPECT_HR(E_UNEXPECTED, base->RunCreationCommand(200));
}

// ---- Commands that open dialogs, over the stand-in server's workspace.

/// The arguments after the status of every event a control fires: the object (Open's diagram
/// object, NewDiagram's diagram; null for the others) as its identity, and Open's MIME text.
class EventObjects final : public EarlyBound<EventObjects, IDispatch> {
 public:
  struct Received {
    DISPID id;
    ComPtr<IUnknown> object;
    std::string text;
  };
  std::vector<Received> received;

  HRESULT QueryInterfaceExtra(REFIID riid, void** out) {
    if (riid != DIID__IZViewDiagramEvents) return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    // The arguments arrive last first: the status is the last, the object the one before it.
    Received event{id, nullptr, ""};
    const UINT count = params ? params->cArgs : 0;
    if (count >= 3 && params->rgvarg[count - 2].vt == VT_DISPATCH && params->rgvarg[count - 2].pdispVal)
      params->rgvarg[count - 2].pdispVal->QueryInterface(IidOf<IUnknown>(), event.object.OutVoid());
    if (count >= 4 && params->rgvarg[count - 3].vt == VT_BSTR)
      event.text = Utf8(params->rgvarg[count - 3].bstrVal);
    received.push_back(std::move(event));
    return S_OK;
  }
  /// The events of id, in order.
  std::vector<Received> Of(DISPID id) const {
    std::vector<Received> events;
    for (const Received& event : received) {
      if (event.id == id) events.push_back(event);
    }
    return events;
  }
};

/// An object's identity, to compare with what a sink or a dialog received.
ComPtr<IUnknown> Identity(IUnknown* object) {
  ComPtr<IUnknown> identity;
  if (object) object->QueryInterface(IidOf<IUnknown>(), identity.OutVoid());
  return identity;
}

constexpr DISPID kChangeSelectionEvent = 2;
constexpr DISPID kOpenEvent = 3;
constexpr DISPID kNewDiagramEvent = 5;

// A hosted folder view showing a recording diagram whose workspace is a real one of the
// stand-in server: the nodes are the tests' own, the objects they show and the workspace the
// dialogs get are live, and the stand-in dialogs are there.
class ViewCommandsDialogTest : public zgraphic_test::LiveDiagramTestOf<ViewCommandsTest> {
 protected:
  void SetUp() override {
    LiveDiagramTestOf::SetUp();
    if (HasFatalFailure()) return;
    Dialogs().available = true;
    diagram_->workspace = ws_;
    view_ = Host(CLSID_ZViewDgmFolder);
    ASSERT_TRUE(view_);
    commands_.Reset();
    ASSERT_HR(S_OK, view_->QueryInterface(IidOf<IZViewCommand>(), commands_.OutVoid()));
    Attach();
    // The first paint arranges the (empty) diagram; the nodes are placed after it.
    PumpUntilIdle();
    window_ = WindowOf(view_.Get());
    ASSERT_TRUE(window_);
    ASSERT_HR(S_OK, EventObjects::Create(&events_));
    ComPtr<IConnectionPointContainer> container;
    ASSERT_HR(S_OK, view_->QueryInterface(IidOf<IConnectionPointContainer>(), container.OutVoid()));
    ASSERT_HR(S_OK, container->FindConnectionPoint(DIID__IZViewDiagramEvents, events_point_.Out()));
    ASSERT_HR(S_OK, events_point_->Advise(static_cast<IDispatch*>(events_.Get()), &events_cookie_));
  }
  void TearDown() override {
    if (events_point_) events_point_->Unadvise(events_cookie_);
    events_point_.Reset();
    events_.Reset();
    LiveDiagramTestOf::TearDown();
  }

  ComPtr<IZObject> Sample(const char* key) {
    ComPtr<IZObject> object;
    EXPECT_HR(S_OK, ws_->GetCachedObject(zelvo::kbserver::SampleId(key), object.Out()));
    return object;
  }
  /// Lets node show the sample object key, with the test's workspace as its own.
  void ShowSample(FakeNode* node, const char* key) {
    node->user = Sample(key);
    node->workspace = ws_;
  }
  /// A node of the sample placed in the view's frame, selected or not.
  ComPtr<FakeNode> PlaceSample(const char* key, bool selected = true) {
    ComPtr<FakeNode> node = Place(Utf8ToUtf16(key).c_str(), selected);
    ShowSample(node.Get(), key);
    return node;
  }
  /// Diagram objects of the samples, as the objects dialog hands out its selection.
  ComPtr<IZDgmObjects> Chosen(std::initializer_list<const char*> keys) {
    ComPtr<IZDgmObjects> chosen;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZDgmObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDgmObjects>(),
                                     chosen.OutVoid()));
    for (const char* key : keys) {
      ComPtr<FakeNode> node;
      EXPECT_HR(S_OK, FakeNode::Create(&node, Utf8ToUtf16(key), &log_));
      ShowSample(node.Get(), key);
      if (chosen) {
        EXPECT_HR(S_OK, chosen->Add(node.Get()));
      }
    }
    return chosen;
  }
  /// The record the server keeps for the sample key in the state (the administration state's
  /// by default).
  std::optional<zelvo::kbserver::ObjectRecord> OnServer(const char* key,
                                                        const ZID& state = zelvo::kbserver::kAdminStateId) {
    return server_.Find(zelvo::kbserver::SampleId(key), state);
  }
  size_t Calls(const std::string& action) {
    size_t n = 0;
    for (const auto& call : server_.Calls()) n += call.action == action;
    return n;
  }
  /// Answers the message boxes of the system's caption, the n-th of them (from 1) with
  /// answer(n), and keeps their texts; each must be shown over the view's window (owned, as a
  /// box over a child window is, by its top-level window).
  void AnswerMessages(std::vector<std::u16string>* texts, std::function<int(size_t)> answer) {
    RespondToCaption(u"ZELVO Darlix", [this, texts, answer](HWND box) {
      char16_t text[512] = {};
      GetDlgItemTextW(box, 0xFFFF, text, static_cast<int>(std::size(text)));
      texts->push_back(text);
      EXPECT_EQ(GetAncestor(window_, GA_ROOT), GetWindow(box, GW_OWNER));
      EndDialog(box, answer(texts->size()));
    });
  }
  /// Starts a case: no dialog shown, nothing logged or counted.
  void NextCase() {
    Dialogs().shown.clear();
    Dialogs().requested = 0;
    log_.clear();
    diagram_->flushes = diagram_->aborts = diagram_->reloads = 0;
    events_->received.clear();
    server_.ClearCalls();
  }

  HWND window_ = nullptr;
  ComPtr<EventObjects> events_;
  ComPtr<IConnectionPoint> events_point_;
  DWORD events_cookie_ = 0;
};

// Insert: the objects dialog gets the diagram's workspace and the target's child classes and
// is shown over the active window; the chosen objects go under the target (the diagram's root
// in a folder view with nothing selected). Only an insert that was tried is aborted; any
// answer but S_OK from the insert is one.
TEST_F(ViewCommandsDialogTest, InsertPutsTheChosenObjectsUnderTheTargetAndFlushes) {
  ComPtr<FakeNode> folder;
  ASSERT_HR(S_OK, FakeNode::Create(&folder, u"carpeta", &log_));
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZObjects>(),
                                   folder->child_classes.OutVoid()));
  diagram_->root = folder;
  ComPtr<IZDgmObjects> chosen = Chosen({"dc.manual", "frm.remito"});
  // The objects dialog's failure without a workspace.
  constexpr HRESULT kNoWorkspace = static_cast<HRESULT>(0x8100000Bu);
  struct Case {
    const char* name;
    bool available;
    HRESULT answer;
    HRESULT insert;
    HRESULT expected;
    bool inserted;
    int flushes, aborts;
  };
  const Case kCases[] = {
      {"OK", true, S_OK, S_OK, S_OK, true, 1, 0},
      {"Cancel", true, S_FALSE, S_OK, S_FALSE, false, 0, 0},
      {"the dialog fails", true, kNoWorkspace, S_OK, kNoWorkspace, false, 0, 0},
      {"the dialog is not installed", false, S_OK, S_OK, REGDB_E_CLASSNOTREG, false, 0, 0},
      {"the insert fails", true, S_OK, E_ACCESSDENIED, E_ACCESSDENIED, true, 0, 1},
      {"the insert answers S_FALSE", true, S_OK, S_FALSE, S_FALSE, true, 0, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    NextCase();
    Dialogs().available = c.available;
    Dialogs().answer = c.answer;
    Dialogs().selection = chosen;
    folder->result = c.insert;
    folder->placed_keys.clear();
    EXPECT_HR(c.expected, commands_->Command(zlvCmdInsert));
    const std::vector<std::string> inserted{"carpeta:insert 2 0"}, keys{"dc.manual", "frm.remito"};
    EXPECT_EQ(c.inserted ? inserted : std::vector<std::string>{}, log_);
    EXPECT_EQ(c.inserted ? keys : std::vector<std::string>{}, folder->placed_keys);
    EXPECT_EQ(c.flushes, diagram_->flushes);
    EXPECT_EQ(c.aborts, diagram_->aborts);
    ASSERT_EQ(c.available ? 1u : 0u, Dialogs().shown.size());
    if (!c.available) continue;
    const ShownDialog& shown = Dialogs().shown[0];
    EXPECT_EQ("objects", shown.kind);
    EXPECT_EQ(ws_.Get(), shown.workspace.Get());
    EXPECT_EQ(folder->child_classes.Get(), shown.classes.Get());
    EXPECT_FALSE(shown.multi_select.has_value());
    EXPECT_FALSE(shown.object);
    EXPECT_EQ(0, shown.parent);
  }
}

// Merge: the objects dialog offers only the class of the selected object, one object at a
// time; the chosen source's relations move to the selected object and the workspace is
// flushed. A merge that fails aborts the workspace's changes; a cancel or a dialog that is not
// there leaves them pending. The diagram is not asked for either.
TEST_F(ViewCommandsDialogTest, MergeMovesTheSourcesRelationsToTheSelectedObject) {
  PlaceSample("dc.proc.compras");
  Dialogs().selection = Chosen({"dc.proc.ventas"});
  // "dc.proc.ventas contains frm.pedido": the relation the merge moves.
  auto container_of_form = [&] {
    for (const auto& record : server_.Objects()) {
      if (InlineIsEqualZID(record.cls, ZKEY_RCONTAIN) &&
          InlineIsEqualZID(record.child, zelvo::kbserver::SampleId("frm.pedido")))
        return record.parent;
    }
    return ZID{};
  };
  ASSERT_TRUE(InlineIsEqualZID(zelvo::kbserver::SampleId("dc.proc.ventas"), container_of_form()));
  struct Case {
    const char* name;
    bool available;
    HRESULT answer;
    bool refused;  // the server refuses the merge's read of the relations
    bool failed;
    bool merged;
    bool pending_kept;
  };
  // The merge itself comes last: it changes the server for good.
  const Case kCases[] = {
      {"Cancel", true, S_FALSE, false, false, false, true},
      {"the dialog is not installed", false, S_OK, false, true, false, true},
      {"the merge fails", true, S_OK, true, true, false, false},
      {"OK", true, S_OK, false, false, true, true},
  };
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    NextCase();
    Dialogs().available = c.available;
    Dialogs().answer = c.answer;
    // Another view's change waiting in the same workspace.
    const std::u16string pending = u"Remito " + Utf8ToUtf16(std::to_string(++n));
    ComPtr<IZUpdateObject> update;
    ASSERT_HR(S_OK, ws_->UpdateObject(Sample("frm.remito").Get(), update.Out()));
    ASSERT_HR(S_OK, update->SetName(Bstr(pending).Get()));
    const std::string name_before = OnServer("frm.remito")->Utf8(ZPart::kName);
    Dialogs().on_ok = [&](const ShownDialog&) {
      if (c.refused)
        server_.InjectFault(zelvo::kbserver::Fault::Soap(0xC1000042, "Sin lugar", "ReadObjects"));
      return S_OK;
    };
    const HRESULT hr = commands_->Command(zlvCmdMergeObject);
    EXPECT_EQ(c.failed, FAILED(hr)) << hr;
    if (!c.failed) {
      EXPECT_HR(c.answer, hr);
    }
    EXPECT_EQ(c.merged ? 1u : 0u, Calls("Flush"));
    server_.ClearFaults();
    EXPECT_HR(S_OK, ws_->Flush());
    EXPECT_EQ(c.pending_kept ? Utf16ToUtf8(pending) : name_before,
              OnServer("frm.remito")->Utf8(ZPart::kName));
    EXPECT_TRUE(InlineIsEqualZID(zelvo::kbserver::SampleId(c.merged ? "dc.proc.compras" : "dc.proc.ventas"),
                                 container_of_form()));
    EXPECT_EQ(0, diagram_->flushes + diagram_->aborts);
    ASSERT_EQ(c.available ? 1u : 0u, Dialogs().shown.size());
    if (!c.available) continue;
    const ShownDialog& shown = Dialogs().shown[0];
    EXPECT_EQ("objects", shown.kind);
    EXPECT_EQ(ws_.Get(), shown.workspace.Get());
    EXPECT_EQ(std::optional<bool>(false), shown.multi_select);
    EXPECT_EQ(0, shown.parent);
    LONG classes = 0;
    ComPtr<IZObject> offered;
    ZID offered_id{};
    ASSERT_TRUE(shown.classes);
    EXPECT_HR(S_OK, shown.classes->get_Count(&classes));
    EXPECT_EQ(1, classes);
    ASSERT_HR(S_OK, shown.classes->get_Item(0, offered.Out()));
    ASSERT_HR(S_OK, offered->GetId(ZMASK_CLASS, &offered_id));
    EXPECT_TRUE(InlineIsEqualZID(ZKEY_DC, offered_id));
  }
}

// Format: the selection is emptied and the format dialog shown over the view with the object
// and the diagram's workspace; after OK the object's format, as the dialog left it, is opened.
TEST_F(ViewCommandsDialogTest, FormatShowsTheDialogForTheSelectedObjectAndOpensItsNewFormat) {
  ComPtr<IZObject> catalogue = Sample("dc.catalogo");
  ComPtr<IZObject> text_format;
  ASSERT_HR(S_OK, catalogue->GetObject(ZMASK_FORMAT, text_format.Out()));
  ASSERT_TRUE(text_format);
  Bstr text_mime;
  ASSERT_HR(S_OK, catalogue->GetString(ZMASK_FORMAT, text_mime.Out()));
  ASSERT_FALSE(Utf8(text_mime.Get()).empty());
  struct Case {
    const char* name;
    const char* key;
    HRESULT answer;
    bool writes;         // the dialog gives the object the text format and flushes
    std::string opened;  // the MIME of the Open fired, "" for none
  };
  // The write comes last: it changes the server for good.
  const Case kCases[] = {
      {"Cancel", "dc.politica.precios", S_FALSE, false, ""},
      {"OK on an object without format", "dc.proc.compras", S_OK, false, ""},
      {"OK with a new format", "dc.politica.precios", S_OK, true, Utf8(text_mime.Get())},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    NextCase();
    ComPtr<IZGraphicObjects> objects;
    ASSERT_HR(S_OK, view_->GetFrame(IidOf<IZGraphicObjects>(), objects.OutVoid()));
    ASSERT_HR(S_OK, objects->Clear());
    ComPtr<FakeNode> node = PlaceSample(c.key);
    Dialogs().answer = c.answer;
    Dialogs().on_ok = [&](const ShownDialog& shown) {
      if (!c.writes) return S_OK;
      ComPtr<IZUpdateObject> update;
      HRESULT hr = ws_->UpdateObject(shown.object.Get(), update.Out());
      if (SUCCEEDED(hr)) hr = update->SetFormat(text_format.Get());
      if (SUCCEEDED(hr)) hr = ws_->Flush();
      return hr;
    };
    EXPECT_HR(c.answer, commands_->Command(zlvCmdFormat));
    ASSERT_EQ(1u, Dialogs().shown.size());
    const ShownDialog& shown = Dialogs().shown[0];
    EXPECT_EQ("format", shown.kind);
    EXPECT_EQ(ws_.Get(), shown.workspace.Get());
    EXPECT_EQ(node->user.Get(), shown.object.Get());
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(window_), shown.parent);
    // The selection was emptied, and told, before the dialog.
    ComPtr<IZFrame> frame;
    ComPtr<IZGraphicObjects> selection;
    LONG selected = -1;
    ASSERT_HR(S_OK, view_->GetFrame(IidOf<IZFrame>(), frame.OutVoid()));
    ASSERT_HR(S_OK, frame->get_Selection(selection.Out()));
    ASSERT_HR(S_OK, selection->get_Count(&selected));
    EXPECT_EQ(0, selected);
    EXPECT_EQ(1u, events_->Of(kChangeSelectionEvent).size());
    const std::vector<EventObjects::Received> opened = events_->Of(kOpenEvent);
    if (c.opened.empty()) {
      EXPECT_TRUE(opened.empty());
      continue;
    }
    ASSERT_EQ(1u, opened.size());
    EXPECT_EQ(Identity(static_cast<IZDgmObject*>(node.Get())).Get(), opened[0].object.Get());
    EXPECT_EQ(c.opened, opened[0].text);
    ZID text_format_id{};
    ASSERT_HR(S_OK, catalogue->GetId(ZMASK_FORMAT, &text_format_id));
    EXPECT_TRUE(InlineIsEqualZID(text_format_id, OnServer(c.key)->format));
  }
}

// Search: the search dialog is shown over the view with the diagram's workspace and the
// selected object as its folder (none with nothing selected); the diagram it found is handed
// to the host as NewDiagram. A cancel is no failure; without diagram nothing is asked for.
TEST_F(ViewCommandsDialogTest, SearchHandsTheDiagramFoundToTheHost) {
  ComPtr<IZDiagram> found = MakeFakeDiagram();
  Dialogs().found = found;
  struct Case {
    const char* name;
    bool diagram;
    const char* selected;  // the sample selected, or null
    bool available;
    HRESULT answer;
    HRESULT expected;
    bool handed;
  };
  const Case kCases[] = {
      {"OK in a folder", true, "carpeta.documentos", true, S_OK, S_OK, true},
      {"OK with nothing selected", true, nullptr, true, S_OK, S_OK, true},
      {"Cancel", true, "carpeta.documentos", true, S_FALSE, S_OK, false},
      {"the dialog is not installed", true, nullptr, false, S_OK, REGDB_E_CLASSNOTREG, false},
      {"without diagram", false, nullptr, true, S_OK, static_cast<HRESULT>(0xC0400038), false},
  };
  ComPtr<IZGraphicObjects> objects;
  ASSERT_HR(S_OK, view_->GetFrame(IidOf<IZGraphicObjects>(), objects.OutVoid()));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    NextCase();
    ASSERT_HR(S_OK, objects->Clear());
    ComPtr<FakeNode> node = c.selected ? PlaceSample(c.selected) : nullptr;
    Dialogs().available = c.available;
    Dialogs().answer = c.answer;
    if (!c.diagram) {
      ASSERT_HR(S_OK, view_->putref_Diagram(nullptr));
    }
    EXPECT_HR(c.expected, commands_->Command(zlvCmdSearch));
    const std::vector<EventObjects::Received> handed = events_->Of(kNewDiagramEvent);
    ASSERT_EQ(c.handed ? 1u : 0u, handed.size());
    if (c.handed) {
      EXPECT_EQ(Identity(found.Get()).Get(), handed[0].object.Get());
    }
    ASSERT_EQ(c.available && c.diagram ? 1u : 0u, Dialogs().shown.size());
    EXPECT_EQ(c.diagram ? 1 : 0, Dialogs().requested);
    if (Dialogs().shown.empty()) continue;
    const ShownDialog& shown = Dialogs().shown[0];
    EXPECT_EQ("search", shown.kind);
    EXPECT_EQ(ws_.Get(), shown.workspace.Get());
    EXPECT_EQ(node ? node->user.Get() : nullptr, shown.object.Get());
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(window_), shown.parent);
  }
}

// Properties: the property sheet gets the diagram objects of the selection and the view's
// window, and its answer is the command's; with nothing selected no sheet is made.
// Select all tells the host of the new selection as a click does, so that what the host shows
// of it (the status bar's count) is what the view draws.
TEST_F(ViewCommandsDialogTest, SelectAllTellsTheHostOfTheSelection) {
  ASSERT_HR(S_OK, view_->put_MultiSelect(VARIANT_TRUE));
  for (const char16_t* key : {u"uno", u"dos", u"tres"}) Place(key, false);
  NextCase();
  EXPECT_HR(S_OK, commands_->Command(zlvCmdSelectAll));
  ComPtr<IZFrame> frame;
  ComPtr<IZGraphicObjects> selection;
  LONG selected = 0;
  ASSERT_HR(S_OK, view_->GetFrame(IidOf<IZFrame>(), frame.OutVoid()));
  ASSERT_HR(S_OK, frame->get_Selection(selection.Out()));
  ASSERT_HR(S_OK, selection->get_Count(&selected));
  EXPECT_EQ(3, selected);
  EXPECT_EQ(1u, events_->Of(kChangeSelectionEvent).size());
}

TEST_F(ViewCommandsDialogTest, PropertiesShowsTheSheetOfTheSelectedObjects) {
  // The sheet's failure for an empty collection.
  constexpr HRESULT kNoObjects = static_cast<HRESULT>(0xC1000042u);
  struct Case {
    const char* name;
    int selected;  // of three placed
    bool available;
    HRESULT answer;
    HRESULT expected;
  };
  const Case kCases[] = {
      {"two selected", 2, true, S_OK, S_OK},
      {"nothing selected", 0, true, S_OK, S_FALSE},
      {"the sheet fails", 1, true, kNoObjects, kNoObjects},
      {"the sheet is not installed", 1, false, S_OK, REGDB_E_CLASSNOTREG},
  };
  ComPtr<IZGraphicObjects> objects;
  ASSERT_HR(S_OK, view_->GetFrame(IidOf<IZGraphicObjects>(), objects.OutVoid()));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    NextCase();
    ASSERT_HR(S_OK, objects->Clear());
    const char16_t* keys[] = {u"uno", u"dos", u"tres"};
    for (int i = 0; i < 3; ++i) Place(keys[i], i < c.selected);
    Dialogs().available = c.available;
    Dialogs().answer = c.answer;
    EXPECT_HR(c.expected, commands_->Command(zlvCmdProperties));
    EXPECT_EQ(c.selected > 0 ? 1 : 0, Dialogs().requested);
    ASSERT_EQ(c.selected > 0 && c.available ? 1u : 0u, Dialogs().shown.size());
    if (Dialogs().shown.empty()) continue;
    const ShownDialog& shown = Dialogs().shown[0];
    EXPECT_EQ("sheet", shown.kind);
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(window_), shown.parent);
    ASSERT_TRUE(shown.objects);
    std::vector<std::string> shown_keys;
    LONG count = 0;
    EXPECT_HR(S_OK, shown.objects->get_Count(&count));
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZDgmObject> item;
      Bstr key;
      ASSERT_HR(S_OK, shown.objects->get_Item(i, item.Out()));
      ASSERT_HR(S_OK, item->get_Key(key.Out()));
      shown_keys.push_back(Utf8(key.Get()));
    }
    const std::vector<std::string> expected_keys = {"uno", "dos"};
    EXPECT_EQ(std::vector<std::string>(expected_keys.begin(), expected_keys.begin() + c.selected),
              shown_keys);
  }
}

// Apply: the apply dialog gets the workspace and the selected project; OK applies the
// project's changes to the target the user chose, says so and reloads the diagram. A cancel
// applies nothing, and what the server refuses is the command's failure, without the message.
TEST_F(ViewCommandsDialogTest, ApplyAppliesTheSelectedProjectToTheChosenTarget) {
  ComPtr<FakeNode> node = PlaceSample("proy.cobro");
  const ZID project = zelvo::kbserver::SampleId("proy.cobro");
  const ZID target = zelvo::kbserver::SampleId("proy.pedidos");
  std::vector<std::u16string> messages;
  AnswerMessages(&messages, [](size_t) { return IDOK; });
  struct Case {
    const char* name;
    HRESULT answer;
    const char* target;
    bool applied;
  };
  // The apply comes last: it changes the server for good.
  const Case kCases[] = {
      {"Cancel", S_FALSE, "proy.pedidos", false},
      {"OK with the project as its own target", S_OK, "proy.cobro", false},
      {"OK", S_OK, "proy.pedidos", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    NextCase();
    messages.clear();
    Dialogs().answer = c.answer;
    Dialogs().target = Sample(c.target);
    const HRESULT hr = commands_->Command(zlvCmdApplyState);
    EXPECT_EQ(c.answer == S_OK && !c.applied, FAILED(hr)) << hr;
    EXPECT_EQ(c.answer == S_OK ? 1u : 0u, Calls("ApplyObject"));
    EXPECT_EQ(c.applied, OnServer("dc.medios.pago", target).has_value());
    EXPECT_EQ(!c.applied, OnServer("dc.medios.pago", project).has_value());
    EXPECT_EQ(
        c.applied
            ? std::vector<std::u16string>{u"La aplicación de los cambios se efectuó correctamente. La "
                                          u"visualización de los mismos puede demorar. En caso de duda, "
                                          u"actualice el contenido de la ventana (F5)."}
            : std::vector<std::u16string>{},
        messages);
    EXPECT_EQ(c.applied ? 1 : 0, diagram_->reloads);
    EXPECT_EQ(0, diagram_->flushes + diagram_->aborts);
    ASSERT_EQ(1u, Dialogs().shown.size());
    const ShownDialog& shown = Dialogs().shown[0];
    EXPECT_EQ("apply", shown.kind);
    EXPECT_EQ(ws_.Get(), shown.workspace.Get());
    EXPECT_EQ(node->user.Get(), shown.object.Get());
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(window_), shown.parent);
  }
}

// Queueing a version asks first (string 246); Yes queues the version (an apply without target)
// and tells so (string 247), No does nothing. No dialog of the library is involved.
TEST_F(ViewCommandsDialogTest, QueueingAVersionAsksAndOnYesQueuesIt) {
  PlaceSample("his.manual.2");
  const std::u16string question =
      u"¿Está seguro que desea poner en cola esta versión para generar los índices?";
  const std::u16string queued =
      u"La versión ha sido puesta en cola de espera para la generación de índices. Comuníquese con el "
      u"admistrador del sistema para que habilite la versión.";
  struct Case {
    int answer;
    std::vector<std::u16string> messages;
    size_t applies;
  };
  const Case kCases[] = {{IDNO, {question}, 0}, {IDYES, {question, queued}, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.answer == IDYES ? "Yes" : "No");
    NextCase();
    std::vector<std::u16string> messages;
    AnswerMessages(&messages, [&](size_t n) { return n == 1 ? c.answer : IDOK; });
    EXPECT_HR(S_OK, commands_->Command(zlvCmdQueueHistory));
    EXPECT_EQ(c.messages, messages);
    ASSERT_EQ(c.applies, Calls("ApplyObject"));
    if (c.applies) {
      const std::vector<zelvo::kbserver::RecordedCall> calls = server_.Calls();
      const auto call = std::find_if(calls.begin(), calls.end(),
                                     [](const auto& recorded) { return recorded.action == "ApplyObject"; });
      ASSERT_NE(calls.end(), call);
      Bstr id;
      ASSERT_HR(S_OK, Sample("his.manual.2")->GetString(ZMASK_ID, id.Out()));
      EXPECT_EQ(Utf8(id.Get()), call->Text("Id"));
      EXPECT_EQ("", call->Text("Target"));
    }
    EXPECT_EQ(0, Dialogs().requested);
    ClearModalResponders();
  }
}

// Rename opens the frame's in-place editor on the only selected object: the selection is let
// go, Enter writes the typed name to the server and Esc writes nothing; an emptied name is
// refused with its message and the box stays open. When the view has laid itself out again
// after the write, the renamed object is selected and focused.
TEST_F(ViewCommandsStandinTest, RenameEditsTheSelectedLabelInPlace) {
  SetStandIn(CLSID_ZErrorDialog, [](REFIID riid, void** out) { return RecordingErrorDialog::Make(nullptr, riid, out); });
  ShownErrors().clear();
  view_ = Host(CLSID_ZViewDgmFolder);
  ASSERT_TRUE(AttachDocuments());
  PumpUntilIdle();
  HWND window = WindowOf(view_.Get());
  ASSERT_TRUE(window);
  ComPtr<IZViewCommand> commands;
  ASSERT_HR(S_OK, view_->QueryInterface(IidOf<IZViewCommand>(), commands.OutVoid()));
  // The document's node in the diagram shown.
  ComPtr<IZDiagram> diagram;
  ComPtr<IZDgmObject> root, document;
  ComPtr<IZDgmBrowser> browser;
  ComPtr<IZDgmObjects> children;
  ASSERT_HR(S_OK, view_->get_Diagram(diagram.Out()));
  ASSERT_HR(S_OK, diagram->get_Root(root.Out()));
  ASSERT_HR(S_OK, root->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid()));
  ASSERT_HR(S_OK, browser->get_Children(children.Out()));
  LONG count = 0;
  ASSERT_HR(S_OK, children->get_Count(&count));
  for (LONG i = 0; i < count && !document; ++i) {
    ComPtr<IZDgmObject> child;
    Bstr text;
    if (children->get_Item(i, child.Out()) == S_OK && SUCCEEDED(child->get_Text(text.Out())) &&
        Utf8(text.Get()) == "Política de Precios")
      document = child;
  }
  ASSERT_TRUE(document);
  // Its box, made by the frame's factory and placed in the frame as an arrangement places it.
  constexpr LONG kBoxFlags = 0x2 | 0x200 | 0x4000;  // selectable, centred, on one line
  ComPtr<IZGraphicFactory> factory;
  ComPtr<IZGraphicObjects> objects;
  ComPtr<IZGraphicObject> box;
  ASSERT_HR(S_OK, view_->GetFrame(IidOf<IZGraphicFactory>(), factory.OutVoid()));
  ASSERT_HR(S_OK, view_->GetFrame(IidOf<IZGraphicObjects>(), objects.OutVoid()));
  HDC dc = GetDC(window);
  RECT place{10, 10, 190, 50};
  EXPECT_HR(S_OK, factory->CreateObject(dc, 1, &place, document.Get(), VARIANT_FALSE, kBoxFlags, box.Out()));
  ReleaseDC(window, dc);
  ASSERT_TRUE(box);
  ASSERT_HR(S_OK, objects->Add(box.Get()));

  const ZID document_id = zelvo::kbserver::SampleId("dc.politica.precios");
  auto name_on_server = [&] {
    std::optional<zelvo::kbserver::ObjectRecord> record =
        server_.Find(document_id, zelvo::kbserver::kAdminStateId);
    return record ? record->Utf8(ZPart::kName) : "<none>";
  };
  auto flushes = [&] {
    size_t n = 0;
    for (const auto& call : server_.Calls()) n += call.action == "Flush";
    return n;
  };
  struct Case {
    const char16_t* typed;
    const char* name;
    size_t flushes;
    std::vector<ShownError> shown;  // while the box stays open
  };
  // Esc and the refusal first: Enter changes the server for good.
  const Case kCases[] = {{u"Precios 2027\x1b", "Política de Precios", 0, {}},
                         {u"\b\r", "Política de Precios", 0, {{E_INVALIDARG, "El nombre no puede estar vacío."}}},
                         {u"Precios 2027\r", "Precios 2027", 1, {}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ShownErrors().clear();
    ASSERT_HR(S_OK, box->put_Selected(VARIANT_TRUE));
    server_.ClearCalls();
    EventLog log(view_.Get());
    EXPECT_HR(S_OK, commands->Command(zlvCmdRename));
    EXPECT_EQ(1, log.Count(2));
    VARIANT_BOOL selected = VARIANT_TRUE;
    EXPECT_HR(S_FALSE, box->get_Selected(&selected));
    // The editor has the focus, in the view's window, with the object's name.
    HWND edit = GetFocus();
    ASSERT_TRUE(edit);
    EXPECT_TRUE(IsChild(window, edit));
    char16_t text[128] = {};
    GetWindowTextW(edit, text, static_cast<int>(std::size(text)));
    EXPECT_EQ(u"Política de Precios", std::u16string(text));
    SyntheticType(c.typed);
    PumpUntilIdle();
    EXPECT_EQ(c.shown, ShownErrors());
    if (!c.shown.empty()) {
      EXPECT_TRUE(IsWindow(edit));
      GetWindowTextW(edit, text, static_cast<int>(std::size(text)));
      EXPECT_EQ(u"", std::u16string(text));
      SyntheticType(u"\x1b");
      PumpUntilIdle();
    }
    EXPECT_FALSE(IsWindow(edit));
    EXPECT_EQ(c.flushes, flushes());
    EXPECT_EQ(c.name, name_on_server());
  }
  SetStandIn(CLSID_ZErrorDialog, nullptr);

  // The write laid the view out again: the renamed document is the one object selected, and
  // the focus.
  ComPtr<IZGraphicObjects> selection;
  ASSERT_HR(S_OK, view_->GetFrame(IidOf<IZGraphicObjects>(), objects.OutVoid()));
  ComPtr<IZFrame> frame;
  ASSERT_HR(S_OK, view_->GetFrame(IidOf<IZFrame>(), frame.OutVoid()));
  ASSERT_HR(S_OK, frame->get_Selection(selection.Out()));
  LONG selected = 0;
  ASSERT_HR(S_OK, selection->get_Count(&selected));
  ASSERT_EQ(1, selected);
  ComPtr<IZGraphicObject> renamed;
  ASSERT_HR(S_OK, selection->Item(0, renamed.Out()));
  EXPECT_NE(box.Get(), renamed.Get()) << "the view has laid itself out again";
  ComPtr<IZDgmObject> renamed_object;
  ASSERT_HR(S_OK, renamed->get_DgmObject(renamed_object.Out()));
  Bstr renamed_text;
  ASSERT_HR(S_OK, renamed_object->get_Text(renamed_text.Out()));
  EXPECT_EQ("Precios 2027", Utf8(renamed_text.Get()));
  EXPECT_EQ(renamed.Get(), static_cast<CZDiagramView*>(view_.Get())->focus_object());
}

}  // namespace
}  // namespace zctldgm_test

// The commands of the views: the states UpdateCommand reports, the commands that change the
// selected nodes and finish with the diagram's Flush or Abort, the events commands fire, the
// errors of commands that need a diagram, and the object-creation items run against live
// diagrams of the stand-in server.
#include <algorithm>
#include <string>
#include <vector>

#include "common/shared/zpersist.h"
#include "frames/tests/standin_support.h"
#include "interfaces/zcontrol/zapply_dialog.h"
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

// How often a stand-in apply dialog was asked for; it is never there.
int& ApplyDialogsMade() {
  static int made = 0;
  return made;
}

HRESULT CreateMissingApplyDialog(IUnknown*, REFIID, void** out) {
  *out = nullptr;
  ++ApplyDialogsMade();
  return REGDB_E_CLASSNOTREG;
}

constexpr ClassEntry kStandInDialogs[] = {
    {.clsid = &CLSID_ZApplyDialog,
     .description = u"Apply dialog stand-in",
     .create = &CreateMissingApplyDialog},
};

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
    static const bool registered = [] {
      RegisterBuiltinClasses(kStandInDialogs);
      return true;
    }();
    (void)registered;
    Fresh();
  }
  /// A new folder control and a new diagram, not attached yet.
  void Fresh() {
    ApplyDialogsMade() = 0;
    log_.clear();
    commands_.Reset();
    view_ = Create(CLSID_ZViewDgmFolder);
    ASSERT_TRUE(view_);
    ASSERT_HR(S_OK, view_->QueryInterface(IidOf<IZViewCommand>(), commands_.OutVoid()));
    ASSERT_HR(S_OK, RecordingDiagram::Create(&diagram_));
  }
  void TearDown() override {
    ClearModalResponders();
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
      {"print preview is unsupported", zlvCmdPrintPreview, true, 0, 0, 0, 0},
      {"a per-type command is unsupported", zlvCmdAltText, true, 1, 0, 0, 0},
      {"order is unsupported", zlvCmdOrder, true, 1, 0, 0, 0},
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

  for (ZViewCommand command : {zlvCmdPrintPreview, zlvCmdAltFlow, zlvCmdExpandAll, zlvCmdOrder,
                               static_cast<ZViewCommand>(0), static_cast<ZViewCommand>(42)}) {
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
    EXPECT_EQ(0, ApplyDialogsMade());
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
// with the control's pages that exist (the standard colour and font pages here).
TEST_F(ViewCommandsTest, DiagramFormatOpensThePropertyFrameOfTheControl) {
  Attach();
  int tabs = -1;
  RespondToCaption(u"Prueba Properties", [&](HWND frame) {
    tabs = static_cast<int>(SendDlgItemMessageW(frame, kPropertyFrameTabsId, TCM_GETITEMCOUNT, 0, 0));
    SendMessageW(frame, WM_CLOSE, 0, 0);
  });
  EXPECT_HR(S_OK, commands_->Command(zlvCmdDgmFormat));
  EXPECT_EQ(2, tabs);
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

  HWND window = nullptr;
  ComPtr<IOleWindow> ole_window;
  ASSERT_HR(S_OK, view_->QueryInterface(IidOf<IOleWindow>(), ole_window.OutVoid()));
  ASSERT_HR(S_OK, ole_window->GetWindow(&window));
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
// sources and the targets under the folder and reaches the converter, which is not there yet.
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
  for (const Case& c : {Case{234, S_FALSE, 0}, Case{233, E_NOTIMPL, 2}}) {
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
    EXPECT_EQ(c.reads, reads() - before);
    ClearModalResponders();
  }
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

}  // namespace
}  // namespace zctldgm_test

// Drag and drop of the views: the drop source, the effect a drag starts with by identity and
// keys, drags within one view and between two hosted views over live diagrams of the stand-in
// (a move deletes the dragged objects from the source and flushes it, a copy only flushes, Esc
// changes nothing), files, the refusal of a read-only view and the scrolling along a view's
// edges with the inset of the user's profile.
#include "viewcontrols/src/view_dragdrop.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "frames/tests/recording_error_dialog.h"
#include "frames/tests/standin_support.h"
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "interfaces/zxmldgm/zdgm_node.h"
#include "platform/com/class_table.h"
#include "platform/ui/drag_drop.h"
#include "testing/scoped_env.h"
#include "viewcontrols/src/view_control.h"
#include "viewcontrols/tests/view_test_support.h"

namespace zctldgm_test {
namespace {

using zelvo::testing::ScopedEnv;
using zelvo::zctldgm::BaseViewHandlers;
using zelvo::zctldgm::CZDiagramView;
using zelvo::zctldgm::CZDropSource;
using zelvo::zctldgm::CZViewControl;
using zelvo::zctldgm::DragScrollStep;
using zelvo::zctldgm::DragScrollStepFor;
using zelvo::zctldgm::ResetDragScrollInset;
using zelvo::zctldgm::ViewHandlers;

/// What the drop test view was told: its drag-overs and drops ("over", "drop 2"), and the
/// scroll messages it got.
struct DropLog {
  std::vector<std::string> calls;
  std::vector<std::pair<UINT, WORD>> scrolls;
};
DropLog& Drops() {
  static DropLog log;
  return log;
}

constexpr CLSID CLSID_TestDropView = MakeGuid("0E6A3F52-9B1C-4D27-A8E4-5C7D1B2F9A60");
/// Each child of the root gets a box of its own in one row: child i spans x from i * kBoxStep
/// + 10 to (i + 1) * kBoxStep - 10 and y from 10 to 50.
constexpr int kBoxStep = 100;
constexpr LONG kBoxFlags = 0x2 | 0x8 | 0x200 | 0x2000;
constexpr int kMostBoxes = 16;

POINT BoxMiddle(int i) {
  return POINT{i * kBoxStep + kBoxStep / 2, 30};
}

// Places the visible children of the diagram's root in a row.
HRESULT ArrangeRootChildren(CZDiagramView& view, HDC dc) {
  ComPtr<IZDgmObject> root;
  if (!view.diagram() || view.diagram()->get_Root(root.Out()) != S_OK || !root) return S_OK;
  ComPtr<IZGraphicFactory> factory;
  HRESULT hr = view.frame()->QueryInterface(IidOf<IZGraphicFactory>(), factory.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZGraphicObjects> placed;
  hr = view.frame()->QueryInterface(IidOf<IZGraphicObjects>(), placed.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZDgmObject> child;
  int count = 0;
  for (hr = view.GetFirstVisibleChild(root.Get(), child.Out()); hr == S_OK && child && count < kMostBoxes;
       ++count) {
    RECT box{count * kBoxStep + 10, 10, (count + 1) * kBoxStep - 10, 50};
    ComPtr<IZGraphicObject> created;
    HRESULT created_hr =
        factory->CreateObject(dc, 1, &box, child.Get(), VARIANT_FALSE, kBoxFlags, created.Out());
    if (FAILED(created_hr)) return created_hr;
    placed->Add(created.Get());
    ComPtr<IZDgmObject> next;
    hr = view.GetNextVisibleSibling(child.Get(), next.Out());
    child = std::move(next);
  }
  view.SetDiagramSize(count * kBoxStep, 60);
  return S_OK;
}

LRESULT RecordScroll(CZDiagramView&, UINT message, WPARAM wparam, LPARAM, BOOL&) {
  Drops().scrolls.emplace_back(message, LOWORD(wparam));
  return 0;
}

// A view that takes drops as a kind of view does: its drag-over scrolls and accepts what it is
// offered; its drop takes the effect the drag starts with for the keys held at the drop, and
// inserts objects dragged from another view under its root.
struct DropViewTraits {
  static constexpr CLSID kClassId = CLSID_TestDropView;
  static constexpr CLSID kFrameClassId = CLSID_ZFrameList;
  static constexpr bool kObjectPage = false;
  static constexpr DWORD kHelpContext = 0;
  static const ViewHandlers& Handlers() {
    static const ViewHandlers handlers = [] {
      ViewHandlers h = BaseViewHandlers();
      h.arrange_objects = &ArrangeRootChildren;
      h.on_hscroll = &RecordScroll;
      h.on_vscroll = &RecordScroll;
      return h;
    }();
    return handlers;
  }
  static HRESULT Construct(CZDiagramView&) { return S_OK; }
  static HRESULT DragOver(CZDiagramView& view, DWORD, POINTL point, DWORD*) {
    Drops().calls.push_back("over");
    view.DragScroll(point);
    return S_OK;
  }
  static HRESULT Drop(CZDiagramView& view, IDataObject* data, DWORD keys, POINTL point, DWORD* effect) {
    HRESULT hr = view.DragEnter(data, keys, point, effect);
    if (FAILED(hr)) return hr;
    Drops().calls.push_back("drop " + std::to_string(*effect));
    ComPtr<IZViewDiagram> source;
    if (*effect == DROPEFFECT_NONE ||
        FAILED(data->QueryInterface(IidOf<IZViewDiagram>(), source.OutVoid())) ||
        source.Get() == static_cast<IZViewDiagram*>(&view))
      return S_OK;
    ComPtr<IZDgmObjects> selection;
    hr = source->get_Selection(selection.Out());
    if (FAILED(hr)) return hr;
    ComPtr<IZDgmObject> root;
    hr = view.diagram()->get_Root(root.Out());
    if (FAILED(hr)) return hr;
    ComPtr<IZDgmNode> node;
    hr = root->QueryInterface(IidOf<IZDgmNode>(), node.OutVoid());
    if (FAILED(hr)) return hr;
    return node->InsertObjects(selection.Get(), nullptr, 0);
  }
};

HRESULT CreateDropView(IUnknown* outer, REFIID riid, void** out) {
  return CZViewControl<DropViewTraits>::CreateInstance(outer, riid, out);
}

constexpr ClassEntry kDropViewClasses[] = {
    {.clsid = &CLSID_TestDropView, .description = u"Test Drop View", .create = &CreateDropView},
};

void RegisterDropView() {
  static const bool registered = [] {
    RegisterBuiltinClasses(kDropViewClasses);
    return true;
  }();
  (void)registered;
}

HWND WindowOf(IUnknown* view) {
  ComPtr<IOleWindow> window;
  HWND handle = nullptr;
  if (SUCCEEDED(view->QueryInterface(IidOf<IOleWindow>(), window.OutVoid()))) window->GetWindow(&handle);
  return handle;
}

template <class I>
ComPtr<I> As(IUnknown* object) {
  ComPtr<I> answer;
  EXPECT_HR(S_OK, object->QueryInterface(IidOf<I>(), answer.OutVoid()));
  return answer;
}

TEST(DropSourceTest, EscCancelsTheReleasedButtonDropsAndTheCursorsAreTheLayers) {
  ComPtr<IDropSource> source;
  EXPECT_HR(E_POINTER, CZDropSource::CreateInstance(nullptr));
  ASSERT_HR(S_OK, CZDropSource::CreateInstance(source.Out()));
  struct Case {
    BOOL escape;
    DWORD keys;
    HRESULT hr;
  };
  const Case kCases[] = {
      {FALSE, MK_LBUTTON, S_OK},
      {FALSE, MK_LBUTTON | MK_SHIFT | MK_CONTROL, S_OK},
      {FALSE, 0, DRAGDROP_S_DROP},
      {FALSE, MK_RBUTTON | MK_CONTROL, DRAGDROP_S_DROP},
      {TRUE, MK_LBUTTON, DRAGDROP_S_CANCEL},
      {TRUE, 0, DRAGDROP_S_CANCEL},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "escape " << c.escape << " keys " << c.keys);
    EXPECT_HR(c.hr, source->QueryContinueDrag(c.escape, c.keys));
  }
  for (DWORD effect : {DROPEFFECT_NONE, DROPEFFECT_COPY, DROPEFFECT_MOVE, DROPEFFECT_LINK}) {
    EXPECT_HR(DRAGDROP_S_USEDEFAULTCURSORS, source->GiveFeedback(effect));
  }
}

TEST(DragScrollStepTest, TheBandAlongTheEdgesScrollsUpAndDownBeforeLeftAndRight) {
  const RECT client{0, 0, 200, 100};
  struct Case {
    const char* name;
    POINT point;
    LONG inset;
    UINT message;  // 0: none
    WORD code;
  };
  const Case kCases[] = {
      {"top-left corner", {0, 0}, 11, WM_VSCROLL, SB_LINEUP},
      {"top band", {100, 10}, 11, WM_VSCROLL, SB_LINEUP},
      {"inside", {100, 11}, 11, 0, 0},
      {"above the bottom band", {100, 88}, 11, 0, 0},
      {"bottom band's first line", {100, 89}, 11, WM_VSCROLL, SB_LINEDOWN},
      {"bottom-right corner", {199, 99}, 11, WM_VSCROLL, SB_LINEDOWN},
      {"left band", {10, 50}, 11, WM_HSCROLL, SB_LINELEFT},
      {"right band's first column", {189, 50}, 11, WM_HSCROLL, SB_LINERIGHT},
      {"left of the right band", {188, 50}, 11, 0, 0},
      {"outside to the left", {-1, 50}, 11, 0, 0},
      {"outside below", {100, 100}, 11, 0, 0},
      {"inset 0 at the corner", {0, 0}, 0, 0, 0},
      {"inset wider than half the area", {100, 50}, 60, WM_VSCROLL, SB_LINEUP},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::optional<DragScrollStep> step = DragScrollStepFor(client, c.point, c.inset);
    EXPECT_EQ(c.message != 0, step.has_value());
    if (step && c.message != 0) {
      EXPECT_EQ(c.message, step->message);
      EXPECT_EQ(c.code, step->code);
    }
  }
}

/// Views of the test's drop type over live diagrams of the stand-in, in a configuration folder
/// of their own (for the drag-scroll inset).
class ViewDragDropTest : public zgraphic_test::LiveDiagramTestOf<ViewTest> {
 protected:
  void SetUp() override {
    zgraphic_test::LiveDiagramTestOf<ViewTest>::SetUp();
    RegisterDropView();
    Drops() = DropLog{};
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvo-dragdrop-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    config_ = pattern;
    config_home_.emplace("XDG_CONFIG_HOME", config_);
    ResetDragScrollInset();
  }
  void TearDown() override {
    source_.Reset();
    target_.Reset();
    zgraphic_test::LiveDiagramTestOf<ViewTest>::TearDown();
    config_home_.reset();
    ResetDragScrollInset();
    std::filesystem::remove_all(config_);
  }

  /// A hosted drop view over the hierarchical diagram of the sample object key, laid out by its
  /// first paint; the host window's left edge at x.
  ComPtr<IZViewDiagram> HostedView(const char* key, int x) {
    ComPtr<IZViewDiagram> view = Host(CLSID_TestDropView);
    EXPECT_TRUE(view);
    if (!view) return view;
    MoveWindow(hosts_.back(), x, 0, 420, 320, TRUE);
    ComPtr<IZDiagram> diagram;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZDgmHierProcess, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(),
                                     diagram.OutVoid()));
    ComPtr<IZObject> start;
    EXPECT_HR(S_OK, ws_->GetCachedObject(zelvo::kbserver::SampleId(key), start.Out()));
    EXPECT_HR(S_OK, diagram->putref_Workspace(ws_.Get()));
    EXPECT_HR(S_OK, diagram->CreateFromObject(start.Get(), nullptr, nullptr));
    EXPECT_HR(S_OK, view->putref_Diagram(diagram.Get()));
    PumpUntilIdle();
    return view;
  }

  /// Two views side by side: the source over the Ciclo Comercial (children Gestión de Pedidos
  /// and Facturación) and the target over the Ciclo de Abastecimiento.
  void HostSourceAndTarget() {
    source_ = HostedView("ciclo.comercial", 0);
    target_ = HostedView("ciclo.abastecimiento", 450);
    ASSERT_TRUE(source_ && target_);
    from_ = WindowOf(source_.Get());
    to_ = WindowOf(target_.Get());
  }

  /// Presses on box index of from, drags it (with the keys held once the button is down) to at
  /// in to, moves once more there and releases the button, pressing Esc first when told. Each
  /// press is 40 pixels away from the one before, so that none makes a double click.
  static void DragBox(HWND from, int index, HWND to, POINT at, const std::vector<int>& keys,
                      bool escape = false) {
    static int presses = 0;
    POINT start = BoxMiddle(index);
    start.x += ++presses % 2 ? -20 : 20;
    PumpUntilIdle();  // a view lays its diagram out anew before it takes the mouse
    SyntheticMouseDown(from, start.x, start.y);
    PumpUntilIdle();
    for (int vk : keys) SyntheticKeyDown(vk);
    SyntheticMouseMove(from, start.x + GetSystemMetrics(SM_CXDRAG) + 5, start.y);
    SyntheticMouseMove(to, at.x, at.y);
    SyntheticMouseMove(to, at.x + 1, at.y);
    if (escape) SyntheticKeyPress(VK_ESCAPE);
    SyntheticMouseUp(to, at.x + 1, at.y);
    for (int vk : keys) SyntheticKeyUp(vk);
    PumpUntilIdle();
  }
  /// The drops the drop view took ("drop 1"), and how many drag-overs it was told of.
  static std::vector<std::string> DropsTaken() {
    std::vector<std::string> drops;
    for (const std::string& call : Drops().calls)
      if (call != "over") drops.push_back(call);
    return drops;
  }
  static size_t Overs() { return Drops().calls.size() - DropsTaken().size(); }

  /// How many relations the server keeps from parent to child that are not deleted.
  size_t Contained(const char* parent, const char* child) {
    size_t n = 0;
    for (const auto& record : server_.Objects()) {
      n += InlineIsEqualZID(record.parent, zelvo::kbserver::SampleId(parent)) &&
           InlineIsEqualZID(record.child, zelvo::kbserver::SampleId(child)) && record.delete_date == 0;
    }
    return n;
  }
  size_t Flushes() {
    size_t n = 0;
    for (const auto& call : server_.Calls()) n += call.action == "Flush";
    return n;
  }
  void WriteProfile(const std::string& text) {
    std::filesystem::create_directories(config_ + "/zelvo");
    std::ofstream(config_ + "/zelvo/win.ini") << text;
    ResetDragScrollInset();
  }

  std::string config_;
  std::optional<ScopedEnv> config_home_;
  ComPtr<IZViewDiagram> source_, target_;
  HWND from_ = nullptr;
  HWND to_ = nullptr;
};

// The effect a drag starts with: none for files, move within the view (copy with Ctrl), copy
// from another view (move with Shift).
TEST_F(ViewDragDropTest, TheFirstEffectFollowsTheSourcesIdentityAndTheKeys) {
  ComPtr<IZViewDiagram> view = Host(CLSID_TestDropView);
  ComPtr<IZViewDiagram> other = Host(CLSID_ZViewDgmFolder);
  ASSERT_TRUE(view && other);
  ComPtr<IDropTarget> target = As<IDropTarget>(view.Get());
  ComPtr<IDataObject> files;
  ASSERT_HR(S_OK, CreateFileDropData({u"/tmp/informe.odt"}, files.Out()));
  const ComPtr<IDataObject> self = As<IDataObject>(view.Get());
  const ComPtr<IDataObject> another = As<IDataObject>(other.Get());
  struct Case {
    const char* name;
    IDataObject* data;
    DWORD keys;
    DWORD effect;
  };
  const Case kCases[] = {
      {"this view", self.Get(), MK_LBUTTON, DROPEFFECT_MOVE},
      {"this view, Ctrl", self.Get(), MK_LBUTTON | MK_CONTROL, DROPEFFECT_COPY},
      {"this view, Shift", self.Get(), MK_LBUTTON | MK_SHIFT, DROPEFFECT_MOVE},
      {"this view, Ctrl and Shift", self.Get(), MK_LBUTTON | MK_CONTROL | MK_SHIFT, DROPEFFECT_COPY},
      {"another view", another.Get(), MK_LBUTTON, DROPEFFECT_COPY},
      {"another view, Ctrl", another.Get(), MK_LBUTTON | MK_CONTROL, DROPEFFECT_COPY},
      {"another view, Shift", another.Get(), MK_LBUTTON | MK_SHIFT, DROPEFFECT_MOVE},
      {"another view, Ctrl and Shift", another.Get(), MK_LBUTTON | MK_CONTROL | MK_SHIFT, DROPEFFECT_MOVE},
      {"files", files.Get(), MK_LBUTTON, DROPEFFECT_NONE},
      {"files, Shift", files.Get(), MK_LBUTTON | MK_SHIFT, DROPEFFECT_NONE},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DWORD effect = 7;
    EXPECT_HR(S_OK, target->DragEnter(c.data, c.keys, POINTL{0, 0}, &effect));
    EXPECT_EQ(c.effect, effect);
    EXPECT_HR(S_OK, target->DragLeave());
  }
  DWORD effect = 7;
  EXPECT_HR(E_POINTER, target->DragEnter(self.Get(), 0, POINTL{0, 0}, nullptr));
  EXPECT_HR(S_OK, target->DragEnter(nullptr, 0, POINTL{0, 0}, &effect));
  EXPECT_EQ(DROPEFFECT_NONE, effect);
}

// A view without diagram is read-only: it refuses drops before its kind is asked. A kind of
// view that takes no drops answers no effect; every control is a drop target of its window.
TEST_F(ViewDragDropTest, ReadOnlyViewsAndKindsWithoutDropsTakeNothing) {
  ComPtr<IZViewDiagram> read_only = Host(CLSID_TestDropView);
  ASSERT_TRUE(read_only);
  ComPtr<IDropTarget> target = As<IDropTarget>(read_only.Get());
  const ComPtr<IDataObject> self = As<IDataObject>(read_only.Get());
  DWORD effect = 7;
  EXPECT_HR(S_FALSE, target->DragOver(MK_LBUTTON, POINTL{5, 5}, &effect));
  EXPECT_EQ(DROPEFFECT_NONE, effect);
  effect = 7;
  EXPECT_HR(S_FALSE, target->Drop(self.Get(), 0, POINTL{5, 5}, &effect));
  EXPECT_EQ(DROPEFFECT_NONE, effect);
  EXPECT_HR(E_POINTER, target->DragOver(0, POINTL{5, 5}, nullptr));
  EXPECT_TRUE(Drops().calls.empty());
  EXPECT_TRUE(Drops().scrolls.empty()) << "a view that takes nothing does not scroll either";

  for (const ControlClass& c : kControlClasses) {
    SCOPED_TRACE(c.name);
    ComPtr<IZViewDiagram> view = Host(*c.clsid);
    ASSERT_TRUE(view);
    ComPtr<IDropTarget> kind = As<IDropTarget>(view.Get());
    // The matrix answers every drag with the effect it came with, and takes nothing.
    const bool matrix = *c.clsid == CLSID_ZViewDgmMatrix;
    // Without a diagram nothing is taken, whether the kind takes drops (S_FALSE: read-only) or
    // not (S_OK).
    effect = 7;
    const HRESULT over = kind->DragOver(MK_LBUTTON, POINTL{5, 5}, &effect);
    EXPECT_TRUE(over == S_OK || over == S_FALSE) << std::hex << over;
    EXPECT_EQ(matrix ? DWORD{7} : DROPEFFECT_NONE, effect);
    effect = 7;
    const HRESULT dropped = kind->Drop(self.Get(), 0, POINTL{5, 5}, &effect);
    EXPECT_TRUE(dropped == S_OK || dropped == S_FALSE) << std::hex << dropped;
    EXPECT_EQ(matrix ? DWORD{7} : DROPEFFECT_NONE, effect);
    // Registered for its window: files dropped there reach it, and are refused (the matrix
    // answers the copy it was offered).
    EXPECT_EQ(matrix ? DROPEFFECT_COPY : DROPEFFECT_NONE,
              SyntheticFileDrop(WindowOf(view.Get()), 20, 20, {u"/tmp/informe.odt"}));
    EXPECT_EQ(DRAGDROP_E_ALREADYREGISTERED, RegisterDragDrop(WindowOf(view.Get()), kind.Get()));
  }
}

// Dragged to another view, an object is copied there (the source only flushes what the target
// inserted) or, with Shift, moved (the source also takes it out of its diagram).
TEST_F(ViewDragDropTest, BetweenTwoViewsACopyOnlyFlushesAndAMoveDeletesFromTheSource) {
  ASSERT_NO_FATAL_FAILURE(HostSourceAndTarget());
  server_.ClearCalls();

  DragBox(from_, 1, to_, POINT{150, 150}, {});
  EXPECT_EQ(std::vector<std::string>{"drop 1"}, DropsTaken());
  EXPECT_LT(0u, Overs());
  EXPECT_EQ(1u, Contained("ciclo.abastecimiento", "pr.facturacion")) << "the target's insert was flushed";
  EXPECT_EQ(1u, Contained("ciclo.comercial", "pr.facturacion"));
  EXPECT_EQ(1u, Flushes());
  EXPECT_EQ(nullptr, GetCapture());

  Drops() = DropLog{};
  DragBox(from_, 0, to_, POINT{150, 150}, {VK_SHIFT});
  EXPECT_EQ(std::vector<std::string>{"drop 2"}, DropsTaken());
  EXPECT_EQ(1u, Contained("ciclo.abastecimiento", "pr.pedidos"));
  EXPECT_EQ(0u, Contained("ciclo.comercial", "pr.pedidos")) << "the moved object left the source";
  EXPECT_EQ(2u, Flushes());
}

// A read-only view lets its objects be copied out but not moved: its diagram stays as it was.
TEST_F(ViewDragDropTest, NothingIsMovedOutOfAReadOnlyView) {
  ASSERT_NO_FATAL_FAILURE(HostSourceAndTarget());
  ASSERT_HR(S_OK, source_->put_ReadOnly(VARIANT_TRUE));
  server_.ClearCalls();
  DragBox(from_, 1, to_, POINT{150, 150}, {VK_SHIFT});
  EXPECT_EQ(std::vector<std::string>{"drop 2"}, DropsTaken()) << "the target would have moved it";
  EXPECT_EQ(1u, Contained("ciclo.abastecimiento", "pr.facturacion"));
  EXPECT_EQ(1u, Contained("ciclo.comercial", "pr.facturacion"));
  EXPECT_EQ(1u, Flushes());
}

// Within one view a plain drag moves (the object is deleted and the diagram flushed) and a drag
// with Ctrl copies, which only flushes.
TEST_F(ViewDragDropTest, WithinOneViewAMoveDeletesAndACopyWithCtrlOnlyFlushes) {
  ComPtr<IZViewDiagram> view = HostedView("ciclo.comercial", 0);
  ASSERT_TRUE(view);
  HWND window = WindowOf(view.Get());
  server_.ClearCalls();

  DragBox(window, 1, window, POINT{150, 200}, {VK_CONTROL});
  EXPECT_EQ(std::vector<std::string>{"drop 1"}, DropsTaken());
  EXPECT_EQ(1u, Contained("ciclo.comercial", "pr.facturacion"));
  EXPECT_EQ(1u, Flushes());

  Drops() = DropLog{};
  DragBox(window, 1, window, POINT{150, 200}, {});
  EXPECT_EQ(std::vector<std::string>{"drop 2"}, DropsTaken());
  EXPECT_EQ(0u, Contained("ciclo.comercial", "pr.facturacion"));
  EXPECT_EQ(2u, Flushes());
}

// A view whose diagram was read from an XML document (no workspace, no events) refuses a drop
// of its own objects from the start, with the no-drop cursor: the drag ends without an error
// for the flush such a diagram cannot make, and the document stays as it was.
TEST_F(ViewDragDropTest, AViewOfAnXmlDocumentRefusesADropWithinItWithoutAnError) {
  SetStandIn(CLSID_ZErrorDialog, [](REFIID riid, void** out) {
    return zgraphic_test::RecordingErrorDialog::Make(nullptr, riid, out);
  });
  zgraphic_test::ShownErrors().clear();
  ComPtr<IZViewDiagram> view = Host(CLSID_ZViewDgmHierarchical);
  ASSERT_TRUE(view);
  MoveWindow(hosts_.back(), 0, 0, 420, 320, TRUE);
  ComPtr<IZDiagram> diagram =
      LoadXmlDiagram(sandbox_.folder() + "/arbol.xml",
                     "<?xml version='1.0'?><ZDiagram><Name>Arbol</Name><ZObject Key='r'><Text>Raiz</Text>"
                     "<ZObject Key='a'><Text>Uno</Text></ZObject><ZObject Key='b'><Text>Dos</Text></ZObject>"
                     "</ZObject></ZDiagram>");
  ASSERT_TRUE(diagram);
  ASSERT_HR(S_OK, view->putref_Diagram(diagram.Get()));
  ASSERT_HR(S_OK, view->put_Style(zlvViewSmall));
  PumpUntilIdle();
  HWND window = WindowOf(view.Get());
  // The boxes of "Uno" and "Dos" as the view placed them.
  ComPtr<IZGraphicObjects> objects;
  ASSERT_HR(S_OK, view->GetFrame(IidOf<IZGraphicObjects>(), objects.OutVoid()));
  std::vector<RECT> boxes;
  LONG count = 0;
  ASSERT_HR(S_OK, objects->get_Count(&count));
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZGraphicObject> object;
    ComPtr<IZDgmObject> shown;
    Bstr text;
    RECT rect{};
    if (objects->Item(i, object.Out()) != S_OK || object->get_DgmObject(shown.Out()) != S_OK || !shown ||
        FAILED(shown->get_Text(text.Out())) || Utf8(text.Get()) == "Raiz")
      continue;
    object->GetRect(&rect);
    boxes.push_back(rect);
  }
  ASSERT_EQ(2u, boxes.size());
  auto from_x = [](const std::vector<RECT>& placed) { return static_cast<LONG>(placed[0].left + 4); };

  // A drag-over and the drop answer no effect.
  ComPtr<IDropTarget> target = As<IDropTarget>(view.Get());
  const ComPtr<IDataObject> self = As<IDataObject>(view.Get());
  DWORD effect = 7;
  EXPECT_HR(S_OK, target->DragEnter(self.Get(), MK_LBUTTON, POINTL{0, 0}, &effect));
  effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  EXPECT_HR(S_FALSE, target->DragOver(MK_LBUTTON, POINTL{from_x(boxes), 5}, &effect));
  EXPECT_EQ(DROPEFFECT_NONE, effect);
  effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  EXPECT_HR(S_FALSE, target->Drop(self.Get(), MK_LBUTTON, POINTL{from_x(boxes), 5}, &effect));
  EXPECT_EQ(DROPEFFECT_NONE, effect);

  // The user's drag from "Uno" onto "Dos": the cursor is the no-drop one over the view.
  const POINT from{boxes[0].left + 4, boxes[0].top + 4};
  const POINT to{boxes[1].left + 4, boxes[1].top + 4};
  SyntheticMouseDown(window, from.x, from.y);
  PumpUntilIdle();
  SyntheticMouseMove(window, from.x + GetSystemMetrics(SM_CXDRAG) + 5,
                     from.y + GetSystemMetrics(SM_CYDRAG) + 5);
  SyntheticMouseMove(window, to.x, to.y);
  SyntheticMouseMove(window, to.x + 1, to.y);
  HCURSOR over_view = nullptr;
  SyntheticMouseUp(window, to.x + 1, to.y);
  PumpUntilIdle();
  over_view = GetCursor();
  EXPECT_EQ(LoadCursorW(nullptr, IDC_NO), over_view) << "the last cursor of the drag";
  EXPECT_EQ(std::vector<zgraphic_test::ShownError>{}, zgraphic_test::ShownErrors());
  EXPECT_EQ(nullptr, GetCapture());
  SetStandIn(CLSID_ZErrorDialog, nullptr);
}

// Esc ends a drag: nothing is dropped, deleted or flushed.
TEST_F(ViewDragDropTest, EscEndsTheDragWithoutAnyChange) {
  ASSERT_NO_FATAL_FAILURE(HostSourceAndTarget());
  server_.ClearCalls();
  DragBox(from_, 1, to_, POINT{150, 150}, {VK_SHIFT}, /*escape=*/true);
  EXPECT_LT(0u, Overs());
  EXPECT_EQ(std::vector<std::string>{}, DropsTaken());
  EXPECT_EQ(1u, Contained("ciclo.comercial", "pr.facturacion"));
  EXPECT_EQ(0u, Contained("ciclo.abastecimiento", "pr.facturacion"));
  EXPECT_EQ(0u, Flushes());
  EXPECT_EQ(nullptr, GetCapture());
}

// Over the top-left corner band a view scrolls up, one line per drag-over; a profile inset of 0
// switches the scrolling off, and the default band is 11 pixels wide.
TEST_F(ViewDragDropTest, TheCornerBandScrollsUpUnlessTheProfileInsetIsZero) {
  ASSERT_NO_FATAL_FAILURE(HostSourceAndTarget());
  const std::pair<UINT, WORD> kUp{WM_VSCROLL, SB_LINEUP};
  const std::pair<UINT, WORD> kLeft{WM_HSCROLL, SB_LINELEFT};
  struct Case {
    const char* name;
    const char* profile;  // null: none
    POINT at;
    std::optional<std::pair<UINT, WORD>> step;  // each drag-over's; none: no scrolling
  };
  const Case kCases[] = {
      {"corner, no profile", nullptr, {3, 3}, kUp},
      {"left band, no profile", nullptr, {3, 150}, kLeft},
      {"just past the default band", nullptr, {11, 150}, std::nullopt},
      {"corner, inset 0", "[windows]\nDragScrollInset=0\n", {3, 3}, std::nullopt},
      {"inset 40", "[windows]\nDragScrollInset=40\n", {30, 150}, kLeft},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(config_ + "/zelvo");
    if (c.profile) WriteProfile(c.profile);
    ResetDragScrollInset();
    Drops() = DropLog{};
    DragBox(from_, 1, to_, c.at, {}, /*escape=*/true);
    ASSERT_LT(0u, Overs());
    const std::vector<std::pair<UINT, WORD>> expected =
        c.step ? std::vector(Overs(), *c.step) : std::vector<std::pair<UINT, WORD>>{};
    EXPECT_EQ(expected, Drops().scrolls);
  }
  // The band's last pixel scrolls (the drag-over there; the ones on the way in may fall outside).
  std::filesystem::remove_all(config_ + "/zelvo");
  ResetDragScrollInset();
  Drops() = DropLog{};
  DragBox(from_, 1, to_, POINT{10, 150}, {}, /*escape=*/true);
  ASSERT_FALSE(Drops().scrolls.empty());
  EXPECT_EQ(kLeft, Drops().scrolls.back());
  EXPECT_EQ(1u, Contained("ciclo.comercial", "pr.facturacion"));
}

}  // namespace
}  // namespace zctldgm_test

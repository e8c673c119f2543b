// The activity view: an activity's items laid out as nested lists between the lists of the
// flows that enter and leave it, the lists' expanders, the paragraph Space makes, Beside turned
// over by Backspace, the focus moved by Up and Down with the caret, the commands and the drop,
// over the stand-in's "Registrar pedido" and small XML diagrams.
#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "frames/tests/recording_error_dialog.h"
#include "frames/tests/standin_support.h"
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "interfaces/zio/zio.h"
#include "interfaces/zxmldgm/zdgm_node.h"
#include "platform/sys/heap.h"
#include "platform/ui/drag_drop.h"
#include "platform/ui/synthetic_input.h"
#include "viewcontrols/tests/view_test_support.h"

namespace zctldgm_test {
namespace {

using zelvo::kbserver::SampleId;
using zgraphic_test::RecordingErrorDialog;
using zgraphic_test::ShownErrors;

/// The codes the error dialog showed, in order.
std::vector<HRESULT> ShownCodes() {
  std::vector<HRESULT> codes;
  for (const zgraphic_test::ShownError& shown : ShownErrors()) codes.push_back(shown.code);
  return codes;
}

constexpr LONG kHeadingFlags = 0x20046000;
constexpr LONG kMarkBefore = 0x10000000;
constexpr LONG kExpanderPlus = 0x40000000;
constexpr LONG kExpanderMinus = static_cast<LONG>(0x80000000u);
constexpr HRESULT kNotOneSelected = static_cast<HRESULT>(0xC1000044u);
constexpr HRESULT kNoFocusObject = static_cast<HRESULT>(0xC0400039u);
constexpr DISPID kChangeSelection = 2;
constexpr DISPID kRefreshEvent = 4;

// The sample's "Registrar pedido": its items, the paragraph under the invoked system and its
// flow, by the texts the view shows.
constexpr char kRegistrar[] = "Registrar pedido";
constexpr char kReceived[] = "Se recibe el pedido por teléfono, por correo o desde el portal de clientes.";
constexpr char kSystem[] = "Sistema de Gestión";
constexpr char kLoaded[] = "Se carga en la pantalla de pedidos con el número de cliente.";
constexpr char kForm[] = "Formulario de Pedido";
constexpr char kOutFlow[] = "Formulario de Pedido de Registrar pedido a Verificar stock";
// The keys of the invoked form and of the flow in the stored document.
constexpr char kFormKey[] = "6D1C0A4E2B7F4C1A9E3D5B8F0A2C4E64";
constexpr char kFlowKey[] = "6D1C0A4E2B7F4C1A9E3D5B8F0A2C4E65";

/// One object the arrangement placed: its text ("[heading]" for a list's heading, "[spacer]"
/// for a spacer), its depth in the tree, the grid cells it covers and its flags.
struct Placed {
  std::string text;
  int depth = 0;
  LONG column = 0, row = 0, last_column = 0, last_row = 0;
  LONG flags = 0;
  RECT rect{};
  ComPtr<IZGraphicObject> object;
};

std::string TextOf(IZGraphicObject* object, LONG flags) {
  ComPtr<IZDgmObject> dgm;
  if (object->get_DgmObject(dgm.Out()) == S_OK && dgm) {
    Bstr text;
    dgm->get_Text(text.Out());
    return Utf8(text.Get());
  }
  return flags == kHeadingFlags ? "[heading]" : "[spacer]";
}

/// What the view's frame holds, in the tree's order: every object before its children.
std::vector<Placed> PlacedObjects(IZViewDiagram* view) {
  std::vector<Placed> placed;
  ComPtr<IZGraphicTree> tree;
  ComPtr<IZGrid> grid;
  EXPECT_HR(S_OK, view->GetFrame(IidOf<IZGraphicTree>(), tree.OutVoid()));
  EXPECT_HR(S_OK, view->GetFrame(IidOf<IZGrid>(), grid.OutVoid()));
  ComPtr<IZGraphicObjects> roots;
  if (!tree || !grid || FAILED(tree->get_Roots(roots.Out()))) return placed;
  std::function<void(IZGraphicObject*, int)> visit = [&](IZGraphicObject* object, int depth) {
    Placed entry;
    entry.object = ComPtr<IZGraphicObject>(object);
    entry.depth = depth;
    object->get_Flags(&entry.flags);
    object->GetRect(&entry.rect);
    grid->CellRangeFromRect(&entry.rect, &entry.column, &entry.row, &entry.last_column, &entry.last_row);
    entry.text = TextOf(object, entry.flags);
    placed.push_back(entry);
    ComPtr<IZGraphicObject> child;
    if (tree->GetFirstChild(object, child.Out()) != S_OK) child.Reset();
    while (child) {
      visit(child.Get(), depth + 1);
      ComPtr<IZGraphicObject> next;
      if (tree->GetNextSibling(child.Get(), next.Out()) != S_OK) next.Reset();
      child = std::move(next);
    }
  };
  LONG count = 0;
  roots->get_Count(&count);
  std::vector<ComPtr<IZGraphicObject>> tops;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZGraphicObject> root;
    if (roots->Item(i, root.Out()) == S_OK) tops.push_back(root);
  }
  for (const ComPtr<IZGraphicObject>& root : tops) {
    // The objects inside a group (a flow item's ends) come with it; the frame keeps them as
    // roots of their own, which the view did not place.
    bool inner = false;
    for (const Placed& entry : placed) {
      ComPtr<IZGraphicObjects> group;
      if (FAILED(entry.object->QueryInterface(IidOf<IZGraphicObjects>(), group.OutVoid()))) continue;
      LONG members = 0;
      group->get_Count(&members);
      for (LONG m = 0; m < members && !inner; ++m) {
        ComPtr<IZGraphicObject> member;
        inner = group->Item(m, member.Out()) == S_OK && member.Get() == root.Get();
      }
      if (inner) break;
    }
    if (!inner) visit(root.Get(), 0);
  }
  return placed;
}

/// The texts and depths of what was placed, one "depth:text" each.
std::vector<std::string> Outline(const std::vector<Placed>& placed) {
  std::vector<std::string> outline;
  for (const Placed& entry : placed) outline.push_back(std::to_string(entry.depth) + ":" + entry.text);
  return outline;
}

const Placed& Find(const std::vector<Placed>& placed, const std::string& text, int occurrence = 0) {
  for (const Placed& entry : placed) {
    if (entry.text == text && occurrence-- == 0) return entry;
  }
  ADD_FAILURE() << "nothing placed for " << text;
  static const Placed kNone;
  return kNone;
}

HWND WindowOf(IZViewDiagram* view) {
  ComPtr<IOleWindow> window;
  HWND handle = nullptr;
  if (SUCCEEDED(view->QueryInterface(IidOf<IOleWindow>(), window.OutVoid()))) window->GetWindow(&handle);
  return handle;
}

SIZE CellSizeOf(IZViewDiagram* view) {
  ComPtr<IZGrid> grid;
  ComPtr<IZCellSize> cells;
  SIZE size{};
  if (SUCCEEDED(view->GetFrame(IidOf<IZGrid>(), grid.OutVoid())) &&
      SUCCEEDED(grid->QueryInterface(IidOf<IZCellSize>(), cells.OutVoid())))
    cells->get_CellSize(&size);
  return size;
}

/// The centre of the grid cell (column, row) in the view's window (no zoom, no scroll).
POINT CellCentre(IZViewDiagram* view, LONG column, LONG row) {
  ComPtr<IZGrid> grid;
  RECT cell{};
  if (SUCCEEDED(view->GetFrame(IidOf<IZGrid>(), grid.OutVoid()))) grid->CellRect(column, row, &cell);
  return POINT{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
}

void Select(const Placed& entry) {
  EXPECT_HR(S_OK, entry.object->put_Selected(VARIANT_TRUE));
}

POINT Middle(const RECT& rect) {
  return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

void Click(HWND window, POINT point) {
  SyntheticClick(window, point.x, point.y);
  PumpUntilIdle();
}

void Key(HWND window, WPARAM key) {
  SendMessageW(window, WM_KEYDOWN, key, 0);
  PumpUntilIdle();
}

void Space(HWND window) {
  SendMessageW(window, WM_CHAR, 0x20, 0);
  PumpUntilIdle();
}

/// The flags of the expander a list's heading is linked to; 0 without one.
LONG ExpanderFlagsOf(IZGraphicObject* heading) {
  ComPtr<IZGraphicLink> link;
  ComPtr<IZGraphicObject> expander;
  LONG flags = 0;
  if (SUCCEEDED(heading->QueryInterface(IidOf<IZGraphicLink>(), link.OutVoid())) &&
      link->get_Link(expander.Out()) == S_OK && expander)
    expander->get_Flags(&flags);
  return flags;
}

void WritePng(IZViewDiagram* view, const std::string& name) {
  const std::string path = UiTestOutputDir() + "/" + name;
  EXPECT_TRUE(SaveWindowImagePng(WindowOf(view), path.c_str())) << path;
}

/// Serves the error dialog's class identifier with the recording dialog (or nothing).
void InstallRecordingErrorDialog(bool install) {
  SetStandIn(CLSID_ZErrorDialog, install ? [](REFIID riid, void** out) {
    return RecordingErrorDialog::Make(nullptr, riid, out);
  } : StandInMaker{nullptr});
}

// ---- Views over small XML diagrams.

class ActivityViewXmlTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    InstallRecordingErrorDialog(true);
    ShownErrors().clear();
  }
  void TearDown() override {
    InstallRecordingErrorDialog(false);
    ViewTest::TearDown();
  }

  /// The plain diagram of an XML document whose root object is body.
  ComPtr<IZDiagram> Document(const std::string& body) {
    const std::string path = UiTestOutputDir() + "/activity_fixture.xml";
    {
      std::ofstream file(path);
      file << "<?xml version='1.0' encoding='UTF-8'?><ZDiagram><Name>Actividad</Name>" << body
           << "</ZDiagram>";
    }
    ComPtr<IZXMLDGM> loader;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZXMLDGM, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZXMLDGM>(),
                                     loader.OutVoid()));
    ComPtr<IDispatch> loaded;
    ComPtr<IZDiagram> diagram;
    if (loader) {
      EXPECT_HR(S_OK, loader->Load(Bstr(Utf8ToUtf16(path)).Get(), loaded.Out()));
    }
    if (loaded) {
      EXPECT_HR(S_OK, loaded->QueryInterface(IidOf<IZDiagram>(), diagram.OutVoid()));
    }
    return diagram;
  }
  /// The same root in a diagram that offers events: a view of it may change it.
  ComPtr<RecordingDiagram> Eventful(IZDiagram* document) {
    ComPtr<RecordingDiagram> diagram;
    EXPECT_HR(S_OK, RecordingDiagram::Create(&diagram));
    if (diagram && document) {
      diagram->source = ComPtr<IZDiagram>(document);
      EXPECT_HR(S_OK, document->get_Root(diagram->root.Out()));
    }
    return diagram;
  }
  /// An activity view of 600 x 400 in a host window, showing diagram, laid out by its paint.
  ComPtr<IZViewDiagram> Show(IZDiagram* diagram) {
    ComPtr<IZViewDiagram> view = Host(CLSID_ZViewDgmActivity, RECT{0, 0, 400, 300});
    if (!view) return view;
    EXPECT_HR(S_OK, view->putref_Diagram(diagram));
    EXPECT_HR(S_OK, view->Refresh());
    PumpUntilIdle();
    return view;
  }
};

std::string Item(const std::string& key, const std::string& text, const std::string& more = "") {
  return "<ZObject Key='" + key + "'><Text>" + text + "</Text>" + more + "</ZObject>";
}
const std::string kBeside = "<ZHierarchicalInfo><Beside>true</Beside></ZHierarchicalInfo>";

// Three siblings A, B, C where B and C are Beside share A's row, each two columns right of its
// left neighbour; C's children come first, then B's, then A's, each list followed by a spacer
// row in its item's column; the next sibling below starts one column right of the parent.
TEST_F(ActivityViewXmlTest, BesideSiblingsShareTheRowOfTheirLeftNeighbour) {
  ComPtr<IZViewDiagram> view =
      Show(Document(Item("r", "Raíz",
                         Item("a", "A", Item("a1", "A1")) + Item("b", "B", kBeside + Item("b1", "B1")) +
                             Item("c", "C", kBeside + Item("c1", "C1")) + Item("d", "D")))
               .Get());
  ASSERT_TRUE(view);
  const std::vector<Placed> placed = PlacedObjects(view.Get());
  EXPECT_EQ((std::vector<std::string>{"0:Raíz", "1:A", "2:A1", "2:[spacer]", "1:B", "2:B1", "2:[spacer]",
                                      "1:C", "2:C1", "2:[spacer]", "1:D", "1:[spacer]"}),
            Outline(placed));
  const Placed &root = Find(placed, "Raíz"), &a = Find(placed, "A"), &b = Find(placed, "B"),
               &c = Find(placed, "C");
  EXPECT_EQ(1, root.column);
  EXPECT_EQ(0, root.row);
  EXPECT_EQ(2, a.column);
  EXPECT_EQ(1, a.row);
  EXPECT_EQ(a.row, b.row);
  EXPECT_EQ(a.last_column + 2, b.column);
  EXPECT_EQ(a.row, c.row);
  EXPECT_EQ(b.last_column + 2, c.column);
  struct Expected {
    const char* text;
    int occurrence;
    LONG column, row;
  };
  const Expected kCells[] = {
      {"C1", 0, c.column + 1, 2},
      {"[spacer]", 2, c.column, 3},
      {"B1", 0, b.column + 1, 4},
      {"[spacer]", 1, b.column, 5},
      {"A1", 0, 3, 6},
      {"[spacer]", 0, 2, 7},
      {"D", 0, 2, 8},
      {"[spacer]", 3, 1, 9},
  };
  for (const Expected& e : kCells) {
    SCOPED_TRACE(std::string(e.text) + " " + std::to_string(e.occurrence));
    const Placed& entry = Find(placed, e.text, e.occurrence);
    EXPECT_EQ(e.column, entry.column);
    EXPECT_EQ(e.row, entry.row);
  }
  // A read-only view places no flow lists; the height is the rows the walk left behind.
  LONG height = 0;
  ASSERT_HR(S_OK, view->get_DiagramHeight(&height));
  EXPECT_EQ(CellSizeOf(view.Get()).cy * 9, height);
  WritePng(view.Get(), "activity_beside.png");
}

// Only items with visible children get a spacer row: children hidden by their level, and the
// children of an item stored collapsed (loaded at the first arrangement), leave none.
// A document whose link puts the root under its own child places each item once.
TEST_F(ActivityViewXmlTest, ADocumentWhoseLinkMakesACyclePlacesEachItemOnce) {
  ComPtr<IZViewDiagram> view =
      Show(Document(Item("r", "Raíz", Item("c", "C", "<ZObject Link='r'/>") + Item("d", "D"))).Get());
  ASSERT_TRUE(view);
  std::vector<std::string> texts;
  for (const std::string& line : Outline(PlacedObjects(view.Get())))
    if (line.find("[spacer]") == std::string::npos) texts.push_back(line.substr(line.find(':') + 1));
  EXPECT_EQ((std::vector<std::string>{"Raíz", "C", "D"}), texts);
}

TEST_F(ActivityViewXmlTest, OnlyItemsWithVisibleChildrenAreFollowedByASpacerRow) {
  const std::string hidden = "<HiddenLeveL>3</HiddenLeveL>";
  const std::string collapsed = "<ZHierarchicalInfo><Collapsed>true</Collapsed></ZHierarchicalInfo>";
  ComPtr<IZViewDiagram> view = Show(
      Document(Item("r", "Raíz",
                    Item("a", "A", Item("a1", "A1", hidden)) + Item("b", "B", collapsed + Item("b1", "B1")) +
                        Item("c", "C", Item("c1", "C1", hidden) + Item("c2", "C2"))))
          .Get());
  ASSERT_TRUE(view);
  const std::vector<Placed> placed = PlacedObjects(view.Get());
  EXPECT_EQ((std::vector<std::string>{"0:Raíz", "1:A", "1:B", "1:C", "2:C2", "2:[spacer]", "1:[spacer]"}),
            Outline(placed));
  EXPECT_EQ(3, Find(placed, "C").row);
  EXPECT_EQ(4, Find(placed, "C2").row);
  // Shown again at a hidden level of 3, the hidden children take their places, A's with a
  // spacer row of its own.
  ASSERT_HR(S_OK, view->put_HiddenLevel(3));
  ASSERT_HR(S_OK, view->Refresh());
  PumpUntilIdle();
  EXPECT_EQ((std::vector<std::string>{"0:Raíz", "1:A", "2:A1", "2:[spacer]", "1:B", "1:C", "2:C1", "2:C2",
                                      "2:[spacer]", "1:[spacer]"}),
            Outline(PlacedObjects(view.Get())));
}

// The flags items are inserted with by style, with Hypertext, and for paragraphs; the flow
// lists only in the small style, the row counter moving on all the same.
TEST_F(ActivityViewXmlTest, FlagsByStyleAndFlowListsOnlyInTheSmallStyle) {
  const std::string flows =
      "<ZFlows><InnerFlows>" + Item("f", "Entra") + "</InnerFlows><OuterFlows></OuterFlows></ZFlows>";
  ComPtr<IZDiagram> document = Document(Item(
      "r", "Raíz", flows + Item("p", "Un párrafo", "<Multiline>true</Multiline>") + Item("o", "Objeto")));
  ComPtr<RecordingDiagram> diagram = Eventful(document.Get());
  ComPtr<IZViewDiagram> view = Show(diagram.Get());
  ASSERT_TRUE(view);
  struct Case {
    ZViewStyles style;
    bool hypertext;
    LONG item, paragraph, flow;
    std::vector<std::string> outline;
    LONG rows;  // DiagramHeight in cells
  };
  const std::vector<std::string> with_list{"0:[heading]",  "1:Entra",  "1:[spacer]", "0:Raíz",
                                           "1:Un párrafo", "1:Objeto", "1:[spacer]"};
  const std::vector<std::string> without{"0:Raíz", "1:Un párrafo", "1:Objeto", "1:[spacer]"};
  const Case kCases[] = {
      {static_cast<ZViewStyles>(1), false, 0x2814603A, 0x2008003A, 0x0800000A, with_list, 7},
      {static_cast<ZViewStyles>(1), true, 0x2894603A, 0x2008003A, 0x0880000A, with_list, 7},
      {static_cast<ZViewStyles>(2), false, 0x2020023A, 0x2020023A, 0, without, 0},
      {static_cast<ZViewStyles>(3), true, 0x0EC0023A, 0x0EC0023A, 0, without, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.style) + (c.hypertext ? " hypertext" : ""));
    ASSERT_HR(S_OK, view->put_Style(c.style));
    ASSERT_HR(S_OK, view->put_Hypertext(c.hypertext ? VARIANT_TRUE : VARIANT_FALSE));
    ASSERT_HR(S_OK, view->Refresh());
    PumpUntilIdle();
    const std::vector<Placed> placed = PlacedObjects(view.Get());
    EXPECT_EQ(c.outline, Outline(placed));
    EXPECT_EQ(c.item, Find(placed, "Raíz").flags);
    EXPECT_EQ(c.item, Find(placed, "Objeto").flags);
    EXPECT_EQ(c.paragraph, Find(placed, "Un párrafo").flags);
    ComPtr<IZGrid> grid;
    ASSERT_HR(S_OK, view->GetFrame(IidOf<IZGrid>(), grid.OutVoid()));
    VARIANT_BOOL lines = VARIANT_FALSE;
    grid->get_VerticalLines(&lines);
    EXPECT_EQ(c.style == 1 ? VARIANT_FALSE : VARIANT_TRUE, lines);
    LONG height = 0;
    ASSERT_HR(S_OK, view->get_DiagramHeight(&height));
    if (c.style == 1) {
      EXPECT_EQ(c.flow, Find(placed, "Entra").flags);
      // The heading row, the flow, the spacer, the root, two items, the root's spacer; the
      // empty outgoing list places nothing after the row it is given.
      EXPECT_EQ(6, Find(placed, "[spacer]", 1).row);
      EXPECT_EQ(CellSizeOf(view.Get()).cy * c.rows, height);
    } else {
      // No lists, but the row moves on once before the outgoing list's place.
      const Placed& last = placed.back();
      EXPECT_EQ(CellSizeOf(view.Get()).cy * (last.last_row + 1), height);
    }
  }
}

// A read-only view shows no flow lists: the root stands on row 0. Space and Backspace change
// nothing in it and show no error.
TEST_F(ActivityViewXmlTest, AReadOnlyViewShowsNoListsAndNeitherSpaceNorBackspaceWrites) {
  const std::string flows = "<ZFlows><InnerFlows>" + Item("f", "Entra") + "</InnerFlows></ZFlows>";
  ComPtr<IZDiagram> document = Document(Item("r", "Raíz", flows + Item("a", "A")));
  ComPtr<RecordingDiagram> diagram = Eventful(document.Get());
  ComPtr<IZViewDiagram> view = Show(diagram.Get());
  ASSERT_TRUE(view);
  EXPECT_EQ(3, Find(PlacedObjects(view.Get()), "Raíz").row);
  ASSERT_HR(S_OK, view->put_ReadOnly(VARIANT_TRUE));
  ASSERT_HR(S_OK, view->Refresh());
  PumpUntilIdle();
  const std::vector<Placed> placed = PlacedObjects(view.Get());
  EXPECT_EQ((std::vector<std::string>{"0:Raíz", "1:A", "1:[spacer]"}), Outline(placed));
  EXPECT_EQ(0, Find(placed, "Raíz").row);
  HWND window = WindowOf(view.Get());
  Click(window, Middle(Find(placed, "A").rect));
  Space(window);
  Key(window, VK_BACK);
  EXPECT_TRUE(ShownErrors().empty());
  EXPECT_EQ(0, diagram->flushes);
  EXPECT_EQ(0, diagram->aborts);
}

// Space wants exactly one selected object: with none the error dialog shows 0xC1000044 and the
// diagram's pending changes are undone; a selected object that cannot take a paragraph shows
// its own failure. Backspace without a focus object shows 0xC0400039.
TEST_F(ActivityViewXmlTest, SpaceAndBackspaceShowWhatStoppedThem) {
  ComPtr<RecordingDiagram> diagram = Eventful(Document(Item("r", "Raíz", Item("a", "A"))).Get());
  ComPtr<IZViewDiagram> view = Show(diagram.Get());
  ASSERT_TRUE(view);
  HWND window = WindowOf(view.Get());
  Space(window);
  EXPECT_EQ(std::vector<HRESULT>{kNotOneSelected}, ShownCodes());
  EXPECT_EQ(1, diagram->aborts);
  Key(window, VK_BACK);
  EXPECT_EQ((std::vector<HRESULT>{kNotOneSelected, kNoFocusObject}), ShownCodes());
  // A plain object is no node of a live diagram.
  ShownErrors().clear();
  Click(window, Middle(Find(PlacedObjects(view.Get()), "A").rect));
  Space(window);
  EXPECT_EQ(std::vector<HRESULT>{E_NOINTERFACE}, ShownCodes());
  EXPECT_EQ(2, diagram->aborts);
  EXPECT_EQ(0, diagram->flushes);
}

TEST_F(ActivityViewXmlTest, UpdateCommandOffersTheSmallStyleAndTheTreeCommands) {
  ComPtr<IZViewDiagram> view = Create(CLSID_ZViewDgmActivity);
  ASSERT_TRUE(view);
  ComPtr<IZViewCommand> commands;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IZViewCommand>(), commands.OutVoid()));
  EXPECT_HR(E_POINTER, commands->UpdateCommand(zlvCmdExpandAll, nullptr));
  ComPtr<RecordingDiagram> diagram = Eventful(Document(Item("r", "Raíz")).Get());
  struct Case {
    ZViewCommand command;
    LONG read_only, editable;
  };
  const Case kCases[] = {
      {zlvCmdViewLarge, 0, 0},     {zlvCmdViewShape, 0, 0},     {zlvCmdExpandAll, 3, 3},
      {zlvCmdCollapsedLoad, 1, 3}, {zlvCmdCollapsedSave, 1, 3},
  };
  for (bool editable : {false, true}) {
    if (editable) {
      ASSERT_HR(S_OK, view->putref_Diagram(diagram.Get()));
    }
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::to_string(c.command) + (editable ? " editable" : " read-only"));
      LONG state = -1;
      EXPECT_HR(S_OK, commands->UpdateCommand(c.command, &state));
      EXPECT_EQ(editable ? c.editable : c.read_only, state);
    }
  }
  // The small style is the base's answer: supported, enabled and latched for the view's own.
  LONG state = 0;
  EXPECT_HR(S_OK, commands->UpdateCommand(zlvCmdViewSmall, &state));
  EXPECT_EQ(zlvUpdateCmdSupported | zlvUpdateCmdEnabled | zlvUpdateCmdLatched, state);
  // ExpandAll is the tree views' command: it asks for a new arrangement.
  EventLog log(view.Get());
  ComPtr<IZViewDiagram> shown = Show(diagram.Get());
  ASSERT_TRUE(shown);
  ComPtr<IZViewCommand> shown_commands;
  ASSERT_HR(S_OK, shown->QueryInterface(IidOf<IZViewCommand>(), shown_commands.OutVoid()));
  EventLog shown_log(shown.Get());
  EXPECT_HR(S_OK, shown_commands->Command(zlvCmdExpandAll));
  PumpUntilIdle();
  EXPECT_EQ(1, shown_log.Count(kRefreshEvent));
}

// A new window size places the paragraphs anew in the small style (they wrap to the window),
// and only there.
TEST_F(ActivityViewXmlTest, ASizeChangeArrangesAnewInTheSmallStyleOnly) {
  ComPtr<IZViewDiagram> view =
      Show(Document(Item("r", "Raíz", Item("p", "Un párrafo bastante largo", "<Multiline>true</Multiline>")))
               .Get());
  ASSERT_TRUE(view);
  HWND window = WindowOf(view.Get());
  EventLog log(view.Get());
  SendMessageW(window, WM_SIZE, 0, MAKELPARAM(300, 200));
  PumpUntilIdle();
  EXPECT_EQ(1, log.Count(kRefreshEvent));
  ASSERT_HR(S_OK, view->put_Style(static_cast<ZViewStyles>(3)));
  PumpUntilIdle();
  const int after_style = log.Count(kRefreshEvent);
  SendMessageW(window, WM_SIZE, 0, MAKELPARAM(350, 250));
  PumpUntilIdle();
  EXPECT_EQ(after_style, log.Count(kRefreshEvent));
}

// Objects of another view dropped on an item go under it: copied with Ctrl or no key, moved
// with Shift (reported as a copy, so that the source deletes nothing); a drop where there is
// nothing takes nothing.
TEST_F(ActivityViewXmlTest, ObjectsOfAnotherViewDroppedOnAnItemGoUnderIt) {
  std::vector<std::string> log;
  ComPtr<FakeNode> node;
  ASSERT_HR(S_OK, FakeNode::Create(&node, u"Nodo", &log));
  ComPtr<RecordingDiagram> diagram;
  ASSERT_HR(S_OK, RecordingDiagram::Create(&diagram));
  diagram->root = ComPtr<IZDgmObject>(static_cast<IZDgmObject*>(node.Get()));
  ComPtr<IZViewDiagram> view = Show(diagram.Get());
  ComPtr<IZViewDiagram> source = Show(Document(Item("r", "Origen", Item("a", "A") + Item("b", "B"))).Get());
  ASSERT_TRUE(view && source);
  const std::vector<Placed> dragged = PlacedObjects(source.Get());
  Select(Find(dragged, "A"));
  Select(Find(dragged, "B"));
  ComPtr<IDropTarget> target;
  ComPtr<IDataObject> data;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IDropTarget>(), target.OutVoid()));
  ASSERT_HR(S_OK, source->QueryInterface(IidOf<IDataObject>(), data.OutVoid()));
  HWND window = WindowOf(view.Get());
  POINT on_item = Middle(Find(PlacedObjects(view.Get()), "Nodo").rect);
  ClientToScreen(window, &on_item);
  POINT nowhere{350, 250};
  ClientToScreen(window, &nowhere);
  struct Case {
    DWORD keys;
    POINT at;
    const char* logged;  // null: nothing
    DWORD effect;
  };
  const Case kCases[] = {
      {0, on_item, "Nodo:insert 2 0", DROPEFFECT_COPY},
      {MK_CONTROL, on_item, "Nodo:insert 2 0", DROPEFFECT_COPY},
      {MK_SHIFT, on_item, "Nodo:move 2 0", DROPEFFECT_COPY},
      {MK_SHIFT | MK_CONTROL, on_item, "Nodo:move 2 0", DROPEFFECT_COPY},
      {0, nowhere, nullptr, DROPEFFECT_NONE},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.keys) + (c.logged ? " on the item" : " nowhere"));
    log.clear();
    DWORD effect = DROPEFFECT_MOVE;
    EXPECT_HR(S_OK, target->Drop(data.Get(), c.keys, POINTL{c.at.x, c.at.y}, &effect));
    EXPECT_EQ(c.effect, effect);
    EXPECT_EQ(c.logged ? std::vector<std::string>{c.logged} : std::vector<std::string>{}, log);
  }
}

// ---- Views of the stand-in's activities.

class ActivityViewTest : public zgraphic_test::LiveDiagramTestOf<ViewTest> {
 protected:
  void SetUp() override {
    LiveDiagramTestOf::SetUp();
    InstallRecordingErrorDialog(true);
    ShownErrors().clear();
  }
  void TearDown() override {
    InstallRecordingErrorDialog(false);
    LiveDiagramTestOf::TearDown();
  }

  ComPtr<IZDiagram> Activity(const char* key) {
    ComPtr<IZDiagram> diagram;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZDgmActivity, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(),
                                     diagram.OutVoid()));
    if (!diagram) return diagram;
    ComPtr<IZObject> start;
    EXPECT_HR(S_OK, ws_->GetCachedObject(SampleId(key), start.Out()));
    EXPECT_HR(S_OK, diagram->putref_Workspace(ws_.Get()));
    EXPECT_HR(S_OK, diagram->CreateFromObject(start.Get(), nullptr, nullptr));
    return diagram;
  }
  /// An activity view of 600 x 440 in a host window, showing diagram, laid out by its paint.
  ComPtr<IZViewDiagram> Show(IZDiagram* diagram, bool read_only = false) {
    HWND host = MakeHostWindow(620, 480);
    hosts_.push_back(host);
    ComPtr<ControlSite> site;
    EXPECT_HR(S_OK, ControlSite::Create(CLSID_ZViewDgmActivity, host, RECT{0, 0, 600, 440}, &site));
    ComPtr<IZViewDiagram> view;
    if (!site) return view;
    sites_.push_back(site);
    site->Control()->QueryInterface(IidOf<IZViewDiagram>(), view.OutVoid());
    if (!view) return view;
    if (read_only) {
      EXPECT_HR(S_OK, view->put_ReadOnly(VARIANT_TRUE));
    }
    EXPECT_HR(S_OK, view->putref_Diagram(diagram));
    EXPECT_HR(S_OK, view->Refresh());
    PumpUntilIdle();
    return view;
  }
  /// A flow of the form entering Registrar pedido from the start event.
  void AddIncomingFlow() {
    PZPERSIST record = ZPersistAlloc(GetProcessHeap(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_TRUE(record);
    record->Mask = ZMASK_PARENT | ZMASK_CHILD | ZMASK_CLASS;
    record->Class = ZIdKey(".flw");
    record->Parent = SampleId("flujo.inicio");
    record->Child = SampleId("frm.pedido");
    ComPtr<IZObject> made;
    EXPECT_HR(S_OK, ws_->CreateObject(record, made.Out()));
    ZPersistFree(GetProcessHeap(), record);
    ASSERT_HR(S_OK, ws_->Flush());
  }
  std::string StoredContent(const char* key) {
    auto record = server_.Find(SampleId(key), zelvo::kbserver::kAdminStateId);
    return record ? record->Part(ZPart::kContent) : std::string();
  }
};

// "Registrar pedido" in a read-only view: no flow lists, the root on row 0, its items one
// column right, the paragraph under the invoked system one further, a spacer row after each
// list; paragraphs wrap to the window.
TEST_F(ActivityViewTest, RegistrarPedidoReadOnlyHasNoListsAndItsRootOnRowZero) {
  ComPtr<IZViewDiagram> view = Show(Activity("ac.registrar").Get(), /*read_only=*/true);
  ASSERT_TRUE(view);
  const std::vector<Placed> placed = PlacedObjects(view.Get());
  EXPECT_EQ((std::vector<std::string>{"0:" + std::string(kRegistrar), "1:" + std::string(kReceived),
                                      "1:" + std::string(kSystem), "2:" + std::string(kLoaded), "2:[spacer]",
                                      "1:" + std::string(kForm), "1:" + std::string(kOutFlow), "1:[spacer]"}),
            Outline(placed));
  const Placed& root = Find(placed, kRegistrar);
  EXPECT_EQ(1, root.column);
  EXPECT_EQ(0, root.row);
  EXPECT_EQ(0x2814603A, root.flags);
  const Placed& received = Find(placed, kReceived);
  EXPECT_EQ(0x2008003A, received.flags);
  EXPECT_EQ(2, received.column);
  EXPECT_EQ(1, received.row);
  // Each item starts on the row after the last row of the one before it.
  LONG next_row = received.last_row + 1;
  for (const char* text : {kSystem, kLoaded}) {
    SCOPED_TRACE(text);
    const Placed& entry = Find(placed, text);
    EXPECT_EQ(next_row, entry.row);
    next_row = entry.last_row + 1;
  }
  EXPECT_EQ(3, Find(placed, kLoaded).column);
  const Placed& system_spacer = Find(placed, "[spacer]", 0);
  EXPECT_EQ(2, system_spacer.column);
  EXPECT_EQ(next_row, system_spacer.row);
  EXPECT_EQ(system_spacer.row + 1, Find(placed, kForm).row);
  const Placed& root_spacer = Find(placed, "[spacer]", 1);
  EXPECT_EQ(1, root_spacer.column);
  EXPECT_EQ(Find(placed, kOutFlow).last_row + 1, root_spacer.row);
  LONG width = 0, height = 0;
  ASSERT_HR(S_OK, view->get_DiagramWidth(&width));
  ASSERT_HR(S_OK, view->get_DiagramHeight(&height));
  EXPECT_EQ(CellSizeOf(view.Get()).cy * root_spacer.row, height);
  LONG widest = 0;
  for (const Placed& entry : placed) widest = std::max(widest, entry.rect.right);
  EXPECT_EQ(widest, width);
  WritePng(view.Get(), "activity_registrar_read_only.png");
}

// An editable view frames the activity with its incoming and outgoing flow lists; a click on a
// list's expander shows only its heading with a plus box, the items starting on the next row.
// Expanders of an earlier arrangement are not hit once their list is gone.
TEST_F(ActivityViewTest, FlowListsCollapseByTheirExpanderAndLeaveNoStaleExpander) {
  AddIncomingFlow();
  ComPtr<IZViewDiagram> view = Show(Activity("ac.registrar").Get());
  ASSERT_TRUE(view);
  HWND window = WindowOf(view.Get());
  std::vector<Placed> placed = PlacedObjects(view.Get());
  const std::string in_flow = "Formulario de Pedido de Pedido recibido a Registrar pedido";
  ASSERT_EQ((std::vector<std::string>{"0:[heading]", "1:" + in_flow, "1:[spacer]",
                                      "0:" + std::string(kRegistrar), "1:" + std::string(kReceived),
                                      "1:" + std::string(kSystem), "2:" + std::string(kLoaded), "2:[spacer]",
                                      "1:" + std::string(kForm), "1:" + std::string(kOutFlow), "1:[spacer]",
                                      "0:[heading]", "1:" + std::string(kOutFlow), "1:[spacer]"}),
            Outline(placed));
  const Placed& incoming = Find(placed, "[heading]", 0);
  EXPECT_EQ(0, incoming.row);
  EXPECT_EQ(1, incoming.column);
  EXPECT_EQ(kExpanderMinus, ExpanderFlagsOf(incoming.object.Get()));
  EXPECT_EQ(0x0800000A, Find(placed, in_flow).flags);
  EXPECT_EQ(3, Find(placed, kRegistrar).row);
  // The outgoing list starts one row below the root's spacer row.
  const Placed& outgoing = Find(placed, "[heading]", 1);
  EXPECT_EQ(Find(placed, "[spacer]", 2).row + 1, outgoing.row);
  LONG height = 0;
  ASSERT_HR(S_OK, view->get_DiagramHeight(&height));
  EXPECT_EQ(CellSizeOf(view.Get()).cy * (outgoing.row + 3), height);
  WritePng(view.Get(), "activity_registrar_lists.png");

  const POINT expander = CellCentre(view.Get(), 0, 0);
  Click(window, expander);
  placed = PlacedObjects(view.Get());
  EXPECT_EQ("0:[heading]", Outline(placed)[0]);
  EXPECT_EQ("0:" + std::string(kRegistrar), Outline(placed)[1]);
  EXPECT_EQ(kExpanderPlus, ExpanderFlagsOf(Find(placed, "[heading]").object.Get()));
  EXPECT_EQ(1, Find(placed, kRegistrar).row);
  WritePng(view.Get(), "activity_registrar_collapsed.png");

  // Read-only, the lists go; a click where the expander was changes no list.
  ASSERT_HR(S_OK, view->put_ReadOnly(VARIANT_TRUE));
  ASSERT_HR(S_OK, view->Refresh());
  PumpUntilIdle();
  EXPECT_EQ(0, Find(PlacedObjects(view.Get()), kRegistrar).row);
  Click(window, expander);
  ASSERT_HR(S_OK, view->put_ReadOnly(VARIANT_FALSE));
  ASSERT_HR(S_OK, view->Refresh());
  PumpUntilIdle();
  placed = PlacedObjects(view.Get());
  EXPECT_EQ(1, Find(placed, kRegistrar).row);
  EXPECT_EQ(kExpanderPlus, ExpanderFlagsOf(Find(placed, "[heading]").object.Get()));
  // A second click opens the list again.
  Click(window, expander);
  EXPECT_EQ(3, Find(PlacedObjects(view.Get()), kRegistrar).row);
}

// Space with two selected objects shows 0xC1000044 and creates nothing; with one it creates
// "Nuevo comando/texto" under it, sent to the server and shown.
TEST_F(ActivityViewTest, SpaceMakesAParagraphUnderTheOneSelectedObject) {
  ComPtr<IZViewDiagram> view = Show(Activity("ac.registrar").Get());
  ASSERT_TRUE(view);
  HWND window = WindowOf(view.Get());
  const std::string stored = StoredContent("ac.registrar");
  std::vector<Placed> placed = PlacedObjects(view.Get());
  Select(Find(placed, kReceived));
  Select(Find(placed, kSystem));
  Space(window);
  EXPECT_EQ(std::vector<HRESULT>{kNotOneSelected}, ShownCodes());
  EXPECT_EQ(stored, StoredContent("ac.registrar"));

  // The abort laid the view out again: what it shows now is selected.
  ShownErrors().clear();
  placed = PlacedObjects(view.Get());
  Select(Find(placed, kRegistrar));
  Space(window);
  EXPECT_TRUE(ShownErrors().empty()) << ::testing::PrintToString(ShownCodes());
  const std::string after = StoredContent("ac.registrar");
  EXPECT_NE(std::string::npos, after.find(">Nuevo comando/texto</p></blockquote></Ac>")) << after;
  // The diagram's flush laid the view out again, with the new paragraph as the root's last item.
  placed = PlacedObjects(view.Get());
  const std::vector<std::string> outline = Outline(placed);
  const auto made = std::find(outline.begin(), outline.end(), "1:Nuevo comando/texto");
  ASSERT_NE(outline.end(), made) << ::testing::PrintToString(outline);
  ASSERT_TRUE(made != outline.begin() && made + 1 != outline.end());
  EXPECT_EQ("1:" + std::string(kOutFlow), *(made - 1));
  EXPECT_EQ("1:[spacer]", *(made + 1));
  EXPECT_EQ(0x2008003A, Find(placed, "Nuevo comando/texto").flags);
}

// Up and Down move the focus object through the tree, spacers included, emptying the
// selection, with the caret right of the new focus object; Up on the root finds nothing.
TEST_F(ActivityViewTest, UpAndDownMoveTheFocusWithTheCaret) {
  ComPtr<IZViewDiagram> view = Show(Activity("ac.registrar").Get(), /*read_only=*/true);
  ASSERT_TRUE(view);
  HWND window = WindowOf(view.Get());
  const std::vector<Placed> placed = PlacedObjects(view.Get());
  EventLog log(view.Get());
  Click(window, Middle(Find(placed, kRegistrar).rect));
  const int selection_events = log.Count(kChangeSelection);
  auto caret_beside = [&](const Placed& entry) {
    POINT caret{};
    EXPECT_TRUE(GetCaretPos(&caret));
    EXPECT_EQ(entry.rect.right + 5, caret.x);
    EXPECT_EQ(entry.rect.top, caret.y);
  };
  struct Step {
    WPARAM key;
    const char* focus;
    int occurrence;
  };
  const Step kSteps[] = {
      {VK_DOWN, kReceived, 0}, {VK_DOWN, kSystem, 0}, {VK_DOWN, kLoaded, 0}, {VK_DOWN, "[spacer]", 0},
      {VK_UP, kLoaded, 0},     {VK_UP, kSystem, 0},   {VK_UP, kReceived, 0}, {VK_UP, kRegistrar, 0},
  };
  int moves = 0;
  for (const Step& step : kSteps) {
    SCOPED_TRACE(std::string(step.key == VK_DOWN ? "down to " : "up to ") + step.focus);
    Key(window, step.key);
    ++moves;
    caret_beside(Find(placed, step.focus, step.occurrence));
    EXPECT_EQ(selection_events + moves, log.Count(kChangeSelection));
  }
  // Nothing is selected: the focus moved alone.
  ComPtr<IZViewDiagram> same = view;
  ComPtr<IZDgmObjects> selection;
  ASSERT_HR(S_OK, view->get_Selection(selection.Out()));
  LONG count = -1;
  ASSERT_HR(S_OK, selection->get_Count(&count));
  EXPECT_EQ(0, count);
  // The caret is drawn over the window: an inverted bar right of the root item.
  const Placed& root = Find(placed, kRegistrar);
  EXPECT_EQ(RGB(0, 0, 0), GetWindowPixel(window, root.rect.right + 5, root.rect.top + 2));
  WritePng(view.Get(), "activity_caret.png");
  // Up on the root finds nothing and changes nothing.
  Key(window, VK_UP);
  caret_beside(root);
  EXPECT_EQ(selection_events + moves, log.Count(kChangeSelection));
}

// Backspace turns the focus object's Beside over and sends it: the invoked form then stands on
// the row of the system invoked before it; again, and it goes back below.
TEST_F(ActivityViewTest, BackspaceTurnsBesideOfTheFocusObjectOver) {
  ComPtr<IZViewDiagram> view = Show(Activity("ac.registrar").Get());
  ASSERT_TRUE(view);
  HWND window = WindowOf(view.Get());
  std::vector<Placed> placed = PlacedObjects(view.Get());
  Click(window, Middle(Find(placed, kForm).rect));
  Key(window, VK_BACK);
  EXPECT_TRUE(ShownErrors().empty());
  std::string stored = StoredContent("ac.registrar");
  EXPECT_NE(std::string::npos, stored.find(std::string("key=\"") + kFormKey + "\"")) << stored;
  EXPECT_NE(std::string::npos, stored.find("Beside=")) << stored;
  placed = PlacedObjects(view.Get());
  const Placed &system = Find(placed, kSystem), &form = Find(placed, kForm);
  EXPECT_EQ(system.row, form.row);
  EXPECT_EQ(system.last_column + 2, form.column);
  // Beside its neighbour, the form comes before the neighbour's children.
  EXPECT_LT(form.row, Find(placed, kLoaded).row);
  WritePng(view.Get(), "activity_beside_written.png");

  Click(window, Middle(form.rect));
  Key(window, VK_BACK);
  EXPECT_TRUE(ShownErrors().empty());
  placed = PlacedObjects(view.Get());
  EXPECT_EQ(Find(placed, "[spacer]", 0).row + 1, Find(placed, kForm).row);
  EXPECT_EQ(2, Find(placed, kForm).column);
}

// Objects of this view dropped on the before-mark of the last of several siblings go after
// it: the first paragraph dropped before the flow ends up last.
TEST_F(ActivityViewTest, ADropOnTheLastSiblingsBeforeMarkPlacesAfterIt) {
  ComPtr<IZDiagram> diagram = Activity("ac.registrar");
  ComPtr<IZViewDiagram> view = Show(diagram.Get());
  ASSERT_TRUE(view);
  HWND window = WindowOf(view.Get());
  // The form gets a paragraph of its own: the flow after it then has a before-mark.
  {
    const std::vector<Placed> before = PlacedObjects(view.Get());
    const Placed& form = Find(before, kForm);
    ComPtr<IZDgmObject> dgm;
    ASSERT_HR(S_OK, form.object->get_DgmObject(dgm.Out()));
    ComPtr<IZDgmNode> node;
    ASSERT_HR(S_OK, dgm->QueryInterface(IidOf<IZDgmNode>(), node.OutVoid()));
    const std::u16string text = u"Se completa el formulario.";
    const auto bytes = static_cast<uint32_t>(text.size() * 2);
    PZPERSIST record = ZPersistAlloc(GetProcessHeap(), bytes, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_TRUE(record);
    ZPersistSetName(record, text.data(), bytes);
    record->Mask = ZMASK_NAME;
    EXPECT_HR(S_OK, node->CreateObject(record, nullptr, 0));
    ZPersistFree(GetProcessHeap(), record);
    ASSERT_HR(S_OK, diagram->Flush());
    PumpUntilIdle();
  }
  const std::vector<Placed> placed = PlacedObjects(view.Get());
  ASSERT_EQ("2:Se completa el formulario.", Outline(placed)[Outline(placed).size() - 7]);
  // The drop marks exist once the view drew: find the flow's before-mark by hit-testing.
  ComPtr<IZFrame> frame;
  ASSERT_HR(S_OK, view->GetFrame(IidOf<IZFrame>(), frame.OutVoid()));
  std::optional<POINT> mark_point;
  RECT client{};
  GetClientRect(window, &client);
  for (LONG y = 0; y < client.bottom && !mark_point; ++y) {
    for (LONG x = 0; x < client.right && !mark_point; x += 2) {
      POINT at{x, y};
      ComPtr<IZGraphicObject> mark;
      if (frame->HitTest(4, &at, 0x10, mark.Out()) != S_OK || !mark) continue;
      LONG flags = 0;
      mark->get_Flags(&flags);
      if ((flags & kMarkBefore) && TextOf(mark.Get(), flags) == kOutFlow) mark_point = at;
    }
  }
  ASSERT_TRUE(mark_point) << "no before-mark of the flow";
  Select(Find(placed, kReceived));
  ComPtr<IDropTarget> target;
  ComPtr<IDataObject> data;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IDropTarget>(), target.OutVoid()));
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IDataObject>(), data.OutVoid()));
  POINT screen = *mark_point;
  ClientToScreen(window, &screen);
  DWORD effect = DROPEFFECT_MOVE;
  EXPECT_HR(S_OK, target->Drop(data.Get(), 0, POINTL{screen.x, screen.y}, &effect));
  EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_COPY), effect);
  ASSERT_HR(S_OK, diagram->Flush());
  const std::string stored = StoredContent("ac.registrar");
  // The paragraph moved keeps its text; its element is a new one.
  const size_t flow = stored.find(kFlowKey), received = stored.find(kReceived);
  ASSERT_NE(std::string::npos, flow) << stored;
  ASSERT_NE(std::string::npos, received) << stored;
  EXPECT_LT(flow, received) << stored;
  // Files are no view's objects: dropped on an item they are refused.
  const POINT root = Middle(Find(placed, kRegistrar).rect);
  EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_NONE),
            SyntheticFileDrop(window, root.x, root.y, {u"/tmp/nada.txt"}));
}

}  // namespace
}  // namespace zctldgm_test

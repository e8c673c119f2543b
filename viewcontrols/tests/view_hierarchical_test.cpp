// The hierarchical view: the stand-in's org chart of "Dirección General" laid out as a tree and
// as an outline, small XML diagrams for sized and hidden nodes, the collapsed state of the
// sample's HierFolder (loaded at the first arrangement, an expander, ExpandAll, the save) and of
// an activity, whose items store it, and the drag-over and drops over the org chart.
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "frames/tests/standin_support.h"
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "interfaces/zxmldgm/zdgm_node.h"
#include "platform/ui/drag_drop.h"
#include "viewcontrols/tests/view_test_support.h"

namespace zctldgm_test {
namespace {

constexpr SIZE kViewSize{900, 520};

template <class I>
ComPtr<I> As(IUnknown* object) {
  ComPtr<I> answer;
  if (object) object->QueryInterface(IidOf<I>(), answer.OutVoid());
  return answer;
}

std::string TextOf(IZDgmObject* object) {
  Bstr text;
  if (object) object->get_Text(text.Out());
  return Utf8(text.Get());
}

std::string TextOf(IZGraphicObject* object) {
  ComPtr<IZDgmObject> dgm;
  if (object) object->get_DgmObject(dgm.Out());
  return TextOf(dgm.Get());
}

HWND WindowOf(IUnknown* view) {
  ComPtr<IOleWindow> window = As<IOleWindow>(view);
  HWND handle = nullptr;
  if (window) window->GetWindow(&handle);
  return handle;
}

POINT Centre(const RECT& r) {
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

/// The children of a diagram object, in order, through its first child and their next
/// siblings.
std::vector<ComPtr<IZDgmObject>> ChildrenOf(IZDgmObject* node) {
  std::vector<ComPtr<IZDgmObject>> children;
  ComPtr<IZDgmObject> child;
  if (ComPtr<IZDgmBrowser> browser = As<IZDgmBrowser>(node)) browser->get_FirstChild(child.Out());
  while (child && children.size() < 500) {
    children.push_back(child);
    ComPtr<IZDgmBrowser> browser = As<IZDgmBrowser>(child.Get());
    child.Reset();
    if (browser) browser->get_NextSibling(child.Out());
  }
  return children;
}

/// The shown nodes below node (hidden level 0), one line each, indented two blanks a level;
/// "+" marks a node that stores itself collapsed.
std::string TreeOf(IZDgmObject* node, int depth = 0) {
  SHORT hidden = 0;
  if (depth > 12 || (SUCCEEDED(node->get_HiddenLevel(&hidden)) && hidden != 0)) return {};
  ComPtr<IZHierarchicalInfo> info = As<IZHierarchicalInfo>(node);
  VARIANT_BOOL collapsed = VARIANT_FALSE;
  if (info) info->get_Collapsed(&collapsed);
  std::string out = std::string(2 * depth, ' ') + (collapsed ? "+" : "") + TextOf(node) + "\n";
  for (const auto& child : ChildrenOf(node)) out += TreeOf(child.Get(), depth + 1);
  return out;
}

/// Every node below node that is shown at hidden level 0, root first.
void Collect(IZDgmObject* node, std::vector<ComPtr<IZDgmObject>>* nodes, int depth = 0) {
  SHORT hidden = 0;
  if (depth > 12 || (SUCCEEDED(node->get_HiddenLevel(&hidden)) && hidden != 0)) return;
  nodes->emplace_back(node);
  for (const auto& child : ChildrenOf(node)) Collect(child.Get(), nodes, depth + 1);
}

/// One object the view placed: its text, its rectangle, its depth in the view's tree.
struct Shown {
  std::string text;
  RECT rect;
  int depth;
  ComPtr<IZGraphicObject> object;
};

/// What the view shows, in the order of its tree (depth first).
std::vector<Shown> ShownBy(IZViewDiagram* view) {
  std::vector<Shown> shown;
  ComPtr<IZGraphicTree> tree;
  EXPECT_HR(S_OK, view->GetFrame(IidOf<IZGraphicTree>(), tree.OutVoid()));
  ComPtr<IZGraphicObjects> roots;
  LONG count = 0;
  if (!tree || FAILED(tree->get_Roots(roots.Out())) || FAILED(roots->get_Count(&count))) return shown;
  struct Step {
    ComPtr<IZGraphicObject> object;
    int depth;
  };
  for (LONG i = 0; i < count; ++i) {
    std::vector<Step> stack;
    ComPtr<IZGraphicObject> root;
    if (roots->Item(i, root.Out()) != S_OK) continue;
    stack.push_back({root, 0});
    while (!stack.empty() && shown.size() < 20000) {
      Step step = stack.back();
      stack.pop_back();
      RECT rect{};
      step.object->GetRect(&rect);
      shown.push_back({TextOf(step.object.Get()), rect, step.depth, step.object});
      std::vector<ComPtr<IZGraphicObject>> children;
      ComPtr<IZGraphicObject> child;
      for (tree->GetFirstChild(step.object.Get(), child.Out()); child;) {
        children.push_back(child);
        ComPtr<IZGraphicObject> next;
        tree->GetNextSibling(child.Get(), next.Out());
        child = next;
      }
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, step.depth + 1});
    }
  }
  return shown;
}

std::vector<std::string> TextsOf(const std::vector<Shown>& shown) {
  std::vector<std::string> texts;
  for (const Shown& s : shown) texts.push_back(s.text);
  return texts;
}

const Shown* Find(const std::vector<Shown>& shown, const std::string& text) {
  for (const Shown& s : shown) {
    if (s.text == text) return &s;
  }
  ADD_FAILURE() << "not shown: " << text;
  return nullptr;
}

/// The rectangle the view's grid gives an object in a cell.
RECT CellObject(IZViewDiagram* view, LONG column, LONG row) {
  ComPtr<IZGrid> grid;
  EXPECT_HR(S_OK, view->GetFrame(IidOf<IZGrid>(), grid.OutVoid()));
  RECT rect{};
  if (grid) {
    EXPECT_HR(S_OK, grid->ObjectRect(column, row, &rect));
  }
  return rect;
}

SIZE CellSize(IZViewDiagram* view) {
  ComPtr<IZGrid> grid;
  EXPECT_HR(S_OK, view->GetFrame(IidOf<IZGrid>(), grid.OutVoid()));
  ComPtr<IZCellSize> cells = As<IZCellSize>(grid.Get());
  SIZE size{};
  if (cells) cells->get_CellSize(&size);
  return size;
}

SIZE DiagramSize(IZViewDiagram* view) {
  SIZE size{};
  view->get_DiagramWidth(&size.cx);
  view->get_DiagramHeight(&size.cy);
  return size;
}

ComPtr<IZDgmObjects> CollapsedSetOf(IZViewDiagram* view) {
  ComPtr<IZDgmObjects> set;
  EXPECT_HR(S_OK, view->GetFrame(IidOf<IZDgmObjects>(), set.OutVoid()));
  return set;
}

LONG CountOf(IZDgmObjects* objects) {
  LONG count = -1;
  if (objects) objects->get_Count(&count);
  return count;
}

void SavePicture(IZViewDiagram* view, const char* name) {
  const std::string path = UiTestOutputDir() + "/" + name + ".png";
  EXPECT_TRUE(SaveWindowImagePng(WindowOf(view), path.c_str())) << path;
}

/// Hosts hierarchical views; a view is laid out by the first paint after it is shown.
class HierarchicalViewTestBase : public ViewTest {
 protected:
  ComPtr<IZViewDiagram> Show(IZDiagram* diagram, LONG style, SHORT hidden_level = 0) {
    ComPtr<IZViewDiagram> view = Host(CLSID_ZViewDgmHierarchical, RECT{0, 0, kViewSize.cx, kViewSize.cy});
    EXPECT_TRUE(view);
    if (!view) return view;
    MoveWindow(hosts_.back(), 0, 0, kViewSize.cx + 20, kViewSize.cy + 40, TRUE);
    EXPECT_HR(S_OK, view->putref_Diagram(diagram));
    EXPECT_HR(S_OK, view->put_Style(static_cast<ZViewStyles>(style)));
    EXPECT_HR(S_OK, view->put_HiddenLevel(hidden_level));
    PumpUntilIdle();
    return view;
  }
};

// ---- Layout over small XML diagrams.

/// r with a hidden first child h (over h1), a child a two rows high (over a1 and a2) and a
/// leaf b.
constexpr char kSizedAndHidden[] =
    "<?xml version='1.0'?><ZDiagram><Name>Sized</Name>"
    "<ZObject Key='r'><Text>r</Text>"
    "<ZObject Key='h'><Text>h</Text><HiddenLeveL>2</HiddenLeveL><ZObject Key='h1'><Text>h1</Text></ZObject>"
    "</ZObject>"
    "<ZObject Key='a'><Text>a</Text><ZSize><CY>2</CY></ZSize>"
    "<ZObject Key='a1'><Text>a1</Text></ZObject><ZObject Key='a2'><Text>a2</Text></ZObject></ZObject>"
    "<ZObject Key='b'><Text>b</Text></ZObject>"
    "</ZObject></ZDiagram>";

/// A root of the given CY whose only children are hidden.
std::string RootAlone(const char* cy) {
  return std::string(
             "<?xml version='1.0'?><ZDiagram><Name>Alone</Name>"
             "<ZObject Key='r'><Text>r</Text><ZSize><CY>") +
         cy +
         "</CY></ZSize>"
         "<ZObject Key='h'><Text>h</Text><HiddenLeveL>1</HiddenLeveL></ZObject>"
         "<ZObject Key='g'><Text>g</Text><HiddenLeveL>3</HiddenLeveL></ZObject>"
         "</ZObject></ZDiagram>";
}

class HierarchicalViewXmlTest : public HierarchicalViewTestBase {
 protected:
  ComPtr<IZDiagram> Load(const char* text) { return LoadXmlDiagram(sandbox_.folder() + "/hierarchical.xml", text); }
};

// Each node takes its cell: a node with a CY takes that many rows more before its children, a
// hidden node is left out with its subtree without stopping its siblings, and HiddenLevel
// brings it back. In the tree styles each leaf has a column of its own; the outline gives each
// node a row, children one column (or CY + 1 columns) right of their parent.
TEST_F(HierarchicalViewXmlTest, SizedNodesTakeMoreRowsAndHiddenOnesAreLeftOutWithTheirSubtrees) {
  struct Cell {
    const char* text;
    LONG column, row;
  };
  struct Case {
    const char* name;
    LONG style;
    SHORT hidden_level;
    std::vector<Cell> cells;  // in the view's tree order; leaves and every node's row
    LONG rows;                // DiagramHeight in cells
    LONG columns;             // DiagramWidth in cells; 0 for the outline
  };
  const Case kCases[] = {
      {"tree", 3, 0, {{"r", 0, 0}, {"a", 0, 1}, {"a1", 0, 4}, {"a2", 1, 4}, {"b", 2, 1}}, 5, 3},
      {"tree, hidden shown",
       3,
       2,
       {{"r", 0, 0}, {"h", 0, 1}, {"h1", 0, 2}, {"a", 1, 1}, {"a1", 1, 4}, {"a2", 2, 4}, {"b", 3, 1}},
       5,
       4},
      {"large tree", 2, 0, {{"r", 0, 0}, {"a", 0, 1}, {"a1", 0, 4}, {"a2", 1, 4}, {"b", 2, 1}}, 5, 3},
      {"outline", 1, 0, {{"r", 1, 0}, {"a", 2, 1}, {"a1", 5, 2}, {"a2", 5, 3}, {"b", 2, 4}}, 5, 0},
      {"outline, hidden shown",
       1,
       2,
       {{"r", 1, 0}, {"h", 2, 1}, {"h1", 3, 2}, {"a", 2, 3}, {"a1", 5, 4}, {"a2", 5, 5}, {"b", 2, 6}},
       7,
       0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ComPtr<IZViewDiagram> view = Show(Load(kSizedAndHidden).Get(), c.style, c.hidden_level);
    ASSERT_TRUE(view);
    const std::vector<Shown> shown = ShownBy(view.Get());
    std::vector<std::string> expected_texts;
    for (const Cell& cell : c.cells) expected_texts.push_back(cell.text);
    ASSERT_EQ(expected_texts, TextsOf(shown));
    for (size_t i = 0; i < shown.size(); ++i) {
      SCOPED_TRACE(shown[i].text);
      const RECT cell = CellObject(view.Get(), c.cells[i].column, c.cells[i].row);
      EXPECT_EQ(cell.top, shown[i].rect.top);
      // Parents of the tree styles are centred over their children (tested below).
      const bool leaf = i + 1 == shown.size() || shown[i + 1].depth <= shown[i].depth;
      if (c.style == 1 || leaf) {
        EXPECT_EQ(cell.left, shown[i].rect.left);
      }
    }
    const SIZE cell = CellSize(view.Get());
    const SIZE size = DiagramSize(view.Get());
    EXPECT_EQ(c.rows * cell.cy, size.cy);
    if (c.columns > 0) {
      EXPECT_EQ(c.columns * cell.cx, size.cx);
    } else {
      LONG right = 0;
      for (const Shown& s : shown) right = std::max(right, s.rect.right);
      EXPECT_EQ(right, size.cx);
    }
  }
}

// A root shown alone takes its CY + 1 rows in the tree styles and one column; in the outline
// one row. A CY below 0 counts as 0, and a huge one as 65,535.
TEST_F(HierarchicalViewXmlTest, ARootShownAloneTakesItsOwnRowsAndOneColumn) {
  struct Case {
    LONG style;
    const char* cy;
    LONG rows;
  };
  const Case kCases[] = {
      {3, "1", 2}, {2, "1", 2}, {1, "1", 1}, {3, "-5", 1}, {3, "2147483647", 0x10000}, {1, "2147483647", 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.style) + ", CY " + c.cy);
    ComPtr<IZViewDiagram> view = Show(Load(RootAlone(c.cy).c_str()).Get(), c.style);
    ASSERT_TRUE(view);
    EXPECT_EQ(std::vector<std::string>{"r"}, TextsOf(ShownBy(view.Get())));
    const SIZE cell = CellSize(view.Get());
    const SIZE size = DiagramSize(view.Get());
    EXPECT_EQ(c.rows * cell.cy, size.cy);
    if (c.style != 1) {
      EXPECT_EQ(cell.cx, size.cx);
    }
  }
}

// A document that links a node below its own child is shown with every object once, and the
// collapsed state is read from it without going round.
TEST_F(HierarchicalViewXmlTest, ADocumentWhoseLinkMakesACycleShowsEachObjectOnce) {
  ComPtr<IZDiagram> diagram = Load(
      "<?xml version='1.0'?><ZDiagram><Name>Cycle</Name>"
      "<ZObject Key='r'><Text>r</Text><ZObject Key='c'><Text>c</Text><ZObject Link='r'/></ZObject>"
      "<ZObject Key='d'><Text>d</Text></ZObject></ZObject></ZDiagram>");
  ASSERT_TRUE(diagram);
  ComPtr<IZViewDiagram> view = Show(diagram.Get(), 3);
  ASSERT_TRUE(view);
  EXPECT_EQ((std::vector<std::string>{"r", "c", "d"}), TextsOf(ShownBy(view.Get())));
  EXPECT_HR(S_OK, As<IZViewCommand>(view.Get())->Command(zlvCmdCollapsedLoad));
  EXPECT_EQ(0, CountOf(CollapsedSetOf(view.Get()).Get()));
}

// A diagram whose root cannot be read places nothing: the paint ends with the failure, and the
// collapsed-state commands answer it too.
TEST_F(HierarchicalViewXmlTest, ADiagramWithoutARootPlacesNothing) {
  ComPtr<IZDiagram> diagram = Load("<?xml version='1.0'?><Otro/>");
  ASSERT_TRUE(diagram);
  ComPtr<IZDgmObject> root;
  ASSERT_HR(E_FAIL, diagram->get_Root(root.Out()));
  ComPtr<IZViewDiagram> view = Show(diagram.Get(), 3);
  ASSERT_TRUE(view);
  EXPECT_TRUE(ShownBy(view.Get()).empty());
  EXPECT_EQ(0, DiagramSize(view.Get()).cx);
  EXPECT_EQ(0, DiagramSize(view.Get()).cy);
  ComPtr<IZViewCommand> commands = As<IZViewCommand>(view.Get());
  EXPECT_HR(E_FAIL, commands->Command(zlvCmdCollapsedLoad));
  EXPECT_HR(S_OK, commands->Command(zlvCmdExpandAll));
}

// ---- Live diagrams of the stand-in.

class HierarchicalViewTest : public zgraphic_test::LiveDiagramTestOf<HierarchicalViewTestBase> {
 protected:
  ComPtr<IZDiagram> Live(const CLSID& clsid, const char* key) {
    if (!RootOf(clsid, key) || diagrams_.empty()) return nullptr;
    return diagrams_.back();
  }
  /// The tree of the diagram as a new workspace reads it from the server.
  std::string StoredTree(const CLSID& clsid, const char* key) {
    ComPtr<IZWorkspace> fresh;
    EXPECT_HR(S_OK, knowledge_base_->CreateWorkspace(nullptr, 0, nullptr, fresh.Out()));
    if (!fresh) return {};
    std::swap(ws_, fresh);
    ComPtr<IZDgmObject> root = RootOf(clsid, key);
    std::swap(ws_, fresh);
    return root ? TreeOf(root.Get()) : std::string();
  }
  size_t Flushes() const {
    size_t n = 0;
    for (const auto& call : server_.Calls()) n += call.action == "Flush";
    return n;
  }
  /// How many relations the server keeps from parent to child that are not deleted.
  size_t Related(const char* parent, const char* child) const {
    size_t n = 0;
    for (const auto& record : server_.Objects()) {
      n += InlineIsEqualZID(record.parent, zelvo::kbserver::SampleId(parent)) &&
           InlineIsEqualZID(record.child, zelvo::kbserver::SampleId(child)) && record.delete_date == 0;
    }
    return n;
  }
};

constexpr char kDireccionTree[] =
    "Dirección General\n"
    "  Gerencia Comercial\n"
    "    Departamento de Ventas\n"
    "      Lucía Fernández\n"
    "    María González\n"
    "  Gerencia de Operaciones\n"
    "    Departamento de Logística\n"
    "      Carlos Ruiz\n"
    "    Jorge Pérez\n"
    "  Gerencia de Administración\n"
    "    Departamento Contable\n";

// The org chart as a tree: the five leaves in five columns, a row per level, each parent
// centred between its first and last child (over its only child).
TEST_F(HierarchicalViewTest, AnOrgChartAsATreeGivesEachLeafAColumnAndCentresTheParents) {
  ComPtr<IZViewDiagram> view = Show(Live(CLSID_ZDgmOrgChart, "ou.direccion").Get(), 3);
  ASSERT_TRUE(view);
  const std::vector<Shown> shown = ShownBy(view.Get());
  ASSERT_EQ(11u, shown.size());
  SavePicture(view.Get(), "hierarchical_orgchart_tree");

  struct Leaf {
    const char* text;
    LONG column, row;
  };
  const Leaf kLeaves[] = {{"Lucía Fernández", 0, 3},
                          {"María González", 1, 2},
                          {"Carlos Ruiz", 2, 3},
                          {"Jorge Pérez", 3, 2},
                          {"Departamento Contable", 4, 2}};
  for (const Leaf& leaf : kLeaves) {
    SCOPED_TRACE(leaf.text);
    const Shown* s = Find(shown, leaf.text);
    ASSERT_TRUE(s);
    const RECT cell = CellObject(view.Get(), leaf.column, leaf.row);
    EXPECT_EQ(cell.left, s->rect.left);
    EXPECT_EQ(cell.top, s->rect.top);
  }
  auto left = [&](const char* text) {
    const Shown* s = Find(shown, text);
    return s ? s->rect.left : LONG_MIN;
  };
  const LONG column0 = CellObject(view.Get(), 0, 0).left, column1 = CellObject(view.Get(), 1, 0).left;
  const LONG column2 = CellObject(view.Get(), 2, 0).left, column3 = CellObject(view.Get(), 3, 0).left;
  const LONG column4 = CellObject(view.Get(), 4, 0).left;
  struct Parent {
    const char* text;
    LONG left;
    LONG row;
  };
  const LONG comercial = column0 + (column1 - column0) / 2;
  const Parent kParents[] = {
      {"Departamento de Ventas", column0, 2},
      {"Departamento de Logística", column2, 2},
      {"Gerencia Comercial", comercial, 1},
      {"Gerencia de Operaciones", column2 + (column3 - column2) / 2, 1},
      {"Gerencia de Administración", column4, 1},
      {"Dirección General", comercial + (column4 - comercial) / 2, 0},
  };
  for (const Parent& parent : kParents) {
    SCOPED_TRACE(parent.text);
    EXPECT_EQ(parent.left, left(parent.text));
    const Shown* s = Find(shown, parent.text);
    ASSERT_TRUE(s);
    EXPECT_EQ(CellObject(view.Get(), 0, parent.row).top, s->rect.top);
    // Moved whole: the width of a cell's object.
    const RECT cell = CellObject(view.Get(), 0, parent.row);
    EXPECT_EQ(cell.right - cell.left, s->rect.right - s->rect.left);
  }
  const SIZE cell = CellSize(view.Get());
  EXPECT_EQ(5 * cell.cx, DiagramSize(view.Get()).cx);
  EXPECT_EQ(4 * cell.cy, DiagramSize(view.Get()).cy);
}

// The org chart as an outline: eleven rows in the order of the tree, siblings in one column,
// children one column further right, as wide as its widest row.
TEST_F(HierarchicalViewTest, AnOrgChartAsAnOutlineTakesARowPerNode) {
  ComPtr<IZViewDiagram> view = Show(Live(CLSID_ZDgmOrgChart, "ou.direccion").Get(), 1);
  ASSERT_TRUE(view);
  const std::vector<Shown> shown = ShownBy(view.Get());
  ASSERT_EQ(11u, shown.size());
  SavePicture(view.Get(), "hierarchical_orgchart_outline");
  std::string outline;
  LONG right = 0;
  for (size_t row = 0; row < shown.size(); ++row) {
    const Shown& s = shown[row];
    SCOPED_TRACE(s.text);
    const RECT cell = CellObject(view.Get(), 1 + s.depth, static_cast<LONG>(row));
    EXPECT_EQ(cell.left, s.rect.left);
    EXPECT_EQ(cell.top, s.rect.top);
    outline += std::string(2 * s.depth, ' ') + s.text + "\n";
    right = std::max(right, s.rect.right);
  }
  EXPECT_EQ(kDireccionTree, outline);
  EXPECT_EQ(11 * CellSize(view.Get()).cy, DiagramSize(view.Get()).cy);
  EXPECT_EQ(right, DiagramSize(view.Get()).cx);
}

// The sample's HierFolder stores every node but the root collapsed: the first arrangement reads
// that and shows the root's children only, an expander opens one, ExpandAll opens all, and
// loading again collapses them back. The control leaves the three commands' states to the host
// (0).
TEST_F(HierarchicalViewTest, AHierFolderOpensCollapsedAndItsExpandersAndExpandAllOpenIt) {
  ComPtr<IZDiagram> diagram = Live(CLSID_ZDgmHierFolder, "org");
  ComPtr<IZDgmObject> root;
  ASSERT_HR(S_OK, diagram->get_Root(root.Out()));
  std::vector<ComPtr<IZDgmObject>> nodes;
  Collect(root.Get(), &nodes);
  const std::vector<ComPtr<IZDgmObject>> children = [&] {
    std::vector<ComPtr<IZDgmObject>> shown;
    for (const auto& child : ChildrenOf(root.Get())) {
      SHORT hidden = 0;
      if (SUCCEEDED(child->get_HiddenLevel(&hidden)) && hidden == 0) shown.push_back(child);
    }
    return shown;
  }();
  ASSERT_GT(children.size(), 1u);
  ASSERT_GT(nodes.size(), children.size() + 1);

  ComPtr<IZViewDiagram> view = Host(CLSID_ZViewDgmHierarchical, RECT{0, 0, kViewSize.cx, kViewSize.cy});
  ASSERT_TRUE(view);
  EventLog log(view.Get());
  ASSERT_HR(S_OK, view->put_Style(static_cast<ZViewStyles>(1)));
  ASSERT_HR(S_OK, view->putref_Diagram(diagram.Get()));
  PumpUntilIdle();
  EXPECT_EQ(1, log.Count(4)) << "the first paint reads the stored state and arranges once";
  SavePicture(view.Get(), "hierarchical_folder_collapsed");
  std::vector<Shown> shown = ShownBy(view.Get());
  EXPECT_EQ(children.size() + 1, shown.size());
  ComPtr<IZDgmObjects> collapsed = CollapsedSetOf(view.Get());
  EXPECT_EQ(static_cast<LONG>(nodes.size() - 1), CountOf(collapsed.Get())) << "all but the root";

  ComPtr<IZViewCommand> commands = As<IZViewCommand>(view.Get());
  for (ZViewCommand command : {zlvCmdExpandAll, zlvCmdCollapsedLoad, zlvCmdCollapsedSave}) {
    LONG state = 7;
    EXPECT_HR(S_OK, commands->UpdateCommand(command, &state));
    EXPECT_EQ(0, state) << command;
  }

  // The first child with children opens at its expander.
  const Shown* opened = nullptr;
  ComPtr<IZDgmObject> opened_node;
  for (const auto& child : children) {
    if (ChildrenOf(child.Get()).empty()) continue;
    opened = Find(shown, TextOf(child.Get()));
    opened_node = child;
    break;
  }
  ASSERT_TRUE(opened);
  const std::string opened_text = opened->text;
  ComPtr<IZGraphicObject> expander;
  ASSERT_HR(S_OK, As<IZGraphicLink>(opened->object.Get())->get_Link(expander.Out()));
  RECT box{};
  ASSERT_HR(S_OK, expander->GetRect(&box));
  SyntheticClick(WindowOf(view.Get()), Centre(box).x, Centre(box).y);
  PumpUntilIdle();
  shown = ShownBy(view.Get());
  size_t below = 0;
  for (const auto& grandchild : ChildrenOf(opened_node.Get())) {
    SHORT hidden = 0;
    below += SUCCEEDED(grandchild->get_HiddenLevel(&hidden)) && hidden == 0;
  }
  EXPECT_EQ(children.size() + 1 + below, shown.size());
  VARIANT_BOOL member = VARIANT_TRUE;
  collapsed->Exist(opened_node.Get(), &member);
  EXPECT_EQ(VARIANT_FALSE, member) << opened_text;

  EXPECT_HR(S_OK, commands->Command(zlvCmdExpandAll));
  PumpUntilIdle();
  EXPECT_EQ(0, CountOf(collapsed.Get()));
  EXPECT_EQ(nodes.size(), ShownBy(view.Get()).size());
  SavePicture(view.Get(), "hierarchical_folder_expanded");

  EXPECT_HR(S_OK, commands->Command(zlvCmdCollapsedLoad));
  PumpUntilIdle();
  EXPECT_EQ(static_cast<LONG>(nodes.size() - 1), CountOf(collapsed.Get()));
  EXPECT_EQ(children.size() + 1, ShownBy(view.Get()).size());
}

// The HierFolder's nodes refuse to store another collapsed state: a save that finds a node
// differing aborts at its write and the server keeps the stored state; a save right after a
// load writes nothing and still flushes. A read-only view saves nothing, a view without diagram
// neither loads nor saves, and every other command is the view base's.
TEST_F(HierarchicalViewTest, SavingAHierFolderFlushesWhenNothingDiffersAndAbortsAtARefusedWrite) {
  const std::string stored = StoredTree(CLSID_ZDgmHierFolder, "org");
  ComPtr<IZViewDiagram> view = Show(Live(CLSID_ZDgmHierFolder, "org").Get(), 1);
  ASSERT_TRUE(view);
  ComPtr<IZViewCommand> commands = As<IZViewCommand>(view.Get());
  server_.ClearCalls();
  EXPECT_HR(S_OK, commands->Command(zlvCmdCollapsedLoad));
  EXPECT_HR(S_OK, commands->Command(zlvCmdCollapsedSave));
  EXPECT_EQ(1u, Flushes());

  EXPECT_HR(S_OK, commands->Command(zlvCmdExpandAll));
  server_.ClearCalls();
  EXPECT_HR(E_NOTIMPL, commands->Command(zlvCmdCollapsedSave));
  EXPECT_EQ(0u, Flushes());
  EXPECT_EQ(stored, StoredTree(CLSID_ZDgmHierFolder, "org"));

  // A read-only view writes nothing.
  ASSERT_HR(S_OK, view->put_ReadOnly(VARIANT_TRUE));
  EXPECT_HR(static_cast<HRESULT>(0xC040003A), commands->Command(zlvCmdCollapsedSave));
  EXPECT_HR(S_OK, commands->Command(zlvCmdCollapsedLoad));
  // Without a diagram the load and the save have nothing to work on.
  ASSERT_HR(S_OK, view->putref_Diagram(nullptr));
  EXPECT_HR(static_cast<HRESULT>(0xC0400038), commands->Command(zlvCmdCollapsedLoad));
  EXPECT_HR(static_cast<HRESULT>(0xC0400038), commands->Command(zlvCmdCollapsedSave));
  EXPECT_HR(S_OK, commands->Command(zlvCmdExpandAll));
  // The other commands are the view base's.
  EXPECT_HR(S_OK, commands->Command(zlvCmdViewLarge));
  ZViewStyles style{};
  EXPECT_HR(S_OK, view->get_Style(&style));
  EXPECT_EQ(2, style);
  // So is the print preview, which needs a diagram.
  EXPECT_HR(static_cast<HRESULT>(0xC0400038), commands->Command(zlvCmdPrintPreview));
}

// An activity's items store their collapsed state: the save writes the items whose state
// differs from the view's, only those, and flushes; a new workspace reads them back.
TEST_F(HierarchicalViewTest, SavingTheCollapsedStateWritesOnlyTheItemsThatDiffer) {
  ComPtr<IZDiagram> diagram = Live(CLSID_ZDgmActivity, "ac.registrar");
  ComPtr<IZViewDiagram> view = Show(diagram.Get(), 1);
  ASSERT_TRUE(view);
  ComPtr<IZDgmObjects> collapsed = CollapsedSetOf(view.Get());
  EXPECT_EQ(0, CountOf(collapsed.Get())) << "the sample's items are stored open";
  ComPtr<IZDgmObject> root;
  ASSERT_HR(S_OK, diagram->get_Root(root.Out()));
  std::vector<ComPtr<IZDgmObject>> items;
  Collect(root.Get(), &items);
  ComPtr<IZDgmObject> parent;
  for (const auto& item : items) {
    if (item.Get() != root.Get() && !ChildrenOf(item.Get()).empty()) {
      parent = item;
      break;
    }
  }
  ASSERT_TRUE(parent) << "an item with items below it";
  const std::string before = StoredTree(CLSID_ZDgmActivity, "ac.registrar");
  const std::string open_text = TextOf(parent.Get());

  ASSERT_HR(S_OK, collapsed->Add(parent.Get()));
  server_.ClearCalls();
  ASSERT_HR(S_OK, As<IZViewCommand>(view.Get())->Command(zlvCmdCollapsedSave));
  EXPECT_EQ(1u, Flushes());
  const std::string after = StoredTree(CLSID_ZDgmActivity, "ac.registrar");
  // Only that item is marked, at its place.
  std::string expected = before;
  const size_t at = expected.find(open_text);
  ASSERT_NE(std::string::npos, at);
  expected.insert(at, "+");
  EXPECT_EQ(expected, after);
  const std::string content =
      server_.Find(zelvo::kbserver::SampleId("ac.registrar"), zelvo::kbserver::kAdminStateId)
          ->Part(ZPart::kContent);
  size_t marks = 0;
  for (size_t found = content.find("Collapsed"); found != std::string::npos;
       found = content.find("Collapsed", found + 1))
    ++marks;
  EXPECT_EQ(1u, marks) << content;

  // Expanded again in a view of the new diagram, the item is stored open again.
  ComPtr<IZDiagram> again = Live(CLSID_ZDgmActivity, "ac.registrar");
  ComPtr<IZViewDiagram> second = Show(again.Get(), 1);
  ASSERT_TRUE(second);
  EXPECT_EQ(1, CountOf(CollapsedSetOf(second.Get()).Get())) << "loaded at the first arrangement";
  ComPtr<IZViewCommand> commands = As<IZViewCommand>(second.Get());
  ASSERT_HR(S_OK, commands->Command(zlvCmdExpandAll));
  ASSERT_HR(S_OK, commands->Command(zlvCmdCollapsedSave));
  EXPECT_EQ(before, StoredTree(CLSID_ZDgmActivity, "ac.registrar"));
}

// ---- Drag and drop over the org chart.

class HierarchicalDropTest : public HierarchicalViewTest {
 protected:
  void SetUp() override {
    HierarchicalViewTest::SetUp();
    diagram_ = Live(CLSID_ZDgmOrgChart, "ou.direccion");
    view_ = Show(diagram_.Get(), 3);
    ASSERT_TRUE(view_);
    window_ = WindowOf(view_.Get());
  }
  void TearDown() override {
    view_.Reset();
    diagram_.Reset();
    HierarchicalViewTest::TearDown();
  }

  RECT RectOf(const std::string& text) {
    const std::vector<Shown> shown = ShownBy(view_.Get());
    const Shown* s = Find(shown, text);
    return s ? s->rect : RECT{};
  }
  /// The middle of the drop mark between two siblings of a row (the second the nearest shown
  /// as that text right of the first), checked to be there: the after-mark of the first.
  POINT MarkBetween(const std::string& first, const std::string& second) {
    constexpr LONG kFar = std::numeric_limits<LONG>::max();
    const RECT a = RectOf(first);
    RECT b{kFar, a.top, kFar, a.bottom};
    for (const Shown& s : ShownBy(view_.Get())) {
      if (s.text == second && s.rect.top == a.top && s.rect.left >= a.right && s.rect.left < b.left)
        b = s.rect;
    }
    EXPECT_NE(kFar, b.left) << second << " right of " << first;
    const POINT middle{(a.right + b.left) / 2, (b.top + b.bottom) / 2};
    ComPtr<IZFrame> frame;
    EXPECT_HR(S_OK, view_->GetFrame(IidOf<IZFrame>(), frame.OutVoid()));
    ComPtr<IZGraphicObject> mark;
    POINT at = middle;
    EXPECT_HR(S_OK, frame->HitTest(4, &at, 0x10, mark.Out()));
    EXPECT_EQ(first, TextOf(mark.Get()));
    return middle;
  }
  POINTL Screen(POINT client) const {
    ClientToScreen(window_, &client);
    return POINTL{client.x, client.y};
  }
  /// Presses on the object shown as text, drags it to the point with the keys held once the
  /// button is down, and releases it there.
  void Drag(const std::string& text, POINT to, const std::vector<int>& keys) {
    PumpUntilIdle();
    const POINT from = Centre(RectOf(text));
    SyntheticMouseDown(window_, from.x, from.y);
    PumpUntilIdle();
    for (int vk : keys) SyntheticKeyDown(vk);
    SyntheticMouseMove(window_, from.x, from.y + GetSystemMetrics(SM_CYDRAG) + 5);
    SyntheticMouseMove(window_, to.x, to.y);
    SyntheticMouseMove(window_, to.x, to.y + 1);
    SyntheticMouseUp(window_, to.x, to.y + 1);
    for (int vk : keys) SyntheticKeyUp(vk);
    PumpUntilIdle();
  }

  ComPtr<IZDiagram> diagram_;
  ComPtr<IZViewDiagram> view_;
  HWND window_ = nullptr;
};

// Over an object or a drop mark the keys choose the effect; elsewhere there is none, and a
// read-only view takes nothing.
TEST_F(HierarchicalDropTest, TheKeysChooseTheEffectOverAnObjectOrAMark) {
  ComPtr<IDropTarget> target = As<IDropTarget>(view_.Get());
  ASSERT_TRUE(target);
  const POINT object = Centre(RectOf("Gerencia Comercial"));
  const POINT mark = MarkBetween("Departamento de Logística", "Jorge Pérez");
  const POINT nothing{kViewSize.cx - 60, kViewSize.cy - 60};
  struct Case {
    const char* keys_held;
    DWORD keys;
    DWORD effect;  // over an object or a mark
  };
  const Case kCases[] = {
      {"none", 0, DROPEFFECT_COPY},
      {"Ctrl", MK_CONTROL, DROPEFFECT_COPY},
      {"Shift", MK_SHIFT, DROPEFFECT_MOVE},
      {"Alt", MK_ALT, DROPEFFECT_NONE},
      {"Ctrl and Shift", MK_CONTROL | MK_SHIFT, DROPEFFECT_NONE},
      {"Shift and Alt", MK_SHIFT | MK_ALT, DROPEFFECT_COPY},
      {"Ctrl and Alt", MK_CONTROL | MK_ALT, DROPEFFECT_NONE},
      {"Ctrl, Shift and Alt", MK_CONTROL | MK_SHIFT | MK_ALT, DROPEFFECT_NONE},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.keys_held);
    for (POINT at : {object, mark}) {
      DWORD effect = 7;
      EXPECT_HR(S_OK, target->DragOver(MK_LBUTTON | c.keys, Screen(at), &effect));
      EXPECT_EQ(c.effect, effect);
    }
    DWORD effect = 7;
    EXPECT_HR(S_OK, target->DragOver(MK_LBUTTON | c.keys, Screen(nothing), &effect));
    EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_NONE), effect);
  }
  EXPECT_HR(S_OK, target->DragLeave());
  ASSERT_HR(S_OK, view_->put_ReadOnly(VARIANT_TRUE));
  DWORD effect = 7;
  EXPECT_HR(S_FALSE, target->DragOver(MK_LBUTTON, Screen(object), &effect));
  EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_NONE), effect);
}

// Dropped on the mark between two of its siblings, an object of this view is sorted there:
// the drop reports a copy, so the source only flushes.
TEST_F(HierarchicalDropTest, ADropOnAMarkBetweenSiblingsReordersThem) {
  server_.ClearCalls();
  Drag("Gerencia de Administración", MarkBetween("Gerencia Comercial", "Gerencia de Operaciones"), {});
  EXPECT_EQ(1u, Flushes());
  EXPECT_EQ(1u, Related("ou.direccion", "ou.administracion"));
  EXPECT_EQ(
      "Dirección General\n"
      "  Gerencia Comercial\n"
      "    Departamento de Ventas\n"
      "      Lucía Fernández\n"
      "    María González\n"
      "  Gerencia de Administración\n"
      "    Departamento Contable\n"
      "  Gerencia de Operaciones\n"
      "    Departamento de Logística\n"
      "      Carlos Ruiz\n"
      "    Jorge Pérez\n",
      StoredTree(CLSID_ZDgmOrgChart, "ou.direccion"));
  SavePicture(view_.Get(), "hierarchical_orgchart_reordered");
}

// Objects of another parent dropped on a mark are inserted under the mark's parent beside its
// object (a copy: they stay where they were too) or, with Shift, moved there; either way the
// source only flushes.
TEST_F(HierarchicalDropTest, ObjectsOfAnotherParentAreInsertedOrMovedBesideTheMarksObject) {
  server_.ClearCalls();
  Drag("Departamento de Ventas", MarkBetween("Departamento de Logística", "Jorge Pérez"), {});
  EXPECT_EQ(1u, Flushes());
  EXPECT_EQ(1u, Related("ou.comercial", "ou.ventas"));
  EXPECT_EQ(1u, Related("ou.operaciones", "ou.ventas"));

  Drag("María González", MarkBetween("Departamento de Logística", "Departamento de Ventas"), {VK_SHIFT});
  EXPECT_EQ(2u, Flushes());
  EXPECT_EQ(
      "Dirección General\n"
      "  Gerencia Comercial\n"
      "    Departamento de Ventas\n"
      "      Lucía Fernández\n"
      "  Gerencia de Operaciones\n"
      "    Departamento de Logística\n"
      "      Carlos Ruiz\n"
      "    María González\n"
      "    Departamento de Ventas\n"
      "      Lucía Fernández\n"
      "    Jorge Pérez\n"
      "  Gerencia de Administración\n"
      "    Departamento Contable\n",
      StoredTree(CLSID_ZDgmOrgChart, "ou.direccion"));
  SavePicture(view_.Get(), "hierarchical_orgchart_dropped");
}

// A drop that reaches the view with Ctrl and Shift held moves, and reports a copy; on an object
// it goes under that object; what is not dragged from a view is refused, and a drop where there
// is nothing takes nothing.
TEST_F(HierarchicalDropTest, DropsCalledDirectly) {
  ComPtr<IDropTarget> target = As<IDropTarget>(view_.Get());
  ComPtr<IDataObject> self = As<IDataObject>(view_.Get());
  ASSERT_TRUE(target && self);
  const POINT contable = Centre(RectOf("Departamento Contable"));
  SyntheticClick(window_, contable.x, contable.y);
  PumpUntilIdle();

  ComPtr<IDataObject> files;
  ASSERT_HR(S_OK, CreateFileDropData({u"/tmp/informe.odt"}, files.Out()));
  DWORD effect = 7;
  EXPECT_HR(E_NOINTERFACE, target->Drop(files.Get(), 0, Screen(contable), &effect));
  effect = 7;
  EXPECT_HR(S_OK, target->Drop(self.Get(), 0, Screen(POINT{kViewSize.cx - 60, kViewSize.cy - 60}), &effect));
  EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_NONE), effect);

  effect = 7;
  EXPECT_HR(S_OK, target->Drop(self.Get(), MK_CONTROL | MK_SHIFT,
                               Screen(MarkBetween("Departamento de Logística", "Jorge Pérez")), &effect));
  EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_COPY), effect);
  ASSERT_HR(S_OK, diagram_->Flush());
  EXPECT_EQ(0u, Related("ou.administracion", "ou.contable"));
  EXPECT_EQ(1u, Related("ou.operaciones", "ou.contable"));
  PumpUntilIdle();

  // Onto Comercial's own box, with Ctrl: a copy under it.
  const POINT logistica = Centre(RectOf("Departamento de Logística"));
  SyntheticClick(window_, logistica.x, logistica.y);
  PumpUntilIdle();
  effect = 7;
  EXPECT_HR(S_OK,
            target->Drop(self.Get(), MK_CONTROL, Screen(Centre(RectOf("Gerencia Comercial"))), &effect));
  EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_COPY), effect);
  ASSERT_HR(S_OK, diagram_->Flush());
  EXPECT_EQ(1u, Related("ou.comercial", "ou.logistica"));
  EXPECT_EQ(1u, Related("ou.operaciones", "ou.logistica"));
}

}  // namespace
}  // namespace zctldgm_test

// The FlowChart view: the routing of flows between grid cells (sides, anchors, runs on one
// line spread by their sort keys, negative edges of the first column and row), the arrangement
// of small XML diagrams (hidden nodes, UsedPositions, Alternate, points missing, the layout's
// grid), and over the stand-in server the process "Gestión de Pedidos": its nodes and
// connectors, nodes moved by a drop onto an empty cell, objects of another view taken in, flows
// created by drops on a node (with the component chosen in the objects dialog when the grid's
// flows carry one) and the Alternate toggle.
#include "viewcontrols/src/view_flowchart.h"

#include <fstream>
#include <string>
#include <vector>

#include "frames/tests/standin_support.h"
#include "interfaces/zcontrol/zobjects_dialog.h"
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "interfaces/zio/zio.h"
#include "interfaces/zxmldgm/zdgm_node.h"
#include "platform/com/class_table.h"
#include "platform/ui/drag_drop.h"
#include "viewcontrols/src/diagram_view.h"
#include "viewcontrols/tests/view_test_support.h"

namespace zctldgm_test {
namespace {

using zelvo::zctldgm::flowchart::FlowLink;
using zelvo::zctldgm::flowchart::Side;
namespace flowchart = zelvo::zctldgm::flowchart;

constexpr LONG kNodeFlags = 0x0E40021A;
constexpr LONG kConnectorFlags = 0x1210000A;

// ---- Routing on a plain grid: cells of 100 x 60 with boxes of 80 x 40 inside, widened by 1.

RECT BoxAt(LONG column, LONG row) {
  return RECT{column * 100 + 9, row * 60 + 9, column * 100 + 90, row * 60 + 50};
}

FlowLink LinkBetween(RECT source, RECT target, bool swapped = false, LONG number = 0) {
  FlowLink link;
  link.number = number;
  link.source = source;
  link.target = target;
  link.swapped = swapped;
  flowchart::ChooseSides(link);
  return link;
}

std::string Text(POINT p) {
  return std::to_string(p.x) + "," + std::to_string(p.y);
}

TEST(FlowChartRoutingTest, SidesFollowWhereTheTargetLiesAndAlternateTakesTheTargetsView) {
  const RECT from = BoxAt(1, 1);
  struct Case {
    const char* name;
    RECT target;
    bool swapped;
    Side start, end;
    POINT start_base, end_base;
  };
  const RECT below = BoxAt(1, 2), above = BoxAt(1, 0), right = BoxAt(2, 1), left = BoxAt(0, 1);
  const RECT lower_right = BoxAt(2, 2), lower_left = BoxAt(0, 2), upper_right = BoxAt(2, 0),
             upper_left = BoxAt(0, 0);
  using flowchart::kBottom, flowchart::kLeft, flowchart::kRight, flowchart::kTop;
  const Case kCases[] = {
      {"same column, below", below, false, kBottom, kTop, {from.left, from.bottom}, {from.left, below.top}},
      {"same column, above", above, false, kTop, kBottom, {from.left, from.top}, {from.left, above.bottom}},
      {"same cell", from, false, kTop, kBottom, {from.left, from.top}, {from.left, from.bottom}},
      {"same row, right", right, false, kRight, kLeft, {from.right, from.top}, {right.left, from.top}},
      {"same row, left", left, false, kLeft, kRight, {from.left, from.top}, {left.right, from.top}},
      {"lower right",
       lower_right,
       false,
       kBottom,
       kLeft,
       {from.left, from.bottom},
       {lower_right.left, lower_right.top}},
      {"lower left",
       lower_left,
       false,
       kLeft,
       kTop,
       {from.left, from.top},
       {lower_left.left, lower_left.top}},
      {"upper right",
       upper_right,
       false,
       kRight,
       kBottom,
       {from.right, from.top},
       {upper_right.left, upper_right.bottom}},
      {"upper left",
       upper_left,
       false,
       kTop,
       kRight,
       {from.left, from.top},
       {upper_left.right, upper_left.top}},
      // From the target's side the lower right one is reached across the source's right side
      // and enters through the top; straight flows look the same both ways.
      {"lower right, alternate",
       lower_right,
       true,
       kRight,
       kTop,
       {from.right, from.top},
       {lower_right.left, lower_right.top}},
      {"upper left, alternate",
       upper_left,
       true,
       kLeft,
       kBottom,
       {from.left, from.top},
       {upper_left.left, upper_left.bottom}},
      {"same column, below, alternate",
       below,
       true,
       kBottom,
       kTop,
       {below.left, from.bottom},
       {below.left, below.top}},
      {"same row, right, alternate",
       right,
       true,
       kRight,
       kLeft,
       {from.right, right.top},
       {right.left, right.top}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const FlowLink link = LinkBetween(from, c.target, c.swapped);
    EXPECT_EQ(c.start, link.start_side);
    EXPECT_EQ(c.end, link.end_side);
    EXPECT_EQ(Text(c.start_base), Text(link.start_base));
    EXPECT_EQ(Text(c.end_base), Text(link.end_base));
  }
}

TEST(FlowChartRoutingTest, AnchorsSitAtTheRatiosOfEachEndsOwnRectangleAndTheElbowFollowsTheStart) {
  // Leaving the bottom at 0.5 of the source's width, entering the left side at 0.5 of the
  // target's height (41 and 41: truncated), bending below the start.
  FlowLink link = LinkBetween(BoxAt(1, 0), BoxAt(2, 1));
  EXPECT_EQ("149,50", Text(flowchart::StartAnchor(link)));
  EXPECT_EQ("209,89", Text(flowchart::EndAnchor(link)));
  EXPECT_EQ("149,89", Text(flowchart::Elbow(link)));
  link.horizontal_ratio = 1.0f / 3.0f;
  link.vertical_ratio = 2.0f / 3.0f;
  EXPECT_EQ("136,50", Text(flowchart::StartAnchor(link)));
  EXPECT_EQ("209,96", Text(flowchart::EndAnchor(link)));
  // Leaving a side beside the box, the bend is level with the start.
  link = LinkBetween(BoxAt(0, 1), BoxAt(1, 0));
  EXPECT_EQ("90,89", Text(flowchart::StartAnchor(link)));
  EXPECT_EQ("149,50", Text(flowchart::EndAnchor(link)));
  EXPECT_EQ("149,89", Text(flowchart::Elbow(link)));
}

TEST(FlowChartRoutingTest, TwoFlowsIntoTheRowBelowShareALineAndAreSpreadToThirds) {
  // Both leave (1, 0) through the bottom and turn right into the left sides of (2, 1) and
  // (3, 1): the nearer one turns higher and leaves further right, so the two never cross.
  std::vector<FlowLink> links = {LinkBetween(BoxAt(1, 0), BoxAt(2, 1), false, 0),
                                 LinkBetween(BoxAt(1, 0), BoxAt(3, 1), false, 1)};
  flowchart::SpreadLinks(links);
  EXPECT_FLOAT_EQ(1.0f / 3.0f, links[0].vertical_ratio);
  EXPECT_FLOAT_EQ(2.0f / 3.0f, links[1].vertical_ratio);
  EXPECT_FLOAT_EQ(2.0f / 3.0f, links[0].horizontal_ratio);
  EXPECT_FLOAT_EQ(1.0f / 3.0f, links[1].horizontal_ratio);
}

TEST(FlowChartRoutingTest, RunsGroupOnlyOnOneLineAndWhenTheyOverlap) {
  struct Case {
    const char* name;
    RECT a_from, a_to, b_from, b_to;
    bool spread;
  };
  const Case kCases[] = {
      {"one row, side by side", BoxAt(0, 0), BoxAt(1, 0), BoxAt(2, 0), BoxAt(3, 0), false},
      {"one row, one over the other", BoxAt(0, 0), BoxAt(3, 0), BoxAt(1, 0), BoxAt(2, 0), true},
      {"two rows", BoxAt(0, 0), BoxAt(3, 0), BoxAt(0, 1), BoxAt(3, 1), false},
      {"one column, one over the other", BoxAt(0, 0), BoxAt(0, 3), BoxAt(0, 1), BoxAt(0, 2), true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<FlowLink> links = {LinkBetween(c.a_from, c.a_to, false, 0),
                                   LinkBetween(c.b_from, c.b_to, false, 1)};
    flowchart::SpreadLinks(links);
    const bool spread = links[0].vertical_ratio != 0.5f || links[0].horizontal_ratio != 0.5f;
    EXPECT_EQ(c.spread, spread);
    EXPECT_EQ(links[0].vertical_ratio != 0.5f, links[1].vertical_ratio != 0.5f);
  }
}

TEST(FlowChartRoutingTest, SortKeysCompareAsNumbersAcrossTheNegativeEdgesOfTheFirstColumn) {
  // Small cells of 19 x 19 from the origin (-1, -1): the first column's widened box starts at
  // -1. Two sources in row 1 flow up into (2, 0), leaving through their right sides on one
  // line; the key reverses the sources' left edges, so the nearer source (column 1) comes first
  // and the one in column 0 second, whose reversed edge 0x7FFFFFFF + 1 needs more than 32 bits.
  auto small_box = [](LONG column, LONG row) {
    return RECT{column * 19 - 1, row * 19 - 1, column * 19 + 18, row * 19 + 18};
  };
  std::vector<FlowLink> links = {LinkBetween(small_box(0, 1), small_box(2, 0), false, 0),
                                 LinkBetween(small_box(1, 1), small_box(2, 0), false, 1)};
  EXPECT_EQ(int64_t{0x80000000}, flowchart::HorizontalGroupKey(links[0])[3]);
  EXPECT_LT(flowchart::HorizontalGroupKey(links[1]), flowchart::HorizontalGroupKey(links[0]));
  flowchart::SpreadLinks(links);
  EXPECT_FLOAT_EQ(2.0f / 3.0f, links[0].vertical_ratio);
  EXPECT_FLOAT_EQ(1.0f / 3.0f, links[1].vertical_ratio);
  // From rows 1 and 2 of column 1 up and left into (0, 0), whose top is negative: the nearer
  // source leaves its top further left and enters lower, so the two lines do not cross.
  links = {LinkBetween(small_box(1, 1), small_box(0, 0), false, 0),
           LinkBetween(small_box(1, 2), small_box(0, 0), false, 1)};
  flowchart::SpreadLinks(links);
  EXPECT_FLOAT_EQ(1.0f / 3.0f, links[0].horizontal_ratio);
  EXPECT_FLOAT_EQ(2.0f / 3.0f, links[1].horizontal_ratio);
  EXPECT_FLOAT_EQ(2.0f / 3.0f, links[0].vertical_ratio);
  EXPECT_FLOAT_EQ(1.0f / 3.0f, links[1].vertical_ratio);
}

// ---- Arrangement of small XML diagrams.

struct XmlNode {
  const char* key;
  LONG x = ZDGM_UNSET, y = ZDGM_UNSET;  // unset: no point
  int hidden = 0;
};
struct XmlFlow {
  const char* from;
  const char* to;
  bool alternate = false;
  int hidden = 0;
};

/// A FlowChart document: the root's children in order, each with its point, its hidden level
/// and the flows leaving it (each carrying a component, as a flow of a flowchart does).
std::string FlowChartXml(const std::vector<XmlNode>& nodes, const std::vector<XmlFlow>& flows,
                         const std::string& layout = "") {
  auto object = [&](const XmlNode& node) {
    std::string text = "<Text>" + std::string(node.key) + "</Text>";
    if (node.x != ZDGM_UNSET) {
      text += "<ZPoint><X>" + std::to_string(node.x) + "</X><Y>" + std::to_string(node.y) + "</Y></ZPoint>";
    }
    if (node.hidden) text += "<HiddenLeveL>" + std::to_string(node.hidden) + "</HiddenLeveL>";
    return text;
  };
  std::vector<std::string> emitted;
  auto element = [&](const char* tag, const char* key) {
    // A node written before is linked; a later one is written here again, with its point.
    for (const std::string& done : emitted) {
      if (done == key) return "<" + std::string(tag) + " Link='" + key + "'/>";
    }
    for (const XmlNode& node : nodes) {
      if (std::string(node.key) == key) return "<" + std::string(tag) + ">" + object(node) + "</" + tag + ">";
    }
    return std::string();
  };
  std::string xml = "<?xml version='1.0'?><ZDiagram State='S1'><Name>Flujo</Name>" + layout +
                    "<ZObject Key='raiz'><Text>Proceso</Text>";
  int number = 0;
  for (const XmlNode& node : nodes) {
    emitted.push_back(node.key);
    xml += "<ZObject Key='" + std::string(node.key) + "'>" + object(node);
    std::string outer;
    for (const XmlFlow& flow : flows) {
      if (std::string(flow.from) != node.key) continue;
      outer +=
          "<ZObject Key='f" + std::to_string(number++) + "'><Text>" + flow.from + "-" + flow.to + "</Text>";
      if (flow.hidden) outer += "<HiddenLeveL>" + std::to_string(flow.hidden) + "</HiddenLeveL>";
      outer += "<ZFlow>" + element("Source", flow.from) + element("Target", flow.to) +
               "<Component><Text>Formulario</Text></Component>" +
               (flow.alternate ? "<Alternate>-1</Alternate>" : "") + "</ZFlow></ZObject>";
    }
    if (!outer.empty()) xml += "<ZFlows><OuterFlows>" + outer + "</OuterFlows></ZFlows>";
    xml += "</ZObject>";
  }
  return xml + "</ZObject></ZDiagram>";
}

/// What a view placed: its node boxes and its connectors, by the text of their objects.
struct Placed {
  std::string text;
  RECT rect;
};
struct Arranged {
  std::vector<Placed> nodes;
  std::vector<Placed> connectors;
  const Placed* Node(const std::string& text) const {
    for (const Placed& p : nodes)
      if (p.text == text) return &p;
    return nullptr;
  }
  const Placed* Connector(const std::string& text) const {
    for (const Placed& p : connectors)
      if (p.text == text) return &p;
    return nullptr;
  }
};

std::string TextOf(IZDgmObject* object) {
  Bstr text;
  if (object) object->get_Text(text.Out());
  return Utf8(text.Get());
}

Arranged ArrangedIn(IZViewDiagram* view, LONG node_flags = kNodeFlags) {
  Arranged arranged;
  ComPtr<IZGraphicObjects> objects;
  EXPECT_HR(S_OK, view->GetFrame(IidOf<IZGraphicObjects>(), objects.OutVoid()));
  LONG count = 0;
  if (objects) objects->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZGraphicObject> object;
    ComPtr<IZDgmObject> dgm;
    LONG flags = 0;
    RECT rect{};
    if (objects->Item(i, object.Out()) != S_OK) continue;
    object->get_Flags(&flags);
    object->GetRect(&rect);
    object->get_DgmObject(dgm.Out());
    // Objects of hidden levels are drawn greyed (bit 0).
    flags &= ~LONG{1};
    if (flags == node_flags) arranged.nodes.push_back(Placed{TextOf(dgm.Get()), rect});
    if (flags == kConnectorFlags) arranged.connectors.push_back(Placed{TextOf(dgm.Get()), rect});
  }
  return arranged;
}

RECT ObjectRectOf(IZViewDiagram* view, LONG column, LONG row) {
  ComPtr<IZGrid> grid;
  RECT rect{};
  EXPECT_HR(S_OK, view->GetFrame(IidOf<IZGrid>(), grid.OutVoid()));
  if (grid) grid->ObjectRect(column, row, &rect);
  return rect;
}

SIZE CellSizeOf(IZViewDiagram* view) {
  ComPtr<IZGrid> grid;
  ComPtr<IZCellSize> cells;
  SIZE size{};
  EXPECT_HR(S_OK, view->GetFrame(IidOf<IZGrid>(), grid.OutVoid()));
  if (grid) {
    EXPECT_HR(S_OK, grid->QueryInterface(IidOf<IZCellSize>(), cells.OutVoid()));
  }
  if (cells) cells->get_CellSize(&size);
  return size;
}

std::string Ends(const RECT& r) {
  return Text(POINT{r.left, r.top}) + " " + Text(POINT{r.right, r.bottom});
}

HWND WindowOf(IUnknown* view) {
  ComPtr<IOleWindow> window;
  HWND handle = nullptr;
  if (SUCCEEDED(view->QueryInterface(IidOf<IOleWindow>(), window.OutVoid()))) window->GetWindow(&handle);
  return handle;
}

class FlowChartViewTest : public ViewTest {
 protected:
  /// A hosted FlowChart view (style first, then the other settings) showing the document.
  ComPtr<IZViewDiagram> Show(const std::string& xml, LONG style = 3, SHORT hidden_level = 0,
                             bool used_positions = false) {
    const std::string path = UiTestOutputDir() + "/flowchart_" + std::to_string(documents_++) + ".xml";
    std::ofstream(path) << xml;
    ComPtr<IZViewDiagram> view = Host(CLSID_ZViewDgmFlowChart, RECT{0, 0, 400, 300});
    EXPECT_TRUE(view);
    if (!view) return view;
    EXPECT_HR(S_OK, view->put_Style(static_cast<ZViewStyles>(style)));
    EXPECT_HR(S_OK, view->put_HiddenLevel(hidden_level));
    EXPECT_HR(S_OK, view->put_UsedPositions(used_positions ? VARIANT_TRUE : VARIANT_FALSE));
    EXPECT_HR(S_OK, view->put_XmlUrl(Bstr(Utf8ToUtf16(path)).Get()));
    PumpUntilIdle();
    return view;
  }
  int documents_ = 0;
};

TEST_F(FlowChartViewTest, NodesSitInTheirCellsAndConnectorsComeFirstUnderThem) {
  ComPtr<IZViewDiagram> view =
      Show(FlowChartXml({{"b", 2, 1}, {"c", 3, 1}, {"a", 1, 0}}, {{"a", "b"}, {"a", "c"}}));
  ASSERT_TRUE(view);
  const Arranged arranged = ArrangedIn(view.Get());
  ASSERT_EQ(3u, arranged.nodes.size());
  ASSERT_EQ(2u, arranged.connectors.size());
  EXPECT_EQ(Ends(ObjectRectOf(view.Get(), 1, 0)), Ends(arranged.Node("a")->rect));
  EXPECT_EQ(Ends(ObjectRectOf(view.Get(), 3, 1)), Ends(arranged.Node("c")->rect));
  // The two flows leave a's bottom at 2/3 and 1/3 of its width and turn into the left sides of
  // b and c at 1/3 and 2/3 of their heights.
  RECT a = ObjectRectOf(view.Get(), 1, 0), b = ObjectRectOf(view.Get(), 2, 1),
       c = ObjectRectOf(view.Get(), 3, 1);
  for (RECT* r : {&a, &b, &c}) --r->left, --r->top;
  auto at = [](LONG base, LONG length, float ratio) {
    return base + static_cast<LONG>(static_cast<double>(length) * static_cast<double>(ratio));
  };
  const float third = 1.0f / 3.0f, two_thirds = 2.0f / 3.0f;
  EXPECT_EQ(Ends(RECT{at(a.left, a.right - a.left, two_thirds), a.bottom, b.left,
                      at(b.top, b.bottom - b.top, third)}),
            Ends(arranged.Connector("a-b")->rect));
  EXPECT_EQ(Ends(RECT{at(a.left, a.right - a.left, third), a.bottom, c.left,
                      at(c.top, c.bottom - c.top, two_thirds)}),
            Ends(arranged.Connector("a-c")->rect));
  // The frame lists the connectors before the nodes.
  ComPtr<IZGraphicObjects> objects;
  ASSERT_HR(S_OK, view->GetFrame(IidOf<IZGraphicObjects>(), objects.OutVoid()));
  ComPtr<IZGraphicObject> first;
  ASSERT_HR(S_OK, objects->Item(0, first.Out()));
  LONG flags = 0;
  first->get_Flags(&flags);
  EXPECT_EQ(kConnectorFlags, flags);
  const SIZE cell = CellSizeOf(view.Get());
  LONG width = 0, height = 0;
  view->get_DiagramWidth(&width);
  view->get_DiagramHeight(&height);
  EXPECT_EQ(4 * cell.cx, width);
  EXPECT_EQ(2 * cell.cy, height);
  ASSERT_TRUE(
      SaveWindowImagePng(WindowOf(view.Get()), (UiTestOutputDir() + "/flowchart_spread.png").c_str()));
}

TEST_F(FlowChartViewTest, AlternateLeavesBesideTheSourceAndEntersTheTargetsTop) {
  for (bool alternate : {false, true}) {
    SCOPED_TRACE(alternate);
    ComPtr<IZViewDiagram> view = Show(FlowChartXml({{"b", 1, 1}, {"a", 0, 0}}, {{"a", "b", alternate}}));
    ASSERT_TRUE(view);
    const Arranged arranged = ArrangedIn(view.Get());
    ASSERT_EQ(1u, arranged.connectors.size());
    RECT a = ObjectRectOf(view.Get(), 0, 0), b = ObjectRectOf(view.Get(), 1, 1);
    --a.left, --a.top, --b.left, --b.top;
    const RECT& ends = arranged.connectors[0].rect;
    if (alternate) {
      // Out of a's right side, into b's top.
      EXPECT_EQ(a.right, ends.left);
      EXPECT_EQ(b.top, ends.bottom);
    } else {
      // Out of a's bottom, into b's left side.
      EXPECT_EQ(a.bottom, ends.top);
      EXPECT_EQ(b.left, ends.right);
    }
  }
}

TEST_F(FlowChartViewTest, HiddenNodesAndFlowsAreLeftOutAndUsedPositionsKeepsTheirCells) {
  const std::string xml = FlowChartXml({{"a", 0, 0}, {"oculto", 2, 3, 1}, {"b", 1, 0}},
                                       {{"a", "b"}, {"a", "oculto"}, {"b", "a", false, 1}});
  struct Case {
    const char* name;
    SHORT level;
    bool used_positions;
    size_t nodes, connectors;
    LONG columns, rows;
  };
  const Case kCases[] = {
      {"level 0", 0, false, 2, 1, 2, 1},
      {"level 0 with used positions", 0, true, 2, 1, 3, 4},
      {"level 1", 1, false, 3, 3, 3, 4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ComPtr<IZViewDiagram> view = Show(xml, 3, c.level, c.used_positions);
    ASSERT_TRUE(view);
    const Arranged arranged = ArrangedIn(view.Get());
    EXPECT_EQ(c.nodes, arranged.nodes.size());
    EXPECT_EQ(c.connectors, arranged.connectors.size());
    const SIZE cell = CellSizeOf(view.Get());
    LONG width = 0, height = 0;
    view->get_DiagramWidth(&width);
    view->get_DiagramHeight(&height);
    EXPECT_EQ(c.columns * cell.cx, width);
    EXPECT_EQ(c.rows * cell.cy, height);
    if (c.used_positions) {
      // The hidden node's cell shows the forbidden sign.
      const RECT mark = ObjectRectOf(view.Get(), 2, 3);
      HWND window = WindowOf(view.Get());
      const std::string png = UiTestOutputDir() + "/flowchart_used_positions.png";
      ASSERT_TRUE(SaveWindowImagePng(window, png.c_str()));
      const COLORREF back = GetWindowPixel(window, 2, 2);
      int marked = 0;
      const LONG middle_y = (mark.top + mark.bottom) / 2;
      for (LONG x = mark.left; x < mark.right; ++x) marked += GetWindowPixel(window, x, middle_y) != back;
      EXPECT_GT(marked, 5);
    }
  }
}

TEST_F(FlowChartViewTest, ANodeWithoutAPointGoesDiagonallyPastTheLargestCell) {
  // The flow into it still finds its cell.
  ComPtr<IZViewDiagram> view = Show(FlowChartXml({{"b", 2, 1}, {"suelto"}, {"a", 0, 0}}, {{"a", "suelto"}}));
  ASSERT_TRUE(view);
  const Arranged arranged = ArrangedIn(view.Get());
  ASSERT_TRUE(arranged.Node("suelto"));
  EXPECT_EQ(Ends(ObjectRectOf(view.Get(), 3, 2)), Ends(arranged.Node("suelto")->rect));
  ASSERT_EQ(1u, arranged.connectors.size());
  RECT target = ObjectRectOf(view.Get(), 3, 2);
  EXPECT_EQ(target.left - 1, arranged.connectors[0].rect.right);
}

TEST_F(FlowChartViewTest, PointsAtTheEndOfTheRangeNeitherWrapNorOverflowTheDiagramsSize) {
  ComPtr<IZViewDiagram> view = Show(FlowChartXml({{"lejos", 2147483647, 2147483647}, {"suelto"}}, {}));
  ASSERT_TRUE(view);
  EXPECT_EQ(2u, ArrangedIn(view.Get()).nodes.size());
  LONG width = 0, height = 0;
  view->get_DiagramWidth(&width);
  view->get_DiagramHeight(&height);
  EXPECT_EQ(2147483647, width);
  EXPECT_EQ(2147483647, height);
}

TEST_F(FlowChartViewTest, FlowsInTheFirstColumnInTheSmallStyleAreOrderedAsIntended) {
  // Small cells start left of 0: the first column's boxes have negative left edges. Both
  // sources in row 1 flow up into (2, 0); the nearer source's line runs higher on its right
  // side, the first column's lower, so that the farther line passes under the nearer box.
  ComPtr<IZViewDiagram> view = Show(
      FlowChartXml({{"t", 2, 0}, {"lejos", 0, 1}, {"cerca", 1, 1}}, {{"lejos", "t"}, {"cerca", "t"}}), 1);
  ASSERT_TRUE(view);
  const Arranged arranged = ArrangedIn(view.Get(), 0x0E40021A);
  ASSERT_EQ(2u, arranged.connectors.size());
  RECT far = ObjectRectOf(view.Get(), 0, 1), near = ObjectRectOf(view.Get(), 1, 1);
  --far.left, --far.top, --near.left, --near.top;
  EXPECT_LT(far.left, 0);
  const LONG height = far.bottom - far.top;
  const LONG far_y = far.top + static_cast<LONG>(height * static_cast<double>(2.0f / 3.0f));
  const LONG near_y = near.top + static_cast<LONG>(height * static_cast<double>(1.0f / 3.0f));
  EXPECT_EQ(far_y, arranged.Connector("lejos-t")->rect.top);
  EXPECT_EQ(near_y, arranged.Connector("cerca-t")->rect.top);
}

TEST_F(FlowChartViewTest, TheDiagramsLayoutFillsTheFirstRowAndChoosesTheGridLines) {
  const std::string layout =
      "<ZDiagramLayout><HorizontalGrid>-1</HorizontalGrid><VerticalGrid>0</VerticalGrid>"
      "<FillFirstRow>-1</FillFirstRow></ZDiagramLayout>";
  ComPtr<IZViewDiagram> view = Show(FlowChartXml({{"a", 1, 1}}, {}, layout));
  ASSERT_TRUE(view);
  ASSERT_HR(S_OK, view->put_FillColor(RGB(200, 230, 255)));
  ASSERT_HR(S_OK, view->Refresh());
  PumpUntilIdle();
  ComPtr<IZGrid> grid;
  ASSERT_HR(S_OK, view->GetFrame(IidOf<IZGrid>(), grid.OutVoid()));
  VARIANT_BOOL visible = VARIANT_FALSE, horizontal = VARIANT_FALSE, vertical = VARIANT_TRUE;
  grid->get_Visible(&visible);
  grid->get_HorizontalLines(&horizontal);
  grid->get_VerticalLines(&vertical);
  EXPECT_EQ(VARIANT_TRUE, visible);
  EXPECT_EQ(VARIANT_TRUE, horizontal);
  EXPECT_EQ(VARIANT_FALSE, vertical);
  HWND window = WindowOf(view.Get());
  ASSERT_TRUE(SaveWindowImagePng(window, (UiTestOutputDir() + "/flowchart_layout.png").c_str()));
  const SIZE cell = CellSizeOf(view.Get());
  EXPECT_EQ(RGB(200, 230, 255), GetWindowPixel(window, 3 * cell.cx / 2, cell.cy / 2));
  EXPECT_NE(RGB(200, 230, 255), GetWindowPixel(window, cell.cx / 2, cell.cy + cell.cy / 2));
}

// ---- The stand-in server's process "Gestión de Pedidos".

/// The objects dialog as the flow creation meets it: not there unless a test says so; when
/// there, it records what it was given and answers OK with the chosen objects, or a cancel.
struct ObjectsDialogStandIn {
  bool present = false;
  bool ok = true;
  ComPtr<IZDgmObjects> chosen;
  int shown = 0;
  LONG classes_offered = -1;
  VARIANT_BOOL multi_select = VARIANT_TRUE;
  bool has_workspace = false;
};
ObjectsDialogStandIn& ObjectsDialog() {
  static ObjectsDialogStandIn dialog;
  return dialog;
}

class FakeObjectsDialog final : public ComObject<FakeObjectsDialog, IZObjectsDialog> {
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
  HRESULT STDMETHODCALLTYPE get_DialogTitle(BSTR* title) override {
    *title = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DialogTitle(BSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Show(LONG_PTR, VARIANT_BOOL* ok) override {
    ++ObjectsDialog().shown;
    if (ok) *ok = ObjectsDialog().ok ? VARIANT_TRUE : VARIANT_FALSE;
    return ObjectsDialog().ok ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_Workspace(IZWorkspace** value) override { return workspace_.CopyTo(value); }
  HRESULT STDMETHODCALLTYPE putref_Workspace(IZWorkspace* value) override {
    workspace_ = value;
    ObjectsDialog().has_workspace = value != nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Parent(IZObject** value) override {
    *value = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE putref_Parent(IZObject*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_ClassObjects(IZObjects** value) override {
    *value = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE putref_ClassObjects(IZObjects* value) override {
    LONG count = -1;
    if (value) value->get_Count(&count);
    ObjectsDialog().classes_offered = count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_FormatObjects(IZObjects** value) override {
    *value = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE putref_FormatObjects(IZObjects*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Selection(IZDgmObjects** value) override {
    return ObjectsDialog().chosen.CopyTo(value);
  }
  HRESULT STDMETHODCALLTYPE get_MultiSelect(VARIANT_BOOL* value) override {
    *value = ObjectsDialog().multi_select;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_MultiSelect(VARIANT_BOOL value) override {
    ObjectsDialog().multi_select = value;
    return S_OK;
  }

 private:
  ComPtr<IZWorkspace> workspace_;
};

HRESULT CreateObjectsDialogStandIn(REFIID riid, void** out) {
  *out = nullptr;
  if (!ObjectsDialog().present) return REGDB_E_CLASSNOTREG;
  ComPtr<FakeObjectsDialog> dialog;
  HRESULT hr = FakeObjectsDialog::Create(&dialog);
  if (FAILED(hr)) return hr;
  return dialog->QueryInterface(riid, out);
}


// The two flows of the process, by their texts.
constexpr char kPedidoFlow[] = "Formulario de Pedido de Registrar pedido a Verificar stock";
constexpr char kRemitoFlow[] = "Remito de Verificar stock a Preparar envío";

class FlowChartStandinTest : public zgraphic_test::LiveDiagramTestOf<ViewTest> {
 protected:
  void SetUp() override {
    zgraphic_test::LiveDiagramTestOf<ViewTest>::SetUp();
    SetStandIn(CLSID_ZObjectsDialog, &CreateObjectsDialogStandIn);
    ObjectsDialog() = ObjectsDialogStandIn{};
  }
  void TearDown() override {
    ObjectsDialog() = ObjectsDialogStandIn{};
    SetStandIn(CLSID_ZObjectsDialog, nullptr);
    zgraphic_test::LiveDiagramTestOf<ViewTest>::TearDown();
  }

  /// A live FlowChart diagram of the sample object key, in workspace (ours by default).
  ComPtr<IZDiagram> Diagram(const char* key, IZWorkspace* workspace = nullptr) {
    ComPtr<IZDiagram> diagram;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZDgmFlowChart, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(),
                                     diagram.OutVoid()));
    if (!diagram) return diagram;
    if (!workspace) workspace = ws_.Get();
    ComPtr<IZObject> start;
    EXPECT_HR(S_OK, workspace->GetCachedObject(zelvo::kbserver::SampleId(key), start.Out()));
    EXPECT_HR(S_OK, diagram->putref_Workspace(workspace));
    EXPECT_HR(S_OK, diagram->CreateFromObject(start.Get(), nullptr, nullptr));
    return diagram;
  }
  /// A hosted FlowChart view of key's diagram, laid out by its first paint.
  ComPtr<IZViewDiagram> ShowDiagram(const char* key) {
    ComPtr<IZViewDiagram> view = Host(CLSID_ZViewDgmFlowChart, RECT{0, 0, 400, 300});
    EXPECT_TRUE(view);
    if (!view) return view;
    EXPECT_HR(S_OK, view->putref_Diagram(Diagram(key).Get()));
    PumpUntilIdle();
    return view;
  }
  /// The graphic object of the view that shows the object with that text (a node box or a
  /// flow's connector).
  static ComPtr<IZGraphicObject> Graphic(IZViewDiagram* view, const std::string& text, LONG flags) {
    ComPtr<IZGraphicObjects> objects;
    EXPECT_HR(S_OK, view->GetFrame(IidOf<IZGraphicObjects>(), objects.OutVoid()));
    LONG count = 0;
    objects->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZGraphicObject> object;
      ComPtr<IZDgmObject> dgm;
      LONG object_flags = 0;
      if (objects->Item(i, object.Out()) != S_OK) continue;
      object->get_Flags(&object_flags);
      object->get_DgmObject(dgm.Out());
      if (object_flags == flags && TextOf(dgm.Get()) == text) return object;
    }
    ADD_FAILURE() << "nothing shows " << text;
    return {};
  }
  /// The cell of the node named name in a new diagram of key read by another workspace.
  POINT CellReadBack(const char* key, const std::string& name) {
    ComPtr<IZWorkspace> other;
    EXPECT_HR(S_OK, knowledge_base_->CreateWorkspace(nullptr, 0, nullptr, other.Out()));
    ComPtr<IZDiagram> diagram = Diagram(key, other.Get());
    ComPtr<IZDgmObject> root, child;
    EXPECT_HR(S_OK, diagram->get_Root(root.Out()));
    ComPtr<IZDgmBrowser> browser;
    EXPECT_HR(S_OK, root->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid()));
    browser->get_FirstChild(child.Out());
    while (child) {
      if (TextOf(child.Get()) == name) {
        ComPtr<IZPoint> point;
        tagPOINT at{-1, -1};
        EXPECT_HR(S_OK, child->QueryInterface(IidOf<IZPoint>(), point.OutVoid()));
        if (point) point->GetPoint(&at);
        return POINT{at.x, at.y};
      }
      ComPtr<IZDgmBrowser> next_browser;
      ComPtr<IZDgmObject> next;
      child->QueryInterface(IidOf<IZDgmBrowser>(), next_browser.OutVoid());
      if (next_browser) next_browser->get_NextSibling(next.Out());
      child = next;
    }
    ADD_FAILURE() << "no node " << name;
    return POINT{-1, -1};
  }
  /// The screen point of a logical point of the view (no zoom, no scroll).
  static POINTL ScreenPoint(IZViewDiagram* view, POINT at) {
    ClientToScreen(WindowOf(view), &at);
    return POINTL{at.x, at.y};
  }
  static POINT Middle(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
  /// A view that is not shown, whose selection is the given objects; its data object is what a
  /// drag from it hands over.
  ComPtr<IDataObject> OtherViewSelecting(const std::vector<ComPtr<IZDgmObject>>& objects) {
    ComPtr<IZViewDiagram> other = Create(CLSID_ZViewDgmFolder);
    others_.push_back(other);
    ComPtr<IZGraphicObjects> frame;
    ComPtr<IZGraphicFactory> factory;
    EXPECT_HR(S_OK, other->GetFrame(IidOf<IZGraphicObjects>(), frame.OutVoid()));
    EXPECT_HR(S_OK, other->GetFrame(IidOf<IZGraphicFactory>(), factory.OutVoid()));
    if (!frame || !factory) return {};
    HDC dc = CreateCompatibleDC(nullptr);
    for (const ComPtr<IZDgmObject>& object : objects) {
      // A selectable box, selected.
      RECT box{0, 0, 80, 40};
      ComPtr<IZGraphicObject> graphic;
      EXPECT_HR(S_OK, factory->CreateObject(dc, 1, &box, object.Get(), VARIANT_FALSE,
                                            0x2 | 0x8 | 0x200 | 0x2000, graphic.Out()));
      if (!graphic) continue;
      EXPECT_HR(S_OK, graphic->put_Selected(VARIANT_TRUE));
      EXPECT_HR(S_OK, frame->Add(graphic.Get()));
    }
    DeleteDC(dc);
    ComPtr<IDataObject> data;
    EXPECT_HR(S_OK, other->QueryInterface(IidOf<IDataObject>(), data.OutVoid()));
    return data;
  }
  /// The child of an explorer diagram's root of the sample folder key named name.
  ComPtr<IZDgmObject> FolderChild(const char* folder, const std::string& name) {
    ComPtr<IZDgmObject> root = RootOf(CLSID_ZDgmExplorer, folder);
    ComPtr<IZDgmBrowser> browser;
    ComPtr<IZDgmObject> child;
    if (root) root->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid());
    if (browser) browser->get_FirstChild(child.Out());
    while (child && TextOf(child.Get()) != name) {
      ComPtr<IZDgmBrowser> next_browser;
      ComPtr<IZDgmObject> next;
      child->QueryInterface(IidOf<IZDgmBrowser>(), next_browser.OutVoid());
      if (next_browser) next_browser->get_NextSibling(next.Out());
      child = next;
    }
    EXPECT_TRUE(child) << name;
    return child;
  }
  /// The live relations of class between the sample objects parent and child.
  size_t Relations(const ZID& cls, const char* parent, const char* child) {
    size_t n = 0;
    for (const auto& record : server_.Objects()) {
      n += InlineIsEqualZID(record.cls, cls) &&
           InlineIsEqualZID(record.parent, zelvo::kbserver::SampleId(parent)) &&
           InlineIsEqualZID(record.child, zelvo::kbserver::SampleId(child)) && record.delete_date == 0;
    }
    return n;
  }

  std::vector<ComPtr<IZViewDiagram>> others_;
};

TEST_F(FlowChartStandinTest, GestionDePedidosShowsItsNodesInTheirCellsAndTheFormOnItsFlow) {
  ComPtr<IZViewDiagram> view = ShowDiagram("pr.pedidos");
  ASSERT_TRUE(view);
  const Arranged arranged = ArrangedIn(view.Get());
  struct Case {
    const char* name;
    LONG column, row;
  };
  const Case kCases[] = {{"Pedido recibido", 0, 0},
                         {"Registrar pedido", 1, 0},
                         {"Verificar stock", 2, 0},
                         {"Preparar envío", 1, 1},
                         {"Pedido entregado", 2, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Placed* node = arranged.Node(c.name);
    ASSERT_TRUE(node);
    EXPECT_EQ(Ends(ObjectRectOf(view.Get(), c.column, c.row)), Ends(node->rect));
  }
  // Registrar pedido flows right into Verificar stock. The flow of the Remito leaves Verificar
  // stock on the same line, to the left and down: the two are spread, the straight one above.
  ComPtr<IZGraphicObject> connector = Graphic(view.Get(), kPedidoFlow, kConnectorFlags);
  ASSERT_TRUE(connector);
  RECT from = ObjectRectOf(view.Get(), 1, 0), to = ObjectRectOf(view.Get(), 2, 0);
  --from.left, --from.top, --to.left, --to.top;
  const LONG middle =
      from.top + static_cast<LONG>((from.bottom - from.top) * static_cast<double>(1.0f / 3.0f));
  RECT ends{};
  connector->GetRect(&ends);
  EXPECT_EQ(Ends(RECT{from.right, middle, to.left, middle}), Ends(ends));
  ComPtr<IZGraphicObjects> labels;
  ASSERT_HR(S_OK, connector->QueryInterface(IidOf<IZGraphicObjects>(), labels.OutVoid()));
  ComPtr<IZGraphicObject> label;
  ASSERT_HR(S_OK, labels->Item(0, label.Out()));
  ComPtr<IZDgmObject> component;
  ASSERT_HR(S_OK, label->get_DgmObject(component.Out()));
  EXPECT_EQ("Formulario de Pedido", TextOf(component.Get()));
  ASSERT_TRUE(
      SaveWindowImagePng(WindowOf(view.Get()), (UiTestOutputDir() + "/flowchart_pedidos.png").c_str()));
}

TEST_F(FlowChartStandinTest, ANodeDroppedOnAnEmptyCellMovesThereAndTwoNodesStay) {
  ComPtr<IZViewDiagram> view = ShowDiagram("pr.pedidos");
  ASSERT_TRUE(view);
  ComPtr<IDropTarget> target;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IDropTarget>(), target.OutVoid()));
  ComPtr<IDataObject> self;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IDataObject>(), self.OutVoid()));
  ComPtr<IZDiagram> diagram;
  ASSERT_HR(S_OK, view->get_Diagram(diagram.Out()));
  const POINTL empty = ScreenPoint(view.Get(), Middle(ObjectRectOf(view.Get(), 0, 1)));

  // Two nodes selected: nothing moves.
  ComPtr<IZGraphicObject> received = Graphic(view.Get(), "Pedido recibido", kNodeFlags);
  ComPtr<IZGraphicObject> registered = Graphic(view.Get(), "Registrar pedido", kNodeFlags);
  ASSERT_TRUE(received && registered);
  ASSERT_HR(S_OK, received->put_Selected(VARIANT_TRUE));
  ASSERT_HR(S_OK, registered->put_Selected(VARIANT_TRUE));
  DWORD effect = 7;
  EXPECT_HR(S_OK, target->Drop(self.Get(), 0, empty, &effect));
  EXPECT_EQ(DROPEFFECT_NONE, effect);
  ASSERT_HR(S_OK, diagram->Flush());
  EXPECT_EQ(0, CellReadBack("pr.pedidos", "Pedido recibido").y);

  // One: it moves to the cell under the point, as another workspace reads.
  ASSERT_HR(S_OK, registered->put_Selected(VARIANT_FALSE));
  effect = 7;
  EXPECT_HR(S_OK, target->Drop(self.Get(), 0, empty, &effect));
  EXPECT_EQ(DROPEFFECT_COPY, effect);
  ASSERT_HR(S_OK, diagram->Flush());
  const POINT cell = CellReadBack("pr.pedidos", "Pedido recibido");
  EXPECT_EQ(0, cell.x);
  EXPECT_EQ(1, cell.y);
  // The view lays itself out anew: the node now shows in that cell.
  PumpUntilIdle();
  const Placed* moved = ArrangedIn(view.Get()).Node("Pedido recibido");
  ASSERT_TRUE(moved);
  EXPECT_EQ(Ends(ObjectRectOf(view.Get(), 0, 1)), Ends(moved->rect));
}

// Dragged with the mouse, a node lands in the empty cell under the pointer; the drag ends
// with the diagram's flush, so another workspace reads it there.
TEST_F(FlowChartStandinTest, ANodeDraggedToAnEmptyCellIsStoredThere) {
  ComPtr<IZViewDiagram> view = ShowDiagram("pr.pedidos");
  ASSERT_TRUE(view);
  HWND window = WindowOf(view.Get());
  ComPtr<IZGraphicObject> delivered = Graphic(view.Get(), "Pedido entregado", kNodeFlags);
  ASSERT_TRUE(delivered);
  RECT box{};
  delivered->GetRect(&box);
  const POINT from = Middle(box), to = Middle(ObjectRectOf(view.Get(), 0, 1));
  server_.ClearCalls();
  SyntheticMouseDown(window, from.x, from.y);
  PumpUntilIdle();
  SyntheticMouseMove(window, from.x + GetSystemMetrics(SM_CXDRAG) + 5, from.y);
  SyntheticMouseMove(window, to.x, to.y);
  SyntheticMouseMove(window, to.x + 1, to.y);
  SyntheticMouseUp(window, to.x + 1, to.y);
  PumpUntilIdle();
  size_t flushes = 0;
  for (const auto& call : server_.Calls()) flushes += call.action == "Flush";
  EXPECT_EQ(1u, flushes);
  const POINT cell = CellReadBack("pr.pedidos", "Pedido entregado");
  EXPECT_EQ(0, cell.x);
  EXPECT_EQ(1, cell.y);
  EXPECT_EQ(nullptr, GetCapture());
}

TEST_F(FlowChartStandinTest, ObjectsOfAnotherViewAreInsertedWithCtrlAndMovedWithoutKeys) {
  ComPtr<IZViewDiagram> view = ShowDiagram("pr.pedidos");
  ASSERT_TRUE(view);
  ComPtr<IDropTarget> target;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IDropTarget>(), target.OutVoid()));
  const POINTL empty = ScreenPoint(view.Get(), Middle(ObjectRectOf(view.Get(), 0, 1)));
  ComPtr<IZDiagram> diagram;
  ASSERT_HR(S_OK, view->get_Diagram(diagram.Out()));

  ComPtr<IDataObject> manual = OtherViewSelecting({FolderChild("carpeta.documentos", "Manual de Calidad")});
  DWORD effect = 7;
  EXPECT_HR(S_OK, target->Drop(manual.Get(), MK_CONTROL, empty, &effect));
  EXPECT_EQ(DROPEFFECT_COPY, effect);
  ASSERT_HR(S_OK, diagram->Flush());
  EXPECT_EQ(1u, Relations(ZIdKey(".rinvoke_fc"), "pr.pedidos", "dc.manual"));

  // Ctrl and Shift, or Alt alone, take nothing.
  ComPtr<IDataObject> form = OtherViewSelecting({FolderChild("carpeta.documentos", "Remito")});
  for (DWORD keys : {DWORD{MK_CONTROL | MK_SHIFT}, DWORD{MK_ALT}}) {
    effect = 7;
    EXPECT_HR(S_OK, target->Drop(form.Get(), keys, empty, &effect));
    EXPECT_EQ(DROPEFFECT_NONE, effect);
  }
  // No key: moved under the process, reported as a copy so the source keeps it.
  effect = 7;
  EXPECT_HR(S_OK, target->Drop(form.Get(), 0, empty, &effect));
  EXPECT_EQ(DROPEFFECT_COPY, effect);
  ASSERT_HR(S_OK, diagram->Flush());
  const auto remito = server_.Find(zelvo::kbserver::SampleId("frm.remito"), zelvo::kbserver::kAdminStateId);
  ASSERT_TRUE(remito);
  EXPECT_TRUE(InlineIsEqualZID(zelvo::kbserver::SampleId("pr.pedidos"), remito->parent));
}

TEST_F(FlowChartStandinTest, ObjectsDroppedOnANodeWithoutComponentMakeOneFlowEach) {
  // An activity's signature: its flows are the bare connections, no dialog is asked.
  ComPtr<IZViewDiagram> signature = ShowDiagram("ac.registrar");
  ASSERT_TRUE(signature);
  ComPtr<IDropTarget> target;
  ASSERT_HR(S_OK, signature->QueryInterface(IidOf<IDropTarget>(), target.OutVoid()));
  ComPtr<IZGraphicObject> form = Graphic(signature.Get(), "Formulario de Pedido", kNodeFlags);
  ASSERT_TRUE(form);
  RECT box{};
  form->GetRect(&box);
  ComPtr<IDataObject> dropped = OtherViewSelecting(
      {FolderChild("carpeta.documentos", "Manual de Calidad"), FolderChild("carpeta.documentos", "Remito")});
  DWORD effect = 7;
  EXPECT_HR(S_OK, target->Drop(dropped.Get(), 0, ScreenPoint(signature.Get(), Middle(box)), &effect));
  EXPECT_EQ(DROPEFFECT_COPY, effect);
  ComPtr<IZDiagram> diagram;
  ASSERT_HR(S_OK, signature->get_Diagram(diagram.Out()));
  ASSERT_HR(S_OK, diagram->Flush());
  EXPECT_EQ(0, ObjectsDialog().shown);
  EXPECT_EQ(1u, Relations(ZKEY_RFLW, "dc.manual", "frm.pedido"));
  EXPECT_EQ(1u, Relations(ZKEY_RFLW, "frm.remito", "frm.pedido"));
}

TEST_F(FlowChartStandinTest, AFlowchartsFlowsIntoANodeCarryTheComponentChosenInTheObjectsDialog) {
  ComPtr<IZViewDiagram> view = ShowDiagram("pr.pedidos");
  ASSERT_TRUE(view);
  ComPtr<IDropTarget> target;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IDropTarget>(), target.OutVoid()));
  ComPtr<IZGraphicObject> prepare = Graphic(view.Get(), "Preparar envío", kNodeFlags);
  ASSERT_TRUE(prepare);
  RECT box{};
  prepare->GetRect(&box);
  const POINTL on_node = ScreenPoint(view.Get(), Middle(box));
  ComPtr<IDataObject> dropped = OtherViewSelecting({FolderChild("carpeta.documentos", "Manual de Calidad")});
  ComPtr<IZDiagram> diagram;
  ASSERT_HR(S_OK, view->get_Diagram(diagram.Out()));

  // Until the dialog's library exists, the drop fails with its missing class.
  DWORD effect = 7;
  EXPECT_HR(REGDB_E_CLASSNOTREG, target->Drop(dropped.Get(), 0, on_node, &effect));
  EXPECT_EQ(DROPEFFECT_NONE, effect);

  // A cancel makes no flow.
  ObjectsDialog().present = true;
  ObjectsDialog().ok = false;
  effect = 7;
  EXPECT_HR(S_OK, target->Drop(dropped.Get(), 0, on_node, &effect));
  EXPECT_EQ(DROPEFFECT_COPY, effect);
  EXPECT_EQ(1, ObjectsDialog().shown);
  EXPECT_TRUE(ObjectsDialog().has_workspace);
  EXPECT_GT(ObjectsDialog().classes_offered, 0);
  EXPECT_EQ(VARIANT_FALSE, ObjectsDialog().multi_select);
  ASSERT_HR(S_OK, diagram->Flush());
  EXPECT_EQ(0u, Relations(ZKEY_RFLW, "dc.manual", "ac.preparar"));

  // OK with the form chosen: the flow carries it.
  ObjectsDialog().ok = true;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZDgmObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDgmObjects>(),
                                   ObjectsDialog().chosen.OutVoid()));
  ASSERT_HR(S_OK, ObjectsDialog().chosen->Add(FolderChild("carpeta.documentos", "Remito").Get()));
  effect = 7;
  EXPECT_HR(S_OK, target->Drop(dropped.Get(), 0, on_node, &effect));
  EXPECT_EQ(DROPEFFECT_COPY, effect);
  ASSERT_HR(S_OK, diagram->Flush());
  EXPECT_EQ(1u, Relations(ZKEY_RFLW, "dc.manual", "ac.preparar"));
  size_t carried = 0;
  for (const auto& record : server_.Objects()) {
    carried += InlineIsEqualZID(record.cls, ZKEY_FLW) &&
               InlineIsEqualZID(record.child, zelvo::kbserver::SampleId("frm.remito")) &&
               record.delete_date == 0;
  }
  EXPECT_EQ(2u, carried) << "the sample's Remito flow and the new one";
}

TEST_F(FlowChartStandinTest, AltFlowTogglesOnlyTheSelectedFlowAndFlushes) {
  ComPtr<IZViewDiagram> view = ShowDiagram("pr.pedidos");
  ASSERT_TRUE(view);
  ComPtr<IZViewCommand> commands;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IZViewCommand>(), commands.OutVoid()));
  LONG state = -1;
  EXPECT_HR(S_OK, commands->UpdateCommand(zlvCmdAltFlow, &state));
  EXPECT_EQ(1, state) << "nothing selected";

  ComPtr<IZGraphicObject> pedido = Graphic(view.Get(), kPedidoFlow, kConnectorFlags);
  ComPtr<IZGraphicObject> node = Graphic(view.Get(), "Registrar pedido", kNodeFlags);
  ASSERT_TRUE(pedido && node);
  ASSERT_HR(S_OK, pedido->put_Selected(VARIANT_TRUE));
  ASSERT_HR(S_OK, node->put_Selected(VARIANT_TRUE));
  EXPECT_HR(S_OK, commands->UpdateCommand(zlvCmdAltFlow, &state));
  EXPECT_EQ(3, state);
  EXPECT_HR(S_OK, commands->UpdateCommand(zlvCmdAltText, &state));
  EXPECT_EQ(3, state);
  server_.ClearCalls();
  ASSERT_HR(S_OK, commands->Command(zlvCmdAltFlow));
  size_t flushes = 0;
  for (const auto& call : server_.Calls()) flushes += call.action == "Flush";
  EXPECT_EQ(1u, flushes);

  // Read back: the form's flow is alternate now, the stock's is not.
  ComPtr<IZWorkspace> other;
  ASSERT_HR(S_OK, knowledge_base_->CreateWorkspace(nullptr, 0, nullptr, other.Out()));
  ComPtr<IZViewDiagram> again = Host(CLSID_ZViewDgmFlowChart);
  ASSERT_HR(S_OK, again->putref_Diagram(Diagram("pr.pedidos", other.Get()).Get()));
  PumpUntilIdle();
  for (const char* flow : {kPedidoFlow, kRemitoFlow}) {
    SCOPED_TRACE(flow);
    ComPtr<IZGraphicObject> connector = Graphic(again.Get(), flow, kConnectorFlags);
    ASSERT_TRUE(connector);
    ComPtr<IZDgmObject> dgm;
    ASSERT_HR(S_OK, connector->get_DgmObject(dgm.Out()));
    ComPtr<IZDgmFlow> as_flow;
    ASSERT_HR(S_OK, dgm->QueryInterface(IidOf<IZDgmFlow>(), as_flow.OutVoid()));
    VARIANT_BOOL alternate = VARIANT_FALSE;
    as_flow->get_Alternate(&alternate);
    EXPECT_EQ(flow == kPedidoFlow ? VARIANT_TRUE : VARIANT_FALSE, alternate);
  }

  // A read-only view writes nothing.
  ASSERT_HR(S_OK, view->put_ReadOnly(VARIANT_TRUE));
  EXPECT_HR(S_OK, commands->UpdateCommand(zlvCmdAltFlow, &state));
  EXPECT_EQ(1, state);
  server_.ClearCalls();
  EXPECT_HR(S_FALSE, commands->Command(zlvCmdAltFlow));
  EXPECT_TRUE(server_.Calls().empty());
}

TEST_F(FlowChartStandinTest, CommandStatesAndDragOverEffects) {
  ComPtr<IZViewDiagram> view = ShowDiagram("pr.pedidos");
  ASSERT_TRUE(view);
  ComPtr<IZViewCommand> commands;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IZViewCommand>(), commands.OutVoid()));
  LONG state = -1;
  EXPECT_HR(S_OK, commands->UpdateCommand(zlvCmdViewSmall, &state));
  EXPECT_EQ(0, state);
  EXPECT_HR(S_OK, commands->UpdateCommand(zlvCmdViewUsedPositions, &state));
  EXPECT_EQ(3, state);
  ASSERT_HR(S_OK, commands->Command(zlvCmdViewUsedPositions));
  EXPECT_HR(S_OK, commands->UpdateCommand(zlvCmdViewUsedPositions, &state));
  EXPECT_EQ(7, state);

  ComPtr<IDropTarget> target;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IDropTarget>(), target.OutVoid()));
  struct Case {
    DWORD keys;
    DWORD effect;
  };
  const Case kCases[] = {
      {0, DROPEFFECT_MOVE},
      {MK_SHIFT, DROPEFFECT_MOVE},
      {MK_CONTROL, DROPEFFECT_COPY},
      {MK_CONTROL | MK_ALT, DROPEFFECT_COPY},
      {MK_SHIFT | MK_ALT, DROPEFFECT_COPY},
      {MK_CONTROL | MK_SHIFT, DROPEFFECT_NONE},
      {MK_ALT, DROPEFFECT_NONE},
  };
  const POINTL inside = ScreenPoint(view.Get(), POINT{200, 150});
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.keys);
    DWORD effect = 7;
    EXPECT_HR(S_OK, target->DragOver(MK_LBUTTON | c.keys, inside, &effect));
    EXPECT_EQ(c.effect, effect);
  }
  ASSERT_HR(S_OK, view->put_ReadOnly(VARIANT_TRUE));
  DWORD effect = 7;
  EXPECT_HR(S_FALSE, target->DragOver(MK_LBUTTON, inside, &effect));
  EXPECT_EQ(DROPEFFECT_NONE, effect);
}

}  // namespace
}  // namespace zctldgm_test

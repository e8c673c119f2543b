// The FlowChart grid over the sample's processes on the stand-in server: nodes placed from the
// stored table, unknown ones beyond the extents, moves that grow the table, content that is no
// table, drops on the grid, grid flows and their hidden levels.
#include "diagrams/src/activity_elements.h"
#include "diagrams/src/flowchart_nodes.h"
#include "node_test_support.h"

namespace zdiagram_test {
namespace {

using zelvo::zdiagram::CZDgmFlowChartRootNode;

constexpr ZID kFlowChartClasses[] = {ZIdKey(".ac"), ZIdKey(".flow_evt_ini"), ZIdKey(".flow_evt_int"),
                                     ZIdKey(".flow_evt_end"), ZIdKey(".rinvoke_fc")};

tagPOINT PointOf(IZDgmObject* node) {
  ComPtr<IZPoint> point;
  tagPOINT at{-1, -1};
  EXPECT_HR(S_OK, node->QueryInterface(IidOf<IZPoint>(), point.OutVoid()));
  if (point) {
    EXPECT_HR(S_OK, point->GetPoint(&at));
  }
  return at;
}

HRESULT MoveTo(IZDgmObject* node, LONG x, LONG y) {
  ComPtr<IZPoint> point;
  HRESULT hr = node->QueryInterface(IidOf<IZPoint>(), point.OutVoid());
  if (FAILED(hr)) return hr;
  return point->SetPoint(tagPOINT{x, y});
}

class FlowChartTest : public DiagramTest {
 protected:
  /// The grid of key: a flowchart (flows with components) or a signature.
  void Open(const char* key, bool flowchart = true) {
    diagram_ = NewDiagram();
    diagram_->type_name = flowchart ? u"ZDgmFlowChart" : u"ZDgmSignature";
    diagram_->relation_classes.assign(std::begin(kFlowChartClasses),
                                      std::end(kFlowChartClasses) - (flowchart ? 0 : 1));
    ASSERT_HR(S_OK, diagram_->CreateFromObject(Get(key).Get(), nullptr, nullptr));
    Rebuild(key, flowchart);
  }
  void Rebuild(const char* key, bool flowchart = true) {
    root_.Reset();
    ASSERT_HR(S_OK, CZDgmFlowChartRootNode::Build(Get(key).Get(), diagram_->content(), flowchart, &root_));
  }
  /// The grid node that shows the object named name.
  ComPtr<IZDgmObject> Node(const std::string& name) {
    for (auto& child : ChildrenOf(root_.Get())) {
      if (UserName(child.Get()) == name) return child;
    }
    ADD_FAILURE() << "no node for " << name;
    return {};
  }
  std::vector<ComPtr<IZDgmObject>> FlowsOf(IZDgmObject* node, bool inner) {
    ComPtr<IZDgmFlows> flows;
    ComPtr<IZDgmObjects> list;
    EXPECT_HR(S_OK, node->QueryInterface(IidOf<IZDgmFlows>(), flows.OutVoid()));
    if (flows) {
      EXPECT_HR(S_OK, inner ? flows->get_InnerFlows(list.Out()) : flows->get_OuterFlows(list.Out()));
    }
    return Items(list.Get());
  }

  ComPtr<TestDiagram> diagram_;
  ComPtr<IZDgmObject> root_;
};

TEST_F(FlowChartTest, NodesArePlacedFromTheTable) {
  Open("pr.pedidos");
  struct Case {
    const char* name;
    LONG x, y;
  };
  const Case cases[] = {{"Pedido recibido", 0, 0},
                        {"Registrar pedido", 1, 0},
                        {"Verificar stock", 2, 0},
                        {"Preparar envío", 1, 1},
                        {"Pedido entregado", 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IZDgmObject> node = Node(c.name);
    ASSERT_TRUE(node);
    tagPOINT at = PointOf(node.Get());
    EXPECT_EQ(c.x, at.x);
    EXPECT_EQ(c.y, at.y);
  }
  // The customer, linked to the process, is not in the table: beyond every cell given out.
  tagPOINT customer = PointOf(Node("Cliente").Get());
  EXPECT_GT(customer.x, 2);
  EXPECT_GT(customer.y, 1);
  // A flow of the grid joins two grid nodes: it leaves one and enters the other.
  auto outer = FlowsOf(Node("Registrar pedido").Get(), false);
  ASSERT_EQ(1u, outer.size());
  auto inner = FlowsOf(Node("Verificar stock").Get(), true);
  ASSERT_EQ(1u, inner.size());
  EXPECT_EQ(outer[0].Get(), inner[0].Get());
  ComPtr<IZDgmFlow> flow;
  ASSERT_HR(S_OK, outer[0]->QueryInterface(IidOf<IZDgmFlow>(), flow.OutVoid()));
  ComPtr<IZDgmObject> target, component;
  ASSERT_HR(S_OK, flow->get_Target(target.Out()));
  EXPECT_EQ("Verificar stock", UserName(target.Get()));
  ASSERT_HR(S_OK, flow->get_Component(component.Out()));
  EXPECT_EQ("Formulario de Pedido", TextOf(component.Get()));
  ZDgmFlowFormat format = zlvDgmFlowOuter;
  EXPECT_HR(S_OK, flow->get_Format(&format));
  EXPECT_EQ(zlvDgmFlowNothing, format);
  // A flow kept after its grid is gone no longer points at the grid's nodes.
  root_.Reset();
  target.Reset();
  inner.clear();
  ComPtr<IZDgmObject> source;
  EXPECT_HR(S_OK, flow->get_Source(source.Out()));
  EXPECT_FALSE(source);
}

TEST_F(FlowChartTest, ASignatureOnAnEmptyTable) {
  Open("pr.facturacion", false);
  ComPtr<IZDgmObject> emit = Node("Emitir factura"), collect = Node("Cobrar");
  tagPOINT first = PointOf(emit.Get()), second = PointOf(collect.Get());
  EXPECT_EQ(1, first.x);
  EXPECT_EQ(1, first.y);
  EXPECT_EQ(2, second.x);
  EXPECT_EQ(2, second.y);
  // Its flows are the connections themselves, without components.
  auto outer = FlowsOf(emit.Get(), false);
  ASSERT_EQ(1u, outer.size());
  ComPtr<IZDgmFlow> flow;
  ASSERT_HR(S_OK, outer[0]->QueryInterface(IidOf<IZDgmFlow>(), flow.OutVoid()));
  ComPtr<IZDgmObject> component;
  EXPECT_HR(E_FAIL, flow->get_Component(component.Out()));
  ComPtr<IZDgmFlows> flows;
  ASSERT_HR(S_OK, emit->QueryInterface(IidOf<IZDgmFlows>(), flows.OutVoid()));
  VARIANT_BOOL has = VARIANT_TRUE;
  EXPECT_HR(S_FALSE, flows->get_HasComponent(&has));
  EXPECT_EQ(VARIANT_FALSE, has);
}

TEST_F(FlowChartTest, MovesGrowTheTableAndClearTheCellLeft) {
  Open("pr.pedidos");
  ComPtr<IZDgmObject> node = Node("Registrar pedido");
  ASSERT_HR(S_OK, MoveTo(node.Get(), 4, 3));
  // A second move before the grid is built again clears the cell of the first.
  ASSERT_HR(S_OK, MoveTo(node.Get(), 0, 2));
  EXPECT_EQ(0, PointOf(node.Get()).x);
  ASSERT_HR(S_OK, ws_->Flush());
  const std::string stored = ServerContent("pr.pedidos");
  const std::string id = IdTextUtf8("ac.registrar");
  size_t count = 0;
  for (size_t at = stored.find(id); at != std::string::npos; at = stored.find(id, at + 1)) ++count;
  EXPECT_EQ(1u, count) << stored;
  Rebuild("pr.pedidos");
  tagPOINT at = PointOf(Node("Registrar pedido").Get());
  EXPECT_EQ(0, at.x);
  EXPECT_EQ(2, at.y);
  at = PointOf(Node("Verificar stock").Get());
  EXPECT_EQ(2, at.x);
  EXPECT_EQ(0, at.y);
  // Four rows and five columns now: the table grew to the farthest cell asked for.
  ComPtr<IZXMLTable> table;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZXMLTable, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZXMLTable>(),
                                   table.OutVoid()));
  ComPtr<IStream> stream;
  ASSERT_HR(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()));
  ASSERT_HR(S_OK, stream->Write(stored.data(), static_cast<ULONG>(stored.size()), nullptr));
  ASSERT_HR(S_OK, stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr));
  ASSERT_HR(S_OK, table->Load(stream.Get()));
  LONG rows = 0, columns = 0;
  table->GetRows(&rows);
  table->GetColumns(&columns);
  EXPECT_EQ(4, rows);
  EXPECT_EQ(5, columns);
  EXPECT_HR(E_INVALIDARG, MoveTo(node.Get(), -1, 0));
  EXPECT_HR(E_INVALIDARG, MoveTo(node.Get(), 0, zelvo::zdiagram::kMaxGridExtent));
}

TEST_F(FlowChartTest, KeysInTheBracedFormAndContentThatIsNoTable) {
  OLECHAR braced[40] = {};
  StringFromGUID2(SampleId("ac.verificar"), braced, 40);
  SetContent(Get("pr.pedidos").Get(),
             "<TABLE><TR><TD key=\"0\"/><TD key=\"" + Utf16ToUtf8(braced) + "\"/></TR></TABLE>");
  Open("pr.pedidos");
  tagPOINT at = PointOf(Node("Verificar stock").Get());
  EXPECT_EQ(1, at.x);
  EXPECT_EQ(0, at.y);
  for (const char* content : {"esto no es una tabla", "<Ac><Root/></Ac>"}) {
    SCOPED_TRACE(content);
    SetContent(Get("pr.pedidos").Get(), content);
    Open("pr.pedidos");
    // Still a grid, every node placed anew; a move leaves the content as it was.
    at = PointOf(Node("Verificar stock").Get());
    EXPECT_GT(at.x, 0);
    EXPECT_HR(zelvo::zdiagram::ZDGM_E_NOT_A_DOCUMENT, MoveTo(Node("Registrar pedido").Get(), 0, 0));
    ASSERT_HR(S_OK, ws_->Flush());
    EXPECT_EQ(content, ServerContent("pr.pedidos"));
  }
}

TEST_F(FlowChartTest, ATableOfShortRowsAndALongLastOne) {
  // 20,000 rows of one cell, then one of 20,000 cells: the column count is the last row's, and
  // the keys are read in the time of the cells there are.
  std::string table = "<TABLE>";
  for (int r = 0; r < 20000; ++r) table += "<TR><TD/></TR>";
  table += "<TR>";
  for (int c = 0; c < 19999; ++c) table += "<TD/>";
  table += "<TD key=\"" + IdTextUtf8("ac.verificar") + "\"/></TR></TABLE>";
  SetContent(Get("pr.pedidos").Get(), table);
  Open("pr.pedidos");
  tagPOINT at = PointOf(Node("Verificar stock").Get());
  EXPECT_EQ(19999, at.x);
  EXPECT_EQ(20000, at.y);
}

TEST_F(FlowChartTest, DropsOnTheGrid) {
  Open("pr.pedidos");
  auto activity = Outsider(ws_.Get(), "ac.cobrar");
  auto manual = Outsider(ws_.Get(), "dc.manual");
  EXPECT_HR(E_NOTIMPL,
            NodeOf(root_.Get())->InsertObjects(ListOf({activity.Get(), manual.Get()}).Get(), nullptr, 0));
  ASSERT_HR(S_OK, ws_->Flush());
  size_t manual_links = 0, activity_links = 0;
  for (const auto& record : server_.Objects()) {
    if (!InlineIsEqualZID(record.cls, ZIdKey(".rinvoke_fc")) ||
        !InlineIsEqualZID(record.parent, SampleId("pr.pedidos")))
      continue;
    manual_links += InlineIsEqualZID(record.child, SampleId("dc.manual"));
    activity_links += InlineIsEqualZID(record.child, SampleId("ac.cobrar"));
  }
  EXPECT_EQ(1u, manual_links);
  EXPECT_EQ(0u, activity_links);
  Rebuild("pr.pedidos");
  EXPECT_TRUE(Node("Manual de Calidad"));
  // Grid nodes take no objects and the grid is not sorted.
  EXPECT_HR(zelvo::zdiagram::ZDGM_E_NO_INSERT,
            NodeOf(Node("Registrar pedido").Get())->InsertObjects(nullptr, nullptr, 0));
  EXPECT_HR(zelvo::zdiagram::ZDGM_E_NO_SORT, NodeOf(root_.Get())->SortObjects(ListOf({}).Get(), 0));
}

TEST_F(FlowChartTest, AFlowDrawnTwiceBeforeAFlushMakesOneConnection) {
  Open("pr.pedidos");
  ComPtr<IZDgmObject> from = Node("Pedido recibido");
  ComPtr<IZDgmObject> to = Node("Verificar stock");
  ASSERT_TRUE(from && to);
  ComPtr<IZDgmFlows> flows;
  ASSERT_HR(S_OK, from->QueryInterface(IidOf<IZDgmFlows>(), flows.OutVoid()));
  for (int drawn = 0; drawn < 2; ++drawn) {
    SCOPED_TRACE(drawn);
    ASSERT_HR(S_OK, flows->CreateOuterFlow(nullptr, to.Get()));
  }
  ASSERT_HR(S_OK, ws_->Flush());
  size_t connections = 0;
  for (const auto& record : server_.Objects()) {
    connections += InlineIsEqualZID(record.cls, ZKEY_RFLW) &&
                   InlineIsEqualZID(record.parent, SampleId("ev.pedido.recibido")) &&
                   InlineIsEqualZID(record.child, SampleId("ac.verificar"));
  }
  EXPECT_EQ(1u, connections);
}

TEST_F(FlowChartTest, AFlowIsAtLeastAsHiddenAsItsEnds) {
  Open("pr.pedidos");
  ASSERT_HR(S_OK, diagram_->content()->PutVision(Get("vis.pedidos.stock").Get()));
  Rebuild("pr.pedidos");
  SHORT level = 0;
  ComPtr<IZDgmObject> preparar = Node("Preparar envío");
  ASSERT_HR(S_OK, preparar->get_HiddenLevel(&level));
  EXPECT_EQ(1, level);
  auto inner = FlowsOf(preparar.Get(), true);
  ASSERT_EQ(1u, inner.size());
  level = 0;
  ASSERT_HR(S_OK, inner[0]->get_HiddenLevel(&level));
  EXPECT_GE(level, 1);
  auto outer = FlowsOf(Node("Registrar pedido").Get(), false);
  ASSERT_EQ(1u, outer.size());
  level = 5;
  ASSERT_HR(S_OK, outer[0]->get_HiddenLevel(&level));
  EXPECT_EQ(0, level);
}

}  // namespace
}  // namespace zdiagram_test

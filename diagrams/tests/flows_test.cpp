// Flows of an activity and the making of flows, over the sample on the stand-in server: the
// flows that leave and enter an activity, their ends and components, their drawing
// attributes, and flows made between objects.
#include <functional>
#include <set>

#include "diagrams/src/activity_nodes.h"
#include "node_test_support.h"

namespace zdiagram_test {
namespace {

using zelvo::zdiagram::CZDgmActivityRootNode;

ComPtr<IZDgmFlow> FlowOf(IZDgmObject* node) {
  ComPtr<IZDgmFlow> flow;
  EXPECT_HR(S_OK, node->QueryInterface(IidOf<IZDgmFlow>(), flow.OutVoid()));
  return flow;
}

class FlowsTest : public DiagramTest {
 protected:
  /// The root of an Activity diagram over key, built over the objects of the whole process so
  /// that flows entering the activity are read too.
  ComPtr<IZDgmFlows> Open(const char* key) {
    ComPtr<IZObjects> objects;
    EXPECT_HR(S_OK, ws_->ReadDiagram(Bstr(u"ZDgmFlowChart").Get(), SampleId("pr.pedidos"), nullptr,
                                     zlvReadDefault, objects.Out()));
    diagram_ = NewDiagram();
    diagram_->type_name = u"ZDgmActivity";
    diagram_->relation_classes = {ZIdKey(".rinvoke")};
    EXPECT_HR(S_OK, diagram_->CreateFromObject(Get(key).Get(), objects.Get(), nullptr));
    // Cleared first so that a failed Build leaves root_ empty; Open then returns an empty pointer,
    // which a caller can test before it uses the flows.
    root_.Reset();
    EXPECT_HR(S_OK, CZDgmActivityRootNode::Build(Get(key).Get(), diagram_->content(), &root_));
    ComPtr<IZDgmFlows> flows;
    if (root_) {
      EXPECT_HR(S_OK, root_->QueryInterface(IidOf<IZDgmFlows>(), flows.OutVoid()));
    }
    return flows;
  }
  std::vector<ComPtr<IZDgmObject>> Outer(IZDgmFlows* flows) {
    ComPtr<IZDgmObjects> list;
    EXPECT_HR(S_OK, flows->get_OuterFlows(list.Out()));
    return Items(list.Get());
  }
  std::vector<ComPtr<IZDgmObject>> Inner(IZDgmFlows* flows) {
    ComPtr<IZDgmObjects> list;
    EXPECT_HR(S_OK, flows->get_InnerFlows(list.Out()));
    return Items(list.Get());
  }
  /// The records of class under parent on the server, by child.
  std::vector<zelvo::kbserver::ObjectRecord> Under(REFZID cls, REFZID parent) {
    std::vector<zelvo::kbserver::ObjectRecord> found;
    for (const auto& record : server_.Objects()) {
      // Matches class and parent only. delete_date is not looked at, so a caller that cares
      // whether a record is deleted has to check that itself.
      if (InlineIsEqualZID(record.cls, cls) && InlineIsEqualZID(record.parent, parent))
        found.push_back(record);
    }
    return found;
  }

  // Both belong to the latest Open, which replaces them; a test that opens a second activity no
  // longer holds the first root here.
  ComPtr<TestDiagram> diagram_;
  ComPtr<IZDgmObject> root_;
};

TEST_F(FlowsTest, TheOuterFlowOfRegistrarPedido) {
  ComPtr<IZDgmFlows> flows = Open("ac.registrar");
  ASSERT_TRUE(flows);
  VARIANT_BOOL has = VARIANT_FALSE;
  EXPECT_HR(S_OK, flows->get_HasComponent(&has));
  EXPECT_EQ(VARIANT_TRUE, has);
  auto outer = Outer(flows.Get());
  ASSERT_EQ(1u, outer.size());
  ComPtr<IZDgmFlow> flow = FlowOf(outer[0].Get());
  // Starts at a value other than the expected one, so the check fails if get_Format does not
  // write.
  ZDgmFlowFormat format = zlvDgmFlowNothing;
  EXPECT_HR(S_OK, flow->get_Format(&format));
  EXPECT_EQ(zlvDgmFlowOuter, format);
  ComPtr<IZDgmObject> source, target, component;
  ASSERT_HR(S_OK, flow->get_Source(source.Out()));
  // The near end of the flow is the diagram's own root node, the same pointer; the far end is a
  // different node, recognised by its text and key.
  EXPECT_EQ(root_.Get(), source.Get());
  ASSERT_HR(S_OK, flow->get_Target(target.Out()));
  EXPECT_EQ("Verificar stock", TextOf(target.Get()));
  Bstr key;
  EXPECT_HR(S_OK, target->get_Key(key.Out()));
  EXPECT_EQ(IdText(SampleId("ac.verificar")), std::u16string(key.Get(), SysStringLen(key.Get())));
  ASSERT_HR(S_OK, flow->get_Component(component.Out()));
  EXPECT_EQ("Formulario de Pedido", TextOf(component.Get()));
  // A component node has no key to give, unlike the target above.
  EXPECT_HR(E_FAIL, component->get_Key(key.Out()));
  // The flow's text: its component, then its ends.
  EXPECT_EQ("Formulario de Pedido de Registrar pedido a Verificar stock", TextOf(outer[0].Get()));
  ComPtr<IZObject> user;
  ASSERT_HR(S_OK, outer[0]->get_UserObject(user.Out()));
  // The object behind a flow node is the .flw record, not the connection above it, so two flows on
  // one connection have different user objects.
  EXPECT_EQ(IdText(SampleId("flw.pedido")), [&] {
    Bstr id;
    user->GetString(ZMASK_ID, id.Out());
    return std::u16string(id.Get(), SysStringLen(id.Get()));
  }());
  // A connection without flows below it (from the start event) gives no inner flow.
  EXPECT_TRUE(Inner(flows.Get()).empty());
  // Flow and end nodes refuse what does not apply to them.
  for (IZDgmObject* node : {outer[0].Get(), target.Get(), component.Get()}) {
    ComPtr<IZObjects> classes;
    EXPECT_HR(E_UNEXPECTED, NodeOf(node)->GetChildClasses(classes.Out()));
    EXPECT_HR(E_UNEXPECTED, NodeOf(node)->InsertObjects(nullptr, nullptr, 0));
  }
  // The text is put together from the component and the ends, so it cannot be set.
  EXPECT_HR(E_UNEXPECTED, outer[0]->put_Text(Bstr(u"x").Get()));
}

TEST_F(FlowsTest, TwoFlowsOnOneConnectionAndFlowsThatEnter) {
  // Adds a second .flw record below the connection that already carries "Formulario de Pedido".
  // Both flows then share their ends and differ only in the component.
  CreateRelation(ws_.Get(), ZIdKey(".flw"), SampleId("flujo.registro"), SampleId("frm.remito"));
  ASSERT_HR(S_OK, ws_->Flush());
  ComPtr<IZDgmFlows> flows = Open("ac.registrar");
  auto outer = Outer(flows.Get());
  ASSERT_EQ(2u, outer.size());
  // Collected in a set because the test does not rely on the order of the flows.
  std::set<std::string> components;
  for (auto& node : outer) {
    ComPtr<IZDgmObject> target, component;
    ASSERT_HR(S_OK, FlowOf(node.Get())->get_Target(target.Out()));
    EXPECT_EQ("Verificar stock", TextOf(target.Get()));
    ASSERT_HR(S_OK, FlowOf(node.Get())->get_Component(component.Out()));
    components.insert(TextOf(component.Get()));
  }
  // The extra parentheses are needed: the preprocessor would otherwise split the macro's arguments
  // at the comma inside the braces.
  EXPECT_EQ((std::set<std::string>{"Formulario de Pedido", "Remito"}), components);
  // The same flows enter Verificar stock.
  flows = Open("ac.verificar");
  // Seen from the other end, the flows listed as outer for Registrar pedido are inner ones here,
  // and their source is now the far end.
  auto inner = Inner(flows.Get());
  ASSERT_EQ(2u, inner.size());
  ComPtr<IZDgmObject> source;
  ASSERT_HR(S_OK, FlowOf(inner[0].Get())->get_Source(source.Out()));
  EXPECT_EQ("Registrar pedido", TextOf(source.Get()));
  ZDgmFlowFormat format = zlvDgmFlowNothing;
  EXPECT_HR(S_OK, FlowOf(inner[0].Get())->get_Format(&format));
  EXPECT_EQ(zlvDgmFlowInner, format);
}

TEST_F(FlowsTest, TheActivitysOwnReadBringsTheFlowsThatEnterIt) {
  // The connection from the start event has no flow of its own in the sample, and without one it
  // would not be listed as an inner flow.
  CreateRelation(ws_.Get(), ZIdKey(".flw"), SampleId("flujo.inicio"), SampleId("frm.pedido"));
  ASSERT_HR(S_OK, ws_->Flush());
  diagram_ = NewDiagram();
  diagram_->type_name = u"ZDgmActivity";
  // Unlike Open, passes no object list, so the diagram has to read the entering flows for itself.
  ASSERT_HR(S_OK, diagram_->CreateFromObject(Get("ac.registrar").Get(), nullptr, nullptr));
  ASSERT_HR(S_OK, CZDgmActivityRootNode::Build(Get("ac.registrar").Get(), diagram_->content(), &root_));
  ComPtr<IZDgmFlows> flows;
  ASSERT_HR(S_OK, root_->QueryInterface(IidOf<IZDgmFlows>(), flows.OutVoid()));
  auto inner = Inner(flows.Get());
  ASSERT_EQ(1u, inner.size());
  ComPtr<IZDgmObject> source;
  ASSERT_HR(S_OK, FlowOf(inner[0].Get())->get_Source(source.Out()));
  EXPECT_EQ("Pedido recibido", TextOf(source.Get()));
  EXPECT_EQ(1u, Outer(flows.Get()).size());
}

TEST_F(FlowsTest, DrawingAttributesAndTheirStore) {
  ComPtr<IZDgmFlows> flows = Open("ac.registrar");
  auto outer = Outer(flows.Get());
  ASSERT_EQ(1u, outer.size());
  ComPtr<IZDgmFlow> flow = FlowOf(outer[0].Get());
  struct Case {
    const char* name;
    std::function<HRESULT(LONG*)> read;
    // What read gives while the attribute is not stored; it must still return S_OK.
    LONG absent;
    std::function<HRESULT()> write;
    // What read gives after write and a reopening, which need not be the argument: AlternateText
    // is written with 1, which is not VARIANT_TRUE (-1), and must read back as 0.
    LONG written;
  };
  // The lambdas capture flow by reference, so they act on whatever node it holds when they are
  // called. That lets the same table check the flow before the writes and again after it is
  // reopened.
  const Case cases[] = {
      {"Alternate",
       [&](LONG* v) {
         // Starts at 1, which is neither VARIANT_FALSE (0) nor VARIANT_TRUE (-1), so a getter that
         // leaves it alone is noticed.
         VARIANT_BOOL b = 1;
         HRESULT hr = flow->get_Alternate(&b);
         *v = b;
         return hr;
       },
       0, [&] { return flow->put_Alternate(VARIANT_TRUE); }, VARIANT_TRUE},
      {"AlternateText",
       [&](LONG* v) {
         VARIANT_BOOL b = 1;
         HRESULT hr = flow->get_AlternateText(&b);
         *v = b;
         return hr;
       },
       0, [&] { return flow->put_AlternateText(1); }, 0},
      {"TypeLine",
       [&](LONG* v) {
         ZDgmFlowTypeLine t{};
         HRESULT hr = flow->get_TypeLine(&t);
         *v = t;
         return hr;
       },
       zlvDgmFlowTypeSolid, [&] { return flow->put_TypeLine(zlvDgmFlowTypeDot); }, zlvDgmFlowTypeDot},
      {"WidthLine",
       [&](LONG* v) {
         ZDgmFlowWidthLine w{};
         HRESULT hr = flow->get_WidthLine(&w);
         *v = w;
         return hr;
       },
       zlvDgmFlowWidthOne, [&] { return flow->put_WidthLine(zlvDgmFlowWidthFour); }, zlvDgmFlowWidthFour},
      {"ColorLine",
       [&](LONG* v) {
         OLE_COLOR c = 7;
         HRESULT hr = flow->get_ColorLine(&c);
         *v = static_cast<LONG>(c);
         return hr;
       },
       0, [&] { return flow->put_ColorLine(0x00FF8000); }, 0x00FF8000},
      {"BeginArrow",
       [&](LONG* v) {
         ZDgmFlowArrow a{};
         HRESULT hr = flow->get_BeginArrow(&a);
         *v = a;
         return hr;
       },
       zlvDgmFlowArrowRectangle, [&] { return flow->put_BeginArrow(zlvDgmFlowArrowCircle); },
       zlvDgmFlowArrowCircle},
      {"EndArrow",
       [&](LONG* v) {
         ZDgmFlowArrow a{};
         HRESULT hr = flow->get_EndArrow(&a);
         *v = a;
         return hr;
       },
       zlvDgmFlowArrowFilled, [&] { return flow->put_EndArrow(zlvDgmFlowArrowBold); }, zlvDgmFlowArrowBold},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LONG value = -12345;
    EXPECT_HR(S_OK, c.read(&value));
    EXPECT_EQ(c.absent, value);
  }
  Bstr legend;
  EXPECT_HR(S_OK, flow->get_Legend(legend.Out()));
  // A missing legend is a success with a null string, not an error.
  EXPECT_EQ(nullptr, legend.Get());
  EXPECT_HR(E_POINTER, flow->get_EndArrow(nullptr));
  // The activity's flow items do not store line styles; flow nodes do.
  for (const Case& c : cases) ASSERT_HR(S_OK, c.write());
  ASSERT_HR(S_OK, flow->put_Legend(Bstr(u"urgente").Get()));
  ASSERT_HR(S_OK, ws_->Flush());
  // The attributes are kept in the content of the flow's own record, as a ZFlow element, so two
  // flows on one connection can be drawn differently.
  const std::string stored = ServerContent("flw.pedido");
  EXPECT_NE(std::string::npos, stored.find("<ZFlow ")) << stored;
  EXPECT_NE(std::string::npos, stored.find("Legend=\"urgente\"")) << stored;
  flows = Open("ac.registrar");
  outer = Outer(flows.Get());
  ASSERT_EQ(1u, outer.size());
  // From here the table's lambdas read the reopened node instead of the one that was written to.
  flow = FlowOf(outer[0].Get());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LONG value = -12345;
    EXPECT_HR(S_OK, c.read(&value));
    EXPECT_EQ(c.written, value);
  }
  ComPtr<IZDgmObject> component;
  ASSERT_HR(S_OK, flow->get_Component(component.Out()));
  // A stored legend is added in parentheses to the component's text, which was plain "Formulario
  // de Pedido" without one.
  EXPECT_EQ("Formulario de Pedido (urgente)", TextOf(component.Get()));
}

TEST_F(FlowsTest, MakingFlows) {
  // A deleted connection comes back and takes the new flow.
  ComPtr<IZUpdateObject> update;
  ASSERT_HR(S_OK, ws_->UpdateObject(Get("flujo.inicio").Get(), update.Out()));
  ASSERT_HR(S_OK, update->Delete());
  // Flushed so that the deletion is on the server before the diagram is opened and the flow is
  // made.
  ASSERT_HR(S_OK, ws_->Flush());
  ComPtr<IZDgmFlows> flows = Open("ac.registrar");
  auto event = Outsider(ws_.Get(), "ev.pedido.recibido");
  auto form = Outsider(ws_.Get(), "frm.pedido");
  // The component comes first, then the other end. For an inner flow that end is the source, so
  // this one runs from the event to Registrar pedido.
  ASSERT_HR(S_OK, flows->CreateInnerFlow(form.Get(), event.Get()));
  // Without component: the connection only.
  auto preparar = Outsider(ws_.Get(), "ac.preparar");
  ASSERT_HR(S_OK, flows->CreateOuterFlow(nullptr, preparar.Get()));
  ASSERT_HR(S_OK, ws_->Flush());
  auto restored = server_.Find(SampleId("flujo.inicio"), zelvo::kbserver::kAdminStateId);
  ASSERT_TRUE(restored);
  // Found by the old id with its deletion date back at zero: the record itself was restored, not
  // replaced by a new connection between the same ends.
  EXPECT_EQ(0.0, restored->delete_date);
  auto carried = Under(ZIdKey(".flw"), SampleId("flujo.inicio"));
  ASSERT_EQ(1u, carried.size());
  EXPECT_TRUE(InlineIsEqualZID(SampleId("frm.pedido"), carried[0].child));
  std::vector<zelvo::kbserver::ObjectRecord> to_preparar;
  for (const auto& record : Under(ZIdKey(".rflw"), SampleId("ac.registrar"))) {
    // Registrar pedido also has its sample connection to Verificar stock, so the records are
    // narrowed to those that end at Preparar envío.
    if (InlineIsEqualZID(record.child, SampleId("ac.preparar"))) to_preparar.push_back(record);
  }
  ASSERT_EQ(1u, to_preparar.size());
  EXPECT_TRUE(Under(ZIdKey(".flw"), to_preparar[0].id).empty());
  // A second flow between the same two reuses the connection.
  flows = Open("ac.registrar");
  ASSERT_HR(S_OK, flows->CreateOuterFlow(form.Get(), preparar.Get()));
  ASSERT_HR(S_OK, ws_->Flush());
  // Counts below the id read before this call. Had a new connection been made, the flow would sit
  // under another id and the count would stay 0.
  EXPECT_EQ(1u, Under(ZIdKey(".flw"), to_preparar[0].id).size());
  // Only the component may be null, as in the first outer flow above; a flow without its other end
  // is refused.
  EXPECT_HR(E_INVALIDARG, flows->CreateOuterFlow(form.Get(), nullptr));
}

}  // namespace
}  // namespace zdiagram_test

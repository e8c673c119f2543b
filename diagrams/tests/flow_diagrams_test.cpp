// The Activity and FlowChart diagram types over the sample on the stand-in server: which kind
// of FlowChart an object gives, and the roots both types build and keep.
#include "diagrams/src/activity_elements.h"
#include "diagrams/src/tree_diagrams.h"
#include "node_test_support.h"

namespace zdiagram_test {
namespace {

using zelvo::zdiagram::CZDgmActivity;
using zelvo::zdiagram::CZDgmFlowChart;

// Opens FlowChart and Activity diagrams over sample objects and checks what they answer through
// their COM interfaces. Make creates a diagram and hands it the fixture's workspace; the test then
// calls CreateFromObject, which ties the diagram to one object, before it asks for the root, the
// vision or the layout. Roots are asked for twice to see that the same node comes back. The layout
// test also writes, so it flushes the workspace before it looks at the server's record.
class FlowDiagramsTest : public DiagramTest {
 protected:
  // Checks with the EXPECT form because GoogleTest's fatal assertions can only be used in
  // functions that return void, and this one returns the diagram.
  template <class T>
  ComPtr<T> Make() {
    ComPtr<T> diagram;
    EXPECT_HR(S_OK, T::Create(&diagram));
    EXPECT_HR(S_OK, diagram->putref_Workspace(ws_.Get()));
    return diagram;
  }
  static std::string OpenOf(IZDiagram* diagram) {
    Bstr open;
    EXPECT_HR(S_OK, diagram->get_Open(open.Out()));
    return Utf8(open.Get());
  }
};

TEST_F(FlowDiagramsTest, WhichFlowChartAnObjectGives) {
  struct Case {
    const char* key;
    const char* open;
    bool vision;        // answers IZVision
    const char* root;   // the root's object
    const char* shown;  // the vision shown, if any
  };
  const Case cases[] = {
      {"pr.pedidos", "ZDgmFlowChart", true, "Gestión de Pedidos", nullptr},
      {"vis.pedidos.stock", "ZDgmFlowChart", true, "Gestión de Pedidos", "Control de stock"},
      {"ac.registrar", "ZDgmSignature", false, "Registrar pedido", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto diagram = Make<CZDgmFlowChart>();
    ASSERT_HR(S_OK, diagram->CreateFromObject(Get(c.key).Get(), nullptr, nullptr));
    EXPECT_EQ(c.open, OpenOf(diagram.Get()));
    ComPtr<IZVision> vision;
    // The outcome of the query is compared, not just its success: the activity's diagram must
    // refuse IZVision, while both process cases must answer it.
    EXPECT_EQ(c.vision, SUCCEEDED(diagram->QueryInterface(IidOf<IZVision>(), vision.OutVoid())));
    ComPtr<IZDiagramLayout> layout;
    EXPECT_HR(S_OK, diagram->QueryInterface(IidOf<IZDiagramLayout>(), layout.OutVoid()));
    ComPtr<IZDgmObject> root, again;
    ASSERT_HR(S_OK, diagram->get_Root(root.Out()));
    // For the vision's key the root is still the process, "Gestión de Pedidos"; the vision itself
    // comes out through get_Vision below.
    EXPECT_EQ(c.root, UserName(root.Get()));
    ASSERT_HR(S_OK, diagram->get_Root(again.Out()));
    // Pointer equality, not equal names: a root built anew for each call would pass the name check
    // and fail here.
    EXPECT_EQ(root.Get(), again.Get());
    // Reads through vision, so a case may name a shown vision only if its vision flag is true.
    if (c.shown) {
      ComPtr<IZObject> shown;
      ASSERT_HR(S_OK, vision->get_Vision(shown.Out()));
      EXPECT_EQ(c.shown, NameOf(shown.Get()));
    }
  }
  auto diagram = Make<CZDgmFlowChart>();
  EXPECT_HR(E_INVALIDARG, diagram->CreateFromObject(nullptr, nullptr, nullptr));
}

TEST_F(FlowDiagramsTest, TheGridOfAFlowChartDiagram) {
  auto diagram = Make<CZDgmFlowChart>();
  ASSERT_HR(S_OK, diagram->CreateFromObject(Get("pr.pedidos").Get(), nullptr, nullptr));
  ComPtr<IZDgmObject> root;
  ASSERT_HR(S_OK, diagram->get_Root(root.Out()));
  std::set<std::string> shown;
  // The names go into a set because only their presence matters; the order of the children and any
  // further child do not affect the test.
  for (auto& child : ChildrenOf(root.Get())) shown.insert(UserName(child.Get()));
  for (const char* name : {"Pedido recibido", "Registrar pedido", "Verificar stock", "Preparar envío",
                           "Pedido entregado", "Cliente"}) {
    EXPECT_TRUE(shown.count(name)) << name;
  }
  ComPtr<IZDgmFlows> flows;
  ComPtr<IZDgmObject> registrar;
  for (auto& child : ChildrenOf(root.Get())) {
    if (UserName(child.Get()) == "Registrar pedido") registrar = child;
  }
  ASSERT_TRUE(registrar);
  ASSERT_HR(S_OK, registrar->QueryInterface(IidOf<IZDgmFlows>(), flows.OutVoid()));
  VARIANT_BOOL has = VARIANT_FALSE;
  // The result code is what counts here: the grid of a signature answers S_FALSE to the same call
  // when its flows carry no component.
  EXPECT_HR(S_OK, flows->get_HasComponent(&has));
}

TEST_F(FlowDiagramsTest, LayoutValuesAreReadWithTheRootsProperties) {
  // What each sample diagram's layout answers: the root object's layout properties where the
  // sample gives them, "no such property" where it gives none; never "part not read".
  constexpr HRESULT kNoSuchProperty = static_cast<HRESULT>(0xC0400019u);
  struct Value {
    HRESULT hr;
    VARIANT_BOOL value;
  };
  // kNone pairs the failure code with VARIANT_FALSE because a getter must set its output even when
  // it fails.
  constexpr Value kTrue{S_OK, VARIANT_TRUE}, kFalse{S_OK, VARIANT_FALSE}, kNone{kNoSuchProperty, VARIANT_FALSE};
  struct Case {
    const char* key;
    // ShowGrid, HorizontalGrid, VerticalGrid, FillFirstRow, FillFirstColumn.
    Value values[5];
  };
  const Case kCases[] = {
      {"pr.facturacion", {kTrue, kTrue, kFalse, kTrue, kFalse}},
      {"ac.emitir.factura", {kTrue, kNone, kNone, kNone, kNone}},
      {"pr.pedidos", {kNone, kNone, kNone, kNone, kNone}},
      {"vis.pedidos.stock", {kNone, kNone, kNone, kNone, kNone}},
  };
  using Getter = HRESULT (STDMETHODCALLTYPE IZDiagramLayout::*)(VARIANT_BOOL*);
  // The order must match the columns of Case::values, since one index picks both the getter and
  // its expected answer.
  const Getter kGetters[5] = {&IZDiagramLayout::get_ShowGrid, &IZDiagramLayout::get_HorizontalGrid,
                              &IZDiagramLayout::get_VerticalGrid, &IZDiagramLayout::get_FillFirstRow,
                              &IZDiagramLayout::get_FillFirstColumn};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key);
    auto diagram = Make<CZDgmFlowChart>();
    ASSERT_HR(S_OK, diagram->CreateFromObject(Get(c.key).Get(), nullptr, nullptr));
    ComPtr<IZDiagramLayout> layout;
    ASSERT_HR(S_OK, diagram->QueryInterface(IidOf<IZDiagramLayout>(), layout.OutVoid()));
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      const Getter get = kGetters[i];
      // Starts as VARIANT_TRUE so that a getter that fails without writing is caught: for kNone
      // the value has to have become VARIANT_FALSE.
      VARIANT_BOOL value = VARIANT_TRUE;
      EXPECT_HR(c.values[i].hr, (layout.Get()->*get)(&value));
      EXPECT_EQ(c.values[i].value, value);
    }
  }

  // A put on a fresh diagram changes its one value and keeps the other properties.
  auto diagram = Make<CZDgmFlowChart>();
  ASSERT_HR(S_OK, diagram->CreateFromObject(Get("pr.facturacion").Get(), nullptr, nullptr));
  ASSERT_HR(S_OK, diagram->put_ShowGrid(VARIANT_FALSE));
  // The put has to reach the server before its record is read directly below.
  ASSERT_HR(S_OK, ws_->Flush());
  auto record = server_.Find(SampleId("pr.facturacion"), zelvo::kbserver::kAdminStateId);
  ASSERT_TRUE(record);
  // Looks only for the property names, to show that writing ShowGrid did not drop the other four;
  // two of the values are checked through a second diagram.
  const std::string properties = record->Part(ZPart::kProperties);
  for (const char* name : {"ShowGrid", "HorizontalGrid", "VerticalGrid", "FillFirstRow", "FillFirstColumn"})
    EXPECT_NE(std::string::npos, properties.find(std::string("ZDgmFlowChart/Layout/") + name)) << properties;
  auto again = Make<CZDgmFlowChart>();
  ASSERT_HR(S_OK, again->CreateFromObject(Get("pr.facturacion").Get(), nullptr, nullptr));
  VARIANT_BOOL value = VARIANT_TRUE;
  EXPECT_HR(S_OK, again->get_ShowGrid(&value));
  EXPECT_EQ(VARIANT_FALSE, value);
  // value is VARIANT_FALSE from the ShowGrid read, so VARIANT_TRUE can only come from this call.
  // It is also what the table above gives for HorizontalGrid before the put.
  EXPECT_HR(S_OK, again->get_HorizontalGrid(&value));
  EXPECT_EQ(VARIANT_TRUE, value);
}

TEST_F(FlowDiagramsTest, TheActivityRoot) {
  auto diagram = Make<CZDgmActivity>();
  ASSERT_HR(S_OK, diagram->CreateFromObject(Get("ac.registrar").Get(), nullptr, nullptr));
  ComPtr<IZDgmObject> root, again;
  ASSERT_HR(S_OK, diagram->get_Root(root.Out()));
  EXPECT_EQ(4u, ChildrenOf(root.Get()).size());
  ASSERT_HR(S_OK, diagram->get_Root(again.Out()));
  EXPECT_EQ(root.Get(), again.Get());
  // Content that is not an activity document: no root is kept, and the creation, which shows
  // the process's vision through the root, reports it too.
  SetContent(Get("ac.preparar").Get(), "<<<");
  auto broken = Make<CZDgmActivity>();
  EXPECT_HR(zelvo::zdiagram::ZDGM_E_NOT_A_DOCUMENT,
            broken->CreateFromObject(Get("ac.preparar").Get(), nullptr, nullptr));
  // The failed creation leaves a diagram that can still be asked for its root. root held the first
  // diagram's node until this call and must be empty after it.
  EXPECT_HR(zelvo::zdiagram::ZDGM_E_NOT_A_DOCUMENT, broken->get_Root(root.Out()));
  EXPECT_FALSE(root);
  // Asked again, the diagram must report the same error rather than succeed with an empty root.
  EXPECT_HR(zelvo::zdiagram::ZDGM_E_NOT_A_DOCUMENT, broken->get_Root(root.Out()));
}

}  // namespace
}  // namespace zdiagram_test

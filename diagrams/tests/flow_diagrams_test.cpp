// The Activity and FlowChart diagram types over the sample on the stand-in server: which kind
// of FlowChart an object gives, and the roots both types build and keep.
#include "diagrams/src/activity_elements.h"
#include "diagrams/src/tree_diagrams.h"
#include "node_test_support.h"

namespace zdiagram_test {
namespace {

using zelvo::zdiagram::CZDgmActivity;
using zelvo::zdiagram::CZDgmFlowChart;

class FlowDiagramsTest : public DiagramTest {
 protected:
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
    EXPECT_EQ(c.vision, SUCCEEDED(diagram->QueryInterface(IidOf<IZVision>(), vision.OutVoid())));
    ComPtr<IZDiagramLayout> layout;
    EXPECT_HR(S_OK, diagram->QueryInterface(IidOf<IZDiagramLayout>(), layout.OutVoid()));
    ComPtr<IZDgmObject> root, again;
    ASSERT_HR(S_OK, diagram->get_Root(root.Out()));
    EXPECT_EQ(c.root, UserName(root.Get()));
    ASSERT_HR(S_OK, diagram->get_Root(again.Out()));
    EXPECT_EQ(root.Get(), again.Get());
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
  EXPECT_HR(S_OK, flows->get_HasComponent(&has));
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
  EXPECT_HR(zelvo::zdiagram::ZDGM_E_NOT_A_DOCUMENT, broken->get_Root(root.Out()));
  EXPECT_FALSE(root);
  EXPECT_HR(zelvo::zdiagram::ZDGM_E_NOT_A_DOCUMENT, broken->get_Root(root.Out()));
}

}  // namespace
}  // namespace zdiagram_test

// The eight hierarchical diagram types as hosts use them: created by class identifier, given a
// workspace over the stand-in server, created from a sample object; their trees, how they are
// built again after a flush, and a live tree saved as an XML diagram document and read back.
#include <filesystem>

#include "interfaces/zdiagram/zdiagram_classes.h"
#include "interfaces/zxmldgm/zdgm_node.h"
#include "node_test_support.h"
#include "platform/xml/dom.h"

namespace zdiagram_test {
namespace {

/// What a line of a tree shows of a node.
using Show = std::function<std::string(IZDgmObject*)>;

std::string KeyAndText(IZDgmObject* node) {
  Bstr key;
  node->get_Key(key.Out());
  return Utf8(key.Get()) + " " + TextOf(node);
}

/// The tree below node, one line per node, indented by two blanks per level; collapsed nodes
/// marked with "+". With shown_only, hidden nodes (deleted ones) are left out.
std::string Tree(IZDgmObject* node, const Show& show = TextOf, bool shown_only = false, int depth = 0) {
  SHORT hidden = 0;
  if (shown_only && SUCCEEDED(node->get_HiddenLevel(&hidden)) && hidden != 0) return {};
  ComPtr<IZHierarchicalInfo> info;
  VARIANT_BOOL collapsed = VARIANT_FALSE;
  if (SUCCEEDED(node->QueryInterface(info.Out()))) info->get_Collapsed(&collapsed);
  std::string out = std::string(2 * depth, ' ') + (collapsed ? "+" : "") + show(node) + "\n";
  for (const auto& child : ChildrenOf(node)) out += Tree(child.Get(), show, shown_only, depth + 1);
  return out;
}

class HierDiagramsTest : public DiagramTest {
 protected:
  void SetUp() override {
    DiagramTest::SetUp();
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZDIAGRAM_PATH));
    char pattern[] = "/tmp/zdiagram_hier_test.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    temp_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(temp_, ignored);
    DiagramTest::TearDown();
  }

  /// A diagram of the class created from the sample object start.
  ComPtr<IZDiagram> Make(REFCLSID clsid, const char* start) {
    ComPtr<IZDiagram> diagram;
    EXPECT_HR(S_OK,
              CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(), diagram.OutVoid()));
    if (!diagram) return diagram;
    EXPECT_HR(S_OK, diagram->putref_Workspace(ws_.Get()));
    EXPECT_HR(S_OK, diagram->CreateFromObject(Get(start).Get(), nullptr, nullptr));
    return diagram;
  }
  static ComPtr<IZDgmObject> RootOf(IZDiagram* diagram) {
    ComPtr<IZDgmObject> root;
    EXPECT_HR(S_OK, diagram->get_Root(root.Out()));
    return root;
  }

  std::filesystem::path temp_;
};

TEST_F(HierDiagramsTest, EachTypeGrowsItsTree) {
  struct Case {
    const CLSID* clsid;
    const char* start;
    const char* tree;
  };
  const Case cases[] = {
      // Contained processes, and in link mode the objects kept in each and its visions.
      {&CLSID_ZDgmHierProcess, "ciclo.comercial", kCicloComercialTree},
      // Every node but the root collapsed.
      {&CLSID_ZDgmHierFolder, "carpeta.documentos",
       "Documentos\n"
       "  +Manual de Calidad\n"
       "  +Procedimiento de Ventas\n"
       "  +Procedimiento de Compras\n"
       "  +Formulario de Pedido\n"
       "  +Política de Precios\n"
       "  +Tabla de Tarifas\n"
       "  +Remito\n"
       "  +Procedimiento de Ventas 2019\n"
       "  +Catálogo de Productos\n"
       // The shortcut's target lies in another folder; its process comes with it, and the
       // target is named from there.
       "  +Documentos accede a Gestión de Pedidos.Circuito de venta\n"
       // Made after the shortcut in the sample, so it comes after it.
       "  +Presentación Comercial\n"},
      {&CLSID_ZDgmMenu, "carpeta.competencias",
       "Competencias\n"
       "  +Negociación\n"
       "  +Curso de Técnicas de Venta\n"},
      {&CLSID_ZDgmOrgChart, "ou.direccion", kDireccionTree},
      {&CLSID_ZDgmHierDocument, "dc.manual",
       "Manual de Calidad\n"
       "  Procedimiento de Ventas\n"
       "    Formulario de Pedido\n"
       "  Procedimiento de Compras\n"},
      {&CLSID_ZDgmComponent, "fl.clientes",
       "Archivo de Clientes\n"
       "  Ficha de Cliente\n"
       "  Contrato de Servicio\n"},
      {&CLSID_ZDgmResponsability, "pr.pedidos",
       "Gestión de Pedidos\n"
       "  Departamento de Ventas\n"},
      // A project under its project is a state without child object: shown as itself.
      {&CLSID_ZDgmHierState, "proy.pedidos",
       "Mejora de la Gestión de Pedidos\n"
       "  Cobro anticipado\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    ComPtr<IZDiagram> diagram = Make(*c.clsid, c.start);
    ComPtr<IZDgmObject> root = RootOf(diagram.Get());
    ASSERT_TRUE(root);
    EXPECT_EQ(c.tree, Tree(root.Get()));
    EXPECT_EQ(root.Get(), RootOf(diagram.Get()).Get()) << "the root is kept";
  }
}

TEST_F(HierDiagramsTest, InsertOffersEveryClassTheRulesAdmitUnderTheRoot) {
  // Where a rule names an abstract class (".executer", ".agent", ".component") the classes
  // offered are its concrete subclasses.
  struct Case {
    const CLSID* clsid;
    const char* start;
    std::set<std::string> classes;
  };
  const Case cases[] = {
      {&CLSID_ZDgmOrgChart, "ou.direccion", {".ou", ".gf"}},
      {&CLSID_ZDgmResponsability, "pr.pedidos", {".ou", ".gf", ".ea", ".si", ".fl"}},
      {&CLSID_ZDgmComponent, "fl.clientes", {".frm", ".msg", ".el", ".objfld", ".dc"}},
      {&CLSID_ZDgmHierDocument, "dc.manual", {".dc", ".frm"}},
      {&CLSID_ZDgmHierProcess, "ciclo.comercial", {".cy", ".pr"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    ComPtr<IZDiagram> diagram = Make(*c.clsid, c.start);
    ComPtr<IZDgmObject> root = RootOf(diagram.Get());
    ASSERT_TRUE(root);
    ComPtr<IZObjects> classes;
    ASSERT_HR(S_OK, NodeOf(root.Get())->GetChildClasses(classes.Out()));
    EXPECT_EQ(c.classes, ClassKeys(classes.Get()));
  }
}

TEST_F(HierDiagramsTest, AFlushBuildsTheTreeAgain) {
  ComPtr<IZDiagram> diagram = Make(CLSID_ZDgmHierProcess, "ciclo.comercial");
  ComPtr<IZDgmObject> root = RootOf(diagram.Get());
  ComPtr<IZDgmNode> node;
  ASSERT_HR(S_OK, root->QueryInterface(node.Out()));
  // Compras joins the cycle through a node of another diagram of the same workspace.
  ComPtr<IZDiagram> other = Make(CLSID_ZDgmHierProcess, "pr.compras");
  ComPtr<IZDgmObjects> list;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZDgmObjects, list.Out()));
  ASSERT_HR(S_OK, list->Add(RootOf(other.Get()).Get()));
  ASSERT_HR(S_OK, node->InsertObjects(list.Get(), nullptr, 0));
  ASSERT_HR(S_OK, diagram->Flush());
  // The flush brings the new relation and its object into the diagram; what Compras contains
  // comes when the diagram is read again.
  const std::string before_reload = std::string(kCicloComercialTree) + "  Compras\n";
  ComPtr<IZDgmObject> again = RootOf(diagram.Get());
  EXPECT_NE(root.Get(), again.Get());
  EXPECT_EQ(before_reload, Tree(again.Get()));
  ASSERT_HR(S_OK, diagram->ReLoad());
  EXPECT_EQ(before_reload +
                "    Solicitar cotización\n"
                "    Emitir orden de compra\n",
            Tree(RootOf(diagram.Get()).Get()));
}

// An object renamed through its node, as the edit box of a view renames it, and flushed: the
// diagram tells its listeners of the flush (a view lays itself out again on it) and builds its
// tree again with the new name, also where it holds the object only as the child end of one of
// its relations (an organisation chart's units). A flush that changed nothing the diagram shows
// tells it nothing.
TEST_F(HierDiagramsTest, ARenamedObjectTellsItsDiagramOfTheFlush) {
  struct Case {
    const CLSID* clsid;
    const char* start;
    const char* shown;
  };
  const Case cases[] = {
      {&CLSID_ZDgmOrgChart, "ou.direccion", "Gerencia Comercial"},
      {&CLSID_ZDgmOrgChart, "ou.direccion", "Dirección General"},
      {&CLSID_ZDgmHierProcess, "ciclo.comercial", "Facturación"},
      {&CLSID_ZDgmHierDocument, "dc.manual", "Formulario de Pedido"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    ComPtr<IZDiagram> diagram = Make(*c.clsid, c.start);
    ComPtr<IZDgmObject> root = RootOf(diagram.Get());
    ASSERT_TRUE(root);
    ComPtr<Listener> listener = Listen(diagram.Get());
    // A change to an object the diagram does not show.
    ASSERT_HR(S_OK, Edit(Get("dc.catalogo").Get())->SetName(Bstr(u"Catálogo 2027").Get()));
    ASSERT_HR(S_OK, ws_->Flush());
    EXPECT_EQ(std::vector<Heard>{}, listener->heard_);
    // The object shown.
    std::vector<ComPtr<IZDgmObject>> walk{root};
    ComPtr<IZDgmObject> node;
    for (size_t i = 0; i < walk.size() && !node && i < 100; ++i) {
      if (TextOf(walk[i].Get()) == c.shown) node = walk[i];
      for (auto& child : ChildrenOf(walk[i].Get())) walk.push_back(child);
    }
    ASSERT_TRUE(node);
    const std::string renamed = std::string(c.shown) + " (nuevo)";
    ASSERT_HR(S_OK, node->put_Text(Bstr(Utf8ToUtf16(renamed)).Get()));
    ASSERT_HR(S_OK, ws_->Flush());
    EXPECT_EQ(std::vector<Heard>{Heard{6}}, listener->heard_);
    const std::string tree = Tree(RootOf(diagram.Get()).Get());
    EXPECT_NE(std::string::npos, tree.find(renamed)) << tree;
    listener->heard_.clear();
    // Put back for the next case.
    ASSERT_HR(S_OK, node->put_Text(Bstr(Utf8ToUtf16(c.shown)).Get()));
    ASSERT_HR(S_OK, ws_->Flush());
    ASSERT_HR(S_OK, Edit(Get("dc.catalogo").Get())->SetName(Bstr(u"Catálogo de Productos").Get()));
    ASSERT_HR(S_OK, ws_->Flush());
  }
}

TEST_F(HierDiagramsTest, SavedAsAnXmlDiagramAndReadBack) {
  ComPtr<IZXMLDGM> xml_dgm;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZXMLDGM, xml_dgm.Out()));
  for (const char* start : {"ciclo.comercial", "carpeta.documentos"}) {
    SCOPED_TRACE(start);
    ComPtr<IZDiagram> live =
        Make(start == std::string("ciclo.comercial") ? CLSID_ZDgmHierProcess : CLSID_ZDgmHierFolder, start);
    ComPtr<IDispatch> document;
    ASSERT_HR(S_OK, xml_dgm->Save(live.Get(), Variant(), document.Out()));
    ComPtr<IXMLDOMDocument> dom;
    ASSERT_HR(S_OK, document.As(&dom));
    const std::string path = (temp_ / (std::string(start) + ".xml")).string();
    ASSERT_HR(S_OK, dom->save(Variant(std::u16string_view(Utf8ToUtf16(path)))));
    ComPtr<IDispatch> loaded;
    ASSERT_HR(S_OK, xml_dgm->Load(Bstr(Utf8ToUtf16(path)).Get(), loaded.Out()));
    ComPtr<IZDiagram> plain;
    ASSERT_HR(S_OK, loaded.As(&plain));
    // The document keeps what the diagram shows: the deleted document is left out.
    EXPECT_EQ(Tree(RootOf(live.Get()).Get(), KeyAndText, true), Tree(RootOf(plain.Get()).Get(), KeyAndText));
    Bstr live_open, plain_open;
    EXPECT_HR(S_OK, live->get_Open(live_open.Out()));
    EXPECT_HR(S_OK, plain->get_Open(plain_open.Out()));
    EXPECT_EQ(Utf8(live_open.Get()), Utf8(plain_open.Get()));
  }
}

}  // namespace
}  // namespace zdiagram_test

// The roots of the list, Relations and Table diagram types as a host gets them: the library's
// classes created by class identifier over a workspace on the stand-in server.
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "interfaces/zxmldgm/zdgm_table.h"
#include "node_test_support.h"

namespace zdiagram_test {
namespace {

std::vector<std::string> ChildTexts(IZDgmObject* node) {
  std::vector<std::string> texts;
  for (const auto& child : ChildrenOf(node)) texts.push_back(TextOf(child.Get()));
  return texts;
}

// Fixture that makes diagrams as a host does, by class identifier through COM, and compares their
// roots as lists of texts or keys. Make takes care of the order of calls: create, put the
// workspace, then create the content.
class DiagramRootsTest : public DiagramTest {
 protected:
  void SetUp() override {
    DiagramTest::SetUp();
    // Needed before the first CoCreateInstance of a diagram class. The base set-up comes first and
    // provides the sandbox and the workspace used here.
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZDIAGRAM_PATH));
  }
  ComPtr<IZDiagram> Make(REFCLSID clsid, const char* start, IZObjects* objects = nullptr) {
    ComPtr<IZDiagram> diagram;
    EXPECT_HR(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(), diagram.OutVoid()));
    EXPECT_HR(S_OK, diagram->putref_Workspace(ws_.Get()));
    // A null start passes no start object, which is how the search list is made: it takes its
    // content from objects alone.
    EXPECT_HR(S_OK, diagram->CreateFromObject(start ? Get(start).Get() : nullptr, objects, nullptr));
    return diagram;
  }
  static ComPtr<IZDgmObject> Root(IZDiagram* diagram) {
    ComPtr<IZDgmObject> root;
    EXPECT_HR(S_OK, diagram->get_Root(root.Out()));
    return root;
  }
  ComPtr<IZObjects> Objects(std::initializer_list<const char*> keys) {
    ComPtr<IZUpdateObjects> update;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZUpdateObjects>(),
                                     update.OutVoid()));
    for (const char* key : keys) EXPECT_HR(S_OK, update->Add(Get(key).Get()));
    ComPtr<IZObjects> objects;
    EXPECT_HR(S_OK, update->QueryInterface(IidOf<IZObjects>(), objects.OutVoid()));
    return objects;
  }
  // Expected texts are asked of the object, not written out, so the tests follow the sample data
  // and the rules for display names.
  std::string Name(const char* key, ZDISPNAME form) {
    Bstr name;
    EXPECT_HR(S_OK, Get(key)->GetName(ZMASK_ID, form, name.Out()));
    return Utf8(name.Get());
  }
};

TEST_F(DiagramRootsTest, ExplorerAndDesktopListAFolderInTheOrderPut) {
  for (const CLSID* clsid : {&CLSID_ZDgmExplorer, &CLSID_ZDgmDesktop}) {
    ComPtr<IZDiagram> diagram = Make(*clsid, "carpeta.procesos");
    const std::vector<std::string> collected = ChildTexts(Root(diagram.Get()).Get());
    ASSERT_EQ(6u, collected.size());
    ComPtr<IZDgmListOrder> order;
    ASSERT_HR(S_OK, diagram->QueryInterface(IidOf<IZDgmListOrder>(), order.OutVoid()));
    ASSERT_HR(S_OK, order->put_Order(1));
    // A new order shows only in a root fetched after put_Order, so the root is asked for again
    // each time.
    const std::vector<std::string> by_name = ChildTexts(Root(diagram.Get()).Get());
    // The same column twice reverses the order.
    ASSERT_HR(S_OK, order->put_Order(1));
    const std::vector<std::string> reversed = ChildTexts(Root(diagram.Get()).Get());
    EXPECT_EQ(std::vector<std::string>(by_name.rbegin(), by_name.rend()), reversed);
    // Sorting copies of both lists compares what they hold, whatever their order. The diagram's
    // own order need not be that of std::string, so by_name is not compared with a sorted list
    // directly.
    std::vector<std::string> sorted = collected;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> listed = by_name;
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(sorted, listed);
    // put_Order takes a column that does not exist without complaint. The refusal comes when the
    // root is built, and leaves the output null.
    ASSERT_HR(S_OK, order->put_Order(9));
    ComPtr<IZDgmObject> refused;
    EXPECT_HR(E_INVALIDARG, diagram->get_Root(refused.Out()));
    EXPECT_FALSE(refused);
  }
}

TEST_F(DiagramRootsTest, SearchPathAndHistoryLists) {
  for (const char* key : {"pr.pedidos", "pr.facturacion", "ac.registrar", "flujo.registro"}) Get(key);
  ComPtr<IZDiagram> search = Make(CLSID_ZDgmSearch, nullptr, Objects({"flw.pedido", "ac.cobrar", "ac.registrar"}).Get());
  // Three objects go in and two come out: flw.pedido is not listed, and ac.registrar comes before
  // ac.cobrar although it was added after it.
  EXPECT_EQ((std::vector<std::string>{Name("ac.registrar", ZDISPNAME_NORMAL), Name("ac.cobrar", ZDISPNAME_NORMAL)}),
            ChildTexts(Root(search.Get()).Get()));

  ComPtr<IZDiagram> path = Make(CLSID_ZDgmPath, "ac.registrar");
  ComPtr<IZDgmObject> path_root = Root(path.Get());
  EXPECT_EQ(Name("ac.registrar", ZDISPNAME_NORMAL), TextOf(path_root.Get()));
  const std::vector<ComPtr<IZDgmObject>> steps = ChildrenOf(path_root.Get());
  // Keeps back() defined below. The path ends with pr.pedidos, and its key is the object's
  // identifier as text.
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(Name("pr.pedidos", ZDISPNAME_NORMAL), TextOf(steps.back().Get()));
  Bstr key;
  EXPECT_HR(S_OK, steps.back()->get_Key(key.Out()));
  EXPECT_EQ(IdText(SampleId("pr.pedidos")), std::u16string(key.View()));

  ComPtr<IZDiagram> history = Make(CLSID_ZDgmObjectHistory, "dc.manual");
  const std::vector<ComPtr<IZDgmObject>> records = ChildrenOf(Root(history.Get()).Get());
  // Without this an empty list would pass, since the loop would check nothing.
  ASSERT_FALSE(records.empty());
  for (const auto& record : records) {
    Bstr none;
    // An entry of the history has a node of its own but no key to answer.
    EXPECT_HR(E_FAIL, record->get_Key(none.Out()));
  }
}

TEST_F(DiagramRootsTest, RelationsAndTableRoots) {
  ComPtr<IZDiagram> relations = Make(CLSID_ZDgmRelations, "pr.facturacion");
  ComPtr<IZDgmObject> root = Root(relations.Get());
  std::vector<std::u16string> keys;
  for (const auto& child : ChildrenOf(root.Get())) {
    Bstr key;
    // Children that answer no key are passed over, so the search below sees only those that have
    // one.
    if (SUCCEEDED(child->get_Key(key.Out()))) keys.emplace_back(key.View());
  }
  EXPECT_NE(keys.end(), std::find(keys.begin(), keys.end(), u".rcontainINV"));
  EXPECT_NE(keys.end(), std::find(keys.begin(), keys.end(), u".rinvoke_fc"));

  ComPtr<IZDiagram> table = Make(CLSID_ZDgmTable, "dc.tarifas");
  ComPtr<IZDgmObject> grid = Root(table.Get());
  EXPECT_EQ(5u, ChildrenOf(grid.Get()).size());
  ComPtr<IZDgmTable> shape;
  ASSERT_HR(S_OK, grid->QueryInterface(IidOf<IZDgmTable>(), shape.OutVoid()));
  // Changes the table's content through the old root. The five children stand until the flush, and
  // a root fetched after it has four.
  ASSERT_HR(S_OK, shape->DeleteCells(4, 1, 0, 0));
  ASSERT_HR(S_OK, ws_->Flush());
  // The flush makes the diagram build its root again from the new content.
  EXPECT_EQ(4u, ChildrenOf(Root(table.Get()).Get()).size());
}

}  // namespace
}  // namespace zdiagram_test

// The list-shaped diagrams over the stand-in server: a folder's entries in every order, links
// beside their objects, objects dropped on a folder and copied into it, and the Search, Path
// and ObjectHistory lists.
#include "diagrams/src/list_node.h"

#include "node_test_support.h"

namespace zdiagram_test {
namespace {

using zelvo::kbserver::kAdminStateId;
using zelvo::kbserver::ObjectRecord;
using zelvo::zdiagram::BuildExplorerRoot;
using zelvo::zdiagram::BuildObjectListRoot;
using zelvo::zdiagram::BuildSearchRoot;

// The failure InsertObjects gives for an item it refuses to copy. The value has its top bit set,
// which a signed 32-bit HRESULT cannot take from an unsigned literal without the cast.
constexpr HRESULT kCannotCopy = static_cast<HRESULT>(0xC1000058u);

// The node must offer IZDgmBrowser: EXPECT_HR records a failure without leaving the function, and
// browser is used right after.
ComPtr<IZDgmObjects> ChildList(IZDgmObject* node) {
  ComPtr<IZDgmBrowser> browser;
  EXPECT_HR(S_OK, node->QueryInterface(browser.Out()));
  ComPtr<IZDgmObjects> children;
  EXPECT_HR(S_OK, browser->get_Children(children.Out()));
  return children;
}

/// The texts of a node's children, walked through NextSibling from the first child, each
/// checked to stand at its ChildIndex.
std::vector<std::string> ChildTexts(IZDgmObject* node) {
  std::vector<std::string> texts;
  ComPtr<IZDgmBrowser> browser;
  EXPECT_HR(S_OK, node->QueryInterface(browser.Out()));
  ComPtr<IZDgmObject> child;
  // The result is not checked, because a node without children is a valid case: child stays null,
  // the loop is skipped and the list comes back empty.
  browser->get_FirstChild(child.Out());
  ComPtr<IZDgmObjects> children = ChildList(node);
  for (LONG index = 0; child; ++index) {
    texts.push_back(TextOf(child.Get()));
    ComPtr<IZDgmBrowser> child_browser;
    EXPECT_HR(S_OK, child->QueryInterface(child_browser.Out()));
    // Starting at -1 keeps a call that writes nothing from passing as index 0.
    LONG at = -1;
    EXPECT_HR(S_OK, child_browser->get_ChildIndex(&at));
    EXPECT_EQ(index, at) << texts.back();
    ComPtr<IZDgmObject> next;
    child_browser->get_NextSibling(next.Out());
    // After the last sibling next is still null, and moving it into child ends the loop.
    child = std::move(next);
  }
  // The sibling walk and the Children collection are two ways to the same nodes, so their numbers
  // must agree. The -1 cannot match even an empty walk.
  LONG count = -1;
  EXPECT_HR(S_OK, children->get_Count(&count));
  EXPECT_EQ(static_cast<LONG>(texts.size()), count);
  return texts;
}

// Searches in list order and returns the first child with exactly this text. A missing text fails
// the test but still returns null, so a caller that goes on to use the node has to check it.
ComPtr<IZDgmObject> ChildNamed(IZDgmObject* node, const std::string& text) {
  ComPtr<IZDgmObjects> children = ChildList(node);
  LONG count = 0;
  children->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZDgmObject> child;
    children->get_Item(i, child.Out());
    if (TextOf(child.Get()) == text) return child;
  }
  ADD_FAILURE() << "no child " << text;
  return nullptr;
}

// Builds list roots by calling the Build functions directly on a diagram's content, then compares
// the nodes with the workspace's names and with the server's records.
class ListNodeTest : public DiagramTest {
 protected:
  /// A diagram of the type over the object and its content.
  ComPtr<TestDiagram> Open(const char16_t* type, IZObject* object, IZObjects* objects = nullptr) {
    ComPtr<TestDiagram> diagram = NewDiagram();
    diagram->type_name = type;
    diagram->pass_type_name = false;
    EXPECT_HR(S_OK, diagram->CreateFromObject(object, objects, nullptr));
    return diagram;
  }
  // The mode is an order from 1 to 8, with 0x1000 added for descending; 0 leaves the entries as
  // collected. Modes outside these make the check below fail and give a null root.
  ComPtr<IZDgmObject> Explorer(const char* folder, LONG mode = 0) {
    ComPtr<TestDiagram> diagram = Open(u"ZDgmExplorer", Get(folder).Get());
    // The caller receives just the root, so the fixture keeps the diagram alive for as long as the
    // test uses its nodes.
    diagrams_.push_back(diagram);
    ComPtr<IZDgmObject> root;
    EXPECT_HR(S_OK, BuildExplorerRoot(mode, Get(folder).Get(), diagram->content(), &root));
    return root;
  }
  // The collection is filled through IZUpdateObjects and handed on through IZObjects of the same
  // object. Keys are added in the order given, which the path and search tests rely on.
  ComPtr<IZObjects> Collection(std::initializer_list<const char*> keys) {
    ComPtr<IZUpdateObjects> update;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZUpdateObjects>(),
                                     update.OutVoid()));
    for (const char* key : keys) EXPECT_HR(S_OK, update->Add(Get(key).Get()));
    ComPtr<IZObjects> objects;
    EXPECT_HR(S_OK, update->QueryInterface(objects.Out()));
    return objects;
  }
  /// The names of the records whose parent is the folder on the server.
  std::vector<std::string> ServerChildren(const char* folder) {
    // Reads the server's records and not the workspace, so a test has to flush before it can see
    // its inserts here.
    std::vector<std::string> names;
    for (const ObjectRecord& record : server_.Objects()) {
      if (InlineIsEqualZID(record.parent, SampleId(folder)) && InlineIsEqualZID(record.state, kAdminStateId))
        names.push_back(record.Utf8(ZPart::kName));
    }
    // Sorted so that lists taken before and after a change can be compared directly. Duplicate
    // names are kept, which lets a second copy in one folder show up.
    std::sort(names.begin(), names.end());
    return names;
  }

  /// The name of a sample object in display form 1, as the lists show it.
  std::string Name(const char* key) {
    Bstr name;
    EXPECT_HR(S_OK, Get(key)->GetName(ZMASK_ID, ZDISPNAME_NORMAL, name.Out()));
    return Utf8(name.Get());
  }

  std::vector<ComPtr<TestDiagram>> diagrams_;
};

TEST_F(ListNodeTest, AFolderListsItsEntriesInEveryOrder) {
  ComPtr<IZDgmObject> root = Explorer("carpeta.procesos");
  Bstr path;
  ASSERT_HR(S_OK, Get("carpeta.procesos")->GetName(ZMASK_ID, ZDISPNAME_FULL, path.Out()));
  EXPECT_EQ(Utf8(path.Get()), TextOf(root.Get()));
  // The link shows its own name; the folder's objects follow their names for editing.
  const std::vector<std::string> collected = ChildTexts(root.Get());
  EXPECT_EQ(6u, collected.size());
  ComPtr<IZDgmObject> link = ChildNamed(root.Get(), "Manual de Calidad (acceso directo)");
  ASSERT_TRUE(link);
  Bstr key;
  EXPECT_HR(S_OK, link->get_Key(key.Out()));
  // Text and key come from different objects: the text is the link's own name, while the key is
  // the id of the document it points to.
  EXPECT_EQ(IdText(SampleId("dc.manual")), std::u16string(key.View())) << "the link stands for its object";

  // The expected order is worked out from the collected names with the same folding the lists use.
  // It needs names that still differ once folded, since std::sort leaves the order of ties open.
  std::vector<std::string> by_name = collected;
  std::sort(by_name.begin(), by_name.end(), [](const std::string& a, const std::string& b) {
    return zelvo::zdiagram::FoldName(Utf8ToUtf16(a)) < zelvo::zdiagram::FoldName(Utf8ToUtf16(b));
  });
  EXPECT_EQ(by_name, ChildTexts(Explorer("carpeta.procesos", 1).Get()));
  // 0x1001 is order 1 descending. It is the exact reverse only because no two names tie.
  std::vector<std::string> reverse(by_name.rbegin(), by_name.rend());
  EXPECT_EQ(reverse, ChildTexts(Explorer("carpeta.procesos", 0x1001).Get()));
  // For these orders just the membership is checked: both sides are sorted, so an entry lost or
  // doubled by a mode fails, but its position does not matter here.
  for (LONG mode : {2L, 3L, 4L, 5L, 6L, 7L, 8L, 0x1002L, 0x1008L}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> texts = ChildTexts(Explorer("carpeta.procesos", mode).Get());
    std::sort(texts.begin(), texts.end());
    std::vector<std::string> expected = collected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, texts);
  }
  // Explorer expects success, so the refused mode needs its own diagram. 9 is one past the last
  // order, and the root must stay null.
  ComPtr<TestDiagram> diagram = Open(u"ZDgmExplorer", Get("carpeta.procesos").Get());
  ComPtr<IZDgmObject> refused;
  EXPECT_HR(E_INVALIDARG, BuildExplorerRoot(9, Get("carpeta.procesos").Get(), diagram->content(), &refused));
  EXPECT_FALSE(refused);
}

TEST_F(ListNodeTest, ALinkBesideItsObjectGivesOneNode) {
  auto like = server_.Find(SampleId("lnk.manual"), kAdminStateId);
  ASSERT_TRUE(like);
  // Starting from an existing link record keeps its class and other fields valid; the id, folder,
  // target and name are then replaced. It must be seeded before Explorer reads the folder.
  ObjectRecord link = *like;
  link.id = SampleId("lnk.proc.ventas");
  link.parent = SampleId("carpeta.documentos");
  link.child = SampleId("dc.proc.ventas");
  link.SetText(ZPart::kName, u"Procedimiento de Ventas (acceso directo)");
  server_.Seed(link);
  std::vector<std::string> texts = ChildTexts(Explorer("carpeta.documentos", 1).Get());
  // The prefix matches the document and its link alike, so the count does not depend on which of
  // the two is kept. The 2019 document is another object and is left out; two nodes for one key
  // would give 2.
  const size_t named = std::count_if(texts.begin(), texts.end(), [](const std::string& text) {
    return text.starts_with("Procedimiento de Ventas") && text != "Procedimiento de Ventas 2019";
  });
  EXPECT_EQ(1u, named) << "the object and its link share one key";
}

TEST_F(ListNodeTest, ADocumentDroppedOnAFolderIsCopiedUnderIt) {
  ComPtr<IZDgmObject> documents = Explorer("carpeta.documentos");
  ComPtr<IZDgmObject> procedure = ChildNamed(documents.Get(), "Procedimiento de Compras");
  ComPtr<IZDgmObject> processes = Explorer("carpeta.procesos");
  ComPtr<IZDgmNode> target;
  ASSERT_HR(S_OK, processes->QueryInterface(target.Out()));
  // Taken before the insert, so that the expected list is this one plus exactly one name.
  const std::vector<std::string> before = ServerChildren("carpeta.procesos");
  EXPECT_HR(S_OK, target->InsertObjects(ListOf({procedure.Get()}).Get(), nullptr, 0));
  ASSERT_HR(S_OK, ws_->Flush());
  std::vector<std::string> expected = before;
  expected.push_back("Procedimiento de Compras");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, ServerChildren("carpeta.procesos"));
  const std::vector<std::string> documents_after = ServerChildren("carpeta.documentos");
  // A move would give 0 here, and a copy put into the wrong folder 2.
  EXPECT_EQ(1, std::count(documents_after.begin(), documents_after.end(), "Procedimiento de Compras"))
      << "the original stays";
}

TEST_F(ListNodeTest, FoldersLinksAndDiagramsAreNotCopied) {
  ComPtr<IZDgmObject> top = Explorer("org");
  ComPtr<IZDgmObject> documents = Explorer("carpeta.documentos");
  // A path list stands for each object itself, so its item of a link has the link as Object.
  ComPtr<TestDiagram> path = Open(u"ZDgmPath", Get("lnk.manual").Get(), Collection({"lnk.manual"}).Get());
  ComPtr<IZDgmObject> path_root;
  ASSERT_HR(S_OK, BuildObjectListRoot(Get("lnk.manual").Get(), path->content(), true, &path_root));
  ComPtr<IZDgmObject> link_item;
  ASSERT_HR(S_OK, ChildList(path_root.Get())->get_Item(0, link_item.Out()));

  struct Case {
    const char* what;
    ComPtr<IZDgmObject> node;
  };
  const Case kCases[] = {
      {"a folder", ChildNamed(top.Get(), "Sistemas y Archivos")},
      {"a link as Object", link_item},
      {"a table, which opens a diagram", ChildNamed(documents.Get(), "Tabla de Tarifas")},
  };
  ComPtr<IZDgmObject> target_root = Explorer("carpeta.competencias");
  ComPtr<IZDgmNode> target;
  ASSERT_HR(S_OK, target_root->QueryInterface(target.Out()));
  const std::vector<std::string> before = ServerChildren("carpeta.competencias");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.node);
    // Clears the thread's error object, so the one fetched after the call was set during this
    // case. With none set, GetErrorInfo would return S_FALSE.
    SetErrorInfo(0, nullptr);
    EXPECT_HR(kCannotCopy, target->InsertObjects(ListOf({c.node.Get()}).Get(), nullptr, 0));
    ComPtr<IErrorInfo> info;
    EXPECT_HR(S_OK, GetErrorInfo(0, info.Out()));
  }
  // The flush would send anything a refused insert had left pending, so the unchanged folder shows
  // that the refusals left nothing behind.
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_EQ(before, ServerChildren("carpeta.competencias"));
}

TEST_F(ListNodeTest, ALinksNodeIsCopiedAsANewLink) {
  ComPtr<IZDgmObject> link = ChildNamed(Explorer("carpeta.procesos").Get(), "Manual de Calidad (acceso directo)");
  ComPtr<IZDgmNode> target;
  ASSERT_HR(S_OK, Explorer("carpeta.competencias")->QueryInterface(target.Out()));
  EXPECT_HR(S_OK, target->InsertObjects(ListOf({link.Get()}).Get(), nullptr, 0));
  ASSERT_HR(S_OK, ws_->Flush());
  size_t links = 0;
  for (const ObjectRecord& record : server_.Objects()) {
    // Each matching record adds 1. Checking the child id as well as the class shows that the new
    // link points to the same document and not to a copy of it.
    links += InlineIsEqualZID(record.parent, SampleId("carpeta.competencias")) &&
             InlineIsEqualZID(record.child, SampleId("dc.manual")) && InlineIsEqualZID(record.cls, ZKEY_LNK);
  }
  EXPECT_EQ(1u, links);
}

TEST_F(ListNodeTest, SearchListsHitsLiftedOutOfRelationsOnce) {
  // A flow's document hangs from a flow, which hangs from its activity: both lift to it.
  // The objects above the hits are read as the search's own read would bring them.
  for (const char* key : {"pr.pedidos", "pr.facturacion", "ac.registrar", "flujo.registro"}) Get(key);
  // Four hits give two entries. The first two lift to ac.registrar, which is also the last hit,
  // and ac.cobrar stands for itself. As flw.pedido comes first, the collected order is registrar,
  // cobrar, the same as descending by name.
  ComPtr<IZObjects> hits = Collection({"flw.pedido", "flujo.registro", "ac.cobrar", "ac.registrar"});
  const std::string registrar = Name("ac.registrar");
  const std::string cobrar = Name("ac.cobrar");
  ComPtr<TestDiagram> diagram = Open(u"ZDgmSearch", Get("ac.cobrar").Get(), hits.Get());
  for (LONG mode : {0L, 1L, 0x1001L}) {
    SCOPED_TRACE(mode);
    ComPtr<IZDgmObject> root;
    ASSERT_HR(S_OK, BuildSearchRoot(nullptr, diagram->content(), mode, &root));
    // By name, "Facturación.Cobrar" goes before "Gestión de Pedidos.Registrar pedido".
    const std::vector<std::string> expected = mode == 1 ? std::vector<std::string>{cobrar, registrar}
                                                        : std::vector<std::string>{registrar, cobrar};
    EXPECT_EQ(expected, ChildTexts(root.Get()));
  }
  ComPtr<IZDgmObject> refused;
  // 0x1009 is 9 with the descending flag: the flag does not make an unknown order acceptable.
  EXPECT_HR(E_INVALIDARG, BuildSearchRoot(nullptr, diagram->content(), 0x1009, &refused));
  EXPECT_FALSE(refused);
}

TEST_F(ListNodeTest, PathItemsAnswerTheirKeyAndHistoryItemsDoNot) {
  ComPtr<IZObjects> path = Collection({"org", "carpeta.procesos", "pr.pedidos"});
  const std::vector<std::string> names = {Name("org"), Name("carpeta.procesos"), Name("pr.pedidos")};
  ComPtr<TestDiagram> diagram = Open(u"ZDgmPath", Get("ac.registrar").Get(), path.Get());
  // One diagram serves both rounds, so the flag alone makes the difference: texts and order stay
  // the same, and without it get_Key fails with E_FAIL.
  for (bool key : {true, false}) {
    SCOPED_TRACE(key);
    ComPtr<IZDgmObject> root;
    ASSERT_HR(S_OK, BuildObjectListRoot(Get("ac.registrar").Get(), diagram->content(), key, &root));
    EXPECT_EQ(Name("ac.registrar"), TextOf(root.Get()));
    EXPECT_EQ(names, ChildTexts(root.Get()));
    ComPtr<IZDgmObject> first;
    ASSERT_HR(S_OK, ChildList(root.Get())->get_Item(0, first.Out()));
    Bstr text;
    EXPECT_HR(key ? S_OK : E_FAIL, first->get_Key(text.Out()));
    if (key) {
      EXPECT_EQ(IdText(SampleId("org")), std::u16string(text.View()));
    }
  }
}

}  // namespace
}  // namespace zdiagram_test

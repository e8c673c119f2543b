// Node objects over the stand-in server's sample: hierarchical trees, the shared bodies of the
// node interfaces and the edits a node makes through the workspace.
#include "common/shared/zpersist.h"
#include "diagrams/src/hier_node.h"
#include "node_test_support.h"
#include "platform/sys/heap.h"

namespace zdiagram_test {
namespace {

using zelvo::zdiagram::BuildHierRoot;
using zelvo::zdiagram::CZDgmHierNode;

ComPtr<IZDgmObjects> ChildList(IZDgmObject* node) {
  ComPtr<IZDgmBrowser> browser;
  ComPtr<IZDgmObjects> children;
  if (SUCCEEDED(node->QueryInterface(browser.Out()))) browser->get_Children(children.Out());
  return children;
}

/// The tree below node, one line per node, indented by two blanks per level.
std::string Tree(IZDgmObject* node, int depth = 0) {
  std::string out = std::string(2 * depth, ' ') + TextOf(node) + "\n";
  for (const auto& child : Items(ChildList(node).Get())) out += Tree(child.Get(), depth + 1);
  return out;
}

/// Every node of the tree, root first, depth first.
void Collect(IZDgmObject* node, std::vector<ComPtr<IZDgmObject>>* nodes) {
  nodes->emplace_back(node);
  for (const auto& child : Items(ChildList(node).Get())) Collect(child.Get(), nodes);
}

ZID IdOf(IZObject* object, ULONG mask = ZMASK_ID) {
  ZID id{};
  if (object) object->GetId(mask, &id);
  return id;
}

class DgmNodeTest : public DiagramTest {
 protected:
  /// A diagram of type over the sample object start (on ws, else ws_), and a hierarchical root
  /// over its content.
  ComPtr<IZDgmObject> HierRoot(const char16_t* type, std::vector<ZID> classes, const char* start, ULONG mode,
                               SHORT collapsed, IZWorkspace* ws = nullptr) {
    EXPECT_HR(S_OK, TestDiagram::Create(&diagram_));
    EXPECT_HR(S_OK, diagram_->putref_Workspace(ws ? ws : ws_.Get()));
    diagram_->type_name = type;
    diagram_->relation_classes = std::move(classes);
    ComPtr<IZObject> object = GetIn(ws, start);
    EXPECT_HR(S_OK, diagram_->CreateFromObject(object.Get(), nullptr, nullptr));
    ComPtr<IZDgmObject> root;
    EXPECT_HR(S_OK, BuildHierRoot(diagram_->content(), object.Get(), mode, collapsed, root.Out()));
    return root;
  }
  /// A HierProcess tree from "Ciclo Comercial".
  ComPtr<IZDgmObject> ProcessRoot() {
    return HierRoot(u"ZDgmHierProcess", {ZIdKey(".rcontain"), ZKEY_VIS}, "ciclo.comercial", 9, 0);
  }
  /// A root over one sample object, in a diagram of ws (else ws_) read from start.
  ComPtr<IZDgmObject> NodeOver(const char* key, IZWorkspace* ws = nullptr,
                               const char* start = "carpeta.procesos") {
    HierRoot(u"ZDgmExplorer", {}, start, 8, 0, ws);
    ComPtr<IZDgmObject> root;
    EXPECT_HR(S_OK, BuildHierRoot(diagram_->content(), GetIn(ws, key).Get(), 8, 0, root.Out()));
    return root;
  }
  ComPtr<IZObject> GetIn(IZWorkspace* ws, const char* key) {
    ComPtr<IZObject> object;
    EXPECT_HR(S_OK, (ws ? ws : ws_.Get())->GetCachedObject(SampleId(key), object.Out()));
    return object;
  }
  /// A workspace on the state of the sample object key.
  ComPtr<IZWorkspace> WorkspaceOn(const char* key) {
    ComPtr<IZWorkspace> ws;
    EXPECT_HR(S_OK,
              knowledge_base_->CreateWorkspace(Bstr(IdText(SampleId(key))).Get(), 0, nullptr, ws.Out()));
    return ws;
  }
  /// The node of the tree whose text is text.
  static ComPtr<IZDgmObject> Named(IZDgmObject* root, const std::string& text) {
    std::vector<ComPtr<IZDgmObject>> nodes;
    Collect(root, &nodes);
    for (const auto& node : nodes) {
      if (TextOf(node.Get()) == text) return node;
    }
    ADD_FAILURE() << "no node " << text;
    return nullptr;
  }
  static ComPtr<IZDgmNode> NodeOf(IZDgmObject* object) {
    ComPtr<IZDgmNode> node;
    EXPECT_HR(S_OK, object->QueryInterface(node.Out()));
    return node;
  }
  /// A list of the given nodes.
  static ComPtr<IZDgmObjects> ListOf(std::initializer_list<IZDgmObject*> nodes) {
    ComPtr<IZDgmObjects> list;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZDgmObjects, list.Out()));
    for (IZDgmObject* node : nodes) EXPECT_HR(S_OK, list->Add(node));
    return list;
  }
  /// The server's record of the sample object key in the administration state.
  zelvo::kbserver::ObjectRecord Server(const char* key) {
    auto record = server_.Find(SampleId(key), zelvo::kbserver::kAdminStateId);
    EXPECT_TRUE(record) << key;
    return record ? *record : zelvo::kbserver::ObjectRecord{};
  }
  /// The server's relations of class between two sample objects.
  size_t ServerRelations(const char* cls, const char* parent, const char* child) {
    size_t n = 0;
    for (const auto& record : server_.Objects()) {
      n += InlineIsEqualZID(record.cls, ZIdFromText(cls)) &&
           InlineIsEqualZID(record.parent, SampleId(parent)) &&
           InlineIsEqualZID(record.child, SampleId(child));
    }
    return n;
  }
  static ZID ZIdFromText(const char* text) {
    ZID id{};
    ::ZIdFromText(Utf8ToUtf16(text).c_str(), &id);
    return id;
  }

  ComPtr<TestDiagram> diagram_;
};

TEST_F(DgmNodeTest, HierarchicalTreesFromTheSample) {
  struct Case {
    const char16_t* type;
    std::vector<ZID> classes;
    const char* start;
    ULONG mode;
    SHORT collapsed;
    const char* tree;
  };
  const Case cases[] = {
      {u"ZDgmHierProcess", {ZIdKey(".rcontain"), ZKEY_VIS}, "ciclo.comercial", 9, 0, kCicloComercialTree},
      // Subfolders and shortcuts are shown as themselves.
      {u"ZDgmHierFolder",
       {ZKEY_FLD},
       "carpeta.procesos",
       1,
       -1,
       "Procesos\n"
       "  Ciclo Comercial\n"
       "  Ciclo de Abastecimiento\n"
       "  Gestión de Pedidos\n"
       "    Pedido recibido\n"
       "    Registrar pedido\n"
       "    Verificar stock\n"
       "    Preparar envío\n"
       "    Pedido entregado\n"
       "    Circuito de venta\n"
       "      Control de stock\n"
       "  Facturación\n"
       "    Emitir factura\n"
       "    Cobrar\n"
       "  Compras\n"
       "    Solicitar cotización\n"
       "    Emitir orden de compra\n"
       // The shortcut's target lies outside the folder; it is named from its own folder,
       // which ends relative names.
       "  Procesos accede a Manual de Calidad\n"},
      // Relation mode alone: the people in charge (".rcharge") come as relation children too,
      // the objects kept in a unit add nothing.
      {u"ZDgmOrgChart", {ZIdKey(".rsupervises")}, "ou.direccion", 8, 0, kDireccionTree},
      {u"ZDgmHierDocument",
       {ZIdKey(".rcontain")},
       "dc.manual",
       8,
       0,
       "Manual de Calidad\n"
       "  Procedimiento de Ventas\n"
       "    Formulario de Pedido\n"
       "  Procedimiento de Compras\n"},
      {u"ZDgmComponent",
       {ZIdKey(".rcompound")},
       "fl.clientes",
       8,
       0,
       "Archivo de Clientes\n"
       "  Ficha de Cliente\n"
       "  Contrato de Servicio\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.type));
    ComPtr<IZDgmObject> root = HierRoot(c.type, c.classes, c.start, c.mode, c.collapsed);
    ASSERT_TRUE(root);
    EXPECT_EQ(c.tree, Tree(root.Get()));
    std::vector<ComPtr<IZDgmObject>> nodes;
    Collect(root.Get(), &nodes);
    for (size_t i = 0; i < nodes.size(); ++i) {
      IZDgmObject* node = nodes[i].Get();
      SCOPED_TRACE(TextOf(node));
      // The root stands for no relation and is never collapsed; every other node stands for
      // the entry that reached it: a relation to what it shows, or what it shows itself.
      ComPtr<IZHierarchicalInfo> info;
      ASSERT_HR(S_OK, node->QueryInterface(info.Out()));
      VARIANT_BOOL collapsed = 1;
      const SHORT expected = i == 0 ? 0 : c.collapsed;
      EXPECT_HR(expected ? S_OK : S_FALSE, info->get_Collapsed(&collapsed));
      EXPECT_EQ(expected, collapsed);
      ComPtr<IZObject> object, user;
      ASSERT_HR(S_OK, node->get_UserObject(user.Out()));
      if (i == 0) {
        EXPECT_HR(zelvo::zdiagram::ZDGM_E_NO_OBJECT, node->get_Object(object.Out()));
        continue;
      }
      ASSERT_HR(S_OK, node->get_Object(object.Out()));
      const ZID child = IdOf(object.Get(), ZMASK_CHILD);
      const bool as_itself = InlineIsEqualZID(IdOf(user.Get()), IdOf(object.Get()));
      EXPECT_TRUE(as_itself || InlineIsEqualZID(IdOf(user.Get()), child));
      // Only a shortcut or an entry without child object is shown as itself, in link mode.
      if (as_itself && !InlineIsEqualZID_NULL(child)) {
        EXPECT_TRUE(c.mode & zelvo::zdiagram::kHierLinkChildren);
        EXPECT_TRUE(InlineIsEqualZID(ZKEY_LNK, IdOf(object.Get(), ZMASK_CLASS)));
      }
      if (c.mode == 9 && !InlineIsEqualZID_NULL(child)) {
        EXPECT_TRUE(InlineIsEqualZID(ZIdKey(".rcontain"), IdOf(object.Get(), ZMASK_CLASS)));
      }
    }
  }
}

TEST_F(DgmNodeTest, AContainmentCycleEnds) {
  // Facturación contains its own cycle: the tree shows the cycle once more, without children.
  zelvo::kbserver::ObjectRecord relation;
  relation.mask = ZMASK_ID | ZMASK_STATE | ZMASK_PARENT | ZMASK_CHILD | ZMASK_CLASS;
  relation.id = SampleId("test.cycle");
  relation.state = zelvo::kbserver::kAdminStateId;
  relation.parent = SampleId("pr.facturacion");
  relation.child = SampleId("ciclo.comercial");
  relation.cls = ZIdKey(".rcontain");
  server_.Seed(relation);
  for (const char* start : {"ciclo.comercial", "pr.facturacion"}) {
    SCOPED_TRACE(start);
    ComPtr<IZDgmObject> root = HierRoot(u"ZDgmHierDocument", {ZIdKey(".rcontain")}, start, 8, 0);
    ASSERT_TRUE(root);
    EXPECT_EQ(start == std::string("ciclo.comercial") ? "Ciclo Comercial\n"
                                                        "  Gestión de Pedidos\n"
                                                        "  Facturación\n"
                                                        "    Ciclo Comercial\n"
                                                      : "Facturación\n"
                                                        "  Ciclo Comercial\n"
                                                        "    Gestión de Pedidos\n"
                                                        "    Facturación\n",
              Tree(root.Get()));
  }
}

TEST_F(DgmNodeTest, RelationNodeAnswersForItsChildAndKeysByTheRelation) {
  ComPtr<IZDgmObject> root = ProcessRoot();
  ComPtr<IZDgmObject> node = Named(root.Get(), "Gestión de Pedidos");
  ComPtr<IZObject> relation;
  ASSERT_HR(S_OK, node->get_Object(relation.Out()));
  Bstr key, id, id_state, relation_id;
  ASSERT_HR(S_OK, relation->GetString(ZMASK_ID, relation_id.Out()));
  EXPECT_HR(S_OK, node->get_Key(key.Out()));
  EXPECT_EQ(Utf8(relation_id.Get()), Utf8(key.Get()));
  EXPECT_HR(S_OK, node->get_Id(id.Out()));
  EXPECT_EQ(Utf16ToUtf8(IdText(SampleId("pr.pedidos"))), Utf8(id.Get()));
  EXPECT_HR(S_OK, node->get_IdState(id_state.Out()));
  EXPECT_EQ(Utf16ToUtf8(IdText(zelvo::kbserver::kAdminStateId)), Utf8(id_state.Get()));
  // The root shows its object and stands for none: its key is its object's.
  Bstr root_key;
  EXPECT_HR(S_OK, root->get_Key(root_key.Out()));
  EXPECT_EQ(Utf16ToUtf8(IdText(SampleId("ciclo.comercial"))), Utf8(root_key.Get()));
}

TEST_F(DgmNodeTest, BrowsingAndFindChild) {
  ComPtr<IZDgmObject> root = ProcessRoot();
  ComPtr<IZDgmBrowser> browser;
  ASSERT_HR(S_OK, root->QueryInterface(browser.Out()));
  ComPtr<IZDgmObject> none;
  EXPECT_HR(S_FALSE, browser->get_FirstParent(none.Out()));
  EXPECT_HR(S_FALSE, browser->get_NextSibling(none.Out()));
  EXPECT_HR(S_FALSE, browser->get_PrevSibling(none.Out()));
  EXPECT_HR(S_FALSE, browser->get_NextPartner(none.Out()));
  EXPECT_FALSE(none);

  ComPtr<IZDgmObject> first, second, back, parent;
  ASSERT_HR(S_OK, browser->get_FirstChild(first.Out()));
  ComPtr<IZDgmBrowser> first_browser;
  ASSERT_HR(S_OK, first->QueryInterface(first_browser.Out()));
  EXPECT_HR(S_FALSE, first_browser->get_PrevSibling(none.Out()));
  ASSERT_HR(S_OK, first_browser->get_NextSibling(second.Out()));
  EXPECT_EQ("Facturación", TextOf(second.Get()));
  ComPtr<IZDgmBrowser> second_browser;
  ASSERT_HR(S_OK, second->QueryInterface(second_browser.Out()));
  EXPECT_HR(S_FALSE, second_browser->get_NextSibling(none.Out()));
  ASSERT_HR(S_OK, second_browser->get_PrevSibling(back.Out()));
  EXPECT_EQ(first.Get(), back.Get());
  ASSERT_HR(S_OK, second_browser->get_FirstParent(parent.Out()));
  EXPECT_EQ(root.Get(), parent.Get());
  LONG index = -1;
  EXPECT_HR(S_OK, second_browser->get_ChildIndex(&index));
  EXPECT_EQ(1, index);

  // A grandchild is found only by the recursive search, and only with VARIANT_TRUE.
  ComPtr<IZDgmObject> grandchild = Named(root.Get(), "Cobrar");
  Bstr key;
  ASSERT_HR(S_OK, grandchild->get_Key(key.Out()));

  // A leaf has no first child and finds nothing; asked for its children it answers an empty
  // list, the same one every time.
  ComPtr<IZDgmBrowser> leaf;
  ASSERT_HR(S_OK, grandchild->QueryInterface(leaf.Out()));
  EXPECT_HR(S_FALSE, leaf->get_FirstChild(none.Out()));
  EXPECT_HR(S_FALSE, leaf->FindChild(key.Get(), VARIANT_TRUE, none.Out()));
  EXPECT_FALSE(none);
  ComPtr<IZDgmObjects> leaf_children, again;
  ASSERT_HR(S_OK, leaf->get_Children(leaf_children.Out()));
  ASSERT_TRUE(leaf_children);
  LONG leaf_count = -1;
  EXPECT_HR(S_OK, leaf_children->get_Count(&leaf_count));
  EXPECT_EQ(0, leaf_count);
  ASSERT_HR(S_OK, leaf->get_Children(again.Out()));
  EXPECT_EQ(leaf_children.Get(), again.Get());
  leaf.Reset();
  struct Case {
    VARIANT_BOOL recursive;
    HRESULT hr;
  };
  for (const Case& c : {Case{VARIANT_TRUE, S_OK}, Case{1, S_FALSE}, Case{VARIANT_FALSE, S_FALSE}}) {
    SCOPED_TRACE(c.recursive);
    ComPtr<IZDgmObject> found;
    EXPECT_HR(c.hr, browser->FindChild(key.Get(), c.recursive, found.Out()));
    EXPECT_EQ(c.hr == S_OK ? grandchild.Get() : nullptr, found.Get());
  }
  Bstr child_key;
  ASSERT_HR(S_OK, second->get_Key(child_key.Out()));
  ComPtr<IZDgmObject> found;
  EXPECT_HR(S_OK, browser->FindChild(child_key.Get(), 1, found.Out()));
  EXPECT_EQ(second.Get(), found.Get());

  // A node held after its tree went away (a view's selection across a flush) has no parent
  // and no siblings any more, and still answers for its own object and children.
  browser.Reset();
  first_browser.Reset();
  root.Reset();
  first.Reset();
  back.Reset();
  parent.Reset();
  found.Reset();
  grandchild.Reset();
  diagram_.Reset();
  EXPECT_HR(S_FALSE, second_browser->get_FirstParent(parent.Out()));
  EXPECT_HR(S_FALSE, second_browser->get_PrevSibling(back.Out()));
  EXPECT_HR(S_FALSE, second_browser->get_NextSibling(back.Out()));
  EXPECT_FALSE(parent);
  EXPECT_FALSE(back);
  EXPECT_EQ("Facturación", TextOf(second.Get()));
  EXPECT_HR(S_OK, second_browser->FindChild(key.Get(), VARIANT_FALSE, found.Out()));
}

TEST_F(DgmNodeTest, ProjectLevel) {
  struct Case {
    const char* workspace_state;  // null: the base state
    const char* object;
    SHORT level;
  };
  const Case cases[] = {
      {nullptr, "ac.registrar", 0},
      {nullptr, "dc.manual", 0},
      // The sample's projects hang under the root folder, so the base state is not on the
      // chain of their states: its objects are one level past the chain's end.
      {"proy.pedidos", "ac.confirmar.pago", 1},
      {"proy.pedidos", "ac.registrar", 3},
      {"proy.cobro", "dc.medios.pago", 1},
      {"proy.cobro", "ac.confirmar.pago", 2},
      {"proy.cobro", "ac.registrar", 4},
      {"his.manual.2", "dc.manual", -1},
      {"his.manual.2", "ac.registrar", -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.workspace_state ? c.workspace_state : "base") + " " + c.object);
    ComPtr<IZWorkspace> ws = c.workspace_state ? WorkspaceOn(c.workspace_state) : ws_;
    ComPtr<IZDgmObject> node = NodeOver(c.object, ws.Get());
    ASSERT_TRUE(node);
    SHORT level = 99;
    EXPECT_HR(S_OK, node->get_ProjectLevel(&level));
    EXPECT_EQ(c.level, level);
  }
}

TEST_F(DgmNodeTest, ReadOnly) {
  struct Case {
    const char* workspace_state;
    const char* node;  // a node of the HierProcess tree
    VARIANT_BOOL read_only;
    HRESULT hr;
  };
  const Case cases[] = {
      {nullptr, "Ciclo Comercial", VARIANT_FALSE, S_FALSE},
      {nullptr, "Registrar pedido", VARIANT_FALSE, S_FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    ComPtr<IZDgmObject> node = Named(ProcessRoot().Get(), c.node);
    VARIANT_BOOL read_only = 7;
    EXPECT_HR(c.hr, node->get_ReadOnly(&read_only));
    EXPECT_EQ(c.read_only, read_only);
  }
  // A relation (an association class) and anything under a history record.
  ComPtr<IZObject> relation;
  ASSERT_HR(S_OK, Named(ProcessRoot().Get(), "Facturación")->get_Object(relation.Out()));
  ComPtr<CZDgmHierNode> over_relation;
  ASSERT_HR(S_OK, CZDgmHierNode::Create(&over_relation));
  CZDgmHierNode::Build build{nullptr, 0, 0, {}};
  ASSERT_HR(S_OK, over_relation->BuildHierNode(nullptr, relation.Get(), diagram_->content(), nullptr, nullptr,
                                               0, &build));
  VARIANT_BOOL read_only = 7;
  // Without a UserObject the node is read-only; its text is null.
  EXPECT_HR(S_OK, over_relation->get_ReadOnly(&read_only));
  EXPECT_EQ(VARIANT_TRUE, read_only);
  ComPtr<IZDgmObject> as_relation;
  ASSERT_HR(S_OK, BuildHierRoot(diagram_->content(), relation.Get(), 8, 0, as_relation.Out()));
  read_only = 7;
  EXPECT_HR(S_OK, as_relation->get_ReadOnly(&read_only));
  EXPECT_EQ(VARIANT_TRUE, read_only);
  ComPtr<IZDgmObject> historic = NodeOver("dc.manual", WorkspaceOn("his.manual.2").Get());
  read_only = 7;
  EXPECT_HR(S_OK, historic->get_ReadOnly(&read_only));
  EXPECT_EQ(VARIANT_TRUE, read_only);
}

TEST_F(DgmNodeTest, IsLockedWhenAnotherStateHoldsTheLock) {
  // Registrar pedido is locked by the project that changes the order process.
  zelvo::kbserver::ObjectRecord locked = Server("ac.registrar");
  locked.lock_state = SampleId("proy.pedidos");
  locked.mask |= ZMASK_LOCKSTATE;
  server_.Seed(locked);
  struct Case {
    const char* workspace_state;
    const char* object;
    VARIANT_BOOL locked;
    HRESULT hr;
  };
  const Case cases[] = {
      {nullptr, "ac.registrar", VARIANT_TRUE, S_OK},
      {nullptr, "ac.verificar", VARIANT_FALSE, S_FALSE},
      {"proy.pedidos", "ac.registrar", VARIANT_FALSE, S_FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.workspace_state ? c.workspace_state : "base") + " " + c.object);
    ComPtr<IZWorkspace> ws = c.workspace_state ? WorkspaceOn(c.workspace_state) : ws_;
    // The diagram's read brings the lock state with the objects: nothing else is read.
    ComPtr<IZDgmObject> node = NodeOver(c.object, ws.Get(), "pr.pedidos");
    const size_t reads = CallsOf(server_, "ReadObjects");
    VARIANT_BOOL value = 7;
    EXPECT_HR(c.hr, node->get_IsLocked(&value));
    EXPECT_EQ(c.locked, value);
    // The lock state is the same whichever state looks at it; unlocked, there is none.
    const bool held = std::string(c.object) == "ac.registrar";
    Bstr lock_state;
    EXPECT_HR(S_OK, node->get_IdLockState(lock_state.Out()));
    EXPECT_EQ(held ? Utf16ToUtf8(IdText(SampleId("proy.pedidos"))) : "", Utf8(lock_state.Get()));
    EXPECT_EQ(reads, CallsOf(server_, "ReadObjects"));
  }
}

TEST_F(DgmNodeTest, DescriptionComesWithTheDiagramsRead) {
  struct Case {
    const char16_t* type;
    std::vector<ZID> classes;
    const char* start;
  };
  const Case cases[] = {
      {u"ZDgmHierProcess", {ZIdKey(".rcontain"), ZKEY_VIS}, "ciclo.comercial"},
      {u"ZDgmHierFolder", {ZKEY_FLD}, "carpeta.procesos"},
      {u"ZDgmExplorer", {}, "carpeta.procesos"},
      {u"ZDgmFlowChart", {}, "pr.pedidos"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.type));
    ComPtr<IZWorkspace> ws;
    ASSERT_HR(S_OK, knowledge_base_->CreateWorkspace(nullptr, 0, nullptr, ws.Out()));
    HierRoot(c.type, c.classes, c.start, 8, 0, ws.Get());
    ComPtr<IZDgmObject> node;
    ASSERT_HR(S_OK,
              BuildHierRoot(diagram_->content(), GetIn(ws.Get(), "pr.pedidos").Get(), 8, 0, node.Out()));
    Bstr description;
    EXPECT_HR(S_OK, node->get_Description(description.Out()));
    EXPECT_EQ("Recepción, control y despacho de los pedidos de clientes", Utf8(description.Get()));
  }
}

TEST_F(DgmNodeTest, ObjectInfo) {
  struct Case {
    const char* object;
    bool deleted;
  };
  for (const Case& c : {Case{"dc.manual", false}, Case{"dc.proc.ventas.2019", true}}) {
    SCOPED_TRACE(c.object);
    ComPtr<IZDgmObject> node = NodeOver(c.object, nullptr, "carpeta.documentos");
    ComPtr<IZDgmObjectInfo> info;
    ASSERT_HR(S_OK, node->get_ObjectInfo(info.Out()));
    Bstr name_class, folder, create_date, delete_date, delete_user, apply_date;
    EXPECT_HR(S_OK, info->get_NameClass(name_class.Out()));
    EXPECT_FALSE(Utf8(name_class.Get()).empty());
    EXPECT_HR(S_OK, info->get_NameFolder(folder.Out()));
    EXPECT_NE(std::string::npos, Utf8(folder.Get()).find("Documentos"));
    EXPECT_HR(S_OK, info->get_CreateDate(create_date.Out()));
    EXPECT_EQ(19u, Utf8(create_date.Get()).size());
    EXPECT_HR(c.deleted ? S_OK : E_FAIL, info->get_DeleteDate(delete_date.Out()));
    EXPECT_EQ(c.deleted ? "10/02/2024 09:30:00" : "", Utf8(delete_date.Get()));
    EXPECT_HR(c.deleted ? S_OK : E_FAIL, info->get_DeleteUser(delete_user.Out()));
    EXPECT_HR(E_FAIL, info->get_ApplyDate(apply_date.Out()));
    LONG attributes = 0;
    EXPECT_HR(S_OK, info->get_Attributes(&attributes));
    // Late-bound callers reach it by name.
    Variant value;
    EXPECT_HR(S_OK, DispCall(info.Get(), 3, DISPATCH_PROPERTYGET, {}, &value));
    EXPECT_EQ(VT_BSTR, value.vt);
  }
  // Under a history record the apply date is the record's.
  ComPtr<IZDgmObject> historic = NodeOver("dc.manual", WorkspaceOn("his.manual.2").Get());
  ComPtr<IZDgmObjectInfo> info;
  ASSERT_HR(S_OK, historic->get_ObjectInfo(info.Out()));
  Bstr apply_date;
  EXPECT_HR(S_OK, info->get_ApplyDate(apply_date.Out()));
  EXPECT_EQ("15/03/2023 10:00:00", Utf8(apply_date.Get()));
}

TEST_F(DgmNodeTest, NodeWithoutContentRaisesNoWorkspace) {
  ComPtr<CZDgmHierNode> node;
  ASSERT_HR(S_OK, CZDgmHierNode::Create(&node));
  IZDgmObject* object = node->AsDgmObject();
  IZDgmNode* edit = static_cast<IZDgmNode*>(node.Get());
  SHORT level = 5;
  VARIANT_BOOL flag = 5;
  ComPtr<IZDgmObjectInfo> info;
  ComPtr<IZWorkspace> ws;
  ComPtr<IZUpdateObject> update;
  ComPtr<IZObjects> classes;
  Bstr text;
  const std::pair<const char*, std::function<HRESULT()>> calls[] = {
      {"HiddenLevel", [&] { return object->get_HiddenLevel(&level); }},
      {"ProjectLevel", [&] { return object->get_ProjectLevel(&level); }},
      {"ObjectInfo", [&] { return object->get_ObjectInfo(info.Out()); }},
      {"ReadOnly", [&] { return object->get_ReadOnly(&flag); }},
      {"IsLocked", [&] { return object->get_IsLocked(&flag); }},
      {"Open", [&] { return object->get_Open(text.Out()); }},
      {"GetUpdateObject", [&] { return edit->GetUpdateObject(update.Out()); }},
      {"GetWorkspace", [&] { return edit->GetWorkspace(ws.Out()); }},
      {"CreateObject", [&] { return edit->CreateObject(nullptr, nullptr, 0); }},
      {"DeleteObject", [&] { return edit->DeleteObject(); }},
      {"RestoreObject", [&] { return edit->RestoreObject(); }},
      {"DestroyObject", [&] { return edit->DestroyObject(); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    SetErrorInfo(0, nullptr);
    EXPECT_HR(ZIO_E_NOT_BOUND, call());
    ComPtr<IErrorInfo> error;
    EXPECT_HR(S_OK, GetErrorInfo(0, error.Out()));
  }
  EXPECT_EQ(0, level);
  EXPECT_EQ(VARIANT_FALSE, flag);
  // A node that shows nothing has a null text, no object, and a refused class question.
  EXPECT_HR(S_OK, object->get_Text(text.Out()));
  EXPECT_EQ(nullptr, text.Get());
  ComPtr<IZObject> none;
  EXPECT_HR(zelvo::zdiagram::ZDGM_E_NO_OBJECT, object->get_Object(none.Out()));
  EXPECT_HR(E_UNEXPECTED, edit->GetChildClasses(classes.Out()));
  VARIANT_BOOL multiline = 5;
  EXPECT_HR(S_FALSE, object->get_Multiline(&multiline));
  EXPECT_EQ(VARIANT_FALSE, multiline);
  EXPECT_HR(E_FAIL, object->get_xml(text.Out()));
  ComPtr<IZHierarchicalInfo> hier;
  ASSERT_HR(S_OK, object->QueryInterface(hier.Out()));
  EXPECT_HR(E_NOTIMPL, hier->put_Collapsed(VARIANT_TRUE));
  EXPECT_HR(S_OK, hier->get_Beside(&flag));
  ComPtr<IDispatch> dispatch;
  ASSERT_HR(S_OK, object->QueryInterface(dispatch.Out()));
  EXPECT_EQ(static_cast<IUnknown*>(object),
            static_cast<IUnknown*>(static_cast<IZDgmObject*>(static_cast<IDispatch*>(dispatch.Get()))));
}

TEST_F(DgmNodeTest, EditsThroughTheWorkspaceReachTheServer) {
  ComPtr<IZDgmObject> root = ProcessRoot();
  ComPtr<IZDgmObject> pedidos = Named(root.Get(), "Gestión de Pedidos");
  ComPtr<IZDgmObject> facturacion = Named(root.Get(), "Facturación");
  ComPtr<IZDgmObject> registrar = Named(root.Get(), "Registrar pedido");
  ComPtr<IZDgmObject> cobrar = Named(root.Get(), "Cobrar");
  ComPtr<IZDgmObject> compras;
  ASSERT_HR(S_OK, BuildHierRoot(diagram_->content(), Get("pr.compras").Get(), 9, 0, compras.Out()));

  // A new process under the cycle, before Facturación.
  const std::u16string name = u"Cobranzas";
  const uint32_t bytes = static_cast<uint32_t>(name.size() * 2);
  PZPERSIST record = ZPersistAlloc(GetProcessHeap(), bytes, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  record->Mask = ZMASK_CLASS | ZMASK_NAME;
  record->Class = ZIdKey(".pr");
  ZPersistSetName(record, name.c_str(), bytes);
  EXPECT_HR(S_OK, NodeOf(root.Get())->CreateObject(record, facturacion.Get(), 1));
  ZPersistFree(GetProcessHeap(), record);
  // The cycle contains Compras too (the content picks ".rcontain").
  EXPECT_HR(S_OK, NodeOf(root.Get())->InsertObjects(ListOf({compras.Get()}).Get(), nullptr, 0));
  // Facturación cannot go under itself or under one of its children; nothing changes.
  EXPECT_HR(E_INVALIDARG, NodeOf(cobrar.Get())->MoveObjects(ListOf({facturacion.Get()}).Get(), nullptr, 0));
  EXPECT_HR(E_INVALIDARG,
            NodeOf(cobrar.Get())->MoveObjects(ListOf({pedidos.Get(), facturacion.Get()}).Get(), nullptr, 0));
  EXPECT_HR(E_INVALIDARG, NodeOf(facturacion.Get())->MoveObjects(nullptr, nullptr, 0));
  EXPECT_HR(E_INVALIDARG, NodeOf(facturacion.Get())->SortObjects(nullptr, 0));
  // Registrar pedido moves to Facturación; Gestión de Pedidos goes after Facturación.
  EXPECT_HR(S_OK, NodeOf(facturacion.Get())->MoveObjects(ListOf({registrar.Get()}).Get(), nullptr, 0));
  EXPECT_HR(S_OK, NodeOf(facturacion.Get())->SortObjects(ListOf({pedidos.Get()}).Get(), 0));
  EXPECT_HR(S_OK, NodeOf(Named(root.Get(), "Verificar stock").Get())->DeleteObject());
  ASSERT_HR(S_OK, ws_->Flush());

  // Read again: the deleted activity is still read, one level hidden.
  ComPtr<IZDgmObject> again = ProcessRoot();
  EXPECT_EQ(
      "Ciclo Comercial\n"
      "  Compras\n"
      "    Solicitar cotización\n"
      "    Emitir orden de compra\n"
      "  Cobranzas\n"
      "  Facturación\n"
      "    Registrar pedido\n"
      "    Emitir factura\n"
      "    Cobrar\n"
      "  Gestión de Pedidos\n"
      "    Pedido recibido\n"
      "    Verificar stock\n"
      "    Preparar envío\n"
      "    Pedido entregado\n"
      "    Circuito de venta\n"
      "      Control de stock\n",
      Tree(again.Get()));
  SHORT hidden = 0;
  EXPECT_HR(S_OK, Named(again.Get(), "Verificar stock")->get_HiddenLevel(&hidden));
  EXPECT_EQ(1, hidden);
  EXPECT_NE(0, Server("ac.verificar").delete_date);
  EXPECT_TRUE(InlineIsEqualZID(SampleId("pr.facturacion"), Server("ac.registrar").parent));
  EXPECT_TRUE(InlineIsEqualZID(SampleId("carpeta.procesos"), Server("pr.facturacion").parent));
}

TEST_F(DgmNodeTest, RestoreDestroyAndLayer) {
  ComPtr<IZDgmObject> root = HierRoot(u"ZDgmHierFolder", {ZKEY_FLD}, "carpeta.documentos", 1, -1);
  // A deleted document is restored; deleting it again and destroying it takes it away.
  ComPtr<IZDgmNode> old = NodeOf(Named(root.Get(), "Procedimiento de Ventas 2019").Get());
  EXPECT_HR(S_OK, old->RestoreObject());
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_EQ(0, Server("dc.proc.ventas.2019").delete_date);
  EXPECT_HR(S_OK, old->DestroyObject());
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_FALSE(server_.Find(SampleId("dc.proc.ventas.2019"), zelvo::kbserver::kAdminStateId));

  // A layer of the manual in the project that revises the orders; it renames it there.
  ComPtr<IZWorkspace> project = WorkspaceOn("proy.pedidos");
  ComPtr<IZDgmObject> in_project =
      HierRoot(u"ZDgmHierFolder", {ZKEY_FLD}, "carpeta.documentos", 1, -1, project.Get());
  ComPtr<IZDgmObject> manual = Named(in_project.Get(), "Manual de Calidad");
  EXPECT_HR(S_OK, NodeOf(manual.Get())->CreateLayer());
  EXPECT_HR(S_OK, manual->put_Text(Bstr(u"Manual de Calidad (borrador)").Get()));
  ASSERT_HR(S_OK, project->Flush());
  auto layer = server_.Find(SampleId("dc.manual"), SampleId("proy.pedidos"));
  ASSERT_TRUE(layer);
  EXPECT_EQ("Manual de Calidad (borrador)", layer->Utf8(ZPart::kName));
  EXPECT_EQ("Manual de Calidad", Server("dc.manual").Utf8(ZPart::kName));
}

}  // namespace
}  // namespace zdiagram_test

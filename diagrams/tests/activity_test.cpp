// The Activity diagram's tree over the sample's activity documents on the stand-in server:
// building, paragraphs, dropped and pasted items, moves, visions, Collapsed and flow items.
#include <regex>

#include "diagrams/src/activity_nodes.h"
#include "node_test_support.h"

namespace zdiagram_test {
namespace {

using zelvo::zdiagram::CZDgmActivityRootNode;
using zelvo::zdiagram::ZDGM_E_NOT_A_DOCUMENT;

/// The element names and texts of a stored activity document's top list, in order: "p:text",
/// "ZObject", "ZFlow", "blockquote".
std::vector<std::string> TopList(const std::string& document) {
  ComPtr<IXMLDOMDocument2> dom;
  EXPECT_HR(S_OK, CreateDomDocument(dom.Out()));
  VARIANT_BOOL loaded = VARIANT_FALSE;
  EXPECT_HR(S_OK, dom->loadXML(Bstr(Utf8ToUtf16(document)).Get(), &loaded));
  ComPtr<IXMLDOMNodeList> items;
  EXPECT_HR(S_OK, dom->selectNodes(Bstr(u"/Ac/blockquote/*").Get(), items.Out()));
  std::vector<std::string> names;
  LONG length = 0;
  if (items) items->get_length(&length);
  for (LONG i = 0; i < length; ++i) {
    ComPtr<IXMLDOMNode> item;
    items->get_item(i, item.Out());
    Bstr name, text;
    item->get_nodeName(name.Out());
    item->get_text(text.Out());
    std::string entry = Utf8(name.Get());
    if (entry == "p") entry += ":" + Utf8(text.Get());
    names.push_back(entry);
  }
  return names;
}

class ActivityTest : public DiagramTest {
 protected:
  /// An Activity diagram over key (its objects read by the server, or the given ones) and its
  /// root.
  HRESULT Open(const char* key, IZObjects* objects = nullptr) {
    diagram_ = NewDiagram();
    diagram_->type_name = u"ZDgmActivity";
    diagram_->relation_classes = {ZIdKey(".rinvoke")};
    diagram_->EnableVision();
    HRESULT hr = diagram_->CreateFromObject(Get(key).Get(), objects, nullptr);
    if (FAILED(hr)) return hr;
    return Rebuild(key);
  }
  HRESULT Rebuild(const char* key) {
    root_.Reset();
    return CZDgmActivityRootNode::Build(Get(key).Get(), diagram_->content(), &root_);
  }
  /// The flows of pr.pedidos: an activity over them sees flows that enter it too.
  ComPtr<IZObjects> ProcessObjects() {
    ComPtr<IZObjects> objects;
    EXPECT_HR(S_OK, ws_->ReadDiagram(Bstr(u"ZDgmFlowChart").Get(), SampleId("pr.pedidos"), nullptr,
                                     zlvReadDefault, objects.Out()));
    return objects;
  }
  std::vector<std::string> StoredTopList(const char* key) {
    EXPECT_HR(S_OK, ws_->Flush());
    return TopList(ServerContent(key));
  }

  ComPtr<TestDiagram> diagram_;
  ComPtr<IZDgmObject> root_;
};

TEST_F(ActivityTest, TheTreeOfRegistrarPedido) {
  ASSERT_HR(S_OK, Open("ac.registrar"));
  EXPECT_EQ("Registrar pedido", TextOf(root_.Get()));
  auto children = ChildrenOf(root_.Get());
  ASSERT_EQ(4u, children.size());
  EXPECT_EQ("Se recibe el pedido por teléfono, por correo o desde el portal de clientes.",
            TextOf(children[0].Get()));
  EXPECT_EQ("Sistema de Gestión", NameOf([&] {
              ComPtr<IZObject> user;
              EXPECT_HR(S_OK, children[1]->get_UserObject(user.Out()));
              return user;
            }()
                                             .Get()));
  auto below = ChildrenOf(children[1].Get());
  ASSERT_EQ(1u, below.size());
  EXPECT_EQ("Se carga en la pantalla de pedidos con el número de cliente.", TextOf(below[0].Get()));
  // The flow item: it leaves the activity, towards Verificar stock, carrying the form.
  ComPtr<IZDgmFlow> flow;
  ASSERT_HR(S_OK, children[3]->QueryInterface(IidOf<IZDgmFlow>(), flow.OutVoid()));
  ZDgmFlowFormat format = zlvDgmFlowNothing;
  EXPECT_HR(S_OK, flow->get_Format(&format));
  EXPECT_EQ(zlvDgmFlowOuter, format);
  ComPtr<IZDgmObject> target, component;
  ASSERT_HR(S_OK, flow->get_Target(target.Out()));
  EXPECT_EQ("Verificar stock", TextOf(target.Get()));
  ASSERT_HR(S_OK, flow->get_Component(component.Out()));
  EXPECT_EQ("Formulario de Pedido", TextOf(component.Get()));
  // Keys are the elements', the root's element has none.
  Bstr key;
  EXPECT_HR(S_OK, children[0]->get_Key(key.Out()));
  EXPECT_EQ("6D1C0A4E2B7F4C1A9E3D5B8F0A2C4E61", Utf8(key.Get()));
  EXPECT_HR(zelvo::zdiagram::ZDGM_E_NO_ATTRIBUTE, root_->get_Key(key.Out()));
  SHORT level = 0;
  EXPECT_HR(zelvo::zdiagram::ZDGM_E_NO_ATTRIBUTE, root_->get_HiddenLevel(&level));
  // A paragraph answers as a paragraph.
  ComPtr<IZObject> none;
  EXPECT_HR(E_FAIL, children[0]->get_UserObject(none.Out()));
  VARIANT_BOOL flag = VARIANT_FALSE;
  EXPECT_HR(S_OK, children[0]->get_Multiline(&flag));
  EXPECT_EQ(VARIANT_TRUE, flag);
  EXPECT_HR(S_FALSE, children[0]->get_ReadOnly(&flag));
  EXPECT_HR(E_UNEXPECTED, NodeOf(root_.Get())->SortObjects(ListOf({children[0].Get()}).Get(), 0));
}

TEST_F(ActivityTest, TheFirstParagraphOfAnActivityWithoutContent) {
  ASSERT_HR(S_OK, Open("ac.preparar"));
  EXPECT_TRUE(ChildrenOf(root_.Get()).empty());
  PZPERSIST record = ZPersistAlloc(GetProcessHeap(), 14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  ASSERT_TRUE(record);
  ZPersistSetName(record, u"Embalar", 14);
  record->Mask = ZMASK_NAME;
  EXPECT_HR(S_OK, NodeOf(root_.Get())->CreateObject(record, nullptr, 0));
  ZPersistFree(GetProcessHeap(), record);
  ASSERT_HR(S_OK, ws_->Flush());
  const std::string stored = ServerContent("ac.preparar");
  EXPECT_TRUE(
      std::regex_search(stored, std::regex("<Ac><Root/><blockquote><p key=\"[0-9A-F]{32}\">Embalar</p>"
                                           "</blockquote></Ac>")))
      << stored;
  ASSERT_HR(S_OK, Rebuild("ac.preparar"));
  auto children = ChildrenOf(root_.Get());
  ASSERT_EQ(1u, children.size());
  EXPECT_EQ("Embalar", TextOf(children[0].Get()));
}

TEST_F(ActivityTest, ADocumentSavedOnceBuildsTheSameTree) {
  // The sample's documents are stored with a declaration; one saved by the tree is too.
  ASSERT_HR(S_OK, Open("ac.verificar"));
  auto before = ChildrenOf(root_.Get());
  ComPtr<IZHierarchicalInfo> info;
  ASSERT_HR(S_OK, before[0]->QueryInterface(IidOf<IZHierarchicalInfo>(), info.OutVoid()));
  VARIANT_BOOL collapsed = VARIANT_TRUE;
  EXPECT_HR(S_OK, info->get_Collapsed(&collapsed));
  EXPECT_EQ(VARIANT_FALSE, collapsed);
  ASSERT_HR(S_OK, info->put_Collapsed(VARIANT_TRUE));
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_EQ(0u, ServerContent("ac.verificar").find("<?xml"));
  ASSERT_HR(S_OK, Rebuild("ac.verificar"));
  auto after = ChildrenOf(root_.Get());
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(TextOf(before[i].Get()), TextOf(after[i].Get()));
  ASSERT_HR(S_OK, after[0]->QueryInterface(IidOf<IZHierarchicalInfo>(), info.OutVoid()));
  EXPECT_HR(S_OK, info->get_Collapsed(&collapsed));
  EXPECT_EQ(VARIANT_TRUE, collapsed);
  // The root carries no IZHierarchicalInfo.
  ComPtr<IZHierarchicalInfo> root_info;
  EXPECT_HR(E_NOINTERFACE, root_->QueryInterface(IidOf<IZHierarchicalInfo>(), root_info.OutVoid()));
}

TEST_F(ActivityTest, ContentThatIsNotAnActivityDocument) {
  for (const char* content : {"esto no es XML <", "<Vision/>"}) {
    SCOPED_TRACE(content);
    SetContent(Get("ac.preparar").Get(), content);
    EXPECT_HR(ZDGM_E_NOT_A_DOCUMENT, Open("ac.preparar"));
    EXPECT_FALSE(root_);
  }
}

TEST_F(ActivityTest, AnInsertionBesideAnItemWhoseRelationIsGone) {
  // The second item names a relation that no longer exists: it stays in the document, shows
  // no node, and a paragraph placed before the next node lands right before that node's own
  // element.
  SetContent(Get("ac.preparar").Get(),
             "<?xml version=\"1.0\"?>\r\n<Ac><Root/><blockquote><p key=\"A1\">uno</p>"
             "<ZObject key=\"A2\" nid=\"0123456789ABCDEF0123456789ABCDEF\"/><p key=\"A3\">tres</p>"
             "<blockquote><p key=\"A4\">cuatro</p></blockquote><p key=\"A5\">cinco</p></blockquote></Ac>");
  ASSERT_HR(S_OK, Open("ac.preparar"));
  auto children = ChildrenOf(root_.Get());
  ASSERT_EQ(3u, children.size());
  LONG index = -1;
  ComPtr<IZDgmBrowser> browser;
  ASSERT_HR(S_OK, children[1].As(&browser));
  EXPECT_HR(S_OK, browser->get_ChildIndex(&index));
  EXPECT_EQ(1, index);
  auto create = [&](IZDgmObject* position, LONG where, const char16_t* name) {
    const uint32_t bytes = static_cast<uint32_t>(std::char_traits<char16_t>::length(name) * 2);
    PZPERSIST record = ZPersistAlloc(GetProcessHeap(), bytes, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    ZPersistSetName(record, name, bytes);
    record->Mask = ZMASK_NAME;
    EXPECT_HR(S_OK, NodeOf(root_.Get())->CreateObject(record, position, where));
    ZPersistFree(GetProcessHeap(), record);
  };
  create(children[1].Get(), VARIANT_TRUE, u"antes de tres");
  create(children[1].Get(), 0, u"después de tres");
  EXPECT_EQ((std::vector<std::string>{"p:uno", "ZObject", "p:antes de tres", "p:tres", "blockquote",
                                      "p:después de tres", "p:cinco"}),
            StoredTopList("ac.preparar"));
}

TEST_F(ActivityTest, ItemsDroppedInOneCallKeepTheirOrder) {
  ASSERT_HR(S_OK, Open("ac.verificar"));
  auto children = ChildrenOf(root_.Get());
  // From another activity: a paragraph and an invoked object with its list; from outside: an
  // object the activity does not invoke yet and a flow object.
  ComPtr<IZDgmObject> other_root;
  ComPtr<TestDiagram> other = NewDiagram();
  other->type_name = u"ZDgmActivity";
  ASSERT_HR(S_OK, other->CreateFromObject(Get("ac.registrar").Get(), nullptr, nullptr));
  ASSERT_HR(S_OK, CZDgmActivityRootNode::Build(Get("ac.registrar").Get(), other->content(), &other_root));
  auto pasted = ChildrenOf(other_root.Get());
  auto manual = Outsider(ws_.Get(), "dc.manual");
  auto flow = Outsider(ws_.Get(), "flw.pedido");
  // Dropped after the first paragraph, and once the tree is built again, before it: the
  // manual is invoked by then and its relation is reused.
  for (LONG where : {LONG{0}, LONG{VARIANT_TRUE}}) {
    SCOPED_TRACE(where);
    ASSERT_HR(S_OK,
              NodeOf(root_.Get())
                  ->InsertObjects(ListOf({manual.Get(), pasted[0].Get(), flow.Get(), pasted[1].Get()}).Get(),
                                  children[0].Get(), where));
    ASSERT_HR(S_OK, ws_->Flush());
    ASSERT_HR(S_OK, Rebuild("ac.verificar"));
    children = ChildrenOf(root_.Get());
    ASSERT_FALSE(children.empty());
    if (where == 0) {
      ASSERT_EQ("Para cada artículo del pedido se consulta el stock disponible.", TextOf(children[0].Get()));
    }
  }
  const std::vector<std::string> dropped = {
      "ZObject", "p:Se recibe el pedido por teléfono, por correo o desde el portal de clientes.", "ZFlow",
      "ZObject", "blockquote"};
  std::vector<std::string> expected = dropped;  // before the first paragraph
  expected.push_back("p:Para cada artículo del pedido se consulta el stock disponible.");
  expected.insert(expected.end(), dropped.begin(), dropped.end());  // after it
  for (const char* rest :
       {"ZObject", "p:Si falta mercadería se avisa al cliente y se reserva lo que haya.", "ZFlow"}) {
    expected.push_back(rest);
  }
  EXPECT_EQ(expected, StoredTopList("ac.verificar"));
  // The manual got one relation for both drops; the flow object none.
  size_t invoking_manual = 0, invoking_flow = 0;
  for (const auto& record : server_.Objects()) {
    if (!InlineIsEqualZID(record.cls, ZIdKey(".rinvoke")) ||
        !InlineIsEqualZID(record.parent, SampleId("ac.verificar")))
      continue;
    invoking_manual += InlineIsEqualZID(record.child, SampleId("dc.manual"));
    invoking_flow += InlineIsEqualZID(record.child, SampleId("flw.pedido"));
  }
  EXPECT_EQ(1u, invoking_manual);
  EXPECT_EQ(0u, invoking_flow);
  // Pasted elements have keys of their own; the new tree shows the manual and the paste.
  const std::string stored = ServerContent("ac.verificar");
  EXPECT_EQ(std::string::npos, stored.find("6D1C0A4E2B7F4C1A9E3D5B8F0A2C4E61"));
  EXPECT_EQ(std::string::npos, stored.find("6D1C0A4E2B7F4C1A9E3D5B8F0A2C4E63"));
  auto rebuilt = ChildrenOf(root_.Get());
  ASSERT_GE(rebuilt.size(), 3u);
  EXPECT_EQ("Manual de Calidad", TextOf(rebuilt[0].Get()));
}

TEST_F(ActivityTest, AnObjectDroppedTwiceBeforeAFlushIsInvokedOnce) {
  ASSERT_HR(S_OK, Open("ac.verificar"));
  auto manual = Outsider(ws_.Get(), "dc.manual");
  // A relation made for a drop that was then aborted is not reused: the next drop makes its own.
  ASSERT_HR(S_OK, NodeOf(root_.Get())->InsertObjects(ListOf({manual.Get()}).Get(), nullptr, 0));
  ASSERT_HR(S_OK, ws_->Abort());
  ASSERT_HR(S_OK, Rebuild("ac.verificar"));
  for (int drop = 0; drop < 2; ++drop) {
    SCOPED_TRACE(drop);
    ASSERT_HR(S_OK, NodeOf(root_.Get())->InsertObjects(ListOf({manual.Get()}).Get(), nullptr, 0));
  }
  ASSERT_HR(S_OK, ws_->Flush());
  std::vector<std::string> relations;
  for (const auto& record : server_.Objects()) {
    if (InlineIsEqualZID(record.cls, ZIdKey(".rinvoke")) &&
        InlineIsEqualZID(record.parent, SampleId("ac.verificar")) &&
        InlineIsEqualZID(record.child, SampleId("dc.manual"))) {
      relations.push_back(Utf16ToUtf8(IdText(record.id)));
    }
  }
  ASSERT_EQ(1u, relations.size());
  // Both elements name that one relation.
  const std::string stored = ServerContent("ac.verificar");
  size_t named = 0;
  for (size_t at = stored.find(relations[0]); at != std::string::npos;
       at = stored.find(relations[0], at + 1)) {
    ++named;
  }
  EXPECT_EQ(2u, named) << stored;
}

TEST_F(ActivityTest, MovesWithinOneListAndUnderAVision) {
  ASSERT_HR(S_OK, Open("ac.verificar"));
  auto children = ChildrenOf(root_.Get());
  ASSERT_EQ(4u, children.size());
  // The first paragraph goes after the second one: a copy with a new key, the old one removed.
  ASSERT_HR(S_OK, NodeOf(root_.Get())->MoveObjects(ListOf({children[0].Get()}).Get(), children[2].Get(), 0));
  EXPECT_EQ((std::vector<std::string>{
                "ZObject", "p:Si falta mercadería se avisa al cliente y se reserva lo que haya.",
                "p:Para cada artículo del pedido se consulta el stock disponible.", "ZFlow"}),
            StoredTopList("ac.verificar"));
  EXPECT_EQ(std::string::npos, ServerContent("ac.verificar").find("9A4E7B2C1D3F4A5B8C6D0E1F2A3B4C71"));
  // Sorting through a node moves before or after it; a node under itself is refused.
  ASSERT_HR(S_OK, Rebuild("ac.verificar"));
  children = ChildrenOf(root_.Get());
  EXPECT_HR(E_INVALIDARG,
            NodeOf(children[0].Get())->MoveObjects(ListOf({children[0].Get()}).Get(), nullptr, 0));
  ASSERT_HR(S_OK, NodeOf(children[3].Get())->SortObjects(ListOf({children[0].Get()}).Get(), VARIANT_TRUE));
  EXPECT_EQ((std::vector<std::string>{"p:Si falta mercadería se avisa al cliente y se reserva lo que haya.",
                                      "p:Para cada artículo del pedido se consulta el stock disponible.",
                                      "ZObject", "ZFlow"}),
            StoredTopList("ac.verificar"));
  // Under a vision the old element stays and is hidden there.
  ASSERT_HR(S_OK, Rebuild("ac.verificar"));
  children = ChildrenOf(root_.Get());
  ASSERT_HR(S_OK, diagram_->content()->PutVision(Get("vis.pedidos.stock").Get()));
  Bstr moved_key;
  ASSERT_HR(S_OK, children[0]->get_Key(moved_key.Out()));
  ASSERT_HR(S_OK, NodeOf(root_.Get())->MoveObjects(ListOf({children[0].Get()}).Get(), children[3].Get(), 0));
  EXPECT_EQ(5u, StoredTopList("ac.verificar").size());
  EXPECT_NE(std::string::npos, ServerContent("vis.pedidos.stock").find(Utf8(moved_key.Get())));
  SHORT level = 0;
  EXPECT_HR(S_OK, children[0]->get_HiddenLevel(&level));
  EXPECT_EQ(1, level);
}

TEST_F(ActivityTest, FlowItemsOfEveryFormat) {
  // A third flow, between two other activities, carries the invoice form.
  ComPtr<IZObject> third =
      CreateRelation(ws_.Get(), ZIdKey(".flw"), SampleId("flujo.fin"), SampleId("frm.remito"));
  ASSERT_HR(S_OK, ws_->Flush());
  Bstr third_id;
  ASSERT_HR(S_OK, third->GetString(ZMASK_ID, third_id.Out()));
  SetContent(Get("ac.verificar").Get(), "<Ac><Root/><blockquote><ZFlow key=\"F1\" nid=\"" +
                                            IdTextUtf8("flw.remito") + "\"/><ZFlow key=\"F2\" nid=\"" +
                                            IdTextUtf8("flw.pedido") + "\"/><ZFlow key=\"F3\" nid=\"" +
                                            Utf8(third_id.Get()) + "\"/></blockquote></Ac>");
  ASSERT_HR(S_OK, Open("ac.verificar", ProcessObjects().Get()));
  auto children = ChildrenOf(root_.Get());
  ASSERT_EQ(3u, children.size());
  const ZDgmFlowFormat expected[] = {zlvDgmFlowOuter, zlvDgmFlowInner, zlvDgmFlowNothing};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ComPtr<IZDgmFlow> flow;
    ASSERT_HR(S_OK, children[i]->QueryInterface(IidOf<IZDgmFlow>(), flow.OutVoid()));
    ZDgmFlowFormat format = zlvDgmFlowOuter;
    EXPECT_HR(S_OK, flow->get_Format(&format));
    EXPECT_EQ(expected[i], format);
    // Line styles are not stored from an activity's flow items.
    EXPECT_HR(S_OK, flow->put_WidthLine(zlvDgmFlowWidthThree));
    ZDgmFlowWidthLine width = zlvDgmFlowWidthFive;
    EXPECT_HR(S_OK, flow->get_WidthLine(&width));
    EXPECT_EQ(zlvDgmFlowWidthOne, width);
  }
}

}  // namespace
}  // namespace zdiagram_test

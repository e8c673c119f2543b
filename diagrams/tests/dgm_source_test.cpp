// The diagram content over the stand-in server: hidden levels through visions and their Hide
// documents, showing objects again, inserting, sorting and removing.
#include "diagrams/src/vision_document.h"
#include "zdiagram_test_support.h"

namespace zdiagram_test {
namespace {

using zelvo::kbserver::kAdminStateId;
using zelvo::kbserver::ObjectRecord;

// Fixture for tests that drive a diagram's content directly through IZDgmSourcePrivate. They check
// what the content answers at once and what the server holds after ws_->Flush(). Level and the
// tests that use content_ need Open to have run first, because both members are empty until then.
class DgmSourceTest : public DiagramTest {
 protected:
  /// A diagram over pr.pedidos and its content.
  void Open(std::vector<ZID> relation_classes = {}) {
    // Each call makes a new diagram and replaces both members, so a test may call Open once per
    // case in a loop without carrying anything over from the round before.
    diagram_ = NewDiagram();
    // Visions and relation classes are set before CreateFromObject, so the content is created with
    // both in place. An empty list is a case of its own: the content then answers from the schema
    // alone.
    diagram_->EnableVision();
    diagram_->relation_classes = std::move(relation_classes);
    ASSERT_HR(S_OK, diagram_->CreateFromObject(Get("pr.pedidos").Get(), nullptr, nullptr));
    content_ = ComPtr<IZDgmSourcePrivate>(diagram_->content());
  }
  SHORT Level(const char* key) {
    // -1 is a level no test expects, so a call that fails or leaves its output alone cannot pass
    // for 0, "not hidden".
    SHORT level = -1;
    EXPECT_HR(S_OK, content_->GetHiddenLevel(Get(key).Get(), &level));
    return level;
  }
  /// Seeds a vision record like vis.pedidos.stock under parent, with content.
  void SeedVision(const char* key, const char* parent, const std::string& content) {
    // Copying a stored vision keeps every part that is not replaced below, such as its class. The
    // record goes straight into the server's store, not through the workspace, so the test has
    // nothing to flush.
    auto like = server_.Find(SampleId("vis.pedidos.stock"), kAdminStateId);
    ASSERT_TRUE(like);
    ObjectRecord record = *like;
    record.id = SampleId(key);
    record.parent = SampleId(parent);
    record.SetBytes(ZPart::kContent, content);
    record.SetUtf8(ZPart::kName, key);
    server_.Seed(record);
  }
  // The key is put in as it stands, without XML escaping. It must therefore hold no character that
  // XML reserves, which is true of identifiers in either text form.
  static std::string HideDocument(const std::u16string& key) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Vision><Hide key=\"" + Utf16ToUtf8(key) +
           "\"/></Vision>";
  }
  static std::u16string Braced(const char* key) {
    // The braced form takes 38 characters and the terminating null one more, so 40 is enough.
    // StringFromGUID2 writes nothing useful into a buffer that is too short.
    OLECHAR text[40] = {};
    StringFromGUID2(SampleId(key), text, 40);
    return text;
  }

  ComPtr<TestDiagram> diagram_;
  ComPtr<IZDgmSourcePrivate> content_;
};

TEST_F(DgmSourceTest, HiddenLevelsThroughTheVisions) {
  // The parent vision names its key in the braced form; the object's own deletion is flushed.
  SetContent(Get("vis.pedidos").Get(), HideDocument(Braced("ev.pedido.entregado")));
  ASSERT_HR(S_OK, Edit(Get("ac.registrar").Get())->Delete());
  ASSERT_HR(S_OK, ws_->Flush());
  Open();
  SHORT level = -1;
  EXPECT_HR(S_OK, content_->GetHiddenLevel(Get("ac.registrar").Get(), &level));
  EXPECT_EQ(1, level);  // Without visions a deleted object is one level down.
  // From here levels count visions upwards from the current one: vis.pedidos.stock is 1 and its
  // parent vis.pedidos is 2. The base above them is not counted.
  ASSERT_HR(S_OK, content_->PutVision(Get("vis.pedidos.stock").Get()));
  ComPtr<IZObject> vision;
  ASSERT_HR(S_OK, content_->GetVision(vision.Out()));
  EXPECT_EQ("Control de stock", NameOf(vision.Get()));

  struct Case {
    const char* key;
    SHORT level;
  };
  // An object hidden by the nth vision of the walk has level n, and one hidden by none has 0.
  // Deletion outranks the count: ac.registrar answered 1 before a vision was put and now answers
  // 0x7FFF, the largest SHORT.
  const Case kCases[] = {
      {"ac.preparar", 1},          // hidden by the current vision
      {"ev.pedido.entregado", 2},  // hidden by its parent, below the base
      {"ev.pedido.recibido", 0},   // named only in the base's own document
      {"ac.verificar", 0},         // hidden nowhere
      {"ac.registrar", 0x7FFF},    // deleted
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.level, Level(c.key));
  }
  EXPECT_HR(E_POINTER, content_->GetHiddenLevel(Get("ac.preparar").Get(), nullptr));
  // level still holds the 1 from the first query, because Level uses a variable of its own. The 0
  // checked next therefore shows that a null object is answered by writing the output, not by
  // leaving it alone.
  EXPECT_HR(S_OK, content_->GetHiddenLevel(nullptr, &level));
  EXPECT_EQ(0, level);
}

TEST_F(DgmSourceTest, ShowingAnObjectHiddenTwoLevelsUp) {
  // The sibling starts with an empty document, so any key found in it later was written by
  // RestoreObject. It hangs under vis.pedidos, the vision that does the hiding, and so inherits
  // the hidden object.
  SeedVision("vis.pedidos.otra", "vis.pedidos", "<?xml version=\"1.0\"?>\n<Vision/>");
  Open();
  ASSERT_HR(S_OK, content_->PutVision(Get("vis.pedidos.stock").Get()));
  // The sample's own document of vis.pedidos hides the object, one step above the current vision,
  // hence 2. Without this precondition the restore below would have nothing to undo.
  ASSERT_EQ(2, Level("ev.pedido.entregado"));
  // Taking the entry out of vis.pedidos would show the object in every vision below it. To change
  // only the current one, the entry has to be written into the sibling as well.
  ASSERT_HR(S_OK, content_->RestoreObject(Get("ev.pedido.entregado").Get()));
  ASSERT_HR(S_OK, ws_->Flush());
  const std::string key = Utf16ToUtf8(IdText(SampleId("ev.pedido.entregado")));
  EXPECT_EQ(std::string::npos, ServerContent("vis.pedidos").find(key));
  // The sibling vision passed on the way keeps it hidden; the current vision does not hide it.
  EXPECT_NE(std::string::npos, ServerContent("vis.pedidos.otra").find(key));
  EXPECT_EQ(std::string::npos, ServerContent("vis.pedidos.stock").find(key));
  EXPECT_EQ(0, Level("ev.pedido.entregado"));
}

TEST_F(DgmSourceTest, DeletingUnderAVisionHidesInsteadOfDeleting) {
  Open();
  // With a current vision, DeleteObject adds a Hide entry to that vision's document and leaves the
  // object alone. The levels below are therefore 1, not the 0x7FFF of a deleted object.
  ASSERT_HR(S_OK, content_->PutVision(Get("vis.pedidos.stock").Get()));
  // Two deletions before one flush: the second entry joins the first.
  ASSERT_HR(S_OK, content_->DeleteObject(Get("ac.verificar").Get()));
  ASSERT_HR(S_OK, content_->DeleteObject(Get("ac.registrar").Get()));
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_EQ(1, Level("ac.verificar"));
  EXPECT_EQ(1, Level("ac.registrar"));
  // ac.preparar was hidden by the stored document already. Its level shows that adding the two
  // entries kept the ones that were there.
  EXPECT_EQ(1, Level("ac.preparar"));
  // IsDeleted answers through its success code: S_OK for deleted, S_FALSE for not deleted.
  // SUCCEEDED would be true for both, so the exact code has to be compared.
  EXPECT_HR(S_FALSE, Get("ac.verificar")->IsDeleted());
  const std::string stock = ServerContent("vis.pedidos.stock");
  EXPECT_NE(std::string::npos, stock.find(Utf16ToUtf8(IdText(SampleId("ac.verificar")))));
  // The entry went under the document element, after the declaration.
  EXPECT_NE(std::string::npos, stock.find("<Vision>"));
  EXPECT_HR(E_INVALIDARG, content_->DeleteObject(nullptr));
}

TEST_F(DgmSourceTest, AnAbortedHideIsNotBuiltOn) {
  Open();
  ASSERT_HR(S_OK, content_->PutVision(Get("vis.pedidos.stock").Get()));
  ASSERT_HR(S_OK, content_->DeleteObject(Get("ac.verificar").Get()));
  // The entry for ac.verificar is still pending here. Abort has to drop it from the content's view
  // of the document too; if the next deletion were added to the aborted text, the flush would send
  // both entries.
  EXPECT_HR(S_OK, diagram_->Abort());
  EXPECT_EQ(0, Level("ac.verificar"));
  ASSERT_HR(S_OK, content_->DeleteObject(Get("ac.registrar").Get()));
  ASSERT_HR(S_OK, ws_->Flush());
  const std::string stock = ServerContent("vis.pedidos.stock");
  EXPECT_EQ(std::string::npos, stock.find(Utf16ToUtf8(IdText(SampleId("ac.verificar")))));
  // The second key must be present, or the absence of the first would also be explained by a flush
  // that sent nothing.
  EXPECT_NE(std::string::npos, stock.find(Utf16ToUtf8(IdText(SampleId("ac.registrar")))));
}

TEST_F(DgmSourceTest, AVisionWhoseParentsLoopEnds) {
  // The server answers both visions of the loop, so the walk from the current vision counts
  // the two and ends where it meets the first again.
  SeedVision("vis.ciclo.a", "vis.ciclo.b", "<Vision/>");
  SeedVision("vis.ciclo.b", "vis.ciclo.a", "<Vision/>");
  Open();
  ASSERT_HR(S_OK, content_->PutVision(Get("vis.pedidos.stock").Get()));
  ASSERT_HR(S_OK, content_->PutVision(Get("vis.ciclo.a").Get()));
  // Neither document of the loop hides anything, yet the answer is 2: vis.ciclo.a counts 1,
  // vis.ciclo.b counts 2, then a comes round again and the walk stops. Outside a loop the same
  // object, hidden nowhere, has level 0.
  EXPECT_EQ(2, Level("ac.verificar"));
  // Restoring has to end on the loop as well, and succeeds although no vision names the object. A
  // walk without an end would hang the test here, not fail it.
  EXPECT_HR(S_OK, content_->RestoreObject(Get("ac.verificar").Get()));
}

TEST_F(DgmSourceTest, RelationClassesComeWithTheClassesThemselvesAndTheirSubclasses) {
  // The classes of a process's flow chart (as the FlowChart type lists them), then none at
  // all: what the schema places under a process, through its base classes too.
  const std::vector<ZID> flow_chart = {ZIdKey(".ac"), ZIdKey(".flow_evt_ini"), ZIdKey(".flow_evt_end")};
  struct Case {
    const char* name;
    std::vector<ZID> relation_classes;
    std::vector<const char*> answered;
  };
  // ".vis" is expected only without a list: a list given to the diagram names the classes wanted,
  // while an empty one leaves the choice to the schema.
  const Case cases[] = {
      {"flow chart", flow_chart, {".ac", ".flow_evt_ini", ".flow_evt_end"}},
      {"no list", {}, {".ac", ".flow_evt_ini", ".flow_evt_end", ".vis"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.relation_classes);
    ComPtr<IZObjects> classes;
    ASSERT_HR(S_OK, content_->GetRelationClasses(Get("pr.pedidos").Get(), classes.Out()));
    const std::set<std::string> keys = ClassKeys(classes.Get());
    // Only presence is checked, so further classes in the answer do not fail the test. The key is
    // printed because the trace names just the case.
    for (const char* key : c.answered) EXPECT_TRUE(keys.count(key)) << key;
  }
}

TEST_F(DgmSourceTest, ChildAndParentClassesComeWithTheSubclassesOfTheClassesARuleNames) {
  // The rules name abstract classes (".executer", ".component", ".object"): what may stand at
  // the other end are their concrete subclasses, beside the concrete classes named.
  using Keys = std::set<std::string>;
  const Keys objects = ConcreteObjectClasses();
  Keys objects_and_state = objects;
  objects_and_state.insert(".adm");
  struct Case {
    const char* name;
    ZID relation_class;
    const char* object;
    Keys children;
    Keys parents;
  };
  // Children are the classes that may stand below the object in the relation, parents those that
  // may stand above it; an empty set means the schema allows none on that side. So fl.clientes has
  // five kinds of parts and can be part of nothing, while dc.contrato is the reverse.
  const Case cases[] = {
      {"org chart", ZIdKey(".rsupervises"), "ou.comercial", {".ou", ".gf"}, {".ou", ".gf"}},
      {"a file's parts", ZIdKey(".rcompound"), "fl.clientes", {".frm", ".msg", ".el", ".objfld", ".dc"}, {}},
      {"a document as a part", ZIdKey(".rcompound"), "dc.contrato", {}, {".fl", ".objfld"}},
      {"responsibility", ZIdKey(".rresponsible"), "pr.pedidos", {".ou", ".gf", ".ea", ".si", ".fl"}, {}},
      {"references", ZIdKey(".rreference"), "dc.contrato", objects_and_state, objects},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One relation class at a time, so that each answer comes from the rules of that class and is
    // not a union over several.
    Open({c.relation_class});
    ComPtr<IZObjects> children;
    ASSERT_HR(S_OK, content_->GetChildClasses(Get(c.object).Get(), children.Out()));
    // Whole sets are compared, so a class too many fails as surely as one missing. A concrete
    // class added to the sample schema may need adding to the table above.
    EXPECT_EQ(c.children, ClassKeys(children.Get()));
    ComPtr<IZObjects> parents;
    ASSERT_HR(S_OK, content_->GetParentClasses(Get(c.object).Get(), parents.Out()));
    EXPECT_EQ(c.parents, ClassKeys(parents.Get()));
  }
}

TEST_F(DgmSourceTest, InsertChoosesTheFirstRelationClassTheSchemaAccepts) {
  // The order matters: .rcontain is tried first, but the schema does not accept it between these
  // activities, so the choice falls to .rflw.
  Open({ZIdKey(".rcontain"), ZIdKey(".rflw")});
  ComPtr<IZUpdateObjects> objects;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZUpdateObjects>(),
                                   objects.OutVoid()));
  ASSERT_HR(S_OK, objects->Add(Get("ac.cotizar").Get()));
  ASSERT_HR(S_OK, objects->Add(Get("ac.cobrar").Get()));
  ComPtr<IZObjects> list;
  ASSERT_HR(S_OK, objects.As(&list));
  ComPtr<IZObjects> created;
  ASSERT_HR(S_OK,
            content_->InsertObjects(ZID{}, Get("ac.preparar").Get(), list.Get(), nullptr, 0, created.Out()));
  LONG count = 0;
  ASSERT_HR(S_OK, created->get_Count(&count));
  // A wrong count has to end the test here, since the loop below reads items 0 to count - 1 and
  // expects each to be a relation.
  ASSERT_EQ(2, count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> relation;
    ASSERT_HR(S_OK, created->get_Item(i, relation.Out()));
    ZID cls{};
    ASSERT_HR(S_OK, relation->GetId(ZMASK_CLASS, &cls));
    EXPECT_EQ(ZIdKey(".rflw"), cls);
  }
  EXPECT_HR(E_INVALIDARG, content_->InsertObjects(ZID{}, nullptr, list.Get(), nullptr, 0, nullptr));
}

TEST_F(DgmSourceTest, InsertUnderAVisionFindsTheExistingRelation) {
  Open({ZIdKey(".rflw")});
  ASSERT_HR(S_OK, content_->PutVision(Get("vis.pedidos.stock").Get()));
  ComPtr<IZUpdateObjects> objects;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZUpdateObjects>(),
                                   objects.OutVoid()));
  ASSERT_HR(S_OK, objects->Add(Get("ev.pedido.entregado").Get()));
  ComPtr<IZObjects> list;
  ASSERT_HR(S_OK, objects.As(&list));
  ComPtr<IZObjects> created;
  // The sample already joins these two objects by flujo.fin, which the current vision hides. The
  // insert has to look past the hiding and answer that relation in place of a second one.
  ASSERT_HR(S_OK,
            content_->InsertObjects(ZID{}, Get("ac.preparar").Get(), list.Get(), nullptr, 0, created.Out()));
  ComPtr<IZObject> relation;
  ASSERT_HR(S_OK, created->get_Item(0, relation.Out()));
  // GetId answers through a pointer, so the lambda wraps it in a local and hands EXPECT_EQ a value
  // to compare.
  EXPECT_EQ(SampleId("flujo.fin"), [&] {
    ZID id{};
    relation->GetId(ZMASK_ID, &id);
    return id;
  }());
  // Counted before the flush, because a new relation would reach the server only with it. An equal
  // count afterwards shows that no record was added.
  const size_t before = server_.Objects().size();
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_EQ(before, server_.Objects().size());
  // flujo.fin was hidden by the current vision; now it is shown there.
  EXPECT_EQ(std::string::npos,
            ServerContent("vis.pedidos.stock").find(Utf16ToUtf8(IdText(SampleId("flujo.fin")))));
}

TEST_F(DgmSourceTest, SortPlacesObjectsBeforeOrAfterThePosition) {
  Open();
  // The children of pr.pedidos in the diagram, by name, after a sort.
  auto order_after = [&](const char* moved, const char* position, LONG before) {
    ComPtr<IZUpdateObjects> objects;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZUpdateObjects>(),
                                     objects.OutVoid()));
    objects->Add(Get(moved).Get());
    ComPtr<IZObjects> list;
    objects.As(&list);
    server_.ClearCalls();
    EXPECT_HR(S_OK, content_->SortObjects(list.Get(), Get(position).Get(), before));
    EXPECT_HR(S_OK, ws_->Flush());
    return CallsOf(server_, "Flush");
  };
  // The object goes to one side of ac.registrar and then to the other, so the second sort has an
  // order to change as well.
  EXPECT_EQ(1u, order_after("ac.preparar", "ac.registrar", 1));
  EXPECT_EQ(1u, order_after("ac.preparar", "ac.registrar", 0));
  EXPECT_HR(E_INVALIDARG, content_->SortObjects(nullptr, Get("ac.registrar").Get(), 0));
}

TEST_F(DgmSourceTest, RemoveElementTakesTheLastItemOfAList) {
  Open();
  ComPtr<IXMLDOMDocument2> document;
  ASSERT_HR(S_OK, CreateDomDocument(document.Out()));
  VARIANT_BOOL loaded = VARIANT_FALSE;
  // The block holds two items, p and B, while C stands outside it. Removing p and then B empties
  // the block, and C is left as the last element that names the identifier.
  ASSERT_HR(S_OK, document->loadXML(
                      Bstr(u"<?xml version=\"1.0\"?><Ac><Root/><blockquote><p key=\"A\">uno</p>"
                           u"<ZObject key=\"B\" nid=\"{00000000-0000-0000-0000-000000000001}\"/>"
                           u"</blockquote><ZObject key=\"C\" nid=\"01000000000000000000000000000000\"/></Ac>")
                          .Get(),
                      &loaded));
  ASSERT_EQ(VARIANT_TRUE, loaded);
  ComPtr<IXMLDOMNode> p, b;
  ASSERT_HR(S_OK, document->selectSingleNode(Bstr(u"//p").Get(), p.Out()));
  ASSERT_HR(S_OK, document->selectSingleNode(Bstr(u"//ZObject[@key='B']").Get(), b.Out()));
  // Without a relation only the element goes. The block keeps B, so it is not yet empty and stays.
  ASSERT_HR(S_OK, content_->RemoveElement(nullptr, p.Get()));
  // The braced nid of B names the same identifier as C's: the relation stays.
  ComPtr<IZObject> relation = Get("flujo.fin");
  ASSERT_HR(S_OK, content_->RemoveElement(relation.Get(), b.Get()));
  EXPECT_HR(S_FALSE, relation->IsDeleted());
  Bstr xml;
  ASSERT_HR(S_OK, document->get_xml(xml.Out()));
  // The emptied block went with its last item; Root and Ac stay.
  EXPECT_EQ(std::string::npos, Utf8(xml.Get()).find("blockquote"));
  EXPECT_NE(std::string::npos, Utf8(xml.Get()).find("<Root/>"));

  // The last element naming the relation takes it with it.
  ComPtr<IXMLDOMNode> c;
  ASSERT_HR(S_OK, document->selectSingleNode(Bstr(u"//ZObject[@key='C']").Get(), c.Out()));
  // No vision is put in this test, so the relation is really deleted and not just hidden.
  // IsDeleted turns from S_FALSE to S_OK.
  ASSERT_HR(S_OK, content_->RemoveElement(relation.Get(), c.Get()));
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_HR(S_OK, relation->IsDeleted());
  xml = Bstr();
  ASSERT_HR(S_OK, document->get_xml(xml.Out()));
  EXPECT_NE(std::string::npos, Utf8(xml.Get()).find("<Ac>"));
}

TEST_F(DgmSourceTest, WorkspaceCloseReachesTheContentsListeners) {
  Open();
  // Listening on the content itself, not on the diagram, shows that the content passes on the
  // workspace's events on its own account.
  ComPtr<Listener> listener = Listen(content_.Get());
  ASSERT_HR(S_OK, ws_->Close());
  // Guards the next line, since back() on an empty vector is undefined. The id 5 is the event the
  // diagram tests hear on a close too.
  ASSERT_FALSE(listener->heard_.empty());
  EXPECT_EQ(5, listener->heard_.back().id);
  ComPtr<IZWorkspace> none;
  EXPECT_HR(S_OK, content_->GetWorkspace(none.Out()));
  EXPECT_FALSE(none);
}

TEST_F(DgmSourceTest, ListContentAnswersWithoutVisions) {
  ComPtr<IZObjects> objects;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZObjects>(),
                                   objects.OutVoid()));
  // A content made from a list, without a diagram around it. The calls about visions still have to
  // answer: level 0 and no vision, though putting one is refused.
  ComPtr<zelvo::zdiagram::CZDgmHistorySource> history;
  ASSERT_HR(S_OK, zelvo::zdiagram::CZDgmHistorySource::Create(&history));
  ASSERT_HR(S_OK, history->Init(ws_.Get(), objects.Get(), u"ZDgmObjectHistory"));
  SHORT level = -1;
  EXPECT_HR(S_OK, history->GetHiddenLevel(Get("ac.preparar").Get(), &level));
  EXPECT_EQ(0, level);
  ComPtr<IZObject> vision;
  EXPECT_HR(S_OK, history->GetVision(vision.Out()));
  EXPECT_FALSE(vision);
  EXPECT_HR(E_FAIL, history->PutVision(Get("vis.pedidos").Get()));
  EXPECT_HR(E_UNEXPECTED, history->SortObjects(objects.Get(), Get("ac.preparar").Get(), 0));
  ComPtr<IZDgmSourcePrivate> clone;
  // The type name was given only to Init of the original, so reading it from the clone shows that
  // Clone hands it on.
  ASSERT_HR(S_OK, history->Clone(clone.Out()));
  Bstr name;
  EXPECT_HR(S_OK, clone->GetTypeName(name.Out()));
  EXPECT_EQ("ZDgmObjectHistory", Utf8(name.Get()));
  EXPECT_HR(S_OK, history->Close());
}

}  // namespace
}  // namespace zdiagram_test

// The Relations diagram over the stand-in server: the groups of the relation classes on both
// sides of the start object, the objects it contains beside them, drops on a group, the
// refusals of ".rinvoke", and contents that come round in a circle.
#include "diagrams/src/relations_node.h"

#include "node_test_support.h"

namespace zdiagram_test {
namespace {

using zelvo::kbserver::kAdminStateId;
using zelvo::kbserver::ObjectRecord;
using zelvo::zdiagram::BuildRelationsRoot;

constexpr HRESULT kGroupClass = static_cast<HRESULT>(0xC1000053u);
constexpr HRESULT kDeleteInvoke = static_cast<HRESULT>(0xC1000052u);
constexpr HRESULT kRestoreInvoke = static_cast<HRESULT>(0xC1000054u);

std::u16string KeyOf(IZDgmObject* node) {
  Bstr key;
  EXPECT_HR(S_OK, node->get_Key(key.Out()));
  return std::u16string(key.View());
}

std::vector<std::string> ChildTexts(IZDgmObject* node) {
  std::vector<std::string> texts;
  for (const auto& child : ChildrenOf(node)) texts.push_back(TextOf(child.Get()));
  return texts;
}

/// The message of the thread's error information.
std::string ErrorText() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Out()) != S_OK || !info) return "";
  Bstr text;
  info->GetDescription(text.Out());
  return Utf8(text.Get());
}

class RelationsNodeTest : public DiagramTest {
 protected:
  /// The Relations root of the sample object, its classes read from the schema as the
  /// diagram reads them.
  ComPtr<IZDgmObject> Root(const char* key, IZObjects* objects = nullptr) {
    diagram_ = NewDiagram();
    diagram_->type_name = u"ZDgmRelations";
    ComPtr<IZObject> start = Get(key);
    EXPECT_HR(S_OK, diagram_->CreateFromObject(start.Get(), objects, nullptr));
    ZID start_class{};
    EXPECT_HR(S_OK, start->GetId(ZMASK_CLASS, &start_class));
    ComPtr<IZSchema> schema;
    EXPECT_HR(S_OK, ws_->get_Schema(schema.Out()));
    ComPtr<IZObjects> as_parent;
    ComPtr<IZObjects> as_child;
    EXPECT_HR(S_OK, schema->GetObjects(ZKEY_RELATION, start_class, ZID{}, VARIANT_TRUE,
                                       ZATTRIBUTES_ASSOCIATION, ZATTRIBUTES_ABSTRACT, as_parent.Out()));
    EXPECT_HR(S_OK, schema->GetObjects(ZKEY_RELATION, ZID{}, start_class, VARIANT_TRUE,
                                       ZATTRIBUTES_ASSOCIATION, ZATTRIBUTES_ABSTRACT, as_child.Out()));
    ComPtr<IZDgmObject> root;
    EXPECT_HR(S_OK, BuildRelationsRoot(start.Get(), diagram_->content(), as_parent.Get(), as_child.Get(), &root));
    return root;
  }
  static ComPtr<IZDgmObject> Group(IZDgmObject* root, const std::u16string& key) {
    for (const auto& child : ChildrenOf(root)) {
      Bstr text;
      if (SUCCEEDED(child->get_Key(text.Out())) && std::u16string(text.View()) == key) return child;
    }
    ADD_FAILURE() << "no group " << Utf16ToUtf8(key);
    return nullptr;
  }

  /// A sample object's name as a relations node shows it: for editing, an activity's in
  /// display form 1.
  std::string Name(const char* key, ZDISPNAME form = ZDISPNAME_FOREDITING) {
    Bstr name;
    EXPECT_HR(S_OK, Get(key)->GetName(ZMASK_ID, form, name.Out()));
    return Utf8(name.Get());
  }

  ComPtr<TestDiagram> diagram_;
};

TEST_F(RelationsNodeTest, GroupsOnBothSidesAndContainedObjectsBesideThem) {
  ComPtr<IZDgmObject> root = Root("pr.facturacion");
  EXPECT_EQ(Name("pr.facturacion"), TextOf(root.Get()));
  // A procedure may invoke agents in a flow chart (a group of its own, empty here) and is
  // contained by cycles (inverse): Facturación is in the commercial cycle. Its activities are
  // its own contents.
  ComPtr<IZDgmObject> cycles = Group(root.Get(), u".rcontainINV");
  ComPtr<IZDgmObject> agents = Group(root.Get(), u".rinvoke_fc");
  ASSERT_TRUE(cycles && agents);
  EXPECT_EQ((std::vector<std::string>{Name("ciclo.comercial")}), ChildTexts(cycles.Get()));
  EXPECT_TRUE(ChildTexts(agents.Get()).empty());

  const std::vector<ComPtr<IZDgmObject>> children = ChildrenOf(root.Get());
  std::vector<std::string> contained;
  size_t groups = 0;
  for (const auto& child : children) {
    SHORT level = -1;
    const bool group = KeyOf(child.Get()).starts_with(u".");
    if (!group) {
      contained.push_back(TextOf(child.Get()));
      continue;
    }
    ++groups;
    // Groups come before the contents; an empty group is hidden one level down.
    EXPECT_TRUE(contained.empty());
    EXPECT_HR(S_OK, child->get_HiddenLevel(&level));
    EXPECT_EQ(ChildTexts(child.Get()).empty() ? 1 : 0, level) << Utf16ToUtf8(KeyOf(child.Get()));
  }
  // The rules of every object (".rinvoke", ".rreference", ".rexpert" on ".object") and of every
  // process (".rresponsible") hold for a procedure too.
  EXPECT_EQ(9u, groups);
  EXPECT_EQ((std::vector<std::string>{Name("ac.emitir.factura", ZDISPNAME_NORMAL), Name("ac.cobrar", ZDISPNAME_NORMAL)}), contained);
  // A group is named by the class's legend read from Facturación's side.
  EXPECT_EQ(" integra a ", TextOf(cycles.Get()));
  Bstr none;
  EXPECT_HR(E_UNEXPECTED, cycles->put_Text(Bstr(u"x").Get()));
  EXPECT_HR(E_FAIL, cycles->get_Id(none.Out()));
}

TEST_F(RelationsNodeTest, ADropOnAnInverseGroupMakesTheDroppedObjectTheParent) {
  ComPtr<IZDgmObject> root = Root("pr.facturacion");
  ComPtr<IZDgmObject> cycles = Group(root.Get(), u".rcontainINV");
  ASSERT_TRUE(cycles);
  // The list of dropped nodes: a node whose UserObject is the other cycle.
  ComPtr<IZDgmObject> other_root = Root("ciclo.abastecimiento");
  ComPtr<IZDgmObjects> dropped;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZDgmObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDgmObjects>(),
                                   dropped.OutVoid()));
  ASSERT_HR(S_OK, dropped->Add(other_root.Get()));
  EXPECT_HR(E_INVALIDARG, NodeOf(cycles.Get())->InsertObjects(dropped.Get(), nullptr, 1));
  ASSERT_HR(S_OK, NodeOf(cycles.Get())->InsertObjects(dropped.Get(), nullptr, 0));
  ASSERT_HR(S_OK, ws_->Flush());
  size_t made = 0;
  for (const ObjectRecord& record : server_.Objects()) {
    made += InlineIsEqualZID(record.cls, ZIdKey(".rcontain")) &&
            InlineIsEqualZID(record.parent, SampleId("ciclo.abastecimiento")) &&
            InlineIsEqualZID(record.child, SampleId("pr.facturacion"));
  }
  EXPECT_EQ(1u, made);
}

TEST_F(RelationsNodeTest, InvokeRelationsAreRefusedNamingTheClass) {
  // The table of rates invokes the people in its cells (the rule of ".rinvoke" is one of any
  // object).
  ComPtr<IZDgmObject> root = Root("dc.tarifas");
  ComPtr<IZDgmObject> invokes = Group(root.Get(), u".rinvoke");
  ASSERT_TRUE(invokes);
  ComPtr<IZDgmObjects> none;
  SetErrorInfo(0, nullptr);
  EXPECT_HR(kGroupClass, NodeOf(invokes.Get())->InsertObjects(none.Get(), nullptr, 0));
  EXPECT_NE(std::string::npos, ErrorText().find("Invoca")) << ErrorText();
  ComPtr<IZObjects> classes;
  EXPECT_HR(kGroupClass, NodeOf(invokes.Get())->GetChildClasses(classes.Out()));

  const std::vector<ComPtr<IZDgmObject>> invoked = ChildrenOf(invokes.Get());
  ASSERT_EQ(2u, invoked.size());
  EXPECT_EQ(Name("ou.logistica"), TextOf(invoked[0].Get()));
  SetErrorInfo(0, nullptr);
  EXPECT_HR(kDeleteInvoke, NodeOf(invoked[0].Get())->DeleteObject());
  EXPECT_NE(std::string::npos, ErrorText().find("Invoca")) << ErrorText();
  EXPECT_HR(kRestoreInvoke, NodeOf(invoked[0].Get())->RestoreObject());
  ASSERT_HR(S_OK, ws_->Flush());
  auto kept = server_.Find(SampleId("inv.tarifas.logistica"), kAdminStateId);
  ASSERT_TRUE(kept);
  EXPECT_EQ(0, kept->delete_date);

  // Another group's classes are those the schema allows at its other end: children for a
  // plain group, parents for an inverse one, the subclasses of the classes a rule names among
  // them (a document is the responsibility of an ".executer", and any ".object" may refer to
  // it).
  struct Case {
    const char16_t* group;
    std::set<std::string> classes;
  };
  const Case cases[] = {
      {u".rcontain", {".dc", ".frm"}},
      {u".rcontainINV", {".dc", ".frm"}},
      {u".rresponsible", {".ou", ".gf"}},
      {u".rreferenceINV", ConcreteObjectClasses()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.group));
    ComPtr<IZDgmObject> group = Group(root.Get(), c.group);
    ASSERT_TRUE(group);
    ASSERT_HR(S_OK, NodeOf(group.Get())->GetChildClasses(classes.Out()));
    EXPECT_EQ(c.classes, ClassKeys(classes.Get()));
  }
}

TEST_F(RelationsNodeTest, ParentsThatComeRoundInACircleEndTheTree) {
  // Two folders each the parent of the other, as damaged data could have them.
  auto like = server_.Find(SampleId("carpeta.competencias"), kAdminStateId);
  ASSERT_TRUE(like);
  ObjectRecord first = *like;
  ObjectRecord second = *like;
  first.id = SampleId("ciclo.a");
  first.parent = SampleId("ciclo.b");
  first.SetText(ZPart::kName, u"A");
  second.id = SampleId("ciclo.b");
  second.parent = SampleId("ciclo.a");
  second.SetText(ZPart::kName, u"B");
  server_.Seed(first);
  server_.Seed(second);
  ComPtr<IZUpdateObjects> update;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZUpdateObjects>(),
                                   update.OutVoid()));
  ASSERT_HR(S_OK, update->Add(Get("ciclo.a").Get()));
  ASSERT_HR(S_OK, update->Add(Get("ciclo.b").Get()));
  ComPtr<IZObjects> objects;
  ASSERT_HR(S_OK, update->QueryInterface(objects.Out()));
  ComPtr<IZDgmObject> root = Root("ciclo.a", objects.Get());
  ASSERT_TRUE(root);
  // The tree is finite: each object appears at most once on any way down (the groups of the
  // relation classes, empty here, are not counted).
  size_t nodes = 0, objects_shown = 0;
  std::vector<ComPtr<IZDgmObject>> pending = {root};
  while (!pending.empty() && nodes < 100) {
    ComPtr<IZDgmObject> node = pending.back();
    pending.pop_back();
    ++nodes;
    if (!KeyOf(node.Get()).starts_with(u".")) ++objects_shown;
    for (const auto& child : ChildrenOf(node.Get())) pending.push_back(child);
  }
  EXPECT_LT(nodes, 100u);
  EXPECT_LT(objects_shown, 10u);
}

}  // namespace
}  // namespace zdiagram_test

// Copies and merges through a workspace's clone object over the sample knowledge base: the
// clone map, copies redirected to mapped ends, relations with their dependencies (a cycle of
// them included), merges of one object's relations onto another, flushed to the server.
#include <gtest/gtest.h>

#include <set>

#include "common/shared/zshared.h"
#include "interfaces/zio/zclone.h"
#include "interfaces/zio/zupdate_object.h"
#include "kbclient_test_support.h"
#include "testing/kbserver/src/sample.h"

namespace {

using kbclient_test::TakeRaised;
using kbclient_test::Utf8;
using zelvo::kbserver::ObjectRecord;
using zelvo::kbserver::SampleId;

// Server lookups in these tests go by id and state together, so a check that passes here speaks
// only for this state's record.
constexpr ZID kAdmin = zelvo::kbserver::kAdminStateId;

// A null object skips the call, and a failed GetName is not reported here: either shows up as a
// wrong name in the caller's comparison.
std::string NameOf(IZObject* object) {
  Bstr name;
  if (object) object->GetName(ZMASK_ID, ZDISPNAME_FOREDITING, name.Out());
  return Utf8(name.Get());
}

// The mask picks which id is read: ZMASK_ID the object's own, ZMASK_PARENT and ZMASK_CHILD its
// ends. A null object gives the zero id, so a copy that was not made fails a comparison with a
// sample id instead of crashing the test.
ZID IdOf(IZObject* object, ULONG mask = ZMASK_ID) {
  ZID id{};
  if (object) object->GetId(mask, &id);
  return id;
}

class CloneTest : public kbclient_test::SampleWorkspaceTest {
 protected:
  // The base SetUp has to run first, since ws_ is what hands out the clone object.
  void SetUp() override {
    SampleWorkspaceTest::SetUp();
    ASSERT_HR(S_OK, ws_->get_Clone(clone_.Out()));
  }
  // The clone object is released before the base fixture takes down the workspace it came from.
  void TearDown() override {
    clone_.Reset();
    SampleWorkspaceTest::TearDown();
  }

  // A failed read is recorded without stopping the test, because a function that returns a value
  // cannot use ASSERT; the caller then gets whatever the pointer holds.
  ComPtr<IZObject> Get(const char* key) {
    ComPtr<IZObject> object;
    EXPECT_HR(S_OK, ws_->GetCachedObject(SampleId(key), object.Out()));
    return object;
  }

  /// The objects and every relation that touches them, read as one indexed collection.
  ComPtr<IZObjects> Dependencies(std::initializer_list<const char*> keys) {
    // The two ends go into a collection first, the query is then built from that collection, and
    // only ReadObjects goes for the relations. The result also answers for IZRelations, which
    // RelationsOf relies on.
    ComPtr<IZUpdateObjects> ends;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZUpdateObjects>(),
                                     ends.OutVoid()));
    for (const char* key : keys) EXPECT_HR(S_OK, ends->Add(Get(key).Get()));
    ComPtr<IZQL> query;
    EXPECT_HR(S_OK,
              CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid()));
    EXPECT_HR(S_OK, query->ReadDependencies(ends.Get(), nullptr, 0));
    ComPtr<IZObjects> read;
    EXPECT_HR(S_OK, ws_->ReadObjects(query.Get(), nullptr, zlvReadDefault, read.Out()));
    return read;
  }

  // This is a second interface on the same collection, not a copy. The reference it returns keeps
  // the collection alive even when the IZObjects pointer is gone.
  static ComPtr<IZRelations> RelationsOf(IZObjects* objects) {
    ComPtr<IZRelations> relations;
    EXPECT_HR(S_OK, objects->QueryInterface(IidOf<IZRelations>(), relations.OutVoid()));
    return relations;
  }

  /// The server's relations of class cls between parent and child, in the administration state.
  size_t ServerRelations(const char* cls, const ZID& parent, const ZID& child) {
    size_t n = 0;
    const ZID class_id = ZIdFromKeyText(cls);
    for (const ObjectRecord& record : server_.Objects()) {
      // The whole condition is one bool, so a record adds 0 or 1. A record with a delete date is
      // left out: a relation that was removed counts 0 whether its record is gone or only marked
      // deleted.
      n += InlineIsEqualZID(record.state, kAdmin) && InlineIsEqualZID(record.cls, class_id) &&
           InlineIsEqualZID(record.parent, parent) && InlineIsEqualZID(record.child, child) &&
           record.delete_date == 0;
    }
    return n;
  }

  /// A relation kept by the server, made from the sample relation like_key.
  void SeedRelation(const char* key, const char* like_key, const ZID& parent, const ZID& child,
                    const char16_t* name) {
    // Starting from a sample relation keeps its class, state and other fields valid; only the id,
    // the ends and the name are replaced. The ASSERT leaves this helper only, not the test that
    // called it.
    auto record = server_.Find(SampleId(like_key), kAdmin);
    ASSERT_TRUE(record.has_value()) << like_key;
    record->id = SampleId(key);
    record->parent = parent;
    record->child = child;
    // Without the ClearPart branch a relation meant to be unnamed would keep the name of like_key.
    if (name) {
      record->SetText(ZPart::kName, name);
    } else {
      record->ClearPart(ZPart::kName);
    }
    // The record goes straight into the server, past the workspace, so tests seed before they read
    // the relations through Dependencies.
    server_.Seed(*record);
  }

  static ZID ZIdFromKeyText(const char* text) {
    ZID id{};
    ZIdFromText(Bstr(Utf8ToUtf16(text)).Get(), &id);
    return id;
  }

  // The map lives in this object and the fixture is built anew for each test, so mappings do not
  // carry over from one test to the next.
  ComPtr<IZClone> clone_;
};

// Walks one mapping through its life: a lookup before it exists, the mapping a to b, a refused
// second mapping a to c, and a lookup after ClearMap. Argument checks follow.
TEST_F(CloneTest, TheMapKeepsTheFirstCloneOfAnObject) {
  ComPtr<IZObject> a = Get("pr.pedidos"), b = Get("pr.compras"), c = Get("pr.facturacion");
  ComPtr<IZObject> got;
  EXPECT_HR(ZIO_E_NO_CLONE, clone_->get_Map(a.Get(), got.Out()));
  // The failure is also left as error information; TakeRaised collects it, so the next check sees
  // its own error.
  EXPECT_HR(ZIO_E_NO_CLONE, TakeRaised().code);
  ASSERT_HR(S_OK, clone_->putref_Map(a.Get(), b.Get()));
  EXPECT_HR(ZIO_E_CLONE_EXISTS, clone_->putref_Map(a.Get(), c.Get()));
  EXPECT_HR(ZIO_E_CLONE_EXISTS, TakeRaised().code);
  // The refused mapping to c must leave the first one in place, so the lookup still gives b.
  ASSERT_HR(S_OK, clone_->get_Map(a.Get(), got.Out()));
  EXPECT_EQ(b.Get(), got.Get());
  ASSERT_HR(S_OK, clone_->ClearMap());
  EXPECT_HR(ZIO_E_NO_CLONE, clone_->get_Map(a.Get(), got.Out()));
  EXPECT_EQ(nullptr, got.Get());

  // A missing input gives E_INVALIDARG and a missing place for the result gives E_POINTER.
  EXPECT_HR(E_INVALIDARG, clone_->putref_Map(nullptr, b.Get()));
  EXPECT_HR(E_INVALIDARG, clone_->putref_Map(a.Get(), nullptr));
  EXPECT_HR(E_INVALIDARG, clone_->get_Map(nullptr, got.Out()));
  EXPECT_HR(E_POINTER, clone_->get_Map(a.Get(), nullptr));
  EXPECT_HR(E_POINTER, clone_->CreateClone(a.Get(), nullptr));
  EXPECT_HR(E_INVALIDARG, clone_->CreateClone(nullptr, got.Out()));
  EXPECT_HR(E_INVALIDARG, clone_->CreateCloneEx(a.Get(), nullptr, got.Out()));
  ComPtr<IZObjects> none;
  // With both arguments null the answer is E_POINTER, so the output pointer is checked before the
  // input.
  EXPECT_HR(E_POINTER, clone_->CreateClones(nullptr, nullptr));
  EXPECT_HR(E_INVALIDARG, clone_->CreateClones(nullptr, none.Out()));
  EXPECT_HR(E_NOTIMPL, clone_->MultiMerge(nullptr, nullptr, none.Out()));
  // The workspace hands out its one clone object.
  ComPtr<IZClone> again;
  ASSERT_HR(S_OK, ws_->get_Clone(again.Out()));
  // Being the same object means that the map is shared by everyone who asks this workspace for its
  // clone object.
  EXPECT_EQ(clone_.Get(), again.Get());
}

// A copy needs a clone for at least one end of the object. The test first asks with an empty map,
// then maps the parent pr.pedidos to pr.compras and follows the copy of ac.registrar to the
// server.
TEST_F(CloneTest, AnObjectIsCopiedUnderTheCloneOfItsParent) {
  const size_t before = server_.Objects().size();
  // Nothing of the object's ends has a clone: no copy.
  ComPtr<IZObject> copy;
  // S_FALSE is a success code, so a caller that tests only for failure would go on with a null
  // copy; the pointer has to be tested as well.
  EXPECT_HR(S_FALSE, clone_->CreateClone(Get("ac.registrar").Get(), copy.Out()));
  EXPECT_EQ(nullptr, copy.Get());
  EXPECT_HR(S_FALSE, clone_->CreateClone(Get("org").Get(), copy.Out()));

  ASSERT_HR(S_OK, clone_->putref_Map(Get("pr.pedidos").Get(), Get("pr.compras").Get()));
  ASSERT_HR(S_OK, clone_->CreateClone(Get("ac.registrar").Get(), copy.Out()));
  EXPECT_EQ("Registrar pedido", NameOf(copy.Get()));
  EXPECT_TRUE(InlineIsEqualZID(SampleId("pr.compras"), IdOf(copy.Get(), ZMASK_PARENT)));
  // The copy gets an id of its own. Under the old id it would be an edit of the original.
  EXPECT_FALSE(InlineIsEqualZID(SampleId("ac.registrar"), IdOf(copy.Get())));
  ComPtr<IZObject> mapped, second;
  // CreateClone puts its result in the map, which is how later calls find the copy.
  ASSERT_HR(S_OK, clone_->get_Map(Get("ac.registrar").Get(), mapped.Out()));
  EXPECT_EQ(copy.Get(), mapped.Get());
  // A second copy of the same object is the first one, not another pending object.
  ASSERT_HR(S_OK, clone_->CreateClone(Get("ac.registrar").Get(), second.Out()));
  EXPECT_EQ(copy.Get(), second.Get());

  ASSERT_HR(S_OK, ws_->Flush());
  // Two calls to CreateClone and one flush add exactly one object, which shows that the second
  // call queued nothing.
  EXPECT_EQ(before + 1, server_.Objects().size());
  auto stored = server_.Find(IdOf(copy.Get()), kAdmin);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ("Registrar pedido", stored->Utf8(ZPart::kName));
  EXPECT_TRUE(InlineIsEqualZID(SampleId("pr.compras"), stored->parent));
}

// Only one end, ou.comercial, has a clone. The copied relation must take ou.logistica as its
// parent and keep prs.gonzalez, the end without a clone, as its child.
TEST_F(CloneTest, ARelationIsCopiedBetweenTheClonesOfItsEnds) {
  ComPtr<IZObjects> dependencies = Dependencies({"ou.comercial"});
  ComPtr<IZRelations> relations = RelationsOf(dependencies.Get());
  ComPtr<IZObject> charge;  // ou.comercial .rcharge prs.gonzalez
  ASSERT_HR(S_OK, relations->FindRelation(ZIdKey(".rcharge"), Get("ou.comercial").Get(),
                                          Get("prs.gonzalez").Get(), charge.Out()));
  ASSERT_HR(S_OK, clone_->putref_Map(Get("ou.comercial").Get(), Get("ou.logistica").Get()));
  ComPtr<IZObject> copy;
  ASSERT_HR(S_OK, clone_->CreateClone(charge.Get(), copy.Out()));
  EXPECT_TRUE(InlineIsEqualZID(SampleId("ou.logistica"), IdOf(copy.Get(), ZMASK_PARENT)));
  EXPECT_TRUE(InlineIsEqualZID(SampleId("prs.gonzalez"), IdOf(copy.Get(), ZMASK_CHILD)));
  ComPtr<IZObject> mapped;
  ASSERT_HR(S_OK, clone_->get_Map(charge.Get(), mapped.Out()));
  EXPECT_EQ(copy.Get(), mapped.Get());

  // With its dependencies: every relation that touches the object follows it.
  ASSERT_HR(S_OK, clone_->CreateCloneEx(Get("ou.comercial").Get(), relations.Get(), copy.Out()));
  // The object is mapped already, so CreateCloneEx gives back ou.logistica instead of making a new
  // unit, and goes on to its relations.
  EXPECT_TRUE(InlineIsEqualZID(SampleId("ou.logistica"), IdOf(copy.Get())));
  ASSERT_HR(S_OK, ws_->Flush());
  struct Case {
    const char* cls;
    const char* parent;
    const char* child;
  } cases[] = {{".rcharge", "ou.logistica", "prs.gonzalez"},
               {".rsupervises", "ou.logistica", "ou.ventas"},
               {".rsupervises", "ou.direccion", "ou.logistica"}};
  // The .rcharge relation was copied on its own earlier and is met again among the dependencies; a
  // count of 1, not 2, shows that the mapped copy was used. In the last case the mapped object is
  // the child end, so both directions are covered.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + " " + c.parent + " " + c.child);
    EXPECT_EQ(1u, ServerRelations(c.cls, SampleId(c.parent), SampleId(c.child)));
  }
  // The originals stay.
  EXPECT_EQ(1u, ServerRelations(".rcharge", SampleId("ou.comercial"), SampleId("prs.gonzalez")));
}

// Following parents from rel.x leads to rel.y and back to rel.x, so a copy that did not notice
// where it had been would not end.
TEST_F(CloneTest, ACycleOfRelationsIsCopiedOnceAndEnds) {
  // Two relations each of which is the parent of the other (server data can hold that).
  SeedRelation("rel.x", "flw.pedido", SampleId("rel.y"), SampleId("dc.tarifas"), u"X");
  SeedRelation("rel.y", "flw.pedido", SampleId("rel.x"), SampleId("dc.manual"), u"Y");
  // Reading both children brings both relations in: rel.x touches dc.tarifas and rel.y touches
  // dc.manual.
  ComPtr<IZObjects> objects = Dependencies({"dc.tarifas", "dc.manual"});
  ASSERT_HR(S_OK, clone_->putref_Map(Get("dc.tarifas").Get(), Get("dc.contrato").Get()));
  ComPtr<IZObject> copy;
  // The copy of rel.x is possible because its child has a clone. The relation rel.y follows as a
  // dependency, since its parent is rel.x.
  ASSERT_HR(S_OK, clone_->CreateCloneEx(Get("rel.x").Get(), RelationsOf(objects.Get()).Get(), copy.Out()));
  ASSERT_TRUE(copy);
  EXPECT_TRUE(InlineIsEqualZID(SampleId("dc.contrato"), IdOf(copy.Get(), ZMASK_CHILD)));
  ComPtr<IZObject> y_copy;
  ASSERT_HR(S_OK, clone_->get_Map(Get("rel.y").Get(), y_copy.Out()));
  // The cycle's link is redirected too: the copy of rel.y hangs from the copy of rel.x, not from
  // the original.
  EXPECT_TRUE(InlineIsEqualZID(IdOf(copy.Get()), IdOf(y_copy.Get(), ZMASK_PARENT)));

  // And so does a copy that climbs through the cycle's ends.
  ASSERT_HR(S_OK, clone_->ClearMap());
  ComPtr<IZObject> none;
  // With the map empty, neither relation has an end with a clone, so the climb finds nothing and
  // must stop with S_FALSE.
  EXPECT_HR(S_FALSE, clone_->CreateClone(Get("rel.x").Get(), none.Out()));
}

// Only pr.facturacion has a clone. ac.registrar lies under pr.pedidos, which has none, so three
// objects go in and two copies come out.
TEST_F(CloneTest, CreateClonesGivesTheCopiesThatCouldBeMade) {
  ASSERT_HR(S_OK, clone_->putref_Map(Get("pr.facturacion").Get(), Get("pr.compras").Get()));
  ComPtr<IZUpdateObjects> list;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZUpdateObjects>(),
                                   list.OutVoid()));
  for (const char* key : {"ac.emitir.factura", "ac.registrar", "ac.cobrar"})
    ASSERT_HR(S_OK, list->Add(Get(key).Get()));
  ComPtr<IZObjects> objects, copies;
  ASSERT_HR(S_OK, list->QueryInterface(IidOf<IZObjects>(), objects.OutVoid()));
  ASSERT_HR(S_OK, clone_->CreateClones(objects.Get(), copies.Out()));
  LONG count = 0;
  copies->get_Count(&count);
  ASSERT_EQ(2, count);
  std::vector<std::string> names;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> item;
    copies->get_Item(i, item.Out());
    names.push_back(NameOf(item.Get()));
  }
  // The copies keep the order of the input and the object that could not be copied leaves no gap:
  // the third input is the second result.
  EXPECT_EQ((std::vector<std::string>{"Emitir factura", "Cobrar"}), names);
}

// The first argument is the source and the second the target. Relations of ou.operaciones go over
// to ou.comercial unless the target already has one alike.
TEST_F(CloneTest, MergingMovesTheRelationsTheTargetLacks) {
  ComPtr<IZObjects> moved;
  ASSERT_HR(S_OK, clone_->SingleMerge(Get("ou.operaciones").Get(), Get("ou.comercial").Get(), moved.Out()));
  LONG count = 0;
  moved->get_Count(&count);
  // Two relations have the source as parent and one has it as child, which makes 3. The fourth,
  // from ou.direccion, stays behind because ou.comercial has its own.
  EXPECT_EQ(3, count);
  ASSERT_HR(S_OK, ws_->Flush());
  struct Case {
    const char* cls;
    const char* parent;
    const char* child;
    size_t expected;
  } cases[] = {
      {".rsupervises", "ou.comercial", "ou.logistica", 1},    // moved
      {".rcharge", "ou.comercial", "prs.perez", 1},           // moved
      {".rresponsible", "dc.manual", "ou.comercial", 1},      // moved
      {".rsupervises", "ou.direccion", "ou.operaciones", 1},  // the target had one alike
      {".rsupervises", "ou.direccion", "ou.comercial", 1},   {".rcharge", "ou.operaciones", "prs.perez", 0},
  };
  // The row that expects 0 tells a move from a copy: after the move, prs.perez is no longer tied
  // to ou.operaciones.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + " " + c.parent + " " + c.child);
    EXPECT_EQ(c.expected, ServerRelations(c.cls, SampleId(c.parent), SampleId(c.child)));
  }
  // The source itself is still there.
  EXPECT_TRUE(server_.Find(SampleId("ou.operaciones"), kAdmin).has_value());

  // Nothing left to move: an empty result.
  ASSERT_HR(S_OK, clone_->SingleMerge(Get("ou.operaciones").Get(), Get("ou.comercial").Get(), moved.Out()));
  moved->get_Count(&count);
  // The relation left on the source still matches the target's, so a repeated merge moves nothing
  // and yields an empty collection, not a null one.
  EXPECT_EQ(0, count);
}

// Three relations of the same class and parent are seeded on the source, so that only their names
// can tell them apart.
TEST_F(CloneTest, MergingComparesNamesWithoutLetterCase) {
  const ZID step = SampleId("flujo.registro");
  SeedRelation("flw.mayusculas", "flw.pedido", step, SampleId("frm.remito"), u"PEDIDO");
  SeedRelation("flw.otro", "flw.pedido", step, SampleId("frm.remito"), u"Otro");
  SeedRelation("flw.sin.nombre", "flw.pedido", step, SampleId("frm.remito"), nullptr);
  // The caller supplies the relations here, so the collection covers both objects: the source's
  // are the candidates and the target's are what they are compared with.
  ComPtr<IZObjects> dependencies = Dependencies({"frm.remito", "frm.pedido"});
  ComPtr<IZObjects> moved;
  ASSERT_HR(S_OK, clone_->SingleMergeEx(Get("frm.remito").Get(), Get("frm.pedido").Get(),
                                        RelationsOf(dependencies.Get()).Get(), moved.Out()));
  // A set is used because the order of the moved relations is not part of what is checked.
  std::set<std::string> names;
  LONG count = 0;
  moved->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> item;
    moved->get_Item(i, item.Out());
    names.insert(NameOf(item.Get()));
  }
  // "PEDIDO" matches the target's "Pedido"; the unnamed one finds no unnamed relation there.
  EXPECT_EQ((std::set<std::string>{"Remito", "Otro", ""}), names);
  // The target is required even when the relations are given.
  EXPECT_HR(E_INVALIDARG, clone_->SingleMergeEx(Get("frm.remito").Get(), nullptr,
                                                RelationsOf(dependencies.Get()).Get(), moved.Out()));
}

// The objects are fetched while the workspace is there, since Get reads through ws_.
TEST_F(CloneTest, AFormerWorkspacesCloneObjectRefusesToCopy) {
  ComPtr<IZObject> object = Get("ac.registrar");
  ComPtr<IZObject> folder = Get("pr.pedidos"), other = Get("pr.compras");
  // With its parent mapped, ac.registrar could be copied; the refusal below therefore comes from
  // the lost workspace and not from a missing clone, which would give S_FALSE.
  ASSERT_HR(S_OK, clone_->putref_Map(folder.Get(), other.Get()));
  ws_.Reset();
  ComPtr<IZObject> copy;
  EXPECT_HR(ZIO_E_NOT_BOUND, clone_->CreateClone(object.Get(), copy.Out()));
  EXPECT_EQ(nullptr, copy.Get());
  ComPtr<IZObjects> moved;
  EXPECT_HR(ZIO_E_NOT_BOUND, clone_->SingleMerge(object.Get(), other.Get(), moved.Out()));
}

}  // namespace

// Collections of live objects: ZObjects (indexed, with the relations of its objects) and
// ZObjectsNoIndex, created by class identifier and filled with objects of a factory.
#include "common/tests/object_test_support.h"
#include "platform/com/enumerators.h"
#include "platform/com/safearray.h"
#include "platform/registry/registry.h"

namespace zobj_test {
namespace {

// SetUp registers these three classes through the same factory as the objects. kProcess is a plain
// class; kCalls and kUses are made with ZATTRIBUTES_ASSOCIATION, and the tests use them for
// objects that have a child as well as a parent.
constexpr ZID kProcess = ZIdKey(".tproc");
constexpr ZID kCalls = ZIdKey(".tcalls");
constexpr ZID kUses = ZIdKey(".tuses");

// Every test starts from the same triangle: P and C hang from the root, and the relation R has P
// as its parent and C as its child. None of them is in a collection yet, so each test decides what
// gets indexed and in which order.
class ObjectsTest : public ObjectModelTest {
 protected:
  // The classes are made before the objects that name them, and P and C before the relation that
  // links them. The closing assertion stops a test early if one of the three is null, since the
  // tests dereference them freely.
  void SetUp() override {
    ObjectModelTest::SetUp();
    Make(ClassFields(kProcess, ZKEY_OBJECT, ZATTRIBUTES_STANDARD, u"Proceso"));
    Make(ClassFields(kCalls, ZKEY_OBJECT, ZATTRIBUTES_ASSOCIATION, u"Invoca"));
    Make(ClassFields(kUses, ZKEY_OBJECT, ZATTRIBUTES_ASSOCIATION, u"Usa"));
    p_ = Make(ObjectFields(Id(1), kProcess, kRoot, u"P"));
    c_ = Make(ObjectFields(Id(2), kProcess, kRoot, u"C"));
    r_ = Relation(Id(3), kCalls, Id(1), Id(2));
    ASSERT_TRUE(p_ && c_ && r_);
  }

  // A relation differs from an ordinary object only in having its child field set; the parent goes
  // in through ObjectFields as usual. All relations share the name R, so tests tell them apart by
  // identifier or pointer.
  ComPtr<IZObject> Relation(REFZID id, REFZID class_id, REFZID parent, REFZID child) {
    RecordFields s = ObjectFields(id, class_id, parent, u"R");
    s.child = child;
    return Make(s);
  }

  // A failed creation is recorded but does not stop the test: the caller then gets a null pointer.
  // The interface defaults to IZObjects, and the other interfaces of the same collection are asked
  // of it with As.
  template <class I = IZObjects>
  static ComPtr<I> New(REFCLSID clsid = CLSID_ZObjects) {
    ComPtr<I> objects;
    EXPECT_HR(S_OK, CoCreateInstance(clsid, objects.Out()));
    return objects;
  }

  // Takes IUnknown so that any interface of a collection can be passed. The query's result is used
  // unchecked, so the argument must support IZObjects. Starting from -1 keeps a failed get_Count
  // from passing for an empty collection.
  static LONG Count(IUnknown* objects) {
    LONG count = -1;
    EXPECT_HR(S_OK, ComPtr<IUnknown>(objects).As<IZObjects>()->get_Count(&count));
    return count;
  }

  // The result code is dropped on purpose of brevity: an index outside the list shows up as a null
  // pointer, so comparing the answer with the expected object is enough.
  static ComPtr<IZObject> Item(IUnknown* objects, LONG index) {
    ComPtr<IZObject> item;
    ComPtr<IUnknown>(objects).As<IZObjects>()->get_Item(index, item.Out());
    return item;
  }

  // Identifiers Id(1), Id(2) and Id(3) in that order; tests pass these identifiers to Remove and
  // Find directly, so they must stay in step with SetUp.
  ComPtr<IZObject> p_, c_, r_;
};

TEST_F(ObjectsTest, ClassesAreRegisteredWithTheirProgramIdentifiersAndThreadingModels) {
  struct Case {
    CLSID clsid;
    const char16_t* prog_id;
    const char16_t* threading_model;
  };
  const Case kCases[] = {
      {CLSID_ZObjects, u"ZCOMMON.ZObjects", u"Free"},
      {CLSID_ZObjectsNoIndex, u"ZCOMMON.ZObjectsNoIndex", u"Free"},
      {CLSID_ZObjectFactory, u"ZCOMMON.ZObjectFactory", u"Both"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf8(c.prog_id));
    CLSID clsid = GUID_NULL;
    EXPECT_HR(S_OK, CLSIDFromProgID(c.prog_id, &clsid));
    EXPECT_EQ(c.clsid, clsid);
    // The program identifier followed by .1 has to resolve too, so both forms must be registered
    // for each class.
    EXPECT_HR(S_OK, CLSIDFromProgID((std::u16string(c.prog_id) + u".1").c_str(), &clsid));
    // The text form of a class identifier is 38 characters with its braces, plus the terminator,
    // so 40 is enough. It names the registry key read next.
    OLECHAR text[40];
    StringFromGUID2(c.clsid, text, 40);
    std::u16string model;
    EXPECT_EQ(ERROR_SUCCESS, RegGetString(HKEY_CLASSES_ROOT,
                                          (u"CLSID\\" + std::u16string(text) + u"\\InprocServer32").c_str(),
                                          u"ThreadingModel", &model));
    EXPECT_EQ(c.threading_model, model);
  }
  // Live objects are made by the factory only.
  ComPtr<IZObject> object;
  EXPECT_HR(REGDB_E_CLASSNOTREG, CoCreateInstance(CLSID_ZObject, object.Out()));
  EXPECT_HR(REGDB_E_CLASSNOTREG, CoCreateInstance(CLSID_ZClass, object.Out()));
}

TEST_F(ObjectsTest, ItemsOutsideTheList) {
  for (CLSID clsid : {CLSID_ZObjects, CLSID_ZObjectsNoIndex}) {
    SCOPED_TRACE(IdText(clsid));
    ComPtr<IZObjects> objects = New(clsid);
    ComPtr<IZObject> item;
    // An empty collection answers index 0 with S_FALSE and a null item, not with an error; the
    // failures below are for an index outside a list that has items.
    EXPECT_HR(S_FALSE, objects->get_Item(0, item.Out())) << "index 0 of an empty collection";
    EXPECT_FALSE(item);
    EXPECT_HR(S_OK, objects->IsEmpty(nullptr));
    ASSERT_HR(S_OK, objects.As<IZUpdateObjects>()->Add(p_.Get()));
    // With one item the valid range is just 0, so -1 and 1 are the nearest indexes on either side.
    // Each must both return the code and leave it as the raised error.
    for (LONG index : {-1, 1}) {
      SCOPED_TRACE(index);
      EXPECT_HR(Code(0xC0400002), objects->get_Item(index, item.Out()));
      EXPECT_FALSE(item);
      EXPECT_EQ(Code(0xC0400002), TakeError().code);
    }
    EXPECT_HR(S_OK, objects->get_Item(0, item.Out()));
    EXPECT_EQ(p_.Get(), item.Get());
    EXPECT_HR(E_POINTER, objects->get_Item(0, nullptr));
    EXPECT_HR(E_POINTER, objects->get_Count(nullptr));
    EXPECT_HR(E_INVALIDARG, objects.As<IZUpdateObjects>()->Add(nullptr));
  }
}

TEST_F(ObjectsTest, ARelationIndexesItsParentAndChild) {
  ComPtr<IZObjects> objects = New();
  ComPtr<IZRelations> relations = objects.As<IZRelations>();
  ComPtr<IZUpdateObjects> update = objects.As<IZUpdateObjects>();
  ASSERT_HR(S_OK, update->Add(r_.Get()));
  EXPECT_EQ(1, Count(objects.Get()));
  ComPtr<IZObject> found;
  // Adding R alone makes four entries: R itself, its parent P, its child C, and the root, reached
  // as the parent of P and C. Only R counts as an item, which is why the count above is 1.
  for (const ZID& id : {Id(1), Id(2), Id(3), kRoot}) {
    SCOPED_TRACE(IdText(id));
    EXPECT_HR(S_OK, objects->Find(id, found.Out()));
  }
  // Exist asks about entries, not items: C was never added, but it is indexed as R's child and so
  // exists.
  VARIANT_BOOL exists = VARIANT_FALSE;
  EXPECT_HR(S_OK, objects->Exist(c_.Get(), &exists));
  EXPECT_EQ(VARIANT_TRUE, exists);
  EXPECT_HR(S_FALSE, objects->Find(Id(50), found.Out()));
  EXPECT_FALSE(found);

  // The chains link the objects that name P or C, so the first child of P is the relation R and
  // not C at its other end. Likewise the first parent of C is R and not P.
  ASSERT_HR(S_OK, relations->GetFirstChild(p_.Get(), found.Out()));
  EXPECT_EQ(r_.Get(), found.Get());
  ASSERT_HR(S_OK, relations->GetFirstParent(c_.Get(), found.Out()));
  EXPECT_EQ(r_.Get(), found.Get());
  ComPtr<IZObjects> parents;
  ASSERT_HR(S_OK, relations->GetParents(c_.Get(), parents.Out()));
  ASSERT_EQ(1, Count(parents.Get()));
  EXPECT_EQ(r_.Get(), Item(parents.Get(), 0).Get()) << "the relations, not their parents";
  ASSERT_HR(S_OK, relations->FindRelation(kCalls, p_.Get(), c_.Get(), found.Out()));
  EXPECT_EQ(r_.Get(), found.Get());
  // Class and direction both have to match: the same ends under kUses find nothing, and neither
  // does kCalls with parent and child swapped.
  EXPECT_HR(S_FALSE, relations->FindRelation(kUses, p_.Get(), c_.Get(), found.Out()));
  EXPECT_FALSE(found);
  EXPECT_HR(S_FALSE, relations->FindRelation(kCalls, c_.Get(), p_.Get(), found.Out()));

  // An object known as a parent becomes an item without complaint; an item twice does not.
  ASSERT_HR(S_OK, update->Add(p_.Get()));
  EXPECT_EQ(2, Count(objects.Get()));
  EXPECT_HR(Code(0xC0400001), update->Add(r_.Get()));
  EXPECT_EQ(Code(0xC0400001), TakeError().code);
  EXPECT_EQ(2, Count(objects.Get()));

  // A copy leaves out an item that an earlier item indexed.
  ComPtr<IZObjects> copy;
  // The items are now R and P, in that order. Copying R already indexes P as its parent, so P is
  // then passed over and the copy has one item instead of two, unlike the Add above, which turned
  // P's entry into an item.
  ASSERT_HR(S_OK, objects->GetObjects(0, copy.Out()));
  ASSERT_EQ(1, Count(copy.Get()));
  EXPECT_EQ(r_.Get(), Item(copy.Get(), 0).Get());

  // Removing P removes the relation that hangs from it; the entries of C and the root stay.
  ASSERT_HR(S_OK, update->Remove(Id(1)));
  // Both items go, P by name and R because its parent went: 2 becomes 0.
  EXPECT_EQ(0, Count(objects.Get()));
  EXPECT_HR(S_FALSE, objects->Find(Id(3), found.Out()));
  EXPECT_HR(S_OK, objects->Find(Id(2), found.Out()));
  VARIANT_BOOL empty = VARIANT_TRUE;
  // IsEmpty looks at the index and not at the item count: with no items left, the entries of C and
  // the root still make it answer not empty.
  EXPECT_HR(S_FALSE, objects->IsEmpty(&empty));
  EXPECT_EQ(VARIANT_FALSE, empty);
  EXPECT_HR(S_FALSE, relations->GetFirstParent(c_.Get(), found.Out())) << "unlinked from C's chain";
  // No item needs the remaining entries any more, so Refresh drops them and only then is the
  // collection empty.
  ASSERT_HR(S_OK, objects->Refresh());
  EXPECT_HR(S_OK, objects->IsEmpty(&empty));
  EXPECT_EQ(VARIANT_TRUE, empty);
}

TEST_F(ObjectsTest, SiblingAndPartnerChainsFollowAddsAndRemoves) {
  // The second relation joins the same P and C under another class, so it sits on both P's sibling
  // chain and C's partner chain. The owned object below has a parent but no child, so it can only
  // join the siblings.
  ComPtr<IZObject> r2 = Relation(Id(4), kUses, Id(1), Id(2));
  ComPtr<IZObject> owned = Make(ObjectFields(Id(5), kProcess, Id(1), u"Propio"));
  ComPtr<IZObjects> objects = New();
  ComPtr<IZRelations> relations = objects.As<IZRelations>();
  ComPtr<IZUpdateObjects> update = objects.As<IZUpdateObjects>();
  for (IZObject* object : {r_.Get(), r2.Get(), owned.Get()}) ASSERT_HR(S_OK, update->Add(object));

  // P's children in the order they were indexed: both relations and the object it owns.
  struct Step {
    const char* what;
    // Held as a member pointer so that one loop can try all six ways of walking. A null target in
    // a row means the walk ends there, from which the loop derives S_FALSE as the expected code.
    HRESULT (STDMETHODCALLTYPE IZRelations::*walk)(IZObject*, IZObject**);
    IZObject* from;
    IZObject* to;
  };
  // The expected chains are R1, R2, owned for the siblings under P, and R1, R2 for the partners
  // under C. Rows cover both ends and the middle in each direction, so a link set one way only
  // would show.
  const Step kSteps[] = {
      {"first child of P", &IZRelations::GetFirstChild, p_.Get(), r_.Get()},
      {"next sibling of R1", &IZRelations::GetNextSibling, r_.Get(), r2.Get()},
      {"next sibling of R2", &IZRelations::GetNextSibling, r2.Get(), owned.Get()},
      {"end of the siblings", &IZRelations::GetNextSibling, owned.Get(), nullptr},
      {"prev sibling of R2", &IZRelations::GetPrevSibling, r2.Get(), r_.Get()},
      {"start of the siblings", &IZRelations::GetPrevSibling, r_.Get(), nullptr},
      {"first parent of C", &IZRelations::GetFirstParent, c_.Get(), r_.Get()},
      {"next partner of R1", &IZRelations::GetNextPartner, r_.Get(), r2.Get()},
      {"prev partner of R2", &IZRelations::GetPrevPartner, r2.Get(), r_.Get()},
      {"end of the partners", &IZRelations::GetNextPartner, r2.Get(), nullptr},
      {"an object that is not indexed", &IZRelations::GetFirstChild, Cached(kAdmin).Get(), nullptr},
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.what);
    ComPtr<IZObject> found;
    EXPECT_HR(s.to ? S_OK : S_FALSE, (relations.Get()->*s.walk)(s.from, found.Out()));
    EXPECT_EQ(s.to, found.Get());
  }
  ComPtr<IZObjects> children;
  ASSERT_HR(S_OK, relations->GetChildren(p_.Get(), children.Out()));
  EXPECT_EQ(3, Count(children.Get()));
  ComPtr<IZObject> found;
  // A null object is a caller's mistake and gives E_INVALIDARG, while an object the collection
  // does not know, as in the last step of the table, just gives S_FALSE.
  EXPECT_HR(E_INVALIDARG, relations->GetFirstChild(nullptr, found.Out()));
  EXPECT_HR(E_INVALIDARG, relations->FindRelation(kCalls, nullptr, c_.Get(), found.Out()));

  // Removing R1 makes R2 the first child and first parent; the chains close up.
  ASSERT_HR(S_OK, update->Remove(Id(3)));
  EXPECT_HR(S_OK, relations->GetFirstChild(p_.Get(), found.Out()));
  EXPECT_EQ(r2.Get(), found.Get());
  EXPECT_HR(S_FALSE, relations->GetPrevSibling(r2.Get(), found.Out()));
  EXPECT_HR(S_OK, relations->GetFirstParent(c_.Get(), found.Out()));
  EXPECT_EQ(r2.Get(), found.Get());
  // Id(5) is the owned object at the tail, so R2 must now be the end of the chain and not point at
  // the removed entry.
  ASSERT_HR(S_OK, update->Remove(Id(5)));
  EXPECT_HR(S_FALSE, relations->GetNextSibling(r2.Get(), found.Out())) << "the last one went";
  // A new child joins the end of the chain, in the place a removed entry left.
  ASSERT_HR(S_OK, update->Add(r_.Get()));
  EXPECT_HR(S_OK, relations->GetNextSibling(r2.Get(), found.Out()));
  EXPECT_EQ(r_.Get(), found.Get());
  EXPECT_HR(S_OK, relations->GetPrevSibling(r_.Get(), found.Out()));
  EXPECT_EQ(r2.Get(), found.Get());
  EXPECT_HR(S_OK, relations->GetNextPartner(r2.Get(), found.Out()));
  EXPECT_EQ(r_.Get(), found.Get());
  EXPECT_HR(S_FALSE, relations->GetNextSibling(r_.Get(), found.Out()));
  EXPECT_EQ(2, Count(objects.Get()));
  // Removing the parent takes every relation under it; entries made afterwards start clean.
  ASSERT_HR(S_OK, update->Remove(Id(1)));
  EXPECT_EQ(0, Count(objects.Get()));
  // Adding the owned object indexes P anew as its parent. It must be P's only child with no
  // neighbours, so nothing of the earlier chains may survive in the entries, nor any relation
  // under C.
  ASSERT_HR(S_OK, update->Add(owned.Get()));
  EXPECT_HR(S_OK, relations->GetFirstChild(p_.Get(), found.Out()));
  EXPECT_EQ(owned.Get(), found.Get());
  EXPECT_HR(S_FALSE, relations->GetNextSibling(owned.Get(), found.Out()));
  EXPECT_HR(S_FALSE, relations->GetPrevSibling(owned.Get(), found.Out()));
  EXPECT_HR(S_FALSE, relations->GetFirstParent(c_.Get(), found.Out()));
}

// An object with the null identifier is never named by a link: it joins no chain, and the
// siblings added before and after it stay one chain, also once it is removed.
TEST_F(ObjectsTest, AnObjectWithTheNullIdentifierLeavesTheChainsWhole) {
  ComPtr<IZObject> before = Make(ObjectFields(Id(5), kProcess, Id(1), u"Antes"));
  ComPtr<IZObject> nameless = Make(ObjectFields(GUID_NULL, kProcess, Id(1), u"Sin Id"));
  ComPtr<IZObject> after = Make(ObjectFields(Id(6), kProcess, Id(1), u"Después"));
  ASSERT_TRUE(before && nameless && after);
  ComPtr<IZObjects> objects = New();
  ComPtr<IZRelations> relations = objects.As<IZRelations>();
  ComPtr<IZUpdateObjects> update = objects.As<IZUpdateObjects>();
  for (IZObject* object : {before.Get(), nameless.Get(), after.Get()}) ASSERT_HR(S_OK, update->Add(object));
  // Collects plain pointers, which stay valid because the test itself holds the objects. The check
  // of list keeps a failed GetChildren from being dereferenced.
  const auto children = [&] {
    std::vector<IZObject*> seen;
    ComPtr<IZObjects> list;
    EXPECT_HR(S_OK, relations->GetChildren(p_.Get(), list.Out()));
    for (LONG i = 0; list && i < Count(list.Get()); ++i) {
      ComPtr<IZObject> item;
      list->get_Item(i, item.Out());
      seen.push_back(item.Get());
    }
    return seen;
  };
  // The nameless object has P as its parent and was added between the two, yet it is left out, and
  // the next sibling of the first is the third directly.
  EXPECT_EQ((std::vector<IZObject*>{before.Get(), after.Get()}), children());
  ComPtr<IZObject> found;
  EXPECT_HR(S_OK, relations->GetNextSibling(before.Get(), found.Out()));
  EXPECT_EQ(after.Get(), found.Get());
  // The null identifier can still be used to remove the item: the count goes from 3 to 2 and the
  // chain stays as it was.
  ASSERT_HR(S_OK, update->Remove(GUID_NULL));
  EXPECT_EQ((std::vector<IZObject*>{before.Get(), after.Get()}), children());
  EXPECT_EQ(2, Count(objects.Get()));
}

// Single removals report an unknown identifier, while the operations on whole collections succeed
// and skip what does not apply. Each is also given its own collection as the argument, so that the
// list changes while it is the source.
TEST_F(ObjectsTest, RemoveAppendAndSubstract) {
  ComPtr<IZObjects> objects = New();
  ComPtr<IZUpdateObjects> update = objects.As<IZUpdateObjects>();
  ASSERT_HR(S_OK, update->Add(p_.Get()));
  ASSERT_HR(S_OK, update->Add(c_.Get()));

  EXPECT_HR(Code(0xC0400026), update->Remove(Id(77)));
  RaisedError error = TakeError();
  EXPECT_EQ(Code(0xC0400026), error.code);
  // The description must name the identifier that was not found, so the caller can tell which
  // removal failed.
  EXPECT_NE(std::string::npos, error.description.find(IdText(Id(77)))) << error.description;

  ComPtr<IZObjects> unknown = New(CLSID_ZObjectsNoIndex);
  unknown.As<IZUpdateObjects>()->Add(r_.Get());
  EXPECT_HR(S_OK, update->Substract(unknown.Get())) << "objects that are not items are passed over";
  EXPECT_EQ(2, Count(objects.Get()));
  TakeError();

  EXPECT_HR(S_OK, update->Append(objects.Get())) << "each add is refused as a duplicate";
  EXPECT_EQ(2, Count(objects.Get()));
  TakeError();
  EXPECT_HR(S_OK, update->Append(nullptr));
  // Removing items from the very list being read must not skip any: both P and C have to go.
  EXPECT_HR(S_OK, update->Substract(objects.Get())) << "itself: everything goes";
  EXPECT_EQ(0, Count(objects.Get()));
  EXPECT_HR(S_OK, objects->IsEmpty(nullptr));
}

TEST_F(ObjectsTest, CollectionsWithoutIndex) {
  ComPtr<IZObjects> objects = New(CLSID_ZObjectsNoIndex);
  ComPtr<IZUpdateObjects> update = objects.As<IZUpdateObjects>();
  // Without an index there are no chains to walk, so the relations interface is not offered at
  // all.
  ASSERT_FALSE(objects.As<IZRelations>());
  ASSERT_HR(S_OK, update->Add(p_.Get()));
  ASSERT_HR(S_OK, update->Add(c_.Get()));
  ASSERT_HR(S_OK, update->Add(p_.Get()));
  EXPECT_EQ(3, Count(objects.Get())) << "duplicates are kept";
  ComPtr<IZObject> found;
  // P is in the list, but lookups by identifier are not offered here. Exist answers the same even
  // with a null result pointer.
  EXPECT_HR(E_NOTIMPL, objects->Find(Id(1), found.Out()));
  EXPECT_HR(E_NOTIMPL, objects->Exist(p_.Get(), nullptr));

  // The list is P, C, P; removing P's identifier takes only the first one and leaves C, P.
  ASSERT_HR(S_OK, update->Remove(Id(1)));
  ASSERT_EQ(2, Count(objects.Get()));
  EXPECT_EQ(c_.Get(), Item(objects.Get(), 0).Get()) << "the first occurrence goes";
  EXPECT_EQ(p_.Get(), Item(objects.Get(), 1).Get());
  // An identifier that is not in the list is no error here, unlike in the indexed collection,
  // where Remove fails with 0xC0400026.
  EXPECT_HR(S_OK, update->Remove(Id(99)));

  ComPtr<IZObjects> copy;
  ASSERT_HR(S_OK, objects->GetObjects(0, copy.Out()));
  EXPECT_EQ(2, Count(copy.Get()));
  EXPECT_FALSE(copy.As<IZRelations>()) << "a copy of the same kind";
  EXPECT_HR(S_OK, update->Substract(objects.Get()));
  EXPECT_EQ(0, Count(objects.Get()));
}

TEST_F(ObjectsTest, EnumeratorIsASnapshot) {
  for (CLSID clsid : {CLSID_ZObjects, CLSID_ZObjectsNoIndex}) {
    SCOPED_TRACE(IdText(clsid));
    ComPtr<IZObjects> objects = New(clsid);
    objects.As<IZUpdateObjects>()->Add(p_.Get());
    ComPtr<IUnknown> unknown;
    // The enumerator is taken while P is the only item, so C, added after it, must not appear: the
    // first Next gives P and the second gives S_FALSE.
    ASSERT_HR(S_OK, objects->get__NewEnum(unknown.Out()));
    ComPtr<IEnumVARIANT> items = unknown.As<IEnumVARIANT>();
    ASSERT_TRUE(items);
    objects.As<IZUpdateObjects>()->Add(c_.Get());
    Variant item;
    ULONG fetched = 0;
    ASSERT_HR(S_OK, items->Next(1, &item, &fetched));
    EXPECT_EQ(VT_UNKNOWN, item.vt);
    // The variant holds an IUnknown pointer and p_ an IZObject one, so they are compared as COM
    // objects and not by address.
    EXPECT_TRUE(IsSameObject(item.punkVal, p_.Get()));
    Variant more;
    EXPECT_HR(S_FALSE, items->Next(1, &more, &fetched)) << "the later add does not show";
  }
}

TEST_F(ObjectsTest, LateBoundCallers) {
  ComPtr<IZObjects> objects = New();
  objects.As<IZUpdateObjects>()->Add(r_.Get());
  ComPtr<IDispatch> dispatch = objects.As<IDispatch>();
  ASSERT_TRUE(dispatch);
  Variant count;
  ASSERT_HR(S_OK, DispCall(dispatch.Get(), 1, DISPATCH_PROPERTYGET, {}, &count));
  EXPECT_EQ(VT_I4, count.vt);
  EXPECT_EQ(1, count.lVal);
  Variant empty;
  // The method's S_FALSE has to come through the dispatch call as well as the answer in the
  // variant, so a late-bound caller can use either.
  ASSERT_HR(S_FALSE, DispCall(dispatch.Get(), 3, DISPATCH_METHOD, {}, &empty)) << "not empty";
  EXPECT_EQ(VT_BOOL, empty.vt);
  EXPECT_EQ(VARIANT_FALSE, empty.boolVal);

  ComPtr<IZRelations> relations = objects.As<IZRelations>();
  Variant argument;
  argument.vt = VT_UNKNOWN;
  // Filling the variant by hand takes no reference, so the AddRef that follows supplies the one
  // released when the variant is cleared.
  argument.punkVal = p_.Get();
  p_->AddRef();
  Variant child;
  // IZRelations has its own dispatch members, so the call goes through a cast of that interface.
  // The IDispatch queried from the collection above is the one used for the members of IZObjects.
  ASSERT_HR(S_OK, DispCall(static_cast<IDispatch*>(relations.Get()), 12, DISPATCH_METHOD,
                           std::span<VARIANT>(static_cast<VARIANT*>(&argument), 1), &child));
  EXPECT_TRUE(IsSameObject(child.punkVal, r_.Get()));
  // The lower-case spelling must give the same number, 12, as names are matched without regard to
  // case.
  LPOLESTR name = const_cast<LPOLESTR>(u"getfirstchild");
  DISPID id = 0;
  EXPECT_HR(S_OK, static_cast<IDispatch*>(relations.Get())->GetIDsOfNames(IID_NULL, &name, 1, 0, &id));
  EXPECT_EQ(12, id);
}

// Find and FindRelation take identifiers: late-bound callers give their text form or their 16
// bytes.
TEST_F(ObjectsTest, LateBoundCallersFindByIdentifier) {
  ComPtr<IZObjects> objects = New();
  objects.As<IZUpdateObjects>()->Add(r_.Get());
  // Builds the byte form of an identifier: a one-dimensional array of 16 bytes from index 0, in
  // the order they have in memory.
  auto bytes = [](REFZID id) {
    Variant v;
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = SafeArrayCreateVector(VT_UI1, 0, sizeof(ZID));
    for (LONG i = 0; i < static_cast<LONG>(sizeof(ZID)); ++i)
      SafeArrayPutElement(v.parray, &i, const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(&id) + i));
    return v;
  };
  // Keeps the variant's type but swaps its array for one a byte too short; the first array is
  // destroyed by hand because overwriting the pointer would leak it.
  Variant short_array = bytes(Id(1));
  SafeArrayDestroy(short_array.parray);
  short_array.parray = SafeArrayCreateVector(VT_UI1, 0, 15);
  // These plain pointers hold no reference of their own; they rely on objects keeping the
  // collection alive to the end of the test.
  IDispatch* dispatch = objects.As<IDispatch>().Get();
  IDispatch* relations = static_cast<IDispatch*>(objects.As<IZRelations>().Get());
  for (const char16_t* name : {u"Find", u"findrelation"}) {
    LPOLESTR text = const_cast<LPOLESTR>(name);
    DISPID id = 0;
    // The first letter picks the interface: Find, with a capital, belongs to the collection and is
    // member 4, while findrelation belongs to the relations and is member 19.
    EXPECT_HR(S_OK, (name[0] == u'F' ? dispatch : relations)->GetIDsOfNames(IID_NULL, &text, 1, 0, &id));
    EXPECT_EQ(name[0] == u'F' ? 4 : 19, id);
  }

  struct Case {
    const char* what;
    Variant id;
    HRESULT hr;
    IZObject* found;
  };
  // A well-formed identifier that is not indexed gives S_FALSE, whereas a value that cannot be an
  // identifier, by length or by type, is a type mismatch.
  const Case kFinds[] = {
      {"the item's text", Variant(std::u16string_view(Utf8ToUtf16(IdText(Id(3))))), S_OK, r_.Get()},
      {"its parent's text", Variant(std::u16string_view(Utf8ToUtf16(IdText(Id(1))))), S_OK, p_.Get()},
      {"sixteen bytes", bytes(Id(2)), S_OK, c_.Get()},
      {"not indexed", bytes(Id(9)), S_FALSE, nullptr},
      {"fifteen bytes", std::move(short_array), DISP_E_TYPEMISMATCH, nullptr},
      {"a number", Variant(static_cast<LONG>(3)), DISP_E_TYPEMISMATCH, nullptr},
  };
  for (const Case& c : kFinds) {
    SCOPED_TRACE(c.what);
    Variant argument(c.id);
    Variant found;
    EXPECT_HR(c.hr, DispCall(dispatch, 4, DISPATCH_METHOD,
                             std::span<VARIANT>(static_cast<VARIANT*>(&argument), 1), &found));
    if (c.found) {
      EXPECT_TRUE(found.vt == VT_UNKNOWN && found.punkVal && IsSameObject(found.punkVal, c.found));
    } else {
      EXPECT_TRUE(found.vt == VT_EMPTY || !found.punkVal);
    }
  }

  VARIANT arguments[3];
  Variant class_text(std::u16string_view(Utf8ToUtf16(IdText(kCalls))));
  Variant parent(static_cast<IUnknown*>(p_.Get())), child(static_cast<IUnknown*>(c_.Get()));
  // Assigning to a plain VARIANT copies the fields without taking a reference, so class_text,
  // parent and child must outlive the calls and the array must not be cleared. The order is class,
  // parent, child, as FindRelation declares them.
  arguments[0] = class_text;
  arguments[1] = parent;
  arguments[2] = child;
  Variant relation;
  ASSERT_HR(S_OK, DispCall(relations, 19, DISPATCH_METHOD, arguments, &relation));
  EXPECT_TRUE(relation.punkVal && IsSameObject(relation.punkVal, r_.Get()));
  Variant class_bytes = bytes(kUses);
  arguments[0] = class_bytes;
  Variant none;
  EXPECT_HR(S_FALSE, DispCall(relations, 19, DISPATCH_METHOD, arguments, &none)) << "another class";
}

// A long chain of parents is indexed and removed without recursion; parents that name each
// other (untrusted data) end both walks.
TEST_F(ObjectsTest, DeepAndCyclicParents) {
  constexpr uint32_t kDepth = 5000;
  // The list passes plain pointers to the records, so this vector has to keep them alive until the
  // load is done.
  std::vector<RecordPtr> records;
  std::vector<PZPERSIST> list;
  for (uint32_t i = 0; i < kDepth; ++i) {
    // Identifiers run from Id(1000), which hangs from the root, to Id(5999), each with the one
    // before it as its parent.
    records.push_back(MakeRecord(ObjectFields(Id(1000 + i), kProcess, i ? Id(1000 + i - 1) : kRoot, u"N")));
    list.push_back(records.back().get());
  }
  ComPtr<IZObjects> loaded;
  ASSERT_HR(S_OK, factory_->LoadObjects(RecordList::Make(list).Get(), zlvLoadCached, loaded.Out()));
  ASSERT_EQ(static_cast<LONG>(kDepth), Count(loaded.Get()));

  ComPtr<IZObjects> objects = New();
  ComPtr<IZUpdateObjects> update = objects.As<IZUpdateObjects>();
  // Only the deepest object is added, so finding Id(1000) proves that the walk up went through all
  // its 4999 ancestors.
  ASSERT_HR(S_OK, update->Add(Cached(Id(1000 + kDepth - 1)).Get()));
  ComPtr<IZObject> found;
  EXPECT_HR(S_OK, objects->Find(Id(1000), found.Out())) << "every ancestor is indexed";
  // Id(5999) is already an item and is refused as a duplicate, while the other 4999 turn from
  // ancestors into items, which makes 5000.
  ASSERT_HR(S_OK, update->Append(loaded.Get()));
  EXPECT_EQ(static_cast<LONG>(kDepth), Count(objects.Get()));
  ASSERT_HR(S_OK, update->Remove(Id(1000)));
  EXPECT_EQ(0, Count(objects.Get())) << "every descendant went with the top";
  EXPECT_HR(S_FALSE, objects->Find(Id(1000 + kDepth - 1), found.Out()));

  // These reuse the identifiers of P and C from SetUp, so from here on the test asks Cached for
  // the objects instead of using p_ and c_.
  RecordPtr a = MakeRecord(ObjectFields(Id(1), kProcess, Id(2), u"A"));
  RecordPtr b = MakeRecord(ObjectFields(Id(2), kProcess, Id(1), u"B"));
  ASSERT_HR(S_OK,
            factory_->LoadObjects(RecordList::Make({a.get(), b.get()}).Get(), zlvLoadCached, loaded.Out()));
  ComPtr<IZObjects> cyclic = New();
  ComPtr<IZUpdateObjects> cyclic_update = cyclic.As<IZUpdateObjects>();
  ASSERT_HR(S_OK, cyclic_update->Add(Cached(Id(1)).Get()));
  ASSERT_HR(S_OK, cyclic_update->Add(Cached(Id(2)).Get()));
  ComPtr<IZObjects> children;
  ASSERT_HR(S_OK, cyclic.As<IZRelations>()->GetChildren(Cached(Id(1)).Get(), children.Out()));
  EXPECT_EQ(1, Count(children.Get()));
  // A's child is B, whose child is A again, so the removal must not come back to an entry it has
  // already taken. Both items go, and as no entry outside the cycle was made, the index is empty
  // without a Refresh.
  ASSERT_HR(S_OK, cyclic_update->Remove(Id(1)));
  EXPECT_EQ(0, Count(cyclic.Get()));
  VARIANT_BOOL empty = VARIANT_FALSE;
  cyclic->IsEmpty(&empty);
  EXPECT_EQ(VARIANT_TRUE, empty);
}

}  // namespace
}  // namespace zobj_test

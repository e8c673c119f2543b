// The hashed map of kept records and the index beside it: the records of one object found
// among many others whatever order they came in, and the index's lists of names, children and
// counts kept right as records come, change and go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "testing/kbserver/src/parts.h"
#include "testing/kbserver/src/text_match.h"
#include "testing/kbserver/src/view.h"
#include "testing/kbserver/tests/soap_test_client.h"

namespace zelvo::kbserver {
namespace {

using testing::MakeObject;
using testing::MakeRelation;
using testing::TestId;

bool ByteLess(const ZID& a, const ZID& b) {
  return memcmp(&a, &b, sizeof(ZID)) < 0;
}

std::vector<ZID> Sorted(std::vector<ZID> ids) {
  std::sort(ids.begin(), ids.end(), ByteLess);
  return ids;
}

std::vector<std::string> Texts(const std::vector<ZID>& ids) {
  std::vector<std::string> texts;
  for (const ZID& id : ids) texts.push_back(IdText(id));
  return texts;
}

TEST(ObjectMapTest, TheStatesOfAnObjectComeInByteOrderAmongManyOthersAndFollowRemovals) {
  ObjectMap objects;
  const ZID id = TestId("objeto");
  EXPECT_TRUE(objects.StatesOf(id).empty());  // an empty map

  // The object's states, added out of order and between thousands of other objects, so that
  // the map grows (and rehashes) while they are there.
  std::vector<ZID> states = {kAdminStateId, TestId("proyecto-b"), KeptHistoryState(7), TestId("proyecto-a"),
                             KeptHistoryState(3)};
  for (int i = 0; i < 5000; ++i) {
    objects[ObjectKey{TestId("otro" + std::to_string(i)), kAdminStateId}].seq = i;
    if (i % 1000 == 0) objects[ObjectKey{id, states[static_cast<size_t>(i / 1000)]}].seq = i;
  }
  EXPECT_EQ(Texts(Sorted(states)), Texts(objects.StatesOf(id)));
  EXPECT_TRUE(objects.StatesOf(TestId("ninguno")).empty());
  EXPECT_EQ(std::vector<ZID>{kAdminStateId}, objects.StatesOf(TestId("otro42")));

  // Removals, the one that was first in byte order too, down to none.
  EXPECT_EQ(0u, objects.erase(ObjectKey{id, TestId("no-esta")}));
  for (const ZID& gone : Sorted(states)) {
    SCOPED_TRACE(IdText(gone));
    EXPECT_EQ(1u, objects.erase(ObjectKey{id, gone}));
    states.erase(
        std::find_if(states.begin(), states.end(), [&](const ZID& s) { return InlineIsEqualZID(s, gone); }));
    EXPECT_EQ(Texts(Sorted(states)), Texts(objects.StatesOf(id)));
  }
  EXPECT_EQ(5000u, objects.size());

  // A record's place holds while others come and go.
  const StoredObject* kept = &objects[ObjectKey{id, kAdminStateId}];
  for (int i = 0; i < 5000; ++i) objects.erase(ObjectKey{TestId("otro" + std::to_string(i)), kAdminStateId});
  for (int i = 0; i < 20000; ++i)
    objects.try_emplace(ObjectKey{TestId("nuevo" + std::to_string(i)), kAdminStateId});
  EXPECT_EQ(kept, &objects.find(ObjectKey{id, kAdminStateId})->second);
  EXPECT_FALSE(objects.try_emplace(ObjectKey{id, kAdminStateId}).second);
}

// An index with the map it describes, changed as the server changes them: the map first,
// then the index told of the key.
class ObjectIndexTest : public ::testing::Test {
 protected:
  void Put(const ObjectRecord& record) {
    const ObjectKey key{record.id, record.state};
    StoredObject& stored = objects_[key];
    stored = StoredObject{record, ++seq_};
    index_.Update(key, &stored);
  }
  void Remove(const ZID& id, const ZID& state) {
    objects_.erase(ObjectKey{id, state});
    index_.Update(ObjectKey{id, state}, nullptr);
  }
  std::vector<std::string> Named(const ZID& state, const ZID& parent, std::string_view name) {
    std::vector<ZID> ids;
    for (const ObjectKey& key : index_.Named(state, parent, FoldText(name))) ids.push_back(key.id);
    return Texts(Sorted(ids));
  }
  std::vector<std::string> Children(const ZID& parent) {
    std::vector<ZID> ids;
    if (const ObjectIndex::KeySet* keys = index_.WithParent(parent)) {
      for (const ObjectKey& key : *keys) ids.push_back(key.id);
    }
    return Texts(Sorted(ids));
  }
  static std::vector<std::string> Of(std::initializer_list<const char*> names) {
    std::vector<ZID> ids;
    for (const char* name : names) ids.push_back(TestId(name));
    return Texts(Sorted(ids));
  }

  ObjectMap objects_;
  ObjectIndex index_;
  int64_t seq_ = 0;
};

TEST_F(ObjectIndexTest, NamesAreFoundByStateParentAndFoldedNameOnly) {
  const ZID folder = TestId("carpeta"), other_folder = TestId("otra"), project = TestId("proyecto");
  Put(MakeObject(TestId("a"), ZKEY_DC, "Árbol", folder));
  Put(MakeObject(TestId("b"), ZKEY_FLD, "arbol", folder));  // the same name folded, another class
  Put(MakeObject(TestId("c"), ZKEY_DC, "Árbol", other_folder));
  Put(MakeObject(TestId("d"), ZKEY_DC, "Árbol", folder, project));
  Put(MakeObject(TestId("e"), ZKEY_DC, "Árboles", folder));
  Put(MakeRelation(TestId("r"), ZKEY_DC, folder, TestId("a")));  // no name: never listed by name

  EXPECT_EQ(Of({"a", "b"}), Named(kAdminStateId, folder, "ÁRBOL"));
  EXPECT_EQ(Of({"c"}), Named(kAdminStateId, other_folder, "árbol"));
  EXPECT_EQ(Of({"d"}), Named(project, folder, "arbol"));
  EXPECT_EQ(Of({}), Named(kAdminStateId, folder, ""));
  EXPECT_EQ(Of({}), Named(kAdminStateId, project, "arbol"));

  // A rename moves the record to its new name; a removal takes it off.
  ObjectRecord renamed = MakeObject(TestId("a"), ZKEY_DC, "Roble", folder);
  Put(renamed);
  EXPECT_EQ(Of({"b"}), Named(kAdminStateId, folder, "arbol"));
  EXPECT_EQ(Of({"a"}), Named(kAdminStateId, folder, "roble"));
  Remove(TestId("b"), kAdminStateId);
  EXPECT_EQ(Of({}), Named(kAdminStateId, folder, "arbol"));

  // An earlier record kept for the history is not listed, though it has the name.
  std::vector<ObjectKey> changed;
  KeepEarlierRecord(objects_, &changed, renamed, ++seq_);
  for (const ObjectKey& key : changed) {
    auto found = objects_.find(key);
    index_.Update(key, found == objects_.end() ? nullptr : &found->second);
  }
  EXPECT_EQ(Of({"a"}), Named(kAdminStateId, folder, "roble"));
}

TEST_F(ObjectIndexTest, ChildrenAndCountsFollowRecordsThatMoveAndGo) {
  const ZID folder = TestId("carpeta"), other_folder = TestId("otra");
  Put(MakeObject(folder, ZKEY_FLD, "Carpeta", kRootFolderId));
  Put(MakeObject(other_folder, ZKEY_FLD, "Otra", kRootFolderId));
  for (const char* name : {"x", "y", "z"}) Put(MakeObject(TestId(name), ZKEY_DC, name, folder));
  // A relation whose child has no record is broken until the child comes.
  Put(MakeRelation(TestId("r"), ZKEY_DC, folder, TestId("w")));
  EXPECT_EQ(Of({"x", "y", "z", "r"}), Children(folder));
  EXPECT_EQ(1u, index_.summary().broken_relations);
  Put(MakeObject(TestId("w"), ZKEY_DC, "w", other_folder));
  EXPECT_EQ(0u, index_.summary().broken_relations);

  Put(MakeObject(TestId("y"), ZKEY_DC, "y", other_folder));  // moved
  Remove(TestId("z"), kAdminStateId);
  EXPECT_EQ(Of({"x", "r"}), Children(folder));
  EXPECT_EQ(Of({"w", "y"}), Children(other_folder));
  EXPECT_EQ(Of({}), Children(TestId("z")));
  EXPECT_EQ(5u, index_.summary().objects);
  EXPECT_EQ(1u, index_.summary().relations);
  EXPECT_EQ(6u, index_.summary().records);

  // Removing a relation's child breaks it again; removing everything leaves nothing counted.
  Remove(TestId("w"), kAdminStateId);
  EXPECT_EQ(1u, index_.summary().broken_relations);
  for (const char* name : {"carpeta", "otra", "x", "y", "r"}) Remove(TestId(name), kAdminStateId);
  const ObjectIndex::Summary& left = index_.summary();
  EXPECT_EQ(0u, left.objects + left.relations + left.records + left.broken_relations + left.orphans);
  EXPECT_EQ(nullptr, index_.WithParent(folder));
  EXPECT_EQ(nullptr, index_.InState(kAdminStateId));
}

TEST_F(ObjectIndexTest, DefectsCountedAsRecordsComeAndGoMatchARebuild) {
  // Steps that take the counts of orphans and broken relations to zero and away from it: a
  // record gained while nothing is defective, a parent or a child arriving after what links to
  // it, and one leaving after.
  const ZID folder = TestId("carpeta"), doc = TestId("doc"), late = TestId("tardio");
  struct Step {
    const char* what;
    std::function<void()> act;
    size_t orphans, broken;
  };
  const std::vector<Step> steps = {
      {"the root", [&] { Put(MakeObject(kRootFolderId, ZKEY_FLD, "Raíz", ZID{})); }, 0, 0},
      {"a folder in it", [&] { Put(MakeObject(folder, ZKEY_FLD, "Carpeta", kRootFolderId)); }, 0, 0},
      {"a document in it", [&] { Put(MakeObject(doc, ZKEY_DC, "Doc", folder)); }, 0, 0},
      {"a child before its parent", [&] { Put(MakeObject(TestId("hijo"), ZKEY_DC, "Hijo", late)); }, 1, 0},
      {"a relation to a missing child", [&] { Put(MakeRelation(TestId("r"), ZKEY_DC, folder, late)); }, 1, 1},
      {"the missing one arrives", [&] { Put(MakeObject(late, ZKEY_FLD, "Tardío", folder)); }, 0, 0},
      {"another while nothing is defective", [&] { Put(MakeObject(TestId("otro"), ZKEY_DC, "Otro", late)); },
       0, 0},
      {"the folder goes", [&] { Remove(folder, kAdminStateId); }, 2, 1},
      {"and comes back", [&] { Put(MakeObject(folder, ZKEY_FLD, "Carpeta", kRootFolderId)); }, 0, 0},
      {"the late one goes", [&] { Remove(late, kAdminStateId); }, 2, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(step.orphans, index_.summary().orphans);
    EXPECT_EQ(step.broken, index_.summary().broken_relations);
    ObjectIndex rebuilt;
    rebuilt.Rebuild(objects_);
    EXPECT_EQ(rebuilt.summary().orphans, index_.summary().orphans);
    EXPECT_EQ(rebuilt.summary().broken_relations, index_.summary().broken_relations);
  }
}

}  // namespace
}  // namespace zelvo::kbserver

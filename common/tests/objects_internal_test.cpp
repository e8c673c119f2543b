// The indexed collection's bulk add (AddItems, which the object factory's indexed load calls
// with the identifiers and links it read from the records) against adding the same objects
// one by one: every answer of the two collections is the same, over batches with links to
// later items, to objects outside the batch and through them, duplicates, cycles, the null
// identifier and items whose links are asked of them.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/src/z_objects.h"
#include "common/tests/z_object_stub.h"
#include "common/tests/zcommon_test_support.h"
#include "testing/hr_matchers.h"

namespace {

using zcommon_test::RaisedCode;

/// A live object that answers its identifier, its parent and its child (and GetId of them).
class LinkedObject final : public ZObjectStub<LinkedObject> {
 public:
  HRESULT STDMETHODCALLTYPE GetId(ULONG mask, ZID* value) override {
    if (mask == ZMASK_ID) {
      *value = id;
    } else if (mask == ZMASK_PARENT || mask == ZMASK_CHILD) {
      IZObject* related = mask == ZMASK_PARENT ? parent : child;
      *value = GUID_NULL;
      if (related) return related->GetId(ZMASK_ID, value);
    } else if (mask == ZMASK_CLASS) {
      *value = GUID_NULL;
    } else {
      return E_INVALIDARG;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetObject(ULONG mask, IZObject** value) override {
    *value = nullptr;
    if (mask != ZMASK_PARENT && mask != ZMASK_CHILD) return E_INVALIDARG;
    IZObject* related = mask == ZMASK_PARENT ? parent : child;
    if (!related) return S_FALSE;
    related->AddRef();
    *value = related;
    return S_OK;
  }

  ZID id{};
  // Held by the world the test made (links may form cycles).
  IZObject* parent = nullptr;
  IZObject* child = nullptr;
};

constexpr int kNone = -1;

// An object of a world: its identifier (0: the null identifier) and the objects of its parent
// and child (kNone: none).
struct ObjectShape {
  uint32_t id;
  int parent = kNone;
  int child = kNone;
};

// An item of a batch: an object of the world (kNone: a null object) and whether the batch
// tells its links.
struct BatchItem {
  int object;
  bool links_known = true;
};

ZID IdOf(uint32_t n) {
  ZID id{};
  if (n) {
    id.Data1 = n * 2654435761u;
    id.Data4[7] = 0x3C;
  }
  return id;
}

class World {
 public:
  explicit World(const std::vector<ObjectShape>& shapes) {
    for (const ObjectShape& shape : shapes) {
      ComPtr<LinkedObject> object;
      EXPECT_HR(S_OK, LinkedObject::Create(&object));
      object->id = IdOf(shape.id);
      objects_.push_back(object);
    }
    for (size_t k = 0; k < shapes.size(); ++k) {
      if (shapes[k].parent != kNone) objects_[k]->parent = objects_[shapes[k].parent].Get();
      if (shapes[k].child != kNone) objects_[k]->child = objects_[shapes[k].child].Get();
    }
  }

  size_t size() const { return objects_.size(); }
  IZObject* at(int k) const { return k == kNone ? nullptr : objects_[k].Get(); }

  /// The batch as the factory tells it: identifiers and links as the objects answer them;
  /// with positions, also where the first item of each parent's and child's identifier is
  /// (as a bulk load of the factory tells them), for every told_every-th item; or, with
  /// last, where the last item of the identifier is (an item whose add is refused when
  /// another came first).
  CZObjects::KnownItems Known(const std::vector<BatchItem>& batch, bool positions = false,
                              size_t told_every = 1, bool last = false) const {
    std::map<std::vector<uint8_t>, uint32_t> first;  // by identifier
    const auto key = [](const ZID& id) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(&id);
      return std::vector<uint8_t>(bytes, bytes + sizeof id);
    };
    for (size_t k = 0; k < batch.size(); ++k) {
      if (batch[k].object == kNone) continue;
      auto [at, made] = first.try_emplace(key(objects_[batch[k].object]->id), static_cast<uint32_t>(k));
      if (last) at->second = static_cast<uint32_t>(k);
    }
    const auto position = [&](const ZID& id) {
      auto it = first.find(key(id));
      return it == first.end() ? CZObjects::kUnknownItem : it->second;
    };
    CZObjects::KnownItems known;
    for (const BatchItem& item : batch) {
      CZObjects::KnownItem k;
      LinkedObject* object = item.object == kNone ? nullptr : objects_[item.object].Get();
      k.object = object;
      if (object) k.id = object->id;
      k.links_known = item.links_known;
      if (object && item.links_known) {
        k.parent_object = object->parent;
        k.child_object = object->child;
        if (object->parent) object->parent->GetId(ZMASK_ID, &k.parent);
        if (object->child) object->child->GetId(ZMASK_ID, &k.child);
        if (positions && known.size() % told_every == 0) {
          if (object->parent) k.parent_item = position(k.parent);
          if (object->child) k.child_item = position(k.child);
        }
      }
      known.push_back(k);
    }
    return known;
  }

 private:
  std::vector<ComPtr<LinkedObject>> objects_;
};

class ObjectsBulkAddTest : public zcommon_test::LibrariesTest {
 protected:
  // Adds before one by one to both collections, then the batch to one through AddItems and
  // to the other one by one, and compares what they answer.
  // Every every-th object's answers are compared (all of them by default).
  void ExpectSameAsOneByOne(const World& world, const std::vector<BatchItem>& batch,
                            const std::vector<int>& before = {}, size_t every = 1) {
    // Told no positions, every item's, some items' only, and the last items of identifiers.
    struct Telling {
      bool positions;
      size_t told_every;
      bool last;
    };
    const Telling kTellings[] = {{false, 1, false}, {true, 1, false}, {true, 3, false}, {true, 1, true}};
    for (const Telling& telling : kTellings) {
      SCOPED_TRACE(!telling.positions ? std::string("no positions")
                                      : "positions told of every " + std::to_string(telling.told_every) +
                                            " items" + (telling.last ? ", the last of an identifier" : ""));
      ExpectSameAsOneByOne(world, world.Known(batch, telling.positions, telling.told_every, telling.last), batch,
                           before, every);
    }
  }

  void ExpectSameAsOneByOne(const World& world, const CZObjects::KnownItems& known,
                            const std::vector<BatchItem>& batch, const std::vector<int>& before, size_t every) {
    ComPtr<CZObjects> bulk, single;
    ASSERT_HR(S_OK, CZObjects::Create(&bulk));
    ASSERT_HR(S_OK, CZObjects::Create(&single));
    for (int k : before) {
      bulk->Add(world.at(k));
      single->Add(world.at(k));
    }
    SetErrorInfo(0, nullptr);
    // The caller's references, which the entries may take over.
    std::vector<ComPtr<IZObject>> references;
    for (const BatchItem& item : batch) references.emplace_back(world.at(item.object));
    bulk->AddItems(known, &references);
    const HRESULT bulk_raised = RaisedCode();
    for (const BatchItem& item : batch) {
      if (item.object != kNone) single->Add(world.at(item.object));
    }
    EXPECT_EQ(RaisedCode(), bulk_raised) << "the error left by the last refused add";
    ExpectSameAnswers(world, bulk.Get(), single.Get(), every);

    // Each collection holds as many references to each object as the other.
    references.clear();
    const std::vector<ULONG> with_both = Counts(world);
    bulk = nullptr;
    const std::vector<ULONG> with_single = Counts(world);
    single = nullptr;
    const std::vector<ULONG> with_none = Counts(world);
    for (size_t k = 0; k < world.size(); ++k) {
      EXPECT_EQ(1u, with_none[k]) << "object " << k;
      EXPECT_EQ(with_single[k] - with_none[k], with_both[k] - with_single[k]) << "object " << k;
    }
  }

  static std::vector<ULONG> Counts(const World& world) {
    std::vector<ULONG> counts;
    for (size_t k = 0; k < world.size(); ++k) {
      IZObject* object = world.at(static_cast<int>(k));
      object->AddRef();
      counts.push_back(object->Release());
    }
    return counts;
  }

  static std::vector<IZObject*> Items(IZObjects* objects) {
    std::vector<IZObject*> items;
    LONG count = 0;
    EXPECT_HR(S_OK, objects->get_Count(&count));
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZObject> item;
      EXPECT_HR(S_OK, objects->get_Item(i, item.Out()));
      items.push_back(item.Get());
    }
    return items;
  }

  // The object a lookup answers, or null, with what it returned.
  template <class Call>
  static std::pair<HRESULT, IZObject*> Answer(Call call) {
    ComPtr<IZObject> object;
    const HRESULT hr = call(object.Out());
    return {hr, object.Get()};
  }

  static void ExpectSameAnswers(const World& world, CZObjects* bulk, CZObjects* single, size_t every) {
    EXPECT_EQ(Items(single), Items(bulk)) << "the items in order";
    EXPECT_EQ(single->IsEmpty(nullptr), bulk->IsEmpty(nullptr));
    using Follow = HRESULT (STDMETHODCALLTYPE CZObjects::*)(IZObject*, IZObject**);
    const std::pair<const char*, Follow> kFollows[] = {
        {"first parent", &CZObjects::GetFirstParent},   {"first child", &CZObjects::GetFirstChild},
        {"next sibling", &CZObjects::GetNextSibling},   {"previous sibling", &CZObjects::GetPrevSibling},
        {"next partner", &CZObjects::GetNextPartner},   {"previous partner", &CZObjects::GetPrevPartner},
    };
    using Collect = HRESULT (STDMETHODCALLTYPE CZObjects::*)(IZObject*, IZObjects**);
    const std::pair<const char*, Collect> kCollects[] = {
        {"parents", &CZObjects::GetParents},
        {"children", &CZObjects::GetChildren},
    };
    for (size_t k = 0; k < world.size(); k += every) {
      SCOPED_TRACE("object " + std::to_string(k));
      IZObject* object = world.at(static_cast<int>(k));
      ZID id;
      object->GetId(ZMASK_ID, &id);
      EXPECT_EQ(Answer([&](IZObject** out) { return single->Find(id, out); }),
                Answer([&](IZObject** out) { return bulk->Find(id, out); }))
          << "Find";
      for (const auto& step : kFollows) {
        const Follow follow = step.second;
        EXPECT_EQ(Answer([&](IZObject** out) { return (single->*follow)(object, out); }),
                  Answer([&](IZObject** out) { return (bulk->*follow)(object, out); }))
            << step.first;
      }
      for (const auto& [name, collect] : kCollects) {
        ComPtr<IZObjects> from_single, from_bulk;
        EXPECT_HR(S_OK, (single->*collect)(object, from_single.Out()));
        EXPECT_HR(S_OK, (bulk->*collect)(object, from_bulk.Out()));
        EXPECT_EQ(Items(from_single.Get()), Items(from_bulk.Get())) << name;
      }
    }
  }
};

TEST_F(ObjectsBulkAddTest, BatchesMatchAddingOneByOne) {
  struct Case {
    const char* label;
    std::vector<ObjectShape> objects;
    std::vector<BatchItem> batch;
    std::vector<int> before = {};  // added one by one to both collections first
  };
  // Objects are named by their position in the world; a batch item by its object's.
  const Case kCases[] = {
      {"a parent that comes later", {{1}, {2, 0}, {3, 0}}, {{1}, {0}, {2}}},
      {"parents outside the batch, and theirs through their objects",
       {{1}, {2, 0}, {3, 1}, {4, 1}, {5, 6}, {6, 7}, {7}, {8, 4}},
       {{2}, {3}, {7}, {6}}},
      {"a chain of parents ahead of its items",
       {{1}, {2, 0}, {3, 1}, {4, 2}, {5, 3}, {6, 2}},
       {{4}, {5}, {3}, {2}, {1}, {0}}},
      {"relations with children: siblings and partners",
       {{1}, {2}, {3, 0, 1}, {4, 0, 1}, {5, 1, 0}, {6}, {7, 5, 1}, {8, 0, 9}, {9}, {10, 1}},
       {{2}, {0}, {3}, {6}, {1}, {4}, {7}, {9}}},
      {"duplicates: the same object, another with its identifier, one made as a parent first",
       {{1}, {2, 0}, {2}, {2, 4}, {9}, {3, 0}},
       {{1}, {1}, {0}, {2}, {3}, {0}, {5}}},
      {"cycles of parents, of children and through objects outside",
       {{1, 1}, {2, 0}, {3, 2}, {4, 0, 3}, {5, 5}, {6, 4}, {7, 4}, {8, 8, 7}, {9, 7}},
       {{0}, {1}, {2}, {3}, {6}, {7}}},
      {"a cycle entered from its far end", {{1, 1}, {2, 0}, {3, 1}}, {{2}, {1}, {0}}},
      {"a parent that comes later and is its own parent", {{1, 1}, {2, 1}}, {{0}, {1}}},
      {"a child that comes later and is its own child", {{1}, {2, 0, 2}, {3, kNone, 2}}, {{0}, {1}, {2}}},
      {"parents and children with the null identifier", {{0}, {1, 0}, {2, 1, 0}, {3, 0, 1}}, {{2}, {3}, {1}}},
      {"items with the null identifier",
       {{0, 1}, {1}, {2, 1}, {0}, {3, 0}, {4, 2}},
       {{2}, {0}, {3}, {4}, {1}, {5}}},
      {"links asked of the items",
       {{1}, {2, 0}, {3, 1}, {4}, {5, 3}, {6, 2, 4}, {7, 5}},
       {{2}, {1, false}, {0}, {4, false}, {5, false}, {6}}},
      {"links asked of an item that is the parent of an earlier one and of objects outside",
       {{1}, {2, 0}, {3, 1}, {4, 2}, {5, 3}},
       {{4}, {3, false}, {1, false}, {0}}},
      {"a single item that is its own parent and child", {{1, 0, 0}}, {{0}}},
      {"a null object", {{1}, {2, 0}}, {{1}, {kNone}, {0}}},
      {"into a collection that has entries", {{1}, {2, 0}, {3, 1}, {4, 2}}, {{3}, {1}, {2}, {0}}, {1}},
      {"an empty batch", {{1}}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    World world(c.objects);
    ExpectSameAsOneByOne(world, c.batch, c.before);
  }
}

TEST_F(ObjectsBulkAddTest, LargeBatchesMatchAddingOneByOne) {
  // Batches large enough for the index to take their identifiers in the order of its slots
  // rather than theirs: the first item of an identifier must still be the one indexed, and
  // a parent or child told later in the batch made when the walk first comes to it. Objects
  // form a shallow tree (parent k / 2) with relations across it; twins are other objects with
  // the identifier of an object and other links, placed before or after it; some objects come
  // twice. Only objects that no other object names have twins: the factory gives one object
  // to an identifier, and the links told of an identifier are those of its first item.
  constexpr int kObjects = 60000;
  std::vector<ObjectShape> shapes;
  for (int k = 0; k < kObjects; ++k) {
    ObjectShape shape{static_cast<uint32_t>(k + 1)};
    if (k > 0) shape.parent = k / 2;
    if (k % 7 == 0) shape.child = (k * 31 + 5) % kObjects;
    shapes.push_back(shape);
  }
  std::vector<bool> named(kObjects, false);
  for (const ObjectShape& shape : shapes) {
    if (shape.parent != kNone) named[static_cast<size_t>(shape.parent)] = true;
    if (shape.child != kNone) named[static_cast<size_t>(shape.child)] = true;
  }
  std::vector<int> twin_of(kObjects, kNone);
  for (int k = 0; k < kObjects; k += 13) {
    if (named[static_cast<size_t>(k)]) continue;
    twin_of[static_cast<size_t>(k)] = static_cast<int>(shapes.size());
    shapes.push_back({static_cast<uint32_t>(k + 1), (k + 1) % kObjects, k % 3 ? kNone : k / 3});
  }
  struct Order {
    const char* label;
    bool parents_first;
  };
  const Order kOrders[] = {{"parents before their children", true}, {"parents after their children", false}};
  World world(shapes);
  for (const Order& order : kOrders) {
    SCOPED_TRACE(order.label);
    std::vector<BatchItem> batch;
    for (int step = 0; step < kObjects; ++step) {
      const int k = order.parents_first ? step : kObjects - 1 - step;
      const int twin = twin_of[static_cast<size_t>(k)];
      if (twin != kNone && k % 2 == 0) batch.push_back({twin});
      batch.push_back({k});
      if (twin != kNone && k % 2 == 1) batch.push_back({twin});
      if (k % 10 == 3) batch.push_back({k});
    }
    ExpectSameAsOneByOne(world, batch, {}, 53);
  }
}

TEST_F(ObjectsBulkAddTest, RandomBatchesMatchAddingOneByOne) {
  // Worlds of a few hundred objects whose parents and children are anywhere, in batches of
  // most of them in random order, some twice, some told without links; every fourth world
  // has items with the null identifier. The last world is large enough for the index's
  // entries to take more than one chunk (its objects' answers are sampled).
  std::mt19937 random(20261214);
  constexpr int kRounds = 25;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool large = round == kRounds - 1;
    const int count = large ? 150000 : 50 + static_cast<int>(random() % 400);
    const auto any = [&] { return static_cast<int>(random() % static_cast<uint32_t>(count)); };
    std::vector<ObjectShape> shapes(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
      ObjectShape& shape = shapes[static_cast<size_t>(k)];
      shape.id = static_cast<uint32_t>(k + 1);
      if (round % 4 == 3 && random() % 20 == 0) shape.id = 0;
      // The large world's parents come earlier (a tree of low depth, so that the collections
      // GetParents and GetChildren make stay small).
      if (random() % 8) shape.parent = random() % 2 && !large ? any() : static_cast<int>(random() % (k + 1));
      if (random() % 5 == 0) shape.child = any();
    }
    std::vector<BatchItem> batch;
    for (int k = 0; k < count; ++k) {
      if (random() % 5 == 0) continue;  // outside the batch
      batch.push_back({k, random() % 10 != 0});
      if (random() % 25 == 0) batch.push_back({k, random() % 2 == 0});
    }
    std::shuffle(batch.begin(), batch.end(), random);
    World world(shapes);
    ExpectSameAsOneByOne(world, batch, {}, large ? 97 : 1);
  }
}

}  // namespace

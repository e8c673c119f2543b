// The open-addressed table under the index and the store's rows: items found, visited by hash
// and removed as a map of lists does it, through runs that collide, wrap past the end of the
// slots and close up after removals, while the table grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "testing/kbserver/src/flat_table.h"

namespace zelvo::kbserver {
namespace {

struct Item {
  int key = 0;
  int value = 0;
};

// The items of hash, sorted by key.
std::vector<int> KeysOf(const FlatTable<Item>& table, uint64_t hash) {
  std::vector<int> keys;
  table.ForEach(hash, [&](const Item& item) { keys.push_back(item.key); });
  std::sort(keys.begin(), keys.end());
  return keys;
}

TEST(FlatTableTest, AnEmptyTableFindsNothing) {
  FlatTable<Item> table;
  EXPECT_EQ(nullptr, table.Find(7, [](const Item&) { return true; }));
  EXPECT_TRUE(KeysOf(table, 7).empty());
  EXPECT_TRUE(table.empty());
  table.Add(7, Item{1, 10});
  table.clear();
  EXPECT_EQ(nullptr, table.Find(7, [](const Item&) { return true; }));
  EXPECT_EQ(0u, table.size());
  table.Add(7, Item{2, 20});  // usable again after clear
  EXPECT_EQ(20, table.Find(7, [](const Item& item) { return item.key == 2; })->value);
}

// The hash of the n-th of a few values whose home is the last slot, whatever the table's size:
// the table mixes a hash by multiplying it by an odd constant and takes the top bits, so the
// hash is what that multiplication takes to all ones in its top bits.
uint64_t AtTheEnd(uint64_t n) {
  constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;
  uint64_t inverse = kMix;  // Newton's iteration for the inverse modulo 2^64
  for (int i = 0; i < 6; ++i) inverse *= 2 - kMix * inverse;
  return (~uint64_t{0} - 2 * n) * inverse;
}

TEST(FlatTableTest, FollowsAMapOfListsThroughCollisionsRemovalsAndGrowth) {
  struct Case {
    const char* name;
    // Items get the hashes of this many distinct values: few make long runs that collide.
    uint64_t distinct;
    uint64_t (*hash)(uint64_t n);
    int steps;
  };
  const Case cases[] = {
      {"one hash for all", 1, [](uint64_t n) { return n; }, 300},
      {"a few hashes", 5, [](uint64_t n) { return n * 0x10001; }, 2000},
      {"a few hashes whose runs wrap past the end", 3, AtTheEnd, 2000},
      {"hashes differing in the lowest bit only", 2, [](uint64_t n) { return n; }, 500},
      {"many hashes", 1u << 20, [](uint64_t n) { return n * 0x10001; }, 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 random(81);
    FlatTable<Item> table;
    std::map<uint64_t, std::map<int, int>> model;  // hash -> key -> value
    std::map<int, uint64_t> hash_of;
    int next_key = 0;
    for (int step = 0; step < c.steps; ++step) {
      const bool add = hash_of.empty() || random() % 3 != 0;
      if (add) {
        const uint64_t hash = c.hash(random() % c.distinct);
        const int key = next_key++;
        Item* added = table.Add(hash, Item{key, key * 7});
        ASSERT_EQ(key, added->key);
        model[hash][key] = key * 7;
        hash_of[key] = hash;
      } else {
        auto victim = hash_of.begin();
        std::advance(victim, static_cast<long>(random() % hash_of.size()));
        const int key = victim->first;
        const uint64_t hash = victim->second;
        Item* found = table.Find(hash, [&](const Item& item) { return item.key == key; });
        ASSERT_NE(nullptr, found);
        table.Remove(found);
        model[hash].erase(key);
        hash_of.erase(victim);
        EXPECT_EQ(nullptr, table.Find(hash, [&](const Item& item) { return item.key == key; }));
      }
      ASSERT_EQ(hash_of.size(), table.size());
      // Every so often, and at the end, every item is where the model says.
      if (step % 97 != 0 && step + 1 != c.steps) continue;
      for (const auto& [hash, items] : model) {
        for (const auto& kept : items) {
          const int key = kept.first;
          const Item* found = table.Find(hash, [&](const Item& item) { return item.key == key; });
          ASSERT_NE(nullptr, found) << key;
          EXPECT_EQ(kept.second, found->value);
        }
        // A visit brings the items of the hash, and those of the hash that differs from it
        // in the lowest bit only.
        std::vector<int> expected;
        for (const uint64_t other : {hash & ~uint64_t{1}, hash | 1}) {
          const auto it = model.find(other);
          if (it == model.end()) continue;
          for (const auto& item : it->second) expected.push_back(item.first);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, KeysOf(table, hash));
      }
    }
  }
}

// An item stays where it was added while the table grows around it, and while other items
// come and go: growing moves the slots only.
TEST(FlatTableTest, ItemsStayWhereTheyWereAddedAsTheTableGrows) {
  FlatTable<Item> table;
  std::vector<Item*> kept;
  for (int key = 0; key < 10; ++key)
    kept.push_back(table.Add(static_cast<uint64_t>(key) * 0x10001, Item{key, key}));
  for (int key = 10; key < 50000; ++key) {
    Item* added = table.Add(static_cast<uint64_t>(key) * 0x10001, Item{key, key});
    if (key % 3 == 0) table.Remove(added);
  }
  for (int key = 0; key < 10; ++key) {
    EXPECT_EQ(key, kept[static_cast<size_t>(key)]->key);
    EXPECT_EQ(kept[static_cast<size_t>(key)], table.Find(static_cast<uint64_t>(key) * 0x10001,
                                                         [&](const Item& item) { return item.key == key; }));
  }
}

}  // namespace

}  // namespace zelvo::kbserver

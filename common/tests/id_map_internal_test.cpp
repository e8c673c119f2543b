// The flat identifier map of the factory and the collections, at sizes whose slots span more
// than one chunk: every key found once inserted, erasing keeps the other keys' probe runs
// whole (across chunks and around the table's end), and growing keeps every value; slots
// stay where they were found while the table does not grow.
#include <gtest/gtest.h>

#include <vector>

#include "common/src/z_object_id_map.h"

namespace {

ZID Key(uint32_t n) {
  ZID id{};
  id.Data1 = n * 2654435761u;
  id.Data2 = static_cast<uint16_t>(n);
  id.Data3 = 0x4B3A;
  id.Data4[7] = 0x5C;
  return id;
}

TEST(IdMapTest, LargeMapsFindEraseAndGrowAcrossChunks) {
  // Enough keys for more than a million slots of 20 bytes: two chunks and more.
  constexpr uint32_t kKeys = 600000;
  ZIdMap<uint32_t> map;
  map.reserve(kKeys / 2);  // grows twice more on the way
  for (uint32_t n = 0; n < kKeys; ++n) {
    bool inserted = false;
    map.try_emplace(Key(n), &inserted) = n;
    ASSERT_TRUE(inserted) << n;
  }
  ASSERT_EQ(kKeys, map.size());
  for (uint32_t n = 0; n < kKeys; ++n) {
    const uint32_t* value = map.find(Key(n));
    ASSERT_TRUE(value) << n;
    EXPECT_EQ(n, *value);
  }
  EXPECT_FALSE(map.find(Key(kKeys)));

  // Every third key goes; the others stay where a lookup finds them.
  for (uint32_t n = 0; n < kKeys; n += 3) {
    uint32_t removed = 0;
    ASSERT_TRUE(map.erase(Key(n), &removed)) << n;
    EXPECT_EQ(n, removed);
  }
  EXPECT_FALSE(map.erase(Key(0)));
  size_t seen = 0;
  map.for_each([&](const ZID& key, uint32_t value) {
    ++seen;
    EXPECT_TRUE(InlineIsEqualZID(key, Key(value)));
    EXPECT_NE(0u, value % 3);
  });
  EXPECT_EQ(map.size(), seen);
  for (uint32_t n = 0; n < kKeys; ++n) {
    const uint32_t* value = map.find(Key(n));
    ASSERT_EQ(n % 3 != 0, value != nullptr) << n;
    if (value) {
      EXPECT_EQ(n, *value);
    }
  }
}

TEST(IdMapTest, SlotsHoldTheirKeysUntilTheTableGrows) {
  ZIdMap<uint32_t> map;
  EXPECT_EQ(ZIdMap<uint32_t>::kNoSlot, map.FindSlot(Key(1))) << "an empty map has no slots";
  // Enough room that the inserts below do not grow the table (the slots span chunks).
  constexpr uint32_t kKeys = 900000;
  map.reserve(kKeys);
  const size_t slots = map.slot_count();
  std::vector<size_t> slot_of(kKeys);
  for (uint32_t n = 0; n < kKeys; ++n) {
    bool inserted = false;
    slot_of[n] = map.EmplaceSlot(Key(n), &inserted);
    ASSERT_TRUE(inserted) << n;
    map.ValueAt(slot_of[n]) = n;
  }
  ASSERT_EQ(slots, map.slot_count());
  for (uint32_t n = 0; n < kKeys; n += 7) {
    ASSERT_EQ(slot_of[n], map.FindSlot(Key(n))) << n;
    EXPECT_EQ(n, map.ValueAt(slot_of[n]));
    bool inserted = true;
    EXPECT_EQ(slot_of[n], map.EmplaceSlot(Key(n), &inserted)) << "a key already there keeps its slot";
    EXPECT_FALSE(inserted);
  }
  EXPECT_EQ(ZIdMap<uint32_t>::kNoSlot, map.FindSlot(Key(kKeys)));
}

}  // namespace

// The chunked array of the collections' entries and the factory's batches, at sizes that span
// more than one chunk: every element keeps its value as the array grows (the first chunk
// moving while it grows, the others never), whether room was reserved first or not.
#include <gtest/gtest.h>

#include <cstdint>

#include "common/src/z_chunked_array.h"

namespace {

TEST(ChunkedArrayTest, GrowsAcrossChunksKeepingValues) {
  // Eight-byte elements: two million to a chunk.
  constexpr uint64_t kCount = 5000000;
  for (bool reserved : {false, true}) {
    SCOPED_TRACE(reserved ? "reserved" : "grown");
    ZChunkedArray<uint64_t> array;
    if (reserved) array.reserve(kCount);
    const uint64_t* second_chunk = nullptr;
    for (uint64_t n = 0; n < kCount; ++n) {
      array.push_back(n * 3);
      if (n == 3000000) second_chunk = &array[n];
    }
    ASSERT_EQ(kCount, array.size());
    for (uint64_t n = 0; n < kCount; ++n) ASSERT_EQ(n * 3, array[n]) << n;
    EXPECT_EQ(&array[3000000], second_chunk) << "an element past the first chunk never moves";
    array.clear();
    EXPECT_TRUE(array.empty());
    array.emplace_back() = 7;
    EXPECT_EQ(7u, array[0]);
  }
}

}  // namespace

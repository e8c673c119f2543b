// Private heaps: whole-heap destruction, refused foreign and stale pointers, resizing, zeroing,
// the maximum size, and the reuse of freed memory and of destroyed heaps' memory.
#include "platform/sys/heap.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/sys/win_errors.h"

namespace {

bool AllBytesAre(const void* block, size_t size, BYTE value) {
  const auto* p = static_cast<const BYTE*>(block);
  for (size_t i = 0; i < size; ++i)
    if (p[i] != value) return false;
  return true;
}

// The bytes malloc has handed out and not had back, from its arenas and mapped one by one.
size_t MallocInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

TEST(HeapTest, DestroyGivesEveryBlockAndSegmentBack) {
  // Under AddressSanitizer the leak checker reports blocks that destruction missed when the
  // program ends; otherwise the allocator's own count of bytes in use has to come back: the
  // heap's segments too, however large the heap grew (nothing is kept for later heaps).
  const size_t before = MallocInUse();
  HANDLE heap = HeapCreate(0, 0, 0);
  ASSERT_NE(nullptr, heap);
  // Small blocks come from the heap's own segments, larger ones from malloc: both kinds.
  for (int i = 0; i < 100000; ++i) ASSERT_NE(nullptr, HeapAlloc(heap, 0, 100 + i % 500));
  for (int i = 0; i < 100; ++i) ASSERT_NE(nullptr, HeapAlloc(heap, 0, 6000 + i));
  void* grown = HeapAlloc(heap, 0, 10);
  ASSERT_NE(nullptr, HeapReAlloc(heap, 0, grown, 50000));
  const size_t during = MallocInUse();
  EXPECT_TRUE(HeapDestroy(heap));
  const size_t after = MallocInUse();
#if !defined(__SANITIZE_ADDRESS__)
  ASSERT_GT(during, before + 30 * 1000 * 1000);
  EXPECT_LT(after, before + 64 * 1024) << "memory left after HeapDestroy";
#else
  (void)before, (void)during, (void)after;
#endif
}

TEST(HeapTest, PointersThatAreNotLiveBlocksOfTheHeapAreRefused) {
  HANDLE heap = HeapCreate(0, 0, 0);
  HANDLE other = HeapCreate(0, 0, 0);
  char* kept = static_cast<char*>(HeapAlloc(heap, 0, 64));
  std::memset(kept, 'k', 64);
  char* freed = static_cast<char*>(HeapAlloc(heap, 0, 64));
  ASSERT_TRUE(HeapFree(heap, 0, freed));
  void* of_other = HeapAlloc(other, 0, 64);
  void* from_malloc = std::malloc(64);
  int on_stack = 0;

  struct Case {
    const char* name;
    void* pointer;
  } cases[] = {
      {"freed before", freed},      {"block of another heap", of_other}, {"inside a block", kept + 16},
      {"from malloc", from_malloc}, {"on the stack", &on_stack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_FALSE(HeapFree(heap, 0, c.pointer));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    SetLastError(0);
    EXPECT_EQ(nullptr, HeapReAlloc(heap, 0, c.pointer, 128));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    EXPECT_EQ(static_cast<SIZE_T>(-1), HeapSize(heap, 0, c.pointer));
    EXPECT_FALSE(HeapValidate(heap, 0, c.pointer));
  }
  // Nothing was disturbed: the live block and the heap are intact, the other heap's block is
  // still its own.
  EXPECT_TRUE(AllBytesAre(kept, 64, 'k'));
  EXPECT_TRUE(HeapValidate(heap, 0, nullptr));
  EXPECT_TRUE(HeapValidate(heap, 0, kept));
  EXPECT_TRUE(HeapFree(other, 0, of_other));
  EXPECT_TRUE(HeapFree(heap, 0, kept));
  EXPECT_TRUE(HeapFree(heap, 0, nullptr));
  std::free(from_malloc);
  EXPECT_TRUE(HeapDestroy(other));
  EXPECT_TRUE(HeapDestroy(heap));
}

TEST(HeapTest, ReAllocKeepsTheContentAndZeroesOnlyTheGrowth) {
  HANDLE heap = HeapCreate(0, 0, 0);
  auto* block = static_cast<BYTE*>(HeapAlloc(heap, 0, 100));
  for (int i = 0; i < 100; ++i) block[i] = static_cast<BYTE>(i + 1);

  // Large enough that the block moves.
  auto* grown = static_cast<BYTE*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, block, 200000));
  ASSERT_NE(nullptr, grown);
  EXPECT_EQ(200000u, HeapSize(heap, 0, grown));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(i + 1, grown[i]) << "byte " << i;
  EXPECT_TRUE(AllBytesAre(grown + 100, 200000 - 100, 0));
  if (grown != block) {
    EXPECT_FALSE(HeapFree(heap, 0, block)) << "the old address is no block any more";
  }

  auto* shrunk = static_cast<BYTE*>(HeapReAlloc(heap, 0, grown, 10));
  ASSERT_NE(nullptr, shrunk);
  EXPECT_EQ(10u, HeapSize(heap, 0, shrunk));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(i + 1, shrunk[i]);

  // Growing again in place with zeroing must not show the bytes the shrink left behind.
  std::memset(shrunk, 0x7F, 10);
  auto* regrown =
      static_cast<BYTE*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY | HEAP_REALLOC_IN_PLACE_ONLY, shrunk, 12));
  if (regrown) {
    EXPECT_EQ(shrunk, regrown);
    EXPECT_TRUE(AllBytesAre(regrown, 10, 0x7F));
    EXPECT_TRUE(AllBytesAre(regrown + 10, 2, 0));
  }

  // A block that cannot grow where it is stays as it was.
  BYTE* current = regrown ? regrown : shrunk;
  SetLastError(0);
  EXPECT_EQ(nullptr, HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, current, 1 << 20));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), GetLastError());
  EXPECT_TRUE(HeapValidate(heap, 0, current));
  EXPECT_TRUE(AllBytesAre(current, 10, 0x7F));
  EXPECT_TRUE(HeapDestroy(heap));
}

TEST(HeapTest, ReAllocMovesBlocksBetweenSizesAndKeepsTheirContent) {
  // Blocks up to 4 KiB (with their 16-byte header) are cut from the heap's segments in steps
  // of 16 bytes; larger ones come from malloc. Growing crosses those lines.
  struct Case {
    SIZE_T from, to;
    bool may_stay;  // fits the room the block already has
  };
  const Case kCases[] = {
      {1, 16, true},          // within its 32-byte step
      {17, 40, false},        // to a larger step
      {4070, 4080, true},     // the largest step (4096 bytes with the header)
      {4070, 4081, false},    // beyond it: from malloc
      {100, 100000, false},   // small to large
      {5000, 300000, false},  // large to large
      {300, 0, true},         // shrinking never moves
  };
  HANDLE heap = HeapCreate(0, 0, 0);
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    auto* block = static_cast<BYTE*>(HeapAlloc(heap, 0, c.from));
    ASSERT_NE(nullptr, block);
    for (SIZE_T i = 0; i < c.from; ++i) block[i] = static_cast<BYTE>(i * 7 + 1);
    void* in_place = HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY | HEAP_ZERO_MEMORY, block, c.to);
#if !defined(__SANITIZE_ADDRESS__)  // there every block is malloc's, with no room to spare
    EXPECT_EQ(c.may_stay, in_place != nullptr);
#else
    if (c.to <= c.from) {
      EXPECT_NE(nullptr, in_place);
    }
#endif
    auto* moved = static_cast<BYTE*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, block, c.to));
    ASSERT_NE(nullptr, moved);
    EXPECT_EQ(c.to, HeapSize(heap, 0, moved));
    for (SIZE_T i = 0; i < std::min(c.from, c.to); ++i) ASSERT_EQ(static_cast<BYTE>(i * 7 + 1), moved[i]) << i;
    if (c.to > c.from) {
      EXPECT_TRUE(AllBytesAre(moved + c.from, c.to - c.from, 0));
    }
    if (moved != block) {
      EXPECT_FALSE(HeapValidate(heap, 0, block));
    }
    EXPECT_TRUE(HeapFree(heap, 0, moved));
  }
  EXPECT_TRUE(HeapValidate(heap, 0, nullptr));
  EXPECT_TRUE(HeapDestroy(heap));
}

TEST(HeapTest, ABlockThatShrankKeepsItsRoom) {
  // A block shrunk in place can grow back in place, and once freed it serves a block of the
  // size it was cut for: shrinking and freeing over and over reuses one block.
  HANDLE heap = HeapCreate(0, 0, 0);
  void* first = nullptr;
  for (int round = 0; round < 1000; ++round) {
    auto* block = static_cast<BYTE*>(HeapAlloc(heap, 0, 4000));
    ASSERT_NE(nullptr, block);
    if (round == 0) first = block;
#if !defined(__SANITIZE_ADDRESS__)  // there every block is malloc's, which holds freed ones back
    ASSERT_EQ(first, block) << "round " << round;
#endif
    std::memset(block, 0x6B, 4000);
    ASSERT_EQ(block, HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, block, 16));
    EXPECT_EQ(16u, HeapSize(heap, 0, block));
    ASSERT_TRUE(HeapValidate(heap, 0, nullptr));
#if !defined(__SANITIZE_ADDRESS__)
    ASSERT_EQ(block, HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY | HEAP_ZERO_MEMORY, block, 4000));
    EXPECT_TRUE(AllBytesAre(block, 16, 0x6B));
    EXPECT_TRUE(AllBytesAre(block + 16, 4000 - 16, 0));
    ASSERT_TRUE(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, block, 16));
#endif
    ASSERT_TRUE(HeapFree(heap, 0, block));
  }
  // Freed at 16 bytes, the block did not become a 32-byte block.
  void* small = HeapAlloc(heap, 0, 16);
  EXPECT_NE(first, small);
  EXPECT_TRUE(HeapValidate(heap, 0, nullptr));
  EXPECT_TRUE(HeapDestroy(heap));
}

// The bytes of this process resident in memory.
size_t ResidentBytes() {
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  unsigned long size = 0, resident = 0;
  const int read = std::fscanf(statm, "%lu %lu", &size, &resident);
  std::fclose(statm);
  return read == 2 ? resident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

TEST(HeapTest, FreedMemoryIsReusedAndCompactGivesBackWhatNoBlockUses) {
  HANDLE heap = HeapCreate(0, 0, 0);
  std::vector<void*> blocks;
  for (int i = 0; i < 64 * 1024; ++i) {  // 40 MiB of record-sized blocks
    void* p = HeapAlloc(heap, 0, 600 + i % 40);
    ASSERT_NE(nullptr, p);
    std::memset(p, 0x5A, 600);
    blocks.push_back(p);
  }
  // A freed block serves the next block of its size.
  void* freed = blocks[100];
  ASSERT_TRUE(HeapFree(heap, 0, freed));
  void* again = HeapAlloc(heap, 0, 600 + 100 % 40);
#if !defined(__SANITIZE_ADDRESS__)  // there every block is malloc's, which holds freed ones back
  EXPECT_EQ(freed, again);
#endif
  blocks[100] = again;

  // Everything but the first block is freed one by one; compacting gives back the segments
  // that hold none of the blocks left, and the heap goes on serving.
  const size_t full = ResidentBytes();
  for (size_t i = 1; i < blocks.size(); ++i) ASSERT_TRUE(HeapFree(heap, 0, blocks[i]));
  SetLastError(5);
  EXPECT_EQ(0u, HeapCompact(heap, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(ResidentBytes() + 30 * 1024 * 1024, full) << "compacting gave back too little";
#else
  (void)full;
#endif
  EXPECT_TRUE(HeapValidate(heap, 0, blocks[0]));
  EXPECT_TRUE(AllBytesAre(blocks[0], 600, 0x5A));
  for (int i = 0; i < 1000; ++i) {
    auto* p = static_cast<BYTE*>(HeapAlloc(heap, 0, 600));
    ASSERT_NE(nullptr, p);
    std::memset(p, 0x11, 600);
  }
  EXPECT_TRUE(HeapValidate(heap, 0, nullptr));
  EXPECT_TRUE(AllBytesAre(blocks[0], 600, 0x5A));
  EXPECT_TRUE(HeapDestroy(heap));
}

TEST(HeapTest, ANewHeapOnADestroyedHeapsMemoryStartsClean) {
  // malloc hands the memory of a destroyed heap to the next one: a block asked for zeroed is
  // zeroed although the memory held the old blocks' bytes, and the new heap counts only its
  // own blocks.
  HANDLE old_heap = HeapCreate(0, 0, 0);
  for (int i = 0; i < 20000; ++i) std::memset(HeapAlloc(old_heap, 0, 500), 0xCD, 500);
  ASSERT_TRUE(HeapDestroy(old_heap));
  HANDLE heap = HeapCreate(0, 0, 0);
  std::vector<void*> blocks;
  for (int i = 0; i < 20000; ++i) {
    void* p = HeapAlloc(heap, HEAP_ZERO_MEMORY, 500);
    ASSERT_NE(nullptr, p);
    ASSERT_TRUE(AllBytesAre(p, 500, 0)) << "block " << i;
    blocks.push_back(p);
  }
  HeapUsage usage{};
  ASSERT_TRUE(HeapGetUsage(heap, &usage));
  EXPECT_EQ(20000u * (500 + 16), usage.held);
  for (void* p : blocks) ASSERT_TRUE(HeapFree(heap, 0, p));
  EXPECT_TRUE(HeapValidate(heap, 0, nullptr));
  EXPECT_TRUE(HeapDestroy(heap));
}

TEST(HeapTest, ZeroMemoryGivesZeroedBlocksEvenFromReusedMemory) {
  HANDLE heap = HeapCreate(0, 0, 0);
  std::vector<void*> dirty;
  for (int i = 0; i < 64; ++i) {
    void* p = HeapAlloc(heap, 0, 256);
    std::memset(p, 0xAB, 256);
    dirty.push_back(p);
  }
  for (void* p : dirty) HeapFree(heap, 0, p);
  for (int i = 0; i < 64; ++i) {
    void* p = HeapAlloc(heap, HEAP_ZERO_MEMORY, 256);
    ASSERT_TRUE(AllBytesAre(p, 256, 0)) << "block " << i;
  }
  void* empty = HeapAlloc(heap, 0, 0);
  EXPECT_NE(nullptr, empty);
  EXPECT_EQ(0u, HeapSize(heap, 0, empty));
  EXPECT_TRUE(HeapDestroy(heap));
}

TEST(HeapTest, MaximumSizeIsEnforced) {
  HANDLE heap = HeapCreate(0, 0, 8000);  // rounded up to 8192
  ASSERT_NE(nullptr, heap);
  std::vector<void*> blocks;
  for (;;) {
    void* p = HeapAlloc(heap, 0, 1000);
    if (!p) break;
    blocks.push_back(p);
    ASSERT_LT(blocks.size(), 100u) << "the maximum is not enforced";
  }
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), GetLastError());
  EXPECT_EQ(8u, blocks.size()) << "8 blocks of 1000 bytes and their headers fit 8192 bytes";
  EXPECT_EQ(nullptr, HeapReAlloc(heap, 0, blocks[0], 5000));
  EXPECT_TRUE(HeapValidate(heap, 0, blocks[0]));
  ASSERT_TRUE(HeapFree(heap, 0, blocks.back()));
  EXPECT_NE(nullptr, HeapAlloc(heap, 0, 1000)) << "freed room is usable again";
  EXPECT_EQ(nullptr, HeapAlloc(heap, 0, 10000));
  EXPECT_TRUE(HeapDestroy(heap));

  SetLastError(0);
  EXPECT_EQ(nullptr, HeapCreate(0, 10000, 4096)) << "initial size above the maximum";
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

TEST(HeapTest, ManyBlocksAllocateAndFreeInAnyOrder) {
  // The size of a large object record: the block index must stay right through growth and
  // through frees that leave holes.
  HANDLE heap = HeapCreate(0, 0, 0);
  std::vector<uint32_t*> blocks;
  blocks.reserve(100000);
  for (uint32_t i = 0; i < 100000; ++i) {
    auto* p = static_cast<uint32_t*>(HeapAlloc(heap, 0, sizeof(uint32_t) * (1 + i % 4)));
    ASSERT_NE(nullptr, p);
    *p = i;
    blocks.push_back(p);
  }
  for (size_t i = 0; i < blocks.size(); i += 2) ASSERT_TRUE(HeapFree(heap, 0, blocks[i]));
  for (size_t i = 1; i < blocks.size(); i += 2) {
    ASSERT_TRUE(HeapValidate(heap, 0, blocks[i])) << i;
    ASSERT_EQ(i, *blocks[i]);
    ASSERT_EQ(sizeof(uint32_t) * (1 + i % 4), HeapSize(heap, 0, blocks[i]));
  }
  for (size_t i = 0; i < blocks.size(); i += 2) ASSERT_FALSE(HeapValidate(heap, 0, blocks[i])) << i;
  EXPECT_TRUE(HeapValidate(heap, 0, nullptr));
  EXPECT_TRUE(HeapDestroy(heap));
}

TEST(HeapTest, OneHeapServesSeveralThreads) {
  HANDLE heap = HeapCreate(0, 0, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([heap, t] {
      std::vector<BYTE*> mine;
      for (int i = 0; i < 5000; ++i) {
        auto* p = static_cast<BYTE*>(HeapAlloc(heap, 0, 32));
        std::memset(p, t, 32);
        mine.push_back(p);
        if (i % 3 == 0) {
          HeapFree(heap, 0, mine.front());
          mine.erase(mine.begin());
        }
      }
      for (BYTE* p : mine)
        if (!AllBytesAre(p, 32, static_cast<BYTE>(t))) ADD_FAILURE() << "a block was shared between threads";
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(HeapValidate(heap, 0, nullptr));
  EXPECT_TRUE(HeapDestroy(heap));
}

TEST(HeapTest, UsageKeepsThePeakThroughFreesAndResizes) {
  HANDLE heap = HeapCreate(0, 0, 0);
  ASSERT_NE(nullptr, heap);
  HeapUsage usage{1, 1};
  ASSERT_TRUE(HeapGetUsage(heap, &usage));
  EXPECT_EQ(0u, usage.held);
  EXPECT_EQ(0u, usage.peak);
  void* a = HeapAlloc(heap, 0, 100);
  void* b = HeapAlloc(heap, 0, 200);
  ASSERT_TRUE(HeapFree(heap, 0, a));
  void* c = HeapAlloc(heap, 0, 50);
  ASSERT_TRUE(HeapGetUsage(heap, &usage));
  EXPECT_EQ(200u + 50 + 2 * 16, usage.held);
  EXPECT_EQ(100u + 200 + 2 * 16, usage.peak) << "a free does not lower the peak";
  // Growing a block raises the peak by the growth, whether it stays in place or moves.
  b = HeapReAlloc(heap, 0, b, 4000);
  ASSERT_NE(nullptr, b);
  ASSERT_TRUE(HeapGetUsage(heap, &usage));
  EXPECT_EQ(4000u + 50 + 2 * 16, usage.peak);
  ASSERT_NE(nullptr, HeapReAlloc(heap, 0, b, 10));
  ASSERT_TRUE(HeapFree(heap, 0, c));
  ASSERT_TRUE(HeapGetUsage(heap, &usage));
  EXPECT_EQ(10u + 16, usage.held);
  EXPECT_EQ(4000u + 50 + 2 * 16, usage.peak);
  EXPECT_FALSE(HeapGetUsage(heap, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  EXPECT_TRUE(HeapDestroy(heap));
  uint64_t not_a_heap[16] = {};
  EXPECT_FALSE(HeapGetUsage(not_a_heap, &usage));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
}

/// The pages of the process that are in memory, in bytes.
TEST(HeapTest, CompactGivesBackWhatTheHeapFreedOnceThatIsWorthIt) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer holds freed memory back in its quarantine";
#else
  // Blocks of 16 KiB, each followed by a small block kept to the end, so that freeing them
  // leaves free memory in the middle of the allocator's arena, which only a trim gives back.
  constexpr size_t kBlock = 16 * 1024;
  HANDLE heap = HeapCreate(0, 0, 0);
  ASSERT_NE(nullptr, heap);
  std::vector<void*> blocks;
  std::vector<void*> kept;
  for (size_t i = 0; i < (64u << 20) / kBlock; ++i) {
    blocks.push_back(HeapAlloc(heap, 0, kBlock));
    kept.push_back(HeapAlloc(heap, 0, 16));
    ASSERT_NE(nullptr, blocks.back());
    ASSERT_NE(nullptr, kept.back());
    std::memset(blocks.back(), 0x5A, kBlock);
  }
  auto free_blocks = [&](size_t bytes) {
    for (size_t freed = 0; freed < bytes && !blocks.empty(); freed += kBlock) {
      ASSERT_TRUE(HeapFree(heap, 0, blocks.back()));
      blocks.pop_back();
    }
  };
  // Less than is worth it: nothing is given back, however often the heap is compacted.
  free_blocks(kHeapCompactWorth - kBlock);
  const size_t before_small = ResidentBytes();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(0u, HeapCompact(heap, 0));
  EXPECT_GT(ResidentBytes() + kHeapCompactWorth / 4, before_small);
  // Enough freed since the heap last gave back: most of it goes back at the next compaction.
  free_blocks(48u << 20);
  const size_t before = ResidentBytes();
  EXPECT_EQ(0u, HeapCompact(heap, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
  EXPECT_LT(ResidentBytes() + (24u << 20), before);
  EXPECT_TRUE(HeapValidate(heap, 0, nullptr));
  EXPECT_TRUE(HeapDestroy(heap));
  // A heap with a maximum size tells what it may still allocate.
  HANDLE bounded = HeapCreate(0, 0, 8192);
  ASSERT_NE(nullptr, bounded);
  void* block = HeapAlloc(bounded, 0, 1000);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(8192u - 1000 - 16, HeapCompact(bounded, 0));
  EXPECT_TRUE(HeapDestroy(bounded));
#endif
}

TEST(HeapTest, ProcessHeapWorksAndCannotBeDestroyed) {
  HANDLE heap = GetProcessHeap();
  ASSERT_NE(nullptr, heap);
  EXPECT_EQ(heap, GetProcessHeap());
  void* p = HeapAlloc(heap, HEAP_ZERO_MEMORY, 40);
  ASSERT_NE(nullptr, p);
  EXPECT_TRUE(HeapFree(heap, 0, p));
  EXPECT_FALSE(HeapFree(heap, 0, p));
  EXPECT_FALSE(HeapDestroy(heap));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());

  uint64_t not_a_heap[16] = {};
  EXPECT_EQ(nullptr, HeapAlloc(nullptr, 0, 8));
  EXPECT_EQ(nullptr, HeapAlloc(not_a_heap, 0, 8));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
}

}  // namespace

/*
 * Exercises the GlobalAlloc family through its public calls, checking handles, lock counts, sizes
 * and last-error codes. A fixed block's handle is the address of its memory, while a moveable
 * block's handle stands apart from it and keeps a lock count. Fill and HoldsPattern reach the
 * memory through a balanced lock and unlock, so they leave the count as they found it. Checks of
 * GetLastError depend on call order, as another call in between could replace the code.
 */
#include "platform/sys/global_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sys/win_errors.h"

namespace {

// Expected when a discarded block, whose handle has no memory behind it, is locked.
constexpr DWORD kErrorDiscarded = 157;
// Expected when a block whose lock count is already zero is unlocked.
constexpr DWORD kErrorNotLocked = 158;

// Fills a block with a recognisable pattern through a lock.
void Fill(HGLOBAL block, size_t bytes, unsigned char seed) {
  // The assertion below leaves just this function, so a caller's test goes on after a failed lock.
  auto* data = static_cast<unsigned char*>(GlobalLock(block));
  ASSERT_NE(nullptr, data);
  // Values wrap at 256; with seed 7, byte 0 is 7 and byte 31 is 38.
  for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<unsigned char>(seed + i);
  GlobalUnlock(block);
}

// True when the first bytes of the block still hold the pattern Fill wrote.
bool HoldsPattern(HGLOBAL block, size_t bytes, unsigned char seed) {
  auto* data = static_cast<unsigned char*>(GlobalLock(block));
  // A failed lock took no count, so there is nothing to unlock here.
  if (!data) return false;
  bool same = true;
  for (size_t i = 0; i < bytes; ++i) same = same && data[i] == static_cast<unsigned char>(seed + i);
  GlobalUnlock(block);
  return same;
}

TEST(GlobalMemoryTest, FixedBlockIsItsOwnAddress) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, 32);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(block, GlobalLock(block));
  EXPECT_EQ(block, GlobalLock(block));
  EXPECT_EQ(0u, GlobalFlags(block)) << "a fixed block keeps no lock count";
  EXPECT_TRUE(GlobalUnlock(block));
  EXPECT_EQ(block, GlobalHandle(block));
  EXPECT_EQ(32u, GlobalSize(block));
  EXPECT_EQ(nullptr, GlobalFree(block));

  SetLastError(0);
  EXPECT_EQ(0u, GlobalSize(block)) << "freed";
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  // GlobalFree reports success as null and failure by handing the handle back.
  EXPECT_EQ(block, GlobalFree(block)) << "a second free is refused";
}

TEST(GlobalMemoryTest, MoveableBlockCountsItsLocks) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 16);
  ASSERT_NE(nullptr, block);
  void* first = GlobalLock(block);
  ASSERT_NE(nullptr, first);
  EXPECT_NE(block, first) << "a moveable block's handle is not its address";
  // A nested lock yields the same address and raises the count to 2, so two unlocks are needed to
  // release it.
  EXPECT_EQ(first, GlobalLock(block));
  EXPECT_EQ(2u, GlobalFlags(block) & GMEM_LOCKCOUNT);
  EXPECT_EQ(block, GlobalHandle(first));
  EXPECT_EQ(block, GlobalHandle(block));
  EXPECT_EQ(nullptr, GlobalHandle(static_cast<char*>(first) + 1)) << "only the start of the memory names it";

  EXPECT_TRUE(GlobalUnlock(block));
  // The odd starting value shows that the final unlock itself resets the error to 0. FALSE alone
  // is ambiguous: it means either that the count just went from 1 to 0 or that the block was not
  // locked.
  SetLastError(99);
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(0u, GetLastError()) << "the count reached zero: no error";
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(kErrorNotLocked, GetLastError());
  EXPECT_EQ(nullptr, GlobalFree(block));
  // The stale address serves purely as a lookup key and is not read.
  EXPECT_EQ(nullptr, GlobalHandle(first));
}

TEST(GlobalMemoryTest, EmptyMoveableBlockIsDiscardedUntilResized) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(nullptr, block);
  // Comparing the whole value also proves that the lock count is zero.
  EXPECT_EQ(GMEM_DISCARDED, GlobalFlags(block));
  SetLastError(0);
  EXPECT_EQ(nullptr, GlobalLock(block));
  EXPECT_EQ(kErrorDiscarded, GetLastError());
  EXPECT_EQ(0u, GlobalSize(block));

  ASSERT_EQ(block, GlobalReAlloc(block, 10, GMEM_MOVEABLE));
  EXPECT_EQ(0u, GlobalFlags(block));
  EXPECT_EQ(10u, GlobalSize(block));
  Fill(block, 10, 1);
  EXPECT_TRUE(HoldsPattern(block, 10, 1));

  ASSERT_EQ(block, GlobalReAlloc(block, 0, GMEM_MOVEABLE)) << "size 0 discards the memory, not the handle";
  EXPECT_EQ(GMEM_DISCARDED, GlobalFlags(block));
  EXPECT_EQ(nullptr, GlobalFree(block));
}

TEST(GlobalMemoryTest, ZeroInitClearsNewBytesEvenAfterAShrink) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 64);
  ASSERT_NE(nullptr, block);
  auto* data = static_cast<unsigned char*>(GlobalLock(block));
  ASSERT_NE(nullptr, data);
  EXPECT_EQ(std::vector<unsigned char>(64, 0), std::vector<unsigned char>(data, data + 64));
  std::memset(data, 0xAB, 64);
  GlobalUnlock(block);

  // The shrink keeps the memory reserved; growing again must not bring the old bytes back.
  ASSERT_EQ(block, GlobalReAlloc(block, 8, 0));
  ASSERT_EQ(block, GlobalReAlloc(block, 64, GMEM_ZEROINIT));
  // The address is fetched anew because a resize of an unlocked block may move its memory.
  data = static_cast<unsigned char*>(GlobalLock(block));
  EXPECT_EQ(std::vector<unsigned char>(8, 0xAB), std::vector<unsigned char>(data, data + 8));
  // Bytes 0 to 7 survived the shrink to 8; bytes 8 to 63 count as new, so they must be zero rather
  // than the old 0xAB.
  EXPECT_EQ(std::vector<unsigned char>(56, 0), std::vector<unsigned char>(data + 8, data + 64));
  GlobalUnlock(block);
  GlobalFree(block);
}

TEST(GlobalMemoryTest, ReAllocMovesOnlyWhatMayMove) {
  struct Case {
    const char* name;
    UINT alloc_flags;
    bool locked;
    SIZE_T new_size;
    UINT flags;
    bool succeeds;
    // Not read in rows that fail. Moving a fixed block changes its handle, since the handle is the
    // address; a moveable block keeps its handle wherever its memory goes.
    bool same_handle;  // when it succeeds
  };
  const Case kCases[] = {
      {"fixed shrinks in place", GMEM_FIXED, false, 8, 0, true, true},
      {"fixed cannot grow in place", GMEM_FIXED, false, 4096, 0, false, true},
      {"fixed grows when allowed to move", GMEM_FIXED, false, 4096, GMEM_MOVEABLE, true, false},
      {"moveable grows under its handle", GMEM_MOVEABLE, false, 4096, 0, true, true},
      {"locked moveable shrinks", GMEM_MOVEABLE, true, 8, 0, true, true},
      {"locked moveable does not move", GMEM_MOVEABLE, true, 4096, 0, false, true},
      {"locked moveable moves when told", GMEM_MOVEABLE, true, 4096, GMEM_MOVEABLE, true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HGLOBAL block = GlobalAlloc(c.alloc_flags, 32);
    ASSERT_NE(nullptr, block);
    Fill(block, 32, 7);
    // Fill has already released its own lock, so this one holds the count at 1 throughout the
    // resize.
    if (c.locked) GlobalLock(block);
    HGLOBAL resized = GlobalReAlloc(block, c.new_size, c.flags);
    if (!c.succeeds) {
      EXPECT_EQ(nullptr, resized);
      EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), GetLastError());
      EXPECT_EQ(32u, GlobalSize(block)) << "a failed resize leaves the block as it was";
      EXPECT_TRUE(HoldsPattern(block, 32, 7));
      // The old block is still owned after a failure, so the cleanup below must unlock and free
      // it.
      resized = block;
    } else {
      ASSERT_NE(nullptr, resized);
      if (c.same_handle) {
        EXPECT_EQ(block, resized);
      }
      if (!(c.alloc_flags & GMEM_MOVEABLE)) {
        EXPECT_EQ(resized, GlobalLock(resized)) << "still its own address";
      }
      EXPECT_EQ(c.new_size, GlobalSize(resized));
      // Content is kept up to the smaller size: 8 bytes after a shrink to 8, all 32 after growth
      // to 4096.
      EXPECT_TRUE(HoldsPattern(resized, std::min<SIZE_T>(32, c.new_size), 7));
    }
    // Locked rows keep their handle, so this releases the lock taken before the resize.
    if (c.locked) GlobalUnlock(resized);
    EXPECT_EQ(nullptr, GlobalFree(resized));
  }
}

TEST(GlobalMemoryTest, ModifyMakesAFixedBlockMoveable) {
  HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 16);
  ASSERT_NE(nullptr, fixed);
  Fill(fixed, 16, 3);
  // With GMEM_MODIFY the call changes the block's kind, not its size. The caller must go on with
  // the returned handle.
  HGLOBAL moveable = GlobalReAlloc(fixed, 0, GMEM_MODIFY | GMEM_MOVEABLE);
  ASSERT_NE(nullptr, moveable);
  EXPECT_NE(fixed, moveable);
  EXPECT_EQ(fixed, GlobalLock(moveable)) << "the memory stays where it was";
  EXPECT_EQ(1u, GlobalFlags(moveable) & GMEM_LOCKCOUNT);
  GlobalUnlock(moveable);
  EXPECT_EQ(16u, GlobalSize(moveable)) << "GMEM_MODIFY ignores the size";
  EXPECT_TRUE(HoldsPattern(moveable, 16, 3));
  // The former handle is now simply the memory's address, which leads back to the new handle.
  EXPECT_EQ(moveable, GlobalHandle(fixed));
  EXPECT_EQ(moveable, GlobalReAlloc(moveable, 0, GMEM_MODIFY)) << "already moveable";
  EXPECT_EQ(nullptr, GlobalFree(moveable));
}

TEST(GlobalMemoryTest, RefusesUnknownHandlesAndImpossibleRequests) {
  // The address of a local variable serves as a handle that no allocation returned.
  int not_a_block = 0;
  SetLastError(0);
  EXPECT_EQ(nullptr, GlobalLock(&not_a_block));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_EQ(GMEM_INVALID_HANDLE, GlobalFlags(&not_a_block));
  EXPECT_EQ(nullptr, GlobalReAlloc(&not_a_block, 4, GMEM_MOVEABLE));
  EXPECT_EQ(static_cast<HGLOBAL>(&not_a_block), GlobalFree(&not_a_block));
  // Freeing null returns null, the same value as success.
  EXPECT_EQ(nullptr, GlobalFree(nullptr));
  EXPECT_EQ(nullptr, GlobalHandle(nullptr));

  SetLastError(0);
  // The largest SIZE_T value, which no allocation can satisfy.
  EXPECT_EQ(nullptr, GlobalAlloc(GMEM_MOVEABLE, ~SIZE_T{0}));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), GetLastError());
  EXPECT_EQ(nullptr, GlobalAlloc(0x10000, 4));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());

  HGLOBAL block = GlobalAlloc(GHND, 4);
  ASSERT_NE(nullptr, block);
  // The refused resize leaves the 4-byte block alive, so it still has to be freed.
  EXPECT_EQ(nullptr, GlobalReAlloc(block, ~SIZE_T{0}, GMEM_MOVEABLE));
  EXPECT_EQ(4u, GlobalSize(block));
  GlobalFree(block);
}

}  // namespace

// Where live objects lie: cut from a load's arena while it is in use, from malloc otherwise;
// freed one by one in any order, before or after the arena is gone, on any thread, with every
// chunk going back to malloc once its last object is freed.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "common/src/z_object_base.h"

namespace {

// The bytes malloc has handed out and not had back.
size_t MallocInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Fills each object with a byte of its own, so that overlapping objects show.
void Fill(const std::vector<char*>& objects, size_t bytes) {
  for (size_t i = 0; i < objects.size(); ++i) std::memset(objects[i], static_cast<int>(i % 251), bytes);
}

bool Intact(const std::vector<char*>& objects, size_t bytes) {
  for (size_t i = 0; i < objects.size(); ++i) {
    for (size_t b = 0; b < bytes; ++b)
      if (objects[i][b] != static_cast<char>(i % 251)) return false;
  }
  return true;
}

TEST(LiveObjectArenaTest, ObjectsAreFreedOneByOneBeforeOrAfterTheArenaGoes) {
  // Objects of a live object's size: a few hundred to a chunk, so that thousands span many.
  constexpr size_t kBytes = 200;
  struct Case {
    const char* name;
    size_t count;
    size_t freed_first;  // freed while the arena is in use, from the front
    bool backwards;      // the rest freed from the back
  };
  const Case kCases[] = {
      {"all after the arena, in order", 5000, 0, false},
      {"all after the arena, from the back", 5000, 0, true},
      {"all while the arena is in use", 5000, 5000, false},
      {"half and half", 5000, 2500, true},
      {"one object", 1, 0, false},
      {"none", 0, 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const size_t before = MallocInUse();
    std::vector<char*> objects;
    {
      LiveObjectArena arena;
      LiveObjectArena::Use use(&arena);
      for (size_t i = 0; i < c.count; ++i) {
        auto* object = static_cast<char*>(LiveObjectArena::Allocate(kBytes));
        ASSERT_NE(nullptr, object);
        ASSERT_EQ(0u, reinterpret_cast<uintptr_t>(object) % 8);
        objects.push_back(object);
      }
      Fill(objects, kBytes);
      ASSERT_TRUE(Intact(objects, kBytes));
      for (size_t i = 0; i < c.freed_first; ++i) LiveObjectArena::Free(objects[i]);
      objects.erase(objects.begin(), objects.begin() + static_cast<std::ptrdiff_t>(c.freed_first));
    }
    if (c.backwards) std::reverse(objects.begin(), objects.end());
    for (char* object : objects) LiveObjectArena::Free(object);
    std::vector<char*>().swap(objects);
#if !defined(__SANITIZE_ADDRESS__)  // there the leak checker tells what was not given back
    EXPECT_LT(MallocInUse(), before + 4096) << "chunks left";
#else
    (void)before;
#endif
  }
}

TEST(LiveObjectArenaTest, AKeptObjectKeepsItsChunkAndTheRestGoes) {
  constexpr size_t kBytes = 200;
  const size_t before = MallocInUse();
  std::vector<char*> objects;
  {
    LiveObjectArena arena;
    LiveObjectArena::Use use(&arena);
    for (int i = 0; i < 20000; ++i) objects.push_back(static_cast<char*>(LiveObjectArena::Allocate(kBytes)));
  }
  Fill(objects, kBytes);
  char* kept = objects[12345];
  for (char* object : objects)
    if (object != kept) LiveObjectArena::Free(object);
  std::vector<char*>().swap(objects);
  // The survivor is intact and usable; its chunk alone is held.
  EXPECT_EQ(static_cast<char>(12345 % 251), kept[0]);
  std::memset(kept, 0x3C, kBytes);
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(MallocInUse(), before + 128 * 1024);
#endif
  LiveObjectArena::Free(kept);
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(MallocInUse(), before + 4096);
#endif
}

TEST(LiveObjectArenaTest, OutsideAnArenaAndInNestedOnesObjectsComeFromTheRightPlace) {
  // Outside an arena every object is a malloc block of its own; a nested arena serves until
  // its scope ends, and the outer one then goes on where it was.
  void* alone = LiveObjectArena::Allocate(100);
  ASSERT_NE(nullptr, alone);
  LiveObjectArena::Free(alone);
  LiveObjectArena::Free(nullptr);
  LiveObjectArena outer;
  LiveObjectArena::Use use_outer(&outer);
  auto* first = static_cast<char*>(LiveObjectArena::Allocate(100));
  char* inner_object = nullptr;
  {
    LiveObjectArena inner;
    LiveObjectArena::Use use_inner(&inner);
    inner_object = static_cast<char*>(LiveObjectArena::Allocate(100));
  }
  auto* second = static_cast<char*>(LiveObjectArena::Allocate(100));
#if !defined(__SANITIZE_ADDRESS__)
  // 100 bytes and the 8 that name the chunk, in steps of 16.
  EXPECT_EQ(first + 112, second);
  EXPECT_NE(first + 112, inner_object);
#endif
  for (char* object : {first, inner_object, second}) LiveObjectArena::Free(object);
}

TEST(LiveObjectArenaTest, ThreadsFreeObjectsWhileTheArenaIsDestroyed) {
  constexpr size_t kBytes = 160;
  constexpr int kThreads = 4;
  // The first threads of the process leave some bookkeeping of their own behind.
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([] { LiveObjectArena::Free(LiveObjectArena::Allocate(8)); });
  for (std::thread& thread : threads) thread.join();
  threads.clear();
  const size_t before = MallocInUse();
  std::vector<std::vector<char*>> shares(kThreads);
  {
    LiveObjectArena arena;
    LiveObjectArena::Use use(&arena);
    // Objects dealt out in turn: every chunk holds objects of every thread.
    for (int i = 0; i < 40000; ++i)
      shares[static_cast<size_t>(i % kThreads)].push_back(static_cast<char*>(LiveObjectArena::Allocate(kBytes)));
    for (std::vector<char*>& share : shares) {
      threads.emplace_back([&share] {
        for (char* object : share) {
          std::memset(object, 0x11, kBytes);
          LiveObjectArena::Free(object);
        }
      });
    }
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<std::thread>().swap(threads);
  std::vector<std::vector<char*>>().swap(shares);
#if !defined(__SANITIZE_ADDRESS__)
  // A chunk left behind would be 64 KiB; threads leave a few KiB of their own.
  EXPECT_LT(MallocInUse(), before + 32 * 1024);
#else
  (void)before;
#endif
}

}  // namespace

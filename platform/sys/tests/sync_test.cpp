// Critical sections, interlocked operations, the Sleep seam and the tick count.
#include "platform/sys/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Whether another thread can enter the section right now.
bool OtherThreadCanEnter(LPCRITICAL_SECTION section) {
  bool entered = false;
  std::thread([&] {
    entered = TryEnterCriticalSection(section);
    if (entered) LeaveCriticalSection(section);
  }).join();
  return entered;
}

TEST(CriticalSectionTest, IsRecursiveAndFreeOnlyAfterTheLastLeave) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EXPECT_TRUE(TryEnterCriticalSection(&section)) << "the holder may enter again";
  EXPECT_FALSE(OtherThreadCanEnter(&section));
  LeaveCriticalSection(&section);
  EXPECT_FALSE(OtherThreadCanEnter(&section)) << "still held once";
  LeaveCriticalSection(&section);
  EXPECT_TRUE(OtherThreadCanEnter(&section));
  DeleteCriticalSection(&section);
}

TEST(CriticalSectionTest, ExcludesOtherThreads) {
  CRITICAL_SECTION section;
  ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&section, 4000));
  long counter = 0;  // deliberately not atomic: only the section protects it
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        ScopedCriticalSection lock(&section);
        counter = counter + 1;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(80000, counter);
  DeleteCriticalSection(&section);
}

TEST(InterlockedTest, ReturnValuesFollowThePlatform) {
  volatile LONG value = 5;
  EXPECT_EQ(6, InterlockedIncrement(&value)) << "the new value";
  EXPECT_EQ(5, InterlockedDecrement(&value)) << "the new value";
  EXPECT_EQ(5, InterlockedExchange(&value, 9)) << "the old value";
  EXPECT_EQ(9, value);
  EXPECT_EQ(9, InterlockedExchangeAdd(&value, 3)) << "the old value";
  EXPECT_EQ(12, value);
  EXPECT_EQ(12, InterlockedCompareExchange(&value, 1, 7)) << "no match: the value found, nothing stored";
  EXPECT_EQ(12, value);
  EXPECT_EQ(12, InterlockedCompareExchange(&value, 1, 12)) << "match: the value found, exchange stored";
  EXPECT_EQ(1, value);

  volatile LONG wrap = 0x7FFFFFFF;
  EXPECT_EQ(static_cast<LONG>(0x80000000), InterlockedIncrement(&wrap));

  int a = 0, b = 0;
  void* volatile pointer = &a;
  EXPECT_EQ(&a, InterlockedCompareExchangePointer(&pointer, &b, nullptr));
  EXPECT_EQ(&a, pointer);
  EXPECT_EQ(&a, InterlockedExchangePointer(&pointer, &b));
  EXPECT_EQ(&b, pointer);
}

TEST(InterlockedTest, CountsFromSeveralThreads) {
  volatile LONG count = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50000; ++i) {
        InterlockedIncrement(&count);
        InterlockedIncrement(&count);
        InterlockedDecrement(&count);
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(200000, count);
}

class SleepHookTest : public ::testing::Test {
 protected:
  void TearDown() override { SetSleepHookForTesting(nullptr); }
};

TEST_F(SleepHookTest, HookReplacesTheWaitUntilCleared) {
  std::vector<DWORD> asked;
  SetSleepHookForTesting([&](DWORD ms) { asked.push_back(ms); });
  const auto start = std::chrono::steady_clock::now();
  Sleep(60000);
  Sleep(0);
  Sleep(INFINITE);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ((std::vector<DWORD>{60000, 0, INFINITE}), asked);

  SetSleepHookForTesting(nullptr);
  const auto real_start = std::chrono::steady_clock::now();
  Sleep(20);
  EXPECT_GE(std::chrono::steady_clock::now() - real_start, std::chrono::milliseconds(20));
  EXPECT_EQ(3u, asked.size());
}

TEST(TickCountTest, AdvancesWithRealTime) {
  const ULONGLONG start = GetTickCount64();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const ULONGLONG elapsed = GetTickCount64() - start;
  EXPECT_GE(elapsed, 29u);
  EXPECT_LT(elapsed, 10000u);
  const DWORD low = static_cast<DWORD>(GetTickCount64());
  EXPECT_LT(static_cast<DWORD>(GetTickCount() - low), 1000u) << "GetTickCount is the low 32 bits";
}


// Jobs run one at a time on one thread other than the caller's, in the order posted; a wait for
// a job's number returns once it and those before it are done, while later ones may still run.
TEST(JobThreadTest, RunsJobsInOrderOnOneThreadAndWaitsByNumber) {
  std::thread::id entered, left;
  std::vector<std::thread::id> ran_on;
  std::vector<int> order;
  std::mutex gate;
  gate.lock();  // holds the third job until the wait for the second has returned
  {
    JobThread jobs([&] { entered = std::this_thread::get_id(); }, [&] { left = std::this_thread::get_id(); });
    uint64_t first = 0, second = 0, third = 0;
    ASSERT_TRUE(jobs.Post([&] { ran_on.push_back(std::this_thread::get_id()); order.push_back(1); }, &first));
    ASSERT_TRUE(jobs.Post([&] { ran_on.push_back(std::this_thread::get_id()); order.push_back(2); }, &second));
    ASSERT_TRUE(jobs.Post(
        [&] {
          std::lock_guard held(gate);
          ran_on.push_back(std::this_thread::get_id());
          order.push_back(3);
        },
        &third));
    EXPECT_EQ(1u, first);
    EXPECT_EQ(2u, second);
    EXPECT_EQ(3u, third);
    jobs.Wait(second);
    EXPECT_EQ((std::vector<int>{1, 2}), order);
    gate.unlock();
    jobs.WaitAll();
    EXPECT_EQ((std::vector<int>{1, 2, 3}), order);
    // A job posted after the waits runs too, before the thread ends with the object.
    ASSERT_TRUE(jobs.Post([&] { order.push_back(4); }));
  }
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), order);
  ASSERT_EQ(3u, ran_on.size());
  EXPECT_NE(std::this_thread::get_id(), ran_on[0]);
  EXPECT_EQ(ran_on[0], ran_on[1]);
  EXPECT_EQ(ran_on[0], ran_on[2]);
  EXPECT_EQ(ran_on[0], entered);
  EXPECT_EQ(ran_on[0], left);
}

// A job's captures are let go of before a waiter learns it is done.
TEST(JobThreadTest, AJobIsLetGoOfBeforeItIsToldDone) {
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  JobThread jobs;
  uint64_t number = 0;
  ASSERT_TRUE(jobs.Post([held = std::move(held)] { EXPECT_EQ(7, *held); }, &number));
  jobs.Wait(number);
  EXPECT_TRUE(watch.expired());
  // Nothing posted: nothing to wait for, no thread made.
  JobThread idle;
  idle.WaitAll();
}

}  // namespace

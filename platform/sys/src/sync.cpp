/*
 * Provides Windows-style locks, atomic operations, sleeping and tick counts over the C++ library
 * and compiler builtins, and a worker thread that runs posted jobs in order. A critical section is
 * a recursive mutex built inside the caller's storage, so initialization must come before any
 * other use and deletion last. JobThread numbers its jobs as they are posted and counts them as
 * they finish; waiting compares the two under one mutex.
 */
#include "platform/sys/sync.h"

#include <time.h>

#include <chrono>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace {

std::recursive_mutex* MutexOf(LPCRITICAL_SECTION section) {
  return std::launder(reinterpret_cast<std::recursive_mutex*>(section->storage));
}

std::mutex& SleepHookMutex() {
  static std::mutex mutex;
  return mutex;
}

// Shared so that a hook being replaced while another thread sleeps through it stays alive
// until that call returns.
std::shared_ptr<std::function<void(DWORD)>>& SleepHook() {
  static std::shared_ptr<std::function<void(DWORD)>> hook;
  return hook;
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  new (section->storage) std::recursive_mutex;
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD /*spin_count*/) {
  InitializeCriticalSection(section);
  return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
  // The mutex is recursive: a thread may enter again while inside, and must leave as many times as
  // it entered.
  MutexOf(section)->lock();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  return MutexOf(section)->try_lock() ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  MutexOf(section)->unlock();
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  using Mutex = std::recursive_mutex;
  // Ends the mutex but not the storage, which is the caller's. No thread may hold or be waiting
  // for the section.
  MutexOf(section)->~Mutex();
}

LONG InterlockedIncrement(volatile LONG* target) {
  // Returns the new value, as the decrement does; InterlockedExchangeAdd returns the old one, so
  // adding 3 to 5 returns 5 and leaves 8.
  return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(volatile LONG* target) {
  return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedExchange(volatile LONG* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

LONG InterlockedExchangeAdd(volatile LONG* target, LONG value) {
  return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}

// Returns the value found, so the exchange took place exactly when the result equals the
// comparand. With comparand 5 and exchange 9, a target of 5 becomes 9 and 5 is returned; a target
// of 7 stays and 7 is returned.
LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;  // on failure the builtin wrote the value it found
}

void* InterlockedExchangePointer(void* volatile* target, void* value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

void* InterlockedCompareExchangePointer(void* volatile* target, void* exchange, void* comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}

void Sleep(DWORD milliseconds) {
  std::shared_ptr<std::function<void(DWORD)>> hook;
  {
    std::lock_guard<std::mutex> lock(SleepHookMutex());
    // Copied under the lock but called outside it, so a long hook holds up neither other sleepers
    // nor its own replacement. The hook receives 0 and INFINITE unchanged.
    hook = SleepHook();
  }
  if (hook) {
    (*hook)(milliseconds);
    return;
  }
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  if (milliseconds == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetSleepHookForTesting(std::function<void(DWORD)> hook) {
  // An empty function is stored as null, which brings real sleeping back.
  auto shared = hook ? std::make_shared<std::function<void(DWORD)>>(std::move(hook)) : nullptr;
  std::lock_guard<std::mutex> lock(SleepHookMutex());
  SleepHook() = std::move(shared);
}

ULONGLONG GetTickCount64() {
  // CLOCK_BOOTTIME counts suspended time too, as the platform's tick count does.
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<ULONGLONG>(now.tv_sec) * 1000u + static_cast<ULONGLONG>(now.tv_nsec) / 1000000u;
}

DWORD GetTickCount() {
  // Keeps the low 32 bits, so it starts again from 0 after about 49.7 days. Unsigned subtraction
  // of two counts stays right across one such wrap.
  return static_cast<DWORD>(GetTickCount64());
}

// ---------------------------------------------------------------------------------------------
// JobThread

JobThread::JobThread(std::function<void()> enter, std::function<void()> leave)
    : enter_(std::move(enter)), leave_(std::move(leave)) {}

// Jobs already posted still run: Loop looks at stop_ only to wake up and leaves once the queue is
// empty. A job must not destroy its own JobThread, as the thread would join itself.
JobThread::~JobThread() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  posted_cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool JobThread::Post(std::function<void()> job, uint64_t* number) {
  std::lock_guard lock(mutex_);
  if (!thread_.joinable()) {
    try {
      // Started by the first job, so an unused object costs no thread. If it cannot start, nothing
      // is queued or numbered and a later Post tries again.
      thread_ = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
      return false;
    }
  }
  jobs_.push_back(std::move(job));
  if (number) *number = posted_ + 1;
  ++posted_;
  posted_cv_.notify_all();
  return true;
}

void JobThread::Wait(uint64_t number) {
  std::unique_lock lock(mutex_);
  // One thread takes the jobs in order, so done_ reaching 3 means that jobs 1 to 3 have finished.
  // Called from inside a job, this would wait for itself.
  done_cv_.wait(lock, [&] { return done_ >= number; });
}

void JobThread::WaitAll() {
  std::unique_lock lock(mutex_);
  // posted_ is read again at every wakeup, so jobs posted during the wait are waited for too.
  done_cv_.wait(lock, [&] { return done_ >= posted_; });
}

void JobThread::Loop() {
  if (enter_) enter_();
  std::unique_lock lock(mutex_);
  for (;;) {
    posted_cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (jobs_.empty()) break;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    // Jobs run without the lock, so they may post further jobs.
    lock.unlock();
    job();
    // The job's captures go before it is told done: a waiter may let go of what they name.
    job = nullptr;
    lock.lock();
    ++done_;
    done_cv_.notify_all();
  }
  lock.unlock();
  if (leave_) leave_();
}

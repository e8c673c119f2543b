// Synchronization and time: critical sections, interlocked operations on LONG, Sleep and the
// tick count.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/sys/win_types.h"

constexpr DWORD INFINITE = 0xFFFFFFFF;

/// A recursive lock that lives inside the caller's object, as the platform's does. It holds
/// nothing until InitializeCriticalSection and must be deleted with DeleteCriticalSection
/// while no thread holds it. It may not be copied or moved once initialized.
struct CRITICAL_SECTION {
  alignas(std::recursive_mutex) unsigned char storage[sizeof(std::recursive_mutex)];
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
/// As InitializeCriticalSection; the spin count is ignored. Always TRUE.
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spin_count);
/// Blocks until the calling thread holds the section; a thread may enter again while it holds
/// it and must leave as often as it entered.
void EnterCriticalSection(LPCRITICAL_SECTION section);
/// Enters without waiting: TRUE when the section is now held by the calling thread (also when
/// it held it already), FALSE when another thread holds it.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);

/// Holds a critical section for the lifetime of the scope.
class ScopedCriticalSection {
 public:
  explicit ScopedCriticalSection(LPCRITICAL_SECTION section) : section_(section) {
    EnterCriticalSection(section_);
  }
  ~ScopedCriticalSection() { LeaveCriticalSection(section_); }
  ScopedCriticalSection(const ScopedCriticalSection&) = delete;
  ScopedCriticalSection& operator=(const ScopedCriticalSection&) = delete;

 private:
  LPCRITICAL_SECTION section_;
};

/// Atomic operations with full barriers on an aligned LONG (or pointer). Increment and
/// Decrement return the new value; Exchange, ExchangeAdd and CompareExchange return the value
/// the target held before. CompareExchange stores exchange only when the target equals
/// comparand.
LONG InterlockedIncrement(volatile LONG* target);
LONG InterlockedDecrement(volatile LONG* target);
LONG InterlockedExchange(volatile LONG* target, LONG value);
LONG InterlockedExchangeAdd(volatile LONG* target, LONG value);
LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand);
void* InterlockedExchangePointer(void* volatile* target, void* value);
void* InterlockedCompareExchangePointer(void* volatile* target, void* exchange, void* comparand);

/// Suspends the calling thread for at least milliseconds; 0 gives up the rest of the time
/// slice; INFINITE never returns. When a hook is set, the hook is called instead and nothing
/// waits.
void Sleep(DWORD milliseconds);
/// Replaces Sleep's wait for the whole process (every thread), so that tests of retry and
/// back-off loops run at once and can record the waits asked for. An empty function puts the
/// real wait back.
void SetSleepHookForTesting(std::function<void(DWORD)> hook);

/// A thread of its own that runs the jobs posted to it one at a time, in the order posted. The
/// thread is made at the first post; enter runs on it before its first job and leave after its
/// last. Destroying it runs the jobs posted before, then ends the thread.
class JobThread {
 public:
  JobThread() = default;
  JobThread(std::function<void()> enter, std::function<void()> leave);
  ~JobThread();
  JobThread(const JobThread&) = delete;
  JobThread& operator=(const JobThread&) = delete;

  /// Posts job; its number (from 1, in the order posted) goes to *number when given. False,
  /// with job not run, when the thread cannot be made.
  bool Post(std::function<void()> job, uint64_t* number = nullptr);
  /// Waits until the job of number, and every job before it, is done.
  void Wait(uint64_t number);
  /// Waits until every job posted is done.
  void WaitAll();

 private:
  void Loop();

  std::function<void()> enter_, leave_;
  std::mutex mutex_;
  std::condition_variable posted_cv_, done_cv_;
  std::deque<std::function<void()>> jobs_;
  uint64_t posted_ = 0;
  uint64_t done_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

/// Milliseconds since the system started, wrapping to 0 after about 49.7 days.
DWORD GetTickCount();
/// Milliseconds since the system started, without wrapping.
ULONGLONG GetTickCount64();

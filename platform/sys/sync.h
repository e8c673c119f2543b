// Synchronization and time: critical sections, interlocked operations on LONG, Sleep and the
// tick count.
#pragma once

#include <functional>
#include <mutex>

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

/// Milliseconds since the system started, wrapping to 0 after about 49.7 days.
DWORD GetTickCount();
/// Milliseconds since the system started, without wrapping.
ULONGLONG GetTickCount64();

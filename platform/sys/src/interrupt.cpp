/*
 * Keeps one process-wide callback that says whether work should stop, and offers a pause that asks
 * it before each sleep of at most 100 ms, so that a request cuts a long wait short.
 */
#include "platform/sys/interrupt.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace zelvo::sys {

namespace {

std::atomic<InterruptCheck> g_check{nullptr};

}  // namespace

void SetInterruptCheck(InterruptCheck check) { g_check.store(check, std::memory_order_release); }

bool InterruptRequested() {
  const InterruptCheck check = g_check.load(std::memory_order_acquire);
  // With no callback set, nothing counts as interrupted.
  return check != nullptr && check();
}

bool PauseUnlessInterrupted(int milliseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < until) {
    if (InterruptRequested()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(milliseconds, 100)));
  }
  return !InterruptRequested();
}

}  // namespace zelvo::sys

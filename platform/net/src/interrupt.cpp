/*
 * Keeps one process-wide interrupt callback in an atomic pointer; while none is set, no interrupt
 * is reported.
 */
#include "platform/net/interrupt.h"

#include <atomic>

namespace zelvo::net {

namespace {

std::atomic<InterruptCheck> g_check{nullptr};

}  // namespace

void SetInterruptCheck(InterruptCheck check) { g_check.store(check, std::memory_order_release); }

bool ExchangeInterrupted() {
  const InterruptCheck check = g_check.load(std::memory_order_acquire);
  return check != nullptr && check();
}

}  // namespace zelvo::net

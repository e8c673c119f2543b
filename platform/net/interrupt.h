// How the HTTP exchanges under way are broken off by the program's interrupt (a user's Ctrl-C,
// platform/sys/interrupt.h): every client's wait (looking the name up, connecting, sending,
// waiting for the answer) asks sys::InterruptRequested() at least every kInterruptPollMs and,
// when it answers true, ends its exchange with kExchangeInterrupted. The step the exchange had
// reached is told as for any failure: broken off after the request began to go, the server may
// have received it.
#pragma once

#include "platform/com/hresult.h"
#include "platform/sys/interrupt.h"

namespace zelvo::net {

/// What a broken-off exchange fails with.
constexpr HRESULT kExchangeInterrupted = HRESULT_FROM_WIN32(ERROR_CANCELLED);

/// The longest a wait goes without asking the check.
constexpr int kInterruptPollMs = 200;

}  // namespace zelvo::net

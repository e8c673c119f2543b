// A way for the program to break off the HTTP exchanges under way (a user's Ctrl-C): every
// client's wait (connecting, sending, waiting for the answer) asks the check set here at least
// every kInterruptPollMs and, when it answers true, ends its exchange with kExchangeInterrupted.
// The step the exchange had reached is told as for any failure: broken off after the request
// began to go, the server may have received it.
#pragma once

#include "platform/com/hresult.h"

namespace zelvo::net {

/// Answers true while exchanges are to be broken off. Called from any thread, often: it must
/// be cheap and thread-safe (reading a flag set by a signal handler, say).
using InterruptCheck = bool (*)();

/// What a broken-off exchange fails with.
constexpr HRESULT kExchangeInterrupted = HRESULT_FROM_WIN32(ERROR_CANCELLED);

/// The longest a wait goes without asking the check.
constexpr int kInterruptPollMs = 200;

/// Sets the check for every client of the process; null removes it (nothing is broken off).
void SetInterruptCheck(InterruptCheck check);
/// True when a check is set and answers true.
bool ExchangeInterrupted();
/// Waits milliseconds unless the check answers true first (it is asked every tenth of a
/// second): false when it did.
bool PauseUnlessInterrupted(int milliseconds);

}  // namespace zelvo::net

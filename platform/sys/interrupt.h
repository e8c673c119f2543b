// The program's interrupt (a user's Ctrl-C, once the program catches it). Work that may go on
// for long asks the check set here, often, and when it answers true stops and fails as broken
// off: the HTTP clients' waits (platform/net/interrupt.h), the pauses between their attempts,
// an XSLT transform.
#pragma once

namespace zelvo::sys {

/// Answers true while work under way is to be broken off. Called from any thread, often: it
/// must be cheap and thread-safe (reading a flag set by a signal handler, say).
using InterruptCheck = bool (*)();

/// Sets the check for the whole process; null removes it (nothing is broken off).
void SetInterruptCheck(InterruptCheck check);
/// True when a check is set and answers true.
bool InterruptRequested();
/// Waits milliseconds unless the check answers true first (it is asked every tenth of a
/// second): false when it did.
bool PauseUnlessInterrupted(int milliseconds);

}  // namespace zelvo::sys

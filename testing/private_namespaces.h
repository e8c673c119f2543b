// Namespaces of a test's own, for what the system shows one process only (a read-only mount,
// a name server of the test's own) without touching the machine. Entered by a child of fork():
// only a process with one thread may make a user namespace, which a user other than root
// needs.
#pragma once

namespace zelvo::testing {

/// Moves the calling process into new namespaces of the kinds flags names (CLONE_NEWNS,
/// CLONE_NEWNET), inside a user namespace of its own (its user mapped to root there) when it
/// may not make them as it is. Mounts made after it are seen by this process and its children
/// only; a new network namespace has its loopback interface up. False when the system allows
/// none of this (the test is then skipped).
bool EnterPrivateNamespaces(int flags);

}  // namespace zelvo::testing

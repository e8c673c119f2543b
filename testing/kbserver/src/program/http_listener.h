// The program's listener: the service on 127.0.0.1 until SIGINT or SIGTERM.
#pragma once

#include <functional>

#include "testing/kbserver/kbserver.h"

namespace zelvo::kbserver {

class Service;

/// Listens on 127.0.0.1 at options.port (0: a port the system picks) with the limits of
/// options, calls on_bound with the port once listening, and serves service until SIGINT or
/// SIGTERM arrives (which must be blocked in every thread beforehand). Returns false when it
/// cannot listen.
bool RunHttpListener(Service* service, const ServerOptions& options, const std::function<void(int)>& on_bound);

}  // namespace zelvo::kbserver

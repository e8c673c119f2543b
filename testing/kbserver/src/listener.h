// The service served by the loopback HTTP server, for tests (KbServer) and for the program
// alike: each request's head is checked before its body is read, then the request is handed
// to the service and its answer put on the wire.
#pragma once

#include "testing/http/http_test_server.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/service.h"

namespace zelvo::kbserver {

/// The listener's limits for options.
zelvo::testing::HttpServerOptions ListenerOptions(const ServerOptions& options);

/// Makes http serve service; service must outlive http's serving (stop http first).
void ServeService(Service* service, zelvo::testing::HttpTestServer* http);

}  // namespace zelvo::kbserver

/*
 * Runs the service on an HTTP test server and holds the calling thread until a stop signal
 * arrives.
 */
#include "testing/kbserver/src/program/http_listener.h"

#include <signal.h>

#include "testing/kbserver/src/listener.h"

namespace zelvo::kbserver {

bool RunHttpListener(Service* service, const ServerOptions& options, const std::function<void(int)>& on_bound) {
  zelvo::testing::HttpTestServer http(ListenerOptions(options), /*may_fail=*/true);
  if (!http.listening()) return false;
  ServeService(service, &http);
  on_bound(http.port());
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  int signal_number = 0;
  // sigwait takes the blocked signal without a handler, so Stop runs as ordinary code on this
  // thread.
  sigwait(&stop_signals, &signal_number);
  http.Stop();
  return true;
}

}  // namespace zelvo::kbserver

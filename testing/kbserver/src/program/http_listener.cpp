#include "testing/kbserver/src/program/http_listener.h"

#include <httplib.h>
#include <signal.h>
#include <strings.h>

#include <thread>

namespace zelvo::kbserver {

bool RunHttpListener(int port, PlainHandler handler, const std::function<void(int)>& on_bound) {
  httplib::Server server;
  server.set_payload_max_length(64u * 1024 * 1024);
  server.set_read_timeout(30, 0);
  auto serve = [&handler](const httplib::Request& request, httplib::Response& response) {
    PlainRequest in;
    in.method = request.method;
    in.path = request.path;
    const size_t question = request.target.find('?');
    if (question != std::string::npos) in.query = request.target.substr(question + 1);
    for (const auto& [name, value] : request.headers) in.headers.emplace_back(name, value);
    in.body = request.body;
    PlainResponse out = handler(in);
    response.status = out.status;
    std::string content_type = "text/plain";
    for (const auto& [name, value] : out.headers) {
      if (strcasecmp(name.c_str(), "Content-Type") == 0) {
        content_type = value;
      } else {
        response.set_header(name, value);
      }
    }
    response.set_content(out.body, content_type.c_str());
  };
  server.Post(".*", serve);
  server.Get(".*", serve);

  int bound = port;
  if (port == 0) {
    bound = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    bound = -1;
  }
  if (bound <= 0) return false;

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  std::thread stopper([&server, stop_signals] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    server.stop();
  });
  on_bound(bound);
  const bool ok = server.listen_after_bind();
  if (stopper.joinable()) {
    // The listener may also end by itself; wake the waiting thread so that it can be joined.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
  }
  return ok;
}

}  // namespace zelvo::kbserver

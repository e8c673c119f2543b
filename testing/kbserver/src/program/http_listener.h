// The program's HTTP listener (cpp-httplib), behind plain structures: the library headers of
// the listener and those of the service do not meet in one file.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zelvo::kbserver {

struct PlainRequest {
  std::string method;
  std::string path;
  std::string query;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct PlainResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

using PlainHandler = std::function<PlainResponse(const PlainRequest&)>;

/// Listens on 127.0.0.1:port (0: a port the system picks), calls on_bound with the port once
/// listening, and serves until SIGINT or SIGTERM arrives (which must be blocked in every
/// thread beforehand). Returns false when it cannot listen.
bool RunHttpListener(int port, PlainHandler handler, const std::function<void(int)>& on_bound);

}  // namespace zelvo::kbserver

// A load generator for HTTP servers on loopback: kept-alive connections that send the same
// request over and over from several threads and read each answer whole. The benchmarks
// measure the stand-in server with it against a plain server answering the same bytes; tests
// use its connection to steer a request byte by byte.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelvo::kbserver::load {

/// One answer as read.
struct Answer {
  int status = 0;
  /// The status line and headers, up to the empty line.
  std::string head;
  std::string body;
};

/// One connection to 127.0.0.1:port, closed with the object.
class Connection {
 public:
  explicit Connection(uint16_t port);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool connected() const { return fd_ >= 0; }
  /// Sends bytes whole; false when the connection fails (the peer closed, or reset it).
  bool Send(std::string_view bytes);
  /// Reads one answer: status line, headers and a body by Content-Length, chunked (joined), or
  /// up to the end of the stream when neither is given. False when no whole answer comes
  /// within timeout.
  bool Read(Answer* answer, std::chrono::milliseconds timeout);
  /// True when the peer closes the connection within timeout (what it still sends is dropped).
  bool ClosedWithin(std::chrono::milliseconds timeout);

 private:
  bool Fill(std::chrono::steady_clock::time_point deadline);
  /// Reads a chunked body into answer->body.
  bool ReadChunks(Answer* answer, std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string buffer_;
};

/// A POST request for target with body; headers are extra header lines, each ending in CRLF.
std::string PostRequest(std::string_view target, std::string_view body, std::string_view headers = "");

struct LoadResult {
  /// Answers read whole, and those among them whose status was not 200.
  uint64_t answers = 0;
  uint64_t failures = 0;
  /// Body bytes read.
  uint64_t bytes = 0;
  double seconds = 0;
};

/// Sends request clients times at once, each client on its own kept-alive connection, until
/// each has read per_client answers (or its connection failed; the rest count as failures).
LoadResult RunLoad(uint16_t port, const std::string& request, int clients, uint64_t per_client);

}  // namespace zelvo::kbserver::load

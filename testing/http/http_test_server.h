// A loopback HTTP server for client tests: handlers per path and method, every request
// recorded, faults on demand (error answers, closed connections, cut and chunked bodies, slow
// answers, raw bytes), Basic authentication per realm and a proxy mode.
//
//   HttpTestServer server;                      // 127.0.0.1, a port of the system's choice
//   server.Handle("POST", "/soap", [](const RecordedRequest& r) { return HttpReply::Text(200, r.body); });
//   ... client posts to server.Url("/soap") ...
//   EXPECT_EQ("POST", server.LastRequest().method);
//
// The server speaks HTTP/1.1 with persistent connections (HTTP/1.0 requests get one answer and
// a close), answers "Expect: 100-continue", and reads request bodies by Content-Length or
// chunked. Each connection runs on a thread of its own; handlers may be called from several
// threads at once and must not block beyond what they are asked to do.
//
// It is also the listener of the stand-in knowledge server, which faces whatever reaches its
// port: every request has a whole-request deadline and a shorter one for its head, bodies
// are bounded whether chunked or not, a body whose length could be read two ways is refused
// (400), a head check can refuse a request before its body is read, and the connections open
// at once are bounded in all and per client address, idle ones giving way to new ones
// (HttpServerOptions).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zelvo::testing {

using HttpHeaderList = std::vector<std::pair<std::string, std::string>>;

/// One request as the server read it.
struct RecordedRequest {
  std::string method;
  /// The request target as sent: "/path?query" or, through a proxy, "http://host:port/path?query".
  std::string target;
  /// The target's path without the query; an absolute-form target is reduced to its path.
  std::string path;
  /// What follows the first "?", without it; empty when there is none.
  std::string query;
  std::string version;     // "HTTP/1.1"
  HttpHeaderList headers;  // in the order received, names as sent
  std::string body;        // a chunked body is joined
  /// Number of the connection (from 1) the request came on.
  size_t connection = 0;

  /// The first value of a header, name compared without letter case; "" when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  /// How many times the header appears.
  size_t HeaderCount(std::string_view name) const;
  bool IsAbsoluteForm() const;
};

enum class HttpFault {
  kNone,
  /// Reads the request, then closes the connection without a byte of answer.
  kCloseWithoutAnswer,
  /// Sends the status line and headers with the Content-Length of the whole body, then only
  /// the first half of the body (at least one byte short), then closes.
  kCutBody,
  /// Sends `raw` exactly as given, then closes (malformed answers of every kind).
  kRaw,
  /// Sends `raw` one byte at a time, `byte_interval` apart, then closes: a server that keeps
  /// a client waiting while never falling silent for long.
  kTrickle,
};

/// Sends bytes of a body being produced; false once the connection failed (the producer
/// then stops).
using HttpBodyWriter = std::function<bool(std::string_view bytes)>;
/// Produces a body while it is sent, through write; false when it could not go on.
using HttpBodyProducer = std::function<bool(const HttpBodyWriter& write)>;

/// What a handler answers.
struct HttpReply {
  int status = 200;
  /// Empty: the usual phrase for the status.
  std::string reason;
  /// Sent as given. Content-Length (or Transfer-Encoding when chunked) is added unless the
  /// handler gave one itself.
  HttpHeaderList headers;
  std::string body;
  /// When set, the body (in place of `body`) is produced while it is sent: with
  /// Transfer-Encoding: chunked to an HTTP/1.1 client, in chunks of about 64 KB, the first
  /// leaving with the head; to an HTTP/1.0 client up to the connection's close. A producer
  /// that fails ends the connection without the closing chunk, so the client sees a cut
  /// answer.
  HttpBodyProducer stream;
  /// Sends the body with Transfer-Encoding: chunked, in chunks of chunk_size bytes.
  bool chunked = false;
  size_t chunk_size = 7;
  /// Waits this long before the status line (cut short when the server stops).
  std::chrono::milliseconds delay{0};
  HttpFault fault = HttpFault::kNone;
  std::string raw;
  std::chrono::milliseconds byte_interval{0};
  /// Closes the connection after the answer even when the client would keep it.
  bool close = false;

  static HttpReply Text(int status, std::string body, std::string content_type = "text/plain");
  static HttpReply CloseWithoutAnswer();
  static HttpReply CutBody(std::string body);
  static HttpReply Raw(std::string bytes);
  static HttpReply Trickle(std::string bytes, std::chrono::milliseconds byte_interval);
  static HttpReply Chunked(std::string body, size_t chunk_size = 7);
  /// reply, sent after delay.
  static HttpReply Slow(std::chrono::milliseconds delay, HttpReply reply);
};

using HttpHandler = std::function<HttpReply(const RecordedRequest&)>;
/// Looks at a request whose head (request line and headers) has been read and whose body has
/// not: an answer refuses the request without its body being read; nullopt lets it through.
using HttpHeadCheck = std::function<std::optional<HttpReply>(const RecordedRequest& head)>;

/// Limits and switches of a server; the defaults suit client tests.
struct HttpServerOptions {
  /// The port on 127.0.0.1; 0 lets the system pick one.
  uint16_t port = 0;
  /// A request must arrive whole (request line, headers and body) within this time from its
  /// first byte; a slower one is answered 408 and its connection closed.
  std::chrono::milliseconds request_deadline{30000};
  /// A kept-alive connection that starts no request for this long is closed.
  std::chrono::milliseconds idle_timeout{120000};
  /// An answer must be taken by the client within this time; else the connection is closed.
  std::chrono::milliseconds send_deadline{60000};
  /// A new connection must send its first request's head within this time from when it was
  /// accepted, and any request's head must come within this time from its first byte; else
  /// the connection is closed (408 when part of a head came).
  std::chrono::milliseconds header_deadline{5000};
  /// Connections open at once, in all and from one client address. A connection past either
  /// cap closes the one of those counted that has waited longest for a request head (idle or
  /// sending its head); when every one is at work, the new one is refused. A connection
  /// closed or refused so is first answered 503 with Retry-After, so that a request it sent
  /// (or sends meanwhile) is never left without an answer.
  size_t max_connections = 512;
  size_t max_connections_per_client = 256;
  /// The largest request body, chunked bodies joined; a larger one is answered 413.
  size_t max_body_bytes = 64u * 1024 * 1024;
  /// Keeps every request for Requests(); when off only RequestCount() counts them.
  bool record_requests = true;
  /// Keeps the bodies of the requests kept; when off they are kept without (a server that
  /// takes large bodies holds none of them beyond their request).
  bool record_bodies = true;
};

class HttpTestServer {
 public:
  /// Listens on 127.0.0.1 at a port the system picks and serves at once. Aborts the test
  /// program when no socket can be had.
  HttpTestServer();
  /// The same with the given options; with a fixed port, aborts when the port is taken
  /// unless may_fail is set, in which case listening() tells.
  explicit HttpTestServer(const HttpServerOptions& options, bool may_fail = false);
  /// Stops the server (see Stop).
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  uint16_t port() const { return port_; }
  /// False when a server made with may_fail could not listen.
  bool listening() const { return listen_fd_ >= 0; }
  /// "127.0.0.1:<port>".
  std::string HostPort() const;
  /// "http://127.0.0.1:<port>" followed by path.
  std::string Url(std::string_view path = "/") const;

  /// Serves requests for path (the path without query, matched exactly) and method (""
  /// takes any method). A later registration for the same method and path replaces the
  /// earlier one.
  void Handle(std::string method, std::string path, HttpHandler handler);
  /// Serves what no handler takes; by default a 404 answer.
  void SetDefaultHandler(HttpHandler handler);
  /// Checks each request's head before its body is read (see HttpHeadCheck). A refused
  /// request with a small body keeps its connection; one with a large or chunked body is
  /// answered and its connection closed without the body being read.
  void SetHeadCheck(HttpHeadCheck check);

  /// Requests whose path starts with path_prefix must carry "Authorization: Basic" with
  /// user:password; others get 401 with `WWW-Authenticate: Basic realm="<realm>"` (quotes
  /// and backslashes in the realm escaped). Several prefixes may each have their realm; the
  /// longest matching prefix decides.
  void RequireBasicAuth(std::string path_prefix, std::string realm, std::string user, std::string password);
  /// Sends extra challenges before the Basic one in each 401 answer (as separate
  /// WWW-Authenticate headers), e.g. "NTLM".
  void SetExtraChallenges(std::vector<std::string> challenges);

  /// Proxy mode: the server then takes only absolute-form requests (an origin-form request
  /// gets 400) and serves them by their path, as if it had forwarded them.
  void EnableProxy();
  /// In proxy mode, requests must carry "Proxy-Authorization: Basic" with user:password;
  /// others get 407 with `Proxy-Authenticate: Basic realm="<realm>"`.
  void RequireProxyAuth(std::string realm, std::string user, std::string password);

  /// Every request read so far, in order of arrival (the ones answered 401, 407 or 400
  /// included, and those a head check refused, without their body); empty when requests
  /// are not recorded.
  std::vector<RecordedRequest> Requests() const;
  /// Requests read so far, recorded or not.
  size_t RequestCount() const;
  /// The last request; an empty record when there is none.
  RecordedRequest LastRequest() const;
  void ClearRequests();
  /// Connections accepted so far.
  size_t ConnectionCount() const;
  /// Connections being served now.
  size_t OpenConnectionCount() const;

  /// Stops listening, breaks off every open connection and pending delay, and joins the
  /// server's threads. Safe to call more than once.
  void Stop();

 private:
  struct Connection;
  struct Realm {
    std::string prefix;
    std::string realm;
    std::string expected;  // "Basic <base64 of user:password>"
  };

  void AcceptLoop();
  void Serve(Connection* connection);
  /// Notes whether connection waits on its client for a request head; false when it was
  /// evicted, and must end.
  bool MarkWaiting(Connection* connection, bool waiting);
  /// Tells the connection of client (any client when null) that has waited longest for a
  /// request head to make room: it answers 503 and closes. False when none waits. Called with
  /// mutex_ held.
  bool EvictOldestWaitingLocked(const uint32_t* client);
  /// Whether connection was told to make room (or refused as it came).
  bool Evicted(Connection* connection);
  HttpReply Dispatch(const RecordedRequest& request);
  void Record(const RecordedRequest& request);
  bool SendReply(int fd, const RecordedRequest& request, const HttpReply& reply, bool* keep_open);
  /// Sends bytes and closes the sending side, the end of the bytes and the close together.
  bool SendThenClose(int fd, std::string_view bytes);
  /// Sends an answer whose body reply.stream produces (see HttpReply::stream).
  bool SendStreamed(int fd, bool http10, const HttpReply& reply, bool* keep_open);
  bool Wait(std::chrono::milliseconds delay);
  void ReapFinished();

  HttpServerOptions options_;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::thread acceptor_;
  std::atomic<bool> stopping_{false};

  mutable std::mutex mutex_;
  std::condition_variable stop_signal_;
  struct Route {
    std::string method;
    std::string path;
    HttpHandler handler;
  };
  std::vector<Route> routes_;
  HttpHandler default_handler_;
  HttpHeadCheck head_check_;
  std::vector<Realm> realms_;
  std::vector<std::string> extra_challenges_;
  bool proxy_ = false;
  std::string proxy_realm_;
  std::string proxy_expected_;
  std::vector<RecordedRequest> requests_;
  size_t request_count_ = 0;
  size_t connection_count_ = 0;
  std::vector<std::unique_ptr<Connection>> connections_;
};

/// What the server makes of the bytes a client sent on one connection.
struct HttpRequestsRead {
  /// The requests read whole, in order.
  std::vector<RecordedRequest> requests;
  /// The status the request after them is refused with (400, 413); 0 when the bytes ended
  /// between requests.
  int refusal = 0;
};

/// Reads bytes as the server reads a connection's (heads, framing, bodies up to
/// max_body_bytes), as if the client had sent them and then closed: a request cut short is
/// refused with 400. For the fuzz target of the request reader.
HttpRequestsRead ReadRequestsFromBytes(std::string_view bytes, size_t max_body_bytes = 64u * 1024 * 1024);

/// Base64 of bytes (standard alphabet, padded), for building expected headers in tests.
std::string Base64Encode(std::string_view bytes);

}  // namespace zelvo::testing

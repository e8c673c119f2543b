#include "testing/http/http_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>

namespace zelvo::testing {

namespace {

constexpr size_t kMaxHeadBytes = 64 * 1024;
// A refused request with a body up to this size is read and dropped, so that its connection
// can serve the next request; a larger one ends the connection instead.
constexpr size_t kDroppedBodyBytes = 64 * 1024;
// What is read and dropped of a refused body before its connection is closed.
constexpr size_t kLingerBytes = 1024 * 1024;
constexpr std::chrono::milliseconds kLinger{500};

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

const char* ReasonOf(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Content Too Large";
    case 407:
      return "Proxy Authentication Required";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

std::string QuoteString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline, for poll (0 when it has passed).
int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000 * 1000));
}

// Sends every piece in order, as few packets as the system makes of them, unless deadline
// passes first (a client that stops reading cannot hold the server).
bool SendParts(int fd, std::initializer_list<std::string_view> parts, Clock::time_point deadline) {
  std::vector<iovec> pending;
  for (std::string_view part : parts) {
    if (!part.empty()) pending.push_back({const_cast<char*>(part.data()), part.size()});
  }
  size_t first = 0;
  while (first < pending.size()) {
    msghdr message{};
    message.msg_iov = pending.data() + first;
    message.msg_iovlen = std::min<size_t>(pending.size() - first, IOV_MAX);
    ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd writable{fd, POLLOUT, 0};
      const int left = MillisecondsLeft(deadline);
      if (left == 0 || ::poll(&writable, 1, left) <= 0) return false;
      continue;
    }
    if (n <= 0) return false;
    auto sent = static_cast<size_t>(n);
    while (first < pending.size() && sent >= pending[first].iov_len) sent -= pending[first++].iov_len;
    if (first < pending.size()) {
      pending[first].iov_base = static_cast<char*>(pending[first].iov_base) + sent;
      pending[first].iov_len -= sent;
    }
  }
  return true;
}

enum class ReadResult { kOk, kClosed, kBad, kTimeout, kTooLarge };

// Reads from a socket with a buffer; every read is bounded in size by the caller and in time
// by the reader's deadline.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd) {}
  // A reader of bytes already received, with nothing more to come.
  explicit Reader(std::string_view bytes) : buffer_(bytes) {}

  void SetDeadline(Clock::time_point deadline) { deadline_ = deadline; }
  // A descriptor whose becoming readable ends every wait as if the client had closed (-1:
  // none).
  void SetWake(int wake) { wake_ = wake; }
  bool HasBuffered() const { return pos_ < buffer_.size(); }
  // Waits until a byte can be read or timeout passes; false when none came.
  bool WaitForData(std::chrono::milliseconds timeout) {
    if (HasBuffered()) return true;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    for (;;) {
      int ready = ::poll(fds, wake_ >= 0 ? 2 : 1, static_cast<int>(timeout.count()));
      if (ready < 0 && errno == EINTR) continue;
      return ready > 0 && !(fds[1].revents & POLLIN);
    }
  }

  // A line without its CRLF (a bare LF is taken too); kBad when the line exceeds max.
  ReadResult Line(std::string* line, size_t max) {
    for (;;) {
      size_t eol = buffer_.find('\n', pos_);
      if (eol != std::string::npos) {
        size_t end = eol;
        if (end > pos_ && buffer_[end - 1] == '\r') --end;
        line->assign(buffer_, pos_, end - pos_);
        pos_ = eol + 1;
        return ReadResult::kOk;
      }
      if (buffer_.size() - pos_ > max) return ReadResult::kBad;
      if (ReadResult result = Fill(); result != ReadResult::kOk) return result;
    }
  }

  // Appends count bytes to *out, reading straight into it past what is buffered. Room for
  // them all is reserved at once, so that the body is never moved, but memory is written
  // only as bytes arrive: a client that announces a large body and sends little holds little.
  ReadResult Bytes(size_t count, std::string* out) {
    const size_t buffered = std::min(count, buffer_.size() - pos_);
    if (fd_ < 0 && buffered < count) return ReadResult::kClosed;
    size_t have = out->size();
    const size_t want = have + count;
    out->reserve(want);
    out->append(buffer_, pos_, buffered);
    pos_ += buffered;
    have += buffered;
    while (have < want) {
      if (ReadResult result = Await(); result != ReadResult::kOk) return result;
      out->resize(have + std::min(want - have, kReadStep));
      ssize_t n = ::recv(fd_, out->data() + have, out->size() - have, 0);
      out->resize(have + static_cast<size_t>(std::max<ssize_t>(n, 0)));
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return ReadResult::kClosed;
      have += static_cast<size_t>(n);
    }
    return ReadResult::kOk;
  }

  // Reads and drops what the client still sends, up to limit bytes or until deadline, so that
  // an answer sent before a body was read reaches a client that is still sending it.
  void Drain(size_t limit, Clock::time_point deadline) {
    deadline_ = deadline;
    char chunk[16 * 1024];
    size_t dropped = 0;
    while (dropped < limit && Await() == ReadResult::kOk) {
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      dropped += static_cast<size_t>(n);
    }
  }

 private:
  ReadResult Await() {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    for (;;) {
      const int left = MillisecondsLeft(deadline_);
      if (left == 0) return ReadResult::kTimeout;
      int ready = ::poll(fds, wake_ >= 0 ? 2 : 1, left);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || (fds[1].revents & POLLIN)) return ReadResult::kClosed;
      if (ready > 0) return ReadResult::kOk;
    }
  }

  ReadResult Fill() {
    if (fd_ < 0) return ReadResult::kClosed;
    if (pos_ > 0) {
      buffer_.erase(0, pos_);
      pos_ = 0;
    }
    char chunk[16 * 1024];
    for (;;) {
      if (ReadResult result = Await(); result != ReadResult::kOk) return result;
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return ReadResult::kClosed;
      buffer_.append(chunk, static_cast<size_t>(n));
      return ReadResult::kOk;
    }
  }

  // The most of a body read in one step.
  static constexpr size_t kReadStep = 256 * 1024;

  int fd_ = -1;
  int wake_ = -1;
  std::string buffer_;
  size_t pos_ = 0;
  Clock::time_point deadline_ = Clock::time_point::max();
};

// The status line a request is refused with when reading it ended in result.
const char* RefusalOf(ReadResult result) {
  switch (result) {
    case ReadResult::kTimeout:
      return "408 Request Timeout";
    case ReadResult::kTooLarge:
      return "413 Content Too Large";
    default:
      return "400 Bad Request";
  }
}

// A result that stops a request turned into what ends the connection: a clean end only when
// the client closed before sending anything.
ReadResult Broken(ReadResult result) {
  return result == ReadResult::kClosed ? ReadResult::kBad : result;
}

ReadResult ReadHead(Reader& reader, RecordedRequest* request) {
  std::string line;
  // Empty lines before a request line are allowed between requests.
  do {
    if (ReadResult result = reader.Line(&line, kMaxHeadBytes); result != ReadResult::kOk) return result;
  } while (line.empty());
  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
  if (sp2 == std::string::npos) return ReadResult::kBad;
  request->method = line.substr(0, sp1);
  request->target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  request->version = line.substr(sp2 + 1);
  if (request->version.rfind("HTTP/", 0) != 0) return ReadResult::kBad;

  size_t head_bytes = line.size();
  for (;;) {
    if (ReadResult result = reader.Line(&line, kMaxHeadBytes); result != ReadResult::kOk)
      return Broken(result);
    if (line.empty()) break;
    head_bytes += line.size();
    if (head_bytes > kMaxHeadBytes) return ReadResult::kBad;
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return ReadResult::kBad;
    request->headers.emplace_back(line.substr(0, colon),
                                  std::string(Trim(std::string_view(line).substr(colon + 1))));
  }

  std::string_view target = request->target;
  if (request->IsAbsoluteForm()) {
    size_t scheme_end = target.find("://");
    size_t path_start = target.find('/', scheme_end + 3);
    target = path_start == std::string_view::npos ? std::string_view("/") : target.substr(path_start);
  }
  size_t question = target.find('?');
  request->path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) request->query = std::string(target.substr(question + 1));
  return ReadResult::kOk;
}

// How a request says its body ends; kBad when that cannot be trusted.
enum class Framing { kNone, kLength, kChunked, kBad };

// Every item of the comma-separated lists of the header's values, trimmed.
std::vector<std::string_view> HeaderItems(const RecordedRequest& request, std::string_view name) {
  std::vector<std::string_view> items;
  for (const auto& [key, value] : request.headers) {
    if (!EqualsNoCase(key, name)) continue;
    std::string_view rest = value;
    for (;;) {
      const size_t comma = rest.find(',');
      items.push_back(Trim(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return items;
}

// Reads the request's framing. A body length that two readers could take two ways is refused
// (*why says how): Content-Length values that differ or do not read as a number,
// Transfer-Encoding beside Content-Length, a transfer coding other than chunked alone. A
// Content-Length given twice is refused even when both values agree ("415" twice, or
// "415, 415"): HTTP/1.1 lets a server take them as one, but a proxy in front may not, and
// whoever sends them has a fault worth seeing. *size is the length of kLength.
Framing ReadFraming(const RecordedRequest& request, unsigned long long* size, std::string* why) {
  *size = 0;
  const std::vector<std::string_view> codings = HeaderItems(request, "Transfer-Encoding");
  const std::vector<std::string_view> lengths = HeaderItems(request, "Content-Length");
  if (!codings.empty()) {
    if (!lengths.empty()) {
      *why = "both Transfer-Encoding and Content-Length";
      return Framing::kBad;
    }
    if (codings.size() != 1 || !EqualsNoCase(codings.front(), "chunked")) {
      *why = "a transfer coding other than chunked";
      return Framing::kBad;
    }
    return Framing::kChunked;
  }
  if (lengths.empty()) return Framing::kNone;
  for (size_t i = 0; i < lengths.size(); ++i) {
    const std::string_view text = lengths[i];
    // At most 19 digits: the value fits in 64 bits.
    const bool digits = !text.empty() && text.size() <= 19 &&
                        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) {
      *why = "a Content-Length that is not a number";
      return Framing::kBad;
    }
    const unsigned long long value = std::strtoull(std::string(text).c_str(), nullptr, 10);
    if (i > 0 && value != *size) {
      *why = "Content-Length values that differ";
      return Framing::kBad;
    }
    *size = value;
  }
  if (lengths.size() > 1) {
    *why = "a Content-Length given more than once";
    return Framing::kBad;
  }
  return Framing::kLength;
}

// Reads the body the framing gives into request->body.
ReadResult ReadBody(Reader& reader, Framing framing, unsigned long long size, size_t max_body,
                    RecordedRequest* request) {
  std::string line;
  if (framing == Framing::kChunked) {
    for (;;) {
      if (ReadResult result = reader.Line(&line, 1024); result != ReadResult::kOk) return Broken(result);
      char* end = nullptr;
      errno = 0;
      unsigned long long chunk = std::strtoull(line.c_str(), &end, 16);
      if (end == line.c_str() || errno != 0) return ReadResult::kBad;
      if (chunk > max_body - request->body.size()) return ReadResult::kTooLarge;
      if (chunk == 0) break;
      if (ReadResult result = reader.Bytes(static_cast<size_t>(chunk), &request->body);
          result != ReadResult::kOk)
        return Broken(result);
      if (ReadResult result = reader.Line(&line, 2); result != ReadResult::kOk || !line.empty())
        return result == ReadResult::kOk ? ReadResult::kBad : Broken(result);
    }
    // Trailers up to the empty line.
    do {
      if (ReadResult result = reader.Line(&line, kMaxHeadBytes); result != ReadResult::kOk)
        return Broken(result);
    } while (!line.empty());
    return ReadResult::kOk;
  }
  if (framing != Framing::kLength) return ReadResult::kOk;
  if (size > max_body) return ReadResult::kTooLarge;
  if (size == 0) return ReadResult::kOk;
  return Broken(reader.Bytes(static_cast<size_t>(size), &request->body));
}

}  // namespace

HttpRequestsRead ReadRequestsFromBytes(std::string_view bytes, size_t max_body_bytes) {
  Reader reader(bytes);
  HttpRequestsRead read;
  for (;;) {
    RecordedRequest request;
    ReadResult result = ReadHead(reader, &request);
    if (result == ReadResult::kClosed) break;
    unsigned long long size = 0;
    std::string why;
    const Framing framing = result == ReadResult::kOk ? ReadFraming(request, &size, &why) : Framing::kBad;
    if (framing != Framing::kBad) result = ReadBody(reader, framing, size, max_body_bytes, &request);
    if (framing == Framing::kBad || result != ReadResult::kOk) {
      read.refusal = std::atoi(RefusalOf(framing == Framing::kBad ? ReadResult::kBad : result));
      break;
    }
    read.requests.push_back(std::move(request));
  }
  return read;
}

std::string Base64Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < bytes.size()) {
    uint32_t v = uint8_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= uint8_t(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsNoCase(key, name)) return value;
  }
  return {};
}

bool RecordedRequest::HasHeader(std::string_view name) const {
  return HeaderCount(name) > 0;
}

size_t RecordedRequest::HeaderCount(std::string_view name) const {
  return static_cast<size_t>(std::count_if(headers.begin(), headers.end(),
                                           [&](const auto& h) { return EqualsNoCase(h.first, name); }));
}

bool RecordedRequest::IsAbsoluteForm() const {
  return StartsWithNoCase(target, "http://") || StartsWithNoCase(target, "https://");
}

HttpReply HttpReply::Text(int status, std::string body, std::string content_type) {
  HttpReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.headers.emplace_back("Content-Type", std::move(content_type));
  return reply;
}

HttpReply HttpReply::CloseWithoutAnswer() {
  HttpReply reply;
  reply.fault = HttpFault::kCloseWithoutAnswer;
  return reply;
}

HttpReply HttpReply::CutBody(std::string body) {
  HttpReply reply = Text(200, std::move(body));
  reply.fault = HttpFault::kCutBody;
  return reply;
}

HttpReply HttpReply::Raw(std::string bytes) {
  HttpReply reply;
  reply.fault = HttpFault::kRaw;
  reply.raw = std::move(bytes);
  return reply;
}

HttpReply HttpReply::Trickle(std::string bytes, std::chrono::milliseconds byte_interval) {
  HttpReply reply;
  reply.fault = HttpFault::kTrickle;
  reply.raw = std::move(bytes);
  reply.byte_interval = byte_interval;
  return reply;
}

HttpReply HttpReply::Chunked(std::string body, size_t chunk_size) {
  HttpReply reply = Text(200, std::move(body));
  reply.chunked = true;
  reply.chunk_size = chunk_size;
  return reply;
}

HttpReply HttpReply::Slow(std::chrono::milliseconds delay, HttpReply reply) {
  reply.delay = delay;
  return reply;
}

struct HttpTestServer::Connection {
  int fd = -1;
  size_t number = 0;
  /// The client's IPv4 address, in network order.
  uint32_t client = 0;
  Clock::time_point accepted;
  std::thread thread;
  std::atomic<bool> done{false};
  // Guarded by the server's mutex.
  /// Waiting on the client for a request head (none of it yet, or a part): the connection
  /// holds nothing of the server's work and may be closed to make room.
  bool waiting = true;
  Clock::time_point waiting_since;
  /// Told to make room (through wake); its thread answers 503 and ends. Set from the start
  /// for a connection refused as it came.
  bool evicted = false;
  /// Becomes readable when the connection is to make room (an eventfd).
  int wake = -1;
};

HttpTestServer::HttpTestServer() : HttpTestServer(HttpServerOptions{}) {}

HttpTestServer::HttpTestServer(const HttpServerOptions& options, bool may_fail) : options_(options) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0 || ::pipe2(wake_pipe_, O_CLOEXEC) != 0) {
    std::perror("HttpTestServer: socket");
    std::abort();
  }
  int yes = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(options_.port);
  socklen_t length = sizeof address;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, SOMAXCONN) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (may_fail) {
      for (int fd : {listen_fd_, wake_pipe_[0], wake_pipe_[1]}) ::close(fd);
      listen_fd_ = -1;
      stopping_ = true;
      return;
    }
    std::perror("HttpTestServer: bind");
    std::abort();
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

HttpTestServer::~HttpTestServer() {
  Stop();
}

std::string HttpTestServer::HostPort() const {
  return "127.0.0.1:" + std::to_string(port_);
}

std::string HttpTestServer::Url(std::string_view path) const {
  return "http://" + HostPort() + std::string(path);
}

void HttpTestServer::Handle(std::string method, std::string path, HttpHandler handler) {
  std::lock_guard lock(mutex_);
  for (Route& route : routes_) {
    if (route.method == method && route.path == path) {
      route.handler = std::move(handler);
      return;
    }
  }
  routes_.push_back({std::move(method), std::move(path), std::move(handler)});
}

void HttpTestServer::SetDefaultHandler(HttpHandler handler) {
  std::lock_guard lock(mutex_);
  default_handler_ = std::move(handler);
}

void HttpTestServer::SetHeadCheck(HttpHeadCheck check) {
  std::lock_guard lock(mutex_);
  head_check_ = std::move(check);
}

void HttpTestServer::RequireBasicAuth(std::string path_prefix, std::string realm, std::string user,
                                      std::string password) {
  std::lock_guard lock(mutex_);
  realms_.push_back(
      {std::move(path_prefix), std::move(realm), "Basic " + Base64Encode(user + ":" + password)});
}

void HttpTestServer::SetExtraChallenges(std::vector<std::string> challenges) {
  std::lock_guard lock(mutex_);
  extra_challenges_ = std::move(challenges);
}

void HttpTestServer::EnableProxy() {
  std::lock_guard lock(mutex_);
  proxy_ = true;
}

void HttpTestServer::RequireProxyAuth(std::string realm, std::string user, std::string password) {
  std::lock_guard lock(mutex_);
  proxy_realm_ = std::move(realm);
  proxy_expected_ = "Basic " + Base64Encode(user + ":" + password);
}

std::vector<RecordedRequest> HttpTestServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t HttpTestServer::RequestCount() const {
  std::lock_guard lock(mutex_);
  return request_count_;
}

RecordedRequest HttpTestServer::LastRequest() const {
  std::lock_guard lock(mutex_);
  return requests_.empty() ? RecordedRequest{} : requests_.back();
}

void HttpTestServer::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
  request_count_ = 0;
}

void HttpTestServer::Record(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  ++request_count_;
  if (!options_.record_requests) return;
  if (options_.record_bodies) {
    requests_.push_back(request);
    return;
  }
  requests_.push_back(RecordedRequest{request.method, request.target, request.path, request.query,
                                      request.version, request.headers, {}, request.connection});
}

size_t HttpTestServer::ConnectionCount() const {
  std::lock_guard lock(mutex_);
  return connection_count_;
}

size_t HttpTestServer::OpenConnectionCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(
      std::count_if(connections_.begin(), connections_.end(), [](const auto& c) { return !c->done.load(); }));
}

void HttpTestServer::Stop() {
  if (stopping_.exchange(true)) return;
  {
    std::lock_guard lock(mutex_);
    stop_signal_.notify_all();
  }
  char byte = 0;
  [[maybe_unused]] ssize_t n = ::write(wake_pipe_[1], &byte, 1);
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::unique_ptr<Connection>> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
    // Unblocks the readers; each thread closes its own descriptor.
    for (auto& connection : connections) {
      if (connection->fd >= 0) ::shutdown(connection->fd, SHUT_RDWR);
    }
  }
  for (auto& connection : connections) {
    if (connection->thread.joinable()) connection->thread.join();
  }
  ::close(listen_fd_);
  ::close(wake_pipe_[0]);
  ::close(wake_pipe_[1]);
}

void HttpTestServer::ReapFinished() {
  std::vector<std::unique_ptr<Connection>> finished;
  {
    std::lock_guard lock(mutex_);
    auto split = std::partition(connections_.begin(), connections_.end(),
                                [](const auto& c) { return !c->done.load(); });
    std::move(split, connections_.end(), std::back_inserter(finished));
    connections_.erase(split, connections_.end());
  }
  for (auto& connection : finished) connection->thread.join();
}

bool HttpTestServer::EvictOldestWaitingLocked(const uint32_t* client) {
  Connection* oldest = nullptr;
  for (const auto& connection : connections_) {
    if (connection->done || connection->evicted || !connection->waiting || connection->fd < 0) continue;
    if (client && connection->client != *client) continue;
    if (!oldest || connection->waiting_since < oldest->waiting_since) oldest = connection.get();
  }
  if (!oldest) return false;
  oldest->evicted = true;
  // Wakes its thread, which answers whatever request came meanwhile and closes the connection.
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(oldest->wake, &one, sizeof one);
  return true;
}

void HttpTestServer::AcceptLoop() {
  pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
  while (!stopping_) {
    int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (fds[1].revents & POLLIN) || stopping_) break;
    if (!(fds[0].revents & POLLIN)) continue;
    sockaddr_in peer{};
    socklen_t peer_length = sizeof peer;
    int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &peer_length, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    ReapFinished();
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(fd);
      break;
    }
    // Past a cap, the connection that has waited longest on its client for a request makes
    // room: idle connections cannot shut others out, and a client whose kept connection was
    // closed opens another. Only when every connection is at work is the new one refused.
    const uint32_t client = peer.sin_addr.s_addr;
    size_t live = 0, from_client = 0;
    for (const auto& connection : connections_) {
      if (connection->done || connection->evicted) continue;
      ++live;
      if (connection->client == client) ++from_client;
    }
    bool room = true;
    if (from_client >= options_.max_connections_per_client) {
      room = EvictOldestWaitingLocked(&client);
      // The connection closed for the client also makes room in all.
      if (room) --live;
    }
    if (room && live >= options_.max_connections) room = EvictOldestWaitingLocked(nullptr);
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    connection->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    connection->number = ++connection_count_;
    connection->client = client;
    connection->accepted = Clock::now();
    connection->waiting_since = connection->accepted;
    // Refused when every connection is at work: answered 503 on a thread of its own (the
    // request it sends is read and dropped meanwhile), and not counted against the caps.
    connection->evicted = !room;
    Connection* raw = connection.get();
    connections_.push_back(std::move(connection));
    raw->thread = std::thread([this, raw] { Serve(raw); });
  }
}

bool HttpTestServer::Wait(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  return !stop_signal_.wait_for(lock, delay, [this] { return stopping_.load(); });
}

bool HttpTestServer::MarkWaiting(Connection* connection, bool waiting) {
  std::lock_guard lock(mutex_);
  if (connection->evicted) return false;
  connection->waiting = waiting;
  if (waiting) connection->waiting_since = Clock::now();
  return true;
}

bool HttpTestServer::Evicted(Connection* connection) {
  std::lock_guard lock(mutex_);
  return connection->evicted;
}

void HttpTestServer::Serve(Connection* connection) {
  const int fd = connection->fd;
  Reader reader(fd);
  reader.SetWake(connection->wake);
  // Told to make room, or refused as it came: a request may have come (whole, in part, or
  // still coming) whatever the connection was waiting for, and it is answered, never dropped.
  // What the client still sends is read and dropped for a while, so that the answer is not
  // lost to a reset of the connection.
  auto give_way = [&] {
    if (stopping_ || !Evicted(connection)) return;
    constexpr std::string_view kBusy =
        "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    SendParts(fd, {kBusy}, Clock::now() + options_.send_deadline);
    ::shutdown(fd, SHUT_WR);
    reader.SetWake(-1);
    reader.Drain(kLingerBytes, Clock::now() + kLinger);
  };
  auto refuse = [&](const char* status_line, std::string_view why = {}) {
    std::string answer = std::string("HTTP/1.1 ") + status_line + "\r\nContent-Length: " +
                         std::to_string(why.size()) + "\r\nConnection: close\r\n";
    if (!why.empty()) answer += "Content-Type: text/plain\r\n";
    answer += "\r\n";
    answer += why;
    SendParts(fd, {answer}, Clock::now() + options_.send_deadline);
  };
  for (bool first = true;; first = false) {
    if (!MarkWaiting(connection, true)) {
      give_way();
      break;
    }
    // A new connection must bring its first request's head within the header deadline from
    // when it was accepted; a kept one may stay silent up to the idle timeout between requests.
    const std::chrono::milliseconds silence =
        first ? std::min(options_.header_deadline, options_.idle_timeout) : options_.idle_timeout;
    if (!reader.WaitForData(silence) || stopping_) {
      give_way();
      break;
    }
    const Clock::time_point started = first ? connection->accepted : Clock::now();
    // The head must come within the header deadline, the whole request within the request
    // deadline.
    reader.SetDeadline(started + std::min(options_.header_deadline, options_.request_deadline));
    RecordedRequest request;
    request.connection = connection->number;
    ReadResult result = ReadHead(reader, &request);
    if (result == ReadResult::kClosed) {
      give_way();
      break;
    }
    if (result != ReadResult::kOk) {
      refuse(RefusalOf(result));
      break;
    }
    if (!MarkWaiting(connection, false)) {
      give_way();
      break;
    }
    reader.SetDeadline(started + options_.request_deadline);
    unsigned long long announced = 0;
    std::string why;
    const Framing framing = ReadFraming(request, &announced, &why);
    if (framing == Framing::kBad) {
      Record(request);
      refuse("400 Bad Request", "The request's body length is unclear: " + why + ".\n");
      // What the client still sends is read and dropped for a while, so that the answer is
      // not lost to a reset of the connection.
      ::shutdown(fd, SHUT_WR);
      reader.Drain(kLingerBytes, Clock::now() + kLinger);
      break;
    }
    HttpHeadCheck check;
    {
      std::lock_guard lock(mutex_);
      check = head_check_;
    }
    std::optional<HttpReply> refused;
    if (check) refused = check(request);
    if (!refused && framing == Framing::kLength && announced > options_.max_body_bytes) {
      refused = HttpReply::Text(413, "request body too large");
    }
    if (refused) {
      Record(request);
      // A small body is read and dropped so that the connection goes on; a large one is not
      // read at all.
      const bool small = framing != Framing::kChunked && announced <= kDroppedBodyBytes;
      if (small && ReadBody(reader, framing, announced, kDroppedBodyBytes, &request) == ReadResult::kOk) {
        bool keep_open = false;
        if (!SendReply(fd, request, *refused, &keep_open) || !keep_open) break;
        continue;
      }
      refused->close = true;
      bool keep_open = false;
      SendReply(fd, request, *refused, &keep_open);
      ::shutdown(fd, SHUT_WR);
      reader.Drain(kLingerBytes, Clock::now() + kLinger);
      break;
    }
    if (EqualsNoCase(request.Header("Expect"), "100-continue")) {
      if (!SendParts(fd, {"HTTP/1.1 100 Continue\r\n\r\n"}, Clock::now() + options_.send_deadline)) break;
    }
    result = ReadBody(reader, framing, announced, options_.max_body_bytes, &request);
    if (result != ReadResult::kOk) {
      refuse(RefusalOf(result));
      ::shutdown(fd, SHUT_WR);
      if (result == ReadResult::kTooLarge) reader.Drain(kLingerBytes, Clock::now() + kLinger);
      break;
    }
    Record(request);
    HttpReply reply = Dispatch(request);
    if (reply.delay.count() > 0 && !Wait(reply.delay)) break;
    bool keep_open = false;
    if (!SendReply(fd, request, reply, &keep_open) || !keep_open) break;
  }
  // Closed at once, so that a client still sending learns that nothing more is read; under
  // the lock, so that Stop never shuts down a number the system has handed out again.
  {
    std::lock_guard lock(mutex_);
    ::close(fd);
    connection->fd = -1;
    if (connection->wake >= 0) ::close(connection->wake);
    connection->wake = -1;
  }
  connection->done = true;
}

HttpReply HttpTestServer::Dispatch(const RecordedRequest& request) {
  HttpHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (proxy_) {
      if (!request.IsAbsoluteForm()) return HttpReply::Text(400, "not a proxy request");
      if (!proxy_expected_.empty() && request.Header("Proxy-Authorization") != proxy_expected_) {
        HttpReply reply = HttpReply::Text(407, "proxy authentication required");
        reply.headers.emplace_back("Proxy-Authenticate", "Basic realm=" + QuoteString(proxy_realm_));
        return reply;
      }
    }
    const Realm* realm = nullptr;
    for (const Realm& candidate : realms_) {
      if (request.path.rfind(candidate.prefix, 0) == 0 &&
          (!realm || candidate.prefix.size() > realm->prefix.size())) {
        realm = &candidate;
      }
    }
    if (realm && request.Header("Authorization") != realm->expected) {
      HttpReply reply = HttpReply::Text(401, "authentication required");
      for (const std::string& challenge : extra_challenges_)
        reply.headers.emplace_back("WWW-Authenticate", challenge);
      reply.headers.emplace_back("WWW-Authenticate", "Basic realm=" + QuoteString(realm->realm));
      return reply;
    }
    for (const Route& route : routes_) {
      if ((route.method.empty() || route.method == request.method) && route.path == request.path) {
        handler = route.handler;
        break;
      }
    }
    if (!handler) handler = default_handler_;
  }
  if (!handler) return HttpReply::Text(404, "no handler for " + request.path);
  try {
    return handler(request);
  } catch (const std::exception& e) {
    return HttpReply::Text(500, std::string("handler failed: ") + e.what());
  }
}

bool HttpTestServer::SendThenClose(int fd, std::string_view bytes) {
  // Corked, the last bytes wait for the close and leave with it: a client that keeps
  // connections knows of the close once it has read them, and sends no request after them.
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
  const bool sent = SendParts(fd, {bytes}, Clock::now() + options_.send_deadline);
  ::shutdown(fd, SHUT_WR);
  return sent;
}

bool HttpTestServer::SendReply(int fd, const RecordedRequest& request, const HttpReply& reply,
                               bool* keep_open) {
  switch (reply.fault) {
    case HttpFault::kCloseWithoutAnswer:
      *keep_open = false;
      return true;
    case HttpFault::kRaw:
      *keep_open = false;
      return SendThenClose(fd, reply.raw);
    case HttpFault::kTrickle:
      *keep_open = false;
      for (size_t i = 0; i < reply.raw.size(); ++i) {
        std::string_view byte = std::string_view(reply.raw).substr(i, 1);
        if (i > 0 && !Wait(reply.byte_interval)) return false;
        if (i + 1 == reply.raw.size()) return SendThenClose(fd, byte);
        if (!SendParts(fd, {byte}, Clock::now() + options_.send_deadline)) return false;
      }
      return true;
    case HttpFault::kNone:
    case HttpFault::kCutBody:
      break;
  }
  const bool http10 = request.version == "HTTP/1.0";
  const bool client_closes = EqualsNoCase(request.Header("Connection"), "close");
  const bool streamed = static_cast<bool>(reply.stream) && request.method != "HEAD";
  *keep_open = !http10 && !client_closes && !reply.close && reply.fault == HttpFault::kNone;
  if (streamed) return SendStreamed(fd, http10, reply, keep_open);

  bool has_length = false;
  for (const auto& [name, value] : reply.headers) {
    if (EqualsNoCase(name, "Content-Length") || EqualsNoCase(name, "Transfer-Encoding")) has_length = true;
  }
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                     (reply.reason.empty() ? std::string(ReasonOf(reply.status)) : reply.reason) + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  if (!has_length) {
    head += reply.chunked ? "Transfer-Encoding: chunked\r\n"
                          : "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  }
  if (!*keep_open) head += "Connection: close\r\n";
  head += "\r\n";
  const Clock::time_point deadline = Clock::now() + options_.send_deadline;
  if (request.method == "HEAD") return SendParts(fd, {head}, deadline);

  if (reply.fault == HttpFault::kCutBody) {
    // Half the body, always at least one byte short of what was announced.
    size_t sent = reply.body.empty() ? 0 : (reply.body.size() - 1) / 2;
    SendParts(fd, {head, std::string_view(reply.body).substr(0, sent)}, deadline);
    *keep_open = false;
    return true;
  }
  // Head and body leave together: sent apart, the body would wait for the acknowledgement
  // of the head.
  if (!reply.chunked) return SendParts(fd, {head, reply.body}, deadline);
  if (!SendParts(fd, {head}, deadline)) return false;

  const size_t step = std::max<size_t>(1, reply.chunk_size);
  for (size_t offset = 0; offset < reply.body.size(); offset += step) {
    std::string_view piece = std::string_view(reply.body).substr(offset, step);
    char size_line[32];
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
    if (!SendParts(fd, {size_line, piece, "\r\n"}, deadline)) return false;
  }
  return SendParts(fd, {"0\r\n\r\n"}, deadline);
}

bool HttpTestServer::SendStreamed(int fd, bool http10, const HttpReply& reply, bool* keep_open) {
  // An HTTP/1.0 client knows no chunks: the body ends with the connection.
  if (http10) *keep_open = false;
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                     (reply.reason.empty() ? std::string(ReasonOf(reply.status)) : reply.reason) + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  if (!http10) head += "Transfer-Encoding: chunked\r\n";
  if (!*keep_open) head += "Connection: close\r\n";
  head += "\r\n";
  const Clock::time_point deadline = Clock::now() + options_.send_deadline;
  constexpr size_t kChunkBytes = 64 * 1024;
  std::string chunk;
  chunk.reserve(kChunkBytes * 2);
  bool sent = true;
  // The head waits for the first chunk, so that they leave together.
  auto send_chunk = [&](std::string_view end) {
    char size_line[32] = "";
    if (!http10 && !chunk.empty()) std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
    const std::string_view after = !http10 && !chunk.empty() ? "\r\n" : "";
    sent = SendParts(fd, {head, size_line, chunk, after, end}, deadline);
    head.clear();
    chunk.clear();
    return sent;
  };
  const HttpBodyWriter write = [&](std::string_view bytes) {
    if (!sent || stopping_) return false;
    chunk.append(bytes);
    return chunk.size() < kChunkBytes || send_chunk("");
  };
  if (!reply.stream(write) || !sent) {
    *keep_open = false;
    return false;
  }
  return send_chunk(http10 ? "" : "0\r\n\r\n");
}

}  // namespace zelvo::testing

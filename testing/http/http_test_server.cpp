#include "testing/http/http_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace zelvo::testing {

namespace {

constexpr size_t kMaxHeadBytes = 64 * 1024;
constexpr size_t kMaxBodyBytes = 64 * 1024 * 1024;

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

bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads from a blocking socket with a buffer; every read is bounded by the caller.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd) {}

  // A line without its CRLF (a bare LF is taken too); false at end of stream or when the
  // line exceeds max.
  bool Line(std::string* line, size_t max) {
    for (;;) {
      size_t eol = buffer_.find('\n', pos_);
      if (eol != std::string::npos) {
        size_t end = eol;
        if (end > pos_ && buffer_[end - 1] == '\r') --end;
        line->assign(buffer_, pos_, end - pos_);
        pos_ = eol + 1;
        return true;
      }
      if (buffer_.size() - pos_ > max) return false;
      if (!Fill()) return false;
    }
  }

  bool Bytes(size_t count, std::string* out) {
    while (buffer_.size() - pos_ < count) {
      if (!Fill()) return false;
    }
    out->append(buffer_, pos_, count);
    pos_ += count;
    return true;
  }

 private:
  bool Fill() {
    if (pos_ > 0) {
      buffer_.erase(0, pos_);
      pos_ = 0;
    }
    char chunk[16 * 1024];
    for (;;) {
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
      return true;
    }
  }

  int fd_;
  std::string buffer_;
  size_t pos_ = 0;
};

enum class ReadResult { kOk, kClosed, kBad };

ReadResult ReadRequest(Reader& reader, int fd, RecordedRequest* request) {
  std::string line;
  // Empty lines before a request line are allowed between requests.
  do {
    if (!reader.Line(&line, kMaxHeadBytes)) return ReadResult::kClosed;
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
    if (!reader.Line(&line, kMaxHeadBytes)) return ReadResult::kBad;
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

  if (EqualsNoCase(request->Header("Expect"), "100-continue")) {
    if (!SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return ReadResult::kClosed;
  }

  if (StartsWithNoCase(request->Header("Transfer-Encoding"), "chunked")) {
    for (;;) {
      if (!reader.Line(&line, 1024)) return ReadResult::kBad;
      char* end = nullptr;
      unsigned long long size = std::strtoull(line.c_str(), &end, 16);
      if (end == line.c_str() || size > kMaxBodyBytes - request->body.size()) return ReadResult::kBad;
      if (size == 0) break;
      if (!reader.Bytes(static_cast<size_t>(size), &request->body)) return ReadResult::kBad;
      if (!reader.Line(&line, 2) || !line.empty()) return ReadResult::kBad;
    }
    // Trailers up to the empty line.
    do {
      if (!reader.Line(&line, kMaxHeadBytes)) return ReadResult::kBad;
    } while (!line.empty());
  } else if (request->HasHeader("Content-Length")) {
    std::string text = request->Header("Content-Length");
    char* end = nullptr;
    unsigned long long size = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || size > kMaxBodyBytes) return ReadResult::kBad;
    if (!reader.Bytes(static_cast<size_t>(size), &request->body)) return ReadResult::kBad;
  }
  return ReadResult::kOk;
}

}  // namespace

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
  std::thread thread;
  std::atomic<bool> done{false};
};

HttpTestServer::HttpTestServer() {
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
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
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
  return requests_.size();
}

RecordedRequest HttpTestServer::LastRequest() const {
  std::lock_guard lock(mutex_);
  return requests_.empty() ? RecordedRequest{} : requests_.back();
}

void HttpTestServer::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

size_t HttpTestServer::ConnectionCount() const {
  std::lock_guard lock(mutex_);
  return connection_count_;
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
    for (auto& connection : connections) ::shutdown(connection->fd, SHUT_RDWR);
  }
  for (auto& connection : connections) {
    if (connection->thread.joinable()) connection->thread.join();
    ::close(connection->fd);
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
  for (auto& connection : finished) {
    connection->thread.join();
    ::close(connection->fd);
  }
}

void HttpTestServer::AcceptLoop() {
  pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
  while (!stopping_) {
    int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (fds[1].revents & POLLIN) || stopping_) break;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    ReapFinished();
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(fd);
      break;
    }
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    connection->number = ++connection_count_;
    Connection* raw = connection.get();
    connections_.push_back(std::move(connection));
    raw->thread = std::thread([this, raw] { Serve(raw); });
  }
}

bool HttpTestServer::Wait(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  return !stop_signal_.wait_for(lock, delay, [this] { return stopping_.load(); });
}

void HttpTestServer::Serve(Connection* connection) {
  const int fd = connection->fd;
  Reader reader(fd);
  for (;;) {
    RecordedRequest request;
    request.connection = connection->number;
    ReadResult result = ReadRequest(reader, fd, &request);
    if (result == ReadResult::kClosed) break;
    if (result == ReadResult::kBad) {
      SendAll(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      break;
    }
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    HttpReply reply = Dispatch(request);
    if (reply.delay.count() > 0 && !Wait(reply.delay)) break;
    bool keep_open = false;
    if (!SendReply(fd, request, reply, &keep_open) || !keep_open) break;
  }
  // The descriptor is closed by whoever joins this thread, so that Stop never shuts down a
  // number the system has handed out again.
  ::shutdown(fd, SHUT_RDWR);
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

bool HttpTestServer::SendReply(int fd, const RecordedRequest& request, const HttpReply& reply,
                               bool* keep_open) {
  switch (reply.fault) {
    case HttpFault::kCloseWithoutAnswer:
      *keep_open = false;
      return true;
    case HttpFault::kRaw:
      *keep_open = false;
      return SendAll(fd, reply.raw);
    case HttpFault::kNone:
    case HttpFault::kCutBody:
      break;
  }
  const bool http10 = request.version == "HTTP/1.0";
  const bool client_closes = EqualsNoCase(request.Header("Connection"), "close");
  *keep_open = !http10 && !client_closes && !reply.close && reply.fault == HttpFault::kNone;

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
  if (!SendAll(fd, head)) return false;
  if (request.method == "HEAD") return true;

  if (reply.fault == HttpFault::kCutBody) {
    // Half the body, always at least one byte short of what was announced.
    size_t sent = reply.body.empty() ? 0 : (reply.body.size() - 1) / 2;
    SendAll(fd, std::string_view(reply.body).substr(0, sent));
    *keep_open = false;
    return true;
  }
  if (!reply.chunked) return SendAll(fd, reply.body);

  const size_t step = std::max<size_t>(1, reply.chunk_size);
  for (size_t offset = 0; offset < reply.body.size(); offset += step) {
    std::string_view piece = std::string_view(reply.body).substr(offset, step);
    char size_line[32];
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
    if (!SendAll(fd, size_line) || !SendAll(fd, piece) || !SendAll(fd, "\r\n")) return false;
  }
  return SendAll(fd, "0\r\n\r\n");
}

}  // namespace zelvo::testing

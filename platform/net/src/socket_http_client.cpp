#include "platform/net/socket_http_client.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/net/http_url.h"
#include "platform/net/interrupt.h"

namespace zelvo::net {

namespace {

constexpr size_t kMaxLineBytes = 8 * 1024;
constexpr size_t kMaxHeadBytes = 64 * 1024;
constexpr size_t kMaxHeaderCount = 256;
/// A body read from a source goes to the connection in blocks of this size.
constexpr size_t kBodyBlockBytes = 64 * 1024;
// 1xx answers a server may send before the real one.
constexpr int kMaxInterimAnswers = 8;

const HRESULT kNameNotResolved = HRESULT_FROM_WIN32(ERROR_INTERNET_NAME_NOT_RESOLVED);
const HRESULT kCannotConnect = HRESULT_FROM_WIN32(ERROR_INTERNET_CANNOT_CONNECT);
const HRESULT kTimeout = HRESULT_FROM_WIN32(ERROR_INTERNET_TIMEOUT);
const HRESULT kAborted = HRESULT_FROM_WIN32(ERROR_INTERNET_CONNECTION_ABORTED);
const HRESULT kReset = HRESULT_FROM_WIN32(ERROR_INTERNET_CONNECTION_RESET);
const HRESULT kInvalidData = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

using Clock = std::chrono::steady_clock;

// Whether a failure on a connection is the peer's close (not a time-out, not bad data).
bool ClosedByPeer(HRESULT hr) { return hr == kAborted || hr == kReset; }

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT32_MAX));
}

// Waits for the events of p until deadline, in slices, so that the program's interrupt is
// seen within one: S_OK once ready, kTimeout, kExchangeInterrupted, or kAborted when the wait
// itself failed.
HRESULT PollUntil(pollfd* p, Clock::time_point deadline) {
  for (;;) {
    if (sys::InterruptRequested()) return kExchangeInterrupted;
    const int left = RemainingMs(deadline);
    if (left == 0) return kTimeout;
    const int ready = ::poll(p, 1, std::min(left, kInterruptPollMs));
    if (ready > 0) return S_OK;
    if (ready < 0 && errno != EINTR) return kAborted;
  }
}

// A name lookup (getaddrinfo) that a resolver thread carries out. The lookup blocks and sees
// neither the exchange's deadline nor the interrupt: a name server that does not answer holds
// it for the resolver's own time-outs (5 s a try, two tries, each name server in turn). The
// caller waits for it as for the connection, in slices; when it gives up first, the thread
// goes on alone and frees what it finds.
struct NameLookup {
  std::mutex mutex;
  std::condition_variable done_signal;
  bool done = false;
  bool abandoned = false;
  int rc = EAI_FAIL;
  addrinfo* found = nullptr;

  void Run(const std::string& host, const std::string& service, const addrinfo& hints) {
    addrinfo* result = nullptr;
    const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &result);
    std::lock_guard lock(mutex);
    if (abandoned) {
      if (status == 0) ::freeaddrinfo(result);
      return;
    }
    rc = status;
    found = result;
    done = true;
    done_signal.notify_one();
  }
};

// The addresses of host:port into *found (freed with freeaddrinfo): S_OK, kNameNotResolved,
// kTimeout or kExchangeInterrupted. A numeric address is read at once; a name is looked up on
// a thread of its own.
HRESULT ResolveUntil(const std::string& host, const std::string& service, addrinfo hints,
                     Clock::time_point deadline, addrinfo** found) {
  *found = nullptr;
  addrinfo numeric = hints;
  numeric.ai_flags |= AI_NUMERICHOST;
  if (::getaddrinfo(host.c_str(), service.c_str(), &numeric, found) == 0) return S_OK;
  auto lookup = std::make_shared<NameLookup>();
  try {
    std::thread([lookup, host, service, hints] { lookup->Run(host, service, hints); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the lookup holds this one.
    return ::getaddrinfo(host.c_str(), service.c_str(), &hints, found) == 0 && *found ? S_OK
                                                                                      : kNameNotResolved;
  }
  std::unique_lock lock(lookup->mutex);
  for (;;) {
    if (lookup->done) break;
    HRESULT stop = sys::InterruptRequested() ? kExchangeInterrupted : S_OK;
    const int left = RemainingMs(deadline);
    if (SUCCEEDED(stop) && left == 0) stop = kTimeout;
    if (FAILED(stop)) {
      lookup->abandoned = true;
      return stop;
    }
    lookup->done_signal.wait_for(lock, std::chrono::milliseconds(std::min(left, kInterruptPollMs)));
  }
  *found = lookup->found;
  return lookup->rc == 0 && *found ? S_OK : kNameNotResolved;
}

// A connection kept open after a whole answer is used again for the next request of the same
// thread to the same peer, unless it has been idle this long.
constexpr auto kKeptIdleLimit = std::chrono::seconds(30);
// Peers a thread keeps a connection to at once; the one idle longest gives way.
constexpr size_t kMaxKeptPeers = 8;

// The connections kept open by one thread, one per peer (host and port connected to).
class KeptConnections {
 public:
  KeptConnections() = default;
  ~KeptConnections() {
    for (const Kept& kept : kept_) ::close(kept.fd);
  }
  KeptConnections(const KeptConnections&) = delete;
  KeptConnections& operator=(const KeptConnections&) = delete;

  // The kept connection to host:port, or -1 when there is none still fit for a request: one
  // idle too long, or on which the peer has closed or sent anything unasked, is closed.
  int Take(const std::string& host, uint16_t port) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->port != port || it->host != host) continue;
      const Kept kept = *it;
      kept_.erase(it);
      pollfd p{kept.fd, POLLIN | POLLRDHUP, 0};
      int ready;
      do {
        ready = ::poll(&p, 1, 0);
      } while (ready < 0 && errno == EINTR);
      if (ready == 0 && Clock::now() - kept.since < kKeptIdleLimit) return kept.fd;
      ::close(kept.fd);
      return -1;
    }
    return -1;
  }

  void Put(const std::string& host, uint16_t port, int fd) {
    if (kept_.size() == kMaxKeptPeers) {
      ::close(kept_.front().fd);
      kept_.erase(kept_.begin());
    }
    kept_.push_back({host, port, fd, Clock::now()});
  }

 private:
  struct Kept {
    std::string host;
    uint16_t port;
    int fd;
    Clock::time_point since;
  };
  // Oldest first.
  std::vector<Kept> kept_;
};

KeptConnections& ThreadKeptConnections() {
  thread_local KeptConnections kept;
  return kept;
}

// Where the bytes of a body go: into the answer's text, or to a sink as they come.
struct BodyOut {
  std::string* text;
  BodySink* sink;
  uint64_t size = 0;

  HRESULT Put(std::string_view bytes) {
    size += bytes.size();
    if (sink) return sink->Take(bytes);
    text->append(bytes);
    return S_OK;
  }
};

// One connection, non-blocking underneath. The time-out is a deadline for the whole exchange
// on it: every wait (connecting, each piece sent, each piece of the answer) ends by then, so a
// server that keeps sending a byte now and then cannot hold the client beyond it.
class Connection {
 public:
  explicit Connection(Clock::time_point deadline) : deadline_(deadline) {}
  // No connection: bytes are all the peer ever sends.
  explicit Connection(std::string_view bytes) : deadline_(Clock::time_point::max()), buffer_(bytes) {}
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Takes the connection kept for host:port, if there is one fit for a request.
  bool TakeKept(const std::string& host, uint16_t port) {
    fd_ = ThreadKeptConnections().Take(host, port);
    return fd_ >= 0;
  }
  // Keeps the connection for the next request to host:port, when the answer read left
  // nothing behind it.
  void Keep(const std::string& host, uint16_t port) {
    if (fd_ < 0 || pos_ != buffer_.size()) return;
    ThreadKeptConnections().Put(host, port, fd_);
    fd_ = -1;
  }
  // Whether any byte came from the peer.
  bool received() const { return received_; }

  HRESULT Connect(const std::string& host, uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    HRESULT resolved = ResolveUntil(host, std::to_string(port), hints, deadline_, &found);
    if (FAILED(resolved)) return resolved;
    HRESULT result = kCannotConnect;
    for (addrinfo* a = found; a; a = a->ai_next) {
      int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
      if (fd < 0) continue;
      int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
      if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        const HRESULT waited = PollUntil(&p, deadline_);
        if (waited == kTimeout || waited == kExchangeInterrupted) {
          ::close(fd);
          result = waited;
          break;
        }
        int error = 0;
        socklen_t length = sizeof error;
        rc = (waited == S_OK && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) ? 0
                                                                                                           : -1;
      }
      if (rc == 0) {
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        fd_ = fd;
        result = S_OK;
        break;
      }
      ::close(fd);
    }
    ::freeaddrinfo(found);
    return result;
  }

  /// Sends the body of source a block at a time.
  HRESULT SendBody(const HttpBodySource& source) {
    const uint64_t size = source.Size();
    std::string block(std::min<uint64_t>(size, kBodyBlockBytes), '\0');
    for (uint64_t offset = 0; offset < size;) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), size - offset));
      if (source.ReadAt(offset, block.data(), want) != want) return kAborted;
      HRESULT hr = Send(std::string_view(block.data(), want));
      if (FAILED(hr)) return hr;
      offset += want;
    }
    return S_OK;
  }

  HRESULT Send(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n > 0) {
        data.remove_prefix(static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        HRESULT hr = WaitFor(POLLOUT);
        if (FAILED(hr)) return hr;
        continue;
      }
      return errno == ECONNRESET ? kReset : kAborted;
    }
    return S_OK;
  }

  // A line without its line end (CRLF, or a bare LF). A line longer than max is malformed;
  // the end of the stream before the line end is a broken connection.
  HRESULT ReadLine(std::string* line, size_t max) {
    for (;;) {
      size_t eol = buffer_.find('\n', pos_);
      if (eol != std::string::npos) {
        size_t end = eol;
        if (end > pos_ && buffer_[end - 1] == '\r') --end;
        if (end - pos_ > max) return kInvalidData;
        line->assign(buffer_, pos_, end - pos_);
        pos_ = eol + 1;
        return S_OK;
      }
      // The line end may still be on its way after a CR.
      if (buffer_.size() - pos_ > max + 1) return kInvalidData;
      HRESULT hr = Fill();
      if (hr == S_FALSE) return kAborted;
      if (FAILED(hr)) return hr;
    }
  }

  HRESULT ReadExact(size_t count, BodyOut* out) {
    while (count > 0) {
      if (pos_ == buffer_.size()) {
        HRESULT hr = Fill();
        if (hr == S_FALSE) return kAborted;
        if (FAILED(hr)) return hr;
      }
      const size_t take = std::min(count, buffer_.size() - pos_);
      HRESULT hr = out->Put(std::string_view(buffer_).substr(pos_, take));
      if (FAILED(hr)) return hr;
      pos_ += take;
      count -= take;
    }
    return S_OK;
  }

  // Everything up to the end of the stream, at most max bytes (more is refused as too large).
  HRESULT ReadToEnd(size_t max, BodyOut* out) {
    for (;;) {
      const size_t take = buffer_.size() - pos_;
      if (take > max - out->size) return kAnswerTooLarge;
      HRESULT hr = out->Put(std::string_view(buffer_).substr(pos_, take));
      if (FAILED(hr)) return hr;
      pos_ = buffer_.size();
      hr = Fill();
      if (hr == S_FALSE) return S_OK;
      if (FAILED(hr)) return hr;
    }
  }

 private:
  HRESULT WaitFor(short events) {
    pollfd p{fd_, events, 0};
    return PollUntil(&p, deadline_);
  }

  // S_OK with more bytes buffered, S_FALSE at the end of the stream.
  HRESULT Fill() {
    if (pos_ > 0) {
      buffer_.erase(0, pos_);
      pos_ = 0;
    }
    if (fd_ < 0) return S_FALSE;
    char chunk[64 * 1024];
    for (;;) {
      if (RemainingMs(deadline_) == 0) return kTimeout;
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n > 0) {
        buffer_.append(chunk, static_cast<size_t>(n));
        received_ = true;
        return S_OK;
      }
      if (n == 0) return S_FALSE;
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        HRESULT hr = WaitFor(POLLIN);
        if (FAILED(hr)) return hr;
        continue;
      }
      return errno == ECONNRESET ? kReset : kAborted;
    }
  }

  Clock::time_point deadline_;
  int fd_ = -1;
  std::string buffer_;
  size_t pos_ = 0;
  bool received_ = false;
};

bool ParseDecimal(std::string_view text, uint64_t* value) {
  if (text.empty() || text.size() > 19) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  *value = v;
  return true;
}

// "HTTP/1.x 200 OK".
bool ParseStatusLine(std::string_view line, int* status, std::string* reason) {
  if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || line[8] != ' ') return false;
  std::string_view code = line.substr(9, 3);
  for (char c : code) {
    if (c < '0' || c > '9') return false;
  }
  if (line.size() > 12 && line[12] != ' ') return false;
  *status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
  if (*status < 100) return false;
  *reason = line.size() > 13 ? std::string(line.substr(13)) : std::string();
  return true;
}

HRESULT ReadHead(Connection& connection, HttpAnswer* answer, std::string* status_line) {
  std::string line;
  HRESULT hr = connection.ReadLine(&line, kMaxLineBytes);
  if (FAILED(hr)) return hr;
  if (!ParseStatusLine(line, &answer->status, &answer->reason)) return kInvalidData;
  *status_line = line;
  size_t head_bytes = line.size();
  for (;;) {
    hr = connection.ReadLine(&line, kMaxLineBytes);
    if (FAILED(hr)) return hr;
    if (line.empty()) return S_OK;
    head_bytes += line.size();
    if (head_bytes > kMaxHeadBytes) return kInvalidData;
    for (char c : line) {
      if (c == '\0' || c == '\r') return kInvalidData;
    }
    if (line.front() == ' ' || line.front() == '\t') {
      // An obsolete continuation line joins the previous value.
      if (answer->headers.empty()) return kInvalidData;
      answer->headers.back().value += " ";
      answer->headers.back().value += TrimHeaderValue(line);
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string::npos || !IsHttpToken(std::string_view(line).substr(0, colon)))
      return kInvalidData;
    if (answer->headers.size() >= kMaxHeaderCount) return kInvalidData;
    answer->headers.push_back(
        {line.substr(0, colon), std::string(TrimHeaderValue(std::string_view(line).substr(colon + 1)))});
  }
}

HRESULT ReadChunkedBody(Connection& connection, BodyOut* body) {
  std::string line;
  for (;;) {
    HRESULT hr = connection.ReadLine(&line, 1024);
    if (FAILED(hr)) return hr;
    std::string_view size_text = line;
    size_text = size_text.substr(0, size_text.find(';'));
    size_text = TrimHeaderValue(size_text);
    while (size_text.size() > 1 && size_text.front() == '0') size_text.remove_prefix(1);
    if (size_text.empty() || size_text.size() > 8) return kInvalidData;
    uint64_t size = 0;
    for (char c : size_text) {
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (digit < 0) return kInvalidData;
      size = size * 16 + static_cast<uint64_t>(digit);
    }
    if (size > kMaxAnswerBodyBytes - body->size) return kAnswerTooLarge;
    if (size == 0) break;
    hr = connection.ReadExact(static_cast<size_t>(size), body);
    if (FAILED(hr)) return hr;
    hr = connection.ReadLine(&line, 0);
    if (FAILED(hr)) return hr;
  }
  // Trailers, up to the empty line.
  size_t trailer_bytes = 0;
  for (;;) {
    HRESULT hr = connection.ReadLine(&line, kMaxLineBytes);
    if (FAILED(hr)) return hr;
    if (line.empty()) return S_OK;
    trailer_bytes += line.size();
    if (trailer_bytes > kMaxHeadBytes) return kInvalidData;
  }
}

// *framed tells whether the body's end was known without the connection's close.
HRESULT ReadBody(Connection& connection, std::string_view method, BodySink* sink, HttpAnswer* answer,
                 bool* framed) {
  std::string body;
  BodyOut out{&body, sink && sink->Wants(*answer) ? sink : nullptr};
  *framed = true;
  if (method == "HEAD" || answer->status == 204 || answer->status == 304) {
    // No body, whatever the headers say.
  } else if (const std::string* coding = answer->Header("Transfer-Encoding")) {
    std::string_view last = *coding;
    last = TrimHeaderValue(last.substr(last.rfind(',') == std::string_view::npos ? 0 : last.rfind(',') + 1));
    *framed = EqualsIgnoreCase(last, "chunked");
    HRESULT hr = *framed ? ReadChunkedBody(connection, &out) : connection.ReadToEnd(kMaxAnswerBodyBytes, &out);
    if (FAILED(hr)) return hr;
  } else if (answer->Header("Content-Length")) {
    uint64_t length = 0;
    bool first = true;
    for (const HttpHeader& header : answer->headers) {
      if (!EqualsIgnoreCase(header.name, "Content-Length")) continue;
      uint64_t value = 0;
      if (!ParseDecimal(header.value, &value) || (!first && value != length)) return kInvalidData;
      length = value;
      first = false;
    }
    if (length > kMaxAnswerBodyBytes) return kAnswerTooLarge;
    if (!out.sink) body.reserve(static_cast<size_t>(length));
    HRESULT hr = connection.ReadExact(static_cast<size_t>(length), &out);
    if (FAILED(hr)) return hr;
  } else {
    *framed = false;
    HRESULT hr = connection.ReadToEnd(kMaxAnswerBodyBytes, &out);
    if (FAILED(hr)) return hr;
  }
  answer->body = std::make_shared<const std::string>(std::move(body));
  return S_OK;
}

// Whether a Connection header's list names "close".
bool NamesClose(std::string_view list) {
  while (!list.empty()) {
    const size_t comma = list.find(',');
    if (EqualsIgnoreCase(TrimHeaderValue(list.substr(0, comma)), "close")) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// One whole answer: interim (1xx) answers are read and dropped. *reusable tells whether the
// connection may carry another request: an HTTP/1.1 answer whose server did not announce its
// close and whose body ended by its framing.
HRESULT ReadAnswer(Connection& connection, std::string_view method, BodySink* sink, HttpAnswer* answer,
                   bool* reusable) {
  std::string status_line;
  for (int interim = 0;; ++interim) {
    *answer = HttpAnswer{};
    HRESULT hr = ReadHead(connection, answer, &status_line);
    if (FAILED(hr)) return hr;
    if (answer->status >= 200) break;
    if (interim == kMaxInterimAnswers) return kInvalidData;
  }
  bool framed = false;
  HRESULT hr = ReadBody(connection, method, sink, answer, &framed);
  if (FAILED(hr)) return hr;
  *reusable = framed && status_line.compare(0, 8, "HTTP/1.1") == 0;
  for (const HttpHeader& header : answer->headers) {
    if (EqualsIgnoreCase(header.name, "Connection") && NamesClose(header.value)) *reusable = false;
  }
  return S_OK;
}

}  // namespace

HRESULT ReadAnswerFromBytes(std::string_view bytes, std::string_view method, HttpAnswer* answer) {
  Connection connection(bytes);
  bool reusable = false;
  HRESULT hr = ReadAnswer(connection, method, nullptr, answer, &reusable);
  if (FAILED(hr)) *answer = HttpAnswer{};
  return hr;
}

HRESULT SocketHttpClient::SetProxy(std::string_view host, unsigned short port) {
  for (char c : host) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '/' || c == '@') return E_INVALIDARG;
  }
  if (!host.empty() && port == 0) return E_INVALIDARG;
  proxy_host_ = std::string(host);
  proxy_port_ = host.empty() ? 0 : port;
  return S_OK;
}

HRESULT SocketHttpClient::AddAuthObj(std::string_view scheme, AuthObject* object, IAuthInfo* info) {
  if (!object) return E_POINTER;
  if (!IsHttpToken(scheme)) return E_INVALIDARG;
  if (!object->IsAvailable()) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  for (AuthEntry& entry : auth_) {
    if (EqualsIgnoreCase(entry.scheme, scheme)) {
      entry.object = object;
      entry.info = info;
      return S_OK;
    }
  }
  auth_.push_back({std::string(scheme), object, info});
  return S_OK;
}

bool SocketHttpClient::RemoveAuthObj(std::string_view scheme) {
  for (auto it = auth_.begin(); it != auth_.end(); ++it) {
    if (EqualsIgnoreCase(it->scheme, scheme)) {
      auth_.erase(it);
      return true;
    }
  }
  return false;
}

void SocketHttpClient::ResetExchange() {
  answer_ = HttpAnswer{};
  client_error_ = kHttpClientErrorNone;
  requests_sent_ = 0;
}

HRESULT SocketHttpClient::GetReadStream(IStream** out) const {
  return CreateReadOnlyStream(answer_.body, out);
}

HRESULT SocketHttpClient::Navigate(std::string_view url_text, const SocketRequest& request) {
  ResetExchange();
  HttpUrl url;
  HRESULT hr = ParseHttpUrl(url_text, &url);
  if (SUCCEEDED(hr) && url.Secure()) hr = E_INVALIDARG;
  if (FAILED(hr)) {
    client_error_ = kHttpClientErrorConnect;
    return hr;
  }
  std::vector<HttpHeader> extra;
  hr = ParseHeaderText(request.extra_headers, &extra);
  if (SUCCEEDED(hr) && !IsHttpToken(request.method)) hr = E_INVALIDARG;
  if (SUCCEEDED(hr) && !request.content_type.empty()) hr = CheckHeader("Content-Type", request.content_type);
  if (FAILED(hr)) {
    client_error_ = kHttpClientErrorSend;
    return hr;
  }

  // Broken off before anything went: the server cannot have received it.
  if (sys::InterruptRequested()) {
    client_error_ = kHttpClientErrorConnect;
    return kExchangeInterrupted;
  }
  const bool proxied = !proxy_host_.empty();
  const std::string& peer_host = proxied ? proxy_host_ : url.host;
  const uint16_t peer_port = proxied ? proxy_port_ : url.port;
  const uint64_t body_size = request.body_source ? request.body_source->Size() : request.body.size();
  const bool sends_length = body_size != 0 || request.method == "POST" || request.method == "PUT";
  std::string authorization;
  std::string proxy_authorization;
  for (int rounds = 0;;) {
    std::string head =
        request.method + " " + (proxied ? url.AbsoluteForm() : url.path_and_query) + " HTTP/1.1\r\n";
    head += "Host: " + url.HostHeader() + "\r\n";
    if (!proxy_authorization.empty()) head += "Proxy-Authorization: " + proxy_authorization + "\r\n";
    if (!authorization.empty()) head += "Authorization: " + authorization + "\r\n";
    for (const HttpHeader& header : extra) head += header.name + ": " + header.value + "\r\n";
    if (!request.content_type.empty()) {
      head += "Content-Type: " + std::string(TrimHeaderValue(request.content_type)) + "\r\n";
    }
    if (sends_length) head += "Content-Length: " + std::to_string(body_size) + "\r\n";
    head += "\r\n";

    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms_);
    HttpAnswer answer;
    bool reusable = false;
    // A kept connection first; when the peer turns out to have closed it before a byte of
    // answer came, the request goes once more on a new connection: always when it could not
    // be written whole (the server cannot have acted on it), else only when it may be repeated.
    for (int attempt = 0;; ++attempt) {
      Connection connection(deadline);
      const bool fresh = attempt > 0 || !connection.TakeKept(peer_host, peer_port);
      if (fresh) {
        hr = connection.Connect(peer_host, peer_port);
        if (FAILED(hr)) {
          client_error_ = kHttpClientErrorConnect;
          return hr;
        }
      }
      if (attempt == 0) ++requests_sent_;
      hr = connection.Send(head);
      if (SUCCEEDED(hr)) hr = request.body_source ? connection.SendBody(*request.body_source) : connection.Send(request.body);
      if (FAILED(hr)) {
        if (!fresh && ClosedByPeer(hr) && !connection.received()) continue;
        // A server may answer before it has read the body (a body too large for it) and
        // close: its answer, when one came, says what happened better than the cut send.
        if (!ClosedByPeer(hr) || FAILED(ReadAnswer(connection, request.method, request.sink, &answer, &reusable))) {
          client_error_ = kHttpClientErrorSend;
          return hr;
        }
        break;
      }
      hr = ReadAnswer(connection, request.method, request.sink, &answer, &reusable);
      if (FAILED(hr)) {
        if (!fresh && ClosedByPeer(hr) && !connection.received() && request.repeatable) continue;
        client_error_ = kHttpClientErrorRead;
        return hr;
      }
      if (reusable) connection.Keep(peer_host, peer_port);
      break;
    }
    answer_ = std::move(answer);

    const bool proxy_challenge = answer_.status == 407;
    if ((answer_.status != 401 && !proxy_challenge) || rounds == kMaxAuthRounds) break;
    std::vector<AuthChallenge> challenges;
    const char* challenge_header = proxy_challenge ? "Proxy-Authenticate" : "WWW-Authenticate";
    for (const HttpHeader& header : answer_.headers) {
      // A malformed header still gives the challenges before its fault.
      if (EqualsIgnoreCase(header.name, challenge_header))
        (void)ParseAuthChallenges(header.value, &challenges);
    }
    std::string credentials;
    bool answered = false;
    for (const AuthChallenge& challenge : challenges) {
      const AuthEntry* entry = nullptr;
      for (const AuthEntry& candidate : auth_) {
        if (EqualsIgnoreCase(candidate.scheme, challenge.scheme)) entry = &candidate;
      }
      if (!entry) continue;
      // The first challenge with a registered scheme decides; a failure (a cancelled
      // callback among them) ends the exchange with the challenging answer.
      answered =
          SUCCEEDED(entry->object->Authenticate(challenge, proxy_challenge, entry->info, &credentials));
      break;
    }
    if (!answered) break;
    (proxy_challenge ? proxy_authorization : authorization) = std::move(credentials);
    ++rounds;
  }
  client_error_ = answer_.status >= 400 ? kHttpClientErrorServer : kHttpClientErrorNone;
  return S_OK;
}

}  // namespace zelvo::net

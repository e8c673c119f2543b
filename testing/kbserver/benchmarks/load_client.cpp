/*
 * Sends prepared HTTP requests to a server on loopback over blocking sockets and times the
 * answers. RunLoad gives each client thread its own Connection, which sends a request and reads
 * the whole answer before sending the next. Fill is the one place that adds socket bytes to
 * buffer_; Read and ReadChunks take answers off its front and leave any surplus for the next Read.
 * A Connection has no locking, so it belongs to one thread at a time.
 */
#include "testing/kbserver/benchmarks/load_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <strings.h>
#include <thread>
#include <vector>

namespace zelvo::kbserver::load {

namespace {

using Clock = std::chrono::steady_clock;

// The value of a header in head (name without letter case); "" when absent.
std::string HeaderValue(std::string_view head, std::string_view name) {
  // The search starts at the first CRLF, which skips the status line.
  size_t line = head.find("\r\n");
  while (line != std::string_view::npos && line + 2 < head.size()) {
    const size_t start = line + 2;
    const size_t end = head.find("\r\n", start);
    std::string_view text = head.substr(start, end == std::string_view::npos ? end : end - start);
    const size_t colon = text.find(':');
    // Comparing the colon's position with the name's length rules out longer names that share a
    // prefix and keeps strncasecmp inside the line.
    if (colon == name.size() && strncasecmp(text.data(), name.data(), name.size()) == 0) {
      text.remove_prefix(colon + 1);
      while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
      return std::string(text);
    }
    line = end;
  }
  return {};
}

}  // namespace

Connection::Connection(uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // Without TCP_NODELAY the kernel may hold back a request's short last segment until earlier data
  // is acknowledged, and that wait would count as server time.
  int yes = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

Connection::~Connection() {
  if (fd_ >= 0) ::close(fd_);
}

bool Connection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE would by
    // default end the whole benchmark process.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Waits for one piece of data and appends it. False covers the deadline, an error and the peer's
// close alike.
bool Connection::Fill(Clock::time_point deadline) {
  pollfd readable{fd_, POLLIN, 0};
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0 || ::poll(&readable, 1, static_cast<int>(left)) <= 0) return false;
  char chunk[64 * 1024];
  ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  buffer_.append(chunk, static_cast<size_t>(n));
  return true;
}

bool Connection::Read(Answer* answer, std::chrono::milliseconds timeout) {
  // One deadline covers head and body together, so slow pieces don't each renew the timeout.
  const Clock::time_point deadline = Clock::now() + timeout;
  size_t end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (!Fill(deadline)) return false;
  }
  // The last header keeps its CRLF here, while the erase below also drops the blank line.
  answer->head = buffer_.substr(0, end + 2);
  // In "HTTP/1.1 200 OK" the code starts at offset 9, after the version and a space.
  answer->status = buffer_.size() > 12 ? atoi(buffer_.c_str() + 9) : 0;
  buffer_.erase(0, end + 4);
  if (strncasecmp(HeaderValue(answer->head, "Transfer-Encoding").c_str(), "chunked", 7) == 0) {
    return ReadChunks(answer, deadline);
  }
  const std::string length_text = HeaderValue(answer->head, "Content-Length");
  if (length_text.empty()) {
    // Up to the end of the stream.
    while (Fill(deadline)) {
    }
    answer->body = std::move(buffer_);
    // A moved-from string has unspecified content, so it is emptied explicitly.
    buffer_.clear();
    return true;
  }
  const size_t length = strtoull(length_text.c_str(), nullptr, 10);
  while (buffer_.size() < length) {
    if (!Fill(deadline)) return false;
  }
  answer->body = buffer_.substr(0, length);
  buffer_.erase(0, length);
  return true;
}

// For "4\r\nabcd\r\n0\r\n\r\n" pos goes 3, 9, 12, 14: size line, data with its CRLF, zero chunk,
// closing blank line.
bool Connection::ReadChunks(Answer* answer, Clock::time_point deadline) {
  answer->body.clear();
  size_t pos = 0;  // what of buffer_ is read
  // The next line of buffer_ from pos, without its CRLF.
  auto line = [&](std::string* text) {
    size_t end;
    while ((end = buffer_.find("\r\n", pos)) == std::string::npos) {
      if (!Fill(deadline)) return false;
    }
    text->assign(buffer_, pos, end - pos);
    pos = end + 2;
    return true;
  };
  std::string text;
  for (;;) {
    if (!line(&text)) return false;
    // Sizes are hexadecimal; parsing stops at the first other character, so a chunk extension
    // after ";" is ignored.
    const size_t size = strtoull(text.c_str(), nullptr, 16);
    if (size == 0) break;
    while (buffer_.size() - pos < size + 2) {
      // What is read is dropped from the buffer as it grows, so that it stays a few chunks.
      buffer_.erase(0, pos);
      pos = 0;
      if (!Fill(deadline)) return false;
    }
    answer->body.append(buffer_, pos, size);
    pos += size + 2;
  }
  // Trailer lines may follow the zero chunk; they are read and dropped up to the blank line, or
  // they would begin the next answer.
  do {
    if (!line(&text)) return false;
  } while (!text.empty());
  buffer_.erase(0, pos);
  return true;
}

// Data that arrives while waiting is thrown away and doesn't reach buffer_.
bool Connection::ClosedWithin(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    pollfd readable{fd_, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || ::poll(&readable, 1, static_cast<int>(left)) <= 0) return false;
    char chunk[16 * 1024];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return true;
  }
}

// Each line in headers must bring its own CRLF, since the blank line that ends the head is added
// right after.
std::string PostRequest(std::string_view target, std::string_view body, std::string_view headers) {
  std::string request = "POST ";
  request += target;
  request += " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: ";
  request += std::to_string(body.size());
  request += "\r\n";
  request += headers;
  request += "\r\n";
  request += body;
  return request;
}

LoadResult RunLoad(uint16_t port, const std::string& request, int clients, uint64_t per_client) {
  std::atomic<uint64_t> answers{0}, failures{0}, bytes{0};
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&] {
      Connection connection(port);
      uint64_t done = 0;
      Answer answer;
      for (; done < per_client && connection.connected(); ++done) {
        if (!connection.Send(request) || !connection.Read(&answer, std::chrono::seconds(120))) break;
        ++answers;
        bytes += answer.body.size();
        // An answer with another status counts both as an answer and as a failure.
        if (answer.status != 200) ++failures;
      }
      // Requests left undone count as failures: a client that breaks off after 120 of 500 adds
      // 380, and one that never connected adds all 500.
      failures += per_client - done;
    });
  }
  // The threads use this function's locals by reference, so all must finish before the totals are
  // read; the time therefore includes connecting and the slowest client.
  for (std::thread& thread : threads) thread.join();
  LoadResult result;
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.answers = answers;
  result.failures = failures;
  result.bytes = bytes;
  return result;
}

}  // namespace zelvo::kbserver::load

// The four client kinds side by side: each failure of the exchange gives the same client
// error state whatever the kind, and no kind lets a header value forge request lines.
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/net/interrupt.h"
#include "platform/net/tests/net_test_support.h"
#include "testing/hr_matchers.h"
#include "testing/http/http_test_server.h"
#include "testing/private_namespaces.h"

namespace zelvo::net {
namespace {

using test::AllKinds;
using test::ClientKind;
using test::Exchange;
using zelvo::testing::HttpReply;
using zelvo::testing::HttpTestServer;
using zelvo::testing::RecordedRequest;

constexpr DWORD kShortTimeoutMs = 200;

TEST(ClientKinds, EachFailureGivesTheSameClientErrorState) {
  struct Case {
    const char* name;
    HttpReply reply;
    bool refused_port;
    bool succeeds;
    int status;
    HttpClientError state;
    const char* body;
  };
  const Case kCases[] = {
      {"200 with body", HttpReply::Text(200, "<ok/>"), false, true, 200, kHttpClientErrorNone, "<ok/>"},
      {"500 with a fault body", HttpReply::Text(500, "<Fault/>", "text/xml"), false, true, 500,
       kHttpClientErrorServer, "<Fault/>"},
      {"404", HttpReply::Text(404, "missing"), false, true, 404, kHttpClientErrorServer, "missing"},
      {"refused port", HttpReply{}, true, false, -1, kHttpClientErrorConnect, ""},
      {"closed without an answer", HttpReply::CloseWithoutAnswer(), false, false, -1, kHttpClientErrorRead,
       ""},
      {"cut body", HttpReply::CutBody(std::string(4000, 'b')), false, false, -1, kHttpClientErrorRead, ""},
      {"chunked body", HttpReply::Chunked("<chunked answer/>", 4), false, true, 200, kHttpClientErrorNone,
       "<chunked answer/>"},
      {"garbage", HttpReply::Raw("garbage\r\n\r\n"), false, false, -1, kHttpClientErrorRead, ""},
      {"malformed chunk size",
       HttpReply::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n"), false,
       false, -1, kHttpClientErrorRead, ""},
      {"body over the limit", HttpReply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 268435457\r\n\r\nabc"),
       false, false, -1, kHttpClientErrorRead, ""},
  };
  HttpTestServer server;
  const std::string refused_url = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/soap";
  for (const ClientKind& kind : AllKinds()) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
      server.Handle("POST", "/soap", [&](const RecordedRequest&) { return c.reply; });
      Exchange result = kind.post(c.refused_port ? refused_url : server.Url("/soap"), "", "", "<E/>", 0);
      EXPECT_EQ(c.succeeds, SUCCEEDED(result.hr)) << HResultName(result.hr);
      EXPECT_EQ(c.status, result.status);
      EXPECT_EQ(c.state, result.client_error);
      EXPECT_EQ(c.body, result.body);
    }
  }
}

std::atomic<bool> g_interrupted{false};
bool TestInterrupted() { return g_interrupted; }

// The program's interrupt breaks off a wait for an answer the server holds, in every kind,
// well before any time-out: told as a failure while reading (the request went). Set before
// the exchange, nothing is sent.
TEST(ClientKinds, AnInterruptBreaksOffAWaitInEveryKind) {
  HttpTestServer server;
  std::atomic<int> received{0};
  server.Handle("POST", "/held", [&](const RecordedRequest&) {
    ++received;
    return HttpReply::Slow(std::chrono::minutes(10), HttpReply::Text(200, "late"));
  });
  sys::SetInterruptCheck(&TestInterrupted);
  for (const ClientKind& kind : AllKinds()) {
    SCOPED_TRACE(kind.name);
    g_interrupted = false;
    const int before = received;
    std::chrono::steady_clock::time_point pressed{};
    std::thread interrupter([&] {
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (received == before && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      pressed = std::chrono::steady_clock::now();
      g_interrupted = true;
    });
    Exchange result = kind.post(server.Url("/held"), "", "", "x", 0);
    const auto returned = std::chrono::steady_clock::now();
    interrupter.join();
    EXPECT_HR(kExchangeInterrupted, result.hr);
    EXPECT_EQ(kHttpClientErrorRead, result.client_error);
    EXPECT_EQ(before + 1, received.load());
    // Within a second of the interrupt, with room for a busy machine.
    EXPECT_LT(returned - pressed, std::chrono::seconds(2));

    // Already set: nothing goes.
    result = kind.post(server.Url("/held"), "", "", "x", 0);
    EXPECT_TRUE(FAILED(result.hr));
    EXPECT_EQ(before + 1, received.load());
  }
  sys::SetInterruptCheck(nullptr);
  g_interrupted = false;
}

// Whether fd has something to read within limit.
bool Readable(int fd, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(limit.count())) > 0;
}

// Runs post, with the interrupt set once began() (run on a thread of its own) tells that its
// wait has begun: what post gave, and how long after the interrupt it returned.
struct Interrupted {
  Exchange result;
  std::chrono::steady_clock::duration after{};
};
Interrupted InterruptOnceBegun(const std::function<void()>& began, const std::function<Exchange()>& post) {
  g_interrupted = false;
  sys::SetInterruptCheck(&TestInterrupted);
  std::chrono::steady_clock::time_point pressed{};
  std::thread interrupter([&] {
    began();
    pressed = std::chrono::steady_clock::now();
    g_interrupted = true;
  });
  Interrupted outcome;
  outcome.result = post();
  const auto returned = std::chrono::steady_clock::now();
  interrupter.join();
  outcome.after = returned - pressed;
  sys::SetInterruptCheck(nullptr);
  g_interrupted = false;
  return outcome;
}

// A TLS handshake with a server that takes the connection and never answers: broken off by
// the interrupt, as failing to connect (nothing of the request went). The socket client has
// no TLS.
TEST(ClientKinds, AnInterruptBreaksOffATlsHandshake) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
  ASSERT_EQ(0, ::listen(listener, 8));
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/soap";
  for (const ClientKind& kind : AllKinds()) {
    if (std::string(kind.name) == "SOCKETS") continue;
    SCOPED_TRACE(kind.name);
    int accepted = -1;
    // Begun once the client's hello has come.
    const Interrupted outcome = InterruptOnceBegun(
        [&] {
          if (Readable(listener, std::chrono::seconds(30)))
            accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
          if (accepted >= 0) Readable(accepted, std::chrono::seconds(30));
        },
        [&] { return kind.post(url, "", "", "x", 0); });
    if (accepted >= 0) ::close(accepted);
    EXPECT_HR(kExchangeInterrupted, outcome.result.hr);
    EXPECT_EQ(kHttpClientErrorConnect, outcome.result.client_error);
    EXPECT_LT(outcome.after, std::chrono::seconds(2));
  }
  ::close(listener);
}

// In a child of fork(): gives this process a name server of its own, on the loopback port 53
// of a network namespace of its own, that takes every question and answers none; the
// resolver waits for it up to its time-out, 10 s. The server's socket, or -1 when the system
// does not allow it.
int HoldNameLookups() {
  if (!zelvo::testing::EnterPrivateNamespaces(CLONE_NEWNS | CLONE_NEWNET)) return -1;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  // The resolver's settings, mounted over the system's for this process only; the file itself
  // goes at once.
  const char* temp = getenv("TMPDIR");
  std::string conf = std::string(temp && *temp ? temp : "/tmp") + "/zelvo-resolv-XXXXXX";
  const int conf_fd = ::mkstemp(conf.data());
  if (conf_fd < 0) return -1;
  constexpr std::string_view kConf = "nameserver 127.0.0.1\noptions timeout:10 attempts:1\n";
  const bool written = ::write(conf_fd, kConf.data(), kConf.size()) == static_cast<ssize_t>(kConf.size());
  ::close(conf_fd);
  const bool mounted = written && ::mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
  ::unlink(conf.c_str());
  return mounted ? fd : -1;
}

// A name server that does not answer holds no kind beyond the interrupt: the lookup is broken
// off as failing to connect, within a second.
TEST(ClientKinds, AnInterruptBreaksOffANameLookup) {
  int pipe_fds[2];
  ASSERT_EQ(0, ::pipe2(pipe_fds, O_CLOEXEC));
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    const int questions = HoldNameLookups();
    if (questions < 0) _exit(77);
    std::ostringstream report;
    for (const ClientKind& kind : AllKinds()) {
      char drop[512];
      while (::recv(questions, drop, sizeof drop, 0) > 0) {
      }
      const Interrupted outcome = InterruptOnceBegun(
          [&] { Readable(questions, std::chrono::seconds(30)); },
          [&] { return kind.post("http://zelvo-held.test:8080/soap", "", "", "x", 60000); });
      report << kind.name << ' ' << static_cast<uint32_t>(outcome.result.hr) << ' '
             << outcome.result.client_error << ' '
             << std::chrono::duration_cast<std::chrono::milliseconds>(outcome.after).count() << '\n';
    }
    const std::string text = report.str();
    _exit(::write(pipe_fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  ASSERT_GT(child, 0);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no namespaces of a test's own here";
  ASSERT_EQ(0, WEXITSTATUS(status));
  std::istringstream lines(text);
  for (const ClientKind& kind : AllKinds()) {
    std::string name;
    uint32_t hr = 0;
    long client_error = -1, after_ms = -1;
    lines >> name >> hr >> client_error >> after_ms;
    SCOPED_TRACE(name);
    EXPECT_EQ(kind.name, name);
    EXPECT_HR(kExchangeInterrupted, static_cast<HRESULT>(hr));
    EXPECT_EQ(kHttpClientErrorConnect, client_error);
    EXPECT_LT(after_ms, 2000);
  }
}

TEST(ClientKinds, ASlowAnswerTimesOutWhileReadingWhereTheKindHasATimeout) {
  HttpTestServer server;
  server.Handle("POST", "/slow", [](const RecordedRequest&) {
    return HttpReply::Slow(std::chrono::milliseconds(3000), HttpReply::Text(200, "late"));
  });
  for (const ClientKind& kind : AllKinds()) {
    // XMLHTTP has no time-out a caller can set; its own is an hour.
    if (std::string(kind.name) == "MSXML") continue;
    SCOPED_TRACE(kind.name);
    const auto start = std::chrono::steady_clock::now();
    Exchange result = kind.post(server.Url("/slow"), "", "", "x", kShortTimeoutMs);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_HR(HRESULT_FROM_WIN32(ERROR_INTERNET_TIMEOUT), result.hr);
    EXPECT_EQ(kHttpClientErrorRead, result.client_error);
    EXPECT_EQ(-1, result.status);
    EXPECT_LT(elapsed, std::chrono::milliseconds(2000));
  }
}

TEST(ClientKinds, ASlowAnswerWithinTheTimeoutIsRead) {
  HttpTestServer server;
  server.Handle("POST", "/slow", [](const RecordedRequest&) {
    return HttpReply::Slow(std::chrono::milliseconds(50), HttpReply::Text(200, "late"));
  });
  for (const ClientKind& kind : AllKinds()) {
    SCOPED_TRACE(kind.name);
    Exchange result = kind.post(server.Url("/slow"), "", "", "x", 2000);
    EXPECT_HR(S_OK, result.hr);
    EXPECT_EQ("late", result.body);
  }
}

TEST(ClientKinds, AServerThatSendsAByteAtATimeIsCutOffWhenTheTimeOutIsSpent) {
  HttpTestServer server;
  // About seven seconds of answer, never silent for more than 50 ms.
  server.Handle("POST", "/trickle", [](const RecordedRequest&) {
    return HttpReply::Trickle("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'x'),
                              std::chrono::milliseconds(50));
  });
  for (const ClientKind& kind : AllKinds()) {
    // XMLHTTP has no time-out a caller can set; its own is an hour.
    if (std::string(kind.name) == "MSXML") continue;
    SCOPED_TRACE(kind.name);
    const auto start = std::chrono::steady_clock::now();
    Exchange result = kind.post(server.Url("/trickle"), "", "", "x", 500);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_HR(HRESULT_FROM_WIN32(ERROR_INTERNET_TIMEOUT), result.hr);
    EXPECT_EQ(kHttpClientErrorRead, result.client_error);
    EXPECT_EQ(-1, result.status);
    EXPECT_LT(elapsed, std::chrono::milliseconds(3000));
  }
}

TEST(ClientKinds, NoCallerHeaderChangesHowTheRequestIsFramed) {
  struct Case {
    const char* name;
    const char* value;
  };
  const Case kCases[] = {
      {"Content-Length", "0"},
      {"content-length", "100"},
      {"Transfer-Encoding", "chunked"},
      {"Host", "elsewhere.example"},
  };
  HttpTestServer server;
  server.Handle("POST", "/soap", [](const RecordedRequest&) { return HttpReply::Text(200, "ok"); });
  for (const ClientKind& kind : AllKinds()) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
      EXPECT_HR(E_INVALIDARG, kind.post(server.Url("/soap"), c.name, c.value, "<E/>", 0).hr);
    }
  }
  EXPECT_EQ(0u, server.RequestCount());
}

TEST(ClientKinds, NoHeaderValueOrNameForgesARequestLine) {
  struct Case {
    std::string name;
    std::string value;
  };
  const Case kCases[] = {
      {"SOAPAction", "a\nX-Injected: 1"},
      {"SOAPAction", "a\rX-Injected: 1"},
      {"SOAPAction", "a\r\n\tX-Injected: 1"},
      {"SOAPAction", std::string("a\0X-Injected: 1", 15)},
      {"SOAP Action", "a"},
      {"SOAPAction\nX-Injected", "a"},
  };
  HttpTestServer server;
  server.Handle("POST", "/soap", [](const RecordedRequest&) { return HttpReply::Text(200, "ok"); });
  for (const ClientKind& kind : AllKinds()) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
      Exchange result = kind.post(server.Url("/soap"), c.name, c.value, "x", 0);
      EXPECT_HR(E_INVALIDARG, result.hr);
    }
  }
  EXPECT_EQ(0u, server.RequestCount());

  // The object kinds also refuse a value that carries a whole further line (the text kinds
  // take CRLF as their separator between lines, each one then checked).
  for (const ClientKind& kind : AllKinds()) {
    if (std::string(kind.name) != "MSXML" && std::string(kind.name) != "WINHTTP") continue;
    SCOPED_TRACE(kind.name);
    EXPECT_HR(E_INVALIDARG,
              kind.post(server.Url("/soap"), "SOAPAction", "\"a\"\r\nX-Injected: 1", "x", 0).hr);
    EXPECT_HR(E_INVALIDARG, kind.post(server.Url("/soap"), "X-Injected: 1\r\nSOAPAction", "a", "x", 0).hr);
  }
  EXPECT_EQ(0u, server.RequestCount());
}

TEST(ClientKinds, AValueEndingInALineEndIsSentWithoutIt) {
  HttpTestServer server;
  server.Handle("POST", "/soap", [](const RecordedRequest&) { return HttpReply::Text(200, "ok"); });
  for (const ClientKind& kind : AllKinds()) {
    SCOPED_TRACE(kind.name);
    server.ClearRequests();
    Exchange result = kind.post(server.Url("/soap"), "SOAPAction", "\"urn:zelvo#Version\"\r\n", "x", 0);
    ASSERT_HR(S_OK, result.hr);
    RecordedRequest seen = server.LastRequest();
    EXPECT_EQ("\"urn:zelvo#Version\"", seen.Header("SOAPAction"));
    EXPECT_EQ(1u, seen.HeaderCount("SOAPAction"));
  }
}

TEST(ClientKinds, HttpsIsRefusedBySocketsAndAttemptedByTheOthers) {
  // A plain HTTP server cannot complete a TLS handshake: the curl kinds fail to connect.
  HttpTestServer server;
  const std::string url = "https://" + server.HostPort() + "/soap";
  for (const ClientKind& kind : AllKinds()) {
    SCOPED_TRACE(kind.name);
    Exchange result = kind.post(url, "", "", "x", 2000);
    EXPECT_TRUE(FAILED(result.hr));
    EXPECT_EQ(kHttpClientErrorConnect, result.client_error);
  }
}

}  // namespace
}  // namespace zelvo::net

// The four client kinds side by side: each failure of the exchange gives the same client
// error state whatever the kind, and no kind lets a header value forge request lines.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/net/interrupt.h"
#include "platform/net/tests/net_test_support.h"
#include "testing/hr_matchers.h"
#include "testing/http/http_test_server.h"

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
  SetInterruptCheck(&TestInterrupted);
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
  SetInterruptCheck(nullptr);
  g_interrupted = false;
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

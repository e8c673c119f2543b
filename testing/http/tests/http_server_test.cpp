// The loopback server as the stand-in knowledge server's listener: what it does with request
// bodies whose length could be read two ways, and with clients that hold connections without
// sending requests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/http/http_test_server.h"
#include "testing/kbserver/benchmarks/load_client.h"

namespace zelvo::testing {
namespace {

using kbserver::load::Answer;
using kbserver::load::Connection;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A server that echoes request bodies and counts what its handler saw.
class EchoServer {
 public:
  explicit EchoServer(const HttpServerOptions& options = {}) : server(options) {
    server.SetDefaultHandler([this](const RecordedRequest& request) {
      ++handled;
      return HttpReply::Text(200, request.body);
    });
  }
  HttpTestServer server;
  std::atomic<int> handled{0};
};

std::string Request(std::string_view framing_headers, std::string_view body) {
  return "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(framing_headers) + "\r\n" + std::string(body);
}

// One request on a connection of its own, answered within three seconds.
bool Ask(uint16_t port, const std::string& request, Answer* answer) {
  Connection connection(port);
  return connection.connected() && connection.Send(request) && connection.Read(answer, 20s);
}

TEST(HttpServerFramingTest, ABodyLengthThatReadsTwoWaysIsRefused) {
  EchoServer echo;
  struct Case {
    const char* what;
    std::string headers;
    int status;
    const char* why;  // in the 400 answer's text
  };
  const Case cases[] = {
      {"one Content-Length", "Content-Length: 5\r\n", 200, ""},
      {"chunked alone", "Transfer-Encoding: chunked\r\n", 200, ""},
      {"the same Content-Length twice", "Content-Length: 5\r\nContent-Length: 5\r\n", 400, "more than once"},
      {"the same length listed twice", "Content-Length: 5, 5\r\n", 400, "more than once"},
      {"two Content-Length values", "Content-Length: 5\r\nContent-Length: 3\r\n", 400, "differ"},
      {"a list of two lengths", "Content-Length: 5, 3\r\n", 400, "differ"},
      {"a signed length", "Content-Length: +5\r\n", 400, "not a number"},
      {"an empty length", "Content-Length: \r\nContent-Length: 5\r\n", 400, "not a number"},
      {"chunked and a length", "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", 400,
       "both Transfer-Encoding and Content-Length"},
      {"a length and chunked", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", 400,
       "both Transfer-Encoding and Content-Length"},
      {"a coding that is not chunked", "Transfer-Encoding: gzip\r\n", 400, "other than chunked"},
      {"chunked twice", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", 400,
       "other than chunked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool chunked = c.headers.find("chunked") != std::string::npos &&
                         c.headers.find("Content-Length") == std::string::npos;
    const std::string body = chunked ? "5\r\nhello\r\n0\r\n\r\n" : "hello";
    Connection connection(echo.server.port());
    ASSERT_TRUE(connection.Send(Request(c.headers, body)));
    Answer answer;
    ASSERT_TRUE(connection.Read(&answer, 20s));
    EXPECT_EQ(c.status, answer.status) << answer.head;
    if (c.status == 200) {
      EXPECT_EQ("hello", answer.body);
      continue;
    }
    EXPECT_NE(std::string::npos, answer.body.find(c.why)) << answer.body;
    // Nothing after the refused head is read as a request of its own.
    EXPECT_TRUE(connection.ClosedWithin(20s));
  }
  EXPECT_EQ(2, echo.handled.load());
}

TEST(HttpServerFramingTest, BytesReadAsAConnectionIs) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> bodies;  // of the requests read whole
    int refusal;
  };
  const std::string chunked = Request("Transfer-Encoding: chunked\r\n", "2\r\nab\r\n1;x=y\r\nc\r\n0\r\n\r\n");
  const Case cases[] = {
      {"nothing", "", {}, 0},
      {"pipelined requests", Request("Content-Length: 2\r\n", "ok") + "\r\n" + chunked + "GET / HTTP/1.1\r\n\r\n",
       {"ok", "abc", ""}, 0},
      {"a cut head", "GET / HTTP/1.1\r\nHost", {}, 400},
      {"a cut body after a whole request", chunked + Request("Content-Length: 9\r\n", "corto"), {"abc"}, 400},
      {"a body past the limit", Request("Content-Length: 17\r\n", std::string(17, 'x')), {}, 413},
      {"chunks past the limit", Request("Transfer-Encoding: chunked\r\n", "11\r\n"), {}, 413},
      {"lengths that differ", Request("Content-Length: 2\r\nContent-Length: 3\r\n", "abc"), {}, 400},
      {"a chunk size that is no number", Request("Transfer-Encoding: chunked\r\n", "zz\r\n"), {}, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpRequestsRead read = ReadRequestsFromBytes(c.bytes, 16);
    std::vector<std::string> bodies;
    for (const RecordedRequest& request : read.requests) bodies.push_back(request.body);
    EXPECT_EQ(c.bodies, bodies);
    EXPECT_EQ(c.refusal, read.refusal);
  }
}

TEST(HttpServerStreamTest, AProducedBodyIsSentAsItIsWritten) {
  HttpTestServer server;
  // 100,000 bytes in pieces of 1,000, then, for /fails, a failure half way.
  auto produce = [](bool fails) {
    return [fails](const HttpBodyWriter& write) {
      for (int i = 0; i < 100; ++i) {
        if (fails && i == 50) return false;
        if (!write(std::string(1000, static_cast<char>('a' + i % 26)))) return false;
      }
      return true;
    };
  };
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += std::string(1000, static_cast<char>('a' + i % 26));
  for (bool fails : {false, true}) {
    server.Handle("", fails ? "/fails" : "/stream", [&produce, fails](const RecordedRequest&) {
      HttpReply reply;
      reply.headers.emplace_back("Content-Type", "text/plain");
      reply.stream = produce(fails);
      return reply;
    });
  }
  struct Case {
    const char* what;
    std::string request;
    bool chunked;
    std::string body;
    bool kept;  // the connection serves another request
  };
  const Case cases[] = {
      {"HTTP/1.1", "GET /stream HTTP/1.1\r\nHost: x\r\n\r\n", true, expected, true},
      {"HTTP/1.0", "GET /stream HTTP/1.0\r\n\r\n", false, expected, false},
      {"HEAD", "HEAD /stream HTTP/1.1\r\nHost: x\r\n\r\n", false, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Connection connection(server.port());
    ASSERT_TRUE(connection.Send(c.request));
    Answer answer;
    ASSERT_TRUE(connection.Read(&answer, 20s));
    EXPECT_EQ(200, answer.status);
    EXPECT_EQ(c.chunked, answer.head.find("Transfer-Encoding: chunked") != std::string::npos) << answer.head;
    if (c.body != "" || !c.chunked) {
      EXPECT_EQ(c.body.size(), answer.body.size());
      EXPECT_TRUE(c.body == answer.body);
    }
    if (c.kept) {
      ASSERT_TRUE(connection.Send("GET /stream HTTP/1.1\r\nHost: x\r\n\r\n"));
      ASSERT_TRUE(connection.Read(&answer, 20s));
      EXPECT_TRUE(expected == answer.body);
    } else {
      EXPECT_TRUE(connection.ClosedWithin(20s));
    }
  }
  // A producer that fails cuts the answer: no closing chunk, the connection closed.
  Connection connection(server.port());
  ASSERT_TRUE(connection.Send("GET /fails HTTP/1.1\r\nHost: x\r\n\r\n"));
  Answer answer;
  EXPECT_FALSE(connection.Read(&answer, 2s));
}

TEST(HttpServerConnectionsTest, IdleConnectionsGiveWayToARequest) {
  struct Case {
    const char* what;
    size_t max_connections;
    size_t per_client;
    int idle;
  };
  const Case cases[] = {
      {"the defaults, more idle connections than the cap", HttpServerOptions{}.max_connections,
       HttpServerOptions{}.max_connections_per_client, 600},
      {"a small cap in all", 16, 256, 100},
      {"a small cap per client", 512, 16, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpServerOptions options;
    options.max_connections = c.max_connections;
    options.max_connections_per_client = c.per_client;
    // The idle connections would give way by themselves at the header deadline: set far off,
    // so that a loaded machine's slowness is never taken for it.
    options.header_deadline = 60s;
    EchoServer echo(options);
    std::vector<std::unique_ptr<Connection>> idle;
    for (int i = 0; i < c.idle; ++i) {
      idle.push_back(std::make_unique<Connection>(echo.server.port()));
      ASSERT_TRUE(idle.back()->connected());
      // Every other one sends a part of a head, then nothing.
      if (i % 2) {
        ASSERT_TRUE(idle.back()->Send("POST /echo HTTP/1.1\r\nHost: 127"));
      }
    }
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < 3; ++i) {
      Answer answer;
      ASSERT_TRUE(Ask(echo.server.port(), Request("Content-Length: 2\r\n", "ok"), &answer));
      EXPECT_EQ(200, answer.status) << answer.head;
      EXPECT_EQ("ok", answer.body);
    }
    // Served as soon as the server has taken the connections that came first, long before the
    // header deadline.
    EXPECT_LT(Clock::now() - start, 30s);
    // The oldest idle connections were closed to make room.
    EXPECT_TRUE(idle.front()->ClosedWithin(20s));
  }
}

TEST(HttpServerConnectionsTest, OneNewConnectionClosesOneIdleConnection) {
  // Both caps reached at once (every client here is 127.0.0.1): making room under the cap per
  // client also makes room under the cap in all, so only the oldest idle connection goes.
  HttpServerOptions options;
  options.max_connections = 2;
  options.max_connections_per_client = 2;
  EchoServer echo(options);
  Connection oldest(echo.server.port());
  std::this_thread::sleep_for(50ms);
  Connection younger(echo.server.port());
  std::this_thread::sleep_for(50ms);
  Answer answer;
  Connection newcomer(echo.server.port());
  ASSERT_TRUE(newcomer.Send(Request("Content-Length: 2\r\n", "ok")));
  ASSERT_TRUE(newcomer.Read(&answer, 20s));
  EXPECT_EQ("ok", answer.body);
  EXPECT_TRUE(oldest.ClosedWithin(20s));
  ASSERT_TRUE(younger.Send(Request("Content-Length: 4\r\n", "sigo")));
  ASSERT_TRUE(younger.Read(&answer, 20s));
  EXPECT_EQ("sigo", answer.body);
}

TEST(HttpServerConnectionsTest, AConnectionAtWorkIsNotClosedToMakeRoom) {
  HttpServerOptions options;
  options.max_connections_per_client = 2;
  HttpTestServer server(options);
  server.Handle("GET", "/slow", [](const RecordedRequest&) {
    std::this_thread::sleep_for(300ms);
    return HttpReply::Text(200, "slow");
  });
  Connection first(server.port()), second(server.port());
  ASSERT_TRUE(first.Send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(second.Send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"));
  std::this_thread::sleep_for(100ms);
  // Both connections are at work: the third is refused rather than either cut.
  Answer answer;
  ASSERT_TRUE(Ask(server.port(), "GET /slow HTTP/1.1\r\nHost: x\r\n\r\n", &answer));
  EXPECT_EQ(503, answer.status);
  for (Connection* connection : {&first, &second}) {
    ASSERT_TRUE(connection->Read(&answer, 20s));
    EXPECT_EQ("slow", answer.body);
  }
}

// A thousand requests at once from one address, far past both caps, on connections the server
// accepts faster than it reads them: every request is answered, served or refused with 503 and
// a time to come back, and none finds its connection closed without an answer.
TEST(HttpServerConnectionsTest, EveryRequestOfABurstFromOneAddressIsAnswered) {
  EchoServer echo;
  // Each answer takes a while, as the knowledge server's do: connections stay at work while
  // the others come.
  echo.server.SetDefaultHandler([&echo](const RecordedRequest& request) {
    ++echo.handled;
    std::this_thread::sleep_for(200ms);
    return HttpReply::Text(200, request.body);
  });
  constexpr int kRequests = 1000;
  std::atomic<bool> go{false};
  std::atomic<int> served{0}, busy{0}, unanswered{0}, other{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kRequests; ++i) {
    clients.emplace_back([&] {
      while (!go) std::this_thread::yield();
      Connection connection(echo.server.port());
      // A connection told to make room may have closed before the request went: its answer
      // came first.
      connection.Send(Request("Content-Length: 2\r\n", "ok"));
      Answer answer;
      if (!connection.Read(&answer, 30s)) {
        ++unanswered;
      } else if (answer.status == 200 && answer.body == "ok") {
        ++served;
      } else if (answer.status == 503 && answer.head.find("Retry-After: ") != std::string::npos) {
        ++busy;
      } else {
        ++other;
      }
    });
  }
  go = true;
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(0, unanswered.load());
  EXPECT_EQ(0, other.load());
  EXPECT_EQ(kRequests, served + busy);
  EXPECT_GT(served.load(), 0);
  EXPECT_EQ(served.load(), echo.handled.load());
}

TEST(HttpServerConnectionsTest, AConnectionMustSendItsHeadSoonButMayIdleBetweenRequests) {
  HttpServerOptions options;
  options.header_deadline = 300ms;
  EchoServer echo(options);
  Connection silent(echo.server.port()), partial(echo.server.port()), kept(echo.server.port());
  ASSERT_TRUE(partial.Send("POST /echo HTTP/1.1\r\nHost: 127"));
  Answer answer;
  ASSERT_TRUE(kept.Send(Request("Content-Length: 2\r\n", "ok")));
  ASSERT_TRUE(kept.Read(&answer, 20s));
  EXPECT_EQ(200, answer.status);

  // A connection that sends nothing is closed without an answer, one that sends part of a
  // head is answered 408.
  EXPECT_TRUE(silent.ClosedWithin(20s));
  ASSERT_TRUE(partial.Read(&answer, 20s));
  EXPECT_EQ(408, answer.status);
  EXPECT_TRUE(partial.ClosedWithin(20s));
  // A kept connection silent for longer than the header deadline between requests goes on.
  std::this_thread::sleep_for(400ms);
  ASSERT_TRUE(kept.Send(Request("Content-Length: 4\r\n", "otro")));
  ASSERT_TRUE(kept.Read(&answer, 20s));
  EXPECT_EQ("otro", answer.body);
}

}  // namespace
}  // namespace zelvo::testing

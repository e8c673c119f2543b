// The socket client against the loopback server: what goes on the wire, proxies, and the
// 401/407 rounds with realms and credential callbacks.
#include "platform/net/socket_http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/net/tests/net_test_support.h"
#include "testing/hr_matchers.h"
#include "testing/http/http_test_server.h"

namespace zelvo::net {
namespace {

using test::Echo;
using test::RecordingCredentials;
using zelvo::testing::HttpReply;
using zelvo::testing::HttpTestServer;
using zelvo::testing::RecordedRequest;

// The text in extra_headers is a run of complete header lines, so each one needs its own CRLF.
// Content-Type travels in its own field, and Content-Length is left to the client, which derives
// it from the body. Tests below compare these header values literally, so a change here has to be
// made there too.
SocketRequest SoapPost(std::string body) {
  SocketRequest request;
  request.method = "POST";
  request.extra_headers = "SOAPAction: \"urn:zelvo#Version\"\r\nUser-Agent: ZELVO-Tembro/3.0\r\n";
  request.content_type = "text/xml; charset=utf-8";
  request.body = std::move(body);
  return request;
}

// The baseline for a plain exchange: the first half checks what the caller gets back, the second
// what the server recorded, and the end reads the same answer again as a stream.
TEST(SocketHttpClient, SendsOneHttp11RequestWithTheCallersHeadersAndBody) {
  HttpTestServer server;
  server.Handle("POST", "/soap", &Echo);
  SocketHttpClient client;
  ASSERT_HR(S_OK, client.Navigate(server.Url("/soap?Handler=ZKnowledgeBase"), SoapPost("<Envelope/>")));
  EXPECT_EQ(200, client.GetStatus());
  EXPECT_EQ(kHttpClientErrorNone, client.client_error());
  EXPECT_EQ("echo:<Envelope/>", client.answer().Body());
  // The pointer is checked with ASSERT because the next line dereferences it. The two spellings of
  // the name show that header lookup ignores case.
  ASSERT_NE(nullptr, client.answer().Header("content-type"));
  EXPECT_EQ("text/xml", *client.answer().Header("Content-Type"));

  ASSERT_EQ(1u, server.RequestCount());
  RecordedRequest seen = server.LastRequest();
  EXPECT_EQ("POST", seen.method);
  EXPECT_EQ("/soap?Handler=ZKnowledgeBase", seen.target);
  EXPECT_EQ("HTTP/1.1", seen.version);
  EXPECT_EQ(server.HostPort(), seen.Header("Host"));
  // "<Envelope/>" is 11 bytes long, and the client computed the length itself, since SoapPost sets
  // none.
  EXPECT_EQ("11", seen.Header("Content-Length"));
  EXPECT_EQ("text/xml; charset=utf-8", seen.Header("Content-Type"));
  EXPECT_EQ("\"urn:zelvo#Version\"", seen.Header("SOAPAction"));
  EXPECT_EQ("ZELVO-Tembro/3.0", seen.Header("User-Agent"));
  EXPECT_FALSE(seen.HasHeader("Authorization"));
  EXPECT_EQ("<Envelope/>", seen.body);

  ComPtr<IStream> stream;
  ASSERT_HR(S_OK, client.GetReadStream(stream.Out()));
  char buffer[64];
  ULONG read = 0;
  // One Read is enough here: the answer has 16 bytes and the buffer 64. The body was already
  // looked at through answer(), so this also shows that doing so does not use it up.
  ASSERT_HR(S_OK, stream->Read(buffer, sizeof buffer, &read));
  EXPECT_EQ("echo:<Envelope/>", std::string(buffer, read));
}

/// Takes the bodies of the statuses it is given, or fails at its first bytes with refusal.
class TakingSink final : public BodySink {
 public:
  explicit TakingSink(int status, HRESULT refusal = S_OK) : status_(status), refusal_(refusal) {}
  // Called with the answer's head, before its body is taken. Clearing taken here keeps only the
  // body of the latest answer offered when one sink sees several.
  bool Wants(const HttpAnswer& head) override {
    ++offered;
    taken.clear();
    return head.status == status_;
  }
  // The refusal is tested before anything is appended, so a refusing sink leaves taken empty. The
  // code returned here is expected to come out of Navigate unchanged.
  HRESULT Take(std::string_view bytes) override {
    if (FAILED(refusal_)) return refusal_;
    taken.append(bytes);
    return S_OK;
  }

  int offered = 0;
  std::string taken;

 private:
  int status_;
  HRESULT refusal_;
};

// Each raw answer is read twice, once into the client's own answer and once through a sink, and
// both must give the same result. A new case therefore covers both paths by itself.
TEST(SocketHttpClient, ReadsEveryFormOfBodyAndRefusesMalformedOnes) {
  struct Case {
    const char* name;
    std::string raw;
    HRESULT expected;
    const char* body;
  };
  // The single header line is over 70 * 1024 = 71680 bytes long, which is more than the client
  // accepts as a head.
  const std::string huge_head = "HTTP/1.1 200 OK\r\nX-Big: " + std::string(70 * 1024, 'x') + "\r\n\r\n";
  // Chunk sizes are hexadecimal: in the first case 3 gives "abc" and 000A gives ten digits, while
  // the extension and the trailer stay out of the body. In the cut case 10 means 16 bytes, of
  // which 3 arrive. Chunk size 10000001 is 268435457 in decimal, the same value as in "length over
  // the limit", so both framings meet one bound. A size of sixteen F digits counts as invalid data
  // and not as too large.
  const Case kCases[] = {
      {"chunked with extension and trailer",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: "
       "chunked\r\n\r\n3;ext=1\r\nabc\r\n000A\r\n0123456789\r\n0\r\nX-T: 1\r\n\r\n",
       S_OK, "abc0123456789"},
      {"up to the close", "HTTP/1.1 200 OK\r\n\r\nuntil close", S_OK, "until close"},
      {"interim answer first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
       S_OK, "ok"},
      {"no body on 204", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", S_OK, ""},
      {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n",
       HRESULT_FROM_WIN32(ERROR_INVALID_DATA), ""},
      {"chunk over the limit", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000001\r\nabc",
       kAnswerTooLarge, ""},
      {"chunk size of 64 bits",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFF\r\nabc",
       HRESULT_FROM_WIN32(ERROR_INVALID_DATA), ""},
      {"chunk without its line end",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcdef\r\n0\r\n\r\n",
       HRESULT_FROM_WIN32(ERROR_INVALID_DATA), ""},
      {"chunked body cut", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc",
       HRESULT_FROM_WIN32(ERROR_INTERNET_CONNECTION_ABORTED), ""},
      {"length over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 268435457\r\n\r\nabc", kAnswerTooLarge, ""},
      {"length of 2 GB", "HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\nabc", kAnswerTooLarge, ""},
      {"lengths that disagree", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
       HRESULT_FROM_WIN32(ERROR_INVALID_DATA), ""},
      {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n",
       HRESULT_FROM_WIN32(ERROR_INVALID_DATA), ""},
      {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", HRESULT_FROM_WIN32(ERROR_INVALID_DATA), ""},
      {"head too large", huge_head, HRESULT_FROM_WIN32(ERROR_INVALID_DATA), ""},
      {"header without a colon", "HTTP/1.1 200 OK\r\nbroken\r\n\r\n", HRESULT_FROM_WIN32(ERROR_INVALID_DATA),
       ""},
  };
  HttpTestServer server;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The path is registered again for each case, and the new handler has to replace the last one.
    // The lambda holds c by reference, which works because kCases is declared before the server
    // and so outlives it.
    server.Handle("", "/raw", [&](const RecordedRequest&) { return HttpReply::Raw(c.raw); });
    SocketHttpClient client;
    EXPECT_HR(c.expected, client.Navigate(server.Url("/raw"), SoapPost("x")));
    if (SUCCEEDED(c.expected)) {
      EXPECT_EQ(c.body, client.answer().Body());
      EXPECT_EQ(kHttpClientErrorNone, client.client_error());
    } else {
      // The status is -1 even where a valid "200 OK" line had arrived before the body failed, so a
      // caller cannot mistake a broken answer for a complete one.
      EXPECT_EQ(kHttpClientErrorRead, client.client_error());
      EXPECT_EQ(-1, client.GetStatus());
    }
    // The same bytes, bounded the same way, when a sink takes the body as it comes.
    TakingSink sink(200);
    SocketRequest request = SoapPost("x");
    request.sink = &sink;
    SocketHttpClient streaming;
    EXPECT_HR(c.expected, streaming.Navigate(server.Url("/raw"), request));
    // Holds for all cases: a body the sink took is not kept a second time, the 204 has none, and a
    // failed read leaves nothing behind.
    EXPECT_TRUE(streaming.answer().Body().empty());
    // The 204 case is skipped here because the sink wants only status 200 and declines it.
    if (SUCCEEDED(c.expected) && streaming.GetStatus() == 200) {
      EXPECT_EQ(c.body, sink.taken);
    }
  }
}

// Two sides of the sink's contract: a declined body goes to the answer as if there were no sink,
// and a failing Take ends the exchange with the sink's own code.
TEST(SocketHttpClient, ASinkTakesOnlyTheBodiesItWantsAndItsFailureEndsTheRead) {
  HttpTestServer server;
  server.Handle("", "/ok", [](const RecordedRequest&) {
    return HttpReply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
  });
  server.Handle("", "/fault", [](const RecordedRequest&) {
    return HttpReply::Raw("HTTP/1.1 500 Error\r\nContent-Length: 5\r\n\r\nfault");
  });
  {
    TakingSink sink(200);
    SocketRequest request = SoapPost("x");
    request.sink = &sink;
    SocketHttpClient client;
    // An HTTP 500 is still a completed exchange, so Navigate returns S_OK and the error shows only
    // in the status.
    EXPECT_HR(S_OK, client.Navigate(server.Url("/fault"), request));
    EXPECT_EQ(1, sink.offered);
    EXPECT_EQ("", sink.taken);
    EXPECT_EQ("fault", client.answer().Body());  // declined: the answer keeps it
  }
  {
    TakingSink sink(200, E_ABORT);
    SocketRequest request = SoapPost("x");
    request.sink = &sink;
    SocketHttpClient client;
    EXPECT_HR(E_ABORT, client.Navigate(server.Url("/ok"), request));
    EXPECT_EQ(kHttpClientErrorRead, client.client_error());
  }
}

// The kept connection belongs to the thread and the server, not to the client object. The counts
// build on one another through the test, so the order of its steps matters.
TEST(SocketHttpClient, RequestsOfAThreadToOneServerShareOneConnection) {
  HttpTestServer server;
  HttpTestServer other;
  server.Handle("POST", "/soap", &Echo);
  other.Handle("POST", "/soap", &Echo);
  // Clients made and dropped per request, as each call to the knowledge server makes one,
  // with a second server in between.
  for (int i = 0; i < 4; ++i) {
    // The client dies at the end of each pass, yet the four passes must leave one connection per
    // server. Going to the other server in between must not push out the first connection.
    SocketHttpClient client;
    ASSERT_HR(S_OK, client.Navigate(server.Url("/soap"), SoapPost("a" + std::to_string(i))));
    EXPECT_EQ("echo:a" + std::to_string(i), client.answer().Body());
    ASSERT_HR(S_OK, client.Navigate(other.Url("/soap"), SoapPost("b")));
  }
  EXPECT_EQ(1u, server.ConnectionCount());
  EXPECT_EQ(1u, other.ConnectionCount());
  for (const RecordedRequest& seen : server.Requests()) {
    // The server numbers its connections from 1. No Connection header is expected because HTTP/1.1
    // connections persist by default.
    EXPECT_EQ(1u, seen.connection);
    EXPECT_FALSE(seen.HasHeader("Connection"));
  }

  // Another thread has a connection of its own.
  std::thread([&] {
    SocketHttpClient client;
    EXPECT_HR(S_OK, client.Navigate(server.Url("/soap"), SoapPost("t")));
  }).join();
  // Read after the join, so the thread's request is finished: one connection from the loop and one
  // from the thread make 2.
  EXPECT_EQ(2u, server.ConnectionCount());
  // An answer that announces the close leaves the connection to the server.
  server.Handle("POST", "/closing", [](const RecordedRequest&) {
    HttpReply reply = HttpReply::Text(200, "last");
    // Makes the server close after this answer, so the connection the loop left behind cannot be
    // used again.
    reply.close = true;
    return reply;
  });
  SocketHttpClient client;
  // This request still travels on the first connection. The next one finds it gone and opens
  // number 3, which both checks below confirm.
  ASSERT_HR(S_OK, client.Navigate(server.Url("/closing"), SoapPost("x")));
  ASSERT_HR(S_OK, client.Navigate(server.Url("/soap"), SoapPost("y")));
  EXPECT_EQ(3u, server.ConnectionCount());
  EXPECT_EQ(3u, server.LastRequest().connection);
}

TEST(SocketHttpClient, AConnectionTheServerClosedWhileIdleIsReplacedWithoutASecondSend) {
  zelvo::testing::HttpServerOptions options;
  // Short enough that the server drops the kept connection soon after the first answer.
  options.idle_timeout = std::chrono::milliseconds(50);
  HttpTestServer server(options);
  server.Handle("POST", "/soap", &Echo);
  SocketHttpClient client;
  ASSERT_HR(S_OK, client.Navigate(server.Url("/soap"), SoapPost("first")));
  // Until the server has closed the idle connection (at most 30 s on a loaded machine).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls instead of sleeping for a fixed time, so a fast machine goes on at once. The ASSERT
  // after the loop tells a real close from a deadline that ran out.
  while (server.OpenConnectionCount() != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(0u, server.OpenConnectionCount());
  ASSERT_HR(S_OK, client.Navigate(server.Url("/soap"), SoapPost("second")));
  EXPECT_EQ("echo:second", client.answer().Body());
  // requests_sent() covers the latest Navigate only: it is 1 although this client has navigated
  // twice. A dead connection found only after sending would have made it 2.
  EXPECT_EQ(1, client.requests_sent());
  EXPECT_EQ(2u, server.RequestCount());
  EXPECT_EQ(2u, server.ConnectionCount());
}

// The server reads the second request on the kept connection and closes it without a byte
// of answer, or cuts its answer short: only a request that may be repeated goes again, and
// only when no byte of answer came.
TEST(SocketHttpClient, AKeptConnectionLostUnderARequestResendsOnlyWhatMayBeRepeated) {
  struct Case {
    const char* name;
    // A plain function pointer, so the table can hold static functions and lambdas without
    // captures, but no lambda that captures.
    HttpReply (*second)();
    bool repeatable;
    HRESULT expected;
    // Counts the successful first request too: 3 is first, lost and resent, while 2 is first and
    // lost with no resend.
    size_t requests_seen;
  };
  const HRESULT kAborted = HRESULT_FROM_WIN32(ERROR_INTERNET_CONNECTION_ABORTED);
  const HRESULT kReset = HRESULT_FROM_WIN32(ERROR_INTERNET_CONNECTION_RESET);
  // The last case is the subtle one: the request may be repeated, but part of the answer has
  // already arrived, so the client must report the loss and not send again.
  const Case kCases[] = {
      {"closed before an answer, repeatable", &HttpReply::CloseWithoutAnswer, true, S_OK, 3},
      {"closed before an answer, changes data", &HttpReply::CloseWithoutAnswer, false, kAborted, 2},
      {"answer cut short, repeatable", [] { return HttpReply::CutBody("0123456789"); }, true, kAborted, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new server per case starts its request and connection counts at zero, which the exact
    // numbers below rely on.
    HttpTestServer server;
    // Atomic because the handler runs on another thread while the test thread is blocked in
    // Navigate.
    std::atomic<int> calls{0};
    server.Handle("POST", "/soap", [&](const RecordedRequest& request) {
      // Only the second call misbehaves. The first sets up the kept connection, and a resend
      // arrives as the third call and is echoed normally.
      return ++calls == 2 ? c.second() : Echo(request);
    });
    SocketRequest request = SoapPost("x");
    request.repeatable = c.repeatable;
    SocketHttpClient client;
    ASSERT_HR(S_OK, client.Navigate(server.Url("/soap"), request));
    const HRESULT hr = client.Navigate(server.Url("/soap"), request);
    if (SUCCEEDED(c.expected)) {
      EXPECT_HR(S_OK, hr);
      EXPECT_EQ("echo:x", client.answer().Body());
      // The kept connection was lost, so the resend had to open another: two in all.
      EXPECT_EQ(2u, server.ConnectionCount());
    } else {
      // The close may reach the client as an end or as a reset.
      EXPECT_TRUE(hr == kAborted || hr == kReset) << std::hex << hr;
      EXPECT_EQ(kHttpClientErrorRead, client.client_error());
      EXPECT_EQ(-1, client.GetStatus());
    }
    EXPECT_EQ(c.requests_seen, server.RequestCount());
  }
}

TEST(SocketHttpClient, ThroughAProxySendsTheAbsoluteUri) {
  HttpTestServer proxy;
  proxy.EnableProxy();
  proxy.Handle("POST", "/kb", &Echo);
  SocketHttpClient client;
  ASSERT_HR(S_OK, client.SetProxy("127.0.0.1", proxy.port()));
  // The origin named in the URL is never contacted: only the proxy is.
  const std::string url = "http://kb.invalid:8080/kb?Handler=x";
  // Names under .invalid are reserved and never resolve, so this can only succeed when the client
  // connects to the proxy without looking up the origin.
  ASSERT_HR(S_OK, client.Navigate(url, SoapPost("body")));
  EXPECT_EQ(200, client.GetStatus());
  RecordedRequest seen = proxy.LastRequest();
  // A proxy gets the whole URL as request target, query included, while Host names the origin and
  // not the proxy.
  EXPECT_EQ(url, seen.target);
  EXPECT_EQ("kb.invalid:8080", seen.Header("Host"));

  // An empty host goes direct again: the origin form reaches the proxy-mode server, which refuses it.
  ASSERT_HR(S_OK, client.SetProxy("", 0));
  ASSERT_HR(S_OK, client.Navigate(proxy.Url("/kb"), SoapPost("body")));
  // The refusal is itself a proper HTTP answer, so Navigate succeeded and only the status shows
  // it. The target below proves that the client went back to the origin form.
  EXPECT_EQ(400, client.GetStatus());
  EXPECT_EQ("/kb", proxy.LastRequest().target);

  // A host with a space or a line break, or a named host with port 0, is refused when it is set,
  // before any request could use it. Port 0 is accepted above only because the host is empty.
  EXPECT_HR(E_INVALIDARG, client.SetProxy("proxy host", 8080));
  EXPECT_HR(E_INVALIDARG, client.SetProxy("proxy\r\nX: 1", 8080));
  EXPECT_HR(E_INVALIDARG, client.SetProxy("proxy", 0));
}

// Text that would alter the request's framing must be refused, not cleaned up and sent.
TEST(SocketHttpClient, RefusesForgedRequestPartsBeforeSendingAnything) {
  HttpTestServer server;
  // The empty method also lets through requests that do not use POST, so the handler does not
  // depend on the method a forged request ends up with.
  server.Handle("", "/soap", &Echo);
  struct Case {
    const char* name;
    std::string url;
    SocketRequest request;
    // The stage at which the refusal is reported: a bad URL fails as a connect error, a bad
    // method, content type or header text as a send error.
    HttpClientError state;
  };
  SocketRequest forged_type = SoapPost("x");
  forged_type.content_type = "text/xml\r\nX-Injected: 1";
  SocketRequest forged_method = SoapPost("x");
  // Written out as it stands, this would end one request to /other at the blank line and begin a
  // second with the last POST.
  forged_method.method = "POST /other HTTP/1.1\r\nX-Injected: 1\r\n\r\nPOST";
  SocketRequest forged_header = SoapPost("x");
  // A bare line feed counts as a line break for many HTTP parsers, so checking for CRLF alone
  // would let the second header through.
  forged_header.extra_headers = "SOAPAction: a\nX-Injected: 1\r\n";
  SocketRequest folded_header = SoapPost("x");
  // A line that begins with a space is the old folded form, which continues the value of the
  // header above it. The client refuses it although its line ends are correct.
  folded_header.extra_headers = "SOAPAction: a\r\n X-Injected: 1\r\n";
  const Case kCases[] = {
      {"content type", server.Url("/soap"), forged_type, kHttpClientErrorSend},
      {"method", server.Url("/soap"), forged_method, kHttpClientErrorSend},
      {"lone line feed in header text", server.Url("/soap"), forged_header, kHttpClientErrorSend},
      {"continuation line", server.Url("/soap"), folded_header, kHttpClientErrorSend},
      {"URL", server.Url("/soap HTTP/1.1\r\nX-Injected: 1\r\n"), SoapPost("x"), kHttpClientErrorConnect},
      {"https URL", "https://" + server.HostPort() + "/soap", SoapPost("x"), kHttpClientErrorConnect},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SocketHttpClient client;
    EXPECT_HR(E_INVALIDARG, client.Navigate(c.url, c.request));
    EXPECT_EQ(c.state, client.client_error());
  }
  // Checked once after the loop, so it covers all cases: not one of them reached the server.
  EXPECT_EQ(0u, server.RequestCount());
}

// Gives each test an echoing server and a client with Basic registered. A test then sets what the
// server demands and what the callback knows, and compares the two sides.
class SocketAuthTest : public ::testing::Test {
 protected:
  SocketAuthTest() {
    server_.Handle("POST", "/kb/soap", &Echo);
    // The same object plays two parts: basic_ tells it the realm, and the registration below makes
    // it the source of user and password. The realm has to come first, because
    // RecordingCredentials looks up its entry by the last realm set.
    basic_.SetRealmCallback(&credentials_);
    // EXPECT and not ASSERT, because googletest's fatal assertions return from the function and
    // cannot be used in a constructor.
    EXPECT_HR(S_OK, client_.AddAuthObj("BASIC", &basic_, &credentials_));
  }

  // The order of the members matters: client_ comes last and is destroyed first, while the objects
  // registered with it by address still exist.
  HttpTestServer server_;
  RecordingCredentials credentials_;
  BasicAuthObject basic_;
  SocketHttpClient client_;
};

TEST_F(SocketAuthTest, RightCredentialsForTheRealmPassInOneRound) {
  // The quotes inside the realm have to be escaped in the challenge header. The callback must get
  // them back unescaped, or the lookup in realms would find an empty entry.
  server_.RequireBasicAuth("/kb", "Knowledge \"main\"", "ana", "s3cret");
  credentials_.realms["Knowledge \"main\""] = {"ana", "s3cret"};
  ASSERT_HR(S_OK, client_.Navigate(server_.Url("/kb/soap"), SoapPost("<E/>")));
  EXPECT_EQ(200, client_.GetStatus());
  EXPECT_EQ("echo:<E/>", client_.answer().Body());
  // One request without credentials, answered by 401, and one with them.
  EXPECT_EQ(2, client_.requests_sent());
  EXPECT_EQ((std::vector<std::string>{"realm:Knowledge \"main\"", "user", "password"}), credentials_.calls);

  std::vector<RecordedRequest> seen = server_.Requests();
  ASSERT_EQ(2u, seen.size());
  // Credentials are not volunteered: they go out only after the server has asked.
  EXPECT_FALSE(seen[0].HasHeader("Authorization"));
  EXPECT_EQ("Basic " + zelvo::testing::Base64Encode("ana:s3cret"), seen[1].Header("Authorization"));
  // The request is sent whole again, body and headers included.
  EXPECT_EQ("<E/>", seen[1].body);
  EXPECT_EQ("\"urn:zelvo#Version\"", seen[1].Header("SOAPAction"));
}

TEST_F(SocketAuthTest, WrongCredentialsEndAfterTheBoundedRounds) {
  server_.RequireBasicAuth("/kb", "kb", "ana", "s3cret");
  credentials_.realms["kb"] = {"ana", "wrong"};
  ASSERT_HR(S_OK, client_.Navigate(server_.Url("/kb/soap"), SoapPost("x")));
  EXPECT_EQ(401, client_.GetStatus());
  EXPECT_EQ(kHttpClientErrorServer, client_.client_error());
  EXPECT_EQ("authentication required", client_.answer().Body());
  // The first request carries no credentials, and each round after it adds one more, hence the +
  // 1. Without the bound, a wrong password would be sent forever.
  EXPECT_EQ(static_cast<size_t>(SocketHttpClient::kMaxAuthRounds + 1), server_.RequestCount());
}

TEST_F(SocketAuthTest, ACancelledCallbackEndsAtOnce) {
  server_.RequireBasicAuth("/kb", "kb", "ana", "s3cret");
  // With a failing code set, Copy returns it before looking at the buffer, after the call has been
  // recorded. So "user" appears in calls, and the password is never asked for.
  credentials_.fail_with = HRESULT_FROM_WIN32(1331);
  ASSERT_HR(S_OK, client_.Navigate(server_.Url("/kb/soap"), SoapPost("x")));
  EXPECT_EQ(401, client_.GetStatus());
  EXPECT_EQ(kHttpClientErrorServer, client_.client_error());
  // No second request goes out; the caller gets the 401 that was already there.
  EXPECT_EQ(1u, server_.RequestCount());
  EXPECT_EQ((std::vector<std::string>{"realm:kb", "user"}), credentials_.calls);
}

// One server acts as proxy and origin, so its request list shows both challenges in order.
TEST_F(SocketAuthTest, ProxyThenServerChallengesAreAnsweredPerRealm) {
  server_.EnableProxy();
  server_.RequireProxyAuth("gateway", "proxyuser", "proxypass");
  server_.RequireBasicAuth("/kb", "kb", "ana", "s3cret");
  credentials_.realms["gateway"] = {"proxyuser", "proxypass"};
  credentials_.realms["kb"] = {"ana", "s3cret"};
  ASSERT_HR(S_OK, client_.SetProxy("127.0.0.1", server_.port()));
  ASSERT_HR(S_OK, client_.Navigate("http://kb.invalid/kb/soap", SoapPost("x")));
  EXPECT_EQ(200, client_.GetStatus());
  EXPECT_EQ((std::vector<std::string>{"realm:gateway", "user", "password", "realm:kb", "user", "password"}),
            credentials_.calls);
  std::vector<RecordedRequest> seen = server_.Requests();
  // The first request is bare and gets the proxy's challenge, the second answers it and gets the
  // server's, and the third answers both.
  ASSERT_EQ(3u, seen.size());
  EXPECT_FALSE(seen[0].HasHeader("Proxy-Authorization"));
  EXPECT_EQ("Basic " + zelvo::testing::Base64Encode("proxyuser:proxypass"),
            seen[2].Header("Proxy-Authorization"));
  // The last request must carry both headers: dropping the proxy's credentials while answering the
  // server would bring the first challenge back.
  EXPECT_EQ("Basic " + zelvo::testing::Base64Encode("ana:s3cret"), seen[2].Header("Authorization"));
  EXPECT_EQ("http://kb.invalid/kb/soap", seen[2].target);
}

TEST_F(SocketAuthTest, BasicIsChosenAmongChallengesThatNameOtherSchemes) {
  server_.RequireBasicAuth("/kb", "kb", "ana", "s3cret");
  // No objects are registered for these two schemes, so the client has to pass over them and find
  // Basic instead of giving up.
  server_.SetExtraChallenges({"Negotiate", "NTLM"});
  credentials_.realms["kb"] = {"ana", "s3cret"};
  ASSERT_HR(S_OK, client_.Navigate(server_.Url("/kb/soap"), SoapPost("x")));
  EXPECT_EQ(200, client_.GetStatus());
}

TEST_F(SocketAuthTest, CredentialsLongerThanTheFirstBufferAreAskedAgain) {
  // Longer than the buffer the client offers first. Copy then stores 701, the length with its
  // terminator, and returns E_OUTOFMEMORY; the client asks again with enough room, which is why
  // "password" is recorded twice below.
  const std::string password(700, 'p');
  server_.RequireBasicAuth("/kb", "kb", "ana", password);
  credentials_.realms["kb"] = {"ana", password};
  ASSERT_HR(S_OK, client_.Navigate(server_.Url("/kb/soap"), SoapPost("x")));
  EXPECT_EQ(200, client_.GetStatus());
  EXPECT_EQ((std::vector<std::string>{"realm:kb", "user", "password", "password"}), credentials_.calls);
}

TEST_F(SocketAuthTest, ChallengesWithoutARegisteredSchemeAreLeftAsTheyAre) {
  server_.RequireBasicAuth("/kb", "kb", "ana", "s3cret");
  credentials_.realms["kb"] = {"ana", "s3cret"};
  // Registered as "BASIC" and removed as "basic": scheme names ignore case. The second call
  // returns false because nothing is left to remove.
  EXPECT_TRUE(client_.RemoveAuthObj("basic"));
  EXPECT_FALSE(client_.RemoveAuthObj("basic"));
  ASSERT_HR(S_OK, client_.Navigate(server_.Url("/kb/soap"), SoapPost("x")));
  EXPECT_EQ(401, client_.GetStatus());
  EXPECT_EQ(1u, server_.RequestCount());
  // Without a scheme to answer with, the callbacks are not touched, not even to set the realm.
  EXPECT_TRUE(credentials_.calls.empty());
}

TEST_F(SocketAuthTest, BasicRefusesOverlongRealmsAndUserNamesWithAColon) {
  // One character over the limit. The refusal comes before the realm callback, so calls stays
  // empty although the challenge itself is Basic.
  server_.RequireBasicAuth("/kb", std::string(BasicAuthObject::kMaxRealmChars + 1, 'r'), "ana", "s3cret");
  ASSERT_HR(S_OK, client_.Navigate(server_.Url("/kb/soap"), SoapPost("x")));
  EXPECT_EQ(401, client_.GetStatus());
  EXPECT_TRUE(credentials_.calls.empty());

  HttpTestServer other;
  other.Handle("POST", "/kb/soap", &Echo);
  other.RequireBasicAuth("/kb", "kb", "ana", "s3cret");
  // Basic joins user and password with a colon, and the receiver splits at the first one:
  // "a:na:s3cret" would be read as user "a" with password "na:s3cret". The client sends nothing
  // instead, so the other server sees one request.
  credentials_.realms["kb"] = {"a:na", "s3cret"};
  ASSERT_HR(S_OK, client_.Navigate(other.Url("/kb/soap"), SoapPost("x")));
  EXPECT_EQ(401, client_.GetStatus());
  EXPECT_EQ(1u, other.RequestCount());
}

TEST(SocketHttpClientAuth, NtlmCannotBeRegisteredHere) {
  SocketHttpClient client;
  NtlmAuthObject ntlm;
  RecordingCredentials credentials;
  EXPECT_HR(HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), client.AddAuthObj("NTLM", &ntlm, nullptr));
  // The object counts as well as the name: an NTLM object is refused under the name "BASIC" too.
  EXPECT_HR(HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), client.AddAuthObj("BASIC", &ntlm, &credentials));
  // A refused registration leaves no entry behind.
  EXPECT_FALSE(client.RemoveAuthObj("NTLM"));
  BasicAuthObject basic;
  EXPECT_HR(E_POINTER, client.AddAuthObj("BASIC", nullptr, &credentials));
  // A scheme name must be a single token, so one with a space is refused even with a valid object.
  EXPECT_HR(E_INVALIDARG, client.AddAuthObj("BA SIC", &basic, &credentials));
}

}  // namespace
}  // namespace zelvo::net

// Header checks, URLs, authentication challenges and the answer stream: the pieces every
// client kind relies on before and after the wire.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/net/http_answer.h"
#include "platform/net/http_auth.h"
#include "platform/net/http_headers.h"
#include "platform/net/http_url.h"
#include "platform/net/socket_http_client.h"
#include "testing/hr_matchers.h"

namespace zelvo::net {
namespace {

// Feeds literal text to the header, URL and challenge parsers and to the answer reader, and checks
// both the HRESULT and what each call left in its output. No network is needed: the bytes of an
// answer are handed over as a string. Tables pair an input with its expected result, and
// SCOPED_TRACE names the row in a failure. Several tests reuse an output object across calls, so
// they also pin down what a failed call does to earlier contents.
TEST(HeaderCheck, RefusesAnythingThatWouldStartAnotherLine) {
  struct Case {
    std::string name;
    std::string value;
    HRESULT expected;
  };
  // Framing names are matched whole and without regard to case: "content-length" and "HOST" are
  // refused while "X-Host" passes. The NUL rows give std::string an explicit length, since a plain
  // literal would end at the NUL and test only "a".
  const Case kCases[] = {
      {"SOAPAction", "\"urn:x#Version\"", S_OK},
      {"SOAPAction", "\"urn:x#Version\"\r\n", S_OK},  // a closing line end is dropped
      {"User-Agent", "  spaced  ", S_OK},
      {"X-Empty", "", S_OK},
      {"X-A", "a\r\nX-Injected: 1", E_INVALIDARG},
      {"X-A", "a\nX-Injected: 1", E_INVALIDARG},
      {"X-A", "a\rX-Injected: 1", E_INVALIDARG},
      {"X-A", "a\r\n\r\nGET / HTTP/1.1", E_INVALIDARG},
      {"X-A", std::string("a\0b", 3), E_INVALIDARG},
      {"X-A", std::string("a\0", 2), E_INVALIDARG},
      {"X-A\r\nX-Injected", "1", E_INVALIDARG},
      {"Bad Name", "v", E_INVALIDARG},
      {"Bad:Name", "v", E_INVALIDARG},
      {"", "v", E_INVALIDARG},
      // The client frames the request itself.
      {"Content-Length", "0", E_INVALIDARG},
      {"content-length", "10", E_INVALIDARG},
      {"Transfer-Encoding", "chunked", E_INVALIDARG},
      {"HOST", "elsewhere", E_INVALIDARG},
      {"X-Host", "fine", S_OK},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "name '" << c.name << "' value '" << c.value << "'");
    EXPECT_HR(c.expected, CheckHeader(c.name, c.value));
  }
}

TEST(HeaderText, SplitsLinesAndRefusesForgedOnes) {
  std::vector<HttpHeader> headers;
  // The blank line in the middle yields no header and does not end the parse, and the last line
  // counts without a closing CRLF, so three headers come out. Spaces around a value are trimmed,
  // quotes are kept.
  ASSERT_HR(S_OK,
            ParseHeaderText("SOAPAction: \"a\"\r\nUser-Agent:  ZELVO-Tembro/3.0 \r\n\r\nX-Last:z", &headers));
  ASSERT_EQ(3u, headers.size());
  EXPECT_EQ("SOAPAction", headers[0].name);
  EXPECT_EQ("\"a\"", headers[0].value);
  EXPECT_EQ("ZELVO-Tembro/3.0", headers[1].value);
  EXPECT_EQ("X-Last", headers[2].name);
  EXPECT_EQ("z", headers[2].value);

  const std::string kRefused[] = {
      "X-A: a\nX-B: b\r\n",     // a lone LF
      "X-A: a\rX-B: b\r\n",     // a lone CR
      "X-A: a\r\n folded\r\n",  // a continuation line
      "no colon here\r\n",
      "Bad Name: v\r\n",
      std::string("X-A: a\0b\r\n", 10),
      "SOAPAction: a\r\nContent-Length: 5\r\n",  // the client frames the request
  };
  for (const std::string& text : kRefused) {
    SCOPED_TRACE(text);
    // The list starts non-empty so that the check below proves a refusal clears it. The
    // Content-Length row goes further: its first line is valid, yet that header must not be left
    // behind either.
    headers = {{"stale", "value"}};
    EXPECT_HR(E_INVALIDARG, ParseHeaderText(text, &headers));
    EXPECT_TRUE(headers.empty());
  }
}

TEST(HttpUrlParse, TakesHttpAndHttpsOnlyAndNoControlCharacters) {
  // The defaults let refused rows give just a URL and a result.
  struct Case {
    const char* url;
    HRESULT expected;
    const char* host = "";
    int port = 0;
    const char* path = "";
    const char* host_header = "";
  };
  // The port defaults to 80 or 443 by scheme, and the Host header names it only when it differs:
  // "host:80" gives "host", while 8080 stays. IPv6 brackets are dropped from the host but return
  // in the Host header. A missing path becomes "/", also before a query, so "?q=1#frag" turns into
  // "/?q=1" with the fragment gone. Ports 0 and 65536 fall just outside the valid range.
  const Case kCases[] = {
      {"http://kb.example/cgi-bin/Colbrey.dll?Handler=ZKnowledgeBase", S_OK, "kb.example", 80,
       "/cgi-bin/Colbrey.dll?Handler=ZKnowledgeBase", "kb.example"},
      {"HTTPS://kb.example", S_OK, "kb.example", 443, "/", "kb.example"},
      {"http://127.0.0.1:8080?q=1#frag", S_OK, "127.0.0.1", 8080, "/?q=1", "127.0.0.1:8080"},
      {"http://user:pw@host:80/p", S_OK, "host", 80, "/p", "host"},
      {"http://[::1]:81/p", S_OK, "::1", 81, "/p", "[::1]:81"},
      {"ftp://host/", E_INVALIDARG},
      {"file:///etc/passwd", E_INVALIDARG},
      {"http:///path", E_INVALIDARG},
      {"http://host:0/", E_INVALIDARG},
      {"http://host:65536/", E_INVALIDARG},
      {"http://host:8x/", E_INVALIDARG},
      {"http://host/a b", E_INVALIDARG},
      {"http://host/a\r\nX-Injected: 1", E_INVALIDARG},
      {"http://host/\x7f", E_INVALIDARG},
      {"host/path", E_INVALIDARG},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    HttpUrl url;
    ASSERT_HR(c.expected, ParseHttpUrl(c.url, &url));
    // A refused URL has no parts to compare.
    if (FAILED(c.expected)) continue;
    EXPECT_EQ(c.host, url.host);
    EXPECT_EQ(c.port, url.port);
    EXPECT_EQ(c.path, url.path_and_query);
    EXPECT_EQ(c.host_header, url.HostHeader());
  }
  HttpUrl url;
  ASSERT_HR(S_OK, ParseHttpUrl("http://user:pw@host:8080/p?q", &url));
  EXPECT_EQ("user", url.user);
  EXPECT_EQ("pw", url.password);
  EXPECT_EQ("http://host:8080/p?q", url.AbsoluteForm());  // no user info towards a proxy
}

TEST(AuthChallenges, ParsesSchemesParametersAndQuotedStrings) {
  std::vector<AuthChallenge> challenges;
  ASSERT_HR(S_OK, ParseAuthChallenges(R"(Basic realm="a \"quoted\" \\ realm", charset=UTF-8)", &challenges));
  ASSERT_EQ(1u, challenges.size());
  EXPECT_EQ("Basic", challenges[0].scheme);
  // Param returns a pointer that is null when the parameter is absent, so it is asserted before
  // being dereferenced.
  ASSERT_NE(nullptr, challenges[0].Param("REALM"));
  EXPECT_EQ(R"(a "quoted" \ realm)", *challenges[0].Param("realm"));
  ASSERT_NE(nullptr, challenges[0].Param("charset"));
  EXPECT_EQ("UTF-8", *challenges[0].Param("charset"));

  challenges.clear();
  // Commas separate challenges as well as the parameters within one. "nonce" is followed by "="
  // and a value, so it joins Digest as its second parameter, whereas "Basic" is followed by a
  // space and a parameter and starts a new challenge. The trailing "==" belongs to NTLM's token
  // and makes no parameter.
  ASSERT_HR(S_OK, ParseAuthChallenges(
                      "Negotiate, NTLM TlRMTVNTUAACAAAA==, Basic realm=kb, Digest realm=\"d\", nonce=\"n\"",
                      &challenges));
  ASSERT_EQ(4u, challenges.size());
  EXPECT_EQ("Negotiate", challenges[0].scheme);
  EXPECT_EQ("NTLM", challenges[1].scheme);
  EXPECT_EQ("TlRMTVNTUAACAAAA==", challenges[1].token68);
  EXPECT_EQ("Basic", challenges[2].scheme);
  EXPECT_EQ("kb", *challenges[2].Param("realm"));
  EXPECT_EQ("Basic realm=kb", challenges[2].text);
  EXPECT_EQ("Digest", challenges[3].scheme);
  EXPECT_EQ(2u, challenges[3].params.size());

  challenges.clear();
  ASSERT_HR(S_OK, ParseAuthChallenges("Basic", &challenges));
  ASSERT_EQ(1u, challenges.size());
  EXPECT_EQ(nullptr, challenges[0].Param("realm"));
}

TEST(AuthChallenges, RefusesMalformedValuesKeepingWhatCameBefore) {
  // In order: no closing quote, a backslash with nothing to escape, two values without a comma, a
  // parameter with no name, and that same fault after a good challenge.
  const char* kMalformed[] = {
      "Basic realm=\"unterminated", "Basic realm=\"ends in escape\\", "Basic realm=a b", "=x",
      "Basic realm=\"a\", =x",
  };
  for (const char* value : kMalformed) {
    SCOPED_TRACE(value);
    std::vector<AuthChallenge> challenges;
    EXPECT_HR(E_INVALIDARG, ParseAuthChallenges(value, &challenges));
  }
  std::vector<AuthChallenge> challenges;
  EXPECT_HR(E_INVALIDARG, ParseAuthChallenges("NTLM, Basic realm=\"open", &challenges));
  ASSERT_EQ(1u, challenges.size());
  EXPECT_EQ("NTLM", challenges[0].scheme);
  // This value is well formed, so its length alone, over 9000 characters, gets it refused.
  EXPECT_HR(E_INVALIDARG, ParseAuthChallenges("Basic realm=\"" + std::string(9000, 'r') + "\"", &challenges));
}

TEST(ReadOnlyStream, ReadsSeeksAndRefusesWrites) {
  ComPtr<IStream> stream;
  ASSERT_HR(S_OK, CreateReadOnlyStream(std::make_shared<const std::string>("0123456789"), stream.Out()));
  char buffer[16] = {};
  ULONG read = 0;
  EXPECT_HR(S_OK, stream->Read(buffer, 4, &read));
  EXPECT_EQ(4u, read);
  EXPECT_EQ("0123", std::string(buffer, read));

  ComPtr<IStream> clone;
  // Cloned at offset 4, before the original seeks away. Each stream then moves by itself: the
  // original reads "89" from offset 8, the clone "45" from 4.
  ASSERT_HR(S_OK, stream->Clone(clone.Out()));
  ULARGE_INTEGER position{};
  EXPECT_HR(S_OK, stream->Seek(LARGE_INTEGER{-2}, STREAM_SEEK_END, &position));
  EXPECT_EQ(8u, position.QuadPart);
  EXPECT_HR(S_OK, stream->Read(buffer, sizeof buffer, &read));
  EXPECT_EQ("89", std::string(buffer, read));
  // Reading at the end succeeds with a count of zero, so callers must look at the count to notice
  // the end.
  EXPECT_HR(S_OK, stream->Read(buffer, sizeof buffer, &read));
  EXPECT_EQ(0u, read);
  // The clone kept the position it was made at.
  EXPECT_HR(S_OK, clone->Read(buffer, 2, &read));
  EXPECT_EQ("45", std::string(buffer, read));

  // With ten bytes, -11 from the end would land at -1; the next call would overflow the 64-bit
  // position. Both must fail.
  EXPECT_HR(STG_E_INVALIDFUNCTION, stream->Seek(LARGE_INTEGER{-11}, STREAM_SEEK_END, nullptr));
  EXPECT_HR(STG_E_INVALIDFUNCTION, stream->Seek(LARGE_INTEGER{INT64_MAX}, STREAM_SEEK_END, nullptr));
  // Starts at 7 so that the zero below must have been written by the refused call.
  ULONG written = 7;
  EXPECT_HR(STG_E_ACCESSDENIED, stream->Write("x", 1, &written));
  EXPECT_EQ(0u, written);
  EXPECT_HR(STG_E_ACCESSDENIED, stream->SetSize(ULARGE_INTEGER{0}));
  STATSTG stat{};
  EXPECT_HR(S_OK, stream->Stat(&stat, STATFLAG_NONAME));
  EXPECT_EQ(10u, stat.cbSize.QuadPart);
  EXPECT_EQ(STGTY_STREAM, stat.type);
  ComPtr<ISequentialStream> sequential;
  EXPECT_HR(S_OK, stream.As(&sequential));
}

TEST(AnswerReader, ReadsStoredBytesAsFromAConnection) {
  HttpAnswer answer;
  // The interim 100 answer is skipped and the 500 is the one reported; an HTTP error status still
  // returns S_OK. The chunks of 3 and 1 bytes join into "<a/>".
  ASSERT_HR(S_OK, ReadAnswerFromBytes(
                      "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 500 Oops\r\nTransfer-Encoding: chunked\r\n"
                      "\r\n3\r\n<a/\r\n1\r\n>\r\n0\r\n\r\n",
                      "POST", &answer));
  EXPECT_EQ(500, answer.status);
  EXPECT_EQ("Oops", answer.reason);
  EXPECT_EQ("<a/>", answer.Body());
  // The end of the bytes is the connection's close: a body cut short.
  EXPECT_HR(HRESULT_FROM_WIN32(ERROR_INTERNET_CONNECTION_ABORTED),
            ReadAnswerFromBytes("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc", "POST", &answer));
  // The same object held 500 from the call before, so a failed read resets the status.
  EXPECT_EQ(-1, answer.status);
}

}  // namespace
}  // namespace zelvo::net

// The WinInet client and the XML HTTP request objects: what each sends, their proxies and
// time-outs, and the request object model.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>

#include "platform/com/dispatch.h"
#include "platform/com/safearray.h"
#include "platform/net/tests/net_test_support.h"
#include "testing/hr_matchers.h"
#include "testing/http/http_test_server.h"
#include "testing/scoped_env.h"

namespace zelvo::net {
namespace {

using test::Echo;
using zelvo::testing::HttpReply;
using zelvo::testing::HttpTestServer;
using zelvo::testing::RecordedRequest;

using zelvo::testing::ScopedEnv;

// No proxy from the machine the tests run on.
class CurlClientTest : public ::testing::Test {
 protected:
  // libcurl looks these variables up by itself. As fixture members they are in place before a test
  // body creates its client, and a test that wants a system proxy puts a ScopedEnv of its own on
  // top.
  ScopedEnv http_proxy_{"http_proxy", nullptr};
  ScopedEnv https_proxy_{"https_proxy", nullptr};
  ScopedEnv all_proxy_{"all_proxy", nullptr};
  ScopedEnv no_proxy_{"no_proxy", nullptr};
  // Declared last and so destroyed first, before the environment members. gtest builds a new
  // fixture for each test, so handlers and recorded requests do not carry over from one test to
  // the next.
  HttpTestServer server_;
};

using WinInetClientTest = CurlClientTest;

TEST_F(WinInetClientTest, SendsHttp10WithAcceptTextAndOnlyTheCallersContentType) {
  server_.Handle("POST", "/soap", &Echo);
  WinInetClient client;
  // The handler is registered for the bare path /soap, so the server matches without the query,
  // while the recorded target below keeps it.
  ASSERT_HR(S_OK, client.SendRequest(
                      "POST", server_.Url("/soap?Handler=x"),
                      "SOAPAction: \"urn:zelvo#Version\"\r\nContent-Type: text/xml; charset=utf-8\r\n",
                      "<Envelope/>"));
  EXPECT_EQ(200, client.GetStatus());
  EXPECT_EQ("echo:<Envelope/>", client.answer().Body());
  RecordedRequest seen = server_.LastRequest();
  EXPECT_EQ("HTTP/1.0", seen.version);
  EXPECT_EQ("/soap?Handler=x", seen.target);
  EXPECT_EQ("text/*", seen.Header("Accept"));
  EXPECT_EQ(1u, seen.HeaderCount("Accept"));
  EXPECT_EQ("text/xml; charset=utf-8", seen.Header("Content-Type"));
  EXPECT_EQ("\"urn:zelvo#Version\"", seen.Header("SOAPAction"));
  EXPECT_FALSE(seen.HasHeader("Expect"));
  EXPECT_EQ("<Envelope/>", seen.body);

  // Without a Content-Type from the caller none is sent (libcurl would add a form type).
  ASSERT_HR(S_OK, client.SendRequest("POST", server_.Url("/soap"), "", "x"));
  EXPECT_FALSE(server_.LastRequest().HasHeader("Content-Type"));
  // The body "x" is one byte. HTTP/1.0 has no chunked coding, so the length is what tells the
  // server where the body ends.
  EXPECT_EQ("1", server_.LastRequest().Header("Content-Length"));
}

// Each case sends the same http URL, and the request counts of the two servers tell which way it
// went. The proxy answers /kb from its own handler and passes nothing on, so exactly one of them
// sees the request.
TEST_F(WinInetClientTest, ProxyListPicksTheEntryOfTheUrlsScheme) {
  HttpTestServer proxy;
  proxy.EnableProxy();
  proxy.Handle("POST", "/kb", &Echo);
  const std::string entry = "http://127.0.0.1:" + std::to_string(proxy.port());
  struct Case {
    std::string proxy_text;
    bool through_proxy;
  };
  const Case kCases[] = {
      {"http=" + entry + " https=" + entry, true},
      {"https=" + entry + ";http=" + proxy.HostPort(), true},
      {proxy.HostPort(), true},
      {"https=" + entry, false},  // no entry for http: direct
      {"ftp=ftp.invalid:21", false},
  };
  server_.Handle("POST", "/kb", &Echo);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.proxy_text);
    // Both servers outlive the loop, so their records are emptied to make the counts below those
    // of this case alone.
    proxy.ClearRequests();
    server_.ClearRequests();
    WinInetClient client;
    ASSERT_HR(S_OK, client.SetProxy(c.proxy_text));
    ASSERT_HR(S_OK, client.SendRequest("POST", server_.Url("/kb"), "", "x"));
    EXPECT_EQ(200, client.GetStatus());
    EXPECT_EQ(c.through_proxy ? 1u : 0u, proxy.RequestCount());
    EXPECT_EQ(c.through_proxy ? 0u : 1u, server_.RequestCount());
    if (c.through_proxy) {
      // A proxy is sent the whole URL as the request target, where the server itself would be sent
      // just /kb.
      EXPECT_EQ(server_.Url("/kb"), proxy.LastRequest().target);
    }
  }

  WinInetClient client;
  EXPECT_HR(E_INVALIDARG, client.SetProxy("http=http://host:port"));
  EXPECT_HR(E_INVALIDARG, client.SetProxy("http=user@host:80"));
  EXPECT_HR(E_INVALIDARG, client.SetProxy("http="));
}

TEST_F(WinInetClientTest, WithoutAProxyTextTheSystemSettingsDecide) {
  HttpTestServer proxy;
  proxy.EnableProxy();
  proxy.Handle("POST", "/kb", &Echo);
  server_.Handle("POST", "/kb", &Echo);
  ScopedEnv env("http_proxy", proxy.Url(""));
  WinInetClient client;
  ASSERT_HR(S_OK, client.SetProxy(""));
  ASSERT_HR(S_OK, client.SendRequest("POST", server_.Url("/kb"), "", "x"));
  EXPECT_EQ(1u, proxy.RequestCount());
  EXPECT_EQ(server_.Url("/kb"), proxy.LastRequest().target);
  {
    // The client is neither rebuilt nor given its proxy again, so this passes only if the
    // environment is consulted at each send and not once in SetProxy.
    ScopedEnv bypass("no_proxy", "127.0.0.1");
    ASSERT_HR(S_OK, client.SendRequest("POST", server_.Url("/kb"), "", "x"));
    // Still the one request from before the bypass, while the server now has its first.
    EXPECT_EQ(1u, proxy.RequestCount());
    EXPECT_EQ(1u, server_.RequestCount());
  }
}

TEST_F(WinInetClientTest, BasicCredentialsGoOutOnlyWhenAsked) {
  server_.Handle("POST", "/kb", &Echo);
  server_.RequireBasicAuth("/kb", "kb", "ana", "s3cret");
  WinInetClient client;
  client.SetCredentials("ana", "s3cret");
  ASSERT_HR(S_OK, client.SendRequest("POST", server_.Url("/kb"), "", "<E/>"));
  EXPECT_EQ(200, client.GetStatus());
  std::vector<RecordedRequest> seen = server_.Requests();
  // The first request goes out bare and draws the challenge, the second carries the credentials.
  // The caller makes one call and sees only the final 200.
  ASSERT_EQ(2u, seen.size());
  EXPECT_FALSE(seen[0].HasHeader("Authorization"));
  EXPECT_EQ("Basic " + zelvo::testing::Base64Encode("ana:s3cret"), seen[1].Header("Authorization"));
  EXPECT_EQ("<E/>", seen[1].body);

  client.SetCredentials("ana", "wrong");
  // An answer of 401 is still an answer: the call succeeds, and the refusal shows in the status
  // and the client error state.
  ASSERT_HR(S_OK, client.SendRequest("POST", server_.Url("/kb"), "", "x"));
  EXPECT_EQ(401, client.GetStatus());
  EXPECT_EQ(kHttpClientErrorServer, client.client_error());
}

/// A body given through HttpBodySource over a text.
struct TextBody final : HttpBodySource {
  std::string text;
  uint64_t Size() const override { return text.size(); }
  // Keeps no read position, so a repeated request can simply ask again from offset 0. With 300001
  // bytes, a read at offset 300000 gives 1 byte however large max is, and one at 300001 gives 0,
  // the end.
  size_t ReadAt(uint64_t offset, char* out, size_t max) const override {
    // Must come before the subtraction: the sizes are unsigned, so an offset past the end would
    // wrap to a huge count and memcpy would read beyond the text.
    if (offset >= text.size()) return 0;
    const size_t count = std::min<size_t>(max, text.size() - offset);
    memcpy(out, text.data() + offset, count);
    return count;
  }
};

// A body read from a source as libcurl asks for it goes out whole, and again from its start
// when the server's challenge makes the request go twice.
TEST_F(WinInetClientTest, ABodyFromASourceGoesWholeAndAgainAfterAChallenge) {
  server_.Handle("POST", "/kb", &Echo);
  server_.RequireBasicAuth("/kb", "kb", "ana", "s3cret");
  WinInetClient client;
  client.SetCredentials("ana", "s3cret");
  TextBody body;
  body.text.resize(300001);
  // The letters repeat every 23 bytes, which divides no power of two. A buffer sent twice or left
  // out therefore shifts the pattern: 65536 bytes on, the letter is 9 places further, and the
  // comparison fails.
  for (size_t i = 0; i < body.text.size(); ++i) body.text[i] = static_cast<char>('a' + i % 23);
  ASSERT_HR(S_OK, client.SendRequest("POST", server_.Url("/kb"), "", body));
  EXPECT_EQ(200, client.GetStatus());
  std::vector<RecordedRequest> seen = server_.Requests();
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ("300001", seen[1].Header("Content-Length"));
  // Compared inside EXPECT_TRUE so that a failure does not print both 300001-byte texts.
  EXPECT_TRUE(seen[1].body == body.text);
}

TEST_F(WinInetClientTest, RedirectsAreFollowedOnlyWhenAsked) {
  // Captures this because the Location needs the port the server really has, which is known only
  // at run time.
  server_.Handle("", "/old", [this](const RecordedRequest&) {
    HttpReply reply = HttpReply::Text(302, "moved");
    reply.headers.emplace_back("Location", server_.Url("/new"));
    return reply;
  });
  server_.Handle("", "/new", [](const RecordedRequest&) { return HttpReply::Text(200, "new place"); });
  WinInetClient client;
  ASSERT_HR(S_OK, client.SendRequest("GET", server_.Url("/old"), "", ""));
  EXPECT_EQ(302, client.GetStatus());
  // One request means /new was not visited: the 302 itself was handed to the caller as the answer.
  EXPECT_EQ(1u, server_.RequestCount());

  client.SetFollowRedirects(true);
  ASSERT_HR(S_OK, client.SendRequest("GET", server_.Url("/old"), "", ""));
  EXPECT_EQ(200, client.GetStatus());
  EXPECT_EQ("new place", client.answer().Body());

  // Never to another protocol.
  server_.Handle("", "/elsewhere", [](const RecordedRequest&) {
    HttpReply reply = HttpReply::Text(302, "moved");
    reply.headers.emplace_back("Location", "file:///etc/passwd");
    return reply;
  });
  // Following is still switched on, so the client tries the redirect and the whole send fails. The
  // caller does not get the 302 as it did before SetFollowRedirects.
  EXPECT_TRUE(FAILED(client.SendRequest("GET", server_.Url("/elsewhere"), "", "")));
}

// The error state names the stage that refused: a URL of a foreign scheme counts as failing to
// connect, a malformed method as failing to send. Neither reaches the server.
TEST_F(WinInetClientTest, RefusesWhatItCannotSend) {
  WinInetClient client;
  EXPECT_HR(E_INVALIDARG, client.SendRequest("POST", "ftp://host/x", "", ""));
  EXPECT_EQ(kHttpClientErrorConnect, client.client_error());
  // Written out unchecked, this method would end the request line early and make the rest of it a
  // header line.
  EXPECT_HR(E_INVALIDARG, client.SendRequest("POST /x HTTP/1.0\r\n", server_.Url("/"), "", ""));
  EXPECT_EQ(kHttpClientErrorSend, client.client_error());
  EXPECT_EQ(0u, server_.RequestCount());
}

// The NTLM answer is the feature list of the libcurl the build links, as its own configuration
// script tells it.
TEST(CurlFeatures, NtlmIsWhatTheLinkedLibcurlReports) {
  FILE* pipe = popen("curl-config --features 2>/dev/null", "r");
  if (!pipe) GTEST_SKIP() << "curl-config cannot be run";
  std::string features;
  char line[256];
  while (std::fgets(line, sizeof line, pipe)) features += line;
  // pclose waits for the shell and gives its exit status. A missing curl-config makes the shell
  // exit with 127, which skips the test and does not count as "no NTLM".
  const int status = pclose(pipe);
  if (status != 0 || features.empty()) GTEST_SKIP() << "curl-config is not installed";
  // Matches a whole line, so a longer name such as NTLM_WB does not count. The newline put in
  // front lets the first line of the list match as well.
  const bool listed = ("\n" + features).find("\nNTLM\n") != std::string::npos;
  EXPECT_EQ(listed, CurlSupportsNtlm()) << features;
}

// Runs each TEST_P once per class. The parameter is a pointer to the CLSID constant, so tests
// compare *GetParam(), the value, and not the address.
class XmlHttpTest : public CurlClientTest, public ::testing::WithParamInterface<const CLSID*> {
 protected:
  ComPtr<IXMLHTTPRequest> Create() {
    ComPtr<IXMLHTTPRequest> request;
    // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and so
    // compile only in functions that return void.
    EXPECT_HR(S_OK, CoCreateInstance(*GetParam(), request.Out()));
    return request;
  }
  HRESULT Open(IXMLHTTPRequest* request, const std::string& path, Variant user = Variant(),
               Variant password = Variant()) {
    // The false asks for a synchronous request, so once send returns the answer is there to be
    // read.
    return request->open(Bstr(u"POST"), Bstr::FromUtf8(server_.Url(path)), Variant(false), user, password);
  }
};

INSTANTIATE_TEST_SUITE_P(Kinds, XmlHttpTest, ::testing::Values(&CLSID_XMLHTTP40, &CLSID_ServerXMLHTTP40),
                         [](const auto& info) {
                           // These names become part of the test names, where gtest takes only
                           // letters, digits and underscores and wants each to be different.
                           return *info.param == CLSID_XMLHTTP40 ? "XMLHTTP" : "ServerXMLHTTP";
                         });

TEST_P(XmlHttpTest, SendsTheOpenedRequestAndServesTheAnswerEveryWay) {
  server_.Handle("POST", "/soap", [](const RecordedRequest& request) {
    // The body starts with a Latin-1 byte and then repeats the UTF-8 request body, all labelled
    // ISO-8859-1, so the text, byte and stream views below must differ in a known way.
    HttpReply reply = HttpReply::Text(500, "caf\xe9 " + request.body, "text/xml; charset=ISO-8859-1");
    // Not the usual phrase for 500, so get_statusText can pass only by giving what came over the
    // wire.
    reply.reason = "Fault Here";
    reply.headers.emplace_back("X-Server", "stand-in");
    return reply;
  });
  ComPtr<IXMLHTTPRequest> request = Create();
  LONG state = -1;
  EXPECT_HR(S_OK, request->get_readyState(&state));
  EXPECT_EQ(0, state);
  // Before open, calls that need a request give E_UNEXPECTED. Between open and send, asking for
  // the status gives E_PENDING instead.
  EXPECT_HR(E_UNEXPECTED, request->setRequestHeader(Bstr(u"Pragma"), Bstr(u"no-cache")));
  EXPECT_HR(E_UNEXPECTED, request->send(Variant()));

  ASSERT_HR(S_OK, Open(request.Get(), "/soap"));
  LONG status = 0;
  EXPECT_HR(E_PENDING, request->get_status(&status));
  ASSERT_HR(S_OK, request->setRequestHeader(Bstr(u"Pragma"), Bstr(u"no-cache")));
  ASSERT_HR(S_OK, request->setRequestHeader(Bstr(u"SOAPAction"), Bstr(u"\"first\"")));
  // The same header name in another case replaces the first value: one SOAPAction line goes out,
  // with the later text.
  ASSERT_HR(S_OK, request->setRequestHeader(Bstr(u"soapaction"), Bstr(u"\"urn:zelvo#Version\"")));
  ASSERT_HR(S_OK, request->send(Variant(u"<Envelope>\u00fc</Envelope>")));

  RecordedRequest seen = server_.LastRequest();
  EXPECT_EQ("POST", seen.method);
  EXPECT_EQ("HTTP/1.1", seen.version);
  EXPECT_EQ("no-cache", seen.Header("Pragma"));
  EXPECT_EQ(1u, seen.HeaderCount("SOAPAction"));
  EXPECT_EQ("\"urn:zelvo#Version\"", seen.Header("SOAPAction"));
  EXPECT_EQ("text/plain; charset=UTF-8", seen.Header("Content-Type"));
  // The text is held as UTF-16 and sent as UTF-8, so U+00FC becomes the two bytes C3 BC. The
  // Content-Type above names that charset although the caller set none.
  EXPECT_EQ("<Envelope>\xc3\xbc</Envelope>", seen.body);

  EXPECT_HR(S_OK, request->get_readyState(&state));
  EXPECT_EQ(4, state);
  EXPECT_HR(S_OK, request->get_status(&status));
  EXPECT_EQ(500, status);
  Bstr text;
  EXPECT_HR(S_OK, request->get_statusText(text.Out()));
  EXPECT_EQ(u"Fault Here", text.View());
  EXPECT_HR(S_OK, request->getResponseHeader(Bstr(u"x-server"), text.Out()));
  EXPECT_EQ(u"stand-in", text.View());
  // A missing header is no failure: S_FALSE comes with an empty string, which also replaces the
  // value left in text by the call before.
  EXPECT_HR(S_FALSE, request->getResponseHeader(Bstr(u"X-Missing"), text.Out()));
  EXPECT_EQ(0u, text.Length());
  EXPECT_HR(S_OK, request->getAllResponseHeaders(text.Out()));
  EXPECT_NE(std::u16string_view::npos, text.View().find(u"X-Server: stand-in\r\n"));
  // The answer's charset decides the text.
  EXPECT_HR(S_OK, request->get_responseText(text.Out()));
  // The byte E9 becomes U+00E9. The bytes C3 BC, sent as one UTF-8 character, come back as two
  // characters, because the answer says Latin-1.
  EXPECT_EQ(u"caf\u00e9 <Envelope>\u00c3\u00bc</Envelope>", text.View());

  Variant body;
  ASSERT_HR(S_OK, request->get_responseBody(body.Out()));
  ASSERT_EQ(VT_ARRAY | VT_UI1, body.vt);
  LONG upper = 0;
  SafeArrayGetUBound(body.parray, 1, &upper);
  // The answer puts 5 bytes, "caf", E9 and a space, before the request body of 23 bytes. That
  // makes 28 bytes, and the upper bound of an array counted from 0 is 27.
  EXPECT_EQ(static_cast<LONG>(seen.body.size() + 5 - 1), upper);

  Variant stream;
  ASSERT_HR(S_OK, request->get_responseStream(stream.Out()));
  ASSERT_EQ(VT_UNKNOWN, stream.vt);
  ComPtr<IStream> reader = ComPtr<IUnknown>(stream.punkVal).As<IStream>();
  ASSERT_TRUE(reader);
  char buffer[5] = {};
  ULONG read = 0;
  ASSERT_HR(S_OK, reader->Read(buffer, 5, &read));
  // The stream gives the bytes as received, E9 included, with no charset applied.
  EXPECT_EQ("caf\xe9 ", std::string(buffer, read));

  ComPtr<IHttpRequestState> state_object = request.As<IHttpRequestState>();
  ASSERT_TRUE(state_object);
  LONG client_error = -1;
  EXPECT_HR(S_OK, state_object->GetClientError(&client_error));
  // The 500 gives the server error state even though send returned S_OK.
  EXPECT_EQ(kHttpClientErrorServer, client_error);

  // A second send repeats the opened request with the same headers.
  ASSERT_HR(S_OK, request->send(Variant(u"again")));
  EXPECT_EQ(2u, server_.RequestCount());
  EXPECT_EQ("\"urn:zelvo#Version\"", server_.LastRequest().Header("SOAPAction"));
  EXPECT_EQ("again", server_.LastRequest().body);

  // Opening again starts afresh.
  ASSERT_HR(S_OK, Open(request.Get(), "/soap"));
  // open drops the old answer, so the status is pending again although 500 could be read a moment
  // ago. The headers set earlier go with it, as the missing SOAPAction shows.
  EXPECT_HR(E_PENDING, request->get_status(&status));
  ASSERT_HR(S_OK, request->send(Variant()));
  EXPECT_FALSE(server_.LastRequest().HasHeader("SOAPAction"));
  EXPECT_EQ("", server_.LastRequest().body);
}

TEST_P(XmlHttpTest, SendsByteArraysAndStreamsAsTheyAre) {
  server_.Handle("POST", "/soap", &Echo);
  ComPtr<IXMLHTTPRequest> request = Create();
  ASSERT_HR(S_OK, Open(request.Get(), "/soap"));

  // The length is given because the first byte is zero, and a string built from the literal alone
  // would be empty.
  const std::string bytes("\x00\x01\xff<x/>", 7);
  Variant array;
  array.vt = VT_ARRAY | VT_UI1;
  array.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  void* data = nullptr;
  ASSERT_HR(S_OK, SafeArrayAccessData(array.parray, &data));
  std::memcpy(data, bytes.data(), bytes.size());
  // Ends the lock taken by SafeArrayAccessData. A locked array cannot be destroyed.
  SafeArrayUnaccessData(array.parray);
  ASSERT_HR(S_OK, request->send(array));
  EXPECT_EQ(bytes, server_.LastRequest().body);
  // Bytes go out without a Content-Type, unlike text, which gets text/plain with its charset.
  EXPECT_FALSE(server_.LastRequest().HasHeader("Content-Type"));

  ComPtr<IStream> stream;
  ASSERT_HR(S_OK, CreateReadOnlyStream(std::make_shared<const std::string>(70000, 's'), stream.Out()));
  ASSERT_HR(S_OK, request->send(Variant(static_cast<IUnknown*>(stream.Get()))));
  // 70000 bytes is more than 64 KB, so a body cut at that buffer size would show here.
  EXPECT_EQ(std::string(70000, 's'), server_.LastRequest().body);

  // A number is neither text, bytes nor a stream, and it is refused, not turned into the text "5".
  Variant number(LONG{5});
  EXPECT_HR(E_INVALIDARG, request->send(number));
}

TEST_P(XmlHttpTest, OpenRefusesWhatCannotBeSent) {
  ComPtr<IXMLHTTPRequest> request = Create();
  EXPECT_HR(E_INVALIDARG,
            request->open(Bstr(u"POST"), Bstr(u"ftp://host/"), Variant(false), Variant(), Variant()));
  EXPECT_HR(E_INVALIDARG, request->open(Bstr(u"PO ST"), Bstr::FromUtf8(server_.Url("/")), Variant(false),
                                        Variant(), Variant()));
  EXPECT_HR(E_INVALIDARG,
            request->open(nullptr, Bstr::FromUtf8(server_.Url("/")), Variant(false), Variant(), Variant()));
  // Asking for an asynchronous request is refused at open. It does not quietly run as a
  // synchronous one.
  EXPECT_HR(E_NOTIMPL, request->open(Bstr(u"POST"), Bstr::FromUtf8(server_.Url("/")), Variant(true),
                                     Variant(), Variant()));
  ASSERT_HR(S_OK, Open(request.Get(), "/soap"));
  EXPECT_HR(E_INVALIDARG, request->setRequestHeader(Bstr(u"SOAPAction"), Bstr(u"\"a\"\r\nX-Injected: 1")));
  EXPECT_HR(E_INVALIDARG, request->setRequestHeader(nullptr, Bstr(u"x")));
  ComPtr<IDispatch> xml;
  EXPECT_HR(E_NOTIMPL, request->get_responseXML(xml.Out()));
  EXPECT_EQ(0u, server_.RequestCount());
}

TEST_P(XmlHttpTest, OpensCredentialsAreSentWhenTheServerAsks) {
  server_.Handle("POST", "/kb", &Echo);
  server_.RequireBasicAuth("/kb", "kb", "ana", "s3cret");
  ComPtr<IXMLHTTPRequest> request = Create();
  ASSERT_HR(S_OK, Open(request.Get(), "/kb", Variant(u"ana"), Variant(u"s3cret")));
  ASSERT_HR(S_OK, request->send(Variant(u"<E/>")));
  LONG status = 0;
  ASSERT_HR(S_OK, request->get_status(&status));
  EXPECT_EQ(200, status);
  ASSERT_EQ(2u, server_.RequestCount());
  EXPECT_FALSE(server_.Requests()[0].HasHeader("Authorization"));

  // Without credentials the challenge is the answer.
  ASSERT_HR(S_OK, Open(request.Get(), "/kb"));
  ASSERT_HR(S_OK, request->send(Variant(u"<E/>")));
  ASSERT_HR(S_OK, request->get_status(&status));
  EXPECT_EQ(401, status);
}

TEST_P(XmlHttpTest, MembersAreReachableThroughIDispatch) {
  server_.Handle("POST", "/soap", &Echo);
  ComPtr<IXMLHTTPRequest> request = Create();
  ComPtr<IDispatch> dispatch = request.As<IDispatch>();
  ASSERT_TRUE(dispatch);
  Variant method(u"POST");
  Variant url(Utf8ToUtf16(server_.Url("/soap")));
  Variant async(false);
  // Plain VARIANT copies share the BSTR pointers and free nothing, so the Variants above must
  // outlive the call. The arguments stand in the order open declares them, with user and password
  // left out.
  VARIANT args[] = {method, url, async};
  DISPID open_id = 0;
  // Upper case on purpose, as names are looked up without regard to case. The cast is needed
  // because GetIDsOfNames takes a pointer to non-const strings.
  LPOLESTR name = const_cast<LPOLESTR>(u"OPEN");
  ASSERT_HR(S_OK, dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &open_id));
  ASSERT_HR(S_OK, DispCall(dispatch.Get(), open_id, DISPATCH_METHOD, args, nullptr));
  Variant body_text(u"by name");
  VARIANT body = body_text;
  DISPID send_id = 0;
  name = const_cast<LPOLESTR>(u"send");
  ASSERT_HR(S_OK, dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &send_id));
  ASSERT_HR(S_OK, DispCall(dispatch.Get(), send_id, DISPATCH_METHOD, std::span<VARIANT>(&body, 1), nullptr));
  Variant status;
  DISPID status_id = 0;
  name = const_cast<LPOLESTR>(u"status");
  ASSERT_HR(S_OK, dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &status_id));
  ASSERT_HR(S_OK, DispCall(dispatch.Get(), status_id, DISPATCH_PROPERTYGET, {}, status.Out()));
  EXPECT_EQ(VT_I4, status.vt);
  EXPECT_EQ(200, status.lVal);
  EXPECT_EQ("by name", server_.LastRequest().body);

  // The server kind answers its own members after the ones both kinds share.
  DISPID wait_id = 0;
  name = const_cast<LPOLESTR>(u"waitForResponse");
  if (*GetParam() != CLSID_ServerXMLHTTP40) {
    // The plain kind does not know the name at all, so for it the test ends here.
    EXPECT_HR(DISP_E_UNKNOWNNAME, dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &wait_id));
    return;
  }
  ASSERT_HR(S_OK, dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &wait_id));
  Variant seconds(LONG{5});
  VARIANT wait_args[] = {seconds};
  Variant done;
  ASSERT_HR(S_OK, DispCall(dispatch.Get(), wait_id, DISPATCH_METHOD, wait_args, done.Out()));
  EXPECT_EQ(VT_BOOL, done.vt);
  // The synchronous send has already finished, so there is nothing left to wait for.
  EXPECT_EQ(VARIANT_TRUE, done.boolVal);
}

TEST_F(CurlClientTest, ServerXmlHttpTimeoutsApplyAndItIgnoresTheSystemProxy) {
  server_.Handle("POST", "/slow", [](const RecordedRequest&) {
    return HttpReply::Slow(std::chrono::milliseconds(3000), HttpReply::Text(200, "late"));
  });
  server_.Handle("POST", "/soap", &Echo);
  ComPtr<IServerXMLHTTPRequest> request;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ServerXMLHTTP40, request.Out()));
  EXPECT_HR(E_INVALIDARG, request->setTimeouts(-2, 0, 0, 0));
  // The values are the resolve, connect, send and receive limits in milliseconds. Here -1 is
  // accepted where -2 was refused, and the 200 for receiving is the one that ends the slow
  // request.
  ASSERT_HR(S_OK, request->setTimeouts(-1, 1000, 1000, 200));
  ASSERT_HR(S_OK, request->open(Bstr(u"POST"), Bstr::FromUtf8(server_.Url("/slow")), Variant(false),
                                Variant(), Variant()));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_HR(HRESULT_FROM_WIN32(ERROR_INTERNET_TIMEOUT), request->send(Variant(u"x")));
  // The server holds its answer for 3000 ms, so returning within 2000 shows that the limit ended
  // the wait and not the answer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
  LONG client_error = 0;
  request.As<IHttpRequestState>()->GetClientError(&client_error);
  EXPECT_EQ(kHttpClientErrorRead, client_error);
  VARIANT_BOOL done = VARIANT_FALSE;
  EXPECT_HR(S_OK, request->waitForResponse(Variant(), &done));
  // A request that timed out counts as done too: the wait reports completion, not success.
  EXPECT_EQ(VARIANT_TRUE, done);

  // The time-outs outlive open; the system's proxy is not used.
  ScopedEnv env("http_proxy", "http://127.0.0.1:" + std::to_string(test::ClosedPort()));
  ASSERT_HR(S_OK, request->open(Bstr(u"POST"), Bstr::FromUtf8(server_.Url("/soap")), Variant(false),
                                Variant(), Variant()));
  ASSERT_HR(S_OK, request->send(Variant(u"direct")));
  EXPECT_EQ("direct", server_.LastRequest().body);
  Variant url;
  ASSERT_HR(S_OK, request->getOption(SXH_OPTION_URL, url.Out()));
  // The BSTR's own length is used, so the comparison does not depend on a terminating zero.
  EXPECT_EQ(Utf8ToUtf16(server_.Url("/soap")), std::u16string_view(url.bstrVal, SysStringLen(url.bstrVal)));
  EXPECT_HR(E_NOTIMPL,
            request->setOption(SXH_OPTION_IGNORE_SERVER_SSL_CERT_ERROR_FLAGS, Variant(LONG{13056})));
}

TEST_F(CurlClientTest, XmlHttpUsesTheSystemProxy) {
  HttpTestServer proxy;
  proxy.EnableProxy();
  proxy.Handle("POST", "/soap", &Echo);
  ScopedEnv env("http_proxy", proxy.Url(""));
  ComPtr<IXMLHTTPRequest> request;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_XMLHTTP40, request.Out()));
  // Names under .invalid never resolve, so the request can succeed only if the proxy is handed the
  // name unresolved.
  ASSERT_HR(S_OK, request->open(Bstr(u"POST"), Bstr(u"http://kb.invalid/soap"), Variant(false), Variant(),
                                Variant()));
  ASSERT_HR(S_OK, request->send(Variant(u"x")));
  EXPECT_EQ("http://kb.invalid/soap", proxy.LastRequest().target);
}

}  // namespace
}  // namespace zelvo::net

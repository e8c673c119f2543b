// What the tests of the HTTP clients share: a port nobody listens on, an echoing handler, the
// four client kinds behind one call, and credential callbacks that record how they were asked.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/com/variant.h"
#include "platform/net/curl_wininet_client.h"
#include "platform/net/curl_xml_http_request.h"
#include "platform/net/http_auth.h"
#include "platform/net/socket_http_client.h"
#include "platform/sys/text.h"
#include "testing/http/http_test_server.h"

namespace zelvo::net::test {

/// A loopback port that was bound a moment ago and is closed now: connecting is refused.
inline uint16_t ClosedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

/// Answers 200 with "echo:" and the request's body, as text/xml.
inline zelvo::testing::HttpReply Echo(const zelvo::testing::RecordedRequest& request) {
  return zelvo::testing::HttpReply::Text(200, "echo:" + request.body, "text/xml");
}

/// What one exchange through any client kind gave.
struct Exchange {
  HRESULT hr = E_FAIL;
  int status = -1;
  LONG client_error = -1;
  std::string body;
};

/// One POST through a client kind: url, one extra header (skipped when its name is empty),
/// the body, and a receive time-out in milliseconds (0: the kind's default).
struct ClientKind {
  const char* name;
  std::function<Exchange(const std::string& url, const std::string& header_name,
                         const std::string& header_value, const std::string& body, DWORD timeout_ms)>
      post;
};

inline Exchange PostWithSockets(const std::string& url, const std::string& header_name,
                                const std::string& header_value, const std::string& body, DWORD timeout_ms) {
  SocketHttpClient client;
  client.SetTimeout(timeout_ms);
  SocketRequest request;
  request.method = "POST";
  if (!header_name.empty()) request.extra_headers = header_name + ": " + header_value + "\r\n";
  request.content_type = "text/xml; charset=utf-8";
  request.body = body;
  Exchange result;
  result.hr = client.Navigate(url, request);
  result.status = client.GetStatus();
  result.client_error = client.client_error();
  result.body = std::string(client.answer().Body());
  return result;
}

inline Exchange PostWithWinInet(const std::string& url, const std::string& header_name,
                                const std::string& header_value, const std::string& body, DWORD timeout_ms) {
  WinInetClient client;
  client.SetTimeouts(0, 0, timeout_ms);
  std::string headers = "Content-Type: text/xml; charset=utf-8\r\n";
  if (!header_name.empty()) headers += header_name + ": " + header_value + "\r\n";
  Exchange result;
  result.hr = client.SendRequest("POST", url, headers, body);
  result.status = client.GetStatus();
  result.client_error = client.client_error();
  result.body = std::string(client.answer().Body());
  return result;
}

inline Exchange PostWithRequestObject(const CLSID& clsid, const std::string& url,
                                      const std::string& header_name, const std::string& header_value,
                                      const std::string& body, DWORD timeout_ms) {
  Exchange result;
  ComPtr<IXMLHTTPRequest> request;
  result.hr = CoCreateInstance(clsid, request.Out());
  if (FAILED(result.hr)) return result;
  result.hr = request->open(Bstr(u"POST"), Bstr::FromUtf8(url), Variant(false), Variant(), Variant());
  if (FAILED(result.hr)) return result;
  if (timeout_ms) {
    ComPtr<IServerXMLHTTPRequest> server = request.As<IServerXMLHTTPRequest>();
    if (server) server->setTimeouts(0, 0, 0, static_cast<LONG>(timeout_ms));
  }
  if (!header_name.empty()) {
    result.hr = request->setRequestHeader(Bstr::FromUtf8(header_name), Bstr::FromUtf8(header_value));
    if (FAILED(result.hr)) return result;
  }
  result.hr = request->send(Variant(Utf8ToUtf16(body)));
  ComPtr<IHttpRequestState> state = request.As<IHttpRequestState>();
  if (state) state->GetClientError(&result.client_error);
  LONG status = -1;
  if (SUCCEEDED(request->get_status(&status))) result.status = status;
  Variant stream;
  if (SUCCEEDED(request->get_responseStream(stream.Out())) && stream.vt == VT_UNKNOWN) {
    ComPtr<IStream> reader = ComPtr<IUnknown>(stream.punkVal).As<IStream>();
    char buffer[4096];
    ULONG read = 0;
    while (reader && SUCCEEDED(reader->Read(buffer, sizeof buffer, &read)) && read > 0)
      result.body.append(buffer, read);
  }
  return result;
}

inline const std::vector<ClientKind>& AllKinds() {
  static const std::vector<ClientKind> kinds = {
      {"SOCKETS", &PostWithSockets},
      {"WININET", &PostWithWinInet},
      {"MSXML", [](const std::string& url, const std::string& n, const std::string& v, const std::string& b,
                   DWORD t) { return PostWithRequestObject(CLSID_XMLHTTP40, url, n, v, b, t); }},
      {"WINHTTP", [](const std::string& url, const std::string& n, const std::string& v, const std::string& b,
                     DWORD t) { return PostWithRequestObject(CLSID_ServerXMLHTTP40, url, n, v, b, t); }},
  };
  return kinds;
}

/// Credentials per realm, as the connection keeps them; records every call in order
/// ("realm:kb", "user", "password").
class RecordingCredentials final : public IAuthInfo, public IAuthRealmCallback {
 public:
  struct Entry {
    std::string user;
    std::string password;
  };
  std::map<std::string, Entry> realms;
  /// Answered by every credential call when not S_OK (a handler that cancelled).
  HRESULT fail_with = S_OK;
  std::vector<std::string> calls;

  HRESULT SetRealm(const char* realm) override {
    realm_ = realm;
    calls.push_back("realm:" + realm_);
    return S_OK;
  }
  HRESULT GetPassword(char* buffer, DWORD* size) override {
    calls.push_back("password");
    return Copy(realms[realm_].password, buffer, size);
  }
  HRESULT GetUsername(char* buffer, DWORD* size) override {
    calls.push_back("user");
    return Copy(realms[realm_].user, buffer, size);
  }
  HRESULT GetDomain(char* buffer, DWORD* size) override {
    calls.push_back("domain");
    return Copy("", buffer, size);
  }

 private:
  // The connection's rules: too small a buffer gives E_OUTOFMEMORY and the size needed.
  HRESULT Copy(const std::string& text, char* buffer, DWORD* size) {
    if (FAILED(fail_with)) return fail_with;
    if (!size) return E_OUTOFMEMORY;
    if (!buffer || *size < text.size() + 1) {
      *size = static_cast<DWORD>(text.size() + 1);
      return E_OUTOFMEMORY;
    }
    text.copy(buffer, text.size());
    buffer[text.size()] = '\0';
    *size = static_cast<DWORD>(text.size());
    return S_OK;
  }

  std::string realm_;
};

}  // namespace zelvo::net::test

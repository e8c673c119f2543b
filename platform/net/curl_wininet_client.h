// The WinInet client: HTTP/1.0 requests with "Accept: text/*", http and https, a proxy given
// as WinInet's proxy text or the system's settings, and per-session time-outs.
//
//   WinInetClient client;
//   client.SetProxy("");                          // the system's settings
//   client.SetTimeouts(5000, 5000, 30000);
//   HRESULT hr = client.SendRequest("POST", url, "SOAPAction: \"x\"\r\nContent-Type: text/xml\r\n", body);
//   if (FAILED(hr)) return hr;                   // client.client_error() tells where
//   if (client.GetStatus() == 500) ...
//
// https URLs are checked against the system's certificate authorities and host name;
// nothing turns that off. Redirects are answered as they are unless SetFollowRedirects
// asks to follow them. Only http and https are ever spoken, also on redirects.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/stream.h"
#include "platform/net/http_answer.h"
#include "platform/net/http_body.h"

namespace zelvo::net {

/// Whether the libcurl the program runs with can answer an NTLM challenge (its NTLM feature
/// bit, read once). The curl-based transports then speak NTLM to a server or proxy that asks.
/// The first call loads libcurl when no client has yet; false when it cannot be loaded.
bool CurlSupportsNtlm();

class WinInetClient {
 public:
  /// Time-outs of a new session, in milliseconds.
  static constexpr DWORD kDefaultConnectTimeoutMs = 60000;
  static constexpr DWORD kDefaultSendTimeoutMs = 3600000;
  static constexpr DWORD kDefaultReceiveTimeoutMs = 3600000;

  WinInetClient() = default;
  WinInetClient(const WinInetClient&) = delete;
  WinInetClient& operator=(const WinInetClient&) = delete;

  /// The proxy of later requests. proxy_text is WinInet's list, entries separated by blanks
  /// or semicolons: "scheme=[http://]host[:port]" for one scheme ("http=http://p:8080
  /// https=http://p:8080"), or "[http://]host[:port]" for every scheme; port 80 when none.
  /// A request whose scheme the list does not name goes direct. An empty text means the
  /// system's settings: the http_proxy, https_proxy and no_proxy environment variables.
  /// E_INVALIDARG for an entry that is no host[:port] (the proxy is then unchanged).
  HRESULT SetProxy(std::string_view proxy_text);
  /// Connect, send and receive time-outs; 0 keeps the current value. The send time-out bounds
  /// the sending of the request as a whole and the receive time-out the whole answer (from
  /// the end of the request to its last byte), so that a server that keeps a byte coming now
  /// and then is cut off as one that falls silent.
  void SetTimeouts(DWORD connect_ms, DWORD send_ms, DWORD receive_ms);
  /// Credentials for Basic authentication, sent when a server asks (a 401 answer with a
  /// Basic challenge); empty user: none.
  void SetCredentials(std::string user, std::string password);
  void SetFollowRedirects(bool follow) { follow_redirects_ = follow; }

  /// Sends method to url as HTTP/1.0 with "Accept: text/*", the header text's lines (as
  /// ParseHeaderText splits them; Content-Type only when the text gives one) and body.
  /// S_OK once a whole answer has been read, whatever its status; client_error() is then
  /// kHttpClientErrorServer when the status is 400 or more. Failures: E_INVALIDARG for a
  /// URL that is not http or https, a method that is no token or a refused header
  /// (nothing is sent; kHttpClientErrorConnect for the URL, kHttpClientErrorSend for the
  /// rest); otherwise an HRESULT_FROM_WIN32 of an ERROR_INTERNET_* code with the step in
  /// client_error(), as the socket client reports them. The previous exchange is cleared
  /// first.
  HRESULT SendRequest(std::string_view method, std::string_view url, std::string_view header_text,
                      std::string_view body);
  /// The same with the body read from body a block at a time (it stays unchanged until the
  /// call returns).
  HRESULT SendRequest(std::string_view method, std::string_view url, std::string_view header_text,
                      const HttpBodySource& body);

  /// Clears the answer and the client error state.
  void ResetExchange();

  /// The status of the last answer; -1 when none was read.
  int GetStatus() const { return answer_.status; }
  const HttpAnswer& answer() const { return answer_; }
  HttpClientError client_error() const { return client_error_; }
  HRESULT GetReadStream(IStream** out) const;

 private:
  /// SendRequest with the body given as text, or read from source when it is set.
  HRESULT Send(std::string_view method, std::string_view url, std::string_view header_text, std::string_view body,
               const HttpBodySource* source);

  enum class ProxyMode { kSystem, kList };
  ProxyMode proxy_mode_ = ProxyMode::kSystem;
  std::string http_proxy_;  // "http://host:port", or empty: direct
  std::string https_proxy_;
  DWORD connect_ms_ = kDefaultConnectTimeoutMs;
  DWORD send_ms_ = kDefaultSendTimeoutMs;
  DWORD receive_ms_ = kDefaultReceiveTimeoutMs;
  std::string user_;
  std::string password_;
  bool follow_redirects_ = false;
  HttpAnswer answer_;
  HttpClientError client_error_ = kHttpClientErrorNone;
};

}  // namespace zelvo::net

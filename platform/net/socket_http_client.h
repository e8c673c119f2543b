// The socket client: our own HTTP/1.1 over POSIX sockets, for http:// URLs only (it has no
// TLS, as the socket client it stands in for had none).
//
//   SocketHttpClient client;
//   client.SetTimeout(5000);
//   SocketRequest request{.method = "POST", .extra_headers = "SOAPAction: \"x\"\r\n",
//                         .content_type = "text/xml; charset=utf-8", .body = envelope};
//   HRESULT hr = client.Navigate("http://host/path", request);
//   if (FAILED(hr)) return hr;   // client.client_error() tells where it failed
//   int status = client.GetStatus();
//
// Navigate sends the request on a connection to the server (to the proxy when one is set)
// and reads one whole answer (Content-Length, chunked, or up to the close). The connection
// stays open after an HTTP/1.1 answer whose end its framing told and whose server did not
// announce a close: the next request of the same thread to the same peer goes on it, from
// any client, unless it has been idle for 30 seconds or the peer has closed it meanwhile. A
// thread keeps one connection per peer, for at most eight peers. A 401 or 407 answer whose
// challenge names a registered scheme is answered with credentials and the request sent
// again, at most kMaxAuthRounds times.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/com/stream.h"
#include "platform/net/http_answer.h"
#include "platform/net/http_auth.h"
#include "platform/net/http_body.h"

namespace zelvo::net {

/// Takes the body of an answer as it arrives, instead of the answer keeping it.
class BodySink {
 public:
  /// The head of an answer has been read (interim answers are not offered): true to take its
  /// body, which the answer then does not keep (its body stays empty).
  virtual bool Wants(const HttpAnswer& head) = 0;
  /// The next bytes of the body taken, in order; the read stays bounded by
  /// kMaxAnswerBodyBytes. A failure ends the exchange as a read failure with that code.
  virtual HRESULT Take(std::string_view bytes) = 0;

 protected:
  ~BodySink() = default;
};

/// What one Navigate sends.
struct SocketRequest {
  std::string method = "GET";
  /// Header lines, "Name: value\r\n" each, checked as ParseHeaderText does.
  std::string extra_headers;
  /// Sent as Content-Type when not empty.
  std::string content_type;
  /// Sent with a Content-Length; a POST or PUT sends "Content-Length: 0" when empty.
  std::string body;
  /// When set, the body sent in place of body, read from it a block at a time; it must stay
  /// unchanged until Navigate returns.
  const HttpBodySource* body_source = nullptr;
  /// Whether sending the request twice does no harm. A kept connection the peer closed just
  /// as the request went out gives no answer; the request is then sent once more on a new
  /// connection when it could not be written whole, or when it is repeatable.
  bool repeatable = false;
  /// When set, offered the body of every answer read (each authentication round's too).
  BodySink* sink = nullptr;
};

class SocketHttpClient {
 public:
  /// Time-out of a request when none is set, in milliseconds.
  static constexpr DWORD kDefaultTimeoutMs = 10000;
  /// Most credential answers one Navigate sends (proxy and server rounds together).
  static constexpr int kMaxAuthRounds = 3;

  SocketHttpClient() = default;
  SocketHttpClient(const SocketHttpClient&) = delete;
  SocketHttpClient& operator=(const SocketHttpClient&) = delete;

  /// Sends later requests through the proxy at host:port (absolute-form request targets).
  /// An empty host means a direct connection. E_INVALIDARG for a host holding a control
  /// character, a space or a slash, or port 0 with a host.
  HRESULT SetProxy(std::string_view host, unsigned short port);
  /// The longest one request may take, from connecting through writing the request to the
  /// last byte of the answer: a server that keeps sending a byte now and then is cut off
  /// when it is spent, as is one that falls silent. Each request of an authentication round
  /// has its own. Name resolution is not bounded by it. 0 restores kDefaultTimeoutMs.
  void SetTimeout(DWORD milliseconds) { timeout_ms_ = milliseconds ? milliseconds : kDefaultTimeoutMs; }
  DWORD timeout() const { return timeout_ms_; }

  /// Registers object for challenges of scheme (compared without letter case; "BASIC"
  /// takes "Basic" challenges), with info to ask for credentials; a later registration of
  /// the same scheme replaces the earlier one. Objects are not owned and must outlive
  /// their registration. E_POINTER for a null object; E_INVALIDARG for a scheme that is no
  /// token; HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED) for an object that is not available
  /// here (NTLM), which is then not registered.
  HRESULT AddAuthObj(std::string_view scheme, AuthObject* object, IAuthInfo* info);
  /// False when no object was registered for the scheme.
  bool RemoveAuthObj(std::string_view scheme);

  /// One exchange with url (http only). S_OK once a whole answer has been read, whatever its
  /// status; client_error() is then kHttpClientErrorServer when the status is 400 or more.
  /// Failures (client_error() tells the step):
  ///   E_INVALIDARG: a malformed or https URL (kHttpClientErrorConnect), a method that is no
  ///     token or a refused header (kHttpClientErrorSend); nothing is sent.
  ///   HRESULT_FROM_WIN32(ERROR_INTERNET_NAME_NOT_RESOLVED / _CANNOT_CONNECT / _TIMEOUT):
  ///     no connection (kHttpClientErrorConnect).
  ///   HRESULT_FROM_WIN32(ERROR_INTERNET_CONNECTION_ABORTED / _RESET / _TIMEOUT): the
  ///     request could not be written (kHttpClientErrorSend), and the server had sent no
  ///     answer before it closed the connection (a server may answer a request before its
  ///     body, refusing a body too large, and stop reading: that answer is then the result).
  ///   HRESULT_FROM_WIN32(ERROR_INTERNET_CONNECTION_ABORTED / _RESET / _TIMEOUT): no answer,
  ///     a time-out, a cut body; HRESULT_FROM_WIN32(ERROR_INVALID_DATA): a malformed answer
  ///     (bad status line, header or chunk size; a head over 64 KiB); kAnswerTooLarge: a body
  ///     over kMaxAnswerBodyBytes, announced or as it came (kHttpClientErrorRead).
  ///   kExchangeInterrupted (interrupt.h): the program broke the exchange off; client_error()
  ///     tells the step it had reached (kHttpClientErrorConnect: nothing was sent).
  /// The previous exchange is cleared first.
  HRESULT Navigate(std::string_view url, const SocketRequest& request);

  /// Clears the answer and the client error state.
  void ResetExchange();

  /// The status of the last answer read; -1 when none was.
  int GetStatus() const { return answer_.status; }
  const HttpAnswer& answer() const { return answer_; }
  HttpClientError client_error() const { return client_error_; }
  /// Requests sent by the last Navigate (1 plus its authentication rounds).
  int requests_sent() const { return requests_sent_; }
  /// A read-only stream over the body of the last answer (empty when there was none).
  HRESULT GetReadStream(IStream** out) const;

 private:
  struct AuthEntry {
    std::string scheme;
    AuthObject* object;
    IAuthInfo* info;
  };

  std::string proxy_host_;
  unsigned short proxy_port_ = 0;
  DWORD timeout_ms_ = kDefaultTimeoutMs;
  std::vector<AuthEntry> auth_;
  HttpAnswer answer_;
  HttpClientError client_error_ = kHttpClientErrorNone;
  int requests_sent_ = 0;
};

/// Reads one answer to a request of method from bytes, as Navigate reads it from a
/// connection that closes after them: S_OK with *answer filled, or one of Navigate's read
/// failures with *answer cleared. For checking the reader on stored or generated answers.
HRESULT ReadAnswerFromBytes(std::string_view bytes, std::string_view method, HttpAnswer* answer);

}  // namespace zelvo::net

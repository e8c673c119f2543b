// The HTTP side of every call to the knowledge server: four clients, one used per call, with
// the address, proxy, time-out and authentication settings, the attempts of a send, and the
// mapping of a failure to an error code with error information.
//
//   CZSoapTransport transport;
//   transport.SetKind(CZSoapTransport::kSockets);
//   transport.SetUrl("http://host/cgi-bin/Colbrey.dll?Handler=ZKnowledgeBase");
//   writer.Finish(&transport.body());
//   HRESULT hr = transport.SendRequest("SOAPAction: \"#Version\"\r\n", SendPolicy::kReadOnly);
//   if (FAILED(hr)) return transport.MapError(hr, ZIO_E_SERVER_ACTION);
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/soap/soap_envelope.h"
#include "platform/com/com_ptr.h"
#include "platform/net/curl_wininet_client.h"
#include "platform/net/curl_xml_http_request.h"
#include "platform/net/http_auth.h"
#include "platform/net/socket_http_client.h"

struct IZErrors;

namespace zelvo::zio {

/// Client error states: where a call failed. 1-3 and 10 are the proxy's, the others the
/// clients'.
enum SoapClientError : int {
  kSoapErrorNone = 0,
  kSoapErrorInitialize = 1,
  kSoapErrorOutOfMemory = 2,
  kSoapErrorGenerate = 3,
  kSoapErrorConnect = 4,
  kSoapErrorSend = 5,
  kSoapErrorServer = 6,
  kSoapErrorSoapFault = 7,
  kSoapErrorParseFault = 8,
  kSoapErrorRead = 9,
  kSoapErrorParse = 10,
};

/// The transport's own codes.
constexpr HRESULT ZIO_E_HTTP_STATUS_BASE = static_cast<HRESULT>(0xC0400000u);
constexpr HRESULT ZIO_E_CLIENT_STATE_BASE = static_cast<HRESULT>(0xC04003E8u);
constexpr HRESULT ZIO_E_SEND_FAILED = static_cast<HRESULT>(0xC040002Bu);
constexpr HRESULT ZIO_E_NOT_A_STREAM = static_cast<HRESULT>(0xC040002Cu);
constexpr HRESULT ZIO_E_UNKNOWN_TRANSPORT = static_cast<HRESULT>(0xC040002Du);
constexpr HRESULT ZIO_E_AUTH_SETUP = static_cast<HRESULT>(0xC040002Eu);
constexpr HRESULT ZIO_E_PROXY_SETUP = static_cast<HRESULT>(0xC040002Fu);
constexpr HRESULT ZIO_E_NO_VERSION = static_cast<HRESULT>(0xC0400042u);
constexpr HRESULT ZIO_E_ATTEMPT_TOO_LONG = static_cast<HRESULT>(0xC040004Du);
/// An address whose scheme no transport speaks (only http and https are): the network code
/// for an unrecognised scheme, HRESULT_FROM_WIN32(12006).
constexpr HRESULT ZIO_E_UNRECOGNIZED_SCHEME = static_cast<HRESULT>(0x80072EE6u);

/// Whether a failed send may be tried again.
enum class SendPolicy {
  /// Up to three attempts.
  kReadOnly,
  /// The action changes data: a further attempt only when the first surely did not reach the
  /// server (no connection was made), since the server may have applied it.
  kChangesData,
};

/// Takes the body of a successful (200) answer as it arrives, so that it is never held whole.
/// Only the sockets kind over http streams; the others keep the body for GetReadStream.
class ReplySink {
 public:
  /// A successful answer's body starts; announced_bytes is its Content-Length, or 0 when it
  /// gave none. Called again when a later attempt's answer starts: what came before is dropped.
  virtual void Start(uint64_t announced_bytes) = 0;
  /// The next bytes. A sink keeps its own failures (the exchange goes on to the answer's end).
  virtual void Take(std::string_view bytes) = 0;

 protected:
  ~ReplySink() = default;
};

class CZSoapTransport {
 public:
  enum Kind : int { kSockets = 1, kWinInet = 2, kMsxml = 3, kWinHttp = 4 };
  /// Attempts of one send.
  static constexpr int kMaxAttempts = 3;
  /// The retry time limit and the WINHTTP client's time-out until a time-out is set (ms).
  static constexpr DWORD kStartTimeoutMs = 30000;
  /// A failed attempt that lasted longer than this is not repeated (ms).
  static constexpr DWORD kRetryWindowMs = 180;

  CZSoapTransport();
  ~CZSoapTransport();
  CZSoapTransport(const CZSoapTransport&) = delete;
  CZSoapTransport& operator=(const CZSoapTransport&) = delete;

  void SetRealmCallback(net::IAuthRealmCallback* callback);
  void SetKind(int kind) { kind_ = kind; }
  int kind() const { return kind_; }
  /// The time-out of the kind in use (milliseconds), and the retry time limit.
  HRESULT SetTimeout(DWORD milliseconds);
  /// Registers the authentication objects of the socket client for method ("ANONYMOUS",
  /// "BASIC", "NTLM" or any other text); nothing for the other kinds. Basic here stands in for
  /// NTLM, which this platform does not have. 0xC040002E when a registration fails.
  HRESULT SetAuth(std::string_view method, net::IAuthInfo* info);
  HRESULT SetProxy(std::string_view host, unsigned short port);
  /// Refuses, with ZIO_E_UNRECOGNIZED_SCHEME raised (its source the address), an address
  /// whose scheme is not http or https. The sockets kind sends an https address through the
  /// libcurl client, with the same Basic credentials.
  HRESULT SetUrl(std::string_view url);
  HRESULT GetUrl(std::string* url) const;
  /// Header lines added to every request (the User-Agent line).
  void SetExtraHeaders(std::string text) { extra_headers_ = std::move(text); }
  /// Starts a call: clears the previous exchange (and the MSXML request object).
  void Reset();

  /// The request body the next send carries, read a block at a time as it is sent (the bytes
  /// it names must stay unchanged until the send returns).
  SoapBody& body() { return body_; }

  /// Sends the body with the action's header line ("SOAPAction: \"#Flush\"\r\n") on the
  /// client of the kind in use, up to three attempts as policy allows. Failures are raised.
  HRESULT SendRequest(std::string_view action_line, SendPolicy policy);
  /// Whether a send of the last SendRequest may have reached the server (a connection was
  /// made); false after Reset and when nothing was sent.
  bool last_send_reached() const { return last_send_reached_; }

  /// The sink later sends offer successful answers to (null: none).
  void SetReplySink(ReplySink* sink);
  /// Whether the body of the last answer went to the reply sink (and not to GetReadStream).
  bool reply_streamed() const;

  /// A stream over the answer's body.
  HRESULT GetReadStream(IStream** stream);
  /// The last HTTP status; -1 when none (or an unknown kind), 0 for a request object without one.
  int GetStatusCode() const;
  int GetClientError() const;
  void SetClientError(int state);
  const SoapFault& GetFault() const;

  /// Turns failure into the code the caller returns, with error items whose source is the URL:
  /// a SOAP fault with a detail gives base (and the server's own error items); else an HTTP
  /// status of failure gives 0xC0400000 | status, a client state 0xC04003E8 | state, and
  /// otherwise failure itself. 0 gives S_OK.
  HRESULT MapError(HRESULT failure, HRESULT base);
  /// What MapError gives a call whose answer came with a successful status but could not be
  /// read (client state 10) for an answer read after its call, whose transport is gone or
  /// busy: url is the source.
  static HRESULT MapUnreadAnswer(HRESULT failure, std::string_view url);

 private:
  struct Client;
  struct SocketClient;
  struct WinInetClient;
  struct XmlHttpClient;

  Client* Current() const;
  /// Adds to errors the system error of cause (when it failed), then the error of result.
  static void AddFailure(IZErrors* errors, HRESULT result, HRESULT cause, BSTR source);

  int kind_ = kSockets;
  DWORD retry_limit_ms_ = kStartTimeoutMs;
  std::string extra_headers_;
  SoapBody body_;
  bool last_send_reached_ = false;
  net::BasicAuthObject basic_;
  net::NtlmAuthObject ntlm_;
  std::unique_ptr<SocketClient> sockets_;
  std::unique_ptr<WinInetClient> wininet_;
  std::unique_ptr<XmlHttpClient> msxml_;
  std::unique_ptr<XmlHttpClient> winhttp_;
};

}  // namespace zelvo::zio

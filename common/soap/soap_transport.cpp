#include "common/soap/soap_transport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "common/shared/zshared.h"
#include "interfaces/zerror/zerror.h"
#include "platform/com/bstr.h"
#include "platform/com/com_runtime.h"
#include "platform/com/variant.h"
#include "platform/net/http_headers.h"
#include "platform/net/http_url.h"
#include "platform/net/interrupt.h"
#include "platform/sys/system_info.h"
#include "platform/sys/text.h"
#include "platform/xml/sax.h"

namespace zelvo::zio {

namespace {

constexpr size_t kMaxUrlChars = 2083;

bool IsSuccessStatus(int status) { return status >= 200 && status < 300; }

/// Reads the fault of a 500 answer into *fault; the client state tells whether it could.
int ReadFaultFrom(IStream* stream, SoapFault* fault) {
  fault->Clear();
  if (!stream) return kSoapErrorParseFault;
  return SUCCEEDED(ReadSoapFault(stream, fault)) ? kSoapErrorSoapFault : kSoapErrorParseFault;
}

/// The client state of a failed exchange, reached telling whether it got past connecting: an
/// answer refused as too large was read, not sent. One the program broke off (a user's Ctrl-C)
/// before it connected says nothing of the server: it is not told as one that cannot be
/// reached.
int StateOfFailure(HRESULT hr, bool reached) {
  if (hr == net::kAnswerTooLarge) return kSoapErrorRead;
  return reached || hr == net::kExchangeInterrupted ? kSoapErrorSend : kSoapErrorConnect;
}

// The longest pause before a request a busy server refused (503) goes again.
constexpr int kMaxRetryAfterMs = 2000;

// How long a 503 answer asks the client to wait (Retry-After in seconds; a second when it says
// nothing readable), within kMaxRetryAfterMs.
int RetryAfterMs(const net::HttpAnswer* head) {
  const std::string* value = head ? head->Header("Retry-After") : nullptr;
  if (!value || value->empty() || value->size() > 4) return 1000;
  int seconds = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') return 1000;
    seconds = seconds * 10 + (c - '0');
  }
  return std::min(seconds * 1000, kMaxRetryAfterMs);
}

}  // namespace

/// What each client keeps of its exchange.
struct CZSoapTransport::Client {
  virtual ~Client() = default;
  virtual HRESULT SetUrl(std::string_view url) = 0;
  virtual HRESULT SetProxy(std::string_view host, unsigned short port) = 0;
  virtual void SetTimeout(DWORD milliseconds) = 0;
  virtual void Reset() = 0;
  /// One attempt. *reached is false when the request surely did not reach the server.
  virtual HRESULT Send(std::string_view header_text, const SoapBody& body, bool* reached) = 0;
  virtual HRESULT GetReadStream(IStream** stream) = 0;
  virtual int Status() const = 0;
  /// The head of the last answer, when the client keeps it.
  virtual const net::HttpAnswer* Head() const { return nullptr; }

  std::string url;
  int client_error = kSoapErrorNone;
  SoapFault fault;
  /// Whether the request of the send under way may reach the server twice (it changes no data).
  bool repeatable = false;
};

/// The sockets kind. Its own HTTP/1.1 client has no TLS: an https address is sent through the
/// libcurl client instead (which checks the server's certificate), with the Basic credentials
/// asked for as the own client asks them, so that an https address never travels in clear.
/// Over http, the body of a 200 answer goes to the reply sink as it arrives.
struct CZSoapTransport::SocketClient final : Client, net::BodySink {
  SocketClient() {
    // Until a time-out is set, https is bounded as the own client bounds http.
    const DWORD ms = net::SocketHttpClient::kDefaultTimeoutMs;
    secure.SetTimeouts(ms, ms, ms);
  }
  HRESULT SetUrl(std::string_view text) override {
    url = text;
    return S_OK;
  }
  HRESULT SetProxy(std::string_view host, unsigned short port) override {
    HRESULT hr = http.SetProxy(host, port);
    if (FAILED(hr)) return hr;
    if (host.empty()) return secure.SetProxy("");
    return secure.SetProxy("https=http://" + std::string(host) + ":" + std::to_string(port));
  }
  void SetTimeout(DWORD milliseconds) override {
    http.SetTimeout(milliseconds);
    secure.SetTimeouts(milliseconds, milliseconds, milliseconds);
  }
  void Reset() override {
    http.ResetExchange();
    secure.ResetExchange();
    secure_used = false;
    streamed = false;
    client_error = kSoapErrorNone;
    fault.Clear();
  }
  bool Wants(const net::HttpAnswer& head) override {
    streamed = reply_sink && head.status == 200;
    streamed_bytes = 0;
    if (!streamed) return false;
    uint64_t announced = 0;
    if (const std::string* length = head.Header("Content-Length")) {
      for (char c : *length) {
        if (c < '0' || c > '9' || announced > net::kMaxAnswerBodyBytes) break;
        announced = announced * 10 + static_cast<uint64_t>(c - '0');
      }
    }
    reply_sink->Start(std::min<uint64_t>(announced, net::kMaxAnswerBodyBytes));
    return true;
  }
  HRESULT Take(std::string_view bytes) override {
    streamed_bytes += bytes.size();
    reply_sink->Take(bytes);
    return S_OK;
  }
  HRESULT Send(std::string_view header_text, const SoapBody& body, bool* reached) override {
    fault.Clear();
    streamed = false;
    net::HttpUrl parsed;
    secure_used = SUCCEEDED(net::ParseHttpUrl(url, &parsed)) && parsed.Secure();
    HRESULT hr = secure_used ? SendSecure(header_text, body) : SendPlain(header_text, body);
    const net::HttpClientError step = secure_used ? secure.client_error() : http.client_error();
    *reached = step != net::kHttpClientErrorConnect;
    if (FAILED(hr)) {
      // A server that took no connection at its address is told apart from a send that broke,
      // and an answer refused as too large from both.
      client_error = StateOfFailure(hr, *reached);
      return hr;
    }
    const int status = Status();
    if (status == 200) {
      const bool empty = streamed ? streamed_bytes == 0 : AnswerBody().empty();
      client_error = empty ? kSoapErrorRead : kSoapErrorNone;
      return client_error ? E_FAIL : S_OK;
    }
    if (status == 202) {
      client_error = kSoapErrorNone;
      return S_OK;
    }
    if (status == 500) {
      ComPtr<IStream> stream;
      GetReadStream(stream.Out());
      client_error = ReadFaultFrom(stream.Get(), &fault);
      return E_FAIL;
    }
    client_error = kSoapErrorServer;
    return E_FAIL;
  }
  HRESULT SendPlain(std::string_view header_text, const SoapBody& body) {
    net::SocketRequest request{.method = "POST",
                               .extra_headers = std::string(header_text) + "Accept: text/xml\r\n",
                               .content_type = "text/xml; charset=utf-8",
                               .body = {},
                               .body_source = &body,
                               .repeatable = repeatable,
                               .sink = this};
    return http.Navigate(url, request);
  }
  HRESULT SendSecure(std::string_view header_text, const SoapBody& body) {
    const std::string headers =
        std::string(header_text) + "Accept: text/xml\r\nContent-Type: text/xml; charset=utf-8\r\n";
    std::string authorization;
    for (int rounds = 0;; ++rounds) {
      HRESULT hr = secure.SendRequest("POST", url, headers + authorization, body);
      if (FAILED(hr)) return hr;
      if (secure.GetStatus() != 401 || !basic || rounds == net::SocketHttpClient::kMaxAuthRounds) return S_OK;
      std::vector<net::AuthChallenge> challenges;
      for (const net::HttpHeader& header : secure.answer().headers) {
        if (net::EqualsIgnoreCase(header.name, "WWW-Authenticate"))
          (void)net::ParseAuthChallenges(header.value, &challenges);
      }
      auto challenge = std::find_if(challenges.begin(), challenges.end(), [](const net::AuthChallenge& c) {
        return net::EqualsIgnoreCase(c.scheme, "Basic");
      });
      std::string credentials;
      // A cancelled or failed credential answer leaves the 401 standing, as on plain HTTP.
      if (challenge == challenges.end() || FAILED(basic->Authenticate(*challenge, false, basic_info, &credentials)))
        return S_OK;
      authorization = "Authorization: " + credentials + "\r\n";
    }
  }
  std::string_view AnswerBody() const { return secure_used ? secure.answer().Body() : http.answer().Body(); }
  HRESULT GetReadStream(IStream** stream) override {
    return secure_used ? secure.GetReadStream(stream) : http.GetReadStream(stream);
  }
  int Status() const override { return secure_used ? secure.GetStatus() : http.GetStatus(); }
  const net::HttpAnswer* Head() const override { return secure_used ? &secure.answer() : &http.answer(); }

  net::SocketHttpClient http;
  net::WinInetClient secure;
  bool secure_used = false;
  ReplySink* reply_sink = nullptr;
  /// Whether the last answer's body went to the reply sink, and how many bytes it took.
  bool streamed = false;
  uint64_t streamed_bytes = 0;
  /// The Basic registration of the own client, answered on the https path too.
  net::AuthObject* basic = nullptr;
  net::IAuthInfo* basic_info = nullptr;
};

struct CZSoapTransport::WinInetClient final : Client {
  HRESULT SetUrl(std::string_view text) override {
    http.ResetExchange();
    url = text;
    return S_OK;
  }
  HRESULT SetProxy(std::string_view host, unsigned short port) override {
    if (host.empty()) return http.SetProxy("");
    char text[160];
    const std::string h(host.substr(0, 60));
    snprintf(text, sizeof text, "http=http://%s:%d https=http://%s:%d", h.c_str(), port, h.c_str(), port);
    return http.SetProxy(text);
  }
  void SetTimeout(DWORD milliseconds) override { http.SetTimeouts(milliseconds, milliseconds, milliseconds); }
  void Reset() override {
    http.ResetExchange();
    client_error = kSoapErrorNone;
    fault.Clear();
  }
  HRESULT Send(std::string_view header_text, const SoapBody& body, bool* reached) override {
    fault.Clear();
    client_error = kSoapErrorNone;
    const std::string headers = std::string(header_text) + "Content-Type: text/xml; charset=utf-8\r\n";
    HRESULT hr = http.SendRequest("POST", url, headers, body);
    *reached = http.client_error() != net::kHttpClientErrorConnect;
    if (FAILED(hr)) {
      client_error = StateOfFailure(hr, *reached);
      return hr;
    }
    if (http.GetStatus() == 500) {
      ComPtr<IStream> stream;
      http.GetReadStream(stream.Out());
      client_error = ReadFaultFrom(stream.Get(), &fault);
      return E_FAIL;
    }
    return S_OK;
  }
  HRESULT GetReadStream(IStream** stream) override { return http.GetReadStream(stream); }
  int Status() const override { return http.GetStatus(); }
  const net::HttpAnswer* Head() const override { return &http.answer(); }

  net::WinInetClient http;
};

/// The two clients over the XML HTTP request objects (MSXML: XMLHTTP40; WINHTTP:
/// ServerXMLHTTP40). The request object is opened at the first send and reused by later sends
/// of the same call.
struct CZSoapTransport::XmlHttpClient final : Client {
  explicit XmlHttpClient(bool server) : server_kind(server) {}

  HRESULT SetUrl(std::string_view text) override {
    request.Reset();
    url = text;
    return S_OK;
  }
  HRESULT SetProxy(std::string_view, unsigned short) override { return S_OK; }
  void SetTimeout(DWORD milliseconds) override {
    if (server_kind) pending_timeout_ms = milliseconds;
  }
  void Reset() override {
    if (!server_kind) request.Reset();
    client_error = kSoapErrorNone;
    fault.Clear();
  }
  HRESULT Send(std::string_view header_text, const SoapBody& body, bool* reached) override {
    fault.Clear();
    client_error = kSoapErrorNone;
    *reached = true;
    HRESULT hr = S_OK;
    if (!request) {
      hr = CoCreateInstance(server_kind ? CLSID_ServerXMLHTTP40 : CLSID_XMLHTTP40, nullptr, CLSCTX_INPROC_SERVER,
                            IidOf<IXMLHTTPRequest>(), request.OutVoid());
      if (SUCCEEDED(hr)) {
        const std::u16string wide_url = Utf8ToUtf16(url);
        hr = request->open(Bstr(u"POST").Get(), Bstr(wide_url).Get(), Variant(false), Variant(), Variant());
      }
      if (FAILED(hr)) {
        request.Reset();
        client_error = kSoapErrorConnect;
        *reached = false;
        return hr;
      }
    }
    // Each header line of the text is a header of its own: a value never carries another line.
    if (header_text.find(':') != std::string_view::npos) {
      std::vector<net::HttpHeader> headers;
      hr = net::ParseHeaderText(header_text, &headers);
      if (SUCCEEDED(hr)) hr = request->setRequestHeader(Bstr(u"Pragma").Get(), Bstr(u"no-cache").Get());
      if (SUCCEEDED(hr)) hr = request->setRequestHeader(Bstr(u"Cache-Control").Get(), Bstr(u"no-cache").Get());
      for (size_t i = 0; SUCCEEDED(hr) && i < headers.size(); ++i) {
        hr = request->setRequestHeader(Bstr(Utf8ToUtf16(headers[i].name)).Get(),
                                       Bstr(Utf8ToUtf16(headers[i].value)).Get());
      }
      if (FAILED(hr)) {
        client_error = kSoapErrorSend;
        return hr;
      }
    }
    if (server_kind && pending_timeout_ms) {
      ComPtr<IServerXMLHTTPRequest> server;
      if (SUCCEEDED(request->QueryInterface(IidOf<IServerXMLHTTPRequest>(), server.OutVoid()))) {
        const LONG t = static_cast<LONG>(pending_timeout_ms);
        server->setTimeouts(t, t, t, t);
      }
      pending_timeout_ms = 0;
    }
    // The request objects take their body whole, as text.
    hr = request->send(Variant(std::u16string_view(Utf8ToUtf16(body.ToString()))));
    if (FAILED(hr)) {
      client_error = StateOfFailure(hr, true);
      ComPtr<IHttpRequestState> state;
      LONG where = 0;
      if (SUCCEEDED(request->QueryInterface(IidOf<IHttpRequestState>(), state.OutVoid())) &&
          SUCCEEDED(state->GetClientError(&where)) && where == net::kHttpClientErrorConnect)
        *reached = false;
      return hr;
    }
    if (Status() == 500) {
      ComPtr<IStream> stream;
      ReadStream(stream.Out());
      client_error = ReadFaultFrom(stream.Get(), &fault);
      return ZRaise(ZIO_E_SEND_FAILED);
    }
    return S_OK;
  }
  HRESULT ReadStream(IStream** stream) {
    Variant answer;
    HRESULT hr = request->get_responseStream(&answer);
    if (FAILED(hr)) return hr;
    if ((answer.vt != VT_UNKNOWN && answer.vt != VT_DISPATCH) || !answer.punkVal) return E_NOINTERFACE;
    return answer.punkVal->QueryInterface(IidOf<IStream>(), reinterpret_cast<void**>(stream));
  }
  HRESULT GetReadStream(IStream** stream) override {
    if (!request) return ZRaise(ZIO_E_NO_VERSION);
    HRESULT hr = ReadStream(stream);
    if (FAILED(hr)) {
      client_error = kSoapErrorRead;
      return ZRaise(ZIO_E_NOT_A_STREAM);
    }
    return S_OK;
  }
  int Status() const override {
    LONG status = 0;
    if (!request || FAILED(request->get_status(&status))) return 0;
    return status;
  }

  bool server_kind;
  ComPtr<IXMLHTTPRequest> request;
  DWORD pending_timeout_ms = kStartTimeoutMs;
};

CZSoapTransport::CZSoapTransport()
    : sockets_(std::make_unique<SocketClient>()),
      wininet_(std::make_unique<WinInetClient>()),
      msxml_(std::make_unique<XmlHttpClient>(false)),
      winhttp_(std::make_unique<XmlHttpClient>(true)) {}

CZSoapTransport::~CZSoapTransport() = default;

CZSoapTransport::Client* CZSoapTransport::Current() const {
  switch (kind_) {
    case kSockets: return sockets_.get();
    case kWinInet: return wininet_.get();
    case kMsxml: return msxml_.get();
    case kWinHttp: return winhttp_.get();
    default: return nullptr;
  }
}

void CZSoapTransport::SetRealmCallback(net::IAuthRealmCallback* callback) { basic_.SetRealmCallback(callback); }

HRESULT CZSoapTransport::SetTimeout(DWORD milliseconds) {
  retry_limit_ms_ = milliseconds;
  if (Client* client = Current()) client->SetTimeout(milliseconds);
  return S_OK;
}

HRESULT CZSoapTransport::SetAuth(std::string_view method, net::IAuthInfo* info) {
  if (kind_ != kSockets || (!method.empty() && net::EqualsIgnoreCase(method, "ANONYMOUS"))) return S_OK;
  const auto add_basic = [&] {
    HRESULT added = sockets_->http.AddAuthObj("BASIC", &basic_, info);
    if (SUCCEEDED(added)) {
      sockets_->basic = &basic_;
      sockets_->basic_info = info;
    }
    return added;
  };
  HRESULT hr = S_OK;
  if (net::EqualsIgnoreCase(method, "BASIC")) {
    hr = add_basic();
    return FAILED(hr) ? ZRaise(ZIO_E_AUTH_SETUP, nullptr, hr) : S_OK;
  }
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) return ZRaise(ZIO_E_NO_VERSION);
  const bool nt = version.dwPlatformId == VER_PLATFORM_WIN32_NT;
  if (net::EqualsIgnoreCase(method, "NTLM")) {
    hr = nt ? sockets_->http.AddAuthObj("NTLM", &ntlm_, nullptr) : add_basic();
  } else {
    if (nt) hr = sockets_->http.AddAuthObj("NTLM", &ntlm_, nullptr);
    if (SUCCEEDED(hr) || !nt) hr = add_basic();
  }
  return FAILED(hr) ? ZRaise(ZIO_E_AUTH_SETUP, nullptr, hr) : S_OK;
}

HRESULT CZSoapTransport::SetProxy(std::string_view host, unsigned short port) {
  Client* client = Current();
  if (!client) return ZRaise(ZIO_E_PROXY_SETUP);
  return client->SetProxy(host, port);
}

HRESULT CZSoapTransport::SetUrl(std::string_view url) {
  Client* client = Current();
  if (!client) return ZRaise(ZIO_E_UNKNOWN_TRANSPORT);
  // Every kind speaks http and https only; any other scheme is refused here, before anything
  // is sent, rather than sent as plain HTTP.
  const size_t scheme_end = url.find("://");
  const std::string_view scheme = url.substr(0, scheme_end == std::string_view::npos ? 0 : scheme_end);
  if (!net::EqualsIgnoreCase(scheme, "http") && !net::EqualsIgnoreCase(scheme, "https")) {
    const std::string shown(url.substr(0, kMaxUrlChars));
    CreateZErrorWithSource(Bstr(Utf8ToUtf16(shown)).Get(), ZIO_E_UNRECOGNIZED_SCHEME, nullptr, S_OK);
    return ZIO_E_UNRECOGNIZED_SCHEME;
  }
  return client->SetUrl(url);
}

HRESULT CZSoapTransport::GetUrl(std::string* url) const {
  Client* client = Current();
  if (!client) return ZRaise(ZIO_E_UNKNOWN_TRANSPORT);
  *url = client->url.substr(0, kMaxUrlChars);
  return S_OK;
}

void CZSoapTransport::Reset() {
  last_send_reached_ = false;
  if (Client* client = Current()) client->Reset();
}

HRESULT CZSoapTransport::SendRequest(std::string_view action_line, SendPolicy policy) {
  const std::string header_text = std::string(action_line) + extra_headers_;
  HRESULT result = ZIO_E_SEND_FAILED;
  Client* client = Current();
  last_send_reached_ = false;
  if (client) client->repeatable = policy == SendPolicy::kReadOnly;
  for (int attempt = 0; client && attempt < kMaxAttempts; ++attempt) {
    const auto start = std::chrono::steady_clock::now();
    bool reached = true;
    result = client->Send(header_text, body_, &reached);
    last_send_reached_ = last_send_reached_ || reached;
    if (SUCCEEDED(result)) break;
    // Broken off by the program (a user's Ctrl-C): not tried again.
    if (result == net::kExchangeInterrupted) break;
    // A server too busy to take the request took none of it: one that may go twice goes
    // again once the time it asked for has passed; one that changes data is left to its
    // caller, told that it was refused.
    if (client->Status() == 503) {
      if (policy == SendPolicy::kChangesData || attempt + 1 == kMaxAttempts) break;
      if (!sys::PauseUnlessInterrupted(RetryAfterMs(client->Head()))) break;
      continue;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (elapsed > static_cast<long long>(retry_limit_ms_)) {
      const HRESULT cause = ZIsOwnErrorCode(result) ? S_OK : result;
      // The server's address is what the time-out is about, not this library.
      Bstr source(Utf8ToUtf16(client->url.substr(0, kMaxUrlChars)));
      CreateZErrorWithSource(source.Get(), ZIO_E_ATTEMPT_TOO_LONG, nullptr, cause);
      result = ZIO_E_ATTEMPT_TOO_LONG;
    } else if (elapsed > static_cast<long long>(kRetryWindowMs) || client->Status() == 500) {
      break;
    }
    // A request that may have reached the server is not sent again when it changes data.
    if (policy == SendPolicy::kChangesData && reached) break;
  }
  if (result == ZIO_E_SEND_FAILED) return ZRaise(ZIO_E_SEND_FAILED);
  return result;
}

void CZSoapTransport::SetReplySink(ReplySink* sink) { sockets_->reply_sink = sink; }

bool CZSoapTransport::reply_streamed() const { return kind_ == kSockets && sockets_->streamed; }

HRESULT CZSoapTransport::GetReadStream(IStream** stream) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  Client* client = Current();
  if (!client) return ZRaise(ZIO_E_UNKNOWN_TRANSPORT);
  return client->GetReadStream(stream);
}

int CZSoapTransport::GetStatusCode() const {
  Client* client = Current();
  return client ? client->Status() : -1;
}

int CZSoapTransport::GetClientError() const {
  Client* client = Current();
  return client ? client->client_error : kSoapErrorNone;
}

void CZSoapTransport::SetClientError(int state) {
  if (Client* client = Current()) client->client_error = state;
}

const SoapFault& CZSoapTransport::GetFault() const {
  static const SoapFault kEmpty;
  Client* client = Current();
  return client ? client->fault : kEmpty;
}

HRESULT CZSoapTransport::MapError(HRESULT failure, HRESULT base) {
  if (failure == S_OK) return S_OK;
  const int status = GetStatusCode();
  const int state = GetClientError();
  const SoapFault fault = GetFault();
  std::string url;
  Bstr source;
  if (Current() && SUCCEEDED(GetUrl(&url))) source = Bstr(Utf8ToUtf16(url));

  ComPtr<IZErrors> errors;
  HRESULT hr = GetZErrorCollection(S_OK, source.Get(), errors.Out());
  bool cause = failure != E_FAIL && !ZIsOwnErrorCode(failure);
  HRESULT result;
  if (!fault.detail.empty()) {
    result = base;
    if (SUCCEEDED(hr) && cause) {
      ComPtr<IErrorInfo> item;
      if (SUCCEEDED(errors->CreateSystemError(failure, source.Get(), item.Out()))) errors->Add(item.Get());
    }
    if (SUCCEEDED(hr)) {
      ComPtr<IErrorInfo> item;
      if (SUCCEEDED(errors->CreateSoapError(0, source.Get(), fault.soap_error_code, Bstr(fault.fault_code).Get(),
                                            Bstr(fault.fault_string).Get(), Bstr(fault.fault_actor).Get(),
                                            Bstr(fault.detail).Get(), item.Out())))
        errors->Add(item.Get());
      if (fault.detail.front() == u'<') {
        // The server's own error items join the collection.
        ComPtr<ISAXXMLReader> reader;
        ComPtr<ISAXContentHandler> handler;
        if (SUCCEEDED(CreateSaxReader(reader.Out())) &&
            SUCCEEDED(errors->QueryInterface(IidOf<ISAXContentHandler>(), handler.OutVoid())) &&
            SUCCEEDED(reader->putFeature(u"prohibit-dtd", VARIANT_TRUE)) &&
            SUCCEEDED(reader->putContentHandler(handler.Get())))
          reader->parse(Variant(std::u16string_view(fault.detail)));
      }
    }
  } else {
    // A successful status says nothing of the failure (an answer that could not be parsed):
    // the client state tells it then.
    if (status != -1 && status != 0 && !IsSuccessStatus(status)) {
      result = static_cast<HRESULT>(static_cast<uint32_t>(ZIO_E_HTTP_STATUS_BASE) | static_cast<uint32_t>(status));
    } else if (state != kSoapErrorNone) {
      result = static_cast<HRESULT>(static_cast<uint32_t>(ZIO_E_CLIENT_STATE_BASE) | static_cast<uint32_t>(state));
    } else {
      result = failure;
      cause = false;
    }
    if (SUCCEEDED(hr)) AddFailure(errors.Get(), result, cause ? failure : S_OK, source.Get());
  }
  if (SUCCEEDED(hr)) SetZErrorInfo(errors.Get(), nullptr);
  return result;
}

HRESULT CZSoapTransport::MapUnreadAnswer(HRESULT failure, std::string_view url) {
  const auto result = static_cast<HRESULT>(static_cast<uint32_t>(ZIO_E_CLIENT_STATE_BASE) |
                                           static_cast<uint32_t>(kSoapErrorParse));
  Bstr source(Utf8ToUtf16(url));
  ComPtr<IZErrors> errors;
  if (FAILED(GetZErrorCollection(S_OK, source.Get(), errors.Out()))) return result;
  const bool cause = failure != E_FAIL && !ZIsOwnErrorCode(failure);
  AddFailure(errors.Get(), result, cause ? failure : S_OK, source.Get());
  SetZErrorInfo(errors.Get(), nullptr);
  return result;
}

void CZSoapTransport::AddFailure(IZErrors* errors, HRESULT result, HRESULT cause, BSTR source) {
  ComPtr<IErrorInfo> item;
  if (FAILED(cause) && SUCCEEDED(errors->CreateSystemError(cause, source, item.Out())))
    errors->Add(item.Get());
  item.Reset();
  // A server that cannot be reached is named by its address.
  Variant address;
  const bool unreachable = result == static_cast<HRESULT>(static_cast<uint32_t>(ZIO_E_CLIENT_STATE_BASE) |
                                                          static_cast<uint32_t>(kSoapErrorConnect));
  if (unreachable && source) address = Variant(std::u16string_view(source, SysStringLen(source)));
  if (SUCCEEDED(errors->CreateError(result, source, unreachable ? &address : nullptr, item.Out())))
    errors->Add(item.Get());
}

}  // namespace zelvo::zio

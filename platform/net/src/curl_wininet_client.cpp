/*
 * Turns one WinInet-style call into a CurlRequest, runs it and keeps its outcome. The setters
 * store proxy, time-out and credential choices that later sends read. Both SendRequest overloads
 * go through Send, which clears the previous outcome, checks URL, headers and method, fills in the
 * request and blocks in PerformCurlRequest. The answer and client error stay in the object until
 * the next send or reset, and GetReadStream serves the body from there.
 */
#include "platform/net/curl_wininet_client.h"

#include "platform/net/http_url.h"
#include "platform/net/src/curl_transfer.h"

namespace zelvo::net {

namespace {

// "[http://]host[:port]" of a proxy list entry as "http://host:port"; empty when malformed.
std::string ProxyUrlOf(std::string_view entry) {
  if (entry.size() >= 7 && EqualsIgnoreCase(entry.substr(0, 7), "http://")) entry.remove_prefix(7);
  while (!entry.empty() && entry.back() == '/') entry.remove_suffix(1);
  std::string_view host = entry;
  std::string_view port = "80";
  size_t colon = entry.rfind(':');
  // A colon with a ']' after it lies inside an IPv6 literal: "[::1]" stays whole and gets port 80,
  // while "[::1]:8080" is split at its last colon.
  if (colon != std::string_view::npos && entry.find(']', colon) == std::string_view::npos) {
    host = entry.substr(0, colon);
    port = entry.substr(colon + 1);
  }
  // Five digits at most keep value below 100000, so the sum cannot overflow before the range
  // check.
  if (host.empty() || port.empty() || port.size() > 5) return {};
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return {};
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return {};
  for (char c : host) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '/' || c == '@' || c == '\\' || c == '=') return {};
  }
  return "http://" + std::string(host) + ":" + std::to_string(value);
}

}  // namespace

// Results gather in locals and are stored at the end, so a malformed entry leaves the earlier
// settings in force. Later entries override earlier ones for the same scheme.
HRESULT WinInetClient::SetProxy(std::string_view proxy_text) {
  std::string http_proxy;
  std::string https_proxy;
  bool any = false;
  size_t pos = 0;
  while (pos < proxy_text.size()) {
    size_t end = proxy_text.find_first_of(" \t;", pos);
    if (end == std::string_view::npos) end = proxy_text.size();
    std::string_view entry = proxy_text.substr(pos, end - pos);
    pos = end + 1;
    if (entry.empty()) continue;
    any = true;
    size_t equals = entry.find('=');
    std::string_view scheme = equals == std::string_view::npos ? std::string_view() : entry.substr(0, equals);
    std::string proxy_url = ProxyUrlOf(equals == std::string_view::npos ? entry : entry.substr(equals + 1));
    if (proxy_url.empty()) return E_INVALIDARG;
    if (scheme.empty()) {
      http_proxy = https_proxy = proxy_url;
    } else if (EqualsIgnoreCase(scheme, "http")) {
      http_proxy = proxy_url;
    } else if (EqualsIgnoreCase(scheme, "https")) {
      https_proxy = proxy_url;
    } else if (!IsHttpToken(scheme)) {
      return E_INVALIDARG;
    }
    // Entries for other schemes (ftp=, socks=) concern requests this client never makes.
  }
  // A list holding just "ftp=p:21" still counts as a list: both URLs stay empty and Send then
  // connects directly. Blank text goes back to the system's settings.
  proxy_mode_ = any ? ProxyMode::kList : ProxyMode::kSystem;
  http_proxy_ = std::move(http_proxy);
  https_proxy_ = std::move(https_proxy);
  return S_OK;
}

// Zero keeps the current value, so it cannot be used to remove a time-out.
void WinInetClient::SetTimeouts(DWORD connect_ms, DWORD send_ms, DWORD receive_ms) {
  if (connect_ms) connect_ms_ = connect_ms;
  if (send_ms) send_ms_ = send_ms;
  if (receive_ms) receive_ms_ = receive_ms;
}

void WinInetClient::SetCredentials(std::string user, std::string password) {
  user_ = std::move(user);
  password_ = std::move(password);
}

void WinInetClient::ResetExchange() {
  answer_ = HttpAnswer{};
  client_error_ = kHttpClientErrorNone;
}

HRESULT WinInetClient::GetReadStream(IStream** out) const {
  return CreateReadOnlyStream(answer_.body, out);
}

HRESULT WinInetClient::SendRequest(std::string_view method, std::string_view url_text,
                                   std::string_view header_text, std::string_view body) {
  return Send(method, url_text, header_text, body, nullptr);
}

HRESULT WinInetClient::SendRequest(std::string_view method, std::string_view url_text,
                                   std::string_view header_text, const HttpBodySource& body) {
  return Send(method, url_text, header_text, {}, &body);
}

HRESULT WinInetClient::Send(std::string_view method, std::string_view url_text, std::string_view header_text,
                            std::string_view body, const HttpBodySource* source) {
  ResetExchange();
  HttpUrl url;
  HRESULT hr = ParseHttpUrl(url_text, &url);
  if (FAILED(hr)) {
    client_error_ = kHttpClientErrorConnect;
    return hr;
  }
  CurlRequest request;
  hr = ParseHeaderText(header_text, &request.headers);
  if (SUCCEEDED(hr) && !IsHttpToken(method)) hr = E_INVALIDARG;
  if (FAILED(hr)) {
    client_error_ = kHttpClientErrorSend;
    return hr;
  }
  request.method = std::string(method);
  request.url = url.AbsoluteForm();
  request.http10 = true;
  if (!FindHeader(request.headers, "Accept"))
    request.headers.insert(request.headers.begin(), {"Accept", "text/*"});
  // An empty POST still counts as having a body; an empty GET or HEAD does not.
  request.has_body = !body.empty() || (source && source->Size() != 0) || (method != "GET" && method != "HEAD");
  request.body = std::string(body);
  // The source is borrowed, not copied. That holds because PerformCurlRequest ends before the
  // caller's SendRequest returns.
  request.body_source = source;
  if (request.has_body && !FindHeader(request.headers, "Content-Type"))
    request.removed_headers.push_back("Content-Type");
  if (proxy_mode_ == ProxyMode::kSystem) {
    request.proxy_mode = CurlProxyMode::kSystem;
  } else {
    const std::string& proxy = url.Secure() ? https_proxy_ : http_proxy_;
    request.proxy_mode = proxy.empty() ? CurlProxyMode::kDirect : CurlProxyMode::kExplicit;
    request.proxy_url = proxy;
  }
  request.connect_ms = connect_ms_;
  request.send_ms = send_ms_;
  request.receive_ms = receive_ms_;
  // user_ decides both fields, so a stored password is never paired with the URL's user.
  request.user = user_.empty() ? url.user : user_;
  request.password = user_.empty() ? url.password : password_;
  request.follow_redirects = follow_redirects_;

  CurlResult result = PerformCurlRequest(request);
  answer_ = std::move(result.answer);
  // A status such as 404 gives kHttpClientErrorServer here although hr is S_OK.
  client_error_ = result.error;
  return result.hr;
}

}  // namespace zelvo::net

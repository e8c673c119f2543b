/*
 * Splits an http or https URL into scheme, credentials, host, port and path with query, and puts
 * the parts together again for a request. ParseHttpUrl fills a local result and moves it to *out
 * only on success. The host is stored without brackets, so both formatting methods add them back
 * when it contains a colon.
 */
#include "platform/net/http_url.h"

#include "platform/net/http_headers.h"

namespace zelvo::net {

std::string HttpUrl::HostHeader() const {
  std::string host_text = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  const uint16_t default_port = Secure() ? 443 : 80;
  if (explicit_port && port != default_port) host_text += ":" + std::to_string(port);
  return host_text;
}

std::string HttpUrl::AbsoluteForm() const {
  std::string host_text = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  // Unlike HostHeader, this keeps a port written in the URL even when it is the default; user and
  // password are not included.
  if (explicit_port) host_text += ":" + std::to_string(port);
  return scheme + "://" + host_text + path_and_query;
}

HRESULT ParseHttpUrl(std::string_view url, HttpUrl* out) {
  for (char c : url) {
    // The path is copied unescaped into the request line, where a blank or line end would split
    // it. Without the unsigned cast, bytes from 0x80 up could be negative and be refused as well.
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return E_INVALIDARG;
  }
  HttpUrl result;
  size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return E_INVALIDARG;
  std::string_view scheme = url.substr(0, scheme_end);
  if (EqualsIgnoreCase(scheme, "http")) {
    result.scheme = "http";
    result.port = 80;
  } else if (EqualsIgnoreCase(scheme, "https")) {
    result.scheme = "https";
    result.port = 443;
  } else {
    return E_INVALIDARG;
  }
  std::string_view rest = url.substr(scheme_end + 3);
  size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view tail =
      authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

  // The last '@' ends the credentials, so a@b@h gives user a@b and host h.
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view user_info = authority.substr(0, at);
    authority = authority.substr(at + 1);
    size_t colon = user_info.find(':');
    result.user = std::string(user_info.substr(0, colon));
    if (colon != std::string_view::npos) result.password = std::string(user_info.substr(colon + 1));
  }

  std::string_view port_text;
  bool has_port = false;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return E_INVALIDARG;
    result.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return E_INVALIDARG;
      port_text = after.substr(1);
      has_port = true;
    }
  } else {
    size_t colon = authority.find(':');
    result.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      port_text = authority.substr(colon + 1);
      has_port = true;
    }
  }
  if (result.host.empty()) return E_INVALIDARG;
  for (char c : result.host) {
    // A backslash does not end the authority above, so it could still be in the host here.
    if (c == '[' || c == ']' || c == '@' || c == '/' || c == '\\') return E_INVALIDARG;
  }
  if (has_port) {
    // Five digits reach at most 99999, which cannot overflow value; a colon with no digits after
    // it is refused.
    if (port_text.empty() || port_text.size() > 5) return E_INVALIDARG;
    unsigned value = 0;
    for (char c : port_text) {
      if (c < '0' || c > '9') return E_INVALIDARG;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return E_INVALIDARG;
    result.port = static_cast<uint16_t>(value);
    result.explicit_port = true;
  }

  // The fragment is never sent. A URL without a path gets "/", so ?q=1 becomes /?q=1.
  tail = tail.substr(0, tail.find('#'));
  if (tail.empty() || tail.front() == '?') {
    result.path_and_query = "/" + std::string(tail);
  } else {
    result.path_and_query = std::string(tail);
  }
  *out = std::move(result);
  return S_OK;
}

}  // namespace zelvo::net

// The parts of an http or https URL, as the clients of this layer take them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/hresult.h"

namespace zelvo::net {

struct HttpUrl {
  std::string scheme;  // "http" or "https", lower case
  std::string host;    // without brackets for an IPv6 literal
  uint16_t port = 0;   // the scheme's port when the URL names none
  bool explicit_port = false;
  std::string user;  // from "user:password@", as written (no unescaping)
  std::string password;
  std::string path_and_query;  // "/" when the URL has no path; the fragment is dropped

  bool Secure() const { return scheme == "https"; }
  /// "host" or "host:port" (port only when explicit and not the scheme's), brackets
  /// around an IPv6 literal: the value of a Host header.
  std::string HostHeader() const;
  /// "scheme://host[:port]path": the absolute form sent to a proxy (without user info).
  std::string AbsoluteForm() const;
};

/// Parses scheme://[user[:password]@]host[:port][/path][?query][#fragment]. The scheme is
/// compared without letter case and must be http or https. E_INVALIDARG for any other
/// scheme, an empty host, a port that is not 1 to 65535, or any control character, space or
/// DEL in the URL (so no request line can be forged through it).
HRESULT ParseHttpUrl(std::string_view url, HttpUrl* out);

}  // namespace zelvo::net

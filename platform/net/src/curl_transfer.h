// One HTTP exchange over libcurl, shared by the WinInet client and the XML HTTP request
// objects. libcurl's header is read only here and in curl_library.h.
#pragma once

#include <string>
#include <vector>

#include "platform/net/http_answer.h"
#include "platform/net/http_body.h"

namespace zelvo::net {

enum class CurlProxyMode {
  kSystem,    // the http_proxy, https_proxy and no_proxy environment variables
  kDirect,    // no proxy whatever the environment says
  kExplicit,  // proxy_url
};

struct CurlRequest {
  std::string method;  // a token, checked by the caller
  std::string url;     // http or https, checked by the caller
  bool http10 = false;
  /// Checked by the caller.
  std::vector<HttpHeader> headers;
  /// Headers libcurl would add on its own that are not to be sent ("Accept", "Content-Type").
  std::vector<std::string> removed_headers;
  std::string body;
  /// When set, the body sent in place of body, read a block at a time as libcurl asks for it.
  const HttpBodySource* body_source = nullptr;
  bool has_body = false;
  CurlProxyMode proxy_mode = CurlProxyMode::kSystem;
  std::string proxy_url;  // "http://host:port"
  /// Milliseconds; 0 means none (libcurl's longest for the connection). The send and receive
  /// time-outs bound each phase as a whole, not only each wait within it.
  DWORD connect_ms = 0;
  DWORD send_ms = 0;
  DWORD receive_ms = 0;
  std::string user;  // Basic credentials when the server asks; empty: none
  std::string password;
  bool follow_redirects = false;
};

struct CurlResult {
  HRESULT hr = S_OK;
  HttpClientError error = kHttpClientErrorNone;
  /// The last answer; status -1 when none was read. Cleared on failure.
  HttpAnswer answer;
};

/// Runs the exchange to its end on the calling thread. hr is S_OK when a whole answer was
/// read (error is then kHttpClientErrorServer for a status of 400 or more).
CurlResult PerformCurlRequest(const CurlRequest& request);

}  // namespace zelvo::net

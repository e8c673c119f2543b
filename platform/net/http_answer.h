// What one HTTP exchange left behind: the answer's status, headers and body, and the client
// error state every client kind reports.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/stream.h"
#include "platform/net/http_headers.h"

namespace zelvo::net {

/// Where an exchange failed. The values are those the SOAP transport keeps as its client
/// error state; it adds the ones that are not about HTTP (SOAP fault, parse, ...).
enum HttpClientError : int {
  kHttpClientErrorNone = 0,
  /// No connection: refused, the host not found, the connect time-out passed, a TLS
  /// handshake or certificate check failed, or the URL cannot be reached by this client.
  kHttpClientErrorConnect = 4,
  /// The request could not be written (the connection dropped or the send time-out passed).
  kHttpClientErrorSend = 5,
  /// The server answered with a status of 400 or more (once authentication is done with);
  /// the answer, its body included, is kept.
  kHttpClientErrorServer = 6,
  /// The answer could not be read: no answer, a time-out while waiting or reading, a body
  /// cut short, or an answer that is malformed or larger than the clients take.
  kHttpClientErrorRead = 9,
};

/// No client takes an answer body larger than this; a larger one is a read failure.
constexpr size_t kMaxAnswerBodyBytes = 256u * 1024 * 1024;
/// What every client fails with (at its read step) when an answer's body passes
/// kMaxAnswerBodyBytes, announced or as it came: the request went, the answer was refused.
constexpr HRESULT kAnswerTooLarge = HRESULT_FROM_WIN32(12184);  // ERROR_WINHTTP_RESPONSE_DRAIN_OVERFLOW

struct HttpAnswer {
  /// -1 until an answer's status line has been read.
  int status = -1;
  std::string reason;
  std::vector<HttpHeader> headers;
  /// Never null; shared with the streams handed out over it.
  std::shared_ptr<const std::string> body = std::make_shared<const std::string>();

  /// The first value of the header, or null.
  const std::string* Header(std::string_view name) const;
  std::string_view Body() const { return *body; }
};

/// A read-only stream over bytes that it shares: Read, Seek, Stat, CopyTo and Clone work;
/// Write and SetSize answer STG_E_ACCESSDENIED, the region locks STG_E_INVALIDFUNCTION.
/// Answers IStream and ISequentialStream.
HRESULT CreateReadOnlyStream(std::shared_ptr<const std::string> bytes, IStream** out);

}  // namespace zelvo::net

// Request and answer header fields: the checks every client kind applies before a header goes
// on the wire, and the splitting of header text ("Name: value\r\n" lines).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/com/hresult.h"

namespace zelvo::net {

struct HttpHeader {
  std::string name;
  std::string value;
};

/// ASCII comparison without regard to letter case.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

/// True for a non-empty HTTP token (letters, digits and !#$%&'*+-.^_`|~): what a header
/// name or a method may be.
bool IsHttpToken(std::string_view text);

/// The value with leading and trailing blanks (space, tab) and trailing CR and LF removed.
std::string_view TrimHeaderValue(std::string_view value);

/// True for the headers that frame a request: Content-Length, Transfer-Encoding and Host
/// (without regard to letter case). The clients write them from the request itself; a
/// caller's own would contradict them and let the server read the body, or the next
/// request, otherwise than the client sent it.
bool IsFramingHeader(std::string_view name);

/// S_OK when name is a token that names no framing header and the trimmed value holds no
/// CR, LF or NUL; E_INVALIDARG otherwise, so that no caller can add header lines of its own
/// through a value or change where the request ends. Line ends at the very end of the value
/// are allowed (TrimHeaderValue drops them).
HRESULT CheckHeader(std::string_view name, std::string_view value);

/// Splits header text into headers: lines separated by CRLF (a final line end is optional,
/// empty lines are skipped), each "Name: value" with a token name; values trimmed.
/// E_INVALIDARG, with *out left empty, for a line without a colon, a name that is no token
/// or names a framing header, a lone CR or LF, a NUL, or a continuation line (one that
/// starts with a blank).
HRESULT ParseHeaderText(std::string_view text, std::vector<HttpHeader>* out);

/// The first header named name (without regard to letter case), or null.
const HttpHeader* FindHeader(const std::vector<HttpHeader>& headers, std::string_view name);

}  // namespace zelvo::net

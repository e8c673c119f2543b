/*
 * Holds the header rules shared by the request and answer code: name comparison, token syntax,
 * trimming and the checks on headers a caller adds. ParseHeaderText splits a CRLF-separated block
 * into lines, passes each through CheckHeader and stores the trimmed values, which the HTTP client
 * then writes into its request head.
 */
#include "platform/net/http_headers.h"

namespace zelvo::net {

namespace {

char Lower(char c) {
  // Folds ASCII letters only, so the result does not depend on the locale.
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool IsHttpToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

std::string_view TrimHeaderValue(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() &&
         (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' || value.back() == '\n')) {
    value.remove_suffix(1);
  }
  return value;
}

bool IsFramingHeader(std::string_view name) {
  return EqualsIgnoreCase(name, "Content-Length") || EqualsIgnoreCase(name, "Transfer-Encoding") ||
         EqualsIgnoreCase(name, "Host");
}

HRESULT CheckHeader(std::string_view name, std::string_view value) {
  // The client writes Host and Content-Length itself, so a caller's own copy could contradict the
  // real framing of the request.
  if (!IsHttpToken(name) || IsFramingHeader(name)) return E_INVALIDARG;
  // Line ends after the value are dropped when it is sent; what stays must be one line.
  for (char c : TrimHeaderValue(value)) {
    if (c == '\r' || c == '\n' || c == '\0') return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT ParseHeaderText(std::string_view text, std::vector<HttpHeader>* out) {
  out->clear();
  std::vector<HttpHeader> headers;
  while (!text.empty()) {
    size_t end = text.find("\r\n");
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
    if (line.empty()) continue;
    // A leading blank would continue the previous header's value; such folded lines are refused
    // rather than joined.
    if (line.front() == ' ' || line.front() == '\t') return E_INVALIDARG;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return E_INVALIDARG;
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    // The name is checked untrimmed, so a blank before the colon, as in "Name : x", fails the
    // token test.
    HRESULT hr = CheckHeader(name, value);
    // *out was cleared at the start and is filled only after the last line passes, so a failure
    // leaves it empty.
    if (FAILED(hr)) return hr;
    headers.push_back({std::string(name), std::string(TrimHeaderValue(value))});
  }
  *out = std::move(headers);
  return S_OK;
}

const HttpHeader* FindHeader(const std::vector<HttpHeader>& headers, std::string_view name) {
  // The first match wins when a name repeats; the pointer lasts only while the vector is
  // unchanged.
  for (const HttpHeader& header : headers) {
    if (EqualsIgnoreCase(header.name, name)) return &header;
  }
  return nullptr;
}

}  // namespace zelvo::net

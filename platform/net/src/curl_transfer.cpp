#include "platform/net/src/curl_transfer.h"

#include "platform/net/curl_wininet_client.h"
#include "platform/net/interrupt.h"
#include "platform/net/src/curl_library.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace zelvo::net {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxHeaderCount = 256;
constexpr size_t kMaxHeadBytes = 64 * 1024;
// WinInet's codes for a certificate that does not check out and for a failed handshake.
constexpr LONG kErrorInternetInvalidCa = 12045;
constexpr LONG kErrorInternetSecurityChannelError = 12157;

struct EasyDeleter {
  const CurlLibrary* curl;
  void operator()(CURL* easy) const { curl->easy_cleanup(easy); }
};
struct MultiDeleter {
  const CurlLibrary* curl;
  void operator()(CURLM* multi) const { curl->multi_cleanup(multi); }
};
struct ListDeleter {
  const CurlLibrary* curl;
  void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};

struct Transfer {
  std::string reason;
  std::vector<HttpHeader> headers;
  std::string body;
  size_t head_bytes = 0;
  bool malformed = false;
  bool too_large = false;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    // Each answer (an interim one, a challenge before the credentials) starts afresh.
    transfer->headers.clear();
    transfer->body.clear();
    transfer->head_bytes = 0;
    size_t first = line.find(' ');
    size_t second = first == std::string_view::npos ? std::string_view::npos : line.find(' ', first + 1);
    transfer->reason =
        second == std::string_view::npos ? std::string() : std::string(line.substr(second + 1));
    return n;
  }
  if (line.empty()) return n;
  transfer->head_bytes += line.size();
  if (transfer->head_bytes > kMaxHeadBytes || line.find('\0') != std::string_view::npos) {
    transfer->malformed = true;
    return 0;
  }
  if (line.front() == ' ' || line.front() == '\t') {
    if (transfer->headers.empty()) return n;
    transfer->headers.back().value += " ";
    transfer->headers.back().value += TrimHeaderValue(line);
    return n;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  if (transfer->headers.size() >= kMaxHeaderCount) {
    transfer->malformed = true;
    return 0;
  }
  transfer->headers.push_back(
      {std::string(line.substr(0, colon)), std::string(TrimHeaderValue(line.substr(colon + 1)))});
  return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (n > kMaxAnswerBodyBytes - transfer->body.size()) {
    transfer->too_large = true;
    return 0;
  }
  transfer->body.append(data, n);
  return n;
}

/// Where libcurl reads a body from a source.
struct BodyReader {
  const HttpBodySource* source;
  uint64_t offset = 0;
};

size_t OnRead(char* out, size_t size, size_t count, void* user) {
  auto* reader = static_cast<BodyReader*>(user);
  const uint64_t total = reader->source->Size();
  if (reader->offset >= total) return 0;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(size * count, total - reader->offset));
  const size_t read = reader->source->ReadAt(reader->offset, out, want);
  if (read != want) return CURL_READFUNC_ABORT;
  reader->offset += read;
  return read;
}

/// libcurl rewinds a body it sends again (after a challenge or a redirect).
int OnSeek(void* user, curl_off_t offset, int origin) {
  auto* reader = static_cast<BodyReader*>(user);
  if (origin != SEEK_SET || offset < 0 || static_cast<uint64_t>(offset) > reader->source->Size())
    return CURL_SEEKFUNC_FAIL;
  reader->offset = static_cast<uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

enum class Phase { kConnect, kSend, kReceive };

struct Outcome {
  HRESULT hr;
  HttpClientError error;
};

Outcome StepFailure(Phase phase, HRESULT hr) {
  switch (phase) {
    case Phase::kConnect:
      return {hr, kHttpClientErrorConnect};
    case Phase::kSend:
      return {hr, kHttpClientErrorSend};
    case Phase::kReceive:
      break;
  }
  return {hr, kHttpClientErrorRead};
}

Outcome MapCurlCode(CURLcode code, Phase phase) {
  const HRESULT timeout = HRESULT_FROM_WIN32(ERROR_INTERNET_TIMEOUT);
  const HRESULT aborted = HRESULT_FROM_WIN32(ERROR_INTERNET_CONNECTION_ABORTED);
  const HRESULT invalid = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
  switch (code) {
    case CURLE_OK:
      return {S_OK, kHttpClientErrorNone};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return {HRESULT_FROM_WIN32(ERROR_INTERNET_NAME_NOT_RESOLVED), kHttpClientErrorConnect};
    case CURLE_COULDNT_CONNECT:
      return {HRESULT_FROM_WIN32(ERROR_INTERNET_CANNOT_CONNECT), kHttpClientErrorConnect};
    case CURLE_URL_MALFORMAT:
      return {E_INVALIDARG, kHttpClientErrorConnect};
    case CURLE_UNSUPPORTED_PROTOCOL:
      // Once an answer is awaited this is an answer that is no HTTP/1.x (or a redirect to
      // another protocol); before, a URL this client does not take.
      if (phase == Phase::kReceive) return {invalid, kHttpClientErrorRead};
      return {E_INVALIDARG, kHttpClientErrorConnect};
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return {HRESULT_FROM_WIN32(kErrorInternetInvalidCa), kHttpClientErrorConnect};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
      return {HRESULT_FROM_WIN32(kErrorInternetSecurityChannelError), kHttpClientErrorConnect};
    case CURLE_OPERATION_TIMEDOUT:
      return StepFailure(phase, timeout);
    case CURLE_SEND_ERROR:
      return {aborted, kHttpClientErrorSend};
    case CURLE_RECV_ERROR:
      return {HRESULT_FROM_WIN32(ERROR_INTERNET_CONNECTION_RESET), kHttpClientErrorRead};
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
      return {aborted, kHttpClientErrorRead};
    case CURLE_FILESIZE_EXCEEDED:
      return {kAnswerTooLarge, kHttpClientErrorRead};
    case CURLE_WRITE_ERROR:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return {invalid, kHttpClientErrorRead};
    default:
      return StepFailure(phase, E_FAIL);
  }
}

}  // namespace

CurlResult PerformCurlRequest(const CurlRequest& request) {
  CurlResult result;
  const CurlLibrary* curl = LoadedCurl();
  if (!curl) {
    // Told on standard error as libcurl was looked for; the exchange fails before it connects.
    result.hr = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    result.error = kHttpClientErrorConnect;
    return result;
  }
  std::unique_ptr<CURL, EasyDeleter> easy(curl->easy_init(), EasyDeleter{curl});
  std::unique_ptr<CURLM, MultiDeleter> multi(curl->multi_init(), MultiDeleter{curl});
  if (!easy || !multi) {
    result.hr = E_OUTOFMEMORY;
    result.error = kHttpClientErrorConnect;
    return result;
  }
  CURL* e = easy.get();
  Transfer transfer;
  BodyReader body_reader{request.body_source};

  std::unique_ptr<curl_slist, ListDeleter> headers(nullptr, ListDeleter{curl});
  auto add_line = [curl, &headers](const std::string& line) {
    curl_slist* list = curl->slist_append(headers.get(), line.c_str());
    if (list) {
      (void)headers.release();
      headers.reset(list);
    }
  };
  for (const HttpHeader& header : request.headers) {
    // "Name;" is libcurl's way to send a header with an empty value.
    add_line(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
  }
  for (const std::string& name : request.removed_headers) add_line(name + ":");
  // No "Expect: 100-continue" round trip: the body follows the head at once.
  add_line("Expect:");

  curl->easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl->easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl->easy_setopt(e, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl->easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // A transfer given up while its name is being looked up (an interrupt, a time-out) leaves
  // the lookup's thread to end alone: by default libcurl waits for it as the handle is let go
  // of, as long as the resolver's time-outs when the name server does not answer.
  curl->easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
  curl->easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl->easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl->easy_setopt(e, CURLOPT_HTTP_VERSION, request.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  curl->easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxAnswerBodyBytes));
  curl->easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl->easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl->easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl->easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
  curl->easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
  curl->easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  if (request.connect_ms)
    curl->easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_ms));

  if (request.method == "HEAD") {
    curl->easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (request.method == "GET" && !request.has_body) {
    curl->easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (request.body_source) {
    curl->easy_setopt(e, CURLOPT_POST, 1L);
    curl->easy_setopt(e, CURLOPT_READFUNCTION, &OnRead);
    curl->easy_setopt(e, CURLOPT_READDATA, &body_reader);
    curl->easy_setopt(e, CURLOPT_SEEKFUNCTION, &OnSeek);
    curl->easy_setopt(e, CURLOPT_SEEKDATA, &body_reader);
    curl->easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body_source->Size()));
    if (request.method != "POST") curl->easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else {
    curl->easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
    curl->easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    if (request.method != "POST") curl->easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  switch (request.proxy_mode) {
    case CurlProxyMode::kSystem:
      // libcurl reads http_proxy, https_proxy and no_proxy itself when no proxy is set.
      break;
    case CurlProxyMode::kDirect:
      curl->easy_setopt(e, CURLOPT_PROXY, "");
      break;
    case CurlProxyMode::kExplicit:
      curl->easy_setopt(e, CURLOPT_PROXY, request.proxy_url.c_str());
      curl->easy_setopt(e, CURLOPT_NOPROXY, "");
      break;
  }

  if (!request.user.empty()) {
    // Credentials go out only once the server has asked for them.
    curl->easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_ONLY));
    curl->easy_setopt(e, CURLOPT_USERNAME, request.user.c_str());
    curl->easy_setopt(e, CURLOPT_PASSWORD, request.password.c_str());
  }

  curl->multi_add_handle(multi.get(), e);
  // The send time-out bounds the sending of the request as a whole, and the receive time-out
  // the answer as a whole (from the end of the request to its last byte), not only each
  // wait: a server that keeps a byte coming now and then is cut off all the same.
  Phase phase = Phase::kConnect;
  Clock::time_point phase_start = Clock::now();
  bool timed_out = false;
  bool interrupted = false;
  const uint64_t given_size = request.body_source ? request.body_source->Size() : request.body.size();
  const curl_off_t body_size = request.has_body ? static_cast<curl_off_t>(given_size) : 0;
  int running = 1;
  CURLMcode multi_code = CURLM_OK;
  for (;;) {
    multi_code = curl->multi_perform(multi.get(), &running);
    if (multi_code != CURLM_OK) break;
    // The phase is brought up to date even when this call ended the transfer: on a fast or
    // busy machine a whole exchange can happen within one call, and a failure is told by the
    // step it reached.
    const Clock::time_point now = Clock::now();
    const bool answer_begun = transfer.head_bytes > 0 || !transfer.reason.empty();
    if (phase == Phase::kConnect) {
      curl_off_t connected_at = 0;
      curl_off_t sent = 0;
      curl->easy_getinfo(e, CURLINFO_CONNECT_TIME_T, &connected_at);
      curl->easy_getinfo(e, CURLINFO_SIZE_UPLOAD_T, &sent);
      if (connected_at > 0 || sent > 0 || answer_begun) {
        phase = Phase::kSend;
        phase_start = now;
      }
    }
    if (phase == Phase::kSend) {
      curl_off_t sent = 0;
      curl->easy_getinfo(e, CURLINFO_SIZE_UPLOAD_T, &sent);
      // Once the body is out (or an answer has begun), what is awaited is the answer.
      if (sent >= body_size || answer_begun) {
        phase = Phase::kReceive;
        phase_start = now;
      }
    }
    if (running == 0) break;
    if (sys::InterruptRequested()) {
      interrupted = true;
      break;
    }
    DWORD limit = phase == Phase::kSend ? request.send_ms : phase == Phase::kReceive ? request.receive_ms : 0;
    int wait_ms = kInterruptPollMs;
    if (limit) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(now - phase_start).count();
      if (spent >= static_cast<long long>(limit)) {
        timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(std::min<long long>(wait_ms, static_cast<long long>(limit) - spent));
    }
    curl->multi_poll(multi.get(), nullptr, 0, std::max(wait_ms, 1), nullptr);
  }

  CURLcode code = CURLE_OK;
  if (multi_code != CURLM_OK) {
    code = CURLE_FAILED_INIT;
  } else if (!timed_out && !interrupted) {
    int left = 0;
    while (CURLMsg* message = curl->multi_info_read(multi.get(), &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == e) code = message->data.result;
    }
  }
  curl->multi_remove_handle(multi.get(), e);

  Outcome outcome{S_OK, kHttpClientErrorNone};
  if (timed_out) {
    outcome = StepFailure(phase, HRESULT_FROM_WIN32(ERROR_INTERNET_TIMEOUT));
  } else if (interrupted) {
    outcome = StepFailure(phase, kExchangeInterrupted);
  } else if (transfer.too_large) {
    outcome = {kAnswerTooLarge, kHttpClientErrorRead};
  } else if (transfer.malformed) {
    outcome = {HRESULT_FROM_WIN32(ERROR_INVALID_DATA), kHttpClientErrorRead};
  } else if (multi_code != CURLM_OK) {
    outcome = {E_FAIL, kHttpClientErrorConnect};
  } else {
    outcome = MapCurlCode(code, phase);
  }
  result.hr = outcome.hr;
  result.error = outcome.error;
  if (FAILED(result.hr)) return result;

  long status = 0;
  curl->easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  result.answer.status = static_cast<int>(status);
  result.answer.reason = std::move(transfer.reason);
  result.answer.headers = std::move(transfer.headers);
  result.answer.body = std::make_shared<const std::string>(std::move(transfer.body));
  result.error = status >= 400 ? kHttpClientErrorServer : kHttpClientErrorNone;
  return result;
}

bool CurlSupportsNtlm() {
  static const bool supported = [] {
    const CurlLibrary* curl = LoadedCurl();
    if (!curl) return false;
    const curl_version_info_data* info = curl->version_info(CURLVERSION_NOW);
    return info != nullptr && (info->features & CURL_VERSION_NTLM) != 0;
  }();
  return supported;
}

}  // namespace zelvo::net

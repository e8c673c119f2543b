// HTTP answers as the socket client reads them off a connection, with the challenges of their
// WWW-Authenticate headers and the URLs of their Location headers.
#include <string_view>
#include <vector>

#include "platform/net/http_auth.h"
#include "platform/net/http_url.h"
#include "platform/net/socket_http_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelvo::net;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (std::string_view method : {"POST", "HEAD"}) {
    HttpAnswer answer;
    if (FAILED(ReadAnswerFromBytes(bytes, method, &answer))) continue;
    for (const HttpHeader& header : answer.headers) {
      if (EqualsIgnoreCase(header.name, "WWW-Authenticate") ||
          EqualsIgnoreCase(header.name, "Proxy-Authenticate")) {
        std::vector<AuthChallenge> challenges;
        (void)ParseAuthChallenges(header.value, &challenges);
      } else if (EqualsIgnoreCase(header.name, "Location")) {
        HttpUrl url;
        if (SUCCEEDED(ParseHttpUrl(header.value, &url))) (void)url.AbsoluteForm();
      }
    }
  }
  return 0;
}

// Requests as the loopback server (the stand-in knowledge server's listener) reads them off a
// connection: request lines, headers, body framing (Content-Length, chunked), pipelined
// requests, with a small body limit so that refusals for size are reached too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "testing/http/http_test_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelvo::testing;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (size_t max_body : {size_t{64}, size_t{64} * 1024 * 1024}) {
    HttpRequestsRead read = ReadRequestsFromBytes(bytes, max_body);
    for (const RecordedRequest& request : read.requests) {
      (void)request.Header("Content-Type");
      (void)request.HeaderCount("Content-Length");
      (void)request.IsAbsoluteForm();
    }
  }
  return 0;
}

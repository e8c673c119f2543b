/*
 * Translates between the HTTP server's requests and replies and the service's own input and output
 * types. ServeService installs two callbacks, one that may refuse a request on its head alone and
 * one that answers the full request. Both capture the bare service pointer and own nothing.
 */
#include "testing/kbserver/src/listener.h"

#include <utility>

namespace zelvo::kbserver {

namespace {

using zelvo::testing::HttpReply;
using zelvo::testing::RecordedRequest;

HttpReply ToReply(HttpOut out) {
  HttpReply reply;
  switch (out.wire) {
    case HttpOut::Wire::kCloseWithoutAnswer:
      reply = HttpReply::CloseWithoutAnswer();
      break;
    case HttpOut::Wire::kCutBody:
      reply.fault = zelvo::testing::HttpFault::kCutBody;
      // A cut answer still needs its status, headers and body filled in; the fault set above is
      // the only difference from a normal one.
      [[fallthrough]];
    case HttpOut::Wire::kNormal:
      reply.status = out.status;
      reply.headers = std::move(out.headers);
      reply.body = std::move(out.body);
      reply.stream = std::move(out.stream);
      break;
  }
  // Set after the switch because the close case replaces the whole reply; this way the delay holds
  // for every wire kind.
  reply.delay = out.delay;
  return reply;
}

HttpIn ToIn(const RecordedRequest& request) {
  return HttpIn{request.method, request.path, request.query, request.headers, request.body};
}

}  // namespace

zelvo::testing::HttpServerOptions ListenerOptions(const ServerOptions& options) {
  zelvo::testing::HttpServerOptions http;
  http.port = options.port;
  http.request_deadline = options.request_deadline;
  http.idle_timeout = options.idle_timeout;
  http.max_body_bytes = options.max_body_bytes;
  http.record_requests = options.record_calls;
  // The service reads each body while its request is handled and never again.
  http.record_bodies = false;
  return http;
}

void ServeService(Service* service, zelvo::testing::HttpTestServer* http) {
  http->SetHeadCheck([service](const RecordedRequest& head) -> std::optional<HttpReply> {
    std::optional<HttpOut> refused = service->CheckHead(ToIn(head));
    // No value lets the request go on to its body and the default handler.
    if (!refused) return std::nullopt;
    return ToReply(std::move(*refused));
  });
  http->SetDefaultHandler(
      [service](const RecordedRequest& request) { return ToReply(service->Handle(ToIn(request))); });
}

}  // namespace zelvo::kbserver

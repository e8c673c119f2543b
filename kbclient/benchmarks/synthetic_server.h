// The stand-in server seeded with synthetic objects, and workspaces opened on it, for the
// benchmarks that measure the client against it.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "interfaces/zio/zworkspace.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "testing/kbserver/kbserver.h"

/// A workspace of a new knowledge base object on server; aborts when none can be made.
inline ComPtr<IZWorkspace> OpenWorkspace(const zelvo::kbserver::KbServer& server) {
  ComPtr<IZKnowledgeBase> kb;
  if (FAILED(CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                              kb.OutVoid())))
    abort();
  kb->put_Server(Bstr(Utf8ToUtf16(server.BaseUrl())).Get());
  ComPtr<IZWorkspace> ws;
  if (FAILED(kb->CreateWorkspace(nullptr, 0, nullptr, ws.Out()))) abort();
  return ws;
}

struct SyntheticServer {
  SyntheticServer(size_t objects, bool record_calls) {
    zelvo::kbserver::ServerOptions options;
    options.record_calls = record_calls;
    server = std::make_unique<zelvo::kbserver::KbServer>(options);
    std::string error;
    if (!server->SeedSynthetic(objects, 1, &error)) abort();
  }

  /// A workspace of a new knowledge base object on the server; aborts when none can be made.
  ComPtr<IZWorkspace> Open() { return OpenWorkspace(*server); }

  std::unique_ptr<zelvo::kbserver::KbServer> server;
};

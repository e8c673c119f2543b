// What the targets that read from the knowledge server share: the stand-in server on loopback
// with the sample knowledge base (kept in memory), the knowledge base library (ZIO, at ZIO_PATH)
// registered, and a workspace over a knowledge base pointing at the server, all made once per
// process and kept until it ends. A target puts the bytes it is given into the server's records
// (Seed) and reads them through the workspace as the program does.
#pragma once

#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "interfaces/zio/zio.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "testing/kbserver/kbserver.h"

namespace zelvo::fuzz {

struct StandinWorkspace {
  zelvo::kbserver::KbServer* server = nullptr;
  ComPtr<IZWorkspace> workspace;
};

inline StandinWorkspace& TheStandinWorkspace() {
  static StandinWorkspace* made = [] {
    RegisterLibraryOnce(ZIO_PATH);
    auto* standin = new StandinWorkspace;
    // Calls are not kept: a run makes millions of them.
    zelvo::kbserver::ServerOptions options;
    options.record_calls = false;
    standin->server = new zelvo::kbserver::KbServer(options);
    std::string error;
    if (!standin->server->SeedSample(&error)) std::abort();
    ComPtr<IZKnowledgeBase> base;
    if (FAILED(CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                                base.OutVoid())) ||
        FAILED(base->put_Server(Bstr(Utf8ToUtf16(standin->server->BaseUrl())).Get())) ||
        FAILED(base->CreateWorkspace(nullptr, 0, nullptr, standin->workspace.Out())))
      std::abort();
    return standin;
  }();
  return *made;
}

}  // namespace zelvo::fuzz

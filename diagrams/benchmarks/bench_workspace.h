// The workspace every diagram benchmark reads through: a knowledge base pointed at the
// stand-in server on loopback. A benchmark cannot go on without it, so a failure aborts.
#pragma once

#include <cstdlib>

#include "interfaces/zio/zworkspace.h"
#include "platform/com/bstr.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "testing/kbserver/kbserver.h"

inline ComPtr<IZWorkspace> OpenBenchWorkspace(const zelvo::kbserver::KbServer& server) {
  ComPtr<IZKnowledgeBase> kb;
  ComPtr<IZWorkspace> ws;
  if (FAILED(CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                              kb.OutVoid())) ||
      FAILED(kb->put_Server(Bstr(Utf8ToUtf16(server.BaseUrl())).Get())) ||
      FAILED(kb->CreateWorkspace(nullptr, 0, nullptr, ws.Out())))
    std::abort();
  return ws;
}

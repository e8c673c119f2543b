// The knowledge base a conversion through the import manager writes into: the stand-in server
// at a base address, with the timeout the converter asks of it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "interfaces/zio/zio.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/sys/text.h"
#include "testing/hr_matchers.h"
#include "zlvmig/src/zlv_convert.h"

namespace zelvo::zlvmig::testing {

/// A knowledge base on the server at url, in *knowledge_base, and a new workspace of it in
/// *workspace. Fails the test (fatally) when either cannot be had.
inline void OpenKnowledgeBase(const std::string& url, ComPtr<IZKnowledgeBase>* knowledge_base,
                              ComPtr<IZWorkspace>* workspace) {
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER,
                                   IidOf<IZKnowledgeBase>(), knowledge_base->OutVoid()));
  ASSERT_HR(S_OK, (*knowledge_base)->put_Server(Bstr(Utf8ToUtf16(url)).Get()));
  ASSERT_HR(S_OK, (*knowledge_base)->put_Timeout(kMinimumTimeout));
  ASSERT_HR(S_OK, (*knowledge_base)->CreateWorkspace(nullptr, 0, nullptr, workspace->Out()));
}

}  // namespace zelvo::zlvmig::testing

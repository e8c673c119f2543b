// The stand-in server with the sample knowledge base, a workspace over it through the real
// client, and live diagrams read from it, for tests that place real diagram nodes.
#pragma once

#include <vector>

#include "frames/tests/frames_test_support.h"
#include "interfaces/zio/zio.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"

namespace zgraphic_test {

/// Base is the fixture the tests need besides (FramesTest, or one of its own).
template <class Base>
class LiveDiagramTestOf : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    CoInitialize(nullptr);
    ASSERT_HR(S_OK, this->sandbox_.RegisterLibrary(ZIO_PATH));
    ASSERT_HR(S_OK, this->sandbox_.RegisterLibrary(ZDIAGRAM_PATH));
    std::string error;
    ASSERT_TRUE(server_.SeedSample(&error)) << error;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER,
                                     IidOf<IZKnowledgeBase>(), knowledge_base_.OutVoid()));
    ASSERT_HR(S_OK, knowledge_base_->put_Server(Bstr(Utf8ToUtf16(server_.BaseUrl())).Get()));
    ASSERT_HR(S_OK, knowledge_base_->CreateWorkspace(nullptr, 0, nullptr, ws_.Out()));
  }
  void TearDown() override {
    diagrams_.clear();
    ws_.Reset();
    knowledge_base_.Reset();
    SetErrorInfo(0, nullptr);
    Base::TearDown();
    CoUninitialize();
  }

  /// The root of a diagram of the class made from the sample object key; the diagram is kept
  /// for the test.
  ComPtr<IZDgmObject> RootOf(const CLSID& clsid, const char* key) {
    ComPtr<IZDiagram> diagram;
    EXPECT_HR(S_OK,
              CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(), diagram.OutVoid()));
    if (!diagram) return {};
    ComPtr<IZObject> start;
    EXPECT_HR(S_OK, ws_->GetCachedObject(zelvo::kbserver::SampleId(key), start.Out()));
    EXPECT_HR(S_OK, diagram->putref_Workspace(ws_.Get()));
    EXPECT_HR(S_OK, diagram->CreateFromObject(start.Get(), nullptr, nullptr));
    ComPtr<IZDgmObject> root;
    EXPECT_HR(S_OK, diagram->get_Root(root.Out()));
    diagrams_.push_back(diagram);
    return root;
  }

  zelvo::kbserver::KbServer server_;
  ComPtr<IZKnowledgeBase> knowledge_base_;
  ComPtr<IZWorkspace> ws_;
  std::vector<ComPtr<IZDiagram>> diagrams_;
};

using LiveDiagramTest = LiveDiagramTestOf<FramesTest>;

}  // namespace zgraphic_test

// The HTML mapper a workspace hands out for an object's HTML text.
#include <gtest/gtest.h>

#include "common/shared/zshared.h"
#include "interfaces/zio/zhtml_mapper.h"
#include "kbclient_test_support.h"
#include "testing/kbserver/src/sample.h"

namespace {

using zelvo::kbserver::SampleId;

// Both tests fetch the sample's dc.manual document through ws_, which the base fixture's SetUp
// creates, and pass it to get_HtmlMapper as content. One reads back what the mapper was given, the
// other feeds it bad arguments.
class HtmlMapperTest : public kbclient_test::SampleWorkspaceTest {};

TEST_F(HtmlMapperTest, KeepsItsParentAndContentAndMapsNothing) {
  ComPtr<IZObject> document;
  ASSERT_HR(S_OK, ws_->GetCachedObject(SampleId("dc.manual"), document.Out()));
  const ZID parent = SampleId("dc.manual");
  ComPtr<IZHtmlMapper> mapper;
  ASSERT_HR(S_OK, ws_->get_HtmlMapper(parent, document.Get(), mapper.Out()));
  ZID got{};
  ASSERT_HR(S_OK, mapper->get_Parent(&got));
  EXPECT_TRUE(InlineIsEqualZID(parent, got));
  ComPtr<IUnknown> content, expected;
  ASSERT_HR(S_OK, mapper->get_Content(content.Out()));
  // COM promises a stable pointer only for IUnknown, so identity is compared through it and not
  // through the IZObject pointer.
  document->QueryInterface(IidOf<IUnknown>(), expected.OutVoid());
  EXPECT_EQ(expected.Get(), content.Get());
  for (int i = 0; i < 2; ++i) {
    // Starting from a non-null value shows that Map itself writes the null.
    IZProperties* mapped = reinterpret_cast<IZProperties*>(1);
    EXPECT_HR(S_OK, mapper->Map(&mapped));
    EXPECT_EQ(nullptr, mapped);
  }
  EXPECT_HR(E_POINTER, mapper->get_Parent(nullptr));
  EXPECT_HR(E_POINTER, mapper->get_Content(nullptr));
  EXPECT_HR(E_POINTER, mapper->Map(nullptr));

  // The mapper holds its content after the workspace is gone.
  document.Reset();
  ws_.Reset();
  // Emptied first, so the non-null check below can pass only through the second get_Content.
  content.Reset();
  ASSERT_HR(S_OK, mapper->get_Content(content.Out()));
  EXPECT_NE(nullptr, content.Get());
}

TEST_F(HtmlMapperTest, RefusesNoContentAndTheNullIdentifier) {
  ComPtr<IZObject> document;
  ASSERT_HR(S_OK, ws_->GetCachedObject(SampleId("dc.manual"), document.Out()));
  ComPtr<IZHtmlMapper> mapper;
  EXPECT_HR(E_INVALIDARG, ws_->get_HtmlMapper(SampleId("dc.manual"), nullptr, mapper.Out()));
  EXPECT_HR(E_INVALIDARG, ws_->get_HtmlMapper(GUID_NULL, document.Get(), mapper.Out()));
  EXPECT_EQ(nullptr, mapper.Get());
  // The parent and content are valid here, leaving the null out-pointer as the only cause of
  // E_POINTER.
  EXPECT_HR(E_POINTER, ws_->get_HtmlMapper(SampleId("dc.manual"), document.Get(), nullptr));
}

}  // namespace

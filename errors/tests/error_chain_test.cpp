// Raising errors through the shared header's CreateZError against the real errors object:
// chains across calls, pending foreign error information and inner causes.
#include "common/shared/zshared.h"
#include "errors/tests/errors_test_support.h"

namespace zerror_test {
namespace {

class ErrorChainTest : public ErrorsTest {
 protected:
  /// Takes the thread's error information, which must be an errors collection.
  ComPtr<IZErrors> TakeErrors() {
    ComPtr<IErrorInfo> info;
    EXPECT_HR(S_OK, GetErrorInfo(0, info.Out()));
    ComPtr<IZErrors> errors;
    if (info) info.As(&errors);
    EXPECT_TRUE(errors);
    return errors;
  }
};

TEST_F(ErrorChainTest, NestedRaisesKeepEveryItemOutermostFirst) {
  Variant name(u"Proyecto");
  EXPECT_HR(S_OK, CreateZError(ZGetThisModule(), Code(0xC0400024), &name, S_OK));
  Variant limit(static_cast<LONG>(255));
  EXPECT_HR(S_OK, CreateZError(ZGetThisModule(), Code(0xC1000002), &limit, E_ACCESSDENIED));

  ComPtr<IZErrors> errors = TakeErrors();
  ASSERT_TRUE(errors);
  EXPECT_EQ((std::vector<HRESULT>{Code(0xC1000002), E_ACCESSDENIED, Code(0xC0400024)}),
            CodesOf(errors.Get()));

  const std::vector<ComPtr<IErrorInfo>> items = ItemsOf(errors.Get());
  ASSERT_EQ(3u, items.size());
  Bstr module = Bstr::Adopt(ZGetModuleFileName(ZGetThisModule()));
  ASSERT_FALSE(module.Empty());
  for (const auto& item : items) EXPECT_EQ(module.View(), ViewOf(item.Get()).source);
  EXPECT_NE(std::u16string::npos, ViewOf(items[2].Get()).description.find(u"Proyecto"));
  EXPECT_NE(std::u16string::npos, ViewOf(items[0].Get()).description.find(u"255"));

  // Whoever knows only IErrorInfo sees the outermost error.
  const ItemView front = ViewOf(errors.Get());
  EXPECT_EQ(ViewOf(items[0].Get()).description, front.description);
  EXPECT_EQ(0x50004u, front.help_context);
  // The information was taken: the next raise starts a new collection.
  EXPECT_HR(S_OK, CreateZError(ZGetThisModule(), Code(0xC0400022), nullptr, S_OK));
  EXPECT_EQ((std::vector<HRESULT>{Code(0xC0400022)}), CodesOf(TakeErrors().Get()));
}

TEST_F(ErrorChainTest, InnerCausesOfOtherFacilitiesAddTheirOwnItem) {
  struct Case {
    HRESULT inner;
    std::vector<HRESULT> codes;
  };
  const Case cases[] = {
      {S_OK, {Code(0xC0400004)}},
      {Code(0xC0400022), {Code(0xC0400004)}},
      {Code(0x81000007), {Code(0xC0400004)}},
      {E_OUTOFMEMORY, {Code(0xC0400004), E_OUTOFMEMORY}},
      {REGDB_E_CLASSNOTREG, {Code(0xC0400004), Code(0xC0400013)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(HResultName(c.inner));
    EXPECT_HR(S_OK, CreateZError(ZGetThisModule(), Code(0xC0400004), nullptr, c.inner));
    ComPtr<IZErrors> errors = TakeErrors();
    ASSERT_TRUE(errors);
    EXPECT_EQ(c.codes, CodesOf(errors.Get()));
  }
}

TEST_F(ErrorChainTest, PendingForeignInformationBecomesTheDeepestItem) {
  SetErrorInfo(0, ForeignErrorInfo(u"El componente ajeno falló").Get());
  Variant name(u"Ventas");
  EXPECT_HR(S_OK, CreateZErrorWithSource(source_, Code(0xC0400021), &name, E_FAIL));

  ComPtr<IZErrors> errors = TakeErrors();
  ASSERT_TRUE(errors);
  const std::vector<ComPtr<IErrorInfo>> items = ItemsOf(errors.Get());
  ASSERT_EQ(3u, items.size());
  EXPECT_EQ(Code(0xC0400021), ViewOf(items[0].Get()).code);
  EXPECT_EQ(source_.View(), ViewOf(items[0].Get()).source);
  EXPECT_EQ(E_FAIL, ViewOf(items[1].Get()).code);
  EXPECT_FALSE(ViewOf(items[2].Get()).has_code);
  EXPECT_EQ(u"El componente ajeno falló", ViewOf(items[2].Get()).description);
}

TEST_F(ErrorChainTest, ACollectionTakenApartIsFilledByItsOwnSteps) {
  ComPtr<IZErrors> errors;
  ASSERT_HR(S_OK, GetZErrorCollection(E_ACCESSDENIED, source_, errors.Out()));
  ComPtr<IErrorInfo> fault;
  Bstr detail(u"<Errors/>");
  ASSERT_HR(S_OK, errors->CreateSoapError(S_OK, source_, 0, nullptr, nullptr, nullptr, detail, fault.Out()));
  EXPECT_HR(S_OK, SetZErrorInfo(errors.Get(), fault.Get()));

  ComPtr<IZErrors> taken = TakeErrors();
  EXPECT_EQ(errors.Get(), taken.Get());
  EXPECT_EQ((std::vector<HRESULT>{S_OK, E_ACCESSDENIED}), CodesOf(taken.Get()));
  EXPECT_EQ(u"<Errors/>", ViewOf(taken.Get()).description);
}

}  // namespace
}  // namespace zerror_test

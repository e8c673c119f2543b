// The error-raising chain against a recording errors collection served in place of the
// error module's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/shared/zerror_text.h"
#include "common/shared/zshared.h"
#include "platform/com/class_table.h"
#include "platform/com/com_runtime.h"
#include "platform/com/safearray.h"
#include "platform/sys/text.h"
#include "testing/hr_matchers.h"

namespace {

// Checks how raised errors build up on a thread. The real raising functions run, but the class
// they create under CLSID_ZErrors is a fake registered here, which turns each code into a readable
// text and keeps the items in order. A test raises one or more errors, takes the thread's error
// information back as that fake and compares its list of descriptions. The flag below makes
// creation of the fake fail and is shared by the whole program, so the fixture clears it before
// each of its tests.
bool g_refuse_creation = false;

std::u16string Describe(IErrorInfo* item) {
  Bstr text;
  item->GetDescription(text.Out());
  return std::u16string(text.View());
}

// Records what is added, in the order of the Add calls, and answers IErrorInfo for the item
// added last, as the real collection does.
class RecordingErrors final : public ComObject<RecordingErrors, IZErrors, IErrorInfo> {
 public:
  // Stands as the class's creation entry, so the refusal reaches the raising code as an ordinary
  // failed object creation.
  static HRESULT Create(IUnknown* outer, REFIID riid, void** out) {
    if (g_refuse_creation) return E_OUTOFMEMORY;
    return CreateInstance(outer, riid, out);
  }

  // The text is "own " plus the code's name, and a string argument follows after a blank:
  // 0xC0400024 with "Proyecto" gives "own 0xC0400024 Proyecto". Null or other non-array arguments
  // add nothing.
  HRESULT STDMETHODCALLTYPE CreateError(HRESULT code, BSTR source, VARIANT* args, IErrorInfo** item) override {
    // As the real collection: an argument that cannot be made a text gives no item.
    if (args && (args->vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;
    std::u16string text = u"own " + Utf8ToUtf16(HResultName(code));
    if (args && args->vt == VT_BSTR) text += u" " + std::u16string(args->bstrVal);
    return MakeItem(text, source, item);
  }
  // The "system " prefix lets a test tell from the text alone which of the two creation methods
  // the raising code chose.
  HRESULT STDMETHODCALLTYPE CreateSystemError(HRESULT code, BSTR source, IErrorInfo** item) override {
    return MakeItem(u"system " + Utf8ToUtf16(HResultName(code)), source, item);
  }
  HRESULT STDMETHODCALLTYPE CreateSoapError(HRESULT, BSTR, LONG, BSTR, BSTR, BSTR, BSTR, IErrorInfo**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Add(IErrorInfo* item) override {
    if (!item) return E_INVALIDARG;
    added.emplace_back(item);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetReport(HRESULT, BSTR, IXMLDOMDocument**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SendReport(HRESULT, BSTR, LONG, BOOL) override { return E_NOTIMPL; }

  // This and the four getters below forward to the newest item and give E_FAIL while the list is
  // empty.
  HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) override { return Front() ? Front()->GetGUID(guid) : E_FAIL; }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR* text) override { return Front() ? Front()->GetSource(text) : E_FAIL; }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* text) override {
    return Front() ? Front()->GetDescription(text) : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* text) override { return Front() ? Front()->GetHelpFile(text) : E_FAIL; }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* context) override {
    return Front() ? Front()->GetHelpContext(context) : E_FAIL;
  }

  std::vector<std::u16string> Descriptions() const {
    std::vector<std::u16string> out;
    for (const auto& item : added) out.push_back(Describe(item.Get()));
    return out;
  }

  std::vector<ComPtr<IErrorInfo>> added;

 private:
  // Borrowed pointer to the back of the list, null when nothing was added; callers must not
  // release it.
  IErrorInfo* Front() const { return added.empty() ? nullptr : added.back().Get(); }
  // Builds a standard COM error object. The cast is there because SetDescription takes a non-const
  // pointer, and the final QueryInterface gives the caller a reference that outlives the local
  // one.
  static HRESULT MakeItem(const std::u16string& text, BSTR source, IErrorInfo** item) {
    ComPtr<ICreateErrorInfo> create;
    HRESULT hr = CreateErrorInfo(create.Out());
    if (FAILED(hr)) return hr;
    create->SetDescription(const_cast<LPOLESTR>(text.c_str()));
    create->SetSource(source);
    return create->QueryInterface(IidOf<IErrorInfo>(), reinterpret_cast<void**>(item));
  }
};

constexpr ClassEntry kFakeErrorModule[] = {{.clsid = &CLSID_ZErrors, .create = &RecordingErrors::Create}};

class ErrorRaisingTest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test, so the fake is in place before anything is raised.
  static void SetUpTestSuite() { RegisterBuiltinClasses(kFakeErrorModule); }
  // Error information belongs to the thread and outlives a test; left in place, it would show up
  // as an extra first item in the next test's chain.
  void SetUp() override {
    g_refuse_creation = false;
    SetErrorInfo(0, nullptr);
  }

  // Takes the thread's error information as the recording collection.
  ComPtr<RecordingErrors> TakeCollection() {
    // GetErrorInfo also empties the thread's slot, so a second take without a new raise finds
    // nothing.
    ComPtr<IErrorInfo> info;
    EXPECT_HR(S_OK, GetErrorInfo(0, info.Out()));
    ComPtr<IZErrors> errors;
    if (info) info.As(&errors);
    // The downcast holds only because the class table maps CLSID_ZErrors to this fake. Information
    // without IZErrors leaves a null pointer, which the callers' ASSERT_TRUE catches.
    return ComPtr<RecordingErrors>(static_cast<RecordingErrors*>(errors.Get()));
  }
};

TEST_F(ErrorRaisingTest, InnerCausesOfOwnFacilitiesAddNoItem) {
  struct Case {
    HRESULT inner;
    std::vector<std::u16string> items;
  };
  // The facility decides: 0xC0400022 has facility 0x40 and 0x81000007 has 0x100, and neither adds
  // an item. E_OUTOFMEMORY (0x8007000E) has facility 7 and gets a system item ahead of the raised
  // code.
  const Case cases[] = {
      {S_OK, {u"own 0xC0400004"}},
      {static_cast<HRESULT>(0xC0400022u), {u"own 0xC0400004"}},
      {static_cast<HRESULT>(0x81000007u), {u"own 0xC0400004"}},
      {E_OUTOFMEMORY, {u"system E_OUTOFMEMORY", u"own 0xC0400004"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(HResultName(c.inner));
    EXPECT_HR(S_OK, CreateZError(ZGetThisModule(), static_cast<HRESULT>(0xC0400004u), nullptr, c.inner));
    // Taking the collection empties the slot, so each case starts a new chain.
    ComPtr<RecordingErrors> errors = TakeCollection();
    ASSERT_TRUE(errors);
    EXPECT_EQ(c.items, errors->Descriptions());
  }
}

TEST_F(ErrorRaisingTest, ChainsAcrossCallsKeepEveryItemAndTheSource) {
  Variant name(u"Proyecto");
  EXPECT_HR(S_OK, CreateZError(ZGetThisModule(), static_cast<HRESULT>(0xC0400024u), &name, S_OK));
  // Nothing is taken between the two raises, so this one must extend the first one's collection,
  // with the inner cause placed before its own code.
  EXPECT_HR(S_OK, CreateZError(ZGetThisModule(), static_cast<HRESULT>(0xC1000002u), nullptr, E_ACCESSDENIED));
  ComPtr<RecordingErrors> errors = TakeCollection();
  ASSERT_TRUE(errors);
  const std::vector<std::u16string> expected = {u"own 0xC0400024 Proyecto", u"system E_ACCESSDENIED",
                                                u"own 0xC1000002"};
  EXPECT_EQ(expected, errors->Descriptions());
  // The collection answers for the item raised last.
  Bstr text;
  EXPECT_HR(S_OK, errors->GetDescription(text.Out()));
  EXPECT_EQ(u"own 0xC1000002", text.View());
  Bstr source;
  errors->GetSource(source.Out());
  Bstr module = Bstr::Adopt(ZGetModuleFileName(ZGetThisModule()));
  ASSERT_FALSE(module.Empty());
  EXPECT_EQ(module.View(), source.View());
  EXPECT_NE(std::u16string::npos, module.View().find(u"common_shared_tests"));
}

TEST_F(ErrorRaisingTest, PendingForeignInformationBecomesTheFirstItem) {
  ComPtr<ICreateErrorInfo> create;
  ASSERT_HR(S_OK, CreateErrorInfo(create.Out()));
  create->SetDescription(const_cast<LPOLESTR>(u"foreign"));
  // The temporary pointer lives to the end of the statement; after that the thread's slot holds
  // its own reference.
  SetErrorInfo(0, create.As<IErrorInfo>().Get());

  EXPECT_HR(S_OK, CreateZErrorWithSource(nullptr, static_cast<HRESULT>(0xC0400004u), nullptr, S_OK));
  ComPtr<RecordingErrors> errors = TakeCollection();
  ASSERT_TRUE(errors);
  const std::vector<std::u16string> expected = {u"foreign", u"own 0xC0400004"};
  EXPECT_EQ(expected, errors->Descriptions());
}

TEST_F(ErrorRaisingTest, WithoutAnErrorsObjectThePendingInformationStays) {
  ComPtr<ICreateErrorInfo> create;
  ASSERT_HR(S_OK, CreateErrorInfo(create.Out()));
  create->SetDescription(const_cast<LPOLESTR>(u"foreign"));
  SetErrorInfo(0, create.As<IErrorInfo>().Get());
  g_refuse_creation = true;

  // The result is the creation failure, not the code being raised. Since reading the slot empties
  // it, the foreign information must be back there, or never taken, when the raise gives up.
  EXPECT_HR(E_OUTOFMEMORY, CreateZError(ZGetThisModule(), static_cast<HRESULT>(0xC0400004u), nullptr, S_OK));
  ComPtr<IErrorInfo> still;
  ASSERT_HR(S_OK, GetErrorInfo(0, still.Out()));
  EXPECT_EQ(u"foreign", Describe(still.Get()));
  // A raise returns its bookkeeping result; the caller still returns its own code.
  EXPECT_EQ(static_cast<HRESULT>(0xC0400004u), ZRaise(static_cast<HRESULT>(0xC0400004u)));
}

TEST_F(ErrorRaisingTest, ACodeWithoutItemKeepsTheChainOnTheThread) {
  EXPECT_HR(S_OK, CreateZError(ZGetThisModule(), static_cast<HRESULT>(0xC0400024u), nullptr, S_OK));
  Variant no_text;
  // An array argument makes the fake's CreateError fail, while the item for the inner cause can
  // still be made.
  no_text.vt = VT_ARRAY | VT_I4;
  no_text.parray = SafeArrayCreateVector(VT_I4, 0, 1);
  EXPECT_HR(DISP_E_TYPEMISMATCH,
            CreateZError(ZGetThisModule(), static_cast<HRESULT>(0xC0400019u), &no_text, E_ACCESSDENIED));
  ComPtr<RecordingErrors> errors = TakeCollection();
  ASSERT_TRUE(errors) << "the chain raised before is still the thread's";
  // The failed raise leaves its cause, E_ACCESSDENIED, in the chain but no "own 0xC0400019".
  const std::vector<std::u16string> expected = {u"own 0xC0400024", u"system E_ACCESSDENIED"};
  EXPECT_EQ(expected, errors->Descriptions());
}

TEST_F(ErrorRaisingTest, CollectionAndItemInTwoSteps) {
  ComPtr<IZErrors> errors;
  // The collection arrives already holding the item for E_FAIL; the second step appends the
  // caller's own item and puts the collection on the thread.
  ASSERT_HR(S_OK, GetZErrorCollection(E_FAIL, nullptr, errors.Out()));
  ComPtr<ICreateErrorInfo> create;
  ASSERT_HR(S_OK, CreateErrorInfo(create.Out()));
  create->SetDescription(const_cast<LPOLESTR>(u"soap fault"));
  EXPECT_HR(S_OK, SetZErrorInfo(errors.Get(), create.As<IErrorInfo>().Get()));
  ComPtr<RecordingErrors> taken = TakeCollection();
  ASSERT_TRUE(taken);
  const std::vector<std::u16string> expected = {u"system E_FAIL", u"soap fault"};
  EXPECT_EQ(expected, taken->Descriptions());
}

}  // namespace

namespace {

TEST_F(ErrorRaisingTest, ARefusalInWordsReplacesWhatTheThreadHeld) {
  EXPECT_HR(S_OK, CreateZError(ZGetThisModule(), static_cast<HRESULT>(0xC0400004u), nullptr, S_OK));
  // Unlike CreateZError, this hands back the code it was given, so a caller can return it
  // directly.
  EXPECT_EQ(E_INVALIDARG, ZRaiseText(E_INVALIDARG, u"El nombre no puede estar vacío."));
  ComPtr<IErrorInfo> info;
  ASSERT_HR(S_OK, GetErrorInfo(0, info.Out()));
  EXPECT_EQ(u"El nombre no puede estar vacío.", Describe(info.Get()));
  ComPtr<IZErrors> collection;
  EXPECT_FALSE(SUCCEEDED(info.As(&collection))) << "a plain information, not the chain";
}

// Needs no fixture, as it raises nothing. A null module must give the program's file name, which
// contains the test binary's name.
TEST(ModuleFileName, NullIsTheRunningProgram) {
  Bstr program = Bstr::Adopt(ZGetModuleFileName(nullptr));
  ASSERT_FALSE(program.Empty());
  EXPECT_NE(std::u16string::npos, program.View().find(u"common_shared_tests"));
}

}  // namespace

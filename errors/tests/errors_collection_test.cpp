// The errors collection through libZERROR.so: registration, the front item's answers, the
// order of items, the enumerator and its position, and the SOAP fault item.
#include <cstdlib>

#include "errors/tests/errors_test_support.h"
#include "platform/registry/registry.h"
#include "platform/xml/sax.h"

namespace zerror_test {
namespace {

std::u16string ClassKey() {
  OLECHAR text[40];
  StringFromGUID2(CLSID_ZErrors, text, 40);
  return u"CLSID\\" + std::u16string(text);
}

bool KeyExists(const std::u16string& key) {
  HKEY handle = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

std::u16string ReadText(const std::u16string& key, const char16_t* name = nullptr) {
  std::u16string value;
  if (RegGetString(HKEY_CLASSES_ROOT, key.c_str(), name, &value) != ERROR_SUCCESS) return u"<missing>";
  return value;
}

using ErrorsCollectionTest = ErrorsTest;

TEST_F(ErrorsCollectionTest, RegistersOneFreeThreadedClassWithoutProgramIdentifier) {
  const std::u16string key = ClassKey();
  char resolved[4096];
  ASSERT_TRUE(realpath(ZERROR_PATH, resolved));
  EXPECT_EQ(u"Zelvo Errors Class", ReadText(key));
  EXPECT_EQ(Utf8ToUtf16(resolved), ReadText(key + u"\\InprocServer32"));
  EXPECT_EQ(u"Both", ReadText(key + u"\\InprocServer32", u"ThreadingModel"));
  EXPECT_TRUE(KeyExists(key + u"\\Programmable"));
  EXPECT_FALSE(KeyExists(key + u"\\ProgID"));
  EXPECT_FALSE(KeyExists(key + u"\\VersionIndependentProgID"));
  EXPECT_FALSE(KeyExists(key + u"\\TypeLib"));

  ASSERT_HR(S_OK, sandbox_.UnregisterLibrary(ZERROR_PATH));
  EXPECT_FALSE(KeyExists(key));
}

TEST_F(ErrorsCollectionTest, RefusesAggregationAndAnswersMarshalOnItsOwnIdentity) {
  ComPtr<IUnknown> inner;
  EXPECT_HR(CLASS_E_NOAGGREGATION, CoCreateInstance(CLSID_ZErrors, errors_.Get(), CLSCTX_INPROC_SERVER,
                                                    IidOf<IUnknown>(), inner.OutVoid()));
  EXPECT_FALSE(inner);

  ComPtr<IMarshal> marshal;
  ASSERT_HR(S_OK, errors_->QueryInterface(marshal.Out()));
  EXPECT_TRUE(IsSameObject(marshal.Get(), errors_.Get()));
  ComPtr<IZErrors> back;
  EXPECT_HR(S_OK, marshal->QueryInterface(back.Out()));
  EXPECT_EQ(errors_.Get(), back.Get());

  // Every interface of the map, and no other.
  EXPECT_TRUE(errors_.As<IErrorInfo>());
  EXPECT_TRUE(errors_.As<IZXMLWriter>());
  EXPECT_TRUE(errors_.As<ISAXContentHandler>());
  EXPECT_TRUE(errors_.As<IZErrorCode>());
  EXPECT_TRUE(errors_.As<IEnumUnknown>());
  EXPECT_FALSE(errors_.As<IDispatch>());
  EXPECT_FALSE(errors_.As<IZSoapErrorInfo>());
}

TEST_F(ErrorsCollectionTest, AnEmptyCollectionAnswersNothing) {
  ComPtr<IErrorInfo> info = errors_.As<IErrorInfo>();
  GUID guid;
  Bstr text;
  DWORD context = 7;
  HRESULT code = S_OK;
  EXPECT_HR(E_FAIL, info->GetGUID(&guid));
  EXPECT_HR(E_FAIL, info->GetSource(text.Out()));
  EXPECT_HR(E_FAIL, info->GetDescription(text.Out()));
  EXPECT_HR(E_FAIL, info->GetHelpFile(text.Out()));
  EXPECT_HR(E_FAIL, info->GetHelpContext(&context));
  EXPECT_HR(E_FAIL, errors_.As<IZErrorCode>()->GetCode(&code));
  EXPECT_TRUE(ItemsOf(errors_.Get()).empty());
}

TEST_F(ErrorsCollectionTest, TheItemAddedLastAnswersAndIsEnumeratedFirst) {
  ComPtr<IErrorInfo> first = Own(Code(0xC0400022));
  ComPtr<IErrorInfo> second = Own(Code(0xC1000017));
  // Creating an item does not add it.
  EXPECT_TRUE(ItemsOf(errors_.Get()).empty());

  EXPECT_HR(S_OK, errors_->Add(first.Get()));
  EXPECT_HR(S_OK, errors_->Add(second.Get()));
  EXPECT_HR(E_INVALIDARG, errors_->Add(nullptr));

  const ItemView front = ViewOf(errors_.Get());
  EXPECT_EQ(Code(0xC1000017), front.code);
  EXPECT_EQ(ViewOf(second.Get()).description, front.description);
  EXPECT_EQ(source_.View(), front.source);
  EXPECT_EQ(CLSID_ZErrors, front.guid);
  EXPECT_EQ((std::vector<HRESULT>{Code(0xC1000017), Code(0xC0400022)}), CodesOf(errors_.Get()));
}

TEST_F(ErrorsCollectionTest, AForeignFrontItemAnswersItsTextButHasNoCode) {
  errors_->Add(Own(Code(0xC0400022)).Get());
  errors_->Add(ForeignErrorInfo(u"Fallo ajeno").Get());
  const ItemView front = ViewOf(errors_.Get());
  EXPECT_EQ(u"Fallo ajeno", front.description);
  HRESULT code = S_OK;
  EXPECT_HR(E_NOINTERFACE, errors_.As<IZErrorCode>()->GetCode(&code));
}

TEST_F(ErrorsCollectionTest, EnumeratesFromItsOwnPosition) {
  ComPtr<IEnumUnknown> items = errors_.As<IEnumUnknown>();
  const HRESULT codes[] = {Code(0xC0400001), Code(0xC0400002), Code(0xC0400004)};
  for (HRESULT code : codes) errors_->Add(Own(code).Get());

  IUnknown* got[3] = {};
  ULONG fetched = 99;
  // A new collection stands at the end of its list: items added later need a Reset.
  EXPECT_HR(S_FALSE, items->Next(1, got, &fetched));
  EXPECT_EQ(0u, fetched);
  EXPECT_EQ(nullptr, got[0]);

  EXPECT_HR(S_OK, items->Reset());
  EXPECT_HR(S_OK, items->Next(2, got, &fetched));
  ASSERT_EQ(2u, fetched);
  EXPECT_EQ(Code(0xC0400004), ViewOf(got[0]).code);
  EXPECT_EQ(Code(0xC0400002), ViewOf(got[1]).code);
  got[0]->Release();
  got[1]->Release();
  EXPECT_HR(S_FALSE, items->Next(2, got, &fetched));
  ASSERT_EQ(1u, fetched);
  EXPECT_EQ(Code(0xC0400001), ViewOf(got[0]).code);
  got[0]->Release();

  // Null arrays, and a null count for more than one element.
  EXPECT_HR(E_POINTER, items->Next(1, nullptr, &fetched));
  items->Reset();
  EXPECT_HR(E_POINTER, items->Next(2, got, nullptr));
  EXPECT_HR(S_OK, items->Next(1, got, nullptr));
  got[0]->Release();

  // Skip stops at the end; an item added in front is not reached without a Reset.
  EXPECT_HR(S_OK, items->Skip(1));
  errors_->Add(Own(Code(0xC0400009)).Get());
  EXPECT_HR(S_OK, items->Next(1, got, &fetched));
  EXPECT_EQ(Code(0xC0400001), ViewOf(got[0]).code);
  got[0]->Release();
  EXPECT_HR(S_FALSE, items->Skip(1));
  items->Reset();
  EXPECT_HR(S_FALSE, items->Skip(5));
  items->Reset();
  EXPECT_HR(S_OK, items->Skip(4));
  EXPECT_HR(S_FALSE, items->Next(1, got, &fetched));
}

TEST_F(ErrorsCollectionTest, ACloneKeepsItsPositionAndTheList) {
  for (HRESULT code : {Code(0xC0400001), Code(0xC0400002), Code(0xC0400004)}) errors_->Add(Own(code).Get());
  ComPtr<IEnumUnknown> items = errors_.As<IEnumUnknown>();
  items->Reset();
  items->Skip(1);
  ComPtr<IEnumUnknown> clone;
  ASSERT_HR(S_OK, items->Clone(clone.Out()));
  EXPECT_HR(E_POINTER, items->Clone(nullptr));
  EXPECT_FALSE(IsSameObject(clone.Get(), items.Get()));

  // The clone moves on its own; the collection's position stays where it was.
  items = nullptr;
  errors_ = nullptr;  // the clone alone keeps the collection
  IUnknown* got[2] = {};
  ULONG fetched = 0;
  EXPECT_HR(S_OK, clone->Next(2, got, &fetched));
  ASSERT_EQ(2u, fetched);
  EXPECT_EQ(Code(0xC0400002), ViewOf(got[0]).code);
  EXPECT_EQ(Code(0xC0400001), ViewOf(got[1]).code);
  got[0]->Release();
  got[1]->Release();

  ComPtr<IEnumUnknown> clone_of_clone;
  ASSERT_HR(S_OK, clone->Clone(clone_of_clone.Out()));
  EXPECT_HR(S_FALSE, clone_of_clone->Next(1, got, &fetched));
  EXPECT_HR(S_OK, clone_of_clone->Reset());
  EXPECT_HR(S_OK, clone_of_clone->Next(1, got, &fetched));
  EXPECT_EQ(Code(0xC0400004), ViewOf(got[0]).code);
  got[0]->Release();
}

TEST_F(ErrorsCollectionTest, ASoapFaultItemAnswersItsFields) {
  Bstr fault_code(u"soap:Server"), fault_string(u"Server Error"), fault_actor(u"urn:ZKnowledgeBaseService"),
      detail(u"<Errors/>");
  ComPtr<IErrorInfo> item;
  ASSERT_HR(S_OK, errors_->CreateSoapError(S_OK, source_, -5, fault_code, fault_string, fault_actor, detail,
                                           item.Out()));
  EXPECT_HR(E_POINTER,
            errors_->CreateSoapError(S_OK, source_, 0, nullptr, nullptr, nullptr, nullptr, nullptr));

  Bstr text;
  EXPECT_HR(S_OK, item->GetDescription(text.Out()));
  EXPECT_EQ(u"<Errors/>", text.View());
  EXPECT_HR(S_OK, item->GetSource(text.Out()));
  EXPECT_EQ(source_.View(), text.View());
  GUID guid = CLSID_ZErrors;
  EXPECT_HR(E_NOTIMPL, item->GetGUID(&guid));
  EXPECT_EQ(GUID_NULL, guid);
  EXPECT_HR(E_NOTIMPL, item->GetHelpFile(text.Out()));
  DWORD context = 0;
  EXPECT_HR(E_NOTIMPL, item->GetHelpContext(&context));

  ComPtr<IZSoapErrorInfo> soap;
  ASSERT_HR(S_OK, item->QueryInterface(soap.Out()));
  LONG value = 1;
  EXPECT_HR(S_OK, soap->GetId(&value));
  EXPECT_EQ(0, value);
  EXPECT_HR(S_OK, soap->GetErrorCode(&value));
  EXPECT_EQ(-5, value);
  const struct {
    HRESULT (STDMETHODCALLTYPE IZSoapErrorInfo::*get)(BSTR*);
    const char16_t* expected;
  } texts[] = {{&IZSoapErrorInfo::GetFaultCode, u"soap:Server"},
               {&IZSoapErrorInfo::GetFaultString, u"Server Error"},
               {&IZSoapErrorInfo::GetFaultActor, u"urn:ZKnowledgeBaseService"},
               {&IZSoapErrorInfo::GetDetail, u"<Errors/>"}};
  for (const auto& t : texts) {
    SCOPED_TRACE(Utf8(t.expected));
    EXPECT_HR(S_OK, (soap.Get()->*t.get)(text.Out()));
    EXPECT_EQ(t.expected, text.View());
    EXPECT_HR(E_POINTER, (soap.Get()->*t.get)(nullptr));
  }
  HRESULT code = E_FAIL;
  EXPECT_HR(S_OK, item.As<IZErrorCode>()->GetCode(&code));
  EXPECT_EQ(S_OK, code);

  // Null texts stay null.
  ASSERT_HR(S_OK, errors_->CreateSoapError(Code(0xC04001F4), nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                           item.Out()));
  EXPECT_HR(S_OK, item->GetDescription(text.Out()));
  EXPECT_EQ(nullptr, text.Get());
}

TEST_F(ErrorsCollectionTest, GettersRefuseNullPointers) {
  ComPtr<IErrorInfo> item = Own(Code(0xC0400019));
  EXPECT_HR(E_POINTER, item->GetGUID(nullptr));
  EXPECT_HR(E_POINTER, item->GetSource(nullptr));
  EXPECT_HR(E_POINTER, item->GetDescription(nullptr));
  EXPECT_HR(E_POINTER, item->GetHelpFile(nullptr));
  EXPECT_HR(E_POINTER, item->GetHelpContext(nullptr));
  EXPECT_HR(E_POINTER, item.As<IZErrorCode>()->GetCode(nullptr));
  EXPECT_HR(E_POINTER, errors_->CreateError(Code(0xC0400004), nullptr, nullptr, nullptr));
  EXPECT_HR(E_POINTER, errors_->CreateSystemError(E_FAIL, nullptr, nullptr));
  // An item is no collection.
  EXPECT_FALSE(item.As<IZErrors>());
  EXPECT_FALSE(item.As<IZSoapErrorInfo>());
}

TEST_F(ErrorsCollectionTest, ReportsNeedAPlaceForTheDocumentAndAKnownTransport) {
  EXPECT_HR(E_POINTER, errors_->GetReport(E_FAIL, nullptr, nullptr));
  // No transport kind 0: the transport's own code for an unknown kind.
  EXPECT_HR(Code(0xC040002D), errors_->SendReport(E_FAIL, nullptr, 0, FALSE));
}

}  // namespace
}  // namespace zerror_test

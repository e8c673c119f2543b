// The extension as the shell meets it: its registration for ".zkb" files, the one file it
// accepts from a CF_HDROP list, and the page it adds.
#include "kbpage/tests/kbpage_test_support.h"
#include "platform/com/com_object.h"

namespace zkbpps_test {
namespace {

using zelvo::testing::ClassesRootKeyExists;
using zelvo::testing::ClassesRootText;
using zelvo::testing::GuidText;

// SetUp has already registered the library, so the test first reads what that left in the registry
// and then unregisters it. The order matters: after UnregisterLibrary none of the earlier
// expectations would hold.
TEST_F(PageTest, RegistrationNamesThePageAsTheHandlerOfShortcutFiles) {
  const std::u16string clsid = GuidText(CLSID_ZKnowledgeBasePage);
  const std::u16string key = u"CLSID\\" + clsid;
  struct Expected {
    std::u16string key;
    const char16_t* name;
    std::string value;
  };
  // A null name stands for the key's default value.
  const Expected kValues[] = {
      {key, nullptr, "ZKnowledgeBasePage"},
      {key + u"\\InprocServer32", nullptr, zelvo::testing::RegisteredLibraryPath(ZKBPPS_PATH)},
      {key + u"\\InprocServer32", u"ThreadingModel", "Apartment"},
      {u".zkb", nullptr, "ZELVO.KnowledgeBase"},
      {u"ZELVO.KnowledgeBase", nullptr, "ZELVO Knowledge Base"},
  };
  for (const Expected& expected : kValues) {
    EXPECT_EQ(expected.value, ClassesRootText(expected.key, expected.name)) << Utf16ToUtf8(expected.key);
  }
  EXPECT_TRUE(ClassesRootKeyExists(key + u"\\Programmable"));
  EXPECT_FALSE(ClassesRootKeyExists(key + u"\\ProgID"));
  EXPECT_FALSE(ClassesRootKeyExists(key + u"\\TypeLib"));
  EXPECT_TRUE(ClassesRootKeyExists(u"ZELVO.KnowledgeBase\\shellex\\PropertySheetHandlers\\" + clsid));
  // The host finds the page as a file manager's "Properties" would, whatever the case.
  const std::vector<CLSID> expected{CLSID_ZKnowledgeBasePage};
  EXPECT_EQ(expected, PropertySheetHandlersFor(u"/datos/base.zkb"));
  EXPECT_EQ(expected, PropertySheetHandlersFor(u"/datos/BASE.ZKB"));

  ASSERT_HR(S_OK, sandbox_.UnregisterLibrary(ZKBPPS_PATH));
  // Nothing else was added under the file type, so the extension and the type go together with the
  // class.
  EXPECT_FALSE(ClassesRootKeyExists(key));
  EXPECT_FALSE(ClassesRootKeyExists(u".zkb"));
  EXPECT_FALSE(ClassesRootKeyExists(u"ZELVO.KnowledgeBase"));
  EXPECT_TRUE(PropertySheetHandlersFor(u"/datos/base.zkb").empty());
}

// The counterpart of the previous test's ending: another program's open command is put under the
// type first. Unregistering must then remove only the shellex branch and leave ".zkb" pointing to
// the type.
TEST_F(PageTest, UnregisteringKeepsATypeOthersStillUse) {
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CLASSES_ROOT, u"ZELVO.KnowledgeBase\\shell\\open\\command",
                                        nullptr, u"zelvo \"%1\""));
  ASSERT_HR(S_OK, sandbox_.UnregisterLibrary(ZKBPPS_PATH));
  EXPECT_EQ("ZELVO.KnowledgeBase", ClassesRootText(u".zkb"));
  EXPECT_FALSE(ClassesRootKeyExists(u"ZELVO.KnowledgeBase\\shellex"));
  EXPECT_TRUE(PropertySheetHandlersFor(u"/datos/base.zkb").empty());
}

// After each Initialize, AddPages shows whether a file is really held: one page and S_OK with it,
// E_UNEXPECTED and no page without it.
TEST_F(PageTest, InitializeTakesExactlyOneFileThatIsNotAFolder) {
  const fs::path one = Write("uno.zkb", Shortcut("href=\"http://uno/\""));
  const fs::path two = Write("dos.zkb", Shortcut("href=\"http://dos/\""));
  // The folder's name ends in ".zkb" too, so it can be refused only for being a folder, not for
  // its extension.
  fs::create_directories(folder_ / "carpeta.zkb");
  struct Case {
    const char* name;
    std::vector<fs::path> paths;
    HRESULT hr;
  };
  const Case kCases[] = {
      {"one file", {one}, S_OK},
      {"two files", {one, two}, E_INVALIDARG},
      {"a folder", {folder_ / "carpeta.zkb"}, E_INVALIDARG},
      {"a missing file", {folder_ / "falta.zkb"}, E_INVALIDARG},
      {"no file", {}, E_INVALIDARG},
  };
  // Answering TRUE takes the page over, and no sheet will free it here, so the callback destroys
  // it. The counter travels through data because a lambda that captures could not serve as a plain
  // callback.
  auto add = [](HPROPSHEETPAGE page, LPARAM data) -> BOOL {
    ++*reinterpret_cast<int*>(data);
    DestroyPropertySheetPage(page);
    return TRUE;
  };
  for (const Case& c : kCases) {
    // Also on an extension that took another file before: a failing call leaves none taken.
    for (bool taken_before : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (taken_before ? " after a file was taken" : ""));
      // A new extension for every run, so that a file taken in an earlier case cannot influence
      // this one.
      ComPtr<IShellExtInit> init = NewExtension();
      ASSERT_TRUE(init);
      if (taken_before) {
        ASSERT_HR(S_OK, InitializeWith(init.Get(), {two}));
      }
      EXPECT_HR(c.hr, InitializeWith(init.Get(), c.paths));
      // Without a file there is no page to add.
      ComPtr<IShellPropSheetExt> sheet_ext;
      ASSERT_HR(S_OK, init->QueryInterface(IidOf<IShellPropSheetExt>(), sheet_ext.OutVoid()));
      int offered = 0;
      EXPECT_HR(c.hr == S_OK ? S_OK : E_UNEXPECTED,
                sheet_ext->AddPages(add, reinterpret_cast<LPARAM>(&offered)));
      EXPECT_EQ(c.hr == S_OK ? 1 : 0, offered);
    }
  }
  // The same rule for a missing data object: after "uno.zkb" was taken, a null one is refused and
  // the extension must forget that file, so AddPages has nothing to offer.
  ComPtr<IShellExtInit> init = NewExtension();
  ASSERT_HR(S_OK, InitializeWith(init.Get(), {one}));
  EXPECT_HR(E_INVALIDARG, init->Initialize(nullptr, nullptr, nullptr));
  ComPtr<IShellPropSheetExt> sheet_ext;
  ASSERT_HR(S_OK, init->QueryInterface(IidOf<IShellPropSheetExt>(), sheet_ext.OutVoid()));
  int offered = 0;
  EXPECT_HR(E_UNEXPECTED, sheet_ext->AddPages(add, reinterpret_cast<LPARAM>(&offered)));
  EXPECT_EQ(0, offered);
}

/// A data object that hands its CF_HDROP over in a stream rather than in global memory.
class StreamDropData final : public ComObject<StreamDropData, IDataObject> {
 public:
  // The stream is borrowed, with no AddRef, so it must outlive this object. In exchange, the test
  // can count references without allowing for one held here.
  explicit StreamDropData(IStream* stream) : stream_(stream) {}

  // Answers with the stream whatever format and medium were asked for. The reference added belongs
  // to the receiver: with pUnkForRelease null, releasing the medium is what releases the stream.
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC*, STGMEDIUM* medium) override {
    stream_->AddRef();
    medium->tymed = TYMED_ISTREAM;
    medium->pstm = stream_;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  // Says yes to any format, so a caller that asks first still goes on to GetData and meets the
  // wrong medium there.
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  IStream* stream_;
};

// The error must name the medium, DV_E_TYMED, and not be the E_INVALIDARG that a wrong list of
// files gets.
TEST_F(PageTest, AListInAnotherMediumIsRefusedAsSuchAndReleased) {
  ComPtr<IStream> stream;
  ASSERT_HR(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()));
  ComPtr<IDataObject> data;
  ASSERT_HR(S_OK, StreamDropData::CreateInstance(nullptr, IidOf<IDataObject>(), data.OutVoid(), stream.Get()));
  ComPtr<IShellExtInit> init = NewExtension();
  ASSERT_TRUE(init);
  EXPECT_HR(DV_E_TYMED, init->Initialize(nullptr, data.Get(), nullptr));
  // The medium was released: the stream is held here alone again.
  stream->AddRef();
  // Release answers the count that remains: 1 is the test's own pointer. Had Initialize kept the
  // medium, the answer would be 2.
  EXPECT_EQ(1u, stream->Release());
}

TEST_F(PageTest, APageTheSheetRefusesIsDestroyedAndReplacePageIsNotImplemented) {
  const fs::path file = Write("base.zkb", Shortcut("href=\"http://servidor/\""));
  ComPtr<IShellExtInit> init = NewExtension();
  ASSERT_HR(S_OK, InitializeWith(init.Get(), {file}));
  ComPtr<IShellPropSheetExt> sheet_ext;
  ASSERT_HR(S_OK, init->QueryInterface(IidOf<IShellPropSheetExt>(), sheet_ext.OutVoid()));
  std::vector<HPROPSHEETPAGE> offered;
  // Records the page and then refuses it. The handle is afterwards only compared with null, since
  // a refused page is not the test's to use or destroy.
  auto refuse = [](HPROPSHEETPAGE page, LPARAM data) -> BOOL {
    reinterpret_cast<std::vector<HPROPSHEETPAGE>*>(data)->push_back(page);
    return FALSE;
  };
  // A refusal by the sheet is not an error of AddPages, which still answers S_OK.
  EXPECT_HR(S_OK, sheet_ext->AddPages(refuse, reinterpret_cast<LPARAM>(&offered)));
  ASSERT_EQ(1u, offered.size());
  EXPECT_NE(nullptr, offered[0]);
  EXPECT_HR(E_INVALIDARG, sheet_ext->AddPages(nullptr, 0));
  EXPECT_HR(E_NOTIMPL, sheet_ext->ReplacePage(0, refuse, 0));
  // A page made before the extension goes keeps its own copy of the path.
  std::vector<HPROPSHEETPAGE> kept = PagesFor(init.Get());
  // Both references go before the sheet is shown, so the page has to read the file without help
  // from the extension that made it.
  sheet_ext = nullptr;
  init = nullptr;
  // The sheet is cancelled with nothing applied, hence 0; RunSheet would answer -1 if there were
  // not exactly one page.
  EXPECT_EQ(0, RunSheet(u"base.zkb", kept, [](HWND, HWND page) {
              EXPECT_EQ("http://servidor/", ItemText(page, kServerEdit));
              return IDCANCEL;
            }));
  EXPECT_TRUE(ShownErrors().empty());
}

}  // namespace
}  // namespace zkbpps_test

// The library's classes as it registers and serves them: the keys of each built class, the
// page classes of other libraries left unregistered, aggregation refused, and unregistration.
#include "dialogs/src/property_object.h"
#include "dialogs/tests/zcontrol_test_support.h"
#include "platform/registry/registry.h"

namespace zcontrol_test {
namespace {

using zelvo::testing::ClassesRootKeyExists;
using zelvo::testing::ClassesRootText;
using zelvo::testing::GuidText;

// One name feeds every string that is checked: "ZLoginDialog" gives the program identifiers
// "ZCONTROL.ZLoginDialog" and "ZCONTROL.ZLoginDialog.1" and the text "ZLoginDialog Class". It must
// therefore match the registered spelling exactly.
struct BuiltClass {
  const CLSID* clsid;
  const char* name;
  /// The audit and shortcut pages accept an outer unknown; every other class refuses it.
  bool aggregatable = false;
};
// Both the key test and the aggregation test walk this table, so a row added here is covered by
// both, and a class left out is covered by neither. A row without a third value counts as refusing
// an outer unknown.
const BuiltClass kBuilt[] = {
    {&CLSID_ZLoginDialog, "ZLoginDialog"},
    {&CLSID_ZErrorDialog, "ZErrorDialog"},
    {&CLSID_ZApplyDialog, "ZApplyDialog"},
    {&CLSID_ZFormatDialog, "ZFormatDialog"},
    {&CLSID_ZOrderDialog, "ZOrderDialog"},
    {&CLSID_ZObjectsDialog, "ZObjectsDialog"},
    {&CLSID_ZSearchDialog, "ZSearchDialog"},
    {&CLSID_ZPropertySheet, "ZPropertySheet"},
    {&CLSID_ZGeneralPage, "ZGeneralPage"},
    {&CLSID_ZAdvancedPage, "ZAdvancedPage"},
    {&CLSID_ZAttributePage, "ZAttributePage"},
    {&CLSID_ZAuditPage, "ZAuditPage", true},
    {&CLSID_ZShortcutPage, "ZShortcutPage", true},
    {&CLSID_ZColorPage, "ZColorPage"},
    {&CLSID_ZFontPage, "ZFontPage"},
    {&CLSID_ZFlowPage, "ZFlowPage"},
    {&CLSID_ZSettingsDialog, "ZSettingsDialog"},
};

using RegistrationTest = DialogTest;

TEST_F(RegistrationTest, EachBuiltClassHasTheKeysOfTheLibrary) {
  // The path is worked out once, before the loop, because the InprocServer32 value is the same for
  // each class of the library.
  const std::string library = zelvo::testing::RegisteredLibraryPath(ZCONTROL_PATH);
  for (const BuiltClass& c : kBuilt) {
    SCOPED_TRACE(c.name);
    const std::u16string key = u"CLSID\\" + GuidText(*c.clsid);
    const std::u16string prog_id = u"ZCONTROL." + Utf8ToUtf16(c.name);
    const std::u16string versioned = prog_id + u".1";
    const std::string text = std::string(c.name) + " Class";
    struct Expected {
      std::u16string key;
      // Null stands for the default value of the key; a text names a value inside it.
      const char16_t* name;
      std::string value;
    };
    // The two identifiers refer to each other: ProgID under the class holds the versioned one,
    // VersionIndependentProgID the plain one, and CurVer under the plain one leads back to the
    // versioned one. Both lead to the class through their own CLSID subkey.
    const Expected kValues[] = {
        {key, nullptr, text},
        {key + u"\\ProgID", nullptr, Utf16ToUtf8(versioned)},
        {key + u"\\VersionIndependentProgID", nullptr, Utf16ToUtf8(prog_id)},
        {key + u"\\InprocServer32", nullptr, library},
        {key + u"\\InprocServer32", u"ThreadingModel", "Apartment"},
        {key + u"\\TypeLib", nullptr, "{DF0474F4-AF81-4C0F-BC99-E1D57C96D82D}"},
        {versioned, nullptr, text},
        {versioned + u"\\CLSID", nullptr, Utf16ToUtf8(GuidText(*c.clsid))},
        {prog_id, nullptr, text},
        {prog_id + u"\\CLSID", nullptr, Utf16ToUtf8(GuidText(*c.clsid))},
        {prog_id + u"\\CurVer", nullptr, Utf16ToUtf8(versioned)},
    };
    for (const Expected& expected : kValues) {
      EXPECT_EQ(expected.value, ClassesRootText(expected.key, expected.name)) << Utf16ToUtf8(expected.key);
    }
    // Programmable is a marker, so its presence is checked and not a value.
    EXPECT_TRUE(ClassesRootKeyExists(key + u"\\Programmable"));
    CLSID by_name{};
    // The lookup goes through the plain identifier, as a script would, and shows that the keys
    // work together and do not merely hold the right texts.
    EXPECT_HR(S_OK, CLSIDFromProgID(prog_id.c_str(), &by_name));
    EXPECT_EQ(*c.clsid, by_name);
  }
  // The checks below mean something only once unregistration has succeeded, hence the assertion.
  ASSERT_HR(S_OK, sandbox_.UnregisterLibrary(ZCONTROL_PATH));
  for (const BuiltClass& c : kBuilt) {
    // The three top keys are enough, since a registry subkey cannot exist without its parent.
    EXPECT_FALSE(ClassesRootKeyExists(u"CLSID\\" + GuidText(*c.clsid))) << c.name;
    EXPECT_FALSE(ClassesRootKeyExists(u"ZCONTROL." + Utf8ToUtf16(c.name))) << c.name;
    EXPECT_FALSE(ClassesRootKeyExists(u"ZCONTROL." + Utf8ToUtf16(c.name) + u".1")) << c.name;
  }
}

TEST_F(RegistrationTest, PagesOfOtherLibrariesStayUnregistered) {
  // The property sheet names the view controls' cell-format page; this library does not serve it.
  const CLSID* kOthers[] = {&CLSID_ZTblCellFormatPage};
  for (const CLSID* clsid : kOthers) {
    SCOPED_TRACE(Utf16ToUtf8(GuidText(*clsid)));
    ComPtr<IUnknown> object;
    // CLASSNOTREG shows that the lookup itself found no class, as opposed to a library that was
    // loaded and then refused to serve it.
    EXPECT_HR(REGDB_E_CLASSNOTREG,
              CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IUnknown>(), object.OutVoid()));
  }
}

TEST_F(RegistrationTest, AggregationIsRefused) {
  // The login dialog serves only as a non-null outer unknown; nothing is asked of it.
  ComPtr<IZLoginDialog> outer = Create<IZLoginDialog>(CLSID_ZLoginDialog);
  ASSERT_TRUE(outer);
  for (const BuiltClass& c : kBuilt) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop, so an aggregated object is released before its outer one, which
    // lives to the end of the test.
    ComPtr<IUnknown> inner;
    // COM requires that an object created with an outer unknown be asked for IUnknown, so another
    // interface here would fail for a reason unrelated to aggregation.
    const HRESULT hr =
        CoCreateInstance(*c.clsid, outer.Get(), CLSCTX_INPROC_SERVER, IidOf<IUnknown>(), inner.OutVoid());
    if (c.aggregatable) {
      EXPECT_HR(S_OK, hr);
      EXPECT_TRUE(inner);
    } else {
      EXPECT_HR(CLASS_E_NOAGGREGATION, hr);
      EXPECT_FALSE(inner);
    }
  }
}

TEST_F(RegistrationTest, EachDialogAnswersItsInterfacesAndErrorSupportForItsOwn) {
  ComPtr<IZLoginDialog> login = Create<IZLoginDialog>(CLSID_ZLoginDialog);
  ASSERT_TRUE(login);
  ComPtr<IZDialog> dialog;
  ComPtr<IDispatch> dispatch;
  ComPtr<ISupportErrorInfo> support;
  EXPECT_HR(S_OK, login->QueryInterface(IidOf<IZDialog>(), dialog.OutVoid()));
  EXPECT_HR(S_OK, login->QueryInterface(IidOf<IDispatch>(), dispatch.OutVoid()));
  ASSERT_HR(S_OK, login->QueryInterface(IidOf<ISupportErrorInfo>(), support.OutVoid()));
  EXPECT_HR(S_OK, support->InterfaceSupportsErrorInfo(IidOf<IZLoginDialog>()));
  // The login dialog does answer IZDialog, as queried above, yet reports error support only for
  // its own interface. S_FALSE is the regular "no" of this method, not a failure.
  EXPECT_HR(S_FALSE, support->InterfaceSupportsErrorInfo(IidOf<IZDialog>()));
  EXPECT_HR(S_FALSE, support->InterfaceSupportsErrorInfo(IidOf<IZErrorDialog>()));
  ComPtr<IZErrorDialog> error = Create<IZErrorDialog>(CLSID_ZErrorDialog);
  ASSERT_TRUE(error);
  ASSERT_HR(S_OK, error->QueryInterface(IidOf<ISupportErrorInfo>(), support.OutVoid()));
  EXPECT_HR(S_OK, support->InterfaceSupportsErrorInfo(IidOf<IZErrorDialog>()));
  EXPECT_HR(S_FALSE, support->InterfaceSupportsErrorInfo(IidOf<IZLoginDialog>()));
}

// These two differ from the login and error dialogs in having no ISupportErrorInfo at all, so the
// query itself fails where the others answer S_FALSE for foreign interfaces.
TEST_F(RegistrationTest, TheObjectsAndSearchDialogsAnswerOnlyTheirDialogInterfaces) {
  struct Case {
    const char* name;
    const CLSID* clsid;
    IID own;
  };
  const Case kCases[] = {
      {"objects", &CLSID_ZObjectsDialog, IidOf<IZObjectsDialog>()},
      {"search", &CLSID_ZSearchDialog, IidOf<IZSearchDialog>()},
  };
  // Both make diagrams of the diagram libraries as they are created.
  for (const char* library : {ZCOMMON_PATH, ZIO_PATH, ZXMLDGM_PATH, ZDIAGRAM_PATH})
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(library)) << library;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Creation already asks for IZDialog, so that interface needs no query of its own in the loop.
    ComPtr<IZDialog> dialog = Create<IZDialog>(*c.clsid);
    ASSERT_TRUE(dialog);
    ComPtr<IUnknown> own, dispatch, support;
    EXPECT_HR(S_OK, dialog->QueryInterface(c.own, own.OutVoid()));
    EXPECT_HR(S_OK, dialog->QueryInterface(IidOf<IDispatch>(), dispatch.OutVoid()));
    EXPECT_HR(E_NOINTERFACE, dialog->QueryInterface(IidOf<ISupportErrorInfo>(), support.OutVoid()));
    EXPECT_FALSE(support);
  }
}

}  // namespace
}  // namespace zcontrol_test

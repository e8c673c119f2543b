// The library's classes as it registers and serves them: the keys of each built class, the
// classes not built yet left unregistered, aggregation refused, the free-threaded marshaler.
#include "platform/com/com_object.h"
#include "transfer/tests/zimport_test_support.h"

namespace zimport_test {
namespace {

using zelvo::testing::ClassesRootKeyExists;
using zelvo::testing::ClassesRootText;
using zelvo::testing::GuidText;

struct BuiltClass {
  const CLSID* clsid;
  const char* name;
};
const BuiltClass kBuilt[] = {
    {&CLSID_ZImport, "ZImport"},
    {&CLSID_ZExport, "ZExport"},
    {&CLSID_ZImportFiles, "ZImportFiles"},
};

class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZIMPORT_PATH));
  }
  void TearDown() override { CoUninitialize(); }

  zelvo::testing::RegistrySandbox sandbox_;
};

TEST_F(RegistrationTest, EachBuiltClassHasTheKeysOfTheLibrary) {
  const std::string library = ZIMPORT_PATH;
  for (const BuiltClass& c : kBuilt) {
    SCOPED_TRACE(c.name);
    const std::u16string key = u"CLSID\\" + GuidText(*c.clsid);
    const std::u16string prog_id = u"ZIMPORT." + Utf8ToUtf16(c.name);
    const std::u16string versioned = prog_id + u".1";
    const std::string text = std::string(c.name) + " Class";
    struct Expected {
      std::u16string key;
      const char16_t* name;
      std::string value;
    };
    const Expected kValues[] = {
        {key, nullptr, text},
        {key + u"\\ProgID", nullptr, Utf16ToUtf8(versioned)},
        {key + u"\\VersionIndependentProgID", nullptr, Utf16ToUtf8(prog_id)},
        {key + u"\\InprocServer32", nullptr, library},
        {key + u"\\InprocServer32", u"ThreadingModel", "Apartment"},
        {key + u"\\TypeLib", nullptr, "{5C9436C6-4CA0-4F63-9601-9A697405100A}"},
        {versioned + u"\\CLSID", nullptr, Utf16ToUtf8(GuidText(*c.clsid))},
        {prog_id + u"\\CurVer", nullptr, Utf16ToUtf8(versioned)},
    };
    for (const Expected& expected : kValues) {
      EXPECT_EQ(expected.value, ClassesRootText(expected.key, expected.name)) << Utf16ToUtf8(expected.key);
    }
    EXPECT_TRUE(ClassesRootKeyExists(key + u"\\Programmable"));
  }
  ASSERT_HR(S_OK, sandbox_.UnregisterLibrary(ZIMPORT_PATH));
  for (const BuiltClass& c : kBuilt) {
    EXPECT_FALSE(ClassesRootKeyExists(u"CLSID\\" + GuidText(*c.clsid))) << c.name;
    EXPECT_FALSE(ClassesRootKeyExists(u"ZIMPORT." + Utf8ToUtf16(c.name))) << c.name;
  }
}

TEST_F(RegistrationTest, ClassesNotBuiltStayUnregistered) {
  for (const CLSID* clsid : {&CLSID_ZImportKnowledgeBase}) {
    SCOPED_TRACE(Utf16ToUtf8(GuidText(*clsid)));
    ComPtr<IUnknown> object;
    EXPECT_HR(REGDB_E_CLASSNOTREG,
              CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IUnknown>(), object.OutVoid()));
  }
}

TEST_F(RegistrationTest, ClassesRefuseAggregationAndAnswerTheMarshaler) {
  ComPtr<IUnknown> outer;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZImport, nullptr, CLSCTX_INPROC_SERVER, IidOf<IUnknown>(), outer.OutVoid()));
  for (const BuiltClass& c : kBuilt) {
    SCOPED_TRACE(c.name);
    ComPtr<IUnknown> inner;
    EXPECT_HR(CLASS_E_NOAGGREGATION,
              CoCreateInstance(*c.clsid, outer.Get(), CLSCTX_INPROC_SERVER, IidOf<IUnknown>(), inner.OutVoid()));
    EXPECT_FALSE(inner);
    ComPtr<IUnknown> object;
    ASSERT_HR(S_OK, CoCreateInstance(*c.clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IUnknown>(), object.OutVoid()));
    ComPtr<IMarshal> marshal;
    EXPECT_HR(S_OK, object->QueryInterface(IidOf<IMarshal>(), marshal.OutVoid()));
  }
  // The managers answer both of their interfaces, the files plug-in both of its own.
  struct Answer {
    const CLSID* clsid;
    const IID* iid;
  };
  const Answer kAnswers[] = {
      {&CLSID_ZImport, &IidOf<IZTransfer>()},         {&CLSID_ZImport, &IidOf<IZTransferManager>()},
      {&CLSID_ZExport, &IidOf<IZTransferManager>()},  {&CLSID_ZImportFiles, &IidOf<IZExternalImport>()},
      {&CLSID_ZImportFiles, &IidOf<IZExternalExport>()},
  };
  for (const Answer& a : kAnswers) {
    ComPtr<IUnknown> object;
    EXPECT_HR(S_OK, CoCreateInstance(*a.clsid, nullptr, CLSCTX_INPROC_SERVER, *a.iid, object.OutVoid()))
        << Utf16ToUtf8(GuidText(*a.clsid)) << " " << Utf16ToUtf8(GuidText(*a.iid));
  }
}

}  // namespace
}  // namespace zimport_test

// The library's classes as it registers and serves them: the keys of each built class, the
// knowledge base plug-in's import only, aggregation refused, the free-threaded marshaler.
#include "platform/com/com_object.h"
#include "transfer/tests/zimport_test_support.h"

namespace zimport_test {
namespace {

using zelvo::testing::ClassesRootKeyExists;
using zelvo::testing::ClassesRootText;
using zelvo::testing::GuidText;

// Registers the library for each test and checks it from outside, through the class keys it leaves
// in the registry and through objects made by CoCreateInstance. One table of class identifiers and
// names drives the key checks, before and after unregistering, and the aggregation checks. The
// fixture starts COM and registers the library before a test body runs, so the bodies can create
// objects at once.
struct BuiltClass {
  const CLSID* clsid;
  const char* name;
};
// The name is more than a label: it ends the ProgID and begins the class description, so it must
// match what the library registers.
const BuiltClass kBuilt[] = {
    {&CLSID_ZImport, "ZImport"},
    {&CLSID_ZExport, "ZExport"},
    {&CLSID_ZImportFiles, "ZImportFiles"},
    {&CLSID_ZImportKnowledgeBase, "ZImportKnowledgeBase"},
};

class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZIMPORT_PATH));
  }
  // Runs even when the registration in SetUp fails, so CoInitialize stays balanced. Interface
  // pointers are locals of the test bodies and are therefore released before COM is closed here.
  void TearDown() override { CoUninitialize(); }

  // As a member it outlives TearDown, being destroyed with the fixture.
  zelvo::testing::RegistrySandbox sandbox_;
};

TEST_F(RegistrationTest, EachBuiltClassHasTheKeysOfTheLibrary) {
  const std::string library = zelvo::testing::RegisteredLibraryPath(ZIMPORT_PATH);
  for (const BuiltClass& c : kBuilt) {
    SCOPED_TRACE(c.name);
    const std::u16string key = u"CLSID\\" + GuidText(*c.clsid);
    // For ZImport this gives "ZIMPORT.ZImport", then "ZIMPORT.ZImport.1" as the versioned form and
    // "ZImport Class" as the description.
    const std::u16string prog_id = u"ZIMPORT." + Utf8ToUtf16(c.name);
    const std::u16string versioned = prog_id + u".1";
    const std::string text = std::string(c.name) + " Class";
    struct Expected {
      std::u16string key;
      // Null stands for the key's default value; InprocServer32 is read both ways, for the
      // library's path and for ThreadingModel.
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
  // Unregistering in the same test gives the absence checks meaning: these keys were just seen to
  // exist.
  ASSERT_HR(S_OK, sandbox_.UnregisterLibrary(ZIMPORT_PATH));
  for (const BuiltClass& c : kBuilt) {
    EXPECT_FALSE(ClassesRootKeyExists(u"CLSID\\" + GuidText(*c.clsid))) << c.name;
    EXPECT_FALSE(ClassesRootKeyExists(u"ZIMPORT." + Utf8ToUtf16(c.name))) << c.name;
  }
}

// The knowledge base plug-in imports only, and every copied object keeps its own class.
TEST_F(RegistrationTest, TheKnowledgeBasePlugInHasNoDefaultClass) {
  ComPtr<IZExternalImport> plug_in;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZImportKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER,
                                   IidOf<IZExternalImport>(), plug_in.OutVoid()));
  ZID cls{};
  EXPECT_HR(E_NOTIMPL, plug_in->put_DefaultClass(ZKEY_DC));
  EXPECT_HR(E_NOTIMPL, plug_in->get_DefaultClass(&cls));
  ComPtr<IZExternalExport> exporter;
  EXPECT_HR(E_NOINTERFACE, plug_in->QueryInterface(IidOf<IZExternalExport>(), exporter.OutVoid()));
  // Starts as true so that the check below proves the failing call wrote false itself.
  VARIANT_BOOL result = VARIANT_TRUE;
  EXPECT_HR(E_INVALIDARG, plug_in->ImportFrom(Bstr(u"/origen.zkb").Get(), nullptr, &result));
  EXPECT_EQ(VARIANT_FALSE, result);
}

TEST_F(RegistrationTest, ClassesRefuseAggregationAndAnswerTheMarshaler) {
  ComPtr<IUnknown> outer;
  // Any live object can serve as the outer unknown. IUnknown is the interface asked for below
  // because COM allows no other when aggregating, which leaves the aggregation itself as the
  // reason for refusal.
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZImport, nullptr, CLSCTX_INPROC_SERVER, IidOf<IUnknown>(), outer.OutVoid()));
  for (const BuiltClass& c : kBuilt) {
    SCOPED_TRACE(c.name);
    ComPtr<IUnknown> inner;
    EXPECT_HR(CLASS_E_NOAGGREGATION,
              CoCreateInstance(*c.clsid, outer.Get(), CLSCTX_INPROC_SERVER, IidOf<IUnknown>(), inner.OutVoid()));
    EXPECT_FALSE(inner);
    ComPtr<IUnknown> object;
    // The same class without an outer object must succeed, so the refusal above is not a class
    // that cannot be created.
    ASSERT_HR(S_OK, CoCreateInstance(*c.clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IUnknown>(), object.OutVoid()));
    ComPtr<IMarshal> marshal;
    EXPECT_HR(S_OK, object->QueryInterface(IidOf<IMarshal>(), marshal.OutVoid()));
  }
  // The managers answer both of their interfaces, the files plug-in both of its own.
  struct Answer {
    const CLSID* clsid;
    const IID* iid;
  };
  // Only addresses are kept, so IidOf must return a reference to an object that outlives the
  // table.
  const Answer kAnswers[] = {
      {&CLSID_ZImport, &IidOf<IZTransfer>()},         {&CLSID_ZImport, &IidOf<IZTransferManager>()},
      {&CLSID_ZExport, &IidOf<IZTransferManager>()},  {&CLSID_ZImportFiles, &IidOf<IZExternalImport>()},
      {&CLSID_ZImportFiles, &IidOf<IZExternalExport>()},
      {&CLSID_ZImportKnowledgeBase, &IidOf<IZExternalImport>()},
  };
  for (const Answer& a : kAnswers) {
    ComPtr<IUnknown> object;
    // Asks for the interface directly at creation; a failure names both identifiers and the
    // remaining pairs are still tried.
    EXPECT_HR(S_OK, CoCreateInstance(*a.clsid, nullptr, CLSCTX_INPROC_SERVER, *a.iid, object.OutVoid()))
        << Utf16ToUtf8(GuidText(*a.clsid)) << " " << Utf16ToUtf8(GuidText(*a.iid));
  }
}

}  // namespace
}  // namespace zimport_test

// The plug-in list of a manager, read once from HKEY_LOCAL_MACHINE when the manager is made.
#include "testing/scoped_env.h"
#include "transfer/src/plugin_registry.h"
#include "transfer/tests/zimport_test_support.h"

namespace zimport_test {
namespace {

using zelvo::testing::GuidText;

// These tests write plug-in entries into the registry and check what reaches a caller. Two of them
// go through COM: the fixture registers the library, Manager creates an import or export manager,
// and the test asks it for count and descriptions. The third calls ReadPlugIns directly, because
// it checks the log file name. Entries must be written before the manager or the ReadPlugIns call
// that is to see them.
class PlugInListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZIMPORT_PATH));
  }
  // Managers are locals of the test body, so they are released before COM is shut down here;
  // sandbox_ outlives both.
  void TearDown() override { CoUninitialize(); }

  // EXPECT is used because a fatal ASSERT can't return from a function with a result. Failure
  // therefore yields an empty pointer, and callers must test it before use.
  ComPtr<IZTransfer> Manager(const CLSID& clsid) {
    ComPtr<IZTransfer> manager;
    EXPECT_HR(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZTransfer>(), manager.OutVoid()));
    return manager;
  }

  zelvo::testing::RegistrySandbox sandbox_;
};

TEST_F(PlugInListTest, WithoutTheKeyThereAreNoPlugIns) {
  for (const CLSID* clsid : {&CLSID_ZImport, &CLSID_ZExport}) {
    ComPtr<IZTransfer> manager = Manager(*clsid);
    ASSERT_TRUE(manager);
    // Starting at -1 shows that the 0 was written by GetCount; result below starts as VARIANT_TRUE
    // for the same reason.
    LONG count = -1;
    EXPECT_HR(S_OK, manager->GetCount(&count));
    EXPECT_EQ(0, count);
    Bstr description;
    EXPECT_HR(E_INVALIDARG, manager->GetDescription(0, description.Out()));
    VARIANT_BOOL result = VARIANT_TRUE;
    // Without a workspace the workspace is what a run misses first.
    EXPECT_HR(static_cast<HRESULT>(0xC0400004u), manager->Transfer(0, 0, &result));
    EXPECT_EQ(VARIANT_FALSE, result);
  }
}

TEST_F(PlugInListTest, OnlySubkeysNamedByAClassWithATextDescriptionAreListed) {
  const std::u16string base = u"Software\\ZELVO\\Import\\";
  const std::u16string first = u"{11111111-2222-3333-4444-555555555555}";
  const std::u16string second = u"{22222222-2222-3333-4444-555555555555}";
  const std::u16string no_default = u"{33333333-2222-3333-4444-555555555555}";
  const std::u16string dword_default = u"{44444444-2222-3333-4444-555555555555}";
  const std::u16string expand_default = u"{55555555-2222-3333-4444-555555555555}";
  // A null value name addresses the key's default value, which holds the description. Of the six
  // subkeys written here only this one and the next qualify.
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_LOCAL_MACHINE, (base + first).c_str(), nullptr, u"Archivos"));
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_LOCAL_MACHINE, (base + second).c_str(), nullptr, u"Base"));
  // Has a text default, but its name is no class id, so it must be skipped.
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_LOCAL_MACHINE, (base + u"Archivos").c_str(), nullptr, u"Sin clase"));
  // Setting only LogFileName creates the key while leaving it without a default value.
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_LOCAL_MACHINE, (base + no_default).c_str(), u"LogFileName", u"x.log"));
  ASSERT_EQ(ERROR_SUCCESS, RegSetDword(HKEY_LOCAL_MACHINE, (base + dword_default).c_str(), nullptr, 1));
  const std::u16string expandable = u"Expandible";
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyEx(HKEY_LOCAL_MACHINE, (base + expand_default).c_str(), 0, nullptr, 0,
                                          KEY_ALL_ACCESS, nullptr, &key, nullptr));
  // The size is in bytes and includes the terminator: (10 + 1) * 2 = 22. Even under a valid class
  // name, an expandable default doesn't count as a description.
  RegSetValueEx(key, nullptr, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expandable.c_str()),
                static_cast<DWORD>((expandable.size() + 1) * 2));
  RegCloseKey(key);

  ComPtr<IZTransfer> manager = Manager(CLSID_ZImport);
  ASSERT_TRUE(manager);
  LONG count = 0;
  EXPECT_HR(S_OK, manager->GetCount(&count));
  ASSERT_EQ(2, count);
  const char* kDescriptions[] = {"Archivos", "Base"};
  for (LONG index = 0; index < count; ++index) {
    Bstr description;
    EXPECT_HR(S_OK, manager->GetDescription(index, description.Out()));
    EXPECT_EQ(kDescriptions[index], Utf8(description.Get()));
  }
  Bstr description;
  // With two entries the valid indexes are 0 and 1, so -1 and 2 probe just outside each end.
  EXPECT_HR(E_INVALIDARG, manager->GetDescription(-1, description.Out()));
  EXPECT_HR(E_INVALIDARG, manager->GetDescription(2, description.Out()));
  EXPECT_HR(E_POINTER, manager->GetDescription(0, nullptr));
  // The export manager reads its own list.
  ComPtr<IZTransfer> exporter = Manager(CLSID_ZExport);
  ASSERT_TRUE(exporter);
  // count still holds 2 from the import manager, so 0 has to come from this call.
  EXPECT_HR(S_OK, exporter->GetCount(&count));
  EXPECT_EQ(0, count);
}

TEST_F(PlugInListTest, TheDefaultLogFollowsItsValueType) {
  zelvo::testing::ScopedEnv home("ZIMPORT_TEST_LOGS", "/var/tmp/registros");
  struct Case {
    const char* what;
    DWORD type;
    std::u16string value;
    const char* expected;  // null: no default log
  };
  // Only REG_EXPAND_SZ is expanded. In the too-long case the variable gives 18 characters, and 18
  // + 240 = 258 already leaves no default log.
  const Case kCases[] = {
      {"text as written", REG_SZ, u"%ZIMPORT_TEST_LOGS%\\a.log", "%ZIMPORT_TEST_LOGS%\\a.log"},
      {"expandable", REG_EXPAND_SZ, u"%ZIMPORT_TEST_LOGS%/a.log", "/var/tmp/registros/a.log"},
      {"unknown variable kept", REG_EXPAND_SZ, u"%ZIMPORT_NO_SUCH_NAME%/a.log", "%ZIMPORT_NO_SUCH_NAME%/a.log"},
      {"expansion too long", REG_EXPAND_SZ, u"%ZIMPORT_TEST_LOGS%" + std::u16string(240, u'x'), nullptr},
      {"not a text", REG_DWORD, u"", nullptr},
  };
  const std::u16string key = u"Software\\ZELVO\\Import\\" + GuidText(CLSID_TestPlugIn);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Clears the previous case's entry; on the first pass there may be nothing to delete, so the
    // result is not checked.
    RegDeleteTree(HKEY_LOCAL_MACHINE, u"Software\\ZELVO");
    ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, u"Prueba"));
    HKEY entry = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &entry));
    if (c.type == REG_DWORD) {
      const DWORD number = 7;
      RegSetValueEx(entry, u"LogFileName", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
    } else {
      RegSetValueEx(entry, u"LogFileName", 0, c.type, reinterpret_cast<const BYTE*>(c.value.c_str()),
                    static_cast<DWORD>((c.value.size() + 1) * 2));
    }
    RegCloseKey(entry);
    const std::vector<zelvo::zimport::PlugIn> plug_ins = zelvo::zimport::ReadPlugIns(zelvo::zimport::kImportPlugInKey);
    // An unusable log name must not drop the plug-in itself: the entry is still listed, just
    // without a log.
    ASSERT_EQ(1u, plug_ins.size());
    EXPECT_EQ(CLSID_TestPlugIn, plug_ins[0].clsid);
    // Has to be fatal, since the optional is dereferenced below whenever a name is expected.
    ASSERT_EQ(c.expected != nullptr, plug_ins[0].log_file_name.has_value());
    if (c.expected) {
      EXPECT_EQ(c.expected, Utf16ToUtf8(*plug_ins[0].log_file_name));
    }
  }
}

}  // namespace
}  // namespace zimport_test

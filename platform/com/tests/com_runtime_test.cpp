// The component runtime through a real library: registration into a sandbox registry,
// creation by class and program identifier, identity, aggregation and error information.
#include <elf.h>
#include <link.h>
#include <sys/wait.h>

#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/com/bstr.h"
#include "platform/com/class_table.h"
#include "platform/com/com_runtime.h"
#include "platform/com/tests/component/test_component.h"
#include "platform/registry/registry.h"
#include "platform/sys/text.h"
#include "testing/hr_matchers.h"
#include "testing/registry_sandbox.h"

namespace {

using zelvo::testing::RegistrySandbox;

// Drives the component runtime against a real component library. The fixture registers that
// library in a sandbox registry before each of its tests, so a creation goes from the class key to
// the library path and on to the library's class table. Small helpers turn class identifiers into
// key names and read the keys back. Some tests unregister the library again or run the
// registration tool as a separate process and then look at the same keys. The tests outside the
// fixture cover loaded platform libraries, the per-thread initialization count, GUID text and
// HRESULT names.
std::u16string ClsidText(REFCLSID clsid) {
  // The braced form takes 38 characters and a terminator, so 40 leaves room and the returned
  // length needs no check.
  OLECHAR text[40];
  StringFromGUID2(clsid, text, 40);
  return text;
}

// A null name reads the default value of the key. A failed read comes back as the text <missing>,
// so a comparison in a test fails with a readable difference and needs no separate error check.
std::u16string ReadText(const std::u16string& key, const char16_t* name = nullptr) {
  std::u16string value;
  if (RegGetString(HKEY_CLASSES_ROOT, key.c_str(), name, &value) != ERROR_SUCCESS) return u"<missing>";
  return value;
}

// Asks for the key alone, whatever values it holds, which suits marker keys such as Programmable
// and Control. A failure to open counts as absent, whatever its cause.
bool KeyExists(const std::u16string& key) {
  HKEY handle = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

// Each test gets a fresh fixture object and so a sandbox of its own. Pointers local to a test body
// are released before TearDown uninitializes the runtime, and the sandbox member is destroyed
// after that, so the registry is still in place during both.
class ComRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    // If this fails, googletest skips the test body but still runs TearDown, which balances the
    // CoInitialize above.
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZTESTCOMP_PATH));
  }
  void TearDown() override { CoUninitialize(); }

  RegistrySandbox sandbox_;
};

TEST_F(ComRuntimeTest, RegistrationWritesTheClassAndProgramIdentifierKeys) {
  const std::u16string key = u"CLSID\\" + ClsidText(CLSID_ZTestCalc);
  char resolved[4096];
  // The registry is expected to hold the resolved path, so the build path goes through realpath
  // before it is compared. The buffer has the size of PATH_MAX on Linux, which realpath requires
  // of a buffer the caller supplies.
  ASSERT_TRUE(realpath(ZTESTCOMP_PATH, resolved));
  EXPECT_EQ(u"ZTestCalc Class", ReadText(key));
  EXPECT_EQ(u"ZTESTCOMP.ZTestCalc.1", ReadText(key + u"\\ProgID"));
  EXPECT_EQ(u"ZTESTCOMP.ZTestCalc", ReadText(key + u"\\VersionIndependentProgID"));
  EXPECT_TRUE(KeyExists(key + u"\\Programmable"));
  EXPECT_EQ(Utf8ToUtf16(resolved), ReadText(key + u"\\InprocServer32"));
  EXPECT_EQ(u"Both", ReadText(key + u"\\InprocServer32", u"ThreadingModel"));
  EXPECT_EQ(ClsidText(LIBID_ZTestLib), ReadText(key + u"\\TypeLib"));
  EXPECT_TRUE(KeyExists(key + u"\\Control"));
  // The table row says "%MODULE%, 116"; registration puts the library path in place of the
  // placeholder.
  EXPECT_EQ(Utf8ToUtf16(resolved) + u", 116", ReadText(key + u"\\ToolboxBitmap32"));
  EXPECT_EQ(ClsidText(CLSID_ZTestCalc), ReadText(u"ZTESTCOMP.ZTestCalc.1\\CLSID"));
  EXPECT_EQ(u"ZTestCalc Class", ReadText(u"ZTESTCOMP.ZTestCalc"));
  EXPECT_EQ(u"ZTESTCOMP.ZTestCalc.1", ReadText(u"ZTESTCOMP.ZTestCalc\\CurVer"));
  // The row of this class is marked as not registered, so registration must pass over it.
  EXPECT_FALSE(KeyExists(u"CLSID\\" + ClsidText(CLSID_ZTestHidden)));
  // Starts at 7 so that the 1 checked further down can only come from the registry. A class
  // without the flag has no such value at all, rather than a value of 0.
  DWORD safe = 7;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegGetDword(HKEY_CLASSES_ROOT, key.c_str(), u"SafeForContent", &safe));
  const std::u16string inner_key = u"CLSID\\" + ClsidText(CLSID_ZTestInner);
  EXPECT_EQ(ERROR_SUCCESS, RegGetDword(HKEY_CLASSES_ROOT, inner_key.c_str(), u"SafeForContent", &safe));
  EXPECT_EQ(1u, safe);
  // The row of ZTestInner names no threading model, so "Apartment" is what registration writes by
  // default.
  EXPECT_EQ(u"Apartment", ReadText(inner_key + u"\\InprocServer32", u"ThreadingModel"));

  // Unregistering must take away the class key and both program identifiers, yet leave the CLSID
  // key itself, because other classes live under it.
  ASSERT_HR(S_OK, sandbox_.UnregisterLibrary(ZTESTCOMP_PATH));
  EXPECT_FALSE(KeyExists(key));
  EXPECT_FALSE(KeyExists(u"ZTESTCOMP.ZTestCalc"));
  EXPECT_FALSE(KeyExists(u"ZTESTCOMP.ZTestCalc.1"));
  EXPECT_TRUE(KeyExists(u"CLSID"));
  // Unregistering what is gone already is no failure.
  EXPECT_HR(S_OK, sandbox_.UnregisterLibrary(ZTESTCOMP_PATH));
}

TEST_F(ComRuntimeTest, AModulePathHoldingThePlaceholderIsWrittenOnce) {
  static constexpr CLSID kClsid = MakeGuid("5B0F3C1E-8D2A-4E7B-9C41-2A6D8E0F1B37");
  // The module path used below contains the placeholder itself. Replacing must be a single pass
  // over this text: "%MODULE%,1" becomes "/opt/%MODULE%/lib.so,1", and the %MODULE% that came in
  // with the path is not expanded again.
  static constexpr ClassRegistryValue kExtras[] = {{u"DefaultIcon", nullptr, u"%MODULE%,1"}};
  const ClassEntry table[] = {{.clsid = &kClsid, .extra_values = kExtras}};
  // The table goes straight to the registration function, so no library is loaded and the path
  // need not exist.
  ASSERT_HR(S_OK, ClassTableRegister(table, u"/opt/%MODULE%/lib.so"));
  const std::u16string key = u"CLSID\\" + ClsidText(kClsid);
  EXPECT_EQ(u"/opt/%MODULE%/lib.so", ReadText(key + u"\\InprocServer32"));
  EXPECT_EQ(u"/opt/%MODULE%/lib.so,1", ReadText(key + u"\\DefaultIcon"));
  EXPECT_HR(S_OK, ClassTableUnregister(table));
}

TEST_F(ComRuntimeTest, CreatesByClassAndProgramIdentifier) {
  ComPtr<ITestCalc> calc;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZTestCalc, calc.Out()));
  LONG sum = 0;
  EXPECT_HR(S_OK, calc->Add(2, 40, &sum));
  EXPECT_EQ(42, sum);

  struct Case {
    const char16_t* prog_id;
    HRESULT hr;
    CLSID clsid;
  };
  const Case cases[] = {
      {u"ZTESTCOMP.ZTestCalc.1", S_OK, CLSID_ZTestCalc},
      {u"ZTESTCOMP.ZTestCalc", S_OK, CLSID_ZTestCalc},  // through CurVer
      {u"ztestcomp.ztestinner", S_OK, CLSID_ZTestInner},  // names compare without case
      {u"ZTESTCOMP.Nothing", CO_E_CLASSSTRING, GUID_NULL},
      {u"", CO_E_CLASSSTRING, GUID_NULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.prog_id));
    // Matches no row, so the GUID_NULL expected after a failed lookup must have been written by
    // the call.
    CLSID clsid = MakeGuid("11111111-1111-1111-1111-111111111111");
    EXPECT_HR(c.hr, CLSIDFromProgID(c.prog_id, &clsid));
    EXPECT_EQ(c.clsid, clsid);
  }

  LPOLESTR prog_id = nullptr;
  ASSERT_HR(S_OK, ProgIDFromCLSID(CLSID_ZTestCalc, &prog_id));
  EXPECT_EQ(std::u16string(u"ZTESTCOMP.ZTestCalc.1"), prog_id);
  CoTaskMemFree(prog_id);
  // prog_id still holds the address freed above. The failing call must overwrite it with null, or
  // a caller that frees the result regardless would free it twice.
  EXPECT_HR(REGDB_E_CLASSNOTREG, ProgIDFromCLSID(CLSID_ZTestHidden, &prog_id));
  EXPECT_EQ(nullptr, prog_id);

  // CLSIDFromString takes the braced form or, like the platform, a program identifier.
  CLSID clsid;
  EXPECT_HR(S_OK, CLSIDFromString(u"ZTESTCOMP.ZTestCalc", &clsid));
  EXPECT_EQ(CLSID_ZTestCalc, clsid);
}

TEST_F(ComRuntimeTest, UnknownClassesAndInterfacesAreRefused) {
  ComPtr<ITestCalc> calc;
  // The library could create this class, but without a registry key the runtime has no way to find
  // the library, so the answer is the same as for an identifier nobody knows.
  EXPECT_HR(REGDB_E_CLASSNOTREG, CoCreateInstance(CLSID_ZTestHidden, calc.Out()));
  EXPECT_HR(REGDB_E_CLASSNOTREG,
            CoCreateInstance(MakeGuid("00000000-0000-0000-0000-0000000000AA"), calc.Out()));
  EXPECT_FALSE(calc);

  ComPtr<IMarshal> marshal;
  // The class is found, but CZTestCalc does not ask for the free-threaded marshaler as CZTestInner
  // does, so the interface is what is missing here.
  EXPECT_HR(E_NOINTERFACE, CoCreateInstance(CLSID_ZTestCalc, marshal.Out()));
  EXPECT_FALSE(marshal);

  // A registered class whose library file is gone.
  const std::u16string key = u"CLSID\\" + ClsidText(CLSID_ZTestHidden);
  // Writing the server path by hand makes the hidden class count as registered. The error
  // therefore moves on from REGDB_E_CLASSNOTREG to CO_E_DLLNOTFOUND.
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CLASSES_ROOT, (key + u"\\InprocServer32").c_str(), nullptr,
                                        u"/nonexistent/libNOTHERE.so"));
  EXPECT_HR(CO_E_DLLNOTFOUND, CoCreateInstance(CLSID_ZTestHidden, calc.Out()));
}

TEST_F(ComRuntimeTest, QueryInterfaceKeepsIdentityAndCounts) {
  ComPtr<ITestCalc> calc;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZTestCalc, calc.Out()));
  ComPtr<ITestName> name;
  ASSERT_HR(S_OK, calc.As(&name));
  // Both interfaces derive from IUnknown separately, so the object has a distinct base part for
  // each and the addresses differ. Identity has to be compared through the IUnknown that
  // QueryInterface returns.
  EXPECT_NE(static_cast<void*>(calc.Get()), static_cast<void*>(name.Get()));
  EXPECT_TRUE(IsSameObject(calc.Get(), name.Get()));

  ComPtr<IUnknown> u1 = calc.As<IUnknown>();
  ComPtr<IUnknown> u2 = name.As<IUnknown>();
  EXPECT_EQ(u1.Get(), u2.Get());

  // The reference count is one count for all interfaces of the object.
  ULONG after_add = calc->AddRef();
  ULONG after_release = name->Release();
  EXPECT_EQ(after_add - 1, after_release);

  // Starts non-null so that the test can see a refused query store null in it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_HR(E_NOINTERFACE, calc->QueryInterface(IidOf<IClassFactory>(), &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_HR(E_POINTER, calc->QueryInterface(IidOf<IUnknown>(), nullptr));
}

TEST_F(ComRuntimeTest, AggregationFollowsEachClassRule) {
  // An outer object for the tests: its identity is what the inner object must delegate to.
  struct Outer final : ComObject<Outer, ITestCalc> {
    // Subtracts where CZTestCalc adds, so the result shows which object answered: 5 and 3 give 2
    // here and would give 8 there.
    HRESULT STDMETHODCALLTYPE Add(LONG a, LONG b, LONG* sum) override {
      *sum = a - b;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Fail(LPCOLESTR) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE LiveObjects(LONG*) override { return E_NOTIMPL; }
    // Passes interfaces that Outer does not implement on to the inner object. Until the inner
    // object exists the answer is E_NOINTERFACE.
    HRESULT QueryInterfaceExtra(REFIID riid, void** out) {
      return inner ? inner->QueryInterface(riid, out) : E_NOINTERFACE;
    }
    ComPtr<IUnknown> inner;
  };
  ComPtr<Outer> outer;
  ASSERT_HR(S_OK, Outer::Create(&outer));
  IUnknown* controlling = outer->GetControllingUnknown();

  ComPtr<IUnknown> refused;
  EXPECT_HR(CLASS_E_NOAGGREGATION,
            CoCreateInstance(CLSID_ZTestCalc, controlling, CLSCTX_INPROC_SERVER, IidOf<IUnknown>(), refused.OutVoid()));
  // An aggregated object may be requested only as IUnknown. That one pointer does not delegate to
  // the outer object, so the outer can hold and release the inner through it; any other interface
  // must be refused at creation.
  EXPECT_HR(E_INVALIDARG, CoCreateInstance(CLSID_ZTestInner, controlling, CLSCTX_INPROC_SERVER,
                                           IidOf<ITestName>(), refused.OutVoid()));
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZTestInner, controlling, CLSCTX_INPROC_SERVER, IidOf<IUnknown>(),
                                   outer->inner.OutVoid()));

  // The outer object answers the inner's interface, and the inner's interface answers the
  // outer's identity and interfaces.
  ComPtr<ITestName> name = outer.As<ITestName>();
  ASSERT_TRUE(name);
  Bstr text;
  EXPECT_HR(S_OK, name->GetName(text.Out()));
  EXPECT_EQ(u"inner", text.View());
  // The pointer belongs to the inner object, but its QueryInterface goes to the controlling
  // object, so asking for IUnknown gives the identity of the outer.
  EXPECT_EQ(controlling, name.As<IUnknown>().Get());
  ComPtr<ITestCalc> back = name.As<ITestCalc>();
  ASSERT_TRUE(back);
  LONG result = 0;
  back->Add(5, 3, &result);
  EXPECT_EQ(2, result);

  // The marshaler the inner object aggregates answers IMarshal for the same identity.
  ComPtr<IMarshal> marshal = outer.As<IMarshal>();
  ASSERT_TRUE(marshal);
  EXPECT_EQ(controlling, marshal.As<IUnknown>().Get());

  // name and marshal point into the inner object while their references count on the outer one.
  // They must go before outer->inner is cleared, since that pointer is what keeps the inner object
  // alive.
  name = nullptr;
  back = nullptr;
  marshal = nullptr;
  outer->inner = nullptr;  // breaks the cycle-free chain: the inner dies with this release
}

TEST_F(ComRuntimeTest, ModuleCountsLiveObjectsAndServerLocks) {
  ComPtr<ITestCalc> calc;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZTestCalc, calc.Out()));
  LONG live = 0;
  calc->LiveObjects(&live);
  // calc itself is already in this number, so the checks below compare differences with base and
  // not absolute counts.
  const LONG base = live;
  {
    // This object lives only inside the block; its release at the closing brace must bring the
    // count back to base.
    ComPtr<ITestName> other;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZTestCalc, other.Out()));
    calc->LiveObjects(&live);
    EXPECT_EQ(base + 1, live);
  }
  calc->LiveObjects(&live);
  EXPECT_EQ(base, live);

  ComPtr<IClassFactory> factory;
  ASSERT_HR(S_OK, CoGetClassObject(CLSID_ZTestCalc, CLSCTX_INPROC_SERVER, nullptr, IidOf<IClassFactory>(),
                                   factory.OutVoid()));
  // A server lock counts on the module and not on the factory object. It must survive the release
  // of this factory, keeping the count at base + 1, and a factory obtained later must be able to
  // undo it.
  factory->LockServer(TRUE);
  factory = nullptr;
  calc->LiveObjects(&live);
  EXPECT_EQ(base + 1, live);
  ASSERT_HR(S_OK, CoGetClassObject(CLSID_ZTestCalc, CLSCTX_INPROC_SERVER, nullptr, IidOf<IClassFactory>(),
                                   factory.OutVoid()));
  factory->LockServer(FALSE);
  factory = nullptr;
  calc->LiveObjects(&live);
  EXPECT_EQ(base, live);
}

TEST_F(ComRuntimeTest, ErrorInformationBelongsToItsThread) {
  ComPtr<ITestCalc> calc;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZTestCalc, calc.Out()));
  // Leaves error information on the main thread first. The other thread must neither see it nor
  // replace it with its own, and the checks after the join depend on that.
  EXPECT_HR(E_INVALIDARG, calc->Fail(u"main thread"));

  // The lambda captures by reference, which holds because join is called before calc goes out of
  // scope. The new thread initializes the runtime for itself.
  std::thread other([&] {
    CoInitialize(nullptr);
    ComPtr<IErrorInfo> none;
    EXPECT_HR(S_FALSE, GetErrorInfo(0, none.Out()));
    EXPECT_FALSE(none);
    EXPECT_HR(E_INVALIDARG, calc->Fail(u"other thread"));
    ComPtr<IErrorInfo> info;
    ASSERT_HR(S_OK, GetErrorInfo(0, info.Out()));
    Bstr text;
    info->GetDescription(text.Out());
    EXPECT_EQ(u"other thread", text.View());
    CoUninitialize();
  });
  other.join();

  ComPtr<IErrorInfo> info;
  ASSERT_HR(S_OK, GetErrorInfo(0, info.Out()));
  Bstr text;
  Bstr source;
  EXPECT_HR(S_OK, info->GetDescription(text.Out()));
  EXPECT_HR(S_OK, info->GetSource(source.Out()));
  EXPECT_EQ(u"main thread", text.View());
  EXPECT_EQ(u"ZTESTCOMP", source.View());
  // GetErrorInfo takes the information: a second call finds nothing.
  EXPECT_HR(S_FALSE, GetErrorInfo(0, info.Out()));
  EXPECT_FALSE(info);
}

TEST_F(ComRuntimeTest, ZregsvrRegistersAndUnregistersFromTheCommandLine) {
  // The fixture has registered the library already. It is removed first so that a key found later
  // can only come from the command.
  ASSERT_HR(S_OK, sandbox_.UnregisterLibrary(ZTESTCOMP_PATH));
  const std::u16string key = u"CLSID\\" + ClsidText(CLSID_ZTestCalc);
  ASSERT_FALSE(KeyExists(key));

  const std::string command = std::string(ZREGSVR_PATH) + " -s " + ZTESTCOMP_PATH;
  ASSERT_EQ(0, system(command.c_str()));
  // The command changed the registry from a process of its own, so this process reopens the
  // registry before looking for the key.
  RegistryReopen();
  EXPECT_TRUE(KeyExists(key));

  ASSERT_EQ(0, system((std::string(ZREGSVR_PATH) + " -u -s " + ZTESTCOMP_PATH).c_str()));
  EXPECT_FALSE(KeyExists(key));

  // system returns a wait status, from which WEXITSTATUS takes the exit code: 1 for a library that
  // cannot be registered, 2 for a command line that names none.
  int status = system((std::string(ZREGSVR_PATH) + " -s /nonexistent/lib.so 2>/dev/null").c_str());
  EXPECT_EQ(1, WEXITSTATUS(status));
  status = system((std::string(ZREGSVR_PATH) + " 2>/dev/null").c_str());
  EXPECT_EQ(2, WEXITSTATUS(status));
}

TEST_F(ComRuntimeTest, ZregsvrListsAndRemovesAPlugIn) {
  const std::string clsid = "{C8502827-302D-49A9-AA24-E433497DD875}";
  const std::u16string key = u"Software\\ZELVO\\Import\\" + Utf8ToUtf16(clsid);
  // The -l option takes a list name, a braced class identifier and a description, and writes the
  // description as the default value of a key under that list. The single quotes keep the
  // description one argument for the shell.
  ASSERT_EQ(0, system((std::string(ZREGSVR_PATH) + " -s -l Import " + clsid + " 'Manuales de ZELVO'").c_str()));
  RegistryReopen();
  std::u16string description;
  ASSERT_EQ(ERROR_SUCCESS, RegGetString(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, &description));
  EXPECT_EQ("Manuales de ZELVO", Utf16ToUtf8(description));

  // Removal takes the same arguments, but x does not match the stored description, so the list and
  // the class alone select the key.
  ASSERT_EQ(0, system((std::string(ZREGSVR_PATH) + " -u -s -l Import " + clsid + " x").c_str()));
  RegistryReopen();
  EXPECT_NE(ERROR_SUCCESS, RegGetString(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, &description));

  // A class identifier without braces, and a list without its class and description.
  for (const char* bad : {" -l Import C8502827 x", " -l Import"}) {
    SCOPED_TRACE(bad);
    const int status = system((std::string(ZREGSVR_PATH) + bad + " 2>/dev/null").c_str());
    EXPECT_EQ(2, WEXITSTATUS(status));
  }
}

// A platform layer that a component library brought in must outlive the component's unloading:
// the component runtime keeps pointers to the class tables the layers register.
TEST(PlatformLayers, StayLoadedOnceLoaded) {
  std::set<std::string> marked, unmarked;
  // dl_iterate_phdr takes a plain function pointer, so the lambda can capture nothing. Both sets
  // travel through its single data pointer instead.
  std::pair<std::set<std::string>*, std::set<std::string>*> sets(&marked, &unmarked);
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* sets = static_cast<std::pair<std::set<std::string>*, std::set<std::string>*>*>(data);
        const std::string name = info->dlpi_name ? info->dlpi_name : "";
        // Returning 0 moves on to the next loaded object; a nonzero value would end the walk.
        if (name.find("/libzelvo_") == std::string::npos) return 0;
        bool nodelete = false;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
          // p_vaddr is relative to where the library was loaded, so adding dlpi_addr gives the
          // address of its dynamic section in memory.
          const auto* entry = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
          for (; entry->d_tag != DT_NULL; ++entry) {
            // DF_1_NODELETE makes the loader keep a library mapped after the last dlclose, so
            // pointers into its data stay valid.
            if (entry->d_tag == DT_FLAGS_1 && (entry->d_un.d_val & DF_1_NODELETE)) nodelete = true;
          }
        }
        (nodelete ? sets->first : sets->second)->insert(name.substr(name.rfind('/') + 1));
        return 0;
      },
      &sets);
  // Guards against a walk that matched nothing: with both sets empty the loop below would pass
  // without having checked anything.
  EXPECT_TRUE(marked.count("libzelvo_com.so") && marked.count("libzelvo_sys.so"));
  for (const std::string& name : unmarked) ADD_FAILURE() << name << " can be unloaded";
}

TEST(ComInitialize, CountsPerThread) {
  ASSERT_EQ(0u, CoGetInitializeCount());
  EXPECT_HR(S_OK, CoInitialize(nullptr));
  // A second call on the same thread succeeds with S_FALSE, even with another concurrency mode,
  // and still needs its own CoUninitialize. The count goes from 1 to 2 here and back to 1 after
  // the first release below.
  EXPECT_HR(S_FALSE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  // A new thread starts from zero, so it gets S_OK although the first thread is already
  // initialized, and its release leaves that thread's count alone.
  std::thread([] { EXPECT_HR(S_OK, CoInitialize(nullptr)); CoUninitialize(); }).join();
  CoUninitialize();
  EXPECT_EQ(1u, CoGetInitializeCount());
  CoUninitialize();
  EXPECT_EQ(0u, CoGetInitializeCount());
  CoUninitialize();  // one too many is harmless
  EXPECT_EQ(0u, CoGetInitializeCount());
}

TEST(Guid, TextFormsRoundTrip) {
  constexpr GUID kGuid = MakeGuid("5D6DD3A0-FCCC-4BEA-B594-8B350FFDBFEE");
  OLECHAR text[39];
  ASSERT_EQ(39, StringFromGUID2(kGuid, text, 39));
  EXPECT_EQ(std::u16string(u"{5D6DD3A0-FCCC-4BEA-B594-8B350FFDBFEE}"), text);
  // The braced text needs 39 units with its terminator, so a buffer of 38 is one short and the
  // result is 0.
  EXPECT_EQ(0, StringFromGUID2(kGuid, text, 38));

  struct Case {
    const char16_t* text;
    HRESULT clsid_hr;
    HRESULT iid_hr;
  };
  // Braces, hyphens and hexadecimal digits must all be in their places, while the case of the
  // digits is free. The fifth row keeps the full 38 characters but trades the first hyphen for a
  // digit at the end, so checking the length alone would not refuse it. The two functions refuse
  // the same texts with different codes.
  const Case cases[] = {
      {u"{5D6DD3A0-FCCC-4BEA-B594-8B350FFDBFEE}", S_OK, S_OK},
      {u"{5d6dd3a0-fccc-4bea-b594-8b350ffdbfee}", S_OK, S_OK},
      {u"{5D6DD3A0-FCCC-4BEA-B594-8B350FFDBFEE", CO_E_CLASSSTRING, E_INVALIDARG},
      {u"{5D6DD3A0-FCCC-4BEA-B594-8B350FFDBFEE}x", CO_E_CLASSSTRING, E_INVALIDARG},
      {u"{5D6DD3A0FCCC-4BEA-B594-8B350FFDBFEE0}", CO_E_CLASSSTRING, E_INVALIDARG},
      {u"{5D6DD3A0-FCCC-4BEA-B594-8B350FFDBFEG}", CO_E_CLASSSTRING, E_INVALIDARG},
      {u"5D6DD3A0-FCCC-4BEA-B594-8B350FFDBFEE", CO_E_CLASSSTRING, E_INVALIDARG},
  };
  zelvo::testing::RegistrySandbox sandbox;  // program identifiers are looked up in it
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    CLSID clsid;
    IID iid;
    EXPECT_HR(c.clsid_hr, CLSIDFromString(c.text, &clsid));
    EXPECT_HR(c.iid_hr, IIDFromString(c.text, &iid));
    if (c.clsid_hr == S_OK) {
      EXPECT_EQ(kGuid, clsid);
    }
    if (c.iid_hr == S_OK) {
      EXPECT_EQ(kGuid, iid);
    }
  }
  EXPECT_HR(E_INVALIDARG, CLSIDFromString(nullptr, nullptr));
}

TEST(Guid, CreatedGuidsAreRandomVersionFour) {
  std::set<std::u16string> seen;
  for (int i = 0; i < 200; ++i) {
    GUID g;
    ASSERT_HR(S_OK, CoCreateGuid(&g));
    // The top four bits of Data3 hold the version, 4 for random identifiers. The top two bits of
    // Data4[0] hold the variant, binary 10, so that byte lies between 0x80 and 0xBF.
    EXPECT_EQ(0x4, g.Data3 >> 12);
    EXPECT_EQ(0x80, g.Data4[0] & 0xC0);
    OLECHAR text[39];
    StringFromGUID2(g, text, 39);
    seen.insert(text);
  }
  // The set drops repeated texts, so 200 entries mean that no two identifiers were equal.
  EXPECT_EQ(200u, seen.size());
}

TEST(HResult, NamesAndWin32Codes) {
  EXPECT_EQ("E_INVALIDARG", HResultName(E_INVALIDARG));
  EXPECT_EQ("CLASS_E_NOAGGREGATION", HResultName(CLASS_E_NOAGGREGATION));
  // A code without a known name is printed as eight hexadecimal digits.
  EXPECT_EQ("0xC0400003", HResultName(static_cast<HRESULT>(0xC0400003u)));
  EXPECT_EQ(static_cast<HRESULT>(0x80070002u), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  // These two Win32 codes map to the common COM codes of the same meaning instead of the 0x8007
  // form, so callers can compare with E_OUTOFMEMORY and E_INVALIDARG directly.
  EXPECT_EQ(E_OUTOFMEMORY, HRESULT_FROM_WIN32(ERROR_OUTOFMEMORY));
  EXPECT_EQ(E_INVALIDARG, HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(S_OK, HRESULT_FROM_WIN32(ERROR_SUCCESS));
  EXPECT_EQ("HRESULT_FROM_WIN32(2)", HResultName(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
  // The facility lies above the low 16 bits, without the severity bits at the top: 0xC040 leaves
  // 0x40 and 0xC100 leaves 0x100. The second value does not fit in eight bits, so a narrower mask
  // would lose it.
  EXPECT_EQ(0x40u, HResultFacility(static_cast<HRESULT>(0xC0400003u)));
  EXPECT_EQ(0x100u, HResultFacility(static_cast<HRESULT>(0xC1000017u)));
}

}  // namespace

/*
 * Builds the fixture and helpers on which the import tests run. A COM class served from this
 * process stands in for an import plug-in; its instances hold no state and act on one shared
 * script, so a test can steer and inspect an object that other code creates. Set-up resets that
 * script, starts the server's sample data and opens a workspace on it; tear-down undoes this
 * before COM is closed. The other helpers make records, read logs, answer the closing message box
 * and build the texts expected in it.
 */
#include "transfer/tests/zimport_test_support.h"

#include <fstream>
#include <regex>
#include <sstream>

#include "interfaces/zcommon/zproperties.h"
#include "interfaces/zio/zconfig.h"
#include "platform/com/class_table.h"
#include "platform/com/variant.h"
#include "platform/sys/heap.h"

namespace zimport_test {
namespace {

class TestPlugIn final : public ComObject<TestPlugIn, IZExternalImport> {
 public:
  HRESULT STDMETHODCALLTYPE ImportFrom(BSTR source, IZTransferManager* manager, VARIANT_BOOL* result) override {
    Script().sources.push_back(Utf8(source));
    return Run(manager, result);
  }
  HRESULT STDMETHODCALLTYPE Import(LONG_PTR, IZTransferManager* manager, VARIANT_BOOL* result) override {
    ++Script().interactive_runs;
    return Run(manager, result);
  }
  HRESULT STDMETHODCALLTYPE put_DefaultClass(REFZID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DefaultClass(ZID*) override { return E_NOTIMPL; }

 private:
  // Both import entry points end here, after each has noted its own kind of call. An empty script
  // function counts as success; a set one must write *result itself, since nothing is stored there
  // on its behalf.
  static HRESULT Run(IZTransferManager* manager, VARIANT_BOOL* result) {
    if (Script().import) return Script().import(manager, result);
    *result = VARIANT_TRUE;
    return S_OK;
  }
};

HRESULT CreateTestPlugIn(IUnknown* outer, REFIID riid, void** out) {
  return TestPlugIn::CreateInstance(outer, riid, out);
}

constexpr ClassEntry kTestClasses[] = {
    {.clsid = &CLSID_TestPlugIn, .description = u"Scripted import plug-in", .create = &CreateTestPlugIn},
};

}  // namespace

PlugInScript& Script() {
  static PlugInScript script;
  return script;
}

void RegisterTestPlugIn() {
  // The static's initializer runs on the first call only, so every fixture may call this without
  // registering the table twice.
  static const bool registered = [] {
    RegisterBuiltinClasses(kTestClasses);
    return true;
  }();
  (void)registered;
}

// A failed ASSERT returns from this helper only; the calling test goes on unless it checks for a
// fatal failure.
void ListPlugIn(const char16_t* list, const std::u16string& subkey, const std::u16string& description) {
  const std::u16string key = std::u16string(u"Software\\ZELVO\\") + list + u"\\" + subkey;
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, description));
}

std::vector<std::string> ReadLines(const std::string& path) {
  // Binary mode keeps the bytes as written, so the CR LF check is a real one. "a\r\nb" gives "a"
  // and "b<no CR LF>"; "a\r\n" gives just "a", and an empty or unreadable file gives no lines.
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  std::vector<std::string> lines;
  const std::string text = bytes.str();
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

std::string LoggedText(const std::string& line) {
  static const std::regex kStamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} )");
  if (!std::regex_search(line, kStamp)) return "<bad stamp> " + line;
  // The stamp takes 10 characters of date, a space, 8 of time and a space: 10 + 1 + 8 + 1 = 20.
  return line.substr(20);
}

void AnswerClosingMessage(const std::string& picture, std::string* text, bool* saved) {
  // The responder runs later, when the box appears. It copies picture but keeps text and saved as
  // pointers, so both must outlive the box; saved is left untouched when picture is empty.
  RespondToCaption(u"Importar/Exportar", [=](HWND box) {
    PumpUntilIdle();
    char16_t shown[256] = {};
    GetDlgItemTextW(box, 0xFFFF, shown, 256);
    *text = Utf16ToUtf8(shown);
    if (!picture.empty()) *saved = SaveWindowScreenPng(box, (UiTestOutputDir() + "/" + picture).c_str());
    SendMessageW(box, WM_COMMAND, IDOK, 0);
  });
}

PZPERSIST MakeRecord(const std::u16string& name, const ZID& parent, const ZID& state, std::string_view content,
                     HANDLE heap) {
  // Part sizes are in bytes and leave out the terminator: a name of three characters takes 3 * 2 =
  // 6.
  const auto name_bytes = static_cast<uint32_t>(name.size() * sizeof(char16_t));
  const auto content_bytes = static_cast<uint32_t>(content.size());
  PZPERSIST record = ZPersistAlloc(heap ? heap : GetProcessHeap(), name_bytes, 0, 0, 0, content_bytes, 0, 0, 0, 0,
                                   0, 0);
  if (!record) return nullptr;
  ZPersistSetPart(record, ZPart::kName, name.data(), name_bytes);
  if (content_bytes) ZPersistSetPart(record, ZPart::kContent, content.data(), content_bytes);
  record->Mask = ZMASK_NAME | ZMASK_CLASS | ZMASK_PARENT;
  // The content bit is set only when there is content, so an empty one reads as not supplied.
  if (content_bytes) record->Mask |= ZMASK_CONTENT;
  record->Class = ZKEY_DC;
  record->Parent = parent;
  record->State = state;
  return record;
}

void FreeRecord(PZPERSIST record, HANDLE heap) {
  if (record) ZPersistFree(heap ? heap : GetProcessHeap(), record);
}

// COM comes first and the libraries are registered before any of their classes is created; the
// server is seeded before the workspace opens on it. A failed ASSERT ends the set-up early, and
// GoogleTest still calls TearDown.
void TransferTest::SetUp() {
  CoInitialize(nullptr);
  for (const char* library : {ZERROR_PATH, ZIMPORT_PATH, ZCOMMON_PATH, ZIO_PATH}) {
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(library)) << library;
  }
  RegisterTestPlugIn();
  Script() = PlugInScript{};
  owner_ = recorder_.CreateTop(600, 400);
  PumpUntilIdle();
  std::string error;
  ASSERT_TRUE(server_.SeedSample(&error)) << error;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                                   knowledge_base_.OutVoid()));
  ASSERT_HR(S_OK, knowledge_base_->put_Server(Bstr(Utf8ToUtf16(server_.BaseUrl())).Get()));
  ASSERT_HR(S_OK, knowledge_base_->CreateWorkspace(nullptr, 0, nullptr, ws_.Out()));
}

void TransferTest::TearDown() {
  // Dropping the script also frees whatever its function captured, while COM is still running. The
  // workspace and knowledge base are released here for the same reason: left to the fixture's
  // destructor, they would go after CoUninitialize.
  Script() = PlugInScript{};
  ws_.Reset();
  knowledge_base_.Reset();
  ClearModalResponders();
  DestroyWindow(owner_);
  PumpUntilIdle();
  // Clears the thread's COM error object so that it cannot show up in the next test.
  SetErrorInfo(0, nullptr);
  CoUninitialize();
}

ComPtr<IZObject> TransferTest::Object(const char* key) {
  ComPtr<IZObject> object;
  // EXPECT is used because ASSERT cannot return from a function with a value; after a failure the
  // caller may get a null pointer.
  EXPECT_HR(S_OK, ws_->GetCachedObject(zelvo::kbserver::SampleId(key), object.Out())) << key;
  return object;
}

ComPtr<IZTransfer> TransferTest::ImportManager(const char* parent_key) {
  ComPtr<IZTransfer> manager = Create<IZTransfer>(CLSID_ZImport);
  if (!manager) return manager;
  EXPECT_HR(S_OK, manager->SetWorkspace(ws_.Get()));
  EXPECT_HR(S_OK, manager->SetParent(Object(parent_key).Get()));
  return manager;
}

HWND FindTopWindow(const std::u16string& caption) {
  struct Search {
    std::u16string caption;
    HWND found = nullptr;
  } search{caption};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        char16_t text[128] = {};
        // At most 127 characters are read, so a longer caption never matches.
        GetWindowTextW(window, text, 128);
        if (s->caption == text) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void TransferTest::SetPortal(const char16_t* url) {
  ComPtr<IZConfig> global;
  ASSERT_HR(S_OK, ws_->get_GlobalConfig(global.Out()));
  // A new bag is made on each call, so it carries no url over from an earlier one.
  ComPtr<IZObjectProperties> bag;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZObjectProperties, nullptr, CLSCTX_INPROC_SERVER,
                                   IidOf<IZObjectProperties>(), bag.OutVoid()));
  if (url) {
    ComPtr<IZObjectProperty> property;
    ASSERT_HR(S_OK, bag->CreateProperty(Bstr(u"url").Get(), property.Out()));
    ASSERT_HR(S_OK, property->put_Value(Variant(url)));
  }
  ASSERT_HR(S_OK, global->putref_Properties(Bstr(u"Lumeron").Get(), bag.Get()));
}

// Counts direct children only; name is compared as UTF-8.
size_t TransferTest::CountNamed(const std::string& name, const ZID& parent) const {
  size_t count = 0;
  for (const zelvo::kbserver::ObjectRecord& record : server_.Objects()) {
    if (InlineIsEqualZID(record.parent, parent) && record.Utf8(ZPart::kName) == name) ++count;
  }
  return count;
}

size_t TransferTest::FlushCalls() const {
  size_t count = 0;
  for (const zelvo::kbserver::RecordedCall& call : server_.Calls()) {
    if (call.action == "Flush") ++count;
  }
  return count;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

std::string WithErrors(const std::string& happened) {
  return "El proceso de importación/exportación de objetos finalizó con errores: " + happened +
         ". Vea el registro para más detalles.";
}

// LeftOut(1) says "1 objeto no se transfirió", LeftOut(3) "3 objetos no se transfirieron"; zero
// takes the plural too.
std::string LeftOut(int count) {
  return WithErrors(count == 1 ? std::string("1 objeto no se transfirió")
                               : std::to_string(count) + " objetos no se transfirieron");
}

}  // namespace zimport_test

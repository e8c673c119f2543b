// Export of 10,000 objects to files against the stand-in server: a folder of 100 folders of
// 100 HTML documents (2 KB each, one portal link in every one).
//
//   Floor:   the same reads the walk makes (one read of a folder's children with their
//            content per folder), the folders made with mkdir and each document written with
//            open, write and close.
//   Export:  ZExport::Transfer through the files plug-in (a wrapper that answers the target
//            without a chooser), without window and without log: a record per object, the
//            object's full name as the run's message, CheckExists, the export copy with its
//            links rewritten, the file written.
// Each round writes into a folder of its own. Run:
//   build/default/bin/zimport_export_benchmarks --benchmark_min_time=0.2
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "interfaces/zcommon/zobjects.h"
#include "interfaces/zcommon/zparameters.h"
#include "interfaces/zcommon/zproperties.h"
#include "interfaces/zcommon/zql.h"
#include "interfaces/zimport/zimport.h"
#include "interfaces/zio/zconfig.h"
#include "interfaces/zio/zio.h"
#include "platform/com/bstr.h"
#include "platform/com/class_table.h"
#include "platform/com/com_object.h"
#include "platform/com/com_runtime.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"
#include "platform/sys/heap.h"
#include "platform/sys/text.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/kbserver/kbserver.h"
#include "testing/registry_sandbox.h"

namespace {

namespace fs = std::filesystem;
// One round covers 10,101 objects: the root, 100 folders and 100 * 100 documents.
constexpr int kFolders = 100;
constexpr int kDocuments = 100;
constexpr size_t kDocumentBytes = 2048;
constexpr CLSID CLSID_TargetedFiles = MakeGuid("5B8E2C41-7A3D-4F60-9E1B-2D4C6A8F0B13");

/// The folder the next export writes into.
std::string& NextTarget() {
  // The plug-in is created by class identifier and takes no target as an argument, so the path
  // reaches it through this shared string. BM_Export sets it before each Transfer.
  static std::string target;
  return target;
}

/// The files plug-in with its chooser answered: the target is NextTarget().
class TargetedFiles final : public ComObject<TargetedFiles, IZExternalExport> {
 public:
  // Creates the real files plug-in by its class identifier, so the libraries must already be
  // registered in the sandbox when an instance is made.
  TargetedFiles() {
    CoCreateInstance(CLSID_ZImportFiles, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZExternalExport>(),
                     files_.OutVoid());
  }
  // Detach hands the string to the caller, who then has to free it.
  HRESULT STDMETHODCALLTYPE ExportTo(LONG_PTR, BSTR* target) override {
    *target = Bstr(Utf8ToUtf16(NextTarget())).Detach();
    return S_OK;
  }
  // Export and CheckExists pass straight through, so the measured work is the real plug-in's; only
  // the choice of target is replaced.
  HRESULT STDMETHODCALLTYPE Export(PZPERSIST record, BSTR target, BSTR* child_target) override {
    return files_->Export(record, target, child_target);
  }
  HRESULT STDMETHODCALLTYPE CheckExists(PZPERSIST record, BSTR target, VARIANT_BOOL* exists) override {
    return files_->CheckExists(record, target, exists);
  }

 private:
  ComPtr<IZExternalExport> files_;
};

HRESULT CreateTargetedFiles(IUnknown* outer, REFIID riid, void** out) {
  return TargetedFiles::CreateInstance(outer, riid, out);
}

constexpr ClassEntry kClasses[] = {
    {.clsid = &CLSID_TargetedFiles,
     .description = u"Files with a fixed target",
     .create = &CreateTargetedFiles},
};

// Builds a repeatable identifier: kind goes into the low bits of the first word, which are zero in
// the constant, and number fills the second. Kind 0 is the root, 1 a folder, 2 a document, so
// folder 5 and document 5 still differ.
ZID NumberedId(uint32_t kind, uint32_t number) {
  ZID id{};
  uint32_t words[4] = {0x5A1DA000u | kind, number, 0x0E7A0E7Au, 0x0BE7C4A2u};
  std::memcpy(&id, words, sizeof(id));
  return id;
}

zelvo::kbserver::ObjectRecord NewRecord(const ZID& id, const ZID& parent, const ZID& cls,
                                        const std::string& name) {
  zelvo::kbserver::ObjectRecord record;
  record.mask = ZMASK_ALL_READ_DEFAULT;
  record.id = id;
  record.state = zelvo::kbserver::kAdminStateId;
  record.parent = parent;
  record.cls = cls;
  record.create_date = record.update_date = 45000.0;
  record.SetUtf8(ZPart::kName, name);
  return record;
}

// Members are built in declaration order, so the sandbox's registry is in place before the server
// starts and before the constructor body registers libraries and creates objects. The body's order
// matters too: classes are registered before they are created, and records are seeded before the
// root object is fetched.
struct Fixture {
  Fixture() : server(Options()) {
    for (const char* library : {ZERROR_PATH, ZCOMMON_PATH, ZIO_PATH, ZIMPORT_PATH})
      sandbox.RegisterLibrary(library);
    RegisterBuiltinClasses(kClasses);
    // Lists the wrapper under the Export key by its class identifier in braces. The null name
    // writes the key's default value.
    const std::u16string key = u"Software\\ZELVO\\Export\\" + zelvo::testing::GuidText(CLSID_TargetedFiles);
    RegSetString(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, u"Archivos");
    std::vector<zelvo::kbserver::ObjectRecord> records;
    root = NumberedId(0, 0);
    records.push_back(NewRecord(root, zelvo::kbserver::kRootFolderId, ZKEY_FLD, "Exportación"));
    std::string content = "<p><a href=\"diagram.zht?Id=00112233445566778899AABBCCDDEEFF\">enlace</a></p>";
    // The link is far shorter than 2048 bytes, so resize only pads it with 'x' and leaves the
    // markup whole at the start.
    content.resize(kDocumentBytes, 'x');
    for (int f = 0; f < kFolders; ++f) {
      const ZID folder = NumberedId(1, static_cast<uint32_t>(f));
      folders.push_back(folder);
      records.push_back(NewRecord(folder, root, ZKEY_FLD, "Carpeta " + std::to_string(f)));
      for (int d = 0; d < kDocuments; ++d) {
        // Numbers run on across folders: document 7 of folder 3 gets 3 * 100 + 7 = 307, and the
        // last one 9999. Names start again in each folder, so only the identifier tells two
        // "Documento 7" apart.
        zelvo::kbserver::ObjectRecord document =
            NewRecord(NumberedId(2, static_cast<uint32_t>(f * kDocuments + d)), folder, ZKEY_DC,
                      "Documento " + std::to_string(d));
        document.format = ZKEY_HTM;
        document.SetBytes(ZPart::kContent, content);
        records.push_back(std::move(document));
      }
    }
    server.Seed(records);
    CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                     knowledge_base.OutVoid());
    knowledge_base->put_Server(Bstr(Utf8ToUtf16(server.BaseUrl())).Get());
    knowledge_base->CreateWorkspace(nullptr, 0, nullptr, ws.Out());
    SetPortal();
    ws->GetCachedObject(root, root_object.Out());
    // Both sides close a run with nothing to answer but the closing message.
    RespondToCaption(u"Importar/Exportar", [](HWND box) { SendMessageW(box, WM_COMMAND, IDOK, 0); });
  }
  // Static because the constructor's initialiser list calls it to build server, while the fixture
  // is still incomplete.
  static zelvo::kbserver::ServerOptions Options() {
    zelvo::kbserver::ServerOptions options;
    options.record_calls = false;
    return options;
  }
  // Puts a property bag holding the portal's address into the global configuration. It goes
  // through ws, so the workspace has to be open first.
  void SetPortal() {
    ComPtr<IZConfig> global;
    ws->get_GlobalConfig(global.Out());
    ComPtr<IZObjectProperties> bag;
    CoCreateInstance(CLSID_ZObjectProperties, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZObjectProperties>(),
                     bag.OutVoid());
    ComPtr<IZObjectProperty> property;
    bag->CreateProperty(Bstr(u"url").Get(), property.Out());
    property->put_Value(Variant(u"http://portal.ejemplo/zelvo/"));
    global->putref_Properties(Bstr(u"Lumeron").Get(), bag.Get());
  }
  /// A new empty folder to write into.
  std::string NewTarget(const char* kind) {
    // The counter belongs to the fixture and serves both benchmarks, since the library may call a
    // benchmark function several times while it settles the iteration count. After "base3" the
    // next export writes to "salida4", so no round meets files of an earlier one.
    const std::string path = sandbox.folder() + "/" + kind + std::to_string(++round);
    fs::create_directories(path);
    return path;
  }

  zelvo::testing::RegistrySandbox sandbox;
  zelvo::kbserver::KbServer server;
  ComPtr<IZKnowledgeBase> knowledge_base;
  ComPtr<IZWorkspace> ws;
  ZID root{};
  std::vector<ZID> folders;
  ComPtr<IZObject> root_object;
  int round = 0;
};

Fixture& Shared() {
  // Built on the first call and kept until the process ends, so the seeding is done once and both
  // benchmarks read the same objects.
  static Fixture* fixture = new Fixture();
  return *fixture;
}

/// The children of the folder whose identifier text is parent, with their content.
ComPtr<IZObjects> ReadChildren(Fixture& f, IZQL* query, IZParameter* parameter, IZParameters* parameters,
                               const ZID& parent) {
  Bstr text;
  ZIdToText(parent, text.Out(), false);
  // The prepared query refers to this parameter, so a new value aims it at another folder without
  // building the query again.
  parameter->put_Value(Variant(text.View()));
  ComPtr<IZObjects> children;
  f.ws->ReadObjects(query, parameters, zlvReadDefault, children.Out());
  return children;
}

/// Calls visit with the own record of every object of objects, in order.
template <class Visit>
void ForEachRecord(IZObjects* objects, Visit visit) {
  LONG count = 0;
  // A null list, as a failed read may leave, counts as empty.
  if (!objects || FAILED(objects->get_Count(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    // The record belongs to the object and is not freed here. Both references end with the
    // iteration, so visit must not keep the pointer.
    ComPtr<IZObject> object;
    ComPtr<IZDataObject> data;
    PZPERSIST record = nullptr;
    // An entry whose record cannot be had is passed over and the loop goes on with the next.
    if (FAILED(objects->get_Item(i, object.Out())) || !object ||
        FAILED(object->QueryInterface(IidOf<IZDataObject>(), data.OutVoid())) ||
        FAILED(data->GetData(nullptr, &record)) || !record) {
      continue;
    }
    visit(record);
  }
}

std::string NameOf(const ZPERSIST* record) {
  // Adopt takes over the returned string and frees it at the end of the statement, after the
  // conversion has copied the text.
  return Utf16ToUtf8(Bstr::Adopt(ZPersistGetNameText(record)).View());
}

bool WriteWhole(const std::string& path, const BYTE* bytes, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = ::write(fd, bytes, size) == static_cast<ssize_t>(size);
  // close stands on the left of && so that it runs even after a failed or short write; its own
  // failure counts as well.
  return ::close(fd) == 0 && written;
}

// The query and its parameter are prepared once, outside the loop. A round then makes 101 reads,
// one for the root and one for each of the 100 folders, and 10,000 file writes.
void BM_ExportFloor(benchmark::State& state) {
  Fixture& f = Shared();
  ComPtr<IZQL> query;
  CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid());
  ComPtr<IZParameters> parameters;
  CoCreateInstance(CLSID_ZParameters, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZParameters>(),
                   parameters.OutVoid());
  Bstr root_text;
  ZIdToText(f.root, root_text.Out(), false);
  // The root given here is only the first value; ReadChildren sets the "Parent" parameter again
  // before every read.
  query->ReadChildren(Variant(root_text.View()), Variant(), FALSE, parameters.Get(), 1);
  query->AddFields(ZMASK_CONTENT);
  ComPtr<IZParameter> parameter;
  parameters->GetParameter(Bstr(u"Parent").Get(), parameter.Out());
  for (auto _ : state) {
    state.PauseTiming();
    // NewTarget makes the outer folder off the clock; the top folder inside it is made with mkdir
    // on the clock.
    const std::string target = f.NewTarget("base") + "/Exportación";
    state.ResumeTiming();
    ::mkdir(target.c_str(), 0777);
    ComPtr<IZObjects> folders = ReadChildren(f, query.Get(), parameter.Get(), parameters.Get(), f.root);
    ForEachRecord(folders.Get(), [&](PZPERSIST folder) {
      const std::string folder_path = target + "/" + NameOf(folder);
      ::mkdir(folder_path.c_str(), 0777);
      ComPtr<IZObjects> documents =
          ReadChildren(f, query.Get(), parameter.Get(), parameters.Get(), folder->Id);
      // Runs inside the outer visit, while the folder's record is still held, and after the
      // folder's mkdir, which the files need.
      ForEachRecord(documents.Get(), [&](PZPERSIST record) {
        const std::string path = folder_path + "/" + NameOf(record) + ".dc.htm";
        if (!WriteWhole(path, ZPersistGetPart(record, ZPart::kContent), record->ContentLen))
          state.SkipWithError("write");
      });
    });
  }
  // Counts documents only, 10,000 a round, by the same formula as BM_Export, so the two item rates
  // can be compared directly.
  state.SetItemsProcessed(state.iterations() * kFolders * kDocuments);
}

void BM_Export(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    state.PauseTiming();
    // Has to be set before Transfer, as ExportTo reads it during the run.
    NextTarget() = f.NewTarget("salida");
    state.ResumeTiming();
    // A new transfer object each round: its creation and its release at the end of the loop body
    // are both timed.
    ComPtr<IZTransfer> transfer;
    CoCreateInstance(CLSID_ZExport, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZTransfer>(), transfer.OutVoid());
    transfer->SetWorkspace(f.ws.Get());
    transfer->SetParent(f.root_object.Get());
    VARIANT_BOOL result = VARIANT_FALSE;
    // Both answers are checked, because the call may succeed and still report VARIANT_FALSE.
    if (FAILED(transfer->Transfer(0, 0, &result)) || result != VARIANT_TRUE)
      state.SkipWithError("export failed");
  }
  state.SetItemsProcessed(state.iterations() * kFolders * kDocuments);
}

// Wall time sets the iteration count and the rates, so waiting for the server and the disk is
// counted, which the thread's CPU time would leave out.
BENCHMARK(BM_ExportFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  PinUiTestEnvironment();
  // Comes before the benchmarks run, since the first of them builds the fixture and with it the
  // COM objects.
  CoInitialize(nullptr);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

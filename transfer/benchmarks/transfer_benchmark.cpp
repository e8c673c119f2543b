// Import and export of a folder of 1,000 small files (4 KB each) against the stand-in server.
//
//   Import floor:  the files read and their records created through IZWorkspace directly,
//                  flushed every 50 objects and once at the end.
//   Import:        ZImportFiles::ImportFrom through ZImport with FlushSkip 50 (formats from
//                  the schema, a record per file, the manager's flushes), and the host's flush.
//   Export floor:  the same 1,000 records written to files with open and write.
//   Export:        ZImportFiles::Export of each record into a folder.
// Every round imports under a folder of its own (names are unique per parent). Run:
//   build/default/bin/zimport_benchmarks
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "interfaces/zimport/zimport.h"
#include "interfaces/zio/zio.h"
#include "platform/com/bstr.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/heap.h"
#include "platform/sys/text.h"
#include "testing/kbserver/kbserver.h"
#include "testing/registry_sandbox.h"

namespace {

namespace fs = std::filesystem;
constexpr int kFiles = 1000;
constexpr size_t kFileBytes = 4096;
// Both imports use this value: the floor counts records up to it, and BM_Import hands it to
// SetFlushSkip. Changing it here keeps the two comparable.
constexpr SHORT kFlushSkip = 50;

// Builds a record on the process heap; the caller owns it and must release it with ZPersistFree on
// that same heap. Lengths are in bytes and leave out a terminator: u"Archivo 7" has 9 UTF-16
// units, so its name part takes 18.
PZPERSIST NewRecord(const std::u16string& name, const ZID& cls, const ZID& format, const ZID& parent,
                    const std::string& content) {
  const auto name_bytes = static_cast<uint32_t>(name.size() * 2);
  const auto content_bytes = static_cast<uint32_t>(content.size());
  PZPERSIST record = ZPersistAlloc(GetProcessHeap(), name_bytes, 0, 0, 0, content_bytes, 0, 0, 0, 0, 0, 0);
  record->Mask = ZMASK_PARENT | ZMASK_CLASS | ZMASK_FORMAT | ZMASK_NAME;
  // An empty content leaves its mask bit off, so the folder records of NewFolder carry just
  // parent, class, format and name.
  if (content_bytes) record->Mask |= ZMASK_CONTENT;
  record->Parent = parent;
  record->Class = cls;
  record->Format = format;
  ZPersistSetPart(record, ZPart::kName, name.data(), name_bytes);
  if (content_bytes) ZPersistSetPart(record, ZPart::kContent, content.data(), content_bytes);
  return record;
}

// Returns an empty string when the file cannot be opened, the same result as for an empty file. A
// read error ends the loop and returns the bytes gathered so far.
std::string ReadAll(const std::string& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  // Larger than a source file, so the 4,096 bytes normally come in one read and a second read
  // returning 0 ends the loop.
  char buffer[8192];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof(buffer))) > 0) bytes.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return bytes;
}

// State shared by the four benchmarks. The constructor registers the libraries before
// CoCreateInstance needs their classes, and the server is already constructed by then because it
// is a member.
struct Fixture {
  Fixture() : server(Options()) {
    for (const char* library : {ZERROR_PATH, ZCOMMON_PATH, ZIO_PATH, ZIMPORT_PATH}) sandbox.RegisterLibrary(library);
    const std::string folder = sandbox.folder() + "/archivos";
    source = folder;
    fs::create_directories(folder);
    for (int i = 0; i < kFiles; ++i) {
      // BM_ImportFloor rebuilds these exact paths from the index, so the naming must match there.
      // The fill letter cycles through the alphabet: file 27 is 4,096 times 'b', since 27 % 26 is
      // 1.
      std::ofstream file(folder + "/Archivo " + std::to_string(i) + ".txt", std::ios::binary);
      file << std::string(kFileBytes, static_cast<char>('a' + i % 26));
    }
    CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                     knowledge_base.OutVoid());
    // The temporary Bstr lives until the end of this statement, which keeps the pointer valid
    // during the call.
    knowledge_base->put_Server(Bstr(Utf8ToUtf16(server.BaseUrl())).Get());
    knowledge_base->CreateWorkspace(nullptr, 0, nullptr, ws.Out());
  }
  static zelvo::kbserver::ServerOptions Options() {
    zelvo::kbserver::ServerOptions options;
    options.record_calls = false;
    return options;
  }
  /// A new folder under the root, flushed; its identifier.
  ZID NewFolder() {
    // The counter grows before use and is shared by both import benchmarks, so the first folder is
    // "Ronda 1" and no name repeats under the root within a run.
    PZPERSIST record = NewRecord(u"Ronda " + Utf8ToUtf16(std::to_string(++round)), ZKEY_FLD, ZID{},
                                 zelvo::kbserver::kRootFolderId, {});
    ComPtr<IZObject> folder;
    ws->CreateObject(record, folder.Out());
    ZPersistFree(GetProcessHeap(), record);
    // Flushing here, while the callers have the timer paused, keeps the folder's own write out of
    // the first timed flush.
    ws->Flush();
    ZID id{};
    folder->GetId(ZMASK_ID, &id);
    return id;
  }

  // Declaration order matters: the sandbox is built first, and destruction would run in reverse,
  // letting go of the workspace and knowledge base before the server and the sandbox.
  zelvo::testing::RegistrySandbox sandbox;
  zelvo::kbserver::KbServer server;
  ComPtr<IZKnowledgeBase> knowledge_base;
  ComPtr<IZWorkspace> ws;
  std::string source;
  int round = 0;
};

// Built by whichever benchmark runs first, ahead of its timed loop, and deliberately kept until
// the process ends: the pointer is not deleted, so no Fixture destructor runs at exit.
Fixture& Shared() {
  static Fixture* fixture = new Fixture();
  return *fixture;
}

void BM_ImportFloor(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    state.PauseTiming();
    const ZID parent = f.NewFolder();
    state.ResumeTiming();
    int pending = 0;
    for (int i = 0; i < kFiles; ++i) {
      const std::u16string name = u"Archivo " + Utf8ToUtf16(std::to_string(i));
      const std::string content = ReadAll(f.source + "/Archivo " + std::to_string(i) + ".txt");
      // The name goes without its extension, which becomes the format key instead: "Archivo 7.txt"
      // is stored as "Archivo 7" with format ".txt".
      PZPERSIST record = NewRecord(name, ZKEY_DC, ZIdKey(".txt"), parent, content);
      ComPtr<IZObject> created;
      f.ws->CreateObject(record, created.Out());
      ZPersistFree(GetProcessHeap(), record);
      // With 1,000 files and a step of 50 this fires 20 times and leaves the counter at 0. The
      // flush after the loop matters for other counts: 1,020 files would leave 20 records for it.
      if (++pending == kFlushSkip) {
        f.ws->Flush();
        pending = 0;
      }
    }
    f.ws->Flush();
  }
  // Five rounds give 5 * 1,000 = 5,000 items, from which the library reports items per second.
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_Import(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    state.PauseTiming();
    const ZID parent = f.NewFolder();
    ComPtr<IZObject> parent_object;
    // Fetched while the timer is paused, since the floor works from the identifier alone and has
    // no such step.
    f.ws->GetCachedObject(parent, parent_object.Out());
    state.ResumeTiming();
    // Creating the transfer and the plug-in falls inside the timed part, so their setup is part of
    // each round's cost.
    ComPtr<IZTransfer> transfer;
    CoCreateInstance(CLSID_ZImport, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZTransfer>(), transfer.OutVoid());
    transfer->SetWorkspace(f.ws.Get());
    transfer->SetParent(parent_object.Get());
    transfer->SetFlushSkip(kFlushSkip);
    ComPtr<IZTransferManager> manager;
    // The manager is another interface of the same transfer object, so the workspace, parent and
    // flush step set above are in place before ImportFrom receives it.
    transfer->QueryInterface(IidOf<IZTransferManager>(), manager.OutVoid());
    ComPtr<IZExternalImport> files;
    CoCreateInstance(CLSID_ZImportFiles, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZExternalImport>(), files.OutVoid());
    files->put_DefaultClass(ZKEY_DC);
    VARIANT_BOOL result = VARIANT_FALSE;
    // The folder's own object is one more than the floor makes.
    if (FAILED(files->ImportFrom(Bstr(Utf8ToUtf16(f.source)).Get(), manager.Get(), &result))) {
      state.SkipWithError("import failed");
    }
    f.ws->Flush();
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// The caller owns the records and frees them one by one. Their content is made in memory, so the
// export benchmarks read no source files.
std::vector<PZPERSIST> ExportRecords() {
  std::vector<PZPERSIST> records;
  for (int i = 0; i < kFiles; ++i) {
    records.push_back(NewRecord(u"Archivo " + Utf8ToUtf16(std::to_string(i)), ZKEY_DC, ZIdKey(".txt"),
                                zelvo::kbserver::kRootFolderId, std::string(kFileBytes, 'x')));
  }
  return records;
}

void BM_ExportFloor(benchmark::State& state) {
  Fixture& f = Shared();
  const std::vector<PZPERSIST> records = ExportRecords();
  const std::string target = f.sandbox.folder() + "/salida-base";
  fs::create_directories(target);
  for (auto _ : state) {
    for (PZPERSIST record : records) {
      // Adopt takes over the string returned by ZPersistGetNameText, and the temporary frees it
      // once converted. Record 7 goes to "Archivo 7.dc.txt".
      const std::string path = target + "/" + Utf16ToUtf8(Bstr::Adopt(ZPersistGetNameText(record)).View()) + ".dc.txt";
      // Later rounds meet the files of the first one, so O_TRUNC empties each before it is written
      // again.
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      // A failed open leaves -1 in fd, on which write fails as well, so this one check reports
      // both cases.
      if (::write(fd, ZPersistGetPart(record, ZPart::kContent), record->ContentLen) < 0) state.SkipWithError("write");
      ::close(fd);
    }
  }
  // Freed only after the loop, because every round writes the same records.
  for (PZPERSIST record : records) ZPersistFree(GetProcessHeap(), record);
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_Export(benchmark::State& state) {
  Fixture& f = Shared();
  const std::vector<PZPERSIST> records = ExportRecords();
  const std::string target = f.sandbox.folder() + "/salida";
  fs::create_directories(target);
  // The plug-in and the folder string are made once, before timing starts, leaving the Export
  // calls and the release of each child string to be measured.
  ComPtr<IZExternalExport> files;
  CoCreateInstance(CLSID_ZImportFiles, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZExternalExport>(), files.OutVoid());
  const Bstr folder(Utf8ToUtf16(target));
  for (auto _ : state) {
    for (PZPERSIST record : records) {
      Bstr child;
      if (FAILED(files->Export(record, folder.Get(), child.Out()))) state.SkipWithError("export failed");
    }
  }
  for (PZPERSIST record : records) ZPersistFree(GetProcessHeap(), record);
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// The round count is fixed because each round leaves another folder of 1,000 records in the shared
// workspace. UseRealTime bases the rates on wall-clock time, so time spent waiting also counts.
BENCHMARK(BM_ImportFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
// No fixed count here: the library picks the number of rounds, and each one overwrites the same
// files instead of adding more.
BENCHMARK(BM_ExportFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Must come before the benchmarks run, since the first call to Shared creates COM objects on
  // this thread.
  CoInitialize(nullptr);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

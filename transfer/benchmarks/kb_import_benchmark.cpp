// Copying a knowledge base between two stand-in servers on loopback: 100 top-level folders of
// 99 documents each (10,000 objects, 256 bytes of content each) and 2,000 relations between
// documents.
//
//   Floor:   the source opened, its objects read with ReadObjects (the top level, the folders'
//            documents, the relations: three queries), and the same records created through
//            IZWorkspace in the target, flushed every 100 and once at the end; only creations
//            the workspace took count.
//   Copy:    ZImportKnowledgeBase::ImportFrom through ZImport with FlushSkip 100, and the
//            host's flush at the end; complete when every source identifier is in the target.
//            ratio_to_floor is its time per round over the floor's (aim: at most 1.5).
//   Memory:  one copy through a manager that samples the heap in use (arena and mmapped
//            blocks) at every object it is asked to create, the two servers running in a child
//            process so that only the client's share is counted; the highest sample above the
//            heap before the run, per copied object.
// Every round copies into a new target server. The copy of 100,000 objects is described with
// its benchmarks below. Run:
//   build/default/bin/zimport_kb_benchmarks --benchmark_min_time=0.2
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "interfaces/zcommon/zql.h"
#include "interfaces/zimport/zimport.h"
#include "interfaces/zio/zio.h"
#include "platform/com/bstr.h"
#include "platform/com/com_object.h"
#include "platform/com/com_runtime.h"
#include "platform/com/variant.h"
#include "platform/sys/heap.h"
#include "platform/sys/text.h"
#include "testing/kbserver/kbserver.h"
#include "testing/registry_sandbox.h"

namespace {

using zelvo::kbserver::kAdminStateId;
using zelvo::kbserver::kRootFolderId;
using zelvo::kbserver::ObjectRecord;

constexpr int kFolders = 100;
constexpr int kDocumentsPerFolder = 99;
constexpr int kObjects = kFolders * (1 + kDocumentsPerFolder);
constexpr int kRelations = 2000;
constexpr SHORT kFlushSkip = 100;
constexpr ZID kRelationClass = ZIdKey(".rcontain");

ZID Id(const std::string& key) {
  return zelvo::kbserver::IdFromName("kb-bench:" + key);
}
ZID DocumentId(int i) {
  return Id("d" + std::to_string(i));
}

zelvo::kbserver::ServerOptions Quiet() {
  zelvo::kbserver::ServerOptions options;
  options.record_calls = false;
  return options;
}

/// The source: folders of documents under the root and relations between documents.
std::vector<ObjectRecord> SourceRecords(int folders = kFolders, int relations = kRelations) {
  std::vector<ObjectRecord> records;
  auto add = [&](const ZID& id, const ZID& cls, const std::string& name, const ZID& parent) -> ObjectRecord& {
    ObjectRecord& record = records.emplace_back();
    record.mask = ZMASK_ALL_REQUIRED;
    record.id = id;
    record.state = kAdminStateId;
    record.parent = parent;
    record.cls = cls;
    if (!name.empty()) record.SetUtf8(ZPart::kName, name);
    return record;
  };
  for (int f = 0; f < folders; ++f) {
    const ZID folder = Id("f" + std::to_string(f));
    add(folder, ZKEY_FLD, "Carpeta " + std::to_string(f), kRootFolderId);
    for (int d = 0; d < kDocumentsPerFolder; ++d) {
      const int i = f * kDocumentsPerFolder + d;
      add(DocumentId(i), ZKEY_DC, "Documento " + std::to_string(i), folder)
          .SetBytes(ZPart::kContent, std::string(256, static_cast<char>('a' + i % 26)));
    }
  }
  for (int r = 0; r < relations; ++r) {
    add(Id("r" + std::to_string(r)), kRelationClass, "", DocumentId(r * 4)).child = DocumentId(r * 4 + 1);
    records.back().mask |= ZMASK_CHILD;
  }
  return records;
}

/// Every identifier of the source's records, the ones a complete copy puts into the target.
const std::vector<ZID>& SourceIds() {
  static const std::vector<ZID>* ids = [] {
    auto* all = new std::vector<ZID>;
    for (const ObjectRecord& record : SourceRecords()) all->push_back(record.id);
    return all;
  }();
  return *ids;
}

/// How many of the source's identifiers the target holds.
size_t CopiedIds(const zelvo::kbserver::KbServer& target) {
  std::set<ZID, ZIdLess> held;
  for (const ObjectRecord& record : target.Objects()) held.insert(record.id);
  return static_cast<size_t>(std::count_if(SourceIds().begin(), SourceIds().end(),
                                           [&](const ZID& id) { return held.count(id) != 0; }));
}

/// The folder a copy goes under, seeded into each target.
ObjectRecord TargetFolder() {
  ObjectRecord folder;
  folder.mask = ZMASK_ALL_REQUIRED;
  folder.id = Id("destino");
  folder.state = kAdminStateId;
  folder.parent = kRootFolderId;
  folder.cls = ZKEY_FLD;
  folder.SetUtf8(ZPart::kName, "Destino");
  return folder;
}

std::string WriteShortcut(const std::string& path, const std::string& address) {
  std::ofstream(path) << "<KnowledgeBase href='" << address << "'/>";
  return path;
}

struct Source {
  Source() : server(Quiet()) {
    for (const char* library : {ZERROR_PATH, ZCOMMON_PATH, ZIO_PATH, ZIMPORT_PATH})
      sandbox.RegisterLibrary(library);
    server.Seed(SourceRecords());
    shortcut = WriteShortcut(sandbox.folder() + "/origen.zkb", server.BaseUrl());
  }
  zelvo::testing::RegistrySandbox sandbox;
  zelvo::kbserver::KbServer server;
  std::string shortcut;
};

Source& Shared() {
  static Source* source = new Source();
  return *source;
}

ComPtr<IZWorkspace> Open(const std::string& address) {
  ComPtr<IZKnowledgeBase> kb;
  ComPtr<IZWorkspace> ws;
  CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                   kb.OutVoid());
  kb->put_Server(Bstr(Utf8ToUtf16(address)).Get());
  kb->CreateWorkspace(nullptr, TRUE, nullptr, ws.Out());
  return ws;
}

/// A new target server with a workspace and the folder the copy goes under.
struct Target {
  Target() : server(Quiet()) {
    ws = Open(server.BaseUrl());
    server.Seed(TargetFolder());
    ws->GetCachedObject(Id("destino"), parent.Out());
  }
  zelvo::kbserver::KbServer server;
  ComPtr<IZWorkspace> ws;
  ComPtr<IZObject> parent;
};

/// Reads a query of one condition into objects; the read's result.
HRESULT Read(IZWorkspace* ws, const char16_t* field, ZQLOperator op, const std::u16string& value,
             std::vector<ComPtr<IZObject>>* objects) {
  ComPtr<IZQL> query;
  CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid());
  query->AddFields(ZMASK_DESCRIPTION | ZMASK_KEYWORDS | ZMASK_CONTENT | ZMASK_PROPERTIES);
  query->Condition(Bstr(field).Get(), static_cast<SHORT>(op), Variant(std::u16string_view(value)));
  ComPtr<IZObjects> found;
  const HRESULT hr = ws->ReadObjects(query.Get(), nullptr, zlvReadDefault, found.Out());
  LONG count = 0;
  if (found) found->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> object;
    found->get_Item(i, object.Out());
    objects->push_back(std::move(object));
  }
  return hr;
}

std::u16string Text(const ZID& id) {
  Bstr text;
  ZIdToText(id, text.Out(), false);
  return std::u16string(text.View());
}

using Clock = std::chrono::steady_clock;

/// The floor's time per round, for the copy's ratio (0 until the floor has run).
double floor_seconds = 0;

void BM_KbCopyFloor(benchmark::State& state) {
  Source& source = Shared();
  size_t created_count = 0;
  Clock::duration timed{};
  for (auto _ : state) {
    state.PauseTiming();
    auto target = std::make_unique<Target>();
    ZID parent{};
    target->parent->GetId(ZMASK_ID, &parent);
    state.ResumeTiming();
    const Clock::time_point start = Clock::now();
    ComPtr<IZWorkspace> ws = Open(source.server.BaseUrl());
    std::vector<ComPtr<IZObject>> folders, documents, relations;
    Read(ws.Get(), u"Parent", zqlOpEqual, Text(kRootFolderId), &folders);
    std::u16string list;
    for (const ComPtr<IZObject>& folder : folders) {
      ZID id{};
      folder->GetId(ZMASK_ID, &id);
      if (!list.empty()) list += u';';
      list += Text(id);
    }
    Read(ws.Get(), u"Parent", zqlOpIn, list, &documents);
    Read(ws.Get(), u"Class", zqlOpEqual, u".rcontain", &relations);
    int pending = 0;
    created_count = 0;
    for (const auto* group : {&folders, &documents, &relations}) {
      for (const ComPtr<IZObject>& object : *group) {
        ComPtr<IZDataObject> data;
        object->QueryInterface(IidOf<IZDataObject>(), data.OutVoid());
        PZPERSIST record = nullptr;
        data->GetData(GetProcessHeap(), &record);
        if (record->Attributes & ZATTRIBUTES_SYSTEM) {
          ZPersistFree(GetProcessHeap(), record);
          continue;
        }
        if (InlineIsEqualZID(record->Parent, kRootFolderId)) record->Parent = parent;
        ComPtr<IZObject> created;
        if (FAILED(target->ws->CreateObject(record, created.Out()))) {
          state.SkipWithError("create failed");
        } else {
          ++created_count;
        }
        ZPersistFree(GetProcessHeap(), record);
        if (++pending == kFlushSkip) {
          if (FAILED(target->ws->Flush())) state.SkipWithError("flush failed");
          pending = 0;
        }
      }
    }
    if (FAILED(target->ws->Flush())) state.SkipWithError("flush failed");
    ws->Close();
    timed += Clock::now() - start;
    state.PauseTiming();
    target.reset();
    state.ResumeTiming();
  }
  if (created_count != kObjects + kRelations) state.SkipWithError("not every object was created");
  state.SetItemsProcessed(state.iterations() * (kObjects + kRelations));
  floor_seconds = std::chrono::duration<double>(timed).count() / static_cast<double>(state.iterations());
}

/// The import manager of a workspace and parent, with FlushSkip 100.
ComPtr<IZTransferManager> Manager(IZWorkspace* ws, IZObject* parent) {
  ComPtr<IZTransfer> transfer;
  CoCreateInstance(CLSID_ZImport, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZTransfer>(), transfer.OutVoid());
  transfer->SetWorkspace(ws);
  transfer->SetParent(parent);
  transfer->SetFlushSkip(kFlushSkip);
  ComPtr<IZTransferManager> manager;
  transfer->QueryInterface(IidOf<IZTransferManager>(), manager.OutVoid());
  return manager;
}

bool Copy(const std::string& shortcut, IZTransferManager* manager) {
  ComPtr<IZExternalImport> plug_in;
  CoCreateInstance(CLSID_ZImportKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZExternalImport>(),
                   plug_in.OutVoid());
  VARIANT_BOOL result = VARIANT_FALSE;
  return plug_in &&
         SUCCEEDED(plug_in->ImportFrom(Bstr(Utf8ToUtf16(shortcut)).Get(), manager, &result)) &&
         result == VARIANT_TRUE;
}

void BM_KbCopy(benchmark::State& state) {
  Source& source = Shared();
  Clock::duration timed{};
  for (auto _ : state) {
    state.PauseTiming();
    auto target = std::make_unique<Target>();
    state.ResumeTiming();
    const Clock::time_point start = Clock::now();
    ComPtr<IZTransferManager> manager = Manager(target->ws.Get(), target->parent.Get());
    if (!Copy(source.shortcut, manager.Get()) || FAILED(target->ws->Flush())) state.SkipWithError("copy failed");
    timed += Clock::now() - start;
    state.PauseTiming();
    if (CopiedIds(target->server) != SourceIds().size()) state.SkipWithError("not every object was copied");
    manager.Reset();
    target.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * (kObjects + kRelations));
  if (floor_seconds > 0) {
    state.counters["ratio_to_floor"] =
        std::chrono::duration<double>(timed).count() / static_cast<double>(state.iterations()) / floor_seconds;
  }
}

/// A manager that passes everything on and samples the heap in use at each creation.
class SamplingManager final : public ComObject<SamplingManager, IZTransferManager> {
 public:
  explicit SamplingManager(IZTransferManager* inner) : inner_(inner) {}
  HRESULT STDMETHODCALLTYPE GetWorkspace(IZWorkspace** value) override { return inner_->GetWorkspace(value); }
  HRESULT STDMETHODCALLTYPE GetParent(IZObject** value) override { return inner_->GetParent(value); }
  HRESULT STDMETHODCALLTYPE CreateObject(PZPERSIST record, IZObject** value) override {
    peak_ = std::max(peak_, HeapInUse());
    return inner_->CreateObject(record, value);
  }
  /// Bytes in use in the arenas and in blocks mapped of their own (large allocations).
  static size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
  }
  HRESULT STDMETHODCALLTYPE Message(BSTR text) override { return inner_->Message(text); }
  size_t peak() const { return peak_; }

 private:
  ComPtr<IZTransferManager> inner_;
  size_t peak_ = 0;
};

/// The source and a target served by a child process, so that their stores and buffers are not
/// in this process's heap. The child serves until the parent closes its end of the pipe.
class ChildServers {
 public:
  explicit ChildServers(int folders = kFolders, int relations = kRelations) {
    int urls[2] = {-1, -1};
    int hold[2] = {-1, -1};
    if (pipe(urls) != 0 || pipe(hold) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(urls[0]);
      close(hold[1]);
      {
        zelvo::kbserver::KbServer source(Quiet());
        source.Seed(SourceRecords(folders, relations));
        zelvo::kbserver::KbServer target(Quiet());
        target.Seed(TargetFolder());
        const std::string text = source.BaseUrl() + "\n" + target.BaseUrl() + "\n";
        if (write(urls[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(1);
        close(urls[1]);
        char byte = 0;
        while (read(hold[0], &byte, 1) > 0) {
        }
      }
      _exit(0);
    }
    close(urls[1]);
    close(hold[0]);
    hold_ = hold[1];
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(urls[0], buffer, sizeof(buffer))) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(urls[0]);
    const size_t end = text.find('\n');
    if (pid_ > 0 && end != std::string::npos && text.size() > end + 1) {
      source_url_ = text.substr(0, end);
      target_url_ = text.substr(end + 1, text.size() - end - 2);
    }
  }
  ~ChildServers() {
    if (hold_ >= 0) close(hold_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  ChildServers(const ChildServers&) = delete;
  ChildServers& operator=(const ChildServers&) = delete;

  bool ok() const { return !source_url_.empty() && !target_url_.empty(); }
  const std::string& source_url() const { return source_url_; }
  const std::string& target_url() const { return target_url_; }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  std::string source_url_;
  std::string target_url_;
};

void BM_KbCopyMemory(benchmark::State& state) {
  Source& source = Shared();
  for (auto _ : state) {
    ChildServers servers;
    if (!servers.ok()) {
      state.SkipWithError("the servers' process did not start");
      break;
    }
    const std::string shortcut = WriteShortcut(source.sandbox.folder() + "/origen-hijo.zkb", servers.source_url());
    ComPtr<IZWorkspace> ws = Open(servers.target_url());
    ComPtr<IZObject> parent;
    if (!ws || FAILED(ws->GetCachedObject(Id("destino"), parent.Out())) || !parent) {
      state.SkipWithError("the target did not open");
      break;
    }
    ComPtr<IZTransferManager> manager = Manager(ws.Get(), parent.Get());
    ComPtr<SamplingManager> sampling;
    SamplingManager::Create(&sampling, manager.Get());
    const size_t before = SamplingManager::HeapInUse();
    if (!Copy(shortcut, sampling.Get()) || FAILED(ws->Flush())) state.SkipWithError("copy failed");
    state.counters["held_bytes_per_object"] =
        static_cast<double>(sampling->peak() - std::min(before, sampling->peak())) /
        static_cast<double>(SourceIds().size());
    ws->Close();
  }
}

// 100,000 objects (1,000 folders of 99 documents, no relations), the servers in a child process:
//   Read:  ReadObjects of every object with the copied parts, on a workspace of its own: the
//          top level, then the documents of 100 folders a read (one answer of all 100,000 is
//          more than the client parses: 0xC04003EA); the system's own top-level objects besides.
//   Copy:  ZImportKnowledgeBase::ImportFrom through ZImport with FlushSkip 100 and the host's
//          flush; ratio_to_read is its time over the read's (aim: at most 3). client_share is
//          the CPU time of this process (the client) over the copy's time: what the servers
//          take is the rest.
constexpr int kLargeFolders = 1000;
constexpr int kLargeObjects = kLargeFolders * (1 + kDocumentsPerFolder);

ChildServers& LargeServers() {
  static ChildServers* servers = new ChildServers(kLargeFolders, 0);
  return *servers;
}

double large_read_seconds = 0;

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void BM_LargeRead(benchmark::State& state) {
  Shared();  // the registry sandbox the classes are created from
  ChildServers& servers = LargeServers();
  if (!servers.ok()) {
    state.SkipWithError("the servers' process did not start");
    return;
  }
  Clock::duration timed{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    ComPtr<IZWorkspace> ws = Open(servers.source_url());
    std::vector<ComPtr<IZObject>> objects;
    // One answer of all of them is more than the client parses (0xC04003EA): the top level,
    // then the documents of 100 folders a read.
    HRESULT hr = Read(ws.Get(), u"Parent", zqlOpEqual, Text(kRootFolderId), &objects);
    std::vector<std::u16string> lists(kLargeFolders / 100);
    for (int f = 0; f < kLargeFolders; ++f) {
      std::u16string& list = lists[static_cast<size_t>(f / 100)];
      if (!list.empty()) list += u';';
      list += Text(Id("f" + std::to_string(f)));
    }
    for (const std::u16string& list : lists) {
      if (SUCCEEDED(hr)) hr = Read(ws.Get(), u"Parent", zqlOpIn, list, &objects);
    }
    if (FAILED(hr)) state.SkipWithError("a read failed");
    // Every object the copy takes, and the system's own objects besides.
    state.counters["objects_read"] = static_cast<double>(objects.size());
    objects.clear();
    ws->Close();
    timed += Clock::now() - start;
  }
  state.SetItemsProcessed(state.iterations() * kLargeObjects);
  large_read_seconds = std::chrono::duration<double>(timed).count() / static_cast<double>(state.iterations());
}

void BM_LargeCopy(benchmark::State& state) {
  ChildServers& servers = LargeServers();
  Source& source = Shared();
  if (!servers.ok()) {
    state.SkipWithError("the servers' process did not start");
    return;
  }
  const std::string shortcut = WriteShortcut(source.sandbox.folder() + "/origen-grande.zkb", servers.source_url());
  Clock::duration timed{};
  double cpu = 0;
  int round = 0;
  for (auto _ : state) {
    // Each round copies under a folder of its own in the one target server.
    ComPtr<IZWorkspace> ws = Open(servers.target_url());
    ComPtr<IZObject> parent;
    if (!ws || FAILED(ws->GetCachedObject(Id("destino"), parent.Out())) || !parent) {
      state.SkipWithError("the target did not open");
      break;
    }
    if (round++ > 0) {
      state.SkipWithError("one round only: the target holds the identifiers after the first");
      break;
    }
    const Clock::time_point start = Clock::now();
    const double cpu_start = CpuSeconds();
    ComPtr<IZTransferManager> manager = Manager(ws.Get(), parent.Get());
    if (!Copy(shortcut, manager.Get()) || FAILED(ws->Flush())) state.SkipWithError("copy failed");
    cpu += CpuSeconds() - cpu_start;
    timed += Clock::now() - start;
    ws->Close();
  }
  const double seconds = std::chrono::duration<double>(timed).count();
  state.SetItemsProcessed(kLargeObjects);
  state.counters["client_share"] = seconds > 0 ? cpu / seconds : 0;
  if (large_read_seconds > 0) state.counters["ratio_to_read"] = seconds / large_read_seconds;
}

BENCHMARK(BM_KbCopyFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KbCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KbCopyMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_LargeRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_LargeCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  CoInitialize(nullptr);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Loading a server answer of object records through IZObjectFactory::LoadObjects (into the
// object cache, into the cache and an indexed collection, and without the cache) and releasing
// a factory that holds them, at 100,000 and 1,000,000 records, each beside its floor in the
// same run: a walk that copies every record with malloc and memcpy, and freeing those copies.
// The platform heap is measured against malloc the same way. After the run a table gives
// each subject as a multiple of its floor, and how the cost per record grows from the
// smaller size to the larger (1.0 is linear), also divided by the floor's own growth: the
// processor's caches hold much of the records at the smaller size and little at the larger,
// so that even the floor's cost per record grows, by an amount that changes from run to run.
//
// The buffer holds the records back to back (each padded to 8 bytes), as a reply would: a
// tree of folders, processes and documents with names, descriptions, users and a few
// properties, and relations between them, served in random order, so that about half of the
// links name a record that comes later.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "interfaces/zcommon/zfactory.h"
#include "platform/com/com_object.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/heap.h"
#include "testing/registry_sandbox.h"

namespace {

constexpr int64_t kSmall = 100000;
constexpr int64_t kLarge = 1000000;
constexpr ZID kFolderClass = ZIdKey(".bfolder");
constexpr ZID kProcessClass = ZIdKey(".bprocess");
constexpr ZID kDocumentClass = ZIdKey(".bdocument");
constexpr ZID kRelationClass = ZIdKey(".brelation");
const ZID kAdmin = ZIdFromBytes(
    {0x0F, 0x0F, 0x0F, 0x0F, 0xFF, 0xFF, 0x10, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00});
const ZID kRoot = ZIdFromBytes(
    {0x0F, 0x0F, 0x0F, 0x0F, 0xFF, 0xFF, 0x11, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00});

ZID ObjectId(uint32_t n) {
  ZID id{};
  id.Data1 = n * 2654435761u;  // spread over the identifier space
  id.Data2 = static_cast<uint16_t>(n);
  id.Data3 = 0x4B3A;
  id.Data4[7] = 0x5C;
  return id;
}

struct RecordText {
  std::u16string name, description, create_user, update_user;
  std::string properties;
};

// Appends a sealed record to the buffer, padded to 8 bytes.
void AppendRecord(std::vector<uint64_t>* buffer, size_t* used, const ZID& id, const ZID& class_id,
                  const ZID& parent, const ZID& child, uint32_t attributes, const RecordText& text) {
  const auto u16 = [](const std::u16string& s) { return static_cast<uint32_t>(s.size() * 2); };
  const uint32_t lengths = u16(text.name) + u16(text.description) +
                           static_cast<uint32_t>(text.properties.size()) + u16(text.create_user) +
                           u16(text.update_user);
  const size_t size = (kZPersistFixedSize + lengths + 7) / 8 * 8;
  if ((*used + size) / 8 > buffer->size()) buffer->resize((*used + size) / 8 * 2);
  auto* record = reinterpret_cast<PZPERSIST>(reinterpret_cast<char*>(buffer->data()) + *used);
  ZPersistInit(record, u16(text.name), u16(text.description), 0, 0, 0,
               static_cast<uint32_t>(text.properties.size()), u16(text.create_user), u16(text.update_user), 0,
               0, 0);
  record->Mask = ZMASK_ALL_READ_DEFAULT | ZMASK_PROPERTIES | ZMASK_CREATEUSER | ZMASK_UPDATEUSER;
  record->Attributes = attributes;
  record->Id = id;
  record->State = kAdmin;
  record->Parent = parent;
  record->Child = child;
  record->Class = class_id;
  record->CreateDate = 43000.25;
  record->UpdateDate = 44000.5;
  ZPersistSetName(record, text.name.data(), u16(text.name));
  ZPersistSetDescription(record, text.description.data(), u16(text.description));
  ZPersistSetProperties(record, text.properties.data(), static_cast<uint32_t>(text.properties.size()));
  ZPersistSetCreateUser(record, text.create_user.data(), u16(text.create_user));
  ZPersistSetUpdateUser(record, text.update_user.data(), u16(text.update_user));
  ZPersistSetCheckSum(record);
  *used += size;
}

std::u16string Words(std::mt19937& random, size_t min_chars, size_t max_chars) {
  static const char16_t* kWords[] = {u"alta",    u"cliente",   u"proceso", u"gestión",
                                     u"compras", u"ventas",    u"informe", u"revisión",
                                     u"calidad", u"documento", u"área",    u"control"};
  const size_t target = std::uniform_int_distribution<size_t>(min_chars, max_chars)(random);
  std::u16string text;
  while (text.size() < target) {
    if (!text.empty()) text += u' ';
    text += kWords[random() % std::size(kWords)];
  }
  text.resize(target);
  return text;
}

// A reply: its records in one buffer.
struct Reply {
  std::vector<uint64_t> buffer;
  size_t used = 0;
  size_t count = 0;
};

struct Shape {
  uint32_t class_index;  // 0 folder, 1 process, 2 document, 3 relation
  uint32_t parent;       // a record number, or UINT32_MAX for the root folder
  uint32_t child;        // a record number, or UINT32_MAX for none
};

Reply MakeReply(size_t count) {
  Reply r;
  std::mt19937 random(20240601);
  const size_t folders = std::max<size_t>(count / 100, 1);
  const size_t relations = count / 5;
  const size_t objects_end = count - relations;
  // The tree first, then the order in which the server sends it.
  std::vector<Shape> shapes(count);
  for (size_t i = 0; i < count; ++i) {
    const auto n = static_cast<uint32_t>(i);
    if (i < folders) {
      shapes[i] = {0, i ? n / 10 : UINT32_MAX, UINT32_MAX};
    } else if (i < objects_end) {
      // Objects under a folder or under another object.
      uint32_t parent = random() % 4 ? static_cast<uint32_t>(random() % folders)
                                     : static_cast<uint32_t>(folders + random() % (objects_end - folders));
      if (parent == n) parent = n % folders;
      shapes[i] = {i % 3 ? 1u : 2u, parent, UINT32_MAX};
    } else {
      shapes[i] = {3, static_cast<uint32_t>(folders + random() % (objects_end - folders)),
                   static_cast<uint32_t>(folders + random() % (objects_end - folders))};
    }
  }
  std::vector<uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  std::shuffle(order.begin(), order.end(), random);
  const ZID kClasses[] = {kFolderClass, kProcessClass, kDocumentClass, kRelationClass};
  r.buffer.reserve(count * 80);
  for (uint32_t n : order) {
    RecordText text;
    text.name = Words(random, 10, 40);
    text.description = Words(random, 20, 120);
    text.create_user = u"usuario" + std::u16string(1, static_cast<char16_t>(u'a' + random() % 26));
    text.update_user = u"revisor" + std::u16string(1, static_cast<char16_t>(u'a' + random() % 26));
    text.properties = "<Properties><Property name='Owner' value='" + std::to_string(random() % 500) +
                      "' type='Int'/><Property name='Status' value='Aprobado' type='String'/>"
                      "<Property name='Version' value='" +
                      std::to_string(random() % 20) + "' type='Int'/></Properties>";
    const Shape& shape = shapes[n];
    AppendRecord(&r.buffer, &r.used, ObjectId(n), kClasses[shape.class_index],
                 shape.parent == UINT32_MAX ? kRoot : ObjectId(shape.parent),
                 shape.child == UINT32_MAX ? GUID_NULL : ObjectId(shape.child), shape.class_index == 0 ? 3 : 0,
                 text);
    ++r.count;
  }
  return r;
}

// The replies, made once per size.
const Reply& TheReply(size_t count) {
  static std::map<size_t, std::unique_ptr<Reply>> replies;
  std::unique_ptr<Reply>& reply = replies[count];
  if (!reply) reply = std::make_unique<Reply>(MakeReply(count));
  return *reply;
}

// Walks the reply: each record is checked to lie inside the buffer before it is handed out.
class ReplyRecords final : public ComObject<ReplyRecords, IEnumZPERSIST> {
 public:
  explicit ReplyRecords(const Reply* reply) : reply_(reply) {}
  HRESULT STDMETHODCALLTYPE Next(ULONG count, PZPERSIST* items, ULONG* fetched) override {
    ULONG done = 0;
    const char* base = reinterpret_cast<const char*>(reply_->buffer.data());
    while (done < count && offset_ < reply_->used) {
      uint64_t size = 0;
      if (ZPersistIsCorruptInBuffer(base + offset_, reply_->used - offset_, &size)) break;
      items[done++] = reinterpret_cast<PZPERSIST>(const_cast<char*>(base + offset_));
      offset_ += (size + 7) / 8 * 8;
    }
    if (fetched) *fetched = done;
    return done == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reset() override {
    offset_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumZPERSIST**) override { return E_NOTIMPL; }

 private:
  const Reply* reply_;
  size_t offset_ = 0;
};

// A factory that knows the classes of the reply (the schema is loaded before any read).
ComPtr<IZObjectFactory> NewFactory() {
  ComPtr<IZObjectFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_ZObjectFactory, factory.Out()))) return factory;
  struct ClassRow {
    ZID id;
    uint32_t attributes;
    const char16_t* name;
  };
  const ClassRow kClasses[] = {
      {kFolderClass, 0x140003, u"Carpeta"},
      {kProcessClass, 0x100003, u"Proceso"},
      {kDocumentClass, 0x100003, u"Documento"},
      {kRelationClass, 0x200003, u"Relación"},
  };
  for (const ClassRow& row : kClasses) {
    std::vector<uint64_t> buffer;
    size_t used = 0;
    RecordText text;
    text.name = row.name;
    AppendRecord(&buffer, &used, row.id, row.id, ZKEY_OBJECT, GUID_NULL, row.attributes, text);
    ComPtr<IZObject> class_object;
    factory->CreateObject(reinterpret_cast<PZPERSIST>(buffer.data()), class_object.Out());
  }
  return factory;
}

// The records of the reply as a walk meets them (each checked to lie inside the buffer, as
// the enumerator does), with their sizes.
template <class F>
void Walk(const Reply& reply, F f) {
  const char* base = reinterpret_cast<const char*>(reply.buffer.data());
  for (size_t offset = 0; offset < reply.used;) {
    uint64_t size = 0;
    if (ZPersistIsCorruptInBuffer(base + offset, reply.used - offset, &size)) break;
    f(base + offset, static_cast<size_t>(size));
    offset += (size + 7) / 8 * 8;
  }
}

// Copies of the reply's records, made with malloc or on a private heap of the platform.
class Copies {
 public:
  Copies(const Reply& reply, bool on_heap) : reply_(reply), on_heap_(on_heap) { blocks_.reserve(reply.count); }

  /// Walks the reply and copies every record.
  void Make() {
    if (on_heap_) heap_ = HeapCreate(0, 8192, 0);
    Walk(reply_, [&](const char* record, size_t size) {
      void* copy = on_heap_ ? HeapAlloc(heap_, 0, size) : std::malloc(size);
      std::memcpy(copy, record, size);
      blocks_.push_back(copy);
    });
    benchmark::DoNotOptimize(blocks_.data());
  }
  /// Frees the copies one by one (and then the heap).
  void Free() {
    for (void* copy : blocks_) on_heap_ ? static_cast<void>(HeapFree(heap_, 0, copy)) : std::free(copy);
    if (on_heap_) HeapDestroy(heap_);
    blocks_.clear();
  }

 private:
  const Reply& reply_;
  bool on_heap_;
  HANDLE heap_ = nullptr;
  std::vector<void*> blocks_;
};

// The floor of a load: walk the reply and copy every record with malloc and memcpy; or the
// same on a heap of the platform.
void WalkAndCopy(benchmark::State& state, bool on_heap) {
  const Reply& reply = TheReply(static_cast<size_t>(state.range(0)));
  Copies copies(reply, on_heap);
  copies.Make();  // warms up, as every benchmark here does once (see main)
  copies.Free();
  for (auto _ : state) {
    copies.Make();
    state.PauseTiming();
    copies.Free();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(reply.count));
}

// The floor of a release: free the copies one by one; or the same on a heap of the platform.
void FreeCopies(benchmark::State& state, bool on_heap) {
  const Reply& reply = TheReply(static_cast<size_t>(state.range(0)));
  Copies copies(reply, on_heap);
  copies.Make();
  copies.Free();
  for (auto _ : state) {
    state.PauseTiming();
    copies.Make();
    state.ResumeTiming();
    copies.Free();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(reply.count));
}

void BM_WalkAndCopy(benchmark::State& state) {
  WalkAndCopy(state, false);
}
void BM_WalkAndCopyOnHeap(benchmark::State& state) {
  WalkAndCopy(state, true);
}
void BM_FreeCopies(benchmark::State& state) {
  FreeCopies(state, false);
}
void BM_FreeCopiesOnHeap(benchmark::State& state) {
  FreeCopies(state, true);
}

// Loads the reply into a new factory; false when records were lost.
bool Load(IZObjectFactory* factory, const Reply& reply, ZLoadOptions options, ComPtr<IZObjects>* loaded) {
  ComPtr<ReplyRecords> records;
  ReplyRecords::Create(&records, &reply);
  HRESULT hr = factory->LoadObjects(records.Get(), options, loaded->Out());
  LONG count = 0;
  return SUCCEEDED(hr) && SUCCEEDED((*loaded)->get_Count(&count)) && static_cast<size_t>(count) == reply.count;
}

// One load and release, untimed.
void WarmUp(const Reply& reply, ZLoadOptions options) {
  ComPtr<IZObjectFactory> factory = NewFactory();
  ComPtr<IZObjects> loaded;
  Load(factory.Get(), reply, options, &loaded);
}

void LoadInto(benchmark::State& state, ZLoadOptions options) {
  const Reply& reply = TheReply(static_cast<size_t>(state.range(0)));
  WarmUp(reply, options);
  for (auto _ : state) {
    state.PauseTiming();
    ComPtr<IZObjectFactory> factory = NewFactory();
    ComPtr<ReplyRecords> records;
    ReplyRecords::Create(&records, &reply);
    state.ResumeTiming();
    ComPtr<IZObjects> loaded;
    HRESULT hr = factory->LoadObjects(records.Get(), options, loaded.Out());
    state.PauseTiming();
    LONG count = 0;
    if (FAILED(hr) || FAILED(loaded->get_Count(&count)) || static_cast<size_t>(count) != reply.count) {
      state.SkipWithError("the load lost records");
    }
    loaded = nullptr;
    factory = nullptr;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(reply.count));
}

void BM_LoadObjectsCached(benchmark::State& state) {
  LoadInto(state, zlvLoadCached);
}
void BM_LoadObjectsCachedIndexed(benchmark::State& state) {
  LoadInto(state, zlvLoadDefault);
}
void BM_LoadObjectsUncached(benchmark::State& state) {
  LoadInto(state, static_cast<ZLoadOptions>(0));
}

// Releasing a factory whose cache holds the reply's objects (and nobody else does).
void BM_ReleaseFactory(benchmark::State& state) {
  const Reply& reply = TheReply(static_cast<size_t>(state.range(0)));
  WarmUp(reply, zlvLoadCached);
  for (auto _ : state) {
    state.PauseTiming();
    ComPtr<IZObjectFactory> factory = NewFactory();
    ComPtr<IZObjects> loaded;
    if (!Load(factory.Get(), reply, zlvLoadCached, &loaded)) state.SkipWithError("the load lost records");
    loaded = nullptr;
    state.ResumeTiming();
    factory = nullptr;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(reply.count));
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->MinTime(0.5);
}

BENCHMARK(BM_WalkAndCopy)->Apply(Sizes);
BENCHMARK(BM_WalkAndCopyOnHeap)->Apply(Sizes);
BENCHMARK(BM_LoadObjectsCached)->Apply(Sizes);
BENCHMARK(BM_LoadObjectsCachedIndexed)->Apply(Sizes);
BENCHMARK(BM_LoadObjectsUncached)->Apply(Sizes);
BENCHMARK(BM_FreeCopies)->Apply(Sizes);
BENCHMARK(BM_FreeCopiesOnHeap)->Apply(Sizes);
BENCHMARK(BM_ReleaseFactory)->Apply(Sizes);

// Keeps the processor time per record of every run (less disturbed than the elapsed time by
// other work on the machine; the least of repeated runs) and prints, after the usual table,
// each subject as a multiple of its floor at each size and the growth of its cost per record;
// and for each document kind the SAX reader and the library's reader as multiples of libxml2.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      const std::string name = run.benchmark_name();
      const size_t slash = name.find('/');
      if (slash == std::string::npos) continue;
      const std::string base = name.substr(0, slash);
      const double per_iteration = run.cpu_accumulated_time / static_cast<double>(run.iterations);
      if (base == "BM_Libxml2" || base == "BM_SaxReader" || base == "BM_Read") {
        // A document benchmark: the argument is the document kind, the label its name.
        Document& document = documents_[std::atoi(name.c_str() + slash + 1)];
        document.name = run.report_label;
        auto [slot, made] = document.time.try_emplace(base, per_iteration);
        if (!made) slot->second = std::min(slot->second, per_iteration);
        continue;
      }
      const double records = std::atof(name.c_str() + slash + 1);
      if (records <= 0) continue;
      // With --benchmark_repetitions the least time of the repetitions is kept: other work on
      // the machine only ever adds to it.
      const double time = per_iteration / records * 1e9;
      auto [slot, made] = per_record_[base].try_emplace(static_cast<int64_t>(records), time);
      if (!made) slot->second = std::min(slot->second, time);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    PrintLoads();
    PrintDocuments();
  }

 private:
  // The time of each benchmark of one document kind, by benchmark.
  struct Document {
    std::string name;
    std::map<std::string, double> time;
  };

  void PrintDocuments() {
    if (documents_.empty()) return;
    std::printf("\n%-12s %12s %12s %12s\n", "document", "libxml2 us", "SaxReader x", "Read x");
    for (const auto& entry : documents_) {
      const Document& document = entry.second;
      const auto at = [&](const char* benchmark) {
        auto it = document.time.find(benchmark);
        return it == document.time.end() ? 0.0 : it->second;
      };
      const double floor = at("BM_Libxml2");
      if (floor <= 0) continue;
      std::printf("%-12s %12.1f %12.2f %12.2f\n", document.name.c_str(), floor * 1e6, at("BM_SaxReader") / floor,
                  at("BM_Read") / floor);
    }
  }

  void PrintLoads() {
    if (per_record_.empty()) return;
    struct Pair {
      const char* subject;
      const char* floor;
    };
    const Pair kPairs[] = {
        {"BM_WalkAndCopyOnHeap", "BM_WalkAndCopy"},     {"BM_LoadObjectsCached", "BM_WalkAndCopy"},
        {"BM_LoadObjectsCachedIndexed", "BM_WalkAndCopy"}, {"BM_LoadObjectsUncached", "BM_WalkAndCopy"},
        {"BM_FreeCopiesOnHeap", "BM_FreeCopies"},       {"BM_ReleaseFactory", "BM_FreeCopies"},
    };
    std::printf("\n%-28s %-15s %9s %9s %9s %9s %10s %10s\n", "subject", "floor", "x @100k", "x @1M", "ns/rec",
                "ns/rec", "growth", "growth");
    std::printf("%-28s %-15s %9s %9s %9s %9s %10s %10s\n", "", "", "", "", "@100k", "@1M", "1M/100k", "/ floor's");
    for (const Pair& pair : kPairs) {
      const auto subject = per_record_.find(pair.subject);
      const auto floor = per_record_.find(pair.floor);
      if (subject == per_record_.end() || floor == per_record_.end()) continue;
      const auto at = [](const std::map<int64_t, double>& m, int64_t n) {
        auto it = m.find(n);
        return it == m.end() ? 0.0 : it->second;
      };
      const double s_small = at(subject->second, kSmall), s_large = at(subject->second, kLarge);
      const double f_small = at(floor->second, kSmall), f_large = at(floor->second, kLarge);
      const double growth = s_small > 0 ? s_large / s_small : 0.0;
      const double floor_growth = f_small > 0 ? f_large / f_small : 0.0;
      std::printf("%-28s %-15s %9.2f %9.2f %9.1f %9.1f %10.2f %10.2f\n", pair.subject + 3, pair.floor + 3,
                  f_small > 0 ? s_small / f_small : 0.0, f_large > 0 ? s_large / f_large : 0.0, s_small, s_large,
                  growth, floor_growth > 0 ? growth / floor_growth : 0.0);
    }
    for (const char* floor : {"BM_WalkAndCopy", "BM_FreeCopies"}) {
      const auto it = per_record_.find(floor);
      if (it == per_record_.end() || !it->second.count(kSmall) || !it->second.count(kLarge)) continue;
      std::printf("%-28s %-15s %9s %9s %9.1f %9.1f %10.2f\n", floor + 3, "(floor)", "", "",
                  it->second[kSmall], it->second[kLarge], it->second[kLarge] / it->second[kSmall]);
    }
  }

  std::map<std::string, std::map<int64_t, double>> per_record_;
  std::map<int, Document> documents_;
};

}  // namespace

int main(int argc, char** argv) {
  // glibc moves its trim and mapping thresholds up when a large block is freed, so that
  // whether freed memory goes back to the system (and is faulted in again by the next
  // iteration) would depend on what ran before. Fixed thresholds make every benchmark run on
  // the same allocator: blocks up to 32 MiB come from the arena, which is never trimmed. And
  // every benchmark does its work once untimed before it is timed, so that no size is
  // measured on memory it touches for the first time while another is not (a benchmark of
  // 1,000,000 records runs only an iteration or two).
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  // ZCOMMON and ZERROR of the build, in a registry of the run's own.
  zelvo::testing::RegistrySandbox sandbox;
  if (FAILED(sandbox.RegisterLibrary(ZCOMMON_PATH)) || FAILED(sandbox.RegisterLibrary(ZERROR_PATH))) return 1;
  CoInitialize(nullptr);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  CoUninitialize();
  return 0;
}

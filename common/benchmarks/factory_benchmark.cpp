// Loading a server answer of 100,000 object records into the object cache through
// IZObjectFactory::LoadObjects, beside a baseline that only walks the same buffer and
// duplicates each record onto a heap (the least any load must do).
//
// The buffer holds the records back to back (each padded to 8 bytes), as a reply would: a
// tree of folders, processes and documents with names, descriptions, users and a few
// properties, and relations between them; parents are named before and after their children.
#include <benchmark/benchmark.h>

#include <cstring>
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

constexpr size_t kRecords = 100000;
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

// The reply: 100,000 records in one buffer.
struct Reply {
  std::vector<uint64_t> buffer;
  size_t used = 0;
  size_t count = 0;
};

const Reply& TheReply() {
  static const Reply reply = [] {
    Reply r;
    std::mt19937 random(20240601);
    const size_t folders = 1000;
    const size_t relations = 20000;
    for (size_t i = 0; i < kRecords; ++i) {
      RecordText text;
      text.name = Words(random, 10, 40);
      text.description = Words(random, 40, 300);
      text.create_user = u"usuario" + std::u16string(1, static_cast<char16_t>(u'a' + random() % 26));
      text.update_user = u"revisor" + std::u16string(1, static_cast<char16_t>(u'a' + random() % 26));
      text.properties = "<Properties><Property name='Owner' value='" + std::to_string(random() % 500) +
                        "' type='Int'/><Property name='Status' value='Aprobado' type='String'/>"
                        "<Property name='Version' value='" +
                        std::to_string(random() % 20) + "' type='Int'/></Properties>";
      const auto n = static_cast<uint32_t>(i);
      if (i < folders) {
        AppendRecord(&r.buffer, &r.used, ObjectId(n), kFolderClass, i ? ObjectId(n / 10) : kRoot, GUID_NULL,
                     3, text);
      } else if (i < kRecords - relations) {
        // Objects under a folder or under another object, named before or after them.
        uint32_t parent = random() % 4
                              ? static_cast<uint32_t>(random() % folders)
                              : static_cast<uint32_t>(folders + random() % (kRecords - relations - folders));
        if (parent == n) parent = n % folders;
        AppendRecord(&r.buffer, &r.used, ObjectId(n), i % 3 ? kProcessClass : kDocumentClass,
                     ObjectId(parent), GUID_NULL, 0, text);
      } else {
        const auto from = static_cast<uint32_t>(folders + random() % (kRecords - relations - folders));
        const auto to = static_cast<uint32_t>(folders + random() % (kRecords - relations - folders));
        AppendRecord(&r.buffer, &r.used, ObjectId(n), kRelationClass, ObjectId(from), ObjectId(to), 0, text);
      }
      ++r.count;
    }
    return r;
  }();
  return reply;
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

// The least a load does: walk the buffer and duplicate every record.
void BM_WalkAndDuplicate(benchmark::State& state) {
  const Reply& reply = TheReply();
  std::vector<PZPERSIST> copies;
  copies.reserve(reply.count);
  for (auto _ : state) {
    state.PauseTiming();
    HANDLE heap = HeapCreate(0, 8192, 0);
    copies.clear();
    state.ResumeTiming();
    ComPtr<ReplyRecords> records;
    ReplyRecords::Create(&records, &reply);
    records->Reset();
    for (;;) {
      PZPERSIST record = nullptr;
      if (records->Next(1, &record, nullptr) != S_OK) break;
      copies.push_back(ZPersistDuplicate(heap, record));
    }
    benchmark::DoNotOptimize(copies.data());
    state.PauseTiming();
    HeapDestroy(heap);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * reply.count));
}

void LoadInto(benchmark::State& state, ZLoadOptions options) {
  const Reply& reply = TheReply();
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
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * reply.count));
}

void BM_LoadObjectsCached(benchmark::State& state) {
  LoadInto(state, zlvLoadCached);
}
void BM_LoadObjectsCachedIndexed(benchmark::State& state) {
  LoadInto(state, zlvLoadDefault);
}

BENCHMARK(BM_WalkAndDuplicate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadObjectsCached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadObjectsCachedIndexed)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // ZCOMMON and ZERROR of the build, in a registry of the run's own.
  zelvo::testing::RegistrySandbox sandbox;
  if (FAILED(sandbox.RegisterLibrary(ZCOMMON_PATH)) || FAILED(sandbox.RegisterLibrary(ZERROR_PATH))) return 1;
  CoInitialize(nullptr);
  TheReply();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CoUninitialize();
  return 0;
}

// Compound files to and from the in-memory tree, over libgsf's MSOLE reader and writer.
//
// libgsf walks a file's directory recursively, one call per entry along each chain of
// siblings, and takes time that grows with the square of a storage's entries. Before it sees
// a file, CheckStructure follows the file's own tables (bounds-checked, iteratively) and
// refuses directories with more entries or deeper nesting than the limits, cycles, shared
// entries and stream sizes the file cannot hold; libgsf then parses on a thread of its own
// with a stack large enough for what remains.
//
// libgsf (and GObject, GIO and the rest it needs) is loaded the first time a compound file is
// read or written, not with this library: most programs never open one.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-utils.h>
#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <set>

#include "platform/com/src/storage_internal.h"
#include "platform/sys/system_library.h"
#include "platform/sys/text.h"

namespace zelvo::com::storage {
namespace {

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr size_t kHeaderDifatEntries = 109;
constexpr size_t kEntrySize = 128;
constexpr uint8_t kTypeStorage = 1;
constexpr uint8_t kTypeStream = 2;
constexpr uint8_t kTypeRoot = 5;
constexpr size_t kParseStackBytes = 16 * 1024 * 1024;

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A view of a compound file's sectors that refuses any sector not wholly inside the file.
class Sectors {
 public:
  Sectors(std::span<const uint8_t> file, uint32_t shift) : file_(file), size_(size_t{1} << shift) {
    count_ = file.size() > size_ ? (file.size() - size_) / size_ : 0;
  }
  size_t size() const { return size_; }
  size_t count() const { return count_; }
  // The bytes of sector n, or null when n is not a whole sector of the file.
  const uint8_t* Get(uint32_t n) const {
    return n < count_ ? file_.data() + (size_t{n} + 1) * size_ : nullptr;
  }

 private:
  std::span<const uint8_t> file_;
  size_t size_;
  size_t count_;
};

// Follows the file's header, allocation table and directory far enough to bound what libgsf
// will walk. See the top of this file.
HRESULT CheckStructure(std::span<const uint8_t> file) {
  if (file.size() < 512) return STG_E_INVALIDHEADER;
  const uint8_t* header = file.data();
  const uint16_t major = Le16(header + 0x1A);
  const uint16_t shift = Le16(header + 0x1E);
  if (Le16(header + 0x1C) != 0xFFFE || (major != 3 && major != 4) || (shift != 9 && shift != 12) ||
      Le16(header + 0x20) != 6)
    return STG_E_INVALIDHEADER;
  const uint32_t fat_sector_count = Le32(header + 0x2C);
  const uint32_t first_directory = Le32(header + 0x30);
  const uint32_t first_difat = Le32(header + 0x44);
  const uint32_t difat_count = Le32(header + 0x48);
  const Sectors sectors(file, shift);
  if (fat_sector_count == 0) return STG_E_INVALIDHEADER;
  if (fat_sector_count > sectors.count()) return STG_E_DOCFILECORRUPT;

  // The sectors of the allocation table: 109 in the header, the rest in the DIFAT chain.
  std::vector<uint32_t> fat_sectors;
  fat_sectors.reserve(fat_sector_count);
  for (size_t i = 0; i < kHeaderDifatEntries && fat_sectors.size() < fat_sector_count; ++i)
    fat_sectors.push_back(Le32(header + 0x4C + 4 * i));
  const size_t per_difat = sectors.size() / 4 - 1;
  uint32_t difat = first_difat;
  for (uint32_t steps = 0; fat_sectors.size() < fat_sector_count; ++steps) {
    const uint8_t* sector = sectors.Get(difat);
    if (!sector || steps >= difat_count) return STG_E_DOCFILECORRUPT;
    for (size_t i = 0; i < per_difat && fat_sectors.size() < fat_sector_count; ++i)
      fat_sectors.push_back(Le32(sector + 4 * i));
    difat = Le32(sector + 4 * per_difat);
  }
  std::vector<uint32_t> fat;
  fat.reserve(fat_sectors.size() * (sectors.size() / 4));
  for (uint32_t n : fat_sectors) {
    const uint8_t* sector = sectors.Get(n);
    if (!sector) return STG_E_DOCFILECORRUPT;
    for (size_t i = 0; i < sectors.size() / 4; ++i) fat.push_back(Le32(sector + 4 * i));
  }

  // The directory's sectors, in chain order; a chain longer than the file has sectors loops.
  std::vector<const uint8_t*> directory;
  for (uint32_t n = first_directory; n != kEndOfChain; n = fat[n]) {
    const uint8_t* sector = sectors.Get(n);
    if (!sector || n >= fat.size() || directory.size() >= sectors.count()) return STG_E_DOCFILECORRUPT;
    directory.push_back(sector);
  }
  const size_t per_sector = sectors.size() / kEntrySize;
  const size_t entry_count = directory.size() * per_sector;
  auto entry = [&](uint32_t id) { return directory[id / per_sector] + (id % per_sector) * kEntrySize; };
  if (entry_count == 0 || entry(0)[0x42] != kTypeRoot) return STG_E_DOCFILECORRUPT;

  // The entries reachable from the root, as libgsf will reach them.
  struct Pending {
    uint32_t id;
    int depth;  // storages between the root and this entry, not counting either
  };
  std::vector<Pending> pending{{Le32(entry(0) + 0x4C), 0}};
  std::vector<bool> seen(entry_count);
  size_t reached = 0;
  uint64_t content = 0;
  while (!pending.empty()) {
    const Pending at = pending.back();
    pending.pop_back();
    if (at.id == kNoStream) continue;
    if (at.id >= entry_count || at.id == 0 || seen[at.id]) return STG_E_DOCFILECORRUPT;
    seen[at.id] = true;
    if (++reached > kMaxElements) return STG_E_DOCFILECORRUPT;
    const uint8_t* e = entry(at.id);
    const uint8_t type = e[0x42];
    if (type != kTypeStorage && type != kTypeStream) return STG_E_DOCFILECORRUPT;
    pending.push_back({Le32(e + 0x44), at.depth});
    pending.push_back({Le32(e + 0x48), at.depth});
    if (type == kTypeStorage) {
      if (at.depth >= kMaxDepth) return STG_E_DOCFILECORRUPT;
      pending.push_back({Le32(e + 0x4C), at.depth + 1});
      continue;
    }
    // Version 3 files may leave garbage in the size's high half; version 4 sizes are 64-bit.
    uint64_t size = Le32(e + 0x78);
    if (major == 4) size |= static_cast<uint64_t>(Le32(e + 0x7C)) << 32;
    content += size;
    if (size > file.size() || content > file.size()) return STG_E_DOCFILECORRUPT;
  }
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// libgsf

// The functions of libgsf this file calls, and those of GLib and GObject its objects need
// (found through libgsf, which needs them).
struct Gsf {
  decltype(&gsf_init) init;
  decltype(&gsf_input_memory_new) input_memory_new;
  decltype(&gsf_input_size) input_size;
  decltype(&gsf_input_read) input_read;
  decltype(&gsf_infile_msole_new) infile_msole_new;
  decltype(&gsf_infile_msole_get_class_id) infile_msole_get_class_id;
  decltype(&gsf_infile_num_children) infile_num_children;
  decltype(&gsf_infile_name_by_index) infile_name_by_index;
  decltype(&gsf_infile_child_by_index) infile_child_by_index;
  decltype(&gsf_output_memory_new) output_memory_new;
  decltype(&gsf_output_memory_get_bytes) output_memory_get_bytes;
  decltype(&gsf_output_size) output_size;
  decltype(&gsf_output_write) output_write;
  decltype(&gsf_output_close) output_close;
  decltype(&gsf_outfile_msole_new) outfile_msole_new;
  decltype(&gsf_outfile_msole_set_class_id) outfile_msole_set_class_id;
  decltype(&gsf_outfile_new_child) outfile_new_child;
  decltype(&g_object_unref) object_unref;
  decltype(&g_error_free) error_free;
  decltype(&g_log_set_handler) log_set_handler;
  decltype(&g_log_default_handler) log_default_handler;
};

const Gsf* g_gsf = nullptr;

// libgsf tells its log (its own domain and the default one) what it finds wrong with a damaged
// file; this layer answers an HRESULT instead. Messages logged while a file is parsed (on the
// parse thread) are dropped; any others go to GLib's default handler as before.
thread_local bool t_parsing = false;

void FilterLog(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
  if (t_parsing) return;
  g_gsf->log_default_handler(domain, level, message, data);
}

// Loads and sets up libgsf once per process; false, with a line on stderr the first time, when
// it cannot be loaded or lacks a function (no compound file can then be read or written).
bool InitGsf() {
  static const Gsf* const gsf = []() -> const Gsf* {
    sys::SystemLibrary library("libgsf-1.so.114");
    static Gsf table;
    library.Find("gsf_init", &table.init);
    library.Find("gsf_input_memory_new", &table.input_memory_new);
    library.Find("gsf_input_size", &table.input_size);
    library.Find("gsf_input_read", &table.input_read);
    library.Find("gsf_infile_msole_new", &table.infile_msole_new);
    library.Find("gsf_infile_msole_get_class_id", &table.infile_msole_get_class_id);
    library.Find("gsf_infile_num_children", &table.infile_num_children);
    library.Find("gsf_infile_name_by_index", &table.infile_name_by_index);
    library.Find("gsf_infile_child_by_index", &table.infile_child_by_index);
    library.Find("gsf_output_memory_new", &table.output_memory_new);
    library.Find("gsf_output_memory_get_bytes", &table.output_memory_get_bytes);
    library.Find("gsf_output_size", &table.output_size);
    library.Find("gsf_output_write", &table.output_write);
    library.Find("gsf_output_close", &table.output_close);
    library.Find("gsf_outfile_msole_new", &table.outfile_msole_new);
    library.Find("gsf_outfile_msole_set_class_id", &table.outfile_msole_set_class_id);
    library.Find("gsf_outfile_new_child", &table.outfile_new_child);
    library.Find("g_object_unref", &table.object_unref);
    library.Find("g_error_free", &table.error_free);
    library.Find("g_log_set_handler", &table.log_set_handler);
    library.Find("g_log_default_handler", &table.log_default_handler);
    if (!library.problem().empty()) {
      library.Report(
          {u"the compound file library cannot be loaded, and compound files are not read or written",
           u"no se puede cargar la biblioteca de archivos compuestos, y no se leen ni escriben "
           u"archivos compuestos"});
      return nullptr;
    }
    g_gsf = &table;
    table.init();
    const auto levels =
        static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE);
    table.log_set_handler("libgsf:msole", levels, FilterLog, nullptr);
    table.log_set_handler(nullptr, levels, FilterLog, nullptr);
    return &table;
  }();
  return gsf != nullptr;
}

// libgsf's type-checking casts call GObject, which this library does not link. The objects
// are known: the MSOLE reader makes every child (stream or storage) a GsfInfileMSOle, the
// MSOLE writer every child a GsfOutfileMSOle, and the memory sink is a GsfOutputMemory.
template <class To, class From>
To* Cast(From* object) {
  return reinterpret_cast<To*>(object);
}

template <class T>
struct GObjectPtr {
  explicit GObjectPtr(T* p = nullptr) : p(p) {}
  ~GObjectPtr() {
    if (p) g_gsf->object_unref(p);
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  T* p;
};

struct ReadBudget {
  uint64_t content_left;
  size_t elements = 0;
  uint64_t content = 0;
};

HRESULT ReadStorage(GsfInfile* in, Element* into, int depth, ReadBudget* budget) {
  const int count = g_gsf->infile_num_children(in);
  if (count < 0) return STG_E_DOCFILECORRUPT;
  std::set<std::u16string> names;
  for (int i = 0; i < count; ++i) {
    const char* utf8_name = g_gsf->infile_name_by_index(in, i);
    GObjectPtr<GsfInput> child(g_gsf->infile_child_by_index(in, i));
    if (!utf8_name || !child.p) return STG_E_DOCFILECORRUPT;
    auto element = std::make_shared<Element>();
    element->name = Utf8ToUtf16(utf8_name);
    element->parent = into;
    if (element->name.empty() || element->name.size() > 31 || !names.insert(FoldName(element->name)).second)
      return STG_E_DOCFILECORRUPT;
    if (++budget->elements > kMaxElements) return STG_E_DOCFILECORRUPT;
    if (g_gsf->infile_num_children(Cast<GsfInfile>(child.p)) >= 0) {
      if (depth >= kMaxDepth) return STG_E_DOCFILECORRUPT;
      element->is_storage = true;
      uint8_t clsid[16];
      if (g_gsf->infile_msole_get_class_id(Cast<GsfInfileMSOle>(child.p), clsid))
        std::memcpy(&element->clsid, clsid, sizeof clsid);
      HRESULT hr = ReadStorage(Cast<GsfInfile>(child.p), element.get(), depth + 1, budget);
      if (FAILED(hr)) return hr;
    } else {
      const gsf_off_t size = g_gsf->input_size(child.p);
      if (size < 0 || static_cast<uint64_t>(size) > budget->content_left) return STG_E_DOCFILECORRUPT;
      budget->content_left -= static_cast<uint64_t>(size);
      budget->content += static_cast<uint64_t>(size);
      element->data.resize(static_cast<size_t>(size));
      if (size > 0 && !g_gsf->input_read(child.p, static_cast<size_t>(size), element->data.data()))
        return STG_E_DOCFILECORRUPT;
    }
    into->children.push_back(std::move(element));
  }
  return S_OK;
}

HRESULT ParseWithGsf(std::span<const uint8_t> bytes, Element* root, size_t* element_count,
                     uint64_t* content_bytes) {
  t_parsing = true;
  struct Done {
    ~Done() { t_parsing = false; }
  } done;
  GObjectPtr<GsfInput> input(
      g_gsf->input_memory_new(bytes.data(), static_cast<gsf_off_t>(bytes.size()), FALSE));
  if (!input.p) return STG_E_INSUFFICIENTMEMORY;
  GError* error = nullptr;
  GObjectPtr<GsfInfile> file(g_gsf->infile_msole_new(input.p, &error));
  if (error) g_gsf->error_free(error);
  if (!file.p) return STG_E_DOCFILECORRUPT;
  uint8_t clsid[16];
  if (g_gsf->infile_msole_get_class_id(Cast<GsfInfileMSOle>(file.p), clsid))
    std::memcpy(&root->clsid, clsid, sizeof clsid);
  ReadBudget budget{bytes.size()};
  HRESULT hr = ReadStorage(file.p, root, 0, &budget);
  if (FAILED(hr)) return hr;
  *element_count = budget.elements;
  *content_bytes = budget.content;
  return S_OK;
}

// Runs work on a thread whose stack is kParseStackBytes (or, when no thread can be made, on
// the caller's).
HRESULT RunWithLargeStack(const std::function<HRESULT()>& work) {
  struct Job {
    const std::function<HRESULT()>* work;
    HRESULT result = E_UNEXPECTED;
  } job{&work};
  auto run = [](void* arg) -> void* {
    auto* job = static_cast<Job*>(arg);
    try {
      job->result = (*job->work)();
    } catch (const std::bad_alloc&) {
      job->result = STG_E_INSUFFICIENTMEMORY;
    } catch (...) {
      job->result = E_UNEXPECTED;
    }
    return nullptr;
  };
  pthread_attr_t attributes;
  pthread_t thread;
  bool started = false;
  if (pthread_attr_init(&attributes) == 0) {
    started = pthread_attr_setstacksize(&attributes, kParseStackBytes) == 0 &&
              pthread_create(&thread, &attributes, run, &job) == 0;
    pthread_attr_destroy(&attributes);
  }
  if (started)
    pthread_join(thread, nullptr);
  else
    run(&job);
  return job.result;
}

HRESULT WriteStorage(GsfOutfile* out, const Element& storage, int depth) {
  if (depth > kMaxDepth) return STG_E_MEDIUMFULL;
  for (const auto& child : storage.children) {
    const std::string name = Utf16ToUtf8(child->name);
    GObjectPtr<GsfOutput> output(g_gsf->outfile_new_child(out, name.c_str(), child->is_storage));
    if (!output.p) return STG_E_WRITEFAULT;
    HRESULT hr = S_OK;
    if (child->is_storage) {
      g_gsf->outfile_msole_set_class_id(Cast<GsfOutfileMSOle>(output.p),
                                        reinterpret_cast<const guint8*>(&child->clsid));
      hr = WriteStorage(Cast<GsfOutfile>(output.p), *child, depth + 1);
    } else if (!child->data.empty() &&
               !g_gsf->output_write(output.p, child->data.size(), child->data.data())) {
      hr = STG_E_WRITEFAULT;
    }
    if (!g_gsf->output_close(output.p) && SUCCEEDED(hr)) hr = STG_E_WRITEFAULT;
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

std::u16string FoldName(std::u16string_view name) {
  return FoldCase(name);
}

HRESULT ReadCompoundFile(std::span<const uint8_t> bytes, Element* root, size_t* element_count,
                         uint64_t* content_bytes) {
  if (bytes.size() < sizeof kSignature || std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0)
    return STG_E_FILEALREADYEXISTS;
  if (bytes.size() > kMaxFileBytes) return STG_E_INSUFFICIENTMEMORY;
  HRESULT hr = CheckStructure(bytes);
  if (FAILED(hr)) return hr;
  if (!InitGsf()) return STG_E_READFAULT;
  return RunWithLargeStack([&] { return ParseWithGsf(bytes, root, element_count, content_bytes); });
}

HRESULT WriteCompoundFile(const Element& root, std::vector<uint8_t>* bytes) {
  if (!InitGsf()) return STG_E_WRITEFAULT;
  GObjectPtr<GsfOutput> sink(g_gsf->output_memory_new());
  if (!sink.p) return STG_E_INSUFFICIENTMEMORY;
  HRESULT hr = S_OK;
  {
    GObjectPtr<GsfOutfile> file(g_gsf->outfile_msole_new(sink.p));
    if (!file.p) return STG_E_INSUFFICIENTMEMORY;
    g_gsf->outfile_msole_set_class_id(Cast<GsfOutfileMSOle>(file.p),
                                      reinterpret_cast<const guint8*>(&root.clsid));
    hr = WriteStorage(file.p, root, 0);
    // Closing the file writes its tables and closes the sink with it.
    if (!g_gsf->output_close(Cast<GsfOutput>(file.p)) && SUCCEEDED(hr)) hr = STG_E_WRITEFAULT;
  }
  if (FAILED(hr)) return hr;
  const gsf_off_t size = g_gsf->output_size(sink.p);
  const guint8* data = g_gsf->output_memory_get_bytes(Cast<GsfOutputMemory>(sink.p));
  if (size < 0 || (size > 0 && !data)) return STG_E_WRITEFAULT;
  try {
    bytes->assign(data, data + size);
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  return S_OK;
}

}  // namespace zelvo::com::storage

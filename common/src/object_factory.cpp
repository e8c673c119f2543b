#include "common/src/object_factory.h"

#include <algorithm>
#include <cstdarg>
#include <optional>

#include "common/src/classes.h"
#include "common/src/z_objects.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/heap.h"
#include "platform/sys/text.h"
#include "platform/sys/win_errors.h"

namespace {

// The fields a record needs to become a live object: Id, State, Parent, Child, Class, Format,
// Name and Attributes.
constexpr uint32_t kMaskToMake = 0x47F;
constexpr uint32_t kPlaceholderAttributes = ZATTRIBUTES_READONLY | ZATTRIBUTES_SYSTEM | ZATTRIBUTES_STANDARD;
constexpr size_t kTraceLimit = 1024;
// How far loads look ahead in their records: they start loading the cache slots they will
// look up this many records before, and the objects found in them half as many.
constexpr size_t kSlotsAhead = 16;
constexpr size_t kObjectsAhead = 8;
// How many records a cached load reads past a record before it copies it.
constexpr size_t kCopyLag = 8;
// How many records a load asks its enumerator for at a time.
constexpr ULONG kRecordsAsked = 64;

bool IsNullId(REFZID id) {
  return InlineIsEqualZID_NULL(id);
}

// Which links a record names for the cache, each only when its Mask has it: the state and
// lock state unless they are the record's own Id (a state object is its own state), the
// parent, child and lock state unless null.
struct NamedLinks {
  bool state, parent, child, lock_state;
};
NamedLinks LinksNamedBy(const ZPERSIST& r) {
  return {(r.Mask & ZMASK_STATE) && !InlineIsEqualZID(r.State, r.Id), (r.Mask & ZMASK_PARENT) && !IsNullId(r.Parent),
          (r.Mask & ZMASK_CHILD) && !IsNullId(r.Child),
          (r.Mask & ZMASK_LOCKSTATE) && !IsNullId(r.LockState) && !InlineIsEqualZID(r.LockState, r.Id)};
}

// Starts loading the lines of a record's header that loads read: Mask to LockState.
void PrefetchHeader(const ZPERSIST* record) {
  const char* at = reinterpret_cast<const char*>(record);
  __builtin_prefetch(at);
  __builtin_prefetch(at + 64);
  __builtin_prefetch(at + offsetof(ZPERSIST, LockState) + sizeof(ZID) - 1);
}

// Loads memory that a load is about to write, ahead of time: the copies of the records, made
// one after another on the record heap, mostly lie one after another, and a load that writes
// each copy only when it gets there waits for memory at every one. Each address handed in
// moves the window on to kStreamAhead bytes past it; an address outside the window starts it
// again from there. Loading an address ahead never faults, whatever lies there.
class CopiesAhead {
 public:
  void Reached(const void* address) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    const uintptr_t end = at + kStreamAhead;
    if (next_ < at || next_ > end) next_ = at & ~uintptr_t{63};
    for (; next_ < end; next_ += 64) __builtin_prefetch(reinterpret_cast<const void*>(next_), 1);
  }

 private:
  static constexpr uintptr_t kStreamAhead = 4096;
  uintptr_t next_ = 0;
};

// Loads the records of the enumerator's next run while those of the run before are handled.
// An enumerator finds each record of a reply from the one before it (a record's size is in
// its header), so a walk over records that are not loaded yet waits for memory at every one,
// and nothing of the caller's can run ahead of a walk inside one call. The records of a
// reply mostly lie one after another: the next run is taken to start where the last record
// handed out lies and to be about as long as the run before, and each record handled loads
// its share of it. Loading an address ahead never faults, whatever lies there.
class NextRunAhead {
 public:
  /// count records were handed out, in run.
  void Fetched(PZPERSIST const* run, ULONG count) {
    next_ = end_ = step_ = 0;
    if (count < 2) return;
    const auto first = reinterpret_cast<uintptr_t>(run[0]);
    const auto last = reinterpret_cast<uintptr_t>(run[count - 1]);
    // Records that do not lie in order, or far apart, tell nothing of where the next lie.
    if (last <= first || last - first > kLongestRun) return;
    const uintptr_t length = (last - first) / (count - 1) * count;
    next_ = last & ~uintptr_t{63};
    end_ = last + length;
    step_ = ((end_ - next_) / count + 64) & ~uintptr_t{63};
  }
  /// One record of the run was handled.
  void Handled() {
    const uintptr_t to = std::min(end_, next_ + step_);
    for (; next_ < to; next_ += 64) __builtin_prefetch(reinterpret_cast<const void*>(next_));
  }

 private:
  static constexpr uintptr_t kLongestRun = 1 << 20;
  uintptr_t next_ = 0;
  uintptr_t end_ = 0;
  uintptr_t step_ = 0;
};

void AppendHex(std::u16string& out, uint64_t value, bool upper, int min_digits) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char16_t buffer[16];
  int n = 0;
  do {
    buffer[n++] = static_cast<char16_t>(digits[value & 0xF]);
    value >>= 4;
  } while (value && n < 16);
  while (n < min_digits) buffer[n++] = u'0';
  while (n > 0) out.push_back(buffer[--n]);
}

void AppendDecimal(std::u16string& out, int value) {
  for (char c : std::to_string(value)) out.push_back(static_cast<char16_t>(c));
}

// The reference count of object while the caller holds one more reference to it: 2 means
// only the holder of the pointer (the cache) keeps it.
ULONG CountWithExtraReference(IUnknown* object) {
  const ULONG count = object->AddRef();
  object->Release();
  return count;
}

// A record on a heap, freed with the owner.
class HeapRecord {
 public:
  HeapRecord(HANDLE heap, PZPERSIST record) : heap_(heap), record_(record) {}
  ~HeapRecord() {
    if (record_) ZPersistFree(heap_, record_);
  }
  HeapRecord(const HeapRecord&) = delete;
  HeapRecord& operator=(const HeapRecord&) = delete;
  PZPERSIST Get() const { return record_; }

 private:
  HANDLE heap_;
  PZPERSIST record_;
};

// A sealed record of the fields the factory fills itself: Mask ZMASK_ALL_REQUIRED, the
// identifiers given, all dates 0, and name as the Name part.
PZPERSIST MakeRecord(HANDLE heap, REFZID id, REFZID state, REFZID parent, REFZID class_id,
                     uint32_t attributes, std::u16string_view name) {
  const auto name_bytes = static_cast<uint32_t>(name.size() * 2);
  PZPERSIST record = ZPersistAlloc(heap, name_bytes, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  if (!record) return nullptr;
  record->Status = 0;
  record->Mask = ZMASK_ALL_REQUIRED;
  record->Id = id;
  record->State = state;
  record->Parent = parent;
  record->Class = class_id;
  record->Attributes = attributes;
  ZPersistSetName(record, name.data(), name_bytes);
  ZPersistSetCheckSum(record);
  return record;
}

// Sorts items by an address that key gives, in time linear in their number: least
// significant digit first, over the bits in which the addresses differ, in as few passes of
// at most twelve bits as they need (digits of even width: the fewer the buckets a pass
// writes to, the more of them stay in the processor's cache). With ignored_bits, addresses
// that differ only in their lowest ignored_bits bits count as equal (and keep their order):
// enough when only the nearness of what is next in memory matters.
template <class T, class Key>
void SortByAddress(std::vector<T>& items, Key key, unsigned ignored_bits = 0) {
  if (items.size() < 2) return;
  uintptr_t low = UINTPTR_MAX, high = 0;
  for (const T& item : items) {
    low = std::min(low, key(item));
    high = std::max(high, key(item));
  }
  uintptr_t differing = 0;
  for (const T& item : items) differing |= key(item) - low;
  differing &= ~((uintptr_t{1} << ignored_bits) - 1);
  if (!differing) return;
  const unsigned shift = static_cast<unsigned>(__builtin_ctzll(differing));
  const unsigned bits = 64 - static_cast<unsigned>(__builtin_clzll((high - low) >> shift));
  constexpr unsigned kMaxDigitBits = 12;
  const unsigned passes = (bits + kMaxDigitBits - 1) / kMaxDigitBits;
  const unsigned digit_bits = (bits + passes - 1) / passes;
  const size_t digits = size_t{1} << digit_bits;
  std::vector<T> sorted(items.size());
  std::vector<size_t> starts(digits);
  for (unsigned done = 0; done < bits; done += digit_bits) {
    const auto digit = [&](const T& item) { return ((key(item) - low) >> (shift + done)) & (digits - 1); };
    std::fill(starts.begin(), starts.end(), 0);
    for (const T& item : items) ++starts[digit(item)];
    size_t sum = 0;
    for (size_t& start : starts) sum += std::exchange(start, sum);
    for (T& item : items) sorted[starts[digit(item)]++] = std::move(item);
    items.swap(sorted);
  }
}

// References to live objects, let go of in the list's order when this goes.
struct HeldObjects {
  HeldObjects() = default;
  HeldObjects(const HeldObjects&) = delete;
  HeldObjects& operator=(const HeldObjects&) = delete;
  ~HeldObjects() {
    for (ILiveObject* live : list) live->Data()->Release();
  }
  std::vector<ILiveObject*> list;
};

// References to objects, let go of in the list's order when this goes; the reference count
// of the objects a few places on is loaded meanwhile.
struct HeldLinks {
  HeldLinks() = default;
  HeldLinks(const HeldLinks&) = delete;
  HeldLinks& operator=(const HeldLinks&) = delete;
  ~HeldLinks() {
    for (size_t i = 0; i < list.size(); ++i) {
      if (i + kSlotsAhead < list.size()) PrefetchCount(list[i + kSlotsAhead]);
      list[i]->Release();
    }
  }
  std::vector<IZObject*> list;
};

// Links are let go of in runs of 256 KiB of memory: within a run their order does not matter
// (the run's lines stay in the processor's cache), and the sort has that many fewer bits to order.
constexpr unsigned kLinkRunBits = 18;

// Groups items by the run of kGroupSlots table slots that their home falls in (one stable
// counting pass: items of one slot keep their order): the table's part of a group stays in
// the processor's cache while the group's items are worked through. *starts gets where each
// of the groups begins, and its last entry the number of items.
constexpr unsigned kGroupShift = 14;  // 16,384 slots a group
template <class T, class Home>
void GroupBySlot(std::vector<T>& items, Home home, size_t groups, std::vector<size_t>* starts) {
  starts->assign(groups + 1, 0);
  for (const T& item : items) ++(*starts)[home(item) >> kGroupShift];
  size_t sum = 0;
  for (size_t& start : *starts) sum += std::exchange(start, sum);
  std::vector<size_t> next(starts->begin(), starts->end() - 1);
  std::vector<T> grouped(items.size());
  for (T& item : items) grouped[next[home(item) >> kGroupShift]++] = std::move(item);
  items.swap(grouped);
}

Bstr IdText(REFZID id) {
  Bstr text;
  ZIdToText(id, text.Out(), true);
  return text;
}

}  // namespace

HRESULT CreateZObjectFactory(IUnknown* outer, REFIID riid, void** out) {
  return CZObjectFactory::CreateInstance(outer, riid, out);
}

// The records of one LoadObjects call: in arrival order, and the first record of each
// identifier.
struct CZObjectFactory::Batch {
  Batch() = default;
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  ~Batch() {
    for (PZPERSIST copy : copies) {
      if (copy) HeapFree(copies_heap, 0, copy);
    }
  }

  std::vector<PZPERSIST> list;
  // Whether each record's Status has ZSTATUS_DEPENDENCY, noted as the records arrive, so that
  // following a link does not read the linked record again.
  std::vector<bool> dependency;
  // Each record's copy on the record heap (CopyRecord), made as the record arrived and was
  // still in the processor's cache, when the record was sound (and, for a cached load, its
  // identifier not cached): the copy the new object keeps. Null for the other records. The
  // objects take theirs; what is left (a record that failed, or a second record of an
  // identifier) is freed with the batch.
  std::vector<PZPERSIST> copies;
  HANDLE copies_heap = nullptr;
  // For a cached load: whether each record's identifier was cached when it arrived.
  std::vector<bool> cached;
  // For a cached load: whether the records can be made in any order, which LoadCachedInBulk
  // takes for granted: the class and format of every record were cached when it arrived, no
  // record refreshes a cached class (which would change how the records after it are made),
  // and no placeholder waits for its record.
  bool bulk = false;

  void Add(PZPERSIST record) {
    list.push_back(record);
    dependency.push_back((record->Status & ZSTATUS_DEPENDENCY) != 0);
  }

  /// The first record of id in the batch. The index is built on first use: loads whose
  /// classes are cached never need it.
  std::optional<size_t> IndexOf(REFZID id) {
    if (!indexed_) {
      first_.reserve(list.size());
      // Each insertion lands anywhere in a large index: the records' identifiers and then
      // their slots are loaded ahead.
      for (size_t i = 0; i < list.size(); ++i) {
        if (i + 2 * kSlotsAhead < list.size()) __builtin_prefetch(&list[i + 2 * kSlotsAhead]->Id);
        if (i + kSlotsAhead < list.size()) first_.Prefetch(list[i + kSlotsAhead]->Id);
        bool inserted = false;
        size_t& index = first_.try_emplace(list[i]->Id, &inserted);
        if (inserted) index = i;
      }
      indexed_ = true;
    }
    const size_t* index = first_.find(id);
    if (!index) return std::nullopt;
    return *index;
  }
  // The links of a record, in the order a load without the cache follows them.
  enum Link : uint32_t { kState, kLockState, kParent, kChild, kLinks };
  static constexpr uint32_t kNoRecord = UINT32_MAX;
  /// Where the links of every record lead in the batch: for record i, entry i * kLinks + link
  /// is the first record of the identifier linked to, or kNoRecord when the link is not taken
  /// (a state or lock state that is the record's own Id, a null parent or child, a lock state
  /// the Mask leaves out) or leads outside the batch. The identifiers are looked up in the
  /// order of their slots in a table of the batch made in that order, so that a large batch
  /// goes through it nearly in order.
  std::vector<uint32_t> LinkTargets() const {
    const size_t n = list.size();
    struct Key {
      ZID id;
      uint32_t home;
      uint32_t at;  // the record (for identifiers) or the record's link
    };
    ZIdMap<uint32_t> first;
    first.reserve(n);
    // Kept apart so that none of them outgrows the room made for it.
    std::vector<Key> ids, states, parents, others;
    ids.reserve(n);
    states.reserve(n);
    parents.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      if (i + kSlotsAhead < n) PrefetchHeader(list[i + kSlotsAhead]);
      const ZPERSIST& r = *list[i];
      const auto at = [&](Link link) { return static_cast<uint32_t>(i * kLinks + link); };
      ids.push_back({r.Id, static_cast<uint32_t>(first.Home(r.Id)), static_cast<uint32_t>(i)});
      if (!InlineIsEqualZID(r.State, r.Id)) states.push_back({r.State, static_cast<uint32_t>(first.Home(r.State)), at(kState)});
      if ((r.Mask & ZMASK_LOCKSTATE) && !IsNullId(r.LockState) && !InlineIsEqualZID(r.LockState, r.Id))
        others.push_back({r.LockState, static_cast<uint32_t>(first.Home(r.LockState)), at(kLockState)});
      if (!IsNullId(r.Parent)) parents.push_back({r.Parent, static_cast<uint32_t>(first.Home(r.Parent)), at(kParent)});
      if (!IsNullId(r.Child)) others.push_back({r.Child, static_cast<uint32_t>(first.Home(r.Child)), at(kChild)});
    }
    const auto by_home = [](const Key& key) { return uintptr_t{key.home}; };
    // The sort keeps the records of one identifier in order: the first one is inserted.
    SortByAddress(ids, by_home);
    for (const Key& key : ids) {
      bool inserted = false;
      uint32_t& index = first.try_emplace(key.id, &inserted);
      if (inserted) index = key.at;
    }
    ids = {};
    std::vector<uint32_t> targets(n * kLinks, kNoRecord);
    for (std::vector<Key>* keys : {&states, &parents, &others}) {
      SortByAddress(*keys, by_home);
      for (size_t k = 0; k < keys->size(); ++k) {
        if (k + kSlotsAhead < keys->size()) __builtin_prefetch(&targets[(*keys)[k + kSlotsAhead].at], 1);
        const Key& key = (*keys)[k];
        if (const uint32_t* index = first.find(key.id)) targets[key.at] = *index;
      }
      *keys = {};
    }
    return targets;
  }

 private:
  ZIdMap<size_t> first_;
  bool indexed_ = false;
};

bool CZObjectFactory::DiagramNameLess::Less(BSTR a, BSTR b) {
  return VarBstrCmp(a, b, LOCALE_USER_DEFAULT, 0) == VARCMP_LT;
}

// ---------------------------------------------------------------------------------------------
// Life

CZObjectFactory::CZObjectFactory() {
  InitializeCriticalSection(&lock_);
}

CZObjectFactory::~CZObjectFactory() {
  {
    ScopedCriticalSection guard(&lock_);
    try {
      Clear();
    } catch (...) {
      Trace("catch: CZObjectFactory::FinalRelease");
    }
    // Objects that outlive the factory keep the heap their records are on; it goes with the
    // last of them.
    if (std::shared_ptr<RecordHeap> heap = std::move(heap_); heap && heap.use_count() == 1) {
      HRESULT hr = heap->Destroy();
      if (FAILED(hr)) Trace("HeapDestroy: CZObjectFactory::FinalRelease hr=0x%X", hr);
    }
  }
  debug_log_ = nullptr;
  DeleteCriticalSection(&lock_);
}

HRESULT CZObjectFactory::FinalConstruct() {
  heap_ = RecordHeap::Create();
  if (!heap_) {
    const DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(static_cast<LONG>(error)) : E_OUTOFMEMORY;
  }
  return CreateSysObjects();
}

HRESULT CZObjectFactory::CreateSysObjects() {
  Trace("begin: CZObjectFactory::_CreateSysObjects");
  ScopedCriticalSection guard(&lock_);
  const HANDLE heap = HeapHandle();
  HRESULT hr = [&]() -> HRESULT {
    // The administration state and the root folder exist first, so that the classes below
    // find their state and parent.
    CacheEntry admin_entry, root_entry;
    HRESULT hr = CreateLiveObject(ZObjectKind::kObject, &admin_entry.object, &admin_entry.live);
    if (FAILED(hr)) return hr;
    hr = CreateLiveObject(ZObjectKind::kObject, &root_entry.object, &root_entry.live);
    if (FAILED(hr)) return hr;
    admin_entry.live->SetRecordHeap(heap_);
    root_entry.live->SetRecordHeap(heap_);
    hr = CacheObject(kZIdAdminState, admin_entry);
    if (FAILED(hr)) return hr;
    hr = CacheObject(kZIdRootFolder, root_entry);
    if (FAILED(hr)) return hr;
    const ComPtr<IZObject>& admin = admin_entry.object;
    const ComPtr<IZObject>& root = root_entry.object;

    ComPtr<IZObject> adm_class, fld_class;
    for (const SystemClass& row : kSystemClasses) {
      HeapRecord record(
          heap, MakeRecord(heap, row.id, kZIdAdminState, row.parent, row.id, row.attributes, row.name));
      if (!record.Get()) return E_OUTOFMEMORY;
      ComPtr<IZObject> class_object;
      hr = CreateObject(record.Get(), class_object.Out());
      if (FAILED(hr)) return hr;
      if (InlineIsEqualZID(row.id, ZKEY_ADM)) adm_class = class_object;
      if (InlineIsEqualZID(row.id, ZKEY_FLD)) fld_class = class_object;
    }

    IZDataObject* admin_data = admin_entry.live->Data();
    IZDataObject* root_data = root_entry.live->Data();
    hr = admin_data->SetClass(adm_class.Get());
    if (SUCCEEDED(hr)) hr = admin_data->SetState(admin.Get());
    if (SUCCEEDED(hr)) hr = admin_data->SetParent(root.Get());
    if (SUCCEEDED(hr)) hr = root_data->SetClass(fld_class.Get());
    if (SUCCEEDED(hr)) hr = root_data->SetState(admin.Get());
    if (FAILED(hr)) return hr;

    // The data of the root folder, then of the administration state.
    IZDataObject* targets[] = {root_data, admin_data};
    static_assert(std::size(kSystemObjects) == std::size(targets));
    for (size_t i = 0; i < std::size(kSystemObjects); ++i) {
      const SystemObject& row = kSystemObjects[i];
      HeapRecord record(heap, MakeRecord(heap, row.id, row.state, row.parent, row.class_id, row.attributes, row.name));
      if (!record.Get()) return E_OUTOFMEMORY;
      hr = targets[i]->SetData(record.Get());
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }();
  Trace("end: CZObjectFactory::_CreateSysObjects hr=0x%x", hr);
  return hr;
}

// ---------------------------------------------------------------------------------------------
// Tracing

void CZObjectFactory::TraceLine(const char* format, ...) {
  ComPtr<IZDebug> log;
  {
    ScopedCriticalSection guard(&lock_);
    log = debug_log_;
  }
  if (!log) return;
  std::u16string line;
  va_list args;
  va_start(args, format);
  for (const char* p = format; *p && line.size() < kTraceLimit; ++p) {
    if (*p != '%' || !p[1]) {
      line.push_back(static_cast<char16_t>(*p));
      continue;
    }
    switch (*++p) {
      case 'p':
        AppendHex(line, reinterpret_cast<uintptr_t>(va_arg(args, void*)), true, 16);
        break;
      case 'x':
        AppendHex(line, va_arg(args, unsigned), false, 1);
        break;
      case 'X':
        AppendHex(line, va_arg(args, unsigned), true, 1);
        break;
      case 'i':
        AppendDecimal(line, va_arg(args, int));
        break;
      case 's': {
        const char16_t* text = va_arg(args, const char16_t*);
        line.append(text ? std::u16string_view(text, StrLen16(text)) : std::u16string_view(u"(null)"));
        break;
      }
      default:
        line.push_back(static_cast<char16_t>(*p));
        break;
    }
  }
  va_end(args);
  if (line.size() > kTraceLimit) line.resize(kTraceLimit);
  Bstr message(line);
  log->DebugLog(message.Get());
}

// ---------------------------------------------------------------------------------------------
// Making objects

ComPtr<IZObject> CZObjectFactory::Cached(REFZID id) const {
  ScopedCriticalSection guard(&lock_);
  const CacheEntry* entry = cache_.find(id);
  return entry ? entry->object : nullptr;
}

HRESULT CZObjectFactory::ChooseKind(const ZPERSIST* record, ZObjectKind* kind, IZObject** class_object,
                                    FewObjects* classes) {
  if ((record->Mask & kMaskToMake) != kMaskToMake) {
    Trace("end: CZObjectFactory::_CreateObject hr=E_INVALIDARG");
    return E_INVALIDARG;
  }
  if (!heap_) return RaiseZ(ZE_NO_RECORD_HEAP);

  *kind = ZObjectKind::kClass;
  *class_object = nullptr;
  if (InlineIsEqualZID(record->Id, record->Class)) return S_OK;
  IZObject* found = nullptr;
  ULONG_PTR attributes = 0;
  if (const FewObjects::Row* known = classes ? classes->Find(record->Class) : nullptr) {
    found = known->object;
    attributes = known->value;
  } else {
    const CacheEntry* class_entry = cache_.find(record->Class);
    if (!class_entry) {
      RaiseZWithId(ZLV_E_OBJECT_CLASS_NO_EXISTS, record->Class);
      Trace("end: CZObjectFactory::_CreateObject (2) hr=ZLV_E_OBJECT_CLASS_NO_EXISTS");
      return ZLV_E_OBJECT_CLASS_NO_EXISTS;
    }
    HRESULT hr = class_entry->object->GetLong(ZMASK_ATTRIBUTES, &attributes);
    if (FAILED(hr)) {
      Trace("end: CZObjectFactory::_CreateObject (4) hr=0x%x", hr);
      return hr;
    }
    found = class_entry->object.Get();
    if (classes) classes->Add(record->Class, found, attributes);
  }
  // A class that is both standard and association makes relations of records with a Child
  // and plain objects of records without.
  if ((attributes & ZATTRIBUTES_ASSOCIATION) && !IsNullId(record->Child)) {
    *kind = ZObjectKind::kRelation;
  } else if ((attributes & ZATTRIBUTES_STANDARD) && IsNullId(record->Child)) {
    *kind = ZObjectKind::kObject;
  } else {
    Trace("end: CZObjectFactory::_CreateObject (3) hr=E_INVALIDARG");
    return E_INVALIDARG;
  }
  *class_object = found;
  return S_OK;
}

HRESULT CZObjectFactory::CreateObjectFromRecord(const ZPERSIST* record, CacheEntry* made,
                                                const ILiveObject::Links& links, PZPERSIST* copy) {
  Trace("begin: CZObjectFactory::_CreateObject ppersist=0x%p", record);
  ZObjectKind kind;
  IZObject* class_object;
  if (HRESULT hr = ChooseKind(record, &kind, &class_object); FAILED(hr)) return hr;
  return MakeObject(record, kind, class_object, made, links, copy);
}

HRESULT CZObjectFactory::MakeObject(const ZPERSIST* record, ZObjectKind kind, IZObject* class_object,
                                    CacheEntry* made, const ILiveObject::Links& links, PZPERSIST* copy) {
  IZObject* format = nullptr;
  if ((record->Mask & ZMASK_FORMAT) && !IsNullId(record->Format)) {
    if (const CacheEntry* entry = cache_.find(record->Format)) format = entry->object.Get();
  }
  CacheEntry object;
  HRESULT hr = CreateLiveObject(kind, &object.object, &object.live);
  if (SUCCEEDED(hr))
    hr = object.live->Initialize(heap_, const_cast<PZPERSIST>(record), class_object, format, links, copy);
  if (SUCCEEDED(hr) && (record->Mask & ZMASK_FORMAT) && !IsNullId(record->Format) && !format) {
    hr = RaiseZWithId(ZE_FORMAT_NOT_CACHED, record->Format);
  }
  Trace("end: CZObjectFactory::_CreateObject (4) hr=0x%x", hr);
  if (SUCCEEDED(hr)) *made = std::move(object);
  return hr;
}

HRESULT CZObjectFactory::CacheObject(REFZID id, CacheEntry object) {
  // The reference is taken (above, by the copy) before the slot is written: an atomic
  // increment waits for earlier stores, and the slot is likely not in the cache.
  bool inserted = false;
  CacheEntry& entry = cache_.try_emplace(id, &inserted);
  if (!inserted) return RaiseZ(ZE_OBJECT_EXISTS);
  entry = std::move(object);
  return S_OK;
}

HRESULT CZObjectFactory::CreateUnknownObject(REFZID id, REFZID parent, HRESULT code,
                                             ComPtr<IZObject>* object) {
  ComPtr<IZObject> unknown_class = Cached(ZKEY_UNKNOWN);
  if (!unknown_class) return RaiseZWithId(code, id);
  Bstr name;
  HRESULT hr = unknown_class->GetName(ZMASK_ID, ZDISPNAME_NORMAL, name.Out());
  if (FAILED(hr)) return hr;
  const HANDLE heap = HeapHandle();
  // A placeholder never names itself as its parent (the placeholder of the root folder).
  const ZID& placeholder_parent = InlineIsEqualZID(parent, id) ? GUID_NULL : parent;
  HeapRecord record(heap, MakeRecord(heap, id, kZIdAdminState, placeholder_parent, ZKEY_UNKNOWN,
                                     kPlaceholderAttributes, name.View()));
  if (!record.Get()) return E_OUTOFMEMORY;
  ComPtr<IZObject> placeholder;
  hr = CreateObject(record.Get(), placeholder.Out());
  if (FAILED(hr)) return hr;
  placeholders_.try_emplace(id);
  *object = std::move(placeholder);
  return S_OK;
}

void CZObjectFactory::NoteReferrer(REFZID id, REFZID referrer) {
  // Who links to a placeholder is noted, so that the object of the real record can take its
  // place in their links when it arrives.
  if (placeholders_.empty()) return;
  auto it = placeholders_.find(id);
  if (it != placeholders_.end() && (it->second.empty() || !InlineIsEqualZID(it->second.back(), referrer))) {
    it->second.push_back(referrer);
  }
}

HRESULT CZObjectFactory::ResolveLinks(IZObject* object, ILiveObject* live, PZPERSIST record, bool apply,
                                      ILiveObject::Links* resolved, const ILiveObject::Links* cached) {
  Trace("begin: CZObjectFactory::_SetData pObject=0x%p ppersist=0x%p", object, record);
  IZDataObject* data = live->Data();
  // The setters below take the object lock once for all.
  live->LockObject();
  HRESULT hr = apply ? data->SetData(record) : S_OK;
  // The links are found first and set together; those found before a failure are set.
  ILiveObject::Links found;
  ComPtr<IZObject> placeholders[kLinkCount];
  if (cached && !apply && placeholders_.empty()) {
    // All of them were found ahead and no placeholder notes its referrers: the record's
    // header, which has likely left the processor's cache, is not read again.
    found = *cached;
  } else {
    FindOrMakeLinks(*record, cached, &hr, &found, placeholders);
  }
  const HRESULT set = live->SetLinks(found);
  if (SUCCEEDED(hr)) hr = set;
  if (resolved) *resolved = found;
  live->UnlockObject();
  Trace("end: CZObjectFactory::_SetData hr=0x%x", hr);
  return hr;
}

void CZObjectFactory::FindOrMakeLinks(const ZPERSIST& r, const ILiveObject::Links* cached, HRESULT* result,
                                      ILiveObject::Links* found,
                                      ComPtr<IZObject> (&placeholders)[kLinkCount]) {
  HRESULT& hr = *result;
  struct Link {
    bool taken;
    const ZID& target;
    const ZID& placeholder_parent;
    HRESULT code;
    IZObject* ILiveObject::Links::*slot;
  };
  const NamedLinks named = LinksNamedBy(r);
  const Link links[] = {
      {named.state, r.State, kZIdAdminState, ZE_STATE_NOT_CACHED, &ILiveObject::Links::state},
      {named.parent, r.Parent, kZIdRootFolder, ZE_PARENT_NOT_CACHED, &ILiveObject::Links::parent},
      {named.child, r.Child, kZIdRootFolder, ZE_CHILD_NOT_CACHED, &ILiveObject::Links::child},
      {named.lock_state, r.LockState, kZIdAdminState, ZE_LOCKSTATE_NOT_CACHED, &ILiveObject::Links::lock_state},
  };
  static_assert(std::size(links) == kLinkCount);
  for (size_t k = 0; k < std::size(links); ++k) {
    const Link& link = links[k];
    if (FAILED(hr)) break;
    if (!link.taken) continue;
    IZObject* target = nullptr;
    if (cached) {
      target = (*cached).*link.slot;
    } else if (const CacheEntry* entry = cache_.find(link.target)) {
      target = entry->object.Get();
    } else {
      hr = CreateUnknownObject(link.target, link.placeholder_parent, link.code, &placeholders[k]);
      if (FAILED(hr)) break;
      target = placeholders[k].Get();
    }
    NoteReferrer(link.target, r.Id);
    (*found).*link.slot = target;
  }
}

HRESULT CZObjectFactory::ResolvePlaceholder(PZPERSIST record, CacheEntry* object) {
  const ZID id = record->Id;
  // The real record of the placeholder's kind (the usual case) fills the placeholder itself,
  // so that whoever holds it (collections, callers, the links of cached objects) sees the
  // real data.
  Trace("begin: CZObjectFactory::_CreateObject ppersist=0x%p", record);
  ZObjectKind kind;
  IZObject* class_object;
  HRESULT hr = ChooseKind(record, &kind, &class_object);
  if (FAILED(hr)) return hr;
  if (kind == object->live->Kind()) {
    IZObject* format = nullptr;
    if ((record->Mask & ZMASK_FORMAT) && !IsNullId(record->Format)) {
      const CacheEntry* entry = cache_.find(record->Format);
      if (!entry) {
        hr = RaiseZWithId(ZE_FORMAT_NOT_CACHED, record->Format);
        Trace("end: CZObjectFactory::_CreateObject (4) hr=0x%x", hr);
        return hr;
      }
      format = entry->object.Get();
    }
    hr = object->live->Refill(record, class_object, format);
    Trace("end: CZObjectFactory::_CreateObject (4) hr=0x%x", hr);
    if (SUCCEEDED(hr)) placeholders_.erase(id);
    return hr;
  }

  // Another kind (a class or a relation) needs another object: it takes the placeholder's
  // place in the cache and in the links of the cached objects that named the identifier.
  CacheEntry fresh;
  hr = MakeObject(record, kind, class_object, &fresh);
  if (FAILED(hr)) return hr;
  cache_[id] = fresh;
  ++placeholders_replaced_;
  std::vector<ZID> referrers;
  if (auto it = placeholders_.find(id); it != placeholders_.end()) {
    referrers = std::move(it->second);
    placeholders_.erase(it);
  }
  for (const ZID& referrer_id : referrers) {
    const CacheEntry* referrer = cache_.find(referrer_id);
    if (!referrer) continue;
    IZDataObject* data = referrer->live->Data();
    PZPERSIST held = nullptr;
    if (FAILED(data->GetData(nullptr, &held)) || !held) continue;
    if ((held->Mask & ZMASK_STATE) && InlineIsEqualZID(held->State, id)) data->SetState(fresh.object.Get());
    if ((held->Mask & ZMASK_PARENT) && InlineIsEqualZID(held->Parent, id))
      data->SetParent(fresh.object.Get());
    if ((held->Mask & ZMASK_CHILD) && InlineIsEqualZID(held->Child, id)) data->SetChild(fresh.object.Get());
    if ((held->Mask & ZMASK_LOCKSTATE) && InlineIsEqualZID(held->LockState, id)) {
      data->SetLockState(fresh.object.Get());
    }
  }
  // Whoever still holds the placeholder keeps it with its last data.
  *object = std::move(fresh);
  return S_OK;
}

bool CZObjectFactory::FindCachedLinks(const ZPERSIST& r, ILiveObject::Links* links) const {
  struct Link {
    bool taken;
    const ZID& target;
    IZObject** slot;
  };
  const NamedLinks named = LinksNamedBy(r);
  const Link kLinks[] = {
      {named.state, r.State, &links->state},
      {named.parent, r.Parent, &links->parent},
      {named.child, r.Child, &links->child},
      {named.lock_state, r.LockState, &links->lock_state},
  };
  for (const Link& link : kLinks) {
    if (!link.taken) continue;
    const CacheEntry* entry = cache_.find(link.target);
    if (!entry) return false;
    *link.slot = entry->object.Get();
  }
  return true;
}

void CZObjectFactory::NoteReferrers(const ZPERSIST& r) {
  if (placeholders_.empty()) return;
  const NamedLinks named = LinksNamedBy(r);
  if (named.state) NoteReferrer(r.State, r.Id);
  if (named.parent) NoteReferrer(r.Parent, r.Id);
  if (named.child) NoteReferrer(r.Child, r.Id);
  if (named.lock_state) NoteReferrer(r.LockState, r.Id);
}

bool CZObjectFactory::CachedLinks(const ZPERSIST& r, ILiveObject::Links* links) {
  if (!FindCachedLinks(r, links)) return false;
  NoteReferrers(r);
  return true;
}

HRESULT CZObjectFactory::CreateOrRefresh(PZPERSIST record, CacheEntry* object, bool* linked,
                                         ILiveObject::Links* made_links, PZPERSIST* copy) {
  if (linked) *linked = false;
  if (!(record->Mask & ZMASK_ID)) return E_INVALIDARG;
  if (const CacheEntry* cached = cache_.find(record->Id)) {
    *object = *cached;
    if (!placeholders_.empty() && placeholders_.count(record->Id)) return ResolvePlaceholder(record, object);
    return object->live->Data()->SetData(record);
  }
  // A new object whose links all lead to cached objects is linked as it is made.
  ILiveObject::Links links;
  if (linked) *linked = CachedLinks(*record, &links);
  HRESULT hr = CreateObjectFromRecord(record, object, linked && *linked ? links : ILiveObject::Links(), copy);
  if (FAILED(hr)) return hr;
  if (made_links && linked && *linked) *made_links = links;
  return CacheObject(record->Id, *object);
}

HRESULT STDMETHODCALLTYPE CZObjectFactory::CreateObject(PZPERSIST record, IZObject** value) {
  return CreateFrom(record, nullptr, value);
}

HRESULT STDMETHODCALLTYPE CZObjectFactory::GetRecordHeap(void** heap) { return GetHeap(heap); }

HRESULT STDMETHODCALLTYPE CZObjectFactory::CreateObjectTaking(PZPERSIST* record, IZObject** value) {
  if (value) *value = nullptr;
  if (!record || !*record) return E_POINTER;
  return CreateFrom(*record, record, value);
}

bool CZObjectFactory::CanTake(const ZPERSIST* record) const {
  // The object frees its record on the record heap and reads its parts right after the
  // header: the block must be one of that heap's, large enough for what the record claims.
  if (!heap_ || record->SizeOf != kZPersistHeaderSize || ZPersistIsCorrupt(record)) return false;
  const SIZE_T size = HeapSize(heap_->handle(), 0, record);
  return size != static_cast<SIZE_T>(-1) && size >= uint64_t{kZPersistFixedSize} + record->CheckSum;
}

HRESULT CZObjectFactory::CreateFrom(PZPERSIST record, PZPERSIST* take, IZObject** value) {
  Trace("begin: CZObjectFactory::CreateObject ppersist=0x%p", record);
  if (value) *value = nullptr;
  if (!record || !(record->Mask & ZMASK_ID)) {
    Trace("end: CZObjectFactory::CreateObject hr=E_INVALIDARG");
    return E_INVALIDARG;
  }
  ScopedCriticalSection guard(&lock_);
  const ZID id = record->Id;
  HRESULT hr;
  CacheEntry object;
  if (const CacheEntry* cached = cache_.find(id); cached && !placeholders_.count(id)) {
    // A cached object keeps its class and format: the record updates its data and links.
    object = *cached;
    hr = ResolveLinks(object.object.Get(), object.live, record, true);
    Trace("end: CZObjectFactory::CreateObject (1) hr=0x%x", hr);
  } else {
    // A record handed over for a new object becomes its own, set as a copy would be (see
    // CopyRecord); a placeholder's record is applied to it instead.
    PZPERSIST own = nullptr;
    if (take && !cache_.contains(id) && CanTake(record)) {
      record->CheckSumSizeOf = 4;
      record->Reserved = 0;
      own = record;
    }
    const bool offered = own != nullptr;
    hr = CreateOrRefresh(record, &object, nullptr, nullptr, offered ? &own : nullptr);
    if (offered && !own) *take = nullptr;
    // The record was applied when the object was made; its links remain.
    if (SUCCEEDED(hr)) hr = ResolveLinks(object.object.Get(), object.live, record, false);
    if (SUCCEEDED(hr)) object.object = Cached(id);
    Trace("end: CZObjectFactory::CreateObject (2) hr=0x%x", hr);
  }
  if (SUCCEEDED(hr) && value) *value = object.object.Detach();
  return hr;
}

HRESULT STDMETHODCALLTYPE CZObjectFactory::Find(REFZID id, IZObject** value) {
  Trace("begin: CZObjectFactory::Find pVal=0x%p", value);
  if (value) *value = nullptr;
  ComPtr<IZObject> object = Cached(id);
  if (!object) {
    Trace("end: CZObjectFactory::Find (1) hr=S_FALSE");
    return S_FALSE;
  }
  if (value) *value = object.Detach();
  Trace("end: CZObjectFactory::Find (2) hr=S_OK");
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Loading batches

void CZObjectFactory::PrefetchSlots(const ZPERSIST& r) const {
  cache_.Prefetch(r.Id);
  cache_.Prefetch(r.Parent);
  if (!IsNullId(r.Child)) cache_.Prefetch(r.Child);
}

void CZObjectFactory::PrefetchTargets(const ZPERSIST& r) const {
  for (const ZID* id : {&r.Parent, &r.Child}) {
    if (IsNullId(*id)) continue;
    if (const CacheEntry* entry = cache_.find(*id)) PrefetchCount(entry->object.Get());
  }
}

HRESULT CZObjectFactory::LoadCached(Batch& batch, std::vector<ComPtr<IZObject>>* objects,
                                    std::vector<HRESULT>* results, std::vector<ObjectLinks>* linked_to) {
  const size_t n = batch.list.size();
  objects->assign(n, nullptr);
  linked_to->assign(n, ObjectLinks());
  results->assign(n, S_OK);
  cache_.reserve(cache_.size() + n);
  enum : uint8_t { kWaiting, kMaking, kMade, kFailed };
  std::vector<uint8_t> state(n, kWaiting);
  std::vector<ILiveObject*> live(n, nullptr);
  std::vector<size_t> deferred;

  // Every record becomes (or refreshes) its cached object, linked as it is made when all its
  // links lead to cached objects; the others are linked once the whole batch is made. So
  // records of one batch may name each other in any order, in
  // cycles too, and each finds the object of the other instead of a placeholder. A record's
  // class and format must be cached before it is made; when the batch holds them, they are
  // made first. The walk keeps its own stack; a class or format that is being made further
  // up (a cycle) is not waited for, and the record then fails as one whose class or format is
  // not cached.
  struct Frame {
    size_t index;
    int stage;
  };
  std::vector<Frame> stack;
  for (size_t i = 0; i < n; ++i) {
    // Large batches name identifiers all over the cache, and each lookup would wait for
    // memory: the slots a record a little ahead will look up are loaded first, and, a little
    // later, the objects found in them (linking touches their reference counts).
    if (i + 2 * kSlotsAhead < n) PrefetchHeader(batch.list[i + 2 * kSlotsAhead]);
    if (i + kSlotsAhead < n) PrefetchSlots(*batch.list[i + kSlotsAhead]);
    if (i + kObjectsAhead < n) PrefetchTargets(*batch.list[i + kObjectsAhead]);
    if (state[i] != kWaiting) continue;
    stack.push_back({i, 0});
    while (!stack.empty()) {
      const Frame frame = stack.back();
      PZPERSIST record = batch.list[frame.index];
      if (frame.stage == 0) {
        if (state[frame.index] != kWaiting) {
          stack.pop_back();
          continue;
        }
        state[frame.index] = kMaking;
      }
      if (frame.stage < 2) {
        stack.back().stage = frame.stage + 1;
        const bool needs_class = frame.stage == 0;
        const ZID& needed = needs_class ? record->Class : record->Format;
        const bool relevant = needs_class ? !InlineIsEqualZID(record->Id, record->Class)
                                          : (record->Mask & ZMASK_FORMAT) && !IsNullId(record->Format);
        if (relevant && !cache_.contains(needed)) {
          std::optional<size_t> dependency = batch.IndexOf(needed);
          if (dependency && state[*dependency] == kWaiting) stack.push_back({*dependency, 0});
        }
        continue;
      }
      Trace("begin: CZObjectFactory::_Load ppersist=0x%p pVal=0x%p", record, nullptr);
      CacheEntry object;
      bool linked = false;
      ILiveObject::Links links;
      HRESULT hr = CreateOrRefresh(record, &object, &linked, &links,
                                   batch.copies.empty() ? nullptr : &batch.copies[frame.index]);
      if (SUCCEEDED(hr) && linked) (*linked_to)[frame.index] = {links.parent, links.child};
      // An object that could not be linked as it was made (a link to a record further on, or
      // an object that was cached already) is linked once the whole batch is made.
      if (SUCCEEDED(hr) && !linked) deferred.push_back(frame.index);
      Trace("end: CZObjectFactory::_Load hr=0x%x", hr);
      (*results)[frame.index] = hr;
      state[frame.index] = SUCCEEDED(hr) ? kMade : kFailed;
      (*objects)[frame.index] = std::move(object.object);
      live[frame.index] = object.live;
      stack.pop_back();
    }
  }

  // The deferred records are linked in their order. Their links are looked up first, apart
  // from the linking, so that the lookups can be read far ahead: each is a cache slot
  // anywhere in a large cache, and linking then touches the objects found, anywhere too.
  // A record whose links are not all cached yet is left to ResolveLinks, which makes their
  // placeholders in order; the placeholders made meanwhile add entries and change none, so
  // what was found ahead stays what the cache holds.
  if (!std::is_sorted(deferred.begin(), deferred.end())) std::sort(deferred.begin(), deferred.end());
  const size_t m = deferred.size();
  std::vector<ILiveObject::Links> found(m);
  std::vector<uint8_t> complete(m, 0);
  for (size_t k = 0; k < m; ++k) {
    if (k + 2 * kSlotsAhead < m) PrefetchHeader(batch.list[deferred[k + 2 * kSlotsAhead]]);
    if (k + kSlotsAhead < m) PrefetchSlots(*batch.list[deferred[k + kSlotsAhead]]);
    const size_t i = deferred[k];
    if (state[i] == kMade) complete[k] = FindCachedLinks(*batch.list[i], &found[k]);
  }
  for (size_t k = 0; k < m; ++k) {
    if (k + kObjectsAhead < m) {
      const ILiveObject::Links& ahead = found[k + kObjectsAhead];
      // The object's links lie past its first two lines. Its record's header is read again
      // only when placeholders note their referrers.
      const ILiveObject* object = live[deferred[k + kObjectsAhead]];
      PrefetchObject(object);
      __builtin_prefetch(reinterpret_cast<const char*>(object) + 128, 1);
      if (!placeholders_.empty()) PrefetchHeader(batch.list[deferred[k + kObjectsAhead]]);
      PrefetchCount(ahead.parent);
      PrefetchCount(ahead.child);
    }
    const size_t i = deferred[k];
    if (state[i] != kMade) continue;
    ILiveObject::Links links;
    (*results)[i] = ResolveLinks((*objects)[i].Get(), live[i], batch.list[i], false, &links,
                                 complete[k] ? &found[k] : nullptr);
    (*linked_to)[i] = {links.parent, links.child};
  }
  return S_OK;
}

// What a bulk load makes of each record as it arrives (MakeInBulk), while the record's header
// is in the processor's cache, for LoadCachedInBulk to cache and link: the new objects,
// unlinked, and what the cache is asked for each record. The homes of the identifiers are not
// known yet (the cache makes room for the batch once it has all of it): the hash of each is
// kept, from which its home follows.
struct CZObjectFactory::BulkObjects {
  BulkObjects() = default;
  BulkObjects(const BulkObjects&) = delete;
  BulkObjects& operator=(const BulkObjects&) = delete;
  ~BulkObjects() { Drop(); }

  // A new object to cache (the record's index), and an identifier a record links to.
  struct Insertion {
    ZID id;
    uint32_t hash;  // the low bits of the identifier's hash
    uint32_t index;
  };
  enum : uint32_t { kState, kParent, kChild, kLockState };
  struct Lookup {
    ZID id;
    uint32_t hash;
    uint32_t link;  // record index * 4 + which link
  };
  // The links found, and (for an indexed load) the records that made the parent and child
  // found: together, as the lookups write them in the order of the cache's slots.
  struct Found : ILiveObject::Links {
    uint32_t parent_record = Batch::kNoRecord;
    uint32_t child_record = Batch::kNoRecord;
  };

  /// Lets go of the objects made (each holds a reference for the cache besides its own) and
  /// of everything noted: the batch is loaded otherwise.
  void Drop() {
    for (ComPtr<IZObject>& object : objects) {
      if (object) object->Release();
    }
    objects = {};
    live = {};
    results = {};
    found = {};
    complete = {};
    insertions = {};
    parents = {};
    others = {};
    classes = FewObjects();
    states = FewObjects();
  }

  // By record: the new object, and the result of making it (S_OK for a record of a cached
  // identifier, which refreshes its object later).
  std::vector<ComPtr<IZObject>> objects;
  std::vector<ILiveObject*> live;
  std::vector<HRESULT> results;
  std::vector<Found> found;
  // Whether every link of the record was found (and so the record's header need not be read
  // again to link it).
  std::vector<uint8_t> complete;
  std::vector<Insertion> insertions;
  // Parents apart from the other links: at most one a record. The others are children, and
  // the few states and lock states that are not cached yet.
  std::vector<Lookup> parents, others;
  // Classes are looked up once for all their records, states and lock states likewise:
  // nothing changes them while the batch is made.
  FewObjects classes, states;
};

void CZObjectFactory::MakeInBulk(Batch& batch, size_t i, size_t id_hash, BulkObjects* made) {
  const PZPERSIST record = batch.list[i];
  made->objects.emplace_back();
  made->live.push_back(nullptr);
  made->results.push_back(S_OK);
  made->found.emplace_back();
  made->complete.push_back(1);
  if (!(record->Mask & ZMASK_ID)) {
    made->results[i] = E_INVALIDARG;
    return;
  }
  const auto hash = [](const ZID& id) { return static_cast<uint32_t>(ObjectCache::Hash(id)); };
  if (!batch.cached[i]) {
    CacheEntry object;
    ZObjectKind kind;
    IZObject* class_object;
    HRESULT hr = ChooseKind(record, &kind, &class_object, &made->classes);
    if (SUCCEEDED(hr))
      hr = MakeObject(record, kind, class_object, &object, ILiveObject::Links(), &batch.copies[i]);
    made->results[i] = hr;
    if (FAILED(hr)) return;
    // A reference of its own for the cache, taken while the object is in the processor's
    // cache (and once made holds the object, which lets go of both if what follows throws).
    made->objects[i] = std::move(object.object);
    made->live[i] = object.live;
    made->objects[i]->AddRef();
    made->insertions.push_back({record->Id, static_cast<uint32_t>(id_hash), static_cast<uint32_t>(i)});
  }
  // The links, while the header is in the processor's cache. States and lock states, which
  // few objects are, are mostly cached: they are looked up at once.
  const ZPERSIST& r = *record;
  BulkObjects::Found& found = made->found[i];
  const auto note = [&](const ZID& id, uint32_t which, IZObject* ILiveObject::Links::*slot, bool at_once) {
    if (at_once) {
      if (const FewObjects::Row* known = made->states.Find(id)) {
        found.*slot = known->object;
        return;
      }
      if (const CacheEntry* entry = cache_.find(id)) {
        found.*slot = entry->object.Get();
        made->states.Add(id, entry->object.Get());
        return;
      }
    }
    (which == BulkObjects::kParent ? made->parents : made->others)
        .push_back({id, hash(id), static_cast<uint32_t>(4 * i + which)});
  };
  const NamedLinks named = LinksNamedBy(r);
  if (named.state) note(r.State, BulkObjects::kState, &ILiveObject::Links::state, true);
  if (named.parent) note(r.Parent, BulkObjects::kParent, &ILiveObject::Links::parent, false);
  if (named.child) note(r.Child, BulkObjects::kChild, &ILiveObject::Links::child, false);
  if (named.lock_state) note(r.LockState, BulkObjects::kLockState, &ILiveObject::Links::lock_state, true);
}

HRESULT CZObjectFactory::LoadCachedInBulk(Batch& batch, BulkObjects& made,
                                          std::vector<ComPtr<IZObject>>* objects,
                                          std::vector<HRESULT>* results,
                                          std::vector<ObjectLinks>* linked_to) {
  const size_t n = batch.list.size();
  // 1. Every record whose identifier was not cached made a new object as it arrived,
  // unlinked, in order (a second record of one identifier made one too, which is dropped
  // below), and its links were noted.
  objects->swap(made.objects);
  results->swap(made.results);
  std::vector<ILiveObject*>& live = made.live;
  std::vector<BulkObjects::Found>& found = made.found;
  std::vector<uint8_t>& complete = made.complete;
  std::vector<BulkObjects::Insertion>& insertions = made.insertions;
  std::vector<BulkObjects::Lookup>& parents = made.parents;
  std::vector<BulkObjects::Lookup>& others = made.others;
  if (linked_to) linked_to->assign(n, ObjectLinks());
  // The slots are chosen once the cache has room for every new object: it does not grow
  // (and its slots do not move) until the objects are linked.
  cache_.reserve(cache_.size() + insertions.size());
  const size_t mask = cache_.slot_count() - 1;
  const auto home = [mask](const auto& item) { return size_t{item.hash} & mask; };

  // For an indexed load: the record that cached the object of each slot (kNoRecord where
  // the object was cached before), so that a link found in a slot tells which record of the
  // batch made the object linked to.
  std::vector<uint32_t> record_of_slot;
  if (linked_to) record_of_slot.assign(cache_.slot_count(), Batch::kNoRecord);

  // 2. The new objects are cached, and the links not found at once looked up, a run of the
  // cache's slots at a time: the run's part of the cache stays in the processor's cache while
  // its insertions and then its lookups go through it. Every identifier a lookup can find
  // was inserted by then (it has its home in the run, or an earlier one). Records of one
  // identifier keep their order: the first that made an object caches it, and the later
  // ones refresh it (their objects are dropped), as they would arriving after it. A record
  // with a link that is not cached is left to ResolveLinks, which makes the placeholders in
  // order.
  const size_t groups = (cache_.slot_count() >> kGroupShift) + 1;
  std::vector<size_t> insertions_at, parents_at, others_at;
  GroupBySlot(insertions, home, groups, &insertions_at);
  GroupBySlot(parents, home, groups, &parents_at);
  GroupBySlot(others, home, groups, &others_at);
  std::vector<uint8_t> refresh(n, 0);
  for (size_t i = 0; i < n; ++i) refresh[i] = batch.cached[i] && SUCCEEDED((*results)[i]);
  const auto look_up = [&](const std::vector<BulkObjects::Lookup>& lookups, size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) {
      if (k + kSlotsAhead < to) __builtin_prefetch(&found[lookups[k + kSlotsAhead].link / 4], 1);
      const BulkObjects::Lookup& lookup = lookups[k];
      const size_t i = lookup.link / 4;
      const size_t slot = cache_.FindSlot(lookup.id);
      if (slot == ObjectCache::kNoSlot) {
        complete[i] = 0;
        continue;
      }
      static constexpr IZObject* ILiveObject::Links::*kSlots[] = {
          &ILiveObject::Links::state, &ILiveObject::Links::parent, &ILiveObject::Links::child,
          &ILiveObject::Links::lock_state};
      found[i].*kSlots[lookup.link % 4] = cache_.ValueAt(slot).object.Get();
      if (record_of_slot.empty()) continue;
      if (lookup.link % 4 == BulkObjects::kParent) found[i].parent_record = record_of_slot[slot];
      if (lookup.link % 4 == BulkObjects::kChild) found[i].child_record = record_of_slot[slot];
    }
  };
  for (size_t group = 0; group < groups; ++group) {
    const size_t to = insertions_at[group + 1];
    for (size_t k = insertions_at[group]; k < to; ++k) {
      if (k + kSlotsAhead < insertions.size()) {
        __builtin_prefetch(&(*objects)[insertions[k + kSlotsAhead].index]);
        __builtin_prefetch(&live[insertions[k + kSlotsAhead].index]);
      }
      const BulkObjects::Insertion& insertion = insertions[k];
      bool inserted = false;
      const size_t slot = cache_.EmplaceSlot(insertion.id, &inserted);
      if (inserted) {
        CacheEntry& entry = cache_.ValueAt(slot);
        entry.object = ComPtr<IZObject>::Adopt((*objects)[insertion.index].Get());
        entry.live = live[insertion.index];
        if (!record_of_slot.empty()) record_of_slot[slot] = insertion.index;
      } else {
        (*objects)[insertion.index]->Release();
        (*objects)[insertion.index] = nullptr;
        live[insertion.index] = nullptr;
        refresh[insertion.index] = 1;
      }
    }
    look_up(parents, parents_at[group], parents_at[group + 1]);
    look_up(others, others_at[group], others_at[group + 1]);
  }
  insertions = {};
  parents = {};
  others = {};

  // 3. Records of cached identifiers (and later records of an identifier of the batch)
  // refresh their objects, in order.
  for (size_t i = 0; i < n; ++i) {
    if (!refresh[i]) continue;
    const CacheEntry* cached = cache_.find(batch.list[i]->Id);
    (*objects)[i] = cached->object;
    live[i] = cached->live;
    (*results)[i] = cached->live->Data()->SetData(batch.list[i]);
    if (FAILED((*results)[i])) live[i] = nullptr;
  }

  // 4. The objects are linked in order: those this load made without their lock (nobody
  // else reaches them while the factory's lock is held), refreshed ones under it.
  for (size_t i = 0; i < n; ++i) {
    if (i + kObjectsAhead < n && live[i + kObjectsAhead]) {
      const ILiveObject::Links& ahead = found[i + kObjectsAhead];
      PrefetchObject(live[i + kObjectsAhead]);
      PrefetchCount(ahead.parent);
      PrefetchCount(ahead.child);
      if (!complete[i + kObjectsAhead]) PrefetchHeader(batch.list[i + kObjectsAhead]);
    }
    if (!live[i]) continue;
    if (complete[i] && placeholders_.empty()) {
      // An object made by this load (not one refreshed) is reached by nobody else yet.
      (*results)[i] = refresh[i] ? live[i]->SetLinks(found[i]) : live[i]->LinkNew(found[i]);
      if (linked_to) {
        (*linked_to)[i] = {found[i].parent, found[i].child, found[i].parent_record, found[i].child_record};
      }
      continue;
    }
    ILiveObject::Links links;
    (*results)[i] = ResolveLinks((*objects)[i].Get(), live[i], batch.list[i], false, &links,
                                 complete[i] ? &found[i] : nullptr);
    if (linked_to) (*linked_to)[i] = {links.parent, links.child};
  }
  return S_OK;
}

HRESULT CZObjectFactory::CreateUncachedObject(PZPERSIST record, CacheEntry* object,
                                              const ILiveObject::Links& links, PZPERSIST* copy) {
  if (!(record->Mask & ZMASK_ID)) {
    Trace("end: CZObjectFactory::CreateObject hr=E_INVALIDARG");
    return E_INVALIDARG;
  }
  return CreateObjectFromRecord(record, object, links, copy);
}

HRESULT CZObjectFactory::LoadUncached(Batch& batch, std::vector<ComPtr<IZObject>>* objects,
                                      std::vector<HRESULT>* results, std::vector<ObjectLinks>* linked_to) {
  const size_t n = batch.list.size();
  objects->assign(n, nullptr);
  linked_to->assign(n, ObjectLinks());
  results->assign(n, S_OK);

  // Every record of the batch becomes one new object, linked to the objects of the records
  // it names (State, LockState, Parent, Child, in that order), as if each were made after
  // those it links to: each record is made once however often it is named, and a link to a
  // record that would be being made further up (a cycle) stays unset, so the objects never
  // hold each other in a cycle. Links to identifiers outside the batch stay unset, but a
  // link to a dependency record whose identifier is cached leads to the cached object.
  //
  // Which links are kept is found first, by that walk over the records' positions alone
  // (it keeps its own stack); then the objects are made in the order of the records, and
  // linked. So a large batch is read in order, whatever order its links go in.
  using Link = Batch::Link;
  constexpr uint32_t kLinks = Batch::kLinks;
  constexpr uint32_t kFromCache = Batch::kNoRecord - 1;
  std::vector<uint32_t> targets = batch.LinkTargets();
  std::vector<std::pair<uint32_t, IZObject*>> from_cache;
  {
    enum : uint8_t { kWaiting, kLoading, kLoaded };
    std::vector<uint8_t> state(n, kWaiting);
    struct Frame {
      uint32_t index;
      uint32_t stage;
    };
    std::vector<Frame> stack;
    for (size_t i = 0; i < n; ++i) {
      if (state[i] != kWaiting) continue;
      stack.push_back({static_cast<uint32_t>(i), 0});
      while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.stage == 0) {
          if (state[frame.index] != kWaiting) {
            stack.pop_back();
            continue;
          }
          state[frame.index] = kLoading;
        }
        if (frame.stage == kLinks) {
          state[frame.index] = kLoaded;
          stack.pop_back();
          continue;
        }
        const uint32_t slot = frame.stage++;
        uint32_t& linked = targets[size_t{frame.index} * kLinks + slot];
        if (linked == Batch::kNoRecord) continue;
        if (batch.dependency[linked]) {
          const ZPERSIST& r = *batch.list[frame.index];
          const ZID& target = slot == Link::kState       ? r.State
                              : slot == Link::kLockState ? r.LockState
                              : slot == Link::kParent    ? r.Parent
                                                         : r.Child;
          if (const CacheEntry* cached = cache_.find(target)) {
            from_cache.push_back({frame.index * kLinks + slot, cached->object.Get()});
            linked = kFromCache;
            continue;
          }
        }
        if (state[linked] == kLoaded) continue;
        if (state[linked] == kLoading) {
          linked = Batch::kNoRecord;
          continue;
        }
        stack.push_back({linked, 0});
      }
    }
  }

  std::vector<ILiveObject*> live(n, nullptr);
  for (size_t i = 0; i < n; ++i) {
    PZPERSIST record = batch.list[i];
    Trace("begin: CZObjectFactory::_Load ppersist=0x%p pVal=0x%p", record, nullptr);
    CacheEntry object;
    HRESULT hr = CreateUncachedObject(record, &object, ILiveObject::Links(),
                                      batch.copies.empty() ? nullptr : &batch.copies[i]);
    Trace("end: CZObjectFactory::_Load hr=0x%x", hr);
    (*results)[i] = hr;
    if (FAILED(hr)) continue;
    (*objects)[i] = std::move(object.object);
    live[i] = object.live;
  }

  // The objects linked to are anywhere among those made: where they lie is loaded a little
  // ahead, and then their reference counts, which linking writes.
  std::sort(from_cache.begin(), from_cache.end());
  size_t next_from_cache = 0;
  const auto target_of = [&](size_t i, uint32_t link) -> IZObject* {
    const uint32_t linked = targets[i * kLinks + link];
    if (linked == Batch::kNoRecord) return nullptr;
    if (linked == kFromCache) return nullptr;  // taken from from_cache
    return (*objects)[linked].Get();
  };
  for (size_t i = 0; i < n; ++i) {
    if (i + kSlotsAhead < n) {
      for (uint32_t link = 0; link < kLinks; ++link) {
        const uint32_t linked = targets[(i + kSlotsAhead) * kLinks + link];
        if (linked < kFromCache) __builtin_prefetch(&(*objects)[linked]);
      }
    }
    if (i + kObjectsAhead < n) {
      PrefetchObject(live[i + kObjectsAhead]);
      PrefetchCount(target_of(i + kObjectsAhead, Link::kParent));
      PrefetchCount(target_of(i + kObjectsAhead, Link::kChild));
    }
    ILiveObject::Links links;
    links.state = target_of(i, Link::kState);
    links.lock_state = target_of(i, Link::kLockState);
    links.parent = target_of(i, Link::kParent);
    links.child = target_of(i, Link::kChild);
    for (; next_from_cache < from_cache.size() && from_cache[next_from_cache].first / kLinks == i; ++next_from_cache) {
      static constexpr IZObject* ILiveObject::Links::*kSlots[] = {
          &ILiveObject::Links::state, &ILiveObject::Links::lock_state, &ILiveObject::Links::parent,
          &ILiveObject::Links::child};
      links.*kSlots[from_cache[next_from_cache].first % kLinks] = from_cache[next_from_cache].second;
    }
    if (!live[i]) continue;
    (*linked_to)[i] = {links.parent, links.child};
    if (!links.state && !links.lock_state && !links.parent && !links.child) continue;
    // The object was made by this load, and nobody else reaches it yet.
    (*results)[i] = live[i]->LinkNew(links);
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZObjectFactory::LoadObjects(IEnumZPERSIST* records, ZLoadOptions options,
                                                       IZObjects** value) {
  Trace("begin: CZObjectFactory::LoadObjects pEnum = 0x%p pVal=0x%p", records, value);
  if (!value) return E_POINTER;
  *value = nullptr;
  try {
    ComPtr<IZUpdateObjects> result;
    ComPtr<CZObjects> indexed;
    ComPtr<CZObjectsNoIndex> plain;
    HRESULT hr;
    if (options & zlvLoadIndexed) {
      hr = CZObjects::Create(&indexed);
      if (SUCCEEDED(hr)) result = indexed.Get();
    } else {
      hr = CZObjectsNoIndex::Create(&plain);
      if (SUCCEEDED(hr)) result = plain.Get();
    }
    if (FAILED(hr)) return hr;
    if (!records) return result->QueryInterface(IidOf<IZObjects>(), reinterpret_cast<void**>(value));

    hr = records->Reset();
    if (FAILED(hr)) return hr;
    // The records stay the enumerator's. A load copies each record that will make a new
    // object onto the record heap as it arrives, while it is in the processor's cache: a large
    // batch is read from memory once instead of twice. A cached load asks whether the record's
    // identifier is cached a few records later, once the slot has been loaded.
    ScopedCriticalSection guard(&lock_);
    // The objects of the load are cut one after another from an arena of its own.
    LiveObjectArena arena;
    LiveObjectArena::Use use_arena(&arena);
    Batch batch;
    const bool cached_load = (options & zlvLoadCached) != 0;
    const bool copy_ahead = heap_ != nullptr;
    if (copy_ahead) batch.copies_heap = HeapHandle();
    batch.bulk = cached_load && copy_ahead && placeholders_.empty() && !Tracing();
    NextRunAhead records_ahead;
    CopiesAhead copies_ahead;
    BulkObjects made;
    // Classes and formats are few, and nothing is cached while the records arrive: each is
    // looked up once.
    FewObjects cached_few;
    const auto is_cached = [&](const ZID& id) {
      if (cached_few.Find(id)) return true;
      const CacheEntry* entry = cache_.find(id);
      if (entry) cached_few.Add(id, entry->object.Get());
      return entry != nullptr;
    };
    const auto copy = [&](size_t i) {
      const ZPERSIST* record = batch.list[i];
      const CacheEntry* cached = nullptr;
      // The identifier is hashed once, for the question here and its insertion in bulk.
      size_t id_hash = 0;
      if (cached_load && (record->Mask & ZMASK_ID)) {
        id_hash = ObjectCache::Hash(record->Id);
        cached = cache_.find(record->Id, id_hash);
        batch.cached.push_back(cached != nullptr);
        if (batch.bulk) {
          batch.bulk = (cached ? cached->live->Kind() != ZObjectKind::kClass
                               : InlineIsEqualZID(record->Id, record->Class) || is_cached(record->Class)) &&
                       (!(record->Mask & ZMASK_FORMAT) || IsNullId(record->Format) || is_cached(record->Format));
          // The objects made so far are let go of: the batch is loaded otherwise.
          if (!batch.bulk) made.Drop();
        }
      } else if (cached_load) {
        batch.cached.push_back(false);
      }
      const bool fresh = (record->Mask & ZMASK_ID) && !cached && !ZPersistIsCorrupt(record);
      batch.copies.push_back(fresh ? CopyRecord(batch.copies_heap, record) : nullptr);
      if (batch.copies.back()) copies_ahead.Reached(batch.copies.back());
      // A bulk load makes the record's object now, while the record is in the processor's
      // cache.
      if (batch.bulk) MakeInBulk(batch, i, id_hash, &made);
    };
    // The records are asked for a run at a time: one call of the enumerator for each record
    // would cost a large batch as much as a record's copy.
    PZPERSIST run[kRecordsAsked];
    for (bool more = true; more;) {
      ULONG fetched = 0;
      // An enumerator that answers S_OK with nothing would never end the loop.
      more = records->Next(kRecordsAsked, run, &fetched) == S_OK && fetched > 0;
      fetched = std::min(fetched, kRecordsAsked);
      records_ahead.Fetched(run, fetched);
      for (ULONG k = 0; k < fetched; ++k) {
        records_ahead.Handled();
        PZPERSIST record = run[k];
        if (!record) continue;
        batch.Add(record);
        if (!copy_ahead) continue;
        if (cached_load) cache_.Prefetch(record->Id);
        if (batch.list.size() > kCopyLag) copy(batch.list.size() - 1 - kCopyLag);
      }
    }
    if (copy_ahead) {
      while (batch.copies.size() < batch.list.size()) copy(batch.copies.size());
    }

    std::vector<HRESULT> results;
    std::vector<ComPtr<IZObject>> objects;
    std::vector<ObjectLinks> linked_to;
    // The objects linked to stay those the cache holds unless a placeholder gave its place to
    // an object of another kind meanwhile (which relinks its referrers).
    const uint64_t replaced_before = placeholders_replaced_;
    if (batch.bulk) {
      // Only an indexed result is told what each object was linked to.
      hr = LoadCachedInBulk(batch, made, &objects, &results, indexed ? &linked_to : nullptr);
    } else if (options & zlvLoadCached) {
      hr = LoadCached(batch, &objects, &results, &linked_to);
    } else {
      hr = LoadUncached(batch, &objects, &results, &linked_to);
    }
    // The result takes the objects over in the order of their records; an indexed one is
    // told their identifiers and links, which the records give.
    std::vector<ComPtr<IZObject>> items;
    items.reserve(batch.list.size());
    CZObjects::KnownItems known;
    if (indexed) known.reserve(batch.list.size());
    // Where the bulk load told which records made the objects linked to, the collection is
    // told their positions among the items: each record that becomes an item, in order,
    // takes the next position.
    // Where every record becomes an item (the usual batch), a record's position is its own.
    std::vector<uint32_t> item_of_record;
    bool every_record_an_item = false;
    if (indexed && batch.bulk && SUCCEEDED(hr)) {
      item_of_record.resize(batch.list.size());
      uint32_t next = 0;
      for (size_t i = 0; i < batch.list.size(); ++i) {
        const bool item = SUCCEEDED(results[i]) && !batch.dependency[i] && objects[i];
        item_of_record[i] = item ? next++ : CZObjects::kUnknownItem;
      }
      every_record_an_item = next == batch.list.size();
      if (every_record_an_item) item_of_record = {};
    }
    static_assert(Batch::kNoRecord == CZObjects::kUnknownItem);
    const auto item_of = [&](uint32_t record) {
      if (every_record_an_item) return record;
      return record < item_of_record.size() ? item_of_record[record] : CZObjects::kUnknownItem;
    };
    for (size_t i = 0; SUCCEEDED(hr) && i < batch.list.size(); ++i) {
      // The headers of a large batch have left the processor's cache by now: only an indexed
      // result reads them again (Mask, Id, Parent and Child); the dependency flags were noted
      // as the records arrived.
      if (indexed && i + kSlotsAhead < batch.list.size()) {
        const char* ahead = reinterpret_cast<const char*>(batch.list[i + kSlotsAhead]);
        __builtin_prefetch(ahead);
        __builtin_prefetch(ahead + offsetof(ZPERSIST, Child));
      }
      const PZPERSIST record = batch.list[i];
      if (FAILED(results[i])) {
        // Skipped, but not silently: the log says which record and why.
        if (Tracing()) {
          Bstr id = IdText(record->Id);
          Trace("fail: CZObjectFactory::LoadObjects Id=%s hr=0x%x", id.Get(), results[i]);
        }
        continue;
      }
      if (batch.dependency[i] || !objects[i]) continue;
      if (indexed) {
        CZObjects::KnownItem& item = known.emplace_back();
        item.object = objects[i].Get();
        item.id = record->Id;
        if (!(options & zlvLoadCached)) {
          item.parent_object = linked_to[i].parent;
          item.child_object = linked_to[i].child;
        } else if ((record->Mask & (ZMASK_PARENT | ZMASK_CHILD)) != (ZMASK_PARENT | ZMASK_CHILD)) {
          // A cached object keeps the links that a partial record does not name.
          item.links_known = false;
        } else if (placeholders_replaced_ == replaced_before) {
          // The cached objects the record's links resolved to.
          item.parent_object = linked_to[i].parent;
          item.child_object = linked_to[i].child;
          item.parent_item = item_of(linked_to[i].parent_record);
          item.child_item = item_of(linked_to[i].child_record);
        } else {
          // The cached objects of the record's links (an object only links to cached ones).
          if (i + kSlotsAhead < batch.list.size()) PrefetchSlots(*batch.list[i + kSlotsAhead]);
          const auto cached = [&](const ZID& id) -> IZObject* {
            const CacheEntry* entry = IsNullId(id) ? nullptr : cache_.find(id);
            return entry ? entry->object.Get() : nullptr;
          };
          item.parent_object = cached(record->Parent);
          item.child_object = cached(record->Child);
        }
        if (item.parent_object) item.parent = record->Parent;
        if (item.child_object) item.child = record->Child;
      }
      items.push_back(std::move(objects[i]));
    }
    if (plain) {
      plain->AdoptItems(std::move(items));
    } else {
      // The items hold the objects while the collection indexes them, and hand it their
      // references.
      indexed->Reserve(known.size());
      indexed->AddItems(known, &items);
    }
    Trace("end: CZObjectFactory::LoadObjects hr=0x%x", hr);
    if (FAILED(hr)) return hr;
    return result->QueryInterface(IidOf<IZObjects>(), reinterpret_cast<void**>(value));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// ---------------------------------------------------------------------------------------------
// Heap and schema

HRESULT STDMETHODCALLTYPE CZObjectFactory::SetHeap(void* heap) {
  Trace("begin: CZObjectFactory::SetHeap hHeap = 0x%p", heap);
  if (!heap) return E_INVALIDARG;
  std::shared_ptr<RecordHeap> holder = RecordHeap::Adopt(heap);
  if (!holder) return E_OUTOFMEMORY;
  {
    ScopedCriticalSection guard(&lock_);
    // The old heap is not destroyed: its objects keep using it.
    if (heap_) heap_->SetDestroy(false);
    heap_ = std::move(holder);
  }
  Trace("end: CZObjectFactory::SetHeap hr=S_OK");
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZObjectFactory::GetHeap(void** heap) {
  Trace("begin: CZObjectFactory::GetHeap phHeap=0x%p", heap);
  if (!heap) return E_POINTER;
  HRESULT hr = S_OK;
  ScopedCriticalSection guard(&lock_);
  if (!heap_) {
    heap_ = RecordHeap::Create();
    if (!heap_) {
      const DWORD error = GetLastError();
      hr = error ? HRESULT_FROM_WIN32(static_cast<LONG>(error)) : E_OUTOFMEMORY;
    }
  }
  *heap = HeapHandle();
  Trace("end: CZObjectFactory::GetHeap m_hHeap=0x%p hr=0x%x", *heap, hr);
  return hr;
}

HRESULT STDMETHODCALLTYPE CZObjectFactory::LoadSchema(IEnumZPERSIST*) {
  ComPtr<IZSchema> previous;
  {
    ScopedCriticalSection guard(&lock_);
    previous = std::move(schema_);
  }
  if (previous) previous->Clear();
  previous = nullptr;
  ComPtr<IZSchema> schema;
  HRESULT hr = CreateZSchema(this, schema_number_, schema.Out());
  if (FAILED(hr)) return hr;
  ScopedCriticalSection guard(&lock_);
  schema_ = std::move(schema);
  return hr;
}

HRESULT STDMETHODCALLTYPE CZObjectFactory::GetSchema(IZSchema** value) {
  if (!value) return E_POINTER;
  ScopedCriticalSection guard(&lock_);
  return schema_.CopyTo(value);
}

// ---------------------------------------------------------------------------------------------
// IZCacheObject

HRESULT STDMETHODCALLTYPE CZObjectFactory::GetSize(LONG* value) {
  if (!value) return E_POINTER;
  ScopedCriticalSection guard(&lock_);
  *value = static_cast<LONG>(cache_.size());
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZObjectFactory::GetObjects(IZObjects** value) {
  if (value) *value = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CZObjectFactory::ReleaseObjects() {
  Trace("begin: CZObjectFactory::ReleaseObjects");
  HRESULT hr = S_OK;
  try {
    // Removing an object clears its links, so that the objects it linked to may now be held
    // by the cache alone: they are looked at right after it, and so a chain goes in one pass
    // however long it is. A further pass finds what links that its record does not name kept.
    for (bool more = true; more && SUCCEEDED(hr);) {
      std::vector<ZID> unused;
      {
        ScopedCriticalSection guard(&lock_);
        cache_.for_each([&](const ZID&, CacheEntry& entry) {
          ZID id;
          if (CountWithExtraReference(entry.object.Get()) == 2 && SUCCEEDED(entry.object->GetId(ZMASK_ID, &id)))
            unused.push_back(id);
        });
      }
      more = !unused.empty();
      while (!unused.empty() && SUCCEEDED(hr)) {
        const ZID id = unused.back();
        unused.pop_back();
        ZID linked[4];
        size_t linked_count = 0;
        {
          ScopedCriticalSection guard(&lock_);
          const CacheEntry* entry = cache_.find(id);
          if (!entry) continue;  // noted twice, and gone already
          PZPERSIST held = nullptr;
          if (SUCCEEDED(entry->live->Data()->GetData(nullptr, &held)) && held) {
            for (const ZID* link : {&held->State, &held->Parent, &held->Child, &held->LockState}) {
              if (!IsNullId(*link) && !InlineIsEqualZID(*link, id)) linked[linked_count++] = *link;
            }
          }
        }
        hr = Remove(id);
        if (FAILED(hr)) break;
        ScopedCriticalSection guard(&lock_);
        for (size_t k = 0; k < linked_count; ++k) {
          const CacheEntry* entry = cache_.find(linked[k]);
          if (entry && CountWithExtraReference(entry->object.Get()) == 2) unused.push_back(linked[k]);
        }
      }
    }
  } catch (...) {
    Trace("catch: CZObjectFactory::ReleaseObjects");
    hr = RaiseZ(ZE_RELEASE_FAILED, u"ObjectFactory::ReleaseObjects", hr);
  }
  Trace("end: CZObjectFactory::ReleaseObjects hr=0x%X", hr);
  return hr;
}

HRESULT STDMETHODCALLTYPE CZObjectFactory::GetHeapProperties(IZProperties** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  return CreateZProperties(nullptr, IidOf<IZProperties>(), reinterpret_cast<void**>(value));
}

HRESULT CZObjectFactory::ClearCaches() {
  HRESULT hr = S_OK;
  // Declared before the lock, so that what the caches held is released after it is left.
  ObjectCache cache;
  HeldObjects held;
  HeldLinks links;
  DiagramCache diagrams;
  ScopedCriticalSection guard(&lock_);
  if (!heap_) return S_OK;
  cache.swap(cache_);
  placeholders_.clear();
  try {
    diagrams.swap(diagrams_);
    // The objects are cleared, and then let go, in the order in which they lie in memory
    // (mostly the order in which they were made, and that of their records): a large cache
    // is walked through memory once instead of jumping about it. The cache's references move
    // to the list as they are, one pointer an object, which is all the sort has to move.
    // The parents and children that clearing hands back can lie anywhere: they are let go of
    // after the objects, sorted by where they lie too, once the factory's lock is left.
    std::vector<ILiveObject*>& list = held.list;
    list.reserve(cache.size());
    links.list.reserve(2 * cache.size());
    cache.for_each([&](const ZID&, CacheEntry& entry) {
      list.push_back(entry.live);
      static_cast<void>(entry.object.Detach());  // the list's now
    });
    SortByAddress(list, [](ILiveObject* live) { return reinterpret_cast<uintptr_t>(live); });
    for (size_t i = 0; i < list.size() && SUCCEEDED(hr); ++i) {
      if (i + kSlotsAhead < list.size()) {
        // Clearing an object reads it whole (its links lie past its first lines); the factory's
        // side of an object lies within its first lines.
        const char* ahead = reinterpret_cast<const char*>(list[i + kSlotsAhead]) - 64;
        for (int line = 0; line < 5; ++line) __builtin_prefetch(ahead + 64 * line, 1);
      }
      if (i + kObjectsAhead < list.size()) list[i + kObjectsAhead]->PrefetchRecord();
      ILiveObject::TakenLinks taken;
      hr = list[i]->ClearKeepingLinks(&taken);
      for (IZObject* link : taken.objects) {
        if (link) links.list.push_back(link);
      }
    }
    SortByAddress(links.list, [](IZObject* object) { return reinterpret_cast<uintptr_t>(object); }, kLinkRunBits);
  } catch (...) {
    Trace("catch: CZObjectFactory::Clear");
    hr = RaiseZ(ZE_RELEASE_FAILED, u"ObjectFactory::Clear", hr);
  }
  return hr;
}

HRESULT STDMETHODCALLTYPE CZObjectFactory::Clear() {
  Trace("begin: CZObjectFactory::Clear this=0x%p m_hHeap=0x%p", this, HeapHandle());
  ComPtr<IZSchema> schema;
  {
    ScopedCriticalSection guard(&lock_);
    schema = std::move(schema_);
  }
  HRESULT hr = S_OK;
  if (schema) hr = schema->Clear();
  schema = nullptr;
  if (SUCCEEDED(hr)) {
    hr = ClearCaches();
  } else {
    ScopedCriticalSection guard(&lock_);
    ObjectCache cache;
    cache.swap(cache_);
    diagrams_.clear();
    placeholders_.clear();
  }
  Trace("end: CZObjectFactory::Clear this=0x%p hr=0x%x", this, hr);
  return hr;
}

// ---------------------------------------------------------------------------------------------
// IZUpdateObjects

HRESULT STDMETHODCALLTYPE CZObjectFactory::Add(IZObject* object) {
  Trace("begin: CZObjectFactory::Add pObject=0x%p", object);
  if (!object) return E_INVALIDARG;
  ComPtr<IZDataObject> data;
  HRESULT hr = object->QueryInterface(data.Out());
  PZPERSIST record = nullptr;
  if (SUCCEEDED(hr)) hr = data->GetData(nullptr, &record);
  ComPtr<IZObject> cached;
  if (SUCCEEDED(hr)) hr = CreateObject(record, cached.Out());
  Trace("end: CZObjectFactory::Add hr=0x%x", hr);
  return hr;
}

HRESULT STDMETHODCALLTYPE CZObjectFactory::Remove(REFZID id) {
  Trace("begin: CZObjectFactory::Remove");
  HRESULT hr = S_OK;
  CacheEntry removed;
  try {
    ScopedCriticalSection guard(&lock_);
    CacheEntry* cached = cache_.find(id);
    if (!cached) {
      hr = RaiseZWithId(ZE_NOT_CACHED, id);
    } else {
      hr = cached->live->Data()->Clear();
      if (SUCCEEDED(hr)) {
        cache_.erase(id, &removed);
        placeholders_.erase(id);
      }
    }
  } catch (...) {
    Trace("catch: CZObjectFactory::Remove");
    hr = RaiseZ(ZE_RELEASE_FAILED, u"ObjectFactory::Remove", hr);
  }
  Trace("end: CZObjectFactory::Remove hr=0x%x", hr);
  return hr;
}

HRESULT STDMETHODCALLTYPE CZObjectFactory::Append(IZObjects* objects) {
  Trace("begin: CZObjectFactory::Append pObjects=0x%p", objects);
  LONG count = 0;
  if (objects && SUCCEEDED(objects->get_Count(&count))) {
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZObject> item;
      if (objects->get_Item(i, item.Out()) == S_OK && item) Add(item.Get());
    }
  }
  Trace("end: CZObjectFactory::Append hr=S_OK");
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZObjectFactory::Substract(IZObjects* objects) {
  Trace("begin: CZObjectFactory::Substract pObjects=0x%p", objects);
  LONG count = 0;
  if (objects && SUCCEEDED(objects->get_Count(&count))) {
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZObject> item;
      ZID id;
      if (objects->get_Item(i, item.Out()) != S_OK || !item || FAILED(item->GetId(ZMASK_ID, &id))) continue;
      Remove(id);
    }
  }
  Trace("end: CZObjectFactory::Substract hr=S_OK");
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// IZCacheDiagram

HRESULT STDMETHODCALLTYPE CZObjectFactory::AddDiagram(REFZID id, BSTR diagram, LONG client,
                                                      IEnumZPERSIST* records) {
  Trace("begin: CZObjectFactory::AddDiagram bstrDiagram=%s pEnum=0x%p", diagram, records);
  if (IsNullId(id) || SysStringLen(diagram) == 0 || client == 0 || !records) return E_INVALIDARG;
  try {
    ScopedCriticalSection guard(&lock_);
    NameMap& names = diagrams_[id];
    auto it = names.find(diagram);
    if (it == names.end()) {
      it = names.emplace(Bstr(std::u16string_view(diagram, SysStringLen(diagram))), ClientMap()).first;
    }
    it->second[client] = records;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  Trace("end: CZObjectFactory::AddDiagram hr=S_OK");
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZObjectFactory::GetDiagram(REFZID id, BSTR diagram, LONG client,
                                                      IEnumZPERSIST** value) {
  Trace("begin: CZObjectFactory::GetDiagram bstrDiagram=%s pVal=0x%p", diagram, value);
  if (IsNullId(id) || SysStringLen(diagram) == 0 || client == 0) return E_INVALIDARG;
  if (!value) return E_POINTER;
  *value = nullptr;
  ComPtr<IEnumZPERSIST> cached;
  {
    ScopedCriticalSection guard(&lock_);
    auto object = diagrams_.find(id);
    if (object != diagrams_.end()) {
      auto name = object->second.find(diagram);
      if (name != object->second.end()) {
        auto entry = name->second.find(client);
        if (entry != name->second.end()) cached = entry->second;
      }
    }
  }
  // Readers get a clone, so that the cached enumerator keeps its own position.
  const HRESULT hr = cached ? cached->Clone(value) : S_FALSE;
  Trace("end: CZObjectFactory::GetDiagram hr=0x%X", hr);
  return hr;
}

HRESULT STDMETHODCALLTYPE CZObjectFactory::RemoveDiagram(REFZID id, BSTR diagram, LONG client) {
  Trace("begin: CZObjectFactory::RemoveDiagram bstrDiagram=%s", diagram);
  DiagramCache removed;
  ScopedCriticalSection guard(&lock_);
  if (IsNullId(id)) {
    removed.swap(diagrams_);
    Trace("end1: CZObjectFactory::RemoveDiagram hr=S_OK");
    return S_OK;
  }
  auto object = diagrams_.find(id);
  if (object == diagrams_.end()) {
    Trace("end2: CZObjectFactory::RemoveDiagram hr=S_OK");
    return S_OK;
  }
  NameMap& names = object->second;
  if (SysStringLen(diagram) == 0) {
    removed.insert(diagrams_.extract(object));
    Trace("end4: CZObjectFactory::RemoveDiagram hr=S_OK");
    return S_OK;
  }
  auto name = names.find(diagram);
  if (name == names.end()) {
    Trace("end3: CZObjectFactory::RemoveDiagram hr=S_OK");
    return S_OK;
  }
  ClientMap dropped;
  if (client == 0) {
    dropped.swap(name->second);
    names.erase(name);
  } else if (auto entry = name->second.find(client); entry != name->second.end()) {
    dropped.insert(name->second.extract(entry));
    if (name->second.empty()) names.erase(name);
  }
  if (names.empty()) removed.insert(diagrams_.extract(object));
  Trace("end4: CZObjectFactory::RemoveDiagram hr=S_OK");
  return S_OK;
}

HRESULT CZObjectFactory::InvalidateObjectDiagrams(IZObject* object) {
  Trace("begin: CZObjectFactory::_InvalidateDiagrams pObject=0x%p", object);
  ZID id;
  HRESULT hr = object->GetId(ZMASK_ID, &id);
  if (SUCCEEDED(hr)) hr = RemoveDiagram(id, nullptr, 0);
  if (SUCCEEDED(hr)) {
    ScopedCriticalSection guard(&lock_);
    // A diagram goes also when its records include the object, whatever it is cached under.
    struct Key {
      ZID id;
      Bstr name;
      LONG client;
    };
    std::vector<Key> noted;
    for (auto& [owner, names] : diagrams_) {
      for (auto& [name, clients] : names) {
        for (auto& [number, records] : clients) {
          if (FAILED(hr)) break;
          hr = records->Reset();
          while (SUCCEEDED(hr)) {
            PZPERSIST record = nullptr;
            if (records->Next(1, &record, nullptr) != S_OK) break;
            if (record && InlineIsEqualZID(record->Id, id)) {
              noted.push_back({owner, Bstr(name.View()), number});
              break;
            }
          }
        }
      }
    }
    for (const Key& key : noted) {
      if (FAILED(hr)) break;
      hr = RemoveDiagram(key.id, key.name.Get(), key.client);
    }
  }
  Trace("end: CZObjectFactory::_InvalidateDiagrams hr=0x%x", hr);
  return hr;
}

HRESULT STDMETHODCALLTYPE CZObjectFactory::InvalidateDiagrams(IUnknown* objects) {
  Trace("begin: CZObjectFactory::InvalidateDiagrams pObjects=0x%p", objects);
  if (!objects) return E_INVALIDARG;
  HRESULT hr;
  ComPtr<IZObject> object;
  ComPtr<IZObjects> list;
  if (SUCCEEDED(objects->QueryInterface(object.Out()))) {
    hr = InvalidateObjectDiagrams(object.Get());
  } else if (SUCCEEDED(objects->QueryInterface(list.Out()))) {
    LONG count = 0;
    hr = list->get_Count(&count);
    // Earlier failures do not stop the loop; the result is that of the last item.
    for (LONG i = 0; SUCCEEDED(list->get_Count(&count)) && i < count; ++i) {
      ComPtr<IZObject> item;
      hr = list->get_Item(i, item.Out());
      if (SUCCEEDED(hr) && item) hr = InvalidateObjectDiagrams(item.Get());
    }
  } else {
    hr = E_INVALIDARG;
  }
  Trace("end: CZObjectFactory::InvalidateDiagrams hr=0x%x", hr);
  return hr;
}

// ---------------------------------------------------------------------------------------------
// IZDebug

HRESULT STDMETHODCALLTYPE CZObjectFactory::SetDebugLog(IZDebug* log) {
  ScopedCriticalSection guard(&lock_);
  debug_log_ = log;
  tracing_.store(log != nullptr, std::memory_order_relaxed);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZObjectFactory::DebugLog(BSTR) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CZObjectFactory::SetDebugFile(BSTR) {
  return E_NOTIMPL;
}

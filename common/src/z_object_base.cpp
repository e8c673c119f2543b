#include "common/src/z_object_base.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <type_traits>

#include "common/src/classes.h"
#include "common/src/z_class.h"
#include "common/src/z_object.h"
#include "common/src/z_relation.h"
#include "platform/com/com_runtime.h"
#include "platform/com/storage.h"
#include "platform/com/stream.h"
#include "platform/sys/heap.h"
#include "platform/sys/win_errors.h"

// ---------------------------------------------------------------------------------------------
// Record heap

std::shared_ptr<RecordHeap> RecordHeap::Create() {
  constexpr SIZE_T kPage = 4096;
  HANDLE heap = HeapCreate(0, 2 * kPage, 0);
  if (!heap) return nullptr;
  auto holder = std::shared_ptr<RecordHeap>(new (std::nothrow) RecordHeap(heap));
  if (!holder) HeapDestroy(heap);
  return holder;
}

std::shared_ptr<RecordHeap> RecordHeap::Adopt(HANDLE heap) {
  return std::shared_ptr<RecordHeap>(new (std::nothrow) RecordHeap(heap));
}

RecordHeap::~RecordHeap() {
  if (destroy_ && handle_) HeapDestroy(handle_);
}

HRESULT RecordHeap::Destroy() {
  HANDLE heap = std::exchange(handle_, nullptr);
  if (!heap || !destroy_) return S_OK;
  if (!HeapDestroy(heap)) return HRESULT_FROM_WIN32(static_cast<LONG>(GetLastError()));
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// The memory of live objects

// Every object is preceded by 8 bytes that name its chunk (null: a malloc block of its own).
// A chunk counts the objects cut from it that are not freed yet, plus kOpen while the arena
// cuts from it, less what it cut: so no object freed meanwhile can take the count to zero,
// and cutting needs no atomic operation. Closing takes back kOpen less what was cut, which
// leaves the objects not freed yet.
struct alignas(16) LiveObjectArena::Chunk {
  std::atomic<size_t> holds;
};

namespace {

constexpr size_t kChunkBytes = size_t{64} << 10;
constexpr size_t kPrefix = 8;
constexpr size_t kOpen = size_t{1} << 62;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUseArenas = false;
#else
constexpr bool kUseArenas = true;
#endif

thread_local LiveObjectArena* t_arena = nullptr;

}  // namespace

LiveObjectArena::~LiveObjectArena() {
  Close();
}

LiveObjectArena::Use::Use(LiveObjectArena* arena) : previous_(std::exchange(t_arena, arena)) {}

LiveObjectArena::Use::~Use() {
  t_arena = previous_;
}

void* LiveObjectArena::Allocate(size_t bytes) noexcept {
  if (kUseArenas && t_arena && bytes <= kChunkBytes / 4) {
    if (void* object = t_arena->Cut(bytes)) return object;
  }
  if (bytes > SIZE_MAX - kPrefix) return nullptr;
  auto* block = static_cast<char*>(std::malloc(bytes + kPrefix));
  if (!block) return nullptr;
  *reinterpret_cast<Chunk**>(block) = nullptr;
  return block + kPrefix;
}

void LiveObjectArena::Free(void* object) noexcept {
  if (!object) return;
  char* block = static_cast<char*>(object) - kPrefix;
  Chunk* chunk = *reinterpret_cast<Chunk**>(block);
  if (!chunk) {
    std::free(block);
    return;
  }
  if (chunk->holds.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    chunk->~Chunk();
    std::free(chunk);
  }
}

void* LiveObjectArena::Cut(size_t bytes) noexcept {
  // Each object starts 8 bytes past a 16-byte boundary, after the name of its chunk.
  const size_t step = (bytes + kPrefix + 15) / 16 * 16;
  if (static_cast<size_t>(end_ - cursor_) < step) {
    Close();
    void* memory = std::malloc(sizeof(Chunk) + kChunkBytes);
    if (!memory) return nullptr;
    chunk_ = new (memory) Chunk{{kOpen}};
    cursor_ = reinterpret_cast<char*>(chunk_ + 1);
    end_ = cursor_ + kChunkBytes;
  }
  char* block = cursor_;
  cursor_ += step;
  ++cut_;
  *reinterpret_cast<Chunk**>(block) = chunk_;
  return block + kPrefix;
}

void LiveObjectArena::Close() noexcept {
  Chunk* chunk = std::exchange(chunk_, nullptr);
  cursor_ = end_ = nullptr;
  const size_t cut = std::exchange(cut_, 0);
  if (!chunk) return;
  if (chunk->holds.fetch_sub(kOpen - cut, std::memory_order_acq_rel) == kOpen - cut) {
    chunk->~Chunk();
    std::free(chunk);
  }
}

// ---------------------------------------------------------------------------------------------
// Helpers

int& LinkWalk::Depth() {
  static thread_local int depth = 0;
  return depth;
}

HRESULT RaiseZWithId(HRESULT code, REFZID id, HRESULT inner) {
  Bstr text;
  ZIdToText(id, text.Out(), true);
  return ZRaise(code, text.Get(), inner);
}

HRESULT JoinTexts(std::initializer_list<std::u16string_view> parts, BSTR* out) {
  *out = nullptr;
  size_t length = 0;
  for (std::u16string_view part : parts) length += part.size();
  if (length == 0) return S_OK;
  if (length > 0x3FFFFFFF) return E_OUTOFMEMORY;
  BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(length));
  if (!text) return E_OUTOFMEMORY;
  size_t at = 0;
  for (std::u16string_view part : parts) {
    std::copy(part.begin(), part.end(), text + at);
    at += part.size();
  }
  *out = text;
  return S_OK;
}

HRESULT VariantToText(const VARIANT& value, BSTR* out) {
  *out = nullptr;
  Variant text;
  HRESULT hr = VariantChangeType(&text, &value, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  *out = std::exchange(text.bstrVal, nullptr);
  text.vt = VT_EMPTY;
  return S_OK;
}

namespace {

// Which part each mask bit names, in the record's part order.
struct PartBit {
  ZPart part;
  uint32_t bit;
};
constexpr PartBit kPartBits[kZPartCount] = {
    {ZPart::kName, ZMASK_NAME},
    {ZPart::kDescription, ZMASK_DESCRIPTION},
    {ZPart::kKeywords, ZMASK_KEYWORDS},
    {ZPart::kSecurity, ZMASK_SECURITY},
    {ZPart::kContent, ZMASK_CONTENT},
    {ZPart::kProperties, ZMASK_PROPERTIES},
    {ZPart::kCreateUser, ZMASK_CREATEUSER},
    {ZPart::kUpdateUser, ZMASK_UPDATEUSER},
    {ZPart::kDeleteUser, ZMASK_DELETEUSER},
    {ZPart::kSignatures, ZMASK_SIGNATURES},
    {ZPart::kAudit, ZMASK_AUDIT},
};

// Bits GetLong lets through without the record's Mask carrying them: ZMASKEX_MASK and the two
// part lengths.
constexpr uint32_t kGetLongMaskTested = 0xBEFBFFFFu;
// Selectors GetString reads as identifiers: the seven identifier fields, ENDUSER and OWNER.
constexpr uint32_t kIdentifierSelectors = 0x3000003Fu | ZMASK_LOCKSTATE;
constexpr uint32_t kNameLimitBytes = 510;

constexpr HRESULT kSetDataCorrupt = ZE_RECORD_CORRUPT;

// A held record of at least this size, laid out anew by SetData, is laid out where it lies.
constexpr uint64_t kRelayoutInPlaceBytes = uint64_t{1} << 20;

// The lengths of the parts, in their stored order.
constexpr uint32_t ZPERSIST::*kPartLengths[kZPartCount] = {
    &ZPERSIST::NameLen,       &ZPERSIST::DescriptionLen, &ZPERSIST::KeywordsLen, &ZPERSIST::SecurityLen,
    &ZPERSIST::ContentLen,    &ZPERSIST::PropertiesLen,  &ZPERSIST::CreateUserLen, &ZPERSIST::UpdateUserLen,
    &ZPERSIST::DeleteUserLen, &ZPERSIST::SignaturesLen,  &ZPERSIST::AuditLen};

// Whether two sound records share bytes (a record handed back from the held one).
bool Overlaps(const ZPERSIST* a, const ZPERSIST* b) {
  const auto start = [](const ZPERSIST* r) { return reinterpret_cast<uintptr_t>(r); };
  const auto end = [](const ZPERSIST* r) {
    return reinterpret_cast<uintptr_t>(r) + r->SizeOf + uint64_t{r->CheckSum} + sizeof(uint32_t);
  };
  return start(a) < end(b) && start(b) < end(a);
}

// The held record of SetData laid out for new part lengths in its own block: the block is
// resized (a large block of the heap grows or shrinks where realloc puts it, without a copy),
// the parts marked keep move to their new places and the header takes the new lengths; the
// other parts, the fields, the Mask and the seal are the caller's to write. So a record that
// holds a large content is not held twice while a few small parts around it change. Null when
// the heap cannot resize the block: the record is then as it was.
PZPERSIST RelayoutInPlace(HANDLE heap, PZPERSIST held, const uint32_t* lengths, const bool* keep) {
  uint64_t old_at[kZPartCount], new_at[kZPartCount];
  uint64_t old_sum = 0, new_sum = 0;
  for (int i = 0; i < kZPartCount; ++i) {
    old_at[i] = old_sum;
    new_at[i] = new_sum;
    old_sum += held->*kPartLengths[i];
    new_sum += lengths[i];
  }
  const uint64_t new_size = kZPersistFixedSize + new_sum;
  if (new_sum > UINT32_MAX - kZPersistFixedSize) return nullptr;
  if (new_sum > old_sum) {
    held = static_cast<PZPERSIST>(HeapReAlloc(heap, 0, held, static_cast<SIZE_T>(new_size)));
    if (!held) return nullptr;
  }
  BYTE* parts = reinterpret_cast<BYTE*>(held) + kZPersistHeaderSize;
  // Parts keep their order, so those moving towards the start are moved first to last and
  // those moving towards the end last to first: none lands on one not yet moved.
  for (int i = 0; i < kZPartCount; ++i) {
    if (keep[i] && new_at[i] < old_at[i]) std::memmove(parts + new_at[i], parts + old_at[i], lengths[i]);
  }
  for (int i = kZPartCount - 1; i >= 0; --i) {
    if (keep[i] && new_at[i] > old_at[i]) std::memmove(parts + new_at[i], parts + old_at[i], lengths[i]);
  }
  for (int i = 0; i < kZPartCount; ++i) held->*kPartLengths[i] = lengths[i];
  if (new_sum < old_sum) {
    // Shrinking cannot move the block; a heap that refuses keeps the larger block.
    if (void* smaller = HeapReAlloc(heap, 0, held, static_cast<SIZE_T>(new_size)))
      held = static_cast<PZPERSIST>(smaller);
  }
  return held;
}

// The error of SetData, raised with a null module handle so that it names the host program.
HRESULT RaiseFromHost(HRESULT code, VARIANT* argument) {
  CreateZError(nullptr, code, argument, S_OK);
  return code;
}

HRESULT RaiseFromHost(HRESULT code, const OLECHAR* text) {
  Variant argument(text);
  return RaiseFromHost(code, &argument);
}

HRESULT RaiseFromHost(HRESULT code, LONG number) {
  Variant argument;
  argument.vt = VT_I4;
  argument.lVal = number;
  return RaiseFromHost(code, &argument);
}

const ZID& IdField(const ZPERSIST& record, ULONG mask) {
  switch (mask) {
    case ZMASK_STATE:
      return record.State;
    case ZMASK_PARENT:
      return record.Parent;
    case ZMASK_CHILD:
      return record.Child;
    case ZMASK_CLASS:
      return record.Class;
    case ZMASK_FORMAT:
      return record.Format;
    case ZMASK_LOCKSTATE:
      return record.LockState;
    default:
      return record.Id;
  }
}

HRESULT MissingLinkCode(ULONG mask) {
  switch (mask) {
    case ZMASK_STATE:
      return ZE_STATE_NOT_CACHED;
    case ZMASK_PARENT:
      return ZE_PARENT_NOT_CACHED;
    case ZMASK_CHILD:
      return ZE_CHILD_NOT_CACHED;
    case ZMASK_CLASS:
      return ZE_CLASS_NOT_CACHED;
    case ZMASK_FORMAT:
      return ZE_FORMAT_NOT_CACHED;
    case ZMASK_LOCKSTATE:
      return ZE_LOCKSTATE_NOT_CACHED;
    default:
      return E_UNEXPECTED;
  }
}

// Content loading refuses classes that stored bytes may not create; say which class it was.
bool IsRefusedClass(HRESULT hr) {
  return hr == E_ACCESSDENIED || hr == REGDB_E_CLASSNOTREG;
}

HRESULT RaiseRefusedClass(HRESULT hr, REFCLSID clsid) {
  OLECHAR text[40] = {};
  StringFromGUID2(clsid, text, 40);
  RaiseZ(ZE_COMPONENT_NOT_CREATED, text, hr);
  return hr;
}

// Loads an object saved by OleSaveToStream from the bytes of lock_bytes.
HRESULT LoadFromStreamBytes(ILockBytes* lock_bytes, const BYTE* bytes, uint32_t length, REFIID riid,
                            void** object) {
  HGLOBAL global = nullptr;
  HRESULT hr = GetHGlobalFromILockBytes(lock_bytes, &global);
  if (FAILED(hr)) return hr;
  ComPtr<IStream> stream;
  hr = CreateStreamOnHGlobal(global, FALSE, stream.Out());
  if (FAILED(hr)) return hr;
  hr = OleLoadFromStream(stream.Get(), riid, object);
  if (IsRefusedClass(hr) && length >= sizeof(CLSID)) {
    CLSID clsid;
    std::memcpy(&clsid, bytes, sizeof clsid);
    return RaiseRefusedClass(hr, clsid);
  }
  return hr;
}

// Loads the object stored in the compound file of lock_bytes (or hands out the storage).
HRESULT LoadFromStorage(ILockBytes* lock_bytes, REFIID riid, void** object) {
  ComPtr<IStorage> storage;
  HRESULT hr = StgOpenStorageOnILockBytes(lock_bytes, nullptr, STGM_SHARE_EXCLUSIVE | STGM_READWRITE, nullptr,
                                          0, storage.Out());
  if (FAILED(hr)) return hr;
  if (riid == IidOf<IStorage>()) return storage->QueryInterface(riid, object);
  CLSID clsid = GUID_NULL;
  hr = ReadClassStg(storage.Get(), &clsid);
  if (FAILED(hr)) return hr;
  // The class comes from the stored bytes: only classes marked safe to load from content.
  ComPtr<IPersistStorage> persist;
  hr = CoCreateInstanceFromContent(clsid, IidOf<IPersistStorage>(), persist.OutVoid());
  if (IsRefusedClass(hr)) return RaiseRefusedClass(hr, clsid);
  if (FAILED(hr)) return hr;
  hr = persist->Load(storage.Get());
  if (FAILED(hr)) return hr;
  return persist->QueryInterface(riid, object);
}

}  // namespace

// ZPersistDuplicate in one copy: a sound record laid out as this system writes them (parts
// right after the 224-byte header) is copied whole, check sum and trailer included, and the
// fields that ZPersistDuplicate does not take from the source are set as it sets them.
PZPERSIST CopyRecord(HANDLE heap, const ZPERSIST* source) {
  if (source->SizeOf != kZPersistHeaderSize) return ZPersistDuplicate(heap, source);
  // Every caller has checked the record (ZPersistIsCorrupt): its check sum is the sum of its
  // part lengths.
  const uint64_t size = uint64_t{kZPersistFixedSize} + source->CheckSum;
  auto* copy = static_cast<PZPERSIST>(HeapAlloc(heap, 0, static_cast<SIZE_T>(size)));
  if (!copy) return nullptr;
  std::memcpy(copy, source, static_cast<size_t>(size));
  copy->CheckSumSizeOf = 4;
  copy->Reserved = 0;
  return copy;
}

// ---------------------------------------------------------------------------------------------
// Construction

template <class T, class... I>
CZObjectBase<T, I...>::CZObjectBase() {
  static_assert(alignof(T) <= 8, "LiveObjectArena aligns objects to 8");
  InitializeCriticalSection(&lock_);
  state_.Set(Self(), Self());
}

template <class T, class... I>
CZObjectBase<T, I...>::~CZObjectBase() {
  // The class's own Clear ran in its destructor; what is left goes with the members.
  DeleteCriticalSection(&lock_);
}

template <class T, class... I>
void CZObjectBase<T, I...>::SetRecordHeap(std::shared_ptr<RecordHeap> heap) {
  ScopedCriticalSection guard(&lock_);
  heap_ = std::move(heap);
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::Initialize(const std::shared_ptr<RecordHeap>& heap, PZPERSIST record,
                                          IZObject* class_object, IZObject* format, const Links& links,
                                          PZPERSIST* copy) {
  // Nobody else sees a new object yet: its members are set without its lock, as the setters
  // would set them (the first failure ends it, and the factory drops the object then).
  if (!record) return E_INVALIDARG;
  if (copy && *copy) {
    heap_ = heap;
    record_ = std::exchange(*copy, nullptr);
  } else {
    if (ZPersistIsCorrupt(record)) return RaiseFromHost(kSetDataCorrupt, u"CZObjectBase::SetData ppersist");
    heap_ = heap;
    record_ = CopyRecord(heap_ ? heap_->handle() : nullptr, record);
    if (!record_) return E_OUTOFMEMORY;
  }
  HRESULT hr = static_cast<T*>(this)->InitializeOwnLinks(class_object, format);
  if (FAILED(hr)) return hr;
  return LinkNew(links);
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::SetLinks(const Links& links) {
  IZDataObject* data = this;
  // What the links held before is released after the lock is left.
  ComPtr<IZObject> state, parent, lock_state;
  ScopedCriticalSection guard(&lock_);
  if (links.state) {
    state = state_.Take();
    state_.Set(links.state, Self());
  }
  if (links.parent) parent = std::exchange(parent_, ComPtr<IZObject>(links.parent));
  if (links.child) {
    HRESULT hr = data->SetChild(links.child);
    if (FAILED(hr)) return hr;
  }
  if (links.lock_state) {
    lock_state = lock_state_.Take();
    lock_state_.Set(links.lock_state, Self());
  }
  return S_OK;
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::LinkNew(const Links& links) {
  if (links.state) state_.Set(links.state, Self());
  if (links.parent) parent_ = links.parent;
  if (links.child) {
    HRESULT hr = static_cast<T*>(this)->LinkChild(links.child);
    if (FAILED(hr)) return hr;
  }
  if (links.lock_state) lock_state_.Set(links.lock_state, Self());
  return S_OK;
}

template <class T, class... I>
ZObjectKind CZObjectBase<T, I...>::Kind() const {
  if constexpr (std::is_same_v<T, CZClass>) {
    return ZObjectKind::kClass;
  } else if constexpr (std::is_same_v<T, CZRelation>) {
    return ZObjectKind::kRelation;
  } else {
    return ZObjectKind::kObject;
  }
}

template <class T, class... I>
void CZObjectBase<T, I...>::PrefetchRecord() const {
  if (!record_) return;
  const auto* record = reinterpret_cast<const char*>(record_);
  __builtin_prefetch(record - sizeof(uint64_t) * 2, 1);
  __builtin_prefetch(record, 1);
  __builtin_prefetch(record + 64, 1);
  __builtin_prefetch(record + 128, 1);
  __builtin_prefetch(record + 192, 1);
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::Refill(PZPERSIST record, IZObject* class_object, IZObject* format) {
  if (!record) return E_INVALIDARG;
  if (ZPersistIsCorrupt(record)) return RaiseFromHost(kSetDataCorrupt, u"CZObjectBase::SetData ppersist");
  // What the links held is released after the lock is left.
  ComPtr<IZObject> lock_state, state, parent;
  ComPtr<IZObjectProperties> properties;
  IZDataObject* data = this;
  ScopedCriticalSection guard(&lock_);
  HANDLE heap = heap_ ? heap_->handle() : nullptr;
  PZPERSIST copy = CopyRecord(heap, record);
  if (!copy) return E_OUTOFMEMORY;
  if (PZPERSIST old = std::exchange(record_, copy)) ZPersistFree(heap, old);
  lock_state = lock_state_.Take();
  state = state_.Take();
  state_.Set(Self(), Self());
  parent = std::move(parent_);
  properties = std::move(properties_);
  HRESULT hr = data->SetClass(class_object);
  if (SUCCEEDED(hr)) hr = data->SetFormat(format);
  return hr;
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::NoRecord() {
  return RaiseZ(ZE_NO_DATA);
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::MissingLink(ULONG mask) {
  const HRESULT code = MissingLinkCode(mask);
  if (code == E_UNEXPECTED || !record_) return code;
  const ZID& id = IdField(*record_, mask);
  if (InlineIsEqualZID_NULL(id)) return code;
  return RaiseZWithId(code, id);
}

template <class T, class... I>
ComPtr<IZObject> CZObjectBase<T, I...>::Parent() const {
  ScopedCriticalSection guard(&lock_);
  return parent_;
}

template <class T, class... I>
BSTR CZObjectBase<T, I...>::PlainName() const {
  return record_ ? ZPersistGetNameText(record_) : nullptr;
}

template <class T, class... I>
bool CZObjectBase<T, I...>::GetCommonObject(ULONG mask, IZObject** value, HRESULT* hr) {
  switch (mask) {
    case ZMASK_ID:
    case ZMASKEX_ENDUSER:
      *hr = ComPtr<IZObject>(Self()).CopyTo(value);
      return true;
    case ZMASK_STATE: {
      ComPtr<IZObject> state;
      {
        ScopedCriticalSection guard(&lock_);
        state = state_.Get(Self());
      }
      *hr = state ? state.CopyTo(value) : MissingLink(mask);
      return true;
    }
    case ZMASK_PARENT: {
      ComPtr<IZObject> parent = Parent();
      *hr = parent ? parent.CopyTo(value) : MissingLink(mask);
      return true;
    }
    case ZMASKEX_OWNER:
      *hr = FindOwner(value);
      return true;
    default:
      return false;
  }
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::FindOwner(IZObject** owner) {
  *owner = nullptr;
  ComPtr<IZObject> current(Self());
  ComPtr<IZObject> candidate;
  // The walk is bounded: parents that form a cycle would never reach a root.
  for (int steps = 0; current; ++steps) {
    if (steps > LinkWalk::kMaxDepth) return ZE_LINKS_TOO_DEEP;
    ComPtr<IZObject> class_object;
    ULONG_PTR attributes = 0;
    // A class that cannot be read stops the walk as a class with ZATTRIBUTES_NOLOCK does.
    if (FAILED(current->GetObject(ZMASK_CLASS, class_object.Out())) || !class_object ||
        FAILED(class_object->GetLong(ZMASK_ATTRIBUTES, &attributes)) || (attributes & ZATTRIBUTES_NOLOCK)) {
      break;
    }
    candidate = current;
    ComPtr<IZObject> parent;
    if (FAILED(current->GetObject(ZMASK_PARENT, parent.Out()))) parent = nullptr;
    current = std::move(parent);
  }
  // Without an owner (the object itself is the highest candidate, or its own class stops the
  // walk) the answer is S_FALSE and null.
  if (!candidate || IsSameObject(candidate.Get(), Self())) return S_FALSE;
  *owner = candidate.Detach();
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// IZObject

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::GetLong(ULONG mask, ULONG_PTR* value) {
  if (!value) return E_POINTER;
  *value = 0;
  if (!record_) return NoRecord();
  if (mask & ~record_->Mask & kGetLongMaskTested) return ZE_PART_NOT_IN_MASK;
  ZPart part;
  HRESULT empty_code;
  switch (mask) {
    case ZMASK_ATTRIBUTES:
      *value = record_->Attributes;
      return S_OK;
    case ZMASK_CONTENTLEN:
      *value = record_->ContentLen;
      return S_OK;
    case ZMASK_PROPERTIESLEN:
      *value = record_->PropertiesLen;
      return S_OK;
    case ZMASKEX_MASK:
      *value = record_->Mask;
      return S_OK;
    case ZMASK_CONTENT:
      part = ZPart::kContent;
      empty_code = ZE_EMPTY_CONTENT;
      break;
    case ZMASK_SECURITY:
      part = ZPart::kSecurity;
      empty_code = ZE_EMPTY_SECURITY;
      break;
    case ZMASK_PROPERTIES:
      part = ZPart::kProperties;
      empty_code = ZE_EMPTY_PROPERTIES;
      break;
    default:
      return E_INVALIDARG;
  }
  if (ZPersistGetPartLen(record_, part) == 0) {
    Bstr name = Bstr::Adopt(PlainName());
    return RaiseZ(empty_code, name.Get());
  }
  // The address inside the record, valid while the object keeps this record.
  *value = reinterpret_cast<ULONG_PTR>(ZPersistGetPart(record_, part));
  return S_OK;
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::GetString(ULONG mask, BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!record_) return NoRecord();
  if (mask & kIdentifierSelectors) {
    ZID id;
    HRESULT hr = GetId(mask, &id);
    if (FAILED(hr)) return hr;
    // No format and no lock are no identifiers to write: a null text.
    if ((mask == ZMASK_FORMAT || mask == ZMASK_LOCKSTATE) && InlineIsEqualZID_NULL(id)) return S_OK;
    return ZIdToText(id, value, true);
  }
  if (mask & ZMASK_ALL_DATE) {
    DATE date = 0;
    HRESULT hr = GetDate(mask, &date);
    if (FAILED(hr)) return hr;
    if (date == 0) return E_FAIL;
    return ZDateToText(date, value);
  }
  ZPart part;
  switch (mask) {
    case ZMASK_NAME:
      return Self()->GetName(ZMASK_ID, ZDISPNAME_NORMAL, value);
    case ZMASK_DESCRIPTION:
      part = ZPart::kDescription;
      break;
    case ZMASK_KEYWORDS:
      part = ZPart::kKeywords;
      break;
    case ZMASK_CREATEUSER:
      part = ZPart::kCreateUser;
      break;
    case ZMASK_UPDATEUSER:
      part = ZPart::kUpdateUser;
      break;
    case ZMASK_DELETEUSER:
      part = ZPart::kDeleteUser;
      break;
    default:
      return E_INVALIDARG;
  }
  if (ZPersistGetPartLen(record_, part) / 2 == 0) return S_OK;
  *value = ZPersistGetPartText(record_, part);
  return *value ? S_OK : E_OUTOFMEMORY;
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::GetId(ULONG mask, ZID* value) {
  if (!value) return E_POINTER;
  *value = GUID_NULL;
  if (!record_) return NoRecord();
  if (mask & ~record_->Mask) return ZE_PART_NOT_IN_MASK;
  switch (mask) {
    case ZMASK_ID:
    case ZMASKEX_ENDUSER:
    case ZMASK_STATE:
    case ZMASK_PARENT:
    case ZMASK_CHILD:
    case ZMASK_CLASS:
    case ZMASK_FORMAT:
    case ZMASK_LOCKSTATE:
      *value = IdField(*record_, mask);
      return S_OK;
    case ZMASKEX_OWNER: {
      ComPtr<IZObject> owner;
      HRESULT hr = FindOwner(owner.Out());
      if (FAILED(hr)) return hr;
      if (!owner) return S_FALSE;
      return owner->GetId(ZMASK_ID, value);
    }
    default:
      return E_INVALIDARG;
  }
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::GetDate(ULONG mask, DATE* value) {
  if (!value) return E_POINTER;
  *value = 0;
  if (!record_) return NoRecord();
  if (mask & ~record_->Mask) return ZE_PART_NOT_IN_MASK;
  switch (mask & ZMASK_ALL_DATE) {
    case ZMASK_CREATEDATE:
      *value = record_->CreateDate;
      return S_OK;
    case ZMASK_UPDATEDATE:
      *value = record_->UpdateDate;
      return S_OK;
    case ZMASK_BEGINDATE:
      *value = record_->BeginDate;
      return S_OK;
    case ZMASK_ENDDATE:
      *value = record_->EndDate;
      return S_OK;
    case ZMASK_DELETEDATE: {
      *value = record_->DeleteDate;
      if (*value != 0) return S_OK;
      ComPtr<IZObject> parent = Parent();
      if (!parent) return S_OK;
      LinkWalk walk;
      if (walk.TooDeep()) return ZE_LINKS_TOO_DEEP;
      if (parent->IsDeleted() != S_OK) return S_OK;
      DATE date = 0;
      HRESULT hr = parent->GetDate(ZMASK_DELETEDATE, &date);
      if (hr == E_UNEXPECTED) return S_OK;
      *value = date;
      return hr;
    }
    default:
      return E_INVALIDARG;
  }
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::IsValid() {
  if (!record_) return NoRecord();
  const ZPERSIST& r = *record_;
  if (!(r.Mask & ZMASK_BEGINDATE) || !(r.Mask & ZMASK_ENDDATE) || (r.BeginDate == 0 && r.EndDate == 0)) {
    return S_OK;
  }
  DATE now = 0;
  ZGetCurrentDate(&now);
  // Both ends are outside the period.
  if (r.BeginDate != 0 && !(now > r.BeginDate)) return S_FALSE;
  if (r.EndDate != 0 && !(now < r.EndDate)) return S_FALSE;
  return S_OK;
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::IsDeleted() {
  if (!record_) return NoRecord();
  if (record_->DeleteDate != 0) return S_OK;
  if (IsValid() != S_OK) return S_OK;
  ComPtr<IZObject> parent = Parent();
  if (!parent) return S_FALSE;
  LinkWalk walk;
  if (walk.TooDeep()) return ZE_LINKS_TOO_DEEP;
  return parent->IsDeleted();
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::IsLayer() {
  if (!record_) return NoRecord();
  return (record_->Status & ZSTATUS_LAYER) ? S_OK : S_FALSE;
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::GetOpen(BSTR, BSTR* value) {
  if (value) *value = nullptr;
  Bstr name = Bstr::Adopt(PlainName());
  return RaiseZ(ZE_NO_DIAGRAM, name.Get());
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::LoadObjectFromContent(GUID* riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!riid) return E_INVALIDARG;
  if (!record_) return NoRecord();
  if (!(record_->Mask & ZMASK_CONTENT)) return ZE_PART_NOT_IN_MASK;
  const uint32_t length = record_->ContentLen;
  if (length == 0) {
    Bstr name = Bstr::Adopt(PlainName());
    return RaiseZ(ZE_EMPTY_CONTENT, name.Get());
  }
  const BYTE* bytes = ZPersistGetContent(record_);

  if (*riid == IidOf<IStream>()) {
    ComPtr<IStream> stream;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.Out());
    if (FAILED(hr)) return hr;
    hr = stream->Write(bytes, length, nullptr);
    if (FAILED(hr)) return hr;
    hr = stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr)) return hr;
    return stream->QueryInterface(*riid, object);
  }

  ComPtr<ILockBytes> lock_bytes;
  HRESULT hr = CreateILockBytesOnHGlobal(nullptr, TRUE, lock_bytes.Out());
  if (FAILED(hr)) return hr;
  hr = lock_bytes->WriteAt(ULARGE_INTEGER{0}, bytes, length, nullptr);
  if (FAILED(hr)) return hr;
  hr = lock_bytes->Flush();
  if (FAILED(hr)) return hr;
  if (*riid == IidOf<ILockBytes>()) return lock_bytes->QueryInterface(*riid, object);
  hr = StgIsStorageILockBytes(lock_bytes.Get());
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE) return LoadFromStreamBytes(lock_bytes.Get(), bytes, length, *riid, object);
  return LoadFromStorage(lock_bytes.Get(), *riid, object);
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::GetProperties(IZObjectProperties** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!record_) return NoRecord();
  if (!(record_->Mask & ZMASK_PROPERTIES)) return ZE_PART_NOT_IN_MASK;
  ScopedCriticalSection guard(&lock_);
  if (!properties_) {
    // A failed read keeps no bag, so the next call reads the record again.
    HRESULT hr =
        ReadZObjectProperties(ZPersistGetProperties(record_), record_->PropertiesLen, properties_.Out());
    if (FAILED(hr)) {
      properties_ = nullptr;
      return hr;
    }
  }
  return properties_.CopyTo(value);
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::GetAudit(IZObjectAudit** value) {
  if (!record_) return NoRecord();
  if (!(record_->Mask & ZMASK_AUDIT)) return ZE_PART_NOT_IN_MASK;
  if (!value) return E_POINTER;
  *value = nullptr;
  return CreateZObjectAudit(reinterpret_cast<const char*>(ZPersistGetAudit(record_)), record_->AuditLen,
                            value);
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::SavePart(ZPart part, ULONG bit, IUnknown* target) {
  if (!target) return E_INVALIDARG;
  if (!record_) return NoRecord();
  if (!(record_->Mask & bit)) return ZE_PART_NOT_IN_MASK;
  const uint32_t length = ZPersistGetPartLen(record_, part);
  if (length == 0) return S_OK;
  const BYTE* bytes = ZPersistGetPart(record_, part);
  ComPtr<ISequentialStream> stream;
  HRESULT hr = target->QueryInterface(stream.Out());
  if (FAILED(hr)) {
    ComPtr<IStream> full;
    hr = target->QueryInterface(full.Out());
    if (SUCCEEDED(hr)) stream = full;
  }
  if (SUCCEEDED(hr)) return stream->Write(bytes, length, nullptr);
  ComPtr<ILockBytes> lock_bytes;
  hr = target->QueryInterface(lock_bytes.Out());
  if (FAILED(hr)) return hr;
  return lock_bytes->WriteAt(ULARGE_INTEGER{0}, bytes, length, nullptr);
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::SaveContent(IUnknown* target) {
  return SavePart(ZPart::kContent, ZMASK_CONTENT, target);
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::SaveProperties(IUnknown* target) {
  return SavePart(ZPart::kProperties, ZMASK_PROPERTIES, target);
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::BuildMaskFromString(BSTR text, ULONG* value) {
  if (!value) return E_POINTER;
  *value = ZMaskFromText(text);
  return S_OK;
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::BuildStringFromMask(ULONG mask, BSTR* value) {
  if (!value) return E_POINTER;
  return ZMaskToText(mask, value);
}

// ---------------------------------------------------------------------------------------------
// IZDataObject

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::GetData(HANDLE heap, PZPERSIST* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!record_) return NoRecord();
  if (!heap) {
    // The object's own record: not a copy.
    *value = record_;
    return S_OK;
  }
  *value = ZPersistDuplicate(heap, record_);
  return *value ? S_OK : E_INVALIDARG;
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::SetData(PZPERSIST incoming) {
  if (!incoming) return E_INVALIDARG;
  if (ZPersistIsCorrupt(incoming)) return RaiseFromHost(kSetDataCorrupt, u"CZObjectBase::SetData ppersist");

  ComPtr<IZObjectProperties> dropped_properties;
  ScopedCriticalSection guard(&lock_);
  HANDLE heap = heap_ ? heap_->handle() : nullptr;
  if (!record_) {
    record_ = CopyRecord(heap, incoming);
    return record_ ? S_OK : E_OUTOFMEMORY;
  }
  if (ZPersistIsCorrupt(record_)) {
    RaiseFromHost(kSetDataCorrupt, u"CZObjectBase::SetData m_ppersist");
    // The damaged block cannot be freed safely; it goes with the heap.
    PZPERSIST copy = ZPersistDuplicate(heap, incoming);
    if (!copy) return E_OUTOFMEMORY;
    record_ = copy;
    dropped_properties = std::move(properties_);
    return kSetDataCorrupt;
  }

  const ZPERSIST& held = *record_;
  uint32_t lengths[kZPartCount];
  bool same_lengths = true;
  for (int i = 0; i < kZPartCount; ++i) {
    const PartBit& p = kPartBits[i];
    if (incoming->Mask & p.bit) {
      lengths[i] = ZPersistGetPartLen(incoming, p.part);
    } else if (held.Mask & p.bit) {
      lengths[i] = ZPersistGetPartLen(&held, p.part);
    } else {
      lengths[i] = 0;
    }
    if (lengths[i] != ZPersistGetPartLen(&held, p.part)) same_lengths = false;
  }
  if (lengths[static_cast<int>(ZPart::kName)] > kNameLimitBytes) return RaiseFromHost(ZE_NAME_TOO_LONG, 255);
  if (lengths[static_cast<int>(ZPart::kDescription)] > kNameLimitBytes) {
    return RaiseFromHost(ZE_DESCRIPTION_TOO_LONG, 255);
  }

  const uint32_t in_mask = incoming->Mask;
  const uint32_t held_mask = held.Mask;
  PZPERSIST target = record_;
  bool in_place = same_lengths;
  if (!same_lengths && held.SizeOf == kZPersistHeaderSize && !Overlaps(incoming, record_)) {
    // A large record is laid out anew where it lies when it stays at least half as large (a
    // heap keeps a shrunk large block whole).
    uint64_t old_size = kZPersistFixedSize, new_size = kZPersistFixedSize;
    bool keep[kZPartCount];
    for (int i = 0; i < kZPartCount; ++i) {
      old_size += ZPersistGetPartLen(&held, kPartBits[i].part);
      new_size += lengths[i];
      keep[i] = lengths[i] && !(in_mask & kPartBits[i].bit) && (held_mask & kPartBits[i].bit);
    }
    if (old_size >= kRelayoutInPlaceBytes && new_size >= old_size / 2) {
      if (PZPERSIST laid = RelayoutInPlace(heap, record_, lengths, keep)) {
        record_ = target = laid;
        in_place = true;
      }
    }
  }
  // After a layout in place the held record's parts are where they belong (and the old
  // address may be gone): only the incoming ones are written.
  const ZPERSIST* held_source = in_place ? target : &held;
  if (!in_place) {
    target = ZPersistAlloc(heap, lengths[0], lengths[1], lengths[2], lengths[3], lengths[4], lengths[5],
                           lengths[6], lengths[7], lengths[8], lengths[9], lengths[10]);
    if (!target) return E_OUTOFMEMORY;
  }
  dropped_properties = std::move(properties_);

  // A field comes from the incoming record when its Mask names it, else from the held one.
  auto take = [&](uint32_t bit, auto member) {
    if (in_mask & bit) {
      target->*member = incoming->*member;
    } else if ((held_mask & bit) && target != record_) {
      target->*member = held.*member;
    }
  };
  take(ZMASK_ID, &ZPERSIST::Id);
  take(ZMASK_STATE, &ZPERSIST::State);
  take(ZMASK_PARENT, &ZPERSIST::Parent);
  take(ZMASK_CHILD, &ZPERSIST::Child);
  take(ZMASK_CLASS, &ZPERSIST::Class);
  take(ZMASK_FORMAT, &ZPERSIST::Format);
  take(ZMASK_LOCKSTATE, &ZPERSIST::LockState);
  take(ZMASK_ATTRIBUTES, &ZPERSIST::Attributes);
  take(ZMASK_CREATEDATE, &ZPERSIST::CreateDate);
  take(ZMASK_UPDATEDATE, &ZPERSIST::UpdateDate);
  take(ZMASK_DELETEDATE, &ZPERSIST::DeleteDate);
  take(ZMASK_BEGINDATE, &ZPERSIST::BeginDate);
  take(ZMASK_ENDDATE, &ZPERSIST::EndDate);
  for (int i = 0; i < kZPartCount; ++i) {
    const PartBit& p = kPartBits[i];
    if (lengths[i] == 0) continue;
    // A part the incoming Mask names has the incoming length; one it does not name, the held.
    const ZPERSIST* source = (in_mask & p.bit) ? incoming : (held_mask & p.bit) ? held_source : nullptr;
    if (!source || source == target) continue;
    // The incoming record may be the held one itself (GetData with a null heap).
    std::memmove(ZPersistGetPart(target, p.part), ZPersistGetPart(source, p.part), lengths[i]);
  }
  target->Status = incoming->Status;
  target->Mask = held_mask | in_mask;
  ZPersistSetCheckSum(target);

  if (target == record_) return S_OK;
  PZPERSIST old = std::exchange(record_, target);
  return ZPersistFree(heap, old);
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::SetState(IZObject* state) {
  if (!state) {
    ScopedCriticalSection guard(&lock_);
    return MissingLink(ZMASK_STATE);
  }
  ComPtr<IZObject> previous;
  ScopedCriticalSection guard(&lock_);
  previous = state_.Take();
  state_.Set(state, Self());
  return S_OK;
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::SetParent(IZObject* parent) {
  ComPtr<IZObject> previous;
  ScopedCriticalSection guard(&lock_);
  previous = std::exchange(parent_, ComPtr<IZObject>(parent));
  return S_OK;
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::SetChild(IZObject*) {
  ScopedCriticalSection guard(&lock_);
  // A plain object or a class has no child.
  return MissingLink(ZMASK_CHILD);
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::SetLockState(IZObject* lock_state) {
  ComPtr<IZObject> previous;
  ScopedCriticalSection guard(&lock_);
  previous = lock_state_.Take();
  lock_state_.Set(lock_state, Self());
  return S_OK;
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::TakeBase(Taken* taken) {
  taken->lock_state = lock_state_.Take();
  taken->state = state_.Take();
  taken->parent = std::move(parent_);
  taken->properties = std::move(properties_);
  PZPERSIST record = std::exchange(record_, nullptr);
  if (!record) return S_OK;
  return ZPersistFree(heap_ ? heap_->handle() : nullptr, record);
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::Clear() {
  Taken taken;
  ScopedCriticalSection guard(&lock_);
  return static_cast<T*>(this)->TakeOwn(&taken);
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::ClearKeepingLinks(TakenLinks* links) {
  Taken taken;
  ScopedCriticalSection guard(&lock_);
  const HRESULT hr = static_cast<T*>(this)->TakeOwn(&taken);
  links->objects[0] = taken.parent.Detach();
  links->objects[1] = taken.child.Detach();
  return hr;
}

template <class T, class... I>
HRESULT CZObjectBase<T, I...>::InterfaceSupportsErrorInfo(REFIID riid) {
  return riid == IidOf<IZObject>() ? S_OK : S_FALSE;
}

template class CZObjectBase<CZObject, IZObject, IZDataObject, ISupportErrorInfo>;
template class CZObjectBase<CZClass, IZObject, IZClass, IZDataObject, ISupportErrorInfo>;
template class CZObjectBase<CZRelation, IZObject, IZDataObject, ISupportErrorInfo>;

// ---------------------------------------------------------------------------------------------
// Creation

namespace {

template <class T>
HRESULT MakeLiveObject(ComPtr<IZObject>* object, ILiveObject** live) {
  ComPtr<T> made;
  HRESULT hr = T::Create(&made);
  if (FAILED(hr)) return hr;
  *live = made.Get();
  *object = ComPtr<IZObject>::Adopt(static_cast<IZObject*>(made.Detach()));
  return S_OK;
}

}  // namespace

HRESULT CreateLiveObject(ZObjectKind kind, ComPtr<IZObject>* object, ILiveObject** live) {
  switch (kind) {
    case ZObjectKind::kObject:
      return MakeLiveObject<CZObject>(object, live);
    case ZObjectKind::kClass:
      return MakeLiveObject<CZClass>(object, live);
    case ZObjectKind::kRelation:
      return MakeLiveObject<CZRelation>(object, live);
  }
  return E_INVALIDARG;
}

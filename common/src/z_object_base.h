// CZObjectBase: what ZObject, ZClass and ZRelation share: the object lock, the record on the
// record heap, the state, parent and lock-state links, the cached property bag, and every
// method of IZObject and IZDataObject that the three classes do not write themselves.
//
// Live objects are made only by the object factory (CreateLiveObject); none of the three
// classes is creatable by class identifier.
#pragma once

#include <cstring>
#include <memory>
#include <new>

#include "common/shared/zpersist.h"
#include "common/src/builtin_tables.h"
#include "common/shared/zshared.h"
#include "interfaces/zcommon/zaudit.h"
#include "interfaces/zcommon/zobject.h"
#include "interfaces/zcommon/zproperties.h"
#include "platform/com/com_object.h"
#include "platform/sys/sync.h"

// ---------------------------------------------------------------------------------------------
// Codes

constexpr HRESULT ZE_OBJECT_EXISTS = static_cast<HRESULT>(0xC0400001u);
constexpr HRESULT ZE_INDEX_OUT_OF_RANGE = static_cast<HRESULT>(0xC0400002u);
constexpr HRESULT ZE_PART_NOT_IN_MASK = static_cast<HRESULT>(0xC0400003u);
constexpr HRESULT ZE_RELEASE_FAILED = static_cast<HRESULT>(0xC040000Du);
constexpr HRESULT ZE_FORMAT_NOT_CACHED = static_cast<HRESULT>(0xC0400014u);
constexpr HRESULT ZE_CLASS_NOT_CACHED = static_cast<HRESULT>(0xC0400015u);
constexpr HRESULT ZE_STATE_NOT_CACHED = static_cast<HRESULT>(0xC0400016u);
constexpr HRESULT ZE_PARENT_NOT_CACHED = static_cast<HRESULT>(0xC0400017u);
constexpr HRESULT ZE_CHILD_NOT_CACHED = static_cast<HRESULT>(0xC0400018u);
constexpr HRESULT ZE_NO_SUCH_PROPERTY = static_cast<HRESULT>(0xC0400019u);
constexpr HRESULT ZE_ROOT_CLASS = static_cast<HRESULT>(0xC040001Au);
constexpr HRESULT ZE_VIEW_WITHOUT_OWNER = static_cast<HRESULT>(0xC0400020u);
constexpr HRESULT ZE_NO_DIAGRAM = static_cast<HRESULT>(0xC0400021u);
constexpr HRESULT ZE_NO_DATA = static_cast<HRESULT>(0xC0400022u);
constexpr HRESULT ZE_EMPTY_SECURITY = static_cast<HRESULT>(0xC0400023u);
constexpr HRESULT ZE_NOT_CACHED = static_cast<HRESULT>(0xC0400025u);
constexpr HRESULT ZE_NOT_IN_COLLECTION = static_cast<HRESULT>(0xC0400026u);
constexpr HRESULT ZE_NO_RECORD_HEAP = static_cast<HRESULT>(0xC040004Bu);
constexpr HRESULT ZE_EMPTY_PROPERTIES = static_cast<HRESULT>(0xC040004Eu);
constexpr HRESULT ZE_LOCKSTATE_NOT_CACHED = static_cast<HRESULT>(0xC0400054u);
constexpr HRESULT ZE_NAME_TOO_LONG = static_cast<HRESULT>(0xC1000002u);
constexpr HRESULT ZE_DESCRIPTION_TOO_LONG = static_cast<HRESULT>(0xC1000003u);
constexpr HRESULT ZE_COMPONENT_NOT_CREATED = static_cast<HRESULT>(0xC0400012u);
/// A walk up the links of objects (parents, base classes, owners) went deeper than any real
/// hierarchy: the links form a cycle. (HRESULT of the system error "stack overflow".)
constexpr HRESULT ZE_LINKS_TOO_DEEP = static_cast<HRESULT>(0x800703E9u);

/// The administration state and the root folder: the system objects every factory makes.
inline constexpr const ZID& kZIdAdminState = kAdminStateId;
inline constexpr const ZID& kZIdRootFolder = kRootFolderId;

/// Hash of an identifier, for the hash maps of the collections and the factory (their
/// observable orders are built where they are needed).
struct ZIdHash {
  size_t operator()(const ZID& id) const {
    uint64_t a, b;
    std::memcpy(&a, &id, 8);
    std::memcpy(&b, reinterpret_cast<const char*>(&id) + 8, 8);
    uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ull)) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<size_t>(h ^ (h >> 29));
  }
};
struct ZIdEqual {
  bool operator()(const ZID& a, const ZID& b) const { return InlineIsEqualZID(a, b); }
};

// ---------------------------------------------------------------------------------------------
// The record heap

/// A heap that object records live on. The factory and every object that keeps a record on it
/// share it, so the heap goes only after the last of them: an object that outlives its
/// factory still frees its record into a live heap.
class RecordHeap {
 public:
  /// A new private growable heap (twice the page size to start with), destroyed with the last
  /// holder. Null when it cannot be made (the last error says why).
  static std::shared_ptr<RecordHeap> Create();
  /// A heap the caller made; destroyed with the last holder unless SetDestroy(false).
  static std::shared_ptr<RecordHeap> Adopt(HANDLE heap);

  explicit RecordHeap(HANDLE heap) : handle_(heap) {}
  ~RecordHeap();
  RecordHeap(const RecordHeap&) = delete;
  RecordHeap& operator=(const RecordHeap&) = delete;

  HANDLE handle() const { return handle_; }
  void SetDestroy(bool destroy) { destroy_ = destroy; }
  /// Destroys the heap now (the holder then holds nothing): S_OK or the system error.
  HRESULT Destroy();

 private:
  HANDLE handle_;
  bool destroy_ = true;
};

/// Starts loading an object's first cache lines (its reference count among them).
inline void PrefetchObject(const void* object) {
  if (!object) return;
  __builtin_prefetch(object, 1);
  __builtin_prefetch(static_cast<const char*>(object) + 64, 1);
}

/// Starts loading what taking a reference to a live object reads and writes: its first
/// interface's table pointer and its reference count, in its first 32 bytes.
inline void PrefetchCount(const void* object) {
  if (!object) return;
  __builtin_prefetch(object, 1);
  __builtin_prefetch(static_cast<const char*>(object) + 31, 1);
}

// ---------------------------------------------------------------------------------------------
// The memory of live objects

/// Where live objects lie. Outside a load every object has a malloc block of its own. A load
/// makes its objects one after another from an arena of its own (Use): chunks of 64 KiB cut
/// in turn, with no allocator call for each object. Objects are still freed one by one, on
/// any thread: a chunk goes back to malloc when the last object cut from it is freed and the
/// arena has moved past it, so a single object kept after the others are gone keeps its
/// chunk. Under AddressSanitizer every object has its own block, so that the sanitizer sees
/// each.
class LiveObjectArena {
 public:
  LiveObjectArena() = default;
  /// Lets go of the chunk being cut: it goes when its objects do.
  ~LiveObjectArena();
  LiveObjectArena(const LiveObjectArena&) = delete;
  LiveObjectArena& operator=(const LiveObjectArena&) = delete;

  /// Makes the arena the one the live objects made on this thread come from, while it lasts
  /// (scopes nest: the previous one comes back).
  class Use {
   public:
    explicit Use(LiveObjectArena* arena);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    LiveObjectArena* previous_;
  };

  /// Memory for an object of bytes (aligned to 8), from the thread's arena or else malloc;
  /// null when there is none.
  static void* Allocate(size_t bytes) noexcept;
  /// Frees what Allocate gave (null is allowed).
  static void Free(void* object) noexcept;

 private:
  struct Chunk;
  void* Cut(size_t bytes) noexcept;
  void Close() noexcept;

  Chunk* chunk_ = nullptr;
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  size_t cut_ = 0;  // objects cut from chunk_
};

// ---------------------------------------------------------------------------------------------
// Making live objects

enum class ZObjectKind { kObject, kClass, kRelation };

/// The factory's side of a live object: what it sets beyond the interfaces.
struct ILiveObject {
  virtual void SetRecordHeap(std::shared_ptr<RecordHeap> heap) = 0;
  /// The object's IZDataObject, without a reference of its own: valid while the object is
  /// held.
  virtual IZDataObject* Data() = 0;
  /// The objects a new object links to; null ones are not set.
  struct Links {
    IZObject* state = nullptr;
    IZObject* parent = nullptr;
    IZObject* child = nullptr;
    IZObject* lock_state = nullptr;
  };
  /// Gives a new object its record heap, its first record (SetData), its class (SetClass),
  /// its format (SetFormat) and its links (SetState, SetParent, SetChild, SetLockState) when
  /// not null, under one taking of the object lock. The first failure ends it. With a copy
  /// (*copy not null: CopyRecord of the record, on heap, made by the caller), the object takes
  /// the copy as its record instead of checking and copying the record again; *copy is then
  /// null, and the copy the object's even when a later step fails.
  virtual HRESULT Initialize(const std::shared_ptr<RecordHeap>& heap, PZPERSIST record,
                             IZObject* class_object, IZObject* format, const Links& links,
                             PZPERSIST* copy = nullptr) = 0;
  /// Sets the links that are not null, in the order state, parent, child, lock state, as
  /// SetState, SetParent, SetChild and SetLockState do, under one taking of the object lock;
  /// the first failure ends it.
  virtual HRESULT SetLinks(const Links& links) = 0;
  /// SetLinks for a new object made with no links (Initialize) that nobody else reaches yet:
  /// the links are set as Initialize sets them, without taking the object lock and with
  /// nothing held before to let go of.
  virtual HRESULT LinkNew(const Links& links) = 0;
  /// The links that clearing an object hands to its caller.
  struct TakenLinks {
    IZObject* objects[2] = {};  // with a reference each; null ones were not there
  };
  /// Clear, but the references to the parent and the child go to *links instead of being let
  /// go of: a caller that clears many objects lets go of them later, in the order in which
  /// they lie in memory (any object can be a parent or a child, while states, classes and
  /// formats are few objects that many share, and stay in the processor's cache).
  virtual HRESULT ClearKeepingLinks(TakenLinks* links) = 0;
  /// Which of the three classes the object is.
  virtual ZObjectKind Kind() const = 0;
  /// Starts loading the first lines of the object's record into the processor's cache
  /// (freeing it reads its header and its heap's block header). A hint only; nothing changes.
  virtual void PrefetchRecord() const = 0;
  /// Makes a used object over as new from another record: a copy of the record takes the
  /// place of the held one, the links and the property bag are dropped (the object is its own
  /// state again), and the class and format are set anew (a null format: none). The
  /// record is checked and copied first: on failure the object keeps what it had.
  virtual HRESULT Refill(PZPERSIST record, IZObject* class_object, IZObject* format) = 0;
  /// Takes and leaves the object lock, so that a series of setters takes it once.
  virtual void LockObject() = 0;
  virtual void UnlockObject() = 0;

 protected:
  ~ILiveObject() = default;
};

/// The copy of a sound record (not ZPersistIsCorrupt) that an object keeps, on heap: null
/// when there is no memory.
PZPERSIST CopyRecord(HANDLE heap, const ZPERSIST* source);

/// A new bare live object (no record heap, no record, its own state, no other link), held by
/// *object; *live is its factory's side.
HRESULT CreateLiveObject(ZObjectKind kind, ComPtr<IZObject>* object, ILiveObject** live);

// ---------------------------------------------------------------------------------------------
// Helpers shared by the classes

/// Counts the walks up the links of objects that are in progress on this thread (names,
/// owners, deletion, base classes): links that form a cycle end in ZE_LINKS_TOO_DEEP instead
/// of exhausting the stack.
class LinkWalk {
 public:
  static constexpr int kMaxDepth = 256;
  LinkWalk() { ++Depth(); }
  ~LinkWalk() { --Depth(); }
  LinkWalk(const LinkWalk&) = delete;
  LinkWalk& operator=(const LinkWalk&) = delete;
  bool TooDeep() const { return Depth() > kMaxDepth; }

 private:
  static int& Depth();
};

/// Raises code from ZCOMMON with one text argument (null: none) and returns code.
inline HRESULT RaiseZ(HRESULT code, const OLECHAR* text = nullptr, HRESULT inner = S_OK) {
  return ZRaise(code, text, inner);
}
/// Raises code with the text form of id (the key form allowed) and returns code.
HRESULT RaiseZWithId(HRESULT code, REFZID id, HRESULT inner = S_OK);
/// Concatenates texts into a new BSTR stored in *out (null when the result is empty).
HRESULT JoinTexts(std::initializer_list<std::u16string_view> parts, BSTR* out);
/// The value of a VARIANT as text (its own BSTR, or converted).
HRESULT VariantToText(const VARIANT& value, BSTR* out);

// ---------------------------------------------------------------------------------------------
// The base

/// A link that may name the object itself. The object itself is held without a reference, so
/// that an object that is its own state or lock state does not keep itself alive.
class SelfOrCounted {
 public:
  IZObject* Get(IZObject* self) const { return self_ ? self : other_.Get(); }
  bool IsSelf() const { return self_; }
  /// The object linked to when it is not the object itself (no reference added).
  IZObject* Other() const { return other_.Get(); }
  void Set(IZObject* object, IZObject* self) {
    ComPtr<IZObject> previous = std::move(other_);
    self_ = object && object == self;
    other_ = self_ ? nullptr : object;
  }
  /// Empties the link; what it held is released by the returned owner (outside any lock).
  ComPtr<IZObject> Take() {
    self_ = false;
    return std::move(other_);
  }

 private:
  ComPtr<IZObject> other_;
  bool self_ = false;
};

template <class T, class... Interfaces>
class CZObjectBase : public ComObject<T, Interfaces...>, public ILiveObject {
 public:
  CZObjectBase();
  ~CZObjectBase() override;

  // Live objects lie where LiveObjectArena puts them.
  static void* operator new(size_t bytes) {
    void* memory = LiveObjectArena::Allocate(bytes);
    if (!memory) throw std::bad_alloc();
    return memory;
  }
  static void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return LiveObjectArena::Allocate(bytes); }
  static void operator delete(void* object) noexcept { LiveObjectArena::Free(object); }
  static void operator delete(void* object, const std::nothrow_t&) noexcept { LiveObjectArena::Free(object); }

  void SetRecordHeap(std::shared_ptr<RecordHeap> heap) override;
  IZDataObject* Data() override { return this; }
  HRESULT Initialize(const std::shared_ptr<RecordHeap>& heap, PZPERSIST record, IZObject* class_object,
                     IZObject* format, const Links& links, PZPERSIST* copy = nullptr) override;
  HRESULT SetLinks(const Links& links) override;
  HRESULT LinkNew(const Links& links) override;
  HRESULT ClearKeepingLinks(TakenLinks* links) override;
  ZObjectKind Kind() const override;
  void PrefetchRecord() const override;
  HRESULT Refill(PZPERSIST record, IZObject* class_object, IZObject* format) override;
  void LockObject() override { EnterCriticalSection(&lock_); }
  void UnlockObject() override { LeaveCriticalSection(&lock_); }

  // IZObject
  HRESULT STDMETHODCALLTYPE GetLong(ULONG mask, ULONG_PTR* value) override;
  HRESULT STDMETHODCALLTYPE GetString(ULONG mask, BSTR* value) override;
  HRESULT STDMETHODCALLTYPE GetId(ULONG mask, ZID* value) override;
  HRESULT STDMETHODCALLTYPE GetDate(ULONG mask, DATE* value) override;
  HRESULT STDMETHODCALLTYPE IsDeleted() override;
  HRESULT STDMETHODCALLTYPE IsLayer() override;
  HRESULT STDMETHODCALLTYPE IsValid() override;
  HRESULT STDMETHODCALLTYPE GetOpen(BSTR diagram, BSTR* value) override;
  HRESULT STDMETHODCALLTYPE LoadObjectFromContent(GUID* riid, void** object) override;
  HRESULT STDMETHODCALLTYPE GetProperties(IZObjectProperties** value) override;
  HRESULT STDMETHODCALLTYPE GetAudit(IZObjectAudit** value) override;
  HRESULT STDMETHODCALLTYPE SaveContent(IUnknown* target) override;
  HRESULT STDMETHODCALLTYPE SaveProperties(IUnknown* target) override;
  HRESULT STDMETHODCALLTYPE BuildMaskFromString(BSTR text, ULONG* value) override;
  HRESULT STDMETHODCALLTYPE BuildStringFromMask(ULONG mask, BSTR* value) override;

  // IZDataObject
  HRESULT STDMETHODCALLTYPE GetData(HANDLE heap, PZPERSIST* value) override;
  HRESULT STDMETHODCALLTYPE SetData(PZPERSIST record) override;
  HRESULT STDMETHODCALLTYPE SetState(IZObject* state) override;
  HRESULT STDMETHODCALLTYPE SetParent(IZObject* parent) override;
  HRESULT STDMETHODCALLTYPE SetChild(IZObject* child) override;
  HRESULT STDMETHODCALLTYPE SetLockState(IZObject* lock_state) override;
  HRESULT STDMETHODCALLTYPE Clear() override;

  // ISupportErrorInfo
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;

 protected:
  IZObject* Self() { return static_cast<IZObject*>(this); }

  /// Raises ZE_NO_DATA without argument and returns it.
  static HRESULT NoRecord();
  /// The code of a link that is not there (by selector), raised with the identifier's text
  /// when the record holds that identifier.
  HRESULT MissingLink(ULONG mask);
  /// The rows of GetObject that the three classes share: itself, state, parent, owner. False
  /// (and nothing done) for a selector the class answers itself.
  bool GetCommonObject(ULONG mask, IZObject** value, HRESULT* hr);
  /// The owner (see GetId(ZMASKEX_OWNER)): S_OK with the owner, or S_FALSE and null.
  HRESULT FindOwner(IZObject** owner);
  /// The Name part as text; null when the part is empty (or there is no record).
  BSTR PlainName() const;
  /// What clearing an object takes out of it, let go of when this goes: declared before the
  /// lock is taken, so that the links are released after it is left.
  struct Taken {
    ComPtr<IZObject> lock_state, state, parent, class_object, format, child;
    ComPtr<IZClass> relation_class;
    ComPtr<IZObjectProperties> properties;
  };
  /// Moves the state, parent and lock state and the property bag into *taken and frees the
  /// record; the caller holds the object lock, or is the destructor (nobody reaches the
  /// object any more).
  HRESULT TakeBase(Taken* taken);
  /// TakeBase and what the class holds of its own (a class that holds more hides it).
  HRESULT TakeOwn(Taken* taken) { return TakeBase(taken); }
  /// Sets the child of a new object, without the lock: a plain object or a class has none
  /// (a class that has a child hides this).
  HRESULT LinkChild(IZObject*) { return MissingLink(ZMASK_CHILD); }
  /// Takes a reference to the parent (null when none).
  ComPtr<IZObject> Parent() const;

  mutable CRITICAL_SECTION lock_;
  std::shared_ptr<RecordHeap> heap_;
  PZPERSIST record_ = nullptr;
  SelfOrCounted state_;
  ComPtr<IZObject> parent_;
  SelfOrCounted lock_state_;
  ComPtr<IZObjectProperties> properties_;

 private:
  HRESULT SavePart(ZPart part, ULONG bit, IUnknown* target);
};

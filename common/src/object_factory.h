// CZObjectFactory: the only place where live objects are made from object records (class
// ZObjectFactory). It keeps one live object per identifier in its object cache, resolves the
// links of records to live objects (placeholders of the class ".unknown" for identifiers it
// cannot find), loads batches of records, caches record sets of diagrams, owns the record heap
// and the schema, and writes trace lines to an attached debug log.
//
// One lock guards the caches, the heap, the schema and the debug log; it is held while the
// factory calls the objects it keeps (they never call back into it).
#pragma once

#include <atomic>
#include <map>
#include <unordered_map>
#include <vector>

#include "common/src/z_object_base.h"
#include "common/src/z_object_id_map.h"
#include "interfaces/zcommon/zcreate_taking.h"
#include "interfaces/zcommon/zfactory.h"
#include "interfaces/zcommon/zschema.h"

class CZObjectFactory final : public ComObject<CZObjectFactory, IZObjectFactory, IZCacheObject,
                                               IZCacheDiagram, IZUpdateObjects, IZDebug, IZCreateTaking> {
 public:
  CZObjectFactory();
  ~CZObjectFactory() override;

  /// Aggregates the free-threaded marshaler, which answers IMarshal.
  static constexpr bool kFreeThreadedMarshaler = true;
  /// The record heap and the system objects; a failure fails the creation.
  HRESULT FinalConstruct();

  // IZObjectFactory
  HRESULT STDMETHODCALLTYPE CreateObject(PZPERSIST record, IZObject** value) override;
  HRESULT STDMETHODCALLTYPE Find(REFZID id, IZObject** value) override;
  HRESULT STDMETHODCALLTYPE LoadObjects(IEnumZPERSIST* records, ZLoadOptions options,
                                        IZObjects** value) override;
  HRESULT STDMETHODCALLTYPE SetHeap(void* heap) override;
  HRESULT STDMETHODCALLTYPE GetHeap(void** heap) override;
  HRESULT STDMETHODCALLTYPE LoadSchema(IEnumZPERSIST* records) override;
  HRESULT STDMETHODCALLTYPE GetSchema(IZSchema** value) override;

  // IZCacheObject
  HRESULT STDMETHODCALLTYPE GetSize(LONG* value) override;
  HRESULT STDMETHODCALLTYPE GetObjects(IZObjects** value) override;
  HRESULT STDMETHODCALLTYPE ReleaseObjects() override;
  HRESULT STDMETHODCALLTYPE GetHeapProperties(IZProperties** value) override;
  HRESULT STDMETHODCALLTYPE Clear() override;

  // IZCacheDiagram
  HRESULT STDMETHODCALLTYPE AddDiagram(REFZID id, BSTR diagram, LONG client, IEnumZPERSIST* records) override;
  HRESULT STDMETHODCALLTYPE RemoveDiagram(REFZID id, BSTR diagram, LONG client) override;
  HRESULT STDMETHODCALLTYPE GetDiagram(REFZID id, BSTR diagram, LONG client, IEnumZPERSIST** value) override;
  HRESULT STDMETHODCALLTYPE InvalidateDiagrams(IUnknown* objects) override;

  // IZUpdateObjects (on the object cache)
  HRESULT STDMETHODCALLTYPE Add(IZObject* object) override;
  HRESULT STDMETHODCALLTYPE Remove(REFZID id) override;
  HRESULT STDMETHODCALLTYPE Append(IZObjects* objects) override;
  HRESULT STDMETHODCALLTYPE Substract(IZObjects* objects) override;

  // IZDebug
  HRESULT STDMETHODCALLTYPE SetDebugLog(IZDebug* log) override;
  HRESULT STDMETHODCALLTYPE DebugLog(BSTR message) override;
  HRESULT STDMETHODCALLTYPE SetDebugFile(BSTR file_name) override;

  // IZCreateTaking
  HRESULT STDMETHODCALLTYPE GetRecordHeap(void** heap) override;
  HRESULT STDMETHODCALLTYPE CreateObjectTaking(PZPERSIST* record, IZObject** value) override;

 private:
  struct Batch;
  struct BulkObjects;
  // The links a record names: state, parent, child and lock state.
  static constexpr size_t kLinkCount = 4;

  // Diagram names are ordered by the locale's comparison, with letter case.
  struct DiagramNameLess {
    using is_transparent = void;
    bool operator()(const Bstr& a, const Bstr& b) const { return Less(a.Get(), b.Get()); }
    bool operator()(BSTR a, const Bstr& b) const { return Less(a, b.Get()); }
    bool operator()(const Bstr& a, BSTR b) const { return Less(a.Get(), b); }
    static bool Less(BSTR a, BSTR b);
  };
  using ClientMap = std::map<LONG, ComPtr<IEnumZPERSIST>>;
  using NameMap = std::map<Bstr, ClientMap, DiagramNameLess>;
  using DiagramCache = std::map<ZID, NameMap, ZIdLess>;
  // A cached object and the factory's side of it (the same object, held by the entry).
  struct CacheEntry {
    ComPtr<IZObject> object;
    ILiveObject* live = nullptr;
  };
  using ObjectCache = ZIdMap<CacheEntry>;

  // The members below that take no lock expect the caller to hold it.

  /// The few objects that many records of a load name (classes, states): each is looked up
  /// in the cache once, then found in a short list of its own with what the load asked of it.
  /// Valid while none of them changes, as in the first pass of a bulk load.
  class FewObjects {
   public:
    struct Row {
      ZID id;
      IZObject* object;
      ULONG_PTR value;  // what the load asked of the object (a class's attributes)
    };
    /// The row of id, or null when the list does not hold it.
    const Row* Find(const ZID& id) {
      if (count_ && InlineIsEqualZID(rows_[last_].id, id)) return &rows_[last_];
      for (size_t k = 0; k < count_; ++k) {
        if (InlineIsEqualZID(rows_[k].id, id)) {
          last_ = k;
          return &rows_[k];
        }
      }
      return nullptr;
    }
    /// Notes the object of id; a full list takes no more (those ask the cache every time).
    void Add(const ZID& id, IZObject* object, ULONG_PTR value = 0) {
      if (count_ < kMostRows) rows_[count_++] = {id, object, value};
    }

   private:
    static constexpr size_t kMostRows = 8;
    Row rows_[kMostRows];
    size_t count_ = 0;
    size_t last_ = 0;
  };

  /// CreateObject; with take (the caller's pointer to record), a new object keeps the record
  /// itself when CanTake allows, and *take is then null.
  HRESULT CreateFrom(PZPERSIST record, PZPERSIST* take, IZObject** value);
  /// Whether a new object can keep record as its own: a sound block of the record heap with
  /// its parts right after the header.
  bool CanTake(const ZPERSIST* record) const;
  /// The live class a record makes (a class: no class object) and its class object; checks
  /// the Mask, the heap and the class as making the object does, with its trace lines. With
  /// classes, a class is looked up and asked for its attributes once for all its records.
  HRESULT ChooseKind(const ZPERSIST* record, ZObjectKind* kind, IZObject** class_object,
                     FewObjects* classes = nullptr);
  /// A new object made and filled from the record, not cached.
  /// With a copy (see ILiveObject::Initialize), the object takes it as its record.
  HRESULT CreateObjectFromRecord(const ZPERSIST* record, CacheEntry* made,
                                 const ILiveObject::Links& links = ILiveObject::Links(),
                                 PZPERSIST* copy = nullptr);
  /// The rest of CreateObjectFromRecord, once the kind is chosen.
  HRESULT MakeObject(const ZPERSIST* record, ZObjectKind kind, IZObject* class_object, CacheEntry* made,
                     const ILiveObject::Links& links = ILiveObject::Links(), PZPERSIST* copy = nullptr);
  /// The cached objects the record's links lead to; false (and nothing noted) when one of
  /// them is not cached.
  bool CachedLinks(const ZPERSIST& record, ILiveObject::Links* links);
  /// CachedLinks without noting the record as a referrer of placeholders.
  bool FindCachedLinks(const ZPERSIST& record, ILiveObject::Links* links) const;
  /// Notes the record as a referrer of each placeholder its links name.
  void NoteReferrers(const ZPERSIST& record);
  HRESULT CacheObject(REFZID id, CacheEntry object);
  /// Applies the record (when apply) and resolves its links through the cache; an identifier
  /// that is not cached gets a placeholder. *resolved (when given) tells the objects linked to.
  /// With cached, the links are those FindCachedLinks found for the record (all of them
  /// cached) and are not looked up again.
  HRESULT ResolveLinks(IZObject* object, ILiveObject* live, PZPERSIST record, bool apply,
                       ILiveObject::Links* resolved = nullptr, const ILiveObject::Links* cached = nullptr);
  /// The links of ResolveLinks: each one the record names, from cached (when given) or the
  /// cache, or a new placeholder (held by placeholders); noted as a referrer. The first
  /// failure, in *result, ends it.
  void FindOrMakeLinks(const ZPERSIST& record, const ILiveObject::Links* cached, HRESULT* result,
                       ILiveObject::Links* found, ComPtr<IZObject> (&placeholders)[kLinkCount]);
  /// A cached placeholder of the class ".unknown" under id.
  HRESULT CreateUnknownObject(REFZID id, REFZID parent, HRESULT code, ComPtr<IZObject>* object);
  /// Notes that referrer links to id, when id is a placeholder.
  void NoteReferrer(REFZID id, REFZID referrer);
  /// Gives the placeholder *object the record that arrived for it: the placeholder is filled
  /// in place when the record makes an object of its kind; otherwise the record's object
  /// takes its place, for the cache and for every cached object that linked to it, and the
  /// placeholder keeps its data for whoever still holds it. *object is then the cached one.
  HRESULT ResolvePlaceholder(PZPERSIST record, CacheEntry* object);
  /// Applies the record to its cached object (replacing a placeholder), or makes and caches a
  /// new one. *object is the cached object. Links are not resolved, except, when linked is
  /// given, those of a new object whose links all lead to cached objects (*linked tells, and
  /// *links, when given, holds the objects linked to). A new object takes the record's copy
  /// when one is given (see ILiveObject::Initialize).
  HRESULT CreateOrRefresh(PZPERSIST record, CacheEntry* object, bool* linked = nullptr,
                          ILiveObject::Links* links = nullptr, PZPERSIST* copy = nullptr);
  /// Starts loading the cache slots that linking the record looks up.
  void PrefetchSlots(const ZPERSIST& record) const;
  /// Starts loading the cached objects the record links to (parent and child).
  void PrefetchTargets(const ZPERSIST& record) const;
  /// The parent and child a new object of a load was linked to (null: none), and, where the
  /// bulk load knows it, the record of the batch that made each of them (kNoRecord: none
  /// made it, or it is not known).
  struct ObjectLinks {
    IZObject* parent = nullptr;
    IZObject* child = nullptr;
    uint32_t parent_record = UINT32_MAX;
    uint32_t child_record = UINT32_MAX;
  };
  /// Loads the batch into the cache; *linked_to tells the parent and child each object was
  /// linked to.
  HRESULT LoadCached(Batch& batch, std::vector<ComPtr<IZObject>>* objects, std::vector<HRESULT>* results,
                     std::vector<ObjectLinks>* linked_to);
  /// LoadCached for a batch whose records need nothing of each other to be made (see
  /// Batch::bulk): every new object is made first (by MakeInBulk, as the records arrive; made
  /// holds what it made), then all of them are cached, and then linked, the cache being read
  /// and written in the order of its slots rather than of the records, so that a large batch
  /// goes through it nearly in order. linked_to may be null; when given, it also tells the
  /// records that made the parent and child each object was linked to (found through the
  /// slots the lookups met, with no lookup of their own).
  HRESULT LoadCachedInBulk(Batch& batch, BulkObjects& made, std::vector<ComPtr<IZObject>>* objects,
                           std::vector<HRESULT>* results, std::vector<ObjectLinks>* linked_to);
  /// The first step of LoadCachedInBulk for record i of the batch, made as the record
  /// arrives (once the records before it were, and while the batch is bulk): its new object
  /// when its identifier is not cached, unlinked, and the lookups its links ask for. id_hash
  /// is the cache's Hash of the record's identifier.
  void MakeInBulk(Batch& batch, size_t i, size_t id_hash, BulkObjects* made);
  HRESULT LoadUncached(Batch& batch, std::vector<ComPtr<IZObject>>* objects, std::vector<HRESULT>* results,
                       std::vector<ObjectLinks>* linked_to);
  /// A new object of the record, not cached, linked to the objects given; it takes the
  /// record's copy when one is given (see ILiveObject::Initialize).
  HRESULT CreateUncachedObject(PZPERSIST record, CacheEntry* object, const ILiveObject::Links& links,
                               PZPERSIST* copy);
  HRESULT InvalidateObjectDiagrams(IZObject* object);
  HRESULT CreateSysObjects();
  HRESULT ClearCaches();
  ComPtr<IZObject> Cached(REFZID id) const;
  HANDLE HeapHandle() const { return heap_ ? heap_->handle() : nullptr; }

  bool Tracing() const { return tracing_.load(std::memory_order_relaxed); }
  /// Writes one trace line to the debug log: %p a pointer, %x and %X a hexadecimal number, %s
  /// a UTF-16 text, %i an integer; cut to 1024 characters. Nothing is formatted without a log,
  /// and the test for one is inline: loads pass here several times a record.
  template <class... Args>
  void Trace(const char* format, Args... args) {
    if (Tracing()) TraceLine(format, args...);
  }
  void TraceLine(const char* format, ...);

  mutable CRITICAL_SECTION lock_;
  ObjectCache cache_;
  DiagramCache diagrams_;
  // The placeholders in the cache, each with the identifiers of the cached objects that link
  // to it.
  std::unordered_map<ZID, std::vector<ZID>, ZIdHash, ZIdEqual> placeholders_;
  // How many placeholders have given their place in the cache to an object of another kind.
  uint64_t placeholders_replaced_ = 0;
  std::shared_ptr<RecordHeap> heap_;
  ComPtr<IZSchema> schema_;
  LONG schema_number_ = 1;
  ComPtr<IZDebug> debug_log_;
  std::atomic<bool> tracing_{false};
};

// CZObjects and CZObjectsNoIndex: the ordered lists of live objects (classes ZObjects and
// ZObjectsNoIndex).
//
// CZObjects keeps, beside its items, an index by object identifier. Every indexed object is
// linked into the chain of its parent's entry (siblings: the objects whose parent is P) and of
// its child's entry (partners: the relations whose child is C); parents and children get
// entries of their own (not items) when they are not items. Links are identifiers; a chain
// ends at the null identifier. CZObjectsNoIndex keeps the list only (duplicates allowed).
//
// Both take their lock around every read and change (the lock is re-entrant), so a collection
// may be shared between threads.
#pragma once

#include <vector>

#include "common/src/z_chunked_array.h"
#include "common/src/z_object_base.h"
#include "common/src/z_object_id_map.h"
#include "interfaces/zcommon/zobjects.h"

class CZObjects final : public ComObject<CZObjects, IZObjects, IZRelations, IZUpdateObjects> {
 public:
  CZObjects();
  ~CZObjects() override;

  /// Aggregates the free-threaded marshaler, which answers IMarshal.
  static constexpr bool kFreeThreadedMarshaler = true;

  // IZObjects
  HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** value) override;
  HRESULT STDMETHODCALLTYPE get_Count(LONG* value) override;
  HRESULT STDMETHODCALLTYPE get_Item(LONG index, IZObject** value) override;
  HRESULT STDMETHODCALLTYPE IsEmpty(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE Find(REFZID id, IZObject** value) override;
  HRESULT STDMETHODCALLTYPE Exist(IZObject* object, VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE GetObjects(ULONG mask_id, IZObjects** value) override;
  HRESULT STDMETHODCALLTYPE Refresh() override;

  // IZRelations
  HRESULT STDMETHODCALLTYPE GetFirstParent(IZObject* object, IZObject** value) override;
  HRESULT STDMETHODCALLTYPE GetFirstChild(IZObject* object, IZObject** value) override;
  HRESULT STDMETHODCALLTYPE GetNextSibling(IZObject* relation, IZObject** value) override;
  HRESULT STDMETHODCALLTYPE GetPrevSibling(IZObject* relation, IZObject** value) override;
  HRESULT STDMETHODCALLTYPE GetNextPartner(IZObject* relation, IZObject** value) override;
  HRESULT STDMETHODCALLTYPE GetPrevPartner(IZObject* relation, IZObject** value) override;
  HRESULT STDMETHODCALLTYPE GetParents(IZObject* object, IZObjects** value) override;
  HRESULT STDMETHODCALLTYPE GetChildren(IZObject* object, IZObjects** value) override;
  HRESULT STDMETHODCALLTYPE FindRelation(REFZID class_id, IZObject* parent, IZObject* child,
                                         IZObject** value) override;

  // IZUpdateObjects
  HRESULT STDMETHODCALLTYPE Add(IZObject* object) override;
  HRESULT STDMETHODCALLTYPE Remove(REFZID id) override;
  HRESULT STDMETHODCALLTYPE Append(IZObjects* objects) override;
  HRESULT STDMETHODCALLTYPE Substract(IZObjects* objects) override;
  HRESULT STDMETHODCALLTYPE Clear() override;

  /// Room for count more items and entries (the factory's loads know their size).
  void Reserve(size_t count);
  /// A position among the items of a batch that is not known (see KnownItem).
  static constexpr uint32_t kUnknownItem = UINT32_MAX;
  /// An item whose identifier, parent and child its caller knows already (the object
  /// factory, which made it from a record): the same as the object itself would answer, the
  /// null identifier (and no object) where it has none.
  struct KnownItem {
    IZObject* object = nullptr;
    ZID id{};
    bool links_known = true;  // false: the links are asked of the object, as Add does
    // Where the caller knows it: the position in the batch of the first item whose identifier
    // is parent (child), so that the batch's own links need no lookup by identifier.
    // kUnknownItem where the caller does not know it or no item has that identifier.
    uint32_t parent_item = kUnknownItem;
    uint32_t child_item = kUnknownItem;
    ZID parent{};
    IZObject* parent_object = nullptr;
    ZID child{};
    IZObject* child_object = nullptr;
  };
  /// A batch of them (in chunks: a large batch takes memory that was freed before).
  using KnownItems = ZChunkedArray<KnownItem>;
  /// Adds the items in order, each as Add does (a refused add leaves its error information and
  /// the others go on), without asking them for their identifiers and links. Into an empty
  /// collection the batch goes in passes over arrays (AddItemsToEmpty); otherwise one by one,
  /// large lists read ahead so that the index slots and entries an add touches are in the
  /// cache when it comes to them. references, when given, holds the caller's reference to
  /// each item's object in the same order: an item's entry may take it over (leaving null)
  /// instead of adding a reference of its own, which spares a write to every object of a
  /// large batch.
  void AddItems(const KnownItems& items, std::vector<ComPtr<IZObject>>* references = nullptr);

 private:
  // A position in the index's array of entries; kNoEntry is none (and ends a chain).
  static constexpr uint32_t kNoEntry = UINT32_MAX;
  struct Entry {
    ZID id{};
    ComPtr<IZObject> object;
    bool is_item = false;
    bool removing = false;
    bool unused = false;  // a slot of an erased entry, for the next one
    // The entries this one is linked under, as they were when it was indexed, and its chains:
    // positions of entries (an entry with the null identifier is never named).
    uint32_t parent = kNoEntry;
    uint32_t child = kNoEntry;
    uint32_t first_child = kNoEntry;
    uint32_t last_child = kNoEntry;
    uint32_t first_parent = kNoEntry;
    uint32_t last_parent = kNoEntry;
    uint32_t next_sibling = kNoEntry;
    uint32_t prev_sibling = kNoEntry;
    uint32_t next_partner = kNoEntry;
    uint32_t prev_partner = kNoEntry;
  };
  // The entries lie together in one array (in chunks) and name each other by position, and the
  // hash map by identifier holds only their positions: entries and slots stay small, so that a
  // large index is quick to make and its lookups and walks touch little memory. An erased entry
  // leaves its slot for the next one made, so positions hold as long as their entries. Pointers
  // to entries are valid until the next insertion.
  class Index {
   public:
    size_t size() const { return positions_.size(); }
    bool empty() const { return positions_.empty(); }
    Entry* find(const ZID& id) {
      const uint32_t* at = positions_.find(id);
      return at ? &entries_[*at] : nullptr;
    }
    /// The position of id's entry, or kNoEntry.
    uint32_t position(const ZID& id) const {
      const uint32_t* at = positions_.find(id);
      return at ? *at : kNoEntry;
    }
    Entry& at(uint32_t position) { return entries_[position]; }
    /// The entry a link names: null for kNoEntry (and a slot left by an erased entry).
    Entry* linked(uint32_t position) {
      if (position == kNoEntry || entries_[position].unused) return nullptr;
      return &entries_[position];
    }
    /// What a link to the entry at position holds: kNoEntry for an entry with the null
    /// identifier, which no chain names.
    uint32_t LinkTo(uint32_t position) const {
      return InlineIsEqualZID_NULL(entries_[position].id) ? kNoEntry : position;
    }
    void Prefetch(const ZID& id) const { positions_.Prefetch(id); }
    /// The map and the arrays themselves, for AddItemsToEmpty, which fills them together.
    ZIdMap<uint32_t>& positions() { return positions_; }
    ZChunkedArray<Entry>& entries() { return entries_; }
    std::vector<uint32_t>& unused() { return unused_; }
    void PrefetchEntry(uint32_t position) const {
      if (position != kNoEntry) __builtin_prefetch(&entries_[position], 1);
    }
    /// The position of the entry of id, made (empty) when missing; inserted tells which.
    uint32_t try_emplace(const ZID& id, bool* inserted);
    void erase(const ZID& id);
    void reserve(size_t count);
    void swap(Index& other) noexcept;
    void clear();

   private:
    ZIdMap<uint32_t> positions_;
    ZChunkedArray<Entry> entries_;
    std::vector<uint32_t> unused_;
  };
  // A step of IndexObject's walk up the parents and children of a new entry.
  struct IndexFrame {
    ZID id;
    uint32_t position;  // of the entry, once made
    // The object, held by held when the walk asked it of another object, and otherwise by
    // the caller (a reference taken and let go here for every add would wait on the
    // object's memory twice).
    IZObject* object;
    ComPtr<IZObject> held;
    bool is_item;
    int stage;
    ZID related;
  };

  /// AddItems into an empty collection: the same items, index and chains as adding the items
  /// one by one, made in passes over arrays instead of a walk through the index's memory for
  /// each item. False, with nothing changed, where it does not apply (a collection that has
  /// entries, an item without its object, too many items) or memory ran out.
  bool AddItemsToEmpty(const KnownItems& items, std::vector<ComPtr<IZObject>>* references);

  /// Add with the identifier read and the lock held.
  HRESULT AddLocked(const ZID& id, IZObject* object, const KnownItem* known = nullptr);

  /// Makes the entry for id and, walking up iteratively, the entries of its parent and child
  /// and theirs, linking each new entry into its parent's and child's chains. False when id
  /// already had an entry (nothing changes then).
  /// With known, the new entry's parent and child are taken from it instead of the object.
  bool IndexObject(const ZID& id, IZObject* object, bool is_item, const KnownItem* known = nullptr);
  /// Links the entry at member into the chain of the entry at owner (siblings or partners).
  void LinkInto(uint32_t member, uint32_t owner, bool as_sibling);
  void Unlink(Entry& entry);
  /// The object of the entry named by field of object's entry.
  HRESULT FollowLink(IZObject* object, uint32_t Entry::*field, IZObject** value);
  /// A new collection with the members of a chain (from the entry's first link on).
  HRESULT CollectChain(IZObject* object, uint32_t Entry::*first, uint32_t Entry::*next, IZObjects** value);
  Entry* FindEntry(const ZID& id);

  mutable CRITICAL_SECTION lock_;
  Index index_;
  // The items in the order they were added; each entry's reference keeps its item alive.
  std::vector<IZObject*> items_;
  /// The links AddItems was told for id; null outside AddItems or when it was told none.
  const KnownItem* KnownLinksOf(const ZID& id) const;
  /// Starts loading an item AddItems was told, for KnownLinksOf.
  static void PrefetchKnown(const KnownItem& item);

  // The items AddItems is adding, and where each identifier is among them.
  const KnownItems* known_items_ = nullptr;
  ZIdMap<uint32_t> known_positions_;
  // IndexObject's stack, kept between calls so that an add does not allocate it.
  std::vector<IndexFrame> index_stack_;
};

class CZObjectsNoIndex final : public ComObject<CZObjectsNoIndex, IZObjects, IZUpdateObjects> {
 public:
  CZObjectsNoIndex();
  ~CZObjectsNoIndex() override;

  /// Aggregates the free-threaded marshaler, which answers IMarshal.
  static constexpr bool kFreeThreadedMarshaler = true;

  // IZObjects (Find and Exist answer E_NOTIMPL)
  HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** value) override;
  HRESULT STDMETHODCALLTYPE get_Count(LONG* value) override;
  HRESULT STDMETHODCALLTYPE get_Item(LONG index, IZObject** value) override;
  HRESULT STDMETHODCALLTYPE IsEmpty(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE Find(REFZID id, IZObject** value) override;
  HRESULT STDMETHODCALLTYPE Exist(IZObject* object, VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE GetObjects(ULONG mask_id, IZObjects** value) override;
  HRESULT STDMETHODCALLTYPE Refresh() override;

  // IZUpdateObjects
  HRESULT STDMETHODCALLTYPE Add(IZObject* object) override;
  HRESULT STDMETHODCALLTYPE Remove(REFZID id) override;
  HRESULT STDMETHODCALLTYPE Append(IZObjects* objects) override;
  HRESULT STDMETHODCALLTYPE Substract(IZObjects* objects) override;
  HRESULT STDMETHODCALLTYPE Clear() override;

  void Reserve(size_t count);
  /// Appends the items, taking over the references they hold.
  void AdoptItems(std::vector<ComPtr<IZObject>> items);

 private:
  mutable CRITICAL_SECTION lock_;
  std::vector<ComPtr<IZObject>> items_;
};

#include "common/src/z_objects.h"

#include <algorithm>
#include <array>
#include <memory>

#include "common/src/classes.h"
#include "platform/com/com_runtime.h"
#include "platform/com/enumerators.h"

namespace {

bool IsNullId(const ZID& id) {
  return InlineIsEqualZID_NULL(id);
}

// Item(index) of both classes: the item with a reference; outside the list null, and S_FALSE
// for index 0 (an empty collection) or 0xC0400002 for any other index.
template <class Items>
HRESULT ItemAt(const Items& items, LONG index, IZObject** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (index >= 0 && static_cast<size_t>(index) < items.size()) {
    IZObject* item = &*items[static_cast<size_t>(index)];
    item->AddRef();
    *value = item;
    return S_OK;
  }
  if (index == 0) return S_FALSE;
  return RaiseZ(ZE_INDEX_OUT_OF_RANGE);
}

// _NewEnum of both classes: an enumerator over a snapshot of the items (VT_UNKNOWN each).
template <class Items>
HRESULT NewEnum(const Items& items, IUnknown** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  EnumVariant::Items snapshot;
  try {
    snapshot.reserve(items.size());
    for (const auto& item : items) {
      Variant element;
      element.vt = VT_UNKNOWN;
      element.punkVal = &*item;
      element.punkVal->AddRef();
      snapshot.push_back(std::move(element));
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  ComPtr<IEnumVARIANT> enumerator;
  HRESULT hr = EnumVariant::Make(std::move(snapshot), enumerator.Out());
  if (FAILED(hr)) return hr;
  return enumerator->QueryInterface(IidOf<IUnknown>(), reinterpret_cast<void**>(value));
}

// Append of both classes: adds every item of objects; refused adds are passed over.
HRESULT AppendAll(IZUpdateObjects* self, IZObjects* objects) {
  if (!objects) return S_OK;
  LONG count = 0;
  if (FAILED(objects->get_Count(&count))) return S_OK;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> item;
    if (objects->get_Item(i, item.Out()) == S_OK && item) self->Add(item.Get());
  }
  return S_OK;
}

// Substract of both classes: removes every item of objects by identifier (itself: Clear).
HRESULT SubstractAll(IZUpdateObjects* self, IZObjects* objects) {
  if (objects && IsSameObject(objects, self)) return self->Clear();
  if (!objects) return S_OK;
  LONG count = 0;
  if (FAILED(objects->get_Count(&count))) return S_OK;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> item;
    ZID id;
    if (objects->get_Item(i, item.Out()) != S_OK || !item || FAILED(item->GetId(ZMASK_ID, &id))) continue;
    self->Remove(id);
  }
  return S_OK;
}

// Batches whose index has this many slots at least are inserted in the order of their slots
// (see AddItemsToEmpty): below, the table stays in the processor's cache anyway.
constexpr size_t kSortedFrom = size_t{1} << 16;
// The two passes of that order: groups of 16,384 slots (320 KiB, which the processor's
// second-level cache holds), then runs of 128 slots within a group.
constexpr unsigned kGroupShift = 14, kRunShift = 7;

// A parent or child an item names, looked up by identifier.
struct NamedBy {
  ZID id;
  uint32_t ref;  // the item's position times two, plus which: 0 parent, 1 child
};

}  // namespace

HRESULT CreateZObjects(IUnknown* outer, REFIID riid, void** out) {
  return CZObjects::CreateInstance(outer, riid, out);
}

HRESULT CreateZObjectsNoIndex(IUnknown* outer, REFIID riid, void** out) {
  return CZObjectsNoIndex::CreateInstance(outer, riid, out);
}

// ---------------------------------------------------------------------------------------------
// ZObjects

CZObjects::CZObjects() {
  InitializeCriticalSection(&lock_);
}

CZObjects::~CZObjects() {
  Clear();
  DeleteCriticalSection(&lock_);
}

uint32_t CZObjects::Index::try_emplace(const ZID& id, bool* inserted) {
  // The array has room first, so that a failure leaves no position without its entry.
  if (unused_.empty()) entries_.reserve(entries_.size() + 1);
  bool made = false;
  uint32_t& at = positions_.try_emplace(id, &made);
  if (inserted) *inserted = made;
  if (!made) return at;
  if (!unused_.empty()) {
    at = unused_.back();
    unused_.pop_back();
    entries_[at] = Entry();
  } else {
    at = static_cast<uint32_t>(entries_.size());
    entries_.emplace_back();
  }
  entries_[at].id = id;
  return at;
}

void CZObjects::Index::erase(const ZID& id) {
  uint32_t at = 0;
  if (!positions_.erase(id, &at)) return;
  entries_[at] = Entry();
  entries_[at].unused = true;
  unused_.push_back(at);
}

void CZObjects::Index::reserve(size_t count) {
  positions_.reserve(count);
  if (count > size()) entries_.reserve(entries_.size() + (count - size()));
}

void CZObjects::Index::swap(Index& other) noexcept {
  positions_.swap(other.positions_);
  entries_.swap(other.entries_);
  unused_.swap(other.unused_);
}

void CZObjects::Index::clear() {
  positions_.clear();
  entries_.clear();
  unused_.clear();
}

void CZObjects::Reserve(size_t count) {
  ScopedCriticalSection guard(&lock_);
  items_.reserve(items_.size() + count);
  // Room also for some parents and children that are not items.
  index_.reserve(index_.size() + count + count / 8 + 16);
}

CZObjects::Entry* CZObjects::FindEntry(const ZID& id) {
  return index_.find(id);
}

void CZObjects::LinkInto(uint32_t member, uint32_t owner, bool as_sibling) {
  if (member == kNoEntry || owner == kNoEntry) return;
  Entry& owner_entry = index_.at(owner);
  Entry& entry = index_.at(member);
  const uint32_t link = index_.LinkTo(member);
  // An entry with the null identifier knows its owner but joins no chain: no link can name
  // it, and appending it would cut the chain after the members before it.
  if (link == kNoEntry) {
    (as_sibling ? entry.parent : entry.child) = index_.LinkTo(owner);
    return;
  }
  uint32_t& first = as_sibling ? owner_entry.first_child : owner_entry.first_parent;
  uint32_t& last = as_sibling ? owner_entry.last_child : owner_entry.last_parent;
  // The chain keeps its last member, so that appending does not walk it.
  if (first == kNoEntry) {
    first = link;
  } else if (Entry* tail = index_.linked(last)) {
    (as_sibling ? tail->next_sibling : tail->next_partner) = link;
    (as_sibling ? entry.prev_sibling : entry.prev_partner) = last;
  }
  last = link;
  (as_sibling ? entry.parent : entry.child) = index_.LinkTo(owner);
}

bool CZObjects::IndexObject(const ZID& id, IZObject* object, bool is_item, const KnownItem* known) {
  // The parents and children of a new entry are indexed in turn, as deep as their links go.
  // The walk keeps its own stack: a long chain of parents cannot exhaust the thread's, and an
  // entry that exists already (a cycle included) ends it.
  // The stack is the collection's, taken for the walk (a walk that another began further up
  // this thread's calls would find it empty and make its own).
  std::vector<IndexFrame> stack = std::move(index_stack_);
  stack.clear();
  stack.push_back({id, kNoEntry, object, nullptr, is_item, 0, GUID_NULL});
  bool made = false;
  while (!stack.empty()) {
    IndexFrame& frame = stack.back();
    switch (frame.stage) {
      case 0: {
        bool inserted = false;
        frame.position = index_.try_emplace(frame.id, &inserted);
        if (!inserted) {
          stack.pop_back();
          continue;
        }
        Entry& entry = index_.at(frame.position);
        entry.object = frame.object;
        entry.is_item = frame.is_item;
        if (stack.size() == 1) made = true;
        frame.stage = 1;
        continue;
      }
      case 1:
      case 3: {
        const ULONG mask = frame.stage == 1 ? ZMASK_PARENT : ZMASK_CHILD;
        frame.stage += 2;  // 3 after the parent, 5 after the child
        ComPtr<IZObject> related;
        IZObject* related_known = nullptr;
        ZID related_id;
        const KnownItem* links = stack.size() == 1 ? known : KnownLinksOf(frame.id);
        if (links) {
          IZObject* known_object = mask == ZMASK_PARENT ? links->parent_object : links->child_object;
          related_id = mask == ZMASK_PARENT ? links->parent : links->child;
          if (!known_object || IsNullId(related_id)) continue;
          // An entry that exists already would end the walk at once: the new entry is linked
          // into its chain without holding its object on the way.
          if (const uint32_t existing = index_.position(related_id); existing != kNoEntry) {
            LinkInto(frame.position, existing, mask == ZMASK_PARENT);
            continue;
          }
          related_known = known_object;
        } else if (FAILED(frame.object->GetObject(mask, related.Out())) || !related ||
                   FAILED(related->GetId(ZMASK_ID, &related_id)) || IsNullId(related_id)) {
          continue;
        }
        frame.related = related_id;
        --frame.stage;  // 2 or 4: link once the related entry exists
        if (links) {
          // A known object is held by the caller of AddItems.
          stack.push_back({related_id, kNoEntry, related_known, nullptr, false, 0, GUID_NULL});
        } else {
          IZObject* asked = related.Get();
          stack.push_back({related_id, kNoEntry, asked, std::move(related), false, 0, GUID_NULL});
        }
        continue;
      }
      case 2:
      case 4:
        LinkInto(frame.position, index_.position(frame.related), frame.stage == 2);
        ++frame.stage;
        continue;
      default:
        stack.pop_back();
        continue;
    }
  }
  index_stack_ = std::move(stack);
  return made;
}

void CZObjects::Unlink(Entry& entry) {
  // An entry with the null identifier is in no chain (LinkInto).
  if (InlineIsEqualZID_NULL(entry.id)) return;
  if (entry.parent != kNoEntry) {
    Entry* owner = index_.linked(entry.parent);
    if (Entry* prev = index_.linked(entry.prev_sibling)) {
      prev->next_sibling = entry.next_sibling;
    } else if (owner) {
      owner->first_child = entry.next_sibling;
    }
    if (Entry* next = index_.linked(entry.next_sibling)) {
      next->prev_sibling = entry.prev_sibling;
    } else if (owner) {
      owner->last_child = entry.prev_sibling;
    }
  }
  if (entry.child != kNoEntry) {
    Entry* owner = index_.linked(entry.child);
    if (Entry* prev = index_.linked(entry.prev_partner)) {
      prev->next_partner = entry.next_partner;
    } else if (owner) {
      owner->first_parent = entry.next_partner;
    }
    if (Entry* next = index_.linked(entry.next_partner)) {
      next->prev_partner = entry.prev_partner;
    } else if (owner) {
      owner->last_parent = entry.prev_partner;
    }
  }
}

HRESULT STDMETHODCALLTYPE CZObjects::Add(IZObject* object) {
  if (!object) return E_INVALIDARG;
  ZID id;
  HRESULT hr = object->GetId(ZMASK_ID, &id);
  if (FAILED(hr)) return hr;
  ScopedCriticalSection guard(&lock_);
  return AddLocked(id, object);
}

void CZObjects::AddItems(const KnownItems& items, std::vector<ComPtr<IZObject>>* references) {
  // An add waits for memory at every slot and entry it looks up when the index is large: the
  // slots of the items a little ahead are loaded first, and, nearer, the entries of their
  // parents and children, and the last members of those entries' chains.
  constexpr size_t kSlotsAhead = 16;
  constexpr size_t kEntriesAhead = 8;
  const size_t n = items.size();
  ScopedCriticalSection guard(&lock_);
  if (AddItemsToEmpty(items, references)) return;
  // An item that is the parent or child of an earlier one gets its entry then, and its own
  // links are looked up here rather than asked of it.
  known_positions_.clear();
  known_positions_.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (i + kSlotsAhead < n) known_positions_.Prefetch(items[i + kSlotsAhead].id);
    bool inserted = false;
    uint32_t& at = known_positions_.try_emplace(items[i].id, &inserted);
    if (inserted) at = static_cast<uint32_t>(i);
  }
  known_items_ = &items;
  struct Forget {
    CZObjects* self;
    ~Forget() {
      self->known_items_ = nullptr;
      self->known_positions_.clear();
    }
  } forget{this};
  for (size_t i = 0; i < n; ++i) {
    if (i + kSlotsAhead < n) {
      const KnownItem& ahead = items[i + kSlotsAhead];
      index_.Prefetch(ahead.id);
      if (!IsNullId(ahead.parent)) {
        known_positions_.Prefetch(ahead.parent);
        index_.Prefetch(ahead.parent);
      }
      if (!IsNullId(ahead.child)) {
        known_positions_.Prefetch(ahead.child);
        index_.Prefetch(ahead.child);
      }
    }
    if (i + kEntriesAhead < n) {
      const KnownItem& ahead = items[i + kEntriesAhead];
      __builtin_prefetch(ahead.object, 1);  // the new entry holds it: its count is written
      // An item indexed already as the parent or child of an earlier one becomes an item.
      if (const Entry* entry = FindEntry(ahead.id)) __builtin_prefetch(entry, 1);
      for (const ZID* related : {&ahead.parent, &ahead.child}) {
        if (IsNullId(*related)) continue;
        const Entry* entry = FindEntry(*related);
        if (!entry) {
          // A later item is indexed then, from what it was told, and its entry holds it.
          if (const uint32_t* at = known_positions_.find(*related)) PrefetchKnown(items[*at]);
          continue;
        }
        __builtin_prefetch(entry, 1);
        index_.PrefetchEntry(entry->last_child);
        index_.PrefetchEntry(entry->last_parent);
      }
    }
    if (i + kEntriesAhead / 2 < n) {
      const KnownItem& ahead = items[i + kEntriesAhead / 2];
      for (const ZID* related : {&ahead.parent, &ahead.child}) {
        if (IsNullId(*related) || index_.position(*related) != kNoEntry) continue;
        if (const uint32_t* at = known_positions_.find(*related)) __builtin_prefetch(items[*at].object, 1);
      }
    }
    const KnownItem& item = items[i];
    if (item.object) AddLocked(item.id, item.object, item.links_known ? &item : nullptr);
  }
}

bool CZObjects::AddItemsToEmpty(const KnownItems& items, std::vector<ComPtr<IZObject>>* references) {
  // Nodes are the identifiers the index will hold, numbered as they become known: first the
  // items (an item's node is the first item with its identifier; the others' adds are
  // refused), then the parents and children the items name that are not items, then those
  // asked of objects on the way. A node's number is its entry's position (a refused item's
  // is a slot left unused). The walk of IndexObject runs over nodes, with a bit for each node
  // made: it makes the same entries and notes each link in the order LinkInto would make it.
  // The entries are written afterwards one after another, and the chains from the notes.
  const size_t n = items.size();
  constexpr size_t kMostItems = size_t{1} << 30;  // the nodes, at most 3n, stay below kNoEntry
  if (!index_.empty() || !items_.empty() || n >= kMostItems) return false;
  constexpr uint8_t kRefused = 1, kAsks = 2;  // an identifier seen before; links asked of the object
  // The index and the items are built aside (in the room Reserve made) and put in place
  // whole: an object asked for its links meanwhile, or a failure, finds the collection empty.
  Index built;
  built.swap(index_);
  std::vector<IZObject*> added;
  added.swap(items_);
  const auto restore = [&] {
    index_.swap(built);
    items_.swap(added);
  };
  try {
    // The map takes each identifier to its node.
    ZIdMap<uint32_t>& positions = built.positions();
    positions.reserve(n + n / 8 + 16);
    // What the walk below reads of an item, together: the nodes of its parent and child, and
    // its flags.
    struct Related {
      uint32_t parent = kNoEntry, child = kNoEntry;
      uint8_t flags = 0;
    };
    std::vector<Related> related_of(n);
    // A large table takes the items' identifiers in the order of their home slots (see
    // below): each item's identifier and group of slots are noted as the items are read here.
    struct Insertion {
      ZID id;
      uint32_t at;  // the group (noted here), or the item (once in order)
    };
    const bool sorted_insert = positions.slot_count() >= kSortedFrom;
    const size_t groups = (positions.slot_count() >> kGroupShift) + 1;
    // Arrays whose every element is written before it is read are left uninitialized.
    std::unique_ptr<Insertion[]> by_item;
    std::vector<size_t> group_starts;
    if (sorted_insert) {
      by_item = std::make_unique_for_overwrite<Insertion[]>(n);
      group_starts.assign(groups + 1, 0);
    }
    // Links to items whose positions the caller told need no lookup by identifier: the first
    // item of an identifier is its node. The others are looked up below.
    std::vector<NamedBy> untold;
    size_t child_links = 0;
    bool any_told = false;
    for (size_t i = 0; i < n; ++i) {
      const KnownItem& item = items[i];
      // A link to an entry with the null identifier ends a chain where it stands: those adds
      // are left to the walk of each add.
      if (!item.object || IsNullId(item.id)) {
        restore();  // as it was: nothing was added
        return false;
      }
      if (sorted_insert) {
        const auto group = static_cast<uint32_t>(positions.Home(item.id) >> kGroupShift);
        by_item[i] = {item.id, group};
        ++group_starts[group + 1];
      }
      Related& related = related_of[i];
      if (!item.links_known) {
        related.flags = kAsks;
        continue;
      }
      const auto note = [&](const ZID& id, uint32_t told, uint32_t* node, uint32_t which) {
        if (told < n) {
          *node = told;
          any_told = true;
        } else {
          untold.push_back({id, static_cast<uint32_t>(i) << 1 | which});
        }
      };
      if (item.parent_object && !IsNullId(item.parent)) note(item.parent, item.parent_item, &related.parent, 0);
      if (item.child_object && !IsNullId(item.child)) {
        note(item.child, item.child_item, &related.child, 1);
        ++child_links;
      }
    }
    // The items' own identifiers go in first (the first item of an identifier is its node;
    // the others' adds are refused), then the parents and children not told, which are not
    // items unless their identifier is an item's: each of those gets a node of its own.
    constexpr size_t kSlotsAhead = 16;
    const auto insert_item = [&](const ZID& id, size_t i) {
      bool inserted = false;
      uint32_t& node = positions.try_emplace(id, &inserted);
      if (inserted) {
        node = static_cast<uint32_t>(i);
      } else {
        related_of[i].flags |= kRefused;
      }
    };
    if (!sorted_insert) {
      // A table that stays in the processor's cache: one pass, each slot loaded a little
      // ahead.
      for (size_t i = 0; i < n; ++i) {
        if (i + kSlotsAhead < n) positions.Prefetch(items[i + kSlotsAhead].id);
        insert_item(items[i].id, i);
      }
    } else {
      // A large table is filled in the order of its slots, where items in their own order
      // would wait for memory at nearly every one: the identifiers are put in order of their
      // groups of slots, and each group in order of its runs of slots, by stable counting
      // passes (the items of an identifier keep their order, so the first of them goes in
      // first).
      for (size_t group = 1; group <= groups; ++group) group_starts[group] += group_starts[group - 1];
      const auto grouped = std::make_unique_for_overwrite<Insertion[]>(n);
      for (size_t i = 0; i < n; ++i) {
        const Insertion& at = by_item[i];
        grouped[group_starts[at.at]++] = {at.id, static_cast<uint32_t>(i)};
      }
      by_item.reset();
      // group_starts[g] is now where group g + 1 begins.
      constexpr size_t kRuns = size_t{1} << (kGroupShift - kRunShift);
      std::vector<Insertion> in_order;
      for (size_t group = 0, begin = 0; group < groups; begin = group_starts[group++]) {
        const size_t end = group_starts[group];
        std::array<uint32_t, kRuns + 1> run_starts{};
        const auto run_of = [&](const ZID& id) { return (positions.Home(id) >> kRunShift) & (kRuns - 1); };
        for (size_t k = begin; k < end; ++k) ++run_starts[run_of(grouped[k].id) + 1];
        for (size_t run = 1; run <= kRuns; ++run) run_starts[run] += run_starts[run - 1];
        in_order.resize(end - begin);
        for (size_t k = begin; k < end; ++k) in_order[run_starts[run_of(grouped[k].id)]++] = grouped[k];
        for (const Insertion& at : in_order) insert_item(at.id, at.at);
      }
    }
    std::vector<ZID> extra_ids;  // of nodes n and on
    auto next_node = static_cast<uint32_t>(n);
    for (size_t k = 0; k < untold.size(); ++k) {
      if (k + kSlotsAhead < untold.size()) positions.Prefetch(untold[k + kSlotsAhead].id);
      const NamedBy& at = untold[k];
      bool inserted = false;
      uint32_t& node = positions.try_emplace(at.id, &inserted);
      if (inserted) {
        node = next_node++;
        extra_ids.push_back(at.id);
      }
      Related& related = related_of[at.ref >> 1];
      (at.ref & 1 ? related.child : related.parent) = node;
    }
    untold = {};
    if (any_told && std::any_of(related_of.begin(), related_of.end(),
                                [](const Related& related) { return related.flags & kRefused; })) {
      // A told item that was refused after all (the caller told a later item of the
      // identifier): the node is the identifier's.
      for (size_t i = 0; i < n; ++i) {
        const KnownItem& item = items[i];
        Related& related = related_of[i];
        if (item.parent_item < n && related.parent == item.parent_item &&
            (related_of[related.parent].flags & kRefused))
          related.parent = *positions.find(item.parent);
        if (item.child_item < n && related.child == item.child_item && (related_of[related.child].flags & kRefused))
          related.child = *positions.find(item.child);
      }
    }

    std::vector<uint64_t> made((next_node + 63) / 64);  // by node: a bit for each made
    std::vector<ComPtr<IZObject>> extra_objects(next_node - n);
    // The links in the order they are made.
    struct Link {
      uint32_t member, owner;
    };
    std::vector<Link> sibling_links, partner_links;
    sibling_links.reserve(next_node);
    partner_links.reserve(child_links + 16);
    const auto is_made = [&](uint32_t node) { return (made[node / 64] >> (node % 64)) & 1; };
    const auto make = [&](uint32_t node, IZObject* object) {
      made[node / 64] |= uint64_t{1} << (node % 64);
      // An item's entry holds the item; another, the object the walk came with.
      if (node >= n) extra_objects[node - n] = object;
    };
    const auto node_of_id = [&](const ZID& id) {
      bool inserted = false;
      uint32_t& node = positions.try_emplace(id, &inserted);
      if (inserted) {
        node = next_node++;
        extra_ids.push_back(id);
        extra_objects.emplace_back();
        if (made.size() * 64 < next_node) made.push_back(0);
      }
      return node;
    };
    const auto reads_links = [&](uint32_t node) { return node < n && !(related_of[node].flags & kAsks); };
    struct Frame {
      uint32_t node;
      uint32_t related;
      int stage;
      IZObject* object;  // held by the caller, or by held when it was asked of another object
      ComPtr<IZObject> held;
    };
    std::vector<Frame> stack;
    // A parent or child that comes later is made by this walk, which then reads its links:
    // they are loaded a little ahead.
    constexpr size_t kLinksAhead = 8;
    // (Without a branch: whether a node is made is as good as random, and a needless
    // prefetch costs less than a mispredicted branch.)
    const auto prefetch_later = [&](uint32_t node) { __builtin_prefetch(&related_of[node < n ? node : 0]); };
    for (size_t i = 0; i < n; ++i) {
      const auto node = static_cast<uint32_t>(i);
      if (i + kLinksAhead < n) {
        const Related& ahead = related_of[i + kLinksAhead];
        prefetch_later(ahead.parent);
        prefetch_later(ahead.child);
      }
      if (related_of[i].flags & kRefused) {
        RaiseZ(ZE_OBJECT_EXISTS);
        continue;
      }
      // Made already as the parent or child of an earlier item: now an item.
      if (is_made(node)) continue;
      const Related related = related_of[i];
      if (reads_links(node)) {
        // Most items need none of the walk's stack. A link is ready when it is none, made
        // already, or the item or the later one itself; an item told later in the batch comes
        // first when its own links are ready. The usual add has both links ready: the walk
        // would make this entry alone. Next come the items whose parent or child (not both)
        // comes later: the walk would make the item and link it to its parent, making the
        // parent first with its own links where it comes later; and then the same of the child.
        const auto ready = [&](uint32_t linked, uint32_t other) {
          return linked == kNoEntry || linked == node || linked == other || is_made(linked);
        };
        const auto later = [&](uint32_t linked) {
          return linked != kNoEntry && linked != node && !is_made(linked) && reads_links(linked) &&
                 ready(related_of[linked].parent, linked) && ready(related_of[linked].child, linked);
        };
        const auto make_later = [&](uint32_t linked) {
          make(linked, nullptr);
          const Related& of_linked = related_of[linked];
          if (of_linked.parent != kNoEntry) sibling_links.push_back({linked, of_linked.parent});
          if (of_linked.child != kNoEntry) partner_links.push_back({linked, of_linked.child});
        };
        const bool parent_ready = ready(related.parent, kNoEntry);
        if (parent_ready || later(related.parent)) {
          const bool parent_later = !parent_ready;
          const bool child_ready = ready(related.child, parent_later ? related.parent : kNoEntry);
          if (child_ready || (parent_ready && later(related.child))) {
            make(node, nullptr);
            if (parent_later) make_later(related.parent);
            if (related.parent != kNoEntry) sibling_links.push_back({node, related.parent});
            if (!child_ready) make_later(related.child);
            if (related.child != kNoEntry) partner_links.push_back({node, related.child});
            continue;
          }
        }
      }
      // The walk reads an item's object only where it asks it for its links (an item's
      // entry holds the item).
      stack.push_back({node, kNoEntry, 0, reads_links(node) ? nullptr : items[i].object, nullptr});
      while (!stack.empty()) {
        Frame& frame = stack.back();
        switch (frame.stage) {
          case 0:
            if (is_made(frame.node)) {
              stack.pop_back();
              continue;
            }
            make(frame.node, frame.object);
            frame.stage = 1;
            continue;
          case 1:
          case 3: {
            const bool as_parent = frame.stage == 1;
            frame.stage += 2;
            uint32_t related_node = kNoEntry;
            IZObject* related_object = nullptr;
            ComPtr<IZObject> held;
            if (reads_links(frame.node)) {
              related_node = as_parent ? related_of[frame.node].parent : related_of[frame.node].child;
              if (related_node == kNoEntry) continue;
              if (is_made(related_node)) {
                (as_parent ? sibling_links : partner_links).push_back({frame.node, related_node});
                continue;
              }
              // The object matters only where the walk asks it for its links or its entry
              // holds it.
              if (!reads_links(related_node)) {
                const KnownItem& links_of = items[frame.node];
                related_object = as_parent ? links_of.parent_object : links_of.child_object;
              }
            } else {
              ZID id;
              if (FAILED(frame.object->GetObject(as_parent ? ZMASK_PARENT : ZMASK_CHILD, held.Out())) || !held ||
                  FAILED(held->GetId(ZMASK_ID, &id)) || IsNullId(id)) {
                continue;
              }
              related_node = node_of_id(id);
              related_object = held.Get();
            }
            frame.related = related_node;
            --frame.stage;  // 2 or 4: link once the related entry exists
            stack.push_back({related_node, kNoEntry, 0, related_object, std::move(held)});
            continue;
          }
          case 2:
          case 4:
            (frame.stage == 2 ? sibling_links : partner_links).push_back({frame.node, frame.related});
            ++frame.stage;
            continue;
          default:
            stack.pop_back();
            continue;
        }
      }
    }

    // Slots for every node; those of refused items, and of parents and children only refused
    // items named (never made), are left unused.
    const uint32_t nodes = next_node;
    // Each chain in the order its members were linked, as LinkInto appends them, in arrays
    // by node small enough to stay in the cache where the links go anywhere; the entries
    // take them in order afterwards.
    struct ChainLinks {
      uint32_t owner = kNoEntry, prev = kNoEntry, next = kNoEntry;
    };
    struct ChainEnds {
      uint32_t first = kNoEntry, last = kNoEntry;
    };
    struct Chains {
      std::vector<ChainLinks> members;
      std::vector<ChainEnds> owners;
    };
    constexpr size_t kLinksAheadOfChain = 16;
    const auto chain = [&](const std::vector<Link>& links, Chains* chains) {
      if (links.empty()) return;
      chains->members.resize(nodes);
      chains->owners.resize(nodes);
      for (size_t k = 0; k < links.size(); ++k) {
        if (k + kLinksAheadOfChain < links.size()) {
          const Link& ahead = links[k + kLinksAheadOfChain];
          __builtin_prefetch(&chains->owners[ahead.owner], 1);
          __builtin_prefetch(&chains->members[ahead.member], 1);
        }
        if (k + kLinksAheadOfChain / 2 < links.size()) {
          // The owner's ends are in the cache by now: its last member, which the link
          // writes, is loaded next.
          const uint32_t last = chains->owners[links[k + kLinksAheadOfChain / 2].owner].last;
          if (last != kNoEntry) __builtin_prefetch(&chains->members[last], 1);
        }
        const Link& link = links[k];
        ChainEnds& ends = chains->owners[link.owner];
        ChainLinks& member = chains->members[link.member];
        if (ends.first == kNoEntry) {
          ends.first = link.member;
        } else {
          chains->members[ends.last].next = link.member;
          member.prev = ends.last;
        }
        ends.last = link.member;
        member.owner = link.owner;
      }
    };
    Chains siblings, partners;
    chain(sibling_links, &siblings);
    chain(partner_links, &partners);
    // An entry's place in the chains of one kind: its owner and neighbours, and its own ends.
    const auto take_chains = [&](const Chains& chains, uint32_t node, uint32_t* owner, uint32_t* prev,
                                 uint32_t* next, uint32_t* first, uint32_t* last) {
      if (chains.members.empty()) return;
      const ChainLinks& member = chains.members[node];
      const ChainEnds& ends = chains.owners[node];
      *owner = member.owner;
      *prev = member.prev;
      *next = member.next;
      *first = ends.first;
      *last = ends.last;
    };
    ZChunkedArray<Entry>& entries = built.entries();
    entries.reserve(nodes);
    std::vector<uint32_t>& unused = built.unused();
    size_t unmade = 0;
    for (uint32_t node = 0; node < nodes; ++node) unmade += !is_made(node);
    unused.reserve(unmade);
    added.reserve(n);
    for (uint32_t node = n; node < nodes; ++node) {
      if (!is_made(node)) positions.erase(extra_ids[node - n]);
    }

    // Nothing fails from here on. Each item's entry holds it: with the caller's reference
    // where it hands it over, or else a reference of its own.
    if (references && references->size() != n) references = nullptr;
    constexpr size_t kItemsAhead = 16;
    for (uint32_t node = 0; node < nodes; ++node) {
      if (!references && node + kItemsAhead < n) __builtin_prefetch(items[node + kItemsAhead].object, 1);
      Entry& entry = entries.emplace_back();
      if (!is_made(node)) {
        entry.unused = true;
        unused.push_back(node);
      } else if (node < n) {
        const KnownItem& item = items[node];
        entry.id = item.id;
        if (references && (*references)[node].Get() == item.object) {
          entry.object = std::move((*references)[node]);
        } else {
          entry.object = item.object;
        }
        entry.is_item = true;
        added.push_back(item.object);
      } else {
        entry.id = extra_ids[node - n];
        entry.object = std::move(extra_objects[node - n]);
      }
      take_chains(siblings, node, &entry.parent, &entry.prev_sibling, &entry.next_sibling, &entry.first_child,
                  &entry.last_child);
      take_chains(partners, node, &entry.child, &entry.prev_partner, &entry.next_partner, &entry.first_parent,
                  &entry.last_parent);
    }
  } catch (const std::bad_alloc&) {
    // What was built goes (no reference was taken over yet); the collection stays empty.
    return false;
  }
  restore();
  return true;
}

void CZObjects::PrefetchKnown(const KnownItem& item) {
  __builtin_prefetch(&item);
  __builtin_prefetch(reinterpret_cast<const char*>(&item) + sizeof(KnownItem) - 1);
}

const CZObjects::KnownItem* CZObjects::KnownLinksOf(const ZID& id) const {
  if (!known_items_) return nullptr;
  const uint32_t* at = known_positions_.find(id);
  if (!at) return nullptr;
  const KnownItem& item = (*known_items_)[*at];
  return item.links_known ? &item : nullptr;
}

HRESULT CZObjects::AddLocked(const ZID& id, IZObject* object, const KnownItem* known) {
  try {
    if (Entry* entry = FindEntry(id)) {
      if (entry->is_item) return RaiseZ(ZE_OBJECT_EXISTS);
      // Known as a parent or child so far: now an item, shown as the instance added.
      entry->is_item = true;
      entry->object = object;
    } else if (!IndexObject(id, object, true, known)) {
      return RaiseZ(ZE_OBJECT_EXISTS);
    }
    items_.push_back(object);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZObjects::Remove(REFZID id) {
  // What the removed entries held is released after the lock is left.
  std::vector<ComPtr<IZObject>> released;
  ScopedCriticalSection guard(&lock_);
  if (!FindEntry(id)) {
    Bstr text;
    ZIdToText(id, text.Out(), true);
    return RaiseZ(ZE_NOT_IN_COLLECTION, text.Get());
  }
  // Removing an object removes every indexed object that has it as parent or child, at any
  // depth. The walk keeps its own stack and marks the entries it is removing, so that links
  // that form a cycle end it.
  struct Frame {
    ZID id;
    int stage;
  };
  std::vector<Frame> stack{{id, 0}};
  try {
    while (!stack.empty()) {
      const Frame frame = stack.back();
      Entry* entry = FindEntry(frame.id);
      if (!entry) {
        stack.pop_back();
        continue;
      }
      if (frame.stage == 0) {
        if (entry->removing) {
          stack.pop_back();
          continue;
        }
        entry->removing = true;
        if (entry->is_item) {
          auto it = std::find(items_.begin(), items_.end(), entry->object.Get());
          if (it != items_.end()) items_.erase(it);
        }
        stack.back().stage = 1;
        continue;
      }
      if (frame.stage == 1 || frame.stage == 2) {
        // The next member of the chain that is not being removed already; each member taken
        // leaves the chain when its own removal ends.
        const bool siblings = frame.stage == 1;
        uint32_t member = siblings ? entry->first_child : entry->first_parent;
        while (Entry* m = index_.linked(member)) {
          if (!m->removing) break;
          member = siblings ? m->next_sibling : m->next_partner;
        }
        const Entry* next = index_.linked(member);
        if (!next) {
          stack.back().stage = frame.stage + 1;
          continue;
        }
        stack.push_back({next->id, 0});
        continue;
      }
      Unlink(*entry);
      released.push_back(std::move(entry->object));
      index_.erase(frame.id);
      stack.pop_back();
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZObjects::Append(IZObjects* objects) {
  return AppendAll(this, objects);
}

HRESULT STDMETHODCALLTYPE CZObjects::Substract(IZObjects* objects) {
  return SubstractAll(this, objects);
}

HRESULT STDMETHODCALLTYPE CZObjects::Clear() {
  Index index;
  std::vector<IZObject*> items;
  {
    ScopedCriticalSection guard(&lock_);
    index.swap(index_);
    items.swap(items_);
  }
  try {
    index.clear();
  } catch (...) {
    return RaiseZ(ZE_RELEASE_FAILED, u"CZObjects::Clear");
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZObjects::get__NewEnum(IUnknown** value) {
  ScopedCriticalSection guard(&lock_);
  return NewEnum(items_, value);
}

HRESULT STDMETHODCALLTYPE CZObjects::get_Count(LONG* value) {
  if (!value) return E_POINTER;
  ScopedCriticalSection guard(&lock_);
  *value = static_cast<LONG>(items_.size());
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZObjects::get_Item(LONG index, IZObject** value) {
  ScopedCriticalSection guard(&lock_);
  return ItemAt(items_, index, value);
}

HRESULT STDMETHODCALLTYPE CZObjects::IsEmpty(VARIANT_BOOL* value) {
  ScopedCriticalSection guard(&lock_);
  // Entries of parents and children count: they outlive the items that made them.
  const bool empty = index_.empty();
  if (value) *value = empty ? VARIANT_TRUE : VARIANT_FALSE;
  return empty ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CZObjects::Find(REFZID id, IZObject** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  ScopedCriticalSection guard(&lock_);
  Entry* entry = FindEntry(id);
  if (!entry) return S_FALSE;
  return entry->object.CopyTo(value);
}

HRESULT STDMETHODCALLTYPE CZObjects::Exist(IZObject* object, VARIANT_BOOL* value) {
  if (!object) return E_INVALIDARG;
  ZID id;
  HRESULT hr = object->GetId(ZMASK_ID, &id);
  if (FAILED(hr)) return hr;
  ScopedCriticalSection guard(&lock_);
  const bool known = FindEntry(id) != nullptr;
  if (value) *value = known ? VARIANT_TRUE : VARIANT_FALSE;
  return known ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CZObjects::GetObjects(ULONG, IZObjects** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  ComPtr<CZObjects> copy;
  HRESULT hr = CZObjects::Create(&copy);
  if (FAILED(hr)) return hr;
  std::vector<ComPtr<IZObject>> items;
  {
    ScopedCriticalSection guard(&lock_);
    items.assign(items_.begin(), items_.end());
  }
  // An item the copy already indexes as the parent or child of an earlier item is left out.
  for (const ComPtr<IZObject>& item : items) {
    if (copy->Exist(item.Get(), nullptr) == S_FALSE) copy->Add(item.Get());
  }
  *value = static_cast<IZObjects*>(copy.Detach());
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZObjects::Refresh() {
  std::vector<ComPtr<IZObject>> items;
  {
    ScopedCriticalSection guard(&lock_);
    items.assign(items_.begin(), items_.end());
  }
  HRESULT hr = Clear();
  if (FAILED(hr)) return hr;
  // Each add asks the object for its parent and child again.
  for (const ComPtr<IZObject>& item : items) {
    hr = Add(item.Get());
    if (FAILED(hr)) return hr;
  }
  return hr;
}

HRESULT CZObjects::FollowLink(IZObject* object, uint32_t Entry::*field, IZObject** value) {
  if (!object) return E_INVALIDARG;
  if (!value) return E_POINTER;
  *value = nullptr;
  ZID id = GUID_NULL;
  // An object whose identifier cannot be read is not indexed.
  if (FAILED(object->GetId(ZMASK_ID, &id))) return S_FALSE;
  ScopedCriticalSection guard(&lock_);
  Entry* entry = FindEntry(id);
  if (!entry) return S_FALSE;
  const Entry* linked = index_.linked(entry->*field);
  if (!linked) return S_FALSE;
  return linked->object.CopyTo(value);
}

HRESULT STDMETHODCALLTYPE CZObjects::GetFirstParent(IZObject* object, IZObject** value) {
  return FollowLink(object, &Entry::first_parent, value);
}
HRESULT STDMETHODCALLTYPE CZObjects::GetFirstChild(IZObject* object, IZObject** value) {
  return FollowLink(object, &Entry::first_child, value);
}
HRESULT STDMETHODCALLTYPE CZObjects::GetNextSibling(IZObject* relation, IZObject** value) {
  return FollowLink(relation, &Entry::next_sibling, value);
}
HRESULT STDMETHODCALLTYPE CZObjects::GetPrevSibling(IZObject* relation, IZObject** value) {
  return FollowLink(relation, &Entry::prev_sibling, value);
}
HRESULT STDMETHODCALLTYPE CZObjects::GetNextPartner(IZObject* relation, IZObject** value) {
  return FollowLink(relation, &Entry::next_partner, value);
}
HRESULT STDMETHODCALLTYPE CZObjects::GetPrevPartner(IZObject* relation, IZObject** value) {
  return FollowLink(relation, &Entry::prev_partner, value);
}

HRESULT CZObjects::CollectChain(IZObject* object, uint32_t Entry::*first, uint32_t Entry::*next,
                                IZObjects** value) {
  if (!object) return E_INVALIDARG;
  if (!value) return E_POINTER;
  *value = nullptr;
  ComPtr<CZObjects> result;
  HRESULT hr = CZObjects::Create(&result);
  if (FAILED(hr)) return hr;
  std::vector<ComPtr<IZObject>> members;
  ZID id = GUID_NULL;
  if (SUCCEEDED(object->GetId(ZMASK_ID, &id))) {
    ScopedCriticalSection guard(&lock_);
    const Entry* entry = FindEntry(id);
    uint32_t member = entry ? entry->*first : kNoEntry;
    // Each member is linked once, so the chain is no longer than the index.
    for (size_t steps = 0; steps < index_.size() && member != kNoEntry; ++steps) {
      const Entry* m = index_.linked(member);
      if (!m) break;
      members.push_back(m->object);
      member = m->*next;
    }
  }
  for (const ComPtr<IZObject>& member : members) result->Add(member.Get());
  *value = static_cast<IZObjects*>(result.Detach());
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZObjects::GetParents(IZObject* object, IZObjects** value) {
  return CollectChain(object, &Entry::first_parent, &Entry::next_partner, value);
}

HRESULT STDMETHODCALLTYPE CZObjects::GetChildren(IZObject* object, IZObjects** value) {
  return CollectChain(object, &Entry::first_child, &Entry::next_sibling, value);
}

HRESULT STDMETHODCALLTYPE CZObjects::FindRelation(REFZID class_id, IZObject* parent, IZObject* child,
                                                  IZObject** value) {
  if (!parent || !child) return E_INVALIDARG;
  if (!value) return E_POINTER;
  *value = nullptr;
  ZID parent_id = GUID_NULL, child_id = GUID_NULL;
  if (FAILED(parent->GetId(ZMASK_ID, &parent_id)) || FAILED(child->GetId(ZMASK_ID, &child_id)))
    return S_FALSE;
  ScopedCriticalSection guard(&lock_);
  const Entry* entry = FindEntry(child_id);
  uint32_t member = entry ? entry->first_parent : kNoEntry;
  for (size_t steps = 0; steps < index_.size() && member != kNoEntry; ++steps) {
    const Entry* m = index_.linked(member);
    if (!m) break;
    ZID member_class = GUID_NULL, member_parent = GUID_NULL;
    if (SUCCEEDED(m->object->GetId(ZMASK_CLASS, &member_class)) &&
        SUCCEEDED(m->object->GetId(ZMASK_PARENT, &member_parent)) &&
        InlineIsEqualZID(member_parent, parent_id) && InlineIsEqualZID(member_class, class_id)) {
      return m->object.CopyTo(value);
    }
    member = m->next_partner;
  }
  return S_FALSE;
}

// ---------------------------------------------------------------------------------------------
// ZObjectsNoIndex

CZObjectsNoIndex::CZObjectsNoIndex() {
  InitializeCriticalSection(&lock_);
}

CZObjectsNoIndex::~CZObjectsNoIndex() {
  Clear();
  DeleteCriticalSection(&lock_);
}

void CZObjectsNoIndex::Reserve(size_t count) {
  ScopedCriticalSection guard(&lock_);
  items_.reserve(items_.size() + count);
}

void CZObjectsNoIndex::AdoptItems(std::vector<ComPtr<IZObject>> items) {
  ScopedCriticalSection guard(&lock_);
  if (items_.empty()) {
    items_.swap(items);
    return;
  }
  items_.reserve(items_.size() + items.size());
  for (ComPtr<IZObject>& item : items) items_.push_back(std::move(item));
}

HRESULT STDMETHODCALLTYPE CZObjectsNoIndex::Add(IZObject* object) {
  if (!object) return E_INVALIDARG;
  ScopedCriticalSection guard(&lock_);
  try {
    items_.emplace_back(object);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZObjectsNoIndex::Remove(REFZID id) {
  ComPtr<IZObject> removed;
  ScopedCriticalSection guard(&lock_);
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    ZID item_id;
    if (SUCCEEDED((*it)->GetId(ZMASK_ID, &item_id)) && InlineIsEqualZID(item_id, id)) {
      removed = std::move(*it);
      items_.erase(it);
      break;
    }
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZObjectsNoIndex::Append(IZObjects* objects) {
  return AppendAll(this, objects);
}

HRESULT STDMETHODCALLTYPE CZObjectsNoIndex::Substract(IZObjects* objects) {
  return SubstractAll(this, objects);
}

HRESULT STDMETHODCALLTYPE CZObjectsNoIndex::Clear() {
  std::vector<ComPtr<IZObject>> items;
  {
    ScopedCriticalSection guard(&lock_);
    items.swap(items_);
  }
  try {
    items.clear();
  } catch (...) {
    return RaiseZ(ZE_RELEASE_FAILED, u"CZObjectsNoIndex::Clear");
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZObjectsNoIndex::get__NewEnum(IUnknown** value) {
  ScopedCriticalSection guard(&lock_);
  return NewEnum(items_, value);
}

HRESULT STDMETHODCALLTYPE CZObjectsNoIndex::get_Count(LONG* value) {
  if (!value) return E_POINTER;
  ScopedCriticalSection guard(&lock_);
  *value = static_cast<LONG>(items_.size());
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZObjectsNoIndex::get_Item(LONG index, IZObject** value) {
  ScopedCriticalSection guard(&lock_);
  return ItemAt(items_, index, value);
}

HRESULT STDMETHODCALLTYPE CZObjectsNoIndex::IsEmpty(VARIANT_BOOL* value) {
  ScopedCriticalSection guard(&lock_);
  const bool empty = items_.empty();
  if (value) *value = empty ? VARIANT_TRUE : VARIANT_FALSE;
  return empty ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CZObjectsNoIndex::Find(REFZID, IZObject**) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CZObjectsNoIndex::Exist(IZObject*, VARIANT_BOOL*) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CZObjectsNoIndex::GetObjects(ULONG, IZObjects** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  ComPtr<CZObjectsNoIndex> copy;
  HRESULT hr = CZObjectsNoIndex::Create(&copy);
  if (FAILED(hr)) return hr;
  {
    ScopedCriticalSection guard(&lock_);
    for (const ComPtr<IZObject>& item : items_) copy->Add(item.Get());
  }
  *value = static_cast<IZObjects*>(copy.Detach());
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZObjectsNoIndex::Refresh() {
  std::vector<ComPtr<IZObject>> items;
  {
    ScopedCriticalSection guard(&lock_);
    items = items_;
  }
  HRESULT hr = Clear();
  if (FAILED(hr)) return hr;
  for (const ComPtr<IZObject>& item : items) {
    hr = Add(item.Get());
    if (FAILED(hr)) return hr;
  }
  return hr;
}

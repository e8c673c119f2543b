// What a state sees of the store. A state sees its own records and, for identifiers it has no
// record of, the records of the state it was made in, and so on up to the administration
// state ("Admin"); a record of the state itself that hides one further up is a layer.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "testing/kbserver/src/flat_table.h"
#include "testing/kbserver/src/store.h"

namespace zelvo::kbserver {

/// A visible object: its kept record and whether it is a layer.
struct Visible {
  const StoredObject* stored = nullptr;
  bool layer = false;

  const ObjectRecord& record() const { return stored->record; }
  const ZID& id() const { return stored->record.id; }
};

/// The states whose records state sees, nearest first: state, the state its own record lives
/// in (or, for a published project inside another project, that project), and so on; always
/// ending with the administration state. Bounded against cycles.
std::vector<ZID> StateChain(const ObjectMap& objects, const ZID& state);

/// The record state sees for id (null when none), with *layer telling whether it is a layer.
const StoredObject* FindVisible(const ObjectMap& objects, const std::vector<ZID>& chain, const ZID& id,
                                bool* layer = nullptr);

/// The kept records by state in the default order (sort position, then identifier), by parent
/// and by state, parent and name, so that a state's objects, an object's children and a
/// child of a name are found without a walk over every record or every sibling, and the
/// counts the server reports on its store. Kept up to date key by key as changes are
/// committed.
class ObjectIndex {
 public:
  using Ordered = std::set<std::pair<int64_t, ZID>,
                           bool (*)(const std::pair<int64_t, ZID>&, const std::pair<int64_t, ZID>&)>;
  /// Keys in no particular order: an insertion or a removal costs the same however many
  /// records share a parent (identifiers are random: an ordered set walked a tree for each).
  using KeySet = std::unordered_set<ObjectKey, ObjectKeyHash, ObjectKeyEqual>;
  /// Counts of the kept records. Those of the administration state count as objects or
  /// relations (a Child), deleted ones (a DeleteDate), states (of the classes of states), and
  /// broken relations (the parent or the child has no record there) or orphans (objects whose
  /// Parent has none). Earlier records are those of changed objects kept for their history;
  /// records are all the others.
  struct Summary {
    size_t objects = 0;
    size_t relations = 0;
    size_t states = 0;
    size_t deleted = 0;
    size_t records = 0;
    size_t earlier = 0;
    size_t broken_relations = 0;
    size_t orphans = 0;
  };

  void Rebuild(const ObjectMap& objects);
  /// Brings the entries of key in line with stored, what the map of objects holds for it
  /// (removes them when it holds nothing: stored is null).
  void Update(const ObjectKey& key, const StoredObject* stored);
  /// A state's own records as (sort position, identifier); null when it has none.
  const Ordered* InState(const ZID& state) const;
  /// The keys of the records whose Parent is parent; null when there are none.
  const KeySet* WithParent(const ZID& parent) const;
  /// The keys of state's own records whose Parent is parent and whose name, folded
  /// (FoldText), is folded_name, in no particular order; empty when there are none. Earlier
  /// records kept for the history and records without a name are not among them. Names are
  /// kept by a hash of the three: keys whose state, parent and folded name hash alike come
  /// too, so callers compare the records they find (which they do anyway for what they ask
  /// beyond the name).
  std::vector<ObjectKey> Named(const ZID& state, const ZID& parent, std::string_view folded_name) const;
  const Summary& summary() const { return summary_; }

 private:
  enum class Defect : uint8_t { kNone, kBrokenRelation, kOrphan };
  /// What one record adds to the summary: each count it adds to is 1, kept as a bit.
  enum Counted : uint8_t {
    kCountsObject = 1,
    kCountsRelation = 2,
    kCountsState = 4,
    kCountsDeleted = 8,
    kCountsRecord = 16,
    kCountsEarlier = 32,
  };
  /// Small, as the table of entries holds them in place.
  struct Entry {
    int64_t seq = 0;
    ZID parent{};
    ZID child{};
    uint64_t name_hash = 0;
    /// What the record adds to the summary (Counted bits), taken back when it goes.
    uint8_t counted = 0;
    Defect defect = Defect::kNone;
    /// Whether the record has an entry in by_name_, under name_hash.
    bool named = false;
  };
  /// Whether the administration state holds a record of id.
  bool InAdmin(const ZID& id) const;
  /// The defect of an administration record, from what the index holds now.
  Defect DefectOf(const Entry& entry) const;
  void Count(uint8_t counted, Defect defect, int sign);
  /// Works out again the defect of the administration records whose Parent or Child is id,
  /// after the administration state gained or lost its record of id.
  void RecheckLinksTo(const ZID& id);

  struct KeyedEntry {
    ObjectKey key;
    Entry entry;
  };
  /// The entry of a key, under ObjectKeyHash of the key.
  KeyedEntry* FindEntry(const ObjectKey& key, uint64_t hash);
  const KeyedEntry* FindEntry(const ObjectKey& key) const;

  FlatTable<KeyedEntry> entries_;
  std::unordered_map<ZID, Ordered, IdHash, IdEqual> by_state_;
  std::unordered_map<ZID, KeySet, IdHash, IdEqual> by_parent_;
  /// The administration state's relations by their Child.
  std::unordered_map<ZID, KeySet, IdHash, IdEqual> by_child_;
  /// Named records' keys by a hash of state, parent and folded name (NameHash): a look-up
  /// costs the same however many records share a state and parent, and no record copies its
  /// name into a key.
  FlatTable<ObjectKey> by_name_;
  Summary summary_;
};

/// What a state sees. Objects are looked up as they are asked for; the whole list in the
/// default order is made on first use (from the index when there is one).
class StateView {
 public:
  StateView(const ObjectMap& objects, const ZID& state, const ObjectIndex* index = nullptr);

  const ZID& state() const { return chain_.front(); }
  const std::vector<ZID>& chain() const { return chain_; }
  /// The visible objects in the default order (by sort position, then identifier).
  const std::vector<Visible>& all() const;
  /// The records of the chain that a layer of the state hides (the other layers of the
  /// state's objects), in the same order.
  const std::vector<Visible>& hidden() const;
  const Visible* Find(const ZID& id) const;
  /// The visible objects whose Parent is parent, in the default order; false when the view
  /// has no index to find them with.
  bool Children(const ZID& parent, std::vector<const Visible*>* children) const;
  /// True when ancestor is reached by walking Parent links up from id within levels steps
  /// (levels < 0: no limit); id itself does not count.
  bool IsAncestor(const ZID& ancestor, const ZID& id, int levels) const;

 private:
  void MakeLists() const;
  bool InChain(const ZID& state) const;

  const ObjectMap& objects_;
  const ObjectIndex* index_;
  std::vector<ZID> chain_;
  mutable std::unordered_map<ZID, Visible, IdHash, IdEqual> found_;
  mutable bool listed_ = false;
  mutable std::vector<Visible> ordered_;
  mutable std::vector<Visible> hidden_;
};

/// The default order of visible objects: sort position, then identifier (then state).
bool DefaultOrderLess(const Visible& a, const Visible& b);

/// The record a state sends for an object: the fields of mask, Status with ZSTATUS_LAYER for
/// a layer and ZSTATUS_DEPENDENCY when asked.
ObjectRecord OutputRecord(const Visible& visible, uint32_t mask, bool dependency = false);
/// The Status of that record.
uint32_t OutputStatus(const Visible& visible, bool dependency = false);

/// A state is a history state when its record is of class ".his"; a history project is of
/// class ".hprj", or of class ".prj" under one.
bool IsHistoryState(const ObjectMap& objects, const ZID& state);
bool IsHistoryProject(const ObjectMap& objects, const ZID& state);

/// Dates: OLE Automation dates as a linear count of days (negative dates keep their time as a
/// positive fraction, which this straightens out), and reading of the date texts clients send.
double DateToLinear(double date);
/// Reads "yyyy-MM-dd[ HH:mm[:ss]]", "dd/MM/yyyy[ HH:mm[:ss]]" or a number of days. False for
/// anything else.
bool ParseDateText(std::string_view text, double* date);
/// "dd/MM/yyyy HH:mm:ss".
std::string DateText(double date);

}  // namespace zelvo::kbserver

/*
 * Works out what one state sees when an object may have records in several states, and keeps an
 * index that makes this quick. StateChain orders the states from the nearest to the farthest,
 * FindVisible takes the first record along that chain, and StateView caches those answers and
 * builds lists from them. ObjectIndex mirrors the object map by state, parent, child and name and
 * keeps running totals, so each change to the map must be passed to Update, or the whole map to
 * Rebuild. The remaining functions find history states and turn OLE dates into text and back.
 */
#include "testing/kbserver/src/view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "testing/kbserver/src/parts.h"
#include "testing/kbserver/src/text_match.h"

namespace zelvo::kbserver {

namespace {

// Bounds the walk in StateChain, which may still add the administration state as one more;
// IsHistoryProject allows four times as many steps.
constexpr size_t kMaxChain = 32;
constexpr int kMaxWalk = 10000;

bool IsNull(const ZID& id) {
  return InlineIsEqualZID_NULL(id);
}

// The record that stands for a state object itself: the one kept in the administration
// state when there is one, else the first kept for it.
const ObjectRecord* StateRecord(const ObjectMap& objects, const ZID& state) {
  const ObjectRecord* first = nullptr;
  for (const ZID& held_in : objects.StatesOf(state)) {
    // The result of find is used without a test, so StatesOf must name only states that hold a
    // record of the object in the same map.
    const ObjectRecord& record = objects.find(ObjectKey{state, held_in})->second.record;
    if (InlineIsEqualZID(held_in, kAdminStateId)) return &record;
    if (!first) first = &record;
  }
  return first;
}

// Days from 1970-01-01 in the Gregorian calendar. Years are counted from March, so that the leap
// day comes last, and grouped into eras of 400 years or 146097 days. For 1970-01-01 the year
// becomes 1969, era 4, year of era 369, day of year 306, day of era 135080; 584388 + 135080 -
// 719468 is 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Integer division rounds towards zero; taking 399 off a negative year first makes it round
  // down, so yoe stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The reverse of DaysFromCivil, through the same eras and March years. Day 0 gives day of era
// 135080, year of era 369 and day of year 306, which is 1 January 1970.
void CivilFromDays(int64_t z, int* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The day of the era divided by 365 would run ahead by the leap days; the three terms correct
  // for the 4-year, 100-year and 400-year rules before the division.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t year = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months from March: 0 is March, while 10 and 11 are January and February, which belong to the
  // next calendar year and so add one to it below.
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int>(year + (*m <= 2));
}

// Days from 1899-12-30 (the OLE epoch) to 1970-01-01.
constexpr int64_t kOleEpochOffset = 25569;

double LinearToDate(double linear) {
  if (linear >= 0) return linear;
  // OLE dates before the epoch: the whole days count down, the time counts forward.
  double days = std::floor(linear);
  // For -1.25, which is 18:00 on 28 December 1899, days is -2 and fraction 0.75, and the OLE date
  // is -2.75.
  double fraction = linear - days;
  return days - fraction;
}

// Takes digits off the front of the text and stops at digits_max, leaving the rest for the next
// call. When it fails, the digits it read are already gone from the text, so callers give up
// instead of trying another form.
bool ReadNumber(std::string_view* text, int digits_min, int digits_max, int* value) {
  int n = 0, v = 0;
  while (n < digits_max && !text->empty() && (*text)[0] >= '0' && (*text)[0] <= '9') {
    v = v * 10 + ((*text)[0] - '0');
    text->remove_prefix(1);
    ++n;
  }
  if (n < digits_min) return false;
  *value = v;
  return true;
}

// Moves on only when the character matches, which lets a caller try one separator after another at
// the same place.
bool Expect(std::string_view* text, char c) {
  if (text->empty() || (*text)[0] != c) return false;
  text->remove_prefix(1);
  return true;
}

}  // namespace

// The chain begins with the state itself; each step goes to the state in which the current state's
// own record is kept. For published project B inside published project A it is B, A, then the
// administration state.
std::vector<ZID> StateChain(const ObjectMap& objects, const ZID& state) {
  std::vector<ZID> chain{state};
  ZID current = state;
  // The walk ends at a state without a record, at a null state, at one already in the chain, or at
  // the length limit.
  while (chain.size() < kMaxChain) {
    const ObjectRecord* record = StateRecord(objects, current);
    if (!record || IsNull(record->state)) break;
    ZID next = record->state;
    // A project inside another project (its record published, its parent the outer project)
    // sees what the outer project sees.
    if (InlineIsEqualZID(next, kAdminStateId) && !IsNull(record->parent)) {
      // The parent must itself be a project: one that lies in an ordinary folder goes on to the
      // administration state.
      const ObjectRecord* above = StateRecord(objects, record->parent);
      if (above && (InlineIsEqualZID(above->cls, ZKEY_PRJ) || InlineIsEqualZID(above->cls, ZKEY_HPRJ)))
        next = record->parent;
    }
    bool seen =
        std::any_of(chain.begin(), chain.end(), [&](const ZID& id) { return InlineIsEqualZID(id, next); });
    // A state kept in itself, or two kept in each other, would otherwise repeat until the limit.
    if (seen) break;
    chain.push_back(next);
    current = next;
  }
  bool has_admin = std::any_of(chain.begin(), chain.end(),
                               [](const ZID& id) { return InlineIsEqualZID(id, kAdminStateId); });
  // Guarantees that a chain holds the administration state even for an unknown state or a walk cut
  // short, so published records stay visible.
  if (!has_admin) chain.push_back(kAdminStateId);
  return chain;
}

// The nearest record wins. layer reports that the record is the first state's own and covers
// another further along: with chain P and administration, an object in both gives P's record and
// true, an object in one of them gives false.
const StoredObject* FindVisible(const ObjectMap& objects, const std::vector<ZID>& chain, const ZID& id,
                                bool* layer) {
  const StoredObject* found = nullptr;
  size_t rank = 0;
  for (size_t i = 0; i < chain.size(); ++i) {
    auto it = objects.find(ObjectKey{id, chain[i]});
    if (it == objects.end()) continue;
    if (!found) {
      found = &it->second;
      rank = i;
      // Without layer the first hit settles the answer. With it the search goes on only when the
      // hit is in the first state, because a record from further along is never reported as a
      // layer.
      if (!layer || rank != 0) break;
    } else {
      if (layer) *layer = true;
      return found;
    }
  }
  if (layer) *layer = false;
  return found;
}

namespace {

// The identifier breaks ties, so two records with the same number can both stay in an ordered set.
bool OrderedLess(const std::pair<int64_t, ZID>& a, const std::pair<int64_t, ZID>& b) {
  if (a.first != b.first) return a.first < b.first;
  return ZIdLess()(a.second, b.second);
}

// Multiplying only the state's hash makes the order of the two identifiers count: swapping state
// and parent gives another value. The name must already be folded, as it is in Update.
uint64_t NameHash(const ZID& state, const ZID& parent, std::string_view folded_name) {
  const uint64_t ids = IdHash()(state) * 0x9E3779B97F4A7C15ull + IdHash()(parent);
  return (ids ^ std::hash<std::string_view>()(folded_name)) * 0xC2B2AE3D27D4EB4Full;
}

}  // namespace

// The map's order does not matter: a record that comes before its parent is counted as a defect at
// first, and Update puts that right when the parent arrives.
void ObjectIndex::Rebuild(const ObjectMap& objects) {
  entries_.clear();
  by_state_.clear();
  by_parent_.clear();
  by_child_.clear();
  by_name_.clear();
  summary_ = Summary{};
  for (const auto& [key, stored] : objects) Update(key, &stored);
}

// Takes the hash ready-made, so that Update works it out once for both the look-up and the
// insertion.
ObjectIndex::KeyedEntry* ObjectIndex::FindEntry(const ObjectKey& key, uint64_t hash) {
  return entries_.Find(hash, [&](const KeyedEntry& keyed) { return ObjectKeyEqual()(keyed.key, key); });
}

const ObjectIndex::KeyedEntry* ObjectIndex::FindEntry(const ObjectKey& key) const {
  return entries_.Find(ObjectKeyHash()(key),
                       [&](const KeyedEntry& keyed) { return ObjectKeyEqual()(keyed.key, key); });
}

bool ObjectIndex::InAdmin(const ZID& id) const {
  return FindEntry(ObjectKey{id, kAdminStateId}) != nullptr;
}

// A record with a child is a relation and needs both ends in the administration state. Any other
// record needs only its parent there, and none at all when its parent is null.
ObjectIndex::Defect ObjectIndex::DefectOf(const Entry& entry) const {
  if (!IsNull(entry.child)) {
    return InAdmin(entry.parent) && InAdmin(entry.child) ? Defect::kNone : Defect::kBrokenRelation;
  }
  return IsNull(entry.parent) || InAdmin(entry.parent) ? Defect::kNone : Defect::kOrphan;
}

// Adds or takes back one record's share. The totals are unsigned, so what is taken back must be
// exactly what was added; that is why each entry remembers its own flags and defect.
void ObjectIndex::Count(uint8_t counted, Defect defect, int sign) {
  auto add = [sign](size_t* total, size_t n) { *total = sign > 0 ? *total + n : *total - n; };
  add(&summary_.objects, (counted & kCountsObject) != 0);
  add(&summary_.relations, (counted & kCountsRelation) != 0);
  add(&summary_.states, (counted & kCountsState) != 0);
  add(&summary_.deleted, (counted & kCountsDeleted) != 0);
  add(&summary_.records, (counted & kCountsRecord) != 0);
  add(&summary_.earlier, (counted & kCountsEarlier) != 0);
  add(&summary_.broken_relations, defect == Defect::kBrokenRelation);
  add(&summary_.orphans, defect == Defect::kOrphan);
}

// Run when id has appeared in or gone from the administration state: looks again at the records
// that have id as parent or child and moves those whose defect changed from one total to the
// other.
void ObjectIndex::RecheckLinksTo(const ZID& id) {
  auto recheck = [&](const ObjectKey& key) {
    if (!InlineIsEqualZID(key.state, kAdminStateId)) return;
    KeyedEntry* keyed = FindEntry(key, ObjectKeyHash()(key));
    if (!keyed) return;
    Entry& entry = keyed->entry;
    const Defect now = DefectOf(entry);
    // Also makes a second visit harmless, as when a relation has id at both ends.
    if (now == entry.defect) return;
    // Zero flags leave the other totals alone; only the defect changes.
    Count(0, entry.defect, -1);
    Count(0, now, +1);
    entry.defect = now;
  };
  if (auto children = by_parent_.find(id); children != by_parent_.end()) {
    for (const ObjectKey& key : children->second) recheck(key);
  }
  if (auto relations = by_child_.find(id); relations != by_child_.end()) {
    for (const ObjectKey& key : relations->second) recheck(key);
  }
}

// Brings the index in step with one key: stored is its record now, or null when it has gone. The
// old entry's traces are removed first, the new ones added, and last the records that link to this
// object are checked again.
void ObjectIndex::Update(const ObjectKey& key, const StoredObject* stored) {
  const bool admin = InlineIsEqualZID(key.state, kAdminStateId);
  // The key's entry is looked up once: taken back when it was there, made below when new.
  const bool is_there = stored != nullptr;
  const uint64_t hash = ObjectKeyHash()(key);
  KeyedEntry* old = FindEntry(key, hash);
  const bool was_there = old != nullptr;
  if (was_there) {
    // Removal goes by what the entry remembers, not by the record passed in, which may already
    // have another parent, child, number or name.
    const Entry& before = old->entry;
    Count(before.counted, before.defect, -1);
    if (auto state = by_state_.find(key.state); state != by_state_.end()) {
      // The number is part of the set's order, so the old one is needed to find the element.
      state->second.erase({before.seq, key.id});
      if (state->second.empty()) by_state_.erase(state);
    }
    if (auto parent = by_parent_.find(before.parent); parent != by_parent_.end()) {
      parent->second.erase(key);
      if (parent->second.empty()) by_parent_.erase(parent);
    }
    if (auto child = by_child_.find(before.child); child != by_child_.end()) {
      child->second.erase(key);
      if (child->second.empty()) by_child_.erase(child);
    }
    if (before.named) {
      // Several keys may share a name hash, so the key itself picks out the right one.
      ObjectKey* mine =
          by_name_.Find(before.name_hash, [&](const ObjectKey& named) { return ObjectKeyEqual()(named, key); });
      if (mine) by_name_.Remove(mine);
    }
  }
  // Comes after the last use of before, which refers into this entry.
  if (!is_there && was_there) entries_.Remove(old);
  if (is_there) {
    const ObjectRecord& record = stored->record;
    Entry entry{stored->seq, record.parent, record.child, 0, 0, Defect::kNone, false};
    // Kept history records count only as earlier ones and get no name entry, but are still filed
    // by state and parent.
    if (IsKeptHistoryState(key.state)) {
      entry.counted |= kCountsEarlier;
    } else {
      entry.counted |= kCountsRecord;
      // Unnamed records (relations, mostly) are never looked for by name; left out, so that
      // the many of one parent do not share one run of slots that each look-up walks.
      entry.named = !record.Part(ZPart::kName).empty();
      if (entry.named) {
        entry.name_hash = NameHash(key.state, record.parent, FoldText(record.Text(ZPart::kName)));
        by_name_.Add(entry.name_hash, key);
      }
    }
    if (admin) {
      entry.counted |= IsNull(record.child) ? kCountsObject : kCountsRelation;
      if (record.delete_date != 0) entry.counted |= kCountsDeleted;
      for (const ZID& cls : {ZKEY_ADM, ZKEY_PRJ, ZKEY_HPRJ, ZKEY_HIS}) {
        if (InlineIsEqualZID(record.cls, cls)) entry.counted |= kCountsState;
      }
      // Filed for the administration state alone, the only one whose links are checked for
      // defects.
      if (!IsNull(record.child)) by_child_[record.child].insert(key);
    }
    // New records take growing numbers, so they mostly go last: tried there first.
    Ordered& ordered = by_state_.try_emplace(key.state, &OrderedLess).first->second;
    ordered.insert(ordered.end(), {entry.seq, key.id});
    by_parent_[entry.parent].insert(key);
    if (!old) old = entries_.Add(hash, KeyedEntry{key, {}});
    Entry& kept = old->entry = entry;
    // Asked once the entry is in the table, so that a record whose parent is itself finds itself
    // there.
    if (admin) kept.defect = DefectOf(kept);
    Count(kept.counted, kept.defect, +1);
  }
  // Only records that link to id depend on whether the administration state holds it, and
  // those that link to an id it does not hold all have a defect: with none counted, a record
  // gained changes no other.
  const bool defects = summary_.broken_relations != 0 || summary_.orphans != 0;
  // A replaced record changes nothing for those that link to it, since it was there before and
  // still is. A lost one always needs the check, because sound links to it break now.
  if (admin && was_there != is_there && (was_there || defects)) RecheckLinksTo(key.id);
}

// The pointer leads into the index, and Update drops a state's set with its last record, so it
// must not be held across an Update.
const ObjectIndex::Ordered* ObjectIndex::InState(const ZID& state) const {
  auto found = by_state_.find(state);
  return found == by_state_.end() ? nullptr : &found->second;
}

const ObjectIndex::KeySet* ObjectIndex::WithParent(const ZID& parent) const {
  auto found = by_parent_.find(parent);
  return found == by_parent_.end() ? nullptr : &found->second;
}

// Looked up by hash alone: neither name, state nor parent is compared here, so a key whose hash
// happens to agree can be among the results. folded_name must come from FoldText, or it will not
// meet the stored hashes.
std::vector<ObjectKey> ObjectIndex::Named(const ZID& state, const ZID& parent,
                                          std::string_view folded_name) const {
  std::vector<ObjectKey> keys;
  by_name_.ForEach(NameHash(state, parent, folded_name), [&](const ObjectKey& key) { keys.push_back(key); });
  return keys;
}

// Number first, then the bytes of the identifier, then those of the state, so two different
// records never tie and a sort gives the same list whatever the order it starts from.
bool DefaultOrderLess(const Visible& a, const Visible& b) {
  if (a.stored->seq != b.stored->seq) return a.stored->seq < b.stored->seq;
  const int order = memcmp(&a.id(), &b.id(), sizeof(ZID));
  if (order != 0) return order < 0;
  return memcmp(&a.record().state, &b.record().state, sizeof(ZID)) < 0;
}

// The chain is worked out once here and later answers are cached with pointers to stored records,
// so a view has to be made anew after the map changes. The index may be null; the lists then come
// from a walk of the whole map.
StateView::StateView(const ObjectMap& objects, const ZID& state, const ObjectIndex* index)
    : objects_(objects), index_(index), chain_(StateChain(objects, state)) {}

bool StateView::InChain(const ZID& state) const {
  return std::any_of(chain_.begin(), chain_.end(), [&](const ZID& s) { return InlineIsEqualZID(s, state); });
}

const Visible* StateView::Find(const ZID& id) const {
  // A miss is remembered as well, as an entry without a record. Children holds several of the
  // returned pointers while it calls Find again, so the elements of found_ must stay in place as
  // it grows.
  auto [known, first] = found_.try_emplace(id);
  if (first) {
    bool layer = false;
    const StoredObject* stored = FindVisible(objects_, chain_, id, &layer);
    known->second = Visible{stored, layer};
  }
  return known->second.stored ? &known->second : nullptr;
}

const std::vector<Visible>& StateView::all() const {
  MakeLists();
  return ordered_;
}

const std::vector<Visible>& StateView::hidden() const {
  MakeLists();
  return hidden_;
}

void StateView::MakeLists() const {
  if (listed_) return;
  listed_ = true;
  // Every record of a state of the chain is either what the state sees of its object or a
  // record that a nearer one hides.
  auto place = [&](const StoredObject& stored) {
    const Visible* visible = Find(stored.record.id);
    // Compared by address, since both pointers lead into the same map: another record of the same
    // object, from a farther state, is a hidden one.
    if (visible && visible->stored == &stored) {
      ordered_.push_back(*visible);
    } else {
      hidden_.push_back(Visible{&stored, false});
    }
  };
  if (index_) {
    for (const ZID& state : chain_) {
      const ObjectIndex::Ordered* own = index_->InState(state);
      if (!own) continue;
      for (const auto& [seq, id] : *own) {
        auto found = objects_.find(ObjectKey{id, state});
        if (found == objects_.end()) continue;
        if (chain_.size() == 1) {
          // Alone in its chain a record is always what the state sees, and in order already.
          ordered_.push_back(Visible{&found->second, false});
        } else {
          place(found->second);
        }
      }
    }
    // hidden_ stays empty here, as no nearer state can cover a record.
    if (chain_.size() == 1) return;
  } else {
    for (const auto& [key, stored] : objects_) {
      if (InChain(key.state)) place(stored);
    }
  }
  std::sort(ordered_.begin(), ordered_.end(), DefaultOrderLess);
  std::sort(hidden_.begin(), hidden_.end(), DefaultOrderLess);
}

// False means that there is no index to ask and says nothing about children; true with an empty
// list means that there are none. Relations that have parent as one end are listed too.
bool StateView::Children(const ZID& parent, std::vector<const Visible*>* children) const {
  children->clear();
  if (!index_) return false;
  if (const ObjectIndex::KeySet* keys = index_->WithParent(parent)) {
    for (const ObjectKey& key : *keys) {
      if (!InChain(key.state)) continue;
      const Visible* visible = Find(key.id);
      auto found = objects_.find(key);
      // The index files each record under its own parent, but a nearer state may have moved the
      // object elsewhere. Only the record that the state sees counts, so a moved object is not
      // listed under its old parent, nor any object twice.
      if (visible && found != objects_.end() && visible->stored == &found->second)
        children->push_back(visible);
    }
  }
  std::sort(children->begin(), children->end(),
            [](const Visible* a, const Visible* b) { return DefaultOrderLess(*a, *b); });
  return true;
}

// Climbs by the parents that this state sees. Negative levels set no limit, 1 accepts the direct
// parent only, and 0 accepts nothing.
bool StateView::IsAncestor(const ZID& ancestor, const ZID& id, int levels) const {
  const Visible* current = Find(id);
  std::set<ZID, ZIdLess> seen;
  int level = 0;
  while (current && level < kMaxWalk) {
    const ZID parent = current->record().parent;
    // A parent met before means a loop in the folders, which would never reach the top.
    if (IsNull(parent) || !seen.insert(parent).second) return false;
    ++level;
    if (levels >= 0 && level > levels) return false;
    // Compared before the parent is looked up, so an ancestor that the state cannot see, or that
    // has no record, is still recognised.
    if (InlineIsEqualZID(parent, ancestor)) return true;
    current = Find(parent);
  }
  return false;
}

ObjectRecord OutputRecord(const Visible& visible, uint32_t mask, bool dependency) {
  ObjectRecord out = visible.record().Project(mask);
  out.status = OutputStatus(visible, dependency);
  return out;
}

uint32_t OutputStatus(const Visible& visible, bool dependency) {
  // Both bits depend on who is looking, so stored ones are cleared and set again from this view;
  // the other status bits pass through.
  uint32_t status = visible.record().status & ~static_cast<uint32_t>(ZSTATUS_LAYER | ZSTATUS_DEPENDENCY);
  if (visible.layer) status |= ZSTATUS_LAYER;
  if (dependency) status |= ZSTATUS_DEPENDENCY;
  return status;
}

bool IsHistoryState(const ObjectMap& objects, const ZID& state) {
  const ObjectRecord* record = StateRecord(objects, state);
  return record && InlineIsEqualZID(record->cls, ZKEY_HIS);
}

bool IsHistoryProject(const ObjectMap& objects, const ZID& state) {
  const ObjectRecord* record = StateRecord(objects, state);
  if (!record) return false;
  if (InlineIsEqualZID(record->cls, ZKEY_HPRJ)) return true;
  // An ordinary project also counts when a history project lies anywhere above it, so its parents
  // are followed up from here. A parent without a record ends the search with false.
  if (!InlineIsEqualZID(record->cls, ZKEY_PRJ)) return false;
  std::set<ZID, ZIdLess> seen;
  ZID parent = record->parent;
  while (!IsNull(parent) && seen.insert(parent).second && seen.size() < kMaxChain * 4) {
    const ObjectRecord* above = StateRecord(objects, parent);
    if (!above) return false;
    if (InlineIsEqualZID(above->cls, ZKEY_HPRJ)) return true;
    parent = above->parent;
  }
  return false;
}

// The reverse of LinearToDate: an OLE date of -2.75 has days -2 and fraction 0.75, and gives
// -1.25, which can be compared and split like any number.
double DateToLinear(double date) {
  if (date >= 0) return date;
  double days = std::ceil(date);
  double fraction = days - date;
  return days + fraction;
}

bool ParseDateText(std::string_view text, double* date) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return false;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::string_view rest = text;
  bool ok = false;
  // The shape picks the form: a hyphen in fifth place means year first, a slash means day first,
  // and the rest must be a number of days.
  if (text.size() >= 10 && text[4] == '-') {
    ok = ReadNumber(&rest, 4, 4, &year) && Expect(&rest, '-') && ReadNumber(&rest, 1, 2, &month) &&
         Expect(&rest, '-') && ReadNumber(&rest, 1, 2, &day);
  } else if (text.find('/') != std::string_view::npos) {
    ok = ReadNumber(&rest, 1, 2, &day) && Expect(&rest, '/') && ReadNumber(&rest, 1, 2, &month) &&
         Expect(&rest, '/') && ReadNumber(&rest, 4, 4, &year);
  } else {
    // A number of days, as OLE dates are kept.
    char* end = nullptr;
    // strtod needs a terminated string, which a string_view does not promise.
    std::string copy(text);
    double value = strtod(copy.c_str(), &end);
    if (!end || *end != '\0' || !std::isfinite(value)) return false;
    *date = value;
    return true;
  }
  if (!ok) return false;
  if (!rest.empty()) {
    // Expect leaves the text alone when it fails, so the "T" is tried at the same place as the
    // blank.
    if (!Expect(&rest, ' ') && !Expect(&rest, 'T')) return false;
    if (!ReadNumber(&rest, 1, 2, &hour) || !Expect(&rest, ':') || !ReadNumber(&rest, 2, 2, &minute))
      return false;
    // Seconds may be left out, but anything after the minutes has to be a colon and two digits,
    // and nothing may follow them.
    if (!rest.empty() && (!Expect(&rest, ':') || !ReadNumber(&rest, 2, 2, &second))) return false;
    if (!rest.empty()) return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return false;
  // For "01/03/2004 06:00" the days from 1970 are 12478, plus 25569 gives 38047, and the time adds
  // 0.25: 38047.25.
  const int64_t days =
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kOleEpochOffset;
  const double linear = static_cast<double>(days) + (hour * 3600 + minute * 60 + second) / 86400.0;
  *date = LinearToDate(linear);
  return true;
}

std::string DateText(double date) {
  const double linear = DateToLinear(date);
  double days = std::floor(linear);
  // Most times of day have no exact binary fraction, so the seconds are rounded; cutting them off
  // could show a time one second early.
  int64_t seconds = static_cast<int64_t>(std::llround((linear - days) * 86400.0));
  // Rounding can reach a full day: half a second or less before midnight gives 86400, which would
  // print as 24:00:00 without this carry to the next date.
  if (seconds >= 86400) {
    days += 1;
    seconds -= 86400;
  }
  int year;
  unsigned month, day;
  CivilFromDays(static_cast<int64_t>(days) - kOleEpochOffset, &year, &month, &day);
  char text[40];
  snprintf(text, sizeof text, "%02u/%02u/%04d %02d:%02d:%02d", day, month, year,
           static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
           static_cast<int>(seconds % 60));
  return text;
}

}  // namespace zelvo::kbserver

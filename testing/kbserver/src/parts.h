// Parts the server writes itself: the audit trail of each object and the earlier records it
// keeps of objects that change, which the ObjectHistory diagram answers.
//
// The Audit part is Windows-1252 text of entries, each a run of "key=value;" pairs, in the
// order DateTime ("dd/MM/yyyy HH:mm:ss"), Operation (Create, Update, Delete, Restore, Sort, Apply),
// UserName, Fields (the names of the fields the change carried, or "-") and State (the state's
// identifier text). A ";" inside a value is written as ",", so that every value ends at the
// next ";". The oldest entries go when the part would pass kMaxAuditEntries.
//
// Earlier records are kept in the store beside the others, under states of their own that no
// state object stands for (KeptHistoryState), so that no state sees them; the kept record's
// own state is restored when it is answered.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testing/kbserver/src/store.h"
#include "testing/kbserver/src/view.h"

namespace zelvo::kbserver {

constexpr size_t kMaxAuditEntries = 200;
/// Earlier records kept per object; older ones are dropped.
constexpr size_t kMaxKeptRecords = 16;

/// Appends an entry to the record's Audit part (and sets its Mask bit).
void AppendAudit(ObjectRecord* record, std::string_view operation, uint32_t fields, std::string_view user,
                 double when);
/// The entries of an Audit part as key and value pairs, oldest first (for tests and the
/// event log).
std::vector<std::vector<std::pair<std::string, std::string>>> ReadAudit(std::string_view audit);

/// The state under which the seq-th earlier record is kept, and whether a state is one.
ZID KeptHistoryState(int64_t seq);
bool IsKeptHistoryState(const ZID& state);

/// Keeps earlier (the record as it was before a change) under a new kept-history state,
/// dropping the oldest kept records of that object beyond kMaxKeptRecords; the keys written
/// or removed are added to changed.
void KeepEarlierRecord(ObjectMap& work, std::vector<ObjectKey>* changed, const ObjectRecord& earlier,
                       int64_t seq);
/// Removes every kept earlier record of id (when the object itself is destroyed).
void DropKeptRecords(ObjectMap& work, std::vector<ObjectKey>* changed, const ZID& id);

/// The records of an object's history as a state sees it: the record it sees now, then the
/// earlier ones (kept records and the object's records in history states), newest first.
/// Empty when the state does not see the object.
std::vector<ObjectRecord> ObjectHistoryRecords(const ObjectMap& objects, const StateView& view, const ZID& id,
                                               uint32_t mask);

}  // namespace zelvo::kbserver

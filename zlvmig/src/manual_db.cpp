// The manual run time over its SQLite file.
#include "zlvmig/src/manual_db.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <optional>

#include "zlvmig/src/manual_format.h"

namespace zelvo::zlvmig {

namespace {

// The file's tables. Memberships and keys are clustered by their order of reading, so a walk
// of a set or of the key reads neighbouring rows.
constexpr const char kSchema[] =
    "CREATE TABLE manual(name TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID;"
    "INSERT INTO manual VALUES('format', 'zlvmanual 1');"
    "CREATE TABLE layouts(type INTEGER PRIMARY KEY, size INTEGER NOT NULL);"
    "CREATE TABLE records(address INTEGER PRIMARY KEY, type INTEGER NOT NULL, bytes BLOB NOT NULL);"
    "CREATE INDEX records_by_type ON records(type, address);"
    "CREATE TABLE memberships(set_id INTEGER NOT NULL, owner INTEGER NOT NULL, position INTEGER NOT NULL,"
    " member INTEGER NOT NULL, PRIMARY KEY(set_id, owner, position)) WITHOUT ROWID;"
    "CREATE INDEX memberships_by_member ON memberships(set_id, member, owner, position);"
    "CREATE TABLE keys(field INTEGER NOT NULL, key BLOB NOT NULL, address INTEGER NOT NULL,"
    " PRIMARY KEY(field, key, address)) WITHOUT ROWID;";

constexpr const char kFormatCheck[] = "SELECT value FROM manual WHERE name = 'format'";
constexpr const char kFormat[] = "zlvmanual 1";

// Bounds for a manual's file, which comes from outside: no value longer than the longest record
// (and its row), no step of a statement longer than this.
constexpr size_t kMaxValueBytes = kMaxRecordBytes + 4096;
constexpr std::chrono::milliseconds kMaxStepTime{5000};

// Whether db's schema is exactly the one a manual is made with: the same tables and indexes,
// made by the same statements, and no view or trigger. A schema that differs could run code
// of the file's choosing on every read.
HRESULT CheckSchema(SqlDatabase& db) {
  SqlDatabase fixed;
  HRESULT hr = fixed.Open(":memory:", SqlDatabase::Mode::kCreate);
  if (SUCCEEDED(hr)) hr = fixed.Execute(kSchema);
  if (FAILED(hr)) return hr;
  constexpr const char kMaster[] = "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name";
  SqlStatement expected, found;
  hr = fixed.Prepare(kMaster, &expected);
  if (SUCCEEDED(hr)) hr = db.Prepare(kMaster, &found);
  if (FAILED(hr)) return hr;
  for (;;) {
    const HRESULT want = expected.Step();
    const HRESULT got = found.Step();
    if (FAILED(want)) return want;
    if (FAILED(got)) return got;
    if (want != got) return HRESULT_FROM_WIN32(ERROR_BADDB);
    if (want == S_FALSE) return S_OK;
    for (int column = 0; column < 4; ++column)
      if (expected.ColumnText(column) != found.ColumnText(column) ||
          expected.ColumnIsNull(column) != found.ColumnIsNull(column))
        return HRESULT_FROM_WIN32(ERROR_BADDB);
  }
}

// Opens a manual's file read-only, guarded, and makes sure it is one: ERROR_BADDB when it is a
// database of another kind.
HRESULT OpenManualFile(const std::string& file, SqlDatabase* db) {
  HRESULT hr = db->Open(file, SqlDatabase::Mode::kReadOnly);
  if (SUCCEEDED(hr)) hr = db->GuardUntrusted(kMaxValueBytes, kMaxStepTime);
  if (SUCCEEDED(hr)) hr = CheckSchema(*db);
  SqlStatement check;
  if (SUCCEEDED(hr) && (FAILED(db->Prepare(kFormatCheck, &check)) || check.Step() != S_OK ||
                        check.ColumnText(0) != kFormat))
    hr = HRESULT_FROM_WIN32(ERROR_BADDB);
  check = SqlStatement();
  if (FAILED(hr)) db->Close();
  return hr;
}

// A statement and its text, prepared together with the others of its table.
struct PreparedSql {
  SqlStatement* statement;
  const char* sql;
};

HRESULT PrepareAll(SqlDatabase& db, std::span<const PreparedSql> statements) {
  for (const PreparedSql& p : statements) {
    HRESULT hr = db.Prepare(p.sql, p.statement);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// A record stored in more places of one set than this is looked at in its first places only.
constexpr int kMaxPlacesOfARecord = 4096;

std::vector<uint8_t> Bytes(std::span<const uint8_t> span) {
  return std::vector<uint8_t>(span.begin(), span.end());
}

}  // namespace

std::string ManualDatabaseFile(const std::string& database_path) {
  return database_path + std::string(kDatabaseSuffix);
}

// ---------------------------------------------------------------------------------------------
// Task and database

int ManualDb::OpenTask() {
  if (task_open_) return kStatusNoTask;
  task_open_ = true;
  return kStatusOkay;
}

int ManualDb::KeepTaskSetting(std::string* setting, std::string value) {
  if (!task_open_) return kStatusNoTask;
  *setting = std::move(value);
  return kStatusOkay;
}

int ManualDb::SetTaskOption(int option) {
  return KeepTaskSetting(&task_option_, std::to_string(option));
}

int ManualDb::SetDictionaryPath(const std::string& path) {
  return KeepTaskSetting(&dictionary_path_, path);
}

int ManualDb::SetTransactionFile(const std::string& path) {
  return KeepTaskSetting(&transaction_file_, path);
}

int ManualDb::SetLogFile(const std::string& path) {
  return KeepTaskSetting(&log_file_, path);
}

int ManualDb::OpenDatabase(const std::string& database_path, const std::string& mode) {
  if (!task_open_) return kStatusNoTask;
  if (db_.IsOpen()) return kStatusNoDatabase;
  if (mode != "o") return kStatusBadArgument;
  const std::string file = ManualDatabaseFile(database_path);
  HRESULT hr = OpenManualFile(file, &db_);
  if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return kStatusFileMissing;
  if (hr == HRESULT_FROM_WIN32(ERROR_BADDB) || hr == HRESULT_FROM_WIN32(ERROR_CANTOPEN))
    return kStatusNotAManual;
  if (FAILED(hr)) return kStatusIoFailure;

  // A manual is read, never written, while it is open: the first read takes the shared lock and
  // keeps it, instead of every statement taking and dropping it with its system calls.
  (void)db_.Execute("PRAGMA locking_mode=EXCLUSIVE");
  bool is_manual = true;
  const PreparedSql statements[] = {
      {&read_record_, "SELECT type, bytes FROM records WHERE address = ?"},
      {&layout_of_, "SELECT type, size FROM layouts"},
      // The member cursor's rows from an owner's first on: member and owner only, the least a walk
      // needs, unless records stand twice in a set (below).
      {&members_from_,
       "SELECT owner, member FROM memberships WHERE set_id = ?1 AND owner >= ?2 ORDER BY owner, position"},
      {&member_places_from_,
       "SELECT owner, member, position FROM memberships WHERE set_id = ?1 AND owner >= ?2 "
       "ORDER BY owner, position"},
      // The rows after a given one, for a walk that goes on after others moved the cursor.
      {&members_after_,
       "SELECT owner, member FROM memberships WHERE set_id = ?1 AND (owner, position) > (?2, ?3) "
       "ORDER BY owner, position"},
      {&member_places_after_,
       "SELECT owner, member, position FROM memberships WHERE set_id = ?1 AND (owner, position) > (?2, ?3) "
       "ORDER BY owner, position"},
      // From a set's first row on without testing each row for the set's end: the cursor knows
      // the set's last row.
      {&set_members_,
       "SELECT owner, member FROM memberships WHERE set_id >= ?1 ORDER BY set_id, owner, position"},
      {&set_first_, "SELECT owner FROM memberships WHERE set_id = ? ORDER BY owner, position LIMIT 1"},
      {&set_last_,
       "SELECT owner, member FROM memberships WHERE set_id = ? ORDER BY owner DESC, position DESC LIMIT 1"},
      {&member_rows_,
       "SELECT owner, position FROM memberships WHERE set_id = ? AND member = ? ORDER BY owner, position"},
      {&count_members_, "SELECT count(*) FROM memberships WHERE set_id = ? AND owner = ?"},
      {&key_at_or_after_,
       "SELECT key, address FROM keys WHERE field = ?1 AND key >= ?2 ORDER BY key, address LIMIT 1"},
      {&key_after_,
       "SELECT key, address FROM keys WHERE field = ?1 AND (key > ?2 OR (key = ?2 AND address > ?3)) "
       "ORDER BY key, address LIMIT 1"},
      {&key_of_record_, "SELECT key FROM keys WHERE field = ? AND address = ? ORDER BY key LIMIT 1"},
      {&first_of_type_, "SELECT address FROM records WHERE type = ? ORDER BY address LIMIT 1"},
      {&next_of_type_, "SELECT address FROM records WHERE type = ? AND address > ? ORDER BY address LIMIT 1"},
  };
  is_manual = is_manual && SUCCEEDED(PrepareAll(db_, statements));
  // A set in which a record stands twice is damaged; walks then look out for members met twice.
  SqlStatement repeats;
  members_repeat_ =
      is_manual &&
      SUCCEEDED(db_.Prepare("SELECT 1 FROM memberships GROUP BY set_id, member HAVING count(*) > 1 LIMIT 1",
                            &repeats)) &&
      repeats.Step() != S_FALSE;
  repeats = SqlStatement();
  // A record with two keys in one field would lead a key walk that goes on from the current
  // record's key back to a key it has passed.
  SqlStatement keys_twice;
  is_manual = is_manual &&
              SUCCEEDED(db_.Prepare(
                  "SELECT 1 FROM keys GROUP BY field, address HAVING count(*) > 1 LIMIT 1", &keys_twice)) &&
              keys_twice.Step() == S_FALSE;
  keys_twice = SqlStatement();
  // Layouts of other record types come from the file; those the reader relies on are fixed.
  layouts_.clear();
  HRESULT layout_hr = is_manual ? S_OK : E_FAIL;
  while (is_manual && (layout_hr = layout_of_.Step()) == S_OK) {
    const int64_t size = layout_of_.ColumnInt64(1);
    if (size < 0 || static_cast<uint64_t>(size) > kMaxRecordBytes) continue;
    layouts_[static_cast<int>(layout_of_.ColumnInt64(0))] = static_cast<uint32_t>(size);
  }
  layout_of_.Reset();
  is_manual = is_manual && SUCCEEDED(layout_hr);
  for (const RecordLayout& layout : kFixedLayouts) layouts_[layout.type] = layout.size;
  if (!is_manual) {
    CloseDatabase();
    return kStatusNotAManual;
  }
  return kStatusOkay;
}

int ManualDb::CloseDatabase() {
  if (!db_.IsOpen()) return kStatusNoDatabase;
  for (SqlStatement* s : {&read_record_, &layout_of_, &members_from_, &member_places_from_, &members_after_,
                          &member_places_after_, &set_members_, &set_first_, &set_last_, &member_rows_,
                          &count_members_, &key_at_or_after_, &key_after_, &key_of_record_, &first_of_type_,
                          &next_of_type_})
    *s = SqlStatement();
  db_.Close();
  current_ = 0;
  sets_.clear();
  last_currency_ = nullptr;
  walks_.clear();
  members_repeat_ = false;
  cursor_ = Cursor();
  keys_.clear();
  layouts_.clear();
  walk_open_ = false;
  return kStatusOkay;
}

int ManualDb::CloseTask() {
  if (!task_open_) return kStatusNoTask;
  if (db_.IsOpen()) CloseDatabase();
  task_open_ = false;
  return kStatusOkay;
}

int ManualDb::Failure(HRESULT hr) {
  return hr == HRESULT_FROM_WIN32(ERROR_BADDB) ? kStatusNotAManual : kStatusIoFailure;
}

// ---------------------------------------------------------------------------------------------
// Records

int ManualDb::StepToCurrent() {
  if (current_ == 0) return kStatusNoCurrent;
  read_record_.Reset();
  (void)read_record_.BindInt64(1, current_);
  const HRESULT hr = read_record_.Step();
  if (hr == S_FALSE) return kStatusBadAddress;
  if (FAILED(hr)) return Failure(hr);
  return kStatusOkay;
}

int ManualDb::ReadCurrent(std::vector<uint8_t>* bytes) {
  if (int status = Ready(); status != kStatusOkay) return status;
  if (!bytes) return kStatusBadArgument;
  bytes->clear();
  if (int status = StepToCurrent(); status != kStatusOkay) return status;
  const int type = static_cast<int>(read_record_.ColumnInt64(0));
  const std::span<const uint8_t> stored = read_record_.ColumnBlob(1);
  if (stored.size() > kMaxRecordBytes) return kStatusRecordDamaged;
  const auto layout = layouts_.find(type);
  if (layout != layouts_.end() && stored.size() < layout->second) return kStatusRecordDamaged;
  bytes->assign(stored.begin(), stored.end());
  read_record_.Reset();
  return kStatusOkay;
}

int ManualDb::CurrentType(int* type) {
  if (int status = Ready(); status != kStatusOkay) return status;
  if (!type) return kStatusBadArgument;
  *type = 0;
  if (int status = StepToCurrent(); status != kStatusOkay) return status;
  *type = static_cast<int>(read_record_.ColumnInt64(0));
  read_record_.Reset();
  return kStatusOkay;
}

// ---------------------------------------------------------------------------------------------
// Sets

bool ManualDb::MetMembers::Insert(DbAddress address) {
  if (!long_.empty()) return long_.insert(address).second;
  if (std::find(short_.begin(), short_.end(), address) != short_.end()) return false;
  if (short_.size() < kShort) {
    short_.push_back(address);
    return true;
  }
  long_.insert(short_.begin(), short_.end());
  short_.clear();
  return long_.insert(address).second;
}

void ManualDb::MetMembers::Clear() {
  short_.clear();
  if (!long_.empty()) long_ = std::unordered_set<DbAddress>();
}

int ManualDb::SetOwnerFromCurrent(int set) {
  if (int status = Ready(); status != kStatusOkay) return status;
  if (current_ == 0) return kStatusNoCurrent;
  SetCurrency& currency = CurrencyOf(set);
  currency.owner = current_;
  currency.member = 0;
  currency.position = 0;
  currency.walk = nullptr;
  return kStatusOkay;
}

ManualDb::SetCurrency& ManualDb::CurrencyOfAnother(int set) {
  last_currency_ = &sets_[set];
  last_set_ = set;
  return *last_currency_;
}

int ManualDb::PlaceCurrentMember(int set, SetCurrency& currency) {
  member_rows_.Reset();
  (void)member_rows_.BindInt64(1, set);
  (void)member_rows_.BindInt64(2, current_);
  // Rows come by owner and position. The record's first place counts, unless a walk has reached
  // one of its places: then the furthest place that walk reached, so the walk goes on forward.
  std::optional<std::pair<DbAddress, int64_t>> first, reached;
  HRESULT hr = S_OK;
  for (int rows = 0; rows < kMaxPlacesOfARecord && (hr = member_rows_.Step()) == S_OK; ++rows) {
    const std::pair<DbAddress, int64_t> row{static_cast<DbAddress>(member_rows_.ColumnInt64(0)),
                                            member_rows_.ColumnInt64(1)};
    if (!first) first = row;
    const auto walk = walks_.find(WalkKey(set, row.first));
    if (walk != walks_.end() && row.second <= walk->second.frontier &&
        (!reached || reached->first == row.first))
      reached = row;
  }
  member_rows_.Reset();
  if (FAILED(hr)) return Failure(hr);
  if (!first) return kStatusNotMember;
  const auto [owner, position] = reached ? *reached : *first;
  currency.owner = owner;
  currency.member = current_;
  currency.position = position;
  currency.walk = nullptr;
  if (members_repeat_) {
    Walk& walk = WalkOf(set, currency);
    walk.met.Insert(current_);
    walk.frontier = std::max(walk.frontier, position);
  }
  return kStatusOkay;
}

ManualDb::Walk& ManualDb::WalkOf(int set, SetCurrency& currency) {
  if (!currency.walk) currency.walk = &walks_[WalkKey(set, currency.owner)];
  return *currency.walk;
}

void ManualDb::StartCursor(int set, SqlStatement& rows, std::initializer_list<int64_t> values) {
  rows.Reset();
  int index = 1;
  for (const int64_t value : values) (void)rows.BindInt64(index++, value);
  cursor_ = Cursor();
  cursor_.live = true;
  cursor_.set = set;
  cursor_.rows = &rows;
}

inline int ManualDb::ReadAhead() {
  Cursor& c = cursor_;
  if (c.has_next) return kStatusOkay;
  if (c.at_end) return kStatusEnd;
  // A set's last row is the only one with its owner and member: a member stands once in its set
  // (the cursor runs without a bound only then).
  if (c.to_set_end && c.has_last && c.last.owner == c.set_last.owner && c.last.member == c.set_last.member) {
    c.at_end = true;
    return kStatusEnd;
  }
  SqlStatement& rows = *c.rows;
  const HRESULT hr = rows.Step();
  if (hr == S_FALSE) {
    c.at_end = true;
    return kStatusEnd;
  }
  if (FAILED(hr)) {
    c.live = false;
    return Failure(hr);
  }
  c.next.owner = static_cast<DbAddress>(rows.ColumnInt64(0));
  c.next.member = static_cast<DbAddress>(rows.ColumnInt64(1));
  if (members_repeat_) c.next.position = rows.ColumnInt64(2);
  c.has_next = true;
  return kStatusOkay;
}

int ManualDb::SetBounds(int set, SetCurrency& currency) {
  if (currency.bounds_known) return kStatusOkay;
  set_first_.Reset();
  (void)set_first_.BindInt64(1, set);
  HRESULT hr = set_first_.Step();
  if (FAILED(hr)) return Failure(hr);
  currency.empty = hr == S_FALSE;
  currency.first_owner = currency.empty ? 0 : static_cast<DbAddress>(set_first_.ColumnInt64(0));
  set_first_.Reset();
  set_last_.Reset();
  (void)set_last_.BindInt64(1, set);
  hr = set_last_.Step();
  if (FAILED(hr)) return Failure(hr);
  if (hr == S_OK) {
    currency.last_row.owner = static_cast<DbAddress>(set_last_.ColumnInt64(0));
    currency.last_row.member = static_cast<DbAddress>(set_last_.ColumnInt64(1));
  }
  set_last_.Reset();
  currency.bounds_known = true;
  return kStatusOkay;
}

int ManualDb::CursorToFirst(int set, SetCurrency& currency) {
  const DbAddress owner = currency.owner;
  const Cursor& c = cursor_;
  // Every row before the next one has been read, so owner's rows cannot lie behind the cursor
  // when the rows read so far all come before them and the next row does not.
  if (c.live && c.set == set && (c.has_last ? c.last.owner < owner : c.from_owner <= owner)) {
    const int status = ReadAhead();
    if (status != kStatusOkay || c.next.owner >= owner) return status;
  }
  // No row of the set before owner's: the cursor starts at the set's first row and can run to its
  // end, as a walk of every owner in turn does.
  if (!members_repeat_) {
    if (int status = SetBounds(set, currency); status != kStatusOkay) return status;
    if (!currency.empty && owner <= currency.first_owner) {
      StartCursor(set, set_members_, {set});
      cursor_.to_set_end = true;
      cursor_.set_last = currency.last_row;
      return ReadAhead();
    }
  }
  StartCursor(set, members_repeat_ ? member_places_from_ : members_from_, {set, owner});
  cursor_.from_owner = owner;
  return ReadAhead();
}

bool ManualDb::IsCurrentRow(const MemberRow& row, const SetCurrency& currency) const {
  // A member stands once in its set unless the manual is damaged; then its position tells its
  // places apart.
  return row.owner == currency.owner && row.member == currency.member &&
         (!members_repeat_ || row.position == currency.position);
}

void ManualDb::Consume() {
  cursor_.last = cursor_.next;
  cursor_.has_last = true;
  cursor_.has_next = false;
}

int ManualDb::SeekAfter(int set, const SetCurrency& currency) {
  int64_t position = currency.position;
  if (!members_repeat_) {
    // The cursor read no positions; the member stands once in its set, so its row tells it.
    member_rows_.Reset();
    (void)member_rows_.BindInt64(1, set);
    (void)member_rows_.BindInt64(2, currency.member);
    const HRESULT hr = member_rows_.Step();
    if (FAILED(hr)) return Failure(hr);
    if (hr == S_FALSE || static_cast<DbAddress>(member_rows_.ColumnInt64(0)) != currency.owner) return kStatusEnd;
    position = member_rows_.ColumnInt64(1);
    member_rows_.Reset();
  }
  StartCursor(set, members_repeat_ ? member_places_after_ : members_after_, {set, currency.owner, position});
  cursor_.has_last = true;
  cursor_.last = {currency.owner, currency.member, position};
  return ReadAhead();
}

int ManualDb::MemberAfter(int set, SetCurrency& currency, bool first) {
  const Cursor& c = cursor_;
  int status;
  if (!first && c.live && c.set == set && c.has_last && IsCurrentRow(c.last, currency))
    status = ReadAhead();  // the usual step of a walk: the cursor stands on its member
  else
    status = first ? CursorToFirst(set, currency) : SeekAfter(set, currency);
  const bool ended = status == kStatusEnd || (status == kStatusOkay && c.next.owner != currency.owner);
  if (members_repeat_) return RepeatedMemberAfter(set, currency, first, ended ? kStatusEnd : status);
  if (ended) return kStatusEnd;
  if (status != kStatusOkay) return status;
  Consume();
  currency.member = c.last.member;
  SetCurrent(c.last.member);
  return kStatusOkay;
}

int ManualDb::RepeatedMemberAfter(int set, SetCurrency& currency, bool first, int status) {
  // Only where a record stands twice in a set can a walk meet a member again or need to know
  // how far it went.
  Walk& walk = WalkOf(set, currency);
  if (first) {
    walk.met.Clear();
    walk.frontier = INT64_MIN;
  }
  if (status == kStatusEnd) {
    // The walk is over; once it ended it cannot come round again, so it is dropped with what it met.
    currency.walk = nullptr;
    walks_.erase(WalkKey(set, currency.owner));
    return kStatusEnd;
  }
  if (status != kStatusOkay) return status;
  Consume();
  const MemberRow& row = cursor_.last;
  if (!walk.met.Insert(row.member)) return kStatusSetCycle;
  walk.frontier = std::max(walk.frontier, row.position);
  currency.member = row.member;
  currency.position = row.position;
  SetCurrent(row.member);
  return kStatusOkay;
}

int ManualDb::FindFirstMember(int set) {
  if (int status = Ready(); status != kStatusOkay) return status;
  SetCurrency& currency = CurrencyOf(set);
  if (currency.owner == 0) return kStatusNoOwner;
  return MemberAfter(set, currency, true);
}

int ManualDb::FindNextMember(int set) {
  if (int status = Ready(); status != kStatusOkay) return status;
  SetCurrency& currency = CurrencyOf(set);
  if (currency.owner == 0) return kStatusNoOwner;
  if (currency.member == 0) return kStatusNoMember;
  return MemberAfter(set, currency, false);
}

int ManualDb::FindOwner(int set) {
  if (int status = Ready(); status != kStatusOkay) return status;
  if (current_ == 0) return kStatusNoCurrent;
  member_rows_.Reset();
  (void)member_rows_.BindInt64(1, set);
  (void)member_rows_.BindInt64(2, current_);
  const HRESULT hr = member_rows_.Step();
  const DbAddress owner = hr == S_OK ? static_cast<DbAddress>(member_rows_.ColumnInt64(0)) : 0;
  member_rows_.Reset();
  if (hr == S_FALSE) return kStatusNotMember;
  if (FAILED(hr)) return Failure(hr);
  SetCurrency& currency = CurrencyOf(set);
  if (currency.owner != owner) {
    currency.member = 0;
    currency.position = 0;
  }
  if (currency.owner != owner) currency.walk = nullptr;
  currency.owner = owner;
  SetCurrent(owner);
  return kStatusOkay;
}

int ManualDb::CountMembers(int set, int32_t* count) {
  if (int status = Ready(); status != kStatusOkay) return status;
  if (!count) return kStatusBadArgument;
  const SetCurrency& currency = CurrencyOf(set);
  if (currency.owner == 0) return kStatusNoOwner;
  count_members_.Reset();
  (void)count_members_.BindInt64(1, set);
  (void)count_members_.BindInt64(2, currency.owner);
  const HRESULT hr = count_members_.Step();
  if (FAILED(hr)) return Failure(hr);
  const int64_t n = hr == S_OK ? count_members_.ColumnInt64(0) : 0;
  count_members_.Reset();
  *count = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
  return kStatusOkay;
}

// ---------------------------------------------------------------------------------------------
// Keys

int ManualDb::FindKey(int field, std::span<const uint8_t> key) {
  if (int status = Ready(); status != kStatusOkay) return status;
  key_at_or_after_.Reset();
  (void)key_at_or_after_.BindInt64(1, field);
  (void)key_at_or_after_.BindBlob(2, key);
  const HRESULT hr = key_at_or_after_.Step();
  if (FAILED(hr)) return Failure(hr);
  KeyPosition& position = keys_[field];
  const std::span<const uint8_t> found =
      hr == S_OK ? key_at_or_after_.ColumnBlob(0) : std::span<const uint8_t>();
  if (hr == S_OK && found.size() == key.size() && std::equal(found.begin(), found.end(), key.begin())) {
    position.key = Bytes(found);
    position.address = static_cast<DbAddress>(key_at_or_after_.ColumnInt64(1));
    SetCurrent(position.address);
    position.moves_when_set = moves_;
    key_at_or_after_.Reset();
    return kStatusOkay;
  }
  key_at_or_after_.Reset();
  // Not there: the position stands before every key greater than the one looked up.
  position.key = Bytes(key);
  position.address = 0;
  position.moves_when_set = moves_;
  return kStatusNotFound;
}

int ManualDb::FindNextKey(int field) {
  if (int status = Ready(); status != kStatusOkay) return status;
  KeyPosition& position = keys_[field];
  // The current record moved since the position was set (also back to the same address, as when a
  // nested lookup came between): go on from its key, unless the position already stands there.
  if (current_ != 0 && position.moves_when_set != moves_ && current_ != position.address) {
    key_of_record_.Reset();
    (void)key_of_record_.BindInt64(1, field);
    (void)key_of_record_.BindInt64(2, current_);
    const HRESULT hr = key_of_record_.Step();
    if (FAILED(hr)) return Failure(hr);
    if (hr == S_OK) {
      position.key = Bytes(key_of_record_.ColumnBlob(0));
      position.address = current_;
    }
    key_of_record_.Reset();
  }
  key_after_.Reset();
  (void)key_after_.BindInt64(1, field);
  (void)key_after_.BindBlob(2, position.key);
  (void)key_after_.BindInt64(3, position.address);
  const HRESULT hr = key_after_.Step();
  if (FAILED(hr)) return Failure(hr);
  if (hr == S_FALSE) {
    key_after_.Reset();
    return kStatusNotFound;
  }
  position.key = Bytes(key_after_.ColumnBlob(0));
  position.address = static_cast<DbAddress>(key_after_.ColumnInt64(1));
  key_after_.Reset();
  SetCurrent(position.address);
  position.moves_when_set = moves_;
  return kStatusOkay;
}

// ---------------------------------------------------------------------------------------------
// Walks by record type

int ManualDb::FindFirstOfType(int type) {
  if (int status = Ready(); status != kStatusOkay) return status;
  first_of_type_.Reset();
  (void)first_of_type_.BindInt64(1, type);
  const HRESULT hr = first_of_type_.Step();
  if (FAILED(hr)) return Failure(hr);
  walk_type_ = type;
  walk_open_ = hr == S_OK;
  if (hr == S_FALSE) return kStatusNotFound;
  walk_address_ = static_cast<DbAddress>(first_of_type_.ColumnInt64(0));
  first_of_type_.Reset();
  SetCurrent(walk_address_);
  return kStatusOkay;
}

int ManualDb::FindNextOfType() {
  if (int status = Ready(); status != kStatusOkay) return status;
  if (!walk_open_) return kStatusNotFound;
  next_of_type_.Reset();
  (void)next_of_type_.BindInt64(1, walk_type_);
  (void)next_of_type_.BindInt64(2, walk_address_);
  const HRESULT hr = next_of_type_.Step();
  if (FAILED(hr)) return Failure(hr);
  if (hr == S_FALSE) {
    walk_open_ = false;
    return kStatusNotFound;
  }
  walk_address_ = static_cast<DbAddress>(next_of_type_.ColumnInt64(0));
  next_of_type_.Reset();
  SetCurrent(walk_address_);
  return kStatusOkay;
}

// ---------------------------------------------------------------------------------------------
// Writing

ManualWriter::~ManualWriter() {
  Discard();
}

void ManualWriter::Discard() {
  for (SqlStatement* s : {&layout_, &record_, &member_, &key_}) *s = SqlStatement();
  db_.Close();
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

HRESULT ManualWriter::Create(const std::string& path) {
  Discard();
  // The rows go to a new file beside path, which takes path's name only when it is complete.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return errno == EACCES || errno == EPERM || errno == EROFS ? HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)
                                                                         : HRESULT_FROM_WIN32(ERROR_CANTOPEN);
  // mkstemp makes the file for its owner alone; a manual is readable as any file its builder writes.
  (void)fchmod(fd, 0644);
  close(fd);
  target_ = path;
  temporary_ = temporary;
  HRESULT hr = db_.Open(temporary_, SqlDatabase::Mode::kCreate);
  if (FAILED(hr)) return hr;
  hr = db_.Execute("PRAGMA journal_mode=OFF");
  if (FAILED(hr)) return hr;
  hr = db_.Begin();
  if (FAILED(hr)) return hr;
  hr = db_.Execute(kSchema);
  if (FAILED(hr)) return hr;
  const PreparedSql statements[] = {
      {&layout_, "INSERT INTO layouts VALUES(?, ?)"},
      {&record_, "INSERT INTO records VALUES(?, ?, ?)"},
      {&member_, "INSERT INTO memberships VALUES(?, ?, ?, ?)"},
      {&key_, "INSERT INTO keys VALUES(?, ?, ?)"},
  };
  return PrepareAll(db_, statements);
}

namespace {

HRESULT Insert(SqlStatement& statement) {
  HRESULT hr = statement.Step();
  statement.Reset();
  return hr == S_FALSE ? S_OK : FAILED(hr) ? hr : E_UNEXPECTED;
}

}  // namespace

HRESULT ManualWriter::AddLayout(int type, uint32_t size) {
  HRESULT hr = layout_.BindInt64(1, type);
  if (SUCCEEDED(hr)) hr = layout_.BindInt64(2, size);
  return FAILED(hr) ? hr : Insert(layout_);
}

HRESULT ManualWriter::AddRecord(DbAddress address, int type, std::span<const uint8_t> bytes) {
  if (address == 0) return E_INVALIDARG;
  HRESULT hr = record_.BindInt64(1, address);
  if (SUCCEEDED(hr)) hr = record_.BindInt64(2, type);
  if (SUCCEEDED(hr)) hr = record_.BindBlob(3, bytes);
  return FAILED(hr) ? hr : Insert(record_);
}

HRESULT ManualWriter::AddMember(int set, DbAddress owner, DbAddress member, int64_t position) {
  HRESULT hr = member_.BindInt64(1, set);
  if (SUCCEEDED(hr)) hr = member_.BindInt64(2, owner);
  if (SUCCEEDED(hr)) hr = member_.BindInt64(3, position);
  if (SUCCEEDED(hr)) hr = member_.BindInt64(4, member);
  return FAILED(hr) ? hr : Insert(member_);
}

HRESULT ManualWriter::AddKey(int field, std::span<const uint8_t> key, DbAddress address) {
  HRESULT hr = key_.BindInt64(1, field);
  if (SUCCEEDED(hr)) hr = key_.BindBlob(2, key);
  if (SUCCEEDED(hr)) hr = key_.BindInt64(3, address);
  return FAILED(hr) ? hr : Insert(key_);
}

HRESULT ManualWriter::Finish() {
  if (temporary_.empty()) return E_UNEXPECTED;
  for (SqlStatement* s : {&layout_, &record_, &member_, &key_}) *s = SqlStatement();
  HRESULT hr = db_.Commit();
  db_.Close();
  if (SUCCEEDED(hr) && rename(temporary_.c_str(), target_.c_str()) != 0)
    hr = errno == EACCES || errno == EPERM || errno == EROFS ? HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)
                                                             : HRESULT_FROM_WIN32(ERROR_CANTWRITE);
  if (SUCCEEDED(hr)) temporary_.clear();
  Discard();
  return hr;
}

// ---------------------------------------------------------------------------------------------
// Reading whole

HRESULT ReadManualContents(const std::string& file, ManualContents* out) {
  if (!out) return E_POINTER;
  *out = ManualContents();
  SqlDatabase db;
  HRESULT hr = OpenManualFile(file, &db);
  if (FAILED(hr)) return hr;
  SqlStatement s;
  hr = db.Prepare("SELECT type, size FROM layouts ORDER BY type", &s);
  while (SUCCEEDED(hr) && (hr = s.Step()) == S_OK)
    out->layouts.emplace_back(static_cast<int>(s.ColumnInt64(0)), static_cast<uint32_t>(s.ColumnInt64(1)));
  if (FAILED(hr)) return hr;
  hr = db.Prepare("SELECT address, type, bytes FROM records ORDER BY address", &s);
  while (SUCCEEDED(hr) && (hr = s.Step()) == S_OK)
    out->records.push_back({static_cast<DbAddress>(s.ColumnInt64(0)), static_cast<int>(s.ColumnInt64(1)),
                            Bytes(s.ColumnBlob(2))});
  if (FAILED(hr)) return hr;
  hr = db.Prepare("SELECT set_id, owner, member, position FROM memberships ORDER BY set_id, owner, position",
                  &s);
  while (SUCCEEDED(hr) && (hr = s.Step()) == S_OK)
    out->members.push_back({static_cast<int>(s.ColumnInt64(0)), static_cast<DbAddress>(s.ColumnInt64(1)),
                            static_cast<DbAddress>(s.ColumnInt64(2)), s.ColumnInt64(3)});
  if (FAILED(hr)) return hr;
  hr = db.Prepare("SELECT field, key, address FROM keys ORDER BY field, key, address", &s);
  while (SUCCEEDED(hr) && (hr = s.Step()) == S_OK)
    out->keys.push_back({static_cast<int>(s.ColumnInt64(0)), Bytes(s.ColumnBlob(1)),
                         static_cast<DbAddress>(s.ColumnInt64(2))});
  return FAILED(hr) ? hr : S_OK;
}

}  // namespace zelvo::zlvmig

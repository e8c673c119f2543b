// The manual run time: a network database of records, sets and one kind of key, kept in one
// SQLite file per manual. It offers the operations the reader calls, with currency as such a
// database keeps it: one current record, per set a current owner and a current member, per key
// field a key position, and a position in a walk by record type.
//
// Statuses: 0 success, 1 end of set (or of a walk), 2 not found, negative errors (below).
// Addresses are 32-bit; 0 is none.
#pragma once

#include <climits>
#include <compare>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/sys/sql_database.h"

namespace zelvo::zlvmig {

using DbAddress = uint32_t;

constexpr int kStatusOkay = 0;
constexpr int kStatusEnd = 1;
constexpr int kStatusNotFound = 2;
constexpr int kStatusNoTask = -1;          // no task open, or a task already open
constexpr int kStatusNoDatabase = -2;      // no database open, or one already open
constexpr int kStatusNoCurrent = -3;       // no current record
constexpr int kStatusNoOwner = -4;         // the set has no current owner
constexpr int kStatusNoMember = -5;        // the set has no current member
constexpr int kStatusBadAddress = -6;      // no record at that address
constexpr int kStatusBadArgument = -7;     // a mode, set or buffer the run time does not take
constexpr int kStatusFileMissing = -8;     // the database file does not exist
constexpr int kStatusNotAManual = -9;      // the file is not a manual's database
constexpr int kStatusRecordDamaged = -10;  // a record shorter than its type's layout, or too long
constexpr int kStatusSetCycle = -11;       // a set walk met a member twice
constexpr int kStatusIoFailure = -12;      // the file could not be read
constexpr int kStatusNotMember = -13;      // the record is no member of the set
constexpr int kStatusTextDamaged = -14;    // a text's lines or blocks do not hold what they claim

/// A stored record is never longer than this; a longer one counts as damaged.
constexpr size_t kMaxRecordBytes = 1 << 20;

/// The database file of a manual path as the reader names it (folder + "/ZELVO"): the path
/// with the run time's suffix.
std::string ManualDatabaseFile(const std::string& database_path);

class ManualDb {
 public:
  ManualDb() = default;
  ManualDb(const ManualDb&) = delete;
  ManualDb& operator=(const ManualDb&) = delete;

  // Task and database.
  int OpenTask();
  /// Task options are accepted and kept; none changes how the run time reads.
  int SetTaskOption(int option);
  int SetDictionaryPath(const std::string& path);
  int SetTransactionFile(const std::string& path);
  int SetLogFile(const std::string& path);
  /// Opens database_path's file (ManualDatabaseFile) read-only. Mode "o" (shared) is the only
  /// one taken. kStatusFileMissing when there is no file, kStatusNotAManual when it is not a
  /// manual's database.
  int OpenDatabase(const std::string& database_path, const std::string& mode);
  int CloseDatabase();
  int CloseTask();

  // Records.
  /// Makes address current; kStatusBadAddress for 0. Whether a record lies there shows when it
  /// is read.
  int MakeCurrent(DbAddress address) {
    if (int status = Ready(); status != kStatusOkay) return status;
    if (address == 0) return kStatusBadAddress;
    SetCurrent(address);
    return kStatusOkay;
  }
  /// The current record's bytes. kStatusRecordDamaged when they are shorter than the layout of
  /// the record's type or longer than kMaxRecordBytes.
  int ReadCurrent(std::vector<uint8_t>* bytes);
  int CurrentAddress(DbAddress* address) {
    if (int status = Ready(); status != kStatusOkay) return status;
    if (!address) return kStatusBadArgument;
    *address = current_;
    return current_ ? kStatusOkay : kStatusNoCurrent;
  }
  int CurrentType(int* type);

  // Sets.
  /// The current record becomes the current owner of set; the set has no current member then.
  int SetOwnerFromCurrent(int set);
  /// The current record becomes the current member of set, and its owner there the current
  /// owner. kStatusNotMember when it belongs to no owner in set. A record stored more than once
  /// in a set (a damaged manual) is taken at the furthest place a walk has reached, so that the
  /// walk goes on forward.
  int SetMemberFromCurrent(int set) {
    if (int status = Ready(); status != kStatusOkay) return status;
    if (current_ == 0) return kStatusNoCurrent;
    SetCurrency& currency = CurrencyOf(set);
    // Already the current member: nothing to look up (the usual step of a walk).
    if (currency.member == current_ && currency.owner != 0) return kStatusOkay;
    return PlaceCurrentMember(set, currency);
  }
  /// The first (next) member of the current owner of set becomes current record and current
  /// member. kStatusEnd after the last; kStatusSetCycle when a walk of that owner's members
  /// meets a member it has met since its first member, also when other walks came between.
  int FindFirstMember(int set);
  int FindNextMember(int set);
  /// The owner of the current record in set becomes current record and current owner.
  /// kStatusNotMember when the record is in no owner's set.
  int FindOwner(int set);
  int CountMembers(int set, int32_t* count);

  // Keys.
  /// Looks key up in field: when it is there (with the smallest address) that record becomes
  /// current and the key position; otherwise kStatusNotFound, the current record stays and the
  /// key position is set before the next greater key.
  int FindKey(int field, std::span<const uint8_t> key);
  /// The key after the key position in field. When the current record has moved since the key
  /// position was set and the current record has a key in field, the walk goes on from that
  /// record's key. kStatusNotFound after the last key.
  int FindNextKey(int field);

  // Walks by record type.
  int FindFirstOfType(int type);
  /// The next record of the type of the last FindFirstOfType; kStatusNotFound after the last.
  int FindNextOfType();

  bool task_open() const { return task_open_; }
  bool database_open() const { return db_.IsOpen(); }

 private:
  // The members one walk of an owner's set has met since its first member: a short list, and
  // a hash set once the walk is long.
  class MetMembers {
   public:
    /// false when address was met already.
    bool Insert(DbAddress address);
    void Clear();

   private:
    static constexpr size_t kShort = 32;
    std::vector<DbAddress> short_;
    std::unordered_set<DbAddress> long_;
  };
  // A walk of one owner's members in one set: what it met and the furthest position it reached.
  struct Walk {
    int64_t frontier = INT64_MIN;
    MetMembers met;
  };
  // A row of a set's memberships as the member cursor reads it. Its position is read only in
  // manuals where a record stands more than once in a set; elsewhere the member names its row.
  struct MemberRow {
    DbAddress owner = 0;
    DbAddress member = 0;
    int64_t position = 0;
  };
  struct SetCurrency {
    DbAddress owner = 0;
    DbAddress member = 0;
    int64_t position = 0;  // the member's place, kept where records stand twice in a set
    Walk* walk = nullptr;  // the walk of owner's members in this set, null until one begins
    // Where the set's rows begin and end, looked up once (SetBounds).
    bool bounds_known = false;
    bool empty = false;
    DbAddress first_owner = 0;
    MemberRow last_row;
  };
  // One cursor over the memberships of a set in storage order, placed before the first row of an
  // owner or after a given row. Walks that follow each other in that order (every owner of the set in turn) step it
  // instead of seeking for each owner: it keeps the last row consumed and the next row, read
  // ahead, so the end of an owner's members shows without another statement.
  //
  // A cursor from the set's first row on reads without a bound (to_set_end): it stops at the
  // set's last row, known beforehand, instead of testing every row for the end of the set.
  struct Cursor {
    bool live = false;
    bool at_end = false;
    int set = 0;
    SqlStatement* rows = nullptr;  // the statement the cursor steps
    DbAddress from_owner = 0;      // rows of owners before this one were never read
    bool to_set_end = false;
    MemberRow set_last;
    bool has_last = false;
    MemberRow last;
    bool has_next = false;
    MemberRow next;
  };
  struct KeyPosition {
    std::vector<uint8_t> key;
    DbAddress address = 0;
    // moves_ when this position was last set: any later move of the current record, whatever
    // made it, lets the walk go on from the record then current.
    uint64_t moves_when_set = 0;
  };

  int Ready() const {
    if (!task_open_) return kStatusNoTask;
    if (!db_.IsOpen()) return kStatusNoDatabase;
    return kStatusOkay;
  }
  // SetMemberFromCurrent for a record that is not set's current member: looks up its place.
  int PlaceCurrentMember(int set, SetCurrency& currency);
  // Puts read_record_ on the current record's row.
  int StepToCurrent();
  // Keeps a setting of the open task; the run time reads none of them.
  int KeepTaskSetting(std::string* setting, std::string value);
  // Starts the cursor over set on rows, with values bound to its parameters in turn.
  void StartCursor(int set, SqlStatement& rows, std::initializer_list<int64_t> values);
  // Looks up where set's rows begin and end into currency, once.
  int SetBounds(int set, SetCurrency& currency);
  // Reads the row after the last one consumed into cursor_.next; kStatusEnd after the set's last.
  int ReadAhead();
  // Makes cursor_.next the first row of owner in set or a row after all of them (kStatusEnd when
  // none is left): the cursor goes on where it stands when no row can lie between.
  int CursorToFirst(int set, SetCurrency& currency);
  // Seeks the row after currency's member into cursor_.next (kStatusEnd when none is left).
  // Where the cursor reads no positions the member's is looked up.
  int SeekAfter(int set, const SetCurrency& currency);
  // Whether row is the place of currency's member.
  bool IsCurrentRow(const MemberRow& row, const SetCurrency& currency) const;
  // The next row becomes the last one consumed.
  void Consume();
  // MemberAfter where records stand twice in a set: the walk remembers what it met and how far
  // it went. status is the cursor's.
  int RepeatedMemberAfter(int set, SetCurrency& currency, bool first, int status);
  int MemberAfter(int set, SetCurrency& currency, bool first);
  int Failure(HRESULT hr);
  // Every change of the current record goes through here and is counted in moves_.
  void SetCurrent(DbAddress address) {
    current_ = address;
    ++moves_;
  }
  // The walk of set's current owner, made when it is first needed.
  Walk& WalkOf(int set, SetCurrency& currency);

  bool task_open_ = false;
  std::string task_option_;
  std::string dictionary_path_;
  std::string transaction_file_;
  std::string log_file_;

  SqlDatabase db_;
  SqlStatement read_record_;
  SqlStatement layout_of_;
  SqlStatement members_from_;
  SqlStatement member_places_from_;
  SqlStatement members_after_;
  SqlStatement member_places_after_;
  SqlStatement set_members_;
  SqlStatement set_first_;
  SqlStatement set_last_;
  SqlStatement member_rows_;
  SqlStatement count_members_;
  SqlStatement key_at_or_after_;
  SqlStatement key_after_;
  SqlStatement key_of_record_;
  SqlStatement first_of_type_;
  SqlStatement next_of_type_;

  DbAddress current_ = 0;
  uint64_t moves_ = 0;
  std::map<int, SetCurrency> sets_;
  // The currency last asked for: a walk asks for the same set at every step.
  int last_set_ = 0;
  SetCurrency* last_currency_ = nullptr;
  SetCurrency& CurrencyOf(int set) {
    return last_currency_ && last_set_ == set ? *last_currency_ : CurrencyOfAnother(set);
  }
  SetCurrency& CurrencyOfAnother(int set);
  // Walks by (set, owner); elements stay where they are while others come and go.
  static uint64_t WalkKey(int set, DbAddress owner) {
    return (uint64_t{static_cast<uint32_t>(set)} << 32) | owner;
  }
  // A walk is dropped when it ends, so only walks begun and not finished are kept.
  std::unordered_map<uint64_t, Walk> walks_;
  // Whether any record stands more than once in a set: only then can a walk meet a member twice,
  // and only then are the members of walks remembered.
  bool members_repeat_ = false;
  Cursor cursor_;
  std::map<int, KeyPosition> keys_;
  std::map<int, uint32_t> layouts_;
  int walk_type_ = 0;
  DbAddress walk_address_ = 0;
  bool walk_open_ = false;
};

/// Writes a manual's database file: records, set memberships, keys and record layouts. The
/// rows go in as they are given, inside one transaction, so the same rows give the same bytes.
class ManualWriter {
 public:
  ManualWriter() = default;
  ~ManualWriter();
  ManualWriter(const ManualWriter&) = delete;
  ManualWriter& operator=(const ManualWriter&) = delete;

  /// Begins a new file for path. The rows go to a temporary file in path's folder, which
  /// replaces path only when Finish succeeds: a build that fails leaves an existing file as it
  /// was.
  [[nodiscard]] HRESULT Create(const std::string& path);
  [[nodiscard]] HRESULT AddLayout(int type, uint32_t size);
  [[nodiscard]] HRESULT AddRecord(DbAddress address, int type, std::span<const uint8_t> bytes);
  [[nodiscard]] HRESULT AddMember(int set, DbAddress owner, DbAddress member, int64_t position);
  [[nodiscard]] HRESULT AddKey(int field, std::span<const uint8_t> key, DbAddress address);
  /// Commits the rows, closes the file and puts it in path's place.
  [[nodiscard]] HRESULT Finish();

 private:
  // Drops the file being written, if any.
  void Discard();

  std::string target_;
  std::string temporary_;  // the file being written; empty when none
  SqlDatabase db_;
  SqlStatement layout_;
  SqlStatement record_;
  SqlStatement member_;
  SqlStatement key_;
};

/// Everything a manual's file holds, in storage order (records by address, memberships by set,
/// owner and position, keys by field and key order, layouts by type), for dumps and tests.
struct ManualContents {
  struct Record {
    DbAddress address;
    int type;
    std::vector<uint8_t> bytes;
  };
  struct Member {
    int set;
    DbAddress owner;
    DbAddress member;
    int64_t position;
  };
  struct Key {
    int field;
    std::vector<uint8_t> key;
    DbAddress address;
  };
  std::vector<std::pair<int, uint32_t>> layouts;
  std::vector<Record> records;
  std::vector<Member> members;
  std::vector<Key> keys;
};

/// Reads a manual's database file whole. Fails as SqlDatabase::Open does, or with ERROR_BADDB
/// for a file that is not a manual's.
[[nodiscard]] HRESULT ReadManualContents(const std::string& file, ManualContents* out);

}  // namespace zelvo::zlvmig

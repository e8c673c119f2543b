// The server's data in SQLite: object records keyed by identifier and state, users per realm
// with salted password hashes, the realm of each path, settings, received error reports and
// the log of the actions that are only taken note of. A store is a file in the data folder,
// or in memory. A file keeps a write-ahead log beside it (kb.db-wal, kb.db-shm) that each
// commit syncs once.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "testing/kbserver/object_record.h"
#include "testing/kbserver/src/flat_table.h"

struct sqlite3;
struct sqlite3_vfs;
struct sqlite3_stmt;

namespace zelvo::kbserver {

struct ObjectKey {
  ZID id{};
  ZID state{};
  /// The order of the bytes of the identifier, then of the state, as memcmp gives it. The maps
  /// of every object compare keys at each step of each look-up: the bytes are compared as big
  /// endian words in line rather than by a call.
  friend bool operator<(const ObjectKey& a, const ObjectKey& b) {
    static_assert(sizeof(ZID) == 16);
    const uint64_t x[4] = {Word(&a.id, 0), Word(&a.id, 8), Word(&a.state, 0), Word(&a.state, 8)};
    const uint64_t y[4] = {Word(&b.id, 0), Word(&b.id, 8), Word(&b.state, 0), Word(&b.state, 8)};
    for (int i = 0; i < 4; ++i) {
      if (x[i] != y[i]) return x[i] < y[i];
    }
    return false;
  }

 private:
  static uint64_t Word(const ZID* id, size_t offset) {
    uint64_t word;
    memcpy(&word, reinterpret_cast<const unsigned char*>(id) + offset, sizeof(word));
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
  }
};

/// Hash and equality of identifiers and keys, for the indexes that only look them up.
struct IdHash {
  size_t operator()(const ZID& id) const noexcept {
    uint64_t a, b;
    memcpy(&a, &id, 8);
    memcpy(&b, reinterpret_cast<const char*>(&id) + 8, 8);
    const uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ull)) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<size_t>(h ^ (h >> 29));
  }
};
struct IdEqual {
  bool operator()(const ZID& a, const ZID& b) const noexcept { return InlineIsEqualZID(a, b); }
};
struct ObjectKeyHash {
  size_t operator()(const ObjectKey& key) const noexcept {
    return IdHash()(key.id) ^ (IdHash()(key.state) * 0x9E3779B97F4A7C15ull);
  }
};
struct ObjectKeyEqual {
  bool operator()(const ObjectKey& a, const ObjectKey& b) const noexcept {
    return InlineIsEqualZID(a.id, b.id) && InlineIsEqualZID(a.state, b.state);
  }
};

/// One kept record and its place in the default order.
struct StoredObject {
  ObjectRecord record;
  int64_t seq = 0;
};

/// The kept records by key. Hashed, so that a look-up or the insertion of a record of a new
/// identifier costs the same however many records are kept (identifiers are random: in an
/// ordered tree each one took a walk of cache misses from the root). A key hashes by its
/// identifier alone, so the records of one object share a bucket: what walks the records of
/// one object (the record of a state, an object's earlier records) walks that bucket, with
/// no second table to keep.
class ObjectMap {
  struct IdOfKeyHash {
    size_t operator()(const ObjectKey& key) const noexcept { return IdHash()(key.id); }
  };
  using Records = std::unordered_map<ObjectKey, StoredObject, IdOfKeyHash, ObjectKeyEqual>;

 public:
  using iterator = Records::iterator;
  using const_iterator = Records::const_iterator;

  /// The records in no particular order.
  iterator begin() { return records_.begin(); }
  iterator end() { return records_.end(); }
  const_iterator begin() const { return records_.begin(); }
  const_iterator end() const { return records_.end(); }
  bool empty() const { return records_.empty(); }
  size_t size() const { return records_.size(); }
  void clear() { records_.clear(); }

  iterator find(const ObjectKey& key) { return records_.find(key); }
  const_iterator find(const ObjectKey& key) const { return records_.find(key); }
  size_t count(const ObjectKey& key) const { return records_.count(key); }
  /// The record of key, made empty when there was none. References stay valid until the
  /// record is erased, whatever else is added.
  StoredObject& operator[](const ObjectKey& key) { return records_[key]; }
  /// Adds stored under key when key holds nothing; true when added.
  std::pair<iterator, bool> try_emplace(const ObjectKey& key, StoredObject stored = {}) {
    return records_.try_emplace(key, std::move(stored));
  }
  /// Removes the record of key; 0 when there was none.
  size_t erase(const ObjectKey& key) { return records_.erase(key); }

  /// The states that hold a record of id, in the order of their bytes (memcmp); empty when
  /// there are none.
  std::vector<ZID> StatesOf(const ZID& id) const;

 private:
  Records records_;
};

/// A key a transaction changed and what the map of objects holds for it now: null when it holds
/// nothing (the record was removed). Looked up once for the store and the index.
struct ChangedObject {
  ObjectKey key;
  const StoredObject* stored = nullptr;
};

struct UserEntry {
  std::string realm;
  std::string login;
  std::string display;
  std::string salt;
  std::string hash;
  uint32_t iterations = 0;
};

struct LogRow {
  std::string at;  // "dd/MM/yyyy HH:mm:ss"
  std::string user;
  std::string action;
  std::string text;
};

struct ErrorReportRow {
  std::string received;  // "dd/MM/yyyy HH:mm:ss"
  std::string user;
  int32_t code = 0;
  std::optional<std::string> detail, source, computer_name, comments, windows_version, zelvo_version;
};

class Store {
 public:
  Store();
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  /// Opens (creating when missing) the database at path; an empty path opens one in memory.
  /// False with *error when it cannot be opened or its tables cannot be made.
  bool Open(const std::string& path, std::string* error);

  /// Every kept object; records that no longer read as sound records are left out and
  /// counted in *damaged.
  bool LoadObjects(ObjectMap* objects, size_t* damaged, std::string* error);
  /// The kept record of key; false when there is none or it no longer reads as a record.
  bool LoadObject(const ObjectKey& key, StoredObject* stored);
  /// Writes changes in one transaction: every changed key is written from what it holds, or
  /// deleted when it holds nothing, and log (when not null) is added to the log. All or nothing.
  bool SaveObjects(const std::vector<ChangedObject>& changed, const LogRow* log, std::string* error);

  bool LoadUsers(std::vector<UserEntry>* users, std::string* error);
  bool PutUser(const UserEntry& user, std::string* error);
  bool RemoveUser(const std::string& realm, const std::string& login, std::string* error);
  /// A number that changes whenever another connection (another process) commits a change.
  int64_t DataVersion();
  bool LoadRealms(std::vector<std::pair<std::string, std::string>>* realms, std::string* error);
  bool PutRealm(const std::string& prefix, const std::string& realm, std::string* error);

  std::optional<std::string> GetSetting(const std::string& key);
  bool PutSetting(const std::string& key, const std::string& value, std::string* error);

  bool AddErrorReport(const ErrorReportRow& row, std::string* error);
  std::vector<ErrorReportRow> ErrorReports();
  bool AddLog(const std::string& when, const std::string& user, const std::string& action,
              const std::string& text, std::string* error);
  /// The log in the order written; at most the last limit rows.
  std::vector<LogRow> Logs(size_t limit);

  /// For tests: the next SaveObjects fails after writing this many rows (and rolls back),
  /// refused or, with out_of_memory, as when an allocation fails there.
  void FailAfterWrites(int writes, bool out_of_memory = false) {
    fail_after_writes_ = writes;
    fail_out_of_memory_ = out_of_memory;
  }
  /// How many times the store has asked the system to write its files through to the disk
  /// (fsync) since it was opened; 0 for a store in memory.
  uint64_t Syncs() const { return syncs_.load(); }

 private:
  /// The statements a flush runs, prepared once and kept for the connection's life.
  enum class Kept { kBegin, kCommit, kRollback, kPutObject, kRemoveObject, kLastRow, kAddLog, kDataVersion, kCount };

  bool OpenInMemory(std::string* error);
  bool Exec(const char* sql, std::string* error);
  /// The kept statement kind, reset and without bindings; null (with *error) when it cannot
  /// be prepared.
  sqlite3_stmt* KeptStatement(Kept kind, std::string* error);
  /// Runs a kept statement that returns no rows.
  bool RunKept(Kept kind, std::string* error);
  /// Adds a row to the log, with the lock held.
  bool InsertLog(const LogRow& row, std::string* error);

  /// One caller at a time: a transaction spans several calls on the one connection.
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* kept_[static_cast<size_t>(Kept::kCount)] = {};
  /// The system's file layer under a name of this store's own, counting syncs into syncs_.
  std::unique_ptr<sqlite3_vfs> vfs_;
  std::string vfs_name_;
  std::atomic<uint64_t> syncs_{0};
  int fail_after_writes_ = -1;
  bool fail_out_of_memory_ = false;
  struct Row {
    ObjectKey key;
    int64_t number = 0;
  };
  /// The row of key (hash is ObjectKeyHash of it); null when the key has none.
  Row* RowOf(const ObjectKey& key, uint64_t hash);
  /// Forgets the row of key.
  void DropRow(const ObjectKey& key);

  /// The row of each key written: rows are found by number, so the table keeps no index of
  /// keys, which cost a flush as much again as the rows themselves.
  FlatTable<Row> rows_;
};

}  // namespace zelvo::kbserver

#include "testing/kbserver/src/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <new>

namespace zelvo::kbserver {

namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS objects(
  id BLOB NOT NULL, state BLOB NOT NULL, seq INTEGER NOT NULL, record BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS users(
  realm TEXT NOT NULL, login TEXT NOT NULL, display TEXT NOT NULL, salt BLOB NOT NULL, hash BLOB NOT NULL,
  iterations INTEGER NOT NULL, PRIMARY KEY(realm, login));
CREATE TABLE IF NOT EXISTS realms(prefix TEXT PRIMARY KEY, realm TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS error_reports(
  n INTEGER PRIMARY KEY AUTOINCREMENT, received TEXT, user TEXT, code INTEGER, detail TEXT, source TEXT,
  computer_name TEXT, comments TEXT, windows_version TEXT, zelvo_version TEXT);
CREATE TABLE IF NOT EXISTS log(
  n INTEGER PRIMARY KEY AUTOINCREMENT, at TEXT, user TEXT, action TEXT, text TEXT);
)sql";

// A prepared statement, finalised with its scope.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  explicit operator bool() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }

  void Blob(int i, const void* data, size_t size) {
    sqlite3_bind_blob64(stmt_, i, data, size, SQLITE_TRANSIENT);
  }
  void Text(int i, const std::string& text) {
    sqlite3_bind_text64(stmt_, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  void OptionalText(int i, const std::optional<std::string>& text) {
    if (text) {
      Text(i, *text);
    } else {
      sqlite3_bind_null(stmt_, i);
    }
  }
  void Int(int i, int64_t value) { sqlite3_bind_int64(stmt_, i, value); }

  std::string ColumnBytes(int i) const {
    const void* data = sqlite3_column_blob(stmt_, i);
    int size = sqlite3_column_bytes(stmt_, i);
    return data && size > 0 ? std::string(static_cast<const char*>(data), static_cast<size_t>(size))
                            : std::string();
  }
  std::optional<std::string> ColumnOptionalText(int i) const {
    if (sqlite3_column_type(stmt_, i) == SQLITE_NULL) return std::nullopt;
    return ColumnBytes(i);
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// The system's file layer with every sync counted: a file of this layer holds the system
// layer's file right behind it and passes every call on. SQLite keeps a file's methods for
// as long as the file is open, so each file carries its own table, of the version the system
// layer's file has.
struct CountingFile {
  sqlite3_file base;
  sqlite3_io_methods methods;
  std::atomic<uint64_t>* syncs;
  sqlite3_file* Real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_file* Real(sqlite3_file* file) {
  return reinterpret_cast<CountingFile*>(file)->Real();
}

int CountingClose(sqlite3_file* file) {
  return Real(file)->pMethods->xClose(Real(file));
}
int CountingRead(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
  return Real(file)->pMethods->xRead(Real(file), data, amount, offset);
}
int CountingWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  return Real(file)->pMethods->xWrite(Real(file), data, amount, offset);
}
int CountingTruncate(sqlite3_file* file, sqlite3_int64 size) {
  return Real(file)->pMethods->xTruncate(Real(file), size);
}
int CountingSync(sqlite3_file* file, int flags) {
  ++*reinterpret_cast<CountingFile*>(file)->syncs;
  return Real(file)->pMethods->xSync(Real(file), flags);
}
int CountingFileSize(sqlite3_file* file, sqlite3_int64* size) {
  return Real(file)->pMethods->xFileSize(Real(file), size);
}
int CountingLock(sqlite3_file* file, int level) {
  return Real(file)->pMethods->xLock(Real(file), level);
}
int CountingUnlock(sqlite3_file* file, int level) {
  return Real(file)->pMethods->xUnlock(Real(file), level);
}
int CountingCheckReservedLock(sqlite3_file* file, int* out) {
  return Real(file)->pMethods->xCheckReservedLock(Real(file), out);
}
int CountingFileControl(sqlite3_file* file, int op, void* argument) {
  return Real(file)->pMethods->xFileControl(Real(file), op, argument);
}
int CountingSectorSize(sqlite3_file* file) {
  return Real(file)->pMethods->xSectorSize(Real(file));
}
int CountingDeviceCharacteristics(sqlite3_file* file) {
  return Real(file)->pMethods->xDeviceCharacteristics(Real(file));
}
int CountingShmMap(sqlite3_file* file, int page, int page_size, int extend, void volatile** out) {
  return Real(file)->pMethods->xShmMap(Real(file), page, page_size, extend, out);
}
int CountingShmLock(sqlite3_file* file, int offset, int n, int flags) {
  return Real(file)->pMethods->xShmLock(Real(file), offset, n, flags);
}
void CountingShmBarrier(sqlite3_file* file) {
  Real(file)->pMethods->xShmBarrier(Real(file));
}
int CountingShmUnmap(sqlite3_file* file, int remove) {
  return Real(file)->pMethods->xShmUnmap(Real(file), remove);
}
int CountingFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  return Real(file)->pMethods->xFetch(Real(file), offset, amount, out);
}
int CountingUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
  return Real(file)->pMethods->xUnfetch(Real(file), offset, page);
}

// SQLite hands out the space of a file aligned for pointers; the system layer's file starts
// right after this one's.
static_assert(sizeof(CountingFile) % alignof(void*) == 0);

constexpr sqlite3_io_methods kCountingMethods = {
    3,
    CountingClose,
    CountingRead,
    CountingWrite,
    CountingTruncate,
    CountingSync,
    CountingFileSize,
    CountingLock,
    CountingUnlock,
    CountingCheckReservedLock,
    CountingFileControl,
    CountingSectorSize,
    CountingDeviceCharacteristics,
    CountingShmMap,
    CountingShmLock,
    CountingShmBarrier,
    CountingShmUnmap,
    CountingFetch,
    CountingUnfetch,
};

int CountingOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  sqlite3_vfs* system = sqlite3_vfs_find(nullptr);
  auto* counting = reinterpret_cast<CountingFile*>(file);
  counting->base.pMethods = nullptr;
  const int rc = system->xOpen(system, name, counting->Real(), flags, out_flags);
  if (!counting->Real()->pMethods) return rc;
  counting->methods = kCountingMethods;
  counting->methods.iVersion = std::min(kCountingMethods.iVersion, counting->Real()->pMethods->iVersion);
  counting->syncs = static_cast<std::atomic<uint64_t>*>(vfs->pAppData);
  counting->base.pMethods = &counting->methods;
  return rc;
}

std::string Message(sqlite3* db) {
  return db ? sqlite3_errmsg(db) : "no database";
}

}  // namespace

std::vector<ZID> ObjectMap::StatesOf(const ZID& id) const {
  std::vector<ZID> states;
  if (records_.empty()) return states;
  const size_t bucket = records_.bucket(ObjectKey{id, ZID{}});
  for (auto it = records_.begin(bucket); it != records_.end(bucket); ++it) {
    if (InlineIsEqualZID(it->first.id, id)) states.push_back(it->first.state);
  }
  std::sort(states.begin(), states.end(),
            [](const ZID& a, const ZID& b) { return memcmp(&a, &b, sizeof(ZID)) < 0; });
  return states;
}

Store::Store() = default;

Store::~Store() {
  for (sqlite3_stmt* statement : kept_) sqlite3_finalize(statement);
  if (db_) sqlite3_close(db_);
  if (vfs_) sqlite3_vfs_unregister(vfs_.get());
}

bool Store::Open(const std::string& path, std::string* error) {
  std::lock_guard lock(mutex_);
  if (path.empty()) return OpenInMemory(error);
  const std::string name = path;
  {
    // Creating the file here makes it the user's only, whatever the umask; SQLite gives its
    // journal files the same mode.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      *error = "cannot open " + path;
      return false;
    }
    close(fd);
  }
  sqlite3_vfs* system = sqlite3_vfs_find(nullptr);
  if (!system) {
    *error = "no file layer for " + name;
    return false;
  }
  vfs_ = std::make_unique<sqlite3_vfs>(*system);
  vfs_name_ = "zkbserver-" + std::to_string(reinterpret_cast<uintptr_t>(this));
  vfs_->zName = vfs_name_.c_str();
  vfs_->szOsFile = static_cast<int>(sizeof(CountingFile)) + system->szOsFile;
  vfs_->pAppData = &syncs_;
  vfs_->xOpen = CountingOpen;
  vfs_->pNext = nullptr;
  sqlite3_vfs_register(vfs_.get(), 0);
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(name.c_str(), &db_, flags, vfs_name_.c_str()) != SQLITE_OK) {
    *error = "cannot open " + name + ": " + Message(db_);
    return false;
  }
  sqlite3_busy_timeout(db_, 2000);
  {
    // A commit appends its pages to the write-ahead log and syncs the log once; in the default
    // rollback journal it synced the journal, its header and the database, and removing the
    // journal wrote the folder. FULL keeps that one sync per commit, so that a flush that was
    // answered survives a power failure (NORMAL leaves the sync to the next checkpoint).
    Statement mode(db_, "PRAGMA journal_mode=WAL");
    if (!mode || sqlite3_step(mode.get()) != SQLITE_ROW || mode.ColumnBytes(0) != "wal") {
      *error = "cannot keep " + name + " with a write-ahead log: " + Message(db_);
      return false;
    }
    if (!Exec("PRAGMA synchronous=FULL", error)) return false;
  }
  return Exec(kSchema, error);
}

bool Store::OpenInMemory(std::string* error) {
  // A store without a folder keeps its database in one buffer of its own (the memdb file
  // layer) behind an ordinary page cache. A ":memory:" database keeps every page in its page
  // cache instead, and each commit walks that whole cache, so a flush cost more the larger
  // the store. The name has no leading slash: the buffer is this connection's alone. Its
  // journal stays in memory too, as a ":memory:" database's does, and nothing is synced.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI;
  if (sqlite3_open_v2("file:kb?vfs=memdb", &db_, flags, nullptr) != SQLITE_OK) {
    *error = "cannot open a store in memory: " + Message(db_);
    return false;
  }
  sqlite3_busy_timeout(db_, 2000);
  if (!Exec("PRAGMA journal_mode=MEMORY", error)) return false;
  return Exec(kSchema, error);
}

bool Store::Exec(const char* sql, std::string* error) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    *error = message ? message : "SQL failure";
    sqlite3_free(message);
    return false;
  }
  return true;
}

sqlite3_stmt* Store::KeptStatement(Kept kind, std::string* error) {
  static constexpr const char* kSql[] = {
      "BEGIN IMMEDIATE",
      "COMMIT",
      "ROLLBACK",
      "INSERT OR REPLACE INTO objects(rowid, id, state, seq, record) VALUES(?5, ?1, ?2, ?3, ?4)",
      "DELETE FROM objects WHERE rowid = ?1",
      "SELECT coalesce(max(rowid), 0) FROM objects",
      "INSERT INTO log(at, user, action, text) VALUES(?1, ?2, ?3, ?4)",
      "PRAGMA data_version",
  };
  static_assert(std::size(kSql) == static_cast<size_t>(Kept::kCount));
  sqlite3_stmt*& statement = kept_[static_cast<size_t>(kind)];
  if (statement) {
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return statement;
  }
  if (sqlite3_prepare_v3(db_, kSql[static_cast<size_t>(kind)], -1, SQLITE_PREPARE_PERSISTENT, &statement,
                         nullptr) != SQLITE_OK) {
    *error = Message(db_);
    sqlite3_finalize(statement);
    statement = nullptr;
  }
  return statement;
}

bool Store::RunKept(Kept kind, std::string* error) {
  sqlite3_stmt* statement = KeptStatement(kind, error);
  if (!statement) return false;
  const bool done = sqlite3_step(statement) == SQLITE_DONE;
  if (!done) *error = Message(db_);
  // A finished statement holds no lock or read of the database.
  sqlite3_reset(statement);
  return done;
}

bool Store::LoadObjects(ObjectMap* objects, size_t* damaged, std::string* error) {
  std::lock_guard lock(mutex_);
  objects->clear();
  rows_.clear();
  *damaged = 0;
  Statement select(db_, "SELECT rowid, id, state, seq, record FROM objects");
  if (!select) {
    *error = Message(db_);
    return false;
  }
  int rc;
  while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
    // Every row is known by its key, a damaged one too: writing that key again replaces it.
    const std::string id = select.ColumnBytes(1), state = select.ColumnBytes(2);
    if (id.size() == sizeof(ZID) && state.size() == sizeof(ZID)) {
      ObjectKey row_key;
      memcpy(&row_key.id, id.data(), sizeof(ZID));
      memcpy(&row_key.state, state.data(), sizeof(ZID));
      const uint64_t hash = ObjectKeyHash()(row_key);
      Row* row = RowOf(row_key, hash);
      if (!row) row = rows_.Add(hash, Row{row_key, 0});
      row->number = sqlite3_column_int64(select.get(), 0);
    }
    std::string bytes = select.ColumnBytes(4);
    StoredObject stored;
    stored.seq = sqlite3_column_int64(select.get(), 3);
    if (!ObjectRecord::FromBytes(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                                 &stored.record)) {
      ++*damaged;
      continue;
    }
    ObjectKey key{stored.record.id, stored.record.state};
    (*objects)[key] = std::move(stored);
  }
  if (rc != SQLITE_DONE) {
    *error = Message(db_);
    return false;
  }
  return true;
}

bool Store::LoadObject(const ObjectKey& key, StoredObject* stored) {
  std::lock_guard lock(mutex_);
  const Row* row = RowOf(key, ObjectKeyHash()(key));
  if (!row) return false;
  Statement select(db_, "SELECT seq, record FROM objects WHERE rowid = ?1");
  if (!select) return false;
  sqlite3_bind_int64(select.get(), 1, row->number);
  if (sqlite3_step(select.get()) != SQLITE_ROW) return false;
  const std::string bytes = select.ColumnBytes(1);
  stored->seq = sqlite3_column_int64(select.get(), 0);
  return ObjectRecord::FromBytes(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                                 &stored->record);
}

bool Store::SaveObjects(const std::vector<ChangedObject>& changed, const LogRow* log, std::string* error) {
  std::lock_guard lock(mutex_);
  if (!RunKept(Kept::kBegin, error)) return false;
  bool ok = true;
  int writes = 0;
  std::vector<uint64_t> bytes;
  // New rows are numbered after the last one in the file, read inside the transaction: two
  // processes writing one store in turn do not take each other's numbers.
  int64_t next_row = 0;
  if (sqlite3_stmt* last = KeptStatement(Kept::kLastRow, error)) {
    ok = sqlite3_step(last) == SQLITE_ROW;
    if (ok) next_row = sqlite3_column_int64(last, 0) + 1;
    sqlite3_reset(last);
    if (!ok) *error = Message(db_);
  } else {
    ok = false;
  }
  // The keys this transaction numbered and those it removed: the numbering goes back as it
  // was when the transaction is rolled back, and forgets the removed ones when it commits.
  std::vector<ObjectKey> numbered, removed;
  // Memory that runs out while the rows are written fails the transaction as a refused write
  // does: it is rolled back, and the store takes the next one. The lists are made at their
  // largest first, so that every key numbered is noted.
  try {
    numbered.reserve(changed.size());
    removed.reserve(changed.size());
    for (const auto& [key, stored] : changed) {
      if (!ok) break;
      if (fail_after_writes_ >= 0 && writes >= fail_after_writes_) {
        if (fail_out_of_memory_) throw std::bad_alloc();
        *error = "the store refused a write";
        ok = false;
        break;
      }
      const bool kept = stored != nullptr;
      // A kept key is looked up and, when new, numbered in the slot the look-up ended at.
      const uint64_t hash = ObjectKeyHash()(key);
      const Row* row = RowOf(key, hash);
      if (!row && kept) {
        row = rows_.Add(hash, Row{key, next_row++});
        numbered.push_back(key);
      }
      if (!row) {  // never written: nothing to remove
        ++writes;
        continue;
      }
      sqlite3_stmt* statement = KeptStatement(kept ? Kept::kPutObject : Kept::kRemoveObject, error);
      if (!statement) {
        ok = false;
        break;
      }
      if (kept) {
        // The bound bytes stay where they are until the step below has run.
        sqlite3_bind_blob64(statement, 1, &key.id, sizeof(ZID), SQLITE_STATIC);
        sqlite3_bind_blob64(statement, 2, &key.state, sizeof(ZID), SQLITE_STATIC);
        const std::span<const uint8_t> record = stored->record.WriteBytes(&bytes);
        sqlite3_bind_int64(statement, 3, stored->seq);
        sqlite3_bind_blob64(statement, 4, record.data(), record.size(), SQLITE_STATIC);
        sqlite3_bind_int64(statement, 5, row->number);
      } else {
        sqlite3_bind_int64(statement, 1, row->number);
        removed.push_back(key);
      }
      const int rc = sqlite3_step(statement);
      sqlite3_reset(statement);
      if (rc != SQLITE_DONE) {
        *error = Message(db_);
        ok = false;
        break;
      }
      ++writes;
    }
    if (ok && log) ok = InsertLog(*log, error);
  } catch (const std::bad_alloc&) {
    *error = "the store ran out of memory";
    ok = false;
  }
  fail_after_writes_ = -1;
  fail_out_of_memory_ = false;
  if (ok) ok = RunKept(Kept::kCommit, error);
  if (!ok) {
    std::string ignored;
    RunKept(Kept::kRollback, &ignored);
    for (const ObjectKey& key : numbered) DropRow(key);
    return false;
  }
  // Every entry of a key holds what the map holds for it at the commit: a key removed here is
  // not written again in the same transaction.
  for (const ObjectKey& key : removed) DropRow(key);
  return true;
}

Store::Row* Store::RowOf(const ObjectKey& key, uint64_t hash) {
  return rows_.Find(hash, [&](const Row& row) { return ObjectKeyEqual()(row.key, key); });
}

void Store::DropRow(const ObjectKey& key) {
  if (Row* row = RowOf(key, ObjectKeyHash()(key))) rows_.Remove(row);
}

bool Store::LoadUsers(std::vector<UserEntry>* users, std::string* error) {
  std::lock_guard lock(mutex_);
  users->clear();
  Statement select(db_, "SELECT realm, login, display, salt, hash, iterations FROM users");
  if (!select) {
    *error = Message(db_);
    return false;
  }
  while (sqlite3_step(select.get()) == SQLITE_ROW) {
    UserEntry user;
    user.realm = select.ColumnBytes(0);
    user.login = select.ColumnBytes(1);
    user.display = select.ColumnBytes(2);
    user.salt = select.ColumnBytes(3);
    user.hash = select.ColumnBytes(4);
    user.iterations = static_cast<uint32_t>(sqlite3_column_int64(select.get(), 5));
    users->push_back(std::move(user));
  }
  return true;
}

bool Store::PutUser(const UserEntry& user, std::string* error) {
  std::lock_guard lock(mutex_);
  Statement put(db_,
                "INSERT OR REPLACE INTO users(realm, login, display, salt, hash, iterations) "
                "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
  if (!put) {
    *error = Message(db_);
    return false;
  }
  put.Text(1, user.realm);
  put.Text(2, user.login);
  put.Text(3, user.display);
  put.Blob(4, user.salt.data(), user.salt.size());
  put.Blob(5, user.hash.data(), user.hash.size());
  put.Int(6, user.iterations);
  if (sqlite3_step(put.get()) != SQLITE_DONE) {
    *error = Message(db_);
    return false;
  }
  return true;
}

bool Store::RemoveUser(const std::string& realm, const std::string& login, std::string* error) {
  std::lock_guard lock(mutex_);
  Statement remove(db_, "DELETE FROM users WHERE realm = ?1 AND login = ?2");
  if (!remove) {
    *error = Message(db_);
    return false;
  }
  remove.Text(1, realm);
  remove.Text(2, login);
  if (sqlite3_step(remove.get()) != SQLITE_DONE) {
    *error = Message(db_);
    return false;
  }
  return true;
}

int64_t Store::DataVersion() {
  std::lock_guard lock(mutex_);
  // Asked at every request: prepared once.
  std::string ignored;
  sqlite3_stmt* select = KeptStatement(Kept::kDataVersion, &ignored);
  if (!select) return -1;
  const int64_t version = sqlite3_step(select) == SQLITE_ROW ? sqlite3_column_int64(select, 0) : -1;
  // A finished statement holds no read of the database.
  sqlite3_reset(select);
  return version;
}

bool Store::LoadRealms(std::vector<std::pair<std::string, std::string>>* realms, std::string* error) {
  std::lock_guard lock(mutex_);
  realms->clear();
  Statement select(db_, "SELECT prefix, realm FROM realms");
  if (!select) {
    *error = Message(db_);
    return false;
  }
  while (sqlite3_step(select.get()) == SQLITE_ROW) {
    realms->emplace_back(select.ColumnBytes(0), select.ColumnBytes(1));
  }
  return true;
}

bool Store::PutRealm(const std::string& prefix, const std::string& realm, std::string* error) {
  std::lock_guard lock(mutex_);
  Statement put(db_, "INSERT OR REPLACE INTO realms(prefix, realm) VALUES(?1, ?2)");
  if (!put) {
    *error = Message(db_);
    return false;
  }
  put.Text(1, prefix);
  put.Text(2, realm);
  if (sqlite3_step(put.get()) != SQLITE_DONE) {
    *error = Message(db_);
    return false;
  }
  return true;
}

std::optional<std::string> Store::GetSetting(const std::string& key) {
  std::lock_guard lock(mutex_);
  Statement select(db_, "SELECT value FROM settings WHERE key = ?1");
  if (!select) return std::nullopt;
  select.Text(1, key);
  if (sqlite3_step(select.get()) != SQLITE_ROW) return std::nullopt;
  return select.ColumnBytes(0);
}

bool Store::PutSetting(const std::string& key, const std::string& value, std::string* error) {
  std::lock_guard lock(mutex_);
  Statement put(db_, "INSERT OR REPLACE INTO settings(key, value) VALUES(?1, ?2)");
  if (!put) {
    *error = Message(db_);
    return false;
  }
  put.Text(1, key);
  put.Text(2, value);
  if (sqlite3_step(put.get()) != SQLITE_DONE) {
    *error = Message(db_);
    return false;
  }
  return true;
}

bool Store::AddErrorReport(const ErrorReportRow& row, std::string* error) {
  std::lock_guard lock(mutex_);
  Statement put(db_,
                "INSERT INTO error_reports(received, user, code, detail, source, computer_name, comments, "
                "windows_version, zelvo_version) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  if (!put) {
    *error = Message(db_);
    return false;
  }
  put.Text(1, row.received);
  put.Text(2, row.user);
  put.Int(3, row.code);
  put.OptionalText(4, row.detail);
  put.OptionalText(5, row.source);
  put.OptionalText(6, row.computer_name);
  put.OptionalText(7, row.comments);
  put.OptionalText(8, row.windows_version);
  put.OptionalText(9, row.zelvo_version);
  if (sqlite3_step(put.get()) != SQLITE_DONE) {
    *error = Message(db_);
    return false;
  }
  return true;
}

std::vector<ErrorReportRow> Store::ErrorReports() {
  std::lock_guard lock(mutex_);
  std::vector<ErrorReportRow> rows;
  Statement select(db_,
                   "SELECT received, user, code, detail, source, computer_name, comments, windows_version, "
                   "zelvo_version FROM error_reports ORDER BY n");
  if (!select) return rows;
  while (sqlite3_step(select.get()) == SQLITE_ROW) {
    ErrorReportRow row;
    row.received = select.ColumnBytes(0);
    row.user = select.ColumnBytes(1);
    row.code = static_cast<int32_t>(sqlite3_column_int64(select.get(), 2));
    row.detail = select.ColumnOptionalText(3);
    row.source = select.ColumnOptionalText(4);
    row.computer_name = select.ColumnOptionalText(5);
    row.comments = select.ColumnOptionalText(6);
    row.windows_version = select.ColumnOptionalText(7);
    row.zelvo_version = select.ColumnOptionalText(8);
    rows.push_back(std::move(row));
  }
  return rows;
}

bool Store::AddLog(const std::string& when, const std::string& user, const std::string& action,
                   const std::string& text, std::string* error) {
  std::lock_guard lock(mutex_);
  return InsertLog(LogRow{when, user, action, text}, error);
}

bool Store::InsertLog(const LogRow& row, std::string* error) {
  sqlite3_stmt* put = KeptStatement(Kept::kAddLog, error);
  if (!put) return false;
  const std::string* texts[] = {&row.at, &row.user, &row.action, &row.text};
  for (int i = 0; i < 4; ++i) {
    sqlite3_bind_text64(put, i + 1, texts[i]->data(), texts[i]->size(), SQLITE_STATIC, SQLITE_UTF8);
  }
  const bool done = sqlite3_step(put) == SQLITE_DONE;
  if (!done) *error = Message(db_);
  sqlite3_reset(put);
  return done;
}

std::vector<LogRow> Store::Logs(size_t limit) {
  std::lock_guard lock(mutex_);
  std::vector<LogRow> rows;
  Statement select(db_,
                   "SELECT at, user, action, text FROM (SELECT n, at, user, action, text FROM log "
                   "ORDER BY n DESC LIMIT ?1) ORDER BY n");
  if (!select) return rows;
  select.Int(1, static_cast<int64_t>(limit));
  while (sqlite3_step(select.get()) == SQLITE_ROW) {
    rows.push_back(
        {select.ColumnBytes(0), select.ColumnBytes(1), select.ColumnBytes(2), select.ColumnBytes(3)});
  }
  return rows;
}

}  // namespace zelvo::kbserver

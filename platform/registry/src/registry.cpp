// The registry over SQLite. Keys are rows of a tree (parent, name); values are typed blobs
// owned by a key. Every call runs in one transaction of its own, so several processes can
// share the file and a reader never sees half of another's write. A second connection, read
// only, reaches the registry of the build the program belongs to, for the classes the user's
// registry does not hold.
#include "platform/registry/registry.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/sys/text.h"

namespace {

constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 10000;
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;

// Rows of the hive roots; they exist from the creation of the file and cannot be deleted.
constexpr int64_t kMachineRoot = 1;
constexpr int64_t kUserRoot = 2;
constexpr int64_t kUsersRoot = 3;

constexpr const char* kCreateSchema = R"sql(
CREATE TABLE keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,  -- never reused: open handles hold ids
  parent INTEGER,                        -- NULL for the roots of the hives
  name TEXT NOT NULL,                    -- as the creator spelled it
  folded TEXT NOT NULL);                 -- what lookups compare
CREATE UNIQUE INDEX keys_by_parent ON keys(parent, folded);
CREATE TABLE vals(
  key INTEGER NOT NULL,
  name TEXT NOT NULL,
  folded TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(key, folded)) WITHOUT ROWID;
INSERT INTO keys(id, parent, name, folded) VALUES
  (1, NULL, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE'),
  (2, NULL, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER'),
  (3, NULL, 'HKEY_USERS', 'HKEY_USERS');
PRAGMA user_version = 1;
)sql";

/// A key or value name as stored: UTF-8 as given, and the UTF-8 of its folded form.
struct Name {
  std::string text;
  std::string folded;
};

Name MakeName(std::u16string_view name) {
  return {Utf16ToUtf8(name), Utf16ToUtf8(FoldCase(name))};
}

using Path = std::vector<Name>;

Path Concat(const Path& a, const Path& b) {
  Path out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

/// Software\Classes, below which both hives keep what HKEY_CLASSES_ROOT shows.
const Path& ClassesPath() {
  static const Path* path = new Path{MakeName(u"Software"), MakeName(u"Classes")};
  return *path;
}

/// Identifies the database file, so that handles opened on one file are refused on another.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};

/// What a handle holds: a key's row, or for a key of HKEY_CLASSES_ROOT its names below
/// Software\Classes and the rows of both sides as they were when it was opened (0 for a side
/// that did not hold the key then).
struct KeyRef {
  bool merged = false;
  int64_t id = 0;
  Path path;
  int64_t user_id = 0;
  int64_t machine_id = 0;
};

}  // namespace

struct HKEY__ {
  KeyRef ref;
  FileId file;
  bool build = false;  // a key of HKEY_CLASSES_ROOT read from the build's registry
};

namespace {

/// Thrown inside a call when SQLite fails; the call then rolls back and reports
/// ERROR_REGISTRY_IO_FAILED.
struct DbError {};

struct CachedStatement {
  sqlite3_stmt* stmt = nullptr;
  bool in_use = false;
};

/// A connection of the process. `mutex` serialises every call; `handles_mutex` guards the set
/// of live handles (kept by the user's connection for both), taken alone or inside `mutex`,
/// never the other way round.
struct Connection {
  explicit Connection(bool build) : build(build) {}
  const bool build;  // the build's registry, read only
  std::mutex mutex;
  sqlite3* db = nullptr;
  pid_t pid = 0;
  std::string path;
  FileId file;
  std::unordered_map<const char*, CachedStatement> statements;

  std::mutex handles_mutex;
  std::unordered_set<HKEY__*> handles;
};

// Never destroyed: calls made while the process exits still find their mutex.
Connection& TheConnection() {
  static Connection* connection = new Connection(false);
  return *connection;
}

/// The connection to the build's registry, opened on the first class the user's lacks.
Connection& BuildConnection() {
  static Connection* connection = new Connection(true);
  return *connection;
}

/// One statement of the cache (keyed by the address of its SQL text), reset when it goes out
/// of scope. A statement already running higher up the stack gets a private copy.
class Statement {
 public:
  Statement(Connection& c, const char* sql) : db_(c.db) {
    CachedStatement& entry = c.statements[sql];
    if (!entry.in_use) cached_ = &entry;
    if (cached_ && cached_->stmt) {
      stmt_ = cached_->stmt;
    } else {
      unsigned flags = cached_ ? SQLITE_PREPARE_PERSISTENT : 0;
      if (sqlite3_prepare_v3(db_, sql, -1, flags, &stmt_, nullptr) != SQLITE_OK) throw DbError();
      if (cached_) cached_->stmt = stmt_;
    }
    if (cached_) cached_->in_use = true;
  }
  ~Statement() {
    if (!cached_) {
      sqlite3_finalize(stmt_);
      return;
    }
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    cached_->in_use = false;
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void Bind(int index, int64_t value) { Check(sqlite3_bind_int64(stmt_, index, value)); }
  void Bind(int index, const std::string& text) {
    Check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
  }
  void BindBlob(int index, const BYTE* data, DWORD size) {
    // A null pointer would bind NULL, and the column wants a blob even when empty.
    if (size == 0) {
      Check(sqlite3_bind_zeroblob(stmt_, index, 0));
      return;
    }
    Check(sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_TRANSIENT));
  }
  /// True when a row is ready, false when the statement is done.
  bool Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw DbError();
  }
  int64_t Int(int column) { return sqlite3_column_int64(stmt_, column); }
  std::string Text(int column) {
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    return text ? std::string(reinterpret_cast<const char*>(text), size) : std::string();
  }
  /// The blob stays valid until the next step or the end of the statement.
  std::pair<const BYTE*, DWORD> Blob(int column) {
    const void* data = sqlite3_column_blob(stmt_, column);
    DWORD size = static_cast<DWORD>(sqlite3_column_bytes(stmt_, column));
    return {static_cast<const BYTE*>(data), size};
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) throw DbError();
  }

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  CachedStatement* cached_ = nullptr;
};

void Execute(Connection& c, const char* sql) {
  Statement statement(c, sql);
  while (statement.Step()) {
  }
}

/// BEGIN IMMEDIATE for writes, so that the write lock is taken (waiting out other writers)
/// before anything is read; rolled back unless committed.
class Transaction {
 public:
  Transaction(Connection& c, bool write) : c_(c) { Execute(c, write ? "BEGIN IMMEDIATE" : "BEGIN"); }
  ~Transaction() {
    if (!done_) sqlite3_exec(c_.db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void Commit() {
    Execute(c_, "COMMIT");
    done_ = true;
  }

 private:
  Connection& c_;
  bool done_ = false;
};

std::string PathFromEnvironment() {
  const char* value = getenv("ZELVO_REGISTRY");
  if (value && *value) return value;
  value = getenv("XDG_CONFIG_HOME");
  // The XDG base directory rules say to ignore a relative XDG_CONFIG_HOME.
  if (value && *value == '/') return std::string(value) + "/zelvo/registry.db";
  std::string home;
  value = getenv("HOME");
  if (value && *value) {
    home = value;
  } else {
    std::vector<char> buffer(16384);
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
      home = found->pw_dir;
  }
  if (home.empty()) return {};
  return home + "/.config/zelvo/registry.db";
}

/// The registry the build wrote beside its programs: registry.db in the folder above the
/// running program's own (build/default/registry.db for build/default/bin/zelvo). Empty when
/// ZELVO_REGISTRY names the registry, which then holds everything, or when the program's path
/// is unknown.
std::string BuildRegistryPath() {
  const char* value = getenv("ZELVO_REGISTRY");
  if (value && *value) return {};
  char buffer[PATH_MAX];
  ssize_t size = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (size <= 0) return {};
  std::string program(buffer, static_cast<size_t>(size));
  size_t slash = program.rfind('/');
  if (slash == std::string::npos || slash == 0) return {};
  program.resize(slash);
  slash = program.rfind('/');
  if (slash == std::string::npos) return {};
  return program.substr(0, slash) + "/registry.db";
}

/// Creates the folders above path that are missing, readable by the user only.
bool MakeParentFolders(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return true;
  std::string folder = path.substr(0, slash);
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i != folder.size() && folder[i] != '/') continue;
    std::string part = folder.substr(0, i);
    if (mkdir(part.c_str(), 0700) == 0 || errno == EEXIST) continue;
    struct stat st;
    if (stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  return true;
}

void Close(Connection& c) {
  if (!c.db) return;
  // A child of fork() closes the copy it inherited too: SQLite keeps per-process lock state,
  // and a copy left open would be mistaken for this process's own. The parent's locks are
  // its own and outlive this (POSIX record locks belong to the process that took them).
  for (auto& [sql, entry] : c.statements) sqlite3_finalize(entry.stmt);
  c.statements.clear();
  sqlite3_close(c.db);
  c.db = nullptr;
  c.pid = 0;
  c.path.clear();
  c.file = {};
}

int64_t UserVersion(Connection& c) {
  Statement statement(c, "PRAGMA user_version");
  return statement.Step() ? statement.Int(0) : 0;
}

void Configure(Connection& c) {
  // WAL lets readers go on while one process writes; NORMAL synchronisation keeps every
  // committed write through a crash of the process (only a power cut may lose the last ones).
  Execute(c, "PRAGMA journal_mode = WAL");
  Execute(c, "PRAGMA synchronous = NORMAL");
  if (UserVersion(c) == kSchemaVersion) return;
  Transaction transaction(c, true);
  // Another process may have created the schema while this one waited for the lock.
  int64_t version = UserVersion(c);
  if (version == 0) {
    if (sqlite3_exec(c.db, kCreateSchema, nullptr, nullptr, nullptr) != SQLITE_OK) throw DbError();
  } else if (version != kSchemaVersion) {
    throw DbError();  // written by a newer program: leave it alone
  }
  transaction.Commit();
}

/// Opens the database file st describes at path into c, with flags; false when SQLite cannot.
bool OpenFile(Connection& c, const std::string& path, const struct stat& st, int flags) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  c.db = db;
  c.pid = getpid();
  c.path = path;
  c.file = {st.st_dev, st.st_ino};
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return true;
}

/// The URI of the file at path with the parameters query, for SQLITE_OPEN_URI.
std::string FileUri(const std::string& path, const char* query) {
  std::string uri = "file:";
  for (char c : path) {
    if (c == '?' || c == '#' || c == '%') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      uri += escaped;
    } else {
      uri += c;
    }
  }
  return uri + "?" + query;
}

/// Opens the build's registry read only, when there is one and it is not the user's own file.
bool OpenBuildRegistry(Connection& c) {
  std::string path = BuildRegistryPath();
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string user = PathFromEnvironment();
  struct stat user_st;
  if (!user.empty() && stat(user.c_str(), &user_st) == 0 && user_st.st_dev == st.st_dev &&
      user_st.st_ino == st.st_ino)
    return false;
  // Written in WAL mode, the file is read through the WAL index beside it, which a reader
  // makes when no writer has. In a folder this user cannot write (another user's build, a
  // read-only file system) none can be made: the file is then read as it stands, immutable,
  // without locks. There is no index only when no connection writes; a writer's changes go
  // to its WAL file and reach the file itself at a checkpoint.
  for (const char* mode : {"mode=ro", "immutable=1"}) {
    if (!OpenFile(c, FileUri(path, mode), st, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI)) continue;
    try {
      if (UserVersion(c) == kSchemaVersion) {
        c.path = path;
        return true;
      }
    } catch (const DbError&) {
    }
    Close(c);
  }
  return false;
}

bool EnsureOpen(Connection& c) {
  if (c.db && c.pid == getpid()) return true;
  Close(c);
  if (c.build) return OpenBuildRegistry(c);
  std::string path = PathFromEnvironment();
  if (path.empty() || !MakeParentFolders(path)) return false;
  // Creating the file here makes it the user's only; SQLite gives its journal files the
  // same mode.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st;
  bool stated = fstat(fd, &st) == 0;
  close(fd);
  if (!stated || !OpenFile(c, path, st, SQLITE_OPEN_READWRITE)) return false;
  try {
    Configure(c);
  } catch (const DbError&) {
    Close(c);
    return false;
  }
  return true;
}

/// Runs body(connection) inside one transaction under the connection's lock. The transaction
/// commits when body returns ERROR_SUCCESS and rolls back otherwise.
template <typename Body>
LONG Run(Connection& c, bool write, Body&& body) {
  if (write && c.build) return ERROR_ACCESS_DENIED;
  std::lock_guard lock(c.mutex);
  try {
    // Without the build's registry (gone, or ZELVO_REGISTRY set since) its handles are void.
    if (!EnsureOpen(c)) return c.build ? ERROR_INVALID_HANDLE : ERROR_REGISTRY_IO_FAILED;
    Transaction transaction(c, write);
    LONG result = body(c);
    if (result != ERROR_SUCCESS) return result;
    transaction.Commit();
    return ERROR_SUCCESS;
  } catch (const DbError&) {
    return ERROR_REGISTRY_IO_FAILED;
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
}

/// Splits a sub-key path. Null or empty names the key itself; one trailing "\" is tolerated;
/// any other empty name (a leading or doubled "\") and names over 255 characters are refused.
LONG ParsePath(LPCWSTR sub_key, Path* path) {
  path->clear();
  if (!sub_key || !*sub_key) return ERROR_SUCCESS;
  std::u16string_view rest(sub_key);
  if (rest.back() == u'\\') rest.remove_suffix(1);
  while (true) {
    size_t separator = rest.find(u'\\');
    std::u16string_view name = rest.substr(0, separator);
    if (name.empty() || name.size() > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
    path->push_back(MakeName(name));
    if (separator == std::u16string_view::npos) return ERROR_SUCCESS;
    rest.remove_prefix(separator + 1);
  }
}

/// Null and empty both name the default value.
LONG ParseValueName(LPCWSTR value_name, Name* name) {
  std::u16string_view text = value_name ? std::u16string_view(value_name) : std::u16string_view();
  if (text.size() > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
  *name = MakeName(text);
  return ERROR_SUCCESS;
}

bool IsPredefined(HKEY key) {
  ULONG_PTR value = reinterpret_cast<ULONG_PTR>(key);
  return value >= 0x80000000u && value <= 0x80000003u;
}

bool KeyExists(Connection& c, int64_t id) {
  Statement statement(c, "SELECT 1 FROM keys WHERE id = ?1");
  statement.Bind(1, id);
  return statement.Step();
}

int64_t Child(Connection& c, int64_t parent, const std::string& folded) {
  Statement statement(c, "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
  statement.Bind(1, parent);
  statement.Bind(2, folded);
  return statement.Step() ? statement.Int(0) : 0;
}

bool HasChildren(Connection& c, int64_t id) {
  Statement statement(c, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
  statement.Bind(1, id);
  return statement.Step();
}

/// How far a path exists below a key: the deepest key reached and how many names matched.
struct Reached {
  int64_t id = 0;
  size_t depth = 0;
};

Reached Walk(Connection& c, int64_t start, const Path& path) {
  Reached reached{start, 0};
  if (!start) return reached;
  for (const Name& name : path) {
    int64_t child = Child(c, reached.id, name.folded);
    if (!child) break;
    reached = {child, reached.depth + 1};
  }
  return reached;
}

/// The key at path below start, or 0 when it (or start) does not exist.
int64_t Find(Connection& c, int64_t start, const Path& path) {
  Reached reached = Walk(c, start, path);
  return start && reached.depth == path.size() ? reached.id : 0;
}

/// Creates the names of path beyond what `from` reached; returns the last key.
int64_t Extend(Connection& c, Reached from, const Path& path) {
  int64_t id = from.id;
  for (size_t i = from.depth; i < path.size(); ++i) {
    Statement statement(c, "INSERT INTO keys(parent, name, folded) VALUES (?1, ?2, ?3)");
    statement.Bind(1, id);
    statement.Bind(2, path[i].text);
    statement.Bind(3, path[i].folded);
    statement.Step();
    id = sqlite3_last_insert_rowid(c.db);
  }
  return id;
}

/// What a key reference names during a call. A plain key has its row in `first`. A key of
/// HKEY_CLASSES_ROOT has the user's side in `first` and the machine's in `second` (0 for a
/// side that does not hold it). Every query takes both, so one SQL text serves both kinds.
struct View {
  bool merged = false;
  bool is_root = false;  // a hive or HKEY_CLASSES_ROOT itself
  int64_t first = 0;
  int64_t second = 0;
  Path path;  // merged: the names below Software\Classes
};

bool CopyHandle(HKEY key, KeyRef* ref, FileId* file) {
  Connection& c = TheConnection();
  std::lock_guard lock(c.handles_mutex);
  if (!c.handles.count(key)) return false;
  *ref = key->ref;
  *file = key->file;
  return true;
}

/// A merged handle's side now: the row it recorded while that row lives, else (when it had
/// none) whatever the path names now.
int64_t SideNow(Connection& c, int64_t recorded, int64_t hive, const Path& path) {
  if (recorded) return KeyExists(c, recorded) ? recorded : 0;
  return Find(c, hive, Concat(ClassesPath(), path));
}

LONG Resolve(Connection& c, HKEY key, View* view) {
  *view = View();
  if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_USERS) {
    view->is_root = true;
    view->first = key == HKEY_LOCAL_MACHINE  ? kMachineRoot
                  : key == HKEY_CURRENT_USER ? kUserRoot
                                             : kUsersRoot;
    return ERROR_SUCCESS;
  }
  if (key == HKEY_CLASSES_ROOT) {
    view->merged = true;
    view->is_root = true;
    view->first = Find(c, kUserRoot, ClassesPath());
    view->second = Find(c, kMachineRoot, ClassesPath());
    return ERROR_SUCCESS;
  }
  KeyRef ref;
  FileId file;
  if (!CopyHandle(key, &ref, &file) || !(file == c.file)) return ERROR_INVALID_HANDLE;
  if (!ref.merged) {
    if (!KeyExists(c, ref.id)) return ERROR_KEY_DELETED;
    view->first = ref.id;
    view->is_root = ref.id == kMachineRoot || ref.id == kUserRoot || ref.id == kUsersRoot;
    return ERROR_SUCCESS;
  }
  view->merged = true;
  view->first = SideNow(c, ref.user_id, kUserRoot, ref.path);
  view->second = SideNow(c, ref.machine_id, kMachineRoot, ref.path);
  view->path = std::move(ref.path);
  if (!view->first && !view->second) return ERROR_KEY_DELETED;
  return ERROR_SUCCESS;
}

LONG OpenSub(Connection& c, const View& base, const Path& sub, View* out) {
  if (sub.empty()) {
    *out = base;
    return ERROR_SUCCESS;
  }
  *out = View();
  out->merged = base.merged;
  out->first = Find(c, base.first, sub);
  if (base.merged) {
    out->second = Find(c, base.second, sub);
    out->path = Concat(base.path, sub);
  }
  return out->first || out->second ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

/// The connection a key is read through: the build's for a handle opened there.
Connection& ConnectionOf(HKEY key) {
  Connection& c = TheConnection();
  if (IsPredefined(key)) return c;
  std::lock_guard lock(c.handles_mutex);
  return c.handles.count(key) && key->build ? BuildConnection() : c;
}

/// Runs body(connection, view) as Run does, with the view of the key a handle names. A key
/// read from the build's registry refuses writes (ERROR_ACCESS_DENIED).
template <typename Body>
LONG RunOnKey(bool write, HKEY key, Body&& body) {
  return Run(ConnectionOf(key), write, [&](Connection& c) {
    View view;
    LONG status = Resolve(c, key, &view);
    if (status != ERROR_SUCCESS) return status;
    return body(c, view);
  });
}

/// RunOnKey with the view of the existing key sub below key.
template <typename Body>
LONG RunOnSubKey(bool write, HKEY key, const Path& sub, Body&& body) {
  return RunOnKey(write, key, [&](Connection& c, const View& base) {
    View view;
    LONG status = OpenSub(c, base, sub, &view);
    if (status != ERROR_SUCCESS) return status;
    return body(c, view);
  });
}

/// For a key of HKEY_CLASSES_ROOT (the root or a handle opened through it), the names below
/// Software\Classes that key and sub name together; false for other keys.
bool ClassesPathOf(HKEY key, const Path& sub, Path* path) {
  if (key == HKEY_CLASSES_ROOT) {
    *path = sub;
    return true;
  }
  if (IsPredefined(key)) return false;
  KeyRef ref;
  FileId file;
  if (!CopyHandle(key, &ref, &file) || !ref.merged) return false;
  *path = Concat(ref.path, sub);
  return true;
}

/// Runs a read as RunOnSubKey does. Through HKEY_CLASSES_ROOT a key or value that the user's
/// registry lacks is read from the build's registry (when the program has one), found by its
/// path; a handle opened there looks in the user's registry first too.
template <typename Body>
LONG ReadSubKey(HKEY key, const Path& sub, Body&& body) {
  Path classes;
  bool merged = ClassesPathOf(key, sub, &classes);
  bool from_build = &ConnectionOf(key) == &BuildConnection();
  if (from_build) {
    LONG valid = RunOnKey(false, key, [](Connection&, const View&) { return ERROR_SUCCESS; });
    if (valid != ERROR_SUCCESS) return valid;
  }
  LONG rc = RunOnSubKey(false, from_build ? HKEY_CLASSES_ROOT : key, from_build ? classes : sub, body);
  if (rc != ERROR_FILE_NOT_FOUND || !merged) return rc;
  LONG build = Run(BuildConnection(), false, [&](Connection& c) {
    View root;
    View view;
    LONG status = Resolve(c, HKEY_CLASSES_ROOT, &root);
    if (status == ERROR_SUCCESS) status = OpenSub(c, root, classes, &view);
    if (status != ERROR_SUCCESS) return status;
    return body(c, view);
  });
  // Without a build's registry (or with one that cannot be read) the user's answer stands.
  return build == ERROR_INVALID_HANDLE || build == ERROR_REGISTRY_IO_FAILED ? rc : build;
}

/// Opens or creates sub below base. Through HKEY_CLASSES_ROOT an existing key is taken from
/// whichever side holds it (the user's first); a new key goes to the side that holds its
/// deepest existing ancestor, the machine's when both or neither do.
void CreateSub(Connection& c, const View& base, const Path& sub, View* out, bool* created) {
  *created = false;
  if (sub.empty()) {
    *out = base;
    return;
  }
  *out = View();
  if (!base.merged) {
    Reached reached = Walk(c, base.first, sub);
    *created = reached.depth < sub.size();
    out->first = Extend(c, reached, sub);
    return;
  }
  out->merged = true;
  out->path = Concat(base.path, sub);
  Reached user = Walk(c, base.first, sub);
  Reached machine = Walk(c, base.second, sub);
  bool in_user = base.first && user.depth == sub.size();
  bool in_machine = base.second && machine.depth == sub.size();
  if (in_user || in_machine) {
    out->first = in_user ? user.id : 0;
    out->second = in_machine ? machine.id : 0;
    return;
  }
  *created = true;
  long user_depth = base.first ? static_cast<long>(user.depth) : -1;
  long machine_depth = base.second ? static_cast<long>(machine.depth) : -1;
  if (user_depth > machine_depth) {
    out->first = Extend(c, user, sub);
  } else if (base.second) {
    out->second = Extend(c, machine, sub);
  } else {
    Path full = Concat(ClassesPath(), out->path);
    out->second = Extend(c, Walk(c, kMachineRoot, full), full);
  }
}

/// The key a value written through view goes to: the user's side of a merged key when it
/// holds the key, else the machine's, created when missing (HKEY_CLASSES_ROOT before any
/// class was written).
int64_t WriteTarget(Connection& c, View* view) {
  if (view->first) return view->first;
  if (!view->second) {
    Path full = Concat(ClassesPath(), view->path);
    view->second = Extend(c, Walk(c, kMachineRoot, full), full);
  }
  return view->second;
}

void SetValue(Connection& c, View* view, const Name& name, DWORD type, const BYTE* data, DWORD size) {
  int64_t key = WriteTarget(c, view);
  // Overwriting keeps the name as first spelled, as enumeration shows it.
  Statement statement(c,
                      "INSERT INTO vals(key, name, folded, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
                      "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
  statement.Bind(1, key);
  statement.Bind(2, name.text);
  statement.Bind(3, name.folded);
  statement.Bind(4, static_cast<int64_t>(type));
  statement.BindBlob(5, data, size);
  statement.Step();
}

/// Returns use(type, data, size) for the value, looking in the user's side first;
/// ERROR_FILE_NOT_FOUND when neither side holds it.
template <typename Use>
LONG WithValue(Connection& c, const View& view, const Name& name, Use&& use) {
  for (int64_t key : {view.first, view.second}) {
    if (!key) continue;
    Statement statement(c, "SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2");
    statement.Bind(1, key);
    statement.Bind(2, name.folded);
    if (!statement.Step()) continue;
    auto [data, size] = statement.Blob(1);
    return use(static_cast<DWORD>(statement.Int(0)), data, size);
  }
  return ERROR_FILE_NOT_FOUND;
}

/// The platform's buffer protocol: a null data asks for the size only; a short buffer gets
/// ERROR_MORE_DATA and the size it needs.
LONG CopyData(DWORD stored_type, const BYTE* bytes, DWORD size, DWORD* type, BYTE* data, DWORD* data_size) {
  if (type) *type = stored_type;
  if (!data) {
    if (data_size) *data_size = size;
    return ERROR_SUCCESS;
  }
  if (*data_size < size) {
    *data_size = size;
    return ERROR_MORE_DATA;
  }
  if (size) memcpy(data, bytes, size);
  *data_size = size;
  return ERROR_SUCCESS;
}

/// Copies a name with its terminator; a short buffer gets ERROR_MORE_DATA and the size it
/// needs, terminator included.
LONG CopyName(const std::string& utf8, LPWSTR out, DWORD* out_size) {
  std::u16string name = Utf8ToUtf16(utf8);
  if (name.size() + 1 > *out_size) {
    *out_size = static_cast<DWORD>(name.size() + 1);
    return ERROR_MORE_DATA;
  }
  std::copy(name.begin(), name.end(), out);
  out[name.size()] = u'\0';
  *out_size = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

void DeleteValues(Connection& c, int64_t key) {
  Statement statement(c, "DELETE FROM vals WHERE key = ?1");
  statement.Bind(1, key);
  statement.Step();
}

void DeleteKeyRow(Connection& c, int64_t key) {
  DeleteValues(c, key);
  Statement statement(c, "DELETE FROM keys WHERE id = ?1");
  statement.Bind(1, key);
  statement.Step();
}

/// Deletes root's sub-keys and all values below it, and root too unless keep_root. The walk
/// is SQL's: UNION visits each row once, so even a damaged file whose parents form a cycle
/// cannot make it run forever.
void DeleteSubtree(Connection& c, int64_t root, bool keep_root) {
  {
    Statement statement(c,
                        "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION "
                        "SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) "
                        "DELETE FROM vals WHERE key IN (SELECT id FROM tree)");
    statement.Bind(1, root);
    statement.Step();
  }
  Statement statement(c,
                      "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION "
                      "SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) "
                      "DELETE FROM keys WHERE id IN (SELECT id FROM tree) AND id <> ?2");
  statement.Bind(1, root);
  statement.Bind(2, keep_root ? root : 0);
  statement.Step();
}

HKEY NewHandle(const View& view, const Connection& opened_on) {
  auto* handle = new HKEY__;
  handle->file = opened_on.file;
  handle->build = opened_on.build;
  handle->ref.merged = view.merged;
  if (view.merged) {
    handle->ref.path = view.path;
    handle->ref.user_id = view.first;
    handle->ref.machine_id = view.second;
  } else {
    handle->ref.id = view.first;
  }
  Connection& c = TheConnection();
  std::lock_guard lock(c.handles_mutex);
  c.handles.insert(handle);
  return handle;
}

// Sub-keys and values of a view; merged views list the machine's entries that the user's
// side does not hold as well. ?1 is the first side, ?2 the second (0 matches nothing).
constexpr const char* kEnumKeys =
    "SELECT name FROM ("
    " SELECT name, folded FROM keys WHERE parent = ?1"
    " UNION ALL SELECT name, folded FROM keys WHERE parent = ?2"
    "  AND folded NOT IN (SELECT folded FROM keys WHERE parent = ?1))"
    " ORDER BY folded LIMIT 1 OFFSET ?3";
constexpr const char* kEnumValues =
    "SELECT name, type, data FROM ("
    " SELECT name, folded, type, data FROM vals WHERE key = ?1"
    " UNION ALL SELECT name, folded, type, data FROM vals WHERE key = ?2"
    "  AND folded NOT IN (SELECT folded FROM vals WHERE key = ?1))"
    " ORDER BY folded LIMIT 1 OFFSET ?3";
constexpr const char* kAllKeys =
    "SELECT name FROM keys WHERE parent = ?1"
    " UNION ALL SELECT name FROM keys WHERE parent = ?2"
    "  AND folded NOT IN (SELECT folded FROM keys WHERE parent = ?1)";
constexpr const char* kAllValues =
    "SELECT name, length(data) FROM vals WHERE key = ?1"
    " UNION ALL SELECT name, length(data) FROM vals WHERE key = ?2"
    "  AND folded NOT IN (SELECT folded FROM vals WHERE key = ?1)";

void BindSides(Statement& statement, const View& view) {
  statement.Bind(1, view.first);
  statement.Bind(2, view.second);
}

DWORD Utf16Length(const std::string& utf8) {
  return static_cast<DWORD>(Utf8ToUtf16(utf8).size());
}

/// Closes the connection when the process exits normally, so that SQLite folds the journal
/// back into the file.
struct CloseAtExit {
  ~CloseAtExit() { RegistryReopen(); }
} close_at_exit;

}  // namespace

LONG RegCreateKeyEx(HKEY key, LPCWSTR sub_key, DWORD /*reserved*/, LPWSTR /*class_name*/, DWORD /*options*/,
                    REGSAM /*sam*/, void* /*security*/, PHKEY result, DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  Path sub;
  LONG rc = ParsePath(sub_key, &sub);
  if (rc != ERROR_SUCCESS) return rc;
  if (sub.empty() && IsPredefined(key)) {
    *result = key;
    if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
  }
  View view;
  bool created = false;
  Connection* opened_on = nullptr;
  rc = RunOnKey(true, key, [&](Connection& c, const View& base) {
    CreateSub(c, base, sub, &view, &created);
    opened_on = &c;
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS) return rc;
  *result = NewHandle(view, *opened_on);
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG RegOpenKeyEx(HKEY key, LPCWSTR sub_key, DWORD /*options*/, REGSAM /*sam*/, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  Path sub;
  LONG rc = ParsePath(sub_key, &sub);
  if (rc != ERROR_SUCCESS) return rc;
  if (sub.empty() && IsPredefined(key)) {
    *result = key;
    return ERROR_SUCCESS;
  }
  View view;
  Connection* opened_on = nullptr;
  rc = ReadSubKey(key, sub, [&](Connection& c, const View& opened) {
    view = opened;
    opened_on = &c;
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS) return rc;
  *result = NewHandle(view, *opened_on);
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  if (IsPredefined(key)) return ERROR_SUCCESS;
  Connection& c = TheConnection();
  {
    std::lock_guard lock(c.handles_mutex);
    if (!c.handles.erase(key)) return ERROR_INVALID_HANDLE;
  }
  delete key;
  return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY key, LPCWSTR value_name, DWORD* /*reserved*/, DWORD* type, BYTE* data,
                     DWORD* data_size) {
  if (data && !data_size) return ERROR_INVALID_PARAMETER;
  Name name;
  LONG rc = ParseValueName(value_name, &name);
  if (rc != ERROR_SUCCESS) return rc;
  return ReadSubKey(key, Path(), [&](Connection& c, const View& view) {
    return WithValue(c, view, name, [&](DWORD stored_type, const BYTE* bytes, DWORD size) {
      return CopyData(stored_type, bytes, size, type, data, data_size);
    });
  });
}

LONG RegSetValueEx(HKEY key, LPCWSTR value_name, DWORD /*reserved*/, DWORD type, const BYTE* data,
                   DWORD data_size) {
  if (!data && data_size) return ERROR_INVALID_PARAMETER;
  Name name;
  LONG rc = ParseValueName(value_name, &name);
  if (rc != ERROR_SUCCESS) return rc;
  return RunOnKey(true, key, [&](Connection& c, View view) {
    SetValue(c, &view, name, type, data, data_size);
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteValue(HKEY key, LPCWSTR value_name) {
  Name name;
  LONG rc = ParseValueName(value_name, &name);
  if (rc != ERROR_SUCCESS) return rc;
  return RunOnKey(true, key, [&](Connection& c, const View& view) {
    bool deleted = false;
    for (int64_t id : {view.first, view.second}) {
      if (!id) continue;
      Statement statement(c, "DELETE FROM vals WHERE key = ?1 AND folded = ?2");
      statement.Bind(1, id);
      statement.Bind(2, name.folded);
      statement.Step();
      deleted |= sqlite3_changes(c.db) > 0;
    }
    return deleted ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

LONG RegDeleteKey(HKEY key, LPCWSTR sub_key) {
  Path sub;
  LONG rc = ParsePath(sub_key, &sub);
  if (rc != ERROR_SUCCESS) return rc;
  return RunOnSubKey(true, key, sub, [&](Connection& c, const View& target) {
    if (target.is_root) return ERROR_ACCESS_DENIED;
    for (int64_t id : {target.first, target.second})
      if (id && HasChildren(c, id)) return ERROR_ACCESS_DENIED;
    for (int64_t id : {target.first, target.second})
      if (id) DeleteKeyRow(c, id);
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteTree(HKEY key, LPCWSTR sub_key) {
  Path sub;
  LONG rc = ParsePath(sub_key, &sub);
  if (rc != ERROR_SUCCESS) return rc;
  return RunOnSubKey(true, key, sub, [&](Connection& c, const View& target) {
    for (int64_t id : {target.first, target.second})
      if (id) DeleteSubtree(c, id, sub.empty());
    return ERROR_SUCCESS;
  });
}

LONG RegEnumKeyEx(HKEY key, DWORD index, LPWSTR name, DWORD* name_size, DWORD* /*reserved*/,
                  LPWSTR class_name, DWORD* class_size, void* /*last_write_time*/) {
  if (!name || !name_size) return ERROR_INVALID_PARAMETER;
  return RunOnKey(false, key, [&](Connection& c, const View& view) {
    Statement statement(c, kEnumKeys);
    BindSides(statement, view);
    statement.Bind(3, index);
    if (!statement.Step()) return ERROR_NO_MORE_ITEMS;
    LONG status = CopyName(statement.Text(0), name, name_size);
    if (status != ERROR_SUCCESS) return status;
    // Keys carry no class.
    if (class_name && class_size && *class_size) class_name[0] = u'\0';
    if (class_size) *class_size = 0;
    return ERROR_SUCCESS;
  });
}

LONG RegEnumValue(HKEY key, DWORD index, LPWSTR value_name, DWORD* value_name_size, DWORD* /*reserved*/,
                  DWORD* type, BYTE* data, DWORD* data_size) {
  if (!value_name || !value_name_size || (data && !data_size)) return ERROR_INVALID_PARAMETER;
  return RunOnKey(false, key, [&](Connection& c, const View& view) {
    Statement statement(c, kEnumValues);
    BindSides(statement, view);
    statement.Bind(3, index);
    if (!statement.Step()) return ERROR_NO_MORE_ITEMS;
    LONG status = CopyName(statement.Text(0), value_name, value_name_size);
    if (status != ERROR_SUCCESS) return status;
    auto [bytes, size] = statement.Blob(2);
    return CopyData(static_cast<DWORD>(statement.Int(1)), bytes, size, type, data, data_size);
  });
}

LONG RegQueryInfoKey(HKEY key, LPWSTR class_name, DWORD* class_size, DWORD* /*reserved*/, DWORD* sub_keys,
                     DWORD* max_sub_key_len, DWORD* max_class_len, DWORD* values, DWORD* max_value_name_len,
                     DWORD* max_value_len, DWORD* security_descriptor, void* /*last_write_time*/) {
  return RunOnKey(false, key, [&](Connection& c, const View& view) {
    DWORD key_count = 0, key_name_max = 0, value_count = 0, value_name_max = 0, value_max = 0;
    {
      Statement statement(c, kAllKeys);
      BindSides(statement, view);
      for (; statement.Step(); ++key_count)
        key_name_max = std::max(key_name_max, Utf16Length(statement.Text(0)));
    }
    {
      Statement statement(c, kAllValues);
      BindSides(statement, view);
      for (; statement.Step(); ++value_count) {
        value_name_max = std::max(value_name_max, Utf16Length(statement.Text(0)));
        value_max = std::max(value_max, static_cast<DWORD>(statement.Int(1)));
      }
    }
    if (class_name && class_size && *class_size) class_name[0] = u'\0';
    if (class_size) *class_size = 0;
    if (sub_keys) *sub_keys = key_count;
    if (max_sub_key_len) *max_sub_key_len = key_name_max;
    if (max_class_len) *max_class_len = 0;
    if (values) *values = value_count;
    if (max_value_name_len) *max_value_name_len = value_name_max;
    if (max_value_len) *max_value_len = value_max;
    if (security_descriptor) *security_descriptor = 0;
    return ERROR_SUCCESS;
  });
}

namespace {

LONG ParseSubValue(LPCWSTR sub_key, LPCWSTR value_name, Path* sub, Name* name) {
  LONG rc = ParsePath(sub_key, sub);
  if (rc != ERROR_SUCCESS) return rc;
  return ParseValueName(value_name, name);
}

/// Creates sub below key when missing and sets one value there, all in one transaction.
LONG SetSubValue(HKEY key, LPCWSTR sub_key, LPCWSTR value_name, DWORD type, const BYTE* data, DWORD size) {
  Path sub;
  Name name;
  LONG rc = ParseSubValue(sub_key, value_name, &sub, &name);
  if (rc != ERROR_SUCCESS) return rc;
  return RunOnKey(true, key, [&](Connection& c, const View& base) {
    View view;
    bool created;
    CreateSub(c, base, sub, &view, &created);
    SetValue(c, &view, name, type, data, size);
    return ERROR_SUCCESS;
  });
}

/// Reads one value below key; use(type, data, size) returns the call's result.
template <typename Use>
LONG GetSubValue(HKEY key, LPCWSTR sub_key, LPCWSTR value_name, Use&& use) {
  Path sub;
  Name name;
  LONG rc = ParseSubValue(sub_key, value_name, &sub, &name);
  if (rc != ERROR_SUCCESS) return rc;
  return ReadSubKey(key, sub, [&](Connection& c, const View& view) { return WithValue(c, view, name, use); });
}

}  // namespace

LONG RegSetString(HKEY key, LPCWSTR sub_key, LPCWSTR value_name, const std::u16string& value) {
  if (value.size() >= std::numeric_limits<DWORD>::max() / sizeof(char16_t)) return ERROR_INVALID_PARAMETER;
  DWORD size = static_cast<DWORD>((value.size() + 1) * sizeof(char16_t));
  return SetSubValue(key, sub_key, value_name, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), size);
}

LONG RegGetString(HKEY key, LPCWSTR sub_key, LPCWSTR value_name, std::u16string* value) {
  if (!value) return ERROR_INVALID_PARAMETER;
  return GetSubValue(key, sub_key, value_name, [&](DWORD type, const BYTE* data, DWORD size) {
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
    std::u16string text(size / sizeof(char16_t), u'\0');
    if (!text.empty()) memcpy(text.data(), data, text.size() * sizeof(char16_t));
    // One terminator is the storage's, not the text's.
    if (!text.empty() && text.back() == u'\0') text.pop_back();
    *value = std::move(text);
    return ERROR_SUCCESS;
  });
}

LONG RegSetDword(HKEY key, LPCWSTR sub_key, LPCWSTR value_name, DWORD value) {
  return SetSubValue(key, sub_key, value_name, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                     sizeof(value));
}

LONG RegGetDword(HKEY key, LPCWSTR sub_key, LPCWSTR value_name, DWORD* value) {
  if (!value) return ERROR_INVALID_PARAMETER;
  return GetSubValue(key, sub_key, value_name, [&](DWORD type, const BYTE* data, DWORD size) {
    if (type != REG_DWORD || size != sizeof(DWORD)) return ERROR_INVALID_DATA;
    memcpy(value, data, sizeof(DWORD));
    return ERROR_SUCCESS;
  });
}

void RegistryReopen() {
  for (Connection* c : {&TheConnection(), &BuildConnection()}) {
    std::lock_guard lock(c->mutex);
    Close(*c);
  }
}

std::string RegistryPath() {
  Connection& c = TheConnection();
  std::lock_guard lock(c.mutex);
  if (c.db && c.pid == getpid()) return c.path;
  return PathFromEnvironment();
}

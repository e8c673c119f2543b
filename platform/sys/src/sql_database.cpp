// The SQL database file over SQLite.
#include "platform/sys/sql_database.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <utility>

namespace {

// The low byte of an extended result code is its primary code, so 266 (10 + 256) is handled as 10,
// SQLITE_IOERR. Rows and completion both become S_OK here; Step tells them apart before it calls
// this.
HRESULT FromSqlite(int code) {
  switch (code & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return S_OK;
    case SQLITE_CANTOPEN:
      return HRESULT_FROM_WIN32(ERROR_CANTOPEN);
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
    case SQLITE_SCHEMA:
      return HRESULT_FROM_WIN32(ERROR_BADDB);
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
    case SQLITE_IOERR:
      return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    case SQLITE_FULL:
      return HRESULT_FROM_WIN32(ERROR_CANTWRITE);
    case SQLITE_CONSTRAINT:
      return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
    case SQLITE_NOMEM:
    case SQLITE_TOOBIG:
      return E_OUTOFMEMORY;
    // This is what a step returns after PastDeadline has stopped it, hence the timeout.
    case SQLITE_INTERRUPT:
      return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    case SQLITE_ERROR:
    case SQLITE_RANGE:
    case SQLITE_MISUSE:
      return E_INVALIDARG;
    default:
      return E_FAIL;
  }
}

// Called by the engine every so many instructions of a guarded connection; nonzero stops the step.
// The step's start is taken at the first look, at most one interval of instructions late.
int PastDeadline(void* data) {
  auto* clock = static_cast<sql_detail::StepClock*>(data);
  const auto now = std::chrono::steady_clock::now();
  // A step number not seen before means a new step: if timed is 6 and step is 7, the time is taken
  // now and the step goes on. Later looks with both at 7 compare against that start.
  if (clock->timed != clock->step) {
    clock->timed = clock->step;
    clock->started = now;
    return 0;
  }
  return now - clock->started > clock->limit ? 1 : 0;
}

// Only the number changes here; reading the time is left to PastDeadline, so a short step may
// never read it. The clock is null on a connection without a guard.
void StartClock(sql_detail::StepClock* clock) {
  if (clock) ++clock->step;
}

// Instructions between two looks at the clock.
constexpr int kInstructionsPerLook = 1000;

}  // namespace

// ---------------------------------------------------------------------------------------------
// SqlStatement

SqlStatement::~SqlStatement() {
  // The engine ignores a null statement, so an empty or moved-from object needs no check. The
  // clock member is released only after this body has run.
  sqlite3_finalize(statement_);
}

// Takes ownership of the statement. The shared clock keeps the progress handler's data alive for a
// statement that outlives its SqlDatabase.
SqlStatement::SqlStatement(sqlite3_stmt* statement, std::shared_ptr<sql_detail::StepClock> clock)
    : statement_(statement),
      clock_(std::move(clock)),
      column_count_(statement ? sqlite3_column_count(statement) : 0) {}

// The source is left with no statement and no columns, so its Bind and Step calls return
// E_INVALIDARG and its column reads give their defaults.
SqlStatement::SqlStatement(SqlStatement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)),
      clock_(std::move(other.clock_)),
      column_count_(std::exchange(other.column_count_, 0)) {}

SqlStatement& SqlStatement::operator=(SqlStatement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(statement_);
    statement_ = std::exchange(other.statement_, nullptr);
    clock_ = std::move(other.clock_);
    column_count_ = std::exchange(other.column_count_, 0);
  }
  return *this;
}

// SQLite counts parameters from 1, while the Column methods count from 0. A statement that has
// been stepped must be Reset before it takes new values.
HRESULT SqlStatement::BindInt64(int index, int64_t value) {
  if (!statement_) return E_INVALIDARG;
  return FromSqlite(sqlite3_bind_int64(statement_, index, value));
}

HRESULT SqlStatement::BindBlob(int index, std::span<const uint8_t> bytes) {
  if (!statement_ || bytes.size() > INT_MAX) return E_INVALIDARG;
  // An empty span may have no data pointer; a blob of length 0 is still a blob, not NULL.
  static const uint8_t kEmpty = 0;
  const void* data = bytes.empty() ? &kEmpty : bytes.data();
  return FromSqlite(
      sqlite3_bind_blob(statement_, index, data, static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
}

// The size is passed on, so the text needs no terminating zero. SQLITE_TRANSIENT makes the engine
// copy it, and the caller's buffer may go once this returns.
HRESULT SqlStatement::BindText(int index, std::string_view text) {
  if (!statement_ || text.size() > INT_MAX) return E_INVALIDARG;
  return FromSqlite(
      sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
}

HRESULT SqlStatement::BindNull(int index) {
  if (!statement_) return E_INVALIDARG;
  return FromSqlite(sqlite3_bind_null(statement_, index));
}

// S_OK means a row is ready and S_FALSE that there are no more. Both pass SUCCEEDED, so a loop
// over rows has to compare with S_OK.
HRESULT SqlStatement::Step() {
  if (!statement_) return E_INVALIDARG;
  StartClock(clock_.get());
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return S_OK;
  if (rc == SQLITE_DONE) return S_FALSE;
  return FromSqlite(rc);
}

void SqlStatement::Reset() {
  // The result is dropped because it only repeats the error of the last step. Bound values survive
  // a reset.
  if (statement_) sqlite3_reset(statement_);
}

int SqlStatement::ColumnCount() const {
  return column_count_;
}

int64_t SqlStatement::ColumnInt64(int column) const {
  // An empty statement has a column count of 0, so this check also keeps a null statement from the
  // engine. A NULL value reads as 0 too; ColumnIsNull tells the difference.
  if (column < 0 || column >= ColumnCount()) return 0;
  return sqlite3_column_int64(statement_, column);
}

// The bytes belong to the engine: the view ends with the next Step or Reset, with the statement,
// or when reading the column as another type converts it.
std::span<const uint8_t> SqlStatement::ColumnBlob(int column) const {
  if (column < 0 || column >= ColumnCount()) return {};
  const void* data = sqlite3_column_blob(statement_, column);
  // Asked for after the value, because fetching the value may convert it and change its size.
  const int size = sqlite3_column_bytes(statement_, column);
  if (!data || size <= 0) return {};
  return {static_cast<const uint8_t*>(data), static_cast<size_t>(size)};
}

std::string SqlStatement::ColumnText(int column) const {
  if (column < 0 || column >= ColumnCount()) return {};
  const unsigned char* text = sqlite3_column_text(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  if (!text || size <= 0) return {};
  // Built from the size, so zeros inside the text are kept.
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
}

// Ask before reading the column in another form: after a conversion the engine no longer defines
// the type it reports. A column out of range counts as null.
bool SqlStatement::ColumnIsNull(int column) const {
  if (column < 0 || column >= ColumnCount()) return true;
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

// ---------------------------------------------------------------------------------------------
// SqlDatabase

SqlDatabase::~SqlDatabase() {
  Close();
}

SqlDatabase::SqlDatabase(SqlDatabase&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), clock_(std::move(other.clock_)) {}

SqlDatabase& SqlDatabase::operator=(SqlDatabase&& other) noexcept {
  if (this != &other) {
    Close();
    db_ = std::exchange(other.db_, nullptr);
    clock_ = std::move(other.clock_);
  }
  return *this;
}

HRESULT SqlDatabase::Open(const std::string& path, Mode mode) {
  // Also drops the clock, so GuardUntrusted has to be called again after every Open. When Open
  // fails the object stays closed.
  Close();
  if (path.empty()) return E_INVALIDARG;
  if (mode != Mode::kCreate) {
    // The engine answers "cannot open" for every reason; a missing file is worth its own code.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    if (!S_ISREG(st.st_mode)) return HRESULT_FROM_WIN32(ERROR_CANTOPEN);
  }
  // Without the engine's mutex, a connection and its statements must not be used by two threads at
  // once.
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
  flags |= mode == Mode::kReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (mode == Mode::kCreate) flags |= SQLITE_OPEN_CREATE;
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The engine usually hands out a handle even when opening fails, and it has to be closed.
    sqlite3_close(db);
    return FromSqlite(rc);
  }
  db_ = db;
  sqlite3_extended_result_codes(db_, 0);
  // Reading the schema touches the first page: a file of another kind fails now.
  HRESULT hr = Execute("SELECT count(*) FROM sqlite_master");
  if (FAILED(hr)) {
    Close();
    return hr;
  }
  return S_OK;
}

void SqlDatabase::Close() {
  // The v2 form lets statements still alive finish first: the engine frees the connection when the
  // last of them is finalized.
  if (db_) sqlite3_close_v2(std::exchange(db_, nullptr));
  clock_.reset();
}

HRESULT SqlDatabase::Execute(std::string_view sql) {
  if (!db_) return E_UNEXPECTED;
  // The view may lack a terminating zero, which sqlite3_exec needs. The text may hold several
  // statements; they share one time limit, and rows they produce are discarded.
  const std::string text(sql);
  StartClock(clock_.get());
  return FromSqlite(sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr));
}

HRESULT SqlDatabase::Prepare(std::string_view sql, SqlStatement* out) {
  if (!out) return E_POINTER;
  *out = SqlStatement();
  if (!db_) return E_UNEXPECTED;
  if (sql.size() > INT_MAX) return E_INVALIDARG;
  sqlite3_stmt* statement = nullptr;
  // The length is given, so no copy is needed. Only the first statement of the text is compiled,
  // and what follows it is ignored.
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(statement);
    return FromSqlite(rc);
  }
  if (!statement) return E_INVALIDARG;  // only blanks or comments
  *out = SqlStatement(statement, clock_);
  return S_OK;
}

HRESULT SqlDatabase::Begin() {
  // A plain BEGIN takes no lock yet; a sharing violation can therefore appear at the first
  // statement that reads or writes.
  return Execute("BEGIN");
}

HRESULT SqlDatabase::Commit() {
  return Execute("COMMIT");
}

HRESULT SqlDatabase::Rollback() {
  return Execute("ROLLBACK");
}

std::string SqlDatabase::LastErrorText() const {
  // Tells of the latest call on this connection, so it must be read before another one. After a
  // failed Open it is empty, since the connection is gone.
  if (!db_ || sqlite3_errcode(db_) == SQLITE_OK) return {};
  return sqlite3_errmsg(db_);
}

// Call it after Open and before Prepare: a statement takes its clock when it is prepared, so an
// earlier one would not start a new time limit at each step.
HRESULT SqlDatabase::GuardUntrusted(size_t max_value_bytes, std::chrono::milliseconds max_step_time) {
  if (!db_) return E_UNEXPECTED;
  if (max_value_bytes == 0 || max_step_time.count() <= 0) return E_INVALIDARG;
  int set = -1;
  int rc = sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &set);
  // The engine writes back the value now in force. If it reports success with another value,
  // FromSqlite gives no failure, and E_FAIL is returned instead.
  if (rc != SQLITE_OK || set != 0) return FAILED(FromSqlite(rc)) ? FromSqlite(rc) : E_FAIL;
  rc = sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, &set);
  if (rc != SQLITE_OK || set != 1) return FAILED(FromSqlite(rc)) ? FromSqlite(rc) : E_FAIL;
  // The engine keeps the bound as an int; a larger request is its own maximum.
  sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, static_cast<int>(std::min<size_t>(max_value_bytes, INT_MAX)));
  auto clock = std::make_shared<sql_detail::StepClock>();
  clock->limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(max_step_time);
  // The handler gets a raw pointer that clock_ then keeps alive. Registering comes first, so a
  // clock from an earlier call is not released while the engine still points to it.
  sqlite3_progress_handler(db_, kInstructionsPerLook, PastDeadline, clock.get());
  clock_ = std::move(clock);
  return S_OK;
}

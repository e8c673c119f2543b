// A small SQL database file: one connection, prepared statements with bound values, rows read
// column by column, and transactions. Errors come back as HRESULTs; the engine's own message
// of the last failure is kept for logs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/com/hresult.h"

struct sqlite3;
struct sqlite3_stmt;

namespace sql_detail {
// The time bound of a guarded connection: each step or run of statements has its own. A step
// only counts itself; the clock is read when the engine looks in during the step, so that the
// many short steps never read it.
struct StepClock {
  std::chrono::steady_clock::duration limit{};
  uint64_t step = 0;       // steps begun
  uint64_t timed = 0;      // the step whose start is known
  std::chrono::steady_clock::time_point started{};
};
}  // namespace sql_detail

/// HRESULTs of the engine's failures:
///   the file is missing (read-only open)           HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
///   the file cannot be opened                      HRESULT_FROM_WIN32(ERROR_CANTOPEN)
///   not a database, or a damaged one               HRESULT_FROM_WIN32(ERROR_BADDB)
///   read-only file, no permission                  HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)
///   busy or locked by another connection           HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)
///   a disk read or write failed, the disk is full  HRESULT_FROM_WIN32(ERROR_READ_FAULT / ERROR_CANTWRITE)
///   a constraint (a duplicate key) was broken      HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS)
///   out of memory, a value over the length bound   E_OUTOFMEMORY
///   a step ran past the time bound (GuardUntrusted) HRESULT_FROM_WIN32(ERROR_TIMEOUT)
///   a bad statement, index or use                  E_INVALIDARG
///   anything else                                  E_FAIL

class SqlStatement {
 public:
  SqlStatement() = default;
  ~SqlStatement();
  SqlStatement(SqlStatement&& other) noexcept;
  SqlStatement& operator=(SqlStatement&& other) noexcept;
  SqlStatement(const SqlStatement&) = delete;
  SqlStatement& operator=(const SqlStatement&) = delete;

  bool IsValid() const { return statement_ != nullptr; }

  /// Binds parameter index (from 1). E_INVALIDARG for an index out of range or a statement
  /// that is not prepared. A blob or text is copied.
  [[nodiscard]] HRESULT BindInt64(int index, int64_t value);
  [[nodiscard]] HRESULT BindBlob(int index, std::span<const uint8_t> bytes);
  [[nodiscard]] HRESULT BindText(int index, std::string_view text);
  [[nodiscard]] HRESULT BindNull(int index);

  /// Runs the statement to its next row: S_OK with a row to read, S_FALSE when it is done,
  /// or the failure's HRESULT.
  [[nodiscard]] HRESULT Step();
  /// Makes the statement ready to run again; the bound values stay.
  void Reset();

  /// The columns of the current row (from 0). A column out of range or NULL reads as 0 or as
  /// empty bytes. The bytes of a blob or text stay valid until the next Step, Reset or read of
  /// the same column in another form.
  int ColumnCount() const;
  int64_t ColumnInt64(int column) const;
  std::span<const uint8_t> ColumnBlob(int column) const;
  std::string ColumnText(int column) const;
  bool ColumnIsNull(int column) const;

 private:
  friend class SqlDatabase;
  SqlStatement(sqlite3_stmt* statement, std::shared_ptr<sql_detail::StepClock> clock);
  sqlite3_stmt* statement_ = nullptr;
  std::shared_ptr<sql_detail::StepClock> clock_;  // set on a guarded connection
  int column_count_ = 0;  // fixed once prepared
};

class SqlDatabase {
 public:
  enum class Mode {
    kReadOnly,   // an existing file, never written
    kReadWrite,  // an existing file
    kCreate,     // created when missing, else opened for writing
  };

  SqlDatabase() = default;
  ~SqlDatabase();
  SqlDatabase(SqlDatabase&& other) noexcept;
  SqlDatabase& operator=(SqlDatabase&& other) noexcept;
  SqlDatabase(const SqlDatabase&) = delete;
  SqlDatabase& operator=(const SqlDatabase&) = delete;

  /// Opens path (a UTF-8 file name). The file's first page is read at once, so a file that is
  /// not a database fails here with ERROR_BADDB and not at the first statement. A connection
  /// already open is closed first. No process-wide or shared state: each object is its own
  /// connection.
  [[nodiscard]] HRESULT Open(const std::string& path, Mode mode);
  void Close();
  bool IsOpen() const { return db_ != nullptr; }

  /// Runs one or more statements that return no rows. E_UNEXPECTED when not open.
  [[nodiscard]] HRESULT Execute(std::string_view sql);
  /// Prepares one statement into *out (replacing what it held).
  [[nodiscard]] HRESULT Prepare(std::string_view sql, SqlStatement* out);

  [[nodiscard]] HRESULT Begin();
  [[nodiscard]] HRESULT Commit();
  [[nodiscard]] HRESULT Rollback();

  /// The engine's text of the last failure of this connection ("" when none).
  std::string LastErrorText() const;

  /// Guards the open connection against a file whose contents are not trusted: the schema may
  /// run no function with side effects from views, triggers or defaults, the file's own
  /// structures cannot be written through SQL, no string or blob (and no row) may be longer than
  /// max_value_bytes, and a step (or Execute) that runs longer than max_step_time stops with
  /// ERROR_TIMEOUT. Statements prepared afterwards carry the time bound. Holds until Close.
  [[nodiscard]] HRESULT GuardUntrusted(size_t max_value_bytes, std::chrono::milliseconds max_step_time);

 private:
  sqlite3* db_ = nullptr;
  std::shared_ptr<sql_detail::StepClock> clock_;
};

/// Begins a transaction and rolls it back at the end of the scope unless Commit succeeded.
class SqlTransaction {
 public:
  explicit SqlTransaction(SqlDatabase& db) : db_(db) { begun_ = SUCCEEDED(db_.Begin()); }
  ~SqlTransaction() {
    if (begun_) (void)db_.Rollback();
  }
  SqlTransaction(const SqlTransaction&) = delete;
  SqlTransaction& operator=(const SqlTransaction&) = delete;

  bool begun() const { return begun_; }
  [[nodiscard]] HRESULT Commit() {
    if (!begun_) return E_UNEXPECTED;
    HRESULT hr = db_.Commit();
    if (SUCCEEDED(hr)) begun_ = false;
    return hr;
  }

 private:
  SqlDatabase& db_;
  bool begun_ = false;
};

// The SQL database file: opening by mode, statements with bound values, transactions.
#include "platform/sys/sql_database.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class SqlDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvo-sql-XXXXXX").string();
    // mkdtemp fills in the X characters of pattern in place, so the name is copied to folder_ only
    // afterwards.
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    folder_ = pattern;
  }
  // Databases and statements local to a test body are already destroyed when this runs, so no test
  // still has a file open in the folder.
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string PathOf(const char* name) const { return folder_ + "/" + name; }

  /// A database holding one table t(a INTEGER, b BLOB) with the given rows.
  std::string MakeDatabase(const std::vector<std::pair<int64_t, std::vector<uint8_t>>>& rows) {
    // The name is fixed and CREATE TABLE has no IF NOT EXISTS, so a second call within one test
    // would fail its expectations.
    const std::string path = PathOf("rows.db");
    SqlDatabase db;
    EXPECT_EQ(S_OK, db.Open(path, SqlDatabase::Mode::kCreate));
    EXPECT_EQ(S_OK, db.Execute("CREATE TABLE t(a INTEGER PRIMARY KEY, b BLOB)"));
    // Declared after db, so it is destroyed before the connection it was prepared on.
    SqlStatement insert;
    EXPECT_EQ(S_OK, db.Prepare("INSERT INTO t VALUES(?, ?)", &insert));
    for (const auto& [a, b] : rows) {
      // Parameters are numbered from 1, while the Column calls count from 0.
      EXPECT_EQ(S_OK, insert.BindInt64(1, a));
      EXPECT_EQ(S_OK, insert.BindBlob(2, b));
      // S_FALSE means the statement finished without a row, which is success for an INSERT. SQLite
      // refuses new bindings on a statement that has been stepped and not reset, so Reset has to
      // come before the next round.
      EXPECT_EQ(S_FALSE, insert.Step());
      insert.Reset();
    }
    return path;
  }

  std::string folder_;
};

TEST_F(SqlDatabaseTest, OpenFailsWithACodePerCause) {
  // The file exists but has no SQLite header. SQLite itself looks at the header only on the first
  // read, so expecting ERROR_BADDB from Open means that Open has to touch the contents too.
  std::ofstream(PathOf("text.db"), std::ios::binary) << std::string(4096, 'x');
  std::filesystem::create_directory(PathOf("folder.db"));
  struct Case {
    const char* name;
    SqlDatabase::Mode mode;
    HRESULT expected;
  } cases[] = {
      {"missing.db", SqlDatabase::Mode::kReadOnly, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"missing.db", SqlDatabase::Mode::kReadWrite, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"text.db", SqlDatabase::Mode::kReadOnly, HRESULT_FROM_WIN32(ERROR_BADDB)},
      {"folder.db", SqlDatabase::Mode::kReadOnly, HRESULT_FROM_WIN32(ERROR_CANTOPEN)},
      {"no-such-folder/x.db", SqlDatabase::Mode::kCreate, HRESULT_FROM_WIN32(ERROR_CANTOPEN)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SqlDatabase db;
    // kCreate makes a file but not the folder above it, hence ERROR_CANTOPEN for the last case.
    EXPECT_EQ(c.expected, db.Open(PathOf(c.name), c.mode));
    EXPECT_FALSE(db.IsOpen());
  }
  // Two cases tried this name, read-only and read-write. Neither may leave a new file behind.
  EXPECT_FALSE(std::filesystem::exists(PathOf("missing.db")));
}

TEST_F(SqlDatabaseTest, RowsComeBackWithTheirBytesInOrder) {
  // The zero in the middle would cut the value to one byte if its length were found by looking for
  // a terminator.
  const std::vector<uint8_t> with_zero = {1, 0, 2};
  // Rows go in as 2, 1, 3. The bound value 2 leaves out row 1, so the steps give 2, then 3, then
  // S_FALSE.
  const std::string path = MakeDatabase({{2, with_zero}, {1, {}}, {3, {0xFF}}});
  SqlDatabase db;
  ASSERT_EQ(S_OK, db.Open(path, SqlDatabase::Mode::kReadOnly));
  SqlStatement select;
  ASSERT_EQ(S_OK, db.Prepare("SELECT a, b FROM t WHERE a >= ? ORDER BY a", &select));
  ASSERT_EQ(S_OK, select.BindInt64(1, 2));
  ASSERT_EQ(S_OK, select.Step());
  EXPECT_EQ(2, select.ColumnInt64(0));
  // SQLite keeps column memory only until the next step or reset, so the bytes are compared before
  // Step is called again.
  auto bytes = select.ColumnBlob(1);
  EXPECT_EQ(with_zero, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  ASSERT_EQ(S_OK, select.Step());
  EXPECT_EQ(3, select.ColumnInt64(0));
  EXPECT_EQ(S_FALSE, select.Step());
  // Columns out of range read as nothing rather than failing.
  EXPECT_EQ(0, select.ColumnInt64(7));
  EXPECT_TRUE(select.ColumnBlob(-1).empty());
  // Run again from the start with the same binding.
  select.Reset();
  ASSERT_EQ(S_OK, select.Step());
  EXPECT_EQ(2, select.ColumnInt64(0));
}

TEST_F(SqlDatabaseTest, ReadOnlyRefusesWritesAndBadStatementsAreInvalidArguments) {
  const std::string path = MakeDatabase({{1, {1}}});
  SqlDatabase db;
  ASSERT_EQ(S_OK, db.Open(path, SqlDatabase::Mode::kReadOnly));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), db.Execute("DELETE FROM t"));
  SqlStatement statement;
  // A syntax error shows up at Prepare, before anything runs, and leaves the statement invalid.
  // The same object can still be prepared again below.
  EXPECT_EQ(E_INVALIDARG, db.Prepare("SELEC nothing", &statement));
  EXPECT_FALSE(statement.IsValid());
  EXPECT_NE("", db.LastErrorText());
  ASSERT_EQ(S_OK, db.Prepare("SELECT a FROM t WHERE a = ?", &statement));
  // The statement has a single parameter, so index 2 is out of range.
  EXPECT_EQ(E_INVALIDARG, statement.BindInt64(2, 1));
}

TEST_F(SqlDatabaseTest, DuplicateKeyIsAConstraintFailure) {
  const std::string path = MakeDatabase({{1, {1}}});
  SqlDatabase db;
  ASSERT_EQ(S_OK, db.Open(path, SqlDatabase::Mode::kReadWrite));
  // Key 1 is already in the table. The constraint failure comes back as ERROR_ALREADY_EXISTS,
  // which lets a caller tell a duplicate from other failures.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), db.Execute("INSERT INTO t VALUES(1, x'00')"));
}

TEST_F(SqlDatabaseTest, TransactionRollsBackUnlessCommitted) {
  const std::string path = MakeDatabase({});
  SqlDatabase db;
  ASSERT_EQ(S_OK, db.Open(path, SqlDatabase::Mode::kReadWrite));
  {
    // This scope ends without Commit, so the destructor has to undo the insert of row 1.
    SqlTransaction transaction(db);
    ASSERT_TRUE(transaction.begun());
    ASSERT_EQ(S_OK, db.Execute("INSERT INTO t VALUES(1, x'01')"));
  }
  {
    SqlTransaction transaction(db);
    ASSERT_EQ(S_OK, db.Execute("INSERT INTO t VALUES(2, x'02')"));
    ASSERT_EQ(S_OK, transaction.Commit());
    // The first Commit ended the transaction, so a second one has nothing left to commit and must
    // say so.
    EXPECT_EQ(E_UNEXPECTED, transaction.Commit());
  }
  SqlStatement count;
  // group_concat puts all the keys in one text: "2" means only the committed row stayed, while a
  // missing rollback would give "1,2". An aggregate without GROUP BY yields one row even for an
  // empty table, so Step returns S_OK either way.
  ASSERT_EQ(S_OK, db.Prepare("SELECT group_concat(a) FROM t", &count));
  ASSERT_EQ(S_OK, count.Step());
  EXPECT_EQ("2", count.ColumnText(0));
}

TEST_F(SqlDatabaseTest, AGuardedConnectionBoundsValuesTimeAndSchemaWrites) {
  const std::string path = MakeDatabase({{1, std::vector<uint8_t>(100, 7)}, {2, std::vector<uint8_t>(10, 7)}});
  SqlDatabase db;
  ASSERT_EQ(S_OK, db.Open(path, SqlDatabase::Mode::kReadWrite));
  // Values are limited to 64 bytes and running time to 50 ms. Of the stored rows, the one of 10
  // bytes fits and the one of 100 does not; zeroblob(65) is just one byte over.
  ASSERT_EQ(S_OK, db.GuardUntrusted(64, std::chrono::milliseconds(50)));
  struct Case {
    const char* name;
    const char* sql;
    HRESULT expected;
  } cases[] = {
      {"a value within the bound", "SELECT b FROM t WHERE a = 2", S_OK},
      {"a stored value over the bound", "SELECT b FROM t WHERE a = 1", E_OUTOFMEMORY},
      {"a value made over the bound", "SELECT zeroblob(65)", E_OUTOFMEMORY},
      {"a statement that never ends",
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n",
       HRESULT_FROM_WIN32(ERROR_TIMEOUT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SqlStatement statement;
    // Preparing succeeds for every case, even the endless query. The bounds take effect when the
    // statement is stepped.
    ASSERT_EQ(S_OK, db.Prepare(c.sql, &statement));
    const auto start = std::chrono::steady_clock::now();
    const HRESULT hr = statement.Step();
    // Any success code counts as S_OK, while a failure has to match exactly.
    EXPECT_EQ(c.expected, FAILED(hr) ? hr : S_OK);
    // Five seconds is far above the 50 ms limit, so a slow machine does not fail the test but an
    // unbounded query does.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  // The file's own structures cannot be rewritten through SQL.
  (void)db.Execute("PRAGMA writable_schema=ON");
  EXPECT_NE(S_OK, db.Execute("UPDATE sqlite_master SET sql = 'CREATE TABLE t(x)' WHERE name = 't'"));
  // The bound goes with the connection: once closed and opened again, nothing is bounded.
  ASSERT_EQ(S_OK, db.Open(path, SqlDatabase::Mode::kReadOnly));
  SqlStatement statement;
  ASSERT_EQ(S_OK, db.Prepare("SELECT b FROM t WHERE a = 1", &statement));
  EXPECT_EQ(S_OK, statement.Step());
}

TEST(SqlDatabaseClosedTest, EveryCallOnAClosedDatabaseFailsPlainly) {
  SqlDatabase db;
  SqlStatement statement;
  EXPECT_EQ(E_UNEXPECTED, db.Execute("SELECT 1"));
  EXPECT_EQ(E_UNEXPECTED, db.Prepare("SELECT 1", &statement));
  // The null output is reported even though the database is closed too, so that check comes before
  // the one for an open connection.
  EXPECT_EQ(E_POINTER, db.Prepare("SELECT 1", nullptr));
  EXPECT_EQ(E_INVALIDARG, statement.Step());
  EXPECT_EQ(E_INVALIDARG, db.Open("", SqlDatabase::Mode::kCreate));
  EXPECT_EQ("", db.LastErrorText());
}

}  // namespace

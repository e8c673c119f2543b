// Damaged manuals: each gives a clear error from the reader and nothing is read out of bounds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "interfaces/zerror/zerror.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/sql_database.h"
#include "testing/hr_matchers.h"
#include "testing/registry_sandbox.h"
#include "zlvmig/src/manual_format.h"
#include "zlvmig/src/zlv_database.h"
#include "zlvmig/tests/manual_fixture.h"

namespace zelvo::zlvmig {
namespace {

class DamagedManualTest : public testing::ReaderTest {};

// The object at address 1 and what is wrong around it.
struct Damage {
  const char* name;
  // JSON whose records take the addresses from 2 on, which the members lists in sets rely on.
  // Empty when the object alone is enough.
  const char* records;  // after the object
  const char* sets;
  std::function<HRESULT(ZZLVDatabase&)> read;
  int status;            // the status the error carries
  const char* tamper{};  // SQL run on the built file, as a damaged or hostile file would hold
};

// Runs sql on the database file of the manual in folder.
void Tamper(const std::string& folder, const char* sql) {
  // The database object is local, so it is gone before the reader opens the same file. A failed
  // ASSERT_HR leaves only this function; the calling test goes on.
  SqlDatabase file;
  ASSERT_HR(S_OK, file.Open(folder + "/ZELVO" + std::string(kDatabaseSuffix), SqlDatabase::Mode::kReadWrite));
  ASSERT_HR(S_OK, file.Execute(sql)) << file.LastErrorText();
}

HRESULT ReadText(ZZLVDatabase& db) {
  BOOL is_html = FALSE;
  ComPtr<IStream> stream;
  return db.GetText(1, kTextBlockSet, true, &is_html, stream.Out());
}

HRESULT ReadLines(ZZLVDatabase& db) {
  Bstr text;
  return db.ReadLines(1, 20004, text.Out());
}

HRESULT WalkMembers(ZZLVDatabase& db) {
  DbAddress member = 0;
  HRESULT hr = db.FirstMember(1, 20024, &member);
  // Bounded only by the check under test; a walk that never ends fails the test by its size.
  for (int steps = 0; SUCCEEDED(hr) && member; ++steps) {
    // Not the ZLV_E_FAIL the test waits for, so a walk cut off here cannot pass for a cycle the
    // reader found.
    if (steps == 100) return E_UNEXPECTED;
    hr = db.NextMember(member, 20024, &member);
  }
  return hr;
}

// The same walk with the members of another owner (address 4) of that set walked at every step,
// as a walk of a tree does.
HRESULT WalkMembersNested(ZZLVDatabase& db) {
  DbAddress member = 0;
  HRESULT hr = db.FirstMember(1, 20024, &member);
  for (int steps = 0; SUCCEEDED(hr) && member; ++steps) {
    if (steps == 100) return E_UNEXPECTED;
    // The inner walk starts and ends between any two steps of the outer one, so the reader must
    // still notice the outer cycle after another walk of the same set. A failure of the inner
    // walk, whose set has no cycle, is turned into E_UNEXPECTED so that it cannot pass for the
    // expected error.
    DbAddress inner = 0;
    for (hr = db.FirstMember(4, 20024, &inner); SUCCEEDED(hr) && inner;)
      hr = db.NextMember(inner, 20024, &inner);
    if (FAILED(hr)) return E_UNEXPECTED;
    hr = db.NextMember(member, 20024, &member);
  }
  return hr;
}

// Each entry breaks one rule and leaves the rest whole, so the status names that rule. In the
// first, the counter claims 4100 where the text is only "{corto}". In the cycles, the members 2,
// 3, 2 lead from 3 back to 2. In the nested one, address 4 is itself a plain record that owns a
// second set with the member 5. Address 77 is never built.
const Damage kDamages[] = {
    {"a counter larger than the chain", R"({"text": {"owner": 1, "rtf": "{corto}", "counter": 4100}})", "",
     ReadText, kStatusTextDamaged},
    {"a counter that is no number",
     R"({"type": 10005, "size": 2048, "fields": [{"at": 0, "text": "12a4567 "}]})",
     R"({"set": 20013, "owner": 1, "members": [2]})", ReadText, kStatusTextDamaged},
    {"a counter shorter than its own header", R"({"text": {"owner": 1, "rtf": "", "counter": 3}})", "",
     ReadText, kStatusTextDamaged},
    {"a block shorter than a block", R"({"type": 10005, "hex": "303030303031302020"})",
     R"({"set": 20013, "owner": 1, "members": [2]})", ReadText, kStatusRecordDamaged},
    {"a line record shorter than a line", R"({"type": 10004, "hex": "41"})",
     R"({"set": 20004, "owner": 1, "members": [2]})", ReadLines, kStatusRecordDamaged},
    {"a line set that comes back on itself",
     R"({"type": 10004, "size": 81, "fields": [{"at": 0, "text": "a"}]}, {"type": 10004, "size": 81})",
     R"({"set": 20004, "owner": 1, "members": [2, 3, 2]})", ReadLines, kStatusSetCycle},
    {"a set cycle", R"({"type": 10021, "size": 4}, {"type": 10021, "size": 4})",
     R"({"set": 20024, "owner": 1, "members": [2, 3, 2, 3]})", WalkMembers, kStatusSetCycle},
    {"a set cycle with other walks between",
     R"({"type": 10021, "size": 4}, {"type": 10021, "size": 4}, {"type": 10021, "size": 4}, {"type": 10021, "size": 4})",
     R"({"set": 20024, "owner": 1, "members": [2, 3, 2, 3]}, {"set": 20024, "owner": 4, "members": [5]})",
     WalkMembersNested, kStatusSetCycle},
    {"a member with no record", "", R"({"set": 20004, "owner": 1, "members": [77]})", ReadLines,
     kStatusBadAddress},
    {"an object record shorter than its type's layout", R"({"type": 10003, "hex": "0100000041"})", "",
     [](ZZLVDatabase& db) {
       std::vector<uint8_t> bytes;
       return db.ReadRecord(2, &bytes);
     },
     kStatusRecordDamaged},
    {"an object record shorter than its type's layout, with no layouts in the file",
     R"({"type": 10003, "hex": "0100000041"})", "",
     [](ZZLVDatabase& db) {
       // The same short record with the layouts rows deleted: it must be refused even when the
       // file no longer says how long such a record is.
       std::vector<uint8_t> bytes;
       return db.ReadRecord(2, &bytes);
     },
     kStatusRecordDamaged, "DELETE FROM layouts"},
    {"a line record shorter than a line, with a layout that claims less",
     R"({"type": 10004, "hex": "41"})", R"({"set": 20004, "owner": 1, "members": [2]})", ReadLines,
     kStatusRecordDamaged, "UPDATE layouts SET size = 1 WHERE type = 10004"},
    {"a missing infgral.dat", "", "",
     [](ZZLVDatabase& db) {
       Bstr roots;
       return db.ReadRoots(roots.Out());
     },
     kStatusFileMissing},
};

TEST_F(DamagedManualTest, EachDamageIsAClearErrorWithItsStatus) {
  int n = 0;
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.name);
    std::string records = R"({"object": {"type": 0, "group": 1, "name": "P"}})";
    // The comma goes in only with further records, since an empty element would spoil the JSON.
    if (*d.records) records += std::string(", ") + d.records;
    // A version record out of the way of the addresses the damages use.
    records += R"(, {"address": 900, "version": 1536})";
    const std::string json = "{\"records\": [" + records + "], \"sets\": [" + d.sets + "]}";
    const std::string folder = Build(json, "m" + std::to_string(n++));
    if (d.tamper) Tamper(folder, d.tamper);
    ZZLVDatabase db;
    // Opening must succeed even with changed layouts rows: these damages are met only when the
    // damaged part is read.
    ASSERT_HR(S_OK, db.Open(Folder(folder).Get()));
    // Clears the thread's error object, so a text left by an earlier case cannot satisfy the
    // search for the status number.
    SetErrorInfo(0, nullptr);
    EXPECT_HR(ZLV_E_FAIL, d.read(db));
    EXPECT_NE(std::string::npos, ErrorText().find(std::to_string(d.status))) << ErrorText();
    // The reader goes on working after the failure.
    EXPECT_EQ(1536, db.GetVersion());
    DbAddress address = 0;
    // Finds the object by the type 0, group 1 and name "P" it was built with, which shows that the
    // failed read did not spoil key lookups.
    EXPECT_HR(S_OK, db.FindFirstByKey(0, 1, "P", &address));
    EXPECT_EQ(1u, address);
  }
}

// A set's members are read as lines whatever their type: an empty record of a type without a
// layout, first among them, is an empty line, read without touching its (absent) bytes.
TEST_F(DamagedManualTest, AnEmptyRecordAmongTheLinesIsAnEmptyLine) {
  const std::string folder = Build(R"({"records": [{"object": {"type": 0, "group": 1, "name": "P"}},
      {"type": 10024, "hex": ""}, {"type": 10004, "size": 81, "fields": [{"at": 0, "text": "a"}]},
      {"type": 10004, "size": 81, "fields": [{"at": 0, "text": "b"}]}],
    "sets": [{"set": 20004, "owner": 1, "members": [2, 3, 4]}]})");
  ZZLVDatabase db;
  ASSERT_HR(S_OK, db.Open(Folder(folder).Get()));
  Bstr text;
  ASSERT_HR(S_OK, db.ReadLines(1, 20004, text.Out()));
  // The line "a" is filled up to 80 columns before "b" follows, and the last line loses its
  // trailing blanks. The empty record in front adds nothing, not even 80 blanks.
  EXPECT_EQ("a" + std::string(79, ' ') + "b", testing::Utf8(text));
}

TEST_F(DamagedManualTest, FilesThatAreNoManualAreRefused) {
  struct Case {
    const char* name;
    // A std::string and not a char pointer, because the third case holds a zero byte. That case is
    // 16 bytes of SQLite's signature and 84 of 0xFF, together the 100 bytes of a database header.
    std::string bytes;
  } cases[] = {
      {"text", "este archivo no es un manual"},
      {"empty", ""},
      {"a database header and nothing after it",
       std::string("SQLite format 3\0", 16) + std::string(84, '\xFF')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = root_ + "/" + c.name;
    std::filesystem::create_directories(folder);
    // The file has the name the reader looks for, so it is refused for its content and not as
    // missing. The temporary stream closes at the end of this statement, before Open.
    std::ofstream(folder + "/ZELVO" + std::string(kDatabaseSuffix), std::ios::binary) << c.bytes;
    ZZLVDatabase db;
    SetErrorInfo(0, nullptr);
    EXPECT_HR(ZLV_E_FAIL, db.Open(Folder(folder).Get()));
    EXPECT_NE(std::string::npos, ErrorText().find(std::to_string(kStatusNotAManual))) << ErrorText();
    EXPECT_FALSE(db.is_open());
  }
}

TEST_F(DamagedManualTest, ManualsWhoseSchemaOrKeysDifferAreRefused) {
  // Most of these files would still answer queries: the view shows the same rows as the renamed
  // table, and the trigger has not fired yet. They are refused because the schema must match
  // exactly, with nothing added, dropped or replaced. The last case keeps the schema but gives an
  // address a second key in field 53.
  struct Case {
    const char* name;
    const char* sql;
  } cases[] = {
      {"records is a view", "ALTER TABLE records RENAME TO stored; CREATE VIEW records AS SELECT * FROM stored"},
      {"a trigger", "CREATE TRIGGER t AFTER INSERT ON layouts BEGIN DELETE FROM records; END"},
      {"a table more", "CREATE TABLE more(x)"},
      {"an index less", "DROP INDEX records_by_type"},
      {"a column more", "ALTER TABLE layouts ADD COLUMN note TEXT"},
      {"a record with two keys in the key field",
       "INSERT INTO keys SELECT field, x'00', address FROM keys WHERE field = 53"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder =
        Build(R"({"records": [{"object": {"type": 0, "group": 1, "name": "P"}}]})", "s" + std::to_string(n++));
    Tamper(folder, c.sql);
    ZZLVDatabase db;
    SetErrorInfo(0, nullptr);
    // Here the refusal comes from Open itself, with the same status as a file that is no database,
    // and the reader is left closed.
    EXPECT_HR(ZLV_E_FAIL, db.Open(Folder(folder).Get()));
    EXPECT_NE(std::string::npos, ErrorText().find(std::to_string(kStatusNotAManual))) << ErrorText();
    EXPECT_FALSE(db.is_open());
  }
}

}  // namespace
}  // namespace zelvo::zlvmig

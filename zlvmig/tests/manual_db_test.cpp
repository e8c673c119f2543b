// The manual run time: statuses and currency as the reader relies on them.
#include "zlvmig/src/manual_db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "zlvmig/src/manual_format.h"
#include "zlvmig/tests/manual_fixture.h"

namespace zelvo::zlvmig {
namespace {

using testing::ManualFolderTest;

// Drives the manual database through its status codes, one current record and per-set positions,
// on small manuals built from JSON. Each test opens a task, then the database, then moves the
// current record and reads back where it landed. Set walks also depend on an owner or member
// position taken from the current record, which is why most steps come in a fixed order. The last
// tests turn to the writer, which must leave the old file alone until it finishes, and to the byte
// order of keys and numbers.
constexpr char kManual[] = R"({
  "records": [
    {"address": 1, "object": {"type": 1, "group": 0, "name": "A"}},
    {"address": 2, "object": {"type": 1, "group": 0, "name": "B"}},
    {"address": 3, "object": {"type": 1, "group": 0, "name": "C"}},
    {"address": 10, "type": 10021, "size": 4},
    {"address": 11, "type": 10021, "size": 4},
    {"address": 12, "type": 10021, "size": 4}
  ],
  "sets": [
    {"set": 20024, "owner": 1, "members": [10, 11]},
    {"set": 20024, "owner": 2, "members": [12]}
  ]
})";

// Adds an open task and database to the temporary folder. Tests that check opening itself, or need
// another manual, skip Open() and call db_ directly.
class ManualDbTest : public ManualFolderTest {
 protected:
  void Open() {
    const std::string folder = Build(kManual);
    ASSERT_EQ(kStatusOkay, db_.OpenTask());
    ASSERT_EQ(kStatusOkay, db_.OpenDatabase(folder + "/ZELVO", "o"));
  }
  /// Makes owner the owner of set and finds its first member: the member's address, or 0.
  DbAddress FirstMemberOf(DbAddress owner, int set) {
    // The order matters: the owner position is taken from the current record, and the first member
    // is looked up from the owner position. Any failure gives 0, which MakeCurrent refuses as an
    // address, so it cannot be mistaken for a member and can end a loop.
    if (db_.MakeCurrent(owner) != kStatusOkay || db_.SetOwnerFromCurrent(set) != kStatusOkay ||
        db_.FindFirstMember(set) != kStatusOkay)
      return 0;
    return Current();
  }
  DbAddress Current() {
    // The status is dropped, so starting from 0 makes a call that writes nothing come back as 0.
    DbAddress address = 0;
    db_.CurrentAddress(&address);
    return address;
  }
  ManualDb db_;
};

// Climbs through the states one at a time: no task, task without database, open database without
// current record. The missing task is reported ahead of the missing file, since root_ holds no
// manual at the first OpenDatabase.
TEST_F(ManualDbTest, EveryOperationNeedsAnOpenTaskAndDatabase) {
  std::vector<uint8_t> bytes;
  EXPECT_EQ(kStatusNoTask, db_.MakeCurrent(1));
  EXPECT_EQ(kStatusNoTask, db_.OpenDatabase(root_ + "/ZELVO", "o"));
  ASSERT_EQ(kStatusOkay, db_.OpenTask());
  // Opening a second task gives the same status as having none, and the task already open stays
  // usable.
  EXPECT_EQ(kStatusNoTask, db_.OpenTask());
  EXPECT_EQ(kStatusNoDatabase, db_.ReadCurrent(&bytes));
  EXPECT_EQ(kStatusFileMissing, db_.OpenDatabase(root_ + "/ZELVO", "o"));
  const std::string folder = Build(kManual);
  // The folder is good here, so only the mode argument can be refused. The refusal leaves no
  // database open, or the next call could not succeed.
  EXPECT_EQ(kStatusBadArgument, db_.OpenDatabase(folder + "/ZELVO", "x"));
  ASSERT_EQ(kStatusOkay, db_.OpenDatabase(folder + "/ZELVO", "o"));
  // As with tasks, a second open is answered with the status for having no database.
  EXPECT_EQ(kStatusNoDatabase, db_.OpenDatabase(folder + "/ZELVO", "o"));
  EXPECT_EQ(kStatusNoCurrent, db_.ReadCurrent(&bytes));
  EXPECT_EQ(kStatusBadAddress, db_.MakeCurrent(0));
  EXPECT_EQ(kStatusNoOwner, db_.FindFirstMember(20024));
  // The database is still open at this point; closing the task does not need it closed first.
  EXPECT_EQ(kStatusOkay, db_.CloseTask());
  EXPECT_EQ(kStatusNoTask, db_.CloseTask());
}

TEST_F(ManualDbTest, NestedWalksOfOneSetKeepTheirOwnPlaces) {
  Open();
  // Walk owner 1's members; between its two members walk owner 2's, as a tree walk does.
  EXPECT_EQ(10u, FirstMemberOf(1, 20024));
  // This walk takes over the one position that set 20024 has, so the place in owner 1's walk is
  // now known only by its member, 10.
  EXPECT_EQ(12u, FirstMemberOf(2, 20024));
  EXPECT_EQ(kStatusEnd, db_.FindNextMember(20024));
  // Back to owner 1's walk through its member.
  ASSERT_EQ(kStatusOkay, db_.MakeCurrent(10));
  // Restores both the owner and the place from record 10, so the next member is 11 rather than the
  // end that owner 2's walk had reached.
  ASSERT_EQ(kStatusOkay, db_.SetMemberFromCurrent(20024));
  ASSERT_EQ(kStatusOkay, db_.FindNextMember(20024));
  EXPECT_EQ(11u, Current());
  EXPECT_EQ(kStatusEnd, db_.FindNextMember(20024));
  // A record in no set of that number.
  ASSERT_EQ(kStatusOkay, db_.MakeCurrent(3));
  EXPECT_EQ(kStatusNotMember, db_.SetMemberFromCurrent(20024));
  EXPECT_EQ(kStatusNotMember, db_.FindOwner(20024));
  // Starts at -1 so that the 0 expected below must have been written by the call.
  int32_t count = -1;
  // Record 3 can be made an owner though it has no members. The set is then empty, with a count of
  // 0 and kStatusEnd, which differs from the kStatusNotMember given when it is asked for as a
  // member.
  ASSERT_EQ(kStatusOkay, db_.SetOwnerFromCurrent(20024));
  EXPECT_EQ(kStatusOkay, db_.CountMembers(20024, &count));
  EXPECT_EQ(0, count);
  EXPECT_EQ(kStatusEnd, db_.FindFirstMember(20024));
}

TEST_F(ManualDbTest, KeyNotFoundLeavesTheCurrentRecordAndPositionsBeforeTheNextKey) {
  Open();
  ASSERT_EQ(kStatusOkay, db_.MakeCurrent(3));
  // "AB" sorts after "A" (record 1) and before "B" (record 2), so the key position falls between
  // them while record 3 stays current.
  EXPECT_EQ(kStatusNotFound, db_.FindKey(kObjectKeyField, EncodeObjectKey(1, 0, "AB")));
  EXPECT_EQ(3u, Current());
  // The record has not moved since the key position was set: the walk goes on from there.
  ASSERT_EQ(kStatusOkay, db_.FindNextKey(kObjectKeyField));
  // Going on from the current record, 3, would have found no further key; landing on 2 shows that
  // the key position was used.
  EXPECT_EQ(2u, Current());
  ASSERT_EQ(kStatusOkay, db_.FindNextKey(kObjectKeyField));
  EXPECT_EQ(3u, Current());
  EXPECT_EQ(kStatusNotFound, db_.FindNextKey(kObjectKeyField));
  // Another key field holds nothing.
  EXPECT_EQ(kStatusNotFound, db_.FindKey(54, EncodeObjectKey(1, 0, "A")));
}

TEST_F(ManualDbTest, RecordsOfATypeComeInAddressOrder) {
  Open();
  std::vector<DbAddress> found;
  for (int status = db_.FindFirstOfType(10021); status == kStatusOkay; status = db_.FindNextOfType())
    found.push_back(Current());
  EXPECT_EQ((std::vector<DbAddress>{10, 11, 12}), found);
  EXPECT_EQ(kStatusNotFound, db_.FindFirstOfType(10999));
  // The failed search for 10999 leaves no walk to continue, so this must not pick up the finished
  // walk of 10021.
  EXPECT_EQ(kStatusNotFound, db_.FindNextOfType());
  int type = 0;
  ASSERT_EQ(kStatusOkay, db_.MakeCurrent(2));
  EXPECT_EQ(kStatusOkay, db_.CurrentType(&type));
  EXPECT_EQ(kObjectRecordType, type);
}

// The names in folder and the bytes of its database file.
std::pair<std::vector<std::string>, std::string> FolderState(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no defined order; without sorting, two equal folders could compare as
  // different.
  std::sort(names.begin(), names.end());
  std::ifstream in(ManualDatabaseFile(folder + "/ZELVO"), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return {names, bytes.str()};
}

TEST_F(ManualDbTest, AWriteReplacesTheFileOnlyWhenItFinishes) {
  const std::string folder = Build(kManual);
  const std::string file = ManualDatabaseFile(folder + "/ZELVO");
  const auto before = FolderState(folder);
  const std::vector<uint8_t> record(kObjectRecordSize, 0);
  {
    // Given up after a failure: the old file stays, and nothing else is left in the folder.
    ManualWriter writer;
    ASSERT_EQ(S_OK, writer.Create(file));
    ASSERT_EQ(S_OK, writer.AddRecord(1, kObjectRecordType, record));
    // Address 1 is already taken, so the second record is refused. The writer then goes out of
    // scope without Finish().
    EXPECT_NE(S_OK, writer.AddRecord(1, kObjectRecordType, record));
  }
  EXPECT_EQ(before, FolderState(folder));
  ManualWriter writer;
  ASSERT_EQ(S_OK, writer.Create(file));
  ASSERT_EQ(S_OK, writer.AddRecord(7, kObjectRecordType, record));
  ASSERT_EQ(S_OK, writer.Finish());
  const auto after = FolderState(folder);
  // The same names show that no temporary file was left beside the database; the bytes must differ
  // because the contents were replaced.
  EXPECT_EQ(before.first, after.first);
  EXPECT_NE(before.second, after.second);
  ManualContents contents;
  ASSERT_EQ(S_OK, ReadManualContents(file, &contents));
  // The six records of the old manual are gone: a finished write replaces and does not merge.
  ASSERT_EQ(1u, contents.records.size());
  EXPECT_EQ(7u, contents.records[0].address);
}

TEST_F(ManualDbTest, ALaterEntryOfASetAndOwnerAddsItsMembersAfterTheEarlierOnes) {
  // Another set of the same owner between the two entries keeps its own places.
  const std::string folder = Build(R"({
    "records": [{"address": 1, "version": 1}, {"address": 2, "version": 2}, {"address": 3, "version": 3},
                {"address": 4, "version": 4}],
    "sets": [{"set": 20030, "owner": 1, "members": [2, 3]}, {"set": 20031, "owner": 1, "members": [4]},
             {"set": 20030, "owner": 1, "members": [4]}]
  })");
  ASSERT_EQ(kStatusOkay, db_.OpenTask());
  ASSERT_EQ(kStatusOkay, db_.OpenDatabase(folder + "/ZELVO", "o"));
  // Set 20030 of owner 1 is described as [2, 3] and later [4], so its walk gives 2, 3, 4. Record 4
  // is in both sets, and set 20031 must still give it alone.
  for (const auto& [set, expected] :
       {std::pair{20030, std::vector<DbAddress>{2, 3, 4}}, std::pair{20031, std::vector<DbAddress>{4}}}) {
    SCOPED_TRACE(set);
    std::vector<DbAddress> members;
    for (DbAddress member = FirstMemberOf(1, set); member;
         member = db_.FindNextMember(set) == kStatusOkay ? Current() : 0) {
      members.push_back(member);
    }
    EXPECT_EQ(expected, members);
  }
}

TEST_F(ManualDbTest, WalksOfEveryOwnerStopAtTheEndOfTheirSet) {
  // Each set's last owner has members in the next set too: a walk that reads on from a set's
  // first row must stop at that set's last row.
  const std::string folder = Build(R"({
    "records": [{"address": 2, "version": 2}, {"address": 3, "version": 3}, {"address": 4, "version": 4},
                {"address": 10, "version": 10}, {"address": 11, "version": 11}, {"address": 12, "version": 12},
                {"address": 13, "version": 13}, {"address": 14, "version": 14}, {"address": 15, "version": 15},
                {"address": 16, "version": 16}],
    "sets": [{"set": 20024, "owner": 2, "members": [10, 11]}, {"set": 20024, "owner": 3, "members": [12]},
             {"set": 20025, "owner": 3, "members": [13]}, {"set": 20025, "owner": 4, "members": [14, 15]},
             {"set": 20026, "owner": 4, "members": [16]}]
  })");
  ASSERT_EQ(kStatusOkay, db_.OpenTask());
  ASSERT_EQ(kStatusOkay, db_.OpenDatabase(folder + "/ZELVO", "o"));
  // A pair of set and owner missing here stands for an empty walk, such as owner 4 in set 20024.
  const std::map<std::pair<int, DbAddress>, std::vector<DbAddress>> members = {
      {{20024, 2}, {10, 11}}, {{20024, 3}, {12}}, {{20025, 3}, {13}}, {{20025, 4}, {14, 15}}, {{20026, 4}, {16}}};
  // The members of owner in set, walked to the end.
  const auto walk = [&](DbAddress owner, int set) {
    std::vector<DbAddress> found;
    int status = db_.MakeCurrent(owner);
    if (status == kStatusOkay) status = db_.SetOwnerFromCurrent(set);
    // A failure in the two steps before is carried into the loop condition, so the loop is skipped
    // and the check for kStatusEnd below reports that status.
    for (status = status == kStatusOkay ? db_.FindFirstMember(set) : status; status == kStatusOkay;
         status = db_.FindNextMember(set))
      found.push_back(Current());
    EXPECT_EQ(kStatusEnd, status);
    return found;
  };
  struct Case {
    const char* name;
    std::vector<DbAddress> owners;
  };
  // The owner order varies because a lookup may start from where the one before it ended. Owners 1
  // and 5 have no record in the description and lie outside all three sets; their walks must still
  // end normally with nothing found.
  const Case kCases[] = {
      {"every owner in turn, from one before the set's first", {1, 2, 3, 4, 5}},
      {"backwards", {5, 4, 3, 2, 1}},
      {"the last owner first, then from the set's first", {3, 2, 3, 4}},
  };
  for (const Case& c : kCases) {
    for (int set : {20024, 20025, 20026}) {
      SCOPED_TRACE(std::string(c.name) + ", set " + std::to_string(set));
      for (DbAddress owner : c.owners) {
        SCOPED_TRACE(owner);
        const auto expected = members.find({set, owner});
        EXPECT_EQ(expected == members.end() ? std::vector<DbAddress>() : expected->second, walk(owner, set));
      }
    }
  }
  // A walk that a walk of another set interrupts goes on where it was.
  ASSERT_EQ(kStatusOkay, db_.MakeCurrent(2));
  ASSERT_EQ(kStatusOkay, db_.SetOwnerFromCurrent(20024));
  ASSERT_EQ(kStatusOkay, db_.FindFirstMember(20024));
  EXPECT_EQ(10u, Current());
  EXPECT_EQ((std::vector<DbAddress>{14, 15}), walk(4, 20025));
  // The inner walk left the current record among the members of set 20025, so record 10 has to be
  // current again before the place in set 20024 is taken from it.
  ASSERT_EQ(kStatusOkay, db_.MakeCurrent(10));
  ASSERT_EQ(kStatusOkay, db_.SetMemberFromCurrent(20024));
  ASSERT_EQ(kStatusOkay, db_.FindNextMember(20024));
  EXPECT_EQ(11u, Current());
  EXPECT_EQ(kStatusEnd, db_.FindNextMember(20024));
}

TEST(ObjectKeyTest, ByteOrderIsTypeGroupNameOrder) {
  // Big-endian numbers: a type of 256 sorts after a type of 1 whatever the group.
  EXPECT_LT(EncodeObjectKey(1, 0xFFFF, "z"), EncodeObjectKey(256, 0, ""));
  EXPECT_LT(EncodeObjectKey(1, 0, ""), EncodeObjectKey(1, 0, "A"));
  EXPECT_LT(EncodeObjectKey(1, 0, "A"), EncodeObjectKey(1, 0, "AB"));
  // The view is three bytes long, but the name is cut at its first zero byte, so both keys are
  // equal.
  EXPECT_EQ(EncodeObjectKey(1, 0, std::string_view("A\0B", 3)), EncodeObjectKey(1, 0, "A"));
  const std::vector<uint8_t> bytes = {0x34, 0x12, 0x78, 0x56, 0x9A};
  EXPECT_EQ(0x1234, ReadU16(bytes, 0));
  // Record numbers are little-endian, unlike those in keys: 34 12 78 56 reads as 0x56781234.
  EXPECT_EQ(0x56781234u, ReadU32(bytes, 0));
  // Only three of the five bytes lie at or after offset 2, and a read that does not fit whole
  // gives 0.
  EXPECT_EQ(0u, ReadU32(bytes, 2));
  EXPECT_EQ(0, ReadU16(bytes, 4));
  // An offset check written as offset + 2 <= size would wrap to 1 here and pass.
  EXPECT_EQ(0, ReadU16(bytes, SIZE_MAX));
}

}  // namespace
}  // namespace zelvo::zlvmig

// The ".dbsys_" system objects: records whose properties report on the knowledge base, read by
// key (GetCachedObject) or by name with a filter (SystemObject).
#include <gtest/gtest.h>

#include <map>

#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/query.h"
#include "testing/kbserver/tests/soap_test_client.h"

namespace zelvo::kbserver {
namespace {

using testing::Answer;
using testing::BufferText;
using testing::MakeObject;
using testing::MakeRelation;
using testing::SoapTestClient;
using testing::TestId;

// Reads the system objects through SOAP calls and checks the properties their records carry. Each
// answer goes through PropertiesOf, which turns its single record into a map of names to values
// that the tests look up. The fixture's server is seeded with the sample and set to a Spanish
// locale, which the expected texts and dates depend on. The counting test uses a data folder
// instead, and follows the numbers through a chain of flushes and a reopening. The event log test
// first makes entries with two service calls, then narrows them with filters built by Leaf.
const std::string kAdmin = IdText(kAdminStateId);

// Builds one condition of a filter: an item holding the operator as an attribute, then the field
// and the value. The operator is escaped because comparisons such as >= contain characters XML
// reserves. The field goes in as it is, so callers must pass a plain name.
std::string Leaf(std::string_view field, std::string_view op, std::string_view value) {
  return "<Item op=\"" + XmlEscape(op, true) + "\"><Value>" + std::string(field) + "</Value><Value>" +
         XmlEscape(value) + "</Value></Item>";
}

class DbSysTest : public ::testing::Test {
 public:
  // The locale shows in the tests as es-ES in the configuration, as the state text of the indexes
  // and as day/month/year dates in the filters.
  static ServerOptions Options() {
    ServerOptions options;
    options.seed_sample = true;
    options.locale = 0x0C0A;
    return options;
  }
  // The properties of the one record an answer holds.
  static std::map<std::string, std::string> PropertiesOf(const Answer& answer) {
    // As a map, it keeps the last value of a repeated name. An answer without rows gives an empty
    // map after a recorded failure, so callers that use at() then throw.
    std::map<std::string, std::string> out;
    std::vector<ObjectRecord> rows = answer.Rows();
    EXPECT_EQ(1u, rows.size()) << answer.body;
    if (rows.empty()) return out;
    std::vector<std::pair<std::string, std::string>> properties;
    std::string error;
    // A record whose property list is empty must still parse: the event log answers one when no
    // entry passes the filter.
    EXPECT_TRUE(ReadPropertiesText(rows[0].Part(ZPart::kProperties), &properties, &error)) << error;
    for (auto& [name, value] : properties) out[name] = value;
    return out;
  }

 protected:
  // Asks for the event log by name. The filter is XML carried inside an attribute, so it is
  // escaped whole, including the escapes Leaf already made; reading the attribute once gives back
  // the filter as built. An empty filter sends a null Properties instead of an empty list.
  Answer EventLog(const std::string& filter) {
    const std::string properties = filter.empty() ? std::string()
                                                  : "<Properties><Property name=\"Filter\" value=\"" +
                                                        XmlEscape(filter, true) + "\"/></Properties>";
    return client_.Call("SystemObject",
                        {{"State", kAdmin},
                         {"SystemObject", ".dbsys_eventlog"},
                         {"Properties", properties.empty() ? std::nullopt : std::optional(properties)}});
  }

  KbServer server_{Options()};
  SoapTestClient client_{server_};
};

// Checks that each key answers one record, with the id derived from that key, the key itself as
// its name and the properties bit in its mask. The event log has no property to look for, since
// its names are entry numbers such as 0001 and nothing has been logged by this test.
TEST_F(DbSysTest, EachObjectAnswersByKeyWithItsReport) {
  struct Case {
    const char* key;
    const char* property;
  };
  const Case cases[] = {{".dbsys_kbsum", "Objects"},
                        {".dbsys_config", "Version"},
                        {".dbsys_dirties", "zlvDirtyPublicInsertIndex"},
                        {".dbsys_indexes", "zlvPublicIndex"},
                        {".dbsys_eventlog", nullptr},
                        {".dbsys_kbcorr", "BrokenRelations"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Answer answer = client_.Call("GetCachedObject", {{"Id", c.key}, {"State", kAdmin}});
    ASSERT_EQ(200, answer.status) << answer.body;
    const std::vector<ObjectRecord> rows = answer.Rows();
    ASSERT_EQ(1u, rows.size());
    EXPECT_TRUE(InlineIsEqualZID(IdFromText(c.key), rows[0].id));
    EXPECT_EQ(c.key, rows[0].Utf8(ZPart::kName));
    EXPECT_TRUE(rows[0].mask & ZMASK_PROPERTIES);
    if (c.property) {
      EXPECT_TRUE(PropertiesOf(answer).count(c.property));
    }
  }
  const auto summary =
      PropertiesOf(client_.Call("GetCachedObject", {{"Id", ".dbsys_kbsum"}, {"State", kAdmin}}));
  // Lower bounds, not exact counts, so the sample can grow without breaking the test.
  EXPECT_GT(atoi(summary.at("Objects").c_str()), 40);
  EXPECT_GT(atoi(summary.at("Relations").c_str()), 30);
  EXPECT_EQ("0", PropertiesOf(client_.Call("GetCachedObject", {{"Id", ".dbsys_kbcorr"}, {"State", kAdmin}}))
                     .at("BrokenRelations"));
  const auto config =
      PropertiesOf(client_.Call("GetCachedObject", {{"Id", ".dbsys_config"}, {"State", kAdmin}}));
  EXPECT_EQ("0x04000001", config.at("Version"));
  EXPECT_EQ("es-ES", config.at("Locale"));
  // By name through SystemObject too, in any letter case.
  EXPECT_EQ(1u, client_
                    .Call("SystemObject",
                          {{"State", kAdmin}, {"SystemObject", ".DBSYS_KBSUM"}, {"Properties", std::nullopt}})
                    .Rows()
                    .size());
  // An unknown name gives an answer without rows.
  EXPECT_TRUE(client_
                  .Call("SystemObject",
                        {{"State", kAdmin}, {"SystemObject", ".dbsys_otro"}, {"Properties", std::nullopt}})
                  .Rows()
                  .empty());
}

// Each case is one flush with the changes it should make to the counts, measured from the case
// before. The cases build on each other and cannot be reordered: the second mends the relation
// that the first left broken, and the fourth moves a document that the third orphaned.
TEST(DbSysCountsTest, TheCountsFollowEveryFlushAndReadTheSameFromTheStoreReopened) {
  testing::ScratchFolder folder("dbsys");
  ServerOptions options;
  options.data_dir = folder.path().string();
  const char* const kCounted[] = {"Objects", "Relations",      "States",          "Deleted",
                                  "Records", "EarlierRecords", "BrokenRelations", "Orphans"};
  // Joins the properties of both reports into one map, as numbers. It makes its own client, so it
  // serves the first server and the reopened one alike.
  auto counts = [&](KbServer& server) {
    SoapTestClient client(server);
    std::map<std::string, int> out;
    for (const char* key : {".dbsys_kbsum", ".dbsys_kbcorr"}) {
      for (const auto& [name, value] :
           DbSysTest::PropertiesOf(client.Call("GetCachedObject", {{"Id", key}, {"State", kAdmin}}))) {
        out[name] = atoi(value.c_str());
      }
    }
    return out;
  };
  const ZID dc = IdFromText(".dc");
  const ObjectRecord folder_record = MakeObject(TestId("carpeta"), ZKEY_FLD, "Carpeta", kRootFolderId);
  // Its mask names only the id and the parent, so the update carries nothing but the move.
  ObjectRecord to_root;
  to_root.mask = ZMASK_ID | ZMASK_PARENT;
  to_root.id = TestId("doc");
  to_root.parent = kRootFolderId;
  ObjectRecord deleted;
  deleted.mask = ZMASK_ID | ZMASK_DELETEDATE;
  deleted.id = TestId("otro");
  deleted.delete_date = 45000;
  struct Case {
    const char* what;
    std::vector<ObjectRecord> creates, updates, destroys;
    std::map<std::string, int> change;  // from the counts before the case
  };
  // Followed through: destroying the folder orphans doc and otro, so Orphans rises by 2. Moving
  // doc to the root takes 1 off and leaves an earlier record, which Records does not include.
  // Marking otro as deleted leaves Objects alone but adds 1 to Deleted and another earlier record.
  // Destroying doc removes its record and the earlier one its move left, and breaks the relation
  // again, now for want of its parent.
  const Case cases[] = {
      {"a folder, a document and a relation to an object not made yet",
       {folder_record, MakeObject(TestId("doc"), dc, "Documento", TestId("carpeta")),
        MakeRelation(TestId("rel"), IdFromText(".rreference"), TestId("doc"), TestId("otro"))},
       {},
       {},
       {{"Objects", 2}, {"Relations", 1}, {"Records", 3}, {"BrokenRelations", 1}}},
      {"the relation's child made",
       {MakeObject(TestId("otro"), dc, "Otro", TestId("carpeta"))},
       {},
       {},
       {{"Objects", 1}, {"Records", 1}, {"BrokenRelations", -1}}},
      {"the folder destroyed under its documents",
       {},
       {},
       {folder_record},
       {{"Objects", -1}, {"Records", -1}, {"Orphans", 2}}},
      {"a document moved to the root", {}, {to_root}, {}, {{"EarlierRecords", 1}, {"Orphans", -1}}},
      {"a document deleted", {}, {deleted}, {}, {{"Deleted", 1}, {"EarlierRecords", 1}}},
      {"the relation's parent destroyed",
       {},
       {},
       {MakeObject(TestId("doc"), dc, "", kRootFolderId)},
       {{"Objects", -1}, {"Records", -1}, {"EarlierRecords", -1}, {"BrokenRelations", 1}}},
  };
  std::map<std::string, int> last;
  {
    KbServer server(options);
    SoapTestClient client(server);
    // The starting counts are read, not assumed; only the changes from here on are compared.
    last = counts(server);
    EXPECT_EQ(1, last["States"]);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Answer answer = client.Call("Flush", {{"State", kAdmin},
                                            {"CreateObjects", BufferText(c.creates)},
                                            {"UpdateObjects", BufferText(c.updates)},
                                            {"DestroyObjects", BufferText(c.destroys)},
                                            {"SortObjects", ""}});
      ASSERT_EQ(200, answer.status) << answer.body;
      const std::map<std::string, int> now = counts(server);
      for (const char* name : kCounted) {
        SCOPED_TRACE(name);
        const auto change = c.change.find(name);
        // A count the case does not list must stay as it was, so side effects on the others are
        // caught too.
        EXPECT_EQ(last[name] + (change == c.change.end() ? 0 : change->second), now.at(name));
      }
      last = now;
    }
  }
  // The first server is closed by now, so these counts come from what the folder holds. They must
  // equal the last ones followed flush by flush.
  KbServer reopened(options);
  const std::map<std::string, int> read_again = counts(reopened);
  for (const char* name : kCounted) EXPECT_EQ(last[name], read_again.at(name)) << name;
}

// The maintenance call and the status call together leave three entries, which the cases then
// filter. The log keeps answering after the service has been told to pause.
TEST_F(DbSysTest, TheEventLogTakesAFilterOnTimesAndProcedures) {
  ASSERT_EQ(
      200,
      client_.Call("Maintenance", {{"Operations", "13"}, {"SubOperations", "3"}, {"RunNow", "-1"}}).status);
  ASSERT_EQ(200, client_.Call("ServiceStatus", {{"NewStatus", "Pause"}}).status);
  struct Case {
    const char* what;
    std::string filter;
    size_t entries;
  };
  // 30/12/1899 is day zero of the platform's automation dates, so entries with a real end time lie
  // after it and none is selected. The last case joins two conditions under AND and gives its date
  // without a time of day.
  const Case cases[] = {
      {"everything", "", 3},
      {"one procedure", Leaf("Procedure", "=", "zlvstatesindex"), 1},
      {"since 2000", Leaf("StartTime", ">=", "01/01/2000 00:00:00"), 3},
      {"from the future", Leaf("StartTime", ">=", "31/12/2999 00:00:00"), 0},
      {"still running", Leaf("EndTime", "<=", "30/12/1899 00:00:00"), 0},
      {"both",
       "<Item op=\"AND\">" + Leaf("StartTime", ">=", "01/01/2000") + Leaf("Procedure", "=", "ServiceStatus") +
           "</Item>",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer answer = EventLog(c.filter);
    ASSERT_EQ(200, answer.status) << answer.body;
    EXPECT_EQ(c.entries, PropertiesOf(answer).size());
  }
  const auto all = PropertiesOf(EventLog(""));
  // Entries are named by four-digit numbers in the order they were made, so the maintenance comes
  // first and the status change third.
  EXPECT_NE(std::string::npos, all.at("0001").find("zlvPublicIndex"));
  EXPECT_NE(std::string::npos, all.at("0003").find("ServiceStatus"));
  // The indexes report the maintenance that rebuilt them.
  const auto indexes =
      PropertiesOf(client_.Call("GetCachedObject", {{"Id", ".dbsys_indexes"}, {"State", kAdmin}}));
  // The rebuilt index must report something other than the up-to-date text, while the history
  // index, which this maintenance did not touch, still gives it.
  EXPECT_NE("Al día", indexes.at("zlvPublicIndex"));
  EXPECT_EQ("Al día", indexes.at("zlvHistoryIndex"));

  // A field the log does not have, or a date that cannot be read, fails the call instead of being
  // ignored, which would return entries nobody asked for.
  EXPECT_EQ(500, EventLog(Leaf("Nada", "=", "x")).status);
  EXPECT_EQ(500, EventLog(Leaf("StartTime", ">=", "ayer")).status);
}

}  // namespace
}  // namespace zelvo::kbserver

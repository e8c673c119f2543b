// Synthetic knowledge bases for benchmarks: the same records from the same seed.
#include "testing/kbserver/src/synthetic.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/query.h"
#include "testing/kbserver/tests/soap_test_client.h"

namespace zelvo::kbserver {
namespace {

// Compares records as bytes, so any field that varied between runs would show. Seeds 7 and 8 must
// differ in every one of the 2000 records, not just in some.
TEST(SyntheticTest, TheSameSeedMakesTheSameRecords) {
  const std::vector<ObjectRecord> first = SyntheticRecords(2000, 7);
  const std::vector<ObjectRecord> again = SyntheticRecords(2000, 7);
  const std::vector<ObjectRecord> other = SyntheticRecords(2000, 8);
  // Stops the test on a wrong count, before the loop uses the size of first as its bound.
  ASSERT_EQ(2000u, first.size());
  ASSERT_EQ(first.size(), again.size());
  size_t differing = 0;
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].ToBytes(), again[i].ToBytes()) << i;
    differing += first[i].ToBytes() != other[i].ToBytes();
  }
  EXPECT_EQ(first.size(), differing);
  // A shorter base is the beginning of a longer one.
  const std::vector<ObjectRecord> shorter = SyntheticRecords(100, 7);
  for (size_t i = 0; i < shorter.size(); ++i) EXPECT_EQ(first[i].ToBytes(), shorter[i].ToBytes());
}

// Walks the records once in the order they were made, collecting identifiers on the way, so a link
// to a record that comes later fails. The same pass counts the kinds and checks the properties.
TEST(SyntheticTest, FoldersDocumentsAndRelationsThatHoldTogether) {
  const std::vector<ObjectRecord> records = SyntheticRecords(5000, 3);
  std::map<std::string, size_t> kinds;
  std::set<ZID, ZIdLess> ids;
  for (const ObjectRecord& record : records) {
    EXPECT_TRUE(ids.insert(record.id).second);
    // Every link names a record made before it (or the root folder).
    if (!InlineIsEqualZID(record.parent, kRootFolderId)) {
      EXPECT_TRUE(ids.count(record.parent));
    }
    // A relation is told by its child, whatever its class; the other records are counted under the
    // text of their class, such as ".fld" or ".dc".
    if (!InlineIsEqualZID_NULL(record.child)) {
      EXPECT_TRUE(ids.count(record.child));
      ++kinds["relation"];
    } else {
      ++kinds[IdText(record.cls)];
    }
    // Properties are optional, but a record whose mask announces them must hold text that parses
    // into exactly two.
    if (record.mask & ZMASK_PROPERTIES) {
      std::vector<std::pair<std::string, std::string>> properties;
      std::string error;
      EXPECT_TRUE(ReadPropertiesText(record.Part(ZPart::kProperties), &properties, &error)) << error;
      EXPECT_EQ(2u, properties.size());
    }
  }
  // Lower bounds, as the mix is drawn from the seed: of 5000 records, more than 5% folders, 50%
  // documents and 30% relations.
  EXPECT_GT(kinds[".fld"], 250u);
  EXPECT_GT(kinds[".dc"], 2500u);
  EXPECT_GT(kinds["relation"], 1500u);
  // The three kinds must add up to the total, so a record of any other class would fail here.
  EXPECT_EQ(records.size(), kinds[".fld"] + kinds[".dc"] + kinds["relation"]);
  // The first record's name carries the seed, here 3.
  EXPECT_EQ("Sintético 3", records[0].Utf8(ZPart::kName));
}

// Counts the synthetic base through the service, then seeds it a second time directly on the
// server.
TEST(SyntheticTest, AServerTakesTheSyntheticBaseAndCountsIt) {
  ServerOptions options;
  options.synthetic_objects = 1500;
  options.synthetic_seed = 11;
  KbServer server(options);
  testing::SoapTestClient client(server);
  // One record is enough to learn the folder's identifier: with the same seed, a shorter base is
  // the beginning of the longer one, so this is also the first of the server's 1500.
  const std::string folder = IdText(SyntheticRecords(1, 11)[0].id);
  // "Raiz" is no identifier but the name of a parameter, given its value in the Parameters of the
  // call. With loop="-1" the count takes in the records at every depth, not only the folder's
  // direct children.
  const std::string zql =
      "<ZQL loop=\"-1\"><Where><Item op=\"=\"><Value>Parent</Value><Value>Raiz</Value></Item></Where></ZQL>";
  testing::Answer count =
      client.Call("CountObjects", {{"State", IdText(kAdminStateId)},
                                   {"ZQL", zql},
                                   {"Parameters", "<Parameters><Parameter name=\"Raiz\" value=\"" + folder +
                                                      "\" direction=\"both\"/></Parameters>"}});
  ASSERT_EQ(200, count.status) << count.body;
  // Everything under the synthetic folder: all records but the folder itself.
  EXPECT_EQ("1499", count.Text("return"));
  std::string error;
  const size_t before = server.Objects().size();
  // The same size and seed give the same identifiers, so seeding again must leave the number of
  // objects as it was.
  ASSERT_TRUE(server.SeedSynthetic(1500, 11, &error)) << error;
  EXPECT_EQ(before, server.Objects().size());
}

}  // namespace
}  // namespace zelvo::kbserver

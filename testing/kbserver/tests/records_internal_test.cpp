// Record buffers as the server reads and writes them: the wire length of a record, and the
// buffers it must refuse.
#include <gtest/gtest.h>

#include <cstring>

#include "testing/kbserver/object_record.h"
#include "testing/kbserver/tests/soap_test_client.h"

namespace zelvo::kbserver {
namespace {

using testing::MakeObject;
using testing::TestId;

std::vector<uint8_t> Buffer(std::initializer_list<ObjectRecord> records) {
  return BuildRecordBuffer(std::vector<ObjectRecord>(records));
}

// Overwrites four bytes in place, in the host's byte order and without a bounds check, so offset +
// 4 must not pass the end of the buffer.
void PutU32(std::vector<uint8_t>* bytes, size_t offset, uint32_t value) {
  memcpy(bytes->data() + offset, &value, 4);
}

TEST(RecordBufferTest, RecordsTravelWithOnlyTheirMaskedPartsAndComeBackEqual) {
  ObjectRecord named = MakeObject(TestId("a"), ZKEY_FLD, "Carpeta", kRootFolderId);
  named.SetBytes(ZPart::kContent, "abc");  // an odd length: the next record is not aligned
  named.SetUtf8(ZPart::kCreateUser, "ana");
  ObjectRecord bare;
  bare.mask = ZMASK_ID;
  bare.id = TestId("b");
  std::vector<uint8_t> buffer = Buffer({named, bare});
  // 4 + (228 + 14 + 3 + 6) + 228
  EXPECT_EQ(4u + 251u + 228u, buffer.size());

  std::vector<ObjectRecord> records;
  std::string error;
  ASSERT_TRUE(ParseRecordBuffer(buffer, &records, &error)) << error;
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ("Carpeta", records[0].Utf8(ZPart::kName));
  EXPECT_EQ("abc", records[0].Part(ZPart::kContent));
  EXPECT_EQ("ana", records[0].Utf8(ZPart::kCreateUser));
  EXPECT_TRUE(InlineIsEqualZID(ZKEY_FLD, records[0].cls));
  EXPECT_TRUE(InlineIsEqualZID(TestId("b"), records[1].id));
  EXPECT_EQ(ZMASK_ID, records[1].mask);

  // The first header sits just past the 4-byte count. memcpy takes it out of the raw bytes, and
  // its wire size covers the record alone: the second record starts at byte 255, less the 4 of the
  // count.
  ZPERSIST header;
  memcpy(&header, buffer.data() + 4, sizeof header);
  EXPECT_EQ(251u, ZPersistWireSize64(header));
}

TEST(RecordBufferTest, EmptyBufferHoldsNoRecordsAndNoRecordsGiveAnEmptyBuffer) {
  // Starts with a record in it, so the check below shows that parsing empties its output instead
  // of adding to it.
  std::vector<ObjectRecord> records{MakeObject(TestId("x"), ZKEY_FLD, "x", kRootFolderId)};
  std::string error;
  EXPECT_TRUE(ParseRecordBuffer({}, &records, &error));
  EXPECT_TRUE(records.empty());
  EXPECT_TRUE(BuildRecordBuffer({}).empty());
}

TEST(RecordBufferTest, RefusesBuffersThatDoNotHoldWhatTheyClaim) {
  const std::vector<uint8_t> good = Buffer({MakeObject(TestId("a"), ZKEY_FLD, "Uno", kRootFolderId),
                                            MakeObject(TestId("b"), ZKEY_FLD, "Dos", kRootFolderId)});
  // Where the second record begins: the 4-byte count, the first 228-byte header, and "Uno" as
  // three UTF-16 units of 2 bytes, 238 in all. The cases reach into the second header from here.
  const size_t second = 4 + 228 + 6;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>*)> damage;
  };
  const Case cases[] = {
      {"shorter than its count", [](auto* b) { b->resize(3); }},
      {"a count beyond its records", [](auto* b) { PutU32(b, 0, 3); }},
      {"a count short of its records", [](auto* b) { PutU32(b, 0, 1); }},
      {"the last record cut", [](auto* b) { b->pop_back(); }},
      {"bytes after the last record", [](auto* b) { b->push_back(0); }},
      {"a name length raised without resealing", [&](auto* b) { PutU32(b, second + 176, 8); }},
      {"a trailer overwritten", [](auto* b) { (*b)[b->size() - 1] ^= 0xFF; }},
      {"a length that wraps 32 bits",
       [&](auto* b) {
         // The two lengths add up to 0x100000006, which 32 bits cut to 6, the true byte length of
         // "Dos". A size summed in 32 bits would look unchanged.
         PutU32(b, second + 176, 0xFFFFFFFEu);
         PutU32(b, second + 180, 8);
       }},
      {"a part with data but no mask bit",
       [&](auto* b) {
         // Clears just the name's bit and leaves its 6 bytes and their length in place, so mask
         // and data disagree.
         uint32_t mask;
         memcpy(&mask, b->data() + second + 12, 4);
         PutU32(b, second + 12, mask & ~static_cast<uint32_t>(ZMASK_NAME));
       }},
      {"a huge size of the header", [&](auto* b) { PutU32(b, second + 8, 0x7FFFFFFF); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so that damage does not add up.
    std::vector<uint8_t> buffer = good;
    c.damage(&buffer);
    std::vector<ObjectRecord> records;
    std::string error;
    EXPECT_FALSE(ParseRecordBuffer(buffer, &records, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(RecordBufferTest, ProjectKeepsTheAskedFieldsAndAlwaysTheId) {
  ObjectRecord record = MakeObject(TestId("p"), ZKEY_DC, "Documento", TestId("padre"));
  record.SetUtf8(ZPart::kDescription, "texto");
  record.create_date = 38000;
  // Keywords are asked for though the record has none: the mask must still name them, with an
  // empty part. The parent, creation date and description were set but not asked for, so they come
  // back blank.
  ObjectRecord projected = record.Project(ZMASK_NAME | ZMASK_KEYWORDS);
  EXPECT_EQ(ZMASK_ID | ZMASK_NAME | ZMASK_KEYWORDS, projected.mask);
  EXPECT_TRUE(InlineIsEqualZID_NULL(projected.parent));
  EXPECT_EQ(0, projected.create_date);
  EXPECT_EQ("Documento", projected.Utf8(ZPart::kName));
  EXPECT_TRUE(projected.Part(ZPart::kDescription).empty());
  EXPECT_TRUE(projected.Part(ZPart::kKeywords).empty());
}

TEST(RecordBufferTest, AWriterProjectsAsItGoesAndWritesTheSameBytes) {
  ObjectRecord record = MakeObject(TestId("p"), ZKEY_DC, "Documento", TestId("padre"));
  record.SetUtf8(ZPart::kDescription, "texto");
  record.SetBytes(ZPart::kContent, std::string("\x01\x02\x03", 3));
  record.create_date = 38000;
  record.attributes = 7;
  record.status = ZSTATUS_LAYER;
  const ObjectRecord other = MakeObject(TestId("q"), ZKEY_FLD, "Carpeta", TestId("padre"));
  const uint32_t kMasks[] = {ZMASK_NAME, ZMASK_NAME | ZMASK_KEYWORDS | ZMASK_CREATEDATE,
                             ZMASK_ALL_READ_DEFAULT | ZMASK_CONTENT, 0xFFFFFFFF};
  for (uint32_t mask : kMasks) {
    SCOPED_TRACE(mask);
    RecordBufferWriter writer;
    // The third argument is the status to write in place of the record's own, here ZSTATUS_LAYER.
    // The expected record gets the same status by hand after Project.
    writer.Add(record, mask, ZSTATUS_DEPENDENCY);
    writer.Add(other, mask, 0);
    ObjectRecord first = record.Project(mask);
    first.status = ZSTATUS_DEPENDENCY;
    EXPECT_EQ(BuildRecordBuffer(std::vector<ObjectRecord>{first, other.Project(mask)}), writer.Finish());
  }
  EXPECT_TRUE(RecordBufferWriter().Finish().empty());
}

}  // namespace
}  // namespace zelvo::kbserver

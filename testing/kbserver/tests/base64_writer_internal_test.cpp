// Base64 written a piece at a time: whatever the pieces, the text is the Base64 of the bytes
// joined, into a string or through a writer, and the record buffers of answers come out as
// the Base64 of the buffer built whole.
#include <gtest/gtest.h>

#include <random>

#include "platform/com/base64.h"
#include "testing/kbserver/src/base64_writer.h"
#include "testing/kbserver/tests/soap_test_client.h"

namespace zelvo::kbserver {
namespace {

std::string Whole(std::span<const uint8_t> bytes) {
  std::string text;
  EXPECT_EQ(S_OK, Base64Encode(bytes, Base64Lines::kOneLine, &text));
  return text;
}

// Cuts bytes into pieces of the lengths given, in turn (0 gives an empty piece), and adds
// them to writer.
void AddInPieces(Base64Writer* writer, std::span<const uint8_t> bytes, const std::vector<size_t>& lengths) {
  size_t at = 0;
  for (size_t turn = 0; at < bytes.size(); ++turn) {
    const size_t take = std::min(lengths[turn % lengths.size()], bytes.size() - at);
    ASSERT_TRUE(writer->Add(bytes.subspan(at, take)));
    at += take;
  }
  ASSERT_TRUE(writer->Finish());
}

TEST(Base64WriterTest, PiecesGiveTheTextOfTheBytesJoined) {
  struct Cut {
    const char* name;
    std::vector<size_t> lengths;
  };
  const Cut cuts[] = {
      {"whole", {1000}},        {"bytes one by one", {1}}, {"twos", {2}},           {"fours", {4}},
      {"one then five", {1, 5}}, {"empty pieces between", {0, 2, 0, 7}}, {"threes", {3}},
  };
  std::mt19937 random(81);
  for (size_t length = 0; length <= 70; ++length) {
    std::vector<uint8_t> bytes(length);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    const std::string expected = Whole(bytes);
    for (const Cut& cut : cuts) {
      SCOPED_TRACE(std::to_string(length) + " bytes, " + cut.name);
      std::string text = "<return>";
      Base64Writer into_string(&text);
      AddInPieces(&into_string, bytes, cut.lengths);
      EXPECT_EQ("<return>" + expected, text);

      std::string passed;
      size_t pieces = 0;
      Base64Writer through([&](std::string_view piece) {
        EXPECT_FALSE(piece.empty());
        passed += piece;
        ++pieces;
        return true;
      });
      AddInPieces(&through, bytes, cut.lengths);
      EXPECT_EQ(expected, passed);
      EXPECT_LE(pieces, length);
    }
  }
}

TEST(Base64WriterTest, AFailedWriteEndsTheText) {
  int calls = 0;
  Base64Writer writer([&](std::string_view) { return ++calls < 2; });
  const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7};
  EXPECT_TRUE(writer.Add(std::span(bytes, 3)));
  EXPECT_FALSE(writer.Add(std::span(bytes, 3)));
  EXPECT_FALSE(writer.Add(bytes));
  EXPECT_FALSE(writer.Finish());
  EXPECT_EQ(2, calls);
}

TEST(Base64WriterTest, RecordsGiveTheBase64OfTheirBuffer) {
  // Enough records for several pieces, of lengths that leave every remainder of three.
  std::vector<ObjectRecord> records;
  for (int i = 0; i < 60; ++i) {
    ObjectRecord record =
        testing::MakeObject(testing::TestId("r" + std::to_string(i)), ZKEY_DC, "Documento " + std::to_string(i),
                            kRootFolderId);
    record.SetBytes(ZPart::kContent, std::string(700 + static_cast<size_t>(i), static_cast<char>('a' + i % 26)));
    records.push_back(std::move(record));
  }
  constexpr uint32_t kMask = kFixedFieldBits | kAllPartBits;
  std::vector<ObjectRecord> projected;
  for (const ObjectRecord& record : records) projected.push_back(record.Project(kMask));
  for (size_t count : {size_t{0}, size_t{1}, size_t{2}, records.size()}) {
    SCOPED_TRACE(std::to_string(count) + " records");
    std::string text;
    Base64Writer writer(&text);
    ASSERT_TRUE(WriteRecordsBase64(&writer, count, [&](RecordBufferWriter* buffer, size_t i) {
      buffer->Add(records[i], kMask, records[i].status);
    }));
    EXPECT_EQ(Whole(BuildRecordBuffer(std::span(projected.data(), count))), text);
  }
}

}  // namespace
}  // namespace zelvo::kbserver

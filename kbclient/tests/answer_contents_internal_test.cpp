// The filter that leaves out of a flush's answer the contents the flush sent from their
// objects: fed the answer's bytes in pieces of every size, it drops exactly the contents that
// came back unchanged, and passes every other byte as it came.
#include "kbclient/src/answer_contents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kbclient_test_support.h"

namespace {

using zelvo::kbserver::ObjectRecord;
using zelvo::zio::ZAnswerContentFilter;
using zelvo::zio::ZAnswerOutput;

/// The filter's output in a vector.
class VectorOutput final : public ZAnswerOutput {
 public:
  HRESULT Append(std::span<const uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return S_OK;
  }
  uint8_t* Written() override { return bytes_.data(); }
  size_t Size() const override { return bytes_.size(); }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

ZID IdOf(uint8_t n) { return ZIdFromBytes({0xB0, n, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}); }

/// The content bytes sent for record n.
ZSentContent Sent(uint8_t n, const std::string& bytes) {
  return {IdOf(n), {reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()}};
}

/// A record as a flush's answer carries it: fixed fields, a name, the content, users and an
/// audit after it.
ObjectRecord Answered(uint8_t n, const std::string& content) {
  ObjectRecord record;
  record.mask = 0x47F;
  record.id = IdOf(n);
  record.cls = ZKEY_FLD;
  record.state = zelvo::kbserver::kAdminStateId;
  record.parent = zelvo::kbserver::kRootFolderId;
  record.SetText(ZPart::kName, u"Nombre " + std::u16string(1, static_cast<char16_t>(u'A' + n)));
  if (!content.empty()) record.SetBytes(ZPart::kContent, content);
  record.SetText(ZPart::kCreateUser, u"ana");
  record.SetBytes(ZPart::kAudit, "Alta;");
  return record;
}

std::vector<uint8_t> Filtered(const std::vector<uint8_t>& answer, const std::vector<ZSentContent>& sent,
                              size_t piece) {
  ZAnswerContentFilter filter(sent);
  filter.Restart();
  VectorOutput out;
  for (size_t at = 0; at < answer.size(); at += piece) {
    const size_t n = std::min(piece, answer.size() - at);
    EXPECT_HR(S_OK, filter.Write(std::span<const uint8_t>(answer.data() + at, n), &out));
  }
  return std::move(out.bytes());
}

TEST(AnswerContentsTest, OnlyContentsThatCameBackUnchangedAreLeftOut) {
  std::string large(70001, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 11 + i / 251);
  std::string changed_late = large;
  changed_late[large.size() - 1] ^= 1;
  std::string changed_early = large;
  changed_early[5] ^= 1;
  // What the flush sent, by record: 1 comes back as sent; 2 and 3 differ late and early; 4
  // comes back shorter; 5 was not sent; 6 comes back without content.
  const std::vector<ZSentContent> sent = {Sent(6, large), Sent(3, large), Sent(1, large), Sent(4, large),
                                          Sent(2, large)};
  const std::vector<ObjectRecord> records = {
      Answered(1, large),        Answered(2, changed_late),           Answered(3, changed_early),
      Answered(4, large.substr(1)), Answered(5, large), Answered(6, ""),
  };
  const std::vector<uint8_t> answer = zelvo::kbserver::BuildRecordBuffer(records);
  for (size_t piece : {size_t{1}, size_t{3}, size_t{224}, size_t{225}, size_t{4096}, answer.size()}) {
    SCOPED_TRACE(piece);
    const std::vector<uint8_t> out = Filtered(answer, sent, piece);
    std::vector<ObjectRecord> read;
    std::string error;
    ASSERT_TRUE(zelvo::kbserver::ParseRecordBuffer(out, &read, &error)) << error;
    ASSERT_HR(S_OK, ZPersistBufferCheck(out.data(), static_cast<uint32_t>(out.size())));
    ASSERT_EQ(records.size(), read.size());
    for (size_t i = 0; i < records.size(); ++i) {
      SCOPED_TRACE(i + 1);
      ObjectRecord expected = records[i];
      if (i == 0) expected.ClearPart(ZPart::kContent);
      EXPECT_EQ(expected.ToBytes(), read[i].ToBytes());
    }
    EXPECT_EQ(answer.size() - large.size(), out.size());
  }
  // Without sent contents, and to a filter that restarts, everything passes.
  EXPECT_EQ(answer, Filtered(answer, {}, 7));
}

// Bytes that are no record the filter can read pass as they came, whatever follows.
TEST(AnswerContentsTest, AHeaderItCannotReadEndsItsReading) {
  const std::string content(1000, 'x');
  const std::vector<ZSentContent> sent = {Sent(1, content)};
  std::vector<uint8_t> answer = zelvo::kbserver::BuildRecordBuffer(std::vector<ObjectRecord>{Answered(1, content)});
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
  };
  const Case kCases[] = {
      {"a SizeOf below the header", offsetof(ZPERSIST, SizeOf), 100},
      {"a trailer of 8 bytes", offsetof(ZPERSIST, CheckSumSizeOf), 8},
      {"lengths past 32 bits", offsetof(ZPERSIST, AuditLen), 0xFFFFFFF0u},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> hostile = answer;
    memcpy(hostile.data() + 4 + c.offset, &c.value, sizeof c.value);
    EXPECT_EQ(hostile, Filtered(hostile, sent, 13));
  }
  // An answer cut inside the content keeps its header's lengths: the check refuses it.
  std::vector<uint8_t> cut(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(answer.size() - 600));
  const std::vector<uint8_t> out = Filtered(cut, sent, 64);
  EXPECT_HR(ZE_RECORD_CORRUPT, ZPersistBufferCheck(out.data(), static_cast<uint32_t>(out.size())));
}

}  // namespace

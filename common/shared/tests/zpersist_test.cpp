// Object records: layout, sealing, corruption, copies and the bounds of buffers.
#include <vector>

#include <gtest/gtest.h>

#include "common/shared/zpersist.h"
#include "platform/sys/heap.h"
#include "testing/hr_matchers.h"

namespace {

// Each test gets a growable heap of its own, and destroying it also releases the records of a test
// that stopped early at a failed assertion.
class ZPersistTest : public ::testing::Test {
 protected:
  void SetUp() override { heap_ = HeapCreate(0, 0, 0); }
  void TearDown() override { HeapDestroy(heap_); }

  // Takes the lengths in stored order and leaves the rest 0, so {6, 0, 4} means Name 6,
  // Description 0 and Keywords 4. At most eleven may be given, the size of the array.
  PZPERSIST Alloc(std::initializer_list<uint32_t> lengths) {
    uint32_t l[11] = {};
    size_t i = 0;
    for (uint32_t v : lengths) l[i++] = v;
    return ZPersistAlloc(heap_, l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7], l[8], l[9], l[10]);
  }

  HANDLE heap_ = nullptr;
};

uint32_t U32At(const void* record, size_t offset) {
  uint32_t v;
  // Copying the bytes keeps the read valid at offsets that are not a multiple of 4.
  memcpy(&v, static_cast<const BYTE*>(record) + offset, 4);
  return v;
}

TEST_F(ZPersistTest, SizesChecksumsAndTrailers) {
  struct Case {
    const char* what;
    std::initializer_list<uint32_t> lengths;
    uint32_t size;
    uint32_t checksum;
  };
  // The checksum is the sum of the lengths, not of the contents: 2 + 4 + ... + 22 = 132, so the
  // last record takes 360 bytes and its trailer starts at 356.
  const Case cases[] = {
      {"all parts empty", {}, 228, 0},
      {"name System", {12}, 240, 12},
      {"every part", {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22}, 228 + 132, 132},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PZPERSIST record = Alloc(c.lengths);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(c.size, HeapSize(heap_, 0, record));
    EXPECT_EQ(4u, record->CheckSumSizeOf);
    EXPECT_EQ(224u, record->SizeOf);
    EXPECT_EQ(0u, record->Mask);
    EXPECT_EQ(c.checksum, record->CheckSum);
    EXPECT_EQ(c.checksum, U32At(record, c.size - 4));
    EXPECT_EQ(static_cast<BYTE*>(static_cast<void*>(record)) + c.size - 4, ZPersistGetTrailer(record));
    EXPECT_EQ(0, ZPersistIsCorrupt(record));
    EXPECT_HR(S_OK, ZPersistFree(heap_, record));
  }
}

TEST_F(ZPersistTest, PartsFollowOneAnother) {
  PZPERSIST record = Alloc({2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22});
  BYTE* base = reinterpret_cast<BYTE*>(record);
  const ZPart parts[] = {ZPart::kName,       ZPart::kDescription, ZPart::kKeywords,   ZPart::kSecurity,
                         ZPart::kContent,    ZPart::kProperties,  ZPart::kCreateUser, ZPart::kUpdateUser,
                         ZPart::kDeleteUser, ZPart::kSignatures,  ZPart::kAudit};
  size_t offset = 224;
  for (int i = 0; i < 11; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(base + offset, ZPersistGetPart(record, parts[i]));
    // Part i is 2 * (i + 1) bytes long, so the parts start at 224, 226, 230 and so on, up to Audit
    // at 334.
    offset += 2 * (i + 1);
  }
  EXPECT_EQ(base + 224 + 2 + 4 + 6 + 8, ZPersistGetContent(record));
  EXPECT_EQ(base + 224 + 110, ZPersistGetAudit(record));
  // Setting a part never writes past it.
  const char text[] = "0123456789abcdef";
  // Name has room for 2 of the 16 bytes. Byte 226 is the first of Description and must keep the
  // zero from initialisation. The record stays sound without resealing because the seal depends on
  // the lengths alone.
  ZPersistSetName(record, text, 16);
  EXPECT_EQ('0', base[224]);
  EXPECT_EQ('1', base[225]);
  EXPECT_EQ(0, base[226]);
  EXPECT_EQ(0, ZPersistIsCorrupt(record));
  EXPECT_HR(S_OK, ZPersistFree(heap_, record));
}

TEST_F(ZPersistTest, CorruptRecordsAreDetectedAndNotFreed) {
  PZPERSIST record = Alloc({12});
  // The lengths now add up to 14 while CheckSum still says 12. The refused free leaves the block
  // allocated, so the test can restore the length and go on using the record.
  record->NameLen += 2;  // changed without resealing
  EXPECT_EQ(1, ZPersistIsCorrupt(record));
  EXPECT_HR(ZE_RECORD_CORRUPT, ZPersistFree(heap_, record));
  record->NameLen -= 2;
  EXPECT_EQ(0, ZPersistIsCorrupt(record));

  // CheckSum right, trailer overwritten.
  BYTE* trailer = ZPersistGetTrailer(record);
  trailer[0] ^= 0xFF;
  EXPECT_EQ(1, ZPersistIsCorrupt(record));
  trailer[0] ^= 0xFF;

  // Lengths whose sum wraps to the stored checksum are no sound record.
  PZPERSIST big = Alloc({});
  // With wrapped arithmetic the trailer would be sought at 224, where it really is and holds 0, so
  // both comparisons would pass. Only noticing the overflow itself exposes this record.
  big->NameLen = 0xFFFFFFF0u;
  big->DescriptionLen = 0x10u;  // sum 2^32: wraps to 0, the stored CheckSum
  EXPECT_EQ(1, ZPersistIsCorrupt(big));
  // The lengths must be put back first, or the free would refuse the record.
  big->NameLen = 0;
  big->DescriptionLen = 0;
  EXPECT_HR(S_OK, ZPersistFree(heap_, big));
  EXPECT_HR(S_OK, ZPersistFree(heap_, record));

  // A sum of lengths that does not fit is refused at allocation.
  EXPECT_EQ(nullptr, Alloc({0xFFFFFFFFu, 1}));
  // Both pairs add up to exactly 2^32, which would wrap to 0 and pass for a record without parts.
  EXPECT_EQ(nullptr, Alloc({0xFFFFFF00u, 0x100u}));
}

TEST_F(ZPersistTest, RecordsInsideABufferStayInside) {
  // The size is 228 + 12 + 5 = 245, and the odd length puts the trailer at the unaligned offset
  // 241.
  PZPERSIST record = Alloc({12, 0, 0, 0, 5});
  std::vector<BYTE> buffer(reinterpret_cast<BYTE*>(record), reinterpret_cast<BYTE*>(record) + 245);
  // The filler makes the buffer longer than the record, so the reported size has to come from the
  // record and not from the buffer.
  buffer.resize(300, 0xEE);
  uint64_t size = 0;
  EXPECT_EQ(0, ZPersistIsCorruptInBuffer(buffer.data(), buffer.size(), &size));
  EXPECT_EQ(245u, size);
  struct Case {
    const char* what;
    uint64_t available;
  };
  // The trailer covers offsets 241 to 244, so 244 available bytes lack just its last one, and 100
  // do not even hold the 224-byte header.
  for (const Case& c : {Case{"cut before the trailer", 244}, Case{"cut in the header", 100}, Case{"nothing", 0}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(1, ZPersistIsCorruptInBuffer(buffer.data(), c.available));
  }
  // A header that places its parts far away is refused without reading there.
  auto* header = reinterpret_cast<PZPERSIST>(buffer.data());
  header->SizeOf = 0x7FFFFFF0u;
  EXPECT_EQ(1, ZPersistIsCorruptInBuffer(buffer.data(), buffer.size()));
  // Here the computed end, 16 + 17 + 4 = 37, lies well inside the buffer, so a check against the
  // buffer's end alone would not refuse it.
  header->SizeOf = 16;  // parts inside the fixed header
  EXPECT_EQ(1, ZPersistIsCorruptInBuffer(buffer.data(), buffer.size()));
  EXPECT_HR(S_OK, ZPersistFree(heap_, record));
}

TEST_F(ZPersistTest, DuplicateCopiesEveryPartWhateverTheMask) {
  PZPERSIST record = Alloc({6, 0, 4});
  ZPersistSetName(record, u"abc", 6);
  ZPersistSetKeywords(record, "kw!!", 4);
  // A copy that followed Mask would lose the Keywords, which are checked below.
  record->Mask = ZMASK_NAME;  // the Keywords bit is clear
  record->Status = ZSTATUS_LAYER;
  record->Attributes = ZATTRIBUTES_HIDDEN;
  record->CreateDate = 36526.5;
  record->Id.Data1 = 77;
  ZPersistSetCheckSum(record);

  HANDLE other = HeapCreate(0, 0, 0);
  PZPERSIST copy = ZPersistDuplicate(other, record);
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(0, ZPersistIsCorrupt(copy));
  // 228 + 10 bytes are the whole record, so header, parts and trailer must all match.
  EXPECT_EQ(0, memcmp(record, copy, 228 + 10));
  EXPECT_EQ(0, memcmp(ZPersistGetKeywords(copy), "kw!!", 4));
  Bstr name = Bstr::Adopt(ZPersistGetNameText(copy));
  EXPECT_EQ(u"abc", name.View());
  // The copy belongs to the second heap and has to be freed there, before that heap is destroyed.
  EXPECT_HR(S_OK, ZPersistFree(other, copy));
  HeapDestroy(other);
  EXPECT_HR(S_OK, ZPersistFree(heap_, record));
}

TEST_F(ZPersistTest, NameText) {
  PZPERSIST empty = Alloc({});
  EXPECT_EQ(nullptr, ZPersistGetNameText(empty));
  PZPERSIST odd = Alloc({3});
  // Three bytes hold one whole UTF-16 character, 0x41 0x00 or "A", and the odd third byte is
  // dropped.
  ZPersistSetName(odd, "A\0B", 3);
  Bstr text = Bstr::Adopt(ZPersistGetNameText(odd));
  EXPECT_EQ(u"A", text.View());
  EXPECT_HR(S_OK, ZPersistFree(heap_, empty));
  EXPECT_HR(S_OK, ZPersistFree(heap_, odd));
}

}  // namespace

// Record buffers: the check that guards every buffer from the server, the enumerator over
// one, and buffers built from live objects.
#include "kbclient/src/persist_buffer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "interfaces/zcommon/zfactory.h"
#include "kbclient_test_support.h"
#include "platform/com/base64.h"

namespace {

using zelvo::kbserver::ObjectRecord;

// The byte n is the one part of the identifier that varies, so Record(9, u"").id in the tests
// below names a record that none of their buffers holds.
ObjectRecord Record(uint8_t n, std::u16string name) {
  ObjectRecord record;
  record.mask = 0x47F & ~ZMASK_NAME;  // the fixed fields a live object is made from
  record.id = ZIdFromBytes({0xA0, n, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
  record.cls = ZKEY_FLD;
  record.state = zelvo::kbserver::kAdminStateId;
  record.parent = zelvo::kbserver::kRootFolderId;
  record.SetText(ZPart::kName, name);
  return record;
}

// Lays out a buffer as a 4-byte count followed by the wire bytes of each record. The count is a
// parameter of its own and is not taken from records.size(), so a test can build a buffer whose
// count lies, such as Buffer(two, 3).
std::vector<uint8_t> Buffer(const std::vector<ObjectRecord>& records, uint32_t count) {
  std::vector<uint8_t> out(4);
  memcpy(out.data(), &count, 4);
  for (const ObjectRecord& record : records) {
    std::vector<uint8_t> bytes = record.ToBytes();
    // No padding goes between records: each one starts at the byte where the one before it ended,
    // whatever alignment that gives it.
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

TEST(PersistBufferTest, CheckRefusesWhatDoesNotAddUp) {
  const std::vector<ObjectRecord> two = {Record(1, u"Ventas"), Record(2, u"Compras")};
  const std::vector<uint8_t> sound = Buffer(two, 2);
  std::vector<uint8_t> trailing = sound;
  trailing.push_back(0);
  std::vector<uint8_t> cut(sound.begin(), sound.end() - 1);
  // A part outside the Mask that still holds bytes: its wire length and its length disagree.
  ObjectRecord hidden = Record(3, u"Oculto");
  hidden.mask &= ~ZMASK_NAME;
  // Starts with just a count of 1. The record is appended by hand below, because its header has to
  // be altered after it was turned into bytes.
  std::vector<uint8_t> hidden_part = Buffer({}, 1);
  {
    ObjectRecord with_name = Record(3, u"Oculto");
    std::vector<uint8_t> bytes = with_name.ToBytes();
    ZPERSIST header;
    // The header is copied out, changed and copied back, so the byte vector is never accessed
    // through a ZPERSIST pointer. Only the Mask changes: the name's length and its bytes stay in
    // the record.
    memcpy(&header, bytes.data(), sizeof header);
    header.Mask &= ~ZMASK_NAME;
    memcpy(bytes.data(), &header, sizeof header);
    hidden_part.insert(hidden_part.end(), bytes.begin(), bytes.end());
  }
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    HRESULT expected;
  } cases[] = {
      {"two sound records", sound, S_OK},
      {"empty", {}, S_OK},
      {"count 0 and nothing else", Buffer({}, 0), S_OK},
      {"count names more records than there are", Buffer(two, 3), ZE_RECORD_CORRUPT},
      {"count names fewer records", Buffer(two, 1), ZE_RECORD_CORRUPT},
      {"a byte after the last record", trailing, ZE_RECORD_CORRUPT},
      {"the last record cut", cut, ZE_RECORD_CORRUPT},
      {"shorter than the count", {1, 0}, ZE_RECORD_CORRUPT},
      {"a huge count and no records", Buffer({}, 0xFFFFFFFF), ZE_RECORD_CORRUPT},
      {"bytes in a part outside the Mask", hidden_part, ZE_RECORD_CORRUPT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty vector may give a null data() with size 0, and that too must pass as a buffer
    // without records.
    EXPECT_HR(c.expected, ZPersistBufferCheck(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())));
  }
}

// The identifiers of a buffer's records are found in its Base64 text from their headers alone,
// as a walk of the decoded buffer finds them; a text that ends before the records it counts,
// or whose headers do not add up, is not a buffer's.
TEST(PersistBufferTest, RecordsAreFoundInTheBase64OfABuffer) {
  // The 300 characters of the second name take 600 bytes, which puts the third record far into the
  // text. Finding it shows that the lengths in the long record's header were used to step over it.
  const std::vector<ObjectRecord> records = {Record(1, u"uno"), Record(2, std::u16string(300, u'x')),
                                             Record(3, u"tres")};
  const std::vector<uint8_t> buffer = Buffer(records, 3);
  std::string text;
  ASSERT_HR(S_OK, Base64Encode(buffer, Base64Lines::kOneLine, &text));
  const ZID other = Record(9, u"").id;
  struct Case {
    const char* what;
    std::vector<ZID> ids;
    bool found;
  };
  const Case kCases[] = {
      {"none asked", {}, false},
      {"another", {other}, false},
      {"the first", {other, records[0].id}, true},
      {"the last, after a long one", {records[2].id}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Starts as the opposite of the expected answer, so a call that returns true without writing
    // found fails the comparison.
    bool found = !c.found;
    ASSERT_TRUE(ZPersistBase64FindAny(text, c.ids, &found));
    EXPECT_EQ(c.found, found);
    // The same question put to the decoded buffer must get the same answer, which ties the two
    // searches to each other.
    EXPECT_EQ(c.found, ZPersistBufferFindAny(buffer.data(), static_cast<uint32_t>(buffer.size()), c.ids));
  }
  // An empty text counts as a buffer without records: the call succeeds and found, true
  // beforehand, must come back false.
  bool found = true;
  EXPECT_TRUE(ZPersistBase64FindAny("", {other}, &found));
  EXPECT_FALSE(found);

  // Counting a fourth record; cut inside the second; a header whose lengths wrap around.
  std::string counts_four;
  std::vector<uint8_t> four = Buffer(records, 4);
  ASSERT_HR(S_OK, Base64Encode(four, Base64Lines::kOneLine, &counts_four));
  std::string cut;
  // Keeps the count, the whole first record and 100 bytes of the second. The name of the second
  // alone takes 600 bytes, so the cut is sure to fall inside that record.
  ASSERT_HR(S_OK, Base64Encode(std::span(buffer).first(4 + records[0].ToBytes().size() + 100),
                               Base64Lines::kOneLine, &cut));
  std::vector<uint8_t> wrapping = buffer;
  // This is 256 short of 2^32, so a 32-bit sum wraps: adding 0x100 gives 0, and adding 0x180 gives
  // 0x80, a size that would look plausible.
  const uint32_t huge = 0xFFFFFF00u;
  // Overwrites NameLen in the first record, whose header begins right after the 4-byte count.
  memcpy(wrapping.data() + 4 + offsetof(ZPERSIST, NameLen), &huge, 4);
  std::string wraps;
  ASSERT_HR(S_OK, Base64Encode(wrapping, Base64Lines::kOneLine, &wraps));
  // The identifier asked for is in none of the records, so no match can end the walk before it
  // comes to the damage.
  for (const std::string& bad : {counts_four, cut, wraps, std::string("not base64!")}) {
    EXPECT_FALSE(ZPersistBase64FindAny(bad, {other}, &found)) << bad.substr(0, 40);
  }
}

TEST(PersistBufferTest, EnumeratorHandsOutAlignedRecords) {
  const std::vector<ObjectRecord> three = {Record(1, u"a"), Record(2, u"b"), Record(3, u"c")};
  std::vector<uint8_t> bytes = Buffer(three, 3);
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  ASSERT_HR(S_OK, ZPersistBufferCheck(bytes.data(), size));
  EXPECT_TRUE(ZPersistBufferFind(bytes.data(), size, three[2].id));
  EXPECT_FALSE(ZPersistBufferFind(bytes.data(), size, Record(9, u"z").id));
  // Any of several: in whatever order they come, the buffer's last record too.
  EXPECT_TRUE(ZPersistBufferFindAny(bytes.data(), size, {Record(9, u"z").id, three[2].id, Record(7, u"y").id}));
  EXPECT_TRUE(ZPersistBufferFindAny(bytes.data(), size, {three[0].id}));
  EXPECT_FALSE(ZPersistBufferFindAny(bytes.data(), size, {Record(9, u"z").id, Record(7, u"y").id}));
  EXPECT_FALSE(ZPersistBufferFindAny(bytes.data(), size, {}));
  EXPECT_FALSE(ZPersistBufferFindAny(nullptr, 0, {three[0].id}));

  ComPtr<IEnumZPERSIST> records;
  ASSERT_HR(S_OK, ZPersistBufferToEnum(bytes.data(), size, records.Out()));
  PZPERSIST items[3] = {};
  ULONG fetched = 0;
  // Two of the three records are asked for and both are there, hence S_OK. S_FALSE is for a
  // request that could not be filled, as the later call for three shows.
  EXPECT_HR(S_OK, records->Next(2, items, &fetched));
  EXPECT_EQ(2u, fetched);
  // Copies aligned for their fields, byte for byte the buffer's records.
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(items[0]) % alignof(ZPERSIST));
  EXPECT_EQ(0, memcmp(bytes.data() + 4, items[0], ZPersistWireSize(items[0])));
  ComPtr<IEnumZPERSIST> clone;
  // The clone takes over the position, two records in. One record lies ahead of it, so the Skip(2)
  // below falls short and answers S_FALSE.
  ASSERT_HR(S_OK, records->Clone(clone.Out()));
  EXPECT_HR(S_FALSE, records->Next(3, items, &fetched));  // one was left
  EXPECT_EQ(1u, fetched);
  // The second Next wrote its single record to items[0], replacing the pointer to the first one.
  EXPECT_EQ(0, memcmp(&items[0]->Id, &three[2].id, sizeof(ZID)));
  EXPECT_HR(S_FALSE, clone->Skip(2));
  EXPECT_HR(E_INVALIDARG, records->Next(0, items, &fetched));
  // The fetched count may be null only when a single record is asked for. With two, the caller
  // could not tell how many it got; the call after Reset asks for one and is accepted.
  EXPECT_HR(E_POINTER, records->Next(2, items, nullptr));
  EXPECT_HR(S_OK, records->Reset());
  EXPECT_HR(S_OK, records->Next(1, items, nullptr));

  // No records: success and no enumerator.
  const std::vector<uint8_t> none = Buffer({}, 0);
  // A marker that is no real object, to show that the out pointer is not written at all. It is a
  // raw pointer because a ComPtr would try to release it.
  IEnumZPERSIST* untouched = reinterpret_cast<IEnumZPERSIST*>(0x1);
  EXPECT_HR(S_OK, ZPersistBufferToEnum(none.data(), 4, &untouched));
  EXPECT_EQ(reinterpret_cast<IEnumZPERSIST*>(0x1), untouched);
}

TEST(PersistBufferTest, TakingEnumeratorAlignsTheRecordsWhereTheyLie) {
  // Names of odd lengths leave every record after the first at an odd offset.
  struct Case {
    const char* what;
    std::vector<ObjectRecord> records;
    uint32_t count;
  };
  const Case kCases[] = {
      {"three of odd lengths", {Record(1, u"a"), Record(2, u"bcd"), Record(3, u"efghi")}, 3},
      {"one", {Record(4, u"Ventas")}, 1},
      {"a count naming more than there are", {Record(5, u"x"), Record(6, u"yz")}, 5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> bytes = Buffer(c.records, c.count);
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    // The block comes from the memory manager because the enumerator takes it over and is given
    // that same manager to free it with. The test must not free it.
    auto* block = static_cast<BYTE*>(ZGetMemMgr()->Alloc(size));
    memcpy(block, bytes.data(), size);
    ComPtr<IEnumZPERSIST> copied, taken;
    // The copying enumerator serves as the reference. It reads bytes, a separate copy that the
    // work done inside block cannot disturb.
    ASSERT_HR(S_OK, ZPersistBufferToEnum(bytes.data(), size, copied.Out()));
    ASSERT_HR(S_OK, ZPersistBufferToEnumTaking(block, size, ZGetMemMgr(), taken.Out()));
    size_t n = 0;
    // The copying enumerator drives the loop and the taking one must keep step with it, record by
    // record. n counts the pairs.
    for (PZPERSIST a = nullptr, b = nullptr; copied->Next(1, &a, nullptr) == S_OK; ++n) {
      ASSERT_HR(S_OK, taken->Next(1, &b, nullptr));
      EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(b) % alignof(ZPERSIST));
      ASSERT_EQ(ZPersistWireSize(a), ZPersistWireSize(b));
      EXPECT_EQ(0, memcmp(a, b, ZPersistWireSize(a)));
    }
    // The number of records present is what counts, not the number declared: in the last case the
    // count says 5 and both enumerators stop after 2.
    EXPECT_EQ(c.records.size(), n);
    PZPERSIST after = nullptr;
    EXPECT_HR(S_FALSE, taken->Next(1, &after, nullptr));
  }
  // No records: the block is freed, no enumerator.
  auto* none = static_cast<BYTE*>(ZGetMemMgr()->Alloc(4));
  memset(none, 0, 4);
  IEnumZPERSIST* untouched = reinterpret_cast<IEnumZPERSIST*>(0x1);
  EXPECT_HR(S_OK, ZPersistBufferToEnumTaking(none, 4, ZGetMemMgr(), &untouched));
  EXPECT_EQ(reinterpret_cast<IEnumZPERSIST*>(0x1), untouched);
}

class PersistBufferObjectsTest : public kbclient_test::ServerTest {};

TEST_F(PersistBufferObjectsTest, BuildsTheRecordsOfLiveObjectsInCollectionOrder) {
  ComPtr<IZObjectFactory> factory;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZObjectFactory, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZObjectFactory>(),
                                   factory.OutVoid()));
  ASSERT_HR(S_OK, factory->LoadSchema(nullptr));
  ObjectRecord only_name = Record(5, u"");
  only_name.ClearPart(ZPart::kName);
  // An identifier unlike the other two, so that finding it second in the built buffer shows the
  // order of the collection was kept.
  only_name.id = ZIdFromBytes({0xB0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
  only_name.SetText(ZPart::kName, u"Sólo el nombre");
  std::vector<ObjectRecord> records = {Record(1, u"Ventas"), only_name, Record(2, u"Compras")};
  // A description on just one record gives the records different sets of parts, so their sizes
  // cannot be taken as equal.
  records[2].SetText(ZPart::kDescription, u"Con descripción");
  std::vector<uint8_t> bytes = Buffer(records, 3);
  ComPtr<IEnumZPERSIST> enumerator;
  ASSERT_HR(S_OK, ZPersistBufferToEnum(bytes.data(), static_cast<uint32_t>(bytes.size()), enumerator.Out()));
  ComPtr<IZObjects> objects;
  ASSERT_HR(S_OK, factory->LoadObjects(enumerator.Get(), zlvLoadIndexed, objects.Out()));
  LONG count = 0;
  ASSERT_HR(S_OK, objects->get_Count(&count));
  ASSERT_EQ(3, count);

  uint32_t size = 0;
  BYTE* data = nullptr;
  ASSERT_HR(S_OK, ZPersistBufferFromObjects(objects.Get(), ZGetMemMgr(), &size, &data));
  // Begins with the 4 bytes of the count. The loop then adds the wire size of the record each live
  // object reports about itself, and not the size of the records that were loaded.
  uint64_t expected = 4;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> object;
    objects->get_Item(i, object.Out());
    ComPtr<IZDataObject> data_object;
    object.As(&data_object);
    PZPERSIST record = nullptr;
    data_object->GetData(nullptr, &record);
    expected += ZPersistWireSize(record);
  }
  EXPECT_EQ(expected, size);
  EXPECT_HR(S_OK, ZPersistBufferCheck(data, size));
  const ZPERSIST* first = reinterpret_cast<const ZPERSIST*>(data + 4);
  const ZPERSIST* second = ZPersistBufferNext(data, size, first);
  ASSERT_NE(nullptr, second);
  // The second record starts where the first ends, which need not suit the alignment of its
  // fields. The identifier is therefore compared as bytes at its offset and not read through
  // second->Id.
  EXPECT_EQ(0, memcmp(reinterpret_cast<const BYTE*>(second) + offsetof(ZPERSIST, Id), &only_name.id, sizeof(ZID)));
  // The buffer was allocated with the manager passed to the call, and the caller frees it with
  // that same manager.
  ZGetMemMgr()->Free(data);

  // Before this call size and data still hold the old size and the freed pointer, so the checks
  // below show that a null collection makes the call overwrite both.
  EXPECT_HR(S_OK, ZPersistBufferFromObjects(nullptr, ZGetMemMgr(), &size, &data));
  EXPECT_EQ(0u, size);
  EXPECT_EQ(nullptr, data);
}

}  // namespace

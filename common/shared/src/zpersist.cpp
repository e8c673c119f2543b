/*
 * Builds, seals, checks and reads records that lie in one block of memory: a header, the
 * variable-length parts back to back, then a 4-byte trailer. The lengths in the header are the
 * only directory, so a part is found by adding up the lengths before it, and changing one length
 * moves all that follows. The checksum is the sum of those lengths, kept in both header and
 * trailer; it covers the layout and not the bytes of the parts. Lengths are therefore fixed first,
 * and parts can be filled afterwards without sealing again.
 */
#include "common/shared/zpersist.h"

#include <cstddef>
#include <cstring>

#include "platform/sys/heap.h"
#include "platform/sys/win_errors.h"

namespace {

// Lengths are reached by index from NameLen on, so these fields must stay consecutive 32-bit
// values in the order of ZPart.
constexpr size_t kLengthsOffset = offsetof(ZPERSIST, NameLen);

uint32_t LengthAt(const ZPERSIST* record, int index) {
  uint32_t value;
  // Copying the bytes reads the field without requiring 4-byte alignment.
  memcpy(&value, reinterpret_cast<const BYTE*>(record) + kLengthsOffset + 4 * index, 4);
  return value;
}

void SetLengthAt(PZPERSIST record, int index, uint32_t value) {
  memcpy(reinterpret_cast<BYTE*>(record) + kLengthsOffset + 4 * index, &value, 4);
}

// The sum of the lengths in 64 bits, so an overflow is seen.
uint64_t SumOfLengths(const ZPERSIST* record) {
  uint64_t sum = 0;
  for (int i = 0; i < kZPartCount; ++i) sum += LengthAt(record, i);
  return sum;
}

uint64_t SumBefore(const ZPERSIST* record, int index) {
  uint64_t sum = 0;
  for (int i = 0; i < index; ++i) sum += LengthAt(record, i);
  return sum;
}

uint32_t ReadU32(const BYTE* at) {
  uint32_t value;
  memcpy(&value, at, 4);
  return value;
}

void WriteU32(BYTE* at, uint32_t value) { memcpy(at, &value, 4); }

}  // namespace

PZPERSIST ZPersistAlloc(HANDLE heap, uint32_t name_len, uint32_t description_len, uint32_t keywords_len,
                        uint32_t security_len, uint32_t content_len, uint32_t properties_len,
                        uint32_t create_user_len, uint32_t update_user_len, uint32_t delete_user_len,
                        uint32_t signatures_len, uint32_t audit_len) {
  // Widening the first operand makes the whole sum 64-bit, so it cannot wrap before the test
  // below.
  const uint64_t sum = uint64_t{name_len} + description_len + keywords_len + security_len + content_len +
                       properties_len + create_user_len + update_user_len + delete_user_len + signatures_len +
                       audit_len;
  // The record's lengths are 32-bit and so is its checksum: a sum that does not fit is refused
  // rather than sealed with a wrapped checksum.
  if (sum > UINT32_MAX - kZPersistFixedSize) return nullptr;
  // The heap is not asked for zeroed memory; ZPersistInit clears the header and the parts.
  auto* record = static_cast<PZPERSIST>(HeapAlloc(heap, 0, static_cast<SIZE_T>(kZPersistFixedSize + sum)));
  if (!record) return nullptr;
  ZPersistInit(record, name_len, description_len, keywords_len, security_len, content_len, properties_len,
               create_user_len, update_user_len, delete_user_len, signatures_len, audit_len);
  return record;
}

// Lays out a record in memory the caller provides and returns the address of its trailer. No size
// is checked: the block must hold the header, all the parts and the 4-byte trailer.
BYTE* ZPersistInit(PZPERSIST record, uint32_t name_len, uint32_t description_len, uint32_t keywords_len,
                   uint32_t security_len, uint32_t content_len, uint32_t properties_len, uint32_t create_user_len,
                   uint32_t update_user_len, uint32_t delete_user_len, uint32_t signatures_len, uint32_t audit_len) {
  const uint32_t lengths[kZPartCount] = {name_len,        description_len, keywords_len,    security_len,
                                         content_len,     properties_len,  create_user_len, update_user_len,
                                         delete_user_len, signatures_len,  audit_len};
  // The header is cleared before the lengths are stored, as clearing it later would wipe them.
  memset(record, 0, sizeof(ZPERSIST));
  for (int i = 0; i < kZPartCount; ++i) SetLengthAt(record, i, lengths[i]);
  record->CheckSumSizeOf = 4;
  // Must be set before the sealing call below, which uses it to find the trailer.
  record->SizeOf = kZPersistHeaderSize;
  memset(reinterpret_cast<BYTE*>(record) + kZPersistHeaderSize, 0, static_cast<size_t>(SumOfLengths(record)));
  return ZPersistSetCheckSum(record);
}

uint32_t ZPersistGetCheckSum(const ZPERSIST* record) { return static_cast<uint32_t>(SumOfLengths(record)); }

BYTE* ZPersistGetTrailer(PZPERSIST record) {
  return reinterpret_cast<BYTE*>(record) + record->SizeOf + SumOfLengths(record);
}

// Call this again after any change to a length. With a name of 6 bytes, content of 10 and no other
// parts, 16 goes into the header and into the trailer, which lies 16 bytes behind the header.
BYTE* ZPersistSetCheckSum(PZPERSIST record) {
  const uint32_t sum = ZPersistGetCheckSum(record);
  record->CheckSum = sum;
  BYTE* trailer = ZPersistGetTrailer(record);
  WriteU32(trailer, sum);
  return trailer;
}

// Takes no size, so the caller must know that the memory reaches as far as the trailer. For bytes
// of known size, ZPersistIsCorruptInBuffer checks the bounds too.
int ZPersistIsCorrupt(const ZPERSIST* record) {
  if (!record) return 1;
  const uint64_t sum = SumOfLengths(record);
  // The header is compared first, so the trailer is looked up only when the lengths agree with the
  // stored sum.
  if (sum > UINT32_MAX || record->CheckSum != sum) return 1;
  const BYTE* trailer = reinterpret_cast<const BYTE*>(record) + record->SizeOf + sum;
  return ReadU32(trailer) == sum ? 0 : 1;
}

int ZPersistIsCorruptInBuffer(const void* data, uint64_t size, uint64_t* record_size) {
  if (!data || size < kZPersistFixedSize) return 1;
  // A record inside a buffer need not be aligned for its fields: read a copy of its header.
  ZPERSIST header;
  memcpy(&header, data, sizeof header);
  const ZPERSIST* record = &header;
  const uint64_t sum = SumOfLengths(record);
  if (sum > UINT32_MAX || record->CheckSum != sum) return 1;
  // The parts may not start inside the fixed header, and the trailer must lie in the buffer.
  if (record->SizeOf < kZPersistHeaderSize) return 1;
  // Added up in 64 bits, so large header values cannot wrap round to an end that seems to fit.
  const uint64_t end = uint64_t{record->SizeOf} + sum + 4;
  if (end > size) return 1;
  if (ReadU32(static_cast<const BYTE*>(data) + record->SizeOf + sum) != sum) return 1;
  // The distance from data to just behind the trailer, which is where a following record in the
  // same buffer would start.
  if (record_size) *record_size = end;
  return 0;
}

// A null or corrupt record is refused and not freed, so it remains the caller's. The heap must be
// the one the record was allocated from.
HRESULT ZPersistFree(HANDLE heap, PZPERSIST record) {
  if (ZPersistIsCorrupt(record)) return ZE_RECORD_CORRUPT;
  if (!HeapFree(heap, 0, record)) return HRESULT_FROM_WIN32(static_cast<LONG>(GetLastError()));
  return S_OK;
}

uint32_t ZPersistGetPartLen(const ZPERSIST* record, ZPart part) { return LengthAt(record, static_cast<int>(part)); }

BYTE* ZPersistGetPart(PZPERSIST record, ZPart part) {
  // With lengths 6, 4 and 8 for the first three parts, the third begins 10 bytes behind the
  // header.
  return reinterpret_cast<BYTE*>(record) + record->SizeOf + SumBefore(record, static_cast<int>(part));
}

const BYTE* ZPersistGetPart(const ZPERSIST* record, ZPart part) {
  return reinterpret_cast<const BYTE*>(record) + record->SizeOf + SumBefore(record, static_cast<int>(part));
}

// Fills a part from its start, cuts n to the part's length and returns the result. The stored
// length does not change, so after a shorter value the rest of the part keeps its old bytes.
uint32_t ZPersistSetPart(PZPERSIST record, ZPart part, const void* bytes, uint32_t n) {
  const uint32_t room = ZPersistGetPartLen(record, part);
  if (n > room) n = room;
  if (n && bytes) memcpy(ZPersistGetPart(record, part), bytes, n);
  return n;
}

// Makes a getter and a setter for one part. The setter drops the count that ZPersistSetPart
// returns, so callers who must know about a cut should call that function directly.
#define ZELVO_PART_ACCESSORS(Name)                                                                      \
  BYTE* ZPersistGet##Name(PZPERSIST record) { return ZPersistGetPart(record, ZPart::k##Name); }         \
  void ZPersistSet##Name(PZPERSIST record, const void* bytes, uint32_t n) {                             \
    ZPersistSetPart(record, ZPart::k##Name, bytes, n);                                                  \
  }
ZELVO_PART_ACCESSORS(Name)
ZELVO_PART_ACCESSORS(Description)
ZELVO_PART_ACCESSORS(Keywords)
ZELVO_PART_ACCESSORS(Security)
ZELVO_PART_ACCESSORS(Content)
ZELVO_PART_ACCESSORS(Properties)
ZELVO_PART_ACCESSORS(CreateUser)
ZELVO_PART_ACCESSORS(UpdateUser)
ZELVO_PART_ACCESSORS(DeleteUser)
ZELVO_PART_ACCESSORS(Signatures)
ZELVO_PART_ACCESSORS(Audit)
#undef ZELVO_PART_ACCESSORS

BSTR ZPersistGetPartText(const ZPERSIST* record, ZPart part) {
  // Part lengths are in bytes and a character takes two: 7 bytes give 3 characters and the odd
  // last byte is left out.
  const uint32_t chars = ZPersistGetPartLen(record, part) / 2;
  if (chars == 0) return nullptr;
  // The part need not be aligned for char16_t: copy the bytes.
  BSTR text = SysAllocStringLen(nullptr, chars);
  // Given no source text, SysAllocStringLen still sets the terminating zero, so only the
  // characters are filled in.
  if (text) memcpy(text, ZPersistGetPart(record, part), size_t{chars} * 2);
  return text;
}

BSTR ZPersistGetNameText(const ZPERSIST* record) { return ZPersistGetPartText(record, ZPart::kName); }

// The destination must already have its SizeOf set and room for all the source's parts; neither is
// checked. SizeOf itself is not copied, so each record's parts are found through its own header
// size.
void ZPersistCopy(PZPERSIST destination, const ZPERSIST* source) {
  destination->Id = source->Id;
  destination->State = source->State;
  destination->Parent = source->Parent;
  destination->Child = source->Child;
  destination->Class = source->Class;
  destination->Format = source->Format;
  destination->LockState = source->LockState;
  destination->Attributes = source->Attributes;
  destination->BeginDate = source->BeginDate;
  destination->EndDate = source->EndDate;
  destination->CreateDate = source->CreateDate;
  destination->UpdateDate = source->UpdateDate;
  destination->DeleteDate = source->DeleteDate;
  // The lengths go in before any part is copied, because ZPersistGetPart works out the destination
  // addresses from them.
  for (int i = 0; i < kZPartCount; ++i) SetLengthAt(destination, i, LengthAt(source, i));
  destination->Status = source->Status;
  destination->Mask = source->Mask;
  for (int i = 0; i < kZPartCount; ++i) {
    const auto part = static_cast<ZPart>(i);
    const uint32_t n = ZPersistGetPartLen(source, part);
    if (n) memcpy(ZPersistGetPart(destination, part), ZPersistGetPart(source, part), n);
  }
  ZPersistSetCheckSum(destination);
}

// Returns a new record that the caller releases with ZPersistFree on the same heap, or null when
// the source is null, its lengths are too large or memory runs out.
PZPERSIST ZPersistDuplicate(HANDLE heap, const ZPERSIST* source) {
  if (!source || SumOfLengths(source) > UINT32_MAX) return nullptr;
  PZPERSIST copy = ZPersistAlloc(
      heap, source->NameLen, source->DescriptionLen, source->KeywordsLen, source->SecurityLen, source->ContentLen,
      source->PropertiesLen, source->CreateUserLen, source->UpdateUserLen, source->DeleteUserLen,
      source->SignaturesLen, source->AuditLen);
  if (!copy) return nullptr;
  // The copy was allocated with the source's own lengths, which gives ZPersistCopy the room it
  // needs.
  ZPersistCopy(copy, source);
  return copy;
}

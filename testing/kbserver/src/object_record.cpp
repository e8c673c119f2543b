/*
 * Converts object records between ObjectRecord and their packed form, a ZPERSIST header with the
 * variable-length parts behind it, and packs many of them into one buffer: a 4-byte count, then
 * the records end to end. Mask is what ties the two forms together, since a part travels only when
 * its bit is set. WriteBytes and RecordBufferWriter::Add build a packed record and finish with its
 * checksum. ParseRecordBuffer goes the other way: it measures each record from its header, then
 * has FromBytes check and unpack exactly those bytes. The last functions turn identifiers into
 * text and back, and derive them from names.
 */
#include "testing/kbserver/object_record.h"

#include <algorithm>
#include <cstring>

#include "platform/sys/crypto.h"
#include "platform/sys/text.h"

namespace zelvo::kbserver {

namespace {

uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  // Copied rather than read through a cast, since p need not be aligned.
  memcpy(&v, p, 4);
  return v;
}

uint32_t LengthOf(const ZPERSIST& header, int part) {
  // The order here must match ZPart and kPartBits, because callers use one index for all three. An
  // entry out of place would give a part another part's length.
  const uint32_t lengths[kZPartCount] = {
      header.NameLen,       header.DescriptionLen, header.KeywordsLen,   header.SecurityLen,
      header.ContentLen,    header.PropertiesLen,  header.CreateUserLen, header.UpdateUserLen,
      header.DeleteUserLen, header.SignaturesLen,  header.AuditLen,
  };
  return lengths[part];
}

}  // namespace

std::u16string ObjectRecord::Text(ZPart part) const {
  const std::string& bytes = Part(part);
  // Two bytes make one UTF-16 unit, low byte first: 41 00 reads as "A". An odd last byte is
  // dropped.
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    // Without the casts to uint8_t, a byte such as 0xE9 could be sign-extended where char is
    // signed and overwrite the high half of the unit.
    text[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                    static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  }
  return text;
}

std::string ObjectRecord::Utf8(ZPart part) const {
  return Utf16ToUtf8(Text(part));
}

void ObjectRecord::SetText(ZPart part, std::u16string_view text) {
  std::string bytes(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    // Low byte first, as Text reads it: U+20AC is stored as AC 20.
    bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  SetBytes(part, bytes);
}

void ObjectRecord::SetUtf8(ZPart part, std::string_view text) {
  SetText(part, Utf8ToUtf16(text));
}

void ObjectRecord::SetBytes(ZPart part, std::string_view bytes) {
  Part(part).assign(bytes);
  // The bit is set for empty bytes too, so a part can be present and empty; ClearPart is what
  // makes it absent.
  mask |= kPartBits[static_cast<int>(part)];
}

void ObjectRecord::ClearPart(ZPart part) {
  Part(part).clear();
  mask &= ~kPartBits[static_cast<int>(part)];
}

std::vector<uint8_t> ObjectRecord::ToBytes() const {
  std::vector<uint64_t> storage;
  const std::span<const uint8_t> bytes = WriteBytes(&storage);
  // The span points into the local storage, so the bytes are copied out before it goes.
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The returned span lies in *storage and is good only until the caller changes or destroys it.
std::span<const uint8_t> ObjectRecord::WriteBytes(std::vector<uint64_t>* storage) const {
  uint32_t lengths[kZPartCount];
  uint64_t total = kZPersistFixedSize;
  for (int i = 0; i < kZPartCount; ++i) {
    // A part whose bit is clear is written with length 0 even if it holds bytes, because FromBytes
    // refuses a part with a length but no bit.
    lengths[i] = (mask & kPartBits[i]) ? static_cast<uint32_t>(parts[i].size()) : 0;
    total += lengths[i];
  }
  // Backed by 64-bit words so that the header's doubles are aligned.
  storage->assign((total + 7) / 8, 0);
  auto* record = reinterpret_cast<PZPERSIST>(storage->data());
  ZPersistInit(record, lengths[0], lengths[1], lengths[2], lengths[3], lengths[4], lengths[5], lengths[6],
               lengths[7], lengths[8], lengths[9], lengths[10]);
  record->Mask = mask;
  record->Status = status;
  record->Attributes = attributes;
  record->Id = id;
  record->State = state;
  record->Parent = parent;
  record->Child = child;
  record->Class = cls;
  record->Format = format;
  record->LockState = lock_state;
  record->BeginDate = begin_date;
  record->EndDate = end_date;
  record->CreateDate = create_date;
  record->UpdateDate = update_date;
  record->DeleteDate = delete_date;
  for (int i = 0; i < kZPartCount; ++i) {
    if (lengths[i]) ZPersistSetPart(record, static_cast<ZPart>(i), parts[i].data(), lengths[i]);
  }
  // Last, once every field and part is in place; a change after this would leave the checksum out
  // of date.
  ZPersistSetCheckSum(record);
  // The span covers the record without the padding of its storage: 1001 bytes take 126 words (1008
  // bytes), and 1001 are returned.
  return std::span(reinterpret_cast<const uint8_t*>(storage->data()), static_cast<size_t>(total));
}

ObjectRecord ObjectRecord::Project(uint32_t wanted) const {
  // The identifier goes along whether asked for or not.
  wanted |= ZMASK_ID;
  ObjectRecord out;
  // The mask follows what was asked, not what this record has: a wanted part that is missing here
  // comes out as present and empty. Bits that are neither fixed fields nor parts are dropped.
  out.mask = (wanted & kFixedFieldBits) | (wanted & kAllPartBits);
  // Status is copied whatever the wanted bits say.
  out.status = status;
  out.id = id;
  if (wanted & ZMASK_STATE) out.state = state;
  if (wanted & ZMASK_PARENT) out.parent = parent;
  if (wanted & ZMASK_CHILD) out.child = child;
  if (wanted & ZMASK_CLASS) out.cls = cls;
  if (wanted & ZMASK_FORMAT) out.format = format;
  if (wanted & ZMASK_LOCKSTATE) out.lock_state = lock_state;
  if (wanted & ZMASK_ATTRIBUTES) out.attributes = attributes;
  if (wanted & ZMASK_BEGINDATE) out.begin_date = begin_date;
  if (wanted & ZMASK_ENDDATE) out.end_date = end_date;
  if (wanted & ZMASK_CREATEDATE) out.create_date = create_date;
  if (wanted & ZMASK_UPDATEDATE) out.update_date = update_date;
  if (wanted & ZMASK_DELETEDATE) out.delete_date = delete_date;
  for (int i = 0; i < kZPartCount; ++i) {
    if ((wanted & kPartBits[i]) && (mask & kPartBits[i])) out.parts[i] = parts[i];
  }
  return out;
}

bool ObjectRecord::FromBytes(std::span<const uint8_t> bytes, ObjectRecord* out) {
  std::vector<uint64_t> scratch;
  // For single records; a caller with many passes its own scratch, so that the memory is reused.
  return FromBytes(bytes, out, &scratch);
}

// The bytes must be exactly one record. *out is written only once every check has passed, so on
// false it keeps its old value.
bool ObjectRecord::FromBytes(std::span<const uint8_t> bytes, ObjectRecord* out, std::vector<uint64_t>* scratch) {
  if (bytes.size() < kZPersistFixedSize) return false;
  // Records inside a buffer need not be aligned: the checks and the reads run on a copy.
  scratch->resize((bytes.size() + 7) / 8);
  memcpy(scratch->data(), bytes.data(), bytes.size());
  const auto* record = reinterpret_cast<const ZPERSIST*>(scratch->data());
  uint64_t record_size = 0;
  // The size check also refuses bytes left over after the record.
  if (ZPersistIsCorruptInBuffer(record, bytes.size(), &record_size) || record_size != bytes.size())
    return false;
  ObjectRecord r;
  r.mask = record->Mask;
  r.status = record->Status;
  r.attributes = record->Attributes;
  r.id = record->Id;
  r.state = record->State;
  r.parent = record->Parent;
  r.child = record->Child;
  r.cls = record->Class;
  r.format = record->Format;
  r.lock_state = record->LockState;
  r.begin_date = record->BeginDate;
  r.end_date = record->EndDate;
  r.create_date = record->CreateDate;
  r.update_date = record->UpdateDate;
  r.delete_date = record->DeleteDate;
  for (int i = 0; i < kZPartCount; ++i) {
    const uint32_t length = LengthOf(*record, i);
    // A part with data but no Mask bit would not travel in a buffer: such bytes are refused
    // rather than silently dropped.
    if (length && !(r.mask & kPartBits[i])) return false;
    const uint8_t* start = ZPersistGetPart(record, static_cast<ZPart>(i));
    r.parts[i].assign(reinterpret_cast<const char*>(start), length);
  }
  *out = std::move(r);
  return true;
}

// Summed in 64 bits because the lengths come from the sender: two parts of 0x80000000 bytes would
// add up to 0 in 32 bits and pass for a short record.
uint64_t ZPersistWireSize64(const ZPERSIST& header) {
  uint64_t size = uint64_t{header.CheckSumSizeOf} + header.SizeOf;
  for (int i = 0; i < kZPartCount; ++i) {
    if (header.Mask & kPartBits[i]) size += LengthOf(header, i);
  }
  return size;
}

// Stops at the first bad record with *error set; *records then still holds those read before it.
bool ParseRecordBuffer(std::span<const uint8_t> buffer, std::vector<ObjectRecord>* records,
                       std::string* error) {
  records->clear();
  // No bytes at all means no records, the form BuildRecordBuffer gives for an empty list.
  if (buffer.empty()) return true;
  if (buffer.size() < 4) {
    *error = "buffer shorter than its count";
    return false;
  }
  const uint32_t count = ReadU32(buffer.data());
  // The count is the sender's word: room only for as many records as the bytes can hold.
  records->reserve(std::min<size_t>(count, buffer.size() / kZPersistFixedSize));
  std::vector<uint64_t> scratch;
  size_t offset = 4;
  for (uint32_t n = 0; n < count; ++n) {
    const size_t left = buffer.size() - offset;
    if (left < kZPersistFixedSize) {
      *error = "record " + std::to_string(n) + " lies beyond the end of the buffer";
      return false;
    }
    ZPERSIST header;
    // The header is copied out because records follow each other without padding, the first at
    // offset 4, so its place in the buffer may be unaligned.
    memcpy(&header, buffer.data() + offset, sizeof header);
    const uint64_t wire = ZPersistWireSize64(header);
    // Checked before subspan, which must not be asked for more than is left, and before the size
    // is narrowed to size_t.
    if (wire > left) {
      *error = "record " + std::to_string(n) + " is longer than the buffer holds";
      return false;
    }
    ObjectRecord record;
    if (!ObjectRecord::FromBytes(buffer.subspan(offset, static_cast<size_t>(wire)), &record, &scratch)) {
      *error = "record " + std::to_string(n) + " is damaged";
      return false;
    }
    records->push_back(std::move(record));
    offset += static_cast<size_t>(wire);
  }
  // The count has to account for every byte: a count of 1 in front of two records is an error.
  if (offset != buffer.size()) {
    *error = "bytes after the last of " + std::to_string(count) + " records";
    return false;
  }
  return true;
}

std::vector<uint8_t> BuildRecordBuffer(std::span<const ObjectRecord> records) {
  std::vector<uint8_t> buffer;
  if (records.empty()) return buffer;
  const uint32_t count = static_cast<uint32_t>(records.size());
  buffer.resize(4);
  memcpy(buffer.data(), &count, 4);
  for (const ObjectRecord& record : records) {
    std::vector<uint8_t> bytes = record.ToBytes();
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
  }
  return buffer;
}

// The bytes Add would append for the same arguments, worked out without building the record. The
// buffer's 4-byte count isn't included.
uint64_t RecordBufferWriter::WireSize(const ObjectRecord& record, uint32_t wanted) {
  wanted |= ZMASK_ID;
  uint64_t total = kZPersistFixedSize;
  for (int i = 0; i < kZPartCount; ++i) {
    if ((wanted & kPartBits[i]) && (record.mask & kPartBits[i])) total += record.parts[i].size();
  }
  return total;
}

// Gives the bytes of Project followed by WriteBytes without copying the parts into a record in
// between. Status comes from the caller, not from source.
void RecordBufferWriter::Add(const ObjectRecord& source, uint32_t wanted, uint32_t status) {
  wanted |= ZMASK_ID;
  const uint32_t mask = (wanted & kFixedFieldBits) | (wanted & kAllPartBits);
  uint32_t lengths[kZPartCount];
  uint64_t total = kZPersistFixedSize;
  for (int i = 0; i < kZPartCount; ++i) {
    // Both sides must have the bit. A part that is wanted but missing in source gets length 0
    // while its bit stays in the mask, as in Project.
    const bool kept = (wanted & kPartBits[i]) && (source.mask & kPartBits[i]);
    lengths[i] = kept ? static_cast<uint32_t>(source.parts[i].size()) : 0;
    total += lengths[i];
  }
  // Backed by 64-bit words so that the header's doubles are aligned; reused from record to
  // record.
  scratch_.assign((total + 7) / 8, 0);
  auto* record = reinterpret_cast<PZPERSIST>(scratch_.data());
  ZPersistInit(record, lengths[0], lengths[1], lengths[2], lengths[3], lengths[4], lengths[5], lengths[6],
               lengths[7], lengths[8], lengths[9], lengths[10]);
  record->Mask = mask;
  record->Status = status;
  // Fields that weren't asked for are written as zero, so their values in source don't leak into
  // the record.
  record->Attributes = (wanted & ZMASK_ATTRIBUTES) ? source.attributes : 0;
  record->Id = source.id;
  record->State = (wanted & ZMASK_STATE) ? source.state : ZID{};
  record->Parent = (wanted & ZMASK_PARENT) ? source.parent : ZID{};
  record->Child = (wanted & ZMASK_CHILD) ? source.child : ZID{};
  record->Class = (wanted & ZMASK_CLASS) ? source.cls : ZID{};
  record->Format = (wanted & ZMASK_FORMAT) ? source.format : ZID{};
  record->LockState = (wanted & ZMASK_LOCKSTATE) ? source.lock_state : ZID{};
  record->BeginDate = (wanted & ZMASK_BEGINDATE) ? source.begin_date : 0;
  record->EndDate = (wanted & ZMASK_ENDDATE) ? source.end_date : 0;
  record->CreateDate = (wanted & ZMASK_CREATEDATE) ? source.create_date : 0;
  record->UpdateDate = (wanted & ZMASK_UPDATEDATE) ? source.update_date : 0;
  record->DeleteDate = (wanted & ZMASK_DELETEDATE) ? source.delete_date : 0;
  for (int i = 0; i < kZPartCount; ++i) {
    if (lengths[i]) ZPersistSetPart(record, static_cast<ZPart>(i), source.parts[i].data(), lengths[i]);
  }
  ZPersistSetCheckSum(record);
  const auto* begin = reinterpret_cast<const uint8_t*>(scratch_.data());
  // Only total bytes go in, not the padding of the last word; ParseRecordBuffer expects the next
  // record right behind.
  buffer_.insert(buffer_.end(), begin, begin + total);
  ++count_;
}

std::vector<uint8_t> RecordBufferWriter::Finish() {
  if (count_ == 0) return {};
  // The count goes over the first four bytes, which must have been set aside before the first
  // record was added. The buffer is then moved out and count_ stays as it is, so this is the
  // writer's last call.
  memcpy(buffer_.data(), &count_, 4);
  return std::move(buffer_);
}

std::string IdText(const ZID& id) {
  Bstr text;
  // An identifier that can't be turned into text gives an empty string.
  if (FAILED(ZIdToText(id, text.Out(), true)) || !text.Get()) return {};
  return Utf16ToUtf8(std::u16string_view(text.Get(), SysStringLen(text.Get())));
}

ZID IdFromText(std::string_view text) {
  std::u16string wide = Utf8ToUtf16(text);
  ZID id{};
  ZIdFromText(wide.c_str(), &id);
  return id;
}

// The same name gives the same identifier in every run, so records can refer to each other by
// name. The digest is over the exact bytes, so names that differ in case get different
// identifiers, and changing the seed text would change them all.
ZID IdFromName(std::string_view name) {
  std::string seed = "zelvo-kbserver:";
  seed.append(name);
  Md5Digest digest = Md5(std::string_view(seed));
  uint8_t bytes[16];
  memcpy(bytes, digest.data(), 16);
  return ZIdFromBytes(bytes);
}

}  // namespace zelvo::kbserver

// Object records as the stand-in knowledge server keeps them: the fixed fields and the eleven
// parts of a ZPERSIST record in plain C++ form, with the conversions to and from record bytes
// and the record buffer that travels in base64Binary parameters (a 32-bit count, then the
// records back to back, each with only the parts its Mask names).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"

namespace zelvo::kbserver {

/// The fixed-size fields a Mask can name (identifiers, attributes and dates).
constexpr uint32_t kFixedFieldBits = ZMASK_ID | ZMASK_STATE | ZMASK_PARENT | ZMASK_CHILD | ZMASK_CLASS |
                                     ZMASK_FORMAT | ZMASK_ATTRIBUTES | ZMASK_CREATEDATE | ZMASK_UPDATEDATE |
                                     ZMASK_DELETEDATE | ZMASK_LOCKSTATE | ZMASK_BEGINDATE | ZMASK_ENDDATE;
/// The Mask bit of each part, in stored order.
constexpr uint32_t kPartBits[kZPartCount] = {
    ZMASK_NAME,       ZMASK_DESCRIPTION, ZMASK_KEYWORDS,   ZMASK_SECURITY,   ZMASK_CONTENT, ZMASK_PROPERTIES,
    ZMASK_CREATEUSER, ZMASK_UPDATEUSER,  ZMASK_DELETEUSER, ZMASK_SIGNATURES, ZMASK_AUDIT,
};
constexpr uint32_t kAllPartBits = ZMASK_NAME | ZMASK_DESCRIPTION | ZMASK_KEYWORDS | ZMASK_SECURITY |
                                  ZMASK_CONTENT | ZMASK_PROPERTIES | ZMASK_CREATEUSER | ZMASK_UPDATEUSER |
                                  ZMASK_DELETEUSER | ZMASK_SIGNATURES | ZMASK_AUDIT;

/// The administration state "Admin" and the root folder "Root".
inline constexpr ZID kAdminStateId = ZIdFromBytes(
    {0x0F, 0x0F, 0x0F, 0x0F, 0xFF, 0xFF, 0x10, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00});
inline constexpr ZID kRootFolderId = ZIdFromBytes(
    {0x0F, 0x0F, 0x0F, 0x0F, 0xFF, 0xFF, 0x11, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00});

/// One object record. Parts hold their bytes as stored (texts are UTF-16LE without
/// terminator); a part counts as present when its Mask bit is set.
struct ObjectRecord {
  uint32_t mask = 0;
  uint32_t status = 0;
  uint32_t attributes = 0;
  ZID id{};
  ZID state{};
  ZID parent{};
  ZID child{};
  ZID cls{};
  ZID format{};
  ZID lock_state{};
  DATE begin_date = 0;
  DATE end_date = 0;
  DATE create_date = 0;
  DATE update_date = 0;
  DATE delete_date = 0;
  std::array<std::string, kZPartCount> parts;

  std::string& Part(ZPart part) { return parts[static_cast<int>(part)]; }
  const std::string& Part(ZPart part) const { return parts[static_cast<int>(part)]; }
  /// A UTF-16 text part; empty when the part is absent.
  std::u16string Text(ZPart part) const;
  /// The same as UTF-8.
  std::string Utf8(ZPart part) const;
  /// Stores text as UTF-16LE and sets the part's Mask bit.
  void SetText(ZPart part, std::u16string_view text);
  void SetUtf8(ZPart part, std::string_view text);
  /// Stores bytes and sets the part's Mask bit.
  void SetBytes(ZPart part, std::string_view bytes);
  /// Empties a part and clears its Mask bit.
  void ClearPart(ZPart part);

  /// The record bytes: the header, the parts whose Mask bit is set (the others with length
  /// 0), the trailer; sealed. So the bytes are exactly one record of a buffer.
  std::vector<uint8_t> ToBytes() const;
  /// The same bytes written into storage (whose room is reused from call to call); the span
  /// stays valid until storage changes.
  std::span<const uint8_t> WriteBytes(std::vector<uint64_t>* storage) const;
  /// A copy that keeps what wanted names: fixed fields named by wanted (the others zeroed),
  /// parts named by wanted (present or empty), and always the Id.
  ObjectRecord Project(uint32_t wanted) const;

  /// Reads one record of exactly size bytes (a record of a buffer, or one kept in a store).
  /// False, leaving *out unspecified, when the bytes are no sound record of that size: too
  /// short, lengths that do not add up, a check sum or trailer that does not match, or a
  /// part with data whose Mask bit is clear.
  static bool FromBytes(std::span<const uint8_t> bytes, ObjectRecord* out);
  /// The same with scratch room for the aligned copy the checks read, reused from call to call.
  static bool FromBytes(std::span<const uint8_t> bytes, ObjectRecord* out, std::vector<uint64_t>* scratch);
};

/// The length a record takes in a buffer: CheckSumSizeOf + SizeOf + the lengths of the parts
/// whose Mask bits are set, in 64 bits so that hostile lengths cannot wrap.
uint64_t ZPersistWireSize64(const ZPERSIST& header);

/// Reads a record buffer. An empty buffer holds no records. Each record must lie inside the
/// buffer and be sound (ObjectRecord::FromBytes); the count must match the records the
/// buffer holds and nothing may follow the last one. On failure *error says which record
/// and why, and *records holds the records read before it.
bool ParseRecordBuffer(std::span<const uint8_t> buffer, std::vector<ObjectRecord>* records,
                       std::string* error);
/// A buffer of the records in order (4 bytes of count, then each ToBytes()). No records
/// give an empty buffer.
std::vector<uint8_t> BuildRecordBuffer(std::span<const ObjectRecord> records);

/// Writes a record buffer record by record, each projected as it is added, without copies of
/// the records: the bytes equal BuildRecordBuffer of the projected records.
class RecordBufferWriter {
 public:
  /// The bytes Add writes for record with wanted.
  static uint64_t WireSize(const ObjectRecord& record, uint32_t wanted);
  /// Appends record as record.Project(wanted) gives it, with Status status.
  void Add(const ObjectRecord& record, uint32_t wanted, uint32_t status);
  size_t count() const { return count_; }
  /// The buffer: the count, then the records; empty when none was added.
  std::vector<uint8_t> Finish();
  /// The bytes of the records added since the last ClearRecords (no count before them), for a
  /// buffer written as it is produced; valid until the next Add.
  std::span<const uint8_t> Records() const { return std::span(buffer_).subspan(4); }
  /// Drops the records' bytes (Records() empty); the count goes on.
  void ClearRecords() { buffer_.resize(4); }
  /// Makes room for records of that many bytes, so that adding them moves no bytes.
  void Reserve(size_t bytes) { buffer_.reserve(4 + bytes); }

 private:
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(4);
  std::vector<uint64_t> scratch_;
  uint32_t count_ = 0;
};

/// An identifier's text form (type keys as their text), UTF-8.
std::string IdText(const ZID& id);
/// The identifier of a text form (UTF-8), as ZIdFromText reads it.
ZID IdFromText(std::string_view text);
/// A stable identifier made from a name (the MD5 digest of "zelvo-kbserver:" and the name),
/// for objects the server makes itself.
ZID IdFromName(std::string_view name);

}  // namespace zelvo::kbserver

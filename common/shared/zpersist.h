// Routines on object records (ZPERSIST): allocate, seal, test, locate parts, copy and free.
//
// A record is one block: the 224-byte header, the eleven parts back to back in the order of
// their lengths (Name, Description, Keywords, Security, Content, Properties, CreateUser,
// UpdateUser, DeleteUser, Signatures, Audit), and a 4-byte trailer equal to CheckSum. Records
// live on heaps (HeapAlloc); moving one between heaps means duplicating it.
#pragma once

#include <cstdint>

#include "interfaces/zcommon/zcommon_types.h"
#include "platform/com/bstr.h"

/// The code for a damaged record (lengths that do not add up, a cut or overwritten end).
constexpr HRESULT ZE_RECORD_CORRUPT = static_cast<HRESULT>(0xC040004Cu);
/// The answer for the content of a record that has none (a Content of no bytes).
constexpr HRESULT ZE_EMPTY_CONTENT = static_cast<HRESULT>(0xC0400024u);

/// Bytes of the header and the trailer; a record occupies this plus the sum of its lengths.
constexpr uint32_t kZPersistHeaderSize = 224;
constexpr uint32_t kZPersistFixedSize = 228;

/// The eleven parts, in their stored order.
enum class ZPart : int {
  kName,
  kDescription,
  kKeywords,
  kSecurity,
  kContent,
  kProperties,
  kCreateUser,
  kUpdateUser,
  kDeleteUser,
  kSignatures,
  kAudit,
};
constexpr int kZPartCount = 11;

/// Allocates 228 + the sum of the lengths on heap and initialises the record; null when the
/// sum does not fit in 32 bits or the heap has no room.
PZPERSIST ZPersistAlloc(HANDLE heap, uint32_t name_len, uint32_t description_len, uint32_t keywords_len,
                        uint32_t security_len, uint32_t content_len, uint32_t properties_len,
                        uint32_t create_user_len, uint32_t update_user_len, uint32_t delete_user_len,
                        uint32_t signatures_len, uint32_t audit_len);
/// Writes the lengths, Mask and Status 0, CheckSumSizeOf 4, SizeOf 224, zeroes every other
/// field and part and seals the record. Returns the trailer's address.
BYTE* ZPersistInit(PZPERSIST record, uint32_t name_len, uint32_t description_len, uint32_t keywords_len,
                   uint32_t security_len, uint32_t content_len, uint32_t properties_len, uint32_t create_user_len,
                   uint32_t update_user_len, uint32_t delete_user_len, uint32_t signatures_len, uint32_t audit_len);
/// The sum of the eleven lengths, modulo 2^32.
uint32_t ZPersistGetCheckSum(const ZPERSIST* record);
/// record + SizeOf + the sum of the lengths.
BYTE* ZPersistGetTrailer(PZPERSIST record);
/// Writes the sum of the lengths into CheckSum and the trailer; returns the trailer's address.
BYTE* ZPersistSetCheckSum(PZPERSIST record);
/// 0 when CheckSum and the trailer both equal the sum of the lengths, else 1. A record whose
/// lengths overflow 32 bits when added is corrupt too (its trailer is not read).
int ZPersistIsCorrupt(const ZPERSIST* record);
/// The same test for a record inside a buffer of size bytes (records from the server or a
/// file): the header, the parts and the trailer must lie inside the buffer. The record's size
/// (header through trailer) is stored in *record_size when the record is sound.
int ZPersistIsCorruptInBuffer(const void* record, uint64_t size, uint64_t* record_size = nullptr);
/// Frees a sound record: S_OK, or the system error of the heap. A corrupt record is not freed
/// and ZE_RECORD_CORRUPT (0xC040004C) is returned, without error information.
HRESULT ZPersistFree(HANDLE heap, PZPERSIST record);

/// The length of a part, and the start of a part: record + SizeOf + the lengths before it.
uint32_t ZPersistGetPartLen(const ZPERSIST* record, ZPart part);
BYTE* ZPersistGetPart(PZPERSIST record, ZPart part);
const BYTE* ZPersistGetPart(const ZPERSIST* record, ZPart part);
/// Copies n bytes to the start of a part; n larger than the part's length is cut to it
/// (the lengths are fixed at allocation). Returns the bytes copied.
uint32_t ZPersistSetPart(PZPERSIST record, ZPart part, const void* bytes, uint32_t n);

BYTE* ZPersistGetName(PZPERSIST record);
BYTE* ZPersistGetDescription(PZPERSIST record);
BYTE* ZPersistGetKeywords(PZPERSIST record);
BYTE* ZPersistGetSecurity(PZPERSIST record);
BYTE* ZPersistGetContent(PZPERSIST record);
BYTE* ZPersistGetProperties(PZPERSIST record);
BYTE* ZPersistGetCreateUser(PZPERSIST record);
BYTE* ZPersistGetUpdateUser(PZPERSIST record);
BYTE* ZPersistGetDeleteUser(PZPERSIST record);
BYTE* ZPersistGetSignatures(PZPERSIST record);
BYTE* ZPersistGetAudit(PZPERSIST record);
void ZPersistSetName(PZPERSIST record, const void* bytes, uint32_t n);
void ZPersistSetDescription(PZPERSIST record, const void* bytes, uint32_t n);
void ZPersistSetKeywords(PZPERSIST record, const void* bytes, uint32_t n);
void ZPersistSetSecurity(PZPERSIST record, const void* bytes, uint32_t n);
void ZPersistSetContent(PZPERSIST record, const void* bytes, uint32_t n);
void ZPersistSetProperties(PZPERSIST record, const void* bytes, uint32_t n);
void ZPersistSetCreateUser(PZPERSIST record, const void* bytes, uint32_t n);
void ZPersistSetUpdateUser(PZPERSIST record, const void* bytes, uint32_t n);
void ZPersistSetDeleteUser(PZPERSIST record, const void* bytes, uint32_t n);
void ZPersistSetSignatures(PZPERSIST record, const void* bytes, uint32_t n);
void ZPersistSetAudit(PZPERSIST record, const void* bytes, uint32_t n);

/// The Name part as text (NameLen / 2 characters, an odd last byte dropped); null when the
/// part is empty. The caller frees it.
BSTR ZPersistGetNameText(const ZPERSIST* record);
/// A UTF-16 text part as a BSTR (null when empty).
BSTR ZPersistGetPartText(const ZPERSIST* record, ZPart part);

/// Copies identifiers, Attributes, dates, lengths, Status, Mask and every non-empty part from
/// source into destination (allocated with the same lengths), then seals the destination.
void ZPersistCopy(PZPERSIST destination, const ZPERSIST* source);
/// A new record on heap with the source's lengths and data; null when it cannot be allocated
/// or the source's lengths overflow.
PZPERSIST ZPersistDuplicate(HANDLE heap, const ZPERSIST* source);

// Record buffers: the wire form of a list of object records (a 32-bit record count, then the
// records back to back, each carrying only the parts its Mask names), the memory manager that
// owns them, and the record enumerator over one.
//
// Buffers from the server are untrusted: ZPersistBufferCheck proves every record sound and
// inside the buffer before anything else reads it, and the walking routines stay inside the
// buffer whatever its bytes say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/shared/zpersist.h"
#include "interfaces/zcommon/zobjects.h"

/// Allocates, frees, reallocates and sizes the blocks of record buffers (the C run-time heap).
/// Buffers a connection returns are freed through it; so are those a caller builds for one.
class IZMemMgr {
 public:
  /// Null when there is no room (also for 0 bytes: a block of at least one byte is made).
  virtual void* Alloc(size_t bytes) = 0;
  /// Null is ignored.
  virtual void Free(void* block) = 0;
  /// As realloc; null when there is no room (the old block then stays).
  virtual void* ReAlloc(void* block, size_t bytes) = 0;
  /// The usable size of a block; 0 for null.
  virtual size_t GetSize(void* block) = 0;

 protected:
  ~IZMemMgr() = default;
};

/// The process's memory manager of record buffers.
IZMemMgr* ZGetMemMgr();

/// The length a record takes in a buffer: CheckSumSizeOf + SizeOf + the lengths of the parts
/// whose Mask bits are set. Counted in 64 bits, so that hostile lengths cannot wrap.
uint64_t ZPersistWireSize(const ZPERSIST* record);

/// ZE_RECORD_CORRUPT unless data holds exactly the records its count names, each sound
/// (ZPersistIsCorruptInBuffer), inside the buffer, and without bytes in parts its Mask leaves
/// out (so that its wire length is its whole length). An empty buffer (size 0) holds none.
HRESULT ZPersistBufferCheck(const BYTE* data, uint32_t size);

/// The record after record, or null when it would start at or beyond the buffer's end.
const ZPERSIST* ZPersistBufferNext(const BYTE* data, uint32_t size, const ZPERSIST* record);

/// True when a record of a checked buffer has the identifier id (all 16 bytes).
bool ZPersistBufferFind(const BYTE* data, uint32_t size, REFZID id);
/// True when a record of a checked buffer has one of the identifiers ids: one walk of the
/// buffer, however many they are.
bool ZPersistBufferFindAny(const BYTE* data, uint32_t size, std::vector<ZID> ids);
/// ZPersistBufferFindAny over the one-line Base64 text of a buffer, decoding only the records'
/// headers: *found tells. False when the text is not a buffer's as far as those headers tell
/// (it is not checked beyond them).
bool ZPersistBase64FindAny(std::string_view base64, std::vector<ZID> ids, bool* found);

/// Builds a buffer of the objects' own records (IZDataObject::GetData), in collection order,
/// allocated through mem. A null or empty collection gives the empty buffer (size 0, null
/// data) and S_OK. The first failing object ends the build and is returned; nothing is then
/// allocated. E_OUTOFMEMORY when the buffer cannot be allocated or would pass 4 GiB.
HRESULT ZPersistBufferFromObjects(IZObjects* objects, IZMemMgr* mem, uint32_t* size, BYTE** data);

/// Builds a buffer of count records in their wire form, in order, allocated through mem. No
/// records give the empty buffer and S_OK. E_OUTOFMEMORY when the buffer cannot be allocated
/// or would pass 4 GiB.
HRESULT ZPersistBufferFromRecords(const ZPERSIST* const* records, size_t count, IZMemMgr* mem, uint32_t* size,
                                  BYTE** data);

/// One record of a buffer to build, and the content it goes out with when that is held
/// elsewhere: with content set, the record holds no Content bytes of its own and content_len
/// bytes at content take their place.
struct ZWireRecord {
  const ZPERSIST* record = nullptr;
  const BYTE* content = nullptr;
  uint32_t content_len = 0;
};

/// ZPersistBufferFromRecords over records whose content may be held elsewhere.
HRESULT ZPersistBufferFromWireRecords(const ZWireRecord* records, size_t count, IZMemMgr* mem, uint32_t* size,
                                      BYTE** data);

/// A content a buffer in parts sends from where it is held, and the identifier of its record.
struct ZSentContent {
  ZID id;
  std::span<const BYTE> bytes;
};

/// A record buffer in parts: its bytes are those of spans in order. The spans lie in owned
/// (owned_size bytes allocated through the memory manager, which the caller frees) and where
/// records' contents are held (valid while their holders keep them); contents names those
/// held elsewhere, by record.
struct ZBufferParts {
  BYTE* owned = nullptr;
  uint32_t owned_size = 0;
  std::vector<std::span<const BYTE>> spans;
  std::vector<ZSentContent> contents;
};

/// ZPersistBufferFromWireRecords with content held elsewhere left where it is: a span of its
/// own among the spans of the rest. No records give no spans.
HRESULT ZPersistBufferPartsFromWireRecords(const ZWireRecord* records, size_t count, IZMemMgr* mem,
                                           ZBufferParts* out);

/// An enumerator over the records of a checked buffer. It hands out copies of the records that
/// it keeps aligned for their fields (records in the wire form sit at any byte offset), so it
/// may outlive the buffer. A buffer of no records gives S_OK and no enumerator (*out stays as
/// it was). E_POINTER for a null out when there are records.
HRESULT ZPersistBufferToEnum(const BYTE* data, uint32_t size, IEnumZPERSIST** out);

/// The same over a checked buffer allocated through mem, which it takes whatever happens: the
/// records are aligned where they lie (the block grows by at most 4 + 7 bytes a record), so a
/// large answer is not held twice. The block is freed with the last enumerator, or at once
/// when there are no records.
HRESULT ZPersistBufferToEnumTaking(BYTE* data, uint32_t size, IZMemMgr* mem, IEnumZPERSIST** out);

#include "kbclient/src/persist_buffer.h"

#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "interfaces/zcommon/zobject.h"
#include "platform/com/base64.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"

namespace {

class CrtMemMgr final : public IZMemMgr {
 public:
  void* Alloc(size_t bytes) override { return malloc(bytes ? bytes : 1); }
  void Free(void* block) override { free(block); }
  void* ReAlloc(void* block, size_t bytes) override { return realloc(block, bytes ? bytes : 1); }
  size_t GetSize(void* block) override { return block ? malloc_usable_size(block) : 0; }
};

constexpr uint32_t kPartBits[kZPartCount] = {
    ZMASK_NAME,       ZMASK_DESCRIPTION, ZMASK_KEYWORDS,   ZMASK_SECURITY,   ZMASK_CONTENT, ZMASK_PROPERTIES,
    ZMASK_CREATEUSER, ZMASK_UPDATEUSER,  ZMASK_DELETEUSER, ZMASK_SIGNATURES, ZMASK_AUDIT,
};

constexpr int kContentPart = static_cast<int>(ZPart::kContent);

/// The length of a record in its wire form, its content taken from where wire says.
uint64_t WireSizeOf(const ZWireRecord& wire) {
  uint64_t size = ZPersistWireSize(wire.record);
  if (wire.content && (wire.record->Mask & ZMASK_CONTENT)) size += wire.content_len - uint64_t{wire.record->ContentLen};
  return size;
}

/// Where a buffer's bytes go: into one block, and, when spans are kept, content held
/// elsewhere as a span of its own between spans of the block.
struct WireSink {
  BYTE* block;
  std::vector<std::span<const BYTE>>* spans = nullptr;
  size_t used = 0;
  size_t span_start = 0;

  void Copy(const void* bytes, size_t count) {
    memcpy(block + used, bytes, count);
    used += count;
  }
  void Elsewhere(const BYTE* bytes, size_t count) {
    if (!spans) {
      Copy(bytes, count);
      return;
    }
    CloseSpan();
    spans->emplace_back(bytes, count);
  }
  void CloseSpan() {
    if (spans && used > span_start) spans->emplace_back(block + span_start, used - span_start);
    span_start = used;
  }
};

/// Writes a record in its wire form (WireSizeOf bytes): parts outside the Mask are left out
/// and their lengths written as 0, so a record that holds such bytes still arrives whole and
/// sealed instead of cut short; content held elsewhere is written in its place.
void WriteWireRecord(const ZWireRecord& wire, WireSink& sink) {
  const ZPERSIST* record = wire.record;
  ZPERSIST header = *record;
  uint32_t* lengths = &header.NameLen;
  const bool elsewhere = wire.content && (record->Mask & ZMASK_CONTENT);
  if (elsewhere) lengths[kContentPart] = wire.content_len;
  uint32_t sum = 0;
  for (int part = 0; part < kZPartCount; ++part) {
    if (!(record->Mask & kPartBits[part])) lengths[part] = 0;
    sum += lengths[part];
  }
  header.CheckSum = sum;
  sink.Copy(&header, sizeof header);
  // A header that is longer than ours keeps its tail.
  sink.Copy(reinterpret_cast<const BYTE*>(record) + sizeof header, record->SizeOf - sizeof header);
  for (int part = 0; part < kZPartCount; ++part) {
    if (!lengths[part]) continue;
    if (elsewhere && part == kContentPart) {
      sink.Elsewhere(wire.content, lengths[part]);
    } else {
      sink.Copy(ZPersistGetPart(record, static_cast<ZPart>(part)), lengths[part]);
    }
  }
  sink.Copy(&sum, sizeof sum);
}

/// Builds the buffer of records through mem: whole into *data, or, with spans, with content
/// held elsewhere left where it is (*data then holds the rest).
HRESULT BuildBuffer(const ZWireRecord* records, size_t count, IZMemMgr* mem, uint32_t* size, BYTE** data,
                    std::vector<std::span<const BYTE>>* spans) {
  if (!size || !data) return E_POINTER;
  *size = 0;
  *data = nullptr;
  if (count == 0) return S_OK;
  if (!mem || !records) return E_POINTER;
  uint64_t total = sizeof(uint32_t);
  uint64_t elsewhere = 0;
  for (size_t i = 0; i < count; ++i) {
    total += WireSizeOf(records[i]);
    if (spans && records[i].content && (records[i].record->Mask & ZMASK_CONTENT)) elsewhere += records[i].content_len;
  }
  if (total > UINT32_MAX || count > UINT32_MAX) return E_OUTOFMEMORY;
  auto* out = static_cast<BYTE*>(mem->Alloc(total - elsewhere));
  if (!out) return E_OUTOFMEMORY;
  WireSink sink{out, spans};
  const uint32_t n = static_cast<uint32_t>(count);
  sink.Copy(&n, sizeof n);
  for (size_t i = 0; i < count; ++i) WriteWireRecord(records[i], sink);
  sink.CloseSpan();
  *size = static_cast<uint32_t>(spans ? total - elsewhere : total);
  *data = out;
  return S_OK;
}

uint32_t ReadCount(const BYTE* data) {
  uint32_t count;
  memcpy(&count, data, sizeof count);
  return count;
}

/// Aligned copies of a buffer's records (each at a multiple of 8 bytes, as their fields need)
/// and the pointers to them.
struct RecordList {
  RecordList() = default;
  RecordList(const RecordList&) = delete;
  RecordList& operator=(const RecordList&) = delete;
  ~RecordList() {
    if (block) block_owner->Free(block);
  }

  std::vector<uint64_t> storage;
  // Or the buffer itself, its records moved into place, freed through its memory manager.
  BYTE* block = nullptr;
  IZMemMgr* block_owner = nullptr;
  std::vector<PZPERSIST> records;
  size_t size() const { return records.size(); }
  PZPERSIST operator[](size_t i) const { return records[i]; }
};

/// Pointers into one buffer; clones share the list.
class CZPersistEnum final : public ComObject<CZPersistEnum, IEnumZPERSIST> {
 public:
  CZPersistEnum(std::shared_ptr<const RecordList> records, size_t position)
      : records_(std::move(records)), position_(position) {}

  HRESULT STDMETHODCALLTYPE Next(ULONG celt, PZPERSIST* items, ULONG* fetched) override {
    if (celt == 0) return E_INVALIDARG;
    if (!items || (celt != 1 && !fetched)) return E_POINTER;
    if (!records_) return E_FAIL;
    const size_t left = records_->size() - position_;
    const size_t n = celt < left ? celt : left;
    for (size_t i = 0; i < n; ++i) items[i] = (*records_)[position_ + i];
    position_ += n;
    if (fetched) *fetched = static_cast<ULONG>(n);
    return n < celt ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override {
    if (celt == 0) return E_INVALIDARG;
    const size_t left = records_->size() - position_;
    const size_t n = celt < left ? celt : left;
    position_ += n;
    return n < celt ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumZPERSIST** clone) override {
    if (!clone) return E_POINTER;
    *clone = nullptr;
    return CreateInstance(nullptr, IidOf<IEnumZPERSIST>(), reinterpret_cast<void**>(clone), records_, position_);
  }

 private:
  std::shared_ptr<const RecordList> records_;
  size_t position_;
};

}  // namespace

IZMemMgr* ZGetMemMgr() {
  static CrtMemMgr manager;
  return &manager;
}

uint64_t ZPersistWireSize(const ZPERSIST* record) {
  // Records inside a buffer are not aligned for their fields: read a copy of the header.
  ZPERSIST header;
  memcpy(&header, record, sizeof header);
  uint64_t size = uint64_t{header.CheckSumSizeOf} + header.SizeOf;
  const uint32_t* lengths = &header.NameLen;
  for (int part = 0; part < kZPartCount; ++part) {
    if (header.Mask & kPartBits[part]) size += lengths[part];
  }
  return size;
}

HRESULT ZPersistBufferCheck(const BYTE* data, uint32_t size) {
  if (size == 0) return S_OK;
  if (!data || size < sizeof(uint32_t)) return ZE_RECORD_CORRUPT;
  const uint32_t count = ReadCount(data);
  uint64_t offset = sizeof(uint32_t);
  for (uint32_t i = 0; i < count; ++i) {
    if (offset >= size) return ZE_RECORD_CORRUPT;
    uint64_t record_size = 0;
    if (ZPersistIsCorruptInBuffer(data + offset, size - offset, &record_size)) return ZE_RECORD_CORRUPT;
    // The header is inside the buffer now; a part outside the Mask must be empty, or the
    // record's wire length and its real length disagree.
    ZPERSIST header;
    memcpy(&header, data + offset, sizeof header);
    if (ZPersistWireSize(&header) != record_size) return ZE_RECORD_CORRUPT;
    offset += record_size;
  }
  return offset == size ? S_OK : ZE_RECORD_CORRUPT;
}

const ZPERSIST* ZPersistBufferNext(const BYTE* data, uint32_t size, const ZPERSIST* record) {
  const uint64_t start = reinterpret_cast<const BYTE*>(record) - data;
  const uint64_t next = start + ZPersistWireSize(record);
  if (next >= size || next + sizeof(ZPERSIST) > size) return nullptr;
  return reinterpret_cast<const ZPERSIST*>(data + next);
}

bool ZPersistBufferFind(const BYTE* data, uint32_t size, REFZID id) {
  if (size < sizeof(uint32_t) + sizeof(ZPERSIST)) return false;
  uint32_t count = ReadCount(data);
  for (auto* record = reinterpret_cast<const ZPERSIST*>(data + sizeof(uint32_t)); record && count;
       record = ZPersistBufferNext(data, size, record), --count) {
    if (memcmp(reinterpret_cast<const BYTE*>(record) + offsetof(ZPERSIST, Id), &id, sizeof(ZID)) == 0) return true;
  }
  return false;
}

namespace {

/// Identifiers sorted once, then asked for one by one.
class SortedIds {
 public:
  explicit SortedIds(std::vector<ZID> ids) : ids_(std::move(ids)) {
    std::sort(ids_.begin(), ids_.end(), Before);
  }
  bool Has(const ZID& id) const { return std::binary_search(ids_.begin(), ids_.end(), id, Before); }

 private:
  static bool Before(const ZID& a, const ZID& b) { return memcmp(&a, &b, sizeof(ZID)) < 0; }
  std::vector<ZID> ids_;
};

}  // namespace

bool ZPersistBufferFindAny(const BYTE* data, uint32_t size, std::vector<ZID> ids) {
  if (ids.empty() || size < sizeof(uint32_t) + sizeof(ZPERSIST)) return false;
  const SortedIds sorted(std::move(ids));
  uint32_t count = ReadCount(data);
  for (auto* record = reinterpret_cast<const ZPERSIST*>(data + sizeof(uint32_t)); record && count;
       record = ZPersistBufferNext(data, size, record), --count) {
    ZID id;
    memcpy(&id, reinterpret_cast<const BYTE*>(record) + offsetof(ZPERSIST, Id), sizeof(ZID));
    if (sorted.Has(id)) return true;
  }
  return false;
}

bool ZPersistBase64FindAny(std::string_view base64, std::vector<ZID> ids, bool* found) {
  *found = false;
  if (base64.empty() || ids.empty()) return true;
  const SortedIds sorted(std::move(ids));
  uint32_t count = 0;
  if (!Base64DecodeAt(base64, 0, {reinterpret_cast<uint8_t*>(&count), sizeof count})) return false;
  // Each record's header is decoded where the one before it ends; a text that ends before the
  // records it counts is not a buffer's.
  uint64_t offset = sizeof(uint32_t);
  for (uint32_t i = 0; i < count; ++i) {
    // Only what tells the identifier and the size: the head up to Id, and the part lengths.
    ZPERSIST header{};
    auto* bytes = reinterpret_cast<uint8_t*>(&header);
    constexpr size_t kHead = offsetof(ZPERSIST, Id) + sizeof(ZID);
    constexpr size_t kLengths = offsetof(ZPERSIST, NameLen);
    if (!Base64DecodeAt(base64, offset, {bytes, kHead}) ||
        !Base64DecodeAt(base64, offset + kLengths, {bytes + kLengths, sizeof header - kLengths})) {
      return false;
    }
    if (sorted.Has(header.Id)) {
      *found = true;
      return true;
    }
    const uint64_t size = ZPersistWireSize(&header);
    if (size < sizeof header) return false;
    offset += size;
  }
  return true;
}

HRESULT ZPersistBufferFromObjects(IZObjects* objects, IZMemMgr* mem, uint32_t* size, BYTE** data) {
  if (!size || !data) return E_POINTER;
  *size = 0;
  *data = nullptr;
  if (!objects) return S_OK;
  LONG count = 0;
  HRESULT hr = objects->get_Count(&count);
  if (FAILED(hr)) return hr;
  if (count <= 0) return S_OK;
  if (!mem) return E_POINTER;

  std::vector<const ZPERSIST*> records;
  records.reserve(count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> object;
    hr = objects->get_Item(i, object.Out());
    if (FAILED(hr)) return hr;
    if (!object) return E_POINTER;
    ComPtr<IZDataObject> data_object;
    hr = object->QueryInterface(IidOf<IZDataObject>(), reinterpret_cast<void**>(data_object.Out()));
    if (FAILED(hr)) return hr;
    PZPERSIST record = nullptr;
    hr = data_object->GetData(nullptr, &record);
    if (FAILED(hr)) return hr;
    if (!record) return E_POINTER;
    records.push_back(record);
  }
  return ZPersistBufferFromRecords(records.data(), records.size(), mem, size, data);
}

HRESULT ZPersistBufferFromRecords(const ZPERSIST* const* records, size_t count, IZMemMgr* mem, uint32_t* size,
                                  BYTE** data) {
  if (count && !records) return E_POINTER;
  std::vector<ZWireRecord> wire(count);
  for (size_t i = 0; i < count; ++i) wire[i].record = records[i];
  return ZPersistBufferFromWireRecords(wire.data(), count, mem, size, data);
}

HRESULT ZPersistBufferFromWireRecords(const ZWireRecord* records, size_t count, IZMemMgr* mem, uint32_t* size,
                                      BYTE** data) {
  return BuildBuffer(records, count, mem, size, data, nullptr);
}

HRESULT ZPersistBufferPartsFromWireRecords(const ZWireRecord* records, size_t count, IZMemMgr* mem,
                                           ZBufferParts* out) {
  if (!out) return E_POINTER;
  *out = ZBufferParts{};
  HRESULT hr = BuildBuffer(records, count, mem, &out->owned_size, &out->owned, &out->spans);
  if (FAILED(hr)) {
    out->spans.clear();
    return hr;
  }
  for (size_t i = 0; i < count; ++i) {
    const ZWireRecord& r = records[i];
    if (r.content && r.content_len && (r.record->Mask & ZMASK_CONTENT))
      out->contents.push_back({r.record->Id, {r.content, r.content_len}});
  }
  return hr;
}

namespace {

/// Where the records of a checked buffer lie and how long each is. A count naming more records
/// than the buffer holds gives only those it holds.
std::vector<std::pair<uint64_t, uint64_t>> RecordSpans(const BYTE* data, uint32_t size, uint32_t count) {
  std::vector<std::pair<uint64_t, uint64_t>> found;
  if (size < sizeof(uint32_t) + sizeof(ZPERSIST)) return found;
  auto* record = reinterpret_cast<const ZPERSIST*>(data + sizeof(uint32_t));
  for (uint32_t i = 0; i < count && record; ++i) {
    const uint64_t offset = reinterpret_cast<const BYTE*>(record) - data;
    found.emplace_back(offset, std::min<uint64_t>(ZPersistWireSize(record), size - offset));
    record = ZPersistBufferNext(data, size, record);
  }
  return found;
}

uint64_t Aligned(uint64_t bytes) { return (bytes + 7) / 8 * 8; }

HRESULT EnumOver(std::shared_ptr<RecordList> list, IEnumZPERSIST** out) {
  return CZPersistEnum::CreateInstance(nullptr, IidOf<IEnumZPERSIST>(), reinterpret_cast<void**>(out),
                                       std::shared_ptr<const RecordList>(std::move(list)), size_t{0});
}

}  // namespace

HRESULT ZPersistBufferToEnum(const BYTE* data, uint32_t size, IEnumZPERSIST** out) {
  const uint32_t count = size >= sizeof(uint32_t) ? ReadCount(data) : 0;
  if (count == 0) return S_OK;
  if (!out) return E_POINTER;
  // The records are handed out as copies aligned for their fields; a record right after the
  // 4-byte count, or after a part of odd length, is not.
  const auto found = RecordSpans(data, size, count);
  uint64_t bytes = 0;
  for (const auto& span : found) bytes += Aligned(span.second);
  auto list = std::make_shared<RecordList>();
  list->storage.resize(bytes / 8);
  list->records.reserve(found.size());
  auto* place = reinterpret_cast<BYTE*>(list->storage.data());
  for (const auto& [offset, length] : found) {
    memcpy(place, data + offset, length);
    list->records.push_back(reinterpret_cast<PZPERSIST>(place));
    place += Aligned(length);
  }
  return EnumOver(std::move(list), out);
}

HRESULT ZPersistBufferToEnumTaking(BYTE* data, uint32_t size, IZMemMgr* mem, IEnumZPERSIST** out) {
  if (!mem) return E_POINTER;
  struct Owned {
    IZMemMgr* mem;
    BYTE* data;
    ~Owned() { mem->Free(data); }
  } owned{mem, data};
  const uint32_t count = size >= sizeof(uint32_t) ? ReadCount(data) : 0;
  if (count == 0) return S_OK;
  if (!out) return E_POINTER;
  const auto found = RecordSpans(data, size, count);
  // Laid out from offset 8, every record lands at or after where it lies (the count took 4
  // bytes, padding only adds), so moving them from the last to the first never overwrites one
  // not yet moved.
  std::vector<uint64_t> places;
  places.reserve(found.size());
  uint64_t end = 8;
  for (const auto& span : found) {
    places.push_back(end);
    end += Aligned(span.second);
  }
  if (end > size) {
    auto* grown = static_cast<BYTE*>(mem->ReAlloc(owned.data, end));
    if (!grown) return E_OUTOFMEMORY;
    owned.data = grown;
  }
  auto list = std::make_shared<RecordList>();
  list->records.resize(found.size());
  for (size_t i = found.size(); i-- > 0;) {
    memmove(owned.data + places[i], owned.data + found[i].first, found[i].second);
    list->records[i] = reinterpret_cast<PZPERSIST>(owned.data + places[i]);
  }
  list->block = owned.data;
  list->block_owner = mem;
  owned.data = nullptr;
  return EnumOver(std::move(list), out);
}

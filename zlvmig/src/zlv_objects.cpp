/*
 * Turns records of the old manual into objects of the new store and takes over those that an
 * earlier run made. Attach comes first: it supplies the manager, the workspace, the fallback
 * parent and the heap for records. ConvertObject then reads one old record's texts through
 * ZZLVDatabase, makes the main object with one content, and makes further objects for the contents
 * left over. Creation runs from CreateCachedObject through CreateOldObject and BuildRecord to
 * WKSCreateObject, which looks for an earlier object before it asks the manager. The results go
 * into maps_, where later records find them by old address.
 */
#include "zlvmig/src/zlv_objects.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "interfaces/zcommon/zparameters.h"
#include "interfaces/zcommon/zql.h"
#include "interfaces/zimport/zbatched_creations.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/bstr.h"
#include "platform/com/stream.h"
#include "platform/com/variant.h"
#include "platform/sys/heap.h"
#include "platform/sys/text.h"
#include "zlvmig/src/zlv_convert.h"
#include "zlvmig/src/zlv_stream.h"
#include "zlvmig/src/zlv_tables.h"

namespace zelvo::zlvmig {
namespace {

/// The run's heap starts at sixteen pages and grows without a maximum.
constexpr SIZE_T kInitialHeapSize = 16 * 4096;
/// The largest content a record takes: a record's lengths must add up within 32 bits.
constexpr uint64_t kMaxContentBytes = 256u << 20;

// The limit counts UTF-16 units, not bytes; a longer text is shortened without a report.
std::u16string Cut(std::u16string text) {
  if (text.size() > kMaxRecordText) text.resize(kMaxRecordText);
  return text;
}

/// The whole of content, rewound first; false when it cannot be rewound or read.
bool ReadContent(IStream* content, std::vector<uint8_t>* bytes) {
  STATSTG stat{};
  if (FAILED(content->Stat(&stat, 1 /* STATFLAG_NONAME */))) return false;
  // Tested before the buffer is sized, so an oversized stream costs no memory. The limit of
  // 268435456 bytes also keeps the length below within a ULONG.
  if (stat.cbSize.QuadPart > kMaxContentBytes) return false;
  // A stream that has just been written stands at its end and would read as empty.
  if (FAILED(RewindStream(content))) return false;
  bytes->resize(static_cast<size_t>(stat.cbSize.QuadPart));
  ULONG read = 0;
  if (!bytes->empty() && FAILED(content->Read(bytes->data(), static_cast<ULONG>(bytes->size()), &read))) {
    return false;
  }
  // Read may deliver less than asked; the rest of the buffer would be zeros that were never in the
  // content.
  bytes->resize(read);
  return true;
}

ZID KeyOf(const char* text) {
  ZID id{};
  ZIdFromText(Utf8ToUtf16(text).c_str(), &id);
  return id;
}

/// What makes record, under parent, the same as an object an earlier run made.
ZLVMadeKey MadeKeyOf(const ZID& parent, ZPERSIST* record) {
  // Used for the records about to be created and for those read back, so both sides change
  // together. Parent, class, child and name make the key; a changed description, content or date
  // still matches the earlier object. Fields whose mask bit is not set stay empty on both sides.
  ZLVMadeKey key;
  key.parent = parent;
  if (record->Mask & ZMASK_CLASS) key.cls = record->Class;
  if (record->Mask & ZMASK_CHILD) key.child = record->Child;
  if ((record->Mask & ZMASK_NAME) && record->NameLen >= 2) {
    // NameLen counts bytes, two to a character.
    key.name.assign(reinterpret_cast<const char16_t*>(ZPersistGetName(record)), record->NameLen / 2);
  }
  return key;
}

}  // namespace

// Reads a fixed-width text field: up to its zero, at most most bytes, and not past the end of the
// record. A field that begins beyond the end is empty.
std::string OldText(const std::vector<uint8_t>& record, size_t at, size_t most) {
  if (at >= record.size()) return {};
  const auto* start = reinterpret_cast<const char*>(record.data() + at);
  const size_t limit = std::min(record.size() - at, most);
  return std::string(start, strnlen(start, limit));
}

// Low byte first: 34 12 (hex) gives 0x1234. A record too short gives 0, which is also a real type,
// so CreateOldObject and ConvertObject refuse records below kOldObjectSize before they rely on it.
uint16_t OldField16(const std::vector<uint8_t>& record, size_t at) {
  if (at + 2 > record.size()) return 0;
  return static_cast<uint16_t>(record[at] | record[at + 1] << 8);
}

int32_t OldField32(const std::vector<uint8_t>& record, size_t at) {
  if (at + 4 > record.size()) return 0;
  uint32_t value = 0;
  // Goes from the highest byte down, so the low byte ends up lowest. The sum is unsigned so that
  // the shifts do not touch a sign bit; the cast at the end brings negative values back.
  for (int i = 3; i >= 0; --i) value = value << 8 | record[at + i];
  return static_cast<int32_t>(value);
}

// The numbers hold their parts as decimal digits: 20240315 and 93005 give 15 March 2024, 9:30:05.
// For the month, 20240315 / 100 is 202403, and its remainder by 100 is 3.
HRESULT OldDateTime(int32_t date, int32_t time, DATE* out) {
  if (!out) return E_POINTER;
  // With these limits the year is at most 9999 and each other part at most 99, so the casts to
  // WORD lose nothing. The split itself does not judge months or days; that is left to the
  // conversion at the end.
  if (date < 0 || time < 0 || date > 99999999 || time > 999999) return E_FAIL;
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(date / 10000);
  st.wMonth = static_cast<WORD>(date / 100 % 100);
  st.wDay = static_cast<WORD>(date % 100);
  st.wHour = static_cast<WORD>(time / 10000);
  st.wMinute = static_cast<WORD>(time / 100 % 100);
  st.wSecond = static_cast<WORD>(time % 100);
  return SystemTimeToVariantTime(&st, out) ? S_OK : E_FAIL;
}

// Replaces characters one for one, so "A/B: 1" becomes "A-B  1" with two blanks. The length must
// not change: WKSCreateObject copies the result back over the name inside the record. A name made
// up of the first group alone ends as blanks.
void CleanObjectName(std::u16string* name) {
  for (char16_t& c : *name) {
    switch (c) {
      case u'"':
      case u'\'':
      case u'*':
      case u':':
      case u'<':
      case u'>':
      case u'?':
        c = u' ';
        break;
      case u'/':
      case u'\\':
      case u'|':
        c = u'-';
        break;
      default:
        break;
    }
  }
}

// Sorts downwards, and of two prefixes where one begins the other, the longer comes first: "ABC"
// before "AB". A walk that takes the first match thus finds the more specific folder.
bool CZZLVConvert::PrefixOrder::operator()(const std::u16string& a, const std::u16string& b) const {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Only ASCII is folded. std::tolower is not defined for values beyond a byte, and its answer
    // above ASCII would depend on the locale.
    const char16_t x = a[i] < 0x80 ? static_cast<char16_t>(std::tolower(a[i])) : a[i];
    const char16_t y = b[i] < 0x80 ? static_cast<char16_t>(std::tolower(b[i])) : b[i];
    if (x != y) return x > y;
  }
  if (a.size() != b.size()) return a.size() > b.size();
  // Prefixes that differ only in case are different folders: a case-sensitive order keeps both.
  return a > b;
}

// The heap is made once and kept across calls of Attach. Records from BuildRecord live in it and
// are freed with the same handle.
HRESULT CZZLVConvert::EnsureHeap() {
  if (heap_) return S_OK;
  heap_ = HeapCreate(0, kInitialHeapSize, 0);
  return heap_ ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

HRESULT CZZLVConvert::Attach(IZTransferManager* manager) {
  if (!manager) return E_INVALIDARG;
  manager_ = manager;
  // Emptied before the call, so a failure does not leave the workspace of an earlier manager in
  // place.
  workspace_.Reset();
  HRESULT hr = manager->GetWorkspace(workspace_.Out());
  if (FAILED(hr)) return hr;
  parent_.Reset();
  // BuildRecord falls back on this parent when a record is given none.
  hr = manager->GetParent(parent_.Out());
  if (FAILED(hr)) return hr;
  return EnsureHeap();
}

// The record is one block: header, name, description, content and four more bytes, as many as
// CheckSumSizeOf says. With the name "Plan", the description "abc" and 10 bytes of content, the
// content starts 14 bytes after the header and the total is the header plus 28. The caller frees
// it with ZPersistFree on heap_. Null means no heap yet or no memory.
PZPERSIST CZZLVConvert::BuildRecord(const ZID* class_key, const ZID* format_key, std::string_view name,
                                    std::u16string_view description, const ZID* parent, IStream* content) {
  if (!heap_) return nullptr;
  const std::u16string name_text = Cut(AnsiToUtf16(name));
  const std::u16string description_text = Cut(std::u16string(description));
  std::vector<uint8_t> content_bytes;
  // Content that is null, empty or cannot be read gives length 0, and the mask then says that the
  // record has none.
  const bool has_content = content && ReadContent(content, &content_bytes) && !content_bytes.empty();
  const uint32_t name_len = static_cast<uint32_t>(name_text.size() * 2);
  const uint32_t description_len = static_cast<uint32_t>(description_text.size() * 2);
  const uint32_t content_len = has_content ? static_cast<uint32_t>(content_bytes.size()) : 0;
  // Added up in 64 bits, so the sum cannot wrap before it is turned into a size.
  const uint64_t total = uint64_t{kConvertRecordHeader} + name_len + description_len + content_len + 4;
  // Never less than the header type itself, whose last field the first part overlays.
  const SIZE_T bytes = static_cast<SIZE_T>(std::max<uint64_t>(total, sizeof(ZPERSIST) + 4));
  // Zeroed memory matters: Mask is built up below with |=, and the fields not set here have to
  // read as 0.
  auto* record = static_cast<PZPERSIST>(HeapAlloc(heap_, HEAP_ZERO_MEMORY, bytes));
  if (!record) return nullptr;
  record->CheckSumSizeOf = 4;
  record->SizeOf = kConvertRecordHeader;
  record->NameLen = name_len;
  record->DescriptionLen = description_len;
  record->ContentLen = content_len;
  uint8_t* at = reinterpret_cast<uint8_t*>(record) + kConvertRecordHeader;
  if (name_len) std::memcpy(at, name_text.data(), name_len);
  at += name_len;
  if (description_len) std::memcpy(at, description_text.data(), description_len);
  at += description_len;
  if (content_len) std::memcpy(at, content_bytes.data(), content_len);
  // A field counts for the reader of the record once its mask bit is set, so value and bit are set
  // together.
  if (class_key) {
    record->Class = *class_key;
    record->Mask |= ZMASK_CLASS;
  }
  if (format_key) {
    record->Format = *format_key;
    record->Mask |= ZMASK_FORMAT;
  }
  if (name_len) record->Mask |= ZMASK_NAME;
  if (description_len) record->Mask |= ZMASK_DESCRIPTION;
  if (content_len) record->Mask |= ZMASK_CONTENT;
  // The parent given wins unless it is the null id; then the manager's parent is used. If neither
  // gives an id, the record goes without ZMASK_PARENT, and TakeMadeBefore does not look for an
  // earlier object.
  ZID parent_id{};
  if (parent && !InlineIsEqualZID_NULL(*parent)) {
    parent_id = *parent;
  } else if (parent_) {
    (void)parent_->GetId(ZMASK_ID, &parent_id);
  }
  if (!InlineIsEqualZID_NULL(parent_id)) {
    record->Parent = parent_id;
    record->Mask |= ZMASK_PARENT;
  }
  ZPersistSetCheckSum(record);
  return record;
}

HRESULT CZZLVConvert::EnsureCached(const ZID& id) {
  if (!workspace_) return E_UNEXPECTED;
  ComPtr<IZObject> cached;
  // The usual case, without a query. Any answer but S_OK leads to a read by id.
  if (workspace_->GetCachedObject(id, cached.Out()) == S_OK) return S_OK;
  // The objects read are dropped on return; the read is made for the workspace's sake, and only
  // its failure counts.
  ComPtr<IZObjects> objects;
  const HRESULT hr = ReadWhereIdIs(u"Id", id, objects.Out());
  if (FAILED(hr)) return ReportError(u"No se pudo encontrar el objeto en cache", hr);
  return S_OK;
}

HRESULT CZZLVConvert::WKSCreateObject(PZPERSIST record, IZObject** object) {
  Trace("begin: CZZLVConvert::WKSCreateObject ppersist=%p pVal=%p", static_cast<void*>(record),
        static_cast<void*>(object));
  if (!record || !manager_) return E_INVALIDARG;
  HRESULT hr = S_OK;
  // Parent and child have to be known to the workspace before an object refers to them. A failure
  // here skips all the rest, and nothing is created.
  if (record->Mask & ZMASK_PARENT) hr = EnsureCached(record->Parent);
  if (SUCCEEDED(hr) && (record->Mask & ZMASK_CHILD)) hr = EnsureCached(record->Child);
  // The name is cleaned before the search for an earlier object. Objects of an earlier run were
  // stored under their cleaned names, so a raw "A/B" would not match "A-B" and a second object
  // would be made.
  if (SUCCEEDED(hr) && (record->Mask & ZMASK_NAME) && record->NameLen >= 2) {
    auto* name = reinterpret_cast<char16_t*>(ZPersistGetName(record));
    std::u16string text(name, record->NameLen / 2);
    CleanObjectName(&text);
    std::memcpy(name, text.data(), text.size() * 2);
  }
  if (SUCCEEDED(hr)) {
    hr = TakeMadeBefore(record, object);
    // S_FALSE is the one answer that means "not made before". S_OK already carries the object, and
    // a failure goes back to the caller.
    if (hr == S_FALSE) hr = manager_->CreateObject(record, object);
  }
  Trace("end: CZZLVConvert::WKSCreateObject hr=0x%X", static_cast<unsigned>(hr));
  return hr;
}

// S_OK with the object when an earlier run made it, S_FALSE when it has to be created.
HRESULT CZZLVConvert::TakeMadeBefore(PZPERSIST record, IZObject** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // The earlier objects are looked up under their parent, so a record without one cannot be
  // matched.
  if (!(record->Mask & ZMASK_PARENT)) return S_FALSE;
  const ZID& parent = record->Parent;
  if (made_before_.NeedsChildren(parent)) {
    // Marked before the read, so a parent whose children cannot be read is reported once and not
    // again for each object placed under it.
    made_before_.ChildrenRead(parent);
    const HRESULT read = ReadMadeBefore(parent);
    if (FAILED(read)) {
      (void)ReportError(u"No se pudieron leer los objetos de una conversión anterior; se crean de nuevo ", read);
      return S_FALSE;
    }
  }
  ComPtr<IZObject> taken = made_before_.Take(MadeKeyOf(parent, record));
  if (!taken) return S_FALSE;
  *object = taken.Detach();
  return S_OK;
}

// field is the property compared with id: "Id" finds the object itself, "Parent" its children. The
// id goes into the condition as text, and each step runs only if the one before succeeded.
HRESULT CZZLVConvert::ReadWhereIdIs(const char16_t* field, const ZID& id, IZObjects** objects) {
  if (!workspace_) return E_UNEXPECTED;
  ComPtr<IZQL> query;
  HRESULT hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid());
  Bstr text;
  if (SUCCEEDED(hr)) hr = ZIdToText(id, text.Out(), false);
  if (SUCCEEDED(hr)) {
    Variant right(text.Get());
    hr = query->Condition(Bstr(field).Get(), zqlOpEqual, right);
  }
  if (SUCCEEDED(hr)) hr = workspace_->ReadObjects(query.Get(), nullptr, zlvReadDefault, objects);
  return hr;
}

HRESULT CZZLVConvert::ReadMadeBefore(const ZID& parent) {
  ComPtr<IZObjects> objects;
  HRESULT hr = ReadWhereIdIs(u"Parent", parent, objects.Out());
  if (FAILED(hr)) return hr;
  LONG count = 0;
  // A read that succeeds without a collection leaves count at 0, which means no children.
  if (objects) hr = objects->get_Count(&count);
  for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
    ComPtr<IZObject> item;
    hr = objects->get_Item(i, item.Out());
    if (FAILED(hr)) break;
    // A deleted object is not taken over, so its record is created anew.
    if (!item || item->IsDeleted() == S_OK) continue;
    // The stored record (the object's own, not a copy), not the names shown: an activity
    // shows its procedure's name too.
    ComPtr<IZDataObject> record;
    PZPERSIST data = nullptr;
    if (FAILED(item->QueryInterface(IidOf<IZDataObject>(), record.OutVoid())) ||
        FAILED(record->GetData(nullptr, &data)) || !data) {
      // An object whose record cannot be had is passed over, as no key can be built for it; it
      // does not stop the others.
      continue;
    }
    // The key takes the parent asked for, the same id that TakeMadeBefore searches with.
    made_before_.Add(MadeKeyOf(parent, data), item.Get());
  }
  return hr;
}

HRESULT CZZLVConvert::CreateNamedObject(const ZID* class_key, const ZID* format_key, std::string_view name,
                                        std::u16string_view description, const ZID* parent, IStream* content,
                                        IZObject** object) {
  PZPERSIST record = BuildRecord(class_key, format_key, name, description, parent, content);
  // Also the answer when Attach has not yet made the heap.
  if (!record) return E_OUTOFMEMORY;
  // The record is freed right after this call whatever the result, so it lives no longer than the
  // creation.
  const HRESULT hr = WKSCreateObject(record, object);
  (void)ZPersistFree(heap_, record);
  return hr;
}

HRESULT CZZLVConvert::CreateFolder(std::string_view name, const ZID* parent, IZObject** folder, ZID* id) {
  // folder and id are both optional. id is cleared first, so it stays null on failure.
  if (id) *id = ZID{};
  constexpr ZID kFolder = ZIdKey(".fld");
  ComPtr<IZObject> made;
  HRESULT hr = CreateNamedObject(&kFolder, nullptr, name, {}, parent, nullptr, made.Out());
  if (FAILED(hr)) return hr;
  // The id is taken before Detach, after which made no longer holds the folder.
  if (id && made) (void)made->GetId(ZMASK_ID, id);
  if (folder) *folder = made.Detach();
  return hr;
}

// PlaceByPrefix and UnitResponsible ignore the failure and go on with the null id; BuildRecord
// then puts the manager's parent in its place.
HRESULT CZZLVConvert::RootFolderId(ZID* id) {
  if (!id) return E_POINTER;
  *id = ZID{};
  if (!root_folder_) return E_FAIL;
  return root_folder_->GetId(ZMASK_ID, id);
}

// Example: with a folder for the prefix "RH_", the name "RH Plan" is compared as "RH_Plan",
// matches, and gives the name "Plan" in that folder. A blank in the first place or where the
// prefix ends counts as an underscore.
void CZZLVConvert::PlaceByPrefix(const ZID& default_parent, std::string_view name, std::string* name_out,
                                 ZID* parent_out) {
  std::u16string copy = AnsiToUtf16(name);
  for (const auto& [prefix, folder] : prefix_folders_) {
    if (!folder) continue;
    const size_t length = prefix.size();
    if (!copy.empty() && copy[0] == u' ') copy[0] = u'_';
    // The change is made to the copy and stays for the prefixes tried after this one. The name
    // handed out is cut from the original, so no underscore put in here reaches it.
    if (length > 0 && copy.size() >= length && copy[length - 1] == u' ') copy[length - 1] = u'_';
    // The comparison is exact, case included, and the first match ends the walk.
    if (length > 0 && copy.compare(0, length, prefix) == 0) {
      // The prefix's characters are those of the ANSI name one for one.
      *name_out = std::string(name.substr(std::min(length, name.size())));
      ZID id{};
      (void)folder->GetId(ZMASK_ID, &id);
      *parent_out = id;
      return;
    }
  }
  *name_out = std::string(name);
  // Without a match the whole name is kept, in the default parent or, when that is the null id, in
  // the root folder.
  if (!InlineIsEqualZID_NULL(default_parent)) {
    *parent_out = default_parent;
  } else {
    (void)RootFolderId(parent_out);
  }
}

HRESULT CZZLVConvert::CreateOldObject(const ZID* class_key, const ZID* format_key, const ZID* parent,
                                      const std::vector<uint8_t>& old_record, std::u16string_view description,
                                      IStream* content, IZObject** object, const std::string* given_name) {
  // A cause left from an earlier object must not explain a failure of this one.
  failure_cause_.clear();
  if (old_record.size() < kOldObjectSize) return E_FAIL;
  const uint16_t type = OldField16(old_record, kOldTypeAt);
  const uint16_t group = OldField16(old_record, kOldGroupAt);
  const std::string old_name = given_name ? *given_name : OldText(old_record, kOldNameAt, kOldNameSize);
  std::string name;
  ZID place{};
  // Inside a nested creation the name is used as it stands and no folder is looked for; the caller
  // has already chosen the place.
  if (in_nested_creation_) {
    name = old_name;
    if (parent) place = *parent;
  } else {
    ZID category{};
    const auto found = maps_.categories.find(type);
    // A type without a category leaves the null id, and PlaceByPrefix then uses the root folder.
    if (found != maps_.categories.end() && found->second) (void)found->second->GetId(ZMASK_ID, &category);
    PlaceByPrefix(category, old_name, &name, &place);
  }
  // A parent given by the caller wins over the prefix folder, but the name stays without the
  // prefix that was cut off.
  if (parent && !InlineIsEqualZID_NULL(*parent)) place = *parent;
  ZID cls{};
  if (!class_key && FAILED(GetClassKey(type, group, &cls))) return E_FAIL;
  PZPERSIST record =
      BuildRecord(class_key ? class_key : &cls, format_key, name, description, &place, content);
  if (!record) return E_OUTOFMEMORY;
  record->Mask |= ZMASK_CREATEDATE | ZMASK_UPDATEDATE;
  // A date that is no date names its field and the value stored.
  auto date = [&](size_t at, const char16_t* field, DATE* out) {
    const int32_t day = OldField32(old_record, at);
    const int32_t time = OldField32(old_record, at + 4);
    const HRESULT made = OldDateTime(day, time, out);
    if (FAILED(made)) {
      char value[32];
      // A day of -1 with the time 93005 is written as "-0000001 093005". Two 32-bit numbers, the
      // blank and the zero need 24 characters at most.
      std::snprintf(value, sizeof value, "%08d %06d", day, time);
      failure_cause_ = std::u16string(u"la ") + field + u" (" + Utf8ToUtf16(value) + u") no es una fecha válida";
    }
    return made;
  };
  // Both dates have to hold before anything is created: a bad one costs the whole object. The
  // record is freed on this path as well.
  HRESULT hr = date(kOldCreatedAt, u"fecha de creación", &record->CreateDate);
  if (SUCCEEDED(hr)) hr = date(kOldModifiedAt, u"fecha de modificación", &record->UpdateDate);
  if (SUCCEEDED(hr)) hr = WKSCreateObject(record, object);
  (void)ZPersistFree(heap_, record);
  return hr;
}

// A relation is a nameless record whose Parent and Child are the two objects and whose class says
// what ties them. Those three make its key, so a second run finds the relation again.
HRESULT CZZLVConvert::ConvertRelation(const ZID& parent, const ZID& child, const char* relation_key,
                                      IStream* content, bool direct, IZObject** relation) {
  Trace("begin: CZZLVConvert::ConvertRelation lpszExtension=%s bCreateDirect=%i",
        relation_key ? relation_key : "", direct ? 1 : 0);
  const ZID key = KeyOf(relation_key ? relation_key : "");
  PZPERSIST record = BuildRecord(&key, nullptr, {}, {}, &parent, content);
  if (!record) return E_OUTOFMEMORY;
  record->Child = child;
  record->Mask |= ZMASK_CHILD;
  HRESULT hr = S_OK;
  // The direct way goes to the workspace and leaves the manager out. It has to repeat the steps
  // WKSCreateObject would take, except the cleaning of the name, which a relation does not have.
  if (direct) {
    hr = EnsureCached(parent);
    if (SUCCEEDED(hr)) hr = EnsureCached(child);
    if (SUCCEEDED(hr)) hr = TakeMadeBefore(record, relation);
    if (hr == S_FALSE) hr = workspace_ ? workspace_->CreateObject(record, relation) : E_UNEXPECTED;
  } else {
    hr = WKSCreateObject(record, relation);
  }
  (void)ZPersistFree(heap_, record);
  Trace("end: CZZLVConvert::ConvertRelation hr=0x%X", static_cast<unsigned>(hr));
  return hr;
}

HRESULT CZZLVConvert::CreateCachedObject(const ZID* class_key, const ZID* format_key, const ZID* parent,
                                         DbAddress address, const std::vector<uint8_t>& old_record,
                                         DbAddress link_address, std::u16string_view description,
                                         IStream* content, ZID* id, const std::string* name) {
  if (id) *id = ZID{};
  ComPtr<IZObject> made;
  HRESULT hr =
      CreateOldObject(class_key, format_key, parent, old_record, description, content, made.Out(), name);
  if (FAILED(hr)) return hr;
  // Success without an object is treated as a failure, since there would be nothing to enter in
  // the maps.
  if (!made) return E_FAIL;
  // An object reached through a link is filed under the link's address, any other under its own.
  // ConvertObject files its additional objects under the same address as the main one.
  hr = link_address ? maps_.activities.Add(link_address, made.Get()) : maps_.objects.Add(address, made.Get());
  if (FAILED(hr)) return hr;
  if (id) hr = made->GetId(ZMASK_ID, id);
  return hr;
}

HRESULT CZZLVConvert::DetailedDescription(DbAddress address, const std::vector<uint8_t>& old_record,
                                          const ZID* class_key, ZZLVDatabase* db, ZID* id) {
  *id = ZID{};
  // One old record can be converted several times through different links; its description is made
  // once and shared from then on.
  if (maps_.detailed_descriptions.Contains(address)) return maps_.detailed_descriptions.FirstId(address, id);
  const uint16_t type = OldField16(old_record, kOldTypeAt);
  const uint16_t group = OldField16(old_record, kOldGroupAt);
  const std::u16string name = AnsiToUtf16(OldText(old_record, kOldNameAt, kOldNameSize));
  Bstr text;
  HRESULT hr = db->ReadLines(address, 20005, text.Out());
  if (FAILED(hr))
    return ReportError(u"No se pudo obtener la descripción detallada del Objeto ", hr, type, group, name,
                       address);
  ComPtr<IStream> stream;
  // Stored as ANSI bytes, to go with the .txt format given below.
  hr = BytesToStream(Utf16ToAnsi(text.View()), stream.Out());
  if (FAILED(hr))
    return ReportError(u"No se pudo obtener la descripción detallada del Objeto ", hr, type, group, name,
                       address);
  ZID cls{};
  if (class_key) {
    cls = *class_key;
  } else if (FAILED(GetClassKey(type, group, &cls))) {
    return ReportError(u"No se pudo agregar la descripción detallada del Objeto ", E_FAIL, type, group, name,
                       address);
  }
  ZID folder{};
  // The folder is made when the first description needs it. If that fails, the member stays empty,
  // the null id makes BuildRecord use the manager's parent, and the next description tries again.
  if (!detailed_description_folder_) {
    ZID root{};
    if (SUCCEEDED(RootFolderId(&root))) {
      (void)CreateFolder(Utf16ToAnsi(u"Descripción Detallada"), &root, detailed_description_folder_.Out(),
                         &folder);
    }
  } else {
    (void)detailed_description_folder_->GetId(ZMASK_ID, &folder);
  }
  const ZID text_format = KeyOf(".txt");
  // The old value is put back afterwards instead of false, so a creation that was already nested
  // stays nested.
  const bool nested = in_nested_creation_;
  in_nested_creation_ = true;
  ComPtr<IZObject> made;
  hr = CreateNamedObject(&cls, &text_format, OldText(old_record, kOldNameAt, kOldNameSize), {}, &folder,
                         stream.Get(), made.Out());
  in_nested_creation_ = nested;
  if (FAILED(hr) || !made) {
    return ReportError(u"No se pudo agregar la descripción detallada del Objeto ", FAILED(hr) ? hr : E_FAIL,
                       type, group, name, address);
  }
  // Entered after the object exists, so a failed attempt can be repeated at the next link.
  hr = maps_.detailed_descriptions.Add(address, made.Get());
  if (SUCCEEDED(hr)) hr = made->GetId(ZMASK_ID, id);
  return hr;
}

HRESULT CZZLVConvert::UnitResponsible(const ZID& unit, const std::vector<uint8_t>& old_record) {
  const std::string responsible = OldText(old_record, kOldResponsibleAt, kOldResponsibleSize);
  if (responsible.empty()) return S_OK;
  const std::u16string key = AnsiToUtf16(responsible);
  ZID person{};
  const auto known = maps_.responsibles.find(key);
  // Units that name the same responsible share one person object. The key is the exact text, so a
  // different spelling makes another person.
  if (known != maps_.responsibles.end()) {
    person = known->second;
  } else {
    ZID parent{};
    // The person goes under the category of type 2 when there is one, otherwise under the root
    // folder.
    const auto category = maps_.categories.find(2);
    if (category != maps_.categories.end() && category->second) {
      (void)category->second->GetId(ZMASK_ID, &parent);
    } else {
      (void)RootFolderId(&parent);
    }
    const ZID person_class = KeyOf(".prs");
    ComPtr<IZObject> made;
    HRESULT hr =
        CreateOldObject(&person_class, nullptr, &parent, old_record, {}, nullptr, made.Out(), &responsible);
    if (FAILED(hr)) return hr;
    if (!made) return E_FAIL;
    hr = made->GetId(ZMASK_ID, &person);
    if (FAILED(hr)) return hr;
    // Remembered once the id is known, so a failure does not leave a null person for later units.
    maps_.responsibles[key] = person;
  }
  ComPtr<IZObject> relation;
  // The person is shared, but each unit gets its own relation to it.
  return ConvertRelation(unit, person, ".rcharge", nullptr, false, relation.Out());
}

HRESULT CZZLVConvert::ConvertObject(const ZID* parent, const ZID* class_key, int32_t signed_address,
                                    const std::vector<uint8_t>& old_record, DbAddress link_address,
                                    ZZLVDatabase* db) {
  if (!db || old_record.size() < kOldObjectSize) return E_INVALIDARG;
  // The sign is not part of the address. The value is widened to 64 bits before it is negated,
  // because -2147483648 has no positive counterpart in 32 bits.
  const DbAddress address =
      static_cast<DbAddress>(signed_address < 0 ? -static_cast<int64_t>(signed_address) : signed_address);
  const uint16_t type = OldField16(old_record, kOldTypeAt);
  const uint16_t group = OldField16(old_record, kOldGroupAt);
  const std::string old_name = OldText(old_record, kOldNameAt, kOldNameSize);
  const std::u16string name = AnsiToUtf16(old_name);

  Bstr description;
  // A description that cannot be read is left out and the object is still made. A failing external
  // reference, just below, ends the conversion of this object.
  if (FAILED(db->ReadLines(address, 20004, description.Out()))) description.Reset();
  Bstr reference;
  HRESULT hr = db->GetExternalReference(address, reference.Out());
  if (FAILED(hr)) {
    return ReportError(u"No se pudo obtener la referencia externa del Objeto ", hr, type, group, name,
                       address);
  }
  // A count that fails is taken as no members, so the object goes on without that part.
  auto has_members = [&](int set) {
    LONG count = 0;
    return SUCCEEDED(db->CountMembers(address, set, &count)) && count > 0;
  };
  // These three flags say which contents still need an object. The one the main object takes is
  // cleared, and those left over become objects of their own further down.
  bool has_reference = SysStringLen(reference.Get()) > 0;
  bool has_text = has_members(20013);
  bool has_table = has_members(kSetObjectTable);
  ZID detailed{};
  // Made before the object and tied to it later by tie_detailed. If it fails it has reported
  // itself, and the null id makes tie_detailed do nothing.
  if (has_members(20005)) (void)DetailedDescription(address, old_record, class_key, db, &detailed);

  const ZID html = KeyOf(".htm");
  const ZID word = KeyOf(".doc");
  const ZID xml_table = KeyOf(".tbl");
  const ZID url = KeyOf(".url");
  // The text, table or reference as content: its stream and format; false after a report. A
  // text the converter refuses leaves the object without content and without a format: it is
  // reported with the reason and counted, never handed on as an empty document.
  auto text_content = [&](IStream** stream, const ZID** format) {
    BOOL is_html = FALSE;
    const HRESULT read = db->GetText(address, 20013, texts_as_html_, &is_html, stream);
    // Words in text_refusal tell a text that was read but refused from one that could not be read.
    // The first returns true without a format, so the object is still made; the second returns
    // false.
    if (FAILED(read) && !db->text_refusal().empty()) {
      ++refused_texts_;
      (void)ReportError(u"El texto asociado al Objeto no se pudo convertir (" + db->text_refusal() +
                            u"); el objeto queda sin contenido: ",
                        read, type, group, name, address);
      *format = nullptr;
      return true;
    }
    if (FAILED(read)) {
      // The text is lost all the same: counted with the refused ones.
      ++refused_texts_;
      (void)ReportError(u"No se pudo obtener el texto asociado al Objeto ", read, type, group, name, address);
      return false;
    }
    *format = is_html ? &html : &word;
    return true;
  };
  auto table_content = [&](IStream** stream, const ZID** format, const char16_t* failure) {
    const HRESULT made = ConvertTable(db, address, tables_as_html_, stream);
    if (FAILED(made)) {
      (void)ReportError(failure, made, type, group, name, address);
      return false;
    }
    *format = tables_as_html_ ? &html : &xml_table;
    return true;
  };
  auto reference_content = [&](IStream** stream, const ZID** format) {
    *format = &url;
    const HRESULT made = ReferenceToStream(reference.View(), stream);
    if (FAILED(made)) {
      (void)ReportError(u"No se pudo obtener la referencia externa del Objeto ", made, type, group, name,
                        address);
      return false;
    }
    return true;
  };

  ComPtr<IStream> content;
  const ZID* format = nullptr;
  // Procedures and activities take no content themselves, so each content they have becomes a
  // further object.
  const bool procedure_or_activity = type == 0 && group != 0;
  if (!procedure_or_activity) {
    // Text comes before table and table before reference. An object "X" with a text and a
    // reference becomes "X" with the text and "X (RefExt)" with the reference.
    if (has_text) {
      // Cleared before the attempt, so a text that fails here is not tried and reported again as a
      // further object.
      has_text = false;
      if (!text_content(content.Out(), &format)) format = nullptr;
    } else if (has_table) {
      has_table = false;
      if (!table_content(content.Out(), &format, u"No se pudo obtener la tabla asociada al Objeto "))
        format = nullptr;
    } else if (has_reference) {
      has_reference = false;
      if (!reference_content(content.Out(), &format)) format = nullptr;
    }
  }
  ZID made{};
  hr = CreateCachedObject(class_key, format, parent, address, old_record, link_address, description.View(),
                          content.Get(), &made);
  if (FAILED(hr)) {
    // A name the knowledge base refuses (one left of blanks only once cleaned) costs this object
    // alone: the manager kept the others of its batch, and the object is named and, never
    // converted, counted at the end.
    ComPtr<IZBatchedCreations> batches;
    if (manager_ && SUCCEEDED(manager_->QueryInterface(IidOf<IZBatchedCreations>(), batches.OutVoid())) &&
        batches->WasRefusedAlone() == S_OK) {
      return ReportError(u"No se pudo crear el Objeto ", hr, type, group, name, address);
    }
    // Any other failure goes back unreported; the caller decides about it.
    return hr;
  }
  // Entered as soon as the main object exists. What fails after this point is reported and does
  // not undo it.
  converted_records_.insert(address);
  auto tie_detailed = [&](const ZID& object) {
    if (InlineIsEqualZID_NULL(detailed)) return;
    ComPtr<IZObject> relation;
    const HRESULT tied = ConvertRelation(object, detailed, ".rreference", nullptr, false, relation.Out());
    if (FAILED(tied)) {
      (void)ReportError(u"No se pudo relacionar la descripción detallada al Objeto ", tied, type, group, name,
                        address);
    }
  };
  tie_detailed(made);
  // The pair 2 and 0 marks a unit, the one kind whose record is asked for a responsible. The unit
  // is already made, so a failure here is only reported.
  if (type == 2 && group == 0) {
    const HRESULT tied = UnitResponsible(made, old_record);
    if (FAILED(tied))
      (void)ReportError(u"No se pudo asignar el responsable del Objeto ", tied, type, group, name, address);
  }

  struct Extra {
    bool present;
    const char* suffix;
  };
  // The rows are in the order of kind in the loop below: 0 text, 1 table, 2 reference. Both have
  // to change together.
  const Extra kExtras[] = {{has_text, " (Texto)"}, {has_table, " (Tabla)"}, {has_reference, " (RefExt)"}};
  for (int kind = 0; kind < 3; ++kind) {
    if (!kExtras[kind].present) continue;
    // Stream and format are new for each kind, so nothing of one content can end up in the next
    // object.
    ComPtr<IStream> extra;
    const ZID* extra_format = nullptr;
    bool ready = false;
    if (kind == 0) ready = text_content(extra.Out(), &extra_format);
    if (kind == 1)
      ready = table_content(extra.Out(), &extra_format, u"No se pudo obtener la tabla asociada al Objeto");
    if (kind == 2) ready = reference_content(extra.Out(), &extra_format);
    if (!ready) continue;
    // The suffix keeps the names apart under the same parent. Without it, TakeMadeBefore would
    // look for the additional object with the main object's key.
    const std::string extra_name = old_name + kExtras[kind].suffix;
    ZID extra_id{};
    const HRESULT added =
        CreateCachedObject(class_key, extra_format, parent, address, old_record, link_address,
                           description.View(), extra.Get(), &extra_id, &extra_name);
    if (FAILED(added)) {
      const char16_t* failure = u"No se pudo agregar el objeto ";
      if (kind == 0) {
        // The addresses of the local ids are compared, not their values; text_content hands out a
        // pointer to one of them or null. A refused text has null and so gets the Word message.
        failure = extra_format == &html ? u"No se pudo agregar la página HTML "
                                        : u"No se pudo agregar el documento Word ";
      }
      (void)ReportError(failure, added, type, group, name, address);
      continue;
    }
    // The detailed description belongs to the additional objects as much as to the main one.
    tie_detailed(extra_id);
  }
  // S_OK says that the main object was made. Additional objects that failed have been reported one
  // by one.
  return S_OK;
}

}  // namespace zelvo::zlvmig

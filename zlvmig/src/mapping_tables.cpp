// The converter's fixed tables and the lookup maps of a run.
#include "zlvmig/src/mapping_tables.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "common/shared/zshared.h"
#include "platform/com/com_runtime.h"
#include "zlvmig/src/manual_format.h"

namespace zelvo::zlvmig {

namespace {

struct NameRow {
  uint32_t code;
  const char16_t* name;
};
// Codes are those of OldTypeCode, so 0x10002 is type 2 of group 1. The table also names the codes
// 4 and 0x20000, which have no row in kTypeKeys.
constexpr NameRow kOldClassNames[] = {
    {0, u"Ciclo"},
    {1, u"Zelvo Temática"},
    {2, u"Unidad Organizacional"},
    {3, u"Agente Externo"},
    {4, u"Flujo"},
    {5, u"Formulario"},
    {0x10000, u"Procedimiento"},
    {0x10002, u"Función Genérica"},
    {0x10003, u"Sistema"},
    {0x10005, u"Mensaje"},
    {0x20000, u"Actividad"},
    {0x20003, u"Archivo"},
    {0x20005, u"Elemento"},
};

// In ascending code order: the order of the walk.
struct KeyRow {
  uint32_t code;
  ZID key;
};
// Each row serves two uses: GetClassKey finds its key here and ZLVTypeWalk visits it, so a new row
// also adds a type to the walk. Codes 4 and 0x20000 have no row, and a caller that needs them must
// add them itself.
constexpr KeyRow kTypeKeys[] = {
    {0, ZIdKey(".cy")},        {1, ZIdKey(".dc")},       {2, ZIdKey(".ou")},       {3, ZIdKey(".ea")},
    {5, ZIdKey(".frm")},       {0x10000, ZIdKey(".pr")}, {0x10002, ZIdKey(".gf")}, {0x10003, ZIdKey(".si")},
    {0x10005, ZIdKey(".msg")}, {0x20003, ZIdKey(".fl")}, {0x20005, ZIdKey(".el")},
};

// A relation row: the parent codes, the child codes, the set (0 for any) and the key.
constexpr int kAnySet = 0;
struct RelationRow {
  std::initializer_list<uint32_t> parents;
  std::initializer_list<uint32_t> children;
  int set;
  const char* key;
};
// No two rows match the same parent, child and set, so their order does not matter now; with
// overlapping rows the first would win. From parent 1 to child 1, set 20024 gives ".rcontain",
// 20030 gives ".rreference" and another set gives null.
const RelationRow kRelationKeys[] = {
    {{0}, {0, 0x10000}, kAnySet, ".rcontain"},
    {{0}, {2, 0x10002}, kAnySet, ".rresponsible"},
    {{1}, {1}, 20024, ".rcontain"},
    {{1}, {1}, 20030, ".rreference"},
    {{2, 0x10002}, {2, 0x10002}, 20024, ".rsupervises"},
    {{2, 0x10002}, {2, 0x10002}, 20030, ".rcompound"},
    {{4, 0x20003}, {5, 0x10005, 0x20005}, kAnySet, ".rcompound"},
    {{0x10000}, {2, 0x10002}, kAnySet, ".rresponsible"},
    {{0x10000}, {3, 0x10000, 0x10003, 0x20003}, kAnySet, ".rinvoke"},
    {{0x20000}, {1}, kAnySet, ".rinvoke"},
    {{0x20000}, {2, 0x10002}, kAnySet, ".rresponsible"},
};

bool Holds(std::initializer_list<uint32_t> codes, uint32_t code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

const char16_t* GetOldClassName(uint32_t code) {
  for (const NameRow& row : kOldClassNames)
    if (row.code == code) return row.name;
  return u"Indefinido";
}

// Type 3 of group 1 makes code 0x10003 and gets ".si"; type 4 of group 0 has no row and fails. The
// key is nulled before the search, so a failed lookup leaves GUID_NULL and no older value.
HRESULT GetClassKey(uint16_t type, uint16_t group, ZID* key) {
  if (!key) return E_POINTER;
  *key = GUID_NULL;
  const uint32_t code = OldTypeCode(type, group);
  for (const KeyRow& row : kTypeKeys) {
    if (row.code != code) continue;
    *key = row.key;
    return S_OK;
  }
  return E_FAIL;
}

const char* GetRelationKey(uint32_t parent_code, uint32_t child_code, int set) {
  for (const RelationRow& row : kRelationKeys)
    if (Holds(row.parents, parent_code) && Holds(row.children, child_code) &&
        (row.set == kAnySet || row.set == set))
      return row.key;
  return nullptr;
}

// The codes 0, 0x10000 and 0x20000 all have type field 0 and so share index 0.
int CategoryIndex(uint16_t type) {
  return type <= 5 ? type : -1;
}

bool ZLVTypeWalk::FirstType(uint16_t* type, uint16_t* group) {
  next_ = 0;
  return NextType(type, group);
}

// The position moves on before the outputs are written, and either output may be null. Code
// 0x10002 comes out as type 2 and group 1. After the last row the outputs stay as they were and
// further calls keep returning false until FirstType starts again.
bool ZLVTypeWalk::NextType(uint16_t* type, uint16_t* group) {
  if (next_ >= std::size(kTypeKeys)) return false;
  const uint32_t code = kTypeKeys[next_++].code;
  if (type) *type = static_cast<uint16_t>(code & 0xFFFF);
  if (group) *group = static_cast<uint16_t>(code >> 16);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Object caches

HRESULT ZLVObjectCache::Add(DbAddress address, IZObject* object) {
  if (!object) return E_INVALIDARG;
  // This inserts an empty pointer when the address is new. It must be erased if the collection
  // cannot be made, because Get and Entry call AddRef on an entry's pointer without checking it.
  ComPtr<IZObjects>& objects = entries_[address];
  if (!objects) {
    HRESULT hr = CoCreateInstance(CLSID_ZObjects, objects.Out());
    if (FAILED(hr)) {
      entries_.erase(address);
      return hr;
    }
  }
  VARIANT_BOOL there = VARIANT_FALSE;
  // Only a clear "yes" skips the object; when Exist itself fails, the object is still added.
  if (objects->Exist(object, &there) == S_OK && there == VARIANT_TRUE) return S_OK;
  ComPtr<IZUpdateObjects> update;
  HRESULT hr = objects.As(&update);
  if (FAILED(hr)) return hr;
  return update->Add(object);
}

// The shared end of First and Next. It remembers the address and not the iterator, so entries may
// be added between two steps of a walk.
HRESULT ZLVObjectCache::Entry(std::map<DbAddress, ComPtr<IZObjects>>::const_iterator at, DbAddress* address,
                              IZObjects** objects) {
  // Reaching the end stops the walk: Next then fails until First is called again.
  if (at == entries_.end()) {
    walking_ = false;
    return E_FAIL;
  }
  walked_ = at->first;
  walking_ = true;
  if (address) *address = at->first;
  if (objects) {
    *objects = at->second.Get();
    (*objects)->AddRef();
  }
  return S_OK;
}

HRESULT ZLVObjectCache::Get(DbAddress address, IZObjects** objects) {
  if (!objects) return E_POINTER;
  *objects = nullptr;
  // A find, since operator[] would leave an empty entry behind for each address looked up.
  const auto found = entries_.find(address);
  if (found == entries_.end()) return E_FAIL;
  *objects = found->second.Get();
  (*objects)->AddRef();
  return S_OK;
}

HRESULT ZLVObjectCache::First(DbAddress* address, IZObjects** objects) {
  if (objects) *objects = nullptr;
  return Entry(entries_.begin(), address, objects);
}

HRESULT ZLVObjectCache::Next(DbAddress* address, IZObjects** objects) {
  if (objects) *objects = nullptr;
  if (!walking_) return E_FAIL;
  // The lowest address above the last one returned. With 5 just returned and 9 stored, an entry
  // added at 7 comes next, while one added at 3 is not visited.
  return Entry(entries_.upper_bound(walked_), address, objects);
}

HRESULT ZLVObjectCache::FirstId(DbAddress address, ZID* id) {
  if (!id) return E_POINTER;
  *id = GUID_NULL;
  ComPtr<IZObjects> objects;
  HRESULT hr = Get(address, objects.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> first;
  hr = objects->get_Item(0, first.Out());
  // Any result other than S_OK counts as having no first item, so an empty collection gives
  // E_FAIL.
  if (hr != S_OK || !first) return E_FAIL;
  return first->GetId(ZMASK_ID, id);
}

HRESULT ZLVObjectCache::LastPlain(DbAddress address, IZObject** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  ComPtr<IZObjects> objects;
  HRESULT hr = Get(address, objects.Out());
  if (FAILED(hr)) return hr;
  LONG count = 0;
  hr = objects->get_Count(&count);
  if (FAILED(hr)) return hr;
  // Searched from the end: with a plain object, then two objects that carry a format, the plain
  // one at index 0 is returned. Items that cannot be fetched, or whose format cannot be read, are
  // passed over.
  for (LONG i = count - 1; i >= 0; --i) {
    ComPtr<IZObject> item;
    if (objects->get_Item(i, item.Out()) != S_OK || !item) continue;
    ZID format = GUID_NULL;
    if (FAILED(item->GetId(ZMASK_FORMAT, &format)) || format != GUID_NULL) continue;
    *object = item.Detach();
    return S_OK;
  }
  return E_FAIL;
}

void ZLVObjectCache::Clear() {
  entries_.clear();
  walking_ = false;
}

// Drops the references that the caches and the category folders hold on objects.
void ZLVRunMaps::Clear() {
  objects.Clear();
  activities.Clear();
  external_procedures.Clear();
  detailed_descriptions.Clear();
  verbs.clear();
  responsibles.clear();
  categories.clear();
}

}  // namespace zelvo::zlvmig

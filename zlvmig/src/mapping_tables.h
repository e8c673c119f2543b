// What the converter maps: old object types to class names and class keys, links to relation
// classes, and, during a run, old records to the new objects made for them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "interfaces/zcommon/zobject.h"
#include "interfaces/zcommon/zobjects.h"
#include "platform/com/com_ptr.h"
#include "zlvmig/src/manual_db.h"

namespace zelvo::zlvmig {

/// The old type code of an object record: group x 65536 + type.
constexpr uint32_t OldTypeCode(uint16_t type, uint16_t group) {
  return (static_cast<uint32_t>(group) << 16) | type;
}

/// The old class name of code, or "Indefinido" for a code the table does not hold.
const char16_t* GetOldClassName(uint32_t code);

/// The class key of the new object for an old type; E_FAIL when the code has no entry (flows,
/// activities and unknown codes), E_POINTER for a null key.
HRESULT GetClassKey(uint16_t type, uint16_t group, ZID* key);

/// The relation class key text (".rcontain", ...) of a link from a parent of parent_code to a
/// child of child_code through set; null when no relation is made for that combination.
const char* GetRelationKey(uint32_t parent_code, uint32_t child_code, int set);

/// The category of an old type: its type field alone, 0 to 5 whatever the group; -1 outside.
int CategoryIndex(uint16_t type);

/// A walk over the type key table in ascending code order, the order in which objects are
/// converted type by type.
class ZLVTypeWalk {
 public:
  /// The first entry; false only for an empty table.
  bool FirstType(uint16_t* type, uint16_t* group);
  /// The entry after the one last returned; false after the last entry.
  bool NextType(uint16_t* type, uint16_t* group);

 private:
  size_t next_ = 0;
};

/// A lookup map of a run: an old address to the collection (ZObjects) of the new objects made
/// for it. Emptied by Clear at the end of a run.
class ZLVObjectCache {
 public:
  /// Adds object under address, making the collection first when there is none. An object
  /// already in the collection is passed over (S_OK). E_INVALIDARG for a null object; the
  /// collection's creation failure otherwise.
  HRESULT Add(DbAddress address, IZObject* object);
  /// The collection of address (a reference for the caller); E_FAIL when there is none.
  HRESULT Get(DbAddress address, IZObjects** objects);
  /// The entry of the lowest address, then the one after the last returned (ascending);
  /// E_FAIL at the end.
  HRESULT First(DbAddress* address, IZObjects** objects);
  HRESULT Next(DbAddress* address, IZObjects** objects);
  /// The identifier of the first object of address's collection; E_FAIL when there is none.
  HRESULT FirstId(DbAddress address, ZID* id);
  /// The last object of address's collection whose format is the null identifier: the plain
  /// object among an old object's text, table and reference documents. E_FAIL when none is.
  HRESULT LastPlain(DbAddress address, IZObject** object);
  bool Contains(DbAddress address) const { return entries_.count(address) != 0; }
  size_t size() const { return entries_.size(); }
  void Clear();

 private:
  HRESULT Entry(std::map<DbAddress, ComPtr<IZObjects>>::const_iterator at, DbAddress* address,
                IZObjects** objects);

  std::map<DbAddress, ComPtr<IZObjects>> entries_;
  DbAddress walked_ = 0;
  bool walking_ = false;
};

/// The maps a run fills besides the caches: verb record -> verb object, person name -> the
/// responsible person's object, category index -> category folder.
struct ZLVRunMaps {
  ZLVObjectCache objects;
  ZLVObjectCache activities;
  ZLVObjectCache external_procedures;
  ZLVObjectCache detailed_descriptions;
  std::map<DbAddress, ZID> verbs;
  std::map<std::u16string, ZID> responsibles;
  std::map<int, ComPtr<IZObject>> categories;

  /// Empties every map (the end of a run).
  void Clear();
};

}  // namespace zelvo::zlvmig

/*
 * Answers class and identity questions about objects as plain booleans, and works out how many
 * entries a walk along the relation index may visit. Failed reads do not reach the callers as
 * error codes.
 */
#include "diagrams/src/relation_walk.h"

#include "platform/com/com_runtime.h"

namespace zelvo::zdiagram {

namespace {

ZID IdOf(IZObject* object, ULONG mask) {
  ZID id{};
  if (!object || FAILED(object->GetId(mask, &id))) return ZID{};
  return id;
}

}  // namespace

bool IsOfClass(IZObject* object, REFZID class_id) {
  return object && InlineIsEqualZID(IdOf(object, ZMASK_CLASS), class_id);
}

bool DerivesFrom(IZObject* object, REFZID base) {
  if (!object) return false;
  if (IsOfClass(object, base)) return true;
  ComPtr<IZObject> class_object;
  ComPtr<IZClass> as_class;
  if (FAILED(object->GetObject(ZMASK_CLASS, class_object.Out())) || !class_object ||
      FAILED(class_object.As(&as_class))) {
    SetErrorInfo(0, nullptr);
    return false;
  }
  return as_class->IsDerivedFrom(base) == S_OK;
}

bool SameObject(IZObject* a, IZObject* b) {
  if (!a || !b) return false;
  return InlineIsEqualZID(IdOf(a, ZMASK_ID), IdOf(b, ZMASK_ID));
}

namespace walk_detail {

// One more than the collection's size: with 3 entries a walk visits at most 4, even when the chain
// loops. Without a usable count the bound is 0 and the walk visits nothing.
LONG Bound(IZRelations* relations) {
  LONG count = 0;
  ComPtr<IZObjects> objects;
  if (SUCCEEDED(relations->QueryInterface(IidOf<IZObjects>(), objects.OutVoid())) && objects &&
      SUCCEEDED(objects->get_Count(&count)) && count >= 0) {
    return count + 1;
  }
  return 0;
}

}  // namespace walk_detail

}  // namespace zelvo::zdiagram

// Walks over the relation index of a diagram's objects, and class tests on objects. The index
// comes from server data: every walk is bounded by the size of the collection, so that a chain
// that loops ends.
#pragma once

#include "common/shared/zshared.h"
#include "interfaces/zcommon/zobjects.h"

namespace zelvo::zdiagram {

/// Whether object's class is class_id itself (derived classes do not count).
bool IsOfClass(IZObject* object, REFZID class_id);
/// Whether object's class is base or derives from it.
bool DerivesFrom(IZObject* object, REFZID base);
/// Whether two objects have the same identifier.
bool SameObject(IZObject* a, IZObject* b);

namespace walk_detail {
LONG Bound(IZRelations* relations);
}  // namespace walk_detail

/// Calls fn(entry) along one chain of the index, from first(object) through next(entry), until
/// fn fails; returns that failure, else S_OK.
template <class Fn>
HRESULT ForEachInChain(IZRelations* relations, IZObject* object,
                       HRESULT (STDMETHODCALLTYPE IZRelations::*first)(IZObject*, IZObject**),
                       HRESULT (STDMETHODCALLTYPE IZRelations::*next)(IZObject*, IZObject**), Fn&& fn) {
  if (!relations || !object) return S_OK;
  ComPtr<IZObject> entry;
  if (FAILED((relations->*first)(object, entry.Out()))) return S_OK;
  for (LONG left = walk_detail::Bound(relations); entry && left > 0; --left) {
    HRESULT hr = fn(entry.Get());
    if (FAILED(hr)) return hr;
    ComPtr<IZObject> following;
    if (FAILED((relations->*next)(entry.Get(), following.Out()))) break;
    entry = std::move(following);
  }
  return S_OK;
}

/// The entries whose parent is object (GetFirstChild, GetNextSibling), in index order.
template <class Fn>
HRESULT ForEachChildRelation(IZRelations* relations, IZObject* object, Fn&& fn) {
  return ForEachInChain(relations, object, &IZRelations::GetFirstChild, &IZRelations::GetNextSibling, fn);
}

/// The entries whose child is object (GetFirstParent, GetNextPartner), in index order.
template <class Fn>
HRESULT ForEachParentRelation(IZRelations* relations, IZObject* object, Fn&& fn) {
  return ForEachInChain(relations, object, &IZRelations::GetFirstParent, &IZRelations::GetNextPartner, fn);
}

}  // namespace zelvo::zdiagram

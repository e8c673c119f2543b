// ZIOLib: the clone object of a workspace. It copies objects relative to a map of clones
// (which existing object stands for which) and moves the relations of one object onto another.
#pragma once

#include "interfaces/zcommon/zobjects.h"
#include "platform/com/dispatch_table.h"

/// get_Map: the object has no clone in the map.
constexpr HRESULT ZIO_E_NO_CLONE = static_cast<HRESULT>(0xC040003Eu);
/// putref_Map: the object already has a clone.
constexpr HRESULT ZIO_E_CLONE_EXISTS = static_cast<HRESULT>(0xC0400001u);

/// Dual; DISPIDs 1 Map, 2 ClearMap, 3 CreateClone, 4 CreateCloneEx, 5 CreateClones,
/// 6 SingleMerge, 7 SingleMergeEx, 8 MultiMerge. A null object, collection or relation set
/// where one is needed gives E_INVALIDARG; a null result pointer E_POINTER.
struct IZClone : IDispatch {
  /// The clone recorded for object (0xC040003E when there is none).
  virtual HRESULT STDMETHODCALLTYPE get_Map(IZObject* object, IZObject** clone) = 0;
  /// Records clone for object; an object that has one keeps it (0xC0400001).
  virtual HRESULT STDMETHODCALLTYPE putref_Map(IZObject* object, IZObject* clone) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearMap() = 0;
  /// A pending new object copied from object, whose parent and child ends are redirected to
  /// their clones (made first where the ends can be cloned in turn). S_FALSE and null when
  /// neither end has or gets a clone. An object that already has a clone answers that clone.
  virtual HRESULT STDMETHODCALLTYPE CreateClone(IZObject* object, IZObject** clone) = 0;
  /// CreateClone, then the same for every relation of dependencies that touches object, and
  /// their relations in turn; each object is visited once.
  virtual HRESULT STDMETHODCALLTYPE CreateCloneEx(IZObject* object, IZRelations* dependencies,
                                                  IZObject** clone) = 0;
  /// The clones of the objects that could be cloned, in their order.
  virtual HRESULT STDMETHODCALLTYPE CreateClones(IZObjects* objects, IZObjects** clones) = 0;
  /// Moves source's relations onto target (pending changes), skipping those target already
  /// has: same class, same other end and the same name (letter case ignored). The result holds
  /// the relations moved. Source itself is not changed.
  virtual HRESULT STDMETHODCALLTYPE SingleMerge(IZObject* source, IZObject* target, IZObjects** moved) = 0;
  /// SingleMerge over the relations of dependencies.
  virtual HRESULT STDMETHODCALLTYPE SingleMergeEx(IZObject* source, IZObject* target,
                                                  IZRelations* dependencies, IZObjects** moved) = 0;
  /// E_NOTIMPL.
  virtual HRESULT STDMETHODCALLTYPE MultiMerge(IZObjects* sources, IZObjects* targets, IZObjects** moved) = 0;
};
ZELVO_IID(IZClone, "1FF68B3E-89DF-412A-A99C-D9AFBEF21F14");

template <>
struct DispatchTableOf<IZClone> {
  static std::span<const DispMember> Members() {
    static constexpr DispMember kMembers[] = {
        {u"Map", 1, DISPATCH_PROPERTYGET, DispGet<&IZClone::get_Map>},
        {u"Map", 1, DISPATCH_PROPERTYPUTREF, DispPut<&IZClone::putref_Map>},
        {u"ClearMap", 2, DISPATCH_METHOD, DispMethod<&IZClone::ClearMap>},
        {u"CreateClone", 3, DISPATCH_METHOD, DispMethodRetVal<&IZClone::CreateClone>},
        {u"CreateCloneEx", 4, DISPATCH_METHOD, DispMethodRetVal<&IZClone::CreateCloneEx>},
        {u"CreateClones", 5, DISPATCH_METHOD, DispMethodRetVal<&IZClone::CreateClones>},
        {u"SingleMerge", 6, DISPATCH_METHOD, DispMethodRetVal<&IZClone::SingleMerge>},
        {u"SingleMergeEx", 7, DISPATCH_METHOD, DispMethodRetVal<&IZClone::SingleMergeEx>},
        {u"MultiMerge", 8, DISPATCH_METHOD, DispMethodRetVal<&IZClone::MultiMerge>},
    };
    return kMembers;
  }
};

/*
 * Copies objects by following their parent and child ends into a map from an object's identifier
 * to its clone, and moves relations from one object to another. A copy is made only when at least
 * one end leads to a mapped object, so a caller seeds the map with putref_Map first; with an empty
 * map nothing gets copied. New clones enter the map, where later copies find them as ends. The
 * merge methods leave the map alone: they walk a list of relations and re-point one end. S_FALSE
 * from the copying methods means that there is no clone, as distinct from a failure.
 */
#include "kbclient/src/clone.h"

#include <cstring>
#include <vector>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "interfaces/zio/zupdate_object.h"
#include "platform/sys/heap.h"
#include "platform/sys/text.h"

namespace zelvo::zio {

namespace {

/// How far a copy may climb through ends that have no clone, and how deep relations of
/// relations are followed: server data may chain objects without end.
constexpr int kMaxDepth = 256;
constexpr HRESULT kTooDeep = static_cast<HRESULT>(0x800703E9u);  // the stack-overflow error

HRESULT IdOf(IZObject* object, ZID* id) {
  return object->GetId(ZMASK_ID, id);
}

/// Frees a record copy whatever happens to it.
struct RecordGuard {
  PZPERSIST record = nullptr;
  ~RecordGuard() {
    if (record) (void)ZPersistFree(GetProcessHeap(), record);
  }
};

HRESULT NewCollection(ComPtr<IZUpdateObjects>* out) {
  return CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZUpdateObjects>(),
                          out->OutVoid());
}

HRESULT AsObjects(IZUpdateObjects* list, IZObjects** out) {
  return list->QueryInterface(IidOf<IZObjects>(), reinterpret_cast<void**>(out));
}

/// Names that count as the same: both absent, or equal without regard to letter case.
bool SameName(BSTR a, BSTR b) {
  // The length comes from the string itself, so a name with a zero character inside is compared
  // whole.
  const std::u16string_view left = a ? std::u16string_view(a, SysStringLen(a)) : u"";
  const std::u16string_view right = b ? std::u16string_view(b, SysStringLen(b)) : u"";
  return FoldCase(left) == FoldCase(right);
}

}  // namespace

HRESULT CZClone::Make(IZWorkspace* workspace, ComPtr<CZClone>* out) {
  ComPtr<CZClone> made;
  HRESULT hr = Create(&made);
  if (FAILED(hr)) return hr;
  // Stored without a reference: the workspace holds this object, and a counted pointer back would
  // keep both alive for good.
  made->workspace_ = workspace;
  *out = std::move(made);
  return S_OK;
}

CZClone::~CZClone() {
  ClearMap();
}

// Looks up by identifier, so another live object with the same identifier finds the clone too, not
// just the instance that was mapped.
HRESULT CZClone::get_Map(IZObject* object, IZObject** clone) {
  if (!clone) return E_POINTER;
  *clone = nullptr;
  if (!object) return E_INVALIDARG;
  ZID id{};
  HRESULT hr = IdOf(object, &id);
  if (FAILED(hr)) return hr;
  auto found = map_.find(id);
  if (found == map_.end()) return ZRaise(ZIO_E_NO_CLONE);
  return found->second.CopyTo(clone);
}

HRESULT CZClone::putref_Map(IZObject* object, IZObject* clone) {
  if (!object || !clone) return E_INVALIDARG;
  ZID id{};
  HRESULT hr = IdOf(object, &id);
  if (FAILED(hr)) return hr;
  // An existing entry is left as it is and the call fails. To map an object anew, the caller has
  // to clear the whole map.
  if (!map_.emplace(id, ComPtr<IZObject>(clone)).second) return ZRaise(ZIO_E_CLONE_EXISTS);
  return S_OK;
}

HRESULT CZClone::ClearMap() {
  map_.clear();
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Copies

HRESULT CZClone::CreateClone(IZObject* object, IZObject** clone) {
  if (!clone) return E_POINTER;
  *clone = nullptr;
  if (!object) return E_INVALIDARG;
  return Clone(object, 0, clone);
}

// Writes straight into the record being built. On S_FALSE the identifier is unchanged, so the copy
// keeps that end at the original: a relation from P to C, where only P has a clone P2, becomes a
// copy from P2 to C.
HRESULT CZClone::RedirectEnd(IZObject* object, ULONG end, ZID* end_id, int depth) {
  if (InlineIsEqualZID_NULL(*end_id)) return S_FALSE;  // no such end
  // A mapped end is redirected by its identifier: its live object need not be at hand.
  auto found = map_.find(*end_id);
  if (found != map_.end()) return found->second->GetId(ZMASK_ID, end_id);
  ComPtr<IZObject> linked;
  if (FAILED(object->GetObject(end, linked.Out())) || !linked) {
    SetErrorInfo(0, nullptr);  // an end that cannot be reached gets no clone; that is no error
    return S_FALSE;
  }
  ComPtr<IZObject> end_clone;
  // The climb may take several levels. If only the grandparent is mapped, the parent is cloned
  // first and the object is then placed under that new clone.
  HRESULT hr = Clone(linked.Get(), depth + 1, end_clone.Out());
  if (hr != S_OK) return hr;
  return end_clone->GetId(ZMASK_ID, end_id);
}

HRESULT CZClone::Clone(IZObject* object, int depth, IZObject** clone) {
  if (!workspace_) return ZRaise(ZIO_E_NOT_BOUND);
  // Depth 256 is still tried and 257 fails. RedirectEnd passes the failure on, so the whole climb
  // ends with it.
  if (depth > kMaxDepth) return kTooDeep;
  ZID id{};
  HRESULT hr = IdOf(object, &id);
  if (FAILED(hr)) return hr;
  // An object copied already answers its copy: a second one would be made and then refused by
  // the map, leaving a pending object nobody knows of.
  if (auto found = map_.find(id); found != map_.end()) return found->second.CopyTo(clone);
  // An object whose copy is being made further up stands in a cycle of ends: it has no clone
  // yet, and climbing on would not end.
  if (!cloning_.insert(id).second) return S_FALSE;
  // Takes the identifier out again on every return. One left behind would make later calls for
  // this object answer S_FALSE, as if it stood in a cycle.
  struct Leave {
    IdSet* set;
    ZID id;
    ~Leave() { set->erase(id); }
  } leave{&cloning_, id};

  ComPtr<IZDataObject> data;
  hr = object->QueryInterface(IidOf<IZDataObject>(), data.OutVoid());
  if (FAILED(hr)) return hr;
  RecordGuard copy;
  hr = data->GetData(GetProcessHeap(), &copy.record);
  if (FAILED(hr)) return hr;
  if (!copy.record) return E_UNEXPECTED;
  PZPERSIST record = copy.record;

  bool redirected = false;
  hr = S_OK;
  // Both ends are tried even when the first was redirected, so a relation between two cloned
  // objects joins the two clones.
  for (const auto& [end, end_id] :
       {std::pair{ULONG{ZMASK_PARENT}, &record->Parent}, std::pair{ULONG{ZMASK_CHILD}, &record->Child}}) {
    const HRESULT step = RedirectEnd(object, end, end_id, depth);
    // The first failure ends the copy: a later end must not hide it.
    if (FAILED(step)) return step;
    if (step == S_OK) redirected = true;
  }
  // With neither end redirected, a copy would only repeat the object in its old place. Nothing is
  // created, and the guard frees the record.
  if (!redirected) return S_FALSE;
  // The copy must not name the source object, so both the mask bit and the identifier go before
  // the record is handed on.
  record->Mask &= ~static_cast<uint32_t>(ZMASK_ID);
  memset(&record->Id, 0, sizeof record->Id);
  ComPtr<IZObject> made;
  hr = workspace_->CreateObject(record, made.Out());
  if (FAILED(hr)) return hr;
  // Entered under the source's identifier, so that other objects in the same climb and later calls
  // reuse this clone.
  hr = putref_Map(object, made.Get());
  if (FAILED(hr)) return hr;
  *clone = made.Detach();
  return S_OK;
}

HRESULT CZClone::CreateCloneEx(IZObject* object, IZRelations* dependencies, IZObject** clone) {
  if (!clone) return E_POINTER;
  *clone = nullptr;
  if (!object || !dependencies) return E_INVALIDARG;
  // Lives for one call, unlike the map: a second call walks the dependencies again and finds the
  // clones of the first.
  IdSet visited;
  return CloneWithDependencies(object, dependencies, &visited, 0, clone);
}

// Handles the object before its relations, because a relation can be copied only once one of its
// ends leads to a clone. With O mapped to O2 and a relation R from O to C, O answers O2, R is
// copied as a relation from O2 to C, and then the relations of R itself are visited.
HRESULT CZClone::CloneWithDependencies(IZObject* object, IZRelations* dependencies, IdSet* visited, int depth,
                                       IZObject** clone) {
  if (depth > kMaxDepth) return kTooDeep;
  ZID id{};
  HRESULT hr = IdOf(object, &id);
  if (FAILED(hr)) return hr;
  // Each object once: a cycle of relations in the dependencies ends here.
  if (!visited->insert(id).second) {
    auto found = map_.find(id);
    return found != map_.end() ? found->second.CopyTo(clone) : S_FALSE;
  }
  // The depth starts at 0 again because it counts the climb through ends, apart from the nesting
  // of relations. S_FALSE does not stop the walk: an object without a clone may have relations
  // whose other end has one.
  hr = Clone(object, 0, clone);
  using Step = HRESULT (STDMETHODCALLTYPE IZRelations::*)(IZObject*, IZObject**);
  // The first pair walks the relations in which the object is the parent, the second those in
  // which it is the child.
  const std::pair<Step, Step> kChains[] = {{&IZRelations::GetFirstChild, &IZRelations::GetNextSibling},
                                           {&IZRelations::GetFirstParent, &IZRelations::GetNextPartner}};
  for (const auto& [first, next] : kChains) {
    ComPtr<IZObject> relation;
    (dependencies->*first)(object, relation.Out());
    // A chain ends when a step leaves the pointer null, whatever code the step returned.
    while (relation && SUCCEEDED(hr)) {
      ComPtr<IZObject> relation_clone;
      hr = CloneWithDependencies(relation.Get(), dependencies, visited, depth + 1, relation_clone.Out());
      ComPtr<IZObject> following;
      (dependencies->*next)(relation.Get(), following.Out());
      relation = std::move(following);
    }
  }
  return hr;
}

HRESULT CZClone::CreateClones(IZObjects* objects, IZObjects** clones) {
  if (!clones) return E_POINTER;
  *clones = nullptr;
  if (!objects) return E_INVALIDARG;
  ComPtr<IZUpdateObjects> made;
  HRESULT hr = NewCollection(&made);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  hr = objects->get_Count(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> item;
    hr = objects->get_Item(i, item.Out());
    if (FAILED(hr)) return hr;
    if (!item) continue;
    ComPtr<IZObject> clone;
    hr = CreateClone(item.Get(), clone.Out());
    // A failure gives the caller no list, yet the clones made for earlier items stay in the map
    // and pending in the workspace.
    if (FAILED(hr)) return hr;
    // Objects without a clone are left out, so positions need not match the input: of three
    // objects where the second has no end with a clone, two clones come back.
    if (hr == S_OK) {
      hr = made->Add(clone.Get());
      if (FAILED(hr)) return hr;
    }
  }
  return AsObjects(made.Get(), clones);
}

// ---------------------------------------------------------------------------------------------
// Merges

HRESULT CZClone::SingleMerge(IZObject* source, IZObject* target, IZObjects** moved) {
  if (!moved) return E_POINTER;
  *moved = nullptr;
  if (!source || !target) return E_INVALIDARG;
  if (!workspace_) return ZRaise(ZIO_E_NOT_BOUND);
  ComPtr<IZUpdateObjects> ends;
  HRESULT hr = NewCollection(&ends);
  // Both objects go into the query because SingleMergeEx also needs the target's relations, to
  // tell which of the source's it already has.
  if (SUCCEEDED(hr)) hr = ends->Add(target);
  if (SUCCEEDED(hr)) hr = ends->Add(source);
  ComPtr<IZQL> query;
  if (SUCCEEDED(hr))
    hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid());
  if (SUCCEEDED(hr)) hr = query->ReadDependencies(ends.Get(), nullptr, 0);
  if (SUCCEEDED(hr)) hr = query->AddFields(ZMASK_CONTENT);
  ComPtr<IZObjects> read;
  if (SUCCEEDED(hr)) hr = workspace_->ReadObjects(query.Get(), nullptr, zlvReadDefault, read.Out());
  ComPtr<IZRelations> relations;
  if (SUCCEEDED(hr)) hr = read->QueryInterface(IidOf<IZRelations>(), relations.OutVoid());
  if (FAILED(hr)) return hr;
  return SingleMergeEx(source, target, relations.Get(), moved);
}

HRESULT CZClone::SingleMergeEx(IZObject* source, IZObject* target, IZRelations* dependencies,
                               IZObjects** moved) {
  if (!moved) return E_POINTER;
  *moved = nullptr;
  if (!source || !target || !dependencies) return E_INVALIDARG;
  if (!workspace_) return ZRaise(ZIO_E_NOT_BOUND);
  ComPtr<IZUpdateObjects> list;
  HRESULT hr = NewCollection(&list);
  // Two passes fill one list, first with the relations in which source is the parent, then with
  // those in which it is the child. If the second fails, the moves of the first stay pending
  // though no list is returned.
  if (SUCCEEDED(hr)) hr = MoveRelations(source, target, dependencies, true, list.Get());
  if (SUCCEEDED(hr)) hr = MoveRelations(source, target, dependencies, false, list.Get());
  if (FAILED(hr)) return hr;
  return AsObjects(list.Get(), moved);
}

HRESULT CZClone::MoveRelations(IZObject* source, IZObject* target, IZRelations* dependencies, bool as_parent,
                               IZUpdateObjects* moved) {
  using Step = HRESULT (STDMETHODCALLTYPE IZRelations::*)(IZObject*, IZObject**);
  const Step first = as_parent ? &IZRelations::GetFirstChild : &IZRelations::GetFirstParent;
  const Step next = as_parent ? &IZRelations::GetNextSibling : &IZRelations::GetNextPartner;
  // The end that a move leaves alone. It also serves to tell whether two relations link to the
  // same object.
  const ULONG other_end = as_parent ? ZMASK_CHILD : ZMASK_PARENT;

  // The relations of each side first, so that moving one does not change the walk.
  auto collect = [&](IZObject* end, std::vector<ComPtr<IZObject>>* out) {
    ComPtr<IZObject> relation;
    (dependencies->*first)(end, relation.Out());
    while (relation) {
      out->push_back(relation);
      ComPtr<IZObject> following;
      (dependencies->*next)(relation.Get(), following.Out());
      relation = std::move(following);
    }
  };
  std::vector<ComPtr<IZObject>> from_source, of_target;
  collect(source, &from_source);
  collect(target, &of_target);

  for (const ComPtr<IZObject>& relation : from_source) {
    ZID cls{}, other{};
    Bstr name;
    // A relation of the source that cannot be read stops the merge. One of the target's is merely
    // passed over below, since it cannot be shown to be a duplicate.
    HRESULT hr = relation->GetId(ZMASK_CLASS, &cls);
    if (SUCCEEDED(hr)) hr = relation->GetId(other_end, &other);
    if (SUCCEEDED(hr)) hr = relation->GetName(ZMASK_ID, ZDISPNAME_FOREDITING, name.Out());
    if (FAILED(hr)) return hr;
    bool target_has_it = false;
    for (const ComPtr<IZObject>& existing : of_target) {
      ZID existing_cls{}, existing_other{};
      Bstr existing_name;
      if (FAILED(existing->GetId(ZMASK_CLASS, &existing_cls)) ||
          FAILED(existing->GetId(other_end, &existing_other)) ||
          FAILED(existing->GetName(ZMASK_ID, ZDISPNAME_FOREDITING, existing_name.Out()))) {
        continue;
      }
      // Class, other end and name together make a duplicate. If source and target both link to C
      // by the same class under the names "Main" and "main", the source's relation stays where it
      // is and is not listed; one named "Other" moves.
      if (InlineIsEqualZID(cls, existing_cls) && InlineIsEqualZID(other, existing_other) &&
          SameName(name.Get(), existing_name.Get())) {
        target_has_it = true;
        break;
      }
    }
    if (target_has_it) continue;
    ComPtr<IZUpdateObject> update;
    hr = workspace_->UpdateObject(relation.Get(), update.Out());
    if (FAILED(hr)) return hr;
    hr = as_parent ? update->SetParent(target) : update->SetChild(target);
    if (FAILED(hr)) return hr;
    // The list holds the relations themselves, not the objects at their other ends.
    hr = moved->Add(relation.Get());
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CZClone::MultiMerge(IZObjects*, IZObjects*, IZObjects** moved) {
  if (moved) *moved = nullptr;
  return E_NOTIMPL;
}

}  // namespace zelvo::zio

/*
 * Backs a diagram with the objects it shows, either a tree of relations (CZDgmSource) or a plain
 * list (CZDgmListSource), and turns edits into changes on the workspace. Init comes first and may
 * subscribe to events; Close drops the subscriptions and references, after which calls that need
 * the workspace fail as not bound. In the relation tree a vision is an object whose document lists
 * hidden keys, so deleting or restoring under a current vision edits vision documents and leaves
 * the relation itself alone. Visibility is found by walking from the current vision through its
 * parents to the base vision. Documents written but not yet flushed take precedence over the cache
 * of hidden keys, which Update and Flush events clear.
 */
#include "diagrams/src/dgm_source.h"

#include <algorithm>
#include <set>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "diagrams/src/vision_document.h"
#include "interfaces/zio/zupdate_object.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/heap.h"

namespace zelvo::zdiagram {

namespace {

/// The longest walk up the parents of visions; a longer chain is taken as broken.
constexpr int kMaxVisionDepth = 1024;

// A null object yields the all-zero ID. The result of GetId is not looked at here, so callers that
// must tell a failure apart call GetId themselves, as MakeRelation does.
ZID IdOf(IZObject* object, ULONG mask = ZMASK_ID) {
  ZID id{};
  if (object) object->GetId(mask, &id);
  return id;
}

// Serves as the deleter of the unique_ptr around a record, so every early return frees it. The
// heap has to be the one the record was allocated from, which is the process heap in both callers.
void FreeRecord(PZPERSIST record) {
  ZPersistFree(GetProcessHeap(), record);
}

// The raw bytes of the ID are the key of the vision maps and sets. The length is passed
// explicitly, so zero bytes inside an ID do not cut the key short. This is not the text form that
// IdText returns, and the two cannot be mixed in a lookup.
std::string IdBytes(REFZID id) {
  return std::string(reinterpret_cast<const char*>(&id), sizeof(ZID));
}

// A null object, a failed call and a null string all come back as empty text, which Hides and
// Contains treat as a key that is not hidden.
std::u16string IdText(IZObject* object) {
  Bstr text;
  if (!object || FAILED(object->GetString(ZMASK_ID, text.Out())) || !text.Get()) return {};
  return std::u16string(text.Get(), SysStringLen(text.Get()));
}

bool SameId(IZObject* a, IZObject* b) {
  if (!a || !b) return false;
  return InlineIsEqualZID(IdOf(a), IdOf(b));
}

// The answer is an HRESULT, and S_FALSE counts as success too, so only an exact S_OK means
// deleted. Testing with SUCCEEDED would take a "no" for a "yes". A null object counts as not
// deleted.
bool IsDeleted(IZObject* object) {
  return object && object->IsDeleted() == S_OK;
}

// The object must not be null. A failed call and a missing parent look the same to the caller, so
// the walks up the visions simply end in both cases.
ComPtr<IZObject> ParentOf(IZObject* object) {
  ComPtr<IZObject> parent;
  if (FAILED(object->GetObject(ZMASK_PARENT, parent.Out()))) parent.Reset();
  return parent;
}

[[nodiscard]] HRESULT NewObjects(ComPtr<IZUpdateObjects>* objects) {
  return CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZUpdateObjects>(),
                          objects->OutVoid());
}

// Calls fn for each readable item until fn returns false. The count is read once at the start and
// indexes run from 0 to count - 1; a null collection or a failed count means no calls, and items
// that cannot be fetched are skipped.
template <class Fn>
void ForEachItem(IZObjects* objects, Fn&& fn) {
  LONG count = 0;
  if (!objects || FAILED(objects->get_Count(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> item;
    if (FAILED(objects->get_Item(i, item.Out())) || !item) continue;
    if (!fn(item.Get())) return;
  }
}

// A missing attribute is reported as S_FALSE with a value that is no string, hence the exact
// comparison with S_OK and the check of the type. Callers cannot tell a missing attribute from an
// empty one.
std::u16string AttributeOf(IXMLDOMNode* node, const char16_t* name) {
  ComPtr<IXMLDOMElement> element;
  if (!node || FAILED(node->QueryInterface(IidOf<IXMLDOMElement>(), element.OutVoid())) || !element)
    return {};
  Variant value;
  if (element->getAttribute(Bstr(name).Get(), &value) != S_OK || value.vt != VT_BSTR || !value.bstrVal)
    return {};
  return std::u16string(value.bstrVal, SysStringLen(value.bstrVal));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Events

template <class T>
HRESULT DgmSourceBase<T>::GetClassAttributes(IZObject* object, ULONG_PTR* value) {
  if (!value) return E_POINTER;
  *value = 0;
  if (!object) return E_INVALIDARG;
  // An object whose class identifier cannot be read asks its class object every time.
  ZID class_id{};
  const bool keyed = SUCCEEDED(object->GetId(ZMASK_CLASS, &class_id)) && !InlineIsEqualZID_NULL(class_id);
  if (keyed) {
    // The cache is keyed by class, not by object, so objects of one class cost a single read until
    // OnIOEvent clears the map.
    auto found = class_attributes_.find(class_id);
    if (found != class_attributes_.end()) {
      *value = found->second;
      return S_OK;
    }
  }
  HRESULT hr = ReadClassAttributes(object, value);
  // Only a successful read is remembered; a failed one is tried again at the next call.
  if (SUCCEEDED(hr) && keyed) class_attributes_.emplace(class_id, *value);
  return hr;
}

template <class T>
void DgmSourceBase<T>::OnIOEvent(DISPID id, const EventArgs& args) {
  LONG* status = args.Status();
  // Each case below reads *status, so an event that carries none is dropped here.
  if (!status || args.Flag(1)) return;
  // A change may have reached the classes too.
  if ((id == 2 || id == 6) && *status == zlvEventStatusOK) class_attributes_.clear();
  switch (id) {
    case 2:  // Update
      if (*status == zlvEventStatusOK) OnChanged(id, args);
      break;
    case 4: {  // Destroy: only what the content's own workspace destroyed leaves the objects.
      if (*status != zlvEventStatusOK || !workspace_) return;
      IUnknown* sender = args.Object(3);
      if (!sender || !IsSameObject(sender, workspace_.Get())) return;
      ComPtr<IZObjects> destroyed;
      IUnknown* objects = args.Object(2);
      ComPtr<IZUpdateObjects> edit;
      if (!objects || FAILED(objects->QueryInterface(IidOf<IZObjects>(), destroyed.OutVoid())) ||
          !EventObjects() ||
          FAILED(EventObjects()->QueryInterface(IidOf<IZUpdateObjects>(), edit.OutVoid()))) {
        return;
      }
      ForEachItem(destroyed.Get(), [&](IZObject* item) {
        edit->Remove(IdOf(item));
        return true;
      });
      break;
    }
    case 5:  // Close
      if (*status != zlvEventStatusOK) return;
      // The listeners are handed the status pointer and may change it, so it is read again
      // afterwards: the content closes only if the status is still OK.
      FireCloseEvent(events_, status, Sender());
      if (*status == zlvEventStatusOK) static_cast<T*>(this)->Close();
      break;
    case 6:  // Flush
      if (*status != zlvEventStatusOK) return;
      // The caches go before the event is passed on, so a listener that asks for hidden levels
      // while handling the Flush gets fresh answers.
      OnChanged(id, args);
      FireFlushEvent(events_, status, args.Flag(2), Sender());
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// CZDgmSource

CZDgmSource::~CZDgmSource() {
  // Final release: leave the collections whatever happens, then let go of everything.
  Close();
}

// Binds the content to its workspace and objects and starts listening. The order of
// relation_classes matters: ChooseRelationClass tries them from first to last. The references are
// stored before the subscription is made, so that Close, which the destructor also calls, can undo
// it.
HRESULT CZDgmSource::Init(IZWorkspace* workspace, IZRelations* objects, const OLECHAR* type_name,
                          std::span<const ZID> relation_classes) {
  if (!workspace || !objects) return E_INVALIDARG;
  HRESULT hr = workspace->get_Schema(schema_.Out());
  if (FAILED(hr)) return hr;
  relation_classes_.assign(relation_classes.begin(), relation_classes.end());
  workspace_ = ComPtr<IZWorkspace>(workspace);
  type_name_ = Bstr(type_name);
  objects_ = ComPtr<IZRelations>(objects);
  // The sink has to exist before it can be handed to AdviseIOEvents.
  hr = MakeSink();
  if (FAILED(hr)) return hr;
  hr = AdviseIOEvents(objects, sink_.Get(), &objects_cookie_);
  if (FAILED(hr)) return hr;
  // Only a live content hears of changes: objects that are no live collection (a path's)
  // were read once and stay as they were.
  if (objects_cookie_ != 0) ListenToWorkspace();
  return S_OK;
}

void CZDgmSource::ListenToWorkspace() {
  // A cookie other than 0 means the subscription already stands; a second one would overwrite the
  // cookie and leave the first with nothing to end it.
  if (!workspace_ || workspace_cookie_ != 0) return;
  if (!workspace_sink_ && FAILED(IOEventSink::Create(&workspace_sink_, &workspace_listener_))) return;
  if (FAILED(AdviseIOEvents(workspace_.Get(), workspace_sink_.Get(), &workspace_cookie_)))
    workspace_cookie_ = 0;
  // Not being told is no failure of the content's: the objects still pass on their own events.
  SetErrorInfo(0, nullptr);
}

// Passes on a workspace Flush that the objects themselves kept quiet about. An Update only sets
// shown_changed_ when a shown object is among the updated ones. If the objects then report their
// own Flush, OnChanged clears the flag and the workspace's Flush is ignored; if they stay silent,
// the flag is still set and the Flush is fired from here, so listeners hear of it once.
void CZDgmSource::OnWorkspaceEvent(DISPID id, const EventArgs& args) {
  LONG* status = args.Status();
  if (!status || args.Flag(1) || *status != zlvEventStatusOK || !objects_) return;
  if (id == 2) {  // Update
    ComPtr<IZObjects> updated;
    ComPtr<IZObjects> members;
    IUnknown* objects = args.Object(2);
    if (!objects || FAILED(objects->QueryInterface(IidOf<IZObjects>(), updated.OutVoid())) ||
        FAILED(objects_->QueryInterface(IidOf<IZObjects>(), members.OutVoid())))
      return;
    // The objects pass on a Flush only for a change they find concerns them, which a renamed
    // unit of an organisation chart does not: every object the diagram shows counts here.
    ForEachItem(updated.Get(), [&](IZObject* item) {
      // The return value S_OK gives the answer, not the out parameter. An item counts when it is
      // in the collection itself or when it is the child of some relation there, which is what
      // GetFirstParent finds out.
      VARIANT_BOOL member = VARIANT_FALSE;
      ComPtr<IZObject> relation;
      if (members->Exist(item, &member) == S_OK || objects_->GetFirstParent(item, relation.Out()) == S_OK)
        shown_changed_ = true;
      // One shown object is enough, so the loop stops at the first hit.
      return !shown_changed_;
    });
    // The lookups above may have failed for objects the diagram does not show; their error details
    // must not linger on the thread.
    SetErrorInfo(0, nullptr);
  } else if (id == 6 && shown_changed_) {  // Flush
    // A listener may let go of the last outside reference while it handles the event, so the
    // object holds itself until the event has been fired.
    ComPtr<IUnknown> keep_alive(GetControllingUnknown());
    OnChanged(id, args);
    FireFlushEvent(events_, status, args.Flag(2), Sender());
  }
}

// Can be called repeatedly: the references are moved out and the cookies exchanged for 0, so a
// second call finds nothing to unsubscribe. The first failure is returned, but it does not stop
// the remaining steps.
HRESULT CZDgmSource::Close() {
  relation_classes_.clear();
  // The members are emptied before any unsubscribing, so a call that comes back into this object
  // meanwhile already finds it unbound. The locals keep the collections alive until they have been
  // told.
  ComPtr<IZRelations> vision_relations = std::move(vision_relations_);
  ComPtr<IZRelations> objects = std::move(objects_);
  ComPtr<IZWorkspace> workspace = std::move(workspace_);
  current_vision_.Reset();
  hide_cache_.clear();
  pending_documents_.clear();
  made_relations_.clear();
  HRESULT hr = S_OK;
  if (vision_relations) hr = UnadviseIOEvents(vision_relations.Get(), std::exchange(vision_cookie_, 0));
  HRESULT objects_hr = objects ? UnadviseIOEvents(objects.Get(), std::exchange(objects_cookie_, 0)) : S_OK;
  if (SUCCEEDED(hr)) hr = objects_hr;
  if (workspace && workspace_cookie_ != 0)
    UnadviseIOEvents(workspace.Get(), std::exchange(workspace_cookie_, 0));
  if (workspace_sink_) workspace_sink_->Detach();
  shown_changed_ = false;
  // Nothing reaches this content any more; a registration left behind points nowhere.
  if (sink_) sink_->Detach();
  return FAILED(hr) ? hr : S_OK;
}

// Keeps the cache of hidden keys true to the visions. An Update names the objects it touched, so
// only their entries go; a Flush, or an Update whose objects cannot be read, empties the whole
// cache. Erasing the ID of an object that is no vision does nothing.
void CZDgmSource::OnChanged(DISPID id, const EventArgs& args) {
  if (id == 6) {
    // This Flush is passed on: the workspace's own, which follows it, need not be.
    shown_changed_ = false;
    hide_cache_.clear();
    return;
  }
  ComPtr<IZObjects> updated;
  IUnknown* objects = args.Object(2);
  if (!objects || FAILED(objects->QueryInterface(IidOf<IZObjects>(), updated.OutVoid()))) {
    hide_cache_.clear();
    return;
  }
  ForEachItem(updated.Get(), [&](IZObject* item) {
    hide_cache_.erase(IdBytes(IdOf(item)));
    return true;
  });
}

// The clone shares the collections and the current vision but has its own sink and subscriptions.
// The hide cache, the pending documents and the list of unflushed relations are not copied. The
// caller receives the one reference that Detach gives up.
HRESULT CZDgmSource::Clone(IZDgmSourcePrivate** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!workspace_ || !objects_) return ZRaise(ZIO_E_NOT_BOUND);
  ComPtr<CZDgmSource> clone;
  HRESULT hr = CZDgmSource::Create(&clone);
  if (FAILED(hr)) return hr;
  hr = clone->Init(workspace_.Get(), objects_.Get(), type_name_.Get(), relation_classes_);
  if (FAILED(hr)) return hr;
  // The visions are set directly instead of through PutVision, which would read the vision
  // relations from the workspace again.
  clone->base_vision_ = base_vision_;
  clone->current_vision_ = current_vision_;
  clone->vision_relations_ = vision_relations_;
  if (vision_relations_) {
    // The clone already holds the collection at this point, so if something fails its destructor
    // can unsubscribe by itself.
    hr = AdviseIOEvents(vision_relations_.Get(), clone->sink_.Get(), &clone->vision_cookie_);
    if (FAILED(hr)) return hr;
  }
  *value = static_cast<IZDgmSourcePrivate*>(clone.Detach());
  return S_OK;
}

HRESULT CZDgmSource::QueryObjects(REFIID riid, void** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!objects_) return E_FAIL;
  return objects_->QueryInterface(riid, value);
}

// Takes the first class in relation_classes_ that the schema accepts between the two object
// classes. With two classes of which the schema rejects the first and accepts the second, the
// second is returned with S_OK; if it rejects both, the failure for the second comes back.
HRESULT CZDgmSource::ChooseRelationClass(IZObject* parent, IZObject* child, ZID* relation_class) {
  *relation_class = ZID{};
  ZID parent_class{}, child_class{};
  HRESULT hr = parent->GetId(ZMASK_CLASS, &parent_class);
  if (FAILED(hr)) return hr;
  hr = child->GetId(ZMASK_CLASS, &child_class);
  if (FAILED(hr)) return hr;
  if (!schema_) return E_FAIL;
  hr = S_OK;
  for (const ZID& candidate : relation_classes_) {
    // Clears what the previous candidate's rejection left behind, so an accepted class leaves no
    // stale error and a final failure carries only its own.
    SetErrorInfo(0, nullptr);
    hr = schema_->ValidateRelation(candidate, parent_class, child_class);
    if (SUCCEEDED(hr)) {
      *relation_class = candidate;
      return S_OK;
    }
  }
  return hr;
}

// Puts each object under parent by way of a relation and returns those relations in created. A
// null relation_class means the class is chosen for each object separately. The loop ends at the
// first failure, and relations made before it are not taken back here, though MakeRelationFrom
// finds them again if the same insertion is repeated before a flush.
HRESULT CZDgmSource::InsertObjects(REFZID relation_class, IZObject* parent, IZObjects* objects,
                                   IZObject* position, LONG before, IZObjects** created) {
  if (created) *created = nullptr;
  if (!parent || !objects) return E_INVALIDARG;
  if (!workspace_ || !objects_) return ZRaise(ZIO_E_NOT_BOUND);
  ComPtr<IZUpdateObjects> made;
  HRESULT hr = NewObjects(&made);
  if (FAILED(hr)) return hr;
  PZPERSIST record = ZPersistAlloc(GetProcessHeap(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  if (!record) return E_OUTOFMEMORY;
  std::unique_ptr<ZPERSIST, void (*)(PZPERSIST)> free_record(record, FreeRecord);
  const ZID parent_id = IdOf(parent);
  LONG count = 0;
  hr = objects->get_Count(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < count && SUCCEEDED(hr); ++i) {
    ComPtr<IZObject> object;
    hr = objects->get_Item(i, object.Out());
    if (FAILED(hr)) break;
    if (!object) continue;
    // One record serves all passes of the loop, so its mask and status are set afresh for each
    // object.
    record->Mask = ZMASK_PARENT | ZMASK_CHILD | ZMASK_CLASS;
    record->Status = 0;
    ZID cls = relation_class;
    if (InlineIsEqualZID_NULL(cls)) {
      hr = ChooseRelationClass(parent, object.Get(), &cls);
      if (FAILED(hr)) break;
    }
    record->Class = cls;
    ComPtr<IZObject> relation;
    // Under a vision, DeleteObject only hides a relation, so the one asked for may still exist.
    // Reusing it and showing it again avoids a second relation between the same two objects.
    if (current_vision_) {
      // S_OK: the relation is there; S_FALSE: it is not; a failure ends the insertion.
      hr = objects_->FindRelation(cls, parent, object.Get(), relation.Out());
      if (FAILED(hr)) break;
      if (hr != S_OK) relation.Reset();
    }
    if (!relation) {
      record->Parent = parent_id;
      record->Child = IdOf(object.Get());
      hr = MakeRelationFrom(record, &relation);
      if (FAILED(hr)) break;
    }
    // The same object twice in one call gets the one relation once.
    VARIANT_BOOL listed = VARIANT_FALSE;
    ComPtr<IZObjects> made_so_far;
    if (SUCCEEDED(made.As(&made_so_far)) && made_so_far->Exist(relation.Get(), &listed) == S_OK) continue;
    hr = made->Add(relation.Get());
    if (FAILED(hr)) break;
    // A relation that is new or was hidden has to be made visible in this vision and kept out of
    // its siblings.
    if (current_vision_) {
      hr = ShowInCurrentVision(IdText(relation.Get()));
      if (FAILED(hr)) break;
    }
  }
  if (FAILED(hr)) return hr;
  ComPtr<IZObjects> result;
  hr = made.As(&result);
  if (FAILED(hr)) return hr;
  // An empty insertion is not sorted, because SortObjects answers an empty list with E_INVALIDARG.
  if (position && count > 0) {
    hr = SortObjects(result.Get(), position, before);
    if (FAILED(hr)) return hr;
  }
  if (created) *created = result.Detach();
  return S_OK;
}

// Looks for a relation this content made that is still an unflushed change. Entries whose update
// object is no longer dirty are dropped first, so the list stays limited to open changes. A match
// needs the same class, parent and child, and a relation deleted in the meantime is not handed out
// again.
ComPtr<IZObject> CZDgmSource::UnflushedRelation(REFZID relation_class, REFZID parent, REFZID child) {
  // Flushed or aborted: the relation is the diagram's own now, or gone.
  std::erase_if(made_relations_,
                [](const MadeRelation& made) { return !made.update || made.update->IsDirty() != S_OK; });
  for (const MadeRelation& made : made_relations_) {
    if (InlineIsEqualZID(made.relation_class, relation_class) && InlineIsEqualZID(made.parent, parent) &&
        InlineIsEqualZID(made.child, child) && made.relation->IsDeleted() != S_OK) {
      return made.relation;
    }
  }
  return nullptr;
}

// Asking twice for the same class, parent and child before a flush gives the same relation twice,
// not two relations. The workspace must be set and the record must have its class, parent and
// child filled in; both callers see to that.
HRESULT CZDgmSource::MakeRelationFrom(PZPERSIST record, ComPtr<IZObject>* relation) {
  *relation = UnflushedRelation(record->Class, record->Parent, record->Child);
  if (*relation) return S_OK;
  HRESULT hr = workspace_->CreateObject(record, relation->Out());
  if (FAILED(hr)) return hr;
  if (!*relation) return E_FAIL;
  // Remembered while the workspace holds it as a change: its update object says when it is
  // flushed or aborted.
  ComPtr<IZUpdateObject> update;
  MadeRelation made{record->Class, record->Parent, record->Child, *relation, nullptr};
  // If no update object can be had, nothing could tell later when the relation is flushed, so it
  // is not remembered. The relation itself has been created and the call still succeeds.
  if (SUCCEEDED(workspace_->UpdateObject(relation->Get(), update.Out())) && update &&
      SUCCEEDED(update.As(&made.update))) {
    made_relations_.push_back(std::move(made));
  }
  return S_OK;
}

// Makes a single relation without touching any vision or looking for one that was already flushed.
// Unlike InsertObjects, it reports an ID that cannot be read as a failure.
HRESULT CZDgmSource::MakeRelation(REFZID relation_class, IZObject* parent, IZObject* child,
                                  IZObject** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!parent || !child) return E_INVALIDARG;
  if (!workspace_) return ZRaise(ZIO_E_NOT_BOUND);
  PZPERSIST record = ZPersistAlloc(GetProcessHeap(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  if (!record) return E_OUTOFMEMORY;
  std::unique_ptr<ZPERSIST, void (*)(PZPERSIST)> free_record(record, FreeRecord);
  record->Mask = ZMASK_PARENT | ZMASK_CHILD | ZMASK_CLASS;
  record->Class = relation_class;
  HRESULT hr = parent->GetId(ZMASK_ID, &record->Parent);
  if (FAILED(hr)) return hr;
  hr = child->GetId(ZMASK_ID, &record->Child);
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> relation;
  hr = MakeRelationFrom(record, &relation);
  if (FAILED(hr)) return hr;
  *value = relation.Detach();
  return S_OK;
}

// Builds the complete new order of position's siblings and hands it to the workspace. With
// siblings A, B, C, D, objects holding D and position B, before == 0 gives A, B, D, C, and any
// other value gives A, D, B, C.
HRESULT CZDgmSource::SortObjects(IZObjects* objects, IZObject* position, LONG before) {
  if (!workspace_) return ZRaise(ZIO_E_NOT_BOUND);
  if (!objects || !position) return E_INVALIDARG;
  if (!objects_) return E_FAIL;
  ComPtr<IZUpdateObjects> order;
  HRESULT hr = NewObjects(&order);
  if (FAILED(hr)) return hr;
  auto in_objects = [&](IZObject* item) {
    VARIANT_BOOL exists = VARIANT_FALSE;
    return objects->Exist(item, &exists) == S_OK;
  };
  auto add_objects = [&] {
    // Adds the moved objects as one run, in the order of their own collection.
    ForEachItem(objects, [&](IZObject* item) {
      order->Add(item);
      return true;
    });
  };
  ComPtr<IZObject> parent = ParentOf(position);
  bool placed = false;
  if (parent) {
    LONG total = 0;
    ComPtr<IZObjects> all;
    if (SUCCEEDED(objects_.As(&all))) all->get_Count(&total);
    ComPtr<IZObject> entry;
    objects_->GetFirstChild(parent.Get(), entry.Out());
    // The walk is bounded by the collection's size, so a broken sibling chain ends.
    for (LONG steps = 0; entry && steps <= total; ++steps) {
      if (!placed && SameId(entry.Get(), position)) {
        if (before == 0) order->Add(position);
        add_objects();
        if (before != 0 && !in_objects(entry.Get())) order->Add(entry.Get());
        placed = true;
      } else if (!in_objects(entry.Get())) {
        // An object being moved is skipped at its old place, since add_objects lists it at the new
        // one.
        order->Add(entry.Get());
      }
      ComPtr<IZObject> next;
      if (FAILED(objects_->GetNextSibling(entry.Get(), next.Out()))) break;
      entry = std::move(next);
    }
  }
  // If position has no parent, or was not met among the siblings, the objects are ordered among
  // themselves at the end of the list.
  if (!placed) add_objects();
  ComPtr<IZObjects> list;
  hr = order.As(&list);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  list->get_Count(&count);
  if (count == 0) return E_INVALIDARG;
  return workspace_->SortObjects(list.Get());
}

// Deleting has two stages: the first call marks the object as deleted through its update object,
// and a call on an object already marked destroys it.
HRESULT CZDgmSource::DeleteWithoutVisions(IZObject* object) {
  if (!workspace_) return ZRaise(ZIO_E_NOT_BOUND);
  if (IsDeleted(object)) return workspace_->DestroyObject(object);
  ComPtr<IZUpdateObject> update;
  HRESULT hr = workspace_->UpdateObject(object, update.Out());
  if (FAILED(hr)) return hr;
  return update->Delete();
}

// Under a vision nothing is deleted: the object's ID goes into the document of the current vision,
// and other visions and the object stay as they are.
HRESULT CZDgmSource::DeleteObject(IZObject* object) {
  if (!object) return E_INVALIDARG;
  if (current_vision_) return Hide(current_vision_.Get(), IdText(object));
  return DeleteWithoutVisions(object);
}

// The counterpart of DeleteObject. It takes the same branch, so what was hidden under a vision is
// shown again there, and what was marked deleted without one is restored.
HRESULT CZDgmSource::RestoreObject(IZObject* object) {
  if (!object) return E_INVALIDARG;
  if (current_vision_) return ShowInCurrentVision(IdText(object));
  if (!workspace_) return ZRaise(ZIO_E_NOT_BOUND);
  ComPtr<IZUpdateObject> update;
  HRESULT hr = workspace_->UpdateObject(object, update.Out());
  if (FAILED(hr)) return hr;
  return update->Restore();
}

// Under a vision the element's key is hidden and the XML stays untouched. Without one the element
// leaves the document, and the relation is deleted only when no other element still refers to it
// by nid.
HRESULT CZDgmSource::RemoveElement(IZObject* relation, IXMLDOMNode* element) {
  if (!element) return E_INVALIDARG;
  if (current_vision_) {
    const std::u16string key = AttributeOf(element, u"key");
    // An element already hidden needs no further entry and no write to the vision.
    if (Hides(current_vision_.Get(), key)) return S_OK;
    return Hide(current_vision_.Get(), key);
  }
  const std::u16string nid = AttributeOf(element, u"nid");
  // The document is fetched while the element is still in place; it is needed after the removal to
  // search for the remaining references.
  ComPtr<IXMLDOMDocument> document;
  element->get_ownerDocument(document.Out());
  ComPtr<IXMLDOMNode> next;
  // A BLOCKQUOTE directly after the element belongs to it and goes with it. It has to be removed
  // first, because an element taken out of the tree no longer has a next sibling.
  if (element->get_nextSibling(next.Out()) == S_OK && next) {
    Bstr name;
    if (SUCCEEDED(next->get_nodeName(name.Out())) && name.Get() &&
        FoldKey(std::u16string(name.Get(), SysStringLen(name.Get()))) == u"BLOCKQUOTE") {
      ComPtr<IXMLDOMNode> owner, removed;
      if (next->get_parentNode(owner.Out()) == S_OK && owner) {
        HRESULT hr = owner->removeChild(next.Get(), removed.Out());
        if (FAILED(hr)) return hr;
      }
    }
  }
  ComPtr<IXMLDOMNode> parent;
  if (element->get_parentNode(parent.Out()) == S_OK && parent) {
    ComPtr<IXMLDOMNode> removed;
    HRESULT hr = parent->removeChild(element, removed.Out());
    if (FAILED(hr)) return hr;
    // Only an emptied block goes with its last element; the document's "Root" and "Ac" stay.
    VARIANT_BOOL has_children = VARIANT_TRUE;
    Bstr parent_name;
    parent->hasChildNodes(&has_children);
    parent->get_nodeName(parent_name.Out());
    if (has_children == VARIANT_FALSE && parent_name.Get() &&
        FoldKey(std::u16string(parent_name.Get(), SysStringLen(parent_name.Get()))) == u"BLOCKQUOTE") {
      ComPtr<IXMLDOMNode> grandparent;
      if (parent->get_parentNode(grandparent.Out()) == S_OK && grandparent) {
        hr = grandparent->removeChild(parent.Get(), removed.Out());
        if (FAILED(hr)) return hr;
      }
    }
  }
  // Without a relation, a nid or a document there is nothing to check references for, and taking
  // out the element was the whole job.
  if (!relation || nid.empty() || !document) return S_OK;
  ZID wanted{};
  const bool named = KeyToId(nid, &wanted);
  ComPtr<IXMLDOMNodeList> rest;
  // The search comes after the removal; otherwise the element would find itself and the relation
  // would never be deleted.
  HRESULT hr = document->selectNodes(Bstr(u"//*[@nid]").Get(), rest.Out());
  if (FAILED(hr)) return hr;
  LONG length = 0;
  if (rest) rest->get_length(&length);
  for (LONG i = 0; i < length; ++i) {
    ComPtr<IXMLDOMNode> node;
    if (rest->get_item(i, node.Out()) != S_OK) continue;
    const std::u16string other = AttributeOf(node.Get(), u"nid");
    ZID other_id{};
    // When the nid can be read as an ID, IDs are compared, so different spellings of one ID match.
    // Otherwise the folded texts are compared. One match keeps the relation.
    if (named ? (KeyToId(other, &other_id) && InlineIsEqualZID(other_id, wanted))
              : FoldKey(other) == FoldKey(nid))
      return S_OK;
  }
  return DeleteWithoutVisions(relation);
}

// Leaves the XML alone in both cases: under a vision the key is shown again, and without one only
// a relation marked as deleted is restored. A relation that is missing or not deleted is no error.
HRESULT CZDgmSource::RestoreElement(IZObject* relation, IXMLDOMNode* element) {
  if (!element) return E_INVALIDARG;
  const std::u16string key = AttributeOf(element, u"key");
  if (current_vision_) return ShowInCurrentVision(key);
  if (!relation || !IsDeleted(relation)) return S_OK;
  if (!workspace_) return ZRaise(ZIO_E_NOT_BOUND);
  ComPtr<IZUpdateObject> update;
  HRESULT hr = workspace_->UpdateObject(relation, update.Out());
  if (FAILED(hr)) return hr;
  return update->Restore();
}

// ---------------------------------------------------------------------------------------------
// Visions

void CZDgmSource::DropHideCache(REFZID vision) {
  hide_cache_.erase(IdBytes(vision));
}

// Returns the document last written for a vision while that change is still open, or null. The
// pointer is borrowed from the map entry and is good only until that entry is replaced or erased,
// so a caller that keeps it must take its own reference.
IXMLDOMDocument2* CZDgmSource::PendingDocument(const std::string& vision) {
  auto found = pending_documents_.find(vision);
  if (found == pending_documents_.end()) return nullptr;
  // Flushed or aborted: the object's own content is what counts again.
  if (!found->second.update || found->second.update->IsDirty() != S_OK) {
    pending_documents_.erase(found);
    hide_cache_.erase(vision);
    return nullptr;
  }
  return found->second.document.Get();
}

// If the keys cannot be collected, the partial result is thrown away and the document hides
// nothing. The braced flag records whether any key starts with a brace, which lets Contains skip
// its second lookup when none does.
void CZDgmSource::Collect(IXMLDOMDocument2* document, HideKeys* keys) {
  if (FAILED(CollectKeys(document, &keys->keys))) keys->keys.clear();
  for (const std::u16string& key : keys->keys) {
    if (!key.empty() && key.front() == u'{') keys->braced = true;
  }
}

// Tries the folded key first and the braced form only if the set has braced keys at all. The
// braced form is made once and kept in key, so one KeyForms can be tested against a whole chain of
// visions without building it again.
bool CZDgmSource::Contains(const HideKeys& keys, KeyForms* key) {
  if (keys.keys.empty() || key->folded.empty()) return false;
  if (keys.keys.contains(key->folded)) return true;
  if (!keys.braced) return false;
  if (!key->braced_made) {
    key->braced = BracedKey(key->folded);
    key->braced_made = true;
  }
  return keys.keys.contains(key->braced);
}

// Asks the pending document first and the cache second. The keys of a pending document are
// collected anew at every call and are not cached, since an abort would make them wrong.
bool CZDgmSource::HidesKey(IZObject* vision, REFZID vision_id, KeyForms* key) {
  const std::string id = IdBytes(vision_id);
  if (IXMLDOMDocument2* pending = PendingDocument(id)) {
    HideKeys keys;
    Collect(pending, &keys);
    return Contains(keys, key);
  }
  auto found = hide_cache_.find(id);
  if (found == hide_cache_.end()) {
    auto keys = std::make_shared<HideKeys>();
    ComPtr<IXMLDOMDocument2> document;
    // A document that cannot be read hides nothing.
    if (SUCCEEDED(ReadVisionDocument(vision, false, &document))) Collect(document.Get(), keys.get());
    // The entry is stored even if reading failed, so an unreadable vision is not read again for
    // every key. It stays until an event or a write drops it.
    found = hide_cache_.emplace(id, std::move(keys)).first;
  }
  return Contains(*found->second, key);
}

bool CZDgmSource::Hides(IZObject* vision, std::u16string_view key) {
  if (!vision || key.empty()) return false;
  KeyForms forms{FoldKey(key), {}, false};
  return HidesKey(vision, IdOf(vision), &forms);
}

// A second change before the flush has to build on the first, so the pending document is continued
// rather than read again.
HRESULT CZDgmSource::DocumentToChange(IZObject* vision, ComPtr<IXMLDOMDocument2>* document) {
  if (IXMLDOMDocument2* pending = PendingDocument(IdBytes(IdOf(vision)))) {
    *document = ComPtr<IXMLDOMDocument2>(pending);
    return S_OK;
  }
  return ReadVisionDocument(vision, true, document);
}

HRESULT CZDgmSource::WriteDocument(IZObject* vision, IXMLDOMDocument2* document) {
  const ZID id = IdOf(vision);
  // The cached keys describe the old document, so they go even if the write below fails; the next
  // question simply reads them again.
  DropHideCache(id);
  ComPtr<IZUpdateObject> update;
  HRESULT hr = WriteVisionDocument(workspace_.Get(), vision, document, &update);
  if (FAILED(hr)) return hr;
  PendingWrite& pending = pending_documents_[IdBytes(id)];
  pending.document = ComPtr<IXMLDOMDocument2>(document);
  // The old update object is let go first. If the new one does not offer the interface, the member
  // stays null and PendingDocument drops the entry at the next request.
  pending.update.Reset();
  update.As(&pending.update);
  return S_OK;
}

HRESULT CZDgmSource::Hide(IZObject* vision, std::u16string_view key) {
  ComPtr<IXMLDOMDocument2> document;
  HRESULT hr = DocumentToChange(vision, &document);
  if (FAILED(hr)) return hr;
  hr = AppendHide(document.Get(), key);
  if (FAILED(hr)) return hr;
  return WriteDocument(vision, document.Get());
}

HRESULT CZDgmSource::Unhide(IZObject* vision, std::u16string_view key) {
  ComPtr<IXMLDOMDocument2> document;
  HRESULT hr = DocumentToChange(vision, &document);
  if (FAILED(hr)) return hr;
  hr = RemoveHide(document.Get(), key);
  if (FAILED(hr)) return hr;
  // S_FALSE is taken as no change to the document, so nothing is written and no change is opened
  // on the vision.
  if (hr == S_FALSE) return S_OK;
  return WriteDocument(vision, document.Get());
}

// Hides the key in the other children of the vision's parent. A vision without a parent has no
// siblings to treat. As in SortObjects, the number of steps is limited by the size of the
// collection.
HRESULT CZDgmSource::HideInSiblings(IZObject* vision, std::u16string_view key) {
  if (!vision_relations_) return S_OK;
  ComPtr<IZObject> parent = ParentOf(vision);
  if (!parent) return S_OK;
  LONG total = 0;
  ComPtr<IZObjects> all;
  if (SUCCEEDED(vision_relations_.As(&all))) all->get_Count(&total);
  ComPtr<IZObject> entry;
  vision_relations_->GetFirstChild(parent.Get(), entry.Out());
  for (LONG steps = 0; entry && steps <= total; ++steps) {
    if (IsDeleted(entry.Get())) break;
    if (!SameId(entry.Get(), vision)) {
      HRESULT hr = Hide(entry.Get(), key);
      if (FAILED(hr)) return hr;
    }
    ComPtr<IZObject> next;
    if (FAILED(vision_relations_->GetNextSibling(entry.Get(), next.Out()))) break;
    entry = std::move(next);
  }
  return S_OK;
}

// Shows the key in the current vision without showing it in its siblings. Going up, each vision
// that does not hide the key has it hidden in its siblings instead, until a vision that does hide
// it is found and cleared. If P hides a key and has the children A and B, showing it in A hides it
// in B and then removes it from P. The walk also ends at the base vision.
HRESULT CZDgmSource::ShowInCurrentVision(std::u16string_view key) {
  std::set<std::string> seen;
  ComPtr<IZObject> vision = current_vision_;
  while (vision) {
    if (base_vision_ && IsSameObject(vision.Get(), base_vision_.Get())) return S_OK;
    // A vision met again closes a cycle of parents: the walk ends there.
    if (!seen.insert(IdBytes(IdOf(vision.Get()))).second || seen.size() > kMaxVisionDepth) return S_OK;
    // The topmost change is made here: the siblings on the levels below already carry their own
    // entries, so clearing this vision does not reveal the key in them.
    if (Hides(vision.Get(), key)) return Unhide(vision.Get(), key);
    HRESULT hr = HideInSiblings(vision.Get(), key);
    if (FAILED(hr)) return hr;
    vision = ParentOf(vision.Get());
  }
  return S_OK;
}

HRESULT CZDgmSource::GetHiddenLevel(IZObject* object, SHORT* value) {
  if (!value) return E_POINTER;
  *value = 0;
  if (!object) return S_OK;
  Bstr key;
  // A failure leaves the key null, which GetHiddenLevelByKey treats as a key no vision hides.
  object->GetString(ZMASK_ID, key.Out());
  return GetHiddenLevelByKey(object, key.Get(), value);
}

// Tells how many steps up from the current vision the key is hidden, counting from 1, with 0 for
// visible. If the current vision A has the parent P and P's parent is the base, a key hidden in A
// gives 1, one hidden only in P gives 2, and one hidden in neither gives 0. Without a current
// vision the answer is just 1 for deleted and 0 otherwise.
HRESULT CZDgmSource::GetHiddenLevelByKey(IZObject* object, BSTR key, SHORT* value) {
  if (!value) return E_POINTER;
  *value = 0;
  if (!current_vision_) {
    *value = IsDeleted(object) ? 1 : 0;
    return S_OK;
  }
  // A deleted object outranks every vision: 0x7FFF is 32767, the largest SHORT, while the walk
  // below stops counting at 1024.
  if (IsDeleted(object)) {
    *value = 0x7FFF;
    return S_OK;
  }
  // The key is folded once here and the same forms are used for every vision on the way up.
  KeyForms forms{key ? FoldKey(std::u16string_view(key, SysStringLen(key))) : std::u16string(), {}, false};
  std::vector<ZID> seen;
  SHORT level = 0;
  ComPtr<IZObject> vision = current_vision_;
  while (vision) {
    if (base_vision_ && IsSameObject(vision.Get(), base_vision_.Get())) {
      // Reaching the base means no vision on the way hid the key, so the steps counted so far are
      // discarded.
      level = 0;
      break;
    }
    // A vision met again ends the walk as a vision without parent does.
    const ZID id = IdOf(vision.Get());
    if (seen.size() >= kMaxVisionDepth ||
        std::any_of(seen.begin(), seen.end(), [&](const ZID& other) { return InlineIsEqualZID(other, id); }))
      break;
    seen.push_back(id);
    ++level;
    if (HidesKey(vision.Get(), id, &forms)) break;
    vision = ParentOf(vision.Get());
  }
  *value = level;
  return S_OK;
}

// Prefers the current vision and falls back to the base. With neither set, the call succeeds and
// returns null.
HRESULT CZDgmSource::GetVision(IZObject** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (current_vision_) return current_vision_.CopyTo(value);
  if (base_vision_) return base_vision_.CopyTo(value);
  return S_OK;
}

// Reads the visions below the base vision in one query and keeps them as the index that
// HideInSiblings and GetVisionChildren walk. The base vision has to be set before.
HRESULT CZDgmSource::ReadVisionRelations() {
  if (!base_vision_) return E_FAIL;
  if (!workspace_) return ZRaise(ZIO_E_NOT_BOUND);
  ComPtr<IZQL> query;
  HRESULT hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid());
  if (FAILED(hr)) return hr;
  Bstr base_text, vis_text;
  hr = base_vision_->GetString(ZMASK_ID, base_text.Out());
  if (FAILED(hr)) return hr;
  hr = ZIdToText(ZKEY_VIS, vis_text.Out(), true);
  if (FAILED(hr)) return hr;
  Variant parents(
      std::u16string_view(base_text.Get() ? base_text.Get() : u"", SysStringLen(base_text.Get())));
  Variant relations(std::u16string_view(vis_text.Get() ? vis_text.Get() : u"", SysStringLen(vis_text.Get())));
  hr = query->ReadChildren(parents, relations, VARIANT_TRUE, nullptr, 1);
  if (FAILED(hr)) return hr;
  // The hidden keys are in the visions' content, so that field is requested along with the
  // relations.
  hr = query->AddFields(ZMASK_CONTENT);
  if (FAILED(hr)) return hr;
  ComPtr<IZObjects> read;
  hr = workspace_->ReadObjects(query.Get(), nullptr, zlvReadConnected, read.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZRelations> relations_index;
  hr = read.As(&relations_index);
  if (FAILED(hr)) return hr;
  vision_relations_ = std::move(relations_index);
  hr = MakeSink();
  if (FAILED(hr)) return hr;
  // The sink also serves the visions: an Update reported by this collection reaches OnChanged,
  // which drops the cached keys of the visions named in it.
  hr = AdviseIOEvents(vision_relations_.Get(), sink_.Get(), &vision_cookie_);
  return FAILED(hr) ? hr : S_OK;
}

// Chooses the vision the diagram is seen through. The first one also fixes the base: its owner if
// it has one, otherwise the vision itself, and then there is no current vision. Later calls keep
// that base and only change the current vision. Null goes back to the view without a current
// vision.
HRESULT CZDgmSource::PutVision(IZObject* vision) {
  // Cleared before the checks, so a vision the schema refuses leaves the diagram without a current
  // vision rather than with the previous one.
  current_vision_.Reset();
  if (!vision) return S_OK;
  if (!schema_) return ZRaise(ZIO_E_NOT_BOUND);
  ZID cls{};
  HRESULT hr = vision->GetId(ZMASK_CLASS, &cls);
  if (FAILED(hr)) return hr;
  hr = schema_->ValidateParent(ZKEY_VIS, cls);
  if (FAILED(hr)) return hr;
  if (!base_vision_) {
    ComPtr<IZObject> owner;
    if (vision->GetObject(ZMASKEX_OWNER, owner.Out()) == S_OK && owner) {
      base_vision_ = std::move(owner);
      current_vision_ = ComPtr<IZObject>(vision);
    } else {
      base_vision_ = ComPtr<IZObject>(vision);
    }
    hr = ReadVisionRelations();
    // The base is given up again along with the rest, so the next call starts over and retries the
    // read instead of working without vision relations.
    if (hr != S_OK) {
      base_vision_.Reset();
      current_vision_.Reset();
      vision_relations_.Reset();
      return FAILED(hr) ? hr : E_FAIL;
    }
    return S_OK;
  }
  // Choosing the base itself means no current vision; edits then go to the objects and not to a
  // vision document.
  if (!SameId(vision, base_vision_.Get())) current_vision_ = ComPtr<IZObject>(vision);
  return S_OK;
}

HRESULT CZDgmSource::GetVisionChildren(IZObject* vision, IZObjects** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!vision) return E_INVALIDARG;
  // The first question for children loads the visions through PutVision, and so also sets the base
  // and possibly the current vision as a side effect.
  if (!vision_relations_) {
    HRESULT hr = PutVision(vision);
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  }
  return vision_relations_->GetChildren(vision, value);
}

// Holds the checks the three class queries share and passes the object's class to ask. Deleted
// objects are refused.
template <class Ask>
HRESULT CZDgmSource::AskSchema(IZObject* object, IZObjects** value, Ask&& ask) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!object) return E_INVALIDARG;
  if (IsDeleted(object)) return E_FAIL;
  if (!schema_) return ZRaise(ZIO_E_NOT_BOUND);
  ZID cls{};
  HRESULT hr = object->GetId(ZMASK_CLASS, &cls);
  if (FAILED(hr)) return hr;
  ComPtr<IZObjects> result;
  hr = ask(cls, &result);
  if (FAILED(hr)) return hr;
  // An ask that succeeds without gathering anything ends here, for instance GetChildClasses with
  // an empty relation_classes_, so a caller that gets success also gets a collection.
  if (!result) return E_FAIL;
  *value = result.Detach();
  return S_OK;
}

namespace {

/// Appends answer to *result (the first answer becomes the result).
HRESULT Gather(ComPtr<IZObjects>* result, ComPtr<IZObjects> answer) {
  if (!answer) return S_OK;
  if (!*result) {
    *result = std::move(answer);
    return S_OK;
  }
  // Later answers are added to the first collection itself, so that one has to support editing.
  ComPtr<IZUpdateObjects> edit;
  HRESULT hr = result->As(&edit);
  if (FAILED(hr)) return hr;
  return edit->Append(answer.Get());
}

}  // namespace

// The child and parent classes come with the subclasses of the classes the rules name
// (VARIANT_TRUE, the only true the schema reads): rules name abstract bases such as ".executer"
// or ".object", which the attribute filter drops, and the schema admits their subclasses.
HRESULT CZDgmSource::GetChildClasses(IZObject* object, IZObjects** value) {
  return AskSchema(object, value, [&](REFZID cls, ComPtr<IZObjects>* result) {
    for (const ZID& relation : relation_classes_) {
      ComPtr<IZObjects> answer;
      HRESULT hr = schema_->GetChildren(relation, cls, VARIANT_TRUE, ZATTRIBUTES_STANDARD,
                                        ZATTRIBUTES_ABSTRACT, answer.Out());
      if (FAILED(hr)) return hr;
      hr = Gather(result, std::move(answer));
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  });
}

HRESULT CZDgmSource::GetParentClasses(IZObject* object, IZObjects** value) {
  return AskSchema(object, value, [&](REFZID cls, ComPtr<IZObjects>* result) {
    for (const ZID& relation : relation_classes_) {
      ComPtr<IZObjects> answer;
      HRESULT hr = schema_->GetParents(relation, cls, VARIANT_TRUE, 0, ZATTRIBUTES_ABSTRACT, answer.Out());
      if (FAILED(hr)) return hr;
      hr = Gather(result, std::move(answer));
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  });
}

HRESULT CZDgmSource::GetRelationClasses(IZObject* object, IZObjects** value) {
  // The classes come with their subclasses: the schema takes only VARIANT_TRUE as true, and a
  // BOOL TRUE of 1 would leave out each relation class itself and the rules of base classes.
  return AskSchema(object, value, [&](REFZID cls, ComPtr<IZObjects>* result) {
    // Without configured relation classes the schema is asked for all relation classes at once
    // instead of class by class.
    if (relation_classes_.empty()) {
      return schema_->GetObjects(ZID{}, cls, ZID{}, VARIANT_TRUE, ZATTRIBUTES_STANDARD, ZATTRIBUTES_ABSTRACT,
                                 result->Out());
    }
    for (const ZID& relation : relation_classes_) {
      // A relation class that does not take this object as a parent is an expected case, so it is
      // passed over and its error details are cleared.
      if (FAILED(schema_->ValidateParent(relation, cls))) {
        SetErrorInfo(0, nullptr);
        continue;
      }
      ComPtr<IZObjects> answer;
      HRESULT hr = schema_->GetDerivedClasses(relation, VARIANT_TRUE, ZATTRIBUTES_STANDARD,
                                              ZATTRIBUTES_ABSTRACT, answer.Out());
      if (FAILED(hr)) return hr;
      hr = Gather(result, std::move(answer));
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  });
}

// ---------------------------------------------------------------------------------------------
// CZDgmHistorySource and CZDgmSearchSource

template <bool kAdvised>
CZDgmListSource<kAdvised>::~CZDgmListSource() {
  Close();
}

template <bool kAdvised>
HRESULT CZDgmListSource<kAdvised>::Init(IZWorkspace* workspace, IZObjects* objects,
                                        const OLECHAR* type_name) {
  if (!workspace || !objects) return E_INVALIDARG;
  this->workspace_ = ComPtr<IZWorkspace>(workspace);
  this->type_name_ = Bstr(type_name);
  objects_ = ComPtr<IZObjects>(objects);
  // Only the advised variant creates a sink and subscribes. In the other one sink and cookie stay
  // empty, and Close relies on that.
  if constexpr (kAdvised) {
    HRESULT hr = this->MakeSink();
    if (FAILED(hr)) return hr;
    // The workspace answers no _IZIOEvents of its own, so hits that are no live collection
    // are heard by nobody.
    hr = AdviseIOEvents(objects, this->sink_.Get(), &cookie_);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// The clone works on the same collection but goes through Init, so the advised variant gets a sink
// and a subscription of its own.
template <bool kAdvised>
HRESULT CZDgmListSource<kAdvised>::Clone(IZDgmSourcePrivate** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!this->workspace_ || !objects_) return ZRaise(ZIO_E_NOT_BOUND);
  ComPtr<CZDgmListSource> clone;
  HRESULT hr = CZDgmListSource::Create(&clone);
  if (FAILED(hr)) return hr;
  hr = clone->Init(this->workspace_.Get(), objects_.Get(), this->type_name_.Get());
  if (FAILED(hr)) return hr;
  *value = static_cast<IZDgmSourcePrivate*>(clone.Detach());
  return S_OK;
}

// There are no visions here, so this follows the two stages of CZDgmSource::DeleteWithoutVisions:
// first mark as deleted, then destroy.
template <bool kAdvised>
HRESULT CZDgmListSource<kAdvised>::DeleteObject(IZObject* object) {
  if (!object) return E_INVALIDARG;
  if (!this->workspace_) return ZRaise(ZIO_E_NOT_BOUND);
  if (IsDeleted(object)) return this->workspace_->DestroyObject(object);
  ComPtr<IZUpdateObject> update;
  HRESULT hr = this->workspace_->UpdateObject(object, update.Out());
  if (FAILED(hr)) return hr;
  return update->Delete();
}

template <bool kAdvised>
HRESULT CZDgmListSource<kAdvised>::RestoreObject(IZObject* object) {
  if (!object) return E_INVALIDARG;
  if (!this->workspace_) return ZRaise(ZIO_E_NOT_BOUND);
  ComPtr<IZUpdateObject> update;
  HRESULT hr = this->workspace_->UpdateObject(object, update.Out());
  if (FAILED(hr)) return hr;
  return update->Restore();
}

template <bool kAdvised>
HRESULT CZDgmListSource<kAdvised>::QueryObjects(REFIID riid, void** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!objects_) return E_FAIL;
  return objects_->QueryInterface(riid, value);
}

template <bool kAdvised>
HRESULT CZDgmListSource<kAdvised>::GetHiddenLevel(IZObject* object, SHORT* value) {
  // A list has no levels: 1 stands for deleted and 0 for visible, the same values CZDgmSource
  // gives without a current vision.
  if (!value) return E_POINTER;
  *value = IsDeleted(object) ? 1 : 0;
  return S_OK;
}

template <bool kAdvised>
HRESULT CZDgmListSource<kAdvised>::Close() {
  // As in CZDgmSource::Close, the members are emptied first, which also makes a second call
  // harmless.
  ComPtr<IZObjects> objects = std::move(objects_);
  ComPtr<IZWorkspace> workspace = std::move(this->workspace_);
  HRESULT hr = S_OK;
  if (kAdvised && cookie_ && objects) {
    const DWORD cookie = std::exchange(cookie_, 0);
    hr = UnadviseIOEvents(objects.Get(), cookie);
    // If the collection refuses the cookie, the workspace is tried with the same one, and its
    // answer replaces the failure.
    if (FAILED(hr) && workspace) hr = UnadviseIOEvents(workspace.Get(), cookie);
  }
  if (this->sink_) this->sink_->Detach();
  return FAILED(hr) ? hr : S_OK;
}

// The template members are defined in this source file, so other translation units can link only
// against the instantiations named here. A further source type needs its own line.
template class DgmSourceBase<CZDgmSource>;
template class DgmSourceBase<CZDgmHistorySource>;
template class DgmSourceBase<CZDgmSearchSource>;
template class CZDgmListSource<false>;
template class CZDgmListSource<true>;

}  // namespace zelvo::zdiagram

/*
 * Answers the questions and makes the changes that a diagram node's interface methods pass on, as
 * free functions that take the node's object and content. The path runs from the content to its
 * workspace and on to the workspace's state, which the getters compare with the object's own state
 * or lock. Changes go back through the content, the workspace or the update objects of the nodes.
 * S_FALSE is often an answer of its own (not found, not locked, not read-only), so callers must
 * tell it from S_OK as well as from failures.
 */
#include "diagrams/src/dgm_node.h"

#include <algorithm>
#include <vector>

#include "platform/com/com_runtime.h"

namespace zelvo::zdiagram {

using node_body::ChildOf;
using node_body::IdOf;

namespace {

/// The system's base state: every object of a workspace on it is at project level 0.
constexpr ZID kBaseState = ZIdFromBytes(
    {0x0F, 0x0F, 0x0F, 0x0F, 0xFF, 0xFF, 0x10, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00});

/// The longest chain of states or parents a walk follows; server data longer than this is
/// taken as broken.
constexpr int kMaxWalk = 4096;

/// The parent of an object, null when it has none or it is not at hand.
ComPtr<IZObject> ParentOf(IZObject* object) {
  ComPtr<IZObject> parent;
  // The identifier is asked first, so an object at the top ends a walk without a failing GetObject
  // call.
  if (InlineIsEqualZID_NULL(IdOf(object, ZMASK_PARENT))) return parent;
  if (FAILED(object->GetObject(ZMASK_PARENT, parent.Out()))) {
    parent.Reset();
    SetErrorInfo(0, nullptr);
  }
  return parent;
}

/// The workspace's state object.
[[nodiscard]] HRESULT StateOf(IZDgmSourcePrivate* content, ComPtr<IZObject>* state) {
  ComPtr<IZWorkspace> workspace;
  HRESULT hr = node_body::WorkspaceOf(content, &workspace);
  if (FAILED(hr)) return hr;
  hr = workspace->get_State(state->Out());
  if (FAILED(hr)) return hr;
  // A success without a state becomes E_FAIL, so callers can use the state unchecked after a
  // success.
  return *state ? S_OK : E_FAIL;
}

// False for a null state, which lets callers pass on a state they could not fetch.
bool IsHistoryRecord(IZObject* state) {
  return state && InlineIsEqualZID(IdOf(state, ZMASK_CLASS), ZKEY_HIS);
}

/// The class that ZDgmObjects is made from, asked of the registry once per thread: nodes are
/// made by the thousand when a diagram is built.
[[nodiscard]] HRESULT DgmObjectsFactory(IClassFactory** factory) {
  // One factory per thread needs no lock, and the interface pointer stays in the thread that
  // obtained it. A failed lookup is returned and tried again on the next call.
  thread_local ComPtr<IClassFactory> cached;
  if (!cached) {
    HRESULT hr = CoGetClassObject(CLSID_ZDgmObjects, CLSCTX_INPROC_SERVER, nullptr, IidOf<IClassFactory>(),
                                  cached.OutVoid());
    if (FAILED(hr)) return hr;
  }
  return cached.CopyTo(factory);
}

/// The UserObject of a diagram object, null when it has none.
ComPtr<IZObject> UserObjectOf(IZDgmObject* node) {
  // A null node gives null, so an optional position can be passed in without a test.
  ComPtr<IZObject> user;
  if (!node || FAILED(node->get_UserObject(user.Out()))) user.Reset();
  return user;
}

// A node without an object raises an error from its Object getter. Here that is a normal case, so
// it becomes null and the error information is cleared.
ComPtr<IZObject> ObjectOf(IZDgmObject* node) {
  ComPtr<IZObject> object;
  if (!node || FAILED(node->get_Object(object.Out()))) {
    object.Reset();
    SetErrorInfo(0, nullptr);
  }
  return object;
}

/// The description of the object behind a node.
class CZDgmNodeObjectInfo final : public ComObject<CZDgmNodeObjectInfo, IZDgmObjectInfo> {
 public:
  // The getters use the object without a null test; ObjectInfo refuses a null one before it
  // creates this class.
  explicit CZDgmNodeObjectInfo(IZObject* object) : object_(object) {}

  HRESULT STDMETHODCALLTYPE get_Class(BSTR* value) override { return String(ZMASK_CLASS, value); }
  HRESULT STDMETHODCALLTYPE get_Format(BSTR* value) override { return String(ZMASK_FORMAT, value); }
  HRESULT STDMETHODCALLTYPE get_NameClass(BSTR* value) override {
    return Name(ZMASK_CLASS, ZDISPNAME_NORMAL, value);
  }
  HRESULT STDMETHODCALLTYPE get_NameFormat(BSTR* value) override {
    return Name(ZMASK_FORMAT, ZDISPNAME_NORMAL, value);
  }
  HRESULT STDMETHODCALLTYPE get_NameState(BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    ComPtr<IZObject> state = Linked(ZMASK_STATE);
    // A history record is shown by its normal name, other states by their full name. A state that
    // cannot be fetched counts as no history record, and GetName then decides the result.
    return Name(ZMASK_STATE, IsHistoryRecord(state.Get()) ? ZDISPNAME_NORMAL : ZDISPNAME_FULL, value);
  }
  HRESULT STDMETHODCALLTYPE get_NameFolder(BSTR* value) override {
    return Name(ZMASK_PARENT, ZDISPNAME_FULL, value);
  }
  HRESULT STDMETHODCALLTYPE get_NameStateClass(BSTR* value) override {
    return LinkedClassName(ZMASK_STATE, value);
  }
  HRESULT STDMETHODCALLTYPE get_NameFolderClass(BSTR* value) override {
    return LinkedClassName(ZMASK_PARENT, value);
  }
  HRESULT STDMETHODCALLTYPE get_NameLockState(BSTR* value) override {
    return Name(ZMASK_LOCKSTATE, ZDISPNAME_FULL, value);
  }
  HRESULT STDMETHODCALLTYPE get_NameLockStateClass(BSTR* value) override {
    return LinkedClassName(ZMASK_LOCKSTATE, value);
  }
  HRESULT STDMETHODCALLTYPE get_CreateDate(BSTR* value) override { return String(ZMASK_CREATEDATE, value); }
  HRESULT STDMETHODCALLTYPE get_UpdateDate(BSTR* value) override { return String(ZMASK_UPDATEDATE, value); }
  HRESULT STDMETHODCALLTYPE get_DeleteDate(BSTR* value) override { return Deleted(ZMASK_DELETEDATE, value); }
  HRESULT STDMETHODCALLTYPE get_CreateUser(BSTR* value) override { return String(ZMASK_CREATEUSER, value); }
  HRESULT STDMETHODCALLTYPE get_UpdateUser(BSTR* value) override { return String(ZMASK_UPDATEUSER, value); }
  HRESULT STDMETHODCALLTYPE get_DeleteUser(BSTR* value) override { return Deleted(ZMASK_DELETEUSER, value); }
  HRESULT STDMETHODCALLTYPE get_ApplyDate(BSTR* value) override { return Applied(ZMASK_CREATEDATE, value); }
  HRESULT STDMETHODCALLTYPE get_ApplyUser(BSTR* value) override { return Applied(ZMASK_CREATEUSER, value); }
  HRESULT STDMETHODCALLTYPE get_Attributes(LONG* value) override {
    if (!value) return E_POINTER;
    *value = 0;
    ULONG_PTR attributes = 0;
    HRESULT hr = object_->GetLong(ZMASK_ATTRIBUTES, &attributes);
    // The value is read at pointer width; where that is 64 bits, the low 32 are kept.
    if (FAILED(hr)) return hr;
    *value = static_cast<LONG>(attributes);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE get_Properties(IZObjectProperties** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    return object_->GetProperties(value);
  }
  HRESULT STDMETHODCALLTYPE get_Audit(IZObjectAudit** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    return object_->GetAudit(value);
  }

 private:
  HRESULT String(ULONG mask, BSTR* value) {
    if (!value) return E_POINTER;
    *value = nullptr;
    return object_->GetString(mask, value);
  }
  HRESULT Name(ULONG mask, ZDISPNAME form, BSTR* value) {
    if (!value) return E_POINTER;
    *value = nullptr;
    return object_->GetName(mask, form, value);
  }
  // Turns a failure into null, for callers that treat a missing link as a case of its own.
  // LinkedClassName reports the failure instead.
  ComPtr<IZObject> Linked(ULONG mask) {
    ComPtr<IZObject> linked;
    if (FAILED(object_->GetObject(mask, linked.Out()))) linked.Reset();
    return linked;
  }
  // Takes two steps: fetches the linked object, then asks that object for the name of its class.
  HRESULT LinkedClassName(ULONG mask, BSTR* value) {
    if (!value) return E_POINTER;
    *value = nullptr;
    ComPtr<IZObject> linked;
    HRESULT hr = object_->GetObject(mask, linked.Out());
    if (FAILED(hr)) return hr;
    if (!linked) return E_FAIL;
    return linked->GetName(ZMASK_CLASS, ZDISPNAME_NORMAL, value);
  }
  HRESULT Deleted(ULONG mask, BSTR* value) {
    if (!value) return E_POINTER;
    *value = nullptr;
    // IsDeleted answers with its return code, so S_FALSE, though a success code, must also count
    // as not deleted.
    if (object_->IsDeleted() != S_OK) return E_FAIL;
    return object_->GetString(mask, value);
  }
  HRESULT Applied(ULONG mask, BSTR* value) {
    if (!value) return E_POINTER;
    *value = nullptr;
    ComPtr<IZObject> state = Linked(ZMASK_STATE);
    // The apply date and user are the creation date and user of the history record the object
    // belongs to. An object in another kind of state has neither, hence E_FAIL.
    if (!IsHistoryRecord(state.Get())) return E_FAIL;
    return state->GetString(mask, value);
  }

  // The counted reference lets the description outlive the node it was asked from.
  ComPtr<IZObject> object_;
};

}  // namespace

namespace node_body {

HRESULT NotBound() {
  return ZRaise(ZIO_E_NOT_BOUND);
}

ZID IdOf(IZObject* object, ULONG mask) {
  ZID id{};
  // Cleared again on failure, so that a partly written identifier cannot pass for a real one.
  if (object && FAILED(object->GetId(mask, &id))) id = ZID{};
  return id;
}

ComPtr<IZObject> ChildOf(IZObject* object) {
  ComPtr<IZObject> child;
  // A null child identifier marks an object that is no relation; it is answered without a
  // GetObject call.
  if (!object || InlineIsEqualZID_NULL(IdOf(object, ZMASK_CHILD))) return child;
  if (FAILED(object->GetObject(ZMASK_CHILD, child.Out()))) {
    child.Reset();
    SetErrorInfo(0, nullptr);
  }
  return child;
}

HRESULT WorkspaceOf(IZDgmSourcePrivate* content, ComPtr<IZWorkspace>* workspace) {
  if (!content) return NotBound();
  HRESULT hr = content->GetWorkspace(workspace->Out());
  if (FAILED(hr)) return hr;
  return *workspace ? S_OK : NotBound();
}

HRESULT NewDgmObjects(ComPtr<IZDgmObjects>* list) {
  ComPtr<IClassFactory> factory;
  HRESULT hr = DgmObjectsFactory(factory.Out());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, IidOf<IZDgmObjects>(), list->OutVoid());
}

HRESULT DisplayText(IZObject* object, IZDgmSourcePrivate* content, BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!object) return S_OK;
  ULONG_PTR attributes = 0;
  // Asking the content goes through the diagram's own source; without content the attributes are
  // read from the object directly.
  HRESULT hr = content ? content->GetClassAttributes(object, &attributes) : ReadClassAttributes(object, &attributes);
  if (FAILED(hr)) return hr;
  const ZDISPNAME form = (attributes & ZATTRIBUTES_ASSOCIATION) ? ZDISPNAME_NORMAL : ZDISPNAME_FOREDITING;
  return object->GetName(ZMASK_ID, form, value);
}

HRESULT ChildOrSelfString(IZObject* object, ULONG mask, BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!object) return S_OK;
  ComPtr<IZObject> child = ChildOf(object);
  // For a relation the text comes from the object it leads to, so a node reached through a
  // relation reports that object's identifiers.
  IZObject* target = child ? child.Get() : object;
  return target->GetString(mask, value);
}

// Gives 0 on the base state, -1 or -2 on a history record, and otherwise 1 plus the steps up from
// the workspace's state to the object's state. With states C, parent B, parent A and a workspace
// on C, an object of C has level 1, of B 2 and of A 3.
HRESULT ProjectLevel(IZObject* object, IZDgmSourcePrivate* content, SHORT* value) {
  if (!value) return E_POINTER;
  *value = 0;
  if (!content) return NotBound();
  ComPtr<IZObject> state;
  HRESULT hr = StateOf(content, &state);
  if (FAILED(hr)) return hr;
  ZID s{};
  hr = state->GetId(ZMASK_ID, &s);
  if (FAILED(hr)) return hr;
  // Tested before the object, so on the base state even a null object gets level 0 with S_OK.
  if (InlineIsEqualZID(s, kBaseState)) return S_OK;
  if (!object) return E_FAIL;
  ZID o{};
  hr = object->GetId(ZMASK_STATE, &o);
  if (FAILED(hr)) return hr;
  // On a history record no chain is walked: -1 means the object belongs to that very record, -2
  // that it belongs to another state.
  if (IsHistoryRecord(state.Get())) {
    *value = InlineIsEqualZID(o, s) ? -1 : -2;
    return S_OK;
  }
  // Up the parents of the workspace's state until the object's state; a chain that comes
  // back to a state it passed ends there.
  SHORT level = 1;
  std::vector<ZID> passed{s};
  // The level is raised before the parent is looked up, so an object whose state is not on the
  // chain ends one above the top. With C, B and A that is 4. The kMaxWalk bound also keeps the
  // level within a SHORT.
  while (!InlineIsEqualZID(o, s) && level < kMaxWalk) {
    ++level;
    ComPtr<IZObject> parent = ParentOf(state.Get());
    if (!parent) break;
    s = IdOf(parent.Get());
    if (std::any_of(passed.begin(), passed.end(), [&](const ZID& id) { return InlineIsEqualZID(id, s); }))
      break;
    passed.push_back(s);
    // The identifier was taken from the parent before this move, which leaves parent empty.
    state = std::move(parent);
  }
  *value = level;
  return S_OK;
}

// The value starts as true, so a failure leaves the node read-only. S_OK goes with read-only and
// S_FALSE with editable.
HRESULT ReadOnly(IZObject* user_object, IZDgmSourcePrivate* content, VARIANT_BOOL* value) {
  if (!value) return E_POINTER;
  *value = VARIANT_TRUE;
  ComPtr<IZObject> state;
  HRESULT hr = StateOf(content, &state);
  if (FAILED(hr)) return hr;
  ZID state_class{};
  hr = state->GetId(ZMASK_CLASS, &state_class);
  if (FAILED(hr)) return hr;
  // Nothing can be edited in a history record, and a node without a UserObject has nothing to
  // edit.
  if (InlineIsEqualZID(state_class, ZKEY_HIS) || !user_object) return S_OK;
  ULONG_PTR attributes = 0;
  hr = content->GetClassAttributes(user_object, &attributes);
  if (FAILED(hr)) return hr;
  // Editing needs the ZATTRIBUTES_STANDARD bit among the class's attributes; without it the object
  // stays read-only.
  if (!(attributes & ZATTRIBUTES_STANDARD)) return S_OK;
  *value = VARIANT_FALSE;
  return S_FALSE;
}

HRESULT IsLocked(IZObject* user_object, IZDgmSourcePrivate* content, VARIANT_BOOL* value) {
  if (!value) return E_POINTER;
  *value = VARIANT_FALSE;
  if (!content) return NotBound();
  if (!user_object) return S_FALSE;
  ZID lock_state{};
  HRESULT hr = user_object->GetId(ZMASK_LOCKSTATE, &lock_state);
  if (FAILED(hr)) return hr;
  // A null lock state means that nobody holds the object.
  if (InlineIsEqualZID_NULL(lock_state)) return S_FALSE;
  ComPtr<IZObject> state;
  hr = StateOf(content, &state);
  if (FAILED(hr)) return hr;
  ZID s{};
  hr = state->GetId(ZMASK_ID, &s);
  if (FAILED(hr)) return hr;
  // A lock held by the workspace's own state does not hinder this user. With the workspace on
  // state X, a lock by X gives S_FALSE and a lock by Y gives S_OK and true.
  if (InlineIsEqualZID(lock_state, s)) return S_FALSE;
  *value = VARIANT_TRUE;
  return S_OK;
}

HRESULT IsLayer(IZObject* object, VARIANT_BOOL* value) {
  if (!value) return E_POINTER;
  *value = VARIANT_FALSE;
  if (!object) return E_FAIL;
  HRESULT hr = object->IsLayer();
  if (hr == S_OK) *value = VARIANT_TRUE;
  // The object's own code is passed on, so S_FALSE, like a failure, comes with a false value.
  return hr;
}

HRESULT ObjectInfo(IZObject* user_object, IZDgmSourcePrivate* content, IZDgmObjectInfo** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!content) return NotBound();
  if (!user_object) return E_FAIL;
  ComPtr<CZDgmNodeObjectInfo> info;
  HRESULT hr = CZDgmNodeObjectInfo::Create(&info, user_object);
  // Past this point Detach hands the reference to the caller, who must release it.
  if (FAILED(hr)) return hr;
  *value = static_cast<IZDgmObjectInfo*>(info.Detach());
  return S_OK;
}

HRESULT Open(IZObject* user_object, IZDgmSourcePrivate* content, BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!content) return NotBound();
  if (!user_object) return E_FAIL;
  Bstr type_name;
  // The diagram's type name goes into GetOpen, so the answer may depend on the kind of diagram
  // that asks.
  HRESULT hr = content->GetTypeName(type_name.Out());
  if (FAILED(hr)) return hr;
  return user_object->GetOpen(type_name.Get(), value);
}

// Creates an object below the node self, then sorts it next to position when one is given. The
// caller's record is changed on the way: its Parent and Mask are filled in here.
HRESULT CreateObject(IZDgmObject* self, IZDgmSourcePrivate* content, PZPERSIST record, IZDgmObject* position,
                     LONG where) {
  ComPtr<IZWorkspace> workspace;
  HRESULT hr = WorkspaceOf(content, &workspace);
  if (FAILED(hr)) return hr;
  if (!record) return E_INVALIDARG;
  Bstr id;
  // Asked through the interface, so a class's own Id applies. The shared getter gives a relation's
  // child, which makes the new object a child of what the user sees and not of the relation.
  hr = self->get_Id(id.Out());
  if (FAILED(hr)) return hr;
  ZIdFromText(id.Get(), &record->Parent);
  record->Mask |= ZMASK_PARENT;
  ComPtr<IZObject> created;
  hr = workspace->CreateObject(record, created.Out());
  if (FAILED(hr)) return hr;
  if (!created) return E_FAIL;
  hr = content->RestoreObject(created.Get());
  // Without a position the new object keeps the place it got, and no list is built.
  if (FAILED(hr) || !position) return hr;
  ComPtr<IZUpdateObjects> list;
  // SortObjects takes a list, so the single object is wrapped in one: filled through
  // IZUpdateObjects, then handed over as IZObjects.
  hr = CoCreateInstance(CLSID_ZObjects, list.Out());
  if (FAILED(hr)) return hr;
  hr = list->Add(created.Get());
  if (FAILED(hr)) return hr;
  ComPtr<IZObjects> objects;
  hr = list->QueryInterface(objects.Out());
  if (FAILED(hr)) return hr;
  return content->SortObjects(objects.Get(), UserObjectOf(position).Get(), where);
}

HRESULT InsertObjects(IZObject* user_object, IZDgmSourcePrivate* content, IZDgmObjects* objects,
                      IZDgmObject* position, LONG where) {
  if (!content) return NotBound();
  // Stays null when no objects are given, and is passed on to the content that way.
  ComPtr<IZObjects> users;
  if (objects) {
    HRESULT hr = objects->get_UserObjects(users.Out());
    if (FAILED(hr)) return hr;
  }
  return content->InsertObjects(GUID_NULL, user_object, users.Get(), ObjectOf(position).Get(), where,
                                nullptr);
}

// Works in two phases: collects the nodes and refuses cycles, then sets the new parents. If A is
// moved to C, and C lies under B under A, the walk up from C meets A and returns E_INVALIDARG
// before any parent is set.
HRESULT MoveObjects(IZDgmObject* self, IZObject* target, IZDgmSourcePrivate* content, IZDgmObjects* objects,
                    IZDgmObject* position, LONG where) {
  if (!objects) return E_INVALIDARG;
  if (!content) return NotBound();
  if (!target) return E_FAIL;
  LONG count = 0;
  HRESULT hr = objects->get_Count(&count);
  if (FAILED(hr)) return hr;
  // Everything is asked before anything changes: a node put under itself or under one of
  // its descendants would make a cycle of parents in the knowledge base.
  std::vector<ComPtr<IZDgmNode>> nodes;
  // Holds the identifiers of both the Object and the UserObject of an item, because a node reached
  // through a relation has two different ones and either may turn up in a walk.
  std::vector<ZID> moved;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZDgmObject> item;
    hr = objects->get_Item(i, item.Out());
    if (FAILED(hr)) return hr;
    ComPtr<IZDgmNode> node;
    // Queried here and not in the last loop, so an item that is no node is refused while nothing
    // has changed yet.
    hr = item ? item->QueryInterface(node.Out()) : E_INVALIDARG;
    if (FAILED(hr)) return hr;
    nodes.push_back(std::move(node));
    for (const ComPtr<IZObject>& object : {ObjectOf(item.Get()), UserObjectOf(item.Get())}) {
      if (object) moved.push_back(IdOf(object.Get()));
    }
  }
  auto is_moved = [&](IZObject* object) {
    const ZID id = IdOf(object);
    // Compared by identifier, as the same object may be reached through different pointers.
    return std::any_of(moved.begin(), moved.end(), [&](const ZID& m) { return InlineIsEqualZID(m, id); });
  };
  // Up the tree from the target node ...
  ComPtr<IZDgmObject> node(self);
  for (int step = 0; node && step < kMaxWalk; ++step) {
    // The first round tests the target node itself, so moving a node onto itself is refused too.
    if (is_moved(UserObjectOf(node.Get()).Get())) return E_INVALIDARG;
    ComPtr<IZDgmBrowser> browser;
    ComPtr<IZDgmObject> parent;
    // A root answers S_FALSE for its parent, and a class without a place in a tree has no
    // IZDgmBrowser. Both simply end this walk.
    if (FAILED(node->QueryInterface(browser.Out())) || browser->get_FirstParent(parent.Out()) != S_OK) break;
    node = std::move(parent);
  }
  // ... and up the parents of the target object in the knowledge base.
  ComPtr<IZObject> ancestor(target);
  // The diagram's tree need not follow the parents stored in the knowledge base, so passing the
  // first walk does not rule out a cycle here. The step limit ends the walk if the stored parents
  // already form a loop.
  for (int step = 0; ancestor && step < kMaxWalk; ++step) {
    if (is_moved(ancestor.Get())) return E_INVALIDARG;
    ancestor = ParentOf(ancestor.Get());
  }
  for (const ComPtr<IZDgmNode>& item : nodes) {
    ComPtr<IZUpdateObject> update;
    // Asked through the interface, so an override applies. The shared body updates the node's
    // Object, which may be the relation, not the UserObject.
    hr = item->GetUpdateObject(update.Out());
    if (FAILED(hr)) return hr;
    hr = update->SetParent(target);
    if (FAILED(hr)) return hr;
  }
  // Without a position the moved objects get their new parent but no particular order.
  if (!position) return S_OK;
  ComPtr<IZObjects> list;
  hr = objects->get_Objects(list.Out());
  if (FAILED(hr)) return hr;
  return content->SortObjects(list.Get(), ObjectOf(position).Get(), where);
}

// Here object is the anchor the list is sorted against, not the parent; the node's own method
// passes its Object.
HRESULT SortObjects(IZObject* object, IZDgmSourcePrivate* content, IZDgmObjects* objects, LONG where) {
  if (!objects) return E_INVALIDARG;
  if (!content) return NotBound();
  ComPtr<IZObjects> list;
  HRESULT hr = objects->get_Objects(list.Out());
  if (FAILED(hr)) return hr;
  return content->SortObjects(list.Get(), object, where);
}

// Looks through the whole list at this level before going deeper, so a direct child wins over a
// deeper node with the same key. S_FALSE means not found.
HRESULT FindChild(IZDgmObjects* children, BSTR key, VARIANT_BOOL recursive, IZDgmObject** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!children) return S_FALSE;
  HRESULT hr = children->Find(key, value);
  // A hit or a failure ends the search at once. Recursion needs exactly VARIANT_TRUE, which is -1;
  // a value of 1 searches this level alone.
  if (hr != S_FALSE || recursive != VARIANT_TRUE) return hr;
  LONG count = 0;
  hr = children->get_Count(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZDgmObject> child;
    // A child that cannot be read or browsed is passed over, so it does not stop the search among
    // its siblings.
    if (FAILED(children->get_Item(i, child.Out())) || !child) continue;
    ComPtr<IZDgmBrowser> browser;
    if (FAILED(child->QueryInterface(browser.Out()))) continue;
    // The child searches its own list and then its descendants, so one branch is finished before
    // the next sibling is tried.
    hr = browser->FindChild(key, VARIANT_TRUE, value);
    if (hr != S_FALSE) return hr;
  }
  return S_FALSE;
}

// The node's destructor calls this before it clears the list, while the children can still be
// reached through it. A destructor cannot report a failure, so failures are skipped.
void ParentGone(IZDgmObjects* children, IZDgmObject* parent) {
  LONG count = 0;
  if (FAILED(children->get_Count(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZDgmObject> child;
    ComPtr<IZDgmNodeLink> link;
    // Each child compares parent with its own back pointer and ignores the call when they differ,
    // so a node listed here but linked elsewhere keeps its link.
    if (SUCCEEDED(children->get_Item(i, child.Out())) && child &&
        SUCCEEDED(child->QueryInterface(link.Out())))
      link->ParentGone(parent);
  }
}

}  // namespace node_body

}  // namespace zelvo::zdiagram

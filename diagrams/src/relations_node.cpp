/*
 * Builds the tree of a relations diagram and answers for its nodes. BuildRelationsRoot hangs a
 * group node per relation class and side under the root, and only then calls Init on the root,
 * because each relation is placed by looking up its group. Init chooses the object a node stands
 * for, Expand walks the relation index around the node's entry, and AddEntry makes a child node
 * whose own Init carries the descent on. The identifiers on the way from the root are handed down
 * from node to node, which ends circles. Group nodes turn drops into new relations and list the
 * classes that fit the other end.
 */
#include "diagrams/src/relations_node.h"

#include <algorithm>
#include <set>
#include <utility>

namespace zelvo::zdiagram {

namespace {

constexpr ZID kKeyAc = ZIdKey(".ac");
constexpr ZID kKeyInvoke = ZIdKey(".rinvoke");

/// How deep the contents of the start object are expanded; deeper contents are left out.
constexpr size_t kMaxDepth = 256;

// A null object or a failed read gives the null identifier, so callers can compare the result with
// a class key without a check of their own.
ZID ClassIdOf(IZObject* object) {
  ZID id{};
  if (object && FAILED(object->GetId(ZMASK_CLASS, &id))) id = ZID{};
  return id;
}

bool IsRelation(IZObject* object) {
  ComPtr<IZObject> class_object;
  ComPtr<IZClass> as_class;
  return object && SUCCEEDED(object->GetObject(ZMASK_CLASS, class_object.Out())) && class_object &&
         SUCCEEDED(class_object->QueryInterface(as_class.Out())) && as_class->IsDerivedFrom(ZKEY_RELATION) == S_OK;
}

// A link that cannot be read counts as no link. The error info is cleared so that it does not turn
// up beside a later, unrelated result.
ComPtr<IZObject> LinkOf(IZObject* object, ULONG mask) {
  ComPtr<IZObject> linked;
  if (object && FAILED(object->GetObject(mask, linked.Out()))) {
    linked.Reset();
    SetErrorInfo(0, nullptr);
  }
  return linked;
}

/// The name of a class for a message: its name in display form 1, else its identifier text.
Bstr ClassName(IZObject* class_object, bool identifier_only) {
  Bstr name;
  if (!class_object) return name;
  if (!identifier_only && SUCCEEDED(class_object->GetName(ZMASK_ID, ZDISPNAME_NORMAL, name.Out())) &&
      SysStringLen(name.Get()))
    return name;
  // Drops whatever a failed or empty name read left, so that the identifier text goes into a fresh
  // string.
  name = Bstr();
  ZID id{};
  if (SUCCEEDED(class_object->GetId(ZMASK_ID, &id))) ZIdToText(id, name.Out(), true);
  return name;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CZDgmRelationsNode

HRESULT CZDgmRelationsNode::Init(IZObject* candidate, IZObject* entry, IZDgmSourcePrivate* content,
                                 IZDgmObject* parent, IZDgmObjects* parent_children, LONG child_index,
                                 IZRelations* relations) {
  // Link comes before everything else, since the expansion at the end needs the entry and the
  // content it is given here.
  Link(parent, parent_children, child_index, entry, content);
  // The start: a flow's target, unless the flow leaves an activity.
  const bool flow = candidate && InlineIsEqualZID(ClassIdOf(candidate), ZKEY_RFLW);
  ComPtr<IZObject> start(candidate);
  if (flow) {
    // When the source cannot be read, the start stays the flow itself and the climb below begins
    // there.
    ComPtr<IZObject> source = LinkOf(candidate, ZMASK_PARENT);
    if (source && !InlineIsEqualZID(ClassIdOf(source.Get()), kKeyAc)) start = LinkOf(candidate, ZMASK_CHILD);
  }
  // Out of relations to the object they hang from; an object met twice ends the climb.
  std::set<ZID, ZIdLess> met;
  while (start) {
    // Set on every pass, so it ends as the last object reached. For a relation R under object P it
    // is first R, then P, where the climb stops; if R's parent cannot be read it stays R.
    user_object_ = start;
    ZID id{};
    if (SUCCEEDED(start->GetId(ZMASK_ID, &id)) && !met.insert(id).second) break;
    if (!IsRelation(start.Get())) break;
    start = LinkOf(start.Get(), ZMASK_PARENT);
  }
  // A flow's node stands for the parent of the object found. For a flow that leaves activity A the
  // climb ends at A, and A's parent is taken; without such a parent, A stays.
  if (flow && user_object_) {
    if (ComPtr<IZObject> above = LinkOf(user_object_.Get(), ZMASK_PARENT)) user_object_ = std::move(above);
  }
  return Expand(relations);
}

// Adds the entries around object_ as children, depth first: AddEntry calls Init on the new node,
// and that expands it before the next entry is read. Without an object or an index the node is a
// leaf, which is success.
HRESULT CZDgmRelationsNode::Expand(IZRelations* relations) {
  if (!object_ || !relations) return S_OK;
  // An entry already on the way from the root is shown without being entered again: contents
  // that come round in a circle end where they close it.
  ZID id{};
  // If the identifier cannot be read, the circle test is skipped and a null identifier goes onto
  // the path; the depth limit still ends the descent.
  if (SUCCEEDED(object_->GetId(ZMASK_ID, &id))) {
    // With A, B, C on the path, an entry B met under C gets a node but no contents.
    if (std::any_of(path_.begin(), path_.end(), [&](const ZID& above) { return InlineIsEqualZID(above, id); }))
      return S_OK;
  }
  // The path holds one identifier for each expanded node above. The root has 0, nodes with up to
  // 255 above them are expanded, and one with 256 is shown as a leaf.
  if (path_.size() >= kMaxDepth) return S_OK;
  // Pushed before the walks because AddEntry copies path_ into each child, and popped after them
  // on success and failure alike.
  path_.push_back(id);
  ComPtr<IZObject> entry;
  // These entries have object_ as their child, so they go in as inverse; the second walk takes
  // those that have it as their parent.
  HRESULT hr = relations->GetFirstParent(object_.Get(), entry.Out());
  while (SUCCEEDED(hr) && entry) {
    hr = AddEntry(entry.Get(), true, relations);
    ComPtr<IZObject> next;
    // After a failure next stays null, so the loop ends, hr keeps the code and the second walk is
    // skipped.
    if (SUCCEEDED(hr)) hr = relations->GetNextPartner(entry.Get(), next.Out());
    entry = std::move(next);
  }
  if (SUCCEEDED(hr)) hr = relations->GetFirstChild(object_.Get(), entry.Out());
  while (SUCCEEDED(hr) && entry) {
    hr = AddEntry(entry.Get(), false, relations);
    ComPtr<IZObject> next;
    if (SUCCEEDED(hr)) hr = relations->GetNextSibling(entry.Get(), next.Out());
    entry = std::move(next);
  }
  path_.pop_back();
  return hr;
}

HRESULT CZDgmRelationsNode::AddEntry(IZObject* entry, bool inverse, IZRelations* relations) {
  ComPtr<IZObject> class_object;
  HRESULT hr = entry->GetObject(ZMASK_CLASS, class_object.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZClass> as_class;
  hr = class_object->QueryInterface(as_class.Out());
  if (FAILED(hr)) return hr;

  // An entry that is no relation hangs directly under this node and is its own candidate; a
  // relation changes both below.
  ComPtr<IZDgmObject> parent(AsDgmObject());
  ComPtr<IZObject> candidate(entry);
  if (as_class->IsDerivedFrom(ZKEY_RELATION) == S_OK) {
    // A relation goes into the group of its class, when this node has one.
    Bstr key;
    // The key must be formed exactly as in CZDgmRelationsItemNode::get_Key: the class identifier's
    // text, with INV added for the inverse side. If the two differ, Find meets no group and the
    // relation is left out without an error.
    ZIdToText(ClassIdOf(entry), key.Out(), true);
    std::u16string group_key(key.View());
    if (inverse) group_key += u"INV";
    ComPtr<IZDgmObject> group;
    if (children_->Find(Bstr(group_key).Get(), group.Out()) != S_OK || !group) return S_OK;
    parent = std::move(group);
    // The candidate is the far end of the relation: its parent when object_ is the child, its
    // child when object_ is the parent.
    candidate = LinkOf(entry, inverse ? ZMASK_PARENT : ZMASK_CHILD);
  }
  ComPtr<IZDgmBrowser> browser;
  hr = parent->QueryInterface(browser.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZDgmObjects> siblings;
  hr = browser->get_Children(siblings.Out());
  if (FAILED(hr)) return hr;
  // The new node goes to the end, so the present count is its index: with 2 siblings it becomes
  // number 2.
  LONG count = 0;
  hr = siblings->get_Count(&count);
  if (FAILED(hr)) return hr;
  ComPtr<CZDgmRelationsNode> node;
  hr = CZDgmRelationsNode::Create(&node);
  if (FAILED(hr)) return hr;
  // Copied before Init, which expands the node at once and needs the path for its circle and depth
  // tests.
  node->path_ = path_;
  // The entry becomes the node's object, while the candidate only leads to its user object. The
  // expansion therefore goes on from the relation itself, not from the object at its far end.
  hr = node->Init(candidate.Get(), entry, content_.Get(), parent.Get(), siblings.Get(), count, relations);
  // The node keeps what its expansion added before a failure.
  const HRESULT added = siblings->Add(node->AsDgmObject());
  // The failure of the expansion wins over the result of Add, and it travels up through every
  // Expand above to BuildRelationsRoot.
  return FAILED(hr) ? hr : added;
}

HRESULT STDMETHODCALLTYPE CZDgmRelationsNode::get_Text(BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (user_object_ && InlineIsEqualZID(ClassIdOf(user_object_.Get()), kKeyAc))
    return user_object_->GetName(ZMASK_ID, ZDISPNAME_NORMAL, value);
  return node_body::DisplayText(user_object_.Get(), content_.Get(), value);
}

HRESULT STDMETHODCALLTYPE CZDgmRelationsNode::get_UserObject(IZObject** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  return user_object_.CopyTo(value);
}

HRESULT STDMETHODCALLTYPE CZDgmRelationsNode::InsertObjects(IZDgmObjects*, IZDgmObject*, LONG) {
  return ZRaise(ZDGM_E_INSERT_RELATIONS);
}

HRESULT STDMETHODCALLTYPE CZDgmRelationsNode::SortObjects(IZDgmObjects*, LONG) {
  return ZRaise(ZDGM_E_SORT_RELATIONS);
}

// S_FALSE means that nothing was refused and the caller goes on with the base method; any other
// result is the raised error, which the caller returns as it is.
HRESULT CZDgmRelationsNode::RefuseInvoke(HRESULT code) {
  if (!object_ || !InlineIsEqualZID(ClassIdOf(object_.Get()), kKeyInvoke)) return S_FALSE;
  ComPtr<IZObject> class_object = LinkOf(object_.Get(), ZMASK_CLASS);
  Bstr name = ClassName(class_object.Get(), false);
  // ClassName leaves the string null when the class object could not be read, so the message falls
  // back on the text of the known key.
  if (!name.Get()) ZIdToText(kKeyInvoke, name.Out(), true);
  return ZRaise(code, name.Get());
}

HRESULT STDMETHODCALLTYPE CZDgmRelationsNode::DeleteObject() {
  const HRESULT refused = RefuseInvoke(ZDGM_E_DELETE_INVOKE);
  return refused == S_FALSE ? CZDgmNode::DeleteObject() : refused;
}

HRESULT STDMETHODCALLTYPE CZDgmRelationsNode::RestoreObject() {
  const HRESULT refused = RefuseInvoke(ZDGM_E_RESTORE_INVOKE);
  return refused == S_FALSE ? CZDgmNode::RestoreObject() : refused;
}

HRESULT STDMETHODCALLTYPE CZDgmRelationsNode::GetChildClasses(IZObjects** value) {
  if (value) *value = nullptr;
  return E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE CZDgmRelationsNode::GetRelationClasses(IZObjects** value) {
  if (value) *value = nullptr;
  return E_UNEXPECTED;
}

// ---------------------------------------------------------------------------------------------
// CZDgmRelationsItemNode

void CZDgmRelationsItemNode::Init(IZObject* relation_class, bool inverse, IZDgmObject* parent,
                                  IZDgmObjects* parent_children, LONG child_index, IZDgmSourcePrivate* content) {
  // The group's object is the relation class, not a relation; the methods below read their key,
  // text and class from it.
  Link(parent, parent_children, child_index, relation_class, content);
  inverse_ = inverse;
}

HRESULT STDMETHODCALLTYPE CZDgmRelationsItemNode::get_Text(BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!object_) return E_FAIL;
  // The legend reads from the start object's side, so a group in which that object is the child
  // takes the reverse form.
  return object_->GetName(ZMASK_CLASS, inverse_ ? ZDISPNAME_REVERSE_LEGEND : ZDISPNAME_LEGEND, value);
}

HRESULT STDMETHODCALLTYPE CZDgmRelationsItemNode::put_Text(BSTR) { return E_UNEXPECTED; }

// A class that admits the start object on both sides has two groups, told apart only by INV.
// AddEntry relies on this form to find them. When the identifier cannot be read, only the suffix,
// if any, is left.
HRESULT STDMETHODCALLTYPE CZDgmRelationsItemNode::get_Key(BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  Bstr id;
  ZID class_id{};
  if (object_ && SUCCEEDED(object_->GetId(ZMASK_ID, &class_id))) ZIdToText(class_id, id.Out(), true);
  std::u16string key(id.View());
  if (inverse_) key += u"INV";
  *value = Bstr(key).Detach();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZDgmRelationsItemNode::get_Id(BSTR* value) {
  if (value) *value = nullptr;
  return E_FAIL;
}

HRESULT STDMETHODCALLTYPE CZDgmRelationsItemNode::get_UserObject(IZObject** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  return object_.CopyTo(value);
}

HRESULT STDMETHODCALLTYPE CZDgmRelationsItemNode::get_HiddenLevel(SHORT* value) {
  if (!value) return E_POINTER;
  *value = 0;
  // Counted on each call, so the level follows the children: 1 while the group is empty, 0 once it
  // holds a node.
  LONG count = 0;
  HRESULT hr = children_->get_Count(&count);
  if (FAILED(hr)) return hr;
  *value = count ? 0 : 1;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZDgmRelationsItemNode::get_ProjectLevel(SHORT* value) {
  if (!value) return E_POINTER;
  *value = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZDgmRelationsItemNode::GetUpdateObject(IZUpdateObject** value) {
  if (value) *value = nullptr;
  return E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE CZDgmRelationsItemNode::GetUserUpdateObject(IZUpdateObject** value) {
  if (value) *value = nullptr;
  return E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE CZDgmRelationsItemNode::GetWorkspace(IZWorkspace** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!content_) return ZIO_E_NOT_BOUND;
  return content_->GetWorkspace(value);
}

HRESULT STDMETHODCALLTYPE CZDgmRelationsItemNode::CreateObject(PZPERSIST, IZDgmObject*, LONG) { return E_UNEXPECTED; }

// The group's parent is the root node, so this is the object the root's Init settled on. It can
// differ from the object the diagram was created from, for example when that was a relation.
HRESULT CZDgmRelationsItemNode::StartObject(ComPtr<IZObject>* start) {
  if (!parent_) return E_FAIL;
  return parent_->get_UserObject(start->Out());
}

HRESULT CZDgmRelationsItemNode::RaiseWithClassName(HRESULT code, bool identifier_only) {
  Bstr name = ClassName(object_.Get(), identifier_only);
  return ZRaise(code, name.Get());
}

HRESULT STDMETHODCALLTYPE CZDgmRelationsItemNode::InsertObjects(IZDgmObjects* objects, IZDgmObject*, LONG where) {
  if (where != 0) return E_INVALIDARG;
  if (!content_) return node_body::NotBound();
  if (!object_) return E_FAIL;
  ZID relation_class{};
  HRESULT hr = object_->GetId(ZMASK_CLASS, &relation_class);
  if (FAILED(hr)) return hr;
  // Refused before the dropped objects are read, so nothing has been inserted at this point.
  if (InlineIsEqualZID(relation_class, kKeyInvoke)) return RaiseWithClassName(ZDGM_E_GROUP_CLASS);
  ComPtr<IZObject> start;
  hr = StartObject(&start);
  if (FAILED(hr)) return hr;
  // Null objects are allowed: dropped stays null, the forward call passes it on, and the inverse
  // loop runs zero times.
  ComPtr<IZObjects> dropped;
  if (objects) {
    hr = objects->get_UserObjects(dropped.Out());
    if (FAILED(hr)) return hr;
  }
  // Here the start object is the parent, so one call takes all dropped objects as its children.
  if (!inverse_) return content_->InsertObjects(relation_class, start.Get(), dropped.Get(), nullptr, 0, nullptr);
  // Each dropped object becomes the parent of a relation to the start object.
  LONG count = 0;
  if (dropped) {
    hr = dropped->get_Count(&count);
    if (FAILED(hr)) return hr;
  }
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> parent;
    hr = dropped->get_Item(i, parent.Out());
    if (FAILED(hr)) return hr;
    // InsertObjects takes one parent with a list of children, so the inverse side needs a call for
    // each dropped object, with the start object as the only child. Three dropped objects make
    // three calls.
    ComPtr<IZUpdateObjects> only_start;
    hr = CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZUpdateObjects>(),
                          only_start.OutVoid());
    if (FAILED(hr)) return hr;
    hr = only_start->Add(start.Get());
    if (FAILED(hr)) return hr;
    ComPtr<IZObjects> children;
    hr = only_start->QueryInterface(children.Out());
    if (FAILED(hr)) return hr;
    hr = content_->InsertObjects(relation_class, parent.Get(), children.Get(), nullptr, 0, nullptr);
    // Ends the loop at the first failure; this method does not take back the insertions made for
    // earlier objects.
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZDgmRelationsItemNode::MoveObjects(IZDgmObjects*, IZDgmObject*, LONG) {
  return ZRaise(ZDGM_E_MOVE_GROUP);
}

HRESULT STDMETHODCALLTYPE CZDgmRelationsItemNode::SortObjects(IZDgmObjects*, LONG) {
  return ZRaise(ZDGM_E_SORT_RELATIONS);
}

HRESULT STDMETHODCALLTYPE CZDgmRelationsItemNode::DeleteObject() { return ZRaise(ZDGM_E_DELETE_GROUP); }

// Unlike DeleteObject, restoring and destroying a group do nothing and succeed.
HRESULT STDMETHODCALLTYPE CZDgmRelationsItemNode::RestoreObject() { return S_OK; }

HRESULT STDMETHODCALLTYPE CZDgmRelationsItemNode::DestroyObject() { return S_OK; }

HRESULT STDMETHODCALLTYPE CZDgmRelationsItemNode::GetChildClasses(IZObjects** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!content_) return node_body::NotBound();
  if (!object_) return E_FAIL;
  ZID relation_class{};
  HRESULT hr = object_->GetId(ZMASK_CLASS, &relation_class);
  if (FAILED(hr)) return hr;
  // Both classes are refused with the same code, but this one is named by its identifier text and
  // the next by its display name where it has one.
  if (InlineIsEqualZID(relation_class, ZKEY_RFLW)) return RaiseWithClassName(ZDGM_E_GROUP_CLASS, true);
  if (InlineIsEqualZID(relation_class, kKeyInvoke)) return RaiseWithClassName(ZDGM_E_GROUP_CLASS);
  ComPtr<IZWorkspace> workspace;
  hr = node_body::WorkspaceOf(content_.Get(), &workspace);
  if (FAILED(hr)) return hr;
  ComPtr<IZSchema> schema;
  hr = workspace->get_Schema(schema.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> start;
  hr = StartObject(&start);
  if (FAILED(hr)) return hr;
  ZID start_class{};
  hr = start->GetId(ZMASK_CLASS, &start_class);
  if (FAILED(hr)) return hr;
  // With their subclasses (VARIANT_TRUE, the only true the schema reads): a rule may name an
  // abstract class, which the attribute filter drops, and objects of its subclasses may stand
  // at the other end.
  if (inverse_)
    return schema->GetParents(relation_class, start_class, VARIANT_TRUE, ZATTRIBUTES_STANDARD,
                              ZATTRIBUTES_ABSTRACT, value);
  // In a forward group the start object is the parent, so the classes that may be its children are
  // asked for.
  return schema->GetChildren(relation_class, start_class, VARIANT_TRUE, ZATTRIBUTES_STANDARD,
                             ZATTRIBUTES_ABSTRACT, value);
}

HRESULT STDMETHODCALLTYPE CZDgmRelationsItemNode::GetRelationClasses(IZObjects** value) {
  if (value) *value = nullptr;
  return E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE CZDgmRelationsItemNode::CreateLayer() { return ZDGM_E_GROUP_LAYER; }

// ---------------------------------------------------------------------------------------------
// Root

HRESULT BuildRelationsRoot(IZObject* start, IZDgmSourcePrivate* content, IZObjects* parent_classes,
                           IZObjects* child_classes, ComPtr<IZDgmObject>* root) {
  // root is written only after the last step has succeeded, so a failure leaves the caller's
  // pointer as it was.
  if (!content) return node_body::NotBound();
  ComPtr<CZDgmRelationsNode> node;
  HRESULT hr = CZDgmRelationsNode::Create(&node);
  if (FAILED(hr)) return hr;
  IZDgmObjects* groups = node->ChildList();
  // The flag marks the side on which the start object is the child. Positions run on across both
  // sides: 2 parent classes and 3 child classes give groups 0 to 4.
  const std::pair<IZObjects*, bool> sides[] = {{parent_classes, false}, {child_classes, true}};
  for (auto [classes, inverse] : sides) {
    // A null list adds no groups, and AddEntry then leaves out the relations of that side.
    if (!classes) continue;
    LONG count = 0;
    hr = classes->get_Count(&count);
    if (FAILED(hr)) return hr;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZObject> relation_class;
      hr = classes->get_Item(i, relation_class.Out());
      if (FAILED(hr)) return hr;
      LONG at = 0;
      hr = groups->get_Count(&at);
      if (FAILED(hr)) return hr;
      ComPtr<CZDgmRelationsItemNode> group;
      hr = CZDgmRelationsItemNode::Create(&group);
      if (FAILED(hr)) return hr;
      group->Init(relation_class.Get(), inverse, node->AsDgmObject(), groups, at, content);
      hr = groups->Add(group->AsDgmObject());
      if (FAILED(hr)) return hr;
    }
  }
  ComPtr<IZRelations> relations;
  hr = content->QueryObjects(IidOf<IZRelations>(), relations.OutVoid());
  if (FAILED(hr)) return hr;
  // This must follow the loop above, because Init expands the root at once and a relation whose
  // group is not there yet would be left out. The start object is both candidate and entry, and
  // the root has no parent or siblings.
  hr = node->Init(start, start, content, nullptr, nullptr, 0, relations.Get());
  if (FAILED(hr)) return hr;
  *root = ComPtr<IZDgmObject>(node->AsDgmObject());
  return S_OK;
}

}  // namespace zelvo::zdiagram

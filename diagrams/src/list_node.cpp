/*
 * Builds the node trees of the list-shaped diagrams and copies objects dropped on a folder. Each
 * root builder asks the content for its objects and puts one flat level of list nodes under a
 * root. The search and folder roots first gather pairs of UserObject and Object and let
 * SortListNodes order them, while BuildObjectListRoot keeps the content's own order. The caller's
 * root is set only after the last step has succeeded, so a failed build hands out no partial tree.
 */
#include "diagrams/src/list_node.h"

#include <set>

#include "interfaces/zcommon/zql.h"
#include "interfaces/zio/zclone.h"

namespace zelvo::zdiagram {

namespace {

/// The class of object as IZClass.
[[nodiscard]] HRESULT ClassOf(IZObject* object, ComPtr<IZClass>* class_object) {
  ComPtr<IZObject> linked;
  HRESULT hr = object->GetObject(ZMASK_CLASS, linked.Out());
  if (FAILED(hr)) return hr;
  // A call that succeeds without giving a class counts as a failure, so callers that see success
  // can use the class.
  if (!linked) return E_FAIL;
  return linked->QueryInterface(class_object->Out());
}

// Only S_OK means derived: S_FALSE is a success code too, so a SUCCEEDED test would take a "no"
// for a "yes". A null class derives from nothing.
bool DerivesFrom(IZClass* class_object, REFZID base) { return class_object && class_object->IsDerivedFrom(base) == S_OK; }

/// Whether the object's format names a diagram to open it in; false when it has no format.
bool OpensADiagram(IZObject* object) {
  ComPtr<IZObject> format;
  ComPtr<IZClass> format_class;
  if (FAILED(object->GetObject(ZMASK_FORMAT, format.Out())) || !format ||
      FAILED(format->QueryInterface(format_class.Out())))
    return false;
  Bstr diagram;
  return SUCCEEDED(format_class->GetDiagram(diagram.Out())) && SysStringLen(diagram.Get()) > 0;
}

/// A new list node over start, the root of a list diagram.
[[nodiscard]] HRESULT NewListRoot(IZObject* start, IZDgmSourcePrivate* content, ComPtr<CZDgmListNode>* root) {
  ComPtr<CZDgmListNode> node;
  HRESULT hr = CZDgmListNode::Create(&node);
  if (FAILED(hr)) return hr;
  // The root has no parent, sits at index 0 and gets start only as its UserObject; its Object
  // stays null.
  hr = node->Init(nullptr, nullptr, 0, nullptr, start, nullptr, content, ZDISPNAME_NORMAL, true);
  // List nodes normally get their child list when it is first asked for. The builders add to
  // ChildList() straight away, so the root's list is made here.
  if (SUCCEEDED(hr)) hr = node->MakeChildren();
  if (FAILED(hr)) return hr;
  *root = std::move(node);
  return S_OK;
}

/// Adds a new list node to children unless the list holds its Key already.
[[nodiscard]] HRESULT AddListNode(IZDgmObject* parent, IZDgmObjects* children, IZObject* user_object, IZObject* object,
                                  IZDgmSourcePrivate* content, ZDISPNAME form, bool key) {
  // The count before the Add is the new node's index. If the list holds two nodes and the third is
  // left out as a duplicate, the count stays 2 and the next node gets index 2 again, which leaves
  // no gap.
  LONG count = 0;
  HRESULT hr = children->get_Count(&count);
  if (FAILED(hr)) return hr;
  ComPtr<CZDgmListNode> node;
  hr = CZDgmListNode::Create(&node);
  if (FAILED(hr)) return hr;
  hr = node->Init(parent, children, count, nullptr, user_object, object, content, form, key);
  if (FAILED(hr)) return hr;
  return children->Add(node->AsDgmObject());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CZDgmListNode

HRESULT CZDgmListNode::Init(IZDgmObject* parent, IZDgmObjects* parent_children, LONG child_index,
                            IZDgmObjects* children, IZObject* user_object, IZObject* object,
                            IZDgmSourcePrivate* content, ZDISPNAME form, bool key) {
  Link(parent, parent_children, child_index, object, content);
  children_ = ComPtr<IZDgmObjects>(children);
  user_object_ = ComPtr<IZObject>(user_object);
  form_ = form;
  key_ = key;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZDgmListNode::get_Text(BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!user_object_) return E_FAIL;
  return user_object_->GetName(ZMASK_ID, form_, value);
}

HRESULT STDMETHODCALLTYPE CZDgmListNode::get_Key(BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  // The refusal comes before the base is asked, so a node made without key never gives out the
  // identifier it shares with its siblings.
  if (!key_) return E_FAIL;
  return CZDgmNode::get_Key(value);
}

HRESULT STDMETHODCALLTYPE CZDgmListNode::get_UserObject(IZObject** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!user_object_) return E_FAIL;
  return user_object_.CopyTo(value);
}

HRESULT STDMETHODCALLTYPE CZDgmListNode::GetChildClasses(IZObjects** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!content_) return node_body::NotBound();
  // The classes are asked for the UserObject, not the Object: for a link's node that is the link
  // itself.
  return content_->GetChildClasses(user_object_.Get(), value);
}

HRESULT STDMETHODCALLTYPE CZDgmListNode::GetRelationClasses(IZObjects** value) {
  if (value) *value = nullptr;
  return E_UNEXPECTED;
}

HRESULT SortListNodes(std::vector<ListPair>* pairs, IZDgmObject* parent, IZDgmSourcePrivate* content, LONG mode,
                      IZDgmObjects* children, ZDISPNAME form) {
  // Sorts the caller's vector in place, before any node is made. Mode 0 leaves the pairs in the
  // order they were gathered.
  HRESULT hr = OrderPairs(mode, pairs);
  if (FAILED(hr)) return hr;
  for (const ListPair& pair : *pairs) {
    // The first of a pair becomes the UserObject, which gives the node its text, and the second
    // its Object. On a failure the nodes added so far stay in children; the root builders then
    // drop the whole root.
    hr = AddListNode(parent, children, pair.first.Get(), pair.second.Get(), content, form, true);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// CZDgmExplorerNode

HRESULT CZDgmExplorerNode::Init(LONG mode, IZObject* folder, IZDgmSourcePrivate* content) {
  Link(nullptr, nullptr, 0, folder, content);
  if (!content) return node_body::NotBound();
  ComPtr<IZRelations> relations;
  HRESULT hr = content->QueryObjects(IidOf<IZRelations>(), relations.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZObjects> objects;
  // The same collection seen as a plain list, needed only for the count that bounds the walk
  // below.
  hr = relations->QueryInterface(objects.Out());
  if (FAILED(hr)) return hr;
  LONG count = 0;
  hr = objects->get_Count(&count);
  if (FAILED(hr)) return hr;

  PairList pairs;
  ComPtr<IZObject> entry;
  hr = relations->GetFirstChild(folder, entry.Out());
  if (FAILED(hr)) return hr;
  // The entries are items of the collection, so a walk longer than the collection is a chain
  // that runs in a circle.
  for (LONG walked = 0; entry && walked <= count; ++walked) {
    ComPtr<IZClass> entry_class;
    // An entry stands for itself unless its class can be read and is a relation. If the linked
    // object cannot be had, shown ends up null and the link is still listed, by name but without
    // an Object.
    ComPtr<IZObject> shown = entry;
    if (SUCCEEDED(ClassOf(entry.Get(), &entry_class)) && DerivesFrom(entry_class.Get(), ZKEY_RELATION)) {
      // A link shows itself by name and stands for the object it links.
      if (FAILED(entry->GetObject(ZMASK_CHILD, shown.Out()))) shown.Reset();
    }
    // Add answers S_FALSE for an identifier it has met, which is no failure. In a circle of three
    // entries and a count of 3, the walk makes four rounds and the fourth meets the first entry
    // again, so three pairs remain.
    hr = pairs.Add(entry.Get(), shown.Get());
    if (FAILED(hr)) return hr;
    ComPtr<IZObject> next;
    // The next sibling is asked of the entry, not of shown: the folder's chain runs through its
    // links, not through the objects they link.
    hr = relations->GetNextSibling(entry.Get(), next.Out());
    if (FAILED(hr)) return hr;
    entry = std::move(next);
  }
  return SortListNodes(&pairs.pairs(), AsDgmObject(), content, mode, children_.Get(), ZDISPNAME_FOREDITING);
}

HRESULT STDMETHODCALLTYPE CZDgmExplorerNode::get_Text(BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!object_) return E_FAIL;
  return object_->GetName(ZMASK_ID, ZDISPNAME_FULL, value);
}

HRESULT STDMETHODCALLTYPE CZDgmExplorerNode::get_UserObject(IZObject** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  // The folder is both the Object and the UserObject of this node, which keeps no separate member
  // for the latter.
  return object_.CopyTo(value);
}

HRESULT STDMETHODCALLTYPE CZDgmExplorerNode::GetChildClasses(IZObjects** value) {
  if (value) *value = nullptr;
  return E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE CZDgmExplorerNode::GetRelationClasses(IZObjects** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!content_) return ZIO_E_NOT_BOUND;
  return content_->GetRelationClasses(object_.Get(), value);
}

HRESULT STDMETHODCALLTYPE CZDgmExplorerNode::InsertObjects(IZDgmObjects* objects, IZDgmObject*, LONG) {
  if (!content_) return node_body::NotBound();
  if (!objects) return E_INVALIDARG;
  ComPtr<IZWorkspace> workspace;
  HRESULT hr = node_body::WorkspaceOf(content_.Get(), &workspace);
  if (FAILED(hr)) return hr;
  ComPtr<IZQL> query;
  hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZClone> clone;
  hr = workspace->get_Clone(clone.Out());
  if (FAILED(hr)) return hr;
  LONG count = 0;
  hr = objects->get_Count(&count);
  if (FAILED(hr)) return hr;

  // One query and one clone serve all items, so each round that reaches the copy clears both at
  // its end. The first failure ends the loop and becomes the result.
  for (LONG i = 0; i < count && SUCCEEDED(hr); ++i) {
    ComPtr<IZDgmObject> item;
    hr = objects->get_Item(i, item.Out());
    if (FAILED(hr)) break;
    if (!item) continue;
    // The object to copy, and the class that decides whether it may be copied.
    ComPtr<IZObject> copied;
    ComPtr<IZClass> tested;
    ComPtr<IZObject> object;
    if (SUCCEEDED(item->get_Object(object.Out())) && object) {
      // The class tested is that of the Object, even where the UserObject is what gets copied. For
      // a link to a document, the document's class is tested and the link relation is copied; for
      // a link to a folder, the folder's class leads to the refusal below.
      hr = ClassOf(object.Get(), &tested);
      if (FAILED(hr)) break;
      if (DerivesFrom(tested.Get(), ZKEY_LNK))
        copied = object;
      else
        hr = item->get_UserObject(copied.Out());
    } else {
      // A node without Object said so with error information of its own; it is not this
      // call's failure.
      SetErrorInfo(0, nullptr);
      hr = item->get_UserObject(copied.Out());
      // Without an Object, the UserObject is both tested and copied. A null one is passed over
      // below and does not stop the other items.
      if (SUCCEEDED(hr) && copied) hr = ClassOf(copied.Get(), &tested);
    }
    if (FAILED(hr)) break;
    if (!copied) continue;
    if (DerivesFrom(tested.Get(), ZKEY_FLD) || DerivesFrom(tested.Get(), ZKEY_LNK) || OpensADiagram(copied.Get())) {
      hr = ZRaise(ZDGM_E_CANNOT_COPY);
      break;
    }
    // The copy takes the object's content, keywords and properties, read now.
    hr = query->FindObject(copied.Get(), ZMASK_ID);
    if (SUCCEEDED(hr)) hr = query->AddFields(ZMASK_KEYWORDS | ZMASK_CONTENT | ZMASK_PROPERTIES);
    ComPtr<IZObjects> read;
    if (SUCCEEDED(hr)) hr = workspace->ReadObjects(query.Get(), nullptr, zlvReadDefault, read.Out());
    if (SUCCEEDED(hr)) {
      ComPtr<IZObject> parent;
      hr = copied->GetObject(ZMASK_PARENT, parent.Out());
      // Maps the source's parent to this folder, so that the clone refers to this folder where the
      // original refers to its old parent. The map is cleared even after a failure, or it would
      // carry over to the next copy.
      if (SUCCEEDED(hr)) hr = clone->putref_Map(parent.Get(), object_.Get());
      ComPtr<IZObject> made;
      if (SUCCEEDED(hr)) hr = clone->CreateClone(copied.Get(), made.Out());
      clone->ClearMap();
    }
    query->Clear();
  }
  return hr;
}

// ---------------------------------------------------------------------------------------------
// Roots

HRESULT BuildObjectListRoot(IZObject* start, IZDgmSourcePrivate* content, bool key, ComPtr<IZDgmObject>* root) {
  if (!content) return node_body::NotBound();
  ComPtr<CZDgmListNode> node;
  HRESULT hr = NewListRoot(start, content, &node);
  if (FAILED(hr)) return hr;
  ComPtr<IZObjects> objects;
  hr = content->QueryObjects(IidOf<IZObjects>(), objects.OutVoid());
  if (FAILED(hr)) return hr;
  LONG count = 0;
  hr = objects->get_Count(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> object;
    hr = objects->get_Item(i, object.Out());
    if (FAILED(hr)) return hr;
    // Each record is both UserObject and Object of its node. No pairs are gathered here, because
    // PairList would merge records that share an identifier into one.
    hr = AddListNode(node->AsDgmObject(), node->ChildList(), object.Get(), object.Get(), content, ZDISPNAME_NORMAL,
                     key);
    if (FAILED(hr)) return hr;
  }
  *root = ComPtr<IZDgmObject>(node->AsDgmObject());
  return S_OK;
}

HRESULT BuildSearchRoot(IZObject* start, IZDgmSourcePrivate* content, LONG mode, ComPtr<IZDgmObject>* root) {
  if (!content) return node_body::NotBound();
  ComPtr<IZObjects> hits;
  HRESULT hr = content->QueryObjects(IidOf<IZObjects>(), hits.OutVoid());
  if (FAILED(hr)) return hr;
  LONG count = 0;
  hr = hits->get_Count(&count);
  if (FAILED(hr)) return hr;
  PairList pairs;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> object;
    hr = hits->get_Item(i, object.Out());
    if (FAILED(hr)) return hr;
    if (!object) continue;
    // A relation stands for its parent, up to the first object that is no relation; parents
    // that come round again end the climb where they close the circle.
    std::set<ZID, ZIdLess> met;
    for (;;) {
      ZID id{};
      // Take relation A with parent B, itself a relation with parent A: the climb meets A, B and A
      // again, and stops with A. An object whose identifier cannot be read is not remembered, and
      // the climb goes on.
      if (SUCCEEDED(object->GetId(ZMASK_ID, &id)) && !met.insert(id).second) break;
      ComPtr<IZObject> class_object;
      hr = object->GetObject(ZMASK_CLASS, class_object.Out());
      if (FAILED(hr)) return hr;
      ULONG_PTR attributes = 0;
      hr = class_object->GetLong(ZMASK_ATTRIBUTES, &attributes);
      if (FAILED(hr)) return hr;
      if (!(attributes & ZATTRIBUTES_ASSOCIATION)) break;
      ComPtr<IZObject> parent;
      if (FAILED(object->GetObject(ZMASK_PARENT, parent.Out())) || !parent) {
        // A relation without a readable parent stands for itself. The error information is cleared
        // because the build goes on and may succeed.
        SetErrorInfo(0, nullptr);
        break;
      }
      object = std::move(parent);
    }
    // Two relations under the same document both climb to that document; the second Add answers
    // S_FALSE and the document is listed once.
    hr = pairs.Add(object.Get(), object.Get());
    if (FAILED(hr)) return hr;
  }
  ComPtr<CZDgmListNode> node;
  // The root is made only after every hit has been lifted, so a hit that cannot be read fails the
  // build before any node exists.
  hr = NewListRoot(start, content, &node);
  if (FAILED(hr)) return hr;
  hr = SortListNodes(&pairs.pairs(), node->AsDgmObject(), content, mode, node->ChildList(), ZDISPNAME_NORMAL);
  if (FAILED(hr)) return hr;
  *root = ComPtr<IZDgmObject>(node->AsDgmObject());
  return S_OK;
}

HRESULT BuildExplorerRoot(LONG mode, IZObject* folder, IZDgmSourcePrivate* content, ComPtr<IZDgmObject>* root) {
  if (!content) return node_body::NotBound();
  ComPtr<CZDgmExplorerNode> node;
  HRESULT hr = CZDgmExplorerNode::Create(&node);
  if (FAILED(hr)) return hr;
  hr = node->Init(mode, folder, content);
  if (FAILED(hr)) return hr;
  *root = ComPtr<IZDgmObject>(node->AsDgmObject());
  return S_OK;
}

}  // namespace zelvo::zdiagram

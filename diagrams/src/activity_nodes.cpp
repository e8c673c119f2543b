/*
 * Turns the stored XML of an activity into a tree of diagram nodes and writes edits made through a
 * node back into that XML. Build loads the document, binds the root node and lets BuildChildren
 * recurse through the nested lists. Insertions funnel through InsertElement, which consults the
 * content, changes the document and then stores it whole. A move is an insertion of copies
 * followed by deletion of the originals. The nodes of a tree share one document through their
 * elements, and an insertion adds to that document without adding to children_, so a new element
 * has no node until the tree is built again.
 */
#include "diagrams/src/activity_nodes.h"

#include <vector>

#include "common/shared/zpersist.h"
#include "diagrams/src/content_document.h"
#include "diagrams/src/flow_part_impl.h"
#include "diagrams/src/relation_walk.h"
#include "platform/com/com_runtime.h"

namespace zelvo::zdiagram {

namespace {

// Type key of the relation that ties an invoked object to the activity: the activity is passed as
// its first end and the object as its second, and a "ZObject" item names the relation, not the
// object.
constexpr ZID kRinvoke = ZIdKey(".rinvoke");

/// "before" as the node operations read where: VARIANT_TRUE in its low 16 bits.
bool IsBefore(LONG where) {
  // Only the low half counts, so both -1 and 0x0000FFFF mean before, while 1 means after.
  return (where & 0xFFFF) == 0xFFFF;
}

/// The element of a node of an activity tree; null for any other node.
ComPtr<IXMLDOMNode> ElementOf(IUnknown* node) {
  // The private interface is what marks a node of an activity tree. A null result is a normal
  // answer: the insertions then have no position and append to the end of the list.
  ComPtr<IZDgmElementNode> bound;
  ComPtr<IXMLDOMNode> element;
  if (node && SUCCEEDED(node->QueryInterface(IidOf<IZDgmElementNode>(), bound.OutVoid())) && bound) {
    bound->GetElement(element.Out());
  }
  return element;
}

/// What one item of an insertion becomes, decided before any element is placed.
struct PlannedItem {
  // The kind decides which of the fields below is used: element for a fragment, text for a
  // paragraph, link for an invoked object or a flow.
  enum class Kind { kFragment, kParagraph, kLink } kind = Kind::kParagraph;
  ComPtr<IXMLDOMDocument2> fragment;  // keeps the fragment's element alive
  ComPtr<IXMLDOMNode> element;
  std::u16string text;
  ComPtr<IZObject> link;
  LONG unlinked = -1;  // index among the objects that get a new relation
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The element-bound base

template <class T, class... Extra>
HRESULT ActivityElementNode<T, Extra...>::SaveDocument() {
  // The document is reached through the element's owner, so any node can store it without knowing
  // the root. The complete document is written each time, not just the changed element, and a node
  // that was never bound answers E_UNEXPECTED.
  ComPtr<IZWorkspace> workspace;
  HRESULT hr = node_body::WorkspaceOf(this->content_.Get(), &workspace);
  if (FAILED(hr)) return hr;
  if (!element_) return E_UNEXPECTED;
  ComPtr<IXMLDOMDocument> document;
  hr = element_->get_ownerDocument(document.Out());
  if (FAILED(hr)) return hr;
  if (!document) return E_UNEXPECTED;
  return WriteContentDocument(workspace.Get(), activity_.Get(), document.Get());
}

// The result is zeroed before anything can fail, so a caller that ignores the error still reads 0.
// An element without a "key" fails here instead of counting as visible.
template <class T, class... Extra>
HRESULT ActivityElementNode<T, Extra...>::HiddenLevelByKey(IZObject* object, SHORT* value) {
  if (!value) return E_POINTER;
  *value = 0;
  if (!this->content_) return node_body::NotBound();
  Bstr key;
  HRESULT hr = GetKey(element_.Get(), key.Out());
  if (FAILED(hr)) return hr;
  return this->content_->GetHiddenLevelByKey(object, key.Get(), value);
}

// Builds the element first and leaves placing and storing to InsertElement. The object is
// optional: without one the item gets no "nid", which is how paragraphs are made.
template <class T, class... Extra>
HRESULT ActivityElementNode<T, Extra...>::CreateElement(std::u16string_view text, const char16_t* name,
                                                        IZObject* object, IXMLDOMNode* position, bool before,
                                                        ComPtr<IXMLDOMNode>* made) {
  if (!this->content_) return node_body::NotBound();
  Bstr nid;
  if (object) {
    HRESULT hr = object->GetString(ZMASK_ID, nid.Out());
    if (FAILED(hr)) return hr;
  }
  // The view borrows the characters of nid, so nid has to stay alive until NewItemElement has
  // returned.
  const std::u16string_view nid_text =
      nid.Get() ? std::u16string_view(nid.Get(), SysStringLen(nid.Get())) : u"";
  HRESULT hr = NewItemElement(element_.Get(), name, text, nid_text, made);
  if (FAILED(hr)) return hr;
  return InsertElement(made->Get(), object, position, before);
}

// Common end of every insertion. The element may be new or come from a fragment; object is null
// for fragments. Since each call stores the document, inserting several items stores it once per
// item.
template <class T, class... Extra>
HRESULT ActivityElementNode<T, Extra...>::InsertElement(IXMLDOMNode* element, IZObject* object,
                                                        IXMLDOMNode* position, bool before) {
  if (!this->content_) return node_body::NotBound();
  // The list exists before the content is asked: a later insertion, even before the tree is
  // rebuilt, uses the same one.
  ComPtr<IXMLDOMNode> list;
  HRESULT hr = ListOf(element_.Get(), true, &list);
  if (FAILED(hr)) return hr;
  // The content is told before the element is placed, so when it answers a failure the element
  // stays out of the list and nothing is stored.
  hr = this->content_->RestoreElement(object, element);
  if (FAILED(hr)) return hr;
  hr = PlaceItem(element_.Get(), element, position, before);
  if (FAILED(hr)) return hr;
  return SaveDocument();
}

// Recurses one level per nested list, creating a node, linking and binding it, then filling its
// own children before it is added here. An element without a list, or whose list cannot be read,
// simply has no children. The root starts at depth 0, so the deepest nodes stand 256 levels below
// it.
template <class T, class... Extra>
HRESULT ActivityElementNode<T, Extra...>::BuildChildren(IZObjects* objects, int depth) {
  ComPtr<IXMLDOMNode> list;
  HRESULT hr = ListOf(element_.Get(), false, &list);
  if (FAILED(hr) || !list) return S_OK;
  // Lists nested deeper than this are kept in the document but get no nodes.
  if (depth >= kMaxActivityDepth) return S_OK;
  ComPtr<IXMLDOMNode> item;
  // The DOM answers S_FALSE, which is a success code, when there is no child; hence the comparison
  // with S_OK. The sibling step at the end of the loop does the same.
  if (list->get_firstChild(item.Out()) != S_OK) item.Reset();
  while (item) {
    // The index counts the nodes made so far, not the elements. For a paragraph, an item whose
    // object is missing and another paragraph, the two nodes get indexes 0 and 1.
    LONG index = 0;
    hr = this->children_->get_Count(&index);
    if (FAILED(hr)) return hr;
    ComPtr<IZDgmObject> made;
    // Shared by the three node classes, which have no common non-template type to call this
    // through. It has to run before BuildChildren and InitActivityFlow, since both read what Link
    // and Bind set.
    auto link = [&](auto* node, IZObject* object) -> HRESULT {
      node->Link(this->AsDgmObject(), this->children_.Get(), index, object, this->content_.Get());
      node->Bind(item.Get(), activity_.Get());
      made = ComPtr<IZDgmObject>(node->AsDgmObject());
      return S_OK;
    };
    // A "blockquote" matches neither this test nor the next and is passed over; its items are
    // reached through ListOf when the element before it builds its children.
    if (IsElementNamed(item.Get(), u"P")) {
      ComPtr<CZDgmTextNode> node;
      hr = CZDgmTextNode::Create(&node);
      if (FAILED(hr)) return hr;
      link(node.Get(), nullptr);
      hr = node->BuildChildren(objects, depth + 1);
      if (FAILED(hr)) return hr;
    } else if (IsElementNamed(item.Get(), u"ZOBJECT") || IsElementNamed(item.Get(), u"ZFLOW")) {
      ComPtr<IZObject> object;
      // An item whose object is not among the diagram's objects gets no node; it stays in the
      // document.
      if (SUCCEEDED(FindObjectByNid(item.Get(), objects, object.Out()))) {
        if (IsElementNamed(item.Get(), u"ZOBJECT")) {
          ComPtr<CZDgmActivityObjectNode> node;
          hr = CZDgmActivityObjectNode::Create(&node);
          if (FAILED(hr)) return hr;
          link(node.Get(), object.Get());
          hr = node->BuildChildren(objects, depth + 1);
        } else {
          ComPtr<CZDgmActivityFlowNode> node;
          hr = CZDgmActivityFlowNode::Create(&node);
          if (FAILED(hr)) return hr;
          link(node.Get(), object.Get());
          // Needs the flow object and the activity, because the direction of the flow is found by
          // comparing its ends with the activity.
          node->InitActivityFlow();
          hr = node->BuildChildren(objects, depth + 1);
        }
        if (FAILED(hr)) return hr;
      }
    }
    if (made) {
      hr = this->children_->Add(made.Get());
      if (FAILED(hr)) return hr;
    }
    ComPtr<IXMLDOMNode> next;
    if (item->get_nextSibling(next.Out()) != S_OK) next.Reset();
    item = std::move(next);
  }
  return S_OK;
}

// Makes a paragraph whatever the record describes: only the name is taken, as its text. A null
// record, or one without a name, gives an empty paragraph.
template <class T, class... Extra>
HRESULT ActivityElementNode<T, Extra...>::CreateObject(PZPERSIST record, IZDgmObject* position, LONG where) {
  if (!this->content_) return node_body::NotBound();
  std::u16string text;
  if (record) {
    // Has to come before the mask and the name are read, as both rely on the record being well
    // formed.
    if (ZPersistIsCorrupt(record)) return E_INVALIDARG;
    if (record->Mask & ZMASK_NAME) {
      Bstr name = Bstr::Adopt(ZPersistGetNameText(record));
      if (name.Get()) text.assign(name.Get(), SysStringLen(name.Get()));
    }
  }
  ComPtr<IXMLDOMNode> made;
  return CreateElement(text, u"p", nullptr, ElementOf(position).Get(), IsBefore(where), &made);
}

// Works in two passes. The first decides what every item becomes and obtains the missing relations
// in one call; the second places the elements. An item that fails in the first pass ends the
// reading, but its failure is returned only after the items before it have been placed.
template <class T, class... Extra>
HRESULT ActivityElementNode<T, Extra...>::InsertObjects(IZDgmObjects* objects, IZDgmObject* position,
                                                        LONG where) {
  if (!this->content_) return node_body::NotBound();
  if (!objects) return E_INVALIDARG;
  ComPtr<IZRelations> relations;
  HRESULT hr = this->content_->QueryObjects(IidOf<IZRelations>(), relations.OutVoid());
  if (FAILED(hr)) return hr;
  // Collects the objects not yet related to this activity, so that one InsertObjects call can
  // relate them all.
  ComPtr<IZUpdateObjects> unlinked;
  hr = CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZUpdateObjects>(),
                        unlinked.OutVoid());
  if (FAILED(hr)) return hr;

  // First what each item becomes; an item that cannot be read ends the call, and the items
  // before it are still placed.
  std::vector<PlannedItem> planned;
  LONG unlinked_count = 0;
  HRESULT stop = S_OK;
  LONG count = 0;
  hr = objects->get_Count(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < count && SUCCEEDED(stop); ++i) {
    ComPtr<IZDgmObject> item;
    if (FAILED(objects->get_Item(i, item.Out())) || !item) continue;
    // Asked first, so an item that can describe itself as XML is copied with its whole list, even
    // if it also has a user object. LoadFragment gives the copy new keys, so it never shares a key
    // with its source.
    Bstr xml;
    if (SUCCEEDED(item->get_xml(xml.Out())) && xml.Get()) {
      PlannedItem entry;
      entry.kind = PlannedItem::Kind::kFragment;
      stop = LoadFragment(xml.Get(), &entry.fragment, &entry.element);
      if (SUCCEEDED(stop)) planned.push_back(std::move(entry));
      continue;
    }
    ComPtr<IZObject> user;
    // An item without a user object becomes a paragraph of its text, and one without readable text
    // either is skipped. The error information left by the failed question is cleared because this
    // case is not an error.
    if (FAILED(item->get_UserObject(user.Out())) || !user) {
      SetErrorInfo(0, nullptr);
      Bstr text;
      if (FAILED(item->get_Text(text.Out()))) continue;
      PlannedItem entry;
      entry.kind = PlannedItem::Kind::kParagraph;
      if (text.Get()) entry.text.assign(text.Get(), SysStringLen(text.Get()));
      planned.push_back(std::move(entry));
      continue;
    }
    PlannedItem entry;
    entry.kind = PlannedItem::Kind::kLink;
    // A flow is linked directly by its own identifier. Any other object is linked by its relation
    // to the activity, and an existing relation is reused before a new one is asked for.
    if (DerivesFrom(user.Get(), ZKEY_FLW)) {
      entry.link = user;
    } else if (FAILED(relations->FindRelation(kRinvoke, activity_.Get(), user.Get(), entry.link.Out()))) {
      entry.link.Reset();
    }
    if (entry.link) {
      // A flow or relation that was deleted earlier is brought back, since the new item is going
      // to name it.
      if (entry.link->IsDeleted() == S_OK) stop = this->content_->RestoreObject(entry.link.Get());
    } else {
      stop = unlinked->Add(user.Get());
      // Remembers the position in unlinked. With A already related and B and C not, A keeps -1, B
      // gets 0 and C gets 1, and B later takes item 0 of the created relations.
      entry.unlinked = unlinked_count++;
    }
    if (SUCCEEDED(stop)) planned.push_back(std::move(entry));
  }
  if (unlinked_count > 0) {
    ComPtr<IZObjects> to_relate, created;
    hr = unlinked.As(&to_relate);
    if (SUCCEEDED(hr))
      hr = this->content_->InsertObjects(kRinvoke, activity_.Get(), to_relate.Get(), nullptr, 0,
                                         created.Out());
    if (FAILED(hr)) return hr;
    // Matches relations to items by position, so the created list has to follow the order in which
    // the objects were added to unlinked. A gap ends the call before any element is placed.
    for (PlannedItem& entry : planned) {
      if (entry.unlinked < 0) continue;
      if (!created || FAILED(created->get_Item(entry.unlinked, entry.link.Out())) || !entry.link)
        return E_FAIL;
    }
  }

  // Then the elements, in the order of the items: each one after the one placed before it
  // when they go after the position.
  ComPtr<IXMLDOMNode> anchor = ElementOf(position);
  const bool before = IsBefore(where);
  for (PlannedItem& entry : planned) {
    ComPtr<IXMLDOMNode> placed;
    switch (entry.kind) {
      case PlannedItem::Kind::kFragment:
        hr = InsertElement(entry.element.Get(), nullptr, anchor.Get(), before);
        placed = entry.element;
        break;
      case PlannedItem::Kind::kParagraph:
        hr = CreateElement(entry.text, u"p", nullptr, anchor.Get(), before, &placed);
        break;
      case PlannedItem::Kind::kLink:
        // The element name must agree with what "nid" names, because BuildChildren picks the node
        // class by the name alone.
        hr = CreateElement(u"", DerivesFrom(entry.link.Get(), ZKEY_FLW) ? u"ZFlow" : u"ZObject",
                           entry.link.Get(), anchor.Get(), before, &placed);
        break;
    }
    if (FAILED(hr)) return hr;
    // Going before P, the anchor stays: X then Y, each placed directly before P, give X Y P. Going
    // after P it advances, giving P X Y; left in place it would give P Y X. Without an anchor
    // every item is appended, which keeps the order too.
    if (!before && anchor) anchor = placed;
  }
  return stop;
}

// Climbs from element to its ancestors. An item's list is its next sibling, not its child, so
// climbing from a nested item meets the list but never the item itself; both are therefore
// compared. The limit of 1024 steps is well above the 256 levels for which nodes are built.
template <class T, class... Extra>
bool ActivityElementNode<T, Extra...>::Contains(IXMLDOMNode* item, IXMLDOMNode* element) {
  if (!item || !element) return false;
  ComPtr<IXMLDOMNode> list;
  if (FAILED(ListOf(item, false, &list))) list.Reset();
  ComPtr<IXMLDOMNode> at(element);
  for (int depth = 0; at && depth <= 4 * kMaxActivityDepth; ++depth) {
    if (SameNode(at.Get(), item) || SameNode(at.Get(), list.Get())) return true;
    ComPtr<IXMLDOMNode> parent;
    if (at->get_parentNode(parent.Out()) != S_OK) break;
    at = std::move(parent);
  }
  return false;
}

// Copies first and deletes afterwards, so a failed insertion returns before any original is
// removed. Items moved as fragments end up with new keys, and nodes held by the caller still stand
// on the old elements.
template <class T, class... Extra>
HRESULT ActivityElementNode<T, Extra...>::MoveObjects(IZDgmObjects* objects, IZDgmObject* position,
                                                      LONG where) {
  if (!objects) return E_INVALIDARG;
  if (!this->content_) return node_body::NotBound();
  // A node moved under itself or under one of its own items would be removed together with
  // its copy.
  ComPtr<IXMLDOMNode> position_element = ElementOf(position);
  LONG count = 0;
  HRESULT hr = objects->get_Count(&count);
  if (FAILED(hr)) return hr;
  // Every item is checked before the first change. Both this node and the position are tested, so
  // using a moved item as its own position is refused as well. Items from outside an activity tree
  // have no element and pass.
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZDgmObject> item;
    if (FAILED(objects->get_Item(i, item.Out())) || !item) continue;
    ComPtr<IXMLDOMNode> moved = ElementOf(item.Get());
    if (Contains(moved.Get(), element_.Get()) || Contains(moved.Get(), position_element.Get()))
      return E_INVALIDARG;
  }
  hr = InsertObjects(objects, position, where);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZDgmObject> item;
    ComPtr<IZDgmNode> node;
    if (FAILED(objects->get_Item(i, item.Out())) || !item) continue;
    hr = item->QueryInterface(IidOf<IZDgmNode>(), node.OutVoid());
    if (FAILED(hr)) return hr;
    hr = node->DeleteObject();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Reorders siblings by having the parent move the given objects next to this node. All the checks
// of MoveObjects apply, so listing this node among the objects answers E_INVALIDARG.
template <class T, class... Extra>
HRESULT ActivityElementNode<T, Extra...>::SortObjects(IZDgmObjects* objects, LONG where) {
  if (!this->parent_) return ZRaise(ZDGM_E_NO_PARENT);
  ComPtr<IZDgmNode> parent;
  HRESULT hr = this->parent_->QueryInterface(IidOf<IZDgmNode>(), parent.OutVoid());
  if (FAILED(hr)) return hr;
  return parent->MoveObjects(objects, this->AsDgmObject(), where);
}

// The content does the removing, and the document is stored only once that has succeeded. The
// object comes from ElementObject, which a node class can override.
template <class T, class... Extra>
HRESULT ActivityElementNode<T, Extra...>::DeleteObject() {
  if (!this->content_) return node_body::NotBound();
  HRESULT hr = this->content_->RemoveElement(ElementObject(), element_.Get());
  if (FAILED(hr)) return hr;
  return SaveDocument();
}

// Counterpart of DeleteObject: the element is handed to the content again and the document stored.
// No position is given and PlaceItem is not called here.
template <class T, class... Extra>
HRESULT ActivityElementNode<T, Extra...>::RestoreObject() {
  if (!this->content_) return node_body::NotBound();
  HRESULT hr = this->content_->RestoreElement(ElementObject(), element_.Get());
  if (FAILED(hr)) return hr;
  return SaveDocument();
}

// The template's members are defined in this source file, so they have to be instantiated here for
// each node class. A further class built on this base needs its own line, or its users will not
// link.
template class ActivityElementNode<CZDgmTextNode, IZHierarchicalInfo>;
template class ActivityElementNode<CZDgmActivityObjectNode, IZHierarchicalInfo>;
template class ActivityElementNode<CZDgmActivityFlowNode, IZDgmFlow, IZHierarchicalInfo>;
template class ActivityElementNode<CZDgmActivityRootNode, IZDgmFlows>;
template class FlowPartImpl<CZDgmActivityFlowNode,
                            ActivityElementNode<CZDgmActivityFlowNode, IZDgmFlow, IZHierarchicalInfo>>;

// ---------------------------------------------------------------------------------------------
// The four classes

HRESULT STDMETHODCALLTYPE CZDgmTextNode::get_Text(BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!element_) return E_FAIL;
  return element_->get_text(value);
}

// Replaces the content of the paragraph's element only. Its nested items are untouched, because
// their list is a sibling of the element.
HRESULT STDMETHODCALLTYPE CZDgmTextNode::put_Text(BSTR value) {
  if (!element_) return E_FAIL;
  HRESULT hr = element_->put_text(value);
  if (FAILED(hr)) return hr;
  return SaveDocument();
}

HRESULT STDMETHODCALLTYPE CZDgmActivityObjectNode::get_UserObject(IZObject** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!object_) return E_FAIL;
  return object_->GetObject(ZMASK_CHILD, value);
}

// Finds the ends through the flow's parent, the connection, whose parent is the source and whose
// child is the target. With no flow object the node keeps the format "nothing" and the flow part
// is not set up.
void CZDgmActivityFlowNode::InitActivityFlow() {
  owns_ends_ = true;
  format_ = zlvDgmFlowNothing;
  IZObject* flow = object_.Get();
  if (!flow) return;
  ComPtr<IZObject> connection, source, target;
  if (FAILED(flow->GetObject(ZMASK_PARENT, connection.Out())) || !connection ||
      FAILED(connection->GetObject(ZMASK_PARENT, source.Out())) ||
      FAILED(connection->GetObject(ZMASK_CHILD, target.Out()))) {
    // A flow whose connection cannot be read shows without ends.
    SetErrorInfo(0, nullptr);
  } else {
    // The source is tested first, so a flow with the activity at both ends counts as outer.
    if (SameObject(source.Get(), activity_.Get())) format_ = zlvDgmFlowOuter;
    if (format_ == zlvDgmFlowNothing && SameObject(target.Get(), activity_.Get())) format_ = zlvDgmFlowInner;
    ComPtr<IZDgmObject> source_node, target_node;
    // The ends are set up independently: if one end node cannot be made, the other is still shown.
    if (SUCCEEDED(InitFlowEndNode(source.Get(), flow, content_.Get(), source.Get(), &source_node))) {
      SetSource(source_node.Get());
    }
    if (SUCCEEDED(InitFlowEndNode(target.Get(), flow, content_.Get(), target.Get(), &target_node))) {
      SetTarget(target_node.Get());
    }
  }
  // The format found above is kept across InitFlowPart and put back, so the direction relative to
  // this activity is what remains, whatever that call leaves in format_.
  const ZDgmFlowFormat format = format_;
  InitFlowPart(flow, content_.Get());
  format_ = format;
}

// A flow can be hidden through its object or through this item's key, and the higher level wins: 1
// by object and 2 by key give 2. If either cannot be read the call fails and the value stays 0.
HRESULT STDMETHODCALLTYPE CZDgmActivityFlowNode::get_HiddenLevel(SHORT* value) {
  if (!value) return E_POINTER;
  *value = 0;
  if (!content_) return node_body::NotBound();
  SHORT by_object = 0, by_key = 0;
  HRESULT hr = content_->GetHiddenLevel(flow_object_.Get(), &by_object);
  if (FAILED(hr)) return hr;
  hr = HiddenLevelByKey(nullptr, &by_key);
  if (FAILED(hr)) return hr;
  *value = by_object > by_key ? by_object : by_key;
  return S_OK;
}

// The result is cleared first and set last, so a failure at any step leaves it null and the partly
// built tree is released with made.
HRESULT CZDgmActivityRootNode::Build(IZObject* start, IZDgmSourcePrivate* content,
                                     ComPtr<IZDgmObject>* root) {
  root->Reset();
  if (!content) return node_body::NotBound();
  if (!start) return E_INVALIDARG;
  ComPtr<CZDgmActivityRootNode> made;
  HRESULT hr = CZDgmActivityRootNode::Create(&made);
  if (FAILED(hr)) return hr;
  // The root has no parent and no collection, and its object is the activity itself, the same one
  // Bind receives below.
  made->Link(nullptr, nullptr, 0, start, content);
  ComPtr<IZObjects> objects;
  hr = content->QueryObjects(IidOf<IZObjects>(), objects.OutVoid());
  if (FAILED(hr)) return hr;
  hr = NewContentDocument(&made->document_);
  if (FAILED(hr)) return hr;
  // A null stream is passed on as it is: LoadActivityDocument then makes an empty document, so an
  // activity without content still gets a root to insert into.
  ComPtr<IStream> stream;
  hr = ContentStream(start, &stream);
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMNode> element;
  hr = LoadActivityDocument(stream.Get(), made->document_.Get(), &element);
  if (FAILED(hr)) return hr;
  made->Bind(element.Get(), start);
  hr = made->BuildChildren(objects.Get(), 0);
  if (FAILED(hr)) return hr;
  *root = ComPtr<IZDgmObject>(made->AsDgmObject());
  return S_OK;
}

}  // namespace zelvo::zdiagram

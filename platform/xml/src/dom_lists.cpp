// Node lists (live children, snapshots) and the attribute map of an element.
#include "platform/com/enumerators.h"
#include "platform/sys/text.h"
#include "platform/xml/src/dom_private.h"

namespace zelvo::xml::dom {

namespace {

// Serves DOM node collections over libxml2 trees: child lists and attribute maps that read the
// tree at each call, and lists with fixed contents. The factories at the end build the three
// collection objects. The live classes take DomLock, find a raw libxml2 node by position or name
// and hand it to WrapNode, which yields the COM object for the caller. The fixed list wraps its
// nodes once, in Fill, and afterwards works from those held objects without going back to the
// tree. Each collection keeps its own cursor, which nextNode advances and reset returns to the
// start.
std::string Utf8Of(BSTR text) {
  return text ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : std::string();
}

// Wraps the nodes right away, so the enumerator holds a fixed set of objects even when it comes
// from a live list. If one node can't be wrapped, the call fails as a whole and the caller's
// pointer stays null.
HRESULT EnumerateNodes(const std::vector<xmlNodePtr>& nodes, IUnknown** enumerator) {
  if (!enumerator) return E_INVALIDARG;
  *enumerator = nullptr;
  EnumVariant::Items items;
  items.reserve(nodes.size());
  for (xmlNodePtr node : nodes) {
    ComPtr<IDispatch> object;
    HRESULT hr = WrapNode(node, object.Out());
    if (FAILED(hr)) return hr;
    Variant item;
    item.vt = VT_DISPATCH;
    // Detach passes the reference on to the variant; with Get, the ComPtr would release the same
    // reference at the end of the loop body.
    item.pdispVal = object.Detach();
    items.push_back(std::move(item));
  }
  return EnumVariant::Make(std::move(items), reinterpret_cast<IEnumVARIANT**>(enumerator));
}

/// The children of a node as they are at each call. The node is asked for its libxml2 node at
/// each call: a document's tree changes when it loads.
class ChildList final : public ComObject<ChildList, IXMLDOMNodeList> {
 public:
  explicit ChildList(xmlNodePtr parent) : first_parent_(parent) {}
  HRESULT FinalConstruct() {
    ComPtr<IUnknown> object;
    // The raw pointer is used only here, to obtain the parent's DOM object. Later calls go through
    // parent_, which holds a reference to that object and is asked for its current node.
    HRESULT hr = WrapNode(first_parent_, object.Out());
    if (FAILED(hr)) return hr;
    return object->QueryInterface(IidOf<IDomNodePrivate>(), parent_.OutVoid());
  }

  HRESULT STDMETHODCALLTYPE get_item(LONG index, IXMLDOMNode** item) override {
    if (!item) return E_INVALIDARG;
    *item = nullptr;
    DomLock lock;
    return WrapNode(At(index), item);
  }
  HRESULT STDMETHODCALLTYPE get_length(LONG* length) override {
    if (!length) return E_INVALIDARG;
    DomLock lock;
    // The count is reused until TreeEpoch changes. The initial -1 forces a first count even if the
    // epoch equals the zero that length_epoch_ starts with.
    if (length_epoch_ != TreeEpoch() || length_ < 0) {
      LONG count = 0;
      for (xmlNodePtr child = FirstChild(); child; child = child->next) ++count;
      length_ = count;
      length_epoch_ = TreeEpoch();
    }
    *length = length_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE nextNode(IXMLDOMNode** next) override {
    if (!next) return E_INVALIDARG;
    *next = nullptr;
    DomLock lock;
    // The cursor is a position, not a node, so it is looked up in the children as they are now. At
    // the end it doesn't move, so a child appended later is returned by the next call.
    xmlNodePtr node = At(cursor_);
    if (!node) return S_FALSE;
    ++cursor_;
    return WrapNode(node, next);
  }
  HRESULT STDMETHODCALLTYPE reset() override {
    DomLock lock;
    cursor_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get__newEnum(IUnknown** enumerator) override {
    DomLock lock;
    std::vector<xmlNodePtr> children;
    // The lock stays held until EnumerateNodes has wrapped these raw pointers, so the tree can't
    // change under them in between.
    for (xmlNodePtr child = FirstChild(); child; child = child->next) children.push_back(child);
    return EnumerateNodes(children, enumerator);
  }

 private:
  xmlNodePtr FirstChild() const {
    xmlNodePtr parent = parent_->XmlNode();
    return HasWalkableChildren(parent) ? parent->children : nullptr;
  }
  // Walking from the last position found, while no tree has changed, keeps a loop over the
  // items linear.
  xmlNodePtr At(LONG index) {
    // Returns null for a negative index or one past the last child.
    if (index < 0) return nullptr;
    xmlNodePtr child = FirstChild();
    LONG i = 0;
    // The saved position helps only when moving forward, since the walk follows next. With
    // position 3 saved, index 5 takes two steps from there, while index 2 starts again at the
    // first child.
    if (at_epoch_ == TreeEpoch() && at_node_ && at_index_ <= index) {
      child = at_node_;
      i = at_index_;
    }
    for (; child && i < index; ++i) child = child->next;
    // A walk past the end saves a null node: index 5 among three children stops with i at 3 and no
    // child. The at_node_ test above then makes the next call start from the first child.
    at_epoch_ = TreeEpoch();
    at_index_ = i;
    at_node_ = child;
    return child;
  }

  xmlNodePtr first_parent_;
  ComPtr<IDomNodePrivate> parent_;
  LONG cursor_ = 0;
  uint64_t at_epoch_ = 0;
  LONG at_index_ = 0;
  xmlNodePtr at_node_ = nullptr;
  uint64_t length_epoch_ = 0;
  LONG length_ = -1;
};

/// Nodes held as they were when the list was made.
class SnapshotList final : public ComObject<SnapshotList, IXMLDOMNodeList> {
 public:
  // Stores one reference per node, in the order given. On failure the items wrapped so far remain
  // in the list, so the caller has to discard it, as NewSnapshotList does.
  HRESULT Fill(const std::vector<xmlNodePtr>& nodes) {
    items_.reserve(nodes.size());
    for (xmlNodePtr node : nodes) {
      ComPtr<IXMLDOMNode> object;
      HRESULT hr = WrapNode(node, object.Out());
      if (FAILED(hr)) return hr;
      items_.push_back(std::move(object));
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_item(LONG index, IXMLDOMNode** item) override {
    if (!item) return E_INVALIDARG;
    *item = nullptr;
    // The negative test comes first because the cast would turn -1 into a huge unsigned value.
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) return S_FALSE;
    return items_[static_cast<size_t>(index)].CopyTo(item);
  }
  HRESULT STDMETHODCALLTYPE get_length(LONG* length) override {
    if (!length) return E_INVALIDARG;
    *length = static_cast<LONG>(items_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE nextNode(IXMLDOMNode** next) override {
    if (!next) return E_INVALIDARG;
    *next = nullptr;
    if (cursor_ >= items_.size()) return S_FALSE;
    return items_[cursor_++].CopyTo(next);
  }
  HRESULT STDMETHODCALLTYPE reset() override {
    cursor_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get__newEnum(IUnknown** enumerator) override {
    if (!enumerator) return E_INVALIDARG;
    EnumVariant::Items items;
    for (const ComPtr<IXMLDOMNode>& node : items_) {
      Variant item;
      item.vt = VT_DISPATCH;
      item.pdispVal = node.Get();
      // Get adds no reference, so the variant needs one of its own beside the one the list keeps.
      node->AddRef();
      items.push_back(std::move(item));
    }
    return EnumVariant::Make(std::move(items), reinterpret_cast<IEnumVARIANT**>(enumerator));
  }

 private:
  std::vector<ComPtr<IXMLDOMNode>> items_;
  size_t cursor_ = 0;
};

/// The attributes of an element as they are at each call.
class AttributeMap final : public ComObject<AttributeMap, IXMLDOMNamedNodeMap> {
 public:
  // Only elements have attribute maps, and an element's object stays bound to its node.
  explicit AttributeMap(xmlNodePtr element) : element_(element) {}
  // Holds the element's DOM object for the life of the map. The other methods rely on this when
  // they use element_ directly instead of asking for the node again, as ChildList does.
  HRESULT FinalConstruct() { return WrapNode(element_, keep_.Out()); }

  HRESULT STDMETHODCALLTYPE getNamedItem(BSTR name, IXMLDOMNode** item) override {
    if (!item) return E_INVALIDARG;
    *item = nullptr;
    DomLock lock;
    // The cast works because libxml2 lays out xmlAttr with the same leading fields as xmlNode,
    // including the type that tells them apart.
    return WrapNode(reinterpret_cast<xmlNodePtr>(FindAttribute(element_, Utf8Of(name))), item);
  }
  HRESULT STDMETHODCALLTYPE setNamedItem(IXMLDOMNode* item, IXMLDOMNode** out) override {
    if (out) *out = nullptr;
    DomLock lock;
    xmlNodePtr attr = NodeOf(item);
    if (!attr) return E_INVALIDARG;
    xmlNodePtr replaced = nullptr;
    HRESULT hr = SetAttributeNode(element_, attr, &replaced);
    // Runs before the result is checked, so a displaced attribute is dealt with on failure too.
    if (replaced) FreeIfUnused(replaced);
    if (FAILED(hr)) return hr;
    if (out) {
      *out = item;
      // The caller gets back the very object it passed in, and out needs a reference separate from
      // the caller's own.
      item->AddRef();
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE removeNamedItem(BSTR name, IXMLDOMNode** removed) override {
    DomLock lock;
    return Remove(FindAttribute(element_, Utf8Of(name)), removed);
  }
  HRESULT STDMETHODCALLTYPE get_item(LONG index, IXMLDOMNode** item) override {
    if (!item) return E_INVALIDARG;
    *item = nullptr;
    DomLock lock;
    return WrapNode(reinterpret_cast<xmlNodePtr>(At(index)), item);
  }
  HRESULT STDMETHODCALLTYPE get_length(LONG* length) override {
    if (!length) return E_INVALIDARG;
    DomLock lock;
    LONG count = 0;
    // Only the properties chain is counted. libxml2 keeps namespace declarations apart, in nsDef,
    // so they add nothing here.
    for (xmlAttrPtr attr = element_->properties; attr; attr = attr->next) ++count;
    *length = count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getQualifiedItem(BSTR base_name, BSTR namespace_uri,
                                             IXMLDOMNode** item) override {
    if (!item) return E_INVALIDARG;
    *item = nullptr;
    DomLock lock;
    return WrapNode(reinterpret_cast<xmlNodePtr>(FindQualified(base_name, namespace_uri)), item);
  }
  HRESULT STDMETHODCALLTYPE removeQualifiedItem(BSTR base_name, BSTR namespace_uri,
                                                IXMLDOMNode** removed) override {
    DomLock lock;
    return Remove(FindQualified(base_name, namespace_uri), removed);
  }
  HRESULT STDMETHODCALLTYPE nextNode(IXMLDOMNode** next) override {
    if (!next) return E_INVALIDARG;
    *next = nullptr;
    DomLock lock;
    xmlAttrPtr attr = At(cursor_);
    if (!attr) return S_FALSE;
    ++cursor_;
    return WrapNode(reinterpret_cast<xmlNodePtr>(attr), next);
  }
  HRESULT STDMETHODCALLTYPE reset() override {
    DomLock lock;
    cursor_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get__newEnum(IUnknown** enumerator) override {
    DomLock lock;
    std::vector<xmlNodePtr> attributes;
    for (xmlAttrPtr attr = element_->properties; attr; attr = attr->next)
      attributes.push_back(reinterpret_cast<xmlNodePtr>(attr));
    return EnumerateNodes(attributes, enumerator);
  }

 private:
  // Walks from the first attribute at each call, with no saved position: index 2 follows next
  // twice. Returns null for a negative index or one past the end.
  xmlAttrPtr At(LONG index) const {
    if (index < 0) return nullptr;
    xmlAttrPtr attr = element_->properties;
    for (LONG i = 0; attr && i < index; ++i) attr = attr->next;
    return attr;
  }
  // Matches on local name and namespace URI together; the prefix plays no part. Returns the first
  // match, or null.
  xmlAttrPtr FindQualified(BSTR base_name, BSTR namespace_uri) const {
    std::string local = Utf8Of(base_name);
    std::string uri = Utf8Of(namespace_uri);
    for (xmlAttrPtr attr = element_->properties; attr; attr = attr->next) {
      std::string_view href = attr->ns && attr->ns->href ? reinterpret_cast<const char*>(attr->ns->href) : "";
      if (href == uri && xmlStrEqual(attr->name, BAD_CAST local.c_str())) return attr;
    }
    return nullptr;
  }
  // Shared by both remove methods, which call it with the lock held. A null attr means the lookup
  // found nothing and gives S_FALSE, with removed set to null if it was supplied.
  HRESULT Remove(xmlAttrPtr attr, IXMLDOMNode** removed) {
    if (removed) *removed = nullptr;
    if (!attr) return S_FALSE;
    auto* node = reinterpret_cast<xmlNodePtr>(attr);
    DetachNode(node);
    // Wrapping has to come before FreeIfUnused: the caller's object must exist by then, or the
    // node could be freed before it is returned. Without an out pointer nothing is wrapped. The
    // node must not be touched after the next line.
    HRESULT hr = removed ? WrapNode(node, removed) : S_OK;
    FreeIfUnused(node);
    return hr;
  }

  xmlNodePtr element_;
  ComPtr<IXMLDOMNode> keep_;
  LONG cursor_ = 0;
};

}  // namespace

HRESULT NewChildList(xmlNodePtr parent, IXMLDOMNodeList** list) {
  return ChildList::CreateInstance(nullptr, IidOf<IXMLDOMNodeList>(), reinterpret_cast<void**>(list), parent);
}

// The nodes must stay valid until this returns; from then on the list relies on the objects it
// holds.
HRESULT NewSnapshotList(const std::vector<xmlNodePtr>& nodes, IXMLDOMNodeList** list) {
  if (!list) return E_INVALIDARG;
  *list = nullptr;
  // Held as the concrete class because Fill isn't part of IXMLDOMNodeList. If Fill fails, the
  // ComPtr drops the partly filled list and the caller's pointer stays null.
  ComPtr<SnapshotList> created;
  HRESULT hr = SnapshotList::Create(&created);
  if (FAILED(hr)) return hr;
  hr = created->Fill(nodes);
  if (FAILED(hr)) return hr;
  *list = created.Detach();
  return S_OK;
}

// The node must be an element, because the map reads its properties field without checking the
// type.
HRESULT NewAttributeMap(xmlNodePtr element, IXMLDOMNamedNodeMap** map) {
  return AttributeMap::CreateInstance(nullptr, IidOf<IXMLDOMNamedNodeMap>(), reinterpret_cast<void**>(map),
                                      element);
}

}  // namespace zelvo::xml::dom

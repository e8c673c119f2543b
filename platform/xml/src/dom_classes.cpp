// The node classes: one per kind of node, each adding its own interface's members to the
// shared node members.
#include "platform/sys/text.h"
#include "platform/xml/src/dom_private.h"

namespace zelvo::xml::dom {

namespace {

// Puts a COM face on libxml2 nodes, one class for each node kind it handles. CreateNodeObject
// picks the class from the node's type and Make builds it, handing the caller one counted
// reference. The methods take DomLock before they touch the tree, since the objects work on shared
// libxml2 nodes and not on copies. Text crosses the border in both directions: callers use UTF-16
// BSTRs, the tree holds UTF-8. Offsets count UTF-16 units, so an edit converts the whole content,
// changes the copy and writes it back.
constexpr LCID kXmlLcid = 0x0409;

// A null BSTR counts as an empty string, as is usual in COM. The length comes from SysStringLen,
// so a null character inside the text does not end it.
std::string Utf8Of(BSTR text) {
  return text ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : std::string();
}

// Gives the text an attribute takes from a caller's value: empty and null variants become an empty
// string, the rest goes through the variant conversion, so a VT_I4 of 42 gives "42". When the
// conversion fails, *utf8 is left as it was.
HRESULT VariantToUtf8(const VARIANT& value, std::string* utf8) {
  const VARIANT* v = &value;
  // Script callers may pass a variable by reference, so one level of that is unwrapped before the
  // type is looked at.
  if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  if (v->vt == VT_EMPTY || v->vt == VT_NULL) {
    utf8->clear();
    return S_OK;
  }
  Variant text;
  // The fixed locale keeps the text of numbers and dates from changing with the settings of the
  // machine.
  HRESULT hr = VariantChangeTypeEx(&text, v, kXmlLcid, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  *utf8 = Utf8Of(text.bstrVal);
  return S_OK;
}

// The type is set after the string exists, so on failure the variant stays as the caller prepared
// it. On success the caller owns the string.
HRESULT StringVariant(std::string_view utf8, VARIANT* out) {
  BSTR text = nullptr;
  HRESULT hr = ReturnString(utf8, &text);
  if (FAILED(hr)) return hr;
  out->vt = VT_BSTR;
  out->bstrVal = text;
  return S_OK;
}

// UTF-16 offsets into a node's content.
class Utf16Content {
 public:
  // libxml2 may hold a null content pointer for an empty node. The text is a copy, and changes to
  // it reach the node when a caller passes it to SetNodeContent.
  explicit Utf16Content(xmlNodePtr node)
      : text_(Utf8ToUtf16(node->content ? reinterpret_cast<const char*>(node->content) : "")) {}
  std::u16string& text() { return text_; }
  // An offset equal to the length is valid and names the end of the text. The count may run past
  // the end, because Clamp cuts it. The sign test comes first, as a negative offset would turn
  // into a huge size_t.
  bool ValidRange(LONG offset, LONG count) const {
    return offset >= 0 && count >= 0 && static_cast<size_t>(offset) <= text_.size();
  }
  // Needs a range that ValidRange accepted, or the subtraction would wrap. With "hello", offset 3
  // and count 10 the result is min(10, 5 - 3) = 2.
  size_t Clamp(LONG offset, LONG count) const {
    return std::min<size_t>(static_cast<size_t>(count), text_.size() - static_cast<size_t>(offset));
  }

 private:
  std::u16string text_;
};

/// Text, CDATA sections and comments.
template <class T, class I>
class CharacterDataNode : public BoundNode<T, I> {
 public:
  using BoundNode<T, I>::BoundNode;

  HRESULT STDMETHODCALLTYPE get_data(BSTR* data) override {
    DomLock lock;
    return ReturnString(TextContent(this->Self()), data);
  }
  HRESULT STDMETHODCALLTYPE put_data(BSTR data) override {
    DomLock lock;
    SetNodeContent(this->Self(), Utf8Of(data));
    return S_OK;
  }
  // Counts UTF-16 units, so a character outside the basic plane adds 2, whatever its size in
  // UTF-8.
  HRESULT STDMETHODCALLTYPE get_length(LONG* length) override {
    if (!length) return E_INVALIDARG;
    DomLock lock;
    Utf16Content content(this->Self());
    *length = static_cast<LONG>(content.text().size());
    return S_OK;
  }
  // With "hello", offset 1 and count 3 give "ell". Offset 5 gives an empty string and S_OK, while
  // offset 6 is refused.
  HRESULT STDMETHODCALLTYPE substringData(LONG offset, LONG count, BSTR* data) override {
    if (!data) return E_INVALIDARG;
    *data = nullptr;
    DomLock lock;
    Utf16Content content(this->Self());
    if (!content.ValidRange(offset, count)) return E_INVALIDARG;
    std::u16string_view part =
        std::u16string_view(content.text()).substr(offset, content.Clamp(offset, count));
    *data = SysAllocStringLen(part.data(), static_cast<UINT>(part.size()));
    // Even an empty part gets an allocated BSTR, so null here means that memory ran out.
    return *data ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE appendData(BSTR data) override {
    DomLock lock;
    Utf16Content content(this->Self());
    if (data) content.text().append(data, SysStringLen(data));
    SetNodeContent(this->Self(), Utf16ToUtf8(content.text()));
    return S_OK;
  }
  // Passing a count of 0 reduces the range check to the offset. An offset equal to the length
  // appends, and null data inserts nothing.
  HRESULT STDMETHODCALLTYPE insertData(LONG offset, BSTR data) override {
    DomLock lock;
    Utf16Content content(this->Self());
    if (!content.ValidRange(offset, 0)) return E_INVALIDARG;
    if (data) content.text().insert(static_cast<size_t>(offset), data, SysStringLen(data));
    SetNodeContent(this->Self(), Utf16ToUtf8(content.text()));
    return S_OK;
  }
  // Deleting is replacing with nothing. The lock and the range check are those of replaceData.
  HRESULT STDMETHODCALLTYPE deleteData(LONG offset, LONG count) override {
    return replaceData(offset, count, nullptr);
  }
  // Cuts count units at offset and puts data in their place; the two lengths may differ. With
  // "hello", offset 1, count 3 and "ipp" the content becomes "hippo". Null data just deletes.
  HRESULT STDMETHODCALLTYPE replaceData(LONG offset, LONG count, BSTR data) override {
    DomLock lock;
    Utf16Content content(this->Self());
    if (!content.ValidRange(offset, count)) return E_INVALIDARG;
    content.text().replace(static_cast<size_t>(offset), content.Clamp(offset, count),
                           data ? std::u16string_view(data, SysStringLen(data)) : std::u16string_view());
    SetNodeContent(this->Self(), Utf16ToUtf8(content.text()));
    return S_OK;
  }
};

/// Text and CDATA sections.
template <class T, class I>
class TextNode : public CharacterDataNode<T, I> {
 public:
  using CharacterDataNode<T, I>::CharacterDataNode;

  // Cuts the node at offset: it keeps the front, and a new node of the same kind takes the rest
  // and follows it. "hello" split at 2 gives "he" and "llo". An offset at either end is allowed
  // and leaves one of the two empty.
  HRESULT STDMETHODCALLTYPE splitText(LONG offset, IXMLDOMText** rest) override {
    if (rest) *rest = nullptr;
    DomLock lock;
    xmlNodePtr node = this->Self();
    Utf16Content content(node);
    if (!content.ValidRange(offset, 0)) return E_INVALIDARG;
    // Both halves are computed from the copy before the tree changes, so shortening the node below
    // cannot disturb the tail.
    std::string tail = Utf16ToUtf8(std::u16string_view(content.text()).substr(static_cast<size_t>(offset)));
    std::string head =
        Utf16ToUtf8(std::u16string_view(content.text()).substr(0, static_cast<size_t>(offset)));
    const auto* tail_chars = reinterpret_cast<const xmlChar*>(tail.data());
    // A CDATA section must split into two CDATA sections, or the second half would be written out
    // as escaped text.
    xmlNodePtr split = node->type == XML_CDATA_SECTION_NODE
                           ? xmlNewCDataBlock(node->doc, tail_chars, static_cast<int>(tail.size()))
                           : xmlNewDocTextLen(node->doc, tail_chars, static_cast<int>(tail.size()));
    // Nothing has been changed up to here, so a failed allocation leaves the node whole.
    if (!split) return E_OUTOFMEMORY;
    SetNodeContent(node, head);
    // A node without a parent can be split too. The tail then has no parent either, and the caller
    // reaches it through rest.
    if (node->parent) InsertChild(node->parent, split, node->next);
    ComPtr<IXMLDOMText> result;
    HRESULT hr = WrapNode(split, result.Out());
    if (FAILED(hr)) {
      FreeIfUnused(split);
      return hr;
    }
    if (rest) *rest = result.Detach();
    return S_OK;
  }
};

class DomText final : public TextNode<DomText, IXMLDOMText> {
 public:
  using TextNode::TextNode;
};

class DomCData final : public TextNode<DomCData, IXMLDOMCDATASection> {
 public:
  using TextNode::TextNode;
};

class DomComment final : public CharacterDataNode<DomComment, IXMLDOMComment> {
 public:
  using CharacterDataNode::CharacterDataNode;
};

// libxml2 keeps namespace declarations apart from an element's attributes, while callers see both
// as attributes. Methods that take a name such as "xmlns:a" therefore have to treat the two stores
// separately.
class DomElement final : public BoundNode<DomElement, IXMLDOMElement> {
 public:
  using BoundNode::BoundNode;

  HRESULT STDMETHODCALLTYPE get_tagName(BSTR* name) override {
    DomLock lock;
    return ReturnString(QualifiedName(Self()), name);
  }
  // A missing attribute gives VT_NULL and S_FALSE, which lets callers tell it from one with an
  // empty value.
  HRESULT STDMETHODCALLTYPE getAttribute(BSTR name, VARIANT* value) override {
    if (!value) return E_INVALIDARG;
    VariantInit(value);
    DomLock lock;
    std::string qname = Utf8Of(name);
    std::string uri;
    // Declarations are asked first, since they are not in the attribute list that FindAttribute
    // stands for.
    if (GetNamespaceDeclaration(Self(), qname, &uri) == S_OK) return StringVariant(uri, value);
    xmlAttrPtr attr = FindAttribute(Self(), qname);
    if (!attr) {
      value->vt = VT_NULL;
      return S_FALSE;
    }
    return StringVariant(TextContent(reinterpret_cast<xmlNodePtr>(attr)), value);
  }
  HRESULT STDMETHODCALLTYPE setAttribute(BSTR name, VARIANT value) override {
    DomLock lock;
    std::string text;
    // The value is converted before the element is touched, so one that has no text form changes
    // nothing.
    HRESULT hr = VariantToUtf8(value, &text);
    if (FAILED(hr)) return hr;
    return SetAttributeValue(Self(), Utf8Of(name), text);
  }
  HRESULT STDMETHODCALLTYPE removeAttribute(BSTR name) override {
    DomLock lock;
    std::string qname = Utf8Of(name);
    // The colon is part of the test, so an ordinary attribute called "xmlnsfoo" is not taken for a
    // declaration.
    if (qname == "xmlns" || qname.starts_with("xmlns:")) return RemoveNamespaceDeclaration(Self(), qname);
    xmlAttrPtr attr = FindAttribute(Self(), qname);
    if (!attr) return S_FALSE;
    RemoveNode(reinterpret_cast<xmlNodePtr>(attr));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getAttributeNode(BSTR name, IXMLDOMAttribute** attribute) override {
    if (!attribute) return E_INVALIDARG;
    *attribute = nullptr;
    DomLock lock;
    return WrapNode(reinterpret_cast<xmlNodePtr>(FindAttribute(Self(), Utf8Of(name))), attribute);
  }
  // Puts the attribute on this element and hands back the one it displaced. When nothing was
  // displaced, *replaced stays null and the result is that of SetAttributeNode.
  HRESULT STDMETHODCALLTYPE setAttributeNode(IXMLDOMAttribute* attribute,
                                             IXMLDOMAttribute** replaced) override {
    if (replaced) *replaced = nullptr;
    DomLock lock;
    xmlNodePtr attr = NodeOf(attribute);
    if (!attr) return E_INVALIDARG;
    xmlNodePtr old = nullptr;
    HRESULT hr = SetAttributeNode(Self(), attr, &old);
    if (FAILED(hr) || !old) return hr;
    // The old attribute is wrapped before FreeIfUnused sees it, so the new reference counts as a
    // use. If the caller did not ask for it and nobody else holds it, it goes away.
    if (replaced) hr = WrapNode(old, replaced);
    FreeIfUnused(old);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE removeAttributeNode(IXMLDOMAttribute* attribute,
                                                IXMLDOMAttribute** removed) override {
    if (removed) *removed = nullptr;
    DomLock lock;
    xmlNodePtr attr = NodeOf(attribute);
    // The parent test refuses an attribute of another element, which would otherwise be taken off
    // its real owner.
    if (!attr || attr->type != XML_ATTRIBUTE_NODE || attr->parent != Self()) return E_INVALIDARG;
    // The node is detached and not removed, because the caller's object still stands for it.
    DetachNode(attr);
    if (removed) {
      *removed = attribute;
      // The same object comes back as the result, so the caller gets a second reference to
      // release.
      attribute->AddRef();
    }
    return S_OK;
  }
  // The matches are collected now, under the lock, and the list is built from that result.
  HRESULT STDMETHODCALLTYPE getElementsByTagName(BSTR name, IXMLDOMNodeList** elements) override {
    if (!elements) return E_INVALIDARG;
    DomLock lock;
    return NewSnapshotList(ElementsByTagName(Self(), Utf8Of(name)), elements);
  }
  HRESULT STDMETHODCALLTYPE normalize() override {
    DomLock lock;
    NormalizeText(Self());
    return S_OK;
  }
};

// In libxml2 an attribute's value lives in child nodes and not in a content field. That is why
// put_value replaces the children where the other classes call SetNodeContent.
class DomAttribute final : public BoundNode<DomAttribute, IXMLDOMAttribute> {
 public:
  using BoundNode::BoundNode;

  HRESULT STDMETHODCALLTYPE get_name(BSTR* name) override {
    DomLock lock;
    return ReturnString(QualifiedName(Self()), name);
  }
  HRESULT STDMETHODCALLTYPE get_value(VARIANT* value) override {
    if (!value) return E_INVALIDARG;
    VariantInit(value);
    DomLock lock;
    return StringVariant(TextContent(Self()), value);
  }
  HRESULT STDMETHODCALLTYPE put_value(VARIANT value) override {
    DomLock lock;
    std::string text;
    HRESULT hr = VariantToUtf8(value, &text);
    if (FAILED(hr)) return hr;
    ReplaceChildrenWithText(Self(), text);
    return S_OK;
  }
};

// libxml2 stores the target as the node's name and the data as its content, so put_data leaves the
// target alone.
class DomProcessingInstruction final
    : public BoundNode<DomProcessingInstruction, IXMLDOMProcessingInstruction> {
 public:
  using BoundNode::BoundNode;

  HRESULT STDMETHODCALLTYPE get_target(BSTR* target) override {
    DomLock lock;
    return ReturnString(Self()->name ? reinterpret_cast<const char*>(Self()->name) : "", target);
  }
  HRESULT STDMETHODCALLTYPE get_data(BSTR* data) override {
    DomLock lock;
    return ReturnString(TextContent(Self()), data);
  }
  HRESULT STDMETHODCALLTYPE put_data(BSTR data) override {
    DomLock lock;
    SetNodeContent(Self(), Utf8Of(data));
    return S_OK;
  }
};

class DomFragment final : public BoundNode<DomFragment, IXMLDOMDocumentFragment> {
 public:
  using BoundNode::BoundNode;
};

class DomEntityReference final : public BoundNode<DomEntityReference, IXMLDOMEntityReference> {
 public:
  using BoundNode::BoundNode;
};

class DomDocumentType final : public BoundNode<DomDocumentType, IXMLDOMDocumentType> {
 public:
  using BoundNode::BoundNode;

  HRESULT STDMETHODCALLTYPE get_name(BSTR* name) override {
    DomLock lock;
    return ReturnString(Self()->name ? reinterpret_cast<const char*>(Self()->name) : "", name);
  }
  // Entity and notation maps are not offered. The out pointer is still cleared, so a caller that
  // ignores the result does not use a stale one.
  HRESULT STDMETHODCALLTYPE get_entities(IXMLDOMNamedNodeMap** entities) override {
    if (entities) *entities = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_notations(IXMLDOMNamedNodeMap** notations) override {
    if (notations) *notations = nullptr;
    return E_NOTIMPL;
  }
};

// The object is built in a ComPtr, which drops its reference on return. The AddRef on the identity
// pointer is what keeps the object alive for the caller.
template <class T>
HRESULT Make(xmlNodePtr node, IUnknown** object) {
  ComPtr<T> created;
  HRESULT hr = T::Create(&created, node);
  if (FAILED(hr)) return hr;
  *object = created->identity();
  (*object)->AddRef();
  return S_OK;
}

}  // namespace

// Gives the caller one reference to a new object for the node. Document nodes are not among the
// cases, as a DomDocument stands for its own tree; they and other kinds end in E_FAIL with a null
// pointer.
HRESULT CreateNodeObject(xmlNodePtr node, IUnknown** object) {
  *object = nullptr;
  switch (node->type) {
    case XML_ELEMENT_NODE:
      return Make<DomElement>(node, object);
    case XML_ATTRIBUTE_NODE:
      return Make<DomAttribute>(node, object);
    case XML_TEXT_NODE:
      return Make<DomText>(node, object);
    case XML_CDATA_SECTION_NODE:
      return Make<DomCData>(node, object);
    case XML_COMMENT_NODE:
      return Make<DomComment>(node, object);
    case XML_PI_NODE:
      return Make<DomProcessingInstruction>(node, object);
    case XML_DOCUMENT_FRAG_NODE:
      return Make<DomFragment>(node, object);
    case XML_ENTITY_REF_NODE:
      return Make<DomEntityReference>(node, object);
    case XML_DTD_NODE:
      return Make<DomDocumentType>(node, object);
    default:
      return E_FAIL;
  }
}

}  // namespace zelvo::xml::dom

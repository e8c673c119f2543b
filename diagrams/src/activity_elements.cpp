/*
 * Reads and edits activity documents in the XML DOM, where an item is an element with a "key" and
 * often a "nid", and its sub-items sit in a blockquote element that directly follows it as a
 * sibling. LoadActivityDocument yields the root element; NewItemElement makes a detached item, and
 * PlaceItem puts it into the list of an owner, which ListOf finds or creates. FragmentXml writes
 * an item with its list as text, and LoadFragment turns such text back into an item with new keys.
 * FindObjectByNid leads from an element to its object. The functions share no state: results
 * travel through out parameters, which are cleared before the work starts.
 */
#include "diagrams/src/activity_elements.h"

#include <vector>

#include "common/shared/zshared.h"
#include "diagrams/src/content_document.h"
#include "diagrams/src/vision_document.h"
#include "platform/com/guid.h"
#include "platform/com/stream.h"
#include "platform/com/variant.h"

namespace zelvo::zdiagram {

namespace {

// A null BSTR counts as an empty string. The length comes from the BSTR itself, so embedded zero
// characters are kept.
std::u16string Text(BSTR text) {
  return text ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

bool IsHex(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

ComPtr<IXMLDOMNode> NextSibling(IXMLDOMNode* node) {
  ComPtr<IXMLDOMNode> next;
  // The DOM answers S_FALSE, a success code, when there is no sibling. Comparing with S_OK turns
  // that and real failures into null, which ends the callers' loops.
  if (node->get_nextSibling(next.Out()) != S_OK) next.Reset();
  return next;
}

ComPtr<IXMLDOMNode> ParentOf(IXMLDOMNode* node) {
  ComPtr<IXMLDOMNode> parent;
  if (node->get_parentNode(parent.Out()) != S_OK) parent.Reset();
  return parent;
}

/// The first element child of node named upper_name (any case); null when there is none.
ComPtr<IXMLDOMNode> FirstElementNamed(IXMLDOMNode* node, std::u16string_view upper_name) {
  ComPtr<IXMLDOMNode> child;
  if (node->get_firstChild(child.Out()) != S_OK) return {};
  while (child) {
    if (IsElementNamed(child.Get(), upper_name)) return child;
    child = NextSibling(child.Get());
  }
  return {};
}

// Without a reference the node goes to the end. Both DOM calls move a node that already has a
// parent, so callers need not remove it first.
HRESULT InsertAt(IXMLDOMNode* parent, IXMLDOMNode* node, IXMLDOMNode* reference) {
  if (!reference) return parent->appendChild(node, nullptr);
  return parent->insertBefore(node, Variant(static_cast<IUnknown*>(reference)), nullptr);
}

}  // namespace

// Two interface pointers to one COM object may differ, but its IUnknown pointer is the same each
// time it is asked for, so those are compared. Null equals nothing, not even another null, and
// PlaceItem relies on that when it has no reference or no sub-list.
bool SameNode(IXMLDOMNode* a, IXMLDOMNode* b) {
  if (!a || !b) return false;
  ComPtr<IUnknown> ua, ub;
  a->QueryInterface(IidOf<IUnknown>(), ua.OutVoid());
  b->QueryInterface(IidOf<IUnknown>(), ub.OutVoid());
  return ua && ua.Get() == ub.Get();
}

// Only the name of the node is folded, so upper_name must already be in folded form, such as
// u"BLOCKQUOTE". A null node gives false, which lets callers pass a sibling that may not exist.
bool IsElementNamed(IXMLDOMNode* node, std::u16string_view upper_name) {
  if (!node) return false;
  DOMNodeType type = NODE_INVALID;
  if (FAILED(node->get_nodeType(&type)) || type != NODE_ELEMENT) return false;
  Bstr name;
  if (FAILED(node->get_nodeName(name.Out()))) return false;
  return FoldKey(Text(name.Get())) == upper_name;
}

// Treats a missing attribute as an error and raises ZDGM_E_NO_ATTRIBUTE with its name. Use it
// where the attribute is required; GetBoolAttribute accepts its absence.
HRESULT GetAttributeNode(IXMLDOMNode* element, const char16_t* name, ComPtr<IXMLDOMNode>* attribute) {
  attribute->Reset();
  ComPtr<IXMLDOMNamedNodeMap> attributes;
  if (element && element->get_attributes(attributes.Out()) == S_OK && attributes &&
      attributes->getNamedItem(Bstr(name).Get(), attribute->Out()) == S_OK && *attribute) {
    return S_OK;
  }
  attribute->Reset();
  return ZRaise(ZDGM_E_NO_ATTRIBUTE, name);
}

// A missing attribute, or a null element, reads as false with S_OK. A failure is returned only
// when an attribute is present and its value cannot be read or converted to a boolean; the result
// is then still false.
HRESULT GetBoolAttribute(IXMLDOMNode* element, const char16_t* name, VARIANT_BOOL* value) {
  if (!value) return E_POINTER;
  *value = VARIANT_FALSE;
  ComPtr<IXMLDOMNamedNodeMap> attributes;
  ComPtr<IXMLDOMNode> attribute;
  if (!element || element->get_attributes(attributes.Out()) != S_OK || !attributes ||
      attributes->getNamedItem(Bstr(name).Get(), attribute.Out()) != S_OK || !attribute) {
    return S_OK;
  }
  Variant typed;
  HRESULT hr = attribute->get_nodeTypedValue(&typed);
  if (FAILED(hr)) return hr;
  Variant as_bool;
  hr = VariantChangeType(&as_bool, &typed, 0, VT_BOOL);
  if (FAILED(hr)) return hr;
  *value = as_bool.boolVal;
  return S_OK;
}

HRESULT SetBoolAttribute(IXMLDOMNode* element, const char16_t* name, LONG value) {
  if (!element) return E_INVALIDARG;
  // Only the low 16 bits count, and they must equal VARIANT_TRUE, which is -1. So -1 and 0xFFFF
  // are written as true, while 0 and also 1 are written as false.
  Variant written(static_cast<bool>((value & 0xFFFF) == 0xFFFF));
  ComPtr<IXMLDOMNamedNodeMap> attributes;
  ComPtr<IXMLDOMNode> attribute;
  // An existing attribute gets its new value in place; otherwise setAttribute creates it.
  if (element->get_attributes(attributes.Out()) == S_OK && attributes &&
      attributes->getNamedItem(Bstr(name).Get(), attribute.Out()) == S_OK && attribute) {
    return attribute->put_nodeValue(written);
  }
  ComPtr<IXMLDOMElement> as_element;
  HRESULT hr = element->QueryInterface(IidOf<IXMLDOMElement>(), as_element.OutVoid());
  if (FAILED(hr)) return hr;
  return as_element->setAttribute(Bstr(name).Get(), written);
}

// The caller owns the returned string and frees it. A missing key is an error, and the result is
// then null.
HRESULT GetKey(IXMLDOMNode* element, BSTR* key) {
  if (!key) return E_POINTER;
  *key = nullptr;
  ComPtr<IXMLDOMNode> attribute;
  HRESULT hr = GetAttributeNode(element, u"key", &attribute);
  if (FAILED(hr)) return hr;
  return attribute->get_text(key);
}

// Accepts three forms: a GUID in braces, a key text that starts with a dot, and 32 hex digits
// without separators. A GUID with dashes but no braces is refused. Returns false for the rest,
// including empty text.
bool ParseNid(std::u16string_view text, ZID* id) {
  *id = ZID{};
  if (text.empty()) return false;
  if (text.front() == u'{') {
    // Two braces, 32 digits and four dashes make 38 characters.
    if (text.size() != 38) return false;
    // A string_view need not end in a zero, and CLSIDFromString reads up to one, so the text is
    // copied first. The other two forms do the same.
    std::u16string braced(text);
    return SUCCEEDED(CLSIDFromString(braced.c_str(), id));
  }
  if (text.front() == u'.') {
    std::string narrow;
    for (char16_t c : text) {
      // Refused before narrowing, because the cast would keep only the low byte: U+0141 would
      // become 0x41, the letter A, and a wrong key could pass the test.
      if (c > 0x7F) return false;
      narrow.push_back(static_cast<char>(c));
    }
    if (!ZIdIsKeyText(narrow.c_str())) return false;
    std::u16string key(text);
    ZIdFromText(key.c_str(), id);
    return true;
  }
  if (text.size() != 32) return false;
  for (char16_t c : text) {
    if (!IsHex(c)) return false;
  }
  std::u16string digits(text);
  ZIdFromText(digits.c_str(), id);
  return true;
}

// Two errors tell the cases apart: ZDGM_E_NO_ATTRIBUTE when the element has no nid, and
// ZDGM_E_NID_NOT_FOUND with the text when it is there but cannot be parsed.
HRESULT ReadNid(IXMLDOMNode* element, ZID* id) {
  if (!id) return E_POINTER;
  *id = ZID{};
  ComPtr<IXMLDOMNode> attribute;
  HRESULT hr = GetAttributeNode(element, u"nid", &attribute);
  if (FAILED(hr)) return hr;
  Bstr text;
  hr = attribute->get_text(text.Out());
  if (FAILED(hr)) return hr;
  const std::u16string nid = Text(text.Get());
  if (!ParseNid(nid, id)) return ZRaise(ZDGM_E_NID_NOT_FOUND, nid.c_str());
  return S_OK;
}

// On S_OK the caller owns a reference to the object. The nid is read before the collection is
// tested, so an element without a valid nid reports that error even when objects is null.
HRESULT FindObjectByNid(IXMLDOMNode* element, IZObjects* objects, IZObject** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  ZID id{};
  HRESULT hr = ReadNid(element, &id);
  if (FAILED(hr)) return hr;
  if (!objects) return ZRaise(ZDGM_E_NID_NOT_FOUND);
  hr = objects->Find(id, object);
  if (FAILED(hr)) return hr;
  // A success code other than S_OK, or a null object, also means not found. An object that came
  // with such a code is released, so the caller gets null together with the error.
  if (hr != S_OK || !*object) {
    if (*object) (*object)->Release();
    *object = nullptr;
    return ZRaise(ZDGM_E_NID_NOT_FOUND);
  }
  return S_OK;
}

std::u16string NewKey() {
  GUID guid{};
  CoCreateGuid(&guid);
  Bstr text;
  ZIdToText(guid, text.Out(), false);
  return Text(text.Get());
}

// Gives a new key to the element and to each descendant that already has one. Elements without a
// key do not gain one, and nid attributes stay, so the items still refer to the same objects.
HRESULT RenewKeys(IXMLDOMNode* element) {
  if (!element) return E_INVALIDARG;
  // Depth first in document order, without recursion: the subtree may be as deep as the
  // parser lets a document be.
  std::vector<ComPtr<IXMLDOMNode>> pending;
  pending.emplace_back(element);
  while (!pending.empty()) {
    ComPtr<IXMLDOMNode> node = std::move(pending.back());
    pending.pop_back();
    ComPtr<IXMLDOMElement> as_element;
    if (SUCCEEDED(node->QueryInterface(IidOf<IXMLDOMElement>(), as_element.OutVoid())) && as_element) {
      Variant held;
      // S_OK means the attribute exists; an absent one answers S_FALSE. The old value itself is
      // not used.
      if (as_element->getAttribute(Bstr(u"key").Get(), &held) == S_OK) {
        HRESULT hr = as_element->setAttribute(Bstr(u"key").Get(), Variant(std::u16string_view(NewKey())));
        if (FAILED(hr)) return hr;
      }
    }
    std::vector<ComPtr<IXMLDOMNode>> children;
    ComPtr<IXMLDOMNode> child;
    if (node->get_firstChild(child.Out()) != S_OK) child.Reset();
    while (child) {
      ComPtr<IXMLDOMNode> next = NextSibling(child.Get());
      children.push_back(std::move(child));
      child = std::move(next);
    }
    // The vector is used as a stack, so children go in from last to first: A, B, C are pushed as
    // C, B, A, and A with its whole subtree is handled before B.
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(std::move(*it));
  }
  return S_OK;
}

// The element only supplies the owner document. The new item gets a fresh key and is not attached
// to the tree; PlaceItem does that. On failure made stays null.
HRESULT NewItemElement(IXMLDOMNode* element, const char16_t* name, std::u16string_view text,
                       std::u16string_view nid, ComPtr<IXMLDOMNode>* made) {
  made->Reset();
  if (!element) return E_INVALIDARG;
  ComPtr<IXMLDOMDocument> document;
  HRESULT hr = element->get_ownerDocument(document.Out());
  if (FAILED(hr)) return hr;
  if (!document) return E_UNEXPECTED;
  ComPtr<IXMLDOMElement> item;
  hr = document->createElement(Bstr(name).Get(), item.Out());
  if (FAILED(hr)) return hr;
  if (!text.empty()) {
    hr = item->put_text(Bstr(text).Get());
    if (FAILED(hr)) return hr;
  }
  hr = item->setAttribute(Bstr(u"key").Get(), Variant(std::u16string_view(NewKey())));
  if (FAILED(hr)) return hr;
  // An empty nid writes no attribute at all, so a later ReadNid reports a missing attribute and
  // not an unreadable one.
  if (!nid.empty()) {
    hr = item->setAttribute(Bstr(u"nid").Get(), Variant(nid));
    if (FAILED(hr)) return hr;
  }
  *made = ComPtr<IXMLDOMNode>(static_cast<IXMLDOMNode*>(item.Get()));
  return S_OK;
}

// The list of an item is its next sibling, not its child, and only the node directly after the
// element is looked at. Without create, a missing list gives S_FALSE and null, which FAILED does
// not catch, so callers must test the pointer.
HRESULT ListOf(IXMLDOMNode* element, bool create, ComPtr<IXMLDOMNode>* list) {
  list->Reset();
  if (!element) return E_INVALIDARG;
  ComPtr<IXMLDOMNode> next = NextSibling(element);
  if (IsElementNamed(next.Get(), u"BLOCKQUOTE")) {
    *list = std::move(next);
    return S_OK;
  }
  if (!create) return S_FALSE;
  ComPtr<IXMLDOMDocument> document;
  HRESULT hr = element->get_ownerDocument(document.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMNode> parent = ParentOf(element);
  if (!document || !parent) return E_UNEXPECTED;
  ComPtr<IXMLDOMElement> made;
  hr = document->createElement(Bstr(u"blockquote").Get(), made.Out());
  if (FAILED(hr)) return hr;
  // The new list goes between the element and its former next sibling, so it belongs to this
  // element. When the element was the last one, next is null and the list is appended.
  hr = InsertAt(parent.Get(), made.Get(), next.Get());
  if (FAILED(hr)) return hr;
  *list = ComPtr<IXMLDOMNode>(static_cast<IXMLDOMNode*>(made.Get()));
  return S_OK;
}

// Moves or inserts an item, together with its own list, into the list of owner, creating that list
// if needed. A position that is null, is the item itself or lies outside that list is ignored, and
// the item goes to the end.
HRESULT PlaceItem(IXMLDOMNode* owner, IXMLDOMNode* item, IXMLDOMNode* position, bool before) {
  if (!owner || !item) return E_INVALIDARG;
  ComPtr<IXMLDOMNode> list;
  HRESULT hr = ListOf(owner, true, &list);
  if (FAILED(hr)) return hr;
  // The reference is taken from the position's own element, so that elements without node
  // (foreign ones, objects whose relation is gone) cannot shift it.
  ComPtr<IXMLDOMNode> reference;
  if (position && !SameNode(position, item) && SameNode(ParentOf(position).Get(), list.Get())) {
    if (before) {
      reference = ComPtr<IXMLDOMNode>(position);
    } else {
      reference = NextSibling(position);
      // The list of the position belongs to it and must stay directly behind it. With a, the list
      // of a, then b, placing after a skips the list and takes b as reference.
      if (IsElementNamed(reference.Get(), u"BLOCKQUOTE")) reference = NextSibling(reference.Get());
    }
  }
  // Found before the item moves, because afterwards its next sibling is a different node.
  ComPtr<IXMLDOMNode> sub_list = NextSibling(item);
  if (!IsElementNamed(sub_list.Get(), u"BLOCKQUOTE")) sub_list.Reset();
  // An item placed right before itself or its own list is already where it goes.
  if (SameNode(reference.Get(), item) || SameNode(reference.Get(), sub_list.Get())) return S_OK;
  hr = InsertAt(list.Get(), item, reference.Get());
  if (FAILED(hr)) return hr;
  // Item and list are inserted before the same reference, first the item, so the list ends up
  // directly behind it. With reference b the order becomes item, its list, b; with no reference
  // both are appended in that order.
  if (sub_list) {
    hr = InsertAt(list.Get(), sub_list.Get(), reference.Get());
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Wraps the XML of the item and, if there is one, of its list in a single Ac element, because a
// document needs one root and the two are siblings. LoadFragment reads this form. The caller frees
// the string.
HRESULT FragmentXml(IXMLDOMNode* element, BSTR* xml) {
  if (!xml) return E_POINTER;
  *xml = nullptr;
  if (!element) return E_INVALIDARG;
  Bstr own;
  HRESULT hr = element->get_xml(own.Out());
  if (FAILED(hr)) return hr;
  std::u16string text = u"<Ac>" + Text(own.Get());
  ComPtr<IXMLDOMNode> list;
  hr = ListOf(element, false, &list);
  if (FAILED(hr)) return hr;
  if (list) {
    Bstr listed;
    hr = list->get_xml(listed.Out());
    if (FAILED(hr)) return hr;
    text += Text(listed.Get());
  }
  text += u"</Ac>";
  *xml = Bstr(text).Detach();
  return *xml ? S_OK : E_OUTOFMEMORY;
}

// Fills the given document and returns its Root element. A null stream stands for an activity with
// no content yet: an Ac element holding an empty Root is built, so callers can add items in the
// same way in both cases.
HRESULT LoadActivityDocument(IStream* stream, IXMLDOMDocument2* document, ComPtr<IXMLDOMNode>* root) {
  root->Reset();
  if (!document) return E_INVALIDARG;
  if (!stream) {
    ComPtr<IXMLDOMElement> ac, made_root;
    HRESULT hr = document->createElement(Bstr(u"Ac").Get(), ac.Out());
    if (FAILED(hr)) return hr;
    hr = document->appendChild(ac.Get(), nullptr);
    if (FAILED(hr)) return hr;
    hr = document->createElement(Bstr(u"Root").Get(), made_root.Out());
    if (FAILED(hr)) return hr;
    hr = ac->appendChild(made_root.Get(), nullptr);
    if (FAILED(hr)) return hr;
    *root = ComPtr<IXMLDOMNode>(static_cast<IXMLDOMNode*>(made_root.Get()));
    return S_OK;
  }
  VARIANT_BOOL loaded = VARIANT_FALSE;
  HRESULT hr = document->load(Variant(static_cast<IUnknown*>(stream)), &loaded);
  if (FAILED(hr)) return hr;
  // A parse error can come back as a success code with loaded false, so both results are tested.
  if (loaded != VARIANT_TRUE) return ZRaise(ZDGM_E_NOT_A_DOCUMENT);
  // The document element, not the first child: a stored document starts with a declaration.
  ComPtr<IXMLDOMElement> ac;
  if (document->get_documentElement(ac.Out()) != S_OK || !IsElementNamed(ac.Get(), u"AC")) {
    return ZRaise(ZDGM_E_NOT_A_DOCUMENT);
  }
  *root = FirstElementNamed(ac.Get(), u"ROOT");
  if (!*root) return ZRaise(ZDGM_E_NOT_A_DOCUMENT);
  return S_OK;
}

// Returns the first element under Ac. Its list, if any, is still its next sibling in the new
// document, so PlaceItem can take both from there.
HRESULT LoadFragment(BSTR xml, ComPtr<IXMLDOMDocument2>* document, ComPtr<IXMLDOMNode>* item) {
  item->Reset();
  HRESULT hr = NewContentDocument(document);
  if (FAILED(hr)) return hr;
  VARIANT_BOOL loaded = VARIANT_FALSE;
  hr = (*document)->loadXML(xml, &loaded);
  if (FAILED(hr)) return hr;
  if (loaded != VARIANT_TRUE) return ZRaise(ZDGM_E_NOT_A_DOCUMENT);
  ComPtr<IXMLDOMElement> ac;
  if ((*document)->get_documentElement(ac.Out()) != S_OK || !IsElementNamed(ac.Get(), u"AC")) {
    return ZRaise(ZDGM_E_NOT_A_DOCUMENT);
  }
  // Started at Ac and not at the item, because the item's list is its sibling and would otherwise
  // keep its old keys. New keys let the same fragment be inserted more than once without repeating
  // a key.
  hr = RenewKeys(ac.Get());
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMNode> child;
  if (ac->get_firstChild(child.Out()) != S_OK) child.Reset();
  while (child) {
    DOMNodeType type = NODE_INVALID;
    // Text and comments before the first element are passed over.
    if (SUCCEEDED(child->get_nodeType(&type)) && type == NODE_ELEMENT) {
      *item = std::move(child);
      return S_OK;
    }
    child = NextSibling(child.Get());
  }
  // The text was a valid Ac document but held no element, so there is no item to return.
  return E_FAIL;
}

}  // namespace zelvo::zdiagram

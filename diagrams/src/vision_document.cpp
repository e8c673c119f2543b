/*
 * Reads, edits and writes the XML document an object keeps as its content, in which elements carry
 * a key attribute. A caller loads it with ReadVisionDocument, then queries or changes it in memory
 * with CollectKeys, AppendHide and RemoveHide; the object gets the changes only through
 * WriteVisionDocument. Keys come in more than one spelling, so FoldKey evens out case and
 * BracedKey gives the GUID form.
 */
#include "diagrams/src/vision_document.h"

#include "common/shared/zshared.h"
#include "diagrams/src/content_document.h"
#include "interfaces/zio/zupdate_object.h"
#include "platform/com/stream.h"
#include "platform/com/variant.h"

namespace zelvo::zdiagram {

namespace {

// A missing attribute reads like an empty one: getAttribute answers S_FALSE for it, which a
// SUCCEEDED test would let through.
std::u16string AttributeText(IXMLDOMElement* element, const char16_t* name) {
  Variant value;
  if (element->getAttribute(Bstr(name).Get(), &value) != S_OK || value.vt != VT_BSTR || !value.bstrVal) {
    return {};
  }
  return std::u16string(value.bstrVal, SysStringLen(value.bstrVal));
}

/// Every element that carries a key, in document order.
HRESULT KeyedElements(IXMLDOMDocument2* document, ComPtr<IXMLDOMNodeList>* list) {
  return document->selectNodes(Bstr(u"//*[@key]").Get(), list->Out());
}

}  // namespace

std::u16string FoldKey(std::u16string_view key) {
  std::u16string folded(key);
  for (char16_t& c : folded) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return folded;
}

bool KeyToId(std::u16string_view key, ZID* id) {
  *id = ZID{};
  if (key.empty()) return false;
  if (key.front() == u'{') {
    std::u16string text(key);
    return SUCCEEDED(CLSIDFromString(text.c_str(), id));
  }
  // Unbraced text is judged by form alone: 32 characters, or a leading dot at any length. So
  // ".vis" is taken, while "vis" is refused with id left all zero.
  if (key.size() != 32 && key.front() != u'.') return false;
  std::u16string text(key);
  ZIdFromText(text.c_str(), id);
  return true;
}

// A braced key is only folded. Other text becomes a GUID of 38 characters, which with its
// terminator fits the buffer of 40.
std::u16string BracedKey(std::u16string_view key) {
  ZID id{};
  if (key.empty() || key.front() == u'{') return FoldKey(key);
  std::u16string text(key);
  ZIdFromText(text.c_str(), &id);
  OLECHAR braced[40] = {};
  if (StringFromGUID2(id, braced, 40) <= 0) return {};
  return FoldKey(braced);
}

HRESULT ReadVisionDocument(IZObject* object, bool create, ComPtr<IXMLDOMDocument2>* document) {
  if (!object) return E_INVALIDARG;
  ComPtr<IXMLDOMDocument2> made;
  HRESULT hr = NewContentDocument(&made);
  if (FAILED(hr)) return hr;
  ComPtr<IStream> stream;
  GUID stream_iid = IidOf<IStream>();
  hr = object->LoadObjectFromContent(&stream_iid, stream.OutVoid());
  if (SUCCEEDED(hr) && stream) {
    Variant source(static_cast<IUnknown*>(stream.Get()));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    hr = made->load(source, &loaded);
    if (hr != S_OK || loaded != VARIANT_TRUE) hr = E_FAIL;
  } else if (SUCCEEDED(hr)) {
    hr = E_FAIL;
  }
  // With create, a failed read, be it no stream or XML that does not parse, ends in a new document
  // with an empty Vision root. Without it the caller gets the code and *document stays untouched.
  if (FAILED(hr)) {
    if (!create) return hr;
    made.Reset();
    HRESULT made_hr = NewContentDocument(&made);
    if (FAILED(made_hr)) return made_hr;
    ComPtr<IXMLDOMElement> root;
    made_hr = made->createElement(Bstr(u"Vision").Get(), root.Out());
    if (FAILED(made_hr)) return made_hr;
    ComPtr<IXMLDOMNode> appended;
    made_hr = made->appendChild(root.Get(), appended.Out());
    if (FAILED(made_hr)) return made_hr;
  }
  *document = std::move(made);
  return S_OK;
}

HRESULT WriteVisionDocument(IZWorkspace* workspace, IZObject* object, IXMLDOMDocument2* document,
                            ComPtr<IZUpdateObject>* update) {
  return WriteContentDocument(workspace, object, document, update);
}

// Adds to keys without clearing it. Entries are folded but not braced, so a lookup must fold its
// key too, and the dotted and braced spellings of one id stay two entries.
HRESULT CollectKeys(IXMLDOMDocument2* document, std::unordered_set<std::u16string>* keys) {
  ComPtr<IXMLDOMNodeList> list;
  HRESULT hr = KeyedElements(document, &list);
  if (FAILED(hr)) return hr;
  LONG length = 0;
  if (list) list->get_length(&length);
  for (LONG i = 0; i < length; ++i) {
    ComPtr<IXMLDOMNode> node;
    if (list->get_item(i, node.Out()) != S_OK || !node) continue;
    ComPtr<IXMLDOMElement> element;
    if (FAILED(node.As(&element)) || !element) continue;
    keys->insert(FoldKey(AttributeText(element.Get(), u"key")));
  }
  return S_OK;
}

HRESULT AppendHide(IXMLDOMDocument2* document, std::u16string_view key) {
  ComPtr<IXMLDOMElement> root;
  HRESULT hr = document->get_documentElement(root.Out());
  if (FAILED(hr)) return hr;
  if (!root) {
    // A document without element (only a declaration, or nothing) gets its "Vision" now.
    hr = document->createElement(Bstr(u"Vision").Get(), root.Out());
    if (FAILED(hr)) return hr;
    ComPtr<IXMLDOMNode> appended;
    hr = document->appendChild(root.Get(), appended.Out());
    if (FAILED(hr)) return hr;
  }
  ComPtr<IXMLDOMElement> hide;
  hr = document->createElement(Bstr(u"Hide").Get(), hide.Out());
  if (FAILED(hr)) return hr;
  // The key is stored as given; folding happens when keys are read back.
  Variant value(key);
  hr = hide->setAttribute(Bstr(u"key").Get(), value);
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMNode> appended;
  return root->appendChild(hide.Get(), appended.Out());
}

// Removes one matching element per call, whatever its tag name; S_FALSE means none matched and the
// document is unchanged.
HRESULT RemoveHide(IXMLDOMDocument2* document, std::u16string_view key) {
  ComPtr<IXMLDOMNodeList> list;
  HRESULT hr = KeyedElements(document, &list);
  if (FAILED(hr)) return hr;
  LONG length = 0;
  if (list) list->get_length(&length);
  // The folded spelling is tried over the whole list before the braced one: for ".ab" first ".AB",
  // then its GUID in braces. An empty spelling is skipped, as it would match elements whose key is
  // empty.
  for (const std::u16string& wanted : {FoldKey(key), BracedKey(key)}) {
    if (wanted.empty()) continue;
    for (LONG i = 0; i < length; ++i) {
      ComPtr<IXMLDOMNode> node;
      if (list->get_item(i, node.Out()) != S_OK || !node) continue;
      ComPtr<IXMLDOMElement> element;
      if (FAILED(node.As(&element)) || !element) continue;
      if (FoldKey(AttributeText(element.Get(), u"key")) != wanted) continue;
      ComPtr<IXMLDOMNode> parent;
      hr = node->get_parentNode(parent.Out());
      if (FAILED(hr) || !parent) return FAILED(hr) ? hr : E_FAIL;
      ComPtr<IXMLDOMNode> removed;
      return parent->removeChild(node.Get(), removed.Out());
    }
  }
  return S_FALSE;
}

}  // namespace zelvo::zdiagram

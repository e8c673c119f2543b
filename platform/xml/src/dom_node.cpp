// The members every kind of node shares (IXMLDOMNode), over the libxml2 node.
#include <cstring>

#include "platform/com/com_runtime.h"
#include "platform/com/safearray.h"
#include "platform/com/stream.h"
#include "platform/sys/text.h"
#include "platform/xml/src/dom_private.h"

namespace zelvo::xml::dom {

namespace {

// Values are written as XML text the same whatever the user's locale.
constexpr LCID kXmlLcid = 0x0409;
// Data types are recognised by this URI and not by a prefix, so <n x:dt="i4"> counts as typed
// whenever x is bound to it.
constexpr char kDataTypesNamespace[] = "urn:schemas-microsoft-com:datatypes";

// Turns a null libxml2 string into an empty one, so callers can build a string_view from the
// result without a check of their own.
const char* Chars(const xmlChar* text) {
  return text ? reinterpret_cast<const char*>(text) : "";
}

// These are the four characters XML itself counts as white space. Others, such as a no-break
// space, are content and survive Trim.
bool IsXmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The result is a view into the caller's buffer, so that buffer must outlive it. Text of nothing
// but white space gives an empty view.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsXmlSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsXmlSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Keeps the code below from following node->children on other kinds. In libxml2 the children of an
// entity reference lead to the entity's declaration, and those of a DTD are declarations, neither
// of which are DOM children here.
bool CanHaveChildren(xmlNodePtr node) {
  return HasWalkableChildren(node);
}

xmlNodePtr FirstChild(xmlNodePtr node) {
  return CanHaveChildren(node) ? node->children : nullptr;
}
xmlNodePtr LastChild(xmlNodePtr node) {
  return CanHaveChildren(node) ? node->last : nullptr;
}

// The text of a value given as a VARIANT: strings as they are, VT_EMPTY and VT_NULL empty,
// other values converted as XML writes them.
HRESULT VariantText(const VARIANT& value, std::string* utf8) {
  const VARIANT* v = &value;
  // Scripting callers may pass a variable by reference. One level is unwrapped here; a null inner
  // pointer leaves the outer variant to be dealt with below.
  if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  if (v->vt == VT_EMPTY || v->vt == VT_NULL) {
    utf8->clear();
    return S_OK;
  }
  // The length comes from SysStringLen and not from a terminator, so embedded nulls are kept. A
  // null BSTR is a valid empty string of length 0, and the u"" stands in because the view needs a
  // pointer.
  if (v->vt == VT_BSTR) {
    *utf8 = Utf16ToUtf8(std::u16string_view(v->bstrVal ? v->bstrVal : u"", SysStringLen(v->bstrVal)));
    return S_OK;
  }
  Variant text;
  // The fixed locale keeps numbers in one form: 1.5 is stored as "1.5" even where the user's
  // settings would write "1,5".
  HRESULT hr = VariantChangeTypeEx(&text, v, kXmlLcid, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  *utf8 = Utf16ToUtf8(std::u16string_view(text.bstrVal ? text.bstrVal : u"", SysStringLen(text.bstrVal)));
  return S_OK;
}

std::string BstrText(BSTR text) {
  return text ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : std::string();
}

// Climbs from node to the top of its tree, so a match means that putting candidate under node
// would close a loop in the parent links. The cost is the depth of node, not the size of
// candidate's subtree.
bool IsAncestorOrSelf(xmlNodePtr candidate, xmlNodePtr node) {
  for (xmlNodePtr n = node; n; n = n->parent)
    if (n == candidate) return true;
  return false;
}

// Comments, processing instructions and a DTD may stand before the root element, so the first
// child cannot simply be taken. Null means the document has no root yet.
xmlNodePtr DocumentElementOf(xmlNodePtr doc) {
  for (xmlNodePtr child = doc->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE) return child;
  return nullptr;
}

// Whether child may go under parent (replacing `replacing`, when not null).
HRESULT CheckChild(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr replacing) {
  // All the checks run before the tree is touched, so a refused insertion leaves both trees as
  // they were.
  if (!CanHaveChildren(parent)) return ReportError(E_FAIL, u"This node cannot have children.");
  switch (child->type) {
    case XML_ATTRIBUTE_NODE:
    case XML_DOCUMENT_NODE:
    case XML_DTD_NODE:
      return ReportError(E_FAIL, u"This kind of node cannot be inserted as a child.");
    case XML_DOCUMENT_FRAG_NODE:
      // A fragment's children are what gets moved, but parent may lie inside the fragment itself.
      // Moving the children would then put one of them under its own descendant.
      if (IsAncestorOrSelf(child, parent))
        return ReportError(E_FAIL, u"A node cannot be inserted into itself.");
      // Each child must be allowed on its own, since the fragment dissolves and its children
      // become direct children of parent.
      for (xmlNodePtr c = child->children; c; c = c->next) {
        HRESULT hr = CheckChild(parent, c, replacing);
        if (FAILED(hr)) return hr;
      }
      // The loop above tests each child against the document as it is now. With an empty document
      // and a fragment of two elements, both pass because no root exists yet, so they also have to
      // be counted together: 2 is refused.
      if (parent->type == XML_DOCUMENT_NODE) {
        int elements = 0;
        for (xmlNodePtr c = child->children; c; c = c->next) elements += c->type == XML_ELEMENT_NODE;
        if (elements > 1)
          return ReportError(E_FAIL, u"Only one top level element is allowed in an XML document.");
      }
      return S_OK;
    default:
      break;
  }
  if (IsAncestorOrSelf(child, parent)) return ReportError(E_FAIL, u"A node cannot be inserted into itself.");
  // Attribute values are held as child nodes in libxml2, which is why an attribute can be a parent
  // at all. Text and entity references are the kinds a value can be made of.
  if (parent->type == XML_ATTRIBUTE_NODE && child->type != XML_TEXT_NODE &&
      child->type != XML_ENTITY_REF_NODE)
    return ReportError(E_FAIL, u"An attribute can only hold text.");
  if (parent->type == XML_DOCUMENT_NODE) {
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE ||
        child->type == XML_ENTITY_REF_NODE)
      return ReportError(E_FAIL, u"Text cannot be inserted at the top level of a document.");
    // An existing root does not block the change when it is the node being moved, as in reordering
    // it among comments, or when it is the one about to be replaced.
    if (child->type == XML_ELEMENT_NODE) {
      xmlNodePtr root = DocumentElementOf(parent);
      if (root && root != child && root != replacing)
        return ReportError(E_FAIL, u"Only one top level element is allowed in an XML document.");
    }
  }
  return S_OK;
}

// The XML declaration (a processing instruction named "xml") can only be the first child of
// a document, and nothing goes before it. at: the child the new one goes before, or the one
// it replaces.
HRESULT CheckDeclarationPlace(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr at, bool replacing) {
  // Putting a node where it already stands changes no order, so there is nothing to check.
  if (child->type == XML_DOCUMENT_FRAG_NODE || child == at) return S_OK;
  bool declaration = child->type == XML_PI_NODE && xmlStrEqual(child->name, BAD_CAST "xml");
  if (declaration) {
    // With a reference node, the declaration is first when that node is the present first child.
    // Without one it is appended, which makes it first only in a document with no children.
    bool first = parent->type == XML_DOCUMENT_NODE && (at ? at == parent->children : !parent->children);
    if (!first) return ReportError(E_FAIL, u"The XML declaration can only be the first node of a document.");
  } else if (!replacing && at && IsXmlDeclaration(at)) {
    return ReportError(E_FAIL, u"Nothing can go before the XML declaration.");
  }
  return S_OK;
}

// Moves child (with its subtree; the children of a fragment) under parent before ref.
void MoveChild(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr ref) {
  if (child->type == XML_DOCUMENT_FRAG_NODE) {
    // Detaching shortens the fragment's list, so its first child is taken until none is left.
    // Since ref stays put, the order holds: children a and b before R give a R, then a b R. The
    // fragment itself ends up empty and is not freed here.
    while (xmlNodePtr c = child->children) {
      DetachNode(c);
      InsertChild(parent, c, ref);
    }
    return;
  }
  // The node is already where it is wanted. Going on would detach it and then use it as its own
  // reference.
  if (child == ref) return;
  // The old top has to be found before the detach, because the link to it is lost afterwards. A
  // node without a parent leaves no tree behind, hence the null.
  xmlNodePtr old_top = child->parent ? TopOf(child) : nullptr;
  DetachNode(child);
  // The subtree it left may have nobody left to hold it; it must go while its document is
  // still held by the child.
  if (old_top) FreeIfUnused(old_top);
  InsertChild(parent, child, ref);
}

// Hands back the caller's own object with a new reference, which the caller must release. A null
// out is accepted, since callers may ignore the result of a tree change.
HRESULT ReturnNode(IXMLDOMNode* node, IXMLDOMNode** out) {
  if (!out) return S_OK;
  *out = node;
  node->AddRef();
  return S_OK;
}

// Even when the answer is when_empty, *out holds an allocated empty BSTR that the caller has to
// free.
HRESULT ReturnText(std::string_view utf8, HRESULT when_empty, BSTR* out) {
  HRESULT hr = ReturnString(utf8, out);
  if (FAILED(hr)) return hr;
  return utf8.empty() ? when_empty : S_OK;
}

// The local part and prefix of an element or attribute, also for names given with a prefix
// but no namespace.
std::string_view LocalName(xmlNodePtr node) {
  std::string_view name = Chars(node->name);
  // When a namespace is bound, libxml2 keeps the local part in name and the prefix in ns. Without
  // one the whole name is there, so "a:b" has to be cut at the colon to give "b".
  if (!node->ns) {
    size_t colon = name.find(':');
    if (colon != std::string_view::npos) name.remove_prefix(colon + 1);
  }
  return name;
}

// The counterpart of LocalName: "a:b" without a namespace gives "a", and "b" gives an empty view.
// The view points into the node's own strings, so it must be used before the node changes.
std::string_view PrefixOf(xmlNodePtr node) {
  if (node->ns) return Chars(node->ns->prefix);
  std::string_view name = Chars(node->name);
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

xmlAttrPtr DataTypeAttribute(xmlNodePtr node) {
  // The properties field exists on elements; other kinds share the start of the libxml2 structure
  // but not this part of it, so the type must be tested before the list is read.
  if (node->type != XML_ELEMENT_NODE) return nullptr;
  for (xmlAttrPtr attr = node->properties; attr; attr = attr->next) {
    if (attr->ns && xmlStrEqual(attr->ns->href, BAD_CAST kDataTypesNamespace) &&
        xmlStrEqual(attr->name, BAD_CAST "dt"))
      return attr;
  }
  return nullptr;
}

// An absent attribute and an empty one both give an empty string. NodeGetDataType tells the two
// apart, so it looks up the attribute itself.
std::string DataTypeOf(xmlNodePtr node) {
  xmlAttrPtr attr = DataTypeAttribute(node);
  return attr ? TextContent(reinterpret_cast<xmlNodePtr>(attr)) : std::string();
}

// Names accepted by NodePutDataType. Being listed does not imply a conversion: NodeGetTypedValue
// converts some of these and returns the rest, such as "uuid" or "i8", as text.
constexpr const char* kKnownDataTypes[] = {
    "bin.base64",  "bin.hex", "boolean", "char",   "date",    "dateTime", "dateTime.tz",
    "fixed.14.4",  "float",   "int",     "number", "time",    "time.tz",  "i1",
    "i2",          "i4",      "i8",      "ui1",    "ui2",     "ui4",      "ui8",
    "r4",          "r8",      "uri",     "uuid",   "string",  "entity",   "entities",
    "enumeration", "id",      "idref",   "idrefs", "nmtoken", "nmtokens", "notation",
};

// The match is exact and case-sensitive: "dateTime" is known, "datetime" is not.
bool IsKnownDataType(std::string_view type) {
  for (const char* known : kKnownDataTypes)
    if (type == known) return true;
  return false;
}

// Accepts a one-dimensional array of bytes, given directly, by reference or inside a referenced
// variant. Other values are a type mismatch, strings included; a null array counts as zero bytes.
HRESULT BytesFromVariant(const VARIANT& value, std::vector<BYTE>* bytes) {
  const VARIANT* v = &value;
  if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  SAFEARRAY* array = nullptr;
  if (v->vt == (VT_ARRAY | VT_UI1))
    array = v->parray;
  else if (v->vt == (VT_BYREF | VT_ARRAY | VT_UI1) && v->pparray)
    array = *v->pparray;
  else
    return DISP_E_TYPEMISMATCH;
  bytes->clear();
  if (!array) return S_OK;
  if (SafeArrayGetDim(array) != 1) return DISP_E_TYPEMISMATCH;
  LONG lower = 0;
  // The starting bounds 0 and -1 describe an empty array. Safe array bounds are inclusive, so an
  // upper bound below the lower one means no elements.
  LONG upper = -1;
  SafeArrayGetLBound(array, 1, &lower);
  SafeArrayGetUBound(array, 1, &upper);
  if (upper < lower) return S_OK;
  void* data = nullptr;
  HRESULT hr = SafeArrayAccessData(array, &data);
  if (FAILED(hr)) return hr;
  const BYTE* begin = static_cast<const BYTE*>(data);
  // Arrays need not start at 0. Bounds 0 to 4 give 4 - 0 + 1 = 5 bytes, and -2 to 1 give 4,
  // because the unsigned subtraction wraps round to the right count. Working in size_t also avoids
  // overflowing a LONG.
  bytes->assign(begin, begin + (static_cast<size_t>(upper) - static_cast<size_t>(lower) + 1));
  SafeArrayUnaccessData(array);
  return S_OK;
}

HRESULT ByteArrayVariant(const std::vector<BYTE>& bytes, VARIANT* out) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (!array) return E_OUTOFMEMORY;
  // An empty array needs no copy, so the access lock is skipped and the array is returned with
  // zero elements.
  if (!bytes.empty()) {
    void* data = nullptr;
    HRESULT hr = SafeArrayAccessData(array, &data);
    if (FAILED(hr)) {
      SafeArrayDestroy(array);
      return hr;
    }
    std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(array);
  }
  // From here the array belongs to the variant, and whoever clears the variant destroys it. On the
  // failure path above it is destroyed here and out is left untouched.
  out->vt = VT_ARRAY | VT_UI1;
  out->parray = array;
  return S_OK;
}

HRESULT DataTypeError(std::string_view text, std::string_view type) {
  // The quoted value is cut at 64 bytes so that a large binary body does not end up whole in the
  // error message.
  std::string shown(text.substr(0, 64));
  return ReportError(E_FAIL,
                     Utf8ToUtf16("Error parsing '" + shown + "' as " + std::string(type) + " datatype."));
}

}  // namespace

HRESULT ReportError(HRESULT hr, std::u16string_view description) {
  ComPtr<ICreateErrorInfo> info;
  // The description is an extra: if the error object cannot be made, hr is still returned, so
  // callers can write "return ReportError(...)" without checking anything.
  if (SUCCEEDED(CreateErrorInfo(info.Out())) && info) {
    // SetDescription takes a writable, null-terminated string, and a string_view promises neither,
    // so a copy is made.
    std::u16string text(description);
    info->SetSource(const_cast<LPOLESTR>(u"XML DOM"));
    info->SetDescription(text.data());
    ComPtr<IErrorInfo> error = info.As<IErrorInfo>();
    if (error) SetErrorInfo(0, error.Get());
  }
  return hr;
}

HRESULT ReturnString(std::string_view utf8, BSTR* out) {
  if (!out) return E_INVALIDARG;
  // The length is passed explicitly, so empty text still yields an allocated BSTR and a null
  // result can be read as lack of memory.
  std::u16string text = Utf8ToUtf16(utf8);
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT NodeGetName(xmlNodePtr node, BSTR* name) {
  switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
      return ReturnString(QualifiedName(node), name);
    case XML_TEXT_NODE:
      return ReturnString("#text", name);
    case XML_CDATA_SECTION_NODE:
      return ReturnString("#cdata-section", name);
    case XML_COMMENT_NODE:
      return ReturnString("#comment", name);
    case XML_DOCUMENT_NODE:
      return ReturnString("#document", name);
    case XML_DOCUMENT_FRAG_NODE:
      return ReturnString("#document-fragment", name);
    // Processing instructions, entity references and DTDs end here: their DOM name is the target,
    // entity or document type name that libxml2 holds in name.
    default:
      return ReturnString(Chars(node->name), name);
  }
}

HRESULT NodeGetValue(xmlNodePtr node, VARIANT* value) {
  if (!value) return E_INVALIDARG;
  // The variant is set to empty first, so a failure below leaves the caller something that can be
  // cleared. The BSTR stored on success passes to the caller.
  VariantInit(value);
  switch (node->type) {
    case XML_ATTRIBUTE_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: {
      BSTR text = nullptr;
      HRESULT hr = ReturnString(TextContent(node), &text);
      if (FAILED(hr)) return hr;
      value->vt = VT_BSTR;
      value->bstrVal = text;
      return S_OK;
    }
    default:
      value->vt = VT_NULL;
      return S_FALSE;
  }
}

namespace {

// Stores text as the value of an attribute, text, CDATA, comment or processing instruction
// (and, when elements is set, as the only content of an element); refusal is the error text for
// any other node.
HRESULT StoreNodeText(xmlNodePtr node, const std::string& text, bool elements, const char16_t* refusal) {
  switch (node->type) {
    case XML_ELEMENT_NODE:
      // Elements have no nodeValue in the DOM but do take a typed value. NodePutValue therefore
      // gets the refusal here, while NodePutTypedValue goes on to replace all children, child
      // elements included.
      if (!elements) break;
      ReplaceChildrenWithText(node, text);
      return S_OK;
    case XML_ATTRIBUTE_NODE:
      ReplaceChildrenWithText(node, text);
      return S_OK;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      SetNodeContent(node, text);
      return S_OK;
    default:
      break;
  }
  return ReportError(E_FAIL, refusal);
}

}  // namespace

// The conversion comes before the node is touched, so a value that has no text form leaves the old
// content in place.
HRESULT NodePutValue(xmlNodePtr node, VARIANT value) {
  std::string text;
  HRESULT hr = VariantText(value, &text);
  if (FAILED(hr)) return hr;
  return StoreNodeText(node, text, /*elements=*/false, u"This kind of node has no value.");
}

HRESULT NodeGetType(xmlNodePtr node, DOMNodeType* type) {
  if (!type) return E_INVALIDARG;
  switch (node->type) {
    case XML_ELEMENT_NODE:
      *type = NODE_ELEMENT;
      break;
    case XML_ATTRIBUTE_NODE:
      *type = NODE_ATTRIBUTE;
      break;
    case XML_TEXT_NODE:
      *type = NODE_TEXT;
      break;
    case XML_CDATA_SECTION_NODE:
      *type = NODE_CDATA_SECTION;
      break;
    case XML_ENTITY_REF_NODE:
      *type = NODE_ENTITY_REFERENCE;
      break;
    case XML_PI_NODE:
      *type = NODE_PROCESSING_INSTRUCTION;
      break;
    case XML_COMMENT_NODE:
      *type = NODE_COMMENT;
      break;
    case XML_DOCUMENT_NODE:
      *type = NODE_DOCUMENT;
      break;
    case XML_DTD_NODE:
    case XML_DOCUMENT_TYPE_NODE:
      *type = NODE_DOCUMENT_TYPE;
      break;
    case XML_DOCUMENT_FRAG_NODE:
      *type = NODE_DOCUMENT_FRAGMENT;
      break;
    // An unlisted kind is still a successful call; the caller learns of it from NODE_INVALID and
    // not from the HRESULT.
    default:
      *type = NODE_INVALID;
      break;
  }
  return S_OK;
}

HRESULT NodeGetParent(xmlNodePtr node, IXMLDOMNode** parent) {
  if (!parent) return E_INVALIDARG;
  *parent = nullptr;
  // In libxml2 the parent of an attribute is its element, but in the DOM an attribute has no
  // parent node, so the link must not be shown.
  if (node->type == XML_ATTRIBUTE_NODE || node->type == XML_DOCUMENT_NODE) return S_FALSE;
  return WrapNode(node->parent, parent);
}

HRESULT NodeGetChildNodes(xmlNodePtr node, IXMLDOMNodeList** children) {
  if (!children) return E_INVALIDARG;
  return NewChildList(node, children);
}

HRESULT NodeGetFirstChild(xmlNodePtr node, IXMLDOMNode** child) {
  return WrapNode(FirstChild(node), child);
}

HRESULT NodeGetLastChild(xmlNodePtr node, IXMLDOMNode** child) {
  return WrapNode(LastChild(node), child);
}

HRESULT NodeGetPreviousSibling(xmlNodePtr node, IXMLDOMNode** sibling) {
  // libxml2 chains an element's attributes through prev and next. Without this test, walking
  // siblings from one attribute would reach the others, which the DOM does not treat as siblings.
  if (node->type == XML_ATTRIBUTE_NODE || node->type == XML_DOCUMENT_NODE) return WrapNode(nullptr, sibling);
  return WrapNode(node->prev, sibling);
}

HRESULT NodeGetNextSibling(xmlNodePtr node, IXMLDOMNode** sibling) {
  if (node->type == XML_ATTRIBUTE_NODE || node->type == XML_DOCUMENT_NODE) return WrapNode(nullptr, sibling);
  return WrapNode(node->next, sibling);
}

HRESULT NodeGetAttributes(xmlNodePtr node, IXMLDOMNamedNodeMap** attributes) {
  if (!attributes) return E_INVALIDARG;
  *attributes = nullptr;
  if (node->type != XML_ELEMENT_NODE) return S_FALSE;
  return NewAttributeMap(node, attributes);
}

HRESULT NodeInsertBefore(xmlNodePtr node, IXMLDOMNode* new_child, VARIANT ref_child, IXMLDOMNode** out) {
  // Cleared before any check, so each refusal leaves a null result instead of whatever the caller
  // had there.
  if (out) *out = nullptr;
  xmlNodePtr child = NodeOf(new_child);
  if (!child) return E_INVALIDARG;
  const VARIANT* ref_variant = &ref_child;
  if (ref_variant->vt == (VT_BYREF | VT_VARIANT) && ref_variant->pvarVal) ref_variant = ref_variant->pvarVal;
  xmlNodePtr ref = nullptr;
  switch (ref_variant->vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_ERROR:  // a missing optional argument
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      // A null object is the same as no reference and means append. An object that NodeOf does not
      // recognise is refused, because appending instead would silently put the child in the wrong
      // place.
      if (ref_variant->punkVal) {
        ref = NodeOf(ref_variant->punkVal);
        if (!ref) return E_INVALIDARG;
      }
      break;
    case VT_BYREF | VT_UNKNOWN:
    case VT_BYREF | VT_DISPATCH:
      if (ref_variant->ppunkVal && *ref_variant->ppunkVal) {
        ref = NodeOf(*ref_variant->ppunkVal);
        if (!ref) return E_INVALIDARG;
      }
      break;
    default:
      return E_INVALIDARG;
  }
  // The parent test alone would let an attribute of this element through, since its parent link
  // points to the element, yet it is not in the list of children.
  if (ref && (ref->parent != node || ref->type == XML_ATTRIBUTE_NODE))
    return ReportError(E_INVALIDARG, u"The reference node is not a child of this node.");
  HRESULT hr = CheckChild(node, child, nullptr);
  if (FAILED(hr)) return hr;
  hr = CheckDeclarationPlace(node, child, ref, false);
  if (FAILED(hr)) return hr;
  // Both checks have passed, so the tree changes from here on. A null ref puts the child at the
  // end.
  MoveChild(node, child, ref);
  return ReturnNode(new_child, out);
}

HRESULT NodeReplaceChild(xmlNodePtr node, IXMLDOMNode* new_child, IXMLDOMNode* old_child, IXMLDOMNode** out) {
  if (out) *out = nullptr;
  xmlNodePtr child = NodeOf(new_child);
  xmlNodePtr old = NodeOf(old_child);
  if (!child || !old) return E_INVALIDARG;
  if (old->parent != node || old->type == XML_ATTRIBUTE_NODE)
    return ReportError(E_INVALIDARG, u"The node to replace is not a child of this node.");
  // Replacing a node with itself must do nothing: MoveChild would leave it in place and the detach
  // after it would then take it out of the tree.
  if (child != old) {
    HRESULT hr = CheckChild(node, child, old);
    if (FAILED(hr)) return hr;
    hr = CheckDeclarationPlace(node, child, old, true);
    if (FAILED(hr)) return hr;
    // The old node serves as the position mark, so the new one goes in before it and the old one
    // is detached afterwards. With children a, old, b this gives a, new, old, b and then a, new,
    // b. A fragment puts all its children there.
    MoveChild(node, child, old);
    DetachNode(old);
  }
  // The replaced node is what the caller gets back, not the new one. It stays in memory because
  // the caller's object is bound to it.
  return ReturnNode(old_child, out);
}

HRESULT NodeRemoveChild(xmlNodePtr node, IXMLDOMNode* child, IXMLDOMNode** out) {
  if (out) *out = nullptr;
  xmlNodePtr removed = NodeOf(child);
  if (!removed) return E_INVALIDARG;
  if (removed->parent != node || removed->type == XML_ATTRIBUTE_NODE)
    return ReportError(E_INVALIDARG, u"The node to remove is not a child of this node.");
  // The caller's object holds the node: it lives on without a parent.
  DetachNode(removed);
  return ReturnNode(child, out);
}

HRESULT NodeAppendChild(xmlNodePtr node, IXMLDOMNode* new_child, IXMLDOMNode** out) {
  // An empty variant becomes a null reference node, which NodeInsertBefore takes as the end of the
  // list, so appending goes through the same checks.
  Variant none;
  return NodeInsertBefore(node, new_child, none, out);
}

HRESULT NodeHasChildNodes(xmlNodePtr node, VARIANT_BOOL* has_children) {
  if (!has_children) return E_INVALIDARG;
  *has_children = FirstChild(node) ? VARIANT_TRUE : VARIANT_FALSE;
  return *has_children ? S_OK : S_FALSE;
}

HRESULT NodeGetOwnerDocument(xmlNodePtr node, IXMLDOMDocument** document) {
  if (!document) return E_INVALIDARG;
  *document = nullptr;
  if (node->type == XML_DOCUMENT_NODE) return S_FALSE;
  return static_cast<IXMLDOMDocument2*>(OwnerOf(node))
      ->QueryInterface(IidOf<IXMLDOMDocument>(), reinterpret_cast<void**>(document));
}

HRESULT NodeCloneNode(xmlNodePtr node, VARIANT_BOOL deep, IXMLDOMNode** clone) {
  if (!clone) return E_INVALIDARG;
  *clone = nullptr;
  if (node->type == XML_DOCUMENT_NODE) {
    ComPtr<IXMLDOMDocument2> copy;
    HRESULT hr = CreateDomDocument(copy.Out());
    if (FAILED(hr)) return hr;
    auto* target = static_cast<DomDocument*>(copy.Get());
    xmlDocPtr source = reinterpret_cast<xmlDocPtr>(node);
    // A document is cloned into a new document object, child by child. A shallow clone copies no
    // children and gives an empty document; a DTD is passed over, so the clone has no document
    // type.
    for (xmlNodePtr child = deep ? source->children : nullptr; child; child = child->next) {
      if (child->type == XML_DTD_NODE) continue;
      // Copying against the target's libxml2 document makes the new nodes belong to it from the
      // start, so they do not depend on the lifetime of the source.
      xmlNodePtr copied = xmlDocCopyNode(child, target->doc(), 1);
      if (!copied) return E_OUTOFMEMORY;
      // A node's _private is its link to a COM object, and a copy has none yet. A leftover value
      // would make WrapNode and BindingOf take the copy for the source's object.
      WalkSubtree(copied, [](xmlNodePtr n) {
        n->_private = nullptr;
        return true;
      });
      InsertChild(target->XmlNode(), copied, nullptr);
    }
    return copy->QueryInterface(IidOf<IXMLDOMNode>(), reinterpret_cast<void**>(clone));
  }
  // A shallow copy of an element keeps its attributes and declarations (libxml2's mode 2).
  int mode = deep ? 1 : (node->type == XML_ELEMENT_NODE ? 2 : 1);
  xmlNodePtr copied = xmlDocCopyNode(node, node->doc, mode);
  if (!copied) return ReportError(E_FAIL, u"This node cannot be copied.");
  // Same rule as for documents: the copy must start with no object bound, or it would share the
  // identity of the original.
  WalkSubtree(copied, [](xmlNodePtr n) {
    n->_private = nullptr;
    return true;
  });
  // A copied attribute has no element to find its namespace on.
  if (node->type == XML_ATTRIBUTE_NODE && node->ns)
    copied->ns = DocumentNamespace(node->doc, node->ns->href, node->ns->prefix);
  HRESULT hr = WrapNode(copied, clone);
  // Until an object is bound to it, the parentless copy has no owner, so it has to be freed here
  // when wrapping fails.
  if (FAILED(hr)) FreeIfUnused(copied);
  return hr;
}

HRESULT NodeGetTypeString(xmlNodePtr node, BSTR* type) {
  const char* name = "";
  switch (node->type) {
    case XML_ELEMENT_NODE:
      name = "element";
      break;
    case XML_ATTRIBUTE_NODE:
      name = "attribute";
      break;
    case XML_TEXT_NODE:
      name = "text";
      break;
    case XML_CDATA_SECTION_NODE:
      name = "cdatasection";
      break;
    case XML_ENTITY_REF_NODE:
      name = "entityreference";
      break;
    case XML_PI_NODE:
      name = "processinginstruction";
      break;
    case XML_COMMENT_NODE:
      name = "comment";
      break;
    case XML_DOCUMENT_NODE:
      name = "document";
      break;
    case XML_DTD_NODE:
    case XML_DOCUMENT_TYPE_NODE:
      name = "documenttype";
      break;
    case XML_DOCUMENT_FRAG_NODE:
      name = "documentfragment";
      break;
    default:
      break;
  }
  return ReturnString(name, type);
}

HRESULT NodeGetText(xmlNodePtr node, BSTR* text) {
  std::string content = TextContent(node);
  std::string_view shown = content;
  // White space round the whole text is dropped for containers unless the document preserves it:
  // <a> x </a> reads as "x". Text nodes and attributes give their text exactly as held.
  if ((node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE ||
       node->type == XML_DOCUMENT_FRAG_NODE) &&
      !OwnerOf(node)->preserve_white_space()) {
    shown = Trim(shown);
  }
  return ReturnString(shown, text);
}

HRESULT NodePutText(xmlNodePtr node, BSTR text) {
  std::string utf8 = BstrText(text);
  switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    // Fragments are accepted here, unlike in StoreNodeText. For containers, all existing children
    // give way to one text node, or to none when the text is empty.
    case XML_DOCUMENT_FRAG_NODE:
      ReplaceChildrenWithText(node, utf8);
      return S_OK;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      SetNodeContent(node, utf8);
      return S_OK;
    default:
      return ReportError(E_FAIL, u"The text of this kind of node cannot be set.");
  }
}

HRESULT NodeGetTypedValue(xmlNodePtr node, VARIANT* value) {
  if (!value) return E_INVALIDARG;
  VariantInit(value);
  std::string type = DataTypeOf(node);
  // Nodes other than elements have no data type, so they take this path too, as do elements whose
  // type is unknown. Their typed value is simply their text.
  if (type.empty() || type == "string" || !IsKnownDataType(type)) {
    if (node->type == XML_DOCUMENT_NODE || node->type == XML_DOCUMENT_FRAG_NODE ||
        node->type == XML_ENTITY_REF_NODE || node->type == XML_DTD_NODE) {
      value->vt = VT_NULL;
      return S_FALSE;
    }
    BSTR text = nullptr;
    HRESULT hr = NodeGetText(node, &text);
    if (FAILED(hr)) return hr;
    value->vt = VT_BSTR;
    value->bstrVal = text;
    return S_OK;
  }
  std::string text = TextContent(node);
  if (type == "bin.base64" || type == "bin.hex") {
    std::vector<BYTE> bytes;
    // The decoders get the text as it stands, untrimmed. Content they reject becomes an error that
    // names the type, and value stays empty.
    bool decoded = type == "bin.base64" ? DecodeBase64(text, &bytes) : DecodeHex(text, &bytes);
    if (!decoded) return DataTypeError(text, type);
    return ByteArrayVariant(bytes, value);
  }
  // Line breaks and indentation round a value are ignored for the conversions below: " 42 " typed
  // "i4" gives a VT_I4 of 42. Error messages still quote the untrimmed text.
  std::u16string trimmed = Utf8ToUtf16(Trim(text));
  if (type == "boolean") {
    if (trimmed == u"1" || trimmed == u"true") {
      value->vt = VT_BOOL;
      value->boolVal = VARIANT_TRUE;
    } else if (trimmed == u"0" || trimmed == u"false") {
      value->vt = VT_BOOL;
      value->boolVal = VARIANT_FALSE;
    } else {
      return DataTypeError(text, type);
    }
    return S_OK;
  }
  // All these types share one 32-bit signed result, VT_I4. The types "ui4", "i8" and "ui8" are not
  // in this list and come back as text.
  if (type == "int" || type == "i4" || type == "i2" || type == "i1" || type == "ui1" || type == "ui2") {
    LONG number = 0;
    if (FAILED(VarI4FromStr(trimmed.c_str(), kXmlLcid, 0, &number))) return DataTypeError(text, type);
    value->vt = VT_I4;
    value->lVal = number;
    return S_OK;
  }
  // Both sizes of float are returned as VT_R8, parsed with the fixed locale, so "3.5" reads the
  // same under any user settings.
  if (type == "r8" || type == "r4" || type == "number" || type == "float") {
    double number = 0;
    if (FAILED(VarR8FromStr(trimmed.c_str(), kXmlLcid, 0, &number))) return DataTypeError(text, type);
    value->vt = VT_R8;
    value->dblVal = number;
    return S_OK;
  }
  // Types without a conversion of their own come as their text.
  BSTR result = nullptr;
  HRESULT hr = ReturnString(text, &result);
  if (FAILED(hr)) return hr;
  value->vt = VT_BSTR;
  value->bstrVal = result;
  return S_OK;
}

HRESULT NodePutTypedValue(xmlNodePtr node, VARIANT value) {
  std::string type = DataTypeOf(node);
  std::string text;
  // Binary types take byte arrays here; a string passed in already encoded fails with a type
  // mismatch and the node keeps its content.
  if (type == "bin.base64" || type == "bin.hex") {
    std::vector<BYTE> bytes;
    HRESULT hr = BytesFromVariant(value, &bytes);
    if (FAILED(hr)) return hr;
    if (type == "bin.base64") {
      hr = EncodeBase64(bytes.data(), bytes.size(), &text);
      if (FAILED(hr)) return hr;
    } else {
      text = EncodeHex(bytes.data(), bytes.size());
    }
  } else if (type == "boolean") {
    Variant flag;
    // Any value that converts to a boolean is accepted: the number 5 is stored as "1". Storing "1"
    // or "0" keeps to forms that NodeGetTypedValue reads back.
    HRESULT hr = VariantChangeTypeEx(&flag, &value, kXmlLcid, 0, VT_BOOL);
    if (FAILED(hr)) return hr;
    text = flag.boolVal ? "1" : "0";
  } else {
    HRESULT hr = VariantText(value, &text);
    if (FAILED(hr)) return hr;
  }
  return StoreNodeText(node, text, /*elements=*/true, u"The value of this kind of node cannot be set.");
}

HRESULT NodeGetDataType(xmlNodePtr node, VARIANT* type) {
  if (!type) return E_INVALIDARG;
  VariantInit(type);
  xmlAttrPtr attr = DataTypeAttribute(node);
  // Null is returned for a missing attribute. One that is present is returned as written, even if
  // it is empty or names a type not in the table.
  if (!attr) {
    type->vt = VT_NULL;
    return S_FALSE;
  }
  BSTR text = nullptr;
  HRESULT hr = ReturnString(TextContent(reinterpret_cast<xmlNodePtr>(attr)), &text);
  if (FAILED(hr)) return hr;
  type->vt = VT_BSTR;
  type->bstrVal = text;
  return S_OK;
}

HRESULT NodePutDataType(xmlNodePtr node, BSTR type) {
  std::string name = BstrText(type);
  // A null or empty name is not in the table, so this call cannot be used to take a data type
  // away.
  if (!IsKnownDataType(name)) return ReportError(E_FAIL, u"The data type is not supported.");
  if (node->type != XML_ELEMENT_NODE) return ReportError(E_FAIL, u"Only elements take a data type here.");
  // An existing type attribute is rewritten in place, which keeps any object a caller holds for it
  // valid and avoids a second attribute of the same name.
  if (xmlAttrPtr attr = DataTypeAttribute(node)) {
    ReplaceChildrenWithText(reinterpret_cast<xmlNodePtr>(attr), name);
    return S_OK;
  }
  // A declaration already in scope is reused, so typing many elements under one that declares the
  // namespace does not repeat it on each.
  xmlNsPtr ns = xmlSearchNsByHref(node->doc, node, BAD_CAST kDataTypesNamespace);
  if (!ns) {
    // Declared on the element with the usual prefix, or another one when that is taken.
    std::string prefix = "dt";
    // A prefix bound to another URI in scope must not be redeclared here, as names using it would
    // change meaning. If "dt" is taken, i = 0 tries "dt0", then i = 1 tries "dt1", and so on.
    for (int i = 0; i < 100; ++i) {
      xmlNsPtr taken = xmlSearchNs(node->doc, node, BAD_CAST prefix.c_str());
      if (!taken) break;
      prefix = "dt" + std::to_string(i);
    }
    ns = xmlNewNs(node, BAD_CAST kDataTypesNamespace, BAD_CAST prefix.c_str());
    if (!ns) return E_OUTOFMEMORY;
  }
  if (!xmlNewNsProp(node, ns, BAD_CAST "dt", BAD_CAST name.c_str())) return E_OUTOFMEMORY;
  return S_OK;
}

HRESULT NodeGetXml(xmlNodePtr node, BSTR* xml) {
  return ReturnString(NodeXml(node), xml);
}

HRESULT NodeTransformNode(xmlNodePtr node, IXMLDOMNode* stylesheet, BSTR* output) {
  if (!output) return E_INVALIDARG;
  *output = nullptr;
  xmlNodePtr style = NodeOf(stylesheet);
  if (!style) return E_INVALIDARG;
  std::string text;
  // Asks for text form, because the result becomes a UTF-16 string. NodeTransformNodeToObject asks
  // for bytes in the stylesheet's encoding instead.
  HRESULT hr = Transform(node, style, true, &text);
  if (FAILED(hr)) return hr;
  return ReturnString(text, output);
}

HRESULT NodeTransformNodeToObject(xmlNodePtr node, IXMLDOMNode* stylesheet, VARIANT output) {
  xmlNodePtr style = NodeOf(stylesheet);
  if (!style) return E_INVALIDARG;
  const VARIANT* target = &output;
  // The target can be an object, a reference to one, or either inside a referenced variant. It is
  // resolved before the transform, so a bad target costs no work.
  if (target->vt == (VT_BYREF | VT_VARIANT) && target->pvarVal) target = target->pvarVal;
  IUnknown* unknown = nullptr;
  if (target->vt == VT_UNKNOWN || target->vt == VT_DISPATCH)
    unknown = target->punkVal;
  else if ((target->vt == (VT_BYREF | VT_UNKNOWN) || target->vt == (VT_BYREF | VT_DISPATCH)) &&
           target->ppunkVal)
    unknown = *target->ppunkVal;
  if (!unknown) return E_INVALIDARG;

  ComPtr<IXMLDOMDocument> document;
  // A document is tried before a stream, so an object that offers both has the output parsed into
  // it.
  if (unknown->QueryInterface(IidOf<IXMLDOMDocument>(), document.OutVoid()) == S_OK && document) {
    // The document reads the bytes as written, so its declaration keeps the stylesheet's
    // output encoding (which a later save then writes).
    std::string bytes;
    HRESULT hr = Transform(node, style, false, &bytes);
    if (FAILED(hr)) return hr;
    // The output counts against the caller's memory budget while the document reads it.
    auto over_budget = [] {
      return ReportError(
          E_FAIL, u"The output of the transform does not fit in the memory allowed (" +
                      Utf8ToUtf16(std::to_string(ScopedMemoryBudget::Current()->passed_limit() >> 20)) +
                      u" MB).");
    };
    // The charge lasts until the end of this block, so it covers the load below. It uses capacity,
    // the memory really taken, and not the length of the output.
    BudgetCharge held;
    if (!held.Add(bytes.capacity())) return over_budget();
    xmlNodePtr target_node = NodeOf(document.Get());
    // A document of this implementation can read the buffer directly. Any other gets the bytes as
    // a byte array through its public load, which needs a further copy.
    if (target_node && target_node->type == XML_DOCUMENT_NODE) {
      hr = OwnerOf(target_node)->LoadBytes(bytes, false, u"");
    } else {
      Variant source;
      hr = ByteArrayVariant(std::vector<BYTE>(bytes.begin(), bytes.end()), &source);
      if (FAILED(hr)) return hr;
      VARIANT_BOOL loaded = VARIANT_FALSE;
      hr = document->load(source, &loaded);
    }
    if (FAILED(hr)) return hr;
    // A load that did not succeed answers S_FALSE, which FAILED does not catch. The budget is
    // looked at first, because running out of memory would otherwise be reported as output that is
    // not well formed.
    if (hr != S_OK && ScopedMemoryBudget::Current() && ScopedMemoryBudget::Current()->exceeded())
      return over_budget();
    if (hr != S_OK) return ReportError(E_FAIL, u"The output of the transform is not a well-formed document.");
    return S_OK;
  }
  ComPtr<ISequentialStream> stream;
  // QueryInterface must be asked for each interface by its own id, and some streams answer for
  // IStream without answering for its base, so the second request is needed.
  if (unknown->QueryInterface(IidOf<ISequentialStream>(), stream.OutVoid()) != S_OK || !stream) {
    ComPtr<IStream> full;
    if (unknown->QueryInterface(IidOf<IStream>(), full.OutVoid()) != S_OK || !full) return E_INVALIDARG;
    stream = full;
  }
  std::string bytes;
  HRESULT hr = Transform(node, style, false, &bytes);
  if (FAILED(hr)) return hr;
  size_t done = 0;
  while (done < bytes.size()) {
    // Written in pieces of at most 1 MB, which also keeps the count within a ULONG. An output of
    // 2.5 MB takes writes of 1 MB, 1 MB and 0.5 MB when each is taken whole.
    ULONG chunk = static_cast<ULONG>(std::min<size_t>(bytes.size() - done, 1u << 20));
    ULONG written = 0;
    hr = stream->Write(bytes.data() + done, chunk, &written);
    if (FAILED(hr)) return hr;
    // A stream may accept less than it was offered, and the loop goes on from there. Success with
    // nothing written would make it run for ever, so that is treated as a write fault.
    if (written == 0) return STG_E_WRITEFAULT;
    done += written;
  }
  return S_OK;
}

HRESULT NodeSelectNodes(xmlNodePtr node, BSTR query, IXMLDOMNodeList** nodes) {
  if (!nodes) return E_INVALIDARG;
  *nodes = nullptr;
  std::vector<xmlNodePtr> selected;
  HRESULT hr = SelectNodes(node, query, &selected);
  if (FAILED(hr)) return hr;
  // The list holds the nodes as selected now; later changes to the tree do not add or remove
  // entries, unlike the list from NodeGetChildNodes.
  return NewSnapshotList(selected, nodes);
}

HRESULT NodeSelectSingleNode(xmlNodePtr node, BSTR query, IXMLDOMNode** result) {
  if (!result) return E_INVALIDARG;
  *result = nullptr;
  std::vector<xmlNodePtr> selected;
  HRESULT hr = SelectNodes(node, query, &selected);
  if (FAILED(hr)) return hr;
  // No match is not an error: the result is null with S_FALSE. Otherwise the first node in
  // document order is taken, after the whole query has run.
  if (selected.empty()) return S_FALSE;
  return WrapNode(selected.front(), result);
}

HRESULT NodeGetNamespaceUri(xmlNodePtr node, BSTR* uri) {
  std::string_view text;
  // The kind is tested before ns is read, because a document or DTD has other data at that place
  // in its libxml2 structure.
  if ((node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) && node->ns)
    text = Chars(node->ns->href);
  return ReturnText(text, S_FALSE, uri);
}

HRESULT NodeGetPrefix(xmlNodePtr node, BSTR* prefix) {
  std::string_view text;
  if (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) text = PrefixOf(node);
  return ReturnText(text, S_FALSE, prefix);
}

HRESULT NodeGetBaseName(xmlNodePtr node, BSTR* name) {
  std::string_view text;
  switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
      text = LocalName(node);
      break;
    // These names have no prefix to separate, so the whole name is the base name. Kinds without a
    // name of their own, such as text, give an empty string and S_FALSE.
    case XML_PI_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_DTD_NODE:
      text = Chars(node->name);
      break;
    default:
      break;
  }
  return ReturnText(text, S_FALSE, name);
}

}  // namespace zelvo::xml::dom

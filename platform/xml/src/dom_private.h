// The DOM over libxml2 trees: how COM objects stand for libxml2 nodes, and the operations the
// node, document, list and transform classes share.
//
// Ownership. Each libxml2 document has a DocState (doc->_private) that counts who uses it:
// the DomDocument whose tree it currently is, and every node object of one of its nodes. The
// last of them frees the libxml2 document. A node object is reached from its node through
// node->_private (set while the object lives, cleared by its destructor), so a node always
// comes back as the same object. Every node object also holds its DomDocument, which keeps
// the document object alive as long as any of its nodes is held.
//
// A node taken out of its tree has no parent; its subtree stays in memory while any node of
// it has an object, and is freed when the last of those objects goes (or at once when there
// is none). libxml2 must never free a node that has an object, so the tree is only changed
// through the helpers here (no libxml2 call that merges or frees nodes behind our back).
//
// Every entry point holds DomLock for its whole call, Release included: that makes the
// lookup of node->_private and the death of a node object mutually exclusive.
#pragma once

#include <libxml/tree.h>

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/xml/dom.h"
#include "platform/xml/src/xml_private.h"

/// Answered by every node object of this implementation.
struct IDomNodePrivate : IUnknown {
  virtual xmlNodePtr XmlNode() = 0;
};
ZELVO_IID(IDomNodePrivate, "6F2C1E4B-8A3D-4C5E-9B7F-1D2E3F4A5B6C");

namespace zelvo::xml::dom {

std::recursive_mutex& DomMutex();

class DomLock {
 public:
  DomLock() : guard_(DomMutex()) {}

 private:
  std::lock_guard<std::recursive_mutex> guard_;
};

class DomDocument;

/// The user count of one libxml2 document.
struct DocState {
  xmlDocPtr doc = nullptr;
  /// The document object whose tree this is or was; it outlives the state (every user holds it).
  DomDocument* owner = nullptr;
  long refs = 0;
};

/// A state for doc (which gets it in doc->_private) with one reference.
DocState* NewState(xmlDocPtr doc, DomDocument* owner);
void AddRefState(DocState* state);
/// The last release frees the libxml2 document and the state.
void ReleaseState(DocState* state);
/// The state of the document node belongs to.
DocState* StateOf(xmlNodePtr node);

/// The node behind an object a caller passes in; null for null and for objects of other
/// implementations.
xmlNodePtr NodeOf(IUnknown* unknown);

/// The object of node (made on first use) asked for riid. S_FALSE and null for a null node;
/// E_FAIL for kinds of node that are not served (declarations inside a DTD).
HRESULT WrapNode(xmlNodePtr node, REFIID riid, void** out);
template <class Q>
HRESULT WrapNode(xmlNodePtr node, Q** out) {
  return WrapNode(node, IidOf<Q>(), reinterpret_cast<void**>(out));
}

/// The part of a node object (other than a document) that binds it to its node.
class NodeBinding {
 public:
  NodeBinding(xmlNodePtr node, IUnknown* identity);
  virtual ~NodeBinding();
  NodeBinding(const NodeBinding&) = delete;
  NodeBinding& operator=(const NodeBinding&) = delete;

  IUnknown* identity() const { return identity_; }
  xmlNodePtr bound_node() const { return node_; }
  /// Moves the binding to another document's state (after the node moved there).
  void Rebind(DocState* state);

 private:
  xmlNodePtr node_;
  IUnknown* identity_;
  DocState* state_;
  ComPtr<IUnknown> document_;
};

inline NodeBinding* BindingOf(xmlNodePtr node) {
  return static_cast<NodeBinding*>(node->_private);
}

// ---- The tree (dom_tree.cpp) ----

/// Calls visit(node) for node and every node below it (attributes and their text included;
/// not the content of entity references or the declarations of a DTD), without recursion.
/// Stops early when visit returns false; returns false then.
template <class Visit>
bool WalkSubtree(xmlNodePtr top, Visit&& visit);

/// A count that changes with every change to the structure of any tree (children or
/// attributes added or removed, a document's tree replaced), for lists that remember where
/// they were.
uint64_t TreeEpoch();
void TouchTrees();

/// True when some node of the subtree has an object.
bool HasBoundNode(xmlNodePtr top);
/// The topmost ancestor (the node itself when it has no parent).
xmlNodePtr TopOf(xmlNodePtr node);
/// True when node is in a document's tree (its top is a document).
bool InDocumentTree(xmlNodePtr node);
/// Frees the subtree of a node that has no parent when no node of it has an object.
void FreeIfUnused(xmlNodePtr top);
/// Takes node out of its parent (namespace references kept valid), then frees it when no node
/// of its subtree has an object.
void RemoveNode(xmlNodePtr node);
/// Takes node out of its parent, keeping its namespace references valid (references to
/// declarations outside the subtree are declared again on it).
void DetachNode(xmlNodePtr node);
/// Puts a node without a parent under parent, before ref (at the end when ref is null),
/// bringing it into parent's document first. Does not check the hierarchy.
void InsertChild(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr ref);
/// Appends an attribute without an element to element (it must not have one of that name).
void AppendAttribute(xmlNodePtr element, xmlAttrPtr attribute);
/// Brings a node without a parent into doc (from another document).
void AdoptNode(xmlNodePtr node, xmlDocPtr doc);
/// Replaces the children of parent (an element, attribute or fragment) by one text node
/// (none for empty text).
void ReplaceChildrenWithText(xmlNodePtr parent, std::string_view utf8);
/// Joins adjacent text nodes and removes empty ones below top.
void NormalizeText(xmlNodePtr top);
/// Sets the content of a text, CDATA, comment or processing instruction.
void SetNodeContent(xmlNodePtr node, std::string_view utf8);

/// Element and attribute names.
std::string QualifiedName(xmlNodePtr node);
bool IsValidName(std::string_view utf8);
bool IsValidQName(std::string_view utf8);
/// True for the first child of a document that is a processing instruction named "xml".
bool IsXmlDeclaration(xmlNodePtr node);

/// A namespace held by the document rather than by an element, for nodes not yet in a tree.
xmlNsPtr DocumentNamespace(xmlDocPtr doc, const xmlChar* href, const xmlChar* prefix);

/// The node's text as the text property gives it (before trimming).
std::string TextContent(xmlNodePtr node);

// ---- Node members shared by every kind (dom_node.cpp) ----

HRESULT NodeGetName(xmlNodePtr node, BSTR* name);
HRESULT NodeGetValue(xmlNodePtr node, VARIANT* value);
HRESULT NodePutValue(xmlNodePtr node, VARIANT value);
HRESULT NodeGetType(xmlNodePtr node, DOMNodeType* type);
HRESULT NodeGetParent(xmlNodePtr node, IXMLDOMNode** parent);
HRESULT NodeGetChildNodes(xmlNodePtr node, IXMLDOMNodeList** children);
HRESULT NodeGetFirstChild(xmlNodePtr node, IXMLDOMNode** child);
HRESULT NodeGetLastChild(xmlNodePtr node, IXMLDOMNode** child);
HRESULT NodeGetPreviousSibling(xmlNodePtr node, IXMLDOMNode** sibling);
HRESULT NodeGetNextSibling(xmlNodePtr node, IXMLDOMNode** sibling);
HRESULT NodeGetAttributes(xmlNodePtr node, IXMLDOMNamedNodeMap** attributes);
HRESULT NodeInsertBefore(xmlNodePtr node, IXMLDOMNode* new_child, VARIANT ref_child, IXMLDOMNode** out);
HRESULT NodeReplaceChild(xmlNodePtr node, IXMLDOMNode* new_child, IXMLDOMNode* old_child, IXMLDOMNode** out);
HRESULT NodeRemoveChild(xmlNodePtr node, IXMLDOMNode* child, IXMLDOMNode** out);
HRESULT NodeAppendChild(xmlNodePtr node, IXMLDOMNode* new_child, IXMLDOMNode** out);
HRESULT NodeHasChildNodes(xmlNodePtr node, VARIANT_BOOL* has_children);
HRESULT NodeGetOwnerDocument(xmlNodePtr node, IXMLDOMDocument** document);
HRESULT NodeCloneNode(xmlNodePtr node, VARIANT_BOOL deep, IXMLDOMNode** clone);
HRESULT NodeGetTypeString(xmlNodePtr node, BSTR* type);
HRESULT NodeGetText(xmlNodePtr node, BSTR* text);
HRESULT NodePutText(xmlNodePtr node, BSTR text);
HRESULT NodeGetTypedValue(xmlNodePtr node, VARIANT* value);
HRESULT NodePutTypedValue(xmlNodePtr node, VARIANT value);
HRESULT NodeGetDataType(xmlNodePtr node, VARIANT* type);
HRESULT NodePutDataType(xmlNodePtr node, BSTR type);
HRESULT NodeGetXml(xmlNodePtr node, BSTR* xml);
HRESULT NodeTransformNode(xmlNodePtr node, IXMLDOMNode* stylesheet, BSTR* output);
HRESULT NodeSelectNodes(xmlNodePtr node, BSTR query, IXMLDOMNodeList** nodes);
HRESULT NodeSelectSingleNode(xmlNodePtr node, BSTR query, IXMLDOMNode** result);
HRESULT NodeGetNamespaceUri(xmlNodePtr node, BSTR* uri);
HRESULT NodeGetPrefix(xmlNodePtr node, BSTR* prefix);
HRESULT NodeGetBaseName(xmlNodePtr node, BSTR* name);
HRESULT NodeTransformNodeToObject(xmlNodePtr node, IXMLDOMNode* stylesheet, VARIANT output);

/// Leaves description as the thread's error information (source "XML DOM") and returns hr.
HRESULT ReportError(HRESULT hr, std::u16string_view description);

/// A BSTR copy of UTF-8 text into *out; E_INVALIDARG for a null out.
HRESULT ReturnString(std::string_view utf8, BSTR* out);

// ---- Lists and maps (dom_lists.cpp) ----

/// A live list of parent's children.
HRESULT NewChildList(xmlNodePtr parent, IXMLDOMNodeList** list);
/// A list of the nodes as they are now.
HRESULT NewSnapshotList(const std::vector<xmlNodePtr>& nodes, IXMLDOMNodeList** list);
/// A live map of element's attributes.
HRESULT NewAttributeMap(xmlNodePtr element, IXMLDOMNamedNodeMap** map);
/// The elements below top (top itself left out) whose qualified name is name ("*": all).
std::vector<xmlNodePtr> ElementsByTagName(xmlNodePtr top, std::string_view name);

// ---- Elements and attributes (dom_element.cpp) ----

/// The attribute of element with that qualified name; null when none.
xmlAttrPtr FindAttribute(xmlNodePtr element, std::string_view qname);
/// Sets (adds or changes) an attribute by qualified name; xmlns names declare namespaces.
HRESULT SetAttributeValue(xmlNodePtr element, std::string_view qname, std::string_view value);
/// Adds attribute to element, taking out one of the same name and namespace (*replaced, then
/// without a parent and not yet freed: the caller wraps it or calls FreeIfUnused).
HRESULT SetAttributeNode(xmlNodePtr element, xmlNodePtr attribute, xmlNodePtr* replaced);
/// The URI an "xmlns" or "xmlns:p" name declares on element; S_FALSE when it declares none.
HRESULT GetNamespaceDeclaration(xmlNodePtr element, std::string_view qname, std::string* uri);
/// Removes such a declaration; S_FALSE when there is none, E_FAIL while nodes use it.
HRESULT RemoveNamespaceDeclaration(xmlNodePtr element, std::string_view qname);

// ---- Text forms (dom_save.cpp) ----

/// The xml property's text of node, in UTF-8.
std::string NodeXml(xmlNodePtr node);
/// The bytes save writes for doc; E_FAIL for an unknown encoding.
HRESULT DocumentBytes(xmlDocPtr doc, std::string* bytes);
/// The same bytes handed to write(context, ...) a piece at a time as they are made (write
/// answers the length taken, or -1 to stop); E_FAIL when write stopped.
HRESULT WriteDocument(xmlDocPtr doc, int (*write)(void* context, const char* bytes, int length),
                      void* context);
/// The value of a pseudo-attribute of an XML declaration's data ("version", "encoding"), or
/// nothing.
bool DeclarationValue(std::string_view data, std::string_view name, std::string* value);

// ---- Loading (dom_load.cpp) ----

struct ParseErrorInfo {
  HRESULT code = S_OK;
  std::u16string url;
  std::u16string reason;
  std::u16string source_text;
  LONG line = 0;
  LONG line_position = 0;
  LONG file_position = 0;
};

struct ParseOptions {
  bool preserve_white_space = false;
  bool prohibit_dtd = false;
  /// The input is UTF-8 text from a string: any encoding its declaration names is not used.
  bool from_text = false;
  /// A reference to an external entity (which is never loaded) fails the parse instead of
  /// being left without content.
  bool prohibit_external_entities = false;
};

/// Parses a whole document from memory. On failure *doc is null and *error says why.
void ParseDocument(std::string_view bytes, const ParseOptions& options, xmlDocPtr* doc,
                   ParseErrorInfo* error);

/// Why a load under a memory budget (ScopedMemoryBudget) failed, with the limit it passed.
std::u16string OverBudgetReason(size_t limit);

/// The IXMLDOMParseError object of a load's outcome.
HRESULT NewParseError(const ParseErrorInfo& info, IXMLDOMParseError** error);

// ---- XPath (dom_xpath.cpp) ----

struct SelectionNamespace {
  std::string prefix;
  std::string uri;
};
/// Reads "xmlns:p='uri' ..." ; false when the text is not such a list.
bool ParseSelectionNamespaces(std::u16string_view text, std::vector<SelectionNamespace>* namespaces);
/// The nodes query selects from context in document order.
HRESULT SelectNodes(xmlNodePtr context, BSTR query, std::vector<xmlNodePtr>* nodes);

// ---- XSLT (xslt_transform.cpp) ----

/// The output of transforming source with the stylesheet node. With utf16_text the output is
/// UTF-8 meant to become a UTF-16 string (its XML declaration, if any, names UTF-16);
/// otherwise it is in the stylesheet's output encoding.
HRESULT Transform(xmlNodePtr source, xmlNodePtr stylesheet, bool utf16_text, std::string* output);

// ---- Base64 and hex (dom_datatypes.cpp) ----

[[nodiscard]] HRESULT EncodeBase64(const BYTE* data, size_t size, std::string* text);
bool DecodeBase64(std::string_view text, std::vector<BYTE>* bytes);
std::string EncodeHex(const BYTE* data, size_t size);
bool DecodeHex(std::string_view text, std::vector<BYTE>* bytes);

// ---- Node classes ----

/// IXMLDOMNode for every node class: each member takes the lock and runs the shared member
/// on the class's node.
template <class T, class I>
class NodeImpl : public ComObject<T, I, IDomNodePrivate> {
 public:
  ULONG STDMETHODCALLTYPE Release() override {
    DomLock lock;
    return this->InternalRelease();
  }

  HRESULT STDMETHODCALLTYPE get_nodeName(BSTR* name) override {
    DomLock lock;
    return NodeGetName(Self(), name);
  }
  HRESULT STDMETHODCALLTYPE get_nodeValue(VARIANT* value) override {
    DomLock lock;
    return NodeGetValue(Self(), value);
  }
  HRESULT STDMETHODCALLTYPE put_nodeValue(VARIANT value) override {
    DomLock lock;
    return NodePutValue(Self(), value);
  }
  HRESULT STDMETHODCALLTYPE get_nodeType(DOMNodeType* type) override {
    DomLock lock;
    return NodeGetType(Self(), type);
  }
  HRESULT STDMETHODCALLTYPE get_parentNode(IXMLDOMNode** parent) override {
    DomLock lock;
    return NodeGetParent(Self(), parent);
  }
  HRESULT STDMETHODCALLTYPE get_childNodes(IXMLDOMNodeList** children) override {
    DomLock lock;
    return NodeGetChildNodes(Self(), children);
  }
  HRESULT STDMETHODCALLTYPE get_firstChild(IXMLDOMNode** child) override {
    DomLock lock;
    return NodeGetFirstChild(Self(), child);
  }
  HRESULT STDMETHODCALLTYPE get_lastChild(IXMLDOMNode** child) override {
    DomLock lock;
    return NodeGetLastChild(Self(), child);
  }
  HRESULT STDMETHODCALLTYPE get_previousSibling(IXMLDOMNode** sibling) override {
    DomLock lock;
    return NodeGetPreviousSibling(Self(), sibling);
  }
  HRESULT STDMETHODCALLTYPE get_nextSibling(IXMLDOMNode** sibling) override {
    DomLock lock;
    return NodeGetNextSibling(Self(), sibling);
  }
  HRESULT STDMETHODCALLTYPE get_attributes(IXMLDOMNamedNodeMap** attributes) override {
    DomLock lock;
    return NodeGetAttributes(Self(), attributes);
  }
  HRESULT STDMETHODCALLTYPE insertBefore(IXMLDOMNode* new_child, VARIANT ref_child,
                                         IXMLDOMNode** out) override {
    DomLock lock;
    return NodeInsertBefore(Self(), new_child, ref_child, out);
  }
  HRESULT STDMETHODCALLTYPE replaceChild(IXMLDOMNode* new_child, IXMLDOMNode* old_child,
                                         IXMLDOMNode** out) override {
    DomLock lock;
    return NodeReplaceChild(Self(), new_child, old_child, out);
  }
  HRESULT STDMETHODCALLTYPE removeChild(IXMLDOMNode* child, IXMLDOMNode** out) override {
    DomLock lock;
    return NodeRemoveChild(Self(), child, out);
  }
  HRESULT STDMETHODCALLTYPE appendChild(IXMLDOMNode* new_child, IXMLDOMNode** out) override {
    DomLock lock;
    return NodeAppendChild(Self(), new_child, out);
  }
  HRESULT STDMETHODCALLTYPE hasChildNodes(VARIANT_BOOL* has_children) override {
    DomLock lock;
    return NodeHasChildNodes(Self(), has_children);
  }
  HRESULT STDMETHODCALLTYPE get_ownerDocument(IXMLDOMDocument** document) override {
    DomLock lock;
    return NodeGetOwnerDocument(Self(), document);
  }
  HRESULT STDMETHODCALLTYPE cloneNode(VARIANT_BOOL deep, IXMLDOMNode** clone) override {
    DomLock lock;
    return NodeCloneNode(Self(), deep, clone);
  }
  HRESULT STDMETHODCALLTYPE get_nodeTypeString(BSTR* type) override {
    DomLock lock;
    return NodeGetTypeString(Self(), type);
  }
  HRESULT STDMETHODCALLTYPE get_text(BSTR* text) override {
    DomLock lock;
    return NodeGetText(Self(), text);
  }
  HRESULT STDMETHODCALLTYPE put_text(BSTR text) override {
    DomLock lock;
    return NodePutText(Self(), text);
  }
  HRESULT STDMETHODCALLTYPE get_specified(VARIANT_BOOL* specified) override {
    if (!specified) return E_INVALIDARG;
    *specified = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_definition(IXMLDOMNode** definition) override {
    if (!definition) return E_INVALIDARG;
    *definition = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_nodeTypedValue(VARIANT* value) override {
    DomLock lock;
    return NodeGetTypedValue(Self(), value);
  }
  HRESULT STDMETHODCALLTYPE put_nodeTypedValue(VARIANT value) override {
    DomLock lock;
    return NodePutTypedValue(Self(), value);
  }
  HRESULT STDMETHODCALLTYPE get_dataType(VARIANT* type) override {
    DomLock lock;
    return NodeGetDataType(Self(), type);
  }
  HRESULT STDMETHODCALLTYPE put_dataType(BSTR type) override {
    DomLock lock;
    return NodePutDataType(Self(), type);
  }
  HRESULT STDMETHODCALLTYPE get_xml(BSTR* xml) override {
    DomLock lock;
    return NodeGetXml(Self(), xml);
  }
  HRESULT STDMETHODCALLTYPE transformNode(IXMLDOMNode* stylesheet, BSTR* output) override {
    DomLock lock;
    return NodeTransformNode(Self(), stylesheet, output);
  }
  HRESULT STDMETHODCALLTYPE selectNodes(BSTR query, IXMLDOMNodeList** nodes) override {
    DomLock lock;
    return NodeSelectNodes(Self(), query, nodes);
  }
  HRESULT STDMETHODCALLTYPE selectSingleNode(BSTR query, IXMLDOMNode** node) override {
    DomLock lock;
    return NodeSelectSingleNode(Self(), query, node);
  }
  HRESULT STDMETHODCALLTYPE get_parsed(VARIANT_BOOL* parsed) override {
    if (!parsed) return E_INVALIDARG;
    *parsed = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_namespaceURI(BSTR* uri) override {
    DomLock lock;
    return NodeGetNamespaceUri(Self(), uri);
  }
  HRESULT STDMETHODCALLTYPE get_prefix(BSTR* prefix) override {
    DomLock lock;
    return NodeGetPrefix(Self(), prefix);
  }
  HRESULT STDMETHODCALLTYPE get_baseName(BSTR* name) override {
    DomLock lock;
    return NodeGetBaseName(Self(), name);
  }
  HRESULT STDMETHODCALLTYPE transformNodeToObject(IXMLDOMNode* stylesheet, VARIANT output) override {
    DomLock lock;
    return NodeTransformNodeToObject(Self(), stylesheet, output);
  }

 protected:
  xmlNodePtr Self() { return static_cast<T*>(this)->XmlNode(); }
};

/// A node object other than a document: bound to its node for its lifetime.
template <class T, class I>
class BoundNode : public NodeImpl<T, I>, public NodeBinding {
 public:
  explicit BoundNode(xmlNodePtr node) : NodeBinding(node, static_cast<IUnknown*>(static_cast<I*>(this))) {}
  xmlNodePtr XmlNode() override { return bound_node(); }
};

/// Creates the object of a node of the kinds below (dom_classes.cpp).
HRESULT CreateNodeObject(xmlNodePtr node, IUnknown** object);

// ---- The document (dom_document.cpp) ----

class DomDocument final : public NodeImpl<DomDocument, IXMLDOMDocument2> {
 public:
  /// version3: the 3.0 classes (SelectionLanguage "XSLPattern" by default).
  explicit DomDocument(bool version3);
  ~DomDocument() override;
  HRESULT FinalConstruct();

  static HRESULT CreateInstance40(IUnknown* outer, REFIID riid, void** out);
  static HRESULT CreateInstance30(IUnknown* outer, REFIID riid, void** out);

  xmlNodePtr XmlNode() override { return reinterpret_cast<xmlNodePtr>(state_->doc); }
  xmlDocPtr doc() const { return state_->doc; }
  bool preserve_white_space() const { return preserve_white_space_; }
  const std::vector<SelectionNamespace>& selection_namespaces() const { return selection_namespaces_; }

  /// Loads a document from memory (bytes, or UTF-8 text when from_text) and answers as load
  /// does: S_OK, or S_FALSE with the parse error kept.
  HRESULT LoadBytes(std::string_view bytes, bool from_text, std::u16string_view url);

  // IXMLDOMDocument
  HRESULT STDMETHODCALLTYPE get_doctype(IXMLDOMDocumentType** doctype) override;
  HRESULT STDMETHODCALLTYPE get_implementation(IXMLDOMImplementation** implementation) override;
  HRESULT STDMETHODCALLTYPE get_documentElement(IXMLDOMElement** element) override;
  HRESULT STDMETHODCALLTYPE putref_documentElement(IXMLDOMElement* element) override;
  HRESULT STDMETHODCALLTYPE createElement(BSTR tag_name, IXMLDOMElement** element) override;
  HRESULT STDMETHODCALLTYPE createDocumentFragment(IXMLDOMDocumentFragment** fragment) override;
  HRESULT STDMETHODCALLTYPE createTextNode(BSTR data, IXMLDOMText** text) override;
  HRESULT STDMETHODCALLTYPE createComment(BSTR data, IXMLDOMComment** comment) override;
  HRESULT STDMETHODCALLTYPE createCDATASection(BSTR data, IXMLDOMCDATASection** cdata) override;
  HRESULT STDMETHODCALLTYPE createProcessingInstruction(BSTR target, BSTR data,
                                                        IXMLDOMProcessingInstruction** pi) override;
  HRESULT STDMETHODCALLTYPE createAttribute(BSTR name, IXMLDOMAttribute** attribute) override;
  HRESULT STDMETHODCALLTYPE createEntityReference(BSTR name, IXMLDOMEntityReference** reference) override;
  HRESULT STDMETHODCALLTYPE getElementsByTagName(BSTR tag_name, IXMLDOMNodeList** elements) override;
  HRESULT STDMETHODCALLTYPE createNode(VARIANT type, BSTR name, BSTR namespace_uri,
                                       IXMLDOMNode** node) override;
  HRESULT STDMETHODCALLTYPE nodeFromID(BSTR id, IXMLDOMNode** node) override;
  HRESULT STDMETHODCALLTYPE load(VARIANT source, VARIANT_BOOL* success) override;
  HRESULT STDMETHODCALLTYPE get_readyState(LONG* state) override;
  HRESULT STDMETHODCALLTYPE get_parseError(IXMLDOMParseError** error) override;
  HRESULT STDMETHODCALLTYPE get_url(BSTR* url) override;
  HRESULT STDMETHODCALLTYPE get_async(VARIANT_BOOL* async) override;
  HRESULT STDMETHODCALLTYPE put_async(VARIANT_BOOL async) override;
  HRESULT STDMETHODCALLTYPE abort() override;
  HRESULT STDMETHODCALLTYPE loadXML(BSTR xml, VARIANT_BOOL* success) override;
  HRESULT STDMETHODCALLTYPE save(VARIANT destination) override;
  HRESULT STDMETHODCALLTYPE get_validateOnParse(VARIANT_BOOL* validate) override;
  HRESULT STDMETHODCALLTYPE put_validateOnParse(VARIANT_BOOL validate) override;
  HRESULT STDMETHODCALLTYPE get_resolveExternals(VARIANT_BOOL* resolve) override;
  HRESULT STDMETHODCALLTYPE put_resolveExternals(VARIANT_BOOL resolve) override;
  HRESULT STDMETHODCALLTYPE get_preserveWhiteSpace(VARIANT_BOOL* preserve) override;
  HRESULT STDMETHODCALLTYPE put_preserveWhiteSpace(VARIANT_BOOL preserve) override;
  HRESULT STDMETHODCALLTYPE put_onreadystatechange(VARIANT handler) override;
  HRESULT STDMETHODCALLTYPE put_ondataavailable(VARIANT handler) override;
  HRESULT STDMETHODCALLTYPE put_ontransformnode(VARIANT handler) override;

  // IXMLDOMDocument2
  HRESULT STDMETHODCALLTYPE get_namespaces(IXMLDOMSchemaCollection** namespaces) override;
  HRESULT STDMETHODCALLTYPE get_schemas(VARIANT* schemas) override;
  HRESULT STDMETHODCALLTYPE putref_schemas(VARIANT schemas) override;
  HRESULT STDMETHODCALLTYPE validate(IXMLDOMParseError** error) override;
  HRESULT STDMETHODCALLTYPE setProperty(BSTR name, VARIANT value) override;
  HRESULT STDMETHODCALLTYPE getProperty(BSTR name, VARIANT* value) override;

 private:
  /// Makes doc this document's tree; the old tree's nodes leave the document (those still
  /// held live on without a parent).
  void ReplaceTree(xmlDocPtr doc);
  HRESULT LoadFailed(ParseErrorInfo info);
  HRESULT LoadSource(const VARIANT& source);

  DocState* state_ = nullptr;
  bool version3_;
  bool async_ = true;
  bool validate_on_parse_ = true;
  bool resolve_externals_ = false;
  bool preserve_white_space_ = false;
  bool prohibit_dtd_ = false;
  bool prohibit_external_entities_ = false;
  std::u16string selection_language_;
  std::u16string selection_namespaces_text_;
  std::vector<SelectionNamespace> selection_namespaces_;
  std::vector<std::pair<std::u16string, Variant>> kept_properties_;
  std::u16string url_;
  ComPtr<IXMLDOMParseError> parse_error_;
};

/// The document object of the state node belongs to.
inline DomDocument* OwnerOf(xmlNodePtr node) {
  return StateOf(node)->owner;
}

// ---- WalkSubtree ----

inline bool HasWalkableChildren(xmlNodePtr node) {
  switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_DOCUMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
      return true;
    default:
      return false;
  }
}

template <class Visit>
bool WalkSubtree(xmlNodePtr top, Visit&& visit) {
  xmlNodePtr node = top;
  while (node) {
    if (!visit(node)) return false;
    if (node->type == XML_ELEMENT_NODE && node->properties) {
      node = reinterpret_cast<xmlNodePtr>(node->properties);
      continue;
    }
    if (HasWalkableChildren(node) && node->children) {
      node = node->children;
      continue;
    }
    // Up until there is a next node to visit.
    for (;;) {
      if (node == top) return true;
      if (node->next) {
        node = node->next;
        break;
      }
      xmlNodePtr parent = node->parent;
      if (node->type == XML_ATTRIBUTE_NODE && parent->children) {
        // The attributes are done: the element's children come next.
        node = parent->children;
        break;
      }
      node = parent;
    }
  }
  return true;
}

}  // namespace zelvo::xml::dom

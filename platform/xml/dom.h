// The document object model: nodes, documents, node lists and maps, parse errors, XPath
// selection and XSLT transforms. Documents are served as built-in classes (DOMDocument40,
// FreeThreadedDOMDocument40 and their 3.0 versions, which CoCreateInstance finds without the
// registry) and through CreateDomDocument.
//
// Behaviour at the edges, shared by every interface here:
// - Out pointers: a null out pointer gives E_INVALIDARG (E_POINTER where noted). Getters of a
//   node that is not there (no parent, no sibling, no attribute of that name) answer S_FALSE
//   with a null result.
// - Identity: a node handed out twice is the same object (same IUnknown) for as long as anyone
//   holds it. Every node keeps its document object alive. A node removed from its tree stays
//   usable while it is referenced and is freed with its last reference.
// - Threads: all documents of the process share one lock, so a FreeThreadedDOMDocument (and
//   an ordinary one) may be used from several threads; calls are serialised.
// - Loading: documents are untrusted. Nothing is fetched from the network, no external entity
//   or external DTD is loaded (resolveExternals is accepted and ignored; with the property
//   "ProhibitExternalEntities" true, a reference to an external entity fails the load with the
//   reason "Entidad externa no permitida: <name>"), entity expansion and element depth are
//   bounded. load and loadXML answer S_FALSE (and *success VARIANT_FALSE)
//   for a document that does not load, with parseError filled; the document is then empty.
//   Loading is always synchronous (async may be set; it changes nothing).
// - The XML declaration is a processing instruction named "xml", first child of the
//   document, as on the platform: loading a document that has one creates it, and inserting
//   one (createProcessingInstruction("xml", "version=\"1.0\" encoding=\"...\"")) sets the
//   declaration save writes. The document's xml property leaves the encoding out of it (the
//   text is UTF-16); save writes the encoding it names (UTF-8 when it names none, with a
//   declaration added when the document has none).
// - Namespace declarations are not attributes here: attributes and attribute maps do not list
//   xmlns attributes, although getAttribute, setAttribute and removeAttribute accept the names
//   "xmlns" and "xmlns:prefix" (removing a declaration that nodes still use fails).
// - IDispatch: every interface is dual; its members are found by name (GetIDsOfNames, any
//   case) and called through Invoke. Type information is not served.
#pragma once

#include <cstddef>

#include "platform/com/dispatch.h"
#include "platform/com/interface_impl.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

/// The memory a transform may take for what it makes (variables, strings, the result and its
/// text), beyond the copies of its source and style sheet. A document larger than this is not
/// worth reading for a transform.
inline constexpr size_t kXmlTransformMemoryLimit = size_t{256} << 20;

enum DOMNodeType : LONG {
  NODE_INVALID = 0,
  NODE_ELEMENT = 1,
  NODE_ATTRIBUTE = 2,
  NODE_TEXT = 3,
  NODE_CDATA_SECTION = 4,
  NODE_ENTITY_REFERENCE = 5,
  NODE_ENTITY = 6,
  NODE_PROCESSING_INSTRUCTION = 7,
  NODE_COMMENT = 8,
  NODE_DOCUMENT = 9,
  NODE_DOCUMENT_TYPE = 10,
  NODE_DOCUMENT_FRAGMENT = 11,
  NODE_NOTATION = 12,
};

struct IXMLDOMNode;
struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;
struct IXMLDOMDocument;
struct IXMLDOMDocumentType;
struct IXMLDOMImplementation;
struct IXMLDOMElement;
struct IXMLDOMDocumentFragment;
struct IXMLDOMText;
struct IXMLDOMComment;
struct IXMLDOMCDATASection;
struct IXMLDOMProcessingInstruction;
struct IXMLDOMAttribute;
struct IXMLDOMEntityReference;
struct IXMLDOMParseError;
struct IXMLDOMSchemaCollection;

/// One node of a tree. The members below apply to every kind of node; where a kind has no
/// such thing the getter answers S_FALSE and null (VT_NULL for VARIANTs).
struct IXMLDOMNode : IDispatch {
  /// The qualified name of elements, attributes and entity references, the target of a
  /// processing instruction, else "#text", "#cdata-section", "#comment", "#document",
  /// "#document-fragment".
  virtual HRESULT STDMETHODCALLTYPE get_nodeName(BSTR* name) = 0;
  /// VT_BSTR for attributes, text, CDATA, comments and processing instructions; VT_NULL and
  /// S_FALSE for the others.
  virtual HRESULT STDMETHODCALLTYPE get_nodeValue(VARIANT* value) = 0;
  /// The value is converted to a string. E_FAIL for kinds that have no value.
  virtual HRESULT STDMETHODCALLTYPE put_nodeValue(VARIANT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_nodeType(DOMNodeType* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_parentNode(IXMLDOMNode** parent) = 0;
  /// A live list of the children (attributes have their text as children).
  virtual HRESULT STDMETHODCALLTYPE get_childNodes(IXMLDOMNodeList** children) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_firstChild(IXMLDOMNode** child) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_lastChild(IXMLDOMNode** child) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_previousSibling(IXMLDOMNode** sibling) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_nextSibling(IXMLDOMNode** sibling) = 0;
  /// A live map of an element's attributes; S_FALSE and null for other kinds.
  virtual HRESULT STDMETHODCALLTYPE get_attributes(IXMLDOMNamedNodeMap** attributes) = 0;
  /// Inserts new_child before ref_child (a node in VT_UNKNOWN or VT_DISPATCH), or at the end
  /// when ref_child is empty, null or VT_NULL. new_child is first taken out of where it was,
  /// in this document or another one; a document fragment gives all its children. E_INVALIDARG
  /// for a node that is not of this implementation or a ref_child that is not a child of this
  /// node; E_FAIL for an insertion the tree cannot hold (a node into itself or its
  /// descendants, an attribute or a document as a child, children of text, a second document
  /// element, text directly in a document). *out (may be null) is new_child.
  virtual HRESULT STDMETHODCALLTYPE insertBefore(IXMLDOMNode* new_child, VARIANT ref_child,
                                                 IXMLDOMNode** out) = 0;
  /// Puts new_child where old_child is; *out (may be null) is old_child, now removed.
  virtual HRESULT STDMETHODCALLTYPE replaceChild(IXMLDOMNode* new_child, IXMLDOMNode* old_child,
                                                 IXMLDOMNode** out) = 0;
  /// E_INVALIDARG when child is not a child of this node. *out (may be null) is child.
  virtual HRESULT STDMETHODCALLTYPE removeChild(IXMLDOMNode* child, IXMLDOMNode** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE appendChild(IXMLDOMNode* new_child, IXMLDOMNode** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE hasChildNodes(VARIANT_BOOL* has_children) = 0;
  /// S_FALSE and null for a document.
  virtual HRESULT STDMETHODCALLTYPE get_ownerDocument(IXMLDOMDocument** document) = 0;
  /// A copy that belongs to the same document and has no parent. An element's attributes are
  /// copied even when deep is false; a document copies into a new document object (its
  /// DOCTYPE left out).
  virtual HRESULT STDMETHODCALLTYPE cloneNode(VARIANT_BOOL deep, IXMLDOMNode** clone) = 0;
  /// "element", "attribute", "text", "cdatasection", "entityreference", "processinginstruction",
  /// "comment", "document", "documenttype", "documentfragment".
  virtual HRESULT STDMETHODCALLTYPE get_nodeTypeString(BSTR* type) = 0;
  /// The text of the node and its descendants (comments and processing instructions left
  /// out). For elements, documents and fragments of a document that does not preserve white
  /// space, white space at both ends is left out.
  virtual HRESULT STDMETHODCALLTYPE get_text(BSTR* text) = 0;
  /// Elements and fragments: the children are replaced by one text node (none for an empty
  /// text). Others: the value is set. E_FAIL for documents.
  virtual HRESULT STDMETHODCALLTYPE put_text(BSTR text) = 0;
  /// VARIANT_TRUE (every attribute here comes from the document).
  virtual HRESULT STDMETHODCALLTYPE get_specified(VARIANT_BOOL* specified) = 0;
  /// There are no schemas: S_FALSE and null.
  virtual HRESULT STDMETHODCALLTYPE get_definition(IXMLDOMNode** definition) = 0;
  /// The text read as the element's dataType: "bin.base64" and "bin.hex" give VT_ARRAY|VT_UI1,
  /// "int", "i1", "i2", "i4", "ui1", "ui2" VT_I4, "boolean" ("1", "0", "true", "false")
  /// VT_BOOL, "r4", "r8", "number", "float" VT_R8 (E_FAIL with error information for text
  /// that does not read as its type); any other or no data type gives the text as VT_BSTR
  /// (VT_NULL and S_FALSE for documents, fragments and entity references).
  virtual HRESULT STDMETHODCALLTYPE get_nodeTypedValue(VARIANT* value) = 0;
  /// The value written as the data type: for "bin.base64" a VT_ARRAY|VT_UI1 array (also by
  /// reference) becomes base64 text in lines of 72 characters joined by "\n"; for "bin.hex"
  /// lower-case hex digits; for "boolean" "1" or "0"; other values are converted to text (as
  /// in the en-US locale, whatever the user's). DISP_E_TYPEMISMATCH for a value the type
  /// cannot take.
  virtual HRESULT STDMETHODCALLTYPE put_nodeTypedValue(VARIANT value) = 0;
  /// The data type of an element (from its dt:dt attribute in the namespace
  /// "urn:schemas-microsoft-com:datatypes") as VT_BSTR, or VT_NULL and S_FALSE.
  virtual HRESULT STDMETHODCALLTYPE get_dataType(VARIANT* type) = 0;
  /// Sets an element's dt:dt attribute (declaring the namespace on the element). The types
  /// listed for nodeTypedValue and "string" are accepted; E_FAIL for others and for nodes
  /// that are not elements.
  virtual HRESULT STDMETHODCALLTYPE put_dataType(BSTR type) = 0;
  /// The node as XML text. An element carries the namespace declarations it needs from its
  /// ancestors; a document gives its children, each followed by "\r\n".
  virtual HRESULT STDMETHODCALLTYPE get_xml(BSTR* xml) = 0;
  /// Transforms this node (with its subtree, as the root of a document of its own when it is
  /// not a document) with the stylesheet (a document, or the stylesheet's element) and gives
  /// the output as text. The stylesheet can read no file, write no file, create no directory
  /// and reach no network: document() of anything but the stylesheet fails, as do
  /// xsl:document, exsl:document and imports. A failing transform gives E_FAIL with error
  /// information carrying libxslt's message.
  virtual HRESULT STDMETHODCALLTYPE transformNode(IXMLDOMNode* stylesheet, BSTR* output) = 0;
  /// XPath 1.0 from this node, prefixes resolved through the document's SelectionNamespaces.
  /// The list is a snapshot in document order. E_FAIL for an expression that does not parse
  /// or does not give nodes (with error information), E_INVALIDARG for a null or empty one.
  virtual HRESULT STDMETHODCALLTYPE selectNodes(BSTR query, IXMLDOMNodeList** nodes) = 0;
  /// The first node selectNodes would give; S_FALSE and null when there is none.
  virtual HRESULT STDMETHODCALLTYPE selectSingleNode(BSTR query, IXMLDOMNode** node) = 0;
  /// VARIANT_TRUE: documents are always loaded completely.
  virtual HRESULT STDMETHODCALLTYPE get_parsed(VARIANT_BOOL* parsed) = 0;
  /// Empty (S_FALSE) for nodes in no namespace.
  virtual HRESULT STDMETHODCALLTYPE get_namespaceURI(BSTR* uri) = 0;
  /// Empty (S_FALSE) for nodes without a prefix.
  virtual HRESULT STDMETHODCALLTYPE get_prefix(BSTR* prefix) = 0;
  /// The local part of the qualified name.
  virtual HRESULT STDMETHODCALLTYPE get_baseName(BSTR* name) = 0;
  /// As transformNode, into output: VT_UNKNOWN or VT_DISPATCH holding a DOM document (which
  /// loads the result; E_FAIL when the result is not a well-formed document) or an IStream or
  /// ISequentialStream (which gets the bytes in the stylesheet's output encoding).
  /// E_INVALIDARG for any other output.
  virtual HRESULT STDMETHODCALLTYPE transformNodeToObject(IXMLDOMNode* stylesheet, VARIANT output) = 0;
};
ZELVO_IID(IXMLDOMNode, "2933BF80-7B36-11D2-B20E-00C04F983E60");

/// Nodes by position. Lists from childNodes follow the tree as it changes; lists from
/// selectNodes and getElementsByTagName are snapshots.
struct IXMLDOMNodeList : IDispatch {
  /// S_FALSE and null for an index outside 0..length-1.
  virtual HRESULT STDMETHODCALLTYPE get_item(LONG index, IXMLDOMNode** item) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_length(LONG* length) = 0;
  /// The next node of the list's own iteration; S_FALSE and null after the last.
  virtual HRESULT STDMETHODCALLTYPE nextNode(IXMLDOMNode** next) = 0;
  /// Restarts nextNode at the first node.
  virtual HRESULT STDMETHODCALLTYPE reset() = 0;
  /// An IEnumVARIANT over the nodes (VT_DISPATCH), taken when it is asked for.
  virtual HRESULT STDMETHODCALLTYPE get__newEnum(IUnknown** enumerator) = 0;
};
ZELVO_IID(IXMLDOMNodeList, "2933BF82-7B36-11D2-B20E-00C04F983E60");

/// The attributes of an element, live. Names are qualified names ("p:name").
struct IXMLDOMNamedNodeMap : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE getNamedItem(BSTR name, IXMLDOMNode** item) = 0;
  /// Adds an attribute (replacing the one of the same name and namespace); *out (may be
  /// null) is item. E_FAIL when item is not an attribute or belongs to another element.
  virtual HRESULT STDMETHODCALLTYPE setNamedItem(IXMLDOMNode* item, IXMLDOMNode** out) = 0;
  /// S_FALSE and null when there is no such attribute.
  virtual HRESULT STDMETHODCALLTYPE removeNamedItem(BSTR name, IXMLDOMNode** removed) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_item(LONG index, IXMLDOMNode** item) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_length(LONG* length) = 0;
  /// By local name and namespace URI (empty or null for none).
  virtual HRESULT STDMETHODCALLTYPE getQualifiedItem(BSTR base_name, BSTR namespace_uri,
                                                     IXMLDOMNode** item) = 0;
  virtual HRESULT STDMETHODCALLTYPE removeQualifiedItem(BSTR base_name, BSTR namespace_uri,
                                                        IXMLDOMNode** removed) = 0;
  virtual HRESULT STDMETHODCALLTYPE nextNode(IXMLDOMNode** next) = 0;
  virtual HRESULT STDMETHODCALLTYPE reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE get__newEnum(IUnknown** enumerator) = 0;
};
ZELVO_IID(IXMLDOMNamedNodeMap, "2933BF83-7B36-11D2-B20E-00C04F983E60");

/// hasFeature answers VARIANT_TRUE for "XML", "DOM" and "MS-DOM" (any case) at version "1.0"
/// or with no version.
struct IXMLDOMImplementation : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE hasFeature(BSTR feature, BSTR version, VARIANT_BOOL* has_feature) = 0;
};
ZELVO_IID(IXMLDOMImplementation, "2933BF8F-7B36-11D2-B20E-00C04F983E60");

/// The DOCTYPE of a document. It has no children here; entities and notations are not
/// served (E_NOTIMPL).
struct IXMLDOMDocumentType : IXMLDOMNode {
  virtual HRESULT STDMETHODCALLTYPE get_name(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_entities(IXMLDOMNamedNodeMap** entities) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_notations(IXMLDOMNamedNodeMap** notations) = 0;
};
ZELVO_IID(IXMLDOMDocumentType, "2933BF8B-7B36-11D2-B20E-00C04F983E60");

/// A schema cache. Declared for the signature of IXMLDOMDocument2::get_namespaces; there is
/// no implementation.
struct IXMLDOMSchemaCollection : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE add(BSTR namespace_uri, VARIANT schema) = 0;
  virtual HRESULT STDMETHODCALLTYPE get(BSTR namespace_uri, IXMLDOMNode** schema) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove(BSTR namespace_uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_length(LONG* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_namespaceURI(LONG index, BSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE addCollection(IXMLDOMSchemaCollection* other) = 0;
  virtual HRESULT STDMETHODCALLTYPE get__newEnum(IUnknown** enumerator) = 0;
};
ZELVO_IID(IXMLDOMSchemaCollection, "373984C8-B845-449B-91E7-45AC83036ADE");

/// The outcome of the last load. errorCode is 0 after a load that worked (the other members
/// are then empty and 0); otherwise one of the XML_E_ codes of sax.h for a document that is
/// not well-formed (XML_E_SYNTAXERROR for a DOCTYPE while ProhibitDTD is set),
/// 0x800C0006 (INET_E_OBJECT_NOT_FOUND) for a file that cannot be opened, E_ACCESSDENIED for
/// a URL that would need the network. line and linepos count from 1 (0 when unknown); filepos is the
/// byte offset of the error; srcText is the text of the line where the error is.
struct IXMLDOMParseError : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_errorCode(LONG* code) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_url(BSTR* url) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_reason(BSTR* reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_srcText(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_line(LONG* line) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_linepos(LONG* position) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_filepos(LONG* position) = 0;
};
ZELVO_IID(IXMLDOMParseError, "3EFAA426-272F-11D2-836F-0000F87A7782");

struct IXMLDOMDocument : IXMLDOMNode {
  /// S_FALSE and null when the document has no DOCTYPE.
  virtual HRESULT STDMETHODCALLTYPE get_doctype(IXMLDOMDocumentType** doctype) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_implementation(IXMLDOMImplementation** implementation) = 0;
  /// S_FALSE and null when there is none.
  virtual HRESULT STDMETHODCALLTYPE get_documentElement(IXMLDOMElement** element) = 0;
  /// Replaces the document element (or adds one), taking element out of where it was; a null
  /// element removes the document element.
  virtual HRESULT STDMETHODCALLTYPE putref_documentElement(IXMLDOMElement* element) = 0;
  /// The create members make nodes of this document that have no parent yet. Names are
  /// qualified names; a prefix given without a namespace stays part of the name.
  /// E_FAIL for a name that is not an XML name.
  virtual HRESULT STDMETHODCALLTYPE createElement(BSTR tag_name, IXMLDOMElement** element) = 0;
  virtual HRESULT STDMETHODCALLTYPE createDocumentFragment(IXMLDOMDocumentFragment** fragment) = 0;
  virtual HRESULT STDMETHODCALLTYPE createTextNode(BSTR data, IXMLDOMText** text) = 0;
  virtual HRESULT STDMETHODCALLTYPE createComment(BSTR data, IXMLDOMComment** comment) = 0;
  virtual HRESULT STDMETHODCALLTYPE createCDATASection(BSTR data, IXMLDOMCDATASection** cdata) = 0;
  virtual HRESULT STDMETHODCALLTYPE createProcessingInstruction(BSTR target, BSTR data,
                                                                IXMLDOMProcessingInstruction** pi) = 0;
  virtual HRESULT STDMETHODCALLTYPE createAttribute(BSTR name, IXMLDOMAttribute** attribute) = 0;
  /// Entity references cannot be made here: E_NOTIMPL.
  virtual HRESULT STDMETHODCALLTYPE createEntityReference(BSTR name, IXMLDOMEntityReference** reference) = 0;
  /// The elements of the document with that qualified name ("*" for all) in document order,
  /// as a snapshot.
  virtual HRESULT STDMETHODCALLTYPE getElementsByTagName(BSTR tag_name, IXMLDOMNodeList** elements) = 0;
  /// type: a DOMNodeType number or its name as nodeTypeString gives it. namespace_uri
  /// (elements and attributes) places the node in that namespace, the name's prefix (or none)
  /// declared for it. E_INVALIDARG for types that cannot be made this way.
  virtual HRESULT STDMETHODCALLTYPE createNode(VARIANT type, BSTR name, BSTR namespace_uri,
                                               IXMLDOMNode** node) = 0;
  /// Documents here have no ID attributes: S_FALSE and null.
  virtual HRESULT STDMETHODCALLTYPE nodeFromID(BSTR id, IXMLDOMNode** node) = 0;
  /// source: VT_BSTR with a local path or file:// URL (any other URL fails without being
  /// fetched, and a path that names no regular file, such as a FIFO or a device, fails at
  /// once with HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE); see IXMLDOMParseError),
  /// VT_ARRAY|VT_UI1 with the document's bytes, VT_UNKNOWN or VT_DISPATCH with an IStream
  /// or ISequentialStream (read to its end) or a DOM document (copied through its text);
  /// each also by reference. E_INVALIDARG for other sources. Bytes are read in the encoding
  /// their byte order mark or declaration names (UTF-8 when none). S_OK and VARIANT_TRUE,
  /// or S_FALSE and VARIANT_FALSE (see above).
  virtual HRESULT STDMETHODCALLTYPE load(VARIANT source, VARIANT_BOOL* success) = 0;
  /// 4 (completed): loading is synchronous.
  virtual HRESULT STDMETHODCALLTYPE get_readyState(LONG* state) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_parseError(IXMLDOMParseError** error) = 0;
  /// The path or URL of the last load from a file; S_FALSE and null otherwise.
  virtual HRESULT STDMETHODCALLTYPE get_url(BSTR* url) = 0;
  /// VARIANT_TRUE until set otherwise, as on the platform; loads are synchronous either way.
  virtual HRESULT STDMETHODCALLTYPE get_async(VARIANT_BOOL* async) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_async(VARIANT_BOOL async) = 0;
  /// Nothing is ever in progress: S_OK.
  virtual HRESULT STDMETHODCALLTYPE abort() = 0;
  /// The text is read as UTF-16; an encoding its declaration names is kept in the
  /// declaration but does not change the reading.
  virtual HRESULT STDMETHODCALLTYPE loadXML(BSTR xml, VARIANT_BOOL* success) = 0;
  /// destination: VT_BSTR with a local path or file:// URL (the file is replaced), or
  /// VT_UNKNOWN/VT_DISPATCH with an IStream or ISequentialStream (written at its position)
  /// or a DOM document (which loads this one's text); each also by reference. Writes the
  /// declaration and the children, each followed by "\r\n". E_INVALIDARG for other
  /// destinations, E_FAIL for an encoding that is not known, the stream's code when it fails,
  /// E_ACCESSDENIED or STG_E_PATHNOTFOUND when the file cannot be written.
  virtual HRESULT STDMETHODCALLTYPE save(VARIANT destination) = 0;
  /// validateOnParse (default VARIANT_TRUE) is kept but there is no validation: DTDs are
  /// never loaded. resolveExternals (default VARIANT_FALSE, VARIANT_TRUE for the 3.0 classes)
  /// is kept and ignored.
  /// preserveWhiteSpace (default VARIANT_FALSE) applies to the next load: when false, text
  /// nodes that hold only white space are dropped, except under xml:space="preserve".
  virtual HRESULT STDMETHODCALLTYPE get_validateOnParse(VARIANT_BOOL* validate) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_validateOnParse(VARIANT_BOOL validate) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_resolveExternals(VARIANT_BOOL* resolve) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_resolveExternals(VARIANT_BOOL resolve) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_preserveWhiteSpace(VARIANT_BOOL* preserve) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_preserveWhiteSpace(VARIANT_BOOL preserve) = 0;
  /// Accepted and never called: loading is synchronous and raises no events.
  virtual HRESULT STDMETHODCALLTYPE put_onreadystatechange(VARIANT handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ondataavailable(VARIANT handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ontransformnode(VARIANT handler) = 0;
};
ZELVO_IID(IXMLDOMDocument, "2933BF81-7B36-11D2-B20E-00C04F983E60");

/// Properties (names in any case; E_FAIL for other names and for values of the wrong kind):
///   "SelectionLanguage"   "XPath" (the default of the 4.0 classes) or "XSLPattern" (the
///                         default of the 3.0 ones); both select with XPath 1.0.
///   "SelectionNamespaces" "xmlns:p='uri' xmlns:q=\"uri2\" ..." (white space separated);
///                         the prefixes selectNodes resolves. A default declaration is
///                         accepted and, as XPath 1.0 has it, not used for names without a
///                         prefix. Empty by default.
///   "ProhibitDTD"         VT_BOOL, default false: when true a document with a DOCTYPE does
///                         not load.
///   "NewParser", "AllowDocumentFunction", "AllowXsltScript", "ServerHTTPRequest",
///   "MaxElementDepth", "MaxXMLSize"  accepted and kept; they change nothing (the parser's
///                         own limits apply; document() and scripts stay refused).
struct IXMLDOMDocument2 : IXMLDOMDocument {
  /// No schema cache: E_NOTIMPL.
  virtual HRESULT STDMETHODCALLTYPE get_namespaces(IXMLDOMSchemaCollection** namespaces) = 0;
  /// VT_NULL and S_FALSE; putref_schemas E_NOTIMPL.
  virtual HRESULT STDMETHODCALLTYPE get_schemas(VARIANT* schemas) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_schemas(VARIANT schemas) = 0;
  /// No validation: E_NOTIMPL.
  virtual HRESULT STDMETHODCALLTYPE validate(IXMLDOMParseError** error) = 0;
  virtual HRESULT STDMETHODCALLTYPE setProperty(BSTR name, VARIANT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE getProperty(BSTR name, VARIANT* value) = 0;
};
ZELVO_IID(IXMLDOMDocument2, "2933BF95-7B36-11D2-B20E-00C04F983E60");
ZELVO_INTERFACE_PARENT(IXMLDOMDocument2, IXMLDOMDocument);
ZELVO_INTERFACE_PARENT(IXMLDOMDocument, IXMLDOMNode);
ZELVO_INTERFACE_PARENT(IXMLDOMDocumentType, IXMLDOMNode);

struct IXMLDOMDocumentFragment : IXMLDOMNode {};
ZELVO_IID(IXMLDOMDocumentFragment, "3EFAA413-272F-11D2-836F-0000F87A7782");
ZELVO_INTERFACE_PARENT(IXMLDOMDocumentFragment, IXMLDOMNode);

struct IXMLDOMElement : IXMLDOMNode {
  virtual HRESULT STDMETHODCALLTYPE get_tagName(BSTR* name) = 0;
  /// VT_BSTR, or VT_NULL and S_FALSE when the element has no such attribute.
  virtual HRESULT STDMETHODCALLTYPE getAttribute(BSTR name, VARIANT* value) = 0;
  /// The value is converted to a string. A prefixed name takes the namespace the prefix has
  /// in scope at the element (a prefix with none stays part of the name).
  virtual HRESULT STDMETHODCALLTYPE setAttribute(BSTR name, VARIANT value) = 0;
  /// S_FALSE when there is no such attribute.
  virtual HRESULT STDMETHODCALLTYPE removeAttribute(BSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE getAttributeNode(BSTR name, IXMLDOMAttribute** attribute) = 0;
  /// Adds attribute (which must have no element yet; E_FAIL otherwise), replacing one of
  /// the same name and namespace; *replaced (may be null) is the attribute it replaced, or
  /// null.
  virtual HRESULT STDMETHODCALLTYPE setAttributeNode(IXMLDOMAttribute* attribute,
                                                     IXMLDOMAttribute** replaced) = 0;
  /// E_INVALIDARG when attribute is not one of this element's.
  virtual HRESULT STDMETHODCALLTYPE removeAttributeNode(IXMLDOMAttribute* attribute,
                                                        IXMLDOMAttribute** removed) = 0;
  /// The descendant elements with that qualified name ("*" for all), as a snapshot.
  virtual HRESULT STDMETHODCALLTYPE getElementsByTagName(BSTR name, IXMLDOMNodeList** elements) = 0;
  /// Joins adjacent text nodes of the subtree and drops empty ones.
  virtual HRESULT STDMETHODCALLTYPE normalize() = 0;
};
ZELVO_IID(IXMLDOMElement, "2933BF86-7B36-11D2-B20E-00C04F983E60");
ZELVO_INTERFACE_PARENT(IXMLDOMElement, IXMLDOMNode);

struct IXMLDOMAttribute : IXMLDOMNode {
  virtual HRESULT STDMETHODCALLTYPE get_name(BSTR* name) = 0;
  /// VT_BSTR.
  virtual HRESULT STDMETHODCALLTYPE get_value(VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_value(VARIANT value) = 0;
};
ZELVO_IID(IXMLDOMAttribute, "2933BF85-7B36-11D2-B20E-00C04F983E60");
ZELVO_INTERFACE_PARENT(IXMLDOMAttribute, IXMLDOMNode);

/// Text, CDATA sections and comments. Offsets and counts are in UTF-16 units; E_INVALIDARG
/// for a negative count or an offset beyond the length (a count that runs past the end
/// stops at the end).
struct IXMLDOMCharacterData : IXMLDOMNode {
  virtual HRESULT STDMETHODCALLTYPE get_data(BSTR* data) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_data(BSTR data) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_length(LONG* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE substringData(LONG offset, LONG count, BSTR* data) = 0;
  virtual HRESULT STDMETHODCALLTYPE appendData(BSTR data) = 0;
  virtual HRESULT STDMETHODCALLTYPE insertData(LONG offset, BSTR data) = 0;
  virtual HRESULT STDMETHODCALLTYPE deleteData(LONG offset, LONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE replaceData(LONG offset, LONG count, BSTR data) = 0;
};
ZELVO_IID(IXMLDOMCharacterData, "2933BF84-7B36-11D2-B20E-00C04F983E60");
ZELVO_INTERFACE_PARENT(IXMLDOMCharacterData, IXMLDOMNode);

struct IXMLDOMText : IXMLDOMCharacterData {
  /// Keeps the text before offset and puts the rest into a new node of the same kind right
  /// after this one (in the tree when this node is in one).
  virtual HRESULT STDMETHODCALLTYPE splitText(LONG offset, IXMLDOMText** rest) = 0;
};
ZELVO_IID(IXMLDOMText, "2933BF87-7B36-11D2-B20E-00C04F983E60");
ZELVO_INTERFACE_PARENT(IXMLDOMText, IXMLDOMCharacterData);

struct IXMLDOMComment : IXMLDOMCharacterData {};
ZELVO_IID(IXMLDOMComment, "2933BF88-7B36-11D2-B20E-00C04F983E60");
ZELVO_INTERFACE_PARENT(IXMLDOMComment, IXMLDOMCharacterData);

struct IXMLDOMCDATASection : IXMLDOMText {};
ZELVO_IID(IXMLDOMCDATASection, "2933BF8A-7B36-11D2-B20E-00C04F983E60");
ZELVO_INTERFACE_PARENT(IXMLDOMCDATASection, IXMLDOMText);

struct IXMLDOMProcessingInstruction : IXMLDOMNode {
  virtual HRESULT STDMETHODCALLTYPE get_target(BSTR* target) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_data(BSTR* data) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_data(BSTR data) = 0;
};
ZELVO_IID(IXMLDOMProcessingInstruction, "2933BF89-7B36-11D2-B20E-00C04F983E60");
ZELVO_INTERFACE_PARENT(IXMLDOMProcessingInstruction, IXMLDOMNode);

/// A reference to an entity that was not expanded (one declared as external, which is never
/// loaded). It has no children; its xml is "&name;". Internal entities are expanded when a
/// document loads.
struct IXMLDOMEntityReference : IXMLDOMNode {};
ZELVO_IID(IXMLDOMEntityReference, "2933BF8E-7B36-11D2-B20E-00C04F983E60");
ZELVO_INTERFACE_PARENT(IXMLDOMEntityReference, IXMLDOMNode);

constexpr CLSID CLSID_DOMDocument40 = MakeGuid("88D969C0-F192-11D4-A65F-0040963251E5");
constexpr CLSID CLSID_FreeThreadedDOMDocument40 = MakeGuid("88D969C1-F192-11D4-A65F-0040963251E5");
constexpr CLSID CLSID_DOMDocument30 = MakeGuid("F5078F32-C551-11D3-89B9-0000F81FE221");
constexpr CLSID CLSID_FreeThreadedDOMDocument30 = MakeGuid("F5078F33-C551-11D3-89B9-0000F81FE221");

/// A new empty document (the DOMDocument40 class), with async already VARIANT_FALSE.
HRESULT CreateDomDocument(IXMLDOMDocument2** document);

#include "platform/xml/dom_dispatch.h"

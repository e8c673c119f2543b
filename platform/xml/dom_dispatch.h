// The dispatch tables of the DOM interfaces (see dispatch_table.h). Included by dom.h, so every
// implementation of a DOM interface answers IDispatch from the same table.
#pragma once

#include <array>
#include <span>

#include "platform/com/dispatch_table.h"
#include "platform/xml/dom.h"

namespace zelvo::xml::dispatch {

/// a followed by b, for tables of interfaces that extend another one.
template <size_t N, size_t M>
constexpr std::array<DispMember, N + M> JoinMembers(const std::array<DispMember, N>& a,
                                                    const std::array<DispMember, M>& b) {
  // Joined tables are built from this at compile time. The result has exactly N + M rows and
  // nothing is merged or sorted, so a name or DISPID present in both inputs would appear twice.
  // The tables joined below avoid that by using separate ids for their own rows.
  std::array<DispMember, N + M> out{};
  // The base interface's rows keep their positions 0 to N - 1, so a joined table begins with the
  // same rows as the table it extends.
  for (size_t i = 0; i < N; ++i) out[i] = a[i];
  // Rows of b start right after a. With the 39 rows of kNodeMembers as a and the 8 of
  // kCharacterDataMembers as b, b[0] lands at index 39 and b[7] at index 46, the last of 47.
  for (size_t i = 0; i < M; ++i) out[N + i] = b[i];
  return out;
}

// Short names for the flags that IDispatch::Invoke receives. They are single bits, so a row can
// accept several kinds of call by combining them.
constexpr WORD kGet = DISPATCH_PROPERTYGET;
constexpr WORD kPut = DISPATCH_PROPERTYPUT;
// Assignment of an object reference, as VBScript's Set does, arrives with this flag instead of the
// plain put flag. A setter that should accept both forms needs both bits in its row.
constexpr WORD kPutRef = DISPATCH_PROPERTYPUTREF;
// For members that are called, not read. Property rows use kGetter instead, which includes this
// bit as well as the property-get bit.
constexpr WORD kMethod = DISPATCH_METHOD;
// Properties are read with either flag by script callers.
constexpr WORD kGetter = DISPATCH_PROPERTYGET | DISPATCH_METHOD;

// A readable and writable property takes two rows with one name and one DISPID, told apart by
// their flags: nodeValue is 3 with kGetter and 3 with kPut. A name with no kPut row, such as xml,
// is read-only through this table. VT_BOOL is spelled out for VARIANT_BOOL results because that
// type is a typedef of short, so the C++ signature alone cannot tell a boolean from a 16-bit
// integer. The W3C names reuse the id and handler of the older name, so a call by id 34 means the
// same whether the caller asked for baseName or localName.
inline constexpr auto kNodeMembers = std::to_array<DispMember>({
    {u"nodeName", 2, kGetter, DispGet<&IXMLDOMNode::get_nodeName>},
    {u"nodeValue", 3, kGetter, DispGet<&IXMLDOMNode::get_nodeValue>},
    {u"nodeValue", 3, kPut, DispPut<&IXMLDOMNode::put_nodeValue>},
    {u"nodeType", 4, kGetter, DispGet<&IXMLDOMNode::get_nodeType>},
    {u"parentNode", 6, kGetter, DispGet<&IXMLDOMNode::get_parentNode>},
    {u"childNodes", 7, kGetter, DispGet<&IXMLDOMNode::get_childNodes>},
    {u"firstChild", 8, kGetter, DispGet<&IXMLDOMNode::get_firstChild>},
    {u"lastChild", 9, kGetter, DispGet<&IXMLDOMNode::get_lastChild>},
    {u"previousSibling", 10, kGetter, DispGet<&IXMLDOMNode::get_previousSibling>},
    {u"nextSibling", 11, kGetter, DispGet<&IXMLDOMNode::get_nextSibling>},
    {u"attributes", 12, kGetter, DispGet<&IXMLDOMNode::get_attributes>},
    {u"insertBefore", 13, kMethod, DispMethodRetVal<&IXMLDOMNode::insertBefore>},
    {u"replaceChild", 14, kMethod, DispMethodRetVal<&IXMLDOMNode::replaceChild>},
    {u"removeChild", 15, kMethod, DispMethodRetVal<&IXMLDOMNode::removeChild>},
    {u"appendChild", 16, kMethod, DispMethodRetVal<&IXMLDOMNode::appendChild>},
    {u"hasChildNodes", 17, kMethod, DispMethodRetVal<&IXMLDOMNode::hasChildNodes, VT_BOOL>},
    {u"ownerDocument", 18, kGetter, DispGet<&IXMLDOMNode::get_ownerDocument>},
    {u"cloneNode", 19, kMethod, DispMethodRetVal<&IXMLDOMNode::cloneNode>},
    {u"nodeTypeString", 21, kGetter, DispGet<&IXMLDOMNode::get_nodeTypeString>},
    {u"specified", 22, kGetter, DispGet<&IXMLDOMNode::get_specified, VT_BOOL>},
    {u"definition", 23, kGetter, DispGet<&IXMLDOMNode::get_definition>},
    {u"text", 24, kGetter, DispGet<&IXMLDOMNode::get_text>},
    {u"text", 24, kPut, DispPut<&IXMLDOMNode::put_text>},
    {u"nodeTypedValue", 25, kGetter, DispGet<&IXMLDOMNode::get_nodeTypedValue>},
    {u"nodeTypedValue", 25, kPut, DispPut<&IXMLDOMNode::put_nodeTypedValue>},
    {u"dataType", 26, kGetter, DispGet<&IXMLDOMNode::get_dataType>},
    {u"dataType", 26, kPut, DispPut<&IXMLDOMNode::put_dataType>},
    {u"xml", 27, kGetter, DispGet<&IXMLDOMNode::get_xml>},
    {u"transformNode", 28, kMethod, DispMethodRetVal<&IXMLDOMNode::transformNode>},
    {u"selectNodes", 29, kMethod, DispMethodRetVal<&IXMLDOMNode::selectNodes>},
    {u"selectSingleNode", 30, kMethod, DispMethodRetVal<&IXMLDOMNode::selectSingleNode>},
    {u"parsed", 31, kGetter, DispGet<&IXMLDOMNode::get_parsed, VT_BOOL>},
    {u"namespaceURI", 32, kGetter, DispGet<&IXMLDOMNode::get_namespaceURI>},
    {u"prefix", 33, kGetter, DispGet<&IXMLDOMNode::get_prefix>},
    {u"baseName", 34, kGetter, DispGet<&IXMLDOMNode::get_baseName>},
    {u"transformNodeToObject", 35, kMethod, DispMethod<&IXMLDOMNode::transformNodeToObject>},
    // The W3C DOM's names of the same members.
    {u"localName", 34, kGetter, DispGet<&IXMLDOMNode::get_baseName>},
    {u"textContent", 24, kGetter, DispGet<&IXMLDOMNode::get_text>},
    {u"textContent", 24, kPut, DispPut<&IXMLDOMNode::put_text>},
});

// Kept apart from the tables that use it because both the character data and the text interfaces
// append it to the node rows. substringData hands back a string and so uses DispMethodRetVal; the
// four editing methods have no result and use DispMethod. The same choice has to be made from the
// method's signature for any row added here.
inline constexpr auto kCharacterDataMembers = std::to_array<DispMember>({
    {u"data", 109, kGetter, DispGet<&IXMLDOMCharacterData::get_data>},
    {u"data", 109, kPut, DispPut<&IXMLDOMCharacterData::put_data>},
    {u"length", 110, kGetter, DispGet<&IXMLDOMCharacterData::get_length>},
    {u"substringData", 111, kMethod, DispMethodRetVal<&IXMLDOMCharacterData::substringData>},
    {u"appendData", 112, kMethod, DispMethod<&IXMLDOMCharacterData::appendData>},
    {u"insertData", 113, kMethod, DispMethod<&IXMLDOMCharacterData::insertData>},
    {u"deleteData", 114, kMethod, DispMethod<&IXMLDOMCharacterData::deleteData>},
    {u"replaceData", 115, kMethod, DispMethod<&IXMLDOMCharacterData::replaceData>},
});

// splitText exists only on text nodes, so it is not in kCharacterDataMembers, where comments would
// pick it up too.
inline constexpr auto kTextMembers = std::to_array<DispMember>({
    {u"splitText", 123, kMethod, DispMethodRetVal<&IXMLDOMText::splitText>},
});

// Rows that a document adds to those of a node. documentElement has a single setter row with kPut
// | kPutRef, so one putref handler serves plain and reference assignment. The three event
// properties have only a kPut row: a handler can be set but not read back through the table. Ids
// are neither contiguous nor all positive, as readyState shows, so an id must not be used as an
// index into the table.
inline constexpr auto kDocumentMembers = std::to_array<DispMember>({
    {u"doctype", 38, kGetter, DispGet<&IXMLDOMDocument::get_doctype>},
    {u"implementation", 39, kGetter, DispGet<&IXMLDOMDocument::get_implementation>},
    {u"documentElement", 40, kGetter, DispGet<&IXMLDOMDocument::get_documentElement>},
    {u"documentElement", 40, kPut | kPutRef, DispPut<&IXMLDOMDocument::putref_documentElement>},
    {u"createElement", 41, kMethod, DispMethodRetVal<&IXMLDOMDocument::createElement>},
    {u"createDocumentFragment", 42, kMethod, DispMethodRetVal<&IXMLDOMDocument::createDocumentFragment>},
    {u"createTextNode", 43, kMethod, DispMethodRetVal<&IXMLDOMDocument::createTextNode>},
    {u"createComment", 44, kMethod, DispMethodRetVal<&IXMLDOMDocument::createComment>},
    {u"createCDATASection", 45, kMethod, DispMethodRetVal<&IXMLDOMDocument::createCDATASection>},
    {u"createProcessingInstruction", 46, kMethod,
     DispMethodRetVal<&IXMLDOMDocument::createProcessingInstruction>},
    {u"createAttribute", 47, kMethod, DispMethodRetVal<&IXMLDOMDocument::createAttribute>},
    {u"createEntityReference", 49, kMethod, DispMethodRetVal<&IXMLDOMDocument::createEntityReference>},
    {u"getElementsByTagName", 50, kMethod, DispMethodRetVal<&IXMLDOMDocument::getElementsByTagName>},
    {u"createNode", 54, kMethod, DispMethodRetVal<&IXMLDOMDocument::createNode>},
    {u"nodeFromID", 56, kMethod, DispMethodRetVal<&IXMLDOMDocument::nodeFromID>},
    {u"load", 58, kMethod, DispMethodRetVal<&IXMLDOMDocument::load, VT_BOOL>},
    {u"readyState", -525, kGetter, DispGet<&IXMLDOMDocument::get_readyState>},
    {u"parseError", 59, kGetter, DispGet<&IXMLDOMDocument::get_parseError>},
    {u"url", 60, kGetter, DispGet<&IXMLDOMDocument::get_url>},
    {u"async", 61, kGetter, DispGet<&IXMLDOMDocument::get_async, VT_BOOL>},
    {u"async", 61, kPut, DispPut<&IXMLDOMDocument::put_async>},
    {u"abort", 62, kMethod, DispMethod<&IXMLDOMDocument::abort>},
    {u"loadXML", 63, kMethod, DispMethodRetVal<&IXMLDOMDocument::loadXML, VT_BOOL>},
    {u"save", 64, kMethod, DispMethod<&IXMLDOMDocument::save>},
    {u"validateOnParse", 65, kGetter, DispGet<&IXMLDOMDocument::get_validateOnParse, VT_BOOL>},
    {u"validateOnParse", 65, kPut, DispPut<&IXMLDOMDocument::put_validateOnParse>},
    {u"resolveExternals", 66, kGetter, DispGet<&IXMLDOMDocument::get_resolveExternals, VT_BOOL>},
    {u"resolveExternals", 66, kPut, DispPut<&IXMLDOMDocument::put_resolveExternals>},
    {u"preserveWhiteSpace", 67, kGetter, DispGet<&IXMLDOMDocument::get_preserveWhiteSpace, VT_BOOL>},
    {u"preserveWhiteSpace", 67, kPut, DispPut<&IXMLDOMDocument::put_preserveWhiteSpace>},
    {u"onreadystatechange", 68, kPut, DispPut<&IXMLDOMDocument::put_onreadystatechange>},
    {u"ondataavailable", 69, kPut, DispPut<&IXMLDOMDocument::put_ondataavailable>},
    {u"ontransformnode", 70, kPut, DispPut<&IXMLDOMDocument::put_ontransformnode>},
});

// Only what IXMLDOMDocument2 adds to IXMLDOMDocument; its table joins these rows after the node
// and document rows. Unlike documentElement, the setter of schemas is listed under kPutRef alone.
inline constexpr auto kDocument2Members = std::to_array<DispMember>({
    {u"namespaces", 201, kGetter, DispGet<&IXMLDOMDocument2::get_namespaces>},
    {u"schemas", 202, kGetter, DispGet<&IXMLDOMDocument2::get_schemas>},
    {u"schemas", 202, kPutRef, DispPut<&IXMLDOMDocument2::putref_schemas>},
    {u"validate", 203, kMethod, DispMethodRetVal<&IXMLDOMDocument2::validate>},
    {u"setProperty", 204, kMethod, DispMethod<&IXMLDOMDocument2::setProperty>},
    {u"getProperty", 205, kMethod, DispMethodRetVal<&IXMLDOMDocument2::getProperty>},
});

}  // namespace zelvo::xml::dispatch

// The specializations stand outside the namespace because DispatchTableOf is a global template,
// and a template can only be specialized from a namespace that encloses it.
template <>
struct DispatchTableOf<IXMLDOMNode> {
  // The span points at a namespace-scope inline constexpr array, which lives for the whole
  // program, so callers may keep it.
  static std::span<const DispMember> Members() { return zelvo::xml::dispatch::kNodeMembers; }
};

template <>
struct DispatchTableOf<IXMLDOMDocument2> {
  // Joins three levels from base to derived: 39 node rows, 33 document rows and 6 of its own make
  // 78.
  static std::span<const DispMember> Members() {
    using namespace zelvo::xml::dispatch;
    // Must stay static. The span returned below only points at the array, so an automatic array
    // would leave callers with a dangling view once the function returns. Being constexpr, the
    // join is done during compilation and no call repeats it.
    static constexpr auto kMembers =
        JoinMembers(JoinMembers(kNodeMembers, kDocumentMembers), kDocument2Members);
    return kMembers;
  }
};

template <>
struct DispatchTableOf<IXMLDOMDocument> {
  // The table of the older document interface stops at 72 rows, without namespaces, schemas and
  // the other additions. A row put into kDocumentMembers reaches both document tables, one put
  // into kDocument2Members only the newer.
  static std::span<const DispMember> Members() {
    using namespace zelvo::xml::dispatch;
    static constexpr auto kMembers = JoinMembers(kNodeMembers, kDocumentMembers);
    return kMembers;
  }
};

template <>
struct DispatchTableOf<IXMLDOMElement> {
  static std::span<const DispMember> Members() {
    using namespace zelvo::xml::dispatch;
    // Declared inside the function because no other table uses these rows. getElementsByTagName
    // has id 105 here but 50 on a document, so a DISPID obtained from one interface must not be
    // used on another.
    static constexpr auto kOwn = std::to_array<DispMember>({
        {u"tagName", 97, kGetter, DispGet<&IXMLDOMElement::get_tagName>},
        {u"getAttribute", 99, kMethod, DispMethodRetVal<&IXMLDOMElement::getAttribute>},
        {u"setAttribute", 100, kMethod, DispMethod<&IXMLDOMElement::setAttribute>},
        {u"removeAttribute", 101, kMethod, DispMethod<&IXMLDOMElement::removeAttribute>},
        {u"getAttributeNode", 102, kMethod, DispMethodRetVal<&IXMLDOMElement::getAttributeNode>},
        {u"setAttributeNode", 103, kMethod, DispMethodRetVal<&IXMLDOMElement::setAttributeNode>},
        {u"removeAttributeNode", 104, kMethod, DispMethodRetVal<&IXMLDOMElement::removeAttributeNode>},
        {u"getElementsByTagName", 105, kMethod, DispMethodRetVal<&IXMLDOMElement::getElementsByTagName>},
        {u"normalize", 106, kMethod, DispMethod<&IXMLDOMElement::normalize>},
    });
    // The 39 node rows come first, so tagName is at index 39 and normalize at index 47.
    static constexpr auto kMembers = JoinMembers(kNodeMembers, kOwn);
    return kMembers;
  }
};

template <>
struct DispatchTableOf<IXMLDOMAttribute> {
  static std::span<const DispMember> Members() {
    using namespace zelvo::xml::dispatch;
    // value has a getter and a setter row under id 120, while name has only a getter. The
    // inherited nodeName and nodeValue rows remain available beside them under their own ids.
    static constexpr auto kOwn = std::to_array<DispMember>({
        {u"name", 118, kGetter, DispGet<&IXMLDOMAttribute::get_name>},
        {u"value", 120, kGetter, DispGet<&IXMLDOMAttribute::get_value>},
        {u"value", 120, kPut, DispPut<&IXMLDOMAttribute::put_value>},
    });
    static constexpr auto kMembers = JoinMembers(kNodeMembers, kOwn);
    return kMembers;
  }
};

template <>
struct DispatchTableOf<IXMLDOMCharacterData> {
  static std::span<const DispMember> Members() {
    using namespace zelvo::xml::dispatch;
    // Also serves comments, whose specialization returns this same array.
    static constexpr auto kMembers = JoinMembers(kNodeMembers, kCharacterDataMembers);
    return kMembers;
  }
};

template <>
struct DispatchTableOf<IXMLDOMComment> {
  // Comments add no members to character data, so the table is shared, not joined again. The
  // character data specialization has to be declared above this one: using it first would
  // instantiate the primary template, and specializing it afterwards is an error.
  static std::span<const DispMember> Members() { return DispatchTableOf<IXMLDOMCharacterData>::Members(); }
};

template <>
struct DispatchTableOf<IXMLDOMText> {
  static std::span<const DispMember> Members() {
    using namespace zelvo::xml::dispatch;
    // Node, character data and text rows in that order: 39 + 8 + 1 = 48, with splitText last at
    // index 47.
    static constexpr auto kMembers =
        JoinMembers(JoinMembers(kNodeMembers, kCharacterDataMembers), kTextMembers);
    return kMembers;
  }
};

template <>
struct DispatchTableOf<IXMLDOMCDATASection> {
  // A CDATA section has the members of a text node and no more, so it returns the text table. This
  // needs the IXMLDOMText specialization to be declared earlier.
  static std::span<const DispMember> Members() { return DispatchTableOf<IXMLDOMText>::Members(); }
};

template <>
struct DispatchTableOf<IXMLDOMProcessingInstruction> {
  static std::span<const DispMember> Members() {
    using namespace zelvo::xml::dispatch;
    // data is listed here with id 128 and not taken from kCharacterDataMembers, where it is 109. A
    // processing instruction is not character data, so length, appendData and the like must not
    // appear in its table.
    static constexpr auto kOwn = std::to_array<DispMember>({
        {u"target", 127, kGetter, DispGet<&IXMLDOMProcessingInstruction::get_target>},
        {u"data", 128, kGetter, DispGet<&IXMLDOMProcessingInstruction::get_data>},
        {u"data", 128, kPut, DispPut<&IXMLDOMProcessingInstruction::put_data>},
    });
    static constexpr auto kMembers = JoinMembers(kNodeMembers, kOwn);
    return kMembers;
  }
};

template <>
struct DispatchTableOf<IXMLDOMDocumentFragment> {
  // A fragment offers just the node members, so no array of its own is needed and the node table
  // is returned as is.
  static std::span<const DispMember> Members() { return zelvo::xml::dispatch::kNodeMembers; }
};

template <>
struct DispatchTableOf<IXMLDOMEntityReference> {
  static std::span<const DispMember> Members() { return zelvo::xml::dispatch::kNodeMembers; }
};

template <>
struct DispatchTableOf<IXMLDOMDocumentType> {
  static std::span<const DispMember> Members() {
    using namespace zelvo::xml::dispatch;
    // All three are getters: the table offers no way to change a document type's name, entities or
    // notations.
    static constexpr auto kOwn = std::to_array<DispMember>({
        {u"name", 131, kGetter, DispGet<&IXMLDOMDocumentType::get_name>},
        {u"entities", 132, kGetter, DispGet<&IXMLDOMDocumentType::get_entities>},
        {u"notations", 133, kGetter, DispGet<&IXMLDOMDocumentType::get_notations>},
    });
    static constexpr auto kMembers = JoinMembers(kNodeMembers, kOwn);
    return kMembers;
  }
};

template <>
struct DispatchTableOf<IXMLDOMNodeList> {
  static std::span<const DispMember> Members() {
    using namespace zelvo::xml::dispatch;
    // A list is not a node, so its table does not start from kNodeMembers. DISPID_VALUE makes item
    // the default member, which lets a script write list(0) for list.item(0). item is a property
    // with an index argument, and kGetter accepts it in both call and property syntax.
    // DISPID_NEWENUM is the id automation clients request for a For Each loop, so _newEnum must
    // keep it.
    static constexpr DispMember kMembers[] = {
        {u"item", DISPID_VALUE, kGetter, DispGet<&IXMLDOMNodeList::get_item>},
        {u"length", 74, kGetter, DispGet<&IXMLDOMNodeList::get_length>},
        {u"nextNode", 76, kMethod, DispMethodRetVal<&IXMLDOMNodeList::nextNode>},
        {u"reset", 77, kMethod, DispMethod<&IXMLDOMNodeList::reset>},
        {u"_newEnum", DISPID_NEWENUM, kGetter, DispGet<&IXMLDOMNodeList::get__newEnum>},
    };
    return kMembers;
  }
};

template <>
struct DispatchTableOf<IXMLDOMNamedNodeMap> {
  static std::span<const DispMember> Members() {
    using namespace zelvo::xml::dispatch;
    // item and length have the same ids as in the node list, but nextNode and reset do not: 89 and
    // 90 here against 76 and 77 there. item looks up by position; lookup by name goes through
    // getNamedItem or getQualifiedItem.
    static constexpr DispMember kMembers[] = {
        {u"getNamedItem", 83, kMethod, DispMethodRetVal<&IXMLDOMNamedNodeMap::getNamedItem>},
        {u"setNamedItem", 84, kMethod, DispMethodRetVal<&IXMLDOMNamedNodeMap::setNamedItem>},
        {u"removeNamedItem", 85, kMethod, DispMethodRetVal<&IXMLDOMNamedNodeMap::removeNamedItem>},
        {u"item", DISPID_VALUE, kGetter, DispGet<&IXMLDOMNamedNodeMap::get_item>},
        {u"length", 74, kGetter, DispGet<&IXMLDOMNamedNodeMap::get_length>},
        {u"getQualifiedItem", 87, kMethod, DispMethodRetVal<&IXMLDOMNamedNodeMap::getQualifiedItem>},
        {u"removeQualifiedItem", 88, kMethod, DispMethodRetVal<&IXMLDOMNamedNodeMap::removeQualifiedItem>},
        {u"nextNode", 89, kMethod, DispMethodRetVal<&IXMLDOMNamedNodeMap::nextNode>},
        {u"reset", 90, kMethod, DispMethod<&IXMLDOMNamedNodeMap::reset>},
        {u"_newEnum", DISPID_NEWENUM, kGetter, DispGet<&IXMLDOMNamedNodeMap::get__newEnum>},
    };
    return kMembers;
  }
};

template <>
struct DispatchTableOf<IXMLDOMParseError> {
  static std::span<const DispMember> Members() {
    using namespace zelvo::xml::dispatch;
    // errorCode holds DISPID_VALUE, so a script that uses the parse error object as a plain value
    // gets the error code. There are only getter rows, as the object reports a result and takes no
    // input.
    static constexpr DispMember kMembers[] = {
        {u"errorCode", DISPID_VALUE, kGetter, DispGet<&IXMLDOMParseError::get_errorCode>},
        {u"url", 179, kGetter, DispGet<&IXMLDOMParseError::get_url>},
        {u"reason", 180, kGetter, DispGet<&IXMLDOMParseError::get_reason>},
        {u"srcText", 181, kGetter, DispGet<&IXMLDOMParseError::get_srcText>},
        {u"line", 182, kGetter, DispGet<&IXMLDOMParseError::get_line>},
        {u"linepos", 183, kGetter, DispGet<&IXMLDOMParseError::get_linepos>},
        {u"filepos", 184, kGetter, DispGet<&IXMLDOMParseError::get_filepos>},
    };
    return kMembers;
  }
};

template <>
struct DispatchTableOf<IXMLDOMImplementation> {
  static std::span<const DispMember> Members() {
    // The flag is written as DISPATCH_METHOD because this function has no using directive for the
    // namespace that holds kMethod; the value is the same. VT_BOOL makes the VARIANT_BOOL answer
    // reach scripts as a boolean and not as a number.
    static constexpr DispMember kMembers[] = {
        {u"hasFeature", 145, DISPATCH_METHOD, DispMethodRetVal<&IXMLDOMImplementation::hasFeature, VT_BOOL>},
    };
    return kMembers;
  }
};

// The element operations of activity documents. An activity document is "Ac" holding "Root"
// and nested lists: the "blockquote" directly after an element holds that element's items,
// "p" (a paragraph), "ZObject" (an invoked object, "nid" naming its relation) and "ZFlow" (a
// flow, "nid" naming the flow object). Every item carries a "key" of its own; "Collapsed" and
// "Beside" are booleans. Element names are matched without regard to case.
//
// Documents are untrusted: they are read with no network and no external entities, and every
// walk over them is iterative or bounded in depth.
#pragma once

#include <string>
#include <string_view>

#include "interfaces/zcommon/zobjects.h"
#include "platform/com/bstr.h"
#include "platform/xml/dom.h"

namespace zelvo::zdiagram {

/// An element lacks the attribute asked for (raised with the attribute's name).
constexpr HRESULT ZDGM_E_NO_ATTRIBUTE = static_cast<HRESULT>(0xC040003Du);
/// No object of the diagram has the identifier an element names.
constexpr HRESULT ZDGM_E_NID_NOT_FOUND = static_cast<HRESULT>(0xC040003Eu);
/// A node without parent was asked to move its siblings.
constexpr HRESULT ZDGM_E_NO_PARENT = static_cast<HRESULT>(0xC040003Fu);
/// Content that is not an activity document (or not a grid table).
constexpr HRESULT ZDGM_E_NOT_A_DOCUMENT = static_cast<HRESULT>(0xC1000025u);

/// The deepest list nesting the tree is built for; items below it get no node.
constexpr int kMaxActivityDepth = 256;

/// Whether a and b are the same node of a document.
bool SameNode(IXMLDOMNode* a, IXMLDOMNode* b);
/// Whether node is an element whose name is upper_name without regard to case.
bool IsElementNamed(IXMLDOMNode* node, std::u16string_view upper_name);

/// The attribute node of element named name. Absent (or no attribute map): raises 0xC040003D
/// with the name and returns it.
[[nodiscard]] HRESULT GetAttributeNode(IXMLDOMNode* element, const char16_t* name,
                                       ComPtr<IXMLDOMNode>* attribute);
/// The attribute read as a boolean; absent reads as VARIANT_FALSE with S_OK; a value that does
/// not convert answers the conversion's failure.
[[nodiscard]] HRESULT GetBoolAttribute(IXMLDOMNode* element, const char16_t* name, VARIANT_BOOL* value);
/// Writes the attribute: true only when the low 16 bits of value are 0xFFFF.
[[nodiscard]] HRESULT SetBoolAttribute(IXMLDOMNode* element, const char16_t* name, LONG value);
/// The text of the "key" attribute (raises 0xC040003D when absent).
[[nodiscard]] HRESULT GetKey(IXMLDOMNode* element, BSTR* key);

/// The identifier a "nid" text names: a braced GUID, 32 hexadecimal digits, or a type key
/// text. False for anything else.
bool ParseNid(std::u16string_view text, ZID* id);
/// The identifier of the element's "nid" (0xC040003D raised when absent; 0xC040003E raised for
/// a text in neither form).
[[nodiscard]] HRESULT ReadNid(IXMLDOMNode* element, ZID* id);
/// The object of objects the element's "nid" names; 0xC040003E (raised) when there is none.
[[nodiscard]] HRESULT FindObjectByNid(IXMLDOMNode* element, IZObjects* objects, IZObject** object);

/// A fresh key: the text form of a new GUID (32 upper-case hexadecimal digits).
std::u16string NewKey();
/// Gives every element of the subtree that has a "key" a new one, depth first. The first
/// failure stops the walk and is returned.
[[nodiscard]] HRESULT RenewKeys(IXMLDOMNode* element);

/// A new element of element's document named name, with text (when not empty), a new key and,
/// when nid is not empty, that "nid". It is not placed anywhere.
[[nodiscard]] HRESULT NewItemElement(IXMLDOMNode* element, const char16_t* name, std::u16string_view text,
                                     std::u16string_view nid, ComPtr<IXMLDOMNode>* made);
/// The list of element: the "blockquote" directly after it. Without one: S_FALSE and null, or,
/// when create is set, a new one placed directly after the element.
[[nodiscard]] HRESULT ListOf(IXMLDOMNode* element, bool create, ComPtr<IXMLDOMNode>* list);
/// Places item (with the "blockquote" that directly follows it, which moves along) into the
/// list of owner, creating the list when needed. With a position element that stands in that
/// list, item goes directly before it, or directly after it and its own list; otherwise it
/// goes to the end of the list.
[[nodiscard]] HRESULT PlaceItem(IXMLDOMNode* owner, IXMLDOMNode* item, IXMLDOMNode* position, bool before);
/// The fragment of element: "<Ac>", the element's text, its list's text when it has one,
/// "</Ac>".
[[nodiscard]] HRESULT FragmentXml(IXMLDOMNode* element, BSTR* xml);

/// Loads an activity document from stream into document and gives its "Root" element: the
/// first element child named "Root" of the document element "Ac". A stream that does not load
/// as XML, or a document without them, raises 0xC1000025. A null stream makes a new document
/// ("Ac" holding an empty "Root").
[[nodiscard]] HRESULT LoadActivityDocument(IStream* stream, IXMLDOMDocument2* document,
                                           ComPtr<IXMLDOMNode>* root);
/// Reads a fragment ("Ac" holding an item and its list) into a document of its own, gives its
/// elements new keys, and hands out its first item element. Text that does not load raises
/// 0xC1000025; a fragment without an element inside "Ac" answers E_FAIL.
[[nodiscard]] HRESULT LoadFragment(BSTR xml, ComPtr<IXMLDOMDocument2>* document, ComPtr<IXMLDOMNode>* item);

}  // namespace zelvo::zdiagram

// What the reader and the writer of the XML diagram document share, and the value forms the
// tests check directly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/xml/dom.h"

class CZDiagram;

namespace dgmdoc {

/// The ASCII letter in lower case; other characters as they are.
inline char16_t LowerAscii(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}
/// Element names compare without regard to ASCII case.
bool NameIs(std::u16string_view name, std::u16string_view expected);
/// A decimal integer (white space at both ends allowed) within min..max; E_FAIL otherwise.
HRESULT ParseInteger(std::u16string_view text, int64_t min, int64_t max, int64_t* value);
/// Calls visit(name, element) for every element child of node, in document order.
template <class Visit>
HRESULT ForEachElement(IXMLDOMNode* node, Visit visit) {
  ComPtr<IXMLDOMNode> child;
  HRESULT hr = node->get_firstChild(child.Out());
  if (FAILED(hr)) return hr;
  while (child) {
    DOMNodeType type = NODE_INVALID;
    hr = child->get_nodeType(&type);
    if (FAILED(hr)) return hr;
    if (type == NODE_ELEMENT) {
      Bstr name;
      hr = child->get_nodeName(name.Out());
      if (FAILED(hr)) return hr;
      hr = visit(name.View(), child.Get());
      if (FAILED(hr)) return hr;
    }
    ComPtr<IXMLDOMNode> next;
    hr = child->get_nextSibling(next.Out());
    if (FAILED(hr)) return hr;
    child = std::move(next);
  }
  return S_OK;
}
/// "True"/"False" in any case, or a number (0 false).
HRESULT ParseBoolean(std::u16string_view text, bool* value);
/// "#" and six hexadecimal digits in either case (red, green, blue); E_FAIL otherwise.
HRESULT ParseColour(std::u16string_view text, OLE_COLOR* value);
/// Points, whole or with up to four decimals after "."; E_FAIL otherwise.
HRESULT ParseFontSize(std::u16string_view text, CY* size);
/// The colour as "#rrggbb" (lower case) after translation; E_INVALIDARG when it does not
/// translate.
HRESULT ColourText(OLE_COLOR colour, std::u16string* text);
/// A font size as points: whole sizes as digits, others with "." and their decimals.
std::u16string FontSizeText(CY size);

/// Reads document into diagram (and the vision text into vision). A root element that is
/// not ZDiagram reads nothing.
HRESULT ReadDiagram(IXMLDOMDocument* document, CZDiagram* diagram, Bstr* vision);
/// Writes diagram into document after the prolog naming encoding.
HRESULT WriteDiagram(IZDiagram* diagram, IXMLDOMDocument* document, std::u16string_view encoding);

}  // namespace dgmdoc

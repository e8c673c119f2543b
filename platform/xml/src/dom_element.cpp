// Attributes of elements: finding, setting and replacing them, and namespace declarations
// reached through attribute names.
#include <cstring>

#include "platform/xml/src/dom_private.h"

namespace zelvo::xml::dom {

namespace {

// libxml2 keeps namespace declarations in the element's nsDef list, not among its attributes, so
// these names need their own path. The colon matters: "xmlnsfoo" is an ordinary attribute name.
bool IsNamespaceDeclarationName(std::string_view qname) {
  return qname == "xmlns" || qname.starts_with("xmlns:");
}

// Expects a name that IsNamespaceDeclarationName accepts, because substr(6) throws on a name
// shorter than six characters. "xmlns:a" looks for prefix "a"; "xmlns" looks for the empty prefix.
// Declarations inherited from ancestors are not considered.
xmlNsPtr FindDeclaration(xmlNodePtr element, std::string_view qname) {
  std::string_view prefix = qname == "xmlns" ? std::string_view() : qname.substr(6);
  for (xmlNsPtr ns = element->nsDef; ns; ns = ns->next) {
    // The default declaration has a null prefix, which is mapped to "" so that it compares equal
    // to the one derived from "xmlns".
    std::string_view own = ns->prefix ? reinterpret_cast<const char*>(ns->prefix) : "";
    if (own == prefix) return ns;
  }
  return nullptr;
}

// Compares ns by pointer, so another declaration with the same URI does not count as a use.
bool NamespaceInUse(xmlNodePtr element, xmlNsPtr ns) {
  return !WalkSubtree(element, [ns](xmlNodePtr node) {
    return !((node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) && node->ns == ns);
  });
}

// Namespaced attributes match by URI and local name, so a:id and b:id are the same when both
// prefixes are bound to one URI. An attribute with a namespace never matches one without.
bool SameAttribute(xmlAttrPtr a, xmlAttrPtr b) {
  if (a->ns || b->ns) {
    return a->ns && b->ns && xmlStrEqual(a->ns->href, b->ns->href) && xmlStrEqual(a->name, b->name);
  }
  return xmlStrEqual(a->name, b->name);
}

}  // namespace

xmlAttrPtr FindAttribute(xmlNodePtr element, std::string_view qname) {
  if (element->type != XML_ELEMENT_NODE) return nullptr;
  for (xmlAttrPtr attr = element->properties; attr; attr = attr->next) {
    if (QualifiedName(reinterpret_cast<xmlNodePtr>(attr)) == qname) return attr;
  }
  return nullptr;
}

// When the element itself lacks the declaration, the result is S_FALSE and *uri is left untouched.
// S_FALSE passes SUCCEEDED(), so callers must compare with S_OK.
HRESULT GetNamespaceDeclaration(xmlNodePtr element, std::string_view qname, std::string* uri) {
  if (!IsNamespaceDeclarationName(qname)) return E_INVALIDARG;
  xmlNsPtr ns = FindDeclaration(element, qname);
  if (!ns) return S_FALSE;
  *uri = ns->href ? reinterpret_cast<const char*>(ns->href) : "";
  return S_OK;
}

HRESULT RemoveNamespaceDeclaration(xmlNodePtr element, std::string_view qname) {
  xmlNsPtr ns = FindDeclaration(element, qname);
  if (!ns) return S_FALSE;
  // Nodes hold raw pointers to the xmlNs, so freeing one still in use would leave them dangling.
  if (NamespaceInUse(element, ns)) return ReportError(E_FAIL, u"The namespace declaration is in use.");
  if (element->nsDef == ns) {
    element->nsDef = ns->next;
  } else {
    xmlNsPtr previous = element->nsDef;
    while (previous->next != ns) previous = previous->next;
    previous->next = ns->next;
  }
  ns->next = nullptr;
  xmlFreeNs(ns);
  return S_OK;
}

HRESULT SetAttributeValue(xmlNodePtr element, std::string_view qname, std::string_view value) {
  std::string name(qname);
  std::string text(value);
  if (IsNamespaceDeclarationName(qname)) {
    if (xmlNsPtr ns = FindDeclaration(element, qname)) {
      // Tested before the in-use check, so that setting the same URI again succeeds even while
      // nodes refer to the declaration.
      if (xmlStrEqual(ns->href, BAD_CAST text.c_str())) return S_OK;
      // A changed href would silently move every node that points to this xmlNs into another
      // namespace.
      if (NamespaceInUse(element, ns)) return ReportError(E_FAIL, u"The namespace declaration is in use.");
      xmlFree(const_cast<xmlChar*>(ns->href));
      ns->href = xmlStrdup(BAD_CAST text.c_str());
      return S_OK;
    }
    const xmlChar* prefix = qname == "xmlns" ? nullptr : BAD_CAST(name.c_str() + 6);
    if (!xmlNewNs(element, BAD_CAST text.c_str(), prefix))
      return ReportError(E_FAIL, u"The namespace cannot be declared.");
    return S_OK;
  }
  if (xmlAttrPtr attr = FindAttribute(element, qname)) {
    ReplaceChildrenWithText(reinterpret_cast<xmlNodePtr>(attr), value);
    return S_OK;
  }
  if (!IsValidName(qname)) return ReportError(E_FAIL, u"The attribute name is not a valid XML name.");
  size_t colon = name.find(':');
  xmlAttrPtr added = nullptr;
  // "a:b" splits into prefix "a" and local name "b". If the prefix is not in scope, the fallback
  // below stores the whole "a:b" as the name, without a namespace.
  if (colon != std::string::npos && colon > 0 && IsValidQName(qname)) {
    std::string prefix = name.substr(0, colon);
    if (xmlNsPtr ns = xmlSearchNs(element->doc, element, BAD_CAST prefix.c_str()))
      added = xmlNewNsProp(element, ns, BAD_CAST(name.c_str() + colon + 1), BAD_CAST text.c_str());
  }
  if (!added) added = xmlNewNsProp(element, nullptr, BAD_CAST name.c_str(), BAD_CAST text.c_str());
  return added ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetAttributeNode(xmlNodePtr element, xmlNodePtr attribute, xmlNodePtr* replaced) {
  *replaced = nullptr;
  if (attribute->type != XML_ATTRIBUTE_NODE) return ReportError(E_FAIL, u"The node is not an attribute.");
  // Setting an attribute on the element that already holds it changes nothing, and *replaced stays
  // null.
  if (attribute->parent == element) return S_OK;
  if (attribute->parent) return ReportError(E_FAIL, u"The attribute belongs to another element.");
  auto* attr = reinterpret_cast<xmlAttrPtr>(attribute);
  for (xmlAttrPtr existing = element->properties; existing; existing = existing->next) {
    if (SameAttribute(existing, attr)) {
      *replaced = reinterpret_cast<xmlNodePtr>(existing);
      // The old attribute is handed back through *replaced, not freed here. The loop must end now,
      // since existing is no longer in the list it was walking.
      DetachNode(*replaced);
      break;
    }
  }
  AppendAttribute(element, attr);
  return S_OK;
}

// Leaves out top itself and compares qualified names, so the prefix must match as written; "*"
// accepts every element.
std::vector<xmlNodePtr> ElementsByTagName(xmlNodePtr top, std::string_view name) {
  std::vector<xmlNodePtr> found;
  bool all = name == "*";
  WalkSubtree(top, [&](xmlNodePtr node) {
    if (node != top && node->type == XML_ELEMENT_NODE && (all || QualifiedName(node) == name))
      found.push_back(node);
    return true;
  });
  return found;
}

}  // namespace zelvo::xml::dom

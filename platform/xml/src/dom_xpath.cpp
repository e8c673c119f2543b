// Node selection with XPath 1.0 (libxml2), prefixes resolved through the document's
// SelectionNamespaces.
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "platform/sys/text.h"
#include "platform/xml/src/dom_private.h"

namespace zelvo::xml::dom {

namespace {

// These four characters are the ones XML counts as white space; the parser below skips them around
// names, equals signs and quoted values.
bool IsSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Installed on the context so that libxml2 does not report XPath errors through its global
// handler; SelectNodes reads the details from lastError afterwards.
void IgnoreXPathError(void*, xmlErrorPtr) {}

class XPathContext {
 public:
  explicit XPathContext(xmlDocPtr doc) : ctxt_(xmlXPathNewContext(doc)) {}
  ~XPathContext() {
    if (ctxt_) xmlXPathFreeContext(ctxt_);
  }
  XPathContext(const XPathContext&) = delete;
  XPathContext& operator=(const XPathContext&) = delete;
  xmlXPathContextPtr get() const { return ctxt_; }

 private:
  xmlXPathContextPtr ctxt_;
};

// Hitting the operation limit gets a text of its own; otherwise libxml2's message is used, and the
// fallback only when there is none. The error belongs to the XPath context, so this must run while
// that context is alive.
HRESULT XPathError(const xmlError& error, std::u16string_view fallback) {
  if (error.code == kXPathOperationLimitCode)
    return ReportError(E_FAIL, u"The expression takes too many operations to evaluate; it was stopped.");
  std::u16string message = error.message ? XmlErrorMessage(&error) : std::u16string(fallback);
  return ReportError(E_FAIL, message);
}

}  // namespace

// Collects into a local vector and hands it over only at the end, so malformed text returns false
// and leaves the caller's list as it was. Blank text gives an empty list. For xmlns:p='urn:a' the
// name stops at index 7, the value spans 9 to 13, and the pair p, urn:a is stored.
bool ParseSelectionNamespaces(std::u16string_view text, std::vector<SelectionNamespace>* namespaces) {
  std::vector<SelectionNamespace> parsed;
  size_t i = 0;
  while (true) {
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i >= text.size()) break;
    size_t name_start = i;
    while (i < text.size() && text[i] != u'=' && !IsSpace(text[i])) ++i;
    std::u16string_view name = text.substr(name_start, i - name_start);
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i >= text.size() || text[i] != u'=') return false;
    ++i;
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i >= text.size() || (text[i] != u'\'' && text[i] != u'"')) return false;
    char16_t quote = text[i++];
    size_t end = text.find(quote, i);
    if (end == std::u16string_view::npos) return false;
    std::u16string_view uri = text.substr(i, end - i);
    i = end + 1;
    if (name == u"xmlns") {
      // A default namespace is accepted; XPath 1.0 gives names without a prefix no namespace.
      continue;
    }
    // A name of exactly six characters is "xmlns:" with no prefix after the colon.
    if (!name.starts_with(u"xmlns:") || name.size() == 6) return false;
    std::string prefix = Utf16ToUtf8(name.substr(6));
    // An XML name may contain a colon but a namespace prefix may not, hence the second test.
    if (!IsValidName(prefix) || prefix.find(':') != std::string::npos) return false;
    if (uri.empty()) return false;
    parsed.push_back({prefix, Utf16ToUtf8(uri)});
  }
  *namespaces = std::move(parsed);
  return true;
}

// The list is cleared first and filled last, so it is empty after a failure. The pointers put in
// it belong to the tree, not to the caller.
HRESULT SelectNodes(xmlNodePtr context, BSTR query, std::vector<xmlNodePtr>* nodes) {
  nodes->clear();
  if (!query || SysStringLen(query) == 0) return E_INVALIDARG;
  std::string expression = Utf16ToUtf8(std::u16string_view(query, SysStringLen(query)));
  // The expression is compiled through c_str(), which would silently cut it at an embedded null
  // character.
  if (expression.find('\0') != std::string::npos) return E_INVALIDARG;
  InitLibxml();

  XPathContext ctxt(context->doc);
  if (!ctxt.get()) return E_OUTOFMEMORY;
  ctxt.get()->node = context;
  ctxt.get()->error = &IgnoreXPathError;
  ctxt.get()->opLimit = kXPathOperationLimit;
  ctxt.get()->opCount = 0;
  for (const SelectionNamespace& ns : OwnerOf(context)->selection_namespaces())
    xmlXPathRegisterNs(ctxt.get(), BAD_CAST ns.prefix.c_str(), BAD_CAST ns.uri.c_str());

  xmlXPathCompExprPtr compiled = xmlXPathCtxtCompile(ctxt.get(), BAD_CAST expression.c_str());
  if (!compiled) return XPathError(ctxt.get()->lastError, u"The expression is not valid XPath.");
  xmlXPathObjectPtr result = xmlXPathCompiledEval(compiled, ctxt.get());
  // Freed before the result is checked, so the failure path needs no cleanup of its own.
  xmlXPathFreeCompExpr(compiled);
  if (!result) return XPathError(ctxt.get()->lastError, u"The expression cannot be evaluated.");
  if (result->type != XPATH_NODESET) {
    xmlXPathFreeObject(result);
    return ReportError(E_FAIL, u"The expression does not give a node set.");
  }
  if (xmlNodeSetPtr set = result->nodesetval) {
    // Evaluation does not promise an order; sorting puts the nodes in document order.
    xmlXPathNodeSetSort(set);
    for (int i = 0; i < set->nodeNr; ++i) {
      xmlNodePtr node = set->nodeTab[i];
      // Namespace nodes exist only inside the result; they have no DOM counterpart here.
      if (!node || node->type == XML_NAMESPACE_DECL) continue;
      if (node->type == XML_DOCUMENT_NODE && node != reinterpret_cast<xmlNodePtr>(context->doc)) continue;
      nodes->push_back(node);
    }
  }
  xmlXPathFreeObject(result);
  return S_OK;
}

}  // namespace zelvo::xml::dom

// Node objects bound to libxml2 nodes, and the changes to trees that keep those bindings and
// libxml2's namespace references valid.
#include <libxml/parserInternals.h>

#include <cstring>

#include "platform/xml/src/dom_private.h"

namespace zelvo::xml::dom {

std::recursive_mutex& DomMutex() {
  static auto* mutex = new std::recursive_mutex();
  return *mutex;
}

DocState* NewState(xmlDocPtr doc, DomDocument* owner) {
  // With no encoding, libxml2 writes every non-ASCII character of an attribute as a
  // character reference; the text forms here are written in an encoding they name.
  if (!doc->encoding) doc->encoding = xmlStrdup(BAD_CAST "UTF-8");
  auto* state = new DocState{doc, owner, 1};
  doc->_private = state;
  return state;
}

void AddRefState(DocState* state) {
  ++state->refs;
}

void ReleaseState(DocState* state) {
  if (--state->refs > 0) return;
  xmlDocPtr doc = state->doc;
  doc->_private = nullptr;
  delete state;
  xmlFreeDoc(doc);
}

DocState* StateOf(xmlNodePtr node) {
  return static_cast<DocState*>(node->doc->_private);
}

xmlNodePtr NodeOf(IUnknown* unknown) {
  if (!unknown) return nullptr;
  ComPtr<IDomNodePrivate> node;
  if (unknown->QueryInterface(IidOf<IDomNodePrivate>(), node.OutVoid()) != S_OK || !node) return nullptr;
  return node->XmlNode();
}

HRESULT WrapNode(xmlNodePtr node, REFIID riid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!node) return S_FALSE;
  if (node->type == XML_DOCUMENT_NODE) {
    return static_cast<IXMLDOMDocument2*>(static_cast<DocState*>(node->_private)->owner)
        ->QueryInterface(riid, out);
  }
  if (NodeBinding* binding = BindingOf(node)) return binding->identity()->QueryInterface(riid, out);
  ComPtr<IUnknown> object;
  HRESULT hr = CreateNodeObject(node, object.Out());
  if (FAILED(hr)) return hr;
  return object->QueryInterface(riid, out);
}

NodeBinding::NodeBinding(xmlNodePtr node, IUnknown* identity)
    : node_(node), identity_(identity), state_(StateOf(node)) {
  AddRefState(state_);
  document_ = static_cast<IXMLDOMDocument2*>(state_->owner);
  node_->_private = this;
}

NodeBinding::~NodeBinding() {
  node_->_private = nullptr;
  FreeIfUnused(TopOf(node_));
  ReleaseState(state_);
}

void NodeBinding::Rebind(DocState* state) {
  if (state == state_) return;
  AddRefState(state);
  document_ = static_cast<IXMLDOMDocument2*>(state->owner);
  DocState* old = state_;
  state_ = state;
  ReleaseState(old);
}

namespace {
uint64_t g_epoch = 0;  // guarded by DomMutex
}  // namespace

uint64_t TreeEpoch() {
  return g_epoch;
}
void TouchTrees() {
  ++g_epoch;
}

bool HasBoundNode(xmlNodePtr top) {
  return !WalkSubtree(top, [](xmlNodePtr node) { return node->_private == nullptr; });
}

xmlNodePtr TopOf(xmlNodePtr node) {
  while (node->parent) node = node->parent;
  return node;
}

bool InDocumentTree(xmlNodePtr node) {
  return TopOf(node)->type == XML_DOCUMENT_NODE;
}

void FreeIfUnused(xmlNodePtr top) {
  if (top->parent || top->type == XML_DOCUMENT_NODE) return;
  if (HasBoundNode(top)) return;
  xmlFreeNode(top);
}

namespace {

// The libxml2 helpers for moving nodes between trees and documents keep namespace
// references pointing at declarations that stay alive.
class WrapContext {
 public:
  WrapContext() : ctxt_(xmlDOMWrapNewCtxt()) {}
  ~WrapContext() {
    if (ctxt_) xmlDOMWrapFreeCtxt(ctxt_);
  }
  WrapContext(const WrapContext&) = delete;
  WrapContext& operator=(const WrapContext&) = delete;
  xmlDOMWrapCtxtPtr get() const { return ctxt_; }

 private:
  xmlDOMWrapCtxtPtr ctxt_;
};

// An element in no namespace below an element whose default namespace is not empty needs
// xmlns="" to stay in no namespace when its text is read again.
void DeclareEmptyDefaults(xmlNodePtr top) {
  if (top->type != XML_ELEMENT_NODE) return;
  WalkSubtree(top, [](xmlNodePtr node) {
    if (node->type != XML_ELEMENT_NODE || node->ns) return true;
    xmlNsPtr in_scope = xmlSearchNs(node->doc, node, nullptr);
    if (in_scope && in_scope->href && in_scope->href[0]) xmlNewNs(node, BAD_CAST "", nullptr);
    return true;
  });
}

// Points the subtree's namespace references at declarations in scope, declaring what is
// missing and dropping declarations that repeat one in scope.
void Reconcile(xmlNodePtr element) {
  if (element->type != XML_ELEMENT_NODE) return;
  WrapContext ctxt;
  // libxml2's XML_DOM_RECONNS_REMOVEREDUND, which its headers do not name.
  constexpr int kRemoveRedundant = 1;
  xmlDOMWrapReconcileNamespaces(ctxt.get(), element, kRemoveRedundant);
}

void RebindSubtree(xmlNodePtr top) {
  DocState* state = StateOf(top);
  WalkSubtree(top, [state](xmlNodePtr node) {
    if (NodeBinding* binding = BindingOf(node)) binding->Rebind(state);
    return true;
  });
}

}  // namespace

void DetachNode(xmlNodePtr node) {
  if (!node->parent) return;
  TouchTrees();
  if (node->type == XML_DTD_NODE || node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE ||
      node->type == XML_COMMENT_NODE || node->type == XML_PI_NODE || node->type == XML_ENTITY_REF_NODE) {
    xmlUnlinkNode(node);
    return;
  }
  // References to declarations outside the subtree move to the document's own list, so that
  // freeing the old ancestors leaves none dangling. (Without a context: with one, libxml2
  // leaves the mapping to callbacks of the context and drops the references.)
  if (xmlDOMWrapRemoveNode(nullptr, node->doc, node, 0) != 0) xmlUnlinkNode(node);
  // And the subtree then declares what it uses, so that its text is complete on its own.
  Reconcile(node);
}

void RemoveNode(xmlNodePtr node) {
  DetachNode(node);
  FreeIfUnused(node);
}

void AdoptNode(xmlNodePtr node, xmlDocPtr doc) {
  if (node->doc == doc) return;
  xmlDocPtr source = node->doc;
  WrapContext ctxt;
  if (xmlDOMWrapAdoptNode(ctxt.get(), source, node, doc, nullptr, 0) != 0) xmlSetTreeDoc(node, doc);
  // Objects of the subtree now hold the new document; the old one may go with the last of
  // them.
  RebindSubtree(node);
}

void InsertChild(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr ref) {
  TouchTrees();
  AdoptNode(child, parent->doc);
  child->parent = parent;
  if (ref) {
    child->next = ref;
    child->prev = ref->prev;
    if (ref->prev)
      ref->prev->next = child;
    else
      parent->children = child;
    ref->prev = child;
  } else {
    child->next = nullptr;
    child->prev = parent->last;
    if (parent->last)
      parent->last->next = child;
    else
      parent->children = child;
    parent->last = child;
  }
  if (child->type == XML_ELEMENT_NODE) {
    Reconcile(child);
    DeclareEmptyDefaults(child);
  }
}

void AppendAttribute(xmlNodePtr element, xmlAttrPtr attribute) {
  TouchTrees();
  AdoptNode(reinterpret_cast<xmlNodePtr>(attribute), element->doc);
  attribute->parent = element;
  attribute->next = nullptr;
  attribute->prev = nullptr;
  if (!element->properties) {
    element->properties = attribute;
  } else {
    xmlAttrPtr last = element->properties;
    while (last->next) last = last->next;
    last->next = attribute;
    attribute->prev = last;
  }
  if (attribute->ns) Reconcile(element);
}

void ReplaceChildrenWithText(xmlNodePtr parent, std::string_view utf8) {
  while (xmlNodePtr child = parent->children) RemoveNode(child);
  if (utf8.empty()) return;
  xmlNodePtr text = xmlNewDocTextLen(parent->doc, reinterpret_cast<const xmlChar*>(utf8.data()),
                                     static_cast<int>(utf8.size()));
  InsertChild(parent, text, nullptr);
}

void NormalizeText(xmlNodePtr top) {
  std::vector<xmlNodePtr> parents;
  WalkSubtree(top, [&](xmlNodePtr node) {
    if (node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_FRAG_NODE) parents.push_back(node);
    return true;
  });
  for (xmlNodePtr parent : parents) {
    xmlNodePtr child = parent->children;
    while (child) {
      xmlNodePtr next = child->next;
      if (child->type != XML_TEXT_NODE) {
        child = next;
        continue;
      }
      if (!child->content || !child->content[0]) {
        RemoveNode(child);
        child = next;
        continue;
      }
      while (next && next->type == XML_TEXT_NODE) {
        xmlNodePtr after = next->next;
        if (next->content) xmlNodeAddContent(child, next->content);
        RemoveNode(next);
        next = after;
      }
      child = next;
    }
  }
}

void SetNodeContent(xmlNodePtr node, std::string_view utf8) {
  // Text-like nodes have no children, so setting their content frees nothing that could be
  // bound to an object.
  xmlNodeSetContentLen(node, reinterpret_cast<const xmlChar*>(utf8.data()), static_cast<int>(utf8.size()));
}

std::string QualifiedName(xmlNodePtr node) {
  std::string name;
  if (node->ns && node->ns->prefix) {
    name = reinterpret_cast<const char*>(node->ns->prefix);
    name += ':';
  }
  if (node->name) name += reinterpret_cast<const char*>(node->name);
  return name;
}

bool IsValidName(std::string_view utf8) {
  if (utf8.empty()) return false;
  std::string text(utf8);
  return xmlValidateName(reinterpret_cast<const xmlChar*>(text.c_str()), 0) == 0;
}

bool IsValidQName(std::string_view utf8) {
  if (utf8.empty()) return false;
  std::string text(utf8);
  return xmlValidateQName(reinterpret_cast<const xmlChar*>(text.c_str()), 0) == 0;
}

bool IsXmlDeclaration(xmlNodePtr node) {
  return node->type == XML_PI_NODE && node->parent && node->parent->type == XML_DOCUMENT_NODE &&
         node->parent->children == node && node->name &&
         std::strcmp(reinterpret_cast<const char*>(node->name), "xml") == 0;
}

xmlNsPtr DocumentNamespace(xmlDocPtr doc, const xmlChar* href, const xmlChar* prefix) {
  // The document's list starts with the xml namespace (libxml2 expects it first); asking for
  // it makes sure it is there.
  xmlNsPtr ns = xmlSearchNs(doc, reinterpret_cast<xmlNodePtr>(doc), BAD_CAST "xml");
  if (!ns) return nullptr;
  for (;; ns = ns->next) {
    if (xmlStrEqual(ns->href, href) && xmlStrEqual(ns->prefix, prefix)) return ns;
    if (!ns->next) break;
  }
  xmlNsPtr added = xmlNewNs(nullptr, href, prefix);
  ns->next = added;
  return added;
}

std::string TextContent(xmlNodePtr node) {
  switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      return node->content ? reinterpret_cast<const char*>(node->content) : "";
    case XML_ENTITY_REF_NODE:
    case XML_DTD_NODE:
      return {};
    default:
      break;
  }
  std::string text;
  WalkSubtree(node, [&](xmlNodePtr n) {
    if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content &&
        (n->parent == node || n->parent->type != XML_ATTRIBUTE_NODE)) {
      text += reinterpret_cast<const char*>(n->content);
    }
    return true;
  });
  return text;
}

}  // namespace zelvo::xml::dom

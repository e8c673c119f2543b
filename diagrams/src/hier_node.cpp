/*
 * Grows a tree depth first from a start object. BuildHierRoot fetches the relation index and makes
 * the root; BuildHierNode then walks the entries under its object, and AddHierChild makes a node
 * for each chosen one and calls BuildHierNode on it in turn. One Build record travels through the
 * whole recursion, and its path holds the ancestors of the node at work. Mode, object and content
 * stay in the node, where the class queries use them later.
 */
#include "diagrams/src/hier_node.h"

#include <algorithm>

namespace zelvo::zdiagram {

using node_body::ChildOf;
using node_body::IdOf;

namespace {

// An entry whose class cannot be read counts as no shortcut; the error info is cleared so that
// this tolerated failure does not linger for the caller.
bool IsShortcut(IZObject* entry) {
  ComPtr<IZObject> class_object;
  ComPtr<IZClass> as_class;
  if (FAILED(entry->GetObject(ZMASK_CLASS, class_object.Out())) || !class_object ||
      FAILED(class_object->QueryInterface(as_class.Out()))) {
    SetErrorInfo(0, nullptr);
    return false;
  }
  return as_class->IsDerivedFrom(ZKEY_LNK) == S_OK;
}

}  // namespace

HRESULT BuildHierRoot(IZDgmSourcePrivate* content, IZObject* start, ULONG mode, SHORT collapsed,
                      IZDgmObject** root) {
  if (!root) return E_POINTER;
  *root = nullptr;
  if (!content) return node_body::NotBound();
  ComPtr<IZRelations> relations;
  HRESULT hr = content->QueryObjects(IidOf<IZRelations>(), relations.OutVoid());
  if (FAILED(hr)) return hr;
  if (!relations) return E_FAIL;
  ComPtr<CZDgmHierNode> node;
  hr = CZDgmHierNode::Create(&node);
  if (FAILED(hr)) return hr;
  CZDgmHierNode::Build build{relations.Get(), mode, collapsed, {}};
  hr = node->BuildHierNode(start, nullptr, content, nullptr, nullptr, 0, &build);
  if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  *root = node.Detach()->AsDgmObject();
  return S_OK;
}

HRESULT CZDgmHierNode::BuildHierNode(IZObject* object, IZObject* relation, IZDgmSourcePrivate* content,
                                     IZDgmObject* parent, IZDgmObjects* parent_children, LONG index,
                                     Build* build) {
  hier_object_ = ComPtr<IZObject>(object);
  Link(parent, parent_children, index, relation, content);
  mode_ = build->mode;
  collapsed_ = parent ? build->collapsed : 0;
  if (!object) return S_OK;
  // An object met again on the way from the root, or a tree deeper than any real hierarchy,
  // is shown without its children.
  const ZID id = IdOf(object);
  // The path holds ancestors only. With A over B over A, the second A finds itself in [A, B] and
  // stays a leaf, while an object under two separate branches is expanded in both.
  if (build->path.size() >= static_cast<size_t>(kMaxHierDepth) ||
      std::any_of(build->path.begin(), build->path.end(),
                  [&](const ZID& on) { return InlineIsEqualZID(on, id); })) {
    return S_OK;
  }
  build->path.push_back(id);
  ComPtr<IZObject> entry;
  HRESULT hr = build->relations->GetFirstChild(object, entry.Out());
  while (SUCCEEDED(hr) && entry) {
    ComPtr<IZObject> child =
        (mode_ & (kHierRelationChildren | kHierLinkChildren)) ? ChildOf(entry.Get()) : nullptr;
    // This test comes first, so with both bits set (9) even a shortcut is shown as its child
    // object, and only entries without one reach the link branch.
    if ((mode_ & kHierRelationChildren) && child) {
      hr = AddHierChild(child.Get(), entry.Get(), build);
    } else if (mode_ & kHierLinkChildren) {
      // A shortcut, and an entry without a child object (a subfolder, a project under a
      // state), is shown as itself.
      const bool as_itself = !child || IsShortcut(entry.Get());
      hr = AddHierChild(as_itself ? entry.Get() : child.Get(), entry.Get(), build);
    }
    // Checked before GetNextSibling overwrites hr, or a failed child would go unnoticed.
    if (FAILED(hr)) break;
    ComPtr<IZObject> next;
    hr = build->relations->GetNextSibling(entry.Get(), next.Out());
    entry = std::move(next);
  }
  // Reached after a failure too, so each push is matched before the caller goes on with the shared
  // path.
  build->path.pop_back();
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CZDgmHierNode::AddHierChild(IZObject* object, IZObject* relation, Build* build) {
  HRESULT hr = MakeChildren();
  if (FAILED(hr)) return hr;
  // The count before adding is the new child's position: with two children present it gets index
  // 2.
  LONG index = 0;
  hr = children_->get_Count(&index);
  if (FAILED(hr)) return hr;
  ComPtr<CZDgmHierNode> child;
  hr = CZDgmHierNode::Create(&child);
  if (FAILED(hr)) return hr;
  // The subtree is complete before the child joins the list, so a child that fails to build is
  // never listed.
  hr = child->BuildHierNode(object, relation, content_.Get(), AsDgmObject(), children_.Get(), index, build);
  if (FAILED(hr)) return hr;
  return children_->Add(child->AsDgmObject());
}

HRESULT CZDgmHierNode::GetChildClasses(IZObjects** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!(mode_ & kHierRelationChildren)) return E_UNEXPECTED;
  if (!content_) return node_body::NotBound();
  return content_->GetChildClasses(hier_object_.Get(), value);
}

HRESULT CZDgmHierNode::GetRelationClasses(IZObjects** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!(mode_ & kHierLinkChildren)) return E_UNEXPECTED;
  if (!content_) return node_body::NotBound();
  return content_->GetRelationClasses(hier_object_.Get(), value);
}

}  // namespace zelvo::zdiagram

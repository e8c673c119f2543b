// CZDgmHierNode: the node of the eight hierarchical diagram types. A tree grows from the start
// object along the diagram's relation index: each entry whose parent is a node's object adds
// a child, for the entry's child object (relation children) or, in link mode, for the entry
// itself when it is a shortcut or has no child object.
#pragma once

#include <vector>

#include "diagrams/src/dgm_node.h"

namespace zelvo::zdiagram {

/// How entries of the relation index become children (the mode of a hierarchical tree).
enum HierMode : ULONG {
  /// An entry whose class derives from ".lnk" adds a child for itself; any other entry for
  /// its child object, or for itself when it has none.
  kHierLinkChildren = 1,
  /// An entry that has a child object adds a child for that object; in relation mode alone
  /// any other entry adds nothing.
  kHierRelationChildren = 8,
};

/// The deepest level a tree is expanded to; deeper objects are shown without children.
constexpr int kMaxHierDepth = 1024;

/// Builds the root of a hierarchical diagram over the content's relation index: start is its
/// object, mode the HierMode bits, collapsed the Collapsed value of every node but the root
/// (VARIANT_TRUE or 0). Raises 0xC0400004 without content. An object already on the path from
/// the root is shown again without children, so cycles in the data end. On failure *root is
/// null and the partly built tree is released.
[[nodiscard]] HRESULT BuildHierRoot(IZDgmSourcePrivate* content, IZObject* start, ULONG mode, SHORT collapsed,
                                    IZDgmObject** root);

class CZDgmHierNode final : public CZDgmNode<CZDgmHierNode, IZHierarchicalInfo> {
 public:
  // Most nodes of a tree are leaves.
  static constexpr bool kMakeChildren = false;
  static constexpr bool kLazyChildren = true;

  /// What every node of one tree shares while it is built.
  struct Build {
    IZRelations* relations;
    ULONG mode;
    SHORT collapsed;
    /// The objects from the root to the node being built.
    std::vector<ZID> path;
  };

  /// Sets the node's fields and builds its children from the relation index. object is what
  /// the node shows, relation the entry that reached it (null for the root).
  [[nodiscard]] HRESULT BuildHierNode(IZObject* object, IZObject* relation, IZDgmSourcePrivate* content,
                                      IZDgmObject* parent, IZDgmObjects* parent_children, LONG index,
                                      Build* build);
  /// Makes and builds a child for object, reached through relation, and adds it to Children.
  [[nodiscard]] HRESULT AddHierChild(IZObject* object, IZObject* relation, Build* build);

  // IZDgmObject
  /// The text of the object shown, read without taking a reference to it.
  HRESULT STDMETHODCALLTYPE get_Text(BSTR* value) override {
    return node_body::DisplayText(hier_object_.Get(), content_.Get(), value);
  }
  HRESULT STDMETHODCALLTYPE get_UserObject(IZObject** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    return hier_object_.CopyTo(value);
  }

  // IZDgmNode
  HRESULT STDMETHODCALLTYPE GetChildClasses(IZObjects** value) override;
  HRESULT STDMETHODCALLTYPE GetRelationClasses(IZObjects** value) override;

  // IZHierarchicalInfo
  HRESULT STDMETHODCALLTYPE get_Collapsed(VARIANT_BOOL* value) override {
    if (!value) return E_POINTER;
    *value = collapsed_;
    return collapsed_ ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE put_Collapsed(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Beside(VARIANT_BOOL* value) override {
    if (!value) return E_POINTER;
    *value = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Beside(VARIANT_BOOL) override { return E_NOTIMPL; }

 private:
  ComPtr<IZObject> hier_object_;
  ULONG mode_ = 0;
  SHORT collapsed_ = 0;
};

}  // namespace zelvo::zdiagram

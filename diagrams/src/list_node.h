// The nodes of the list-shaped diagrams: CZDgmListNode (the root and the items of the Path,
// ObjectHistory and Search lists, the children of a folder and the rows of a table) and
// CZDgmExplorerNode (a folder whose children are list nodes), with the builders of their
// roots.
#pragma once

#include "diagrams/src/dgm_node.h"
#include "diagrams/src/list_order.h"

namespace zelvo::zdiagram {

/// 0xC1000058: a folder, a link or an object that opens a diagram cannot be copied into a
/// folder.
constexpr HRESULT ZDGM_E_CANNOT_COPY = static_cast<HRESULT>(0xC1000058u);

/// An item of a list: it shows its UserObject by name in its display form, and stands for its
/// Object (the linked object of a link, the object itself otherwise).
class CZDgmListNode final : public CZDgmNode<CZDgmListNode> {
 public:
  static constexpr bool kMakeChildren = false;
  static constexpr bool kLazyChildren = true;

  /// Places the node. Without children the node's list is made, empty, when it is first asked
  /// for (most list nodes are leaves). key says whether the node answers Key (the items of an
  /// object's history do not: they share their object's identifier).
  [[nodiscard]] HRESULT Init(IZDgmObject* parent, IZDgmObjects* parent_children, LONG child_index,
                             IZDgmObjects* children, IZObject* user_object, IZObject* object,
                             IZDgmSourcePrivate* content, ZDISPNAME form, bool key);

  /// The UserObject's name in the node's display form; E_FAIL without UserObject.
  HRESULT STDMETHODCALLTYPE get_Text(BSTR* value) override;
  /// E_FAIL for a node made without key.
  HRESULT STDMETHODCALLTYPE get_Key(BSTR* value) override;
  /// E_FAIL without UserObject.
  HRESULT STDMETHODCALLTYPE get_UserObject(IZObject** value) override;
  HRESULT STDMETHODCALLTYPE GetChildClasses(IZObjects** value) override;
  HRESULT STDMETHODCALLTYPE GetRelationClasses(IZObjects** value) override;

 private:
  ComPtr<IZObject> user_object_;
  ZDISPNAME form_ = ZDISPNAME_NORMAL;
  bool key_ = true;
};

/// Makes one list node per pair under parent, in the order of mode (OrderPairs), with display
/// form form and the key set, and adds each to children. A node whose Key the list holds
/// already is left out, so that each node's ChildIndex is its place in children.
/// E_INVALIDARG, with nothing made, for a mode outside the order modes.
[[nodiscard]] HRESULT SortListNodes(std::vector<ListPair>* pairs, IZDgmObject* parent, IZDgmSourcePrivate* content,
                                    LONG mode, IZDgmObjects* children, ZDISPNAME form);

/// A folder as the root of the Explorer and Desktop diagrams: its children are its entries,
/// a link showing the link by name and standing for the linked object.
class CZDgmExplorerNode final : public CZDgmNode<CZDgmExplorerNode> {
 public:
  /// Makes the root of folder over content and its list children in the order of mode.
  [[nodiscard]] HRESULT Init(LONG mode, IZObject* folder, IZDgmSourcePrivate* content);

  /// The folder's full path.
  HRESULT STDMETHODCALLTYPE get_Text(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_UserObject(IZObject** value) override;
  HRESULT STDMETHODCALLTYPE GetChildClasses(IZObjects** value) override;
  HRESULT STDMETHODCALLTYPE GetRelationClasses(IZObjects** value) override;
  /// Copies the dropped objects into the folder, each with its content, keywords and
  /// properties: a document as the document, a link's node as the link relation, any other
  /// node as its UserObject. A folder, a link relation standing as a node's Object, and an
  /// object whose format opens a diagram are refused with 0xC1000058 (the items before it stay
  /// copied). Position and where are not used. The copies reach the server with the
  /// workspace's Flush.
  HRESULT STDMETHODCALLTYPE InsertObjects(IZDgmObjects* objects, IZDgmObject* position, LONG where) override;
};

/// The root of the Path and ObjectHistory diagrams: a list node over start with one list node
/// per object of the content's list, in list order (key says whether they answer Key).
[[nodiscard]] HRESULT BuildObjectListRoot(IZObject* start, IZDgmSourcePrivate* content, bool key,
                                          ComPtr<IZDgmObject>* root);

/// The root of the Search diagram: a list node over start (which may be null) with one list
/// node per hit, each hit lifted out of relations to the first object that is no relation
/// (an object met twice on the way ends the lifting there), each lifted object once, in the
/// order of mode.
[[nodiscard]] HRESULT BuildSearchRoot(IZObject* start, IZDgmSourcePrivate* content, LONG mode,
                                      ComPtr<IZDgmObject>* root);

/// The root of the Explorer and Desktop diagrams.
[[nodiscard]] HRESULT BuildExplorerRoot(LONG mode, IZObject* folder, IZDgmSourcePrivate* content,
                                        ComPtr<IZDgmObject>* root);

}  // namespace zelvo::zdiagram

// The nodes of the Relations diagram: the start object with, for each relation class its class
// may take part in, a group of the objects at the other end of its relations of that class
// (CZDgmRelationsItemNode), and the objects it and its descendants contain
// (CZDgmRelationsNode).
#pragma once

#include <vector>

#include "diagrams/src/dgm_node.h"

namespace zelvo::zdiagram {

/// The codes the Relations nodes raise.
constexpr HRESULT ZDGM_E_SORT_RELATIONS = static_cast<HRESULT>(0xC100001Eu);
constexpr HRESULT ZDGM_E_INSERT_RELATIONS = static_cast<HRESULT>(0xC100001Fu);
constexpr HRESULT ZDGM_E_MOVE_GROUP = static_cast<HRESULT>(0xC1000020u);
constexpr HRESULT ZDGM_E_DELETE_GROUP = static_cast<HRESULT>(0xC1000021u);
constexpr HRESULT ZDGM_E_DELETE_INVOKE = static_cast<HRESULT>(0xC1000052u);
constexpr HRESULT ZDGM_E_GROUP_CLASS = static_cast<HRESULT>(0xC1000053u);
constexpr HRESULT ZDGM_E_RESTORE_INVOKE = static_cast<HRESULT>(0xC1000054u);
constexpr HRESULT ZDGM_E_GROUP_LAYER = static_cast<HRESULT>(0xC100003Cu);

/// The start object, an object reached through a relation, or a contained object. Its Object
/// is the entry it was made for (the relation, or the object itself).
class CZDgmRelationsNode final : public CZDgmNode<CZDgmRelationsNode> {
 public:
  /// Makes the node for entry, showing candidate lifted out of relations, and its children:
  /// the relations whose child the entry is (into the parent's inverse groups), then the
  /// entries under it. An entry already on the way from the root is shown without children.
  /// relations is the content's relation index.
  [[nodiscard]] HRESULT Init(IZObject* candidate, IZObject* entry, IZDgmSourcePrivate* content, IZDgmObject* parent,
                             IZDgmObjects* parent_children, LONG child_index, IZRelations* relations);

  /// The display text of the UserObject; an activity's in display form 1.
  HRESULT STDMETHODCALLTYPE get_Text(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_UserObject(IZObject** value) override;
  HRESULT STDMETHODCALLTYPE InsertObjects(IZDgmObjects* objects, IZDgmObject* position, LONG where) override;
  HRESULT STDMETHODCALLTYPE SortObjects(IZDgmObjects* objects, LONG where) override;
  /// A ".rinvoke" entry is refused with 0xC1000052 naming its class.
  HRESULT STDMETHODCALLTYPE DeleteObject() override;
  /// A ".rinvoke" entry is refused with 0xC1000054 naming its class.
  HRESULT STDMETHODCALLTYPE RestoreObject() override;
  HRESULT STDMETHODCALLTYPE GetChildClasses(IZObjects** value) override;
  HRESULT STDMETHODCALLTYPE GetRelationClasses(IZObjects** value) override;

 private:
  /// The entries of the nodes above this one, the root first.
  std::vector<ZID> path_;
  ComPtr<IZObject> user_object_;

  [[nodiscard]] HRESULT Expand(IZRelations* relations);
  [[nodiscard]] HRESULT AddEntry(IZObject* entry, bool inverse, IZRelations* relations);
  /// The ".rinvoke" refusal of Delete and Restore, or S_FALSE when the entry is no ".rinvoke".
  HRESULT RefuseInvoke(HRESULT code);
};

/// A relation class as a group: its children are the objects related to the start object by
/// relations of that class, from the start object's side (inverse: the start object is the
/// child).
class CZDgmRelationsItemNode final : public CZDgmNode<CZDgmRelationsItemNode> {
 public:
  void Init(IZObject* relation_class, bool inverse, IZDgmObject* parent, IZDgmObjects* parent_children,
            LONG child_index, IZDgmSourcePrivate* content);

  /// The class's legend from the start object's side.
  HRESULT STDMETHODCALLTYPE get_Text(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Text(BSTR value) override;
  /// The class's identifier text, followed by "INV" for an inverse group.
  HRESULT STDMETHODCALLTYPE get_Key(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_Id(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_UserObject(IZObject** value) override;
  /// 1 for a group without children, else 0.
  HRESULT STDMETHODCALLTYPE get_HiddenLevel(SHORT* value) override;
  HRESULT STDMETHODCALLTYPE get_ProjectLevel(SHORT* value) override;

  HRESULT STDMETHODCALLTYPE GetUpdateObject(IZUpdateObject** value) override;
  HRESULT STDMETHODCALLTYPE GetUserUpdateObject(IZUpdateObject** value) override;
  HRESULT STDMETHODCALLTYPE GetWorkspace(IZWorkspace** value) override;
  HRESULT STDMETHODCALLTYPE CreateObject(PZPERSIST record, IZDgmObject* position, LONG where) override;
  /// Relates the start object to each dropped object by the group's class: as parent, or for
  /// an inverse group as child. E_INVALIDARG for a where other than 0; a ".rinvoke" group
  /// refuses with 0xC1000053 naming the class.
  HRESULT STDMETHODCALLTYPE InsertObjects(IZDgmObjects* objects, IZDgmObject* position, LONG where) override;
  HRESULT STDMETHODCALLTYPE MoveObjects(IZDgmObjects* objects, IZDgmObject* position, LONG where) override;
  HRESULT STDMETHODCALLTYPE SortObjects(IZDgmObjects* objects, LONG where) override;
  HRESULT STDMETHODCALLTYPE DeleteObject() override;
  HRESULT STDMETHODCALLTYPE RestoreObject() override;
  HRESULT STDMETHODCALLTYPE DestroyObject() override;
  /// The standard, not abstract classes that may stand at the group's other end.
  HRESULT STDMETHODCALLTYPE GetChildClasses(IZObjects** value) override;
  HRESULT STDMETHODCALLTYPE GetRelationClasses(IZObjects** value) override;
  HRESULT STDMETHODCALLTYPE CreateLayer() override;

 private:
  /// The start object: the UserObject of the group's parent.
  [[nodiscard]] HRESULT StartObject(ComPtr<IZObject>* start);
  /// Raises code with the class's name (or its identifier text) as the argument.
  HRESULT RaiseWithClassName(HRESULT code, bool identifier_only = false);

  bool inverse_ = false;
};

/// The root of a Relations diagram of start: one group per class of parent_classes, then one
/// inverse group per class of child_classes (either may be null), then the start object's
/// relations and contents over the content's relation index.
[[nodiscard]] HRESULT BuildRelationsRoot(IZObject* start, IZDgmSourcePrivate* content, IZObjects* parent_classes,
                                         IZObjects* child_classes, ComPtr<IZDgmObject>* root);

}  // namespace zelvo::zdiagram

// CZDgmNode: what every node object of a live diagram shares. A node stands for one object of
// the knowledge base (or the relation through which it was reached), puts every question about
// visibility, class rules and the workspace to the diagram's content object, and, in a tree,
// keeps its place among its siblings and its own list of children. It answers IZDgmObject,
// IZDgmNode and (unless its class says otherwise) IZDgmBrowser.
//
// Deriving a node class:
//
//   class CZDgmListNode final : public CZDgmNode<CZDgmListNode> { ... };
//   class CZDgmTableNode final : public CZDgmNode<CZDgmTableNode, IZDgmTable> { ... };
//
// - The interfaces after the class name are added to the node's QueryInterface table (IDispatch
//   stays IZDgmObject's; a class with a QueryInterfaceExtra of its own passes what it does not
//   answer on to CZDgmNode's). A class without a place in a tree sets
//   `static constexpr bool kBrowser = false` (it does not answer IZDgmBrowser); a class whose
//   children list is made elsewhere sets `static constexpr bool kMakeChildren = false`. A class
//   whose nodes are mostly leaves also sets `static constexpr bool kLazyChildren = true`: its
//   list is made by MakeChildren before the first child is added, or empty when Children is
//   first asked for, so a leaf that nobody browses costs no list.
// - Every class writes get_UserObject (the object shown to the user; null with S_OK, or E_FAIL,
//   when it holds none) and the IZDgmNode slots GetChildClasses and GetRelationClasses
//   (E_UNEXPECTED where the class refuses them).
// - Any other member (Text, Key, Id, HiddenLevel, the IZDgmNode slots, ...) is replaced by
//   overriding it: the shared bodies call each other and the UserObject through the
//   interfaces, so an override applies everywhere.
// - A class with its own FinalConstruct calls CZDgmNode::FinalConstruct first.
// - A builder makes a node with T::Create, links it with Link (parent, the parent's Children,
//   the index it will have there, its Object and the content), lets it build its children and
//   then adds it to the parent's Children, which holds it from then on.
// - The destructor empties Children and lets go of Object and Content; a class releases what
//   it owns in its own destructor (which runs first).
#pragma once

#include "common/shared/zshared.h"
#include "diagrams/src/dgm_source_private.h"
#include "interfaces/zxmldgm/zdgm_node.h"
#include "interfaces/zxmldgm/zxmldgm.h"
#include "interfaces/zxmldgm/zxmldgm_dispatch.h"
#include "platform/com/com_object.h"

/// How a node that goes away tells its children: they hold it (and its children list) by
/// back pointers without a reference, and a child that someone still holds (a view's selection,
/// a frame's set of collapsed objects) must not reach them afterwards. Every node answers it.
struct IZDgmNodeLink : IUnknown {
  /// Forgets parent and its children list when they are this node's.
  virtual void STDMETHODCALLTYPE ParentGone(IZDgmObject* parent) = 0;
};
ZELVO_IID(IZDgmNodeLink, "6E5FAA8F-B7BD-462A-8940-0B23785941DE");

namespace zelvo::zdiagram {

/// Raised by the Object getter of a node that stands for no object.
constexpr HRESULT ZDGM_E_NO_OBJECT = static_cast<HRESULT>(0xC040003Eu);

/// The shared bodies, written once for every node class.
namespace node_body {

/// Raises 0xC0400004 (no workspace) and returns it.
HRESULT NotBound();
/// The identifier selected by mask; the null identifier for a null object or a field it lacks.
ZID IdOf(IZObject* object, ULONG mask = ZMASK_ID);
/// The child of a relation; null for any other object, and for a relation whose child is not
/// at hand (which is no failure of the caller: its error information is cleared).
ComPtr<IZObject> ChildOf(IZObject* object);
/// The content's workspace; raises 0xC0400004 without content or workspace.
[[nodiscard]] HRESULT WorkspaceOf(IZDgmSourcePrivate* content, ComPtr<IZWorkspace>* workspace);
/// A new, empty ZDgmObjects list.
[[nodiscard]] HRESULT NewDgmObjects(ComPtr<IZDgmObjects>* list);
/// The display text of an object: its name for editing, or for a relation its plain display
/// name. A null object leaves *value null with S_OK. With content, the class's attributes come
/// from the content (GetClassAttributes), else from the class object.
HRESULT DisplayText(IZObject* object, IZDgmSourcePrivate* content, BSTR* value);
/// The identifier text selected by mask of the object, or of its child when it is a relation.
HRESULT ChildOrSelfString(IZObject* object, ULONG mask, BSTR* value);
HRESULT ProjectLevel(IZObject* object, IZDgmSourcePrivate* content, SHORT* value);
HRESULT ReadOnly(IZObject* user_object, IZDgmSourcePrivate* content, VARIANT_BOOL* value);
HRESULT IsLocked(IZObject* user_object, IZDgmSourcePrivate* content, VARIANT_BOOL* value);
HRESULT IsLayer(IZObject* object, VARIANT_BOOL* value);
HRESULT ObjectInfo(IZObject* user_object, IZDgmSourcePrivate* content, IZDgmObjectInfo** value);
HRESULT Open(IZObject* user_object, IZDgmSourcePrivate* content, BSTR* value);
HRESULT CreateObject(IZDgmObject* self, IZDgmSourcePrivate* content, PZPERSIST record, IZDgmObject* position,
                     LONG where);
HRESULT InsertObjects(IZObject* user_object, IZDgmSourcePrivate* content, IZDgmObjects* objects,
                      IZDgmObject* position, LONG where);
HRESULT MoveObjects(IZDgmObject* self, IZObject* target, IZDgmSourcePrivate* content, IZDgmObjects* objects,
                    IZDgmObject* position, LONG where);
HRESULT SortObjects(IZObject* object, IZDgmSourcePrivate* content, IZDgmObjects* objects, LONG where);
HRESULT FindChild(IZDgmObjects* children, BSTR key, VARIANT_BOOL recursive, IZDgmObject** value);
/// Tells every node of children that parent is going away.
void ParentGone(IZDgmObjects* children, IZDgmObject* parent);

}  // namespace node_body

template <class T, class... Extra>
class CZDgmNode : public ComObject<T, IZDgmObject, IZDgmNode, Extra...>,
                  public DualImpl<IZDgmBrowser>,
                  public IZDgmNodeLink {
  using Base = ComObject<T, IZDgmObject, IZDgmNode, Extra...>;

 public:
  static constexpr bool kBrowser = true;
  static constexpr bool kMakeChildren = true;
  static constexpr bool kLazyChildren = false;

  HRESULT FinalConstruct() {
    if constexpr (T::kMakeChildren) return node_body::NewDgmObjects(&children_);
    return S_OK;
  }
  ~CZDgmNode() override {
    child_index_ = 0;
    parent_children_ = nullptr;
    parent_ = nullptr;
    // Taken out first: the children's releases run while the list is emptied.
    if (ComPtr<IZDgmObjects> children = std::move(children_)) {
      node_body::ParentGone(children.Get(), AsDgmObject());
      children->Clear();
    }
    object_.Reset();
    content_.Reset();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    return Base::QueryInterface(riid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return Base::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return Base::Release(); }
  HRESULT QueryInterfaceExtra(REFIID riid, void** out) {
    if (T::kBrowser && riid == IidOf<IZDgmBrowser>()) {
      *out = static_cast<IZDgmBrowser*>(this);
    } else if (riid == IidOf<IZDgmNodeLink>()) {
      *out = static_cast<IZDgmNodeLink*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  void STDMETHODCALLTYPE ParentGone(IZDgmObject* parent) override {
    if (parent_ != parent) return;
    parent_ = nullptr;
    parent_children_ = nullptr;
  }

  /// Places the node in a tree: parent and its children list are not counted (back
  /// pointers); object and content are. Null parent for a root.
  void Link(IZDgmObject* parent, IZDgmObjects* parent_children, LONG child_index, IZObject* object,
            IZDgmSourcePrivate* content) {
    parent_ = parent;
    parent_children_ = parent_children;
    child_index_ = child_index;
    object_ = ComPtr<IZObject>(object);
    content_ = ComPtr<IZDgmSourcePrivate>(content);
  }
  IZDgmObject* AsDgmObject() { return static_cast<IZDgmObject*>(this); }
  IZDgmObjects* ChildList() { return children_.Get(); }
  /// Makes the node's own list of children now, when it has none yet.
  [[nodiscard]] HRESULT MakeChildren() {
    if (children_) return S_OK;
    return node_body::NewDgmObjects(&children_);
  }

  // IZDgmObject
  HRESULT STDMETHODCALLTYPE get_Text(BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    ComPtr<IZObject> user;
    HRESULT hr = UserObject(&user);
    if (FAILED(hr)) return hr;
    return node_body::DisplayText(user.Get(), content_.Get(), value);
  }
  HRESULT STDMETHODCALLTYPE put_Text(BSTR value) override {
    ComPtr<IZUpdateObject> update;
    HRESULT hr = static_cast<IZDgmNode*>(this)->GetUserUpdateObject(update.Out());
    if (FAILED(hr)) return hr;
    return update->SetName(value);
  }
  HRESULT STDMETHODCALLTYPE get__Default(BSTR* value) override { return AsDgmObject()->get_Text(value); }
  HRESULT STDMETHODCALLTYPE get_Key(BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (object_) return object_->GetString(ZMASK_ID, value);
    ComPtr<IZObject> object;
    HRESULT hr = ObjectFirst(&object);
    if (FAILED(hr)) return hr;
    if (!object) return E_FAIL;
    return object->GetString(ZMASK_ID, value);
  }
  HRESULT STDMETHODCALLTYPE get_Id(BSTR* value) override { return UserString(ZMASK_ID, value); }
  HRESULT STDMETHODCALLTYPE get_Object(IZObject** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (!object_) return ZRaise(ZDGM_E_NO_OBJECT);
    return object_.CopyTo(value);
  }
  HRESULT STDMETHODCALLTYPE get_HiddenLevel(SHORT* value) override {
    if (!value) return E_POINTER;
    *value = 0;
    if (!content_) return node_body::NotBound();
    ComPtr<IZObject> object;
    HRESULT hr = ObjectFirst(&object);
    if (FAILED(hr)) return hr;
    return content_->GetHiddenLevel(object.Get(), value);
  }
  HRESULT STDMETHODCALLTYPE get_ProjectLevel(SHORT* value) override {
    if (!value) return E_POINTER;
    *value = 0;
    ComPtr<IZObject> object;
    HRESULT hr = ObjectFirst(&object);
    if (FAILED(hr)) return hr;
    return node_body::ProjectLevel(object.Get(), content_.Get(), value);
  }
  HRESULT STDMETHODCALLTYPE get_ObjectInfo(IZDgmObjectInfo** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (!content_) return node_body::NotBound();
    ComPtr<IZObject> user;
    HRESULT hr = UserObject(&user);
    if (FAILED(hr)) return hr;
    return node_body::ObjectInfo(user.Get(), content_.Get(), value);
  }
  HRESULT STDMETHODCALLTYPE get_Multiline(VARIANT_BOOL* value) override { return False(value); }
  HRESULT STDMETHODCALLTYPE get_ReadOnly(VARIANT_BOOL* value) override {
    if (!value) return E_POINTER;
    *value = VARIANT_TRUE;
    if (!content_) return node_body::NotBound();
    ComPtr<IZObject> user;
    HRESULT hr = UserObject(&user);
    if (FAILED(hr)) return hr;
    return node_body::ReadOnly(user.Get(), content_.Get(), value);
  }
  HRESULT STDMETHODCALLTYPE get_ActiveEdit(VARIANT_BOOL* value) override { return False(value); }
  HRESULT STDMETHODCALLTYPE get_IsLayer(VARIANT_BOOL* value) override {
    if (!value) return E_POINTER;
    *value = VARIANT_FALSE;
    ComPtr<IZObject> object;
    HRESULT hr = ObjectFirst(&object);
    if (FAILED(hr)) return hr;
    return node_body::IsLayer(object.Get(), value);
  }
  HRESULT STDMETHODCALLTYPE get_IsLocked(VARIANT_BOOL* value) override {
    if (!value) return E_POINTER;
    *value = VARIANT_FALSE;
    if (!content_) return node_body::NotBound();
    ComPtr<IZObject> user;
    HRESULT hr = UserObject(&user);
    if (FAILED(hr)) return hr;
    return node_body::IsLocked(user.Get(), content_.Get(), value);
  }
  HRESULT STDMETHODCALLTYPE get_xml(BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    return E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE get_Open(BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (!content_) return node_body::NotBound();
    ComPtr<IZObject> user;
    HRESULT hr = UserObject(&user);
    if (FAILED(hr)) return hr;
    return node_body::Open(user.Get(), content_.Get(), value);
  }
  HRESULT STDMETHODCALLTYPE get_Description(BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    ComPtr<IZObject> user;
    HRESULT hr = UserObject(&user);
    if (FAILED(hr)) return hr;
    if (!user) return S_OK;
    return user->GetString(ZMASK_DESCRIPTION, value);
  }
  HRESULT STDMETHODCALLTYPE get_IdState(BSTR* value) override { return UserString(ZMASK_STATE, value); }
  HRESULT STDMETHODCALLTYPE get_IdLockState(BSTR* value) override {
    return UserString(ZMASK_LOCKSTATE, value);
  }

  // IZDgmBrowser
  HRESULT STDMETHODCALLTYPE get_FirstParent(IZDgmObject** value) override {
    if (!value) return E_POINTER;
    *value = parent_;
    if (!parent_) return S_FALSE;
    parent_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_FirstChild(IZDgmObject** value) override {
    return ItemOf(children_.Get(), 0, value);
  }
  HRESULT STDMETHODCALLTYPE get_NextSibling(IZDgmObject** value) override {
    return ItemOf(parent_children_, child_index_ + 1, value);
  }
  HRESULT STDMETHODCALLTYPE get_PrevSibling(IZDgmObject** value) override {
    return ItemOf(child_index_ > 0 ? parent_children_ : nullptr, child_index_ - 1, value);
  }
  HRESULT STDMETHODCALLTYPE get_NextPartner(IZDgmObject** value) override { return Null(value); }
  HRESULT STDMETHODCALLTYPE get_PrevPartner(IZDgmObject** value) override { return Null(value); }
  HRESULT STDMETHODCALLTYPE get_Children(IZDgmObjects** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    if constexpr (T::kLazyChildren) {
      HRESULT hr = MakeChildren();
      if (FAILED(hr)) return hr;
    }
    return children_.CopyTo(value);
  }
  HRESULT STDMETHODCALLTYPE get_ChildIndex(LONG* value) override {
    if (!value) return E_POINTER;
    *value = child_index_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FindChild(BSTR key, VARIANT_BOOL recursive, IZDgmObject** value) override {
    return node_body::FindChild(children_.Get(), key, recursive, value);
  }

  // IZDgmNode
  HRESULT STDMETHODCALLTYPE GetUpdateObject(IZUpdateObject** value) override {
    return UpdateObjectOf(object_.Get(), value);
  }
  HRESULT STDMETHODCALLTYPE GetUserUpdateObject(IZUpdateObject** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    ComPtr<IZObject> user;
    HRESULT hr = UserObject(&user);
    if (FAILED(hr)) return hr;
    return UpdateObjectOf(user.Get(), value);
  }
  HRESULT STDMETHODCALLTYPE GetWorkspace(IZWorkspace** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    ComPtr<IZWorkspace> workspace;
    HRESULT hr = node_body::WorkspaceOf(content_.Get(), &workspace);
    if (FAILED(hr)) return hr;
    *value = workspace.Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateObject(PZPERSIST record, IZDgmObject* position, LONG where) override {
    return node_body::CreateObject(AsDgmObject(), content_.Get(), record, position, where);
  }
  HRESULT STDMETHODCALLTYPE InsertObjects(IZDgmObjects* objects, IZDgmObject* position, LONG where) override {
    if (!content_) return node_body::NotBound();
    ComPtr<IZObject> user;
    HRESULT hr = UserObject(&user);
    if (FAILED(hr)) return hr;
    return node_body::InsertObjects(user.Get(), content_.Get(), objects, position, where);
  }
  HRESULT STDMETHODCALLTYPE MoveObjects(IZDgmObjects* objects, IZDgmObject* position, LONG where) override {
    if (!objects) return E_INVALIDARG;
    if (!content_) return node_body::NotBound();
    ComPtr<IZObject> user;
    HRESULT hr = UserObject(&user);
    if (FAILED(hr)) return hr;
    return node_body::MoveObjects(AsDgmObject(), user.Get(), content_.Get(), objects, position, where);
  }
  HRESULT STDMETHODCALLTYPE SortObjects(IZDgmObjects* objects, LONG where) override {
    return node_body::SortObjects(object_.Get(), content_.Get(), objects, where);
  }
  HRESULT STDMETHODCALLTYPE DeleteObject() override {
    return OnObjectFirst(
        [](IZDgmSourcePrivate* content, IZObject* object) { return content->DeleteObject(object); });
  }
  HRESULT STDMETHODCALLTYPE RestoreObject() override {
    return OnObjectFirst(
        [](IZDgmSourcePrivate* content, IZObject* object) { return content->RestoreObject(object); });
  }
  HRESULT STDMETHODCALLTYPE DestroyObject() override {
    return OnObjectFirst(
        [](IZDgmSourcePrivate* content, IZObject* object) { return content->DestroyObject(object); });
  }
  HRESULT STDMETHODCALLTYPE CreateLayer() override {
    ComPtr<IZUpdateObject> update;
    HRESULT hr = static_cast<IZDgmNode*>(this)->GetUserUpdateObject(update.Out());
    if (FAILED(hr)) return hr;
    return update->CreateLayer();
  }

 protected:
  /// The UserObject through the class's own getter.
  [[nodiscard]] HRESULT UserObject(ComPtr<IZObject>* user) {
    return AsDgmObject()->get_UserObject(user->Out());
  }
  /// Object when the node has one, else the UserObject.
  [[nodiscard]] HRESULT ObjectFirst(ComPtr<IZObject>* object) {
    if (object_) {
      *object = object_;
      return S_OK;
    }
    return UserObject(object);
  }
  HRESULT UserString(ULONG mask, BSTR* value) {
    if (!value) return E_POINTER;
    *value = nullptr;
    ComPtr<IZObject> user;
    HRESULT hr = UserObject(&user);
    if (FAILED(hr)) return hr;
    return node_body::ChildOrSelfString(user.Get(), mask, value);
  }
  HRESULT UpdateObjectOf(IZObject* object, IZUpdateObject** value) {
    if (!value) return E_POINTER;
    *value = nullptr;
    ComPtr<IZWorkspace> workspace;
    HRESULT hr = node_body::WorkspaceOf(content_.Get(), &workspace);
    if (FAILED(hr)) return hr;
    return workspace->UpdateObject(object, value);
  }
  template <class Fn>
  HRESULT OnObjectFirst(Fn&& fn) {
    if (!content_) return node_body::NotBound();
    ComPtr<IZObject> object;
    HRESULT hr = ObjectFirst(&object);
    if (FAILED(hr)) return hr;
    return fn(content_.Get(), object.Get());
  }
  static HRESULT False(VARIANT_BOOL* value) {
    if (!value) return E_POINTER;
    *value = VARIANT_FALSE;
    return S_FALSE;
  }
  static HRESULT Null(IZDgmObject** value) {
    if (!value) return E_POINTER;
    *value = nullptr;
    return S_FALSE;
  }
  static HRESULT ItemOf(IZDgmObjects* list, LONG index, IZDgmObject** value) {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (!list || index < 0) return S_FALSE;
    if (FAILED(list->get_Item(index, value)) || !*value) {
      if (*value) (*value)->Release();
      *value = nullptr;
      return S_FALSE;
    }
    return S_OK;
  }

  ComPtr<IZObject> object_;
  ComPtr<IZDgmSourcePrivate> content_;
  LONG child_index_ = 0;
  IZDgmObject* parent_ = nullptr;
  IZDgmObjects* parent_children_ = nullptr;
  ComPtr<IZDgmObjects> children_;
};

}  // namespace zelvo::zdiagram

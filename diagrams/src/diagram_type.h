// What a diagram type adds to the diagram base: its cached root, its clone, which lock body it
// uses, the private interfaces it serves besides the base's, and, for the types created
// straight from the table of types, its CreateFromObject.
//
// A type T derives from CZDiagramType<T, Extra...> and sets kClassId, kLocks and
// BuildRoot(ComPtr<IZDgmObject>*), the one place that makes its root node. The types built
// from the table (CZTableDiagram) also set kTypeName, kPassTypeName and kRelationClasses.
#pragma once

#include <array>
#include <type_traits>

#include "diagrams/src/diagram_base.h"
#include "diagrams/src/hier_node.h"
#include "interfaces/zdiagram/zdiagram_classes.h"

namespace zelvo::zdiagram {

/// The interface an extra base of a diagram type serves: the base itself, or the Interface
/// its mixin names.
template <class X>
struct ServedInterface {
  using type = X;
};
template <class X>
  requires requires { typename X::Interface; }
struct ServedInterface<X> {
  using type = typename X::Interface;
};

template <class T, class... Extra>
class CZDiagramType : public CZDiagramBase<T>, public Extra... {
  using Base = CZDiagramBase<T>;

 public:
  /// Whether the type locks its start object on the server (else it refuses locks).
  static constexpr bool kLocks = false;
  /// Whether Root fails, without error information, before the diagram has a start object.
  static constexpr bool kRootNeedsStartObject = false;

  /// The class table's creator: a new diagram, aggregated when outer is given.
  static HRESULT CreateObject(IUnknown* outer, REFIID riid, void** out) {
    return T::CreateInstance(outer, riid, out);
  }

  // The IUnknown of every interface the type serves.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override { return Base::QueryInterface(riid, out); }
  ULONG STDMETHODCALLTYPE AddRef() override { return Base::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return Base::Release(); }

  HRESULT QueryInterfaceExtra(REFIID riid, void** out) {
    if ((MatchExtra<Extra>(riid, out) || ...)) {
      AddRef();
      return S_OK;
    }
    return Base::QueryInterfaceExtra(riid, out);
  }

  /// The cached root; built by the type's BuildRoot when there is none. A build that gives
  /// anything but S_OK keeps no root and is returned.
  HRESULT STDMETHODCALLTYPE get_Root(IZDgmObject** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    if constexpr (T::kRootNeedsStartObject) {
      if (!this->start_object_) return ZIO_E_NOT_BOUND;
    }
    if (!this->content_) return this->NotBound();
    if (!this->root_node_) {
      ComPtr<IZDgmObject> root;
      HRESULT hr = static_cast<T*>(this)->BuildRoot(&root);
      if (hr != S_OK) return hr;
      if (!root) return E_FAIL;
      this->root_node_ = std::move(root);
    }
    return this->root_node_.CopyTo(value);
  }

  /// A new diagram of the same class over the same workspace, start object and a clone of the
  /// content; it has no root yet and answers neither IZVision nor IZDiagramLayout.
  HRESULT STDMETHODCALLTYPE Clone(IZDiagram** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    ComPtr<T> target;
    HRESULT hr = T::Create(&target);
    if (FAILED(hr)) return hr;
    hr = static_cast<T*>(this)->CopyTypeFields(target.Get());
    if (FAILED(hr)) return hr;
    return this->CloneInto(target.Get(), value);
  }

  HRESULT STDMETHODCALLTYPE DiagramLock(LONG depth, LONG* lock_token, LONG* timeout) override {
    if constexpr (T::kLocks) {
      return this->LockBody(depth, lock_token, timeout);
    } else {
      return Base::RefuseLock(lock_token, timeout);
    }
  }
  HRESULT STDMETHODCALLTYPE DiagramUnlock(LONG lock_token) override {
    if constexpr (T::kLocks) {
      return this->UnlockBody(lock_token);
    } else {
      return Base::RefuseUnlock();
    }
  }

  /// Drops the cached root, so that the next Root builds it anew.
  void DropRoot() { this->root_node_.Reset(); }

 protected:
  /// What a clone takes over beyond the base's fields; nothing unless the type says so.
  [[nodiscard]] HRESULT CopyTypeFields(T*) { return S_OK; }

  /// The tree of a hierarchical type: a hierarchical node over the start object, built from
  /// the content's relation index with the type's mode and the collapse value of every node
  /// below the root.
  [[nodiscard]] HRESULT BuildHierarchicalRoot(LONG mode, SHORT collapse, ComPtr<IZDgmObject>* root) {
    return BuildHierRoot(this->content_.Get(), this->start_object_.Get(), static_cast<ULONG>(mode), collapse,
                         root->Out());
  }

 private:
  template <class X>
  bool MatchExtra(REFIID riid, void** out) {
    using Interface = typename ServedInterface<X>::type;
    if (riid != IidOf<Interface>()) return false;
    *out = static_cast<Interface*>(static_cast<X*>(this));
    return true;
  }
};

/// The types created straight from the table of types: a workspace and a start object are
/// required (E_INVALIDARG, without error information), then the diagram of kTypeName is read
/// with the type's relation classes.
template <class T, class... Extra>
class CZTableDiagram : public CZDiagramType<T, Extra...> {
 public:
  HRESULT STDMETHODCALLTYPE CreateFromObject(IZObject* object, IZObjects* objects, IZQLItem* item_filter) override {
    if (!this->workspace_ || !object) return E_INVALIDARG;
    return this->CreateFromObjectCore(object, objects, item_filter, T::kTypeName, T::kPassTypeName,
                                      T::kRelationClasses);
  }
};

/// The order of a list type's nodes and IZDgmListOrder over it (0 at creation; not cloned).
template <class T>
class ListOrderPart : public IZDgmListOrder {
 public:
  using Interface = IZDgmListOrder;

  HRESULT STDMETHODCALLTYPE get_Order(LONG* value) override {
    if (!value) return E_POINTER;
    *value = order_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Order(LONG value) override {
    static_cast<T*>(this)->DropRoot();
    if (value == order_ && value != 0) value ^= kZDgmOrderReverse;
    order_ = value;
    return S_OK;
  }

  LONG order() const { return order_; }

 private:
  LONG order_ = 0;
};

/// No relation classes.
inline constexpr std::array<ZID, 0> kNoRelationClasses{};

}  // namespace zelvo::zdiagram

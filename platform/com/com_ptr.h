// ComPtr: the owner of one interface reference.
#pragma once

#include <utility>

#include "platform/com/unknown.h"

/// Holds one reference to an interface and releases it when it goes. Copies add a reference;
/// moves hand it over. Out() gives the address to pass as an out-parameter (the held
/// reference, if any, is released first).
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  /// Takes a new reference to p.
  ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U>
  ComPtr(const ComPtr<U>& other) : ComPtr(static_cast<T*>(other.Get())) {}
  ~ComPtr() { Reset(); }

  ComPtr& operator=(const ComPtr& other) {
    ComPtr(other).Swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    ComPtr(std::move(other)).Swap(*this);
    return *this;
  }
  ComPtr& operator=(T* p) {
    ComPtr(p).Swap(*this);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }

  /// Adopts a reference the caller already owns (no AddRef).
  static ComPtr Adopt(T* p) {
    ComPtr result;
    result.p_ = p;
    return result;
  }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

  /// Releases what is held and gives the address for a callee to store a new reference.
  T** Out() {
    Reset();
    return &p_;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }

  /// Hands the reference to the caller, who then owns it.
  [[nodiscard]] T* Detach() { return std::exchange(p_, nullptr); }
  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  void Swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }

  /// Stores an added reference into *out (null stays null); E_POINTER for a null out.
  HRESULT CopyTo(T** out) const {
    if (!out) return E_POINTER;
    *out = p_;
    if (p_) p_->AddRef();
    return S_OK;
  }

  /// QueryInterface into another owner.
  template <class Q>
  HRESULT As(ComPtr<Q>* out) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(IidOf<Q>(), out->OutVoid());
  }
  template <class Q>
  ComPtr<Q> As() const {
    ComPtr<Q> result;
    if (p_) p_->QueryInterface(IidOf<Q>(), result.OutVoid());
    return result;
  }

  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }
  friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

/// True when both pointers belong to one object (their IUnknown answers are equal).
bool IsSameObject(IUnknown* a, IUnknown* b);

// ComObject: the IUnknown of a component class, written from its list of interfaces.
//
//   class CZSearch final : public ComObject<CZSearch, IZSearch, ISupportErrorInfo> { ... };
//
// QueryInterface answers IUnknown and every listed interface (and the parents an interface
// declares with ZELVO_INTERFACE_PARENT, and IDispatch for the first dual interface, whose
// members come from its dispatch table, see dispatch_table.h); the
// reference count is atomic; a class that sets `static constexpr bool kAggregatable = true`
// can be aggregated, any other refuses an outer object with CLASS_E_NOAGGREGATION; a class
// that sets `static constexpr bool kFreeThreadedMarshaler = true` aggregates the free-threaded
// marshaler when it is made (with the object's controlling IUnknown) and answers IMarshal
// through it. A class
// may define `HRESULT FinalConstruct()` (called once after construction, with the object
// held) and `HRESULT QueryInterfaceExtra(REFIID, void**)` for interfaces it serves through
// other objects; like QueryInterface, it hands out an added reference.
#pragma once

#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/com/dispatch.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/interface_impl.h"
#include "platform/com/unknown.h"

namespace zelvo::com {

/// The count of live objects and server locks of the module that compiles this (each
/// deliverable has its own: symbols are hidden per library). DllCanUnloadNow answers S_OK
/// only when it is zero.
inline std::atomic<long>& ModuleLockCount() {
  static std::atomic<long> count{0};
  return count;
}

template <class I, class Self>
bool MatchInterface(Self* self, REFIID riid, void** out) {
  if constexpr (std::is_same_v<I, void>) {
    return false;
  } else {
    I* as_interface = static_cast<I*>(self);
    if (riid == IidOf<I>()) {
      *out = as_interface;
      return true;
    }
    // The parent is reached through this interface, so two listed interfaces that share a
    // parent (IPersistStream and IPersistStreamInit) do not make the cast ambiguous: the first
    // listed one answers for the parent.
    return MatchInterface<typename InterfaceParent<I>::type>(as_interface, riid, out);
  }
}

template <class T>
concept HasFinalConstruct = requires(T& t) {
  { t.FinalConstruct() } -> std::same_as<HRESULT>;
};
template <class T>
concept HasQueryInterfaceExtra = requires(T& t, void** out) {
  { t.QueryInterfaceExtra(IID_NULL, out) } -> std::same_as<HRESULT>;
};
template <class T>
concept Aggregatable = requires { requires T::kAggregatable; };
template <class T>
concept FreeThreaded = requires { requires T::kFreeThreadedMarshaler; };

}  // namespace zelvo::com

template <class T, class First, class... Rest>
class ComObject : public InterfaceImplOf<T, First>::type, public InterfaceImplOf<T, Rest>::type... {
 public:
  ComObject() { ++zelvo::com::ModuleLockCount(); }
  virtual ~ComObject() { --zelvo::com::ModuleLockCount(); }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (outer_) return outer_->QueryInterface(riid, out);
    return InternalQueryInterface(riid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return outer_ ? outer_->AddRef() : InternalAddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return outer_ ? outer_->Release() : InternalRelease(); }
  using IUnknown::QueryInterface;

  /// The object's identity: the outer object when aggregated, else its own IUnknown.
  IUnknown* GetControllingUnknown() { return outer_ ? outer_ : static_cast<IUnknown*>(static_cast<First*>(this)); }

  /// The non-delegating query: what an aggregating outer object calls through the inner
  /// IUnknown.
  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IidOf<IUnknown>()) {
      *out = outer_ ? static_cast<IUnknown*>(&inner_) : static_cast<IUnknown*>(static_cast<First*>(this));
    } else if (!Match(riid, out)) {
      if constexpr (zelvo::com::FreeThreaded<T>) {
        if (riid == IidOf<IMarshal>() && marshaler_) return marshaler_->QueryInterface(riid, out);
      }
      if constexpr (zelvo::com::HasQueryInterfaceExtra<T>) {
        HRESULT hr = static_cast<T*>(this)->QueryInterfaceExtra(riid, out);
        if (FAILED(hr)) *out = nullptr;
        return hr;
      }
      return E_NOINTERFACE;
    }
    static_cast<IUnknown*>(*out)->AddRef();
    return S_OK;
  }
  ULONG InternalAddRef() { return static_cast<ULONG>(++refs_); }
  ULONG InternalRelease() {
    long left = --refs_;
    if (left == 0) {
      // Guard against re-entry while the destructor releases what the object holds.
      refs_ = 1;
      delete static_cast<T*>(this);
    }
    return static_cast<ULONG>(left);
  }

  /// Makes a new object: aggregated by outer (only when T allows it and riid is IUnknown),
  /// FinalConstruct run, then asked for riid. *out is null on failure.
  template <class... Args>
  static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out, Args&&... args) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) {
      if constexpr (!zelvo::com::Aggregatable<T>) return CLASS_E_NOAGGREGATION;
      if (riid != IidOf<IUnknown>()) return CLASS_E_NOAGGREGATION;
    }
    T* object = new (std::nothrow) T(std::forward<Args>(args)...);
    if (!object) return E_OUTOFMEMORY;
    object->outer_ = outer;
    object->InternalAddRef();
    HRESULT hr = object->Construct();
    if (SUCCEEDED(hr)) hr = object->InternalQueryInterface(riid, out);
    object->InternalRelease();
    return hr;
  }

  /// Makes a new object, not aggregated, held by *out.
  template <class... Args>
  static HRESULT Create(ComPtr<T>* out, Args&&... args) {
    T* object = new (std::nothrow) T(std::forward<Args>(args)...);
    if (!object) return E_OUTOFMEMORY;
    *out = ComPtr<T>::Adopt(object);
    object->InternalAddRef();
    HRESULT hr = object->Construct();
    if (FAILED(hr)) out->Reset();
    return hr;
  }

 protected:
  bool IsAggregated() const { return outer_ != nullptr; }

 private:
  // What follows construction, with the object held once: the marshaler, then the class's own
  // FinalConstruct.
  HRESULT Construct() {
    if constexpr (zelvo::com::FreeThreaded<T>) {
      HRESULT hr = CoCreateFreeThreadedMarshaler(GetControllingUnknown(), marshaler_.Out());
      if (FAILED(hr)) return hr;
    }
    if constexpr (zelvo::com::HasFinalConstruct<T>) return static_cast<T*>(this)->FinalConstruct();
    return S_OK;
  }

  // The IUnknown an aggregating outer object holds: never delegates.
  struct InnerUnknown final : IUnknown {
    explicit InnerUnknown(ComObject* owner) : owner_(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
      return owner_->InternalQueryInterface(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return owner_->InternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return owner_->InternalRelease(); }
    ComObject* owner_;
  };

  bool Match(REFIID riid, void** out) {
    if (zelvo::com::MatchInterface<First>(this, riid, out)) return true;
    if ((zelvo::com::MatchInterface<Rest>(this, riid, out) || ...)) return true;
    if (riid == IidOf<IDispatch>()) return MatchDispatch<First, Rest...>(out);
    return false;
  }
  template <class I, class... More>
  bool MatchDispatch(void** out) {
    if constexpr (std::is_base_of_v<IDispatch, I>) {
      *out = static_cast<IDispatch*>(static_cast<I*>(this));
      return true;
    } else if constexpr (sizeof...(More) > 0) {
      return MatchDispatch<More...>(out);
    } else {
      return false;
    }
  }

  std::atomic<long> refs_{0};
  IUnknown* outer_ = nullptr;
  InnerUnknown inner_{this};
  // The aggregated free-threaded marshaler of classes that ask for one.
  ComPtr<IUnknown> marshaler_;
};

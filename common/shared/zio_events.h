// The workspace events (_IZIOEvents) as the diagrams and the views hear and pass them on: a
// small sink object that points back at its owner without holding it, and firing Close and
// Flush to a connection point.
#pragma once

#include <span>

#include "interfaces/zio/zworkspace.h"
#include "platform/com/com_object.h"
#include "platform/com/connection_points.h"

namespace zelvo {

/// The arguments of one event in natural order (Invoke passes them reversed).
class EventArgs {
 public:
  explicit EventArgs(const DISPPARAMS* params) : params_(params) {}
  UINT count() const { return params_ && params_->rgvarg ? params_->cArgs : 0; }
  /// Argument i (0 = Status), or null beyond the count.
  const VARIANT* At(UINT i) const { return i < count() ? &params_->rgvarg[count() - 1 - i] : nullptr; }
  /// The by-reference status; null when the argument is not one.
  LONG* Status() const;
  /// A boolean argument (VT_BOOL or an integer); false when absent.
  bool Flag(UINT i) const;
  /// A dispatch argument (VT_DISPATCH or VT_UNKNOWN), not owned; null when absent.
  IUnknown* Object(UINT i) const;

 private:
  const DISPPARAMS* params_;
};

/// A sink of a knowledge base's events (_IZKnowledgeBaseEvents and its second version):
/// Connect (1) and Disconnect (2) ask nothing; AuthInfo (3), whose arguments are (Status by
/// reference, Realm, KnowledgeBase), goes to `HRESULT T::AuthInfo(LONG* status, BSTR realm,
/// IZKnowledgeBase* kb)` while the status is still OK. kb may be null.
template <class T>
class KnowledgeBaseEventSink : public ComObject<T, IDispatch> {
 public:
  HRESULT QueryInterfaceExtra(REFIID riid, void** out) {
    if (riid != DIID__IZKnowledgeBaseEvents && riid != IidOf<_IZKnowledgeBaseEvents2>()) return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    this->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    if (id != 3) return S_OK;
    const EventArgs args(params);
    if (args.count() != 3) return DISP_E_BADPARAMCOUNT;
    LONG* status = args.Status();
    const VARIANT* realm = args.At(1);
    if (!status || realm->vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    if (*status != zlvEventStatusOK) return S_OK;
    ComPtr<IZKnowledgeBase> kb;
    if (IUnknown* sender = args.Object(2)) sender->QueryInterface(IidOf<IZKnowledgeBase>(), kb.OutVoid());
    return static_cast<T*>(this)->AuthInfo(status, realm->bstrVal, kb.Get());
  }
};

/// What a sink calls on its owner.
class IOEventTarget {
 public:
  virtual void OnIOEvent(DISPID id, const EventArgs& args) = 0;
  /// The owner's controlling IUnknown, held while an event runs.
  virtual IUnknown* EventOwner() = 0;

 protected:
  ~IOEventTarget() = default;
};

/// The registration of an object on another's _IZIOEvents point. The point holds the sink;
/// the sink reaches its owner until Detach, which the owner calls when it closes and when it
/// is destroyed.
class IOEventSink final : public ComObject<IOEventSink, IDispatch> {
 public:
  explicit IOEventSink(IOEventTarget* owner) : owner_(owner) {}
  void Detach() { owner_ = nullptr; }

  HRESULT QueryInterfaceExtra(REFIID riid, void** out);
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) override;

 private:
  IOEventTarget* owner_;
};

/// The _IZIOEvents interface an object answers to QueryInterface: a member of the object
/// whose IUnknown is the owner's, so that it keeps the owner's identity and lifetime. Invoke
/// goes to the owner as the sink's does. Listening uses IOEventSink, which holds no
/// reference to the owner; this is only what a caller that asks the owner gets.
class IOEventInterface final : public IDispatch {
 public:
  explicit IOEventInterface(IOEventTarget* owner) : owner_(owner) {}
  IOEventInterface(const IOEventInterface&) = delete;
  IOEventInterface& operator=(const IOEventInterface&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    return owner_->EventOwner()->QueryInterface(riid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return owner_->EventOwner()->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return owner_->EventOwner()->Release(); }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) override;

  /// Whether riid names the events (_IZIOEvents or _IZIOEvents2).
  static bool Answers(REFIID riid);

 private:
  IOEventTarget* owner_;
};

/// Advises sink on the _IZIOEvents point of source when it has one (a live collection);
/// S_FALSE with *cookie 0 when it has none (a plain collection).
HRESULT AdviseIOEvents(IUnknown* source, IOEventSink* sink, DWORD* cookie);
/// Unadvises cookie from source's _IZIOEvents point; S_OK for a zero cookie.
HRESULT UnadviseIOEvents(IUnknown* source, DWORD cookie);

/// Fires Close (Status by reference, Before FALSE, Sender) to the point's sinks.
void FireCloseEvent(ConnectionPoint& point, LONG* status, IDispatch* sender);
/// Fires Flush (Status by reference, Before FALSE, UpdateLink, Sender) to the point's sinks.
void FireFlushEvent(ConnectionPoint& point, LONG* status, bool update_link, IDispatch* sender);

}  // namespace zelvo

/*
 * Receives IO events through IDispatch and sends the close and flush events. Invoke on the sink
 * and on the interface both lead to DeliverEvent, which wraps the parameters in EventArgs and
 * calls the owner. AdviseIOEvents connects a sink to a source and yields the cookie that
 * UnadviseIOEvents needs later. Sender and receiver share one argument layout, with the status
 * pointer at index 0.
 */
#include "common/shared/zio_events.h"

#include "platform/sys/text.h"

namespace zelvo {

// The pointer leads to the sender's own variable, so a listener answers by writing through it. It
// is null unless argument 0 is a 32-bit integer passed by reference.
LONG* EventArgs::Status() const {
  const VARIANT* status = At(0);
  if (!status || status->vt != (VT_I4 | VT_BYREF) || !status->plVal) return nullptr;
  return status->plVal;
}

// A missing argument or an unlisted type reads as false, and so does a flag passed by reference,
// since its type carries VT_BYREF.
bool EventArgs::Flag(UINT i) const {
  const VARIANT* arg = At(i);
  if (!arg) return false;
  switch (arg->vt) {
    case VT_BOOL:
      return arg->boolVal != VARIANT_FALSE;
    case VT_I4:
      return arg->lVal != 0;
    case VT_I2:
      return arg->iVal != 0;
    default:
      return false;
  }
}

// The pointer is borrowed from the event's arguments: no reference is added, so code that keeps it
// beyond the event must add its own.
IUnknown* EventArgs::Object(UINT i) const {
  const VARIANT* arg = At(i);
  if (!arg) return nullptr;
  if (arg->vt == VT_DISPATCH) return arg->pdispVal;
  if (arg->vt == VT_UNKNOWN) return arg->punkVal;
  return nullptr;
}

namespace {

HRESULT EventTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT EventTypeInfo(ITypeInfo** info) {
  if (info) *info = nullptr;
  return DISP_E_BADINDEX;
}

HRESULT EventIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) {
  static constexpr const char16_t* kNames[] = {u"Insert", u"Update", u"Sort", u"Destroy",
                                               u"Close",  u"Flush",  u"Apply"};
  if (!names || !ids) return E_POINTER;
  HRESULT hr = S_OK;
  for (UINT i = 0; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    for (size_t k = 0; k < std::size(kNames); ++k) {
      // An id is the place in the table counted from 1, so Close is 5 and Flush is 6, the numbers
      // the Fire functions below send. Reordering the table would break that match.
      if (names[i] && FoldCase(names[i]) == FoldCase(kNames[k])) ids[i] = static_cast<DISPID>(k + 1);
    }
    // One unknown name fails the call, but the loop goes on so that the other ids are still filled
    // in.
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

/// Passes event id to owner (none once detached), which is kept alive while it runs: a
/// listener further on may let go of it.
HRESULT DeliverEvent(IOEventTarget* owner, DISPID id, DISPPARAMS* params) {
  if (!owner) return S_OK;
  // The range mirrors the seven names in EventIDsOfNames.
  if (id < 1 || id > 7) return DISP_E_MEMBERNOTFOUND;
  ComPtr<IUnknown> keep(owner->EventOwner());
  owner->OnIOEvent(id, EventArgs(params));
  return S_OK;
}

}  // namespace

bool IOEventInterface::Answers(REFIID riid) { return riid == DIID__IZIOEvents || riid == IidOf<_IZIOEvents2>(); }

HRESULT IOEventSink::QueryInterfaceExtra(REFIID riid, void** out) {
  if (!IOEventInterface::Answers(riid)) return E_NOINTERFACE;
  *out = static_cast<IDispatch*>(this);
  AddRef();
  return S_OK;
}

HRESULT IOEventSink::GetTypeInfoCount(UINT* count) { return EventTypeInfoCount(count); }

HRESULT IOEventSink::GetTypeInfo(UINT, LCID, ITypeInfo** info) { return EventTypeInfo(info); }

HRESULT IOEventSink::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return EventIDsOfNames(names, count, ids);
}

HRESULT IOEventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) {
  // A handler may disconnect this sink and drop its last other reference, so the sink holds itself
  // until the call is over.
  ComPtr<IOEventSink> keep_self(this);
  return DeliverEvent(owner_, id, params);
}

HRESULT IOEventInterface::GetTypeInfoCount(UINT* count) { return EventTypeInfoCount(count); }

HRESULT IOEventInterface::GetTypeInfo(UINT, LCID, ITypeInfo** info) { return EventTypeInfo(info); }

HRESULT IOEventInterface::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return EventIDsOfNames(names, count, ids);
}

HRESULT IOEventInterface::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                 UINT*) {
  return DeliverEvent(owner_, id, params);
}

HRESULT AdviseIOEvents(IUnknown* source, IOEventSink* sink, DWORD* cookie) {
  *cookie = 0;
  if (!source || !sink) return E_INVALIDARG;
  // A live collection is known by its point for _IZIOEvents; a plain one has none.
  ComPtr<IConnectionPointContainer> container;
  // S_FALSE passes a SUCCEEDED test, so the cookie, still 0, is what tells the caller that nothing
  // was connected.
  if (FAILED(source->QueryInterface(IidOf<IConnectionPointContainer>(), container.OutVoid())) || !container)
    return S_FALSE;
  ComPtr<IConnectionPoint> point;
  if (FAILED(container->FindConnectionPoint(DIID__IZIOEvents, point.Out())) || !point) return S_FALSE;
  return point->Advise(static_cast<IDispatch*>(sink), cookie);
}

HRESULT UnadviseIOEvents(IUnknown* source, DWORD cookie) {
  // Cookie 0 means that no connection was made, so there is nothing to undo and the call succeeds.
  if (!source || !cookie) return S_OK;
  return AtlUnadvise(source, DIID__IZIOEvents, cookie);
}

// The arguments only borrow: sender gets no extra reference here, and status must stay valid until
// FireDispatch returns, because listeners write through it.
void FireCloseEvent(ConnectionPoint& point, LONG* status, IDispatch* sender) {
  VARIANT args[3];
  args[0].vt = VT_I4 | VT_BYREF;
  args[0].plVal = status;
  args[1].vt = VT_BOOL;
  args[1].boolVal = VARIANT_FALSE;
  args[2].vt = VT_DISPATCH;
  args[2].pdispVal = sender;
  point.FireDispatch(5, args);
}

// Differs from the close event in the update_link flag at index 2, which moves the sender to index
// 3.
void FireFlushEvent(ConnectionPoint& point, LONG* status, bool update_link, IDispatch* sender) {
  VARIANT args[4];
  args[0].vt = VT_I4 | VT_BYREF;
  args[0].plVal = status;
  args[1].vt = VT_BOOL;
  args[1].boolVal = VARIANT_FALSE;
  args[2].vt = VT_BOOL;
  args[2].boolVal = update_link ? VARIANT_TRUE : VARIANT_FALSE;
  args[3].vt = VT_DISPATCH;
  args[3].pdispVal = sender;
  point.FireDispatch(6, args);
}

}  // namespace zelvo

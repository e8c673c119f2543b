/*
 * Keeps the sinks connected to one outgoing interface, keyed by cookie, and sends events to them.
 * Advise stores a sink under a new cookie and Unadvise takes it out, both under mutex_;
 * enumeration works on the copy that Sinks makes under the lock, so later changes to the table do
 * not disturb it. AtlAdvise and AtlUnadvise are the client's side: they ask a container for the
 * point of an interface id and forward to it, so a cookie goes back with the same container and id
 * that produced it.
 */
#include "platform/com/connection_points.h"

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (riid != IidOf<IUnknown>() && riid != IidOf<IConnectionPoint>()) return E_NOINTERFACE;
  *out = static_cast<IConnectionPoint*>(this);
  AddRef();
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = iid_;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (!container) return E_POINTER;
  return owner_->QueryInterface(IidOf<IConnectionPointContainer>(), reinterpret_cast<void**>(container));
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!sink) return E_POINTER;
  ComPtr<IUnknown> held;
  // Asked before the lock is taken, because QueryInterface runs the sink's code, which may call
  // back into this object. The pointer kept is the one for iid_, not the one passed in.
  if (FAILED(sink->QueryInterface(iid_, held.OutVoid()))) return CONNECT_E_CANNOTCONNECT;
  std::lock_guard lock(mutex_);
  DWORD chosen;
  if (policy_ == CookiePolicy::kGrowing) {
    if (next_cookie_ == 0) return CONNECT_E_ADVISELIMIT;  // wrapped after 2^32 advises
    chosen = next_cookie_++;
  } else {
    // Lowest free cookie, which relies on sinks_ iterating in ascending order: with 1, 2 and 4
    // taken the walk stops at 4 and chooses 3.
    chosen = 1;
    for (const auto& [taken, _] : sinks_) {
      if (taken != chosen) break;
      ++chosen;
    }
    if (chosen == 0) return CONNECT_E_ADVISELIMIT;
  }
  sinks_.emplace(chosen, std::move(held));
  *cookie = chosen;
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
  ComPtr<IUnknown> released;
  {
    std::lock_guard lock(mutex_);
    auto found = sinks_.find(cookie);
    if (found == sinks_.end()) return CONNECT_E_NOCONNECTION;
    released = std::move(found->second);
    sinks_.erase(found);
  }
  // The sink's last reference may go here, outside the lock: its destructor may call back.
  return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** connections) {
  if (!connections) return E_POINTER;
  std::vector<EnumCopy<CONNECTDATA>::Stored> items;
  for (auto& [cookie, sink] : Sinks()) items.push_back({sink, cookie});
  return SnapshotEnum<IEnumConnections, CONNECTDATA>::Make(std::move(items), connections);
}

std::vector<std::pair<DWORD, ComPtr<IUnknown>>> ConnectionPoint::Sinks() const {
  std::lock_guard lock(mutex_);
  return {sinks_.begin(), sinks_.end()};
}

bool ConnectionPoint::HasSinks() const {
  std::lock_guard lock(mutex_);
  return !sinks_.empty();
}

void ConnectionPoint::FireDispatch(DISPID id, std::span<VARIANT> args) {
  // DISPPARAMS holds arguments last first, so (a, b) is sent as {b, a}. The one reversed array
  // serves every sink.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  ForEachSink([&](IUnknown* sink) {
    ComPtr<IDispatch> dispatch;
    // A sink without IDispatch is skipped, and Invoke's result is dropped: a sink's failure is not
    // reported to whoever fires the event.
    if (FAILED(sink->QueryInterface(IidOf<IDispatch>(), dispatch.OutVoid()))) return;
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  });
}

namespace {

HRESULT FindPoint(IUnknown* container, REFIID iid, ComPtr<IConnectionPoint>* point) {
  if (!container) return E_INVALIDARG;
  ComPtr<IConnectionPointContainer> points;
  HRESULT hr = container->QueryInterface(IidOf<IConnectionPointContainer>(), points.OutVoid());
  if (FAILED(hr)) return hr;
  return points->FindConnectionPoint(iid, point->Out());
}

}  // namespace

HRESULT AtlAdvise(IUnknown* container, IUnknown* sink, REFIID iid, DWORD* cookie) {
  ComPtr<IConnectionPoint> point;
  HRESULT hr = FindPoint(container, iid, &point);
  if (FAILED(hr)) return hr;
  return point->Advise(sink, cookie);
}

HRESULT AtlUnadvise(IUnknown* container, REFIID iid, DWORD cookie) {
  ComPtr<IConnectionPoint> point;
  HRESULT hr = FindPoint(container, iid, &point);
  if (FAILED(hr)) return hr;
  return point->Unadvise(cookie);
}

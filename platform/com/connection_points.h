// Connection points: the event sinks of an object, with the two cookie policies in use and
// the firing rule every event source follows.
#pragma once

#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/enumerators.h"

struct IConnectionPointContainer;

struct CONNECTDATA {
  IUnknown* pUnk;
  DWORD dwCookie;
};

struct IEnumConnections : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, CONNECTDATA* items, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumConnections** clone) = 0;
};
ZELVO_IID(IEnumConnections, "B196B287-BAB4-101A-B69C-00AA00341D07");

struct IConnectionPoint : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  virtual HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) = 0;
};
ZELVO_IID(IConnectionPoint, "B196B286-BAB4-101A-B69C-00AA00341D07");

struct IEnumConnectionPoints : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IConnectionPoint** items, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumConnectionPoints** clone) = 0;
};
ZELVO_IID(IEnumConnectionPoints, "B196B285-BAB4-101A-B69C-00AA00341D07");

struct IConnectionPointContainer : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;
};
ZELVO_IID(IConnectionPointContainer, "B196B284-BAB4-101A-B69C-00AA00341D07");

template <>
struct EnumCopy<CONNECTDATA> {
  struct Stored {
    ComPtr<IUnknown> sink;
    DWORD cookie;
  };
  static HRESULT Copy(CONNECTDATA* out, const Stored& item) {
    out->dwCookie = item.cookie;
    return item.sink.CopyTo(&out->pUnk);
  }
  static void Destroy(CONNECTDATA* item) {
    if (item->pUnk) item->pUnk->Release();
    item->pUnk = nullptr;
  }
};

enum class CookiePolicy {
  /// Cookies grow with every Advise (1, 2, 3, ...) and are never reused.
  kGrowing,
  /// A new sink takes the first free place, counted from 1; a place freed by Unadvise is
  /// taken again.
  kFirstFree,
};

/// One connection point of an object. It is a member of the object: its AddRef and Release
/// go to the object, so it lives exactly as long as the object does.
class ConnectionPoint final : public IConnectionPoint {
 public:
  /// owner is the object's controlling IUnknown (not counted); iid the sink interface.
  ConnectionPoint(IUnknown* owner, REFIID iid, CookiePolicy policy) : owner_(owner), iid_(iid), policy_(policy) {}
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return owner_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return owner_->Release(); }

  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) override;
  /// Asks the sink for the point's interface; CONNECT_E_CANNOTCONNECT when it lacks it.
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
  /// CONNECT_E_NOCONNECTION for a cookie that names no sink.
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) override;

  REFIID iid() const { return iid_; }
  /// The sinks now, in cookie order (each held by the snapshot).
  std::vector<std::pair<DWORD, ComPtr<IUnknown>>> Sinks() const;
  bool HasSinks() const;

  /// Calls fn(sink) for each sink in cookie order. The sink is taken (with a reference) under
  /// the lock and called outside it, so a sink may advise or unadvise while it is called;
  /// sinks advised during the walk with a higher cookie are called too.
  template <class Fn>
  void ForEachSink(Fn&& fn) {
    DWORD last = 0;
    for (;;) {
      ComPtr<IUnknown> sink;
      {
        std::lock_guard lock(mutex_);
        auto next = sinks_.upper_bound(last);
        if (next == sinks_.end()) return;
        last = next->first;
        sink = next->second;
      }
      fn(sink.Get());
    }
  }

  /// Fires an event to dispatch sinks: Invoke(id, IID_NULL, 0x0400, DISPATCH_METHOD) with the
  /// arguments given in natural order (passed reversed). Results of Invoke are ignored; a
  /// by-reference status argument lets every sink see what earlier sinks left.
  void FireDispatch(DISPID id, std::span<VARIANT> args);

 private:
  IUnknown* owner_;
  IID iid_;
  CookiePolicy policy_;
  mutable std::mutex mutex_;
  std::map<DWORD, ComPtr<IUnknown>> sinks_;
  DWORD next_cookie_ = 1;
};

/// The connection point container of an object whose class T has
/// `std::span<ConnectionPoint* const> ConnectionPoints()`.
template <class T>
class ConnectionPointContainerImpl : public IConnectionPointContainer {
 public:
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) override {
    if (!points) return E_POINTER;
    std::vector<ComPtr<IConnectionPoint>> items;
    for (ConnectionPoint* point : static_cast<T*>(this)->ConnectionPoints()) items.emplace_back(point);
    return SnapshotEnum<IEnumConnectionPoints, IConnectionPoint*>::Make(std::move(items), points);
  }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
    if (!point) return E_POINTER;
    *point = nullptr;
    for (ConnectionPoint* candidate : static_cast<T*>(this)->ConnectionPoints()) {
      if (candidate->iid() == iid) {
        *point = candidate;
        candidate->AddRef();
        return S_OK;
      }
    }
    return CONNECT_E_NOCONNECTION;
  }
};

template <class T>
struct InterfaceImplOf<T, IConnectionPointContainer> {
  using type = ConnectionPointContainerImpl<T>;
};

/// Advises sink on the container's point for iid.
HRESULT AtlAdvise(IUnknown* container, IUnknown* sink, REFIID iid, DWORD* cookie);
HRESULT AtlUnadvise(IUnknown* container, REFIID iid, DWORD cookie);

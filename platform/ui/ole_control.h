// The base of an embeddable control: IOleObject, in-place activation into a child window,
// IOleControl (frozen events), IViewObject2 (drawing into any context, the printing aspect
// included), stream, storage ("Contents" stream) and property bag persistence driven by a
// property map, the dirty flag, repaint requests, view and data advise sinks, one connection
// point for events, quick activation, the property pages the control names and the identity
// of its event interface.
//
//   class CZView final : public ControlBase<CZView, IZView> {
//    public:
//     static constexpr CLSID kClassId = ...;
//     static constexpr IID kEventsIid = ...;   // the dispatch interface of the events
//     static constexpr DWORD kStreamVersion = kControlStreamVersion;
//     static std::span<const ControlProperty> Properties();
//     static std::span<const CLSID> PropertyPages();  // optional: none without it
//     void OnDraw(HDC dc, const RECT& bounds, bool printing);
//   };
//
// The layer serves no type information: IProvideClassInfo2 answers only the event
// interface's identifier, and the dispatch tables of the control's dual interface stand in for
// a type library. Members no host of the layer calls (IDataObject's data transfer, the
// windowless messages) answer E_NOTIMPL.
//
// Properties are read and written through the object's own IDispatch (the dispatch table of
// its dual interface), so a property put that marks the control dirty does so on Load too;
// Load and InitNew clear the flag when they are done.
//
// The persisted stream (little-endian): the 32-bit version, the extent (cx, cy in HIMETRIC as
// two unsigned 32-bit values), then each mapped property in map order: VT_I4 and VT_UI4
// (colours) 4 bytes, VT_I2 and VT_BOOL 2 bytes, VT_R8 8 bytes, VT_BSTR a 32-bit
// count of UTF-16 units and the units, VT_DISPATCH a font: its class identifier and its own
// stream (OleSaveToStream), loaded only when the class is one stored content may create.
// A stream of a newer version than the control's is refused with E_FAIL and changes nothing
// seen by the container; strings longer than kMaxPersistedString units are refused.
#pragma once

#include <algorithm>
#include <span>
#include <vector>

#include "platform/com/class_table.h"
#include "platform/com/com_object.h"
#include "platform/com/connection_points.h"
#include "platform/com/storage.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ole.h"

// The dispatch identifiers of the standard properties (DISPID_BACKCOLOR, DISPID_FONT, ...) are
// platform/com/dispatch.h's.

/// One persisted property: its name in property bags, its DISPID and how it is stored.
struct ControlProperty {
  const char16_t* name;
  DISPID id;
  VARTYPE type;  // VT_I2, VT_I4, VT_UI4, VT_BOOL, VT_R8, VT_BSTR or VT_DISPATCH (a font)
  /// An empty text loaded from a stream or bag is not put back: the property keeps its value
  /// (for a text whose put refuses to be empty). A null object is never put back.
  bool keep_when_empty = false;
};

constexpr ULONG kMaxPersistedString = 1u << 20;

/// The version the controls of this layer write; a stream of a later version is refused.
constexpr DWORD kControlStreamVersion = 0x0710;

/// The stream a control keeps its state in inside a storage (IPersistStorage).
inline constexpr char16_t kControlContentsStream[] = u"Contents";

/// Writes version, extent and the mapped properties of object to stream.
HRESULT SaveControlProperties(IDispatch* object, DWORD version, const SIZEL& extent,
                              std::span<const ControlProperty> map, IStream* stream);
/// Reads a stream written by SaveControlProperties of a version no newer than version, and then
/// sets extent. Every value is read and checked before any is put, so a short or refused
/// stream changes nothing.
HRESULT LoadControlProperties(IDispatch* object, DWORD version, std::span<const ControlProperty> map,
                              IStream* stream, SIZEL* extent);
/// The extent ("_cx", "_cy") and the mapped properties as bag values (a font as its dispatch
/// object).
HRESULT SaveControlPropertiesToBag(IDispatch* object, const SIZEL& extent, std::span<const ControlProperty> map,
                                   IPropertyBag* bag);
/// Puts each value the bag holds, changed to the property's type, and takes the extent values
/// it holds; missing values are skipped.
HRESULT LoadControlPropertiesFromBag(IDispatch* object, std::span<const ControlProperty> map, IPropertyBag* bag,
                                     IErrorLog* log, SIZEL* extent);

/// A property get or put through IDispatch::Invoke.
HRESULT GetDispatchProperty(IDispatch* object, DISPID id, VARIANT* value);
HRESULT PutDispatchProperty(IDispatch* object, DISPID id, const VARIANT& value);

/// What receives the messages of a control's window.
struct ControlWindowHandler {
  virtual LRESULT OnWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) = 0;
  /// The window is being destroyed; no message reaches the handler after this.
  virtual void OnWindowGone() = 0;

 protected:
  ~ControlWindowHandler() = default;
};

/// Creates the child window of an activated control (WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
/// focusable) at position in parent's client coordinates.
HWND CreateControlWindow(ControlWindowHandler* handler, HWND parent, const RECT& position);

/// The misc status a control answers and registers.
constexpr DWORD kControlMiscStatus = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
                                     OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST;

/// The keys a control class writes under HKEY_CLASSES_ROOT\CLSID\{clsid} (its class table
/// row's extra_values): "Control", "MiscStatus" with the status bits of the content aspect
/// under "1", and "ToolboxBitmap32" naming the library's first bitmap.
inline constexpr ClassRegistryValue kControlRegistryValues[] = {
    {u"Control", nullptr, nullptr},
    {u"MiscStatus", nullptr, u"0"},
    {u"MiscStatus\\1", nullptr, u"131473"},
    {u"ToolboxBitmap32", nullptr, u"%MODULE%, 1"},
};
static_assert(kControlMiscStatus == 131473);

template <class T, class... Extra>
class ControlBase : public ComObject<T, IOleObject, IOleInPlaceObjectWindowless, IOleInPlaceActiveObject,
                                     IOleControl, IViewObject2, IPersistStreamInit, IPersistPropertyBag,
                                     IPersistStorage, IConnectionPointContainer, IDataObject, IQuickActivate,
                                     ISpecifyPropertyPages, IProvideClassInfo2, Extra...>,
                    private ControlWindowHandler {
 public:
  ControlBase() : events_(this->AsUnknown(), T::kEventsIid, CookiePolicy::kGrowing) {}
  ~ControlBase() override { DestroyControlWindow(); }

  std::span<ConnectionPoint* const> ConnectionPoints() {
    points_[0] = &events_;
    return points_;
  }

  // ---- For the control class.
  HWND ControlWindow() const { return window_; }
  bool InPlaceActive() const { return window_ != nullptr; }
  bool EventsFrozen() const { return freeze_count_ > 0; }
  bool Dirty() const { return dirty_; }
  void SetDirty(bool dirty) { dirty_ = dirty; }
  IOleClientSite* ClientSite() const { return client_site_.Get(); }
  /// Asks for a repaint: the window is invalidated, and the view sink is told.
  void FireViewChange() {
    if (window_) InvalidateRect(window_, nullptr, TRUE);
    if (view_sink_) view_sink_->OnViewChange(DVASPECT_CONTENT, -1);
  }
  /// Tells the advise sinks (IOleObject::Advise and IDataObject::DAdvise) that the content
  /// changed.
  void SendOnDataChange() {
    std::vector<ComPtr<IAdviseSink>> sinks;
    for (auto& [cookie, sink] : advise_sinks_) sinks.push_back(sink);
    for (auto& [cookie, sink] : data_sinks_) sinks.push_back(sink);
    for (auto& sink : sinks) sink->OnDataChange(nullptr, nullptr);
  }
  /// The connection point of the control's events, for a control that fires whatever the
  /// container's freeze says.
  ConnectionPoint& EventPoint() { return events_; }
  /// Fires an event to every sink unless the container froze events; arguments in natural
  /// order. Answers whether it was fired.
  bool FireEvent(DISPID id, std::span<VARIANT> args = {}) {
    if (EventsFrozen()) return false;
    events_.FireDispatch(id, args);
    return true;
  }
  /// An ambient property of the site (DISPID_AMBIENT_*); fails without a site that has one.
  HRESULT GetAmbientProperty(DISPID id, VARIANT* value) {
    if (!client_site_) return E_FAIL;
    ComPtr<IDispatch> ambient;
    HRESULT hr = client_site_->QueryInterface(IidOf<IDispatch>(), ambient.OutVoid());
    if (FAILED(hr)) return hr;
    return GetDispatchProperty(ambient.Get(), id, value);
  }
  /// A message of the control's window; the control may hide this. WM_PAINT calls OnDraw.
  LRESULT WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case WM_PAINT: {
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(window, &paint);
        RECT client{};
        GetClientRect(window, &client);
        static_cast<T*>(this)->OnDraw(dc, client, false);
        EndPaint(window, &paint);
        return 0;
      }
      case WM_SETFOCUS:
      case WM_KILLFOCUS:
        if (ComPtr<IOleControlSite> site = ControlSite()) site->OnFocus(message == WM_SETFOCUS);
        break;
      case WM_GETDLGCODE:
        // Arrows and characters reach the control in a dialog; Tab and Enter stay the dialog's.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
      case WM_MOUSEACTIVATE: {
        // The parents answer first, as the default procedure asks them: an MDI child comes
        // forward and hands the keyboard on as it does when activated another way. Then the
        // control takes it for the press.
        const LRESULT answer = DefWindowProcW(window, message, wparam, lparam);
        if (IsWindow(window) && GetFocus() != window) SetFocus(window);
        return answer;
      }
      case WM_LBUTTONDOWN:
        if (GetFocus() != window) SetFocus(window);
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  // ---- IOleObject
  HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override {
    client_site_ = site;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** site) override {
    if (!site) return E_POINTER;
    return client_site_.CopyTo(site);
  }
  HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close(DWORD) override {
    InPlaceDeactivate();
    advise_sinks_.clear();
    data_sinks_.clear();
    view_sink_ = nullptr;
    in_place_site_ = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
    if (moniker) *moniker = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IDataObject** data) override {
    if (data) *data = nullptr;
    return E_NOTIMPL;
  }
  /// Every showing verb activates in place: the control makes its window in the site's window.
  HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent,
                                   LPCRECT position) override {
    switch (verb) {
      case OLEIVERB_PRIMARY:
      case OLEIVERB_SHOW:
      case OLEIVERB_INPLACEACTIVATE:
      case OLEIVERB_UIACTIVATE:
        return InPlaceActivate(site ? site : client_site_.Get(), parent, position, verb == OLEIVERB_UIACTIVATE);
      case OLEIVERB_HIDE:
        if (window_) ShowWindow(window_, SW_HIDE);
        return S_OK;
      default:
        return OLEOBJ_E_INVALIDVERB;
    }
  }
  HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB** verbs) override {
    if (verbs) *verbs = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Update() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsUpToDate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* clsid) override { return GetClassID(clsid); }
  HRESULT STDMETHODCALLTYPE GetUserType(DWORD, LPOLESTR* user_type) override {
    if (user_type) *user_type = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetExtent(DWORD aspect, SIZEL* size) override {
    if (!size) return E_POINTER;
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    extent_ = *size;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, SIZEL* size) override {
    if (!size) return E_POINTER;
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    *size = extent_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Advise(IAdviseSink* sink, DWORD* connection) override {
    return AddSink(advise_sinks_, sink, connection);
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD connection) override { return RemoveSink(advise_sinks_, connection); }
  HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA** advises) override {
    if (advises) *advises = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD, DWORD* status) override {
    if (!status) return E_POINTER;
    *status = kControlMiscStatus;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

  // ---- IOleWindow, IOleInPlaceObject, IOleInPlaceActiveObject
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
    if (!window) return E_POINTER;
    *window = window_;
    return window_ ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  /// Destroys the control's window; the control hears its WM_DESTROY.
  HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override {
    if (!window_) return S_OK;
    DestroyWindow(window_);
    window_ = nullptr;
    if (ComPtr<IOleInPlaceSite> site = std::move(in_place_site_)) {
      site->OnUIDeactivate(FALSE);
      site->OnInPlaceDeactivate();
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UIDeactivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT position, LPCRECT) override {
    if (!position) return E_POINTER;
    position_ = *position;
    if (window_) {
      MoveWindow(window_, position->left, position->top, position->right - position->left,
                 position->bottom - position->top, TRUE);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override { return E_NOTIMPL; }
  /// The control always has its own window, so no message comes through its container.
  HRESULT STDMETHODCALLTYPE OnWindowMessage(UINT, WPARAM, LPARAM, LRESULT* result) override {
    if (result) *result = 0;
    return E_NOTIMPL;
  }
  /// The control's own drop target when it is one.
  HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget** target) override {
    if (!target) return E_POINTER;
    *target = nullptr;
    return SUCCEEDED(this->QueryInterface(IidOf<IDropTarget>(), reinterpret_cast<void**>(target))) ? S_OK
                                                                                                 : E_NOTIMPL;
  }
  /// The control takes no accelerators of its own: S_FALSE lets the host route the key.
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG msg) override { return msg ? S_FALSE : E_POINTER; }
  HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }

  // ---- IOleControl
  HRESULT STDMETHODCALLTYPE GetControlInfo(CONTROLINFO* info) override {
    if (!info) return E_POINTER;
    info->hAccel = nullptr;
    info->cAccel = 0;
    info->dwFlags = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnMnemonic(MSG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnAmbientPropertyChange(DISPID) override {
    FireViewChange();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FreezeEvents(BOOL freeze) override {
    if (freeze) {
      ++freeze_count_;
    } else if (freeze_count_ > 0) {
      --freeze_count_;
    }
    return S_OK;
  }

  // ---- IViewObject2
  /// Draws through OnDraw into any context; DVASPECT_DOCPRINT draws for a printer.
  HRESULT STDMETHODCALLTYPE Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC draw, LPCRECTL bounds,
                                 LPCRECTL, ViewContinueProc, ULONG_PTR) override {
    if (!draw || !bounds) return E_INVALIDARG;
    if (aspect != DVASPECT_CONTENT && aspect != DVASPECT_DOCPRINT) return DV_E_DVASPECT;
    RECT rect{bounds->left, bounds->top, bounds->right, bounds->bottom};
    static_cast<T*>(this)->OnDraw(draw, rect, aspect == DVASPECT_DOCPRINT);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** colours) override {
    if (colours) *colours = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unfreeze(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetAdvise(DWORD, DWORD, IAdviseSink* sink) override {
    view_sink_ = sink;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAdvise(DWORD* aspects, DWORD* advf, IAdviseSink** sink) override {
    if (aspects) *aspects = DVASPECT_CONTENT;
    if (advf) *advf = 0;
    if (sink) return view_sink_.CopyTo(sink);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) override {
    return GetExtent(aspect, size);
  }

  // ---- IPersist, IPersistStreamInit, IPersistPropertyBag
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = T::kClassId;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE Load(IStream* stream) override {
    if (!stream) return E_POINTER;
    HRESULT hr = LoadControlProperties(Dispatch(), T::kStreamVersion, T::Properties(), stream, &extent_);
    if (SUCCEEDED(hr)) dirty_ = false;
    FireViewChange();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL clear_dirty) override {
    if (!stream) return E_POINTER;
    HRESULT hr = SaveControlProperties(Dispatch(), T::kStreamVersion, extent_, T::Properties(), stream);
    if (SUCCEEDED(hr) && clear_dirty) dirty_ = false;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override {
    if (size) size->QuadPart = 0;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE InitNew() override {
    dirty_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Load(IPropertyBag* bag, IErrorLog* log) override {
    if (!bag) return E_POINTER;
    HRESULT hr = LoadControlPropertiesFromBag(Dispatch(), T::Properties(), bag, log, &extent_);
    if (SUCCEEDED(hr)) dirty_ = false;
    FireViewChange();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Save(IPropertyBag* bag, BOOL clear_dirty, BOOL) override {
    if (!bag) return E_POINTER;
    HRESULT hr = SaveControlPropertiesToBag(Dispatch(), extent_, T::Properties(), bag);
    if (SUCCEEDED(hr) && clear_dirty) dirty_ = false;
    return hr;
  }

  // ---- IPersistStorage: the state is the stream "Contents" of the storage.
  HRESULT STDMETHODCALLTYPE InitNew(IStorage* storage) override {
    if (!storage) return E_POINTER;
    return InitNew();
  }
  HRESULT STDMETHODCALLTYPE Load(IStorage* storage) override {
    if (!storage) return E_POINTER;
    ComPtr<IStream> stream;
    HRESULT hr = storage->OpenStream(kControlContentsStream, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                     stream.Out());
    if (FAILED(hr)) return hr;
    return Load(stream.Get());
  }
  HRESULT STDMETHODCALLTYPE Save(IStorage* storage, BOOL same_as_load) override {
    if (!storage) return E_POINTER;
    ComPtr<IStream> stream;
    HRESULT hr = storage->CreateStream(kControlContentsStream, STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE,
                                       0, 0, stream.Out());
    if (FAILED(hr)) return hr;
    return Save(stream.Get(), same_as_load);
  }
  /// The control keeps no storage open, so there is nothing to take back or let go of.
  HRESULT STDMETHODCALLTYPE SaveCompleted(IStorage*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE HandsOffStorage() override { return S_OK; }

  // ---- IDataObject: the data-advise sinks hear of changes (SendOnDataChange); the control
  // renders no data formats.
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC** formats) override {
    if (formats) *formats = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink* sink, DWORD* connection) override {
    return AddSink(data_sinks_, sink, connection);
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD connection) override { return RemoveSink(data_sinks_, connection); }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** advises) override {
    if (advises) *advises = nullptr;
    return E_NOTIMPL;
  }

  // ---- IQuickActivate: the site, the view sink and the event sink in one call.
  HRESULT STDMETHODCALLTYPE QuickActivate(QACONTAINER* container, QACONTROL* control) override {
    if (!container || !control) return E_POINTER;
    if (container->cbSize < sizeof(QACONTAINER) || control->cbSize < sizeof(QACONTROL)) return E_INVALIDARG;
    HRESULT hr = SetClientSite(container->pClientSite);
    if (FAILED(hr)) return hr;
    view_sink_ = container->pAdviseSink;
    control->dwMiscStatus = kControlMiscStatus;
    control->dwViewStatus = 0;
    control->dwEventCookie = 0;
    control->dwPropNotifyCookie = 0;
    control->dwPointerActivationPolicy = 0;
    if (container->pUnkEventSink) return events_.Advise(container->pUnkEventSink, &control->dwEventCookie);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetContentExtent(LPSIZEL size) override { return SetExtent(DVASPECT_CONTENT, size); }
  HRESULT STDMETHODCALLTYPE GetContentExtent(LPSIZEL size) override { return GetExtent(DVASPECT_CONTENT, size); }

  // ---- ISpecifyPropertyPages: the control's pages, each once, in the order it names them.
  HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override {
    if (!pages) return E_POINTER;
    pages->cElems = 0;
    pages->pElems = nullptr;
    std::vector<CLSID> distinct;
    if constexpr (requires { T::PropertyPages(); }) {
      for (const CLSID& page : T::PropertyPages()) {
        if (std::find(distinct.begin(), distinct.end(), page) == distinct.end()) distinct.push_back(page);
      }
    }
    if (distinct.empty()) return S_OK;
    auto* out = static_cast<GUID*>(CoTaskMemAlloc(distinct.size() * sizeof(GUID)));
    if (!out) return E_OUTOFMEMORY;
    std::copy(distinct.begin(), distinct.end(), out);
    pages->cElems = static_cast<ULONG>(distinct.size());
    pages->pElems = out;
    return S_OK;
  }

  // ---- IProvideClassInfo2
  HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetGUID(DWORD kind, GUID* guid) override {
    if (!guid) return E_POINTER;
    *guid = GUID{};
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    *guid = T::kEventsIid;
    return S_OK;
  }

 private:
  IUnknown* AsUnknown() { return static_cast<IOleObject*>(this); }
  IDispatch* Dispatch() {
    IDispatch* dispatch = nullptr;
    if (SUCCEEDED(this->QueryInterface(IidOf<IDispatch>(), reinterpret_cast<void**>(&dispatch)))) {
      dispatch->Release();  // the object holds itself; the pointer lives as long as the call
    }
    return dispatch;
  }
  using SinkList = std::vector<std::pair<DWORD, ComPtr<IAdviseSink>>>;
  HRESULT AddSink(SinkList& sinks, IAdviseSink* sink, DWORD* connection) {
    if (!sink || !connection) return E_POINTER;
    *connection = next_advise_++;
    sinks.emplace_back(*connection, ComPtr<IAdviseSink>(sink));
    return S_OK;
  }
  static HRESULT RemoveSink(SinkList& sinks, DWORD connection) {
    auto found = std::find_if(sinks.begin(), sinks.end(), [&](const auto& entry) { return entry.first == connection; });
    if (found == sinks.end()) return OLE_E_NOCONNECTION;
    sinks.erase(found);
    return S_OK;
  }
  ComPtr<IOleControlSite> ControlSite() const {
    ComPtr<IOleControlSite> site;
    if (client_site_) client_site_->QueryInterface(IidOf<IOleControlSite>(), site.OutVoid());
    return site;
  }

  HRESULT InPlaceActivate(IOleClientSite* site, HWND parent, LPCRECT position, bool ui_activate) {
    if (window_) {
      if (position) SetObjectRects(position, position);
      ShowWindow(window_, SW_SHOW);
      if (ui_activate) SetFocus(window_);
      return S_OK;
    }
    if (!site) return E_INVALIDARG;
    ComPtr<IOleInPlaceSite> in_place;
    HRESULT hr = site->QueryInterface(IidOf<IOleInPlaceSite>(), in_place.OutVoid());
    if (FAILED(hr)) return hr;
    if (in_place->CanInPlaceActivate() != S_OK) return E_FAIL;
    HWND container = parent;
    hr = in_place->GetWindow(&container);
    if (FAILED(hr)) return hr;
    ComPtr<IOleInPlaceFrame> frame;
    ComPtr<IOleInPlaceUIWindow> document;
    RECT place = position ? *position : RECT{};
    RECT clip = place;
    OLEINPLACEFRAMEINFO info{sizeof(info), FALSE, nullptr, nullptr, 0};
    if (SUCCEEDED(in_place->GetWindowContext(frame.Out(), document.Out(), &place, &clip, &info)) && position) {
      place = *position;
    }
    hr = in_place->OnInPlaceActivate();
    if (FAILED(hr)) return hr;
    window_ = CreateControlWindow(this, container, place);
    if (!window_) {
      in_place->OnInPlaceDeactivate();
      return E_FAIL;
    }
    position_ = place;
    in_place_site_ = std::move(in_place);
    if (ui_activate) {
      in_place_site_->OnUIActivate();
      SetFocus(window_);
    }
    return S_OK;
  }
  // At destruction the window is cut from the control first: the control's class part is gone
  // already and must hear none of the window's last messages.
  void DestroyControlWindow() {
    if (HWND window = window_) {
      window_ = nullptr;
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      DestroyWindow(window);
    }
  }
  LRESULT OnWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override {
    return static_cast<T*>(this)->WindowProc(window, message, wparam, lparam);
  }
  void OnWindowGone() override { window_ = nullptr; }

  ConnectionPoint events_;
  ConnectionPoint* points_[1] = {};
  ComPtr<IOleClientSite> client_site_;
  ComPtr<IOleInPlaceSite> in_place_site_;
  ComPtr<IAdviseSink> view_sink_;
  SinkList advise_sinks_;
  SinkList data_sinks_;  // IDataObject::DAdvise
  DWORD next_advise_ = 1;
  HWND window_ = nullptr;
  RECT position_{};
  SIZEL extent_{2540, 2540};
  int freeze_count_ = 0;
  bool dirty_ = false;
};

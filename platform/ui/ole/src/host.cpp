// Control sites: creation by class identifier, in-place activation in a container window,
// ambient properties, keyboard routing and event sinks from tables.

#include <string>

#include "platform/com/connection_points.h"
#include "platform/com/variant.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ole_host.h"

namespace {

// Answers IDispatch and the events interface; Invoke calls the handler of the DISPID, and
// ignores ids the table does not name.
class TableEventSink final : public ComObject<TableEventSink, IDispatch> {
 public:
  // The handler table is moved in once and not changed afterwards. The events identifier is kept
  // because QueryInterfaceExtra has to recognise it at run time.
  TableEventSink(REFIID events, std::vector<EventHandler> handlers)
      : events_(events), handlers_(std::move(handlers)) {}

  // An event source may ask its sink for the events interface itself rather than for IDispatch. A
  // dispinterface has the IDispatch vtable, so the same pointer serves for both, and the caller
  // gets its own reference.
  HRESULT QueryInterfaceExtra(REFIID riid, void** out) {
    if (riid != events_) return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  // Walks the whole table, so several entries with the same id all run, in table order, and an
  // entry with an empty handler is skipped. An id without an entry still answers S_OK, so the
  // control sees no error for events nobody wanted.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    // Stands in when the source passes no parameters, so a handler can read cArgs without a null
    // check.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    for (const EventHandler& handler : handlers_) {
      if (handler.id == id && handler.handle) handler.handle(params ? params : &none);
    }
    return S_OK;
  }

 private:
  IID events_;
  std::vector<EventHandler> handlers_;
};

}  // namespace

HRESULT MakeTableEventSink(REFIID events, std::vector<EventHandler> handlers, IUnknown** sink) {
  if (!sink) return E_POINTER;
  *sink = nullptr;
  ComPtr<TableEventSink> made;
  HRESULT hr = TableEventSink::Create(&made, events, std::move(handlers));
  if (FAILED(hr)) return hr;
  *sink = static_cast<IDispatch*>(made.Detach());
  return S_OK;
}

// Builds the site, creates the control in process, connects the two, initialises the control and
// activates it in place. The out pointer is emptied first and filled only after every step has
// worked, so a failure leaves it empty.
HRESULT ControlSite::Create(REFCLSID clsid, HWND parent, const RECT& position, ComPtr<ControlSite>* out,
                            IStream* init) {
  if (!out) return E_POINTER;
  out->Reset();
  if (!IsWindow(parent)) return E_INVALIDARG;
  ComPtr<ControlSite> site;
  HRESULT hr = ComObject<ControlSite, IOleClientSite, IOleInPlaceSite, IOleControlSite, IDispatch>::Create(&site);
  if (FAILED(hr)) return hr;
  // Both fields must be set before the control is activated, because during DoVerb it calls back
  // into GetWindow and GetWindowContext, which answer from them.
  site->parent_ = parent;
  site->position_ = position;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IUnknown>(), site->control_.OutVoid());
  if (FAILED(hr)) return hr;
  hr = site->control_->QueryInterface(IidOf<IOleObject>(), site->object_.OutVoid());
  if (FAILED(hr)) {
    site->Close();
    return hr;
  }
  // The site comes before Load or InitNew so that the control can already ask for ambient
  // properties while it initialises. From here the site and the control may refer to each other,
  // so each later failure calls Close to break the cycle.
  site->object_->SetClientSite(site.Get());
  ComPtr<IPersistStreamInit> persist;
  if (SUCCEEDED(site->control_->QueryInterface(IidOf<IPersistStreamInit>(), persist.OutVoid()))) {
    // A control gets either its saved state or a fresh start, not both. One without
    // IPersistStreamInit skips this step and is activated as it is.
    hr = init ? persist->Load(init) : persist->InitNew();
    if (FAILED(hr)) {
      site->Close();
      return hr;
    }
  }
  hr = site->object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site.Get(), 0, parent, &position);
  if (FAILED(hr)) {
    site->Close();
    return hr;
  }
  *out = std::move(site);
  return S_OK;
}

ControlSite::~ControlSite() { Close(); }

// Gives null while the control is not active in place, because in_place_ is filled by
// OnInPlaceActivate and emptied on deactivation.
HWND ControlSite::ControlWindow() const {
  HWND window = nullptr;
  if (in_place_) in_place_->GetWindow(&window);
  return window;
}

// The rectangle is stored even when the call returns E_UNEXPECTED, so a later activation picks it
// up through GetWindowContext. Passing it as both position and clip lets the control draw over its
// full area.
HRESULT ControlSite::Move(const RECT& position) {
  position_ = position;
  if (!in_place_) return E_UNEXPECTED;
  return in_place_->SetObjectRects(&position_, &position_);
}

// A zero cookie means that no connection exists, which makes repeated calls harmless. The stored
// interface identifier is needed to find the same connection point again.
void ControlSite::Unadvise() {
  if (sink_cookie_ && control_) AtlUnadvise(control_.Get(), sink_iid_, sink_cookie_);
  sink_cookie_ = 0;
  sink_.Reset();
}

// One sink is connected at a time: the previous one is dropped before the new one is built. If a
// later step fails, the site therefore has no event connection, and the old one is not restored.
HRESULT ControlSite::AdviseEvents(REFIID events, std::vector<EventHandler> handlers) {
  if (!control_) return E_UNEXPECTED;
  Unadvise();
  ComPtr<IUnknown> sink;
  HRESULT hr = MakeTableEventSink(events, std::move(handlers), sink.Out());
  if (FAILED(hr)) return hr;
  DWORD cookie = 0;
  hr = AtlAdvise(control_.Get(), sink.Get(), events, &cookie);
  if (FAILED(hr)) return hr;
  sink_ = std::move(sink);
  sink_iid_ = events;
  sink_cookie_ = cookie;
  return S_OK;
}

bool ControlSite::TranslateKey(MSG* msg) {
  if (!msg || !control_ || !active_) return false;
  ComPtr<IOleInPlaceActiveObject> active;
  if (FAILED(control_->QueryInterface(IidOf<IOleInPlaceActiveObject>(), active.OutVoid()))) return false;
  // Only S_OK means that the control consumed the key. S_FALSE and errors give false, so the
  // caller goes on with its normal handling.
  return active->TranslateAccelerator(msg) == S_OK;
}

// Sends only the id; the control then reads the new value back through Invoke. The setters
// therefore store the value before calling this.
void ControlSite::TellAmbientChange(DISPID id) {
  ComPtr<IOleControl> control;
  if (control_ && SUCCEEDED(control_->QueryInterface(IidOf<IOleControl>(), control.OutVoid()))) {
    control->OnAmbientPropertyChange(id);
  }
}

void ControlSite::SetAmbientBackColor(OLE_COLOR colour) {
  back_colour_ = colour;
  TellAmbientChange(DISPID_AMBIENT_BACKCOLOR);
}

void ControlSite::SetAmbientForeColor(OLE_COLOR colour) {
  fore_colour_ = colour;
  TellAmbientChange(DISPID_AMBIENT_FORECOLOR);
}

// A null font empties the field, and the next query for the ambient font makes the default one in
// Invoke.
void ControlSite::SetAmbientFont(IFontDisp* font) {
  font_ = font;
  TellAmbientChange(DISPID_AMBIENT_FONT);
}

void ControlSite::Close() {
  // Held so that the control's release of its site cannot end this object midway.
  ComPtr<IUnknown> self(static_cast<IOleClientSite*>(this));
  // Events are disconnected first, since this needs control_ and since handlers should not run for
  // events raised by the teardown below.
  Unadvise();
  if (in_place_) in_place_->InPlaceDeactivate();
  in_place_.Reset();
  // Moving the pointer out empties object_ before the control is called, so a nested or second
  // Close does not close it again. Clearing the client site afterwards ends the control's hold on
  // this site.
  if (ComPtr<IOleObject> object = std::move(object_)) {
    object->Close(OLECLOSE_NOSAVE);
    object->SetClientSite(nullptr);
  }
  control_.Reset();
  font_.Reset();
  active_ = false;
}

HRESULT ControlSite::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker) *moniker = nullptr;
  return E_NOTIMPL;
}

HRESULT ControlSite::GetContainer(IOleContainer** container) {
  if (container) *container = nullptr;
  return E_NOINTERFACE;
}

HRESULT ControlSite::GetWindow(HWND* window) {
  if (!window) return E_POINTER;
  *window = parent_;
  return parent_ ? S_OK : E_FAIL;
}

// Called by the control during DoVerb. Fetching the in-place interface here is what makes Move and
// ControlWindow work from then on.
HRESULT ControlSite::OnInPlaceActivate() {
  active_ = true;
  if (control_) control_->QueryInterface(IidOf<IOleInPlaceObject>(), in_place_.OutVoid());
  return S_OK;
}

// Frame and document are null, so the control has no place for menus, toolbars or border space.
// The top-level ancestor of the parent is reported as frame window, with no accelerators.
HRESULT ControlSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                      LPRECT clip, OLEINPLACEFRAMEINFO* info) {
  if (frame) *frame = nullptr;
  if (document) *document = nullptr;
  if (position) *position = position_;
  if (clip) *clip = position_;
  if (info) {
    info->fMDIApp = FALSE;
    info->hwndFrame = parent_ ? GetAncestor(parent_, GA_ROOT) : nullptr;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
  }
  return S_OK;
}

HRESULT ControlSite::OnInPlaceDeactivate() {
  active_ = false;
  in_place_.Reset();
  return S_OK;
}

// The control asks for a new rectangle here, and it is granted unchanged through Move.
HRESULT ControlSite::OnPosRectChange(LPCRECT position) {
  if (!position) return E_POINTER;
  return Move(*position);
}

// There is no wrapper object with extra properties; the caller gets the control's own IDispatch.
HRESULT ControlSite::GetExtendedControl(IDispatch** control) {
  if (!control) return E_POINTER;
  *control = nullptr;
  if (!control_) return E_FAIL;
  return control_->QueryInterface(IidOf<IDispatch>(), reinterpret_cast<void**>(control));
}

HRESULT ControlSite::OnFocus(BOOL got_focus) {
  if (on_focus_) on_focus_(got_focus != FALSE);
  return S_OK;
}

HRESULT ControlSite::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT ControlSite::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT ControlSite::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

// Serves ambient properties as reads only. Flags are tested as a mask, because callers may combine
// the property-get bit with the method bit. Unknown ids give DISP_E_MEMBERNOTFOUND, which leaves
// the control to its own default.
HRESULT ControlSite::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                            UINT*) {
  if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
  if (!result) return E_POINTER;
  VariantInit(result);
  switch (id) {
    case DISPID_AMBIENT_BACKCOLOR:
      result->vt = VT_I4;
      result->lVal = static_cast<LONG>(back_colour_);
      return S_OK;
    case DISPID_AMBIENT_FORECOLOR:
      result->vt = VT_I4;
      result->lVal = static_cast<LONG>(fore_colour_);
      return S_OK;
    case DISPID_AMBIENT_FONT:
      if (!font_) {
        // Made on first demand and then kept in font_. The size is a CY, scaled by 10000, so 80000
        // means 8 points.
        FONTDESC desc{sizeof(FONTDESC), const_cast<LPOLESTR>(u"Liberation Sans"), {80000}, 400, 0, FALSE, FALSE, FALSE};
        HRESULT hr = OleCreateFontIndirect(&desc, IidOf<IFontDisp>(), font_.OutVoid());
        if (FAILED(hr)) return hr;
      }
      result->vt = VT_DISPATCH;
      return font_->QueryInterface(IidOf<IDispatch>(), reinterpret_cast<void**>(&result->pdispVal));
    case DISPID_AMBIENT_USERMODE:
      result->vt = VT_BOOL;
      result->boolVal = VARIANT_TRUE;
      return S_OK;
    case DISPID_AMBIENT_UIDEAD:
    case DISPID_AMBIENT_SHOWGRABHANDLES:
    case DISPID_AMBIENT_SHOWHATCHING:
      result->vt = VT_BOOL;
      result->boolVal = VARIANT_FALSE;
      return S_OK;
    case DISPID_AMBIENT_LOCALEID:
      result->vt = VT_I4;
      result->lVal = 0x0409;
      return S_OK;
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

// ---------------------------------------------------------------------------------------------
// Host windows: a window class named by the control's class identifier.

namespace {

// The slot owns one reference to the site, put there in WM_CREATE and released in WM_DESTROY. It
// is zero outside that span, so the other messages test for null.
constexpr int kSiteSlot = GWLP_USERDATA;

LRESULT HostWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* site = reinterpret_cast<ControlSite*>(GetWindowLongPtrW(window, kSiteSlot));
  switch (message) {
    case WM_CREATE: {
      char16_t name[64] = {};
      // The class name is the control's identifier in text form, so one window procedure serves
      // every registered control. Returning -1 makes the window creation fail.
      GetClassNameW(window, name, 64);
      CLSID clsid{};
      if (FAILED(CLSIDFromString(name, &clsid))) return -1;
      RECT client{};
      GetClientRect(window, &client);
      ComPtr<ControlSite> made;
      if (FAILED(ControlSite::Create(clsid, window, client, &made))) return -1;
      SetWindowLongPtrW(window, kSiteSlot, reinterpret_cast<LONG_PTR>(made.Detach()));
      return 0;
    }
    case WM_SIZE:
      // The low word is the width and the high word the height: 0x00C80140 gives 320 by 200.
      if (site) site->Move(RECT{0, 0, LOWORD(static_cast<uintptr_t>(lparam)), HIWORD(static_cast<uintptr_t>(lparam))});
      return 0;
    case WM_SETFOCUS:
      if (site) {
        // The host passes focus on to the control's window, so typing reaches the control.
        if (HWND control = site->ControlWindow()) SetFocus(control);
      }
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_DESTROY:
      if (site) {
        // Cleared before Close, so messages and ControlSiteOfWindow calls that arrive during the
        // teardown no longer find the site.
        SetWindowLongPtrW(window, kSiteSlot, 0);
        site->Close();
        site->Release();
      }
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

BOOL RegisterControlHostClass(REFCLSID clsid) {
  char16_t name[64] = {};
  // A class identifier in text takes 38 characters and a terminator, so 64 is ample.
  if (!StringFromGUID2(clsid, name, 64)) return FALSE;
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  // Registering the same identifier again counts as success.
  if (GetClassInfoExW(nullptr, name, &existing)) return TRUE;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = HostWindowProc;
  window_class.lpszClassName = name;
  return RegisterClassExW(&window_class) != 0;
}

// Comparing the window procedure ensures that the user data really holds a site and not another
// class's value. The pointer is borrowed: the window keeps the reference, so a caller that needs
// the site beyond the window's life must add its own.
ControlSite* ControlSiteOfWindow(HWND host_window) {
  if (!IsWindow(host_window)) return nullptr;
  WNDCLASSEXW info{};
  info.cbSize = sizeof(info);
  char16_t name[64] = {};
  GetClassNameW(host_window, name, 64);
  if (!GetClassInfoExW(nullptr, name, &info) || info.lpfnWndProc != HostWindowProc) return nullptr;
  return reinterpret_cast<ControlSite*>(GetWindowLongPtrW(host_window, kSiteSlot));
}

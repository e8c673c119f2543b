// The host side of embeddable controls: a site that creates a control by class identifier and
// activates it in place in a window (a dialog or a frame window), with the client, in-place and
// control sites, ambient properties (font, colours, user mode), moves on resize, keyboard
// routing and an event sink built from a table of DISPIDs and handlers.
//
// A dialog places a control with a template item whose class is the control's class identifier
// in braces ("{D1E67D03-...}"): RegisterControlHostClass(clsid) registers that window class,
// whose windows create the control on WM_CREATE, keep it filling their client area and close
// it when they are destroyed. A frame window does the same with CreateWindowEx, or uses
// ControlSite::Create directly and calls Move from its WM_SIZE.
#pragma once

#include <functional>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/font.h"
#include "platform/ui/ole.h"

/// One row of an event sink's table: the handler called when the control fires id.
struct EventHandler {
  DISPID id;
  std::function<void(DISPPARAMS* params)> handle;
};

/// A sink answering IDispatch and events whose Invoke calls the handlers of id in table order.
HRESULT MakeTableEventSink(REFIID events, std::vector<EventHandler> handlers, IUnknown** sink);

class ControlSite final : public ComObject<ControlSite, IOleClientSite, IOleInPlaceSite, IOleControlSite, IDispatch> {
 public:
  /// Creates clsid, gives it this site, loads it from init (IPersistStreamInit::Load) or
  /// initialises it new, and activates it as a child of parent at position.
  static HRESULT Create(REFCLSID clsid, HWND parent, const RECT& position, ComPtr<ControlSite>* site,
                        IStream* init = nullptr);

  IUnknown* Control() const { return control_.Get(); }
  /// The control's window once active, else null.
  HWND ControlWindow() const;
  HWND ContainerWindow() const { return parent_; }
  /// Moves the control (IOleInPlaceObject::SetObjectRects), in the container's client
  /// coordinates.
  HRESULT Move(const RECT& position);
  /// Advises a sink that calls the handlers of the table for events of the interface events.
  /// A second call replaces the first sink.
  HRESULT AdviseEvents(REFIID events, std::vector<EventHandler> handlers);
  /// Offers a key message to the active control (IOleInPlaceActiveObject::TranslateAccelerator):
  /// true when the control took it.
  bool TranslateKey(MSG* msg);
  /// Ambient properties; a change is told to the control (OnAmbientPropertyChange).
  void SetAmbientBackColor(OLE_COLOR colour);
  void SetAmbientForeColor(OLE_COLOR colour);
  void SetAmbientFont(IFontDisp* font);
  /// Calls the host's handler with the control when it takes or loses focus.
  void SetFocusHandler(std::function<void(bool got_focus)> handler) { on_focus_ = std::move(handler); }
  /// Deactivates and closes the control and lets go of it and of the sink. Safe to repeat.
  void Close();

  // IOleClientSite
  HRESULT STDMETHODCALLTYPE SaveObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override;
  HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override;
  HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }
  // IOleWindow, IOleInPlaceSite
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override;
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override;
  HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                             LPRECT position, LPRECT clip, OLEINPLACEFRAMEINFO* info) override;
  HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override;
  HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT position) override;
  // IOleControlSite
  HRESULT STDMETHODCALLTYPE OnControlInfoChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockInPlaceActive(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetExtendedControl(IDispatch** control) override;
  HRESULT STDMETHODCALLTYPE TransformCoords(POINTL*, POINTF*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*, DWORD) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE OnFocus(BOOL got_focus) override;
  HRESULT STDMETHODCALLTYPE ShowPropertyFrame() override { return E_NOTIMPL; }
  // IDispatch: the ambient properties.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO*, UINT*) override;

  ~ControlSite() override;

 private:
  void TellAmbientChange(DISPID id);
  void Unadvise();

  HWND parent_ = nullptr;
  RECT position_{};
  bool active_ = false;
  ComPtr<IUnknown> control_;
  ComPtr<IOleObject> object_;
  ComPtr<IOleInPlaceObject> in_place_;
  ComPtr<IUnknown> sink_;
  IID sink_iid_{};
  DWORD sink_cookie_ = 0;
  OLE_COLOR back_colour_ = 0x80000000 | 15;  // COLOR_BTNFACE
  OLE_COLOR fore_colour_ = 0x80000000 | 18;  // COLOR_BTNTEXT
  ComPtr<IFontDisp> font_;
  std::function<void(bool)> on_focus_;
};

/// Registers the window class "{clsid}" whose windows host a control of clsid filling their
/// client area (see above). Registering twice is harmless.
BOOL RegisterControlHostClass(REFCLSID clsid);
/// The site of a window of such a class, or null.
ControlSite* ControlSiteOfWindow(HWND host_window);

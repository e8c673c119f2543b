// The interfaces through which embeddable controls and their hosts talk, and the structures
// they pass: the object and its client site, in-place activation (windows, sites, frames),
// controls and control sites, views (drawing an object into any context), persistence through
// property bags, property pages and their site, printing, data objects with their formats and
// media, advise sinks, and the two halves of drag and drop.
//
// The methods stand in the platform's order, so that an object written against one of these
// interfaces is called as its users expect. Members of IAdviseSink answer nothing (they are
// notifications), as on the platform.
#pragma once

#include "platform/com/color.h"
#include "platform/com/dispatch.h"
#include "platform/com/enumerators.h"
#include "platform/com/font.h"
#include "platform/com/storage.h"
#include "platform/com/stream.h"
#include "platform/sys/global_memory.h"
#include "platform/ui/window.h"

struct IMoniker;
struct IBindCtx;
struct IBindHost;
struct IServiceProvider;
struct IOleUndoManager;
struct LOGPALETTE;

using RECTL = RECT;
using LPRECTL = RECTL*;
using LPCRECTL = const RECTL*;
using SIZEL = SIZE;
using LPSIZEL = SIZEL*;
using POINTL = POINT;
using CLIPFORMAT = WORD;
using HMETAFILEPICT = HANDLE;
using HENHMETAFILE = HANDLE;
using HOLEMENU = HGLOBAL;

struct POINTF {
  float x;
  float y;
};

// ---------------------------------------------------------------------------------------------
// Data: formats, media, target devices.

// Clipboard formats of the platform's own numbering.
constexpr CLIPFORMAT CF_TEXT = 1;
constexpr CLIPFORMAT CF_BITMAP = 2;
constexpr CLIPFORMAT CF_METAFILEPICT = 3;
constexpr CLIPFORMAT CF_UNICODETEXT = 13;
constexpr CLIPFORMAT CF_ENHMETAFILE = 14;
constexpr CLIPFORMAT CF_HDROP = 15;

// Aspects of an object's presentation.
constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD DVASPECT_THUMBNAIL = 2;
constexpr DWORD DVASPECT_ICON = 4;
constexpr DWORD DVASPECT_DOCPRINT = 8;

// Media a STGMEDIUM carries.
constexpr DWORD TYMED_NULL = 0;
constexpr DWORD TYMED_HGLOBAL = 1;
constexpr DWORD TYMED_FILE = 2;
constexpr DWORD TYMED_ISTREAM = 4;
constexpr DWORD TYMED_ISTORAGE = 8;
constexpr DWORD TYMED_GDI = 16;
constexpr DWORD TYMED_MFPICT = 32;
constexpr DWORD TYMED_ENHMF = 64;

// Directions of IDataObject::EnumFormatEtc and advise flags.
constexpr DWORD DATADIR_GET = 1;
constexpr DWORD DATADIR_SET = 2;
constexpr DWORD ADVF_NODATA = 1;
constexpr DWORD ADVF_PRIMEFIRST = 2;
constexpr DWORD ADVF_ONLYONCE = 4;
constexpr DWORD ADVF_DATAONSTOP = 64;

/// A printer or other target device: the sizes and offsets (from the start of the structure)
/// of the driver, device and port names and of the device settings (DEVMODEW), which follow
/// the header in tdData; an offset of 0 means absent. tdSize counts the whole block, which is
/// allocated with CoTaskMemAlloc.
struct DVTARGETDEVICE {
  DWORD tdSize;
  WORD tdDriverNameOffset;
  WORD tdDeviceNameOffset;
  WORD tdPortNameOffset;
  WORD tdExtDevmodeOffset;
  BYTE tdData[1];
};

/// A format: clipboard format, target device (null: the screen; owned by whoever fills the
/// structure, freed with CoTaskMemFree), aspect, page index (-1: all) and the media accepted.
struct FORMATETC {
  CLIPFORMAT cfFormat;
  DVTARGETDEVICE* ptd;
  DWORD dwAspect;
  LONG lindex;
  DWORD tymed;
};
using LPFORMATETC = FORMATETC*;

/// A medium holding data. pUnkForRelease, when set, is released instead of freeing the medium.
struct STGMEDIUM {
  DWORD tymed;
  union {
    HBITMAP hBitmap;
    HMETAFILEPICT hMetaFilePict;
    HENHMETAFILE hEnhMetaFile;
    HGLOBAL hGlobal;
    LPOLESTR lpszFileName;
    IStream* pstm;
    IStorage* pstg;
  };
  IUnknown* pUnkForRelease;
};
using LPSTGMEDIUM = STGMEDIUM*;

/// Frees what the medium holds: releases pUnkForRelease when set; otherwise frees the global
/// block (TYMED_HGLOBAL), the file name (TYMED_FILE, the file itself stays), releases the
/// stream or storage, deletes the bitmap (TYMED_GDI). The medium is then TYMED_NULL.
void ReleaseStgMedium(STGMEDIUM* medium);

struct IAdviseSink;
struct IEnumSTATDATA;

struct STATDATA {
  FORMATETC formatetc;
  DWORD advf;
  IAdviseSink* pAdvSink;
  DWORD dwConnection;
};

struct IEnumFORMATETC : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, FORMATETC* items, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC** clone) = 0;
};
ZELVO_IID(IEnumFORMATETC, "00000103-0000-0000-C000-000000000046");

/// Formats handed out by an enumerator: each FORMATETC with its own copy of the target device.
template <>
struct EnumCopy<FORMATETC> {
  struct Stored {
    FORMATETC format;
    std::vector<BYTE> device;  // the target device's bytes; empty for none
  };
  static HRESULT Copy(FORMATETC* out, const Stored& item);
  static void Destroy(FORMATETC* item);
  /// The stored form of a format (its target device copied).
  static Stored Store(const FORMATETC& format);
};
using EnumFormatEtc = SnapshotEnum<IEnumFORMATETC, FORMATETC>;

struct IEnumSTATDATA : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, STATDATA* items, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumSTATDATA** clone) = 0;
};
ZELVO_IID(IEnumSTATDATA, "00000105-0000-0000-C000-000000000046");

/// Told of changes of data, of the view, and of the object's saving and closing.
struct IAdviseSink : IUnknown {
  virtual void STDMETHODCALLTYPE OnDataChange(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual void STDMETHODCALLTYPE OnViewChange(DWORD aspect, LONG index) = 0;
  virtual void STDMETHODCALLTYPE OnRename(IMoniker* moniker) = 0;
  virtual void STDMETHODCALLTYPE OnSave() = 0;
  virtual void STDMETHODCALLTYPE OnClose() = 0;
};
ZELVO_IID(IAdviseSink, "0000010F-0000-0000-C000-000000000046");

struct IAdviseSinkEx : IAdviseSink {
  virtual void STDMETHODCALLTYPE OnViewStatusChange(DWORD view_status) = 0;
};
ZELVO_IID(IAdviseSinkEx, "3AF24290-0C96-11CE-A0CF-00AA00600AB8");
ZELVO_INTERFACE_PARENT(IAdviseSinkEx, IAdviseSink);

/// Data in one or more formats. GetData hands the caller a medium it frees with
/// ReleaseStgMedium; a format the object does not offer answers DV_E_FORMATETC.
struct IDataObject : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* format, FORMATETC* canonical) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) = 0;
  virtual HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC* format, DWORD advf, IAdviseSink* sink,
                                            DWORD* connection) = 0;
  virtual HRESULT STDMETHODCALLTYPE DUnadvise(DWORD connection) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** advises) = 0;
};
ZELVO_IID(IDataObject, "0000010E-0000-0000-C000-000000000046");

// ---------------------------------------------------------------------------------------------
// Drag and drop (the calls that run a drag are in platform/ui/drag_drop.h).

/// The source's side of a drag: whether to go on, and the feedback for an effect.
struct IDropSource : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape_pressed, DWORD key_state) = 0;
  virtual HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) = 0;
};
ZELVO_IID(IDropSource, "00000121-0000-0000-C000-000000000046");

/// A window's side of a drag: key_state holds MK_* bits, point is in screen coordinates, and
/// *effect comes in as the effects the source allows and goes out as the one the target
/// would perform.
struct IDropTarget : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD key_state, POINTL point,
                                              DWORD* effect) = 0;
  virtual HRESULT STDMETHODCALLTYPE DragOver(DWORD key_state, POINTL point, DWORD* effect) = 0;
  virtual HRESULT STDMETHODCALLTYPE DragLeave() = 0;
  virtual HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD key_state, POINTL point, DWORD* effect) = 0;
};
ZELVO_IID(IDropTarget, "00000122-0000-0000-C000-000000000046");

// ---------------------------------------------------------------------------------------------
// Windows, sites and in-place activation.

struct IOleContainer;
struct IOleClientSite;
struct IOleInPlaceUIWindow;
struct IEnumOLEVERB;

/// An object or site that has a window.
struct IOleWindow : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) = 0;
  virtual HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL enter_mode) = 0;
};
ZELVO_IID(IOleWindow, "00000114-0000-0000-C000-000000000046");

struct IOleInPlaceObject : IOleWindow {
  virtual HRESULT STDMETHODCALLTYPE InPlaceDeactivate() = 0;
  virtual HRESULT STDMETHODCALLTYPE UIDeactivate() = 0;
  /// The object's place and the visible part of it, in the container window's client
  /// coordinates.
  virtual HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT position, LPCRECT clip) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReactivateAndUndo() = 0;
};
ZELVO_IID(IOleInPlaceObject, "00000113-0000-0000-C000-000000000046");
ZELVO_INTERFACE_PARENT(IOleInPlaceObject, IOleWindow);

struct IOleInPlaceObjectWindowless : IOleInPlaceObject {
  virtual HRESULT STDMETHODCALLTYPE OnWindowMessage(UINT message, WPARAM wparam, LPARAM lparam,
                                                    LRESULT* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget** target) = 0;
};
ZELVO_IID(IOleInPlaceObjectWindowless, "1C2056CC-5EF4-101B-8BC8-00AA003E3B29");
ZELVO_INTERFACE_PARENT(IOleInPlaceObjectWindowless, IOleInPlaceObject);

struct IOleInPlaceActiveObject : IOleWindow {
  /// S_OK when the object took the message as an accelerator, S_FALSE otherwise.
  virtual HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG msg) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL activate) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL activate) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frame) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnableModeless(BOOL enable) = 0;
};
ZELVO_IID(IOleInPlaceActiveObject, "00000117-0000-0000-C000-000000000046");
ZELVO_INTERFACE_PARENT(IOleInPlaceActiveObject, IOleWindow);

using BORDERWIDTHS = RECT;
using LPCBORDERWIDTHS = const RECT*;

struct IOleInPlaceUIWindow : IOleWindow {
  virtual HRESULT STDMETHODCALLTYPE GetBorder(LPRECT border) = 0;
  virtual HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS widths) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS widths) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR name) = 0;
};
ZELVO_IID(IOleInPlaceUIWindow, "00000115-0000-0000-C000-000000000046");
ZELVO_INTERFACE_PARENT(IOleInPlaceUIWindow, IOleWindow);

struct OLEMENUGROUPWIDTHS {
  LONG width[6];
};

struct IOleInPlaceFrame : IOleInPlaceUIWindow {
  virtual HRESULT STDMETHODCALLTYPE InsertMenus(HMENU shared, OLEMENUGROUPWIDTHS* widths) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMenu(HMENU shared, HOLEMENU descriptor, HWND active_object) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU shared) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnableModeless(BOOL enable) = 0;
  virtual HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG msg, WORD id) = 0;
};
ZELVO_IID(IOleInPlaceFrame, "00000116-0000-0000-C000-000000000046");
ZELVO_INTERFACE_PARENT(IOleInPlaceFrame, IOleInPlaceUIWindow);

struct OLEINPLACEFRAMEINFO {
  UINT cb;
  BOOL fMDIApp;
  HWND hwndFrame;
  HACCEL haccel;
  UINT cAccelEntries;
};

/// The container's side of in-place activation.
struct IOleInPlaceSite : IOleWindow {
  virtual HRESULT STDMETHODCALLTYPE CanInPlaceActivate() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnInPlaceActivate() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnUIActivate() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                                     LPRECT position, LPRECT clip,
                                                     OLEINPLACEFRAMEINFO* info) = 0;
  virtual HRESULT STDMETHODCALLTYPE Scroll(SIZE extent) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL undoable) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() = 0;
  virtual HRESULT STDMETHODCALLTYPE DiscardUndoState() = 0;
  virtual HRESULT STDMETHODCALLTYPE DeactivateAndUndo() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT position) = 0;
};
ZELVO_IID(IOleInPlaceSite, "00000119-0000-0000-C000-000000000046");
ZELVO_INTERFACE_PARENT(IOleInPlaceSite, IOleWindow);

struct IParseDisplayName : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE ParseDisplayName(IBindCtx* context, LPOLESTR name, ULONG* eaten,
                                                     IMoniker** moniker) = 0;
};
ZELVO_IID(IParseDisplayName, "0000011A-0000-0000-C000-000000000046");

struct IOleContainer : IParseDisplayName {
  virtual HRESULT STDMETHODCALLTYPE EnumObjects(DWORD flags, IEnumUnknown** objects) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockContainer(BOOL lock) = 0;
};
ZELVO_IID(IOleContainer, "0000011B-0000-0000-C000-000000000046");
ZELVO_INTERFACE_PARENT(IOleContainer, IParseDisplayName);

/// The container's side of an embedded object.
struct IOleClientSite : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SaveObject() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) = 0;
  virtual HRESULT STDMETHODCALLTYPE ShowObject() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL show) = 0;
  virtual HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() = 0;
};
ZELVO_IID(IOleClientSite, "00000118-0000-0000-C000-000000000046");

struct OLEVERB {
  LONG lVerb;
  LPOLESTR lpszVerbName;
  DWORD fuFlags;
  DWORD grfAttribs;
};

struct IEnumOLEVERB : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, OLEVERB* items, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumOLEVERB** clone) = 0;
};
ZELVO_IID(IEnumOLEVERB, "00000104-0000-0000-C000-000000000046");

// Verbs.
constexpr LONG OLEIVERB_PRIMARY = 0;
constexpr LONG OLEIVERB_SHOW = -1;
constexpr LONG OLEIVERB_OPEN = -2;
constexpr LONG OLEIVERB_HIDE = -3;
constexpr LONG OLEIVERB_UIACTIVATE = -4;
constexpr LONG OLEIVERB_INPLACEACTIVATE = -5;
constexpr LONG OLEIVERB_DISCARDUNDOSTATE = -6;
constexpr LONG OLEIVERB_PROPERTIES = -7;
// IOleObject::Close options.
constexpr DWORD OLECLOSE_SAVEIFDIRTY = 0;
constexpr DWORD OLECLOSE_NOSAVE = 1;
constexpr DWORD OLECLOSE_PROMPTSAVE = 2;
// Kinds of user type names.
constexpr DWORD USERCLASSTYPE_FULL = 1;
constexpr DWORD USERCLASSTYPE_SHORT = 2;
constexpr DWORD USERCLASSTYPE_APPNAME = 3;
// Misc status bits (IOleObject::GetMiscStatus; the "MiscStatus" registry key).
constexpr DWORD OLEMISC_RECOMPOSEONRESIZE = 0x1;
constexpr DWORD OLEMISC_ONLYICONIC = 0x2;
constexpr DWORD OLEMISC_INSERTNOTREPLACE = 0x4;
constexpr DWORD OLEMISC_STATIC = 0x8;
constexpr DWORD OLEMISC_CANTLINKINSIDE = 0x10;
constexpr DWORD OLEMISC_CANLINKBYOLE1 = 0x20;
constexpr DWORD OLEMISC_ISLINKOBJECT = 0x40;
constexpr DWORD OLEMISC_INSIDEOUT = 0x80;
constexpr DWORD OLEMISC_ACTIVATEWHENVISIBLE = 0x100;
constexpr DWORD OLEMISC_RENDERINGISDEVICEINDEPENDENT = 0x200;
constexpr DWORD OLEMISC_INVISIBLEATRUNTIME = 0x400;
constexpr DWORD OLEMISC_ALWAYSRUN = 0x800;
constexpr DWORD OLEMISC_ACTSLIKEBUTTON = 0x1000;
constexpr DWORD OLEMISC_ACTSLIKELABEL = 0x2000;
constexpr DWORD OLEMISC_NOUIACTIVATE = 0x4000;
constexpr DWORD OLEMISC_ALIGNABLE = 0x8000;
constexpr DWORD OLEMISC_SIMPLEFRAME = 0x10000;
constexpr DWORD OLEMISC_SETCLIENTSITEFIRST = 0x20000;
constexpr DWORD OLEMISC_IMEMODE = 0x40000;

/// An embedded object as its container sees it.
struct IOleObject : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** site) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR container_app, LPCOLESTR container_object) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close(DWORD save_option) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMoniker(DWORD which, IMoniker* moniker) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) = 0;
  virtual HRESULT STDMETHODCALLTYPE InitFromData(IDataObject* data, BOOL creation, DWORD reserved) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD reserved, IDataObject** data) = 0;
  virtual HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG msg, IOleClientSite* site, LONG index,
                                           HWND parent, LPCRECT position) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB** verbs) = 0;
  virtual HRESULT STDMETHODCALLTYPE Update() = 0;
  virtual HRESULT STDMETHODCALLTYPE IsUpToDate() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* clsid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUserType(DWORD form, LPOLESTR* user_type) = 0;
  /// Extents are in HIMETRIC units (hundredths of a millimetre).
  virtual HRESULT STDMETHODCALLTYPE SetExtent(DWORD aspect, SIZEL* size) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, SIZEL* size) = 0;
  virtual HRESULT STDMETHODCALLTYPE Advise(IAdviseSink* sink, DWORD* connection) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD connection) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA** advises) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD aspect, DWORD* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE* palette) = 0;
};
ZELVO_IID(IOleObject, "00000112-0000-0000-C000-000000000046");

// ---------------------------------------------------------------------------------------------
// Controls.

struct CONTROLINFO {
  ULONG cb;
  HACCEL hAccel;
  USHORT cAccel;
  DWORD dwFlags;
};
constexpr DWORD CTRLINFO_EATS_RETURN = 1;
constexpr DWORD CTRLINFO_EATS_ESCAPE = 2;

struct IOleControl : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetControlInfo(CONTROLINFO* info) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnMnemonic(MSG* msg) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnAmbientPropertyChange(DISPID id) = 0;
  /// Nested: events are held while the count of TRUE calls exceeds that of FALSE calls.
  virtual HRESULT STDMETHODCALLTYPE FreezeEvents(BOOL freeze) = 0;
};
ZELVO_IID(IOleControl, "B196B288-BAB4-101A-B69C-00AA00341D07");

// Coordinate transforms of IOleControlSite::TransformCoords.
constexpr DWORD XFORMCOORDS_POSITION = 0x1;
constexpr DWORD XFORMCOORDS_SIZE = 0x2;
constexpr DWORD XFORMCOORDS_HIMETRICTOCONTAINER = 0x4;
constexpr DWORD XFORMCOORDS_CONTAINERTOHIMETRIC = 0x8;

struct IOleControlSite : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnControlInfoChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE LockInPlaceActive(BOOL lock) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetExtendedControl(IDispatch** control) = 0;
  virtual HRESULT STDMETHODCALLTYPE TransformCoords(POINTL* himetric, POINTF* container, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* msg, DWORD modifiers) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnFocus(BOOL got_focus) = 0;
  virtual HRESULT STDMETHODCALLTYPE ShowPropertyFrame() = 0;
};
ZELVO_IID(IOleControlSite, "B196B289-BAB4-101A-B69C-00AA00341D07");

/// Told when a bound property changed, or is about to (OnRequestEdit answers S_FALSE to
/// refuse).
struct IPropertyNotifySink : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnChanged(DISPID id) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnRequestEdit(DISPID id) = 0;
};
ZELVO_IID(IPropertyNotifySink, "9BFBBC02-EFF1-101A-84ED-00AA00341D07");

// Ambient properties a control reads from its site's IDispatch.
constexpr DISPID DISPID_AMBIENT_BACKCOLOR = -701;
constexpr DISPID DISPID_AMBIENT_DISPLAYNAME = -702;
constexpr DISPID DISPID_AMBIENT_FONT = -703;
constexpr DISPID DISPID_AMBIENT_FORECOLOR = -704;
constexpr DISPID DISPID_AMBIENT_LOCALEID = -705;
constexpr DISPID DISPID_AMBIENT_MESSAGEREFLECT = -706;
constexpr DISPID DISPID_AMBIENT_SCALEUNITS = -707;
constexpr DISPID DISPID_AMBIENT_TEXTALIGN = -708;
constexpr DISPID DISPID_AMBIENT_USERMODE = -709;
constexpr DISPID DISPID_AMBIENT_UIDEAD = -710;
constexpr DISPID DISPID_AMBIENT_SHOWGRABHANDLES = -711;
constexpr DISPID DISPID_AMBIENT_SHOWHATCHING = -712;
constexpr DISPID DISPID_AMBIENT_DISPLAYASDEFAULT = -713;
constexpr DISPID DISPID_AMBIENT_SUPPORTSMNEMONICS = -714;
constexpr DISPID DISPID_AMBIENT_AUTOCLIP = -715;
constexpr DISPID DISPID_AMBIENT_APPEARANCE = -716;

/// Type information of a class; the layer serves no type information, so implementations
/// here answer E_NOTIMPL from GetClassInfo and only GetGUID.
struct IProvideClassInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) = 0;
};
ZELVO_IID(IProvideClassInfo, "B196B283-BAB4-101A-B69C-00AA00341D07");

constexpr DWORD GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

struct IProvideClassInfo2 : IProvideClassInfo {
  /// GUIDKIND_DEFAULT_SOURCE_DISP_IID: the dispatch interface of the object's events.
  virtual HRESULT STDMETHODCALLTYPE GetGUID(DWORD kind, GUID* guid) = 0;
};
ZELVO_IID(IProvideClassInfo2, "A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851");
ZELVO_INTERFACE_PARENT(IProvideClassInfo2, IProvideClassInfo);

struct QACONTAINER {
  ULONG cbSize;
  IOleClientSite* pClientSite;
  IAdviseSinkEx* pAdviseSink;
  IPropertyNotifySink* pPropertyNotifySink;
  IUnknown* pUnkEventSink;
  DWORD dwAmbientFlags;
  OLE_COLOR colorFore;
  OLE_COLOR colorBack;
  IFont* pFont;
  IOleUndoManager* pUndoMgr;
  DWORD dwAppearance;
  LONG lcid;
  HPALETTE hpal;
  IBindHost* pBindHost;
  IOleControlSite* pOleControlSite;
  IServiceProvider* pServiceProvider;
};

struct QACONTROL {
  ULONG cbSize;
  DWORD dwMiscStatus;
  DWORD dwViewStatus;
  DWORD dwEventCookie;
  DWORD dwPropNotifyCookie;
  DWORD dwPointerActivationPolicy;
};

/// Setting up a control in one call instead of the many a container makes otherwise.
struct IQuickActivate : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QuickActivate(QACONTAINER* container, QACONTROL* control) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetContentExtent(LPSIZEL size) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetContentExtent(LPSIZEL size) = 0;
};
ZELVO_IID(IQuickActivate, "CF51ED10-62FE-11CF-BF86-00A0C9034836");

// ---------------------------------------------------------------------------------------------
// Views: drawing an object into a context.

/// Asked between steps of a long drawing; FALSE stops it.
using ViewContinueProc = BOOL (*)(ULONG_PTR argument);

struct IViewObject : IUnknown {
  /// Draws aspect into draw within bounds (logical units of draw); target_device and
  /// target_dc describe the device the drawing is meant for (a printer when printing).
  virtual HRESULT STDMETHODCALLTYPE Draw(DWORD aspect, LONG index, void* aspect_info,
                                         DVTARGETDEVICE* target_device, HDC target_dc, HDC draw,
                                         LPCRECTL bounds, LPCRECTL window_bounds, ViewContinueProc keep_going,
                                         ULONG_PTR argument) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetColorSet(DWORD aspect, LONG index, void* aspect_info,
                                                DVTARGETDEVICE* target_device, HDC target_dc,
                                                LOGPALETTE** colours) = 0;
  virtual HRESULT STDMETHODCALLTYPE Freeze(DWORD aspect, LONG index, void* aspect_info, DWORD* freeze) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unfreeze(DWORD freeze) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* sink) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAdvise(DWORD* aspects, DWORD* advf, IAdviseSink** sink) = 0;
};
ZELVO_IID(IViewObject, "0000010D-0000-0000-C000-000000000046");

struct IViewObject2 : IViewObject {
  virtual HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* target_device,
                                              LPSIZEL size) = 0;
};
ZELVO_IID(IViewObject2, "00000127-0000-0000-C000-000000000046");
ZELVO_INTERFACE_PARENT(IViewObject2, IViewObject);

struct DVEXTENTINFO {
  ULONG cb;
  DWORD dwExtentMode;
  SIZEL sizelProposed;
};

// View status bits and hit test answers.
constexpr DWORD VIEWSTATUS_OPAQUE = 1;
constexpr DWORD VIEWSTATUS_SOLIDBKGND = 2;
constexpr DWORD HITRESULT_OUTSIDE = 0;
constexpr DWORD HITRESULT_TRANSPARENT = 1;
constexpr DWORD HITRESULT_CLOSE = 2;
constexpr DWORD HITRESULT_HIT = 3;

struct IViewObjectEx : IViewObject2 {
  virtual HRESULT STDMETHODCALLTYPE GetRect(DWORD aspect, LPRECTL rect) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetViewStatus(DWORD* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT location,
                                                  LONG close_hint, DWORD* hit) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT location,
                                                 LONG close_hint, DWORD* hit) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNaturalExtent(DWORD aspect, LONG index, DVTARGETDEVICE* target_device,
                                                     HDC target_dc, DVEXTENTINFO* info, LPSIZEL size) = 0;
};
ZELVO_IID(IViewObjectEx, "3AF24292-0C96-11CE-A0CF-00AA00600AB8");
ZELVO_INTERFACE_PARENT(IViewObjectEx, IViewObject2);

// ---------------------------------------------------------------------------------------------
// Persistence through property bags (streams and storages: platform/com/stream.h, storage.h).

struct IPersistPropertyBag : IPersist {
  virtual HRESULT STDMETHODCALLTYPE InitNew() = 0;
  virtual HRESULT STDMETHODCALLTYPE Load(IPropertyBag* bag, IErrorLog* log) = 0;
  virtual HRESULT STDMETHODCALLTYPE Save(IPropertyBag* bag, BOOL clear_dirty, BOOL save_all) = 0;
};
ZELVO_IID(IPersistPropertyBag, "37D84F60-42CB-11CE-8135-00AA004BB851");
ZELVO_INTERFACE_PARENT(IPersistPropertyBag, IPersist);

// ---------------------------------------------------------------------------------------------
// Property pages.

/// A counted array of GUIDs; the array is allocated with CoTaskMemAlloc and freed by the caller.
struct CAUUID {
  ULONG cElems;
  GUID* pElems;
};

/// The property pages (class identifiers) of an object.
struct ISpecifyPropertyPages : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) = 0;
};
ZELVO_IID(ISpecifyPropertyPages, "B196B28B-BAB4-101A-B69C-00AA00341D07");

/// What a page tells its frame about itself. The texts are allocated with CoTaskMemAlloc and
/// freed by the caller; size is the page's size in pixels.
struct PROPPAGEINFO {
  ULONG cb;
  LPOLESTR pszTitle;
  SIZE size;
  LPOLESTR pszDocString;
  LPOLESTR pszHelpFile;
  DWORD dwHelpContext;
};

// Status changes a page reports through IPropertyPageSite::OnStatusChange.
constexpr DWORD PROPPAGESTATUS_DIRTY = 0x1;
constexpr DWORD PROPPAGESTATUS_VALIDATE = 0x2;
constexpr DWORD PROPPAGESTATUS_CLEAN = 0x4;

/// The frame's side of a property page.
struct IPropertyPageSite : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* locale) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown** container) = 0;
  virtual HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* msg) = 0;
};
ZELVO_IID(IPropertyPageSite, "B196B28C-BAB4-101A-B69C-00AA00341D07");

/// A property page: created by class identifier, given its site and the objects it edits,
/// activated into a window of the frame, and asked to apply.
struct IPropertyPage : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) = 0;
  virtual HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL modal) = 0;
  virtual HRESULT STDMETHODCALLTYPE Deactivate() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) = 0;
  virtual HRESULT STDMETHODCALLTYPE Show(UINT command) = 0;
  virtual HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) = 0;
  /// S_OK when the page has changes not yet applied, S_FALSE otherwise.
  virtual HRESULT STDMETHODCALLTYPE IsPageDirty() = 0;
  virtual HRESULT STDMETHODCALLTYPE Apply() = 0;
  virtual HRESULT STDMETHODCALLTYPE Help(LPCOLESTR help_folder) = 0;
  virtual HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* msg) = 0;
};
ZELVO_IID(IPropertyPage, "B196B28D-BAB4-101A-B69C-00AA00341D07");

// ---------------------------------------------------------------------------------------------
// Printing an object.

struct PAGERANGE {
  LONG nFromPage;
  LONG nToPage;
};

struct PAGESET {
  ULONG cbStruct;
  BOOL fOddPages;
  BOOL fEvenPages;
  ULONG cPageRange;
  PAGERANGE rgPages[1];
};

// IPrint::Print flags.
constexpr DWORD PRINTFLAG_MAYBOTHERUSER = 1;
constexpr DWORD PRINTFLAG_PROMPTUSER = 2;
constexpr DWORD PRINTFLAG_USERMAYCHANGEPRINTER = 4;
constexpr DWORD PRINTFLAG_RECOMPOSETODEVICE = 8;
constexpr DWORD PRINTFLAG_DONTACTUALLYPRINT = 16;
constexpr DWORD PRINTFLAG_FORCEPROPERTIES = 32;
constexpr DWORD PRINTFLAG_PRINTTOFILE = 64;

/// Asked during a print job whether to go on: S_OK continues, S_FALSE stops.
struct IContinueCallback : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE FContinue() = 0;
  virtual HRESULT STDMETHODCALLTYPE FContinuePrinting(LONG pages_printed, LONG current_page,
                                                      LPOLESTR status) = 0;
};
ZELVO_IID(IContinueCallback, "B722BCCA-4E68-101B-A2BC-00AA00404770");

struct IPrint : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetInitialPageNum(LONG first_page) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPageInfo(LONG* first_page, LONG* pages) = 0;
  /// target_device and pages may be changed by the object when it asks the user.
  virtual HRESULT STDMETHODCALLTYPE Print(DWORD flags, DVTARGETDEVICE** target_device, PAGESET** pages,
                                          STGMEDIUM* options, IContinueCallback* callback, LONG first_page,
                                          LONG* pages_printed, LONG* last_page) = 0;
};
ZELVO_IID(IPrint, "B722BCC9-4E68-101B-A2BC-00AA00404770");

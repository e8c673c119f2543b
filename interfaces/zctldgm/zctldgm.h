// ZCTLDGMLib: the seven view controls, one per family of diagrams, and their property pages.
// A host creates a control, sets its properties and hands it a diagram through IZViewDiagram;
// the control reports what happens through _IZViewDiagramEvents. The library identifier and
// the frames' classes are in zgraphic_classes.h; the dispatch tables in zctldgm_dispatch.h.
//
// Conventions: booleans are automation booleans (VARIANT_TRUE is -1); colours are OLE colours;
// a getter with a null result pointer answers E_POINTER; interfaces handed out carry a
// reference for the caller and texts are new copies the caller frees.
#pragma once

#include "interfaces/zctldgm/zframe.h"
#include "interfaces/zctldgm/zgraphic_classes.h"
#include "interfaces/zio/zio.h"
#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/color.h"
#include "platform/com/font.h"
#include "platform/ui/ui_types.h"

constexpr CLSID CLSID_ZViewDgmTable = MakeGuid("0F097E65-CCE7-11D3-BF33-000021A36794");
constexpr CLSID CLSID_ZViewDgmActivity = MakeGuid("44B27106-CFFD-11D3-9D61-00002148F361");
constexpr CLSID CLSID_ZViewDgmFlowChart = MakeGuid("03DD2575-CD23-11D3-BF33-000021A36794");
constexpr CLSID CLSID_ZViewDgmSearch = MakeGuid("44B27108-CFFD-11D3-9D61-00002148F361");
constexpr CLSID CLSID_ZViewDgmFolder = MakeGuid("0D5B77E0-E1AA-4E72-9C8D-95FA896A3A5A");
constexpr CLSID CLSID_ZViewDgmHierarchical = MakeGuid("D1E67D07-BEC5-11D3-9D53-00002148F361");
constexpr CLSID CLSID_ZViewDgmMatrix = MakeGuid("9878B8E7-BB36-4935-81ED-CA4D3D3BDA03");

/// The property pages the controls name in ISpecifyPropertyPages.
constexpr CLSID CLSID_ZTblCellFormatPage = MakeGuid("9CBDFB27-2719-4905-9A91-7501B1F3905C");
constexpr CLSID CLSID_ZDgmSettingsPage = MakeGuid("EACA1F6D-259E-4547-8123-572E0B3CBD08");
constexpr CLSID CLSID_ZDgmObjectSettingsPage = MakeGuid("548337DF-85FA-41A6-A243-2F6ED88A3D37");

/// How a view draws its objects: the frame's style under its type library name.
enum ZViewStyles : int32_t {
  zlvViewSmall = 1,
  zlvViewLarge = 2,
  zlvViewShape = 3,
};
static_assert(zlvViewSmall == ZVIEWSTYLE_SMALL && zlvViewLarge == ZVIEWSTYLE_LARGE &&
              zlvViewShape == ZVIEWSTYLE_SHAPE);

/// A view control: its look, its switches, the diagram it shows and what it has laid out.
/// The switches' puts take the lowest bit of the value, but WithChild, which is set only by
/// VARIANT_TRUE itself.
struct IZViewDiagram : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_BackColor(OLE_COLOR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_BackColor(OLE_COLOR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FillColor(OLE_COLOR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_FillColor(OLE_COLOR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ForeColor(OLE_COLOR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ForeColor(OLE_COLOR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BorderColor(OLE_COLOR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_BorderColor(OLE_COLOR value) = 0;
  /// The font; null when the control has none.
  virtual HRESULT STDMETHODCALLTYPE get_Font(IFontDisp** value) = 0;
  /// Keeps a clone of the font.
  virtual HRESULT STDMETHODCALLTYPE put_Font(IFontDisp* value) = 0;
  /// Keeps the font itself.
  virtual HRESULT STDMETHODCALLTYPE putref_Font(IFontDisp* value) = 0;
  // The four colours as texts "#RRGGBB"; a put of fewer than 7 characters is E_INVALIDARG.
  virtual HRESULT STDMETHODCALLTYPE get_BgColor(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_BgColor(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FlColor(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_FlColor(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FgColor(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_FgColor(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrColor(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_BrColor(BSTR value) = 0;
  /// The frame's style.
  virtual HRESULT STDMETHODCALLTYPE get_Style(ZViewStyles* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Style(ZViewStyles value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Stretch(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Stretch(VARIANT_BOOL value) = 0;
  /// Per cent; any value is taken.
  virtual HRESULT STDMETHODCALLTYPE get_Zoom(LONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Zoom(LONG value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HiddenLevel(SHORT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_HiddenLevel(SHORT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_UsedPositions(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_UsedPositions(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MultiSelect(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_MultiSelect(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ReadOnly(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ReadOnly(VARIANT_BOOL value) = 0;
  /// The frame's grid visibility; S_FALSE, and nothing written, when the frame has no grid.
  virtual HRESULT STDMETHODCALLTYPE get_Grid(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Grid(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Icons(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Icons(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Hypertext(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Hypertext(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WithChild(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_WithChild(VARIANT_BOOL value) = 0;
  /// The address of the XML diagram document shown; a put loads it. Null when never set.
  virtual HRESULT STDMETHODCALLTYPE get_XmlUrl(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_XmlUrl(BSTR value) = 0;
  /// The diagram shown, or null.
  virtual HRESULT STDMETHODCALLTYPE get_Diagram(IZDiagram** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_Diagram(IZDiagram* value) = 0;
  /// The diagram objects drawn, and those selected; E_UNEXPECTED without a frame.
  virtual HRESULT STDMETHODCALLTYPE get_Objects(IZDgmObjects** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Selection(IZDgmObjects** value) = 0;
  /// The vision text the last XmlUrl read, or null.
  virtual HRESULT STDMETHODCALLTYPE get_Vision(BSTR* value) = 0;
  /// Lays the diagram out again at the next paint, which fires the Refresh event.
  virtual HRESULT STDMETHODCALLTYPE Refresh() = 0;
  /// The frame's interface riid (zframe.h); E_UNEXPECTED without a frame.
  virtual HRESULT STDMETHODCALLTYPE GetFrame(REFIID riid, void** frame) = 0;
  /// The size of the diagram as last laid out, in logical units.
  virtual HRESULT STDMETHODCALLTYPE get_DiagramWidth(LONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DiagramHeight(LONG* value) = 0;
};
ZELVO_IID(IZViewDiagram, "D1E67D03-BEC5-11D3-9D53-00002148F361");

/// The events of a view control, delivered through IDispatch::Invoke of the sink: 1 Close,
/// 2 ChangeSelection, 4 Refresh (Status, ViewDiagram), 3 Open (Status, DgmObject, MIME,
/// ViewDiagram), 5 NewDiagram (Status, NewDiagram, ViewDiagram). Status is a ZEventStatus
/// passed by reference that every sink in turn may change; the firing control reads it after
/// the last. Only a dispatch interface is advised for; a sink written here derives from this
/// declaration and is served from its dispatch table under the same identifier.
struct _IZViewDiagramEvents : IDispatch {
  /// The diagram shown has closed; a sink that keeps the status OK lets the view drop it.
  virtual HRESULT STDMETHODCALLTYPE Close(ZEventStatus* status, IZViewDiagram* view) = 0;
  virtual HRESULT STDMETHODCALLTYPE ChangeSelection(ZEventStatus* status, IZViewDiagram* view) = 0;
  /// The user asks to open an object; mime names the kind of view ("ZDgmRelations"), or null.
  virtual HRESULT STDMETHODCALLTYPE Open(ZEventStatus* status, IZDgmObject* object, BSTR mime,
                                         IZViewDiagram* view) = 0;
  /// The diagram has been laid out.
  virtual HRESULT STDMETHODCALLTYPE Refresh(ZEventStatus* status, IZViewDiagram* view) = 0;
  /// A command produced a diagram for the host to show.
  virtual HRESULT STDMETHODCALLTYPE NewDiagram(ZEventStatus* status, IZDiagram* diagram, IZViewDiagram* view) = 0;
};
ZELVO_IID(_IZViewDiagramEvents, "A74E65E4-AFE5-44F3-9E2E-DE85F3E05A4C");
/// The source interface sinks are advised for.
constexpr IID DIID__IZViewDiagramEvents = IidOf<_IZViewDiagramEvents>();

/// The scroll state of a view, answered by a control to QueryInterface: each pair is (x, y).
/// A null pair is E_POINTER.
struct IZViewScroll : IUnknown {
  /// One grid cell.
  virtual HRESULT STDMETHODCALLTYPE get_Line(POINT* line) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Line(POINT* line) = 0;
  /// The client area.
  virtual HRESULT STDMETHODCALLTYPE get_Page(POINT* page) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Page(POINT* page) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Position(POINT* position) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Position(POINT* position) = 0;
};
ZELVO_IID(IZViewScroll, "9AD9714C-7C19-4A3F-9F70-6A4973694258");

/// The commands of a view, as hosts, menus and keys ask for them.
enum ZViewCommand : int32_t {
  zlvCmdInsert = 1,
  zlvCmdDelete = 2,
  zlvCmdRestore = 3,
  zlvCmdUndo = 4,
  zlvCmdOpen = 5,
  zlvCmdOpenFolder = 6,
  zlvCmdOpenRelations = 7,
  zlvCmdViewSmall = 8,
  zlvCmdViewLarge = 9,
  zlvCmdViewShape = 10,
  zlvCmdViewIcons = 11,
  zlvCmdViewHypertext = 12,
  zlvCmdViewMultiSelect = 13,
  zlvCmdDgmFormat = 14,
  zlvCmdViewGrid = 15,
  zlvCmdViewStretch = 16,
  zlvCmdViewUsedPositions = 17,
  zlvCmdViewHidden = 18,
  zlvCmdProperties = 19,
  zlvCmdRename = 20,
  zlvCmdSelectAll = 21,
  zlvCmdInsertCells = 22,
  zlvCmdDeleteCells = 23,
  zlvCmdAltFlow = 24,
  zlvCmdAltText = 25,
  zlvCmdExpandAll = 26,
  zlvCmdCollapsedLoad = 27,
  zlvCmdCollapsedSave = 28,
  zlvCmdFolderUp = 29,
  zlvCmdWithChild = 30,
  zlvCmdApplyState = 31,
  zlvCmdPrint = 32,
  zlvCmdPrintPreview = 33,
  zlvCmdPrintPageSetup = 34,
  zlvCmdMergeObject = 35,
  zlvCmdFormat = 36,
  zlvCmdMigrar = 37,
  zlvCmdLock = 38,
  zlvCmdOrder = 39,
  zlvCmdSearch = 40,
  zlvCmdQueueHistory = 41,
};

/// The state of a command, flags combined: 0 unsupported, 1 supported but disabled, 3 enabled,
/// 7 enabled and checked.
enum ZViewUpdateCommand : int32_t {
  zlvUpdateCmdSupported = 1,
  zlvUpdateCmdEnabled = 2,
  zlvUpdateCmdLatched = 4,
  zlvUpdateCmdNinched = 8,
};

/// The commands of a view for its host's menus and toolbar.
struct IZViewCommand : IUnknown {
  /// Writes the command's ZViewUpdateCommand flags; E_POINTER for a null state.
  virtual HRESULT STDMETHODCALLTYPE UpdateCommand(ZViewCommand command, LONG* state) = 0;
  /// Runs the command and answers its result; E_NOTIMPL for a command the view does not run.
  virtual HRESULT STDMETHODCALLTYPE Command(ZViewCommand command) = 0;
};
ZELVO_IID(IZViewCommand, "5980D411-7080-4966-AFE5-A8D1FC2707DD");

// The view base of the seven view controls: the properties of IZViewDiagram, the attached
// diagram with its events and its server lock, the window's messages through a table of
// handlers each kind of view may replace, selection by mouse, hover, keys, the wheel, menus,
// tooltips and the settings store.
//
// The control class (view_control.h) derives from this class through its ComObject and
// supplies what belongs to the embeddable control: the window, the container's freeze, repaint
// and change notifications, the site and the event connection point.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/shared/zio_events.h"
#include "interfaces/zctldgm/zctldgm_dispatch.h"
#include "platform/com/bstr.h"
#include "platform/com/connection_points.h"
#include "platform/ui/ole.h"
#include "platform/ui/print.h"
#include "platform/ui/window.h"
#include "viewcontrols/src/view_helpers.h"
#include "viewcontrols/src/view_menu.h"

namespace zelvo::zctldgm {

class CZDiagramView;

/// A handler of one window message; it answers the message's result and may clear handled to
/// let the message go on to the default window procedure.
using ViewMessageHandler = LRESULT (*)(CZDiagramView& view, UINT message, WPARAM wparam, LPARAM lparam,
                                       BOOL& handled);

/// The behaviours one kind of view gives the base: the placement of the diagram's objects,
/// the handlers of nineteen window messages and the two target modes of its commands.
struct ViewHandlers {
  /// Places the diagram's objects into the frame (called by the paint when arrangement is
  /// pending, with the view's look selected into dc).
  HRESULT (*arrange_objects)(CZDiagramView& view, HDC dc);
  ViewMessageHandler on_create;           // WM_CREATE
  ViewMessageHandler on_destroy;          // WM_DESTROY
  ViewMessageHandler on_kill_focus;       // WM_KILLFOCUS
  ViewMessageHandler on_notify;           // WM_NOTIFY
  ViewMessageHandler on_lbutton_dblclk;   // WM_LBUTTONDBLCLK
  ViewMessageHandler on_lbutton_up;       // WM_LBUTTONUP
  ViewMessageHandler on_lbutton_down;     // WM_LBUTTONDOWN
  ViewMessageHandler on_mouse_move;       // WM_MOUSEMOVE
  ViewMessageHandler on_mouse_leave;      // WM_MOUSELEAVE
  ViewMessageHandler on_rbutton_up;       // WM_RBUTTONUP
  ViewMessageHandler on_char;             // WM_CHAR
  ViewMessageHandler on_key_down;         // WM_KEYDOWN
  ViewMessageHandler on_size;             // WM_SIZE
  ViewMessageHandler on_hscroll;          // WM_HSCROLL
  ViewMessageHandler on_vscroll;          // WM_VSCROLL
  ViewMessageHandler on_mouse_wheel;      // WM_MOUSEWHEEL
  ViewMessageHandler on_command;          // WM_COMMAND
  ViewMessageHandler on_timer;            // WM_TIMER
  ViewMessageHandler on_init_menu_popup;  // WM_INITMENUPOPUP
  /// How commands that insert find their object, and commands that create a new object (see
  /// CZDiagramView::GetCommandTarget).
  LONG insert_target_mode;
  LONG new_object_target_mode;
};

/// The base's own handlers; a kind of view copies them and replaces what it does otherwise.
const ViewHandlers& BaseViewHandlers();

/// The bits of a view's option word.
enum ViewOption : uint16_t {
  kOptionUsedPositions = 1u << 0,
  kOptionStretch = 1u << 1,
  /// The next paint places the objects anew; the mouse is ignored meanwhile.
  kOptionArrangePending = 1u << 2,
  kOptionMultiSelect = 1u << 3,
  kOptionReadOnly = 1u << 4,
  /// The press hit the only selected object: releasing without moving renames it.
  kOptionRenameOnRelease = 1u << 5,
  /// The collapsed objects are to be read from the diagram at the next arrangement.
  kOptionLoadCollapsed = 1u << 6,
  kOptionIcons = 1u << 7,
  kOptionHypertext = 1u << 8,
  kOptionWithChild = 1u << 9,
};

/// Draw modes the view hands graphic objects.
constexpr LONG kDrawNormal = 0;
constexpr LONG kDrawHot = 2;
constexpr LONG kDrawUnhot = 4;
/// SetHotObject's mode for a hyperlink: the hand cursor shows while it is hot.
constexpr LONG kHotHyperlink = 0x2000;
/// Hit-test masks: selectable objects, and objects a drag starts from.
constexpr LONG kHitSelectable = 2;
constexpr LONG kHitDraggable = 8;
/// The identifier of the lock renewal timer on the view's window.
constexpr UINT_PTR kRenewalTimerId = 1;
/// The data of an empty popup the view fills with templates when it opens ("TMP1").
constexpr ULONG_PTR kTemplateMenuData = 0x544D5031;
/// The first menu identifier of a template, and the string shown when there is none.
constexpr UINT kFirstTemplateCommand = 300;
constexpr UINT kNoTemplatesString = 124;

/// The timer period for a lock of timeout milliseconds: nine tenths, less one; 0 when that is
/// below one millisecond (no timer).
UINT RenewalPeriod(LONG timeout);

/// What one kind of view keeps beside the base (a column header window, an icon, ...); it goes
/// when the view is torn down, after the diagram is detached.
class ViewTypeState {
 public:
  virtual ~ViewTypeState() = default;
};

/// The print settings of a view, kept per kind of diagram and control: margins in hundredths
/// of a millimetre, the orientation (1 portrait, 2 landscape) and the paper size code.
struct PrintSettings {
  RECT margins{2500, 2500, 2500, 2500};
  LONG orientation = 1;
  LONG paper_size = DefaultPaperSize();  // the paper of the user's locale until one is stored
};

/// A value as a 32-bit integer, truncated toward zero and held within the type's range (a huge
/// zoom or resolution must not wrap a size or an extent around).
LONG SaturatedLong(double value);

/// A margin in hundredths of a millimetre as device pixels at dpi (the single-precision factors
/// 0.039 and 0.01 make 2500 at 600 dpi 584 pixels).
LONG PrintMarginPixels(int dpi, LONG margin);

/// The layout of a printed page in device pixels.
struct PageLayout {
  LONG margin_left, margin_top, margin_bottom;
  LONG used_width, used_height;
  LONG printable_width, page_height;
  LONG footer;
  bool activity;
};

class CZDiagramView : public DualImpl<IZViewDiagram>,
                      public IZViewCommand,
                      public IPrint,
                      public IDropTarget,
                      private IOEventTarget {
 public:
  CZDiagramView();
  CZDiagramView(const CZDiagramView&) = delete;
  CZDiagramView& operator=(const CZDiagramView&) = delete;

  // ---- IZViewDiagram
  HRESULT STDMETHODCALLTYPE get_BackColor(OLE_COLOR* value) override { return GetValue(back_, value); }
  HRESULT STDMETHODCALLTYPE put_BackColor(OLE_COLOR value) override { return PlainPut(DISPID_BACKCOLOR, &back_, value); }
  HRESULT STDMETHODCALLTYPE get_FillColor(OLE_COLOR* value) override { return GetValue(fill_, value); }
  HRESULT STDMETHODCALLTYPE put_FillColor(OLE_COLOR value) override { return PlainPut(DISPID_FILLCOLOR, &fill_, value); }
  HRESULT STDMETHODCALLTYPE get_ForeColor(OLE_COLOR* value) override { return GetValue(fore_, value); }
  HRESULT STDMETHODCALLTYPE put_ForeColor(OLE_COLOR value) override { return PlainPut(DISPID_FORECOLOR, &fore_, value); }
  HRESULT STDMETHODCALLTYPE get_BorderColor(OLE_COLOR* value) override { return GetValue(border_, value); }
  HRESULT STDMETHODCALLTYPE put_BorderColor(OLE_COLOR value) override {
    return PlainPut(DISPID_BORDERCOLOR, &border_, value);
  }
  HRESULT STDMETHODCALLTYPE get_Font(IFontDisp** value) override;
  HRESULT STDMETHODCALLTYPE put_Font(IFontDisp* value) override;
  HRESULT STDMETHODCALLTYPE putref_Font(IFontDisp* value) override;
  HRESULT STDMETHODCALLTYPE get_BgColor(BSTR* value) override { return GetColorText(DISPID_BACKCOLOR, value); }
  HRESULT STDMETHODCALLTYPE put_BgColor(BSTR value) override { return PutColorText(DISPID_BACKCOLOR, value); }
  HRESULT STDMETHODCALLTYPE get_FlColor(BSTR* value) override { return GetColorText(DISPID_FILLCOLOR, value); }
  HRESULT STDMETHODCALLTYPE put_FlColor(BSTR value) override { return PutColorText(DISPID_FILLCOLOR, value); }
  HRESULT STDMETHODCALLTYPE get_FgColor(BSTR* value) override { return GetColorText(DISPID_FORECOLOR, value); }
  HRESULT STDMETHODCALLTYPE put_FgColor(BSTR value) override { return PutColorText(DISPID_FORECOLOR, value); }
  HRESULT STDMETHODCALLTYPE get_BrColor(BSTR* value) override { return GetColorText(DISPID_BORDERCOLOR, value); }
  HRESULT STDMETHODCALLTYPE put_BrColor(BSTR value) override { return PutColorText(DISPID_BORDERCOLOR, value); }
  HRESULT STDMETHODCALLTYPE get_Style(ZViewStyles* value) override;
  HRESULT STDMETHODCALLTYPE put_Style(ZViewStyles value) override;
  HRESULT STDMETHODCALLTYPE get_Stretch(VARIANT_BOOL* value) override { return GetFlag(kOptionStretch, value); }
  HRESULT STDMETHODCALLTYPE put_Stretch(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_Zoom(LONG* value) override { return GetValue(zoom_, value); }
  HRESULT STDMETHODCALLTYPE put_Zoom(LONG value) override;
  HRESULT STDMETHODCALLTYPE get_HiddenLevel(SHORT* value) override { return GetValue(hidden_level_, value); }
  HRESULT STDMETHODCALLTYPE put_HiddenLevel(SHORT value) override;
  HRESULT STDMETHODCALLTYPE get_UsedPositions(VARIANT_BOOL* value) override {
    return GetFlag(kOptionUsedPositions, value);
  }
  HRESULT STDMETHODCALLTYPE put_UsedPositions(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_MultiSelect(VARIANT_BOOL* value) override { return GetFlag(kOptionMultiSelect, value); }
  HRESULT STDMETHODCALLTYPE put_MultiSelect(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_ReadOnly(VARIANT_BOOL* value) override { return GetFlag(kOptionReadOnly, value); }
  HRESULT STDMETHODCALLTYPE put_ReadOnly(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_Grid(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_Grid(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_Icons(VARIANT_BOOL* value) override { return GetFlag(kOptionIcons, value); }
  HRESULT STDMETHODCALLTYPE put_Icons(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_Hypertext(VARIANT_BOOL* value) override { return GetFlag(kOptionHypertext, value); }
  HRESULT STDMETHODCALLTYPE put_Hypertext(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_WithChild(VARIANT_BOOL* value) override { return GetFlag(kOptionWithChild, value); }
  HRESULT STDMETHODCALLTYPE put_WithChild(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_XmlUrl(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_XmlUrl(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Diagram(IZDiagram** value) override;
  HRESULT STDMETHODCALLTYPE putref_Diagram(IZDiagram* value) override;
  HRESULT STDMETHODCALLTYPE get_Objects(IZDgmObjects** value) override;
  HRESULT STDMETHODCALLTYPE get_Selection(IZDgmObjects** value) override;
  HRESULT STDMETHODCALLTYPE get_Vision(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE Refresh() override;
  HRESULT STDMETHODCALLTYPE GetFrame(REFIID riid, void** frame) override;
  HRESULT STDMETHODCALLTYPE get_DiagramWidth(LONG* value) override { return GetValue(diagram_width_, value); }
  HRESULT STDMETHODCALLTYPE get_DiagramHeight(LONG* value) override { return GetValue(diagram_height_, value); }

  // ---- IZViewCommand: the states and actions every kind of view shares; kinds of view answer
  // their own commands first, through their control.
  HRESULT STDMETHODCALLTYPE UpdateCommand(ZViewCommand command, LONG* state) override;
  HRESULT STDMETHODCALLTYPE Command(ZViewCommand command) override;

  // ---- IPrint: one page set, printed through the control's printer drawing.
  HRESULT STDMETHODCALLTYPE SetInitialPageNum(LONG first_page) override;
  HRESULT STDMETHODCALLTYPE GetPageInfo(LONG* first_page, LONG* pages) override;
  HRESULT STDMETHODCALLTYPE Print(DWORD flags, DVTARGETDEVICE** target_device, PAGESET** pages, STGMEDIUM* options,
                                  IContinueCallback* callback, LONG first_page, LONG* pages_printed,
                                  LONG* last_page) override;

  // ---- Drag and drop
  /// The effect a drag over the view starts with: none for data that is not a view; from this
  /// very view a move, or a copy with Ctrl; from another view a copy, or a move with Shift.
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;
  /// A view whose kind takes no drops answers no effect (the control asks its kind first).
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override;
  /// Takes the drop mark (the hot object) away.
  HRESULT STDMETHODCALLTYPE DragLeave() override;
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;
  /// The refusal rule: S_FALSE with no effect while the view is read-only (IsViewReadOnly),
  /// S_OK when it may take a drop; E_POINTER for a null effect.
  HRESULT CheckDropAllowed(DWORD* effect);
  /// Scrolls the view one line while a drag is at the screen point within the band of the
  /// drag-scroll inset along the client area's edges (up or down before left or right);
  /// nothing elsewhere, or with an inset of 0.
  void DragScroll(POINTL point);

  /// The view's window (also while it is being created), or null before it is activated.
  HWND ViewWindow() const {
    HWND window = ActiveWindowOfControl();
    return window ? window : creating_window_;
  }

  // ---- Operations the kinds of view, the drawing and the commands share.
  /// The part of construction common to every control: colours, font, zoom, options and the
  /// scroll state. Fails when the scroll state cannot be made.
  HRESULT InitView();
  /// The frame the view draws; kept for the view's life.
  void SetFrame(IZFrame* frame) { frame_ = frame; }
  void SetHandlers(const ViewHandlers* handlers) { handlers_ = handlers; }
  const ViewHandlers& handlers() const { return *handlers_; }
  void SetHelpContext(DWORD context) { help_context_ = context; }
  /// The state of the kind of view, kept for the view's life.
  void SetTypeState(std::unique_ptr<ViewTypeState> state) { type_state_ = std::move(state); }
  template <class S>
  S* TypeState() const {
    return dynamic_cast<S*>(type_state_.get());
  }

  /// Sets the arrangement-pending bit and asks for a repaint.
  HRESULT RequestArrange();
  /// True without a diagram, with ReadOnly set, or without events from the diagram (a diagram
  /// read from an XML document).
  bool IsViewReadOnly() const;
  /// The diagram object a command acts on: mode 1 the single selected object, mode 2 the root
  /// when nothing is selected, mode 3 either (the root for none or several), mode 0 none.
  /// S_FALSE with a null object when the mode finds none.
  HRESULT GetCommandTarget(LONG mode, IZDgmObject** target);
  /// Ends an in-place label edit; a failing end is shown, after which a box that stays open (a
  /// refused name, a failed write) has the keyboard again. True when no box is left open.
  bool EndInPlaceEdit();
  void SetHotObject(IZGraphicObject* object, LONG mode);
  void ClearHotObject();
  /// The visibility-filtered walks through the diagram's objects: S_FALSE and null at the end.
  HRESULT GetFirstParent(IZDgmObject* object, IZDgmObject** parent);
  HRESULT GetFirstVisibleChild(IZDgmObject* object, IZDgmObject** child);
  HRESULT GetNextVisibleSibling(IZDgmObject* object, IZDgmObject** sibling);
  HRESULT GetPrevVisibleSibling(IZDgmObject* object, IZDgmObject** sibling);
  /// Stores the property id under the view's settings key unless the view is read-only.
  HRESULT SaveSetting(DISPID id);
  /// Puts the stored settings for the kind of diagram into the view.
  void LoadSettings(IZDiagram* diagram);
  /// Shows the thread's error information for hr with the error dialog over the view.
  void ShowError(HRESULT hr);
  /// Fires a two-argument event (Status by reference, the view) to every sink.
  void FireViewEvent(DISPID id, LONG* status);
  void Fire_ChangeSelection(LONG* status) { FireViewEvent(2, status); }
  /// Fires Open for the object's diagram object with its Open text; answers the final status.
  HRESULT OpenObject(IZGraphicObject* object, LONG* status);
  /// Whether object counts as a hyperlink under the mouse.
  bool IsHyperlink(IZGraphicObject* object);

  // ---- Drawing.
  ViewLook Look() const { return ViewLook{back_, fore_, border_, fill_, font_.Get()}; }
  /// The zoom as a factor (Stretch fits the diagram into the page).
  double GetZoomFactor();
  /// Sets dc's mapping: zoom or stretch, with origin at the scroll position (or page origin when
  /// printing).
  HRESULT SetViewMapping(HDC dc, bool printing, const POINT* page_origin, LONG used_width, LONG used_height,
                         bool activity);
  /// The paint: arranges when pending, then draws the frame's objects.
  HRESULT OnDraw(HDC dc, const RECT& bounds, bool printing);
  virtual void UpdateScrollBars(SIZE client, SIZE diagram);
  virtual HRESULT DrawObjects(HDC dc, bool printing);
  virtual HRESULT GetScrollPosition(POINT* position);
  /// A point of the window in the view's logical units.
  POINT ToLogical(LPARAM lparam);
  /// A point of the screen (a drag's) in the view's logical units; unchanged without a window.
  POINT ScreenToLogical(POINTL point);
  /// The frame's object of layer under a logical point that answers mask, or null.
  ComPtr<IZGraphicObject> HitTest(LONG layer, POINT point, LONG mask);
  /// The frame's object list, or null.
  ComPtr<IZGraphicObjects> FrameObjects();
  /// The print command: the print dialog, then the diagram printed page by page. Without a
  /// diagram 0xC0400038 (raised).
  HRESULT PrintDiagram();
  /// The print preview command: the pages as the diagram prints them on the view's paper, one at
  /// a time; its "Imprimir..." closes it and runs the print command. Without a diagram
  /// 0xC0400038 (raised).
  HRESULT PreviewDiagram();
  /// The page setup command: margins, orientation and paper size of the view's printouts.
  /// Without a diagram 0xC0400038 (raised).
  HRESULT SetUpPage();
  /// The print settings under the view's settings key; the defaults are written there the first
  /// time. Without a diagram 0xC0400038 (raised).
  HRESULT ReadPrintSettings(PrintSettings* settings);
  HRESULT WritePrintSettings(const PrintSettings& settings);
  /// One scroll step of the bar (SB_HORZ, SB_VERT) for a scroll code; thumb is the message's
  /// 16-bit thumb position.
  void ScrollStep(int bar, WORD code, WORD thumb);
  /// Sets the scroll position as a step of the view's own (which moves the edit boxes itself);
  /// a put from outside ends an open edit and moves a box that stays open with the picture.
  void PutScrollPosition(POINT* position);
  /// The picture follows a scroll position put without a scroll step of the view's own (by the
  /// host, or moved back into range): the open edit boxes move with what they edit. The base's
  /// position is the picture's offset in pixels.
  virtual void FollowScrollPosition(POINT before, POINT after);
  /// The open in-place editor boxes among the view window's children.
  std::vector<HWND> InPlaceBoxes() const;
  /// Moves each open edit box to the place (in the window) that place gives for where it is.
  void MoveInPlaceBoxes(const std::function<POINT(POINT)>& place);
  /// Scrolls the least that shows all of rect (logical units), or its top left corner when it is
  /// larger than the window; top_inset pixels at the top of the window are covered (a header).
  void ScrollIntoView(const RECT& rect, LONG top_inset);

  // ---- The keyboard of a view that is a dialog's control.
  /// Whether the view is a control of a dialog (the objects dialog's panes): there it shows
  /// which object the keys act on with the focus cue, once the keyboard has moved the focus.
  bool IsDialogControl() const;
  /// The object the keys act on: the focus object, else the first selected object, else the
  /// first selectable one; null when the view shows none.
  ComPtr<IZGraphicObject> KeyFocusObject();

  // ---- Commands (view_commands.cpp)
  /// Whether the selection allows a command: 3 (enabled) or 1 (disabled). Always 1 without
  /// diagram or when read-only; otherwise mode 2 gives 3, mode 3 needs at most one selected
  /// object, mode 1 exactly one, mode 0 at least one.
  LONG GetSelectionState(LONG mode);
  /// Runs a menu identifier of the object-creation ranges: a new object of class k (150-189),
  /// import plug-in k (190-199), export plug-in k (200-209), a copy of template k (300-450).
  /// E_UNEXPECTED for another identifier.
  HRESULT RunCreationCommand(UINT id);
  /// Rewrites the HTML links of sources to the objects of targets; the last step of the link
  /// conversion (CZLinkConverter::Run).
  virtual HRESULT ConvertHtmlLinks(IZWorkspace* workspace, IZObjects* sources, IZObjects* targets);
  friend class ViewCommandRunner;

  /// The window's messages through the handler table; false for a message the view leaves to
  /// the control.
  bool ProcessViewMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);

  // ---- The base's handlers (the entries of BaseViewHandlers()).
  static HRESULT ArrangeNothing(CZDiagramView& view, HDC dc);
  static LRESULT OnCreate(CZDiagramView& view, UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled);
  static LRESULT OnDestroy(CZDiagramView& view, UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled);
  static LRESULT OnLoseHot(CZDiagramView& view, UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled);
  static LRESULT OnNothing(CZDiagramView& view, UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled);
  static LRESULT OnLButtonDblClk(CZDiagramView& view, UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled);
  static LRESULT OnLButtonUp(CZDiagramView& view, UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled);
  static LRESULT OnLButtonDown(CZDiagramView& view, UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled);
  static LRESULT OnMouseMove(CZDiagramView& view, UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled);
  static LRESULT OnRButtonUp(CZDiagramView& view, UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled);
  static LRESULT OnKeyDown(CZDiagramView& view, UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled);
  static LRESULT OnSize(CZDiagramView& view, UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled);
  static LRESULT OnScroll(CZDiagramView& view, UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled);
  static LRESULT OnMouseWheel(CZDiagramView& view, UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled);
  static LRESULT OnCommand(CZDiagramView& view, UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled);
  static LRESULT OnTimer(CZDiagramView& view, UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled);
  static LRESULT OnInitMenuPopup(CZDiagramView& view, UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled);

  // ---- State the kinds of view read and change.
  IZFrame* frame() const { return frame_.Get(); }
  IZDiagram* diagram() const { return diagram_.Get(); }
  uint16_t options() const { return options_; }
  bool HasOption(uint16_t bit) const { return (options_ & bit) != 0; }
  void SetOption(uint16_t bit, bool on) { options_ = static_cast<uint16_t>(on ? options_ | bit : options_ & ~bit); }
  SHORT hidden_level() const { return hidden_level_; }
  void SetDiagramSize(LONG width, LONG height) {
    diagram_width_ = width;
    diagram_height_ = height;
  }
  CZToolTip& tooltip() { return tooltip_; }
  IZViewScroll* scroll() const { return scroll_.Get(); }
  IZGraphicObject* hot_object() const { return hot_.Get(); }
  IZGraphicObject* focus_object() const { return focus_.Get(); }
  /// Makes object the focus object (null for none) without touching the selection.
  void SetFocusObject(IZGraphicObject* object) { focus_ = object; }
  LONG lock_token() const { return lock_token_; }
  /// The renewal timer running on the window (its identifier), 0 when none.
  UINT_PTR renewal_timer() const { return renewal_timer_; }
  /// The period of the renewal timer last asked for, 0 when none.
  UINT renewal_period() const { return renewal_period_; }
  bool band_active() const { return band_active_; }

 protected:
  virtual ~CZDiagramView();

  // ---- What the control provides.
  /// The control's window once its creation returned.
  virtual HWND ActiveWindowOfControl() const = 0;
  /// Marks the control as needing to be saved.
  virtual void MarkModified() = 0;
  virtual bool ContainerFrozeEvents() const = 0;
  /// Asks the container to repaint the control.
  virtual void RequestRepaint() = 0;
  /// Tells the advise sinks the content changed.
  virtual void NotifyDataChange() = 0;
  /// The connection point of _IZViewDiagramEvents.
  virtual ConnectionPoint& ViewEvents() = 0;
  virtual IOleClientSite* ViewSite() const = 0;
  virtual const CLSID& ViewClassId() const = 0;
  /// The control's controlling IUnknown.
  virtual IUnknown* ViewIdentity() = 0;
  /// Gives the control the keyboard focus.
  virtual void TakeFocus() = 0;
  /// Starts dragging the selection (drag and drop).
  virtual void StartDrag();
  /// The context menu for an object or for the view's target; null for none. The caller
  /// destroys it.
  virtual HMENU BuildObjectMenu(IZDgmObject* object) {
    context_menu_ = CZViewMenu(IsViewReadOnly());
    return context_menu_.BuildObjectMenu(object, static_cast<IZViewCommand*>(this));
  }
  virtual HMENU BuildViewMenu(IZDgmObject* target) {
    context_menu_ = CZViewMenu(IsViewReadOnly());
    return context_menu_.BuildViewMenu(target);
  }
  /// Fills an empty template popup with the templates of classes; answers how many.
  virtual int FillTemplateMenu(HMENU popup, IZWorkspace* workspace, IZObjects* classes) {
    ComPtr<IZObjects> templates;
    if (FAILED(CZViewMenu::ReadObjectTemplates(workspace, false, classes, templates.Out()))) return 0;
    (void)CZViewMenu::FillObjectMenu(popup, kFirstTemplateItem, templates.Get(), kMaxTemplateItems);
    const int filled = GetMenuItemCount(popup);
    return filled > 0 ? filled : 0;
  }
  /// Runs a menu identifier of the object-creation ranges (new object, import, export,
  /// template copy).
  virtual HRESULT RangeCommand(UINT id) { return RunCreationCommand(id); }

  /// The _IZIOEvents interface the control answers to QueryInterface.
  IDispatch* IOEventsInterface() { return &io_events_; }
  // ---- Context menus
  /// The builder of the menu of the last right click; it sets the states of the menu's items
  /// just before the menu shows.
  CZViewMenu context_menu_;

  /// Lets go of everything the view holds: the font, the scroll state, the frame, the diagram
  /// (unlocked, unadvised). The control calls it when it is destroyed.
  void TearDownView();

 private:
  template <class V>
  static HRESULT GetValue(const V& kept, V* value) {
    if (!value) return E_POINTER;
    *value = kept;
    return S_OK;
  }
  HRESULT GetFlag(uint16_t bit, VARIANT_BOOL* value) const {
    if (!value) return E_POINTER;
    *value = HasOption(bit) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT PlainPut(DISPID id, OLE_COLOR* kept, OLE_COLOR value);
  HRESULT PlainFlagPut(DISPID id, uint16_t bit, bool on);
  HRESULT LayoutFlagPut(DISPID id, uint16_t bit, bool on);
  // What follows a plain put's change (with the saving mark before it), and a layout put's.
  HRESULT AfterPlainPut(DISPID id);
  HRESULT AfterLayoutPut(DISPID id);
  HRESULT GetColorText(DISPID id, BSTR* value);
  HRESULT PutColorText(DISPID id, BSTR value);
  HRESULT KeepFont(IFontDisp* font, bool clone);
  IDispatch* SelfDispatch() { return static_cast<IZViewDiagram*>(this); }

  // Drawing and printing.
  HRESULT ArrangeIfPending(HDC dc);
  HRESULT DrawWithLook(HDC dc, bool printing);
  HRESULT PrintPages(HDC dc, const RECT& bounds);
  HRESULT PrintOnePage(HDC dc, POINT origin, const PageLayout& layout, const std::u16string& document, HFONT font,
                       HPEN pen, int number);
  HRESULT PrintSettingsKey(std::u16string* key);

  // Attachment.
  void Detach();
  void ReleaseTracked();
  /// Selects and focuses the graphic object of the renamed diagram object (the same object,
  /// else one with the same key), and forgets it.
  void SelectRenamed();
  /// The in-place editor's box told how its edit ended (ZIPEN_*).
  void OnInPlaceEditEnded(WORD outcome);
  void OnPositionPut(POINT before, POINT after);
  void Attach(IZDiagram* diagram);
  void RenewLock();
  void StartRenewalTimer(HWND window);
  void OnIOEvent(DISPID id, const EventArgs& args) override;
  IUnknown* EventOwner() override { return ViewIdentity(); }

  // Mouse helpers.
  void SelectRange(IZGraphicObject* hit);
  void StartBand(POINT corner);
  void UpdateBand(POINT corner);
  void DrawBand();
  /// The dotted focus cue around KeyFocusObject, while the view is a dialog's control with the
  /// keyboard and its window shows focus cues.
  void DrawFocusCue(HDC dc);
  void EndBand();
  void RedrawObject(IZGraphicObject* object, LONG mode);
  void RunKeyCommand(ZViewCommand command);
  void ShowHelp();
  void ShowContextMenu(LPARAM lparam, WPARAM wparam);
  void FillTemplatePopup(HMENU popup);
  LRESULT OnSetCursor(LPARAM lparam, bool* handled);

  const ViewHandlers* handlers_;
  // The window during its WM_CREATE, before the control knows it.
  HWND creating_window_ = nullptr;
  OLE_COLOR back_ = 0;
  OLE_COLOR fill_ = 0;
  OLE_COLOR fore_ = 0;
  OLE_COLOR border_ = 0;
  ComPtr<IFontDisp> font_;
  LONG zoom_ = 100;
  SHORT hidden_level_ = 0;
  uint16_t options_ = 0;
  LONG diagram_width_ = 0;
  LONG diagram_height_ = 0;
  Bstr xml_url_;
  Bstr vision_;
  ComPtr<IZFrame> frame_;
  ComPtr<IZViewScroll> scroll_;
  bool putting_position_ = false;  // the view itself sets the scroll position
  CZToolTip tooltip_;
  CZPaintBuffer paint_buffer_;
  DWORD help_context_ = 0;
  ComPtr<IZGraphicObject> hot_;
  ComPtr<IZGraphicObject> focus_;
  ComPtr<IZInPlaceEdit> editing_;
  // The diagram object last handed to the in-place editor: the next arrangement selects and
  // focuses its new graphic object, so that the next key or rename goes on from it. A press in
  // the view forgets it.
  ComPtr<IZDgmObject> renamed_;
  // An arrangement is running: what it ends selects the renamed object after it, not before.
  bool arranging_ = false;
  bool band_active_ = false;
  bool band_allowed_ = true;
  // Whether the left button went down in the view and has not come up (a press at (0, 0)
  // counts as one).
  bool pressed_ = false;
  POINT press_{};
  POINT band_corner_{};
  HCURSOR hand_cursor_ = nullptr;
  // Whether a hyperlink is hot: the view then shows the hand for its own window, through
  // WM_SETCURSOR; the class cursor of the views never changes.
  bool hand_shown_ = false;

  std::unique_ptr<ViewTypeState> type_state_;
  ComPtr<IZDiagram> diagram_;
  ComPtr<IOEventSink> sink_;
  IOEventInterface io_events_{this};
  DWORD advise_cookie_ = 0;
  LONG lock_token_ = 0;
  UINT_PTR renewal_timer_ = 0;
  UINT renewal_period_ = 0;
  // The wheel's 32-bit scroll target while it asks the vertical scroll handler for it.
  std::optional<LONG> wheel_target_;
};

}  // namespace zelvo::zctldgm

/// The view base implements IZViewDiagram (with its IDispatch) for the controls that list it.
template <class T>
struct InterfaceImplOf<T, IZViewDiagram> {
  using type = zelvo::zctldgm::CZDiagramView;
};

/*
 * Runs the behaviour that diagram views share: property puts, attachment to a diagram, and mouse,
 * keyboard, scroll and menu handling. Window messages pass through a table of handler pointers,
 * and the mouse handlers turn their points into logical ones, hit-test the frame and change the
 * selection there. Layout changes do no arranging on the spot: they set a pending option and ask
 * for a repaint, and button and move handlers skip hit tests while it is set. Attaching a diagram
 * loads its settings, then advises for events, then takes a lock renewed by a timer; detaching
 * kills the timer, unlocks and unadvises before letting the diagram go.
 */
#include "viewcontrols/src/diagram_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "common/shared/zshared.h"
#include "interfaces/zcontrol/zdialog.h"
#include "interfaces/zxmldgm/zdgm_node.h"
#include "platform/com/color.h"
#include "platform/com/font.h"
#include "platform/com/variant.h"
#include "platform/sys/module.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/drag_drop.h"
#include "platform/ui/menus.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell.h"
#include "viewcontrols/src/view_settings.h"

namespace zelvo::zctldgm {

namespace {

// InitView ands the options with this mask, then ors in the second. Bits 0, 1, 4, 5, 8 and 9 end
// up clear, bits 2, 3, 6 and 7 set, and bits 10 to 15 keep what they had: 0x0000 becomes 0x00CC
// and 0xFFFF becomes 0xFCCC.
constexpr uint16_t kInitialOptionsKept = 0xFCCC;
constexpr uint16_t kInitialOptionsSet = 0x00CC;
constexpr float kRenewalShare = 0.9f;

// The font a new view draws with: Arial, 8 points, normal weight, character set 1.
HRESULT MakeDefaultFont(ComPtr<IFontDisp>* font) {
  FONTDESC desc{};
  desc.cbSizeofstruct = sizeof(desc);
  desc.lpstrName = const_cast<LPOLESTR>(u"Arial");
  // A currency value counts ten-thousandths, so 80000 is 8.0000 points.
  desc.cySize.int64 = 80000;
  desc.sWeight = 400;
  desc.sCharset = 1;
  return OleCreateFontIndirect(&desc, IidOf<IFontDisp>(), font->OutVoid());
}

// A hexadecimal digit of either case; -1 for another character.
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// A failed query counts as not selected, so callers need no error path of their own.
bool Selected(IZGraphicObject* object) {
  VARIANT_BOOL selected = VARIANT_FALSE;
  return SUCCEEDED(object->get_Selected(&selected)) && selected != VARIANT_FALSE;
}

// COM identity: two interface pointers to one object may differ, but asking the object for
// IUnknown gives the same pointer each time. A null equals just another null.
bool SameObject(IUnknown* a, IUnknown* b) {
  if (!a || !b) return a == b;
  ComPtr<IUnknown> first, second;
  a->QueryInterface(IidOf<IUnknown>(), first.OutVoid());
  b->QueryInterface(IidOf<IUnknown>(), second.OutVoid());
  return first.Get() == second.Get();
}

// The menu identifiers of the context menus and the commands they run.
struct MenuCommand {
  UINT id;
  ZViewCommand command;
};
// OnCommand searches this table by identifier. The numbering has gaps (32773, 32787 and 32793),
// and an identifier that is neither here nor in a creation range ends as an error message, so a
// new menu item needs its entry here.
constexpr MenuCommand kMenuCommands[] = {
    {32771, zlvCmdInsert},         {32772, zlvCmdDelete},        {32774, zlvCmdRename},
    {32775, zlvCmdProperties},     {32776, zlvCmdViewLarge},     {32777, zlvCmdViewSmall},
    {32778, zlvCmdViewShape},      {32779, zlvCmdViewGrid},      {32780, zlvCmdDgmFormat},
    {32781, zlvCmdRestore},        {32782, zlvCmdUndo},          {32783, zlvCmdOpen},
    {32784, zlvCmdOpenFolder},     {32785, zlvCmdOpenRelations}, {32786, zlvCmdApplyState},
    {32788, zlvCmdPrint},          {32789, zlvCmdMergeObject},   {32790, zlvCmdFormat},
    {32791, zlvCmdLock},           {32792, zlvCmdPrintPageSetup}, {32794, zlvCmdMigrar},
    {32795, zlvCmdQueueHistory},   {32796, zlvCmdOrder},         {32797, zlvCmdSearch},
};

// Notifications a parent reflects back to its child control, at their base value plus this.
constexpr UINT kReflectedBase = 0x2000;
// Takes the base off and looks for the plain message in the list: 0x2111 is 0x2000 plus WM_COMMAND
// (0x0111), so it is reflected.
bool IsReflected(UINT message) {
  static constexpr UINT kReflected[] = {WM_DRAWITEM,       WM_MEASUREITEM,     WM_DELETEITEM,
                                        WM_COMPAREITEM,    WM_VKEYTOITEM,      WM_CHARTOITEM,
                                        WM_NOTIFY,         WM_COMMAND,         WM_HSCROLL,
                                        WM_VSCROLL,        WM_CTLCOLORMSGBOX,  WM_CTLCOLOREDIT,
                                        WM_CTLCOLORLISTBOX, WM_CTLCOLORBTN,    WM_CTLCOLORDLG,
                                        WM_CTLCOLORSCROLLBAR, WM_CTLCOLORSTATIC, WM_PARENTNOTIFY};
  // Without this test the unsigned subtraction below would wrap round for small messages.
  if (message < kReflectedBase) return false;
  return std::find(std::begin(kReflected), std::end(kReflected), message - kReflectedBase) != std::end(kReflected);
}

// The identifiers of the object-creation ranges: new object of a class, import plug-in,
// export plug-in, copy of a template.
bool InCreationRange(UINT id) {
  // Both ends of each range belong to it: 209 and 300 are in, 210 and 299 are out.
  return (id >= 150 && id <= 209) || (id >= 300 && id <= 450);
}

}  // namespace

// Turns a lock's timeout in milliseconds into the period of its renewal timer, short enough that a
// tick comes before the lock runs out. Zero means that no timer is to run.
UINT RenewalPeriod(LONG timeout) {
  // Nine tenths, the factor in single precision and the product in double (so that 300000
  // gives 269999.99..., not a rounded 270000), truncated toward zero, less one millisecond.
  const LONG share = static_cast<LONG>(static_cast<double>(timeout) * static_cast<double>(kRenewalShare));
  // A timeout of 300000 gives a share of 269999 and a period of 269998. A timeout of 3 gives 2.7,
  // cut to 2, and so a period of 1, the shortest; 2 gives 1 and then 0, and a negative timeout
  // also ends as 0.
  const LONG period = share - 1;
  return period >= 1 ? static_cast<UINT>(period) : 0;
}

// The table is built once, on the first call, and shared by the views that point to it, so it must
// stay constant. An entry left null sends its message on to the default handling.
const ViewHandlers& BaseViewHandlers() {
  using V = CZDiagramView;
  static const ViewHandlers kBase{
      .arrange_objects = &V::ArrangeNothing,
      .on_create = &V::OnCreate,
      .on_destroy = &V::OnDestroy,
      .on_kill_focus = &V::OnLoseHot,
      .on_notify = &V::OnNothing,
      .on_lbutton_dblclk = &V::OnLButtonDblClk,
      .on_lbutton_up = &V::OnLButtonUp,
      .on_lbutton_down = &V::OnLButtonDown,
      .on_mouse_move = &V::OnMouseMove,
      .on_mouse_leave = &V::OnLoseHot,
      .on_rbutton_up = &V::OnRButtonUp,
      .on_char = &V::OnNothing,
      .on_key_down = &V::OnKeyDown,
      .on_size = &V::OnSize,
      .on_hscroll = &V::OnScroll,
      .on_vscroll = &V::OnScroll,
      .on_mouse_wheel = &V::OnMouseWheel,
      .on_command = &V::OnCommand,
      .on_timer = &V::OnTimer,
      .on_init_menu_popup = &V::OnInitMenuPopup,
      .insert_target_mode = 0,
      .new_object_target_mode = 0,
  };
  return kBase;
}

// ProcessViewMessage reads the table without a null test, so the pointer has to be valid from
// construction on.
CZDiagramView::CZDiagramView() : handlers_(&BaseViewHandlers()) {}

// The control tears the view down (TearDownView) while it can still answer for its window.
CZDiagramView::~CZDiagramView() = default;

void CZDiagramView::TearDownView() {
  font_ = nullptr;
  // The host may keep the scroll state after the view is gone.
  if (scroll_) static_cast<CZViewScroll*>(scroll_.Get())->SetPositionHandler(nullptr);
  scroll_ = nullptr;
  // Runs while the window can still be reached, because the renewal timer is killed through it.
  Detach();
  // Detach returns before it reaches the sink when no diagram is attached, so the sink is cut here
  // too.
  if (sink_) sink_->Detach();
  sink_ = nullptr;
  frame_ = nullptr;
  tooltip_.Destroy();
  type_state_.reset();
}

// Gives the view its starting state and makes the two objects it depends on, the font and the
// scroll state. On a failure it returns at once, with the members after that point not set up.
HRESULT CZDiagramView::InitView() {
  // These are the plain RGB values of the moment, not the indexes of system colours, so the four
  // members do not change by themselves with the user's colour scheme.
  back_ = GetSysColor(COLOR_WINDOW);
  fill_ = GetSysColor(COLOR_ACTIVECAPTION);
  fore_ = GetSysColor(COLOR_WINDOWTEXT);
  border_ = GetSysColor(COLOR_WINDOWTEXT);
  HRESULT hr = MakeDefaultFont(&font_);
  if (FAILED(hr)) return hr;
  options_ = static_cast<uint16_t>((options_ & kInitialOptionsKept) | kInitialOptionsSet);
  diagram_width_ = diagram_height_ = 0;
  hidden_level_ = 0;
  band_corner_ = press_ = POINT{};
  pressed_ = band_active_ = false;
  zoom_ = 100;
  band_allowed_ = true;
  // A shared system cursor: it is not owned by the view and must not be destroyed.
  hand_cursor_ = LoadCursorW(nullptr, IDC_HAND);
  ComPtr<CZViewScroll> scroll;
  hr = CZViewScroll::Create(&scroll);
  if (FAILED(hr)) return hr;
  // The host may move the view's picture through the scroll state itself: an open edit box then
  // goes as for a scroll step.
  scroll->SetPositionHandler([this](POINT before, POINT after) { OnPositionPut(before, after); });
  scroll_ = scroll.Get();
  return S_OK;
}

// ---- Property puts.

HRESULT CZDiagramView::AfterPlainPut(DISPID id) {
  // While the container has events frozen the put still repaints and notifies, but the value is
  // not written to the stored settings.
  if (!ContainerFrozeEvents()) SaveSetting(id);
  RequestRepaint();
  NotifyDataChange();
  return S_OK;
}

// The last steps of a put that moves or resizes objects. Refresh comes before the repaint request
// so that the pending mark is set by then. Unlike a plain put, this stores the setting whether or
// not events are frozen.
HRESULT CZDiagramView::AfterLayoutPut(DISPID id) {
  Refresh();
  MarkModified();
  SaveSetting(id);
  RequestRepaint();
  NotifyDataChange();
  return S_OK;
}

// The pointer names the member to overwrite, which lets the colour puts share one body. No new
// arrangement is asked for, since a colour changes no positions.
HRESULT CZDiagramView::PlainPut(DISPID id, OLE_COLOR* kept, OLE_COLOR value) {
  MarkModified();
  *kept = value;
  return AfterPlainPut(id);
}

HRESULT CZDiagramView::PlainFlagPut(DISPID id, uint16_t bit, bool on) {
  MarkModified();
  SetOption(bit, on);
  return AfterPlainPut(id);
}

HRESULT CZDiagramView::LayoutFlagPut(DISPID id, uint16_t bit, bool on) {
  SetOption(bit, on);
  return AfterLayoutPut(id);
}

// The flag puts test the lowest bit: VARIANT_TRUE is -1, with all bits set, and a caller's plain 1
// also counts as true, while 2 counts as false.
HRESULT CZDiagramView::put_Stretch(VARIANT_BOOL value) { return PlainFlagPut(2, kOptionStretch, value & 1); }
HRESULT CZDiagramView::put_MultiSelect(VARIANT_BOOL value) { return PlainFlagPut(6, kOptionMultiSelect, value & 1); }
HRESULT CZDiagramView::put_ReadOnly(VARIANT_BOOL value) { return PlainFlagPut(7, kOptionReadOnly, value & 1); }
HRESULT CZDiagramView::put_Hypertext(VARIANT_BOOL value) { return PlainFlagPut(10, kOptionHypertext, value & 1); }
HRESULT CZDiagramView::put_UsedPositions(VARIANT_BOOL value) {
  return LayoutFlagPut(5, kOptionUsedPositions, value & 1);
}
HRESULT CZDiagramView::put_Icons(VARIANT_BOOL value) { return LayoutFlagPut(9, kOptionIcons, value & 1); }
// Compared with VARIANT_TRUE itself: -1 switches the option on, and a plain 1 switches it off,
// unlike in the puts that test the lowest bit.
HRESULT CZDiagramView::put_WithChild(VARIANT_BOOL value) {
  return LayoutFlagPut(11, kOptionWithChild, value == VARIANT_TRUE);
}

// An object is shown when its own level is not above this one, so a higher value shows more: with
// 2, levels 0 to 2 are shown and 3 is not.
HRESULT CZDiagramView::put_HiddenLevel(SHORT value) {
  hidden_level_ = value;
  return AfterLayoutPut(4);
}

// The style lives in the frame, not in the view, so without a frame there is nothing to answer.
// The local starts at zero, which is what the caller sees if the frame fails without writing.
HRESULT CZDiagramView::get_Style(ZViewStyles* value) {
  if (!value) return E_POINTER;
  if (!frame_) return E_UNEXPECTED;
  LONG style = 0;
  HRESULT hr = frame_->get_Style(&style);
  *value = static_cast<ZViewStyles>(style);
  return hr;
}

HRESULT CZDiagramView::put_Style(ZViewStyles value) {
  if (frame_) frame_->put_Style(value);
  return AfterLayoutPut(1);
}

HRESULT CZDiagramView::put_Zoom(LONG value) {
  // A zoom below 1 per cent would give an empty viewport and a printed cell of no width.
  if (value < 1) return E_INVALIDARG;
  // An open edit ends as for a scroll step; a box that refuses its name stays over its label.
  EndInPlaceEdit();
  // Taken before zoom_ changes; the ratio of the new factor to this one is what moves the open
  // boxes.
  const double factor_before = GetZoomFactor();
  POINT origin{};
  GetScrollPosition(&origin);
  zoom_ = value;
  // The boxes grow away from the drawing's origin with the picture, the position held; the
  // scroll bars' update then moves them with a position it brings back into range.
  const double ratio = factor_before > 0 ? GetZoomFactor() / factor_before : 1;
  MoveInPlaceBoxes([&](POINT at) {
    // Adding the scroll origin gives the place in the whole drawing, which is scaled and then
    // brought back to the window. A box at 30 with the origin at 50 and a ratio of 2 goes to (30 +
    // 50) * 2 - 50 = 110.
    return POINT{static_cast<LONG>(std::lround((at.x + origin.x) * ratio)) - origin.x,
                 static_cast<LONG>(std::lround((at.y + origin.y) * ratio)) - origin.y};
  });
  RECT client{};
  // Without a window the client size stays 0 by 0.
  if (HWND window = ViewWindow()) GetClientRect(window, &client);
  UpdateScrollBars(SIZE{client.right, client.bottom}, SIZE{diagram_width_, diagram_height_});
  // No arrangement is asked for here: the logical positions stay as they are, and the factor
  // scales them into pixels.
  MarkModified();
  SaveSetting(3);
  RequestRepaint();
  NotifyDataChange();
  return S_OK;
}

HRESULT CZDiagramView::get_Font(IFontDisp** value) {
  if (!value) return E_POINTER;
  return font_.CopyTo(value);
}

// Takes a font either as a private copy or as the caller's own object. The member is replaced only
// after each step that can fail has succeeded, so an error leaves the old font in use.
HRESULT CZDiagramView::KeepFont(IFontDisp* font, bool clone) {
  // A font that is no font is refused, and the view keeps drawing with the one it has.
  ComPtr<IFont> as_font;
  if (!font || FAILED(font->QueryInterface(IidOf<IFont>(), as_font.OutVoid()))) return E_INVALIDARG;
  ComPtr<IFontDisp> kept;
  if (clone) {
    // With a clone, what the caller later does to its font object does not reach the view.
    ComPtr<IFont> copy;
    HRESULT hr = as_font->Clone(copy.Out());
    if (FAILED(hr)) return hr;
    hr = copy->QueryInterface(IidOf<IFontDisp>(), kept.OutVoid());
    if (FAILED(hr)) return hr;
  } else {
    // By reference the object is shared, so a change made to it elsewhere also changes the font
    // the view draws with.
    kept = font;
  }
  // Another font can change the size of the labels, so the objects have to be laid out again, not
  // just repainted.
  Refresh();
  font_ = std::move(kept);
  MarkModified();
  return AfterPlainPut(DISPID_FONT);
}

// The two puts differ as COM prescribes: put takes the font by value, as a clone, and putref takes
// the object itself.
HRESULT CZDiagramView::put_Font(IFontDisp* value) { return KeepFont(value, true); }
HRESULT CZDiagramView::putref_Font(IFontDisp* value) { return KeepFont(value, false); }

// Gives a colour as a number sign and six hexadecimal digits, red first. An identifier other than
// the three listed reads the border colour.
HRESULT CZDiagramView::GetColorText(DISPID id, BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  OLE_COLOR colour = 0;
  switch (id) {
    case DISPID_BACKCOLOR: colour = back_; break;
    case DISPID_FILLCOLOR: colour = fill_; break;
    case DISPID_FORECOLOR: colour = fore_; break;
    default: colour = border_; break;
  }
  COLORREF rgb = 0;
  // A colour may be an index of a system colour; this resolves it to the RGB value in force now.
  HRESULT hr = OleTranslateColor(colour, nullptr, &rgb);
  if (FAILED(hr)) return hr;
  // Seven characters and the terminating zero. Red 255, green 128, blue 0 gives #FF8000.
  char text[8];
  snprintf(text, sizeof(text), "#%.2X%.2X%.2X", GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
  // The text is plain ASCII, so widening it character by character is exact; the terminator is
  // left out of the copy.
  std::u16string wide(text, text + 7);
  *value = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  return *value ? S_OK : E_OUTOFMEMORY;
}

HRESULT CZDiagramView::PutColorText(DISPID id, BSTR value) {
  // The first character is not looked at; three pairs of hexadecimal digits follow, and the
  // rest is ignored.
  if (!value || SysStringLen(value) < 7) return E_INVALIDARG;
  int bytes[3];
  // The pairs start at characters 1, 3 and 5, so the last index read is 6, which is why at least
  // seven characters are required. The text is checked to the end before a colour is put.
  for (int i = 0; i < 3; ++i) {
    const int high = HexDigit(value[1 + 2 * i]);
    const int low = HexDigit(value[2 + 2 * i]);
    if (high < 0 || low < 0) return E_INVALIDARG;
    bytes[i] = high * 16 + low;
  }
  // #FF8000 gives the bytes 255, 128 and 0. RGB puts red in the lowest byte, so the value is
  // 0x000080FF.
  const OLE_COLOR colour = RGB(bytes[0], bytes[1], bytes[2]);
  // Goes through the ordinary puts, so that storing, repainting and notifying happen as for a
  // numeric colour.
  switch (id) {
    case DISPID_BACKCOLOR: return put_BackColor(colour);
    case DISPID_FILLCOLOR: return put_FillColor(colour);
    case DISPID_FORECOLOR: return put_ForeColor(colour);
    default: return put_BorderColor(colour);
  }
}

// S_FALSE means that there is no frame or that it has no grid; the caller's value is then left
// unwritten.
HRESULT CZDiagramView::get_Grid(VARIANT_BOOL* value) {
  if (!value) return E_POINTER;
  ComPtr<IZGrid> grid;
  if (!frame_ || FAILED(frame_->QueryInterface(IidOf<IZGrid>(), grid.OutVoid()))) return S_FALSE;
  return grid->get_Visible(value);
}

HRESULT CZDiagramView::put_Grid(VARIANT_BOOL value) {
  ComPtr<IZGrid> grid;
  if (!frame_ || FAILED(frame_->QueryInterface(IidOf<IZGrid>(), grid.OutVoid()))) return S_FALSE;
  // A diagram whose layout asks for grid lines shows them whatever the view is told.
  ComPtr<IZDiagramLayout> layout;
  if (diagram_ && SUCCEEDED(diagram_->QueryInterface(IidOf<IZDiagramLayout>(), layout.OutVoid()))) {
    VARIANT_BOOL horizontal = VARIANT_FALSE, vertical = VARIANT_FALSE;
    // Both answers start as false, so a getter that fails counts as a layout that asks for no
    // lines in that direction.
    layout->get_HorizontalGrid(&horizontal);
    layout->get_VerticalGrid(&vertical);
    if (horizontal == VARIANT_TRUE || vertical == VARIANT_TRUE) {
      // Each direction is passed on as the layout gave it: a layout that asks just for horizontal
      // lines gets no vertical ones. The return comes before the save, so the layout's wish is not
      // stored as the view's own setting.
      grid->put_HorizontalLines(horizontal);
      grid->put_VerticalLines(vertical);
      grid->put_Visible(VARIANT_TRUE);
      return S_OK;
    }
  }
  // The view's own grid has lines in both directions; the caller's value decides whether they are
  // visible.
  grid->put_HorizontalLines(VARIANT_TRUE);
  grid->put_VerticalLines(VARIANT_TRUE);
  grid->put_Visible(value);
  MarkModified();
  SaveSetting(8);
  RequestRepaint();
  NotifyDataChange();
  return S_OK;
}

// The frame doubles as the collection of graphic objects, and that collection hands out the
// diagram objects behind them.
HRESULT CZDiagramView::get_Objects(IZDgmObjects** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!frame_) return E_UNEXPECTED;
  ComPtr<IZGraphicObjects> objects;
  HRESULT hr = frame_->QueryInterface(IidOf<IZGraphicObjects>(), objects.OutVoid());
  if (FAILED(hr)) return hr;
  return objects->get_DgmObjects(value);
}

HRESULT CZDiagramView::get_Selection(IZDgmObjects** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!frame_) return E_UNEXPECTED;
  ComPtr<IZGraphicObjects> selection;
  HRESULT hr = frame_->get_Selection(selection.Out());
  if (FAILED(hr)) return hr;
  return selection->get_DgmObjects(value);
}

HRESULT CZDiagramView::get_Vision(BSTR* value) {
  if (!value) return E_POINTER;
  *value = vision_.Copy();
  return S_OK;
}

HRESULT CZDiagramView::get_XmlUrl(BSTR* value) {
  if (!value) return E_POINTER;
  *value = xml_url_.Copy();
  return S_OK;
}

// Arranges nothing by itself; it marks the layout as out of date and returns.
HRESULT CZDiagramView::Refresh() { return RequestArrange(); }

HRESULT CZDiagramView::GetFrame(REFIID riid, void** frame) {
  if (!frame) return E_POINTER;
  *frame = nullptr;
  if (!frame_) return E_UNEXPECTED;
  return frame_->QueryInterface(riid, frame);
}

// ---- Attachment.

HRESULT CZDiagramView::get_Diagram(IZDiagram** value) {
  if (!value) return E_POINTER;
  return diagram_.CopyTo(value);
}

// Null just detaches. Putting the diagram that is already attached detaches it and attaches it
// again, with a new sink and a new lock. No arrangement is asked for here; put_XmlUrl does that
// after its call.
HRESULT CZDiagramView::putref_Diagram(IZDiagram* value) {
  Detach();
  if (value) Attach(value);
  return S_OK;
}

// Drops the pointers to objects of the present arrangement. The hot object is let go without the
// redraw that ClearHotObject does.
void CZDiagramView::ReleaseTracked() {
  hand_shown_ = false;
  hot_ = nullptr;
  focus_ = nullptr;
  renamed_ = nullptr;
}

// Selects the object whose name was edited, found again among the graphic objects of the present
// arrangement. It must be called once that arrangement is in place.
void CZDiagramView::SelectRenamed() {
  // Moved out first, so that the request is used up even when nothing is found and a second call
  // does nothing.
  ComPtr<IZDgmObject> renamed = std::move(renamed_);
  ComPtr<IZGraphicObjects> objects = FrameObjects();
  LONG count = 0;
  if (!renamed || !objects || FAILED(objects->get_Count(&count))) return;
  ComPtr<IUnknown> identity;
  Bstr key;
  if (FAILED(renamed->QueryInterface(IidOf<IUnknown>(), identity.OutVoid())) ||
      FAILED(renamed->get_Key(key.Out())))
    return;
  ComPtr<IZGraphicObject> found;
  // The search goes on after a match by key, because a later match by identity is the surer one
  // and replaces it; an identity match ends the loop.
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZGraphicObject> object;
    ComPtr<IZDgmObject> dgm;
    ComPtr<IUnknown> other;
    if (objects->Item(i, object.Out()) != S_OK || object->get_DgmObject(dgm.Out()) != S_OK || !dgm) continue;
    if (SUCCEEDED(dgm->QueryInterface(IidOf<IUnknown>(), other.OutVoid())) && other.Get() == identity.Get()) {
      found = object;
      break;
    }
    // A diagram that made its nodes anew shows the object under the same key.
    Bstr other_key;
    // An empty key matches nothing, otherwise objects without a key would be taken for one
    // another. The first match by key is the one kept.
    if (!found && SysStringLen(key.Get()) > 0 && SUCCEEDED(dgm->get_Key(other_key.Out())) &&
        key.View() == other_key.View())
      found = object;
  }
  if (!found) return;
  found->put_Selected(VARIANT_TRUE);
  // Becomes the object that KeyFocusObject gives, so the keyboard goes on from the renamed object.
  focus_ = found;
  LONG status = zlvEventStatusOK;
  Fire_ChangeSelection(&status);
}

// Undoes Attach and may be called at any time, also twice: tracked objects are dropped in each
// case, and the rest is skipped when no diagram is attached.
void CZDiagramView::Detach() {
  ReleaseTracked();
  if (!diagram_) return;
  if (renewal_timer_) {
    // The timer stops before the unlock, so that no later tick renews a lock that is being given
    // up.
    if (HWND window = ViewWindow()) KillTimer(window, renewal_timer_);
  }
  renewal_timer_ = 0;
  renewal_period_ = 0;
  // Zero stands for no lock held, and likewise for no advise connection in the next step.
  if (lock_token_ != 0) diagram_->DiagramUnlock(lock_token_);
  if (advise_cookie_ != 0) UnadviseIOEvents(diagram_.Get(), advise_cookie_);
  // A diagram that kept the sink (its Unadvise failed) reaches the view no more.
  if (sink_) sink_->Detach();
  sink_ = nullptr;
  // Released last, because the unlock and the unadvise above are calls on this very diagram.
  diagram_ = nullptr;
}

void CZDiagramView::Attach(IZDiagram* diagram) {
  Detach();
  // The stored preferences come first, while no diagram is attached, so that putting them
  // stores nothing back.
  LoadSettings(diagram);
  diagram_ = diagram;
  // Holds the view during the calls below, since the diagram is foreign code that could lead to
  // the last outside reference being released.
  ComPtr<IUnknown> keep_alive(ViewIdentity());
  advise_cookie_ = 0;
  lock_token_ = 0;
  renewal_timer_ = 0;
  renewal_period_ = 0;
  // A sink of its own for each diagram attached.
  if (sink_) sink_->Detach();
  sink_ = nullptr;
  IOEventSink::Create(&sink_, static_cast<IOEventTarget*>(this));
  if (sink_) {
    DWORD cookie = 0;
    // When the advise fails the cookie stays 0, and IsViewReadOnly then answers true: a view that
    // hears nothing of the diagram's changes does not store settings in its name.
    if (SUCCEEDED(AdviseIOEvents(diagram, sink_.Get(), &cookie))) advise_cookie_ = cookie;
  }
  RenewLock();
}

// Takes the lock the first time and renews it afterwards with the same call: a token of 0 goes in
// at first, the token held goes in later. The token and the period are replaced only on success.
// Without a window the period is kept for OnCreate to start the timer.
void CZDiagramView::RenewLock() {
  if (!diagram_) return;
  LONG token = lock_token_;
  LONG timeout = 0;
  if (FAILED(diagram_->DiagramLock(-1, &token, &timeout))) return;
  lock_token_ = token;
  renewal_period_ = RenewalPeriod(timeout);
  if (HWND window = ViewWindow()) StartRenewalTimer(window);
}

void CZDiagramView::StartRenewalTimer(HWND window) {
  // SetTimer would raise a period of zero to its shortest one and tick without pause, so zero
  // stops a running timer instead.
  if (renewal_period_ == 0) {
    if (renewal_timer_) KillTimer(window, renewal_timer_);
    renewal_timer_ = 0;
    return;
  }
  // The same identifier again replaces the running timer.
  renewal_timer_ = SetTimer(window, kRenewalTimerId, renewal_period_, nullptr);
}

// Events that carry no status, have the flag in argument 1 set, or have a status that is already
// other than OK are passed over.
void CZDiagramView::OnIOEvent(DISPID id, const EventArgs& args) {
  LONG* status = args.Status();
  if (!status || args.Flag(1) || *status != zlvEventStatusOK) return;
  ComPtr<IUnknown> keep_alive(ViewIdentity());
  if (id == 5) {  // Close
    // A sink may attach another diagram meanwhile: only the one that closed is let go.
    const ComPtr<IZDiagram> closing = diagram_;
    // The view raises its own event with the diagram's status variable, so a handler of the view's
    // event can refuse the closing by changing it.
    FireViewEvent(1, status);
    if (*status != zlvEventStatusOK || diagram_.Get() != closing.Get()) return;
    // The refresh after the detach makes the view repaint without the diagram.
    Detach();
    Refresh();
  } else if (id == 6) {  // Flush
    Refresh();
  }
}

HRESULT CZDiagramView::put_XmlUrl(BSTR value) {
  if (!value || SysStringLen(value) == 0) return E_INVALIDARG;
  // No browser hosts the views, so an address is taken as given.
  xml_url_ = Bstr(std::u16string_view(value, SysStringLen(value)));
  // The document is loaded and checked in full before the present diagram is touched, so an
  // address that fails to load leaves the former diagram attached.
  ComPtr<IZXMLDGM> loader;
  HRESULT hr = CoCreateInstance(CLSID_ZXMLDGM, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZXMLDGM>(), loader.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IDispatch> loaded;
  hr = loader->Load(xml_url_.Get(), loaded.Out());
  if (FAILED(hr)) return hr;
  // A loader may report success and still hand back no object, which has to count as a failure
  // here.
  if (!loaded) return E_FAIL;
  ComPtr<IZDiagram> diagram;
  hr = loaded->QueryInterface(IidOf<IZDiagram>(), diagram.OutVoid());
  if (FAILED(hr)) return hr;
  Bstr vision;
  hr = loader->get_Vision(vision.Out());
  if (FAILED(hr)) return hr;
  // Replaced only after both the diagram and this text were read, so that it does not change on a
  // failed load.
  vision_ = std::move(vision);
  MarkModified();
  SaveSetting(16);
  NotifyDataChange();
  hr = putref_Diagram(diagram.Get());
  if (SUCCEEDED(hr)) {
    Refresh();
    RequestRepaint();
  }
  return hr;
}

// ---- Shared operations.

HRESULT CZDiagramView::RequestArrange() {
  // Requests made before the arrangement is done merge into one, since they set the same bit
  // again. Until it is cleared, mouse positions would be judged by the old layout, so the mouse
  // handlers return early.
  SetOption(kOptionArrangePending, true);
  RequestRepaint();
  return S_OK;
}

// Read-only has three grounds: no diagram, the option itself, or a diagram whose events do not
// reach the view.
bool CZDiagramView::IsViewReadOnly() const {
  return !diagram_ || HasOption(kOptionReadOnly) || advise_cookie_ == 0;
}

// Finds the object a command acts on. Mode 0 wants none, mode 1 the single selected object, mode 2
// the root when nothing is selected, and mode 3 the single selected object or else the root. S_OK
// may come with a null target, so callers have to test both.
HRESULT CZDiagramView::GetCommandTarget(LONG mode, IZDgmObject** target) {
  if (!target) return E_POINTER;
  *target = nullptr;
  if (mode == 0) return S_OK;
  if (!frame_) return E_UNEXPECTED;
  ComPtr<IZGraphicObjects> selection;
  HRESULT hr = frame_->get_Selection(selection.Out());
  if (FAILED(hr)) return hr;
  LONG count = 0;
  hr = selection->get_Count(&count);
  if (FAILED(hr)) return hr;
  // With two objects selected, mode 1 and mode 2 both end in S_FALSE, while mode 3 takes the root.
  // With one selected, modes 1 and 3 take that object and mode 2 gives S_FALSE.
  const bool single = count == 1 && (mode == 1 || mode == 3);
  const bool root = (mode == 2 && count == 0) || (mode == 3 && count != 1);
  if (single) {
    ComPtr<IZGraphicObject> object;
    hr = selection->Item(0, object.Out());
    if (FAILED(hr)) return hr;
    hr = object->get_DgmObject(target);
    // Other success codes are turned into S_OK, so that S_FALSE from this method means just that
    // the selection does not suit the mode.
    return FAILED(hr) ? hr : S_OK;
  }
  if (!root) return S_FALSE;
  if (!diagram_) return S_OK;
  hr = diagram_->get_Root(target);
  return FAILED(hr) ? hr : S_OK;
}

// True means that no edit is left open and the caller may go on. False means that the box refused
// to close, and OnLButtonDown then drops the press.
bool CZDiagramView::EndInPlaceEdit() {
  // Out of the member while it ends, so that what runs meanwhile (the box's notice, a paint
  // under the error dialog) does not end it a second time.
  ComPtr<IZInPlaceEdit> editing = std::move(editing_);
  if (!editing) return true;
  HRESULT hr = editing->EndEdit();
  if (FAILED(hr)) ShowError(hr);
  const bool open = editing->get_Editing(nullptr) == S_OK;
  if (!open) return true;
  // Put back only if no other edit took the member's place while this one was ending.
  if (!editing_) editing_ = std::move(editing);
  // One refusal, one message: then the box that stays open has the keyboard again.
  if (FAILED(hr)) {
    for (HWND box : InPlaceBoxes()) {
      // The box is a frame window, and the edit control that takes the keyboard is its first
      // child.
      HWND edit = GetWindow(box, GW_CHILD);
      if (edit && GetFocus() != edit) SetFocus(edit);
    }
  }
  return false;
}

// The callback gets the top left corner of each box in client coordinates and returns the new one;
// sizes stay as they are.
void CZDiagramView::MoveInPlaceBoxes(const std::function<POINT(POINT)>& place) {
  HWND window = ViewWindow();
  if (!window) return;
  for (HWND box : InPlaceBoxes()) {
    RECT now{};
    if (!GetWindowRect(box, &now)) continue;
    // A RECT is laid out as two points, so both corners are converted from the screen to the
    // window in one call.
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&now), 2);
    const POINT to = place(POINT{now.left, now.top});
    // Without activation and without a change of order, the box keeps the keyboard while it moves.
    SetWindowPos(box, nullptr, to.x, to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void CZDiagramView::OnPositionPut(POINT before, POINT after) {
  // The view's own steps move the boxes themselves.
  if (putting_position_) return;
  EndInPlaceEdit();
  // A box that refused to close has to stay over its label, so it moves with the picture.
  FollowScrollPosition(before, after);
  RequestRepaint();
}

void CZDiagramView::FollowScrollPosition(POINT before, POINT after) {
  if (before.x == after.x && before.y == after.y) return;
  // Boxes move against the scroll: with the position going from 0 to 40, a box at 100 goes to 60.
  MoveInPlaceBoxes([&](POINT at) { return POINT{at.x - (after.x - before.x), at.y - (after.y - before.y)}; });
}

void CZDiagramView::PutScrollPosition(POINT* position) {
  if (!scroll_) return;
  // The former value is put back instead of false, so that a nested put does not end the mark of
  // the outer one. While it is set, OnPositionPut leaves the boxes to the caller.
  const bool outer = putting_position_;
  putting_position_ = true;
  scroll_->put_Position(position);
  putting_position_ = outer;
}

// Recognises the boxes by their window class among the direct children. They are collected first,
// so that what a caller does to them cannot disturb the walk along the sibling chain.
std::vector<HWND> CZDiagramView::InPlaceBoxes() const {
  std::vector<HWND> boxes;
  HWND window = ViewWindow();
  if (!window) return boxes;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char16_t name[64] = {};
    if (GetClassNameW(child, name, static_cast<int>(std::size(name))) > 0 &&
        std::u16string_view(name) == ZINPLACEEDIT_BOX_CLASS)
      boxes.push_back(child);
  }
  return boxes;
}

// The outcome comes from the box as the high word of a WM_COMMAND message, handed on by OnCommand.
void CZDiagramView::OnInPlaceEditEnded(WORD outcome) {
  // The box is closed: nothing is left to end.
  editing_ = nullptr;
  switch (outcome) {
    case ZIPEN_WRITTEN:
      // The new name is laid out again, whether or not the diagram tells of its flush; the
      // arrangement selects the renamed object.
      RequestArrange();
      break;
    case ZIPEN_UNCHANGED:
      // The same graphic object is still there, unless an arrangement is replacing it.
      if (!arranging_) SelectRenamed();
      RequestRepaint();
      break;
    case ZIPEN_CANCELLED:
      // Nothing comes back as the selection, now or at the next arrangement.
      renamed_ = nullptr;
      break;
    default:
      break;
  }
}

// Draws straight to the window at once instead of waiting for a paint, which keeps hover effects
// quick.
void CZDiagramView::RedrawObject(IZGraphicObject* object, LONG mode) {
  CZViewDC dc(*this);
  if (dc.dc()) object->Draw(dc.dc(), mode);
}

void CZDiagramView::SetHotObject(IZGraphicObject* object, LONG mode) {
  if (object == hot_.Get()) return;
  // The old object is drawn back to normal before the new one is shown, so that no two objects
  // look hot together.
  ClearHotObject();
  hot_ = object;
  if (!object) return;
  RedrawObject(object, mode | kDrawHot);
  // The mouse is over the view now: the hand shows at once, and WM_SETCURSOR keeps it while
  // the object stays hot.
  if (mode & kHotHyperlink) {
    hand_shown_ = true;
    SetCursor(hand_cursor_);
  }
}

void CZDiagramView::ClearHotObject() {
  if (!hot_) return;
  hand_shown_ = false;
  // Moved out first, so that hot_ is already empty while the object is drawn.
  ComPtr<IZGraphicObject> hot = std::move(hot_);
  RedrawObject(hot.Get(), kDrawUnhot);
}

// S_FALSE with a null parent covers a null object, an object that cannot be browsed and one
// without a parent alike. On success the caller owns the reference.
HRESULT CZDiagramView::GetFirstParent(IZDgmObject* object, IZDgmObject** parent) {
  if (!parent) return E_POINTER;
  *parent = nullptr;
  ComPtr<IZDgmBrowser> browser;
  if (!object || FAILED(object->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid()))) return S_FALSE;
  ComPtr<IZDgmObject> found;
  if (browser->get_FirstParent(found.Out()) != S_OK || !found) return S_FALSE;
  *parent = found.Detach();
  return S_OK;
}

namespace {

// An object that does not answer counts as level 0, and so is shown in a view whose level is 0 or
// more.
bool Visible(IZDgmObject* object, SHORT view_level) {
  SHORT level = 0;
  object->get_HiddenLevel(&level);
  return level <= view_level;
}

// The most siblings a walk passes over: a chain that comes back on itself ends there.
constexpr int kMaxSiblingSteps = 1 << 20;

// Steps from object with next (or previous) sibling until a visible one; S_FALSE at the end.
HRESULT WalkSiblings(IZDgmObject* object, bool forward, SHORT level, IZDgmObject** found) {
  // The starting object is not tested itself; the walk begins with its neighbour.
  ComPtr<IZDgmObject> current(object);
  for (int step = 0; step < kMaxSiblingSteps; ++step) {
    ComPtr<IZDgmBrowser> browser;
    HRESULT hr = current->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid());
    if (FAILED(hr)) return hr;
    ComPtr<IZDgmObject> next;
    hr = forward ? browser->get_NextSibling(next.Out()) : browser->get_PrevSibling(next.Out());
    if (hr != S_OK || !next) return S_FALSE;
    if (Visible(next.Get(), level)) {
      *found = next.Detach();
      return S_OK;
    }
    current = std::move(next);
  }
  return S_FALSE;
}

}  // namespace

HRESULT CZDiagramView::GetFirstVisibleChild(IZDgmObject* object, IZDgmObject** child) {
  if (!child) return E_POINTER;
  *child = nullptr;
  if (!object) return E_INVALIDARG;
  // The frame also serves as the list of collapsed objects, the one that OnLButtonDown changes. A
  // collapsed object answers as if it had no children.
  ComPtr<IZDgmObjects> collapsed;
  if (frame_ && SUCCEEDED(frame_->QueryInterface(IidOf<IZDgmObjects>(), collapsed.OutVoid()))) {
    VARIANT_BOOL exists = VARIANT_FALSE;
    if (collapsed->Exist(object, &exists) == S_OK && exists != VARIANT_FALSE) return S_FALSE;
  }
  ComPtr<IZDgmBrowser> browser;
  HRESULT hr = object->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZDgmObject> first;
  if (browser->get_FirstChild(first.Out()) != S_OK || !first) return S_FALSE;
  if (Visible(first.Get(), hidden_level_)) {
    *child = first.Detach();
    return S_OK;
  }
  // The first child is tested above because the walk looks just at the objects after its start.
  return WalkSiblings(first.Get(), true, hidden_level_, child);
}

HRESULT CZDiagramView::GetNextVisibleSibling(IZDgmObject* object, IZDgmObject** sibling) {
  if (!sibling) return E_POINTER;
  *sibling = nullptr;
  if (!object) return E_INVALIDARG;
  return WalkSiblings(object, true, hidden_level_, sibling);
}

HRESULT CZDiagramView::GetPrevVisibleSibling(IZDgmObject* object, IZDgmObject** sibling) {
  if (!sibling) return E_POINTER;
  *sibling = nullptr;
  if (!object) return E_INVALIDARG;
  return WalkSiblings(object, false, hidden_level_, sibling);
}

// A read-only view stores nothing and says so with S_FALSE. The key is made from the diagram and
// the class of the view, so different classes of view can keep different settings for one diagram.
HRESULT CZDiagramView::SaveSetting(DISPID id) {
  if (IsViewReadOnly()) return S_FALSE;
  std::u16string key;
  HRESULT hr = GetSettingsKey(diagram_.Get(), ViewClassId(), &key);
  if (FAILED(hr)) return hr;
  // The namespace is spelled out because the member of the same name hides the free function.
  return zctldgm::SaveSetting(SelfDispatch(), DispatchTableOf<IZViewDiagram>::Members(), key, id);
}

// The diagram comes as a parameter because diagram_ is still empty at this point of Attach.
void CZDiagramView::LoadSettings(IZDiagram* diagram) {
  std::u16string key;
  if (FAILED(GetSettingsKey(diagram, ViewClassId(), &key))) return;
  zctldgm::LoadSettings(SelfDispatch(), DispatchTableOf<IZViewDiagram>::Members(), key);
}

void CZDiagramView::ShowError(HRESULT code) {
  ComPtr<IErrorInfo> info;
  // Taken before the dialog is created, since the COM calls that follow could replace the thread's
  // error information.
  GetErrorInfo(0, info.Out());
  ComPtr<IZErrorDialog> dialog;
  HRESULT hr = CoCreateInstance(CLSID_ZErrorDialog, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZErrorDialog>(),
                                dialog.OutVoid());
  // An error that cannot be displayed is dropped without a further message.
  if (FAILED(hr)) return;
  if (FAILED(dialog->put_hResult(code))) return;
  if (FAILED(dialog->putref_ErrorInfo(info.Get()))) return;
  VARIANT_BOOL confirmed = VARIANT_FALSE;
  dialog->Show(reinterpret_cast<LONG_PTR>(ViewWindow()), &confirmed);
}

// The arguments of a dispatch call are stored last first: the view is the first parameter and the
// status the last. The status goes by reference, so a handler can change the caller's variable.
void CZDiagramView::FireViewEvent(DISPID id, LONG* status) {
  ComPtr<IUnknown> keep_alive(ViewIdentity());
  VARIANT args[2];
  args[0].vt = VT_BYREF | VT_I4;
  args[0].plVal = status;
  args[1].vt = VT_DISPATCH;
  args[1].pdispVal = SelfDispatch();
  ViewEvents().FireDispatch(id, args);
}

HRESULT CZDiagramView::OpenObject(IZGraphicObject* object, LONG* status) {
  ComPtr<IUnknown> keep_alive(ViewIdentity());
  ComPtr<IZDgmObject> dgm_object;
  HRESULT hr = object->get_DgmObject(dgm_object.Out());
  if (FAILED(hr)) return hr;
  if (!dgm_object) return E_FAIL;
  Bstr mime;
  dgm_object->get_Open(mime.Out());
  *status = zlvEventStatusOK;
  VARIANT args[4];
  args[0].vt = VT_BYREF | VT_I4;
  args[0].plVal = status;
  args[1].vt = VT_DISPATCH;
  args[1].pdispVal = dgm_object.Get();
  args[2].vt = VT_BSTR;
  args[2].bstrVal = mime.Get();
  args[3].vt = VT_DISPATCH;
  args[3].pdispVal = SelfDispatch();
  ViewEvents().FireDispatch(3, args);
  return S_OK;
}

// Outside hypertext mode each object counts as a link, so OnMouseMove makes whatever it hits hot.
// In hypertext mode it depends on get_Open succeeding; the text itself is not looked at.
bool CZDiagramView::IsHyperlink(IZGraphicObject* object) {
  if (!HasOption(kOptionHypertext)) return true;
  ComPtr<IZDgmObject> dgm_object;
  if (FAILED(object->get_DgmObject(dgm_object.Out())) || !dgm_object) return false;
  Bstr open;
  return SUCCEEDED(dgm_object->get_Open(open.Out()));
}

// ---- Messages.

bool CZDiagramView::ProcessViewMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  // Picks the handler for the message from the view's table and returns whether the message is
  // dealt with; false lets the default handling go on.
  const ViewHandlers& h = *handlers_;
  ViewMessageHandler handler = nullptr;
  switch (message) {
    case WM_CREATE: handler = h.on_create; break;
    case WM_DESTROY: handler = h.on_destroy; break;
    case WM_SETFOCUS:
      // The focus cue of a view in a dialog comes and goes with the focus; the control base
      // tells the site.
      if (IsDialogControl()) InvalidateRect(window, nullptr, FALSE);
      return false;
    case WM_KILLFOCUS:
      if (IsDialogControl()) InvalidateRect(window, nullptr, FALSE);
      handler = h.on_kill_focus;
      break;
    case WM_NOTIFY: handler = h.on_notify; break;
    case WM_LBUTTONDBLCLK: handler = h.on_lbutton_dblclk; break;
    case WM_LBUTTONUP: handler = h.on_lbutton_up; break;
    case WM_LBUTTONDOWN: handler = h.on_lbutton_down; break;
    case WM_MOUSEMOVE: handler = h.on_mouse_move; break;
    case WM_MOUSELEAVE: handler = h.on_mouse_leave; break;
    case WM_RBUTTONUP: handler = h.on_rbutton_up; break;
    case WM_CHAR: handler = h.on_char; break;
    case WM_KEYDOWN: handler = h.on_key_down; break;
    case WM_SIZE: handler = h.on_size; break;
    case WM_HSCROLL: handler = h.on_hscroll; break;
    case WM_VSCROLL: handler = h.on_vscroll; break;
    case WM_MOUSEWHEEL: handler = h.on_mouse_wheel; break;
    case WM_COMMAND: handler = h.on_command; break;
    case WM_TIMER: handler = h.on_timer; break;
    case WM_INITMENUPOPUP: handler = h.on_init_menu_popup; break;
    case WM_SETCURSOR: {
      // Only for the view's own window: a child's request that bubbles up is not the view's.
      if (reinterpret_cast<HWND>(wparam) != window) return false;
      bool handled = false;
      *result = OnSetCursor(lparam, &handled);
      return handled;
    }
    default:
      // The reflected notifications of child controls go to the default procedure with their
      // own message.
      if (IsReflected(message)) {
        *result = DefWindowProcW(window, message - kReflectedBase, wparam, lparam);
        return true;
      }
      return false;
  }
  if (!handler) return false;
  // A handler may run commands and events that release the view, and members are still used after
  // it returns.
  ComPtr<IUnknown> keep_alive(ViewIdentity());
  // A message counts as dealt with unless its handler clears this flag.
  BOOL handled = TRUE;
  // Kept across the handler, and put back after it, so that messages nested in WM_CREATE see
  // the window too.
  const HWND outer_creating = creating_window_;
  if (message == WM_CREATE) creating_window_ = window;
  *result = handler(*this, message, wparam, lparam, handled);
  creating_window_ = outer_creating;
  return handled != FALSE;
}

LRESULT CZDiagramView::OnSetCursor(LPARAM lparam, bool* handled) {
  // Over a hot hyperlink the view shows the hand for its own window; elsewhere the class
  // cursor, which stays the same for every view.
  if (!hand_shown_ || LOWORD(lparam) != HTCLIENT) return FALSE;
  SetCursor(hand_cursor_);
  *handled = true;
  return TRUE;
}

HRESULT CZDiagramView::ArrangeNothing(CZDiagramView&, HDC) { return S_OK; }

LRESULT CZDiagramView::OnCreate(CZDiagramView& view, UINT, WPARAM, LPARAM, BOOL&) {
  HWND window = view.ViewWindow();
  ComPtr<IDropTarget> target;
  // The registration holds a reference to the view until OnDestroy revokes it. A view that offers
  // no drop target simply takes no drops.
  if (SUCCEEDED(view.ViewIdentity()->QueryInterface(IidOf<IDropTarget>(), target.OutVoid()))) RegisterDragDrop(window, target.Get());
  view.tooltip_.Create(window);
  // A diagram locked before the window existed renews from now on.
  if (view.diagram_ && view.renewal_period_ != 0 && view.renewal_timer_ == 0) view.StartRenewalTimer(window);
  return 0;
}

LRESULT CZDiagramView::OnDestroy(CZDiagramView& view, UINT, WPARAM, LPARAM, BOOL&) {
  if (HWND window = view.ViewWindow()) {
    // Has to happen while the window still exists, and it gives back the reference that the
    // registration holds.
    RevokeDragDrop(window);
    // The timer goes with the window; the next window of the view starts it again.
    if (view.renewal_timer_) KillTimer(window, view.renewal_timer_);
  }
  view.renewal_timer_ = 0;
  view.tooltip_.Destroy();
  view.paint_buffer_.Release();
  return 0;
}

LRESULT CZDiagramView::OnLoseHot(CZDiagramView& view, UINT, WPARAM, LPARAM, BOOL&) {
  view.ClearHotObject();
  return 0;
}

// Returns with the handled flag untouched, so the message stops here, which a null entry in the
// table would not do.
LRESULT CZDiagramView::OnNothing(CZDiagramView&, UINT, WPARAM, LPARAM, BOOL&) { return 0; }

ComPtr<IZGraphicObject> CZDiagramView::HitTest(LONG layer, POINT point, LONG mask) {
  ComPtr<IZGraphicObject> hit;
  if (!frame_) return hit;
  // Success codes other than S_OK also mean a miss, so a pointer is returned just for a real hit.
  if (frame_->HitTest(layer, &point, mask, hit.Out()) != S_OK) hit = nullptr;
  return hit;
}

// Null when there is no frame or it has no such interface; callers test for it.
ComPtr<IZGraphicObjects> CZDiagramView::FrameObjects() {
  ComPtr<IZGraphicObjects> objects;
  if (frame_) frame_->QueryInterface(IidOf<IZGraphicObjects>(), objects.OutVoid());
  return objects;
}

// Selects the run of objects between an anchor and the one hit, in the order of the collection,
// and unselects the others. The anchor is the first selected object other than the hit.
void CZDiagramView::SelectRange(IZGraphicObject* hit) {
  ComPtr<IZGraphicObjects> objects = FrameObjects();
  if (!objects) return;
  LONG count = 0;
  objects->get_Count(&count);
  LONG hit_index = -1, anchor = -1;
  // Ends as soon as both indexes are known.
  for (LONG i = 0; i < count && (hit_index < 0 || anchor < 0); ++i) {
    ComPtr<IZGraphicObject> object;
    if (FAILED(objects->Item(i, object.Out())) || !object) continue;
    LONG flags = 0;
    object->get_Flags(&flags);
    if (!(flags & kHitSelectable)) continue;
    if (SameObject(object.Get(), hit)) {
      hit_index = i;
    } else if (anchor < 0 && Selected(object.Get())) {
      anchor = i;
    }
  }
  // An object that is not among the selectable ones gives no range, and the selection stays as it
  // was.
  if (hit_index < 0) return;
  // With nothing else selected the range starts at the first object. With 2 and 4 selected and 5
  // hit, the anchor is 2 and objects 2 to 5 end up selected; a hit on 1 gives 1 to 2.
  if (anchor < 0) anchor = 0;
  const LONG first = std::min(anchor, hit_index), last = std::max(anchor, hit_index);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZGraphicObject> object;
    if (FAILED(objects->Item(i, object.Out())) || !object) continue;
    // An object that is not selectable ignores the put.
    object->put_Selected(i >= first && i <= last ? VARIANT_TRUE : VARIANT_FALSE);
  }
}

// Chooses the selection and records what the following moves and the release may turn into: a
// drag, a rubber band or a rename. The order matters: an open edit is ended first, then an
// expander is tried, then the Shift and Control cases, and last the plain click.
LRESULT CZDiagramView::OnLButtonDown(CZDiagramView& view, UINT message, WPARAM wparam, LPARAM lparam, BOOL&) {
  if (view.HasOption(kOptionArrangePending)) return 0;
  // A release outside the window left no chance to clear it.
  view.SetOption(kOptionRenameOnRelease, false);
  // An open box ends first, while it has the keyboard: a name it refuses keeps it open (and the
  // keyboard in it), and the press does nothing more.
  if (!view.EndInPlaceEdit()) return 0;
  view.focus_ = nullptr;
  view.TakeFocus();
  view.tooltip_.RelayEvent(message, wparam, lparam);
  // The press chooses what is selected from now on.
  view.renamed_ = nullptr;
  const POINT point = view.ToLogical(lparam);
  // Both corners start at the press, which is also the point from which the drag distance is
  // measured.
  view.press_ = view.band_corner_ = point;
  view.pressed_ = true;
  ComPtr<IZGraphicObjects> objects = view.FrameObjects();
  ComPtr<IZDgmObjects> collapsed;
  if (view.frame_) view.frame_->QueryInterface(IidOf<IZDgmObjects>(), collapsed.OutVoid());
  if (collapsed) {
    // An expander opens or closes the object it belongs to.
    if (ComPtr<IZGraphicObject> expander = view.HitTest(3, point, -1)) {
      ComPtr<IZDgmObject> object;
      if (SUCCEEDED(expander->get_DgmObject(object.Out())) && object) {
        VARIANT_BOOL exists = VARIANT_FALSE;
        if (collapsed->Exist(object.Get(), &exists) == S_OK && exists != VARIANT_FALSE) {
          Bstr key;
          object->get_Key(key.Out());
          collapsed->Remove(key.Get());
        } else {
          collapsed->Add(object.Get());
        }
      }
      // The press is used up, so moving on with the button down starts neither a drag nor a band.
      view.pressed_ = false;
      view.RequestArrange();
      return 0;
    }
  }
  LONG status = zlvEventStatusOK;
  if (wparam & MK_SHIFT) {
    if (ComPtr<IZGraphicObject> hit = view.HitTest(1, point, kHitSelectable)) {
      view.SelectRange(hit.Get());
      view.RequestRepaint();
      view.Fire_ChangeSelection(&status);
    }
    return 0;
  }
  if (wparam & MK_CONTROL) {
    // The toggle comes with the release.
    view.RequestRepaint();
    return 0;
  }
  ComPtr<IZGraphicObject> hit = view.HitTest(1, point, kHitSelectable);
  if (hit) {
    // Pressing an object that is already selected leaves the selection whole, so that several
    // objects can be dragged together. Just when it is the sole one does the press prepare a
    // rename, which a drag or a band cancels.
    if (!Selected(hit.Get())) {
      if (objects) objects->UnselectAll();
      hit->ToggleSelected();
    } else {
      ComPtr<IZGraphicObjects> selection;
      LONG count = 0;
      if (view.frame_ && SUCCEEDED(view.frame_->get_Selection(selection.Out()))) selection->get_Count(&count);
      if (count == 1) view.SetOption(kOptionRenameOnRelease, true);
    }
    view.focus_ = hit;
  } else if (objects) {
    objects->UnselectAll();
  }
  view.RequestRepaint();
  view.Fire_ChangeSelection(&status);
  return 0;
}

// The cases exclude each other and are tried in order: a running band, a prepared rename, a
// Control toggle, a hypertext click. In hypertext mode a click on the sole selected object
// therefore goes to the rename and does not open it.
LRESULT CZDiagramView::OnLButtonUp(CZDiagramView& view, UINT, WPARAM wparam, LPARAM lparam, BOOL&) {
  if (view.HasOption(kOptionArrangePending)) return 0;
  const POINT point = view.ToLogical(lparam);
  if (view.band_active_) {
    ReleaseCapture();
    view.EndBand();
  } else if (view.HasOption(kOptionRenameOnRelease)) {
    // Cleared before the command runs, because a command can let further messages in.
    view.SetOption(kOptionRenameOnRelease, false);
    LONG state = 0;
    // A command that is not enabled is passed over in silence; an error box after a simple click
    // would be out of place.
    if (SUCCEEDED(view.UpdateCommand(zlvCmdRename, &state)) && (state & zlvUpdateCmdEnabled)) {
      HRESULT hr = view.Command(zlvCmdRename);
      if (FAILED(hr)) view.ShowError(hr);
    }
  } else if (wparam & MK_CONTROL) {
    if (view.HasOption(kOptionMultiSelect)) {
      if (ComPtr<IZGraphicObject> hit = view.HitTest(1, point, kHitSelectable)) {
        hit->ToggleSelected();
        view.focus_ = hit;
        LONG status = zlvEventStatusOK;
        view.Fire_ChangeSelection(&status);
        view.RequestRepaint();
      }
    }
  } else if (view.HasOption(kOptionHypertext)) {
    ComPtr<IZGraphicObject> hit = view.HitTest(1, point, kHitSelectable);
    if (hit && view.IsHyperlink(hit.Get())) {
      LONG status = zlvEventStatusOK;
      HRESULT hr = view.OpenObject(hit.Get(), &status);
      if (FAILED(hr)) view.ShowError(hr);
    }
  }
  view.pressed_ = false;
  view.press_ = POINT{};
  view.band_active_ = false;
  return 0;
}

LRESULT CZDiagramView::OnLButtonDblClk(CZDiagramView& view, UINT, WPARAM, LPARAM lparam, BOOL&) {
  // In hypertext mode the single click opened already.
  if (view.HasOption(kOptionHypertext) || view.HasOption(kOptionArrangePending)) return 0;
  ComPtr<IZGraphicObject> hit = view.HitTest(1, view.ToLogical(lparam), kHitSelectable);
  if (!hit) return 0;
  LONG status = zlvEventStatusOK;
  HRESULT hr = view.OpenObject(hit.Get(), &status);
  if (FAILED(hr)) view.ShowError(hr);
  return 0;
}

LRESULT CZDiagramView::OnMouseMove(CZDiagramView& view, UINT message, WPARAM wparam, LPARAM lparam, BOOL&) {
  view.tooltip_.TrackPoint(message, wparam, lparam);
  if (HWND window = view.ViewWindow()) {
    // The request for WM_MOUSELEAVE holds for one notice, so it is made again with each move.
    // Without it the hot object would stay hot after the mouse has gone.
    TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, window, 0};
    TrackMouseEvent(&track);
  }
  if (view.HasOption(kOptionArrangePending)) return 0;
  const POINT point = view.ToLogical(lparam);
  // The button alone is not enough: pressed_ is false when the press went to an expander or has
  // already become a drag.
  if ((wparam & MK_LBUTTON) && view.pressed_) {
    if (view.band_active_) {
      view.UpdateBand(point);
      return 0;
    }
    // Movement within the system's drag distance on both axes is still a click: with a metric of
    // 4, a distance of 4 does nothing and 5 goes on.
    if (std::abs(point.x - view.press_.x) <= GetSystemMetrics(SM_CXDRAG) &&
        std::abs(point.y - view.press_.y) <= GetSystemMetrics(SM_CYDRAG))
      return 0;
    // Tests the point of the press, not the present one, since the mouse may have left the object
    // by now.
    if (!view.HitTest(1, view.press_, kHitDraggable)) {
      if (view.band_allowed_ && view.HasOption(kOptionMultiSelect)) view.StartBand(point);
      return 0;
    }
    view.SetOption(kOptionRenameOnRelease, false);
    // The press is forgotten before the drag starts, because a drag loop can take the release of
    // the button for itself.
    view.pressed_ = false;
    view.press_ = POINT{};
    view.StartDrag();
    return 0;
  }
  ComPtr<IZGraphicObject> hit = view.HitTest(1, point, kHitSelectable);
  // Read before ClearHotObject, which resets it.
  const bool had_hand = view.hand_shown_;
  if (hit && view.IsHyperlink(hit.Get())) {
    view.SetHotObject(hit.Get(), kHotHyperlink);
  } else {
    view.ClearHotObject();
    // The mouse left the hyperlink within the view: its window's class cursor comes back now
    // rather than at the next move.
    if (had_hand) {
      if (HWND window = view.ViewWindow()) SetCursor(reinterpret_cast<HCURSOR>(GetClassLongPtrW(window, GCLP_HCURSOR)));
    }
  }
  if (hit) {
    view.tooltip_.ShowFor(hit.Get());
  } else {
    view.tooltip_.Hide();
  }
  return 0;
}

// ---- The rubber band.

void CZDiagramView::DrawBand() {
  // Drawing twice with the same state erases the band, so the corners, the scroll position and the
  // zoom must not change between a draw and the draw that takes it away.
  HWND window = ViewWindow();
  if (!window) return;
  HDC dc = GetDC(window);
  if (!dc) return;
  POINT origin{};
  GetScrollPosition(&origin);
  SetMapMode(dc, MM_TEXT);
  // The scroll shifts the origin in pixels, and the corners are scaled by hand instead of by a
  // mapping mode, so the outline is equally thin at each zoom.
  SetViewportOrgEx(dc, -origin.x, -origin.y, nullptr);
  const double factor = GetZoomFactor();
  // The corners are put in order, since the mouse may have gone up or to the left of the press.
  RECT band{std::min(press_.x, band_corner_.x), std::min(press_.y, band_corner_.y),
            std::max(press_.x, band_corner_.x), std::max(press_.y, band_corner_.y)};
  // Logical points become pixels: with a factor of 1.5, a corner at 10 is drawn at 15. The
  // fraction is cut the same way each time, so the second draw meets the same pixels.
  band = RECT{static_cast<LONG>(band.left * factor), static_cast<LONG>(band.top * factor),
              static_cast<LONG>(band.right * factor), static_cast<LONG>(band.bottom * factor)};
  DrawFocusRect(dc, &band);
  ReleaseDC(window, dc);
}

void CZDiagramView::StartBand(POINT corner) {
  band_active_ = true;
  SetOption(kOptionRenameOnRelease, false);
  // With the capture, moves and the release still arrive when the mouse leaves the window.
  if (HWND window = ViewWindow()) SetCapture(window);
  // Held at zero, so the band does not reach beyond the top left of the drawing.
  band_corner_ = POINT{std::max<LONG>(corner.x, 0), std::max<LONG>(corner.y, 0)};
  DrawBand();
}

// Erases the band, brings the selection in line with the new rectangle, and draws the band again.
// Only objects whose state changes are redrawn.
void CZDiagramView::UpdateBand(POINT corner) {
  DrawBand();  // the focus rectangle is drawn by XOR: drawing it again erases it
  const POINT next{std::max<LONG>(corner.x, 0), std::max<LONG>(corner.y, 0)};
  RECT band{std::min(press_.x, next.x), std::min(press_.y, next.y), std::max(press_.x, next.x),
            std::max(press_.y, next.y)};
  bool changed = false;
  if (ComPtr<IZGraphicObjects> objects = FrameObjects()) {
    CZViewDC dc(*this);
    // Objects are drawn over the existing picture here, so text must not paint its own background;
    // the former mode is put back after the loop.
    const int mode = dc.dc() ? SetBkMode(dc.dc(), TRANSPARENT) : 0;
    LONG count = 0;
    objects->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZGraphicObject> object;
      if (FAILED(objects->Item(i, object.Out())) || !object) continue;
      ComPtr<IZHitTest> test;
      ComPtr<IZGraphicObjects> hits;
      LONG hit_count = 0;
      if (SUCCEEDED(object->QueryInterface(IidOf<IZHitTest>(), test.OutVoid())) &&
          test->HitTestRect(&band, kHitSelectable, hits.Out()) == S_OK && hits) {
        hits->get_Count(&hit_count);
      }
      // An object that the rectangle no longer touches loses its selection. Otherwise the hits it
      // reported are selected, and these need not be the object itself.
      if (hit_count == 0) {
        if (Selected(object.Get())) {
          object->put_Selected(VARIANT_FALSE);
          if (dc.dc()) object->Draw(dc.dc(), kDrawNormal);
          changed = true;
        }
        continue;
      }
      for (LONG j = 0; j < hit_count; ++j) {
        ComPtr<IZGraphicObject> hit;
        if (FAILED(hits->Item(j, hit.Out())) || !hit || Selected(hit.Get())) continue;
        hit->put_Selected(VARIANT_TRUE);
        if (dc.dc()) hit->Draw(dc.dc(), kDrawNormal);
        changed = true;
      }
    }
    if (dc.dc()) SetBkMode(dc.dc(), mode);
  }
  // Kept just now, because the first DrawBand needed the old corner to erase the band.
  band_corner_ = next;
  DrawBand();
  // Raised after the band is on the screen again, and just when the selection really changed, not
  // with each move.
  if (changed) {
    LONG status = zlvEventStatusOK;
    Fire_ChangeSelection(&status);
  }
}

void CZDiagramView::EndBand() {
  // The last draw takes the band off the screen, so it has to come before the corner is reset.
  DrawBand();
  pressed_ = false;
  press_ = POINT{};
  band_active_ = false;
}

// ---- Keys, wheel, menus.

bool CZDiagramView::IsDialogControl() const {
  // Looks at the class of the top-level window; #32770 is the class of Windows dialogs. A longer
  // class name is cut to the 15 characters that fit and cannot match by mistake.
  HWND window = ViewWindow();
  HWND root = window ? GetAncestor(window, GA_ROOT) : nullptr;
  char16_t name[16] = {};
  return root && GetClassNameW(root, name, static_cast<int>(std::size(name))) > 0 &&
         std::u16string_view(name) == u"#32770";
}

ComPtr<IZGraphicObject> CZDiagramView::KeyFocusObject() {
  // An object that the last click or rename left as the focus goes before the search through the
  // collection.
  if (focus_) return focus_;
  ComPtr<IZGraphicObjects> objects = FrameObjects();
  LONG count = 0;
  if (!objects || FAILED(objects->get_Count(&count))) return nullptr;
  ComPtr<IZGraphicObject> first;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZGraphicObject> object;
    VARIANT_BOOL answer = VARIANT_FALSE;
    if (objects->Item(i, object.Out()) != S_OK || !object ||
        object->TestFlags(kHitSelectable, &answer) != S_OK)
      continue;
    if (object->get_Selected(&answer) == S_OK) return object;
    if (!first) first = object;
  }
  return first;
}

// Asks for the command's state first: a disabled command is ignored without a message, while a
// failure of either step is shown.
void CZDiagramView::RunKeyCommand(ZViewCommand command) {
  LONG state = 0;
  HRESULT hr = UpdateCommand(command, &state);
  if (FAILED(hr)) {
    ShowError(hr);
    return;
  }
  if (!(state & zlvUpdateCmdEnabled)) return;
  hr = Command(command);
  if (FAILED(hr)) ShowError(hr);
}

void CZDiagramView::ShowHelp() {
  // Zero means that the view has no help topic.
  if (help_context_ == 0) return;
  char16_t path[4096];
  const DWORD length = GetModuleFileName(nullptr, path, static_cast<DWORD>(std::size(path)));
  // A length equal to the buffer means that the path was cut, and no help file could be derived
  // from it.
  if (length == 0 || length >= std::size(path)) return;
  const std::u16string file = HelpFileOf(std::u16string_view(path, length));
  HtmlHelpW(ViewWindow(), file.c_str(), HH_HELP_CONTEXT, help_context_);
}

LRESULT CZDiagramView::OnKeyDown(CZDiagramView& view, UINT, WPARAM wparam, LPARAM, BOOL&) {
  // GetKeyState sets the top bit for a key that is down, which makes the value negative.
  const bool control = GetKeyState(VK_CONTROL) < 0;
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  // Comes before the test for Shift, in keeping with that key's part in the combination.
  if (wparam == 'G' && control && shift) {
    view.RunKeyCommand(zlvCmdViewGrid);
    return 0;
  }
  // Shift alone blocks the keys below, but together with Control it lets them through: Control,
  // Shift and Delete still delete. The letter E has its own test for this reason.
  if (shift && !control) return 0;
  switch (wparam) {
    case 'E':
      if (control && !shift) view.RunKeyCommand(zlvCmdSelectAll);
      break;
    case VK_BACK: view.RunKeyCommand(zlvCmdFolderUp); break;
    case VK_RETURN: view.RunKeyCommand(zlvCmdOpen); break;
    case VK_DELETE: view.RunKeyCommand(zlvCmdDelete); break;
    case VK_F2: view.RunKeyCommand(zlvCmdRename); break;
    case VK_F1: view.ShowHelp(); break;
    default: break;
  }
  return 0;
}

LRESULT CZDiagramView::OnSize(CZDiagramView& view, UINT, WPARAM, LPARAM lparam, BOOL&) {
  view.UpdateScrollBars(SIZE{LOWORD(lparam), HIWORD(lparam)}, SIZE{view.diagram_width_, view.diagram_height_});
  // A stretched picture depends on the size of the window, so all of it has to be drawn anew.
  if (view.HasOption(kOptionStretch)) view.RequestRepaint();
  return 0;
}

LRESULT CZDiagramView::OnMouseWheel(CZDiagramView& view, UINT, WPARAM wparam, LPARAM, BOOL&) {
  POINT position{};
  view.GetScrollPosition(&position);
  // A turn away from the user has a positive delta and moves the picture up: from 300 a delta of
  // 120 gives 180, and from 50 it gives -70, which is brought to 0. The wide type keeps the
  // subtraction from overflowing.
  long long next = static_cast<long long>(position.y) - GET_WHEEL_DELTA_WPARAM(wparam);
  // The upper bound is held at zero or more, because clamp needs it not to be below the lower one.
  next = std::clamp<long long>(next, 0, std::max<LONG>(view.diagram_height_, 0));
  if (HWND window = view.ViewWindow()) {
    // The message's word holds 16 bits of the target; the scroll step takes all 32 from here.
    view.wheel_target_ = static_cast<LONG>(next);
    // For a target of 70000 the word holds 4464. The message is sent, not posted, so the full
    // value is still in the member when the scroll handler runs.
    SendMessageW(window, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, static_cast<WORD>(next)), 0);
    // Cleared at once, so that a later drag of the scroll bar is not taken for a wheel step.
    view.wheel_target_.reset();
  }
  return 0;
}

LRESULT CZDiagramView::OnCommand(CZDiagramView& view, UINT, WPARAM wparam, LPARAM lparam, BOOL&) {
  // A child window's notice, not a menu item.
  if (lparam != 0) {
    // Identifier 0 marks the in-place edit box, and the high word of its notice is the outcome.
    // Notices from other children are ignored.
    if (LOWORD(wparam) == 0) view.OnInPlaceEditEnded(HIWORD(wparam));
    return 0;
  }
  const UINT id = LOWORD(wparam);
  // Stays as it is for an identifier that nothing below knows, which then shows up as an error.
  HRESULT hr = E_UNEXPECTED;
  const auto found = std::find_if(std::begin(kMenuCommands), std::end(kMenuCommands),
                                  [id](const MenuCommand& entry) { return entry.id == id; });
  if (found != std::end(kMenuCommands)) {
    hr = view.Command(found->command);
  } else if (InCreationRange(id)) {
    hr = view.RangeCommand(id);
  }
  if (FAILED(hr)) view.ShowError(hr);
  return 0;
}

LRESULT CZDiagramView::OnTimer(CZDiagramView& view, UINT, WPARAM, LPARAM, BOOL&) {
  // A failed renewal leaves the timer as it is: the next tick tries again.
  view.RenewLock();
  return 0;
}

void CZDiagramView::ShowContextMenu(LPARAM lparam, WPARAM wparam) {
  const POINT point = ToLogical(lparam);
  ComPtr<IZGraphicObjects> selection;
  LONG count = 0;
  if (frame_ && SUCCEEDED(frame_->get_Selection(selection.Out()))) selection->get_Count(&count);
  ComPtr<IZGraphicObject> hit = HitTest(1, point, kHitSelectable);
  RequestRepaint();
  LONG status = zlvEventStatusOK;
  Fire_ChangeSelection(&status);
  const bool control = (wparam & MK_CONTROL) != 0;
  HMENU menu = nullptr;
  // With Control held, a click beside the objects still opens the object menu if something is
  // selected, and it then speaks for the first selected object.
  if (hit || (control && count > 0)) {
    ComPtr<IZGraphicObject> object = hit;
    if (!object && selection) selection->Item(0, object.Out());
    if (!object) return;
    ComPtr<IZDgmObject> dgm_object;
    object->get_DgmObject(dgm_object.Out());
    // A click on one of the selected objects keeps the whole selection when multiple selection is
    // on; otherwise the object clicked becomes the sole one. With Control the selection is left
    // alone.
    if (!control && !(Selected(object.Get()) && HasOption(kOptionMultiSelect))) {
      if (ComPtr<IZGraphicObjects> objects = FrameObjects()) objects->UnselectAll();
      object->put_Selected(VARIANT_TRUE);
    }
    menu = BuildObjectMenu(dgm_object.Get());
  } else {
    if (ComPtr<IZGraphicObjects> objects = FrameObjects()) objects->UnselectAll();
    ComPtr<IZDgmObject> target;
    // The target is tested as well as the result, because success can come without an object.
    if (GetCommandTarget(handlers_->new_object_target_mode, target.Out()) != S_OK || !target) return;
    menu = BuildViewMenu(target.Get());
  }
  if (!menu) return;
  HWND window = ViewWindow();
  // The coordinates are read as signed numbers, since a plain low or high word would turn a
  // negative one into a large positive one.
  POINT screen{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  if (window) ClientToScreen(window, &screen);
  // The loaded menu is just a holder; what is shown is its first submenu. Items are enabled and
  // checked before it appears.
  if (HMENU popup = GetSubMenu(menu, 0)) {
    context_menu_.UpdateMenuStates(popup, static_cast<IZViewCommand*>(this));
    // The choice is not returned here but arrives as WM_COMMAND, with lparam 0, in OnCommand.
    TrackPopupMenu(popup, TPM_RIGHTBUTTON, screen.x, screen.y, 0, window, nullptr);
  }
  // Destroys the submenus along with it.
  DestroyMenu(menu);
}

LRESULT CZDiagramView::OnRButtonUp(CZDiagramView& view, UINT, WPARAM wparam, LPARAM lparam, BOOL&) {
  if (view.HasOption(kOptionArrangePending)) return 0;
  view.ShowContextMenu(lparam, wparam);
  return 0;
}

void CZDiagramView::FillTemplatePopup(HMENU popup) {
  CZWaitCursor wait;
  int filled = 0;
  ComPtr<IZDgmObject> target;
  ComPtr<IZDgmNode> node;
  ComPtr<IZObjects> classes;
  LONG count = 0;
  // Each condition needs the result of the one before it, and a failure anywhere leaves the count
  // of filled items at 0 and leads to the grey line below.
  if (GetCommandTarget(handlers_->new_object_target_mode, target.Out()) == S_OK && target &&
      SUCCEEDED(target->QueryInterface(IidOf<IZDgmNode>(), node.OutVoid())) &&
      SUCCEEDED(node->GetRelationClasses(classes.Out())) && classes && SUCCEEDED(classes->get_Count(&count)) &&
      count > 0) {
    ComPtr<IZWorkspace> workspace;
    if (SUCCEEDED(node->GetWorkspace(workspace.Out())) && workspace) {
      filled = FillTemplateMenu(popup, workspace.Get(), classes.Get());
    }
  }
  if (filled > 0) return;
  char16_t text[128] = {};
  LoadStringW(ZGetThisModule(), kNoTemplatesString, text, static_cast<int>(std::size(text)));
  // The greyed line tells the user that there is nothing to choose. It also makes the popup
  // non-empty, so OnInitMenuPopup does not search again when the same menu is opened once more.
  InsertMenuW(popup, 0, MF_BYPOSITION | MF_STRING | MF_GRAYED, kFirstTemplateCommand, text);
}

LRESULT CZDiagramView::OnInitMenuPopup(CZDiagramView& view, UINT, WPARAM wparam, LPARAM, BOOL&) {
  HMENU popup = reinterpret_cast<HMENU>(wparam);
  MENUINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = MIM_MENUDATA;
  // Popups are recognised by the mark in their menu data; the rest are left as they are.
  if (!GetMenuInfo(popup, &info) || info.dwMenuData != kTemplateMenuData) return 0;
  // The templates are looked up when the popup is first opened, not when the menu is built, and
  // items already there are kept.
  if (GetMenuItemCount(popup) != 0) return 0;
  view.FillTemplatePopup(popup);
  return 0;
}

}  // namespace zelvo::zctldgm

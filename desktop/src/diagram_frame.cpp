/*
 * Runs an MDI child window around one diagram control: it hosts the control, passes commands to it
 * and answers the events it fires. CreateView, which needs the frame's own window, makes the host
 * window, takes the view interface into view_, connects the events and then sets the diagram.
 * Commands in kRoutes go from OnCmdMsg to the control's IZViewCommand, while preset zooms, visions
 * and reload come through the message map and work on view_ and its diagram. Events return through
 * the sink to the OnView handlers. A Close event empties view_, even in the middle of a call, so
 * it is tested again before a later Refresh.
 */
#include "desktop/src/diagram_frame.h"

#include <algorithm>
#include <cstdio>

#include "desktop/src/frame_helpers.h"
#include "desktop/src/main_frame.h"
#include "interfaces/zcommon/zobject.h"
#include "platform/com/stream.h"
#include "platform/com/variant.h"
#include "platform/sys/win_errors.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/menus.h"
#include "platform/ui/ole_host.h"

namespace zelvo::desktop {

IMPLEMENT_DYNCREATE(CZDiagramFrame)

namespace {

// The events of _IZViewDiagramEvents the frame listens to.
constexpr DISPID kEventClose = 1;
constexpr DISPID kEventChangeSelection = 2;
constexpr DISPID kEventOpen = 3;
constexpr DISPID kEventRefresh = 4;
constexpr DISPID kEventNewDiagram = 5;

/// The zoom combo's item "Ajustar a la ventana".
constexpr int kStretchItem = 6;
// Indexed by the command's distance from ID_ZOOM_FIRST and in the order of the zoom combo's first
// six items: ID_ZOOM_FIRST + 2 is 75 percent and combo item 2. Changing the order here means
// changing the commands and the combo list too.
constexpr LONG kPresetZooms[] = {25, 50, 75, 100, 150, 200};

// Pairs a command of the frame with the command of the view control that carries it out. OnCmdMsg
// looks here before the message map, so a command in both places reaches its map row only when the
// control offers no IZViewCommand.
const ViewCommandRoute kRoutes[] = {
    {32770, zlvCmdDelete},        {ID_VIEW_STRETCH, zlvCmdViewStretch},
    {32778, zlvCmdViewGrid},      {32779, zlvCmdViewLarge},
    {32780, zlvCmdViewSmall},     {32781, zlvCmdViewShape},
    {32791, zlvCmdViewHidden},    {32792, zlvCmdViewUsedPositions},
    {32794, zlvCmdInsert},        {32795, zlvCmdAltFlow},
    {32796, zlvCmdAltText},       {32797, zlvCmdInsertCells},
    {32798, zlvCmdDeleteCells},   {32801, zlvCmdRename},
    {32802, zlvCmdExpandAll},     {32803, zlvCmdCollapsedLoad},
    {32804, zlvCmdCollapsedSave}, {32805, zlvCmdViewIcons},
    {32806, zlvCmdFolderUp},      {57605, zlvCmdPrintPageSetup},
    {57607, zlvCmdPrint},         {57609, zlvCmdPrintPreview},
    {57642, zlvCmdSelectAll},
};

const ViewCommandRoute* FindRoute(UINT id) {
  for (const ViewCommandRoute& route : kRoutes) {
    if (route.id == id) return &route;
  }
  return nullptr;
}

/// Whether two texts are equal without regard to ASCII case.
bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  // Only A to Z are folded, by adding 32, so accented letters must match exactly. That is enough
  // for format names in plain ASCII.
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  // The form of std::equal with both ends answers false for different lengths instead of reading
  // past the shorter text.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

// A null BSTR counts as empty text. The view borrows the characters, so the BSTR must outlive it.
std::u16string_view TextOf(BSTR text) {
  return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

// An event's arguments arrive last first: the status is the last, the view the first.

/// The status of an event of count arguments; null when the arguments are not as fired.
LONG* StatusArgument(const DISPPARAMS* params, UINT count) {
  // The count must match exactly, because it also vouches for the other indexes the event's row
  // reads: InterfaceArgument and TextArgument do not check theirs. With count 4 the status is
  // rgvarg[3] and indexes 0 to 2 may be read.
  if (!params || params->cArgs != count || !params->rgvarg) return nullptr;
  const VARIANT& status = params->rgvarg[count - 1];
  if (status.vt != (VT_BYREF | VT_I4) || !status.plVal) return nullptr;
  return reinterpret_cast<LONG*>(status.plVal);
}

// Call this only after StatusArgument has accepted the arguments, since neither params nor index
// is checked here. The result is null for a variant of another type, for a null pointer and for an
// object without the interface.
template <class I>
ComPtr<I> InterfaceArgument(const DISPPARAMS* params, UINT index) {
  ComPtr<I> result;
  const VARIANT& value = params->rgvarg[index];
  IUnknown* unknown = value.vt == VT_DISPATCH  ? value.pdispVal
                      : value.vt == VT_UNKNOWN ? value.punkVal
                                               : nullptr;
  if (unknown) unknown->QueryInterface(IidOf<I>(), result.OutVoid());
  return result;
}

// The text stays the property of the event's arguments: it must not be freed, nor kept after the
// event returns.
BSTR TextArgument(const DISPPARAMS* params, UINT index) {
  const VARIANT& value = params->rgvarg[index];
  return value.vt == VT_BSTR ? value.bstrVal : nullptr;
}

}  // namespace

// The update rows for 57607 and 57609 take effect when the control gives no IZViewCommand;
// otherwise OnCmdMsg has already answered for them with the control's own flags.
BEGIN_MESSAGE_MAP(CZDiagramFrame, CMDIChildWnd)
ON_MESSAGE(WM_SETFOCUS, &CZDiagramFrame::OnSetFocusMessage)
ON_COMMAND(ID_FILE_CLOSE, &CZDiagramFrame::OnFileClose)
ON_COMMAND_RANGE(ID_ZOOM_FIRST, ID_ZOOM_LAST, &CZDiagramFrame::OnZoomPreset)
ON_UPDATE_COMMAND_UI_RANGE(ID_ZOOM_FIRST, ID_ZOOM_LAST, &CZDiagramFrame::OnUpdateZoomPreset)
ON_CONTROL(CBN_SELCHANGE, ID_ZOOM_COMBO, &CZDiagramFrame::OnZoomComboChange)
ON_UPDATE_COMMAND_UI(ID_ZOOM_COMBO, &CZDiagramFrame::OnUpdateNeedsView)
ON_COMMAND(ID_VISION_MENU, &CZDiagramFrame::OnVisionMenu)
ON_UPDATE_COMMAND_UI(ID_VISION_MENU, &CZDiagramFrame::OnUpdateVisionMenu)
ON_COMMAND(ID_VISION_UP, &CZDiagramFrame::OnVisionUp)
ON_UPDATE_COMMAND_UI(ID_VISION_UP, &CZDiagramFrame::OnUpdateVisionUp)
ON_COMMAND(ID_DIAGRAM_RELOAD, &CZDiagramFrame::OnReload)
ON_UPDATE_COMMAND_UI(ID_DIAGRAM_RELOAD, &CZDiagramFrame::OnUpdateNeedsView)
ON_UPDATE_COMMAND_UI(57607, &CZDiagramFrame::OnUpdateNeedsView)
ON_UPDATE_COMMAND_UI(57609, &CZDiagramFrame::OnUpdateNeedsView)
END_MESSAGE_MAP()

CZDiagramFrame::CZDiagramFrame() = default;

CZDiagramFrame::~CZDiagramFrame() = default;

std::span<const ViewCommandRoute> CZDiagramFrame::CommandRoutes() {
  return kRoutes;
}

// Answers 0 for a command outside the range. ID_ZOOM_LAST may be at most ID_ZOOM_FIRST + 5, or the
// index would run past the six entries of kPresetZooms.
LONG CZDiagramFrame::PresetZoom(UINT id) {
  if (id < ID_ZOOM_FIRST || id > ID_ZOOM_LAST) return 0;
  return kPresetZooms[id - ID_ZOOM_FIRST];
}

// Null when the frame has no MDI parent of this type, so callers test the result before they touch
// the status bar or the zoom combo.
CZMainFrame* CZDiagramFrame::MainFrame() const {
  return dynamic_cast<CZMainFrame*>(GetMDIFrame());
}

void CZDiagramFrame::ShowFailure(HRESULT code) {
  ShowErrorDialog(code, m_hWnd);
}

HRESULT CZDiagramFrame::GetView(IZViewDiagram** view) const {
  if (!view) return E_POINTER;
  *view = nullptr;
  // S_FALSE is a success code: a caller that tests with SUCCEEDED must still check the pointer for
  // null.
  if (!view_) return S_FALSE;
  return view_.CopyTo(view);
}

// Asks the control behind the host window each time and does not look at view_. Commands can
// therefore still find their target after a Close event has emptied view_, for as long as the host
// window and its control exist.
ComPtr<IZViewCommand> CZDiagramFrame::ViewCommands() const {
  ComPtr<IZViewCommand> commands;
  ControlSite* site = ControlSiteOfWindow(site_window_);
  if (site && site->Control()) site->Control()->QueryInterface(IidOf<IZViewCommand>(), commands.OutVoid());
  return commands;
}

// ---------------------------------------------------------------------------------------------
// The view control

HRESULT CZDiagramFrame::CreateView(REFCLSID view_class, IZDiagram* diagram) {
  if (!m_hWnd) return E_UNEXPECTED;
  char16_t class_name[64] = {};
  // The host's window class is named by the text of the control's class identifier. That text
  // takes 38 characters and a terminating null, so 64 is ample.
  if (!StringFromGUID2(view_class, class_name, 64) || !RegisterControlHostClass(view_class)) return E_FAIL;
  // The host window creates the control on its creation (no stored state) and keeps it filling
  // its client area; made where the frame's layout puts its first pane, it is laid out once.
  RecalcLayout();
  const RECT place = GetClientAreaLeft();
  site_window_ =
      ::CreateWindowExW(WS_EX_CLIENTEDGE, class_name, nullptr, WS_CHILD | WS_VISIBLE, place.left, place.top,
                        place.right - place.left, place.bottom - place.top, m_hWnd,
                        reinterpret_cast<HMENU>(static_cast<uintptr_t>(ID_DIAGRAM_PANE)), nullptr, nullptr);
  if (!site_window_) return E_FAIL;
  ControlSite* site = ControlSiteOfWindow(site_window_);
  if (!site || !site->Control()) return E_UNEXPECTED;
  ComPtr<IZViewDiagram> view;
  HRESULT hr = site->Control()->QueryInterface(IidOf<IZViewDiagram>(), view.OutVoid());
  if (FAILED(hr)) return hr;
  // Kept before the events are connected, so that a Close event fired during the steps below finds
  // view_ and can empty it. Those steps use the local view, which holds its own reference until
  // this method returns.
  view_ = view;
  // The frame's event sink: each row hands the event's arguments to its handler.
  hr = site->AdviseEvents(
      DIID__IZViewDiagramEvents,
      {{kEventClose,
        [this](DISPPARAMS* params) {
          // The temporary pointer made for the view lives until the handler has returned, so the
          // handler gets a live interface but must take its own reference to keep it longer.
          if (LONG* status = StatusArgument(params, 2))
            OnViewClose(status, InterfaceArgument<IZViewDiagram>(params, 0).Get());
        }},
       {kEventChangeSelection,
        [this](DISPPARAMS* params) {
          if (LONG* status = StatusArgument(params, 2))
            OnViewChangeSelection(status, InterfaceArgument<IZViewDiagram>(params, 0).Get());
        }},
       {kEventOpen,
        [this](DISPPARAMS* params) {
          // Open carries four arguments, stored in reverse: status at 3, diagram object at 2, MIME
          // text at 1 and view at 0.
          if (LONG* status = StatusArgument(params, 4))
            OnViewOpen(status, InterfaceArgument<IZDgmObject>(params, 2).Get(), TextArgument(params, 1),
                       InterfaceArgument<IZViewDiagram>(params, 0).Get());
        }},
       {kEventRefresh,
        [this](DISPPARAMS* params) {
          if (LONG* status = StatusArgument(params, 2))
            OnViewRefresh(status, InterfaceArgument<IZViewDiagram>(params, 0).Get());
        }},
       {kEventNewDiagram, [this](DISPPARAMS* params) {
          // Three arguments in reverse: status at 2, the new diagram at 1 and the view at 0.
          if (LONG* status = StatusArgument(params, 3))
            OnViewNewDiagram(status, InterfaceArgument<IZDiagram>(params, 1).Get(),
                             InterfaceArgument<IZViewDiagram>(params, 0).Get());
        }}});
  if (FAILED(hr)) return hr;
  // The diagram is set after the events are connected, so whatever the control fires while taking
  // it already reaches the handlers.
  hr = view->putref_Diagram(diagram);
  if (FAILED(hr)) return hr;
  RecalcLayout();
  ComPtr<IZDgmObject> root;
  ComPtr<IZObject> root_object;
  // The icon is optional: when the root, its user object or the icon is missing, the frame keeps
  // the icon it has and CreateView still succeeds.
  if (diagram && SUCCEEDED(diagram->get_Root(root.Out())) && root &&
      SUCCEEDED(root->get_UserObject(root_object.Out())) && root_object) {
    if (HICON icon = GetObjectIcon(root_object.Get(), TRUE))
      ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  }
  // Clears what a tolerated failure above may have left, so that a later reader of the thread's
  // error information does not take it for its own.
  SetErrorInfo(0, nullptr);
  UpdateZoomCombo();
  if (HWND control = site->ControlWindow()) ::SetFocus(control);
  return hr;
}

bool CZDiagramFrame::ZoomComboHasFocus() const {
  CZMainFrame* main = MainFrame();
  HWND combo = main ? main->ZoomBar().ZoomCombo() : nullptr;
  HWND focus = ::GetFocus();
  // While the user types, the focus is normally in the edit field inside the combo and not on the
  // combo itself, hence the test for a child window.
  return combo && focus && (focus == combo || ::IsChild(combo, focus));
}

void CZDiagramFrame::UpdateZoomCombo() {
  CZMainFrame* main = MainFrame();
  HWND combo = main ? main->ZoomBar().ZoomCombo() : nullptr;
  if (!combo) return;
  // Without a view the combo shows no item and is disabled. Nothing in this method enables it
  // again; OnUpdateNeedsView does that as the update handler of ID_ZOOM_COMBO.
  if (!view_) {
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    ::EnableWindow(combo, FALSE);
    return;
  }
  VARIANT_BOOL stretch = VARIANT_FALSE;
  // Stretching takes precedence over the percentage: while it is on, the combo shows item 6
  // whatever zoom the view reports.
  if (SUCCEEDED(view_->get_Stretch(&stretch)) && stretch != VARIANT_FALSE) {
    ::SendMessageW(combo, CB_SETCURSEL, kStretchItem, 0);
    return;
  }
  LONG zoom = 0;
  if (FAILED(view_->get_Zoom(&zoom))) return;
  char text[32];
  std::snprintf(text, sizeof text, "%d%%", static_cast<int>(zoom));
  std::u16string zoom_text(text, text + std::char_traits<char>::length(text));
  // A zoom of 75 becomes "75%" and selects the item with exactly that text. A zoom such as 130,
  // when the list has no "130%", is written into the combo as free text instead.
  LRESULT item = ::SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                reinterpret_cast<LPARAM>(zoom_text.c_str()));
  if (item >= 0) {
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
  } else {
    ::SetWindowTextW(combo, zoom_text.c_str());
  }
}

// Selection comes first because the open command carries no object: it is the control that applies
// it to what is selected. When the selection fails, its error is answered and nothing is opened.
HRESULT CZDiagramFrame::OpenItem(const char16_t* text) {
  if (!view_ || !text) return E_FAIL;
  HRESULT hr = SelectShownObject(view_.Get(), text);
  if (FAILED(hr)) return hr;
  ComPtr<IZViewCommand> commands = ViewCommands();
  if (!commands) return E_NOINTERFACE;
  return commands->Command(zlvCmdOpen);
}

// ---------------------------------------------------------------------------------------------
// Command routing

BOOL CZDiagramFrame::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) {
  const ViewCommandRoute* route = FindRoute(id);
  // Other notification codes for a routed id go on to the base class, as do all codes while the
  // control offers no IZViewCommand.
  if (route && (code == CN_COMMAND || code == CN_UPDATE_COMMAND_UI)) {
    if (ComPtr<IZViewCommand> commands = ViewCommands()) {
      // With handler_info the framework is only asking whether a handler exists, so the command
      // must not be carried out. Naming this frame as the target is the answer.
      if (handler_info) {
        handler_info->pTarget = this;
        return TRUE;
      }
      if (code == CN_UPDATE_COMMAND_UI) {
        auto* cmd_ui = static_cast<CCmdUI*>(extra);
        LONG flags = 0;
        // A command whose state cannot be read counts as disabled and unchecked. The error is
        // dropped, because update passes repeat constantly and must not raise messages.
        if (FAILED(commands->UpdateCommand(route->command, &flags))) flags = 0;
        SetErrorInfo(0, nullptr);
        if (cmd_ui) {
          cmd_ui->Enable((flags & zlvUpdateCmdEnabled) != 0);
          cmd_ui->SetCheck((flags & zlvUpdateCmdLatched) != 0 ? 1 : 0);
        }
        // Idle passes run between the keys the user types in the zoom combo: what is being
        // typed there stays until Enter applies it or the focus leaves.
        if (route->command == zlvCmdViewStretch && !ZoomComboHasFocus()) UpdateZoomCombo();
        return TRUE;
      }
      HRESULT hr = commands->Command(route->command);
      if (FAILED(hr)) {
        ShowFailure(hr);
        // The view shows the server's state again, unless the control closed it meanwhile.
        if (view_) {
          hr = Reload();
          if (FAILED(hr)) ShowFailure(hr);
        }
      }
      // The command counts as handled even after a failure, which has been shown by now, so no
      // other target gets to run it as well.
      return TRUE;
    }
  }
  return CMDIChildWnd::OnCmdMsg(id, code, extra, handler_info);
}

void CZDiagramFrame::OnFileClose() {
  SendMessage(WM_CLOSE);
}

void CZDiagramFrame::OnZoomPreset(UINT id) {
  HRESULT hr = ZoomPreset(id);
  if (FAILED(hr)) ShowFailure(hr);
}

HRESULT CZDiagramFrame::ZoomPreset(UINT id) {
  if (!view_) return E_FAIL;
  // Stretch is switched off before the zoom is set, because UpdateZoomCombo would otherwise keep
  // showing the stretch item. For ID_ZOOM_FIRST + 3 the view gets 100 and the combo selects item
  // 3.
  HRESULT hr = view_->put_Stretch(VARIANT_FALSE);
  if (FAILED(hr)) return hr;
  hr = view_->put_Zoom(PresetZoom(id));
  if (FAILED(hr)) return hr;
  CZMainFrame* main = MainFrame();
  if (HWND combo = main ? main->ZoomBar().ZoomCombo() : nullptr)
    ::SendMessageW(combo, CB_SETCURSEL, id - ID_ZOOM_FIRST, 0);
  return S_OK;
}

void CZDiagramFrame::OnZoomComboChange() {
  CZMainFrame* main = MainFrame();
  HWND combo = main ? main->ZoomBar().ZoomCombo() : nullptr;
  if (!combo) return;
  auto index = static_cast<int>(::SendMessageW(combo, CB_GETCURSEL, 0, 0));
  // CB_GETCURSEL answers a negative value when no item is selected, as with typed text; there is
  // then no command to send.
  if (index < 0) return;
  // Items 0 to 5 are the presets, item 6 the stretch command of the routing table.
  SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(ID_ZOOM_FIRST + index), 0), 0);
  // SendMessage has finished the command by now, so the combo is set to what the view really
  // holds, also when the command failed and the user's choice did not take effect.
  UpdateZoomCombo();
}

void CZDiagramFrame::OnUpdateNeedsView(CCmdUI* cmd_ui) {
  cmd_ui->Enable(view_ != nullptr);
}

void CZDiagramFrame::OnUpdateZoomPreset(CCmdUI* cmd_ui) {
  LONG zoom = 0;
  bool checked = view_ && SUCCEEDED(view_->get_Zoom(&zoom)) && zoom == PresetZoom(cmd_ui->m_nID);
  cmd_ui->SetCheck(checked ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// Visions

HRESULT CZDiagramFrame::CurrentVision(ComPtr<IZVision>* visions, ComPtr<IZObject>* vision) const {
  // Success does not promise a vision: *vision may be null, which VisionUp and OnUpdateVisionUp
  // test for. The failure of a diagram that does not offer IZVision is answered.
  if (!view_) return E_FAIL;
  ComPtr<IZDiagram> diagram;
  HRESULT hr = view_->get_Diagram(diagram.Out());
  if (FAILED(hr)) return hr;
  if (!diagram) return E_FAIL;
  hr = diagram.As(visions);
  if (FAILED(hr)) return hr;
  return (*visions)->get_Vision(vision->Out());
}

void CZDiagramFrame::OnVisionMenu() {
  HRESULT hr = VisionMenu();
  if (FAILED(hr)) ShowFailure(hr);
}

HRESULT CZDiagramFrame::VisionMenu() {
  ComPtr<IZVision> visions;
  ComPtr<IZObject> vision;
  HRESULT hr = CurrentVision(&visions, &vision);
  if (FAILED(hr)) return hr;
  ComPtr<IZObjects> children;
  hr = visions->GetVisionChildren(vision.Get(), children.Out());
  if (FAILED(hr)) return hr;
  LONG count = 0;
  // The count stays 0 without a list or when it cannot be read, and the method then ends quietly
  // without showing a menu.
  if (children) children->get_Count(&count);
  if (count <= 0) return S_OK;
  HMENU popup = ::CreatePopupMenu();
  if (!popup) return E_OUTOFMEMORY;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> child;
    Bstr name;
    // A child whose name cannot be read still gets a row, with empty text, so that the row numbers
    // keep matching the positions in children.
    if (SUCCEEDED(children->get_Item(i, child.Out())) && child)
      child->GetName(ZMASK_ID, ZDISPNAME_NORMAL, name.Out());
    ::AppendMenuW(popup, MF_STRING, static_cast<UINT_PTR>(i + 1), name.Get() ? name.Get() : u"");
  }
  // Below the button of the "Visión" bar, from its left edge.
  POINT at{0, 0};
  CZMainFrame* main = MainFrame();
  // When the bar or its button is not found, the menu opens at the screen's origin.
  if (auto* bar = main ? dynamic_cast<CToolBar*>(main->GetControlBar(ID_TOOLBAR_VISION)) : nullptr) {
    int index = bar->CommandToIndex(ID_VISION_MENU);
    if (index >= 0) {
      RECT button{};
      bar->GetItemRect(index, &button);
      at = POINT{button.left, button.bottom};
      ::ClientToScreen(bar->m_hWnd, &at);
    }
  }
  int choice = ::TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, at.x,
                                at.y, 0, m_hWnd, nullptr);
  ::DestroyMenu(popup);
  // TPM_RETURNCMD makes the call answer the chosen row's identifier, with 0 for a cancelled menu.
  // That is why rows are numbered from 1: choosing the third row gives 3 and reads item 2.
  if (choice <= 0 || choice > count) return S_OK;
  ComPtr<IZObject> chosen;
  hr = children->get_Item(choice - 1, chosen.Out());
  if (FAILED(hr)) return hr;
  hr = visions->putref_Vision(chosen.Get());
  if (FAILED(hr)) return hr;
  // The menu ran its own message loop and the vision was changed since view_ was last tested, so
  // it may be empty by now; that is not an error.
  return view_ ? view_->Refresh() : S_OK;
}

void CZDiagramFrame::OnVisionUp() {
  HRESULT hr = VisionUp();
  if (FAILED(hr)) ShowFailure(hr);
}

HRESULT CZDiagramFrame::VisionUp() {
  ComPtr<IZVision> visions;
  ComPtr<IZObject> vision;
  HRESULT hr = CurrentVision(&visions, &vision);
  if (FAILED(hr)) return hr;
  // Without a current vision there is no parent to go to. The menu command, in contrast, passes a
  // null vision on to list its children.
  if (!vision) return E_FAIL;
  ComPtr<IZObject> parent;
  hr = vision->GetObject(ZMASK_PARENT, parent.Out());
  if (FAILED(hr)) return hr;
  hr = visions->putref_Vision(parent.Get());
  if (FAILED(hr)) return hr;
  return view_ ? view_->Refresh() : S_OK;
}

void CZDiagramFrame::OnUpdateVisionMenu(CCmdUI* cmd_ui) {
  ComPtr<IZVision> visions;
  ComPtr<IZObject> vision;
  ComPtr<IZObjects> children;
  LONG count = 0;
  // Any failing step leaves the count at 0 and so disables the button, without a message to the
  // user.
  if (SUCCEEDED(CurrentVision(&visions, &vision)) &&
      SUCCEEDED(visions->GetVisionChildren(vision.Get(), children.Out())) && children)
    children->get_Count(&count);
  SetErrorInfo(0, nullptr);
  cmd_ui->Enable(count > 0);
}

void CZDiagramFrame::OnUpdateVisionUp(CCmdUI* cmd_ui) {
  ComPtr<IZVision> visions;
  ComPtr<IZObject> vision;
  ComPtr<IZObject> owner;
  // Only S_OK together with an object enables the button; another success code or a null owner
  // leaves it disabled.
  bool has_owner = SUCCEEDED(CurrentVision(&visions, &vision)) && vision &&
                   vision->GetObject(ZMASKEX_OWNER, owner.Out()) == S_OK && owner;
  SetErrorInfo(0, nullptr);
  cmd_ui->Enable(has_owner);
}

// ---------------------------------------------------------------------------------------------
// Reload

void CZDiagramFrame::OnReload() {
  HRESULT hr = Reload();
  if (FAILED(hr)) ShowFailure(hr);
}

HRESULT CZDiagramFrame::Reload() {
  if (!view_) return E_FAIL;
  CWaitCursor wait;
  ComPtr<IZDiagram> diagram;
  HRESULT hr = view_->get_Diagram(diagram.Out());
  if (FAILED(hr)) return hr;
  if (!diagram) return E_FAIL;
  // The diagram is read again before the view is refreshed, so that the view draws the new state.
  // If reading fails, the view is left as it was.
  hr = diagram->ReLoad();
  if (FAILED(hr)) return hr;
  // Reading again can make the control fire Close, which lets go of the view.
  return view_ ? view_->Refresh() : S_OK;
}

// ---------------------------------------------------------------------------------------------
// The control's events

void CZDiagramFrame::OnViewRefresh(LONG* status, IZViewDiagram* view) {
  // An event whose status is no longer OK is ignored.
  if (!status || *status != zlvEventStatusOK) return;
  // Comes before the null test, so that the status bar hears of a null view too.
  if (CZMainFrame* main = MainFrame()) main->UpdateStatusBar(view);
  if (!view) return;
  ComPtr<IZDiagram> diagram;
  if (FAILED(view->get_Diagram(diagram.Out())) || !diagram) {
    SetErrorInfo(0, nullptr);
    return;
  }
  Bstr name;
  diagram->get_Name(name.Out());
  std::u16string title(name.View());
  // The name's failure is not tested, because it leaves the title empty, just as a diagram without
  // a name does; both get the default title.
  if (title.empty()) title = default_title_;
  ComPtr<IZDgmObject> root;
  SHORT hidden = 0;
  if (SUCCEEDED(diagram->get_Root(root.Out())) && root && SUCCEEDED(root->get_HiddenLevel(&hidden)) &&
      hidden > 0)
    title += u" (" + AfxLoadString(IDS_HIDDEN_LEVELS) + u")";
  SetErrorInfo(0, nullptr);
  // Cut after the hidden levels note is added, so the limit holds for the whole title, and a long
  // name can push the note out.
  CutText(&title, kMaxFrameTitle);
  SetTitle(title.c_str());
  OnUpdateFrameTitle(TRUE);
}

void CZDiagramFrame::SetDefaultTitle(std::u16string title) {
  default_title_ = std::move(title);
  CutText(&default_title_, kMaxFrameTitle);
  // A title already set stays. The default then waits for the next refresh that finds the diagram
  // without a name.
  if (!GetTitle().empty()) return;
  SetTitle(default_title_.c_str());
  OnUpdateFrameTitle(TRUE);
}

void CZDiagramFrame::OnViewChangeSelection(LONG* status, IZViewDiagram* view) {
  if (!status || *status != zlvEventStatusOK) return;
  if (CZMainFrame* main = MainFrame()) main->UpdateStatusBar(view);
}

void CZDiagramFrame::OnViewOpen(LONG* status, IZDgmObject* object, BSTR mime, IZViewDiagram* view) {
  (void)view;
  if (!status || *status != zlvEventStatusOK || !object) return;
  HRESULT hr = OpenFromView(object, mime);
  if (FAILED(hr)) ShowFailure(hr);
}

// Settles the kind first: the MIME text when it names ZDgmRelations, else the object's format,
// else the diagram type the diagram object names. If that kind maps to the class of the diagram
// shown here, the same diagram is rebuilt around the object in this frame; otherwise the main
// frame opens the object. An object with no kind at all gets the format command instead.
HRESULT CZDiagramFrame::OpenFromView(IZDgmObject* dgm_object, BSTR mime) {
  ComPtr<IZObject> object;
  // An element without a user object has nothing to open, which is not reported as an error.
  if (FAILED(dgm_object->get_UserObject(object.Out())) || !object) {
    SetErrorInfo(0, nullptr);
    return S_OK;
  }
  Bstr kind;
  if (EqualNoCase(TextOf(mime), u"ZDgmRelations")) {
    kind = Bstr(TextOf(mime));
  } else {
    HRESULT hr = object->GetString(ZMASK_FORMAT, kind.Out());
    if (FAILED(hr)) return hr;
  }
  if (kind.View().empty()) {
    // No format: the diagram type the diagram object names; without one the user gives the
    // object a format through the view's format command.
    kind = Bstr();
    if (FAILED(dgm_object->get_Open(kind.Out())) || kind.View().empty()) {
      SetErrorInfo(0, nullptr);
      ComPtr<IZViewCommand> commands = ViewCommands();
      if (!commands) return E_NOINTERFACE;
      return commands->Command(zlvCmdFormat);
    }
  }
  // Tested here and not at the start, because the format command above works without view_.
  if (!view_) return E_FAIL;
  ComPtr<IZObject> class_object;
  HRESULT hr = object->GetObject(ZMASK_CLASS, class_object.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZClass> zclass;
  if (!class_object) return E_FAIL;
  hr = class_object.As(&zclass);
  if (FAILED(hr)) return hr;
  ComPtr<IZDiagram> diagram;
  hr = view_->get_Diagram(diagram.Out());
  if (FAILED(hr)) return hr;
  if (!diagram) return E_FAIL;
  ComPtr<IZWorkspace> workspace;
  hr = diagram->get_Workspace(workspace.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> vision;
  ComPtr<IZVision> visions;
  // The vision is optional: if the diagram has none or cannot give it, a null one is passed on to
  // OpenObject.
  if (SUCCEEDED(diagram.As(&visions))) visions->get_Vision(vision.Out());
  ComPtr<IPersist> persist;
  hr = diagram.As(&persist);
  if (FAILED(hr)) return hr;
  CLSID diagram_class{};
  // The class of the diagram now shown, to be compared with the class that the kind stands for.
  hr = persist->GetClassID(&diagram_class);
  if (FAILED(hr)) return hr;
  SetErrorInfo(0, nullptr);

  CWaitCursor wait;
  CLSID kind_class{};
  // A failure here just means that the kind maps to no diagram class, as with an ordinary document
  // format, and leads to OpenObject below.
  if (SUCCEEDED(zclass->CLSIDFromDiagram(kind.Get(), &kind_class)) &&
      IsEqualGUID(kind_class, diagram_class)) {
    hr = diagram->CreateFromObject(object.Get(), nullptr, nullptr);
    if (FAILED(hr)) return hr;
    return view_ ? view_->Refresh() : S_OK;
  }
  SetErrorInfo(0, nullptr);
  CZMainFrame* main = MainFrame();
  if (!main) return E_UNEXPECTED;
  return main->OpenObject(object.Get(), nullptr, vision.Get(), kind.Get(), workspace.Get());
}

void CZDiagramFrame::OnViewClose(LONG* status, IZViewDiagram* view) {
  (void)view;
  if (!status || *status != zlvEventStatusOK) return;
  view_.Reset();
  // Posted and not sent: this runs inside the control's own event call, and closing at once would
  // destroy the control before that call has returned.
  PostMessage(WM_CLOSE);
}

void CZDiagramFrame::OnViewNewDiagram(LONG* status, IZDiagram* diagram, IZViewDiagram* view) {
  (void)view;
  if (!status || *status != zlvEventStatusOK) return;
  CZMainFrame* main = MainFrame();
  HRESULT hr = !diagram ? E_INVALIDARG : !main ? E_UNEXPECTED : S_OK;
  // The new diagram gets a frame of its own with the search view; this frame and its view stay as
  // they are.
  if (SUCCEEDED(hr)) hr = main->OpenDiagramFrame(CLSID_ZViewDgmSearch, diagram, nullptr);
  if (FAILED(hr)) ShowFailure(hr);
}

// ---------------------------------------------------------------------------------------------
// Focus and closing

LRESULT CZDiagramFrame::OnSetFocusMessage(WPARAM, LPARAM) {
  // Without a view the default handling keeps the focus on the frame. Otherwise it moves on to the
  // control, so that keys reach the diagram, and the shared status bar and zoom combo switch to
  // this frame's view.
  if (!view_) return Default();
  ControlSite* site = ControlSiteOfWindow(site_window_);
  if (HWND control = site ? site->ControlWindow() : nullptr) ::SetFocus(control);
  if (CZMainFrame* main = MainFrame()) main->UpdateStatusBar(view_.Get());
  UpdateZoomCombo();
  return 0;
}

void CZDiagramFrame::OnClose() {
  // The view is let go before the base class closes the window, so the frame holds no reference
  // while the control is torn down.
  view_.Reset();
  if (CZMainFrame* main = MainFrame()) main->UpdateStatusBar(nullptr);
  CMDIChildWnd::OnClose();
}

void CZDiagramFrame::OnDestroy() {
  // Repeats the steps of OnClose because a window can be destroyed without a WM_CLOSE; after
  // OnClose the repetition does no harm.
  view_.Reset();
  if (CZMainFrame* main = MainFrame()) main->UpdateStatusBar(nullptr);
  CMDIChildWnd::OnDestroy();
}

}  // namespace zelvo::desktop

// Frames: loading from resources, the client (view), command routing and accelerators, titles,
// menus updated from their handlers, and control bars docked on the four sides with their
// state kept in the profile.
#include <algorithm>
#include <map>

#include "platform/ui/framework.h"
#include "platform/ui/framework/src/framework_internal.h"
#include "platform/ui/resources.h"
#include "platform/ui/tooltip.h"

namespace {

// The static initialiser registers the class on the first call; later calls just return the stored
// name.
const char16_t* FrameClass() {
  static const char16_t* name =
      zelvo::ui::framework::RegisterFrameworkClass(u"ZelvoAfxFrame", &AfxWndProc, COLOR_BTNFACE, CS_DBLCLKS);
  return name;
}

// The sides in the order their bars are laid out, with the index the profile keeps.
constexpr DWORD kSides[] = {CBRS_ALIGN_TOP, CBRS_ALIGN_BOTTOM, CBRS_ALIGN_LEFT, CBRS_ALIGN_RIGHT};

// Builds the profile section of one saved bar: section "Main" and index 2 give "Main-Bar2". The
// digits are plain ASCII, so widening them one character at a time is enough.
std::u16string BarKey(const char16_t* section, size_t index) {
  std::string number = std::to_string(index);
  return std::u16string(section) + u"-Bar" + std::u16string(number.begin(), number.end());
}

// The highest bar count LoadBarState accepts from the profile; a larger one makes it ignore the
// whole saved state.
constexpr int kMaxSavedBars = 256;

// Moves a bar only when its place changes: moving a window costs its widget a relayout.
void MoveBar(CControlBar* bar, const RECT& place) {
  // GetWindowRect answers in screen coordinates while place is in the parent's client coordinates,
  // so the two can be compared only after the mapping.
  RECT now{};
  ::GetWindowRect(bar->m_hWnd, &now);
  ::MapWindowPoints(nullptr, ::GetParent(bar->m_hWnd), reinterpret_cast<POINT*>(&now), 2);
  if (!::EqualRect(&now, &place)) bar->MoveWindow(place);
}
// The upper limit DockControlBar puts on both row and order; LoadBarState turns down saved values
// outside 0 to 1000.
constexpr int kMaxRow = 1000;

}  // namespace

// The view commands double as control IDs: the handlers look up the bar whose window ID equals the
// command ID, so a bar created under another ID is not reached by these entries.
BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
ON_UPDATE_COMMAND_UI_RANGE(ID_INDICATOR_CAPS, ID_INDICATOR_SCRL, &CFrameWnd::OnUpdateKeyIndicator)
ON_UPDATE_COMMAND_UI(ID_VIEW_STATUS_BAR, &CFrameWnd::OnUpdateControlBarMenu)
ON_UPDATE_COMMAND_UI(ID_VIEW_TOOLBAR, &CFrameWnd::OnUpdateControlBarMenu)
ON_COMMAND_EX(ID_VIEW_STATUS_BAR, &CFrameWnd::OnBarCheck)
ON_COMMAND_EX(ID_VIEW_TOOLBAR, &CFrameWnd::OnBarCheck)
END_MESSAGE_MAP()

IMPLEMENT_DYNCREATE(CFrameWnd)

CFrameWnd::CFrameWnd() = default;

CFrameWnd::~CFrameWnd() {
  // SetMenu only keeps a handle for the frame's own menu bar, so destroying the window does not
  // free the menu. Only the one LoadFrame loaded is destroyed here.
  if (m_bOwnsMenu && m_hMenuDefault) ::DestroyMenu(m_hMenuDefault);
  if (owned_accel_) ::DestroyAcceleratorTable(owned_accel_);
  // Bars made with new may outlive the frame: they no longer know it.
  for (CControlBar* bar : m_listControlBars) bar->m_pDockSite = nullptr;
}

// One resource ID names the title string, the menu, the accelerators and the help context. The
// menu and title must be in place before CreateEx, because OnCreate uses the menu while the window
// is being made.
BOOL CFrameWnd::LoadFrame(UINT resource_id, DWORD style, CWnd* parent, CCreateContext* context) {
  std::u16string full = AfxLoadString(resource_id);
  // Keeps the part before the first newline: "Editor\nText" gives "Editor". Without a newline,
  // find answers npos and the whole string is kept.
  m_strTitle = full.substr(0, full.find(u'\n'));
  HINSTANCE resources = AfxGetResourceHandle();
  m_hMenuDefault = ::LoadMenuW(resources, MAKEINTRESOURCE(static_cast<WORD>(resource_id)));
  m_bOwnsMenu = m_hMenuDefault != nullptr;
  m_hAccelTable = ::LoadAcceleratorsW(resources, MAKEINTRESOURCE(static_cast<WORD>(resource_id)));
  if (owned_accel_) ::DestroyAcceleratorTable(owned_accel_);
  // The loaded table is remembered apart from m_hAccelTable, and the destructor frees only this
  // one, so a table put into m_hAccelTable from elsewhere is not destroyed with the frame.
  owned_accel_ = m_hAccelTable;
  m_nIDHelp = resource_id;
  // These flags steer the title building only. They are kept here and masked out of the style
  // below, so that they do not reach the window as style bits.
  m_dwFrameStyle = style & (FWS_ADDTOTITLE | FWS_PREFIXTITLE);
  RECT rect{0, 0, 640, 480};
  return CreateEx(0, FrameClass(), m_strTitle.c_str(), style & ~(FWS_ADDTOTITLE | FWS_PREFIXTITLE), rect, parent, 0,
                  context);
}

// Runs inside WM_CREATE, while creating_ holds off layout; OnWndMsg lays everything out once this
// has returned. Answering -1 makes the creation fail.
int CFrameWnd::OnCreate(CREATESTRUCTW* create) {
  if (CWnd::OnCreate(create) == -1) return -1;
  auto* context = static_cast<CCreateContext*>(create->lpCreateParams);
  if (!OnCreateClient(create, context)) return -1;
  // Child frames get no menu bar of their own; for them SetMenu merely records the handle.
  if (!(create->style & WS_CHILD)) m_hWndMenuBar = zelvo::ui::framework::CreateMenuBar(m_hWnd);
  // A menu chosen before the window existed wins over the one from the resources.
  SetMenu(m_hMenuCurrent ? m_hMenuCurrent : m_hMenuDefault);
  return 0;
}

// Does not take ownership of menu. Swapping one menu for another needs only a repaint; gaining or
// losing the menu shows or hides the bar and so moves everything below it.
void CFrameWnd::SetMenu(HMENU menu) {
  bool had = m_hMenuCurrent != nullptr;
  m_hMenuCurrent = menu;
  if (!m_hWndMenuBar) return;
  ::InvalidateRect(m_hWndMenuBar, nullptr, TRUE);
  if (had != (menu != nullptr)) RecalcLayout();
}

BOOL CFrameWnd::GetMenuBarItemRect(int index, RECT* rect) const {
  return m_hWndMenuBar && zelvo::ui::framework::MenuBarItemRect(m_hWndMenuBar, index, rect);
}

// Having no context or no view class is not a failure: the frame is then created without a client.
BOOL CFrameWnd::OnCreateClient(CREATESTRUCTW*, CCreateContext* context) {
  if (context && context->m_pNewViewClass) {
    if (!CreateView(context, AFX_IDW_PANE_FIRST)) return FALSE;
  }
  return TRUE;
}

CWnd* CFrameWnd::CreateView(CCreateContext* context, UINT id) {
  if (!context || !context->m_pNewViewClass) return nullptr;
  CObject* object = context->m_pNewViewClass->CreateObject();
  auto* view = dynamic_cast<CView*>(object);
  // The runtime class may make something that is not a view. It has no window yet that would
  // release it, so it is deleted here.
  if (!view) {
    delete object;
    return nullptr;
  }
  // A view that could not be made has let itself go (PostNcDestroy) already.
  if (!view->CreateView(this, id, context)) return nullptr;
  return view;
}

// The client is found by its ID, not by a stored pointer, so any child window created as
// AFX_IDW_PANE_FIRST is sized by RecalcLayout.
HWND CFrameWnd::ClientWindow() const {
  return ::GetDlgItem(m_hWnd, static_cast<int>(AFX_IDW_PANE_FIRST));
}

void CFrameWnd::SetActiveView(CView* view, BOOL notify) {
  CView* old = m_pViewActive;
  if (view == old) return;
  // Set before the notifications so that both views find the new active view if they ask the
  // frame. The old view hears first, then the new one; without notify the change is silent.
  m_pViewActive = view;
  if (notify && old) old->OnActivateView(FALSE, view, old);
  if (notify && view) view->OnActivateView(TRUE, view, old);
}

CDocument* CFrameWnd::GetActiveDocument() {
  CView* view = GetActiveView();
  return view ? view->GetDocument() : nullptr;
}

// A document may have views in several frames, so only those whose parent frame is this one get
// their initial update. They are updated before the frame is shown, and the title is set last,
// when the active view and its document are known.
void CFrameWnd::InitialUpdateFrame(CDocument* document, BOOL make_visible) {
  CView* first = nullptr;
  if (document) {
    for (CView* view : document->Views()) {
      if (view->GetParentFrame() != this) continue;
      if (!first) first = view;
      view->OnInitialUpdate();
    }
  }
  // The view hears of its activation when the frame itself is activated.
  if (first && !m_pViewActive) SetActiveView(first, FALSE);
  if (make_visible) ActivateFrame();
  OnUpdateFrameTitle(TRUE);
}

// The value -1 stands for a plain SW_SHOW; other values go to ShowWindow as they are.
void CFrameWnd::ActivateFrame(int command) {
  ::ShowWindow(m_hWnd, command == -1 ? SW_SHOW : command);
}

// With m_strTitle "Editor", document "Notes" and m_nWindow 2 the title is "Editor - Notes:2", or
// "Notes:2 - Editor" under FWS_PREFIXTITLE. A window number of 0 or less adds no suffix, and a
// null or empty document name leaves the frame's title alone.
void CFrameWnd::UpdateFrameTitleForDocument(const char16_t* document_name) {
  std::u16string text;
  if (!document_name || !*document_name) {
    text = m_strTitle;
  } else {
    std::u16string name = document_name;
    if (m_nWindow > 0) {
      std::string number = std::to_string(m_nWindow);
      name += u":" + std::u16string(number.begin(), number.end());
    }
    if (m_strTitle.empty()) {
      text = name;
    } else {
      text = (m_dwFrameStyle & FWS_PREFIXTITLE) ? name + u" - " + m_strTitle : m_strTitle + u" - " + name;
    }
  }
  // Setting a window's text repaints its caption, so an unchanged title is left as it is.
  if (GetWindowText() != text) SetWindowText(text.c_str());
}

// The document's name appears only if the caller asks for it, the frame has FWS_ADDTOTITLE and
// there is an active document; otherwise the title falls back to m_strTitle.
void CFrameWnd::OnUpdateFrameTitle(BOOL add_to_title) {
  CDocument* document = GetActiveDocument();
  if (add_to_title && (m_dwFrameStyle & FWS_ADDTOTITLE) && document) {
    UpdateFrameTitleForDocument(document->GetTitle().c_str());
  } else {
    UpdateFrameTitleForDocument(nullptr);
  }
}

// Sends a command down to a target that may route it back up to this frame. The mark ends that
// circle: when the same id and code come back, the answer is FALSE and the frame goes on to its
// own map. A different command sent from within a handler still passes.
BOOL CFrameWnd::RouteDown(CCmdTarget* target, UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) {
  if (!target || (routing_.down && routing_.id == id && routing_.code == code)) return FALSE;
  // Saved and put back, not just cleared, so that after a nested command the outer one is still
  // guarded.
  RouteMark saved = routing_;
  routing_ = RouteMark{true, id, code};
  BOOL handled = target->OnCmdMsg(id, code, extra, handler_info);
  // A handler that closed this frame left it alive until the outermost call returns.
  routing_ = saved;
  return handled;
}

// The route is the active view, then the frame's own map, then the application; the first to
// handle the command ends it. The scope also holds deletions, which RouteDown relies on when it
// writes routing_ after the handler.
BOOL CFrameWnd::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) {
  zelvo::ui::framework::RoutingScope scope;
  if (!scope.allowed()) return FALSE;
  if (RouteDown(m_pViewActive, id, code, extra, handler_info)) return TRUE;
  if (CWnd::OnCmdMsg(id, code, extra, handler_info)) return TRUE;
  // The application comes last, after the top-level frame.
  if (!GetParentFrame()) {
    CWinApp* app = AfxGetApp();
    // The qualified call skips any OnCmdMsg override in the application class and goes straight to
    // the base implementation.
    if (app && app->CCmdTarget::OnCmdMsg(id, code, extra, handler_info)) return TRUE;
  }
  return FALSE;
}

BOOL CFrameWnd::PreTranslateMessage(MSG* msg) {
  using zelvo::ui::framework::MenuBarStage;
  using zelvo::ui::framework::MenuBarTranslateMessage;
  // The bar may run a popup's loop: the frame stays whole until it has returned.
  zelvo::ui::framework::HoldDeletions hold;
  HWND bar = m_hWndMenuBar;
  if (bar && MenuBarTranslateMessage(bar, msg, MenuBarStage::kBeforeAccelerators)) return TRUE;
  // Only keyboard messages can match an accelerator, so others skip both tables. The table from
  // FirstAccelerators takes precedence over the frame's own when both define a key.
  if (msg->message >= zelvo::ui::framework::kKeyFirst && msg->message <= zelvo::ui::framework::kKeyLast) {
    HACCEL first = FirstAccelerators();
    if (first && ::TranslateAcceleratorW(m_hWnd, first, msg)) return TRUE;
    if (m_hAccelTable && ::TranslateAcceleratorW(m_hWnd, m_hAccelTable, msg)) return TRUE;
  }
  // Reached only when no accelerator took the message, so an accelerator wins over the bar's own
  // Alt and F10 handling.
  return bar && MenuBarTranslateMessage(bar, msg, MenuBarStage::kAfterAccelerators);
}

BOOL CFrameWnd::OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  switch (message) {
    case WM_IDLEUPDATECMDUI:
      OnIdleUpdateCmdUI();
      *result = 0;
      return TRUE;
    case WM_CREATE: {
      // Creating the client, menu bar and control bars would each ask for a layout while others
      // are still absent. RecalcLayout returns at once while this is set, and a single layout
      // follows.
      creating_ = true;
      BOOL handled = CWnd::OnWndMsg(message, wparam, lparam, result);
      creating_ = false;
      // A result of -1 means the window is about to be destroyed, so there is nothing to lay out.
      if (*result != -1) RecalcLayout();
      return handled;
    }
    case WM_SETFOCUS:
      // A frame hands the keyboard to its active view, unless its own map takes the message.
      if (CWnd::OnWndMsg(message, wparam, lparam, result)) return TRUE;
      if (m_pViewActive && m_pViewActive->m_hWnd && ::IsWindowVisible(m_pViewActive->m_hWnd)) {
        ::SetFocus(m_pViewActive->m_hWnd);
        *result = 0;
        return TRUE;
      }
      return FALSE;
    case WM_MENUSELECT:
      OnMenuSelect(LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HMENU>(lparam));
      *result = 0;
      return TRUE;
    case WM_INITMENUPOPUP: {
      // The top-level frame updates the popup, even if a child frame got the message, so that the
      // update handlers are searched along the whole command route. A frame without one does it
      // itself.
      CFrameWnd* top = GetTopLevelFrame();
      (top ? top : this)->OnInitMenuPopup(reinterpret_cast<HMENU>(wparam), LOWORD(static_cast<uintptr_t>(lparam)),
                                          HIWORD(static_cast<uintptr_t>(lparam)));
      *result = 0;
      return TRUE;
    }
    default:
      return CWnd::OnWndMsg(message, wparam, lparam, result);
  }
}

// Supplies tooltip texts from the string resource with the tool's ID. The tip is the part after
// the newline: "Save the document\nSave" gives "Save", and a string without a newline is used
// whole.
BOOL CFrameWnd::OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result) {
  if (CWnd::OnNotify(wparam, lparam, result)) return TRUE;
  auto* header = reinterpret_cast<NMHDR*>(lparam);
  // The code is checked before the header is taken for the larger tooltip structure. IDs above
  // 0xFFFF cannot be string resources; a tool identified by its window handle may carry such a
  // value.
  if (!header || header->code != TTN_GETDISPINFOW || header->idFrom == 0 || header->idFrom > 0xFFFF) return FALSE;
  auto* info = reinterpret_cast<NMTTDISPINFOW*>(lparam);
  std::u16string text = AfxLoadString(static_cast<UINT>(header->idFrom));
  size_t newline = text.find(u'\n');
  if (newline != std::u16string::npos) text = text.substr(newline + 1);
  if (text.empty()) return FALSE;
  // One element is kept back for the terminator; longer texts are cut to fit.
  const size_t room = sizeof(info->szText) / sizeof(info->szText[0]) - 1;
  size_t length = std::min(text.size(), room);
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length), info->szText);
  info->szText[length] = u'\0';
  // Points into the structure's own buffer, because the local string is gone once this returns.
  info->lpszText = info->szText;
  *result = 0;
  return TRUE;
}

// Asks the command route about each item just before the popup is shown, so that checks and
// enabled states are current. The system menu is left to the window.
void CFrameWnd::OnInitMenuPopup(HMENU popup, UINT, BOOL system_menu) {
  if (system_menu || !::IsMenu(popup)) return;
  CCmdUI state;
  state.m_pMenu = popup;
  int count = ::GetMenuItemCount(popup);
  state.m_nIndexMax = static_cast<UINT>(count < 0 ? 0 : count);
  for (int i = 0; i < count; ++i) {
    state.m_nIndex = static_cast<UINT>(i);
    UINT id = ::GetMenuItemID(popup, i);
    if (id == 0) continue;  // a separator
    if (id == static_cast<UINT>(-1)) continue;  // a popup: its own items are updated as it opens
    state.m_nID = id;
    state.m_pSubMenu = nullptr;
    state.DoUpdate(this, TRUE);
    // An update handler may have put items in or taken them out (the recent file list): it
    // leaves m_nIndex on the last item it is answerable for, and the walk goes on after it.
    // The walk never goes back, so every item is asked once and the loop ends.
    int now = ::GetMenuItemCount(popup);
    if (now < 0) break;
    // Example: a handler at item 2 puts in four files and leaves m_nIndex on 5. The loop then
    // resumes at 6, so the new items are not asked about. An index that is lower or beyond the new
    // count is ignored, and the walk just moves to the next item.
    if (state.m_nIndex > static_cast<UINT>(i) && state.m_nIndex < static_cast<UINT>(now))
      i = static_cast<int>(state.m_nIndex);
    count = now;
    state.m_nIndexMax = static_cast<UINT>(count);
  }
}

// Null brings back the idle message, while an empty string blanks the pane. The text goes to the
// top-level frame's status bar, so child frames share it; without a status bar nothing happens.
void CFrameWnd::SetMessageText(const char16_t* text) {
  CFrameWnd* top = GetTopLevelFrame();
  auto* status = dynamic_cast<CStatusBar*>((top ? top : this)->GetControlBar(AFX_IDW_STATUS_BAR));
  if (!status) return;
  // Declared outside the condition so that its characters stay alive through the SetPaneText call.
  std::u16string idle;
  if (!text) idle = AfxLoadString(AFX_IDS_IDLEMESSAGE);
  status->SetPaneText(0, text ? text : idle.c_str());
}

void CFrameWnd::OnMenuSelect(UINT id, UINT flags, HMENU menu) {
  if (flags == 0xFFFF && !menu) {
    SetMessageText(nullptr);  // the menu closed
    return;
  }
  // For an item that opens a popup, id is its position in the menu and not a command, so loading a
  // string by it would show an unrelated prompt.
  if (flags & (MF_POPUP | MF_SEPARATOR) || id == 0) {
    SetMessageText(u"");
    return;
  }
  std::u16string prompt = AfxLoadString(id);
  // Takes the half of the string before the newline; OnNotify uses the other half for tooltips.
  SetMessageText(prompt.substr(0, prompt.find(u'\n')).c_str());
}

void CFrameWnd::OnIdleUpdateCmdUI() {
  // An update handler may destroy a bar or make one: walk a copy, skipping bars gone meanwhile.
  std::vector<CControlBar*> bars = m_listControlBars;
  for (CControlBar* bar : bars) {
    // Only the pointer value is compared until the bar is found in the live list, since a bar
    // missing from it may already have been deleted.
    if (std::find(m_listControlBars.begin(), m_listControlBars.end(), bar) == m_listControlBars.end()) continue;
    if (bar->m_hWnd && bar->IsVisible()) bar->OnUpdateCmdUI(this, TRUE);
  }
}

void CFrameWnd::OnSize(UINT type, int, int) {
  // A minimised frame has no useful client area, so the bars keep their places until it is
  // restored.
  if (type != SIZE_MINIMIZED) RecalcLayout();
}

// The main window first lets the application save its documents, and a refusal keeps everything
// open. Any other frame asks its active document instead, and takes an auto-delete document with
// it when no other frame shows one of its views.
void CFrameWnd::OnClose() {
  CWinApp* app = AfxGetApp();
  if (app && app->m_pMainWnd == this) {
    if (!app->SaveAllModified()) return;
    app->CloseAllDocuments(FALSE);
    DestroyWindow();
    return;
  }
  CDocument* document = GetActiveDocument();
  if (document && !document->CanCloseFrame(this)) return;
  if (document && document->m_bAutoDelete) {
    bool other_frame = false;
    // True as soon as one view sits in another frame; the document then stays open and only this
    // window is destroyed.
    for (CView* view : document->Views()) other_frame = other_frame || view->GetParentFrame() != this;
    if (!other_frame) {
      document->OnCloseDocument();
      return;
    }
  }
  DestroyWindow();
}

// The active view is dropped without notifying it, as the windows are going away. Destroying the
// main window ends the message loop.
void CFrameWnd::OnDestroy() {
  m_pViewActive = nullptr;
  CWinApp* app = AfxGetApp();
  if (app && app->m_pMainWnd == this) ::PostQuitMessage(0);
}

// The frame frees itself after its window is gone, so it must be made with new unless a derived
// class overrides this. Nothing may touch the object afterwards.
void CFrameWnd::PostNcDestroy() {
  delete this;
}

// Key indicators: enabled while the key's toggle is on.
void CFrameWnd::OnUpdateKeyIndicator(CCmdUI* cmd_ui) {
  // The lowest bit of GetKeyState is the toggle, the highest whether the key is held down; only
  // the toggle matters here. The message map limits the IDs that reach the final case.
  int key = cmd_ui->m_nID == ID_INDICATOR_CAPS ? VK_CAPITAL : cmd_ui->m_nID == ID_INDICATOR_NUM ? VK_NUMLOCK : VK_SCROLL;
  cmd_ui->Enable((::GetKeyState(key) & 1) != 0);
}

void CFrameWnd::OnUpdateControlBarMenu(CCmdUI* cmd_ui) {
  CControlBar* bar = GetControlBar(cmd_ui->m_nID);
  if (!bar) {
    // The frame has no such bar, so the command is offered further along the route.
    cmd_ui->ContinueRouting();
    return;
  }
  cmd_ui->SetCheck(bar->IsVisible() ? 1 : 0);
}

BOOL CFrameWnd::OnBarCheck(UINT id) {
  CControlBar* bar = GetControlBar(id);
  if (!bar) return FALSE;
  ShowControlBar(bar, !bar->IsVisible());
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Control bars.

void CFrameWnd::EnableDocking(DWORD dock_style) {
  // Limits later docking only: bars already in place are not moved. A bar may go to a side only if
  // both this mask and its own allow it.
  m_dwDockStyle = dock_style & CBRS_ALIGN_ANY;
}

// The ID is read from the window, so bars whose window is not there are passed over. With
// duplicate IDs the first in the list wins.
CControlBar* CFrameWnd::GetControlBar(UINT id) const {
  for (CControlBar* bar : m_listControlBars) {
    if (bar->m_hWnd && bar->GetDlgCtrlID() == id) return bar;
  }
  return nullptr;
}

// Side 0 keeps the bar's present side if allowed, else takes the first allowed one in kSides
// order. A negative row asks for a new row after the last, a negative order for the end of the
// row. Bars not in this frame's list are ignored.
void CFrameWnd::DockControlBar(CControlBar* bar, DWORD side, int row, int order) {
  if (!bar || std::find(m_listControlBars.begin(), m_listControlBars.end(), bar) == m_listControlBars.end()) return;
  DWORD allowed = bar->m_dwDockStyle & m_dwDockStyle;
  if (side == 0) {
    side = bar->m_dwSide;
    if (!(allowed & side)) {
      for (DWORD s : kSides) {
        if (allowed & s) {
          side = s;
          break;
        }
      }
    }
  }
  side &= CBRS_ALIGN_ANY;
  // Exactly one side must remain: none, a combination or a side that is not allowed leaves the bar
  // where it was.
  bool single = side == CBRS_ALIGN_TOP || side == CBRS_ALIGN_BOTTOM || side == CBRS_ALIGN_LEFT ||
                side == CBRS_ALIGN_RIGHT;
  if (!single || !(allowed & side)) return;
  if (row < 0) {
    row = 0;
    for (CControlBar* other : m_listControlBars) {
      // With rows 0 and 1 taken on this side the new row is 2. Hidden bars count too, so they find
      // their row free of newcomers when shown again.
      if (other != bar && other->m_dwSide == side) row = std::max(row, other->m_nRow + 1);
    }
  }
  // Limited before the order is worked out, so that the order is counted in the row the bar will
  // really join.
  row = std::min(row, kMaxRow);
  if (order < 0) {
    order = 0;
    for (CControlBar* other : m_listControlBars) {
      if (other != bar && other->m_dwSide == side && other->m_nRow == row) order = std::max(order, other->m_nOrder + 1);
    }
  }
  // Read before the side changes. The bar is told of a new orientation only after all its fields
  // are set and before the layout asks for its size.
  bool was_horz = bar->IsHorz();
  bar->m_dwSide = side;
  bar->m_nRow = row;
  bar->m_nOrder = std::min(order, kMaxRow);
  if (was_horz != bar->IsHorz()) bar->OnOrientationChanged();
  RecalcLayout();
}

// Makes room right after other by shifting the later bars of its row: with orders 0, 1, 2 and
// other at 0, the latter two become 2 and 3 and bar takes 1.
void CFrameWnd::DockControlBarBeside(CControlBar* bar, CControlBar* other) {
  if (!bar || !other || bar == other) return;
  for (CControlBar* b : m_listControlBars) {
    if (b != bar && b->m_dwSide == other->m_dwSide && b->m_nRow == other->m_nRow && b->m_nOrder > other->m_nOrder)
      ++b->m_nOrder;
  }
  bool was_horz = bar->IsHorz();
  bar->m_dwSide = other->m_dwSide;
  bar->m_nRow = other->m_nRow;
  bar->m_nOrder = other->m_nOrder + 1;
  if (was_horz != bar->IsHorz()) bar->OnOrientationChanged();
  RecalcLayout();
}

// With delay the layout is left as it was, so a caller changing several bars can do so and call
// RecalcLayout once at the end.
void CFrameWnd::ShowControlBar(CControlBar* bar, BOOL show, BOOL delay) {
  if (!bar || !bar->m_hWnd) return;
  bar->m_bVisible = show ? TRUE : FALSE;
  ::ShowWindow(bar->m_hWnd, show ? SW_SHOWNA : SW_HIDE);
  if (!delay) RecalcLayout();
}

// Works inwards: rc is the area still free, and each part placed takes its share from it. The
// order is caption, menu bar, status bars, top, bottom, left, right, and the client gets what
// remains. Changing the order changes who owns the corners.
void CFrameWnd::RecalcLayout(BOOL) {
  if (!m_hWnd || creating_) return;
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  // Capped at the bottom edge so that a very low frame does not get a negative height.
  rc.top = std::min<LONG>(rc.top + CaptionHeight(), rc.bottom);
  if (m_hWndMenuBar) {
    // The menu bar lies above every bar, shown only while the frame has a menu.
    bool shown = m_hMenuCurrent != nullptr;
    ::ShowWindow(m_hWndMenuBar, shown ? SW_SHOWNA : SW_HIDE);
    if (shown) {
      int height = std::min<int>(zelvo::ui::framework::MenuBarHeight(), rc.bottom - rc.top);
      ::MoveWindow(m_hWndMenuBar, rc.left, rc.top, rc.right - rc.left, height, TRUE);
      rc.top += height;
    }
  }
  // Rows of each side: row number -> bars in order.
  std::map<int, std::vector<CControlBar*>> rows[4];
  std::vector<CControlBar*> status_bars;
  for (CControlBar* bar : m_listControlBars) {
    // Hidden bars take no room but keep their side, row and order for when they return.
    if (!bar->m_hWnd || !bar->m_bVisible) continue;
    if (dynamic_cast<CStatusBar*>(bar)) {
      status_bars.push_back(bar);
      continue;
    }
    for (int s = 0; s < 4; ++s) {
      if (bar->m_dwSide == kSides[s]) rows[s][bar->m_nRow].push_back(bar);
    }
  }
  auto by_order = [](const CControlBar* a, const CControlBar* b) { return a->m_nOrder < b->m_nOrder; };
  // The status bar lies lowest, across the whole frame.
  for (CControlBar* bar : status_bars) {
    SIZE size = bar->CalcFixedLayout(TRUE, TRUE);
    rc.bottom -= size.cy;
    MoveBar(bar, RECT{rc.left, rc.bottom, rc.right, rc.bottom + size.cy});
  }
  for (int s = 0; s < 4; ++s) {
    // The first two entries of kSides are top and bottom. They are placed first and so span the
    // full width, while the side bars get only the height between them.
    const bool horz = s < 2;
    // A row longer than its side goes on in a line of its own (bars stay whole).
    std::vector<std::vector<CControlBar*>> lines;
    for (auto& [row, bars] : rows[s]) {
      // The sort is stable, so bars with equal orders stay in the order they were added.
      std::stable_sort(bars.begin(), bars.end(), by_order);
      const LONG room = horz ? rc.right - rc.left : rc.bottom - rc.top;
      LONG used = 0;
      lines.emplace_back();
      for (CControlBar* bar : bars) {
        SIZE size = bar->CalcFixedLayout(FALSE, horz);
        LONG length = horz ? size.cx : size.cy;
        // With 600 of room and bars of 250, 250 and 200, the first two use 500 and the third
        // starts a new line. The check for an empty line places a bar longer than the side on its
        // own without leaving an empty line before it.
        if (!lines.back().empty() && used + length > room) {
          lines.emplace_back();
          used = 0;
        }
        lines.back().push_back(bar);
        used += length;
      }
    }
    for (std::vector<CControlBar*>& bars : lines) {
      std::vector<SIZE> sizes;
      int thickness = 0;
      for (CControlBar* bar : bars) {
        sizes.push_back(bar->CalcFixedLayout(FALSE, horz));
        // The thickest bar sets the line's depth and its neighbours are stretched to match:
        // heights of 24 and 30 give both bars 30.
        thickness = std::max(thickness, static_cast<int>(horz ? sizes.back().cy : sizes.back().cx));
      }
      int along = horz ? rc.left : rc.top;
      for (size_t i = 0; i < bars.size(); ++i) {
        CControlBar* bar = bars[i];
        SIZE size = sizes[i];
        RECT place{};
        switch (s) {
          case 0:
            place = RECT{along, rc.top, along + size.cx, rc.top + thickness};
            break;
          case 1:
            place = RECT{along, rc.bottom - thickness, along + size.cx, rc.bottom};
            break;
          case 2:
            place = RECT{rc.left, along, rc.left + thickness, along + size.cy};
            break;
          default:
            place = RECT{rc.right - thickness, along, rc.right, along + size.cy};
            break;
        }
        MoveBar(bar, place);
        along += horz ? size.cx : size.cy;
      }
      // Taking the line off the free area puts the next one further in, so row 0 lies outermost on
      // every side.
      switch (s) {
        case 0:
          rc.top += thickness;
          break;
        case 1:
          rc.bottom -= thickness;
          break;
        case 2:
          rc.left += thickness;
          break;
        default:
          rc.right -= thickness;
          break;
      }
    }
  }
  // When the bars need more than the frame has, the client becomes empty instead of getting a
  // negative size.
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  m_rectClient = rc;
  if (HWND client = ClientWindow()) {
    ::MoveWindow(client, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
  }
}

// Stores each bar that has a window and a nonzero ID under its own key, with the side as an index
// into kSides. Reordering that array would change what saved states mean.
void CFrameWnd::SaveBarState(const char16_t* section) const {
  CWinApp* app = AfxGetApp();
  if (!app || !section) return;
  int saved = 0;
  for (CControlBar* bar : m_listControlBars) {
    if (!bar->m_hWnd || bar->GetDlgCtrlID() == 0) continue;
    // Numbered by bars saved, not by list position, so that skipped bars leave no gaps in the
    // range LoadBarState reads.
    std::u16string key = BarKey(section, static_cast<size_t>(saved));
    int side = 0;
    for (int s = 0; s < 4; ++s) {
      if (bar->m_dwSide == kSides[s]) side = s;
    }
    app->WriteProfileInt(key.c_str(), u"BarID", static_cast<int>(bar->GetDlgCtrlID()));
    app->WriteProfileInt(key.c_str(), u"Visible", bar->m_bVisible ? 1 : 0);
    app->WriteProfileInt(key.c_str(), u"Side", side);
    app->WriteProfileInt(key.c_str(), u"Row", bar->m_nRow);
    app->WriteProfileInt(key.c_str(), u"Order", bar->m_nOrder);
    ++saved;
  }
  app->WriteProfileInt((std::u16string(section) + u"-Summary").c_str(), u"Bars", saved);
}

// Saved entries are matched to bars by ID, so the bars must exist before this is called; entries
// without a bar are skipped. Saved values are checked before use, and one layout at the end covers
// all changes.
void CFrameWnd::LoadBarState(const char16_t* section) {
  CWinApp* app = AfxGetApp();
  if (!app || !section) return;
  int count = static_cast<int>(app->GetProfileInt((std::u16string(section) + u"-Summary").c_str(), u"Bars", 0));
  if (count < 0 || count > kMaxSavedBars) return;
  for (int i = 0; i < count; ++i) {
    std::u16string key = BarKey(section, static_cast<size_t>(i));
    CControlBar* bar = GetControlBar(app->GetProfileInt(key.c_str(), u"BarID", 0));
    if (!bar) continue;
    // The default of -1 lies outside every accepted range, so a missing value is treated like an
    // invalid one.
    int visible = static_cast<int>(app->GetProfileInt(key.c_str(), u"Visible", -1));
    int side = static_cast<int>(app->GetProfileInt(key.c_str(), u"Side", -1));
    int row = static_cast<int>(app->GetProfileInt(key.c_str(), u"Row", -1));
    int order = static_cast<int>(app->GetProfileInt(key.c_str(), u"Order", -1));
    if (visible == 0 || visible == 1) {
      bar->m_bVisible = visible;
      ::ShowWindow(bar->m_hWnd, visible ? SW_SHOWNA : SW_HIDE);
    }
    // The status bar keeps its place; a toolbar goes only where it may dock.
    if (dynamic_cast<CStatusBar*>(bar)) continue;
    // The place is taken whole or not at all: one bad value, or a side no longer allowed, leaves
    // the bar's side, row and order as they were. Its visibility has been applied by then.
    if (side >= 0 && side < 4 && row >= 0 && row <= kMaxRow && order >= 0 && order <= kMaxRow &&
        (bar->m_dwDockStyle & m_dwDockStyle & kSides[side])) {
      bool was_horz = bar->IsHorz();
      bar->m_dwSide = kSides[side];
      bar->m_nRow = row;
      bar->m_nOrder = order;
      if (was_horz != bar->IsHorz()) bar->OnOrientationChanged();
    }
  }
  RecalcLayout();
}

// Picks the first side in kSides order named by the style, or the top if there is none, and joins
// the frame's list in a new row on that side. The list holds plain pointers without owning them,
// so DetachFromFrame must run before the bar is gone.
void CControlBar::AttachToFrame(CWnd* parent, DWORD style) {
  m_dwStyle = style & ~(WS_CHILD | WS_VISIBLE);
  m_bVisible = (style & WS_VISIBLE) != 0;
  m_pDockSite = parent && parent->IsFrameWnd() ? static_cast<CFrameWnd*>(parent) : nullptr;
  m_dwSide = CBRS_ALIGN_TOP;
  for (DWORD s : kSides) {
    if (style & s) {
      m_dwSide = s;
      break;
    }
  }
  // A bar whose parent is not a frame keeps its style and side but joins no list, so no frame lays
  // it out.
  if (!m_pDockSite) return;
  int row = 0;
  for (CControlBar* other : m_pDockSite->m_listControlBars) {
    if (other->m_dwSide == m_dwSide) row = std::max(row, other->m_nRow + 1);
  }
  m_nRow = row;
  m_nOrder = 0;
  m_pDockSite->m_listControlBars.push_back(this);
}

// May run twice, from OnDestroy and again from the destructor; the cleared m_pDockSite makes the
// second call do nothing. The frame's destructor clears it as well, so a bar that outlives its
// frame does not reach into it.
void CControlBar::DetachFromFrame() {
  if (m_pDockSite) {
    auto& bars = m_pDockSite->m_listControlBars;
    bars.erase(std::remove(bars.begin(), bars.end(), this), bars.end());
    m_pDockSite = nullptr;
  }
}

CControlBar::~CControlBar() {
  DetachFromFrame();
}

// Leaves the list as soon as the window goes, although the object may live on.
void CControlBar::OnDestroy() {
  DetachFromFrame();
}

// Commands from the bar's child controls arrive at the bar. It tries its own handling first and
// then passes them on to the frame, whose answer becomes the result.
BOOL CControlBar::OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  if (message != WM_COMMAND) return CWnd::OnWndMsg(message, wparam, lparam, result);
  if (OnCommand(wparam, lparam)) {
    *result = 0;
    return TRUE;
  }
  // Without a frame window to pass it to, the command is reported as not handled.
  if (!m_pDockSite || !m_pDockSite->m_hWnd) return FALSE;
  *result = m_pDockSite->SendMessage(WM_COMMAND, wparam, lparam);
  return TRUE;
}

void CControlBar::PostNcDestroy() {
  // Bars are members of their frames or made with new: only the frame knows. The frame's
  // members outlive the window; a bar made with new is deleted by whoever made it.
}

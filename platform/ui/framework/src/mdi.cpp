// The multiple-document frame: the "MDIClient" window that holds the child frames (activation,
// destruction with the next child activated, cascading and tiling), the MDI frame's routing and
// accelerators through its active child, and the child frames with their shared menus.
#include <algorithm>
#include <vector>

#include "platform/ui/framework.h"
#include "platform/ui/framework/src/framework_internal.h"

namespace {

using zelvo::ui::framework::WindowState;

// The client's own message: a child frame is going; the next child becomes active.
constexpr UINT kMdiChildGone = WM_USER + 0x7F0;

struct MdiClientState {
  HWND active = nullptr;
};

// The child windows of the client, topmost first.
std::vector<HWND> Children(HWND client) {
  std::vector<HWND> children;
  for (HWND child = ::GetWindow(client, GW_CHILD); child && children.size() < 65536;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    children.push_back(child);
  }
  return children;
}

// The frame's menu bar shows a maximised child's boxes: it is drawn again when that changes.
void RefreshMenuBar(HWND client) {
  auto* frame = dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(::GetParent(client)));
  if (frame && frame->GetMenuBar()) ::InvalidateRect(frame->GetMenuBar(), nullptr, TRUE);
}

void Activate(HWND client, MdiClientState* state, HWND child) {
  HWND old = state->active;
  if (old == child) return;
  state->active = child;
  if (child) {
    ::SetWindowPos(child, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // A maximised child hands its state to the one that comes up.
    if (old && ::IsWindow(old) && ::IsZoomed(old)) {
      ::ShowWindow(child, SW_SHOWMAXIMIZED);
      ::ShowWindow(old, SW_RESTORE);
    }
  }
  WPARAM losing = reinterpret_cast<WPARAM>(old);
  LPARAM gaining = reinterpret_cast<LPARAM>(child);
  if (old && ::IsWindow(old)) ::SendMessageW(old, WM_MDIACTIVATE, losing, gaining);
  if (child) ::SendMessageW(child, WM_MDIACTIVATE, losing, gaining);
  // In an active frame the child that comes up takes the keyboard (and hands it to its view), so
  // that what it shows, such as the status bar's counts, follows it.
  if (child && ::IsWindow(child) && ::GetActiveWindow() == ::GetAncestor(client, GA_ROOT)) {
    HWND focus = ::GetFocus();
    if (focus != child && !::IsChild(child, focus)) ::SetFocus(child);
  }
  RefreshMenuBar(client);
}

// The child that becomes active when `leaving` goes: the topmost visible other child.
HWND NextAfter(HWND client, HWND leaving) {
  for (HWND child : Children(client)) {
    if (child != leaving && ::IsWindowVisible(child)) return child;
  }
  return nullptr;
}

// Children restored before they are arranged.
void RestoreZoomed(HWND client) {
  for (HWND child : Children(client))
    if (::IsZoomed(child)) ::ShowWindow(child, SW_RESTORE);
}

LRESULT MdiClientProc(HWND client, UINT message, WPARAM wparam, LPARAM lparam) {
  MdiClientState* state = WindowState<MdiClientState>(client, message);
  if (message == WM_NCCREATE) return TRUE;
  if (!state) return ::DefWindowProcW(client, message, wparam, lparam);
  switch (message) {
    case WM_MDIACTIVATE: {
      HWND child = reinterpret_cast<HWND>(wparam);
      if (child && ::GetParent(child) == client) Activate(client, state, child);
      return 0;
    }
    case WM_MDIGETACTIVE:
      if (lparam) *reinterpret_cast<BOOL*>(lparam) = state->active && ::IsZoomed(state->active);
      return reinterpret_cast<LRESULT>(state->active);
    case WM_MDIDESTROY: {
      HWND child = reinterpret_cast<HWND>(wparam);
      if (child && ::GetParent(child) == client) ::DestroyWindow(child);
      return 0;
    }
    case kMdiChildGone: {
      HWND child = reinterpret_cast<HWND>(wparam);
      if (state->active == child) {
        HWND next = NextAfter(client, child);
        if (next) {
          Activate(client, state, next);
        } else {
          state->active = nullptr;
          ::SendMessageW(child, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child), 0);
          RefreshMenuBar(client);
        }
      }
      return 0;
    }
    case WM_MDINEXT: {
      // The children in turn from the active one: the next (lparam zero) or the previous one. Going
      // forward sends the child left to the back, so that each press reaches a child not seen yet
      // and closing a child still brings up the one that was active before it.
      std::vector<HWND> children = Children(client);
      if (children.size() < 2) return 0;
      auto at = std::find(children.begin(), children.end(), state->active);
      size_t index = at == children.end() ? 0 : static_cast<size_t>(at - children.begin());
      size_t count = children.size();
      HWND left = state->active;
      HWND target = children[lparam ? (index + count - 1) % count : (index + 1) % count];
      Activate(client, state, target);
      if (!lparam && left && left != target && ::IsWindow(left))
        ::SetWindowPos(left, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      return 0;
    }
    case WM_MDIMAXIMIZE:
      if (HWND child = reinterpret_cast<HWND>(wparam); child && ::GetParent(child) == client) {
        ::ShowWindow(child, SW_SHOWMAXIMIZED);
        Activate(client, state, child);
        RefreshMenuBar(client);
      }
      return 0;
    case WM_MDIRESTORE:
      if (HWND child = reinterpret_cast<HWND>(wparam); child && ::GetParent(child) == client) {
        ::ShowWindow(child, SW_RESTORE);
        RefreshMenuBar(client);
      }
      return 0;
    case WM_MDICASCADE: {
      RestoreZoomed(client);
      RECT rc{};
      ::GetClientRect(client, &rc);
      std::vector<HWND> children = Children(client);
      std::reverse(children.begin(), children.end());
      int step = ::GetSystemMetrics(SM_CYCAPTION) + ::GetSystemMetrics(SM_CYFRAME);
      int i = 0;
      for (HWND child : children) {
        int offset = (i++ % 8) * step;
        ::SetWindowPos(child, nullptr, offset, offset, std::max<int>(rc.right * 3 / 4, 50),
                       std::max<int>(rc.bottom * 3 / 4, 50), SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return 0;
    }
    case WM_MDITILE: {
      RestoreZoomed(client);
      RECT rc{};
      ::GetClientRect(client, &rc);
      std::vector<HWND> children = Children(client);
      if (children.empty()) return 0;
      int height = std::max<int>(static_cast<int>(rc.bottom / static_cast<LONG>(children.size())), 1);
      int y = 0;
      for (HWND child : children) {
        ::SetWindowPos(child, nullptr, 0, y, rc.right, height, SWP_NOZORDER | SWP_NOACTIVATE);
        y += height;
      }
      return 0;
    }
    case WM_SIZE:
      // A maximised child keeps filling the client area.
      if (state->active && ::IsZoomed(state->active)) {
        RECT rc{};
        ::GetClientRect(client, &rc);
        ::SetWindowPos(state->active, nullptr, 0, 0, rc.right, rc.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return 0;
    default:
      return ::DefWindowProcW(client, message, wparam, lparam);
  }
}

const char16_t* MdiClientClass() {
  static const char16_t* name =
      zelvo::ui::framework::RegisterFrameworkClass(u"MDIClient", &MdiClientProc, COLOR_APPWORKSPACE);
  return name;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The MDI frame.

BOOL CMDIFrameWnd::CreateClient(CREATESTRUCTW*, HMENU) {
  m_hWndMDIClient = ::CreateWindowExW(WS_EX_CLIENTEDGE, MdiClientClass(), nullptr,
                                      WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, 100, 100,
                                      m_hWnd, reinterpret_cast<HMENU>(static_cast<uintptr_t>(AFX_IDW_PANE_FIRST)),
                                      nullptr, nullptr);
  return m_hWndMDIClient != nullptr;
}

BOOL CMDIFrameWnd::OnCreateClient(CREATESTRUCTW* create, CCreateContext*) {
  return CreateClient(create, nullptr);
}

CMDIChildWnd* CMDIFrameWnd::MDIGetActive(BOOL* maximized) const {
  if (!m_hWndMDIClient) return nullptr;
  HWND active = reinterpret_cast<HWND>(
      ::SendMessageW(m_hWndMDIClient, WM_MDIGETACTIVE, 0, reinterpret_cast<LPARAM>(maximized)));
  return dynamic_cast<CMDIChildWnd*>(FromHandlePermanent(active));
}

void CMDIFrameWnd::MDIActivate(CWnd* child) const {
  if (child && m_hWndMDIClient)
    ::SendMessageW(m_hWndMDIClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child->m_hWnd), 0);
}

void CMDIFrameWnd::MDINext() const {
  if (m_hWndMDIClient) ::SendMessageW(m_hWndMDIClient, WM_MDINEXT, 0, 0);
}

CFrameWnd* CMDIFrameWnd::GetActiveFrame() {
  CMDIChildWnd* child = MDIGetActive();
  return child ? static_cast<CFrameWnd*>(child) : this;
}

CDocument* CMDIFrameWnd::GetActiveDocument() {
  CMDIChildWnd* child = MDIGetActive();
  return child ? child->GetActiveDocument() : CFrameWnd::GetActiveDocument();
}

BOOL CMDIFrameWnd::PreTranslateMessage(MSG* msg) {
  if (CFrameWnd::PreTranslateMessage(msg)) return TRUE;
  // The MDI keys after the accelerators: Ctrl+F4 closes the active child as its close box does
  // (WM_CLOSE asks what it must), Ctrl+F6 (Shift: back) activates the next one.
  if (!msg || msg->message != WM_KEYDOWN || ::GetKeyState(VK_CONTROL) >= 0 || ::GetKeyState(VK_MENU) < 0)
    return FALSE;
  CMDIChildWnd* child = MDIGetActive();
  if (!child || !::IsWindowEnabled(m_hWnd)) return FALSE;
  if (msg->wParam == VK_F4) {
    child->SendMessage(WM_SYSCOMMAND, SC_CLOSE);
    return TRUE;
  }
  if (msg->wParam == VK_F6) {
    ::SendMessageW(m_hWndMDIClient, WM_MDINEXT, reinterpret_cast<WPARAM>(child->m_hWnd),
                   ::GetKeyState(VK_SHIFT) < 0 ? 1 : 0);
    return TRUE;
  }
  return FALSE;
}

BOOL CMDIFrameWnd::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) {
  zelvo::ui::framework::RoutingScope scope;
  if (!scope.allowed()) return FALSE;
  if (RouteDown(MDIGetActive(), id, code, extra, handler_info)) return TRUE;
  return CFrameWnd::OnCmdMsg(id, code, extra, handler_info);
}

HACCEL CMDIFrameWnd::FirstAccelerators() const {
  CMDIChildWnd* child = MDIGetActive();
  return child ? child->m_hAccelTable : nullptr;
}

void CMDIFrameWnd::OnUpdateFrameTitle(BOOL add_to_title) {
  CMDIChildWnd* child = MDIGetActive();
  if (add_to_title && (m_dwFrameStyle & FWS_ADDTOTITLE) && child && child->GetActiveDocument()) {
    std::u16string text = child->GetWindowText();
    std::u16string title = m_strTitle.empty() ? text
                           : (m_dwFrameStyle & FWS_PREFIXTITLE) ? text + u" - " + m_strTitle
                                                                 : m_strTitle + u" - " + text;
    if (GetWindowText() != title) SetWindowText(title.c_str());
  } else {
    UpdateFrameTitleForDocument(nullptr);
  }
}

void CMDIFrameWnd::OnIdleUpdateCmdUI() {
  CFrameWnd::OnIdleUpdateCmdUI();
  if (CMDIChildWnd* child = MDIGetActive()) child->OnIdleUpdateCmdUI();
}

// ---------------------------------------------------------------------------------------------
// Child frames.

IMPLEMENT_DYNCREATE(CMDIChildWnd)

BOOL CMDIChildWnd::LoadFrame(UINT resource_id, DWORD style, CWnd* parent, CCreateContext* context) {
  CMDIFrameWnd* frame = dynamic_cast<CMDIFrameWnd*>(parent);
  if (!frame) {
    CWinApp* app = AfxGetApp();
    frame = app ? dynamic_cast<CMDIFrameWnd*>(app->m_pMainWnd) : nullptr;
  }
  if (!frame || !frame->m_hWndMDIClient) {
    // As a failed creation does: the caller does not touch the frame again.
    PostNcDestroy();
    return FALSE;
  }
  std::u16string full = AfxLoadString(resource_id);
  m_strTitle = full.substr(0, full.find(u'\n'));
  m_nIDHelp = resource_id;
  m_dwFrameStyle = style & (FWS_ADDTOTITLE | FWS_PREFIXTITLE);
  // The child starts cascaded below the ones before it, three quarters of the client in size.
  RECT client{};
  ::GetClientRect(frame->m_hWndMDIClient, &client);
  int count = 0;
  for (HWND c = ::GetWindow(frame->m_hWndMDIClient, GW_CHILD); c && count < 8; c = ::GetWindow(c, GW_HWNDNEXT))
    ++count;
  int offset = count * (::GetSystemMetrics(SM_CYCAPTION) + ::GetSystemMetrics(SM_CYFRAME));
  RECT rect{offset, offset, offset + std::max<int>(client.right * 3 / 4, 100),
            offset + std::max<int>(client.bottom * 3 / 4, 80)};
  DWORD window_style = (style & ~(FWS_ADDTOTITLE | FWS_PREFIXTITLE | WS_POPUP | WS_VISIBLE)) | WS_CHILD |
                       WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  m_hMenuDefault = nullptr;
  return CreateEx(0, nullptr, m_strTitle.c_str(), window_style, rect, frame->m_hWndMDIClient,
                  AFX_IDW_FIRST_MDICHILD, context);
}

CMDIFrameWnd* CMDIChildWnd::GetMDIFrame() const {
  return dynamic_cast<CMDIFrameWnd*>(GetParentFrame());
}

void CMDIChildWnd::MDIActivate() {
  if (CMDIFrameWnd* frame = GetMDIFrame()) frame->MDIActivate(this);
}

void CMDIChildWnd::MDIDestroy() {
  if (CMDIFrameWnd* frame = GetMDIFrame())
    ::SendMessageW(frame->m_hWndMDIClient, WM_MDIDESTROY, reinterpret_cast<WPARAM>(m_hWnd), 0);
}

void CMDIChildWnd::ActivateFrame(int command) {
  ::ShowWindow(m_hWnd, command == -1 ? SW_SHOW : command);
  MDIActivate();
}

int CMDIChildWnd::CaptionHeight() const {
  LONG_PTR style = ::GetWindowLongPtrW(m_hWnd, GWL_STYLE);
  // Maximised, the caption's boxes are in the frame's menu bar.
  if ((style & WS_MAXIMIZE) || (style & WS_CAPTION) != WS_CAPTION) return 0;
  return ::GetSystemMetrics(SM_CYCAPTION);
}

RECT CMDIChildWnd::CaptionStrip() const {
  RECT strip{};
  ::GetClientRect(m_hWnd, &strip);
  strip.bottom = std::min<LONG>(strip.top + CaptionHeight(), strip.bottom);
  return strip;
}

BOOL CMDIChildWnd::OnPaint() {
  using zelvo::ui::framework::CaptionBox;
  PAINTSTRUCT paint{};
  HDC dc = ::BeginPaint(m_hWnd, &paint);
  RECT strip = CaptionStrip();
  if (strip.bottom > strip.top) {
    ::FillRect(dc, &strip, ::GetSysColorBrush(active_ ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    zelvo::ui::framework::CaptionBoxes boxes = zelvo::ui::framework::LayOutCaption(strip);
    HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(active_ ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    std::u16string title = GetWindowText();
    RECT text = strip;
    text.left = boxes.system_menu.right + 4;
    text.right = std::max<LONG>(text.left, boxes.minimize.left - 4);
    ::DrawTextW(dc, title.c_str(), static_cast<int>(title.size()), &text,
                DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | 0x0800 /* DT_NOPREFIX */);
    ::SelectObject(dc, old);
    bool zoomed = IsZoomed();
    const std::pair<CaptionBox, RECT> kBoxes[] = {{CaptionBox::kSystemMenu, boxes.system_menu},
                                                  {CaptionBox::kMinimize, boxes.minimize},
                                                  {CaptionBox::kMaximize, boxes.maximize},
                                                  {CaptionBox::kClose, boxes.close}};
    for (const auto& [which, box] : kBoxes)
      zelvo::ui::framework::DrawCaptionBox(dc, box, which, zoomed, static_cast<int>(which) == pressed_box_ && pressed_in_,
                                           m_hWnd);
  }
  ::EndPaint(m_hWnd, &paint);
  return TRUE;
}

// The mouse on the caption: a box pressed and released over it sends its command, a press on
// the system menu box opens the menu, a double click maximises (or restores), and a drag on the
// title moves the window in its MDI client.
BOOL CMDIChildWnd::OnCaptionMouse(UINT message, POINT at) {
  using zelvo::ui::framework::CaptionBox;
  RECT strip = CaptionStrip();
  zelvo::ui::framework::CaptionBoxes boxes = zelvo::ui::framework::LayOutCaption(strip);
  CaptionBox box = zelvo::ui::framework::CaptionBoxAt(boxes, at);
  bool in_strip = ::PtInRect(&strip, at) != FALSE;
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (!in_strip) return FALSE;
      MDIActivate();
      if (box == CaptionBox::kSystemMenu) {
        POINT corner{boxes.system_menu.left, strip.bottom};
        ::ClientToScreen(m_hWnd, &corner);
        zelvo::ui::framework::TrackSystemMenu(m_hWnd, corner);
        return TRUE;
      }
      if (box != CaptionBox::kNone) {
        pressed_box_ = static_cast<int>(box);
        pressed_in_ = true;
        ::SetCapture(m_hWnd);
        ::InvalidateRect(m_hWnd, &strip, FALSE);
        return TRUE;
      }
      if (message == WM_LBUTTONDBLCLK) {
        ::SendMessageW(m_hWnd, WM_SYSCOMMAND, IsZoomed() ? SC_RESTORE : SC_MAXIMIZE, 0);
        return TRUE;
      }
      if (!IsZoomed()) {
        dragging_ = true;
        drag_from_ = at;
        ::SetCapture(m_hWnd);
      }
      return TRUE;
    }
    case WM_MOUSEMOVE:
      if (pressed_box_ != 0) {
        bool in = static_cast<int>(box) == pressed_box_;
        if (in != pressed_in_) {
          pressed_in_ = in;
          ::InvalidateRect(m_hWnd, &strip, FALSE);
        }
        return TRUE;
      }
      if (dragging_) {
        RECT place{};
        ::GetWindowRect(m_hWnd, &place);
        ::MapWindowPoints(nullptr, ::GetParent(m_hWnd), reinterpret_cast<POINT*>(&place), 2);
        ::SetWindowPos(m_hWnd, nullptr, place.left + at.x - drag_from_.x, place.top + at.y - drag_from_.y, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return TRUE;
      }
      return FALSE;
    case WM_LBUTTONUP: {
      if (dragging_) {
        dragging_ = false;
        ::ReleaseCapture();
        return TRUE;
      }
      if (pressed_box_ == 0) return FALSE;
      auto pressed = static_cast<CaptionBox>(pressed_box_);
      pressed_box_ = 0;
      ::ReleaseCapture();
      ::InvalidateRect(m_hWnd, &strip, FALSE);
      if (box == pressed) ::SendMessageW(m_hWnd, WM_SYSCOMMAND, zelvo::ui::framework::CaptionBoxCommand(box, IsZoomed()), 0);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void CMDIChildWnd::OnMDIActivate(BOOL activate, CWnd*, CWnd*) {
  active_ = activate != FALSE;
  RECT strip{0, 0, 0, CaptionHeight()};
  ::GetClientRect(m_hWnd, &strip);
  strip.bottom = CaptionHeight();
  ::InvalidateRect(m_hWnd, &strip, TRUE);
  CMDIFrameWnd* frame = GetMDIFrame();
  if (activate) {
    if (frame) frame->SetMenu(m_hMenuShared ? m_hMenuShared : frame->m_hMenuDefault);
    if (m_pViewActive) m_pViewActive->OnActivateView(TRUE, m_pViewActive, m_pViewActive);
  } else {
    if (frame && !frame->MDIGetActive()) frame->SetMenu(frame->m_hMenuDefault);
    if (m_pViewActive) m_pViewActive->OnActivateView(FALSE, m_pViewActive, m_pViewActive);
  }
  if (frame) frame->OnUpdateFrameTitle(TRUE);
}

void CMDIChildWnd::OnUpdateFrameTitle(BOOL add_to_title) {
  CFrameWnd::OnUpdateFrameTitle(add_to_title);
  RECT strip{};
  ::GetClientRect(m_hWnd, &strip);
  strip.bottom = CaptionHeight();
  ::InvalidateRect(m_hWnd, &strip, TRUE);
  CMDIFrameWnd* frame = GetMDIFrame();
  if (frame && frame->MDIGetActive() == this) frame->OnUpdateFrameTitle(add_to_title);
}

BOOL CMDIChildWnd::OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
      if (OnCaptionMouse(message, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)})) {
        *result = 0;
        return TRUE;
      }
      break;
    case WM_SETICON: {
      // The caption (or, maximised, the menu bar) shows the new icon.
      BOOL handled = CFrameWnd::OnWndMsg(message, wparam, lparam, result);
      RECT strip = CaptionStrip();
      ::InvalidateRect(m_hWnd, &strip, FALSE);
      if (CMDIFrameWnd* frame = GetMDIFrame(); frame && frame->GetMenuBar() && IsZoomed())
        ::InvalidateRect(frame->GetMenuBar(), nullptr, FALSE);
      return handled;
    }
    case WM_CAPTURECHANGED:
      if (pressed_box_ != 0 || dragging_) {
        pressed_box_ = 0;
        dragging_ = false;
        RECT strip = CaptionStrip();
        ::InvalidateRect(m_hWnd, &strip, FALSE);
      }
      break;
    case WM_SYSCOMMAND: {
      // The MDI client keeps the children's states: maximising goes through it, and the next
      // window is its to choose. Closing goes as WM_CLOSE (the default procedure).
      HWND client = ::GetParent(m_hWnd);
      WPARAM command = wparam & 0xFFF0;
      if (command == SC_MAXIMIZE || (command == SC_RESTORE && IsZoomed()) || command == SC_NEXTWINDOW) {
        UINT to_client = command == SC_MAXIMIZE ? WM_MDIMAXIMIZE : command == SC_RESTORE ? WM_MDIRESTORE : WM_MDINEXT;
        ::SendMessageW(client, to_client, reinterpret_cast<WPARAM>(m_hWnd), 0);
        *result = 0;
        return TRUE;
      }
      break;
    }
    case WM_SIZE: {
      // The caption comes and goes with the maximised state: the frame lays itself out again, and
      // a caption that comes back is drawn anew (the child may have become active meanwhile).
      BOOL handled = CFrameWnd::OnWndMsg(message, wparam, lparam, result);
      RECT strip = CaptionStrip();
      if (strip.bottom > strip.top) ::InvalidateRect(m_hWnd, &strip, FALSE);
      if (CMDIFrameWnd* frame = GetMDIFrame(); frame && frame->GetMenuBar())
        ::InvalidateRect(frame->GetMenuBar(), nullptr, TRUE);
      return handled;
    }
    case WM_MOUSEACTIVATE:
      // A press anywhere in the child (its view, a control of its page) brings it forward, as
      // one on its caption does; the frame's answer follows.
      if (CMDIFrameWnd* frame = GetMDIFrame(); frame && frame->MDIGetActive() != this) MDIActivate();
      break;
    default:
      break;
  }
  if (message == WM_MDIACTIVATE) {
    HWND losing = reinterpret_cast<HWND>(wparam);
    HWND gaining = reinterpret_cast<HWND>(lparam);
    BOOL activate = gaining == m_hWnd;
    if (activate || losing == m_hWnd) OnMDIActivate(activate, FromHandlePermanent(gaining), FromHandlePermanent(losing));
    *result = 0;
    return TRUE;
  }
  return CFrameWnd::OnWndMsg(message, wparam, lparam, result);
}

BOOL CMDIChildWnd::PreTranslateMessage(MSG*) {
  // The MDI frame translates the active child's accelerators.
  return FALSE;
}

void CMDIChildWnd::OnDestroy() {
  HWND client = ::GetParent(m_hWnd);
  if (client) ::SendMessageW(client, kMdiChildGone, reinterpret_cast<WPARAM>(m_hWnd), 0);
  CFrameWnd::OnDestroy();
}

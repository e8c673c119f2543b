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
  BOOL maximized = FALSE;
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

void FitMaximized(HWND client, HWND child) {
  RECT rc{};
  ::GetClientRect(client, &rc);
  ::SetWindowPos(child, nullptr, 0, 0, rc.right, rc.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Activate(HWND client, MdiClientState* state, HWND child) {
  HWND old = state->active;
  if (old == child) return;
  state->active = child;
  if (child) {
    ::SetWindowPos(child, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (state->maximized) FitMaximized(client, child);
  }
  WPARAM losing = reinterpret_cast<WPARAM>(old);
  LPARAM gaining = reinterpret_cast<LPARAM>(child);
  if (old && ::IsWindow(old)) ::SendMessageW(old, WM_MDIACTIVATE, losing, gaining);
  if (child) ::SendMessageW(child, WM_MDIACTIVATE, losing, gaining);
}

// The child that becomes active when `leaving` goes: the topmost visible other child.
HWND NextAfter(HWND client, HWND leaving) {
  for (HWND child : Children(client)) {
    if (child != leaving && ::IsWindowVisible(child)) return child;
  }
  return nullptr;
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
      if (lparam) *reinterpret_cast<BOOL*>(lparam) = state->maximized && state->active;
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
        }
      }
      return 0;
    }
    case WM_MDINEXT: {
      std::vector<HWND> children = Children(client);
      if (children.size() < 2) return 0;
      // Next: the bottom child comes up; previous (lparam non-zero): the one below the top.
      HWND target = lparam ? children[1] : children.back();
      Activate(client, state, target);
      return 0;
    }
    case WM_MDIMAXIMIZE:
      state->maximized = TRUE;
      if (HWND child = reinterpret_cast<HWND>(wparam)) {
        FitMaximized(client, child);
        Activate(client, state, child);
      }
      return 0;
    case WM_MDIRESTORE:
      state->maximized = FALSE;
      return 0;
    case WM_MDICASCADE: {
      state->maximized = FALSE;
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
      state->maximized = FALSE;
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
      if (state->maximized && state->active) FitMaximized(client, state->active);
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
  return (style & WS_CAPTION) == WS_CAPTION ? ::GetSystemMetrics(SM_CYCAPTION) : 0;
}

BOOL CMDIChildWnd::OnPaint() {
  PAINTSTRUCT paint{};
  HDC dc = ::BeginPaint(m_hWnd, &paint);
  RECT strip{};
  ::GetClientRect(m_hWnd, &strip);
  strip.bottom = std::min<LONG>(strip.top + CaptionHeight(), strip.bottom);
  if (strip.bottom > strip.top) {
    ::FillRect(dc, &strip, ::GetSysColorBrush(active_ ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(255, 255, 255));
    std::u16string title = GetWindowText();
    RECT text = strip;
    text.left += 4;
    ::DrawTextW(dc, title.c_str(), static_cast<int>(title.size()), &text,
                DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | 0x0800 /* DT_NOPREFIX */);
    ::SelectObject(dc, old);
  }
  ::EndPaint(m_hWnd, &paint);
  return TRUE;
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

// Windows as objects: the map from handles to objects, the framework's window procedure and
// class, creation with attachment, subclassing of the layer's control classes, and the
// message handling every window shares.
#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/framework.h"
#include "platform/ui/framework/src/framework_internal.h"

namespace {

std::unordered_map<HWND, CWnd*>& HandleMap() {
  static std::unordered_map<HWND, CWnd*> map;
  return map;
}

// The object whose window is being created: the window's first message attaches it.
CWnd* g_creating = nullptr;

// Window procedures and routed commands under way on this thread, and the deletions held back
// until the outermost of them returns. A window's entry names its object, so an object deleted
// before its turn is forgotten.
struct Held {
  CWnd* wnd;
  std::function<void()> action;
};
thread_local int t_nesting = 0;
thread_local std::vector<Held> t_held;

// Routed calls under way on this thread: a route that comes back to itself ends here.
thread_local int t_routing_depth = 0;
constexpr int kMaxRoutingDepth = 64;

// Window coordinates a placement may give.
constexpr LONG kMaxCoordinate = 32767;

}  // namespace

namespace zelvo::ui::framework {

HoldDeletions::HoldDeletions() {
  ++t_nesting;
}

HoldDeletions::~HoldDeletions() {
  if (t_nesting > 1) {
    --t_nesting;
    return;
  }
  // Deletions run while the count is still held, so those they cause queue behind them.
  for (size_t i = 0; i < t_held.size(); ++i) {
    Held held = std::move(t_held[i]);
    t_held[i] = Held{nullptr, {}};
    if (held.wnd) {
      held.wnd->PostNcDestroy();
    } else if (held.action) {
      held.action();
    }
  }
  t_held.clear();
  --t_nesting;
}

void RunWhenUnwound(std::function<void()> action) {
  if (t_nesting == 0) {
    HoldDeletions hold;
    action();
    return;
  }
  t_held.push_back(Held{nullptr, std::move(action)});
}

void ReleaseWhenUnwound(CWnd* wnd) {
  if (t_nesting == 0) {
    HoldDeletions hold;
    wnd->PostNcDestroy();
    return;
  }
  t_held.push_back(Held{wnd, {}});
}

void ForgetHeld(CWnd* wnd) {
  for (Held& held : t_held) {
    if (held.wnd == wnd) held.wnd = nullptr;
  }
}

RoutingScope::RoutingScope() : allowed_(t_routing_depth < kMaxRoutingDepth) {
  ++t_routing_depth;
}

RoutingScope::~RoutingScope() {
  --t_routing_depth;
}

}  // namespace zelvo::ui::framework

CWnd::CWnd() = default;

CWnd::~CWnd() {
  // Deleted by its owner while its PostNcDestroy waited: that call no longer comes.
  zelvo::ui::framework::ForgetHeld(this);
  if (m_hWnd) {
    // An object that goes while its window lives leaves the window to the layer's defaults.
    HWND window = m_hWnd;
    Detach();
    if (m_pfnSuper) ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  }
}

CWnd* CWnd::FromHandlePermanent(HWND window) {
  if (!window) return nullptr;
  auto& map = HandleMap();
  auto it = map.find(window);
  return it == map.end() ? nullptr : it->second;
}

BOOL CWnd::Attach(HWND window) {
  if (!window || m_hWnd) return FALSE;
  m_hWnd = window;
  HandleMap()[window] = this;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND window = m_hWnd;
  if (window) HandleMap().erase(window);
  m_hWnd = nullptr;
  return window;
}

BOOL CWnd::SubclassWindow(HWND window) {
  if (!::IsWindow(window) || FromHandlePermanent(window) || !Attach(window)) return FALSE;
  m_pfnSuper = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(window, GWLP_WNDPROC));
  ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc));
  return TRUE;
}

namespace zelvo::ui::framework {

const char16_t* RegisterFrameworkClass(const char16_t* name, WNDPROC procedure, int background_colour,
                                       UINT class_style) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (::GetClassInfoExW(nullptr, name, &existing)) return name;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = class_style;
  wc.lpfnWndProc = procedure;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  if (background_colour >= 0)
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(background_colour + 1));
  wc.lpszClassName = name;
  ::RegisterClassExW(&wc);
  return name;
}

}  // namespace zelvo::ui::framework

const char16_t* AfxRegisterWndClass(UINT class_style, HCURSOR cursor, HBRUSH background, HICON icon) {
  // One name per set of arguments; the set keeps the names for the process's life.
  static std::set<std::u16string> names;
  std::string key = "ZelvoAfx:" + std::to_string(class_style) + ":" +
                    std::to_string(reinterpret_cast<uintptr_t>(cursor)) + ":" +
                    std::to_string(reinterpret_cast<uintptr_t>(background)) + ":" +
                    std::to_string(reinterpret_cast<uintptr_t>(icon));
  const std::u16string& name = *names.emplace(key.begin(), key.end()).first;
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (::GetClassInfoExW(nullptr, name.c_str(), &existing)) return name.c_str();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = class_style;
  wc.lpfnWndProc = &AfxWndProc;
  wc.hCursor = cursor;
  wc.hbrBackground = background;
  wc.hIcon = icon;
  wc.lpszClassName = name.c_str();
  if (!::RegisterClassExW(&wc)) return nullptr;
  return name.c_str();
}

const char16_t* CWnd::FrameworkClass() {
  static const char16_t* name =
      zelvo::ui::framework::RegisterFrameworkClass(u"ZelvoAfxWnd", &AfxWndProc, COLOR_WINDOW, CS_DBLCLKS);
  return name;
}

BOOL CWnd::CreateEx(DWORD ex_style, const char16_t* class_name, const char16_t* window_name, DWORD style,
                    const RECT& rect, CWnd* parent, UINT id, void* param) {
  return CreateEx(ex_style, class_name, window_name, style, rect, parent ? parent->m_hWnd : nullptr, id, param);
}

BOOL CWnd::CreateEx(DWORD ex_style, const char16_t* class_name, const char16_t* window_name, DWORD style,
                    const RECT& rect, HWND parent_window, UINT id, void* param) {
  if (m_hWnd || in_create_) return FALSE;
  if (!class_name) class_name = FrameworkClass();
  CWnd* previous = g_creating;
  g_creating = this;
  // While the window is made its WM_NCDESTROY does not let the object go: a failed creation
  // is finished here, once, after the layer has returned.
  in_create_ = true;
  destroyed_in_create_ = false;
  HWND window = ::CreateWindowExW(ex_style, class_name, window_name, style, rect.left, rect.top,
                                  rect.right - rect.left, rect.bottom - rect.top, parent_window,
                                  reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, param);
  g_creating = previous;
  in_create_ = false;
  bool failed = !window || destroyed_in_create_;
  // A control class of the layer never called the framework's procedure: subclass it now.
  if (!failed && !m_hWnd && !SubclassWindow(window)) {
    ::DestroyWindow(window);
    failed = true;
  }
  if (!failed) return TRUE;
  if (m_hWnd) Detach();
  // The object may delete itself now: nothing of it is touched after PostNcDestroy.
  PostNcDestroy();
  return FALSE;
}

BOOL CWnd::Create(const char16_t* class_name, const char16_t* window_name, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id) {
  return CreateEx(0, class_name, window_name, style | WS_CHILD, rect, parent, id);
}

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  return ::DestroyWindow(m_hWnd);
}

LRESULT AfxWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  CWnd* wnd = CWnd::FromHandlePermanent(window);
  if (!wnd && g_creating && !g_creating->m_hWnd) {
    wnd = g_creating;
    wnd->Attach(window);
  }
  if (!wnd) return ::DefWindowProcW(window, message, wparam, lparam);
  // A handler may destroy this window or others whose procedures are further up the stack
  // (a toolbar button's command closing its frame): their objects go when the outermost
  // procedure of the thread returns.
  zelvo::ui::framework::HoldDeletions hold;
  LRESULT result = wnd->WindowProc(message, wparam, lparam);
  if (message == WM_NCDESTROY && wnd->m_hWnd == window) {
    WNDPROC super = wnd->m_pfnSuper;
    wnd->Detach();
    if (super) {
      result = ::CallWindowProcW(super, window, message, wparam, lparam);
      wnd->m_pfnSuper = nullptr;
    }
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == wnd) app->m_pMainWnd = nullptr;
    if (wnd->in_create_) {
      wnd->destroyed_in_create_ = true;
    } else {
      zelvo::ui::framework::ReleaseWhenUnwound(wnd);
    }
  }
  return result;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  UINT saved_message = current_message_;
  WPARAM saved_wparam = current_wparam_;
  LPARAM saved_lparam = current_lparam_;
  current_message_ = message;
  current_wparam_ = wparam;
  current_lparam_ = lparam;
  LRESULT result = 0;
  // WM_NCDESTROY goes to the superclass procedure after the object lets go (AfxWndProc).
  if (!OnWndMsg(message, wparam, lparam, &result) && !(message == WM_NCDESTROY && m_pfnSuper))
    result = DefWindowProc(message, wparam, lparam);
  current_message_ = saved_message;
  current_wparam_ = saved_wparam;
  current_lparam_ = saved_lparam;
  return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (m_pfnSuper) return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wparam, lparam);
  return ::DefWindowProcW(m_hWnd, message, wparam, lparam);
}

LRESULT CWnd::Default() {
  return DefWindowProc(current_message_, current_wparam_, current_lparam_);
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  switch (message) {
    case WM_COMMAND:
      if (OnCommand(wparam, lparam)) {
        *result = 0;
        return TRUE;
      }
      return FALSE;
    case WM_NOTIFY:
      return OnNotify(wparam, lparam, result);
    case WM_CREATE:
      *result = OnCreate(reinterpret_cast<CREATESTRUCTW*>(lparam));
      return TRUE;
    case WM_DESTROY:
      OnDestroy();
      return FALSE;
    case WM_SIZE:
      OnSize(static_cast<UINT>(wparam), LOWORD(static_cast<uintptr_t>(lparam)), HIWORD(static_cast<uintptr_t>(lparam)));
      *result = 0;
      return TRUE;
    case WM_CLOSE:
      OnClose();
      *result = 0;
      return TRUE;
    case WM_PAINT:
      if (OnPaint()) {
        *result = 0;
        return TRUE;
      }
      return FALSE;
    default:
      break;
  }
  if (const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(message)) {
    *result = (this->*entry->pfn.lwl)(wparam, lparam);
    return TRUE;
  }
  return FALSE;
}

int CWnd::OnCreate(CREATESTRUCTW*) {
  return static_cast<int>(Default());
}

void CWnd::OnSize(UINT, int, int) {
  Default();
}

void CWnd::OnClose() {
  Default();
}

BOOL CWnd::OnCommand(WPARAM wparam, LPARAM lparam) {
  UINT id = LOWORD(wparam);
  int code = HIWORD(wparam);
  HWND control = reinterpret_cast<HWND>(lparam);
  // Accelerators (code 1 without a control) are commands as menus are.
  if (!control && code == 1) code = CN_COMMAND;
  if (control && code != CN_COMMAND) {
    // A control's notification: its own object may take it, else the map rows of this window.
    return OnCmdMsg(id, code, nullptr, nullptr);
  }
  if (id == 0) return FALSE;
  if (!control) {
    // Commands of menus and accelerators are checked against their update handlers, so a
    // disabled command does not run.
    struct Probe : CCmdUI {
      BOOL enabled = TRUE;
      void Enable(BOOL on) override {
        m_bEnableChanged = TRUE;
        enabled = on;
      }
      void SetCheck(int) override {}
      void SetText(const char16_t*) override {}
    } probe;
    probe.m_nID = id;
    probe.DoUpdate(this, FALSE);
    if (!probe.enabled) return TRUE;
  }
  return OnCmdMsg(id, CN_COMMAND, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lparam, LRESULT* result) {
  auto* header = reinterpret_cast<NMHDR*>(lparam);
  if (!header) return FALSE;
  *result = 0;
  AFX_NOTIFY notify{result, header};
  return OnCmdMsg(static_cast<UINT>(header->idFrom), CN_NOTIFY_CODE(header->code), &notify, nullptr);
}

BOOL CWnd::PreTranslateMessage(MSG*) {
  return FALSE;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wparam, LPARAM lparam) const {
  return ::SendMessageW(m_hWnd, message, wparam, lparam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wparam, LPARAM lparam) const {
  return ::PostMessageW(m_hWnd, message, wparam, lparam);
}

std::u16string CWnd::GetWindowText() const {
  int length = ::GetWindowTextLengthW(m_hWnd);
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  int copied = ::GetWindowTextW(m_hWnd, text.data(), length + 1);
  text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
  return text;
}

CFrameWnd* CWnd::GetParentFrame() const {
  for (HWND window = ::GetParent(m_hWnd); window; window = ::GetParent(window)) {
    CWnd* wnd = FromHandlePermanent(window);
    if (wnd && wnd->IsFrameWnd()) return static_cast<CFrameWnd*>(wnd);
  }
  return nullptr;
}

CFrameWnd* CWnd::GetTopLevelFrame() const {
  CFrameWnd* frame = IsFrameWnd() ? static_cast<CFrameWnd*>(const_cast<CWnd*>(this)) : GetParentFrame();
  while (frame) {
    CFrameWnd* up = frame->GetParentFrame();
    if (!up) break;
    frame = up;
  }
  return frame;
}

void CWnd::CenterWindow(CWnd* alternate_owner) const {
  RECT own{};
  if (!::GetWindowRect(m_hWnd, &own)) return;
  const LONG width = own.right - own.left;
  const LONG height = own.bottom - own.top;
  RECT area{};
  HWND parent = ::GetParent(m_hWnd);
  if (parent && (::GetWindowLongPtrW(m_hWnd, GWL_STYLE) & WS_CHILD)) {
    // A child: over the parent's client area, in its coordinates.
    ::GetClientRect(parent, &area);
  } else {
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    HWND over = alternate_owner ? alternate_owner->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
    if (!over) {
      CWnd* main = AfxGetMainWnd();
      over = main && main->m_hWnd != m_hWnd ? main->m_hWnd : nullptr;
    }
    area = work;
    if (over && ::IsWindowVisible(over) && !(::GetWindowLongPtrW(over, GWL_STYLE) & WS_MINIMIZE))
      ::GetWindowRect(over, &area);
    // Kept inside the work area where it fits.
    LONG left = area.left + (area.right - area.left - width) / 2;
    LONG top = area.top + (area.bottom - area.top - height) / 2;
    left = std::max(work.left, std::min(left, work.right - width));
    top = std::max(work.top, std::min(top, work.bottom - height));
    ::SetWindowPos(m_hWnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  LONG left = area.left + (area.right - area.left - width) / 2;
  LONG top = area.top + (area.bottom - area.top - height) / 2;
  ::SetWindowPos(m_hWnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWnd::MoveWindow(const RECT& rect, BOOL repaint) const {
  ::MoveWindow(m_hWnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, repaint);
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wparam, LPARAM lparam) const {
  struct Args {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
  } args{message, wparam, lparam};
  ::EnumChildWindows(
      m_hWnd,
      [](HWND child, LPARAM data) -> BOOL {
        const auto* a = reinterpret_cast<const Args*>(data);
        ::SendMessageW(child, a->message, a->wparam, a->lparam);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&args));
}

BOOL CWnd::IsIconic() const {
  return ::IsIconic(m_hWnd);
}

BOOL CWnd::IsZoomed() const {
  return ::IsZoomed(m_hWnd);
}

BOOL CWnd::GetWindowPlacement(Placement* placement) const {
  WINDOWPLACEMENT read{};
  read.length = sizeof read;
  if (!placement || !::GetWindowPlacement(m_hWnd, &read)) return FALSE;
  *placement = Placement{read.flags, read.showCmd, read.ptMinPosition, read.ptMaxPosition, read.rcNormalPosition};
  return TRUE;
}

BOOL CWnd::SetWindowPlacement(const Placement& placement) {
  if (!::IsWindow(m_hWnd)) return FALSE;
  // The values may come from a stored profile: brought into the range of window coordinates
  // before any arithmetic on them.
  auto clamp = [](LONG value) { return std::clamp<LONG>(value, -kMaxCoordinate, kMaxCoordinate); };
  const RECT r{clamp(placement.normal.left), clamp(placement.normal.top), clamp(placement.normal.right),
               clamp(placement.normal.bottom)};
  if (r.right <= r.left || r.bottom <= r.top) return FALSE;
  WINDOWPLACEMENT wanted{sizeof(WINDOWPLACEMENT), placement.flags, placement.show_command, {-1, -1}, {-1, -1}, r};
  return ::SetWindowPlacement(m_hWnd, &wanted);
}

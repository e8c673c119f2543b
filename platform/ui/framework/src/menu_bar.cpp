// The menu bar of a top-level frame: a strip at the top of its client area showing the top
// items of the frame's current menu; a click on one opens its popup below it (the frame owns
// the popup, so its update handlers run as it opens and its choice comes as WM_COMMAND), or
// sends the item's command when it has no popup.
//
// The keyboard reaches it as a desktop user expects: Alt pressed and released alone, or F10,
// puts the bar in keyboard mode (its first enabled title highlighted, every key taken by the
// bar: Left and Right move along the titles, Down, Up or Enter open the highlighted one, a
// letter opens the title it marks with "&", Esc, Alt or F10 leave); Alt with a letter opens
// that title at once. A popup opened from the keyboard starts on its first enabled item; in
// any popup of the bar Left and Right on the popup itself move to the neighbouring title, and
// Esc closes it leaving its title highlighted in keyboard mode. Grayed titles are passed over.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/framework.h"
#include "platform/ui/framework/src/framework_internal.h"

namespace zelvo::ui::framework {
namespace {

constexpr int kItemPadding = 8;
constexpr int kMaxItems = 64;

// Sent by the frame to the bar: opens the title at wparam as the keyboard does (its popup's
// first enabled item selected), in the bar's own window procedure as a click would.
constexpr UINT kOpenFromKeyboard = WM_USER + 0x301;

struct MenuBarState {
  int hot = -1;            // the title highlighted: its popup open, or chosen in keyboard mode
  bool keyboard = false;   // keyboard mode: the bar takes every key of the frame's loop
  bool alt_alone = false;  // Alt went down and no other key or button came since
};

HMENU MenuOf(HWND bar) {
  auto* frame = dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(::GetParent(bar)));
  return frame ? frame->GetMenu() : nullptr;
}

std::u16string ItemText(HMENU menu, int index) {
  int length = ::GetMenuStringW(menu, static_cast<UINT>(index), nullptr, 0, MF_BYPOSITION);
  if (length <= 0) return {};
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  ::GetMenuStringW(menu, static_cast<UINT>(index), text.data(), length + 1, MF_BYPOSITION);
  text.resize(static_cast<size_t>(length));
  return text;
}

// The maximised MDI child whose caption boxes the bar shows (its system menu box before the
// titles, its minimise, restore and close boxes at the right end); null when none.
HWND ZoomedChild(HWND bar) {
  auto* frame = dynamic_cast<CMDIFrameWnd*>(CWnd::FromHandlePermanent(::GetParent(bar)));
  if (!frame || !frame->m_hWndMDIClient) return nullptr;
  BOOL zoomed = FALSE;
  CMDIChildWnd* child = frame->MDIGetActive(&zoomed);
  return child && zoomed ? child->m_hWnd : nullptr;
}

CaptionBoxes BarBoxes(HWND bar) {
  RECT client{};
  ::GetClientRect(bar, &client);
  return LayOutCaption(client);
}

// The items' rectangles, left to right, measured in the bar's font.
std::vector<RECT> ItemRects(HWND bar, HMENU menu) {
  std::vector<RECT> rects;
  if (!::IsMenu(menu)) return rects;
  RECT client{};
  ::GetClientRect(bar, &client);
  HDC dc = ::GetDC(bar);
  HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
  int x = ZoomedChild(bar) ? BarBoxes(bar).system_menu.right + 2 : 0;
  int count = std::min(::GetMenuItemCount(menu), kMaxItems);
  for (int i = 0; i < count; ++i) {
    std::u16string text = ItemText(menu, i);
    text.erase(std::remove(text.begin(), text.end(), u'&'), text.end());
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    int width = size.cx + 2 * kItemPadding;
    rects.push_back(RECT{x, 0, x + width, client.bottom});
    x += width;
  }
  ::SelectObject(dc, old);
  ::ReleaseDC(bar, dc);
  return rects;
}

void Paint(HWND bar, const MenuBarState& state) {
  PAINTSTRUCT paint{};
  HDC dc = ::BeginPaint(bar, &paint);
  RECT client{};
  ::GetClientRect(bar, &client);
  ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_MENU));
  HMENU menu = MenuOf(bar);
  std::vector<RECT> rects = ItemRects(bar, menu);
  HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
  ::SetBkMode(dc, TRANSPARENT);
  for (size_t i = 0; i < rects.size(); ++i) {
    bool hot = static_cast<int>(i) == state.hot;
    if (hot) ::FillRect(dc, &rects[i], ::GetSysColorBrush(COLOR_HIGHLIGHT));
    UINT item_state = ::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    bool grayed = item_state != static_cast<UINT>(-1) && (item_state & MF_GRAYED);
    ::SetTextColor(dc, GetSysColor(hot ? COLOR_HIGHLIGHTTEXT : grayed ? COLOR_GRAYTEXT : COLOR_MENUTEXT));
    std::u16string text = ItemText(menu, static_cast<int>(i));
    RECT box = rects[i];
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  }
  ::SelectObject(dc, old);
  if (HWND zoomed = ZoomedChild(bar)) {
    CaptionBoxes boxes = BarBoxes(bar);
    const std::pair<CaptionBox, RECT> kBoxes[] = {{CaptionBox::kSystemMenu, boxes.system_menu},
                                                  {CaptionBox::kMinimize, boxes.minimize},
                                                  {CaptionBox::kMaximize, boxes.maximize},
                                                  {CaptionBox::kClose, boxes.close}};
    for (const auto& [which, box] : kBoxes) DrawCaptionBox(dc, box, which, true, false, zoomed);
  }
  ::EndPaint(bar, &paint);
}

MenuBarState* StateOf(HWND bar) {
  return ::IsWindow(bar) ? reinterpret_cast<MenuBarState*>(::GetWindowLongPtrW(bar, GWLP_USERDATA)) : nullptr;
}

int TitleCount(HMENU menu) {
  return std::clamp(::GetMenuItemCount(menu), 0, kMaxItems);
}

bool TitleEnabled(HMENU menu, int index) {
  UINT item_state = ::GetMenuState(menu, static_cast<UINT>(index), MF_BYPOSITION);
  return item_state != static_cast<UINT>(-1) && !(item_state & (MF_GRAYED | MF_DISABLED));
}

// The next enabled title after `from` (-1: before the first) in the direction of step,
// wrapping round; -1 when none is enabled.
int NextTitle(HMENU menu, int from, int step) {
  int count = TitleCount(menu);
  if (count == 0) return -1;
  int start = from >= 0 ? from : (step > 0 ? -1 : count);
  for (int k = 1; k <= count; ++k) {
    int i = ((start + step * k) % count + count) % count;
    if (TitleEnabled(menu, i)) return i;
  }
  return -1;
}

// The first enabled title whose "&" marks c after `from` (wrapping round); -1 when none.
int TitleOfMnemonic(HMENU menu, char16_t c, int from) {
  int count = TitleCount(menu);
  for (int k = 1; k <= count; ++k) {
    int i = ((from + k) % count + count) % count;
    if (TitleEnabled(menu, i) && ::IsMenuMnemonic(ItemText(menu, i).c_str(), c)) return i;
  }
  return -1;
}

void Highlight(HWND bar, MenuBarState* state, int hot, bool keyboard) {
  if (state->hot == hot && state->keyboard == keyboard) return;
  state->hot = hot;
  state->keyboard = keyboard;
  ::InvalidateRect(bar, nullptr, TRUE);
}

// Opens the title's popup below it, and while the popup's loop ends on Left or Right, the
// neighbouring title's (a neighbour without a popup is only highlighted in keyboard mode).
// Esc leaves the last title highlighted in keyboard mode; a choice, a press elsewhere, Alt or
// F10 leave it plain. A title without a popup opened directly sends its command.
void OpenItem(HWND bar, MenuBarState* state, int index, bool from_keyboard) {
  HWND frame = ::GetParent(bar);
  bool moved = false;  // reached from a neighbour's popup by Left or Right
  for (;;) {
    HMENU menu = MenuOf(bar);
    std::vector<RECT> rects = ItemRects(bar, menu);
    if (index < 0 || index >= static_cast<int>(rects.size()) || !TitleEnabled(menu, index)) {
      Highlight(bar, state, -1, false);
      return;
    }
    HMENU popup = ::GetSubMenu(menu, index);
    if (!popup && moved) {
      // The arrows only reach a title without a popup; Enter or Down then sends its command.
      Highlight(bar, state, index, true);
      return;
    }
    if (!popup) {
      Highlight(bar, state, -1, false);
      UINT id = ::GetMenuItemID(menu, index);
      if (id != 0 && id != static_cast<UINT>(-1)) ::PostMessageW(frame, WM_COMMAND, id, 0);
      return;
    }
    Highlight(bar, state, index, false);
    POINT corner{rects[static_cast<size_t>(index)].left, rects[static_cast<size_t>(index)].bottom};
    ::ClientToScreen(bar, &corner);
    MenuBarExit exit = MenuBarExit::kOther;
    ::TrackMenuBarPopup(popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, corner.x, corner.y, frame,
                        from_keyboard, &exit);
    // The bar (and its state) may have gone with its frame while the popup was open.
    state = StateOf(bar);
    if (!state) return;
    switch (exit) {
      case MenuBarExit::kEscape:
        Highlight(bar, state, index, true);
        return;
      case MenuBarExit::kPrevious:
      case MenuBarExit::kNext:
        index = NextTitle(MenuOf(bar), index, exit == MenuBarExit::kNext ? 1 : -1);
        from_keyboard = true;
        moved = true;
        break;
      case MenuBarExit::kOther:
        Highlight(bar, state, -1, false);
        return;
    }
  }
}

// A button going down anywhere, in a client area or a frame's border.
bool IsButtonDown(UINT message) {
  static constexpr UINT kPresses[] = {WM_LBUTTONDOWN,   WM_RBUTTONDOWN,    WM_MBUTTONDOWN,
                                      WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK,  WM_MBUTTONDBLCLK,
                                      WM_NCLBUTTONDOWN, WM_NCLBUTTONDBLCLK};
  return std::find(std::begin(kPresses), std::end(kPresses), message) != std::end(kPresses);
}

// A key of keyboard mode (the popup of a title is not open): always taken.
void TakeModeKey(HWND bar, MenuBarState* state, MSG* msg) {
  HMENU menu = MenuOf(bar);
  switch (msg->message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      switch (msg->wParam) {
        case VK_LEFT:
        case VK_RIGHT:
          Highlight(bar, state, NextTitle(menu, state->hot, msg->wParam == VK_RIGHT ? 1 : -1), true);
          break;
        case VK_DOWN:
        case VK_UP:
        case VK_RETURN:
          ::SendMessageW(bar, kOpenFromKeyboard, static_cast<WPARAM>(state->hot), 0);
          break;
        case VK_ESCAPE:
        case VK_MENU:
        case VK_F10:
          state->alt_alone = false;
          Highlight(bar, state, -1, false);
          break;
        default:
          // Other keys make their characters, which may be mnemonics.
          ::TranslateMessage(msg);
          break;
      }
      break;
    case WM_CHAR:
    case WM_SYSCHAR: {
      int title = TitleOfMnemonic(menu, static_cast<char16_t>(msg->wParam), state->hot);
      if (title < 0) {
        ::MessageBeep(0);
      } else {
        ::SendMessageW(bar, kOpenFromKeyboard, static_cast<WPARAM>(title), 0);
      }
      break;
    }
    default:
      break;  // key releases
  }
}

LRESULT MenuBarProc(HWND bar, UINT message, WPARAM wparam, LPARAM lparam) {
  MenuBarState* state = WindowState<MenuBarState>(bar, message);
  if (message == WM_NCCREATE) return TRUE;
  if (!state) return ::DefWindowProcW(bar, message, wparam, lparam);
  switch (message) {
    case WM_PAINT:
      Paint(bar, *state);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_LBUTTONDOWN: {
      POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      if (HWND child = ZoomedChild(bar)) {
        CaptionBoxes boxes = BarBoxes(bar);
        CaptionBox box = CaptionBoxAt(boxes, at);
        if (box == CaptionBox::kSystemMenu) {
          POINT corner{boxes.system_menu.left, boxes.system_menu.bottom};
          ::ClientToScreen(bar, &corner);
          TrackSystemMenu(child, corner);
          return 0;
        }
        if (WPARAM command = CaptionBoxCommand(box, true)) {
          ::SendMessageW(child, WM_SYSCOMMAND, command, 0);
          return 0;
        }
      }
      std::vector<RECT> rects = ItemRects(bar, MenuOf(bar));
      for (size_t i = 0; i < rects.size(); ++i) {
        if (::PtInRect(&rects[i], at)) {
          OpenItem(bar, state, static_cast<int>(i), false);
          break;
        }
      }
      return 0;
    }
    case kOpenFromKeyboard:
      OpenItem(bar, state, static_cast<int>(wparam), true);
      return 0;
    default:
      return ::DefWindowProcW(bar, message, wparam, lparam);
  }
}

}  // namespace

HWND CreateMenuBar(HWND frame) {
  const char16_t* name = RegisterFrameworkClass(u"ZelvoMenuBar", &MenuBarProc, COLOR_MENU);
  return ::CreateWindowExW(0, name, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 100, MenuBarHeight(),
                           frame, nullptr, nullptr, nullptr);
}

int MenuBarHeight() {
  return ::GetSystemMetrics(SM_CYMENU);
}

BOOL MenuBarTranslateMessage(HWND bar, MSG* msg, MenuBarStage stage) {
  MenuBarState* state = StateOf(bar);
  if (!state || !msg) return FALSE;
  HWND frame = ::GetParent(bar);
  HMENU menu = MenuOf(bar);
  bool usable = ::IsMenu(menu) && ::IsWindowVisible(bar) && ::IsWindowEnabled(frame);
  bool key = msg->message >= kKeyFirst && msg->message <= kKeyLast;
  if (stage == MenuBarStage::kBeforeAccelerators) {
    // Keyboard mode ends when the bar cannot serve it, when a button goes down anywhere (the
    // click itself goes on), or when the keyboard goes to another window than the frame's.
    if (state->keyboard && (!usable || IsButtonDown(msg->message) || (key && ::GetActiveWindow() != frame) ||
                            state->hot >= TitleCount(menu)))
      Highlight(bar, state, -1, false);
    if (IsButtonDown(msg->message)) state->alt_alone = false;
    if (!key || !usable) return FALSE;
    bool down = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
    if (state->keyboard) {
      TakeModeKey(bar, state, msg);
      return TRUE;
    }
    if (down) state->alt_alone = msg->wParam == VK_MENU;
    return FALSE;
  }
  if (!key || !usable || state->keyboard) return FALSE;
  switch (msg->message) {
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      bool alone = msg->wParam == VK_MENU && state->alt_alone;
      if (msg->wParam == VK_MENU) state->alt_alone = false;
      if (!alone) return FALSE;
      int first = NextTitle(menu, -1, 1);
      if (first < 0) return FALSE;
      Highlight(bar, state, first, true);
      return TRUE;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      // F10 alone; Shift+F10 asks for the context menu.
      if (msg->wParam != VK_F10 || ::GetKeyState(VK_SHIFT) < 0 || ::GetKeyState(VK_CONTROL) < 0) return FALSE;
      int first = NextTitle(menu, -1, 1);
      if (first < 0) return FALSE;
      Highlight(bar, state, first, true);
      return TRUE;
    }
    case WM_SYSCHAR: {
      int title = TitleOfMnemonic(menu, static_cast<char16_t>(msg->wParam), -1);
      if (title < 0) return FALSE;
      ::SendMessageW(bar, kOpenFromKeyboard, static_cast<WPARAM>(title), 0);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

BOOL MenuBarKeyboardState(HWND bar, int* hot) {
  MenuBarState* state = StateOf(bar);
  if (hot) *hot = state ? state->hot : -1;
  return state && state->keyboard;
}

BOOL MenuBarItemRect(HWND bar, int index, RECT* rect) {
  std::vector<RECT> rects = ItemRects(bar, MenuOf(bar));
  if (!rect || index < 0 || index >= static_cast<int>(rects.size())) return FALSE;
  *rect = rects[static_cast<size_t>(index)];
  return TRUE;
}

}  // namespace zelvo::ui::framework

// The menu bar of a top-level frame: a strip at the top of its client area showing the top
// items of the frame's current menu; a click on one opens its popup below it (the frame owns
// the popup, so its update handlers run as it opens and its choice comes as WM_COMMAND), or
// sends the item's command when it has no popup.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/framework.h"
#include "platform/ui/framework/src/framework_internal.h"

namespace zelvo::ui::framework {
namespace {

constexpr int kItemPadding = 8;
constexpr int kMaxItems = 64;

struct MenuBarState {
  int hot = -1;  // the item whose popup is open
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

// The items' rectangles, left to right, measured in the bar's font.
std::vector<RECT> ItemRects(HWND bar, HMENU menu) {
  std::vector<RECT> rects;
  if (!::IsMenu(menu)) return rects;
  RECT client{};
  ::GetClientRect(bar, &client);
  HDC dc = ::GetDC(bar);
  HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
  int x = 0;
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
  ::EndPaint(bar, &paint);
}

void OpenItem(HWND bar, MenuBarState* state, int index) {
  HMENU menu = MenuOf(bar);
  std::vector<RECT> rects = ItemRects(bar, menu);
  if (index < 0 || index >= static_cast<int>(rects.size())) return;
  HWND frame = ::GetParent(bar);
  HMENU popup = ::GetSubMenu(menu, index);
  if (!popup) {
    UINT id = ::GetMenuItemID(menu, index);
    if (id != 0 && id != static_cast<UINT>(-1)) ::PostMessageW(frame, WM_COMMAND, id, 0);
    return;
  }
  state->hot = index;
  ::InvalidateRect(bar, nullptr, TRUE);
  POINT corner{rects[static_cast<size_t>(index)].left, rects[static_cast<size_t>(index)].bottom};
  ::ClientToScreen(bar, &corner);
  ::TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, corner.x, corner.y, 0, frame, nullptr);
  if (::IsWindow(bar)) {
    state->hot = -1;
    ::InvalidateRect(bar, nullptr, TRUE);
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
      std::vector<RECT> rects = ItemRects(bar, MenuOf(bar));
      for (size_t i = 0; i < rects.size(); ++i) {
        if (::PtInRect(&rects[i], at)) {
          OpenItem(bar, state, static_cast<int>(i));
          break;
        }
      }
      return 0;
    }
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

BOOL MenuBarItemRect(HWND bar, int index, RECT* rect) {
  std::vector<RECT> rects = ItemRects(bar, MenuOf(bar));
  if (!rect || index < 0 || index >= static_cast<int>(rects.size())) return FALSE;
  *rect = rects[static_cast<size_t>(index)];
  return TRUE;
}

}  // namespace zelvo::ui::framework

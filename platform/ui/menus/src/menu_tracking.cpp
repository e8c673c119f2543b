// The menu loop: popups shown as windows of the layer's own class, painted with the layer's
// drawing calls, and a modal loop that takes the keyboard and the mouse while they are open.
#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/sys/win_errors.h"
#include "platform/ui/draw/src/gdi_internal.h"
#include "platform/ui/menus/src/menus_internal.h"
#include "platform/ui/tooltip.h"
#include "platform/ui/window/src/window_input.h"
#include "platform/ui/window/src/window_internal.h"

namespace zelvo::ui {
namespace {

constexpr char16_t kMenuClass[] = u"#32768";
constexpr int kBorder = 3;
constexpr int kSeparatorHeight = 9;
constexpr int kCheckColumn = 20;  // the check mark's column, left of the text
constexpr int kArrowColumn = 16;  // the popup arrow's column, right of the text
constexpr int kShortcutGap = 24;  // between the text and the shortcut after its tab
constexpr LRESULT kNoActivate = 3;

// A popup's window: the menu it shows and where its items lie.
struct PopupData final : WindowExtension {
  HMENU menu = nullptr;
  int selected = -1;
  std::vector<RECT> rects;  // client coordinates, one per item
  int shortcut_x = 0;       // where shortcut texts start
};

struct Tracker {
  HWND owner = nullptr;
  UINT flags = 0;
  bool notify = true;
  std::vector<HWND> popups;  // open popups, the first one first
  bool done = false;
  bool chosen = false;
  UINT command = 0;
  bool mouse_active = false;  // a button went down or the mouse moved over an item
  // The popup of a menu bar's title: grayed items are passed over by the keyboard, and Left,
  // Right and Esc on the first popup hand the keyboard back to the bar (exit).
  bool bar = false;
  MenuBarExit exit = MenuBarExit::kOther;
};

Tracker*& Active() {
  static Tracker* tracker = nullptr;
  return tracker;
}

struct MenuResponder {
  int resource_id;
  ModalResponder answer;
};
std::vector<MenuResponder>& MenuResponders() {
  static auto* responders = new std::vector<MenuResponder>();
  return *responders;
}

PopupData* DataOf(HWND popup) {
  Window* window = LookupWindow(popup);
  return window ? dynamic_cast<PopupData*>(window->extension.get()) : nullptr;
}

HFONT MenuFont(bool bold) {
  static HFONT normal = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  static HFONT heavy =
      CreateFontW(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"MS Shell Dlg");
  return bold ? heavy : normal;
}

// The item's text before its tab, and the shortcut after it.
std::u16string_view LabelOf(const MenuItem& item) {
  std::u16string_view text = item.text;
  return text.substr(0, text.find(u'\t'));
}
std::u16string_view ShortcutOf(const MenuItem& item) {
  std::u16string_view text = item.text;
  size_t tab = text.find(u'\t');
  return tab == std::u16string_view::npos ? std::u16string_view() : text.substr(tab + 1);
}

int TextWidth(HDC dc, std::u16string_view text, bool bold) {
  if (text.empty()) return 0;
  SelectObject(dc, MenuFont(bold));
  RECT rect{0, 0, 0, 0};
  DrawTextW(dc, text.data(), static_cast<int>(text.size()), &rect, DT_SINGLELINE | DT_CALCRECT);
  return rect.right - rect.left;
}

// Measures the items; answers the popup's size.
SIZE Layout(PopupData* data, const Menu& menu) {
  HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  int label_width = 0, shortcut_width = 0;
  for (const MenuItem& item : menu.items) {
    bool bold = (item.state & MFS_DEFAULT) != 0;
    label_width = std::max(label_width, TextWidth(dc, LabelOf(item), bold));
    shortcut_width = std::max(shortcut_width, TextWidth(dc, ShortcutOf(item), bold));
  }
  DeleteDC(dc);
  int width = kBorder + kCheckColumn + label_width + (shortcut_width ? kShortcutGap + shortcut_width : 0) +
              kArrowColumn + kBorder;
  width = std::max(width, 80);
  data->shortcut_x = kBorder + kCheckColumn + label_width + kShortcutGap;
  data->rects.clear();
  int y = kBorder;
  for (const MenuItem& item : menu.items) {
    int height = (item.type & MFT_SEPARATOR) ? kSeparatorHeight : GetSystemMetrics(SM_CYMENU);
    data->rects.push_back(RECT{kBorder, y, width - kBorder, y + height});
    y += height;
  }
  return SIZE{width, y + kBorder};
}

void DrawCheck(HDC dc, const RECT& item, const MenuItem& entry, COLORREF color) {
  int cx = item.left + kCheckColumn / 2;
  int cy = (item.top + item.bottom) / 2;
  HBRUSH brush = CreateSolidBrush(color);
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HGDIOBJ old_brush = SelectObject(dc, brush);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  if (entry.type & MFT_RADIOCHECK) {
    Ellipse(dc, cx - 3, cy - 3, cx + 4, cy + 4);
  } else {
    // A tick three pixels thick.
    for (int k = 0; k < 3; ++k) {
      POINT tick[3] = {{cx - 4, cy - 1 + k}, {cx - 2, cy + 1 + k}, {cx + 3, cy - 4 + k}};
      Polyline(dc, tick, 3);
    }
  }
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  DeleteObject(pen);
  DeleteObject(brush);
}

void DrawArrow(HDC dc, const RECT& item, COLORREF color) {
  int x = item.right - kArrowColumn / 2 - 2;
  int cy = (item.top + item.bottom) / 2;
  POINT arrow[3] = {{x, cy - 4}, {x + 4, cy}, {x, cy + 4}};
  HBRUSH brush = CreateSolidBrush(color);
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HGDIOBJ old_brush = SelectObject(dc, brush);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  Polygon(dc, arrow, 3);
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  DeleteObject(pen);
  DeleteObject(brush);
}

void Paint(HWND popup) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(popup, &paint);
  if (!dc) return;
  int saved = SaveDC(dc);
  PopupData* data = DataOf(popup);
  Menu* menu = data ? LookupMenu(data->menu) : nullptr;
  RECT client;
  GetClientRect(popup, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_MENU));
  // A raised frame: light on the top and left, shadow on the bottom and right.
  FrameRect(dc, &client, GetSysColorBrush(COLOR_BTNSHADOW));
  RECT inner = client;
  InflateRect(&inner, -1, -1);
  FrameRect(dc, &inner, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
  SetBkMode(dc, TRANSPARENT);
  for (size_t i = 0; menu && i < menu->items.size() && i < data->rects.size(); ++i) {
    const MenuItem& item = menu->items[i];
    const RECT& rect = data->rects[i];
    if (item.type & MFT_SEPARATOR) {
      int y = (rect.top + rect.bottom) / 2 - 1;
      RECT line{rect.left + 1, y, rect.right - 1, y + 1};
      FillRect(dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
      OffsetRect(&line, 0, 1);
      FillRect(dc, &line, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
      continue;
    }
    bool selected = static_cast<int>(i) == data->selected;
    bool grayed = (item.state & MFS_GRAYED) != 0;
    if (selected) FillRect(dc, &rect, GetSysColorBrush(COLOR_HIGHLIGHT));
    COLORREF color =
        grayed ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
    SetTextColor(dc, color);
    if (item.state & MFS_CHECKED) DrawCheck(dc, rect, item, color);
    SelectObject(dc, MenuFont((item.state & MFS_DEFAULT) != 0));
    std::u16string_view label = LabelOf(item);
    RECT text{rect.left + kCheckColumn, rect.top, rect.right - kArrowColumn, rect.bottom};
    DrawTextW(dc, label.data(), static_cast<int>(label.size()), &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    if (std::u16string_view shortcut = ShortcutOf(item); !shortcut.empty()) {
      RECT place{data->shortcut_x, rect.top, rect.right - kArrowColumn, rect.bottom};
      DrawTextW(dc, shortcut.data(), static_cast<int>(shortcut.size()), &place,
                DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
    }
    if (item.submenu) DrawArrow(dc, rect, color);
  }
  RestoreDC(dc, saved);
  EndPaint(popup, &paint);
}

LRESULT PopupProc(HWND popup, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT:
      Paint(popup);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_MOUSEACTIVATE:
      return kNoActivate;
    case MN_GETHMENU: {
      PopupData* data = DataOf(popup);
      return data ? reinterpret_cast<LRESULT>(data->menu) : 0;
    }
  }
  return DefWindowProcW(popup, message, wparam, lparam);
}

void EnsureMenuClass() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterBuiltinClass(kMenuClass, CS_SAVEBITS, &PopupProc, nullptr, nullptr);
}

Menu* MenuOf(HWND popup) {
  PopupData* data = DataOf(popup);
  return data ? LookupMenu(data->menu) : nullptr;
}

// Sends WM_MENUSELECT for the item now selected in a popup.
void NotifySelect(Tracker& t, HWND popup, bool by_mouse) {
  PopupData* data = DataOf(popup);
  Menu* menu = MenuOf(popup);
  if (!t.notify || !data || !menu || data->selected < 0 ||
      static_cast<size_t>(data->selected) >= menu->items.size())
    return;
  const MenuItem& item = menu->items[static_cast<size_t>(data->selected)];
  UINT flags = (item.state & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT)) |
               (item.type & (MF_SEPARATOR | MF_OWNERDRAW | MF_BITMAP)) | MF_HILITE |
               (by_mouse ? MF_MOUSESELECT : 0);
  WORD key = static_cast<WORD>(item.id);
  if (item.submenu) {
    flags |= MF_POPUP;
    key = static_cast<WORD>(data->selected);
  }
  SendMessageW(t.owner, WM_MENUSELECT, MAKEWPARAM(key, static_cast<WORD>(flags)),
               reinterpret_cast<LPARAM>(data->menu));
}

void Select(Tracker& t, size_t level, int index, bool by_mouse) {
  if (level >= t.popups.size()) return;
  HWND popup = t.popups[level];
  PopupData* data = DataOf(popup);
  // Items added while the popup is open have no place in it and cannot be selected.
  if (!data || data->selected == index || index >= static_cast<int>(data->rects.size())) return;
  data->selected = index;
  InvalidateRect(popup, nullptr, FALSE);
  UpdateWindow(popup);
  NotifySelect(t, popup, by_mouse);
}

void CloseFrom(Tracker& t, size_t level) {
  while (t.popups.size() > level) {
    HWND popup = t.popups.back();
    t.popups.pop_back();
    PopupData* data = DataOf(popup);
    HMENU menu = data ? data->menu : nullptr;
    if (t.notify) SendMessageW(t.owner, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    DestroyWindow(popup);
  }
}

// Opens a popup: with a null item rectangle at (x, y) as the alignment flags say, else beside
// the item (screen coordinates) that opens it. Null when the popup has no items.
HWND Open(Tracker& t, HMENU menu, int x, int y, const RECT* item, WORD position) {
  if (t.notify)
    SendMessageW(t.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(position, FALSE));
  Menu* m = LookupMenu(menu);
  if (!m || m->items.empty() || t.done || !IsWindow(t.owner)) return nullptr;
  auto data = std::make_unique<PopupData>();
  data->menu = menu;
  SIZE size = Layout(data.get(), *m);
  int screen_cx = GetSystemMetrics(SM_CXSCREEN), screen_cy = GetSystemMetrics(SM_CYSCREEN);
  if (item) {
    x = item->right;
    y = item->top - kBorder;
    if (x + size.cx > screen_cx) x = item->left - size.cx;
  } else {
    if (t.flags & TPM_RIGHTALIGN) {
      x -= size.cx;
    } else if (t.flags & TPM_CENTERALIGN) {
      x -= size.cx / 2;
    }
    if (t.flags & TPM_BOTTOMALIGN) {
      y -= size.cy;
    } else if (t.flags & TPM_VCENTERALIGN) {
      y -= size.cy / 2;
    }
  }
  x = std::clamp<int>(x, 0, std::max<int>(0, screen_cx - size.cx));
  y = std::clamp<int>(y, 0, std::max<int>(0, screen_cy - size.cy));
  EnsureMenuClass();
  HWND popup = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kMenuClass, u"", WS_POPUP, x, y, size.cx,
                               size.cy, t.owner, nullptr, nullptr, nullptr);
  if (!popup) return nullptr;
  LookupWindow(popup)->extension = std::move(data);
  t.popups.push_back(popup);
  ShowWindow(popup, SW_SHOWNA);
  UpdateWindow(popup);
  return popup;
}

// The popup (level) and item under a screen point; false when it is over none.
bool HitTest(const Tracker& t, POINT point, size_t* level, int* index) {
  for (size_t i = t.popups.size(); i-- > 0;) {
    RECT window;
    if (!GetWindowRect(t.popups[i], &window) || !PtInRect(&window, point)) continue;
    *level = i;
    *index = -1;
    POINT client{point.x - window.left, point.y - window.top};
    const PopupData* data = DataOf(t.popups[i]);
    const Menu* menu = MenuOf(t.popups[i]);
    // The owner may change the menu while it is open: only items that still exist are hit.
    size_t count = data && menu ? std::min(data->rects.size(), menu->items.size()) : 0;
    for (size_t k = 0; k < count; ++k)
      if (PtInRect(&data->rects[k], client)) *index = static_cast<int>(k);
    return true;
  }
  return false;
}

const MenuItem* SelectedItem(const Tracker& t, size_t level) {
  if (level >= t.popups.size()) return nullptr;
  PopupData* data = DataOf(t.popups[level]);
  Menu* menu = MenuOf(t.popups[level]);
  if (!data || !menu || data->selected < 0 || static_cast<size_t>(data->selected) >= menu->items.size())
    return nullptr;
  return &menu->items[static_cast<size_t>(data->selected)];
}

// The next item the keyboard may select from `from` (-1: none yet) in the direction of step,
// wrapping round: not a separator, nor (skip_grayed) a grayed item. -1 when there is none.
int NextSelectable(const Menu& menu, int from, int step, bool skip_grayed) {
  int n = static_cast<int>(menu.items.size());
  int start = from >= 0 ? from : (step > 0 ? -1 : n);
  for (int k = 1; k <= n; ++k) {
    int i = ((start + step * k) % n + n) % n;
    const MenuItem& item = menu.items[static_cast<size_t>(i)];
    if (item.type & MFT_SEPARATOR) continue;
    if (skip_grayed && !IsItemEnabled(item)) continue;
    return i;
  }
  return -1;
}

// Opens the popup of the item selected at level, when it has one and it is not open yet;
// select_first selects its first item (the keyboard's way in).
bool OpenSelected(Tracker& t, size_t level, bool select_first) {
  const MenuItem* item = SelectedItem(t, level);
  if (!item || !item->submenu || !IsItemEnabled(*item)) return false;
  HMENU sub = item->submenu;
  if (t.popups.size() > level + 1) {
    if (DataOf(t.popups[level + 1])->menu == sub) return true;
    CloseFrom(t, level + 1);
  }
  PopupData* data = DataOf(t.popups[level]);
  if (static_cast<size_t>(data->selected) >= data->rects.size()) return false;
  RECT rect = data->rects[static_cast<size_t>(data->selected)];
  RECT window;
  GetWindowRect(t.popups[level], &window);
  OffsetRect(&rect, window.left, window.top);
  HWND popup = Open(t, sub, 0, 0, &rect, static_cast<WORD>(data->selected));
  if (!popup) return false;
  if (select_first)
    if (Menu* m = MenuOf(popup)) Select(t, t.popups.size() - 1, NextSelectable(*m, -1, 1, t.bar), false);
  return true;
}

void Choose(Tracker& t, const MenuItem& item) {
  t.done = true;
  t.chosen = true;
  t.command = item.id;
}

// Acts on the item selected in the innermost popup (Enter, a click, a letter).
void Activate(Tracker& t, bool select_first) {
  size_t level = t.popups.size() - 1;
  const MenuItem* item = SelectedItem(t, level);
  if (!item) return;
  if (item->submenu) {
    OpenSelected(t, level, select_first);
  } else if (IsItemEnabled(*item)) {
    Choose(t, *item);
  }
}

// Ends the loop with nothing chosen; a menu bar's popup tells the bar why.
void EndBarPopup(Tracker& t, MenuBarExit exit) {
  t.done = true;
  if (t.bar) t.exit = exit;
}

bool TakeKey(Tracker& t, const MSG& msg) {
  size_t level = t.popups.size() - 1;
  Menu* menu = MenuOf(t.popups[level]);
  PopupData* data = DataOf(t.popups[level]);
  if (!menu || !data) return false;
  switch (msg.wParam) {
    case VK_DOWN:
    case VK_UP:
      Select(t, level, NextSelectable(*menu, data->selected, msg.wParam == VK_DOWN ? 1 : -1, t.bar), false);
      return true;
    case VK_RIGHT:
      // On an item that opens nothing, a menu bar's popup gives way to the next title's.
      if (!OpenSelected(t, level, true) && t.bar) EndBarPopup(t, MenuBarExit::kNext);
      return true;
    case VK_LEFT:
      if (level > 0) {
        CloseFrom(t, level);
      } else if (t.bar) {
        EndBarPopup(t, MenuBarExit::kPrevious);
      }
      return true;
    case VK_RETURN: {
      const MenuItem* item = SelectedItem(t, level);
      if (item && !item->submenu && !IsItemEnabled(*item)) {
        t.done = true;  // Enter on a grayed item closes the menu
      } else {
        Activate(t, true);
      }
      return true;
    }
    case VK_ESCAPE:
      if (level > 0) {
        CloseFrom(t, level);
      } else {
        EndBarPopup(t, MenuBarExit::kEscape);
      }
      return true;
    case VK_MENU:
    case VK_F10:
      t.done = true;
      return true;
  }
  return false;
}

// A letter: the items of the innermost popup whose "&" marks it (a menu bar's enabled ones).
void TakeCharacter(Tracker& t, char16_t c) {
  size_t level = t.popups.size() - 1;
  Menu* menu = MenuOf(t.popups[level]);
  PopupData* data = DataOf(t.popups[level]);
  if (!menu || !data) return;
  std::vector<int> matches;
  for (size_t i = 0; i < menu->items.size(); ++i) {
    const MenuItem& item = menu->items[i];
    if (t.bar && !IsItemEnabled(item)) continue;
    if (IsMenuMnemonic(item.text.c_str(), c)) matches.push_back(static_cast<int>(i));
  }
  if (matches.empty()) {
    MessageBeep(0);
    return;
  }
  if (matches.size() == 1) {
    Select(t, level, matches[0], false);
    Activate(t, true);
    return;
  }
  auto next = std::upper_bound(matches.begin(), matches.end(), data->selected);
  Select(t, level, next == matches.end() ? matches.front() : *next, false);
}

bool TakeMouse(Tracker& t, const MSG& msg) {
  size_t level = 0;
  int index = -1;
  bool over = HitTest(t, msg.pt, &level, &index);
  switch (msg.message) {
    case WM_MOUSEMOVE:
      if (!over || index < 0 || !MenuOf(t.popups[level])) return true;
      if (MenuOf(t.popups[level])->items[static_cast<size_t>(index)].type & MFT_SEPARATOR) return true;
      t.mouse_active = true;
      Select(t, level, index, true);
      if (!OpenSelected(t, level, false)) CloseFrom(t, level + 1);
      return true;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
      if (!over) {
        t.done = true;  // a press outside the popups closes them
        return true;
      }
      t.mouse_active = true;
      if (index >= 0) {
        Select(t, level, index, true);
        OpenSelected(t, level, false);
      }
      return true;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
      bool allowed = msg.message == WM_LBUTTONUP || (t.flags & TPM_RIGHTBUTTON);
      if (!over || index < 0 || !allowed || !t.mouse_active || !MenuOf(t.popups[level])) return true;
      Select(t, level, index, true);
      const MenuItem& item = MenuOf(t.popups[level])->items[static_cast<size_t>(index)];
      if (!item.submenu && IsItemEnabled(item)) Choose(t, item);
      return true;
    }
  }
  return true;  // other mouse messages go nowhere while the menu is open
}

// Takes the input of the menu loop; false for messages to dispatch as usual.
bool TakeInput(Tracker& t, MSG& msg) {
  if (t.popups.empty()) return false;
  switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (!TakeKey(t, msg)) TranslateMessage(&msg);
      return true;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      return true;
    case WM_CHAR:
    case WM_SYSCHAR:
      TakeCharacter(t, static_cast<char16_t>(msg.wParam));
      return true;
  }
  if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) return TakeMouse(t, msg);
  return false;
}

void Answer(HWND popup, int resource_id) {
  auto& responders = MenuResponders();
  for (auto it = responders.rbegin(); it != responders.rend(); ++it) {
    if (it->resource_id && it->resource_id != resource_id) continue;
    ModalResponder answer = it->answer;  // the responder may add or clear responders
    answer(popup);
    return;
  }
}

// The menu loop of TrackPopupMenuEx and TrackMenuBarPopup; bar: the popup of a menu bar's title
// (exit then tells how it ended without a choice).
// A menu hides every tooltip shown over the windows (a tip left over a context menu covers it).
void HideTooltips() {
  EnumWindows(
      [](HWND window, LPARAM) -> BOOL {
        WCHAR name[32] = {};
        if (GetClassNameW(window, name, 32) > 0 && std::u16string_view(name) == TOOLTIPS_CLASS)
          SendMessageW(window, TTM_POP, 0, 0);
        return TRUE;
      },
      0);
}

BOOL Track(HMENU menu, UINT flags, int x, int y, HWND owner, bool bar, bool select_first, MenuBarExit* exit) {
  if (exit) *exit = MenuBarExit::kOther;
  if (Active()) {
    SetLastError(ERROR_POPUP_ALREADY_ACTIVE);
    return FALSE;
  }
  Menu* m = LookupMenu(menu);
  if (!m) return FALSE;
  if (!IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  int resource_id = m->resource_id;
  Tracker t;
  t.owner = owner;
  t.flags = flags;
  t.notify = !(flags & TPM_NONOTIFY);
  t.bar = bar;
  Active() = &t;
  HideTooltips();
  if (t.notify) {
    SendMessageW(owner, WM_ENTERMENULOOP, TRUE, 0);
    SendMessageW(owner, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
  }
  HWND root = Open(t, menu, x, y, nullptr, 0);
  if (root) {
    if (select_first)
      if (Menu* shown = MenuOf(root)) Select(t, 0, NextSelectable(*shown, -1, 1, t.bar), false);
    ++Depth();
    ModalInput modal_input;
    const bool outer_tracking = std::exchange(Input().menu_tracking, true);
    Answer(root, resource_id);
    while (!t.done && !t.popups.empty() && IsWindow(owner)) {
      MSG msg;
      if (!GetMessageW(&msg, nullptr, 0, 0)) {
        PostQuitMessage(static_cast<int>(msg.wParam));  // the outer loop sees it too
        break;
      }
      if (TakeInput(t, msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Input().menu_tracking = outer_tracking;
    --Depth();
  }
  CloseFrom(t, 0);
  if (t.notify && IsWindow(owner)) {
    SendMessageW(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    SendMessageW(owner, WM_EXITMENULOOP, TRUE, 0);
  }
  Active() = nullptr;
  if (exit && !t.chosen) *exit = t.exit;
  if (flags & TPM_RETURNCMD) return t.chosen ? static_cast<BOOL>(t.command) : 0;
  if (!root) return FALSE;
  if (t.chosen && IsWindow(owner))
    PostMessageW(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(t.command), 0), 0);
  return TRUE;
}

}  // namespace

void ClearMenuResponders() {
  MenuResponders().clear();
}

}  // namespace zelvo::ui

using namespace zelvo::ui;

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const TPMPARAMS*) {
  return Track(menu, flags, x, y, owner, false, false, nullptr);
}

BOOL TrackMenuBarPopup(HMENU menu, UINT flags, int x, int y, HWND owner, BOOL select_first,
                       MenuBarExit* exit) {
  return Track(menu, flags, x, y, owner, true, select_first != FALSE, exit);
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

BOOL IsInMenuMode() {
  return Active() != nullptr;
}

BOOL EndMenu() {
  if (!Active()) return FALSE;
  Active()->done = true;
  return TRUE;
}

void RespondToMenu(int menu_resource_id, ModalResponder responder) {
  MenuResponders().push_back(MenuResponder{menu_resource_id, std::move(responder)});
}

BOOL ChooseMenuCommand(UINT id) {
  Tracker* t = Active();
  if (!t) return FALSE;
  for (HWND popup : t->popups) {
    Menu* menu = MenuOf(popup);
    if (!menu) continue;
    for (const MenuItem& item : menu->items) {
      if (item.submenu || item.id != id || !IsItemEnabled(item)) continue;
      Choose(*t, item);
      return TRUE;
    }
  }
  return FALSE;
}

BOOL GetMenuItemRect(HWND, HMENU menu, UINT position, RECT* rect) {
  Tracker* t = Active();
  if (!t || !rect) return FALSE;
  for (HWND popup : t->popups) {
    PopupData* data = DataOf(popup);
    if (!data || data->menu != menu || position >= data->rects.size()) continue;
    RECT window;
    GetWindowRect(popup, &window);
    *rect = data->rects[position];
    OffsetRect(rect, window.left, window.top);
    return TRUE;
  }
  return FALSE;
}

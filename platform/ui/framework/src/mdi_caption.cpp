// The caption of an MDI child frame: its system menu box at the left, the title, and the
// minimise, maximise (or restore) and close boxes at the right, laid out in a strip and drawn;
// the same boxes go to the frame's menu bar while the child is maximised. The system menu's
// items send the child WM_SYSCOMMAND.
#include <algorithm>

#include "platform/sys/ui_language.h"
#include "platform/ui/framework.h"
#include "platform/ui/framework/src/framework_internal.h"
#include "platform/ui/icons.h"

namespace zelvo::ui::framework {
namespace {

constexpr int kGap = 2;

// One ring of a box: top and left in one colour, bottom and right in another.
void Ring(HDC dc, RECT r, int top_left, int bottom_right) {
  RECT side{r.left, r.top, r.right, r.top + 1};
  ::FillRect(dc, &side, ::GetSysColorBrush(top_left));
  side = RECT{r.left, r.top, r.left + 1, r.bottom};
  ::FillRect(dc, &side, ::GetSysColorBrush(top_left));
  side = RECT{r.left, r.bottom - 1, r.right, r.bottom};
  ::FillRect(dc, &side, ::GetSysColorBrush(bottom_right));
  side = RECT{r.right - 1, r.top, r.right, r.bottom};
  ::FillRect(dc, &side, ::GetSysColorBrush(bottom_right));
}

void Fill(HDC dc, int left, int top, int right, int bottom) {
  RECT r{left, top, right, bottom};
  ::FillRect(dc, &r, ::GetSysColorBrush(COLOR_BTNTEXT));
}

// A frame of a box one pixel wide with a thicker top, as the maximise glyph draws it.
void Window(HDC dc, int left, int top, int right, int bottom) {
  Fill(dc, left, top, right, top + 2);
  Fill(dc, left, top, left + 1, bottom);
  Fill(dc, right - 1, top, right, bottom);
  Fill(dc, left, bottom - 1, right, bottom);
}

struct MenuRow {
  WPARAM command;  // 0: a separator
  UiText text;
};
// The child's system menu, in the program's language; the window moves and sizes with the mouse
// on its caption and edges.
constexpr MenuRow kSystemMenu[] = {
    {SC_RESTORE, {u"&Restore", u"&Restaurar"}},
    {SC_MINIMIZE, {u"Mi&nimize", u"Mi&nimizar"}},
    {SC_MAXIMIZE, {u"Ma&ximize", u"Ma&ximizar"}},
    {0, {}},
    {SC_CLOSE, {u"&Close\tCtrl+F4", u"&Cerrar\tCtrl+F4"}},
    {0, {}},
    {SC_NEXTWINDOW, {u"Nex&t\tCtrl+F6", u"Siguie&nte\tCtrl+F6"}},
};

}  // namespace

CaptionBoxes LayOutCaption(const RECT& strip) {
  CaptionBoxes boxes;
  int height = std::max<int>(strip.bottom - strip.top - 2 * kGap, 0);
  int width = height + 2;
  int top = strip.top + kGap;
  int right = strip.right - kGap;
  boxes.close = RECT{right - width, top, right, top + height};
  right = boxes.close.left - kGap;
  boxes.maximize = RECT{right - width, top, right, top + height};
  boxes.minimize = RECT{boxes.maximize.left - width, top, boxes.maximize.left, top + height};
  int icon = ::GetSystemMetrics(SM_CXSMICON);
  int icon_top = strip.top + std::max<int>((strip.bottom - strip.top - icon) / 2, 0);
  boxes.system_menu = RECT{strip.left + kGap, icon_top, strip.left + kGap + icon, icon_top + icon};
  return boxes;
}

CaptionBox CaptionBoxAt(const CaptionBoxes& boxes, POINT point) {
  if (::PtInRect(&boxes.close, point)) return CaptionBox::kClose;
  if (::PtInRect(&boxes.maximize, point)) return CaptionBox::kMaximize;
  if (::PtInRect(&boxes.minimize, point)) return CaptionBox::kMinimize;
  if (::PtInRect(&boxes.system_menu, point)) return CaptionBox::kSystemMenu;
  return CaptionBox::kNone;
}

HICON CaptionIcon(HWND child) {
  if (!child) return nullptr;
  auto icon = reinterpret_cast<HICON>(::SendMessageW(child, WM_GETICON, ICON_SMALL, 0));
  if (!icon) icon = reinterpret_cast<HICON>(::SendMessageW(child, WM_GETICON, ICON_BIG, 0));
  return icon;
}

void DrawCaptionBox(HDC dc, const RECT& box, CaptionBox which, bool zoomed, bool pressed, HWND child) {
  if (which == CaptionBox::kNone || box.right <= box.left || box.bottom <= box.top) return;
  if (which == CaptionBox::kSystemMenu) {
    // The child's own icon, as its frame set it.
    if (HICON icon = CaptionIcon(child);
        icon && ::DrawIconEx(dc, box.left, box.top, icon, box.right - box.left, box.bottom - box.top, 0, nullptr,
                             DI_NORMAL)) {
      return;
    }
    // Without one, a document: a white page with its title bar.
    RECT page{box.left + 2, box.top + 1, box.right - 2, box.bottom - 1};
    ::FillRect(dc, &page, ::GetSysColorBrush(COLOR_WINDOWFRAME));
    RECT inside{page.left + 1, page.top + 1, page.right - 1, page.bottom - 1};
    ::FillRect(dc, &inside, ::GetSysColorBrush(COLOR_WINDOW));
    RECT bar{inside.left, inside.top, inside.right, inside.top + 3};
    ::FillRect(dc, &bar, ::GetSysColorBrush(COLOR_HIGHLIGHT));
    return;
  }
  ::FillRect(dc, &box, ::GetSysColorBrush(COLOR_BTNFACE));
  RECT inner{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
  if (pressed) {
    Ring(dc, box, COLOR_3DDKSHADOW, COLOR_BTNHIGHLIGHT);
    Ring(dc, inner, COLOR_BTNSHADOW, COLOR_3DLIGHT);
  } else {
    Ring(dc, box, COLOR_3DLIGHT, COLOR_3DDKSHADOW);
    Ring(dc, inner, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
  }
  // The glyph in a square in the middle, a pressed box's a pixel lower and to the right.
  int size = std::max<int>(std::min(box.right - box.left, box.bottom - box.top) - 8, 4);
  int x = (box.left + box.right - size) / 2 + (pressed ? 1 : 0);
  int y = (box.top + box.bottom - size) / 2 + (pressed ? 1 : 0);
  switch (which) {
    case CaptionBox::kMinimize:
      Fill(dc, x + 1, y + size - 2, x + size - 2, y + size);
      break;
    case CaptionBox::kMaximize:
      if (zoomed) {
        // Restore: two windows, the front one lower left.
        int small = size * 3 / 4;
        Window(dc, x + size - small, y, x + size, y + small);
        RECT front{x, y + size - small, x + small, y + size};
        ::FillRect(dc, &front, ::GetSysColorBrush(COLOR_BTNFACE));
        Window(dc, front.left, front.top, front.right, front.bottom);
      } else {
        Window(dc, x, y, x + size, y + size);
      }
      break;
    case CaptionBox::kClose:
      for (int i = 0; i < size; ++i) {
        Fill(dc, x + i, y + i, x + i + 2, y + i + 1);
        Fill(dc, x + size - i - 2, y + i, x + size - i, y + i + 1);
      }
      break;
    default:
      break;
  }
}

void TrackSystemMenu(HWND child, POINT corner) {
  HMENU menu = ::CreatePopupMenu();
  if (!menu) return;
  bool zoomed = ::IsZoomed(child), iconic = ::IsIconic(child);
  for (const MenuRow& row : kSystemMenu) {
    if (!row.command) {
      ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    bool enabled = row.command == SC_RESTORE    ? zoomed || iconic
                   : row.command == SC_MINIMIZE ? !iconic
                   : row.command == SC_MAXIMIZE ? !zoomed
                                                : true;
    ::AppendMenuW(menu, MF_STRING | (enabled ? 0 : MF_GRAYED), row.command, row.text.Get());
  }
  // Owned by the MDI client, not by the child: a frame's update pass would grey these rows, which
  // no command handler knows, and the choice comes back here anyway.
  HWND owner = ::GetParent(child);
  UINT chosen = static_cast<UINT>(::TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD, corner.x,
                                                   corner.y, 0, owner ? owner : child, nullptr));
  ::DestroyMenu(menu);
  if (chosen && ::IsWindow(child)) ::SendMessageW(child, WM_SYSCOMMAND, chosen, 0);
}

}  // namespace zelvo::ui::framework

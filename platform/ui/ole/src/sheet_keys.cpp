// Ctrl+Tab and Ctrl+Page Down in a property sheet: a message hook sees the key before the dialog
// loop hands it to the focused control, which would take Tab for itself or move among the items.
#include "platform/ui/ole/src/sheet_keys.h"

#include <algorithm>
#include <vector>

#include "platform/ui/dialogs.h"
#include "platform/ui/tab_control.h"

namespace zelvo::ui {
namespace {

struct Sheet {
  HWND window;
  int tabs_id;
};

thread_local std::vector<Sheet> g_sheets;
thread_local HHOOK g_hook = nullptr;

LRESULT NotifyParent(HWND tabs, UINT code) {
  NMHDR header{tabs, static_cast<UINT_PTR>(GetDlgCtrlID(tabs)), code};
  return SendMessageW(GetParent(tabs), WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

// Shows the next (or previous) page as a click on its tab does.
void TurnPage(const Sheet& sheet, bool forward) {
  HWND tabs = GetDlgItem(sheet.window, sheet.tabs_id);
  if (!tabs) return;
  const auto count = static_cast<int>(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0));
  if (count < 2) return;
  const auto current = static_cast<int>(SendMessageW(tabs, TCM_GETCURSEL, 0, 0));
  const int next = current < 0 ? 0 : (current + (forward ? 1 : count - 1)) % count;
  HWND focus = GetFocus();
  if (NotifyParent(tabs, TCN_SELCHANGING)) return;
  SendMessageW(tabs, TCM_SETCURSEL, static_cast<WPARAM>(next), 0);
  NotifyParent(tabs, TCN_SELCHANGE);
  if (focus == tabs) return;
  HWND after = GetFocus();
  if (after && after != sheet.window && IsWindowVisible(after) && IsWindowEnabled(after)) return;
  // The keyboard was in the page that went: the new page's first item takes it.
  for (HWND child = GetWindow(sheet.window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (child == tabs || !IsWindowVisible(child) || !(GetWindowLongPtrW(child, GWL_STYLE) & DS_CONTROL)) continue;
    if (HWND first = GetNextDlgTabItem(child, nullptr, FALSE)) {
      SetFocus(first);
      return;
    }
  }
  SetFocus(tabs);
}

LRESULT SheetKeysHook(int code, WPARAM remove, LPARAM lparam) {
  auto* msg = reinterpret_cast<MSG*>(lparam);
  if (code == HC_ACTION && remove == PM_REMOVE && msg && msg->message == WM_KEYDOWN && !g_sheets.empty() &&
      GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0) {
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool forward = msg->wParam == VK_NEXT || (msg->wParam == VK_TAB && !shift);
    const bool back = msg->wParam == VK_PRIOR || (msg->wParam == VK_TAB && shift);
    const Sheet sheet = g_sheets.back();
    if ((forward || back) && IsWindow(sheet.window) &&
        (msg->hwnd == sheet.window || IsChild(sheet.window, msg->hwnd))) {
      msg->message = WM_NULL;
      TurnPage(sheet, forward);
    }
  }
  return CallNextHookEx(g_hook, code, remove, lparam);
}

}  // namespace

void TurnPagesByKeyboard(HWND sheet, int tabs_id) {
  if (!g_hook) g_hook = SetWindowsHookExW(WH_GETMESSAGE, &SheetKeysHook, nullptr, 0);
  g_sheets.push_back({sheet, tabs_id});
}

void ForgetSheetKeys(HWND sheet) {
  std::erase_if(g_sheets, [sheet](const Sheet& s) { return s.window == sheet; });
  if (g_sheets.empty() && g_hook) {
    UnhookWindowsHookEx(g_hook);
    g_hook = nullptr;
  }
}

}  // namespace zelvo::ui

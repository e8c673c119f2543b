// A property page that hides its focused control leaves the keyboard in the page: the keys the
// user types reach the page, and Tab takes the focus on to a control of the sheet.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/property_sheet.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/message_recorder.h"

namespace zelvo::ui::testing {
namespace {

constexpr int kNameId = 310;
constexpr int kDetailId = 311;

INT_PTR PlainPage(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

// The windows the loop took key presses for.
std::vector<HWND>& KeyTargets() {
  static std::vector<HWND> targets;
  return targets;
}

LRESULT NoteKeyTargets(int code, WPARAM remove, LPARAM lparam) {
  auto* msg = reinterpret_cast<MSG*>(lparam);
  if (code == HC_ACTION && remove == PM_REMOVE && msg->message == WM_KEYDOWN) KeyTargets().push_back(msg->hwnd);
  return CallNextHookEx(nullptr, code, remove, lparam);
}

TEST(PageFocusTest, HidingTheFocusedControlKeepsTheKeyboardInThePage) {
  const DialogItem items[] = {
      {kNameId, u"Edit", u"", WS_BORDER | WS_TABSTOP, 10, 10, 100, 12},
      {kDetailId, u"Edit", u"", WS_BORDER | WS_TABSTOP, 10, 30, 100, 12},
  };
  const DialogTemplate page_template{DS_CONTROL | WS_CHILD, 0, 0, 200, 100, u"General", items, 2};
  PROPSHEETPAGEW info{};
  info.dwSize = sizeof(info);
  info.dwFlags = PSP_DLGINDIRECT;
  info.pResource = &page_template;
  info.pfnDlgProc = &PlainPage;
  HPROPSHEETPAGE pages[1] = {CreatePropertySheetPageW(&info)};
  ASSERT_NE(pages[0], nullptr);
  HWND focus_after_hiding = nullptr, page = nullptr;
  bool tab_stays_in_sheet = false;
  std::vector<HWND> key_targets;
  RespondToCaption(u"vínculo Properties", [&](HWND sheet) {
    page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    HWND detail = GetDlgItem(page, kDetailId);
    SetFocus(detail);
    PumpDialogUntilIdle(sheet);
    // The page's own code hides the control the user is in (an option turned off elsewhere).
    ShowWindow(detail, SW_HIDE);
    focus_after_hiding = GetFocus();
    HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, &NoteKeyTargets, nullptr, 0);
    KeyTargets().clear();
    SyntheticType(u"x");
    PumpDialogUntilIdle(sheet);
    key_targets = KeyTargets();
    UnhookWindowsHookEx(hook);
    SyntheticKeyPress(VK_TAB);
    PumpDialogUntilIdle(sheet);
    tab_stays_in_sheet = GetFocus() && IsChild(sheet, GetFocus());
    SendMessageW(GetDlgItem(sheet, IDCANCEL), BM_CLICK, 0, 0);
  });
  PROPSHEETHEADERW header{sizeof(header), PSH_PROPTITLE, nullptr, nullptr, u"vínculo", 1, 0, pages};
  PropertySheetW(&header);
  ClearModalResponders();
  EXPECT_EQ(focus_after_hiding, page) << "the page took the focus of its hidden control";
  EXPECT_EQ(key_targets, std::vector<HWND>{page});
  EXPECT_TRUE(tab_stays_in_sheet) << "Tab goes on to a control of the sheet";
}

}  // namespace
}  // namespace zelvo::ui::testing

// The focus cues of the list view, the combo boxes and the tab control in a dialog: hidden while
// the focus came from a click or the program, shown on the control with the focus once the
// keyboard has moved it (Tab, or an arrow inside the control).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/combo_box.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/list_view.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/tab_control.h"
#include "platform/ui/testing/image_compare.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"

namespace zelvo::ui::testing {
namespace {

INT_PTR PlainDialog(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

constexpr int kButton = 10;
constexpr int kList = 20;
constexpr int kCombo = 30;
constexpr int kComboEx = 31;
constexpr int kTabs = 40;

// A dialog of a button and the three kinds of control, each holding a few items, the first of
// them current.
HWND MakeDialog() {
  static const DialogItem kItems[] = {
      {kButton, u"Button", u"Aceptar", BS_PUSHBUTTON | WS_TABSTOP, 5, 5, 50, 14},
      {kList, WC_LISTVIEWW, u"", LVS_REPORT | LVS_NOCOLUMNHEADER | WS_BORDER | WS_TABSTOP, 5, 24, 110, 40},
      {kCombo, u"ComboBox", u"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 5, 70, 110, 60},
      {kComboEx, WC_COMBOBOXEXW, u"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 5, 88, 110, 60},
      {kTabs, WC_TABCONTROL, u"", WS_TABSTOP, 5, 106, 110, 40},
  };
  static const DialogTemplate kPage{WS_POPUP | WS_VISIBLE | WS_CAPTION, 0, 0, 120, 150, u"Foco", kItems, 5};
  HWND dialog = CreateDialogIndirectParamW(nullptr, &kPage, nullptr, &PlainDialog, 0);
  if (!dialog) return nullptr;
  HWND list = GetDlgItem(dialog, kList);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  column.cx = 120;
  ListView_InsertColumn(list, 0, &column);
  for (const char16_t* text : {u"Uno", u"Dos", u"Tres"}) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = ListView_GetItemCount(list);
    item.pszText = const_cast<LPWSTR>(text);
    ListView_InsertItem(list, &item);
  }
  ListView_SetItemState(list, 0, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
  for (const char16_t* text : {u"Rojo", u"Verde"})
    SendMessageW(GetDlgItem(dialog, kCombo), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  SendMessageW(GetDlgItem(dialog, kCombo), CB_SETCURSEL, 0, 0);
  for (const char16_t* text : {u"Carpeta", u"Documento"}) {
    COMBOBOXEXITEMW item{};
    item.mask = CBEIF_TEXT;
    item.iItem = -1;
    item.pszText = const_cast<LPWSTR>(text);
    SendMessageW(GetDlgItem(dialog, kComboEx), CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  SendMessageW(GetDlgItem(dialog, kComboEx), CB_SETCURSEL, 0, 0);
  for (const char16_t* text : {u"General", u"Avanzado"}) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<LPWSTR>(text);
    SendMessageW(GetDlgItem(dialog, kTabs), TCM_INSERTITEMW,
                 SendMessageW(GetDlgItem(dialog, kTabs), TCM_GETITEMCOUNT, 0, 0),
                 reinterpret_cast<LPARAM>(&item));
  }
  PumpDialogUntilIdle(dialog);
  return dialog;
}

// Whether the focus is in control (an extended combo box gives it to its own combo box).
bool HasFocus(HWND control) {
  HWND focus = GetFocus();
  return focus == control || IsChild(control, focus);
}

struct Control {
  int id;
  const char* name;
};
const Control kControls[] = {
    {kList, "list view"}, {kCombo, "combo box"}, {kComboEx, "extended combo box"}, {kTabs, "tab control"}};

// A control given the focus by the program, before any key, shows no cue: it looks otherwise
// once Tab has brought the focus to it. Back on the button, no control shows one.
TEST(FocusCuesTest, TabShowsTheCueOfTheControlWithTheFocusOnly) {
  HWND dialog = MakeDialog();
  ASSERT_NE(dialog, nullptr);
  HWND button = GetDlgItem(dialog, kButton);
  std::vector<std::vector<COLORREF>> unfocused, focused;
  SetFocus(button);
  PumpDialogUntilIdle(dialog);
  for (const Control& c : kControls) unfocused.push_back(WindowScreenPixels(GetDlgItem(dialog, c.id)));
  ASSERT_FALSE(unfocused.front().empty());
  for (const Control& c : kControls) {
    SetFocus(GetDlgItem(dialog, c.id));
    PumpDialogUntilIdle(dialog);
    focused.push_back(WindowScreenPixels(GetDlgItem(dialog, c.id)));
  }
  EXPECT_EQ(SendMessageW(dialog, WM_QUERYUISTATE, 0, 0), UISF_HIDEFOCUS);
  const std::string before = UiTestOutputDir() + "/focus_cues_before_keys.png";
  EXPECT_TRUE(SaveWindowScreenPng(dialog, before.c_str())) << before;

  SetFocus(button);
  PumpDialogUntilIdle(dialog);
  for (size_t i = 0; i < std::size(kControls); ++i) {
    const Control& c = kControls[i];
    SCOPED_TRACE(c.name);
    HWND control = GetDlgItem(dialog, c.id);
    SyntheticKeyPress(VK_TAB);
    PumpDialogUntilIdle(dialog);
    ASSERT_TRUE(HasFocus(control));
    EXPECT_NE(WindowScreenPixels(control), focused[i]);
    const std::string png = UiTestOutputDir() + "/focus_cue_" + std::to_string(c.id) + ".png";
    EXPECT_TRUE(SaveWindowScreenPng(dialog, png.c_str())) << png;
  }
  // Back on the button: no control shows a cue.
  SyntheticKeyPress(VK_TAB);
  PumpDialogUntilIdle(dialog);
  ASSERT_EQ(GetFocus(), button);
  for (size_t i = 0; i < std::size(kControls); ++i) {
    SCOPED_TRACE(kControls[i].name);
    EXPECT_EQ(WindowScreenPixels(GetDlgItem(dialog, kControls[i].id)), unfocused[i]);
  }
  DestroyWindow(dialog);
}

// A list clicked into shows no cue; its first arrow shows the cue on the row it moved to.
TEST(FocusCuesTest, AnArrowInAListShowsItsCue) {
  HWND dialog = MakeDialog();
  ASSERT_NE(dialog, nullptr);
  HWND list = GetDlgItem(dialog, kList);
  RECT row{};
  row.left = LVIR_BOUNDS;
  ASSERT_TRUE(SendMessageW(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row)));
  SyntheticClick(list, 10, (row.top + row.bottom) / 2);
  PumpDialogUntilIdle(dialog);
  ASSERT_EQ(GetFocus(), list);
  ASSERT_EQ(ListView_GetNextItem(list, -1, LVNI_FOCUSED), 1);
  const std::vector<COLORREF> clicked = WindowScreenPixels(list);
  EXPECT_EQ(SendMessageW(dialog, WM_QUERYUISTATE, 0, 0), UISF_HIDEFOCUS);
  // Down then Up: the same row selected and focused as after the click, now with its cue.
  SyntheticKeyPress(VK_DOWN);
  SyntheticKeyPress(VK_UP);
  PumpDialogUntilIdle(dialog);
  ASSERT_EQ(ListView_GetNextItem(list, -1, LVNI_FOCUSED), 1);
  EXPECT_EQ(SendMessageW(dialog, WM_QUERYUISTATE, 0, 0), 0);
  EXPECT_NE(WindowScreenPixels(list), clicked);
  const std::string png = UiTestOutputDir() + "/focus_cue_list_arrows.png";
  EXPECT_TRUE(SaveWindowScreenPng(list, png.c_str())) << png;
  DestroyWindow(dialog);
}

}  // namespace
}  // namespace zelvo::ui::testing

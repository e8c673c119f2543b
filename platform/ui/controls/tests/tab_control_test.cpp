// The tab control: items, selection changes the parent allows or refuses, the display area.
#include <gtest/gtest.h>

#include "platform/ui/controls.h"
#include "platform/ui/controls/tests/notification_log.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/ui_test_env.h"

namespace zelvo::ui::testing {
namespace {

constexpr int kTabId = 142;

HWND MakeTabs(HWND parent, std::initializer_list<const char16_t*> texts) {
  HWND tabs = MakeChild(parent, WC_TABCONTROL, WS_CLIPSIBLINGS, kTabId, 10, 10, 300, 200);
  int index = 0;
  for (const char16_t* text : texts) {
    TCITEMW item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = const_cast<LPWSTR>(text);
    item.lParam = 100 + index;
    EXPECT_EQ(SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)),
              index);
    ++index;
  }
  return tabs;
}

// The centre of a tab, in the control's client coordinates.
POINT TabCentre(HWND tabs, int index) {
  RECT rect{};
  EXPECT_TRUE(SendMessageW(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rect)));
  return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

TEST(TabControlTest, UserChangesAskTheParentFirst) {
  struct Case {
    const char* name;
    LRESULT answer_to_changing;
    bool by_key;
    std::vector<std::string> heard;
    LRESULT selected_after;
  };
  const Case kCases[] = {
      {"click, allowed", FALSE, false, {"142 TCN_SELCHANGING", "142 TCN_SELCHANGE"}, 2},
      {"click, refused", TRUE, false, {"142 TCN_SELCHANGING"}, 0},
      {"Right arrow, allowed", FALSE, true, {"142 TCN_KEYDOWN", "142 TCN_SELCHANGING", "142 TCN_SELCHANGE"}, 1},
      {"Right arrow, refused", TRUE, true, {"142 TCN_KEYDOWN", "142 TCN_SELCHANGING"}, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    NotificationLog log(recorder);
    HWND top = recorder.CreateTop(400, 300);
    HWND tabs = MakeTabs(top, {u"&Buscar", u"Carpeta", u"Fecha"});
    // While the parent hears TCN_SELCHANGING the old tab is still the current one.
    LRESULT current_while_asked = -2;
    log.answer = [&](const NMHDR* header) -> LRESULT {
      if (header->code == TCN_SELCHANGING) {
        current_while_asked = SendMessageW(header->hwndFrom, TCM_GETCURSEL, 0, 0);
        return c.answer_to_changing;
      }
      return 0;
    };
    PumpUntilIdle();
    log.Take();
    if (c.by_key) {
      SetFocus(tabs);
      SyntheticKeyPress(VK_RIGHT);
    } else {
      POINT at = TabCentre(tabs, 2);
      SyntheticClick(tabs, at.x, at.y);
    }
    PumpUntilIdle();
    EXPECT_EQ(log.Take(), c.heard);
    EXPECT_EQ(current_while_asked, 0);
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), c.selected_after);
  }
}

TEST(TabControlTest, SetCurSelSelectsWithoutNotifications) {
  Recorder recorder;
  NotificationLog log(recorder);
  HWND top = recorder.CreateTop(400, 300);
  HWND tabs = MakeTabs(top, {u"a", u"b", u"c"});
  PumpUntilIdle();
  log.Take();
  EXPECT_EQ(SendMessageW(tabs, TCM_SETCURSEL, 2, 0), 0);
  EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(SendMessageW(tabs, TCM_SETCURSEL, 3, 0), -1);  // no such tab: nothing changes
  EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 2);
  // A click on the current tab changes nothing and says nothing.
  POINT at = TabCentre(tabs, 2);
  SyntheticClick(tabs, at.x, at.y);
  PumpUntilIdle();
  EXPECT_TRUE(log.Take().empty());
}

TEST(TabControlTest, ItemsAndTheSelectionFollowInsertsAndDeletes) {
  Recorder recorder;
  HWND top = recorder.CreateTop(400, 300);
  HWND tabs = MakeTabs(top, {});
  EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), -1);  // empty: nothing selected
  tabs = MakeTabs(top, {u"Buscar", u"Carpeta", u"Objetos"});
  EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 0);  // the first tab inserted is selected
  SendMessageW(tabs, TCM_SETCURSEL, 1, 0);

  // An insert before the current tab moves it along; past the end appends.
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = const_cast<LPWSTR>(u"Texto");
  EXPECT_EQ(SendMessageW(tabs, TCM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), 0);
  EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(SendMessageW(tabs, TCM_INSERTITEMW, 99, reinterpret_cast<LPARAM>(&item)), 4);
  EXPECT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 5);

  // Reading an item cuts its text at the caller's buffer.
  char16_t text[5] = {};
  TCITEMW read{};
  read.mask = TCIF_TEXT | TCIF_PARAM;
  read.pszText = text;
  read.cchTextMax = 5;
  EXPECT_TRUE(SendMessageW(tabs, TCM_GETITEMW, 2, reinterpret_cast<LPARAM>(&read)));
  EXPECT_EQ(std::u16string(text), u"Carp");
  EXPECT_EQ(read.lParam, 101);
  EXPECT_FALSE(SendMessageW(tabs, TCM_GETITEMW, 5, reinterpret_cast<LPARAM>(&read)));

  // Deleting a tab before the current one moves it back; deleting the current one leaves none.
  EXPECT_TRUE(SendMessageW(tabs, TCM_DELETEITEM, 0, 0));
  EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 1);
  EXPECT_TRUE(SendMessageW(tabs, TCM_DELETEITEM, 1, 0));
  EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), -1);
  EXPECT_FALSE(SendMessageW(tabs, TCM_DELETEITEM, 7, 0));
  EXPECT_TRUE(SendMessageW(tabs, TCM_DELETEALLITEMS, 0, 0));
  EXPECT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 0);
}

TEST(TabControlTest, DisplayAreaLiesBelowTheTabsAndAdjustsBothWays) {
  Recorder recorder;
  HWND top = recorder.CreateTop(400, 300);
  HWND tabs = MakeTabs(top, {u"Buscar", u"Carpeta"});
  RECT client{};
  GetClientRect(tabs, &client);
  RECT display = client;
  SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
  RECT tab{};
  SendMessageW(tabs, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&tab));
  EXPECT_GE(display.top, tab.bottom);
  EXPECT_GT(display.left, client.left);
  EXPECT_LT(display.right, client.right);
  EXPECT_LT(display.bottom, client.bottom);
  SendMessageW(tabs, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&display));
  EXPECT_TRUE(EqualRect(&display, &client));

  // A hit test finds the tab under a point, and nothing below the row.
  TCHITTESTINFO hit{};
  hit.pt = TabCentre(tabs, 1);
  EXPECT_EQ(SendMessageW(tabs, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 1);
  EXPECT_EQ(hit.flags, TCHT_ONITEM);
  hit.pt = POINT{50, 150};
  EXPECT_EQ(SendMessageW(tabs, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
  EXPECT_EQ(hit.flags, TCHT_NOWHERE);

  SendMessageW(tabs, TCM_SETCURSEL, 1, 0);
  const std::string png = UiTestOutputDir() + "/tab_control.png";
  ASSERT_TRUE(SaveWindowScreenPng(top, png.c_str()));
}

// Tabs wider than the control: two arrows at the row's right end scroll it a tab at a time,
// without selecting; a click on an arrow is no click on the tab below it.
TEST(TabControlTest, TabsThatDoNotFitScrollWithArrows) {
  Recorder recorder;
  NotificationLog log(recorder);
  HWND top = recorder.CreateTop(400, 300);
  HWND tabs = MakeTabs(top, {u"General", u"Atributos", u"Avanzado", u"Relaciones", u"Auditoría", u"Seguridad"});
  PumpUntilIdle();
  RECT client{};
  GetClientRect(tabs, &client);
  RECT last{};
  ASSERT_TRUE(SendMessageW(tabs, TCM_GETITEMRECT, 5, reinterpret_cast<LPARAM>(&last)));
  ASSERT_GT(last.right, client.right) << "the case needs tabs wider than the control";
  const std::string before = UiTestOutputDir() + "/tab_control_arrows.png";
  ASSERT_TRUE(SaveWindowScreenPng(top, before.c_str()));

  // The right arrow is the row's last arrow-sized square; the left one lies beside it.
  RECT first{};
  SendMessageW(tabs, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
  const int middle = (first.top + first.bottom) / 2;
  const int arrow = first.bottom - first.top;
  const POINT right_arrow{client.right - arrow / 4 - 2, middle};
  TCHITTESTINFO hit{};
  hit.pt = right_arrow;
  EXPECT_EQ(SendMessageW(tabs, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
  log.Take();
  for (int i = 0; i < 6; ++i) {
    SyntheticClick(tabs, right_arrow.x, right_arrow.y);
    PumpUntilIdle();
  }
  EXPECT_EQ(log.Take(), std::vector<std::string>{});
  EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 0);
  RECT scrolled{};
  SendMessageW(tabs, TCM_GETITEMRECT, 5, reinterpret_cast<LPARAM>(&scrolled));
  EXPECT_LT(scrolled.right, last.right) << "the row scrolled to the left";
  EXPECT_LE(scrolled.right, client.right);
  // The last tab, now in view, is selected by a click.
  const POINT centre = TabCentre(tabs, 5);
  SyntheticClick(tabs, centre.x, centre.y);
  PumpUntilIdle();
  EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 5);
  const std::string after = UiTestOutputDir() + "/tab_control_arrows_scrolled.png";
  ASSERT_TRUE(SaveWindowScreenPng(top, after.c_str()));
}

// The page switching a dialog does: a dialog procedure refuses the change through its message
// result, and shows the page of the new tab when it is allowed.
struct PagesState {
  bool refuse = false;
  std::vector<std::string> heard;
};

INT_PTR PagesProc(HWND dialog, UINT message, WPARAM, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lparam);
    return TRUE;
  }
  auto* state = reinterpret_cast<PagesState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (message == WM_NOTIFY && state) {
    auto* header = reinterpret_cast<NMHDR*>(lparam);
    state->heard.push_back(NotificationName(header->code));
    if (header->code == TCN_SELCHANGING) {
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, state->refuse ? TRUE : FALSE);
      return TRUE;
    }
    if (header->code == TCN_SELCHANGE) {
      int current = static_cast<int>(SendMessageW(header->hwndFrom, TCM_GETCURSEL, 0, 0));
      ShowWindow(GetDlgItem(dialog, 300), current == 0 ? SW_SHOW : SW_HIDE);
      ShowWindow(GetDlgItem(dialog, 301), current == 1 ? SW_SHOW : SW_HIDE);
      return TRUE;
    }
  }
  return FALSE;
}

TEST(TabControlTest, DialogRefusesThroughItsMessageResult) {
  const DialogItem kItems[] = {
      {kTabId, WC_TABCONTROL, u"", WS_TABSTOP, 5, 5, 200, 120},
      {300, u"Static", u"page one", 0, 20, 40, 100, 10},
      {301, u"Static", u"page two", 0, 20, 40, 100, 10},
  };
  const DialogTemplate kDialog{DS_MODALFRAME | WS_POPUP | WS_CAPTION, 0, 0, 210, 130, u"Buscar", kItems, 3};
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "refused" : "allowed");
    PagesState state;
    state.refuse = refuse;
    HWND dialog = CreateDialogIndirectParamW(nullptr, &kDialog, nullptr, &PagesProc,
                                             reinterpret_cast<LPARAM>(&state));
    ASSERT_NE(dialog, nullptr);
    HWND tabs = GetDlgItem(dialog, kTabId);
    for (const char16_t* text : {u"Uno", u"Dos"}) {
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = const_cast<LPWSTR>(text);
      SendMessageW(tabs, TCM_INSERTITEMW, 9, reinterpret_cast<LPARAM>(&item));
    }
    ShowWindow(GetDlgItem(dialog, 301), SW_HIDE);
    ShowWindow(dialog, SW_SHOW);
    PumpUntilIdle();
    POINT at = TabCentre(tabs, 1);
    SyntheticClick(tabs, at.x, at.y);
    PumpUntilIdle();
    if (refuse) {
      EXPECT_EQ(state.heard, std::vector<std::string>{"TCN_SELCHANGING"});
      EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 0);
      EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, 300)));
    } else {
      EXPECT_EQ(state.heard, (std::vector<std::string>{"TCN_SELCHANGING", "TCN_SELCHANGE"}));
      EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 1);
      EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, 300)));
      EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, 301)));
    }
    DestroyWindow(dialog);
    PumpUntilIdle();
  }
}

}  // namespace
}  // namespace zelvo::ui::testing

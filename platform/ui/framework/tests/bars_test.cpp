// Control bars: toolbars from resources docked on each of the four sides with the client area
// left between them, a separator holding a control, showing and hiding with the check mark,
// the bar state kept in the profile and read back, the status bar's panes and key indicators,
// and a picture of a small frame with its bars.
#include <gtest/gtest.h>

#include "platform/ui/framework.h"
#include "platform/ui/framework/tests/framework_fixture.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/image_strip.h"
#include "platform/ui/testing/ui_test_env.h"

namespace zelvo::ui::framework_testing {
namespace {

using BarsTest = FrameworkTest;

RECT RectIn(const CWnd& frame, HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  MapWindowPoints(nullptr, frame.m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// An update request that only records the check mark it is given.
struct CheckProbe : CCmdUI {
  int check = -1;
  void SetCheck(int value) override { check = value; }
  void Enable(BOOL) override { m_bEnableChanged = TRUE; }
};

TEST_F(BarsTest, ToolbarsComeFromTheirResources) {
  Desk desk;
  CToolBar& bar = desk.main->main_bar;
  EXPECT_EQ(bar.GetCount(), 5);
  // The first button became the combo's separator; the resource's separator stays one.
  const UINT kIds[] = {ID_SEPARATOR, kLevelBase + 2, ID_SEPARATOR, kLevelBase + 5, 999};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(bar.GetItemID(i), kIds[i]);
  }
  EXPECT_EQ(bar.GetButtonSize().cx, 23);
  EXPECT_EQ(bar.GetButtonSize().cy, 22);
  EXPECT_EQ(bar.CommandToIndex(kLevelBase + 5), 3);
  EXPECT_EQ(bar.CommandToIndex(4242), -1);
  EXPECT_EQ(bar.GetWindowText(), u"Principal");
  // The combo lies on its separator, which is as wide as asked.
  RECT item{};
  bar.GetItemRect(0, &item);
  EXPECT_EQ(item.right - item.left, 120);
  RECT combo = RectIn(bar, desk.main->combo);
  EXPECT_EQ(combo.left, item.left);
  EXPECT_EQ(combo.right, item.right);
  EXPECT_EQ(desk.main->second_bar.GetButtonStyle(2) & TBBS_DROPDOWN, TBBS_DROPDOWN);
}

TEST_F(BarsTest, BarsDockOnEachSideAndTheClientTakesTheRest) {
  Desk desk;
  CToolBar& second = desk.main->second_bar;
  CToolBar& first = desk.main->main_bar;
  RECT client{};
  GetClientRect(desk.main->m_hWnd, &client);
  RECT status = RectIn(*desk.main, desk.main->status_bar.m_hWnd);
  EXPECT_EQ(status.bottom, client.bottom);
  EXPECT_EQ(status.right - status.left, client.right);
  // Beside the first bar at the start.
  RECT a = RectIn(*desk.main, first.m_hWnd);
  RECT b = RectIn(*desk.main, second.m_hWnd);
  EXPECT_EQ(b.left, a.right);
  EXPECT_EQ(b.top, a.top);
  EXPECT_EQ(desk.main->GetClientAreaLeft().top, a.bottom);

  struct Case {
    DWORD side;
    const char* what;
  };
  const Case kCases[] = {{CBRS_ALIGN_LEFT, "left"}, {CBRS_ALIGN_RIGHT, "right"}, {CBRS_ALIGN_BOTTOM, "bottom"},
                         {CBRS_ALIGN_TOP, "top"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    desk.main->DockControlBar(&second, c.side);
    EXPECT_EQ(second.DockSide(), c.side);
    RECT bar = RectIn(*desk.main, second.m_hWnd);
    RECT left = desk.main->GetClientAreaLeft();
    RECT mdi = RectIn(*desk.main, desk.main->m_hWndMDIClient);
    EXPECT_TRUE(EqualRect(&left, &mdi));
    switch (c.side) {
      case CBRS_ALIGN_LEFT:
        EXPECT_EQ(bar.left, 0);
        EXPECT_EQ(left.left, bar.right);
        EXPECT_GT(bar.bottom - bar.top, bar.right - bar.left) << "upright";
        {
          // One button a row: the last lies below the first.
          RECT first_button{}, last_button{};
          second.GetItemRect(0, &first_button);
          second.GetItemRect(2, &last_button);
          EXPECT_EQ(last_button.left, first_button.left);
          EXPECT_EQ(last_button.top, first_button.top + 2 * second.GetButtonSize().cy);
        }
        break;
      case CBRS_ALIGN_RIGHT:
        EXPECT_EQ(bar.right, client.right);
        EXPECT_EQ(left.right, bar.left);
        break;
      case CBRS_ALIGN_BOTTOM:
        EXPECT_EQ(bar.bottom, status.top) << "the status bar stays lowest";
        EXPECT_EQ(left.bottom, bar.top);
        break;
      default: {
        EXPECT_EQ(bar.top, a.bottom) << "a row of its own below the first bar";
        EXPECT_EQ(left.top, bar.bottom);
        RECT last_button{};
        second.GetItemRect(2, &last_button);
        EXPECT_EQ(last_button.top, 0) << "back in one row";
        break;
      }
    }
  }
  // A side the bar does not allow leaves it where it is.
  second.EnableDocking(CBRS_ALIGN_TOP);
  desk.main->DockControlBar(&second, CBRS_ALIGN_LEFT);
  EXPECT_EQ(second.DockSide(), CBRS_ALIGN_TOP);
}

TEST_F(BarsTest, BarCommandsShowAndHideWithTheirCheckMark) {
  Desk desk;
  CToolBar& second = desk.main->second_bar;
  LONG top_before = desk.main->GetClientAreaLeft().top;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const bool visible_after = round == 1;
    desk.main->SendMessage(WM_COMMAND, kSecondToolbar, 0);
    EXPECT_EQ(second.IsVisible() != FALSE, visible_after);
    EXPECT_EQ(IsWindowVisible(second.m_hWnd) != FALSE, visible_after);
    CheckProbe probe;
    probe.m_nID = kSecondToolbar;
    EXPECT_TRUE(probe.DoUpdate(desk.main, FALSE));
    EXPECT_EQ(probe.check, visible_after ? 1 : 0);
  }
  // Hiding both bars of the top row gives their row to the client.
  desk.main->ShowControlBar(&desk.main->main_bar, FALSE);
  desk.main->ShowControlBar(&second, FALSE);
  EXPECT_LT(desk.main->GetClientAreaLeft().top, top_before);
  EXPECT_EQ(desk.main->GetClientAreaLeft().top, GetSystemMetrics(SM_CYMENU)) << "below the menu bar";
}

TEST_F(BarsTest, BarStateRoundTripsThroughTheProfile) {
  Desk desk;
  CToolBar& first = desk.main->main_bar;
  CToolBar& second = desk.main->second_bar;
  desk.main->DockControlBar(&first, CBRS_ALIGN_LEFT);
  desk.main->ShowControlBar(&second, FALSE);
  desk.main->SaveBarState(u"General");
  const RECT saved_client = desk.main->GetClientAreaLeft();

  desk.main->DockControlBar(&first, CBRS_ALIGN_BOTTOM);
  desk.main->ShowControlBar(&second, TRUE);
  desk.main->LoadBarState(u"General");
  EXPECT_EQ(first.DockSide(), CBRS_ALIGN_LEFT);
  EXPECT_TRUE(first.IsVisible());
  EXPECT_FALSE(second.IsVisible());
  RECT client = desk.main->GetClientAreaLeft();
  EXPECT_TRUE(EqualRect(&client, &saved_client));

  // Values out of range are skipped; the rest of the entry still applies.
  const std::u16string key = desk.app.ProfileKey(u"General-Bar1");
  ASSERT_EQ(desk.app.GetProfileInt(u"General-Bar1", u"BarID", 0), kToolbarResource);
  ASSERT_EQ(desk.app.GetProfileInt(u"General-Bar2", u"BarID", 0), kSecondToolbar);
  desk.main->DockControlBar(&second, CBRS_ALIGN_RIGHT);
  const DWORD second_side = second.DockSide();
  ASSERT_EQ(second_side, CBRS_ALIGN_RIGHT);
  const int second_row = second.Row();
  const int second_order = second.Order();
  desk.app.WriteProfileInt(u"General-Bar1", u"Side", 9);
  desk.app.WriteProfileInt(u"General-Bar1", u"Visible", 0);
  desk.app.WriteProfileInt(u"General-Bar2", u"Row", -5);
  desk.app.WriteProfileInt(u"General-Bar2", u"Visible", 1);
  desk.main->LoadBarState(u"General");
  EXPECT_EQ(first.DockSide(), CBRS_ALIGN_LEFT);
  EXPECT_FALSE(first.IsVisible());
  // The second bar's bad row keeps it where it was; its visibility still applies.
  EXPECT_EQ(second.DockSide(), second_side);
  EXPECT_EQ(second.Row(), second_row);
  EXPECT_EQ(second.Order(), second_order);
  EXPECT_TRUE(second.IsVisible());
  // A count beyond the bound reads nothing.
  desk.main->ShowControlBar(&first, TRUE);
  desk.app.WriteProfileInt(u"General-Summary", u"Bars", 100000);
  desk.main->LoadBarState(u"General");
  EXPECT_TRUE(first.IsVisible());
}

TEST_F(BarsTest, StatusBarPanesAndKeyIndicators) {
  Desk desk;
  CStatusBar& status = desk.main->status_bar;
  ASSERT_EQ(status.GetCount(), 4);
  EXPECT_EQ(status.CommandToIndex(ID_INDICATOR_NUM), 3);
  EXPECT_EQ(status.GetPaneStyle(0) & SBPS_STRETCH, SBPS_STRETCH);
  WCHAR class_name[64] = {};
  GetClassNameW(status.m_hWnd, class_name, 64);
  EXPECT_EQ(std::u16string(class_name), u"msctls_statusbar32");
  EXPECT_TRUE(status.SetPaneText(0, u"Listo"));
  EXPECT_FALSE(status.SetPaneText(9, u"x"));

  const bool caps_on = (GetKeyState(VK_CAPITAL) & 1) != 0;
  desk.app.OnIdle(0);
  auto shown = [&](int index) {
    WCHAR text[64] = {};
    status.SendMessage(SB_GETTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    return std::u16string(text);
  };
  EXPECT_EQ(shown(0), u"Listo");
  EXPECT_EQ(shown(1), u"Objetos: 7") << "the update handler's text";
  EXPECT_EQ(shown(2), caps_on ? u"MAY" : u"");
  // Caps lock pressed: the next idle pass shows the indicator the other way.
  SetFocus(desk.main->m_hWnd);
  SyntheticKeyPress(VK_CAPITAL);
  MSG msg{};
  for (int i = 0; i < 100 && PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE); ++i) desk.app.PumpMessage();
  desk.app.OnIdle(0);
  EXPECT_EQ(shown(2), caps_on ? u"" : u"MAY");
  EXPECT_EQ(status.GetPaneText(2), u"MAY") << "a disabled pane keeps its text";
  // Back as it was for the tests after this one.
  SyntheticKeyPress(VK_CAPITAL);
  for (int i = 0; i < 100 && PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE); ++i) desk.app.PumpMessage();
}

TEST_F(BarsTest, PictureOfAFrameWithItsBars) {
  Desk desk;
  desk.main->MoveWindow(RECT{0, 0, 520, 340});
  ASSERT_NE(desk.NewDocument(), nullptr);
  ASSERT_NE(desk.NewDocument(), nullptr);
  desk.main->SendMessage(WM_COMMAND, kLevelBase, 0);
  desk.main->status_bar.SetPaneText(0, u"Listo");
  for (CToolBar* bar : std::initializer_list<CToolBar*>{&desk.main->main_bar, &desk.main->second_bar}) {
    const COLORREF kColours[] = {RGB(0, 150, 60), RGB(0, 90, 200), RGB(200, 160, 0), RGB(160, 0, 160)};
    HBITMAP strip = zelvo::ui::testing::MakeImageStrip(kColours, 4);
    EXPECT_TRUE(bar->SetBitmap(strip));
    DeleteObject(strip);
  }
  desk.app.OnIdle(0);
  Drain();
  const std::string png = UiTestOutputDir() + "/framework_frame.png";
  ASSERT_TRUE(SaveWindowScreenPng(desk.main->m_hWnd, png.c_str()));
}

}  // namespace
}  // namespace zelvo::ui::framework_testing

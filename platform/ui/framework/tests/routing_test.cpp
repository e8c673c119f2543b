// Command routing: the first level of view, document, template, child frame, main frame and
// application with a handler wins; update handlers fill menus and toolbars; ranges hand the id
// over; a routing class may route further; accelerators go to the active child's table
// first; a disabled command does not run; notifications reach the frame's map.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/ui/framework.h"
#include "platform/ui/framework/tests/framework_fixture.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/tooltip.h"

namespace zelvo::ui::framework_testing {
namespace {

RECT RectOf(const CWnd& window) {
  RECT rect{};
  GetWindowRect(window.m_hWnd, &rect);
  return rect;
}

using RoutingTest = FrameworkTest;

TEST_F(RoutingTest, FirstLevelWithAHandlerWins) {
  Desk desk;
  ASSERT_NE(desk.NewDocument(), nullptr);
  for (int level = 0; level < kLevels; ++level) {
    SCOPED_TRACE(LevelName(level));
    const UINT id = kLevelBase + static_cast<UINT>(level);
    HandlerLog().clear();
    desk.main->SendMessage(WM_COMMAND, id, 0);
    EXPECT_EQ(Commands(), std::vector<std::string>{std::string(LevelName(level)) + ":" + std::to_string(id)});

    // The update request stops at the same level.
    HandlerLog().clear();
    CCmdUI probe;
    probe.m_nID = id;
    EXPECT_TRUE(probe.DoUpdate(desk.main, TRUE));
    EXPECT_EQ(HandlerLog(), std::vector<std::string>{"update:" + std::string(LevelName(level)) + ":" + std::to_string(id)});
  }
  // Without a child the view, document, template and child levels are not asked.
  desk.app.CloseAllDocuments(TRUE);
  HandlerLog().clear();
  desk.main->SendMessage(WM_COMMAND, kLevelBase + kView, 0);
  EXPECT_EQ(Commands(), std::vector<std::string>{"main:" + std::to_string(kLevelBase + kView)});
  // Nobody handles 999.
  HandlerLog().clear();
  AFX_CMDHANDLERINFO info{nullptr};
  EXPECT_FALSE(desk.main->OnCmdMsg(999, CN_COMMAND, nullptr, &info));
  EXPECT_TRUE(desk.main->OnCmdMsg(kLevelBase + kApp, CN_COMMAND, nullptr, &info));
  EXPECT_EQ(info.pTarget, &desk.app);
  EXPECT_TRUE(HandlerLog().empty()) << "a handler search calls nothing";
}

// A target of its own, asked by a frame that routes to it before its own map.
class Helper : public CCmdTarget {
 public:
  void OnShared() { HandlerLog().push_back("helper:shared"); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Helper, CCmdTarget)
ON_COMMAND(700, &Helper::OnShared)
END_MESSAGE_MAP()

class RoutingFrame : public CFrameWnd {
 public:
  Helper helper;
  bool route_to_helper = true;
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override {
    if (route_to_helper && helper.OnCmdMsg(id, code, extra, info)) return TRUE;
    return CFrameWnd::OnCmdMsg(id, code, extra, info);
  }
  void OnShared() { HandlerLog().push_back("frame:shared"); }
  void OnOwn() { HandlerLog().push_back("frame:own"); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(RoutingFrame, CFrameWnd)
ON_COMMAND(700, &RoutingFrame::OnShared)
ON_COMMAND(701, &RoutingFrame::OnOwn)
END_MESSAGE_MAP()

TEST_F(RoutingTest, AnOverriddenOnCmdMsgRoutesFurther) {
  auto* frame = new RoutingFrame;
  ASSERT_TRUE(frame->LoadFrame(kMainResource, WS_OVERLAPPEDWINDOW));
  struct Case {
    bool route;
    UINT id;
    const char* handled_by;
  };
  const Case kCases[] = {{true, 700, "helper:shared"}, {true, 701, "frame:own"}, {false, 700, "frame:shared"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.handled_by);
    frame->route_to_helper = c.route;
    HandlerLog().clear();
    frame->SendMessage(WM_COMMAND, c.id, 0);
    EXPECT_EQ(Commands(), std::vector<std::string>{c.handled_by});
  }
  frame->DestroyWindow();
}

// Ranges: every id of the range reaches the one handler with its own id; an EX handler that
// declines lets routing go on.
TEST_F(RoutingTest, RangesHandTheIdOver) {
  Desk desk;
  for (UINT id : {kLevelBase, kLevelBase + 3, kLevelBase + 4}) {
    HandlerLog().clear();
    desk.main->SendMessage(WM_COMMAND, id, 0);
    EXPECT_EQ(Commands(), std::vector<std::string>{"main:" + std::to_string(id)});
  }
  // The recent-file range declines an entry the list does not have: nobody handles it.
  AFX_CMDHANDLERINFO info{nullptr};
  EXPECT_TRUE(desk.main->OnCmdMsg(ID_FILE_MRU_FILE1 + 2, CN_COMMAND, nullptr, &info));
  EXPECT_FALSE(desk.main->OnCmdMsg(ID_FILE_MRU_FILE1 + 2, CN_COMMAND, nullptr, nullptr));
}

// Two command targets, the first routing on to the second after its own map: a declining EX
// handler of the first lets the second's handler run; a range written backwards still holds;
// a notification row matches the whole code, not its low word; an update request without its
// CCmdUI is refused.
constexpr UINT kDeclined = 910;
constexpr UINT kNotifyCode = 0x0000FD3A;  // the low word of TBN_DROPDOWN (-710)

class SecondTarget : public CCmdTarget {
 public:
  void OnDeclined() { HandlerLog().push_back("second:" + std::to_string(kDeclined)); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(SecondTarget, CCmdTarget)
ON_COMMAND(kDeclined, &SecondTarget::OnDeclined)
END_MESSAGE_MAP()

class FirstTarget : public CCmdTarget {
 public:
  SecondTarget* next = nullptr;
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override {
    if (CCmdTarget::OnCmdMsg(id, code, extra, info)) return TRUE;
    return next && next->OnCmdMsg(id, code, extra, info);
  }
  BOOL OnDecline(UINT id) {
    HandlerLog().push_back("first:declined " + std::to_string(id));
    return FALSE;
  }
  void OnBackwards(UINT id) { HandlerLog().push_back("first:range " + std::to_string(id)); }
  void OnUpdateBackwards(CCmdUI*) { HandlerLog().push_back("first:update"); }
  void OnCode(NMHDR*, LRESULT*) { HandlerLog().push_back("first:notify"); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(FirstTarget, CCmdTarget)
ON_COMMAND_EX(kDeclined, &FirstTarget::OnDecline)
ON_COMMAND_RANGE(925, 921, &FirstTarget::OnBackwards)
ON_UPDATE_COMMAND_UI_RANGE(925, 921, &FirstTarget::OnUpdateBackwards)
ON_NOTIFY(kNotifyCode, 930, &FirstTarget::OnCode)
END_MESSAGE_MAP()

TEST_F(RoutingTest, MapRowsAtTheirEdges) {
  SecondTarget second;
  FirstTarget first;
  first.next = &second;
  NMHDR exact{nullptr, 930, kNotifyCode};
  NMHDR same_low_word{nullptr, 930, static_cast<UINT>(-710)};
  LRESULT result = 0;
  AFX_NOTIFY notify_exact{&result, &exact};
  AFX_NOTIFY notify_other{&result, &same_low_word};
  struct Case {
    const char* what;
    UINT id;
    int code;
    void* extra;
    BOOL handled;
    std::vector<std::string> log;
  };
  const Case kCases[] = {
      {"declined, then the next target", kDeclined, CN_COMMAND, nullptr, TRUE,
       {"first:declined 910", "second:910"}},
      {"backwards range, inside", 923, CN_COMMAND, nullptr, TRUE, {"first:range 923"}},
      {"backwards range, its ends", 921, CN_COMMAND, nullptr, TRUE, {"first:range 921"}},
      {"backwards range, outside", 926, CN_COMMAND, nullptr, FALSE, {}},
      {"update without its CCmdUI", 923, CN_UPDATE_COMMAND_UI, nullptr, FALSE, {}},
      {"the notification's whole code", 930, CN_NOTIFY_CODE(exact.code), &notify_exact, TRUE, {"first:notify"}},
      {"only the low word alike", 930, CN_NOTIFY_CODE(same_low_word.code), &notify_other, FALSE, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    HandlerLog().clear();
    EXPECT_EQ(first.OnCmdMsg(c.id, c.code, c.extra, nullptr), c.handled);
    EXPECT_EQ(HandlerLog(), c.log);
  }
}

TEST_F(RoutingTest, MenuItemsTakeTheirStatesFromUpdateHandlers) {
  Desk desk;
  ASSERT_NE(desk.NewDocument(), nullptr);
  HMENU popup = GetSubMenu(desk.main->GetMenu(), 0);
  ASSERT_NE(popup, nullptr);
  // Every item starts enabled and unchecked in the resource.
  desk.main->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0);
  struct Case {
    UINT id;
    UINT state;  // MF_GRAYED | MF_CHECKED bits expected
  };
  const Case kCases[] = {
      {kLevelBase + 1, MF_CHECKED},  // the document answers, odd: checked
      {kLevelBase + 4, 0},           // the main frame answers, even
      {kDisabledCommand, MF_GRAYED},  // its handler disables it
      {999, MF_GRAYED},               // nobody handles it
      {ID_FILE_OPEN, MF_GRAYED},      // nobody handles it either
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(GetMenuState(popup, c.id, MF_BYCOMMAND) & (MF_GRAYED | MF_CHECKED), c.state);
  }
  EXPECT_NE(std::find(HandlerLog().begin(), HandlerLog().end(), "update:document:1001"), HandlerLog().end());
  EXPECT_NE(std::find(HandlerLog().begin(), HandlerLog().end(), "update:main:1004"), HandlerLog().end());
}

TEST_F(RoutingTest, ToolbarButtonsFollowTheRoutedHandlersAtIdle) {
  Desk desk;
  auto state = [&](UINT id) {
    return static_cast<BYTE>(desk.main->main_bar.SendMessage(TB_GETSTATE, id, 0)) &
           (TBSTATE_ENABLED | TBSTATE_CHECKED);
  };
  desk.app.OnIdle(0);
  EXPECT_EQ(state(kLevelBase + 2), TBSTATE_ENABLED);                    // main, even
  EXPECT_EQ(state(kLevelBase + 5), TBSTATE_ENABLED | TBSTATE_CHECKED);  // app, odd
  EXPECT_EQ(state(999), 0);                                             // no handler: disabled
  // With a child, its document's template answers 1002 before the main frame.
  ASSERT_NE(desk.NewDocument(), nullptr);
  HandlerLog().clear();
  desk.app.OnIdle(0);
  EXPECT_NE(std::find(HandlerLog().begin(), HandlerLog().end(), "update:template:1002"), HandlerLog().end());
  EXPECT_EQ(std::find(HandlerLog().begin(), HandlerLog().end(), "update:main:1002"), HandlerLog().end());
}

// F5 is 210 in the main frame's table and 211 in the children's: the active child's wins.
// F6 is a command whose handler disables it: it does not run.
TEST_F(RoutingTest, AcceleratorsOfTheActiveChildComeFirst) {
  Desk desk;
  SetFocus(desk.main->m_hWnd);
  SyntheticKeyPress(VK_F5);
  PumpWaiting(desk.app);
  EXPECT_EQ(desk.main->refreshes, 1);

  ASSERT_NE(desk.NewDocument(), nullptr);
  TestChildFrame* child = desk.ActiveChild();
  ASSERT_NE(child, nullptr);
  ASSERT_NE(child->GetActiveView(), nullptr);
  SetFocus(child->GetActiveView()->m_hWnd);
  HandlerLog().clear();
  SyntheticKeyPress(VK_F5);
  SyntheticKeyPress(VK_F6);
  PumpWaiting(desk.app);
  EXPECT_EQ(child->child_refreshes, 1);
  EXPECT_EQ(desk.main->refreshes, 1);
  EXPECT_EQ(Commands(), std::vector<std::string>{"child:refresh"});
}

TEST_F(RoutingTest, ADropDownButtonNotifiesTheFrameMap) {
  Desk desk;
  CToolBar& bar = desk.main->second_bar;
  int index = bar.CommandToIndex(kDropDown);
  ASSERT_GE(index, 0);
  RECT rect{};
  bar.GetItemRect(index, &rect);
  SyntheticMouseDown(bar.m_hWnd, (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  SyntheticMouseUp(bar.m_hWnd, (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  PumpWaiting(desk.app);
  EXPECT_EQ(desk.main->drop_downs, 1);
  EXPECT_EQ(Commands(), std::vector<std::string>{"main:dropdown:" + std::to_string(kDropDown)});
}

// The menu bar opens the current menu's popup owned by the frame: its items are updated from
// the handlers as it opens, and the item chosen is routed as a command.
TEST_F(RoutingTest, MenuBarPopupsAreOwnedByTheFrame) {
  Desk desk;
  ASSERT_NE(desk.NewDocument(), nullptr);
  HWND bar = desk.main->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(IsWindowVisible(bar));
  RECT item{};
  ASSERT_TRUE(desk.main->GetMenuBarItemRect(0, &item));
  EXPECT_FALSE(desk.main->GetMenuBarItemRect(1, &item)) << "the shared menu has one popup";
  ASSERT_TRUE(desk.main->GetMenuBarItemRect(0, &item));
  UINT grayed_seen = 0;
  RespondToMenu(0, [&](HWND) {
    grayed_seen = GetMenuState(GetSubMenu(desk.main->GetMenu(), 0), 999, MF_BYCOMMAND) & MF_GRAYED;
    ChooseMenuCommand(kLevelBase + 1);
  });
  desk.main->status_bar.SetPaneText(0, u"Otro texto");
  HandlerLog().clear();
  SyntheticClick(bar, (item.left + item.right) / 2, (item.top + item.bottom) / 2);
  PumpWaiting(desk.app);
  EXPECT_EQ(grayed_seen, MF_GRAYED) << "updated as the popup opened";
  EXPECT_EQ(desk.main->status_bar.GetPaneText(0), u"Listo") << "the idle message once the menu closed";
  EXPECT_EQ(Commands(), std::vector<std::string>{"document:" + std::to_string(kLevelBase + 1)});
  // Without a menu the bar goes and the client area starts at the top.
  desk.app.CloseAllDocuments(TRUE);
  desk.main->SetMenu(nullptr);
  EXPECT_FALSE(IsWindowVisible(bar));
  EXPECT_EQ(desk.main->GetClientAreaLeft().top, RectOf(desk.main->main_bar).bottom - RectOf(desk.main->main_bar).top);
}

// A combo box on a toolbar notifies the toolbar: the bar's own map first, then the frame's.
TEST_F(RoutingTest, ControlsOnABarNotifyTheBarThenTheFrame) {
  Desk desk;
  HWND combo = desk.main->combo;
  ASSERT_NE(combo, nullptr);
  ASSERT_EQ(GetParent(combo), desk.main->main_bar.m_hWnd);
  struct Case {
    WORD code;
    const char* handled_by;
  };
  const Case kCases[] = {{7, "bar:combo-dropdown"}, {1, "main:combo-change"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.handled_by);
    HandlerLog().clear();
    SendMessageW(desk.main->main_bar.m_hWnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(kComboId), c.code),
                 reinterpret_cast<LPARAM>(combo));
    EXPECT_EQ(Commands(), std::vector<std::string>{c.handled_by});
  }
}

// The selection moving in a menu shows the command's prompt in the first pane.
TEST_F(RoutingTest, MenuSelectionShowsTheCommandsPrompt) {
  Desk desk;
  HMENU menu = desk.main->GetMenu();
  struct Case {
    UINT id;
    UINT flags;
    HMENU menu;
    const char16_t* shown;
  };
  const Case kCases[] = {
      {kLevelBase + 2, 0, menu, u"Nivel dos del programa"},
      {kLevelBase + 5, 0, menu, u"Solo un texto"},
      {0, MF_POPUP, menu, u""},
      {0, 0xFFFF, nullptr, u"Listo"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    desk.main->SendMessage(WM_MENUSELECT, MAKEWPARAM(static_cast<WORD>(c.id), static_cast<WORD>(c.flags)),
                           reinterpret_cast<LPARAM>(c.menu));
    EXPECT_EQ(desk.main->status_bar.GetPaneText(0), c.shown);
  }
}

// A toolbar's tooltip asks the frame: the command's string after its newline, or all of it.
TEST_F(RoutingTest, TooltipTextsComeFromTheCommandsStrings) {
  Desk desk;
  struct Case {
    UINT id;
    bool answered;
    const char16_t* text;
  };
  const Case kCases[] = {{kLevelBase + 2, true, u"Nivel dos"}, {kLevelBase + 5, true, u"Solo un texto"},
                         {999, false, u""}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    NMTTDISPINFOW info{};
    info.hdr.hwndFrom = desk.main->main_bar.m_hWnd;
    info.hdr.idFrom = c.id;
    info.hdr.code = TTN_GETDISPINFOW;
    desk.main->SendMessage(WM_NOTIFY, c.id, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.lpszText != nullptr, c.answered);
    EXPECT_EQ(std::u16string(info.szText), c.text);
  }
}

// Automation: a frame's dispatch rows reach the frame through its IDispatch.
class AutomatedFrame : public CFrameWnd {
 public:
  AutomatedFrame() { EnableAutomation(); }
  LONG last_status = 0;
  std::span<const DispMember> GetDispatchMembers() const override {
    static const DispMember kMembers[] = {{u"AuthInfo", 3, DISPATCH_METHOD, &AuthInfo}};
    return kMembers;
  }
  std::span<const IID> GetDispatchIids() const override {
    static const IID kIids[] = {{0xC49A2FDD, 0xF730, 0x11D2, {0x9C, 0xA2, 0x00, 0x00, 0x21, 0x48, 0xF3, 0x61}}};
    return kIids;
  }
  static HRESULT AuthInfo(IDispatch* self, DISPPARAMS* params, VARIANT*, UINT*) {
    auto* frame = dynamic_cast<AutomatedFrame*>(CCmdTarget::FromIDispatch(self));
    if (!frame || !params || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
    frame->last_status = params->rgvarg[0].lVal;
    return S_OK;
  }
};

TEST_F(RoutingTest, DispatchRowsReachTheFrame) {
  auto frame = std::make_unique<AutomatedFrame>();
  IDispatch* dispatch = frame->GetIDispatch(FALSE);
  ASSERT_NE(dispatch, nullptr);
  const char16_t* name = u"authinfo";
  DISPID id = 0;
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, const_cast<LPOLESTR*>(&name), 1, 0, &id), S_OK);
  EXPECT_EQ(id, 3);
  VARIANT arg{};
  arg.vt = VT_I4;
  arg.lVal = 4;
  EXPECT_EQ(DispCall(dispatch, 3, DISPATCH_METHOD, std::span<VARIANT>(&arg, 1), nullptr), S_OK);
  EXPECT_EQ(frame->last_status, 4);
  IUnknown* events = nullptr;
  EXPECT_EQ(dispatch->QueryInterface(frame->GetDispatchIids()[0], reinterpret_cast<void**>(&events)), S_OK);
  ASSERT_NE(events, nullptr);
  events->Release();
  // A holder that outlives the frame gets failures, not the gone frame.
  IDispatch* kept = frame->GetIDispatch(TRUE);
  frame.reset();
  EXPECT_EQ(kept->GetIDsOfNames(IID_NULL, const_cast<LPOLESTR*>(&name), 1, 0, &id), E_UNEXPECTED);
  kept->Release();
}

}  // namespace
}  // namespace zelvo::ui::framework_testing

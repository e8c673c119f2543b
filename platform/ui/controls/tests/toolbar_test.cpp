// The toolbar as the objects dialog makes it: image buttons from a bitmap resource, a check
// group, clicks as commands, states set by the parent, and tips the parent words.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/sys/module.h"
#include "platform/ui/controls.h"
#include "platform/ui/controls/tests/notification_log.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/image_strip.h"
#include "platform/ui/testing/ui_test_env.h"

namespace zelvo::ui::testing {
namespace {

// Drives a toolbar with TB_ messages and synthetic mouse input, then compares its replies, its
// button rectangles and what its parent heard. Five of the seven tests build the bar with
// MakeObjectsToolbar, which writes the image strip to disk, creates the buttons of kButtons and
// places the window. CentreOf turns a command id into a click point, and Checked reads the check
// group back as a string. Tests that compare logged lines empty the log after creating the bar, so
// that only the effects of the input remain. Synthetic input is followed by pumping the queue
// before results are read.
constexpr int kToolbarId = 124;

// Six images of 16 x 15 on light grey, each a square of its own colour.
HBITMAP MakeImages() {
  const COLORREF kColours[] = {RGB(200, 160, 0), RGB(200, 160, 0), RGB(0, 90, 200),
                               RGB(0, 150, 60),  RGB(160, 0, 160), RGB(60, 60, 60)};
  return MakeImageStrip(kColours, 6);
}

// Each row starts with image index, command id, state and style. 129 lacks TBSTATE_ENABLED, so it
// starts disabled. 125, 126 and 127 are neighbours with BTNS_CHECKGROUP and form one exclusive
// group, with 125 checked at first. The tests rely on this order: command 127 is index 4.
const TBBUTTON kButtons[] = {
    {0, 128, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
    {1, 129, 0, BTNS_BUTTON, {}, 0, 0},
    {2, 125, TBSTATE_ENABLED | TBSTATE_CHECKED, BTNS_CHECKGROUP, {}, 0, 0},
    {3, 126, TBSTATE_ENABLED, BTNS_CHECKGROUP, {}, 0, 0},
    {4, 127, TBSTATE_ENABLED, BTNS_CHECKGROUP, {}, 0, 0},
    {5, 130, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
};

// The objects dialog's toolbar: its images are bitmap resource 135 of the module (here the
// test program), seven declared for six drawn.
HWND MakeObjectsToolbar(HWND parent) {
  // The strip must be on disk before CreateToolbarEx runs, because that call names it only as
  // resource 135 of the module.
  const std::string folder = ModuleFilePath(nullptr) + ".res/bitmaps";
  std::filesystem::create_directories(folder);
  HBITMAP images = MakeImages();
  EXPECT_TRUE(SaveBitmapPng(images, (folder + "/135.png").c_str()));
  DeleteObject(images);
  // 7 is the declared image count and 6 the number of rows in kButtons. The first 16, 15 pair is
  // the button size, the second the image size. The structure size goes in here, so no
  // TB_BUTTONSTRUCTSIZE message is needed.
  HWND toolbar = CreateToolbarEx(parent, WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NORESIZE,
                                 kToolbarId, 7, GetModuleHandle(nullptr), 135, kButtons, 6, 16, 15, 16, 15,
                                 sizeof(TBBUTTON));
  // With CCS_NORESIZE the bar does not size itself, so it gets its place here: 6 * 23 = 138
  // pixels, exactly six buttons side by side.
  MoveWindow(toolbar, 150, 10, 6 * 23, 23, TRUE);
  return toolbar;
}

// TB_GETRECT takes a command id, where TB_GETITEMRECT takes an index. The point is in the
// toolbar's client coordinates: button 128 spans 0 to 23 across and 2 to 24 down, so its centre is
// (11, 13).
POINT CentreOf(HWND toolbar, int command) {
  RECT rect{};
  EXPECT_TRUE(SendMessageW(toolbar, TB_GETRECT, static_cast<WPARAM>(command), reinterpret_cast<LPARAM>(&rect)));
  return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// One character for each button of the group, in command order: a new bar gives "x--", and "-x-"
// means that only 126 is checked.
std::string Checked(HWND toolbar) {
  std::string checked;
  for (int command : {125, 126, 127})
    checked += SendMessageW(toolbar, TB_ISBUTTONCHECKED, static_cast<WPARAM>(command), 0) ? "x" : "-";
  return checked;
}

TEST(ToolbarTest, ClicksCommandAndCheckGroupsKeepOneChecked) {
  struct Case {
    const char* name;
    int command;
    std::vector<std::string> heard;  // WM_COMMAND carries the button's command id
    std::string checked_after;  // 125, 126, 127
  };
  const Case kCases[] = {
      {"a plain button", 128, {"128 command 0"}, "x--"},
      {"a disabled button says nothing", 129, {}, "x--"},
      {"another of the group", 126, {"126 command 0"}, "-x-"},
      {"the checked one stays checked", 125, {"125 command 0"}, "x--"},
      {"the last of the group", 127, {"127 command 0"}, "--x"},
  };
  // Each case gets a new bar that starts at "x--", so no click influences the next case.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    NotificationLog log(recorder);
    HWND top = recorder.CreateTop(400, 100);
    HWND toolbar = MakeObjectsToolbar(top);
    ASSERT_NE(toolbar, nullptr);
    PumpUntilIdle();
    log.Take();
    POINT at = CentreOf(toolbar, c.command);
    SyntheticClick(toolbar, at.x, at.y);
    PumpUntilIdle();
    std::vector<std::string> heard;
    // The bar has TBSTYLE_TOOLTIPS, so the mouse over a button may also log tooltip notifications.
    // They are dropped to leave only what the click itself caused.
    for (const std::string& line : log.Take())
      if (line.find("TTN_") == std::string::npos) heard.push_back(line);
    EXPECT_EQ(heard, c.heard);
    EXPECT_EQ(Checked(toolbar), c.checked_after);
  }
}

TEST(ToolbarTest, APressReleasedAwayFromTheButtonIsNoClick) {
  Recorder recorder;
  NotificationLog log(recorder);
  HWND toolbar = MakeObjectsToolbar(recorder.CreateTop(400, 100));
  PumpUntilIdle();
  log.Take();
  POINT at = CentreOf(toolbar, 128);
  // Both 128 and 130 are enabled, so silence cannot come from a disabled button: neither the one
  // pressed nor the one under the release may send a command.
  POINT away = CentreOf(toolbar, 130);
  SyntheticMouseDown(toolbar, at.x, at.y);
  SyntheticMouseMove(toolbar, away.x, away.y, MK_LBUTTON);
  SyntheticMouseUp(toolbar, away.x, away.y);
  PumpUntilIdle();
  for (const std::string& line : log.Take()) EXPECT_EQ(line.find("command"), std::string::npos) << line;
}

TEST(ToolbarTest, ParentSetsStatesAndTheLayoutFollows) {
  Recorder recorder;
  HWND top = recorder.CreateTop(400, 100);
  HWND toolbar = MakeObjectsToolbar(top);
  EXPECT_EQ(SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0), 6);
  // Buttons are at least their image and edges: 16 x 15 images make 23 x 22 buttons.
  EXPECT_EQ(SendMessageW(toolbar, TB_GETBUTTONSIZE, 0, 0), MAKELONG(23, 22));
  RECT rect{};
  ASSERT_TRUE(SendMessageW(toolbar, TB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&rect)));
  EXPECT_EQ(rect.left, 2 * 23);
  EXPECT_EQ(rect.top, 2);  // below the divider
  // CCS_NORESIZE: the toolbar keeps the place it was given.
  RECT place{};
  GetClientRect(toolbar, &place);
  EXPECT_EQ(place.right, 6 * 23);
  EXPECT_EQ(place.bottom, 23);

  // 0 is a real state here, a button that is neither enabled nor checked; an unknown command
  // answers -1 instead.
  EXPECT_EQ(SendMessageW(toolbar, TB_GETSTATE, 129, 0), 0);
  EXPECT_EQ(SendMessageW(toolbar, TB_GETSTATE, 999, 0), -1);
  EXPECT_TRUE(SendMessageW(toolbar, TB_ENABLEBUTTON, 129, MAKELPARAM(TRUE, 0)));
  EXPECT_TRUE(SendMessageW(toolbar, TB_ISBUTTONENABLED, 129, 0));
  EXPECT_TRUE(SendMessageW(toolbar, TB_ENABLEBUTTON, 128, MAKELPARAM(FALSE, 0)));
  EXPECT_FALSE(SendMessageW(toolbar, TB_ISBUTTONENABLED, 128, 0));
  EXPECT_FALSE(SendMessageW(toolbar, TB_ENABLEBUTTON, 999, MAKELPARAM(TRUE, 0)));
  // Checking one of the group unchecks the others, as a click would.
  EXPECT_TRUE(SendMessageW(toolbar, TB_CHECKBUTTON, 127, MAKELPARAM(TRUE, 0)));
  EXPECT_EQ(Checked(toolbar), "--x");
  EXPECT_EQ(SendMessageW(toolbar, TB_COMMANDTOINDEX, 127, 0), 4);

  const std::string png = UiTestOutputDir() + "/toolbar.png";
  ASSERT_TRUE(SaveWindowScreenPng(top, png.c_str()));

  // A hidden button gives up its place.
  EXPECT_TRUE(SendMessageW(toolbar, TB_HIDEBUTTON, 129, MAKELPARAM(TRUE, 0)));
  // The hidden button keeps its index but has no rectangle. Index 2 is therefore still command
  // 125, now one button width from the left instead of two.
  EXPECT_FALSE(SendMessageW(toolbar, TB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&rect)));
  ASSERT_TRUE(SendMessageW(toolbar, TB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&rect)));
  EXPECT_EQ(rect.left, 23);
  // TB_DELETEBUTTON takes an index, so this removes command 128. The count of 5 still includes the
  // hidden 129, which moves down to index 0 and keeps its image 1.
  EXPECT_TRUE(SendMessageW(toolbar, TB_DELETEBUTTON, 0, 0));
  EXPECT_EQ(SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0), 5);
  TBBUTTON read{};
  ASSERT_TRUE(SendMessageW(toolbar, TB_GETBUTTON, 0, reinterpret_cast<LPARAM>(&read)));
  EXPECT_EQ(read.idCommand, 129);
  EXPECT_EQ(read.iBitmap, 1);
}

// A bar docked upright wraps after every button: each starts a row below the one before.
TEST(ToolbarTest, WrappedButtonsStartNewRows) {
  Recorder recorder;
  HWND top = recorder.CreateTop(400, 200);
  HWND toolbar = MakeObjectsToolbar(top);
  for (int command : {128, 129}) {
    // TB_SETSTATE replaces the whole state, so the old bits are read first and the wrap bit is
    // added; otherwise 128 would lose TBSTATE_ENABLED.
    BYTE state = static_cast<BYTE>(SendMessageW(toolbar, TB_GETSTATE, static_cast<WPARAM>(command), 0));
    ASSERT_TRUE(SendMessageW(toolbar, TB_SETSTATE, static_cast<WPARAM>(command), MAKELPARAM(state | TBSTATE_WRAP, 0)));
  }
  struct Case {
    int index;
    LONG left, top;
  };
  // Rows are 22 high and start at 2. Indexes 0 and 1 wrap, which puts index 2 on the third row at
  // 2 + 44 = 46; index 2 does not wrap, so index 3 stands beside it at 23.
  const Case kCases[] = {{0, 0, 2}, {1, 0, 2 + 22}, {2, 0, 2 + 44}, {3, 23, 2 + 44}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.index);
    RECT rect{};
    ASSERT_TRUE(SendMessageW(toolbar, TB_GETITEMRECT, static_cast<WPARAM>(c.index), reinterpret_cast<LPARAM>(&rect)));
    EXPECT_EQ(rect.left, c.left);
    EXPECT_EQ(rect.top, c.top);
  }
}

TEST(ToolbarTest, TipsAskTheParentForTheButtonsText) {
  Recorder recorder;
  NotificationLog log(recorder);
  std::vector<UINT_PTR> asked;
  log.on_notify = [&](const NMHDR* header) {
    if (header->code != TTN_GETDISPINFOW) return;
    // The answer goes back inside the notification structure, hence the cast from const. The text
    // is a literal, so the pointer stays valid after the handler returns.
    auto* info = const_cast<NMTTDISPINFOW*>(reinterpret_cast<const NMTTDISPINFOW*>(header));
    asked.push_back(header->idFrom);
    info->lpszText = const_cast<LPWSTR>(u"Buscar");
  };
  HWND top = recorder.CreateTop(400, 100);
  HWND toolbar = MakeObjectsToolbar(top);
  HWND tip = reinterpret_cast<HWND>(SendMessageW(toolbar, TB_GETTOOLTIPS, 0, 0));
  ASSERT_NE(tip, nullptr);
  // One tool for each button, the disabled 129 included.
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 6);
  SendMessageW(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 10);
  POINT at = CentreOf(toolbar, 130);
  SyntheticMouseMove(toolbar, at.x, at.y);
  const DWORD end = GetTickCountUi() + 500;
  MSG msg;
  // Polls until the tip shows or 500 ms have passed. The signed difference keeps the comparison
  // right when the tick count wraps round.
  while (static_cast<int>(end - GetTickCountUi()) > 0 && !IsWindowVisible(tip))
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  // Exactly one request, and its idFrom is the command id of the button under the mouse.
  EXPECT_EQ(asked, std::vector<UINT_PTR>{130});
  char16_t text[32] = {};
  GetWindowTextW(tip, text, 32);
  EXPECT_EQ(std::u16string(text), u"Buscar");
  EXPECT_TRUE(IsWindowVisible(tip));
  // The tooltip goes with the toolbar.
  DestroyWindow(toolbar);
  EXPECT_FALSE(IsWindow(tip));
}

TEST(ToolbarTest, BitmapHandlesAndAutomaticSize) {
  Recorder recorder;
  HWND top = recorder.CreateTop(400, 100);
  HWND toolbar = CreateWindowExW(0, TOOLBARCLASSNAME, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top,
                                 reinterpret_cast<HMENU>(static_cast<intptr_t>(59392)), nullptr, nullptr);
  // Without CCS_NORESIZE the toolbar spans the parent's top, a row of buttons high.
  RECT place{};
  GetWindowRect(toolbar, &place);
  RECT parent{};
  GetWindowRect(top, &parent);
  EXPECT_EQ(place.left, parent.left);
  EXPECT_EQ(place.top, parent.top);
  EXPECT_EQ(place.right - place.left, 400);
  // The 10 by 10 given at creation is ignored: the height is 22 + 2 + 2 = 26, even before any
  // button is added.
  EXPECT_EQ(place.bottom - place.top, 22 + 2 + 2);
  // A bar made with CreateWindowExW must be told the TBBUTTON size before buttons are added.
  SendMessageW(toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  HBITMAP images = MakeImages();
  // With a null instance the second field is a bitmap handle, not a resource id.
  TBADDBITMAP add{nullptr, reinterpret_cast<UINT_PTR>(images)};
  EXPECT_EQ(SendMessageW(toolbar, TB_ADDBITMAP, 6, reinterpret_cast<LPARAM>(&add)), 0);
  // The answer is the index of the first image added. The second strip therefore starts at 6, and
  // image 7 used below is its second picture.
  EXPECT_EQ(SendMessageW(toolbar, TB_ADDBITMAP, 6, reinterpret_cast<LPARAM>(&add)), 6);
  TBADDBITMAP missing{GetModuleHandle(nullptr), 999};
  EXPECT_EQ(SendMessageW(toolbar, TB_ADDBITMAP, 1, reinterpret_cast<LPARAM>(&missing)), -1);
  DeleteObject(images);
  // For a separator the first field is its width in pixels, not an image. The check button then
  // starts at 24 + 8 = 32.
  const TBBUTTON kRow[] = {
      {0, 1, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
      {8, 0, 0, BTNS_SEP, {}, 0, 0},
      {7, 2, TBSTATE_ENABLED, BTNS_CHECK, {}, 0, 0},
  };
  EXPECT_TRUE(SendMessageW(toolbar, TB_ADDBUTTONSW, 3, reinterpret_cast<LPARAM>(kRow)));
  RECT rect{};
  SendMessageW(toolbar, TB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&rect));
  EXPECT_EQ(rect.left, 24 + 8);
  // A plain check button toggles.
  POINT at{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  SyntheticClick(toolbar, at.x, at.y);
  PumpUntilIdle();
  EXPECT_TRUE(SendMessageW(toolbar, TB_ISBUTTONCHECKED, 2, 0));
  SyntheticClick(toolbar, at.x, at.y + 1);
  PumpUntilIdle();
  EXPECT_FALSE(SendMessageW(toolbar, TB_ISBUTTONCHECKED, 2, 0));
}

TEST(ToolbarTest, ADropDownButtonAsksForItsMenuInsteadOfClicking) {
  Recorder recorder;
  NotificationLog log(recorder);
  HWND top = recorder.CreateTop(400, 100);
  // Works on a copy, since kButtons is const and shared with the other tests; only 128 becomes a
  // drop-down.
  TBBUTTON buttons[std::size(kButtons)];
  std::copy(std::begin(kButtons), std::end(kButtons), buttons);
  buttons[0].fsStyle |= TBSTYLE_DROPDOWN;
  HWND toolbar = CreateToolbarEx(top, WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | CCS_NORESIZE, kToolbarId, 7, nullptr,
                                 0, buttons, 6, 16, 15, 16, 15, sizeof(TBBUTTON));
  MoveWindow(toolbar, 150, 10, 6 * 23, 23, TRUE);
  std::vector<NMTOOLBARW> drops;
  log.on_notify = [&](const NMHDR* header) {
    // The structure is copied because the pointer is good only during the notification.
    if (header->code == TBN_DROPDOWN) drops.push_back(*reinterpret_cast<const NMTOOLBARW*>(header));
  };
  PumpUntilIdle();
  log.Take();
  POINT at = CentreOf(toolbar, 128);
  SyntheticClick(toolbar, at.x, at.y);
  PumpUntilIdle();
  // Stops the test here if nothing arrived, as the lines below index drops[0].
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].hdr.hwndFrom, toolbar);
  EXPECT_EQ(drops[0].iItem, 128);
  EXPECT_EQ(drops[0].tbButton.idCommand, 128);
  RECT expected{};
  SendMessageW(toolbar, TB_GETRECT, 128, reinterpret_cast<LPARAM>(&expected));
  EXPECT_EQ(drops[0].rcButton.left, expected.left);
  EXPECT_EQ(drops[0].rcButton.right, expected.right);
  for (const std::string& line : log.Take()) EXPECT_EQ(line.find("command"), std::string::npos) << line;
  // The other buttons still click.
  at = CentreOf(toolbar, 130);
  SyntheticClick(toolbar, at.x, at.y);
  PumpUntilIdle();
  // Still 1: the click on 130 raised no drop-down request.
  EXPECT_EQ(drops.size(), 1u);
}

}  // namespace
}  // namespace zelvo::ui::testing

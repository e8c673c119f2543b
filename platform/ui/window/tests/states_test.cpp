// Window states and the window manager's changes, offscreen: ShowWindow and SetWindowPlacement
// maximise, minimise and restore top-level and child windows with the platform's messages, and
// a change of a top-level widget's place or state (what a window manager does) reaches the
// window as those messages when the queue is next looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/window.h"

namespace zelvo::ui::testing {
namespace {

using Names = std::vector<std::string>;

const std::vector<UINT> kPlaceMessages{WM_GETMINMAXINFO, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_SIZE,
                                       WM_MOVE};

RECT WindowRect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

// The last WM_SIZE of the window: its kind and packed size.
std::pair<WPARAM, LPARAM> LastSize(const Recorder& recorder, HWND window) {
  std::pair<WPARAM, LPARAM> last{~WPARAM{0}, 0};
  for (const Recorded& r : recorder.Messages())
    if (r.window == window && r.message == WM_SIZE) last = {r.wparam, r.lparam};
  return last;
}

TEST(StatesTest, TopLevelMaximisesMinimisesAndRestores) {
  Recorder recorder;
  HWND top = recorder.CreateTop(300, 200);
  const RECT normal = WindowRect(top);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  struct Step {
    const char* what;
    int command;
    Names messages;
    WPARAM kind;
    LPARAM size;
    RECT rect;
    BOOL zoomed;
    BOOL iconic;
  };
  const LPARAM work_size = MAKELPARAM(work.right - work.left, work.bottom - work.top);
  const LPARAM normal_size = MAKELPARAM(300, 200);
  const Names kMoveAndSize{"WM_GETMINMAXINFO", "WM_WINDOWPOSCHANGING", "WM_WINDOWPOSCHANGED", "WM_SIZE", "WM_MOVE"};
  const Names kBack{"WM_WINDOWPOSCHANGING", "WM_WINDOWPOSCHANGED", "WM_SIZE", "WM_MOVE"};
  const Names kInPlace{"WM_WINDOWPOSCHANGING", "WM_WINDOWPOSCHANGED", "WM_SIZE"};
  const Names kMaximisedInPlace{"WM_GETMINMAXINFO", "WM_WINDOWPOSCHANGING", "WM_WINDOWPOSCHANGED", "WM_SIZE"};
  const Step kSteps[] = {
      {"maximised: the work area", SW_SHOWMAXIMIZED, kMoveAndSize, SIZE_MAXIMIZED, work_size, work, TRUE, FALSE},
      {"minimised from maximised: no client area", SW_MINIMIZE, kInPlace, SIZE_MINIMIZED, 0, work, FALSE, TRUE},
      {"restored: maximised again", SW_RESTORE, kMaximisedInPlace, SIZE_MAXIMIZED, work_size, work, TRUE, FALSE},
      {"restored: the normal place", SW_RESTORE, kBack, SIZE_RESTORED, normal_size, normal, FALSE, FALSE},
      {"minimised in place", SW_SHOWMINNOACTIVE, kInPlace, SIZE_MINIMIZED, 0, normal, FALSE, TRUE},
      {"shown normal", SW_SHOWNORMAL, kInPlace, SIZE_RESTORED, normal_size, normal, FALSE, FALSE},
  };
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.what);
    recorder.Keep(kPlaceMessages);
    ShowWindow(top, step.command);
    EXPECT_EQ(recorder.Names(top), step.messages);
    EXPECT_EQ(LastSize(recorder, top), std::make_pair(step.kind, step.size));
    RECT rect = WindowRect(top);
    EXPECT_TRUE(EqualRect(&rect, &step.rect));
    EXPECT_EQ(IsZoomed(top), step.zoomed);
    EXPECT_EQ(IsIconic(top), step.iconic);
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    ASSERT_TRUE(GetWindowPlacement(top, &placement));
    EXPECT_TRUE(EqualRect(&placement.rcNormalPosition, &normal));
  }
  // A state the window already has sends nothing.
  recorder.Keep(kPlaceMessages);
  ShowWindow(top, SW_SHOWNORMAL);
  EXPECT_EQ(recorder.Names(top), Names{});
  DestroyWindow(top);
}

TEST(StatesTest, MaximisedPlaceIsWhatMinMaxInfoSays) {
  Recorder recorder;
  recorder.On(WM_GETMINMAXINFO, [](HWND, UINT, WPARAM, LPARAM lparam) {
    auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
    info->ptMaxPosition = POINT{20, 30};
    info->ptMaxSize = POINT{800, 500};
    return LRESULT{0};
  });
  HWND top = recorder.CreateTop(300, 200);
  ShowWindow(top, SW_MAXIMIZE);
  RECT rect = WindowRect(top);
  const RECT expected{20, 30, 820, 530};
  EXPECT_TRUE(EqualRect(&rect, &expected));
  DestroyWindow(top);
}

// A child maximises to its parent's client area and minimises to its bottom left, the
// minimised children side by side.
TEST(StatesTest, ChildrenMaximiseInTheirParentAndMinimiseToItsBottom) {
  Recorder recorder;
  HWND top = recorder.CreateTop(500, 300, WS_POPUP | WS_VISIBLE);
  HWND first = recorder.CreateChild(top, 1, 10, 10, 200, 100);
  HWND second = recorder.CreateChild(top, 2, 30, 30, 200, 100);
  recorder.Keep({WM_SIZE});
  ShowWindow(first, SW_MAXIMIZE);
  EXPECT_EQ(LastSize(recorder, first), std::make_pair(SIZE_MAXIMIZED, MAKELPARAM(500, 300)));
  const int cx = GetSystemMetrics(SM_CXMINIMIZED), cy = GetSystemMetrics(SM_CYMINIMIZED);
  ShowWindow(first, SW_MINIMIZE);
  ShowWindow(second, SW_MINIMIZE);
  RECT first_rect = WindowRect(first), second_rect = WindowRect(second);
  POINT origin{0, 0};
  ClientToScreen(top, &origin);
  EXPECT_EQ(first_rect.left - origin.x, 0);
  EXPECT_EQ(first_rect.bottom - origin.y, 300);
  EXPECT_EQ(second_rect.left - origin.x, cx);
  EXPECT_EQ(second_rect.bottom - second_rect.top, cy);
  // Restored from minimised, the first one is maximised again.
  ShowWindow(first, SW_RESTORE);
  EXPECT_TRUE(IsZoomed(first));
  ShowWindow(second, SW_RESTORE);
  RECT back = WindowRect(second);
  EXPECT_EQ(back.left - origin.x, 30);
  EXPECT_EQ(back.right - back.left, 200);
  DestroyWindow(top);
}

TEST(StatesTest, SystemCommandsChangeTheState) {
  Recorder recorder;
  HWND top = recorder.CreateTop(300, 200);
  SendMessageW(top, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_TRUE(IsZoomed(top));
  SendMessageW(top, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(IsIconic(top));
  SendMessageW(top, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_TRUE(IsZoomed(top));
  DestroyWindow(top);
}

// A placement given to a hidden window waits for it to be shown; SW_SHOWNORMAL then shows it
// in that state.
TEST(StatesTest, HiddenWindowKeepsItsPlacementWhenShown) {
  Recorder recorder;
  HWND top = recorder.CreateTop(300, 200, WS_OVERLAPPEDWINDOW);
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  placement.showCmd = SW_SHOWMAXIMIZED;
  placement.rcNormalPosition = RECT{40, 50, 440, 350};
  ASSERT_TRUE(SetWindowPlacement(top, &placement));
  EXPECT_FALSE(IsWindowVisible(top));
  EXPECT_TRUE(IsZoomed(top));
  ShowWindow(top, SW_SHOWNORMAL);
  EXPECT_TRUE(IsWindowVisible(top));
  EXPECT_TRUE(IsZoomed(top));
  ShowWindow(top, SW_SHOWNORMAL);
  RECT rect = WindowRect(top);
  EXPECT_TRUE(EqualRect(&rect, &placement.rcNormalPosition));
  placement.length = 0;
  EXPECT_FALSE(SetWindowPlacement(top, &placement));
  placement.length = sizeof placement;
  placement.rcNormalPosition = RECT{40, 50, 40, 350};
  EXPECT_FALSE(SetWindowPlacement(top, &placement));
  DestroyWindow(top);
}

// A placement saved on a larger screen comes back inside the work area (1920 x 1040 without a
// window manager), shrunk where it is larger; one that fits stays as it was.
TEST(StatesTest, PlacementIsBroughtInsideTheWorkArea) {
  struct Case {
    const char* name;
    RECT saved, restored;
  };
  const Case kCases[] = {
      {"fits", {39, 80, 1240, 720}, {39, 80, 1240, 720}},
      {"beyond the right and bottom", {1500, 900, 2100, 1300}, {1320, 640, 1920, 1040}},
      {"left of and above the screen", {-400, -50, 200, 350}, {0, 0, 600, 400}},
      {"larger than the screen", {-100, 20, 3740, 2180}, {0, 0, 1920, 1040}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    HWND top = recorder.CreateTop(300, 200, WS_OVERLAPPEDWINDOW);
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    placement.showCmd = SW_SHOWNORMAL;
    placement.rcNormalPosition = c.saved;
    ASSERT_TRUE(SetWindowPlacement(top, &placement));
    RECT rect = WindowRect(top);
    EXPECT_TRUE(EqualRect(&rect, &c.restored))
        << rect.left << "," << rect.top << "," << rect.right << "," << rect.bottom;
    DestroyWindow(top);
  }
}

// What a window manager does to a top-level window reaches it when the queue is next looked
// at: its place, and its states.
TEST(StatesTest, ManagersChangesReachTheWindow) {
  Recorder recorder;
  HWND top = recorder.CreateTop(300, 200);
  PumpUntilIdle();

  recorder.Keep(kPlaceMessages);
  SyntheticManagerPlace(top, 70, 80, 420, 260);
  EXPECT_EQ(recorder.Names(top), Names{});  // nothing inside Qt's own events
  PumpUntilIdle();
  EXPECT_EQ(recorder.Names(top),
            (Names{"WM_GETMINMAXINFO", "WM_WINDOWPOSCHANGING", "WM_WINDOWPOSCHANGED", "WM_SIZE", "WM_MOVE"}));
  EXPECT_EQ(LastSize(recorder, top), std::make_pair(SIZE_RESTORED, MAKELPARAM(420, 260)));
  POINT origin{0, 0};
  ClientToScreen(top, &origin);
  EXPECT_EQ(origin.x, 70);
  EXPECT_EQ(origin.y, 80);

  recorder.Keep(kPlaceMessages);
  SyntheticManagerState(top, SW_SHOWMAXIMIZED);
  PumpUntilIdle();
  EXPECT_TRUE(IsZoomed(top));
  EXPECT_EQ(LastSize(recorder, top).first, SIZE_MAXIMIZED);
  RECT rect = WindowRect(top);
  // The size the manager gave: what the screen shows of the window ends there.
  EXPECT_NE(GetWindowScreenPixel(top, rect.right - rect.left - 1, 0), CLR_INVALID);
  EXPECT_EQ(GetWindowScreenPixel(top, rect.right - rect.left, 0), CLR_INVALID);
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  ASSERT_TRUE(GetWindowPlacement(top, &placement));
  const RECT normal{70, 80, 490, 340};
  EXPECT_TRUE(EqualRect(&placement.rcNormalPosition, &normal));

  recorder.Keep(kPlaceMessages);
  SyntheticManagerState(top, SW_SHOWMINIMIZED);
  PumpUntilIdle();
  EXPECT_TRUE(IsIconic(top));
  EXPECT_EQ(LastSize(recorder, top), std::make_pair(SIZE_MINIMIZED, LPARAM{0}));
  ASSERT_TRUE(GetWindowPlacement(top, &placement));
  EXPECT_EQ(placement.flags, WPF_RESTORETOMAXIMIZED);

  // A size the window refuses in WM_WINDOWPOSCHANGING goes back to the widget.
  SyntheticManagerState(top, SW_RESTORE);
  PumpUntilIdle();
  recorder.On(WM_WINDOWPOSCHANGING, [](HWND, UINT, WPARAM, LPARAM lparam) {
    auto* pos = reinterpret_cast<WINDOWPOS*>(lparam);
    pos->cx = std::max(pos->cx, 350);
    return LRESULT{0};
  });
  SyntheticManagerPlace(top, 70, 80, 200, 260);
  PumpUntilIdle();
  rect = WindowRect(top);
  EXPECT_EQ(rect.right - rect.left, 350);
  EXPECT_NE(GetWindowScreenPixel(top, 349, 0), CLR_INVALID);
  DestroyWindow(top);
}

}  // namespace
}  // namespace zelvo::ui::testing

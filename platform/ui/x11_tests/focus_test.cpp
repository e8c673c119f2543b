// Focus and activation under a real window manager: when the focused child is hidden or its
// parent disabled, and when the active popup or top-level window is hidden or destroyed, the
// keyboard goes where the layer says (the manager's active window agrees with it) and keys
// typed on the display arrive there.
#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <string>

#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/x11_support.h"
#include "platform/ui/window.h"

namespace zelvo::ui::testing {
namespace {

constexpr int kFocusWaitMs = 10000;

void FocusPump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// A shown top-level window of the recorder's class with that title, and its window on the
// display.
HWND ShownWindow(const std::u16string& title, DWORD style, HWND owner, unsigned long* x_window) {
  HWND window = CreateWindowExW(0, u"ZRecorder", title.c_str(), style | WS_VISIBLE, 100, 100, 320, 200, owner,
                                nullptr, nullptr, nullptr);
  *x_window = x11::FindWindow(QString::fromStdU16String(title).toStdString(), FocusPump);
  return window;
}

bool ManagerActivates(unsigned long x_window) {
  return x11::WaitUntil([&] { return x11::ActiveWindow(FocusPump) == x_window; }, kFocusWaitMs, FocusPump);
}

struct Desk {
  HWND other = nullptr, main = nullptr, panel = nullptr, field = nullptr, popup = nullptr, popup_field = nullptr;
  unsigned long other_x = 0, main_x = 0, popup_x = 0;
};

TEST(X11FocusTest, FocusAndActivationMoveAsWindowsGo) {
  using Step = std::function<void(const Desk&)>;
  constexpr UINT kHide = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_HIDEWINDOW;
  struct Case {
    const char* what;
    bool popup;
    Step act;
    HWND Desk::*focus;
    HWND Desk::*active;
    unsigned long Desk::*active_x;
  };
  const Case kCases[] = {
      {"hiding the focused child", false, [](const Desk& d) { ShowWindow(d.field, SW_HIDE); }, &Desk::panel,
       &Desk::main, &Desk::main_x},
      {"SWP_HIDEWINDOW on the focused child", false,
       [&](const Desk& d) { SetWindowPos(d.field, nullptr, 0, 0, 0, 0, kHide); }, &Desk::panel, &Desk::main,
       &Desk::main_x},
      {"disabling the focused child's parent", false, [](const Desk& d) { EnableWindow(d.panel, FALSE); },
       &Desk::field, &Desk::main, &Desk::main_x},
      {"destroying the active popup", true, [](const Desk& d) { DestroyWindow(d.popup); }, &Desk::field,
       &Desk::main, &Desk::main_x},
      {"hiding the active popup", true, [](const Desk& d) { ShowWindow(d.popup, SW_HIDE); }, &Desk::field,
       &Desk::main, &Desk::main_x},
      {"SWP_HIDEWINDOW|SWP_NOACTIVATE on the active popup", true,
       [&](const Desk& d) { SetWindowPos(d.popup, nullptr, 0, 0, 0, 0, kHide | SWP_NOACTIVATE); }, &Desk::field,
       &Desk::main, &Desk::main_x},
      {"destroying the active window", false, [](const Desk& d) { DestroyWindow(d.main); }, &Desk::other,
       &Desk::other, &Desk::other_x},
      {"hiding the active window", false, [](const Desk& d) { ShowWindow(d.main, SW_HIDE); }, &Desk::other,
       &Desk::other, &Desk::other_x},
      {"SWP_HIDEWINDOW|SWP_NOACTIVATE on the active window", false,
       [&](const Desk& d) { SetWindowPos(d.main, nullptr, 0, 0, 0, 0, kHide | SWP_NOACTIVATE); }, &Desk::other,
       &Desk::other, &Desk::other_x},
  };
  int round = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::u16string suffix = u" " + QString::number(++round).toStdU16String();
    Recorder recorder;
    Desk d;
    d.other = ShownWindow(u"Otra ventana" + suffix, WS_OVERLAPPEDWINDOW, nullptr, &d.other_x);
    ASSERT_NE(d.other_x, 0u);
    ASSERT_TRUE(ManagerActivates(d.other_x));
    d.main = ShownWindow(u"Ventana principal" + suffix, WS_OVERLAPPEDWINDOW, nullptr, &d.main_x);
    ASSERT_NE(d.main_x, 0u);
    d.panel = recorder.CreateChild(d.main, 1, 10, 10, 200, 120);
    d.field = recorder.CreateChild(d.panel, 2, 10, 10, 100, 24);
    SetFocus(d.field);
    ASSERT_TRUE(ManagerActivates(d.main_x));
    if (c.popup) {
      d.popup = ShownWindow(u"Ventana emergente" + suffix, WS_POPUP | WS_CAPTION | WS_SYSMENU, d.main, &d.popup_x);
      ASSERT_NE(d.popup_x, 0u);
      d.popup_field = recorder.CreateChild(d.popup, 3, 10, 10, 100, 24);
      SetFocus(d.popup_field);
      ASSERT_TRUE(ManagerActivates(d.popup_x));
    }
    FocusPump();
    c.act(d);
    const HWND active = d.*c.active;
    EXPECT_TRUE(ManagerActivates(d.*c.active_x)) << "the manager's active window";
    EXPECT_TRUE(x11::WaitUntil([&] { return GetActiveWindow() == active; }, kFocusWaitMs, FocusPump));
    const HWND focus = d.*c.focus;
    EXPECT_EQ(GetFocus(), focus);
    // Enabled again (a disabled window hears no keys), the focus window gets what is typed.
    EnableWindow(d.panel, TRUE);
    recorder.Keep({WM_CHAR});
    x11::Run("xdotool type x", FocusPump);
    EXPECT_TRUE(x11::WaitUntil(
        [&] {
          for (const Recorded& r : recorder.Messages())
            if (r.window == focus && r.message == WM_CHAR) return true;
          return false;
        },
        kFocusWaitMs, FocusPump))
        << "the typed key did not arrive";
  }
}

// Keys typed on the display and then taken in are ahead of a timer that fell due meanwhile: the
// loop hands them out first, as a program driven from outside by a file relies on.
TEST(X11FocusTest, TakenInKeysComeBeforeADueTimer) {
  Recorder recorder;
  unsigned long main_x = 0;
  HWND main = ShownWindow(u"Teclas tomadas", WS_OVERLAPPEDWINDOW, nullptr, &main_x);
  ASSERT_NE(main_x, 0u);
  HWND field = recorder.CreateChild(main, 1, 10, 10, 100, 24);
  SetFocus(field);
  ASSERT_TRUE(ManagerActivates(main_x));
  FocusPump();
  recorder.Keep({WM_CHAR});
  const UINT_PTR timer = SetTimer(nullptr, 0, 1, nullptr);
  // Typed while the loop does not run; the timer falls due meanwhile.
  x11::Run("xdotool type --delay 0 abc");
  TakeDisplayInput();
  std::u16string typed;
  bool timer_seen = false;
  MSG msg;
  for (int i = 0; i < 100 && !timer_seen && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    if (msg.message == WM_TIMER && msg.wParam == timer) {
      timer_seen = true;
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  KillTimer(nullptr, timer);
  EXPECT_TRUE(timer_seen);
  for (const Recorded& r : recorder.Messages())
    if (r.window == field && r.message == WM_CHAR) typed += static_cast<char16_t>(r.wparam);
  EXPECT_EQ(typed, u"abc") << "keys came after the timer";
  DestroyWindow(main);
  FocusPump();
}

}  // namespace
}  // namespace zelvo::ui::testing

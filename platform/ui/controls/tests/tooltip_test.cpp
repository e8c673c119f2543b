// The tooltip: tools, relayed mouse messages, the delays, and what the tool's window hears.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ui/controls.h"
#include "platform/ui/controls/tests/notification_log.h"
#include "platform/ui/menus.h"
#include "platform/ui/testing/ui_test_env.h"

namespace zelvo::ui::testing {
namespace {

// Runs the queue for a while (timers included).
void PumpFor(DWORD milliseconds) {
  const DWORD end = GetTickCountUi() + milliseconds;
  MSG msg;
  while (static_cast<int>(end - GetTickCountUi()) > 0) {
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

// A view window with a tooltip made the way the graphic views make theirs: one tool for the
// whole view, moved under the mouse as it goes.
struct View {
  Recorder recorder;
  NotificationLog log{recorder};
  HWND window = nullptr;
  HWND tip = nullptr;

  explicit View(DWORD tip_style = WS_POPUP | TTS_ALWAYSTIP | TTS_BALLOON | TTS_CLOSE) {
    window = recorder.CreateTop(300, 200);
    tip = CreateWindowExW(0, TOOLTIPS_CLASS, nullptr, tip_style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    SetWindowPos(tip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = window;
    EXPECT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)));
    SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 300);
    SendMessageW(tip, TTM_SETDELAYTIME, TTDT_AUTOMATIC, MAKELPARAM(0xFFFF, 0));
    SendMessageW(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 20);
    PumpUntilIdle();
    log.Take();
  }
  ~View() { DestroyWindow(tip); }

  // The mouse moved to (x, y) of the view: the tool's square follows it, then the move is relayed.
  void Track(int x, int y) {
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = window;
    SetRect(&tool.rect, x, y, x + 1, y + 1);
    SendMessageW(tip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
    Relay(WM_MOUSEMOVE, x, y);
  }
  void Relay(UINT message, int x, int y) {
    MSG msg{window, message, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)), 0, {x, y}};
    SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
  }
  void SetTextA(const char* text) {
    TOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = window;
    tool.lpszText = const_cast<LPSTR>(text);
    SendMessageW(tip, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&tool));
  }
  std::u16string Shown() const {
    char16_t text[256] = {};
    GetWindowTextW(tip, text, 256);
    return IsWindowVisible(tip) ? std::u16string(text) : std::u16string();
  }
};

TEST(TooltipTest, ShowsAfterTheInitialDelayAndHidesWhenTheMouseGoes) {
  View view;
  view.SetTextA("Documento: Informe anual\r\nCarpeta: Gesti\xF3n");
  SendMessageW(view.tip, TTM_ACTIVATE, TRUE, 0);
  view.Track(40, 50);
  PumpUntilIdle();
  EXPECT_TRUE(view.log.Take().empty());  // not before the delay
  EXPECT_FALSE(IsWindowVisible(view.tip));
  PumpFor(80);
  EXPECT_EQ(view.log.Take(), std::vector<std::string>{"0 TTN_SHOW"});
  EXPECT_EQ(view.Shown(), u"Documento: Informe anual\r\nCarpeta: Gesti\u00F3n");
  EXPECT_NE(GetActiveWindow(), view.tip);
  const std::string png = UiTestOutputDir() + "/tooltip.png";
  ASSERT_TRUE(SaveWindowScreenPng(view.tip, png.c_str()));

  // A move within the tool's square changes nothing; the next square is another place.
  view.Relay(WM_MOUSEMOVE, 40, 50);
  PumpFor(40);
  EXPECT_TRUE(view.log.Take().empty());
  SendMessageW(view.tip, TTM_ACTIVATE, FALSE, 0);
  EXPECT_EQ(view.log.Take(), std::vector<std::string>{"0 TTN_POP"});
  EXPECT_FALSE(IsWindowVisible(view.tip));
}

// The views hide the tip when the mouse leaves an object and show it for the next one, while
// their single tool follows the mouse: each object's tip shows after the delay.
TEST(TooltipTest, HiddenAndActivatedAgainItShowsForTheNextObject) {
  View view;
  for (const char* text : {"Primero", "Segundo"}) {
    SCOPED_TRACE(text);
    view.SetTextA(text);
    SendMessageW(view.tip, TTM_ACTIVATE, TRUE, 0);
    view.Track(40, 50);
    view.Track(41, 50);
    PumpFor(150);  // the second tip comes after the reshow delay
    EXPECT_EQ(view.log.Take(), std::vector<std::string>{"0 TTN_SHOW"});
    EXPECT_EQ(view.Shown(), std::u16string(text, text + std::strlen(text)));
    view.Track(42, 51);  // off the object: the view hides the tip
    SendMessageW(view.tip, TTM_ACTIVATE, FALSE, 0);
    EXPECT_EQ(view.log.Take(), std::vector<std::string>{"0 TTN_POP"});
    view.Track(43, 51);
  }
}

TEST(TooltipTest, WhatStopsATipFromShowing) {
  struct Case {
    const char* name;
    std::function<void(View&)> before;
    std::vector<std::string> heard;
  };
  const Case kCases[] = {
      {"deactivated",
       [](View& v) {
         v.SetTextA("x");
         SendMessageW(v.tip, TTM_ACTIVATE, FALSE, 0);
         v.Track(40, 50);
       },
       {}},
      {"no text yet", [](View& v) { v.Track(40, 50); }, {}},
      {"the mouse left the tool first",
       [](View& v) {
         v.SetTextA("x");
         v.Track(40, 50);
         v.Relay(WM_MOUSEMOVE, 90, 90);  // outside the square
       },
       {}},
      {"a button pressed in the tool, the mouse still there",
       [](View& v) {
         v.SetTextA("x");
         v.Track(40, 50);
         v.Relay(WM_LBUTTONDOWN, 40, 50);
         v.Relay(WM_MOUSEMOVE, 40, 50);
       },
       {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    View view;
    c.before(view);
    PumpFor(80);
    EXPECT_EQ(view.log.Take(), c.heard);
    EXPECT_FALSE(IsWindowVisible(view.tip));
  }
}

// A menu that opens hides the tip shown, and none shows while it is open (a context menu opened
// over an object is not covered by that object's tip).
TEST(TooltipTest, AMenuHidesEveryTip) {
  View view;
  view.SetTextA("Documento");
  SendMessageW(view.tip, TTM_ACTIVATE, TRUE, 0);
  view.Track(40, 50);
  PumpFor(80);
  ASSERT_EQ(view.Shown(), u"Documento");
  view.log.Take();
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 100, u"&Abrir");
  bool shown_with_menu = true;
  std::vector<std::string> heard_with_menu;
  RespondToMenu(0, [&](HWND) {
    shown_with_menu = IsWindowVisible(view.tip) != FALSE;
    view.Track(60, 70);  // the mouse goes on over the view while the menu is open
    PumpFor(80);
    shown_with_menu = shown_with_menu || IsWindowVisible(view.tip);
    heard_with_menu = view.log.Take();
    EndMenu();
  });
  TrackPopupMenu(menu, TPM_RETURNCMD, 10, 10, 0, view.window, nullptr);
  ClearModalResponders();
  DestroyMenu(menu);
  EXPECT_FALSE(shown_with_menu);
  EXPECT_EQ(heard_with_menu, std::vector<std::string>{"0 TTN_POP"});
  // Once the menu is gone the tips come back, as the view shows its next object's.
  EXPECT_FALSE(IsInMenuMode());
  SendMessageW(view.tip, TTM_ACTIVATE, FALSE, 0);
  SendMessageW(view.tip, TTM_ACTIVATE, TRUE, 0);
  view.Track(80, 90);
  view.Track(81, 90);
  PumpFor(150);
  EXPECT_EQ(view.Shown(), u"Documento");
}

TEST(TooltipTest, DelayTimesAndWidth) {
  struct Case {
    WPARAM kind;
    int given;
    LRESULT initial, autopop, reshow;
  };
  const Case kCases[] = {
      {TTDT_AUTOMATIC, -1, 500, 5000, 100},  // 0xFFFF in the low word: the defaults
      {TTDT_AUTOMATIC, 200, 200, 2000, 40},
      {TTDT_INITIAL, 30, 30, 5000, 100},
      {TTDT_AUTOPOP, 700, 500, 700, 100},
  };
  for (const Case& c : kCases) {
    HWND tip = CreateWindowExW(0, TOOLTIPS_CLASS, nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SendMessageW(tip, TTM_SETDELAYTIME, c.kind, MAKELPARAM(static_cast<WORD>(c.given), 0));
    EXPECT_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_INITIAL, 0), c.initial);
    EXPECT_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), c.autopop);
    EXPECT_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_RESHOW, 0), c.reshow);
    EXPECT_EQ(SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 300), -1);
    EXPECT_EQ(SendMessageW(tip, TTM_GETMAXTIPWIDTH, 0, 0), 300);
    DestroyWindow(tip);
  }

  // A long tip wraps within the maximum width.
  View view;
  view.SetTextA("Una descripcion bastante larga de un objeto que no cabe en una sola linea de trescientos pixeles");
  view.Track(10, 10);
  PumpFor(80);
  RECT rect{};
  GetWindowRect(view.tip, &rect);
  EXPECT_LE(rect.right - rect.left, 300);
  EXPECT_GT(rect.bottom - rect.top, 30);
}

TEST(TooltipTest, CallbackToolsAskTheirWindowEachTime) {
  Recorder recorder;
  NotificationLog log(recorder);
  HWND window = recorder.CreateTop(300, 200);
  int asked = 0;
  log.on_notify = [&](const NMHDR* header) {
    if (header->code != TTN_GETDISPINFOW) return;
    auto* info = const_cast<NMTTDISPINFOW*>(reinterpret_cast<const NMTTDISPINFOW*>(header));
    ++asked;
    std::u16string text = u"Arriba " + std::u16string(1, static_cast<char16_t>(u'0' + asked));
    std::copy(text.begin(), text.end(), info->szText);
    info->lpszText = info->szText;
  };
  HWND tip = CreateWindowExW(0, TOOLTIPS_CLASS, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 10, 10, nullptr, nullptr,
                             nullptr, nullptr);
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = window;
  tool.uId = 128;
  SetRect(&tool.rect, 0, 0, 24, 22);
  tool.lpszText = LPSTR_TEXTCALLBACKW;
  SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  SendMessageW(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 10);
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
  for (int round = 1; round <= 2; ++round) {
    MSG into{window, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5), 0, {5, 5}};
    SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&into));
    PumpFor(150);  // the second time after the reshow delay
    char16_t text[32] = {};
    GetWindowTextW(tip, text, 32);
    EXPECT_EQ(std::u16string(text), u"Arriba " + std::u16string(1, static_cast<char16_t>(u'0' + round)));
    MSG away{window, WM_MOUSEMOVE, 0, MAKELPARAM(100, 100), 0, {100, 100}};
    SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&away));
    EXPECT_EQ(log.Take(),
              (std::vector<std::string>{"128 TTN_GETDISPINFO", "128 TTN_SHOW", "128 TTN_POP"}));
  }
  TOOLINFOW gone{};
  gone.cbSize = sizeof gone;
  gone.hwnd = window;
  gone.uId = 128;
  SendMessageW(tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&gone));
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 0);
  DestroyWindow(tip);
}

TEST(TooltipTest, ToolsAreKeptByWindowAndId) {
  Recorder recorder;
  HWND window = recorder.CreateTop(300, 200);
  HWND tip = CreateWindowExW(0, TOOLTIPS_CLASS, nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  TOOLINFOA first{};
  first.cbSize = sizeof first;
  first.hwnd = window;
  first.uId = 1;
  first.lParam = 77;
  first.lpszText = const_cast<LPSTR>("Cami\xF3n grande");
  SendMessageW(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&first));
  TOOLINFOW second{};
  second.cbSize = sizeof second;
  second.hwnd = window;
  second.uId = 2;
  second.uFlags = TTF_CENTERTIP;
  second.lpszText = const_cast<LPWSTR>(u"Dos");
  SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&second));
  second.lpszText = const_cast<LPWSTR>(u"Otra vez");
  SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&second));  // the same tool again
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 2);

  struct Case {
    UINT_PTR id;
    WPARAM size;
    std::u16string text;
  };
  const Case kCases[] = {
      {1, 64, u"Cami\u00F3n grande"}, {1, 6, u"Cami\u00F3"}, {1, 0, u"Cami\u00F3n grande"},  // 0: 80 characters
      {2, 64, u"Otra vez"},             {3, 64, u""},
  };
  for (const Case& c : kCases) {
    char16_t text[80] = {};
    TOOLINFOW read{};
    read.cbSize = sizeof read;
    read.hwnd = window;
    read.uId = c.id;
    read.lpszText = text;
    SendMessageW(tip, TTM_GETTEXTW, c.size, reinterpret_cast<LPARAM>(&read));
    EXPECT_EQ(std::u16string(text), c.text) << c.id << " " << c.size;
  }
  TOOLINFOW info{};
  info.cbSize = sizeof info;
  info.hwnd = window;
  info.uId = 1;
  ASSERT_TRUE(SendMessageW(tip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&info)));
  EXPECT_EQ(info.lParam, 77);
  info.uId = 2;
  ASSERT_TRUE(SendMessageW(tip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&info)));
  EXPECT_EQ(info.uFlags, TTF_CENTERTIP);
  info.uId = 9;
  EXPECT_FALSE(SendMessageW(tip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&info)));
  SendMessageW(tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));  // unknown: nothing happens
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 2);
  DestroyWindow(tip);
}

}  // namespace
}  // namespace zelvo::ui::testing

// The message queue and loop: posted messages one at a time, WM_QUIT, timers, the
// WM_GETMESSAGE hook and messages posted from other threads.
#include <gtest/gtest.h>

#include <thread>

#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/window.h"

namespace zelvo::ui::testing {
namespace {

using Names = std::vector<std::string>;

// Runs the loop until the given time has passed.
void PumpFor(DWORD milliseconds) {
  // The deadline is looked at between messages, so a handler that is running when it passes still
  // finishes. PeekMessageW does not block, and the one millisecond sleep on an empty queue keeps
  // the loop from spinning while it waits for a timer.
  DWORD end = GetTickCountUi() + milliseconds;
  MSG msg;
  while (GetTickCountUi() < end) {
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

TEST(LoopTest, PeekTakesOnePostedMessageAtATime) {
  Recorder recorder;
  HWND top = recorder.CreateTop();
  PumpUntilIdle();
  PostMessageW(top, WM_USER, 1, 0);
  PostMessageW(top, WM_USER + 1, 2, 0);
  PostMessageW(nullptr, WM_USER + 2, 3, 0);  // a thread message
  MSG msg;
  // PM_NOREMOVE leaves the message in the queue, so the next peek must return the same one.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_USER);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER);
  EXPECT_EQ(msg.hwnd, top);
  EXPECT_EQ(msg.wParam, 1u);
  // A range skips what lies outside it and leaves it queued.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, nullptr);
  EXPECT_EQ(msg.wParam, 3u);
  // The filter by range passed over WM_USER + 1, which was posted earlier, and this call finds it
  // still waiting.
  ASSERT_TRUE(PeekMessageW(&msg, top, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 1);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(LoopTest, QuitComesAfterThePostedMessages) {
  Recorder recorder;
  HWND top = recorder.CreateTop();
  PumpUntilIdle();
  // The quit request is made before the post but comes out after it, since WM_QUIT is held back
  // until no posted message is left. GetMessageW then returns FALSE and still fills msg, with the
  // exit code 3 in wParam.
  PostQuitMessage(3);
  PostMessageW(top, WM_USER, 0, 0);
  MSG msg;
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_USER);
  EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
}

TEST(LoopTest, TimerReplacedBySameIdKeepsOneStream) {
  Recorder recorder;
  HWND top = recorder.CreateTop();
  recorder.Keep({WM_TIMER});
  // Ten seconds is far beyond the time pumped, so the messages counted below can come from the 20
  // ms replacement alone.
  ASSERT_EQ(SetTimer(top, 5, 10000, nullptr), 5u);
  ASSERT_EQ(SetTimer(top, 5, 20, nullptr), 5u);  // replaces the first
  PumpFor(150);
  ASSERT_GE(recorder.Messages().size(), 2u);
  // 150 ms holds seven full periods of 20 ms, so eight is the ceiling; the lower bound of two
  // leaves room for a slow machine.
  ASSERT_LE(recorder.Messages().size(), 8u);
  for (const Recorded& r : recorder.Messages()) EXPECT_EQ(r.wparam, 5u);
  EXPECT_TRUE(KillTimer(top, 5));
  EXPECT_FALSE(KillTimer(top, 5));  // there was only one
}

TEST(LoopTest, TimerKilledInItsOwnHandlerFiresOnce) {
  Recorder recorder;
  HWND top = recorder.CreateTop();
  recorder.Keep({WM_TIMER});
  recorder.On(WM_TIMER, [](HWND window, UINT, WPARAM id, LPARAM) -> LRESULT {
    EXPECT_TRUE(KillTimer(window, id));
    return 0;
  });
  SetTimer(top, 1, 10, nullptr);
  // Eight periods of 10 ms go by, so a timer that outlived its KillTimer would show up as a second
  // message.
  PumpFor(80);
  EXPECT_EQ(recorder.Names(), (Names{"WM_TIMER"}));
}

TEST(LoopTest, TimerOfADestroyedWindowDies) {
  Recorder recorder;
  HWND top = recorder.CreateTop();
  recorder.Keep({WM_TIMER});
  SetTimer(top, 1, 10, nullptr);
  recorder.On(WM_TIMER, [](HWND window, UINT, WPARAM, LPARAM) -> LRESULT {
    DestroyWindow(window);
    return 0;
  });
  PumpFor(60);
  EXPECT_EQ(recorder.Names(), (Names{"WM_TIMER"}));
  // Destroying the window already removed its timer, so there is nothing left to kill, and a new
  // timer on the dead handle is refused with 0.
  EXPECT_FALSE(KillTimer(top, 1));
  EXPECT_EQ(SetTimer(top, 1, 10, nullptr), 0u);
}

// A timer procedure is a plain function with no argument for user data, so the count has to be
// global. The test sets it to 0 first, which keeps a repeated run correct.
int g_timer_calls = 0;
void CountingTimer(HWND, UINT message, UINT_PTR, DWORD) {
  EXPECT_EQ(message, WM_TIMER);
  ++g_timer_calls;
}

TEST(LoopTest, ThreadTimerCallsItsProcedure) {
  g_timer_calls = 0;
  // With no window the id passed in is ignored and a new one is returned; KillTimer needs that
  // returned id.
  UINT_PTR id = SetTimer(nullptr, 0, 10, &CountingTimer);
  ASSERT_NE(id, 0u);
  PumpFor(60);
  EXPECT_TRUE(KillTimer(nullptr, id));
  EXPECT_GE(g_timer_calls, 1);
  // A WM_TIMER naming a procedure of no live timer calls nothing.
  int before = g_timer_calls;
  // Both the id and the procedure match the timer just killed, so dispatching has to look for a
  // live timer and not simply call the address in lparam.
  MSG forged{nullptr, WM_TIMER, id, reinterpret_cast<LPARAM>(&CountingTimer), 0, {}};
  DispatchMessageW(&forged);
  EXPECT_EQ(g_timer_calls, before);
}

LRESULT RenumberHook(int code, WPARAM remove, LPARAM lparam) {
  auto* msg = reinterpret_cast<MSG*>(lparam);
  // The hook is handed the loop's own MSG, so a change made here is what gets dispatched. Checking
  // for PM_REMOVE leaves alone a message that is merely looked at and will be seen again.
  if (code == HC_ACTION && remove == PM_REMOVE && msg->message == WM_USER + 1) msg->message = WM_USER + 2;
  return CallNextHookEx(nullptr, code, remove, lparam);
}

TEST(LoopTest, GetMessageHookSeesAndChangesMessages) {
  Recorder recorder;
  HWND top = recorder.CreateTop();
  PumpUntilIdle();
  HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, &RenumberHook, nullptr, 0);
  ASSERT_NE(hook, nullptr);
  recorder.Keep({WM_USER, WM_USER + 1, WM_USER + 2});
  PostMessageW(top, WM_USER, 0, 0);
  PostMessageW(top, WM_USER + 1, 0, 0);
  PumpUntilIdle();
  EXPECT_TRUE(UnhookWindowsHookEx(hook));
  // The first call ended the hook, so its handle is no longer valid.
  EXPECT_FALSE(UnhookWindowsHookEx(hook));
  EXPECT_EQ(recorder.Names(), (Names{"WM_USER", "WM_USER+2"}));
}

TEST(LoopTest, MessagePostedFromAnotherThreadWakesTheLoop) {
  Recorder recorder;
  HWND top = recorder.CreateTop();
  PumpUntilIdle();
  std::thread poster([top] {
    // The delay gives the test's thread time to be waiting inside GetMessageW before the message
    // is posted.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    PostMessageW(top, WM_USER, 9, 0);
  });
  MSG msg;
  // The range admits WM_USER alone, so no other message for the window can end the wait early.
  ASSERT_TRUE(GetMessageW(&msg, nullptr, WM_USER, WM_USER));
  poster.join();
  EXPECT_EQ(msg.wParam, 9u);
}

}  // namespace
}  // namespace zelvo::ui::testing

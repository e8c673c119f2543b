// The thread's message queue over Qt's event loop: sending, posting, taking and dispatching
// messages, the WM_GETMESSAGE hook and timers.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <mutex>

#include "platform/ui/draw/src/gdi_internal.h"
#include "platform/ui/window/src/window_internal.h"

namespace zelvo::ui {

namespace {

// Feeds a Windows-style message loop from Qt's event loop. Peek runs Qt's waiting events, then
// looks for a posted message, input, quit, a paint and a due timer, in that order; GetMessageW
// repeats this and sleeps in Wait while nothing fits the filter. SendMessageW and DispatchMessageW
// reach window procedures through CallProcedure, whose depth count decides when widgets may be
// deleted. The mutex covers the two queues and the quit state; timers, hooks and depth are used
// without it.
struct Queued {
  MSG msg;
  char16_t character;  // the character a WM_KEYDOWN makes, for TranslateMessage
  InputKind kind;      // input whose window is decided as it is taken
};

// A null window marks a thread timer, whose id SetTimer makes up. No WM_TIMER is ever queued for
// these: TakeTimer makes the message from the entry when it is due.
struct Timer {
  HWND window;
  UINT_PTR id;
  UINT elapse;
  TIMERPROC proc;
  int64_t due;
};

struct Hook {
  HHOOK handle;
  HOOKPROC proc;
};

struct MessageState {
  std::mutex mutex;  // guards posted, quit and quit_code (PostMessage may come from any thread)
  std::deque<Queued> posted;
  // Input comes after the posted messages, as on the platform: the WM_CHAR that TranslateMessage
  // posts for a key comes before the key's release.
  std::deque<Queued> input;
  // Quit is a flag, not a queued message, so WM_QUIT comes out only once no posted message or
  // input fits the filter. Several PostQuitMessage calls before it is taken give one WM_QUIT with
  // the last code.
  bool quit = false;
  int quit_code = 0;

  std::vector<Timer> timers;
  // Incremented before use, so the first id made is 0x8000.
  UINT_PTR next_thread_timer = 0x7FFF;
  std::vector<Hook> hooks;  // newest first
  // Starts at 1 because a null handle means that SetWindowsHookExW failed.
  uintptr_t next_hook = 1;
  DWORD message_time = 0;
  // Window procedures now running, nested ones included; above zero, widgets must not be deleted
  // at once.
  int depth = 0;
  // QPointer turns null if the widget is destroyed by other means, such as by its parent, so it is
  // not deleted twice.
  std::vector<QPointer<QWidget>> dead_widgets;
  // Far enough in the past that the first RunQt is not held back by the 10 ms limit.
  int64_t last_qt_run = -1000;
  QTimer* wake = nullptr;
};

// Made at first use and never freed, so it stays valid while static objects are destroyed at exit.
MessageState& State() {
  static auto* state = new MessageState();
  return *state;
}

QElapsedTimer& Clock() {
  static QElapsedTimer* clock = [] {
    auto* c = new QElapsedTimer();
    c->start();
    return c;
  }();
  return *clock;
}

// The UI thread is the one the application object lives in. Before that object exists the answer
// is false on every thread.
bool OnUiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && app->thread() == QThread::currentThread();
}

void WakeUi() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app->thread()))
    dispatcher->wakeUp();
}

// A range of 0 to 0 means no filter on the message number. A given window also lets through
// messages of its children.
bool Matches(const MSG& msg, HWND window, UINT min, UINT max) {
  if (min || max) {
    if (msg.message < min || msg.message > max) return false;
  }
  if (!window) return true;
  return msg.hwnd == window || IsChild(window, msg.hwnd);
}

// Runs Qt's waiting events: always when the queue has nothing for the caller, and at least every
// few milliseconds while it keeps answering, so that a stream of posted messages does not
// starve the screen.
void RunQt(bool always) {
  MessageState& state = State();
  int64_t now = Clock().elapsed();
  // With a last run at 100 ms, a call at 105 returns here and one at 110 goes on.
  if (!always && now - state.last_qt_run < 10) return;
  state.last_qt_run = now;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Calls only the newest hook; older ones run if it passes the call on with CallNextHookEx. The
// hook gets the caller's own MSG, so its changes are what the caller sees.
void CallHooks(MSG* msg, UINT remove) {
  MessageState& state = State();
  if (state.hooks.empty()) return;
  state.hooks.front().proc(HC_ACTION, remove & PM_REMOVE, reinterpret_cast<LPARAM>(msg));
}

// The first message of a queue that the filter lets through; input is given its window first
// (capture, focus and double clicks apply as it is taken, as on the platform).
std::deque<Queued>::iterator FindIn(std::deque<Queued>& queue, HWND window, UINT min, UINT max) {
  auto it = queue.begin();
  while (it != queue.end()) {
    if (it->kind != InputKind::kReady) {
      // Input that ends up with no window to go to is dropped. This is done even for input the
      // filter then passes over, as the filter needs the final window and message.
      if (!ResolveInput(it->kind, &it->msg)) {
        it = queue.erase(it);
        continue;
      }
      // Marks the entry as decided, so that a later scan does not resolve it a second time.
      it->kind = InputKind::kReady;
    }
    // A message posted from another thread to a window that died meanwhile is dropped here.
    if (it->msg.hwnd && !IsWindow(it->msg.hwnd)) {
      it = queue.erase(it);
      continue;
    }
    if (Matches(it->msg, window, min, max)) return it;
    ++it;
  }
  return queue.end();
}

// Scans under the mutex, posted messages first and input only when none of those fits. Without
// PM_REMOVE the entry stays queued and the next call finds it again.
bool TakePosted(MSG* out, HWND window, UINT min, UINT max, UINT remove) {
  MessageState& state = State();
  Queued taken;
  {
    std::lock_guard lock(state.mutex);
    std::deque<Queued>* queue = &state.posted;
    auto it = FindIn(state.posted, window, min, max);
    if (it == state.posted.end()) {
      queue = &state.input;
      it = FindIn(state.input, window, min, max);
    }
    if (it == queue->end()) {
      // A filter that leaves out WM_QUIT keeps the quit waiting for a later call.
      if (state.quit && (!(min || max) || (WM_QUIT >= min && WM_QUIT <= max))) {
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(state.quit_code), 0, NowMs(), {}};
        if (remove & PM_REMOVE) state.quit = false;
        return true;
      }
      return false;
    }
    // Copied before the erase, which makes the iterator invalid.
    taken = *it;
    if (remove & PM_REMOVE) queue->erase(it);
  }
  *out = taken.msg;
  // Runs after the mutex is released, since one thread cannot lock a std::mutex twice and queueing
  // from in there would need it. A message only peeked at is not noted, or it would count again
  // when taken.
  if (remove & PM_REMOVE) NoteInputTaken(taken.msg, taken.character);
  return true;
}

// Makes WM_PAINT from a visible window's invalid area and does not clear that area. The message
// comes back on each call until BeginPaint or ValidateRect empties it.
bool TakePaint(MSG* out, HWND window) {
  for (HWND handle : AllWindows()) {
    Window* w = LookupWindow(handle);
    if (!w || w->invalid.isEmpty() || !IsWindowVisible(handle)) continue;
    if (window && handle != window && !IsChild(window, handle)) continue;
    *out = MSG{handle, WM_PAINT, 0, 0, NowMs(), {}};
    return true;
  }
  return false;
}

bool TakeTimer(MSG* out, HWND window, UINT remove) {
  MessageState& state = State();
  int64_t now = Clock().elapsed();
  Timer* best = nullptr;
  for (Timer& t : state.timers) {
    if (t.due > now) continue;
    if (window && t.window != window && !IsChild(window, t.window)) continue;
    // The timer overdue the longest wins, so a fast timer cannot starve a slow one; on a tie the
    // earlier entry stays.
    if (!best || t.due < best->due) best = &t;
  }
  if (!best) return false;
  *out = MSG{best->window, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), NowMs(), {}};
  // Counted from now and not from the old due time, so missed ticks merge into one. A 50 ms timer
  // due at 100 but taken at 180 is next due at 230.
  if (remove & PM_REMOVE) best->due = now + best->elapse;
  return true;
}

bool Peek(MSG* msg, HWND window, UINT min, UINT max, UINT remove) {
  MessageState& state = State();
  // Only at depth 0, when no window procedure further up the stack can still be using the widgets.
  if (state.depth == 0) DeletePendingWidgets();
  bool found = false;
  // The first pass may skip Qt's events to answer quickly; the second always runs them before the
  // queue is called empty.
  for (int pass = 0; pass < 2 && !found; ++pass) {
    RunQt(pass == 1);
    // What the window manager did to top-level windows comes first, as sent messages do.
    FollowWindowManager();
    found = TakePosted(msg, window, min, max, remove);
    bool paint_wanted = !(min || max) || (WM_PAINT >= min && WM_PAINT <= max);
    bool timer_wanted = !(min || max) || (WM_TIMER >= min && WM_TIMER <= max);
    if (!found && paint_wanted) found = TakePaint(msg, window);
    if (!found && timer_wanted) found = TakeTimer(msg, window, remove);
  }
  if (!found) return false;
  state.message_time = msg->time;
  CallHooks(msg, remove);
  return true;
}

// Sleeps until Qt has something to handle or the earliest timer is due. It may return with no
// message queued, so GetMessageW peeks again after it.
void Wait() {
  MessageState& state = State();
  int64_t now = Clock().elapsed();
  int64_t next = -1;
  for (const Timer& t : state.timers)
    if (next < 0 || t.due < next) next = t.due;
  if (next >= 0) {
    if (!state.wake) {
      // The timer has no slot: its expiry is itself the event that ends the wait below.
      state.wake = new QTimer();
      state.wake->setSingleShot(true);
    }
    // An overdue timer gives 0 and ends the wait at once. The upper bound keeps the value within
    // int; a longer wait just wakes early and is started again.
    state.wake->start(static_cast<int>(std::clamp<int64_t>(next - now, 0, 1 << 30)));
  }
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
    dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
  // The wait has handled Qt's events, so the first pass of the next Peek need not do so again.
  state.last_qt_run = Clock().elapsed();
}

LRESULT CallProcedure(Window* window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Keeps the Window alive until the call returns, even if the procedure destroys its own window.
  std::shared_ptr<Window> hold = HoldWindow(window);
  MessageState& state = State();
  ++state.depth;
  LRESULT result = window->proc(window->handle, message, wparam, lparam);
  --state.depth;
  return result;
}

}  // namespace

// Milliseconds since the clock's first use, cut to 32 bits, so the value wraps to 0 after about
// 49.7 days. Due times use the 64-bit clock instead.
DWORD NowMs() {
  return static_cast<DWORD>(Clock().elapsed());
}

int DispatchDepth() {
  return State().depth;
}

// Inside a window procedure the widget's own event handler may be further up the stack, so it is
// put aside until Peek runs at depth 0. Once the GUI application has ended nothing is deleted.
void DeleteWidgetLater(QWidget* widget) {
  if (!widget || GuiApplicationEnded()) return;
  if (State().depth == 0) {
    delete widget;
    return;
  }
  State().dead_widgets.emplace_back(widget);
}

void DeletePendingWidgets() {
  std::vector<QPointer<QWidget>> dead;
  // Swapped out first, so a destructor that calls DeleteWidgetLater does not change the list being
  // walked.
  dead.swap(State().dead_widgets);
  for (QPointer<QWidget>& widget : dead) delete widget.data();
}

void QueueInput(const MSG& msg, InputKind kind, char16_t character) {
  MessageState& state = State();
  std::lock_guard lock(state.mutex);
  state.input.push_back(Queued{msg, character, kind});
}

// Unlike PostMessageW, neither checks the window nor wakes the UI thread.
void QueuePosted(const MSG& msg) {
  MessageState& state = State();
  std::lock_guard lock(state.mutex);
  state.posted.push_back(Queued{msg, 0, InputKind::kReady});
}

// Drops what is queued for the window and its timers, leaving those of its children.
void ForgetWindowMessages(HWND window) {
  MessageState& state = State();
  {
    std::lock_guard lock(state.mutex);
    for (std::deque<Queued>* queue : {&state.posted, &state.input})
      queue->erase(std::remove_if(queue->begin(), queue->end(),
                                  [window](const Queued& q) { return q.msg.hwnd == window; }),
                   queue->end());
  }
  auto& timers = state.timers;
  timers.erase(
      std::remove_if(timers.begin(), timers.end(), [window](const Timer& t) { return t.window == window; }),
      timers.end());
}

}  // namespace zelvo::ui

using namespace zelvo::ui;

LRESULT SendMessageW(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  Window* window = LookupWindow(handle);
  if (!window) return 0;
  return CallProcedure(window, message, wparam, lparam);
}

BOOL PostMessageW(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  bool ui_thread = OnUiThread();
  // Checked on the UI thread only; from other threads a dead window is found later, in FindIn.
  if (handle && ui_thread && !IsWindow(handle)) return FALSE;
  MessageState& state = State();
  {
    std::lock_guard lock(state.mutex);
    state.posted.push_back(Queued{MSG{handle, message, wparam, lparam, NowMs(), {}}, 0, InputKind::kReady});
  }
  // Another thread may find the UI thread asleep in Wait; the UI thread itself is awake to make
  // this call.
  if (!ui_thread) WakeUi();
  return TRUE;
}

void PostQuitMessage(int exit_code) {
  MessageState& state = State();
  std::lock_guard lock(state.mutex);
  state.quit = true;
  state.quit_code = exit_code;
}

BOOL PeekMessageW(MSG* msg, HWND window, UINT min, UINT max, UINT remove) {
  if (!msg) return FALSE;
  EnsureGuiApplication();
  return Peek(msg, window, min, max, remove);
}

// Gives -1 for a null msg, 0 for WM_QUIT and 1 otherwise, so a caller that tests only for nonzero
// takes -1 for a message.
BOOL GetMessageW(MSG* msg, HWND window, UINT min, UINT max) {
  if (!msg) return -1;
  EnsureGuiApplication();
  while (!Peek(msg, window, min, max, PM_REMOVE)) Wait();
  return msg->message != WM_QUIT;
}

BOOL WaitMessage() {
  EnsureGuiApplication();
  Wait();
  return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  // A timer with a procedure goes straight to it and never reaches the window procedure.
  if (msg->message == WM_TIMER && msg->lParam) {
    // Only a procedure that belongs to a live timer is called.
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    auto& timers = State().timers;
    bool live = std::any_of(timers.begin(), timers.end(), [&](const Timer& t) {
      return t.window == msg->hwnd && t.id == msg->wParam && t.proc == proc;
    });
    if (!live) return 0;
    proc(msg->hwnd, WM_TIMER, msg->wParam, NowMs());
    return 0;
  }
  Window* window = LookupWindow(msg->hwnd);
  if (!window) return 0;
  return CallProcedure(window, msg->message, msg->wParam, msg->lParam);
}

DWORD GetMessageTime() {
  return State().message_time;
}

DWORD GetTickCountUi() {
  return NowMs();
}

void TakeDisplayInput() {
  // A round trip to the display server: what it sent before its answer is read and delivered
  // to the widgets, which queue it as input.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) QGuiApplication::sync();
  // Forced, as the 10 ms limit could otherwise skip the events just fetched.
  RunQt(true);
}

HHOOK SetWindowsHookExW(int kind, HOOKPROC procedure, HINSTANCE, DWORD) {
  if (kind != WH_GETMESSAGE || !procedure) return nullptr;
  MessageState& state = State();
  auto handle = reinterpret_cast<HHOOK>(state.next_hook++);
  state.hooks.insert(state.hooks.begin(), Hook{handle, procedure});
  return handle;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  auto& hooks = State().hooks;
  auto it = std::find_if(hooks.begin(), hooks.end(), [hook](const Hook& h) { return h.handle == hook; });
  if (it == hooks.end()) return FALSE;
  hooks.erase(it);
  return TRUE;
}

// The handle marks the caller's place in the list, and the entry after it is the next older hook.
// Gives 0 at the end of the list or when the calling hook has been removed.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wparam, LPARAM lparam) {
  auto& hooks = State().hooks;
  auto it = std::find_if(hooks.begin(), hooks.end(), [hook](const Hook& h) { return h.handle == hook; });
  if (it == hooks.end() || ++it == hooks.end()) return 0;
  return it->proc(code, wparam, lparam);
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure) {
  if (window && !IsWindow(window)) return 0;
  EnsureGuiApplication();
  MessageState& state = State();
  // Raises shorter intervals to the platform's minimum, so a 0 ms timer is not due again the
  // moment it is taken.
  elapse = std::max(elapse, USER_TIMER_MINIMUM);
  int64_t due = Clock().elapsed() + elapse;
  if (!window) {
    auto found = std::find_if(state.timers.begin(), state.timers.end(),
                              [id](const Timer& t) { return !t.window && t.id == id; });
    // Without a window the caller's id counts only if it names a live thread timer, which is then
    // replaced. Otherwise a new id is made, so the caller must keep the returned one for
    // KillTimer.
    if (id == 0 || found == state.timers.end()) {
      id = ++state.next_thread_timer;
      state.timers.push_back(Timer{nullptr, id, elapse, procedure, due});
    } else {
      *found = Timer{nullptr, id, elapse, procedure, due};
    }
    return id;
  }
  for (Timer& t : state.timers)
    if (t.window == window && t.id == id) {
      t = Timer{window, id, elapse, procedure, due};
      // 0 would mean failure, so a window timer with id 0 reports 1, though it is stored, sent and
      // killed under 0.
      return id ? id : 1;
    }
  state.timers.push_back(Timer{window, id, elapse, procedure, due});
  return id ? id : 1;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  auto& timers = State().timers;
  auto it = std::find_if(timers.begin(), timers.end(),
                         [&](const Timer& t) { return t.window == window && t.id == id; });
  if (it == timers.end()) return FALSE;
  timers.erase(it);
  return TRUE;
}

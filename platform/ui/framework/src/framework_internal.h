// What the framework's sources share and callers do not see.
#pragma once

#include <functional>

#include "platform/ui/framework.h"

namespace zelvo::ui::framework {

/// The state a window class keeps per window in GWLP_USERDATA: made at WM_NCCREATE, deleted
/// at WM_NCDESTROY (null is answered then, and before WM_NCCREATE).
template <class State>
State* WindowState(HWND window, UINT message) {
  if (message == WM_NCCREATE) {
    auto* state = new State;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    return state;
  }
  auto* state = reinterpret_cast<State*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCDESTROY) {
    delete state;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    return nullptr;
  }
  return state;
}

/// Held while a window procedure or a routed command runs: objects whose window is destroyed
/// (PostNcDestroy) or documents closed meanwhile are deleted when the outermost hold of the
/// thread ends, so no handler up the stack is left inside a freed object.
class HoldDeletions {
 public:
  HoldDeletions();
  ~HoldDeletions();
  HoldDeletions(const HoldDeletions&) = delete;
  HoldDeletions& operator=(const HoldDeletions&) = delete;
};

/// Runs action now when nothing is held, else when the outermost hold ends (in order).
void RunWhenUnwound(std::function<void()> action);
/// Calls wnd's PostNcDestroy the same way; a window object deleted meanwhile (a bar its owner
/// deleted) is forgotten (ForgetHeld, from ~CWnd).
void ReleaseWhenUnwound(CWnd* wnd);
void ForgetHeld(CWnd* wnd);

/// Counts routed calls (OnCmdMsg of frames, views, documents, the application) on the thread
/// and holds deletions while they run. allowed() is false past a depth no honest route reaches:
/// a class that forwards a command to a level that routes back to it ends there.
class RoutingScope {
 public:
  RoutingScope();
  ~RoutingScope();
  RoutingScope(const RoutingScope&) = delete;
  RoutingScope& operator=(const RoutingScope&) = delete;
  bool allowed() const { return allowed_; }

 private:
  HoldDeletions hold_;
  bool allowed_;
};

/// Registers a window class of the framework once (the first call with a name wins) with the
/// arrow cursor and a system colour background; answers its name.
const char16_t* RegisterFrameworkClass(const char16_t* name, WNDPROC procedure, int background_colour,
                                       UINT class_style = 0);

/// The menu bar of a top-level frame: a child of the frame showing its GetMenu's top items.
HWND CreateMenuBar(HWND frame);
int MenuBarHeight();
/// An item's rectangle in the bar's client coordinates; FALSE past the last item.
BOOL MenuBarItemRect(HWND bar, int index, RECT* rect);

}  // namespace zelvo::ui::framework

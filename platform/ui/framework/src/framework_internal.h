// What the framework's sources share and callers do not see.
#pragma once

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

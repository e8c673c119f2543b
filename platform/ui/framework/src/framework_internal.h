// What the framework's sources share and callers do not see.
#pragma once

#include <functional>

#include "platform/ui/framework.h"

namespace zelvo::ui::framework {

// The range of keyboard messages, WM_KEYDOWN to WM_UNICHAR.
constexpr UINT kKeyFirst = 0x0100;
constexpr UINT kKeyLast = 0x0109;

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

/// Where the frame asks its bar about a message of its loop.
enum class MenuBarStage { kBeforeAccelerators, kAfterAccelerators };
/// The bar's keyboard access, asked by its frame for each message the loop hands it (both
/// stages, in order, around the accelerators). Before: every key while the bar is in keyboard
/// mode (which a button press or a key for another active window ends); Alt going down is
/// noted. After: Alt released with no other key since, or F10, enters keyboard mode; Alt with
/// a letter (WM_SYSCHAR) opens the title it marks. TRUE when the bar took the message; a popup
/// of the bar may have run meanwhile, during which the frame may have gone.
BOOL MenuBarTranslateMessage(HWND bar, MSG* msg, MenuBarStage stage);
/// Whether the bar is in keyboard mode; *hot: the title highlighted (-1: none).
BOOL MenuBarKeyboardState(HWND bar, int* hot);

/// The boxes of an MDI child's caption (mdi_caption.cpp), in a strip's coordinates: the system
/// menu at the left, minimise, maximise (restore while maximised) and close at the right.
enum class CaptionBox { kNone, kSystemMenu, kMinimize, kMaximize, kClose };
struct CaptionBoxes {
  RECT system_menu{};
  RECT minimize{};
  RECT maximize{};
  RECT close{};
};
CaptionBoxes LayOutCaption(const RECT& strip);
CaptionBox CaptionBoxAt(const CaptionBoxes& boxes, POINT point);
/// Draws one box; zoomed: the maximise box shows restore.
void DrawCaptionBox(HDC dc, const RECT& box, CaptionBox which, bool zoomed, bool pressed, HWND child = nullptr);
/// The icon a child's caption shows in its system menu box: its small icon (WM_SETICON), else
/// its big one; null for none.
HICON CaptionIcon(HWND child);
/// The child's system menu below corner (screen); its choice goes to the child as WM_SYSCOMMAND.
void TrackSystemMenu(HWND child, POINT corner);
/// The WM_SYSCOMMAND a box sends to its child (0 for none).
inline WPARAM CaptionBoxCommand(CaptionBox box, bool zoomed) {
  switch (box) {
    case CaptionBox::kMinimize:
      return SC_MINIMIZE;
    case CaptionBox::kMaximize:
      return zoomed ? SC_RESTORE : SC_MAXIMIZE;
    case CaptionBox::kClose:
      return SC_CLOSE;
    default:
      return 0;
  }
}

}  // namespace zelvo::ui::framework

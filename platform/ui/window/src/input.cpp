// Focus, activation, capture, key state, character translation, mouse tracking, cursors,
// carets and system metrics.
#include <QCursor>
#include <QGuiApplication>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/ui/draw/src/gdi_internal.h"
#include "platform/ui/window/src/window_internal.h"

namespace zelvo::ui {
namespace {

// Turns changes in shared input state into Win32 window messages and answers queries from that
// state. NoteInputTaken records each taken message first; GetKeyState and TranslateMessage then
// read what it stored. SetFocus activates the root window before moving the focus, while
// SetActiveWindow drops a focus that lies outside the newly active root. These functions and the
// capture calls store the new state before sending, because a handler may call back in, and the
// focus and activation paths check again afterwards. The caret and cursor keep their own
// function-local state, and each drawing step works from the values stored there.
struct CaretState {
  HWND owner = nullptr;
  int width = 0;
  int height = 0;
  POINT pos{0, 0};
  // The bar shows only at zero. Hides add up, so two HideCaret calls need two ShowCaret calls, and
  // a new caret starts at 1, needing one ShowCaret to appear.
  int hide_count = 1;
  // Whether the inverted bar is on the owner's image now. It must match the pixels, since the next
  // toggle removes or adds the bar on the strength of it.
  bool drawn = false;
};

CaretState& Caret() {
  static CaretState caret;
  return caret;
}

// The caret is an inverted bar over the owner's image: drawing it twice leaves the pixels as
// they were, so it is taken off before painting and put back after.
void ToggleCaret() {
  CaretState& caret = Caret();
  Window* window = LookupWindow(caret.owner);
  // With the owner gone there is no image to invert, so drawn keeps its value too.
  if (!window) return;
  HDC dc = GetDC(caret.owner);
  RECT bar{caret.pos.x, caret.pos.y, caret.pos.x + caret.width, caret.pos.y + caret.height};
  InvertRect(dc, &bar);
  ReleaseDC(caret.owner, dc);
  caret.drawn = !caret.drawn;
}

// Brings the pixels in line with the wanted state and toggles only on a difference, so repeated
// calls do not flip the bar. Call it after a change to hide_count.
void UpdateCaret() {
  CaretState& caret = Caret();
  bool want = caret.owner && caret.hide_count == 0 && IsWindowVisible(caret.owner);
  if (want != caret.drawn) ToggleCaret();
}

struct SystemCursor {
  int id;
  Qt::CursorShape shape;
};
constexpr SystemCursor kCursors[] = {
    {32512, Qt::ArrowCursor},     {32513, Qt::IBeamCursor},        {32514, Qt::WaitCursor},
    {32515, Qt::CrossCursor},     {32642, Qt::SizeFDiagCursor},    {32643, Qt::SizeBDiagCursor},
    {32644, Qt::SizeHorCursor},   {32645, Qt::SizeVerCursor},      {32646, Qt::SizeAllCursor},
    {32648, Qt::ForbiddenCursor}, {32649, Qt::PointingHandCursor}, {32650, Qt::BusyCursor},
};
// Cursor handles are the addresses of these tags, so they never equal an icon's handle.
char cursor_tags[std::size(kCursors)];

struct CursorState {
  HCURSOR current = nullptr;
  // Count of open WaitCursorScope objects. Above zero, the wait cursor is shown in place of
  // current, which is still stored and updated underneath.
  int wait_scopes = 0;
};
CursorState& Cursors() {
  static CursorState state;
  return state;
}

// Sets the shape on the widget under the mouse, and does nothing when there is none. A handle
// outside the tag table gives id 0, which matches no entry, so the widget keeps the shape it had.
void ApplyCursor() {
  CursorState& state = Cursors();
  HCURSOR shown = state.wait_scopes > 0 ? LoadCursorW(nullptr, IDC_WAIT) : state.current;
  Window* hover = LookupWindow(Input().hover);
  if (!hover || !hover->widget) return;
  int id = CursorId(shown);
  for (const SystemCursor& c : kCursors)
    if (c.id == id) hover->widget->setCursor(c.shape);
}

// System metrics of a 1920 x 1080 screen at 96 dots per inch.
struct Metric {
  int index;
  int value;
};
constexpr Metric kMetrics[] = {
    {SM_CXSCREEN, 1920},
    {SM_CYSCREEN, 1080},
    {SM_CXVSCROLL, 17},
    {SM_CYHSCROLL, 17},
    {SM_CYCAPTION, 23},
    {SM_CXBORDER, 1},
    {SM_CYBORDER, 1},
    {SM_CXDLGFRAME, 3},
    {SM_CYDLGFRAME, 3},
    {SM_CYVTHUMB, 17},
    {SM_CXHTHUMB, 17},
    {SM_CXICON, 32},
    {SM_CYICON, 32},
    {SM_CXCURSOR, 32},
    {SM_CYCURSOR, 32},
    {SM_CYMENU, 20},
    {SM_CYVSCROLL, 17},
    {SM_CXHSCROLL, 17},
    {SM_CXMIN, 136},
    {SM_CYMIN, 39},
    {SM_CXMINTRACK, 136},
    {SM_CYMINTRACK, 39},
    {SM_CXMINIMIZED, 160},
    {SM_CYMINIMIZED, 25},
    {SM_CXSIZE, 36},
    {SM_CYSIZE, 22},
    {SM_CXFRAME, 4},
    {SM_CYFRAME, 4},
    {SM_CXDOUBLECLK, 4},
    {SM_CYDOUBLECLK, 4},
    {SM_CXEDGE, 2},
    {SM_CYEDGE, 2},
    {SM_CXSMICON, 16},
    {SM_CYSMICON, 16},
    {SM_CXDRAG, 4},
    {SM_CYDRAG, 4},
    {SM_CXMENUCHECK, 13},
    {SM_CYMENUCHECK, 13},
    {SM_MOUSEWHEELPRESENT, 1},
};

// Bit 0x80 means held, bit 0x01 is the toggle state. The toggle flips only when a key goes from up
// to down, so auto-repeat leaves it alone: from 0x00, press gives 0x81, a repeat stays 0x81,
// release gives 0x01, the next press 0x80.
void SetKey(int vk, bool down) {
  BYTE& key = Input().keys[vk & 0xFF];
  if (down && !(key & 0x80)) key ^= 0x01;
  key = static_cast<BYTE>(down ? (key | 0x80) : (key & ~0x80));
}

// The last key press taken and the character that came with it, 0 for none. TranslateMessage needs
// this because a MSG has no room for the character.
struct CharacterMemo {
  MSG msg{};
  char16_t character = 0;
};
CharacterMemo& LastKey() {
  static CharacterMemo memo;
  return memo;
}

// The top-level windows in the order they were last activated, the latest first: when the
// active window goes, the one under it in this order takes the activation. Destroyed windows'
// handles are never reused and are dropped as the order changes.
std::vector<HWND>& ActivationOrder() {
  static std::vector<HWND> order;
  return order;
}

void NoteActivated(HWND handle) {
  std::vector<HWND>& order = ActivationOrder();
  // Removing the handle before inserting it keeps it in the list once: with A, B, C in order,
  // activating C gives C, A, B.
  std::erase_if(order, [handle](HWND w) { return w == handle || !IsWindow(w); });
  order.insert(order.begin(), handle);
}

// A top-level window that can take the activation from leaving: shown, enabled and not being
// destroyed.
bool CanTakeActivation(HWND candidate, HWND leaving) {
  Window* window = LookupWindow(candidate);
  return window && candidate != leaving && !window->IsChildStyle() && !window->destroying &&
         IsWindowVisible(candidate) && IsWindowEnabled(candidate);
}

bool IsButtonPress(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      return true;
  }
  return false;
}

}  // namespace

// Moves activation and focus away from a window that is about to stop taking input. Activation
// goes to the owner if it can take it, otherwise to the most recently active window that can.
// Focus inside the window is then dealt with separately, as a child window can hold the focus
// without being the active window.
void HandOverInput(HWND handle) {
  Window* window = LookupWindow(handle);
  if (!window) return;
  // Handlers run by SetActiveWindow may destroy the window; this reference keeps the object
  // readable for the style and parent checks below.
  std::shared_ptr<Window> hold = HoldWindow(window);
  InputState& input = Input();
  if (input.active == handle) {
    HWND next = CanTakeActivation(window->owner, handle) ? window->owner : nullptr;
    if (!next) {
      std::vector<HWND> order = ActivationOrder();
      for (HWND candidate : order)
        if (CanTakeActivation(candidate, handle)) {
          next = candidate;
          break;
        }
    }
    // Without another window the activation ends: WM_ACTIVATE(WA_INACTIVE) and the focus
    // killed, as when the user leaves the program.
    SetActiveWindow(next);
  }
  // Activation may already have moved the focus or destroyed the window, so the rest runs only if
  // the focus is still on the window or inside it.
  if (!IsWindow(handle) || !input.focus || (input.focus != handle && !IsChild(handle, input.focus))) return;
  if (window->IsChildStyle() && window->parent) SetFocus(window->parent);
  // A parent that cannot take it (disabled) leaves the focus with no window.
  if (input.focus && (input.focus == handle || IsChild(handle, input.focus))) SetFocus(nullptr);
}

// Updates the key table as a message is taken, so that a handler asking GetKeyState sees the keys
// as they were for that message. The character is kept only for key presses.
void NoteInputTaken(const MSG& msg, char16_t character) {
  switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      SetKey(static_cast<int>(msg.wParam), true);
      LastKey() = CharacterMemo{msg, character};
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      SetKey(static_cast<int>(msg.wParam), false);
      break;
    default:
      if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST && msg.message != WM_MOUSEWHEEL) {
        // Each mouse message carries the state of all three buttons, so the table is corrected
        // even if a button message went to some other place.
        SetKey(VK_LBUTTON, msg.wParam & MK_LBUTTON);
        SetKey(VK_RBUTTON, msg.wParam & MK_RBUTTON);
        SetKey(VK_MBUTTON, msg.wParam & MK_MBUTTON);
        // The window under the mouse chooses the cursor before it hears the mouse; while the
        // mouse is captured the capturing window's cursor stays.
        if (!Input().capture && msg.hwnd)
          SendMessageW(msg.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(msg.hwnd), MAKELPARAM(HTCLIENT, msg.message));
        // A press in a child window that does not hold the keyboard asks it and its parents
        // whether it activates them (an MDI child comes forward on a press anywhere in it)
        // before the press itself comes; one an open menu takes asks nothing.
        const HWND focus = Input().focus;
        if (!Input().capture && !Input().menu_tracking && IsButtonPress(msg.message) && msg.hwnd &&
            focus != msg.hwnd && !IsChild(msg.hwnd, focus))
          if (Window* window = LookupWindow(msg.hwnd); window && window->IsChildStyle())
            SendMessageW(msg.hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(GetAncestor(msg.hwnd, GA_ROOT)),
                         MAKELPARAM(HTCLIENT, msg.message));
      }
      break;
  }
}

}  // namespace zelvo::ui

using namespace zelvo::ui;

// Returns the window that had the focus on entry, or nullptr when the target is missing, hidden,
// disabled or destroyed on the way. A null handle clears the focus.
HWND SetFocus(HWND handle) {
  InputState& input = Input();
  HWND previous = input.focus;
  if (handle) {
    Window* window = LookupWindow(handle);
    if (!window) return nullptr;
    HWND root = GetAncestor(handle, GA_ROOT);
    // A window being made (a dialog before it is shown) gets the focus when it is activated.
    if (!IsWindowVisible(root)) {
      // Only remembered on the root; input.focus stays as it is and no message is sent.
      LookupWindow(root)->saved_focus = handle;
      return previous;
    }
    if (!IsWindowVisible(handle) || !IsWindowEnabled(handle)) return nullptr;
    // Activation comes first, since SetActiveWindow clears a focus belonging to another root and
    // would undo one set earlier. Its messages may destroy the target, hence the check after it.
    if (root != input.active) SetActiveWindow(root);
    if (!IsWindow(handle)) return nullptr;
  }
  // Also catches a WM_ACTIVATE handler that has already put the focus here, so WM_SETFOCUS is not
  // sent a second time.
  if (handle == input.focus) return previous;
  input.focus = handle;
  if (previous) SendMessageW(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(handle), 0);
  // The WM_KILLFOCUS handler may have moved the focus elsewhere or destroyed the target; in that
  // case it must not be told that it has the focus.
  if (handle && IsWindow(handle) && input.focus == handle)
    SendMessageW(handle, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  return previous;
}

HWND GetFocus() {
  return Input().focus;
}

// Activates the root of the given window, so a child handle activates its top-level window; null
// ends the activation. The order is fixed: the old window hears WA_INACTIVE, a focus outside the
// new root is killed, then the new window hears WA_ACTIVE.
HWND SetActiveWindow(HWND handle) {
  InputState& input = Input();
  HWND previous = input.active;
  if (handle) {
    if (!LookupWindow(handle)) return nullptr;
    handle = GetAncestor(handle, GA_ROOT);
  }
  if (handle == previous) return previous;
  input.active = handle;
  if (handle) NoteActivated(handle);
  if (previous)
    SendMessageW(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(handle));
  // A focus already inside the new root stays. With a null handle any remaining focus is dropped,
  // since no root equals null.
  if (input.focus && GetAncestor(input.focus, GA_ROOT) != handle) {
    HWND lost = input.focus;
    input.focus = nullptr;
    SendMessageW(lost, WM_KILLFOCUS, 0, 0);
  }
  if (handle && IsWindow(handle) && input.active == handle) {
    SendMessageW(handle, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(previous));
    // Looked up again because the WM_ACTIVATE handler may have closed the window or activated
    // another one; the request is made only for the window that is still active.
    if (Window* window = LookupWindow(handle); window && input.active == handle) RequestActivation(window);
  }
  return previous;
}

HWND GetActiveWindow() {
  return Input().active;
}

// A handle with no window leaves the present capture untouched. Setting the same window again
// sends nothing; otherwise the old holder is told who took over.
HWND SetCapture(HWND handle) {
  InputState& input = Input();
  HWND previous = input.capture;
  if (!LookupWindow(handle)) return nullptr;
  if (previous == handle) return previous;
  input.capture = handle;
  if (previous) SendMessageW(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(handle));
  return previous;
}

BOOL ReleaseCapture() {
  InputState& input = Input();
  HWND previous = input.capture;
  if (!previous) return TRUE;
  // Cleared before the message, so a WM_CAPTURECHANGED handler that calls ReleaseCapture again
  // returns at once and does not recurse.
  input.capture = nullptr;
  SendMessageW(previous, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  return Input().capture;
}

SHORT GetKeyState(int virtual_key) {
  BYTE key = Input().keys[virtual_key & 0xFF];
  // The held bit moves to the sign bit, so callers can test for a negative result: 0x81 in the
  // table becomes 0x8001, held and toggled on.
  return static_cast<SHORT>(((key & 0x80) ? 0x8000 : 0) | (key & 0x01));
}

// Reads the same table, so it too changes as messages are taken.
SHORT GetAsyncKeyState(int virtual_key) {
  return GetKeyState(virtual_key);
}

// Queues a character message only if this is the key press last passed to NoteInputTaken, matched
// by window, key and time. Older or made-up key messages, and keys without a character, give
// FALSE.
BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  const CharacterMemo& memo = LastKey();
  if (memo.msg.hwnd != msg->hwnd || memo.msg.wParam != msg->wParam || memo.msg.time != msg->time ||
      memo.character == 0)
    return FALSE;
  UINT message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  MSG character{msg->hwnd, message, memo.character, msg->lParam, msg->time, msg->pt};
  QueuePosted(character);
  return TRUE;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* track) {
  if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT)) return FALSE;
  Window* window = LookupWindow(track->hwndTrack);
  if (!window) return FALSE;
  if (track->dwFlags & TME_CANCEL) {
    if (track->dwFlags & TME_LEAVE) window->track_leave = false;
    return TRUE;
  }
  if (!(track->dwFlags & TME_LEAVE)) return TRUE;
  if (Input().hover != track->hwndTrack) {
    // The mouse is not over the window, so there is no later leave to wait for; the message is
    // posted right away and track_leave stays as it was.
    PostMessageW(track->hwndTrack, WM_MOUSELEAVE, 0, 0);
    return TRUE;
  }
  window->track_leave = true;
  return TRUE;
}

UINT GetDoubleClickTime() {
  return 500;
}

BOOL GetCursorPos(POINT* point) {
  if (!point) return FALSE;
  *point = Input().cursor_pos;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  Input().cursor_pos = POINT{x, y};
  return TRUE;
}

// Handles only the numbered system cursors; a module instance or a string name gives nullptr.
// IDC_WAIT, 32514, is at index 2, so its handle is the address of cursor_tags[2], and CursorId
// turns that back into 32514.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  if (instance || !IS_INTRESOURCE(name)) return nullptr;
  auto id = static_cast<int>(reinterpret_cast<uintptr_t>(name));
  for (size_t i = 0; i < std::size(kCursors); ++i)
    if (kCursors[i].id == id) return reinterpret_cast<HCURSOR>(&cursor_tags[i]);
  return nullptr;
}

int CursorId(HCURSOR cursor) {
  auto* tag = reinterpret_cast<char*>(cursor);
  if (tag < cursor_tags || tag >= cursor_tags + std::size(cursor_tags)) return 0;
  return kCursors[tag - cursor_tags].id;
}

// During a wait scope the new cursor is stored but the wait cursor stays on screen. The return
// value is the stored cursor, whereas GetCursor reports the one shown.
HCURSOR SetCursor(HCURSOR cursor) {
  CursorState& state = Cursors();
  HCURSOR previous = state.current;
  state.current = cursor;
  ApplyCursor();
  return previous;
}

HCURSOR GetCursor() {
  CursorState& state = Cursors();
  return state.wait_scopes > 0 ? LoadCursorW(nullptr, IDC_WAIT) : state.current;
}

// previous_ is read before the count rises, so the outermost scope saves the real cursor. A nested
// one saves the wait cursor and puts that back, then the outer scope restores the original; scopes
// must therefore end in reverse order.
WaitCursorScope::WaitCursorScope() : previous_(GetCursor()) {
  ++Cursors().wait_scopes;
  ApplyCursor();
}

WaitCursorScope::~WaitCursorScope() {
  --Cursors().wait_scopes;
  // This replaces any cursor set by SetCursor while the scope was open.
  Cursors().current = previous_;
  ApplyCursor();
}

// The bitmap is ignored. A width or height of zero or less becomes the border width, 1, or 16
// pixels.
BOOL CreateCaret(HWND window, HBITMAP, int width, int height) {
  if (!LookupWindow(window)) return FALSE;
  // The old bar must come off while its owner, position and size are still stored, because the
  // toggle inverts exactly that rectangle.
  DestroyCaret();
  CaretState& caret = Caret();
  caret.owner = window;
  caret.width = width > 0 ? width : GetSystemMetrics(SM_CXBORDER);
  caret.height = height > 0 ? height : 16;
  caret.pos = POINT{0, 0};
  caret.hide_count = 1;
  caret.drawn = false;
  return TRUE;
}

BOOL DestroyCaret() {
  CaretState& caret = Caret();
  if (!caret.owner) return FALSE;
  if (caret.drawn) ToggleCaret();
  caret = CaretState{};
  return TRUE;
}

BOOL SetCaretPos(int x, int y) {
  CaretState& caret = Caret();
  if (!caret.owner) return FALSE;
  bool drawn = caret.drawn;
  // Taken off at the old position and drawn again at the new one. Changing pos while the bar is on
  // would leave the old bar behind.
  if (drawn) ToggleCaret();
  caret.pos = POINT{x, y};
  if (drawn) ToggleCaret();
  return TRUE;
}

BOOL GetCaretPos(POINT* point) {
  if (!point) return FALSE;
  *point = Caret().pos;
  return TRUE;
}

BOOL ShowCaret(HWND window) {
  CaretState& caret = Caret();
  // A null window stands for whichever window owns the caret. Refusing at zero keeps the count
  // from going negative.
  if (!caret.owner || (window && window != caret.owner) || caret.hide_count == 0) return FALSE;
  --caret.hide_count;
  UpdateCaret();
  return TRUE;
}

BOOL HideCaret(HWND window) {
  CaretState& caret = Caret();
  if (!caret.owner || (window && window != caret.owner)) return FALSE;
  ++caret.hide_count;
  UpdateCaret();
  return TRUE;
}

namespace zelvo::ui {
// Call with true before painting and false after, in pairs. Sharing hide_count means a caret the
// program has hidden itself stays hidden when painting ends.
void HideCaretForPaint(HWND window, bool hide) {
  CaretState& caret = Caret();
  if (!caret.owner || caret.owner != window) return;
  caret.hide_count += hide ? 1 : -1;
  UpdateCaret();
}
}  // namespace zelvo::ui

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CXMAXTRACK:
      return ScreenArea(false).width();
    case SM_CYSCREEN:
    case SM_CYMAXTRACK:
      return ScreenArea(false).height();
    case SM_CYFULLSCREEN:
      // Screen height less the caption: 1080 - 23 = 1057 on a screen 1080 high.
      return ScreenArea(false).height() - GetSystemMetrics(SM_CYCAPTION);
    case SM_CXMAXIMIZED:
      return ScreenArea(true).width();
    case SM_CYMAXIMIZED:
      return ScreenArea(true).height();
  }
  for (const Metric& m : kMetrics)
    if (m.index == index) return m.value;
  return 0;
}

namespace {
// The desktop's font of 8 points at 96 dots per inch.
LOGFONTW DesktopFont(LONG weight) {
  LOGFONTW font{};
  // Negative means character height without internal leading: 8 points * 96 / 72 = 10.67, rounded
  // to 11.
  font.lfHeight = -11;
  font.lfWeight = weight;
  font.lfCharSet = 1;  // DEFAULT_CHARSET
  std::u16string_view face = u"Tahoma";
  // Copies six characters without a terminator; the zeroed structure supplies it.
  std::copy(face.begin(), face.end(), font.lfFaceName);
  return font;
}
}  // namespace

BOOL SystemParametersInfoW(UINT action, UINT, void* param, UINT) {
  if (!param) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  switch (action) {
    case SPI_GETWORKAREA: {
      // QRect's right and bottom are the last pixels inside, while RECT's lie one past them. A
      // width of 1920 from 0 has right() 1919, so RECT gets 1920.
      QRect work = ScreenArea(true);
      *static_cast<RECT*>(param) = RECT{work.left(), work.top(), work.right() + 1, work.bottom() + 1};
      return TRUE;
    }
    case SPI_GETWHEELSCROLLLINES:
      *static_cast<UINT*>(param) = 3;
      return TRUE;
    case SPI_GETICONTITLELOGFONT:
      *static_cast<LOGFONTW*>(param) = DesktopFont(400);
      return TRUE;
    case SPI_GETNONCLIENTMETRICS: {
      auto* metrics = static_cast<NONCLIENTMETRICSW*>(param);
      // Callers built for older systems pass the size without the last field.
      const UINT size = metrics->cbSize;
      // Any other size ends in the shared failure below with nothing written to the caller's
      // structure.
      if (size != sizeof(NONCLIENTMETRICSW) && size != offsetof(NONCLIENTMETRICSW, iPaddedBorderWidth)) break;
      NONCLIENTMETRICSW values{};
      values.cbSize = size;
      values.iBorderWidth = 1;
      values.iScrollWidth = GetSystemMetrics(SM_CXVSCROLL);
      values.iScrollHeight = GetSystemMetrics(SM_CYHSCROLL);
      values.iCaptionWidth = GetSystemMetrics(SM_CXSIZE);
      values.iCaptionHeight = GetSystemMetrics(SM_CYSIZE);
      values.lfCaptionFont = DesktopFont(700);
      values.iSmCaptionWidth = 17;
      values.iSmCaptionHeight = 17;
      values.lfSmCaptionFont = DesktopFont(700);
      values.iMenuWidth = 18;
      values.iMenuHeight = GetSystemMetrics(SM_CYMENU) - 1;
      values.lfMenuFont = DesktopFont(400);
      values.lfStatusFont = DesktopFont(400);
      values.lfMessageFont = DesktopFont(400);
      // Copies only as many bytes as the caller declared, so the shorter structure is not written
      // past its end.
      std::memcpy(metrics, &values, size);
      return TRUE;
    }
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}


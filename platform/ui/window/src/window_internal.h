// The window layer's records: classes, windows, the handle table, the thread's queue and the
// layer's own input state; and the Qt widget that shows a window.
#pragma once

#include <QImage>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/window.h"

class QPainter;

namespace zelvo::ui {

struct Window;

/// Builds the Qt widget of a window of a class the layer provides (controls); null gives the
/// plain widget that shows the window's image.
using WidgetFactory = std::function<QWidget*(Window* window, QWidget* parent)>;

struct WindowClass {
  std::u16string name;
  std::u16string folded;  // for lookups without regard to case
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int wnd_extra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON icon_small = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::vector<BYTE> class_extra;
  int windows = 0;
  WidgetFactory widget_factory;  // classes the layer provides
};

/// Extra state a window of a class the layer provides keeps (controls derive from it).
struct WindowExtension {
  virtual ~WindowExtension() = default;
  /// True for a control over a Qt widget that draws its own borders and scroll bars.
  virtual bool DrawsOwnFrame() const { return false; }
  /// True for a control whose borders lie outside its client area but whose scroll bars are its
  /// widget's own, inside the client area: WS_VSCROLL and WS_HSCROLL take nothing from it.
  virtual bool ScrollsInsideClient() const { return false; }
};

struct Window {
  HWND handle = nullptr;
  std::weak_ptr<Window> self;
  WindowClass* cls = nullptr;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD ex_style = 0;
  HWND parent = nullptr;  // null for a top-level window
  HWND owner = nullptr;
  LONG_PTR id = 0;
  LONG_PTR user_data = 0;
  HINSTANCE instance = nullptr;
  HMENU menu = nullptr;
  HFONT font = nullptr;
  HICON icon_big = nullptr;    // WM_SETICON
  HICON icon_small = nullptr;
  std::vector<BYTE> extra;
  std::u16string text;
  /// Place in the parent's client area (a top-level window: on the screen), frame included.
  QRect rect;
  /// What the layer draws around the client area (borders, scroll bars): see FrameOf.
  QMargins frame;
  std::vector<HWND> children;  // creation order
  QImage surface;              // the client area's pixels; null until first used (Surface)
  QRegion invalid;             // client coordinates
  bool erase_pending = false;
  bool destroying = false;
  HWND saved_focus = nullptr;  // a top-level window's focus while it is hidden or inactive
  bool track_leave = false;    // TrackMouseEvent(TME_LEAVE) is armed
  // SB_HORZ, SB_VERT: a bar's range is 0 .. 100 until it is set, as on the platform.
  SCROLLINFO scroll[2]{{sizeof(SCROLLINFO), 0, 0, 100, 0, 0, 0}, {sizeof(SCROLLINFO), 0, 0, 100, 0, 0, 0}};
  int thumb_tracking = -1;     // the bar whose thumb is dragged (its nTrackPos is shown)
  UINT scroll_disabled[2]{};   // ESB_* of each bar
  QPointer<QWidget> widget;
  std::unique_ptr<WindowExtension> extension;
  // A dialog's widget shows the dialog's font (lends_font), so that the controls of its
  // template take it from their parent as they are made, as Qt widgets do: setting a font on
  // a finished widget costs more (a combo box builds its whole list for it). item_next marks
  // the next child made as such a control.
  bool lends_font = false;
  bool item_next = false;
  bool font_item = false;  // made as a control of its parent's dialog template
  bool font_lent = false;  // the widget shows the font WM_SETFONT gave by taking its parent's
  // The restored place of a maximised or minimised window (rect while it is neither), and
  // whether a minimised window comes back maximised (WPF_RESTORETOMAXIMIZED).
  QRect normal;
  bool restore_maximized = false;
  // A test stands in for a window manager (SyntheticManagerPlace, SyntheticManagerState): the
  // layer follows this window's widget even where there is no manager.
  bool stand_in_manager = false;
  // The track sizes WM_GETMINMAXINFO last answered (invalid until asked).
  QSize min_track{-1, -1};
  QSize max_track{-1, -1};

  ~Window();
  bool IsChildStyle() const { return (style & WS_CHILD) != 0; }
};

/// The window of a handle; null for a stale or unknown one. Valid while the window is in the
/// table (until its WM_NCDESTROY).
Window* LookupWindow(HWND handle);
/// Keeps a window's record alive across a call into its procedure.
std::shared_ptr<Window> HoldWindow(Window* window);
/// Every live window, in creation order.
std::vector<HWND> AllWindows();

/// Registers a class the layer provides (global, case-insensitive name).
ATOM RegisterBuiltinClass(const std::u16string& name, UINT style, WNDPROC proc, HBRUSH background,
                          WidgetFactory factory);
WindowClass* FindClass(std::u16string_view name);
/// Registers the classes the layer provides: the controls and the dialog class (once).
void EnsureControlClasses();
void EnsureDialogClass();

/// The layer's own input state.
struct InputState {
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  POINT cursor_pos{0, 0};  // screen
  HWND hover = nullptr;    // the window the mouse is over
  // The last button press, for double clicks.
  HWND last_down_window = nullptr;
  UINT last_down_message = 0;
  DWORD last_down_time = 0;
  POINT last_down_pos{0, 0};
  BYTE keys[256] = {};  // 0x80 down, 0x01 toggled
  // A menu's loop tracks the mouse: a press is the menu's (outside its popups it closes them),
  // and the window under it is not asked to activate.
  bool menu_tracking = false;
};
InputState& Input();
/// A window stops being shown (hidden, or about to be destroyed): when it is the active window
/// the activation goes to its owner, else to the window that was active before it, else to
/// none; when the focus is in it, the focus goes to its parent (none for a top-level window),
/// so that typing keeps a place to go.
void HandOverInput(HWND window);

/// Milliseconds since the layer started.
DWORD NowMs();

/// Screen position of a window's client origin.
QPoint ClientOrigin(const Window* window);
/// The client area's place in the window (the frame's left and top) and its size.
inline QPoint ClientOffset(const Window* window) {
  return QPoint(window->frame.left(), window->frame.top());
}
QSize ClientSize(const Window* window);

/// The frame a window's styles ask for: borders of a child and scroll bars, for windows whose
/// widget is the layer's plain one (controls draw their own).
QMargins FrameOf(const Window* window);
/// Takes the frame the styles now ask for: the image follows the client size, the children's
/// widgets the client origin, and WM_SIZE tells a changed client size.
void UpdateFrame(Window* window);
/// The hit-test code of a point of the window (window coordinates).
WPARAM NonClientHit(const Window* window, QPoint point);
/// Draws the frame (borders and scroll bars) with a painter over the window's widget.
void PaintNonClient(const Window* window, QPainter& painter);
/// Draws a child's borders alone (WS_BORDER, WS_EX_CLIENTEDGE) at the edges of its window.
void PaintBorders(const Window* window, QPainter& painter);
/// DefWindowProc's WM_NCLBUTTONDOWN: a press on a scroll bar (hit HTVSCROLL or HTHSCROLL, lparam
/// the screen point) tracks it until the button comes up; false for other hits.
bool DefNonClientButton(HWND window, WPARAM hit, LPARAM lparam);
/// Places a window's widget in its parent's widget (the parent's client origin counted).
void SyncWidgetGeometry(Window* window);
/// Gives a new window's widget the font it would have had in a parent that lends none: a
/// window made in a dialog that lends its font keeps the application's font unless it is a
/// control of the dialog's template (font_lent then tells that it shows the dialog's font).
void SettleLentFont(Window* window);

/// How queued input finds its window as it is taken: kMouse from the window the mouse was over
/// (msg.hwnd) and the screen point (msg.pt), going to the capture window when there is one;
/// kWheel to the focus window, else msg.hwnd; kKey to the focus window, else the active one.
enum class InputKind { kReady, kMouse, kWheel, kKey };
/// Queues input; character is what a key makes, for TranslateMessage.
void QueueInput(const MSG& msg, InputKind kind, char16_t character = 0);
/// Queues a posted message (the characters TranslateMessage makes).
void QueuePosted(const MSG& msg);
/// Gives queued input its window and coordinates; false drops it.
bool ResolveInput(InputKind kind, MSG* msg);
/// Ends any painter that holds the window's image, before the image is replaced or read.
void EndSurfacePainting(Window* window);
/// Shows what changed in the image on the screen (client coordinates).
void ShowSurface(Window* window, const QRect& area);
/// Tells the screen repaint watcher (WatchScreenRepaints) what a paint event of the window's
/// widget repaints.
void ReportScreenRepaint(HWND window, const QRegion& area);
/// Makes the image match the client size, keeping the pixels that stay.
void ResizeSurface(Window* window);
/// The window's image, made white at the client size when it is first used: most controls'
/// widgets paint themselves and never draw into theirs.
QImage& Surface(Window* window);

/// BeginPaint takes the caret off the window it paints (hide true); EndPaint puts it back.
void HideCaretForPaint(HWND window, bool hide);
/// Called as a queued message is taken: the key state follows the messages taken.
void NoteInputTaken(const MSG& msg, char16_t character);

/// Depth of procedure calls in progress; widgets of destroyed windows are deleted at depth 0.
int DispatchDepth();
void DeleteWidgetLater(QWidget* widget);
/// True once EndGuiApplication ran: the libraries' clean-ups are done, and a window destroyed
/// afterwards (by a static object as the process ends) leaves its widgets alone, neither hidden
/// nor deleted, since an embedded web view can no longer reach its ended engine.
bool GuiApplicationEnded();
void DeletePendingWidgets();

/// Drops the queued messages and timers of a window that is being destroyed.
void ForgetWindowMessages(HWND window);

/// The depth of modal loops running now (dialogs, boxes and menus).
int& Depth();
/// Forgets the responders of menu loops (ClearModalResponders).
void ClearMenuResponders();

/// The plain widget that shows a window's image and turns Qt's input into messages.
QWidget* CreateWindowWidget(Window* window, QWidget* parent);

/// How PlaceWindow (SetWindowPos's work) tells the change: the WM_SIZE kind, whether the state
/// changed (WM_SIZE goes even when the size stayed), and whether the widget is put at the new
/// place (not when the place came from the widget, as the window manager set it, unless
/// WM_WINDOWPOSCHANGING changed it).
struct Placing {
  WPARAM size_kind = SIZE_RESTORED;
  bool state_changed = false;
  bool move_widget = true;
};
BOOL PlaceWindow(HWND handle, HWND insert_after, int x, int y, int width, int height, UINT flags,
                 const Placing& placing);

// Top-level windows and the window manager (window_manager.cpp).

/// True when a window system shows the windows (Qt's X platform), false offscreen: only then
/// are window states, activation and the screen's size asked of it.
bool HasWindowManager();
/// The primary screen (work false) or its available area (work true) under a window manager;
/// the fixed 1920 x 1080 screen (less 40 for the task bar) otherwise.
QRect ScreenArea(bool work);
/// Where a top-level window's own rectangle may lie for the whole window to show: the work area,
/// less the frame a window manager puts around a decorated window (the caption and edges of a
/// sizable window, from the layer's metrics: the manager tells its frame only once the window
/// is shown).
QRect PlaceableArea(const Window* window);
/// Qt's flags for a top-level window's widget: decorated with its caption's boxes, or a popup
/// the manager leaves alone.
Qt::WindowFlags TopLevelFlags(const Window* window);
/// The defaults of WM_GETMINMAXINFO for the window, as it answers them.
MINMAXINFO AskMinMaxInfo(Window* window);
/// A top-level window's text as its title for the window manager.
void ShowTitle(Window* window);
/// Before a top-level window's widget is shown: its owner, modality, state and size limits.
void PrepareTopLevelShow(Window* window);
/// Lets the widget of a top-level window take the size the layer gives it.
void AllowWidgetSize(Window* window, QSize size);
/// Asks the window manager to give the window the keyboard (not while the layer follows an
/// activation the manager made).
void RequestActivation(Window* window);
/// ShowWindow's state commands: the window becomes maximised, minimised or restored.
void ApplyShowCommand(Window* window, int command);
/// Qt reports a changed geometry, state or activation of a top-level widget; the layer follows
/// it when the queue is next looked at (FollowWindowManager), not inside Qt's event.
void NoteNativeChange(HWND window);
void FollowWindowManager();
/// Whether the top-level window of window shows its focus cues: the keyboard has moved the focus
/// in it (Qt's keyboard-focus-change state of the window, which its styles read too).
bool FocusCuesShown(HWND window);
/// From now on the top-level window of window shows its focus cues; the window with the focus
/// is drawn again with its cue.
void ShowFocusCues(HWND window);

}  // namespace zelvo::ui

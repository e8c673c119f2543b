// The Qt widget of a window: shows the window's image and turns Qt's mouse and keyboard events
// into queued messages, with the layer's own double clicks, capture and focus.
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cstdlib>

#include "platform/ui/window/src/window_input.h"
#include "platform/ui/window/src/window_internal.h"

namespace zelvo::ui {
namespace {

struct KeyMapping {
  int qt;
  int vk;
};
constexpr KeyMapping kKeys[] = {
    {Qt::Key_Backspace, VK_BACK},    {Qt::Key_Tab, VK_TAB},       {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Return, VK_RETURN},     {Qt::Key_Enter, VK_RETURN},  {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL},   {Qt::Key_Alt, VK_MENU},      {Qt::Key_Pause, VK_PAUSE},
    {Qt::Key_CapsLock, VK_CAPITAL},  {Qt::Key_Escape, VK_ESCAPE}, {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, VK_PRIOR},      {Qt::Key_PageDown, VK_NEXT}, {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME},         {Qt::Key_Left, VK_LEFT},     {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},       {Qt::Key_Down, VK_DOWN},     {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},     {Qt::Key_Help, VK_HELP},     {Qt::Key_Menu, VK_APPS},
    {Qt::Key_Asterisk, VK_MULTIPLY}, {Qt::Key_Plus, VK_ADD},      {Qt::Key_Minus, VK_SUBTRACT},
    {Qt::Key_Slash, VK_DIVIDE},
};

WPARAM KeysOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  WPARAM keys = 0;
  if (buttons & Qt::LeftButton) keys |= MK_LBUTTON;
  if (buttons & Qt::RightButton) keys |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) keys |= MK_MBUTTON;
  if (modifiers & Qt::ShiftModifier) keys |= MK_SHIFT;
  if (modifiers & Qt::ControlModifier) keys |= MK_CONTROL;
  return keys;
}

UINT DownMessage(Qt::MouseButton button) {
  switch (button) {
    case Qt::RightButton:
      return WM_RBUTTONDOWN;
    case Qt::MiddleButton:
      return WM_MBUTTONDOWN;
    default:
      return WM_LBUTTONDOWN;
  }
}

LPARAM PackPoint(QPoint p) {
  return MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(p.x())),
                    static_cast<WORD>(static_cast<SHORT>(p.y())));
}

class WindowWidget final : public QWidget {
 public:
  WindowWidget(HWND handle, QWidget* parent) : QWidget(parent), handle_(handle) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    Window* window = LookupWindow(handle_);
    if (!window) return;
    QPainter painter(this);
    QPoint offset = ClientOffset(window);
    QRect client(offset, ClientSize(window));
    const QImage& surface = Surface(window);
    QRect kept(offset, surface.size());
    QRect shown = event->rect() & client & kept;
    if (!shown.isEmpty()) painter.drawImage(shown, surface, shown.translated(-offset));
    // Past the image the window kept (a window larger than the screen) it shows white.
    for (const QRect& part : QRegion(event->rect() & client) - kept) painter.fillRect(part, Qt::white);
    if (!window->frame.isNull()) PaintNonClient(window, painter);
    ReportScreenRepaint(handle_, (event->region() & client).translated(-offset));
  }
  void mousePressEvent(QMouseEvent* event) override { Mouse(event, true); }
  void mouseDoubleClickEvent(QMouseEvent* event) override { Mouse(event, true); }
  void mouseReleaseEvent(QMouseEvent* event) override { Mouse(event, false); }
  void mouseMoveEvent(QMouseEvent* event) override {
    Queue(WM_MOUSEMOVE, event->position().toPoint(), KeysOf(event->buttons(), event->modifiers()));
  }
  void wheelEvent(QWheelEvent* event) override {
    QueueWheel(handle_, ToClient(event->position().toPoint()), event->angleDelta().y(),
               KeysOf(event->buttons(), event->modifiers()));
  }
  void leaveEvent(QEvent*) override { QueueLeave(handle_); }
  void keyPressEvent(QKeyEvent* event) override { QueueKeyEvent(*event); }
  void keyReleaseEvent(QKeyEvent* event) override { QueueKeyEvent(*event); }
  bool focusNextPrevChild(bool) override { return false; }  // Tab is a key like any other
  // A top-level widget's place, state and activation may change under the window manager or
  // the user: the layer follows when its queue is next looked at.
  void resizeEvent(QResizeEvent*) override { NoteIfTopLevel(); }
  void moveEvent(QMoveEvent*) override { NoteIfTopLevel(); }
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::WindowStateChange || event->type() == QEvent::ActivationChange) NoteIfTopLevel();
    QWidget::changeEvent(event);
  }
  void closeEvent(QCloseEvent* event) override {
    // The close box asks the window's procedure; the window goes only if it says so.
    event->ignore();
    PostMessageW(handle_, WM_SYSCOMMAND, SC_CLOSE, 0);
  }

 private:
  void NoteIfTopLevel() {
    if (isWindow()) NoteNativeChange(handle_);
  }
  void Mouse(QMouseEvent* event, bool down) {
    UINT message = DownMessage(event->button()) + (down ? 0 : 1);
    Queue(message, event->position().toPoint(), KeysOf(event->buttons(), event->modifiers()));
  }
  QPoint ToClient(QPoint point) const {
    Window* window = LookupWindow(handle_);
    return window ? point - ClientOffset(window) : point;
  }
  // A point on the frame makes a non-client message (the left button's and moves), unless the
  // mouse is captured: the capture window takes it in client coordinates.
  void Queue(UINT message, QPoint point, WPARAM keys) {
    Window* window = LookupWindow(handle_);
    if (!window) return;
    WPARAM hit = window->frame.isNull() || Input().capture ? HTCLIENT : NonClientHit(window, point);
    if (hit == HTCLIENT) {
      QueueMouse(handle_, message, point - ClientOffset(window), keys);
      return;
    }
    if (message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP)
      QueueNonClientMouse(handle_, message - WM_MOUSEMOVE + WM_NCMOUSEMOVE, point - ClientOffset(window), hit);
  }

  HWND handle_;
};

}  // namespace

bool& ForwardingInput() {
  static bool forwarding = false;
  return forwarding;
}

ModalInput::ModalInput() : forwarding_(ForwardingInput()) {
  ForwardingInput() = false;
  if (GetCapture()) ReleaseCapture();
}

ModalInput::~ModalInput() {
  ForwardingInput() = forwarding_;
}

namespace {

// Before a key the user pressed is queued: a modifier (Shift, Ctrl, Alt) the thread counts as
// held that the key comes without was released where the layer did not hear it (Qt gives no
// key events to a window a modal one blocks: the Alt of Alt+Enter whose Enter opened a
// dialog), and its release is queued first, so that the next key is not taken as Alt+key.
// Keys a program posts (not spontaneous) keep the state they are given.
void NoteHeldModifiers(const QKeyEvent& event) {
  if (!event.spontaneous() || event.type() != QEvent::KeyPress) return;
  struct Held {
    Qt::KeyboardModifier modifier;
    int qt_key;
    int virtual_key;
  };
  static constexpr Held kHeld[] = {{Qt::ShiftModifier, Qt::Key_Shift, VK_SHIFT},
                                   {Qt::ControlModifier, Qt::Key_Control, VK_CONTROL},
                                   {Qt::AltModifier, Qt::Key_Alt, VK_MENU}};
  for (const Held& held : kHeld) {
    if (event.key() != held.qt_key && !(event.modifiers() & held.modifier) && GetKeyState(held.virtual_key) < 0)
      QueueKey(held.virtual_key, false, false, held.virtual_key == VK_MENU, QString());
  }
}

}  // namespace

void QueueKeyEvent(const QKeyEvent& event) {
  NoteHeldModifiers(event);
  QueueKey(VirtualKeyOf(event.key()), event.type() == QEvent::KeyPress, event.isAutoRepeat(),
           (event.modifiers() & Qt::AltModifier) != 0, event.text());
}

int VirtualKeyOf(int qt_key) {
  if ((qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9) || (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z))
    return qt_key;
  if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F24) return VK_F1 + (qt_key - Qt::Key_F1);
  for (const KeyMapping& k : kKeys)
    if (k.qt == qt_key) return k.vk;
  return 0;
}

int QtKeyOf(int virtual_key) {
  if ((virtual_key >= '0' && virtual_key <= '9') || (virtual_key >= 'A' && virtual_key <= 'Z'))
    return virtual_key;
  if (virtual_key >= VK_F1 && virtual_key <= VK_F1 + 23) return Qt::Key_F1 + (virtual_key - VK_F1);
  for (const KeyMapping& k : kKeys)
    if (k.vk == virtual_key) return k.qt;
  return Qt::Key_unknown;
}

namespace {
// Notes where the mouse is now, and tells the window it was over that it left; false when
// the input is not to be queued.
bool NoteMouseAt(HWND source, QPoint local) {
  if (ForwardingInput()) return false;
  Window* window = LookupWindow(source);
  if (!window) return false;
  InputState& input = Input();
  QPoint screen = ClientOrigin(window) + local;
  input.cursor_pos = POINT{screen.x(), screen.y()};
  if (input.hover != source) {
    if (Window* left = LookupWindow(input.hover); left && left->track_leave) {
      left->track_leave = false;
      QueueInput(MSG{input.hover, WM_MOUSELEAVE, 0, 0, NowMs(), input.cursor_pos}, InputKind::kReady);
    }
    input.hover = source;
  }
  return true;
}
}  // namespace

void QueueMouse(HWND source, UINT message, QPoint local, WPARAM keys) {
  if (!NoteMouseAt(source, local)) return;
  QueueInput(MSG{source, message, keys, 0, NowMs(), Input().cursor_pos}, InputKind::kMouse);
}

void QueueNonClientMouse(HWND source, UINT message, QPoint local, WPARAM hit) {
  if (!NoteMouseAt(source, local)) return;
  POINT at = Input().cursor_pos;
  QueueInput(MSG{source, message, hit, PackPoint(QPoint(at.x, at.y)), NowMs(), at}, InputKind::kMouse);
}

void QueueWheel(HWND source, QPoint local, int delta, WPARAM keys) {
  if (ForwardingInput()) return;
  Window* window = LookupWindow(source);
  if (!window) return;
  InputState& input = Input();
  QPoint screen = ClientOrigin(window) + local;
  input.cursor_pos = POINT{screen.x(), screen.y()};
  QueueInput(MSG{source, WM_MOUSEWHEEL,
                 MAKEWPARAM(static_cast<WORD>(keys), static_cast<WORD>(static_cast<SHORT>(delta))),
                 PackPoint(screen), NowMs(), input.cursor_pos},
             InputKind::kWheel);
}

void QueueLeave(HWND source) {
  InputState& input = Input();
  if (input.hover != source) return;
  input.hover = nullptr;
  if (Window* window = LookupWindow(source); window && window->track_leave) {
    window->track_leave = false;
    QueueInput(MSG{source, WM_MOUSELEAVE, 0, 0, NowMs(), input.cursor_pos}, InputKind::kReady);
  }
}

void QueueKey(int virtual_key, bool down, bool repeat, bool alt, QStringView text) {
  if (ForwardingInput()) return;
  const char16_t character = text.isEmpty() ? 0 : text[0].unicode();
  // The second half of a surrogate pair follows as a character without a key of its own.
  if (down && text.size() == 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate()) {
    QueueKey(virtual_key, down, repeat, alt, text.first(1));
    QueueKey(0, down, false, alt, text.sliced(1));
    return;
  }
  if (!virtual_key) {
    if (!down || !character) return;
    virtual_key = 0xE5;  // VK_PROCESSKEY: a character without a key of its own
  }
  bool system = alt || virtual_key == VK_F10;
  UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  DWORD lparam = 1;
  if (alt) lparam |= 1u << 29;
  if (repeat || !down) lparam |= 1u << 30;
  if (!down) lparam |= 1u << 31;
  // Control characters come from Qt as their codes (Ctrl+A is 1), as the platform makes them.
  QueueInput(MSG{nullptr, message, static_cast<WPARAM>(virtual_key), static_cast<LPARAM>(lparam), NowMs(),
                 Input().cursor_pos},
             InputKind::kKey, down ? character : 0);
}

bool ResolveInput(InputKind kind, MSG* msg) {
  InputState& input = Input();
  if (kind == InputKind::kKey) {
    msg->hwnd = input.focus ? input.focus : input.active;
    return msg->hwnd != nullptr;
  }
  if (kind == InputKind::kWheel) {
    if (input.focus) msg->hwnd = input.focus;
    return true;
  }
  if (kind != InputKind::kMouse) return true;
  HWND target = msg->hwnd;
  Window* window = LookupWindow(target);
  if (Window* captured = LookupWindow(input.capture)) {
    target = input.capture;
    window = captured;
  } else if (!window || !IsWindowEnabled(target)) {
    return false;
  }
  QPoint screen(msg->pt.x, msg->pt.y);
  QPoint client = screen - ClientOrigin(window);
  UINT message = msg->message;
  bool non_client = message >= WM_NCMOUSEMOVE && message <= WM_NCLBUTTONDBLCLK;
  bool is_down = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN ||
                 message == WM_NCLBUTTONDOWN;
  if (is_down) {
    bool near = std::abs(screen.x() - input.last_down_pos.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                std::abs(screen.y() - input.last_down_pos.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
    bool is_double = input.last_down_window == target && input.last_down_message == message && near &&
                     msg->time - input.last_down_time <= GetDoubleClickTime() &&
                     (window->cls->style & CS_DBLCLKS);
    if (is_double) {
      message += 2;                      // WM_xBUTTONDBLCLK
      input.last_down_window = nullptr;  // a third press starts anew
    } else {
      input.last_down_window = target;
      input.last_down_message = message;
      input.last_down_time = msg->time;
      input.last_down_pos = msg->pt;
    }
  }
  msg->hwnd = target;
  msg->message = message;
  msg->lParam = PackPoint(non_client ? screen : client);
  return true;
}

QWidget* CreateWindowWidget(Window* window, QWidget* parent) {
  auto* widget = new WindowWidget(window->handle, parent);
  if (!parent) {
    widget->setWindowFlags(TopLevelFlags(window));
    // Activation is the layer's own; Qt is not asked to raise or activate.
    widget->setAttribute(Qt::WA_ShowWithoutActivating);
  }
  return widget;
}

}  // namespace zelvo::ui

// Synthetic input: Qt events posted to the windows' widgets, so they take the path a user's do.
#include "platform/ui/synthetic_input.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include "platform/ui/window/src/window_input.h"
#include "platform/ui/window/src/window_internal.h"

using namespace zelvo::ui;

namespace {

// Turns platform-style mouse, wheel, key and close calls into Qt events and posts them to a
// window's widget, so nothing is handled until Qt's event loop next runs. Mouse calls share one
// set of held buttons, changed as a press or release is posted. Key calls go to the window with
// the focus, or else the active one, and PressKey adds the modifier keys around the key. The two
// manager calls change the widget directly instead of posting. Calls that find no widget post
// nothing.
Qt::MouseButtons& HeldButtons() {
  static Qt::MouseButtons held;
  return held;
}

// Any other value counts as the left button.
Qt::MouseButton ButtonOf(int button) {
  switch (button) {
    case VK_RBUTTON:
      return Qt::RightButton;
    case VK_MBUTTON:
      return Qt::MiddleButton;
    default:
      return Qt::LeftButton;
  }
}

Qt::KeyboardModifiers ModifiersOf(WPARAM keys) {
  Qt::KeyboardModifiers modifiers;
  if (keys & MK_SHIFT) modifiers |= Qt::ShiftModifier;
  if (keys & MK_CONTROL) modifiers |= Qt::ControlModifier;
  if (keys & MK_ALT) modifiers |= Qt::AltModifier;
  return modifiers;
}

// Takes x and y in client coordinates. The held buttons are read now, not at delivery, so each
// queued event keeps the state of its own moment.
void PostMouse(HWND handle, QEvent::Type type, int x, int y, Qt::MouseButton button, WPARAM keys) {
  Window* window = LookupWindow(handle);
  if (!window || !window->widget) return;
  // The client area may start inside the widget: with an offset of (4, 20), client point (10, 10)
  // is widget point (14, 30).
  QPointF local = QPointF(x, y) + QPointF(ClientOffset(window));
  QPointF global = QPointF(ClientOrigin(window)) + QPointF(x, y);
  // Qt owns a posted event and deletes it after delivery.
  QCoreApplication::postEvent(window->widget,
                              new QMouseEvent(type, local, global, button, HeldButtons(), ModifiersOf(keys)));
}

QWidget* KeyboardWidget() {
  InputState& input = Input();
  Window* window = LookupWindow(input.focus ? input.focus : input.active);
  return window ? window->widget.data() : nullptr;
}

// character and second the text the key makes: second is the other half of a character
// outside the basic plane, which a key makes whole.
void PostKey(QWidget* widget, bool down, int qt_key, Qt::KeyboardModifiers modifiers, char16_t character,
             char16_t second = 0) {
  // Keys that make no character, such as Shift, carry empty text.
  QString text = character ? QString(QChar(character)) : QString();
  if (character && second) text += QChar(second);
  QCoreApplication::postEvent(
      widget, new QKeyEvent(down ? QEvent::KeyPress : QEvent::KeyRelease, qt_key, modifiers, text));
}

// A key with Shift and Control held around it as the keys say.
void PressKey(QWidget* widget, int qt_key, WPARAM keys, char16_t character, char16_t second = 0) {
  // Grows as each modifier goes down and shrinks as it comes up. With Shift and Control, the Shift
  // press carries no modifier, the Control press carries Shift, and the key carries both.
  Qt::KeyboardModifiers modifiers;
  if (keys & MK_SHIFT) {
    PostKey(widget, true, Qt::Key_Shift, modifiers, 0);
    modifiers |= Qt::ShiftModifier;
  }
  if (keys & MK_CONTROL) {
    PostKey(widget, true, Qt::Key_Control, modifiers, 0);
    modifiers |= Qt::ControlModifier;
  }
  if (keys & MK_ALT) {
    // Alt itself comes down as a system key, as every key held with it.
    modifiers |= Qt::AltModifier;
    PostKey(widget, true, Qt::Key_Alt, modifiers, 0);
  }
  PostKey(widget, true, qt_key, modifiers, character, second);
  PostKey(widget, false, qt_key, modifiers, character, second);
  if (keys & MK_ALT) {
    // Sent before Alt is taken out of the modifiers, so the release carries Alt just as the press
    // did.
    PostKey(widget, false, Qt::Key_Alt, modifiers, 0);
    modifiers &= ~Qt::AltModifier;
  }
  // Modifiers come up in the reverse of the order they went down.
  if (keys & MK_CONTROL) {
    modifiers &= ~Qt::ControlModifier;
    PostKey(widget, false, Qt::Key_Control, modifiers, 0);
  }
  if (keys & MK_SHIFT) PostKey(widget, false, Qt::Key_Shift, Qt::NoModifier, 0);
}

}  // namespace

void SyntheticMouseMove(HWND window, int x, int y, WPARAM keys) {
  // A move is caused by no button, hence NoButton; the buttons held from earlier presses still go
  // with it, which makes it a drag.
  PostMouse(window, QEvent::MouseMove, x, y, Qt::NoButton, keys);
}

void SyntheticMouseDown(HWND window, int x, int y, int button, WPARAM keys) {
  // Set before posting, as Qt counts the pressed button among the held ones in its press event.
  HeldButtons() |= ButtonOf(button);
  PostMouse(window, QEvent::MouseButtonPress, x, y, ButtonOf(button), keys);
}

void SyntheticMouseUp(HWND window, int x, int y, int button, WPARAM keys) {
  // Cleared before posting, as a Qt release event no longer lists the released button as held.
  HeldButtons() &= ~ButtonOf(button);
  PostMouse(window, QEvent::MouseButtonRelease, x, y, ButtonOf(button), keys);
}

void SyntheticClick(HWND window, int x, int y, int button, WPARAM keys) {
  SyntheticMouseDown(window, x, y, button, keys);
  SyntheticMouseUp(window, x, y, button, keys);
}

// Posts two plain clicks and no double click event of Qt's own; whether they make a double click
// is decided when the input is taken from the queue.
void SyntheticDoubleClick(HWND window, int x, int y, int button) {
  SyntheticClick(window, x, y, button);
  SyntheticClick(window, x, y, button);
}

void SyntheticWheel(HWND handle, int x, int y, int delta, WPARAM keys) {
  Window* window = LookupWindow(handle);
  if (!window || !window->widget) return;
  QPointF local = QPointF(x, y) + QPointF(ClientOffset(window));
  QPointF global = QPointF(ClientOrigin(window)) + QPointF(x, y);
  // The delta goes in as a vertical angle, where one notch of a common wheel is 120; the pixel
  // delta stays empty.
  QCoreApplication::postEvent(window->widget,
                              new QWheelEvent(local, global, QPoint(), QPoint(0, delta), HeldButtons(),
                                              ModifiersOf(keys), Qt::NoScrollPhase, false));
}

void SyntheticMouseLeave(HWND handle) {
  Window* window = LookupWindow(handle);
  if (!window || !window->widget) return;
  QCoreApplication::postEvent(window->widget, new QEvent(QEvent::Leave));
}

// Works out the text a key makes from its virtual key and modifiers, as Qt would supply with a
// real key. Keys outside the cases below are sent without text.
void SyntheticKeyPress(int virtual_key, WPARAM keys) {
  QWidget* widget = KeyboardWidget();
  if (!widget) return;
  char16_t character = 0;
  if (virtual_key >= 'A' && virtual_key <= 'Z') {
    if (keys & MK_CONTROL) {
      // Control with a letter makes a control character: C gives 'C' - 'A' + 1 = 3.
      character = static_cast<char16_t>(virtual_key - 'A' + 1);
    } else {
      // Letter key codes are the capital letters, so without Shift they are moved to the small
      // ones.
      character = static_cast<char16_t>((keys & MK_SHIFT) ? virtual_key : virtual_key - 'A' + 'a');
    }
  } else if (virtual_key >= '0' && virtual_key <= '9') {
    // Digits make themselves even with Shift, whose symbols depend on the keyboard layout.
    character = static_cast<char16_t>(virtual_key);
  } else if (virtual_key == VK_RETURN || virtual_key == VK_TAB || virtual_key == VK_ESCAPE ||
             virtual_key == VK_BACK || virtual_key == VK_SPACE) {
    // The codes of these keys equal their ASCII control characters or the space, so they serve as
    // the text directly.
    character = static_cast<char16_t>(virtual_key == VK_RETURN ? u'\r' : virtual_key);
  }
  PressKey(widget, QtKeyOf(virtual_key), keys, character);
}

// Posts the press alone, with no text, so a key can be held across other calls until
// SyntheticKeyUp.
void SyntheticKeyDown(int virtual_key) {
  if (QWidget* widget = KeyboardWidget()) PostKey(widget, true, QtKeyOf(virtual_key), Qt::NoModifier, 0);
}

void SyntheticKeyUp(int virtual_key) {
  if (QWidget* widget = KeyboardWidget()) PostKey(widget, false, QtKeyOf(virtual_key), Qt::NoModifier, 0);
}

// Presses and releases one key for each character. A capital A gives four events: Shift down, A
// down, A up, Shift up.
void SyntheticType(const char16_t* text) {
  QWidget* widget = KeyboardWidget();
  if (!widget || !text) return;
  for (; *text; ++text) {
    char16_t c = *text;
    // Characters with no case below, such as punctuation, keep this key code and are carried by
    // their text alone.
    int qt_key = Qt::Key_unknown;
    WPARAM keys = 0;
    if (c >= u'a' && c <= u'z') {
      qt_key = Qt::Key_A + (c - u'a');
    } else if (c >= u'A' && c <= u'Z') {
      qt_key = Qt::Key_A + (c - u'A');
      keys = MK_SHIFT;
    } else if (c >= u'0' && c <= u'9') {
      qt_key = Qt::Key_0 + (c - u'0');
    } else if (c == u'\r' || c == u'\n') {
      qt_key = Qt::Key_Return;
      // Both line endings type a Return with '\r' as text, so "\r\n" types two.
      c = u'\r';
    } else if (c == u'\t') {
      qt_key = Qt::Key_Tab;
    } else if (c == 0x1B) {
      qt_key = Qt::Key_Escape;
    } else if (c == u'\b') {
      qt_key = Qt::Key_Backspace;
    } else if (c == u' ') {
      qt_key = Qt::Key_Space;
    } else if (QChar::isHighSurrogate(c) && QChar::isLowSurrogate(text[1])) {
      // A character outside the basic plane: one key makes it whole.
      PressKey(widget, qt_key, keys, c, *++text);
      // The second half was already stepped onto, and the loop's own step moves past it.
      continue;
    }
    PressKey(widget, qt_key, keys, c);
  }
}

void SyntheticCloseBox(HWND handle) {
  Window* window = LookupWindow(handle);
  if (!window || !window->widget) return;
  QCoreApplication::postEvent(window->widget, new QCloseEvent());
}

// Moves and sizes a top-level window as a window manager would; child windows are left alone.
void SyntheticManagerPlace(HWND handle, int x, int y, int width, int height) {
  Window* window = LookupWindow(handle);
  if (!window || window->parent || !window->widget) return;
  // Set before the change, because setGeometry can call the widget's move and resize handlers
  // before it returns.
  window->stand_in_manager = true;
  window->widget->setGeometry(x, y, width, height);
}

void SyntheticManagerState(HWND handle, int show_command) {
  Window* window = LookupWindow(handle);
  if (!window || window->parent || !window->widget) return;
  window->stand_in_manager = true;
  // Any other command means the normal state. setWindowState replaces the whole state, so an
  // earlier maximized or minimized one is cleared.
  Qt::WindowStates state = show_command == SW_SHOWMAXIMIZED   ? Qt::WindowMaximized
                           : show_command == SW_SHOWMINIMIZED ? Qt::WindowMinimized
                                                              : Qt::WindowNoState;
  window->widget->setWindowState(state);
}

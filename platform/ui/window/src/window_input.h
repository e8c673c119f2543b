// Qt input turned into queued messages, shared by the window widget and the controls' widgets.
#pragma once

#include <QKeyEvent>
#include <QPoint>
#include <QStringView>

#include "platform/ui/window.h"

namespace zelvo::ui {

/// True while a control hands a message to its widget: what the widget does not take and Qt
/// passes on to the widgets around it is not input again.
bool& ForwardingInput();

/// What a modal loop (a dialog's, a menu's) does to input as it starts, as the platform's do:
/// the mouse capture is released (its window hears WM_CAPTURECHANGED), and a loop started from
/// input a control was being handed (a button's click) takes new input as such. The forwarding
/// state comes back as it was when the loop ends.
class ModalInput {
 public:
  ModalInput();
  ~ModalInput();
  ModalInput(const ModalInput&) = delete;
  ModalInput& operator=(const ModalInput&) = delete;

 private:
  bool forwarding_;
};

/// A key press or release Qt delivered, queued as QueueKey does. Before a key the user pressed,
/// a modifier (Shift, Ctrl, Alt) the thread counts as held that the key comes without was
/// released where the layer did not hear it (Qt gives no key events to a window a modal one
/// blocks: the Alt of Alt+Enter whose Enter opened a dialog): its release is queued first, so
/// that the next key is not taken as Alt+key. Keys a program posts (not spontaneous) keep the
/// state they are given.
void QueueKeyEvent(const QKeyEvent& event);

/// The virtual key of a Qt key (0 for keys without one) and back.
int VirtualKeyOf(int qt_key);
int QtKeyOf(int virtual_key);

/// A mouse message at a point of source's client area: goes to the capture window when there
/// is one (its coordinates then), becomes a double click when it is one.
void QueueMouse(HWND source, UINT message, QPoint local, WPARAM keys);
/// A non-client mouse message (WM_NCMOUSEMOVE, WM_NCLBUTTONDOWN, WM_NCLBUTTONUP) at a point of
/// source's frame (client coordinates, outside the client area): wparam the hit-test code,
/// lparam the screen point; a second press becomes WM_NCLBUTTONDBLCLK as a client one does.
void QueueNonClientMouse(HWND source, UINT message, QPoint local, WPARAM hit);
/// WM_MOUSEWHEEL to the focus window (else source), with screen coordinates.
void QueueWheel(HWND source, QPoint local, int delta, WPARAM keys);
/// The mouse left source: WM_MOUSELEAVE when it is tracked.
void QueueLeave(HWND source);
/// A key message to the focus window (else the active one); text is what the key makes, for
/// TranslateMessage: a character outside the basic plane (two halves of a surrogate pair) is
/// sent as the platform sends it, its second half by a key message of its own.
void QueueKey(int virtual_key, bool down, bool repeat, bool alt, QStringView text);

}  // namespace zelvo::ui

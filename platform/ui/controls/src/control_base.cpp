#include "platform/ui/controls/src/control_base.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QAbstractScrollArea>
#include <QFrame>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <array>
#include <mutex>
#include <utility>

#include "platform/ui/draw/src/gdi_internal.h"
#include "platform/ui/window/src/window_input.h"

namespace zelvo::ui {
namespace {

Qt::KeyboardModifiers HeldModifiers() {
  Qt::KeyboardModifiers modifiers;
  if (GetKeyState(VK_SHIFT) < 0) modifiers |= Qt::ShiftModifier;
  if (GetKeyState(VK_CONTROL) < 0) modifiers |= Qt::ControlModifier;
  if (GetKeyState(VK_MENU) < 0) modifiers |= Qt::AltModifier;
  return modifiers;
}

Qt::MouseButtons ButtonsOf(WPARAM keys) {
  Qt::MouseButtons buttons;
  if (keys & MK_LBUTTON) buttons |= Qt::LeftButton;
  if (keys & MK_RBUTTON) buttons |= Qt::RightButton;
  if (keys & MK_MBUTTON) buttons |= Qt::MiddleButton;
  return buttons;
}

WPARAM KeysOf(const QMouseEvent* event) {
  WPARAM keys = 0;
  if (event->buttons() & Qt::LeftButton) keys |= MK_LBUTTON;
  if (event->buttons() & Qt::RightButton) keys |= MK_RBUTTON;
  if (event->buttons() & Qt::MiddleButton) keys |= MK_MBUTTON;
  if (event->modifiers() & Qt::ShiftModifier) keys |= MK_SHIFT;
  if (event->modifiers() & Qt::ControlModifier) keys |= MK_CONTROL;
  return keys;
}

// Takes the input of a control's widgets into the message queue, unless the control is handing
// a message to them.
class InputFilter final : public QObject {
 public:
  InputFilter(HWND handle, QWidget* root) : QObject(root), handle_(handle), root_(root) {}

  bool eventFilter(QObject* object, QEvent* event) override {
    Control* control = ControlOf(handle_);
    if (!control || control->forwarding()) return false;
    auto* widget = qobject_cast<QWidget*>(object);
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The widget covers the whole window; the message's point is in the client area.
        const Window* window = LookupWindow(handle_);
        QPoint local =
            (widget ? widget->mapTo(root_, mouse->position().toPoint()) : mouse->position().toPoint()) -
            (window ? ClientOffset(window) : QPoint());
        UINT message = WM_MOUSEMOVE;
        if (event->type() != QEvent::MouseMove) {
          message = mouse->button() == Qt::RightButton    ? WM_RBUTTONDOWN
                    : mouse->button() == Qt::MiddleButton ? WM_MBUTTONDOWN
                                                          : WM_LBUTTONDOWN;
          if (event->type() == QEvent::MouseButtonRelease) ++message;
        }
        QueueMouse(handle_, message, local, KeysOf(mouse));
        return true;
      }
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        QueueKeyEvent(*static_cast<QKeyEvent*>(event));
        return true;
      }
      case QEvent::ShortcutOverride:
        // Qt offers a key from the display to the widget as a shortcut just before its press,
        // and a widget may keep what it makes of the offer for that press (the web engine keeps
        // an edit command and runs it at the next press it gets). Whether the press reaches the
        // widget is for the window procedure to decide (an accelerator or a dialog may take it);
        // a press the control forwards is offered again by Qt as it is sent.
        return true;
      case QEvent::Wheel:
        return false;
      case QEvent::Paint:
        // The parent is asked once per paint of the control, not again for each of its parts
        // (viewport, scroll bars), which take the control's palette.
        if (object == root_ || FlatViewport(object)) control->ApplyParentColors();
        // The parent's brush goes behind what the widget paints (Qt filled its background
        // before the event came here).
        if (object == root_ && control->fill().isValid()) QPainter(root_).fillRect(root_->rect(), control->fill());
        if (object == root_) control->PaintOutsideClient(root_);
        return false;
      default:
        return false;
    }
  }

 private:
  // A scroll area without a frame is covered whole by its viewport and gets no paint of its
  // own: the viewport's paint asks for the colours then.
  bool FlatViewport(QObject* object) const {
    auto* area = qobject_cast<QAbstractScrollArea*>(root_);
    return area && area->frameWidth() == 0 && object == area->viewport();
  }

  HWND handle_;
  QWidget* root_;
};

}  // namespace

Control::Control(HWND handle, QWidget* widget) : handle_(handle), widget_(widget) {}

Control::~Control() = default;

bool Control::MeasuresLentFont() const {
  const Window* window = LookupWindow(handle_);
  return window && window->font_lent && !window->font;
}

QFont Control::MeasuredFont() const {
  return MeasuresLentFont() ? QApplication::font(widget_) : widget_->font();
}

void Control::Command(WORD code) {
  if (creating) return;
  Window* window = LookupWindow(handle_);
  if (!window || !window->parent) return;
  SendMessageW(window->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(window->id), code),
               reinterpret_cast<LPARAM>(handle_));
}

LRESULT Control::Notify(NMHDR* header, UINT code) {
  Window* window = LookupWindow(handle_);
  if (!window || !window->parent) return 0;
  header->hwndFrom = handle_;
  header->idFrom = static_cast<UINT_PTR>(window->id);
  header->code = code;
  return SendMessageW(window->parent, WM_NOTIFY, static_cast<WPARAM>(window->id),
                      reinterpret_cast<LPARAM>(header));
}

void Control::ApplyParentColors() {
  UINT message = ColorMessage();
  Window* window = LookupWindow(handle_);
  if (!message || !window || !window->parent) return;
  if (!own_palette_) own_palette_ = std::make_unique<QPalette>(widget_->palette());
  const COLORREF default_text = GetSysColor(COLOR_WINDOWTEXT);
  HDC dc = CreateCompatibleDC(nullptr);
  SetTextColor(dc, default_text);
  auto brush = reinterpret_cast<HBRUSH>(
      SendMessageW(window->parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(handle_)));
  COLORREF text = GetTextColor(dc);
  DeleteDC(dc);
  QPalette palette = *own_palette_;
  fill_ = QColor();
  if (message == WM_CTLCOLORBTN) brush = nullptr;
  if (auto* found = brush ? Lookup<BrushObject>(brush, OBJ_BRUSH) : nullptr) {
    QColor back(GetRValue(found->color), GetGValue(found->color), GetBValue(found->color));
    // An edit's text lies on its base (a read-only one's too); the other controls are filled.
    if (qobject_cast<QLineEdit*>(widget_) || qobject_cast<QAbstractScrollArea*>(widget_)) {
      palette.setColor(QPalette::Base, back);
    } else {
      palette.setColor(QPalette::Window, back);
      fill_ = back;
    }
  }
  if (brush && text != default_text) {
    QColor fore(GetRValue(text), GetGValue(text), GetBValue(text));
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
      palette.setColor(role, fore);
    // A plain box frame (a multi-line edit's border) is drawn in the window text colour: it
    // keeps the window frame colour whatever colour the text takes.
    if (auto* frame = qobject_cast<QFrame*>(widget_); frame && frame->frameShape() == QFrame::Box) {
      const COLORREF edge = GetSysColor(COLOR_WINDOWFRAME);
      palette.setColor(QPalette::WindowText, QColor(GetRValue(edge), GetGValue(edge), GetBValue(edge)));
    }
  }
  if (palette != widget_->palette()) widget_->setPalette(palette);
}

void Control::Forward(UINT message, WPARAM wparam, LPARAM lparam) {
  QWidget* target = widget_->focusProxy() ? widget_->focusProxy() : widget_;
  forwarding_ = true;
  ForwardingInput() = true;
  switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: {
      bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
      QKeyEvent key(down ? QEvent::KeyPress : QEvent::KeyRelease, QtKeyOf(static_cast<int>(wparam)),
                    HeldModifiers());
      QCoreApplication::sendEvent(target, &key);
      break;
    }
    case WM_CHAR: {
      auto character = static_cast<char16_t>(wparam);
      // A character outside the basic plane comes as two WM_CHARs, one per half of its
      // surrogate pair: the widget takes the pair whole, and never a half alone.
      const char16_t high = high_surrogate_;
      high_surrogate_ = 0;
      QString text = QChar(character);
      if (QChar::isHighSurrogate(character)) {
        high_surrogate_ = character;
        text.clear();
      } else if (QChar::isLowSurrogate(character)) {
        text = high ? QString(QChar(high)) + QChar(character) : QString();
      }
      // Control characters were acted on as keys.
      if (!text.isEmpty() && character >= 0x20) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, HeldModifiers() & ~Qt::ControlModifier, text);
        QCoreApplication::sendEvent(target, &key);
      }
      break;
    }
    default: {
      // The message's point is in the client area, which may lie inside the window's edges.
      const Window* window = LookupWindow(handle_);
      const QPointF client(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      const QPointF global = client + QPointF(ClientOrigin(window));
      const QPointF at = client + QPointF(window ? ClientOffset(window) : QPoint());
      QEvent::Type type = QEvent::MouseMove;
      Qt::MouseButton button = Qt::NoButton;
      switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
          type = message == WM_LBUTTONDOWN ? QEvent::MouseButtonPress : QEvent::MouseButtonDblClick;
          button = Qt::LeftButton;
          break;
        case WM_LBUTTONUP:
          type = QEvent::MouseButtonRelease;
          button = Qt::LeftButton;
          break;
        case WM_RBUTTONDOWN:
          type = QEvent::MouseButtonPress;
          button = Qt::RightButton;
          break;
        case WM_RBUTTONUP:
          type = QEvent::MouseButtonRelease;
          button = Qt::RightButton;
          break;
      }
      // A widget made of parts (scroll bars, a viewport) takes the event in the part under the
      // point, as Qt would have delivered it; a press keeps its part until the release.
      QWidget* target = widget_;
      if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || !mouse_target_) {
        QWidget* under = widget_->childAt(at.toPoint());
        target = under ? under : widget_;
        mouse_target_ = type == QEvent::MouseButtonRelease ? nullptr : target;
      } else {
        target = mouse_target_;
        if (type == QEvent::MouseButtonRelease) mouse_target_ = nullptr;
      }
      QPointF local = target == widget_ ? at : QPointF(target->mapFrom(widget_, at.toPoint()));
      QMouseEvent mouse(type, local, global, button, ButtonsOf(wparam), HeldModifiers());
      QCoreApplication::sendEvent(target, &mouse);
      break;
    }
  }
  forwarding_ = false;
  ForwardingInput() = false;
}

void Control::WatchInput(QWidget* widget) {
  if (!filter_) filter_ = new InputFilter(handle_, widget_);
  widget->installEventFilter(filter_);
  for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(filter_);
}

void Control::Unwatch(QWidget* widget) {
  if (!filter_) return;
  widget->removeEventFilter(filter_);
  for (QWidget* child : widget->findChildren<QWidget*>()) child->removeEventFilter(filter_);
}

Control* ControlOf(HWND handle) {
  Window* window = LookupWindow(handle);
  return window ? dynamic_cast<Control*>(window->extension.get()) : nullptr;
}

LRESULT ControlProc(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  Control* control = ControlOf(handle);
  if (!control) return DefWindowProcW(handle, message, wparam, lparam);
  bool handled = true;
  LRESULT result = control->Handle(message, wparam, lparam, &handled);
  if (handled) return result;
  switch (message) {
    case WM_CREATE: {
      auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      if (create && create->lpszName && !IS_INTRESOURCE(create->lpszName))
        SendMessageW(handle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(create->lpszName));
      control->creating = false;
      return 0;
    }
    case WM_GETDLGCODE:
      return control->DialogCode(reinterpret_cast<const MSG*>(lparam));
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      control->Forward(message, wparam, lparam);
      if (message == WM_LBUTTONDOWN && GetFocus() != handle) SetFocus(handle);
      return 0;
    case WM_SETFONT: {
      DefWindowProcW(handle, message, wparam, lparam);
      if (auto* font = Lookup<FontObject>(reinterpret_cast<HFONT>(wparam), OBJ_FONT)) {
        const QFont& shown = font->WidgetFont();
        // A control of a dialog's template took the dialog's font as it was made.
        Window* window = LookupWindow(handle);
        if (window && window->font_lent && control->widget()->font() == shown) return 0;
        if (window) window->font_lent = false;
        control->widget()->setFont(shown);
      }
      return 0;
    }
    case WM_SETFOCUS:
      control->widget()->setFocus(Qt::OtherFocusReason);
      control->FocusChanged(true);
      return 0;
    case WM_KILLFOCUS:
      control->FocusChanged(false);
      return 0;
    case WM_ERASEBKGND:
    case WM_PAINT: {
      // The widget paints itself; the invalid area is only cleared.
      ValidateRect(handle, nullptr);
      return message == WM_ERASEBKGND;
    }
  }
  return DefWindowProcW(handle, message, wparam, lparam);
}

namespace {

// Gives a window its control: the maker's widget in place of the one it had.
QWidget* MakeControl(const ControlMaker& make, Window* window, QWidget* parent) {
  Control* control = make(window, parent);
  if (!control) return nullptr;
  window->extension.reset(control);
  control->WatchInput(control->widget());
  return control->widget();
}

// Each control class has a procedure of its own, so that a class registered over it (a
// superclass: GetClassInfo's procedure called with CallWindowProc) reaches that class. Its
// windows get their control as WM_NCCREATE first reaches the procedure.
constexpr size_t kClassProcedures = 32;
ControlMaker& MakerOf(size_t index) {
  static ControlMaker makers[kClassProcedures];
  return makers[index];
}

LRESULT ClassProcedure(size_t index, HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  Window* window = LookupWindow(handle);
  if (message == WM_NCCREATE && window && !window->extension && MakerOf(index)) {
    QPointer<QWidget> plain = window->widget;
    QWidget* widget = MakeControl(MakerOf(index), window, plain ? plain->parentWidget() : nullptr);
    if (widget) {
      window->widget = widget;
      SettleLentFont(window);
      if (plain) {
        plain->hide();
        DeleteWidgetLater(plain);
      }
      window->frame = FrameOf(window);
      SyncWidgetGeometry(window);
      ResizeSurface(window);
    }
  }
  return ControlProc(handle, message, wparam, lparam);
}

template <size_t... I>
constexpr std::array<WNDPROC, sizeof...(I)> MakeClassProcedures(std::index_sequence<I...>) {
  return {[](HWND h, UINT m, WPARAM w, LPARAM l) { return ClassProcedure(I, h, m, w, l); }...};
}
constexpr auto kProcedures = MakeClassProcedures(std::make_index_sequence<kClassProcedures>());

}  // namespace

void RegisterControlClass(const std::u16string& name, ControlMaker make) {
  static size_t used = 0;
  WNDPROC procedure = &ControlProc;
  if (used < kClassProcedures) {
    MakerOf(used) = make;
    procedure = kProcedures[used++];
  }
  RegisterBuiltinClass(name, CS_DBLCLKS, procedure, nullptr,
                       [make](Window* window, QWidget* parent) { return MakeControl(make, window, parent); });
}

QString ToQt(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string FromQt(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

LRESULT CopyText(const std::u16string& text, WPARAM size, LPARAM buffer) {
  auto* out = reinterpret_cast<char16_t*>(buffer);
  if (!out || size == 0) return 0;
  size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
  std::copy_n(text.data(), n, out);
  out[n] = 0;
  return static_cast<LRESULT>(n);
}

}  // namespace zelvo::ui

using namespace zelvo::ui;

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
  EnsureControlClasses();
  return TRUE;
}

void InitCommonControls() {
  EnsureControlClasses();
}

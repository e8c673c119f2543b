// Drop targets of windows, the drag loop of DoDragDrop, and files dropped from other programs
// through Qt's drag events.
#include "platform/ui/drag_drop.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <map>
#include <memory>

#include "platform/ui/synthetic_input.h"
#include "platform/ui/window/src/window_internal.h"

namespace zelvo::ui {
namespace {

/// The MK_* key state of Qt buttons and modifiers.
DWORD KeyStateOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  DWORD keys = 0;
  if (buttons & Qt::LeftButton) keys |= MK_LBUTTON;
  if (buttons & Qt::RightButton) keys |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) keys |= MK_MBUTTON;
  if (modifiers & Qt::ShiftModifier) keys |= MK_SHIFT;
  if (modifiers & Qt::ControlModifier) keys |= MK_CONTROL;
  if (modifiers & Qt::AltModifier) keys |= MK_ALT;
  return keys;
}

DWORD EffectsOf(Qt::DropActions actions) {
  DWORD effects = DROPEFFECT_NONE;
  if (actions & Qt::CopyAction) effects |= DROPEFFECT_COPY;
  if (actions & Qt::MoveAction) effects |= DROPEFFECT_MOVE;
  if (actions & Qt::LinkAction) effects |= DROPEFFECT_LINK;
  return effects;
}

// Qt takes a single action, so the first match wins: copy, then move, then link. Copy and move
// together give CopyAction; the scroll bit alone gives IgnoreAction.
Qt::DropAction ActionOf(DWORD effect) {
  if (effect & DROPEFFECT_COPY) return Qt::CopyAction;
  if (effect & DROPEFFECT_MOVE) return Qt::MoveAction;
  if (effect & DROPEFFECT_LINK) return Qt::LinkAction;
  return Qt::IgnoreAction;
}

/// Takes Qt's drag events on a registered window's widget and hands them to its target, with
/// the local files of the drag as a CF_HDROP data object. A drag without local files is not
/// taken.
class ExternalDropFilter final : public QObject {
 public:
  ExternalDropFilter(HWND window, IDropTarget* target) : window_(window), target_(target) {}

  // Returning true keeps the event from the widget. A drag comes as an enter, some moves and then
  // a leave or a drop. data_ is set only while the target has taken the entry, so the later steps
  // test it, and a drag whose entry failed does not reach the target again.
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
        Enter(static_cast<QDragEnterEvent*>(event));
        return true;
      case QEvent::DragMove:
        Over(static_cast<QDragMoveEvent*>(event));
        return true;
      case QEvent::DragLeave:
        if (data_) target_->DragLeave();
        data_.Reset();
        return true;
      case QEvent::Drop:
        Drop(static_cast<QDropEvent*>(event));
        return true;
      default:
        return false;
    }
  }

 private:
  POINTL ScreenPoint(const QDropEvent* event) const {
    const Window* window = LookupWindow(window_);
    // If the window is gone the event's own position is used. With a client origin of (100, 50)
    // and an event at (10, 5) the target gets (110, 55).
    const QPoint origin = window ? ClientOrigin(window) : QPoint();
    const QPoint at = origin + event->position().toPoint();
    return POINTL{at.x(), at.y()};
  }
  /// Sets what Qt is told: the action of the effect, or refused.
  static void Answer(QDropEvent* event, DWORD effect) {
    const Qt::DropAction action = ActionOf(effect);
    if (action == Qt::IgnoreAction) {
      event->ignore();
      return;
    }
    event->setDropAction(action);
    event->accept();
  }

  void Enter(QDragEnterEvent* event) {
    data_.Reset();
    std::vector<std::u16string> paths;
    for (const QUrl& url : event->mimeData()->urls()) {
      if (!url.isLocalFile()) continue;
      const QString path = url.toLocalFile();
      if (!path.isEmpty()) paths.emplace_back(reinterpret_cast<const char16_t*>(path.utf16()), path.size());
    }
    if (paths.empty() || FAILED(CreateFileDropData(paths, data_.Out()))) {
      event->ignore();
      return;
    }
    // Kept for the whole drag: Over and Drop offer the target the same effects and mask its answer
    // with them.
    allowed_ = EffectsOf(event->possibleActions());
    DWORD effect = allowed_;
    if (FAILED(target_->DragEnter(data_.Get(), KeyStateOf(event->buttons(), event->modifiers()),
                                  ScreenPoint(event), &effect))) {
      data_.Reset();
      event->ignore();
      return;
    }
    // The drag is taken even when the target refuses it at first: a later move may be taken.
    event->setDropAction(ActionOf(effect & allowed_));
    event->accept();
  }

  void Over(QDragMoveEvent* event) {
    if (!data_) return event->ignore();
    DWORD effect = allowed_;
    HRESULT hr =
        target_->DragOver(KeyStateOf(event->buttons(), event->modifiers()), ScreenPoint(event), &effect);
    // The mask drops an effect that was not offered: with only copy allowed, an answer of move
    // becomes none and the event is refused.
    Answer(event, SUCCEEDED(hr) ? effect & allowed_ : DROPEFFECT_NONE);
  }

  void Drop(QDropEvent* event) {
    if (!data_) return event->ignore();
    // Taken out before the call, so the drag is already over for this filter while the target
    // handles the drop, and a leave event that comes meanwhile is not passed on.
    ComPtr<IDataObject> data = std::move(data_);
    DWORD effect = allowed_;
    HRESULT hr = target_->Drop(data.Get(), KeyStateOf(event->buttons(), event->modifiers()),
                               ScreenPoint(event), &effect);
    Answer(event, SUCCEEDED(hr) ? effect & allowed_ : DROPEFFECT_NONE);
  }

  HWND window_;
  ComPtr<IDropTarget> target_;
  ComPtr<IDataObject> data_;
  DWORD allowed_ = DROPEFFECT_NONE;
};

// One table entry. The widget pointer turns null by itself when Qt destroys the widget, so
// Unregister can tell whether there is still a widget to take the filter from.
struct Registration {
  ComPtr<IDropTarget> target;
  std::unique_ptr<ExternalDropFilter> filter;
  QPointer<QWidget> widget;
};

/// The registered targets by window. A destroyed window's entry goes with its widget, and is
/// also dropped whenever the table is read.
std::map<HWND, Registration>& Targets() {
  static std::map<HWND, Registration> targets;
  return targets;
}

void Unregister(std::map<HWND, Registration>::iterator it) {
  // Taken out of the table first: releasing the target may call back into the layer.
  Registration gone = std::move(it->second);
  Targets().erase(it);
  if (gone.widget) {
    gone.widget->removeEventFilter(gone.filter.get());
    gone.widget->setAcceptDrops(false);
  }
}

void PruneDeadWindows() {
  auto& targets = Targets();
  for (auto it = targets.begin(); it != targets.end();) {
    auto next = std::next(it);
    if (!IsWindow(it->first)) Unregister(it);
    it = next;
  }
}

/// The window of the target for a window under the pointer: it, or its nearest ancestor with
/// a target; null when none has one.
HWND RegisteredWindowFor(HWND window) {
  PruneDeadWindows();
  const auto& targets = Targets();
  for (HWND at = window; at; at = GetAncestor(at, GA_PARENT))
    if (targets.count(at)) return at;
  return nullptr;
}

// Hands out a reference of its own, so the target lives on while it is being called even if its
// window is revoked meanwhile.
ComPtr<IDropTarget> TargetOf(HWND window) {
  auto it = Targets().find(window);
  return it == Targets().end() ? ComPtr<IDropTarget>() : it->second.target;
}

// ---------------------------------------------------------------------------------------------
// The drag loop.

constexpr char16_t kTrackerClass[] = u"ZelvoDragTracker";

HWND CreateTracker() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.lpszClassName = kTrackerClass;
    registered = RegisterClassExW(&window_class) != 0;
  }
  // Hidden: the pointer finds the windows under it, not this one.
  return CreateWindowExW(0, kTrackerClass, u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

DWORD CurrentKeyState() {
  DWORD keys = 0;
  if (GetKeyState(VK_LBUTTON) < 0) keys |= MK_LBUTTON;
  if (GetKeyState(VK_RBUTTON) < 0) keys |= MK_RBUTTON;
  if (GetKeyState(VK_MBUTTON) < 0) keys |= MK_MBUTTON;
  if (GetKeyState(VK_SHIFT) < 0) keys |= MK_SHIFT;
  if (GetKeyState(VK_CONTROL) < 0) keys |= MK_CONTROL;
  if (GetKeyState(VK_MENU) < 0) keys |= MK_ALT;
  return keys;
}

bool IsKeyMessage(UINT message) {
  return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP ||
         message == WM_CHAR || message == WM_SYSCHAR;
}

// One drag, from Run to its end. Run takes the messages itself and turns mouse and key messages
// into calls of Step. Step asks the source whether to go on, and then has Track tell the targets,
// or Finish or Leave end the drag. window_, target_ and effect_ describe the target now entered
// and its last answer. The data and the source are plain pointers, kept alive by DoDragDrop.
class DragLoop {
 public:
  DragLoop(IDataObject* data, IDropSource* source, DWORD allowed)
      : data_(data), source_(source), allowed_(allowed) {}

  HRESULT Run(DWORD* effect) {
    POINT at{};
    GetCursorPos(&at);
    HRESULT hr = S_OK;
    // A step before the first message, so the target under the pointer is entered even if the
    // mouse does not move.
    if (Step(at, CurrentKeyState(), effect, &hr)) return hr;
    MSG msg{};
    for (;;) {
      if (!GetMessageW(&msg, nullptr, 0, 0)) {
        // The queue is told to quit: the drag ends as cancelled and the quit stays for the
        // loop that waits for it.
        Leave();
        PostQuitMessage(static_cast<int>(msg.wParam));
        *effect = DROPEFFECT_NONE;
        return DRAGDROP_S_CANCEL;
      }
      if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) {
        // The message's own buttons and modifiers, and the keys held as the queue saw them.
        constexpr WPARAM kMouseKeys = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_SHIFT | MK_CONTROL;
        // The mask also drops the wheel distance in the upper half of wParam. Alt has no bit of
        // its own in a mouse message, so it comes from the key state.
        const DWORD keys = static_cast<DWORD>(msg.wParam & kMouseKeys) |
                           (CurrentKeyState() & (MK_SHIFT | MK_CONTROL | MK_ALT));
        if (Step(msg.pt, keys, effect, &hr)) return hr;
      } else if (IsKeyMessage(msg.message)) {
        if ((msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) && msg.wParam == VK_ESCAPE)
          escape_ = true;
        // A modifier can change the effect without a mouse move, so key downs and ups make a step
        // too. Characters are swallowed without one, and no key or mouse message is dispatched to
        // a window during the drag.
        if (msg.message != WM_CHAR && msg.message != WM_SYSCHAR &&
            Step(msg.pt, CurrentKeyState(), effect, &hr))
          return hr;
      } else {
        DispatchMessageW(&msg);
      }
    }
  }

 private:
  /// Asks the source and tells the targets; true when the drag ended, with its answer in *hr.
  bool Step(POINT at, DWORD keys, DWORD* effect, HRESULT* hr) {
    const POINTL point{at.x, at.y};
    // The source is asked before the targets, so a drop goes to the target of the last step and
    // not to one newly found under this point.
    HRESULT go_on = source_->QueryContinueDrag(escape_, keys);
    if (go_on == DRAGDROP_S_DROP) {
      *hr = Finish(keys, point, effect);
      return true;
    }
    if (go_on == DRAGDROP_S_CANCEL || FAILED(go_on)) {
      Leave();
      *effect = DROPEFFECT_NONE;
      *hr = FAILED(go_on) ? go_on : DRAGDROP_S_CANCEL;
      return true;
    }
    Track(keys, point);
    // Called after Track, so the source sees the effect of the target just found. With default
    // cursors, an effect besides the scroll bit shows the arrow, and none shows IDC_NO.
    if (source_->GiveFeedback(effect_) == DRAGDROP_S_USEDEFAULTCURSORS)
      SetCursor(LoadCursorW(nullptr, effect_ & ~DROPEFFECT_SCROLL ? IDC_ARROW : IDC_NO));
    return false;
  }

  /// Finds the target under the point and tells it (and the one the drag left).
  void Track(DWORD keys, POINTL point) {
    HWND window = RegisteredWindowFor(WindowFromPoint(POINT{point.x, point.y}));
    ComPtr<IDropTarget> target = window ? TargetOf(window) : ComPtr<IDropTarget>();
    DWORD effect = allowed_;
    // The target is compared as well, since a window can be revoked and registered again with
    // another one during the drag.
    if (window != window_ || target.Get() != target_.Get()) {
      Leave();
      // Leave has cleared the state, so after a failed entry window_ stays null and the next step
      // over this window tries DragEnter again.
      if (target && SUCCEEDED(target->DragEnter(data_, keys, point, &effect))) {
        window_ = window;
        target_ = target;
        effect_ = effect & (allowed_ | DROPEFFECT_SCROLL);
      }
      return;
    }
    if (!target_) return;
    // With only copy allowed, an answer of move plus scroll leaves just the scroll bit. A failed
    // DragOver counts as no effect, but the target stays entered and is asked again at the next
    // step.
    effect_ = SUCCEEDED(target_->DragOver(keys, point, &effect)) ? effect & (allowed_ | DROPEFFECT_SCROLL)
                                                                 : DROPEFFECT_NONE;
  }

  void Leave() {
    if (target_) target_->DragLeave();
    target_.Reset();
    window_ = nullptr;
    effect_ = DROPEFFECT_NONE;
  }

  HRESULT Finish(DWORD keys, POINTL point, DWORD* effect) {
    *effect = DROPEFFECT_NONE;
    // A target whose last answer held no allowed effect, even if it was scrolling, gets DragLeave
    // and not Drop. The drag still ends as DRAGDROP_S_DROP, with no effect.
    if (!target_ || !(effect_ & allowed_)) {
      Leave();
      return DRAGDROP_S_DROP;
    }
    // Moved out, so the target is not told to leave as well: Drop ends its part in the drag.
    ComPtr<IDropTarget> target = std::move(target_);
    window_ = nullptr;
    DWORD dropped = allowed_;
    HRESULT hr = target->Drop(data_, keys, point, &dropped);
    if (FAILED(hr)) return hr;
    *effect = dropped & allowed_;
    return DRAGDROP_S_DROP;
  }

  IDataObject* data_;
  IDropSource* source_;
  DWORD allowed_;
  bool escape_ = false;
  HWND window_ = nullptr;
  ComPtr<IDropTarget> target_;
  DWORD effect_ = DROPEFFECT_NONE;
};

bool& DragRunning() {
  static bool running = false;
  return running;
}

}  // namespace
}  // namespace zelvo::ui

using namespace zelvo::ui;

HRESULT RegisterDragDrop(HWND window, IDropTarget* target) {
  if (!target) return E_INVALIDARG;
  // Entries of dead windows go first, or a handle in use again would count as already registered.
  PruneDeadWindows();
  Window* record = LookupWindow(window);
  if (!record) return DRAGDROP_E_INVALIDHWND;
  if (Targets().count(window)) return DRAGDROP_E_ALREADYREGISTERED;
  Registration& registration = Targets()[window];
  registration.target = ComPtr<IDropTarget>(target);
  registration.filter = std::make_unique<ExternalDropFilter>(window, target);
  registration.widget = record->widget;
  if (QWidget* widget = record->widget.data()) {
    widget->setAcceptDrops(true);
    widget->installEventFilter(registration.filter.get());
    // The entry goes with the window: its widget is destroyed with it.
    QObject::connect(widget, &QObject::destroyed, registration.filter.get(), [window] {
      // The filter is the connection's context, so once the entry is revoked and the filter
      // destroyed, this no longer runs.
      auto it = Targets().find(window);
      if (it != Targets().end()) Unregister(it);
    });
  }
  return S_OK;
}

HRESULT RevokeDragDrop(HWND window) {
  PruneDeadWindows();
  if (!LookupWindow(window)) return DRAGDROP_E_INVALIDHWND;
  auto it = Targets().find(window);
  if (it == Targets().end()) return DRAGDROP_E_NOTREGISTERED;
  Unregister(it);
  return S_OK;
}

HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD allowed, DWORD* effect) {
  if (!data || !source || !effect) return E_INVALIDARG;
  *effect = DROPEFFECT_NONE;
  // One drag at a time: a target or source that starts another from inside the loop is refused.
  if (DragRunning()) return E_UNEXPECTED;
  HWND tracker = CreateTracker();
  if (!tracker) return E_OUTOFMEMORY;
  DragRunning() = true;
  // References for the length of the loop, as DragLoop keeps plain pointers and a callback could
  // release the caller's.
  ComPtr<IDataObject> held_data(data);
  ComPtr<IDropSource> held_source(source);
  SetCapture(tracker);
  HRESULT hr = DragLoop(data, source, allowed).Run(effect);
  if (GetCapture() == tracker) ReleaseCapture();
  DestroyWindow(tracker);
  DragRunning() = false;
  return hr;
}

// Sends Qt's drag events straight to the registered widget, so the drop takes the same way through
// ExternalDropFilter as one from another program. sendEvent returns after the event is handled, so
// the mime data can live on the stack.
DWORD SyntheticFileDrop(HWND window, int x, int y, const std::vector<std::u16string>& paths, WPARAM keys) {
  HWND registered = RegisteredWindowFor(window);
  Window* from = LookupWindow(window);
  Window* to = LookupWindow(registered);
  if (!from || !to || !to->widget) return DROPEFFECT_NONE;
  // From the given window's client coordinates to the registered one's: origins (100, 100) and
  // (80, 90) turn (5, 5) into (25, 15).
  const QPoint local = ClientOrigin(from) + QPoint(x, y) - ClientOrigin(to);
  QMimeData mime;
  QList<QUrl> urls;
  for (const std::u16string& path : paths)
    urls.push_back(QUrl::fromLocalFile(QString::fromUtf16(path.data(), static_cast<qsizetype>(path.size()))));
  mime.setUrls(urls);
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  Qt::KeyboardModifiers modifiers;
  if (keys & MK_SHIFT) modifiers |= Qt::ShiftModifier;
  if (keys & MK_CONTROL) modifiers |= Qt::ControlModifier;
  if (keys & MK_ALT) modifiers |= Qt::AltModifier;
  QWidget* widget = to->widget.data();
  QDragEnterEvent enter(local, actions, &mime, Qt::LeftButton, modifiers);
  QCoreApplication::sendEvent(widget, &enter);
  // The filter accepts the entry even when the target offers no effect, so that refusal shows at
  // the move below.
  if (!enter.isAccepted()) return DROPEFFECT_NONE;
  QDragMoveEvent move(local, actions, &mime, Qt::LeftButton, modifiers);
  QCoreApplication::sendEvent(widget, &move);
  if (!move.isAccepted()) {
    // Ends the drag for the target, which has been entered and would otherwise still hold the
    // state of an open drag.
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(widget, &leave);
    return DROPEFFECT_NONE;
  }
  QDropEvent drop(QPointF(local), actions, &mime, Qt::LeftButton, modifiers);
  QCoreApplication::sendEvent(widget, &drop);
  return drop.isAccepted() ? EffectsOf(drop.dropAction()) : DROPEFFECT_NONE;
}

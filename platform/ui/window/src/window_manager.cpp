// Top-level windows under a window manager: their widgets' decorations, titles, owners and
// modality; the states (maximised, minimised, restored) that ShowWindow and SetWindowPlacement
// give a window; and the layer following what the manager and the user did to a top-level
// window (a move, a resize, a state, the activation), with the messages the platform sends for
// them. Offscreen there is no manager: the layer places its windows alone.
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "platform/ui/window/src/window_internal.h"

namespace zelvo::ui {
namespace {

constexpr DWORD kStateStyles = WS_MAXIMIZE | WS_MINIMIZE;

struct ManagerState {
  std::vector<HWND> noted;  // top-level windows whose widgets reported a change
  bool following = false;   // the layer takes an activation the manager made
};

ManagerState& Manager() {
  static auto* state = new ManagerState();
  return *state;
}

bool Decorated(const Window* window) {
  return !(window->style & WS_POPUP) || (window->style & WS_CAPTION) == WS_CAPTION;
}

// The widget of a top-level window the manager shows and may change.
QWidget* ManagedWidget(const Window* window) {
  if (window->parent || !window->widget || !window->widget->isWindow()) return nullptr;
  return window->widget;
}

Qt::WindowStates QtStateOf(DWORD style) {
  if (style & WS_MINIMIZE) return Qt::WindowMinimized;
  if (style & WS_MAXIMIZE) return Qt::WindowMaximized;
  return Qt::WindowNoState;
}

WPARAM SizeKindOf(DWORD style) {
  if (style & WS_MINIMIZE) return SIZE_MINIMIZED;
  if (style & WS_MAXIMIZE) return SIZE_MAXIMIZED;
  return SIZE_RESTORED;
}

// Where a minimised child goes: the bottom left of its parent's client area, after the
// minimised children already there.
QRect MinimizedChildPlace(const Window* window) {
  const Window* parent = LookupWindow(window->parent);
  QSize size(GetSystemMetrics(SM_CXMINIMIZED), GetSystemMetrics(SM_CYMINIMIZED));
  int before = 0;
  for (HWND sibling : parent->children)
    if (const Window* s = LookupWindow(sibling); s && s != window && (s->style & WS_MINIMIZE)) ++before;
  QSize area = ClientSize(parent);
  int per_row = std::max(area.width() / size.width(), 1);
  return QRect(QPoint((before % per_row) * size.width(), area.height() - (before / per_row + 1) * size.height()),
               size);
}

// Records a new state (0, WS_MAXIMIZE or WS_MINIMIZE) in the window's style: leaving the normal
// state keeps the place it leaves as the restored one, and a window minimised from maximised
// comes back maximised.
void TakeState(Window* window, DWORD state) {
  DWORD old = window->style & kStateStyles;
  if (old == 0 && state != 0) window->normal = window->rect;
  if (state == WS_MINIMIZE) {
    if (old != WS_MINIMIZE) window->restore_maximized = old == WS_MAXIMIZE;
  } else {
    window->restore_maximized = false;
  }
  window->style = (window->style & ~kStateStyles) | state;
}

// Gives the window a state (0, WS_MAXIMIZE or WS_MINIMIZE). normal, when given, is the restored
// place to keep; else the place the window leaves from its normal state is kept. A top-level
// window shown under a manager asks it for the state and takes the manager's place when it
// comes; the layer places it meanwhile where the manager is expected to.
void SetState(Window* window, DWORD state, const QRect* normal) {
  HWND handle = window->handle;
  std::shared_ptr<Window> hold = HoldWindow(window);
  DWORD old = window->style & kStateStyles;
  TakeState(window, state);
  if (normal) window->normal = *normal;
  if (window->normal.isNull()) window->normal = window->rect;
  QRect place = window->normal;
  if (state == WS_MAXIMIZE) {
    MINMAXINFO info = AskMinMaxInfo(window);
    if (!IsWindow(handle)) return;
    place = QRect(info.ptMaxPosition.x, info.ptMaxPosition.y, info.ptMaxSize.x, info.ptMaxSize.y);
  } else if (state == WS_MINIMIZE) {
    place = window->parent ? MinimizedChildPlace(window) : normal ? *normal : window->rect;
  }
  QWidget* managed = HasWindowManager() && (window->style & WS_VISIBLE) ? ManagedWidget(window) : nullptr;
  if (managed) {
    if (managed->windowState() != QtStateOf(window->style)) managed->setWindowState(QtStateOf(window->style));
    // The manager decides the maximised place: its answer comes back as from the user.
    if (state == WS_MAXIMIZE) return;
  }
  // Restored, the widget takes the normal place again; minimised, it stays where it is.
  PlaceWindow(handle, nullptr, place.x(), place.y(), place.width(), place.height(), SWP_NOZORDER | SWP_NOACTIVATE,
              Placing{SizeKindOf(state), old != state, !managed || state == 0});
}

// Brings a top-level window's record in line with its widget: the state and place the manager
// gave it, and the activation.
// The shown window owned by owner that takes input for it while it is disabled: the newest of
// its owned windows, or the one that one's own (a dialog over a dialog); null when none.
HWND EnabledOwnedWindow(HWND owner) {
  constexpr int kMostLevels = 16;
  for (int level = 0; level < kMostLevels && owner; ++level) {
    HWND found = nullptr;
    for (HWND other : AllWindows()) {
      Window* w = LookupWindow(other);
      if (w && w->owner == owner && !w->destroying && (w->style & WS_VISIBLE) && Decorated(w)) found = other;
    }
    if (!found || IsWindowEnabled(found)) return found;
    owner = found;
  }
  return nullptr;
}

void Follow(Window* window) {
  QWidget* widget = ManagedWidget(window);
  if (!widget || window->destroying || !(window->style & WS_VISIBLE)) return;
  // Without a manager the widget's place is the layer's own (the offscreen platform keeps a
  // window's frame on its screen, which no user sees).
  if (!HasWindowManager() && !window->stand_in_manager) return;
  HWND handle = window->handle;
  std::shared_ptr<Window> hold = HoldWindow(window);
  Qt::WindowStates states = widget->windowState();
  DWORD state = (states & Qt::WindowMinimized)                              ? WS_MINIMIZE
                : (states & (Qt::WindowMaximized | Qt::WindowFullScreen)) ? WS_MAXIMIZE
                                                                            : 0;
  DWORD old = window->style & kStateStyles;
  // A minimised window keeps its place (the manager leaves it where it was).
  QRect now = state == WS_MINIMIZE ? window->rect : widget->geometry();
  if (state != old || now != window->rect) {
    TakeState(window, state);
    AskMinMaxInfo(window);
    if (!IsWindow(handle)) return;
    PlaceWindow(handle, nullptr, now.x(), now.y(), now.width(), now.height(), SWP_NOZORDER | SWP_NOACTIVATE,
                Placing{SizeKindOf(state), old != state, false});
    if (!IsWindow(handle)) return;
  }
  // The manager activated the window (a click on it, its task entry): the layer's active window
  // follows, unless the window cannot take input now (a modal dialog's owner).
  if (widget && widget->isActiveWindow() && Input().active != handle && IsWindowEnabled(handle) && Decorated(window)) {
    Manager().following = true;
    SetActiveWindow(handle);
    Manager().following = false;
  }
  // A modal dialog's owner the manager activated (a click on it) hands the keyboard back to
  // the dialog, as the platform's disabled owners do.
  if (widget && widget->isActiveWindow() && !IsWindowEnabled(handle) && Decorated(window)) {
    if (Window* dialog = LookupWindow(EnabledOwnedWindow(handle)))
      if (QWidget* dialog_widget = ManagedWidget(dialog)) dialog_widget->activateWindow();
  }
}

}  // namespace

bool HasWindowManager() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  static const bool managed = [] {
    QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
  }();
  return managed;
}

QRect ScreenArea(bool work) {
  if (HasWindowManager()) {
    if (QScreen* screen = QGuiApplication::primaryScreen())
      return work ? screen->availableGeometry() : screen->geometry();
  }
  return work ? QRect(0, 0, 1920, 1040) : QRect(0, 0, 1920, 1080);
}

QRect PlaceableArea(const Window* window) {
  QRect area = ScreenArea(true);
  if (HasWindowManager() && Decorated(window)) {
    const int side = 2 * GetSystemMetrics(SM_CXFRAME), bottom = 2 * GetSystemMetrics(SM_CYFRAME);
    area.adjust(side, GetSystemMetrics(SM_CYCAPTION) + bottom, -side, -bottom);
  }
  return area;
}

Qt::WindowFlags TopLevelFlags(const Window* window) {
  if (!Decorated(window)) return Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint;
  Qt::WindowFlags flags = (window->owner ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (window->style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (window->style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
  if (window->style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

MINMAXINFO AskMinMaxInfo(Window* window) {
  QRect area = ScreenArea(true);
  if (const Window* parent = LookupWindow(window->parent)) area = QRect(QPoint(0, 0), ClientSize(parent));
  QRect screen = ScreenArea(false);
  MINMAXINFO info{{0, 0},
                  {area.width(), area.height()},
                  {area.x(), area.y()},
                  {GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)},
                  {screen.width(), screen.height()}};
  SendMessageW(window->handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  if (Window* asked = LookupWindow(window->handle)) {
    asked->min_track = QSize(info.ptMinTrackSize.x, info.ptMinTrackSize.y);
    asked->max_track = QSize(info.ptMaxTrackSize.x, info.ptMaxTrackSize.y);
  }
  return info;
}

void ShowTitle(Window* window) {
  QWidget* widget = ManagedWidget(window);
  if (!widget) return;
  // Qt reads "[*]" in a title as the place of a modified mark; doubled it is the text itself.
  QString title = QString::fromUtf16(window->text.data(), static_cast<qsizetype>(window->text.size()));
  widget->setWindowTitle(title.replace(QLatin1String("[*]"), QLatin1String("[*][*]")));
}

void PrepareTopLevelShow(Window* window) {
  QWidget* widget = ManagedWidget(window);
  if (!widget || !HasWindowManager()) return;
  if (Decorated(window)) {
    // Transient for the owner, and modal to it while it is disabled (a modal dialog's owner).
    Window* owner = LookupWindow(window->owner);
    QWidget* owner_widget = owner ? ManagedWidget(owner) : nullptr;
    widget->setWindowModality(owner_widget && (owner->style & WS_DISABLED) ? Qt::WindowModal : Qt::NonModal);
    widget->winId();
    if (QWindow* shown = widget->windowHandle()) {
      if (owner_widget) owner_widget->winId();
      shown->setTransientParent(owner_widget ? owner_widget->windowHandle() : nullptr);
    }
    AllowWidgetSize(window, window->rect.size());
  }
  if (widget->windowState() != QtStateOf(window->style)) widget->setWindowState(QtStateOf(window->style));
}

void AllowWidgetSize(Window* window, QSize size) {
  QWidget* widget = ManagedWidget(window);
  if (!widget || !HasWindowManager() || !Decorated(window)) return;
  if (!(window->style & WS_THICKFRAME)) {
    // Without a sizing border the user cannot resize it; the program still may.
    widget->setFixedSize(size);
    return;
  }
  // The track sizes WM_GETMINMAXINFO last gave bound the user; a size the program sets is
  // allowed even outside them.
  QSize least = window->min_track.isValid() ? window->min_track
                                            : QSize(GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK));
  QSize most = window->max_track.isValid() ? window->max_track : ScreenArea(false).size();
  widget->setMinimumSize(least.boundedTo(size).expandedTo(QSize(0, 0)));
  widget->setMaximumSize(most.expandedTo(size).boundedTo(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)));
}

void RequestActivation(Window* window) {
  QWidget* widget = ManagedWidget(window);
  if (!widget || Manager().following || !HasWindowManager() || !Decorated(window) ||
      !(window->style & WS_VISIBLE))
    return;
  widget->activateWindow();
}

void ApplyShowCommand(Window* window, int command) {
  DWORD state = window->style & kStateStyles;
  bool visible = (window->style & WS_VISIBLE) != 0;
  switch (command) {
    case SW_SHOWMAXIMIZED:
      SetState(window, WS_MAXIMIZE, nullptr);
      return;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      if (state != WS_MINIMIZE) SetState(window, WS_MINIMIZE, nullptr);
      return;
    case SW_RESTORE:
      if (state == WS_MINIMIZE && window->restore_maximized) {
        SetState(window, WS_MAXIMIZE, nullptr);
      } else if (state != 0) {
        SetState(window, 0, nullptr);
      }
      return;
    case SW_SHOWNORMAL:
      // A hidden window keeps the state its placement gave it.
      if (visible && state != 0) SetState(window, 0, nullptr);
      return;
    default:
      return;
  }
}

void NoteNativeChange(HWND window) {
  std::vector<HWND>& noted = Manager().noted;
  if (std::find(noted.begin(), noted.end(), window) == noted.end()) noted.push_back(window);
}

void FollowWindowManager() {
  ManagerState& manager = Manager();
  if (manager.noted.empty()) return;
  std::vector<HWND> noted;
  noted.swap(manager.noted);
  for (HWND handle : noted)
    if (Window* window = LookupWindow(handle)) Follow(window);
}

}  // namespace zelvo::ui

using namespace zelvo::ui;

BOOL GetWindowPlacement(HWND handle, WINDOWPLACEMENT* placement) {
  Window* window = LookupWindow(handle);
  if (!window || !placement || placement->length != sizeof(WINDOWPLACEMENT)) {
    SetLastError(window ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  DWORD state = window->style & kStateStyles;
  QRect normal = state && !window->normal.isNull() ? window->normal : window->rect;
  placement->flags = state == WS_MINIMIZE && window->restore_maximized ? WPF_RESTORETOMAXIMIZED : 0;
  placement->showCmd = state == WS_MINIMIZE   ? SW_SHOWMINIMIZED
                       : state == WS_MAXIMIZE ? SW_SHOWMAXIMIZED
                                              : SW_SHOWNORMAL;
  placement->ptMinPosition = POINT{-1, -1};
  placement->ptMaxPosition = POINT{-1, -1};
  placement->rcNormalPosition = RECT{normal.left(), normal.top(), normal.right() + 1, normal.bottom() + 1};
  return TRUE;
}

namespace {

// A top-level window's restored place brought inside the screen's work area, shrunk to fit, as
// the platform restores a placement saved on a larger screen.
QRect FitInWorkArea(const Window* window, QRect place) {
  const QRect area = PlaceableArea(window);
  if (area.isEmpty()) return place;
  place.setWidth(std::min(place.width(), area.width()));
  place.setHeight(std::min(place.height(), area.height()));
  place.moveLeft(std::clamp(place.left(), area.left(), area.right() + 1 - place.width()));
  place.moveTop(std::clamp(place.top(), area.top(), area.bottom() + 1 - place.height()));
  return place;
}

}  // namespace

BOOL SetWindowPlacement(HWND handle, const WINDOWPLACEMENT* placement) {
  Window* window = LookupWindow(handle);
  if (!window || !placement || placement->length != sizeof(WINDOWPLACEMENT)) {
    SetLastError(window ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const RECT& r = placement->rcNormalPosition;
  if (r.right <= r.left || r.bottom <= r.top) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  QRect normal(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
  if (!window->parent) normal = FitInWorkArea(window, normal);
  DWORD state = window->style & kStateStyles;
  switch (placement->showCmd) {
    case SW_SHOWMAXIMIZED:
      SetState(window, WS_MAXIMIZE, &normal);
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      SetState(window, WS_MINIMIZE, &normal);
      if (Window* w = LookupWindow(handle)) w->restore_maximized = (placement->flags & WPF_RESTORETOMAXIMIZED) != 0;
      break;
    case SW_RESTORE:
      SetState(window, state == WS_MINIMIZE && window->restore_maximized ? WS_MAXIMIZE : 0, &normal);
      break;
    case SW_HIDE:
      SetState(window, 0, &normal);
      ShowWindow(handle, SW_HIDE);
      break;
    default:
      SetState(window, 0, &normal);
      break;
  }
  return IsWindow(handle);
}

BOOL IsIconic(HWND handle) {
  Window* window = LookupWindow(handle);
  return window && (window->style & WS_MINIMIZE);
}

BOOL IsZoomed(HWND handle) {
  Window* window = LookupWindow(handle);
  return window && (window->style & WS_MAXIMIZE);
}

// The frame the layer draws around a window's client area: a child's borders and the window
// scroll bars (their state, their drawing and the tracking of the mouse over them).
#include <QPainter>
#include <algorithm>

#include "platform/ui/window/src/window_internal.h"

namespace zelvo::ui {
namespace {

// TrackScrollBar picks out its own WM_TIMER messages by this id together with the window handle;
// timers with other ids are dispatched as usual.
constexpr UINT_PTR kScrollTimer = 0xFFFE;  // the tracking loop's repeat timer
// A press held for less than this scrolls one step only; after the first tick the loop sets the
// timer again with kRepeatMs.
constexpr UINT kFirstRepeatMs = 200;
constexpr UINT kRepeatMs = 50;
// A floor for long ranges, whose proportional thumb would be too thin to grab. A track shorter
// than this gets no thumb at all.
constexpr int kMinThumb = 8;

// Width of the border on each side, in pixels: 1 for WS_BORDER and 2 for WS_EX_CLIENTEDGE, so 3
// with both. PaintBorders draws one ring for each of these pixels, so the two must change
// together.
int BorderOf(const Window* window) {
  if (!window->IsChildStyle()) return 0;
  return ((window->style & WS_BORDER) ? 1 : 0) + ((window->ex_style & WS_EX_CLIENTEDGE) ? 2 : 0);
}

// The window less its borders (window coordinates).
QRect InsideBorders(const Window* window) {
  int border = BorderOf(window);
  return QRect(QPoint(0, 0), window->rect.size()).adjusted(border, border, -border, -border);
}

// The place of a bar in window coordinates, or an empty rectangle when its style bit is off. With
// both bars shown each stops short of the other, which leaves a corner square that belongs to
// neither. QRect::right() is the last column inside, hence the + 1: in 100 columns from 0, a bar
// 17 wide starts at 99 + 1 - 17 = 82 + 1 = 83.
QRect BarRect(const Window* window, int bar) {
  QRect inside = InsideBorders(window);
  int cx = GetSystemMetrics(SM_CXVSCROLL), cy = GetSystemMetrics(SM_CYHSCROLL);
  bool vert = (window->style & WS_VSCROLL) != 0, horz = (window->style & WS_HSCROLL) != 0;
  if (bar == SB_VERT)
    return vert ? QRect(inside.right() + 1 - cx, inside.top(), cx, inside.height() - (horz ? cy : 0)) : QRect();
  return horz ? QRect(inside.left(), inside.bottom() + 1 - cy, inside.width() - (vert ? cx : 0), cy) : QRect();
}

// The highest position the bar can take: max - max(page - 1, 0).
int TopPosition(const SCROLLINFO& s) {
  return s.nMax - std::max(static_cast<int>(s.nPage) - 1, 0);
}

// False when the page covers the whole range: 0 to 99 with a page of 100 has its top position at
// 0. LayoutOf and PositionAt divide by values that are above zero only when this holds.
bool Scrollable(const SCROLLINFO& s) {
  return s.nMin < TopPosition(s);
}

// The names serve both directions, so kLineUp is also the left arrow and kPageDown the track right
// of the thumb. kNone stands for a point off the bar and for the track of a bar without a thumb.
enum class Part { kNone, kLineUp, kPageUp, kThumb, kPageDown, kLineDown };

// A bar laid out along its axis: the arrows at both ends, the track between them, the thumb
// in the track (offsets from the bar's start; thumb_size 0 when there is none).
struct Layout {
  int length = 0;
  int arrow = 0;
  int thumb_pos = 0;
  int thumb_size = 0;
};

// Painting, hit testing and dragging all measure the bar through this, so they agree on where the
// thumb is. Take a bar 200 long and 17 thick, range 0 to 99, page 20: the arrows take 17 each, the
// track is 166, the thumb 166 * 20 / 100 = 33 and the top position 80. Position 40 then puts the
// thumb at 17 + 133 * 40 / 80 = 83.
Layout LayoutOf(const Window* window, int bar, int position) {
  QRect r = BarRect(window, bar);
  Layout layout;
  layout.length = bar == SB_VERT ? r.height() : r.width();
  int thickness = bar == SB_VERT ? r.width() : r.height();
  // On a bar too short for two square arrows they share its length, and at most one pixel of track
  // is left.
  layout.arrow = std::min(thickness, layout.length / 2);
  int track = layout.length - 2 * layout.arrow;
  const SCROLLINFO& s = window->scroll[bar];
  // Returning here keeps thumb_size at 0 and also guards the divisions below, since a scrollable
  // range has its top position above nMin.
  if (window->scroll_disabled[bar] == ESB_DISABLE_BOTH || !Scrollable(s)) return layout;
  int thumb = s.nPage ? static_cast<int>(static_cast<int64_t>(track) * s.nPage / (int64_t{s.nMax} - s.nMin + 1))
                      : thickness;
  thumb = std::max(thumb, kMinThumb);
  if (thumb > track) return layout;
  layout.thumb_size = thumb;
  int top = TopPosition(s);
  // The product is taken in 64 bits because a wide range times the free track can exceed an int.
  // The clamp keeps the thumb inside the track whatever position is passed.
  int64_t along = static_cast<int64_t>(track - thumb) * (std::clamp(position, s.nMin, top) - int64_t{s.nMin});
  layout.thumb_pos = layout.arrow + static_cast<int>(along / (int64_t{top} - s.nMin));
  return layout;
}

// During a drag the thumb follows nTrackPos, while nPos keeps the value last set through
// SetScrollInfo.
int ShownPosition(const Window* window, int bar) {
  const SCROLLINFO& s = window->scroll[bar];
  return window->thumb_tracking == bar ? s.nTrackPos : s.nPos;
}

// The part of a bar under a point of the window (window coordinates).
Part PartAt(const Window* window, int bar, QPoint point) {
  QRect r = BarRect(window, bar);
  if (!r.contains(point)) return Part::kNone;
  Layout layout = LayoutOf(window, bar, ShownPosition(window, bar));
  int at = bar == SB_VERT ? point.y() - r.top() : point.x() - r.left();
  if (at < layout.arrow) return Part::kLineUp;
  if (at >= layout.length - layout.arrow) return Part::kLineDown;
  // Without a thumb there is no telling page up from page down, so a press on the bare track does
  // nothing.
  if (!layout.thumb_size) return Part::kNone;
  if (at < layout.thumb_pos) return Part::kPageUp;
  if (at < layout.thumb_pos + layout.thumb_size) return Part::kThumb;
  return Part::kPageDown;
}

// The position a thumb dragged to offset (from the bar's start) stands for.
int PositionAt(const Window* window, int bar, int offset) {
  const SCROLLINFO& s = window->scroll[bar];
  // The position passed here does not matter: only the sizes are used, and they do not depend on
  // it.
  Layout layout = LayoutOf(window, bar, s.nPos);
  int room = layout.length - 2 * layout.arrow - layout.thumb_size;
  // A thumb that fills the track has nowhere to go, and the division below would be by zero.
  if (room <= 0) return s.nMin;
  int top = TopPosition(s);
  // An offset past either end counts as that end, so dragging beyond the track gives nMin or the
  // top position. Adding room / 2 rounds to the nearest position: on the bar traced at LayoutOf,
  // offset 83 gives (66 * 80 + 66) / 133 = 40, the position it was laid out from.
  int64_t along = std::clamp(offset - layout.arrow, 0, room);
  return s.nMin + static_cast<int>((along * (int64_t{top} - s.nMin) + room / 2) / room);
}

COLORREF Sys(int index) {
  return GetSysColor(index);
}

QColor ColorOf(COLORREF c) {
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// One ring of a box: top and left in one colour, bottom and right in another.
void Ring(QPainter& painter, QRect r, int top_left, int bottom_right) {
  if (r.width() <= 0 || r.height() <= 0) return;
  painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), ColorOf(Sys(top_left)));
  painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), ColorOf(Sys(top_left)));
  // Drawn after the top and left sides, so the shared corners at top right and bottom left take
  // this colour.
  painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), ColorOf(Sys(bottom_right)));
  painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), ColorOf(Sys(bottom_right)));
}

// A raised button face: the arrows and the thumb.
void RaisedBox(QPainter& painter, QRect r) {
  painter.fillRect(r, ColorOf(Sys(COLOR_BTNFACE)));
  Ring(painter, r, COLOR_3DLIGHT, COLOR_3DDKSHADOW);
  Ring(painter, r.adjusted(1, 1, -1, -1), COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
}

// The arrow glyph of a button: a triangle pointing along the bar (toward its start when first).
void Arrow(QPainter& painter, QRect r, bool vertical, bool first, bool enabled) {
  RaisedBox(painter, r);
  int size = std::max(std::min(r.width(), r.height()) / 4, 1);
  QPoint c = r.center() + QPoint(1, 1);
  painter.setPen(Qt::NoPen);
  painter.setBrush(ColorOf(Sys(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT)));
  QPolygon glyph;
  // The base lies on the side away from d and the tip on the side of d. For an up arrow of size 4
  // the base is at c.y + 2 and the tip at c.y - 3.
  int d = first ? -1 : 1;
  if (vertical) {
    glyph << QPoint(c.x() - size, c.y() - d * size / 2) << QPoint(c.x() + size, c.y() - d * size / 2)
          << QPoint(c.x(), c.y() + d * (size + 1) / 2 + d);
  } else {
    glyph << QPoint(c.x() - d * size / 2, c.y() - size) << QPoint(c.x() - d * size / 2, c.y() + size)
          << QPoint(c.x() + d * (size + 1) / 2 + d, c.y());
  }
  painter.drawPolygon(glyph);
  painter.setBrush(Qt::NoBrush);
}

void PaintBar(const Window* window, int bar, QPainter& painter) {
  QRect r = BarRect(window, bar);
  if (r.isEmpty()) return;
  bool vertical = bar == SB_VERT;
  Layout layout = LayoutOf(window, bar, ShownPosition(window, bar));
  auto span = [&](int from, int size) {
    return vertical ? QRect(r.left(), r.top() + from, r.width(), size) : QRect(r.left() + from, r.top(), size, r.height());
  };
  // The track: the button face dotted with the highlight, as the classic bars show it.
  QRect track = span(layout.arrow, layout.length - 2 * layout.arrow);
  painter.fillRect(track, ColorOf(Sys(COLOR_BTNFACE)));
  painter.fillRect(track, QBrush(ColorOf(Sys(COLOR_BTNHIGHLIGHT)), Qt::Dense4Pattern));
  UINT disabled = window->scroll_disabled[bar];
  // A bar kept visible with nothing to scroll shows both arrows greyed, whatever its disable flags
  // say.
  bool none = !Scrollable(window->scroll[bar]);
  Arrow(painter, span(0, layout.arrow), vertical, true, !(disabled & ESB_DISABLE_LTUP) && !none);
  Arrow(painter, span(layout.length - layout.arrow, layout.arrow), vertical, false,
        !(disabled & ESB_DISABLE_RTDN) && !none);
  if (layout.thumb_size) RaisedBox(painter, span(layout.thumb_pos, layout.thumb_size));
}

// The horizontal codes have the same values (SB_LINELEFT equals SB_LINEUP), so one table serves
// both bars. TrackScrollBar does not ask for the thumb, which has codes of its own.
WORD CodeOf(Part part) {
  switch (part) {
    case Part::kLineUp:
      return SB_LINEUP;
    case Part::kPageUp:
      return SB_PAGEUP;
    case Part::kPageDown:
      return SB_PAGEDOWN;
    case Part::kLineDown:
      return SB_LINEDOWN;
    default:
      return SB_ENDSCROLL;
  }
}

// The message carries only 16 bits of the position: 70000 arrives as 4464. A handler gets the full
// value during a drag from GetScrollInfo with SIF_TRACKPOS. The zero lparam marks the window's own
// bar rather than a scroll bar control.
void SendScroll(HWND handle, int bar, WORD code, int position) {
  SendMessageW(handle, bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL,
               MAKEWPARAM(code, static_cast<WORD>(position)), 0);
}

// Window coordinates of a screen point.
QPoint WindowPoint(const Window* window, POINT screen) {
  return QPoint(screen.x, screen.y) - (ClientOrigin(window) - ClientOffset(window));
}

void Repaint(Window* window) {
  if (window->widget) window->widget->update();
}

// A single disabled arrow leaves the track and the thumb working; they go dead only when both
// arrows are disabled.
bool ArrowEnabled(const Window* window, int bar, Part part) {
  UINT disabled = window->scroll_disabled[bar];
  if (part == Part::kLineUp) return !(disabled & ESB_DISABLE_LTUP);
  if (part == Part::kLineDown) return !(disabled & ESB_DISABLE_RTDN);
  return disabled != ESB_DISABLE_BOTH;
}

// The platform's tracking loop: the bar takes the mouse until the button comes up, or until
// something else takes the mouse from it (a dialog, another window's capture); other messages
// are dispatched meanwhile.
void TrackScrollBar(HWND handle, int bar, POINT screen) {
  Window* window = LookupWindow(handle);
  if (!window) return;
  // Handlers run from this loop may destroy the window; the hold keeps the object in memory until
  // the function returns, while IsWindow tells whether the handle still lives.
  std::shared_ptr<Window> hold = HoldWindow(window);
  QPoint at = WindowPoint(window, screen);
  Part pressed = PartAt(window, bar, at);
  if (pressed == Part::kNone || !ArrowEnabled(window, bar, pressed) || !Scrollable(window->scroll[bar])) return;
  QRect r = BarRect(window, bar);
  int grab = 0;  // where in the thumb it was taken
  if (pressed == Part::kThumb) {
    Layout layout = LayoutOf(window, bar, window->scroll[bar].nPos);
    // Keeping the distance from the thumb's start to the mouse stops the thumb from jumping to the
    // pointer on the first move.
    grab = (bar == SB_VERT ? at.y() - r.top() : at.x() - r.left()) - layout.thumb_pos;
    window->scroll[bar].nTrackPos = window->scroll[bar].nPos;
    window->thumb_tracking = bar;
  } else {
    // The first step is sent at once, before any timer tick, so that a short click scrolls too.
    SendScroll(handle, bar, CodeOf(pressed), 0);
    SetTimer(handle, kScrollTimer, kFirstRepeatMs, nullptr);
  }
  SetCapture(handle);
  MSG msg;
  while (IsWindow(handle) && GetCapture() == handle) {
    if (!GetMessageW(&msg, nullptr, 0, 0)) {
      // GetMessageW returned zero for WM_QUIT and has taken it off the queue; it is posted again
      // so that the outer message loop ends as well.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    bool up = msg.message == WM_LBUTTONUP || msg.message == WM_NCLBUTTONUP;
    bool move = msg.message == WM_MOUSEMOVE || msg.message == WM_NCMOUSEMOVE;
    if (up || move) {
      // msg.pt is in screen coordinates for client and non-client mouse messages alike, whereas
      // their lparams differ.
      at = WindowPoint(window, msg.pt);
      if (pressed == Part::kThumb) {
        int offset = (bar == SB_VERT ? at.y() - r.top() : at.x() - r.left()) - grab;
        int position = PositionAt(window, bar, offset);
        // Moves that stay within one position send nothing. Only nTrackPos changes here; nPos
        // moves when the window's handler sets it.
        if (move && position != window->scroll[bar].nTrackPos) {
          window->scroll[bar].nTrackPos = position;
          Repaint(window);
          SendScroll(handle, bar, SB_THUMBTRACK, position);
        }
        // Sent while thumb_tracking is still set, so a handler can still read the full position
        // with SIF_TRACKPOS.
        if (up) SendScroll(handle, bar, SB_THUMBPOSITION, window->scroll[bar].nTrackPos);
      }
      if (up) break;
      continue;
    }
    if (msg.message == WM_TIMER && msg.hwnd == handle && msg.wParam == kScrollTimer) {
      // The repeat goes on while the mouse stays over the part pressed.
      if (pressed != Part::kThumb && PartAt(window, bar, at) == pressed)
        SendScroll(handle, bar, CodeOf(pressed), 0);
      SetTimer(handle, kScrollTimer, kRepeatMs, nullptr);
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (!IsWindow(handle)) return;
  KillTimer(handle, kScrollTimer);
  // -1 matches neither bar (SB_HORZ is 0). From here the thumb is drawn at nPos again, so it
  // springs back if no handler took over the dragged position.
  window->thumb_tracking = -1;
  Repaint(window);
  if (GetCapture() == handle) ReleaseCapture();
  SendScroll(handle, bar, SB_ENDSCROLL, 0);
}

// Gives a pointer into the window's own record, valid only as long as the window is. SB_CTL and
// SB_BOTH give null, as neither names a single bar of the window.
SCROLLINFO* Bar(HWND handle, int bar) {
  Window* window = LookupWindow(handle);
  if (!window || (bar != SB_HORZ && bar != SB_VERT)) return nullptr;
  return &window->scroll[bar];
}

// Restores the order the layout relies on: range first, then page, then position, each limited by
// the one before. Range 0 to 9 with page 50 and position 7 becomes page 10 and position 0.
void Clamp(SCROLLINFO* s) {
  if (s->nMax < s->nMin) s->nMax = s->nMin;
  s->nPage = std::min<UINT>(s->nPage, static_cast<UINT>(int64_t{s->nMax} - s->nMin + 1));
  s->nPos = std::clamp(s->nPos, s->nMin, std::max(TopPosition(*s), s->nMin));
}

DWORD StyleOf(int bar) {
  return bar == SB_HORZ ? WS_HSCROLL : bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL | WS_VSCROLL;
}

// A change of style goes through UpdateFrame, which can send WM_SIZE and so run the window's
// handlers before this returns.
void SetBarStyle(Window* window, DWORD bits, bool show) {
  DWORD style = show ? (window->style | bits) : (window->style & ~bits);
  if (style == window->style) return;
  window->style = style;
  UpdateFrame(window);
}

}  // namespace

// Computes the margins from the styles without storing them; UpdateFrame puts them in
// window->frame. A child with WS_EX_CLIENTEDGE and a vertical bar 17 wide gets 2 on the left, top
// and bottom and 19 on the right.
QMargins FrameOf(const Window* window) {
  // A window with an extension (a control) says whether its widget's frame is its own; other
  // windows of a class that makes their widget have none.
  if (window->extension ? window->extension->DrawsOwnFrame() : window->cls->widget_factory != nullptr)
    return QMargins();
  int border = BorderOf(window);
  if (window->extension && window->extension->ScrollsInsideClient()) return QMargins(border, border, border, border);
  return QMargins(border, border, border + ((window->style & WS_VSCROLL) ? GetSystemMetrics(SM_CXVSCROLL) : 0),
                  border + ((window->style & WS_HSCROLL) ? GetSystemMetrics(SM_CYHSCROLL) : 0));
}

void UpdateFrame(Window* window) {
  QMargins frame = FrameOf(window);
  // Also what ends the recursion when a WM_SIZE handler sets the scroll bars again and the frame
  // comes out the same.
  if (frame == window->frame) return;
  std::shared_ptr<Window> hold = HoldWindow(window);
  // Must be measured before the new frame is stored, so that the two client sizes can be compared
  // below.
  QSize old_client = ClientSize(window);
  window->frame = frame;
  QSize client = ClientSize(window);
  SyncWidgetGeometry(window);
  for (HWND child : window->children)
    if (Window* c = LookupWindow(child)) SyncWidgetGeometry(c);
  ResizeSurface(window);
  // What the frame gave back to the client area is painted anew.
  RECT grown{0, 0, client.width(), client.height()};
  QRegion uncovered = QRegion(0, 0, client.width(), client.height()) - QRect(QPoint(0, 0), old_client);
  for (const QRect& part : uncovered) {
    // QRect's right and bottom are inclusive, RECT's are not. A client area growing from 83 to 100
    // columns uncovers 83 to 99, which becomes left 83 and right 100.
    grown = RECT{part.left(), part.top(), part.right() + 1, part.bottom() + 1};
    InvalidateRect(window->handle, &grown, TRUE);
  }
  Repaint(window);
  // Sent last, when frame, widgets and surface already agree, since the handler may draw or change
  // the bars again.
  if (client != old_client)
    SendMessageW(window->handle, WM_SIZE, SIZE_RESTORED,
                 MAKELPARAM(static_cast<WORD>(client.width()), static_cast<WORD>(client.height())));
}

WPARAM NonClientHit(const Window* window, QPoint point) {
  if (!QRect(QPoint(0, 0), window->rect.size()).contains(point)) return HTNOWHERE;
  if (QRect(ClientOffset(window), ClientSize(window)).contains(point)) return HTCLIENT;
  if (BarRect(window, SB_VERT).contains(point)) return HTVSCROLL;
  if (BarRect(window, SB_HORZ).contains(point)) return HTHSCROLL;
  // The corner between two bars ends up here too, so a press on it starts no tracking.
  return HTBORDER;
}

void PaintBorders(const Window* window, QPainter& painter) {
  if (!window->IsChildStyle()) return;
  QRect edge(QPoint(0, 0), window->rect.size());
  if (window->style & WS_BORDER) {
    Ring(painter, edge, COLOR_WINDOWFRAME, COLOR_WINDOWFRAME);
    edge.adjust(1, 1, -1, -1);
  }
  if (window->ex_style & WS_EX_CLIENTEDGE) {
    // Dark above and light below makes the edge look sunken, the reverse of RaisedBox.
    Ring(painter, edge, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
    Ring(painter, edge.adjusted(1, 1, -1, -1), COLOR_3DDKSHADOW, COLOR_3DLIGHT);
  }
}

void PaintNonClient(const Window* window, QPainter& painter) {
  PaintBorders(window, painter);
  PaintBar(window, SB_VERT, painter);
  PaintBar(window, SB_HORZ, painter);
  QRect vert = BarRect(window, SB_VERT), horz = BarRect(window, SB_HORZ);
  if (!vert.isEmpty() && !horz.isEmpty())
    painter.fillRect(QRect(vert.left(), horz.top(), vert.width(), horz.height()), ColorOf(Sys(COLOR_BTNFACE)));
}

/// DefWindowProc's part: a press on a scroll bar tracks it.
bool DefNonClientButton(HWND handle, WPARAM hit, LPARAM lparam) {
  if (hit != HTVSCROLL && hit != HTHSCROLL) return false;
  // Returns only when the tracking is over. The macros keep the sign of the coordinates, which are
  // negative on a monitor left of or above the main one.
  TrackScrollBar(handle, hit == HTVSCROLL ? SB_VERT : SB_HORZ, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
  return true;
}

}  // namespace zelvo::ui

using namespace zelvo::ui;

// Stores the fields named in the mask, clamps them and returns the resulting position. A new range
// or page can also show or hide the bar: range 0 to 9 with page 10 hides it, or shows it disabled
// with SIF_DISABLENOSCROLL. SIF_POS alone leaves its visibility as it is.
int SetScrollInfo(HWND handle, int bar, const SCROLLINFO* info, BOOL redraw) {
  SCROLLINFO* s = Bar(handle, bar);
  if (!s || !info) return 0;
  Window* window = LookupWindow(handle);
  if (info->fMask & SIF_RANGE) {
    s->nMin = info->nMin;
    s->nMax = info->nMax;
  }
  if (info->fMask & SIF_PAGE) s->nPage = info->nPage;
  if (info->fMask & SIF_POS) s->nPos = info->nPos;
  Clamp(s);
  // Read before the style changes, because a WM_SIZE handler may set another position in the
  // meantime.
  int position = s->nPos;
  if (info->fMask & (SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL)) {
    std::shared_ptr<Window> hold = HoldWindow(window);
    if (Scrollable(*s)) {
      // A page alone does not bring a hidden bar back.
      if ((info->fMask & ~SIF_TRACKPOS) != SIF_PAGE) {
        window->scroll_disabled[bar] = ESB_ENABLE_BOTH;
        SetBarStyle(window, StyleOf(bar), true);
      }
    } else if (info->fMask & SIF_DISABLENOSCROLL) {
      window->scroll_disabled[bar] = ESB_DISABLE_BOTH;
      SetBarStyle(window, StyleOf(bar), true);
    } else {
      SetBarStyle(window, StyleOf(bar), false);
    }
  }
  // The hold has ended by now and a handler may have destroyed the window, so the handle is
  // checked before the pointer is used.
  if (redraw && IsWindow(handle)) Repaint(window);
  return position;
}

// Fills only the fields the mask asks for and leaves the others as the caller had them. Outside a
// drag of this bar the track position is simply nPos.
BOOL GetScrollInfo(HWND handle, int bar, SCROLLINFO* info) {
  SCROLLINFO* s = Bar(handle, bar);
  if (!s || !info) return FALSE;
  if (info->fMask & SIF_RANGE) {
    info->nMin = s->nMin;
    info->nMax = s->nMax;
  }
  if (info->fMask & SIF_PAGE) info->nPage = s->nPage;
  if (info->fMask & SIF_POS) info->nPos = s->nPos;
  if (info->fMask & SIF_TRACKPOS)
    info->nTrackPos = LookupWindow(handle)->thumb_tracking == bar ? s->nTrackPos : s->nPos;
  return TRUE;
}

// Returns the position before the call, unlike SetScrollInfo. A 0 can mean either a bar not found
// or a previous position of 0.
int SetScrollPos(HWND window, int bar, int position, BOOL redraw) {
  SCROLLINFO* s = Bar(window, bar);
  if (!s) return 0;
  int previous = s->nPos;
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, position, 0};
  SetScrollInfo(window, bar, &info, redraw);
  return previous;
}

int GetScrollPos(HWND window, int bar) {
  SCROLLINFO* s = Bar(window, bar);
  return s ? s->nPos : 0;
}

// The page is kept and the position is pulled into the new range. An empty range such as 0 to 0
// hides the bar.
BOOL SetScrollRange(HWND window, int bar, int min, int max, BOOL redraw) {
  if (!Bar(window, bar)) return FALSE;
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE, min, max, 0, 0, 0};
  SetScrollInfo(window, bar, &info, redraw);
  return TRUE;
}

BOOL GetScrollRange(HWND window, int bar, int* min, int* max) {
  SCROLLINFO* s = Bar(window, bar);
  if (!s || !min || !max) return FALSE;
  *min = s->nMin;
  *max = s->nMax;
  return TRUE;
}

// Changes only the style bits; range, page and position stay for when the bar is shown again.
BOOL ShowScrollBar(HWND handle, int bar, BOOL show) {
  Window* window = LookupWindow(handle);
  if (!window || bar < SB_HORZ || bar == SB_CTL || bar > SB_BOTH) return FALSE;
  SetBarStyle(window, StyleOf(bar), show != FALSE);
  return TRUE;
}

BOOL EnableScrollBar(HWND handle, UINT bar, UINT arrows) {
  Window* window = LookupWindow(handle);
  if (!window || bar == SB_CTL || bar > SB_BOTH || arrows > ESB_DISABLE_BOTH) return FALSE;
  bool changed = false;
  for (int b : {SB_HORZ, SB_VERT}) {
    if (bar != SB_BOTH && static_cast<int>(bar) != b) continue;
    // The comparison has to come before the assignment below. FALSE therefore also means that the
    // arrows already were in the state asked for.
    changed = changed || window->scroll_disabled[b] != arrows;
    window->scroll_disabled[b] = arrows;
  }
  if (changed) Repaint(window);
  return changed ? TRUE : FALSE;
}

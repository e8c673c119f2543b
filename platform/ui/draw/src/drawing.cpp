// Lines, shapes, fills, pixels and bit-block transfers over QPainter in device pixels.
#include <QPainterPath>
#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/ui/draw/src/gdi_internal.h"

namespace zelvo::ui {
QRegion PolygonRegion(const POINT* points, int count, int fill_mode);
}

using namespace zelvo::ui;

namespace {

constexpr int kMaxPoints = 1 << 20;

// The composition that mixes a pen or brush colour by a SetROP2 mode. Answers false when the
// mode draws nothing (R2_NOP); *color becomes the colour to draw with.
bool MixMode(int rop2, COLORREF* color, QPainter::CompositionMode* mode) {
  switch (rop2) {
    case R2_COPYPEN:
      *mode = QPainter::CompositionMode_Source;
      return true;
    case R2_BLACK:
      *color = RGB(0, 0, 0);
      *mode = QPainter::CompositionMode_Source;
      return true;
    case R2_WHITE:
      *color = RGB(255, 255, 255);
      *mode = QPainter::CompositionMode_Source;
      return true;
    case R2_NOT:
      *mode = QPainter::RasterOp_NotDestination;
      return true;
    case R2_XORPEN:
      *mode = QPainter::RasterOp_SourceXorDestination;
      return true;
    // The mixes that take the pen's inverse invert the colour here and use the plain mix.
    case R2_NOTXORPEN:
      *color = ~*color & 0xFFFFFFu;
      *mode = QPainter::RasterOp_SourceXorDestination;
      return true;
    case R2_NOTCOPYPEN:
      *color = ~*color & 0xFFFFFFu;
      *mode = QPainter::CompositionMode_Source;
      return true;
    case R2_MASKPEN:
      *mode = QPainter::RasterOp_SourceAndDestination;
      return true;
    case R2_MERGEPEN:
      *mode = QPainter::RasterOp_SourceOrDestination;
      return true;
    case R2_NOTMASKPEN:
      *mode = QPainter::RasterOp_NotSourceOrNotDestination;
      return true;
    case R2_NOTMERGEPEN:
      *mode = QPainter::RasterOp_NotSourceAndNotDestination;
      return true;
    case R2_MASKNOTPEN:
      *color = ~*color & 0xFFFFFFu;
      *mode = QPainter::RasterOp_SourceAndDestination;
      return true;
    case R2_MASKPENNOT:
      *mode = QPainter::RasterOp_SourceAndNotDestination;
      return true;
    case R2_MERGENOTPEN:
      *color = ~*color & 0xFFFFFFu;
      *mode = QPainter::RasterOp_SourceOrDestination;
      return true;
    case R2_MERGEPENNOT:
      *mode = QPainter::RasterOp_SourceOrNotDestination;
      return true;
    default:
      return false;
  }
}

// The painter of a context ready to draw inside area (device pixels) with a SetROP2 mix, or
// null when nothing is to be drawn: a context without pixels, R2_NOP, or a raster mix on a
// printer.
QPainter* Begin(DeviceContext* dc, int rop2, COLORREF* color, const QRect& area) {
  QPainter::CompositionMode mode;
  if (!MixMode(rop2, color, &mode)) return nullptr;
  if (mode != QPainter::CompositionMode_Source && !dc->DrawsRasterOps()) return nullptr;
  QPainter* painter = dc->PainterWithin(area);
  if (!painter) return nullptr;
  dc->PreparePainter(painter);
  painter->setCompositionMode(mode);
  return painter;
}

// Dash lengths in pixels of the cosmetic styles.
QList<qreal> DashPattern(int style) {
  switch (style) {
    case PS_DASH:
      return {18, 6};
    case PS_DOT:
      return {3, 3};
    case PS_DASHDOT:
      return {9, 6, 3, 6};
    case PS_DASHDOTDOT:
      return {9, 3, 3, 3, 3, 3};
    case PS_ALTERNATE:
      return {1, 1};
    default:
      return {};
  }
}

bool Styled(int style) {
  return style >= PS_DASH && style <= PS_DASHDOTDOT ? true : style == PS_ALTERNATE;
}

// The pen of a context as drawn: cosmetic pens are one pixel with flat ends, so a line leaves
// out its last pixel; geometric pens scale with the mapping.
struct PenDraw {
  bool visible = false;
  QPen pen;
  COLORREF color = 0;
  bool styled = false;
  int width = 1;  // device pixels
};

PenDraw PenOf(DeviceContext* dc) {
  PenDraw out;
  const PenObject* pen = dc->state.pen;
  if (!pen || pen->style == PS_NULL) return out;
  out.visible = true;
  out.color = pen->dc_pen ? dc->state.dc_pen_color : pen->color;
  out.styled = Styled(pen->style);
  if (pen->geometric) {
    out.width = std::max(1, static_cast<int>(std::lround(pen->width * std::fabs(dc->ScaleX()))));
  }
  if (out.width <= 1) {
    out.pen = QPen(ToQColor(out.color), 0);
    out.pen.setCapStyle(Qt::FlatCap);
    out.pen.setJoinStyle(Qt::MiterJoin);
  } else {
    out.pen = QPen(ToQColor(out.color), out.width);
    out.pen.setCapStyle(pen->end_cap == PS_ENDCAP_SQUARE ? Qt::SquareCap
                        : pen->end_cap == PS_ENDCAP_FLAT ? Qt::FlatCap
                                                         : Qt::RoundCap);
    out.pen.setJoinStyle(pen->join == PS_JOIN_BEVEL   ? Qt::BevelJoin
                         : pen->join == PS_JOIN_MITER ? Qt::MiterJoin
                                                      : Qt::RoundJoin);
  }
  if (out.styled) out.pen.setDashPattern(DashPattern(pen->style));
  return out;
}

QRect Grown(const QRect& area, int by) {
  return area.adjusted(-by, -by, by, by);
}

// How far a stroke's pixels may lie outside the outline it follows: half the width on either
// side, less than the width at a square cap's corner, up to twice the width at a mitred corner
// (Qt's default miter limit), and a pixel each for rounding and antialiasing.
int PenReach(const PenDraw& pen) {
  return (pen.pen.joinStyle() == Qt::MiterJoin ? 2 * pen.width : pen.width) + 2;
}

// Strokes a path-like shape whose outline lies inside outline (device pixels) with the
// context's pen under its mix: styled pens on an opaque background first lay the gaps in the
// background colour.
template <class Stroke>
void StrokeWith(DeviceContext* dc, const PenDraw& pen, const QRect& outline, Stroke stroke) {
  if (!pen.visible) return;
  const QRect area = Grown(outline, PenReach(pen));
  if (pen.styled && dc->state.bk_mode == OPAQUE) {
    COLORREF gap = dc->state.bk_color;
    if (QPainter* painter = Begin(dc, dc->state.rop2, &gap, area)) {
      QPen solid = pen.pen;
      solid.setStyle(Qt::SolidLine);
      solid.setColor(ToQColor(gap));
      painter->setPen(solid);
      painter->setBrush(Qt::NoBrush);
      stroke(painter);
    }
  }
  COLORREF color = pen.color;
  QPainter* painter = Begin(dc, dc->state.rop2, &color, area);
  if (!painter) return;
  QPen drawn = pen.pen;
  drawn.setColor(ToQColor(color));
  painter->setPen(drawn);
  painter->setBrush(Qt::NoBrush);
  stroke(painter);
}

// One-pixel lines are rasterised here rather than by Qt, so that every segment leaves out its
// end point whatever its direction, a point shared by two segments is drawn once, and the
// dash pattern runs on from one segment into the next, as the platform draws them. Pixels
// outside the visible area only move the dash pattern on: a long line costs what shows of it.
class PixelLine {
 public:
  PixelLine(const QList<qreal>& dashes, const QRect& visible) : visible_(visible) {
    for (qreal d : dashes) dashes_.push_back(static_cast<int>(d));
  }
  // Adds the pixels from a up to, not including, b. Only the steps whose pixels can lie in the
  // visible area are walked, at any length: the steps before them move the dash pattern on and
  // the line's own stepping is taken up where they end, so the pattern keeps to the line's
  // origin wherever a paint starts.
  void Segment(QPoint a, QPoint b) {
    const long long dx = std::llabs(static_cast<long long>(b.x()) - a.x());
    const long long dy = std::llabs(static_cast<long long>(b.y()) - a.y());
    const int sx = b.x() > a.x() ? 1 : -1;
    const int sy = b.y() > a.y() ? 1 : -1;
    const long long steps = std::max(dx, dy);
    // Each step moves one pixel along the major axis: the visible stretch of that axis bounds
    // the steps walked.
    const bool x_major = dx >= dy;
    const long long start = x_major ? a.x() : a.y();
    const long long step = x_major ? sx : sy;
    const long long from = x_major ? visible_.left() : visible_.top();
    const long long to = x_major ? visible_.right() : visible_.bottom();
    long long first = 0, last = steps - 1;
    if (step > 0) {
      first = std::max(first, from - start);
      last = std::min(last, to - start);
    } else {
      first = std::max(first, start - to);
      last = std::min(last, start - from);
    }
    // A level or upright segment beside the visible area shows nothing.
    if (dx == 0 || dy == 0) {
      const long long across = dy == 0 ? a.y() : a.x();
      const long long low = dy == 0 ? visible_.top() : visible_.left();
      const long long high = dy == 0 ? visible_.bottom() : visible_.right();
      if (across < low || across > high) first = steps;
    }
    if (first > last) {
      Skip(steps);
      return;
    }
    const long long shown = last - first + 1;
    // A dashed line or a steep one gives about a rectangle per pixel or two: room for them is
    // made once rather than grown pixel by pixel.
    if (!dashes_.empty() || dy > dx) {
      Room(on_, dashes_.empty() ? shown : shown / 2 + 1);
      if (!dashes_.empty()) Room(off_, shown / 2 + 1);
    }
    Skip(first);
    // The stepping's state after first steps: the major coordinate has moved first pixels, the
    // minor one the smallest count that brings the error within (-run, run].
    const long long run = x_major ? dx : dy, rise = x_major ? dy : dx;
    long long moved = 0, error = 0;
    if (first > 0 && rise > 0) {
      const __int128 excess = static_cast<__int128>(2 * rise) * first - run;
      moved = excess > 0 ? static_cast<long long>((excess + 2 * run - 1) / (2 * run)) : 0;
      error = static_cast<long long>(static_cast<__int128>(2 * rise) * first -
                                     static_cast<__int128>(2 * run) * moved);
    }
    int x = a.x() + static_cast<int>(x_major ? sx * first : sx * moved);
    int y = a.y() + static_cast<int>(x_major ? sy * moved : sy * first);
    for (long long i = first; i <= last; ++i) {
      Plot(x, y);
      if (dx >= dy) {
        x += sx;
        error += 2 * dy;
        if (error > dx) {
          y += sy;
          error -= 2 * dx;
        }
      } else {
        y += sy;
        error += 2 * dx;
        if (error > dy) {
          x += sx;
          error -= 2 * dy;
        }
      }
    }
    Skip(steps - 1 - last);
  }
  // The pixels in the dash pattern's "on" parts (all for a solid pen) and in its gaps.
  const QList<QRect>& On() {
    Flush(on_run_, on_);
    return on_;
  }
  const QList<QRect>& Off() {
    Flush(off_run_, off_);
    return off_;
  }

 private:
  // Makes room for more rectangles, at least doubling, so that many segments grow the list a
  // logarithmic number of times.
  static void Room(QList<QRect>& list, long long more) {
    const qsizetype needed = list.size() + static_cast<qsizetype>(more);
    if (needed > list.capacity()) list.reserve(std::max(needed, 2 * list.capacity()));
  }

  void Plot(int x, int y) {
    bool on = true;
    if (!dashes_.empty()) {
      on = (dash_index_ % 2) == 0;
      if (++dash_done_ >= dashes_[dash_index_]) {
        dash_done_ = 0;
        dash_index_ = (dash_index_ + 1) % static_cast<int>(dashes_.size());
      }
    }
    if (!visible_.contains(x, y)) return;
    Add(on ? on_run_ : off_run_, on ? on_ : off_, x, y);
  }
  // Moves the dash pattern on by count pixels, as plotting them would.
  void Skip(long long count) {
    if (dashes_.empty() || count <= 0) return;
    long long period = 0;
    for (int d : dashes_) period += d;
    if (period <= 0) return;
    count %= period;
    while (count > 0) {
      const long long left = dashes_[dash_index_] - dash_done_;
      if (count < left) {
        dash_done_ += static_cast<int>(count);
        return;
      }
      count -= left;
      dash_done_ = 0;
      dash_index_ = (dash_index_ + 1) % static_cast<int>(dashes_.size());
    }
  }
  // Pixels of a row next to each other become one rectangle.
  static void Add(QRect& run, QList<QRect>& out, int x, int y) {
    if (!run.isNull() && run.top() == y && (x == run.right() + 1 || x == run.left() - 1)) {
      run = run.united(QRect(x, y, 1, 1));
      return;
    }
    Flush(run, out);
    run = QRect(x, y, 1, 1);
  }
  static void Flush(QRect& run, QList<QRect>& out) {
    if (!run.isNull()) out.push_back(run);
    run = QRect();
  }

  QRect visible_;
  std::vector<int> dashes_;
  int dash_index_ = 0;
  int dash_done_ = 0;
  QRect on_run_;
  QRect off_run_;
  QList<QRect> on_;
  QList<QRect> off_;
};

void FillRects(QPainter* painter, const QList<QRect>& rects, const QColor& color) {
  if (rects.isEmpty()) return;
  painter->setPen(Qt::NoPen);
  painter->setBrush(color);
  painter->drawRects(rects.constData(), static_cast<int>(rects.size()));
}

// Draws connected segments through points (closed back to the first when closed).
void StrokePoints(DeviceContext* dc, const QPolygon& points, bool closed) {
  const PenDraw pen = PenOf(dc);
  if (!pen.visible || points.size() < 2) return;
  const QRect outline = points.boundingRect();
  if (pen.width > 1) {
    StrokeWith(dc, pen, outline, [&](QPainter* painter) {
      if (closed) {
        painter->drawPolygon(points);
      } else {
        painter->drawPolyline(points);
      }
    });
    return;
  }
  PixelLine line(pen.styled ? DashPattern(dc->state.pen->style) : QList<qreal>(),
                 dc->VisibleRegion().boundingRect());
  for (qsizetype i = 1; i < points.size(); ++i) line.Segment(points[i - 1], points[i]);
  if (closed) line.Segment(points.last(), points.first());
  // The pixels lie between the points.
  const QRect area = Grown(outline, PenReach(pen));
  if (pen.styled && dc->state.bk_mode == OPAQUE) {
    COLORREF gap = dc->state.bk_color;
    if (QPainter* painter = Begin(dc, dc->state.rop2, &gap, area))
      FillRects(painter, line.Off(), ToQColor(gap));
  }
  COLORREF color = pen.color;
  if (QPainter* painter = Begin(dc, dc->state.rop2, &color, area)) {
    FillRects(painter, line.On(), ToQColor(color));
  }
}

// Fills a shape inside outline (device pixels) with the selected brush under the context's mix.
template <class Fill>
void FillWith(DeviceContext* dc, const QRect& outline, Fill fill) {
  COLORREF color;
  if (!BrushColor(*dc, dc->state.brush, &color)) return;
  QPainter* painter = Begin(dc, dc->state.rop2, &color, Grown(outline, 1));
  if (!painter) return;
  painter->setPen(Qt::NoPen);
  painter->setBrush(ToQColor(color));
  fill(painter, ToQColor(color));
}

// A curved shape drawn by plain copying with a solid pen and brush (or either one null) is
// filled and outlined by Qt in one step; other mixes go through FillWith and StrokeWith so that
// the fill and the outline each mix once. Answers false when the shape is left to them.
template <class Shape>
bool FillAndStrokeOnce(DeviceContext* dc, const QRect& outline, Shape shape) {
  if (dc->state.rop2 != R2_COPYPEN) return false;
  const PenDraw pen = PenOf(dc);
  if (pen.styled && dc->state.bk_mode == OPAQUE) return false;
  COLORREF fill = 0;
  const bool filled = BrushColor(*dc, dc->state.brush, &fill);
  COLORREF unused = 0;
  QPainter* painter = Begin(dc, R2_COPYPEN, &unused, Grown(outline, pen.visible ? PenReach(pen) : 1));
  if (!painter) return true;
  if (pen.visible) {
    painter->setPen(pen.pen);
  } else {
    painter->setPen(Qt::NoPen);
  }
  if (filled) {
    painter->setBrush(ToQColor(fill));
  } else {
    painter->setBrush(Qt::NoBrush);
  }
  shape(painter);
  return true;
}

QPolygon DevicePolygon(DeviceContext* dc, const POINT* points, int count) {
  QPolygon polygon;
  polygon.reserve(count);
  for (int i = 0; i < count; ++i) polygon << dc->ToDevice(points[i].x, points[i].y);
  return polygon;
}

QRect DeviceRect(DeviceContext* dc, const RECT& rect) {
  return dc->ToDeviceRect(rect.left, rect.top, rect.right, rect.bottom);
}

bool IsSysColorBrush(HBRUSH brush, COLORREF* color) {
  const auto value = reinterpret_cast<uintptr_t>(brush);
  if (value == 0 || value > static_cast<uintptr_t>(COLOR_MENUBAR + 1)) return false;
  *color = GetSysColor(static_cast<int>(value) - 1);
  return true;
}

// The colour of a brush handle given to FillRect and its kin; false for the null brush or an
// unknown handle.
bool HandleBrushColor(DeviceContext* dc, HBRUSH brush, COLORREF* color) {
  if (IsSysColorBrush(brush, color)) return true;
  auto* found = Lookup<BrushObject>(brush, OBJ_BRUSH);
  return found && BrushColor(*dc, found, color);
}

// Fills device pixels with a colour, ignoring SetROP2.
void FillDevice(DeviceContext* dc, const QRegion& region, COLORREF color) {
  if (region.isEmpty()) return;
  QPainter* painter = dc->PainterWithin(region.boundingRect());
  if (!painter) return;
  dc->PreparePainter(painter);
  painter->setCompositionMode(QPainter::CompositionMode_Source);
  for (const QRect& r : region) painter->fillRect(r, ToQColor(color));
}

// White on the squares whose coordinates add up to an even number, black on the others; a
// texture brush repeats it from the painter's origin.
const QBrush& Checkerboard() {
  static const QBrush* brush = [] {
    QImage squares(2, 2, QImage::Format_RGB32);
    squares.setPixel(0, 0, 0xFFFFFFFF);
    squares.setPixel(1, 1, 0xFFFFFFFF);
    squares.setPixel(1, 0, 0xFF000000);
    squares.setPixel(0, 1, 0xFF000000);
    return new QBrush(squares);
  }();
  return *brush;
}

void InvertDevice(DeviceContext* dc, const QRegion& region) {
  if (!dc->DrawsRasterOps() || region.isEmpty()) return;
  QPainter* painter = dc->PainterWithin(region.boundingRect());
  if (!painter) return;
  dc->PreparePainter(painter);
  painter->setCompositionMode(QPainter::RasterOp_NotDestination);
  for (const QRect& r : region) painter->fillRect(r, Qt::white);
}

}  // namespace

void zelvo::ui::PaintFocusDots(QPainter* painter, const QRect& rect) {
  painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  const QBrush& dots = Checkerboard();
  const QRegion border = QRegion(rect).subtracted(rect.adjusted(1, 1, -1, -1));
  for (const QRect& r : border) painter->fillRect(r, dots);
}

BOOL LineTo(HDC handle, int x, int y) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc) return FALSE;
  RecordCall(dc, "LineTo", {x, y});
  const QPoint from = dc->ToDevice(dc->state.position.x, dc->state.position.y);
  const QPoint to = dc->ToDevice(x, y);
  dc->state.position = POINT{x, y};
  StrokePoints(dc, QPolygon({from, to}), false);
  return TRUE;
}

BOOL Polyline(HDC handle, const POINT* points, int count) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc || !points || count < 2 || count > kMaxPoints) return FALSE;
  RecordCall(dc, "Polyline", {count, points[0].x, points[0].y, points[count - 1].x, points[count - 1].y});
  StrokePoints(dc, DevicePolygon(dc, points, count), false);
  return TRUE;
}

BOOL Polygon(HDC handle, const POINT* points, int count) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc || !points || count < 2 || count > kMaxPoints) return FALSE;
  RecordCall(dc, "Polygon", {count, points[0].x, points[0].y});
  const QPolygon polygon = DevicePolygon(dc, points, count);
  FillWith(dc, polygon.boundingRect(),
           [&](QPainter* painter, const QColor&) { painter->drawPolygon(polygon, Qt::OddEvenFill); });
  StrokePoints(dc, polygon, true);
  return TRUE;
}

BOOL Rectangle(HDC handle, int left, int top, int right, int bottom) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc) return FALSE;
  RecordCall(dc, "Rectangle", {left, top, right, bottom});
  const QRect area = dc->ToDeviceRect(left, top, right, bottom);
  const PenDraw pen = PenOf(dc);
  if (area.width() < 1 || area.height() < 1) return TRUE;
  const int inset = pen.visible ? std::max(1, pen.width / 2 + pen.width % 2) : 0;
  // Without a pen the fill leaves out one more column and row, as on the platform.
  const QRect inside = pen.visible ? area.adjusted(inset, inset, -inset, -inset) : area.adjusted(0, 0, -1, -1);
  if (!inside.isEmpty())
    FillWith(dc, inside, [&](QPainter* painter, const QColor& c) { painter->fillRect(inside, c); });
  if (pen.width <= 1) {
    const int r = area.right();
    const int b = area.bottom();
    StrokePoints(dc, QPolygon({area.topLeft(), QPoint(r, area.top()), QPoint(r, b), QPoint(area.left(), b)}), true);
  } else {
    StrokeWith(dc, pen, area, [&](QPainter* painter) {
      const double half = pen.width / 2.0;
      painter->drawRect(QRectF(area.left() + half, area.top() + half, area.width() - pen.width,
                               area.height() - pen.width));
    });
  }
  return TRUE;
}

BOOL RoundRect(HDC handle, int left, int top, int right, int bottom, int width, int height) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc) return FALSE;
  RecordCall(dc, "RoundRect", {left, top, right, bottom, width, height});
  const QRect area = dc->ToDeviceRect(left, top, right, bottom);
  if (area.width() < 2 || area.height() < 2) return TRUE;
  const double rx = std::min(std::fabs(width * dc->ScaleX()), static_cast<double>(area.width())) / 2.0;
  const double ry = std::min(std::fabs(height * dc->ScaleY()), static_cast<double>(area.height())) / 2.0;
  const QRectF outline(area.left(), area.top(), area.width() - 1, area.height() - 1);
  if (FillAndStrokeOnce(dc, area, [&](QPainter* painter) { painter->drawRoundedRect(outline, rx, ry); }))
    return TRUE;
  FillWith(dc, area, [&](QPainter* painter, const QColor&) {
    painter->drawRoundedRect(outline.adjusted(0.5, 0.5, 0, 0), rx, ry);
  });
  StrokeWith(dc, PenOf(dc), area, [&](QPainter* painter) { painter->drawRoundedRect(outline, rx, ry); });
  return TRUE;
}

BOOL Ellipse(HDC handle, int left, int top, int right, int bottom) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc) return FALSE;
  RecordCall(dc, "Ellipse", {left, top, right, bottom});
  const QRect area = dc->ToDeviceRect(left, top, right, bottom);
  if (area.width() < 2 || area.height() < 2) return TRUE;
  const QRect outline(area.left(), area.top(), area.width() - 1, area.height() - 1);
  if (FillAndStrokeOnce(dc, area, [&](QPainter* painter) { painter->drawEllipse(outline); })) return TRUE;
  FillWith(dc, area, [&](QPainter* painter, const QColor&) { painter->drawEllipse(outline); });
  StrokeWith(dc, PenOf(dc), area, [&](QPainter* painter) { painter->drawEllipse(outline); });
  return TRUE;
}

int FillRect(HDC handle, const RECT* rect, HBRUSH brush) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc || !rect) return 0;
  RecordCall(dc, "FillRect", {rect->left, rect->top, rect->right, rect->bottom});
  COLORREF color;
  if (!HandleBrushColor(dc, brush, &color)) return IsSysColorBrush(brush, &color) || LookupObject(brush) ? 1 : 0;
  FillDevice(dc, QRegion(DeviceRect(dc, *rect)), color);
  return 1;
}

int FrameRect(HDC handle, const RECT* rect, HBRUSH brush) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc || !rect) return 0;
  RecordCall(dc, "FrameRect", {rect->left, rect->top, rect->right, rect->bottom});
  COLORREF color;
  if (!HandleBrushColor(dc, brush, &color)) return LookupObject(brush) ? 1 : 0;
  const QRect area = DeviceRect(dc, *rect);
  if (area.isEmpty()) return 1;
  FillDevice(dc, QRegion(area).subtracted(area.adjusted(1, 1, -1, -1)), color);
  return 1;
}

BOOL InvertRect(HDC handle, const RECT* rect) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc || !rect) return FALSE;
  RecordCall(dc, "InvertRect", {rect->left, rect->top, rect->right, rect->bottom});
  InvertDevice(dc, QRegion(DeviceRect(dc, *rect)));
  return TRUE;
}

BOOL DrawFocusRect(HDC handle, const RECT* rect) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc || !rect) return FALSE;
  RecordCall(dc, "DrawFocusRect", {rect->left, rect->top, rect->right, rect->bottom});
  if (!dc->DrawsRasterOps()) return TRUE;
  const QRect area = DeviceRect(dc, *rect);
  if (area.isEmpty()) return TRUE;
  QPainter* painter = dc->PainterWithin(area);
  dc->PreparePainter(painter);
  // The dots' checkerboard is anchored at the device origin.
  PaintFocusDots(painter, area);
  return TRUE;
}

BOOL FillRgn(HDC handle, HRGN region, HBRUSH brush) {
  DeviceContext* dc = LookupDc(handle);
  auto* found = Lookup<RegionObject>(region, OBJ_REGION);
  if (!dc || !found) return FALSE;
  RecordCall(dc, "FillRgn", {});
  COLORREF color;
  if (HandleBrushColor(dc, brush, &color)) FillDevice(dc, found->region, color);
  return TRUE;
}

BOOL PaintRgn(HDC handle, HRGN region) {
  DeviceContext* dc = LookupDc(handle);
  auto* found = Lookup<RegionObject>(region, OBJ_REGION);
  if (!dc || !found) return FALSE;
  RecordCall(dc, "PaintRgn", {});
  FillWith(dc, found->region.boundingRect(), [&](QPainter* painter, const QColor& c) {
    for (const QRect& r : found->region) painter->fillRect(r, c);
  });
  return TRUE;
}

BOOL FrameRgn(HDC handle, HRGN region, HBRUSH brush, int width, int height) {
  DeviceContext* dc = LookupDc(handle);
  auto* found = Lookup<RegionObject>(region, OBJ_REGION);
  if (!dc || !found || width < 1 || height < 1 || width > 1000 || height > 1000) return FALSE;
  RecordCall(dc, "FrameRgn", {width, height});
  COLORREF color;
  if (!HandleBrushColor(dc, brush, &color)) return TRUE;
  const QRegion& r = found->region;
  const QRegion inner = r.intersected(r.translated(width, 0))
                            .intersected(r.translated(-width, 0))
                            .intersected(r.translated(0, height))
                            .intersected(r.translated(0, -height));
  FillDevice(dc, r.subtracted(inner), color);
  return TRUE;
}

BOOL InvertRgn(HDC handle, HRGN region) {
  DeviceContext* dc = LookupDc(handle);
  auto* found = Lookup<RegionObject>(region, OBJ_REGION);
  if (!dc || !found) return FALSE;
  RecordCall(dc, "InvertRgn", {});
  InvertDevice(dc, found->region);
  return TRUE;
}

COLORREF SetPixel(HDC handle, int x, int y, COLORREF color) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc) return CLR_INVALID;
  RecordCall(dc, "SetPixel", {x, y, static_cast<long long>(color)});
  const QPoint p = dc->ToDevice(x, y);
  if (!dc->VisibleRegion().contains(p)) return CLR_INVALID;
  const COLORREF resolved = ResolveColor(color);
  FillDevice(dc, QRegion(QRect(p, QSize(1, 1))), resolved);
  return resolved;
}

COLORREF GetPixel(HDC handle, int x, int y) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc) return CLR_INVALID;
  const QImage* pixels = dc->Pixels();
  if (!pixels) return CLR_INVALID;
  const QPoint p = dc->ToDevice(x, y);
  if (!dc->VisibleRegion().contains(p)) return CLR_INVALID;
  const QPoint at = p + dc->PixelOrigin();
  if (!pixels->rect().contains(at)) return CLR_INVALID;
  return ToColorRef(pixels->pixel(at));
}

namespace {

bool BlitMode(DWORD rop, QPainter::CompositionMode* mode) {
  switch (rop) {
    case SRCCOPY:
      *mode = QPainter::CompositionMode_Source;
      return true;
    case SRCPAINT:
      *mode = QPainter::RasterOp_SourceOrDestination;
      return true;
    case SRCAND:
      *mode = QPainter::RasterOp_SourceAndDestination;
      return true;
    case SRCINVERT:
      *mode = QPainter::RasterOp_SourceXorDestination;
      return true;
    case NOTSRCCOPY:
      *mode = QPainter::RasterOp_NotSource;
      return true;
    default:
      return false;
  }
}

// Raster operations that take no source.
bool PatternOp(DeviceContext* dc, const QRect& area, DWORD rop) {
  COLORREF color = 0;
  switch (rop) {
    case BLACKNESS:
      FillDevice(dc, QRegion(area), RGB(0, 0, 0));
      return true;
    case WHITENESS:
      FillDevice(dc, QRegion(area), RGB(255, 255, 255));
      return true;
    case DSTINVERT:
      InvertDevice(dc, QRegion(area));
      return true;
    case PATCOPY:
      if (BrushColor(*dc, dc->state.brush, &color)) FillDevice(dc, QRegion(area), color);
      return true;
    case PATINVERT:
      if (BrushColor(*dc, dc->state.brush, &color) && dc->DrawsRasterOps() && !area.isEmpty()) {
        QPainter* painter = dc->PainterWithin(area);
        dc->PreparePainter(painter);
        painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter->fillRect(area, ToQColor(color));
      }
      return true;
    default:
      return false;
  }
}

}  // namespace

BOOL StretchBlt(HDC handle, int x, int y, int width, int height, HDC source, int src_x, int src_y, int src_width,
                int src_height, DWORD rop) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc) return FALSE;
  RecordCall(dc, "StretchBlt", {x, y, width, height, src_x, src_y, src_width, src_height, static_cast<long long>(rop)});
  const QRect target = dc->ToDeviceRect(x, y, x + width, y + height);
  if (PatternOp(dc, target, rop)) return TRUE;
  QPainter::CompositionMode mode;
  if (!BlitMode(rop, &mode)) return FALSE;
  DeviceContext* src = LookupDc(source);
  if (!src) return FALSE;
  if (target.isEmpty()) return TRUE;
  QPainter* painter = dc->PainterWithin(target);
  if (!painter) return TRUE;
  if (mode != QPainter::CompositionMode_Source && !dc->DrawsRasterOps()) return TRUE;
  QImage* pixels = src->Pixels();
  if (!pixels) return FALSE;
  QRect from = src->ToDeviceRect(src_x, src_y, src_x + src_width, src_y + src_height);
  from.translate(src->PixelOrigin());
  dc->PreparePainter(painter);
  painter->setCompositionMode(mode);
  painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
  if (pixels == dc->Pixels()) {
    const QImage copy = pixels->copy(from);
    painter->drawImage(target, copy);
  } else {
    painter->drawImage(target, *pixels, from);
  }
  return TRUE;
}

BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int src_x, int src_y, DWORD rop) {
  return StretchBlt(dc, x, y, width, height, source, src_x, src_y, width, height, rop);
}

BOOL PatBlt(HDC handle, int x, int y, int width, int height, DWORD rop) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc) return FALSE;
  RecordCall(dc, "PatBlt", {x, y, width, height, static_cast<long long>(rop)});
  return PatternOp(dc, dc->ToDeviceRect(x, y, x + width, y + height), rop) ? TRUE : FALSE;
}

BOOL SaveBitmapPng(HBITMAP bitmap, const char* path) {
  auto* found = Lookup<BitmapObject>(bitmap, OBJ_BITMAP);
  if (!found || !path) return FALSE;
  return found->image.save(QString::fromUtf8(path), "PNG") ? TRUE : FALSE;
}

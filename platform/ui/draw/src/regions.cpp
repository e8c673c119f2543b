// Rectangle helpers, MulDiv and regions.
#include <QPolygon>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "platform/ui/draw/src/gdi_internal.h"

using namespace zelvo::ui;

// Scales integers, computes with rectangles and keeps pixel regions behind handles. Rectangles are
// half-open: the right and bottom edges lie outside, while QRect stores inclusive corners, so
// NormalRect and GetRgnBox convert between the two. Region creators build a QRegion and register
// it through MakeRegion; later calls look the handle up and read or change that region in place.
// Calls that produce or move a region's shape for an existing handle mostly report it through
// KindOf.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  // Widened first, since the product may overflow an int although the result fits: 100000 * 100000
  // / 100000.
  const long long product = static_cast<long long>(a) * b;
  long long quotient = product / c;
  const long long remainder = product % c;
  // Round half away from zero.
  if (2 * std::llabs(remainder) >= std::llabs(static_cast<long long>(c))) {
    // Division truncates toward zero, so this step moves away from it: -7 / 2 gives -3 with
    // remainder -1 and becomes -4. The direction comes from the operands' signs because the
    // quotient may be 0, as in -1 / 2, which becomes -1.
    quotient += ((product < 0) != (c < 0)) ? -1 : 1;
  }
  // The error value is also a possible result, so -1 alone does not prove failure.
  if (quotient > std::numeric_limits<int>::max() || quotient < std::numeric_limits<int>::min()) return -1;
  return static_cast<int>(quotient);
}

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom) {
  if (!rect) return FALSE;
  *rect = RECT{left, top, right, bottom};
  return TRUE;
}

BOOL SetRectEmpty(RECT* rect) {
  return SetRect(rect, 0, 0, 0, 0);
}

BOOL CopyRect(RECT* to, const RECT* from) {
  if (!to || !from) return FALSE;
  *to = *from;
  return TRUE;
}

// Null and reversed rectangles count as empty too.
BOOL IsRectEmpty(const RECT* rect) {
  return !rect || rect->right <= rect->left || rect->bottom <= rect->top;
}

// With edges 0 and 10, position 0 is inside and 10 is outside, so adjoining rectangles never share
// a point.
BOOL PtInRect(const RECT* rect, POINT point) {
  return rect && point.x >= rect->left && point.x < rect->right && point.y >= rect->top &&
         point.y < rect->bottom;
}

namespace {

// Rectangle edges move as the platform's 32-bit integers do: past either end they wrap, in
// unsigned arithmetic so that the wrap is defined.
LONG Moved(LONG edge, int64_t by) {
  // Conversion to 32 bits keeps the low bits, so a negative distance subtracts. Moving 2147483647
  // by 1 gives -2147483648.
  return static_cast<LONG>(static_cast<uint32_t>(edge) + static_cast<uint32_t>(by));
}

}  // namespace

BOOL OffsetRect(RECT* rect, int dx, int dy) {
  if (!rect) return FALSE;
  rect->left = Moved(rect->left, dx);
  rect->right = Moved(rect->right, dx);
  rect->top = Moved(rect->top, dy);
  rect->bottom = Moved(rect->bottom, dy);
  return TRUE;
}

BOOL InflateRect(RECT* rect, int dx, int dy) {
  if (!rect) return FALSE;
  // Widened before the sign changes, because the negative of the smallest int does not fit an int.
  rect->left = Moved(rect->left, -static_cast<int64_t>(dx));
  rect->right = Moved(rect->right, dx);
  rect->top = Moved(rect->top, -static_cast<int64_t>(dy));
  rect->bottom = Moved(rect->bottom, dy);
  return TRUE;
}

BOOL IntersectRect(RECT* result, const RECT* a, const RECT* b) {
  if (!result || !a || !b) return FALSE;
  // Built apart from the output, so result may be the same rectangle as a or b. Rectangles that
  // merely touch, such as 0 .. 10 and 10 .. 20, give equal edges and count as empty.
  RECT common{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
              std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(a) || IsRectEmpty(b) || IsRectEmpty(&common)) {
    SetRectEmpty(result);
    return FALSE;
  }
  *result = common;
  return TRUE;
}

BOOL UnionRect(RECT* result, const RECT* a, const RECT* b) {
  if (!result || !a || !b) return FALSE;
  // An empty rectangle is left out so that its position cannot stretch the union: an empty one at
  // 0,0 joined with 50,50 .. 60,60 gives the latter.
  const bool a_empty = IsRectEmpty(a);
  const bool b_empty = IsRectEmpty(b);
  if (a_empty && b_empty) {
    SetRectEmpty(result);
    return FALSE;
  }
  if (a_empty) {
    *result = *b;
  } else if (b_empty) {
    *result = *a;
  } else {
    *result = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                   std::max(a->bottom, b->bottom)};
  }
  return TRUE;
}

BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

namespace {

// Accepts the corners in either order; an empty QRect stands for no area, and callers turn it into
// an empty region.
QRect NormalRect(int left, int top, int right, int bottom) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  if (right == left || bottom == top) return QRect();
  // A region holds edges whose distance fits an int: wider rectangles are cut to +-2^30, far
  // beyond any device.
  static constexpr int kLimit = 1 << 30;
  const auto cut = [](int value) { return std::clamp(value, -kLimit, kLimit); };
  // QRect takes inclusive corners, hence the -1: edges 0 and 10 become 0 and 9, a width of 10. Two
  // edges past the same limit are cut to one value and leave an empty rectangle, so callers test
  // isEmpty.
  return QRect(QPoint(cut(left), cut(top)), QPoint(cut(right) - 1, cut(bottom) - 1));
}

HRGN MakeRegion(const QRegion& region) {
  auto made = std::make_unique<RegionObject>();
  made->region = region;
  return static_cast<HRGN>(RegisterObject(std::move(made)));
}

// Two separate rectangles, or an L shape, need more than one rectangle and count as complex.
int KindOf(const QRegion& region) {
  if (region.isEmpty()) return NULLREGION;
  return region.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace

namespace zelvo::ui {

/// The pixels a polygon covers under the platform's rule: a pixel is in when its top-left
/// corner lies inside the outline, so the right and bottom edges stay out.
QRegion PolygonRegion(const POINT* points, int count, int fill_mode) {
  // The caller must supply count readable points and a count that is not negative.
  QPolygon polygon;
  polygon.reserve(count);
  for (int i = 0; i < count; ++i) polygon << QPoint(points[i].x, points[i].y);
  return QRegion(polygon, fill_mode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
}

}  // namespace zelvo::ui

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  const QRect rect = NormalRect(left, top, right, bottom);
  return MakeRegion(rect.isEmpty() ? QRegion() : QRegion(rect));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
  if (!rect) return nullptr;
  return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
  const QRect rect = NormalRect(left, top, right, bottom);
  return MakeRegion(rect.isEmpty() ? QRegion() : QRegion(rect, QRegion::Ellipse));
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fill_mode) {
  // Fewer than three points enclose no area.
  if (!points || count < 3 || count > 1000000) return nullptr;
  if (fill_mode != ALTERNATE && fill_mode != WINDING) return nullptr;
  return MakeRegion(PolygonRegion(points, count, fill_mode));
}

int CombineRgn(HRGN result, HRGN a, HRGN b, int mode) {
  auto* out = Lookup<RegionObject>(result, OBJ_REGION);
  auto* first = Lookup<RegionObject>(a, OBJ_REGION);
  if (!out || !first) return RGN_ERROR;
  // Handled before b is looked up, so a copy works with a null second region.
  if (mode == RGN_COPY) {
    out->region = first->region;
    return KindOf(out->region);
  }
  auto* second = Lookup<RegionObject>(b, OBJ_REGION);
  if (!second) return RGN_ERROR;
  switch (mode) {
    case RGN_AND:
      // The new region is complete before it is assigned, so result may be the same handle as a or
      // b.
      out->region = first->region.intersected(second->region);
      break;
    case RGN_OR:
      out->region = first->region.united(second->region);
      break;
    case RGN_XOR:
      out->region = first->region.xored(second->region);
      break;
    case RGN_DIFF:
      out->region = first->region.subtracted(second->region);
      break;
    default:
      // An unknown mode leaves the result region unchanged.
      return RGN_ERROR;
  }
  return KindOf(out->region);
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
  auto* found = Lookup<RegionObject>(region, OBJ_REGION);
  if (!found) return FALSE;
  const QRect rect = NormalRect(left, top, right, bottom);
  // Replaces the contents and keeps the object, so the handle stays valid.
  found->region = rect.isEmpty() ? QRegion() : QRegion(rect);
  return TRUE;
}

int OffsetRgn(HRGN region, int dx, int dy) {
  auto* found = Lookup<RegionObject>(region, OBJ_REGION);
  if (!found) return RGN_ERROR;
  found->region.translate(dx, dy);
  return KindOf(found->region);
}

BOOL PtInRegion(HRGN region, int x, int y) {
  auto* found = Lookup<RegionObject>(region, OBJ_REGION);
  return found && found->region.contains(QPoint(x, y)) ? TRUE : FALSE;
}

BOOL RectInRegion(HRGN region, const RECT* rect) {
  auto* found = Lookup<RegionObject>(region, OBJ_REGION);
  if (!found || !rect) return FALSE;
  // Sorted as at creation, so a reversed rectangle is tested by the area it spans.
  const QRect area = NormalRect(rect->left, rect->top, rect->right, rect->bottom);
  return !area.isEmpty() && found->region.intersects(area) ? TRUE : FALSE;
}

BOOL EqualRgn(HRGN a, HRGN b) {
  auto* first = Lookup<RegionObject>(a, OBJ_REGION);
  auto* second = Lookup<RegionObject>(b, OBJ_REGION);
  // Compares the areas covered, so two different handles can be equal.
  return first && second && first->region == second->region ? TRUE : FALSE;
}

int GetRgnBox(HRGN region, RECT* box) {
  auto* found = Lookup<RegionObject>(region, OBJ_REGION);
  if (!found || !box) return RGN_ERROR;
  const QRect bounds = found->region.boundingRect();
  if (bounds.isEmpty()) {
    SetRectEmpty(box);
  } else {
    *box = RECT{bounds.left(), bounds.top(), bounds.right() + 1, bounds.bottom() + 1};
  }
  return KindOf(found->region);
}

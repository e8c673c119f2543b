#include "frames/src/polyline.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "frames/src/elements.h"
#include "frames/src/graphic_objects.h"
#include "platform/com/color.h"

namespace zelvo::zgraphic {

namespace {

// ---------------------------------------------------------------------------------------------
// Arrow head shapes. Every coordinate is a sum a·d + b·k + c relative to the tip, where d is
// the head's size and k = d / 2; the table below is written in those terms.

struct Term {
  int d = 0, k = 0, c = 0;
  constexpr Term() = default;
  constexpr Term(int value) : c(value) {}  // NOLINT: plain numbers read as constants
  constexpr Term(int d_part, int k_part, int constant) : d(d_part), k(k_part), c(constant) {}
  constexpr int At(int size, int half) const { return d * size + k * half + c; }
};
constexpr Term operator+(Term a, Term b) {
  return {a.d + b.d, a.k + b.k, a.c + b.c};
}
constexpr Term operator-(Term a) {
  return {-a.d, -a.k, -a.c};
}
constexpr Term operator-(Term a, Term b) {
  return a + -b;
}
constexpr Term operator*(int n, Term a) {
  return {n * a.d, n * a.k, n * a.c};
}
constexpr Term D{1, 0, 0};
constexpr Term K{0, 1, 0};

struct TermPoint {
  Term x, y;
};
struct Shape {
  int count;  // vertices used
  TermPoint points[4];
  Term box[4];  // left, top, right, bottom
};

constexpr int kDirections = 4;  // left, up, right, down

// Kinds 1 to 6 in the order of ArrowKind, each in the four directions.
// clang-format off
constexpr Shape kShapes[6][kDirections] = {
    {// Filled triangle.
     {3, {{-K - 1, 0}, {D + 4, -K - 3}, {D + 4, K + 3}}, {-K - 1, -K - 3, D + 6, K + 3}},
     {3, {{0, -K - 1}, {-K - 3, D + 5}, {K + 3, D + 5}}, {-K - 3, -K - 1, K + 3, D + 6}},
     {3, {{K + 1, 0}, {-D - 4, -K - 3}, {-D - 4, K + 3}}, {-D - 6, -K - 3, K + 1, K + 3}},
     {3, {{0, K + 1}, {-K - 3, -D - 4}, {K + 3, -D - 4}}, {-K - 3, -D - 6, K + 3, K + 1}}},
    {// Open arrow.
     {3, {{D + 6, -K - 3}, {-K, 0}, {D + 6, K + 3}}, {-K, 0, D + 6, K + 3}},
     {3, {{-K - 3, D + 6}, {0, 0}, {K + 3, D + 6}}, {0, 0, K + 3, D + 6}},
     {3, {{-D - 6, -K - 3}, {0, 0}, {-D - 6, K + 3}}, {-D - 6, 0, 0, K + 3}},
     {3, {{-K - 3, -D - 6}, {0, 0}, {K + 3, -D - 6}}, {0, -D - 6, K + 3, 0}}},
    {// Bold arrow.
     {4, {{-K - 1, 0}, {D + 6, -K - 4}, {K + 3, 0}, {D + 6, K + 4}}, {-K - 1, -K - 4, D + 6, 0}},
     {4, {{0, -K - 1}, {-K - 5, D + 6}, {0, K + 4}, {K + 5, D + 6}}, {-K - 5, -K - 1, 0, D + 6}},
     {4, {{K + 1, 0}, {-D - 6, -K - 4}, {-K - 3, 0}, {-D - 6, K + 4}}, {-D - 6, -K - 4, K + 1, 0}},
     {4, {{0, K + 1}, {-K - 5, -D - 6}, {0, -K - 4}, {K + 5, -D - 6}}, {-K - 5, -D - 6, 0, K + 1}}},
    {// Rhombus.
     {4, {{1 - K, 0}, {D - K + 1, -D}, {2 * D - K + 1, 0}, {D - K + 1, D}}, {1 - K, -D, D - K + 1, 0}},
     {4, {{0, 1 - K}, {-D, D - K + 1}, {0, 2 * D - K + 1}, {D, D - K + 1}}, {-D, 1 - K, 0, D - K + 1}},
     {4, {{K, 0}, {K - D, -D}, {K - 2 * D, 0}, {K - D, D}}, {K - D, -D, K, 0}},
     {4, {{0, K}, {-D, K - D}, {0, K - 2 * D}, {D, K - D}}, {-D, K - D, 0, K}}},
    {// Rectangle.
     {0, {}, {0, -D, 2 * D, D}},
     {0, {}, {-D, 0, D, 2 * D}},
     {0, {}, {1 - 2 * D, -D, 1, D}},
     {0, {}, {-D, -2 * D, D, 1}}},
    {// Circle.
     {0, {}, {0, -D - 1, 2 * D + 2, D + 2}},
     {0, {}, {-D - 1, 0, D + 2, 2 * D + 1}},
     {0, {}, {-2 * D, -D - 1, 2, D + 2}},
     {0, {}, {-D - 1, 2 - 2 * D, D + 2, 3}}},
};
// clang-format on

/// The row of a direction code; any code but the four counts as left.
int DirectionIndex(LONG direction) {
  switch (direction) {
    case kDirectionUp:
      return 1;
    case kDirectionRight:
      return 2;
    case kDirectionDown:
      return 3;
    default:
      return 0;
  }
}

/// The head's size for a line width.
int ArrowSize(LONG width) {
  return width >= 2 && width <= 5 ? static_cast<int>(width) + 2 : 3;
}

bool HasPolygonRegion(ArrowKind kind) {
  return kind == ArrowKind::kFilled || kind == ArrowKind::kBold || kind == ArrowKind::kRhombus;
}

/// A region in the context's device pixels for a shape given in logical units.
HRGN DeviceRegion(HDC dc, ArrowKind kind, const std::vector<POINT>& points, const RECT& box) {
  if (kind == ArrowKind::kCircle) {
    POINT corners[2] = {{box.left, box.top}, {box.right, box.bottom}};
    LPtoDP(dc, corners, 2);
    return CreateEllipticRgn(corners[0].x, corners[0].y, corners[1].x, corners[1].y);
  }
  std::vector<POINT> device = points;
  LPtoDP(dc, device.data(), static_cast<int>(device.size()));
  return CreatePolygonRgn(device.data(), static_cast<int>(device.size()), WINDING);
}

/// Paints a shape's region with the selected brush.
void PaintShape(HDC dc, ArrowKind kind, const std::vector<POINT>& points, const RECT& box) {
  HRGN region = DeviceRegion(dc, kind, points, box);
  if (!region) return;
  PaintRgn(dc, region);
  DeleteObject(region);
}

// Pens are bounded so that a stray width in a document cannot flood the view.
constexpr LONG kMaxPenWidth = 64;
LONG PenWidth(LONG width) {
  return std::clamp<LONG>(width, 1, kMaxPenWidth);
}
LONG PenStyle(LONG style) {
  return style >= PS_SOLID && style <= PS_DASHDOTDOT ? style : PS_SOLID;
}

// How far an arrow head reaches beyond the line's box on any side (the largest head is 16
// pixels across).
constexpr LONG kArrowReach = 16;

// Flag bits that put an arrow head at the first point and at the last one; the lowest bit of
// each range asks for the end-arrow style.
constexpr LONG kFirstArrowBits = 0x0F000000;
constexpr LONG kLastArrowBits = static_cast<LONG>(0xF0000000u);
constexpr LONG kFirstEndStyle = 0x01000000;
constexpr LONG kLastEndStyle = 0x10000000;

/// An arrow head at tip pointing away from neighbour, in the end or begin style of the flow.
HRESULT MakeArrow(IZGraphicFactory* factory, POINT tip, POINT neighbour, IZDgmObject* object, bool end,
                  ComPtr<IZGraphicObject>* arrow) {
  LONG direction = ArrowDirection(tip, neighbour);
  if (end) return factory->CreateEndArrow(&tip, object, direction, arrow->Out());
  return factory->CreateBeginArrow(&tip, object, direction, arrow->Out());
}

/// The segment from a to b with its coordinates ordered: left <= right, top <= bottom.
RECT OrderedSegment(POINT a, POINT b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

/// A rectangle a caller asks about, held where it still covers everything an element can
/// occupy (twice the coordinate range), so that region code never sees the integer limits.
LONG QueryCoordinate(LONG value) {
  constexpr int64_t kQueryLimit = 2 * int64_t{kCoordinateLimit};
  return static_cast<LONG>(std::max(-kQueryLimit, std::min<int64_t>(value, kQueryLimit)));
}
RECT QueryRect(const RECT& rect) {
  return {QueryCoordinate(rect.left), QueryCoordinate(rect.top), QueryCoordinate(rect.right),
          QueryCoordinate(rect.bottom)};
}

}  // namespace

LONG ArrowDirection(POINT tip, POINT neighbour) {
  if (neighbour.x == tip.x) return neighbour.y < tip.y ? kDirectionDown : kDirectionUp;
  return neighbour.x < tip.x ? kDirectionRight : kDirectionLeft;
}

// ---------------------------------------------------------------------------------------------
// CZArrowHead.

CZArrowHead::~CZArrowHead() {
  if (region_) DeleteObject(region_);
}

HRESULT CZArrowHead::Init(POINT given_tip, IZDgmObject* flow, LONG direction, bool end) {
  // Within the coordinate range, the shape's offsets (at most 16) cannot overflow.
  const POINT tip = ClampPoint(given_tip);
  core_.Attach(flow, nullptr, direction);
  kind_ = end ? ArrowKind::kFilled : ArrowKind::kRectangle;
  width_ = 1;
  ComPtr<IZDgmFlow> line;
  if (flow && SUCCEEDED(flow->QueryInterface(IidOf<IZDgmFlow>(), line.OutVoid())) && line) {
    ZDgmFlowArrow arrow = zlvDgmFlowArrowNothing;
    HRESULT hr = end ? line->get_EndArrow(&arrow) : line->get_BeginArrow(&arrow);
    if (FAILED(hr)) return hr;
    ZDgmFlowWidthLine width = zlvDgmFlowWidthOne;
    hr = line->get_WidthLine(&width);
    if (FAILED(hr)) return hr;
    kind_ = static_cast<ArrowKind>(arrow);
    width_ = width;
  }

  core_.rect = RECT{tip.x, tip.y, tip.x, tip.y};
  LONG kind = static_cast<LONG>(kind_);
  if (kind < 1 || kind > 6) return S_OK;  // nothing to draw or hit
  const Shape& shape = kShapes[kind - 1][DirectionIndex(direction)];
  int d = ArrowSize(width_);
  int k = d / 2;
  for (int i = 0; i < shape.count; ++i) {
    points_.push_back({tip.x + shape.points[i].x.At(d, k), tip.y + shape.points[i].y.At(d, k)});
  }
  core_.rect = {tip.x + shape.box[0].At(d, k), tip.y + shape.box[1].At(d, k), tip.x + shape.box[2].At(d, k),
                tip.y + shape.box[3].At(d, k)};
  if (HasPolygonRegion(kind_)) {
    region_ = CreatePolygonRgn(points_.data(), static_cast<int>(points_.size()), WINDING);
  } else if (kind_ == ArrowKind::kCircle) {
    region_ = CreateEllipticRgn(core_.rect.left, core_.rect.top, core_.rect.right, core_.rect.bottom);
  }
  return S_OK;
}

RECT CZArrowHead::PaintArea() const {
  RECT area = core_.rect;
  for (const POINT& point : points_) {
    // A vertex is a pixel: the area reaches one past it.
    RECT pixel{point.x, point.y, point.x + 1, point.y + 1};
    UnionRect(&area, &area, &pixel);
  }
  return area;
}

bool CZArrowHead::OwnDrawnBounds(RECT* bounds) {
  *bounds = PaintArea();
  InflateRect(bounds, PenWidth(width_), PenWidth(width_));
  return true;
}

HRESULT CZArrowHead::Draw(HDC dc, LONG) {
  RECT area = PaintArea();
  if (!RectVisible(dc, &area)) return S_FALSE;
  if (kind_ < ArrowKind::kFilled || kind_ > ArrowKind::kCircle) return S_OK;
  COLORREF colour = core_.LineColour(dc);
  ScopedDrawState state(dc);
  state.SelectBrush(CreateSolidBrush(colour));
  switch (kind_) {
    case ArrowKind::kOpen:
      state.SelectPen(CreatePen(PS_SOLID, PenWidth(width_), colour));
      Polyline(dc, points_.data(), static_cast<int>(points_.size()));
      break;
    case ArrowKind::kRectangle:
      state.SelectPen(CreatePen(PS_SOLID, PenWidth(width_), colour));
      Rectangle(dc, core_.rect.left, core_.rect.top, core_.rect.right, core_.rect.bottom);
      break;
    default:  // the kinds drawn as regions
      PaintShape(dc, kind_, points_, core_.rect);
      break;
  }
  return S_OK;
}

HRESULT CZArrowHead::HitTest(POINT* point, LONG mask, IZGraphicObject** hit) {
  if (!hit) return E_POINTER;
  *hit = nullptr;
  if (!point || !core_.Has(mask) || !region_ || !PtInRegion(region_, point->x, point->y)) return S_FALSE;
  AsGraphicObject()->AddRef();
  *hit = AsGraphicObject();
  return S_OK;
}

HRESULT CZArrowHead::HitTestRect(RECT* rect, LONG mask, IZGraphicObjects** hits) {
  if (!hits) return E_POINTER;
  *hits = nullptr;
  if (!rect || !core_.Has(mask) || !region_) return S_FALSE;
  const RECT query = QueryRect(*rect);
  if (!RectInRegion(region_, &query)) return S_FALSE;
  return CreateGraphicObjectsOf(AsGraphicObject(), hits);
}

HRESULT CreateArrowHead(POINT tip, IZDgmObject* flow, LONG direction, bool end, IZGraphicObject** created) {
  ComPtr<CZArrowHead> arrow;
  HRESULT hr = CZArrowHead::Create(&arrow);
  if (FAILED(hr)) return hr;
  hr = arrow->Init(tip, flow, direction, end);
  if (FAILED(hr)) return hr;
  *created = static_cast<IZGraphicObject*>(arrow.Detach());
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// CZPolyline.

HRESULT CZPolyline::Init(IZGraphicFactory* factory, IZPointList* points, IZDgmObject* object, LONG flags) {
  if (!points) return E_POINTER;
  LONG count = 0;
  HRESULT hr = points->get_Count(&count);
  if (FAILED(hr)) return hr;
  if (count <= 0) return E_OUTOFMEMORY;
  for (LONG i = 0; i < count; ++i) {
    LONG x = 0, y = 0;
    hr = points->Item(i, &x, &y);
    if (FAILED(hr)) return hr;
    if (hr != S_OK) break;  // the list is shorter than it said
    points_.push_back(ClampPoint({x, y}));
  }
  if (points_.empty()) return E_OUTOFMEMORY;

  core_.Attach(object, nullptr, flags);
  RECT box{points_[0].x, points_[0].y, points_[0].x, points_[0].y};
  for (const POINT& point : points_) {
    box = {std::min(box.left, point.x), std::min(box.top, point.y), std::max(box.right, point.x),
           std::max(box.bottom, point.y)};
  }
  core_.rect = box;
  bounds_ = box;

  // Without arrow flags a line keeps the plain style even over a flow (tree connectors).
  if (!(flags & (kFirstArrowBits | kLastArrowBits))) return S_OK;
  if (points_.size() >= 2) {
    if (flags & kFirstArrowBits) {
      hr = MakeArrow(factory, points_[0], points_[1], object, (flags & kFirstEndStyle) != 0, &begin_arrow_);
      if (FAILED(hr)) return hr;
    }
    if (flags & kLastArrowBits) {
      size_t last = points_.size() - 1;
      hr = MakeArrow(factory, points_[last], points_[last - 1], object, (flags & kLastEndStyle) != 0,
                     &end_arrow_);
      if (FAILED(hr)) return hr;
    }
  }

  ComPtr<IZDgmFlow> flow;
  if (!object || FAILED(object->QueryInterface(IidOf<IZDgmFlow>(), flow.OutVoid())) || !flow) return S_OK;
  core_.state |= ElementCore::kStateFlowLine;
  ZDgmFlowTypeLine style = zlvDgmFlowTypeSolid;
  hr = flow->get_TypeLine(&style);
  if (FAILED(hr)) return hr;
  ZDgmFlowWidthLine width = zlvDgmFlowWidthOne;
  hr = flow->get_WidthLine(&width);
  if (FAILED(hr)) return hr;
  OLE_COLOR colour = 0;
  hr = flow->get_ColorLine(&colour);
  if (FAILED(hr)) return hr;
  pen_style_ = style;
  width_ = width;
  COLORREF translated = 0;
  if (SUCCEEDED(OleTranslateColor(colour, nullptr, &translated))) colour_ = translated;
  return S_OK;
}

COLORREF CZPolyline::DrawColour(HDC dc) const {
  if (core_.Selected()) return colour_ == CLR_INVALID ? RGB(0, 0, 0) : InvertColour(colour_);
  return HeadColour(dc);
}

COLORREF CZPolyline::HeadColour(HDC dc) const {
  if (colour_ != CLR_INVALID) return colour_;
  // The line colour inverts for a selected element; the heads keep it as it is unselected.
  const COLORREF line = core_.LineColour(dc);
  return core_.Selected() ? InvertColour(line) : line;
}

LONG CZPolyline::Reach() const { return PenWidth(width_) + ((begin_arrow_ || end_arrow_) ? kArrowReach : 0); }

bool CZPolyline::OwnDrawnBounds(RECT* bounds) {
  *bounds = bounds_;
  const LONG reach = Reach();
  InflateRect(bounds, reach, reach);
  for (IZGraphicObject* arrow : {begin_arrow_.Get(), end_arrow_.Get()}) {
    RECT area{};
    if (!arrow) continue;
    if (!DrawnBoundsOf(arrow, &area)) return false;
    UniteBounds(bounds, area);
  }
  return true;
}

HRESULT CZPolyline::Draw(HDC dc, LONG mode) {
  const ScopedDrawSelection selection(core_, mode);
  RECT area = core_.rect;
  LONG reach = Reach();
  InflateRect(&area, reach, reach);
  if (!RectVisible(dc, &area)) return S_FALSE;
  COLORREF colour = DrawColour(dc);
  {
    ScopedDrawState state(dc);
    if (core_.Has(kFlagStyleLarge)) {
      state.SelectPen(CreateDottedPen(colour));
    } else if (core_.OwnColours()) {
      LOGBRUSH brush{BS_SOLID, colour, 0};
      state.SelectPen(ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_SQUARE | PenStyle(pen_style_),
                                   static_cast<DWORD>(PenWidth(width_)), &brush, 0, nullptr));
      state.SelectBrush(CreateSolidBrush(colour));
    }
    Polyline(dc, points_.data(), static_cast<int>(points_.size()));
  }
  if (begin_arrow_ || end_arrow_) {
    // The heads take their colour from the pen selected here: the line's own colour, which a
    // selection inverts on the line alone.
    ScopedDrawState state(dc);
    state.SelectPen(CreatePen(PenStyle(pen_style_), PenWidth(width_), HeadColour(dc)));
    if (begin_arrow_) begin_arrow_->Draw(dc, mode);
    if (end_arrow_) end_arrow_->Draw(dc, mode);
  }
  return S_OK;
}

HRESULT CZPolyline::HitTest(POINT* point, LONG mask, IZGraphicObject** hit) {
  if (!hit) return E_POINTER;
  *hit = nullptr;
  if (!point || !core_.Has(mask)) return S_FALSE;
  // Every segment lies within the points' bounding box, edges included: a point outside it
  // misses them all (hit tests run over every line at every mouse move).
  const RECT& box = bounds_;
  if (point->x < box.left || point->x > box.right || point->y < box.top || point->y > box.bottom) return S_FALSE;
  for (size_t i = 1; i < points_.size(); ++i) {
    RECT s = OrderedSegment(points_[i - 1], points_[i]);
    bool on_vertical = point->x == s.left && point->y >= s.top && point->y <= s.bottom;
    bool on_horizontal = point->y == s.top && point->x >= s.left && point->x <= s.right;
    if (on_vertical || on_horizontal) {
      AsGraphicObject()->AddRef();
      *hit = AsGraphicObject();
      return S_OK;
    }
  }
  return S_FALSE;
}

HRESULT CZPolyline::HitTestRect(RECT* rect, LONG mask, IZGraphicObjects** hits) {
  if (!hits) return E_POINTER;
  *hits = nullptr;
  if (!rect || !core_.Has(mask)) return S_FALSE;
  for (size_t i = 1; i < points_.size(); ++i) {
    RECT s = OrderedSegment(points_[i - 1], points_[i]);
    if (s.top == s.bottom) {
      InflateRect(&s, 0, 1);
    } else {
      InflateRect(&s, 1, 0);
    }
    RECT common{};
    if (IntersectRect(&common, &s, rect)) return CreateGraphicObjectsOf(AsGraphicObject(), hits);
  }
  return S_FALSE;
}

HRESULT CreatePolylineElement(IZGraphicFactory* factory, IZPointList* points, IZDgmObject* object, LONG flags,
                              IZGraphicObject** created) {
  ComPtr<IZGraphicFactory> own;
  if (!factory) {
    HRESULT hr = CreateGraphicFactory(own.Out());
    if (FAILED(hr)) return hr;
    factory = own.Get();
  }
  ComPtr<CZPolyline> line;
  HRESULT hr = CZPolyline::Create(&line);
  if (FAILED(hr)) return hr;
  hr = line->Init(factory, points, object, flags);
  if (FAILED(hr)) return hr;
  *created = static_cast<IZGraphicObject*>(line.Detach());
  return S_OK;
}

}  // namespace zelvo::zgraphic

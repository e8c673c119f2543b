// Polylines and arrow heads: the shapes of the heads in every direction, where they are hit,
// how a line takes its heads and style from its flags and flow, its exact hit tests, and what
// drawing leaves in the picture and in the device context.
#include "frames/src/polyline.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <vector>

#include "frames/tests/flow_test_text.h"
#include "frames/tests/frames_test_support.h"
#include "platform/ui/recording_dc.h"

namespace zgraphic_test {
namespace {

using zelvo::zgraphic::ArrowKind;
using zelvo::zgraphic::CreateArrowHead;
using zelvo::zgraphic::CZArrowHead;
using zelvo::zgraphic::CZPolyline;
using zelvo::zgraphic::ElementCore;
using zelvo::zgraphic::kDirectionDown;
using zelvo::zgraphic::kDirectionLeft;
using zelvo::zgraphic::kDirectionRight;
using zelvo::zgraphic::kDirectionUp;

ComPtr<FakeDgmObject> MakeFlow(ZDgmFlowWidthLine width = zlvDgmFlowWidthOne) {
  auto flow = FakeDgmObject::Make(u"Flujo");
  flow->is_flow = true;
  flow->width_line = width;
  return flow;
}

ComPtr<IZPointList> Points(std::initializer_list<POINT> points) {
  ComPtr<IZPointList> list;
  EXPECT_HR(S_OK, CreatePointList(list.Out()));
  for (POINT p : points) list->Add(p.x, p.y);
  return list;
}

CZArrowHead* AsArrow(IZGraphicObject* object) {
  return static_cast<CZArrowHead*>(object);
}
CZPolyline* AsLine(IZGraphicObject* object) {
  return static_cast<CZPolyline*>(object);
}

bool Hits(IZGraphicObject* object, POINT point, LONG mask) {
  ComPtr<IZHitTest> test;
  EXPECT_HR(S_OK, object->QueryInterface(IidOf<IZHitTest>(), test.OutVoid()));
  ComPtr<IZGraphicObject> hit;
  HRESULT hr = test->HitTest(&point, mask, hit.Out());
  EXPECT_EQ(hr == S_OK, hit.Get() == object);
  return hr == S_OK;
}

bool HitsRect(IZGraphicObject* object, RECT rect, LONG mask) {
  ComPtr<IZHitTest> test;
  EXPECT_HR(S_OK, object->QueryInterface(IidOf<IZHitTest>(), test.OutVoid()));
  ComPtr<IZGraphicObjects> hits;
  HRESULT hr = test->HitTestRect(&rect, mask, hits.Out());
  if (hr != S_OK) return false;
  LONG count = 0;
  hits->get_Count(&count);
  ComPtr<IZGraphicObject> first;
  hits->Item(0, first.Out());
  EXPECT_EQ(count, 1);
  EXPECT_EQ(first.Get(), object);
  return true;
}

int Sign(LONG v) {
  return v > 0 ? 1 : v < 0 ? -1 : 0;
}

// A flow of width 3 (size 5, half 2) with its end arrow at (100, 50).
TEST_F(FramesTest, ArrowHeadsLayOutEveryKindInEveryDirection) {
  struct Case {
    int kind;
    LONG direction;
    std::vector<POINT> points;
    RECT box;
  } cases[] = {
      {1, kDirectionLeft, {{97, 50}, {109, 45}, {109, 55}}, {97, 45, 111, 55}},
      {1, kDirectionUp, {{100, 47}, {95, 60}, {105, 60}}, {95, 47, 105, 61}},
      {1, kDirectionRight, {{103, 50}, {91, 45}, {91, 55}}, {89, 45, 103, 55}},
      {1, kDirectionDown, {{100, 53}, {95, 41}, {105, 41}}, {95, 39, 105, 53}},
      {2, kDirectionLeft, {{111, 45}, {98, 50}, {111, 55}}, {98, 50, 111, 55}},
      {2, kDirectionUp, {{95, 61}, {100, 50}, {105, 61}}, {100, 50, 105, 61}},
      {2, kDirectionRight, {{89, 45}, {100, 50}, {89, 55}}, {89, 50, 100, 55}},
      {2, kDirectionDown, {{95, 39}, {100, 50}, {105, 39}}, {100, 39, 105, 50}},
      {3, kDirectionLeft, {{97, 50}, {111, 44}, {105, 50}, {111, 56}}, {97, 44, 111, 50}},
      {3, kDirectionUp, {{100, 47}, {93, 61}, {100, 56}, {107, 61}}, {93, 47, 100, 61}},
      {3, kDirectionRight, {{103, 50}, {89, 44}, {95, 50}, {89, 56}}, {89, 44, 103, 50}},
      {3, kDirectionDown, {{100, 53}, {93, 39}, {100, 44}, {107, 39}}, {93, 39, 100, 53}},
      {4, kDirectionLeft, {{99, 50}, {104, 45}, {109, 50}, {104, 55}}, {99, 45, 104, 50}},
      {4, kDirectionUp, {{100, 49}, {95, 54}, {100, 59}, {105, 54}}, {95, 49, 100, 54}},
      {4, kDirectionRight, {{102, 50}, {97, 45}, {92, 50}, {97, 55}}, {97, 45, 102, 50}},
      {4, kDirectionDown, {{100, 52}, {95, 47}, {100, 42}, {105, 47}}, {95, 47, 100, 52}},
      {5, kDirectionLeft, {}, {100, 45, 110, 55}},
      {5, kDirectionUp, {}, {95, 50, 105, 60}},
      {5, kDirectionRight, {}, {91, 45, 101, 55}},
      {5, kDirectionDown, {}, {95, 40, 105, 51}},
      {6, kDirectionLeft, {}, {100, 44, 112, 57}},
      {6, kDirectionUp, {}, {94, 50, 107, 61}},
      {6, kDirectionRight, {}, {90, 44, 102, 57}},
      {6, kDirectionDown, {}, {94, 42, 107, 53}},
      // Any other code counts as left.
      {1, 0, {{97, 50}, {109, 45}, {109, 55}}, {97, 45, 111, 55}},
      {1, kDirectionLeft | kDirectionUp, {{97, 50}, {109, 45}, {109, 55}}, {97, 45, 111, 55}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " direction " + std::to_string(c.direction));
    auto flow = MakeFlow(zlvDgmFlowWidthThree);
    flow->end_arrow = static_cast<ZDgmFlowArrow>(c.kind);
    ComPtr<IZGraphicObject> arrow;
    ASSERT_HR(S_OK, CreateArrowHead({100, 50}, flow->AsDgm(), c.direction, true, arrow.Out()));
    EXPECT_EQ(Text(AsArrow(arrow.Get())->points()), Text(c.points));
    RECT box{};
    arrow->GetRect(&box);
    EXPECT_EQ(Text(box), Text(c.box));
    LONG flags = 0;
    arrow->get_Flags(&flags);
    EXPECT_EQ(flags, c.direction);

    // Where it is hit. The mask must share a bit with the direction code.
    // The mask must share a bit with the direction code: with code 0 nothing is ever hit.
    LONG mask = c.direction ? c.direction : 0x7FFFFFFF;
    bool has_region = c.direction != 0 && (c.kind == 1 || c.kind == 3 || c.kind == 4 || c.kind == 6);
    // A point inside the shape, on its axis: between the tip and the middle of the back edge
    // (triangle) or the vertex across from it, else the box's middle. The shape's whole extent
    // is the box joined to its vertices.
    POINT centre{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    RECT extent = box;
    if (!c.points.empty()) {
      POINT across = c.points[2];
      if (c.kind == 1) across = {(c.points[1].x + c.points[2].x) / 2, (c.points[1].y + c.points[2].y) / 2};
      centre = {(c.points[0].x + across.x) / 2, (c.points[0].y + across.y) / 2};
      for (POINT p : c.points) {
        RECT pixel{p.x, p.y, p.x + 1, p.y + 1};
        UnionRect(&extent, &extent, &pixel);
      }
    }
    EXPECT_EQ(Hits(arrow.Get(), centre, mask), has_region) << Text(centre);
    EXPECT_FALSE(Hits(arrow.Get(), centre, 0x2));
    if (!c.points.empty()) {
      // A pixel beside the tip, toward the inside of the shape, and one beyond it.
      POINT tip = c.points[c.kind == 2 ? 1 : 0];
      POINT in{tip.x + Sign(centre.x - tip.x), tip.y + Sign(centre.y - tip.y)};
      POINT out{tip.x - Sign(centre.x - tip.x), tip.y - Sign(centre.y - tip.y)};
      EXPECT_EQ(Hits(arrow.Get(), in, mask), has_region) << Text(in);
      EXPECT_FALSE(Hits(arrow.Get(), out, mask)) << Text(out);
    }
    for (POINT outside : {POINT{extent.left - 1, extent.top - 1}, POINT{extent.right, extent.bottom}}) {
      EXPECT_FALSE(Hits(arrow.Get(), outside, mask)) << Text(outside);
    }
    EXPECT_EQ(HitsRect(arrow.Get(), box, mask), has_region);
    EXPECT_FALSE(
        HitsRect(arrow.Get(), {extent.right + 1, extent.top, extent.right + 5, extent.bottom}, mask));
  }
}

TEST_F(FramesTest, ArrowHeadsTakeKindAndWidthFromTheFlowOrTheDefaults) {
  struct Case {
    const char* what;
    bool flow;
    ZDgmFlowWidthLine width;
    bool end;
    ArrowKind kind;
    LONG expected_width;
    LONG size;  // read back from a rectangle pointing left: (0, -d, 2d, d)
  } cases[] = {
      {"no flow, end", false, zlvDgmFlowWidthOne, true, ArrowKind::kFilled, 1, 3},
      {"no flow, begin", false, zlvDgmFlowWidthOne, false, ArrowKind::kRectangle, 1, 3},
      {"width 1", true, zlvDgmFlowWidthOne, false, ArrowKind::kRectangle, 1, 3},
      {"width 2", true, zlvDgmFlowWidthTwo, false, ArrowKind::kRectangle, 2, 4},
      {"width 4", true, zlvDgmFlowWidthFour, false, ArrowKind::kRectangle, 4, 6},
      {"width 5", true, zlvDgmFlowWidthFive, false, ArrowKind::kRectangle, 5, 7},
      {"width 0", true, static_cast<ZDgmFlowWidthLine>(0), false, ArrowKind::kRectangle, 0, 3},
      {"width 9", true, static_cast<ZDgmFlowWidthLine>(9), false, ArrowKind::kRectangle, 9, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto object = c.flow ? MakeFlow(c.width) : FakeDgmObject::Make();
    object->begin_arrow = zlvDgmFlowArrowRectangle;
    ComPtr<IZGraphicObject> arrow;
    ASSERT_HR(S_OK, CreateArrowHead({0, 0}, object->AsDgm(), kDirectionLeft, c.end, arrow.Out()));
    EXPECT_EQ(AsArrow(arrow.Get())->kind(), c.kind);
    EXPECT_EQ(AsArrow(arrow.Get())->width(), c.expected_width);
    if (c.kind == ArrowKind::kRectangle) {
      RECT box{};
      arrow->GetRect(&box);
      EXPECT_EQ(Text(box), Text(RECT{0, -c.size, 2 * c.size, c.size}));
    }
  }

  // A flow whose getters fail makes no arrow head; an unknown kind draws and hits nothing.
  auto failing = MakeFlow();
  failing->flow_getter_result = E_FAIL;
  ComPtr<IZGraphicObject> arrow;
  EXPECT_HR(E_FAIL, CreateArrowHead({0, 0}, failing->AsDgm(), kDirectionLeft, true, arrow.Out()));
  EXPECT_FALSE(arrow);
  auto odd = MakeFlow();
  odd->end_arrow = static_cast<ZDgmFlowArrow>(65535);
  ASSERT_HR(S_OK, CreateArrowHead({10, 10}, odd->AsDgm(), kDirectionLeft, true, arrow.Out()));
  EXPECT_FALSE(Hits(arrow.Get(), {10, 10}, kDirectionLeft));
  Canvas canvas(40, 40);
  EXPECT_HR(S_FALSE, DrawClean(arrow.Get(), canvas.dc()));
  EXPECT_EQ(canvas.Count({0, 0, 40, 40}, RGB(255, 255, 255)), 40 * 40);
}

TEST_F(FramesTest, PolylinesAreHitOnlyExactlyOnTheirSegments) {
  ComPtr<IZGraphicObject> line;
  ASSERT_HR(S_OK,
            factory_->CreatePolyline(Points({{0, 0}, {0, 10}, {20, 10}}).Get(), nullptr, 0x2, line.Out()));
  RECT bounds{};
  line->GetRect(&bounds);
  EXPECT_EQ(Text(bounds), Text(RECT{0, 0, 20, 10}));
  struct PointCase {
    POINT point;
    LONG mask;
    bool hit;
  } points[] = {
      {{0, 5}, 0x2, true},     // on the vertical segment
      {{10, 10}, 0x2, true},   // on the horizontal one
      {{0, 0}, 0x2, true},     // at the first point
      {{20, 10}, 0x2, true},   // at the last
      {{1, 5}, 0x2, false},    // a pixel beside: no tolerance
      {{10, 11}, 0x2, false},  // a pixel below
      {{21, 10}, 0x2, false},  // past the end
      {{0, -1}, 0x2, false},   // before the start
      {{0, 5}, 0x8, false},    // the mask shares no bit
  };
  for (const PointCase& c : points) EXPECT_EQ(Hits(line.Get(), c.point, c.mask), c.hit) << Text(c.point);
  struct RectCase {
    RECT rect;
    bool hit;
  } rects[] = {
      {{0, 4, 3, 6}, true},     // the vertical segment widened to x from -1 to 1
      {{1, 4, 3, 6}, false},    // touches only its widened right edge
      {{-3, 4, -1, 6}, false},  // left of it
      {{5, 10, 8, 12}, true},   // the horizontal segment widened by 1 below
      {{5, 11, 8, 12}, false},  // below that
      {{5, 5, 8, 9}, false},    // inside the corner, touching neither
  };
  for (const RectCase& c : rects) EXPECT_EQ(HitsRect(line.Get(), c.rect, 0x2), c.hit) << Text(c.rect);

  // Its segments are hit where they are, whatever rectangle it is given later.
  RECT elsewhere{100, 100, 120, 110};
  line->SetRect(&elsewhere);
  EXPECT_TRUE(Hits(line.Get(), {10, 10}, 0x2));
  EXPECT_FALSE(Hits(line.Get(), {110, 105}, 0x2));

  // A slanted segment is hit on the left and top edges of its box.
  ASSERT_HR(S_OK, factory_->CreatePolyline(Points({{0, 0}, {10, 10}}).Get(), nullptr, 0x2, line.Out()));
  EXPECT_TRUE(Hits(line.Get(), {0, 7}, 0x2));
  EXPECT_TRUE(Hits(line.Get(), {7, 0}, 0x2));
  EXPECT_FALSE(Hits(line.Get(), {5, 5}, 0x2));
  // A single point is never hit.
  ASSERT_HR(S_OK, factory_->CreatePolyline(Points({{3, 3}}).Get(), nullptr, 0x2, line.Out()));
  EXPECT_FALSE(Hits(line.Get(), {3, 3}, 0x2));
  EXPECT_FALSE(HitsRect(line.Get(), {0, 0, 10, 10}, 0x2));
}

TEST_F(FramesTest, PolylineCopiesItsPointsAndRefusesAnEmptyList) {
  ComPtr<IZGraphicObject> line;
  EXPECT_HR(E_OUTOFMEMORY, factory_->CreatePolyline(Points({}).Get(), nullptr, 0, line.Out()));
  EXPECT_FALSE(line);
  EXPECT_HR(E_POINTER, factory_->CreatePolyline(Points({{0, 0}}).Get(), nullptr, 0, nullptr));
  auto points = Points({{5, 1}, {-5, 9}});
  ASSERT_HR(S_OK, factory_->CreatePolyline(points.Get(), nullptr, 0, line.Out()));
  points->Clear();
  EXPECT_EQ(Text(AsLine(line.Get())->points()), "(5,1)(-5,9)");
  RECT bounds{};
  line->GetRect(&bounds);
  EXPECT_EQ(Text(bounds), Text(RECT{-5, 1, 5, 9}));
}

TEST_F(FramesTest, PolylineArrowsFollowTheFlagRangesAndPointAwayFromTheLine) {
  // The flow's end arrow is bold and its begin arrow a circle, to tell the styles apart.
  struct Case {
    LONG flags;
    std::initializer_list<POINT> points;
    ArrowKind first;  // kNothing: no arrow there
    LONG first_direction;
    ArrowKind last;
    LONG last_direction;
  } cases[] = {
      // clang-format off
      {0x01000000, {{0, 0}, {10, 0}}, ArrowKind::kBold, kDirectionLeft, ArrowKind::kNothing, 0},
      {0x02000000, {{0, 0}, {10, 0}}, ArrowKind::kCircle, kDirectionLeft, ArrowKind::kNothing, 0},
      {0x08000000, {{10, 0}, {0, 0}}, ArrowKind::kCircle, kDirectionRight, ArrowKind::kNothing, 0},
      {0x03000000, {{0, 10}, {0, 0}}, ArrowKind::kBold, kDirectionDown, ArrowKind::kNothing, 0},
      {0x10000000, {{0, 0}, {0, 10}}, ArrowKind::kNothing, 0, ArrowKind::kBold, kDirectionDown},
      {0x20000000, {{0, 10}, {0, 0}}, ArrowKind::kNothing, 0, ArrowKind::kCircle, kDirectionUp},
      // The highest bit of the range; the tip's neighbour is to its right.
      {static_cast<LONG>(0x80000000u), {{0, 0}, {5, 5}, {0, 5}}, ArrowKind::kNothing, 0, ArrowKind::kCircle,
       kDirectionLeft},
      // The connector's flags: a begin-style head at the start and an end-style one at the end.
      {0x1210000A, {{0, 0}, {0, 50}, {100, 50}}, ArrowKind::kCircle, kDirectionUp, ArrowKind::kBold,
       kDirectionRight},
      // Both ranges, but one point: no arrows.
      {0x11000000, {{4, 4}}, ArrowKind::kNothing, 0, ArrowKind::kNothing, 0},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags));
    auto flow = MakeFlow();
    flow->end_arrow = zlvDgmFlowArrowBold;
    flow->begin_arrow = zlvDgmFlowArrowCircle;
    ComPtr<IZGraphicObject> line;
    ASSERT_HR(S_OK, factory_->CreatePolyline(Points(c.points).Get(), flow->AsDgm(), c.flags, line.Out()));
    struct End {
      IZGraphicObject* arrow;
      ArrowKind kind;
      LONG direction;
    } ends[] = {{AsLine(line.Get())->begin_arrow(), c.first, c.first_direction},
                {AsLine(line.Get())->end_arrow(), c.last, c.last_direction}};
    for (const End& end : ends) {
      ASSERT_EQ(end.arrow != nullptr, end.kind != ArrowKind::kNothing);
      if (!end.arrow) continue;
      EXPECT_EQ(AsArrow(end.arrow)->kind(), end.kind);
      LONG direction = 0;
      end.arrow->get_Flags(&direction);
      EXPECT_EQ(direction, end.direction);
      ComPtr<IZDgmObject> object;
      end.arrow->get_DgmObject(object.Out());
      EXPECT_EQ(object.Get(), flow->AsDgm());
    }
  }
}

TEST_F(FramesTest, FlowLinesTakeTheFlowsStyleOnlyWithArrowFlags) {
  auto flow = MakeFlow(zlvDgmFlowWidthFour);
  flow->type_line = zlvDgmFlowTypeDash;
  flow->color_line = RGB(0, 128, 0);
  ComPtr<IZGraphicObject> line;
  ASSERT_HR(S_OK,
            factory_->CreatePolyline(Points({{0, 0}, {10, 0}}).Get(), flow->AsDgm(), 0x10000000, line.Out()));
  CZPolyline* styled = AsLine(line.Get());
  EXPECT_EQ(styled->pen_style(), PS_DASH);
  EXPECT_EQ(styled->width(), 4);
  EXPECT_EQ(styled->colour(), RGB(0, 128, 0));
  EXPECT_TRUE(styled->core().state & ElementCore::kStateFlowLine);

  // A tree connector over a flow keeps the plain style.
  ASSERT_HR(S_OK, factory_->CreatePolyline(Points({{0, 0}, {10, 0}}).Get(), flow->AsDgm(), 0x2, line.Out()));
  CZPolyline* plain = AsLine(line.Get());
  EXPECT_EQ(plain->pen_style(), PS_SOLID);
  EXPECT_EQ(plain->width(), 1);
  EXPECT_EQ(plain->colour(), CLR_INVALID);
  EXPECT_FALSE(plain->core().state & ElementCore::kStateFlowLine);

  // A failing getter fails the line, with arrows or without them.
  flow->flow_getter_result = E_UNEXPECTED;
  for (LONG flags : {0x10000000, 0x02000000}) {
    EXPECT_HR(E_UNEXPECTED,
              factory_->CreatePolyline(Points({{0, 0}, {10, 0}}).Get(), flow->AsDgm(), flags, line.Out()));
    EXPECT_FALSE(line);
  }
}

// A line from (10, 30) to (80, 30) with a head at its end, over a flow of width 3 or over a
// plain object (which has no colour of its own), on a canvas whose pen may be red.
TEST_F(FramesTest, PolylineDrawsItsLineAndHeadsInTheirColoursAndRestoresTheContext) {
  constexpr COLORREF kNone = CLR_INVALID;
  constexpr COLORREF kGreen = RGB(0, 160, 0);
  constexpr COLORREF kRed = RGB(255, 0, 0);
  struct Case {
    const char* what;
    bool flow;
    COLORREF line_colour;  // the flow's
    ArrowKind arrow;
    bool selected;
    LONG mode;
    COLORREF pen;  // the context's, kNone: the canvas's black one
    COLORREF line, head;
  } cases[] = {
      // clang-format off
      {"green line", true, kGreen, ArrowKind::kFilled, false, 0, kNone, kGreen, kGreen},
      {"open arrow", true, RGB(200, 0, 0), ArrowKind::kOpen, false, 0, kNone, RGB(200, 0, 0), RGB(200, 0, 0)},
      {"rectangle", true, RGB(0, 0, 200), ArrowKind::kRectangle, false, 0, kNone, RGB(0, 0, 200), RGB(0, 0, 200)},
      {"circle", true, RGB(0, 0, 200), ArrowKind::kCircle, false, 0, kNone, RGB(0, 0, 200), RGB(0, 0, 200)},
      // Selection inverts the line, not its heads.
      {"selected", true, kGreen, ArrowKind::kFilled, true, 0, kNone, RGB(255, 95, 255), kGreen},
      // On paper a selected line is drawn as it is.
      {"selected, printed", true, kGreen, ArrowKind::kFilled, true, 1, kNone, kGreen, kGreen},
      {"selected, printed in another mode", true, kGreen, ArrowKind::kFilled, true, 3, kNone, kGreen, kGreen},
      // Without a colour of its own: the context's pen, black when selected; the heads keep
      // the context's pen colour, not inverted.
      {"no colour", false, kNone, ArrowKind::kFilled, false, 0, kRed, kRed, kRed},
      {"no colour, selected", false, kNone, ArrowKind::kFilled, true, 0, kRed, RGB(0, 0, 0), kRed},
      {"no colour, selected, printed", false, kNone, ArrowKind::kFilled, true, 1, kRed, kRed, kRed},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto object = c.flow ? MakeFlow(zlvDgmFlowWidthThree) : FakeDgmObject::Make();
    object->color_line = c.line_colour;
    object->end_arrow = static_cast<ZDgmFlowArrow>(c.arrow);
    ComPtr<IZGraphicObject> line;
    ASSERT_HR(S_OK, factory_->CreatePolyline(Points({{10, 30}, {80, 30}}).Get(), object->AsDgm(), 0x10000002,
                                             line.Out()));
    if (c.selected) line->put_Selected(VARIANT_TRUE);
    Canvas canvas(120, 60);
    HPEN pen = c.pen == kNone ? nullptr : CreatePen(PS_SOLID, 1, c.pen);
    HGDIOBJ old = pen ? SelectObject(canvas.dc(), pen) : nullptr;
    EXPECT_HR(S_OK, DrawClean(line.Get(), canvas.dc(), c.mode));
    canvas.Save("polyline_colours_" + std::to_string(&c - cases));
    EXPECT_EQ(line->get_Selected(nullptr), c.selected ? S_OK : S_FALSE);
    EXPECT_EQ(canvas.Pixel(40, 30), c.line);
    // The head reaches beyond the end of the line.
    EXPECT_EQ(canvas.Pixel(81, 30), c.head);
    EXPECT_EQ(canvas.Pixel(40, 10), RGB(255, 255, 255));
    if (pen) {
      SelectObject(canvas.dc(), old);
      DeleteObject(pen);
    }
  }
}

// A flow line takes the flow's width, dash style and square ends; the large view style's
// dotted pen wins over them. The line runs from x 20 to x 220 along y 30.
TEST_F(FramesTest, FlowLinesDrawTheirWidthDashesAndSquareEndsUnlessDotted) {
  constexpr COLORREF kBlue = RGB(0, 0, 200);
  struct Case {
    const char* what;
    LONG flags;
    const char* picture;
    int thickness;          // rows painted across the line, within y 28 to 31
    LONG first, last;       // the first and last columns painted: square ends reach 2 past
    int longest_gap_floor;  // the longest run of unpainted columns within the line is longer
  } cases[] = {
      {"dashed, 4 wide", 0x10000002, "flow_line_dashed", 4, 18, 221, 10},
      {"dotted wins", 0x10200002, "flow_line_dotted", 1, 20, 218, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto flow = MakeFlow(zlvDgmFlowWidthFour);
    flow->type_line = zlvDgmFlowTypeDash;
    flow->color_line = kBlue;
    flow->end_arrow = zlvDgmFlowArrowNothing;
    ComPtr<IZGraphicObject> line;
    ASSERT_HR(S_OK, factory_->CreatePolyline(Points({{20, 30}, {220, 30}}).Get(), flow->AsDgm(), c.flags,
                                             line.Out()));
    Canvas canvas(260, 60);
    EXPECT_HR(S_OK, DrawClean(line.Get(), canvas.dc()));
    canvas.Save(c.picture);
    LONG first = -1, last = -1;
    int gap = 0, longest_gap = 0;
    for (LONG x = 0; x < 260; ++x) {
      const int rows = canvas.Count({x, 0, x + 1, 60}, kBlue);
      if (rows == 0) {
        ++gap;
        continue;
      }
      if (first >= 0) longest_gap = std::max(longest_gap, gap);
      if (first < 0) first = x;
      last = x;
      gap = 0;
      EXPECT_EQ(rows, c.thickness) << x;
      EXPECT_EQ(canvas.Count({x, 28, x + 1, 32}, kBlue), rows) << x;
    }
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
    EXPECT_GT(longest_gap, c.longest_gap_floor);
  }
}

TEST_F(FramesTest, PolylineWithoutOwnColoursDrawsWithTheContextsPen) {
  ComPtr<IZGraphicObject> line;
  ASSERT_HR(S_OK, factory_->CreatePolyline(Points({{5, 5}, {50, 5}}).Get(), nullptr, 0, line.Out()));
  Canvas canvas(60, 20);
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HGDIOBJ old = SelectObject(canvas.dc(), red);
  EXPECT_HR(S_OK, DrawClean(line.Get(), canvas.dc()));
  EXPECT_EQ(canvas.Pixel(20, 5), RGB(255, 0, 0));
  // A dotted line (the large view style) leaves every other pixel.
  ASSERT_HR(S_OK, factory_->CreatePolyline(Points({{5, 10}, {50, 10}}).Get(), nullptr, 0x200000, line.Out()));
  EXPECT_HR(S_OK, DrawClean(line.Get(), canvas.dc()));
  EXPECT_NE(canvas.Pixel(20, 10), canvas.Pixel(21, 10));
  // Selected, a line without a colour of its own draws black, not the pen's colour inverted.
  ASSERT_HR(S_OK, factory_->CreatePolyline(Points({{5, 15}, {50, 15}}).Get(), nullptr, 0x2, line.Out()));
  line->put_Selected(VARIANT_TRUE);
  EXPECT_HR(S_OK, DrawClean(line.Get(), canvas.dc()));
  EXPECT_EQ(canvas.Pixel(20, 15), RGB(0, 0, 0));
  EXPECT_EQ(GetCurrentObject(canvas.dc(), OBJ_PEN), red);
  SelectObject(canvas.dc(), old);
  DeleteObject(red);
}

TEST_F(FramesTest, ArrowHeadsPaintWhereTheMappingPutsThem) {
  auto flow = MakeFlow(zlvDgmFlowWidthThree);
  flow->end_arrow = zlvDgmFlowArrowFilled;
  ComPtr<IZGraphicObject> arrow;
  ASSERT_HR(S_OK, CreateArrowHead({100, 50}, flow->AsDgm(), kDirectionRight, true, arrow.Out()));
  Canvas canvas(60, 40);
  SetWindowOrgEx(canvas.dc(), 70, 30, nullptr);
  EXPECT_HR(S_OK, DrawClean(arrow.Get(), canvas.dc()));
  SetWindowOrgEx(canvas.dc(), 0, 0, nullptr);
  // The triangle (103, 50), (91, 45), (91, 55) lands at (33, 20), (21, 15), (21, 25).
  EXPECT_EQ(canvas.Pixel(25, 20), RGB(0, 0, 0));
  EXPECT_EQ(canvas.Pixel(35, 20), RGB(255, 255, 255));
  EXPECT_EQ(canvas.Count({0, 0, 20, 40}, RGB(0, 0, 0)), 0);
}

TEST_F(FramesTest, LinesAndArrowsOutsideTheClipDoNoDrawingWork) {
  auto flow = MakeFlow();
  ComPtr<IZGraphicObject> line;
  ASSERT_HR(S_OK, factory_->CreatePolyline(Points({{10, 10}, {60, 10}}).Get(), flow->AsDgm(), 0x11000000,
                                           line.Out()));
  HDC dc = CreateRecordingDC(400, 400);
  IntersectClipRect(dc, 200, 200, 300, 300);
  ClearRecordedCalls(dc);
  EXPECT_HR(S_FALSE, DrawClean(line.Get(), dc));
  for (const RecordedCall& call : RecordedCalls(dc)) {
    EXPECT_THAT(call.name, ::testing::Not(::testing::AnyOf("SelectObject", "Polyline", "PaintRgn")))
        << call.name;
  }
  // A repaint that holds only the far part of an open head redraws the head whole.
  flow->end_arrow = zlvDgmFlowArrowNormal;
  ComPtr<IZGraphicObject> arrow;
  ASSERT_HR(S_OK, CreateArrowHead({100, 50}, flow->AsDgm(), kDirectionRight, true, arrow.Out()));
  HDC near_dc = CreateRecordingDC(400, 400);
  IntersectClipRect(near_dc, 90, 44, 95, 48);  // around the upper barb, above the box (91, 50, 100, 54)
  EXPECT_HR(S_OK, DrawClean(arrow.Get(), near_dc));
  bool drew = false;
  for (const RecordedCall& call : RecordedCalls(near_dc)) drew = drew || call.name == "Polyline";
  EXPECT_TRUE(drew);
  DeleteDC(near_dc);
  DeleteDC(dc);
}

}  // namespace
}  // namespace zgraphic_test

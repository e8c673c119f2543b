// Mapping modes, clipping, regions and the state a context keeps.
#include <gtest/gtest.h>

#include <climits>

#include "platform/ui/draw/tests/pixel_helpers.h"
#include "platform/ui/recording_dc.h"

namespace {

// The view's mapping: isotropic, window extent 100 x 100, viewport extent zoom * dpi / 96.
void SetZoom(HDC dc, int zoom, int dpi) {
  // The mode is set first because extents have no effect in MM_TEXT. The window extent goes before
  // the viewport extent, since isotropic mode fits the viewport to the window's proportions when
  // it is set.
  SetMapMode(dc, MM_ISOTROPIC);
  SetWindowExtEx(dc, 100, 100, nullptr);
  // Multiplying before dividing keeps the fraction until the end: 75 * 1200 / 96 gives 937, while
  // 1200 / 96 taken first would drop to 12 and give 900.
  SetViewportExtEx(dc, zoom * dpi / 96, zoom * dpi / 96, nullptr);
}

TEST(MappingTest, ZoomHundredAtNinetySixDpiIsOneToOne) {
  HDC dc = CreateCompatibleDC(nullptr);
  // The one-to-one result rests on this resolution, so the test stops here if the context reports
  // another.
  ASSERT_EQ(96, GetDeviceCaps(dc, LOGPIXELSX));
  SetZoom(dc, 100, 96);
  POINT points[] = {{0, 0}, {1, 1}, {123, -45}, {4095, 4095}};
  POINT copy[4];
  std::copy(std::begin(points), std::end(points), copy);
  ASSERT_TRUE(LPtoDP(dc, copy, 4));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(points[i].x, copy[i].x);
    EXPECT_EQ(points[i].y, copy[i].y);
  }
  DeleteDC(dc);
}

// Device values are logical * extent / 100 plus the origin, rounded to nearest: at zoom 50, 21
// becomes 10.5 and then 11. At 1200 dpi the extent is 1250, so 96 units, one inch, become 1200
// device pixels.
TEST(MappingTest, ZoomScrollAndPrinterMappings) {
  struct Case {
    const char* name;
    int zoom;
    int dpi;
    POINT origin;  // the viewport origin (minus the scroll position)
    POINT logical;
    POINT device;
  };
  const Case kCases[] = {
      {"zoom 200", 200, 96, {0, 0}, {10, 20}, {20, 40}},
      {"zoom 50", 50, 96, {0, 0}, {10, 21}, {5, 11}},
      {"scrolled", 100, 96, {-30, -40}, {50, 50}, {20, 10}},
      {"printer 1200 dpi", 100, 1200, {0, 0}, {96, 48}, {1200, 600}},
      {"printer 1200 dpi at 75", 75, 1200, {0, 0}, {100, 100}, {937, 937}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HDC dc = CreateRecordingDC();
    SetZoom(dc, c.zoom, c.dpi);
    SetViewportOrgEx(dc, c.origin.x, c.origin.y, nullptr);
    POINT p = c.logical;
    LPtoDP(dc, &p, 1);
    EXPECT_EQ(c.device.x, p.x);
    EXPECT_EQ(c.device.y, p.y);
    DPtoLP(dc, &p, 1);
    // Rounding can cost a unit on the way back: at zoom 50, logical 21 becomes device 11, which
    // maps back to 22.
    EXPECT_NEAR(c.logical.x, p.x, 1);
    EXPECT_NEAR(c.logical.y, p.y, 1);
    DeleteDC(dc);
  }
}

TEST(MappingTest, IsotropicKeepsTheSmallerScaleAndAnisotropicStretches) {
  HDC dc = CreateRecordingDC();
  SetMapMode(dc, MM_ISOTROPIC);
  SetWindowExtEx(dc, 1000, 500, nullptr);
  SetViewportExtEx(dc, 400, 400, nullptr);
  SIZE viewport{};
  GetViewportExtEx(dc, &viewport);
  // The requested 400 x 400 is cut to the smaller scale: 400 / 1000 is 0.4 and 400 / 500 is 0.8,
  // so the height shrinks to 500 * 0.4 = 200.
  EXPECT_EQ(400, viewport.cx);
  EXPECT_EQ(200, viewport.cy);

  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExtEx(dc, 1000, 500, nullptr);
  SetViewportExtEx(dc, 400, 400, nullptr);
  // Anisotropic mode keeps both extents as given, so the two axes scale differently: 1000 and 500
  // both map to 400.
  POINT p{1000, 500};
  LPtoDP(dc, &p, 1);
  EXPECT_EQ(400, p.x);
  EXPECT_EQ(400, p.y);

  // MM_TEXT ignores extents; setting one is no error.
  SetMapMode(dc, MM_TEXT);
  EXPECT_TRUE(SetWindowExtEx(dc, 5, 5, nullptr));
  p = POINT{7, 9};
  LPtoDP(dc, &p, 1);
  EXPECT_EQ(7, p.x);
  DeleteDC(dc);
}

TEST(MappingTest, RoundTripsAtManyZooms) {
  HDC dc = CreateRecordingDC();
  for (int zoom : {10, 25, 33, 50, 75, 100, 150, 200, 400}) {
    SetZoom(dc, zoom, 96);
    for (int x = -500; x <= 500; x += 37) {
      // With y set to -x the pair carries both signs through the conversion, though only x is
      // checked.
      POINT p{x, -x};
      LPtoDP(dc, &p, 1);
      DPtoLP(dc, &p, 1);
      // A device pixel covers 100 / zoom logical units.
      EXPECT_LE(std::abs(p.x - x), 100 / zoom + 1) << zoom << " " << x;
    }
  }
  DeleteDC(dc);
}

TEST(MappingTest, DrawingFollowsTheMapping) {
  MemoryCanvas canvas(20, 20);
  SetZoom(canvas.dc(), 200, 96);
  // At zoom 200 the corners map to (2, 2) and (6, 4), so the fill covers columns 2 to 5 of rows 2
  // and 3.
  RECT r{1, 1, 3, 2};
  FillRect(canvas.dc(), &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  const auto rows = canvas.Rows();
  EXPECT_EQ("..####..............", rows[2]);
  EXPECT_EQ("..####..............", rows[3]);
  EXPECT_EQ("....................", rows[4]);
}

// Rectangles from untrusted geometry may reach the ends of the integer range: they still cover
// what they cover, and moving them wraps as the platform's integers do, never overflowing.
TEST(ClipTest, RectanglesAcrossTheWholeIntegerRange) {
  MemoryCanvas canvas(100, 80);
  // The width of this rect does not fit in an int, so a visibility test that computed right - left
  // would overflow.
  const RECT everything{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  EXPECT_TRUE(RectVisible(canvas.dc(), &everything));
  const RECT right_half{50, INT_MIN, INT_MAX, INT_MAX};
  EXPECT_TRUE(RectVisible(canvas.dc(), &right_half));
  const RECT far_away{INT_MAX - 10, INT_MAX - 10, INT_MAX, INT_MAX};
  EXPECT_FALSE(RectVisible(canvas.dc(), &far_away));
  HRGN region = CreateRectRgn(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  ASSERT_NE(nullptr, region);
  EXPECT_TRUE(PtInRegion(region, 0, 0));
  EXPECT_TRUE(PtInRegion(region, -1000000, 1000000));
  DeleteObject(region);
  // Adding 2 to INT_MAX - 1 passes the end by one and comes round to INT_MIN. Growing the next
  // rect wraps both sides in the same way, which leaves its left greater than its right.
  RECT moved{INT_MAX - 1, 0, INT_MAX, 10};
  EXPECT_TRUE(OffsetRect(&moved, 2, 0));
  EXPECT_EQ(INT_MIN, moved.left);
  RECT grown{INT_MIN, 0, INT_MAX, 10};
  EXPECT_TRUE(InflateRect(&grown, 1, 0));
  EXPECT_EQ(INT_MAX, grown.left);
  EXPECT_EQ(INT_MIN, grown.right);
}

TEST(ClipTest, ClipBoxAndRectVisible) {
  MemoryCanvas canvas(100, 80);
  RECT box{};
  EXPECT_EQ(SIMPLEREGION, GetClipBox(canvas.dc(), &box));
  EXPECT_EQ(0, box.left);
  EXPECT_EQ(100, box.right);
  EXPECT_EQ(80, box.bottom);

  EXPECT_EQ(SIMPLEREGION, IntersectClipRect(canvas.dc(), 10, 10, 30, 20));
  GetClipBox(canvas.dc(), &box);
  EXPECT_EQ(10, box.left);
  EXPECT_EQ(10, box.top);
  EXPECT_EQ(30, box.right);
  EXPECT_EQ(20, box.bottom);
  struct Case {
    RECT rect;
    BOOL visible;
  };
  // The clip holds columns 10 to 29 and rows 10 to 19. A rect ending at (10, 10) only touches it,
  // while one ending at (11, 11) shares the pixel (10, 10). The last rect lies inside but has no
  // width, so it is not visible.
  const Case kCases[] = {
      {{0, 0, 10, 10}, FALSE},  {{0, 0, 11, 11}, TRUE}, {{29, 19, 40, 40}, TRUE},
      {{30, 10, 40, 20}, FALSE}, {{15, 12, 16, 13}, TRUE}, {{15, 15, 15, 16}, FALSE},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.rect.left);
    EXPECT_EQ(c.visible, RectVisible(canvas.dc(), &c.rect));
  }
  // Drawing stays inside.
  RECT all{0, 0, 100, 80};
  FillRect(canvas.dc(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // 20 columns by 10 rows remain of the full fill.
  EXPECT_EQ(200u, canvas.Marked().size());

  // Scrolled by a viewport origin, the clip box answers in logical units.
  SetViewportOrgEx(canvas.dc(), -5, -5, nullptr);
  GetClipBox(canvas.dc(), &box);
  // The clip stays where it was in device units, and the origin of -5 makes device 10 read as
  // logical 15.
  EXPECT_EQ(15, box.left);
  EXPECT_EQ(35, box.right);

  EXPECT_EQ(SIMPLEREGION, SelectClipRgn(canvas.dc(), nullptr));
  GetClipBox(canvas.dc(), &box);
  // With the clip gone the box is the whole canvas again, still shifted: 100 + 5.
  EXPECT_EQ(105, box.right);
}

// The pen and text colour set before SaveDC must return, and the clip, pen, colour and mapping
// mode set after it must go.
TEST(ClipTest, SaveAndRestoreBringBackClippingAndState) {
  MemoryCanvas canvas(50, 50);
  HDC dc = canvas.dc();
  HPEN pen = CreatePen(PS_DASH, 1, RGB(1, 2, 3));
  HGDIOBJ first_pen = SelectObject(dc, pen);
  SetTextColor(dc, RGB(9, 9, 9));
  const int level = SaveDC(dc);
  EXPECT_EQ(1, level);
  IntersectClipRect(dc, 0, 0, 10, 10);
  SelectObject(dc, GetStockObject(WHITE_PEN));
  SetTextColor(dc, RGB(1, 1, 1));
  SetMapMode(dc, MM_ANISOTROPIC);
  EXPECT_EQ(2, SaveDC(dc));
  // Going back to level 1 also drops the second saved state, so the RestoreDC(-1) further down
  // finds nothing left and fails.
  EXPECT_TRUE(RestoreDC(dc, level));
  EXPECT_EQ(pen, GetCurrentObject(dc, OBJ_PEN));
  EXPECT_EQ(RGB(9, 9, 9), GetTextColor(dc));
  EXPECT_EQ(MM_TEXT, GetMapMode(dc));
  RECT box{};
  GetClipBox(dc, &box);
  EXPECT_EQ(50, box.right);
  EXPECT_FALSE(RestoreDC(dc, -1));
  // The pen, deleted while selected, stays usable until it is deselected.
  const int live = GdiObjectCount();
  EXPECT_TRUE(DeleteObject(pen));
  // The count stays the same because the selected pen is kept alive by the context. Its handle
  // already answers no type, yet the context goes on drawing with it.
  EXPECT_EQ(live, GdiObjectCount());
  MoveToEx(dc, 0, 0, nullptr);
  LineTo(dc, 10, 0);
  EXPECT_EQ(RGB(1, 2, 3), canvas.Pixel(1, 0));
  EXPECT_EQ(0u, GetObjectType(pen));
  // Selecting another pen drops the last use of the deleted one, and only now does the count fall.
  SelectObject(dc, first_pen);
  EXPECT_EQ(live - 1, GdiObjectCount());
}

TEST(ClipTest, SelectObjectAnswersThePreviousObjectAndBitmapsBelongToOneContext) {
  HDC a = CreateCompatibleDC(nullptr);
  HDC b = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(a, 8, 8);
  HGDIOBJ stock_bitmap = SelectObject(a, bitmap);
  ASSERT_NE(nullptr, stock_bitmap);
  EXPECT_EQ(OBJ_BITMAP, GetObjectType(stock_bitmap));
  // The bitmap is still selected into a, so b refuses it with null and accepts it once a has let
  // it go.
  EXPECT_EQ(nullptr, SelectObject(b, bitmap));
  BITMAP info{};
  ASSERT_EQ(static_cast<int>(sizeof(info)), GetObject(GetCurrentObject(a, OBJ_BITMAP), sizeof(info), &info));
  EXPECT_EQ(8, info.bmWidth);
  EXPECT_EQ(32, info.bmBitsPixel);
  SelectObject(a, stock_bitmap);
  EXPECT_NE(nullptr, SelectObject(b, bitmap));
  // Deleting b releases the bitmap, which a can then select again below.
  DeleteDC(b);
  // A bitmap selected after SaveDC leaves the context with RestoreDC.
  const int saved = SaveDC(a);
  SelectObject(a, bitmap);
  RestoreDC(a, saved);
  EXPECT_EQ(stock_bitmap, GetCurrentObject(a, OBJ_BITMAP));
  HDC c = CreateCompatibleDC(nullptr);
  // Success here proves that RestoreDC released the bitmap from a. The answer is also the handle
  // that a started with: new memory contexts share one stock bitmap.
  EXPECT_EQ(stock_bitmap, SelectObject(c, bitmap));
  DeleteDC(c);
  EXPECT_TRUE(DeleteObject(bitmap));
  DeleteDC(a);
  // The handle of a deleted context is refused: selecting gives null and the capability query
  // gives 0.
  EXPECT_EQ(nullptr, SelectObject(a, GetStockObject(BLACK_PEN)));
  EXPECT_EQ(0, GetDeviceCaps(a, LOGPIXELSX));
}

TEST(SurfaceTest, ASurfaceDrawsAtItsOriginInsideItsVisibleRegion) {
  MemoryCanvas canvas(40, 30);
  HBITMAP bitmap = static_cast<HBITMAP>(GetCurrentObject(canvas.dc(), OBJ_BITMAP));
  // Draw through the memory context first, so it holds a painter on the same pixels.
  RECT spot{0, 0, 1, 1};
  FillRect(canvas.dc(), &spot, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // The region is given in the surface's own coordinates, so it covers columns 20 to 29 and rows
  // 10 to 17 of the bitmap.
  HRGN visible = CreateRectRgn(0, 0, 10, 8);
  HDC surface = CreateBitmapSurfaceDC(bitmap, POINT{20, 10}, visible);
  ASSERT_NE(nullptr, surface);
  RECT box{};
  GetClipBox(surface, &box);
  EXPECT_EQ(0, box.left);
  EXPECT_EQ(10, box.right);
  EXPECT_EQ(8, box.bottom);
  RECT all{-50, -50, 50, 50};
  FillRect(surface, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(RGB(0, 0, 0), GetPixel(surface, 0, 0));
  // Column 10 is still inside the bitmap but outside the visible region, and reading there fails
  // just as drawing does.
  EXPECT_EQ(CLR_INVALID, GetPixel(surface, 10, 0));
  // Both contexts go on drawing the same pixels in turn.
  RECT other{1, 0, 2, 1};
  FillRect(canvas.dc(), &other, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  MoveToEx(surface, 0, 7, nullptr);
  LineTo(surface, 3, 7);
  const auto marked = canvas.Marked();
  // Two single spots and the 10 x 8 area; the line drawn through the surface runs over pixels that
  // are already black and adds none.
  EXPECT_EQ(2u + 80u, marked.size());
  for (const POINT& p : marked) {
    const bool spots = p.y == 0 && p.x < 2;
    const bool surface_area = p.x >= 20 && p.x < 30 && p.y >= 10 && p.y < 18;
    EXPECT_TRUE(spots || surface_area) << p.x << "," << p.y;
  }
  // The surface copied the region; the bitmap it holds outlives a DeleteObject until it goes.
  DeleteObject(visible);
  const int live = GdiObjectCount();
  HBITMAP own = CreateCompatibleBitmap(nullptr, 4, 4);
  HDC on_own = CreateBitmapSurfaceDC(own, POINT{0, 0}, nullptr);
  EXPECT_TRUE(DeleteObject(own));
  // One above live: the deleted bitmap is still held by the surface, and the count falls back only
  // with DeleteDC.
  EXPECT_EQ(live + 1, GdiObjectCount());
  RECT corner{0, 0, 2, 2};
  FillRect(on_own, &corner, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(RGB(0, 0, 0), GetPixel(on_own, 1, 1));
  DeleteDC(on_own);
  EXPECT_EQ(live, GdiObjectCount());
  // A handle of another object type is refused with null, whatever it was cast to.
  EXPECT_EQ(nullptr, CreateBitmapSurfaceDC(static_cast<HBITMAP>(GetStockObject(BLACK_BRUSH)), POINT{}, nullptr));
  EXPECT_TRUE(DeleteDC(surface));
}

TEST(RegionTest, HitTestsAtArrowHeadVerticesAndEdges) {
  // An arrow head pointing right with its tip at (20, 10).
  const POINT arrow[] = {{20, 10}, {10, 4}, {10, 16}};
  // In row 8 the upper edge reaches x = 10 + 4 * 10 / 6, about 16.7, so (15, 8) is inside; in row
  // 5 it reaches only about 11.7, so (15, 5) is not.
  HRGN region = CreatePolygonRgn(arrow, 3, ALTERNATE);
  ASSERT_NE(nullptr, region);
  struct Case {
    POINT p;
    BOOL inside;
  };
  const Case kCases[] = {
      {{10, 10}, TRUE},   // the left edge belongs to the region
      {{10, 4}, FALSE},   // a vertex where the outline meets itself in a point holds no pixel
      {{10, 5}, TRUE},    // the row below it does
      {{10, 16}, FALSE},  // the bottom vertex lies on the excluded bottom
      {{9, 10}, FALSE},   {{15, 10}, TRUE}, {{19, 10}, TRUE}, {{20, 10}, FALSE},  // the tip is right of it
      {{15, 5}, FALSE},   {{15, 8}, TRUE},  {{15, 15}, FALSE},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
    EXPECT_EQ(c.inside, PtInRegion(region, c.p.x, c.p.y));
  }
  // This rect reaches the tip, where columns 18 and 19 of row 10 belong to the region; the next
  // starts at 21, beyond it.
  RECT touching{18, 9, 30, 11};
  RECT apart{21, 0, 30, 30};
  EXPECT_TRUE(RectInRegion(region, &touching));
  EXPECT_FALSE(RectInRegion(region, &apart));
  DeleteObject(region);
}

TEST(RegionTest, RectangleAndEllipseRegionsPaintAndClip) {
  MemoryCanvas canvas(12, 8);
  HRGN rect = CreateRectRgn(1, 1, 4, 3);
  HRGN ellipse = CreateEllipticRgn(5, 0, 12, 8);
  EXPECT_TRUE(PtInRegion(rect, 1, 1));
  EXPECT_FALSE(PtInRegion(rect, 4, 1));
  EXPECT_FALSE(PtInRegion(ellipse, 5, 0));
  EXPECT_TRUE(PtInRegion(ellipse, 8, 4));
  // CombineRgn writes into a region that must already exist, so an empty one is made to receive
  // the result.
  HRGN both = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(COMPLEXREGION, CombineRgn(both, rect, ellipse, RGN_OR));
  // PaintRgn fills with the brush selected into the context, not with one passed in.
  SelectObject(canvas.dc(), GetStockObject(BLACK_BRUSH));
  EXPECT_TRUE(PaintRgn(canvas.dc(), rect));
  const auto rows = canvas.Rows();
  EXPECT_EQ((std::vector<std::string>{"............", ".###........", ".###........", "............"}),
            std::vector<std::string>(rows.begin(), rows.begin() + 4));
  // Clipped to the ellipse, a fill of everything covers only its pixels.
  MemoryCanvas clipped(12, 8);
  SelectClipRgn(clipped.dc(), ellipse);
  RECT all{0, 0, 12, 8};
  FillRect(clipped.dc(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  for (const POINT& p : clipped.Marked()) EXPECT_TRUE(PtInRegion(ellipse, p.x, p.y));
  // The loop above would pass on a blank canvas, so this makes sure that something was drawn.
  EXPECT_FALSE(clipped.Marked().empty());
  RECT box{};
  EXPECT_EQ(SIMPLEREGION, GetRgnBox(rect, &box));
  EXPECT_EQ(4, box.right);
  for (HRGN r : {rect, ellipse, both}) DeleteObject(r);
}

TEST(TypesTest, RectangleHelpersFollowThePlatformRules) {
  RECT a{0, 0, 10, 5};
  EXPECT_TRUE(PtInRect(&a, POINT{0, 0}));
  EXPECT_FALSE(PtInRect(&a, POINT{10, 0}));
  EXPECT_FALSE(PtInRect(&a, POINT{0, 5}));
  RECT b{10, 0, 20, 5};
  RECT out{1, 1, 1, 1};
  // The rects share just the line x = 10, which belongs to b and not to a, so they do not
  // intersect.
  EXPECT_FALSE(IntersectRect(&out, &a, &b));
  EXPECT_TRUE(IsRectEmpty(&out));
  RECT c{5, 2, 15, 9};
  EXPECT_TRUE(IntersectRect(&out, &a, &c));
  // The temporary rect behind std::data lasts until the end of the full expression, long enough
  // for the comparison.
  EXPECT_TRUE(EqualRect(&out, std::data({RECT{5, 2, 10, 5}})));
  EXPECT_TRUE(UnionRect(&out, &a, &c));
  EXPECT_EQ(15, out.right);
  EXPECT_EQ(9, out.bottom);
  // A negative amount shrinks that axis while a positive one grows the other: the union {0, 0, 15,
  // 9} becomes {2, -1, 13, 10}.
  InflateRect(&out, -2, 1);
  EXPECT_EQ(2, out.left);
  EXPECT_EQ(-1, out.top);
  EXPECT_EQ(3, MulDiv(5, 3, 5));
  EXPECT_EQ(2, MulDiv(3, 1, 2));    // 1.5 rounds up
  EXPECT_EQ(-2, MulDiv(-3, 1, 2));  // and away from zero
  // Division by zero is reported as -1, which can't be told from a true result of -1.
  EXPECT_EQ(-1, MulDiv(1, 1, 0));
  // 14400 / 1108 is about 12.997; cutting off the fraction would give 12.
  EXPECT_EQ(13, MulDiv(12, 1200, 1108));
}

}  // namespace

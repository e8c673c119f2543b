// Lines, shapes and raster mixes on memory contexts, as pixel tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/draw/tests/pixel_helpers.h"

namespace {

using Rows = std::vector<std::string>;

// Elements are compared field by field because POINT brings no equality operator of its own. Order
// counts too: the same points listed in another order make two different lists.
bool SamePoints(const std::vector<POINT>& a, const std::vector<POINT>& b) {
  // The sizes come first because this form of std::equal takes as many elements from b as a has,
  // and would read past the end of a shorter b.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](POINT p, POINT q) { return p.x == q.x && p.y == q.y; });
}

// The end point stays blank whatever the direction: from (6, 2) leftward to (1, 2) the pixels run
// from column 6 down to column 2, and a segment from a point to itself marks nothing.
TEST(LinesTest, LineToLeavesOutItsEndPoint) {
  struct Case {
    const char* name;
    POINT from, to;
    Rows expected;
  };
  const Case kCases[] = {
      {"horizontal", {1, 1}, {6, 1}, {"........", ".#####..", "........", "........"}},
      {"leftward", {6, 2}, {1, 2}, {"........", "........", "..#####.", "........"}},
      {"vertical", {2, 0}, {2, 3}, {"..#.....", "..#.....", "..#.....", "........"}},
      {"diagonal", {0, 0}, {4, 4}, {"#.......", ".#......", "..#.....", "...#...."}},
      {"single point", {3, 3}, {3, 3}, {"........", "........", "........", "........"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MemoryCanvas canvas(8, 4);
    MoveToEx(canvas.dc(), c.from.x, c.from.y, nullptr);
    EXPECT_TRUE(LineTo(canvas.dc(), c.to.x, c.to.y));
    EXPECT_EQ(c.expected, canvas.Rows());
    // The current position still moves onto the undrawn end point, so a following LineTo would
    // start there and draw it as its own first pixel.
    POINT position{};
    GetCurrentPositionEx(canvas.dc(), &position);
    EXPECT_EQ(c.to.x, position.x);
    EXPECT_EQ(c.to.y, position.y);
  }
}

// Both ends lie far outside the 8 columns of the canvas, so row 1 comes out full only if the part
// of the segment that crosses it is kept. Row 2 shows that nothing spills into the neighbouring
// row.
TEST(LinesTest, LinesFarLongerThanAnyDeviceStillDraw) {
  MemoryCanvas canvas(8, 4);
  MoveToEx(canvas.dc(), -200000, 1, nullptr);
  LineTo(canvas.dc(), 200000, 1);
  EXPECT_EQ("########", canvas.Rows()[1]);
  EXPECT_EQ("........", canvas.Rows()[2]);
}

TEST(LinesTest, RectangleEdges) {
  MemoryCanvas outline(8, 6);
  SelectObject(outline.dc(), GetStockObject(NULL_BRUSH));
  // Right and bottom are exclusive, so this outline runs through columns 1 to 5 and rows 1 to 4.
  // The null brush leaves the inside as it was.
  Rectangle(outline.dc(), 1, 1, 6, 5);
  EXPECT_EQ((Rows{"........", ".#####..", ".#...#..", ".#...#..", ".#####..", "........"}), outline.Rows());

  // With the null pen the fill covers one column and row less.
  MemoryCanvas filled(8, 6);
  SelectObject(filled.dc(), GetStockObject(NULL_PEN));
  SelectObject(filled.dc(), GetStockObject(BLACK_BRUSH));
  Rectangle(filled.dc(), 1, 1, 6, 5);
  EXPECT_EQ((Rows{"........", ".####...", ".####...", ".####...", "........", "........"}), filled.Rows());

  // FillRect takes its brush as an argument and uses no pen, so it covers the whole half-open
  // rect: columns 2 to 4, rows 1 and 2.
  MemoryCanvas fill_rect(8, 6);
  RECT r{2, 1, 5, 3};
  FillRect(fill_rect.dc(), &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ((Rows{"........", "..###...", "..###...", "........", "........", "........"}), fill_rect.Rows());

  // A system colour index + 1 stands for its brush.
  MemoryCanvas system_brush(8, 6);
  // The added 1 keeps colour index 0 apart from a null brush handle.
  FillRect(system_brush.dc(), &r, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_HIGHLIGHT + 1)));
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), system_brush.Pixel(2, 1));
  // This paints over the previous fill of the same rect, so the pixel read next must show the new
  // colour. It is the last one inside r, whose right 5 and bottom 3 are excluded.
  FillRect(system_brush.dc(), &r, GetSysColorBrush(COLOR_BTNFACE));
  EXPECT_EQ(RGB(240, 240, 240), system_brush.Pixel(4, 2));

  // FrameRect draws its border with a brush, one unit thick and inside the rect: right 7 and
  // bottom 5 put the far edges at column 6 and row 4.
  MemoryCanvas frame(8, 6);
  RECT f{1, 1, 7, 5};
  FrameRect(frame.dc(), &f, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ((Rows{"........", ".######.", ".#....#.", ".#....#.", ".######.", "........"}), frame.Rows());
}

// The default pen draws the border in black and the selected brush fills what is left inside it.
// (5, 4) is the bottom right corner of the outline, (4, 3) the last filled pixel and (6, 2) the
// first column outside.
TEST(LinesTest, RectangleFillsInsideItsOutline) {
  MemoryCanvas canvas(8, 6);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HGDIOBJ old = SelectObject(canvas.dc(), red);
  Rectangle(canvas.dc(), 1, 1, 6, 5);
  EXPECT_EQ(RGB(0, 0, 0), canvas.Pixel(1, 1));
  EXPECT_EQ(RGB(0, 0, 0), canvas.Pixel(5, 4));
  EXPECT_EQ(RGB(255, 0, 0), canvas.Pixel(2, 2));
  EXPECT_EQ(RGB(255, 0, 0), canvas.Pixel(4, 3));
  EXPECT_EQ(RGB(255, 255, 255), canvas.Pixel(6, 2));
  // The old brush goes back in first, so that red is no longer selected when it is deleted.
  SelectObject(canvas.dc(), old);
  DeleteObject(red);
}

// The insertion mark of the frames: lines and triangle outlines drawn with R2_NOT and the null
// brush, horizontal flavour, in a rect of 40 x 12.
void DrawDropMark(HDC dc, int rop) {
  const RECT rect{10, 4, 50, 16};
  SetROP2(dc, rop);
  // A real brush would be mixed into the insides of the triangles by the same raster mode; the
  // null brush leaves them as outlines.
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  // With this rect y is 4 + 12 / 2 = 10, x1 is 13 and x2 is 47.
  const int y = rect.top + (rect.bottom - rect.top) / 2;
  const int x1 = rect.left + 3;
  const int x2 = rect.right - 3;
  // The two lines cover columns 14 to 46 in rows 9 and 11, starting one past x1 and stopping
  // before x2. They share no pixel with the triangles, which matters under R2_NOT: a pixel hit
  // twice would flip back and leave a hole in the mark.
  MoveToEx(dc, x1 + 1, y - 1, nullptr);
  LineTo(dc, x2, y - 1);
  MoveToEx(dc, x1 + 1, y + 1, nullptr);
  LineTo(dc, x2, y + 1);
  // The tips point at each other at (13, 10) and (47, 10), and each base lies three pixels further
  // out, from row 7 to row 13.
  const POINT left[] = {{x1, y}, {x1 - 3, y - 3}, {x1 - 3, y + 3}};
  const POINT right[] = {{x2, y}, {x2 + 3, y + 3}, {x2 + 3, y - 3}};
  Polygon(dc, left, 3);
  Polygon(dc, right, 3);
  SelectObject(dc, old_brush);
  // The mode is set to R2_COPYPEN whatever it was before the call, so a caller that draws in
  // another mode has to set it again.
  SetROP2(dc, R2_COPYPEN);
}

// The plain drawing serves as the reference for the inverted one. A pixel that R2_NOT touched an
// even number of times would be missing from the inverted marks, so equal lists show that lines,
// corners and closing edges hit their pixels an odd number of times.
TEST(LinesTest, DropMarkInvertsExactlyThePlainPixelsAndErasesOnTheSecondDrawing) {
  MemoryCanvas plain(60, 20);
  DrawDropMark(plain.dc(), R2_COPYPEN);
  MemoryCanvas inverted(60, 20);
  DrawDropMark(inverted.dc(), R2_NOT);
  EXPECT_FALSE(plain.Marked().empty());
  EXPECT_TRUE(SamePoints(plain.Marked(), inverted.Marked()));
  // Inverting white gives black, so the pictures agree pixel for pixel.
  EXPECT_EQ(plain.Rows(), inverted.Rows());
  // The picture is saved before the second drawing, which wipes the mark off the canvas.
  inverted.SavePng("drop_mark");
  DrawDropMark(inverted.dc(), R2_NOT);
  EXPECT_TRUE(inverted.Marked().empty());
}

// Each row gives the pixel after one and after two passes, computed bit by bit in each channel.
// With 200 as the red background, R2_NOT gives 255 - 200 = 55 and then 200 again, R2_MERGEPEN
// gives 200 | 1 = 201, and R2_MASKPEN gives 200 & 15 = 8. Mixes that invert or XOR come back on
// the second pass; the others stay where the first pass left them.
TEST(LinesTest, RasterMixes) {
  struct Case {
    int rop;
    COLORREF pen;
    COLORREF background;
    COLORREF once;
    COLORREF twice;
  };
  const Case kCases[] = {
      {R2_COPYPEN, RGB(10, 20, 30), RGB(255, 255, 255), RGB(10, 20, 30), RGB(10, 20, 30)},
      {R2_NOT, RGB(10, 20, 30), RGB(200, 100, 50), RGB(55, 155, 205), RGB(200, 100, 50)},
      {R2_XORPEN, RGB(255, 0, 255), RGB(200, 100, 50), RGB(55, 100, 205), RGB(200, 100, 50)},
      {R2_NOTXORPEN, RGB(0, 0, 0), RGB(200, 100, 50), RGB(55, 155, 205), RGB(200, 100, 50)},
      {R2_NOTCOPYPEN, RGB(0, 255, 0), RGB(200, 100, 50), RGB(255, 0, 255), RGB(255, 0, 255)},
      {R2_MERGEPEN, RGB(1, 2, 4), RGB(200, 100, 50), RGB(201, 102, 54), RGB(201, 102, 54)},
      {R2_MASKPEN, RGB(15, 15, 15), RGB(200, 100, 50), RGB(8, 4, 2), RGB(8, 4, 2)},
      {R2_BLACK, RGB(10, 20, 30), RGB(200, 100, 50), RGB(0, 0, 0), RGB(0, 0, 0)},
      {R2_NOP, RGB(10, 20, 30), RGB(200, 100, 50), RGB(200, 100, 50), RGB(200, 100, 50)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.rop);
    MemoryCanvas canvas(6, 3, c.background);
    HPEN pen = CreatePen(PS_SOLID, 1, c.pen);
    HGDIOBJ old = SelectObject(canvas.dc(), pen);
    // SetROP2 answers the previous mode, so this also checks that a new context starts in
    // R2_COPYPEN.
    EXPECT_EQ(R2_COPYPEN, SetROP2(canvas.dc(), c.rop));
    EXPECT_EQ(c.rop, GetROP2(canvas.dc()));
    MoveToEx(canvas.dc(), 0, 1, nullptr);
    LineTo(canvas.dc(), 5, 1);
    EXPECT_EQ(c.once, canvas.Pixel(2, 1));
    // Column 5 is the end point, which keeps the background in every mode of the table.
    EXPECT_EQ(c.background, canvas.Pixel(5, 1));
    // The first LineTo left the position at (5, 1), so the second pass has to move back to cover
    // the same pixels.
    MoveToEx(canvas.dc(), 0, 1, nullptr);
    LineTo(canvas.dc(), 5, 1);
    EXPECT_EQ(c.twice, canvas.Pixel(2, 1));
    SelectObject(canvas.dc(), old);
    DeleteObject(pen);
  }
}

TEST(LinesTest, InvertAndFocusRectanglesUndoThemselves) {
  MemoryCanvas canvas(10, 8);
  RECT r{1, 1, 9, 7};
  InvertRect(canvas.dc(), &r);
  // The rect is 8 wide and 6 high, which makes 48 pixels.
  EXPECT_EQ(48u, canvas.Marked().size());
  InvertRect(canvas.dc(), &r);
  EXPECT_TRUE(canvas.Marked().empty());

  // The dots depend on position and not on a count along the edge: a border pixel is inverted
  // where x + y is even. Row 1 therefore marks columns 1, 3, 5 and 7, and row 2 only column 8,
  // since 1 + 2 is odd and 8 + 2 is even.
  DrawFocusRect(canvas.dc(), &r);
  EXPECT_EQ((Rows{"..........", ".#.#.#.#..", "........#.", ".#........", "........#.", ".#........",
                  "..#.#.#.#.", ".........."}),
            canvas.Rows());
  DrawFocusRect(canvas.dc(), &r);
  EXPECT_TRUE(canvas.Marked().empty());
}

// DrawFocusRect beside the same dots inverted one pixel at a time: the border's pixels whose
// device coordinates add up to an even number, on a memory context and on a surface context
// whose device origin lies at an odd place in its bitmap.
TEST(LinesTest, FocusRectangleMatchesItsDotsInvertedOneByOne) {
  struct Case {
    const char* name;
    RECT rect;
    POINT viewport;  // the viewport origin
    RECT clip;       // empty: none
  };
  const Case kCases[] = {
      {"even corner", {2, 2, 12, 9}, {0, 0}, {}},
      {"odd corner", {1, 2, 10, 10}, {0, 0}, {}},
      {"one row", {3, 4, 13, 5}, {0, 0}, {}},
      {"one column", {5, 1, 6, 10}, {0, 0}, {}},
      {"two by two", {4, 4, 6, 6}, {0, 0}, {}},
      {"three by three", {3, 3, 6, 6}, {0, 0}, {}},
      {"viewport moved by one", {2, 2, 12, 9}, {1, 0}, {}},
      {"clipped", {1, 1, 15, 11}, {0, 0}, {0, 0, 8, 6}},
      {"partly outside", {-3, -2, 5, 4}, {0, 0}, {}},
  };
  // On a ground that is neither black nor white an inverted dot shows as (245, 55, 225), so a dot
  // painted in a fixed black or white would be told apart from an inverted one.
  constexpr COLORREF kGround = RGB(10, 200, 30);
  constexpr POINT kSurfaceOrigin{3, 1};
  for (const bool surface : {false, true}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (surface ? " on a surface" : " on a memory context"));
      MemoryCanvas drawn(20, 14, kGround);
      MemoryCanvas expected(20, 14, kGround);
      // Gives the context to draw through: the canvas's own, or a new surface context over the
      // same bitmap, which the caller has to delete. Either way the pixels land in the canvas and
      // are compared there.
      auto context_of = [&](MemoryCanvas& canvas) {
        HDC dc = canvas.dc();
        if (surface) {
          dc = CreateBitmapSurfaceDC(static_cast<HBITMAP>(GetCurrentObject(canvas.dc(), OBJ_BITMAP)),
                                     kSurfaceOrigin, nullptr);
        }
        SetViewportOrgEx(dc, c.viewport.x, c.viewport.y, nullptr);
        // An empty clip in the table means no clip. Intersecting with it would cut away everything
        // instead.
        if (!IsRectEmpty(&c.clip))
          IntersectClipRect(dc, c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
        return dc;
      };
      HDC drawn_dc = context_of(drawn);
      HDC expected_dc = context_of(expected);
      ASSERT_NE(nullptr, drawn_dc);
      ASSERT_NE(nullptr, expected_dc);
      EXPECT_TRUE(DrawFocusRect(drawn_dc, &c.rect));
      // Walking the rect meets each pixel once, so corners, and the single row that is both top
      // and bottom in "one row", are inverted once. Drawing the four edges separately would flip
      // those pixels twice and lose them.
      for (int y = c.rect.top; y < c.rect.bottom; ++y) {
        for (int x = c.rect.left; x < c.rect.right; ++x) {
          const bool border =
              x == c.rect.left || x == c.rect.right - 1 || y == c.rect.top || y == c.rect.bottom - 1;
          // The sum is taken in device units, after the viewport shift. With the viewport at (1,
          // 0), the corner (2, 2) lands on (3, 2), sum 5, and is skipped, while its right
          // neighbour gets a dot. The mask also picks out odd negative sums, such as -3 + -2.
          if (!border || ((x + c.viewport.x + y + c.viewport.y) & 1)) continue;
          RECT one{x, y, x + 1, y + 1};
          InvertRect(expected_dc, &one);
        }
      }
      // Only the surface contexts were created in this loop; the others belong to the canvases.
      if (surface) {
        DeleteDC(drawn_dc);
        DeleteDC(expected_dc);
      }
      // Without this a case whose dots all fell outside the canvas would pass by comparing two
      // blank pictures.
      EXPECT_FALSE(expected.Marked().empty());
      std::vector<POINT> differing;
      for (int y = 0; y < 14; ++y) {
        for (int x = 0; x < 20; ++x) {
          if (expected.Pixel(x, y) != drawn.Pixel(x, y)) differing.push_back(POINT{x, y});
        }
      }
      // The streamed text is evaluated only on failure, when the list has a first element to read.
      EXPECT_TRUE(differing.empty()) << differing.size() << " pixels differ, the first at " << differing[0].x
                                     << "," << differing[0].y;
    }
  }
}

// Counting steps from the start point, a dot pen is 3 on and 3 off, a dash 18 on and 6 off, a dash
// dot 9, 6, 3, 6, and a dash dot dot 9 on followed by 3 off, 3 on, 3 off, 3 on, 3 off.
TEST(LinesTest, PenStyles) {
  struct Case {
    const char* name;
    HPEN pen;
    std::string expected;
  };
  LOGBRUSH black{BS_SOLID, RGB(0, 0, 0), 0};
  const Case kCases[] = {
      {"solid", CreatePen(PS_SOLID, 0, 0), "###################......."},
      {"dot", CreatePen(PS_DOT, 1, 0), "###...###...###...###...#."},
      {"dash", CreatePen(PS_DASH, 1, 0), "##################......#."},
      {"dash dot", CreatePen(PS_DASHDOT, 1, 0), "#########......###......#."},
      {"dash dot dot", CreatePen(PS_DASHDOTDOT, 1, 0), "#########...###...###...#."},
      {"alternate", ExtCreatePen(PS_COSMETIC | PS_ALTERNATE, 1, &black, 0, nullptr), "#.#.#.#.#.#.#.#.#.#......."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(nullptr, c.pen);
    MemoryCanvas canvas(26, 1);
    // In transparent mode the gaps are left unpainted instead of being filled with the background
    // colour.
    SetBkMode(canvas.dc(), TRANSPARENT);
    HGDIOBJ old = SelectObject(canvas.dc(), c.pen);
    MoveToEx(canvas.dc(), 0, 0, nullptr);
    // Dash patterns repeat after 24 steps or a divisor of 24, so ending at 25 shows the restart at
    // column 24. The name is turned into a string because comparing the bare pointers would not
    // compare the text.
    LineTo(canvas.dc(), std::string(c.name) == "solid" || std::string(c.name) == "alternate" ? 19 : 25, 0);
    EXPECT_EQ(c.expected, canvas.Rows()[0]);
    SelectObject(canvas.dc(), old);
    DeleteObject(c.pen);
  }
}

// A one-pixel line drawn through a clip shows, inside the clip, the very pixels it shows
// without one: the pixels outside move the dash pattern on even where they are stepped over.
TEST(LinesTest, AClippedLineShowsWhatTheWholeLineShowsInsideTheClip) {
  struct Line {
    const char* name;
    std::vector<POINT> points;
  };
  const Line kLines[] = {
      {"level, rightward", {{0, 10}, {39, 10}}},
      {"level, leftward", {{39, 12}, {0, 12}}},
      {"upright, downward", {{20, 0}, {20, 29}}},
      {"upright, upward", {{22, 29}, {22, 0}}},
      {"slanted", {{0, 0}, {39, 25}}},
      {"elbow through the clip", {{0, 5}, {30, 5}, {30, 28}, {3, 28}}},
      {"level, wholly outside", {{0, 2}, {39, 2}}},
  };
  // The clip keeps columns 13 to 26 and rows 4 to 23. A dot pen going right from column 0 enters
  // it at step 13, the second pixel of a dot (13 % 6 = 1), so columns 13 and 14 are on and 15 is
  // off. A pattern restarted at the clip edge would mark 15 too.
  const RECT clip{13, 4, 27, 24};
  for (const int style : {PS_SOLID, PS_DOT, PS_DASHDOT}) {
    for (const Line& line : kLines) {
      SCOPED_TRACE(std::string(line.name) + ", pen style " + std::to_string(style));
      MemoryCanvas whole(40, 30), clipped(40, 30);
      for (MemoryCanvas* canvas : {&whole, &clipped}) {
        SetBkMode(canvas->dc(), TRANSPARENT);
        HPEN pen = CreatePen(style, 1, RGB(0, 0, 0));
        HGDIOBJ old = SelectObject(canvas->dc(), pen);
        if (canvas == &clipped) IntersectClipRect(canvas->dc(), clip.left, clip.top, clip.right, clip.bottom);
        Polyline(canvas->dc(), line.points.data(), static_cast<int>(line.points.size()));
        SelectObject(canvas->dc(), old);
        DeleteObject(pen);
      }
      const Rows all = whole.Rows(), shown = clipped.Rows();
      for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
          const bool inside = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
          // Outside the clip the canvas must be untouched, whatever the whole line shows there.
          // ASSERT ends the test at the first wrong pixel instead of reporting hundreds.
          ASSERT_EQ(inside ? all[y][x] : '.', shown[y][x]) << x << "," << y;
        }
      }
    }
  }
}

// A dotted line far longer than any window (a tree's trunk of 100,000 pixels) keeps its dots
// where the line's own origin puts them: a window's worth of it painted at any scroll position,
// and that window scrolled on by an odd number of pixels with only the uncovered strip painted
// again, show the pattern counted from the line's first point. (No bitmap holds the whole line:
// the pattern of the whole paint is counted here, step by step along the line.)
TEST(LinesTest, AVeryLongDottedLineKeepsItsPatternWhereverAPaintStarts) {
  // The scroll of 37 is odd and leaves 1 when divided by 6, so it shifts the phase of both the
  // two-step and the six-step pattern.
  constexpr int kLength = 100000, kHeight = 12, kWindow = 240, kScroll = 37;
  struct Line {
    const char* name;
    bool alternate;  // the tree connectors' pen (on, off); else a PS_DOT pen (3 on, 3 off)
    POINT from, to;
  };
  const Line kLines[] = {
      {"level", true, {0, 1}, {kLength, 1}},
      {"leftward", true, {kLength, 3}, {0, 3}},
      {"level, dot pen", false, {0, 5}, {kLength, 5}},
      {"slanted", true, {0, 7}, {kLength, 11}},
  };
  auto draw = [&](HDC dc) {
    SetBkMode(dc, TRANSPARENT);
    for (const Line& line : kLines) {
      LOGBRUSH black{BS_SOLID, RGB(0, 0, 0), 0};
      HPEN pen = line.alternate ? ExtCreatePen(PS_COSMETIC | PS_ALTERNATE, 1, &black, 0, nullptr)
                                : CreatePen(PS_DOT, 1, RGB(0, 0, 0));
      HGDIOBJ old = SelectObject(dc, pen);
      MoveToEx(dc, line.from.x, line.from.y, nullptr);
      LineTo(dc, line.to.x, line.to.y);
      SelectObject(dc, old);
      DeleteObject(pen);
    }
  };
  // The whole paint of the columns from offset on: each line stepped from its first point, one
  // pixel a step along x, the end point left out.
  auto whole = [&](int offset) {
    Rows rows(kHeight, std::string(kWindow, '.'));
    for (const Line& line : kLines) {
      const int dx = std::abs(line.to.x - line.from.x), dy = std::abs(line.to.y - line.from.y);
      const int sx = line.to.x > line.from.x ? 1 : -1, sy = line.to.y > line.from.y ? 1 : -1;
      int x = line.from.x, y = line.from.y;
      long long error = 0;
      for (int step = 0; step < dx; ++step) {
        const bool on = line.alternate ? step % 2 == 0 : step % 6 < 3;
        if (on && x >= offset && x < offset + kWindow) rows[y][x - offset] = '#';
        x += sx;
        error += 2LL * dy;
        // The strict comparison keeps an exact half on the earlier row. The slanted line adds 8
        // per step against a dx of 100000: after 12500 steps the error is equal and y stays 7, and
        // step 12501 is the first in row 8.
        if (error > dx) {
          y += sy;
          error -= 2LL * dx;
        }
      }
    }
    return rows;
  };
  // The offsets take in the start of the lines, both sides of 65536 and the far end. From 99759
  // the scroll shows columns up to 100035, past the end of the lines, where the window must be
  // blank.
  for (const int offset : {0, 1, 65535, 65537, 70001, 99759}) {
    SCOPED_TRACE(offset);
    MemoryCanvas window(kWindow, kHeight);
    SetViewportOrgEx(window.dc(), -offset, 0, nullptr);
    draw(window.dc());
    // The copy and the fill below are given in window columns, so the shift has to be gone before
    // they run.
    SetViewportOrgEx(window.dc(), 0, 0, nullptr);
    EXPECT_EQ(whole(offset), window.Rows()) << "a paint";
    // Scrolled on: the kept pixels move left and only the uncovered strip is painted.
    BitBlt(window.dc(), 0, 0, kWindow - kScroll, kHeight, window.dc(), kScroll, 0, SRCCOPY);
    RECT strip{kWindow - kScroll, 0, kWindow, kHeight};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    // The strip must be cleared first: the pens draw in transparent mode, and old dots would show
    // through the gaps.
    FillRect(window.dc(), &strip, white);
    DeleteObject(white);
    const int saved = SaveDC(window.dc());
    // The clip is set while the origin is still zero, because its rect passes through the mapping;
    // after the shift it would land far left of the strip. RestoreDC takes back both clip and
    // shift.
    IntersectClipRect(window.dc(), strip.left, strip.top, strip.right, strip.bottom);
    SetViewportOrgEx(window.dc(), -(offset + kScroll), 0, nullptr);
    draw(window.dc());
    RestoreDC(window.dc(), saved);
    // With offset 1 the strip starts at line column 241, an odd step, which the alternate pen
    // leaves off. A pattern restarted at the strip would put a dot there.
    EXPECT_EQ(whole(offset + kScroll), window.Rows()) << "scrolled by " << kScroll;
    if (offset == 70001) {
      MemoryCanvas expected(kWindow, kHeight);
      const Rows rows = whole(offset + kScroll);
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWindow; ++x) {
          if (rows[y][x] == '#') SetPixel(expected.dc(), x, y, RGB(0, 0, 0));
        }
      }
      expected.SavePng("long_dotted_line_whole");
      window.SavePng("long_dotted_line_scrolled");
    }
  }
}

// No background mode is set, so the context is in its default opaque mode: step 4 lies in the
// first gap, steps 3 to 5, and takes the background colour.
TEST(LinesTest, StyledPenOnOpaqueBackgroundFillsTheGaps) {
  MemoryCanvas canvas(12, 1);
  HPEN pen = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
  HGDIOBJ old = SelectObject(canvas.dc(), pen);
  SetBkColor(canvas.dc(), RGB(0, 255, 0));
  MoveToEx(canvas.dc(), 0, 0, nullptr);
  LineTo(canvas.dc(), 12, 0);
  EXPECT_EQ(RGB(0, 0, 0), canvas.Pixel(1, 0));
  EXPECT_EQ(RGB(0, 255, 0), canvas.Pixel(4, 0));
  SelectObject(canvas.dc(), old);
  DeleteObject(pen);
}

TEST(LinesTest, GeometricSquareCappedPenCoversItsWidth) {
  MemoryCanvas canvas(20, 9);
  LOGBRUSH brush{BS_SOLID, RGB(0, 0, 0), 0};
  HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_SQUARE | PS_SOLID, 3, &brush, 0, nullptr);
  ASSERT_NE(nullptr, pen);
  HGDIOBJ old = SelectObject(canvas.dc(), pen);
  MoveToEx(canvas.dc(), 5, 4, nullptr);
  LineTo(canvas.dc(), 14, 4);
  const Rows rows = canvas.Rows();
  // A width of 3 centred on row 4 covers rows 3 to 5; rows 1 and 7 are well clear of it.
  for (int y : {3, 4, 5}) EXPECT_EQ('#', rows[y][9]) << y;
  EXPECT_EQ('.', rows[1][9]);
  EXPECT_EQ('.', rows[7][9]);
  // The square caps reach beyond both end points.
  EXPECT_EQ('#', rows[4][4]);
  // Each cap adds half the width, 1.5 pixels, so the line reaches from about 3.5 to 15.5 and marks
  // columns 4 and 15 although the end points are 5 and 14.
  EXPECT_EQ('#', rows[4][15]);
  EXPECT_EQ('.', rows[4][1]);
  SelectObject(canvas.dc(), old);
  DeleteObject(pen);
}

TEST(LinesTest, PenCreationRules) {
  LOGBRUSH solid{BS_SOLID, RGB(1, 2, 3), 0};
  LOGBRUSH hatched{2, RGB(1, 2, 3), 0};
  // A cosmetic pen has to be 1 wide, and the alternate style exists for cosmetic pens alone, so
  // both this call and the next are refused.
  EXPECT_EQ(nullptr, ExtCreatePen(PS_COSMETIC | PS_ALTERNATE, 2, &solid, 0, nullptr));
  EXPECT_EQ(nullptr, ExtCreatePen(PS_GEOMETRIC | PS_ALTERNATE, 2, &solid, 0, nullptr));
  // Only the brush style differs from a pen that could be made: a solid line of this type does not
  // accept this brush.
  EXPECT_EQ(nullptr, ExtCreatePen(PS_GEOMETRIC | PS_SOLID, 2, &hatched, 0, nullptr));
  EXPECT_EQ(nullptr, CreatePen(42, 1, 0));
  HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_SQUARE | PS_DASH, 4, &solid, 0, nullptr);
  ASSERT_NE(nullptr, pen);
  // A pen from ExtCreatePen reports a type of its own, so code that tests for OBJ_PEN alone would
  // miss it.
  EXPECT_EQ(OBJ_EXTPEN, GetObjectType(pen));
  EXTLOGPEN info{};
  ASSERT_GT(GetObject(pen, sizeof(info), &info), 0);
  // The style comes back as one word, with the type and cap bits still combined with the dash
  // style.
  EXPECT_EQ(static_cast<DWORD>(PS_GEOMETRIC | PS_ENDCAP_SQUARE | PS_DASH), info.elpPenStyle);
  EXPECT_EQ(4u, info.elpWidth);
  EXPECT_EQ(RGB(1, 2, 3), info.elpColor);
  DeleteObject(pen);
}

}  // namespace

// The small elements: expander, drop mark, cell fill, frame rectangle, forbidden sign, spacer,
// grip and edit region. Every drawing goes through DrawClean, which checks that the element
// left the context as it found it.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "frames/tests/flow_test_text.h"
#include "frames/tests/node_test_support.h"
#include "platform/ui/recording_dc.h"

namespace zgraphic_test {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// A new Canvas is expected to start out in this colour: several tests count white pixels in places
// nothing has painted.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);

/// A rectangle of the canvas as rows of text: '#' where the pixel has the colour, '.' elsewhere.
std::vector<std::string> Art(const Canvas& canvas, const RECT& area, COLORREF colour) {
  // The area is half-open like a RECT: the right column and bottom row are left out. {9, 9, 32,
  // 18} gives 9 strings of 23 characters, for x 9..31 and y 9..17.
  std::vector<std::string> rows;
  for (LONG y = area.top; y < area.bottom; ++y) {
    std::string row;
    for (LONG x = area.left; x < area.right; ++x) row += canvas.Pixel(x, y) == colour ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

// Turns rows into columns, so that one picture serves a mark and its mirror across the diagonal: 9
// rows of 23 characters become 23 rows of 9. The first row sets the number of columns, so no later
// row may be longer than it. An empty picture stays empty.
std::vector<std::string> Transposed(const std::vector<std::string>& rows) {
  std::vector<std::string> columns(rows.empty() ? 0 : rows[0].size());
  for (const std::string& row : rows) {
    for (size_t x = 0; x < row.size(); ++x) columns[x] += row[x];
  }
  return columns;
}

// Starts from -1 on each side, so that a GetRect that fails or writes nothing leaves edges that
// stand out in the comparison. The check is an EXPECT because ASSERT macros need a function that
// returns void.
RECT RectOf(IZGraphicObject* element) {
  RECT rect{-1, -1, -1, -1};
  EXPECT_HR(S_OK, element->GetRect(&rect));
  return rect;
}

// RECT has no equality operator or printer of its own; as a vector, its edges can go to a
// container matcher, which names the edge that differs.
std::vector<LONG> Edges(const RECT& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

/// Paints coloured stripes and blocks, so that an inversion has something other than white to
/// turn over.
void PaintBackground(const Canvas& canvas, const RECT& area) {
  // Five colours taken in turn, in stripes 7 pixels wide. The last stripe is cut at the right
  // edge: over a width of 120, 17 full stripes reach x 119 and the eighteenth is one pixel wide.
  const COLORREF colours[] = {RGB(200, 40, 40), RGB(40, 160, 60), RGB(30, 60, 200), RGB(230, 200, 30),
                              RGB(128, 128, 128)};
  int i = 0;
  for (LONG x = area.left; x < area.right; x += 7, ++i) {
    HBRUSH brush = CreateSolidBrush(colours[i % 5]);
    RECT stripe{x, area.top, std::min(x + 7, area.right), area.bottom};
    FillRect(canvas.dc(), &stripe, brush);
    // FillRect takes the brush as an argument, so it was never selected into the context and can
    // be deleted at once.
    DeleteObject(brush);
  }
}

// Wraps the factory's makers so that a test can write an element in one expression. A failed
// creation is reported by EXPECT_HR but does not stop the test, and the helper then still returns
// its pointer; a test that could go on to use a null one asserts it first.
class MarksTest : public FramesTest {
 protected:
  // Takes the rect by value because the factory wants a pointer: callers can pass a braced list
  // and the address is that of the local copy.
  ComPtr<IZGraphicObject> DropMark(RECT rect, LONG flags) {
    ComPtr<IZGraphicObject> mark;
    EXPECT_HR(S_OK, factory_->CreateDropMark(&rect, nullptr, flags, mark.Out()));
    return mark;
  }
  // Both node and object may be null: without a node there is no connecting line, and without an
  // object the expander is drawn in the plain, not collapsed form.
  ComPtr<IZGraphicObject> Expander(POINT centre, IZGraphicObject* node, IZDgmObject* object, LONG flags) {
    ComPtr<IZGraphicObject> expander;
    EXPECT_HR(S_OK, factory_->CreateExpander(&centre, node, object, flags, expander.Out()));
    return expander;
  }
  ComPtr<IZGraphicObject> FrameRect(RECT rect, IZDgmObject* object, LONG flags) {
    ComPtr<IZGraphicObject> frame;
    EXPECT_HR(S_OK, factory_->CreateFrameRect(&rect, object, flags, frame.Out()));
    return frame;
  }
  // VARIANT_TRUE is -1 and not 1, so the bools are converted by hand instead of being passed
  // through as integers.
  ComPtr<IZGraphicObject> CellFill(POINT cell, SIZE size, OLE_COLOR colour, bool row, bool column) {
    ComPtr<IZGraphicObject> fill;
    EXPECT_HR(S_OK, factory_->CreateCellFill(&cell, &size, colour, row ? VARIANT_TRUE : VARIANT_FALSE,
                                             column ? VARIANT_TRUE : VARIANT_FALSE, fill.Out()));
    return fill;
  }
  ComPtr<IZGraphicObject> Forbidden(RECT rect) {
    ComPtr<IZGraphicObject> sign;
    EXPECT_HR(S_OK, factory_->CreateForbiddenMark(&rect, nullptr, 0x10, sign.Out()));
    return sign;
  }
};

// ---------------------------------------------------------------------------------------------
// Drop mark.

// A horizontal mark over (10, 10, 30, 17), seen over x 9..31 and y 9..17: its axis is y 13,
// from x 13 to 27; lines at y 12 and 14 from x 14 up to 27, and an outlined triangle at each
// end pointing inward. A vertical mark over (10, 10, 17, 30) is the same picture transposed.
const std::vector<std::string> kHorizontalDropMark = {
    ".......................",  //
    ".#...................#.",  //
    ".##.................##.",  //
    ".#.#.#############.#.#.",  //
    ".#..#.............#..#.",  //
    ".#.#.#############.#.#.",  //
    ".##.................##.",  //
    ".#...................#.",  //
    ".......................",  //
};

// One orientation of the mark, checked twice in the same test: as the list of recorded calls and
// as pixels.
struct DropMarkCase {
  const char* name;
  LONG flags;
  RECT rect;
  // The part of the canvas compared with the picture. It leaves a blank margin on all sides; on
  // the far end it goes two past the rect, because the triangle's base lies on the rect's right
  // edge itself, at x 30 for a rect that ends at 30.
  RECT seen;
  // True where the picture has to be turned with Transposed before it is compared.
  bool transposed;
  // Expected calls in order: the two lines, then the two triangles. LineTo leaves out its end
  // point, so "LineTo 27 12" from x 14 paints x 14..26, the 13 '#' in the middle of the picture's
  // row.
  std::vector<std::string> calls;
};

const DropMarkCase kDropMarkCases[] = {
    {"horizontal",
     0x100000 | 0x10000000,
     {10, 10, 30, 17},
     {9, 9, 32, 18},
     false,
     {"MoveToEx 14 12", "LineTo 27 12", "MoveToEx 14 14", "LineTo 27 14", "Polygon 3 13 13", "Polygon 3 27 13"}},
    {"vertical",
     0x200000 | 0x20000000,
     {10, 10, 17, 30},
     {9, 9, 18, 32},
     true,
     {"MoveToEx 12 14", "LineTo 12 27", "MoveToEx 14 14", "LineTo 14 27", "Polygon 3 13 13", "Polygon 3 13 27"}},
};

TEST_F(MarksTest, DropMarkOutlinesItsAxisAndTwoInwardTriangles) {
  for (const DropMarkCase& c : kDropMarkCases) {
    SCOPED_TRACE(c.name);
    auto mark = DropMark(c.rect, c.flags);
    ASSERT_TRUE(mark);

    // The recording pins the order and arguments of the calls; the canvas below pins what they
    // look like. Neither covers the other: the recorded shapes do not show how the pen mixes with
    // the background.
    Recording recording;
    EXPECT_HR(S_OK, DrawClean(mark.Get(), recording.dc()));
    EXPECT_THAT(recording.Shapes(), ElementsAreArray(c.calls));

    // On white, every pixel the pen touches turns black.
    Canvas canvas(60, 60);
    EXPECT_HR(S_OK, DrawClean(mark.Get(), canvas.dc()));
    canvas.Save(std::string("drop_mark_") + c.name);
    EXPECT_THAT(Art(canvas, c.seen, kBlack),
                ElementsAreArray(c.transposed ? Transposed(kHorizontalDropMark) : kHorizontalDropMark));
  }
}

// The mark is drawn by inversion, so the same drawing shown and then repeated must cancel out. The
// order of steps matters: the snapshot comes after the background, the second drawing after the
// first, and the printing modes are tried once the canvas is back to its start.
TEST_F(MarksTest, DropMarkDrawnTwiceRestoresEveryPixelAndIsNeverPrinted) {
  for (const DropMarkCase& c : kDropMarkCases) {
    SCOPED_TRACE(c.name);
    // A larger mark over coloured content, under a red pen: the pen's colour does not matter.
    RECT rect = c.transposed ? RECT{40, 10, 61, 110} : RECT{10, 40, 110, 61};
    auto mark = DropMark(rect, c.flags);
    ASSERT_TRUE(mark);
    Canvas canvas(120, 120);
    PaintBackground(canvas, {0, 0, 120, 120});
    HPEN red = CreatePen(PS_SOLID, 1, kRed);
    HGDIOBJ old_pen = SelectObject(canvas.dc(), red);
    // Taken once the background is down, since this is what the second drawing has to bring back.
    const std::vector<COLORREF> before = canvas.Pixels();

    EXPECT_HR(S_OK, DrawClean(mark.Get(), canvas.dc()));
    const std::vector<COLORREF> marked = canvas.Pixels();
    EXPECT_NE(marked, before);
    canvas.Save(std::string("drop_mark_over_colour_") + c.name);
    // Where the mark's axis line lies, the colour is turned over.
    const POINT on_line = c.transposed ? POINT{49, 60} : POINT{60, 49};
    // Pixels() lists the canvas row by row, 120 to a row: (60, 49) is at 49 * 120 + 60 = 5940.
    const size_t index = static_cast<size_t>(on_line.y) * 120 + static_cast<size_t>(on_line.x);
    EXPECT_EQ(marked[index], zelvo::zgraphic::InvertColour(before[index]));

    EXPECT_HR(S_OK, DrawClean(mark.Get(), canvas.dc()));
    EXPECT_TRUE(canvas.Pixels() == before) << "a second drawing leaves pixels changed";

    // Printing draws nothing at all.
    for (LONG mode : {1, 0x1003}) {
      EXPECT_HR(S_OK, DrawClean(mark.Get(), canvas.dc(), mode));
      EXPECT_TRUE(canvas.Pixels() == before) << mode;
      Recording recording;
      EXPECT_HR(S_OK, DrawClean(mark.Get(), recording.dc(), mode));
      EXPECT_EQ(recording.CallCount(), 0u) << mode;
    }
    // The red pen must leave the context before it is deleted: GDI does not delete a pen that is
    // still selected.
    SelectObject(canvas.dc(), old_pen);
    DeleteObject(red);
  }
}

// A hit needs two things: the point inside the half-open rect, and a mask that shares a bit with
// the mark's flags. The mark carries 0x10, so mask 0x10 finds it and mask 0x2 does not, even at a
// point inside.
TEST_F(MarksTest, DropMarkHitsByItsRect) {
  auto mark = DropMark({10, 40, 110, 61}, 0x10 | 0x100000);
  struct Case {
    POINT point;
    LONG mask;
    bool hit;
  } cases[] = {
      {{10, 40}, 0x10, true},
      {{110, 50}, 0x10, false},  // the right edge is outside
      {{50, 50}, 0x2, false},    // the mask shares no bit
  };
  ComPtr<IZHitTest> test;
  ASSERT_HR(S_OK, mark.As(&test));
  for (const Case& c : cases) {
    POINT point = c.point;
    // A fresh pointer for each case, so that the null expected on a miss is not confused with what
    // an earlier hit left behind.
    ComPtr<IZGraphicObject> hit;
    EXPECT_EQ(test->HitTest(&point, c.mask, hit.Out()), c.hit ? S_OK : S_FALSE) << point.x << "," << point.y;
    // A hit hands back the mark itself, as the same interface pointer that the factory gave out.
    EXPECT_EQ(hit.Get(), c.hit ? mark.Get() : nullptr);
  }
}

// ---------------------------------------------------------------------------------------------
// Expander.

struct ExpanderCase {
  const char* name;
  LONG flags;
  bool has_node;
  // Read only when has_node is set. A node whose left edge lies beyond the box's right gets a
  // sideways line, as with 70 against 55; at exactly 55 the line goes up instead, from the box's
  // top to the node's bottom edge.
  RECT node;
  // Copied to the object, not to the expander. It brings the InvertRect in modes 0 and 4098, and
  // nothing in mode 1.
  bool collapsed;
  LONG mode;
  std::vector<std::string> calls;
};

// Every expander is centred on (50, 50), so its rect is (46, 46, 55, 55).
const ExpanderCase kExpanderCases[] = {
    {"plus, node to the right",
     static_cast<LONG>(0x40000000 | 0x2),
     true,
     {70, 40, 120, 60},
     false,
     0,
     {"Rectangle 46 46 55 55", "MoveToEx 48 50", "LineTo 53 50", "MoveToEx 50 48", "LineTo 50 53",
      "MoveToEx 55 50", "LineTo 70 50"}},
    {"minus, node above",
     static_cast<LONG>(0x80000000u),
     true,
     {30, 10, 80, 30},
     false,
     0,
     {"Rectangle 46 46 55 55", "MoveToEx 48 50", "LineTo 53 50", "MoveToEx 50 46", "LineTo 50 30"}},
    {"node's left edge at the box's right: upward",
     static_cast<LONG>(0x80000000u),
     true,
     {55, 20, 90, 40},
     false,
     0,
     {"Rectangle 46 46 55 55", "MoveToEx 48 50", "LineTo 53 50", "MoveToEx 50 46", "LineTo 50 40"}},
    {"collapsed, no node",
     0x40000000,
     false,
     {},
     true,
     0,
     {"Rectangle 46 46 55 55", "MoveToEx 48 50", "LineTo 53 50", "MoveToEx 50 48", "LineTo 50 53",
      "InvertRect 46 46 55 55"}},
    {"collapsed, drawn selected",
     static_cast<LONG>(0x80000000u),
     false,
     {},
     true,
     4098,
     {"Rectangle 46 46 55 55", "MoveToEx 48 50", "LineTo 53 50", "InvertRect 46 46 55 55"}},
    {"collapsed, mode 1 shows no inversion",
     static_cast<LONG>(0x80000000u),
     false,
     {},
     true,
     1,
     {"Rectangle 46 46 55 55", "MoveToEx 48 50", "LineTo 53 50"}},
};

TEST_F(MarksTest, ExpanderDrawsItsBoxBarsInversionAndConnectingLine) {
  for (const ExpanderCase& c : kExpanderCases) {
    SCOPED_TRACE(c.name);
    auto object = FakeDgmObject::Make();
    object->collapsed = c.collapsed;
    ComPtr<IZGraphicObject> node;
    // The node is needed just for its rect, which tells the line where to end; it is not drawn
    // itself. Without a node, a null pointer goes to the maker.
    if (c.has_node) node = FrameRect(c.node, nullptr, 0);
    auto expander = Expander({50, 50}, node.Get(), object->AsDgm(), c.flags);
    ASSERT_TRUE(expander);
    // The element's rect is the box alone. The connecting line runs outside it, which matters when
    // the clip is tested against the rect.
    EXPECT_THAT(Edges(RectOf(expander.Get())), ElementsAreArray({46, 46, 55, 55}));
    ComPtr<IZHitTest> test;
    // Checks that an expander offers hit testing; the cell fill and the spacer below do not.
    EXPECT_HR(S_OK, expander.As(&test));

    Recording recording;
    EXPECT_HR(S_OK, DrawClean(expander.Get(), recording.dc(), c.mode));
    EXPECT_THAT(recording.Shapes(), ElementsAreArray(c.calls));
  }
}

TEST_F(MarksTest, ExpanderPixelsShowBarsInversionAndADottedLine) {
  auto object = FakeDgmObject::Make();
  auto node = FrameRect({70, 40, 120, 60}, nullptr, 0);
  auto expander = Expander({50, 50}, node.Get(), object->AsDgm(), 0x40000000);
  // Recorded calls cannot show a dotted pen or the result of an inversion, so these are checked as
  // pixels.
  Canvas canvas(130, 80);
  EXPECT_HR(S_OK, DrawClean(expander.Get(), canvas.dc()));
  canvas.Save("expander_plus");
  // The box over x 46..54, y 46..54, with its bars crossing at (50, 50).
  EXPECT_THAT(Art(canvas, {46, 46, 55, 55}, kBlack), ElementsAreArray({
                                                         "#########",
                                                         "#.......#",
                                                         "#...#...#",
                                                         "#...#...#",
                                                         "#.#####.#",
                                                         "#...#...#",
                                                         "#...#...#",
                                                         "#.......#",
                                                         "#########",
                                                     }));
  // The connecting line is dotted: every other pixel from the box to the node.
  for (int x = 55; x < 69; ++x) EXPECT_NE(canvas.Pixel(x, 50), canvas.Pixel(x + 1, 50)) << x;
  // The line covers x 55..69, 15 pixels. Alternating dots come to 8 only if they start on the
  // first pixel: 55, 57 and so on up to 69.
  EXPECT_EQ(canvas.Count({55, 50, 70, 51}, kBlack), 8);

  // Collapsed, the box is turned over: the inside black, the border and bars white.
  object->collapsed = true;
  Canvas collapsed(130, 80);
  EXPECT_HR(S_OK, DrawClean(expander.Get(), collapsed.dc()));
  collapsed.Save("expander_collapsed");
  // Three points tell the inversion apart from a plain drawing: one inside the box, one on its
  // border and one where the bars cross.
  EXPECT_EQ(collapsed.Pixel(47, 47), kBlack);
  EXPECT_EQ(collapsed.Pixel(46, 46), kWhite);
  EXPECT_EQ(collapsed.Pixel(50, 50), kWhite);
}

// Selected, the box and line are drawn in the inverted line colour (white over the black pen),
// except on paper.
TEST_F(MarksTest, SelectedExpanderDrawsInvertedExceptWhenPrinting) {
  // The first two cases differ in selection alone and the last two add printing modes, where the
  // selection must not show.
  struct Case {
    const char* name;
    bool selected;
    LONG mode;
    COLORREF drawn;
  } cases[] = {
      {"not selected", false, 0, kBlack},
      {"selected", true, 0, kWhite},
      {"selected, printing", true, 1, kBlack},
      {"selected, printing in another mode", true, 3, kBlack},
  };
  auto node = FrameRect({70, 40, 120, 60}, nullptr, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // There is no object here, so neither the project colour nor the collapsed inversion can
    // affect the pixels; the selection is the one thing that changes the colour.
    auto expander = Expander({50, 50}, node.Get(), nullptr, 0x2 | 0x40000000);
    if (c.selected) expander->put_Selected(VARIANT_TRUE);
    // The canvas starts white, so an expander drawn in the inverted colour leaves no black where
    // its box and line would be.
    Canvas canvas(130, 80);
    EXPECT_HR(S_OK, DrawClean(expander.Get(), canvas.dc(), c.mode));
    // The answer comes in the result code, S_OK for selected and S_FALSE for not, and the out
    // pointer may be null. Drawing must not have changed the selection.
    EXPECT_EQ(expander->get_Selected(nullptr), c.selected ? S_OK : S_FALSE);
    EXPECT_EQ(canvas.Pixel(46, 46), c.drawn);  // the box
    EXPECT_EQ(canvas.Pixel(50, 48), c.drawn);  // the plus
    EXPECT_EQ(canvas.Count({55, 50, 70, 51}, kBlack), c.drawn == kBlack ? 8 : 0);  // the dotted line
  }
}

TEST_F(MarksTest, ExpanderOfAProjectObjectDrawsInRed) {
  auto object = FakeDgmObject::Make();
  object->project_level = 1;
  // The node's left edge, 50, is not beyond the box's right, 55, so the line runs upward to the
  // node's bottom at y 20.
  auto node = FrameRect({50, 0, 60, 20}, nullptr, 0);
  auto expander = Expander({50, 50}, node.Get(), object->AsDgm(), static_cast<LONG>(0x80000000u));
  Canvas canvas(80, 80);
  EXPECT_HR(S_OK, DrawClean(expander.Get(), canvas.dc()));
  canvas.Save("expander_project");
  EXPECT_EQ(canvas.Pixel(46, 46), kRed);             // the box
  EXPECT_EQ(canvas.Pixel(49, 50), kRed);             // the minus bar
  // The line goes from y 46 up to, but not including, y 20. Every other pixel from 46 gives 46, 44
  // and so on to 22, which is 13.
  EXPECT_EQ(canvas.Count({50, 20, 51, 47}, kRed), 13);  // the dotted line, from the box top up to the node
}

// The clip test on the box must not stop the line, which lies outside the element's rect. The
// result is still S_FALSE, because that speaks of the box: a caller cannot take S_FALSE to mean
// that nothing was painted.
TEST_F(MarksTest, ExpanderDrawsItsConnectingLineWhenTheBoxIsClippedAway) {
  auto node = FrameRect({70, 40, 120, 60}, nullptr, 0);
  auto expander = Expander({50, 50}, node.Get(), nullptr, 0x40000000);
  Canvas canvas(130, 80);
  // Only the line's stretch is painted.
  IntersectClipRect(canvas.dc(), 56, 0, 130, 80);
  EXPECT_HR(S_FALSE, DrawClean(expander.Get(), canvas.dc()));
  EXPECT_EQ(canvas.Count({40, 40, 56, 60}, kBlack), 0);
  // The dots fall on the odd columns 55..69. The clip takes away x 55, so 7 of the 8 remain, and
  // their pattern has not shifted.
  EXPECT_EQ(canvas.Count({56, 50, 70, 51}, kBlack), 7);

  Recording recording;
  IntersectClipRect(recording.dc(), 56, 0, 130, 80);
  EXPECT_HR(S_FALSE, DrawClean(expander.Get(), recording.dc()));
  // The line still starts at x 55, in the clipped part, and is cut by the context; the box's calls
  // are absent altogether.
  EXPECT_THAT(recording.Shapes(), ElementsAreArray({"MoveToEx 55 50", "LineTo 70 50"}));
}

// ---------------------------------------------------------------------------------------------
// Cell fill.

TEST_F(MarksTest, CellFillCoversItsCellRowOrColumn) {
  constexpr LONG kMax = 0x7FFFFFFF;
  // Products too large for the range are held at this limit. With the largest index, both the left
  // and right edge end up on it, which leaves an empty rect that draws nothing.
  constexpr LONG kLimit = zelvo::zgraphic::kCoordinateLimit;
  struct Case {
    const char* name;
    POINT cell;
    bool row, column;
    std::vector<LONG> rect;
  } cases[] = {
      {"cell", {2, 3}, false, false, {80, 60, 120, 80}},
      {"whole row", {2, 3}, true, false, {0, 60, 4096, 80}},
      {"whole column", {2, 3}, false, true, {80, 0, 120, 4096}},
      {"both", {2, 3}, true, true, {0, 0, 4096, 4096}},
      {"left of and above the grid", {-1, -2}, false, false, {-40, -40, 0, -20}},
      {"beyond the coordinate range", {kMax, -kMax - 1}, false, false, {kLimit, -kLimit, kLimit, -kLimit}},
  };
  const COLORREF green = RGB(0, 128, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fill = CellFill(c.cell, {40, 20}, green, c.row, c.column);
    ASSERT_TRUE(fill);
    RECT rect = RectOf(fill.Get());
    EXPECT_THAT(Edges(rect), ElementsAreArray(c.rect));
    ComPtr<IZHitTest> test;
    // A fill is background: it cannot be hit and stands for no object.
    EXPECT_EQ(fill.As(&test), E_NOINTERFACE);
    ComPtr<IZDgmObject> object;
    EXPECT_HR(S_FALSE, fill->get_DgmObject(object.Out()));

    Canvas canvas(200, 150);
    const RECT whole{0, 0, 200, 150};
    RECT seen{};
    // When the two rects do not meet, IntersectRect sets its result to all zeros, so the expected
    // pixel count below becomes 0 without a case of its own.
    const bool visible = IntersectRect(&seen, &rect, &whole);
    EXPECT_HR(visible ? S_OK : S_FALSE, DrawClean(fill.Get(), canvas.dc()));
    // The fill must cover its visible part completely: the whole column shows as x 80..119 and y
    // 0..149, 40 * 150 = 6000 pixels. The next check then shows that no green lies outside that
    // part.
    EXPECT_EQ(canvas.Count(seen, green), (seen.right - seen.left) * (seen.bottom - seen.top));
    EXPECT_EQ(canvas.Count({0, 0, 200, 150}, green), canvas.Count(seen, green));
  }
}

TEST_F(MarksTest, CellFillTranslatesASystemColour) {
  // An OLE_COLOR with the top bit set holds a system colour index and not an RGB value. It has to
  // be translated before drawing, and the expected colour is looked up at run time because it
  // depends on the user's settings.
  auto fill = CellFill({0, 0}, {30, 30}, 0x80000000u | COLOR_HIGHLIGHT, false, false);
  Canvas canvas(40, 40);
  EXPECT_HR(S_OK, DrawClean(fill.Get(), canvas.dc()));
  EXPECT_EQ(canvas.Count({0, 0, 30, 30}, GetSysColor(COLOR_HIGHLIGHT)), 900);
}

// ---------------------------------------------------------------------------------------------
// Frame rectangle.

TEST_F(MarksTest, FrameRectFillsInShapeStyleAndOutlinesInTheOthers) {
  const COLORREF pale = RGB(200, 230, 255);
  // The flags pick the outline and project_level its colour. Without a pen outline, the border is
  // expected in the brush's own colour, so the same edge checks serve the filled styles too.
  struct Case {
    const char* name;
    LONG flags;
    SHORT project_level;
    COLORREF border;
    bool dotted;
  } cases[] = {
      {"shape style: filled with the brush", 0x400000, 0, pale, false},
      {"no style: filled with the brush", 0, 0, pale, false},
      {"small style: the context's pen", 0x100000, 0, kBlack, false},
      {"small style, project object: a red pen", 0x100000, 1, kRed, false},
      {"large style: dotted", 0x200000, 0, kBlack, true},
      {"large style, project object: dotted red", 0x200000, 1, kRed, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto object = FakeDgmObject::Make();
    object->project_level = c.project_level;
    auto frame = FrameRect({10, 10, 50, 40}, object->AsDgm(), c.flags);
    Canvas canvas(60, 50);
    HBRUSH brush = CreateSolidBrush(pale);
    // The frame fills with whatever brush the context holds, so the brush has to be selected
    // before drawing and taken out again before it is deleted.
    HGDIOBJ old_brush = SelectObject(canvas.dc(), brush);
    EXPECT_HR(S_OK, DrawClean(frame.Get(), canvas.dc()));
    SelectObject(canvas.dc(), old_brush);
    DeleteObject(brush);

    // In every style the inside is filled with the selected brush; the styles differ in the
    // outermost pixels. The inside is the rect less one pixel on each side, 38 x 28.
    EXPECT_EQ(canvas.Count({11, 11, 49, 39}, pale), 38 * 28) << "inside";
    EXPECT_EQ(canvas.Count({0, 0, 60, 10}, kWhite), 600) << "above";
    if (c.dotted) {
      for (int x = 10; x < 49; ++x) EXPECT_NE(canvas.Pixel(x, 10), canvas.Pixel(x + 1, 10)) << x;
      // The top edge is 40 pixels long, x 10..49, so alternating dots come to exactly 20.
      EXPECT_EQ(canvas.Count({10, 10, 50, 11}, c.border), 20);
    } else {
      EXPECT_EQ(canvas.Count({10, 10, 50, 11}, c.border), 40);
      EXPECT_EQ(canvas.Count({10, 10, 11, 40}, c.border), 30);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Forbidden sign.

TEST_F(MarksTest, ForbiddenSignIsCentredOnItsRect) {
  // The icon is placed 16 up and left of the centre. For {100, 100, 140, 130} the centre is (120,
  // 115), which gives (104, 99). For a rect that runs backwards, -10 to -13, half of -3 truncates
  // to -1, so the centre is -11 and the icon starts at -27.
  struct Case {
    RECT rect;
    std::string call;
  } cases[] = {
      {{100, 100, 140, 130}, "DrawIconEx 104 99 32 32 3"},
      {{10, 10, 13, 12}, "DrawIconEx -5 -5 32 32 3"},
      // The centre is the left (top) edge plus half the width (height), which truncates
      // toward zero: nearer the left and top edges.
      {{-13, -13, -10, -10}, "DrawIconEx -28 -28 32 32 3"},
      {{-10, -10, -13, -13}, "DrawIconEx -27 -27 32 32 3"},
  };
  for (const Case& c : cases) {
    auto sign = Forbidden(c.rect);
    Recording recording;
    // Moves the logical point (-100, -100) to the context's corner, so a sign at -28 falls at
    // device position 72 and is not clipped away. The recorded call still shows logical
    // coordinates.
    SetWindowOrgEx(recording.dc(), -100, -100, nullptr);  // negative coordinates in view
    EXPECT_HR(S_OK, DrawClean(sign.Get(), recording.dc()));
    EXPECT_THAT(recording.Shapes(), ElementsAreArray({c.call}));
  }

  auto sign = Forbidden({20, 20, 60, 50});
  Canvas canvas(80, 70);
  EXPECT_HR(S_OK, DrawClean(sign.Get(), canvas.dc()));
  canvas.Save("forbidden");
  // Painted within the 32 x 32 square at (24, 19) only, and red on it.
  const int outside = 80 * 70 - 32 * 32;
  // The white pixels outside the square, found as the total less those within it, must be as many
  // as there are pixels outside: 5600 - 1024 = 4576. White parts of the icon itself thus do not
  // disturb the check.
  EXPECT_EQ(canvas.Count({0, 0, 80, 70}, kWhite) - canvas.Count({24, 19, 56, 51}, kWhite), outside);
  int reddish = 0;
  for (int y = 19; y < 51; ++y) {
    for (int x = 24; x < 56; ++x) {
      COLORREF p = canvas.Pixel(x, y);
      // Accepts a range of reds instead of one exact colour, because the shades in the icon's
      // image are not fixed by this test.
      reddish += GetRValue(p) > 150 && GetGValue(p) < 100 && GetBValue(p) < 100;
    }
  }
  // A loose lower bound out of 1024 pixels: enough to show that the red sign appeared, without
  // tying the test to its exact shape.
  EXPECT_GT(reddish, 50);
}

// ---------------------------------------------------------------------------------------------
// Elements that draw nothing outside the clip.

TEST_F(MarksTest, ElementsOutsideTheClipDoNoDrawingWork) {
  auto object = FakeDgmObject::Make();
  // As a collapsed project object, the expander would need a red pen and an inversion when
  // visible; clipped away, it must skip that work as well.
  object->project_level = 1;
  object->collapsed = true;
  struct Case {
    const char* name;
    ComPtr<IZGraphicObject> element;
  } cases[] = {
      {"drop mark", DropMark({100, 100, 140, 110}, 0x100000)},
      {"expander", Expander({140, 110}, nullptr, object->AsDgm(), 0x40000000)},
      {"cell fill", CellFill({3, 3}, {40, 40}, RGB(1, 2, 3), false, false)},
      {"frame rect filled", FrameRect({100, 100, 140, 140}, object->AsDgm(), 0)},
      {"frame rect dotted", FrameRect({100, 100, 140, 140}, object->AsDgm(), 0x200000)},
      {"forbidden sign", Forbidden({100, 100, 140, 140})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recording recording;
    // The clip ends at 100 and is half-open, while the rects begin at 100 or beyond, so some of
    // them touch the clip without sharing a pixel with it.
    IntersectClipRect(recording.dc(), 0, 0, 100, 100);
    // Drops what was recorded while the clip was being set, so that the count below speaks of the
    // drawing alone.
    ClearRecordedCalls(recording.dc());
    EXPECT_HR(S_FALSE, DrawClean(c.element.Get(), recording.dc()));
    EXPECT_EQ(recording.CallCount(), 0u);
    // A clip that reaches one pixel into the rect lets it draw.
    SelectClipRgn(recording.dc(), nullptr);
    // (139, 109) is the last pixel of the drop mark's rect, the tightest case. The expander, at
    // (136, 106, 145, 115), and the others overlap the clip by more.
    IntersectClipRect(recording.dc(), 139, 109, 200, 200);
    EXPECT_HR(S_OK, DrawClean(c.element.Get(), recording.dc()));
    EXPECT_THAT(recording.Shapes(), ::testing::Not(IsEmpty()));
  }
}

// ---------------------------------------------------------------------------------------------
// Spacer, grip, edit region.

TEST_F(MarksTest, SpacerTakesRoomButDrawsNothingAndIsNeverHit) {
  RECT rect{5, 6, 70, 80};
  ComPtr<IZGraphicObject> spacer;
  ASSERT_HR(S_OK, factory_->CreateSpacer(&rect, spacer.Out()));
  EXPECT_THAT(Edges(RectOf(spacer.Get())), ElementsAreArray({5, 6, 70, 80}));
  // Starts at -1 so that the 0 checked below must have been written by get_Flags.
  LONG flags = -1;
  EXPECT_HR(S_OK, spacer->get_Flags(&flags));
  EXPECT_EQ(flags, 0);
  ComPtr<IZDgmObject> object;
  EXPECT_HR(S_FALSE, spacer->get_DgmObject(object.Out()));
  ComPtr<IZHitTest> test;
  EXPECT_EQ(spacer.As(&test), E_NOINTERFACE);

  Recording recording;
  EXPECT_HR(S_OK, DrawClean(spacer.Get(), recording.dc()));
  EXPECT_EQ(recording.CallCount(), 0u);
}

// A grip has nothing to act for without a target, so creation fails with E_FAIL and leaves the out
// pointer empty. Both ways in are checked, the factory method and the maker function.
TEST_F(MarksTest, GripNeedsATarget) {
  RECT rect{100, 10, 200, 40};
  ComPtr<IZGraphicObject> grip;
  EXPECT_EQ(factory_->CreateGrip(&rect, nullptr, 0x2, grip.Out()), E_FAIL);
  EXPECT_FALSE(grip);
  EXPECT_EQ(zelvo::zgraphic::CreateGripElement(rect, nullptr, 0x2, grip.Out()), E_FAIL);
  EXPECT_FALSE(grip);
}

// A grip is a thin strip to the left of its target that passes on the target's object, rect and
// selection. It keeps its own flags for the hit test and reports the target as what was hit.
TEST_F(MarksTest, GripStandsForItsTarget) {
  auto object = FakeDgmObject::Make(u"Carpeta");
  // The target carries 0x8 in addition to the grip's 0x2, so that a test with mask 0x8 can tell
  // whose flags are used.
  auto target = FrameRect({100, 10, 200, 40}, object->AsDgm(), 0x2 | 0x8);
  ComPtr<IZGraphicObject> grip;
  {
    RECT rect{100, 10, 200, 40};
    ASSERT_HR(S_OK, factory_->CreateGrip(&rect, target.Get(), 0x2, grip.Out()));
  }
  // The grip holds its target: the caller's reference may go.
  IZGraphicObject* const held = target.Get();
  target.Reset();

  ComPtr<IZDgmObject> shown;
  EXPECT_HR(S_OK, grip->get_DgmObject(shown.Out()));
  EXPECT_EQ(shown.Get(), object->AsDgm());
  EXPECT_THAT(Edges(RectOf(grip.Get())), ElementsAreArray({100, 10, 200, 40}));  // the target's

  ComPtr<IZHitTest> test;
  ASSERT_HR(S_OK, grip.As(&test));
  // The strip follows from the rect's left edge, 100: it begins 16 before it, at 84, and ends at
  // 99, exclusive, so its last column is 98. Its height is the rect's, rows 10 to 39.
  struct Case {
    POINT point;
    LONG mask;
    bool hit;
  } cases[] = {
      {{84, 10}, 0x2, true},    // the strip's left and top edges
      {{98, 39}, 0x2, true},    // its last column and row
      {{99, 20}, 0x2, false},   // the strip ends one short of the rect
      {{83, 20}, 0x2, false},   // left of it
      {{90, 40}, 0x2, false},   // below it
      {{150, 20}, 0x2, false},  // on the target itself: not the grip's business
      {{90, 20}, 0x8, false},   // the grip's own flags decide, not the target's
  };
  for (const Case& c : cases) {
    POINT point = c.point;
    ComPtr<IZGraphicObject> hit;
    EXPECT_EQ(test->HitTest(&point, c.mask, hit.Out()), c.hit ? S_OK : S_FALSE) << point.x << "," << point.y;
    // The caller gets the target and not the grip, so dragging the grip means dragging what it
    // stands for.
    EXPECT_EQ(hit.Get(), c.hit ? held : nullptr);
  }
  POINT point{90, 20};
  EXPECT_EQ(test->HitTest(&point, 0x2, nullptr), E_POINTER);

  // A rubber band never takes the grip.
  for (RECT band : {RECT{80, 0, 110, 50}, RECT{0, 0, 400, 400}}) {
    ComPtr<IZGraphicObjects> hits;
    EXPECT_HR(S_FALSE, test->HitTestRect(&band, 0x2, hits.Out()));
    EXPECT_FALSE(hits);
  }

  // Selection is the target's.
  VARIANT_BOOL selected = VARIANT_TRUE;
  EXPECT_HR(S_FALSE, grip->get_Selected(&selected));
  EXPECT_EQ(selected, VARIANT_FALSE);
  // The grip keeps no selection state of its own. The steps go both ways: set and toggled through
  // the grip and read from the target, then set on the target and read through the grip.
  EXPECT_HR(S_OK, grip->put_Selected(VARIANT_TRUE));
  EXPECT_HR(S_OK, held->get_Selected(nullptr));
  EXPECT_HR(S_OK, grip->get_Selected(nullptr));
  EXPECT_HR(S_OK, grip->ToggleSelected());
  EXPECT_HR(S_FALSE, held->get_Selected(nullptr));
  EXPECT_HR(S_OK, held->put_Selected(VARIANT_TRUE));
  EXPECT_HR(S_OK, grip->get_Selected(nullptr));

  Recording recording;
  EXPECT_HR(S_OK, DrawClean(grip.Get(), recording.dc()));
  EXPECT_EQ(recording.CallCount(), 0u);
}

// The region is an invisible place where text can be edited. With no window behind the context,
// BeginEdit has to decline with S_FALSE instead of an error, and the region must go on answering
// as one that is not being edited.
TEST_F(MarksTest, EditRegionIsHitAndOpensNoEditorOverAContextWithoutAWindow) {
  auto object = FakeDgmObject::Make();
  RECT rect{10, 10, 90, 30};
  ComPtr<IZGraphicObject> region;
  ASSERT_HR(S_OK, factory_->CreateObject(nullptr, 3, &rect, object->AsDgm(), VARIANT_TRUE, 0x10000 | 0x2,
                                         region.Out()));
  EXPECT_THAT(Edges(RectOf(region.Get())), ElementsAreArray({10, 10, 90, 30}));
  ComPtr<IZDgmObject> shown;
  EXPECT_HR(S_OK, region->get_DgmObject(shown.Out()));
  EXPECT_EQ(shown.Get(), object->AsDgm());

  ComPtr<IZInPlaceEdit> edit;
  ASSERT_HR(S_OK, region.As(&edit));
  Canvas canvas(100, 40);  // a memory context: there is no window to open an edit box in
  EXPECT_HR(S_FALSE, edit->BeginEdit(canvas.dc()));
  VARIANT_BOOL editing = VARIANT_TRUE;
  EXPECT_HR(S_FALSE, edit->get_Editing(&editing));
  EXPECT_EQ(editing, VARIANT_FALSE);
  EXPECT_HR(S_FALSE, edit->get_Editing(nullptr));
  // Ending an edit that never began succeeds, so a caller need not ask first.
  EXPECT_HR(S_OK, edit->EndEdit());

  ComPtr<IZHitTest> test;
  ASSERT_HR(S_OK, region.As(&test));
  POINT inside{10, 10};
  ComPtr<IZGraphicObject> hit;
  EXPECT_HR(S_OK, test->HitTest(&inside, 0x2, hit.Out()));
  EXPECT_EQ(hit.Get(), region.Get());
  // The band covers just part of the region, x 80..89 and y 10..19, so touching is enough for a
  // hit; the band need not enclose the region.
  RECT band{80, 0, 200, 20};
  ComPtr<IZGraphicObjects> hits;
  EXPECT_HR(S_OK, test->HitTestRect(&band, 0x2, hits.Out()));

  Recording recording;
  EXPECT_HR(S_OK, DrawClean(region.Get(), recording.dc()));
  EXPECT_EQ(recording.CallCount(), 0u);
}

// ---------------------------------------------------------------------------------------------
// All of them on one canvas.

TEST_F(MarksTest, AllMarksDrawnTogetherLeaveTheContextAsItWas) {
  Canvas canvas(400, 300);
  // Counted after the canvas is made, because its own GDI objects live on past the end of the
  // test, and before the first element, so that whatever the elements create falls within the
  // comparison.
  const int objects = GdiObjectCount();
  const DcObjects before = DcObjects::Of(canvas.dc());

  // Objects in different states, so that the plain and red pens and the inversion follow one
  // another on the same context, where something left selected by one element would reach the
  // next.
  auto plain = FakeDgmObject::Make();
  auto project = FakeDgmObject::Make();
  project->project_level = 1;
  auto collapsed = FakeDgmObject::Make();
  collapsed->collapsed = true;
  auto greyed = FakeDgmObject::Make();
  greyed->hidden_level = 1;

  std::vector<ComPtr<IZGraphicObject>> elements = {
      CellFill({0, 4}, {40, 30}, RGB(255, 240, 200), true, false),
      CellFill({8, 0}, {40, 30}, RGB(220, 240, 255), false, true),
      CellFill({1, 1}, {40, 30}, RGB(200, 255, 200), false, false),
      FrameRect({60, 20, 160, 60}, plain->AsDgm(), 0x100000),
      FrameRect({60, 80, 160, 120}, project->AsDgm(), 0x200000),
      FrameRect({180, 20, 220, 60}, greyed->AsDgm(), 0x200000),
      Forbidden({240, 20, 300, 80}),
  };
  // Tree nodes with their expanders: one beside, one below.
  auto node_right = FrameRect({60, 150, 160, 180}, plain->AsDgm(), 0x100000);
  auto node_above = FrameRect({200, 100, 300, 130}, project->AsDgm(), 0x100000);
  elements.push_back(node_right);
  elements.push_back(node_above);
  elements.push_back(Expander({30, 165}, node_right.Get(), plain->AsDgm(), 0x40000000));
  elements.push_back(Expander({250, 160}, node_above.Get(), project->AsDgm(), static_cast<LONG>(0x80000000u)));
  elements.push_back(Expander({330, 160}, node_above.Get(), collapsed->AsDgm(), 0x40000000));
  elements.push_back(Expander({360, 40}, nullptr, greyed->AsDgm(), 0x40000000));
  // Drop marks over coloured content.
  PaintBackground(canvas, {20, 200, 380, 290});
  elements.push_back(DropMark({30, 210, 370, 225}, 0x100000));
  elements.push_back(DropMark({200, 230, 215, 290}, 0x200000));
  // The rest draw nothing.
  RECT spacer_rect{0, 0, 400, 300};
  ComPtr<IZGraphicObject> spacer, grip, region;
  ASSERT_HR(S_OK, factory_->CreateSpacer(&spacer_rect, spacer.Out()));
  ASSERT_HR(S_OK, factory_->CreateGrip(&spacer_rect, node_right.Get(), 0x2, grip.Out()));
  ASSERT_HR(S_OK, factory_->CreateObject(canvas.dc(), 3, &spacer_rect, plain->AsDgm(), VARIANT_FALSE, 0x10000,
                                         region.Out()));
  // The list copies the pointers, so the three local variables still hold references of their own
  // and have to be released separately below.
  elements.insert(elements.end(), {spacer, grip, region});

  for (const auto& element : elements) {
    ASSERT_TRUE(element);
    EXPECT_HR(S_OK, DrawClean(element.Get(), canvas.dc()));
  }
  canvas.Save("marks");
  // Elements may own GDI objects and hold each other, as the grip holds its target. The vector and
  // the local variables must all let go before the count is compared, or objects still in use
  // would look like leaks.
  elements.clear();
  spacer.Reset();
  grip.Reset();
  region.Reset();
  node_right.Reset();
  node_above.Reset();
  EXPECT_EQ(GdiObjectCount(), objects);
  // Compares the context itself with its state before the first drawing, on top of the check that
  // DrawClean makes for each element.
  EXPECT_TRUE(DcObjects::Of(canvas.dc()) == before);
}

// ---------------------------------------------------------------------------------------------
// Extreme coordinates.

// Coordinates at the ends of the integer range, as a caller may hand them to the makers
// unchecked (a view marks an unset coordinate with 0x80000000): every mark holds its rect
// within the coordinate range, and draws and answers hit tests from it.
TEST_F(MarksTest, MarksMadeWithExtremeCoordinatesStayWithinTheRange) {
  using namespace zelvo::zgraphic;  // NOLINT: the makers
  constexpr LONG kMin = std::numeric_limits<LONG>::min();
  constexpr LONG kMax = std::numeric_limits<LONG>::max();
  // The farthest a mark reaches from the clamped coordinates it was given.
  constexpr LONG kReach = kCoordinateLimit + 16;
  auto object = FakeDgmObject::Make();
  // Collapsed, so that the expander's inversion is also tried at the ends of the range.
  object->collapsed = true;

  using Make = std::function<HRESULT(const RECT&, IZGraphicObject* node, IZGraphicObject**)>;
  struct Maker {
    const char* name;
    Make make;
    bool own_rect;  // GetRect answers the mark's own rect (a grip answers its target's)
  } makers[] = {
      {"expander at the first corner",
       [&](const RECT& r, IZGraphicObject* node, IZGraphicObject** out) {
         // The expander takes a centre point and not a rect, so each corner of the test rect is
         // tried in its own entry, one as a plus and the other as a minus.
         return CreateExpanderElement({r.left, r.top}, node, object->AsDgm(), 0x2 | kFlagPlus, out);
       },
       true},
      {"expander at the second corner",
       [&](const RECT& r, IZGraphicObject* node, IZGraphicObject** out) {
         return CreateExpanderElement({r.right, r.bottom}, node, object->AsDgm(), 0x2 | kFlagMinus, out);
       },
       true},
      {"horizontal drop mark",
       [](const RECT& r, IZGraphicObject*, IZGraphicObject** out) {
         return CreateDropMarkElement(r, nullptr, 0x2 | kFlagStyleSmall, out);
       },
       true},
      {"vertical drop mark",
       [](const RECT& r, IZGraphicObject*, IZGraphicObject** out) {
         return CreateDropMarkElement(r, nullptr, 0x2 | kFlagStyleLarge, out);
       },
       true},
      {"cell fill",
       [](const RECT& r, IZGraphicObject*, IZGraphicObject** out) {
         // The first corner serves as the cell index and the second as the cell size. With both at
         // kMin the product is 2 to the power 62, far beyond what a LONG can hold.
         return CreateCellFillElement({r.left, r.top}, {r.right, r.bottom}, RGB(0, 128, 0), false, false, out);
       },
       true},
      {"filled frame",
       [](const RECT& r, IZGraphicObject*, IZGraphicObject** out) {
         return CreateFrameRectElement(r, nullptr, 0x2, out);
       },
       true},
      {"dotted frame",
       [](const RECT& r, IZGraphicObject*, IZGraphicObject** out) {
         return CreateFrameRectElement(r, nullptr, 0x2 | kFlagStyleLarge, out);
       },
       true},
      {"forbidden sign",
       [](const RECT& r, IZGraphicObject*, IZGraphicObject** out) {
         return CreateForbiddenMarkElement(r, nullptr, 0x2, out);
       },
       true},
      {"spacer", [](const RECT& r, IZGraphicObject*, IZGraphicObject** out) { return CreateSpacerElement(r, out); },
       true},
      {"grip",
       [](const RECT& r, IZGraphicObject* node, IZGraphicObject** out) { return CreateGripElement(r, node, 0x2, out); },
       false},
      {"edit region",
       [](const RECT& r, IZGraphicObject*, IZGraphicObject** out) { return CreateEditRegion(r, nullptr, 0x2, out); },
       true},
  };
  // Single points at both ends, the full range, the same range reversed, and a thin band each way.
  // The full range is 4294967295 wide, which does not fit a LONG, so any width taken without
  // widening first would overflow.
  const RECT rects[] = {
      {kMin, kMin, kMin, kMin}, {kMax, kMax, kMax, kMax}, {kMin, kMin, kMax, kMax},
      {kMax, kMax, kMin, kMin}, {kMin, 10, kMax, 20},     {10, kMin, 20, kMax},
  };
  // (15, 15) lies in both thin bands and (0, 0) in neither, so ordinary points are tested against
  // the extreme rects along with the corners.
  const POINT points[] = {{kMin, kMin}, {kMax, kMax}, {kMin, kMax}, {0, 0}, {15, 15}};
  for (const RECT& rect : rects) {
    // The node (and grip target) answers the extreme rect as it stands.
    auto node = FixedRectElement::Make(rect, object->AsDgm(), 0x2);
    for (const Maker& maker : makers) {
      SCOPED_TRACE(std::string(maker.name) + " " + Text(rect));
      ComPtr<IZGraphicObject> mark;
      ASSERT_HR(S_OK, maker.make(rect, node.Get(), mark.Out()));
      const RECT held = RectOf(mark.Get());
      if (maker.own_rect) {
        // Widened to 64 bits before taking the absolute value, because that of the smallest LONG
        // does not fit a LONG.
        for (LONG edge : Edges(held)) EXPECT_LE(std::abs(static_cast<int64_t>(edge)), kReach) << Text(held);
      }
      // Selected, so that the drawing in mode 0 takes the inverted path where a mark has one,
      // while mode 1 takes the printing path.
      mark->put_Selected(VARIANT_TRUE);
      for (LONG mode : {0, 1}) {
        Canvas canvas(40, 40);
        const HRESULT drawn = DrawClean(mark.Get(), canvas.dc(), mode);
        // Whether a mark meets the small canvas depends on the rect, so both answers are accepted;
        // an error code is not.
        EXPECT_TRUE(drawn == S_OK || drawn == S_FALSE) << drawn;
        Recording recording;
        // The result is not looked at here: the call is made for the checks within DrawClean and
        // to run the drawing against a recording context.
        DrawClean(mark.Get(), recording.dc(), mode);
      }
      ComPtr<IZHitTest> test;
      // The cell fill and the spacer offer no hit testing, so the rest of the round is skipped for
      // them.
      if (FAILED(mark.As(&test))) continue;
      for (POINT point : points) {
        ComPtr<IZGraphicObject> hit;
        const HRESULT hr = test->HitTest(&point, 0x2, hit.Out());
        if (maker.own_rect) {
          // The mark must agree with PtInRect on the rect it reports itself. That also settles
          // reversed and empty rects, which contain no point. The grip is left out, since it is
          // hit on its strip and not on the rect it reports.
          EXPECT_EQ(hr == S_OK, PtInRect(&held, point) != FALSE) << Text(point);
        }
      }
      // The same extreme rects now serve as the band, reversed ones included. Only the kind of
      // answer is checked: a hit or a miss, but no failure.
      for (RECT area : rects) {
        ComPtr<IZGraphicObjects> hits;
        const HRESULT hr = test->HitTestRect(&area, 0x2, hits.Out());
        EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << Text(area);
      }
    }
  }
}

}  // namespace
}  // namespace zgraphic_test

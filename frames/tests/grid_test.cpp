// The grid: its start values and predicates, cell sizes and the changes they record, cells from
// points and back, measuring from the context's font, object rectangles, and drawing its fills
// and lines.
#include <gmock/gmock.h>

#include <climits>

#include "frames/src/grid.h"
#include "frames/tests/frames_test_support.h"
#include "platform/ui/recording_dc.h"

namespace zgraphic_test {
namespace {

using zelvo::zgraphic::CZGrid;

ComPtr<CZGrid> NewGrid() {
  ComPtr<CZGrid> grid;
  EXPECT_HR(S_OK, CZGrid::Create(&grid));
  return grid;
}

SIZE CellSizeOf(CZGrid* grid) {
  SIZE size{};
  EXPECT_HR(S_OK, grid->get_CellSize(&size));
  return size;
}

void SetCellSize(CZGrid* grid, LONG cx, LONG cy) {
  SIZE size{cx, cy};
  EXPECT_HR(S_OK, grid->put_CellSize(&size));
}

TEST(GridTest, StartsEmptyAndTakesOnlyTrueAsTrue) {
  auto grid = NewGrid();
  EXPECT_EQ(CellSizeOf(grid.Get()).cx, 1);
  EXPECT_EQ(CellSizeOf(grid.Get()).cy, 1);
  POINT origin{};
  EXPECT_HR(S_OK, grid->GetOrigin(&origin));
  EXPECT_EQ(origin.x, -1);
  EXPECT_EQ(origin.y, -1);
  LONG columns = 0, rows = 0;
  EXPECT_HR(S_OK, grid->get_Columns(&columns));
  EXPECT_HR(S_OK, grid->get_Rows(&rows));
  EXPECT_EQ(columns, 10000);
  EXPECT_EQ(rows, 10000);
  EXPECT_HR(E_POINTER, grid->get_Columns(nullptr));
  EXPECT_HR(E_POINTER, grid->get_CellSize(nullptr));
  EXPECT_HR(E_POINTER, grid->put_CellSize(nullptr));

  using Get = HRESULT (STDMETHODCALLTYPE CZGrid::*)(VARIANT_BOOL*);
  using Put = HRESULT (STDMETHODCALLTYPE CZGrid::*)(VARIANT_BOOL);
  struct Case {
    const char* name;
    Get get;
    Put put;
    bool start;
  } cases[] = {
      {"Visible", &CZGrid::get_Visible, &CZGrid::put_Visible, false},
      {"VerticalLines", &CZGrid::get_VerticalLines, &CZGrid::put_VerticalLines, true},
      {"HorizontalLines", &CZGrid::get_HorizontalLines, &CZGrid::put_HorizontalLines, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT_BOOL value = 7;
    EXPECT_HR(c.start ? S_OK : S_FALSE, ((*grid).*c.get)(&value));
    EXPECT_EQ(value, c.start ? VARIANT_TRUE : VARIANT_FALSE);
    // Only VARIANT_TRUE sets the bit; any other value, even a non-zero one, clears it.
    for (VARIANT_BOOL given : {VARIANT_TRUE, static_cast<VARIANT_BOOL>(1), VARIANT_FALSE,
                               static_cast<VARIANT_BOOL>(2), VARIANT_TRUE}) {
      EXPECT_HR(S_OK, ((*grid).*c.put)(given));
      EXPECT_HR(given == VARIANT_TRUE ? S_OK : S_FALSE, ((*grid).*c.get)(nullptr)) << given;
    }
  }
}

TEST(GridTest, CellSizesAreMadeOddAndRecordWhatChanged) {
  auto grid = NewGrid();
  struct Step {
    LONG cx, cy;
    LONG stored_cx, stored_cy;
    bool width_changed, height_changed;
  } steps[] = {
      {20, 30, 21, 31, true, true},
      {21, 31, 21, 31, false, false},
      // Compared with the stored, odd, size: the same even size twice is a change both times.
      {20, 31, 21, 31, true, false},
      {20, 31, 21, 31, true, false},
      {21, 30, 21, 31, false, true},
      // A cell is never narrower than one unit, so that cells from points never divide by
      // zero and drawing always steps forward.
      {0, -6, 1, 1, true, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.cx) + " x " + std::to_string(s.cy));
    SetCellSize(grid.Get(), s.cx, s.cy);
    EXPECT_EQ(CellSizeOf(grid.Get()).cx, s.stored_cx);
    EXPECT_EQ(CellSizeOf(grid.Get()).cy, s.stored_cy);
    EXPECT_EQ(grid->width_changed(), s.width_changed);
    EXPECT_EQ(grid->height_changed(), s.height_changed);
  }
}

TEST(GridTest, CellsFromPointsBelongToTheCellBeforeALine) {
  auto grid = NewGrid();
  SetCellSize(grid.Get(), 21, 17);
  struct Case {
    POINT point;
    LONG column, row;
  } cases[] = {
      {{20, 16}, 0, 0},    // on the lines after the first cell
      {{41, 16}, 1, 0},
      {{-1, -1}, -1, -1},  // on the origin itself
      {{0, 0}, 0, 0},
      {{-5, -5}, 0, 0},    // less than a cell left of the origin: truncated toward zero
      {{-22, -18}, -2, -2},  // a line left of the origin: the cell before it
      {{-23, -19}, -1, -1},
      {{21, 17}, 1, 1},
  };
  for (const Case& c : cases) {
    POINT point = c.point;
    LONG column = 99, row = 99;
    EXPECT_HR(S_OK, grid->CellFromPoint(&point, &column, &row));
    EXPECT_EQ(column, c.column) << point.x << "," << point.y;
    EXPECT_EQ(row, c.row) << point.x << "," << point.y;
  }
  POINT point{100, 100};
  LONG column = 0;
  EXPECT_HR(S_OK, grid->CellFromPoint(&point, &column, nullptr));
  EXPECT_EQ(column, 4);

  RECT rect{};
  EXPECT_HR(S_OK, grid->CellRect(2, 3, &rect));
  EXPECT_EQ(rect.left, 41);
  EXPECT_EQ(rect.top, 50);
  EXPECT_EQ(rect.right, 62);
  EXPECT_EQ(rect.bottom, 67);
  LONG c1 = 0, r1 = 0, c2 = 0, r2 = 0;
  EXPECT_HR(S_OK, grid->CellRangeFromRect(&rect, &c1, &r1, &c2, &r2));
  EXPECT_EQ(c1, 1);  // the top-left corner lies on lines: the cell above and to the left
  EXPECT_EQ(r1, 2);
  EXPECT_EQ(c2, 2);
  EXPECT_EQ(r2, 3);
  // Cells far outside the grid give rectangles outside it, kept within the coordinate range.
  EXPECT_HR(S_OK, grid->CellRect(INT_MAX, INT_MIN, &rect));
  EXPECT_EQ(rect.left, zelvo::zgraphic::kCoordinateLimit);
  EXPECT_EQ(rect.top, -zelvo::zgraphic::kCoordinateLimit);
}

TEST(GridTest, MeasuringSizesCellsFromTheLetterHAndTheStyle) {
  // The recording context measures "H" of a 13-pixel font as 6 x 13.
  HDC dc = CreateRecordingDC();
  HFONT font = CreateFontW(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  HGDIOBJ old = SelectObject(dc, font);
  struct Case {
    LONG style;
    SIZE object;
    SIZE cell;
  } cases[] = {
      {1, {17, 13}, {19, 17}},   // (16, 13): 19.55 and 14.95 truncated, 14 raised to 16, made odd
      {2, {91, 71}, {105, 81}},  // (90, 71): 104.65 and 81.65
      {3, {91, 53}, {105, 61}},  // (90, 52): 104.65 and 60.95
      {7, {7, 13}, {17, 17}},    // (6, 13): both raised to 16
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    auto grid = NewGrid();
    EXPECT_HR(S_OK, grid->MeasureCells(dc, c.style));
    EXPECT_EQ(grid->object_size().cx, c.object.cx);
    EXPECT_EQ(grid->object_size().cy, c.object.cy);
    EXPECT_EQ(CellSizeOf(grid.Get()).cx, c.cell.cx);
    EXPECT_EQ(CellSizeOf(grid.Get()).cy, c.cell.cy);
  }

  // "H" of 7 x 13 logical units (a 14-pixel font seen through a mapping of 13 units to 14
  // pixels down): in the small style (17, 13), the products 19 and 14, (19, 16) after the
  // minimum, stored as (19, 17).
  {
    HDC mapped = CreateRecordingDC();
    SetMapMode(mapped, MM_ANISOTROPIC);
    SetWindowExtEx(mapped, 1, 13, nullptr);
    SetViewportExtEx(mapped, 1, 14, nullptr);
    HFONT thirteen = CreateFontW(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
    HGDIOBJ previous = SelectObject(mapped, thirteen);
    SIZE h{};
    GetTextExtentPoint32W(mapped, u"H", 1, &h);
    EXPECT_EQ(h.cx, 7);
    EXPECT_EQ(h.cy, 13);
    auto grid = NewGrid();
    EXPECT_HR(S_OK, grid->MeasureCells(mapped, 1));
    EXPECT_EQ(grid->object_size().cx, 17);
    EXPECT_EQ(grid->object_size().cy, 13);
    EXPECT_EQ(CellSizeOf(grid.Get()).cx, 19);
    EXPECT_EQ(CellSizeOf(grid.Get()).cy, 17);
    SelectObject(mapped, previous);
    DeleteObject(thirteen);
    DeleteDC(mapped);
  }

  // The first measure changes both sides of a new grid's (1, 1) cell, so in style 1 objects
  // fill their cell but for a unit all round; a second measure computes (19, 16) again, which
  // equals the stored width but not the stored height.
  auto grid = NewGrid();
  grid->MeasureCells(dc, 1);
  EXPECT_TRUE(grid->width_changed());
  EXPECT_TRUE(grid->height_changed());
  RECT rect{};
  EXPECT_HR(S_OK, grid->ObjectRect(0, 0, &rect));
  EXPECT_EQ(rect.left, 0);  // origin -1, then (19 - 17) / 2
  EXPECT_EQ(rect.right - rect.left, 18);
  EXPECT_EQ(rect.bottom - rect.top, 16);
  grid->MeasureCells(dc, 1);
  EXPECT_FALSE(grid->width_changed());
  EXPECT_TRUE(grid->height_changed());
  EXPECT_HR(S_OK, grid->ObjectRect(0, 0, &rect));
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.right - rect.left, 18);  // the measured width 17, one more
  EXPECT_EQ(rect.bottom - rect.top, 16);  // the cell height 17 less 2, one more

  // In the shape style an object wider than its cell starts at the cell's left edge.
  auto shapes = NewGrid();
  shapes->MeasureCells(dc, 3);
  SetCellSize(shapes.Get(), 41, 41);
  EXPECT_HR(S_OK, shapes->ObjectRect(1, 1, &rect));
  EXPECT_EQ(rect.left, 40);      // cell (1, 1) starts at 41 - 1 = 40, offset 0
  EXPECT_EQ(rect.right, 40 + 92);
  EXPECT_EQ(rect.top, 40);
  EXPECT_EQ(rect.bottom, 40 + 54);

  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
}

TEST_F(FramesTest, AnInvisibleGridDrawsItsFillsAndAVisibleOneItsLinesOverThem) {
  auto grid = NewGrid();
  SetCellSize(grid.Get(), 20, 20);  // 21 x 21
  POINT first_row{0, 0};
  EXPECT_HR(S_OK, grid->CreateCellFill(&first_row, RGB(200, 230, 255), VARIANT_TRUE, VARIANT_FALSE));
  Canvas canvas(200, 120);
  const int gdi = GdiObjectCount();
  const DcObjects before = DcObjects::Of(canvas.dc());
  EXPECT_HR(S_FALSE, grid->Draw(canvas.dc(), 0));
  EXPECT_EQ(canvas.Pixel(100, 10), RGB(200, 230, 255));  // the whole first row
  EXPECT_EQ(canvas.Pixel(100, 30), RGB(255, 255, 255));

  grid->put_Visible(VARIANT_TRUE);
  grid->put_Columns(3);
  grid->put_Rows(2);
  EXPECT_HR(S_OK, grid->Draw(canvas.dc(), 0));
  canvas.Save("grid");
  const COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
  // Dotted lines at x = -1, 20, 41, 62 and y = -1, 20, 41, every other pixel.
  EXPECT_EQ(canvas.Pixel(20, 30) == grey, canvas.Pixel(20, 31) != grey);
  EXPECT_TRUE(canvas.Pixel(20, 30) == grey || canvas.Pixel(20, 31) == grey);
  EXPECT_TRUE(canvas.Pixel(30, 41) == grey || canvas.Pixel(31, 41) == grey);
  EXPECT_EQ(canvas.Pixel(83, 30), RGB(255, 255, 255));  // no fourth column
  EXPECT_EQ(canvas.Pixel(30, 62), RGB(255, 255, 255));  // no third row
  EXPECT_EQ(GdiObjectCount(), gdi);
  EXPECT_TRUE(DcObjects::Of(canvas.dc()) == before);

  // Solid lines in line mode 0, black; the fills stay until they are cleared.
  grid->put_LineMode(0);
  grid->ClearCellFills();
  Canvas plain(200, 120);
  grid->Draw(plain.dc(), 0);
  EXPECT_EQ(plain.Pixel(20, 30), RGB(0, 0, 0));
  EXPECT_EQ(plain.Pixel(20, 31), RGB(0, 0, 0));
  EXPECT_EQ(plain.Pixel(100, 10), RGB(255, 255, 255));
}

// A repaint of part of the window draws the lines only along that part, and the dotted lines'
// dots stay where a whole paint puts them, so no seam shows between repaints.
TEST_F(FramesTest, APartialPaintDrawsTheSamePixelsAlongTheClipOnly) {
  auto grid = NewGrid();
  SetCellSize(grid.Get(), 20, 20);  // 21 x 21
  grid->put_Visible(VARIANT_TRUE);
  grid->put_Columns(8);
  grid->put_Rows(5);
  const RECT part{33, 27, 97, 83};  // odd edges: the dots' phase must not follow them
  for (LONG mode : {2L, 0L}) {
    SCOPED_TRACE(mode);
    grid->put_LineMode(mode);
    Canvas whole(200, 120), clipped(200, 120);
    ASSERT_HR(S_OK, grid->Draw(whole.dc(), 0));
    HRGN region = CreateRectRgn(part.left, part.top, part.right, part.bottom);
    SelectClipRgn(clipped.dc(), region);
    ASSERT_HR(S_OK, grid->Draw(clipped.dc(), 0));
    SelectClipRgn(clipped.dc(), nullptr);
    DeleteObject(region);
    int differing = 0;
    for (int y = part.top; y < part.bottom; ++y)
      for (int x = part.left; x < part.right; ++x) differing += whole.Pixel(x, y) != clipped.Pixel(x, y);
    EXPECT_EQ(0, differing);
  }
  HDC dc = CreateRecordingDC(200, 120);
  HRGN region = CreateRectRgn(part.left, part.top, part.right, part.bottom);
  SelectClipRgn(dc, region);
  EXPECT_HR(S_OK, grid->Draw(dc, 0));
  // Every line ends within a pixel of the part, and starts at most one pixel before it.
  for (const RecordedCall& call : RecordedCalls(dc)) {
    if ((call.name != "LineTo" && call.name != "MoveToEx") || call.args.size() < 2) continue;
    EXPECT_LE(call.args[0], part.right + 1) << call.name;
    EXPECT_LE(call.args[1], part.bottom + 1) << call.name;
    EXPECT_TRUE(call.args[0] >= part.left - 1 || call.args[1] >= part.top - 1) << call.name;
  }
  DeleteObject(region);
  DeleteDC(dc);
}

TEST(GridTest, LinesAreSteppedOnlyWhereTheContextCanDraw) {
  auto grid = NewGrid();
  grid->put_Visible(VARIANT_TRUE);
  grid->put_Columns(INT_MAX);
  grid->put_Rows(INT_MAX);
  SetCellSize(grid.Get(), 2, 2);  // 3 x 3: hundreds of millions of lines on each axis
  HDC dc = CreateRecordingDC(300, 200);
  EXPECT_HR(S_OK, grid->Draw(dc, 0));
  size_t lines = 0;
  for (const RecordedCall& call : RecordedCalls(dc)) lines += call.name == "LineTo";
  // x = -1, 2, ..., 299 and y = -1, 2, ..., 200: one line per cell edge the device shows.
  EXPECT_EQ(lines, 101u + 68u);
  DeleteDC(dc);
}

}  // namespace
}  // namespace zgraphic_test

#include "frames/src/grid.h"

#include <algorithm>
#include <cstdint>

#include "frames/src/elements.h"
#include "frames/src/graphic_element.h"
#include "frames/src/graphic_objects.h"
#include "platform/com/color.h"

namespace zelvo::zgraphic {

namespace {

/// The cell's share of a measured object: 15 percent more, in single precision as the views'
/// layouts have always had it.
constexpr float kCellGrowth = 1.15f;
constexpr LONG kMinimumCell = 16;

HRESULT Predicate(bool on, VARIANT_BOOL* out) {
  if (out) *out = on ? VARIANT_TRUE : VARIANT_FALSE;
  return on ? S_OK : S_FALSE;
}

LONG Odd(LONG value) { return value % 2 == 0 ? value + 1 : value; }

/// (position - origin) / size, but a position exactly on a multiple belongs to the cell before
/// it; truncated toward zero as the integer division is. The answer is held within +-2^28, the
/// range element coordinates keep, so a point far beyond it answers the cell at that limit.
LONG CellOf(LONG position, LONG origin, LONG size) {
  const int64_t offset = static_cast<int64_t>(position) - origin;
  const int64_t cell = offset % size == 0 ? offset / size - 1 : offset / size;
  return ClampCoordinate(cell);
}

/// left of cell n: n * size + origin, kept within the coordinates elements use.
LONG EdgeOf(LONG n, LONG size, LONG origin) {
  return ClampCoordinate(static_cast<int64_t>(n) * size + origin);
}

}  // namespace

HRESULT STDMETHODCALLTYPE CZGrid::GetOrigin(POINT* origin) {
  if (!origin) return E_POINTER;
  *origin = origin_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGrid::SetOrigin(POINT* origin) {
  if (!origin) return E_POINTER;
  origin_ = ClampPoint(*origin);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGrid::get_Columns(LONG* columns) {
  if (!columns) return E_POINTER;
  *columns = columns_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGrid::put_Columns(LONG columns) {
  columns_ = columns;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGrid::get_Rows(LONG* rows) {
  if (!rows) return E_POINTER;
  *rows = rows_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGrid::put_Rows(LONG rows) {
  rows_ = rows;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGrid::get_Visible(VARIANT_BOOL* visible) { return Predicate(visible_, visible); }

HRESULT STDMETHODCALLTYPE CZGrid::put_Visible(VARIANT_BOOL visible) {
  visible_ = visible == VARIANT_TRUE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGrid::get_VerticalLines(VARIANT_BOOL* lines) { return Predicate(vertical_lines_, lines); }

HRESULT STDMETHODCALLTYPE CZGrid::put_VerticalLines(VARIANT_BOOL lines) {
  vertical_lines_ = lines == VARIANT_TRUE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGrid::get_HorizontalLines(VARIANT_BOOL* lines) {
  return Predicate(horizontal_lines_, lines);
}

HRESULT STDMETHODCALLTYPE CZGrid::put_HorizontalLines(VARIANT_BOOL lines) {
  horizontal_lines_ = lines == VARIANT_TRUE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGrid::put_LineMode(LONG pen_style) {
  line_mode_ = pen_style;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGrid::get_CellSize(SIZE* size) {
  if (!size) return E_POINTER;
  *size = cell_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGrid::put_CellSize(SIZE* size) {
  if (!size) return E_POINTER;
  // Compared with the stored size, which is already odd: the same even size given twice
  // counts as a change both times.
  width_changed_ = size->cx != cell_.cx;
  height_changed_ = size->cy != cell_.cy;
  // A size below 1 would divide by zero in CellFromPoint: the smallest cell is 1.
  cell_.cx = Odd(std::clamp<LONG>(size->cx, 1, kCoordinateLimit));
  cell_.cy = Odd(std::clamp<LONG>(size->cy, 1, kCoordinateLimit));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGrid::CellRect(LONG column, LONG row, RECT* rect) {
  if (!rect) return E_POINTER;
  rect->left = EdgeOf(column, cell_.cx, origin_.x);
  rect->top = EdgeOf(row, cell_.cy, origin_.y);
  rect->right = ClampCoordinate(static_cast<int64_t>(rect->left) + cell_.cx);
  rect->bottom = ClampCoordinate(static_cast<int64_t>(rect->top) + cell_.cy);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGrid::CellFromPoint(POINT* point, LONG* column, LONG* row) {
  if (!point) return E_POINTER;
  if (column) *column = CellOf(point->x, origin_.x, cell_.cx);
  if (row) *row = CellOf(point->y, origin_.y, cell_.cy);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGrid::CellRangeFromRect(RECT* rect, LONG* column1, LONG* row1, LONG* column2,
                                                    LONG* row2) {
  if (!rect) return E_POINTER;
  POINT top_left{rect->left, rect->top};
  HRESULT hr = CellFromPoint(&top_left, column1, row1);
  if (FAILED(hr)) return hr;
  POINT bottom_right{rect->right, rect->bottom};
  return CellFromPoint(&bottom_right, column2, row2);
}

HRESULT STDMETHODCALLTYPE CZGrid::ObjectRect(LONG column, LONG row, RECT* rect) {
  if (!rect) return E_POINTER;
  LONG width = object_size_.cx;
  LONG height = object_size_.cy;
  if (style_ == 1) {
    if (width_changed_) width = cell_.cx - 2;
    if (height_changed_) height = cell_.cy - 2;
  }
  const LONG dx = std::max<LONG>(0, (cell_.cx - width) / 2);
  const LONG dy = std::max<LONG>(0, (cell_.cy - height) / 2);
  RECT cell{};
  CellRect(column, row, &cell);
  rect->left = ClampCoordinate(static_cast<int64_t>(cell.left) + dx);
  rect->top = ClampCoordinate(static_cast<int64_t>(cell.top) + dy);
  rect->right = ClampCoordinate(static_cast<int64_t>(rect->left) + width + 1);
  rect->bottom = ClampCoordinate(static_cast<int64_t>(rect->top) + height + 1);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGrid::MeasureCells(HDC dc, LONG style) {
  style_ = style;
  SIZE h{};
  if (!GetTextExtentPoint32W(dc, u"H", 1, &h)) return E_FAIL;
  // Text extents are bounded by the font; kept within the coordinate range all the same.
  const LONG w = std::clamp<LONG>(h.cx, 0, kCoordinateLimit / 16);
  const LONG height = std::clamp<LONG>(h.cy, 0, kCoordinateLimit / 16);
  SIZE object{};
  switch (style) {
    case 1:
      object = {16, height};
      break;
    case 2:
      object = {15 * w, 3 * height + 32};
      break;
    case 3:
      object = {15 * w, 4 * height};
      break;
    default:
      object = {w, height};
      break;
  }
  object.cx = Odd(object.cx);
  object.cy = Odd(object.cy);
  object_size_ = object;
  SIZE cell{std::max(kMinimumCell, static_cast<LONG>(static_cast<float>(object.cx) * kCellGrowth)),
            std::max(kMinimumCell, static_cast<LONG>(static_cast<float>(object.cy) * kCellGrowth))};
  return put_CellSize(&cell);
}

HRESULT STDMETHODCALLTYPE CZGrid::Draw(HDC dc, LONG mode) {
  if (fills_) fills_->Draw(dc, mode);
  if (!visible_) return S_FALSE;

  const COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
  HPEN pen = line_mode_ == 2 ? CreateDottedPen(grey) : nullptr;
  if (!pen) pen = CreatePen(line_mode_, 1, line_mode_ == 0 ? RGB(0, 0, 0) : grey);
  if (!pen) return S_OK;
  HGDIOBJ previous = SelectObject(dc, pen);

  // The lines run from the origin to columns x rows cells; only those that cross the part of
  // the context that can be drawn are stepped through, so that large counts cost nothing
  // outside the clip.
  const int64_t right = static_cast<int64_t>(columns_) * cell_.cx + origin_.x;
  const int64_t bottom = static_cast<int64_t>(rows_) * cell_.cy + origin_.y;
  RECT clip{};
  GetClipBox(dc, &clip);
  auto first_line = [](int64_t origin, LONG size, LONG from) {
    // The first line at or before from (lines lie at origin + k * size, k >= 0).
    if (from <= origin) return origin;
    return origin + (from - origin) / size * size;
  };
  // Each line is drawn only along the clip too (a tall body's lines are long): solid and dotted
  // lines start at an even distance from the origin, so the dots keep their places from one
  // paint to the next; dashed lines are drawn whole.
  const bool cut = line_mode_ == 0 || line_mode_ == 2;
  auto along = [cut](int64_t origin, int64_t end, LONG from, LONG to) {
    int64_t start = origin;
    if (cut && from > origin) start = origin + (static_cast<int64_t>(from) - origin) / 2 * 2;
    if (cut) end = std::min<int64_t>(end, static_cast<int64_t>(to) + 1);
    return std::pair<int, int>(static_cast<int>(std::clamp<int64_t>(start, INT32_MIN, INT32_MAX)),
                               static_cast<int>(std::clamp<int64_t>(end, INT32_MIN, INT32_MAX)));
  };
  if (vertical_lines_) {
    const int64_t last = std::min<int64_t>(right, static_cast<int64_t>(clip.right));
    const auto [from, to] = along(origin_.y, bottom, clip.top, clip.bottom);
    for (int64_t x = first_line(origin_.x, cell_.cx, clip.left); from < to && x <= last; x += cell_.cx) {
      MoveToEx(dc, static_cast<int>(x), from, nullptr);
      LineTo(dc, static_cast<int>(x), to);
    }
  }
  if (horizontal_lines_) {
    const int64_t last = std::min<int64_t>(bottom, static_cast<int64_t>(clip.bottom));
    const auto [from, to] = along(origin_.x, right, clip.left, clip.right);
    for (int64_t y = first_line(origin_.y, cell_.cy, clip.top); from < to && y <= last; y += cell_.cy) {
      MoveToEx(dc, from, static_cast<int>(y), nullptr);
      LineTo(dc, to, static_cast<int>(y));
    }
  }
  SelectObject(dc, previous);
  DeleteObject(pen);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGrid::CreateCellFill(POINT* cell, OLE_COLOR color, VARIANT_BOOL whole_row,
                                                 VARIANT_BOOL whole_column) {
  if (!cell) return E_POINTER;
  ComPtr<IZGraphicObject> fill;
  HRESULT hr = CreateCellFillElement(ClampPoint(*cell), cell_, color, whole_row != VARIANT_FALSE,
                                     whole_column != VARIANT_FALSE, fill.Out());
  if (FAILED(hr)) return hr;
  if (!fills_) {
    hr = CreateGraphicObjects(fills_.Out());
    if (FAILED(hr)) return hr;
  }
  return fills_->Add(fill.Get());
}

HRESULT STDMETHODCALLTYPE CZGrid::ClearCellFills() {
  if (fills_) fills_->Clear();
  return S_OK;
}

}  // namespace zelvo::zgraphic

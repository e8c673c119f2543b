// CZGrid: the grid of a frame. It turns column and row numbers into rectangles and back,
// measures the cell size from the view's font and style, draws the optional grid lines and
// keeps the coloured cell fills.
#pragma once

#include "interfaces/zctldgm/zframe.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"

namespace zelvo::zgraphic {

class CZGrid final : public ComObject<CZGrid, IZGrid, IZCellSize> {
 public:
  // IZGrid.
  HRESULT STDMETHODCALLTYPE Draw(HDC dc, LONG mode) override;
  HRESULT STDMETHODCALLTYPE GetOrigin(POINT* origin) override;
  HRESULT STDMETHODCALLTYPE SetOrigin(POINT* origin) override;
  HRESULT STDMETHODCALLTYPE get_Columns(LONG* columns) override;
  HRESULT STDMETHODCALLTYPE put_Columns(LONG columns) override;
  HRESULT STDMETHODCALLTYPE get_Rows(LONG* rows) override;
  HRESULT STDMETHODCALLTYPE put_Rows(LONG rows) override;
  HRESULT STDMETHODCALLTYPE get_Visible(VARIANT_BOOL* visible) override;
  HRESULT STDMETHODCALLTYPE put_Visible(VARIANT_BOOL visible) override;
  HRESULT STDMETHODCALLTYPE get_VerticalLines(VARIANT_BOOL* lines) override;
  HRESULT STDMETHODCALLTYPE put_VerticalLines(VARIANT_BOOL lines) override;
  HRESULT STDMETHODCALLTYPE get_HorizontalLines(VARIANT_BOOL* lines) override;
  HRESULT STDMETHODCALLTYPE put_HorizontalLines(VARIANT_BOOL lines) override;
  HRESULT STDMETHODCALLTYPE put_LineMode(LONG pen_style) override;
  HRESULT STDMETHODCALLTYPE CellRect(LONG column, LONG row, RECT* rect) override;
  HRESULT STDMETHODCALLTYPE CellFromPoint(POINT* point, LONG* column, LONG* row) override;
  HRESULT STDMETHODCALLTYPE CellRangeFromRect(RECT* rect, LONG* column1, LONG* row1, LONG* column2,
                                              LONG* row2) override;
  HRESULT STDMETHODCALLTYPE ObjectRect(LONG column, LONG row, RECT* rect) override;
  HRESULT STDMETHODCALLTYPE MeasureCells(HDC dc, LONG style) override;
  HRESULT STDMETHODCALLTYPE CreateCellFill(POINT* cell, OLE_COLOR color, VARIANT_BOOL whole_row,
                                           VARIANT_BOOL whole_column) override;
  HRESULT STDMETHODCALLTYPE ClearCellFills() override;

  // IZCellSize.
  HRESULT STDMETHODCALLTYPE get_CellSize(SIZE* size) override;
  HRESULT STDMETHODCALLTYPE put_CellSize(SIZE* size) override;

  /// The size of a standard object that the last MeasureCells measured.
  SIZE object_size() const { return object_size_; }
  bool width_changed() const { return width_changed_; }
  bool height_changed() const { return height_changed_; }

 private:
  bool visible_ = false;
  bool vertical_lines_ = true;
  bool horizontal_lines_ = true;
  bool width_changed_ = false;
  bool height_changed_ = false;
  SIZE cell_{1, 1};
  SIZE object_size_{1, 1};
  POINT origin_{-1, -1};
  LONG columns_ = 10000;
  LONG rows_ = 10000;
  LONG line_mode_ = 2;
  LONG style_ = 0;
  ComPtr<IZGraphicObjects> fills_;
};

}  // namespace zelvo::zgraphic

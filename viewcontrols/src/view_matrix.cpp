// The matrix view: the children of a diagram's root along both headers of a matrix, so that
// every body cell stands for a pair of them. The headers stay in place while the body scrolls,
// so the view scrolls by whole cells and arranges only from the first visible column and row
// on; its drawing starts at the window's corner. The scroll state holds logical units here.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "platform/ui/dialogs.h"
#include "platform/ui/zicons.h"
#include "viewcontrols/src/view_control.h"
#include "viewcontrols/src/view_controls.h"

namespace zelvo::zctldgm {

namespace {

struct MatrixFlags {
  LONG row_heading;
  LONG column_heading;
  LONG marker;
};

MatrixFlags FlagsForStyle(LONG style) {
  switch (style) {
    case ZVIEWSTYLE_SMALL:
      return {0x0810600A, 0x0810E00A, 0x0810600A};
    case ZVIEWSTYLE_LARGE:
      return {0x2020020A, 0x2020020A, 0x2020020A};
    default:
      return {0x0E40020A, 0x0E40020A, 0x2020020A};
  }
}

MatrixViewState* StateOf(CZDiagramView& view) {
  return view.TypeState<MatrixViewState>();
}

LONG Saturated(long long value) {
  return static_cast<LONG>(
      std::clamp<long long>(value, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

/// The first cell a scroll position shows: the cells it has passed, a cell begun counting as
/// passed; 0 for a position below 1.
LONG FirstVisible(LONG position, LONG cell) {
  if (position < 1 || cell < 1) return 0;
  return position / cell + (position % cell ? 1 : 0);
}

/// The grid's cell size; (0, 0) when the frame has none.
SIZE CellSizeOf(IZGrid* grid) {
  SIZE cell{};
  ComPtr<IZCellSize> size;
  if (grid && SUCCEEDED(grid->QueryInterface(IidOf<IZCellSize>(), size.OutVoid()))) size->get_CellSize(&cell);
  return cell;
}

ComPtr<IZGrid> GridOf(CZDiagramView& view) {
  ComPtr<IZGrid> grid;
  if (view.frame()) view.frame()->QueryInterface(IidOf<IZGrid>(), grid.OutVoid());
  return grid;
}

/// The client size of the view's window in logical units; unchanged without a window.
SIZE ClientInLogical(CZDiagramView& view, SIZE client) {
  HWND window = view.ViewWindow();
  if (!window) return client;
  HDC dc = GetDC(window);
  if (!dc) return client;
  view.SetViewMapping(dc, false, nullptr, 0, 0, false);
  POINT corner{client.cx, client.cy};
  DPtoLP(dc, &corner, 1);
  ReleaseDC(window, dc);
  return SIZE{corner.x, corner.y};
}

/// Inserts the heading of item at (column, row) of a header frame and adds it there; failures
/// leave the heading out.
void InsertHeading(HDC dc, LONG style, IZFrame* header, IZGraphicObjects* placed, LONG column, LONG row,
                   IZDgmObject* item, VARIANT_BOOL icons, LONG flags) {
  ComPtr<IZGraphicObject> heading;
  if (FAILED(header->InsertObject(dc, style, column, row, item, icons, flags, heading.Out())) || !heading)
    return;
  placed->Add(heading.Get());
}

// ---- Arrangement (slot 0).

/// An open edit box over a heading, as the arrangement before found it: the child it edits (its
/// index among the root's children) and where the box is from the heading's place (logical
/// units).
struct HeldBox {
  HWND box;
  bool column;  // a column heading's, else a row heading's
  LONG item;
  POINT offset;
};

/// Left and above a window by more than any edit box is wide or high.
constexpr LONG kOutOfSight = 30000;

/// The headers' grids of the matrix frame, column header first; null when the frame has none.
std::array<ComPtr<IZGrid>, 2> HeaderGrids(CZDiagramView& view) {
  std::array<ComPtr<IZGrid>, 2> grids;
  ComPtr<IZMatrixFrame> matrix;
  if (!view.frame() || FAILED(view.frame()->QueryInterface(IidOf<IZMatrixFrame>(), matrix.OutVoid())))
    return grids;
  ComPtr<IZFrame> headers[2];
  if (FAILED(matrix->get_ColumnHeader(headers[0].Out())) || FAILED(matrix->get_RowHeader(headers[1].Out())))
    return grids;
  for (int i = 0; i < 2; ++i) {
    if (headers[i]) headers[i]->QueryInterface(IidOf<IZGrid>(), grids[i].OutVoid());
  }
  return grids;
}

/// A context of the view's window mapped as the view draws (the zoom); null without a window.
class MappedDC {
 public:
  explicit MappedDC(CZDiagramView& view) : window_(view.ViewWindow()) {
    dc_ = window_ ? GetDC(window_) : nullptr;
    if (dc_) view.SetViewMapping(dc_, false, nullptr, 0, 0, false);
  }
  MappedDC(const MappedDC&) = delete;
  MappedDC& operator=(const MappedDC&) = delete;
  ~MappedDC() {
    if (dc_) ReleaseDC(window_, dc_);
  }
  HDC dc() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

/// The open edit boxes over the headings of the arrangement about to be replaced, read against
/// its grids and first visible cells.
std::vector<HeldBox> HoldBoxes(CZDiagramView& view, const MatrixViewState& state) {
  std::vector<HeldBox> held;
  HWND window = view.ViewWindow();
  const std::array<ComPtr<IZGrid>, 2> grids = HeaderGrids(view);
  ComPtr<IZGrid> body = GridOf(view);
  if (!window || !grids[0] || !grids[1] || !body) return held;
  const std::vector<HWND> boxes = view.InPlaceBoxes();
  if (boxes.empty()) return held;
  MappedDC mapped(view);
  HDC dc = mapped.dc();
  if (!dc) return held;
  POINT headers{};
  body->GetOrigin(&headers);
  for (HWND box : boxes) {
    RECT place{};
    if (!GetWindowRect(box, &place)) continue;
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 1);
    DPtoLP(dc, reinterpret_cast<POINT*>(&place), 1);
    // A point just inside the corner tells the heading: the corner lies a border's width
    // outside it, give or take a pixel read back at a zoom below 100 per cent. (The box keeps
    // the size it opened with at any zoom: its middle may lie elsewhere.)
    POINT inside{place.left + 2, place.top + 2};
    const bool column = inside.y < headers.y;
    if (!column && inside.x >= headers.x) continue;
    IZGrid* grid = grids[column ? 0 : 1].Get();
    LONG k = 0;
    grid->CellFromPoint(&inside, column ? &k : nullptr, column ? nullptr : &k);
    RECT heading{};
    grid->ObjectRect(column ? k : 0, column ? 0 : k, &heading);
    held.push_back(HeldBox{box, column, (column ? state.first_column : state.first_row) + k,
                           POINT{place.left - heading.left, place.top - heading.top}});
  }
  return held;
}

/// Puts each held box where its heading is in the new arrangement; a box whose heading the
/// arrangement left out (scrolled past) goes out of sight, which ends its edit.
void PlaceBoxes(CZDiagramView& view, const MatrixViewState& state, LONG count,
                const std::vector<HeldBox>& held) {
  if (held.empty()) return;
  const std::array<ComPtr<IZGrid>, 2> grids = HeaderGrids(view);
  MappedDC mapped(view);
  HDC dc = mapped.dc();
  if (!grids[0] || !grids[1] || !dc) return;
  for (const HeldBox& each : held) {
    const LONG k = each.item - (each.column ? state.first_column : state.first_row);
    POINT to{-kOutOfSight, -kOutOfSight};
    if (k >= 0 && each.item < count) {
      RECT heading{};
      grids[each.column ? 0 : 1]->ObjectRect(each.column ? k : 0, each.column ? 0 : k, &heading);
      to = POINT{Saturated(static_cast<long long>(heading.left) + each.offset.x),
                 Saturated(static_cast<long long>(heading.top) + each.offset.y)};
      LPtoDP(dc, &to, 1);
    }
    SetWindowPos(each.box, nullptr, to.x, to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

HRESULT ArrangeMatrix(CZDiagramView& view, HDC dc) {
  MatrixViewState* state = StateOf(view);
  IZFrame* frame = view.frame();
  if (!state || !frame) return E_UNEXPECTED;
  // The headings are placed anew, measured at the zoom of now and from the first visible cells
  // of now: the open edit boxes go with them.
  const std::vector<HeldBox> held = HoldBoxes(view, *state);
  state->body = RECT{};
  state->first_column = state->first_row = 0;
  HRESULT hr = frame->MeasureCells(dc);
  if (FAILED(hr)) return hr;
  ZViewStyles style_value{};
  hr = view.get_Style(&style_value);
  if (FAILED(hr)) return hr;
  const LONG style = static_cast<LONG>(style_value);
  ComPtr<IZGrid> grid;
  hr = frame->QueryInterface(IidOf<IZGrid>(), grid.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZDgmObject> root;
  hr = view.diagram()->get_Root(root.Out());
  if (FAILED(hr)) return hr;
  if (!root) return S_FALSE;
  ComPtr<IZDgmBrowser> browser;
  hr = root->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZGraphicFactory> factory;
  hr = frame->QueryInterface(IidOf<IZGraphicFactory>(), factory.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZGraphicObjects> placed;
  hr = frame->QueryInterface(IidOf<IZGraphicObjects>(), placed.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZMatrixFrame> matrix;
  hr = frame->QueryInterface(IidOf<IZMatrixFrame>(), matrix.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZFrame> column_header, row_header;
  hr = matrix->get_ColumnHeader(column_header.Out());
  if (FAILED(hr)) return hr;
  hr = matrix->get_RowHeader(row_header.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZGraphicObjects> column_headings, row_headings;
  hr = column_header->QueryInterface(IidOf<IZGraphicObjects>(), column_headings.OutVoid());
  if (FAILED(hr)) return hr;
  hr = row_header->QueryInterface(IidOf<IZGraphicObjects>(), row_headings.OutVoid());
  if (FAILED(hr)) return hr;

  const MatrixFlags flags = FlagsForStyle(style);
  ComPtr<IZDgmObjects> items;
  hr = browser->get_Children(items.Out());
  if (FAILED(hr)) return hr;
  LONG count = 0;
  if (items) {
    hr = items->get_Count(&count);
    if (FAILED(hr)) return hr;
  }
  count = std::max<LONG>(count, 0);
  const SIZE cell = CellSizeOf(grid.Get());
  POINT position{};
  if (view.scroll()) view.scroll()->get_Position(&position);
  const LONG c0 = std::min(FirstVisible(position.x, cell.cx), count);
  const LONG r0 = std::min(FirstVisible(position.y, cell.cy), count);
  state->first_column = c0;
  state->first_row = r0;
  grid->put_Columns(count - c0);
  grid->put_Rows(count - r0);

  const VARIANT_BOOL icons = view.HasOption(kOptionIcons) ? VARIANT_TRUE : VARIANT_FALSE;
  const SHORT shown_level = view.hidden_level();
  auto shown = [shown_level](IZDgmObject* item) {
    SHORT level = 0;
    item->get_HiddenLevel(&level);
    return level <= shown_level;
  };
  // A hidden item keeps its place: its header row or column stays empty.
  for (LONG i = r0, k = 0; i < count; ++i, ++k) {
    ComPtr<IZDgmObject> item;
    if (FAILED(items->get_Item(i, item.Out())) || !item || !shown(item.Get())) continue;
    InsertHeading(dc, style, row_header.Get(), row_headings.Get(), 0, k, item.Get(), icons,
                  flags.row_heading);
  }
  for (LONG i = c0, k = 0; i < count; ++i, ++k) {
    ComPtr<IZDgmObject> item;
    if (FAILED(items->get_Item(i, item.Out())) || !item || !shown(item.Get())) continue;
    InsertHeading(dc, style, column_header.Get(), column_headings.Get(), k, 0, item.Get(), icons,
                  flags.column_heading);
  }
  if (r0 == 0) {
    const bool small = style == ZVIEWSTYLE_SMALL;
    const LONG half = small ? 8 : 16;
    HICON marker = small ? state->small_icon : state->icon;
    for (LONG i = c0, k = 0; i < count; ++i, ++k) {
      ComPtr<IZDgmObject> item;
      if (FAILED(items->get_Item(i, item.Out())) || !item) continue;
      RECT rect{};
      grid->CellRect(k, 0, &rect);
      POINT top_left{Saturated((static_cast<long long>(rect.left) + rect.right) / 2 - half),
                     Saturated((static_cast<long long>(rect.top) + rect.bottom) / 2 - half)};
      ComPtr<IZGraphicObject> icon;
      if (FAILED(factory->CreateIcon(marker, &top_left, item.Get(), flags.marker, icon.Out())) || !icon)
        continue;
      placed->Add(icon.Get());
    }
  }

  RECT first{}, last{};
  grid->CellRect(0, 0, &first);
  grid->CellRect(count - c0 - 1, count - r0 - 1, &last);
  state->body =
      RECT{first.left, first.top, std::max(last.right, first.left), std::max(last.bottom, first.top)};
  view.SetDiagramSize(state->body.right, state->body.bottom);
  PlaceBoxes(view, *state, count, held);
  return S_OK;
}

// ---- Scrolling (slots 14, 15 and the wheel).

/// Requests an arrangement when position starts the body at other cells than the arrangement
/// did (which takes the open edit boxes with their headings).
void ArrangeFrom(CZDiagramView& view, POINT position) {
  MatrixViewState* state = StateOf(view);
  ComPtr<IZGrid> grid = GridOf(view);
  if (!state || !grid) return;
  const SIZE cell = CellSizeOf(grid.Get());
  if (FirstVisible(position.x, cell.cx) != state->first_column ||
      FirstVisible(position.y, cell.cy) != state->first_row) {
    view.RequestArrange();
  }
}

/// Moves the body by step logical units along one axis: within [-position, scrollable - page
/// - position] (the lower limit winning), then a new arrangement from the first visible cell.
void ScrollBy(CZDiagramView& view, bool horizontal, long long step) {
  MatrixViewState* state = StateOf(view);
  IZViewScroll* scroll = view.scroll();
  if (!state || !scroll) return;
  POINT page{}, position{};
  scroll->get_Page(&page);
  scroll->get_Position(&position);
  LONG& at = horizontal ? position.x : position.y;
  const long long extent = horizontal ? state->scrollable.x : state->scrollable.y;
  step = std::min<long long>(step, extent - (horizontal ? page.x : page.y) - at);
  step = std::max<long long>(step, -static_cast<long long>(at));
  if (step == 0) return;
  at = Saturated(at + step);
  view.PutScrollPosition(&position);
  view.RequestArrange();
  HWND window = view.ViewWindow();
  if (!window) return;
  SetScrollPos(window, horizontal ? SB_HORZ : SB_VERT, at, TRUE);
  const int pixels = static_cast<int>(SaturatedLong(-static_cast<double>(step) * view.GetZoomFactor()));
  // The edit boxes go with their headings when the body is arranged again, not with the
  // window's content.
  ScrollWindowEx(window, horizontal ? pixels : 0, horizontal ? 0 : pixels, nullptr, nullptr, nullptr, nullptr,
                 SW_INVALIDATE);
}

LRESULT OnMatrixScroll(CZDiagramView& view, UINT message, WPARAM wparam, LPARAM, BOOL&) {
  view.EndInPlaceEdit();
  IZViewScroll* scroll = view.scroll();
  if (!scroll) return 0;
  const bool horizontal = message == WM_HSCROLL;
  const int bar = horizontal ? SB_HORZ : SB_VERT;
  POINT line{}, page{}, position{};
  scroll->get_Line(&line);
  scroll->get_Page(&page);
  scroll->get_Position(&position);
  const long long step_line = horizontal ? line.x : line.y;
  const long long step_page = horizontal ? page.x : page.y;
  const long long at = horizontal ? position.x : position.y;
  long long step = 0;
  switch (LOWORD(wparam)) {
    case SB_LINEUP:
      step = -step_line;
      break;
    case SB_LINEDOWN:
      step = step_line;
      break;
    case SB_PAGEUP:
      step = -step_page;
      break;
    case SB_PAGEDOWN:
      step = step_page;
      break;
    case SB_THUMBTRACK: {
      long long target = HIWORD(wparam);
      // While the user drags the thumb the bar's 32-bit tracking position holds it.
      SCROLLINFO info{sizeof(info), SIF_TRACKPOS | SIF_POS, 0, 0, 0, 0, 0};
      if (HWND window = view.ViewWindow();
          window && GetScrollInfo(window, bar, &info) && info.nTrackPos != info.nPos) {
        target = info.nTrackPos;
      }
      // Whole cells only: a drag of less than one line goes nowhere.
      if (step_line > 0) step = (target - at) / step_line * step_line;
      break;
    }
    default:
      break;
  }
  ScrollBy(view, horizontal, step);
  return 0;
}

/// The wheel moves the body a line a notch (at least one line for any turn): the base's wheel
/// aims at a position from the drawing's origin, which the matrix keeps at the window's corner.
LRESULT OnMatrixWheel(CZDiagramView& view, UINT, WPARAM wparam, LPARAM, BOOL&) {
  IZViewScroll* scroll = view.scroll();
  const int delta = GET_WHEEL_DELTA_WPARAM(wparam);
  if (!scroll || delta == 0) return 0;
  view.EndInPlaceEdit();
  POINT line{};
  scroll->get_Line(&line);
  const long long lines = std::max(std::abs(delta) / WHEEL_DELTA, 1);
  ScrollBy(view, false, (delta > 0 ? -lines : lines) * line.y);
  return 0;
}

/// The scroll bars over the body alone: the headers' size (the grid's origin) is no part of
/// what scrolls or of a page, and a page holds whole cells. The scrollable size counts the
/// cells scrolled past as well, since the arrangement starts at the first visible one.
void UpdateMatrixScrollBars(CZDiagramView& view, SIZE client, SIZE diagram) {
  MatrixViewState* state = StateOf(view);
  IZViewScroll* scroll = view.scroll();
  ComPtr<IZGrid> grid = GridOf(view);
  if (!state || !scroll || !grid) return;
  const SIZE cell = CellSizeOf(grid.Get());
  POINT origin{};
  grid->GetOrigin(&origin);
  const SIZE logical = ClientInLogical(view, client);
  struct Axis {
    LONG cell, header, diagram, client, passed;
    LONG page = 0, scrollable = 0;
  };
  Axis axes[2] = {{cell.cx, origin.x, diagram.cx, logical.cx, state->first_column},
                  {cell.cy, origin.y, diagram.cy, logical.cy, state->first_row}};
  for (Axis& axis : axes) {
    if (axis.cell < 1) continue;
    const long long page = static_cast<long long>(axis.client) - axis.header;
    axis.page = page > 0 ? Saturated(page / axis.cell * axis.cell) : 0;
    if (axis.page <= 0) continue;
    const long long body = std::max<long long>(static_cast<long long>(axis.diagram) - axis.header, 0);
    axis.scrollable = Saturated(body + static_cast<long long>(axis.passed) * axis.cell);
  }
  state->scrollable = POINT{axes[0].scrollable, axes[1].scrollable};
  POINT line{cell.cx, cell.cy}, page{axes[0].page, axes[1].page}, position{};
  scroll->put_Line(&line);
  scroll->put_Page(&page);
  scroll->get_Position(&position);
  LONG* at[2] = {&position.x, &position.y};
  for (int i = 0; i < 2; ++i) {
    const Axis& axis = axes[i];
    if (axis.page >= axis.scrollable) {
      *at[i] = 0;
    } else {
      *at[i] = std::clamp<LONG>(*at[i], 0, axis.scrollable - axis.page);
    }
  }
  view.PutScrollPosition(&position);
  if (HWND window = view.ViewWindow()) {
    for (int i = 0; i < 2; ++i) {
      // The thumb's last position is then scrollable - page, the start of the last page.
      SCROLLINFO info{sizeof(info),
                      SIF_RANGE | SIF_PAGE | SIF_POS,
                      0,
                      std::max<LONG>(axes[i].scrollable - 1, 0),
                      static_cast<UINT>(axes[i].page),
                      *at[i],
                      0};
      SetScrollInfo(window, i == 0 ? SB_HORZ : SB_VERT, &info, TRUE);
    }
  }
  // A smaller window may have moved the position back: the body then starts elsewhere.
  ArrangeFrom(view, position);
}

LRESULT OnMatrixSize(CZDiagramView& view, UINT, WPARAM, LPARAM lparam, BOOL&) {
  if (view.HasOption(kOptionArrangePending)) return 0;
  LONG width = 0, height = 0;
  view.get_DiagramWidth(&width);
  view.get_DiagramHeight(&height);
  view.UpdateScrollBars(SIZE{LOWORD(lparam), HIWORD(lparam)}, SIZE{width, height});
  if (view.HasOption(kOptionStretch)) {
    if (HWND window = view.ViewWindow()) InvalidateRect(window, nullptr, FALSE);
  }
  return 0;
}

// ---- The button-up handler (slot 6): an empty body cell tells its coordinates.

LRESULT OnMatrixLButtonUp(CZDiagramView& view, UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  MatrixViewState* state = StateOf(view);
  if (state && !view.band_active() && !view.HasOption(kOptionArrangePending)) {
    POINT point = view.ToLogical(lparam);
    ComPtr<IZGrid> grid = GridOf(view);
    if (grid && PtInRect(&state->body, point)) {
      LONG column = 0, row = 0;
      grid->CellFromPoint(&point, &column, &row);
      if (!view.HitTest(1, point, kHitSelectable)) {
        // The text is Windows-1252, as the ANSI message box reads it.
        char text[96];
        std::snprintf(text, sizeof(text), "ALTA de Relaci\xF3n en coordenadas [%ld,%ld]",
                      static_cast<long>(state->first_column) + column,
                      static_cast<long>(state->first_row) + row);
        MessageBoxA(nullptr, text, nullptr, MB_OK);
        return 0;
      }
    }
  }
  return CZDiagramView::OnLButtonUp(view, message, wparam, lparam, handled);
}

const ViewHandlers& MatrixHandlers() {
  static const ViewHandlers handlers = [] {
    ViewHandlers h = HandlersWithModes<TargetModes{3, 3}>();
    h.arrange_objects = &ArrangeMatrix;
    h.on_lbutton_up = &OnMatrixLButtonUp;
    h.on_size = &OnMatrixSize;
    h.on_hscroll = &OnMatrixScroll;
    h.on_vscroll = &OnMatrixScroll;
    h.on_mouse_wheel = &OnMatrixWheel;
    return h;
  }();
  return handlers;
}

struct MatrixTraits {
  static constexpr CLSID kClassId = CLSID_ZViewDgmMatrix;
  static constexpr CLSID kFrameClassId = CLSID_ZFrameMatrix;
  static constexpr bool kObjectPage = true;
  static constexpr DWORD kHelpContext = 0;
  // The matrix answers every drag itself: it takes nothing and refuses nothing.
  static constexpr bool kRefusesReadOnlyDrops = false;
  static const ViewHandlers& Handlers() { return MatrixHandlers(); }
  static HRESULT Construct(CZDiagramView& view) {
    auto state = std::make_unique<MatrixViewState>();
    state->icon = GetZDrawnIcon(ZDrawnIcon::kMatrixMarker, FALSE);
    state->small_icon = GetZDrawnIcon(ZDrawnIcon::kMatrixMarker, TRUE);
    view.SetTypeState(std::move(state));
    return S_OK;
  }
  static void UpdateScrollBars(CZDiagramView& view, SIZE client, SIZE diagram) {
    UpdateMatrixScrollBars(view, client, diagram);
  }
  /// The arrangement itself starts at the first visible cell: drawing needs no offset.
  static HRESULT GetScrollPosition(CZDiagramView&, POINT* position) {
    if (!position) return E_POINTER;
    *position = POINT{};
    return S_OK;
  }
  /// The host's position shows the body from other cells only once it is arranged again.
  static void FollowScrollPosition(CZDiagramView& view, POINT, POINT after) { ArrangeFrom(view, after); }
  static HRESULT DragOver(CZDiagramView&, DWORD, POINTL, DWORD* effect) { return effect ? S_OK : E_POINTER; }
  static HRESULT Drop(CZDiagramView&, IDataObject*, DWORD, POINTL, DWORD* effect) {
    return effect ? S_OK : E_POINTER;
  }
};

}  // namespace

HRESULT CreateViewDgmMatrix(IUnknown* outer, REFIID riid, void** out) {
  return CZViewControl<MatrixTraits>::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zctldgm

// How a view turns its frame into pixels: the zoom and the mapping of its device contexts,
// the paint that lays the diagram out when it is pending, the scroll state.
#include <algorithm>
#include <limits>
#include <tuple>

#include "common/shared/zshared.h"
#include "platform/com/color.h"
#include "platform/ui/dialogs.h"
#include "viewcontrols/src/diagram_view.h"

namespace zelvo::zctldgm {

namespace {

constexpr float kZoomPercent = 0.01f;
constexpr HRESULT kRefreshRefused = static_cast<HRESULT>(0xC040003B);

// An integer scaled by the zoom factor, truncated toward zero.
LONG Scaled(LONG value, double factor) { return SaturatedLong(value * factor); }

}  // namespace

LONG SaturatedLong(double value) {
  if (!(value > static_cast<double>(std::numeric_limits<LONG>::min()))) return std::numeric_limits<LONG>::min();
  if (value >= static_cast<double>(std::numeric_limits<LONG>::max())) return std::numeric_limits<LONG>::max();
  return static_cast<LONG>(value);
}

double CZDiagramView::GetZoomFactor() {
  // The single-precision 0.01 times the zoom in double: 100 gives a factor just below 1.
  if (!HasOption(kOptionStretch)) return static_cast<double>(zoom_) * static_cast<double>(kZoomPercent);
  POINT page{};
  if (scroll_) scroll_->get_Page(&page);
  const LONG width = diagram_width_ ? diagram_width_ : page.x;
  const LONG height = diagram_height_ ? diagram_height_ : page.y;
  float factor = 1.0f;
  if (width > 0) factor = std::min(factor, static_cast<float>(page.x) / static_cast<float>(width));
  if (height > 0) factor = std::min(factor, static_cast<float>(page.y) / static_cast<float>(height));
  return factor;
}

HRESULT CZDiagramView::SetViewMapping(HDC dc, bool printing, const POINT* page_origin, LONG used_width,
                                      LONG used_height, bool activity) {
  const int dpi_x = GetDeviceCaps(dc, LOGPIXELSX);
  const int dpi_y = GetDeviceCaps(dc, LOGPIXELSY);
  POINT origin{};
  if (printing && page_origin) {
    origin = *page_origin;
  } else {
    GetScrollPosition(&origin);
  }
  SetMapMode(dc, MM_ISOTROPIC);
  LONG extent_x = 100, extent_y = 100;
  LONG source_x = zoom_, source_y = zoom_;
  if (HasOption(kOptionStretch)) {
    LONG width = used_width, height = used_height;
    if (!printing) {
      RECT client{};
      if (HWND window = ViewWindow()) GetClientRect(window, &client);
      width = client.right;
      height = client.bottom;
    }
    extent_x = diagram_width_ ? SaturatedLong(static_cast<double>(diagram_width_) * dpi_x / 96) : width;
    extent_y = diagram_height_ ? SaturatedLong(static_cast<double>(diagram_height_) * dpi_y / 96) : height;
    source_x = std::min(width, extent_x);
    source_y = std::min(height, extent_y);
  } else if (printing && activity) {
    extent_x = diagram_width_ ? SaturatedLong(static_cast<double>(dpi_x) / 96 * diagram_width_) : used_width;
    source_x = std::min(used_width, extent_x);
  }
  SetViewportOrgEx(dc, -origin.x, -origin.y, nullptr);
  // A zero extent would leave the platform's mapping unchanged; one unit is the least.
  SetWindowExtEx(dc, std::max<LONG>(extent_x, 1), std::max<LONG>(extent_y, 1), nullptr);
  SetViewportExtEx(dc, std::max<LONG>(SaturatedLong(static_cast<double>(source_x) * dpi_x / 96), 1),
                   std::max<LONG>(SaturatedLong(static_cast<double>(source_y) * dpi_y / 96), 1), nullptr);
  return S_OK;
}

void CZDiagramView::UpdateScrollBars(SIZE client, SIZE) {
  if (!scroll_ || !frame_) return;
  ComPtr<IZGrid> grid;
  ComPtr<IZCellSize> cells;
  if (FAILED(frame_->QueryInterface(IidOf<IZGrid>(), grid.OutVoid())) ||
      FAILED(grid->QueryInterface(IidOf<IZCellSize>(), cells.OutVoid())))
    return;
  SIZE cell{};
  cells->get_CellSize(&cell);
  const double factor = GetZoomFactor();
  const LONG range_x = Scaled(diagram_width_ ? diagram_width_ - 5 : client.cx / 2, factor);
  const LONG range_y = Scaled(diagram_height_ ? diagram_height_ - 5 : client.cy / 2, factor);
  POINT line{Scaled(cell.cx, factor), Scaled(cell.cy, factor)};
  POINT page{client.cx, client.cy};
  if (HWND window = ViewWindow()) {
    SCROLLINFO info{sizeof(info), SIF_RANGE | SIF_PAGE, 0, range_x, static_cast<UINT>(std::max<LONG>(client.cx, 0)), 0, 0};
    SetScrollInfo(window, SB_HORZ, &info, TRUE);
    info.nMax = range_y;
    info.nPage = static_cast<UINT>(std::max<LONG>(client.cy, 0));
    SetScrollInfo(window, SB_VERT, &info, TRUE);
  }
  scroll_->put_Line(&line);
  scroll_->put_Page(&page);
  POINT position{};
  scroll_->get_Position(&position);
  const POINT before = position;
  auto keep_in = [](LONG* at, LONG range, LONG client_size) {
    if (client_size >= range) {
      *at = 0;
    } else if (range - *at < client_size) {
      *at = range - client_size;
    }
  };
  keep_in(&position.x, range_x, client.cx);
  keep_in(&position.y, range_y, client.cy);
  PutScrollPosition(&position);
  FollowScrollPosition(before, position);
  RequestRepaint();
}

HRESULT CZDiagramView::DrawObjects(HDC dc, bool printing) {
  ComPtr<IZGraphicObjects> objects = FrameObjects();
  if (!objects) return E_NOINTERFACE;
  return objects->Draw(dc, printing ? 1 : 0);
}

HRESULT CZDiagramView::GetScrollPosition(POINT* position) {
  if (!position) return E_POINTER;
  *position = POINT{};
  return scroll_ ? scroll_->get_Position(position) : S_OK;
}

HRESULT CZDiagramView::ArrangeIfPending(HDC dc) {
  if (!HasOption(kOptionArrangePending)) return S_OK;
  ComPtr<IZGraphicObjects> objects;
  HRESULT hr = frame_ ? frame_->QueryInterface(IidOf<IZGraphicObjects>(), objects.OutVoid()) : E_UNEXPECTED;
  if (FAILED(hr)) return hr;
  // The edit ends while the arrangement is still pending, so that the refresh a written name
  // asks for is this arrangement, which then selects the renamed object.
  arranging_ = true;
  EndInPlaceEdit();
  SetOption(kOptionArrangePending, false);
  diagram_width_ = diagram_height_ = 0;
  ClearHotObject();
  tooltip_.Hide();
  focus_ = nullptr;
  objects->Clear();
  HRESULT arranged = S_OK;
  if (diagram_) {
    CZDrawContext context(dc, Look());
    arranged = handlers_->arrange_objects(*this, dc);
    if (arranged == S_OK) SetOption(kOptionLoadCollapsed, false);
  }
  arranging_ = false;
  if (SUCCEEDED(arranged)) SelectRenamed();
  RECT client{};
  if (HWND window = ViewWindow()) GetClientRect(window, &client);
  UpdateScrollBars(SIZE{client.right, client.bottom}, SIZE{diagram_width_, diagram_height_});
  if (FAILED(arranged)) return arranged;
  LONG status = zlvEventStatusOK;
  FireViewEvent(4, &status);
  if (status != zlvEventStatusOK) {
    CreateZError(ZGetThisModule(), kRefreshRefused, nullptr, S_OK);
    return kRefreshRefused;
  }
  return S_OK;
}

HRESULT CZDiagramView::DrawWithLook(HDC dc, bool printing) {
  CZDrawContext context(dc, Look());
  return DrawObjects(dc, printing);
}

HRESULT CZDiagramView::OnDraw(HDC dc, const RECT& bounds, bool printing) {
  ComPtr<IUnknown> keep_alive(ViewIdentity());
  if (printing) return PrintPages(dc, bounds);
  const int saved = SaveDC(dc);
  SetViewMapping(dc, false, nullptr, 0, 0, false);
  HRESULT hr = ArrangeIfPending(dc);
  if (FAILED(hr)) {
    RestoreDC(dc, saved);
    return hr;
  }
  // The clip box is drawn into a bitmap of its own and copied in one step, so a repaint does
  // not flicker.
  RECT clip{};
  GetClipBox(dc, &clip);
  InflateRect(&clip, 1, 1);
  POINT corners[2] = {{clip.left, clip.top}, {clip.right, clip.bottom}};
  LPtoDP(dc, corners, 2);
  const RECT device{std::min(corners[0].x, corners[1].x), std::min(corners[0].y, corners[1].y),
                    std::max(corners[0].x, corners[1].x), std::max(corners[0].y, corners[1].y)};
  const int width = device.right - device.left, height = device.bottom - device.top;
  // The buffer is kept from paint to paint; each paint leaves its state as it found it.
  HDC memory = width > 0 && height > 0 ? paint_buffer_.Get(dc, width, height) : nullptr;
  HDC target = dc;
  int saved_memory = 0;
  if (memory) {
    saved_memory = SaveDC(memory);
    SetViewMapping(memory, false, nullptr, 0, 0, false);
    OffsetViewportOrgEx(memory, -device.left, -device.top, nullptr);
    SetBrushOrgEx(memory, device.left % 8, device.top % 8, nullptr);
    IntersectClipRect(memory, clip.left, clip.top, clip.right, clip.bottom);
    target = memory;
  }
  COLORREF back = 0;
  OleTranslateColor(back_, nullptr, &back);
  HBRUSH brush = CreateSolidBrush(back);
  FillRect(target, &clip, brush);
  DeleteObject(brush);
  hr = DrawWithLook(target, false);
  DrawFocusCue(target);
  if (target == memory) {
    for (HDC each : {dc, memory}) {
      SetMapMode(each, MM_TEXT);
      SetViewportOrgEx(each, 0, 0, nullptr);
      SetWindowOrgEx(each, 0, 0, nullptr);
    }
    BitBlt(dc, device.left, device.top, width, height, memory, 0, 0, SRCCOPY);
    RestoreDC(memory, saved_memory);
  }
  RestoreDC(dc, saved);
  return hr;
}

void CZDiagramView::DrawFocusCue(HDC dc) {
  HWND window = ViewWindow();
  if (!window || GetFocus() != window || !IsDialogControl() ||
      (SendMessageW(window, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS))
    return;
  ComPtr<IZGraphicObject> object = KeyFocusObject();
  RECT rect{};
  if (object && SUCCEEDED(object->GetRect(&rect))) DrawFocusRect(dc, &rect);
}

POINT CZDiagramView::ToLogical(LPARAM lparam) {
  POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  HWND window = ViewWindow();
  if (!window) return point;
  HDC dc = GetDC(window);
  if (!dc) return point;
  SetViewMapping(dc, false, nullptr, 0, 0, false);
  DPtoLP(dc, &point, 1);
  ReleaseDC(window, dc);
  return point;
}

POINT CZDiagramView::ScreenToLogical(POINTL screen) {
  POINT point{screen.x, screen.y};
  HWND window = ViewWindow();
  if (!window || !ScreenToClient(window, &point)) return point;
  return ToLogical(MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
}

LRESULT CZDiagramView::OnScroll(CZDiagramView& view, UINT message, WPARAM wparam, LPARAM, BOOL&) {
  view.ScrollStep(message == WM_HSCROLL ? SB_HORZ : SB_VERT, LOWORD(wparam), HIWORD(wparam));
  return 0;
}

void CZDiagramView::ScrollStep(int bar, WORD code, WORD thumb) {
  // A box whose name is refused stays open and moves with what it edits (below).
  EndInPlaceEdit();
  if (!scroll_) return;
  POINT line{}, page{}, position{};
  scroll_->get_Line(&line);
  scroll_->get_Page(&page);
  scroll_->get_Position(&position);
  const bool horizontal = bar == SB_HORZ;
  const LONG step_line = horizontal ? line.x : line.y;
  const LONG step_page = horizontal ? page.x : page.y;
  LONG& at = horizontal ? position.x : position.y;
  const LONG range = Scaled(horizontal ? diagram_width_ : diagram_height_, GetZoomFactor());
  HWND window = ViewWindow();
  long long step = 0;
  switch (code) {
    case SB_LINEUP: step = -step_line; break;
    case SB_LINEDOWN: step = step_line; break;
    case SB_PAGEUP: step = -step_page; break;
    case SB_PAGEDOWN: step = step_page; break;
    case SB_THUMBTRACK: {
      // The 32-bit target: the wheel's, or the scroll bar's tracking position.
      long long target = thumb;
      if (wheel_target_) {
        target = *wheel_target_;
      } else if (window) {
        // While the user drags the thumb the bar's 32-bit tracking position holds it.
        SCROLLINFO info{sizeof(info), SIF_TRACKPOS | SIF_POS, 0, 0, 0, 0, 0};
        if (GetScrollInfo(window, bar, &info) && info.nTrackPos != info.nPos) target = info.nTrackPos;
      }
      step = target - at;
      break;
    }
    default: break;
  }
  // The lower limit wins when the two cross.
  step = std::min<long long>(step, static_cast<long long>(range) - step_page - at);
  step = std::max<long long>(step, -static_cast<long long>(at));
  if (step == 0) return;
  at = static_cast<LONG>(at + step);
  PutScrollPosition(&position);
  if (!window) return;
  SetScrollPos(window, bar, at, TRUE);
  const int dx = horizontal ? static_cast<int>(-step) : 0, dy = horizontal ? 0 : static_cast<int>(-step);
  ScrollWindowEx(window, dx, dy, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
  // Only the edit boxes go with the picture, not the column headings. A box moved out of sight
  // cancels its edit.
  MoveInPlaceBoxes([&](POINT at) { return POINT{at.x + dx, at.y + dy}; });
}

void CZDiagramView::ScrollIntoView(const RECT& rect, LONG top_inset) {
  HWND window = ViewWindow();
  if (!window || !scroll_) return;
  RECT client{};
  GetClientRect(window, &client);
  POINT position{};
  scroll_->get_Position(&position);
  const double factor = GetZoomFactor();
  // The position that shows [low, high) in a window span of size from inset on; the start wins
  // when both ends cannot show.
  auto target = [](LONG at, LONG low, LONG high, LONG inset, LONG size) -> LONG {
    if (high > at + size) at = high - size;
    if (low < at + inset) at = low - inset;
    return std::max<LONG>(at, 0);
  };
  const LONG x = target(position.x, Scaled(rect.left, factor), Scaled(rect.right, factor), 0, client.right);
  const LONG y =
      target(position.y, Scaled(rect.top, factor), Scaled(rect.bottom, factor), top_inset, client.bottom);
  // The scroll step takes a 32-bit target from here, as for the wheel.
  for (const auto& [bar, to, from] :
       {std::tuple{SB_HORZ, x, position.x}, std::tuple{SB_VERT, y, position.y}}) {
    if (to == from) continue;
    wheel_target_ = to;
    ScrollStep(bar, SB_THUMBTRACK, 0);
    wheel_target_.reset();
  }
}

}  // namespace zelvo::zctldgm

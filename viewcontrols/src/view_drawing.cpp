// How a view turns its frame into pixels: the zoom and the mapping of its device contexts,
// the paint that lays the diagram out when it is pending, the scroll state.
#include <algorithm>

#include "common/shared/zshared.h"
#include "platform/com/color.h"
#include "viewcontrols/src/diagram_view.h"

namespace zelvo::zctldgm {

namespace {

constexpr float kZoomPercent = 0.01f;

}  // namespace

double CZDiagramView::GetZoomFactor() {
  if (!HasOption(kOptionStretch)) return static_cast<double>(zoom_ * kZoomPercent);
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
    extent_x = diagram_width_ ? static_cast<LONG>(static_cast<long long>(diagram_width_) * dpi_x / 96) : width;
    extent_y = diagram_height_ ? static_cast<LONG>(static_cast<long long>(diagram_height_) * dpi_y / 96) : height;
    source_x = std::min(width, extent_x);
    source_y = std::min(height, extent_y);
  } else if (printing && activity) {
    extent_x = diagram_width_ ? static_cast<LONG>(static_cast<double>(dpi_x) / 96 * diagram_width_) : used_width;
    source_x = std::min(used_width, extent_x);
  }
  SetViewportOrgEx(dc, -origin.x, -origin.y, nullptr);
  // A zero extent would leave the platform's mapping unchanged; one unit is the least.
  SetWindowExtEx(dc, std::max<LONG>(extent_x, 1), std::max<LONG>(extent_y, 1), nullptr);
  SetViewportExtEx(dc, std::max<LONG>(static_cast<LONG>(static_cast<long long>(source_x) * dpi_x / 96), 1),
                   std::max<LONG>(static_cast<LONG>(static_cast<long long>(source_y) * dpi_y / 96), 1), nullptr);
  return S_OK;
}

void CZDiagramView::UpdateScrollBars(SIZE client, SIZE) {
  if (!scroll_) return;
  POINT page{client.cx, client.cy};
  scroll_->put_Page(&page);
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

HRESULT CZDiagramView::OnDraw(HDC dc, const RECT& bounds, bool printing) {
  ComPtr<IUnknown> keep_alive(ViewIdentity());
  const int saved = SaveDC(dc);
  SetViewMapping(dc, printing, nullptr, bounds.right - bounds.left, bounds.bottom - bounds.top, false);
  HRESULT hr = S_OK;
  if (HasOption(kOptionArrangePending)) {
    ComPtr<IZGraphicObjects> objects = FrameObjects();
    if (!objects) {
      RestoreDC(dc, saved);
      return E_NOINTERFACE;
    }
    SetOption(kOptionArrangePending, false);
    EndInPlaceEdit();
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
    RECT client{};
    if (HWND window = ViewWindow()) GetClientRect(window, &client);
    UpdateScrollBars(SIZE{client.right, client.bottom}, SIZE{diagram_width_, diagram_height_});
    if (FAILED(arranged)) {
      RestoreDC(dc, saved);
      return arranged;
    }
    LONG status = zlvEventStatusOK;
    FireViewEvent(4, &status);
    if (status != zlvEventStatusOK) {
      constexpr HRESULT kRefreshRefused = static_cast<HRESULT>(0xC040003B);
      CreateZError(ZGetThisModule(), kRefreshRefused, nullptr, S_OK);
      RestoreDC(dc, saved);
      return kRefreshRefused;
    }
  }
  RECT clip{};
  GetClipBox(dc, &clip);
  InflateRect(&clip, 1, 1);
  COLORREF back = 0;
  OleTranslateColor(back_, nullptr, &back);
  HBRUSH brush = CreateSolidBrush(back);
  FillRect(dc, &clip, brush);
  DeleteObject(brush);
  {
    CZDrawContext context(dc, Look());
    hr = DrawObjects(dc, printing);
  }
  RestoreDC(dc, saved);
  return hr;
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

LRESULT CZDiagramView::OnScroll(CZDiagramView&, UINT, WPARAM, LPARAM, BOOL&) { return 0; }

HRESULT CZDiagramView::PrintDiagram() { return E_NOTIMPL; }

HRESULT CZDiagramView::SetUpPage() { return E_NOTIMPL; }

}  // namespace zelvo::zctldgm

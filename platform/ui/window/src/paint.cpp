// Painting into a window's retained image: the invalid area, WM_PAINT contexts, GetDC and
// scrolling.
#include <sys/mman.h>

#include <QPainter>
#include <cstdint>
#include <map>

#include "platform/ui/draw/src/gdi_internal.h"
#include "platform/ui/window/src/window_internal.h"

namespace zelvo::ui {
namespace {

QRect ClientRect(const Window* window) {
  return QRect(QPoint(0, 0), ClientSize(window));
}

QRect ToQRect(const RECT& r) {
  return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

RECT ToRect(const QRect& r) {
  return r.isEmpty() ? RECT{0, 0, 0, 0} : RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

// Contexts handed out by GetDC and BeginPaint, with their windows.
struct WindowDc {
  HWND window;
  bool paint;  // BeginPaint's, which EndPaint frees
};
std::map<HDC, WindowDc>& WindowDcs() {
  static auto* dcs = new std::map<HDC, WindowDc>();
  return *dcs;
}

// Only what a screen can show is kept: the client area from its origin, at most a screen's
// size. Drawing past it is clipped away, as drawing outside a window is.
QSize KeptSize(const Window* window) {
  const QSize screen(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  return ClientSize(window).boundedTo(screen).expandedTo(QSize(1, 1));
}

// A window's image, white. One as large as a huge page or more lies in memory of its own that
// starts at a huge page's boundary, asked to be backed by huge pages: a fresh image is written
// whole at once (filled, then painted), and a large window's then costs a few page faults
// instead of one for every 4 KiB. What is left past the last whole huge page takes small pages,
// so the image takes no more memory than before.
QImage NewSurfaceImage(QSize size) {
  constexpr size_t kHugePage = size_t{2} << 20;
  constexpr size_t kPage = 4096;
  const size_t bytes = size_t(size.width()) * 4 * size_t(size.height());
  if (bytes >= kHugePage) {
    // From a mapping one huge page longer, cut to start at a huge page's boundary.
    const size_t length = (bytes + kPage - 1) & ~(kPage - 1);
    void* mapped =
        mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped != MAP_FAILED) {
      const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
      const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
      if (aligned > start) munmap(mapped, aligned - start);
      const size_t tail = start + length + kHugePage - (aligned + length);
      if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
      auto* data = reinterpret_cast<uchar*>(aligned);
      madvise(data, length, MADV_HUGEPAGE);
      struct Mapping {
        void* data;
        size_t length;
      };
      QImage image(
          data, size.width(), size.height(), size.width() * 4, QImage::Format_RGB32,
          [](void* info) {
            auto* mapping = static_cast<Mapping*>(info);
            munmap(mapping->data, mapping->length);
            delete mapping;
          },
          new Mapping{data, length});
      image.fill(Qt::white);
      return image;
    }
  }
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

void Invalidate(Window* window, const QRegion& area, bool erase) {
  QRegion clipped = area & ClientRect(window);
  if (clipped.isEmpty()) return;
  window->invalid += clipped;
  if (erase) window->erase_pending = true;
}

}  // namespace

void EndSurfacePainting(Window* window) {
  ClaimImage(&window->surface, nullptr);
  ReleaseImage(&window->surface, nullptr);
}

void ShowSurface(Window* window, const QRect& area) {
  if (window->widget && !area.isEmpty()) window->widget->update(area.translated(ClientOffset(window)));
}

void ResizeSurface(Window* window) {
  window->invalid &= ClientRect(window);
  // An image not made yet is made at the size of its first use.
  if (window->surface.isNull()) return;
  QSize size = KeptSize(window);
  if (window->surface.size() == size) return;
  EndSurfacePainting(window);
  QImage image = NewSurfaceImage(size);
  QPainter painter(&image);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(0, 0, window->surface);
  painter.end();
  window->surface = std::move(image);
}

QImage& Surface(Window* window) {
  if (window->surface.isNull()) {
    window->surface = NewSurfaceImage(KeptSize(window));
  }
  return window->surface;
}

}  // namespace zelvo::ui

using namespace zelvo::ui;

BOOL InvalidateRect(HWND handle, const RECT* rect, BOOL erase) {
  Window* window = LookupWindow(handle);
  if (!window) return FALSE;
  Invalidate(window, rect ? QRegion(ToQRect(*rect)) : QRegion(ClientRect(window)), erase);
  return TRUE;
}

BOOL InvalidateRgn(HWND handle, HRGN region, BOOL erase) {
  Window* window = LookupWindow(handle);
  if (!window) return FALSE;
  if (!region) return InvalidateRect(handle, nullptr, erase);
  auto* found = Lookup<RegionObject>(region, OBJ_REGION);
  if (!found) return FALSE;
  Invalidate(window, found->region, erase);
  return TRUE;
}

BOOL ValidateRect(HWND handle, const RECT* rect) {
  Window* window = LookupWindow(handle);
  if (!window) return FALSE;
  if (rect) {
    window->invalid -= ToQRect(*rect);
  } else {
    window->invalid = QRegion();
  }
  if (window->invalid.isEmpty()) window->erase_pending = false;
  return TRUE;
}

BOOL RedrawWindow(HWND handle, const RECT* rect, HRGN region, UINT flags) {
  Window* window = LookupWindow(handle);
  if (!window) return FALSE;
  QRegion area = ClientRect(window);
  if (region) {
    auto* found = Lookup<RegionObject>(region, OBJ_REGION);
    if (!found) return FALSE;
    area = found->region;
  } else if (rect) {
    area = ToQRect(*rect);
  }
  if (flags & RDW_INVALIDATE) Invalidate(window, area, (flags & RDW_ERASE) != 0);
  if (flags & RDW_VALIDATE) window->invalid -= area;
  if (flags & RDW_NOERASE) window->erase_pending = false;
  if (flags & RDW_ALLCHILDREN) {
    for (HWND child : std::vector<HWND>(window->children)) {
      Window* c = LookupWindow(child);
      if (!c) continue;
      QRegion part = area.translated(-c->rect.topLeft() - ClientOffset(c)) & ClientRect(c);
      if (part.isEmpty()) continue;
      HRGN child_region = CreateRectRgn(0, 0, 0, 0);
      Lookup<RegionObject>(child_region, OBJ_REGION)->region = part;
      RedrawWindow(child, nullptr, child_region, flags & ~RDW_UPDATENOW);
      DeleteObject(child_region);
    }
  }
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) {
    UpdateWindow(handle);
    if (flags & RDW_ALLCHILDREN) {
      std::vector<HWND> all;
      EnumChildWindows(
          handle,
          [](HWND child, LPARAM data) {
            reinterpret_cast<std::vector<HWND>*>(data)->push_back(child);
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&all));
      for (HWND child : all) UpdateWindow(child);
    }
  }
  return TRUE;
}

BOOL UpdateWindow(HWND handle) {
  Window* window = LookupWindow(handle);
  if (!window) return FALSE;
  if (!window->invalid.isEmpty() && IsWindowVisible(handle)) SendMessageW(handle, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL GetUpdateRect(HWND handle, RECT* rect, BOOL) {
  Window* window = LookupWindow(handle);
  if (!window) return FALSE;
  if (rect) *rect = ToRect(window->invalid.boundingRect());
  return !window->invalid.isEmpty();
}

HDC BeginPaint(HWND handle, PAINTSTRUCT* paint) {
  Window* window = LookupWindow(handle);
  if (!window || !paint) return nullptr;
  HideCaretForPaint(handle, true);
  QRegion area = window->invalid & ClientRect(window);
  bool erase = window->erase_pending;
  window->invalid = QRegion();
  window->erase_pending = false;
  *paint = PAINTSTRUCT{};
  paint->rcPaint = ToRect(area.boundingRect());
  paint->hdc = CreateSurfaceDC(&Surface(window), QPoint(0, 0), area);
  if (paint->hdc) WindowDcs()[paint->hdc] = WindowDc{handle, true};
  if (erase) paint->fErase = !SendMessageW(handle, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0);
  return paint->hdc;
}

BOOL EndPaint(HWND handle, const PAINTSTRUCT* paint) {
  if (!paint) return FALSE;
  // Only what the paint drew changed; the rest of the image is on the screen already.
  const QRect drawn = SurfaceDrawnArea(paint->hdc);
  WindowDcs().erase(paint->hdc);
  DeleteDC(paint->hdc);
  Window* window = LookupWindow(handle);
  if (!window) return TRUE;
  ShowSurface(window, drawn);
  HideCaretForPaint(handle, false);
  return TRUE;
}

HDC GetDC(HWND handle) {
  Window* window = LookupWindow(handle);
  if (!window) return nullptr;
  HDC dc = CreateSurfaceDC(&Surface(window), QPoint(0, 0), QRegion(ClientRect(window)));
  if (dc) WindowDcs()[dc] = WindowDc{handle, false};
  return dc;
}

HDC GetWindowDC(HWND handle) {
  return GetDC(handle);
}

int ReleaseDC(HWND handle, HDC dc) {
  auto& dcs = WindowDcs();
  auto found = dcs.find(dc);
  if (found == dcs.end() || found->second.window != handle || found->second.paint) return 0;
  dcs.erase(found);
  const QRect drawn = SurfaceDrawnArea(dc);
  DeleteDC(dc);
  if (Window* window = LookupWindow(handle)) ShowSurface(window, drawn & ClientRect(window));
  return 1;
}

HWND WindowFromDC(HDC dc) {
  auto found = WindowDcs().find(dc);
  return found != WindowDcs().end() && IsWindow(found->second.window) ? found->second.window : nullptr;
}

int ScrollWindowEx(HWND handle, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update,
                   RECT* rect_update, UINT flags) {
  Window* window = LookupWindow(handle);
  if (!window) return RGN_ERROR;
  QRect client = ClientRect(window);
  QRect source = scroll ? ToQRect(*scroll) & client : client;
  QRect limit = clip ? ToQRect(*clip) & client : client;
  QPoint delta(dx, dy);
  QRect moved = source.translated(delta) & limit;
  QRegion uncovered = QRegion(source & limit) - moved;
  // Only the kept part of the image has pixels to move; what would come from past it into the
  // kept part is painted anew, as an uncovered part is.
  const QRect kept = Surface(window).rect();
  const QRect copied = source & kept;
  uncovered += ((QRegion(source) - kept).translated(delta) & moved & kept);
  if (!moved.isEmpty() && !copied.isEmpty()) {
    EndSurfacePainting(window);
    QImage pixels = window->surface.copy(copied);
    QPainter painter(&window->surface);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setClipRect(moved & kept);
    painter.drawImage(copied.topLeft() + delta, pixels);
  }
  // The invalid area inside the scrolled rectangle moves with the pixels.
  QRegion inside = window->invalid & source;
  window->invalid = (window->invalid - source) + (inside.translated(delta) & limit);
  if (flags & SW_SCROLLCHILDREN) {
    for (HWND child : std::vector<HWND>(window->children)) {
      Window* c = LookupWindow(child);
      if (c && c->rect.intersects(source))
        SetWindowPos(child, nullptr, c->rect.x() + dx, c->rect.y() + dy, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  if (update) {
    if (auto* region = Lookup<RegionObject>(update, OBJ_REGION)) region->region = uncovered;
  }
  if (rect_update) *rect_update = ToRect(uncovered.boundingRect());
  if (flags & SW_INVALIDATE) Invalidate(window, uncovered, (flags & SW_ERASE) != 0);
  ShowSurface(window, client);
  if (uncovered.isEmpty()) return NULLREGION;
  return uncovered.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

BOOL SaveWindowImagePng(HWND handle, const char* path) {
  Window* window = LookupWindow(handle);
  if (!window || !path) return FALSE;
  EndSurfacePainting(window);
  return Surface(window).save(QString::fromUtf8(path), "PNG");
}

COLORREF GetWindowPixel(HWND handle, int x, int y) {
  Window* window = LookupWindow(handle);
  if (!window || !Surface(window).valid(x, y)) return CLR_INVALID;
  EndSurfacePainting(window);
  return ToColorRef(window->surface.pixel(x, y));
}

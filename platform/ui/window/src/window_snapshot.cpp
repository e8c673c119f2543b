// What the screen shows of a window, for tests that look at controls and at what reaches the
// screen.
#include <QImage>
#include <QPixmap>

#include "platform/ui/draw/src/gdi_internal.h"
#include "platform/ui/window/src/window_internal.h"

namespace zelvo::ui {
namespace {

struct RepaintWatch {
  ScreenRepaintWatcher watcher = nullptr;
  void* data = nullptr;
};

RepaintWatch& Watch() {
  static RepaintWatch watch;
  return watch;
}

}  // namespace

// The watcher gets the area as a GDI region that lives only for the length of its call, so it must
// copy what it wants to keep.
void ReportScreenRepaint(HWND window, const QRegion& area) {
  // A copy keeps the function and its data paired even if the watcher registers another one while
  // it runs.
  const RepaintWatch watch = Watch();
  if (!watch.watcher) return;
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  if (auto* found = Lookup<RegionObject>(region, OBJ_REGION)) found->region = area;
  watch.watcher(window, region, watch.data);
  DeleteObject(region);
}

}  // namespace zelvo::ui

using namespace zelvo::ui;

// One watcher serves the whole process: a new one replaces the last, and null stops the reports.
void WatchScreenRepaints(ScreenRepaintWatcher watcher, void* data) {
  Watch() = RepaintWatch{watcher, data};
}

BOOL SaveWindowScreenPng(HWND handle, const char* path) {
  Window* window = LookupWindow(handle);
  if (!window || !window->widget || !path) return FALSE;
  return window->widget->grab().toImage().save(QString::fromUtf8(path), "PNG") ? TRUE : FALSE;
}

// The point counts from the widget's corner, frame included, so in a widget 100 wide x runs from 0
// to 99.
COLORREF GetWindowScreenPixel(HWND handle, int x, int y) {
  Window* window = LookupWindow(handle);
  if (!window || !window->widget || x < 0 || y < 0 || x >= window->widget->width() ||
      y >= window->widget->height())
    return CLR_INVALID;
  QImage shown = window->widget->grab(QRect(x, y, 1, 1)).toImage();
  if (shown.isNull()) return CLR_INVALID;
  QRgb pixel = shown.pixel(0, 0);
  return RGB(qRed(pixel), qGreen(pixel), qBlue(pixel));
}

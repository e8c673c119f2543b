// What the screen shows of a window, for tests that look at controls.
#include <QImage>
#include <QPixmap>

#include "platform/ui/window/src/window_internal.h"

using namespace zelvo::ui;

BOOL SaveWindowScreenPng(HWND handle, const char* path) {
  Window* window = LookupWindow(handle);
  if (!window || !window->widget || !path) return FALSE;
  return window->widget->grab().toImage().save(QString::fromUtf8(path), "PNG") ? TRUE : FALSE;
}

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

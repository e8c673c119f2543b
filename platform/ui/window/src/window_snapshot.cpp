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

#include "platform/ui/controls/src/common_internal.h"

#include "platform/ui/draw/src/gdi_internal.h"
#include "platform/ui/draw/src/icons_internal.h"

namespace zelvo::ui {

QVariant ImageListPixmap(HIMAGELIST list, int index) {
  if (!list || index < 0) return {};
  QImage image = ImageListImage(list, index);
  if (image.isNull()) return {};
  return QPixmap::fromImage(image);
}

QImage PaintOwnerDrawn(HWND control, QSize size, QColor background, DRAWITEMSTRUCT draw) {
  QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  image.fill(background);
  HDC dc = CreateSurfaceDC(&image, QPoint(0, 0), QRegion(image.rect()));
  if (!dc) return image;
  if (HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0))) SelectObject(dc, font);
  draw.hwndItem = control;
  draw.hDC = dc;
  draw.rcItem = RECT{0, 0, size.width(), size.height()};
  int saved = SaveDC(dc);
  SendMessageW(GetParent(control), WM_DRAWITEM, draw.CtlID, reinterpret_cast<LPARAM>(&draw));
  RestoreDC(dc, saved);
  DeleteDC(dc);
  return image;
}

}  // namespace zelvo::ui

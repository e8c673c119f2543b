/*
 * Paints a row of 16 by 15 cells into a new bitmap through a temporary memory context, each a grey
 * ground with a coloured square inset.
 */
#include "platform/ui/testing/image_strip.h"

namespace zelvo::ui::testing {

HBITMAP MakeImageStrip(const COLORREF* colours, int count) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(nullptr, count * 16, 15);
  HGDIOBJ old = SelectObject(dc, bitmap);
  HBRUSH grey = CreateSolidBrush(RGB(192, 192, 192));
  RECT all{0, 0, count * 16, 15};
  FillRect(dc, &all, grey);
  DeleteObject(grey);
  for (int i = 0; i < count; ++i) {
    HBRUSH brush = CreateSolidBrush(colours[i]);
    // Image 1 covers x 18 to 29 and y 2 to 12.
    RECT square{i * 16 + 2, 2, i * 16 + 14, 13};
    FillRect(dc, &square, brush);
    DeleteObject(brush);
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  return bitmap;
}

}  // namespace zelvo::ui::testing

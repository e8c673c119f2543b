/*
 * Draws one diagram node with plain GDI calls and works out the nodes of a test grid from their
 * index alone. Drawing goes from back to front: shadow, box, icon and label, then the expander and
 * its dotted line. Each call makes its own pens, brushes and image list and deletes them before it
 * returns.
 */
#include "platform/ui/testing/sample_frame.h"

namespace {

constexpr COLORREF kFill = RGB(255, 255, 225);
constexpr COLORREF kLine = RGB(0, 0, 128);
constexpr COLORREF kShadow = RGB(128, 128, 128);

}  // namespace

void DrawSampleNode(HDC dc, const SampleNode& node, HFONT font) {
  const RECT& r = node.rect;
  if (RectVisible(dc, &r)) {
    // Box and shadow: the box leaves 5 at the right and 4 at the bottom for the shadow.
    const RECT box{r.left, r.top, r.right - 5, r.bottom - 4};
    const int corner = (box.right - box.left) / 10;
    HBRUSH shadow = CreateSolidBrush(kShadow);
    // These two keep the caller's pen and brush. The later SelectObject results are dropped, as
    // they are this function's own objects, and the caller's go back before the deletes, since a
    // selected object must not be deleted.
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
    HGDIOBJ old_brush = SelectObject(dc, shadow);
    RoundRect(dc, box.left + 5, box.top + 4, box.right + 5, box.bottom + 4, corner, corner);
    // Width 0 gives a line one device pixel wide under any mapping, so the outline does not
    // thicken when a page is scaled.
    HPEN pen = CreatePen(PS_SOLID, 0, kLine);
    HBRUSH fill = CreateSolidBrush(node.selected ? RGB(0, 0, 30) : kFill);
    SelectObject(dc, pen);
    SelectObject(dc, fill);
    RoundRect(dc, box.left, box.top, box.right, box.bottom, corner, corner);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(fill);
    DeleteObject(pen);
    DeleteObject(shadow);

    // The icon through an image list of its own, made and destroyed at each drawing.
    const int icon_x = box.left + 4;
    // Centres the icon in the box, not in the whole node: with top 10 and bottom 60 the box is 46
    // high and the icon starts at 25.
    const int icon_y = box.top + (box.bottom - box.top - 16) / 2;
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 0);
    ImageList_AddIcon(list, node.icon);
    ImageList_DrawEx(list, 0, dc, icon_x, icon_y, 16, 16, CLR_NONE, CLR_DEFAULT,
                     node.selected ? ILD_BLEND50 : ILD_NORMAL);
    ImageList_Destroy(list);

    // The label, wrapped at words, cut with an ellipsis.
    RECT text{icon_x + 18, box.top + 2, box.right - 2, box.bottom - 2};
    HGDIOBJ old_font = SelectObject(dc, font);
    const int old_mode = SetBkMode(dc, TRANSPARENT);
    const COLORREF old_color = SetTextColor(dc, node.selected ? RGB(255, 255, 255) : RGB(0, 0, 0));
    DrawText(dc, node.label, -1, &text, DT_WORDBREAK | DT_END_ELLIPSIS | DT_EXTERNALLEADING);
    SetTextColor(dc, old_color);
    SetBkMode(dc, old_mode);
    SelectObject(dc, old_font);
  }

  // The expander on the right edge, and its dotted line to the next column.
  const int x = r.right + 6;
  const int y = r.top + (r.bottom - r.top) / 2;
  // A square of 9 by 9 around the middle: a node from 10,10 to 110,60 gives x 116 and y 35, so 112
  // to 121 by 31 to 40.
  const RECT expander{x - 4, y - 4, x + 5, y + 5};
  if (RectVisible(dc, &expander)) {
    HPEN pen = CreatePen(PS_SOLID, 0, kLine);
    HGDIOBJ old_pen = SelectObject(dc, pen);
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    Rectangle(dc, expander.left, expander.top, expander.right, expander.bottom);
    MoveToEx(dc, expander.left + 2, expander.top + 4, nullptr);
    // LineTo leaves out its end point, so the bar covers offsets 2 to 6, centred on 4. The upright
    // below makes the minus a plus for a collapsed node.
    LineTo(dc, expander.left + 7, expander.top + 4);
    if (node.collapsed) {
      MoveToEx(dc, expander.left + 4, expander.top + 2, nullptr);
      LineTo(dc, expander.left + 4, expander.top + 7);
    }
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
  }
  LOGBRUSH brush{BS_SOLID, kLine, 0};
  // PS_ALTERNATE sets every other pixel and works only with cosmetic pens, whose width must be 1.
  HPEN dotted = ExtCreatePen(PS_COSMETIC | PS_ALTERNATE, 1, &brush, 0, nullptr);
  HGDIOBJ old_pen = SelectObject(dc, dotted);
  MoveToEx(dc, expander.right, expander.top + 4, nullptr);
  LineTo(dc, expander.right + 20, expander.top + 4);
  SelectObject(dc, old_pen);
  DeleteObject(dotted);
}

SampleNode SampleNodeAt(int index, int columns, HICON icon) {
  static const char16_t* const kLabels[] = {
      u"Proceso de compras",
      u"Aprobación del gerente de área con firma",
      u"Carpeta",
      u"Documento de requisitos del sistema de facturación electrónica",
  };
  // The number of columns must not be 0. With 4 columns, index 5 is column 1, row 1, so its
  // rectangle starts at 140,80; it takes the second label and is neither collapsed nor selected.
  const int column = index % columns;
  const int row = index / columns;
  const LONG left = 10 + column * 130;
  const LONG top = 10 + row * 70;
  return SampleNode{{left, top, left + 100, top + 50}, kLabels[index % 4], icon, index % 3 == 0, index % 7 == 0};
}

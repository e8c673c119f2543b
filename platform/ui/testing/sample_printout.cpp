/*
 * Cuts a picture into pages of whole grid cells and prints them, or paints them one after another
 * on the same memory context. The page layout is worked out in device pixels first; then each
 * column band is walked from top to bottom. Every page draws the whole picture, and the clip
 * region and the shifted origin pick the part that shows. Header and footer follow once the
 * mapping is restored, because their rectangles are in device pixels.
 */
#include "platform/ui/testing/sample_printout.h"

#include <string>

#include "platform/ui/testing/sample_frame.h"

namespace {

constexpr COLORREF kGrey = RGB(128, 128, 128);

// Hundredths of a millimetre to device pixels.
int ToPixels(LONG hundredths_of_mm, int dpi) {
  // An inch has 2540 hundredths of a millimetre: 1000 of them at 300 dpi make 118 pixels.
  return MulDiv(hundredths_of_mm, dpi, 2540);
}

void DrawHeaderAndFooter(HDC dc, const RECT& header, const RECT& footer, const char16_t* name, int page) {
  HFONT font = CreateFontW(header.bottom - header.top, 0, 0, 0, FW_DONTCARE, 0, 0, 0, ANSI_CHARSET, 0, 0,
                           PROOF_QUALITY, FIXED_PITCH, u"Courier");
  HPEN pen = CreatePen(PS_SOLID, 1, kGrey);
  HGDIOBJ old_font = SelectObject(dc, font);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  SetTextColor(dc, kGrey);
  SetBkMode(dc, TRANSPARENT);
  RECT text = header;
  DrawTextW(dc, name, -1, &text, DT_SINGLELINE | DT_BOTTOM | DT_LEFT);
  MoveToEx(dc, header.left, header.bottom, nullptr);
  LineTo(dc, header.right, header.bottom);
  const std::u16string number = u"Página #" + [page] {
    std::u16string digits;
    // Decimal digits are ASCII, so widening them one by one gives valid UTF-16.
    for (char c : std::to_string(page)) digits.push_back(static_cast<char16_t>(c));
    return digits;
  }();
  text = footer;
  DrawTextW(dc, number.c_str(), -1, &text, DT_SINGLELINE | DT_BOTTOM | DT_CENTER);
  MoveToEx(dc, footer.left, footer.top, nullptr);
  LineTo(dc, footer.right, footer.top);
  SelectObject(dc, old_pen);
  SelectObject(dc, old_font);
  DeleteObject(pen);
  DeleteObject(font);
}

}  // namespace

int PrintSamplePicture(HDC dc, int dpi_x, int dpi_y, const RECT& margins, const SamplePicture& picture,
                       const char16_t* name, const std::function<void(int page)>& page_done) {
  const bool printer = GetDeviceCaps(dc, TECHNOLOGY) == DT_RASPRINTER;
  const int left = ToPixels(margins.left, dpi_x);
  const int right = ToPixels(margins.right, dpi_x);
  const int top = ToPixels(margins.top, dpi_y);
  const int bottom = ToPixels(margins.bottom, dpi_y);
  const int page_width = GetDeviceCaps(dc, HORZRES);
  const int page_height = GetDeviceCaps(dc, VERTRES);
  // An eighth of an inch, 38 pixels at 300 dpi; the header has the same height.
  const int footer = MulDiv(12, dpi_y, 96);
  const int printable_width = page_width - left - right;
  // The four heights are the header, a gap below it, a gap above the footer, and the footer.
  const int printable_height = page_height - top - bottom - 4 * footer;
  const int cell_width = MulDiv(picture.cell.cx, dpi_x, 96);
  const int cell_height = MulDiv(picture.cell.cy, dpi_y, 96);
  // Guards the divisions below against a cell that rounds to 0 pixels.
  if (cell_width < 1 || cell_height < 1) return 0;
  const int columns = printable_width / cell_width;
  const int rows = printable_height / cell_height;
  // Without one whole cell the bands would not move on.
  if (columns < 1 || rows < 1) return 0;
  // The step from page to page is whole cells, not the printable width: 700 pixels with cells of
  // 130 hold 5 columns, so the next band starts at 650 and no cell is split.
  const int used_width = columns * cell_width;
  const int used_height = rows * cell_height;
  const int width = MulDiv(picture.width, dpi_x, 96);
  const int height = MulDiv(picture.height, dpi_y, 96);

  DOCINFOW info{sizeof(DOCINFOW), name, nullptr, nullptr, 0};
  if (printer && StartDocW(dc, &info) <= 0) return -1;
  int pages = 0;
  for (int x = 0; x < width; x += used_width) {
    for (int y = 0; y < height; y += used_height) {
      ++pages;
      if (printer && StartPage(dc) <= 0) {
        AbortDoc(dc);
        return -1;
      }
      // Saves the clip and mapping, so that each page starts from the caller's state and the
      // header is not clipped away.
      const int saved = SaveDC(dc);
      if (!printer) {
        RECT all{0, 0, page_width, page_height};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      }
      const POINT origin{left, top + 2 * footer};
      HRGN clip = CreateRectRgn(origin.x, origin.y, origin.x + used_width, origin.y + used_height);
      SelectClipRgn(dc, clip);
      // SelectClipRgn works on a copy of the region, so it can be deleted at once.
      DeleteObject(clip);
      // The extents take effect only in a scalable mode, so the mode comes first; in the isotropic
      // one the window extent must also precede the viewport's.
      SetMapMode(dc, MM_ISOTROPIC);
      SetWindowExtEx(dc, 100, 100, nullptr);
      SetViewportExtEx(dc, 100 * dpi_x / 96, 100 * dpi_y / 96, nullptr);
      // Moves the page's own part under the clip: with x 650 and the origin at 100 the viewport
      // origin is -550, so picture pixel 650 lands at 100.
      SetViewportOrgEx(dc, origin.x - x, origin.y - y, nullptr);
      picture.draw(dc);
      RestoreDC(dc, saved);
      DrawHeaderAndFooter(
          dc, RECT{left, top, left + printable_width, top + footer},
          RECT{left, page_height - bottom - footer, left + printable_width, page_height - bottom}, name,
          pages);
      if (printer && EndPage(dc) <= 0) {
        AbortDoc(dc);
        return -1;
      }
      // On a memory context this is the moment to copy the page, as the next one is painted over
      // it.
      if (page_done) page_done(pages);
    }
  }
  if (printer && EndDoc(dc) <= 0) return -1;
  return pages;
}

SamplePicture SampleNodePicture(int count, int columns, HFONT font, HICON icon) {
  // Rounds up, so a part-filled last row counts: 10 nodes in 4 columns make 3 rows and a height of
  // 220. The 130 by 70 pitch must stay equal to that of SampleNodeAt.
  const int rows = (count + columns - 1) / columns;
  return SamplePicture{10 + columns * 130, 10 + rows * 70, SIZE{130, 70},
                       [count, columns, font, icon](HDC dc) {
                         for (int i = 0; i < count; ++i)
                           DrawSampleNode(dc, SampleNodeAt(i, columns, icon), font);
                       }};
}

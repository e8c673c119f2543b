/*
 * Drawing goes to an off-screen bitmap that starts filled with one background colour. Reading back
 * compares pixels with that colour, so anything painted in the background colour counts as
 * untouched. Rows and Marked both scan row by row, left to right, through Pixel. The canvas owns
 * its context and bitmap until it is destroyed.
 */
#include "platform/ui/draw/tests/pixel_helpers.h"

#include "platform/ui/testing/ui_test_env.h"

MemoryCanvas::MemoryCanvas(int width, int height, COLORREF background)
    : width_(width), height_(height), background_(background) {
  dc_ = CreateCompatibleDC(nullptr);
  bitmap_ = CreateCompatibleBitmap(dc_, width, height);
  old_bitmap_ = SelectObject(dc_, bitmap_);
  HBRUSH brush = CreateSolidBrush(background);
  RECT all{0, 0, width, height};
  FillRect(dc_, &all, brush);
  DeleteObject(brush);
}

MemoryCanvas::~MemoryCanvas() {
  // The bitmap must leave the context first, since GDI does not delete a bitmap that is still
  // selected.
  SelectObject(dc_, old_bitmap_);
  DeleteObject(bitmap_);
  DeleteDC(dc_);
}

std::vector<std::string> MemoryCanvas::Rows() const {
  std::vector<std::string> rows;
  for (int y = 0; y < height_; ++y) {
    std::string row;
    for (int x = 0; x < width_; ++x) row += Pixel(x, y) == background_ ? '.' : '#';
    rows.push_back(row);
  }
  return rows;
}

std::vector<POINT> MemoryCanvas::Marked() const {
  std::vector<POINT> points;
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      if (Pixel(x, y) != background_) points.push_back(POINT{x, y});
    }
  }
  return points;
}

COLORREF MemoryCanvas::Pixel(int x, int y) const {
  // Read in device pixels whatever mapping and clipping a test left on the context.
  POINT p{x, y};
  // The saved state comes back below, so a test can read pixels between two drawing calls.
  int saved = SaveDC(dc_);
  SetMapMode(dc_, MM_TEXT);
  SetViewportOrgEx(dc_, 0, 0, nullptr);
  SetWindowOrgEx(dc_, 0, 0, nullptr);
  SelectClipRgn(dc_, nullptr);
  COLORREF color = GetPixel(dc_, p.x, p.y);
  RestoreDC(dc_, saved);
  return color;
}

std::string MemoryCanvas::SavePng(const std::string& name) const {
  const std::string path = UiTestOutputDir() + "/" + name + ".png";
  SaveBitmapPng(bitmap_, path.c_str());
  return path;
}

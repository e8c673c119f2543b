// Pixel tables for drawing tests: a memory context over a white bitmap and its pixels as rows
// of characters ("#" drawn, "." untouched), so an expected picture reads as the picture.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/gdi.h"

class MemoryCanvas {
 public:
  MemoryCanvas(int width, int height, COLORREF background = RGB(255, 255, 255));
  ~MemoryCanvas();
  MemoryCanvas(const MemoryCanvas&) = delete;
  MemoryCanvas& operator=(const MemoryCanvas&) = delete;

  HDC dc() const { return dc_; }
  /// Rows of "#" for pixels that differ from the background and "." for the others.
  std::vector<std::string> Rows() const;
  /// The points that differ from the background.
  std::vector<POINT> Marked() const;
  COLORREF Pixel(int x, int y) const;
  /// Writes the bitmap as a PNG under the test output folder; answers the path.
  std::string SavePng(const std::string& name) const;

 private:
  int width_;
  int height_;
  COLORREF background_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_bitmap_;
};

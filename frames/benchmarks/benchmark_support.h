// What the ZGRAPHIC benchmarks share: timing one run of a piece of work, and writing the
// corner of a context's picture as a PNG to compare a subject with its floor by eye.
#pragma once

#include <chrono>
#include <string>

#include "platform/ui/gdi.h"

namespace zgraphic_benchmark {

/// How long f takes, in seconds.
template <class F>
double Seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// Writes the top-left width x height of what the context dc shows to path as a PNG.
inline void SaveCorner(HDC dc, int width, int height, const std::string& path) {
  HDC corner = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(corner, width, height);
  HGDIOBJ old = SelectObject(corner, bitmap);
  BitBlt(corner, 0, 0, width, height, dc, 0, 0, SRCCOPY);
  SelectObject(corner, old);
  SaveBitmapPng(bitmap, path.c_str());
  DeleteObject(bitmap);
  DeleteDC(corner);
}

}  // namespace zgraphic_benchmark

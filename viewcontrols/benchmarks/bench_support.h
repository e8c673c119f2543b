// What the benchmarks of the kinds of view share with the view base's: a host window. The
// program's session (view_benchmark.cpp) registers the libraries the views create before any
// benchmark runs.
#pragma once

#include "platform/ui/window.h"

namespace zctldgm_bench {

/// A visible top-level window of width x height with the default window procedure.
inline HWND MakeHost(int width, int height) {
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.lpszClassName = u"ZctldgmBenchHost";
    return RegisterClassExW(&window_class) != 0;
  }();
  if (!registered) return nullptr;
  return CreateWindowExW(0, u"ZctldgmBenchHost", u"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, width,
                         height, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace zctldgm_bench

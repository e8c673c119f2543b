// Pixel comparisons for tests that check a drawing against one made earlier: an area of a
// window's image set beside a reference PNG file.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/window.h"

namespace zelvo::ui::testing {

/// Writes the area (client pixels) of the window's image to actual_png and answers how many of
/// its pixels differ from the reference PNG's; -1 when the window or the reference cannot be
/// read, or the reference's size is not the area's.
int CountPixelsDifferingFromPng(HWND window, const RECT& area, const std::string& reference_png,
                                const std::string& actual_png);

/// What the screen shows of the window, pixel by pixel, row by row (empty when it cannot be
/// read): two pictures of a window compare as these.
std::vector<COLORREF> WindowScreenPixels(HWND window);

}  // namespace zelvo::ui::testing

// Pixel comparisons for tests that check a drawing against one made earlier: an area of a
// window's image set beside a reference PNG file; and what a picture shows of a push button.
#pragma once

#include <QImage>
#include <QRect>
#include <ostream>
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

/// What the screen shows of the window, as WindowScreenPixels reads it (a null image when it
/// cannot be read).
QImage WindowScreenImage(HWND window);

/// What a picture shows of a push button at a place in it: the dotted focus rectangle (a long
/// run of pixels alternating dark and light along one row) and the default border (pixels in the
/// highlight's hue around the face).
struct PushButtonLook {
  bool dotted = false;
  bool default_border = false;
  bool operator==(const PushButtonLook&) const = default;
};
PushButtonLook LookOfPushButton(const QImage& picture, const QRect& button);
std::ostream& operator<<(std::ostream& out, const PushButtonLook& look);

}  // namespace zelvo::ui::testing

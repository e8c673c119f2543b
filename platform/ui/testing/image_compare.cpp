/*
 * Turns a window's picture into something a test can check: a count of pixels that differ from a
 * reference PNG, a list of colours, or the look of a push button. Window pictures pass through a
 * temporary PNG in the test output folder, read back and then removed. The button check works on a
 * picture the caller already holds.
 */
#include "platform/ui/testing/image_compare.h"

#include <unistd.h>

#include <QImage>
#include <QString>
#include <algorithm>
#include <cstdio>

#include "platform/ui/testing/ui_test_env.h"

namespace zelvo::ui::testing {

// Answers -1 when nothing can be compared: the capture failed, the reference cannot be read, or
// the sizes differ.
int CountPixelsDifferingFromPng(HWND window, const RECT& area, const std::string& reference_png,
                                const std::string& actual_png) {
  // The window's whole image goes through a file of its own: the layer hands its image out only
  // as a PNG.
  const std::string whole = UiTestOutputDir() + "/compare-whole-window.png";
  if (!SaveWindowImagePng(window, whole.c_str())) return -1;
  const QImage image(QString::fromStdString(whole));
  std::remove(whole.c_str());
  if (image.isNull()) return -1;
  const QImage actual = image.copy(area.left, area.top, area.right - area.left, area.bottom - area.top)
                            .convertToFormat(QImage::Format_ARGB32);
  // Saved before the reference is loaded, so a missing or wrongly sized reference still leaves the
  // actual picture to look at.
  actual.save(QString::fromStdString(actual_png), "PNG");
  const QImage reference = QImage(QString::fromStdString(reference_png)).convertToFormat(QImage::Format_ARGB32);
  if (reference.isNull() || reference.size() != actual.size()) return -1;
  int differing = 0;
  for (int y = 0; y < actual.height(); ++y) {
    const auto* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
    const auto* r = reinterpret_cast<const QRgb*>(reference.constScanLine(y));
    // No tolerance: one step in one channel, alpha included, counts the pixel.
    for (int x = 0; x < actual.width(); ++x) differing += a[x] != r[x];
  }
  return differing;
}

QImage WindowScreenImage(HWND window) {
  // Through a file of the process's own, as above: test programs may run side by side.
  const std::string file = UiTestOutputDir() + "/screen-pixels-" + std::to_string(getpid()) + ".png";
  if (!SaveWindowScreenPng(window, file.c_str())) return {};
  QImage image = QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32);
  std::remove(file.c_str());
  return image;
}

// Rows follow from the top, so pixel (x, y) is at y * width + x; empty when the capture fails.
std::vector<COLORREF> WindowScreenPixels(HWND window) {
  const QImage image = WindowScreenImage(window);
  std::vector<COLORREF> pixels;
  pixels.reserve(static_cast<size_t>(image.width()) * static_cast<size_t>(image.height()));
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      pixels.push_back(RGB(qRed(line[x]), qGreen(line[x]), qBlue(line[x])));
  }
  return pixels;
}

PushButtonLook LookOfPushButton(const QImage& picture, const QRect& button) {
  // A little around the button: the default border may be drawn on its edge.
  const QRect area = button.adjusted(-2, -2, 2, 2) & picture.rect();
  PushButtonLook look;
  if (area.isEmpty()) return look;
  auto dark = [&](int x, int y) { return qGray(picture.pixel(x, y)) < 110; };
  int longest = 0, bluish = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    int run = 0;
    for (int x = area.left() + 1; x <= area.right(); ++x) {
      // Counts successive changes between dark and light: dark, light, dark, dark gives 1, 2, 0,
      // and a solid line stays at 0.
      run = dark(x, y) != dark(x - 1, y) ? run + 1 : 0;
      longest = std::max(longest, run);
      const QRgb c = picture.pixel(x, y);
      bluish += qBlue(c) > qRed(c) + 60;
    }
  }
  // A button 80 wide needs 40 changes in a row on one line; the border needs 80 bluish pixels over
  // the whole area.
  look.dotted = longest >= button.width() / 2;
  look.default_border = bluish >= button.width();
  return look;
}

std::ostream& operator<<(std::ostream& out, const PushButtonLook& look) {
  return out << "{dotted " << look.dotted << ", default border " << look.default_border << "}";
}

}  // namespace zelvo::ui::testing

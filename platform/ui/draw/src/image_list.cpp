// Image lists: equal-sized images drawn by index, plain or blended.
#include <QPainter>
#include <vector>

#include "platform/ui/draw/src/gdi_internal.h"
#include "platform/ui/draw/src/icons_internal.h"
#include "platform/ui/draw/src/live_set.h"

using namespace zelvo::ui;

namespace {

// Keeps equal-sized images in lists addressed by handle and draws them by index. A list starts
// empty with a fixed cell size; ImageList_Add cuts cells from a bitmap strip and
// ImageList_ReplaceIcon takes one from an icon, and both store premultiplied ARGB at the cell
// size. Calls that take a list resolve its handle through one shared live set, so a destroyed list
// gives a failure value. ImageList_Draw hands over to ImageList_DrawEx, which adapts a copy of the
// image, fills the background and then paints.
constexpr int kMaxImages = 1 << 16;

struct ImageList {
  int cx = 0;
  int cy = 0;
  // CLR_NONE means no fill: drawing with the default background leaves what is behind transparent
  // pixels.
  COLORREF background = CLR_NONE;
  std::vector<QImage> images;  // Format_ARGB32_Premultiplied, cx x cy
};

// Allocated once and not destroyed at exit, so a static destructor that still releases a list
// finds the table intact.
LiveSet<ImageList>& Lists() {
  static auto* table = new LiveSet<ImageList>();
  return *table;
}

// The set's lock covers the lookup alone, so the caller must keep the list from being destroyed
// while it uses the pointer.
ImageList* LookupList(HIMAGELIST list) {
  return Lists().Find(list);
}

// Mixes every pixel's colour with the foreground colour by amount (0 .. 256), keeping alpha.
QImage Blend(const QImage& image, COLORREF foreground, int amount) {
  // Mixing needs straight colour: on premultiplied pixels the added colour could exceed the alpha
  // of a half-transparent pixel.
  QImage out = image.convertToFormat(QImage::Format_ARGB32);
  const int r = GetRValue(foreground);
  const int g = GetGValue(foreground);
  const int b = GetBValue(foreground);
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      const QRgb p = line[x];
      // The two weights add up to 256, so the shift by 8 keeps results within 0 .. 255. Red 200
      // mixed with red 0 by 64 gives (200 * 192) >> 8 = 150.
      const int keep = 256 - amount;
      line[x] = qRgba((qRed(p) * keep + r * amount) >> 8, (qGreen(p) * keep + g * amount) >> 8,
                      (qBlue(p) * keep + b * amount) >> 8, qAlpha(p));
    }
  }
  return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT, int, int) {
  // The lower bound also protects ImageList_Add, which divides by cx.
  if (cx < 1 || cy < 1 || cx > 256 || cy > 256) return nullptr;
  EnsureGuiApplication();
  auto list = std::make_unique<ImageList>();
  list->cx = cx;
  list->cy = cy;
  return reinterpret_cast<HIMAGELIST>(Lists().Add(std::move(list)));
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  return Lists().Remove(list) ? TRUE : FALSE;
}

int ImageList_GetImageCount(HIMAGELIST list) {
  ImageList* found = LookupList(list);
  return found ? static_cast<int>(found->images.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
  ImageList* found = LookupList(list);
  if (!found || !cx || !cy) return FALSE;
  *cx = found->cx;
  *cy = found->cy;
  return TRUE;
}

// Index -1 appends and an existing index replaces; the result is the image's index, or -1 on
// failure.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
  ImageList* found = LookupList(list);
  IconObject* source = LookupIcon(icon);
  if (!found || !source) return -1;
  if (index < -1 || index >= static_cast<int>(found->images.size())) return -1;
  QImage image = source->ImageAt(found->cx);
  // ImageAt returns a square, so a 16 x 24 list gets its 16 x 16 image stretched to 24 high.
  if (image.height() != found->cy) image = image.scaled(found->cx, found->cy);
  image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (index == -1) {
    if (found->images.size() >= kMaxImages) return -1;
    found->images.push_back(image);
    return static_cast<int>(found->images.size()) - 1;
  }
  found->images[index] = image;
  return index;
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
  ImageList* found = LookupList(list);
  auto* bitmap = Lookup<BitmapObject>(image, OBJ_BITMAP);
  if (!found || !bitmap) return -1;
  auto* mask_bits = Lookup<BitmapObject>(mask, OBJ_BITMAP);
  // Columns that do not fill a cell are dropped: a strip 50 wide with cells of 16 gives 3 images.
  const int count = bitmap->image.width() / found->cx;
  // Checked for the whole strip before anything is stored, so a refused call leaves the list as it
  // was.
  if (count < 1 || found->images.size() + count > kMaxImages) return -1;
  const int first = static_cast<int>(found->images.size());
  for (int i = 0; i < count; ++i) {
    QImage part = bitmap->image.copy(i * found->cx, 0, found->cx, found->cy).convertToFormat(QImage::Format_ARGB32);
    if (mask_bits) {
      for (int y = 0; y < part.height(); ++y) {
        for (int x = 0; x < part.width(); ++x) {
          const QPoint at(i * found->cx + x, y);
          // A light mask pixel clears the image pixel. The mask is read at strip coordinates, and
          // pixels beyond a smaller mask stay as they are.
          if (mask_bits->image.rect().contains(at) && qRed(mask_bits->image.pixel(at)) > 127) part.setPixel(x, y, 0);
        }
      }
    }
    found->images.push_back(part.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  }
  return first;
}

BOOL ImageList_Remove(HIMAGELIST list, int index) {
  ImageList* found = LookupList(list);
  if (!found) return FALSE;
  if (index == -1) {
    found->images.clear();
    return TRUE;
  }
  if (index < 0 || index >= static_cast<int>(found->images.size())) return FALSE;
  // Later images move down by one, so indexes that callers hold above this one change.
  found->images.erase(found->images.begin() + index);
  return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color) {
  ImageList* found = LookupList(list);
  if (!found) return CLR_NONE;
  const COLORREF previous = found->background;
  found->background = color;
  return previous;
}

BOOL ImageList_DrawEx(HIMAGELIST list, int index, HDC handle, int x, int y, int dx, int dy, COLORREF background,
                      COLORREF foreground, UINT style) {
  ImageList* found = LookupList(list);
  DeviceContext* dc = LookupDc(handle);
  if (!found || !dc || index < 0 || index >= static_cast<int>(found->images.size())) return FALSE;
  RecordCall(dc, "ImageList_DrawEx", {index, x, y, dx, dy, static_cast<long long>(style)});
  // A size of zero or less, or one beyond the cell, means the full cell. A smaller size crops
  // rather than scales: dx 10 of a 16 wide cell shows its left 10 columns.
  const int width = dx > 0 ? std::min(dx, found->cx) : found->cx;
  const int height = dy > 0 ? std::min(dy, found->cy) : found->cy;
  // QImage shares pixels until written, so the changes below do not reach the stored image.
  QImage image = found->images[index];
  if (width != found->cx || height != found->cy) image = image.copy(0, 0, width, height);
  // The mask style wins over blending. Alpha 127 becomes clear and 128 becomes opaque black.
  if (style & ILD_MASK) {
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < image.height(); ++row) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
      for (int col = 0; col < image.width(); ++col) line[col] = qAlpha(line[col]) < 128 ? 0 : 0xFF000000u;
    }
  } else if (style & (ILD_BLEND25 | ILD_BLEND50)) {
    const COLORREF mix = foreground == CLR_DEFAULT || foreground == CLR_NONE ? GetSysColor(COLOR_HIGHLIGHT) : foreground;
    // With both blend bits set, the half mix (128 of 256) is used rather than the quarter.
    image = Blend(image, mix, (style & ILD_BLEND50) ? 128 : 64);
  }
  const COLORREF fill = background == CLR_DEFAULT ? found->background : background;
  // Filled before the image is drawn, so that the colour shows through its transparent pixels.
  if (!(style & ILD_TRANSPARENT) && fill != CLR_NONE) {
    RECT area{x, y, x + width, y + height};
    HBRUSH brush = CreateSolidBrush(fill);
    FillRect(handle, &area, brush);
    DeleteObject(brush);
  }
  DrawImage(handle, x, y, width, height, image);
  return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style) {
  return ImageList_DrawEx(list, index, dc, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style);
}

HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT) {
  ImageList* found = LookupList(list);
  if (!found || index < 0 || index >= static_cast<int>(found->images.size())) return nullptr;
  std::map<int, QImage> images;
  // The copy keeps its pixels when the list later replaces or removes this image.
  images[found->cx] = found->images[index];
  return MakeIcon(std::move(images), false);
}

QImage zelvo::ui::ImageListImage(HIMAGELIST list, int index) {
  ImageList* found = LookupList(list);
  if (!found || index < 0 || index >= static_cast<int>(found->images.size())) return {};
  return found->images[index];
}

int ImageListCount() {
  return Lists().Count();
}

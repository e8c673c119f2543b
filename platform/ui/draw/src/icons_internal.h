// Icons as the layer holds them: an image per size.
#pragma once

#include <QImage>
#include <map>
#include <string>

#include "platform/ui/icons.h"

namespace zelvo::ui {

struct IconObject {
  std::map<int, QImage> images;  // by width; Format_ARGB32_Premultiplied
  bool shared = false;
  /// The image at size x size: the one made at that size, else the nearest scaled.
  QImage ImageAt(int size) const;
  int LargestSize() const { return images.empty() ? 0 : images.rbegin()->first; }
};

IconObject* LookupIcon(HICON icon);
/// Adds an icon to the table; shared icons are never freed.
HICON RegisterIcon(std::unique_ptr<IconObject> icon);
/// An icon of images (each made square by its width); null for none.
HICON MakeIcon(std::map<int, QImage> images, bool shared);
/// Reads a PNG file of at most 1 MiB and max_side pixels a side (the size is checked before
/// the pixels are decoded); a null image for anything else.
QImage ReadPng(const std::string& path, int max_side);
/// ReadPng for icons and button strips: at most 256 x 256 pixels.
QImage ReadSmallPng(const std::string& path);
/// The largest side of a bitmap resource (a splash screen, a picture of a dialog).
constexpr int kMaxBitmapSide = 2048;
/// The file of a module's image resource of a kind: "<module file>.res/<folder>/<id or
/// name><suffix>"; empty for a module without a file or a name that is not plain (letters,
/// digits, "_" and "-").
std::string ImageResourcePath(HINSTANCE module, LPCWSTR name, const char* folder, const char* suffix);
/// The image at index of an image list (premultiplied ARGB); a null image for a bad list or index.
QImage ImageListImage(HIMAGELIST list, int index);
/// The system's icon of a predefined id (IDI_ERROR, IDI_QUESTION, IDI_WARNING,
/// IDI_INFORMATION), drawn at 32 and 16 pixels, shared and cached; null for another id.
HICON SystemIcon(WORD id);
/// Draws an image at a logical position and size on a context, over what is there.
void DrawImage(HDC dc, int x, int y, int cx, int cy, const QImage& image);

}  // namespace zelvo::ui

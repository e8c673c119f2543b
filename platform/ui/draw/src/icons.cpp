// Icons: the table of icons, the module's image resources, drawing.
#include <QImageReader>
#include <QPainter>
#include <filesystem>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "platform/sys/module.h"
#include "platform/ui/draw/src/gdi_internal.h"
#include "platform/ui/draw/src/icons_internal.h"
#include "platform/ui/draw/src/live_set.h"

namespace zelvo::ui {

namespace {

// Keeps icons as sets of images, keyed by side length, in a table of live handles, and loads,
// converts and draws them. LoadIconW tries the system icons, then a cache by file path, then PNG
// files in a folder named after the module; LoadImageW builds on it and also loads bitmaps.
// Drawing picks an image for the size on the device through ImageAt and ends in DrawImage. Shared
// icons belong to the cache and outlive DestroyIcon, while the others belong to the caller.
LiveSet<IconObject>& Icons() {
  static auto* table = new LiveSet<IconObject>();
  return *table;
}

// Shared icons loaded from resources, by file path.
struct LoadedIcons {
  std::mutex mutex;
  // The key is the path of the 32-pixel file, which also stands for the 16-pixel one beside it.
  // The mutex is not held while files are read.
  std::unordered_map<std::string, HICON> by_path;
};

LoadedIcons& Loaded() {
  static auto* loaded = new LoadedIcons();
  return *loaded;
}

}  // namespace

QImage IconObject::ImageAt(int size) const {
  if (images.empty()) return QImage();
  auto found = images.find(size);
  if (found != images.end()) return found->second;
  // The smallest image at least as large, else the largest.
  auto larger = images.lower_bound(size);
  // With images of 16 and 32, a request for 24 shrinks the 32 and a request for 48 enlarges it.
  const QImage& source = larger != images.end() ? larger->second : images.rbegin()->second;
  return source.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

IconObject* LookupIcon(HICON icon) {
  return Icons().Find(icon);
}

HICON RegisterIcon(std::unique_ptr<IconObject> icon) {
  return reinterpret_cast<HICON>(Icons().Add(std::move(icon)));
}

// Null images are skipped, and if none is left the result is null, so an icon made here has at
// least one image. Each is brought to a square of its key's size.
HICON MakeIcon(std::map<int, QImage> images, bool shared) {
  auto icon = std::make_unique<IconObject>();
  for (auto& [size, image] : images) {
    if (image.isNull()) continue;
    // Premultiplied pixels keep the colour of transparent ones from bleeding into the edges when
    // scaled. DrawIconEx also relies on 32-bit pixels when it writes a mask.
    icon->images[size] = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                             .scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  if (icon->images.empty()) return nullptr;
  icon->shared = shared;
  return RegisterIcon(std::move(icon));
}

QImage ReadSmallPng(const std::string& path) { return ReadPng(path, 256); }

// Returns a null image on any failure.
QImage ReadPng(const std::string& path, int max_side) {
  if (path.empty()) return QImage();
  // With an error code these calls do not throw. A failed file_size returns the largest value, so
  // it counts as too big.
  std::error_code error;
  // Images are small: a file above a megabyte is not one of ours.
  if (!std::filesystem::is_regular_file(path, error) || std::filesystem::file_size(path, error) > (1u << 20)) {
    return QImage();
  }
  QImageReader reader(QString::fromStdString(path), "PNG");
  // Read as PNG only: the image format plugins are not loaded to guess what else it might be.
  reader.setAutoDetectImageFormat(false);
  // The size comes from the file's header, so an image with too long a side is turned down before
  // its pixels are decoded.
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > max_side || size.height() > max_side) return QImage();
  return reader.read();
}

void DrawImage(HDC handle, int x, int y, int cx, int cy, const QImage& image) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc || image.isNull()) return;
  // The position and size are in logical units; the context's mapping decides how many pixels they
  // cover.
  const QRect target = dc->ToDeviceRect(x, y, x + cx, y + cy);
  if (target.isEmpty()) return;
  QPainter* painter = dc->PainterWithin(target);
  if (!painter) return;
  dc->PreparePainter(painter);
  painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
  // An image that already fits is copied pixel for pixel, with no resampling to blur it.
  if (target.size() == image.size()) {
    painter->drawImage(target.topLeft(), image);
  } else {
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(target, image);
    // The painter comes from the context and is not ended here, so the hint is put back for
    // whatever it draws next.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
  }
}

// Builds the path from the module's own: module /a/app, number 101, folder icons and suffix
// -16.png give /a/app.res/icons/101-16.png. An unknown module or an unfit name gives an empty
// path.
std::string ImageResourcePath(HINSTANCE module, LPCWSTR name, const char* folder, const char* suffix) {
  const std::string module_path = ModuleFilePath(module);
  if (module_path.empty() || !name) return {};
  std::string base;
  if (IS_INTRESOURCE(name)) {
    base = std::to_string(static_cast<unsigned>(reinterpret_cast<uintptr_t>(name)));
  } else {
    const std::u16string_view text(name);
    if (text.empty() || text.size() > 255) return {};
    // No slash or dot can pass, so the name stays a single file in its folder. The test against
    // 128 comes first because isalnum is defined only for values that fit an unsigned char.
    for (char16_t c : text) {
      // Resource names are plain: letters, digits, "_" and "-".
      if (!(c < 128 && (std::isalnum(static_cast<int>(c)) || c == u'_' || c == u'-'))) return {};
      base += static_cast<char>(c);
    }
  }
  return module_path + ".res/" + folder + "/" + base + suffix;
}

}  // namespace zelvo::ui

using namespace zelvo::ui;

namespace {

// The file of a module's icon resource.
std::string ResourcePath(HINSTANCE module, LPCWSTR name, int size) {
  return ImageResourcePath(module, name, "icons", size == 16 ? "-16.png" : ".png");
}

// Frees a shared icon that lost the race to be cached.
void DestroyShared(HICON icon) {
  // Removed from the table directly, because DestroyIcon keeps shared icons.
  Icons().Remove(icon);
}

QImage LoadPng(const std::string& path) {
  return ReadSmallPng(path);
}

}  // namespace

HICON LoadIconW(HINSTANCE module, LPCWSTR name) {
  EnsureGuiApplication();
  // A numeric name without a module means a system icon first; if there is none, the search goes
  // on to the files.
  if (!module && IS_INTRESOURCE(name))
    if (HICON system = SystemIcon(static_cast<WORD>(reinterpret_cast<uintptr_t>(name)))) return system;
  const std::string large = ResourcePath(module, name, 32);
  if (large.empty()) return nullptr;
  LoadedIcons& loaded = Loaded();
  {
    // The lock covers only the search, so other threads are not held up by file reading. Two of
    // them may therefore load the same icon, which the emplace below settles.
    std::lock_guard lock(loaded.mutex);
    auto found = loaded.by_path.find(large);
    if (found != loaded.by_path.end()) return found->second;
  }
  std::map<int, QImage> images;
  images[32] = LoadPng(large);
  // The large image is required; the small one is optional.
  if (images[32].isNull()) return nullptr;
  QImage small = LoadPng(ResourcePath(module, name, 16));
  if (!small.isNull()) images[16] = small;
  HICON icon = MakeIcon(std::move(images), true);
  std::lock_guard lock(loaded.mutex);
  // The first icon stored wins. A later one is destroyed and its caller gets the stored handle, so
  // one path has one handle.
  auto [it, inserted] = loaded.by_path.emplace(large, icon);
  if (!inserted) DestroyShared(icon);
  return it->second;
}

namespace {

// A bitmap of the pixels of an image (at cx x cy when both are given).
HBITMAP BitmapOfImage(const QImage& image, int cx, int cy) {
  QImage pixels = cx > 0 && cy > 0 && QSize(cx, cy) != image.size()
                      ? image.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      : image;
  // Used to get a registered handle and its size checks; the black pixels are replaced below.
  HBITMAP bitmap = CreateBitmap(pixels.width(), pixels.height(), 1, 32, nullptr);
  auto* found = Lookup<BitmapObject>(bitmap, OBJ_BITMAP);
  if (!found) return nullptr;
  // Transparency is kept if the image has it, so the bitmap may hold premultiplied alpha in place
  // of plain RGB.
  found->image = pixels.convertToFormat(pixels.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                  : QImage::Format_RGB32);
  return bitmap;
}

HBITMAP LoadBitmapResource(HINSTANCE module, LPCWSTR name, int cx, int cy, UINT flags) {
  EnsureGuiApplication();
  const std::string path = ImageResourcePath(module, name, "bitmaps", ".png");
  if (path.empty()) return nullptr;
  // Shared bitmaps are made once per file and size and never freed.
  static std::mutex mutex;
  static std::map<std::tuple<std::string, int, int>, HBITMAP> shared;
  // The size is part of the key; 0 by 0 stands for the file's own size and is an entry of its own.
  const auto key = std::make_tuple(path, cx, cy);
  if (flags & LR_SHARED) {
    std::lock_guard lock(mutex);
    if (auto found = shared.find(key); found != shared.end()) return found->second;
  }
  QImage image = ReadPng(path, kMaxBitmapSide);
  if (image.isNull()) return nullptr;
  HBITMAP bitmap = BitmapOfImage(image, cx, cy);
  if (bitmap && (flags & LR_SHARED)) {
    std::lock_guard lock(mutex);
    auto [it, inserted] = shared.emplace(key, bitmap);
    // Another thread stored the same bitmap while this one was reading, so this copy goes and both
    // callers share the first.
    if (!inserted) {
      DeleteObject(bitmap);
      return it->second;
    }
  }
  return bitmap;
}

}  // namespace

HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name) {
  return LoadBitmapResource(module, name, 0, 0, 0);
}

HANDLE LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  if (type == IMAGE_BITMAP) {
    if (cx < 0 || cy < 0 || cx > 16384 || cy > 16384) return nullptr;
    return LoadBitmapResource(module, name, cx, cy, flags);
  }
  if (type != IMAGE_ICON) return nullptr;
  if (cx <= 0) cx = (flags & LR_DEFAULTSIZE) ? 32 : 32;
  if (cy <= 0) cy = cx;
  if (cx > 256) return nullptr;
  HICON loaded = LoadIconW(module, name);
  IconObject* icon = LookupIcon(loaded);
  if (!icon) return nullptr;
  // The cached handle comes back as it is, with all its sizes, and the requested size is not
  // applied.
  if (flags & LR_SHARED) return loaded;
  std::map<int, QImage> images;
  // Otherwise the caller gets an icon of its own with one image, to be freed with DestroyIcon.
  images[cx] = icon->ImageAt(cx).scaled(cx, cy);
  return MakeIcon(std::move(images), false);
}

// The colour bitmap is required and the mask optional. Both are only read, so they remain the
// caller's to delete.
HICON CreateIconIndirect(const ICONINFO* info) {
  if (!info) return nullptr;
  auto* color = Lookup<BitmapObject>(info->hbmColor, OBJ_BITMAP);
  if (!color) return nullptr;
  EnsureGuiApplication();
  QImage image = color->image.convertToFormat(QImage::Format_ARGB32);
  if (auto* mask = Lookup<BitmapObject>(info->hbmMask, OBJ_BITMAP)) {
    for (int y = 0; y < image.height() && y < mask->image.height(); ++y) {
      for (int x = 0; x < image.width() && x < mask->image.width(); ++x) {
        // A white mask pixel makes the icon transparent there. Pixels outside a smaller mask keep
        // what the colour bitmap gave.
        if (qRed(mask->image.pixel(x, y)) > 127) image.setPixel(x, y, 0);
      }
    }
  }
  std::map<int, QImage> images;
  images[image.width()] = image;
  return MakeIcon(std::move(images), false);
}

HICON CopyIcon(HICON icon) {
  IconObject* found = LookupIcon(icon);
  if (!found) return nullptr;
  // The copy is not shared even if its source is, so DestroyIcon frees it.
  return MakeIcon(found->images, false);
}

BOOL DestroyIcon(HICON icon) {
  IconObject* found = LookupIcon(icon);
  if (!found) return FALSE;
  // A shared icon stays in the table for its other users, yet the call still succeeds.
  if (!found->shared) Icons().Remove(icon);
  return TRUE;
}

BOOL GetIconInfo(HICON icon, ICONINFO* info) {
  IconObject* found = LookupIcon(icon);
  if (!found || !info) return FALSE;
  // Takes the largest image, the map being ordered by size; it needs at least one, which MakeIcon
  // ensures.
  const QImage image = found->images.rbegin()->second.convertToFormat(QImage::Format_ARGB32);
  const int size = image.width();
  // Both bitmaps are new and pass to the caller, who deletes them.
  HBITMAP color = CreateBitmap(size, image.height(), 1, 32, nullptr);
  HBITMAP mask = CreateBitmap(size, image.height(), 1, 1, nullptr);
  auto* color_bits = Lookup<BitmapObject>(color, OBJ_BITMAP);
  auto* mask_bits = Lookup<BitmapObject>(mask, OBJ_BITMAP);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < size; ++x) {
      const QRgb pixel = image.pixel(x, y);
      color_bits->image.setPixel(x, y, qRgb(qRed(pixel), qGreen(pixel), qBlue(pixel)));
      // Less than half opaque turns white in the mask, which CreateIconIndirect reads back as
      // transparent.
      mask_bits->image.setPixel(x, y, qAlpha(pixel) < 128 ? 0xFFFFFFFFu : 0xFF000000u);
    }
  }
  *info = ICONINFO{TRUE, static_cast<DWORD>(size / 2), static_cast<DWORD>(image.height() / 2), mask, color};
  return TRUE;
}

BOOL DrawIconEx(HDC handle, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH background, UINT flags) {
  DeviceContext* dc = LookupDc(handle);
  IconObject* found = LookupIcon(icon);
  if (!dc || !found) return FALSE;
  RecordCall(dc, "DrawIconEx", {x, y, cx, cy, static_cast<long long>(flags)});
  // A zero width means 32 with DI_DEFAULTSIZE and the largest image's size without it; a zero
  // height then follows the width.
  if (cx == 0) cx = (flags & DI_DEFAULTSIZE) ? 32 : found->LargestSize();
  if (cy == 0) cy = (flags & DI_DEFAULTSIZE) ? 32 : cx;
  if (background) {
    RECT area{x, y, x + cx, y + cy};
    FillRect(handle, &area, background);
  }
  const QRect device = dc->ToDeviceRect(x, y, x + cx, y + cy);
  // Chosen by width in device pixels, so a context that enlarges gets a larger image, not a
  // stretched small one. An empty area still asks for size 1, and DrawImage then draws nothing.
  QImage image = found->ImageAt(std::max(1, device.width()));
  if ((flags & DI_NORMAL) == DI_MASK) {
    // The mask alone: black where the icon is opaque.
    for (int row = 0; row < image.height(); ++row) {
      // scanLine detaches this copy first, so the icon's own image is not changed.
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
      for (int col = 0; col < image.width(); ++col) line[col] = qAlpha(line[col]) < 128 ? 0 : 0xFF000000u;
    }
  }
  DrawImage(handle, x, y, cx, cy, image);
  return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}

int IconCount() {
  return Icons().Count();
}

// GetZIcon: class icons from the table and images copied beside the library, and the images
// drawn in code.
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "platform/sys/module.h"
#include "platform/ui/draw/src/gdi_internal.h"
#include "platform/ui/draw/src/icons_internal.h"
#include "platform/ui/zicons.h"

using namespace zelvo::ui;

namespace {

constexpr size_t kMaxTableBytes = 1 << 16;
constexpr size_t kMaxName = 256;

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

struct ZIconCache {
  std::mutex mutex;
  bool loaded = false;
  std::string folder;                                  // .../zicons
  struct Row {
    std::string image;   // file name without folder
    std::string corner;  // empty, "bottom-left" or "bottom-right"
  };
  std::unordered_map<std::string, Row> rows;           // by lower-case key
  std::map<std::pair<std::string, int>, HICON> icons;  // (image and corner, size) -> icon
  std::map<std::pair<int, int>, HICON> drawn;          // (kind, size) -> icon
};

ZIconCache& Cache() {
  static auto* cache = new ZIconCache();
  return *cache;
}

// Reads the key table beside the library once.
void LoadTable(ZIconCache& cache) {
  if (cache.loaded) return;
  cache.loaded = true;
  const std::string library = ModuleFilePath(ModuleHandleOf(reinterpret_cast<const void*>(&GetZIcon)));
  cache.folder = std::filesystem::path(library).parent_path().string() + "/zicons";
  std::ifstream file(cache.folder + "/zicons.txt");
  std::string line;
  size_t read = 0;
  while (read < kMaxTableBytes && std::getline(file, line)) {
    read += line.size() + 1;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string key;
    std::string image;
    std::string corner;
    if (!(fields >> key >> image)) continue;
    fields >> corner;
    cache.rows[Lower(key)] = ZIconCache::Row{std::filesystem::path(image).filename().string(), corner};
  }
}

// An overlay: the picture at half size in a corner of a clear square.
QImage InCorner(const QImage& picture, const std::string& corner, int size) {
  QImage square(size, size, QImage::Format_ARGB32_Premultiplied);
  square.fill(Qt::transparent);
  const int half = size / 2;
  QPainter painter(&square);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  const int x = corner == "bottom-right" ? size - half : 0;
  painter.drawImage(QRect(x, size - half, half, half), picture);
  return square;
}

HICON LoadImageFile(ZIconCache& cache, const ZIconCache::Row& row, int size) {
  const std::string key = row.image + "/" + row.corner;
  auto found = cache.icons.find({key, size});
  if (found != cache.icons.end()) return found->second;
  const QImage picture = ReadSmallPng(cache.folder + "/" + std::to_string(size) + "/" + row.image + ".png");
  HICON icon = nullptr;
  if (!picture.isNull()) {
    std::map<int, QImage> images;
    images[size] = row.corner.empty() ? picture : InCorner(picture, row.corner, size);
    icon = MakeIcon(std::move(images), true);
  }
  cache.icons[{key, size}] = icon;
  return icon;
}

QImage Drawn(ZDrawnIcon which, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  const double s = size / 32.0;
  switch (which) {
    case ZDrawnIcon::kBorder:
      painter.fillRect(QRect(size - 1, 0, 1, size), QColor(64, 64, 64));
      painter.fillRect(QRect(0, size - 1, size, 1), QColor(64, 64, 64));
      break;
    case ZDrawnIcon::kForbidden: {
      painter.setRenderHint(QPainter::Antialiasing, true);
      QPen pen(QColor(204, 0, 0), 4 * s);
      painter.setPen(pen);
      painter.setBrush(Qt::NoBrush);
      const QRectF circle(3 * s, 3 * s, 26 * s, 26 * s);
      painter.drawEllipse(circle);
      painter.drawLine(QPointF(7.5 * s, 7.5 * s), QPointF(24.5 * s, 24.5 * s));
      break;
    }
    case ZDrawnIcon::kMatrixMarker: {
      painter.setRenderHint(QPainter::Antialiasing, true);
      QPen pen(QColor(0, 96, 0), 4 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
      painter.setPen(pen);
      painter.drawPolyline(QPolygonF({QPointF(7 * s, 17 * s), QPointF(13 * s, 23 * s), QPointF(25 * s, 9 * s)}));
      break;
    }
    case ZDrawnIcon::kExpanderPlus:
    case ZDrawnIcon::kExpanderMinus: {
      const int left = (size - 9) / 2;
      const QRect box(left, left, 8, 8);
      painter.setPen(QColor(128, 128, 128));
      painter.setBrush(Qt::white);
      painter.drawRect(box);
      painter.setPen(Qt::black);
      painter.drawLine(left + 2, left + 4, left + 6, left + 4);
      if (which == ZDrawnIcon::kExpanderPlus) painter.drawLine(left + 4, left + 2, left + 4, left + 6);
      break;
    }
  }
  return image;
}

}  // namespace

HICON GetZIcon(const char* name, BOOL small) {
  if (!name || !*name) return nullptr;
  const size_t length = strnlen(name, kMaxName + 1);
  if (length > kMaxName) return nullptr;
  EnsureGuiApplication();
  const int size = small ? 16 : 32;
  ZIconCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  LoadTable(cache);
  auto found = cache.rows.find(Lower(std::string_view(name, length)));
  if (found == cache.rows.end()) found = cache.rows.find("*");
  if (found == cache.rows.end()) return nullptr;
  return LoadImageFile(cache, found->second, size);
}

HICON GetZDrawnIcon(ZDrawnIcon which, BOOL small) {
  EnsureGuiApplication();
  const int size = small ? 16 : 32;
  ZIconCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  const std::pair<int, int> key{static_cast<int>(which), size};
  auto found = cache.drawn.find(key);
  if (found != cache.drawn.end()) return found->second;
  std::map<int, QImage> images;
  images[size] = Drawn(which, size);
  HICON icon = MakeIcon(std::move(images), true);
  cache.drawn[key] = icon;
  return icon;
}

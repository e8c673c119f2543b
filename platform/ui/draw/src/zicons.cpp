// GetZIcon: class icons from the table and images copied beside the library, and the images
// drawn in code: the frames' own and the system's icons.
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

// The limit is tested before each line is read, so the line that crosses it is still read whole
// and used; reading stops after it.
constexpr size_t kMaxTableBytes = 1 << 16;
// Longest accepted name in bytes: 256 passes, 257 is refused.
constexpr size_t kMaxName = 256;

// Folds byte by byte. The unsigned char parameter matters: passing a negative char to std::tolower
// is undefined. Table keys and requested names both go through here, so they fold alike.
std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The state shared by the three public functions, which lock the mutex before touching it.
// LoadTable and LoadImageFile run with the lock already held and must not take it again, because
// std::mutex is not recursive. Icons are added to the maps and never removed, so repeated requests
// get the same handle.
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
  std::map<WORD, HICON> system;                        // the system's icons by id
};

ZIconCache& Cache() {
  // Allocated once and never deleted, so no destructor runs at exit and the handles stay valid for
  // code that still runs then.
  static auto* cache = new ZIconCache();
  return *cache;
}

// Reads the key table beside the library once.
void LoadTable(ZIconCache& cache) {
  if (cache.loaded) return;
  // Set before the file is opened, so a missing table is not tried again: rows stays empty and
  // GetZIcon returns null from then on.
  cache.loaded = true;
  // The address of GetZIcon identifies the module that contains this code, so the folder follows
  // the library and not the working directory.
  const std::string library = ModuleFilePath(ModuleHandleOf(reinterpret_cast<const void*>(&GetZIcon)));
  cache.folder = std::filesystem::path(library).parent_path().string() + "/zicons";
  std::ifstream file(cache.folder + "/zicons.txt");
  std::string line;
  size_t read = 0;
  while (read < kMaxTableBytes && std::getline(file, line)) {
    read += line.size() + 1;
    // Only a '#' in the first column marks a comment line.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string key;
    std::string image;
    std::string corner;
    // Fields are split at white space, so neither keys nor image names can contain spaces. A line
    // with fewer than two fields is skipped.
    if (!(fields >> key >> image)) continue;
    // The corner is optional; when it is absent the string stays empty and the picture is used at
    // full size.
    fields >> corner;
    // A later row with the same folded key replaces the earlier one. Only the last path component
    // of the image is kept: "../x/folder" becomes "folder".
    cache.rows[Lower(key)] = ZIconCache::Row{std::filesystem::path(image).filename().string(), corner};
  }
}

// An overlay: the picture at half size in a corner of a clear square.
QImage InCorner(const QImage& picture, const std::string& corner, int size) {
  QImage square(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so it must be cleared before the overlay is painted on it.
  square.fill(Qt::transparent);
  const int half = size / 2;
  QPainter painter(&square);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  // Text other than "bottom-right" means the left corner. At size 32 the picture fills 16 x 16
  // pixels from (16, 16) or from (0, 16).
  const int x = corner == "bottom-right" ? size - half : 0;
  painter.drawImage(QRect(x, size - half, half, half), picture);
  return square;
}

HICON LoadImageFile(ZIconCache& cache, const ZIconCache::Row& row, int size) {
  // The image name is a bare file name without a slash, so the joined key is unambiguous. Table
  // keys that name the same image and corner share one handle.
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
  // A null result is stored too, and the lookup above tests for presence, so an unreadable image
  // is not read again.
  cache.icons[{key, size}] = icon;
  return icon;
}

QImage Drawn(ZDrawnIcon which, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  // Shapes multiplied by s are laid out on a 32-unit grid; the border and the expanders use whole
  // pixels instead, to stay one pixel thin at both sizes.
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
      // The ends lie about 12 units from the centre, within the ring's stroke of 11 to 15, so the
      // bar joins the ring without sticking out.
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
      // The box keeps its 9 pixels at both sizes and is only centred: left is 3 at size 16 and 11
      // at size 32. The one-pixel outline of an 8 x 8 QRect covers 9 x 9 pixels, which puts the
      // middle at left + 4.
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

// A system icon's picture at size x size, drawn on a 32-unit grid.
QImage DrawnSystemIcon(WORD id, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  // The painter is scaled, so pen widths shrink with the shapes: the 3.4 mark pen is 1.7 pixels
  // wide at size 16.
  painter.scale(size / 32.0, size / 32.0);
  const QRectF disc(1.5, 1.5, 29, 29);
  auto mark_pen = [](QColor colour) { return QPen(colour, 3.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); };
  switch (id) {
    case 32513:  // IDI_ERROR: a white cross on a red disc
      painter.setPen(QPen(QColor(168, 0, 0), 1));
      painter.setBrush(QColor(232, 17, 35));
      painter.drawEllipse(disc);
      painter.setPen(mark_pen(Qt::white));
      painter.drawLine(QPointF(10.5, 10.5), QPointF(21.5, 21.5));
      painter.drawLine(QPointF(21.5, 10.5), QPointF(10.5, 21.5));
      break;
    case 32514: {  // IDI_QUESTION: a white question mark on a blue disc
      painter.setPen(QPen(QColor(0, 84, 166), 1));
      painter.setBrush(QColor(0, 120, 215));
      painter.drawEllipse(disc);
      QPainterPath hook;
      hook.moveTo(11.5, 12.5);
      // Qt counts angles counter-clockwise, so -270 runs clockwise from the left over the top and
      // right to the bottom of the circle, ending at (16, 16.5); the stem continues from there.
      hook.arcTo(QRectF(11.5, 7.5, 9, 9), 180, -270);
      hook.lineTo(16, 19.5);
      painter.setPen(mark_pen(Qt::white));
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(hook);
      // Without this the wide mark pen would outline the dot and enlarge it.
      painter.setPen(Qt::NoPen);
      painter.setBrush(Qt::white);
      painter.drawEllipse(QPointF(16, 24), 2, 2);
      break;
    }
    case 32515: {  // IDI_WARNING: a black exclamation mark on a yellow triangle
      const QPointF corners[] = {{16, 2.5}, {30.5, 28.5}, {1.5, 28.5}};
      painter.setPen(QPen(QColor(196, 140, 0), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter.setBrush(QColor(255, 185, 0));
      painter.drawPolygon(corners, 3);
      painter.setPen(mark_pen(Qt::black));
      painter.drawLine(QPointF(16, 11), QPointF(16, 19.5));
      painter.setPen(Qt::NoPen);
      painter.setBrush(Qt::black);
      painter.drawEllipse(QPointF(16, 24), 1.9, 1.9);
      break;
    }
    case 32516:  // IDI_INFORMATION: a white "i" on a blue disc
      painter.setPen(QPen(QColor(0, 84, 166), 1));
      painter.setBrush(QColor(0, 120, 215));
      painter.drawEllipse(disc);
      painter.setPen(Qt::NoPen);
      painter.setBrush(Qt::white);
      painter.drawEllipse(QPointF(16, 9), 2.2, 2.2);
      painter.drawRoundedRect(QRectF(14.3, 13, 3.4, 11.5), 1, 1);
      break;
  }
  return image;
}

}  // namespace

HICON zelvo::ui::SystemIcon(WORD id) {
  // This range must match the cases in DrawnSystemIcon: an id let through without a case would be
  // cached as a fully transparent icon.
  if (id < 32513 || id > 32516) return nullptr;
  ZIconCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  auto found = cache.system.find(id);
  if (found != cache.system.end()) return found->second;
  std::map<int, QImage> images;
  // Both sizes go into one icon, so the cache key is the id alone, unlike the other two caches.
  for (int size : {16, 32}) images[size] = DrawnSystemIcon(id, size);
  HICON icon = MakeIcon(std::move(images), true);
  cache.system[id] = icon;
  return icon;
}

HICON GetZIcon(const char* name, BOOL small) {
  if (!name || !*name) return nullptr;
  // Looks at no more than 257 bytes, enough to tell a name that is too long without searching
  // further for its end.
  const size_t length = strnlen(name, kMaxName + 1);
  if (length > kMaxName) return nullptr;
  EnsureGuiApplication();
  const int size = small ? 16 : 32;
  ZIconCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  LoadTable(cache);
  auto found = cache.rows.find(Lower(std::string_view(name, length)));
  // Names without a row use the "*" row. The fallback concerns the table only: a row whose image
  // cannot be read gives null.
  if (found == cache.rows.end()) found = cache.rows.find("*");
  if (found == cache.rows.end()) return nullptr;
  return LoadImageFile(cache, found->second, size);
}

HICON GetZDrawnIcon(ZDrawnIcon which, BOOL small) {
  EnsureGuiApplication();
  const int size = small ? 16 : 32;
  ZIconCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  // The two sizes are separate icons with separate handles, each drawn on its first request.
  const std::pair<int, int> key{static_cast<int>(which), size};
  auto found = cache.drawn.find(key);
  if (found != cache.drawn.end()) return found->second;
  std::map<int, QImage> images;
  images[size] = Drawn(which, size);
  HICON icon = MakeIcon(std::move(images), true);
  cache.drawn[key] = icon;
  return icon;
}

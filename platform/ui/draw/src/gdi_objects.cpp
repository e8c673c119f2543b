// Drawing objects: the handle table, pens, brushes, fonts, bitmaps, stock objects and
// GetObject; the Qt application the layer needs.
#include <QGuiApplication>
#include <QApplication>
#include <QPalette>
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/sys/text.h"
#include "platform/ui/draw/src/gdi_internal.h"

namespace zelvo::ui {

namespace {

// Keeps drawing objects alive behind handles, a handle being the address of the object itself.
// Creation functions check their arguments, fill an object held by a unique_ptr and pass it to
// RegisterObject, which takes ownership and enters it in one table. Lookup, selection counting and
// deletion work under that table's mutex, and deleting an object that is still selected only marks
// it, so that the last ReleaseSelection frees it. Stock objects are built together on first use
// and are not freed by DeleteObject. Fonts hold only their description until Realize measures them
// for a device height, through a cache shared by equal descriptions.
struct HandleTable {
  // Guards the two members below and also the selections and delete_pending fields of the objects.
  std::mutex mutex;
  // LookupObject and DeleteObject search here by address before they read through the pointer, so
  // a stale handle is refused without touching its memory.
  std::unordered_set<GdiObject*> live;
  // Live objects that are not stock. One marked for deletion but still selected counts until it is
  // freed.
  int counted = 0;
};

// Never destroyed: objects may be released by other libraries' static destructors.
HandleTable& Table() {
  static auto* table = new HandleTable();
  return *table;
}

// The caller holds the table's mutex. The stock flag has to be read before the delete, and the
// pointer is dead afterwards.
void FreeLocked(HandleTable& table, GdiObject* object) {
  table.live.erase(object);
  if (!object->stock) --table.counted;
  delete object;
}

}  // namespace

// Uses the application object if the process already has one and makes one otherwise. Threads that
// arrive during the first call wait in call_once until the palette is set too.
void EnsureGuiApplication() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!QCoreApplication::instance()) {
      // QApplication keeps references to argc and argv for as long as it lives, so they must be
      // static.
      static int argc = 1;
      static char name[] = "zelvo";
      static char* argv[] = {name, nullptr};
      // Widgets come with the window layer; the application object serves both.
      new QApplication(argc, argv);
    }
    // An application made elsewhere may be a QGuiApplication or QCoreApplication, which has no
    // widget palette to change.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    // One scheme for selections: what the controls' widgets show selected is in the system's
    // highlight colours, as menus and callers' own drawing are.
    auto colour = [](int index) {
      // COLORREF has red in its lowest byte and QRgb has blue there, so the channels are taken out
      // one by one.
      COLORREF c = GetSysColor(index);
      return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
    };
    QPalette palette = QApplication::palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
      palette.setColor(group, QPalette::Highlight, colour(COLOR_HIGHLIGHT));
      palette.setColor(group, QPalette::HighlightedText, colour(COLOR_HIGHLIGHTTEXT));
    }
    QApplication::setPalette(palette);
  });
}

// With the top bit set, the low 24 bits are a system colour index: 0x80000005 gives
// GetSysColor(5). Otherwise the top byte is dropped, so 0x02112233 becomes 0x00112233.
COLORREF ResolveColor(COLORREF color) {
  if (color & 0x80000000u) return GetSysColor(static_cast<int>(color & 0xFFFFFF));
  return color & 0x00FFFFFFu;
}

// The stock flag must be set before this call and not change later: it decides here whether the
// object is counted, and FreeLocked reads it again to undo that.
HGDIOBJ RegisterObject(std::unique_ptr<GdiObject> object) {
  HandleTable& table = Table();
  std::lock_guard lock(table.mutex);
  GdiObject* raw = object.release();
  table.live.insert(raw);
  if (!raw->stock) ++table.counted;
  return raw;
}

// An object marked for deletion is refused as if it were gone, though its memory lives on while it
// is selected. The lock ends with the call, so the caller must see to it that the object is not
// deleted while the pointer is in use.
GdiObject* LookupObject(HGDIOBJ handle) {
  if (!handle) return nullptr;
  HandleTable& table = Table();
  std::lock_guard lock(table.mutex);
  auto* object = static_cast<GdiObject*>(handle);
  if (!table.live.count(object) || object->delete_pending) return nullptr;
  return object;
}

HGDIOBJ HandleOf(const GdiObject* object) {
  return const_cast<GdiObject*>(object);
}

// The pointer is not looked up in the table, so it must come from a live object. Each call needs
// one matching ReleaseSelection.
void AddSelection(GdiObject* object) {
  if (!object) return;
  HandleTable& table = Table();
  std::lock_guard lock(table.mutex);
  ++object->selections;
}

// May free the object, so the caller must not use the pointer afterwards. If an object selected
// twice is deleted, the first release brings the count to 1 and keeps it, and the second reaches 0
// and frees it.
void ReleaseSelection(GdiObject* object) {
  if (!object) return;
  HandleTable& table = Table();
  std::lock_guard lock(table.mutex);
  if (--object->selections == 0 && object->delete_pending) FreeLocked(table, object);
}

// Names are compared without case or outer spaces, so " Tahoma " gives Liberation Sans. A name not
// in the list comes back exactly as it was passed, for Qt to match.
QString MapFaceName(const QString& face) {
  static const std::pair<const char*, const char*> kFaces[] = {
      {"", "Liberation Sans"},
      {"arial", "Liberation Sans"},
      {"ms sans serif", "Liberation Sans"},
      {"ms shell dlg", "Liberation Sans"},
      {"ms shell dlg 2", "Liberation Sans"},
      {"microsoft sans serif", "Liberation Sans"},
      {"tahoma", "Liberation Sans"},
      {"helvetica", "Liberation Sans"},
      {"verdana", "Liberation Sans"},
      {"segoe ui", "Liberation Sans"},
      {"system", "Liberation Sans"},
      {"courier", "Liberation Mono"},
      {"courier new", "Liberation Mono"},
      {"fixedsys", "Liberation Mono"},
      {"terminal", "Liberation Mono"},
      {"lucida console", "Liberation Mono"},
      {"times new roman", "Liberation Serif"},
      {"times", "Liberation Serif"},
      {"ms serif", "Liberation Serif"},
  };
  const QString lower = face.trimmed().toLower();
  for (const auto& [from, to] : kFaces) {
    if (lower == QLatin1String(from)) return QString::fromLatin1(to);
  }
  return face;
}

namespace {

// The length is bounded by the array, so a name that fills it without a terminator is read no
// further than its end.
QString FaceOf(const LOGFONTW& lf) {
  size_t length = 0;
  while (length < LF_FACESIZE && lf.lfFaceName[length]) ++length;
  return QString::fromUtf16(lf.lfFaceName, static_cast<qsizetype>(length));
}

QFont MakeQFont(const LOGFONTW& lf, int pixel_size) {
  QString family = MapFaceName(FaceOf(lf));
  // Without a face name the pitch and family bits choose the typeface; with neither fixed, modern
  // nor roman, the Liberation Sans that MapFaceName gives for an empty name stands. A named face
  // ignores these bits.
  if (FaceOf(lf).isEmpty()) {
    // The low two bits are the pitch and the high four the family: FIXED_PITCH | FF_MODERN is
    // 0x31, which splits into 1 and 0x30.
    const int pitch = lf.lfPitchAndFamily & 0x3;
    const int family_bits = lf.lfPitchAndFamily & 0xF0;
    if (pitch == FIXED_PITCH || family_bits == FF_MODERN) family = QStringLiteral("Liberation Mono");
    else if (family_bits == FF_ROMAN) family = QStringLiteral("Liberation Serif");
  }
  QFont font;
  // The second family is the fallback when the first is not installed.
  font.setFamilies({family, QStringLiteral("Liberation Sans")});
  // Qt accepts only pixel sizes above zero.
  font.setPixelSize(std::max(1, pixel_size));
  // Zero or a negative weight means normal. Others are held to the 1 to 1000 that QFont takes, so
  // 1500 becomes 1000.
  const int weight = lf.lfWeight <= 0 ? FW_NORMAL : std::clamp<int>(lf.lfWeight, 1, 1000);
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setItalic(lf.lfItalic != 0);
  font.setUnderline(lf.lfUnderline != 0);
  font.setStrikeOut(lf.lfStrikeOut != 0);
  // RealizedFont::Width adds up the advances of single characters, which equals the width of the
  // whole string only if no pair is kerned.
  font.setKerning(false);
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

}  // namespace

// Fills the advance table with markers: -1 is not measured yet, and 0 is a control character (0x00
// to 0x1F, 0x7F to 0x9F), for which Width does not use the table.
RealizedFont::RealizedFont(const QFont& f) : font(f), metrics(f) {
  for (int c = 0; c < 0x100; ++c) {
    const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
    latin1_[c].store(control ? 0.0f : -1.0f, std::memory_order_relaxed);
  }
}

// The character must be below 0x100, the size of the table. Two threads may measure the same one
// at once, but both store the same value, so relaxed atomics are enough.
float RealizedFont::Latin1Advance(char16_t c) const {
  float advance = latin1_[c].load(std::memory_order_relaxed);
  if (advance < 0) {
    advance = static_cast<float>(metrics.horizontalAdvance(QChar(c)));
    latin1_[c].store(advance, std::memory_order_relaxed);
  }
  return advance;
}

// Adds cached advances while it can. The first character above 0xFF or with a zero advance drops
// the sum so far and has Qt measure the whole text, since such text may not be the sum of its
// parts. Empty text is 0 wide.
double RealizedFont::Width(std::u16string_view text) const {
  double width = 0;
  for (char16_t c : text) {
    const float advance = c < 0x100 ? Latin1Advance(c) : 0;
    if (advance == 0) {
      return metrics.horizontalAdvance(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
    }
    width += advance;
  }
  return width;
}

// Gives a generous box around the text, with the origin at the left end of its top line and the
// baseline at the ascent.
QRectF RealizedFont::Extent(std::u16string_view text) const {
  const double height = metrics.ascent() + metrics.descent();
  QRectF box(0, 0, Width(text), height);
  const bool latin1 = std::all_of(text.begin(), text.end(),
                                  [this](char16_t c) { return c < 0x100 && Latin1Advance(c) != 0; });
  // Other scripts may ink outside their advance box, so the ink is added. Qt measures it from the
  // baseline, hence the shift down by the ascent.
  if (!latin1) {
    const QRectF ink =
        metrics.boundingRect(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
    box |= ink.translated(0, metrics.ascent());
  }
  // Room for overhang on all sides: for a height of 16 the margin is 10, so a box 40 by 16 becomes
  // 60 by 36, starting at (-10, -10).
  const double margin = height / 2 + 2;
  return box.adjusted(-margin, -margin, margin, margin);
}

namespace {

// The fonts realised so far, by description and device height, so that a font made again for
// the same text style is not measured again. Bounded: when full it starts over (the font
// objects keep what they took).
class RealizedFontCache {
 public:
  using Key = std::pair<std::u16string, int>;
  // The raw bytes of the description are the key, so fonts that differ in any field are kept
  // apart.
  static Key KeyOf(const LOGFONTW& lf, int device_height) {
    LOGFONTW plain = lf;
    size_t length = 0;
    while (length < LF_FACESIZE && plain.lfFaceName[length]) ++length;
    // Characters left over after the terminator would make equal fonts look different, so they are
    // cleared.
    for (size_t i = length; i < LF_FACESIZE; ++i) plain.lfFaceName[i] = 0;
    // The division rounds down, and the extra unit makes room for an odd last byte: a 92-byte
    // structure takes 46 + 1 = 47 units. Unused bytes stay zero, which keeps keys comparable.
    std::u16string bytes(sizeof(plain) / sizeof(char16_t) + 1, u'\0');
    std::memcpy(bytes.data(), &plain, sizeof(plain));
    return {std::move(bytes), device_height};
  }
  // Returns a share in the font, so it outlives a clear made by another thread right after the
  // lock is released.
  std::shared_ptr<const RealizedFont> Find(const Key& key) {
    std::lock_guard lock(mutex_);
    auto found = fonts_.find(key);
    return found == fonts_.end() ? nullptr : found->second;
  }
  // If another thread has stored the same key meanwhile, emplace leaves that entry, and the caller
  // goes on with the font it made itself.
  void Keep(Key key, std::shared_ptr<const RealizedFont> font) {
    std::lock_guard lock(mutex_);
    if (fonts_.size() >= kMaxFonts) fonts_.clear();
    fonts_.emplace(std::move(key), std::move(font));
  }

 private:
  static constexpr size_t kMaxFonts = 256;
  std::mutex mutex_;
  std::map<Key, std::shared_ptr<const RealizedFont>> fonts_;
};

RealizedFontCache& RealizedFonts() {
  static auto* cache = new RealizedFontCache();
  return *cache;
}

}  // namespace

// Looks in this object's own map, then in the shared cache, and builds the font only if both miss.
// The reference stays good while realized_ holds the entry, even after the shared cache has
// started over. The object's mutex is held throughout, so one height is not built twice for the
// same object.
const RealizedFont& FontObject::Realize(int device_height) {
  std::lock_guard lock(mutex_);
  auto found = realized_.find(device_height);
  if (found != realized_.end()) return *found->second;
  RealizedFontCache::Key key = RealizedFontCache::KeyOf(logfont, device_height);
  if (std::shared_ptr<const RealizedFont> shared = RealizedFonts().Find(key)) {
    return *realized_.emplace(device_height, std::move(shared)).first->second;
  }
  // Font metrics need the application object. A hit above can skip this, because fonts enter the
  // cache only after this line has run.
  EnsureGuiApplication();
  int pixel_size = 0;
  if (device_height < 0) {
    // A negative height is the character size itself, so -11 gives 11 pixels.
    pixel_size = -device_height;
  } else {
    // A cell height: choose the character size whose ascent and descent fill it.
    const int cell = device_height == 0 ? 16 : device_height;
    // Measures at 100 pixels to find how much cell one pixel of size takes. At a ratio of 1.15, a
    // cell of 16 gives 16 / 1.15 = 13.9, rounded to 14.
    QFontMetricsF probe(MakeQFont(logfont, 100));
    const double per_pixel = (probe.ascent() + probe.descent()) / 100.0;
    pixel_size = static_cast<int>(cell / per_pixel + 0.5);
    // Height 0 asks for the default size, which is 11 pixels whatever the probe gave.
    if (device_height == 0) pixel_size = 11;
  }
  auto realized = std::make_shared<const RealizedFont>(MakeQFont(logfont, pixel_size));
  RealizedFonts().Keep(std::move(key), realized);
  return *realized_.emplace(device_height, std::move(realized)).first->second;
}

namespace {

// Sets the flag before registering, so the object stays out of the count and DeleteObject leaves
// it alone. The typed pointer is taken first because the move empties the unique_ptr.
template <class T>
T* MakeStock(std::unique_ptr<T> object) {
  object->stock = true;
  T* raw = object.get();
  RegisterObject(std::move(object));
  return raw;
}

// The height follows the rule in Realize: positive is a cell, negative a character size. The face
// must not be null and is cut to leave room for a terminator.
std::unique_ptr<FontObject> MakeFont(const char16_t* face, int height, int weight, BYTE pitch) {
  auto font = std::make_unique<FontObject>();
  font->logfont.lfHeight = height;
  font->logfont.lfWeight = weight;
  font->logfont.lfPitchAndFamily = pitch;
  for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) font->logfont.lfFaceName[i] = face[i];
  return font;
}

// The array is indexed by the stock object numbers, the last being DC_PEN at 19. Numbers that
// Stock() does not fill stay null.
struct StockObjects {
  GdiObject* objects[20] = {};
  BitmapObject* bitmap = nullptr;
  // Filled on demand by GetSysColorBrush under the mutex below. The other members are written
  // once, before Stock() first returns, and are then read without a lock.
  std::map<int, BrushObject*> sys_brushes;
  std::mutex mutex;
};

// The static initialiser runs once and other threads wait for it. It registers objects, which
// takes the handle table's mutex, so no caller may hold that mutex when it first comes here.
StockObjects& Stock() {
  static StockObjects* stock = [] {
    auto* s = new StockObjects();
    auto brush = [](COLORREF color, UINT style) {
      auto b = std::make_unique<BrushObject>();
      b->color = color;
      b->style = style;
      return MakeStock(std::move(b));
    };
    auto pen = [](COLORREF color, int style) {
      auto p = std::make_unique<PenObject>();
      p->color = color;
      p->style = style;
      return MakeStock(std::move(p));
    };
    s->objects[WHITE_BRUSH] = brush(RGB(255, 255, 255), BS_SOLID);
    s->objects[LTGRAY_BRUSH] = brush(RGB(192, 192, 192), BS_SOLID);
    s->objects[GRAY_BRUSH] = brush(RGB(128, 128, 128), BS_SOLID);
    s->objects[DKGRAY_BRUSH] = brush(RGB(64, 64, 64), BS_SOLID);
    s->objects[BLACK_BRUSH] = brush(RGB(0, 0, 0), BS_SOLID);
    s->objects[NULL_BRUSH] = brush(0, BS_NULL);
    s->objects[WHITE_PEN] = pen(RGB(255, 255, 255), PS_SOLID);
    s->objects[BLACK_PEN] = pen(RGB(0, 0, 0), PS_SOLID);
    s->objects[NULL_PEN] = pen(0, PS_NULL);
    s->objects[OEM_FIXED_FONT] = MakeStock(MakeFont(u"Courier", 12, FW_NORMAL, FIXED_PITCH | FF_MODERN));
    s->objects[ANSI_FIXED_FONT] = MakeStock(MakeFont(u"Courier", 13, FW_NORMAL, FIXED_PITCH | FF_MODERN));
    s->objects[ANSI_VAR_FONT] = MakeStock(MakeFont(u"MS Sans Serif", -11, FW_NORMAL, VARIABLE_PITCH | FF_SWISS));
    s->objects[SYSTEM_FONT] = MakeStock(MakeFont(u"System", 16, FW_BOLD, VARIABLE_PITCH | FF_SWISS));
    s->objects[DEVICE_DEFAULT_FONT] = MakeStock(MakeFont(u"System", 16, FW_BOLD, VARIABLE_PITCH | FF_SWISS));
    s->objects[SYSTEM_FIXED_FONT] = MakeStock(MakeFont(u"Fixedsys", 15, FW_NORMAL, FIXED_PITCH | FF_MODERN));
    s->objects[DEFAULT_GUI_FONT] = MakeStock(MakeFont(u"MS Shell Dlg", -11, FW_NORMAL, VARIABLE_PITCH | FF_SWISS));
    auto dc_brush = std::make_unique<BrushObject>();
    // No colour is set here: the flag alone tells this brush from the solid ones. The pen below
    // works the same way.
    dc_brush->dc_brush = true;
    s->objects[DC_BRUSH] = MakeStock(std::move(dc_brush));
    auto dc_pen = std::make_unique<PenObject>();
    dc_pen->dc_pen = true;
    s->objects[DC_PEN] = MakeStock(std::move(dc_pen));
    auto bitmap = std::make_unique<BitmapObject>();
    bitmap->image = QImage(1, 1, QImage::Format_RGB32);
    bitmap->image.fill(Qt::black);
    bitmap->bits_per_pixel = 1;
    s->bitmap = MakeStock(std::move(bitmap));
    return s;
  }();
  return *stock;
}

}  // namespace

// The index is not checked, and the cast trusts it to name a pen. StockBrush and StockFont ask the
// same of their callers.
PenObject* StockPen(int index) {
  return static_cast<PenObject*>(Stock().objects[index]);
}
BrushObject* StockBrush(int index) {
  return static_cast<BrushObject*>(Stock().objects[index]);
}
FontObject* StockFont(int index) {
  return static_cast<FontObject*>(Stock().objects[index]);
}
BitmapObject* StockBitmap() {
  return Stock().bitmap;
}

}  // namespace zelvo::ui

using namespace zelvo::ui;

namespace {

// The accepted styles run from solid through the dashes and PS_NULL to PS_INSIDEFRAME;
// PS_USERSTYLE and PS_ALTERNATE lie above the range.
bool CosmeticStyleAllowed(int style) {
  return style >= PS_SOLID && style <= PS_INSIDEFRAME;
}

// Pixels are stored as 32-bit RGB whatever the depth asked for; bits_per_pixel is only noted, for
// GetObjectW to report. Sides outside 1 to 16384 give null.
HBITMAP MakeBitmap(int width, int height, int bits_per_pixel) {
  if (width < 1 || height < 1 || width > 16384 || height > 16384) return nullptr;
  auto bitmap = std::make_unique<BitmapObject>();
  bitmap->image = QImage(width, height, QImage::Format_RGB32);
  // QImage is null when its memory could not be allocated.
  if (bitmap->image.isNull()) return nullptr;
  bitmap->image.fill(Qt::black);
  // This is 96 dots per inch: 3780 x 0.0254 is about 96.
  bitmap->image.setDotsPerMeterX(3780);
  bitmap->image.setDotsPerMeterY(3780);
  bitmap->bits_per_pixel = bits_per_pixel;
  return static_cast<HBITMAP>(RegisterObject(std::move(bitmap)));
}

}  // namespace

HPEN CreatePen(int style, int width, COLORREF color) {
  if (!CosmeticStyleAllowed(style)) return nullptr;
  auto pen = std::make_unique<PenObject>();
  pen->style = style;
  pen->width = std::max(0, width);
  pen->color = ResolveColor(color);
  // Wide pens are round-capped and joined, and a styled pen wider than one pixel is solid.
  if (pen->width > 1) {
    pen->geometric = true;
    // A wide PS_DASH pen turns solid, but PS_NULL has to survive or an invisible pen would start
    // to draw.
    if (style != PS_NULL && style != PS_INSIDEFRAME) pen->style = PS_SOLID;
  }
  return static_cast<HPEN>(RegisterObject(std::move(pen)));
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
  if (!pen) return nullptr;
  return CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

// Takes solid brushes, or a null brush with PS_NULL, and no custom dash array. A refusal after the
// pen is made needs no cleanup, as the unique_ptr frees what was not registered.
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD style_count, const DWORD* styles) {
  (void)styles;
  if (!brush || style_count != 0) return nullptr;
  const int kind = static_cast<int>(style & PS_TYPE_MASK);
  const int dash = static_cast<int>(style & PS_STYLE_MASK);
  if (brush->lbStyle != BS_SOLID && !(brush->lbStyle == BS_NULL && dash == PS_NULL)) return nullptr;
  auto pen = std::make_unique<PenObject>();
  pen->extended = true;
  pen->style = dash;
  pen->color = ResolveColor(brush->lbColor);
  if (kind == PS_COSMETIC) {
    // A cosmetic pen must be exactly one wide with no cap or join bits. Round caps and joins are
    // zero bits, so naming them passes.
    if (width != 1 || (style & (PS_ENDCAP_MASK | PS_JOIN_MASK))) return nullptr;
    if (dash != PS_ALTERNATE && !CosmeticStyleAllowed(dash)) return nullptr;
    pen->width = 1;
  } else if (kind == PS_GEOMETRIC) {
    // The width is tested while unsigned, so a huge value cannot turn negative in the cast. Unlike
    // CreatePen, a wide pen keeps its dash style here.
    if (dash == PS_ALTERNATE || !CosmeticStyleAllowed(dash) || width > 4096) return nullptr;
    pen->geometric = true;
    pen->width = static_cast<int>(width);
    pen->end_cap = static_cast<int>(style & PS_ENDCAP_MASK);
    pen->join = static_cast<int>(style & PS_JOIN_MASK);
    // The masks let through values beyond the defined caps and joins, such as 0x300 for a cap, and
    // these are refused.
    if (pen->end_cap > PS_ENDCAP_FLAT || pen->join > PS_JOIN_MITER) return nullptr;
  } else {
    return nullptr;
  }
  return static_cast<HPEN>(RegisterObject(std::move(pen)));
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto brush = std::make_unique<BrushObject>();
  // A system colour index is resolved now, so the brush keeps this colour if the system colour
  // changes later.
  brush->color = ResolveColor(color);
  return static_cast<HBRUSH>(RegisterObject(std::move(brush)));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
  if (!brush) return nullptr;
  if (brush->lbStyle == BS_SOLID) return CreateSolidBrush(brush->lbColor);
  if (brush->lbStyle != BS_NULL) return nullptr;
  auto made = std::make_unique<BrushObject>();
  made->style = BS_NULL;
  return static_cast<HBRUSH>(RegisterObject(std::move(made)));
}

// Hands out one brush per index, made as stock so that a caller's DeleteObject does no harm. The
// lock is held from search to store, so two threads get the same brush; the table's mutex is taken
// inside it, an order to keep.
HBRUSH GetSysColorBrush(int index) {
  if (index < COLOR_SCROLLBAR || index > COLOR_MENUBAR) return nullptr;
  StockObjects& stock = Stock();
  std::lock_guard lock(stock.mutex);
  auto found = stock.sys_brushes.find(index);
  if (found != stock.sys_brushes.end()) return static_cast<HBRUSH>(HandleOf(found->second));
  auto brush = std::make_unique<BrushObject>();
  brush->color = GetSysColor(index);
  BrushObject* made = MakeStock(std::move(brush));
  stock.sys_brushes[index] = made;
  return static_cast<HBRUSH>(HandleOf(made));
}

// Copies the description and measures nothing; the work waits for Realize. The last character is
// forced to zero so the name is terminated.
HFONT CreateFontIndirectW(const LOGFONTW* font) {
  if (!font) return nullptr;
  auto made = std::make_unique<FontObject>();
  made->logfont = *font;
  made->logfont.lfFaceName[LF_FACESIZE - 1] = 0;
  return static_cast<HFONT>(RegisterObject(std::move(made)));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strike_out, DWORD charset, DWORD out_precision, DWORD clip_precision,
                  DWORD quality, DWORD pitch_and_family, LPCWSTR face) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  // Compared with zero before narrowing: a plain cast would turn 256 into 0 and lose the italic.
  lf.lfItalic = static_cast<BYTE>(italic != 0);
  lf.lfUnderline = static_cast<BYTE>(underline != 0);
  lf.lfStrikeOut = static_cast<BYTE>(strike_out != 0);
  lf.lfCharSet = static_cast<BYTE>(charset);
  lf.lfOutPrecision = static_cast<BYTE>(out_precision);
  lf.lfClipPrecision = static_cast<BYTE>(clip_precision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitch_and_family);
  for (int i = 0; face && face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return CreateFontIndirectW(&lf);
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strike_out, DWORD charset, DWORD out_precision, DWORD clip_precision,
                  DWORD quality, DWORD pitch_and_family, LPCSTR face) {
  // The string has to outlive the call below, which reads it by pointer. A null face becomes an
  // empty name, so the pitch and family choose the typeface.
  const std::u16string wide = face ? AnsiToUtf16(face) : std::u16string();
  return CreateFontW(height, width, escapement, orientation, weight, italic, underline, strike_out, charset,
                     out_precision, clip_precision, quality, pitch_and_family, wide.c_str());
}

// A null context is accepted, but any other must be live. The result is 32 bits deep whatever the
// context is.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  if (dc && !LookupDc(dc)) return nullptr;
  return MakeBitmap(width, height, 32);
}

// Without bits the bitmap starts black. Otherwise the caller's buffer must hold all rows, top row
// first: width x 4 bytes each at 32 bits, or the padded stride below at 1 bit.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits) {
  if (planes != 1 || (bits_per_pixel != 1 && bits_per_pixel != 32)) return nullptr;
  HBITMAP handle = MakeBitmap(width, height, static_cast<int>(bits_per_pixel));
  if (!handle || !bits) return handle;
  auto* bitmap = Lookup<BitmapObject>(handle, OBJ_BITMAP);
  const auto* bytes = static_cast<const uint8_t*>(bits);
  if (bits_per_pixel == 32) {
    for (int y = 0; y < height; ++y) {
      auto* line = reinterpret_cast<QRgb*>(bitmap->image.scanLine(y));
      for (int x = 0; x < width; ++x) {
        uint32_t value;
        // Copied by memcpy because the caller's buffer need not be aligned for 32-bit reads.
        std::memcpy(&value, bytes + (static_cast<size_t>(y) * width + x) * 4, 4);
        line[x] = 0xFF000000u | (value & 0xFFFFFFu);
      }
    }
  } else {
    // Rows of 1-bit data are padded to 16 bits: width 16 takes 2 bytes, and width 17 takes (32 /
    // 16) x 2 = 4.
    const int stride = ((width + 15) / 16) * 2;
    for (int y = 0; y < height; ++y) {
      auto* line = reinterpret_cast<QRgb*>(bitmap->image.scanLine(y));
      for (int x = 0; x < width; ++x) {
        // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted right by 7 - 2 = 5.
        // A set bit is white.
        const bool set = (bytes[static_cast<size_t>(y) * stride + x / 8] >> (7 - x % 8)) & 1;
        line[x] = set ? 0xFFFFFFFFu : 0xFF000000u;
      }
    }
  }
  return handle;
}

HGDIOBJ GetStockObject(int index) {
  if (index < 0 || index > DC_PEN) return nullptr;
  return Stock().objects[index];
}

// Returns FALSE for null, unknown and already deleted handles. Stock objects report success and
// stay. A selected object also reports success, but its handle is refused from then on.
BOOL DeleteObject(HGDIOBJ object) {
  if (!object) return FALSE;
  // Must come before the lock: building the stock objects registers them, which takes the same
  // non-recursive mutex.
  Stock();
  HandleTable& table = Table();
  std::lock_guard lock(table.mutex);
  auto* found = static_cast<GdiObject*>(object);
  if (!table.live.count(found) || found->delete_pending) return FALSE;
  if (found->stock) return TRUE;
  if (found->selections > 0) {
    found->delete_pending = true;
    return TRUE;
  }
  FreeLocked(table, found);
  return TRUE;
}

DWORD GetObjectType(HGDIOBJ handle) {
  if (handle && LookupDc(static_cast<HDC>(handle))) {
    return LookupDc(static_cast<HDC>(handle))->kind == DcKind::kMemory ? OBJ_MEMDC : OBJ_DC;
  }
  GdiObject* object = LookupObject(handle);
  if (!object) return 0;
  // Extended pens are stored with the type OBJ_PEN like the others; only the flag tells them
  // apart.
  if (object->type == OBJ_PEN && static_cast<PenObject*>(object)->extended) return OBJ_EXTPEN;
  return object->type;
}

// A null buffer asks for the size needed. A buffer that is too small gets nothing at all and the
// result is 0, as for an unknown handle.
int GetObjectW(HGDIOBJ handle, int size, void* buffer) {
  GdiObject* object = LookupObject(handle);
  if (!object) return 0;
  auto copy = [&](const auto& value) -> int {
    const int needed = static_cast<int>(sizeof(value));
    if (!buffer) return needed;
    if (size < needed) return 0;
    std::memcpy(buffer, &value, sizeof(value));
    return needed;
  };
  switch (object->type) {
    case OBJ_PEN: {
      auto* pen = static_cast<PenObject*>(object);
      if (pen->extended) {
        EXTLOGPEN ext{};
        // Packs the fields that ExtCreatePen took apart back into one style word.
        ext.elpPenStyle = static_cast<DWORD>(pen->style | pen->end_cap | pen->join |
                                             (pen->geometric ? PS_GEOMETRIC : PS_COSMETIC));
        ext.elpWidth = static_cast<DWORD>(pen->width);
        ext.elpBrushStyle = pen->style == PS_NULL ? BS_NULL : BS_SOLID;
        ext.elpColor = pen->color;
        // The style entry array is empty: the record ends before it.
        const int needed = static_cast<int>(offsetof(EXTLOGPEN, elpStyleEntry));
        if (!buffer) return needed;
        if (size < needed) return 0;
        std::memcpy(buffer, &ext, static_cast<size_t>(needed));
        return needed;
      }
      // Reports the pen as it was kept, so a dashed pen made 3 wide reads back as PS_SOLID.
      LOGPEN logpen{static_cast<UINT>(pen->style), {pen->width, 0}, pen->color};
      return copy(logpen);
    }
    case OBJ_BRUSH: {
      auto* brush = static_cast<BrushObject*>(object);
      LOGBRUSH logbrush{brush->style, brush->color, 0};
      return copy(logbrush);
    }
    case OBJ_FONT:
      // Gives the face name the caller asked for, not the family that MapFaceName puts in its
      // place.
      return copy(static_cast<FontObject*>(object)->logfont);
    case OBJ_BITMAP: {
      auto* bitmap = static_cast<BitmapObject*>(object);
      BITMAP info{};
      info.bmWidth = bitmap->image.width();
      info.bmHeight = bitmap->image.height();
      info.bmPlanes = 1;
      info.bmBitsPixel = static_cast<WORD>(bitmap->bits_per_pixel);
      // The row size in the reported depth, not that of the stored image: width 17 gives 4 bytes
      // at 1 bit and 68 at 32 bits.
      info.bmWidthBytes = bitmap->bits_per_pixel == 1 ? ((info.bmWidth + 15) / 16) * 2 : info.bmWidth * 4;
      return copy(info);
    }
    default:
      return 0;
  }
}

int GdiObjectCount() {
  Stock();
  HandleTable& table = Table();
  std::lock_guard lock(table.mutex);
  return table.counted;
}

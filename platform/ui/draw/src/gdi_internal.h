// The boundary between the drawing calls and Qt: drawing objects, the handle table and the
// device context base that every kind of context derives from.
#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/recording_dc.h"

namespace zelvo::ui {

/// Creates the process's Qt application object when there is none yet (fonts and images need
/// one). The first call's thread becomes Qt's main thread.
void EnsureGuiApplication();

inline QColor ToQColor(COLORREF color) {
  return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}
inline QRgb ToQRgb(COLORREF color) {
  return qRgb(GetRValue(color), GetGValue(color), GetBValue(color));
}
inline COLORREF ToColorRef(QRgb rgb) {
  return RGB(static_cast<BYTE>(qRed(rgb)), static_cast<BYTE>(qGreen(rgb)), static_cast<BYTE>(qBlue(rgb)));
}
/// A COLORREF, a palette-relative value or a system colour given as 0x80000000 | index, as
/// plain RGB.
COLORREF ResolveColor(COLORREF color);

class DeviceContext;

struct GdiObject {
  explicit GdiObject(DWORD object_type) : type(object_type) {}
  virtual ~GdiObject() = default;
  const DWORD type;
  bool stock = false;
  // Guarded by the handle table's lock.
  int selections = 0;
  bool delete_pending = false;
};

struct PenObject final : GdiObject {
  PenObject() : GdiObject(OBJ_PEN) {}
  int style = PS_SOLID;        // PS_SOLID .. PS_ALTERNATE
  int width = 0;               // logical units; 0 and 1 of a cosmetic pen are one pixel
  bool geometric = false;      // width scales with the mapping; caps and joins as given
  bool extended = false;       // made by ExtCreatePen (GetObject answers EXTLOGPEN)
  int end_cap = PS_ENDCAP_ROUND;
  int join = PS_JOIN_ROUND;
  COLORREF color = 0;
  bool dc_pen = false;         // the stock DC_PEN: the context's pen colour
};

struct BrushObject final : GdiObject {
  BrushObject() : GdiObject(OBJ_BRUSH) {}
  UINT style = BS_SOLID;
  COLORREF color = 0;
  bool dc_brush = false;
};

/// A font realised at one pixel size, as a context measures and draws with it.
struct RealizedFont {
  QFont font;
  QFontMetricsF metrics{QFont()};
  explicit RealizedFont(const QFont& f);
  /// The advance of text in pixels. Text of the Latin-1 range is measured as the sum of its
  /// characters' advances, each taken the first time it is asked for (kerning is off, so the
  /// sum is what is drawn); other text is shaped whole.
  double Width(std::u16string_view text) const;
  /// A box that holds every pixel drawing the text touches, relative to the top-left corner of
  /// its run (the top of the ascent at the start of the advance): the advance box grown by half
  /// a line on every side, which takes in italic overhangs, accents above the ascent and the
  /// underline, and for text beyond the Latin-1 range also the shaped glyphs' own box (marks
  /// may stack without limit).
  QRectF Extent(std::u16string_view text) const;

 private:
  /// The advance of a character of the Latin-1 range; 0 for one measured only with its text
  /// (the C0 and C1 controls).
  float Latin1Advance(char16_t c) const;
  // Each advance is measured the first time it is needed (-1 until then): a font realised for a
  // few words does not measure the other two hundred characters. Atomic, as a realised font is
  // shared.
  mutable std::array<std::atomic<float>, 256> latin1_;
};

struct FontObject final : GdiObject {
  FontObject() : GdiObject(OBJ_FONT) {}
  LOGFONTW logfont{};
  /// The font at a device height in pixels (the cell height for a positive lfHeight, the
  /// character height for a negative one, after the mapping).
  const RealizedFont& Realize(int device_height);
  /// The font a control's widget shows for this font (WM_SETFONT): the magnitude of lfHeight
  /// as the device height, 11 pixels for a height of 0.
  const QFont& WidgetFont() {
    const LONG height = logfont.lfHeight;
    return Realize(height < 0 ? -height : height > 0 ? height : 11).font;
  }

 private:
  std::mutex mutex_;
  // Shared with every font object of the same description (a process-wide cache): programs
  // make a new font for each label they measure.
  std::map<int, std::shared_ptr<const RealizedFont>> realized_;
};

struct BitmapObject final : GdiObject {
  BitmapObject() : GdiObject(OBJ_BITMAP) {}
  QImage image;  // Format_RGB32, or Format_ARGB32_Premultiplied for images with alpha
  int bits_per_pixel = 32;
  DeviceContext* selected_in = nullptr;  // guarded by the handle table's lock
};

struct RegionObject final : GdiObject {
  RegionObject() : GdiObject(OBJ_REGION) {}
  QRegion region;
};

/// The table of live handles. Objects are owned by the table.
HGDIOBJ RegisterObject(std::unique_ptr<GdiObject> object);
GdiObject* LookupObject(HGDIOBJ handle);
template <class T>
T* Lookup(HGDIOBJ handle, DWORD type) {
  GdiObject* object = LookupObject(handle);
  if (!object) return nullptr;
  if (object->type != type && !(type == OBJ_PEN && object->type == OBJ_EXTPEN)) return nullptr;
  return static_cast<T*>(object);
}
/// Counts one more place that holds the object selected.
void AddSelection(GdiObject* object);
/// Counts one place fewer; frees the object when it was deleted meanwhile and no place holds it.
void ReleaseSelection(GdiObject* object);
HGDIOBJ HandleOf(const GdiObject* object);

/// The stock objects the contexts start with.
PenObject* StockPen(int index);
BrushObject* StockBrush(int index);
FontObject* StockFont(int index);
BitmapObject* StockBitmap();
/// Face names of the platform mapped to the fonts this layer has ("Arial" -> "Liberation Sans").
QString MapFaceName(const QString& face);

enum class DcKind { kMemory, kSurface, kPrinter, kScreen, kRecording };

struct DcState {
  PenObject* pen = nullptr;
  BrushObject* brush = nullptr;
  FontObject* font = nullptr;
  BitmapObject* bitmap = nullptr;
  COLORREF text_color = RGB(0, 0, 0);
  COLORREF bk_color = RGB(255, 255, 255);
  int bk_mode = OPAQUE;
  int rop2 = R2_COPYPEN;
  UINT text_align = TA_LEFT | TA_TOP;
  COLORREF dc_pen_color = RGB(0, 0, 0);
  COLORREF dc_brush_color = RGB(255, 255, 255);
  POINT position{0, 0};
  POINT brush_origin{0, 0};
  int map_mode = MM_TEXT;
  POINT window_org{0, 0};
  POINT viewport_org{0, 0};
  SIZE window_ext{1, 1};
  SIZE viewport_ext{1, 1};
  bool has_clip = false;
  QRegion clip;  // device pixels
};

/// A text measurer: widths and metrics of the selected font in device pixels.
struct TextFace {
  virtual ~TextFace() = default;
  virtual double Width(std::u16string_view text) const = 0;
  virtual int Height() const = 0;
  virtual int Ascent() const = 0;
  virtual int Descent() const = 0;
  virtual int InternalLeading() const = 0;
  virtual int ExternalLeading() const = 0;
  virtual int AverageCharWidth() const = 0;
  virtual int MaxCharWidth() const = 0;
};

class DeviceContext {
 public:
  explicit DeviceContext(DcKind kind);
  virtual ~DeviceContext();
  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;

  const DcKind kind;
  DcState state;
  std::vector<DcState> saved;

  /// The area of device pixels that exists (the bitmap, the page, the window's visible part).
  virtual QRect DeviceBounds() const = 0;
  virtual int Dpi() const { return 96; }
  virtual int DeviceCaps(int index) const;
  /// The painter in device pixels for drawing that touches only pixels inside area (device
  /// pixels, before clipping), or null when this context draws nothing. area() is asked for
  /// only by a surface context, which adds it to DrawnArea(); drawing whose extent is not known
  /// cheaply gives DeviceBounds().
  template <class Area>
  QPainter* PainterWithin(Area area) {
    QPainter* painter = OpenPainter();
    if (painter && kind == DcKind::kSurface) drawn_ |= area() & VisibleRegion().boundingRect();
    return painter;
  }
  QPainter* PainterWithin(const QRect& area) {
    return PainterWithin([&area] { return area; });
  }
  /// A bound of the device pixels a surface context has drawn (empty when it drew nothing):
  /// the window layer shows only this part of the image when the context is released.
  const QRect& DrawnArea() const { return drawn_; }
  /// The pixels, for contexts that hold them (memory and surface); null otherwise.
  virtual QImage* Pixels() { return nullptr; }
  /// Where device pixel (0, 0) lies in Pixels().
  virtual QPoint PixelOrigin() const { return QPoint(0, 0); }
  /// True for contexts whose raster operations change pixels.
  bool DrawsRasterOps() const { return kind == DcKind::kMemory || kind == DcKind::kSurface; }
  /// The selected font measured at the context's mapping.
  virtual std::unique_ptr<TextFace> Face();
  /// Called before the selected bitmap changes (memory contexts end their painter).
  virtual void BitmapChanging() {}
  /// Ends the context's painter, if it has one; the next drawing starts a new one.
  virtual void EndPainting() {}
  virtual void Record(RecordedCall) {}

  /// The region that drawing may touch: the clipping region within the device bounds
  /// (remembered until the clipping or the device changes).
  const QRegion& VisibleRegion() const;
  /// Applies the clipping region and the given composition to the painter.
  void PreparePainter(QPainter* painter);
  void ClipChanged() { ++clip_version_; }

  // Mapping between logical units and device pixels.
  QPoint ToDevice(int x, int y) const;
  QPoint ToLogical(int x, int y) const;
  QRect ToDeviceRect(int left, int top, int right, int bottom) const;  // normalised, exclusive
  double ScaleX() const;
  double ScaleY() const;
  int ToDeviceHeight(int logical_height) const;
  int ToLogicalWidth(double device_width) const;
  int ToLogicalHeight(double device_height) const;

 protected:
  /// Starts (or continues) the context's painter; null when this context draws nothing.
  virtual QPainter* OpenPainter() { return nullptr; }

 private:
  int clip_version_ = 0;
  int applied_clip_version_ = -1;
  mutable int visible_version_ = -1;
  mutable QRegion visible_;
  QRect drawn_;
};

/// The pixels of a surface context's image it has drawn (DrawnArea() moved to the image's
/// coordinates); empty for other contexts and an unknown handle.
QRect SurfaceDrawnArea(HDC dc);

/// The context of a handle; null for an unknown one.
DeviceContext* LookupDc(HDC dc);
HDC RegisterDc(std::unique_ptr<DeviceContext> dc);
/// Records a call on a recording context (nothing for others).
void RecordCall(DeviceContext* dc, const char* name, std::initializer_list<long long> args,
                std::u16string_view text = {});

/// One context at a time holds a painter on an image (Qt allows no more). A context about to
/// start one claims the image: the context that held it ends its painter first. Contexts
/// painting one image must be used from one thread.
void ClaimImage(const QImage* image, DeviceContext* owner);
void ReleaseImage(const QImage* image, DeviceContext* owner);

/// Makes a surface context over a paint device of the window layer: device pixel (0, 0) lies at
/// origin in the device, and drawing stays inside visible (device pixels of the context).
HDC CreateSurfaceDC(QImage* target, QPoint origin, const QRegion& visible);
/// A recording context's calls (empty for other contexts).
const std::vector<RecordedCall>* RecordedCallsOf(DeviceContext* dc);

/// A printer context for CreateDCW (platform/ui/print.h): device names the printer, port the
/// PDF file of the PDF printer, init the settings (a DEVMODEW or null).
HDC CreatePrinterDcFor(LPCWSTR device, LPCWSTR port, const void* init);

/// The selected brush's fill colour; false for the null brush.
bool BrushColor(const DeviceContext& dc, const BrushObject* brush, COLORREF* color);

/// The platform's focus rectangle on painter: the border of rect in dots (the even squares of a
/// checkerboard anchored at the painter's origin) XORed onto what lies under them, so that they
/// show on any colour and a second call takes them away. Leaves painter in the XOR mode.
void PaintFocusDots(QPainter* painter, const QRect& rect);

}  // namespace zelvo::ui

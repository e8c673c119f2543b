// Device contexts: the handle table of contexts, the memory, screen and surface kinds, the
// state callers set and read back, SelectObject, SaveDC, the mapping and clipping.
#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_map>

#include "platform/ui/draw/src/gdi_internal.h"
#include "platform/ui/draw/src/live_set.h"

namespace zelvo::ui {

namespace {

// Never destroyed: contexts may be deleted by other libraries' static destructors.
LiveSet<DeviceContext>& Dcs() {
  // Built on first use and handed out by reference, so a handle can be looked up from static
  // initialisers and destructors alike.
  static auto* table = new LiveSet<DeviceContext>();
  return *table;
}

// DcState holds plain pointers, so copying one counts nothing. A state that is kept needs this
// call, matched by one ReleaseFrom when it is dropped.
void SelectInto(DcState& state) {
  AddSelection(state.pen);
  AddSelection(state.brush);
  AddSelection(state.font);
  AddSelection(state.bitmap);
}

void ReleaseFrom(DcState& state) {
  ReleaseSelection(state.pen);
  ReleaseSelection(state.brush);
  ReleaseSelection(state.font);
  ReleaseSelection(state.bitmap);
}

// A font realised at a context's mapping.
class QtTextFace final : public TextFace {
 public:
  // The face keeps a reference to the realised font, not a copy, so that font must outlive the
  // face.
  QtTextFace(const RealizedFont& font) : font_(font) {}
  double Width(std::u16string_view text) const override { return font_.Width(text); }
  // Built from the two rounded parts, so ascent and descent add up to the height with no pixel
  // lost to rounding.
  int Height() const override { return Ascent() + Descent(); }
  // Rounds up to whole pixels but lets a hundredth of excess go: 11.005 gives 11, while 11.2 gives
  // 12.
  int Ascent() const override { return static_cast<int>(std::ceil(font_.metrics.ascent() - 0.01)); }
  int Descent() const override { return static_cast<int>(std::ceil(font_.metrics.descent() - 0.01)); }
  // What the cell has beyond the font's pixel size; a font whose cell is smaller than that size
  // answers 0 instead of a negative number.
  int InternalLeading() const override { return std::max(0, Height() - font_.font.pixelSize()); }
  int ExternalLeading() const override {
    return std::max(0, static_cast<int>(std::lround(font_.metrics.leading())));
  }
  int AverageCharWidth() const override { return static_cast<int>(std::lround(font_.metrics.averageCharWidth())); }
  int MaxCharWidth() const override { return static_cast<int>(std::lround(font_.metrics.maxWidth())); }

 private:
  const RealizedFont& font_;
};

// A memory context: draws into the selected bitmap.
class MemoryDc final : public DeviceContext {
 public:
  MemoryDc() : DeviceContext(DcKind::kMemory) {}
  // The painter must end here, before the base destructor releases the bitmap it draws into; by
  // then a virtual call would no longer reach this class.
  ~MemoryDc() override { EndPainting(); }
  QRect DeviceBounds() const override { return state.bitmap->image.rect(); }
  QImage* Pixels() override { return &state.bitmap->image; }
  QPainter* OpenPainter() override {
    if (!painter_) {
      // The image is remembered because EndPainting has to give up the claim on the image that was
      // painted, whatever is selected later.
      painted_ = &state.bitmap->image;
      // Claimed before the painter is made: Qt allows one active painter on an image, so another
      // context drawing there has to finish first.
      ClaimImage(painted_, this);
      painter_ = std::make_unique<QPainter>(painted_);
      // A new painter starts without a clip, so the clip counts as changed and PreparePainter sets
      // it again.
      ClipChanged();
    }
    return painter_.get();
  }
  void BitmapChanging() override { EndPainting(); }
  void EndPainting() override {
    if (!painter_) return;
    painter_.reset();
    ReleaseImage(painted_, this);
  }
  int DeviceCaps(int index) const override {
    if (index == HORZRES) return state.bitmap->image.width();
    if (index == VERTRES) return state.bitmap->image.height();
    return DeviceContext::DeviceCaps(index);
  }

 private:
  std::unique_ptr<QPainter> painter_;
  QImage* painted_ = nullptr;
};

// The screen: measures, answers device facts and draws nothing.
class ScreenDc final : public DeviceContext {
 public:
  ScreenDc() : DeviceContext(DcKind::kScreen) {}
  // A fixed size, not read from the real display; HORZRES, VERTRES and the region a screen context
  // clips to follow from it.
  QRect DeviceBounds() const override { return QRect(0, 0, 1920, 1080); }
};

// A window's surface: draws into the window layer's image inside the visible region.
class SurfaceDc final : public DeviceContext {
 public:
  // origin is the pixel of target where the context's (0, 0) lies, and visible is in the context's
  // coordinates. The image's rectangle is moved by -origin to match before visible is cut to it: a
  // 200 x 100 image with origin (30, 20) spans x -30 to 170 and y -20 to 80. Nothing outside the
  // image is therefore ever visible. target is borrowed and must outlive the context.
  SurfaceDc(QImage* target, QPoint origin, const QRegion& visible, BitmapObject* held)
      : DeviceContext(DcKind::kSurface),
        target_(target),
        origin_(origin),
        visible_(visible.intersected(target->rect().translated(-origin))),
        held_(held) {
    AddSelection(held_);
  }
  ~SurfaceDc() override {
    // The painter ends before the hold on the bitmap is given up, since it draws into that
    // bitmap's pixels.
    EndPainting();
    ReleaseSelection(held_);
  }
  void EndPainting() override {
    if (!painter_) return;
    painter_.reset();
    ReleaseImage(target_, this);
  }
  // The box around the visible region, which need not start at (0, 0) and can be smaller than the
  // image.
  QRect DeviceBounds() const override { return visible_.boundingRect(); }
  QImage* Pixels() override { return target_; }
  QPoint PixelOrigin() const override { return origin_; }
  QPainter* OpenPainter() override {
    if (!painter_) {
      ClaimImage(target_, this);
      painter_ = std::make_unique<QPainter>(target_);
      // From here the painter takes the context's coordinates, the same ones the visible region is
      // in, so the clip can be set on it unshifted.
      painter_->translate(origin_);
      ClipChanged();
    }
    return painter_.get();
  }
  const QRegion& Visible() const { return visible_; }

 private:
  QImage* target_;
  QPoint origin_;
  QRegion visible_;
  BitmapObject* held_;  // the bitmap whose pixels these are, kept alive; null for others
  std::unique_ptr<QPainter> painter_;
};

// Which context has a painter open on which image, for the whole process. An image has at most one
// owner, and the mutex guards the map but not the painting itself.
struct ImageClaims {
  std::mutex mutex;
  std::unordered_map<const QImage*, DeviceContext*> owners;
};

ImageClaims& Claims() {
  static auto* claims = new ImageClaims();
  return *claims;
}

}  // namespace

// Makes owner the one context painting on image. A previous owner closes its painter and will open
// a new one at its next OpenPainter, so two contexts can take turns on the same pixels.
void ClaimImage(const QImage* image, DeviceContext* owner) {
  ImageClaims& claims = Claims();
  DeviceContext* previous = nullptr;
  {
    std::lock_guard lock(claims.mutex);
    auto found = claims.owners.find(image);
    if (found != claims.owners.end() && found->second != owner) previous = found->second;
  }
  // Called with the mutex free: EndPainting goes on to ReleaseImage, which locks the same
  // non-recursive mutex and would deadlock.
  if (previous) previous->EndPainting();
  std::lock_guard lock(claims.mutex);
  claims.owners[image] = owner;
}

// Drops the claim if owner still has it; a claim that has passed to another context is left alone.
void ReleaseImage(const QImage* image, DeviceContext* owner) {
  ImageClaims& claims = Claims();
  std::lock_guard lock(claims.mutex);
  auto found = claims.owners.find(image);
  if (found != claims.owners.end() && found->second == owner) claims.owners.erase(found);
}

// Starts with stock objects selected, so the four pointers in the state can be used without a null
// check by the code here, and a memory context has a bitmap before the caller selects one.
DeviceContext::DeviceContext(DcKind dc_kind) : kind(dc_kind) {
  state.pen = StockPen(BLACK_PEN);
  state.brush = StockBrush(WHITE_BRUSH);
  state.font = StockFont(SYSTEM_FONT);
  state.bitmap = StockBitmap();
  SelectInto(state);
}

// Saved states that were not restored hold counts of their own, so they are released along with
// the current one.
DeviceContext::~DeviceContext() {
  ReleaseFrom(state);
  for (DcState& s : saved) ReleaseFrom(s);
}

int DeviceContext::DeviceCaps(int index) const {
  const QRect bounds = DeviceBounds();
  switch (index) {
    case TECHNOLOGY:
      return kind == DcKind::kPrinter ? DT_RASPRINTER : DT_RASDISPLAY;
    case HORZRES:
      return bounds.width();
    case VERTRES:
      return bounds.height();
    case HORZSIZE:
      // Millimetres from pixels: pixels * 25.4 / dpi, with both factors times ten to stay in
      // integers. 1920 pixels at 96 dpi give 1920 * 254 / 960 = 508. The width comes through the
      // virtual DeviceCaps, so a memory context uses its bitmap's.
      return MulDiv(DeviceCaps(HORZRES), 254, Dpi() * 10);
    case VERTSIZE:
      return MulDiv(DeviceCaps(VERTRES), 254, Dpi() * 10);
    case BITSPIXEL:
      return 32;
    case PLANES:
      return 1;
    case NUMCOLORS:
      // GDI's answer for a device with more than 8 bits per pixel, where there is no colour table
      // to count.
      return -1;
    case RASTERCAPS:
      return RC_BITBLT | RC_STRETCHBLT;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return Dpi();
    case PHYSICALWIDTH:
      return kind == DcKind::kPrinter ? DeviceCaps(HORZRES) : 0;
    case PHYSICALHEIGHT:
      return kind == DcKind::kPrinter ? DeviceCaps(VERTRES) : 0;
    default:
      return 0;
  }
}

std::unique_ptr<TextFace> DeviceContext::Face() {
  // The height is mapped to pixels first, so the font is realised at the size it has on the
  // device. Widths and heights from the face are thus in device units, which ToLogicalWidth and
  // ToLogicalHeight turn back.
  return std::make_unique<QtTextFace>(state.font->Realize(ToDeviceHeight(state.font->logfont.lfHeight)));
}

// The device area that drawing may touch: a surface's visible region or the device's bounds, cut
// by the clip if there is one. The result is cached under clip_version_, so code that changes the
// clip or the selected bitmap must call ClipChanged or the old region is answered.
const QRegion& DeviceContext::VisibleRegion() const {
  if (visible_version_ == clip_version_) return visible_;
  QRegion bounds = kind == DcKind::kSurface ? static_cast<const SurfaceDc*>(this)->Visible()
                                            : QRegion(DeviceBounds());
  if (state.has_clip) bounds = bounds.intersected(state.clip);
  visible_ = bounds;
  visible_version_ = clip_version_;
  return visible_;
}

// Brings the painter's clip up to date before drawing; it costs a comparison while the clip
// version stays the same.
void DeviceContext::PreparePainter(QPainter* painter) {
  if (applied_clip_version_ == clip_version_) return;
  applied_clip_version_ = clip_version_;
  // A surface needs its region even without a clip of the caller's, because its image can hold
  // pixels outside the visible part. Other contexts without a clip draw unclipped.
  if (state.has_clip || kind == DcKind::kSurface) {
    painter->setClipRegion(VisibleRegion());
  } else {
    painter->setClipping(false);
  }
}

namespace {

// Divides rounding to the nearest, with halves away from zero: 7 / 2 gives (14 + 2) / 4 = 4 and -7
// / 2 gives -4. Plain integer division would cut towards zero and shift shapes that cross the
// origin. The denominator must not be 0 but may be negative, as extents can be.
long long RoundDiv(long long numerator, long long denominator) {
  if (denominator < 0) {
    numerator = -numerator;
    denominator = -denominator;
  }
  if (numerator >= 0) return (2 * numerator + denominator) / (2 * denominator);
  return -((-2 * numerator + denominator) / (2 * denominator));
}

long long ClampCoordinate(long long value) {
  // Keeps coordinates within 2^27 either way, so the difference of two of them still fits an int.
  return std::clamp<long long>(value, -(1LL << 27), 1LL << 27);
}

}  // namespace

// Logical to device: take off the window origin, scale by viewport extent over window extent, add
// the viewport origin. The sums are done in long long, so coordinates near the ends of the int
// range do not overflow before they are clamped.
QPoint DeviceContext::ToDevice(int x, int y) const {
  const DcState& s = state;
  if (s.map_mode == MM_TEXT) {
    return QPoint(static_cast<int>(ClampCoordinate(static_cast<long long>(x) - s.window_org.x + s.viewport_org.x)),
                  static_cast<int>(ClampCoordinate(static_cast<long long>(y) - s.window_org.y + s.viewport_org.y)));
  }
  // With window extents of 254 and viewport extents of (96, -96), the logical point (254, 254)
  // becomes (96, -96): y turns round because its extent is negative.
  const long long dx = RoundDiv((static_cast<long long>(x) - s.window_org.x) * s.viewport_ext.cx, s.window_ext.cx);
  const long long dy = RoundDiv((static_cast<long long>(y) - s.window_org.y) * s.viewport_ext.cy, s.window_ext.cy);
  return QPoint(static_cast<int>(ClampCoordinate(dx + s.viewport_org.x)),
                static_cast<int>(ClampCoordinate(dy + s.viewport_org.y)));
}

// The inverse of ToDevice, with the extents swapped in the division. It does not bring back each
// logical point exactly: at 96 pixels to 254 units, logical 1 maps to pixel 0, which maps back to
// 0.
QPoint DeviceContext::ToLogical(int x, int y) const {
  const DcState& s = state;
  if (s.map_mode == MM_TEXT) {
    return QPoint(static_cast<int>(ClampCoordinate(static_cast<long long>(x) - s.viewport_org.x + s.window_org.x)),
                  static_cast<int>(ClampCoordinate(static_cast<long long>(y) - s.viewport_org.y + s.window_org.y)));
  }
  const long long lx = RoundDiv((static_cast<long long>(x) - s.viewport_org.x) * s.window_ext.cx, s.viewport_ext.cx);
  const long long ly = RoundDiv((static_cast<long long>(y) - s.viewport_org.y) * s.window_ext.cy, s.viewport_ext.cy);
  return QPoint(static_cast<int>(ClampCoordinate(lx + s.window_org.x)),
                static_cast<int>(ClampCoordinate(ly + s.window_org.y)));
}

QRect DeviceContext::ToDeviceRect(int left, int top, int right, int bottom) const {
  QPoint a = ToDevice(left, top);
  QPoint b = ToDevice(right, bottom);
  // The corners are put in order because a negative extent, or a caller's reversed rectangle,
  // swaps them. Right and bottom stay exclusive: the width is r - l.
  const int l = std::min(a.x(), b.x());
  const int r = std::max(a.x(), b.x());
  const int t = std::min(a.y(), b.y());
  const int btm = std::max(a.y(), b.y());
  // A rectangle across the whole integer range is as wide as a QRect can be.
  const auto extent = [](int from, int to) {
    return static_cast<int>(std::min<long long>(static_cast<long long>(to) - from, INT_MAX));
  };
  return QRect(l, t, extent(l, r), extent(t, btm));
}

// Device pixels per logical unit, negative where the axis is turned round; the callers here that
// want a length take the absolute value.
double DeviceContext::ScaleX() const {
  if (state.map_mode == MM_TEXT) return 1.0;
  return static_cast<double>(state.viewport_ext.cx) / state.window_ext.cx;
}

double DeviceContext::ScaleY() const {
  if (state.map_mode == MM_TEXT) return 1.0;
  return static_cast<double>(state.viewport_ext.cy) / state.window_ext.cy;
}

// Maps an lfHeight and keeps its sign, which tells a character height (negative) from a cell
// height (positive). In MM_TWIPS at 96 dpi, -240 becomes -16. Zero asks for the default height and
// passes through, so a tiny height is held at 1 pixel lest it round to that zero.
int DeviceContext::ToDeviceHeight(int logical_height) const {
  if (state.map_mode == MM_TEXT || logical_height == 0) return logical_height;
  const double scaled = std::fabs(logical_height * ScaleY());
  const int magnitude = std::max(1, static_cast<int>(std::lround(scaled)));
  return logical_height < 0 ? -magnitude : magnitude;
}

int DeviceContext::ToLogicalWidth(double device_width) const {
  return static_cast<int>(std::lround(device_width / std::fabs(ScaleX())));
}

int DeviceContext::ToLogicalHeight(double device_height) const {
  return static_cast<int>(std::lround(device_height / std::fabs(ScaleY())));
}

// Null for a handle that is not in the table. The table keeps ownership, so the pointer is good
// until DeleteDC.
DeviceContext* LookupDc(HDC dc) {
  return Dcs().Find(dc);
}

// The table takes over the context, which lives until DeleteDC removes it.
HDC RegisterDc(std::unique_ptr<DeviceContext> dc) {
  return reinterpret_cast<HDC>(Dcs().Add(std::move(dc)));
}

HDC CreateSurfaceDC(QImage* target, QPoint origin, const QRegion& visible) {
  if (!target) return nullptr;
  EnsureGuiApplication();
  return RegisterDc(std::make_unique<SurfaceDc>(target, origin, visible, nullptr));
}

QRect SurfaceDrawnArea(HDC handle) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc || dc->kind != DcKind::kSurface) return QRect();
  // Moved by the origin from the context's coordinates to pixels of the target image.
  return dc->DrawnArea().translated(dc->PixelOrigin());
}

// False means there is nothing to fill with (no brush or a null one), and color is then left as it
// was. The DC brush has no colour of its own and takes the one set in this context.
bool BrushColor(const DeviceContext& dc, const BrushObject* brush, COLORREF* color) {
  if (!brush || brush->style == BS_NULL) return false;
  *color = brush->dc_brush ? dc.state.dc_brush_color : brush->color;
  return true;
}

}  // namespace zelvo::ui

using namespace zelvo::ui;

HDC CreateCompatibleDC(HDC dc) {
  // The context passed in is checked but not otherwise used: null is accepted, a dead handle is
  // refused, and the new context is the same whichever kind was given.
  if (dc && !LookupDc(dc)) return nullptr;
  EnsureGuiApplication();
  return RegisterDc(std::make_unique<MemoryDc>());
}

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const void* init) {
  // The comparison is exact, so a null driver or one spelled in other letter case goes to the
  // printer side too.
  if (!driver || std::u16string_view(driver) != u"DISPLAY") return CreatePrinterDcFor(device, port, init);
  EnsureGuiApplication();
  return RegisterDc(std::make_unique<ScreenDc>());
}

HDC CreateBitmapSurfaceDC(HBITMAP bitmap, POINT origin, HRGN visible) {
  auto* found = Lookup<BitmapObject>(bitmap, OBJ_BITMAP);
  if (!found || found->stock) return nullptr;
  // Without a region the whole bitmap is visible, expressed in the context's coordinates: a 100 x
  // 50 bitmap with origin (10, 5) starts at (-10, -5).
  QRegion area = QRegion(found->image.rect().translated(-origin.x, -origin.y));
  if (visible) {
    auto* region = Lookup<RegionObject>(visible, OBJ_REGION);
    if (!region) return nullptr;
    // The region is copied, so the caller may change or delete its own afterwards.
    area = region->region;
  }
  EnsureGuiApplication();
  return RegisterDc(std::make_unique<SurfaceDc>(&found->image, QPoint(origin.x, origin.y), area, found));
}

BOOL DeleteDC(HDC dc) {
  // Taken out of the table first, so the handle is dead from here on; the context itself is
  // destroyed when found goes out of scope.
  std::unique_ptr<DeviceContext> found = Dcs().Remove(dc);
  if (!found) return FALSE;
  found->BitmapChanging();
  // The bitmap becomes free to select elsewhere.
  auto unbind = [&found](DcState& s) {
    if (s.bitmap && s.bitmap->selected_in == found.get()) s.bitmap->selected_in = nullptr;
  };
  // Saved states count as well, since a bitmap in one stays bound to the context. This is done
  // before the destructor gives up the selections.
  unbind(found->state);
  for (DcState& s : found->saved) unbind(s);
  return TRUE;
}

int DeviceContextCount() {
  return Dcs().Count();
}

namespace {

// Puts object in the slot and answers the handle of what was there. The new object is counted
// before the old one is released, so selecting the same object again does not let its count fall
// to zero in between.
template <class T>
HGDIOBJ Swap(T*& slot, T* object) {
  T* previous = slot;
  AddSelection(object);
  slot = object;
  ReleaseSelection(previous);
  return HandleOf(previous);
}

}  // namespace

// Answers the handle of the object replaced, or null when nothing was selected. A region is the
// exception: its answer is the kind of the resulting clip, cast to a handle.
HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
  DeviceContext* dc = LookupDc(handle);
  GdiObject* found = LookupObject(object);
  if (!dc || !found) return nullptr;
  RecordCall(dc, "SelectObject", {static_cast<long long>(found->type)});
  switch (found->type) {
    case OBJ_PEN:
      return Swap(dc->state.pen, static_cast<PenObject*>(found));
    case OBJ_BRUSH:
      return Swap(dc->state.brush, static_cast<BrushObject*>(found));
    case OBJ_FONT:
      return Swap(dc->state.font, static_cast<FontObject*>(found));
    case OBJ_BITMAP: {
      if (dc->kind != DcKind::kMemory) return nullptr;
      auto* bitmap = static_cast<BitmapObject*>(found);
      if (bitmap == dc->state.bitmap) return HandleOf(bitmap);
      // A bitmap other than a stock one can be in one context at a time. One bound to this context
      // through a saved state passes the test.
      if (!bitmap->stock && bitmap->selected_in && bitmap->selected_in != dc) return nullptr;
      // The painter has to end while the old bitmap is still the selected one.
      dc->BitmapChanging();
      if (!dc->state.bitmap->stock) {
        bool still_saved = false;
        // A bitmap that a saved state still refers to stays bound, because RestoreDC can bring it
        // back into use here.
        for (const DcState& s : dc->saved) still_saved |= s.bitmap == dc->state.bitmap;
        if (!still_saved) dc->state.bitmap->selected_in = nullptr;
      }
      if (!bitmap->stock) bitmap->selected_in = dc;
      // The new bitmap may have another size, so the cached visible region no longer holds.
      dc->ClipChanged();
      return Swap(dc->state.bitmap, bitmap);
    }
    case OBJ_REGION: {
      const int kind = SelectClipRgn(handle, static_cast<HRGN>(object));
      return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(kind));
    }
    default:
      return nullptr;
  }
}

HGDIOBJ GetCurrentObject(HDC handle, UINT type) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_PEN:
    case OBJ_EXTPEN:
      return HandleOf(dc->state.pen);
    case OBJ_BRUSH:
      return HandleOf(dc->state.brush);
    case OBJ_FONT:
      return HandleOf(dc->state.font);
    case OBJ_BITMAP:
      return HandleOf(dc->state.bitmap);
    default:
      return nullptr;
  }
}

int SaveDC(HDC handle) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc) return 0;
  RecordCall(dc, "SaveDC", {});
  // The copy in saved needs counts of its own, so that an object replaced later in the current
  // state stays held for RestoreDC.
  dc->saved.push_back(dc->state);
  SelectInto(dc->saved.back());
  // The new depth, which serves as the level for RestoreDC: the first save answers 1, leaving 0
  // for failure.
  return static_cast<int>(dc->saved.size());
}

// Goes back to a saved state and drops it together with those saved after it. A positive level is
// the number SaveDC answered, a negative one counts back from the newest.
BOOL RestoreDC(HDC handle, int level) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc) return FALSE;
  RecordCall(dc, "RestoreDC", {level});
  const int depth = static_cast<int>(dc->saved.size());
  // With three states saved, -1 gives 3 + -1 + 1 = 3, the newest, and -3 gives 1, the oldest; -4
  // gives 0 and is refused below.
  const int target = level < 0 ? depth + level + 1 : level;
  if (target < 1 || target > depth || level == 0) return FALSE;
  // An open painter can go on if the bitmap stays the same; otherwise it must end before the state
  // is replaced.
  if (dc->saved[target - 1].bitmap != dc->state.bitmap) dc->BitmapChanging();
  // Bitmaps that leave the context with the dropped states become free to select elsewhere.
  std::vector<BitmapObject*> leaving{dc->state.bitmap};
  for (int i = depth - 1; i >= target; --i) leaving.push_back(dc->saved[i].bitmap);
  ReleaseFrom(dc->state);
  dc->state = dc->saved[target - 1];
  // The restored state takes over the saved state's selections.
  for (int i = depth - 1; i >= target; --i) ReleaseFrom(dc->saved[i]);
  // The target level goes too. Its counts were neither released nor added again, since the current
  // state now owns them.
  dc->saved.resize(target - 1);
  for (BitmapObject* bitmap : leaving) {
    // A bitmap may be in several states, so it is unbound when neither the restored state nor a
    // remaining saved one uses it. One listed twice does no harm, as clearing twice is the same as
    // once.
    bool kept = bitmap == dc->state.bitmap;
    for (const DcState& s : dc->saved) kept |= s.bitmap == bitmap;
    if (!kept && bitmap->selected_in == dc) bitmap->selected_in = nullptr;
  }
  if (!dc->state.bitmap->stock) dc->state.bitmap->selected_in = dc;
  dc->ClipChanged();
  return TRUE;
}

int GetDeviceCaps(HDC handle, int index) {
  DeviceContext* dc = LookupDc(handle);
  return dc ? dc->DeviceCaps(index) : 0;
}

namespace {

// The common body of the plain setters: records the call, stores the value and answers the
// previous one. On a dead handle it answers failure and records nothing.
template <class T>
T SetValue(HDC handle, const char* name, T DcState::*field, T value, T failure) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc) return failure;
  RecordCall(dc, name, {static_cast<long long>(value)});
  T previous = dc->state.*field;
  dc->state.*field = value;
  return previous;
}

template <class T>
T GetValue(HDC handle, T DcState::*field, T failure) {
  DeviceContext* dc = LookupDc(handle);
  return dc ? dc->state.*field : failure;
}

}  // namespace

COLORREF SetTextColor(HDC dc, COLORREF color) {
  // The resolved colour is what gets stored, so GetTextColor may answer another value than the one
  // passed in.
  return SetValue(dc, "SetTextColor", &DcState::text_color, ResolveColor(color), CLR_INVALID);
}
COLORREF GetTextColor(HDC dc) {
  return GetValue(dc, &DcState::text_color, CLR_INVALID);
}
COLORREF SetBkColor(HDC dc, COLORREF color) {
  return SetValue(dc, "SetBkColor", &DcState::bk_color, ResolveColor(color), CLR_INVALID);
}
COLORREF GetBkColor(HDC dc) {
  return GetValue(dc, &DcState::bk_color, CLR_INVALID);
}
int SetBkMode(HDC dc, int mode) {
  // An unknown mode is refused with the same 0 a dead handle gives, and the current mode stays.
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  return SetValue(dc, "SetBkMode", &DcState::bk_mode, mode, 0);
}
int GetBkMode(HDC dc) {
  return GetValue(dc, &DcState::bk_mode, 0);
}
int SetROP2(HDC dc, int mode) {
  if (mode < R2_BLACK || mode > R2_WHITE) return 0;
  return SetValue(dc, "SetROP2", &DcState::rop2, mode, 0);
}
int GetROP2(HDC dc) {
  return GetValue(dc, &DcState::rop2, 0);
}
UINT SetTextAlign(HDC dc, UINT align) {
  // The failure value has all bits set because 0 is a valid alignment (left and top).
  return SetValue(dc, "SetTextAlign", &DcState::text_align, align, 0xFFFFFFFFu);
}
UINT GetTextAlign(HDC dc) {
  return GetValue(dc, &DcState::text_align, 0xFFFFFFFFu);
}
COLORREF SetDCPenColor(HDC dc, COLORREF color) {
  return SetValue(dc, "SetDCPenColor", &DcState::dc_pen_color, ResolveColor(color), CLR_INVALID);
}
COLORREF SetDCBrushColor(HDC dc, COLORREF color) {
  return SetValue(dc, "SetDCBrushColor", &DcState::dc_brush_color, ResolveColor(color), CLR_INVALID);
}

namespace {

// Sets a point of the state, or moves it by (x, y) when offset is true. previous, if given, gets
// the value from before the change.
BOOL SetPoint(HDC handle, const char* name, POINT DcState::*field, int x, int y, POINT* previous, bool offset) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc) return FALSE;
  RecordCall(dc, name, {x, y});
  POINT& value = dc->state.*field;
  if (previous) *previous = value;
  value = offset ? POINT{value.x + x, value.y + y} : POINT{x, y};
  if (field == &DcState::viewport_org || field == &DcState::window_org) dc->ClipChanged();
  return TRUE;
}

BOOL GetPoint(HDC handle, POINT DcState::*field, POINT* out) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc || !out) return FALSE;
  *out = dc->state.*field;
  return TRUE;
}

// Shrinks one viewport extent so that a logical unit is as long on both axes.
void FixIsotropic(DcState& s) {
  // The axis with the larger scale is brought down to the other. A window of 100 x 100 with a
  // viewport of 200 x 50 has scales 2 and 0.5, so the viewport becomes 50 x 50. The sign, and with
  // it the axis's direction, is kept, and the extent is held at 1 or more because ToLogical
  // divides by it.
  const double sx = std::fabs(static_cast<double>(s.viewport_ext.cx) / s.window_ext.cx);
  const double sy = std::fabs(static_cast<double>(s.viewport_ext.cy) / s.window_ext.cy);
  if (sx > sy) {
    const long long cx = std::llround(std::fabs(static_cast<double>(s.window_ext.cx)) * sy);
    s.viewport_ext.cx = static_cast<LONG>(std::max(1LL, cx) * (s.viewport_ext.cx < 0 ? -1 : 1));
  } else if (sy > sx) {
    const long long cy = std::llround(std::fabs(static_cast<double>(s.window_ext.cy)) * sx);
    s.viewport_ext.cy = static_cast<LONG>(std::max(1LL, cy) * (s.viewport_ext.cy < 0 ? -1 : 1));
  }
}

BOOL SetExtent(HDC handle, const char* name, bool window, int x, int y, SIZE* previous) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc) return FALSE;
  RecordCall(dc, name, {x, y});
  DcState& s = dc->state;
  SIZE& extent = window ? s.window_ext : s.viewport_ext;
  if (previous) *previous = extent;
  // The other modes have fixed extents: the call succeeds, fills previous and changes nothing.
  if (s.map_mode != MM_ISOTROPIC && s.map_mode != MM_ANISOTROPIC) return TRUE;
  // Both extents serve as divisors, one in ToDevice and the other in ToLogical, so a zero is
  // refused.
  if (x == 0 || y == 0) return FALSE;
  extent = SIZE{x, y};
  // A change of either extent can shrink the viewport, and nothing widens it again by itself. In
  // this mode the window extent is best set first and the viewport extent after it.
  if (s.map_mode == MM_ISOTROPIC) FixIsotropic(s);
  return TRUE;
}

}  // namespace

BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* previous) {
  return SetPoint(dc, "SetBrushOrgEx", &DcState::brush_origin, x, y, previous, false);
}
BOOL GetBrushOrgEx(HDC dc, POINT* origin) {
  return GetPoint(dc, &DcState::brush_origin, origin);
}
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
  return SetPoint(dc, "MoveToEx", &DcState::position, x, y, previous, false);
}
BOOL GetCurrentPositionEx(HDC dc, POINT* position) {
  return GetPoint(dc, &DcState::position, position);
}
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous) {
  return SetPoint(dc, "SetWindowOrgEx", &DcState::window_org, x, y, previous, false);
}
BOOL GetWindowOrgEx(HDC dc, POINT* origin) {
  return GetPoint(dc, &DcState::window_org, origin);
}
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) {
  return SetPoint(dc, "SetViewportOrgEx", &DcState::viewport_org, x, y, previous, false);
}
BOOL GetViewportOrgEx(HDC dc, POINT* origin) {
  return GetPoint(dc, &DcState::viewport_org, origin);
}
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous) {
  return SetPoint(dc, "OffsetViewportOrgEx", &DcState::viewport_org, dx, dy, previous, true);
}
BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, POINT* previous) {
  return SetPoint(dc, "OffsetWindowOrgEx", &DcState::window_org, dx, dy, previous, true);
}

int SetMapMode(HDC handle, int mode) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc || mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
  RecordCall(dc, "SetMapMode", {mode});
  DcState& s = dc->state;
  const int previous = s.map_mode;
  // The origins are not touched, so they carry over from one mode to the next.
  s.map_mode = mode;
  const int dpi_x = dc->DeviceCaps(LOGPIXELSX);
  const int dpi_y = dc->DeviceCaps(LOGPIXELSY);
  // Logical units per inch of the fixed modes; y grows upward in them.
  int per_inch = 0;
  switch (mode) {
    case MM_TEXT:
      s.window_ext = SIZE{1, 1};
      s.viewport_ext = SIZE{1, 1};
      break;
    case MM_LOMETRIC:
    // MM_ISOTROPIC starts out with the extents of MM_LOMETRIC, tenths of a millimetre, until the
    // caller sets others.
    case MM_ISOTROPIC:
      per_inch = 254;
      break;
    case MM_HIMETRIC:
      per_inch = 2540;
      break;
    case MM_LOENGLISH:
      per_inch = 100;
      break;
    case MM_HIENGLISH:
      per_inch = 1000;
      break;
    case MM_TWIPS:
      per_inch = 1440;
      break;
    default:  // MM_ANISOTROPIC keeps the extents it finds
      break;
  }
  // Going from MM_ANISOTROPIC to MM_ISOTROPIC keeps the caller's extents; they are not evened out
  // until the next SetExtent.
  if (per_inch && !(mode == MM_ISOTROPIC && previous == MM_ANISOTROPIC)) {
    // One inch on both sides of the ratio: in MM_TWIPS at 96 dpi, 1440 units across make 96
    // pixels.
    s.window_ext = SIZE{per_inch, per_inch};
    s.viewport_ext = SIZE{dpi_x, -dpi_y};
  }
  dc->ClipChanged();
  return previous;
}

int GetMapMode(HDC dc) {
  return GetValue(dc, &DcState::map_mode, 0);
}

BOOL SetWindowExtEx(HDC dc, int x, int y, SIZE* previous) {
  return SetExtent(dc, "SetWindowExtEx", true, x, y, previous);
}
BOOL SetViewportExtEx(HDC dc, int x, int y, SIZE* previous) {
  return SetExtent(dc, "SetViewportExtEx", false, x, y, previous);
}
BOOL GetWindowExtEx(HDC handle, SIZE* extent) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc || !extent) return FALSE;
  *extent = dc->state.window_ext;
  return TRUE;
}
BOOL GetViewportExtEx(HDC handle, SIZE* extent) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc || !extent) return FALSE;
  *extent = dc->state.viewport_ext;
  return TRUE;
}

BOOL LPtoDP(HDC handle, POINT* points, int count) {
  DeviceContext* dc = LookupDc(handle);
  // A null array is accepted with a count of 0, and the call then succeeds without doing anything.
  if (!dc || (!points && count > 0) || count < 0) return FALSE;
  for (int i = 0; i < count; ++i) {
    const QPoint p = dc->ToDevice(points[i].x, points[i].y);
    points[i] = POINT{p.x(), p.y()};
  }
  return TRUE;
}

BOOL DPtoLP(HDC handle, POINT* points, int count) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc || (!points && count > 0) || count < 0) return FALSE;
  for (int i = 0; i < count; ++i) {
    const QPoint p = dc->ToLogical(points[i].x, points[i].y);
    points[i] = POINT{p.x(), p.y()};
  }
  return TRUE;
}

namespace {

int KindOf(const QRegion& region) {
  if (region.isEmpty()) return NULLREGION;
  return region.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

int ClipKind(DeviceContext* dc) {
  // The version is moved on first, or VisibleRegion would answer the region cached before the clip
  // was edited. The kind describes what remains visible, not the clip itself: a clip that lies
  // wholly outside the device gives NULLREGION.
  dc->ClipChanged();
  return KindOf(dc->VisibleRegion());
}

}  // namespace

// Combines region with the clip. The region is taken in device units and copied, so neither the
// mapping nor later changes to the caller's region affect it.
int ExtSelectClipRgn(HDC handle, HRGN region, int mode) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc) return RGN_ERROR;
  RecordCall(dc, "ExtSelectClipRgn", {region ? 1 : 0, mode});
  DcState& s = dc->state;
  if (!region) {
    // A null region means "no clip", which makes sense for RGN_COPY alone.
    if (mode != RGN_COPY) return RGN_ERROR;
    s.has_clip = false;
    s.clip = QRegion();
    return ClipKind(dc);
  }
  auto* found = Lookup<RegionObject>(region, OBJ_REGION);
  if (!found) return RGN_ERROR;
  // A context without a clip counts as clipped to its bounds, so RGN_DIFF cuts a hole in the whole
  // area.
  const QRegion current = s.has_clip ? s.clip : QRegion(dc->DeviceBounds());
  switch (mode) {
    case RGN_COPY:
      s.clip = found->region;
      break;
    case RGN_AND:
      s.clip = current.intersected(found->region);
      break;
    case RGN_OR:
      s.clip = current.united(found->region);
      break;
    case RGN_XOR:
      s.clip = current.xored(found->region);
      break;
    case RGN_DIFF:
      s.clip = current.subtracted(found->region);
      break;
    default:
      // Leaves before has_clip is set, so an unknown mode changes neither the clip nor the flag.
      return RGN_ERROR;
  }
  s.has_clip = true;
  return ClipKind(dc);
}

int SelectClipRgn(HDC dc, HRGN region) {
  return ExtSelectClipRgn(dc, region, RGN_COPY);
}

int IntersectClipRect(HDC handle, int left, int top, int right, int bottom) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc) return RGN_ERROR;
  RecordCall(dc, "IntersectClipRect", {left, top, right, bottom});
  DcState& s = dc->state;
  // The rectangle is mapped now and kept in device units; a later change of mapping does not move
  // the clip.
  const QRegion area(dc->ToDeviceRect(left, top, right, bottom));
  s.clip = s.has_clip ? s.clip.intersected(area) : area;
  s.has_clip = true;
  return ClipKind(dc);
}

int ExcludeClipRect(HDC handle, int left, int top, int right, int bottom) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc) return RGN_ERROR;
  RecordCall(dc, "ExcludeClipRect", {left, top, right, bottom});
  DcState& s = dc->state;
  const QRegion area(dc->ToDeviceRect(left, top, right, bottom));
  // There must be something to cut from, so without a clip the device's bounds stand in for it.
  s.clip = (s.has_clip ? s.clip : QRegion(dc->DeviceBounds())).subtracted(area);
  s.has_clip = true;
  return ClipKind(dc);
}

int GetClipRgn(HDC handle, HRGN region) {
  DeviceContext* dc = LookupDc(handle);
  auto* found = Lookup<RegionObject>(region, OBJ_REGION);
  if (!dc || !found) return -1;
  // 0 means there is no clip and leaves the caller's region as it was; 1 means it now holds a
  // copy, in device units and not cut to the visible area.
  if (!dc->state.has_clip) return 0;
  found->region = dc->state.clip;
  return 1;
}

int GetClipBox(HDC handle, RECT* rect) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc || !rect) return RGN_ERROR;
  const QRegion visible = dc->VisibleRegion();
  const QRect box = visible.boundingRect();
  if (box.isEmpty()) {
    SetRectEmpty(rect);
    return NULLREGION;
  }
  const QPoint a = dc->ToLogical(box.left(), box.top());
  // QRect's right and bottom are the last pixels inside, so one is added for RECT's exclusive
  // edges: a box 100 pixels wide from 0 has right() 99 and gives 100. The corners are ordered
  // afterwards because the mapping may turn an axis round.
  const QPoint b = dc->ToLogical(box.right() + 1, box.bottom() + 1);
  *rect = RECT{std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()), std::max(a.y(), b.y())};
  return KindOf(visible);
}

BOOL RectVisible(HDC handle, const RECT* rect) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc || !rect) return FALSE;
  const QRect area = dc->ToDeviceRect(rect->left, rect->top, rect->right, rect->bottom);
  // A rectangle that shrinks to nothing in device units is not visible, wherever it lies.
  if (area.isEmpty()) return FALSE;
  return dc->VisibleRegion().intersects(area) ? TRUE : FALSE;
}

BOOL PtVisible(HDC handle, int x, int y) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc) return FALSE;
  // The point is mapped to device units first, the units the visible region is in.
  return dc->VisibleRegion().contains(dc->ToDevice(x, y)) ? TRUE : FALSE;
}

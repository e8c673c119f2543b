// The base every graphic element shares: its state bits, rectangle, project level, flags word,
// diagram object, layout and cached font; the colour and font rules; the DrawText format that
// the flags choose; the common hit tests; and GraphicElement, the IZGraphicObject members that
// are the same for every kind.
#pragma once

#include <cstdint>

#include "interfaces/zctldgm/zframe.h"
#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/ui/gdi.h"

namespace zelvo::zgraphic {

// The flags word of a graphic object (several bits mean different things to different kinds).
constexpr LONG kFlagGreyed = 0x1;
constexpr LONG kFlagSelectable = 0x2;
constexpr LONG kFlagLayer2 = 0x4;
constexpr LONG kFlagDraggable = 0x8;
constexpr LONG kFlagDropTarget = 0x10;
constexpr LONG kFlagDropMarks = 0x20;
constexpr LONG kFlagAlignLeft = 0x100;
constexpr LONG kFlagAlignCenter = 0x200;
constexpr LONG kFlagAlignRight = 0x400;
constexpr LONG kFlagLineTop = 0x800;
constexpr LONG kFlagLineBottom = 0x1000;
constexpr LONG kFlagLineCenter = 0x2000;
constexpr LONG kFlagSingleLine = 0x4000;
constexpr LONG kFlagVertical = 0x8000;
constexpr LONG kFlagEditRegion = 0x10000;
constexpr LONG kFlagFitText = 0x20000;
constexpr LONG kFlagFitTextWidth = 0x40000;
constexpr LONG kFlagFitWindow = 0x80000;
constexpr LONG kFlagsFit = kFlagFitText | kFlagFitTextWidth | kFlagFitWindow;
constexpr LONG kFlagStyleSmall = 0x100000;
constexpr LONG kFlagStyleLarge = 0x200000;
constexpr LONG kFlagStyleShape = 0x400000;
constexpr LONG kFlagHyperlink = 0x800000;
constexpr LONG kFlagOuterRect = 0x1000000;  // node box; polyline: end-style arrow at the first point
constexpr LONG kFlagRoundBox = 0x2000000;
constexpr LONG kFlagShadow = 0x4000000;
constexpr LONG kFlagSmallIcons = 0x8000000;
constexpr LONG kFlagSquare = 0x10000000;  // node box; icon: border; drop mark: before; polyline: last point
constexpr LONG kFlagNoBackground = 0x20000000;  // also drop mark: after
constexpr LONG kFlagPlus = 0x40000000;
constexpr LONG kFlagMinus = static_cast<LONG>(0x80000000u);

// Direction codes of arrow heads (in the flags word of an arrow).
constexpr LONG kDirectionLeft = 0x100000;
constexpr LONG kDirectionUp = 0x200000;
constexpr LONG kDirectionRight = 0x400000;
constexpr LONG kDirectionDown = 0x800000;

/// Draw mode bit 0: printing.
inline bool IsPrinting(LONG mode) { return (mode & 1) != 0; }

/// The range elements keep their coordinates in. Rectangles and points come from views and
/// diagrams (where 0x80000000 marks an unset coordinate); they are clamped to +-2^28 on the way
/// in, so that the small offsets of the elements' geometry can never overflow.
constexpr LONG kCoordinateLimit = 1 << 28;
LONG ClampCoordinate(int64_t value);
RECT ClampRect(const RECT& rect);
POINT ClampPoint(POINT point);

/// Each of red, green and blue replaced by 255 minus itself.
inline COLORREF InvertColour(COLORREF colour) { return ~colour & 0x00FFFFFFu; }

/// The DrawText format of text elements for a flags word.
UINT DrawTextFormatOf(LONG flags);

/// What every element holds, and the rules that read it.
class ElementCore {
 public:
  static constexpr uint8_t kStateSelected = 0x1;
  static constexpr uint8_t kStateHot = 0x2;
  static constexpr uint8_t kStateItalic = 0x4;
  static constexpr uint8_t kStateFlowLine = 0x8;

  /// The common initialisation: forgets the previous diagram object, layout and font, then
  /// takes the new diagram object's project level, hidden level (greyed), italic attribute and
  /// layout, or default_layout when it answers none. The rect is left empty.
  void Attach(IZDgmObject* object, IZLayout* default_layout, LONG flags);

  /// While one lives on a thread, Attach there reads the facts of a diagram object once for
  /// all the elements attached to it in a row (a node box and its parts), rather than once
  /// for each. The facts do not change while an element is being made.
  class SharedFacts {
   public:
    SharedFacts();
    ~SharedFacts();
    SharedFacts(const SharedFacts&) = delete;
    SharedFacts& operator=(const SharedFacts&) = delete;

   private:
    friend class ElementCore;
    SharedFacts* outer_;
    IZDgmObject* object_ = nullptr;  // whose facts are held (a reference is held by them)
    ComPtr<IZDgmObject> held_;
    SHORT project_level_ = 0;
    bool greyed_ = false;
    bool italic_ = false;
    bool bold_ = false;
    ComPtr<IZLayout> layout_;
  };

  bool Selected() const { return (state & kStateSelected) != 0; }
  bool Hot() const { return (state & kStateHot) != 0; }
  bool Greyed() const { return (flags & kFlagGreyed) != 0; }
  bool Vertical() const { return (flags & kFlagVertical) != 0; }
  bool Has(LONG bits) const { return (flags & bits) != 0; }

  /// Whether the element sets its own colours (text colour, background, pens) when drawing.
  bool OwnColours() const;
  COLORREF TextColour(HDC dc) const;
  COLORREF BackColour(HDC dc) const;
  COLORREF LineColour(HDC dc) const;

  /// The element's font: the cached one, else the layout's, else one described from the
  /// context's current font. In the hot state the caller gets an underlined copy; the cached
  /// font stays as it was.
  HRESULT Font(HDC dc, IFont** font);
  /// Whether drawing selects the element's own font.
  bool OwnFont(bool printing) const;

  /// The common hit tests: the element itself when the mask shares a bit with the flags and
  /// the point lies in the rect (or the rectangles overlap).
  HRESULT HitTest(IZGraphicObject* self, const POINT* point, LONG mask, IZGraphicObject** hit) const;
  /// The common test itself: the mask shares a bit with the flags and the point lies in the
  /// rect (left and top included, right and bottom excluded).
  bool HitsPoint(POINT point, LONG mask) const {
    return (mask & flags) && point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
           point.y < rect.bottom;
  }
  HRESULT HitTestRect(IZGraphicObject* self, const RECT* rect, LONG mask, IZGraphicObjects** hits) const;

  uint8_t state = 0;
  RECT rect{};
  SHORT project_level = 0;
  LONG flags = 0;
  ComPtr<IZDgmObject> object;
  ComPtr<IZLayout> layout;
  ComPtr<IFont> font;
  /// The bold rule of a context-made font: a project-level-1 object that is not a layer.
  bool bold = false;
};

/// Sets an element's selection for one drawing and puts the previous state back when the
/// drawing ends. Printing draws every element unselected (no inverted colours on paper).
class ScopedDrawSelection {
 public:
  /// Unselected while printing, else as it is.
  ScopedDrawSelection(ElementCore& core, LONG mode) : core_(core), saved_(core.state) {
    if (IsPrinting(mode)) core_.state &= static_cast<uint8_t>(~ElementCore::kStateSelected);
  }
  ~ScopedDrawSelection() { core_.state = saved_; }
  ScopedDrawSelection(const ScopedDrawSelection&) = delete;
  ScopedDrawSelection& operator=(const ScopedDrawSelection&) = delete;

 private:
  ElementCore& core_;
  uint8_t saved_;
};

/// Selects a GDI font made from the element's font into a context for one drawing, with the
/// escapement of vertical text, and puts the previous font back and deletes it when it ends.
/// Selects nothing when the element does not use its own font.
class ScopedElementFont {
 public:
  ScopedElementFont(ElementCore& core, HDC dc, bool printing);
  ~ScopedElementFont();
  ScopedElementFont(const ScopedElementFont&) = delete;
  ScopedElementFont& operator=(const ScopedElementFont&) = delete;

 private:
  HDC dc_;
  HFONT font_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

/// A GDI font made from an IFont (its size in points at 96 dots per inch), with an escapement
/// in tenths of a degree; the caller deletes it. Null when the font cannot be read.
HFONT CreateFontFromIFont(IFont* font, LONG escapement);

/// A count of the changes to the geometry of any element after its creation (a rect set, a
/// linked object put), for the collections that keep their objects by place: an index made
/// under one count holds while the count stays the same.
uint64_t GeometryEpoch();
void GeometryChanged();

/// The private face every element of this library shows its collections: an element whose hit
/// test is the common one (itself, when the mask shares a bit with its flags and the point lies
/// in its rect) hands out its state, and a collection tests it in place. Hit tests run over
/// every object at every mouse move, and a call per object is most of their cost. The state
/// lives as long as the element; callers hold a reference to it.
///
/// An element that knows where it draws also answers the rectangle outside which neither its
/// drawing (with its parts and linked objects) nor its hit tests reach, so that a collection
/// visits only the elements that meet a paint's clip box or a hit test's point.
}  // namespace zelvo::zgraphic

struct IZElementState : IUnknown {
  /// The element's state when its hit test is the common one, else null.
  virtual const zelvo::zgraphic::ElementCore* STDMETHODCALLTYPE CommonHitState() = 0;
  /// FALSE when the element cannot say where it draws (it is then drawn and tested always);
  /// else TRUE with its bounds (edges included) in *bounds.
  virtual BOOL STDMETHODCALLTYPE DrawnBounds(RECT* bounds) = 0;
};
ZELVO_IID(IZElementState, "EADDCAD5-816B-4486-8773-202D57FEAF74");

namespace zelvo::zgraphic {

/// The drawn bounds of any graphic object (IZElementState); false for an object that cannot
/// say, or one not made by this library.
bool DrawnBoundsOf(IZGraphicObject* object, RECT* bounds);
/// The same through the element's private face (null: false).
bool DrawnBoundsOf(IZElementState* element, RECT* bounds);
/// a grown to hold b.
void UniteBounds(RECT* a, const RECT& b);

/// The IZGraphicObject members that are the same for every kind of element; T writes Draw
/// and may override the others. A kind whose IZHitTest is CommonHitTest and CommonHitTestRect
/// says so with `static constexpr bool kCommonHitTest = true`. A kind that draws nothing
/// outside its rect says so with `static constexpr bool kDrawsWithinRect = true`; one that
/// draws further, to a place it knows, writes `bool OwnDrawnBounds(RECT*)`; the others are
/// drawn and hit-tested wherever a collection's query falls.
template <class T, class... More>
class GraphicElement : public ComObject<T, IZGraphicObject, IZElementState, More...> {
 public:
  const ElementCore* STDMETHODCALLTYPE CommonHitState() override {
    if constexpr (requires { requires T::kCommonHitTest; }) {
      return &core_;
    } else {
      return nullptr;
    }
  }
  BOOL STDMETHODCALLTYPE DrawnBounds(RECT* bounds) override {
    if (!bounds) return FALSE;
    if constexpr (requires(T& t) { t.OwnDrawnBounds(bounds); }) {
      return static_cast<T*>(this)->OwnDrawnBounds(bounds) ? TRUE : FALSE;
    } else if constexpr (requires { requires T::kDrawsWithinRect; }) {
      *bounds = core_.rect;
      return TRUE;
    } else {
      return FALSE;
    }
  }

  HRESULT STDMETHODCALLTYPE get_DgmObject(IZDgmObject** object) override {
    if (!object) return E_POINTER;
    core_.object.CopyTo(object);
    return *object ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_Flags(LONG* flags) override {
    if (!flags) return E_POINTER;
    *flags = core_.flags;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRect(RECT* rect) override {
    if (!rect) return E_POINTER;
    *rect = core_.rect;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetRect(RECT* rect) override {
    if (!rect) return E_POINTER;
    core_.rect = ClampRect(*rect);
    GeometryChanged();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Selected(VARIANT_BOOL* selected) override {
    bool on = core_.Selected();
    if (selected) *selected = on ? VARIANT_TRUE : VARIANT_FALSE;
    return on ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE put_Selected(VARIANT_BOOL selected) override {
    if (!core_.Has(kFlagSelectable)) return S_OK;
    if (selected) {
      core_.state |= ElementCore::kStateSelected;
    } else {
      core_.state &= static_cast<uint8_t>(~ElementCore::kStateSelected);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ToggleSelected() override {
    VARIANT_BOOL selected = VARIANT_FALSE;
    this->get_Selected(&selected);
    return this->put_Selected(selected ? VARIANT_FALSE : VARIANT_TRUE);
  }
  HRESULT STDMETHODCALLTYPE GetFont(HDC dc, IFont** font) override {
    if (!font) return E_POINTER;
    *font = nullptr;
    return core_.Font(dc, font);
  }
  HRESULT STDMETHODCALLTYPE GetTextColor(HDC dc, COLORREF* color) override {
    if (!color) return E_POINTER;
    *color = core_.TextColour(dc);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBackColor(HDC dc, COLORREF* color) override {
    if (!color) return E_POINTER;
    *color = core_.BackColour(dc);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TestFlags(LONG mask, VARIANT_BOOL* result) override {
    bool shares = (core_.flags & mask) != 0;
    if (result) *result = shares ? VARIANT_TRUE : VARIANT_FALSE;
    return shares ? S_OK : S_FALSE;
  }

  /// The element's state, for the classes of this library that build on it.
  ElementCore& core() { return core_; }

 protected:
  IZGraphicObject* AsGraphicObject() { return static_cast<IZGraphicObject*>(this); }
  /// The common IZHitTest members, for kinds that list IZHitTest.
  HRESULT CommonHitTest(POINT* point, LONG mask, IZGraphicObject** hit) {
    return core_.HitTest(AsGraphicObject(), point, mask, hit);
  }
  HRESULT CommonHitTestRect(RECT* rect, LONG mask, IZGraphicObjects** hits) {
    return core_.HitTestRect(AsGraphicObject(), rect, mask, hits);
  }

  ElementCore core_;
};

/// Restores a context's pen, brush, text colour and raster operation when it ends, deleting the
/// pen and brush a drawing made. Drawing code selects through it; the background colour and
/// mode it leaves alone.
class ScopedDrawState {
 public:
  explicit ScopedDrawState(HDC dc);
  ~ScopedDrawState();
  ScopedDrawState(const ScopedDrawState&) = delete;
  ScopedDrawState& operator=(const ScopedDrawState&) = delete;

  /// Selects a new pen (owned: deleted at the end); a null pen selects nothing.
  void SelectPen(HPEN pen);
  /// Selects a new brush (owned), or a stock brush when owned is false.
  void SelectBrush(HBRUSH brush, bool owned = true);
  void SetTextColour(COLORREF colour);
  void SetRop2(int mode);
  HDC dc() const { return dc_; }

 private:
  HDC dc_;
  HGDIOBJ old_pen_ = nullptr;
  HGDIOBJ old_brush_ = nullptr;
  HPEN pen_ = nullptr;
  HBRUSH brush_ = nullptr;
  bool text_colour_set_ = false;
  COLORREF old_text_colour_ = 0;
  int old_rop_ = 0;
};

/// A one-pixel dotted cosmetic pen (every other pixel) of a colour.
HPEN CreateDottedPen(COLORREF colour);

}  // namespace zelvo::zgraphic

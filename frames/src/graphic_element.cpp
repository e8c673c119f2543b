/*
 * Gives a diagram's drawn elements their shared groundwork: text format, coordinate limits,
 * bounds, colours, fonts, hit tests and the restoring of a device context. Attach comes first: it
 * reads the flags, state bits, project level and layout from the diagram object, and the colour
 * and font methods later choose from these. What they leave open is taken from the pen, brush,
 * font and colours selected in the device context. The scoped classes select fonts, pens and
 * brushes into that context and put the former ones back when they go. Two things are shared
 * between elements: a per-thread cache of object facts and a process-wide geometry counter.
 */
#include "frames/src/graphic_element.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "frames/src/graphic_objects.h"
#include "platform/com/bstr.h"
#include "platform/com/color.h"

namespace zelvo::zgraphic {

// When several alignment flags are set, top wins over bottom and bottom over centre; left wins
// over right and right over centre. Top and left add no bit because DT_TOP and DT_LEFT are zero.
// For example, single line, line centre and align right add DT_SINGLELINE, DT_VCENTER and DT_RIGHT
// to the two base bits.
UINT DrawTextFormatOf(LONG flags) {
  UINT format = DT_END_ELLIPSIS | DT_EXTERNALLEADING;
  if (!(flags & kFlagSingleLine)) {
    format |= DT_WORDBREAK;
  } else {
    format |= DT_SINGLELINE;
    // The vertical bits are set only in this branch, since DrawText honours DT_BOTTOM and
    // DT_VCENTER only together with DT_SINGLELINE.
    if (!(flags & kFlagLineTop)) {
      if (flags & kFlagLineBottom) {
        format |= DT_BOTTOM;
      } else if (flags & kFlagLineCenter) {
        format |= DT_VCENTER;
      }
    }
  }
  if (!(flags & kFlagAlignLeft)) {
    if (flags & kFlagAlignRight) {
      format |= DT_RIGHT;
    } else if (flags & kFlagAlignCenter) {
      format |= DT_CENTER;
    }
  }
  return format;
}

// The value is limited while it is still 64 bits wide, so a sum beyond the range of LONG ends at
// the limit instead of wrapping when it is narrowed.
LONG ClampCoordinate(int64_t value) {
  return static_cast<LONG>(std::clamp<int64_t>(value, -kCoordinateLimit, kCoordinateLimit));
}

RECT ClampRect(const RECT& rect) {
  return RECT{ClampCoordinate(rect.left), ClampCoordinate(rect.top), ClampCoordinate(rect.right),
              ClampCoordinate(rect.bottom)};
}

POINT ClampPoint(POINT point) { return POINT{ClampCoordinate(point.x), ClampCoordinate(point.y)}; }

namespace {
// Relaxed order is enough for a bare counter, but it publishes no other data: a thread that sees a
// new value may not yet see the geometry that changed.
std::atomic<uint64_t> g_geometry_epoch{0};
}  // namespace

uint64_t GeometryEpoch() { return g_geometry_epoch.load(std::memory_order_relaxed); }

void GeometryChanged() { g_geometry_epoch.fetch_add(1, std::memory_order_relaxed); }

// Answers false for null and for an object without IZElementState; bounds is then left as the
// caller had it.
bool DrawnBoundsOf(IZGraphicObject* object, RECT* bounds) {
  ComPtr<IZElementState> element;
  if (!object || FAILED(object->QueryInterface(IidOf<IZElementState>(), element.OutVoid())) || !element) return false;
  return DrawnBoundsOf(element.Get(), bounds);
}

bool DrawnBoundsOf(IZElementState* element, RECT* bounds) {
  RECT r{};
  if (!element || !element->DrawnBounds(&r)) return false;
  // Edges given in either order bound the same place.
  *bounds = RECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                 std::max(r.top, r.bottom)};
  return true;
}

// The edges of b may come in either order, but a must already be ordered. With a = (0, 0, 10, 10)
// and b = (30, 5, 20, 8), a becomes (0, 0, 30, 10). An empty a still counts as a place, so start
// from a real rectangle and not from zeros.
void UniteBounds(RECT* a, const RECT& b) {
  *a = RECT{std::min({a->left, b.left, b.right}), std::min({a->top, b.top, b.bottom}),
            std::max({a->right, b.left, b.right}), std::max({a->bottom, b.top, b.bottom})};
}

namespace {
// The innermost SharedFacts alive on this thread, or null. Each one remembers its predecessor, so
// they must be destroyed in reverse order of creation and on the thread that made them.
thread_local ElementCore::SharedFacts* t_shared_facts = nullptr;
}  // namespace

ElementCore::SharedFacts::SharedFacts() : outer_(t_shared_facts) { t_shared_facts = this; }

ElementCore::SharedFacts::~SharedFacts() { t_shared_facts = outer_; }

// Drops everything derived from the former object, the cached font included, then reads the new
// one. The mask clears the low four state bits and keeps the others. A null object is allowed: the
// element then has level 0 and at most the default layout.
void ElementCore::Attach(IZDgmObject* new_object, IZLayout* default_layout, LONG new_flags) {
  object.Reset();
  layout.Reset();
  font.Reset();
  state &= static_cast<uint8_t>(~0x0F);
  flags = new_flags;
  project_level = 0;
  rect = RECT{};
  bold = false;
  if (new_object) {
    object = new_object;
    SharedFacts* shared = t_shared_facts;
    // Several elements made in turn for one diagram object query it only once. The cache holds a
    // single object, so a different one replaces the facts.
    if (shared && shared->object_ == new_object) {
      project_level = shared->project_level_;
      if (shared->greyed_) flags |= kFlagGreyed;
      if (shared->italic_) state |= kStateItalic;
      layout = shared->layout_;
      bold = shared->bold_;
    } else {
      SHORT level = 0;
      if (FAILED(new_object->get_ProjectLevel(&level))) level = 0;
      project_level = level;
      SHORT hidden = 0;
      const bool greyed = SUCCEEDED(new_object->get_HiddenLevel(&hidden)) && hidden > 0;
      if (greyed) flags |= kFlagGreyed;
      ComPtr<IZDgmObjectInfo> info;
      LONG attributes = 0;
      if (SUCCEEDED(new_object->get_ObjectInfo(info.Out())) && info &&
          SUCCEEDED(info->get_Attributes(&attributes)) && (attributes & 0x2)) {
        state |= kStateItalic;
      }
      new_object->QueryInterface(IidOf<IZLayout>(), layout.OutVoid());
      if (project_level == 1) {
        VARIANT_BOOL is_layer = VARIANT_FALSE;
        // Only a clear S_FALSE makes a level 1 object bold; a failing call leaves it plain.
        bold = new_object->get_IsLayer(&is_layer) == S_FALSE;
      }
      if (shared) {
        shared->held_ = new_object;
        shared->object_ = new_object;
        shared->project_level_ = project_level;
        shared->greyed_ = greyed;
        shared->italic_ = (state & kStateItalic) != 0;
        // Stored before the default layout is applied below, so the cache holds only the object's
        // own layout and each element can still fall back to the default given to it.
        shared->layout_ = layout;
        shared->bold_ = bold;
      }
    }
  }
  if (!layout && default_layout) layout = default_layout;
}

// A layout counts as soon as it is present, even if it turns out to hold no colour; the colour
// methods then still fall back to the other sources.
bool ElementCore::OwnColours() const {
  return Selected() || (state & (kStateFlowLine | kStateHot)) || project_level == 1 || Greyed() || layout ||
         Has(kFlagNoBackground);
}

namespace {

COLORREF Translated(OLE_COLOR colour) {
  COLORREF result = 0;
  if (FAILED(OleTranslateColor(colour, nullptr, &result))) return 0;
  return result;
}

COLORREF CurrentBrushColour(HDC dc) {
  LOGBRUSH brush{};
  HGDIOBJ current = GetCurrentObject(dc, OBJ_BRUSH);
  if (current && GetObject(current, sizeof(brush), &brush) == sizeof(brush)) return brush.lbColor;
  return RGB(255, 255, 255);
}

// An extended pen, such as the one CreateDottedPen makes, is described by EXTLOGPEN and not
// LOGPEN, so the object type is asked first. Black is the answer when nothing can be read.
COLORREF CurrentPenColour(HDC dc) {
  HGDIOBJ current = GetCurrentObject(dc, OBJ_PEN);
  if (!current) return 0;
  if (GetObjectType(current) == OBJ_EXTPEN) {
    EXTLOGPEN pen{};
    if (GetObject(current, sizeof(pen), &pen) > 0) return pen.elpColor;
    return 0;
  }
  LOGPEN pen{};
  if (GetObject(current, sizeof(pen), &pen) == sizeof(pen)) return pen.lopnColor;
  return 0;
}

}  // namespace

// The first match wins: hot, hyperlink, greyed, layout, project level, context. The first three
// return at once, so selection inverts only the colours found after them.
COLORREF ElementCore::TextColour(HDC dc) const {
  if (Hot()) return RGB(0, 0, 255);
  if (Has(kFlagHyperlink) && object) {
    Bstr open;
    // Success of the call is what counts; the string itself is not looked at.
    if (SUCCEEDED(object->get_Open(open.Out()))) return RGB(0, 0, 255);
  }
  if (Greyed()) {
    if (project_level == 1) return RGB(255, 128, 128);
    if (project_level == -1) return RGB(128, 128, 255);
    return GetSysColor(COLOR_GRAYTEXT);
  }
  COLORREF colour = 0;
  OLE_COLOR fore = 0;
  // The test is for S_OK and not for mere success, so a layout answering S_FALSE falls through to
  // the level colours.
  if (layout && layout->get_ForeColor(&fore) == S_OK) {
    colour = Translated(fore);
  } else if (project_level == 1) {
    colour = RGB(255, 0, 0);
  } else if (project_level == -1) {
    colour = RGB(0, 0, 255);
  } else {
    colour = GetTextColor(dc);
  }
  return Selected() ? InvertColour(colour) : colour;
}

// Greyed comes before the layout, so a greyed element ignores its layout's fill; the no-background
// flag matters only when the layout gives no fill.
COLORREF ElementCore::BackColour(HDC dc) const {
  COLORREF colour = 0;
  OLE_COLOR fill = 0;
  if (Greyed()) {
    colour = GetBkColor(dc);
  } else if (layout && layout->get_FillColor(&fill) == S_OK) {
    colour = Translated(fill);
  } else if (Has(kFlagNoBackground)) {
    colour = GetBkColor(dc);
  } else {
    colour = CurrentBrushColour(dc);
  }
  return Selected() ? InvertColour(colour) : colour;
}

COLORREF ElementCore::LineColour(HDC dc) const {
  COLORREF colour = 0;
  if (Greyed()) {
    colour = project_level == 1 ? RGB(255, 128, 128) : GetSysColor(COLOR_GRAYTEXT);
  } else if (project_level == 1) {
    colour = RGB(255, 0, 0);
  } else {
    colour = CurrentPenColour(dc);
  }
  return Selected() ? InvertColour(colour) : colour;
}

// The font is built on the first call and kept until the next Attach, so a later call with another
// context gets the same font. A layout's font is used as it stands; bold and italic are applied
// only to one built from the context.
HRESULT ElementCore::Font(HDC dc, IFont** out) {
  if (!font) {
    bool from_layout = false;
    if (layout) {
      ComPtr<IFontDisp> disp;
      // A layout without a font of its own answers a failure; the element then takes the context's.
      if (SUCCEEDED(layout->get_Font(disp.Out())) && disp) {
        HRESULT hr = disp.As(&font);
        if (FAILED(hr)) return hr;
        from_layout = true;
      }
    }
    if (!from_layout) {
      LOGFONTW current{};
      HGDIOBJ selected = GetCurrentObject(dc, OBJ_FONT);
      if (!selected || GetObject(selected, sizeof(current), &current) != sizeof(current)) return E_FAIL;
      LONG pixels = std::labs(current.lfHeight);
      if (pixels == 0) {
        // A height of 0 is the device's default size: ask the context what it draws.
        TEXTMETRICW metrics{};
        if (GetTextMetrics(dc, &metrics)) pixels = metrics.tmHeight - metrics.tmInternalLeading;
      }
      FONTDESC desc{};
      desc.cbSizeofstruct = sizeof(desc);
      desc.lpstrName = current.lfFaceName;
      // CY counts ten-thousandths of a point, and 96 pixels make 72 points: 16 pixels give 16 *
      // 720000 / 96 = 120000, which is 12 points. CreateFontFromIFont turns this back into 16
      // pixels.
      desc.cySize.int64 = static_cast<LONGLONG>(pixels) * 720000 / 96;
      desc.sWeight = static_cast<SHORT>(current.lfWeight + (bold ? 400 : 0));
      desc.sCharset = current.lfCharSet;
      // The italic state toggles the context's slant, so an element stays distinct in italic
      // surroundings by being drawn upright.
      desc.fItalic = ((current.lfItalic != 0) != ((state & kStateItalic) != 0)) ? TRUE : FALSE;
      desc.fUnderline = current.lfUnderline ? TRUE : FALSE;
      desc.fStrikethrough = current.lfStrikeOut ? TRUE : FALSE;
      HRESULT hr = OleCreateFontIndirect(&desc, IidOf<IFont>(), font.OutVoid());
      if (FAILED(hr)) return hr;
    }
  }
  if (Hot()) {
    // The hot state underlines a copy for this drawing only: the cached font stays plain.
    ComPtr<IFont> underlined;
    HRESULT hr = font->Clone(underlined.Out());
    if (FAILED(hr)) return hr;
    underlined->put_Underline(TRUE);
    *out = underlined.Detach();
    return S_OK;
  }
  return font.CopyTo(out);
}

bool ElementCore::OwnFont(bool printing) const {
  return printing || Vertical() || (state & (kStateItalic | kStateHot)) || layout || bold;
}

// A miss is S_FALSE with a null hit, which SUCCEEDED does not tell from a hit. The object handed
// out carries a reference that the caller must release.
HRESULT ElementCore::HitTest(IZGraphicObject* self, const POINT* point, LONG mask, IZGraphicObject** hit) const {
  if (!hit) return E_POINTER;
  *hit = nullptr;
  if (!point || !HitsPoint(*point, mask)) return S_FALSE;
  self->AddRef();
  *hit = self;
  return S_OK;
}

HRESULT ElementCore::HitTestRect(IZGraphicObject* self, const RECT* area, LONG mask, IZGraphicObjects** hits) const {
  if (!hits) return E_POINTER;
  *hits = nullptr;
  RECT common{};
  // One flag shared with the mask is enough. IntersectRect needs a common area, so rectangles that
  // only touch, or an element of zero width, do not hit.
  if (!area || !(mask & flags) || !IntersectRect(&common, &rect, area)) return S_FALSE;
  return CreateGraphicObjectsOf(self, hits);
}

// The caller owns the returned font. Name and size are required; the other properties keep their
// defaults when their getters fail. Escapement is in tenths of a degree, so 900 turns the text
// upright.
HFONT CreateFontFromIFont(IFont* font, LONG escapement) {
  if (!font) return nullptr;
  Bstr name;
  CY size{};
  SHORT weight = FW_NORMAL;
  SHORT charset = DEFAULT_CHARSET;
  BOOL italic = FALSE, underline = FALSE, strike = FALSE;
  if (FAILED(font->get_Name(name.Out())) || FAILED(font->get_Size(&size))) return nullptr;
  font->get_Weight(&weight);
  font->get_Charset(&charset);
  font->get_Italic(&italic);
  font->get_Underline(&underline);
  font->get_Strikethrough(&strike);
  LOGFONTW description{};
  // Points * 10000 at 96 dots per inch, rounded to the nearest pixel.
  description.lfHeight = -static_cast<LONG>((size.int64 * 96 + 360000) / 720000);
  description.lfEscapement = escapement;
  description.lfOrientation = escapement;
  description.lfWeight = weight;
  description.lfItalic = italic ? 1 : 0;
  description.lfUnderline = underline ? 1 : 0;
  description.lfStrikeOut = strike ? 1 : 0;
  description.lfCharSet = static_cast<BYTE>(charset);
  if (name.Get()) {
    UINT length = SysStringLen(name.Get());
    // Leaves the last place of the zeroed array as the terminator; longer names are cut.
    if (length >= LF_FACESIZE) length = LF_FACESIZE - 1;
    for (UINT i = 0; i < length; ++i) description.lfFaceName[i] = name.Get()[i];
  }
  return CreateFontIndirectW(&description);
}

// When no own font is needed, or making it fails, font_ stays null and drawing goes on with the
// context's font.
ScopedElementFont::ScopedElementFont(ElementCore& core, HDC dc, bool printing) : dc_(dc) {
  if (!core.OwnFont(printing)) return;
  ComPtr<IFont> font;
  if (FAILED(core.Font(dc, font.Out())) || !font) return;
  font_ = CreateFontFromIFont(font.Get(), core.Vertical() ? 900 : 0);
  if (font_) previous_ = SelectObject(dc, font_);
}

ScopedElementFont::~ScopedElementFont() {
  if (!font_) return;
  if (previous_) SelectObject(dc_, previous_);
  DeleteObject(font_);
}

ScopedDrawState::ScopedDrawState(HDC dc) : dc_(dc) {}

// The former objects go back before the deletes, because GDI does not delete a pen or brush that
// is still selected.
ScopedDrawState::~ScopedDrawState() {
  if (old_pen_) SelectObject(dc_, old_pen_);
  if (old_brush_) SelectObject(dc_, old_brush_);
  if (pen_) DeleteObject(pen_);
  if (brush_) DeleteObject(brush_);
  if (text_colour_set_) SetTextColor(dc_, old_text_colour_);
  if (old_rop_) SetROP2(dc_, old_rop_);
}

// Takes ownership of the pen, even when selecting it fails. Only the first pen replaced is
// remembered, as it is the context's own; later calls replace our own pen, which can be deleted
// once the new one is selected.
void ScopedDrawState::SelectPen(HPEN pen) {
  if (!pen) return;
  HGDIOBJ previous = SelectObject(dc_, pen);
  if (!previous) {
    DeleteObject(pen);
    return;
  }
  if (!old_pen_) old_pen_ = previous;
  if (pen_) DeleteObject(pen_);
  pen_ = pen;
}

void ScopedDrawState::SelectBrush(HBRUSH brush, bool owned) {
  if (!brush) return;
  HGDIOBJ previous = SelectObject(dc_, brush);
  if (!previous) {
    if (owned) DeleteObject(brush);
    return;
  }
  if (!old_brush_) old_brush_ = previous;
  if (brush_) DeleteObject(brush_);
  // A brush that is not owned is never stored, so neither a later call nor the destructor deletes
  // it.
  brush_ = owned ? brush : nullptr;
}

void ScopedDrawState::SetTextColour(COLORREF colour) {
  COLORREF previous = SetTextColor(dc_, colour);
  // A separate flag is needed because 0 is a valid former colour, black. SetRop2 manages without
  // one, since no drawing mode has the value 0.
  if (!text_colour_set_) {
    text_colour_set_ = true;
    old_text_colour_ = previous;
  }
}

void ScopedDrawState::SetRop2(int mode) {
  int previous = SetROP2(dc_, mode);
  if (!old_rop_) old_rop_ = previous;
}

// PS_ALTERNATE sets every other pixel and exists only for cosmetic pens, whose width must be 1.
// The caller owns the pen until SelectPen takes it over.
HPEN CreateDottedPen(COLORREF colour) {
  LOGBRUSH brush{BS_SOLID, colour, 0};
  return ExtCreatePen(PS_COSMETIC | PS_ALTERNATE, 1, &brush, 0, nullptr);
}

}  // namespace zelvo::zgraphic

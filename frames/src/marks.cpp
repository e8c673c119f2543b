// The small elements a view places around its nodes: the plus/minus box of a tree node with
// its connecting line, the insertion mark of drag and drop, coloured cells, rows and columns,
// rectangle frames, the forbidden sign, invisible spacers, the grip strip that answers for
// another object, and the region over which a label is edited.
#include <cstdint>
#include <utility>

#include "frames/src/elements.h"
#include "frames/src/graphic_element.h"
#include "frames/src/inplace_editor.h"
#include "platform/com/color.h"
#include "platform/ui/zicons.h"

namespace zelvo::zgraphic {

namespace {

/// Elements that answer the common hit tests on their rect; most are made from a rect, a
/// diagram object and flags alone. The rect is held within the coordinate range, so that the
/// few pixels the drawings reach beyond or within it cannot overflow.
template <class T, class... More>
class HitTestElement : public GraphicElement<T, IZHitTest, More...> {
 public:
  static constexpr bool kCommonHitTest = true;
  static constexpr bool kDrawsWithinRect = true;
  HRESULT Init(const RECT& rect, IZDgmObject* object, LONG flags) {
    this->core_.Attach(object, nullptr, flags);
    this->core_.rect = ClampRect(rect);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE HitTest(POINT* point, LONG mask, IZGraphicObject** hit) override {
    return this->CommonHitTest(point, mask, hit);
  }
  HRESULT STDMETHODCALLTYPE HitTestRect(RECT* rect, LONG mask, IZGraphicObjects** hits) override {
    return this->CommonHitTestRect(rect, mask, hits);
  }
};

/// Makes an element of kind T, runs its Init with the arguments and hands it out with one
/// reference; a failing Init releases it.
template <class T, class... Args>
HRESULT MakeElement(IZGraphicObject** created, Args&&... args) {
  if (!created) return E_POINTER;
  *created = nullptr;
  ComPtr<T> element;
  HRESULT hr = T::Create(&element);
  if (FAILED(hr)) return hr;
  hr = element->Init(std::forward<Args>(args)...);
  if (FAILED(hr)) return hr;
  *created = static_cast<IZGraphicObject*>(element.Detach());
  return S_OK;
}

void Line(HDC dc, LONG x1, LONG y1, LONG x2, LONG y2) {
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
}

HPEN SolidPen(COLORREF colour) { return CreatePen(PS_SOLID, 1, colour); }

// The plus/minus box of a tree node, 9 x 9 around its centre, with a dotted line that joins it
// to its node: to the right when the box lies left of the node, else upward to the node's
// bottom. The line reaches outside the box, so it is drawn whatever part of the box is
// visible.
class CZExpander final : public HitTestElement<CZExpander> {
 public:
  HRESULT Init(POINT given_centre, IZGraphicObject* node, IZDgmObject* object, LONG flags) {
    core_.Attach(object, nullptr, flags);
    // Centre and node within the coordinate range: the line's length and ends stay in range.
    const POINT centre = ClampPoint(given_centre);
    core_.rect = RECT{centre.x - 4, centre.y - 4, centre.x + 5, centre.y + 5};
    if (!node) return S_OK;
    RECT given_box{};
    HRESULT hr = node->GetRect(&given_box);
    if (FAILED(hr)) return hr;
    const RECT box = ClampRect(given_box);
    if (core_.rect.right < box.left) {
      line_ = Joint::kRight;
      length_ = box.left - core_.rect.right;
    } else {
      line_ = Joint::kUp;
      length_ = core_.rect.top - box.bottom;
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Draw(HDC dc, LONG mode) override {
    const ScopedDrawSelection selection(core_, mode);
    const RECT& r = core_.rect;
    const bool visible = RectVisible(dc, &r) != FALSE;
    if (visible) DrawBox(dc, mode);
    if (line_ != Joint::kNone) {
      ScopedDrawState state(dc);
      state.SelectPen(CreateDottedPen(core_.LineColour(dc)));
      if (line_ == Joint::kRight) {
        Line(dc, r.right, r.top + 4, r.right + length_, r.top + 4);
      } else {
        const LONG x = r.left + (r.right - r.left) / 2;
        Line(dc, x, r.top, x, r.top - length_);
      }
    }
    return visible ? S_OK : S_FALSE;
  }

  /// The box and its line to the node.
  bool OwnDrawnBounds(RECT* bounds) {
    const RECT& r = core_.rect;
    *bounds = r;
    if (line_ == Joint::kRight) {
      UniteBounds(bounds, RECT{r.right, r.top + 4, ClampCoordinate(int64_t{r.right} + length_), r.top + 5});
    } else if (line_ == Joint::kUp) {
      const LONG x = r.left + (r.right - r.left) / 2;
      UniteBounds(bounds, RECT{x, ClampCoordinate(int64_t{r.top} - length_), x + 1, r.top});
    }
    return true;
  }

 private:
  enum class Joint { kNone, kRight, kUp };

  void DrawBox(HDC dc, LONG mode) {
    const RECT& r = core_.rect;
    ScopedDrawState state(dc);
    if (core_.OwnColours()) state.SelectPen(SolidPen(core_.LineColour(dc)));
    state.SelectBrush(CreateSolidBrush(GetBkColor(dc)));
    Rectangle(dc, r.left, r.top, r.right, r.bottom);
    Line(dc, r.left + 2, r.top + 4, r.left + 7, r.top + 4);
    if (core_.Has(kFlagPlus)) Line(dc, r.left + 4, r.top + 2, r.left + 4, r.top + 7);
    // Mode 1 draws the tree as it stands, without the mark of a collapsed node.
    if (mode != 1 && Collapsed()) InvertRect(dc, &r);
  }

  bool Collapsed() const {
    if (!core_.object) return false;
    ComPtr<IZHierarchicalInfo> info;
    if (FAILED(core_.object->QueryInterface(IidOf<IZHierarchicalInfo>(), info.OutVoid())) || !info) return false;
    VARIANT_BOOL collapsed = VARIANT_FALSE;
    return info->get_Collapsed(&collapsed) == S_OK && collapsed != VARIANT_FALSE;
  }

  Joint line_ = Joint::kNone;
  LONG length_ = 0;
};

// The insertion mark of drag and drop: two lines along the rect's middle between two inward
// triangles, drawn by inverting what lies under them so that drawing it again erases it.
// Horizontal with the small-style flag, else vertical; never printed.
class CZDropMark final : public HitTestElement<CZDropMark> {
 public:
  HRESULT STDMETHODCALLTYPE Draw(HDC dc, LONG mode) override {
    if (IsPrinting(mode)) return S_OK;
    const RECT& r = core_.rect;
    if (!RectVisible(dc, &r)) return S_FALSE;
    // The mark is laid out along its axis; a vertical mark swaps the two coordinates.
    const bool horizontal = core_.Has(kFlagStyleSmall);
    const auto at = [horizontal](LONG along, LONG across) {
      return horizontal ? POINT{along, across} : POINT{across, along};
    };
    const LONG start = (horizontal ? r.left : r.top) + 3;
    const LONG end = (horizontal ? r.right : r.bottom) - 3;
    const LONG axis = horizontal ? r.top + (r.bottom - r.top) / 2 : r.left + (r.right - r.left) / 2;

    ScopedDrawState state(dc);
    state.SetRop2(R2_NOT);
    state.SelectBrush(static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)), false);
    for (LONG side : {axis - 1, axis + 1}) {
      const POINT from = at(start + 1, side);
      const POINT to = at(end, side);
      Line(dc, from.x, from.y, to.x, to.y);
    }
    const POINT first[] = {at(start, axis), at(start - 3, axis - 3), at(start - 3, axis + 3)};
    const POINT last[] = {at(end, axis), at(end + 3, axis + 3), at(end + 3, axis - 3)};
    Polygon(dc, first, 3);
    Polygon(dc, last, 3);
    return S_OK;
  }
};

/// A cell index times a cell size, held within the coordinate range.
LONG CellEdge(int64_t index, LONG size) { return ClampCoordinate(index * size); }

/// The span of a cell on one axis, or the whole axis.
std::pair<LONG, LONG> CellSpan(LONG index, LONG size, bool whole) {
  constexpr LONG kWhole = 4096;
  if (whole) return {0, kWhole};
  return {CellEdge(index, size), CellEdge(static_cast<int64_t>(index) + 1, size)};
}

// A coloured cell, or a coloured band over a whole row or column of cells (in grid
// coordinates: the grid's origin is not added).
class CZCellFill final : public GraphicElement<CZCellFill> {
 public:
  static constexpr bool kDrawsWithinRect = true;
  HRESULT Init(POINT cell, SIZE cell_size, OLE_COLOR colour, bool whole_row, bool whole_column) {
    core_.Attach(nullptr, nullptr, 0);
    colour_ = colour;
    const auto [left, right] = CellSpan(cell.x, cell_size.cx, whole_row);
    const auto [top, bottom] = CellSpan(cell.y, cell_size.cy, whole_column);
    core_.rect = RECT{left, top, right, bottom};
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Draw(HDC dc, LONG) override {
    const RECT& r = core_.rect;
    if (!RectVisible(dc, &r)) return S_FALSE;
    // Translated at each drawing, so that a system colour follows the system's settings.
    COLORREF colour = 0;
    if (FAILED(OleTranslateColor(colour_, nullptr, &colour))) colour = 0;
    ScopedDrawState state(dc);
    state.SelectPen(SolidPen(colour));
    state.SelectBrush(CreateSolidBrush(colour));
    Rectangle(dc, r.left, r.top, r.right, r.bottom);
    return S_OK;
  }

 private:
  OLE_COLOR colour_ = 0;
};

// A rectangle: filled with the context's brush unless it has the small or the large style;
// with either of them outlined over that brush (dotted in the large style).
class CZFrameRect final : public HitTestElement<CZFrameRect> {
 public:
  HRESULT STDMETHODCALLTYPE Draw(HDC dc, LONG) override {
    const RECT& r = core_.rect;
    if (!RectVisible(dc, &r)) return S_FALSE;
    if (!core_.Has(kFlagStyleSmall | kFlagStyleLarge)) {
      FillRect(dc, &r, static_cast<HBRUSH>(GetCurrentObject(dc, OBJ_BRUSH)));
      return S_OK;
    }
    ScopedDrawState state(dc);
    if (core_.Has(kFlagStyleLarge)) {
      state.SelectPen(CreateDottedPen(core_.LineColour(dc)));
    } else if (core_.OwnColours()) {
      state.SelectPen(SolidPen(core_.LineColour(dc)));
    }
    Rectangle(dc, r.left, r.top, r.right, r.bottom);
    return S_OK;
  }
};

// The forbidden sign, 32 x 32, centred on the rect.
class CZForbiddenMark final : public HitTestElement<CZForbiddenMark> {
 public:
  HRESULT Init(const RECT& rect, IZDgmObject* object, LONG flags) {
    icon_ = GetZDrawnIcon(ZDrawnIcon::kForbidden, FALSE);
    return HitTestElement::Init(rect, object, flags);
  }

  HRESULT STDMETHODCALLTYPE Draw(HDC dc, LONG) override {
    const RECT& r = core_.rect;
    if (!RectVisible(dc, &r)) return S_FALSE;
    if (icon_) {
      constexpr int kSize = 32;
      const LONG centre_x = r.left + (r.right - r.left) / 2;
      const LONG centre_y = r.top + (r.bottom - r.top) / 2;
      DrawIconEx(dc, centre_x - kSize / 2, centre_y - kSize / 2, icon_, kSize, kSize, 0, nullptr, DI_NORMAL);
    }
    return S_OK;
  }

  /// The rect and the sign centred on it, which may be larger.
  bool OwnDrawnBounds(RECT* bounds) {
    const RECT& r = core_.rect;
    const LONG centre_x = r.left + (r.right - r.left) / 2;
    const LONG centre_y = r.top + (r.bottom - r.top) / 2;
    *bounds = r;
    UniteBounds(bounds, RECT{centre_x - 16, centre_y - 16, centre_x + 16, centre_y + 16});
    return true;
  }

 private:
  HICON icon_ = nullptr;  // owned by the icon layer
};

// A rectangle that takes room and shows nothing.
class CZSpacer final : public GraphicElement<CZSpacer> {
 public:
  static constexpr bool kDrawsWithinRect = true;
  HRESULT Init(const RECT& rect) {
    core_.Attach(nullptr, nullptr, 0);
    core_.rect = ClampRect(rect);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Draw(HDC, LONG) override { return S_OK; }
};

// A 15-pixel strip left of a rectangle that stands for another object: a press on it hits
// the target, and its rect and selection are the target's. It is never part of a rubber-band
// selection, and draws nothing.
class CZGrip final : public GraphicElement<CZGrip, IZHitTest> {
 public:
  // It draws nothing, and hits only in its own strip.
  static constexpr bool kDrawsWithinRect = true;
  HRESULT Init(const RECT& rect, IZGraphicObject* target, LONG flags) {
    if (!target) return E_FAIL;
    ComPtr<IZDgmObject> object;
    HRESULT hr = target->get_DgmObject(object.Out());
    if (FAILED(hr)) return hr;
    core_.Attach(object.Get(), nullptr, flags);
    const RECT given = ClampRect(rect);
    core_.rect = RECT{given.left - 16, given.top, given.left - 1, given.bottom};
    target_ = target;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Draw(HDC, LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetRect(RECT* rect) override { return target_->GetRect(rect); }
  HRESULT STDMETHODCALLTYPE get_Selected(VARIANT_BOOL* selected) override { return target_->get_Selected(selected); }
  HRESULT STDMETHODCALLTYPE put_Selected(VARIANT_BOOL selected) override { return target_->put_Selected(selected); }
  HRESULT STDMETHODCALLTYPE ToggleSelected() override { return target_->ToggleSelected(); }

  HRESULT STDMETHODCALLTYPE HitTest(POINT* point, LONG mask, IZGraphicObject** hit) override {
    return core_.HitTest(target_.Get(), point, mask, hit);
  }
  HRESULT STDMETHODCALLTYPE HitTestRect(RECT*, LONG, IZGraphicObjects** hits) override {
    if (!hits) return E_POINTER;
    *hits = nullptr;
    return S_FALSE;
  }

 private:
  ComPtr<IZGraphicObject> target_;
};

// The region over which a label is edited in place; it draws nothing. Its editor is always in
// the active-edit mode and takes its rectangle, colours and font from the region itself.
class CZEditRegion final : public HitTestElement<CZEditRegion, IZInPlaceEdit> {
 public:
  HRESULT STDMETHODCALLTYPE Draw(HDC, LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE BeginEdit(HDC dc) override {
    // Held across the edit: ending another box on the way may release this region.
    ComPtr<IZGraphicObject> keep(AsGraphicObject());
    return editor_.Begin(dc, AsGraphicObject(), core_.object.Get(), true);
  }
  HRESULT STDMETHODCALLTYPE EndEdit() override {
    ComPtr<IZGraphicObject> keep(AsGraphicObject());
    return editor_.End();
  }
  HRESULT STDMETHODCALLTYPE get_Editing(VARIANT_BOOL* editing) override { return editor_.Editing(editing); }

 private:
  InPlaceEditSlot editor_;
};

}  // namespace

HRESULT CreateExpanderElement(POINT centre, IZGraphicObject* node, IZDgmObject* object, LONG flags,
                              IZGraphicObject** created) {
  return MakeElement<CZExpander>(created, centre, node, object, flags);
}

HRESULT CreateDropMarkElement(const RECT& rect, IZDgmObject* object, LONG flags, IZGraphicObject** created) {
  return MakeElement<CZDropMark>(created, rect, object, flags);
}

HRESULT CreateCellFillElement(POINT cell, SIZE cell_size, OLE_COLOR colour, bool whole_row, bool whole_column,
                              IZGraphicObject** created) {
  return MakeElement<CZCellFill>(created, cell, cell_size, colour, whole_row, whole_column);
}

HRESULT CreateFrameRectElement(const RECT& rect, IZDgmObject* object, LONG flags, IZGraphicObject** created) {
  return MakeElement<CZFrameRect>(created, rect, object, flags);
}

HRESULT CreateForbiddenMarkElement(const RECT& rect, IZDgmObject* object, LONG flags, IZGraphicObject** created) {
  return MakeElement<CZForbiddenMark>(created, rect, object, flags);
}

HRESULT CreateSpacerElement(const RECT& rect, IZGraphicObject** created) {
  return MakeElement<CZSpacer>(created, rect);
}

HRESULT CreateGripElement(const RECT& rect, IZGraphicObject* target, LONG flags, IZGraphicObject** created) {
  return MakeElement<CZGrip>(created, rect, target, flags);
}

HRESULT CreateEditRegion(const RECT& rect, IZDgmObject* object, LONG flags, IZGraphicObject** created) {
  return MakeElement<CZEditRegion>(created, rect, object, flags);
}

}  // namespace zelvo::zgraphic

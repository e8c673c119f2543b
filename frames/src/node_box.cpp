// CZNodeBox: a diagram object shown as a box with its icon, its label and a linked object (the
// expander of a tree node). The icon and label are made through the factory that made the box,
// so that a view's factory sees every element made for it.
#include <cstdint>
#include <optional>
#include <utility>

#include "frames/src/elements.h"
#include "frames/src/graphic_element.h"
#include "frames/src/graphic_link.h"
#include "frames/src/graphic_objects.h"
#include "frames/src/inplace_editor.h"

namespace zelvo::zgraphic {

namespace {

/// Draw modes that force the selection of a node box and its parts for one drawing.
constexpr LONG kModeUnselected = 1;
constexpr LONG kModeSelected = 0x1002;

// Geometry of the parts.
constexpr LONG kOuterInset = 2;  // inner box inside the outer rectangle
constexpr LONG kTextInset = 2;   // text inside a drawn box
constexpr LONG kSmallStyleTextIndent = 2;
constexpr LONG kShadowDx = 5;
constexpr LONG kShadowDy = 4;
constexpr COLORREF kShadowColour = RGB(128, 128, 128);
constexpr LONG kRowIcon = 16;  // the icon's room in the small and shape styles
constexpr LONG kRowIconGap = 2;
constexpr LONG kLargeIconHalf = 16;
constexpr LONG kLargeIconTop = 2;
constexpr LONG kLargeIconRoom = 34;  // from the icon's top to the text below it

/// What SetRect and the fitting add to the four edges of a rectangle. The differences of two
/// coordinates in range may lie outside it, so they are held wide.
struct EdgeDeltas {
  int64_t left, top, right, bottom;
};

/// Adds the deltas to the edges, keeping each edge in the coordinate range.
void MoveEdges(RECT& rect, const EdgeDeltas& d) {
  rect = RECT{ClampCoordinate(rect.left + d.left), ClampCoordinate(rect.top + d.top),
              ClampCoordinate(rect.right + d.right), ClampCoordinate(rect.bottom + d.bottom)};
}

/// Moves a part through its own GetRect and SetRect.
void MovePart(IZGraphicObject* part, const EdgeDeltas& d) {
  if (!part) return;
  RECT rect{};
  if (FAILED(part->GetRect(&rect))) return;
  MoveEdges(rect, d);
  part->SetRect(&rect);
}

/// Draws a part in the selection a draw mode forces on its node, then gives the part back the
/// selection it had. The parts carry the node's flags, so they follow the forcing whenever the
/// node is selectable.
void DrawPart(IZGraphicObject* part, HDC dc, LONG mode, std::optional<bool> forced) {
  if (!part) return;
  VARIANT_BOOL own = VARIANT_FALSE;
  if (forced) {
    part->get_Selected(&own);
    part->put_Selected(*forced ? VARIANT_TRUE : VARIANT_FALSE);
  }
  part->Draw(dc, mode);
  if (forced) part->put_Selected(own);
}

class CZNodeBox final
    : public GraphicElement<CZNodeBox, IZHitTest, IZGraphicLink, IZInPlaceEdit, IZGraphicNode> {
 public:
  static constexpr bool kCommonHitTest = true;
  HRESULT Init(IZGraphicFactory* factory, HDC dc, LONG style, const RECT& rect, IZDgmObject* object,
               bool with_icons, LONG flags) {
    HRESULT hr = CreateGraphicObjects(inner_.Out());
    if (FAILED(hr)) return hr;
    // The icon and the label attach to the same object.
    const ElementCore::SharedFacts shared;
    core_.Attach(object, nullptr, flags);
    core_.rect = ClampRect(rect);
    box_ = core_.rect;
    if (core_.Has(kFlagOuterRect)) InflateRect(&box_, -kOuterInset, -kOuterInset);
    const bool drawn_box = core_.Has(kFlagRoundBox);
    if (HasShadow()) {
      box_.right -= kShadowDx;
      box_.bottom -= kShadowDy;
    }

    RECT text = box_;
    if (drawn_box) {
      InflateRect(&text, -kTextInset, -kTextInset);
    } else if (style == 1) {
      text.left += kSmallStyleTextIndent;
    }

    const bool row_style = style == 1 || style == 3;
    if (with_icons || style == 2) {
      POINT at{};
      if (row_style) {
        at.x = text.left;
        if (core_.Vertical()) {
          at.y = text.bottom - kRowIcon;
        } else if (core_.Has(kFlagLineCenter | kFlagSingleLine)) {
          const RECT& node = core_.rect;
          at.y = ClampCoordinate(node.top + (int64_t{node.bottom} - node.top - kRowIcon) / 2);
        } else {
          at.y = text.top;
        }
      } else {
        at.x = ClampCoordinate(text.left + (int64_t{text.right} - text.left) / 2 - kLargeIconHalf);
        at.y = text.top + kLargeIconTop;
      }
      ComPtr<IZGraphicObject> icon;
      if (SUCCEEDED(factory->CreateIcon(nullptr, &at, object, flags, icon.Out())) && icon) {
        icon_ = icon;
        if (!row_style) {
          text.top = at.y + kLargeIconRoom;
        } else if (core_.Vertical()) {
          text.bottom = at.y - kRowIconGap;
        } else {
          text.left = at.x + kRowIcon + kRowIconGap;
        }
      }
    }

    hr = factory->CreateLabel(dc, &text, object, flags, label_.Out());
    if (FAILED(hr)) return hr;
    if (!label_) return E_FAIL;
    // Asked for once: a large collection asks every node for its bounds when it indexes them.
    for (auto [part, face] : {std::pair{icon_.Get(), &icon_face_}, std::pair{label_.Get(), &label_face_}}) {
      if (!part || FAILED(part->QueryInterface(IidOf<IZElementState>(), face->OutVoid()))) face->Reset();
    }
    if (core_.Has(kFlagsFit)) GrowToLabel();
    return S_OK;
  }

  /// Printing (mode 1 among them) draws the box unselected and 4098 selected; in modes 1 and
  /// 4098 the icon and label take that selection for the drawing too, so that the node reads
  /// as one thing (a label left plain on an inverted box would vanish into it).
  HRESULT STDMETHODCALLTYPE Draw(HDC dc, LONG mode) override {
    const bool visible = RectVisible(dc, &core_.rect) != FALSE;
    {
      ScopedDrawSelection selection(core_, mode);
      if (mode == kModeSelected) core_.state |= ElementCore::kStateSelected;
      DrawBox(dc, mode, visible);
    }
    std::optional<bool> forced;
    if (mode == kModeUnselected) forced = false;
    if (mode == kModeSelected) forced = true;
    DrawPart(icon_.Get(), dc, mode, forced);
    DrawPart(label_.Get(), dc, mode, forced);
    if (link_.object()) link_.object()->Draw(dc, mode);
    return visible ? S_OK : S_FALSE;
  }

  /// The given left and top are the new corner; the given right and bottom change the size by
  /// their difference to the old ones. The parts move with the box when the corner moves.
  HRESULT STDMETHODCALLTYPE SetRect(RECT* rect) override {
    if (!rect) return E_POINTER;
    const RECT given = ClampRect(*rect);
    const int64_t dl = int64_t{given.left} - core_.rect.left;
    const int64_t dt = int64_t{given.top} - core_.rect.top;
    const EdgeDeltas d{dl, dt, int64_t{given.right} - core_.rect.right + dl,
                       int64_t{given.bottom} - core_.rect.bottom + dt};
    MoveEdges(core_.rect, d);
    MoveEdges(box_, d);
    GeometryChanged();
    if (dl != 0 || dt != 0) {
      for (IZGraphicObject* part : {label_.Get(), icon_.Get(), link_.object()}) MovePart(part, d);
    }
    return S_OK;
  }

  /// The box with its icon, its label and its linked object, each where it draws.
  bool OwnDrawnBounds(RECT* bounds) {
    *bounds = core_.rect;
    const std::pair<IZGraphicObject*, IZElementState*> parts[] = {
        {icon_.Get(), icon_face_.Get()}, {label_.Get(), label_face_.Get()}, {link_.object(), nullptr}};
    for (const auto& [part, face] : parts) {
      if (!part) continue;
      RECT drawn{};
      if (!(face ? DrawnBoundsOf(face, &drawn) : DrawnBoundsOf(part, &drawn))) return false;
      UniteBounds(bounds, drawn);
    }
    return true;
  }

  HRESULT STDMETHODCALLTYPE put_Selected(VARIANT_BOOL selected) override {
    if (!core_.Has(kFlagSelectable)) return S_OK;
    HRESULT hr = GraphicElement::put_Selected(selected);
    if (FAILED(hr)) return hr;
    for (IZGraphicObject* part : {icon_.Get(), label_.Get()}) {
      if (part) part->put_Selected(selected);
    }
    return S_OK;
  }

  // IZHitTest.
  HRESULT STDMETHODCALLTYPE HitTest(POINT* point, LONG mask, IZGraphicObject** hit) override {
    return CommonHitTest(point, mask, hit);
  }
  HRESULT STDMETHODCALLTYPE HitTestRect(RECT* rect, LONG mask, IZGraphicObjects** hits) override {
    return CommonHitTestRect(rect, mask, hits);
  }

  // IZGraphicLink.
  HRESULT STDMETHODCALLTYPE get_Link(IZGraphicObject** link) override { return link_.Get(link); }
  HRESULT STDMETHODCALLTYPE putref_Link(IZGraphicObject* link) override {
    return link_.Put(AsGraphicObject(), link);
  }

  // IZInPlaceEdit: the label is retyped in an editor over it, in the active-edit mode when the
  // diagram object asks for it.
  HRESULT STDMETHODCALLTYPE BeginEdit(HDC dc) override {
    VARIANT_BOOL active = VARIANT_FALSE;
    const bool active_edit = core_.object && core_.object->get_ActiveEdit(&active) == S_OK;
    // Held across the edit: ending another box on the way may release this node.
    ComPtr<IZGraphicObject> keep(AsGraphicObject());
    return editor_.Begin(dc, label_.Get(), core_.object.Get(), active_edit);
  }
  HRESULT STDMETHODCALLTYPE EndEdit() override {
    ComPtr<IZGraphicObject> keep(AsGraphicObject());
    return editor_.End();
  }
  HRESULT STDMETHODCALLTYPE get_Editing(VARIANT_BOOL* editing) override { return editor_.Editing(editing); }

  // IZGraphicNode.
  HRESULT STDMETHODCALLTYPE get_Anchor(IZGraphicObject** anchor) override {
    if (!anchor) return E_POINTER;
    *anchor = nullptr;
    if (!icon_) return E_FAIL;
    return icon_.CopyTo(anchor);
  }

  /// IZGraphicObjects is answered by the box's inner collection.
  HRESULT QueryInterfaceExtra(REFIID riid, void** out) {
    if (riid == IidOf<IZGraphicObjects>() && inner_) return inner_->QueryInterface(riid, out);
    return E_NOINTERFACE;
  }

 private:
  bool HasShadow() const { return core_.Has(kFlagRoundBox) && core_.Has(kFlagShadow); }

  /// The node takes the size of its fitted label plus the margins of the box around it and, to
  /// the right and below, the shadow's room, so that the drawn box keeps the label inside; the
  /// box rectangle follows the node's edges.
  void GrowToLabel() {
    RECT label{};
    if (FAILED(label_->GetRect(&label))) return;
    const int64_t margin =
        (core_.Has(kFlagRoundBox) ? kTextInset : 0) + (core_.Has(kFlagOuterRect) ? kOuterInset : 0);
    const int64_t right = label.right + margin + (HasShadow() ? kShadowDx : 0);
    const int64_t bottom = label.bottom + margin + (HasShadow() ? kShadowDy : 0);
    RECT grown = core_.rect;
    if (core_.Vertical()) {
      grown.top = ClampCoordinate(label.top - margin);
    } else if (core_.Has(kFlagSingleLine)) {
      grown.right = ClampCoordinate(right);
    } else {
      if (core_.Has(kFlagFitWindow)) grown.right = ClampCoordinate(right);
      grown.bottom = ClampCoordinate(bottom);
    }
    MoveEdges(box_,
              EdgeDeltas{0, int64_t{grown.top} - core_.rect.top, int64_t{grown.right} - core_.rect.right,
                         int64_t{grown.bottom} - core_.rect.bottom});
    core_.rect = grown;
  }

  /// The outline, box, shadow and small-style fill, as the flags ask.
  void DrawBox(HDC dc, LONG mode, bool visible) {
    const bool small_fill = core_.Has(kFlagStyleSmall) && !core_.Has(kFlagNoBackground);
    if (!(visible && core_.Has(kFlagStyleShape | kFlagOuterRect)) && !small_fill) return;
    ScopedDrawState state(dc);
    const COLORREF back = core_.BackColour(dc);
    if (core_.OwnColours() || small_fill) {
      const COLORREF line = core_.LineColour(dc);
      state.SelectBrush(CreateSolidBrush(back));
      state.SelectPen(CreatePen(PS_SOLID, 1, line));
    }
    if (core_.Has(kFlagOuterRect))
      Rectangle(dc, core_.rect.left, core_.rect.top, core_.rect.right, core_.rect.bottom);
    if (core_.Has(kFlagRoundBox)) {
      const int diameter = static_cast<int>((int64_t{box_.right} - box_.left) * 0.1);
      if (HasShadow()) {
        RECT shadow = box_;
        OffsetRect(&shadow, kShadowDx, kShadowDy);
        HBRUSH grey = CreateSolidBrush(kShadowColour);
        HGDIOBJ previous = SelectObject(dc, grey);
        DrawBoxShape(dc, shadow, diameter);
        SelectObject(dc, previous);
        DeleteObject(grey);
      }
      DrawBoxShape(dc, box_, diameter);
    }
    if (!IsPrinting(mode) && small_fill) {
      HBRUSH fill = CreateSolidBrush(back);
      FillRect(dc, &core_.rect, fill);
      DeleteObject(fill);
    }
  }

  void DrawBoxShape(HDC dc, const RECT& rect, int diameter) const {
    if (core_.Has(kFlagSquare)) {
      Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
    } else {
      RoundRect(dc, rect.left, rect.top, rect.right, rect.bottom, diameter, diameter);
    }
  }

  RECT box_{};
  ComPtr<IZGraphicObject> icon_;
  ComPtr<IZGraphicObject> label_;
  // The private faces of the icon and label when this library made them, else null.
  ComPtr<IZElementState> icon_face_, label_face_;
  GraphicLinkSlot link_;
  ComPtr<IZGraphicObjects> inner_;
  InPlaceEditSlot editor_;
};

}  // namespace

HRESULT CreateNodeBox(IZGraphicFactory* factory, HDC dc, LONG style, const RECT& rect, IZDgmObject* object,
                      bool with_icons, LONG flags, IZGraphicObject** created) {
  if (!factory) return E_POINTER;
  ComPtr<CZNodeBox> box;
  HRESULT hr = CZNodeBox::Create(&box);
  if (FAILED(hr)) return hr;
  hr = box->Init(factory, dc, style, rect, object, with_icons, flags);
  if (FAILED(hr)) return hr;
  return box->QueryInterface(IidOf<IZGraphicObject>(), reinterpret_cast<void**>(created));
}

}  // namespace zelvo::zgraphic

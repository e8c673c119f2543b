// CZPolyline: a line through a list of points, with optional arrow heads at its ends, drawn in
// the style of the flow it shows. CZArrowHead: the head drawn at one end of such a line.
#pragma once

#include <vector>

#include "frames/src/graphic_element.h"

namespace zelvo::zgraphic {

/// The shapes an arrow head takes (the values of ZDgmFlowArrow).
enum class ArrowKind : LONG { kNothing = 0, kFilled, kOpen, kBold, kRhombus, kRectangle, kCircle };

/// The direction code of an arrow at tip pointing away from its neighbour on the line.
LONG ArrowDirection(POINT tip, POINT neighbour);

class CZArrowHead final : public GraphicElement<CZArrowHead, IZHitTest> {
 public:
  ~CZArrowHead() override;

  /// Attaches the flow, takes the kind and width from it (or the defaults: kind 1 for an end
  /// arrow, 5 for a begin arrow, width 1) and lays the shape out around the tip, which it holds
  /// within the coordinate range. Fails when a getter of the flow fails.
  HRESULT Init(POINT tip, IZDgmObject* flow, LONG direction, bool end);

  HRESULT STDMETHODCALLTYPE Draw(HDC dc, LONG mode) override;
  HRESULT STDMETHODCALLTYPE HitTest(POINT* point, LONG mask, IZGraphicObject** hit) override;
  HRESULT STDMETHODCALLTYPE HitTestRect(RECT* rect, LONG mask, IZGraphicObjects** hits) override;

  ArrowKind kind() const { return kind_; }
  LONG width() const { return width_; }
  /// The shape's vertices (none for rectangles, circles and unknown kinds).
  const std::vector<POINT>& points() const { return points_; }
  /// Where the head can draw: its box joined to the box around its vertices.
  RECT PaintArea() const;
  /// The paint area grown by the pen.
  bool OwnDrawnBounds(RECT* bounds);

 private:
  ArrowKind kind_ = ArrowKind::kNothing;
  LONG width_ = 1;
  std::vector<POINT> points_;
  HRGN region_ = nullptr;  // logical units, for hit tests
};

class CZPolyline final : public GraphicElement<CZPolyline, IZHitTest> {
 public:
  /// Copies the points (each held within the coordinate range), attaches the object, and with the arrow flags makes the arrow heads
  /// through factory and takes the line style of a flow. E_OUTOFMEMORY for an empty list.
  HRESULT Init(IZGraphicFactory* factory, IZPointList* points, IZDgmObject* object, LONG flags);

  HRESULT STDMETHODCALLTYPE Draw(HDC dc, LONG mode) override;
  HRESULT STDMETHODCALLTYPE HitTest(POINT* point, LONG mask, IZGraphicObject** hit) override;
  HRESULT STDMETHODCALLTYPE HitTestRect(RECT* rect, LONG mask, IZGraphicObjects** hits) override;

  const std::vector<POINT>& points() const { return points_; }
  IZGraphicObject* begin_arrow() const { return begin_arrow_.Get(); }
  IZGraphicObject* end_arrow() const { return end_arrow_.Get(); }
  LONG pen_style() const { return pen_style_; }
  LONG width() const { return width_; }
  /// CLR_INVALID when the line has no colour of its own.
  COLORREF colour() const { return colour_; }
  /// The points' box grown by the pen and the arrow heads' reach: the line draws and hits
  /// nothing outside it.
  bool OwnDrawnBounds(RECT* bounds);

 private:
  /// The colour of the line: inverted when selected.
  COLORREF DrawColour(HDC dc) const;
  /// The colour of the heads: the line's colour as it is when not selected.
  COLORREF HeadColour(HDC dc) const;
  /// How far the drawing reaches beyond the points: the pen, and the heads when there are any.
  LONG Reach() const;

  std::vector<POINT> points_;
  RECT bounds_{};  // the points' bounding box, edges included (the rect may be set apart)
  ComPtr<IZGraphicObject> begin_arrow_;  // at the first point
  ComPtr<IZGraphicObject> end_arrow_;    // at the last point
  LONG pen_style_ = 0;
  LONG width_ = 1;
  COLORREF colour_ = CLR_INVALID;
};

}  // namespace zelvo::zgraphic

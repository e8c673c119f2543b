// What the flow and mark tests share: points and rectangles as text, so that they compare and
// print geometry at once; a drawing that checks the context is left as it was found; and an
// element of a fixed rect that stands for a part, a node or a label.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "frames/tests/frames_test_support.h"
#include "platform/ui/ui_types.h"

namespace zgraphic_test {

inline std::string Text(POINT p) {
  return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
}

inline std::string Text(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

inline std::string Text(const std::vector<POINT>& points) {
  std::string all;
  for (POINT p : points) all += Text(p);
  return all;
}

/// Draws an element and checks that the drawing put back the context's pen, brush, font,
/// colours and raster operation and deleted every GDI object it made.
inline HRESULT DrawClean(IZGraphicObject* element, HDC dc, LONG mode = 0) {
  const int objects = GdiObjectCount();
  const DcObjects before = DcObjects::Of(dc);
  HRESULT hr = element->Draw(dc, mode);
  EXPECT_EQ(GdiObjectCount(), objects) << "GDI objects left behind";
  EXPECT_TRUE(DcObjects::Of(dc) == before) << "context not restored";
  return hr;
}

/// An element whose rect is what it is given (any value, not clamped), hit on that rect. It
/// paints nothing: a drawing answers S_FALSE when the rect is not visible, else tells the
/// function it was given (if any) and answers S_OK.
class FixedRectElement final : public zelvo::zgraphic::GraphicElement<FixedRectElement, IZHitTest> {
 public:
  using Drawn = std::function<void(HDC)>;
  static ComPtr<IZGraphicObject> Make(const RECT& rect, IZDgmObject* object, LONG flags, Drawn drawn = {}) {
    ComPtr<FixedRectElement> element;
    EXPECT_HR(S_OK, FixedRectElement::Create(&element));
    element->core_.Attach(object, nullptr, flags);
    element->core_.rect = rect;
    element->drawn_ = std::move(drawn);
    return ComPtr<IZGraphicObject>(static_cast<IZGraphicObject*>(element.Get()));
  }
  HRESULT STDMETHODCALLTYPE Draw(HDC dc, LONG) override {
    if (!RectVisible(dc, &core_.rect)) return S_FALSE;
    if (drawn_) drawn_(dc);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE HitTest(POINT* point, LONG mask, IZGraphicObject** hit) override {
    return CommonHitTest(point, mask, hit);
  }
  HRESULT STDMETHODCALLTYPE HitTestRect(RECT* rect, LONG mask, IZGraphicObjects** hits) override {
    return CommonHitTestRect(rect, mask, hits);
  }

 private:
  Drawn drawn_;
};

}  // namespace zgraphic_test

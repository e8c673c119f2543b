// The two elements that draw a flow: CZFlowConnector, a flowchart's line with one bend and a
// label for the flow's component, and CZFlowItem, an activity's sentence ("Recibe" or "Envía",
// the component, the peer text and the peer object).
#pragma once

#include "frames/src/graphic_element.h"

namespace zelvo::zgraphic {

class CZFlowConnector final : public GraphicElement<CZFlowConnector, IZHitTest> {
 public:
  /// rect carries the two ends: (left, top) and (right, bottom), held within the coordinate
  /// range. The label and the line are made through factory (a new one of the connector's own
  /// when null); a failure of either fails the connector.
  HRESULT Init(IZGraphicFactory* factory, HDC dc, const RECT& rect, IZDgmObject* flow, bool with_icons,
               LONG flags);

  /// The labels, then the line: S_OK when any of them drew, S_FALSE when none was visible.
  HRESULT STDMETHODCALLTYPE Draw(HDC dc, LONG mode) override;
  /// The line's hit tests: a hit answers the line, not the connector.
  HRESULT STDMETHODCALLTYPE HitTest(POINT* point, LONG mask, IZGraphicObject** hit) override;
  HRESULT STDMETHODCALLTYPE HitTestRect(RECT* rect, LONG mask, IZGraphicObjects** hits) override;
  /// Selection is the line's.
  HRESULT STDMETHODCALLTYPE get_Selected(VARIANT_BOOL* selected) override;
  HRESULT STDMETHODCALLTYPE put_Selected(VARIANT_BOOL selected) override;
  HRESULT STDMETHODCALLTYPE ToggleSelected() override;

  /// IZGraphicObjects is the labels collection, so that a frame takes the label as an object
  /// of its own.
  HRESULT QueryInterfaceExtra(REFIID riid, void** out);

  IZGraphicObject* line() const { return line_.Get(); }
  IZGraphicObjects* labels() const { return labels_.Get(); }

 private:
  ComPtr<IZGraphicFactory> factory_;
  ComPtr<IZGraphicObject> line_;
  ComPtr<IZGraphicObjects> labels_;
};

class CZFlowItem final : public GraphicElement<CZFlowItem, IZHitTest, IZGraphicLink> {
 public:
  /// Lays the sentence out from rect.left (rect held within the coordinate range), making its
  /// parts through factory (a new one of the item's own when null).
  HRESULT Init(IZGraphicFactory* factory, HDC dc, LONG style, const RECT& rect, IZDgmObject* flow,
               bool with_icons, LONG flags);

  /// The texts (icon, verb, peer text), the linked object, the objects, then the selection
  /// mark (not when printing): S_OK when any of them drew, S_FALSE when none was visible.
  HRESULT STDMETHODCALLTYPE Draw(HDC dc, LONG mode) override;
  /// The common rule on the item's own rect, which covers the icon and the verb only.
  HRESULT STDMETHODCALLTYPE HitTest(POINT* point, LONG mask, IZGraphicObject** hit) override;
  /// Never hits: the parts a rectangle may touch are objects of the frame's own.
  HRESULT STDMETHODCALLTYPE HitTestRect(RECT* rect, LONG mask, IZGraphicObjects** hits) override;
  HRESULT STDMETHODCALLTYPE get_Link(IZGraphicObject** link) override;
  HRESULT STDMETHODCALLTYPE putref_Link(IZGraphicObject* link) override;

  /// IZGraphicObjects is the collection of the object parts.
  HRESULT QueryInterfaceExtra(REFIID riid, void** out);

  const RECT& sentence() const { return sentence_; }
  IZGraphicObjects* objects() const { return objects_.Get(); }
  /// The icon and the text parts.
  IZGraphicObjects* texts() const { return texts_.Get(); }

 private:
  /// A part in the box from x to the right of the given rect; x moves to the part's right edge.
  HRESULT AddObjectPart(HDC dc, LONG style, const RECT& given, IZDgmObject* part, bool with_icons, LONG* x);
  HRESULT AddTextPart(HDC dc, const RECT& given, const std::u16string& text, LONG* x);

  ComPtr<IZGraphicFactory> factory_;
  ComPtr<IZGraphicObjects> objects_;
  ComPtr<IZGraphicObjects> texts_;
  ComPtr<IZGraphicObject> link_;
  RECT sentence_{};
};

/// The makers behind CreateFlowConnector and CreateFlowItem, with the factory the element
/// makes its parts through (those two, or a null factory, give each element a new one of its
/// own).
HRESULT CreateFlowConnectorWith(IZGraphicFactory* factory, HDC dc, const RECT& rect, IZDgmObject* flow,
                                bool with_icons, LONG flags, IZGraphicObject** created);
HRESULT CreateFlowItemWith(IZGraphicFactory* factory, HDC dc, LONG style, const RECT& rect, IZDgmObject* flow,
                           bool with_icons, LONG flags, IZGraphicObject** created);

}  // namespace zelvo::zgraphic

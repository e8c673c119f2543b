/*
 * Sorts requests for graphic elements and passes them on to the matching creation function, whose
 * HRESULT goes back unchanged. A method first refuses a null created with E_POINTER, then sets
 * *created to null, so that a call refused by a later argument check leaves null behind. A single
 * rectangle or point goes through RectOrEmpty or PointOrOrigin on its way. Only CreateObject
 * chooses between kinds of element, and nothing is kept between calls, so they may come in any
 * order.
 */
#include "frames/src/graphic_factory.h"

#include "frames/src/elements.h"
#include "frames/src/graphic_element.h"

namespace zelvo::zgraphic {

namespace {

// Arguments given by pointer that are missing read as zero; coordinates are clamped to the
// range elements keep.
RECT RectOrEmpty(const RECT* rect) { return rect ? ClampRect(*rect) : RECT{}; }
// A null point becomes (0, 0). A coordinate of 0x80000000, the mark of an unset one, comes out at
// the lower limit, -2^28 = -268435456, which leaves room for the small offsets added later.
POINT PointOrOrigin(const POINT* point) { return point ? ClampPoint(*point) : POINT{}; }

}  // namespace

// Chooses the kind in a fixed order: the edit region bit, then whether the object is a flow, then
// a node box for whatever is left. A null object therefore gives a node box unless the edit region
// bit is set.
HRESULT STDMETHODCALLTYPE CZGraphicFactory::CreateObject(HDC dc, LONG style, RECT* rect, IZDgmObject* object,
                                                         VARIANT_BOOL with_icons, LONG flags,
                                                         IZGraphicObject** created) {
  if (!created) return E_POINTER;
  *created = nullptr;
  RECT area = RectOrEmpty(rect);
  // 0x10000 is kFlagEditRegion. It is tested before the object is asked for IZDgmFlow, so flags of
  // 0x10002 give an edit region even for a flow; dc, style and with_icons play no part in it.
  if (flags & 0x10000) return CreateEditRegion(area, object, flags, created);
  if (object) {
    ComPtr<IZDgmFlow> flow;
    // Answering IZDgmFlow is itself the test for a flow. The pointer is released at the end of the
    // block, and the creation functions get the plain object.
    if (SUCCEEDED(object->QueryInterface(IidOf<IZDgmFlow>(), flow.OutVoid())) && flow) {
      // Compared as a whole word, not as a mask: with one bit more or less than
      // kFlowConnectorFlags the flow becomes a flow item instead of a connector.
      if (flags == kFlowConnectorFlags) {
        // VARIANT_TRUE is -1, not 1, so the comparison with VARIANT_FALSE lets any nonzero value
        // count as true.
        return CreateFlowConnector(dc, style, area, object, with_icons != VARIANT_FALSE, flags, created);
      }
      return CreateFlowItem(dc, style, area, object, with_icons != VARIANT_FALSE, flags, created);
    }
  }
  // The factory passes itself along, as CreatePolyline does, so that the code called has a factory
  // at hand.
  return CreateNodeBox(this, dc, style, area, object, with_icons != VARIANT_FALSE, flags, created);
}

HRESULT STDMETHODCALLTYPE CZGraphicFactory::CreateIcon(HICON icon, POINT* top_left, IZDgmObject* object, LONG flags,
                                                       IZGraphicObject** created) {
  if (!created) return E_POINTER;
  *created = nullptr;
  return CreateIconElement(icon, PointOrOrigin(top_left), object, flags, created);
}

HRESULT STDMETHODCALLTYPE CZGraphicFactory::CreateLabel(HDC dc, RECT* rect, IZDgmObject* object, LONG flags,
                                                        IZGraphicObject** created) {
  if (!created) return E_POINTER;
  *created = nullptr;
  return CreateLabelElement(dc, RectOrEmpty(rect), object, flags, created);
}

HRESULT STDMETHODCALLTYPE CZGraphicFactory::CreateText(HDC dc, RECT* rect, BSTR text, IZLayout* default_layout,
                                                       LONG flags, IZGraphicObject** created) {
  if (!created) return E_POINTER;
  *created = nullptr;
  return CreateTextElement(dc, RectOrEmpty(rect), text, default_layout, flags, created);
}

// Makes one element for a whole row of cells. Both arrays are read with the same count, so cells
// and keys must each hold at least count entries.
HRESULT STDMETHODCALLTYPE CZGraphicFactory::CreateTextRow(HDC dc, LONG count, const RECT* cells, const LONG* keys,
                                                          IZTextSource* source, IZLayout* default_layout,
                                                          LONG flags, IZGraphicObject** created) {
  if (!created) return E_POINTER;
  *created = nullptr;
  // Checked before the spans are built: a negative count cast to size_t would become a huge
  // length.
  if (count <= 0 || !cells || !keys) return E_INVALIDARG;
  // The spans only point into the caller's arrays; nothing is copied at this step.
  return CreateTextRowElement(dc, std::span<const RECT>(cells, static_cast<size_t>(count)),
                              std::span<const LONG>(keys, static_cast<size_t>(count)), source, default_layout, flags,
                              created);
}

// Differs from CreateBeginArrow only in the true handed to CreateArrowHead. direction carries a
// kDirection code, such as 0x400000 for right.
HRESULT STDMETHODCALLTYPE CZGraphicFactory::CreateEndArrow(POINT* tip, IZDgmObject* flow, LONG direction,
                                                           IZGraphicObject** created) {
  if (!created) return E_POINTER;
  *created = nullptr;
  return CreateArrowHead(PointOrOrigin(tip), flow, direction, true, created);
}

HRESULT STDMETHODCALLTYPE CZGraphicFactory::CreateBeginArrow(POINT* tip, IZDgmObject* flow, LONG direction,
                                                             IZGraphicObject** created) {
  if (!created) return E_POINTER;
  *created = nullptr;
  return CreateArrowHead(PointOrOrigin(tip), flow, direction, false, created);
}

HRESULT STDMETHODCALLTYPE CZGraphicFactory::CreateExpander(POINT* centre, IZGraphicObject* node, IZDgmObject* object,
                                                           LONG flags, IZGraphicObject** created) {
  if (!created) return E_POINTER;
  *created = nullptr;
  return CreateExpanderElement(PointOrOrigin(centre), node, object, flags, created);
}

HRESULT STDMETHODCALLTYPE CZGraphicFactory::CreatePolyline(IZPointList* points, IZDgmObject* object, LONG flags,
                                                           IZGraphicObject** created) {
  if (!created) return E_POINTER;
  *created = nullptr;
  return CreatePolylineElement(this, points, object, flags, created);
}

HRESULT STDMETHODCALLTYPE CZGraphicFactory::CreateFrameRect(RECT* rect, IZDgmObject* object, LONG flags,
                                                            IZGraphicObject** created) {
  if (!created) return E_POINTER;
  *created = nullptr;
  return CreateFrameRectElement(RectOrEmpty(rect), object, flags, created);
}

HRESULT STDMETHODCALLTYPE CZGraphicFactory::CreateForbiddenMark(RECT* rect, IZDgmObject* object, LONG flags,
                                                                IZGraphicObject** created) {
  if (!created) return E_POINTER;
  *created = nullptr;
  return CreateForbiddenMarkElement(RectOrEmpty(rect), object, flags, created);
}

HRESULT STDMETHODCALLTYPE CZGraphicFactory::CreateSpacer(RECT* rect, IZGraphicObject** created) {
  if (!created) return E_POINTER;
  *created = nullptr;
  return CreateSpacerElement(RectOrEmpty(rect), created);
}

HRESULT STDMETHODCALLTYPE CZGraphicFactory::CreateGrip(RECT* rect, IZGraphicObject* target, LONG flags,
                                                       IZGraphicObject** created) {
  if (!created) return E_POINTER;
  *created = nullptr;
  // A grip cannot do without its target, so null is refused here with E_FAIL rather than passed
  // on.
  if (!target) return E_FAIL;
  return CreateGripElement(RectOrEmpty(rect), target, flags, created);
}

HRESULT STDMETHODCALLTYPE CZGraphicFactory::CreateDropMark(RECT* rect, IZDgmObject* object, LONG flags,
                                                           IZGraphicObject** created) {
  if (!created) return E_POINTER;
  *created = nullptr;
  return CreateDropMarkElement(RectOrEmpty(rect), object, flags, created);
}

HRESULT STDMETHODCALLTYPE CZGraphicFactory::CreateCellFill(POINT* cell, SIZE* cell_size, OLE_COLOR color,
                                                           VARIANT_BOOL whole_row, VARIANT_BOOL whole_column,
                                                           IZGraphicObject** created) {
  if (!created) return E_POINTER;
  *created = nullptr;
  // A missing size becomes 0 by 0. The cell's point is clamped here, the size is not, and color
  // stays an OLE_COLOR.
  return CreateCellFillElement(PointOrOrigin(cell), cell_size ? *cell_size : SIZE{}, color,
                               whole_row != VARIANT_FALSE, whole_column != VARIANT_FALSE, created);
}

// Makes the factory without an outer object and asks it for IZGraphicFactory at once; a caller
// that wants rows of text reaches IZDeferredText from there through QueryInterface.
HRESULT CreateGraphicFactory(IZGraphicFactory** factory) {
  return CZGraphicFactory::CreateInstance(nullptr, IidOf<IZGraphicFactory>(), reinterpret_cast<void**>(factory));
}

}  // namespace zelvo::zgraphic

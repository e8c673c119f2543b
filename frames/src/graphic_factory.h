// CZGraphicFactory: the maker of graphic elements (IZGraphicFactory, and IZDeferredText for rows
// of text cells that read their texts when first drawn).
#pragma once

#include "interfaces/zctldgm/zframe.h"
#include "platform/com/com_object.h"

namespace zelvo::zgraphic {

// Declares no fields, so one factory can serve many callers and no call depends on an earlier one.
// Both interfaces sit on the same object: CreateTextRow belongs to IZDeferredText, the other
// methods to IZGraphicFactory. An element comes back through the last parameter, which must not be
// null.
class CZGraphicFactory final : public ComObject<CZGraphicFactory, IZGraphicFactory, IZDeferredText> {
 public:
  // object may be null, which rules out the flow kinds. flags both picks the kind and travels on
  // to the element.
  HRESULT STDMETHODCALLTYPE CreateObject(HDC dc, LONG style, RECT* rect, IZDgmObject* object,
                                         VARIANT_BOOL with_icons, LONG flags, IZGraphicObject** created) override;
  HRESULT STDMETHODCALLTYPE CreateIcon(HICON icon, POINT* top_left, IZDgmObject* object, LONG flags,
                                       IZGraphicObject** created) override;
  HRESULT STDMETHODCALLTYPE CreateLabel(HDC dc, RECT* rect, IZDgmObject* object, LONG flags,
                                        IZGraphicObject** created) override;
  // Takes no diagram object, unlike CreateLabel: the text and a default layout come from the
  // caller.
  HRESULT STDMETHODCALLTYPE CreateText(HDC dc, RECT* rect, BSTR text, IZLayout* default_layout, LONG flags,
                                       IZGraphicObject** created) override;
  // The kDirection codes share bits with the box styles (kDirectionLeft and kFlagStyleSmall are
  // both 0x100000), so a box's flags word must not be passed as direction.
  HRESULT STDMETHODCALLTYPE CreateEndArrow(POINT* tip, IZDgmObject* flow, LONG direction,
                                           IZGraphicObject** created) override;
  HRESULT STDMETHODCALLTYPE CreateBeginArrow(POINT* tip, IZDgmObject* flow, LONG direction,
                                             IZGraphicObject** created) override;
  // centre is a point, not a rectangle; null stands for the origin.
  HRESULT STDMETHODCALLTYPE CreateExpander(POINT* centre, IZGraphicObject* node, IZDgmObject* object, LONG flags,
                                           IZGraphicObject** created) override;
  HRESULT STDMETHODCALLTYPE CreatePolyline(IZPointList* points, IZDgmObject* object, LONG flags,
                                           IZGraphicObject** created) override;
  HRESULT STDMETHODCALLTYPE CreateFrameRect(RECT* rect, IZDgmObject* object, LONG flags,
                                            IZGraphicObject** created) override;
  HRESULT STDMETHODCALLTYPE CreateForbiddenMark(RECT* rect, IZDgmObject* object, LONG flags,
                                                IZGraphicObject** created) override;
  HRESULT STDMETHODCALLTYPE CreateSpacer(RECT* rect, IZGraphicObject** created) override;
  // target is required: null gives E_FAIL, while a null rect only gives an empty one.
  HRESULT STDMETHODCALLTYPE CreateGrip(RECT* rect, IZGraphicObject* target, LONG flags,
                                       IZGraphicObject** created) override;
  HRESULT STDMETHODCALLTYPE CreateDropMark(RECT* rect, IZDgmObject* object, LONG flags,
                                           IZGraphicObject** created) override;
  // cell_size may be null and then counts as 0 by 0. whole_row and whole_column are true for any
  // nonzero value.
  HRESULT STDMETHODCALLTYPE CreateCellFill(POINT* cell, SIZE* cell_size, OLE_COLOR color, VARIANT_BOOL whole_row,
                                           VARIANT_BOOL whole_column, IZGraphicObject** created) override;

  // IZDeferredText.
  HRESULT STDMETHODCALLTYPE CreateTextRow(HDC dc, LONG count, const RECT* cells, const LONG* keys,
                                          IZTextSource* source, IZLayout* default_layout, LONG flags,
                                          IZGraphicObject** created) override;
};

}  // namespace zelvo::zgraphic

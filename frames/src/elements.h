// The makers of every kind of graphic element. CZGraphicFactory answers its creators with
// these; an element that makes parts of its own (a node box its icon and label, a polyline its
// arrow heads, a flow element its labels and texts) goes through the factory it is given, so
// that a view's factory sees every element made for it. Each maker answers the new element
// with one reference in *created, or fails and leaves *created null (the element it began is
// released). Callers have checked created for null.
#pragma once

#include <span>

#include "interfaces/zctldgm/zframe.h"

namespace zelvo::zgraphic {

// Node side.
HRESULT CreateNodeBox(IZGraphicFactory* factory, HDC dc, LONG style, const RECT& rect, IZDgmObject* object,
                      bool with_icons, LONG flags, IZGraphicObject** created);
HRESULT CreateLabelElement(HDC dc, const RECT& rect, IZDgmObject* object, LONG flags, IZGraphicObject** created);
HRESULT CreateTextElement(HDC dc, const RECT& rect, BSTR text, IZLayout* default_layout, LONG flags,
                          IZGraphicObject** created);
/// The most cells of one row of text cells.
constexpr LONG kMostRowCells = 1024;
/// A row of text cells (cells and keys of one size, at most kMostRowCells, flags without
/// fitting), each reading its text from source under its key when it is first drawn.
HRESULT CreateTextRowElement(HDC dc, std::span<const RECT> cells, std::span<const LONG> keys, IZTextSource* source,
                             IZLayout* default_layout, LONG flags, IZGraphicObject** created);
HRESULT CreateIconElement(HICON icon, POINT top_left, IZDgmObject* object, LONG flags, IZGraphicObject** created);
HRESULT CreateExpanderElement(POINT centre, IZGraphicObject* node, IZDgmObject* object, LONG flags,
                              IZGraphicObject** created);
HRESULT CreateDropMarkElement(const RECT& rect, IZDgmObject* object, LONG flags, IZGraphicObject** created);
HRESULT CreateCellFillElement(POINT cell, SIZE cell_size, OLE_COLOR colour, bool whole_row, bool whole_column,
                              IZGraphicObject** created);
HRESULT CreateFrameRectElement(const RECT& rect, IZDgmObject* object, LONG flags, IZGraphicObject** created);
HRESULT CreateForbiddenMarkElement(const RECT& rect, IZDgmObject* object, LONG flags, IZGraphicObject** created);
HRESULT CreateSpacerElement(const RECT& rect, IZGraphicObject** created);
HRESULT CreateGripElement(const RECT& rect, IZGraphicObject* target, LONG flags, IZGraphicObject** created);
HRESULT CreateEditRegion(const RECT& rect, IZDgmObject* object, LONG flags, IZGraphicObject** created);

// Flow side.
HRESULT CreatePolylineElement(IZGraphicFactory* factory, IZPointList* points, IZDgmObject* object, LONG flags,
                              IZGraphicObject** created);
/// end: the flow's end-arrow style (kind 1 without a flow), else its begin-arrow style (5).
HRESULT CreateArrowHead(POINT tip, IZDgmObject* flow, LONG direction, bool end, IZGraphicObject** created);
HRESULT CreateFlowConnector(HDC dc, LONG style, const RECT& rect, IZDgmObject* flow, bool with_icons, LONG flags,
                            IZGraphicObject** created);
HRESULT CreateFlowItem(HDC dc, LONG style, const RECT& rect, IZDgmObject* flow, bool with_icons, LONG flags,
                       IZGraphicObject** created);

/// A new factory (what a flow element and, later, a frame or tree makes for itself).
HRESULT CreateGraphicFactory(IZGraphicFactory** factory);

/// The flags with which CreateObject makes a flow connector rather than a flow item.
constexpr LONG kFlowConnectorFlags = 0x1210000A;

}  // namespace zelvo::zgraphic

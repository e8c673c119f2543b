#include "frames/src/elements.h"

namespace zelvo::zgraphic {

HRESULT CreateExpanderElement(POINT, IZGraphicObject*, IZDgmObject*, LONG, IZGraphicObject**) { return E_NOTIMPL; }
HRESULT CreateDropMarkElement(const RECT&, IZDgmObject*, LONG, IZGraphicObject**) { return E_NOTIMPL; }
HRESULT CreateCellFillElement(POINT, SIZE, OLE_COLOR, bool, bool, IZGraphicObject**) { return E_NOTIMPL; }
HRESULT CreateFrameRectElement(const RECT&, IZDgmObject*, LONG, IZGraphicObject**) { return E_NOTIMPL; }
HRESULT CreateForbiddenMarkElement(const RECT&, IZDgmObject*, LONG, IZGraphicObject**) { return E_NOTIMPL; }
HRESULT CreateSpacerElement(const RECT&, IZGraphicObject**) { return E_NOTIMPL; }
HRESULT CreateGripElement(const RECT&, IZGraphicObject*, LONG, IZGraphicObject**) { return E_NOTIMPL; }
HRESULT CreateEditRegion(const RECT&, IZDgmObject*, LONG, IZGraphicObject**) { return E_NOTIMPL; }

}  // namespace zelvo::zgraphic

#include "frames/src/elements.h"

namespace zelvo::zgraphic {

HRESULT CreateIconElement(HICON, POINT, IZDgmObject*, LONG, IZGraphicObject**) { return E_NOTIMPL; }

}  // namespace zelvo::zgraphic

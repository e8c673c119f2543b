#include "frames/src/elements.h"

namespace zelvo::zgraphic {

HRESULT CreateNodeBox(IZGraphicFactory*, HDC, LONG, const RECT&, IZDgmObject*, bool, LONG, IZGraphicObject**) {
  return E_NOTIMPL;
}

}  // namespace zelvo::zgraphic

#include "frames/src/elements.h"

namespace zelvo::zgraphic {

HRESULT CreatePolylineElement(IZGraphicFactory*, IZPointList*, IZDgmObject*, LONG, IZGraphicObject**) {
  return E_NOTIMPL;
}
HRESULT CreateArrowHead(POINT, IZDgmObject*, LONG, bool, IZGraphicObject**) { return E_NOTIMPL; }

}  // namespace zelvo::zgraphic

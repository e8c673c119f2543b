#include "frames/src/elements.h"

namespace zelvo::zgraphic {

HRESULT CreateFlowConnector(HDC, LONG, const RECT&, IZDgmObject*, bool, LONG, IZGraphicObject**) {
  return E_NOTIMPL;
}
HRESULT CreateFlowItem(HDC, LONG, const RECT&, IZDgmObject*, bool, LONG, IZGraphicObject**) { return E_NOTIMPL; }

}  // namespace zelvo::zgraphic

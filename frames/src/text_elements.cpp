#include "frames/src/elements.h"

namespace zelvo::zgraphic {

HRESULT CreateLabelElement(HDC, const RECT&, IZDgmObject*, LONG, IZGraphicObject**) { return E_NOTIMPL; }
HRESULT CreateTextElement(HDC, const RECT&, BSTR, IZLayout*, LONG, IZGraphicObject**) { return E_NOTIMPL; }

}  // namespace zelvo::zgraphic

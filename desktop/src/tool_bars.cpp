#include "desktop/src/tool_bars.h"

namespace zelvo::desktop {

// ---------------------------------------------------------------------------------------------
// CZToolBar

BOOL CZToolBar::CreateBar(CFrameWnd* parent, UINT id, const char16_t* name) {
  if (!CreateEx(parent, TBSTYLE_FLAT, kToolBarStyle, id)) return FALSE;
  if (!LoadToolBar(id)) {
    DestroyWindow();
    return FALSE;
  }
  SetWindowText(name);
  EnableDocking(CBRS_ALIGN_ANY);
  return TRUE;
}

}  // namespace zelvo::desktop

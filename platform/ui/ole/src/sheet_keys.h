// The keys that turn the pages of a property sheet or frame from anywhere in it.
#pragma once

#include "platform/ui/window.h"

namespace zelvo::ui {

/// From now until ForgetSheetKeys(sheet), Ctrl+Tab and Ctrl+Page Down pressed in sheet (or in any
/// window inside it) show its next page and Ctrl+Shift+Tab and Ctrl+Page Up its previous one,
/// wrapping around, as a click on that tab of the tab control tabs_id would (the sheet may refuse
/// it in TCN_SELCHANGING); the key goes no further. A keyboard left in the page that went moves to
/// the first item of the new page. The sheet opened last wins.
void TurnPagesByKeyboard(HWND sheet, int tabs_id);
void ForgetSheetKeys(HWND sheet);

}  // namespace zelvo::ui

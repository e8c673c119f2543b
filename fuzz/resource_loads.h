// What the resource targets read from a module's resources once they are set: menus with their
// items, dialog templates, accelerator tables and strings of the identifiers their seeds use.
#pragma once

#include "platform/ui/menus.h"
#include "platform/ui/resources.h"

namespace zelvo::fuzz {

inline void LoadEveryResource(HINSTANCE module) {
  for (WORD id : {1, 100, 109, 110, 112, 210, 249}) {
    if (HMENU menu = LoadMenuW(module, MAKEINTRESOURCE(id))) {
      for (int i = 0; i < GetMenuItemCount(menu); ++i)
        GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
      DestroyMenu(menu);
    }
    DialogResource dialog;
    dialog.Load(module, MAKEINTRESOURCE(id));
    if (HACCEL table = LoadAcceleratorsW(module, MAKEINTRESOURCE(id))) DestroyAcceleratorTable(table);
    char16_t text[16];
    LoadStringW(module, id, text, 16);
  }
}

}  // namespace zelvo::fuzz

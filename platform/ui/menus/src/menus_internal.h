// The menu table and the records of menus and their items, shared by the menu calls and the
// menu loop.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/menus.h"

namespace zelvo::ui {

struct MenuItem {
  UINT type = 0;   // MFT_*
  UINT state = 0;  // MFS_*
  UINT id = 0;
  HMENU submenu = nullptr;
  ULONG_PTR data = 0;
  std::u16string text;
  HBITMAP checked_bitmap = nullptr;
  HBITMAP unchecked_bitmap = nullptr;
  HBITMAP bitmap = nullptr;
};

struct Menu {
  HMENU handle = nullptr;
  bool popup = false;
  std::vector<MenuItem> items;
  HMENU holder = nullptr;  // the menu that holds it as a popup
  DWORD style = 0;
  DWORD help_id = 0;
  UINT max_height = 0;
  HBRUSH background = nullptr;
  ULONG_PTR data = 0;
  int resource_id = 0;  // the resource it was loaded from (its popups too); 0 for none
};

/// The menu of a handle; null (and the last error ERROR_INVALID_MENU_HANDLE) for a stale one.
Menu* LookupMenu(HMENU handle);

/// The menu and position of an item given by command (searched through the popups) or
/// position; false when there is none.
bool FindMenuItem(HMENU menu, UINT item, bool by_position, Menu** holder, size_t* position);

/// True for an item the user may choose: neither grayed nor disabled, nor a separator.
inline bool IsItemEnabled(const MenuItem& item) {
  return !(item.state & MFS_GRAYED) && !(item.type & MFT_SEPARATOR);
}

}  // namespace zelvo::ui

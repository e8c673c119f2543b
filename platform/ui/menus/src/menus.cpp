// Menus: the handle table, items and their states, menus loaded from resources.
#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/sys/text.h"
#include "platform/sys/win_errors.h"
#include "platform/ui/menus/src/menus_internal.h"
#include "platform/ui/resources/src/resources_internal.h"

namespace zelvo::ui {
namespace {

// Handles are (generation << 16) | slot, as window handles are.
struct Slot {
  // Becomes the high half of the handle. Starting at 1 keeps even the first handle distinct from a
  // bare slot number.
  uint16_t generation = 1;
  std::unique_ptr<Menu> menu;
};

// Menus sit behind unique_ptr, so growing entries moves the slots but not the menus, and a Menu*
// from LookupMenu lasts until that menu is freed.
struct MenuTable {
  std::vector<Slot> entries{1};  // slot 0 is never used: no handle is 0
  // Slots whose menu was freed, reused last in, first out.
  std::vector<uint16_t> free;
};

// The table is allocated once and never deleted, so menu calls made during static destruction at
// exit still find it.
MenuTable& Table() {
  static auto* table = new MenuTable();
  return *table;
}

// Bounds the walks down through popups and up through holders, so recursion stays finite however
// menus are linked.
constexpr int kMaxDepth = 64;

// Takes a freed slot if there is one, otherwise grows the table. The first menu gets slot 1 with
// generation 1, so its handle is 0x00010001; once it is freed, the next menu to take that slot is
// 0x00020001.
HMENU NewMenu(bool popup) {
  MenuTable& table = Table();
  uint16_t slot;
  if (!table.free.empty()) {
    slot = table.free.back();
    table.free.pop_back();
  } else {
    // A slot number has to fit the low 16 bits of the handle, so the last usable slot is 0xFFFF.
    if (table.entries.size() > 0xFFFF) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    slot = static_cast<uint16_t>(table.entries.size());
    table.entries.emplace_back();
  }
  Slot& s = table.entries[slot];
  s.menu = std::make_unique<Menu>();
  auto handle =
      reinterpret_cast<HMENU>(static_cast<uintptr_t>((static_cast<uint32_t>(s.generation) << 16) | slot));
  s.menu->handle = handle;
  s.menu->popup = popup;
  return handle;
}

// Frees a menu and, before it, the popups its items hold. It does not touch the menu that holds
// this one: callers drop or overwrite that item themselves.
void FreeMenu(HMENU handle, int depth) {
  Menu* menu = LookupMenu(handle);
  if (!menu || depth > kMaxDepth) return;
  // The items are taken out first, so the loop walks a local list while the recursion changes the
  // table.
  std::vector<MenuItem> items = std::move(menu->items);
  for (MenuItem& item : items)
    if (item.submenu) FreeMenu(item.submenu, depth + 1);
  MenuTable& table = Table();
  auto slot = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(handle) & 0xFFFF);
  Slot& s = table.entries[slot];
  s.menu.reset();
  // Raising the generation makes old handles to this slot fail in LookupMenu. On wrapping past
  // 0xFFFF it goes to 1, skipping 0.
  if (++s.generation == 0) s.generation = 1;
  table.free.push_back(slot);
}

// Searches depth first in item order, so with duplicate ids the first one met wins, even if it
// lies inside an earlier popup. Separators and items that open a popup never match by id; those
// can only be reached by position. The outputs are written only on success.
bool FindIn(Menu* menu, UINT id, int depth, Menu** holder, size_t* position) {
  if (depth > kMaxDepth) return false;
  for (size_t i = 0; i < menu->items.size(); ++i) {
    const MenuItem& item = menu->items[i];
    if (!item.submenu && !(item.type & MFT_SEPARATOR) && item.id == id) {
      *holder = menu;
      *position = i;
      return true;
    }
    // The null test comes before LookupMenu because a failed lookup sets the last error, which
    // would happen for each plain item.
    if (Menu* sub = item.submenu ? LookupMenu(item.submenu) : nullptr;
        sub && FindIn(sub, id, depth + 1, holder, position))
      return true;
  }
  return false;
}

// True when putting candidate into menu would make menu hold itself.
bool WouldCycle(HMENU menu, HMENU candidate) {
  // Climbs from menu through its holders; meeting candidate on the way means it is menu itself or
  // an ancestor. A chain of 65 or more menus also counts as a cycle, which stops nesting from
  // growing past what the other walks can follow.
  int depth = 0;
  for (Menu* m = LookupMenu(menu); m && depth <= kMaxDepth;
       m = m->holder ? LookupMenu(m->holder) : nullptr, ++depth)
    if (m->handle == candidate) return true;
  return depth > kMaxDepth;
}

// The item MF_* flags describe (AppendMenu, InsertMenu, ModifyMenu).
bool ItemFromFlags(HMENU menu, UINT flags, UINT_PTR new_item, const char16_t* text, MenuItem* item) {
  // The flags mix state bits, type bits and call options; only the first two are stored, each in
  // its own field.
  item->state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT);
  item->type =
      flags & (MF_SEPARATOR | MF_MENUBREAK | MF_MENUBARBREAK | MFT_RADIOCHECK | MF_OWNERDRAW | MF_BITMAP);
  if (flags & MF_POPUP) {
    auto sub = reinterpret_cast<HMENU>(new_item);
    Menu* popup = LookupMenu(sub);
    // A popup has at most one holder, so one that is already held is refused until Release clears
    // it.
    if (!popup || popup->holder || WouldCycle(menu, sub)) {
      SetLastError(ERROR_INVALID_MENU_HANDLE);
      return false;
    }
    item->submenu = sub;
    // Handles fit in 32 bits, so the popup's handle survives the cast to UINT whole.
    item->id = static_cast<UINT>(new_item);
  } else {
    item->id = static_cast<UINT>(new_item);
  }
  // The text argument means different things: application data for owner-drawn items, a bitmap
  // handle for bitmap items, and a string only for the rest. The string is copied, so the caller's
  // buffer need not outlive the call.
  if (flags & MF_OWNERDRAW) {
    item->data = reinterpret_cast<ULONG_PTR>(text);
  } else if (flags & MF_BITMAP) {
    item->bitmap = reinterpret_cast<HBITMAP>(const_cast<char16_t*>(text));
  } else if (!(flags & MF_SEPARATOR) && text) {
    item->text = text;
  }
  return true;
}

// Records the back link from a popup to its menu, which WouldCycle and DestroyMenu follow. It must
// be set whenever an item with a popup enters a menu.
void Adopt(Menu* menu, const MenuItem& item) {
  if (Menu* sub = item.submenu ? LookupMenu(item.submenu) : nullptr) sub->holder = menu->handle;
}

// Clears the back link without freeing the popup, so it can be put into another menu or destroyed
// on its own.
void Release(const MenuItem& item) {
  if (Menu* sub = item.submenu ? LookupMenu(item.submenu) : nullptr) sub->holder = nullptr;
}

// Shared by the Append and Insert calls and the resource loader. The new item goes before the one
// found, and when searching by id that may be inside a nested popup, so holder can differ from the
// menu passed in.
BOOL Insert(HMENU handle, UINT where, UINT flags, UINT_PTR new_item, const char16_t* text) {
  Menu* menu = LookupMenu(handle);
  if (!menu) return FALSE;
  Menu* holder = menu;
  size_t position = menu->items.size();
  // Position -1 means append and needs no search. Without MF_BYPOSITION, -1 is looked up as an
  // ordinary id.
  if (where != static_cast<UINT>(-1) || !(flags & MF_BYPOSITION)) {
    if (!FindMenuItem(handle, where, (flags & MF_BYPOSITION) != 0, &holder, &position)) {
      // An unknown id fails, but a position past the end appends: position 9 in a menu of 3 items
      // inserts at 3.
      if (!(flags & MF_BYPOSITION)) return FALSE;
      holder = menu;
      position = menu->items.size();
    }
  }
  MenuItem item;
  if (!ItemFromFlags(holder->handle, flags, new_item, text, &item)) return FALSE;
  Adopt(holder, item);
  holder->items.insert(holder->items.begin() + static_cast<std::ptrdiff_t>(position), std::move(item));
  return TRUE;
}

// Accepts the shorter form of the structure that ends before hbmpItem. Code that reads or writes
// hbmpItem must therefore check for the full size first.
template <typename Info>
bool InfoSizeOk(const Info* info) {
  return info && info->cbSize >= offsetof(Info, hbmpItem) && info->cbSize <= sizeof(Info);
}

// Applies what a MENUITEMINFO's mask names; text is its string already in UTF-16.
template <typename Info>
bool ApplyInfo(HMENU holder, const Info& info, const std::u16string* text, MenuItem* item) {
  // The popup is checked before anything changes, and this is the only way to fail, so a false
  // return leaves the item and the back links as they were.
  if (info.fMask & MIIM_SUBMENU) {
    if (info.hSubMenu && info.hSubMenu != item->submenu) {
      Menu* sub = LookupMenu(info.hSubMenu);
      if (!sub || sub->holder || WouldCycle(holder, info.hSubMenu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return false;
      }
    }
    // Naming the popup already held changes nothing; a null hSubMenu detaches the old one. The old
    // popup is released, not freed, so it stays alive under its own handle.
    if (info.hSubMenu != item->submenu) {
      Release(*item);
      item->submenu = info.hSubMenu;
      if (Menu* m = LookupMenu(holder)) Adopt(m, *item);
    }
  }
  // MIIM_TYPE covers type and content together: dwTypeData is a string or a bitmap handle
  // depending on fType. The separate masks below set one field each.
  if (info.fMask & MIIM_TYPE) {
    item->type = info.fType;
    if (!(info.fType & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW)) && text) item->text = *text;
    if (info.fType & MFT_BITMAP) item->bitmap = reinterpret_cast<HBITMAP>(info.dwTypeData);
  }
  if (info.fMask & MIIM_FTYPE) item->type = info.fType;
  if (info.fMask & MIIM_STATE) item->state = info.fState;
  if (info.fMask & MIIM_ID) item->id = info.wID;
  if (info.fMask & MIIM_DATA) item->data = info.dwItemData;
  // With MIIM_STRING a missing string clears the text rather than keeping the old one.
  if (info.fMask & MIIM_STRING) item->text = text ? *text : std::u16string();
  if (info.fMask & MIIM_CHECKMARKS) {
    item->checked_bitmap = info.hbmpChecked;
    item->unchecked_bitmap = info.hbmpUnchecked;
  }
  if ((info.fMask & MIIM_BITMAP) && info.cbSize == sizeof(Info)) item->bitmap = info.hbmpItem;
  return true;
}

// A null dwTypeData gives an empty string for both character types. Call it only when InfoHasText
// is true, since dwTypeData may otherwise hold something other than a string.
template <typename Info>
std::u16string TextOfInfo(const Info& info) {
  if constexpr (std::is_same_v<Info, MENUITEMINFOA>) {
    return AnsiToUtf16(info.dwTypeData ? info.dwTypeData : "");
  } else {
    return info.dwTypeData ? std::u16string(info.dwTypeData) : std::u16string();
  }
}

// Tells whether dwTypeData is to be read as a string: MIIM_STRING says so outright, MIIM_TYPE only
// for types that show text.
template <typename Info>
bool InfoHasText(const Info& info) {
  return (info.fMask & MIIM_STRING) ||
         ((info.fMask & MIIM_TYPE) && !(info.fType & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW)));
}

// Follows the same placement rules as Insert: a position past the end appends, an unknown id
// fails. The item starts blank, so fields the mask leaves out keep their defaults.
template <typename Info>
BOOL InsertItem(HMENU handle, UINT where, BOOL by_position, const Info* info) {
  Menu* menu = LookupMenu(handle);
  if (!menu) return FALSE;
  if (!InfoSizeOk(info)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Menu* holder = menu;
  size_t position = menu->items.size();
  if (!FindMenuItem(handle, where, by_position, &holder, &position)) {
    if (!by_position) return FALSE;
    holder = menu;
    position = menu->items.size();
  }
  std::u16string text = InfoHasText(*info) ? TextOfInfo(*info) : std::u16string();
  MenuItem item;
  if (!ApplyInfo(holder->handle, *info, InfoHasText(*info) ? &text : nullptr, &item)) return FALSE;
  holder = LookupMenu(holder->handle);
  Adopt(holder, item);
  holder->items.insert(holder->items.begin() + static_cast<std::ptrdiff_t>(position), std::move(item));
  return TRUE;
}

// The item a MENUITEMINFO call names, once the structure's size is checked.
template <typename Info>
bool FindInfoItem(HMENU handle, UINT where, BOOL by_position, const Info* info, Menu** holder,
                  size_t* position) {
  // Looked up before the size check so that a bad handle reports its own error, not
  // ERROR_INVALID_PARAMETER.
  if (!LookupMenu(handle)) return false;
  if (!InfoSizeOk(info)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return FindMenuItem(handle, where, by_position, holder, position);
}

template <typename Info>
BOOL SetItem(HMENU handle, UINT where, BOOL by_position, const Info* info) {
  Menu* holder = nullptr;
  size_t position = 0;
  if (!FindInfoItem(handle, where, by_position, info, &holder, &position)) return FALSE;
  std::u16string text = InfoHasText(*info) ? TextOfInfo(*info) : std::u16string();
  // Changes go to a copy that is stored only when ApplyInfo succeeds.
  MenuItem item = holder->items[position];
  if (!ApplyInfo(holder->handle, *info, InfoHasText(*info) ? &text : nullptr, &item)) return FALSE;
  holder->items[position] = std::move(item);
  return TRUE;
}

// Copies text into a caller's buffer of size characters (terminated, cut to fit).
template <typename Char>
int CopyText(const std::basic_string<Char>& text, Char* buffer, int size) {
  // Without a buffer the answer is the full length, not counting the terminator, so callers can
  // ask how much room they need.
  if (!buffer || size <= 0) return static_cast<int>(text.size());
  // One character is kept for the terminator: "Open" into a buffer of 3 stores "Op" and returns 2.
  size_t copied = std::min(text.size(), static_cast<size_t>(size - 1));
  std::copy_n(text.data(), copied, buffer);
  buffer[copied] = 0;
  return static_cast<int>(copied);
}

// Fills only the fields the mask names. On entry cch is the buffer size including the terminator;
// on return it is the number of characters copied, or the full length when no buffer was given.
template <typename Info>
BOOL GetItem(HMENU handle, UINT where, BOOL by_position, Info* info) {
  Menu* holder = nullptr;
  size_t position = 0;
  if (!FindInfoItem(handle, where, by_position, info, &holder, &position)) return FALSE;
  const MenuItem& item = holder->items[position];
  if (info->fMask & (MIIM_TYPE | MIIM_FTYPE)) info->fType = item.type;
  if (info->fMask & MIIM_STATE) info->fState = item.state;
  if (info->fMask & MIIM_ID) info->wID = item.id;
  if (info->fMask & MIIM_SUBMENU) info->hSubMenu = item.submenu;
  if (info->fMask & MIIM_DATA) info->dwItemData = item.data;
  if (info->fMask & MIIM_CHECKMARKS) {
    info->hbmpChecked = item.checked_bitmap;
    info->hbmpUnchecked = item.unchecked_bitmap;
  }
  if ((info->fMask & MIIM_BITMAP) && info->cbSize == sizeof(Info)) info->hbmpItem = item.bitmap;
  // Here the stored item's type decides whether there is text to return, not fType as the caller
  // passed it, because fType is an output in this call.
  bool wants_text =
      (info->fMask & MIIM_STRING) ||
      ((info->fMask & MIIM_TYPE) && !(item.type & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW)));
  if (wants_text) {
    if constexpr (std::is_same_v<Info, MENUITEMINFOA>) {
      // Converted before measuring, because the length in ANSI characters can differ from the
      // UTF-16 length.
      std::string ansi = Utf16ToAnsi(item.text);
      info->cch = static_cast<UINT>(info->dwTypeData && info->cch
                                        ? CopyText(ansi, info->dwTypeData, static_cast<int>(info->cch))
                                        : static_cast<int>(ansi.size()));
    } else {
      info->cch = static_cast<UINT>(info->dwTypeData && info->cch
                                        ? CopyText(item.text, info->dwTypeData, static_cast<int>(info->cch))
                                        : static_cast<int>(item.text.size()));
    }
  }
  return TRUE;
}

// Builds a menu's items from a resource payload; false when the payload is damaged.
bool ReadMenuItems(ResourceReader& in, HMENU handle, int resource_id, int depth) {
  // A tighter limit than kMaxDepth, so a payload cannot drive the recursion deeper than 16 popups.
  if (depth > 16) return false;
  while (!in.AtEnd()) {
    // The unit 0x8000 closes a popup. At depth 0 no popup is open, so finding it there means
    // damage.
    if (in.Peek() == 0x8000) {
      if (depth == 0) return false;
      in.Unit();
      return true;
    }
    UINT flags = in.Unit();
    UINT id = in.Unit();
    std::u16string text = in.Text();
    if (!in.ok()) return false;
    if (flags & MF_POPUP) {
      HMENU sub = CreatePopupMenu();
      if (!sub) return false;
      LookupMenu(sub)->resource_id = resource_id;
      // The popup is attached before its items are read. If reading fails later, destroying the
      // top menu also frees this popup and whatever it already holds.
      if (!Insert(handle, static_cast<UINT>(-1), (flags & ~MF_POPUP) | MF_BYPOSITION | MF_POPUP,
                  reinterpret_cast<UINT_PTR>(sub), text.c_str())) {
        // The popup was not attached, so no other menu would free it.
        DestroyMenu(sub);
        return false;
      }
      if (!ReadMenuItems(in, sub, resource_id, depth + 1)) return false;
    } else {
      if (!Insert(handle, static_cast<UINT>(-1), (flags & ~MF_POPUP) | MF_BYPOSITION, id, text.c_str()))
        return false;
    }
  }
  // Running out of data is the proper end only for the top menu; inside a popup the closing unit
  // has not come.
  return depth == 0;
}

}  // namespace

// The one place a handle is turned into a menu. It sets the last error on failure, so callers can
// simply return.
Menu* LookupMenu(HMENU handle) {
  auto value = reinterpret_cast<uintptr_t>(handle);
  MenuTable& table = Table();
  uint16_t slot = value & 0xFFFF;
  // The order matters: the slot must be in range before the table is indexed. The generation test
  // turns away handles to a menu that was freed and whose slot now holds another.
  if (value > 0xFFFFFFFFu || slot == 0 || slot >= table.entries.size() ||
      table.entries[slot].generation != (value >> 16) || !table.entries[slot].menu) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return nullptr;
  }
  return table.entries[slot].menu.get();
}

// By position only the given menu is considered; by id the popups under it are searched too, and
// holder tells which menu the item was found in.
bool FindMenuItem(HMENU handle, UINT item, bool by_position, Menu** holder, size_t* position) {
  Menu* menu = LookupMenu(handle);
  if (!menu) return false;
  if (by_position) {
    if (item >= menu->items.size()) return false;
    *holder = menu;
    *position = item;
    return true;
  }
  return FindIn(menu, item, 0, holder, position);
}

}  // namespace zelvo::ui

using namespace zelvo::ui;

HMENU CreateMenu() {
  return NewMenu(false);
}

HMENU CreatePopupMenu() {
  return NewMenu(true);
}

BOOL DestroyMenu(HMENU handle) {
  Menu* menu = LookupMenu(handle);
  if (!menu) return FALSE;
  // A popup destroyed on its own leaves the menu that held it.
  if (Menu* holder = menu->holder ? LookupMenu(menu->holder) : nullptr) {
    auto& items = holder->items;
    items.erase(
        std::remove_if(items.begin(), items.end(), [&](const MenuItem& i) { return i.submenu == handle; }),
        items.end());
  }
  FreeMenu(handle, 0);
  return TRUE;
}

BOOL IsMenu(HMENU handle) {
  // LookupMenu sets the last error for a bad handle, but merely asking should not disturb it.
  DWORD error = GetLastError();
  bool valid = LookupMenu(handle) != nullptr;
  SetLastError(error);
  return valid;
}

HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name) {
  std::u16string data;
  if (!FindResourceData(instance, 4, name, &data)) return nullptr;
  HMENU menu = CreateMenu();
  if (!menu) return nullptr;
  ResourceReader in(data);
  int id = IdOf(name);
  LookupMenu(menu)->resource_id = id;
  if (!ReadMenuItems(in, menu, id, 0)) {
    DestroyMenu(menu);
    // Set after DestroyMenu so that nothing done during cleanup can replace this error.
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return menu;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR new_item, LPCWSTR text) {
  return Insert(menu, static_cast<UINT>(-1), flags | MF_BYPOSITION, new_item, text);
}

// Goes through InsertMenuA, where the text is converted.
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR new_item, LPCSTR text) {
  return InsertMenuA(menu, static_cast<UINT>(-1), flags | MF_BYPOSITION, new_item, text);
}

BOOL InsertMenuW(HMENU menu, UINT item, UINT flags, UINT_PTR new_item, LPCWSTR text) {
  return Insert(menu, item, flags, new_item, text);
}

BOOL InsertMenuA(HMENU menu, UINT item, UINT flags, UINT_PTR new_item, LPCSTR text) {
  // For these flags text is not a string, so the pointer passes through unconverted; treating a
  // bitmap handle or application data as characters would read arbitrary memory.
  if (flags & (MF_OWNERDRAW | MF_BITMAP | MF_SEPARATOR) || !text)
    return Insert(menu, item, flags, new_item, reinterpret_cast<const char16_t*>(text));
  std::u16string wide = AnsiToUtf16(text);
  return Insert(menu, item, flags, new_item, wide.c_str());
}

// Replaces the item outright: state, text and data not given here are lost, so a checked item
// modified without MF_CHECKED ends up unchecked.
BOOL ModifyMenuW(HMENU handle, UINT item, UINT flags, UINT_PTR new_item, LPCWSTR text) {
  Menu* holder = nullptr;
  size_t position = 0;
  if (!FindMenuItem(handle, item, (flags & MF_BYPOSITION) != 0, &holder, &position)) return FALSE;
  MenuItem replacement;
  MenuItem& old = holder->items[position];
  bool same_popup = (flags & MF_POPUP) && reinterpret_cast<HMENU>(new_item) == old.submenu;
  // ItemFromFlags refuses a popup that has a holder, so an item keeping its own popup lets go of
  // it for the check and takes it back if the call fails.
  if (same_popup) Release(old);
  if (!ItemFromFlags(holder->handle, flags, new_item, text, &replacement)) {
    if (same_popup) Adopt(holder, old);
    return FALSE;
  }
  // The popup an item held is destroyed when the item no longer holds it.
  if (old.submenu && !same_popup) {
    HMENU sub = old.submenu;
    Release(old);
    FreeMenu(sub, 0);
  }
  Adopt(holder, replacement);
  holder->items[position] = std::move(replacement);
  return TRUE;
}

BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL by_position, const MENUITEMINFOW* info) {
  return InsertItem(menu, item, by_position, info);
}

BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL by_position, const MENUITEMINFOA* info) {
  return InsertItem(menu, item, by_position, info);
}

BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL by_position, MENUITEMINFOW* info) {
  return GetItem(menu, item, by_position, info);
}

BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL by_position, MENUITEMINFOA* info) {
  return GetItem(menu, item, by_position, info);
}

BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL by_position, const MENUITEMINFOW* info) {
  return SetItem(menu, item, by_position, info);
}

BOOL SetMenuItemInfoA(HMENU menu, UINT item, BOOL by_position, const MENUITEMINFOA* info) {
  return SetItem(menu, item, by_position, info);
}

// Takes the item out but leaves its popup alive with no holder; the caller may insert it elsewhere
// or must destroy it. DeleteMenu frees the popup as well.
BOOL RemoveMenu(HMENU handle, UINT item, UINT flags) {
  Menu* holder = nullptr;
  size_t position = 0;
  if (!FindMenuItem(handle, item, (flags & MF_BYPOSITION) != 0, &holder, &position)) return FALSE;
  Release(holder->items[position]);
  holder->items.erase(holder->items.begin() + static_cast<std::ptrdiff_t>(position));
  return TRUE;
}

BOOL DeleteMenu(HMENU handle, UINT item, UINT flags) {
  Menu* holder = nullptr;
  size_t position = 0;
  if (!FindMenuItem(handle, item, (flags & MF_BYPOSITION) != 0, &holder, &position)) return FALSE;
  // Saved now because the erase below destroys the item that holds the handle.
  HMENU sub = holder->items[position].submenu;
  Release(holder->items[position]);
  holder->items.erase(holder->items.begin() + static_cast<std::ptrdiff_t>(position));
  if (sub) FreeMenu(sub, 0);
  return TRUE;
}

int GetMenuItemCount(HMENU handle) {
  Menu* menu = LookupMenu(handle);
  return menu ? static_cast<int>(menu->items.size()) : -1;
}

// Returns -1 for an item that opens a popup as well as for a bad menu or position; GetSubMenu
// tells the first case apart.
UINT GetMenuItemID(HMENU handle, int position) {
  Menu* menu = LookupMenu(handle);
  if (!menu || position < 0 || static_cast<size_t>(position) >= menu->items.size())
    return static_cast<UINT>(-1);
  const MenuItem& item = menu->items[static_cast<size_t>(position)];
  return item.submenu ? static_cast<UINT>(-1) : item.id;
}

HMENU GetSubMenu(HMENU handle, int position) {
  Menu* menu = LookupMenu(handle);
  if (!menu || position < 0 || static_cast<size_t>(position) >= menu->items.size()) return nullptr;
  return menu->items[static_cast<size_t>(position)].submenu;
}

// Returns the earlier grayed and disabled bits, so 0 means the item was enabled and -1 that it was
// not found. Passing neither bit enables the item.
BOOL EnableMenuItem(HMENU handle, UINT item, UINT enable) {
  Menu* holder = nullptr;
  size_t position = 0;
  if (!FindMenuItem(handle, item, (enable & MF_BYPOSITION) != 0, &holder, &position)) return -1;
  MenuItem& entry = holder->items[position];
  UINT previous = entry.state & (MF_GRAYED | MF_DISABLED);
  entry.state = (entry.state & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return static_cast<BOOL>(previous);
}

// Returns MF_CHECKED or 0 for the earlier state, and -1 when there is no such item.
DWORD CheckMenuItem(HMENU handle, UINT item, UINT check) {
  Menu* holder = nullptr;
  size_t position = 0;
  if (!FindMenuItem(handle, item, (check & MF_BYPOSITION) != 0, &holder, &position))
    return static_cast<DWORD>(-1);
  MenuItem& entry = holder->items[position];
  DWORD previous = entry.state & MF_CHECKED;
  entry.state = (entry.state & ~MF_CHECKED) | (check & MF_CHECKED);
  return previous;
}

// The group is the items from first to last, inclusive, in the one menu that holds check. With ids
// 10 to 12 and check 11, item 11 gets the mark and 10 and 12 lose it. If check is outside the
// range, the range is still cleared and the result is FALSE.
BOOL CheckMenuRadioItem(HMENU handle, UINT first, UINT last, UINT check, UINT flags) {
  bool by_position = (flags & MF_BYPOSITION) != 0;
  Menu* holder = nullptr;
  size_t position = 0;
  if (!FindMenuItem(handle, check, by_position, &holder, &position)) return FALSE;
  Menu* menu = holder;
  bool found = false;
  for (size_t i = 0; i < menu->items.size(); ++i) {
    MenuItem& item = menu->items[i];
    UINT key = by_position ? static_cast<UINT>(i) : item.id;
    // Popup items are passed over even when their id or position falls in the range.
    if (item.submenu || key < first || key > last) continue;
    if (key == check) {
      item.state |= MF_CHECKED;
      item.type |= MFT_RADIOCHECK;
      found = true;
    } else {
      item.state &= ~MF_CHECKED;
    }
  }
  return found;
}

UINT GetMenuState(HMENU handle, UINT item, UINT flags) {
  Menu* holder = nullptr;
  size_t position = 0;
  if (!FindMenuItem(handle, item, (flags & MF_BYPOSITION) != 0, &holder, &position))
    return static_cast<UINT>(-1);
  const MenuItem& entry = holder->items[position];
  UINT state =
      entry.state | (entry.type & (MF_SEPARATOR | MF_MENUBREAK | MF_MENUBARBREAK | MF_OWNERDRAW | MF_BITMAP));
  if (entry.submenu) {
    Menu* sub = LookupMenu(entry.submenu);
    UINT count = sub ? static_cast<UINT>(std::min<size_t>(sub->items.size(), 0xFF)) : 0;
    // For a popup the item count takes bits 8 to 15, so state is cut to its low byte to keep
    // higher type bits out of it. A grayed popup of 3 items gives 0x300 | 0x10 | 0x01 = 0x311. The
    // count stops at 255 to fit.
    return (count << 8) | (state & 0xFF) | MF_POPUP;
  }
  return state;
}

int GetMenuStringW(HMENU handle, UINT item, LPWSTR text, int size, UINT flags) {
  Menu* holder = nullptr;
  size_t position = 0;
  if (!FindMenuItem(handle, item, (flags & MF_BYPOSITION) != 0, &holder, &position)) {
    // Leaves the caller an empty string rather than whatever the buffer held.
    if (text && size > 0) text[0] = 0;
    return 0;
  }
  return CopyText(holder->items[position].text, text, size);
}

int GetMenuStringA(HMENU handle, UINT item, LPSTR text, int size, UINT flags) {
  Menu* holder = nullptr;
  size_t position = 0;
  if (!FindMenuItem(handle, item, (flags & MF_BYPOSITION) != 0, &holder, &position)) {
    if (text && size > 0) text[0] = 0;
    return 0;
  }
  return CopyText(Utf16ToAnsi(holder->items[position].text), text, size);
}

// Looks only at this menu's own items, not into popups. An item of -1 leaves no default at all.
BOOL SetMenuDefaultItem(HMENU handle, UINT item, UINT by_position) {
  Menu* menu = LookupMenu(handle);
  if (!menu) return FALSE;
  // One past the last item stands for no choice, so the loop below clears the mark everywhere.
  // With duplicate ids the last match is chosen.
  size_t chosen = menu->items.size();
  if (item != static_cast<UINT>(-1)) {
    for (size_t i = 0; i < menu->items.size(); ++i)
      if (by_position ? i == item : (menu->items[i].id == item && !menu->items[i].submenu)) chosen = i;
    if (chosen == menu->items.size()) return FALSE;
  }
  for (size_t i = 0; i < menu->items.size(); ++i) {
    if (i == chosen) {
      menu->items[i].state |= MFS_DEFAULT;
    } else {
      menu->items[i].state &= ~MFS_DEFAULT;
    }
  }
  return TRUE;
}

// Finds the first default item and, with GMDI_GOINTOPOPUPS, goes on into the popup it opens. A
// position returned this way counts within the innermost menu reached, not the one passed in.
UINT GetMenuDefaultItem(HMENU handle, UINT by_position, UINT flags) {
  Menu* menu = LookupMenu(handle);
  for (int depth = 0; menu && depth <= kMaxDepth; ++depth) {
    size_t i = 0;
    while (i < menu->items.size() && !(menu->items[i].state & MFS_DEFAULT)) ++i;
    if (i == menu->items.size()) return static_cast<UINT>(-1);
    const MenuItem& item = menu->items[i];
    // A disabled default ends the search with -1; no other item is tried.
    if (!(flags & GMDI_USEDISABLED) && (item.state & MFS_GRAYED)) return static_cast<UINT>(-1);
    if (item.submenu && (flags & GMDI_GOINTOPOPUPS)) {
      // The recursive call only probes whether the popup yields a default of its own. If it does
      // not, the popup item itself is the answer.
      if (Menu* sub = LookupMenu(item.submenu);
          sub && GetMenuDefaultItem(item.submenu, by_position, flags) != static_cast<UINT>(-1)) {
        menu = sub;
        continue;
      }
    }
    return by_position ? static_cast<UINT>(i) : item.id;
  }
  return static_cast<UINT>(-1);
}

BOOL SetMenuInfo(HMENU handle, const MENUINFO* info) {
  Menu* menu = LookupMenu(handle);
  if (!menu || !info || info->cbSize != sizeof(MENUINFO)) {
    // For a bad handle LookupMenu has already set a more exact error, which is kept.
    if (menu) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<Menu*> targets{menu};
  if (info->fMask & MIM_APPLYTOSUBMENUS) {
    // The list grows while it is walked, giving breadth-first order, so it is indexed rather than
    // iterated: push_back may move its storage. The limit of 4096 is tested between menus, not
    // within one.
    for (size_t i = 0; i < targets.size() && targets.size() < 4096; ++i)
      for (const MenuItem& item : targets[i]->items)
        if (Menu* sub = item.submenu ? LookupMenu(item.submenu) : nullptr) targets.push_back(sub);
  }
  for (Menu* m : targets) {
    if (info->fMask & MIM_MENUDATA) m->data = info->dwMenuData;
    if (info->fMask & MIM_STYLE) m->style = info->dwStyle;
    if (info->fMask & MIM_HELPID) m->help_id = info->dwContextHelpID;
    if (info->fMask & MIM_MAXHEIGHT) m->max_height = info->cyMax;
    if (info->fMask & MIM_BACKGROUND) m->background = info->hbrBack;
    if (!(info->fMask & MIM_APPLYTOSUBMENUS)) break;
  }
  return TRUE;
}

BOOL GetMenuInfo(HMENU handle, MENUINFO* info) {
  Menu* menu = LookupMenu(handle);
  if (!menu || !info || info->cbSize != sizeof(MENUINFO)) {
    if (menu) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (info->fMask & MIM_MENUDATA) info->dwMenuData = menu->data;
  if (info->fMask & MIM_STYLE) info->dwStyle = menu->style;
  if (info->fMask & MIM_HELPID) info->dwContextHelpID = menu->help_id;
  if (info->fMask & MIM_MAXHEIGHT) info->cyMax = menu->max_height;
  if (info->fMask & MIM_BACKGROUND) info->hbrBack = menu->background;
  return TRUE;
}

// Only the first single & counts, and anything after a tab is shortcut text. In "Save &&
// E&xit\tAlt+F4" the double && is a literal ampersand, so the mnemonic is x and both 'x' and 'X'
// match.
BOOL IsMenuMnemonic(LPCWSTR text, WCHAR c) {
  if (!text) return FALSE;
  // Lower-case ASCII and Latin-1 letters (not the division sign, nor ß and ÿ, which have no
  // upper case there) fold onto their capitals.
  auto fold = [](char16_t x) -> char16_t {
    // In these ranges a capital lies 32 below its small letter: é at 0xE9 folds to É at 0xC9.
    if ((x >= u'a' && x <= u'z') || (x >= 0xE0 && x <= 0xFE && x != 0xF7))
      return static_cast<char16_t>(x - 32);
    return x;
  };
  for (const char16_t* p = text; *p && *p != u'\t'; ++p) {
    if (*p != u'&') continue;
    if (p[1] == u'&') {
      ++p;
      continue;
    }
    // An & at the end of the text or right before the tab marks nothing.
    return p[1] && p[1] != u'\t' && fold(p[1]) == fold(c);
  }
  return FALSE;
}

// Menus and accelerators: menus loaded from resources or built at run time, their items'
// states and data, popups tracked in a modal loop, and accelerator tables.
//
// A menu is a 32-bit handle from a table with generations, as windows are: a destroyed menu's
// handle fails IsMenu and every call. Destroying a menu destroys its popups with it; RemoveMenu
// takes a popup out without destroying it.
//
// TrackPopupMenu shows the popup as a window of the layer's own (class "#32768") and runs a
// modal loop over the thread's queue: the keyboard (arrows, Enter, Esc, the "&" letters) and
// the mouse act on the open popups wherever the focus is; other messages are dispatched. The
// owner receives, unless TPM_NONOTIFY: WM_ENTERMENULOOP (TRUE), WM_INITMENU, WM_INITMENUPOPUP
// before each popup opens (so it may fill an empty popup then), WM_MENUSELECT as the selection
// moves, WM_UNINITMENUPOPUP as each popup closes, WM_MENUSELECT (0xFFFF, null) and
// WM_EXITMENULOOP. The command chosen is posted to the owner as WM_COMMAND, or answered with
// TPM_RETURNCMD. A test answers the loop with RespondToMenu, or with synthetic input scheduled
// before it starts.
#pragma once

#include "platform/ui/dialogs.h"
#include "platform/ui/window.h"

// Menu flags (AppendMenu, InsertMenu, ModifyMenu, GetMenuState).
constexpr UINT MF_INSERT = 0x0000;
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_BITMAP = 0x0004;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_MENUBARBREAK = 0x0020;
constexpr UINT MF_MENUBREAK = 0x0040;
constexpr UINT MF_HILITE = 0x0080;
constexpr UINT MF_OWNERDRAW = 0x0100;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MF_DEFAULT = 0x1000;
constexpr UINT MF_MOUSESELECT = 0x8000;
// Item types and states (MENUITEMINFO).
constexpr UINT MFT_STRING = MF_STRING;
constexpr UINT MFT_BITMAP = MF_BITMAP;
constexpr UINT MFT_MENUBARBREAK = MF_MENUBARBREAK;
constexpr UINT MFT_MENUBREAK = MF_MENUBREAK;
constexpr UINT MFT_OWNERDRAW = MF_OWNERDRAW;
constexpr UINT MFT_RADIOCHECK = 0x0200;
constexpr UINT MFT_SEPARATOR = MF_SEPARATOR;
constexpr UINT MFT_RIGHTORDER = 0x2000;
constexpr UINT MFT_RIGHTJUSTIFY = 0x4000;
constexpr UINT MFS_GRAYED = 0x0003;
constexpr UINT MFS_DISABLED = MFS_GRAYED;
constexpr UINT MFS_CHECKED = MF_CHECKED;
constexpr UINT MFS_HILITE = MF_HILITE;
constexpr UINT MFS_ENABLED = MF_ENABLED;
constexpr UINT MFS_UNCHECKED = MF_UNCHECKED;
constexpr UINT MFS_UNHILITE = 0x0000;
constexpr UINT MFS_DEFAULT = MF_DEFAULT;
// MENUITEMINFO masks.
constexpr UINT MIIM_STATE = 0x0001;
constexpr UINT MIIM_ID = 0x0002;
constexpr UINT MIIM_SUBMENU = 0x0004;
constexpr UINT MIIM_CHECKMARKS = 0x0008;
constexpr UINT MIIM_TYPE = 0x0010;
constexpr UINT MIIM_DATA = 0x0020;
constexpr UINT MIIM_STRING = 0x0040;
constexpr UINT MIIM_BITMAP = 0x0080;
constexpr UINT MIIM_FTYPE = 0x0100;
// MENUINFO masks.
constexpr DWORD MIM_MAXHEIGHT = 0x0001;
constexpr DWORD MIM_BACKGROUND = 0x0002;
constexpr DWORD MIM_HELPID = 0x0004;
constexpr DWORD MIM_MENUDATA = 0x0008;
constexpr DWORD MIM_STYLE = 0x0010;
constexpr DWORD MIM_APPLYTOSUBMENUS = 0x80000000;
// GetMenuDefaultItem.
constexpr UINT GMDI_USEDISABLED = 0x0001;
constexpr UINT GMDI_GOINTOPOPUPS = 0x0002;

// TrackPopupMenu flags.
constexpr UINT TPM_LEFTBUTTON = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_CENTERALIGN = 0x0004;
constexpr UINT TPM_RIGHTALIGN = 0x0008;
constexpr UINT TPM_TOPALIGN = 0x0000;
constexpr UINT TPM_VCENTERALIGN = 0x0010;
constexpr UINT TPM_BOTTOMALIGN = 0x0020;
constexpr UINT TPM_HORIZONTAL = 0x0000;
constexpr UINT TPM_VERTICAL = 0x0040;
constexpr UINT TPM_NONOTIFY = 0x0080;
constexpr UINT TPM_RETURNCMD = 0x0100;
constexpr UINT TPM_RECURSE = 0x0001;

// Menu messages.
constexpr UINT WM_UNINITMENUPOPUP = 0x0125;
constexpr UINT WM_MENUCOMMAND = 0x0126;
constexpr UINT MN_GETHMENU = 0x01E1;

constexpr DWORD ERROR_INVALID_MENU_HANDLE = 1401;
constexpr DWORD ERROR_POPUP_ALREADY_ACTIVE = 1446;

struct MENUITEMINFOW {
  UINT cbSize;
  UINT fMask;
  UINT fType;
  UINT fState;
  UINT wID;
  HMENU hSubMenu;
  HBITMAP hbmpChecked;
  HBITMAP hbmpUnchecked;
  ULONG_PTR dwItemData;
  LPWSTR dwTypeData;
  UINT cch;
  HBITMAP hbmpItem;
};
struct MENUITEMINFOA {
  UINT cbSize;
  UINT fMask;
  UINT fType;
  UINT fState;
  UINT wID;
  HMENU hSubMenu;
  HBITMAP hbmpChecked;
  HBITMAP hbmpUnchecked;
  ULONG_PTR dwItemData;
  LPSTR dwTypeData;
  UINT cch;
  HBITMAP hbmpItem;
};
using MENUITEMINFO = MENUITEMINFOW;

struct MENUINFO {
  DWORD cbSize;
  DWORD fMask;
  DWORD dwStyle;
  UINT cyMax;
  HBRUSH hbrBack;
  DWORD dwContextHelpID;
  ULONG_PTR dwMenuData;
};

struct TPMPARAMS {
  UINT cbSize;
  RECT rcExclude;
};

// ---------------------------------------------------------------------------------------------
// Menus.

HMENU CreateMenu();
HMENU CreatePopupMenu();
/// Destroys the menu and the popups it holds. FALSE for an invalid handle.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
/// The menu resource id (MAKEINTRESOURCE(id) or "#id") of the module; null with the last error
/// ERROR_RESOURCE_NAME_NOT_FOUND when it is missing.
HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name);
inline HMENU LoadMenu(HINSTANCE instance, LPCWSTR name) {
  return LoadMenuW(instance, name);
}

/// item is a command id (MF_BYCOMMAND, searched through the popups too) or a position
/// (MF_BYPOSITION); InsertMenu puts the new item before it, or at the end for a position past
/// the last (or -1). With MF_POPUP, new_item is the popup's handle; a popup may be in one menu
/// only and never inside itself. With MF_SEPARATOR, text is ignored. The A forms speak the
/// ANSI code page.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR new_item, LPCWSTR text);
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR new_item, LPCSTR text);
BOOL InsertMenuW(HMENU menu, UINT item, UINT flags, UINT_PTR new_item, LPCWSTR text);
BOOL InsertMenuA(HMENU menu, UINT item, UINT flags, UINT_PTR new_item, LPCSTR text);
BOOL ModifyMenuW(HMENU menu, UINT item, UINT flags, UINT_PTR new_item, LPCWSTR text);
inline BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR new_item, LPCWSTR text) {
  return AppendMenuW(menu, flags, new_item, text);
}
inline BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR new_item, LPCSTR text) {
  return AppendMenuA(menu, flags, new_item, text);
}
inline BOOL InsertMenu(HMENU menu, UINT item, UINT flags, UINT_PTR new_item, LPCWSTR text) {
  return InsertMenuW(menu, item, flags, new_item, text);
}
inline BOOL InsertMenu(HMENU menu, UINT item, UINT flags, UINT_PTR new_item, LPCSTR text) {
  return InsertMenuA(menu, item, flags, new_item, text);
}
/// by_position FALSE: item is a command id. cbSize must be the structure's size.
BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL by_position, const MENUITEMINFOW* info);
BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL by_position, const MENUITEMINFOA* info);
/// MIIM_STRING / MIIM_TYPE copy the text into dwTypeData (at most cch - 1 characters and a
/// terminator; cch becomes the text's length); a null dwTypeData only sets cch.
BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL by_position, MENUITEMINFOW* info);
BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL by_position, MENUITEMINFOA* info);
BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL by_position, const MENUITEMINFOW* info);
BOOL SetMenuItemInfoA(HMENU menu, UINT item, BOOL by_position, const MENUITEMINFOA* info);
inline BOOL InsertMenuItem(HMENU menu, UINT item, BOOL by_position, const MENUITEMINFOW* info) {
  return InsertMenuItemW(menu, item, by_position, info);
}
inline BOOL GetMenuItemInfo(HMENU menu, UINT item, BOOL by_position, MENUITEMINFOW* info) {
  return GetMenuItemInfoW(menu, item, by_position, info);
}
inline BOOL SetMenuItemInfo(HMENU menu, UINT item, BOOL by_position, const MENUITEMINFOW* info) {
  return SetMenuItemInfoW(menu, item, by_position, info);
}
/// Takes the item out; a popup it held is not destroyed.
BOOL RemoveMenu(HMENU menu, UINT item, UINT flags);
/// Takes the item out and destroys a popup it held.
BOOL DeleteMenu(HMENU menu, UINT item, UINT flags);
/// -1 for an invalid menu.
int GetMenuItemCount(HMENU menu);
/// The command id at a position; -1 (as UINT) for a popup or no item.
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
/// MF_ENABLED, MF_GRAYED or MF_DISABLED; answers the previous state, -1 when there is no item.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);
/// Answers the previous check state (MF_CHECKED or MF_UNCHECKED), -1 when there is no item.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
/// Checks one item of first .. last with a radio mark and clears the others.
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
/// The item's MF_* flags (for a popup, its item count in the high byte); -1 when there is none.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
/// The item's text as GetWindowText copies it; with a null buffer, its length.
int GetMenuStringW(HMENU menu, UINT item, LPWSTR text, int size, UINT flags);
int GetMenuStringA(HMENU menu, UINT item, LPSTR text, int size, UINT flags);
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT by_position);
UINT GetMenuDefaultItem(HMENU menu, UINT by_position, UINT flags);
/// MIM_MENUDATA, MIM_STYLE, MIM_HELPID, MIM_MAXHEIGHT, MIM_BACKGROUND.
BOOL SetMenuInfo(HMENU menu, const MENUINFO* info);
BOOL GetMenuInfo(HMENU menu, MENUINFO* info);
/// The screen rectangle of an item of a popup that is open now; FALSE otherwise.
BOOL GetMenuItemRect(HWND window, HMENU menu, UINT position, RECT* rect);

/// Shows the popup with its corner at (x, y) on the screen (the TPM_ alignment flags choose
/// which corner; it is kept on the screen) and runs the menu loop. Answers the command chosen
/// (0 for none) with TPM_RETURNCMD; otherwise TRUE, the command posted to the owner as
/// WM_COMMAND (low word the id, high word 0). FALSE for an invalid menu or owner, or while
/// another menu loop runs (ERROR_POPUP_ALREADY_ACTIVE). An empty popup opens nothing.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const TPMPARAMS* params);
/// Ends the menu loop that runs now (nothing is chosen).
BOOL EndMenu();
/// Whether a menu loop of the thread runs now (a menu is open). A menu that opens hides every
/// tooltip, and no tooltip shows while it is open.
BOOL IsInMenuMode();

/// How the popup of a menu bar's title ended when nothing was chosen.
enum class MenuBarExit {
  kOther,     // a press outside, Alt or F10, EndMenu, the owner gone (or an item chosen)
  kEscape,    // Esc on the first popup
  kPrevious,  // Left on the first popup
  kNext,      // Right on an item that opens no popup (or a grayed one)
};

/// The popup of a menu bar's title: the loop of TrackPopupMenuEx (the command chosen is posted
/// to the owner, or answered with TPM_RETURNCMD) with a menu bar's keyboard: the arrows and the
/// letters pass over grayed items, which cannot be chosen, and Esc, Left and Right on the first
/// popup end the loop with nothing chosen, as *exit tells (kOther after a choice), so that the
/// bar keeps its title or opens a neighbour's. select_first: the first enabled item is
/// selected as the popup opens (the keyboard's way in). exit may be null.
BOOL TrackMenuBarPopup(HMENU menu, UINT flags, int x, int y, HWND owner, BOOL select_first,
                       MenuBarExit* exit);

/// Whether an item's text marks c with "&" (its first single "&" before any tab; "&&" is a
/// plain "&"), compared without regard to case (ASCII and Latin-1 letters).
BOOL IsMenuMnemonic(LPCWSTR text, WCHAR c);

/// A test answers the menu loops its code opens: the responder is called with the window of the
/// first popup once it shows, before the loop takes its first message. menu_resource_id matches
/// popups of a menu loaded from that resource; 0 matches every menu. The newest matching
/// responder answers; ClearModalResponders forgets them.
void RespondToMenu(int menu_resource_id, ModalResponder responder);
/// What a responder may call: chooses the item with the command id in the open popups (opening
/// nothing), as a click on it would; FALSE when no open enabled item has it.
BOOL ChooseMenuCommand(UINT id);

// ---------------------------------------------------------------------------------------------
// Accelerators.

constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FNOINVERT = 0x02;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;

struct ACCEL {
  BYTE fVirt;
  WORD key;
  WORD cmd;
};
using LPACCEL = ACCEL*;

/// An accelerator table of the module's resources; null with ERROR_RESOURCE_NAME_NOT_FOUND.
HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name);
inline HACCEL LoadAccelerators(HINSTANCE instance, LPCWSTR name) {
  return LoadAcceleratorsW(instance, name);
}
/// Null for count <= 0.
HACCEL CreateAcceleratorTableW(const ACCEL* entries, int count);
inline HACCEL CreateAcceleratorTable(const ACCEL* entries, int count) {
  return CreateAcceleratorTableW(entries, count);
}
BOOL DestroyAcceleratorTable(HACCEL table);
/// Copies at most count entries; a null destination answers the table's size.
int CopyAcceleratorTableW(HACCEL table, ACCEL* entries, int count);
/// For WM_KEYDOWN / WM_SYSKEYDOWN, the FVIRTKEY entries whose key and Shift, Ctrl and Alt
/// match (GetKeyState); for WM_CHAR / WM_SYSCHAR the character entries (FALT with
/// WM_SYSCHAR). A match sends WM_COMMAND (low word the command, high word 1, lparam 0) to
/// window and answers TRUE: the caller then neither translates nor dispatches the message.
int TranslateAcceleratorW(HWND window, HACCEL table, MSG* msg);
inline int TranslateAccelerator(HWND window, HACCEL table, MSG* msg) {
  return TranslateAcceleratorW(window, table, msg);
}

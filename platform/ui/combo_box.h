// The combo box ("ComboBox") and the extended combo box ("ComboBoxEx32", items with an image and
// an indentation) over a Qt combo box. Notifications go to the parent as WM_COMMAND with the
// control's id and the code:
// - CBN_DROPDOWN before the list opens (the parent may fill it then), CBN_CLOSEUP after it
//   closed; a choice in the open list (Enter, or a click) sends CBN_SELENDOK, CBN_CLOSEUP and,
//   when the selection changed, CBN_SELCHANGE; Esc or a click elsewhere sends CBN_SELENDCANCEL
//   and CBN_CLOSEUP. Arrow keys in the open list change the selection at once (CBN_SELCHANGE).
// - arrows, Home, End, Page Up and Page Down on the closed control change the selection
//   (CBN_SELCHANGE); F4 and Alt+Down open or close the list.
// - typing in the edit field of CBS_DROPDOWN: CBN_EDITUPDATE, CBN_EDITCHANGE.
// - CBN_SETFOCUS, CBN_KILLFOCUS.
// CB_SETCURSEL, CB_SELECTSTRING and the other messages never notify.
//
// Owner-drawn combo boxes (CBS_OWNERDRAWFIXED, CBS_OWNERDRAWVARIABLE) ask the parent for item
// heights with WM_MEASUREITEM (fixed: at creation, for the selection field, itemID -1, and for
// the items, itemID 0; variable: the field at creation and each item as it is added) and have it
// paint every item, and the selection field (ODS_COMBOBOXEDIT), with WM_DRAWITEM. Without
// CBS_HASSTRINGS an owner-drawn item's "string" is its item data.
//
// The extended combo box also notifies through WM_NOTIFY: CBEN_INSERTITEM after an insertion,
// CBEN_DELETEITEM before an item goes (CB_RESETCONTENT: each item). CBEM_GETCOMBOCONTROL answers
// the extended combo box itself: its combo box messages are its own.
#pragma once

#include "platform/ui/controls.h"
#include "platform/ui/icons.h"

constexpr DWORD CBS_SIMPLE = 0x0001;
constexpr DWORD CBS_DROPDOWN = 0x0002;
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr DWORD CBS_OWNERDRAWFIXED = 0x0010;
constexpr DWORD CBS_OWNERDRAWVARIABLE = 0x0020;
constexpr DWORD CBS_AUTOHSCROLL = 0x0040;
constexpr DWORD CBS_OEMCONVERT = 0x0080;
constexpr DWORD CBS_SORT = 0x0100;
constexpr DWORD CBS_HASSTRINGS = 0x0200;
constexpr DWORD CBS_NOINTEGRALHEIGHT = 0x0400;
constexpr DWORD CBS_DISABLENOSCROLL = 0x0800;
constexpr DWORD CBS_UPPERCASE = 0x2000;
constexpr DWORD CBS_LOWERCASE = 0x4000;

constexpr UINT CB_GETEDITSEL = 0x0140;
constexpr UINT CB_LIMITTEXT = 0x0141;
constexpr UINT CB_SETEDITSEL = 0x0142;
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_DELETESTRING = 0x0144;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_INSERTSTRING = 0x014A;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_FINDSTRING = 0x014C;
constexpr UINT CB_SELECTSTRING = 0x014D;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT CB_SHOWDROPDOWN = 0x014F;
constexpr UINT CB_GETITEMDATA = 0x0150;
constexpr UINT CB_SETITEMDATA = 0x0151;
constexpr UINT CB_GETDROPPEDCONTROLRECT = 0x0152;
constexpr UINT CB_SETITEMHEIGHT = 0x0153;
constexpr UINT CB_GETITEMHEIGHT = 0x0154;
constexpr UINT CB_SETEXTENDEDUI = 0x0155;
constexpr UINT CB_GETEXTENDEDUI = 0x0156;
constexpr UINT CB_GETDROPPEDSTATE = 0x0157;
constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
constexpr UINT CB_GETTOPINDEX = 0x015B;
constexpr UINT CB_GETDROPPEDWIDTH = 0x015F;
constexpr UINT CB_SETDROPPEDWIDTH = 0x0160;
constexpr UINT CB_INITSTORAGE = 0x0161;

constexpr LRESULT CB_OKAY = 0;
constexpr LRESULT CB_ERR = -1;
constexpr LRESULT CB_ERRSPACE = -2;

constexpr WORD CBN_ERRSPACE = static_cast<WORD>(-1);
constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD CBN_DBLCLK = 2;
constexpr WORD CBN_SETFOCUS = 3;
constexpr WORD CBN_KILLFOCUS = 4;
constexpr WORD CBN_EDITCHANGE = 5;
constexpr WORD CBN_EDITUPDATE = 6;
constexpr WORD CBN_DROPDOWN = 7;
constexpr WORD CBN_CLOSEUP = 8;
constexpr WORD CBN_SELENDOK = 9;
constexpr WORD CBN_SELENDCANCEL = 10;

// The extended combo box.
constexpr UINT CBEM_SETIMAGELIST = WM_USER + 2;
constexpr UINT CBEM_GETIMAGELIST = WM_USER + 3;
constexpr UINT CBEM_DELETEITEM = CB_DELETESTRING;
constexpr UINT CBEM_GETCOMBOCONTROL = WM_USER + 6;
constexpr UINT CBEM_GETEDITCONTROL = WM_USER + 7;
constexpr UINT CBEM_SETEXSTYLE = WM_USER + 8;
constexpr UINT CBEM_GETEXTENDEDSTYLE = WM_USER + 9;
constexpr UINT CBEM_HASEDITCHANGED = WM_USER + 10;
constexpr UINT CBEM_INSERTITEMW = WM_USER + 11;
constexpr UINT CBEM_SETITEMW = WM_USER + 12;
constexpr UINT CBEM_GETITEMW = WM_USER + 13;
constexpr UINT CBEM_SETEXTENDEDSTYLE = WM_USER + 14;
constexpr UINT CBEM_INSERTITEM = CBEM_INSERTITEMW;
constexpr UINT CBEM_SETITEM = CBEM_SETITEMW;
constexpr UINT CBEM_GETITEM = CBEM_GETITEMW;

constexpr UINT CBEIF_TEXT = 0x00000001;
constexpr UINT CBEIF_IMAGE = 0x00000002;
constexpr UINT CBEIF_SELECTEDIMAGE = 0x00000004;
constexpr UINT CBEIF_OVERLAY = 0x00000008;
constexpr UINT CBEIF_INDENT = 0x00000010;
constexpr UINT CBEIF_LPARAM = 0x00000020;

constexpr UINT CBEN_FIRST = static_cast<UINT>(-800);
constexpr UINT CBEN_INSERTITEM = CBEN_FIRST - 1;
constexpr UINT CBEN_DELETEITEM = CBEN_FIRST - 2;

struct COMBOBOXEXITEMW {
  UINT mask;
  INT_PTR iItem;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int iOverlay;
  int iIndent;  // in steps of 10 pixels
  LPARAM lParam;
};
using COMBOBOXEXITEM = COMBOBOXEXITEMW;
using PCOMBOBOXEXITEMW = COMBOBOXEXITEMW*;

struct NMCOMBOBOXEXW {
  NMHDR hdr;
  COMBOBOXEXITEMW ceItem;
};
using NMCOMBOBOXEX = NMCOMBOBOXEXW;

constexpr const char16_t* WC_COMBOBOXW = u"ComboBox";
constexpr const char16_t* WC_COMBOBOXEXW = u"ComboBoxEx32";

/// Widens the open list of a ComboBoxEx so that its widest item fits: the item text's extent in
/// the combo's font plus the font's average character width, two borders, a vertical scroll bar
/// and margin pixels. A list already that wide or wider is left as it is; an item is measured
/// on its first max_text characters.
void WidenComboExDropDown(HWND combo, int max_text, int margin);

/// Writes what the screen shows of the combo box's open list (Qt's popup, its items painted as
/// the control paints them) to a PNG file, for tests that look at the open list. FALSE when
/// the window is no combo box, its list is not open, or the file cannot be written.
BOOL SaveComboListPng(HWND combo, const char* path);

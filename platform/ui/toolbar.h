// The toolbar ("ToolbarWindow32"): a row of image buttons and separators. A click on an
// enabled button (pressed and released over it) changes a check button's state (a button of a
// check group is checked and the others of its group unchecked; clicking a checked one leaves
// it checked) and sends WM_COMMAND with the button's command id and BN_CLICKED to the parent.
// Images come from bitmaps (TB_ADDBITMAP: a bitmap handle, or a module's bitmap resource, the
// PNG "<module file>.res/bitmaps/<id>.png"; light grey pixels of a bitmap without alpha show
// the toolbar through) or an image list. With TBSTYLE_TOOLTIPS the toolbar keeps a tooltip with
// a tool per button whose text the parent gives (TTN_GETDISPINFO, idFrom the command id).
// Without CCS_NORESIZE the toolbar sizes itself to a row of buttons across the top of its
// parent (TB_AUTOSIZE); without CCS_NODIVIDER a two-pixel line runs above the buttons.
#pragma once

#include "platform/ui/controls.h"

constexpr DWORD CCS_TOP = 0x0001;
constexpr DWORD CCS_NOMOVEY = 0x0002;
constexpr DWORD CCS_BOTTOM = 0x0003;
constexpr DWORD CCS_NORESIZE = 0x0004;
constexpr DWORD CCS_NOPARENTALIGN = 0x0008;
constexpr DWORD CCS_ADJUSTABLE = 0x0020;
constexpr DWORD CCS_NODIVIDER = 0x0040;

constexpr DWORD TBSTYLE_TOOLTIPS = 0x0100;
constexpr DWORD TBSTYLE_WRAPABLE = 0x0200;
constexpr DWORD TBSTYLE_FLAT = 0x0800;
constexpr DWORD TBSTYLE_LIST = 0x1000;
constexpr DWORD TBSTYLE_TRANSPARENT = 0x8000;

constexpr BYTE BTNS_BUTTON = 0x00;
constexpr BYTE BTNS_SEP = 0x01;
constexpr BYTE BTNS_CHECK = 0x02;
constexpr BYTE BTNS_GROUP = 0x04;
constexpr BYTE BTNS_CHECKGROUP = BTNS_GROUP | BTNS_CHECK;
constexpr BYTE BTNS_DROPDOWN = 0x08;
constexpr BYTE BTNS_AUTOSIZE = 0x10;
constexpr BYTE BTNS_NOPREFIX = 0x20;
constexpr BYTE TBSTYLE_BUTTON = BTNS_BUTTON;
constexpr BYTE TBSTYLE_SEP = BTNS_SEP;
constexpr BYTE TBSTYLE_CHECK = BTNS_CHECK;
constexpr BYTE TBSTYLE_GROUP = BTNS_GROUP;
constexpr BYTE TBSTYLE_CHECKGROUP = BTNS_CHECKGROUP;

constexpr BYTE TBSTATE_CHECKED = 0x01;
constexpr BYTE TBSTATE_PRESSED = 0x02;
constexpr BYTE TBSTATE_ENABLED = 0x04;
constexpr BYTE TBSTATE_HIDDEN = 0x08;
constexpr BYTE TBSTATE_INDETERMINATE = 0x10;
constexpr BYTE TBSTATE_WRAP = 0x20;

constexpr UINT TB_ENABLEBUTTON = WM_USER + 1;
constexpr UINT TB_CHECKBUTTON = WM_USER + 2;
constexpr UINT TB_PRESSBUTTON = WM_USER + 3;
constexpr UINT TB_HIDEBUTTON = WM_USER + 4;
constexpr UINT TB_INDETERMINATE = WM_USER + 5;
constexpr UINT TB_ISBUTTONENABLED = WM_USER + 9;
constexpr UINT TB_ISBUTTONCHECKED = WM_USER + 10;
constexpr UINT TB_ISBUTTONPRESSED = WM_USER + 11;
constexpr UINT TB_ISBUTTONHIDDEN = WM_USER + 12;
constexpr UINT TB_SETSTATE = WM_USER + 17;
constexpr UINT TB_GETSTATE = WM_USER + 18;
constexpr UINT TB_ADDBITMAP = WM_USER + 19;
constexpr UINT TB_ADDBUTTONSA = WM_USER + 20;
constexpr UINT TB_INSERTBUTTONA = WM_USER + 21;
constexpr UINT TB_DELETEBUTTON = WM_USER + 22;
constexpr UINT TB_GETBUTTON = WM_USER + 23;
constexpr UINT TB_BUTTONCOUNT = WM_USER + 24;
constexpr UINT TB_COMMANDTOINDEX = WM_USER + 25;
constexpr UINT TB_GETITEMRECT = WM_USER + 29;
constexpr UINT TB_BUTTONSTRUCTSIZE = WM_USER + 30;
constexpr UINT TB_SETBUTTONSIZE = WM_USER + 31;
constexpr UINT TB_SETBITMAPSIZE = WM_USER + 32;
constexpr UINT TB_AUTOSIZE = WM_USER + 33;
constexpr UINT TB_GETTOOLTIPS = WM_USER + 35;
constexpr UINT TB_SETTOOLTIPS = WM_USER + 36;
constexpr UINT TB_SETIMAGELIST = WM_USER + 48;
constexpr UINT TB_GETIMAGELIST = WM_USER + 49;
constexpr UINT TB_GETRECT = WM_USER + 51;
constexpr UINT TB_GETBUTTONSIZE = WM_USER + 58;
constexpr UINT TB_INSERTBUTTONW = WM_USER + 67;
constexpr UINT TB_ADDBUTTONSW = WM_USER + 68;
constexpr UINT TB_HITTEST = WM_USER + 69;
constexpr UINT TB_ADDBUTTONS = TB_ADDBUTTONSW;
constexpr UINT TB_INSERTBUTTON = TB_INSERTBUTTONW;

using DWORD_PTR = ULONG_PTR;

struct TBBUTTON {
  int iBitmap;  // the image; for a separator, its width (0: the usual)
  int idCommand;
  BYTE fsState;
  BYTE fsStyle;
  BYTE bReserved[6];
  DWORD_PTR dwData;
  INT_PTR iString;
};
using LPTBBUTTON = TBBUTTON*;
using LPCTBBUTTON = const TBBUTTON*;

/// TBN_DROPDOWN: a press on a BTNS_DROPDOWN button (TBSTYLE_DROPDOWN) is this notification
/// instead of a click; the parent shows its menu under rcButton (the toolbar's client
/// coordinates) and answers TBDDRET_DEFAULT.
constexpr BYTE TBSTYLE_DROPDOWN = BTNS_DROPDOWN;
constexpr UINT TBN_FIRST = static_cast<UINT>(-700);
constexpr UINT TBN_DROPDOWN = TBN_FIRST - 10;
constexpr LRESULT TBDDRET_DEFAULT = 0;
constexpr LRESULT TBDDRET_NODEFAULT = 1;
constexpr LRESULT TBDDRET_TREATPRESSED = 2;
struct NMTOOLBARW {
  NMHDR hdr;
  int iItem;  // the button's command
  TBBUTTON tbButton;
  int cchText;
  LPWSTR pszText;
  RECT rcButton;
};
using NMTOOLBAR = NMTOOLBARW;

struct TBADDBITMAP {
  HINSTANCE hInst;  // null: nID is a bitmap handle
  UINT_PTR nID;
};

/// Creates a toolbar child of parent with the control id, adds num_bitmaps images of the
/// bitmap (a resource of bitmap_module, or a bitmap handle when it is null) and the buttons;
/// sizes of 0 keep the defaults (buttons 24 x 22, images 16 x 15).
HWND CreateToolbarEx(HWND parent, DWORD style, UINT id, int num_bitmaps, HINSTANCE bitmap_module, UINT_PTR bitmap_id,
                     LPCTBBUTTON buttons, int num_buttons, int button_cx, int button_cy, int bitmap_cx, int bitmap_cy,
                     UINT struct_size);

inline constexpr const char16_t* TOOLBARCLASSNAME = u"ToolbarWindow32";

// Colours: COLORREF and OLE_COLOR values, the system colour table and OleTranslateColor.
#pragma once

#include "platform/com/hresult.h"
#include "platform/sys/win_types.h"

/// 0x00bbggrr.
using COLORREF = DWORD;
/// A COLORREF (high byte 0x00), a palette index (0x01000000 | index), a palette-relative
/// colour (0x02bbggrr) or a system colour (0x80000000 | COLOR_* index).
using OLE_COLOR = DWORD;
/// A palette handle. There are no palette objects on this platform: a palette given to
/// OleTranslateColor is only tested against null.
using HPALETTE = void*;

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF color) {
  return static_cast<BYTE>(color & 0xFF);
}
constexpr BYTE GetGValue(COLORREF color) {
  return static_cast<BYTE>((color >> 8) & 0xFF);
}
constexpr BYTE GetBValue(COLORREF color) {
  return static_cast<BYTE>((color >> 16) & 0xFF);
}
/// 0x01000000 | index.
constexpr COLORREF PALETTEINDEX(WORD index) {
  return 0x01000000u | index;
}
/// 0x02bbggrr.
constexpr COLORREF PALETTERGB(BYTE r, BYTE g, BYTE b) {
  return 0x02000000u | RGB(r, g, b);
}

// System colour indexes.
constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_DESKTOP = COLOR_BACKGROUND;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_ACTIVEBORDER = 10;
constexpr int COLOR_INACTIVEBORDER = 11;
constexpr int COLOR_APPWORKSPACE = 12;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_3DFACE = COLOR_BTNFACE;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_3DSHADOW = COLOR_BTNSHADOW;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
constexpr int COLOR_BTNHIGHLIGHT = 20;
constexpr int COLOR_BTNHILIGHT = COLOR_BTNHIGHLIGHT;
constexpr int COLOR_3DHIGHLIGHT = COLOR_BTNHIGHLIGHT;
constexpr int COLOR_3DHILIGHT = COLOR_BTNHIGHLIGHT;
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;
constexpr int COLOR_INFOTEXT = 23;
constexpr int COLOR_INFOBK = 24;
constexpr int COLOR_HOTLIGHT = 26;
constexpr int COLOR_GRADIENTACTIVECAPTION = 27;
constexpr int COLOR_GRADIENTINACTIVECAPTION = 28;
constexpr int COLOR_MENUHILIGHT = 29;
constexpr int COLOR_MENUBAR = 30;

/// The colour of a system colour index in today's default desktop scheme (COLOR_BTNFACE is
/// RGB(240, 240, 240), COLOR_ACTIVECAPTION RGB(153, 180, 209), COLOR_HIGHLIGHT
/// RGB(0, 120, 215), ...). Index 25, which names no element, is black. 0 (black) for an index
/// outside COLOR_SCROLLBAR .. COLOR_MENUBAR.
/// The scheme is fixed: there is no SetSysColors.
COLORREF GetSysColor(int index);

/// Turns an OLE_COLOR into a COLORREF:
///   0x00bbggrr   unchanged without a palette; with one, the palette-relative 0x02bbggrr
///   0x01xxxxxx   a palette index: unchanged (palettes have no entries to check it against)
///   0x02bbggrr   unchanged
///   0x80000000 | index   GetSysColor(index) for an index 0 .. COLOR_MENUBAR
/// E_INVALIDARG for any other high byte and for a system colour whose low 24 bits are not
/// an index in that range. color_ref may be null to only check the value; on failure
/// *color_ref is not written.
HRESULT OleTranslateColor(OLE_COLOR color, HPALETTE palette, COLORREF* color_ref);

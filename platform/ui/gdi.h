// Device contexts and drawing objects: pens, brushes, fonts, bitmaps and regions; lines,
// shapes, fills, bit-block transfers, text and the coordinate mapping.
//
// Kinds of device context:
//   memory     CreateCompatibleDC; draws into the bitmap selected into it (a 1 x 1 stock
//              bitmap at first). Raster operations apply.
//   surface    handed out by the window layer for GetDC and BeginPaint; draws into the
//              window's backing image within its visible area. Raster operations apply.
//   printer    CreateDCW with a printer's name (platform/ui/print.h) or CreatePrinterDC; pages
//              go to a printer or a PDF file. Raster operations (SetROP2 other than
//              R2_COPYPEN, DSTINVERT, XOR copies, InvertRect, DrawFocusRect) are kept as state
//              and draw nothing.
//   screen     CreateDC(u"DISPLAY"): 96 dots per inch, the size of a 1920 x 1080 screen;
//              measures text and answers device facts, draws nothing.
//   recording  platform/ui/recording_dc.h: stores every call and answers text metrics from a
//              fixed table, for tests of layout code. Draws nothing.
//
// Coordinates given to drawing calls are logical; the mapping (SetMapMode, origins, extents)
// turns them into device pixels. Regions and SelectClipRgn are in device pixels.
// Lines leave out their last pixel; filled shapes leave out their right and bottom edges, as
// on the platform. A failing call answers FALSE, 0, null or CLR_INVALID as stated per call;
// an unknown handle is a failure, never a crash.
//
// Objects live in a table of handles: GdiObjectCount tells how many are alive. An object
// deleted while it is selected into a device context (or saved by SaveDC) stays usable there
// and is freed when it is no longer selected. Stock objects are never freed and not counted.
// Every call may come from any thread; one device context is used by one thread at a time.
#pragma once

#include <cstdint>

#include "platform/ui/ui_types.h"

// ---------------------------------------------------------------------------------------------
// Object description records.

constexpr int LF_FACESIZE = 32;

struct LOGFONTW {
  LONG lfHeight;  // < 0: character height; > 0: cell height; 0: the default size
  LONG lfWidth;
  LONG lfEscapement;  // tenths of a degree, counter-clockwise; 900 is text read upward
  LONG lfOrientation;
  LONG lfWeight;  // 0 don't care, 400 normal, 700 bold
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};
using LOGFONT = LOGFONTW;

struct TEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};
using TEXTMETRIC = TEXTMETRICW;

struct LOGPEN {
  UINT lopnStyle;
  POINT lopnWidth;  // only x counts
  COLORREF lopnColor;
};

struct LOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  ULONG_PTR lbHatch;
};

/// What GetObject answers for a pen made by ExtCreatePen (elpNumEntries is always 0 here).
struct EXTLOGPEN {
  DWORD elpPenStyle;
  DWORD elpWidth;
  UINT elpBrushStyle;
  COLORREF elpColor;
  ULONG_PTR elpHatch;
  DWORD elpNumEntries;
  DWORD elpStyleEntry[1];
};

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

struct DOCINFOW {
  int cbSize;
  LPCWSTR lpszDocName;
  LPCWSTR lpszOutput;
  LPCWSTR lpszDatatype;
  DWORD fwType;
};

// ---------------------------------------------------------------------------------------------
// Constants.

// Object types (GetObjectType).
constexpr DWORD OBJ_PEN = 1;
constexpr DWORD OBJ_BRUSH = 2;
constexpr DWORD OBJ_DC = 3;
constexpr DWORD OBJ_FONT = 6;
constexpr DWORD OBJ_BITMAP = 7;
constexpr DWORD OBJ_REGION = 8;
constexpr DWORD OBJ_MEMDC = 10;
constexpr DWORD OBJ_EXTPEN = 11;

// Stock objects (GetStockObject).
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int OEM_FIXED_FONT = 10;
constexpr int ANSI_FIXED_FONT = 11;
constexpr int ANSI_VAR_FONT = 12;
constexpr int SYSTEM_FONT = 13;
constexpr int DEVICE_DEFAULT_FONT = 14;
constexpr int SYSTEM_FIXED_FONT = 16;
constexpr int DEFAULT_GUI_FONT = 17;
constexpr int DC_BRUSH = 18;
constexpr int DC_PEN = 19;

// Pen styles.
constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;        // 18 on, 6 off
constexpr int PS_DOT = 2;         // 3 on, 3 off
constexpr int PS_DASHDOT = 3;     // 9, 6, 3, 6
constexpr int PS_DASHDOTDOT = 4;  // 9, 3, 3, 3, 3, 3
constexpr int PS_NULL = 5;
constexpr int PS_INSIDEFRAME = 6;
constexpr int PS_ALTERNATE = 8;  // every other pixel; cosmetic pens only
constexpr int PS_STYLE_MASK = 0x0000000F;
constexpr int PS_ENDCAP_ROUND = 0x00000000;
constexpr int PS_ENDCAP_SQUARE = 0x00000100;
constexpr int PS_ENDCAP_FLAT = 0x00000200;
constexpr int PS_ENDCAP_MASK = 0x00000F00;
constexpr int PS_JOIN_ROUND = 0x00000000;
constexpr int PS_JOIN_BEVEL = 0x00001000;
constexpr int PS_JOIN_MITER = 0x00002000;
constexpr int PS_JOIN_MASK = 0x0000F000;
constexpr int PS_COSMETIC = 0x00000000;
constexpr int PS_GEOMETRIC = 0x00010000;
constexpr int PS_TYPE_MASK = 0x000F0000;

// Brush styles.
constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;
constexpr UINT BS_HOLLOW = BS_NULL;

// Mix modes of lines and fills (SetROP2).
constexpr int R2_BLACK = 1;
constexpr int R2_NOTMERGEPEN = 2;
constexpr int R2_MASKNOTPEN = 3;
constexpr int R2_NOTCOPYPEN = 4;
constexpr int R2_MASKPENNOT = 5;
constexpr int R2_NOT = 6;
constexpr int R2_XORPEN = 7;
constexpr int R2_NOTMASKPEN = 8;
constexpr int R2_MASKPEN = 9;
constexpr int R2_NOTXORPEN = 10;
constexpr int R2_NOP = 11;
constexpr int R2_MERGENOTPEN = 12;
constexpr int R2_COPYPEN = 13;
constexpr int R2_MERGEPENNOT = 14;
constexpr int R2_MERGEPEN = 15;
constexpr int R2_WHITE = 16;

// Raster operations of BitBlt and PatBlt.
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD PATINVERT = 0x005A0049;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Mapping modes.
constexpr int MM_TEXT = 1;
constexpr int MM_LOMETRIC = 2;
constexpr int MM_HIMETRIC = 3;
constexpr int MM_LOENGLISH = 4;
constexpr int MM_HIENGLISH = 5;
constexpr int MM_TWIPS = 6;
constexpr int MM_ISOTROPIC = 7;
constexpr int MM_ANISOTROPIC = 8;

// Region combination and kinds.
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;
constexpr int RGN_ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;
constexpr int ALTERNATE = 1;
constexpr int WINDING = 2;

// DrawText formats.
constexpr UINT DT_TOP = 0x00000000;
constexpr UINT DT_LEFT = 0x00000000;
constexpr UINT DT_CENTER = 0x00000001;
constexpr UINT DT_RIGHT = 0x00000002;
constexpr UINT DT_VCENTER = 0x00000004;
constexpr UINT DT_BOTTOM = 0x00000008;
constexpr UINT DT_WORDBREAK = 0x00000010;
constexpr UINT DT_SINGLELINE = 0x00000020;
constexpr UINT DT_EXPANDTABS = 0x00000040;
constexpr UINT DT_NOCLIP = 0x00000100;
constexpr UINT DT_EXTERNALLEADING = 0x00000200;
constexpr UINT DT_CALCRECT = 0x00000400;
constexpr UINT DT_NOPREFIX = 0x00000800;
constexpr UINT DT_EDITCONTROL = 0x00002000;
constexpr UINT DT_PATH_ELLIPSIS = 0x00004000;
constexpr UINT DT_END_ELLIPSIS = 0x00008000;
constexpr UINT DT_WORD_ELLIPSIS = 0x00040000;
constexpr UINT DT_HIDEPREFIX = 0x00100000;

// ExtTextOut options and text alignment.
constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;
constexpr UINT TA_NOUPDATECP = 0;
constexpr UINT TA_UPDATECP = 1;
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_RIGHT = 2;
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;

// Font description values.
constexpr int FW_DONTCARE = 0;
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE OUT_DEFAULT_PRECIS = 0;
constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE PROOF_QUALITY = 2;
constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FIXED_PITCH = 1;
constexpr BYTE VARIABLE_PITCH = 2;
constexpr BYTE FF_DONTCARE = 0x00;
constexpr BYTE FF_ROMAN = 0x10;
constexpr BYTE FF_SWISS = 0x20;
constexpr BYTE FF_MODERN = 0x30;
constexpr DWORD TRUETYPE_FONTTYPE = 0x0004;

// Device facts (GetDeviceCaps).
constexpr int TECHNOLOGY = 2;
constexpr int HORZSIZE = 4;
constexpr int VERTSIZE = 6;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int NUMCOLORS = 24;
constexpr int RASTERCAPS = 38;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int PHYSICALWIDTH = 110;
constexpr int PHYSICALHEIGHT = 111;
constexpr int PHYSICALOFFSETX = 112;
constexpr int PHYSICALOFFSETY = 113;
constexpr int DT_RASDISPLAY = 1;
constexpr int DT_RASPRINTER = 2;
constexpr int RC_BITBLT = 1;
constexpr int RC_STRETCHBLT = 0x0800;

constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// ---------------------------------------------------------------------------------------------
// Objects.

/// A width of 0 or 1 is one pixel whatever the mapping; a wider pen is round-capped and
/// joined, scales with the mapping, and draws a dashed or dotted style as solid.
HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);
/// style: PS_COSMETIC or PS_GEOMETRIC | a PS_* style | an end cap | a join. A cosmetic pen must
/// have width 1 and a solid brush; PS_ALTERNATE only comes cosmetic. A geometric pen takes the
/// brush's colour (solid brushes only). Null for anything else (styles made by the caller's
/// own dash list are not offered).
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD style_count, const DWORD* styles);
HBRUSH CreateSolidBrush(COLORREF color);
/// BS_SOLID and BS_NULL only.
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
HBRUSH GetSysColorBrush(int index);  // a stock brush of the system colour
HFONT CreateFontIndirectW(const LOGFONTW* font);
inline HFONT CreateFontIndirect(const LOGFONTW* font) {
  return CreateFontIndirectW(font);
}
/// The face name is UTF-16 or, in the second form, text in the ANSI code page.
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strike_out, DWORD charset, DWORD out_precision,
                  DWORD clip_precision, DWORD quality, DWORD pitch_and_family, LPCWSTR face);
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strike_out, DWORD charset, DWORD out_precision,
                  DWORD clip_precision, DWORD quality, DWORD pitch_and_family, LPCSTR face);
/// A 32-bit colour bitmap (contents black) the size given; null for a size below 1 or above
/// 16384 on a side.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
/// planes 1; bits_per_pixel 1 (rows padded to 16 bits, 1 is white) or 32 (0x00RRGGBB per
/// pixel); bits may be null (contents zero). Null for other formats and sizes as above.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits);

HGDIOBJ GetStockObject(int index);
/// FALSE for an unknown handle. Stock objects answer TRUE and stay. An object still selected
/// somewhere is freed when it is deselected.
BOOL DeleteObject(HGDIOBJ object);
/// One of OBJ_*; 0 for an unknown handle.
DWORD GetObjectType(HGDIOBJ handle);
/// Copies the object's description (LOGPEN or EXTLOGPEN, LOGBRUSH, LOGFONTW, BITMAP) into
/// buffer and answers the bytes written; with a null buffer the size needed. 0 for an
/// unknown handle, a region, or a buffer smaller than the description.
int GetObjectW(HGDIOBJ object, int size, void* buffer);
inline int GetObject(HGDIOBJ object, int size, void* buffer) {
  return GetObjectW(object, size, buffer);
}
/// Objects alive now, stock objects left out.
int GdiObjectCount();

// Regions (device coordinates).
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
/// fill_mode ALTERNATE or WINDING; null for fewer than 3 points.
HRGN CreatePolygonRgn(const POINT* points, int count, int fill_mode);
/// RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF (a without b), RGN_COPY (a). Answers the kind of the
/// result or RGN_ERROR.
int CombineRgn(HRGN result, HRGN a, HRGN b, int mode);
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
int OffsetRgn(HRGN region, int dx, int dy);
BOOL PtInRegion(HRGN region, int x, int y);
/// TRUE when any pixel of rect lies in the region.
BOOL RectInRegion(HRGN region, const RECT* rect);
BOOL EqualRgn(HRGN a, HRGN b);
int GetRgnBox(HRGN region, RECT* box);

// ---------------------------------------------------------------------------------------------
// Device contexts.

/// A memory device context holding a 1 x 1 stock bitmap. dc is not looked at beyond being
/// null or a known context.
HDC CreateCompatibleDC(HDC dc);
/// Driver u"DISPLAY" gives the screen context (measuring only); otherwise device names a printer
/// and init holds its settings (a DEVMODEW), as platform/ui/print.h tells. Null for an unknown
/// printer.
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* init);
inline HDC CreateDC(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* init) {
  return CreateDCW(driver, device, output, init);
}
/// A surface context over a bitmap's pixels, the kind the window layer hands out for GetDC and
/// BeginPaint of a window that paints into an image: device pixel (0, 0) lies at origin in the
/// bitmap, and drawing stays inside visible (a region in the context's device pixels; null:
/// the whole bitmap). The bitmap stays alive while the context does. Null for an unknown or
/// stock bitmap or region.
HDC CreateBitmapSurfaceDC(HBITMAP bitmap, POINT origin, HRGN visible);
BOOL DeleteDC(HDC dc);
/// Device contexts alive now.
int DeviceContextCount();

/// Selects a pen, brush, font or bitmap and answers the one it replaces; a region sets the
/// clipping region (a copy) and answers its kind. Null (or RGN_ERROR) for an unknown handle,
/// a bitmap into anything but a memory context, or a bitmap already selected into another.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
/// OBJ_PEN (also extended pens), OBJ_BRUSH, OBJ_FONT or OBJ_BITMAP.
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
/// Saves the whole state (objects, colours, modes, mapping, clipping, position); answers the
/// new depth (1 for the first), 0 on failure.
int SaveDC(HDC dc);
/// A positive level restores that save and drops those above it; a negative one counts back
/// from the top (-1 the last save).
BOOL RestoreDC(HDC dc, int level);
int GetDeviceCaps(HDC dc, int index);

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
/// Answers the previous mode; 0 for an unknown one.
int SetROP2(HDC dc, int mode);
int GetROP2(HDC dc);
UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);
COLORREF SetDCPenColor(HDC dc, COLORREF color);
COLORREF SetDCBrushColor(HDC dc, COLORREF color);
/// The brush pattern's origin in device pixels (solid brushes do not show it).
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL GetBrushOrgEx(HDC dc, POINT* origin);
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
BOOL GetCurrentPositionEx(HDC dc, POINT* position);

// Mapping.
int SetMapMode(HDC dc, int mode);
int GetMapMode(HDC dc);
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL GetWindowOrgEx(HDC dc, POINT* origin);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL GetViewportOrgEx(HDC dc, POINT* origin);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous);
BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, POINT* previous);
/// Only in MM_ISOTROPIC and MM_ANISOTROPIC (elsewhere TRUE and nothing changes); a zero
/// extent fails. In MM_ISOTROPIC the viewport extent is then shrunk on one axis so that both
/// axes have the same scale.
BOOL SetWindowExtEx(HDC dc, int x, int y, SIZE* previous);
BOOL GetWindowExtEx(HDC dc, SIZE* extent);
BOOL SetViewportExtEx(HDC dc, int x, int y, SIZE* previous);
BOOL GetViewportExtEx(HDC dc, SIZE* extent);
/// Logical to device and back, rounded to the nearest pixel or unit.
BOOL LPtoDP(HDC dc, POINT* points, int count);
BOOL DPtoLP(HDC dc, POINT* points, int count);

// Clipping.
/// Null removes the clipping region; otherwise a copy of region (device pixels) becomes it.
int SelectClipRgn(HDC dc, HRGN region);
int ExtSelectClipRgn(HDC dc, HRGN region, int mode);
/// Logical rectangle.
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
/// 1 with a copy of the clipping region in region (which must exist), 0 when there is none,
/// -1 on failure.
int GetClipRgn(HDC dc, HRGN region);
/// The smallest logical rectangle around what can be drawn (the clipping region within the
/// device); answers its kind.
int GetClipBox(HDC dc, RECT* rect);
/// TRUE when any part of the logical rectangle can be drawn.
BOOL RectVisible(HDC dc, const RECT* rect);
BOOL PtVisible(HDC dc, int x, int y);

// ---------------------------------------------------------------------------------------------
// Drawing. Outlines use the selected pen and fills the selected brush, mixed by SetROP2.

/// From the current position to (x, y), leaving out (x, y); (x, y) becomes the position.
BOOL LineTo(HDC dc, int x, int y);
/// Connected lines; the last point is left out and each shared point is drawn once.
BOOL Polyline(HDC dc, const POINT* points, int count);
/// A closed outline filled with the brush (ALTERNATE filling); each vertex drawn once.
BOOL Polygon(HDC dc, const POINT* points, int count);
/// Outline along left .. right - 1 and top .. bottom - 1; the brush fills inside it. With
/// the null pen the fill covers left .. right - 2 and top .. bottom - 2.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
/// Corners of width by height (the corner ellipse's diameters).
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
/// Fills left .. right - 1, top .. bottom - 1 with the brush (a stock brush, or a system
/// colour index + 1 given as the handle), ignoring the pen and SetROP2.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
/// A one-pixel border inside the rectangle with the brush.
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
/// Inverts every pixel of the rectangle.
BOOL InvertRect(HDC dc, const RECT* rect);
/// Inverts every other pixel of the rectangle's one-pixel border, so a second call erases it.
BOOL DrawFocusRect(HDC dc, const RECT* rect);
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
/// Fills the region (device pixels) with the selected brush.
BOOL PaintRgn(HDC dc, HRGN region);
BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int width, int height);
BOOL InvertRgn(HDC dc, HRGN region);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
/// CLR_INVALID outside the bitmap or the clipping region, and for contexts that hold no
/// pixels (printer, screen, recording).
COLORREF GetPixel(HDC dc, int x, int y);
/// Copies (or mixes, by rop) the source rectangle at (src_x, src_y) onto (x, y). The source
/// must be a memory context (or null for the raster operations that take no source).
BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC src, int src_x, int src_y, DWORD rop);
BOOL StretchBlt(HDC dc, int x, int y, int width, int height, HDC src, int src_x, int src_y, int src_width,
                int src_height, DWORD rop);
/// Writes the bitmap's pixels to a PNG file; FALSE for an unknown bitmap or a file that cannot
/// be written.
BOOL SaveBitmapPng(HBITMAP bitmap, const char* path);
/// PATCOPY, PATINVERT, DSTINVERT, BLACKNESS, WHITENESS with the selected brush.
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);

// ---------------------------------------------------------------------------------------------
// Text.

/// Draws text (count characters, or up to the terminator for -1) formatted into rect (DT_*
/// flags), clipped to rect unless DT_NOCLIP. Lines break at "\r\n", "\n" and "\r" unless
/// DT_SINGLELINE (which shows them as blanks); DT_WORDBREAK breaks at blanks, dropping the
/// blanks at a break, and puts a word wider than the rectangle alone on its line, whole.
/// DT_END_ELLIPSIS cuts each line wider than the rectangle to end in "..."; "&" marks the next
/// character (underlined; "&&" is "&") unless DT_NOPREFIX. DT_EXTERNALLEADING adds the
/// font's external leading to each line. DT_VCENTER and DT_BOTTOM apply to DT_SINGLELINE.
/// DT_CALCRECT draws nothing, moves the right edge to the widest line (so it may shrink or
/// grow) and the bottom to the last line. Answers the height of the text in logical units
/// (counted from rect's top for DT_VCENTER and DT_BOTTOM), 0 on failure.
int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format);
inline int DrawText(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format) {
  return DrawTextW(dc, text, count, rect, format);
}
/// Draws count characters at (x, y) as SetTextAlign tells, along the font's escapement.
/// ETO_OPAQUE fills rect with the background colour first; ETO_CLIPPED clips to rect.
/// dx (optional) gives each character's advance.
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx);
inline BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                       const INT* dx) {
  return ExtTextOutW(dc, x, y, options, rect, text, count, dx);
}
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
/// Width and height (the font's height) of count characters in logical units.
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size);
inline BOOL GetTextExtentPoint32(HDC dc, LPCWSTR text, int count, SIZE* size) {
  return GetTextExtentPoint32W(dc, text, count, size);
}
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
inline BOOL GetTextMetrics(HDC dc, TEXTMETRICW* metrics) {
  return GetTextMetricsW(dc, metrics);
}
/// The face name of the selected font; answers the characters copied.
int GetTextFaceW(HDC dc, int size, LPWSTR face);

using FONTENUMPROCW = int (*)(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD type, LPARAM data);
/// Calls back once per font family (null family) or once per style of the named family,
/// in the order of the family names; stops when the callback answers 0 and answers the last
/// value it gave (1 when there was no call).
int EnumFontFamiliesW(HDC dc, LPCWSTR family, FONTENUMPROCW callback, LPARAM data);
inline int EnumFontFamilies(HDC dc, LPCWSTR family, FONTENUMPROCW callback, LPARAM data) {
  return EnumFontFamiliesW(dc, family, callback, data);
}

// ---------------------------------------------------------------------------------------------
// Printing: a printer context that writes its pages to a PDF file.

struct PrinterDcOptions {
  /// The PDF file written by EndDoc.
  const char* pdf_path = nullptr;
  int dpi = 600;
  /// Paper size code: 1 letter, 9 A4 (the printer settings' codes); others give A4. For other
  /// papers and printers, CreateDCW with printer settings (platform/ui/print.h).
  int paper_size = 9;
  /// 1 portrait, 2 landscape.
  int orientation = 1;
};
/// Null when there is no path.
HDC CreatePrinterDC(const PrinterDcOptions& options);
/// Positive on success, a value at most 0 on failure (not a printer context, or out of order).
int StartDocW(HDC dc, const DOCINFOW* info);
inline int StartDoc(HDC dc, const DOCINFOW* info) {
  return StartDocW(dc, info);
}
int StartPage(HDC dc);
int EndPage(HDC dc);
int EndDoc(HDC dc);
int AbortDoc(HDC dc);

// Icons and image lists.
//
// An icon holds one image (32-bit colour with alpha) at each size it was made at; drawing picks
// the size asked for, or scales the nearest. Icons from LoadIcon, LoadImage with LR_SHARED and
// GetZIcon (platform/ui/zicons.h) belong to the layer: DestroyIcon leaves them alone.
//
// A module's image resources are PNG files beside the module: for a module file
// "/dir/libZGRAPHIC.so", icon 205 is "/dir/libZGRAPHIC.so.res/icons/205.png" (32 pixels) with
// "205-16.png" beside it (16 pixels); a named resource is "<name>.png". A null module means the
// running program.
#pragma once

#include "platform/ui/gdi.h"

constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT IMAGE_ICON = 1;
constexpr UINT LR_DEFAULTCOLOR = 0x0000;
constexpr UINT LR_DEFAULTSIZE = 0x0040;
constexpr UINT LR_SHARED = 0x8000;

constexpr UINT DI_MASK = 0x0001;
constexpr UINT DI_IMAGE = 0x0002;
constexpr UINT DI_NORMAL = 0x0003;
constexpr UINT DI_DEFAULTSIZE = 0x0008;

struct ICONINFO {
  BOOL fIcon;
  DWORD xHotspot;
  DWORD yHotspot;
  HBITMAP hbmMask;
  HBITMAP hbmColor;
};

// The system's icons, as message boxes show them: a red disc with a white cross, a blue disc
// with a white question mark, a yellow triangle with a black exclamation mark, a blue disc
// with a white "i".
#define IDI_HAND (MAKEINTRESOURCE(32513))
#define IDI_ERROR IDI_HAND
#define IDI_QUESTION (MAKEINTRESOURCE(32514))
#define IDI_EXCLAMATION (MAKEINTRESOURCE(32515))
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_ASTERISK (MAKEINTRESOURCE(32516))
#define IDI_INFORMATION IDI_ASTERISK

/// The module's 32-pixel icon (with its 16-pixel image when there is one); a shared icon.
/// Null when the resource does not exist. A null module with one of the IDI_ ids above answers
/// the system's icon (drawn by the layer, at 32 and 16 pixels).
HICON LoadIconW(HINSTANCE module, LPCWSTR name);
inline HICON LoadIcon(HINSTANCE module, LPCWSTR name) {
  return LoadIconW(module, name);
}
/// IMAGE_ICON at cx x cy (0 with LR_DEFAULTSIZE: 32); a new icon the caller destroys unless
/// LR_SHARED. IMAGE_BITMAP: the module's bitmap resource (a PNG file in "bitmaps" beside the
/// icons' folder, at most 2048 pixels a side) at its own size, or at cx x cy when both are given; a bitmap the caller
/// deletes unless LR_SHARED. Null for other types or a missing resource.
HANDLE LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
inline HANDLE LoadImage(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  return LoadImageW(module, name, type, cx, cy, flags);
}
/// The module's bitmap resource at its own size (LoadImage with IMAGE_BITMAP); the caller
/// deletes it. Null when it does not exist.
HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name);
inline HBITMAP LoadBitmap(HINSTANCE module, LPCWSTR name) {
  return LoadBitmapW(module, name);
}
/// An icon made from a colour bitmap (its pixels) and a monochrome mask (white is
/// transparent); the bitmaps stay the caller's.
HICON CreateIconIndirect(const ICONINFO* info);
HICON CopyIcon(HICON icon);
/// FALSE for an unknown handle; TRUE (and nothing happens) for a shared icon.
BOOL DestroyIcon(HICON icon);
/// Copies of the icon's largest image as a colour bitmap and a mask; the caller deletes both.
BOOL GetIconInfo(HICON icon, ICONINFO* info);
/// Draws the icon with its top-left at (x, y) at cx x cy logical units (0: the icon's own
/// largest size, or 32 with DI_DEFAULTSIZE). DI_IMAGE draws the image over what is there
/// (its transparent pixels leave it), DI_MASK the mask in black, DI_NORMAL the image.
/// background, when given, is filled behind the icon first.
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH background, UINT flags);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
/// Icons alive now, shared ones included.
int IconCount();

// Image lists: equal-sized images drawn by index.
constexpr UINT ILC_MASK = 0x0001;
constexpr UINT ILC_COLOR = 0x0000;
constexpr UINT ILC_COLOR24 = 0x0018;
constexpr UINT ILC_COLOR32 = 0x0020;

constexpr UINT ILD_NORMAL = 0x0000;
constexpr UINT ILD_TRANSPARENT = 0x0001;
constexpr UINT ILD_BLEND25 = 0x0002;
constexpr UINT ILD_FOCUS = ILD_BLEND25;
constexpr UINT ILD_BLEND50 = 0x0004;
constexpr UINT ILD_SELECTED = ILD_BLEND50;
constexpr UINT ILD_BLEND = ILD_BLEND50;
constexpr UINT ILD_MASK = 0x0010;

constexpr COLORREF CLR_NONE = 0xFFFFFFFF;
constexpr COLORREF CLR_DEFAULT = 0xFF000000;

/// Null for a size below 1 or above 256.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
/// Replaces image index with the icon at the list's size (-1 appends); answers the index, or
/// -1 for a bad list, index or icon.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
inline int ImageList_AddIcon(HIMAGELIST list, HICON icon) {
  return ImageList_ReplaceIcon(list, -1, icon);
}
/// Appends the images of a bitmap as wide as one or more images; mask (optional) marks
/// transparent pixels in white. Answers the first new index or -1.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
/// -1 removes every image.
BOOL ImageList_Remove(HIMAGELIST list, int index);
/// The list's background colour (CLR_NONE at first); answers the previous one.
COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color);
/// Draws image index at (x, y). style: ILD_NORMAL fills the background colour behind the image
/// unless it is CLR_NONE, ILD_TRANSPARENT never does; ILD_BLEND25 and ILD_BLEND50 mix the
/// image's pixels 25 % and 50 % with the foreground colour (the highlight colour by default);
/// ILD_MASK draws the mask.
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
/// dx, dy: the part of the image drawn (0: the whole). background and foreground: a colour,
/// CLR_NONE or CLR_DEFAULT (the list's background; the highlight colour).
BOOL ImageList_DrawEx(HIMAGELIST list, int index, HDC dc, int x, int y, int dx, int dy, COLORREF background,
                      COLORREF foreground, UINT style);
/// A new icon of image index; the caller destroys it.
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT flags);
/// Image lists alive now.
int ImageListCount();

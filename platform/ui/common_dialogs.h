// The common dialogs: open and save file names, a colour, a font, a folder (or a file or folder).
// Each is a modal dialog of our own built from a template, so the layer's responders answer it:
// it matches by its caption (the title the caller gave, or the standard one) or by the resource
// id below, and a responder fills the controls named below and sends IDOK, or IDCANCEL.
//
// File names are handled without opening them: the dialog reads folders and asks whether a path
// exists and is a folder, so a name that is a pipe or a device never blocks it.
#pragma once

#include "platform/com/color.h"
#include "platform/sys/files.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/gdi.h"

// Resource ids of the dialogs (for RespondToDialog).
constexpr int kOpenFileDialogId = 1536;
constexpr int kSaveFileDialogId = 1537;
constexpr int kChooseColorDialogId = 10;
constexpr int kChooseFontDialogId = 1543;
constexpr int kBrowseFolderDialogId = 1544;

// Control ids of the dialogs.
constexpr int kFileNameEdit = 0x480;    // file dialogs: the name typed (relative to the folder)
constexpr int kFileTypeCombo = 0x470;   // file dialogs: the filters, in order
constexpr int kFileFolderText = 0x440;  // file dialogs: the folder shown
constexpr int kFileList = 0x460;        // file dialogs: the folder's entries (a list view)
constexpr int kFileReadOnlyCheck = 0x410;
constexpr int kColorRedEdit = 706;  // colour: red, green, blue, 0 to 255
constexpr int kColorGreenEdit = 707;
constexpr int kColorBlueEdit = 708;
constexpr int kColorAddCustom = 712;   // colour: adds the colour to the custom colours
constexpr int kFontFaceCombo = 0x470;  // font: the face names
constexpr int kFontSizeEdit = 0x472;   // font: the size in points
constexpr int kFontBoldCheck = 0x412;
constexpr int kFontItalicCheck = 0x413;
constexpr int kFontUnderlineCheck = 0x411;
constexpr int kFontStrikeOutCheck = 0x410;
constexpr int kFolderPathEdit = 0x3744;  // folder: the path typed

// ---------------------------------------------------------------------------------------------
// Open and save.

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_SHOWHELP = 0x00000010;
constexpr DWORD OFN_NOVALIDATE = 0x00000100;
constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_CREATEPROMPT = 0x00002000;
constexpr DWORD OFN_NOREADONLYRETURN = 0x00008000;
constexpr DWORD OFN_EXPLORER = 0x00080000;
constexpr DWORD OFN_ENABLESIZING = 0x00800000;

struct OPENFILENAMEW {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  /// Pairs of texts, each ended by a null, the list ended by an extra null: the name shown and
  /// the patterns ("*.gif;*.jpg").
  LPCWSTR lpstrFilter;
  LPWSTR lpstrCustomFilter;  // not used
  DWORD nMaxCustFilter;
  /// 1-based index of the filter shown first (0 or out of range: the first); the chosen one on
  /// return.
  DWORD nFilterIndex;
  /// In: the name proposed (may be empty). Out: the full path chosen. nMaxFile characters with
  /// the null; when the path does not fit, its length (in characters, with the null) is written
  /// in the first two characters and CommDlgExtendedError answers FNERR_BUFFERTOOSMALL.
  LPWSTR lpstrFile;
  DWORD nMaxFile;
  LPWSTR lpstrFileTitle;  // optional: the name without its folder
  DWORD nMaxFileTitle;
  LPCWSTR lpstrInitialDir;  // null: the working folder
  LPCWSTR lpstrTitle;       // null: "Open" or "Save As"
  DWORD Flags;
  WORD nFileOffset;     // out: where the name starts in lpstrFile
  WORD nFileExtension;  // out: where the extension starts (after the dot; 0 when none)
  /// Added to a name without an extension (without its dot), unless the chosen filter names one
  /// extension ("*.txt"), which is added instead.
  LPCWSTR lpstrDefExt;
  LPARAM lCustData;
  void* lpfnHook;          // not used
  LPCWSTR lpTemplateName;  // not used
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
};
using OPENFILENAME = OPENFILENAMEW;

/// The dialog starts in the initial folder with the name of lpstrFile. Its list (kFileList, a
/// list view whose rows' texts are the names) shows the folder's entries: ".." first (but at
/// the root), then the folders, then the files that match the chosen filter's patterns
/// (case-blind; no filter: every file), each group in case-blind order. Names that start with
/// a dot are hidden. At most 10,000 entries are read from one folder; a longer one lists those
/// and a last row that says the list was cut, and a folder that cannot be read lists only a row
/// that says so. Entries are never opened, so a pipe or a device in the folder never blocks.
/// Choosing another filter lists again. Selecting a file puts its name in the name field, and
/// that name is taken as it stands (no default extension). Double-clicking a folder (or Enter
/// on it) opens it; double-clicking a file takes it as OK does. OK takes the name typed:
/// a folder's name opens that folder; otherwise the name (with the default extension when it
/// has none) is checked against the flags: OFN_PATHMUSTEXIST (its folder exists),
/// OFN_FILEMUSTEXIST (it exists), OFN_OVERWRITEPROMPT (save: an existing file needs a Yes to
/// "Confirm Save As"); a refusal shows a message box and keeps the dialog. FALSE for Cancel
/// (CommDlgExtendedError 0) or a failure (its code). One file is chosen at a time:
/// OFN_ALLOWMULTISELECT is not supported.
BOOL GetOpenFileNameW(OPENFILENAMEW* ofn);
BOOL GetSaveFileNameW(OPENFILENAMEW* ofn);
inline BOOL GetOpenFileName(OPENFILENAMEW* ofn) {
  return GetOpenFileNameW(ofn);
}
inline BOOL GetSaveFileName(OPENFILENAMEW* ofn) {
  return GetSaveFileNameW(ofn);
}

// ---------------------------------------------------------------------------------------------
// Colour.

constexpr DWORD CC_RGBINIT = 0x00000001;
constexpr DWORD CC_FULLOPEN = 0x00000002;
constexpr DWORD CC_PREVENTFULLOPEN = 0x00000004;
constexpr DWORD CC_SHOWHELP = 0x00000008;
constexpr DWORD CC_ENABLEHOOK = 0x00000010;  // not supported: see caption and position
constexpr DWORD CC_SOLIDCOLOR = 0x00000080;
constexpr DWORD CC_ANYCOLOR = 0x00000100;
/// The dialog's top left corner is position (screen coordinates) instead of centred on the owner.
constexpr DWORD CC_POSITION = 0x00100000;

struct CHOOSECOLORW {
  DWORD lStructSize;
  HWND hwndOwner;
  HWND hInstance;
  COLORREF rgbResult;  // in with CC_RGBINIT: the colour shown first; out: the colour chosen
  /// Sixteen custom colours, shown and written back. Null: the process's own sixteen, which
  /// live as long as the process does.
  COLORREF* lpCustColors;
  DWORD Flags;
  LPARAM lCustData;
  void* lpfnHook;  // not used
  LPCWSTR lpTemplateName;
  /// What a hook would do at the dialog's start: the caption (null: "Color") and, with
  /// CC_POSITION, the place of its top left corner.
  LPCWSTR lpszCaption = nullptr;
  POINT ptPosition = {0, 0};
};
using CHOOSECOLOR = CHOOSECOLORW;

BOOL ChooseColorW(CHOOSECOLORW* cc);
inline BOOL ChooseColor(CHOOSECOLORW* cc) {
  return ChooseColorW(cc);
}
/// The process's custom colours (sixteen).
COLORREF* ProcessCustomColors();

// ---------------------------------------------------------------------------------------------
// Font.

constexpr DWORD CF_SCREENFONTS = 0x00000001;
constexpr DWORD CF_PRINTERFONTS = 0x00000002;
constexpr DWORD CF_BOTH = 0x00000003;
constexpr DWORD CF_SHOWHELP = 0x00000004;
constexpr DWORD CF_INITTOLOGFONTSTRUCT = 0x00000040;
constexpr DWORD CF_EFFECTS = 0x00000100;
constexpr DWORD CF_LIMITSIZE = 0x00002000;  // sizes from nSizeMin to nSizeMax points
constexpr DWORD CF_FORCEFONTEXIST = 0x00010000;
constexpr DWORD CF_NOSCRIPTSEL = 0x00800000;

struct CHOOSEFONTW {
  DWORD lStructSize;
  HWND hwndOwner;
  HDC hDC;
  /// In with CF_INITTOLOGFONTSTRUCT: the font shown first; out: the font chosen (lfHeight the
  /// negative character height at 96 pixels per inch).
  LOGFONTW* lpLogFont;
  INT iPointSize;  // out: tenths of a point
  DWORD Flags;     // CF_EFFECTS shows underline and strike-out
  COLORREF rgbColors;
  LPARAM lCustData;
  void* lpfnHook;
  LPCWSTR lpTemplateName;
  HINSTANCE hInstance;
  LPWSTR lpszStyle;
  WORD nFontType;
  WORD reserved;
  INT nSizeMin;
  INT nSizeMax;
};
using CHOOSEFONT = CHOOSEFONTW;

/// The face names offered are the font families installed. FALSE for Cancel.
BOOL ChooseFontW(CHOOSEFONTW* cf);
inline BOOL ChooseFont(CHOOSEFONTW* cf) {
  return ChooseFontW(cf);
}

// ---------------------------------------------------------------------------------------------
// Folder (or file or folder).

/// An item list of this layer: the absolute path of a folder or file, UTF-16 with its null,
/// allocated with CoTaskMemAlloc (the caller frees it with CoTaskMemFree).
struct ITEMIDLIST;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;

constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
constexpr UINT BIF_EDITBOX = 0x0010;
constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;
constexpr UINT BIF_BROWSEINCLUDEFILES = 0x4000;  // a file may be chosen as well as a folder

using BFFCALLBACK = int (*)(HWND, UINT, LPARAM, LPARAM);

struct BROWSEINFOW {
  HWND hwndOwner;
  PCIDLIST_ABSOLUTE pidlRoot;  // null: the whole file system; else the path starts there
  LPWSTR pszDisplayName;       // optional, MAX_PATH characters: the name of the item chosen
  LPCWSTR lpszTitle;           // shown above the path
  UINT ulFlags;
  BFFCALLBACK lpfn;  // not used
  LPARAM lParam;
  int iImage;
};
using BROWSEINFO = BROWSEINFOW;

/// The dialog (caption "Browse For Folder") takes an absolute path (or one relative to the root)
/// that must be an existing folder, or with BIF_BROWSEINCLUDEFILES an existing file or folder;
/// another answer shows a message box and keeps the dialog. Null for Cancel.
PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* info);
inline PIDLIST_ABSOLUTE SHBrowseForFolder(BROWSEINFOW* info) {
  return SHBrowseForFolderW(info);
}
/// Copies the item's path (MAX_PATH characters with the null); FALSE for null or a longer path.
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE item, LPWSTR path);
inline BOOL SHGetPathFromIDList(PCIDLIST_ABSOLUTE item, LPWSTR path) {
  return SHGetPathFromIDListW(item, path);
}
/// An item list for an absolute path (CoTaskMemFree frees it); null for an empty path.
PIDLIST_ABSOLUTE ILCreateFromPathW(LPCWSTR path);
void ILFree(PIDLIST_ABSOLUTE item);

// ---------------------------------------------------------------------------------------------
// Failures: CommDlgExtendedError answers the code of the last dialog of this thread (0 after a
// success or a Cancel).

constexpr DWORD CDERR_DIALOGFAILURE = 0xFFFF;
constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
constexpr DWORD CDERR_INITIALIZATION = 0x0002;
constexpr DWORD CDERR_NOTEMPLATE = 0x0003;
constexpr DWORD FNERR_SUBCLASSFAILURE = 0x3001;
constexpr DWORD FNERR_INVALIDFILENAME = 0x3002;
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;
constexpr DWORD CFERR_NOFONTS = 0x2001;
constexpr DWORD CFERR_MAXLESSTHANMIN = 0x2002;

DWORD CommDlgExtendedError();

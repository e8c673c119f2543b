// Property sheets of template pages: each page is a child dialog made from a template (a
// resource of the page's instance, or a template in memory with PSP_DLGINDIRECT) when its tab
// is first shown, and told of the sheet's events by WM_NOTIFY with a PSHNOTIFY:
//   PSN_SETACTIVE when shown, PSN_KILLACTIVE before another tab is shown (a nonzero
//   DWLP_MSGRESULT keeps it), PSN_APPLY on Apply and OK to every made page (PSNRET_INVALID or
//   PSNRET_INVALID_NOCHANGEPAGE keeps the sheet open), PSN_RESET on Cancel and the close box.
// A page sends PSM_CHANGED (wparam: its window) to enable Apply and PSM_UNCHANGED to take
// its change back; Apply is enabled while some page has a change. The page's callback
// (PSP_USECALLBACK) hears PSPCB_CREATE before its window is made (zero refuses it) and
// PSPCB_RELEASE when the page is destroyed.
#pragma once

#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"

using HPROPSHEETPAGE = struct PropertySheetPage*;
struct PROPSHEETPAGEW;
using LPFNPSPCALLBACKW = UINT (*)(HWND window, UINT message, PROPSHEETPAGEW* page);

struct PROPSHEETPAGEW {
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  LPCWSTR pszTemplate;              // a resource name of hInstance
  const DialogTemplate* pResource;  // with PSP_DLGINDIRECT
  LPCWSTR pszTitle;                 // with PSP_USETITLE; else the template's caption
  DLGPROC pfnDlgProc;
  LPARAM lParam;                    // WM_INITDIALOG's lparam is the page's own copy of this structure
  LPFNPSPCALLBACKW pfnCallback;
  UINT* pcRefParent;                // with PSP_USEREFPARENT: counted up while the page lives
};
using PROPSHEETPAGE = PROPSHEETPAGEW;

constexpr DWORD PSP_DEFAULT = 0x0000;
constexpr DWORD PSP_DLGINDIRECT = 0x0001;
constexpr DWORD PSP_USETITLE = 0x0008;
constexpr DWORD PSP_USEREFPARENT = 0x0040;
constexpr DWORD PSP_USECALLBACK = 0x0080;

constexpr UINT PSPCB_RELEASE = 1;
constexpr UINT PSPCB_CREATE = 2;

struct PROPSHEETHEADERW {
  DWORD dwSize;
  DWORD dwFlags;
  HWND hwndParent;
  HINSTANCE hInstance;
  LPCWSTR pszCaption;
  UINT nPages;
  UINT nStartPage;
  HPROPSHEETPAGE* phpage;
};
using PROPSHEETHEADER = PROPSHEETHEADERW;

constexpr DWORD PSH_DEFAULT = 0x0000;
constexpr DWORD PSH_PROPTITLE = 0x0001;  // the caption is followed by " Properties"
constexpr DWORD PSH_NOAPPLYNOW = 0x0080;

struct PSHNOTIFY {
  NMHDR hdr;
  LPARAM lParam;
};

constexpr UINT PSN_FIRST = 0U - 200U;
constexpr UINT PSN_SETACTIVE = PSN_FIRST - 0;
constexpr UINT PSN_KILLACTIVE = PSN_FIRST - 1;
constexpr UINT PSN_APPLY = PSN_FIRST - 2;
constexpr UINT PSN_RESET = PSN_FIRST - 3;
constexpr LONG_PTR PSNRET_NOERROR = 0;
constexpr LONG_PTR PSNRET_INVALID = 1;
constexpr LONG_PTR PSNRET_INVALID_NOCHANGEPAGE = 2;

constexpr UINT PSM_SETCURSEL = WM_USER + 101;
constexpr UINT PSM_CHANGED = WM_USER + 104;
constexpr UINT PSM_UNCHANGED = WM_USER + 109;
constexpr UINT PSM_GETCURRENTPAGEHWND = WM_USER + 118;

/// The sheet's control ids besides IDOK and IDCANCEL.
constexpr int kPropertySheetTabsId = 0x3020;
constexpr int kPropertySheetApplyId = 0x3021;

/// A page made from the structure (copied, with dwSize bytes of it read); null for a
/// structure too small or without a template or procedure.
HPROPSHEETPAGE CreatePropertySheetPageW(const PROPSHEETPAGEW* page);
inline HPROPSHEETPAGE CreatePropertySheetPage(const PROPSHEETPAGEW* page) { return CreatePropertySheetPageW(page); }
/// Destroys a page not handed to a sheet (a sheet destroys its pages when it closes).
BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page);
/// The modal sheet: 1 when a page was applied, 0 otherwise, -1 for bad parameters.
INT_PTR PropertySheetW(const PROPSHEETHEADERW* header);
inline INT_PTR PropertySheet(const PROPSHEETHEADERW* header) { return PropertySheetW(header); }

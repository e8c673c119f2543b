// Printing: printer settings (DEVMODEW) and printer names (DEVNAMES), the print and page setup
// dialogs, printer device contexts made from them, and target device descriptions.
//
// Printers are the ones Qt knows (through CUPS) and, first of all, the PDF file printer
// (kPdfPrinterName), which needs no printer: its port is the path of the PDF file it writes.
// A printer context draws through the layer's drawing calls (platform/ui/gdi.h): StartDoc,
// StartPage, EndPage, EndDoc. Its device pixel (0, 0) is the corner of the printable area,
// which for the PDF printer is the corner of the paper.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/sys/global_memory.h"
#include "platform/sys/win_types.h"
#include "platform/ui/ui_types.h"

struct DVTARGETDEVICE;

constexpr int CCHDEVICENAME = 32;
constexpr int CCHFORMNAME = 32;

/// A printer's settings. dmFields tells which of the fields below are set (DM_*); dmSize is
/// sizeof(DEVMODEW) and dmDriverExtra the bytes of driver data that follow the structure.
struct DEVMODEW {
  WCHAR dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  SHORT dmOrientation;  // DMORIENT_*
  SHORT dmPaperSize;    // DMPAPER_*
  SHORT dmPaperLength;  // tenths of a millimetre
  SHORT dmPaperWidth;
  SHORT dmScale;
  SHORT dmCopies;
  SHORT dmDefaultSource;
  SHORT dmPrintQuality;
  SHORT dmColor;
  SHORT dmDuplex;
  SHORT dmYResolution;
  SHORT dmTTOption;
  SHORT dmCollate;
  WCHAR dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmDisplayFlags;
  DWORD dmDisplayFrequency;
};
using DEVMODE = DEVMODEW;

// Fields of DEVMODEW::dmFields.
constexpr DWORD DM_ORIENTATION = 0x00000001;
constexpr DWORD DM_PAPERSIZE = 0x00000002;
constexpr DWORD DM_PAPERLENGTH = 0x00000004;
constexpr DWORD DM_PAPERWIDTH = 0x00000008;
constexpr DWORD DM_SCALE = 0x00000010;
constexpr DWORD DM_COPIES = 0x00000100;
constexpr DWORD DM_DEFAULTSOURCE = 0x00000200;
constexpr DWORD DM_PRINTQUALITY = 0x00000400;
constexpr DWORD DM_COLOR = 0x00000800;
constexpr DWORD DM_DUPLEX = 0x00001000;
constexpr DWORD DM_COLLATE = 0x00008000;
constexpr DWORD DM_FORMNAME = 0x00010000;

constexpr WORD DM_SPECVERSION = 0x0401;

constexpr DWORD DM_YRESOLUTION = 0x00002000;

constexpr SHORT DMORIENT_PORTRAIT = 1;
constexpr SHORT DMORIENT_LANDSCAPE = 2;

// Paper size codes (dmPaperSize). Codes outside the table below print on the locale's paper
// (DefaultPaperSize); a custom size
// is dmPaperWidth by dmPaperLength (tenths of a millimetre, 1 mm to 3.2 m) with DM_PAPERWIDTH and
// DM_PAPERLENGTH set, which then take the place of the code.
constexpr SHORT DMPAPER_LETTER = 1;
constexpr SHORT DMPAPER_LETTERSMALL = 2;
constexpr SHORT DMPAPER_TABLOID = 3;
constexpr SHORT DMPAPER_LEDGER = 4;
constexpr SHORT DMPAPER_LEGAL = 5;
constexpr SHORT DMPAPER_STATEMENT = 6;
constexpr SHORT DMPAPER_EXECUTIVE = 7;
constexpr SHORT DMPAPER_A3 = 8;
constexpr SHORT DMPAPER_A4 = 9;
constexpr SHORT DMPAPER_A4SMALL = 10;
constexpr SHORT DMPAPER_A5 = 11;
constexpr SHORT DMPAPER_B4 = 12;  // JIS B4
constexpr SHORT DMPAPER_B5 = 13;  // JIS B5
constexpr SHORT DMPAPER_FOLIO = 14;
constexpr SHORT DMPAPER_QUARTO = 15;
constexpr SHORT DMPAPER_10X14 = 16;
constexpr SHORT DMPAPER_11X17 = 17;
constexpr SHORT DMPAPER_NOTE = 18;
constexpr SHORT DMPAPER_ENV_9 = 19;
constexpr SHORT DMPAPER_ENV_10 = 20;
constexpr SHORT DMPAPER_ENV_11 = 21;
constexpr SHORT DMPAPER_ENV_12 = 22;
constexpr SHORT DMPAPER_ENV_14 = 23;
constexpr SHORT DMPAPER_CSHEET = 24;
constexpr SHORT DMPAPER_DSHEET = 25;
constexpr SHORT DMPAPER_ESHEET = 26;
constexpr SHORT DMPAPER_ENV_DL = 27;
constexpr SHORT DMPAPER_ENV_C5 = 28;
constexpr SHORT DMPAPER_ENV_C3 = 29;
constexpr SHORT DMPAPER_ENV_C4 = 30;
constexpr SHORT DMPAPER_ENV_C6 = 31;
constexpr SHORT DMPAPER_ENV_C65 = 32;
constexpr SHORT DMPAPER_ENV_B4 = 33;
constexpr SHORT DMPAPER_ENV_B5 = 34;
constexpr SHORT DMPAPER_ENV_B6 = 35;
constexpr SHORT DMPAPER_ENV_ITALY = 36;
constexpr SHORT DMPAPER_ENV_MONARCH = 37;
constexpr SHORT DMPAPER_ENV_PERSONAL = 38;
constexpr SHORT DMPAPER_FANFOLD_US = 39;
constexpr SHORT DMPAPER_FANFOLD_STD_GERMAN = 40;
constexpr SHORT DMPAPER_FANFOLD_LGL_GERMAN = 41;
constexpr SHORT DMPAPER_A2 = 66;
constexpr SHORT DMPAPER_A6 = 70;
constexpr SHORT DMPAPER_USER = 256;

/// The size of a paper code in tenths of a millimetre, portrait (width below height); FALSE for a
/// code outside the table.
BOOL GetPaperSize(SHORT paper, SIZE* tenths_of_mm);
/// The paper of the user's locale (LC_PAPER, read from the environment each time): DMPAPER_LETTER
/// where the locale's paper is 8.5 x 11 inches, DMPAPER_A4 for any other and where the locale says
/// nothing. Printer settings made without a paper take it.
SHORT DefaultPaperSize();

/// The names of a printer: offsets in characters from the start of the block to the driver,
/// device (the printer's name) and output port texts, each ended by a null. wDefault is
/// DN_DEFAULTPRN when the printer is the default one.
struct DEVNAMES {
  WORD wDriverOffset;
  WORD wDeviceOffset;
  WORD wOutputOffset;
  WORD wDefault;
};
constexpr WORD DN_DEFAULTPRN = 0x0001;

/// The PDF file printer: always there, writes its pages to the file named by its port.
constexpr char16_t kPdfPrinterName[] = u"PDF file";
/// The driver name of every printer here.
constexpr char16_t kPrintDriverName[] = u"zelvo";
constexpr LONG ERROR_INVALID_PRINTER_NAME = 1801;

/// The printers: the PDF file printer first, then the ones Qt lists.
std::vector<std::u16string> PrinterNames();
/// The default printer: Qt's default printer when there is one, else the PDF file printer.
std::u16string DefaultPrinterName();

// ---------------------------------------------------------------------------------------------
// Printer contexts.

/// A printer context for device (a printer name; driver is not looked at beyond being
/// "DISPLAY", which gives the screen context) with the settings of init (a DEVMODEW; null: the
/// printer's defaults, the locale's paper (DefaultPaperSize) portrait, one copy, 600 dots per inch for the PDF printer).
/// port is the PDF file for the PDF printer (StartDoc's lpszOutput replaces it) and is not looked
/// at for other printers. dmPrintQuality (with DM_PRINTQUALITY, 72 to 4800) sets the
/// resolution of the PDF printer. Null, with ERROR_INVALID_PRINTER_NAME, for an unknown printer.
/// (Declared with the other contexts in platform/ui/gdi.h as CreateDCW.)
///
/// Device facts of a printer context (GetDeviceCaps): HORZRES and VERTRES the printable area in
/// pixels, PHYSICALWIDTH and PHYSICALHEIGHT the paper, PHYSICALOFFSETX and PHYSICALOFFSETY where
/// the printable area starts on it, LOGPIXELSX and LOGPIXELSY the resolution, HORZSIZE and
/// VERTSIZE the printable area in millimetres.
///
/// StartDoc fails (at most 0) when the output is missing, is a folder or anything but a regular
/// file, or lies in a folder that does not exist; nothing is written until the first StartPage.
/// A document ended without pages writes no file. AbortDoc drops what was drawn.

/// A context for a target device description; null target: the screen context.
HDC CreateTargetDC(const DVTARGETDEVICE* target);

/// A target device description (CoTaskMemAlloc; the caller frees it with CoTaskMemFree) holding
/// the names and settings given (any may be null): the names follow the header at offset 12, one
/// after another, then the settings with their driver data. Null when the block would pass 64 KB.
DVTARGETDEVICE* CreateTargetDevice(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW* settings);

// ---------------------------------------------------------------------------------------------
// The print dialog.

constexpr DWORD PD_ALLPAGES = 0x00000000;
constexpr DWORD PD_SELECTION = 0x00000001;
constexpr DWORD PD_PAGENUMS = 0x00000002;
constexpr DWORD PD_NOSELECTION = 0x00000004;
constexpr DWORD PD_NOPAGENUMS = 0x00000008;
constexpr DWORD PD_COLLATE = 0x00000010;
constexpr DWORD PD_PRINTTOFILE = 0x00000020;
constexpr DWORD PD_PRINTSETUP = 0x00000040;
constexpr DWORD PD_NOWARNING = 0x00000080;
constexpr DWORD PD_RETURNDC = 0x00000100;
constexpr DWORD PD_RETURNIC = 0x00000200;
constexpr DWORD PD_RETURNDEFAULT = 0x00000400;
constexpr DWORD PD_SHOWHELP = 0x00000800;
constexpr DWORD PD_USEDEVMODECOPIES = 0x00040000;
constexpr DWORD PD_USEDEVMODECOPIESANDCOLLATE = 0x00040000;
constexpr DWORD PD_DISABLEPRINTTOFILE = 0x00080000;
constexpr DWORD PD_HIDEPRINTTOFILE = 0x00100000;

struct PRINTDLGW {
  DWORD lStructSize;
  HWND hwndOwner;
  /// In: a block (GlobalAlloc) of printer settings to start from, or null. Out: the settings
  /// chosen, written into the caller's block (grown when it is too small) or a new block. The
  /// caller frees it.
  HGLOBAL hDevMode;
  /// In: a DEVNAMES block naming the printer to start with, or null (the printer of hDevMode's
  /// dmDeviceName, else the default). Out: the printer chosen, as hDevMode.
  HGLOBAL hDevNames;
  HDC hDC;  // out with PD_RETURNDC or PD_RETURNIC: a context of the printer chosen
  DWORD Flags;
  WORD nFromPage;
  WORD nToPage;
  WORD nMinPage;
  WORD nMaxPage;
  WORD nCopies;  // out: always 1; the copies are in the settings (dmCopies)
  HINSTANCE hInstance;
  LPARAM lCustData;
  void* lpfnPrintHook;  // not used
  void* lpfnSetupHook;  // not used
  LPCWSTR lpPrintTemplateName;
  LPCWSTR lpSetupTemplateName;
  HGLOBAL hPrintTemplate;
  HGLOBAL hSetupTemplate;
};
using PRINTDLG = PRINTDLGW;

// Resource id and controls of the print dialog (for RespondToDialog).
constexpr int kPrintDialogId = 1538;
constexpr int kPrintPrinterCombo = 0x473;  // the printers, as PrinterNames lists them
constexpr int kPrintFileEdit = 0x4A0;      // the PDF file (the PDF printer only)
constexpr int kPrintAllRadio = 0x420;
constexpr int kPrintSelectionRadio = 0x421;
constexpr int kPrintPagesRadio = 0x422;
constexpr int kPrintFromEdit = 0x480;
constexpr int kPrintToEdit = 0x481;
constexpr int kPrintCopiesEdit = 0x482;
constexpr int kPrintPaperCombo = 0x471;  // paper sizes; item data is the paper code
constexpr int kPrintPortraitRadio = 0x42A;
constexpr int kPrintLandscapeRadio = 0x42B;

/// Shows the print dialog (caption "Print"): printer, PDF file, range (all, selection unless
/// PD_NOSELECTION, pages from..to unless PD_NOPAGENUMS, within nMinPage..nMaxPage), copies
/// (1 to 999), paper and orientation; Help with PD_SHOWHELP. OK checks the values (a refusal
/// shows a message box and keeps the dialog) and writes the settings (dmDeviceName, orientation,
/// paper, copies), the names, the range flags and pages, and with PD_RETURNDC a printer
/// context. PD_RETURNDEFAULT (hDevMode and hDevNames null) shows nothing and answers the
/// default printer's settings. FALSE for Cancel (CommDlgExtendedError 0) or a failure
/// (its code).
BOOL PrintDlgW(PRINTDLGW* pd);
inline BOOL PrintDlg(PRINTDLGW* pd) {
  return PrintDlgW(pd);
}

// ---------------------------------------------------------------------------------------------
// The page setup dialog.

constexpr DWORD PSD_DEFAULTMINMARGINS = 0x00000000;
constexpr DWORD PSD_INWININIINTLMEASURE = 0x00000000;
constexpr DWORD PSD_MINMARGINS = 0x00000001;
constexpr DWORD PSD_MARGINS = 0x00000002;
constexpr DWORD PSD_INTHOUSANDTHSOFINCHES = 0x00000004;
constexpr DWORD PSD_INHUNDREDTHSOFMILLIMETERS = 0x00000008;
constexpr DWORD PSD_DISABLEMARGINS = 0x00000010;
constexpr DWORD PSD_DISABLEPRINTER = 0x00000020;
constexpr DWORD PSD_NOWARNING = 0x00000080;
constexpr DWORD PSD_DISABLEORIENTATION = 0x00000100;
constexpr DWORD PSD_RETURNDEFAULT = 0x00000400;
constexpr DWORD PSD_DISABLEPAPER = 0x00000200;
constexpr DWORD PSD_SHOWHELP = 0x00000800;
constexpr DWORD PSD_DISABLEPAGEPAINTING = 0x00080000;

struct PAGESETUPDLGW {
  DWORD lStructSize;
  HWND hwndOwner;
  HGLOBAL hDevMode;   // as PRINTDLGW
  HGLOBAL hDevNames;  // as PRINTDLGW
  DWORD Flags;
  POINT ptPaperSize;  // out: the paper in the orientation chosen, in the margins' units
  RECT rtMinMargin;   // with PSD_MINMARGINS: the smallest margins allowed
  RECT rtMargin;      // with PSD_MARGINS: the margins shown first; out: the margins chosen
  HINSTANCE hInstance;
  LPARAM lCustData;
  void* lpfnPageSetupHook;  // not used
  void* lpfnPagePaintHook;  // not used
  LPCWSTR lpPageSetupTemplateName;
  HGLOBAL hPageSetupTemplate;
};
using PAGESETUPDLG = PAGESETUPDLGW;

// Resource id and controls of the page setup dialog.
constexpr int kPageSetupDialogId = 1546;
constexpr int kPageSetupPaperCombo = 0x471;  // paper sizes; item data is the paper code
constexpr int kPageSetupPortraitRadio = 0x420;
constexpr int kPageSetupLandscapeRadio = 0x421;
constexpr int kPageSetupLeftEdit = 0x483;  // margins in millimetres (or inches), "12.5" or "12,5"
constexpr int kPageSetupTopEdit = 0x484;
constexpr int kPageSetupRightEdit = 0x485;
constexpr int kPageSetupBottomEdit = 0x486;

/// Shows the page setup dialog (caption "Page Setup"): paper, orientation and margins in
/// millimetres, or inches with PSD_INTHOUSANDTHSOFINCHES (the flag given is kept, else
/// PSD_INHUNDREDTHSOFMILLIMETERS is set on return); Help with PSD_SHOWHELP. Margins start from
/// rtMargin with PSD_MARGINS, else 25 mm. OK refuses (with a message box, keeping the dialog)
/// margins below the minimum or that leave no room on the paper; otherwise writes the margins,
/// the paper size and the settings and names as PrintDlgW does. FALSE for Cancel
/// (CommDlgExtendedError 0) or a failure (its code).
BOOL PageSetupDlgW(PAGESETUPDLGW* psd);
inline BOOL PageSetupDlg(PAGESETUPDLGW* psd) {
  return PageSetupDlgW(psd);
}

// ---------------------------------------------------------------------------------------------
// Print preview.

/// A preview context: a printer context with the geometry of the PDF file printer for settings
/// (paper, orientation and DM_PRINTQUALITY as CreateDCW takes them; null: the locale's paper,
/// portrait, 600 dots per inch) that writes nothing. Of what is printed on it from StartDoc to
/// EndDoc, page shown_page (from 1) is drawn, scaled to fit image (pixels, keeping the paper's
/// proportions; at most 64 mega-pixels), and the other pages are only counted, so pages break
/// exactly as they would on that printer. Null, with ERROR_INVALID_PARAMETER, for a page below 1
/// or an image out of bounds.
HDC CreatePreviewDC(const DEVMODEW* settings, int shown_page, SIZE image);
/// The pages printed on a preview context so far; -1 for any other context.
int PreviewPageCount(HDC dc);
/// The shown page as a new bitmap (the caller deletes it); null when that page was not printed
/// (or the context is no preview context).
HBITMAP PreviewPageBitmap(HDC dc);

/// What PrintPreview shows.
struct PRINTPREVIEWW {
  HWND hwndOwner;
  const DEVMODEW* settings;  // the pages' paper and orientation, as CreatePreviewDC takes them
  LPCWSTR document;          // named in the caption (may be null)
  /// Prints the document on the preview context given, from StartDoc to EndDoc, as the program
  /// prints it on a printer; S_OK, or a failure that ends the preview.
  std::function<HRESULT(HDC dc)> print;
};

// Resource id and controls of the print preview (for RespondToDialog).
constexpr int kPreviewDialogId = 1560;
constexpr int kPreviewPrintButton = 0x4C0;     // "Imprimir...": closes the preview to print
constexpr int kPreviewNextButton = 0x4C1;      // the next page
constexpr int kPreviewPreviousButton = 0x4C2;  // the page before
constexpr int kPreviewPageText = 0x4C3;        // "Página n de m"
constexpr int kPreviewPicture = 0x4C4;         // the page (an SS_BITMAP static)
// Close is IDCANCEL (the button, Esc or the window's close box).

/// Shows the pages the print function makes, one at a time, in a modal window ("Vista
/// preliminar"), starting at the first, with buttons to print, go to the next and previous page
/// and close. Each page shown is printed anew on a
/// preview context the size of the window's page area. *print_chosen (may be null) tells whether
/// the user chose to print; the caller then prints as its print command does. S_OK when the
/// preview closed or there were no pages (nothing is shown then); the print function's failure
/// (the preview closes); E_INVALIDARG without a print function.
HRESULT PrintPreview(const PRINTPREVIEWW& preview, bool* print_chosen);

// Failures of the print dialogs (CommDlgExtendedError).
constexpr DWORD PDERR_SETUPFAILURE = 0x1001;
constexpr DWORD PDERR_RETDEFFAILURE = 0x1003;
constexpr DWORD PDERR_CREATEICFAILURE = 0x100A;
constexpr DWORD PDERR_PRINTERNOTFOUND = 0x100B;
constexpr DWORD PDERR_NODEFAULTPRN = 0x1008;

// Printing a view: the print settings kept per kind of diagram and control, the print, print
// preview and page setup commands, IPrint, and the printout page by page with its header and
// footer.
#include <algorithm>
#include <cmath>

#include "common/shared/zshared.h"
#include "platform/registry/registry.h"
#include "platform/sys/global_memory.h"
#include "platform/sys/text.h"
#include "platform/ui/common_dialogs.h"
#include "platform/sys/win_errors.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/print.h"
#include "viewcontrols/src/diagram_view.h"
#include "viewcontrols/src/view_settings.h"

namespace zelvo::zctldgm {

namespace {

constexpr HRESULT ZCTL_E_NO_DIAGRAM = static_cast<HRESULT>(0xC0400038);
// Inches per millimetre, rounded. Together with kHundredth it turns hundredths of a millimetre
// into inches.
constexpr float kMillimetreInches = 0.039f;
// In hundredths of a millimetre: 100000 is 1000 mm.
constexpr DWORD kMaxMargin = 100000;
constexpr float kHundredth = 0.01f;
// A printout stops after this many pages, whatever the diagram's size says.
constexpr int kMaxPages = 10000;

// The order is a contract with the value arrays in ReadPrintSettings and WritePrintSettings, which
// are matched by index. The four margins have to come first, since the reader checks the range of
// indexes below 4 only. Left, right, top, bottom is not the order of the fields in a RECT.
constexpr const char16_t* kSettingNames[] = {u"MarginLeft",   u"MarginRight", u"MarginTop",
                                             u"MarginBottom", u"Orientation", u"PaperSize"};

HRESULT LastErrorResult() {
  const DWORD error = GetLastError();
  return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// Leaves error information for the caller besides returning the code.
HRESULT RaiseNoDiagram() {
  CreateZError(ZGetThisModule(), ZCTL_E_NO_DIAGRAM, nullptr, S_OK);
  return ZCTL_E_NO_DIAGRAM;
}

// Printer settings with the orientation and paper size of settings, one copy.
DEVMODEW SettingsMode(const PrintSettings& settings) {
  DEVMODEW mode{};
  mode.dmSize = sizeof(DEVMODEW);
  // A driver regards only the members announced in dmFields; setting another member without its
  // flag would have no effect.
  mode.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES;
  mode.dmOrientation = static_cast<SHORT>(settings.orientation);
  mode.dmPaperSize = static_cast<SHORT>(settings.paper_size);
  mode.dmCopies = 1;
  return mode;
}

// The same as a movable block, for the print dialog.
HGLOBAL SettingsBlock(const PrintSettings& settings) {
  // The common dialogs need a movable block and may replace it by another one. Callers therefore
  // free the handle found in the dialog structure afterwards, not the one returned here.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DEVMODEW));
  if (!block) return nullptr;
  auto* mode = static_cast<DEVMODEW*>(GlobalLock(block));
  if (!mode) {
    GlobalFree(block);
    return nullptr;
  }
  *mode = SettingsMode(settings);
  GlobalUnlock(block);
  return block;
}

}  // namespace

// Converts a margin in hundredths of a millimetre to device pixels and drops the fraction. At 300
// dpi a margin of 2500 (25 mm) is 300 * 97.5 * 0.01 = 292.5, so 292 pixels.
LONG PrintMarginPixels(int dpi, LONG margin) {
  return static_cast<LONG>(static_cast<double>(dpi) *
                           (static_cast<double>(margin) * static_cast<double>(kMillimetreInches)) *
                           static_cast<double>(kHundredth));
}

// The key depends on the diagram and on the class of the view, so there are no settings to read or
// write without a diagram.
HRESULT CZDiagramView::PrintSettingsKey(std::u16string* key) {
  if (!diagram_) return RaiseNoDiagram();
  return GetSettingsKey(diagram_.Get(), ViewClassId(), key);
}

// Starts from the defaults and overwrites only what the registry holds in valid form, so a missing
// or malformed value does not spoil the others. Fails when there is no key to look under or when
// the defaults cannot be written.
HRESULT CZDiagramView::ReadPrintSettings(PrintSettings* settings) {
  *settings = PrintSettings{};
  std::u16string key;
  HRESULT hr = PrintSettingsKey(&key);
  if (FAILED(hr)) return hr;
  HKEY opened = nullptr;
  const LONG opened_result = RegOpenKeyEx(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &opened);
  // The first printout of this kind of diagram in this control writes the defaults; a key that
  // cannot be read leaves them in place.
  if (opened_result == ERROR_FILE_NOT_FOUND) return WritePrintSettings(*settings);
  if (opened_result != ERROR_SUCCESS) return S_OK;
  LONG* values[] = {&settings->margins.left, &settings->margins.right, &settings->margins.top,
                    &settings->margins.bottom, &settings->orientation, &settings->paper_size};
  for (size_t i = 0; i < std::size(kSettingNames); ++i) {
    // Set anew for each value because the query overwrites size and type; a size left over from
    // the last pass would misstate the buffer.
    DWORD value = 0, size = sizeof(value), type = 0;
    if (RegQueryValueEx(opened, kSettingNames[i], nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof(value)) {
      // A margin beyond a metre (or a stray code) from the registry keeps its default.
      if (i >= 4 || value <= kMaxMargin) *values[i] = static_cast<LONG>(value);
    }
  }
  RegCloseKey(opened);
  return S_OK;
}

// Stops at the first value that cannot be written. Values written before it stay in the registry,
// and the key is closed in either case.
HRESULT CZDiagramView::WritePrintSettings(const PrintSettings& settings) {
  std::u16string key;
  HRESULT hr = PrintSettingsKey(&key);
  if (FAILED(hr)) return hr;
  HKEY opened = nullptr;
  LONG result = RegCreateKeyEx(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr);
  if (result != ERROR_SUCCESS) return HRESULT_FROM_WIN32(result);
  const LONG values[] = {settings.margins.left, settings.margins.right, settings.margins.top,
                         settings.margins.bottom, settings.orientation, settings.paper_size};
  for (size_t i = 0; i < std::size(kSettingNames) && result == ERROR_SUCCESS; ++i) {
    const DWORD value = static_cast<DWORD>(values[i]);
    result = RegSetValueEx(opened, kSettingNames[i], 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                           sizeof(value));
  }
  RegCloseKey(opened);
  return result == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(result);
}

// Works in device pixels throughout: it reduces the printable area to whole grid cells and moves a
// window of that size over the diagram, one page per step. The rectangle is ignored; the page size
// comes from the device context. PreviewDiagram passes its own context here, so preview and
// printout share the same page breaks.
HRESULT CZDiagramView::PrintPages(HDC dc, const RECT&) {
  if (!diagram_) return RaiseNoDiagram();
  Bstr open, name;
  diagram_->get_Open(open.Out());
  diagram_->get_Name(name.Out());
  const bool activity = std::u16string(open.View()) == u"ZDgmActivity";
  const std::u16string document = std::u16string(name.View());
  PrintSettings settings;
  HRESULT hr = ReadPrintSettings(&settings);
  if (FAILED(hr)) return hr;
  const int dpi_x = GetDeviceCaps(dc, LOGPIXELSX), dpi_y = GetDeviceCaps(dc, LOGPIXELSY);
  // The resolution is a factor of every size below; at zero all of them would vanish.
  if (dpi_x <= 0 || dpi_y <= 0) return E_INVALIDARG;
  const LONG margin_left = PrintMarginPixels(dpi_x, settings.margins.left);
  const LONG margin_right = PrintMarginPixels(dpi_x, settings.margins.right);
  const LONG margin_top = PrintMarginPixels(dpi_y, settings.margins.top);
  const LONG margin_bottom = PrintMarginPixels(dpi_y, settings.margins.bottom);

  // The diagram, laid out first when that is pending, and its cell in device pixels.
  {
    // The mapping is needed only while the layout is computed. Restoring the context keeps it from
    // affecting the pages, which set their own mapping.
    const int saved = SaveDC(dc);
    SetViewMapping(dc, true, nullptr, 0, 0, activity);
    hr = ArrangeIfPending(dc);
    RestoreDC(dc, saved);
    if (FAILED(hr)) return hr;
  }
  const bool stretched = HasOption(kOptionStretch);
  // zoom_ is a percentage, so 150 becomes 1.5. A stretched diagram ignores it.
  const double zoom = stretched ? 1.0 : zoom_ * 0.01;
  // Diagram sizes are in 96ths of an inch. At 600 dpi and a zoom of 50, a width of 960 becomes 960
  // * 6.25 * 0.5 = 3000 pixels.
  const LONG diagram_width = SaturatedLong(diagram_width_ * static_cast<double>(dpi_x) / 96 * zoom);
  const LONG diagram_height = SaturatedLong(diagram_height_ * static_cast<double>(dpi_y) / 96 * zoom);
  // Stays zero when the frame offers no cell size. Then columns and rows come out as 0 below, and
  // the method ends with the message instead of dividing by zero.
  SIZE cell{};
  ComPtr<IZGrid> grid;
  ComPtr<IZCellSize> cells;
  if (frame_ && SUCCEEDED(frame_->QueryInterface(IidOf<IZGrid>(), grid.OutVoid())) &&
      SUCCEEDED(grid->QueryInterface(IidOf<IZCellSize>(), cells.OutVoid()))) {
    cells->get_CellSize(&cell);
  }
  const double cell_width = cell.cx * static_cast<double>(dpi_x) / 96 * zoom;
  double cell_height = cell.cy * static_cast<double>(dpi_y) / 96 * zoom;

  const LONG page_width = GetDeviceCaps(dc, HORZRES), page_height = GetDeviceCaps(dc, VERTRES);
  // An eighth of an inch, 75 pixels at 600 dpi. It serves as the height of the header and footer
  // lines and of their font.
  const LONG footer = MulDiv(12, dpi_y, 96);
  const LONG printable_width = page_width - margin_right - margin_left;
  // The four line heights are two at the top, for the header and the gap below it, and two at the
  // bottom for the footer. PrintOnePage starts the diagram two heights below the top margin to
  // match.
  const LONG printable_height = page_height - margin_bottom - margin_top - 4 * footer;
  // Only whole cells go on a page. With 4200 printable pixels and cells of 1000, there are 4
  // columns, 200 pixels are left over and 4000 are used.
  const LONG columns = cell_width > 0 ? SaturatedLong(printable_width / cell_width) : 0;
  const LONG rest_width = SaturatedLong(printable_width - columns * cell_width);
  if (activity && diagram_width > 0) {
    // An activity is scaled to the used width, so its cell height shrinks or grows by the same
    // ratio. At 600 dpi, a cell of 96, a used width of 4000 and a diagram width of 8000 give 96 *
    // 6.25 * 0.5 = 300 pixels. This needs rest_width, so it has to stand between the columns and
    // the rows.
    cell_height = cell.cy * (static_cast<double>(dpi_y) / 96 * (printable_width - rest_width) / diagram_width);
  }
  const LONG rows = cell_height > 0 ? SaturatedLong(printable_height / cell_height) : 0;
  const LONG rest_height = SaturatedLong(printable_height - rows * cell_height);
  // Checked before StartDocW, so no print job is begun. The user has been told, and the caller
  // gets S_OK.
  if (columns < 1 || rows < 1) {
    MessageBoxW(ViewWindow(), u"En el tamaño de papel seleccionado, no entra por lo menos una grilla.",
                u"ERROR de impresión", MB_OK);
    return S_OK;
  }
  // These are the steps of the page loops. As multiples of the cell size, they make pages break
  // between cells and not through them.
  const LONG used_width = printable_width - rest_width;
  const LONG used_height = printable_height - rest_height;

  DOCINFOW info{sizeof(info), document.c_str(), nullptr, nullptr, 0};
  StartDocW(dc, &info);
  HFONT font = CreateFontW(footer, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FIXED_PITCH, u"Courier");
  HPEN pen = font ? CreatePen(PS_SOLID, MulDiv(1, dpi_y, 96), RGB(128, 128, 128)) : nullptr;
  if (!font || !pen) {
    // Taken before the clean-up calls, which could change the last error.
    hr = LastErrorResult();
    if (font) DeleteObject(font);
    EndDoc(dc);
    return hr;
  }
  // The activity page limit divides by the whole number of 96ths of an inch per pixel, at least 1.
  const double limit =
      activity && diagram_width > 0
          ? (diagram_height - margin_bottom) * (static_cast<double>(dpi_y) / 96 * used_width / diagram_width) /
                std::max(1, dpi_y / 96)
          : static_cast<double>(diagram_height - margin_bottom);
  int page = 0;
  hr = S_OK;
  // Pages run down each strip first and then across. The start at minus the margin puts the
  // diagram's left edge at the page's left margin. With margins of 300, a used width of 4000 and a
  // diagram width of 9000, x takes the values -300, 3700 and 7700 and stops before 11700, as the
  // bound is 8700.
  for (LONG x = -margin_left; SUCCEEDED(hr) && x < diagram_width - margin_right && page < kMaxPages; x += used_width) {
    // Starts above the diagram by the top margin and the two header heights, so that the diagram's
    // first row lands at the clip area's top in PrintOnePage.
    for (LONG y = -(2 * footer + margin_top); SUCCEEDED(hr) && y < limit && page < kMaxPages; y += used_height) {
      // Counted before the page is drawn, so the first footer shows 1.
      ++page;
      hr = PrintOnePage(dc, POINT{x, y}, PageLayout{margin_left, margin_top, margin_bottom, used_width, used_height,
                                                    printable_width, page_height, footer, activity},
                        document, font, pen, page);
      // A stretched diagram fits one page.
      if (stretched) break;
    }
    // An activity already fits the width of the page, so it runs over several pages downwards but
    // never sideways.
    if (stretched || activity) break;
  }
  // A printout that failed on the way is dropped rather than written half.
  if (FAILED(hr)) {
    AbortDoc(dc);
  } else {
    EndDoc(dc);
  }
  // The font and the pen are shared by all pages and may go only now; PrintOnePage has put the
  // previous pen back by the time it returns.
  DeleteObject(font);
  DeleteObject(pen);
  return hr;
}

// Draws in two coordinate systems: first the diagram, mapped and clipped to its area, then the
// header and footer in plain pixels on the restored context. On a failure the page is left open,
// and PrintPages aborts the whole document.
HRESULT CZDiagramView::PrintOnePage(HDC dc, POINT origin, const PageLayout& layout, const std::u16string& document,
                                    HFONT font, HPEN pen, int number) {
  const int saved = SaveDC(dc);
  SetViewMapping(dc, true, &origin, layout.used_width, layout.used_height, layout.activity);
  if (StartPage(dc) <= 0) {
    RestoreDC(dc, saved);
    return LastErrorResult();
  }
  // Clip regions are measured in device pixels regardless of the mapping, so the area is worked
  // out from the page layout.
  const LONG top = layout.margin_top + 2 * layout.footer;
  LONG right = layout.margin_left + layout.used_width;
  if (layout.activity) {
    // For an activity the right edge follows from the diagram's own width: 1280 at 600 dpi with a
    // left margin of 300 gives 8000 + 300 = 8300.
    right = static_cast<LONG>(GetDeviceCaps(dc, LOGPIXELSX) / 96.0 * diagram_width_ + layout.margin_left);
  }
  HRGN clip = CreateRectRgn(layout.margin_left, top, right, top + layout.used_height);
  SelectClipRgn(dc, clip);
  HRESULT hr = ArrangeIfPending(dc);
  if (SUCCEEDED(hr)) hr = DrawWithLook(dc, true);
  // Takes the diagram's mapping away; the header and footer rectangles below are in unmapped
  // pixels.
  RestoreDC(dc, saved);
  // The header and footer lie outside the diagram's area and would be cut off by its clip region.
  SelectClipRgn(dc, nullptr);
  // SelectClipRgn works with a copy, so the region can be deleted independently of the context.
  DeleteObject(clip);
  if (FAILED(hr)) return hr;

  HGDIOBJ old_pen = SelectObject(dc, pen);
  const RECT header{layout.margin_left, layout.margin_top, layout.margin_left + layout.printable_width,
                    layout.margin_top + layout.footer};
  DrawPageText(dc, header, document, font, 0);
  MoveToEx(dc, header.left, header.bottom, nullptr);
  LineTo(dc, header.right, header.bottom);
  // Measured up from the bottom of the page, so the footer keeps its place even when the rows
  // leave space above it. Its line is drawn along the top edge, the header's along the bottom
  // edge.
  const RECT footer{layout.margin_left, layout.page_height - layout.margin_bottom - layout.footer,
                    layout.margin_left + layout.printable_width, layout.page_height - layout.margin_bottom};
  DrawPageText(dc, footer, u"Página #" + Utf8ToUtf16(std::to_string(number)), font, 1);
  MoveToEx(dc, footer.left, footer.top, nullptr);
  LineTo(dc, footer.right, footer.top);
  // The pen belongs to PrintPages, which uses it again for the next page and cannot delete it
  // while it is selected.
  SelectObject(dc, old_pen);
  if (EndPage(dc) <= 0) return LastErrorResult();
  return S_OK;
}

// Asks for the printer in the print dialog, preset with the stored orientation and paper, and
// sends the diagram there through Print. Choices made in the dialog apply to this printout only;
// they are not written back to the settings.
HRESULT CZDiagramView::PrintDiagram() {
  if (!diagram_) return RaiseNoDiagram();
  PrintSettings settings;
  HRESULT hr = ReadPrintSettings(&settings);
  if (FAILED(hr)) return hr;
  PRINTDLGW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = GetActiveWindow();
  dialog.Flags = PD_NOSELECTION;
  dialog.hDevMode = SettingsBlock(settings);
  if (!PrintDlgW(&dialog)) {
    // The dialog returns zero both for a failure and for a cancel. An extended error of 0 means
    // that the user cancelled, which counts as success.
    const DWORD error = CommDlgExtendedError();
    if (dialog.hDevMode) GlobalFree(dialog.hDevMode);
    if (dialog.hDevNames) GlobalFree(dialog.hDevNames);
    return error ? HRESULT_FROM_WIN32(error) : S_OK;
  }
  DVTARGETDEVICE* target = nullptr;
  auto* names = dialog.hDevNames ? static_cast<const DEVNAMES*>(GlobalLock(dialog.hDevNames)) : nullptr;
  auto* mode = dialog.hDevMode ? static_cast<const DEVMODEW*>(GlobalLock(dialog.hDevMode)) : nullptr;
  if (names) {
    // The offsets in DEVNAMES count characters from the start of the block, not bytes, hence the
    // character pointer.
    const auto* text = reinterpret_cast<const char16_t*>(names);
    // Has to run while both blocks are locked. They are freed before the target is used, so the
    // target must carry its own copy of the names and the mode.
    target = CreateTargetDevice(text + names->wDriverOffset, text + names->wDeviceOffset,
                                text + names->wOutputOffset, mode);
  }
  if (mode) GlobalUnlock(dialog.hDevMode);
  if (names) GlobalUnlock(dialog.hDevNames);
  GlobalFree(dialog.hDevMode);
  GlobalFree(dialog.hDevNames);
  if (!target) return E_OUTOFMEMORY;
  SetInitialPageNum(1);
  LONG printed = 0, last = 0;
  hr = Print(dialog.Flags, &target, nullptr, nullptr, nullptr, 1, &printed, &last);
  CoTaskMemFree(target);
  return hr;
}

// Renders through PrintPages. If the user chooses to print from the preview, PrintDiagram starts
// afresh, reading the settings again and showing its dialog.
HRESULT CZDiagramView::PreviewDiagram() {
  if (!diagram_) return RaiseNoDiagram();
  PrintSettings settings;
  HRESULT hr = ReadPrintSettings(&settings);
  if (FAILED(hr)) return hr;
  Bstr name;
  diagram_->get_Name(name.Out());
  const std::u16string document(name.View());
  // The pages break as on the PDF file printer: at its resolution, on the view's paper.
  DEVMODEW mode = SettingsMode(settings);
  // The structure holds pointers to mode and document, and the callback holds this; all three have
  // to live until PrintPreview returns.
  PRINTPREVIEWW preview{GetActiveWindow(), &mode, document.c_str(),
                        [this](HDC dc) { return PrintPages(dc, RECT{}); }};
  bool print = false;
  hr = PrintPreview(preview, &print);
  if (FAILED(hr) || !print) return hr;
  return PrintDiagram();
}

HRESULT CZDiagramView::SetUpPage() {
  if (!diagram_) return RaiseNoDiagram();
  PrintSettings settings;
  HRESULT hr = ReadPrintSettings(&settings);
  if (FAILED(hr)) return hr;
  PAGESETUPDLGW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = GetActiveWindow();
  // Hundredths of a millimetre are the unit in which the margins are stored and which
  // PrintMarginPixels expects, so the dialog's rectangle is copied in and out without conversion.
  dialog.Flags = PSD_MARGINS | PSD_INHUNDREDTHSOFMILLIMETERS | PSD_SHOWHELP;
  dialog.rtMargin = settings.margins;
  dialog.hDevMode = SettingsBlock(settings);
  // On a cancel nothing is written, and the result is still S_OK.
  if (PageSetupDlgW(&dialog)) {
    settings.margins = dialog.rtMargin;
    if (dialog.hDevMode) {
      const auto* mode = static_cast<const DEVMODEW*>(GlobalLock(dialog.hDevMode));
      settings.orientation = mode->dmOrientation;
      settings.paper_size = mode->dmPaperSize;
      GlobalUnlock(dialog.hDevMode);
    }
    hr = WritePrintSettings(settings);
  }
  if (dialog.hDevMode) GlobalFree(dialog.hDevMode);
  if (dialog.hDevNames) GlobalFree(dialog.hDevNames);
  return FAILED(hr) ? hr : S_OK;
}

// Accepts whatever first page it is given without keeping it; PrintPages always numbers from 1.
HRESULT CZDiagramView::SetInitialPageNum(LONG) { return S_OK; }

// Either pointer may be null. The answer is fixed at one page and does not reflect how many sheets
// PrintPages produces.
HRESULT CZDiagramView::GetPageInfo(LONG* first_page, LONG* pages) {
  if (first_page) *first_page = 1;
  if (pages) *pages = 1;
  return S_OK;
}

// Creates a device context for the target, draws the control on it and deletes it again. Of the
// arguments only the target device and the two counters are used, so page sets and the continue
// callback have no effect.
HRESULT CZDiagramView::Print(DWORD, DVTARGETDEVICE** target_device, PAGESET**, STGMEDIUM*, IContinueCallback*,
                             LONG, LONG* pages_printed, LONG* last_page) {
  // The view reports its printout as one page set.
  if (pages_printed) *pages_printed = 0;
  if (last_page) *last_page = 0;
  if (!diagram_) return RaiseNoDiagram();
  HDC dc = CreateTargetDC(target_device ? *target_device : nullptr);
  if (!dc) return LastErrorResult();
  RECT bounds{};
  // Without a window the bounds stay empty.
  if (HWND window = ViewWindow()) GetClientRect(window, &bounds);
  // The printer aspect of the control's drawing, with its result.
  const HRESULT hr = OnDraw(dc, bounds, true);
  DeleteDC(dc);
  // The counters were set to 0 at the start, so a failed printout reports no pages.
  if (SUCCEEDED(hr)) {
    if (pages_printed) *pages_printed = 1;
    if (last_page) *last_page = 1;
  }
  return hr;
}

}  // namespace zelvo::zctldgm

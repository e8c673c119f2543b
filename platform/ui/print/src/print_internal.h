// What the printer contexts and the print dialogs share: printer settings read from and written
// to DEVMODEW blocks within their bounds, the paper table, and making a printer context.
#pragma once

#include <QPageSize>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/print.h"

namespace zelvo::ui {

/// Settings of one printer, as the dialogs and the contexts use them.
struct PrinterSettings {
  std::u16string device;  // empty: not named
  SHORT paper = DefaultPaperSize();
  SIZE custom{0, 0};  // tenths of a millimetre; used when both are set
  SHORT orientation = DMORIENT_PORTRAIT;
  SHORT copies = 1;
  int dpi = 0;  // 0: the printer's own (600 for the PDF printer)
};

/// Reads the fields of a DEVMODEW that lie within bytes (and within its dmSize) and that
/// dmFields marks; out-of-range values keep the defaults.
PrinterSettings ReadDevMode(const void* block, size_t bytes);
/// The whole structure for settings (dmFields: orientation, paper, copies, and the custom size
/// or the resolution when set).
DEVMODEW MakeDevMode(const PrinterSettings& settings);

/// The paper of the settings, in portrait.
QPageSize PageSizeOf(const PrinterSettings& settings);
/// The codes the dialogs offer, in order, and the name shown for one.
const std::vector<SHORT>& OfferedPapers();
std::u16string PaperName(SHORT paper);
/// The name a printer is shown by: the PDF file printer's in the interface's language, any other
/// as the printing system names it.
std::u16string PrinterDisplayName(const std::u16string& device);

/// A preview context with the paper, orientation and resolution of settings (CreatePreviewDC).
HDC CreatePreviewContext(const PrinterSettings& settings, int shown_page, SIZE image);

/// A printer context; null with ERROR_INVALID_PRINTER_NAME for an unknown printer.
HDC CreatePrinterContext(std::u16string_view device, std::u16string_view port,
                         const PrinterSettings& settings);

/// The PDF file the dialogs propose: the last one chosen in this process, else printout.pdf in
/// the home folder (the working folder without one).
std::u16string ProposedPdfPath();
void RememberPdfPath(const std::u16string& path);

/// Whether a PDF may be written at path: an absolute path in an existing folder, naming no
/// folder and nothing but a regular file when it exists. Never opens the path.
bool IsWritablePdfPath(std::u16string_view path);

inline std::u16string ToU16(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

}  // namespace zelvo::ui

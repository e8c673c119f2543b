// Printer settings: the paper table (codes to Qt's page sizes), DEVMODEW blocks read within
// their bounds, the printers Qt knows and the PDF file proposed.
#include <QDir>
#include <QPrinterInfo>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/sys/text.h"
#include "platform/sys/ui_language.h"
#include "platform/ui/draw/src/gdi_internal.h"
#include "platform/ui/print/src/print_internal.h"

namespace zelvo::ui {

namespace {

struct Paper {
  SHORT code;
  QPageSize::PageSizeId id;
  bool offered;  // listed in the dialogs (the small variants of a size are not)
};

constexpr Paper kPapers[] = {
    {DMPAPER_LETTER, QPageSize::Letter, true},
    {DMPAPER_LETTERSMALL, QPageSize::Letter, false},
    {DMPAPER_TABLOID, QPageSize::Tabloid, true},
    {DMPAPER_LEDGER, QPageSize::Ledger, true},
    {DMPAPER_LEGAL, QPageSize::Legal, true},
    {DMPAPER_STATEMENT, QPageSize::Statement, true},
    {DMPAPER_EXECUTIVE, QPageSize::Executive, true},
    {DMPAPER_A3, QPageSize::A3, true},
    {DMPAPER_A4, QPageSize::A4, true},
    {DMPAPER_A4SMALL, QPageSize::A4, false},
    {DMPAPER_A5, QPageSize::A5, true},
    {DMPAPER_B4, QPageSize::JisB4, true},
    {DMPAPER_B5, QPageSize::JisB5, true},
    {DMPAPER_FOLIO, QPageSize::FanFoldGermanLegal, true},  // 8.5 x 13 inches
    {DMPAPER_QUARTO, QPageSize::Quarto, true},
    {DMPAPER_10X14, QPageSize::Imperial10x14, true},
    {DMPAPER_11X17, QPageSize::Tabloid, false},
    {DMPAPER_NOTE, QPageSize::Note, false},
    {DMPAPER_ENV_9, QPageSize::Envelope9, true},
    {DMPAPER_ENV_10, QPageSize::Envelope10, true},
    {DMPAPER_ENV_11, QPageSize::Envelope11, true},
    {DMPAPER_ENV_12, QPageSize::Envelope12, true},
    {DMPAPER_ENV_14, QPageSize::Envelope14, true},
    {DMPAPER_CSHEET, QPageSize::AnsiC, true},
    {DMPAPER_DSHEET, QPageSize::AnsiD, true},
    {DMPAPER_ESHEET, QPageSize::AnsiE, true},
    {DMPAPER_ENV_DL, QPageSize::EnvelopeDL, true},
    {DMPAPER_ENV_C5, QPageSize::EnvelopeC5, true},
    {DMPAPER_ENV_C3, QPageSize::EnvelopeC3, true},
    {DMPAPER_ENV_C4, QPageSize::EnvelopeC4, true},
    {DMPAPER_ENV_C6, QPageSize::EnvelopeC6, true},
    {DMPAPER_ENV_C65, QPageSize::EnvelopeC65, true},
    {DMPAPER_ENV_B4, QPageSize::EnvelopeB4, true},
    {DMPAPER_ENV_B5, QPageSize::EnvelopeB5, true},
    {DMPAPER_ENV_B6, QPageSize::EnvelopeB6, true},
    {DMPAPER_ENV_ITALY, QPageSize::EnvelopeItalian, true},
    {DMPAPER_ENV_MONARCH, QPageSize::EnvelopeMonarch, true},
    {DMPAPER_ENV_PERSONAL, QPageSize::EnvelopePersonal, true},
    {DMPAPER_FANFOLD_US, QPageSize::FanFoldUS, true},
    {DMPAPER_FANFOLD_STD_GERMAN, QPageSize::FanFoldGerman, true},
    {DMPAPER_FANFOLD_LGL_GERMAN, QPageSize::FanFoldGermanLegal, false},
    {DMPAPER_A2, QPageSize::A2, true},
    {DMPAPER_A6, QPageSize::A6, true},
};

const Paper* FindPaper(SHORT code) {
  for (const Paper& paper : kPapers)
    if (paper.code == code) return &paper;
  return nullptr;
}

// Custom sizes from 1 mm up (SHORT keeps them below 3.3 m).
constexpr SHORT kSmallestCustom = 10;

// A field of the structure is there when the block and dmSize both reach its end.
template <typename Field>
bool Holds(size_t available, size_t offset) {
  return offset + sizeof(Field) <= available;
}

std::mutex g_pdf_path_mutex;
std::u16string g_pdf_path;

}  // namespace

PrinterSettings ReadDevMode(const void* block, size_t bytes) {
  PrinterSettings settings;
  if (!block || bytes < offsetof(DEVMODEW, dmFields) + sizeof(DWORD)) return settings;
  DEVMODEW dm{};
  std::memcpy(&dm, block, bytes < sizeof dm ? bytes : sizeof dm);
  size_t available = bytes < sizeof dm ? bytes : sizeof dm;
  if (dm.dmSize < available) available = dm.dmSize;
  // The name: up to its null, within the array.
  size_t name_length = 0;
  while (name_length < CCHDEVICENAME && dm.dmDeviceName[name_length]) ++name_length;
  settings.device.assign(dm.dmDeviceName, name_length);
  const DWORD fields = dm.dmFields;
  if ((fields & DM_ORIENTATION) && Holds<SHORT>(available, offsetof(DEVMODEW, dmOrientation)) &&
      (dm.dmOrientation == DMORIENT_PORTRAIT || dm.dmOrientation == DMORIENT_LANDSCAPE))
    settings.orientation = dm.dmOrientation;
  if ((fields & DM_PAPERSIZE) && Holds<SHORT>(available, offsetof(DEVMODEW, dmPaperSize)) &&
      FindPaper(dm.dmPaperSize))
    settings.paper = dm.dmPaperSize;
  if ((fields & DM_PAPERWIDTH) && (fields & DM_PAPERLENGTH) &&
      Holds<SHORT>(available, offsetof(DEVMODEW, dmPaperWidth)) && dm.dmPaperWidth >= kSmallestCustom &&
      dm.dmPaperLength >= kSmallestCustom) {
    settings.custom = {dm.dmPaperWidth, dm.dmPaperLength};
    settings.paper = DMPAPER_USER;
  }
  if ((fields & DM_COPIES) && Holds<SHORT>(available, offsetof(DEVMODEW, dmCopies)) && dm.dmCopies >= 1 &&
      dm.dmCopies <= 999)
    settings.copies = dm.dmCopies;
  if ((fields & DM_PRINTQUALITY) && Holds<SHORT>(available, offsetof(DEVMODEW, dmPrintQuality)) &&
      dm.dmPrintQuality >= 72 && dm.dmPrintQuality <= 4800)
    settings.dpi = dm.dmPrintQuality;
  return settings;
}

DEVMODEW MakeDevMode(const PrinterSettings& settings) {
  DEVMODEW dm{};
  size_t length = settings.device.size() < CCHDEVICENAME ? settings.device.size() : CCHDEVICENAME - 1;
  std::memcpy(dm.dmDeviceName, settings.device.data(), length * sizeof(WCHAR));
  dm.dmSpecVersion = DM_SPECVERSION;
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES;
  dm.dmOrientation = settings.orientation;
  dm.dmPaperSize = settings.paper;
  dm.dmCopies = settings.copies;
  dm.dmScale = 100;
  if (settings.paper == DMPAPER_USER) {
    dm.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
    dm.dmPaperWidth = static_cast<SHORT>(settings.custom.cx);
    dm.dmPaperLength = static_cast<SHORT>(settings.custom.cy);
  }
  if (settings.dpi > 0) {
    dm.dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
    dm.dmPrintQuality = static_cast<SHORT>(settings.dpi);
    dm.dmYResolution = static_cast<SHORT>(settings.dpi);
  }
  return dm;
}

QPageSize PageSizeOf(const PrinterSettings& settings) {
  if (settings.paper == DMPAPER_USER && settings.custom.cx >= kSmallestCustom &&
      settings.custom.cy >= kSmallestCustom) {
    return QPageSize(QSizeF(settings.custom.cx / 10.0, settings.custom.cy / 10.0), QPageSize::Millimeter,
                     QString(), QPageSize::ExactMatch);
  }
  const Paper* paper = FindPaper(settings.paper);
  return QPageSize(paper ? paper->id : QPageSize::Letter);
}

const std::vector<SHORT>& OfferedPapers() {
  static const std::vector<SHORT> codes = [] {
    std::vector<SHORT> list;
    for (const Paper& paper : kPapers)
      if (paper.offered) list.push_back(paper.code);
    return list;
  }();
  return codes;
}

std::u16string PaperName(SHORT code) {
  const Paper* paper = FindPaper(code);
  if (!paper) return UiText{u"Custom", u"Personalizado"}.Get();
  return ToU16(QPageSize::name(paper->id));
}

std::u16string ProposedPdfPath() {
  std::lock_guard lock(g_pdf_path_mutex);
  if (!g_pdf_path.empty()) return g_pdf_path;
  const char* home = std::getenv("HOME");
  std::error_code error;
  std::filesystem::path folder = home && *home && std::filesystem::is_directory(home, error)
                                     ? std::filesystem::path(home)
                                     : std::filesystem::current_path(error);
  return Utf8ToUtf16((folder / "printout.pdf").string());
}

void RememberPdfPath(const std::u16string& path) {
  std::lock_guard lock(g_pdf_path_mutex);
  g_pdf_path = path;
}

bool IsWritablePdfPath(std::u16string_view text) {
  if (text.empty() || text.size() > 4096) return false;
  const std::filesystem::path path(Utf16ToUtf8(text));
  if (!path.is_absolute() || !path.has_filename()) return false;
  std::error_code error;
  if (!std::filesystem::is_directory(path.parent_path(), error)) return false;
  const std::filesystem::file_type kind = std::filesystem::status(path, error).type();
  return kind == std::filesystem::file_type::not_found || kind == std::filesystem::file_type::regular;
}

}  // namespace zelvo::ui

using namespace zelvo::ui;

BOOL GetPaperSize(SHORT code, SIZE* tenths_of_mm) {
  const Paper* paper = FindPaper(code);
  if (!paper || !tenths_of_mm) return FALSE;
  const QSizeF size = QPageSize(paper->id).size(QPageSize::Millimeter);
  *tenths_of_mm = {static_cast<LONG>(size.width() * 10 + 0.5), static_cast<LONG>(size.height() * 10 + 0.5)};
  return TRUE;
}

std::vector<std::u16string> PrinterNames() {
  EnsureGuiApplication();
  std::vector<std::u16string> names{kPdfPrinterName};
  for (const QString& name : QPrinterInfo::availablePrinterNames()) {
    std::u16string text = ToU16(name);
    if (text != kPdfPrinterName) names.push_back(std::move(text));
  }
  return names;
}

std::u16string DefaultPrinterName() {
  EnsureGuiApplication();
  const QString name = QPrinterInfo::defaultPrinterName();
  return name.isEmpty() ? std::u16string(kPdfPrinterName) : ToU16(name);
}

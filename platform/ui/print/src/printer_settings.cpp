// Printer settings: the paper table (codes to Qt's page sizes), DEVMODEW blocks read within
// their bounds, the printers Qt knows and the PDF file proposed.
#include <QDir>
#include <QPrinterInfo>
#include <clocale>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <langinfo.h>
#include <locale.h>
#include <mutex>

#include "platform/sys/text.h"
#include "platform/sys/ui_language.h"
#include "platform/ui/draw/src/gdi_internal.h"
#include "platform/ui/print/src/print_internal.h"

namespace zelvo::ui {

namespace {

// One row of kPapers, found by its code. Codes can share a Qt size, so an id does not lead back to
// one code: DMPAPER_TABLOID and DMPAPER_11X17 both give Tabloid.
struct Paper {
  SHORT code;
  QPageSize::PageSizeId id;
  bool offered;  // listed in the dialogs (the small variants of a size are not)
  // The name a Spanish interface shows; null where Qt's own name is the same in Spanish (the ISO
  // sizes) or the size is not offered.
  const char16_t* spanish = nullptr;
};

// The order of the rows is the order the dialogs list the papers in. DMPAPER_USER has no row, so
// FindPaper answers null for it and its size has to come from PrinterSettings::custom.
constexpr Paper kPapers[] = {
    {DMPAPER_LETTER, QPageSize::Letter, true, u"Carta"},
    {DMPAPER_LETTERSMALL, QPageSize::Letter, false},
    {DMPAPER_TABLOID, QPageSize::Tabloid, true, u"Tabloide"},
    {DMPAPER_LEDGER, QPageSize::Ledger, true, u"Doble carta"},
    {DMPAPER_LEGAL, QPageSize::Legal, true, u"Oficio"},
    {DMPAPER_STATEMENT, QPageSize::Statement, true, u"Media carta"},
    {DMPAPER_EXECUTIVE, QPageSize::Executive, true, u"Ejecutivo"},
    {DMPAPER_A3, QPageSize::A3, true},
    {DMPAPER_A4, QPageSize::A4, true},
    {DMPAPER_A4SMALL, QPageSize::A4, false},
    {DMPAPER_A5, QPageSize::A5, true},
    {DMPAPER_B4, QPageSize::JisB4, true, u"B4 (JIS)"},
    {DMPAPER_B5, QPageSize::JisB5, true, u"B5 (JIS)"},
    {DMPAPER_FOLIO, QPageSize::FanFoldGermanLegal, true, u"Folio"},  // 8.5 x 13 inches
    {DMPAPER_QUARTO, QPageSize::Quarto, true, u"Cuarto"},
    {DMPAPER_10X14, QPageSize::Imperial10x14, true, u"10 x 14 pulgadas"},
    {DMPAPER_11X17, QPageSize::Tabloid, false},
    {DMPAPER_NOTE, QPageSize::Note, false},
    {DMPAPER_ENV_9, QPageSize::Envelope9, true, u"Sobre n.º 9"},
    {DMPAPER_ENV_10, QPageSize::Envelope10, true, u"Sobre n.º 10"},
    {DMPAPER_ENV_11, QPageSize::Envelope11, true, u"Sobre n.º 11"},
    {DMPAPER_ENV_12, QPageSize::Envelope12, true, u"Sobre n.º 12"},
    {DMPAPER_ENV_14, QPageSize::Envelope14, true, u"Sobre n.º 14"},
    {DMPAPER_CSHEET, QPageSize::AnsiC, true},
    {DMPAPER_DSHEET, QPageSize::AnsiD, true},
    {DMPAPER_ESHEET, QPageSize::AnsiE, true},
    {DMPAPER_ENV_DL, QPageSize::EnvelopeDL, true, u"Sobre DL"},
    {DMPAPER_ENV_C5, QPageSize::EnvelopeC5, true, u"Sobre C5"},
    {DMPAPER_ENV_C3, QPageSize::EnvelopeC3, true, u"Sobre C3"},
    {DMPAPER_ENV_C4, QPageSize::EnvelopeC4, true, u"Sobre C4"},
    {DMPAPER_ENV_C6, QPageSize::EnvelopeC6, true, u"Sobre C6"},
    {DMPAPER_ENV_C65, QPageSize::EnvelopeC65, true, u"Sobre C6/C5"},
    {DMPAPER_ENV_B4, QPageSize::EnvelopeB4, true, u"Sobre B4"},
    {DMPAPER_ENV_B5, QPageSize::EnvelopeB5, true, u"Sobre B5"},
    {DMPAPER_ENV_B6, QPageSize::EnvelopeB6, true, u"Sobre B6"},
    {DMPAPER_ENV_ITALY, QPageSize::EnvelopeItalian, true, u"Sobre Italia"},
    {DMPAPER_ENV_MONARCH, QPageSize::EnvelopeMonarch, true, u"Sobre Monarch"},
    {DMPAPER_ENV_PERSONAL, QPageSize::EnvelopePersonal, true, u"Sobre 6 3/4"},
    {DMPAPER_FANFOLD_US, QPageSize::FanFoldUS, true, u"Papel continuo EE. UU."},
    {DMPAPER_FANFOLD_STD_GERMAN, QPageSize::FanFoldGerman, true, u"Papel continuo alemán"},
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
  // A field that ends exactly at available counts: a SHORT at offset 76 needs 78 bytes, and with
  // 77 it is ignored.
  return offset + sizeof(Field) <= available;
}

std::mutex g_pdf_path_mutex;
// Guarded by the mutex above; empty until a path is remembered.
std::u16string g_pdf_path;

}  // namespace

PrinterSettings ReadDevMode(const void* block, size_t bytes) {
  PrinterSettings settings;
  // Without dmFields no other field can be told set from unset, so a shorter block gives the
  // defaults.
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
  // A code missing from the table keeps the default paper. DMPAPER_USER is one of these; it is
  // accepted further down, together with its two sizes.
  if ((fields & DM_PAPERSIZE) && Holds<SHORT>(available, offsetof(DEVMODEW, dmPaperSize)) &&
      FindPaper(dm.dmPaperSize))
    settings.paper = dm.dmPaperSize;
  // dmPaperLength lies before dmPaperWidth in the structure, so testing the width's end covers
  // both. A custom size replaces a paper code taken above.
  if ((fields & DM_PAPERWIDTH) && (fields & DM_PAPERLENGTH) &&
      Holds<SHORT>(available, offsetof(DEVMODEW, dmPaperWidth)) && dm.dmPaperWidth >= kSmallestCustom &&
      dm.dmPaperLength >= kSmallestCustom) {
    settings.custom = {dm.dmPaperWidth, dm.dmPaperLength};
    settings.paper = DMPAPER_USER;
  }
  if ((fields & DM_COPIES) && Holds<SHORT>(available, offsetof(DEVMODEW, dmCopies)) && dm.dmCopies >= 1 &&
      dm.dmCopies <= 999)
    settings.copies = dm.dmCopies;
  // Negative qualities such as DMRES_HIGH name no resolution; they fall outside the range and
  // leave dpi at 0.
  if ((fields & DM_PRINTQUALITY) && Holds<SHORT>(available, offsetof(DEVMODEW, dmPrintQuality)) &&
      dm.dmPrintQuality >= 72 && dm.dmPrintQuality <= 4800)
    settings.dpi = dm.dmPrintQuality;
  return settings;
}

DEVMODEW MakeDevMode(const PrinterSettings& settings) {
  DEVMODEW dm{};
  // The structure starts zeroed, so stopping one short of CCHDEVICENAME leaves a null at the end:
  // of a 40-character name the first 31 remain.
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
  // With dpi 0 the resolution stays unmarked in dmFields, so ReadDevMode gives back 0, the
  // printer's own.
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
    // Tenths become millimetres: 2100 x 2970 gives 210.0 x 297.0. ExactMatch keeps Qt from
    // snapping a near size to a standard paper.
    return QPageSize(QSizeF(settings.custom.cx / 10.0, settings.custom.cy / 10.0), QPageSize::Millimeter,
                     QString(), QPageSize::ExactMatch);
  }
  const Paper* paper = FindPaper(settings.paper);
  // Reached by unknown codes and by DMPAPER_USER without a usable size.
  if (!paper) paper = FindPaper(DefaultPaperSize());
  return QPageSize(paper ? paper->id : QPageSize::A4);
}

const std::vector<SHORT>& OfferedPapers() {
  // Built at the first call and kept until the process ends, so callers may hold the reference.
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
  // A null spanish falls through to Qt's name, which is also what other languages get.
  if (paper->spanish && IsSpanish(GetThreadUILanguage())) return paper->spanish;
  return ToU16(QPageSize::name(paper->id));
}

std::u16string ProposedPdfPath() {
  std::lock_guard lock(g_pdf_path_mutex);
  if (!g_pdf_path.empty()) return g_pdf_path;
  const char* home = std::getenv("HOME");
  std::error_code error;
  // HOME counts only if it names an existing folder. If the working folder cannot be read either,
  // the result is the bare file name, which IsWritablePdfPath refuses as not absolute.
  std::filesystem::path folder = home && *home && std::filesystem::is_directory(home, error)
                                     ? std::filesystem::path(home)
                                     : std::filesystem::current_path(error);
  return Utf8ToUtf16((folder / "printout.pdf").string());
}

// An empty path brings back the default proposal.
void RememberPdfPath(const std::u16string& path) {
  std::lock_guard lock(g_pdf_path_mutex);
  g_pdf_path = path;
}

bool IsWritablePdfPath(std::u16string_view text) {
  if (text.empty() || text.size() > 4096) return false;
  const std::filesystem::path path(Utf16ToUtf8(text));
  // A path ending in a slash, such as "/tmp/", has no file name and is refused here.
  if (!path.is_absolute() || !path.has_filename()) return false;
  std::error_code error;
  if (!std::filesystem::is_directory(path.parent_path(), error)) return false;
  // status follows links, so a link to a pipe or device is refused like its target. A status that
  // cannot be read is neither of the two accepted kinds and gives false. Permissions are not
  // looked at; a file that cannot be opened shows up in StartPage.
  const std::filesystem::file_type kind = std::filesystem::status(path, error).type();
  return kind == std::filesystem::file_type::not_found || kind == std::filesystem::file_type::regular;
}

}  // namespace zelvo::ui

using namespace zelvo::ui;

BOOL GetPaperSize(SHORT code, SIZE* tenths_of_mm) {
  const Paper* paper = FindPaper(code);
  if (!paper || !tenths_of_mm) return FALSE;
  // Qt gives millimetres with a fraction. Adding 0.5 before the cast rounds to the nearest tenth,
  // so Letter's 215.9 mm gives 2159 even if the product falls just below it.
  const QSizeF size = QPageSize(paper->id).size(QPageSize::Millimeter);
  *tenths_of_mm = {static_cast<LONG>(size.width() * 10 + 0.5), static_cast<LONG>(size.height() * 10 + 0.5)};
  return TRUE;
}

// Runs whenever a PrinterSettings is made with its default paper, so it follows the environment of
// that moment. Sizes other than Letter's 279 x 216 mm give A4, as does a locale that cannot be
// loaded.
SHORT DefaultPaperSize() {
  // The environment's LC_PAPER (LC_ALL, LC_PAPER, LANG), whatever locale the program set for
  // itself; glibc gives the paper's height and width in millimetres.
  locale_t paper_locale = newlocale(LC_PAPER_MASK, "", static_cast<locale_t>(0));
  if (!paper_locale) return DMPAPER_A4;
  // glibc returns these numbers in the pointer itself, so it is cast and must not be read through.
  // Both are fetched before the locale is freed.
  const auto height = static_cast<unsigned>(reinterpret_cast<uintptr_t>(nl_langinfo_l(_NL_PAPER_HEIGHT, paper_locale)));
  const auto width = static_cast<unsigned>(reinterpret_cast<uintptr_t>(nl_langinfo_l(_NL_PAPER_WIDTH, paper_locale)));
  freelocale(paper_locale);
  return height == 279 && width == 216 ? DMPAPER_LETTER : DMPAPER_A4;
}

// For display alone: CreatePrinterContext compares with kPdfPrinterName, so the translated name
// must not be passed back as a device.
std::u16string zelvo::ui::PrinterDisplayName(const std::u16string& device) {
  if (device == kPdfPrinterName) return UiText{kPdfPrinterName, u"Archivo PDF"}.Get();
  return device;
}

std::vector<std::u16string> PrinterNames() {
  EnsureGuiApplication();
  std::vector<std::u16string> names{kPdfPrinterName};
  for (const QString& name : QPrinterInfo::availablePrinterNames()) {
    std::u16string text = ToU16(name);
    // CreatePrinterContext takes this name for the PDF printer, so a system printer of the same
    // name could not be reached through the list. The PDF entry comes first, and the list is not
    // empty even without printers.
    if (text != kPdfPrinterName) names.push_back(std::move(text));
  }
  return names;
}

std::u16string DefaultPrinterName() {
  EnsureGuiApplication();
  const QString name = QPrinterInfo::defaultPrinterName();
  // Without a system default the PDF printer stands in, so the result can be handed to
  // CreatePrinterContext.
  return name.isEmpty() ? std::u16string(kPdfPrinterName) : ToU16(name);
}

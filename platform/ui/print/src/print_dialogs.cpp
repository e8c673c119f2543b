// The print and page setup dialogs: dialogs of our own over the layer's templates, answering
// printer settings and names in global memory blocks (see print.h).
#include <QSizeF>
#include <QString>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sys/text.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/common_dialogs/src/common_dialogs_internal.h"
#include "platform/ui/controls.h"
#include "platform/ui/print/src/print_internal.h"
#include "platform/ui/window/src/ui_texts.h"

namespace zelvo::ui {

namespace {

constexpr UiText kPrintCaption{u"Print", u"Imprimir"};
constexpr UiText kPageSetupCaption{u"Page Setup", u"Configurar página"};
constexpr UiText kPortrait{u"P&ortrait", u"&Vertical"};

// ReadStart failures are reported as the lock code and WriteResults failures as the allocation
// code, whichever step inside them failed.
constexpr DWORD CDERR_MEMALLOCFAILURE = 0x0009;
constexpr DWORD CDERR_MEMLOCKFAILURE = 0x000A;
constexpr int kHelpButton = 0x040E;
// The warning in AcceptPrint spells this limit out as text, so both change together. It also keeps
// the count within the SHORT it is cast to.
constexpr int kMaxCopies = 999;

// ---------------------------------------------------------------------------------------------
// What the caller hands in and gets back.

// Holds a lock on a block for as long as it lives.
class BlockLock {
 public:
  // A null block skips GlobalLock, so get() answers null both for no block and for a lock that
  // failed. Callers test get() before they touch the memory.
  explicit BlockLock(HGLOBAL block) : block_(block), memory_(block ? GlobalLock(block) : nullptr) {}
  ~BlockLock() {
    if (memory_) GlobalUnlock(block_);
  }
  // A copy would unlock the same block a second time when it is destroyed.
  BlockLock(const BlockLock&) = delete;
  BlockLock& operator=(const BlockLock&) = delete;
  void* get() const { return memory_; }
  // This is the size of the whole block in bytes, and 0 without a lock, so a size test also
  // refuses a block that could not be locked.
  size_t size() const { return memory_ ? GlobalSize(block_) : 0; }

 private:
  HGLOBAL block_;
  void* memory_;
};

// The port carries the output path while the device is kPdfPrinterName, and is empty for other
// printers. ReadStart and AcceptPrint both keep to this rule.
struct Names {
  std::u16string device;
  std::u16string port;
};

// The text at a character offset of a DEVNAMES block, up to its null within the block.
bool NameIn(const WCHAR* chars, size_t count, size_t offset, std::u16string* text) {
  // Offsets count WCHARs from the start of the block, not bytes. The header is four WORDs, so
  // offsets 0 to 3 would point into it and are refused, as is one at or past the end.
  if (offset < sizeof(DEVNAMES) / sizeof(WCHAR) || offset >= count) return false;
  size_t end = offset;
  while (end < count && chars[end]) ++end;
  // No null was found before the end of the block, so the text is refused instead of cut. On false
  // the caller's string is left as it was.
  if (end == count) return false;
  text->assign(chars + offset, end - offset);
  return true;
}

// What the caller's blocks give to start from; false when a block cannot be read.
bool ReadStart(HGLOBAL dev_mode, HGLOBAL dev_names, PrinterSettings* settings, Names* names) {
  // Without a DEVMODE block the settings keep the defaults they were built with.
  if (dev_mode) {
    BlockLock lock(dev_mode);
    if (!lock.get()) return false;
    *settings = ReadDevMode(lock.get(), lock.size());
  }
  // The device named in the DEVMODE is the first candidate. A readable name in the DEVNAMES block
  // replaces it below.
  names->device = settings->device;
  if (dev_names) {
    BlockLock lock(dev_names);
    if (!lock.get()) return false;
    const size_t count = lock.size() / sizeof(WCHAR);
    // A block too small for its header is passed over, not treated as an error, and the name from
    // the DEVMODE stands.
    if (lock.size() >= sizeof(DEVNAMES)) {
      DEVNAMES header;
      std::memcpy(&header, lock.get(), sizeof header);
      const auto* chars = static_cast<const WCHAR*>(lock.get());
      std::u16string device, port;
      // The two names are taken separately: a bad device offset keeps the earlier name while a
      // good port offset still counts. NameIn copies the text, so it outlives the lock.
      if (NameIn(chars, count, header.wDeviceOffset, &device)) names->device = device;
      if (NameIn(chars, count, header.wOutputOffset, &port)) names->port = port;
    }
  }
  // A printer that is not there gives way to the default one.
  const std::vector<std::u16string> printers = PrinterNames();
  // The comparison is exact, so a name that differs in case counts as unknown.
  bool known = false;
  for (const std::u16string& name : printers) known = known || name == names->device;
  if (!known) {
    names->device = DefaultPrinterName();
    // The port belonged to the printer that was not found and must not pass to the default one.
    names->port.clear();
  }
  // This has to follow the fallback above: the default may itself be the PDF printer, whose port
  // has just been cleared and now needs a proposed path.
  if (names->device == kPdfPrinterName && !IsWritablePdfPath(names->port)) names->port = ProposedPdfPath();
  if (names->device != kPdfPrinterName) names->port.clear();
  return true;
}

// Writes bytes into the caller's block (grown when too small) or a new one.
bool WriteBlock(HGLOBAL* block, const void* bytes, size_t size) {
  // A block that is already large enough is reused without shrinking, so bytes past the written
  // size keep their old content.
  if (*block && GlobalSize(*block) < size) {
    if (!GlobalReAlloc(*block, size, GMEM_MOVEABLE)) return false;
  }
  // The new handle goes straight into the caller's variable, so it stays with the caller even if
  // the lock below fails.
  if (!*block) {
    *block = GlobalAlloc(GHND, size);
    if (!*block) return false;
  }
  BlockLock lock(*block);
  if (!lock.get()) return false;
  std::memcpy(lock.get(), bytes, size);
  return true;
}

// Puts the same device name into both blocks, so the DEVMODE and the DEVNAMES agree. The DEVMODE
// goes first; a failure with the names can therefore leave it already updated.
bool WriteResults(HGLOBAL* dev_mode, HGLOBAL* dev_names, const PrinterSettings& settings,
                  const Names& names) {
  PrinterSettings chosen = settings;
  // The settings may still hold the device read from the incoming DEVMODE, while names has the one
  // finally chosen.
  chosen.device = names.device;
  const DEVMODEW dm = MakeDevMode(chosen);
  if (!WriteBlock(dev_mode, &dm, sizeof dm)) return false;
  const std::u16string texts[3] = {kPrintDriverName, names.device, names.port};
  // The vector starts as zeroed room for the header, four WCHARs. The header is copied in last,
  // once the offsets are known.
  std::vector<WCHAR> block(sizeof(DEVNAMES) / sizeof(WCHAR));
  WORD offsets[3];
  for (int i = 0; i < 3; ++i) {
    // The offset is taken before the text is added. With a driver name of 3 characters and a
    // device name of 5, the offsets are 4, 8 and 14, as the nulls stand at 7 and 13.
    offsets[i] = static_cast<WORD>(block.size());
    block.insert(block.end(), texts[i].begin(), texts[i].end());
    block.push_back(u'\0');
  }
  // The casts above may already have cut an offset, but an offset is always below the final size.
  // This test therefore stops a cut value before it reaches the header.
  if (block.size() > 0xFFFF) return false;
  const DEVNAMES header{offsets[0], offsets[1], offsets[2],
                        static_cast<WORD>(names.device == DefaultPrinterName() ? DN_DEFAULTPRN : 0)};
  std::memcpy(block.data(), &header, sizeof header);
  return WriteBlock(dev_names, block.data(), block.size() * sizeof(WCHAR));
}

// ---------------------------------------------------------------------------------------------
// Controls shared by both dialogs: the paper list and the orientation.

void FillPapers(HWND dialog, int combo, const PrinterSettings& settings) {
  // A custom size is added to the list only when the settings already use one, in front, so that
  // accepting the dialog unchanged does not replace it.
  std::vector<SHORT> papers = OfferedPapers();
  if (settings.paper == DMPAPER_USER) papers.insert(papers.begin(), DMPAPER_USER);
  // If the paper of the settings is not offered, the first entry is selected, and ReadPaper then
  // takes that one on OK.
  int selected = 0;
  for (size_t i = 0; i < papers.size(); ++i) {
    const std::u16string name = PaperName(papers[i]);
    LRESULT index =
        SendDlgItemMessageW(dialog, combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    // The paper code travels as item data, so ReadPaper gets it back without looking at the
    // translated name.
    SendDlgItemMessageW(dialog, combo, CB_SETITEMDATA, static_cast<WPARAM>(index), papers[i]);
    // The position in the vector serves as the list index. That holds because the combo style
    // kCombo does not sort.
    if (papers[i] == settings.paper) selected = static_cast<int>(i);
  }
  SendDlgItemMessageW(dialog, combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

// The paper and orientation shown, into settings (a custom size stays while it is chosen).
void ReadPaper(HWND dialog, int combo, int landscape, PrinterSettings* settings) {
  // With nothing selected the answer is negative, and the paper in settings stays as it is.
  LRESULT index = SendDlgItemMessageW(dialog, combo, CB_GETCURSEL, 0, 0);
  if (index >= 0) {
    LRESULT code = SendDlgItemMessageW(dialog, combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
    // The range test drops an error answer, which is negative, and keeps the cast to SHORT from
    // losing bits.
    if (code > 0 && code <= DMPAPER_USER) settings->paper = static_cast<SHORT>(code);
  }
  settings->orientation =
      IsDlgButtonChecked(dialog, landscape) == BST_CHECKED ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
}

void Warn(HWND dialog, const char16_t* text, const char16_t* caption) {
  MessageBoxW(dialog, text, caption, MB_OK | MB_ICONWARNING);
}

// ---------------------------------------------------------------------------------------------
// Print.

struct PrintState {
  // The dialog code only reads the caller's structure through this pointer. PrintDlgW writes the
  // results there after OK, so Cancel leaves the structure as it was.
  PRINTDLGW* pd = nullptr;
  PrinterSettings settings;
  Names names;
  // The combo is filled in this order, and its index is used directly as an index here, so the
  // list must not change while the dialog is open.
  std::vector<std::u16string> printers;
  // One of PD_ALLPAGES, PD_SELECTION and PD_PAGENUMS. PD_ALLPAGES is zero, so it is expressed by
  // the absence of the other two flags.
  DWORD range = PD_ALLPAGES;
  WORD from = 0;
  WORD to = 0;
};

// The file edit can be used only while the PDF printer is selected. It reads the combo's current
// selection, so it must run after that selection is set.
void ShowFileFor(HWND dialog, const PrintState& state) {
  LRESULT index = SendDlgItemMessageW(dialog, kPrintPrinterCombo, CB_GETCURSEL, 0, 0);
  const bool pdf = index >= 0 && state.printers[static_cast<size_t>(index)] == kPdfPrinterName;
  EnableWindow(GetDlgItem(dialog, kPrintFileEdit), pdf);
}

// A number typed into an edit, within low..high.
bool NumberIn(HWND dialog, int id, UINT low, UINT high, UINT* value) {
  // GetDlgItemInt answers 0 for text that is not a number, and ok tells this apart from a typed 0.
  // The last argument, FALSE, asks for an unsigned number, so a minus sign fails too.
  BOOL ok = FALSE;
  *value = GetDlgItemInt(dialog, id, &ok, FALSE);
  return ok && *value >= low && *value <= high;
}

// Checks printer, file, copies and pages in that order and stops at the first problem with a
// warning and false. Results are kept in locals and copied to state at the end, so a refused
// attempt changes nothing there.
bool AcceptPrint(HWND dialog, PrintState& state) {
  const PRINTDLGW& pd = *state.pd;
  LRESULT index = SendDlgItemMessageW(dialog, kPrintPrinterCombo, CB_GETCURSEL, 0, 0);
  if (index < 0 || static_cast<size_t>(index) >= state.printers.size()) {
    Warn(dialog, UiText{u"Choose a printer.", u"Elija una impresora."}.Get(), kPrintCaption.Get());
    return false;
  }
  Names names{state.printers[static_cast<size_t>(index)], {}};
  if (names.device == kPdfPrinterName) {
    std::u16string file = DialogItemText(dialog, kPrintFileEdit);
    std::filesystem::path path(Utf16ToUtf8(file));
    // A relative name is resolved against the current directory, so later use does not depend on
    // it: "docs/../a.pdf" typed while in /work becomes "/work/a.pdf". The error_code overload
    // reports a failure without throwing.
    if (!file.empty() && path.is_relative()) {
      std::error_code error;
      path = std::filesystem::absolute(path, error).lexically_normal();
      file = Utf8ToUtf16(path.string());
    }
    if (!IsWritablePdfPath(file)) {
      Warn(dialog,
           UiText{u"Type the name of a PDF file in an existing folder.",
                  u"Escriba el nombre de un archivo PDF en una carpeta existente."}
               .Get(),
           kPrintCaption.Get());
      return false;
    }
    // For the PDF printer the port is the file to write.
    names.port = file;
  }
  UINT copies = 0;
  if (!NumberIn(dialog, kPrintCopiesEdit, 1, kMaxCopies, &copies)) {
    Warn(dialog,
         UiText{u"The number of copies must be from 1 to 999.",
                u"El número de copias debe estar entre 1 y 999."}
             .Get(),
         kPrintCaption.Get());
    return false;
  }
  DWORD range = PD_ALLPAGES;
  // These start from the caller's numbers and are replaced only for a page range. PrintDlgW
  // ignores them for the other choices.
  UINT from = pd.nFromPage;
  UINT to = pd.nToPage;
  if (IsDlgButtonChecked(dialog, kPrintSelectionRadio) == BST_CHECKED) range = PD_SELECTION;
  if (IsDlgButtonChecked(dialog, kPrintPagesRadio) == BST_CHECKED) {
    range = PD_PAGENUMS;
    const UINT low = pd.nMinPage;
    const UINT high = pd.nMaxPage;
    // The first number, once checked, is the lower limit for the second, so the order of the two
    // calls matters. With pages 1 to 10 and a first page of 4, a last page of 3 is refused and 4
    // to 10 are accepted.
    if (!NumberIn(dialog, kPrintFromEdit, low, high, &from) ||
        !NumberIn(dialog, kPrintToEdit, from, high, &to)) {
      const bool spanish = IsSpanish(GetThreadUILanguage());
      std::u16string text =
          (spanish ? u"Escriba números de página entre " : u"Enter page numbers from ") +
          Utf8ToUtf16(std::to_string(low)) + (spanish ? u" y " : u" to ") +
          Utf8ToUtf16(std::to_string(high)) +
          (spanish ? u", el primero no mayor que el último." : u", the first not above the last.");
      Warn(dialog, text.c_str(), kPrintCaption.Get());
      return false;
    }
  }
  // Nothing below can refuse the input any more, so state is filled in one go. The casts lose
  // nothing: copies is at most 999, and the page numbers are bounded by WORD fields of the caller.
  ReadPaper(dialog, kPrintPaperCombo, kPrintLandscapeRadio, &state.settings);
  state.settings.copies = static_cast<SHORT>(copies);
  state.names = names;
  state.range = range;
  state.from = static_cast<WORD>(from);
  state.to = static_cast<WORD>(to);
  return true;
}

// Fills the controls from the PrintState on WM_INITDIALOG and afterwards reacts to WM_COMMAND
// alone. Typed values stay in the controls until OK, when AcceptPrint reads them.
INT_PTR PrintDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    // RunDialog passes the state as the dialog's parameter, which arrives here in lparam. Later
    // messages carry no such pointer and fetch it with StateOf.
    PrintState* state = StartState<PrintState>(dialog, lparam);
    const PRINTDLGW& pd = *state->pd;
    // The first printer is selected if the starting device is not in the list.
    int selected = 0;
    for (size_t i = 0; i < state->printers.size(); ++i) {
      const std::u16string shown = PrinterDisplayName(state->printers[i]);
      SendDlgItemMessageW(dialog, kPrintPrinterCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
      if (state->printers[i] == state->names.device) selected = static_cast<int>(i);
    }
    SendDlgItemMessageW(dialog, kPrintPrinterCombo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    // The edit gets a proposed path even when another printer is selected, so a name is ready when
    // the user switches to the PDF printer.
    SetDlgItemTextW(dialog, kPrintFileEdit,
                    (state->names.device == kPdfPrinterName ? state->names.port : ProposedPdfPath()).c_str());
    // Called by hand because setting the selection with CB_SETCURSEL sends no CBN_SELCHANGE.
    ShowFileFor(dialog, *state);
    int range = kPrintAllRadio;
    // A range flag is ignored when its PD_NO counterpart is set. If both ranges are asked for,
    // pages wins because it is tested last.
    if ((pd.Flags & PD_SELECTION) && !(pd.Flags & PD_NOSELECTION)) range = kPrintSelectionRadio;
    if ((pd.Flags & PD_PAGENUMS) && !(pd.Flags & PD_NOPAGENUMS)) range = kPrintPagesRadio;
    // CheckRadioButton works on a span of ids, so the id of the selection button has to lie
    // between these two.
    CheckRadioButton(dialog, kPrintAllRadio, kPrintPagesRadio, range);
    if (pd.Flags & PD_NOSELECTION) EnableWindow(GetDlgItem(dialog, kPrintSelectionRadio), FALSE);
    // The page edits stay empty here. AcceptPrint reads them only when the pages button is
    // checked, which the tests above rule out in this case.
    if (pd.Flags & PD_NOPAGENUMS) {
      for (int id : {kPrintPagesRadio, kPrintFromEdit, kPrintToEdit})
        EnableWindow(GetDlgItem(dialog, id), FALSE);
    } else {
      SetDlgItemInt(dialog, kPrintFromEdit, pd.nFromPage, FALSE);
      SetDlgItemInt(dialog, kPrintToEdit, pd.nToPage, FALSE);
    }
    // The count starts from the settings read from the DEVMODE; the nCopies field of the caller's
    // structure is not consulted.
    SetDlgItemInt(dialog, kPrintCopiesEdit, static_cast<UINT>(state->settings.copies), FALSE);
    FillPapers(dialog, kPrintPaperCombo, state->settings);
    CheckRadioButton(
        dialog, kPrintPortraitRadio, kPrintLandscapeRadio,
        state->settings.orientation == DMORIENT_LANDSCAPE ? kPrintLandscapeRadio : kPrintPortraitRadio);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  PrintState* state = StateOf<PrintState>(dialog);
  const int id = LOWORD(wparam);
  if (id == kPrintPrinterCombo && HIWORD(wparam) == CBN_SELCHANGE) {
    ShowFileFor(dialog, *state);
    return TRUE;
  }
  if (id == kHelpButton) return TRUE;
  if (id != IDOK && id != IDCANCEL) return FALSE;
  return EndOnButton(dialog, id, [&] { return AcceptPrint(dialog, *state); });
}

// ---------------------------------------------------------------------------------------------
// Page setup.

struct PageSetupState {
  PAGESETUPDLGW* psd = nullptr;
  PrinterSettings settings;
  Names names;
  // Sets the unit of the margins, the minimum and the paper size alike: thousandths of an inch
  // when true, hundredths of a millimetre when false. It is fixed before the dialog opens.
  bool inches = false;
  RECT margins{};  // in the caller's units
  // Stays all zero unless the caller passes PSD_MINMARGINS. Zero accepts whatever ParseMargin
  // produces, as it yields no negative values.
  RECT minimum{};
};

// Hundredths of a millimetre or thousandths of an inch as the text of an edit: "25", "12.5".
std::u16string MarginText(LONG value, bool inches) {
  // Expects a value of zero or more, which PageSetupDlgW ensures by raising negative margins to 0.
  const int scale = inches ? 1000 : 100;
  std::string text = std::to_string(value / scale);
  LONG part = value % scale;
  if (part) {
    char digits[8];
    // The padding keeps the place of the digits: 1205 hundredths of a millimetre has the part 5,
    // printed as "05", giving "12.05" and not "12.5". Trailing zeros then go, so 750 thousandths
    // of an inch becomes "0.75". The part is not zero, so the trimming stops at a digit.
    std::snprintf(digits, sizeof digits, inches ? "%03ld" : "%02ld", static_cast<long>(part));
    std::string fraction(digits);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return Utf8ToUtf16(text);
}

// A margin typed as millimetres (or inches) with "." or "," before the decimals; false for
// anything else or a value beyond 10 metres.
bool ParseMargin(const std::u16string& text, bool inches, LONG* value) {
  // "12,5" in millimetres gives whole 12, fraction 5 and fraction_scale 10, so 12 * 100 + 5 * (100
  // / 10) = 1250. "0.75" in inches gives 75 * (1000 / 100) = 750.
  const int scale = inches ? 1000 : 100;
  size_t at = 0;
  while (at < text.size() && text[at] == u' ') ++at;
  long long whole = 0;
  // Counts digits on both sides of the separator, so ".5" and "5." are accepted while a lone "."
  // or blank text is not.
  int digits = 0;
  for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at, ++digits) {
    whole = whole * 10 + (text[at] - u'0');
    // Testing inside the loop keeps a long row of digits from overflowing. The limit is the same
    // number in either unit, so the scaled result also fits a LONG.
    if (whole > 10000) return false;
  }
  long long fraction = 0;
  int fraction_scale = 1;
  if (at < text.size() && (text[at] == u'.' || text[at] == u',')) {
    for (++at; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at, ++digits) {
      // Decimals finer than the unit are read but dropped, not rounded: "1.2345" in inches becomes
      // 1234.
      if (fraction_scale < scale) {
        fraction = fraction * 10 + (text[at] - u'0');
        fraction_scale *= 10;
      }
    }
  }
  while (at < text.size() && text[at] == u' ') ++at;
  // Anything left over refuses the text, so "25 mm" and "-5" both fail.
  if (at != text.size() || digits == 0) return false;
  *value = static_cast<LONG>(whole * scale + fraction * (scale / fraction_scale));
  return true;
}

// The paper of the settings in the caller's units, in the orientation of the settings.
POINT PaperInUnits(const PrinterSettings& settings, bool inches) {
  const QSizeF mm = PageSizeOf(settings).size(QPageSize::Millimeter);
  // A4 is 210 by 297 mm: 21000 by 29700 in hundredths of a millimetre, or 8268 by 11693 in
  // thousandths of an inch after rounding.
  const double factor = inches ? 1000 / 25.4 : 100;
  POINT size{static_cast<LONG>(std::lround(mm.width() * factor)),
             static_cast<LONG>(std::lround(mm.height() * factor))};
  // The size is taken upright and turned here, so landscape A4 comes out as 29700 by 21000.
  if (settings.orientation == DMORIENT_LANDSCAPE) std::swap(size.x, size.y);
  return size;
}

// The order is left, top, right, bottom, as in a RECT. AcceptPageSetup and PageSetupDialogProc
// both pair their value arrays with it by index.
constexpr int kMarginEdits[4] = {kPageSetupLeftEdit, kPageSetupTopEdit, kPageSetupRightEdit,
                                 kPageSetupBottomEdit};

// Works on a copy of the settings and stores it with the margins only when all tests pass, so a
// refused attempt leaves state alone.
bool AcceptPageSetup(HWND dialog, PageSetupState& state) {
  PrinterSettings settings = state.settings;
  // The paper and orientation must be read before the margins are tested, because they decide how
  // much room there is.
  ReadPaper(dialog, kPageSetupPaperCombo, kPageSetupLandscapeRadio, &settings);
  LONG values[4];
  for (int i = 0; i < 4; ++i) {
    if (!ParseMargin(DialogItemText(dialog, kMarginEdits[i]), state.inches, &values[i])) {
      Warn(dialog,
           state.inches ? UiText{u"Type each margin in inches, such as 1 or 0.75.",
                                 u"Escriba cada margen en pulgadas, como 1 o 0.75."}
                              .Get()
                        : UiText{u"Type each margin in millimetres, such as 25 or 12,5.",
                                 u"Escriba cada margen en milímetros, como 25 o 12,5."}
                              .Get(),
           kPageSetupCaption.Get());
      return false;
    }
  }
  const RECT margins{values[0], values[1], values[2], values[3]};
  const POINT paper = PaperInUnits(settings, state.inches);
  const RECT& low = state.minimum;
  // Opposite margins must leave some paper between them. On upright A4, 10500 on the left and on
  // the right add up to 21000, the full width, and are refused.
  if (margins.left < low.left || margins.top < low.top || margins.right < low.right ||
      margins.bottom < low.bottom || margins.left + margins.right >= paper.x ||
      margins.top + margins.bottom >= paper.y) {
    Warn(dialog,
         UiText{u"The margins overlap or they are off the paper.\nPlease enter a new margin setting.",
                u"Los márgenes se superponen o quedan fuera del papel.\nEscriba otros márgenes."}
             .Get(),
         kPageSetupCaption.Get());
    return false;
  }
  state.settings = settings;
  state.margins = margins;
  return true;
}

// Follows the pattern of PrintDialogProc: fill the controls from the state at the start, then
// leave the reading to AcceptPageSetup on OK.
INT_PTR PageSetupDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    PageSetupState* state = StartState<PageSetupState>(dialog, lparam);
    const DWORD flags = state->psd->Flags;
    FillPapers(dialog, kPageSetupPaperCombo, state->settings);
    CheckRadioButton(dialog, kPageSetupPortraitRadio, kPageSetupLandscapeRadio,
                     state->settings.orientation == DMORIENT_LANDSCAPE ? kPageSetupLandscapeRadio
                                                                       : kPageSetupPortraitRadio);
    const LONG values[4] = {state->margins.left, state->margins.top, state->margins.right,
                            state->margins.bottom};
    for (int i = 0; i < 4; ++i)
      SetDlgItemTextW(dialog, kMarginEdits[i], MarginText(values[i], state->inches).c_str());
    // Disabled controls are filled in all the same, and AcceptPageSetup reads their values back as
    // it does the others.
    if (flags & PSD_DISABLEPAPER) EnableWindow(GetDlgItem(dialog, kPageSetupPaperCombo), FALSE);
    if (flags & PSD_DISABLEORIENTATION) {
      EnableWindow(GetDlgItem(dialog, kPageSetupPortraitRadio), FALSE);
      EnableWindow(GetDlgItem(dialog, kPageSetupLandscapeRadio), FALSE);
    }
    if (flags & PSD_DISABLEMARGINS)
      for (int id : kMarginEdits) EnableWindow(GetDlgItem(dialog, id), FALSE);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  PageSetupState* state = StateOf<PageSetupState>(dialog);
  const int id = LOWORD(wparam);
  if (id == kHelpButton) return TRUE;
  if (id != IDOK && id != IDCANCEL) return FALSE;
  return EndOnButton(dialog, id, [&] { return AcceptPageSetup(dialog, *state); });
}

// Shows a dialog 280 units wide of items with OK, Cancel and (with help) Help in a row at
// buttons_y; answers what DialogBoxIndirectParamW does.
template <typename State>
INT_PTR RunDialog(std::vector<DialogItem> items, short buttons_y, bool help, const char16_t* caption,
                  int resource_id, HINSTANCE instance, HWND owner, DLGPROC procedure, State* state) {
  // The buttons are added after the dialog's own items and so come last in the tab order. WS_GROUP
  // on OK starts a new group, which ends any group of radio buttons before it.
  items.push_back(
      {IDOK, u"Button", texts::kOk.Get(), BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 115, buttons_y, 50, 14});
  items.push_back(
      {IDCANCEL, u"Button", texts::kCancel.Get(), BS_PUSHBUTTON | WS_TABSTOP, 169, buttons_y, 50, 14});
  if (help)
    items.push_back({kHelpButton, u"Button", UiText{u"&Help", u"Ay&uda"}.Get(), BS_PUSHBUTTON | WS_TABSTOP,
                     223, buttons_y, 50, 14});
  // Built after the last push_back, since growing the vector may move its storage and leave the
  // pointer from data() stale. The height adds the 14 units of the buttons and 7 of margin: a row
  // at 116 gives 137.
  DialogTemplate dialog{kCommonDialogStyle,
                        0,
                        0,
                        280,
                        static_cast<short>(buttons_y + 21),
                        caption,
                        items.data(),
                        static_cast<int>(items.size())};
  dialog.resource_id = resource_id;
  // The call returns only when the dialog has closed, so the template, the items and the caller's
  // state can all live on the stack.
  return DialogBoxIndirectParamW(instance, &dialog, owner, procedure, reinterpret_cast<LPARAM>(state));
}

constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP;
constexpr DWORD kCombo = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;

}  // namespace

}  // namespace zelvo::ui

using namespace zelvo::ui;

// Runs in three stages: ReadStart turns the caller's blocks into a PrintState, the dialog edits
// that state, and WriteResults turns it back into blocks. PD_RETURNDEFAULT skips the middle stage.
// A device or information context is made last, on request.
BOOL PrintDlgW(PRINTDLGW* pd) {
  // Clears the code of an earlier call. Cancel returns FALSE without setting one, which lets the
  // caller tell it from a failure.
  SetCommonDialogError(0);
  if (!pd) return FailCommonDialog(CDERR_INITIALIZATION);
  if (pd->lStructSize != sizeof(PRINTDLGW)) return FailCommonDialog(CDERR_STRUCTSIZE);
  PrintState state;
  state.pd = pd;
  if (pd->Flags & PD_RETURNDEFAULT) {
    // Defaults are requested with both handles null; a block passed along with this flag is an
    // error.
    if (pd->hDevMode || pd->hDevNames) return FailCommonDialog(PDERR_RETDEFFAILURE);
  }
  if (!ReadStart(pd->hDevMode, pd->hDevNames, &state.settings, &state.names))
    return FailCommonDialog(CDERR_MEMLOCKFAILURE);
  if (!(pd->Flags & PD_RETURNDEFAULT)) {
    state.printers = PrinterNames();
    // A label stands directly before the control it names, because the mnemonic of a static moves
    // the focus to the next control. WS_GROUP on the first radio button and on the item after the
    // last one bounds the group.
    std::vector<DialogItem> items = {
        {-1, u"Static", UiText{u"&Printer:", u"&Impresora:"}.Get(), SS_LEFT, 7, 9, 40, 10},
        {kPrintPrinterCombo, u"ComboBox", u"", kCombo, 50, 7, 223, 100},
        {-1, u"Static", UiText{u"&File:", u"&Archivo:"}.Get(), SS_LEFT, 7, 26, 40, 10},
        {kPrintFileEdit, u"Edit", u"", kCommonEditStyle, 50, 24, 223, 12, WS_EX_CLIENTEDGE},
        {-1, u"Button", UiText{u"Print range", u"Intervalo de páginas"}.Get(), BS_GROUPBOX, 7, 42, 130, 66},
        {kPrintAllRadio, u"Button", UiText{u"&All", u"&Todo"}.Get(), kRadio | WS_GROUP, 14, 54, 100, 10},
        {kPrintSelectionRadio, u"Button", UiText{u"S&election", u"&Selección"}.Get(), kRadio, 14, 68, 100,
         10},
        {kPrintPagesRadio, u"Button", UiText{u"Pa&ges", u"&Páginas"}.Get(), kRadio, 14, 82, 40, 10},
        {-1, u"Static", UiText{u"&from:", u"&de:"}.Get(), SS_LEFT, 20, 94, 20, 10},
        {kPrintFromEdit, u"Edit", u"", kCommonEditStyle | WS_GROUP, 42, 92, 30, 12, WS_EX_CLIENTEDGE},
        {-1, u"Static", UiText{u"&to:", u"&a:"}.Get(), SS_LEFT, 78, 94, 14, 10},
        {kPrintToEdit, u"Edit", u"", kCommonEditStyle, 94, 92, 30, 12, WS_EX_CLIENTEDGE},
        {-1, u"Static", UiText{u"&Copies:", u"&Copias:"}.Get(), SS_LEFT, 146, 46, 40, 10},
        {kPrintCopiesEdit, u"Edit", u"", kCommonEditStyle, 190, 44, 30, 12, WS_EX_CLIENTEDGE},
        {-1, u"Static", UiText{u"Pape&r:", u"Pape&l:"}.Get(), SS_LEFT, 146, 64, 40, 10},
        {kPrintPaperCombo, u"ComboBox", u"", kCombo, 190, 62, 83, 100},
        {kPrintPortraitRadio, u"Button", kPortrait.Get(), kRadio | WS_GROUP, 146, 82, 60, 10},
        {kPrintLandscapeRadio, u"Button", UiText{u"&Landscape", u"&Horizontal"}.Get(), kRadio, 210, 82, 63,
         10},
    };
    const INT_PTR answer = RunDialog(std::move(items), 116, pd->Flags & PD_SHOWHELP, kPrintCaption.Get(),
                                     kPrintDialogId, pd->hInstance, pd->hwndOwner, &PrintDialogProc, &state);
    if (answer == -1) return FailCommonDialog(CDERR_DIALOGFAILURE);
    if (answer != IDOK) return FALSE;
    // The path is remembered only after OK, so neither Cancel nor PD_RETURNDEFAULT changes it.
    if (state.names.device == kPdfPrinterName) RememberPdfPath(state.names.port);
    // Both range flags are cleared before the choice is added. For all pages nothing is added, and
    // the caller's page numbers stay as they were.
    pd->Flags = (pd->Flags & ~(PD_SELECTION | PD_PAGENUMS)) | state.range;
    if (state.range == PD_PAGENUMS) {
      pd->nFromPage = state.from;
      pd->nToPage = state.to;
    }
  }
  // Reached after OK and with PD_RETURNDEFAULT alike, so both paths give back blocks in the same
  // form.
  if (!WriteResults(&pd->hDevMode, &pd->hDevNames, state.settings, state.names))
    return FailCommonDialog(CDERR_MEMALLOCFAILURE);
  // The printer makes the copies itself.
  pd->nCopies = 1;
  // Cleared first, so the caller finds no old handle when no context was requested.
  pd->hDC = nullptr;
  if (pd->Flags & (PD_RETURNDC | PD_RETURNIC)) {
    PrinterSettings settings = state.settings;
    // As in WriteResults, the chosen device replaces the one the settings were read with.
    settings.device = state.names.device;
    pd->hDC = CreatePrinterContext(state.names.device, state.names.port, settings);
    if (!pd->hDC) return FailCommonDialog(PDERR_CREATEICFAILURE);
  }
  return TRUE;
}

// Has the same stages as PrintDlgW, with margins and paper size added. The units are settled
// before the dialog opens and hold for the values going in and coming out.
BOOL PageSetupDlgW(PAGESETUPDLGW* psd) {
  SetCommonDialogError(0);
  if (!psd) return FailCommonDialog(CDERR_INITIALIZATION);
  if (psd->lStructSize != sizeof(PAGESETUPDLGW)) return FailCommonDialog(CDERR_STRUCTSIZE);
  if ((psd->Flags & PSD_RETURNDEFAULT) && (psd->hDevMode || psd->hDevNames))
    return FailCommonDialog(PDERR_RETDEFFAILURE);
  PageSetupState state;
  state.psd = psd;
  if (!ReadStart(psd->hDevMode, psd->hDevNames, &state.settings, &state.names))
    return FailCommonDialog(CDERR_MEMLOCKFAILURE);
  // Millimetres win when both unit flags are set, and also apply when neither is.
  state.inches = (psd->Flags & PSD_INTHOUSANDTHSOFINCHES) && !(psd->Flags & PSD_INHUNDREDTHSOFMILLIMETERS);
  // One inch, or 25 mm, on each side when the caller gives no margins.
  const LONG fallback = state.inches ? 1000 : 2500;
  state.margins = psd->Flags & PSD_MARGINS ? psd->rtMargin : RECT{fallback, fallback, fallback, fallback};
  // The margins are a copy, so the caller's rectangle is not changed here. MarginText relies on
  // values of zero or more.
  for (LONG* side : {&state.margins.left, &state.margins.top, &state.margins.right, &state.margins.bottom})
    if (*side < 0) *side = 0;
  if (psd->Flags & PSD_MINMARGINS) state.minimum = psd->rtMinMargin;
  if (!(psd->Flags & PSD_RETURNDEFAULT)) {
    std::vector<DialogItem> items = {
        {-1, u"Button", UiText{u"Paper", u"Papel"}.Get(), BS_GROUPBOX, 7, 7, 266, 30},
        {-1, u"Static", UiText{u"Si&ze:", u"&Tamaño:"}.Get(), SS_LEFT, 14, 20, 30, 10},
        {kPageSetupPaperCombo, u"ComboBox", u"", kCombo, 48, 18, 218, 100},
        {-1, u"Button", UiText{u"Orientation", u"Orientación"}.Get(), BS_GROUPBOX, 7, 42, 80, 46},
        {kPageSetupPortraitRadio, u"Button", kPortrait.Get(), kRadio | WS_GROUP, 14, 55, 66, 10},
        {kPageSetupLandscapeRadio, u"Button", UiText{u"L&andscape", u"&Horizontal"}.Get(), kRadio, 14, 70, 66,
         10},
        {-1, u"Button",
         state.inches ? UiText{u"Margins (inches)", u"Márgenes (pulgadas)"}.Get()
                      : UiText{u"Margins (millimeters)", u"Márgenes (milímetros)"}.Get(),
         BS_GROUPBOX, 93, 42, 180, 46},
        {-1, u"Static", UiText{u"&Left:", u"&Izquierdo:"}.Get(), SS_LEFT, 100, 55, 34, 10},
        {kPageSetupLeftEdit, u"Edit", u"", kCommonEditStyle | WS_GROUP, 135, 53, 38, 12, WS_EX_CLIENTEDGE},
        {-1, u"Static", UiText{u"&Right:", u"&Derecho:"}.Get(), SS_LEFT, 179, 55, 34, 10},
        {kPageSetupRightEdit, u"Edit", u"", kCommonEditStyle, 214, 53, 38, 12, WS_EX_CLIENTEDGE},
        {-1, u"Static", UiText{u"&Top:", u"&Superior:"}.Get(), SS_LEFT, 100, 71, 34, 10},
        {kPageSetupTopEdit, u"Edit", u"", kCommonEditStyle, 135, 69, 38, 12, WS_EX_CLIENTEDGE},
        {-1, u"Static", UiText{u"&Bottom:", u"I&nferior:"}.Get(), SS_LEFT, 179, 71, 34, 10},
        {kPageSetupBottomEdit, u"Edit", u"", kCommonEditStyle, 214, 69, 38, 12, WS_EX_CLIENTEDGE},
    };
    const INT_PTR answer =
        RunDialog(std::move(items), 96, psd->Flags & PSD_SHOWHELP, kPageSetupCaption.Get(),
                  kPageSetupDialogId, psd->hInstance, psd->hwndOwner, &PageSetupDialogProc, &state);
    if (answer == -1) return FailCommonDialog(CDERR_DIALOGFAILURE);
    if (answer != IDOK) return FALSE;
  }
  if (!WriteResults(&psd->hDevMode, &psd->hDevNames, state.settings, state.names))
    return FailCommonDialog(CDERR_MEMALLOCFAILURE);
  // Written after the blocks have succeeded, so a failure there leaves the caller's margins and
  // paper size untouched.
  psd->rtMargin = state.margins;
  psd->ptPaperSize = PaperInUnits(state.settings, state.inches);
  // Tells the caller which unit the returned numbers are in, even if no unit flag or both were
  // passed. With inches the flags already say so, because that case requires the one and excludes
  // the other.
  if (!state.inches) psd->Flags = (psd->Flags & ~PSD_INTHOUSANDTHSOFINCHES) | PSD_INHUNDREDTHSOFMILLIMETERS;
  return TRUE;
}

// The printer context: pages drawn with QPainter on a QPrinter, which writes a PDF file for the
// PDF file printer and sends them to a printer Qt knows otherwise; contexts for target device
// descriptions.
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "platform/sys/win_errors.h"
#include "platform/ui/draw/src/gdi_internal.h"
#include "platform/ui/ole.h"
#include "platform/ui/print/src/print_internal.h"

namespace zelvo::ui {

namespace {

constexpr int kPdfDpi = 600;

// The most pixels the shown page of a preview context may have (a quarter of a gigabyte).
constexpr qint64 kMaxPreviewPixels = qint64{64} << 20;

// One QPrinter and one QPainter serve a whole document. StartDoc names the output, StartPage opens
// the painter for page one and calls newPage for later ones, and EndDoc closes it. In a preview
// the painter opens on shown_ instead, for the wanted page alone. in_doc_ and in_page_ enforce the
// order: a call out of turn fails with ERROR_INVALID_PARAMETER.
class PrinterDc final : public DeviceContext {
 public:
  // A PDF file printer when info is null. A preview (shown_page above 0) is a PDF file printer
  // that writes nothing and draws that page, scaled to fit preview_size, on an image.
  PrinterDc(const QPrinterInfo* info, std::u16string_view port, const PrinterSettings& settings, int shown_page = 0,
            QSize preview_size = QSize())
      : DeviceContext(DcKind::kPrinter),
        printer_(info ? QPrinter(*info, QPrinter::HighResolution) : QPrinter(QPrinter::HighResolution)),
        pdf_(info == nullptr),
        shown_page_(info ? 0 : shown_page),
        preview_size_(preview_size),
        output_(port) {
    if (pdf_) {
      printer_.setOutputFormat(QPrinter::PdfFormat);
      printer_.setResolution(settings.dpi > 0 ? settings.dpi : kPdfDpi);
      // Full page puts the origin at the paper's corner, which is why printable_ equals paper_ for
      // a PDF and both physical offsets come out 0.
      printer_.setFullPage(true);
    } else {
      if (settings.dpi > 0) printer_.setResolution(settings.dpi);
      printer_.setCopyCount(settings.copies);
    }
    printer_.setPageSize(PageSizeOf(settings));
    printer_.setPageOrientation(settings.orientation == DMORIENT_LANDSCAPE ? QPageLayout::Landscape
                                                                           : QPageLayout::Portrait);
    // Read back because with dpi 0 a real printer keeps its own resolution. Size and orientation
    // must be set before the layout is taken: Letter at 600 dpi gives a paper_ of 5100 x 6600, in
    // landscape 6600 x 5100.
    dpi_ = printer_.resolution();
    const QPageLayout layout = printer_.pageLayout();
    paper_ = layout.fullRectPixels(dpi_);
    printable_ = pdf_ ? paper_ : layout.paintRectPixels(dpi_);
  }
  // shown_ is declared after painter_ and so is destroyed before it; a painter still open on that
  // image has to end first.
  ~PrinterDc() override {
    if (painter_.isActive()) painter_.end();
  }
  QRect DeviceBounds() const override { return QRect(0, 0, printable_.width(), printable_.height()); }
  int Dpi() const override { return dpi_; }
  int DeviceCaps(int index) const override {
    switch (index) {
      case PHYSICALWIDTH:
        return paper_.width();
      case PHYSICALHEIGHT:
        return paper_.height();
      case PHYSICALOFFSETX:
        return printable_.left() - paper_.left();
      case PHYSICALOFFSETY:
        return printable_.top() - paper_.top();
      default:
        return DeviceContext::DeviceCaps(index);
    }
  }
  // Null between pages, although a printer's painter stays active there, and null on preview pages
  // that are merely counted.
  QPainter* OpenPainter() override { return in_page_ && painter_.isActive() ? &painter_ : nullptr; }

  bool IsPreview() const { return shown_page_ > 0; }
  // The 64-bit product keeps two large ints from overflowing. 8192 x 8192 is exactly the limit and
  // passes; one more column does not.
  bool PreviewSizeAllowed() const {
    return preview_size_.width() > 0 && preview_size_.height() > 0 &&
           qint64{preview_size_.width()} * preview_size_.height() <= kMaxPreviewPixels;
  }
  int Pages() const { return pages_; }
  const QImage& ShownPage() const { return shown_; }

  int StartDoc(const DOCINFOW* info) {
    if (in_doc_) return Fail(ERROR_INVALID_PARAMETER);
    if (info && info->lpszDocName) printer_.setDocName(QString::fromUtf16(info->lpszDocName));
    if (IsPreview()) {
      shown_ = QImage();
    } else if (pdf_) {
      // The file named in the call wins over the port given at creation. With neither, output is
      // empty and the check below refuses it.
      std::u16string output = info && info->lpszOutput ? std::u16string(info->lpszOutput) : output_;
      // The file is opened at the first page; a pipe or device there would block that, and a
      // missing folder would fail it late.
      if (!IsWritablePdfPath(output)) return Fail(ERROR_PATH_NOT_FOUND);
      printer_.setOutputFileName(QString::fromStdU16String(output));
      written_ = output;
    }
    in_doc_ = true;
    // Zero makes StartPage open the painter instead of asking for a new page, so a second document
    // can follow EndDoc.
    pages_ = 0;
    return 1;
  }
  int StartPage() {
    if (!in_doc_ || in_page_) return Fail(ERROR_INVALID_PARAMETER);
    if (IsPreview()) {
      // Only the shown page is drawn; the others are counted.
      ++pages_;
      in_page_ = true;
      if (pages_ == shown_page_) {
        // The page keeps the printer's device pixels; the painter scales them into the image.
        const double scale = std::min(static_cast<double>(preview_size_.width()) / paper_.width(),
                                      static_cast<double>(preview_size_.height()) / paper_.height());
        // The smaller ratio fits both sides: a 5100 x 6600 page in a 510 x 1000 area takes
        // min(0.1, 0.15) and becomes 510 x 660. In a 1 x 1 area the width comes to 0.77 and
        // truncates to 0, so max keeps the image from being null.
        shown_ = QImage(std::max(1, static_cast<int>(paper_.width() * scale)),
                        std::max(1, static_cast<int>(paper_.height() * scale)), QImage::Format_RGB32);
        if (shown_.isNull()) return Fail(ERROR_NOT_ENOUGH_MEMORY);
        shown_.fill(Qt::white);
        if (!painter_.begin(&shown_)) return Fail(ERROR_CANTWRITE);
        painter_.setRenderHint(QPainter::Antialiasing, true);
        painter_.scale(scale, scale);
      }
      ClipChanged();
      return 1;
    }
    // The painter stays open from the first page to EndDoc, as newPage needs an active one. A
    // failed begin leaves pages_ at 0, so another StartPage tries to open again.
    if (pages_ == 0) {
      if (!painter_.begin(&printer_)) return Fail(ERROR_CANTWRITE);
    } else if (!printer_.newPage()) {
      return Fail(ERROR_CANTWRITE);
    }
    ++pages_;
    in_page_ = true;
    // Each page starts with the context's state as it was, drawing on a clean painter.
    ClipChanged();
    return 1;
  }
  int EndPage() {
    if (!in_page_) return Fail(ERROR_INVALID_PARAMETER);
    in_page_ = false;
    if (IsPreview() && painter_.isActive()) painter_.end();
    return 1;
  }
  int EndDoc() {
    if (!in_doc_) return Fail(ERROR_INVALID_PARAMETER);
    // An open page is closed along with the document, so a missing EndPage is no error.
    in_page_ = false;
    in_doc_ = false;
    if (IsPreview()) {
      if (painter_.isActive()) painter_.end();
      return 1;
    }
    if (painter_.isActive() && !painter_.end()) return Fail(ERROR_CANTWRITE);
    return 1;
  }
  int AbortDoc() {
    if (!in_doc_) return Fail(ERROR_INVALID_PARAMETER);
    in_page_ = false;
    in_doc_ = false;
    if (IsPreview()) {
      if (painter_.isActive()) painter_.end();
      shown_ = QImage();
      return 1;
    }
    // Before the first page nothing has been opened, so a file that already stood at the path is
    // left alone. abort has to come while the job is active, hence before end.
    if (painter_.isActive()) {
      printer_.abort();
      painter_.end();
      // What was written of the file is not a document.
      if (pdf_) {
        std::error_code error;
        std::filesystem::remove(Utf16ToUtf8(written_), error);
      }
    }
    return 1;
  }

 private:
  static int Fail(DWORD code) {
    SetLastError(code);
    return -1;
  }

  QPrinter printer_;
  QPainter painter_;
  const bool pdf_;
  const int shown_page_;
  const QSize preview_size_;
  QImage shown_;
  std::u16string output_;
  // Kept so that AbortDoc deletes the file StartDoc chose, which need not be output_.
  std::u16string written_;
  int dpi_ = kPdfDpi;
  QRect paper_;
  QRect printable_;
  bool in_doc_ = false;
  bool in_page_ = false;
  int pages_ = 0;
};

PrinterDc* LookupPrinter(HDC dc) {
  DeviceContext* found = LookupDc(dc);
  return found && found->kind == DcKind::kPrinter ? static_cast<PrinterDc*>(found) : nullptr;
}

// A name within the block: from offset to its null, which must lie inside the block.
bool NameAt(const BYTE* block, size_t size, size_t offset, std::u16string* name) {
  name->clear();
  if (offset == 0) return true;
  // An offset into the fixed header or at an odd byte is malformed, while 0 just means no name.
  // With a header of 12 bytes, "AB" at 12 fills bytes 12 to 17: a size of 18 accepts it, 17 does
  // not, as the null is cut off.
  if (offset < offsetof(DVTARGETDEVICE, tdData) || offset >= size || offset % sizeof(WCHAR)) return false;
  for (size_t at = offset; at + sizeof(WCHAR) <= size; at += sizeof(WCHAR)) {
    WCHAR c;
    std::memcpy(&c, block + at, sizeof c);
    if (!c) return true;
    name->push_back(c);
  }
  return false;
}

}  // namespace

// The PDF name is compared first and so is not looked up among the system's printers. port matters
// to the PDF printer alone, as its file. settings.device is not consulted, so callers must pass
// the name they mean.
HDC CreatePrinterContext(std::u16string_view device, std::u16string_view port,
                         const PrinterSettings& settings) {
  EnsureGuiApplication();
  if (device == kPdfPrinterName) return RegisterDc(std::make_unique<PrinterDc>(nullptr, port, settings));
  if (!device.empty()) {
    const QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromUtf16(device.data(), device.size()));
    if (!info.isNull()) return RegisterDc(std::make_unique<PrinterDc>(&info, port, settings));
  }
  SetLastError(ERROR_INVALID_PRINTER_NAME);
  return nullptr;
}

HDC CreatePreviewContext(const PrinterSettings& settings, int shown_page, SIZE image) {
  EnsureGuiApplication();
  auto preview = std::make_unique<PrinterDc>(nullptr, u"", settings, shown_page, QSize(image.cx, image.cy));
  // A shown_page below 1 has to be refused: the object would not count as a preview, and StartDoc
  // would go for a file. The image is made in StartPage, so an oversized request has cost no
  // pixels yet.
  if (shown_page < 1 || !preview->PreviewSizeAllowed()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return RegisterDc(std::move(preview));
}

HDC CreatePrinterDcFor(LPCWSTR device, LPCWSTR port, const void* init) {
  if (!device) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return nullptr;
  }
  // The settings are as long as their dmSize says, at most the structure.
  PrinterSettings settings = ReadDevMode(init, init ? sizeof(DEVMODEW) : 0);
  return CreatePrinterContext(device, port ? port : u"", settings);
}

}  // namespace zelvo::ui

using namespace zelvo::ui;

HDC CreatePrinterDC(const PrinterDcOptions& options) {
  if (!options.pdf_path || !*options.pdf_path || options.dpi < 72 || options.dpi > 4800) return nullptr;
  PrinterSettings settings;
  settings.paper = options.paper_size == DMPAPER_LETTER ? DMPAPER_LETTER : DMPAPER_A4;
  settings.orientation = options.orientation == DMORIENT_LANDSCAPE ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  settings.dpi = options.dpi;
  return CreatePrinterContext(kPdfPrinterName, Utf8ToUtf16(options.pdf_path), settings);
}

HDC CreatePreviewDC(const DEVMODEW* settings, int shown_page, SIZE image) {
  return CreatePreviewContext(ReadDevMode(settings, settings ? sizeof(DEVMODEW) : 0), shown_page, image);
}

// Counts the pages started, undrawn ones included, and still answers after EndDoc.
int PreviewPageCount(HDC dc) {
  PrinterDc* printer = LookupPrinter(dc);
  return printer && printer->IsPreview() ? printer->Pages() : -1;
}

HBITMAP PreviewPageBitmap(HDC dc) {
  PrinterDc* printer = LookupPrinter(dc);
  if (!printer || !printer->IsPreview() || printer->ShownPage().isNull()) return nullptr;
  auto bitmap = std::make_unique<BitmapObject>();
  // QImage shares its pixels by reference count, so the bitmap outlives the context. The caller
  // owns the handle and frees it with DeleteObject.
  bitmap->image = printer->ShownPage();
  return static_cast<HBITMAP>(RegisterObject(std::move(bitmap)));
}

HDC CreateTargetDC(const DVTARGETDEVICE* target) {
  if (!target) return CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  const auto* block = reinterpret_cast<const BYTE*>(target);
  const size_t size = target->tdSize;
  std::u16string driver, device, port;
  // Even a display target must pass these checks, as driver is looked at afterwards.
  if (size < offsetof(DVTARGETDEVICE, tdData) || size > 0x10000 ||
      !NameAt(block, size, target->tdDriverNameOffset, &driver) ||
      !NameAt(block, size, target->tdDeviceNameOffset, &device) ||
      !NameAt(block, size, target->tdPortNameOffset, &port)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (driver == u"DISPLAY") return CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  PrinterSettings settings;
  const size_t settings_at = target->tdExtDevmodeOffset;
  if (settings_at != 0) {
    if (settings_at < offsetof(DVTARGETDEVICE, tdData) || settings_at >= size) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    settings = ReadDevMode(block + settings_at, size - settings_at);
  }
  // The block's own name wins; the one in its DEVMODEW fills in when the block has none.
  if (device.empty()) device = settings.device;
  return CreatePrinterContext(device, port, settings);
}

// Works in two passes: the first assigns offsets and adds up the size, the second copies into one
// block that the caller frees with CoTaskMemFree. A null name keeps offset 0, which CreateTargetDC
// reads as no name.
DVTARGETDEVICE* CreateTargetDevice(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW* settings) {
  const LPCWSTR names[3] = {driver, device, port};
  size_t size = offsetof(DVTARGETDEVICE, tdData);
  size_t offsets[4] = {};
  for (int i = 0; i < 3; ++i) {
    if (!names[i]) continue;
    offsets[i] = size;
    size += (std::char_traits<char16_t>::length(names[i]) + 1) * sizeof(WCHAR);
    // Offsets are stored as WORDs, so a larger total is refused before the casts could cut one
    // short.
    if (size > 0xFFFF) return nullptr;
  }
  size_t settings_size = 0;
  if (settings) {
    settings_size =
        (settings->dmSize < sizeof(DEVMODEW) ? settings->dmSize : sizeof(DEVMODEW)) + settings->dmDriverExtra;
    // Rounded up to 4 so that the DWORD fields of DEVMODEW are aligned. With a device of "AB"
    // alone, the names end at 12 + 6 = 18 and the settings go to 20.
    size = (size + 3) & ~size_t{3};
    offsets[3] = size;
    size += settings_size;
    if (size > 0xFFFF) return nullptr;
  }
  auto* target = static_cast<DVTARGETDEVICE*>(CoTaskMemAlloc(size));
  if (!target) return nullptr;
  std::memset(target, 0, size);
  auto* block = reinterpret_cast<BYTE*>(target);
  target->tdSize = static_cast<DWORD>(size);
  WORD* fields[4] = {&target->tdDriverNameOffset, &target->tdDeviceNameOffset, &target->tdPortNameOffset,
                     &target->tdExtDevmodeOffset};
  for (int i = 0; i < 3; ++i) {
    if (!names[i]) continue;
    *fields[i] = static_cast<WORD>(offsets[i]);
    std::memcpy(block + offsets[i], names[i],
                (std::char_traits<char16_t>::length(names[i]) + 1) * sizeof(WCHAR));
  }
  if (settings) {
    *fields[3] = static_cast<WORD>(offsets[3]);
    std::memcpy(block + offsets[3], settings, settings_size);
  }
  return target;
}

// Like the four functions below, answers -1 for a handle that is no printer context.
int StartDocW(HDC dc, const DOCINFOW* info) {
  PrinterDc* printer = LookupPrinter(dc);
  return printer ? printer->StartDoc(info) : -1;
}
int StartPage(HDC dc) {
  PrinterDc* printer = LookupPrinter(dc);
  return printer ? printer->StartPage() : -1;
}
int EndPage(HDC dc) {
  PrinterDc* printer = LookupPrinter(dc);
  return printer ? printer->EndPage() : -1;
}
int EndDoc(HDC dc) {
  PrinterDc* printer = LookupPrinter(dc);
  return printer ? printer->EndDoc() : -1;
}
int AbortDoc(HDC dc) {
  PrinterDc* printer = LookupPrinter(dc);
  return printer ? printer->AbortDoc() : -1;
}

// The printer context: pages drawn with QPainter on a QPrinter that writes a PDF file.
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

#include "platform/ui/draw/src/gdi_internal.h"

namespace zelvo::ui {

namespace {

// Draws pages through one QPainter on a QPrinter that writes a PDF file. StartDoc opens a job,
// StartPage and EndPage bracket a page, and EndDoc or AbortDoc closes the job; -1 reports a call
// out of order. Painter gives out the painter only while a page is open, so drawing between pages
// finds none. The free functions resolve the handle and return -1 for any other kind of context.
class PrinterDc final : public DeviceContext {
 public:
  explicit PrinterDc(const PrinterDcOptions& options)
      : DeviceContext(DcKind::kPrinter), printer_(QPrinter::HighResolution), dpi_(options.dpi) {
    printer_.setOutputFormat(QPrinter::PdfFormat);
    printer_.setOutputFileName(QString::fromUtf8(options.pdf_path));
    printer_.setResolution(dpi_);
    // Puts the origin at the paper's corner instead of the printable area's, in line with
    // DeviceBounds, which measures the full sheet.
    printer_.setFullPage(true);
    printer_.setPageSize(QPageSize(options.paper_size == 1 ? QPageSize::Letter : QPageSize::A4));
    printer_.setPageOrientation(options.orientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait);
  }
  ~PrinterDc() override {
    if (painter_.isActive()) painter_.end();
  }
  QRect DeviceBounds() const override {
    // Portrait Letter paper at 600 dpi gives 5100 x 6600 pixels.
    const QRect page = printer_.pageLayout().fullRectPixels(dpi_);
    return QRect(0, 0, page.width(), page.height());
  }
  int Dpi() const override { return dpi_; }
  QPainter* Painter() override { return in_page_ && painter_.isActive() ? &painter_ : nullptr; }

  int StartDoc(const DOCINFOW* info) {
    if (in_doc_) return -1;
    if (info && info->lpszDocName) printer_.setDocName(QString::fromUtf16(info->lpszDocName));
    in_doc_ = true;
    pages_ = 0;
    return 1;
  }
  int StartPage() {
    if (!in_doc_ || in_page_) return -1;
    // Beginning the painter opens the first page, so newPage is needed from the second page on. If
    // begin fails, pages_ stays 0 and the next call tries again.
    if (pages_ == 0) {
      if (!painter_.begin(&printer_)) return -1;
    } else if (!printer_.newPage()) {
      return -1;
    }
    ++pages_;
    in_page_ = true;
    ClipChanged();
    return 1;
  }
  int EndPage() {
    if (!in_page_) return -1;
    in_page_ = false;
    return 1;
  }
  int EndDoc() {
    if (!in_doc_) return -1;
    // An open page is closed along with the job. Both flags are cleared before the painter ends,
    // so a failure there still allows a new StartDoc.
    in_page_ = false;
    in_doc_ = false;
    // A job without pages never began the painter and ends successfully.
    if (painter_.isActive() && !painter_.end()) return -1;
    return 1;
  }
  int AbortDoc() {
    if (!in_doc_) return -1;
    in_page_ = false;
    in_doc_ = false;
    if (painter_.isActive()) printer_.abort(), painter_.end();
    return 1;
  }

 private:
  QPrinter printer_;
  // Declared after printer_ so that it is destroyed first; a painter must not outlive its device.
  QPainter painter_;
  int dpi_;
  bool in_doc_ = false;
  bool in_page_ = false;
  int pages_ = 0;
};

PrinterDc* LookupPrinter(HDC dc) {
  DeviceContext* found = LookupDc(dc);
  // The kind check is what makes the downcast valid.
  return found && found->kind == DcKind::kPrinter ? static_cast<PrinterDc*>(found) : nullptr;
}

}  // namespace

}  // namespace zelvo::ui

using namespace zelvo::ui;

HDC CreatePrinterDC(const PrinterDcOptions& options) {
  // Resolutions from 72 to 4800 are accepted, both ends included.
  if (!options.pdf_path || !*options.pdf_path || options.dpi < 72 || options.dpi > 4800) return nullptr;
  EnsureGuiApplication();
  return RegisterDc(std::make_unique<PrinterDc>(options));
}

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

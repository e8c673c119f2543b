// Printing a view of 1,000 nodes to a PDF file (A4 portrait at 600 dots per inch, 25 mm
// margins, header and footer, pages of whole grid cells), beside drawing the same pages with the
// same calls into an image of the printer's page (the floor of the work: what the drawing costs
// without the PDF).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/sys/text.h"
#include "platform/ui/gdi.h"
#include "platform/ui/print.h"
#include "platform/ui/testing/sample_printout.h"
#include "platform/ui/testing/ui_test_env.h"
#include "platform/ui/zicons.h"

namespace {

constexpr int kNodes = 1000;
constexpr int kColumns = 25;
constexpr int kDpi = 600;
constexpr RECT kMargins{2500, 2500, 2500, 2500};

DEVMODEW PrinterSettings() {
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  dm.dmFields = DM_PAPERSIZE | DM_ORIENTATION | DM_PRINTQUALITY;
  dm.dmPaperSize = DMPAPER_A4;
  dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmPrintQuality = kDpi;
  return dm;
}

struct View {
  HFONT font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  SamplePicture picture = SampleNodePicture(kNodes, kColumns, font, GetZIcon(".prj", TRUE));
  ~View() { DeleteObject(font); }
};

void BM_PrintViewToPdf(benchmark::State& state) {
  View view;
  const std::u16string path = Utf8ToUtf16(UiTestOutputDir() + "/benchmark_view.pdf");
  const DEVMODEW settings = PrinterSettings();
  int pages = 0;
  for (auto _ : state) {
    HDC printer = CreateDCW(kPrintDriverName, kPdfPrinterName, path.c_str(), &settings);
    pages = PrintSamplePicture(printer, kDpi, kDpi, kMargins, view.picture, u"Vista de 1000 nodos");
    DeleteDC(printer);
    if (pages <= 0) {
      state.SkipWithError("nothing printed");
      break;
    }
  }
  state.counters["pages"] = pages;
}
BENCHMARK(BM_PrintViewToPdf)->Unit(benchmark::kMillisecond);

void BM_PrintViewToPageImages(benchmark::State& state) {
  View view;
  const DEVMODEW settings = PrinterSettings();
  // The page's size in pixels, from a printer context that prints nothing.
  HDC printer = CreateDCW(kPrintDriverName, kPdfPrinterName, nullptr, &settings);
  const int width = GetDeviceCaps(printer, HORZRES);
  const int height = GetDeviceCaps(printer, VERTRES);
  DeleteDC(printer);
  HDC memory = CreateCompatibleDC(nullptr);
  HBITMAP page = CreateCompatibleBitmap(memory, width, height);
  HGDIOBJ old = SelectObject(memory, page);
  int pages = 0;
  for (auto _ : state)
    pages = PrintSamplePicture(memory, kDpi, kDpi, kMargins, view.picture, u"Vista de 1000 nodos");
  state.counters["pages"] = pages;
  SelectObject(memory, old);
  DeleteObject(page);
  DeleteDC(memory);
}
BENCHMARK(BM_PrintViewToPageImages)->Unit(benchmark::kMillisecond);

}  // namespace

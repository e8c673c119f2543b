// Printing: PDF pages and paper read back from the file for a table of papers, orientations and
// margins; pages too small for a grid cell; the print and page setup dialogs answered by
// responders, their settings and names written back; target device descriptions; outputs that
// are not regular files.
#include "platform/ui/print.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/com_runtime.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/icons.h"
#include "platform/ui/ole.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing/sample_printout.h"
#include "platform/ui/testing/ui_test_env.h"
#include "platform/ui/zicons.h"
#include "testing/scoped_ui_language.h"
#include "testing/special_files.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Reading a PDF back: its page objects and their paper.

struct PdfPage {
  // Both stay 0 when no /MediaBox is found for the page, so a page without paper fails the size
  // comparisons instead of dropping out of the count.
  double width = 0;  // points
  double height = 0;
};

// Finds every page object ("/Type /Page", not "/Pages") and the /MediaBox of its dictionary.
std::vector<PdfPage> ReadPdfPages(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream buffer;
  buffer << file.rdbuf();
  const std::string pdf = buffer.str();
  std::vector<PdfPage> pages;
  const std::string kType = "/Type /Page";
  // The search goes on one character past the last match, so each occurrence is looked at once.
  for (size_t at = pdf.find(kType); at != std::string::npos; at = pdf.find(kType, at + 1)) {
    const char next = at + kType.size() < pdf.size() ? pdf[at + kType.size()] : ' ';
    // "/Type /Pages" matches the pattern too; the letter after the match gives it away. A match at
    // the very end of the file is given a space as its next character and counts as a page.
    if (std::isalpha(static_cast<unsigned char>(next))) continue;
    // The dictionary may hold /MediaBox before /Type, so the search for the box starts back at the
    // " obj" that opens the page's object rather than at the match.
    const size_t start = pdf.rfind(" obj", at);
    const size_t end = pdf.find("endobj", at);
    const size_t box = pdf.find("/MediaBox", start == std::string::npos ? 0 : start);
    PdfPage page;
    // The box found may belong to a later object; one past this page's "endobj" is not taken.
    if (box != std::string::npos && box < end) {
      double x0 = 0, y0 = 0;
      // The box is two corners, not a size: "[0 0 612 792]" gives 612 by 792 points, and a first
      // corner other than 0, 0 is subtracted below.
      std::sscanf(pdf.c_str() + pdf.find('[', box), "[%lf %lf %lf %lf", &x0, &y0, &page.width, &page.height);
      page.width -= x0;
      page.height -= y0;
    }
    pages.push_back(page);
  }
  return pages;
}

bool StartsAsPdf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // Filled with NULs beforehand, so a file that is missing or shorter than five bytes compares
  // unequal without a check of the stream.
  std::string head(5, '\0');
  file.read(head.data(), 5);
  return head == "%PDF-";
}

// ---------------------------------------------------------------------------------------------

class PrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folders.
    folder_ = fs::temp_directory_path() / ("zelvo-print-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    font_ = CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  }
  void TearDown() override {
    // Responders capture locals of their test by reference, so they must be gone before another
    // test can open a dialog.
    ClearModalResponders();
    DeleteObject(font_);
    fs::remove_all(folder_);
  }
  // Builds the path and creates nothing, so a name such as "missing/out.pdf" stands for a file in
  // a folder that is not there.
  std::u16string In(const std::string& name) const { return (folder_ / name).u16string(); }

  fs::path folder_;
  HFONT font_ = nullptr;
};

// The paper of the user's locale, portrait, in millimetres.
void DefaultPaperMillimetres(double* width, double* height) {
  SIZE tenths{};
  // An ASSERT here leaves just this helper: the caller carries on with its sizes still 0 and fails
  // in its own comparisons. Sizes come in tenths, so 2159 becomes 215.9 mm.
  ASSERT_TRUE(GetPaperSize(DefaultPaperSize(), &tenths));
  *width = tenths.cx / 10.0;
  *height = tenths.cy / 10.0;
}

// Qt keeps paper in whole points: a pixel size may be off by up to a point.
constexpr double kPointAt300 = 300.0 / 72 + 1;

// Settings with dmFields naming exactly the four values filled in. A caller that sets another
// field, such as a custom paper size, must add its flag too.
DEVMODEW Settings(SHORT paper, SHORT orientation, int dpi = 300) {
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  dm.dmFields = DM_PAPERSIZE | DM_ORIENTATION | DM_COPIES | DM_PRINTQUALITY;
  dm.dmPaperSize = paper;
  dm.dmOrientation = orientation;
  dm.dmCopies = 1;
  dm.dmPrintQuality = static_cast<SHORT>(dpi);
  return dm;
}

// Prints the same picture for each case and checks three views of it against one another: the
// capabilities of the context, the page count the printing returns, and the pages and paper in the
// finished file.
TEST_F(PrintTest, PdfPagesFollowPaperOrientationAndMargins) {
  struct Case {
    const char* name;
    SHORT paper;
    SHORT orientation;
    RECT margins;                // hundredths of a millimetre
    // A width of 0 means that the paper depends on the locale; the loop fills both values in
    // before they are used. Landscape cases list the sides already swapped.
    double width_mm, height_mm;  // the paper as printed
    int pages;                   // of the 60-node picture at 300 dots per inch
  };
  const Case kCases[] = {
      {"letter portrait", DMPAPER_LETTER, DMORIENT_PORTRAIT, {2500, 2500, 2500, 2500}, 215.9, 279.4, 3},
      {"letter landscape", DMPAPER_LETTER, DMORIENT_LANDSCAPE, {2500, 2500, 2500, 2500}, 279.4, 215.9, 2},
      {"A4 portrait, narrow margins", DMPAPER_A4, DMORIENT_PORTRAIT, {1000, 1000, 1000, 1000}, 210, 297, 3},
      {"A4 landscape, mixed margins", DMPAPER_A4, DMORIENT_LANDSCAPE, {2500, 1500, 2500, 1500}, 297, 210, 2},
      {"A3 portrait", DMPAPER_A3, DMORIENT_PORTRAIT, {2500, 2500, 2500, 2500}, 297, 420, 2},
      {"legal without margins", DMPAPER_LEGAL, DMORIENT_PORTRAIT, {0, 0, 0, 0}, 215.9, 355.6, 2},
      {"A5 landscape", DMPAPER_A5, DMORIENT_LANDSCAPE, {2000, 2000, 2000, 2000}, 210, 148, 6},
      {"a small A4 is A4", DMPAPER_A4SMALL, DMORIENT_PORTRAIT, {1000, 1000, 1000, 1000}, 210, 297, 3},
      {"an unknown code is the locale's paper", 555, DMORIENT_PORTRAIT, {2500, 2500, 2500, 2500}, 0, 0, 3},
  };
  HICON icon = GetZIcon(".prj", TRUE);
  // Built once for all the cases, since paper and margins come in only when the picture is
  // printed. It uses font_, which lives until TearDown.
  const SamplePicture picture = SampleNodePicture(60, 10, font_, icon);
  // Taken by value because the locale's paper size is written into the case.
  for (Case c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.width_mm == 0) DefaultPaperMillimetres(&c.width_mm, &c.height_mm);
    // Each case prints to the same path, so the page count read back also shows that a new
    // document replaces the file of the case before.
    const std::u16string path = In("table.pdf");
    const DEVMODEW dm = Settings(c.paper, c.orientation);
    HDC dc = CreateDCW(kPrintDriverName, kPdfPrinterName, path.c_str(), &dm);
    ASSERT_NE(nullptr, dc);
    EXPECT_EQ(DT_RASPRINTER, GetDeviceCaps(dc, TECHNOLOGY));
    EXPECT_EQ(300, GetDeviceCaps(dc, LOGPIXELSX));
    EXPECT_EQ(300, GetDeviceCaps(dc, LOGPIXELSY));
    // Letter is 215.9 / 25.4 * 300 = 2550 pixels wide. The tolerance is one point at 300 dots per
    // inch, about 4.2 pixels, plus one for rounding.
    EXPECT_NEAR(c.width_mm / 25.4 * 300, GetDeviceCaps(dc, PHYSICALWIDTH), kPointAt300);
    EXPECT_NEAR(c.height_mm / 25.4 * 300, GetDeviceCaps(dc, PHYSICALHEIGHT), kPointAt300);
    // The PDF printer prints the whole paper.
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), GetDeviceCaps(dc, HORZRES));
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALHEIGHT), GetDeviceCaps(dc, VERTRES));
    EXPECT_EQ(0, GetDeviceCaps(dc, PHYSICALOFFSETX));
    EXPECT_EQ(0, GetDeviceCaps(dc, PHYSICALOFFSETY));
    // HORZSIZE and VERTSIZE are whole millimetres, so 215.9 can come back as 215 or 216.
    EXPECT_NEAR(c.width_mm, GetDeviceCaps(dc, HORZSIZE), 1);
    EXPECT_NEAR(c.height_mm, GetDeviceCaps(dc, VERTSIZE), 1);
    EXPECT_EQ(c.pages, PrintSamplePicture(dc, 300, 300, c.margins, picture, u"Diagrama de prueba"));
    // The context is deleted before the file is read, so that the reading sees the document as it
    // is left on disk.
    EXPECT_TRUE(DeleteDC(dc));
    const std::vector<PdfPage> pages = ReadPdfPages(fs::path(path).string());
    ASSERT_EQ(static_cast<size_t>(c.pages), pages.size());
    for (const PdfPage& page : pages) {
      // The file measures in points, 72 to the inch: Letter's 215.9 by 279.4 mm are 612 by 792.
      EXPECT_NEAR(c.width_mm / 25.4 * 72, page.width, 1);
      EXPECT_NEAR(c.height_mm / 25.4 * 72, page.height, 1);
    }
  }
  // Contexts are counted across the process, so one left open by any of the cases shows up here.
  EXPECT_EQ(0, DeviceContextCount());
}

// Papers given by their measures. Where margins or paper leave no room for a cell, the context is
// still made, but no page is printed and no file appears.
TEST_F(PrintTest, CustomPapersAndPagesTooSmallForACell) {
  struct Case {
    const char* name;
    SHORT width, length;  // tenths of a millimetre
    RECT margins;
    double width_mm, height_mm;
    int pages;
  };
  // The card leaves 80 by 130 mm inside its margins. On the 40 mm paper the two 25 mm margins need
  // 50 mm, so nothing is left. Half a millimetre is not taken as a paper at all and gives the same
  // 3 pages as the unknown paper code in the test above.
  const Case kCases[] = {
      {"a card", 1000, 1500, {1000, 1000, 1000, 1000}, 100, 150, 12},
      {"narrower than a cell", 300, 2000, {0, 0, 0, 0}, 30, 200, 0},
      {"margins wider than the paper", 400, 400, {2500, 2500, 2500, 2500}, 40, 40, 0},
      {"below a millimetre is the locale's paper", 5, 5, {2500, 2500, 2500, 2500}, 0, 0, 3},
  };
  const SamplePicture picture = SampleNodePicture(60, 10, font_, GetZIcon(".prj", TRUE));
  for (Case c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.width_mm == 0) DefaultPaperMillimetres(&c.width_mm, &c.height_mm);
    const std::u16string path = In("custom.pdf");
    // The card's file would otherwise still be there for the cases that must write none, and the
    // check for existence would see it.
    fs::remove(path);
    DEVMODEW dm = Settings(DMPAPER_USER, DMORIENT_PORTRAIT);
    // The measures count through these two flags together with DMPAPER_USER; Settings sets neither
    // flag.
    dm.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
    dm.dmPaperWidth = c.width;
    dm.dmPaperLength = c.length;
    HDC dc = CreateDCW(kPrintDriverName, kPdfPrinterName, path.c_str(), &dm);
    ASSERT_NE(nullptr, dc);
    EXPECT_NEAR(c.width_mm / 25.4 * 300, GetDeviceCaps(dc, PHYSICALWIDTH), kPointAt300);
    EXPECT_NEAR(c.height_mm / 25.4 * 300, GetDeviceCaps(dc, PHYSICALHEIGHT), kPointAt300);
    EXPECT_EQ(c.pages, PrintSamplePicture(dc, 300, 300, c.margins, picture, u"Tarjeta"));
    DeleteDC(dc);
    // Nothing printed writes no file.
    EXPECT_EQ(c.pages > 0, fs::exists(path));
    if (c.pages > 0) {
      EXPECT_EQ(static_cast<size_t>(c.pages), ReadPdfPages(fs::path(path).string()).size());
    }
  }
}

// First the outputs that must be refused when a document starts, then the order of the document
// calls on a good output, then contexts and names that are no printer.
TEST_F(PrintTest, DocumentsOutOfOrderOrToOutputsThatAreNotFiles) {
  const std::string fifo = (folder_ / "pipe.pdf").string();
  ASSERT_TRUE(zelvo::testing::MakeFifo(fifo));
  const std::u16string fifo16 = fs::path(fifo).u16string();
  const std::u16string folder16 = folder_.u16string();
  const std::u16string missing = In("missing/out.pdf");
  const std::u16string relative = u"out.pdf";
  // A pipe, a folder, a file in a folder that does not exist and a relative path. Making the
  // context succeeds for all four; the refusal comes from StartDocW.
  for (const std::u16string* output : {&fifo16, &folder16, &missing, &relative}) {
    SCOPED_TRACE(fs::path(*output).string());
    HDC dc = CreateDCW(kPrintDriverName, kPdfPrinterName, output->c_str(), nullptr);
    ASSERT_NE(nullptr, dc);
    // Opening a pipe for writing can block until somebody reads from it, so the calls run under a
    // helper that reports whether they came back.
    bool prompt = zelvo::testing::ReturnsPromptly(fifo, [dc] {
      // With no output named here, the document goes to the port given to CreateDCW, which is the
      // output under test.
      DOCINFOW info{sizeof(DOCINFOW), u"Nada", nullptr, nullptr, 0};
      EXPECT_LE(StartDocW(dc, &info), 0);
      EXPECT_LE(StartPage(dc), 0);
    });
    EXPECT_TRUE(prompt);
    DeleteDC(dc);
  }
  // The output of DOCINFO replaces the port; calls out of order fail; AbortDoc drops the file.
  const std::u16string path = In("aborted.pdf");
  // The context starts on the pipe, which the first part showed to be refused, so a StartDocW that
  // succeeds below must have used the path in DOCINFO.
  HDC dc = CreateDCW(kPrintDriverName, kPdfPrinterName, fifo16.c_str(), nullptr);
  EXPECT_LE(StartPage(dc), 0);
  EXPECT_LE(EndDoc(dc), 0);
  DOCINFOW info{sizeof(DOCINFOW), u"Abortado", path.c_str(), nullptr, 0};
  EXPECT_GT(StartDocW(dc, &info), 0);
  // A document is already open, and just below EndPage is called before any page has been started.
  EXPECT_LE(StartDocW(dc, &info), 0);
  EXPECT_LE(EndPage(dc), 0);
  EXPECT_GT(StartPage(dc), 0);
  // A page is drawn and ended before the abort, so the missing file is the work of AbortDoc and
  // not of a document without pages.
  Rectangle(dc, 100, 100, 500, 500);
  EXPECT_GT(EndPage(dc), 0);
  EXPECT_GT(AbortDoc(dc), 0);
  EXPECT_FALSE(fs::exists(path));
  // The first abort closed the document, so there is none left to abort.
  EXPECT_LE(AbortDoc(dc), 0);
  DeleteDC(dc);
  // Not a printer: the calls fail; an unknown printer gives no context.
  HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  EXPECT_LE(StartDocW(screen, &info), 0);
  EXPECT_EQ(0, GetDeviceCaps(screen, PHYSICALWIDTH));
  DeleteDC(screen);
  EXPECT_EQ(nullptr, CreateDCW(kPrintDriverName, u"No such printer", nullptr, nullptr));
  // Read right after the failing call, before another call can replace the error.
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME), GetLastError());
  EXPECT_EQ(nullptr, CreateDCW(kPrintDriverName, nullptr, nullptr, nullptr));
}

TEST_F(PrintTest, TargetDevicesMakeTheirContexts) {
  const std::u16string path = In("target.pdf");
  DEVMODEW dm = Settings(DMPAPER_A4, DMORIENT_LANDSCAPE, 150);
  // One block holds the header, the three names and the settings, and the header says by byte
  // offsets where each begins. The block is the caller's to free with CoTaskMemFree.
  DVTARGETDEVICE* target = CreateTargetDevice(kPrintDriverName, kPdfPrinterName, path.c_str(), &dm);
  ASSERT_NE(nullptr, target);
  // The driver name follows the header directly: four bytes of tdSize and four two-byte offsets
  // make 12.
  EXPECT_EQ(12, target->tdDriverNameOffset);
  HDC dc = CreateTargetDC(target);
  ASSERT_NE(nullptr, dc);
  EXPECT_EQ(150, GetDeviceCaps(dc, LOGPIXELSX));
  // The long side of A4 lies across: 297 / 25.4 * 150 is about 1754 pixels. Paper, orientation and
  // resolution must all have come through the block for this to hold.
  EXPECT_NEAR(297 / 25.4 * 150, GetDeviceCaps(dc, HORZRES), 2);
  // No output here, so the file can appear at path only if the port name came through the block as
  // well.
  DOCINFOW info{sizeof(DOCINFOW), u"Destino", nullptr, nullptr, 0};
  EXPECT_GT(StartDocW(dc, &info), 0);
  EXPECT_GT(StartPage(dc), 0);
  EXPECT_GT(EndPage(dc), 0);
  EXPECT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  EXPECT_TRUE(StartsAsPdf(fs::path(path).string()));
  EXPECT_EQ(1u, ReadPdfPages(fs::path(path).string()).size());

  // Blocks that lie: a name running past the end, offsets outside the block, a size too small.
  struct Case {
    const char* name;
    // These three values overwrite the header of a good block. The settings offset is 0 except in
    // the case that is about it.
    DWORD size;
    WORD device_offset;
    WORD settings_offset;
  };
  const DWORD size = target->tdSize;
  // Four bytes past the name's offset leave two characters of it and no terminator. Offset 4
  // points at the header's own offsets, which are no name.
  const Case kCases[] = {
      {"size below the header", 8, target->tdDeviceNameOffset, 0},
      {"name cut by the size", static_cast<DWORD>(target->tdDeviceNameOffset + 4), target->tdDeviceNameOffset,
       0},
      {"name offset outside", size, static_cast<WORD>(size + 2), 0},
      {"name offset in the header", size, 4, 0},
      {"settings offset outside", size, target->tdDeviceNameOffset, static_cast<WORD>(size)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case spoils a fresh copy, so the lies do not add up. The copy keeps all its bytes
    // whatever tdSize claims, so a name cut by the size is still whole in memory and must be
    // refused by the claimed size.
    std::vector<BYTE> copy(reinterpret_cast<BYTE*>(target), reinterpret_cast<BYTE*>(target) + size);
    auto* lying = reinterpret_cast<DVTARGETDEVICE*>(copy.data());
    lying->tdSize = c.size;
    lying->tdDeviceNameOffset = c.device_offset;
    lying->tdExtDevmodeOffset = c.settings_offset;
    EXPECT_EQ(nullptr, CreateTargetDC(lying));
  }
  // Freed after the loop, since every copy is taken from it.
  CoTaskMemFree(target);
  // No target: the screen.
  HDC screen = CreateTargetDC(nullptr);
  EXPECT_EQ(DT_RASDISPLAY, GetDeviceCaps(screen, TECHNOLOGY));
  DeleteDC(screen);
}

TEST_F(PrintTest, PrintedPagesLookLikeTheirImages) {
  // The same pages drawn into an image of the printer's page, to look at beside the PDF.
  const std::u16string path = In("look.pdf");
  const DEVMODEW dm = Settings(DMPAPER_A5, DMORIENT_LANDSCAPE, 150);
  HDC printer = CreateDCW(kPrintDriverName, kPdfPrinterName, path.c_str(), &dm);
  const SamplePicture picture = SampleNodePicture(24, 6, font_, GetZIcon(".prj", TRUE));
  const RECT margins{1500, 1500, 1500, 1500};
  const int pages = PrintSamplePicture(printer, 150, 150, margins, picture, u"Diagrama de prueba");
  EXPECT_EQ(2, pages);
  // Read while the context still exists: the image below must have the printer's size in pixels
  // for its pages to break at the same places.
  const int width = GetDeviceCaps(printer, HORZRES);
  const int height = GetDeviceCaps(printer, VERTRES);
  DeleteDC(printer);
  // The test's folder is removed in TearDown, so the copy to look at goes to the output folder of
  // the UI tests.
  fs::copy_file(path, UiTestOutputDir() + "/printed_a5_landscape.pdf", fs::copy_options::overwrite_existing);

  HDC memory = CreateCompatibleDC(nullptr);
  HBITMAP page = CreateCompatibleBitmap(memory, width, height);
  HGDIOBJ old = SelectObject(memory, page);
  // Both pages are drawn into the one bitmap, so page 1 has to be saved from the callback; the
  // pixels checked below are those left after the last page.
  int drawn = PrintSamplePicture(memory, 150, 150, margins, picture, u"Diagrama de prueba", [&](int number) {
    if (number == 1) SaveBitmapPng(page, (UiTestOutputDir() + "/printed_a5_landscape_page1.png").c_str());
  });
  EXPECT_EQ(pages, drawn);
  // The header's line is grey and the page is white around it; the first node's box lies
  // inside the margins.
  const int left = MulDiv(1500, 150, 2540);
  // The 15 mm margin in pixels: 1500 * 150 / 2540 is 88.6, which MulDiv rounds to 89.
  const int top = MulDiv(1500, 150, 2540);
  // Twelve pixels at 96 dots per inch become 18.75, rounded to 19, at this page's 150.
  const int footer = MulDiv(12, 150, 96);
  // Here that is (139, 108), 50 pixels into the line below the header's text; the white pixel is
  // (44, 44), in the middle of the margins' corner.
  EXPECT_EQ(RGB(128, 128, 128), GetPixel(memory, left + 50, top + footer));
  EXPECT_EQ(RGB(255, 255, 255), GetPixel(memory, left / 2, top / 2));
  // The picture's own units are 96 to the inch and scaled to 150: 60 becomes 94, so x is 89 + 94 =
  // 183. Down the page the node starts two header heights below the margin, so y is 89 + 38 + 19 =
  // 146.
  const int node_x = left + MulDiv(10 + 50, 150, 96);
  const int node_y = top + 2 * footer + MulDiv(10 + 2, 150, 96);
  EXPECT_NE(RGB(255, 255, 255), GetPixel(memory, node_x, node_y));
  // A bitmap must be out of its context before it is deleted.
  SelectObject(memory, old);
  DeleteObject(page);
  DeleteDC(memory);
}

// ---------------------------------------------------------------------------------------------
// The dialogs.

HGLOBAL BlockOf(const void* bytes, size_t size) {
  // Movable memory, as the handles in the dialog structures expect. The block is exactly size
  // bytes, which lets a test pass settings or names cut short; the caller frees it with
  // GlobalFree.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  std::memcpy(GlobalLock(block), bytes, size);
  GlobalUnlock(block);
  return block;
}

// Copies the settings out, so they stay usable after the block is freed. No block, or one smaller
// than the structure, gives all zeros, which then fail the comparisons.
DEVMODEW SettingsIn(HGLOBAL block) {
  DEVMODEW dm{};
  void* memory = GlobalLock(block);
  if (memory && GlobalSize(block) >= sizeof dm) std::memcpy(&dm, memory, sizeof dm);
  GlobalUnlock(block);
  return dm;
}

// The names are copied into strings and do not depend on the block staying locked or allocated.
// They are empty when the dialog gave no block.
struct NamesIn {
  std::u16string driver, device, port;
  WORD is_default = 0;
};
NamesIn NamesOf(HGLOBAL block) {
  NamesIn names;
  auto* header = static_cast<DEVNAMES*>(GlobalLock(block));
  if (!header) return names;
  // DEVNAMES counts its offsets in characters from the start of the block, not in bytes, so they
  // are added to a WCHAR pointer.
  const auto* chars = reinterpret_cast<const WCHAR*>(header);
  names.driver = chars + header->wDriverOffset;
  names.device = chars + header->wDeviceOffset;
  names.port = chars + header->wOutputOffset;
  names.is_default = header->wDefault;
  GlobalUnlock(block);
  return names;
}

std::u16string TextOf(HWND dialog, int id) {
  WCHAR text[1024] = {};
  GetDlgItemTextW(dialog, id, text, 1024);
  return text;
}

// Finds the paper by the code kept with each item, because the labels change with the language and
// the positions are up to the dialog. When no item has the code the selection stays as it was.
void SelectPaper(HWND dialog, int combo, SHORT code) {
  const LRESULT count = SendDlgItemMessageW(dialog, combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    if (SendDlgItemMessageW(dialog, combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == code)
      SendDlgItemMessageW(dialog, combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
  }
}

// The document has pages 1 to 9, which sets what page ranges the dialog accepts. There are no
// printer names, so the dialog has to choose the printer itself. The caller frees hDevMode, and
// hDevNames if the dialog fills it in.
PRINTDLGW MakePrintDlg(DWORD flags, const DEVMODEW& start) {
  PRINTDLGW pd{};
  pd.lStructSize = sizeof pd;
  pd.Flags = flags;
  pd.hDevMode = BlockOf(&start, sizeof start);
  pd.nFromPage = 1;
  pd.nToPage = 1;
  pd.nMinPage = 1;
  pd.nMaxPage = 9;
  return pd;
}

TEST_F(PrintTest, PrintDialogAnsweredByTheResponder) {
  // What the dialog showed before anything was typed. The starting values differ from the expected
  // ones, so a responder that was not called makes the checks fail.
  struct Shown {
    std::u16string printer, file, copies;
    BOOL selection_enabled = TRUE;
    UINT landscape = BST_UNCHECKED;
    SHORT paper = 0;
  } shown;
  const std::u16string pdf = In("elegido.pdf");
  // The view's print: settings made from scratch, selection disabled.
  DEVMODEW start{};
  start.dmSize = sizeof start;
  // No DM_PRINTQUALITY: the resolution is left to the printer, and the context checked further
  // down has 600 dots per inch.
  start.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES;
  start.dmOrientation = DMORIENT_LANDSCAPE;
  start.dmPaperSize = DMPAPER_LEGAL;
  start.dmCopies = 1;
  PRINTDLGW pd = MakePrintDlg(PD_NOSELECTION | PD_RETURNDC, start);
  // Registered before PrintDlgW, which does not return until the dialog closes. The responder
  // first records what is shown, then fills in the controls, then presses OK.
  RespondToDialog(kPrintDialogId, [&](HWND dialog) {
    shown.printer = TextOf(dialog, kPrintPrinterCombo);
    shown.copies = TextOf(dialog, kPrintCopiesEdit);
    shown.selection_enabled = IsWindowEnabled(GetDlgItem(dialog, kPrintSelectionRadio));
    shown.landscape = IsDlgButtonChecked(dialog, kPrintLandscapeRadio);
    const LRESULT paper = SendDlgItemMessageW(dialog, kPrintPaperCombo, CB_GETCURSEL, 0, 0);
    // The combo's selection is an index; the paper code is the data of that item.
    shown.paper = static_cast<SHORT>(SendDlgItemMessageW(dialog, kPrintPaperCombo, CB_GETITEMDATA, paper, 0));
    SendDlgItemMessageW(dialog, kPrintPrinterCombo, CB_SETCURSEL, 0, 0);
    SetDlgItemTextW(dialog, kPrintFileEdit, pdf.c_str());
    SetDlgItemTextW(dialog, kPrintCopiesEdit, u"3");
    SelectPaper(dialog, kPrintPaperCombo, DMPAPER_A4);
    CheckRadioButton(dialog, kPrintAllRadio, kPrintPagesRadio, kPrintPagesRadio);
    SetDlgItemTextW(dialog, kPrintFromEdit, u"2");
    SetDlgItemTextW(dialog, kPrintToEdit, u"4");
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  ASSERT_TRUE(PrintDlgW(&pd));
  EXPECT_EQ(0u, CommDlgExtendedError());
  EXPECT_EQ(kPdfPrinterName, shown.printer);
  EXPECT_EQ(u"1", shown.copies);
  EXPECT_FALSE(shown.selection_enabled);
  EXPECT_EQ(static_cast<UINT>(BST_CHECKED), shown.landscape);
  EXPECT_EQ(DMPAPER_LEGAL, shown.paper);

  // The block is read again after the dialog: paper and copies are the ones chosen, while the
  // orientation, which the responder did not touch, is still the one passed in.
  const DEVMODEW dm = SettingsIn(pd.hDevMode);
  EXPECT_EQ(std::u16string(kPdfPrinterName), std::u16string(dm.dmDeviceName));
  EXPECT_EQ(sizeof(DEVMODEW), dm.dmSize);
  EXPECT_EQ(DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES,
            dm.dmFields & (DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES));
  EXPECT_EQ(DMPAPER_A4, dm.dmPaperSize);
  EXPECT_EQ(DMORIENT_LANDSCAPE, dm.dmOrientation);
  EXPECT_EQ(3, dm.dmCopies);
  const NamesIn names = NamesOf(pd.hDevNames);
  EXPECT_EQ(kPrintDriverName, names.driver);
  EXPECT_EQ(kPdfPrinterName, names.device);
  EXPECT_EQ(pdf, names.port);
  EXPECT_EQ(DN_DEFAULTPRN, names.is_default);
  // Choosing a range sets PD_PAGENUMS; without that flag the two page numbers below would not
  // count.
  EXPECT_EQ(PD_PAGENUMS, pd.Flags & (PD_PAGENUMS | PD_SELECTION));
  EXPECT_EQ(2, pd.nFromPage);
  EXPECT_EQ(4, pd.nToPage);
  // The three copies are in the settings, so nCopies is 1 and a caller that repeats its printing
  // nCopies times does not multiply them.
  EXPECT_EQ(1, pd.nCopies);
  // The context is the printer chosen with the settings chosen.
  ASSERT_NE(nullptr, pd.hDC);
  // A4 lying across at 600 dots per inch: 297 / 25.4 * 600 is about 7016 pixels.
  EXPECT_NEAR(297 / 25.4 * 600, GetDeviceCaps(pd.hDC, HORZRES), 2);
  DeleteDC(pd.hDC);

  // What the view does next: a target device from the names and settings, and its context.
  DVTARGETDEVICE* target =
      CreateTargetDevice(names.driver.c_str(), names.device.c_str(), names.port.c_str(), &dm);
  HDC dc = CreateTargetDC(target);
  // The target can go before printing starts: the context must not depend on the block it was made
  // from.
  CoTaskMemFree(target);
  ASSERT_NE(nullptr, dc);
  DOCINFOW info{sizeof(DOCINFOW), u"Diagrama", nullptr, nullptr, 0};
  EXPECT_GT(StartDocW(dc, &info), 0);
  EXPECT_GT(StartPage(dc), 0);
  EXPECT_GT(EndPage(dc), 0);
  EXPECT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  const std::vector<PdfPage> pages = ReadPdfPages(fs::path(pdf).string());
  ASSERT_EQ(1u, pages.size());
  // The 297 mm of A4 in points: 297 / 25.4 * 72 = 841.9.
  EXPECT_NEAR(841.9, pages[0].width, 1);
  GlobalFree(pd.hDevMode);
  GlobalFree(pd.hDevNames);

  // The next dialog proposes the file chosen last.
  ClearModalResponders();
  // This call passes no printer names, so the file it shows can only come from what the dialog
  // remembered of the accepted one.
  PRINTDLGW again = MakePrintDlg(0, start);
  RespondToDialog(kPrintDialogId, [&](HWND dialog) {
    shown.file = TextOf(dialog, kPrintFileEdit);
    SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_FALSE(PrintDlgW(&again));
  EXPECT_EQ(0u, CommDlgExtendedError());
  EXPECT_EQ(pdf, shown.file);
  // Cancel also leaves the names block unmade, so there are just the settings to free.
  EXPECT_EQ(nullptr, again.hDevNames);
  GlobalFree(again.hDevMode);
}

// A bad value brings up one message box and leaves the dialog open, and cancelling it then returns
// with no error and the caller's settings untouched.
TEST_F(PrintTest, PrintDialogRefusesWhatItCannotPrint) {
  struct Case {
    const char* name;
    std::u16string file;
    const char16_t* copies;
    // Null leaves the choice at all pages. The ranges are judged against pages 1 to 9 from
    // MakePrintDlg, so 10 is one past the last.
    const char16_t* from;
    const char16_t* to;
  };
  const Case kCases[] = {
      {"a folder that does not exist", In("falta/x.pdf"), u"1", nullptr, nullptr},
      {"a folder as the file", folder_.u16string(), u"1", nullptr, nullptr},
      {"no copies", In("x.pdf"), u"0", nullptr, nullptr},
      {"a thousand copies", In("x.pdf"), u"1000", nullptr, nullptr},
      {"pages past the last", In("x.pdf"), u"1", u"2", u"10"},
      {"pages backwards", In("x.pdf"), u"1", u"5", u"3"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int boxes = 0;
    // Answers the refusal by its caption and counts it, so that a missing box and a second one
    // both fail the test.
    RespondToCaption(u"Print", [&](HWND box) {
      ++boxes;
      EndDialog(box, IDOK);
    });
    RespondToDialog(kPrintDialogId, [&](HWND dialog) {
      SendDlgItemMessageW(dialog, kPrintPrinterCombo, CB_SETCURSEL, 0, 0);
      SetDlgItemTextW(dialog, kPrintFileEdit, c.file.c_str());
      SetDlgItemTextW(dialog, kPrintCopiesEdit, c.copies);
      if (c.from) {
        CheckRadioButton(dialog, kPrintAllRadio, kPrintPagesRadio, kPrintPagesRadio);
        SetDlgItemTextW(dialog, kPrintFromEdit, c.from);
        SetDlgItemTextW(dialog, kPrintToEdit, c.to);
      }
      SendMessageW(dialog, WM_COMMAND, IDOK, 0);
      // A refusal keeps the dialog open, and without this cancel PrintDlgW would not return. Had
      // the values been accepted, the dialog would be gone and PrintDlgW would return true,
      // failing the test.
      if (IsWindowVisible(dialog)) SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    PRINTDLGW pd = MakePrintDlg(0, Settings(DMPAPER_A4, DMORIENT_PORTRAIT));
    HGLOBAL given = pd.hDevMode;
    EXPECT_FALSE(PrintDlgW(&pd));
    EXPECT_EQ(0u, CommDlgExtendedError());
    EXPECT_EQ(1, boxes);
    // Cancel leaves the caller's blocks as they were.
    EXPECT_EQ(given, pd.hDevMode);
    EXPECT_EQ(DMPAPER_A4, SettingsIn(pd.hDevMode).dmPaperSize);
    GlobalFree(pd.hDevMode);
    // The responders hold references to this round's case and counter, so they go before the next
    // round.
    ClearModalResponders();
  }
}

TEST_F(PrintTest, PrintDialogFailuresAndDefaults) {
  PRINTDLGW pd{};
  // One byte short is enough to be refused, before any dialog is shown.
  pd.lStructSize = sizeof pd - 1;
  EXPECT_FALSE(PrintDlgW(&pd));
  EXPECT_EQ(CDERR_STRUCTSIZE, CommDlgExtendedError());
  EXPECT_FALSE(PrintDlgW(nullptr));
  EXPECT_EQ(CDERR_INITIALIZATION, CommDlgExtendedError());
  // The defaults without a dialog: the PDF file printer, the locale's paper, portrait, one copy.
  pd = PRINTDLGW{};
  pd.lStructSize = sizeof pd;
  // Both handles are null here, as this flag requires; the call allocates the two blocks and shows
  // no dialog.
  pd.Flags = PD_RETURNDEFAULT;
  ASSERT_TRUE(PrintDlgW(&pd));
  const DEVMODEW dm = SettingsIn(pd.hDevMode);
  EXPECT_EQ(DefaultPaperSize(), dm.dmPaperSize);
  EXPECT_EQ(DMORIENT_PORTRAIT, dm.dmOrientation);
  EXPECT_EQ(1, dm.dmCopies);
  EXPECT_EQ(kPdfPrinterName, NamesOf(pd.hDevNames).device);
  // Asking for the defaults again with the blocks in hand is a failure.
  EXPECT_FALSE(PrintDlgW(&pd));
  // The first call left its blocks in pd, so the same structure no longer meets that requirement.
  EXPECT_EQ(PDERR_RETDEFFAILURE, CommDlgExtendedError());
  GlobalFree(pd.hDevMode);
  GlobalFree(pd.hDevNames);
  // Settings cut short are read as far as they go; names that run past their block are not read.
  DEVMODEW short_settings = Settings(DMPAPER_A3, DMORIENT_LANDSCAPE);
  // The block is six characters long, four for the header and two letters, while all three offsets
  // say 8 and so point past its end.
  const WCHAR cut_names[] = {8, 8, 8, 0, u'a', u'b'};
  PRINTDLGW cut{};
  cut.lStructSize = sizeof cut;
  // The cut falls just before the paper size, and the orientation comes earlier in the structure.
  // So landscape must be read, while A3 is lost and the locale's paper takes its place.
  cut.hDevMode = BlockOf(&short_settings, offsetof(DEVMODEW, dmPaperSize));
  cut.hDevNames = BlockOf(cut_names, sizeof cut_names);
  DEVMODEW shown_paper{};
  RespondToDialog(kPrintDialogId, [&](HWND dialog) {
    // 2 and 1 are the values of DMORIENT_LANDSCAPE and DMORIENT_PORTRAIT.
    shown_paper.dmOrientation = IsDlgButtonChecked(dialog, kPrintLandscapeRadio) == BST_CHECKED ? 2 : 1;
    const LRESULT paper = SendDlgItemMessageW(dialog, kPrintPaperCombo, CB_GETCURSEL, 0, 0);
    shown_paper.dmPaperSize =
        static_cast<SHORT>(SendDlgItemMessageW(dialog, kPrintPaperCombo, CB_GETITEMDATA, paper, 0));
    EXPECT_EQ(kPdfPrinterName, TextOf(dialog, kPrintPrinterCombo));
    SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_FALSE(PrintDlgW(&cut));
  EXPECT_EQ(DMORIENT_LANDSCAPE, shown_paper.dmOrientation);
  EXPECT_EQ(DefaultPaperSize(), shown_paper.dmPaperSize);
  GlobalFree(cut.hDevMode);
  GlobalFree(cut.hDevNames);
}

// The flags decide the unit of the margins, hundredths of a millimetre or thousandths of an inch.
// Minimum margins start at 0 and no printer names are given; the caller frees the settings.
PAGESETUPDLGW MakePageSetup(DWORD flags, RECT margins, const DEVMODEW& start) {
  PAGESETUPDLGW psd{};
  psd.lStructSize = sizeof psd;
  psd.Flags = flags;
  psd.rtMargin = margins;
  psd.hDevMode = BlockOf(&start, sizeof start);
  return psd;
}

TEST_F(PrintTest, PageSetupWritesItsValuesBack) {
  struct Case {
    const char* name;
    DWORD flags;
    RECT start;
    // Empty leaves the edits as the dialog filled them.
    std::vector<const char16_t*> typed;  // left, top, right, bottom
    SHORT paper;
    int orientation_radio;
    // Expected in the unit that the flags choose, as is the paper size, whose sides are swapped
    // for landscape.
    RECT margins;
    POINT paper_size;
  };
  constexpr DWORD kView = PSD_MARGINS | PSD_INHUNDREDTHSOFMILLIMETERS | PSD_SHOWHELP;
  // Typed values are whole millimetres or inches with decimals: "12.5" mm comes back as 1250 and
  // "0.75" inches as 750. Point and comma both work as the decimal mark, and spaces around a
  // number are ignored. The last case has no PSD_MARGINS, so its zeros are not taken as margins.
  const std::vector<Case> kCases = {
      {"the view's defaults kept",
       kView,
       {2500, 2500, 2500, 2500},
       {},
       DMPAPER_LETTER,
       kPageSetupPortraitRadio,
       {2500, 2500, 2500, 2500},
       {21590, 27940}},
      {"margins with decimals, A4 landscape",
       kView,
       {2500, 2500, 2500, 2500},
       {u"12.5", u"10", u"12,75", u" 0 "},
       DMPAPER_A4,
       kPageSetupLandscapeRadio,
       {1250, 1000, 1275, 0},
       {29700, 21000}},
      {"inches",
       PSD_MARGINS | PSD_INTHOUSANDTHSOFINCHES,
       {1000, 1000, 1000, 1000},
       {u"0.5", u"0.75", u"1", u"1.125"},
       DMPAPER_LETTER,
       kPageSetupPortraitRadio,
       {500, 750, 1000, 1125},
       {8500, 11000}},
      {"no margins given: 25 mm",
       PSD_INHUNDREDTHSOFMILLIMETERS,
       {0, 0, 0, 0},
       {},
       DMPAPER_A5,
       kPageSetupPortraitRadio,
       {2500, 2500, 2500, 2500},
       {14800, 21000}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::u16string shown_left;
    BOOL help = FALSE;
    RespondToDialog(kPageSetupDialogId, [&](HWND dialog) {
      shown_left = TextOf(dialog, kPageSetupLeftEdit);
      // This control is expected in the dialog exactly when PSD_SHOWHELP was given.
      help = GetDlgItem(dialog, 0x040E) != nullptr;
      const int edits[4] = {kPageSetupLeftEdit, kPageSetupTopEdit, kPageSetupRightEdit, kPageSetupBottomEdit};
      for (size_t i = 0; i < c.typed.size(); ++i) SetDlgItemTextW(dialog, edits[i], c.typed[i]);
      SelectPaper(dialog, kPageSetupPaperCombo, c.paper);
      CheckRadioButton(dialog, kPageSetupPortraitRadio, kPageSetupLandscapeRadio, c.orientation_radio);
      SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    PAGESETUPDLGW psd = MakePageSetup(c.flags, c.start, Settings(DMPAPER_LETTER, DMORIENT_PORTRAIT));
    ASSERT_TRUE(PageSetupDlgW(&psd));
    // Shown without needless decimals: 2500 hundredths of a millimetre read "25" and 1000
    // thousandths of an inch read "1".
    EXPECT_EQ(c.flags & PSD_INTHOUSANDTHSOFINCHES ? u"1" : u"25", shown_left);
    EXPECT_EQ((c.flags & PSD_SHOWHELP) != 0, help != FALSE);
    EXPECT_EQ(c.margins.left, psd.rtMargin.left);
    EXPECT_EQ(c.margins.top, psd.rtMargin.top);
    EXPECT_EQ(c.margins.right, psd.rtMargin.right);
    EXPECT_EQ(c.margins.bottom, psd.rtMargin.bottom);
    // One unit of slack for rounding the paper between millimetres and inches.
    EXPECT_NEAR(c.paper_size.x, psd.ptPaperSize.x, 1);
    EXPECT_NEAR(c.paper_size.y, psd.ptPaperSize.y, 1);
    const DEVMODEW dm = SettingsIn(psd.hDevMode);
    EXPECT_EQ(c.paper, dm.dmPaperSize);
    EXPECT_EQ(c.orientation_radio == kPageSetupLandscapeRadio ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT,
              dm.dmOrientation);
    // No names went in, so the dialog made this block, and the caller has to free it too.
    EXPECT_EQ(kPdfPrinterName, NamesOf(psd.hDevNames).device);
    EXPECT_EQ(
        (c.flags & PSD_INTHOUSANDTHSOFINCHES) ? PSD_INTHOUSANDTHSOFINCHES : PSD_INHUNDREDTHSOFMILLIMETERS,
        psd.Flags & (PSD_INTHOUSANDTHSOFINCHES | PSD_INHUNDREDTHSOFMILLIMETERS));
    GlobalFree(psd.hDevMode);
    GlobalFree(psd.hDevNames);
    ClearModalResponders();
  }
}

// The dialogs and their refusals in the thread's interface language.
TEST_F(PrintTest, PrintAndPageSetupSpeakTheThreadsLanguage) {
  // Holds for the whole test, dialogs and message box alike, and is the language of the Spanish
  // texts expected at the end.
  zelvo::testing::ScopedThreadLanguage language(0x0C0A);
  auto text_of = [](HWND window) {
    WCHAR text[128] = {};
    GetWindowTextW(window, text, 128);
    return std::u16string(text);
  };
  std::vector<std::u16string> print_seen, setup_seen;
  std::u16string refusal, printer_shown, paper_shown, letter_shown;
  // The message box has the same caption as the dialog it belongs to; its text is in control
  // 0xFFFF.
  RespondToCaption(u"Imprimir", [&](HWND box) {
    refusal = text_of(GetDlgItem(box, 0xFFFF));
    EndDialog(box, IDOK);
  });
  RespondToDialog(kPrintDialogId, [&](HWND dialog) {
    for (HWND shown :
         {dialog, GetDlgItem(dialog, IDOK), GetDlgItem(dialog, IDCANCEL), GetDlgItem(dialog, kPrintAllRadio)})
      print_seen.push_back(text_of(shown));
    printer_shown = TextOf(dialog, kPrintPrinterCombo);
    paper_shown = TextOf(dialog, kPrintPaperCombo);
    // A combo's text is that of its selected item, so Letter has to be selected for its label to
    // be read.
    SelectPaper(dialog, kPrintPaperCombo, DMPAPER_LETTER);
    letter_shown = TextOf(dialog, kPrintPaperCombo);
    SendDlgItemMessageW(dialog, kPrintPrinterCombo, CB_SETCURSEL, 0, 0);
    SetDlgItemTextW(dialog, kPrintFileEdit, In("x.pdf").c_str());
    // No copies is a value the dialog refuses, which brings up the message whose language is under
    // test.
    SetDlgItemTextW(dialog, kPrintCopiesEdit, u"0");
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    if (IsWindowVisible(dialog)) SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  PRINTDLGW pd = MakePrintDlg(0, Settings(DMPAPER_A4, DMORIENT_PORTRAIT));
  EXPECT_FALSE(PrintDlgW(&pd));
  GlobalFree(pd.hDevMode);
  RespondToDialog(kPageSetupDialogId, [&](HWND dialog) {
    for (HWND shown : {dialog, GetDlgItem(dialog, IDOK), GetDlgItem(dialog, kPageSetupLandscapeRadio)})
      setup_seen.push_back(text_of(shown));
    SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  PAGESETUPDLGW psd = MakePageSetup(PSD_MARGINS | PSD_INHUNDREDTHSOFMILLIMETERS, RECT{2500, 2500, 2500, 2500},
                                    Settings(DMPAPER_A4, DMORIENT_PORTRAIT));
  EXPECT_FALSE(PageSetupDlgW(&psd));
  GlobalFree(psd.hDevMode);
  ClearModalResponders();
  // In the order the responder read them: caption, OK, Cancel and the button for all pages.
  EXPECT_EQ(print_seen, (std::vector<std::u16string>{u"Imprimir", u"Aceptar", u"Cancelar", u"&Todo"}));
  EXPECT_EQ(refusal, u"El número de copias debe estar entre 1 y 999.");
  // The printer and paper names are the interface's too, not the printing system's English ones.
  EXPECT_EQ(printer_shown, u"Archivo PDF");
  EXPECT_EQ(paper_shown, u"A4");
  EXPECT_EQ(letter_shown, u"Carta");
  EXPECT_EQ(setup_seen, (std::vector<std::u16string>{u"Configurar página", u"Aceptar", u"&Horizontal"}));
}

// The environment variable name set to value for the scope, then put back as it was.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // Copied before setenv runs, since the pointer from getenv need not stay valid once the
    // variable changes.
    if (const char* kept = std::getenv(name)) saved_ = kept;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Kept as a pointer, not copied, so the name must outlive the object; the callers pass string
  // literals.
  const char* name_;
  // Empty means the variable was not set, which the destructor undoes by unsetting it; a variable
  // set to an empty string is kept as such.
  std::optional<std::string> saved_;
};

TEST_F(PrintTest, DefaultPaperFollowsThePaperOfTheLocale) {
  // Locales of this test's own that define only their paper, so that the test does not depend
  // on the locales the machine has generated.
  struct Case {
    const char* name;
    int height, width;
    SHORT paper;
  };
  // Letter's measures give Letter. The third locale has paper as long as Legal and still gets A4,
  // so a paper other than Letter does not bring its own code.
  const Case kCases[] = {{"carta", 279, 216, DMPAPER_LETTER},
                         {"a4", 297, 210, DMPAPER_A4},
                         {"oficio", 356, 216, DMPAPER_A4}};
  for (const Case& c : kCases) {
    const fs::path source = folder_ / (std::string(c.name) + ".def");
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before localedef reads it.
    std::ofstream(source) << "LC_PAPER\nheight " << c.height << "\nwidth " << c.width << "\nEND LC_PAPER\n";
    // With -c localedef writes the locale in spite of its warnings, which these definitions bring
    // because they have a single category.
    const std::string command = "localedef -c -i '" + source.string() + "' '" + (folder_ / c.name).string() +
                                "' >/dev/null 2>&1";
    (void)std::system(command.c_str());  // warns of the categories left out, and says so in its status
    // The result is judged by the file it should have written, and a machine where that is missing
    // skips the test instead of failing it.
    if (!fs::exists(folder_ / c.name / "LC_PAPER")) GTEST_SKIP() << "localedef cannot build a locale here";
  }
  // Points the C library at the folder with these locales, and stays in force for both loops
  // below.
  ScopedEnv path("LOCPATH", folder_.string());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // LC_ALL overrides LC_PAPER and LANG, so the machine's own settings have no say. The old value
    // is back at the end of each round.
    ScopedEnv all("LC_ALL", c.name);
    EXPECT_EQ(c.paper, DefaultPaperSize());
  }
  // The C locale names A4, and so does a locale that is not there.
  for (const char* name : {"C", "no_existe"}) {
    SCOPED_TRACE(name);
    ScopedEnv all("LC_ALL", name);
    EXPECT_EQ(DMPAPER_A4, DefaultPaperSize());
  }
}

TEST_F(PrintTest, PageSetupRefusesMarginsThatLeaveNoPaper) {
  struct Case {
    const char* name;
    std::vector<const char16_t*> typed;  // left, top, right, bottom
    DWORD flags;
    RECT minimum;
  };
  constexpr DWORD kView = PSD_MARGINS | PSD_INHUNDREDTHSOFMILLIMETERS;
  // The sums go just past Letter's 215.9 by 279.4 mm: 108 + 108 is 216, and 140 + 140 is 280. The
  // minimum of 600 is 6 mm, so the 5 typed falls below it; the other cases do not use
  // PSD_MINMARGINS.
  const std::vector<Case> kCases = {
      {"left and right cover the width", {u"108", u"10", u"108", u"10"}, kView, {}},
      {"top and bottom cover the height", {u"10", u"140", u"10", u"140"}, kView, {}},
      {"not a number", {u"diez", u"10", u"10", u"10"}, kView, {}},
      {"negative", {u"-5", u"10", u"10", u"10"}, kView, {}},
      {"below the minimum", {u"5", u"10", u"10", u"10"}, kView | PSD_MINMARGINS, {600, 0, 0, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int boxes = 0;
    RespondToCaption(u"Page Setup", [&](HWND box) {
      ++boxes;
      EndDialog(box, IDOK);
    });
    RespondToDialog(kPageSetupDialogId, [&](HWND dialog) {
      const int edits[4] = {kPageSetupLeftEdit, kPageSetupTopEdit, kPageSetupRightEdit, kPageSetupBottomEdit};
      for (size_t i = 0; i < c.typed.size(); ++i) SetDlgItemTextW(dialog, edits[i], c.typed[i]);
      SendMessageW(dialog, WM_COMMAND, IDOK, 0);
      // The dialog stays open after a refusal and has to be cancelled for PageSetupDlgW to return.
      if (IsWindowVisible(dialog)) SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    const RECT start{2500, 2500, 2500, 2500};
    PAGESETUPDLGW psd = MakePageSetup(c.flags, start, Settings(DMPAPER_LETTER, DMORIENT_PORTRAIT));
    psd.rtMinMargin = c.minimum;
    EXPECT_FALSE(PageSetupDlgW(&psd));
    EXPECT_EQ(0u, CommDlgExtendedError());
    EXPECT_EQ(1, boxes);
    // Cancel changes nothing.
    EXPECT_EQ(2500, psd.rtMargin.left);
    EXPECT_EQ(nullptr, psd.hDevNames);
    GlobalFree(psd.hDevMode);
    ClearModalResponders();
  }
}

// ---------------------------------------------------------------------------------------------
// Print preview.

// Counts the pixels of a bitmap that are not white, every other one in each direction.
int InkedPixels(HBITMAP bitmap) {
  // Gives -1 for a handle that is no bitmap, so a check for more than 0 fails and a check for
  // exactly 0 does as well.
  BITMAP info{};
  if (!GetObjectW(bitmap, sizeof(info), &info)) return -1;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  int inked = 0;
  for (int y = 0; y < info.bmHeight; y += 2)
    for (int x = 0; x < info.bmWidth; x += 2)
      if (GetPixel(dc, x, y) != RGB(255, 255, 255)) ++inked;
  // The bitmap goes back out of the context so that its owner can select or delete it afterwards.
  SelectObject(dc, previous);
  DeleteDC(dc);
  return inked;
}

// A preview context breaks pages as the PDF printer at its resolution does, counts every page
// printed on it and draws only the one asked for, scaled into the image's size.
TEST_F(PrintTest, PreviewContextsDrawOnePageScaledAndCountTheRest) {
  const DEVMODEW a4 = Settings(DMPAPER_A4, DMORIENT_PORTRAIT, 600);
  // Prints on whatever context it gets, in that context's pixels, as a program would on a printer;
  // it knows nothing of the page being shown.
  auto print_three = [](HDC dc) {
    DOCINFOW info{sizeof(info), u"preview", nullptr, nullptr, 0};
    EXPECT_GT(StartDocW(dc, &info), 0);
    for (int page = 1; page <= 3; ++page) {
      EXPECT_GT(StartPage(dc), 0);
      // Page 2 has a black box over its top-left quarter; the others are blank.
      if (page == 2) {
        const RECT quarter{0, 0, GetDeviceCaps(dc, HORZRES) / 2, GetDeviceCaps(dc, VERTRES) / 2};
        FillRect(dc, &quarter, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      }
      EXPECT_GT(EndPage(dc), 0);
    }
    EXPECT_GT(EndDoc(dc), 0);
  };
  // A blank page, the page with the box, and a page past the last: the third gives no bitmap, but
  // its three pages must be counted all the same.
  for (int shown : {1, 2, 4}) {
    SCOPED_TRACE(shown);
    HDC dc = CreatePreviewDC(&a4, shown, SIZE{200, 400});
    ASSERT_NE(nullptr, dc);
    // The printer's geometry: A4 at 600 dots per inch, the whole paper printable.
    EXPECT_EQ(600, GetDeviceCaps(dc, LOGPIXELSX));
    // Twice the tolerance, since a point covers twice as many pixels at 600 dots per inch as at
    // 300.
    EXPECT_NEAR(210.0 / 25.4 * 600, GetDeviceCaps(dc, HORZRES), kPointAt300 * 2);
    EXPECT_NEAR(297.0 / 25.4 * 600, GetDeviceCaps(dc, VERTRES), kPointAt300 * 2);
    // 0 is a preview on which nothing has been printed yet; a context that is no preview gives -1,
    // as checked at the end.
    EXPECT_EQ(0, PreviewPageCount(dc));
    print_three(dc);
    EXPECT_EQ(3, PreviewPageCount(dc));
    HBITMAP bitmap = PreviewPageBitmap(dc);
    if (shown == 4) {
      EXPECT_EQ(nullptr, bitmap);
    } else {
      ASSERT_NE(nullptr, bitmap);
      BITMAP info{};
      ASSERT_TRUE(GetObjectW(bitmap, sizeof(info), &info));
      // The width fills the image; the height keeps the paper's proportions.
      EXPECT_EQ(200, info.bmWidth);
      // A4 at 200 pixels wide is 200 * 297 / 210 = 282.9 high, which fits within the 400 asked
      // for.
      EXPECT_NEAR(283, info.bmHeight, 1);
      const int inked = InkedPixels(bitmap);
      if (shown == 1) {
        EXPECT_EQ(0, inked);
      } else {
        // A quarter of the 100 by 141 pixels looked at.
        EXPECT_NEAR(100 * 142 / 4, inked, 150);
      }
      // The bitmap belongs to the caller, who deletes it.
      DeleteObject(bitmap);
    }
    DeleteDC(dc);
  }
  // Nothing is written and nothing else counts as a preview.
  EXPECT_EQ(-1, PreviewPageCount(nullptr));
  HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  EXPECT_EQ(-1, PreviewPageCount(screen));
  EXPECT_EQ(nullptr, PreviewPageBitmap(screen));
  DeleteDC(screen);
  struct Refused {
    const char* name;
    int page;
    SIZE image;
  };
  // Pages count from 1, an image needs both sides, and 10000 by 10000 makes 100 million pixels.
  const Refused kRefused[] = {
      {"page 0", 0, {200, 400}}, {"no image", 1, {0, 400}}, {"an image past 64 mega-pixels", 1, {10000, 10000}}};
  for (const Refused& r : kRefused) {
    SCOPED_TRACE(r.name);
    // Cleared first, so the error read below can only come from this call.
    SetLastError(0);
    EXPECT_EQ(nullptr, CreatePreviewDC(&a4, r.page, r.image));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  }
}

// The preview window in the thread's language: the pages turn with their buttons, which stop at
// either end; Imprimir closes it saying so; a printout without pages shows no window, and one
// that fails ends the preview with its failure.
TEST_F(PrintTest, PreviewShowsThePagesAndTurnsThem) {
  zelvo::testing::ScopedThreadLanguage language(0x0C0A);
  const DEVMODEW a5 = Settings(DMPAPER_A5, DMORIENT_LANDSCAPE, 300);
  // The printout reads these two by reference each time it runs, so changing them later changes
  // what the same preview prints and returns.
  int pages = 3;
  HRESULT failure = S_OK;
  int printouts = 0;
  // Holds a pointer to the settings, so a5 must outlive it. The function prints the whole document
  // on the context it is handed and leaves the choice of page to the preview.
  PRINTPREVIEWW preview{nullptr, &a5, u"Informe", [&](HDC dc) -> HRESULT {
                          ++printouts;
                          DOCINFOW info{sizeof(info), u"Informe", nullptr, nullptr, 0};
                          StartDocW(dc, &info);
                          for (int page = 1; page <= pages; ++page) {
                            StartPage(dc);
                            // Makes a single digit, so it works for up to nine pages. The text
                            // also gives each page some ink for the picture check.
                            const std::u16string number = u"Page " + std::u16string(1, u'0' + page);
                            TextOutW(dc, 300, 300, number.c_str(), static_cast<int>(number.size()));
                            EndPage(dc);
                          }
                          EndDoc(dc);
                          return failure;
                        }};
  auto text_of = [](HWND window) {
    WCHAR text[128] = {};
    GetWindowTextW(window, text, 128);
    return std::u16string(text);
  };
  std::vector<std::u16string> seen;
  // Both start as the opposite of what is expected, so they fail if the responder does not run.
  bool next_at_end = true, previous_at_start = true;
  RespondToDialog(kPreviewDialogId, [&](HWND dialog) {
    for (HWND shown : {dialog, GetDlgItem(dialog, kPreviewPrintButton), GetDlgItem(dialog, kPreviewNextButton),
                       GetDlgItem(dialog, kPreviewPreviousButton), GetDlgItem(dialog, IDCANCEL)})
      seen.push_back(text_of(shown));
    seen.push_back(TextOf(dialog, kPreviewPageText));
    previous_at_start = IsWindowEnabled(GetDlgItem(dialog, kPreviewPreviousButton));
    // More presses than there are pages to turn: from page 1 of 3 it takes two, and the others
    // must leave it at page 3.
    for (int i = 0; i < 4; ++i) SendMessageW(dialog, WM_COMMAND, kPreviewNextButton, 0);
    seen.push_back(TextOf(dialog, kPreviewPageText));
    next_at_end = IsWindowEnabled(GetDlgItem(dialog, kPreviewNextButton));
    SendMessageW(dialog, WM_COMMAND, kPreviewPreviousButton, 0);
    seen.push_back(TextOf(dialog, kPreviewPageText));
    const std::string png = UiTestOutputDir() + "/print_preview.png";
    EXPECT_TRUE(SaveWindowScreenPng(dialog, png.c_str())) << png;
    // STM_GETIMAGE hands out the bitmap the control is showing and not a copy, so the test does
    // not delete it.
    HBITMAP shown = reinterpret_cast<HBITMAP>(SendDlgItemMessageW(dialog, kPreviewPicture, STM_GETIMAGE, IMAGE_BITMAP, 0));
    EXPECT_GT(InkedPixels(shown), 0);
    SendMessageW(dialog, WM_COMMAND, kPreviewPrintButton, 0);
  });
  bool print = false;
  ASSERT_EQ(S_OK, PrintPreview(preview, &print));
  EXPECT_TRUE(print);
  // Caption and buttons first, then the page text at three moments: on opening, after the four
  // presses of next, and after one press of previous.
  const std::vector<std::u16string> expected = {
      u"Vista preliminar - Informe", u"&Imprimir...", u"Página &siguiente", u"Página &anterior", u"&Cerrar",
      u"Página 1 de 3", u"Página 3 de 3", u"Página 2 de 3"};
  EXPECT_EQ(expected, seen);
  EXPECT_FALSE(previous_at_start);
  EXPECT_FALSE(next_at_end);

  // Closed, the print is not chosen.
  ClearModalResponders();
  RespondToDialog(kPreviewDialogId, [](HWND dialog) { SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0); });
  // print is still true from the first run, so reading false shows that closing the window writes
  // it.
  ASSERT_EQ(S_OK, PrintPreview(preview, &print));
  EXPECT_FALSE(print);

  // No pages, no window; a failing printout ends the preview with its failure.
  int shown = 0;
  ClearModalResponders();
  RespondToDialog(kPreviewDialogId, [&](HWND dialog) {
    ++shown;
    SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  // A document without pages is no failure: the result is S_OK, and the count of windows shown
  // must stay at 0.
  pages = 0;
  EXPECT_EQ(S_OK, PrintPreview(preview, &print));
  pages = 2;
  failure = E_ACCESSDENIED;
  // The printout has pages this time, yet its failure is returned before any window opens.
  EXPECT_EQ(E_ACCESSDENIED, PrintPreview(preview, &print));
  EXPECT_EQ(0, shown);
  EXPECT_FALSE(print);
  // An empty description has neither settings nor a printout to run.
  EXPECT_EQ(E_INVALIDARG, PrintPreview(PRINTPREVIEWW{}, &print));
}

}  // namespace

// How a view draws, scrolls and prints: the mapping at each zoom and resolution, the scroll
// ranges and steps, the paint that lays out once, and printouts to the PDF file printer.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/registry/registry.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/gdi.h"
#include "platform/ui/icons.h"
#include "platform/ui/print.h"
#include "testing/scoped_ui_language.h"
#include "viewcontrols/src/diagram_view.h"
#include "viewcontrols/tests/view_test_support.h"

namespace zctldgm_test {
namespace {

using zelvo::zctldgm::CZDiagramView;
using zelvo::zctldgm::PrintMarginPixels;
using zelvo::zctldgm::PrintSettings;

CZDiagramView* BaseOf(IZViewDiagram* view) { return static_cast<CZDiagramView*>(view); }

HWND WindowOf(IZViewDiagram* view) {
  ComPtr<IOleWindow> window;
  HWND handle = nullptr;
  if (SUCCEEDED(view->QueryInterface(IidOf<IOleWindow>(), window.OutVoid()))) window->GetWindow(&handle);
  return handle;
}

// The page objects of a PDF file ("/Type /Page", not "/Pages").
int PdfPages(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream buffer;
  buffer << file.rdbuf();
  const std::string pdf = buffer.str();
  const std::string kType = "/Type /Page";
  int pages = 0;
  for (size_t at = pdf.find(kType); at != std::string::npos; at = pdf.find(kType, at + 1)) {
    const size_t next = at + kType.size();
    if (next < pdf.size() && std::isalpha(static_cast<unsigned char>(pdf[next]))) continue;
    ++pages;
  }
  return pages;
}

// A word printed on a page of a PDF file, with its box in points from the page's top left.
struct PdfWord {
  int page;  // from 1
  std::string text;
  double left, top, right, bottom;
};
struct PdfText {
  double page_width = 0, page_height = 0;  // of the last page, in points
  std::vector<PdfWord> words;
};

// The words of a PDF file as pdftotext places them; nullopt when the tool is not installed.
std::optional<PdfText> ReadPdfText(const std::string& path) {
  if (std::system("command -v pdftotext > /dev/null 2>&1") != 0) return std::nullopt;
  const std::string command = "pdftotext -bbox '" + path + "' - 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string html;
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof(chunk), pipe)) > 0;) html.append(chunk, n);
  pclose(pipe);
  PdfText text;
  static const std::regex kPage(R"re(<page width="([0-9.]+)" height="([0-9.]+)">)re");
  static const std::regex kWord(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  int page = 0;
  std::istringstream lines(html);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, kPage)) {
      ++page;
      text.page_width = std::stod(m[1]);
      text.page_height = std::stod(m[2]);
    } else if (std::regex_search(line, m, kWord)) {
      text.words.push_back({page, m[5], std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
    }
  }
  return text;
}

class ViewDrawingTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    for (int i = 0; i < 12; ++i) FixedArrangement().push_back(FakeDgmObject::Make(u"Objeto"));
  }
  void TearDown() override {
    ClearModalResponders();
    ViewTest::TearDown();
  }
  ComPtr<IZViewDiagram> HostedView() {
    ComPtr<IZViewDiagram> view = Host(CLSID_TestGridView);
    EXPECT_TRUE(view);
    if (!view) return view;
    EXPECT_HR(S_OK, view->putref_Diagram(MakeFakeDiagram().Get()));
    PumpUntilIdle();
    return view;
  }
  static POINT Mapped(CZDiagramView* base, HDC dc, bool printing, POINT logical) {
    const int saved = SaveDC(dc);
    const POINT origin{0, 0};
    base->SetViewMapping(dc, printing, printing ? &origin : nullptr, 4000, 4000, false);
    LPtoDP(dc, &logical, 1);
    RestoreDC(dc, saved);
    return logical;
  }
  static POINT Position(IZViewDiagram* view) {
    ComPtr<IZViewScroll> scroll;
    POINT position{-1, -1};
    if (SUCCEEDED(view->QueryInterface(IidOf<IZViewScroll>(), scroll.OutVoid()))) scroll->get_Position(&position);
    return position;
  }
  std::string PdfPath(const char* name) const { return UiTestOutputDir() + "/" + name; }
  // Prints the view through its IPrint to the PDF file printer at dpi.
  HRESULT PrintTo(IZViewDiagram* view, const std::string& path, int dpi) {
    std::filesystem::remove(path);
    DEVMODEW mode{};
    mode.dmSize = sizeof(mode);
    mode.dmFields = DM_PRINTQUALITY;
    mode.dmPrintQuality = static_cast<SHORT>(dpi);
    const std::u16string port = Utf8ToUtf16(path);
    DVTARGETDEVICE* target = CreateTargetDevice(kPrintDriverName, kPdfPrinterName, port.c_str(), &mode);
    ComPtr<IPrint> print;
    EXPECT_HR(S_OK, view->QueryInterface(IidOf<IPrint>(), print.OutVoid()));
    LONG printed = 0, last = 0;
    const HRESULT hr = print->Print(0, &target, nullptr, nullptr, nullptr, 1, &printed, &last);
    CoTaskMemFree(target);
    return hr;
  }
};

// Zoom 100 at 96 dots per inch is one to one; the zoom scales; a stretched view shrinks a large
// diagram into the window and never enlarges a small one; a printer maps by its resolution.
TEST_F(ViewDrawingTest, TheMappingFollowsZoomStretchAndResolution) {
  ComPtr<IZViewDiagram> view = HostedView();
  CZDiagramView* base = BaseOf(view.Get());
  HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  struct Case {
    const char* name;
    LONG zoom;
    bool stretch;
    SIZE diagram;
    POINT logical, device;
  };
  const Case kCases[] = {
      {"zoom 100", 100, false, {400, 180}, {100, 50}, {100, 50}},
      {"zoom 200", 200, false, {400, 180}, {100, 50}, {200, 100}},
      {"zoom 50", 50, false, {400, 180}, {100, 50}, {50, 25}},
      {"stretch, small diagram", 100, true, {200, 100}, {200, 100}, {200, 100}},
      {"stretch, large diagram", 100, true, {800, 600}, {800, 600}, {400, 300}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_HR(S_OK, view->put_Zoom(c.zoom));
    ASSERT_HR(S_OK, view->put_Stretch(c.stretch ? VARIANT_TRUE : VARIANT_FALSE));
    base->SetDiagramSize(c.diagram.cx, c.diagram.cy);
    const POINT device = Mapped(base, screen, false, c.logical);
    EXPECT_EQ(c.device.x, device.x);
    EXPECT_EQ(c.device.y, device.y);
  }
  DeleteDC(screen);

  ASSERT_HR(S_OK, view->put_Stretch(VARIANT_FALSE));
  ASSERT_HR(S_OK, view->put_Zoom(100));
  DEVMODEW mode{};
  mode.dmSize = sizeof(mode);
  mode.dmFields = DM_PRINTQUALITY;
  mode.dmPrintQuality = 1200;
  HDC printer = CreateDCW(kPrintDriverName, kPdfPrinterName, nullptr, &mode);
  ASSERT_TRUE(printer);
  const POINT inch = Mapped(base, printer, true, POINT{96, 96});
  EXPECT_EQ(1200, inch.x);
  EXPECT_EQ(1200, inch.y);
  DeleteDC(printer);

  EXPECT_HR(E_INVALIDARG, view->put_Zoom(0));
  EXPECT_HR(E_INVALIDARG, view->put_Zoom(-5));
  LONG zoom = 0;
  view->get_Zoom(&zoom);
  EXPECT_EQ(100, zoom);
}

// The ranges are the diagram's size less 5 at the zoom; a step stops at the ends; the wheel
// reaches positions beyond 16 bits.
TEST_F(ViewDrawingTest, ScrollingStaysWithinTheDiagram) {
  DiagramSizeOverride() = SIZE{1000, 2000};
  ComPtr<IZViewDiagram> view = HostedView();
  HWND window = WindowOf(view.Get());
  SCROLLINFO info{sizeof(info), SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(window, SB_HORZ, &info));
  EXPECT_EQ(994, info.nMax);
  ASSERT_TRUE(GetScrollInfo(window, SB_VERT, &info));
  EXPECT_EQ(1994, info.nMax);

  ComPtr<IZViewScroll> scroll;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IZViewScroll>(), scroll.OutVoid()));
  POINT line{}, page{};
  scroll->get_Line(&line);
  scroll->get_Page(&page);
  ComPtr<IZGrid> grid;
  ASSERT_HR(S_OK, view->GetFrame(IidOf<IZGrid>(), grid.OutVoid()));
  ComPtr<IZCellSize> cells;
  ASSERT_HR(S_OK, grid->QueryInterface(IidOf<IZCellSize>(), cells.OutVoid()));
  SIZE cell{};
  cells->get_CellSize(&cell);
  EXPECT_EQ(cell.cx - 1, line.x);  // one cell at a zoom factor just below 1
  SendMessageW(window, WM_HSCROLL, SB_LINELEFT, 0);
  EXPECT_EQ(0, Position(view.Get()).x);
  SendMessageW(window, WM_HSCROLL, SB_LINERIGHT, 0);
  EXPECT_EQ(line.x, Position(view.Get()).x);
  SendMessageW(window, WM_HSCROLL, SB_LINELEFT, 0);
  SendMessageW(window, WM_HSCROLL, SB_LINELEFT, 0);
  EXPECT_EQ(0, Position(view.Get()).x);
  for (int i = 0; i < 4; ++i) SendMessageW(window, WM_HSCROLL, SB_PAGERIGHT, 0);
  EXPECT_EQ(999 - page.x, Position(view.Get()).x);  // the scaled width less a page, not beyond

  // The wheel past the end stops there too.
  for (int i = 0; i < 3; ++i) SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-30000)), 0);
  EXPECT_EQ(1999 - page.y, Position(view.Get()).y);
}

TEST_F(ViewDrawingTest, TheWheelReachesPositionsBeyondSixteenBits) {
  DiagramSizeOverride() = SIZE{1000, 200000};
  ComPtr<IZViewDiagram> view = HostedView();
  HWND window = WindowOf(view.Get());
  for (int i = 0; i < 4; ++i) SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-25000)), 0);
  EXPECT_EQ(100000, Position(view.Get()).y);
}

// Dragging the vertical thumb to the end of a 200,000-pixel diagram scrolls there: the tracking
// position is read whole, not from the message's 16-bit word.
TEST_F(ViewDrawingTest, TheThumbDraggedToTheEndScrollsBeyondSixteenBits) {
  DiagramSizeOverride() = SIZE{1000, 200000};
  ComPtr<IZViewDiagram> view = HostedView();
  HWND window = WindowOf(view.Get());
  RECT bounds{};
  ASSERT_TRUE(GetWindowRect(window, &bounds));
  const int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
  // The thumb sits at the top of the bar, just below its arrow.
  const int bar_x = width - GetSystemMetrics(SM_CXVSCROLL) / 2;
  const int thumb_y = GetSystemMetrics(SM_CYVSCROLL) + 3;
  SyntheticMouseDown(window, bar_x, thumb_y);
  SyntheticMouseMove(window, bar_x, height / 2, MK_LBUTTON);
  SyntheticMouseMove(window, bar_x, height + 200, MK_LBUTTON);
  SyntheticMouseUp(window, bar_x, height + 200);
  PumpUntilIdle();
  // The thumb's last place is the bar's largest position.
  SCROLLINFO info{sizeof(info), SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(window, SB_VERT, &info));
  EXPECT_EQ(info.nMax - static_cast<int>(info.nPage) + 1, Position(view.Get()).y);
  EXPECT_EQ(info.nPos, Position(view.Get()).y);
  EXPECT_GT(Position(view.Get()).y, 65535);
}

// A pending layout runs once, at the next paint; a failing one draws nothing, a vetoed Refresh
// makes the paint fail.
TEST_F(ViewDrawingTest, ThePaintLaysOutOnceAndStopsOnFailureOrVeto) {
  ComPtr<IZViewDiagram> view = HostedView();
  HWND window = WindowOf(view.Get());
  EXPECT_EQ(1, Arrangements());
  InvalidateRect(window, nullptr, FALSE);
  PumpUntilIdle();
  EXPECT_EQ(1, Arrangements());
  ASSERT_HR(S_OK, view->Refresh());
  PumpUntilIdle();
  EXPECT_EQ(2, Arrangements());

  CZDiagramView* base = BaseOf(view.Get());
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 100, 100);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT white{0, 0, 100, 100};
  FillRect(dc, &white, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ASSERT_HR(S_OK, view->put_BackColor(RGB(255, 0, 0)));
  ArrangementResult() = E_FAIL;
  ASSERT_HR(S_OK, view->Refresh());
  EXPECT_HR(E_FAIL, base->OnDraw(dc, white, false));
  EXPECT_EQ(RGB(255, 255, 255), GetPixel(dc, 50, 50));

  ArrangementResult() = S_OK;
  EventLog veto(view.Get(), [](DISPID id, LONG* status) {
    if (id == 4) *status = zlvEventStatusCancel;
  });
  ASSERT_HR(S_OK, view->Refresh());
  EXPECT_HR(static_cast<HRESULT>(0xC040003B), base->OnDraw(dc, white, false));
  ComPtr<IErrorInfo> error;
  EXPECT_HR(S_OK, GetErrorInfo(0, error.Out()));
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

TEST(PrintMarginTest, DefaultMarginsAreJustUnderAQuarterInch) {
  struct Case {
    int dpi;
    LONG margin;
    LONG pixels;
  };
  const Case kCases[] = {{600, 2500, 584}, {300, 2500, 292}, {1200, 2500, 1169}, {600, 0, 0}, {96, 1000, 37}};
  for (const Case& c : kCases) {
    EXPECT_EQ(c.pixels, zelvo::zctldgm::PrintMarginPixels(c.dpi, c.margin)) << c.dpi << " " << c.margin;
  }
}

// A printout runs column band by column band, a page of whole cells each; a stretched view is
// one page; a paper too small for one cell prints nothing and says so; the first printout writes
// the default settings.
TEST_F(ViewDrawingTest, PrintoutsArePagesOfWholeCells) {
  DiagramSizeOverride() = SIZE{1000, 2000};
  ComPtr<IZViewDiagram> view = HostedView();
  const std::u16string key = u"Software\\ZELVO\\Diagram\\WebBrowser\\Test Grid View";
  DWORD value = 0;
  EXPECT_NE(ERROR_SUCCESS, RegGetDword(HKEY_CURRENT_USER, key.c_str(), u"MarginLeft", &value));

  // The locale's paper at 600 dpi: 6 columns of 625 pixels a page, and 13 rows of 375 on Letter or
  // 14 on A4, so 2 bands of 3 pages either way.
  const std::string pdf = PdfPath("view_pages.pdf");
  ASSERT_HR(S_OK, PrintTo(view.Get(), pdf, 600));
  EXPECT_EQ(6, PdfPages(pdf));
  const char16_t* kNames[] = {u"MarginLeft", u"MarginRight", u"MarginTop", u"MarginBottom", u"Orientation",
                              u"PaperSize"};
  const DWORD kDefaults[] = {2500, 2500, 2500, 2500, 1, static_cast<DWORD>(DefaultPaperSize())};
  for (size_t i = 0; i < 6; ++i) {
    ASSERT_EQ(ERROR_SUCCESS, RegGetDword(HKEY_CURRENT_USER, key.c_str(), kNames[i], &value)) << i;
    EXPECT_EQ(kDefaults[i], value) << i;
  }

  ASSERT_HR(S_OK, view->put_Stretch(VARIANT_TRUE));
  ASSERT_HR(S_OK, PrintTo(view.Get(), pdf, 300));
  EXPECT_EQ(1, PdfPages(pdf));

  // Margins that leave no room for a cell.
  ASSERT_HR(S_OK, view->put_Stretch(VARIANT_FALSE));
  PrintSettings wide;
  wide.margins = RECT{20000, 2500, 2500, 2500};
  ASSERT_HR(S_OK, BaseOf(view.Get())->WritePrintSettings(wide));
  int boxes = 0;
  RespondToCaption(u"ERROR de impresión", [&](HWND box) {
    ++boxes;
    EndDialog(box, IDOK);
  });
  ASSERT_HR(S_OK, PrintTo(view.Get(), pdf, 600));
  EXPECT_EQ(1, boxes);
  EXPECT_FALSE(std::filesystem::exists(pdf));
}

// What a printed page carries where: the document's name at the top margin on the left, and
// "Página #n" centred at the bottom margin, numbered through the printout, at the margins of the
// view's settings whatever the printer's resolution.
TEST_F(ViewDrawingTest, PrintedPagesCarryTheirHeaderAndFooterAtTheMargins) {
  DiagramSizeOverride() = SIZE{1000, 2000};
  ComPtr<IZViewDiagram> view = HostedView();
  PrintSettings settings;
  settings.margins = RECT{5000, 2500, 2500, 4000};
  ASSERT_HR(S_OK, BaseOf(view.Get())->WritePrintSettings(settings));
  // The margins in points: hundredths of a millimetre by 0.039 and 0.01 to inches, 72 a point.
  const double left = 5000 * 0.039 * 0.01 * 72, right = 2500 * 0.039 * 0.01 * 72;
  const double top = right, bottom = 4000 * 0.039 * 0.01 * 72;
  const double footer = 9;  // 12 pixels at 96 dpi
  for (int dpi : {600, 300}) {
    SCOPED_TRACE(dpi);
    const std::string pdf = PdfPath("view_margins.pdf");
    ASSERT_HR(S_OK, PrintTo(view.Get(), pdf, dpi));
    const std::optional<PdfText> text = ReadPdfText(pdf);
    if (!text) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const int pages = PdfPages(pdf);
    ASSERT_GT(pages, 1);
    for (int page = 1; page <= pages; ++page) {
      SCOPED_TRACE(page);
      std::vector<const PdfWord*> words;
      for (const PdfWord& word : text->words)
        if (word.page == page) words.push_back(&word);
      // The page's first word is the header, its last two the footer.
      ASSERT_GE(words.size(), 3u);
      const PdfWord& header = *words.front();
      const PdfWord& label = *words[words.size() - 2];
      const PdfWord& number = *words.back();
      EXPECT_NEAR(left, header.left, 1.5);
      EXPECT_GE(header.top, top - 1);
      EXPECT_LE(header.bottom, top + footer + 1.5);
      EXPECT_EQ("Página", label.text);
      EXPECT_EQ("#" + std::to_string(page), number.text);
      EXPECT_NEAR((left + text->page_width - right) / 2, (label.left + number.right) / 2, 2.5);
      EXPECT_LE(number.bottom, text->page_height - bottom + 1.5);
      EXPECT_GE(label.top, text->page_height - bottom - footer - 1.5);
    }
  }
}

TEST_F(ViewDrawingTest, PageSetupWritesItsChoicesBackAndCommandsNeedADiagram) {
  ComPtr<IZViewDiagram> view = HostedView();
  SHORT chosen_paper = 0;
  RespondToDialog(kPageSetupDialogId, [&](HWND dialog) {
    SetDlgItemTextW(dialog, kPageSetupLeftEdit, u"10");
    CheckRadioButton(dialog, kPageSetupPortraitRadio, kPageSetupLandscapeRadio, kPageSetupLandscapeRadio);
    // The last paper of the list, whatever it is, must come back as its code.
    const LRESULT last = SendDlgItemMessageW(dialog, kPageSetupPaperCombo, CB_GETCOUNT, 0, 0) - 1;
    SendDlgItemMessageW(dialog, kPageSetupPaperCombo, CB_SETCURSEL, last, 0);
    chosen_paper = static_cast<SHORT>(SendDlgItemMessageW(dialog, kPageSetupPaperCombo, CB_GETITEMDATA, last, 0));
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  ASSERT_HR(S_OK, BaseOf(view.Get())->SetUpPage());
  PrintSettings settings;
  ASSERT_HR(S_OK, BaseOf(view.Get())->ReadPrintSettings(&settings));
  EXPECT_EQ(1000, settings.margins.left);
  EXPECT_EQ(2, settings.orientation);
  EXPECT_NE(0, chosen_paper);
  EXPECT_EQ(chosen_paper, settings.paper_size);

  // Cancelled, nothing changes.
  RespondToDialog(kPageSetupDialogId, [](HWND dialog) {
    SetDlgItemTextW(dialog, kPageSetupLeftEdit, u"20");
    SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  ASSERT_HR(S_OK, BaseOf(view.Get())->SetUpPage());
  ASSERT_HR(S_OK, BaseOf(view.Get())->ReadPrintSettings(&settings));
  EXPECT_EQ(1000, settings.margins.left);

  // The print command through its dialog, to the PDF file printer.
  const std::string pdf = PdfPath("view_command.pdf");
  std::filesystem::remove(pdf);
  RespondToDialog(kPrintDialogId, [&](HWND dialog) {
    SendDlgItemMessageW(dialog, kPrintPrinterCombo, CB_SETCURSEL, 0, 0);
    SetDlgItemTextW(dialog, kPrintFileEdit, Utf8ToUtf16(pdf).c_str());
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  ASSERT_HR(S_OK, BaseOf(view.Get())->PrintDiagram());
  EXPECT_GE(PdfPages(pdf), 1);

  ASSERT_HR(S_OK, view->putref_Diagram(nullptr));
  const HRESULT kNoDiagram = static_cast<HRESULT>(0xC0400038);
  EXPECT_HR(kNoDiagram, BaseOf(view.Get())->PrintDiagram());
  EXPECT_HR(kNoDiagram, BaseOf(view.Get())->SetUpPage());
  EXPECT_HR(kNoDiagram, PrintTo(view.Get(), pdf, 600));
}

// Labels are printed with the printer's own text metrics in the boxes the screen laid out: every
// word of every label is printed, and each lies within its node's box on the paper.
TEST_F(ViewDrawingTest, PrintedLabelsStayInsideTheirBoxes) {
  const std::string kLabels[] = {"Compras del año anterior", "Ventas por región y mes",
                                 "Cierre contable del ejercicio", "Facturas recibidas sin pagar"};
  // A root with the labels as its children, in the hierarchical view's shape style: a box each.
  std::string xml = "<?xml version='1.0' encoding='UTF-8'?><ZDiagram><Name>Etiquetas</Name>"
                    "<ZObject Key='r'><Text>Gerencia general de la empresa</Text>";
  for (size_t i = 0; i < std::size(kLabels); ++i)
    xml += "<ZObject Key='n" + std::to_string(i) + "'><Text>" + kLabels[i] + "</Text></ZObject>";
  xml += "</ZObject></ZDiagram>";
  ComPtr<IZDiagram> diagram = LoadXmlDiagram(sandbox_.folder() + "/labels.xml", xml);
  ASSERT_TRUE(diagram);
  ComPtr<IZViewDiagram> view = Host(CLSID_ZViewDgmHierarchical, RECT{0, 0, 900, 520});
  ASSERT_TRUE(view);
  ASSERT_HR(S_OK, view->putref_Diagram(diagram.Get()));
  ASSERT_HR(S_OK, view->put_Style(static_cast<ZViewStyles>(3)));
  PumpUntilIdle();
  // The boxes as the screen laid them out.
  ComPtr<IZGraphicTree> tree;
  ASSERT_HR(S_OK, view->GetFrame(IidOf<IZGraphicTree>(), tree.OutVoid()));
  std::vector<RECT> boxes;
  std::vector<ComPtr<IZGraphicObject>> pending;
  ComPtr<IZGraphicObjects> roots;
  LONG count = 0;
  ASSERT_HR(S_OK, tree->get_Roots(roots.Out()));
  ASSERT_HR(S_OK, roots->get_Count(&count));
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZGraphicObject> root;
    if (roots->Item(i, root.Out()) == S_OK) pending.push_back(root);
  }
  while (!pending.empty() && boxes.size() < 100) {
    ComPtr<IZGraphicObject> object = pending.back();
    pending.pop_back();
    RECT rect{};
    ASSERT_HR(S_OK, object->GetRect(&rect));
    boxes.push_back(rect);
    ComPtr<IZGraphicObject> child;
    for (tree->GetFirstChild(object.Get(), child.Out()); child;) {
      pending.push_back(child);
      ComPtr<IZGraphicObject> next;
      tree->GetNextSibling(child.Get(), next.Out());
      child = next;
    }
  }
  ASSERT_EQ(std::size(kLabels) + 1, boxes.size());
  PrintSettings settings;
  ASSERT_HR(S_OK, BaseOf(view.Get())->ReadPrintSettings(&settings));
  for (int dpi : {600, 300}) {
    SCOPED_TRACE(dpi);
    const std::string pdf = PdfPath(dpi == 600 ? "view_labels_600.pdf" : "view_labels_300.pdf");
    ASSERT_HR(S_OK, PrintTo(view.Get(), pdf, dpi));
    if (dpi == 600 && std::system("command -v pdftoppm > /dev/null 2>&1") == 0) {
      const std::string png = PdfPath("view_labels_600");
      EXPECT_EQ(0, std::system(("pdftoppm -r 110 -png -singlefile '" + pdf + "' '" + png + "'").c_str()));
    }
    ASSERT_EQ(1, PdfPages(pdf));
    const std::optional<PdfText> text = ReadPdfText(pdf);
    if (!text) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // A logical unit is a 96th of an inch on paper; the page starts at the left margin and below
    // the top margin and the header's two lines.
    const double scale = 72.0 / 96;
    const double left = PrintMarginPixels(dpi, settings.margins.left) * 72.0 / dpi;
    const double top = (PrintMarginPixels(dpi, settings.margins.top) + 2 * MulDiv(12, dpi, 96)) * 72.0 / dpi;
    std::vector<std::string> expected, printed;
    for (const std::string& label : kLabels) {
      std::istringstream words(label);
      for (std::string word; words >> word;) expected.push_back(word);
    }
    for (const char* word : {"Gerencia", "general", "de", "la", "empresa"}) expected.push_back(word);
    for (const PdfWord& word : text->words) {
      // The header and footer lie outside the diagram's area.
      if (word.bottom <= top || word.text == "Página" || word.text.rfind("#", 0) == 0) continue;
      printed.push_back(word.text);
      const double middle_x = (word.left + word.right) / 2, middle_y = (word.top + word.bottom) / 2;
      const RECT* box = nullptr;
      for (const RECT& b : boxes) {
        if (middle_x >= left + b.left * scale && middle_x <= left + b.right * scale &&
            middle_y >= top + b.top * scale && middle_y <= top + b.bottom * scale)
          box = &b;
      }
      ASSERT_NE(nullptr, box) << word.text << " at " << word.left << "," << word.top;
      EXPECT_GE(word.left, left + box->left * scale - 0.5) << word.text;
      EXPECT_LE(word.right, left + box->right * scale + 0.5) << word.text;
    }
    std::sort(expected.begin(), expected.end());
    std::sort(printed.begin(), printed.end());
    EXPECT_EQ(expected, printed);
  }
}

// The print preview shows the pages as the diagram prints them, in Spanish, one at a time; its
// buttons turn them and stop at either end; "Imprimir..." closes it and prints through the
// print dialog.
TEST_F(ViewDrawingTest, ThePreviewShowsThePrintedPagesAndPrintsFromThem) {
  zelvo::testing::ScopedThreadLanguage language(0x0C0A);
  DiagramSizeOverride() = SIZE{1000, 2000};
  ComPtr<IZViewDiagram> view = HostedView();
  CZDiagramView* base = BaseOf(view.Get());
  auto text_of = [](HWND window) {
    char16_t text[128] = {};
    GetWindowTextW(window, text, 128);
    return std::u16string(text);
  };
  std::vector<std::u16string> pages_seen;
  std::u16string caption;
  bool next_enabled_at_end = true;
  int inked = 0;
  RespondToDialog(kPreviewDialogId, [&](HWND dialog) {
    caption = text_of(dialog);
    pages_seen.push_back(text_of(GetDlgItem(dialog, kPreviewPageText)));
    const std::string png = PdfPath("view_preview_page1.png");
    EXPECT_TRUE(SaveWindowScreenPng(dialog, png.c_str())) << png;
    // The first page shows the diagram's boxes.
    auto* picture =
        reinterpret_cast<HBITMAP>(SendDlgItemMessageW(dialog, kPreviewPicture, STM_GETIMAGE, IMAGE_BITMAP, 0));
    BITMAP info{};
    if (picture && GetObjectW(picture, sizeof(info), &info)) {
      HDC dc = CreateCompatibleDC(nullptr);
      HGDIOBJ previous = SelectObject(dc, picture);
      for (int y = 2; y < info.bmHeight - 2; y += 2)
        for (int x = 2; x < info.bmWidth - 2; x += 2)
          if (GetPixel(dc, x, y) != RGB(255, 255, 255)) ++inked;
      SelectObject(dc, previous);
      DeleteDC(dc);
    }
    SendMessageW(dialog, WM_COMMAND, kPreviewNextButton, 0);
    pages_seen.push_back(text_of(GetDlgItem(dialog, kPreviewPageText)));
    for (int i = 0; i < 8; ++i) SendMessageW(dialog, WM_COMMAND, kPreviewNextButton, 0);
    pages_seen.push_back(text_of(GetDlgItem(dialog, kPreviewPageText)));
    next_enabled_at_end = IsWindowEnabled(GetDlgItem(dialog, kPreviewNextButton));
    SendMessageW(dialog, WM_COMMAND, kPreviewPrintButton, 0);
  });
  const std::string pdf = PdfPath("view_preview.pdf");
  std::filesystem::remove(pdf);
  RespondToDialog(kPrintDialogId, [&](HWND dialog) {
    SendDlgItemMessageW(dialog, kPrintPrinterCombo, CB_SETCURSEL, 0, 0);
    SetDlgItemTextW(dialog, kPrintFileEdit, Utf8ToUtf16(pdf).c_str());
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  ASSERT_HR(S_OK, base->PreviewDiagram());
  // As many pages as the printout has (two bands of three).
  EXPECT_EQ((std::vector<std::u16string>{u"Página 1 de 6", u"Página 2 de 6", u"Página 6 de 6"}), pages_seen);
  EXPECT_EQ(0u, caption.rfind(u"Vista preliminar", 0)) << Utf16ToUtf8(caption);
  EXPECT_FALSE(next_enabled_at_end);
  EXPECT_GT(inked, 100);
  EXPECT_EQ(6, PdfPages(pdf));

  // Closed, nothing prints; without a diagram the command is refused.
  ClearModalResponders();
  std::filesystem::remove(pdf);
  RespondToDialog(kPreviewDialogId, [](HWND dialog) { SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0); });
  ASSERT_HR(S_OK, base->PreviewDiagram());
  EXPECT_FALSE(std::filesystem::exists(pdf));
  ASSERT_HR(S_OK, view->putref_Diagram(nullptr));
  EXPECT_HR(static_cast<HRESULT>(0xC0400038), base->PreviewDiagram());
}

}  // namespace
}  // namespace zctldgm_test

// The arrangement of the table view over a table of 100 rows of 100 cells with spans and
// wrapped texts: the view's slot 0 run on its own (the frame emptied first, as the paint does),
// beside a floor that measures the same cells' texts wrapped to the same widths with
// QFontMetrics, places their rectangles in a std::vector and gives each row one bottom.
//
// The table is an XML diagram document read by ZXMLDGM, behind a diagram that offers the
// workspace events, so that the view is not read-only and rebuilds its headings too.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "interfaces/zctldgm/zctldgm.h"
#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/class_table.h"
#include "platform/com/connection_points.h"
#include "platform/sys/text.h"
#include "platform/ui/ole_host.h"
#include "platform/ui/testing/message_recorder.h"
#include "viewcontrols/benchmarks/bench_support.h"
#include "viewcontrols/src/diagram_view.h"
#include "viewcontrols/src/view_controls.h"

namespace {

using zelvo::ui::testing::PumpUntilIdle;
using zelvo::zctldgm::CZDiagramView;
using zelvo::zctldgm::CZViewDC;

constexpr int kRows = 100;
constexpr int kColumns = 100;
constexpr int kDefaultWidth = 50;
constexpr int kWideColumn = 90;

/// Every fifth column is wide; every tenth cell of every tenth row spans two more columns and
/// one more row; texts of one to four words wrap within their cells.
bool WideColumn(int column) {
  return column % 5 == 0;
}
bool Spans(int row, int column) {
  return row % 10 == 0 && column % 10 == 0 && column + 2 < kColumns;
}
constexpr int kSpanX = 2;
constexpr int kSpanY = 1;
std::string CellText(int row, int column) {
  static const char* const kWords[] = {"Tarifa", "zona", "norte", "entrega", "plazo", "vigente"};
  std::string text = std::to_string(row) + "." + std::to_string(column);
  for (int w = 0; w < (row + column) % 4; ++w) text += std::string(" ") + kWords[(row * 7 + column + w) % 6];
  return text;
}

std::string TableDocument() {
  std::string xml = "<?xml version='1.0'?><ZDiagram State='S1'><Name>Tabla</Name><ZObject Key='root'>";
  for (int i = 0; i < kRows; ++i) {
    xml += "<ZObject Key='r" + std::to_string(i) + "'>";
    for (int j = 0; j < kColumns; ++j) {
      xml += "<ZObject Key='c" + std::to_string(i) + "_" + std::to_string(j) + "'><Text>" + CellText(i, j) +
             "</Text>";
      if (WideColumn(j)) xml += "<ZSize><CX>" + std::to_string(kWideColumn) + "</CX></ZSize>";
      if (Spans(i, j)) {
        xml += "<ZPoint><X>" + std::to_string(kSpanX) + "</X><Y>" + std::to_string(kSpanY) + "</Y></ZPoint>";
      }
      xml += "</ZObject>";
    }
    xml += "</ZObject>";
  }
  return xml + "</ZObject></ZDiagram>";
}

/// A diagram over another one's root that offers the workspace events (and sends none).
class EventfulDiagram final : public ComObject<EventfulDiagram, IZDiagram, IConnectionPointContainer> {
 public:
  EventfulDiagram() : events_(GetControllingUnknown(), DIID__IZIOEvents, CookiePolicy::kGrowing) {}
  std::span<ConnectionPoint* const> ConnectionPoints() { return points_; }
  ComPtr<IZDiagram> inner;

  HRESULT STDMETHODCALLTYPE get__Default(BSTR* value) override { return get_Name(value); }
  HRESULT STDMETHODCALLTYPE get_Workspace(IZWorkspace** value) override {
    *value = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE putref_Workspace(IZWorkspace*) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE get_Open(BSTR* value) override { return get_Name(value); }
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* value) override { return inner->get_Name(value); }
  HRESULT STDMETHODCALLTYPE get_State(BSTR* value) override { return inner->get_State(value); }
  HRESULT STDMETHODCALLTYPE get_Root(IZDgmObject** value) override { return inner->get_Root(value); }
  HRESULT STDMETHODCALLTYPE CreateFromObject(IZObject*, IZObjects*, IZQLItem*) override {
    return E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE ReLoad() override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE Clone(IZDiagram**) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Flush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Abort() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DiagramLock(LONG, LONG* token, LONG* timeout) override {
    *token = 0;
    *timeout = 0;
    return E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE DiagramUnlock(LONG) override { return E_FAIL; }

 private:
  ConnectionPoint events_;
  ConnectionPoint* const points_[1] = {&events_};
};

constexpr CLSID CLSID_BenchTableView = MakeGuid("3E8B51C2-7A96-4D0F-B2E4-91C6F0A7D35B");

/// The table view of this program's own copy of the library, so that its view base can be
/// reached from the control.
HRESULT CreateBenchTableView(IUnknown* outer, REFIID riid, void** out) {
  return zelvo::zctldgm::CreateViewDgmTable(outer, riid, out);
}
constexpr ClassEntry kBenchTableClasses[] = {
    {.clsid = &CLSID_BenchTableView, .description = u"Benchmark Table View", .create = &CreateBenchTableView},
};

/// The table view hosted over the table, laid out once by its first paint.
struct TableScene {
  HWND host = nullptr;
  ComPtr<ControlSite> site;
  CZDiagramView* view = nullptr;
  ComPtr<IZViewDiagram> control;
  std::string error;

  TableScene() {
    RegisterBuiltinClasses(kBenchTableClasses);
    const std::string path = "/tmp/zctldgm_table_benchmark_" + std::to_string(getpid()) + ".xml";
    std::ofstream(path) << TableDocument();
    ComPtr<IZXMLDGM> reader;
    ComPtr<IDispatch> loaded;
    ComPtr<EventfulDiagram> diagram;
    if (FAILED(CoCreateInstance(CLSID_ZXMLDGM, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZXMLDGM>(),
                                reader.OutVoid())) ||
        FAILED(reader->Load(Bstr(Utf8ToUtf16(path)).Get(), loaded.Out())) || !loaded ||
        FAILED(EventfulDiagram::Create(&diagram)) ||
        FAILED(loaded->QueryInterface(IidOf<IZDiagram>(), diagram->inner.OutVoid()))) {
      error = "the table document could not be read";
      std::remove(path.c_str());
      return;
    }
    std::remove(path.c_str());
    host = zctldgm_bench::MakeHost(800, 600);
    if (!host || FAILED(ControlSite::Create(CLSID_BenchTableView, host, RECT{0, 0, 800, 600}, &site)) ||
        FAILED(site->Control()->QueryInterface(IidOf<IZViewDiagram>(), control.OutVoid()))) {
      error = "the table view could not be hosted";
      return;
    }
    view = static_cast<CZDiagramView*>(control.Get());
    if (FAILED(control->putref_Diagram(diagram.Get())) || view->IsViewReadOnly()) {
      error = "the table could not be attached for changes";
      return;
    }
    PumpUntilIdle();
    LONG width = 0;
    control->get_DiagramWidth(&width);
    if (width != 20 * kWideColumn + 80 * kDefaultWidth) error = "the first paint did not lay the table out";
  }
  ~TableScene() {
    control.Reset();
    if (site) site->Close();
    site = nullptr;
    if (host) DestroyWindow(host);
    PumpUntilIdle();
  }
  TableScene(const TableScene&) = delete;
  TableScene& operator=(const TableScene&) = delete;
};

/// Made by the first run and kept to the end of the program: the program's session owns the
/// registry it was made in and goes first.
TableScene& Scene() {
  static TableScene* scene = new TableScene();
  return *scene;
}

LONG CountPlaced(CZDiagramView& view) {
  LONG count = 0;
  if (ComPtr<IZGraphicObjects> objects = view.FrameObjects()) objects->get_Count(&count);
  return count;
}

void BM_TableArrange(benchmark::State& state) {
  TableScene& scene = Scene();
  if (!scene.error.empty()) {
    state.SkipWithError(scene.error.c_str());
    return;
  }
  CZDiagramView& view = *scene.view;
  CZViewDC dc(view);
  ComPtr<IZGraphicObjects> objects = view.FrameObjects();
  if (!dc.dc() || !objects) {
    state.SkipWithError("no device context or frame");
    return;
  }
  for (auto _ : state) {
    objects->Clear();
    view.SetDiagramSize(0, 0);
    if (FAILED(view.handlers().arrange_objects(view, dc.dc()))) {
      state.SkipWithError("the arrangement failed");
      break;
    }
  }
  state.counters["cells"] = static_cast<double>(CountPlaced(view));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TableArrange)->Unit(benchmark::kMillisecond);

/// The floor: the same cells (those no span covers) measured wrapped to their widths.
void BM_TableArrangeFloor(benchmark::State& state) {
  struct Cell {
    QString text;
    int left, width, last_row;
  };
  std::vector<int> widths(kColumns);
  for (int j = 0; j < kColumns; ++j) widths[j] = WideColumn(j) ? kWideColumn : kDefaultWidth;
  std::vector<int> starts(kColumns + 1, 0);
  for (int j = 0; j < kColumns; ++j) starts[j + 1] = starts[j] + widths[j];
  std::vector<std::vector<Cell>> rows(kRows);
  std::vector<char> covered(kRows * kColumns, 0);
  for (int i = 0; i < kRows; ++i) {
    for (int j = 0; j < kColumns; ++j) {
      if (covered[i * kColumns + j]) continue;
      const int sx = Spans(i, j) ? kSpanX : 0, sy = Spans(i, j) ? kSpanY : 0;
      for (int r = i; r <= std::min(i + sy, kRows - 1); ++r)
        for (int c = j; c <= std::min(j + sx, kColumns - 1); ++c) covered[r * kColumns + c] = 1;
      rows[i].push_back(Cell{QString::fromStdString(CellText(i, j)), starts[j],
                             starts[j + sx + 1] - starts[j], std::min(i + sy, kRows - 1)});
    }
  }
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(11);
  std::vector<QRect> placed;
  placed.reserve(kRows * kColumns);
  for (auto _ : state) {
    placed.clear();
    const QFontMetrics metrics(font);
    std::vector<std::vector<size_t>> ending(kRows);
    int y = 0;
    for (int i = 0; i < kRows; ++i) {
      int bottom = y;
      for (const Cell& cell : rows[i]) {
        const QRect text =
            metrics.boundingRect(QRect(cell.left, y, cell.width, 0), Qt::TextWordWrap, cell.text);
        placed.emplace_back(cell.left, y, cell.width, text.height() + 4);
        ending[cell.last_row].push_back(placed.size() - 1);
        bottom = std::max(bottom, placed.back().bottom() + 1);
      }
      for (size_t k : ending[i]) placed[k].setBottom(bottom - 1);
      y = bottom;
    }
    benchmark::DoNotOptimize(placed.data());
  }
  state.counters["cells"] = static_cast<double>(placed.size());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TableArrangeFloor)->Unit(benchmark::kMillisecond);

}  // namespace

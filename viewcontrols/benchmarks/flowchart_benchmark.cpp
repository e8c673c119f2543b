// The FlowChart view laid out and painted: 1,000 nodes on a grid of 40 x 40 cells (25 rows of
// 40 nodes) with one flow leaving each node, half of them two cells along their row so that
// the runs of a row share one line and are spread, the others bending up to the next column
// or running straight up a column. Each iteration asks the hosted view for a new arrangement
// and paints its window of 2000 x 1200: the placement, the routing of the 1,000 flows and the
// drawing of what the window shows.
//
// Its floor draws the same boxes with their labels and the same three-point lines into an image
// of the window's size with QPainter.
#include <benchmark/benchmark.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <QRect>
#include <fstream>
#include <string>
#include <vector>

#include "interfaces/zctldgm/zctldgm.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "platform/ui/ole_host.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"
#include "viewcontrols/benchmarks/bench_support.h"
#include "viewcontrols/src/diagram_view.h"

namespace {

using zelvo::ui::testing::PumpUntilIdle;
using zelvo::zctldgm::CZDiagramView;

constexpr int kGridColumns = 40;
constexpr int kNodes = 1000;
constexpr int kHostWidth = 2000;
constexpr int kHostHeight = 1200;

/// Node i's cell: 40 to a row, the 25 rows spread over the grid's 40.
POINT CellOf(int i) {
  return POINT{i % kGridColumns, (i / kGridColumns) * 8 / 5};
}

/// The target of node i's flow.
int TargetOf(int i) {
  const int column = i % kGridColumns, row = i / kGridColumns;
  if (column >= 2 && i % 2 == 0) return i - 2;
  if (row >= 1 && column < kGridColumns - 1 && i % 2 == 1) return i - kGridColumns + 1;
  if (row >= 1) return i - kGridColumns;
  return i + kGridColumns + 1;
}

std::string NodeText(int i) {
  const POINT cell = CellOf(i);
  return "<Text>Actividad " + std::to_string(i) + "</Text><ZPoint><X>" + std::to_string(cell.x) + "</X><Y>" +
         std::to_string(cell.y) + "</Y></ZPoint>";
}

/// The document of the benchmark's flowchart, written once.
const std::string& DocumentPath() {
  static const std::string path = [] {
    std::string xml = "<?xml version='1.0'?><ZDiagram State='S1'><Name>Flujo</Name><ZObject Key='raiz'>";
    for (int i = 0; i < kNodes; ++i) {
      const int target = TargetOf(i);
      // A node written before is linked; a later one is written again in place.
      const std::string to = target < i ? "<Target Link='n" + std::to_string(target) + "'/>"
                                        : "<Target>" + NodeText(target) + "</Target>";
      xml +=
          "<ZObject Key='n" + std::to_string(i) + "'>" + NodeText(i) + "<ZFlows><OuterFlows><ZObject Key='f" +
          std::to_string(i) + "'><Text>Flujo " + std::to_string(i) + "</Text><ZFlow><Source Link='n" +
          std::to_string(i) + "'/>" + to +
          "<Component><Text>Formulario</Text></Component></ZFlow></ZObject></OuterFlows></ZFlows></ZObject>";
    }
    xml += "</ZObject></ZDiagram>";
    const std::string file = UiTestOutputDir() + "/flowchart_benchmark.xml";
    std::ofstream(file) << xml;
    return file;
  }();
  return path;
}

/// The FlowChart view hosted over the document, laid out by its first paint.
struct FlowChartScene {
  HWND host = nullptr;
  ComPtr<ControlSite> site;
  ComPtr<IZViewDiagram> view;
  CZDiagramView* base = nullptr;
  HWND window = nullptr;
  std::string error;

  FlowChartScene() {
    host = zctldgm_bench::MakeHost(kHostWidth, kHostHeight);
    if (!host || FAILED(ControlSite::Create(CLSID_ZViewDgmFlowChart, host,
                                            RECT{0, 0, kHostWidth, kHostHeight}, &site))) {
      error = "the FlowChart view could not be hosted";
      return;
    }
    site->Control()->QueryInterface(IidOf<IZViewDiagram>(), view.OutVoid());
    window = site->ControlWindow();
    if (!view || FAILED(view->put_XmlUrl(Bstr(Utf8ToUtf16(DocumentPath())).Get()))) {
      error = "the flowchart document could not be shown";
      return;
    }
    base = static_cast<CZDiagramView*>(view.Get());
    PumpUntilIdle();
    if (!Arrange()) error = "the view did not lay the flowchart out";
  }
  ~FlowChartScene() {
    view.Reset();
    if (site) site->Close();
    site = nullptr;
    if (host) DestroyWindow(host);
    PumpUntilIdle();
  }
  FlowChartScene(const FlowChartScene&) = delete;
  FlowChartScene& operator=(const FlowChartScene&) = delete;

  /// A new arrangement and the paint that makes it; false when the paint did not arrange.
  bool Arrange() {
    view->Refresh();
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    return !base->HasOption(zelvo::zctldgm::kOptionArrangePending);
  }
};

void BM_FlowChartArrange(benchmark::State& state) {
  FlowChartScene scene;
  if (!scene.error.empty()) {
    state.SkipWithError(scene.error.c_str());
    return;
  }
  for (auto _ : state) {
    if (!scene.Arrange()) {
      state.SkipWithError("an arrangement was left pending");
      break;
    }
  }
  LONG width = 0, height = 0;
  scene.view->get_DiagramWidth(&width);
  scene.view->get_DiagramHeight(&height);
  state.counters["diagram_width"] = width;
  state.counters["diagram_height"] = height;
}
BENCHMARK(BM_FlowChartArrange)->Unit(benchmark::kMicrosecond);

/// What the view placed, read from its frame: node boxes with their labels and the flows' three
/// points.
struct Drawing {
  std::vector<std::pair<QRect, QString>> boxes;
  std::vector<QPolygon> lines;
};

Drawing DrawingOf(FlowChartScene& scene) {
  Drawing drawing;
  ComPtr<IZGraphicObjects> objects;
  if (FAILED(scene.view->GetFrame(IidOf<IZGraphicObjects>(), objects.OutVoid()))) return drawing;
  LONG count = 0;
  objects->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZGraphicObject> object;
    ComPtr<IZDgmObject> shown;
    LONG flags = 0;
    RECT r{};
    if (objects->Item(i, object.Out()) != S_OK) continue;
    object->get_Flags(&flags);
    object->GetRect(&r);
    if (flags == 0x1210000A) {
      // Ends (left, top) and (right, bottom), bent level with the start as the view's lines are.
      drawing.lines.push_back(
          QPolygon({QPoint(r.left, r.top), QPoint(r.right, r.top), QPoint(r.right, r.bottom)}));
    } else if (flags == 0x0E40021A) {
      Bstr text;
      if (SUCCEEDED(object->get_DgmObject(shown.Out())) && shown) shown->get_Text(text.Out());
      drawing.boxes.emplace_back(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top),
                                 QString::fromUtf16(text.Get() ? text.Get() : u""));
    }
  }
  return drawing;
}

void BM_FlowChartArrangeFloor(benchmark::State& state) {
  Drawing drawing;
  {
    FlowChartScene scene;
    if (!scene.error.empty()) {
      state.SkipWithError(scene.error.c_str());
      return;
    }
    drawing = DrawingOf(scene);
  }
  if (drawing.boxes.size() != kNodes || drawing.lines.size() != kNodes) {
    state.SkipWithError("the view did not place every node and flow");
    return;
  }
  QImage image(kHostWidth, kHostHeight, QImage::Format_ARGB32_Premultiplied);
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(11);
  for (auto _ : state) {
    QPainter painter(&image);
    painter.fillRect(image.rect(), Qt::white);
    painter.setFont(font);
    for (const QPolygon& line : drawing.lines) painter.drawPolyline(line);
    for (const auto& [box, text] : drawing.boxes) {
      painter.fillRect(box, Qt::white);
      painter.drawRect(box);
      painter.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, text);
    }
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_FlowChartArrangeFloor)->Unit(benchmark::kMicrosecond);

}  // namespace

// Drawing a diagram of 1,000 nodes through device contexts into a memory context, beside the
// same primitives drawn with plain QPainter into an image of the same size (the floor of the
// work), and a repaint of a 200 x 200 clip area, which RectVisible culling keeps small.
// Prints each subject as a multiple of the baseline at the end.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <map>
#include <string>

#include "platform/sys/module.h"
#include "platform/ui/gdi.h"
#include "platform/ui/icons.h"
#include "platform/ui/testing/sample_frame.h"
#include "platform/ui/testing/ui_test_env.h"
#include "platform/ui/zicons.h"

namespace {

// Times the same 1,000-node diagram drawn through device contexts, whole and clipped, and with a
// bare QPainter, then reports how they compare. Canvas owns the memory context that the first two
// benchmarks paint, while the baseline keeps one painter open on a QImage. main makes the
// application object first, then runs the benchmarks through RatioReporter, which stores times by
// function name as results arrive and divides them at the end. Renaming a benchmark function
// therefore means changing its string in the reporter too.
constexpr int kNodes = 1000;
constexpr int kColumns = 25;
constexpr int kWidth = 10 + kColumns * 130 + 40;
// 1000 / 25 gives 40 rows, so the surface is 3300 x 2810. The division is integer: a kNodes that
// is not a multiple of kColumns would leave its last, partial row without height.
constexpr int kHeight = 10 + (kNodes / kColumns) * 70;

struct Canvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  HFONT font = nullptr;
  HICON icon = nullptr;
  Canvas() {
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateCompatibleBitmap(dc, kWidth, kHeight);
    old = SelectObject(dc, bitmap);
    // A negative height asks for the character height, here 11 pixels, matching setPixelSize(11)
    // in the baseline.
    font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
    icon = GetZIcon(".prj", TRUE);
  }
  ~Canvas() {
    // The bitmap must leave the context before it is deleted, as GDI does not delete a bitmap that
    // is still selected.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteObject(font);
    DeleteDC(dc);
  }
  void Paint() {
    RECT all{0, 0, kWidth, kHeight};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // Every node is submitted whatever the clip is; skipping the hidden ones is left to the
    // drawing code, which is what the clip benchmark measures.
    for (int i = 0; i < kNodes; ++i) DrawSampleNode(dc, SampleNodeAt(i, kColumns, icon), font);
  }
};

void BM_DeviceContextFrame(benchmark::State& state) {
  Canvas canvas;
  for (auto _ : state) canvas.Paint();
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_DeviceContextFrame)->Unit(benchmark::kMillisecond);

void BM_DeviceContextClipRepaint(benchmark::State& state) {
  Canvas canvas;
  for (auto _ : state) {
    // Without the save and restore, the narrowed clip would outlast the iteration, since
    // intersecting can only shrink it.
    const int saved = SaveDC(canvas.dc);
    IntersectClipRect(canvas.dc, 600, 600, 800, 800);
    canvas.Paint();
    RestoreDC(canvas.dc, saved);
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_DeviceContextClipRepaint)->Unit(benchmark::kMillisecond);

// The same node with QPainter alone: no handles, no mapping, Qt's own word wrapping.
void PaintNodeWithQPainter(QPainter& p, const SampleNode& node, const QImage& icon, const QFont& font) {
  const RECT& r = node.rect;
  // The box stops 5 pixels short of the right and 4 short of the bottom, so the shadow, shifted by
  // (5, 4), ends on the node's own edge. A 120 x 60 node gets a 115 x 56 box and a corner radius
  // of 115 / 10 / 2.0 = 5.5.
  const QRect box(r.left, r.top, r.right - 5 - r.left, r.bottom - 4 - r.top);
  const double corner = box.width() / 10 / 2.0;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(128, 128, 128));
  p.drawRoundedRect(QRectF(box.translated(5, 4)).adjusted(0, 0, -1, -1), corner, corner);
  // Width 0 is Qt's cosmetic pen, one pixel wide at any scale.
  p.setPen(QPen(QColor(0, 0, 128), 0));
  p.setBrush(node.selected ? QColor(0, 0, 30) : QColor(255, 255, 225));
  p.drawRoundedRect(QRectF(box).adjusted(0, 0, -1, -1), corner, corner);
  const int icon_x = box.left() + 4;
  const int icon_y = box.top() + (box.height() - 16) / 2;
  p.drawImage(icon_x, icon_y, icon);
  p.setFont(font);
  p.setPen(node.selected ? Qt::white : Qt::black);
  // QRect::right() is left + width - 1, hence the + 1. For a box at 0 of width 115, the text
  // starts at 22 and is 114 + 1 - 2 - 22 = 91 wide.
  const QRect text(icon_x + 18, box.top() + 2, box.right() + 1 - 2 - (icon_x + 18), box.height() - 4);
  // The clip has to be undone here: the expander lies to the right of the box, and the next node's
  // text would be intersected with this one's.
  p.save();
  p.setClipRect(text, Qt::IntersectClip);
  p.drawText(text, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, QString::fromUtf16(node.label));
  p.restore();
  const int x = r.right + 6;
  const int y = r.top + (r.bottom - r.top) / 2;
  p.setPen(QPen(QColor(0, 0, 128), 0));
  p.setBrush(Qt::white);
  // With a one-pixel pen drawRect covers one pixel more than the given size, so 8 gives a 9 x 9
  // square centred on (x, y).
  p.drawRect(QRect(x - 4, y - 4, 8, 8));
  p.drawLine(x - 2, y, x + 2, y);
  // The vertical stroke turns the minus into a plus.
  if (node.collapsed) p.drawLine(x, y - 2, x, y + 2);
  QPen dotted(QColor(0, 0, 128), 0);
  dotted.setDashPattern({1, 1});
  p.setPen(dotted);
  p.drawLine(x + 5, y, x + 24, y);
}

void BM_QPainterBaseline(benchmark::State& state) {
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  const std::string folder = ModuleFilePath(ModuleHandleOf(reinterpret_cast<const void*>(&GetZIcon)));
  // The icons lie beside the module that holds GetZIcon, so its file name is cut at the last
  // slash. Loading and converting happen once, outside the timed loop.
  const QImage icon = QImage(QString::fromStdString(folder.substr(0, folder.rfind('/')) +
                                                    "/zicons/16/applications-development.png"))
                          .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(11);
  // Declared after the image so that it is destroyed first; a painter must not outlive its device.
  QPainter painter(&image);
  for (auto _ : state) {
    painter.fillRect(image.rect(), Qt::white);
    for (int i = 0; i < kNodes; ++i)
      PaintNodeWithQPainter(painter, SampleNodeAt(i, kColumns, nullptr), icon, font);
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_QPainterBaseline)->Unit(benchmark::kMillisecond);

// Collects the mean real time of each benchmark and prints the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // Single runs, or the mean of repetitions.
    for (const Run& run : runs) {
      // With repetitions, the mean arrives after the single runs and overwrites their value under
      // the same key.
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean") {
        times_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // Looking up an absent name inserts 0, so a baseline left out by a filter fails the test below
    // and no ratio is printed.
    const double baseline = times_["BM_QPainterBaseline"];
    if (baseline > 0) {
      std::printf("\nDevice contexts / plain QPainter, full paint of %d nodes: %.2f\n", kNodes,
                  times_["BM_DeviceContextFrame"] / baseline);
      std::printf("200 x 200 clip repaint / full paint through device contexts: %.3f\n",
                  times_["BM_DeviceContextClipRepaint"] / times_["BM_DeviceContextFrame"]);
    }
    // Benchmarks of the window layer (message_benchmark.cpp, list_view_benchmark.cpp), of
    // printing (print_benchmark.cpp), of drag and drop (drag_benchmark.cpp) and of embedded
    // controls (control_benchmark.cpp).
    if (times_.count("BM_MouseMoveMessage") && times_["BM_VirtualCallBaseline"] > 0)
      std::printf("Mouse move, Qt event to procedure: %.0f ns; / plain virtual call: %.0f\n",
                  times_["BM_MouseMoveMessage"],
                  times_["BM_MouseMoveMessage"] / times_["BM_VirtualCallBaseline"]);
    if (times_.count("BM_PrintViewToPdf") && times_["BM_PrintViewToPageImages"] > 0)
      std::printf("Printing 1,000 nodes to PDF / the same pages drawn into page images: %.2f\n",
                  times_["BM_PrintViewToPdf"] / times_["BM_PrintViewToPageImages"]);
    if (times_.count("BM_ListViewFillByMessages") && times_["BM_ListModelFillDirect"] > 0)
      std::printf("List view, 10,000 rows of 3 columns by messages / straight into its model: %.2f\n",
                  times_["BM_ListViewFillByMessages"] / times_["BM_ListModelFillDirect"]);
    // The time is printed as stored, so "us" holds only while BM_DragOverView reports in
    // microseconds.
    if (times_.count("BM_DragOverView") && times_["BM_DragOverQPainterBaseline"] > 0)
      std::printf(
          "DragOver on 1,000 nodes through the drag loop: %.0f us; / hit test and mark with QPainter: %.1f\n",
          times_["BM_DragOverView"], times_["BM_DragOverView"] / times_["BM_DragOverQPainterBaseline"]);
    if (times_.count("BM_CreateAndActivateViewControl") && times_["BM_PlainChildWindowBaseline"] > 0)
      std::printf(
          "View control created, activated, painted and closed: %.0f us; / a plain child window: %.1f\n",
          times_["BM_CreateAndActivateViewControl"],
          times_["BM_CreateAndActivateViewControl"] / times_["BM_PlainChildWindowBaseline"]);
  }

 private:
  // Times are in the unit each benchmark was registered with, so both sides of a ratio need the
  // same one. Arguments are not part of the key: variants of one function share an entry and the
  // last wins.
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  PinUiTestEnvironment();
  // The layer makes the application object; the baseline uses the same one.
  GetZIcon(".prj", TRUE);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

// One line of matrix scrolling over 1,000 items: a WM_HSCROLL of a line sent to a matrix view
// of an XML diagram whose root has 1,000 children, and the repaint it asks for (a new
// arrangement from the first visible column: the headings of both headers and the markers of
// the first body row, then their drawing). The lines go right and back left in turn. Its floor
// draws the same heading boxes with their texts and the same marker icons with QPainter into an
// image of the window's size.
#include <benchmark/benchmark.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/zctldgm/zctldgm.h"
#include "platform/com/bstr.h"
#include "platform/sys/text.h"
#include "platform/ui/ole_host.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"
#include "viewcontrols/benchmarks/bench_support.h"

namespace {

using zctldgm_bench::MakeHost;
using zelvo::ui::testing::PumpUntilIdle;

// The root gets this many children, and the scene is rejected unless the first paint places
// exactly as many markers.
constexpr int kItems = 1000;
// Width and height size both the hosted control and the floor's image, and they bound the boxes
// collected for the floor, so both benchmarks cover the same area.
constexpr int kWidth = 1200;
constexpr int kHeight = 800;

std::string ItemText(int i) {
  return "Proceso " + std::to_string(i);
}

/// The boxes the view placed, in window pixels (zoom 100 at 96 dots per inch is one to one).
struct Placed {
  std::vector<std::pair<RECT, std::string>> headings;
  std::vector<RECT> markers;
};

// Appends to what is already collected, so the column and row headers can share one list. A null
// header, or one that exposes no graphic objects, adds nothing.
void CollectHeadings(IZFrame* header, Placed* placed) {
  ComPtr<IZGraphicObjects> objects;
  if (!header || FAILED(header->QueryInterface(IidOf<IZGraphicObjects>(), objects.OutVoid()))) return;
  LONG count = 0;
  objects->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZGraphicObject> object;
    if (objects->Item(i, object.Out()) != S_OK) continue;
    RECT rect{};
    object->GetRect(&rect);
    ComPtr<IZDgmObject> dgm;
    Bstr text;
    if (object->get_DgmObject(dgm.Out()) == S_OK && dgm) dgm->get_Text(text.Out());
    // Only the left and top edges are tested: a box starting at 1199 is kept and clipped when
    // drawn, while one starting at 1200 is left out.
    if (rect.left < kWidth && rect.top < kHeight) {
      placed->headings.emplace_back(rect, Utf16ToUtf8(text.Get() ? text.Get() : u""));
    }
  }
}

/// A matrix view of 1,000 items hosted in a window, laid out by its first paint.
struct MatrixScene {
  HWND host = nullptr;
  ComPtr<ControlSite> site;
  ComPtr<IZViewDiagram> view;
  HWND window = nullptr;
  Placed placed;
  // Empty means the scene is complete. The benchmarks test it before they touch any other member,
  // because the constructor returns early on failure.
  std::string error;

  MatrixScene() {
    const std::string path = UiTestOutputDir() + "/benchmark_matrix.xml";
    {
      // The inner block closes the stream, and so flushes the document to disk, before the view is
      // told to read it.
      std::ofstream file(path);
      file << "<?xml version='1.0' encoding='UTF-8'?><ZDiagram State='S1'><Name>Matriz</Name>"
              "<ZObject Key='raiz'><Text>Procesos</Text><ZObjectInfo><Class>.fld</Class></ZObjectInfo>";
      for (int i = 0; i < kItems; ++i) {
        file << "<ZObject Key='k" << i << "'><Text>" << ItemText(i)
             << "</Text><ZObjectInfo><Class>.pr</Class></ZObjectInfo></ZObject>";
      }
      file << "</ZObject></ZDiagram>";
    }
    host = MakeHost(kWidth + 40, kHeight + 60);
    if (!host ||
        FAILED(ControlSite::Create(CLSID_ZViewDgmMatrix, host, RECT{0, 0, kWidth, kHeight}, &site)) ||
        FAILED(site->Control()->QueryInterface(IidOf<IZViewDiagram>(), view.OutVoid()))) {
      error = "the matrix view could not be hosted";
      return;
    }
    window = site->ControlWindow();
    if (FAILED(view->put_XmlUrl(Bstr(Utf8ToUtf16(path)).Get()))) {
      error = "the diagram could not be read";
      return;
    }
    // The first paint happens here. The boxes are placed by it, so the frames can be read only
    // afterwards.
    PumpUntilIdle();
    ComPtr<IZFrame> frame;
    ComPtr<IZMatrixFrame> matrix;
    ComPtr<IZFrame> columns, rows;
    // The chain stops at the first failure, so each pointer is used only once the call before it
    // has filled it.
    if (FAILED(view->GetFrame(IidOf<IZFrame>(), frame.OutVoid())) ||
        FAILED(frame->QueryInterface(IidOf<IZMatrixFrame>(), matrix.OutVoid())) ||
        FAILED(matrix->get_ColumnHeader(columns.Out())) || FAILED(matrix->get_RowHeader(rows.Out()))) {
      error = "the matrix frame could not be read";
      return;
    }
    CollectHeadings(columns.Get(), &placed);
    CollectHeadings(rows.Get(), &placed);
    ComPtr<IZGraphicObjects> markers;
    frame->QueryInterface(IidOf<IZGraphicObjects>(), markers.OutVoid());
    LONG count = 0;
    if (markers) markers->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZGraphicObject> marker;
      RECT rect{};
      if (markers->Item(i, marker.Out()) == S_OK && SUCCEEDED(marker->GetRect(&rect)) && rect.left < kWidth) {
        placed.markers.push_back(rect);
      }
    }
    // The total is compared, not the markers kept above, since those are only the ones starting
    // inside the window's width. A frame without graphic objects leaves the count at 0 and fails
    // here too.
    if (count != kItems) error = "the first paint did not place a marker per item";
  }
  // The view is released before its site closes, and the window goes last. The null tests let this
  // run on a scene that failed halfway, and the final pump handles the messages the teardown left.
  ~MatrixScene() {
    view = nullptr;
    if (site) site->Close();
    site = nullptr;
    if (host) DestroyWindow(host);
    PumpUntilIdle();
  }
  MatrixScene(const MatrixScene&) = delete;
  MatrixScene& operator=(const MatrixScene&) = delete;
};

void BM_MatrixScrollLine(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count, and
  // each call builds and tears down its own scene outside the timed loop.
  MatrixScene scene;
  if (!scene.error.empty()) {
    state.SkipWithError(scene.error.c_str());
    return;
  }
  ComPtr<IZViewScroll> scroll;
  scene.view->QueryInterface(IidOf<IZViewScroll>(), scroll.OutVoid());
  bool right = true;
  int moved = 0;
  for (auto _ : state) {
    SendMessageW(scene.window, WM_HSCROLL, MAKEWPARAM(right ? SB_LINERIGHT : SB_LINELEFT, 0), 0);
    // Makes the pending repaint happen within this iteration instead of waiting for the message
    // loop.
    UpdateWindow(scene.window);
    POINT position{};
    if (scroll) scroll->get_Position(&position);
    // Adds 1 when a step right leaves the position above 0 or a step left brings it back to 0. The
    // counter is then 1 if every line moved; a view stuck at 0 would match only on the left steps
    // and give about 0.5.
    moved += right == (position.x > 0);
    right = !right;
  }
  state.counters["moved"] = static_cast<double>(moved) / static_cast<double>(state.iterations());
  PumpUntilIdle();
}
BENCHMARK(BM_MatrixScrollLine)->Unit(benchmark::kMicrosecond);

void BM_MatrixScrollLineFloor(benchmark::State& state) {
  // The scene serves only to supply the real boxes and texts; its window is not painted in the
  // loop below.
  MatrixScene scene;
  if (!scene.error.empty()) {
    state.SkipWithError(scene.error.c_str());
    return;
  }
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(11);
  QImage marker(32, 32, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so it must be cleared before the tick is drawn.
  marker.fill(Qt::transparent);
  {
    QPainter painter(&marker);
    painter.setPen(QPen(QColor(0, 96, 0), 4));
    painter.drawPolyline(QPolygonF({QPointF(7, 17), QPointF(13, 23), QPointF(25, 9)}));
  }
  // Converting the rectangles and texts to Qt types beforehand keeps that cost out of the measured
  // drawing.
  std::vector<std::pair<QRect, QString>> headings;
  for (const auto& [rect, text] : scene.placed.headings) {
    headings.emplace_back(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top),
                          QString::fromStdString(text));
  }
  std::vector<QRect> markers;
  for (const RECT& rect : scene.placed.markers) {
    markers.emplace_back(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  }
  for (auto _ : state) {
    QPainter painter(&image);
    painter.fillRect(image.rect(), Qt::white);
    painter.setFont(font);
    for (const auto& [box, text] : headings) {
      // The outline of drawRect reaches one pixel past the rectangle's width and height, so the
      // box is shrunk by one to stay inside its place.
      painter.drawRect(box.adjusted(0, 0, -1, -1));
      painter.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, text);
    }
    for (const QRect& place : markers) painter.drawImage(place, marker);
    // Finishes the drawing before the image's pixels are handed to DoNotOptimize.
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["boxes"] = static_cast<double>(headings.size() + markers.size());
}
BENCHMARK(BM_MatrixScrollLineFloor)->Unit(benchmark::kMicrosecond);

}  // namespace

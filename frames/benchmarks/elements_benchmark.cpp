// Drawing 1,000 node boxes (rounded, shadowed, with a 32-pixel icon, a wrapped label and an
// expander) and 1,000 dotted connectors made by the element factory, through the collection's
// Draw into a memory context, beside the same primitives drawn with plain QPainter into an
// image of the same size (the floor of the work). Hit testing 1,000 points against those 2,000
// objects through the collection's HitTest, beside a plain loop over the same rectangles and
// segments. Each subject reports its time over its floor's, measured in the same run, as the
// counter "ratio".
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <string>
#include <vector>

#include "frames/benchmarks/benchmark_support.h"
#include "frames/src/elements.h"
#include "frames/src/graphic_objects.h"
#include "frames/tests/fake_dgm_object.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/module.h"
#include "platform/ui/gdi.h"
#include "platform/ui/icons.h"
#include "platform/ui/testing/ui_test_env.h"
#include "platform/ui/zicons.h"
#include "testing/registry_sandbox.h"

namespace {

using zgraphic_test::FakeDgmObject;

constexpr int kNodes = 1000;
constexpr int kColumns = 40;
constexpr int kPitchX = 130;
constexpr int kPitchY = 100;
constexpr int kBoxWidth = 100;
constexpr int kBoxHeight = 64;
constexpr int kWidth = 10 + kColumns * kPitchX;
constexpr int kHeight = 10 + (kNodes / kColumns) * kPitchY;
// Large icons, centred text, shape style, rounded box with shadow, selectable.
constexpr LONG kBoxFlags = 0x2 | 0x200 | 0x400000 | 0x2000000 | 0x4000000;
constexpr LONG kExpanderFlags = 0x40000000 | 0x2;
// Dotted (the shape style's cosmetic pen), selectable.
constexpr LONG kConnectorFlags = 0x200000 | 0x2;
// The image the icon table gives the objects' class, ".prj".
constexpr const char* kProjectIcon = "applications-development.png";

RECT BoxRect(int i) {
  int left = 10 + (i % kColumns) * kPitchX;
  int top = 10 + (i / kColumns) * kPitchY;
  return RECT{left, top, left + kBoxWidth, top + kBoxHeight};
}

/// The connector below box i: down from its bottom centre, then right to the next column.
std::vector<POINT> ConnectorPoints(int i) {
  RECT box = BoxRect(i);
  int x = (box.left + box.right) / 2;
  int y = box.bottom + 22;
  return {POINT{x, box.bottom + 14}, POINT{x, y}, POINT{x + kPitchX, y}};
}

std::u16string LabelOf(int i) { return u"Proceso " + std::u16string(1, u'0' + i % 10) + u" de ventas y cobranzas"; }

/// The scene: its diagram objects, the elements the factory made, and a memory context over a
/// bitmap of its size.
struct Scene {
  zelvo::testing::RegistrySandbox sandbox;
  std::vector<ComPtr<FakeDgmObject>> objects;
  ComPtr<IZGraphicFactory> factory;
  ComPtr<IZGraphicObjects> elements;
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old_bitmap = nullptr;
  HFONT font = nullptr;
  HGDIOBJ old_font = nullptr;
  bool ok = false;

  Scene() {
    sandbox.RegisterLibrary(ZERROR_PATH);
    sandbox.RegisterLibrary(ZCOMMON_PATH);
    sandbox.RegisterLibrary(ZXMLDGM_PATH);
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateCompatibleBitmap(dc, kWidth, kHeight);
    old_bitmap = SelectObject(dc, bitmap);
    font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
    old_font = SelectObject(dc, font);
    if (FAILED(zelvo::zgraphic::CreateGraphicFactory(factory.Out())) ||
        FAILED(zelvo::zgraphic::CreateGraphicObjects(elements.Out()))) {
      return;
    }
    std::vector<ComPtr<IZGraphicObject>> connectors;
    for (int i = 0; i < kNodes; ++i) {
      ComPtr<FakeDgmObject> object = FakeDgmObject::Make(LabelOf(i));
      object->info->class_text = u".prj";
      objects.push_back(object);
      RECT rect = BoxRect(i);
      ComPtr<IZGraphicObject> box;
      if (factory->CreateObject(dc, 2, &rect, object->AsDgm(), VARIANT_TRUE, kBoxFlags, box.Out()) != S_OK) return;
      POINT centre{(rect.left + rect.right) / 2, rect.bottom + 6};
      ComPtr<IZGraphicObject> expander;
      if (factory->CreateExpander(&centre, box.Get(), object->AsDgm(), kExpanderFlags, expander.Out()) != S_OK) {
        return;
      }
      ComPtr<IZGraphicLink> link;
      if (FAILED(box->QueryInterface(IidOf<IZGraphicLink>(), link.OutVoid()))) return;
      link->putref_Link(expander.Get());
      elements->Add(box.Get());

      ComPtr<IZPointList> points;
      zelvo::zgraphic::CreatePointList(points.Out());
      for (POINT p : ConnectorPoints(i)) points->Add(p.x, p.y);
      ComPtr<IZGraphicObject> connector;
      if (factory->CreatePolyline(points.Get(), nullptr, kConnectorFlags, connector.Out()) != S_OK) return;
      connectors.push_back(connector);
    }
    for (auto& connector : connectors) elements->Add(connector.Get());
    ok = true;
  }
  ~Scene() {
    elements.Reset();
    SelectObject(dc, old_font);
    SelectObject(dc, old_bitmap);
    DeleteObject(font);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  void Draw() {
    RECT all{0, 0, kWidth, kHeight};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    elements->Draw(dc, 0);
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

/// The floor: the same primitives with plain QPainter into an image of the same size.
struct Floor {
  QImage image{kWidth, kHeight, QImage::Format_RGB32};
  QImage icon;
  QFont font{QStringLiteral("Liberation Sans")};
  std::vector<QString> labels;

  Floor() {
    const std::string library = ModuleFilePath(ModuleHandleOf(reinterpret_cast<const void*>(&GetZIcon)));
    const std::string folder = library.substr(0, library.rfind('/'));
    icon = QImage(QString::fromStdString(folder + "/zicons/32/" + kProjectIcon))
               .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    font.setPixelSize(11);
    for (int i = 0; i < kNodes; ++i) labels.push_back(QString::fromStdU16String(LabelOf(i)));
  }
  void Draw() {
    QPainter painter(&image);
    painter.fillRect(image.rect(), Qt::white);
    painter.setFont(font);
    const QPen solid(Qt::black, 0);
    QPen dotted(Qt::black, 0, Qt::DotLine);
    dotted.setDashPattern({1, 1});
    for (int i = 0; i < kNodes; ++i) {
      RECT r = BoxRect(i);
      QRect box(r.left, r.top, r.right - r.left - 5, r.bottom - r.top - 4);
      int diameter = box.width() / 10;
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(128, 128, 128));
      painter.drawRoundedRect(box.translated(5, 4), diameter / 2.0, diameter / 2.0);
      painter.setPen(solid);
      painter.setBrush(Qt::white);
      painter.drawRoundedRect(box, diameter / 2.0, diameter / 2.0);
      painter.drawImage(box.left() + box.width() / 2 - 16, box.top() + 2, icon);
      painter.drawText(QRect(box.left(), box.top() + 36, box.width(), box.height() - 36),
                       Qt::AlignHCenter | Qt::TextWordWrap, labels[static_cast<size_t>(i)]);
      QRect expander(box.center().x() - 4, r.bottom + 2, 9, 9);
      painter.drawRect(expander.adjusted(0, 0, -1, -1));
      painter.drawLine(expander.left() + 2, expander.top() + 4, expander.left() + 6, expander.top() + 4);
      painter.drawLine(expander.left() + 4, expander.top() + 2, expander.left() + 4, expander.top() + 6);
      painter.setPen(dotted);
      painter.drawLine(expander.center().x(), r.bottom - 4, expander.center().x(), expander.top());
    }
    painter.setPen(dotted);
    for (int i = 0; i < kNodes; ++i) {
      std::vector<POINT> points = ConnectorPoints(i);
      QPoint line[3];
      for (size_t k = 0; k < 3; ++k) line[k] = QPoint(points[k].x, points[k].y);
      painter.drawPolyline(line, 3);
    }
  }
};

Floor& TheFloor() {
  static Floor floor;
  return floor;
}

using zgraphic_benchmark::Seconds;

void BM_ElementsDraw(benchmark::State& state) {
  Scene& scene = TheScene();
  Floor& floor = TheFloor();
  if (!scene.ok) {
    state.SkipWithError("the scene could not be made");
    return;
  }
  double subject = 0, base = 0;
  for (auto _ : state) {
    subject += Seconds([&] { scene.Draw(); });
    state.PauseTiming();
    base += Seconds([&] { floor.Draw(); });
    state.ResumeTiming();
  }
  state.counters["ratio"] = base > 0 ? subject / base : 0;
  state.SetItemsProcessed(state.iterations() * 2 * kNodes);
}
BENCHMARK(BM_ElementsDraw)->Unit(benchmark::kMillisecond);

void BM_ElementsDrawFloor(benchmark::State& state) {
  Floor& floor = TheFloor();
  for (auto _ : state) floor.Draw();
  state.SetItemsProcessed(state.iterations() * 2 * kNodes);
}
BENCHMARK(BM_ElementsDrawFloor)->Unit(benchmark::kMillisecond);


/// 1,000 points over the scene, the same every run.
std::vector<POINT> HitPoints() {
  std::vector<POINT> points;
  uint32_t seed = 12345;
  for (int i = 0; i < 1000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    LONG x = static_cast<LONG>(seed % kWidth);
    seed = seed * 1664525u + 1013904223u;
    LONG y = static_cast<LONG>(seed % kHeight);
    points.push_back(POINT{x, y});
  }
  return points;
}

/// The floor of hit testing: a plain loop over the boxes' rectangles, then the connectors'
/// segments, with the same rules (rectangles exclude right and bottom; a point must lie on an
/// axis-parallel segment).
int FloorHits(const std::vector<POINT>& points) {
  static const std::vector<RECT> boxes = [] {
    std::vector<RECT> all;
    for (int i = 0; i < kNodes; ++i) all.push_back(BoxRect(i));
    return all;
  }();
  static const std::vector<std::vector<POINT>> lines = [] {
    std::vector<std::vector<POINT>> all;
    for (int i = 0; i < kNodes; ++i) all.push_back(ConnectorPoints(i));
    return all;
  }();
  int hits = 0;
  for (POINT p : points) {
    bool hit = false;
    for (const RECT& r : boxes) {
      if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) {
        hit = true;
        break;
      }
    }
    for (size_t i = 0; !hit && i < lines.size(); ++i) {
      const auto& line = lines[i];
      for (size_t k = 1; k < line.size(); ++k) {
        LONG x1 = std::min(line[k - 1].x, line[k].x), x2 = std::max(line[k - 1].x, line[k].x);
        LONG y1 = std::min(line[k - 1].y, line[k].y), y2 = std::max(line[k - 1].y, line[k].y);
        if ((p.x == x1 && p.y >= y1 && p.y <= y2) || (p.y == y1 && p.x >= x1 && p.x <= x2)) {
          hit = true;
          break;
        }
      }
    }
    hits += hit;
  }
  return hits;
}

void BM_ElementsHitTest(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ok) {
    state.SkipWithError("the scene could not be made");
    return;
  }
  std::vector<POINT> points = HitPoints();
  double subject = 0, base = 0;
  int hits = 0, floor_hits = 0;
  for (auto _ : state) {
    subject += Seconds([&] {
      hits = 0;
      for (POINT p : points) {
        ComPtr<IZGraphicObject> hit;
        hits += scene.elements->HitTest(&p, 0x2, hit.Out()) == S_OK;
      }
    });
    state.PauseTiming();
    base += Seconds([&] { floor_hits = FloorHits(points); });
    state.ResumeTiming();
  }
  if (hits != floor_hits) state.SkipWithError("the hits differ from the floor's");
  state.counters["ratio"] = base > 0 ? subject / base : 0;
  state.counters["us_per_point"] = subject * 1e6 / (static_cast<double>(state.iterations()) * 1000);
  state.counters["hits"] = hits;
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ElementsHitTest)->Unit(benchmark::kMicrosecond);

void BM_ElementsHitTestFloor(benchmark::State& state) {
  std::vector<POINT> points = HitPoints();
  for (auto _ : state) benchmark::DoNotOptimize(FloorHits(points));
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ElementsHitTestFloor)->Unit(benchmark::kMicrosecond);

}  // namespace

/// With ZGRAPHIC_BENCHMARK_PICTURES naming a folder, the top-left corner of both pictures is
/// written there first, to see that the subject and its floor draw the same things.
void SavePictures() {
  const char* folder = std::getenv("ZGRAPHIC_BENCHMARK_PICTURES");
  if (!folder) return;
  constexpr int kCornerWidth = 3 * kPitchX + 20, kCornerHeight = 3 * kPitchY + 20;
  Scene& scene = TheScene();
  if (scene.ok) {
    scene.Draw();
    zgraphic_benchmark::SaveCorner(scene.dc, kCornerWidth, kCornerHeight, std::string(folder) + "/elements.png");
  }
  TheFloor().Draw();
  TheFloor().image.copy(0, 0, kCornerWidth, kCornerHeight)
      .save(QString::fromStdString(std::string(folder) + "/elements_floor.png"));
}

int main(int argc, char** argv) {
  PinUiTestEnvironment();
  // The layer makes the application object; the floor draws with the same one.
  GetZIcon(".prj", FALSE);
  CoInitialize(nullptr);
  SavePictures();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

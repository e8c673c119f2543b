// A repaint of a view of 900 x 700 at 100 % scrolled to the middle of a large diagram: the
// hierarchical view's shape tree of 1,000 and of 10,000 nodes (a root over branches of leaves),
// and the folder view's rows of 1,000 and of 10,000 children. Each iteration invalidates the
// whole window and has it paint (the bitmap of the clip box, its fill, the frame's drawing,
// the copy). The floor is plain QPainter drawing only the items the window shows (their boxes
// and texts, and for a row its four text cells) into an image of the window's size. After the
// table the reporter of view_benchmark.cpp prints each repaint over its floor, and the 10,000
// case over the 1,000 case.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QColor>
#include <QPen>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/zctldgm/zctldgm.h"
#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/bstr.h"
#include "platform/sys/text.h"
#include "platform/ui/ole_host.h"
#include "platform/ui/testing/message_recorder.h"
#include "viewcontrols/benchmarks/bench_support.h"
#include "viewcontrols/src/diagram_view.h"

namespace {

using zelvo::ui::testing::PumpUntilIdle;

constexpr int kWidth = 900;
constexpr int kHeight = 700;
enum Kind : int64_t { kTree = 0, kList = 1 };

/// A tree of nodes objects: a root over branches of 100 leaves each (the last branch takes what
/// is left).
std::string TreeDocument(int nodes) {
  std::string xml = "<?xml version='1.0' encoding='UTF-8'?><ZDiagram><Name>Arbol</Name>"
                    "<ZObject Key='r'><Text>Raíz</Text>";
  int left = nodes - 1;
  for (int branch = 0; left > 0; ++branch) {
    const std::string b = std::to_string(branch);
    xml += "<ZObject Key='b" + b + "'><Text>Rama " + b + "</Text>";
    --left;
    for (int leaf = 0; leaf < 100 && left > 0; ++leaf, --left) {
      const std::string l = b + "." + std::to_string(leaf);
      xml += "<ZObject Key='h" + l + "'><Text>Hoja " + l + "</Text></ZObject>";
    }
    xml += "</ZObject>";
  }
  return xml + "</ZObject></ZDiagram>";
}

/// A folder of rows children, each with its object information.
std::string ListDocument(int rows) {
  std::string xml = "<?xml version='1.0' encoding='UTF-8'?><ZDiagram><Name>Carpeta</Name>"
                    "<ZObject Key='r'><Text>r</Text>";
  for (int i = 0; i < rows; ++i) {
    const std::string n = std::to_string(i);
    xml += "<ZObject Key='o" + n + "'><Text>Documento número " + n +
           "</Text><ZObjectInfo><Class>.dc</Class><NameClass>Documento</NameClass><NameFormat>Texto"
           "</NameFormat><NameState>Estado vigente</NameState><UpdateDate>12/03/2024 10:" +
           std::to_string(10 + i % 50) + "</UpdateDate></ZObjectInfo></ZObject>";
  }
  return xml + "</ZObject></ZDiagram>";
}

/// One item the window shows, in client pixels, with its text.
struct Shown {
  QRect box;
  QString text;
};

/// A view of 900 x 700 over the diagram of one case, laid out, scrolled to the middle and
/// painted once; and the items it shows, read from its frame once.
struct RepaintScene {
  HWND host = nullptr;
  ComPtr<ControlSite> site;
  ComPtr<IZViewDiagram> view;
  HWND window = nullptr;
  std::vector<Shown> shown;
  std::string error;

  RepaintScene(Kind kind, int count) {
    char folder[] = "/tmp/zelvo-repaint-bench-XXXXXX";
    if (!mkdtemp(folder)) {
      error = "no temporary folder";
      return;
    }
    const std::string path = std::string(folder) + "/diagrama.xml";
    std::ofstream(path) << (kind == kTree ? TreeDocument(count) : ListDocument(count));
    ComPtr<IZXMLDGM> xml;
    ComPtr<IDispatch> loaded;
    ComPtr<IZDiagram> diagram;
    const bool read =
        SUCCEEDED(CoCreateInstance(CLSID_ZXMLDGM, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZXMLDGM>(), xml.OutVoid())) &&
        SUCCEEDED(xml->Load(Bstr(Utf8ToUtf16(path)).Get(), loaded.Out())) &&
        SUCCEEDED(loaded->QueryInterface(IidOf<IZDiagram>(), diagram.OutVoid()));
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!read) {
      error = "the diagram could not be read";
      return;
    }
    host = zctldgm_bench::MakeHost(kWidth, kHeight);
    const CLSID& clsid = kind == kTree ? CLSID_ZViewDgmHierarchical : CLSID_ZViewDgmFolder;
    if (!host || FAILED(ControlSite::Create(clsid, host, RECT{0, 0, kWidth, kHeight}, &site)) ||
        FAILED(site->Control()->QueryInterface(IidOf<IZViewDiagram>(), view.OutVoid()))) {
      error = "the view could not be hosted";
      return;
    }
    window = site->ControlWindow();
    view->put_Style(kind == kTree ? zlvViewShape : zlvViewSmall);
    if (FAILED(view->putref_Diagram(diagram.Get()))) {
      error = "the diagram could not be attached";
      return;
    }
    PumpUntilIdle();
    LONG width = 0, height = 0;
    view->get_DiagramWidth(&width);
    view->get_DiagramHeight(&height);
    RECT client{};
    GetClientRect(window, &client);
    ComPtr<IZViewScroll> scroll;
    if (FAILED(view->QueryInterface(IidOf<IZViewScroll>(), scroll.OutVoid()))) {
      error = "the view does not scroll";
      return;
    }
    // The middle, on a whole number of lines: the 1,000 and the 10,000 cases then show their
    // rows and columns at the same places.
    POINT line{1, 1};
    scroll->get_Line(&line);
    line = {std::max<LONG>(line.x, 1), std::max<LONG>(line.y, 1)};
    POINT middle{std::max<LONG>(0, (width - client.right) / 2 / line.x * line.x),
                 std::max<LONG>(0, (height - client.bottom) / 2 / line.y * line.y)};
    scroll->put_Position(&middle);
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    ReadShown(middle, client);
    if (shown.empty()) error = "the window shows nothing";
  }
  ~RepaintScene() {
    view.Reset();
    if (site) site->Close();
    site = nullptr;
    if (host) DestroyWindow(host);
    PumpUntilIdle();
  }
  RepaintScene(const RepaintScene&) = delete;
  RepaintScene& operator=(const RepaintScene&) = delete;

 private:
  /// The drawn objects whose rectangles meet the client area at the scroll position.
  void ReadShown(POINT at, const RECT& client) {
    ComPtr<IZGraphicObjects> objects = static_cast<zelvo::zctldgm::CZDiagramView*>(view.Get())->FrameObjects();
    LONG count = 0;
    if (!objects || FAILED(objects->get_Count(&count))) return;
    const QRect visible(0, 0, client.right, client.bottom);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZGraphicObject> object;
      RECT r{};
      if (objects->Item(i, object.Out()) != S_OK || FAILED(object->GetRect(&r))) continue;
      const QRect box(r.left - at.x, r.top - at.y, r.right - r.left, r.bottom - r.top);
      if (!box.intersects(visible)) continue;
      ComPtr<IZDgmObject> dgm;
      Bstr text;
      if (object->get_DgmObject(dgm.Out()) == S_OK && dgm) dgm->get_Text(text.Out());
      shown.push_back({box, QString::fromUtf16(text.Get() ? text.Get() : u"", text.Get() ? SysStringLen(text.Get()) : 0)});
    }
  }
};

/// The scene of a case, made by the first benchmark that wants it. The scenes live until the
/// process ends: the session's registry and the UI go at the end of main, before any static
/// could let a view go.
RepaintScene& SceneOf(Kind kind, int count) {
  static auto* const scenes = new std::map<std::pair<int64_t, int>, std::unique_ptr<RepaintScene>>();
  std::unique_ptr<RepaintScene>& scene = (*scenes)[{kind, count}];
  if (!scene) scene = std::make_unique<RepaintScene>(kind, count);
  return *scene;
}

void BM_ViewRepaint(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  RepaintScene& scene = SceneOf(kind, static_cast<int>(state.range(1)));
  if (!scene.error.empty()) {
    state.SkipWithError(scene.error.c_str());
    return;
  }
  for (auto _ : state) {
    InvalidateRect(scene.window, nullptr, FALSE);
    UpdateWindow(scene.window);
  }
  state.counters["shown"] = static_cast<double>(scene.shown.size());
  state.SetLabel(kind == kTree ? "tree" : "list");
}

void BM_ViewRepaintFloor(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  RepaintScene& scene = SceneOf(kind, static_cast<int>(state.range(1)));
  if (!scene.error.empty()) {
    state.SkipWithError(scene.error.c_str());
    return;
  }
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(11);
  const QString cells[] = {QStringLiteral("Documento"), QStringLiteral("Texto"), QStringLiteral("Estado vigente"),
                           QStringLiteral("12/03/2024 10:30")};
  const QColor fill(0x99, 0xB4, 0xD1);
  QPen dotted(Qt::black, 0, Qt::DotLine);
  for (auto _ : state) {
    QPainter painter(&image);
    painter.fillRect(image.rect(), Qt::white);
    painter.setFont(font);
    int level = INT_MIN;
    for (const Shown& item : scene.shown) {
      if (kind == kTree) {
        // A level's connector across the window, each box's line up to it, its shadow, its
        // rounded box and its label.
        painter.setPen(dotted);
        if (item.box.top() != level) painter.drawLine(0, item.box.top() - 10, kWidth, item.box.top() - 10);
        level = item.box.top();
        painter.drawLine(item.box.center().x(), item.box.top() - 10, item.box.center().x(), item.box.top());
        painter.setPen(Qt::black);
        painter.setBrush(Qt::gray);
        painter.drawRoundedRect(item.box.adjusted(5, 4, 0, 0), 6, 6);
        painter.setBrush(fill);
        painter.drawRoundedRect(item.box.adjusted(0, 0, -5, -4), 6, 6);
        painter.drawText(item.box.adjusted(2, 2, -7, -6), Qt::AlignHCenter | Qt::AlignTop, item.text);
      } else {
        painter.fillRect(QRect(item.box.left(), item.box.top(), 16, 16), fill);
        painter.drawText(item.box.adjusted(18, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, item.text);
        int x = 200;
        for (const QString& cell : cells) {
          painter.drawText(QRect(x, item.box.top(), 90, item.box.height()), Qt::AlignLeft | Qt::AlignVCenter, cell);
          x += 90;
        }
      }
    }
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["shown"] = static_cast<double>(scene.shown.size());
}

void Cases(benchmark::internal::Benchmark* b) {
  for (int64_t kind : {kTree, kList}) {
    for (int64_t count : {1000, 10000}) b->Args({kind, count});
  }
  b->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_ViewRepaint)->Apply(Cases);
BENCHMARK(BM_ViewRepaintFloor)->Apply(Cases);

}  // namespace

// The folder view's arrangement of a diagram of 10,000 children (plain objects of an XML
// diagram, each with its object information): in the small style a row per child (the node and
// four text cells), in the icon style a grid of icons. The floor measures the same texts with
// QFontMetrics in the view's font and keeps the rectangles of the cells in a std::vector.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QString>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "interfaces/zctldgm/zctldgm.h"
#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/bstr.h"
#include "platform/sys/text.h"
#include "platform/ui/ole_host.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"
#include "viewcontrols/benchmarks/bench_support.h"
#include "viewcontrols/src/diagram_view.h"

namespace {

using zelvo::ui::testing::PumpUntilIdle;
using zelvo::zctldgm::CZDiagramView;
using zelvo::zctldgm::CZDrawContext;

constexpr int kChildren = 10000;
constexpr int kHostWidth = 800;
constexpr int kHostHeight = 600;
// The widths of the folder view's columns.
constexpr int kColumnWidths[] = {200, 80, 80, 100, 100};

/// The texts of child i: its name and the four texts of its row.
struct ChildTexts {
  std::string name, type, format, project, modified;
};
ChildTexts TextsOf(int i) {
  static const char* const kTypes[] = {"Documento", "Formulario", "Procedimiento", "Carpeta"};
  static const char* const kFormats[] = {"Texto", "HTML", "Tabla"};
  return {"Documento número " + std::to_string(i), kTypes[i % 4], kFormats[i % 3], "Estado vigente",
          "1" + std::to_string(i % 28 + 1) + "/03/2024 10:" + std::to_string(10 + i % 50)};
}

/// The folder view of the benchmark: hosted, showing the diagram of 10,000 children read from
/// an XML document.
struct FolderScene {
  HWND host = nullptr;
  ComPtr<ControlSite> site;
  ComPtr<IZViewDiagram> view;
  CZDiagramView* base = nullptr;
  HWND window = nullptr;
  std::string error;

  FolderScene() {
    char folder[] = "/tmp/zelvo-folder-bench-XXXXXX";
    if (!mkdtemp(folder)) {
      error = "no temporary folder";
      return;
    }
    const std::string folder_path = folder;
    const std::string path = folder_path + "/carpeta.xml";
    {
      std::ofstream file(path);
      file << "<?xml version='1.0' encoding='UTF-8'?><ZDiagram><Name>Carpeta</Name><ZObject Key='r'><Text>r</Text>";
      for (int i = 0; i < kChildren; ++i) {
        const ChildTexts t = TextsOf(i);
        file << "<ZObject Key='o" << i << "'><Text>" << t.name << "</Text><ZObjectInfo><Class>.dc</Class><NameClass>"
             << t.type << "</NameClass><NameFormat>" << t.format << "</NameFormat><NameState>" << t.project
             << "</NameState><UpdateDate>" << t.modified << "</UpdateDate></ZObjectInfo></ZObject>";
      }
      file << "</ZObject></ZDiagram>";
    }
    ComPtr<IZXMLDGM> xml;
    ComPtr<IDispatch> loaded;
    ComPtr<IZDiagram> diagram;
    if (FAILED(CoCreateInstance(CLSID_ZXMLDGM, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZXMLDGM>(), xml.OutVoid())) ||
        FAILED(xml->Load(Bstr(Utf8ToUtf16(path)).Get(), loaded.Out())) ||
        FAILED(loaded->QueryInterface(IidOf<IZDiagram>(), diagram.OutVoid()))) {
      error = "the diagram could not be read";
      return;
    }
    // The diagram is held in memory once read.
    std::filesystem::remove_all(folder_path);
    host = zctldgm_bench::MakeHost(kHostWidth, kHostHeight);
    if (!host || FAILED(ControlSite::Create(CLSID_ZViewDgmFolder, host, RECT{0, 0, kHostWidth, kHostHeight}, &site)) ||
        FAILED(site->Control()->QueryInterface(IidOf<IZViewDiagram>(), view.OutVoid())) ||
        FAILED(view->putref_Diagram(diagram.Get()))) {
      error = "the folder view could not be hosted";
      return;
    }
    PumpUntilIdle();
    base = static_cast<CZDiagramView*>(view.Get());
    window = site->ControlWindow();
  }
  ~FolderScene() {
    view.Reset();
    if (site) site->Close();
    site = nullptr;
    if (host) DestroyWindow(host);
    PumpUntilIdle();
  }
  FolderScene(const FolderScene&) = delete;
  FolderScene& operator=(const FolderScene&) = delete;

  /// One arrangement, from an empty frame, as the paint runs it; answers the number of drawn
  /// objects placed (-1 when it failed).
  LONG Arrange(benchmark::State& state) {
    ComPtr<IZGraphicObjects> objects = base->FrameObjects();
    state.PauseTiming();
    objects->Clear();
    state.ResumeTiming();
    HDC dc = GetDC(window);
    HRESULT hr = S_OK;
    {
      CZDrawContext context(dc, base->Look());
      hr = base->handlers().arrange_objects(*base, dc);
    }
    ReleaseDC(window, dc);
    LONG count = 0;
    objects->get_Count(&count);
    return SUCCEEDED(hr) ? count : -1;
  }

};

FolderScene& Scene() {
  static FolderScene* scene = new FolderScene();
  return *scene;
}

void BM_FolderArrange(benchmark::State& state) {
  FolderScene& scene = Scene();
  if (!scene.error.empty()) {
    state.SkipWithError(scene.error.c_str());
    return;
  }
  const auto style = static_cast<ZViewStyles>(state.range(0));
  scene.view->put_Style(style);
  PumpUntilIdle();
  // The drawn objects are the children's nodes or icons; a row's text cells lie beneath them.
  const LONG expected = kChildren;
  for (auto _ : state) {
    if (scene.Arrange(state) != expected) {
      state.SkipWithError("the arrangement did not place every child");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kChildren);
}
BENCHMARK(BM_FolderArrange)->Arg(zlvViewSmall)->Arg(zlvViewLarge)->Unit(benchmark::kMillisecond);

/// The floor: the same texts (made into QStrings beforehand) measured in the view's font, their
/// cells placed in rows (small style) or in a grid of icons.
void BM_FolderArrangeFloor(benchmark::State& state) {
  std::vector<std::array<QString, 5>> texts;
  texts.reserve(kChildren);
  for (int i = 0; i < kChildren; ++i) {
    const ChildTexts t = TextsOf(i);
    texts.push_back({QString::fromStdString(t.name), QString::fromStdString(t.type), QString::fromStdString(t.format),
                     QString::fromStdString(t.project), QString::fromStdString(t.modified)});
  }
  const bool rows = state.range(0) == zlvViewSmall;
  const QFont font(QStringLiteral("DejaVu Sans"), 8);
  std::vector<QRect> cells;
  for (auto _ : state) {
    cells.clear();
    const QFontMetrics metrics(font);
    const int height = metrics.height() + 4;
    const int columns = kHostWidth / 100;
    for (int i = 0; i < kChildren; ++i) {
      const std::array<QString, 5>& row = texts[static_cast<size_t>(i)];
      if (rows) {
        int x = 0;
        for (int c = 0; c < 5; ++c) {
          cells.emplace_back(x, i * height, std::min(metrics.horizontalAdvance(row[c]), kColumnWidths[c]), height);
          x += kColumnWidths[c];
        }
      } else {
        const QRect text = metrics.boundingRect(QRect(0, 0, 96, 200), Qt::TextWordWrap | Qt::AlignHCenter, row[0]);
        cells.emplace_back((i % columns) * 100, (i / columns) * 80, 32, 32);
        cells.emplace_back((i % columns) * 100 + (100 - text.width()) / 2, (i / columns) * 80 + 34, text.width(),
                           text.height());
      }
    }
    benchmark::DoNotOptimize(cells.data());
  }
  state.SetItemsProcessed(state.iterations() * kChildren);
}
BENCHMARK(BM_FolderArrangeFloor)->Arg(zlvViewSmall)->Arg(zlvViewLarge)->Unit(benchmark::kMillisecond);

}  // namespace

// The hierarchical view's arrangement of a plain XML diagram of 11,111 nodes (a root, ten
// children each, four levels below the root), in the outline (style 1) and the shape tree
// (style 3): the frame emptied outside the timing, then the view's arrangement with the view's
// look on a window's context, as a paint runs it. Its floor walks the same plain tree depth
// first and measures each label with QFontMetrics.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "interfaces/zctldgm/zctldgm.h"
#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/class_table.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "platform/ui/ole_host.h"
#include "platform/ui/testing/message_recorder.h"
#include "viewcontrols/benchmarks/bench_support.h"
#include "viewcontrols/src/diagram_view.h"
#include "viewcontrols/src/view_controls.h"

namespace {

using zelvo::ui::testing::PumpUntilIdle;
using zelvo::zctldgm::CZDiagramView;
using zelvo::zctldgm::CZDrawContext;

constexpr int kChildren = 10;
constexpr int kLevels = 4;  // below the root
constexpr int kNodes = 11111;

/// The document: every node's text is "Nodo" and its path of child indexes.
std::string TreeDocument() {
  std::string xml = "<?xml version='1.0'?><ZDiagram><Name>Arbol</Name>";
  auto node = [&xml](auto&& self, const std::string& path, int level) -> void {
    xml += "<ZObject Key='k" + path + "'><Text>Nodo " + path + "</Text>";
    if (level < kLevels) {
      for (int i = 0; i < kChildren; ++i) self(self, path + "." + std::to_string(i), level + 1);
    }
    xml += "</ZObject>";
  };
  node(node, "0", 0);
  return xml + "</ZDiagram>";
}

/// The compiled-in hierarchical control, creatable by an identifier of the benchmark's own so
/// that its view base can be reached.
constexpr CLSID CLSID_BenchHierarchicalView = MakeGuid("3E8F0C62-71B4-4D19-9A2E-6B5C8D04F173");
constexpr ClassEntry kHierarchicalBenchClasses[] = {
    {.clsid = &CLSID_BenchHierarchicalView,
     .description = u"Benchmark Hierarchical View",
     .create = &zelvo::zctldgm::CreateViewDgmHierarchical},
};

/// The plain diagram read from its document, and the view hosted over it. It lives until the
/// process ends: the session's registry and the UI go at the end of main, before any static
/// could let the view go.
struct HierScene {
  ComPtr<IZDiagram> diagram;
  HWND host = nullptr;
  ComPtr<ControlSite> site;
  ComPtr<IZViewDiagram> control;
  CZDiagramView* view = nullptr;
  HWND window = nullptr;
  std::string error;

  HierScene() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvo-hier-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      error = "no folder for the document";
      return;
    }
    const std::string path = pattern + "/arbol.xml";
    std::ofstream(path) << TreeDocument();
    ComPtr<IZXMLDGM> xml;
    ComPtr<IDispatch> loaded;
    const bool read = SUCCEEDED(CoCreateInstance(CLSID_ZXMLDGM, nullptr, CLSCTX_INPROC_SERVER,
                                                 IidOf<IZXMLDGM>(), xml.OutVoid())) &&
                      SUCCEEDED(xml->Load(Bstr(Utf8ToUtf16(path)).Get(), loaded.Out())) &&
                      SUCCEEDED(loaded->QueryInterface(IidOf<IZDiagram>(), diagram.OutVoid()));
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    if (!read) {
      error = "the document could not be read";
      return;
    }
    static const bool registered = [] {
      RegisterBuiltinClasses(kHierarchicalBenchClasses);
      return true;
    }();
    (void)registered;
    host = zctldgm_bench::MakeHost(1200, 800);
    if (!host ||
        FAILED(ControlSite::Create(CLSID_BenchHierarchicalView, host, RECT{0, 0, 1200, 800}, &site)) ||
        FAILED(site->Control()->QueryInterface(IidOf<IZViewDiagram>(), control.OutVoid()))) {
      error = "the view could not be hosted";
      return;
    }
    view = static_cast<CZDiagramView*>(control.Get());
    window = site->ControlWindow();
    if (FAILED(control->putref_Diagram(diagram.Get()))) {
      error = "the diagram could not be attached";
      return;
    }
    PumpUntilIdle();
  }
  HierScene(const HierScene&) = delete;
  HierScene& operator=(const HierScene&) = delete;
};

HierScene& Scene() {
  static HierScene* const scene = new HierScene();
  return *scene;
}

void BM_HierArrange(benchmark::State& state) {
  HierScene& scene = Scene();
  if (!scene.error.empty()) {
    state.SkipWithError(scene.error.c_str());
    return;
  }
  const LONG style = static_cast<LONG>(state.range(0));
  scene.control->put_Style(static_cast<ZViewStyles>(style));
  PumpUntilIdle();
  ComPtr<IZGraphicObjects> objects = scene.view->FrameObjects();
  HDC dc = GetDC(scene.window);
  LONG placed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    objects->Clear();
    state.ResumeTiming();
    CZDrawContext context(dc, scene.view->Look());
    const HRESULT hr = scene.view->handlers().arrange_objects(*scene.view, dc);
    if (FAILED(hr)) {
      state.SkipWithError("the arrangement failed");
      break;
    }
  }
  objects->get_Count(&placed);
  ReleaseDC(scene.window, dc);
  if (placed != kNodes) state.SkipWithError("not every node was placed");
  state.counters["nodes"] = placed;
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_HierArrange)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_HierArrangeFloor(benchmark::State& state) {
  HierScene& scene = Scene();
  if (!scene.error.empty()) {
    state.SkipWithError(scene.error.c_str());
    return;
  }
  ComPtr<IZDgmObject> root;
  if (FAILED(scene.diagram->get_Root(root.Out())) || !root) {
    state.SkipWithError("the diagram has no root");
    return;
  }
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(11);
  const QFontMetrics metrics(font);
  int visited = 0;
  for (auto _ : state) {
    visited = 0;
    int width = 0;
    std::vector<ComPtr<IZDgmObject>> stack;
    ComPtr<IZDgmObject> node = root;
    while (node || !stack.empty()) {
      if (node) {
        Bstr text;
        node->get_Text(text.Out());
        width += metrics.horizontalAdvance(
            QString::fromUtf16(text.Get(), static_cast<qsizetype>(SysStringLen(text.Get()))));
        ++visited;
        ComPtr<IZDgmBrowser> browser;
        ComPtr<IZDgmObject> child;
        if (SUCCEEDED(node->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid())))
          browser->get_FirstChild(child.Out());
        stack.push_back(std::move(node));
        node = std::move(child);
        continue;
      }
      ComPtr<IZDgmObject> left = std::move(stack.back());
      stack.pop_back();
      if (stack.empty()) break;
      ComPtr<IZDgmBrowser> browser;
      if (SUCCEEDED(left->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid())))
        browser->get_NextSibling(node.Out());
    }
    benchmark::DoNotOptimize(width);
  }
  if (visited != kNodes) state.SkipWithError("the walk missed nodes");
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_HierArrangeFloor)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

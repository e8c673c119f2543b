// The activity view over the 5,000-item activity document of the diagram benchmarks (fifty
// items, nine below each and ten below each of those; every tenth an invoked object, the others
// paragraphs of about 210 characters), shown live from the stand-in server in a window of
// 1,000 x 800: one arrangement in the small style (every paragraph measured wrapped to the
// window) and the paint of the window. Its floor lays out the same texts with QPainter, wrapped
// to the same width and indented by level, and draws those that fall in an image of the
// window's size.
#include <benchmark/benchmark.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "common/shared/zshared.h"
#include "diagrams/benchmarks/activity_document.h"
#include "diagrams/benchmarks/bench_workspace.h"
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "interfaces/zio/zio.h"
#include "platform/com/bstr.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "platform/ui/ole_host.h"
#include "platform/ui/testing/message_recorder.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"
#include "viewcontrols/benchmarks/bench_support.h"
#include "viewcontrols/src/diagram_view.h"

namespace {

using zelvo::kbserver::ObjectRecord;
using zelvo::kbserver::SampleId;

using bench_activity::kItems;

constexpr int kWidth = 1000;
constexpr int kHeight = 800;

/// One item of the activity's tree as the floor draws it: its text and its level.
struct FloorItem {
  QString text;
  int depth;
};

/// The stand-in server with the sample and the benchmark's activity, a workspace over it, the
/// live Activity diagram of the document and its items in the order the view places them. Made
/// once and kept to the end of the program (the diagram benchmarks keep theirs alike).
struct LiveActivity {
  zelvo::kbserver::KbServer server;
  ComPtr<IZWorkspace> ws;
  ComPtr<IZDiagram> diagram;
  std::vector<FloorItem> items;
  std::string error;

  LiveActivity() {
    std::string seed_error;
    if (!server.SeedSample(&seed_error)) {
      error = "the sample could not be seeded: " + seed_error;
      return;
    }
    std::vector<ObjectRecord> records;
    if (!bench_activity::AddActivityRecords(server, bench_activity::Document(), &records)) {
      error = "the sample lacks its activity";
      return;
    }
    server.Seed(records);
    ws = OpenBenchWorkspace(server);
    ComPtr<IZObject> start;
    if (FAILED(CoCreateInstance(CLSID_ZDgmActivity, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(),
                                diagram.OutVoid())) ||
        FAILED(ws->GetCachedObject(SampleId("bench.activity"), start.Out())) ||
        FAILED(diagram->putref_Workspace(ws.Get())) ||
        FAILED(diagram->CreateFromObject(start.Get(), nullptr, nullptr))) {
      error = "the activity diagram could not be made";
      return;
    }
    ComPtr<IZDgmObject> root;
    if (FAILED(diagram->get_Root(root.Out())) || !root) {
      error = "the activity has no root";
      return;
    }
    CollectItems(root.Get());
    if (items.size() != kItems + 1) error = "the activity's tree lacks items";
  }

  /// The texts of the tree, each item before its children.
  void CollectItems(IZDgmObject* root) {
    std::vector<std::pair<ComPtr<IZDgmObject>, int>> pending{{ComPtr<IZDgmObject>(root), 0}};
    while (!pending.empty()) {
      auto [node, depth] = std::move(pending.back());
      pending.pop_back();
      Bstr text;
      node->get_Text(text.Out());
      items.push_back(FloorItem{
          QString::fromUtf16(text.View().data(), static_cast<qsizetype>(text.View().size())), depth});
      std::vector<ComPtr<IZDgmObject>> children;
      ComPtr<IZDgmBrowser> browser;
      ComPtr<IZDgmObject> child;
      if (SUCCEEDED(node->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid())) &&
          browser->get_FirstChild(child.Out()) == S_OK) {
        while (child) {
          children.push_back(child);
          ComPtr<IZDgmBrowser> sibling;
          ComPtr<IZDgmObject> next;
          if (FAILED(child->QueryInterface(IidOf<IZDgmBrowser>(), sibling.OutVoid())) ||
              sibling->get_NextSibling(next.Out()) != S_OK)
            next.Reset();
          child = std::move(next);
        }
      }
      for (auto it = children.rbegin(); it != children.rend(); ++it)
        pending.emplace_back(std::move(*it), depth + 1);
    }
  }
};

LiveActivity& Live() {
  static LiveActivity* live = new LiveActivity();
  return *live;
}

/// An activity view of the window's size showing the live diagram, laid out once (the first
/// arrangement also loads the stored collapsed state); closed with its window at the end.
struct ShownActivity {
  HWND host = nullptr;
  ComPtr<ControlSite> site;
  ComPtr<IZViewDiagram> view;
  HWND window = nullptr;
  std::string error;

  explicit ShownActivity(IZDiagram* diagram) {
    host = zctldgm_bench::MakeHost(kWidth, kHeight);
    if (!host ||
        FAILED(ControlSite::Create(CLSID_ZViewDgmActivity, host, RECT{0, 0, kWidth, kHeight}, &site)) ||
        FAILED(site->Control()->QueryInterface(IidOf<IZViewDiagram>(), view.OutVoid()))) {
      error = "the activity view could not be hosted";
      return;
    }
    window = site->ControlWindow();
    if (FAILED(view->putref_Diagram(diagram)) || FAILED(view->Refresh())) {
      error = "the diagram could not be attached";
      return;
    }
    zelvo::ui::testing::PumpUntilIdle();
    if (!Arranged()) error = "the first paint did not lay the view out";
  }
  ~ShownActivity() {
    if (view) view->putref_Diagram(nullptr);
    view = nullptr;
    if (site) site->Close();
    site = nullptr;
    if (host) DestroyWindow(host);
    zelvo::ui::testing::PumpUntilIdle();
  }
  ShownActivity(const ShownActivity&) = delete;
  ShownActivity& operator=(const ShownActivity&) = delete;

  /// Whether the last paint placed the whole activity (no arrangement pending, the height of
  /// far more rows than the window shows).
  bool Arranged() const {
    const auto* base = static_cast<const zelvo::zctldgm::CZDiagramView*>(view.Get());
    LONG height = 0;
    view->get_DiagramHeight(&height);
    return !base->HasOption(zelvo::zctldgm::kOptionArrangePending) && height > 20 * kHeight;
  }
};

void BM_ActivityArrange(benchmark::State& state) {
  LiveActivity& live = Live();
  if (!live.error.empty()) {
    state.SkipWithError(live.error.c_str());
    return;
  }
  ShownActivity shown(live.diagram.Get());
  if (!shown.error.empty()) {
    state.SkipWithError(shown.error.c_str());
    return;
  }
  for (auto _ : state) {
    shown.view->Refresh();
    UpdateWindow(shown.window);
  }
  if (!shown.Arranged()) state.SkipWithError("the paints did not lay the view out");
  LONG height = 0;
  shown.view->get_DiagramHeight(&height);
  state.counters["height"] = static_cast<double>(height);
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ActivityArrange)->Unit(benchmark::kMillisecond);

void BM_ActivityArrangeFloor(benchmark::State& state) {
  LiveActivity& live = Live();
  if (!live.error.empty()) {
    state.SkipWithError(live.error.c_str());
    return;
  }
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(11);
  constexpr int kIndent = 40;
  int height = 0;
  for (auto _ : state) {
    QPainter painter(&image);
    painter.fillRect(image.rect(), Qt::white);
    painter.setFont(font);
    int y = 0;
    for (const FloorItem& item : live.items) {
      const int x = kIndent * (1 + item.depth);
      const QRect room(x, y, kWidth - x, kHeight);
      const QRect used = painter.boundingRect(room, Qt::TextWordWrap, item.text);
      // As the view, every text is laid out and those in the window are drawn.
      if (used.top() < kHeight) painter.drawText(used, Qt::TextWordWrap, item.text);
      y += used.height();
    }
    painter.end();
    height = y;
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["height"] = height;
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ActivityArrangeFloor)->Unit(benchmark::kMillisecond);

}  // namespace

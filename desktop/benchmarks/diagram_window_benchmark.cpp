// Opening a diagram window on a folder of 1,000 objects of the stand-in server, in the
// program's main frame, against the same view control hosted bare.
//
//   Floor:  the folder view control created and activated by the layer's ControlSite in a
//           plain window of the frame's pane size, the same explorer diagram put, painted.
//   Window: CZMainFrame::NewDiagramFrame: the diagram frame loaded, shown and given the menu,
//           its control created through the control host, its events advised, the diagram
//           put, the icon, zoom combo and focus set, painted.
// The diagram is read once, outside the measurements; closing a window is not measured. The
// window's counter "ratio" is its time over the floor's. Run:
//   build/default/bin/diagram_window_benchmarks --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/shared/zshared.h"
#include "desktop/benchmarks/benchmark_main.h"
#include "desktop/src/app.h"
#include "desktop/src/diagram_frame.h"
#include "desktop/src/main_frame.h"
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "platform/ui/ole_host.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"
#include "testing/registry_sandbox.h"

namespace {

using zelvo::desktop::CZApp;
using zelvo::desktop::CZDiagramFrame;
using zelvo::kbserver::ObjectRecord;
using zelvo::kbserver::SampleId;
using zelvo::ui::testing::PumpUntilIdle;

constexpr int kObjects = 1000;
constexpr char kFolderName[] = "Mil objetos";

/// The objects the view has laid out (its frame's drawn objects); -1 when it has none.
LONG Shown(IZViewDiagram* view) {
  ComPtr<IZGraphicObjects> drawn;
  LONG count = -1;
  if (view && SUCCEEDED(view->GetFrame(IidOf<IZGraphicObjects>(), drawn.OutVoid())) && drawn)
    drawn->get_Count(&count);
  return count;
}

struct Bench {
  Bench() {
    for (const char* library : {ZERROR_PATH, ZCONTROL_PATH, ZCOMMON_PATH, ZIO_PATH, ZXMLDGM_PATH,
                                ZDIAGRAM_PATH, ZGRAPHIC_PATH, ZCTLDGM_PATH})
      if (FAILED(sandbox.RegisterLibrary(library))) {
        std::fprintf(stderr, "cannot register %s\n", library);
        abort();
      }
    zelvo::kbserver::ServerOptions options;
    options.record_calls = false;
    server = std::make_unique<zelvo::kbserver::KbServer>(options);
    std::string error;
    if (!server->SeedSample(&error)) abort();
    // A folder beside "Documentos" with 1,000 documents in it.
    const std::optional<ObjectRecord> folder_model =
        server->Find(SampleId("carpeta.documentos"), zelvo::kbserver::kAdminStateId);
    const std::optional<ObjectRecord> model =
        server->Find(SampleId("dc.presentacion"), zelvo::kbserver::kAdminStateId);
    if (!folder_model || !model) abort();
    std::vector<ObjectRecord> records;
    ObjectRecord folder = *folder_model;
    folder.id = SampleId("bench.carpeta");
    folder.SetUtf8(ZPart::kName, kFolderName);
    records.push_back(folder);
    for (int i = 0; i < kObjects; ++i) {
      ObjectRecord record = *model;
      record.id = SampleId("bench.objeto." + std::to_string(i));
      record.parent = folder.id;
      record.SetUtf8(ZPart::kName, "Objeto " + std::to_string(i));
      records.push_back(std::move(record));
    }
    server->Seed(records);

    app = StartProgramForBenchmark(sandbox.folder(), *server);
    zelvo::desktop::CZMainFrame* main = app->MainFrame();

    ComPtr<IZWorkspace> workspace;
    if (FAILED(main->GetWorkspace(workspace.Out())) || !workspace) abort();
    ComPtr<IZObject> object;
    const std::u16string path = u"Andina Servicios S.A./" + Utf8ToUtf16(kFolderName);
    if (FAILED(workspace->FindObjectFullName(Bstr(u"0F0F0F0FFFFF1100FF00FF00FF00FF00").Get(),
                                             Bstr(path).Get(), nullptr, zlvReadDefault, object.Out())) ||
        !object)
      abort();
    if (FAILED(CoCreateInstance(CLSID_ZDgmExplorer, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(),
                                diagram.OutVoid())) ||
        FAILED(diagram->putref_Workspace(workspace.Get())) ||
        FAILED(diagram->CreateFromObject(object.Get(), nullptr, nullptr)))
      abort();

    // One window first: the pane size the floor's plain window takes, and the objects shown.
    CZDiagramFrame* frame = main->NewDiagramFrame(CLSID_ZViewDgmFolder, diagram.Get());
    if (!frame) abort();
    PumpUntilIdle();
    ::GetClientRect(frame->ControlSiteWindow(), &pane);
    ComPtr<IZViewDiagram> view;
    if (frame->GetView(view.Out()) != S_OK) abort();
    objects_shown = Shown(view.Get());
    frame->DestroyWindow();
    PumpUntilIdle();
  }

  zelvo::testing::RegistrySandbox sandbox;
  std::unique_ptr<zelvo::kbserver::KbServer> server;
  std::unique_ptr<CZApp> app;
  ComPtr<IZDiagram> diagram;
  RECT pane{};
  LONG objects_shown = 0;
  double floor_seconds = 0;
};

Bench& Shared() {
  static Bench* bench = new Bench;
  return *bench;
}

HWND MakePlainWindow(const RECT& size) {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.lpszClassName = u"ZBenchPlainWindow";
    return RegisterClassExW(&wc) != 0;
  }();
  if (!registered) return nullptr;
  return CreateWindowExW(0, u"ZBenchPlainWindow", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, size.right,
                         size.bottom, nullptr, nullptr, nullptr, nullptr);
}

void BM_DiagramWindowFloor(benchmark::State& state) {
  Bench& bench = Shared();
  HWND host = MakePlainWindow(bench.pane);
  if (!host) {
    state.SkipWithError("no plain window");
    return;
  }
  PumpUntilIdle();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ComPtr<ControlSite> site;
    ComPtr<IZViewDiagram> view;
    if (FAILED(ControlSite::Create(CLSID_ZViewDgmFolder, host, bench.pane, &site)) ||
        FAILED(site->Control()->QueryInterface(IidOf<IZViewDiagram>(), view.OutVoid())) ||
        FAILED(view->putref_Diagram(bench.diagram.Get()))) {
      state.SkipWithError("the control could not be hosted");
      break;
    }
    PumpUntilIdle();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    if (Shown(view.Get()) != bench.objects_shown) {
      state.SkipWithError("the control did not lay the folder out");
      break;
    }
    view.Reset();
    site->Close();
    PumpUntilIdle();
    state.ResumeTiming();
  }
  DestroyWindow(host);
  PumpUntilIdle();
  if (state.iterations() > 0) bench.floor_seconds = seconds / static_cast<double>(state.iterations());
  state.counters["objects"] = static_cast<double>(bench.objects_shown);
}
BENCHMARK(BM_DiagramWindowFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DiagramWindow(benchmark::State& state) {
  Bench& bench = Shared();
  zelvo::desktop::CZMainFrame* main = bench.app->MainFrame();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    CZDiagramFrame* frame = main->NewDiagramFrame(CLSID_ZViewDgmFolder, bench.diagram.Get());
    if (!frame) {
      state.SkipWithError("no diagram window opened");
      break;
    }
    PumpUntilIdle();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    ComPtr<IZViewDiagram> view;
    if (frame->GetView(view.Out()) != S_OK || Shown(view.Get()) != bench.objects_shown) {
      state.SkipWithError("the window did not lay the folder out");
      break;
    }
    frame->DestroyWindow();
    PumpUntilIdle();
    state.ResumeTiming();
  }
  if (bench.floor_seconds > 0 && state.iterations() > 0)
    state.counters["ratio"] = seconds / static_cast<double>(state.iterations()) / bench.floor_seconds;
  state.counters["objects"] = static_cast<double>(bench.objects_shown);
}
BENCHMARK(BM_DiagramWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  PinUiTestEnvironment();
  CoInitialize(nullptr);
  benchmark::Initialize(&argc, argv);
  Shared();  // the seeding and the reading of the diagram stay out of every measurement
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The framework's idle pass and frame loading beside plain Qt doing the same work:
// - BM_IdleUpdate: one idle pass over six toolbars of 60 buttons and a status bar, each
//   button's state asked of an update handler through the routing of an MDI frame with an
//   active child (view, document, template, child, main frame); the states change every pass.
//   BM_IdleUpdateFloor: a QMainWindow with six QToolBars of 60 QActions set from a vector.
// - BM_LoadFrame: LoadFrame of a main frame with an MDI client, six toolbars and a status bar
//   from resources, shown and painted, then destroyed. BM_LoadFrameFloor: the same QMainWindow,
//   QMdiArea, QStatusBar and toolbars in plain Qt, shown and painted, then deleted.
// Prints each subject as a multiple of its floor at the end.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QStatusBar>
#include <QToolBar>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/framework.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing/ui_test_env.h"
#include "platform/ui/zicons.h"

namespace {

constexpr int kBars = 6;
constexpr int kButtons = 60;
constexpr UINT kFirstCommand = 20000;
constexpr UINT kFrameResource = 128;
constexpr UINT kDocResource = 129;
constexpr UINT kFirstBar = 300;
constexpr UINT kIndicator = 502;

std::vector<bool> g_enabled(kBars * kButtons);
std::vector<bool> g_checked(kBars * kButtons);

// States that differ from one pass to the next, the same for the subject and its floor.
void NextStates(int pass) {
  for (size_t i = 0; i < g_enabled.size(); ++i) {
    g_enabled[i] = ((i + static_cast<size_t>(pass)) % 3) != 0;
    g_checked[i] = ((i + static_cast<size_t>(pass)) % 5) == 0;
  }
}

std::string ResourceSource() {
  std::string source =
      "string 128 \"Banco\"\nstring 129 \"\\nDocumento\"\nstring 502 \"Objetos: 0000\"\n"
      "string 59137 \"MAY\"\nstring 59138 \"NUM\"\n"
      "menu 128\n  popup \"&Archivo\"\n    item 57601 \"&Abrir\"\n  end\nend\n"
      "accelerators 128\n  key VK_F5 57601 virtkey\nend\n";
  for (int bar = 0; bar < kBars; ++bar) {
    source += "toolbar " + std::to_string(kFirstBar + static_cast<UINT>(bar)) + " 16 15\n";
    for (int button = 0; button < kButtons; ++button) {
      source += "  button " + std::to_string(kFirstCommand + static_cast<UINT>(bar * kButtons + button)) + "\n";
    }
    source += "end\n";
  }
  return source;
}

class BenchFrame : public CMDIFrameWnd {
 public:
  CToolBar bars[kBars];
  CStatusBar status;
  int OnCreate(CREATESTRUCTW* create) override {
    if (CMDIFrameWnd::OnCreate(create) == -1) return -1;
    EnableDocking(CBRS_ALIGN_ANY);
    static const UINT kIndicators[] = {ID_SEPARATOR, kIndicator, ID_INDICATOR_CAPS, ID_INDICATOR_NUM};
    if (!status.Create(this) || !status.SetIndicators(kIndicators, 4)) return -1;
    for (int i = 0; i < kBars; ++i) {
      UINT id = kFirstBar + static_cast<UINT>(i);
      if (!bars[i].CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER, id) ||
          !bars[i].LoadToolBar(id))
        return -1;
      bars[i].EnableDocking(CBRS_ALIGN_ANY);
      if (i % 2 == 1) DockControlBarBeside(&bars[i], &bars[i - 1]);
    }
    return 0;
  }
  void OnUpdateButton(CCmdUI* cmd_ui) {
    size_t index = cmd_ui->m_nID - kFirstCommand;
    cmd_ui->Enable(g_enabled[index]);
    cmd_ui->SetCheck(g_checked[index] ? 1 : 0);
  }
  void OnUpdateIndicator(CCmdUI* cmd_ui) { cmd_ui->SetText(g_checked[0] ? u"Objetos: 1" : u"Objetos: 2"); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(BenchFrame, CMDIFrameWnd)
ON_UPDATE_COMMAND_UI_RANGE(kFirstCommand, kFirstCommand + kBars * kButtons - 1, &BenchFrame::OnUpdateButton)
ON_UPDATE_COMMAND_UI(kIndicator, &BenchFrame::OnUpdateIndicator)
END_MESSAGE_MAP()

class BenchDocument : public CDocument {
  DECLARE_DYNCREATE(BenchDocument)
};
IMPLEMENT_DYNCREATE(BenchDocument)
class BenchView : public CView {
  DECLARE_DYNCREATE(BenchView)
};
IMPLEMENT_DYNCREATE(BenchView)
class BenchChild : public CMDIChildWnd {
  DECLARE_DYNCREATE(BenchChild)
};
IMPLEMENT_DYNCREATE(BenchChild)

void Drain() {
  MSG msg{};
  for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    if (msg.message == WM_QUIT) continue;
    DispatchMessageW(&msg);
  }
}

void BM_IdleUpdate(benchmark::State& state) {
  CWinApp app(u"Banco");
  auto* frame = new BenchFrame;
  if (!frame->LoadFrame(kFrameResource)) {
    state.SkipWithError("frame not loaded");
    return;
  }
  app.m_pMainWnd = frame;
  app.AddDocTemplate(
      new CMultiDocTemplate(kDocResource, RUNTIME_CLASS(BenchDocument), RUNTIME_CLASS(BenchChild), RUNTIME_CLASS(BenchView)));
  frame->ShowWindow(SW_SHOW);
  if (!app.OpenDocumentFile(nullptr)) {
    state.SkipWithError("no document");
    return;
  }
  Drain();
  int pass = 0;
  for (auto _ : state) {
    NextStates(++pass);
    app.OnIdle(0);
  }
  state.SetItemsProcessed(state.iterations() * kBars * kButtons);
  app.CloseAllDocuments(TRUE);
  app.m_pMainWnd = nullptr;
  frame->DestroyWindow();
  Drain();
}
BENCHMARK(BM_IdleUpdate)->Unit(benchmark::kMicrosecond);

void BM_IdleUpdateFloor(benchmark::State& state) {
  QMainWindow window;
  window.setCentralWidget(new QMdiArea);
  std::vector<QAction*> actions;
  for (int bar = 0; bar < kBars; ++bar) {
    QToolBar* toolbar = window.addToolBar(QString("Barra %1").arg(bar));
    for (int button = 0; button < kButtons; ++button) {
      QAction* action = toolbar->addAction(QString::number(bar * kButtons + button));
      action->setCheckable(true);
      actions.push_back(action);
    }
  }
  QLabel* indicator = new QLabel("Objetos: 0");
  window.statusBar()->addPermanentWidget(indicator);
  window.show();
  Drain();
  int pass = 0;
  for (auto _ : state) {
    NextStates(++pass);
    for (size_t i = 0; i < actions.size(); ++i) {
      actions[i]->setEnabled(g_enabled[i]);
      actions[i]->setChecked(g_checked[i]);
    }
    indicator->setText(g_checked[0] ? "Objetos: 1" : "Objetos: 2");
  }
  state.SetItemsProcessed(state.iterations() * kBars * kButtons);
}
BENCHMARK(BM_IdleUpdateFloor)->Unit(benchmark::kMicrosecond);

// One frame loaded, shown, painted and destroyed.
bool LoadShowAndDestroyFrame() {
  auto* frame = new BenchFrame;
  if (!frame->LoadFrame(kFrameResource)) return false;
  frame->ShowWindow(SW_SHOW);
  Drain();
  frame->DestroyWindow();
  Drain();
  return true;
}

void BM_LoadFrame(benchmark::State& state) {
  CWinApp app(u"Banco");
  // The first frame registers the classes and fills the caches: not timed, as for the floor.
  if (!LoadShowAndDestroyFrame()) {
    state.SkipWithError("frame not loaded");
    return;
  }
  for (auto _ : state) {
    if (!LoadShowAndDestroyFrame()) {
      state.SkipWithError("frame not loaded");
      break;
    }
  }
}
BENCHMARK(BM_LoadFrame)->Unit(benchmark::kMicrosecond);

void LoadShowAndDeleteQtWindow() {
  auto window = std::make_unique<QMainWindow>();
  window->setWindowTitle("Banco");
  window->setCentralWidget(new QMdiArea);
  for (const char* text : {"", "Objetos: 0000", "MAY", "NUM"}) window->statusBar()->addPermanentWidget(new QLabel(text));
  for (int bar = 0; bar < kBars; ++bar) {
    QToolBar* toolbar = window->addToolBar(QString("Barra %1").arg(bar));
    for (int button = 0; button < kButtons; ++button) toolbar->addAction(QString::number(bar * kButtons + button));
  }
  window->show();
  Drain();
  window.reset();
  Drain();
}

void BM_LoadFrameFloor(benchmark::State& state) {
  LoadShowAndDeleteQtWindow();
  for (auto _ : state) LoadShowAndDeleteQtWindow();
}
BENCHMARK(BM_LoadFrameFloor)->Unit(benchmark::kMicrosecond);

// Collects the mean real time of each benchmark and prints each subject over its floor.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean")
        times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* subject : {"BM_IdleUpdate", "BM_LoadFrame"}) {
      std::string floor = std::string(subject) + "Floor";
      if (times_.count(subject) && times_[floor] > 0)
        std::printf("%s: %.0f us; / %s: %.2f\n", subject, times_[subject], floor.c_str(),
                    times_[subject] / times_[floor]);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  PinUiTestEnvironment();
  // The layer makes the application object; the floors use the same one.
  GetZIcon(".prj", TRUE);
  // Closing a floor's main window must not end Qt's application for the benchmarks after it.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  std::vector<BYTE> file;
  std::string error;
  HINSTANCE module = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x3200));
  if (!CompileResourceSource(ResourceSource(), &file, &error) || !SetModuleResources(module, file)) {
    std::fprintf(stderr, "resources: %s\n", error.c_str());
    return 1;
  }
  AfxSetResourceHandle(module);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

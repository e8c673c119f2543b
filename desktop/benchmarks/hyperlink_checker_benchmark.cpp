// The link pass of the HTML editor over a text of 1,000 anchors to 100 objects, against the
// stand-in server with its sample knowledge base and the HTML editing control.
//
//   Floor:     the bare work: one reading of the text's anchors with their addresses from the
//              editing control, and the 100 queries by identifier the pass makes.
//   Link pass: CZHyperlinkChecker::RunLinkPass: the edited object's relations read, the same
//              reading and the same queries, the 100 relations made and flushed, the report.
// Each round edits a new object (so that the pass finds no relation and makes all 100) in a new
// workspace, both set up outside the measurement. The pass's counter "ratio" is its time over
// the floor's, the floor run before each round of the pass. Each relation made costs the client
// one "UserName" call of the server (a new update object asks for the user's name). Run:
//   build/default/bin/desktop_link_benchmarks --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/hyperlinks/hyperlink_checker.h"
#include "common/shared/zshared.h"
#include "desktop/benchmarks/benchmark_main.h"
#include "desktop/src/hyperlink_checker.h"
#include "desktop/src/map_dialog.h"
#include "interfaces/zio/zio.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/html_edit.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"
#include "testing/registry_sandbox.h"

namespace {

using zelvo::kbserver::kAdminStateId;
using zelvo::kbserver::ObjectRecord;
using zelvo::kbserver::SampleId;

constexpr int kTargets = 100;
constexpr int kAnchors = 1000;


ZID Target(int i) {
  return SampleId("bench.target." + std::to_string(i));
}

struct Bench {
  Bench() {
    zelvo::kbserver::ServerOptions options;
    options.record_calls = false;
    server = std::make_unique<zelvo::kbserver::KbServer>(options);
    std::string error;
    if (!server->SeedSample(&error)) abort();
    std::optional<ObjectRecord> model = server->Find(SampleId("dc.proc.compras"), kAdminStateId);
    page = server->Find(SampleId("dc.politica.precios"), kAdminStateId);
    if (!model || !page) abort();
    std::string html = "<html><body>";
    for (int i = 0; i < kTargets; ++i) {
      ObjectRecord record = *model;
      record.id = Target(i);
      record.SetUtf8(ZPart::kName, "Objeto " + std::to_string(i));
      server->Seed(record);
    }
    for (int i = 0; i < kAnchors; ++i) {
      html += "<p>Ver <a href=\"diagram.zht?Id=" + zelvo::kbserver::IdText(Target(i % kTargets)) +
              "\">Objeto " + std::to_string(i % kTargets) + "</a>.</p>\n";
    }
    html += "</body></html>";
    if (FAILED(CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                                kb.OutVoid())))
      abort();
    kb->put_Server(Bstr(Utf8ToUtf16(server->BaseUrl())).Get());
    RegisterHtmlEditClass();
    edit = CreateWindowExW(0, kHtmlEditClass, u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600, nullptr,
                           nullptr, nullptr, nullptr);
    if (!edit || FAILED(HtmlEditLoad(edit, html))) abort();
  }

  /// A new edited object (without relations) and a new workspace to read it in.
  ComPtr<IZObject> Prepare(ComPtr<IZWorkspace>* ws) {
    ObjectRecord record = *page;
    record.id = SampleId("bench.page." + std::to_string(++round));
    server->Seed(record);
    if (FAILED(kb->CreateWorkspace(nullptr, 0, nullptr, ws->Out()))) abort();
    ComPtr<IZQL> query;
    ComPtr<IZObject> object;
    if (FAILED(zelvo::hyperlinks::CreateIdQuery(record.id, &query)) ||
        zelvo::hyperlinks::ReadFirstObject(ws->Get(), query.Get(), &object) != S_OK)
      abort();
    return object;
  }

  std::unique_ptr<zelvo::kbserver::KbServer> server;
  std::optional<ObjectRecord> page;
  ComPtr<IZKnowledgeBase> kb;
  HWND edit = nullptr;
  int round = 0;
};

Bench& Shared() {
  static Bench bench;
  return bench;
}

/// The floor's work in ws: the text's anchors read, then one query per target. Its seconds;
/// the anchors read into *anchors. False when a call failed.
bool Floor(Bench& bench, IZWorkspace* ws, double* seconds, size_t* anchors) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<HtmlElementInfo> elements;
  if (FAILED(HtmlEditElements(bench.edit, {u"A", u"IMG"}, {u"href", u"src"}, &elements))) return false;
  *anchors = 0;
  for (const HtmlElementInfo& element : elements) *anchors += element.tag == u"A";
  // The same query by identifier the link pass makes for each target.
  for (int i = 0; i < kTargets; ++i) {
    ComPtr<IZQL> query;
    ComPtr<IZObject> object;
    if (FAILED(zelvo::hyperlinks::CreateIdQuery(Target(i), &query)) ||
        FAILED(zelvo::hyperlinks::ReadFirstObject(ws, query.Get(), &object)))
      return false;
  }
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return true;
}

void BM_LinkPassFloor(benchmark::State& state) {
  Bench& bench = Shared();
  size_t anchors = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ComPtr<IZWorkspace> ws;
    bench.Prepare(&ws);
    state.ResumeTiming();
    double seconds = 0;
    if (!Floor(bench, ws.Get(), &seconds, &anchors)) state.SkipWithError("the floor failed");
  }
  state.counters["anchors"] = static_cast<double>(anchors);
}
BENCHMARK(BM_LinkPassFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The machine's load drifts between runs, so each round of the pass also runs the floor just
// before it, outside the measurement: the ratio is of the two sums.
void BM_LinkPass(benchmark::State& state) {
  Bench& bench = Shared();
  double pass_seconds = 0, floor_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ComPtr<IZWorkspace> floor_ws;
    bench.Prepare(&floor_ws);
    double seconds = 0;
    size_t anchors = 0;
    if (!Floor(bench, floor_ws.Get(), &seconds, &anchors)) state.SkipWithError("the floor failed");
    floor_seconds += seconds;
    ComPtr<IZWorkspace> ws;
    ComPtr<IZObject> object = bench.Prepare(&ws);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    if (zelvo::desktop::CZHyperlinkChecker::RunLinkPass(bench.edit, ws.Get(), object.Get()) != S_OK)
      state.SkipWithError("the link pass failed");
    pass_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (floor_seconds > 0) state.counters["ratio"] = pass_seconds / floor_seconds;
}
BENCHMARK(BM_LinkPass)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  PinUiTestEnvironment();
  return RunDesktopBenchmarks(argc, argv, [] {
    // A report would mean a link the text should not have: its box is closed, not waited for.
    RespondToDialog(static_cast<int>(zelvo::desktop::IDD_MAP),
                    [](HWND box) { ::SendMessageW(box, WM_COMMAND, IDOK, 0); });
    Shared();  // the seeding and the text's load stay out of every measurement
  });
}

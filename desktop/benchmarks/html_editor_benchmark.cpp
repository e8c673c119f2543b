// The HTML editor over a 1 MB text of the stand-in server.
//
//   BM_HtmlLoad:      CZHtmlEditDoc::LoadObject until the text can be edited: the object read
//                     again with its content, the bytes loaded into the editing control in design
//                     mode, the workspace's events advised.
//   BM_HtmlLoadFloor: the engine loading the same bytes in a plain view of its own, without
//                     design mode or document class.
//   BM_HtmlSave:      CZHtmlEditDoc::StoredText, what a save reads: the text as Windows-1252
//                     bytes, its portal links made relative.
//   BM_HtmlSaveFloor: the root element's outerHTML read alone from the engine.
//   BM_AbsoluteLinks: a copy of the text with its portal links made absolute (ConvertPortalLinks).
//   BM_AbsoluteLinksFloor: the plain copy of the text.
// Each subject's counter "ratio" is its time over its floor's. Run:
//   build/default/bin/desktop_html_benchmarks --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "common/shared/zshared.h"
#include "desktop/benchmarks/benchmark_main.h"
#include "desktop/src/html_doc.h"
#include "desktop/src/html_view.h"
#include "interfaces/zio/zio.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "platform/ui/html_edit.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"
#include "testing/registry_sandbox.h"

namespace {

using zelvo::desktop::CZHtmlEditDoc;
using zelvo::desktop::CZHtmlEditView;
using zelvo::kbserver::kAdminStateId;
using zelvo::kbserver::ObjectRecord;
using zelvo::kbserver::SampleId;

const std::string& Text() {
  static const std::string text = [] {
    std::string t = "<html><body>";
    const std::string line =
        "<p>Lorem <b>ipsum</b> dolor sit amet, <a href=\"diagram.zht?Id=0123456789ABCDEF0123456789ABCDEF\">"
        "consectetur</a> \x80 adipiscing.</p>\n";
    while (t.size() < 1024 * 1024) t += line;
    return t + "</body></html>";
  }();
  return text;
}

struct Bench {
  Bench() {
    zelvo::kbserver::ServerOptions options;
    options.record_calls = false;
    server = std::make_unique<zelvo::kbserver::KbServer>(options);
    std::string error;
    if (!server->SeedSample(&error)) abort();
    SeedHtmlText(*server, "bench.texto", "Texto grande", Text());
    // The portal address, so that a save converts the links: a section "Lumeron" beside
    // "Reports" when the sample has none.
    std::optional<ObjectRecord> section;
    bool has_portal = false;
    for (const ObjectRecord& each : server->Objects()) {
      has_portal = has_portal || each.Text(ZPart::kName) == u"Lumeron";
      if (each.Text(ZPart::kName) == u"Reports") section = each;
    }
    if (!has_portal) {
      if (!section) abort();
      section->id = SampleId("bench.lumeron");
      section->SetText(ZPart::kName, u"Lumeron");
      section->SetBytes(ZPart::kProperties,
                        "<Properties><Property name=\"url\" value=\"http://portal.andina.example/\" "
                        "type=\"String\"/></Properties>");
      server->Seed(*section);
    }

    if (FAILED(CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                                kb.OutVoid())))
      abort();
    kb->put_Server(Bstr(Utf8ToUtf16(server->BaseUrl())).Get());
    if (FAILED(kb->CreateWorkspace(nullptr, FALSE, nullptr, workspace.Out()))) abort();
    if (FAILED(workspace->FindObjectFullName(Bstr(u"0F0F0F0FFFFF1100FF00FF00FF00FF00").Get(),
                                             Bstr(u"Andina Servicios S.A./Documentos/Texto grande").Get(),
                                             nullptr, zlvReadDefault, object.Out())) ||
        !object)
      abort();
    // The document and its editing view in a window of their own.
    host = new CWnd;
    const RECT rect{0, 0, 800, 600};
    if (!host->CreateEx(0, nullptr, u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, rect, static_cast<CWnd*>(nullptr),
                        0))
      abort();
    document = new CZHtmlEditDoc;
    CCreateContext context;
    context.m_pCurrentDoc = document;
    auto* view = new CZHtmlEditView;
    if (!view->CreateView(host, AFX_IDW_PANE_FIRST, &context)) abort();
    ::MoveWindow(view->m_hWnd, 0, 0, 800, 600, TRUE);
    // The engine's processes start with the first text, outside what is measured.
    if (FAILED(document->LoadObject(workspace.Get(), object.Get()))) abort();
    if (FAILED(HtmlBareEngineLoadForBenchmark("<html><body><p>start</p></body></html>"))) abort();
  }

  std::unique_ptr<zelvo::kbserver::KbServer> server;
  ComPtr<IZKnowledgeBase> kb;
  ComPtr<IZWorkspace> workspace;
  ComPtr<IZObject> object;
  CWnd* host = nullptr;
  CZHtmlEditDoc* document = nullptr;
  double load_floor = 0;
  double save_floor = 0;
  double copy_floor = 0;
};

Bench& Shared() {
  static Bench bench;
  return bench;
}

/// Runs work once per iteration, answers its mean time in seconds.
template <class Work>
double Measure(benchmark::State& state, Work work) {
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!work()) state.SkipWithError("the work failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Text().size()));
  return state.iterations() ? seconds / static_cast<double>(state.iterations()) : 0;
}

void Ratio(benchmark::State& state, double seconds, double floor) {
  if (floor > 0) state.counters["ratio"] = seconds / floor;
}

void BM_HtmlLoadFloor(benchmark::State& state) {
  Shared().load_floor = Measure(state, [] { return SUCCEEDED(HtmlBareEngineLoadForBenchmark(Text())); });
}
BENCHMARK(BM_HtmlLoadFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HtmlLoad(benchmark::State& state) {
  Bench& bench = Shared();
  const double seconds = Measure(state, [&] {
    return SUCCEEDED(bench.document->LoadObject(bench.workspace.Get(), bench.object.Get()));
  });
  Ratio(state, seconds, bench.load_floor);
}
BENCHMARK(BM_HtmlLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HtmlSaveFloor(benchmark::State& state) {
  Bench& bench = Shared();
  HWND editor = bench.document->EditView()->Editor();
  bench.save_floor = Measure(state, [&] {
    std::u16string html;
    return SUCCEEDED(HtmlEditEvalForTesting(editor, u"document.documentElement.outerHTML", &html)) &&
           html.size() >= Text().size() / 2;
  });
}
BENCHMARK(BM_HtmlSaveFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HtmlSave(benchmark::State& state) {
  Bench& bench = Shared();
  const double seconds = Measure(state, [&] {
    std::string html;
    HRESULT links = S_OK;
    return SUCCEEDED(bench.document->StoredText(&html, &links)) && SUCCEEDED(links) &&
           html.size() >= Text().size();
  });
  Ratio(state, seconds, bench.save_floor);
}
BENCHMARK(BM_HtmlSave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AbsoluteLinksFloor(benchmark::State& state) {
  Shared().copy_floor = Measure(state, [] {
    std::string html = Text();
    benchmark::DoNotOptimize(html.data());
    return html.size() == Text().size();
  });
}
BENCHMARK(BM_AbsoluteLinksFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AbsoluteLinks(benchmark::State& state) {
  const double seconds = Measure(state, [] {
    std::string html = Text();
    zelvo::desktop::ConvertPortalLinks(&html, "http://portal.example/", "00112233445566778899AABBCCDDEEFF",
                                       true);
    return html.size() > Text().size();
  });
  Ratio(state, seconds, Shared().copy_floor);
}
BENCHMARK(BM_AbsoluteLinks)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  PinUiTestEnvironment();
  return RunDesktopBenchmarks(argc, argv, [] {
    Shared();  // the seeding and the first load stay out of every measurement
  });
}

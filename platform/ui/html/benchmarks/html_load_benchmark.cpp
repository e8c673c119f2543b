// Loading a 1 MB text until it can be edited (BM_HtmlLoad) beside the bare engine, a plain view
// of its own, loading the same bytes (BM_HtmlLoadFloor).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/ui/html_edit.h"
#include "platform/ui/testing/ui_test_env.h"

namespace {

const std::string& Text() {
  static const std::string text = [] {
    std::string t = "<html><body>";
    const std::string line =
        "<p>Lorem <b>ipsum</b> dolor sit amet, <a href=\"diagram.zht?Id=1\">consectetur</a> \x80.</p>\n";
    while (t.size() < 1024 * 1024) t += line;
    return t + "</body></html>";
  }();
  return text;
}

HWND Editor() {
  static HWND edit = [] {
    RegisterHtmlEditClass();
    HWND made = CreateWindowExW(0, kHtmlEditClass, u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600,
                                nullptr, nullptr, nullptr, nullptr);
    // The engine's processes start with the first text, outside what is measured.
    (void)HtmlEditLoad(made, "<html><body><p>start</p></body></html>");
    return made;
  }();
  return edit;
}

void BM_HtmlLoad(benchmark::State& state) {
  for (auto _ : state)
    if (FAILED(HtmlEditLoad(Editor(), Text()))) state.SkipWithError("load failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Text().size()));
}
BENCHMARK(BM_HtmlLoad)->Unit(benchmark::kMillisecond);

void BM_HtmlLoadFloor(benchmark::State& state) {
  // The engine's processes start with the first text, outside what is measured.
  static const HRESULT started = HtmlBareEngineLoadForBenchmark("<html><body><p>start</p></body></html>");
  (void)started;
  for (auto _ : state)
    if (FAILED(HtmlBareEngineLoadForBenchmark(Text()))) state.SkipWithError("load failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Text().size()));
}
BENCHMARK(BM_HtmlLoadFloor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  PinUiTestEnvironment();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Building a new table of 100 rows by 10 columns through CZTableDialog into an open editor
// (BM_TableBuild), beside the floor (BM_TableBuildFloor): one engine call that appends the same
// rows and cells, with the same width, by insertRow and insertCell. The floor runs first; the
// subject reports its time over the floor's as "ratio". Each iteration builds into a fresh text,
// loaded outside the measured time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "desktop/src/table_dialogs.h"

namespace {

constexpr int kRows = 100;
constexpr int kColumns = 10;
double g_floor_seconds = 0;

constexpr char kText[] = "<html><body><p>before</p><p>after</p></body></html>";

HWND Editor() {
  static HWND edit = [] {
    RegisterHtmlEditClass();
    return CreateWindowExW(0, kHtmlEditClass, u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600, nullptr,
                           nullptr, nullptr, nullptr);
  }();
  return edit;
}

// A fresh text with the caret in its first paragraph, laid out: every iteration builds into the
// same text, and neither what an earlier one left to lay out nor the elements it kept (handles
// live until the next load) weigh on the next.
bool FreshText(HWND edit) {
  HTMLELEM paragraph = 0;
  std::u16string height;
  return SUCCEEDED(HtmlEditLoad(edit, kText)) && HtmlEditFindElement(edit, u"p", &paragraph) == S_OK &&
         SUCCEEDED(HtmlEditSetCaret(edit, paragraph, 3)) &&
         SUCCEEDED(HtmlEditEvalForTesting(edit, u"document.body.offsetHeight", &height));
}

void BM_TableBuildFloor(benchmark::State& state) {
  HWND edit = Editor();
  // The cells of the dialog's default width, 300 pixels over 10 columns: "10%" each.
  const std::string text =
      "(function () { const t = document.createElement('table');"
      " for (let i = 0; i < " +
      std::to_string(kRows) +
      "; ++i) {"
      " const r = t.insertRow(-1);"
      " for (let j = 0; j < " +
      std::to_string(kColumns) +
      "; ++j)"
      " r.insertCell(-1).setAttribute('width', '10%'); }"
      " document.body.appendChild(t); return true; })()";
  const std::u16string script(text.begin(), text.end());
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!FreshText(edit)) state.SkipWithError("no text");
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    std::u16string result;
    if (FAILED(HtmlEditEvalForTesting(edit, script, &result)) || result != u"true")
      state.SkipWithError("build failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (state.iterations() > 0) g_floor_seconds = seconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TableBuildFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TableBuild(benchmark::State& state) {
  HWND edit = Editor();
  zelvo::desktop::CZTableDialog dialog;
  dialog.m_nRows = kRows;
  dialog.m_nColumns = kColumns;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!FreshText(edit)) state.SkipWithError("no text");
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    if (FAILED(dialog.BuildTable(edit, nullptr))) state.SkipWithError("build failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (g_floor_seconds > 0 && state.iterations() > 0)
    state.counters["ratio"] = seconds / static_cast<double>(state.iterations()) / g_floor_seconds;
}
BENCHMARK(BM_TableBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

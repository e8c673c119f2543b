// A read-only multi-line edit with a vertical bar, as dialogs show a long text, given its text
// and shown once (the text laid out at the edit's width and painted): one line of N characters
// without a break beside the same characters in lines of 80. The argument is N, up to 4 MB;
// the time of the single line should grow with N as the time of the broken lines does.
// BM_EditOneLongLine also shows the broken lines in each iteration, out of its timing, and
// reports its time over theirs as "ratio" (and theirs as "floor_ms"): both measured in the
// same run, on the same load. Its second argument 1 gives the edit its text before it is shown,
// as a dialog gives its edits theirs before the dialog shows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace {

HWND MakeEdit(DWORD shown) {
  return CreateWindowExW(WS_EX_CLIENTEDGE, u"EDIT", u"", WS_POPUP | shown | WS_VSCROLL | ES_MULTILINE | ES_READONLY, 0,
                         0, 420, 160, nullptr, nullptr, nullptr, nullptr);
}

/// n characters of words without blanks; every 80th is a line break when broken is true.
std::u16string Text(size_t n, bool broken) {
  std::u16string text;
  text.reserve(n + n / 40);
  for (size_t i = 0; i < n; ++i) {
    if (broken && i > 0 && i % 80 == 0) text += u"\r\n";
    text += static_cast<char16_t>(u'a' + i % 26);
  }
  return text;
}

/// The edit given the text and shown; hidden_first: made hidden, given its text and then shown,
/// as a dialog's edit is given its text before the dialog shows.
void Show(const std::u16string& text, bool hidden_first = false) {
  HWND edit = MakeEdit(hidden_first ? 0 : WS_VISIBLE);
  SetWindowTextW(edit, text.c_str());
  if (hidden_first) ShowWindow(edit, SW_SHOWNA);
  UpdateWindow(edit);
  DestroyWindow(edit);
}

/// range(0) characters; range(1) 1: the edit is given its text before it is shown.
void BM_EditOneLongLine(benchmark::State& state) {
  const std::u16string text = Text(static_cast<size_t>(state.range(0)), false);
  const std::u16string floor = Text(static_cast<size_t>(state.range(0)), true);
  const bool hidden_first = state.range(1) != 0;
  using Clock = std::chrono::steady_clock;
  Clock::duration shown{}, floor_shown{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    Show(text, hidden_first);
    shown += Clock::now() - start;
    state.PauseTiming();
    const Clock::time_point floor_start = Clock::now();
    Show(floor, hidden_first);
    floor_shown += Clock::now() - floor_start;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  const double floor_ms = std::chrono::duration<double, std::milli>(floor_shown).count() /
                          static_cast<double>(state.iterations());
  state.counters["floor_ms"] = floor_ms;
  state.counters["ratio"] = std::chrono::duration<double>(shown) / std::chrono::duration<double>(floor_shown);
}
BENCHMARK(BM_EditOneLongLine)
    ->ArgsProduct({{64 << 10, 256 << 10, 1 << 20, 4 << 20}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_EditLinesOf80(benchmark::State& state) {
  const std::u16string text = Text(static_cast<size_t>(state.range(0)), true);
  for (auto _ : state) Show(text);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EditLinesOf80)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Typing into a 5 MB HTML text of the stand-in server.
//
//   BM_TypingFloor: ten letters typed one at a time into the engine alone, the same text in a
//                   plain view in design mode, without any of the editor's handlers; each letter
//                   waited for until the paragraph holds it.
//   BM_Typing:      the same ten letters typed into the HTML editor's window of the program
//                   (template 119 with its format toolbar), each waited for in the same way and
//                   followed by what the program does after a change: the editor's update
//                   notification handled and one idle pass over the menus and toolbars.
// The counter "ratio" is the editor's time over the floor's; "per_key_ms" a keystroke's time,
// "handlers_per_key_ms" the part of it the program's handlers take after the letter arrived.
// Run (ZELVO_TYPING_BYTES=N for a text of about N bytes instead of 5 MB):
//   build/default/bin/desktop_typing_benchmarks --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/shared/zshared.h"
#include "desktop/benchmarks/benchmark_main.h"
#include "desktop/src/app.h"
#include "desktop/src/html_doc.h"
#include "desktop/src/html_view.h"
#include "desktop/src/main_frame.h"
#include "interfaces/zio/zio.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "platform/ui/html_edit.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"
#include "testing/registry_sandbox.h"

namespace {

using zelvo::desktop::CZApp;
using zelvo::desktop::CZHtmlEditDoc;
using zelvo::kbserver::kAdminStateId;
using zelvo::kbserver::ObjectRecord;
using zelvo::kbserver::SampleId;
using zelvo::ui::testing::PumpUntilIdle;

constexpr size_t kTextBytes = 5 * 1024 * 1024;
constexpr const char16_t* kTyped = u"abcdefghij";
/// The length of the first paragraph's text, which each letter typed makes one longer.
constexpr const char16_t* kFirstParagraphLength = u"String(document.getElementsByTagName('p')[0].textContent.length)";

const std::string& Text() {
  static const std::string text = [] {
    std::string t = "<html><body>";
    const std::string line =
        "<p>Lorem <b>ipsum</b> dolor sit amet, <a href=\"diagram.zht?Id=0123456789ABCDEF0123456789ABCDEF\">"
        "consectetur</a> \x80 adipiscing.</p>\n";
    // ZELVO_TYPING_BYTES sets another size (up to 64 MB), to see how a keystroke's cost grows.
    const char* asked = std::getenv("ZELVO_TYPING_BYTES");
    const size_t bytes = asked ? std::min<size_t>(std::strtoul(asked, nullptr, 10), 64u << 20) : kTextBytes;
    while (t.size() < bytes) t += line;
    return t + "</body></html>";
  }();
  return text;
}

struct Bench {
  Bench() {
    for (const char* library : {ZERROR_PATH, ZCONTROL_PATH, ZCOMMON_PATH, ZIO_PATH, ZXMLDGM_PATH, ZDIAGRAM_PATH,
                                ZGRAPHIC_PATH, ZCTLDGM_PATH})
      if (FAILED(sandbox.RegisterLibrary(library))) abort();
    zelvo::kbserver::ServerOptions options;
    options.record_calls = false;
    server = std::make_unique<zelvo::kbserver::KbServer>(options);
    std::string error;
    if (!server->SeedSample(&error)) abort();
    SeedHtmlText(*server, "bench.texto", "Texto grande", Text());
    app = StartProgramForBenchmark(sandbox.folder(), *server);
    zelvo::desktop::CZMainFrame* main = app->MainFrame();

    ComPtr<IZWorkspace> workspace;
    if (FAILED(main->GetWorkspace(workspace.Out())) || !workspace) abort();
    ComPtr<IZObject> object;
    if (FAILED(workspace->FindObjectFullName(Bstr(u"0F0F0F0FFFFF1100FF00FF00FF00FF00").Get(),
                                             Bstr(u"Andina Servicios S.A./Documentos/Texto grande").Get(), nullptr,
                                             zlvReadDefault, object.Out())) ||
        !object)
      abort();
    if (FAILED(main->OpenObject(object.Get(), nullptr, nullptr, u".htm", workspace.Get()))) abort();
    PumpUntilIdle();
    const auto& documents = app->HtmlTemplate()->Documents();
    if (documents.empty()) abort();
    auto* document = dynamic_cast<CZHtmlEditDoc*>(documents.back());
    if (!document) abort();
    editor = document->EditView()->Editor();
    // A click into the text gives the engine the keyboard; the caret then goes into the first
    // paragraph.
    ::SetFocus(editor);
    SyntheticClick(editor, 5, 5);
    PumpUntilIdle();
    HTMLELEM paragraph = 0;
    if (FAILED(HtmlEditFindElement(editor, u"p", &paragraph)) || FAILED(HtmlEditSetCaret(editor, paragraph, 5)))
      abort();
    Idle();

    // The floor's view, with the same text in design mode and its caret at the same place.
    if (FAILED(HtmlBareEngineLoadForBenchmark(Text()))) abort();
    if (FAILED(HtmlBareEngineRunForBenchmark(
            u"document.designMode = 'on';"
            u"const p = document.getElementsByTagName('p')[0];"
            u"const r = document.createRange(); r.setStart(p.firstChild, 5); r.collapse(true);"
            u"getSelection().removeAllRanges(); getSelection().addRange(r); 'ok'",
            nullptr)))
      abort();
  }

  /// What the program's loop does once its queue is empty: the idle passes over every window.
  void Idle() {
    PumpUntilIdle();
    for (LONG count = 0; app->OnIdle(count); ++count) {
    }
    PumpUntilIdle();
  }

  zelvo::testing::RegistrySandbox sandbox;
  std::unique_ptr<zelvo::kbserver::KbServer> server;
  std::unique_ptr<CZApp> app;
  HWND editor = nullptr;
  double floor_seconds = 0;
};

Bench& Shared() {
  // Left to the end of the process: the program's windows and the engine go with it.
  static Bench* bench = new Bench;
  return *bench;
}

size_t Length(const std::u16string& text) {
  return static_cast<size_t>(std::strtoul(Utf16ToUtf8(text).c_str(), nullptr, 10));
}

/// Runs type_ten once per iteration, answers its mean time in seconds.
template <class Work>
double Measure(benchmark::State& state, Work type_ten) {
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!type_ten()) state.SkipWithError("a letter did not arrive");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double mean = state.iterations() ? seconds / static_cast<double>(state.iterations()) : 0;
  state.counters["per_key_ms"] = mean * 1000 / 10;
  return mean;
}

void BM_TypingFloor(benchmark::State& state) {
  Shared().floor_seconds = Measure(state, [] {
    for (const char16_t* key = kTyped; *key; ++key) {
      std::u16string before;
      if (FAILED(HtmlBareEngineRunForBenchmark(kFirstParagraphLength, &before))) return false;
      HtmlBareEngineTypeForBenchmark(*key);
      for (int look = 0;; ++look) {
        std::u16string now;
        if (look > 10000 || FAILED(HtmlBareEngineRunForBenchmark(kFirstParagraphLength, &now))) return false;
        if (Length(now) > Length(before)) break;
      }
    }
    return true;
  });
}
BENCHMARK(BM_TypingFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Typing(benchmark::State& state) {
  Bench& bench = Shared();
  double idle_seconds = 0;
  const double seconds = Measure(state, [&] {
    for (const char16_t* key = kTyped; *key; ++key) {
      std::u16string before;
      if (FAILED(HtmlEditEvalForTesting(bench.editor, kFirstParagraphLength, &before))) return false;
      const char16_t letter[] = {*key, 0};
      SyntheticType(letter);
      for (int look = 0;; ++look) {
        PumpUntilIdle();
        std::u16string now;
        if (look > 10000 || FAILED(HtmlEditEvalForTesting(bench.editor, kFirstParagraphLength, &now))) return false;
        if (Length(now) > Length(before)) break;
      }
      const auto idle_start = std::chrono::steady_clock::now();
      bench.Idle();
      idle_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - idle_start).count();
    }
    return true;
  });
  state.counters["handlers_per_key_ms"] = state.iterations() ? idle_seconds * 1000 / 10 / static_cast<double>(state.iterations()) : 0;
  if (bench.floor_seconds > 0) state.counters["ratio"] = seconds / bench.floor_seconds;
}
BENCHMARK(BM_Typing)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  PinUiTestEnvironment();
  CoInitialize(nullptr);
  benchmark::Initialize(&argc, argv);
  Shared();  // the program, the text and the floor's view stay out of every measurement
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

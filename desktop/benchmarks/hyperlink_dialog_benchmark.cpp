// The hyperlink dialog opened on a portal link, against the stand-in server with its sample.
//
//   BM_HyperlinkInitFloor: the bare work: the query by identifier the dialog makes for the
//                          link's object (a ZQL item "id" equal to the identifier text, then
//                          IZWorkspace::ReadObjects) and the first object of the answer.
//   BM_HyperlinkInit:      the dialog's initialisation (its OnInitDialog, its windows already
//                          made): the address read, the same query, the object described, the
//                          controls filled.
//   BM_HyperlinkOpen:      the whole modal round: the template made into windows, the
//                          initialisation, the dialog shown, closed as soon as it shows and
//                          destroyed; its counter "ratio" is over the same floor, for reference.
// The machine's load drifts, so each round of a subject also runs the floor just before it,
// outside the measurement; a subject's counter "ratio" is the quotient of the two medians (a
// round slowed by another program's burst moves a median little). Run:
//   build/default/bin/desktop_dialog_benchmarks --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/hyperlinks/hyperlink_checker.h"
#include "common/shared/zshared.h"
#include "desktop/benchmarks/benchmark_main.h"
#include "desktop/src/hyperlink_dialog.h"
#include "interfaces/zio/zio.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"
#include "testing/registry_sandbox.h"

namespace {

using zelvo::desktop::CZHyperlinkDialog;
using zelvo::desktop::IDD_HYPERLINK;
using zelvo::kbserver::SampleId;

/// The dialog with its initialisation timed.
class TimedHyperlinkDialog : public CZHyperlinkDialog {
 public:
  BOOL OnInitDialog() override {
    const auto start = std::chrono::steady_clock::now();
    const BOOL result = CZHyperlinkDialog::OnInitDialog();
    init_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
  }
  double init_seconds = 0;
};

struct Bench {
  Bench() {
    zelvo::kbserver::ServerOptions options;
    options.record_calls = false;
    server = std::make_unique<zelvo::kbserver::KbServer>(options);
    std::string error;
    if (!server->SeedSample(&error)) abort();
    address = u"diagram.zht?Id=" + Utf8ToUtf16(zelvo::kbserver::IdText(id));
    if (FAILED(CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                                kb.OutVoid())))
      abort();
    kb->put_Server(Bstr(Utf8ToUtf16(server->BaseUrl())).Get());
    if (FAILED(kb->CreateWorkspace(nullptr, FALSE, nullptr, workspace.Out()))) abort();
    // The dialog closes as soon as it shows: what is measured is its making and initialisation.
    RespondToDialog(static_cast<int>(IDD_HYPERLINK), [this](HWND dialog) {
      char16_t name[128] = {};
      ::GetDlgItemTextW(dialog, zelvo::desktop::IDC_HYPERLINK_NAME, name, 128);
      described = name[0] != u'\0' && std::u16string(name) != zelvo::desktop::kNotInRepository;
      ::EndDialog(dialog, IDOK);
    });
  }

  /// The floor's work: the query by identifier and its first object. Its seconds; false when a
  /// call failed or found nothing.
  bool Floor(double* seconds) {
    const auto start = std::chrono::steady_clock::now();
    ComPtr<IZQL> query;
    ComPtr<IZObject> object;
    if (FAILED(zelvo::hyperlinks::CreateIdQuery(id, &query)) ||
        zelvo::hyperlinks::ReadFirstObject(workspace.Get(), query.Get(), &object) != S_OK)
      return false;
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return true;
  }

  /// The dialog on the link, shown and closed: the seconds of the whole round and of its
  /// initialisation; false when it did not show the object.
  bool Dialog(double* seconds, double* init_seconds) {
    const auto start = std::chrono::steady_clock::now();
    described = false;
    {
      TimedHyperlinkDialog dialog;
      if (FAILED(dialog.SetAddress(Variant(std::u16string_view(address)))) ||
          FAILED(dialog.SetWorkspace(workspace.Get())) || dialog.DoModal() != IDOK)
        return false;
      *init_seconds = dialog.init_seconds;
    }
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return described;
  }

  std::unique_ptr<zelvo::kbserver::KbServer> server;
  ComPtr<IZKnowledgeBase> kb;
  ComPtr<IZWorkspace> workspace;
  const ZID id = SampleId("dc.politica.precios");
  std::u16string address;
  bool described = false;
};

Bench& Shared() {
  static Bench bench;
  return bench;
}

double Median(std::vector<double>* values) {
  if (values->empty()) return 0;
  const auto middle = values->begin() + static_cast<std::ptrdiff_t>(values->size() / 2);
  std::nth_element(values->begin(), middle, values->end());
  return *middle;
}

void BM_HyperlinkInitFloor(benchmark::State& state) {
  Bench& bench = Shared();
  for (auto _ : state) {
    double seconds = 0;
    if (!bench.Floor(&seconds)) state.SkipWithError("the query failed");
  }
}
BENCHMARK(BM_HyperlinkInitFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();

/// Each round: the floor, outside the measurement, then the dialog; the time a round counts is
/// the part of the dialog the subject names (init: the initialisation alone).
void RunDialogRounds(benchmark::State& state, bool init) {
  Bench& bench = Shared();
  std::vector<double> subject_seconds, floor_seconds;
  for (auto _ : state) {
    double seconds = 0, init_seconds = 0;
    if (!bench.Floor(&seconds)) state.SkipWithError("the query failed");
    floor_seconds.push_back(seconds);
    if (!bench.Dialog(&seconds, &init_seconds))
      state.SkipWithError("the dialog did not describe the link's object");
    const double counted = init ? init_seconds : seconds;
    subject_seconds.push_back(counted);
    state.SetIterationTime(counted);
  }
  const double floor = Median(&floor_seconds);
  if (floor > 0) state.counters["ratio"] = Median(&subject_seconds) / floor;
}

void BM_HyperlinkInit(benchmark::State& state) {
  RunDialogRounds(state, true);
}
BENCHMARK(BM_HyperlinkInit)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_HyperlinkOpen(benchmark::State& state) {
  RunDialogRounds(state, false);
}
BENCHMARK(BM_HyperlinkOpen)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  PinUiTestEnvironment();
  return RunDesktopBenchmarks(argc, argv, [] {
    Shared();  // the seeding stays out of every measurement
  });
}

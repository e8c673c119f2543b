// The property sheet of one sample flow (the first flow leaving "Registrar pedido" in the flow
// chart of "Gestión de Pedidos", with every page the property object chooses for it, the flow
// page among them), every tab shown once and the frame closed by a responder, beside its floor:
// the same frame and page classes given no objects.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "dialogs/benchmarks/benchmark_support.h"
#include "dialogs/src/property_sheet.h"
#include "interfaces/zcontrol/zcontrol_dispatch.h"

namespace {

using zcontrol_benchmark::FrameOwner;
using zcontrol_benchmark::StandInSession;

/// The stand-in with the sample, the flow leaving "Registrar pedido" in the flow chart of
/// "Gestión de Pedidos" as a collection, and the pages the sheet shows for it.
struct FlowSession : StandInSession {
  ComPtr<IZDgmObjects> flow;
  std::vector<CLSID> pages;

  FlowSession() {
    if (!Open()) return;
    ComPtr<IZDgmObject> root = Root(CLSID_ZDgmFlowChart, zelvo::kbserver::SampleId("pr.pedidos"));
    for (const auto& node : Children(root.Get())) {
      Bstr text;
      ComPtr<IZDgmFlows> flows;
      ComPtr<IZDgmObjects> outer;
      ComPtr<IZDgmObject> first;
      if (FAILED(node->get_Text(text.Out())) || text.View() != u"Registrar pedido" ||
          FAILED(node->QueryInterface(IidOf<IZDgmFlows>(), flows.OutVoid())) ||
          FAILED(flows->get_OuterFlows(outer.Out())) || FAILED(outer->get_Item(0, first.Out())))
        continue;
      flow = Collection({first});
      break;
    }
    std::vector<ComPtr<IUnknown>> properties;
    if (!flow || FAILED(zelvo::zcontrol::ZBuildSheet(flow.Get(), 1, &properties, &pages))) {
      error = "no flow of the sample";
    } else if (std::find(pages.begin(), pages.end(), CLSID_ZFlowPage) == pages.end()) {
      error = "the flow's sheet has no flow page";
    }
  }
};

// Kept to the end of the process: its objects live in libraries the runtime lets go of when
// main uninitialises it.
FlowSession* TheFlow() {
  static FlowSession* session = new FlowSession();
  return session;
}

void BM_FlowSheet(benchmark::State& state) {
  FlowSession* session = TheFlow();
  if (!session->Ready(state)) return;
  FrameOwner owner;
  for (auto _ : state) {
    ComPtr<IZPropertySheet> sheet;
    if (FAILED(CoCreateInstance(CLSID_ZPropertySheet, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZPropertySheet>(),
                                sheet.OutVoid()))) {
      state.SkipWithError("no property sheet");
      break;
    }
    if (FAILED(sheet->Show(session->flow.Get(), reinterpret_cast<LONG_PTR>(owner.get())))) {
      state.SkipWithError("the sheet could not be shown");
      break;
    }
  }
  state.counters["pages"] = static_cast<double>(session->pages.size());
}
BENCHMARK(BM_FlowSheet)->Unit(benchmark::kMillisecond);

void BM_FlowSheetFloor(benchmark::State& state) {
  FlowSession* session = TheFlow();
  if (!session->Ready(state)) return;
  FrameOwner owner;
  std::vector<CLSID> pages = session->pages;
  for (auto _ : state) {
    OCPFIPARAMS params{kMinPropertyFrameParamsSize,      owner.get(),  0, 0, nullptr, 0, nullptr,
                       static_cast<ULONG>(pages.size()), pages.data(), 0, -1};
    benchmark::DoNotOptimize(OleCreatePropertyFrameIndirect(&params));
  }
}
BENCHMARK(BM_FlowSheetFloor)->Unit(benchmark::kMillisecond);

}  // namespace

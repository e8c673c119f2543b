// The FlowChart view: nodes in grid cells and the flows between them as routed connectors.

#include "viewcontrols/src/view_control.h"
#include "viewcontrols/src/view_controls.h"

namespace zelvo::zctldgm {

namespace {

struct FlowChartTraits {
  static constexpr CLSID kClassId = CLSID_ZViewDgmFlowChart;
  static constexpr CLSID kFrameClassId = CLSID_ZFrameList;
  static constexpr bool kObjectPage = true;
  static constexpr DWORD kHelpContext = 0;
  static const ViewHandlers& Handlers() { return HandlersWithModes<TargetModes{2, 2}>(); }
  static HRESULT Construct(CZDiagramView&) { return S_OK; }
};

}  // namespace

HRESULT CreateViewDgmFlowChart(IUnknown* outer, REFIID riid, void** out) {
  return CZViewControl<FlowChartTraits>::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zctldgm

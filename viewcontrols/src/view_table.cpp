// The table view: a table diagram's rows and cells under resizable column headings.

#include "viewcontrols/src/view_control.h"
#include "viewcontrols/src/view_controls.h"

namespace zelvo::zctldgm {

namespace {

struct TableTraits {
  static constexpr CLSID kClassId = CLSID_ZViewDgmTable;
  static constexpr CLSID kFrameClassId = CLSID_ZFrameList;
  static constexpr bool kObjectPage = false;
  static constexpr DWORD kHelpContext = 0x5000B;
  static const ViewHandlers& Handlers() { return HandlersWithModes<TargetModes{1, 2}>(); }
  static HRESULT Construct(CZDiagramView& view) {
    view.SetTypeState(std::make_unique<ListViewState>());
    return S_OK;
  }
};

}  // namespace

HRESULT CreateViewDgmTable(IUnknown* outer, REFIID riid, void** out) {
  return CZViewControl<TableTraits>::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zctldgm

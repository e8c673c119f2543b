// The matrix view: the children of a diagram's root along both headers of a matrix.

#include "viewcontrols/src/view_control.h"
#include "viewcontrols/src/view_controls.h"
#include "platform/ui/icons.h"

namespace zelvo::zctldgm {

namespace {

struct MatrixTraits {
  static constexpr CLSID kClassId = CLSID_ZViewDgmMatrix;
  static constexpr CLSID kFrameClassId = CLSID_ZFrameMatrix;
  static constexpr bool kObjectPage = true;
  static constexpr DWORD kHelpContext = 0;
  static const ViewHandlers& Handlers() { return HandlersWithModes<TargetModes{3, 3}>(); }
  static HRESULT Construct(CZDiagramView& view) {
    auto state = std::make_unique<MatrixViewState>();
    state->icon = LoadIconW(ZGetThisModule(), MAKEINTRESOURCE(kMatrixIcon));
    view.SetTypeState(std::move(state));
    return S_OK;
  }
};

}  // namespace

HRESULT CreateViewDgmMatrix(IUnknown* outer, REFIID riid, void** out) {
  return CZViewControl<MatrixTraits>::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zctldgm

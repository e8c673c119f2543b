// The commands of a view: their states and what they do.
#include "viewcontrols/src/diagram_view.h"

namespace zelvo::zctldgm {

HRESULT CZDiagramView::UpdateCommand(ZViewCommand, LONG* state) {
  if (!state) return E_POINTER;
  *state = 0;
  return S_OK;
}

HRESULT CZDiagramView::Command(ZViewCommand) { return E_NOTIMPL; }

}  // namespace zelvo::zctldgm

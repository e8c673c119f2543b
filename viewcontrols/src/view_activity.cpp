// The activity view: an activity's paragraphs with the lists of its incoming and outgoing flows.

#include "viewcontrols/src/view_control.h"
#include "viewcontrols/src/view_controls.h"

namespace zelvo::zctldgm {

namespace {

struct ActivityTraits {
  static constexpr CLSID kClassId = CLSID_ZViewDgmActivity;
  static constexpr CLSID kFrameClassId = CLSID_ZFrameActivity;
  static constexpr bool kObjectPage = true;
  static constexpr DWORD kHelpContext = 0;
  static const ViewHandlers& Handlers() { return HandlersWithModes<TargetModes{3, 3}>(); }
  static HRESULT Construct(CZDiagramView& view) {
    view.SetTypeState(std::make_unique<ActivityViewState>());
    return SetFrameStyle(view, 1);
  }
  static HRESULT DragOver(CZDiagramView& view, DWORD keys, POINTL point, DWORD* effect) {
    return TreeDragOver(view, keys, point, effect);
  }
};

}  // namespace

HRESULT CreateViewDgmActivity(IUnknown* outer, REFIID riid, void** out) {
  return CZViewControl<ActivityTraits>::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zctldgm

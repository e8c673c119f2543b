// The hierarchical view: a diagram's tree as an outline or a top-down tree.

#include "viewcontrols/src/view_control.h"
#include "viewcontrols/src/view_controls.h"
#include "platform/ui/drag_drop.h"

namespace zelvo::zctldgm {

namespace {

struct HierarchicalTraits {
  static constexpr CLSID kClassId = CLSID_ZViewDgmHierarchical;
  static constexpr CLSID kFrameClassId = CLSID_ZFrameHierarchical;
  static constexpr bool kObjectPage = true;
  static constexpr DWORD kHelpContext = 0;
  static const ViewHandlers& Handlers() { return HandlersWithModes<TargetModes{3, 3}>(); }
  static HRESULT Construct(CZDiagramView&) { return S_OK; }
  static HRESULT DragOver(CZDiagramView& view, DWORD keys, POINTL point, DWORD* effect) {
    return TreeDragOver(view, keys, point, effect);
  }
};

}  // namespace

HRESULT TreeDragOver(CZDiagramView& view, DWORD keys, POINTL point, DWORD* effect) {
  if (!effect) return E_POINTER;
  *effect = DROPEFFECT_NONE;
  view.DragScroll(point);
  if (view.IsViewReadOnly()) return S_FALSE;
  const POINT logical = view.ScreenToLogical(point);
  ComPtr<IZGraphicObject> hit = view.HitTest(4, logical, 0x10);
  if (!hit) hit = view.HitTest(1, logical, 0x10);
  if (!hit) {
    view.ClearHotObject();
    return S_OK;
  }
  view.SetHotObject(hit.Get(), 0x1000);
  *effect = DropEffectOfKeys(keys);
  return S_OK;
}

HRESULT CreateViewDgmHierarchical(IUnknown* outer, REFIID riid, void** out) {
  return CZViewControl<HierarchicalTraits>::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zctldgm

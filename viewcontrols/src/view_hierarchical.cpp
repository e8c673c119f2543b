// The hierarchical view: a diagram's tree as an outline or a top-down tree.

#include <vector>

#include "common/shared/zshared.h"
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
  const bool shift = (keys & MK_SHIFT) != 0, control = (keys & MK_CONTROL) != 0, alt = (keys & MK_ALT) != 0;
  if (shift && control) {
    *effect = DROPEFFECT_NONE;
  } else if (shift && alt) {
    *effect = DROPEFFECT_COPY;
  } else if (shift) {
    *effect = DROPEFFECT_MOVE;
  } else if (alt) {
    *effect = DROPEFFECT_NONE;
  } else {
    *effect = DROPEFFECT_COPY;
  }
  return S_OK;
}

namespace {

constexpr HRESULT kNoDiagram = static_cast<HRESULT>(0xC0400038u);
constexpr HRESULT kReadOnly = static_cast<HRESULT>(0xC040003Au);
// The most nodes a walk of the collapsed state visits: server data could come back on itself.
constexpr size_t kMaxCollapsedWalk = 1 << 20;

bool StoredCollapsed(IZHierarchicalInfo* info) {
  VARIANT_BOOL collapsed = VARIANT_FALSE;
  return SUCCEEDED(info->get_Collapsed(&collapsed)) && collapsed != VARIANT_FALSE;
}

bool Hidden(CZDiagramView& view, IZDgmObject* node) {
  SHORT level = 0;
  node->get_HiddenLevel(&level);
  return view.hidden_level() < level;
}

// Visits every visible node depth first, descendants of collapsed nodes too (through the
// browser's FirstChild), a hidden node skipped with its subtree; the first failing visit ends
// the walk.
template <class Visit>
HRESULT WalkVisible(CZDiagramView& view, IZDgmObject* root, Visit visit) {
  std::vector<ComPtr<IZDgmObject>> pending{ComPtr<IZDgmObject>(root)};
  for (size_t visited = 0; !pending.empty() && visited < kMaxCollapsedWalk; ++visited) {
    ComPtr<IZDgmObject> node = std::move(pending.back());
    pending.pop_back();
    if (Hidden(view, node.Get())) continue;
    HRESULT hr = visit(node.Get());
    if (FAILED(hr)) return hr;
    ComPtr<IZDgmBrowser> browser;
    if (FAILED(node->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid()))) continue;
    std::vector<ComPtr<IZDgmObject>> children;
    ComPtr<IZDgmObject> child;
    if (browser->get_FirstChild(child.Out()) != S_OK) child.Reset();
    while (child && children.size() < kMaxCollapsedWalk) {
      children.push_back(child);
      ComPtr<IZDgmBrowser> sibling_browser;
      ComPtr<IZDgmObject> next;
      if (FAILED(child->QueryInterface(IidOf<IZDgmBrowser>(), sibling_browser.OutVoid())) ||
          sibling_browser->get_NextSibling(next.Out()) != S_OK)
        next.Reset();
      child = std::move(next);
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(std::move(*it));
  }
  return S_OK;
}

HRESULT CollapsedSetAndRoot(CZDiagramView& view, ComPtr<IZDgmObjects>* collapsed, ComPtr<IZDgmObject>* root) {
  if (!view.diagram()) {
    CreateZError(ZGetThisModule(), kNoDiagram, nullptr, S_OK);
    return kNoDiagram;
  }
  HRESULT hr = view.frame()->QueryInterface(IidOf<IZDgmObjects>(), collapsed->OutVoid());
  if (FAILED(hr)) return hr;
  hr = view.diagram()->get_Root(root->Out());
  if (FAILED(hr)) return hr;
  return *root ? S_OK : E_FAIL;
}

HRESULT LoadCollapsed(CZDiagramView& view) {
  ComPtr<IZDgmObjects> collapsed;
  ComPtr<IZDgmObject> root;
  HRESULT hr = CollapsedSetAndRoot(view, &collapsed, &root);
  if (FAILED(hr)) return hr;
  collapsed->Clear();
  hr = WalkVisible(view, root.Get(), [&](IZDgmObject* node) {
    ComPtr<IZHierarchicalInfo> info;
    if (FAILED(node->QueryInterface(IidOf<IZHierarchicalInfo>(), info.OutVoid()))) return S_OK;
    return StoredCollapsed(info.Get()) ? collapsed->Add(node) : S_OK;
  });
  if (FAILED(hr)) return hr;
  return view.RequestArrange();
}

HRESULT SaveCollapsed(CZDiagramView& view) {
  if (view.diagram() && view.IsViewReadOnly()) {
    CreateZError(ZGetThisModule(), kReadOnly, nullptr, S_OK);
    return kReadOnly;
  }
  ComPtr<IZDgmObjects> collapsed;
  ComPtr<IZDgmObject> root;
  HRESULT hr = CollapsedSetAndRoot(view, &collapsed, &root);
  if (FAILED(hr)) return hr;
  hr = WalkVisible(view, root.Get(), [&](IZDgmObject* node) {
    ComPtr<IZHierarchicalInfo> info;
    if (FAILED(node->QueryInterface(IidOf<IZHierarchicalInfo>(), info.OutVoid()))) return S_OK;
    VARIANT_BOOL exists = VARIANT_FALSE;
    const bool member = collapsed->Exist(node, &exists) == S_OK && exists != VARIANT_FALSE;
    if (member == StoredCollapsed(info.Get())) return S_OK;
    return info->put_Collapsed(member ? VARIANT_TRUE : VARIANT_FALSE);
  });
  if (FAILED(hr)) {
    view.diagram()->Abort();
    return hr;
  }
  return view.diagram()->Flush();
}

}  // namespace

HRESULT TreeCommand(CZDiagramView& view, ZViewCommand command) {
  switch (command) {
    case zlvCmdExpandAll: {
      ComPtr<IZDgmObjects> collapsed;
      HRESULT hr = view.frame()->QueryInterface(IidOf<IZDgmObjects>(), collapsed.OutVoid());
      if (FAILED(hr)) return hr;
      collapsed->Clear();
      return view.RequestArrange();
    }
    case zlvCmdCollapsedLoad: return LoadCollapsed(view);
    case zlvCmdCollapsedSave: return SaveCollapsed(view);
    default: return view.CZDiagramView::Command(command);
  }
}

HRESULT CreateViewDgmHierarchical(IUnknown* outer, REFIID riid, void** out) {
  return CZViewControl<HierarchicalTraits>::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zctldgm

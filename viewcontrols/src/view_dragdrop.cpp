// Drag and drop of the views: a drag started from a view with the control itself as the data,
// what a move does to the source diagram afterwards, the part of the drop target every view
// shares, and the scrolling along a view's edges while something is dragged over it.
#include "viewcontrols/src/view_dragdrop.h"

#include <atomic>
#include <vector>

#include "interfaces/zxmldgm/zdgm_node.h"
#include "platform/sys/files.h"
#include "platform/ui/drag_drop.h"
#include "viewcontrols/src/diagram_view.h"

namespace zelvo::zctldgm {

namespace {

constexpr LONG kDefaultDragScrollInset = 11;
// Below zero: not read yet.
std::atomic<LONG> g_drag_scroll_inset{-1};

// The diagram objects of the frame's selection, in order.
std::vector<ComPtr<IZDgmObject>> SelectedDgmObjects(IZFrame* frame) {
  std::vector<ComPtr<IZDgmObject>> objects;
  ComPtr<IZGraphicObjects> selection;
  LONG count = 0;
  if (!frame || FAILED(frame->get_Selection(selection.Out())) || !selection ||
      FAILED(selection->get_Count(&count)))
    return objects;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZGraphicObject> object;
    ComPtr<IZDgmObject> dgm_object;
    if (SUCCEEDED(selection->Item(i, object.Out())) && object &&
        SUCCEEDED(object->get_DgmObject(dgm_object.Out())) && dgm_object)
      objects.push_back(std::move(dgm_object));
  }
  return objects;
}

// Deletes the moved objects from their diagram, stopping at the first failure; objects that
// are no nodes of a live diagram are left alone.
HRESULT DeleteMoved(const std::vector<ComPtr<IZDgmObject>>& objects) {
  for (const ComPtr<IZDgmObject>& object : objects) {
    ComPtr<IZDgmNode> node;
    if (FAILED(object->QueryInterface(IidOf<IZDgmNode>(), node.OutVoid()))) continue;
    HRESULT hr = node->DeleteObject();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

/// Whether the diagram has a workspace to send its changes to; a diagram read from a file has
/// none (and answers its Flush with a failure).
bool HasWorkspace(IZDiagram* diagram) {
  ComPtr<IZWorkspace> workspace;
  const bool has = SUCCEEDED(diagram->get_Workspace(workspace.Out())) && workspace;
  if (!has) SetErrorInfo(0, nullptr);
  return has;
}

}  // namespace

// ---- The drop source.

HRESULT CZDropSource::CreateInstance(IDropSource** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<CZDropSource> source;
  HRESULT hr = Create(&source);
  if (FAILED(hr)) return hr;
  *out = source.Detach();
  return S_OK;
}

HRESULT CZDropSource::QueryContinueDrag(BOOL escape_pressed, DWORD keys) {
  if (escape_pressed) return DRAGDROP_S_CANCEL;
  if (!(keys & MK_LBUTTON)) return DRAGDROP_S_DROP;
  return S_OK;
}

HRESULT CZDropSource::GiveFeedback(DWORD) {
  return DRAGDROP_S_USEDEFAULTCURSORS;
}

// ---- Drag scrolling.

LONG DragScrollInset() {
  LONG inset = g_drag_scroll_inset.load();
  if (inset >= 0) return inset;
  // The profile holds text: a negative value switches scrolling off like 0.
  const auto read = static_cast<INT>(GetProfileInt(u"windows", u"DragScrollInset", kDefaultDragScrollInset));
  inset = read > 0 ? read : 0;
  g_drag_scroll_inset.store(inset);
  return inset;
}

void ResetDragScrollInset() {
  g_drag_scroll_inset.store(-1);
}

std::optional<DragScrollStep> DragScrollStepFor(const RECT& client, POINT point, LONG inset) {
  if (!PtInRect(&client, point)) return std::nullopt;
  const RECT inner{client.left + inset, client.top + inset, client.right - inset, client.bottom - inset};
  if (PtInRect(&inner, point)) return std::nullopt;
  if (point.y < inner.top) return DragScrollStep{WM_VSCROLL, SB_LINEUP};
  if (point.y >= inner.bottom) return DragScrollStep{WM_VSCROLL, SB_LINEDOWN};
  if (point.x < inner.left) return DragScrollStep{WM_HSCROLL, SB_LINELEFT};
  if (point.x >= inner.right) return DragScrollStep{WM_HSCROLL, SB_LINERIGHT};
  return std::nullopt;
}

void CZDiagramView::DragScroll(POINTL point) {
  const LONG inset = DragScrollInset();
  HWND window = ViewWindow();
  if (!window || inset == 0) return;
  POINT client_point{point.x, point.y};
  RECT client{};
  if (!ScreenToClient(window, &client_point) || !GetClientRect(window, &client)) return;
  const std::optional<DragScrollStep> step = DragScrollStepFor(client, client_point, inset);
  if (step) SendMessageW(window, step->message, MAKEWPARAM(step->code, 0), 0);
}

// ---- The drag from a view.

void CZDiagramView::StartDrag() {
  ComPtr<IUnknown> keep_alive(ViewIdentity());
  ComPtr<IDataObject> data;
  HRESULT hr = ViewIdentity()->QueryInterface(IidOf<IDataObject>(), data.OutVoid());
  ComPtr<IDropSource> source;
  if (SUCCEEDED(hr)) hr = CZDropSource::CreateInstance(source.Out());
  if (FAILED(hr)) {
    ShowError(hr);
    return;
  }
  // What a move deletes is what was dragged, and from the diagram it came from, whatever the
  // frame and the view hold once the drag's own loop has run.
  const std::vector<ComPtr<IZDgmObject>> dragged = SelectedDgmObjects(frame_.Get());
  // A diagram read from a file keeps nothing to send or abandon: a drop out of it ends at the
  // drop, without a flush that cannot be made.
  const ComPtr<IZDiagram> diagram = diagram_ && HasWorkspace(diagram_.Get()) ? diagram_ : nullptr;
  // A view that must not change its diagram lets nothing be moved out of it.
  const DWORD allowed = IsViewReadOnly() ? DROPEFFECT_COPY | DROPEFFECT_LINK
                                         : DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  DWORD effect = DROPEFFECT_NONE;
  hr = DoDragDrop(data.Get(), source.Get(), allowed, &effect);
  if (hr == DRAGDROP_S_CANCEL) return;
  if (FAILED(hr)) {
    ShowError(hr);
    return;
  }
  CZWaitCursor wait;
  hr = hr == DRAGDROP_S_DROP && effect == DROPEFFECT_MOVE ? DeleteMoved(dragged) : S_OK;
  if (diagram && SUCCEEDED(hr)) {
    hr = diagram->Flush();
  } else if (diagram) {
    // The deletion's error is the one shown, not what the abort leaves behind.
    ComPtr<IErrorInfo> info;
    GetErrorInfo(0, info.Out());
    diagram->Abort();
    SetErrorInfo(0, info.Get());
  }
  if (FAILED(hr)) ShowError(hr);
}

// ---- The drop target's shared part.

HRESULT CZDiagramView::DragEnter(IDataObject* data, DWORD keys, POINTL, DWORD* effect) {
  if (!effect) return E_POINTER;
  *effect = DROPEFFECT_NONE;
  ComPtr<IZViewDiagram> view;
  if (!data || FAILED(data->QueryInterface(IidOf<IZViewDiagram>(), view.OutVoid())) || !view) return S_OK;
  ComPtr<IUnknown> identity;
  data->QueryInterface(IidOf<IUnknown>(), identity.OutVoid());
  if (identity.Get() == ViewIdentity()) {
    *effect = (keys & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
  } else {
    *effect = (keys & MK_SHIFT) ? DROPEFFECT_MOVE : DROPEFFECT_COPY;
  }
  return S_OK;
}

HRESULT CZDiagramView::DragOver(DWORD, POINTL, DWORD* effect) {
  if (!effect) return E_POINTER;
  *effect = DROPEFFECT_NONE;
  return S_OK;
}

HRESULT CZDiagramView::DragLeave() {
  ClearHotObject();
  return S_OK;
}

HRESULT CZDiagramView::Drop(IDataObject*, DWORD, POINTL, DWORD* effect) {
  ClearHotObject();
  if (!effect) return E_POINTER;
  *effect = DROPEFFECT_NONE;
  return S_OK;
}

HRESULT CZDiagramView::CheckDropAllowed(DWORD* effect) {
  if (!effect) return E_POINTER;
  if (!IsViewReadOnly()) return S_OK;
  *effect = DROPEFFECT_NONE;
  return S_FALSE;
}

}  // namespace zelvo::zctldgm

// The hierarchical view: a diagram's tree as an outline (small style) or a top-down tree, the
// collapsed state of its nodes with the three tree commands, and drops that reorder, insert or
// move objects beside a drop mark or under an object.

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "common/shared/zshared.h"
#include "interfaces/zxmldgm/zdgm_node.h"
#include "platform/ui/drag_drop.h"
#include "viewcontrols/src/view_control.h"
#include "viewcontrols/src/view_controls.h"

namespace zelvo::zctldgm {

namespace {

// The flags of the objects the arrangement inserts, by view style (small, large, shape).
constexpr LONG kSmallObjectFlags = 0x2814603A;
constexpr LONG kLargeObjectFlags = 0x2020023A;
constexpr LONG kShapeObjectFlags = 0x0E40023A;

// Hit-test mask of objects and drop marks that take drops, the layers searched, and the flag
// of a mark that stands before its object.
constexpr LONG kHitDropTarget = 0x10;
constexpr LONG kLayerObjects = 1;
constexpr LONG kLayerDropMarks = 4;
constexpr LONG kMarkBefore = 0x10000000;
// SetHotObject's mode for the object or mark under a drag.
constexpr LONG kHotDropTarget = 0x1000;

// The errors the tree commands raise: no diagram attached, and a read-only view.
constexpr HRESULT kErrorNoDiagram = static_cast<HRESULT>(0xC0400038u);
constexpr HRESULT kErrorReadOnly = static_cast<HRESULT>(0xC040003Au);

// The deepest a walk goes into a diagram's tree; the hierarchical diagrams build no deeper.
// Deeper levels of a document that nests further are not shown.
constexpr size_t kMaxTreeDepth = 1024;

LONG ObjectFlagsFor(LONG style) {
  if (style == ZVIEWSTYLE_SMALL) return kSmallObjectFlags;
  if (style == ZVIEWSTYLE_LARGE) return kLargeObjectFlags;
  return kShapeObjectFlags;
}

bool IsHidden(const CZDiagramView& view, IZDgmObject* node) {
  SHORT level = 0;
  node->get_HiddenLevel(&level);
  return view.hidden_level() < level;
}

// The most rows a node's size may add to its own: the counters of a walk stay well inside 32
// bits whatever a document says.
constexpr LONG kMaxExtraRows = 0xFFFF;

// The rows a node takes besides its own: its size's CY, 0 without one (or below 0).
LONG ExtraRows(IZDgmObject* node) {
  ComPtr<IZSize> size;
  LONG cy = 0;
  if (FAILED(node->QueryInterface(IidOf<IZSize>(), size.OutVoid())) || !size || FAILED(size->get_CY(&cy)))
    return 0;
  return std::clamp<LONG>(cy, 0, kMaxExtraRows);
}

RECT RectOf(IZGraphicObject* object) {
  RECT rect{};
  object->GetRect(&rect);
  return rect;
}

ComPtr<IZDgmObjects> CollapsedSet(CZDiagramView& view) {
  ComPtr<IZDgmObjects> collapsed;
  if (view.frame()) view.frame()->QueryInterface(IidOf<IZDgmObjects>(), collapsed.OutVoid());
  return collapsed;
}

HRESULT Raise(HRESULT code) {
  CreateZError(ZGetThisModule(), code, nullptr, S_OK);
  return code;
}

// A walk over a diagram's tree that passes every object once: a document read with links can
// hand the same object out in two places, or under itself.
class OncePerObject {
 public:
  /// False when the object was met before.
  bool First(IZDgmObject* object) { return seen_.insert(object).second; }

 private:
  std::unordered_set<IZDgmObject*> seen_;
};

// ---- The arrangement.

struct PlacedNode {
  ComPtr<IZGraphicObject> graphic;
  ComPtr<IZDgmObject> node;
  LONG extra_rows;
};

// Moves every parent of the tree's objects to the middle between its first and its last
// child's left edges (over its only child's), children before their parents.
void CentreParents(IZGraphicTree* tree) {
  ComPtr<IZGraphicObjects> roots;
  LONG root_count = 0;
  if (FAILED(tree->get_Roots(roots.Out())) || !roots || FAILED(roots->get_Count(&root_count))) return;
  std::vector<ComPtr<IZGraphicObject>> stack;
  for (LONG r = 0; r < root_count; ++r) {
    ComPtr<IZGraphicObject> object;
    if (roots->Item(r, object.Out()) != S_OK) continue;
    stack.clear();
    while (object || !stack.empty()) {
      if (object && stack.size() < kMaxTreeDepth) {
        ComPtr<IZGraphicObject> child;
        tree->GetFirstChild(object.Get(), child.Out());
        stack.push_back(std::move(object));
        object = std::move(child);
        continue;
      }
      object.Reset();
      ComPtr<IZGraphicObject> left = std::move(stack.back());
      stack.pop_back();
      ComPtr<IZGraphicObject> next;
      tree->GetNextSibling(left.Get(), next.Out());
      // Inside the root's walk the parent is the object below on the stack; the root's own
      // siblings are walked from the roots' list.
      if (stack.empty()) break;
      if (!next) {
        IZGraphicObject* parent = stack.back().Get();
        ComPtr<IZGraphicObject> first;
        if (tree->GetFirstChild(parent, first.Out()) == S_OK && first) {
          const RECT first_rect = RectOf(first.Get());
          const RECT last_rect = RectOf(left.Get());
          // Halfway in 64 bits: the difference of two far edges need not fit in 32.
          const int64_t x = first.Get() == left.Get()
                                ? first_rect.left
                                : first_rect.left + (int64_t{last_rect.left} - first_rect.left) / 2;
          RECT moved = RectOf(parent);
          moved.left = static_cast<LONG>(x);
          parent->SetRect(&moved);
        }
      }
      object = std::move(next);
    }
  }
}

HRESULT ArrangeHierarchical(CZDiagramView& view, HDC dc) {
  IZFrame* frame = view.frame();
  if (!frame || !view.diagram()) return E_UNEXPECTED;
  frame->MeasureCells(dc);
  LONG style = ZVIEWSTYLE_SHAPE;
  frame->get_Style(&style);
  ComPtr<IZGrid> grid;
  HRESULT hr = frame->QueryInterface(IidOf<IZGrid>(), grid.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZDgmObject> root;
  hr = view.diagram()->get_Root(root.Out());
  if (FAILED(hr)) return hr;
  // The stored collapsed state is read once, at the first arrangement of the view.
  if (view.HasOption(kOptionLoadCollapsed)) (void)LoadCollapsed(view, /*rearrange=*/false);
  ComPtr<IZGraphicTree> tree;
  hr = frame->QueryInterface(IidOf<IZGraphicTree>(), tree.OutVoid());
  if (FAILED(hr)) return hr;

  const bool outline = style == ZVIEWSTYLE_SMALL;
  grid->put_VerticalLines(outline ? VARIANT_FALSE : VARIANT_TRUE);
  const LONG flags = ObjectFlagsFor(style);
  const VARIANT_BOOL icons = view.HasOption(kOptionIcons) ? VARIANT_TRUE : VARIANT_FALSE;
  LONG column = outline ? 1 : 0, row = 0;
  LONG largest_column = 0, largest_row = 0;
  LONG outline_width = 0;
  OncePerObject once;
  std::vector<PlacedNode> stack;
  ComPtr<IZDgmObject> node = root;
  while (node || !stack.empty()) {
    if (node) {
      if (!once.First(node.Get()) || stack.size() >= kMaxTreeDepth) {
        // An object met again, or too deep: the rest of its list was or will not be shown.
        node.Reset();
        continue;
      }
      ComPtr<IZGraphicObject> placed;
      if (IsHidden(view, node.Get()) ||
          FAILED(frame->InsertObject(dc, style, column, row, node.Get(), icons, flags, placed.Out())) ||
          !placed) {
        // Not shown, nor anything below it.
        ComPtr<IZDgmObject> next;
        view.GetNextVisibleSibling(node.Get(), next.Out());
        node = std::move(next);
        continue;
      }
      const LONG extra = ExtraRows(node.Get());
      tree->AddChild(stack.empty() ? nullptr : stack.back().graphic.Get(), placed.Get());
      if (outline) {
        outline_width = std::max(outline_width, RectOf(placed.Get()).right);
        row += 1;
        column += extra + 1;
      } else {
        row += extra + 1;
      }
      largest_column = std::max(largest_column, column);
      largest_row = std::max(largest_row, row);
      ComPtr<IZDgmObject> child;
      view.GetFirstVisibleChild(node.Get(), child.Out());
      stack.push_back(PlacedNode{std::move(placed), std::move(node), extra});
      node = std::move(child);
      continue;
    }
    const PlacedNode left = std::move(stack.back());
    stack.pop_back();
    ComPtr<IZDgmObject> next;
    view.GetNextVisibleSibling(left.node.Get(), next.Out());
    const LONG rows = left.extra_rows + 1;
    if (outline) {
      column -= rows;
    } else {
      row -= rows;
      if (next) column += 1;
    }
    node = std::move(next);
  }

  if (!outline) CentreParents(tree.Get());
  ComPtr<IZCellSize> cells;
  SIZE cell{};
  if (SUCCEEDED(grid->QueryInterface(IidOf<IZCellSize>(), cells.OutVoid()))) cells->get_CellSize(&cell);
  const LONG height = SaturatedLong(static_cast<double>(cell.cy) * largest_row);
  const LONG width =
      outline ? outline_width : SaturatedLong((static_cast<double>(largest_column) + 1) * cell.cx);
  view.SetDiagramSize(width, height);
  return S_OK;
}

// ---- The collapsed state.

// The first child of node that the view's HiddenLevel lets show, whether node is collapsed in
// the view or not; null at the end.
ComPtr<IZDgmObject> FirstShownChild(CZDiagramView& view, IZDgmObject* node) {
  ComPtr<IZDgmBrowser> browser;
  ComPtr<IZDgmObject> child;
  if (FAILED(node->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid())) || !browser ||
      browser->get_FirstChild(child.Out()) != S_OK || !child)
    return nullptr;
  if (!IsHidden(view, child.Get())) return child;
  ComPtr<IZDgmObject> next;
  view.GetNextVisibleSibling(child.Get(), next.Out());
  return next;
}

// Calls visit(node, info) for every node of the tree under root that HiddenLevel lets show and
// that answers IZHierarchicalInfo, depth first, collapsed or not; a hidden node is passed over
// with everything below it. Stops at the first failure of visit and returns it.
template <class Visit>
HRESULT ForEachShownNode(CZDiagramView& view, IZDgmObject* root, Visit visit) {
  OncePerObject once;
  std::vector<ComPtr<IZDgmObject>> stack;
  ComPtr<IZDgmObject> node(root);
  while (node || !stack.empty()) {
    if (node) {
      if (!once.First(node.Get()) || stack.size() >= kMaxTreeDepth) {
        node.Reset();
        continue;
      }
      if (IsHidden(view, node.Get())) {
        ComPtr<IZDgmObject> next;
        view.GetNextVisibleSibling(node.Get(), next.Out());
        node = std::move(next);
        continue;
      }
      ComPtr<IZHierarchicalInfo> info;
      if (SUCCEEDED(node->QueryInterface(IidOf<IZHierarchicalInfo>(), info.OutVoid())) && info) {
        HRESULT hr = visit(node.Get(), info.Get());
        if (FAILED(hr)) return hr;
      }
      ComPtr<IZDgmObject> child = FirstShownChild(view, node.Get());
      stack.push_back(std::move(node));
      node = std::move(child);
      continue;
    }
    ComPtr<IZDgmObject> left = std::move(stack.back());
    stack.pop_back();
    view.GetNextVisibleSibling(left.Get(), node.Out());
  }
  return S_OK;
}

// Whether the node's stored Collapsed reads as true; false for a node without the answer.
bool StoredCollapsed(IZHierarchicalInfo* info) {
  VARIANT_BOOL collapsed = VARIANT_FALSE;
  return SUCCEEDED(info->get_Collapsed(&collapsed)) && collapsed != VARIANT_FALSE;
}

bool InSet(IZDgmObjects* set, IZDgmObject* node) {
  VARIANT_BOOL exists = VARIANT_FALSE;
  return set->Exist(node, &exists) == S_OK && exists != VARIANT_FALSE;
}

// What both collapsed-state commands start from: the view's collapsed set and the diagram's
// root (none for an empty diagram).
HRESULT CollapsedSetAndRoot(CZDiagramView& view, ComPtr<IZDgmObjects>* set, ComPtr<IZDgmObject>* root) {
  if (!view.diagram()) return Raise(kErrorNoDiagram);
  *set = CollapsedSet(view);
  if (!*set) return E_UNEXPECTED;
  HRESULT hr = view.diagram()->get_Root(root->Out());
  return FAILED(hr) ? hr : S_OK;
}

HRESULT ExpandAll(CZDiagramView& view) {
  ComPtr<IZDgmObjects> collapsed = CollapsedSet(view);
  if (!collapsed) return E_UNEXPECTED;
  HRESULT hr = collapsed->Clear();
  if (FAILED(hr)) return hr;
  return view.RequestArrange();
}


// Writes the view's collapsed set into the nodes that store otherwise, then sends the changes;
// a write that fails takes back what was written before it.
HRESULT SaveCollapsed(CZDiagramView& view) {
  ComPtr<IZDgmObjects> collapsed;
  ComPtr<IZDgmObject> root;
  HRESULT hr = CollapsedSetAndRoot(view, &collapsed, &root);
  if (FAILED(hr)) return hr;
  // The stored state belongs to the diagram: a view that must not change it writes nothing.
  if (view.IsViewReadOnly()) return Raise(kErrorReadOnly);
  ComPtr<IZDiagram> diagram(view.diagram());
  hr = ForEachShownNode(view, root.Get(), [&](IZDgmObject* node, IZHierarchicalInfo* info) {
    const bool member = InSet(collapsed.Get(), node);
    if (member == StoredCollapsed(info)) return S_OK;
    return info->put_Collapsed(member ? VARIANT_TRUE : VARIANT_FALSE);
  });
  if (FAILED(hr)) {
    // The write's error is the one the caller sees, not what the abort leaves behind.
    ComPtr<IErrorInfo> error;
    GetErrorInfo(0, error.Out());
    diagram->Abort();
    SetErrorInfo(0, error.Get());
    return hr;
  }
  return diagram->Flush();
}

// ---- The drop.

// The identifier text of the object's first parent; false when it has none or no identifier.
bool FirstParentId(CZDiagramView& view, IZDgmObject* object, Bstr* id) {
  ComPtr<IZDgmObject> parent;
  if (view.GetFirstParent(object, parent.Out()) != S_OK || !parent) return false;
  return SUCCEEDED(parent->get_Id(id->Out())) && id->Get();
}

// Whether every object of the selection has a first parent with the identifier id.
bool AllSiblingsOf(CZDiagramView& view, IZDgmObjects* selection, const Bstr& id) {
  LONG count = 0;
  if (FAILED(selection->get_Count(&count))) return false;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZDgmObject> object;
    Bstr other;
    if (selection->get_Item(i, object.Out()) != S_OK || !object ||
        !FirstParentId(view, object.Get(), &other) || other.View() != id.View())
      return false;
  }
  return true;
}

struct HierarchicalTraits {
  static constexpr CLSID kClassId = CLSID_ZViewDgmHierarchical;
  static constexpr CLSID kFrameClassId = CLSID_ZFrameHierarchical;
  static constexpr bool kObjectPage = true;
  static constexpr DWORD kHelpContext = 0;
  static const ViewHandlers& Handlers() {
    static const ViewHandlers handlers = [] {
      ViewHandlers h = HandlersWithModes<TargetModes{3, 3}>();
      h.arrange_objects = &ArrangeHierarchical;
      return h;
    }();
    return handlers;
  }
  static HRESULT Construct(CZDiagramView&) { return S_OK; }
  static HRESULT Command(CZDiagramView& view, ZViewCommand command) { return TreeCommand(view, command); }
  static HRESULT DragOver(CZDiagramView& view, DWORD keys, POINTL point, DWORD* effect) {
    return TreeDragOver(view, keys, point, effect);
  }
  static HRESULT Drop(CZDiagramView& view, IDataObject* data, DWORD keys, POINTL point, DWORD* effect);
};

// Objects dragged from a view: onto a drop mark between siblings of their own parent in this
// view they are sorted there; otherwise they are copied (or with Shift moved) under the mark's
// parent beside the mark's object, or under the object dropped on. A move is reported as a
// copy, so that the source deletes nothing itself.
HRESULT HierarchicalTraits::Drop(CZDiagramView& view, IDataObject* data, DWORD keys, POINTL point,
                                 DWORD* effect) {
  view.ClearHotObject();
  *effect = DROPEFFECT_COPY;
  ComPtr<IZViewDiagram> source;
  ComPtr<IZDgmObjects> selection;
  HRESULT hr = DroppedSelection(data, &source, &selection);
  if (FAILED(hr)) return hr;

  const POINT logical = view.ScreenToLogical(point);
  ComPtr<IZDgmObject> target;
  VARIANT_BOOL where = VARIANT_FALSE;
  if (ComPtr<IZGraphicObject> mark = view.HitTest(kLayerDropMarks, logical, kHitDropTarget)) {
    mark->get_DgmObject(target.Out());
    LONG flags = 0;
    mark->get_Flags(&flags);
    where = (flags & kMarkBefore) ? VARIANT_TRUE : VARIANT_FALSE;
  }

  ComPtr<IUnknown> source_identity, own_identity;
  data->QueryInterface(IidOf<IUnknown>(), source_identity.OutVoid());
  static_cast<IZViewDiagram*>(&view)->QueryInterface(IidOf<IUnknown>(), own_identity.OutVoid());
  if (target && source_identity && source_identity.Get() == own_identity.Get()) {
    ComPtr<IZDgmNode> node;
    Bstr parent_id;
    if (SUCCEEDED(target->QueryInterface(IidOf<IZDgmNode>(), node.OutVoid())) && node &&
        FirstParentId(view, target.Get(), &parent_id) && AllSiblingsOf(view, selection.Get(), parent_id)) {
      hr = node->SortObjects(selection.Get(), where);
      if (hr != S_OK) *effect = DROPEFFECT_NONE;
      return hr;
    }
  }

  ComPtr<IZDgmObject> receiver;
  ComPtr<IZDgmObject> position;
  if (target) {
    hr = view.GetFirstParent(target.Get(), receiver.Out());
    position = target;
  } else if (ComPtr<IZGraphicObject> hit = view.HitTest(kLayerObjects, logical, kHitDropTarget)) {
    hr = hit->get_DgmObject(receiver.Out());
    where = VARIANT_FALSE;
  } else {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  ComPtr<IZDgmNode> node;
  if (receiver) hr = receiver->QueryInterface(IidOf<IZDgmNode>(), node.OutVoid());
  if (!receiver || !node) {
    *effect = DROPEFFECT_NONE;
    return FAILED(hr) ? hr : S_OK;
  }
  if (keys & MK_SHIFT) return node->MoveObjects(selection.Get(), position.Get(), where);
  return node->InsertObjects(selection.Get(), position.Get(), where);
}

}  // namespace

HRESULT LoadCollapsed(CZDiagramView& view, bool rearrange) {
  ComPtr<IZDgmObjects> collapsed;
  ComPtr<IZDgmObject> root;
  HRESULT hr = CollapsedSetAndRoot(view, &collapsed, &root);
  if (FAILED(hr)) return hr;
  hr = collapsed->Clear();
  if (FAILED(hr)) return hr;
  hr = ForEachShownNode(view, root.Get(), [&](IZDgmObject* node, IZHierarchicalInfo* info) {
    return StoredCollapsed(info) ? collapsed->Add(node) : S_OK;
  });
  if (FAILED(hr)) return hr;
  return rearrange ? view.RequestArrange() : S_OK;
}

HRESULT TreeCommand(CZDiagramView& view, ZViewCommand command) {
  switch (command) {
    case zlvCmdExpandAll:
      return ExpandAll(view);
    case zlvCmdCollapsedLoad:
      return LoadCollapsed(view, /*rearrange=*/true);
    case zlvCmdCollapsedSave:
      return SaveCollapsed(view);
    default:
      return view.CZDiagramView::Command(command);
  }
}

HRESULT TreeDragOver(CZDiagramView& view, DWORD keys, POINTL point, DWORD* effect) {
  if (!effect) return E_POINTER;
  *effect = DROPEFFECT_NONE;
  view.DragScroll(point);
  if (view.IsViewReadOnly()) return S_FALSE;
  const POINT logical = view.ScreenToLogical(point);
  ComPtr<IZGraphicObject> hit = view.HitTest(kLayerDropMarks, logical, kHitDropTarget);
  if (!hit) hit = view.HitTest(kLayerObjects, logical, kHitDropTarget);
  if (!hit) {
    view.ClearHotObject();
    return S_OK;
  }
  view.SetHotObject(hit.Get(), kHotDropTarget);
  *effect = EffectOfKeys(keys, kCopyingKeyEffects);
  return S_OK;
}

HRESULT CreateViewDgmHierarchical(IUnknown* outer, REFIID riid, void** out) {
  return CZViewControl<HierarchicalTraits>::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zctldgm

// The activity view: an activity as a structured text of nested lists of paragraphs, invoked
// objects and flows, framed by the lists of the flows that enter and leave the activity.

#include <unordered_set>
#include <vector>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "interfaces/zxmldgm/zdgm_node.h"
#include "platform/sys/heap.h"
#include "platform/ui/drag_drop.h"
#include "platform/ui/resources.h"
#include "viewcontrols/src/view_control.h"
#include "viewcontrols/src/view_controls.h"

namespace zelvo::zctldgm {

namespace {

// The flags the items are inserted with, by style; paragraphs in the small style wrap to the
// window instead.
constexpr LONG kSmallItemFlags = 0x2814603A;
constexpr LONG kLargeItemFlags = 0x2020023A;
constexpr LONG kShapeItemFlags = 0x0E40023A;
constexpr LONG kParagraphFlags = 0x2008003A;
constexpr LONG kFlowListFlags = 0x0800000A;
constexpr LONG kHyperlinkFlag = 0x00800000;
// A list's heading: single-line text fitted to its width, without a background.
constexpr LONG kHeadingFlags = 0x20046000;
constexpr LONG kExpanderMinus = static_cast<LONG>(0x80000000u);
constexpr LONG kExpanderPlus = 0x40000000;
// A drop mark before its object, and the mask of what takes drops.
constexpr LONG kMarkBefore = 0x10000000;
constexpr LONG kDropTargetMask = 0x10;

constexpr UINT kIncomingTitle = 131;
constexpr UINT kOutgoingTitle = 132;
constexpr UINT kNewParagraphText = 32787;

/// Space without exactly one selected object; Backspace without a focus object.
constexpr HRESULT kNotOneSelected = static_cast<HRESULT>(0xC1000044u);
constexpr HRESULT kNoFocusObject = static_cast<HRESULT>(0xC0400039u);

// The most items one arrangement places: a diagram whose objects come back on themselves stops
// there instead of filling the memory.
constexpr size_t kMaxPlacedItems = 1 << 20;

enum FlowList { kIncoming = 0, kOutgoing = 1 };

/// The grid cells an object covers.
struct CellRange {
  LONG first_column = 0, first_row = 0, last_column = 0, last_row = 0;
};

CellRange CellsOf(IZGrid* grid, IZGraphicObject* object) {
  CellRange cells;
  RECT rect{};
  if (object && SUCCEEDED(object->GetRect(&rect)))
    grid->CellRangeFromRect(&rect, &cells.first_column, &cells.first_row, &cells.last_column,
                            &cells.last_row);
  return cells;
}

/// Whether the object stands beside its left neighbour: false without IZHierarchicalInfo or
/// when the read fails.
bool IsBeside(IZDgmObject* object) {
  ComPtr<IZHierarchicalInfo> info;
  if (!object || FAILED(object->QueryInterface(IidOf<IZHierarchicalInfo>(), info.OutVoid()))) return false;
  VARIANT_BOOL beside = VARIANT_FALSE;
  return SUCCEEDED(info->get_Beside(&beside)) && beside != VARIANT_FALSE;
}

/// Whether the object is a paragraph: its Multiline answers S_OK with true.
bool IsParagraph(IZDgmObject* object) {
  VARIANT_BOOL multiline = VARIANT_FALSE;
  return object->get_Multiline(&multiline) == S_OK && multiline != VARIANT_FALSE;
}

std::u16string LoadText(UINT id) {
  char16_t text[256] = {};
  const int length = LoadStringW(ZGetThisModule(), id, text, static_cast<int>(std::size(text)));
  return std::u16string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

/// Raises code (the module's error) and answers it.
HRESULT Raise(HRESULT code) {
  CreateZError(ZGetThisModule(), code, nullptr, S_OK);
  return code;
}

/// Undoes the diagram's pending changes after a failure, keeping the failure's error
/// information for the dialog that shows it.
void AbortKeepingError(IZDiagram* diagram) {
  if (!diagram) return;
  ComPtr<IErrorInfo> info;
  GetErrorInfo(0, info.Out());
  diagram->Abort();
  SetErrorInfo(0, info.Get());
}

ActivityViewState& StateOf(CZDiagramView& view) {
  ActivityViewState* state = view.TypeState<ActivityViewState>();
  // The control's construction gives every activity view its state.
  if (!state) std::abort();
  return *state;
}

// ---- The arrangement.

/// The working data of one arrangement.
struct Arrangement {
  Arrangement(CZDiagramView& v, ActivityViewState& s, HDC d) : view(v), state(s), dc(d), frame(v.frame()) {}
  CZDiagramView& view;
  ActivityViewState& state;
  HDC dc;
  IZFrame* frame;
  LONG style = ZVIEWSTYLE_SMALL;
  VARIANT_BOOL icons = VARIANT_FALSE;
  ComPtr<IZGrid> grid;
  ComPtr<IZGraphicFactory> factory;
  ComPtr<IZGraphicTree> tree;
  LONG column = 1;
  LONG row = 0;
  /// The graphic object new items are added under; null for a root of the tree.
  ComPtr<IZGraphicObject> parent;
  LONG item_flags = kShapeItemFlags;
  LONG paragraph_flags = kParagraphFlags;
  LONG flow_flags = kFlowListFlags;
  size_t placed = 0;
};

/// An invisible spacer in the cell's object rectangle, made the last child of parent; a failure
/// leaves it out.
void AddSpacer(Arrangement& a, IZGraphicObject* parent, LONG column, LONG row) {
  RECT rect{};
  ComPtr<IZGraphicObject> spacer;
  if (SUCCEEDED(a.grid->ObjectRect(column, row, &rect)) &&
      SUCCEEDED(a.factory->CreateSpacer(&rect, spacer.Out())) && spacer)
    a.tree->AddChild(parent, spacer.Get());
}

/// Places a list of the activity's flows (small style only): its heading with the list's
/// expander in column 0, and when the list is expanded its visible flows, a row each, and a
/// spacer row. A list without flows places nothing.
void PlaceFlowList(Arrangement& a, IZDgmFlows* flows, FlowList list) {
  if (a.style != ZVIEWSTYLE_SMALL) return;
  ComPtr<IZDgmObjects> items;
  HRESULT hr = list == kIncoming ? flows->get_InnerFlows(items.Out()) : flows->get_OuterFlows(items.Out());
  LONG count = 0;
  if (FAILED(hr) || !items || FAILED(items->get_Count(&count)) || count <= 0) return;
  Bstr title(LoadText(list == kIncoming ? kIncomingTitle : kOutgoingTitle));
  RECT rect{};
  ComPtr<IZGraphicObject> heading;
  if (FAILED(a.grid->ObjectRect(1, a.row, &rect)) ||
      FAILED(a.factory->CreateText(a.dc, &rect, title.Get(), nullptr, kHeadingFlags, heading.Out())) ||
      !heading)
    return;
  a.tree->AddChild(nullptr, heading.Get());
  const LONG heading_row = a.row++;
  const bool expanded = a.state.list_expanded[list];
  ComPtr<IZGraphicLink> link;
  if (SUCCEEDED(heading->QueryInterface(IidOf<IZGraphicLink>(), link.OutVoid())) && link) {
    a.state.list_expander[list] = nullptr;
    RECT cell{};
    a.grid->CellRect(0, heading_row, &cell);
    POINT centre{cell.left + (cell.right - cell.left) / 2, cell.top + (cell.bottom - cell.top) / 2};
    ComPtr<IZGraphicObject> expander;
    if (SUCCEEDED(a.factory->CreateExpander(&centre, heading.Get(), nullptr,
                                            expanded ? kExpanderMinus : kExpanderPlus, expander.Out())) &&
        expander) {
      link->putref_Link(expander.Get());
      a.state.list_expander[list] = expander;
    }
  }
  if (!expanded) return;
  const SHORT view_level = a.view.hidden_level();
  for (LONG i = 0; i < count && a.placed < kMaxPlacedItems; ++i) {
    ComPtr<IZDgmObject> flow;
    if (FAILED(items->get_Item(i, flow.Out())) || !flow) continue;
    SHORT level = 0;
    flow->get_HiddenLevel(&level);
    if (view_level < level) continue;
    ComPtr<IZGraphicObject> placed;
    if (FAILED(a.frame->InsertObject(a.dc, a.style, 1, a.row, flow.Get(), a.icons, a.flow_flags,
                                     placed.Out())) ||
        !placed)
      continue;
    ++a.placed;
    a.tree->AddChild(heading.Get(), placed.Get());
    ++a.row;
  }
  AddSpacer(a, heading.Get(), 1, a.row);
  ++a.row;
}

/// Inserts one item at the current cell under the current parent; the current row becomes the
/// last row the item covers.
HRESULT PlaceItem(Arrangement& a, IZDgmObject* node, ComPtr<IZGraphicObject>* placed) {
  const LONG flags = a.style == ZVIEWSTYLE_SMALL && IsParagraph(node) ? a.paragraph_flags : a.item_flags;
  ComPtr<IZGraphicObject> made;
  HRESULT hr = a.frame->InsertObject(a.dc, a.style, a.column, a.row, node, a.icons, flags, made.Out());
  if (FAILED(hr)) return hr;
  if (!made) return E_FAIL;
  hr = a.tree->AddChild(a.parent.Get(), made.Get());
  if (FAILED(hr)) return hr;
  a.row = CellsOf(a.grid.Get(), made.Get()).last_row;
  *placed = std::move(made);
  return S_OK;
}

/// One item being walked, and where its walk stands.
struct ItemWalk {
  enum Step { kPlace, kChildren, kAfterChildren, kSiblingsBelow, kDone };
  explicit ItemWalk(ComPtr<IZDgmObject> item, bool hands = false)
      : node(std::move(item)), hands_next(hands) {}
  ComPtr<IZDgmObject> node;
  /// The caller takes the next sibling still to be placed (the walk of a sibling).
  bool hands_next = false;
  Step step = kPlace;
  ComPtr<IZGraphicObject> placed;
  ComPtr<IZDgmObject> next;
};

/// Walks the items from root: each item one column right of its parent's first column, its
/// children on the rows below it one column further right and a spacer row after them, a next
/// sibling whose Beside is true on the item's last row two columns right of it (placed, with
/// its own beside followers and their children, before the item's children), the other
/// siblings below. A failing insertion ends the walk with its error. The walk keeps its own
/// stack: siblings and levels do not nest calls.
HRESULT WalkItems(Arrangement& a, IZDgmObject* root) {
  std::vector<ItemWalk> stack;
  stack.emplace_back(ComPtr<IZDgmObject>(root));
  // What the walk that ended last handed back: the next sibling still to be placed.
  ComPtr<IZDgmObject> handed;
  // A document may link an item under its own descendant: each item is placed once, and the
  // walk does not go round again through one met before.
  std::unordered_set<IZDgmObject*> met;
  while (!stack.empty()) {
    ItemWalk& walk = stack.back();
    switch (walk.step) {
      case ItemWalk::kPlace: {
        if (a.placed >= kMaxPlacedItems) return S_OK;
        if (!met.insert(walk.node.Get()).second) {
          walk.next = nullptr;
          walk.step = ItemWalk::kDone;
          break;
        }
        ++a.placed;
        HRESULT hr = PlaceItem(a, walk.node.Get(), &walk.placed);
        if (FAILED(hr)) return hr;
        a.view.GetNextVisibleSibling(walk.node.Get(), walk.next.Out());
        walk.step = ItemWalk::kChildren;
        if (walk.next && IsBeside(walk.next.Get())) {
          a.column = CellsOf(a.grid.Get(), walk.placed.Get()).last_column + 2;
          ComPtr<IZDgmObject> beside = walk.next;
          stack.emplace_back(std::move(beside), true);
        } else {
          handed = walk.next;
        }
        break;
      }
      case ItemWalk::kChildren: {
        // The beside siblings are placed: the next one below is what their walk handed back.
        walk.next = std::move(handed);
        a.column = CellsOf(a.grid.Get(), walk.placed.Get()).first_column;
        ComPtr<IZDgmObject> child;
        a.view.GetFirstVisibleChild(walk.node.Get(), child.Out());
        if (!child) {
          walk.step = ItemWalk::kSiblingsBelow;
          break;
        }
        ++a.column;
        ++a.row;
        a.parent = walk.placed;
        walk.step = ItemWalk::kAfterChildren;
        stack.emplace_back(std::move(child));
        break;
      }
      case ItemWalk::kAfterChildren:
        --a.column;
        ++a.row;
        AddSpacer(a, walk.placed.Get(), a.column, a.row);
        walk.step = ItemWalk::kSiblingsBelow;
        break;
      case ItemWalk::kSiblingsBelow: {
        walk.step = ItemWalk::kDone;
        // A beside item's followers below are its left neighbour's to place.
        if (!walk.next || (walk.hands_next && IsBeside(walk.node.Get()))) break;
        ComPtr<IZGraphicObject> parent;
        if (a.tree->GetParent(walk.placed.Get(), parent.Out()) != S_OK) parent.Reset();
        a.parent = parent;
        a.column = parent ? CellsOf(a.grid.Get(), parent.Get()).first_column + 1 : 1;
        ++a.row;
        ComPtr<IZDgmObject> below = walk.next;
        stack.emplace_back(std::move(below), true);
        break;
      }
      case ItemWalk::kDone:
        handed = walk.hands_next ? std::move(walk.next) : nullptr;
        stack.pop_back();
        break;
    }
  }
  return S_OK;
}

HRESULT ArrangeActivity(CZDiagramView& view, HDC dc) {
  ActivityViewState& state = StateOf(view);
  // The frame was emptied: an expander of an earlier arrangement must not be hit any more.
  state.list_expander[kIncoming] = nullptr;
  state.list_expander[kOutgoing] = nullptr;
  RECT client{};
  HWND window = view.ViewWindow();
  if (!window || !GetClientRect(window, &client) || client.right <= client.left ||
      client.bottom <= client.top)
    return S_FALSE;
  Arrangement a(view, state, dc);
  HRESULT hr = a.frame->MeasureCells(dc);
  if (FAILED(hr)) return hr;
  hr = a.frame->get_Style(&a.style);
  if (FAILED(hr)) return hr;
  hr = a.frame->QueryInterface(IidOf<IZGrid>(), a.grid.OutVoid());
  if (FAILED(hr)) return hr;
  hr = a.frame->QueryInterface(IidOf<IZGraphicFactory>(), a.factory.OutVoid());
  if (FAILED(hr)) return hr;
  // The lists' headings are roots of the tree as much as the activity's items.
  hr = a.frame->QueryInterface(IidOf<IZGraphicTree>(), a.tree.OutVoid());
  if (FAILED(hr)) return hr;
  if (view.HasOption(kOptionLoadCollapsed)) (void)LoadCollapsed(view, /*rearrange=*/false);

  a.icons = view.HasOption(kOptionIcons) ? VARIANT_TRUE : VARIANT_FALSE;
  a.grid->put_VerticalLines(a.style == ZVIEWSTYLE_SMALL ? VARIANT_FALSE : VARIANT_TRUE);
  a.item_flags = a.style == ZVIEWSTYLE_SMALL   ? kSmallItemFlags
                 : a.style == ZVIEWSTYLE_LARGE ? kLargeItemFlags
                                               : kShapeItemFlags;
  if (view.HasOption(kOptionHypertext)) {
    a.item_flags |= kHyperlinkFlag;
    a.flow_flags |= kHyperlinkFlag;
  }

  // A diagram without a root places nothing; a failing one places nothing either, not even
  // the flow lists, and the arrangement answers its failure.
  ComPtr<IZDgmObject> root;
  HRESULT result = view.diagram()->get_Root(root.Out());
  if (SUCCEEDED(result)) result = S_OK;
  if (root && SUCCEEDED(result)) {
    ComPtr<IZDgmFlows> flows;
    if (!view.IsViewReadOnly()) root->QueryInterface(IidOf<IZDgmFlows>(), flows.OutVoid());
    if (flows) PlaceFlowList(a, flows.Get(), kIncoming);
    a.parent = nullptr;
    result = WalkItems(a, root.Get());
    if (flows) {
      ++a.row;
      PlaceFlowList(a, flows.Get(), kOutgoing);
    }
  }

  SIZE cell{}, extent{};
  ComPtr<IZCellSize> cells;
  if (SUCCEEDED(a.grid->QueryInterface(IidOf<IZCellSize>(), cells.OutVoid()))) cells->get_CellSize(&cell);
  a.frame->GetExtent(&extent);
  view.SetDiagramSize(extent.cx, SaturatedLong(static_cast<double>(cell.cy) * a.row));
  return result;
}

// ---- The window's messages.

/// Whether the point hits the list expander (null: nothing to hit).
bool HitsExpander(IZGraphicObject* expander, POINT point) {
  ComPtr<IZHitTest> hit_test;
  if (!expander || FAILED(expander->QueryInterface(IidOf<IZHitTest>(), hit_test.OutVoid()))) return false;
  ComPtr<IZGraphicObject> hit;
  return hit_test->HitTest(&point, -1, hit.Out()) == S_OK;
}

LRESULT OnActivityLButtonDown(CZDiagramView& view, UINT message, WPARAM wparam, LPARAM lparam,
                              BOOL& handled) {
  if (view.HasOption(kOptionArrangePending)) return 0;
  // A box that refuses its name keeps the keyboard, and the press does nothing more.
  if (!view.EndInPlaceEdit()) return 0;
  const POINT point = view.ToLogical(lparam);
  ActivityViewState& state = StateOf(view);
  for (FlowList list : {kIncoming, kOutgoing}) {
    if (!HitsExpander(state.list_expander[list].Get(), point)) continue;
    state.list_expanded[list] = !state.list_expanded[list];
    view.RequestArrange();
    return 0;
  }
  return CZDiagramView::OnLButtonDown(view, message, wparam, lparam, handled);
}

/// The diagram object of the one selected object; 0xC1000044 (raised) unless exactly one is
/// selected.
HRESULT SingleSelected(CZDiagramView& view, ComPtr<IZDgmObject>* object) {
  ComPtr<IZGraphicObjects> selection;
  HRESULT hr = view.frame()->get_Selection(selection.Out());
  if (FAILED(hr)) return hr;
  LONG count = 0;
  hr = selection->get_Count(&count);
  if (FAILED(hr)) return hr;
  if (count != 1) return Raise(kNotOneSelected);
  ComPtr<IZGraphicObject> selected;
  hr = selection->Item(0, selected.Out());
  if (FAILED(hr)) return hr;
  if (!selected) return E_FAIL;
  hr = selected->get_DgmObject(object->Out());
  if (FAILED(hr)) return hr;
  return *object ? S_OK : E_FAIL;
}

/// A new paragraph "Nuevo comando/texto" under the one selected object, sent to the server;
/// S_FALSE when it was made.
HRESULT NewParagraph(CZDiagramView& view) {
  const std::u16string text = LoadText(kNewParagraphText);
  const auto bytes = static_cast<uint32_t>(text.size() * sizeof(char16_t));
  HANDLE heap = GetProcessHeap();
  PZPERSIST record = ZPersistAlloc(heap, bytes, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  if (!record) return E_OUTOFMEMORY;
  ZPersistSetName(record, text.data(), bytes);
  record->Mask = ZMASK_NAME;
  ComPtr<IZDgmObject> selected;
  HRESULT hr = SingleSelected(view, &selected);
  if (SUCCEEDED(hr)) {
    ComPtr<IZDgmNode> node;
    hr = selected->QueryInterface(IidOf<IZDgmNode>(), node.OutVoid());
    if (SUCCEEDED(hr)) hr = node->CreateObject(record, nullptr, 0);
  }
  if (FAILED(hr)) {
    AbortKeepingError(view.diagram());
  } else {
    hr = view.diagram()->Flush();
  }
  if (SUCCEEDED(hr)) {
    view.EndInPlaceEdit();
    hr = S_FALSE;
  }
  ZPersistFree(heap, record);
  return hr;
}

LRESULT OnActivityChar(CZDiagramView& view, UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  // A view that must not change its diagram makes no paragraph.
  if (wparam == 0x20 && !view.IsViewReadOnly()) {
    HRESULT hr = NewParagraph(view);
    if (FAILED(hr)) view.ShowError(hr);
  }
  return BaseViewHandlers().on_char(view, message, wparam, lparam, handled);
}

/// Turns the focus object's Beside over and sends it to the server; 0xC0400039 (raised)
/// without a focus object.
HRESULT ToggleBeside(CZDiagramView& view) {
  IZGraphicObject* focus = view.focus_object();
  if (!focus) return Raise(kNoFocusObject);
  ComPtr<IZDgmObject> object;
  ComPtr<IZHierarchicalInfo> info;
  if (FAILED(focus->get_DgmObject(object.Out())) || !object ||
      FAILED(object->QueryInterface(IidOf<IZHierarchicalInfo>(), info.OutVoid())))
    return S_OK;
  VARIANT_BOOL beside = VARIANT_FALSE;
  const bool was_beside = SUCCEEDED(info->get_Beside(&beside)) && beside == VARIANT_TRUE;
  HRESULT hr = info->put_Beside(was_beside ? VARIANT_FALSE : VARIANT_TRUE);
  if (FAILED(hr)) {
    AbortKeepingError(view.diagram());
    return hr;
  }
  return view.diagram()->Flush();
}

/// The caret of the view's window right of object, as high as it is.
void ShowCaretBeside(CZDiagramView& view, IZGraphicObject* object) {
  HWND window = view.ViewWindow();
  RECT rect{};
  if (!window || FAILED(object->GetRect(&rect))) return;
  POINT corners[2] = {{rect.right + 5, rect.top}, {rect.right + 5, rect.bottom}};
  {
    CZViewDC dc(view);
    if (dc.dc()) LPtoDP(dc.dc(), corners, 2);
  }
  CreateCaret(window, nullptr, 0, corners[1].y - corners[0].y);
  SetCaretPos(corners[0].x, corners[0].y);
  ShowCaret(window);
}

/// Moves the focus object to the tree's previous or next object when that one is not
/// selected: the selection is emptied, the caret shows beside the new focus object and
/// ChangeSelection fires.
void MoveFocus(CZDiagramView& view, bool down) {
  ComPtr<IZGraphicObject> focus(view.focus_object());
  ComPtr<IZGraphicTree> tree;
  if (!focus || FAILED(view.frame()->QueryInterface(IidOf<IZGraphicTree>(), tree.OutVoid()))) return;
  ComPtr<IZGraphicObject> found;
  const HRESULT hr =
      down ? tree->GetNext(focus.Get(), found.Out()) : tree->GetPrevious(focus.Get(), found.Out());
  VARIANT_BOOL selected = VARIANT_FALSE;
  if (hr != S_OK || !found || found->get_Selected(&selected) != S_FALSE) return;
  if (ComPtr<IZGraphicObjects> objects = view.FrameObjects()) objects->UnselectAll();
  view.SetFocusObject(found.Get());
  ShowCaretBeside(view, found.Get());
  if (HWND window = view.ViewWindow()) InvalidateRect(window, nullptr, FALSE);
  LONG status = zlvEventStatusOK;
  view.Fire_ChangeSelection(&status);
}

LRESULT OnActivityKeyDown(CZDiagramView& view, UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  switch (wparam) {
    case VK_BACK:
      // A view that must not change its diagram writes no Beside.
      if (!view.IsViewReadOnly()) {
        HRESULT hr = ToggleBeside(view);
        if (FAILED(hr)) view.ShowError(hr);
      }
      break;
    case VK_UP:
    case VK_DOWN:
      MoveFocus(view, wparam == VK_DOWN);
      break;
    default:
      break;
  }
  return CZDiagramView::OnKeyDown(view, message, wparam, lparam, handled);
}

LRESULT OnActivitySize(CZDiagramView& view, UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  // Paragraphs wrap to the window in the small style: a new width places them anew.
  LONG style = 0;
  if (view.ViewWindow() && SUCCEEDED(view.frame()->get_Style(&style)) && style == ZVIEWSTYLE_SMALL) {
    view.RequestArrange();
    return 0;
  }
  return CZDiagramView::OnSize(view, message, wparam, lparam, handled);
}

// ---- The drop.

/// The text of the object's first parent's Id; empty when there is none.
std::u16string FirstParentId(CZDiagramView& view, IZDgmObject* object) {
  ComPtr<IZDgmObject> parent;
  Bstr id;
  if (view.GetFirstParent(object, parent.Out()) != S_OK || FAILED(parent->get_Id(id.Out())) || !id) return {};
  return std::u16string(id.View());
}

/// Whether every object of the selection has a first parent whose Id is id.
bool AllUnderParent(CZDiagramView& view, IZDgmObjects* selection, const std::u16string& id) {
  LONG count = 0;
  if (FAILED(selection->get_Count(&count))) return false;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZDgmObject> object;
    if (FAILED(selection->get_Item(i, object.Out())) || !object) return false;
    if (FirstParentId(view, object.Get()) != id) return false;
  }
  return true;
}

HRESULT ActivityDrop(CZDiagramView& view, IDataObject* data, DWORD keys, POINTL point, DWORD* effect) {
  view.ClearHotObject();
  *effect = DROPEFFECT_COPY;
  ComPtr<IZViewDiagram> source;
  HRESULT hr = data ? data->QueryInterface(IidOf<IZViewDiagram>(), source.OutVoid()) : E_INVALIDARG;
  if (FAILED(hr)) {
    // Only objects dragged from a view are taken; nothing was copied.
    *effect = DROPEFFECT_NONE;
    return hr;
  }
  ComPtr<IZDgmObjects> selection;
  hr = source->get_Selection(selection.Out());
  if (FAILED(hr)) return hr;
  if (!selection) return E_FAIL;

  const POINT logical = view.ScreenToLogical(point);
  ComPtr<IZDgmObject> target;
  LONG where = VARIANT_FALSE;
  if (ComPtr<IZGraphicObject> mark = view.HitTest(ZLAYER_DROPMARKS, logical, kDropTargetMask)) {
    if (FAILED(mark->get_DgmObject(target.Out()))) target.Reset();
    if (target) {
      ComPtr<IZDgmObject> previous, next;
      view.GetPrevVisibleSibling(target.Get(), previous.Out());
      view.GetNextVisibleSibling(target.Get(), next.Out());
      LONG flags = 0;
      mark->get_Flags(&flags);
      // Whatever the mark says, a drop on the last of several siblings goes after it.
      if (!(previous && !next) && (flags & kMarkBefore)) where = VARIANT_TRUE;
    }
  }

  // Objects of this very view dropped beside a sibling of theirs are reordered.
  ComPtr<IUnknown> identity, own_identity;
  data->QueryInterface(IidOf<IUnknown>(), identity.OutVoid());
  static_cast<IZViewDiagram&>(view).QueryInterface(IidOf<IUnknown>(), own_identity.OutVoid());
  ComPtr<IZDgmNode> target_node;
  if (target && identity && identity.Get() == own_identity.Get() &&
      SUCCEEDED(target->QueryInterface(IidOf<IZDgmNode>(), target_node.OutVoid()))) {
    const std::u16string parent_id = FirstParentId(view, target.Get());
    if (!parent_id.empty() && AllUnderParent(view, selection.Get(), parent_id)) {
      return target_node->SortObjects(selection.Get(), where);
    }
  }

  ComPtr<IZDgmObject> receiving;
  if (target) {
    view.GetFirstParent(target.Get(), receiving.Out());
  } else if (ComPtr<IZGraphicObject> hit = view.HitTest(ZLAYER_MAIN, logical, kDropTargetMask)) {
    hit->get_DgmObject(receiving.Out());
  } else {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  if (!receiving) {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  ComPtr<IZDgmNode> node;
  hr = receiving->QueryInterface(IidOf<IZDgmNode>(), node.OutVoid());
  if (FAILED(hr)) return hr;
  if (keys & MK_SHIFT) {
    hr = node->MoveObjects(selection.Get(), target.Get(), where);
    // The objects moved already: the source must not delete them too.
    *effect = DROPEFFECT_COPY;
    return hr;
  }
  return node->InsertObjects(selection.Get(), target.Get(), where);
}

struct ActivityTraits {
  static constexpr CLSID kClassId = CLSID_ZViewDgmActivity;
  static constexpr CLSID kFrameClassId = CLSID_ZFrameActivity;
  static constexpr bool kObjectPage = true;
  static constexpr DWORD kHelpContext = 0;
  static const ViewHandlers& Handlers() {
    static const ViewHandlers handlers = [] {
      ViewHandlers h = HandlersWithModes<TargetModes{3, 3}>();
      h.arrange_objects = &ArrangeActivity;
      h.on_lbutton_down = &OnActivityLButtonDown;
      h.on_char = &OnActivityChar;
      h.on_key_down = &OnActivityKeyDown;
      h.on_size = &OnActivitySize;
      return h;
    }();
    return handlers;
  }
  static HRESULT Construct(CZDiagramView& view) {
    view.SetTypeState(std::make_unique<ActivityViewState>());
    return SetFrameStyle(view, ZVIEWSTYLE_SMALL);
  }
  /// The small style only: the large and shape styles are not offered; the tree commands are,
  /// their load and save only where the view may change its diagram.
  static HRESULT UpdateCommand(CZDiagramView& view, ZViewCommand command, LONG* state) {
    if (!state) return E_POINTER;
    switch (command) {
      case zlvCmdViewLarge:
      case zlvCmdViewShape:
        *state = 0;
        return S_OK;
      case zlvCmdExpandAll:
        *state = zlvUpdateCmdSupported | zlvUpdateCmdEnabled;
        return S_OK;
      case zlvCmdCollapsedLoad:
      case zlvCmdCollapsedSave:
        *state = view.IsViewReadOnly() ? zlvUpdateCmdSupported : zlvUpdateCmdSupported | zlvUpdateCmdEnabled;
        return S_OK;
      default:
        return view.CZDiagramView::UpdateCommand(command, state);
    }
  }
  static HRESULT Command(CZDiagramView& view, ZViewCommand command) { return TreeCommand(view, command); }
  static HRESULT DragOver(CZDiagramView& view, DWORD keys, POINTL point, DWORD* effect) {
    return TreeDragOver(view, keys, point, effect);
  }
  static HRESULT Drop(CZDiagramView& view, IDataObject* data, DWORD keys, POINTL point, DWORD* effect) {
    return ActivityDrop(view, data, keys, point, effect);
  }
};

}  // namespace

HRESULT CreateViewDgmActivity(IUnknown* outer, REFIID riid, void** out) {
  return CZViewControl<ActivityTraits>::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zctldgm

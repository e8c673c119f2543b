// The FlowChart view: nodes in grid cells and the flows between them as routed connectors.
#include "viewcontrols/src/view_flowchart.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "common/shared/zshared.h"
#include "interfaces/zcontrol/zobjects_dialog.h"
#include "interfaces/zxmldgm/zdgm_node.h"
#include "platform/ui/drag_drop.h"
#include "viewcontrols/src/view_control.h"
#include "viewcontrols/src/view_controls.h"

namespace zelvo::zctldgm {

namespace flowchart {

namespace {

bool OnLeftOrRight(Side side) {
  return side == kLeft || side == kRight;
}

LONG Scaled(LONG length, float ratio) {
  return static_cast<LONG>(static_cast<double>(length) * static_cast<double>(ratio));
}

POINT AnchorOn(Side side, POINT base, const RECT& rect, const FlowLink& link) {
  if (OnLeftOrRight(side)) return POINT{base.x, base.y + Scaled(rect.bottom - rect.top, link.vertical_ratio)};
  return POINT{base.x + Scaled(rect.right - rect.left, link.horizontal_ratio), base.y};
}

// 0x7FFFFFFF minus the value: the value's order reversed.
int64_t Reversed(int64_t value) {
  return int64_t{0x7FFFFFFF} - value;
}

// A straight piece of a link's line: left = right for a vertical one, top = bottom for a
// horizontal one (the ends may cross once shortened).
struct Run {
  LONG left, top, right, bottom;
};

// The run between two points, shortened at its two ends: by 1 where the link leaves its
// source and by 9 where it enters its target, so that the arrow head stays clear.
Run RunBetween(POINT from, POINT to) {
  return Run{std::min(from.x, to.x), std::min(from.y, to.y), std::max(from.x, to.x), std::max(from.y, to.y)};
}

std::optional<Run> HorizontalRun(const FlowLink& link) {
  const bool start = OnLeftOrRight(link.start_side), end = OnLeftOrRight(link.end_side);
  if (!start && !end) return std::nullopt;
  Run run =
      RunBetween(start ? StartAnchor(link) : EndAnchor(link), start && end ? EndAnchor(link) : Elbow(link));
  if (start) (link.start_side == kRight ? run.left += 1 : run.right -= 1);
  if (end) (link.end_side == kRight ? run.left += 9 : run.right -= 9);
  return run;
}

std::optional<Run> VerticalRun(const FlowLink& link) {
  const bool start = !OnLeftOrRight(link.start_side), end = !OnLeftOrRight(link.end_side);
  if (!start && !end) return std::nullopt;
  Run run =
      RunBetween(start ? StartAnchor(link) : EndAnchor(link), start && end ? EndAnchor(link) : Elbow(link));
  if (start) (link.start_side == kBottom ? run.top += 1 : run.bottom -= 1);
  if (end) (link.end_side == kBottom ? run.top += 9 : run.bottom -= 9);
  return run;
}

// Links whose runs lie on one line and overlap, with the span of their runs along it.
struct Group {
  LONG from, to;
  std::vector<size_t> links;
};

// More than an end point in common, or one range inside the other.
bool Overlaps(const Group& a, const Group& b) {
  if (std::max(a.from, b.from) < std::min(a.to, b.to)) return true;
  return (a.from >= b.from && a.to <= b.to) || (b.from >= a.from && b.to <= a.to);
}

// Groups the runs of one kind: a new run absorbs, in the order they were made, the groups on
// its line that it overlaps (widening as it goes) and takes their place at the end. Lines are
// told apart by (top, bottom) for horizontal runs and (left, right) for vertical ones.
template <class RunOf>
std::vector<Group> GroupRuns(const std::vector<FlowLink>& links, RunOf run_of, bool horizontal) {
  std::map<std::pair<LONG, LONG>, std::vector<Group>> lines;
  for (size_t i = 0; i < links.size(); ++i) {
    const std::optional<Run> run = run_of(links[i]);
    if (!run) continue;
    Group made = horizontal ? Group{run->left, run->right, {i}} : Group{run->top, run->bottom, {i}};
    std::vector<Group>& line =
        lines[horizontal ? std::pair{run->top, run->bottom} : std::pair{run->left, run->right}];
    for (auto it = line.begin(); it != line.end();) {
      if (!Overlaps(made, *it)) {
        ++it;
        continue;
      }
      made.from = std::min(made.from, it->from);
      made.to = std::max(made.to, it->to);
      made.links.insert(made.links.end(), it->links.begin(), it->links.end());
      it = line.erase(it);
    }
    line.push_back(std::move(made));
  }
  std::vector<Group> groups;
  for (auto& [line, on_line] : lines) {
    for (Group& group : on_line) groups.push_back(std::move(group));
  }
  return groups;
}

// Gives the links of each group their share of the side, in the order of their keys.
template <class KeyOf>
void Spread(std::vector<FlowLink>& links, std::vector<Group>& groups, KeyOf key_of, float FlowLink::*ratio) {
  std::vector<std::pair<SortKey, size_t>> keyed;
  for (Group& group : groups) {
    keyed.clear();
    for (size_t i : group.links) keyed.emplace_back(key_of(links[i]), i);
    std::sort(keyed.begin(), keyed.end());
    const float parts = static_cast<float>(keyed.size() + 1);
    for (size_t i = 0; i < keyed.size(); ++i) {
      links[keyed[i].second].*ratio = static_cast<float>(i + 1) / parts;
    }
  }
}

}  // namespace

void ChooseSides(FlowLink& link) {
  const RECT& f = link.swapped ? link.target : link.source;
  const RECT& t = link.swapped ? link.source : link.target;
  const bool right = t.left > f.left, lower = t.top > f.top;
  Side start = kLeft, end = kLeft;
  POINT start_base{}, end_base{};
  if (f.left == t.left) {
    if (lower) {
      start = kBottom, end = kTop, start_base = {f.left, f.bottom}, end_base = {f.left, t.top};
    } else {
      start = kTop, end = kBottom, start_base = {f.left, f.top}, end_base = {f.left, t.bottom};
    }
  } else if (f.top == t.top) {
    if (right) {
      start = kRight, end = kLeft, start_base = {f.right, f.top}, end_base = {t.left, f.top};
    } else {
      start = kLeft, end = kRight, start_base = {f.left, f.top}, end_base = {t.right, f.top};
    }
  } else if (lower) {
    if (right) {
      start = kBottom, end = kLeft, start_base = {f.left, f.bottom}, end_base = {t.left, t.top};
    } else {
      start = kLeft, end = kTop, start_base = {f.left, f.top}, end_base = {t.left, t.top};
    }
  } else if (right) {
    start = kRight, end = kBottom, start_base = {f.right, f.top}, end_base = {t.left, t.bottom};
  } else {
    start = kTop, end = kRight, start_base = {f.left, f.top}, end_base = {t.right, t.top};
  }
  if (link.swapped) {
    // Chosen from the target's side: the link still runs from the source to the target.
    std::swap(start, end);
    std::swap(start_base, end_base);
  }
  link.start_side = start;
  link.end_side = end;
  link.start_base = start_base;
  link.end_base = end_base;
}

POINT StartAnchor(const FlowLink& link) {
  return AnchorOn(link.start_side, link.start_base, link.source, link);
}

POINT EndAnchor(const FlowLink& link) {
  return AnchorOn(link.end_side, link.end_base, link.target, link);
}

POINT Elbow(const FlowLink& link) {
  const POINT start = StartAnchor(link), end = EndAnchor(link);
  return OnLeftOrRight(link.start_side) ? POINT{end.x, start.y} : POINT{start.x, end.y};
}

SortKey HorizontalGroupKey(const FlowLink& link) {
  // Y: the end on the left or the right (the start when both are), X: the other one.
  const bool start_beside = OnLeftOrRight(link.start_side);
  const RECT& y = start_beside ? link.source : link.target;
  const RECT& x = start_beside ? link.target : link.source;
  const Side s = start_beside ? link.start_side : link.end_side;
  const Side c = start_beside ? link.end_side : link.start_side;
  const int64_t rank = c == kBottom ? 0 : c == kTop ? 2 : 1;
  const bool reverse_x = (s == kLeft && c == kBottom) || (s == kRight && c == kTop);
  const bool reverse_y = (s == kRight && c == kBottom) || (s == kLeft && c == kTop);
  return SortKey{rank, reverse_x ? Reversed(x.left) : x.left, Reversed(x.top),
                 reverse_y ? Reversed(y.left) : y.left, s == kRight ? link.number : Reversed(link.number)};
}

SortKey VerticalGroupKey(const FlowLink& link) {
  // Q: the end on the top or the bottom (the start when both are), P: the other one.
  const bool start_across = !OnLeftOrRight(link.start_side);
  const RECT& q = start_across ? link.source : link.target;
  const RECT& p = start_across ? link.target : link.source;
  const Side s = start_across ? link.start_side : link.end_side;
  const Side c = start_across ? link.end_side : link.start_side;
  const int64_t rank = c == kRight ? 0 : c == kLeft ? 2 : 1;
  bool reverse_p_top = true, reverse_p_left = false, reverse_q_top = true;
  if ((s == kBottom && c == kRight) || (s == kTop && c == kLeft)) {
    reverse_p_top = false, reverse_p_left = true, reverse_q_top = true;
  } else if ((s == kTop && c == kRight) || (s == kBottom && c == kLeft)) {
    reverse_p_top = true, reverse_p_left = true, reverse_q_top = false;
  }
  return SortKey{rank, reverse_p_top ? Reversed(p.top) : p.top, reverse_p_left ? Reversed(p.left) : p.left,
                 reverse_q_top ? Reversed(q.top) : q.top, s == kBottom ? link.number : Reversed(link.number)};
}

void SpreadLinks(std::vector<FlowLink>& links) {
  // Both kinds of runs are taken at the middle of the sides, before any ratio moves.
  std::vector<Group> horizontal = GroupRuns(links, HorizontalRun, true);
  std::vector<Group> vertical = GroupRuns(links, VerticalRun, false);
  Spread(links, horizontal, HorizontalGroupKey, &FlowLink::vertical_ratio);
  Spread(links, vertical, VerticalGroupKey, &FlowLink::horizontal_ratio);
}

}  // namespace flowchart

namespace {

using flowchart::FlowLink;

// Node flags for InsertObject: the large style's, and every other style's.
constexpr LONG kLargeNodeFlags = 0x2020021A;
constexpr LONG kNodeFlags = 0x0E40021A;
// The flags that make the factory create a flow connector.
constexpr LONG kConnectorFlags = 0x1210000A;
// Layer 1 objects a drop may land on.
constexpr LONG kHitDropTarget = 0x10;
// A walk along the root's children stops here, whatever the diagram says: one child per cell
// of the largest grid a node can be moved to.
constexpr LONG kMostChildren = 1024 * 1024;

template <class I>
ComPtr<I> As(IUnknown* object) {
  ComPtr<I> answer;
  if (object && FAILED(object->QueryInterface(IidOf<I>(), answer.OutVoid()))) answer.Reset();
  return answer;
}

// Whether the view shows an object of this hidden level; an object whose level cannot be read
// counts as level 0.
bool Shows(const CZDiagramView& view, IZDgmObject* object) {
  SHORT level = 0;
  if (FAILED(object->get_HiddenLevel(&level))) {
    level = 0;
    SetErrorInfo(0, nullptr);
  }
  return view.hidden_level() >= level;
}

bool LayoutFlag(IZDiagramLayout* layout, HRESULT (STDMETHODCALLTYPE IZDiagramLayout::*get)(VARIANT_BOOL*)) {
  VARIANT_BOOL value = VARIANT_FALSE;
  if (FAILED((layout->*get)(&value))) {
    // A diagram without the property has it off.
    SetErrorInfo(0, nullptr);
    return false;
  }
  return value == VARIANT_TRUE;
}

// The diagram's layout: fills of the first row and column in the view's fill colour, and the
// grid lines it asks for.
void ApplyLayout(CZDiagramView& view, IZGrid* grid) {
  ComPtr<IZDiagramLayout> layout = As<IZDiagramLayout>(view.diagram());
  if (!layout) return;
  grid->ClearCellFills();
  OLE_COLOR fill = 0;
  view.get_FillColor(&fill);
  POINT origin{0, 0};
  if (LayoutFlag(layout.Get(), &IZDiagramLayout::get_FillFirstRow))
    grid->CreateCellFill(&origin, fill, VARIANT_TRUE, VARIANT_FALSE);
  if (LayoutFlag(layout.Get(), &IZDiagramLayout::get_FillFirstColumn))
    grid->CreateCellFill(&origin, fill, VARIANT_FALSE, VARIANT_TRUE);
  const bool horizontal = LayoutFlag(layout.Get(), &IZDiagramLayout::get_HorizontalGrid);
  const bool vertical = LayoutFlag(layout.Get(), &IZDiagramLayout::get_VerticalGrid);
  if (horizontal || vertical) {
    grid->put_HorizontalLines(horizontal ? VARIANT_TRUE : VARIANT_FALSE);
    grid->put_VerticalLines(vertical ? VARIANT_TRUE : VARIANT_FALSE);
    grid->put_Visible(VARIANT_TRUE);
  } else {
    // The view's Grid option decides whether they show.
    grid->put_HorizontalLines(VARIANT_TRUE);
    grid->put_VerticalLines(VARIANT_TRUE);
  }
}

// A flow of a placed node, waiting for the target's cell.
struct PendingFlow {
  ComPtr<IZDgmObject> flow;
  ComPtr<IZDgmObject> target;
  POINT source_cell;
};

// The flows leaving node that the view shows, with their targets where the view shows those.
void CollectFlows(const CZDiagramView& view, IZDgmObject* node, POINT cell,
                  std::vector<PendingFlow>* pending) {
  ComPtr<IZDgmFlows> flows = As<IZDgmFlows>(node);
  ComPtr<IZDgmObjects> outer;
  LONG count = 0;
  if (!flows || FAILED(flows->get_OuterFlows(outer.Out())) || !outer || FAILED(outer->get_Count(&count))) {
    SetErrorInfo(0, nullptr);
    return;
  }
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZDgmObject> flow;
    if (FAILED(outer->get_Item(i, flow.Out())) || !flow || !Shows(view, flow.Get())) continue;
    ComPtr<IZDgmFlow> as_flow = As<IZDgmFlow>(flow.Get());
    ComPtr<IZDgmObject> target;
    if (!as_flow || FAILED(as_flow->get_Target(target.Out())) || !target || !Shows(view, target.Get()))
      continue;
    pending->push_back(PendingFlow{flow, target, cell});
  }
  SetErrorInfo(0, nullptr);
}

// The object rectangle of a cell, widened by 1 at the left and the top.
RECT LinkRect(IZGrid* grid, POINT cell) {
  RECT rect{};
  grid->ObjectRect(cell.x, cell.y, &rect);
  --rect.left;
  --rect.top;
  return rect;
}

// The cell after the largest one used, kept within the type's range (points come from data).
LONG After(LONG largest) {
  return largest < std::numeric_limits<LONG>::max() ? largest + 1 : largest;
}

LONG Extent(LONG largest, LONG cell) {
  const int64_t extent = (static_cast<int64_t>(largest) + 1) * cell;
  return static_cast<LONG>(std::clamp<int64_t>(extent, 0, std::numeric_limits<LONG>::max()));
}

HRESULT ArrangeFlowChart(CZDiagramView& view, HDC dc) {
  IZFrame* frame = view.frame();
  if (!frame || !view.diagram()) return E_UNEXPECTED;
  HRESULT hr = frame->MeasureCells(dc);
  if (FAILED(hr)) return hr;
  LONG style = 0;
  hr = frame->get_Style(&style);
  if (FAILED(hr)) return hr;
  ComPtr<IZGrid> grid;
  hr = frame->QueryInterface(IidOf<IZGrid>(), grid.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZGraphicFactory> factory;
  hr = frame->QueryInterface(IidOf<IZGraphicFactory>(), factory.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZGraphicObjects> drawn;
  hr = frame->QueryInterface(IidOf<IZGraphicObjects>(), drawn.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZDgmObject> root;
  hr = view.diagram()->get_Root(root.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZDgmObject> child;
  if (root) {
    ComPtr<IZDgmBrowser> browser;
    hr = root->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid());
    if (FAILED(hr)) return hr;
    hr = browser->get_FirstChild(child.Out());
    if (FAILED(hr)) return hr;
  }

  ApplyLayout(view, grid.Get());
  if (!child) return S_FALSE;

  ComPtr<IZGraphicObjects> nodes;
  hr = frame->CreateObjects(nodes.Out());
  if (FAILED(hr)) return hr;
  const VARIANT_BOOL icons = view.HasOption(kOptionIcons) ? VARIANT_TRUE : VARIANT_FALSE;
  const bool used_positions = view.HasOption(kOptionUsedPositions);
  const LONG node_flags = style == ZVIEWSTYLE_LARGE ? kLargeNodeFlags : kNodeFlags;
  std::vector<PendingFlow> pending;
  // The cells given to children without a point of their own, by identity (held while the
  // map points at them).
  std::unordered_map<IUnknown*, POINT> diagonal_cells;
  std::vector<ComPtr<IUnknown>> diagonal_nodes;
  bool placed = false;
  LONG largest_column = -1, largest_row = -1;

  for (LONG walked = 0; child && walked < kMostChildren; ++walked) {
    const bool shown = Shows(view, child.Get());
    if (shown || used_positions) {
      POINT cell{After(largest_column), After(largest_row)};
      ComPtr<IZPoint> point = As<IZPoint>(child.Get());
      tagPOINT at{};
      if (point && SUCCEEDED(point->GetPoint(&at))) {
        cell = POINT{at.x, at.y};
      } else {
        SetErrorInfo(0, nullptr);
        diagonal_nodes.push_back(As<IUnknown>(child.Get()));
        diagonal_cells[diagonal_nodes.back().Get()] = cell;
      }
      ComPtr<IZGraphicObject> made;
      if (shown) {
        hr = frame->InsertObject(dc, style, cell.x, cell.y, child.Get(), icons, node_flags, made.Out());
        if (FAILED(hr)) return hr;
        CollectFlows(view, child.Get(), cell, &pending);
      } else {
        // The cell is taken by an object the view hides.
        RECT rect{};
        hr = grid->ObjectRect(cell.x, cell.y, &rect);
        if (FAILED(hr)) return hr;
        hr = factory->CreateForbiddenMark(&rect, child.Get(), 0, made.Out());
        if (FAILED(hr)) return hr;
      }
      hr = nodes->Add(made.Get());
      if (FAILED(hr)) return hr;
      placed = true;
      largest_column = std::max(largest_column, cell.x);
      largest_row = std::max(largest_row, cell.y);
    }
    ComPtr<IZDgmBrowser> browser = As<IZDgmBrowser>(child.Get());
    ComPtr<IZDgmObject> next;
    if (!browser || FAILED(browser->get_NextSibling(next.Out()))) {
      SetErrorInfo(0, nullptr);
      next.Reset();
    }
    child = std::move(next);
  }

  std::vector<FlowLink> links;
  links.reserve(pending.size());
  for (PendingFlow& flow : pending) {
    POINT target_cell{};
    ComPtr<IZPoint> point = As<IZPoint>(flow.target.Get());
    tagPOINT at{};
    if (point && SUCCEEDED(point->GetPoint(&at))) {
      target_cell = POINT{at.x, at.y};
    } else if (auto found = diagonal_cells.find(As<IUnknown>(flow.target.Get()).Get());
               found != diagonal_cells.end()) {
      target_cell = found->second;
    } else {
      // A target that is no node of this grid has no cell to end in.
      SetErrorInfo(0, nullptr);
      continue;
    }
    FlowLink link;
    link.flow = std::move(flow.flow);
    link.number = static_cast<LONG>(links.size());
    link.source = LinkRect(grid.Get(), flow.source_cell);
    link.target = LinkRect(grid.Get(), target_cell);
    ComPtr<IZDgmFlow> as_flow = As<IZDgmFlow>(link.flow.Get());
    VARIANT_BOOL alternate = VARIANT_FALSE;
    link.swapped = as_flow && SUCCEEDED(as_flow->get_Alternate(&alternate)) && alternate == VARIANT_TRUE;
    flowchart::ChooseSides(link);
    links.push_back(std::move(link));
  }
  SetErrorInfo(0, nullptr);
  flowchart::SpreadLinks(links);

  // Connectors first, so that the nodes are drawn over them.
  for (const FlowLink& link : links) {
    const POINT start = flowchart::StartAnchor(link), end = flowchart::EndAnchor(link);
    RECT ends{start.x, start.y, end.x, end.y};
    ComPtr<IZGraphicObject> connector;
    hr = factory->CreateObject(dc, style, &ends, link.flow.Get(), icons, kConnectorFlags, connector.Out());
    if (FAILED(hr)) return hr;
    hr = drawn->Add(connector.Get());
    if (FAILED(hr)) return hr;
  }
  hr = drawn->AddObjects(nodes.Get());
  if (FAILED(hr)) return hr;

  if (placed) {
    ComPtr<IZCellSize> cells = As<IZCellSize>(grid.Get());
    SIZE cell{};
    if (cells) cells->get_CellSize(&cell);
    view.SetDiagramSize(Extent(largest_column, cell.cx), Extent(largest_row, cell.cy));
  }
  return S_OK;
}

// ---- Drops.

// The effect of keys over the view: none with Ctrl and Shift, copy with Ctrl or with Shift and
// Alt, none with Alt alone, else move.
constexpr KeyEffects kFlowChartKeyEffects{DROPEFFECT_NONE, DROPEFFECT_COPY, DROPEFFECT_MOVE, DROPEFFECT_COPY,
                                          DROPEFFECT_COPY, DROPEFFECT_NONE, DROPEFFECT_MOVE};

// The component the user picks for new flows: one object of the classes a flow may carry, from
// the objects dialog. S_FALSE with none when the user cancels.
HRESULT PickComponent(CZDiagramView& view, ComPtr<IZDgmObject>* component) {
  component->Reset();
  ComPtr<IZWorkspace> workspace;
  HRESULT hr = view.diagram()->get_Workspace(workspace.Out());
  if (FAILED(hr)) return hr;
  if (!workspace) return ZIO_E_NOT_BOUND;
  ComPtr<IZSchema> schema;
  hr = workspace->get_Schema(schema.Out());
  if (FAILED(hr)) return hr;
  if (!schema) return E_UNEXPECTED;
  ComPtr<IZObjects> classes;
  hr = schema->GetChildren(ZKEY_FLW, ZID{}, TRUE, ZATTRIBUTES_STANDARD, ZATTRIBUTES_ABSTRACT, classes.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZObjectsDialog> dialog;
  hr = CoCreateInstance(CLSID_ZObjectsDialog, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZObjectsDialog>(),
                        dialog.OutVoid());
  if (FAILED(hr)) return hr;
  hr = dialog->putref_Workspace(workspace.Get());
  if (SUCCEEDED(hr)) hr = dialog->putref_ClassObjects(classes.Get());
  if (SUCCEEDED(hr)) hr = dialog->put_MultiSelect(VARIANT_FALSE);
  if (FAILED(hr)) return hr;
  hr = dialog->Show(reinterpret_cast<LONG_PTR>(GetActiveWindow()), nullptr);
  if (hr != S_OK) return hr;
  ComPtr<IZDgmObjects> chosen;
  hr = dialog->get_Selection(chosen.Out());
  if (FAILED(hr)) return hr;
  if (!chosen) return E_UNEXPECTED;
  hr = chosen->get_Item(0, component->Out());
  if (FAILED(hr)) return hr;
  return *component ? S_OK : E_UNEXPECTED;
}

// Flows from each dropped object into the target node, carrying the component the user picks
// when the node's flows have components. Stops at the first failure; flows made stay.
HRESULT CreateFlowsInto(CZDiagramView& view, IZDgmObject* target, IZDgmObjects* dropped) {
  ComPtr<IZDgmFlows> flows;
  HRESULT hr = target->QueryInterface(IidOf<IZDgmFlows>(), flows.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZDgmObject> component;
  VARIANT_BOOL has_component = VARIANT_FALSE;
  if (flows->get_HasComponent(&has_component) == S_OK) {
    hr = PickComponent(view, &component);
    if (FAILED(hr)) return hr;
    if (hr != S_OK) return S_OK;
  }
  SetErrorInfo(0, nullptr);
  LONG count = 0;
  hr = dropped->get_Count(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZDgmObject> source;
    hr = dropped->get_Item(i, source.Out());
    if (FAILED(hr)) return hr;
    hr = flows->CreateInnerFlow(component.Get(), source.Get());
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// One node of this very view dropped on an empty cell moves there; any other selection stays.
HRESULT MoveToCell(CZDiagramView& view, IZDgmObjects* dropped, POINT at, DWORD* effect) {
  LONG count = 0;
  HRESULT hr = dropped->get_Count(&count);
  if (FAILED(hr) || count != 1) return hr;
  ComPtr<IZDgmObject> object;
  hr = dropped->get_Item(0, object.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZPoint> point = As<IZPoint>(object.Get());
  if (!point) return S_OK;
  ComPtr<IZGrid> grid = As<IZGrid>(view.frame());
  if (!grid) return E_NOINTERFACE;
  LONG column = 0, row = 0;
  hr = grid->CellFromPoint(&at, &column, &row);
  if (FAILED(hr)) return hr;
  hr = point->SetPoint(tagPOINT{column, row});
  if (FAILED(hr)) return hr;
  *effect = DROPEFFECT_COPY;
  view.RequestArrange();
  return hr;
}

// Objects of another view dropped on an empty cell go under the root: inserted with Ctrl (or
// Shift and Alt), moved with no key or Shift, the move reported as a copy so that the source
// keeps them.
HRESULT TakeIntoRoot(CZDiagramView& view, IZDgmObjects* dropped, DWORD keys, DWORD* effect) {
  const DWORD by_keys = EffectOfKeys(keys, kFlowChartKeyEffects);
  if (by_keys == DROPEFFECT_NONE) return S_OK;
  ComPtr<IZDgmObject> root;
  HRESULT hr = view.diagram()->get_Root(root.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZDgmNode> node = As<IZDgmNode>(root.Get());
  if (!node) return E_NOINTERFACE;
  hr = by_keys == DROPEFFECT_COPY ? node->InsertObjects(dropped, nullptr, 0)
                                  : node->MoveObjects(dropped, nullptr, 0);
  if (SUCCEEDED(hr)) *effect = DROPEFFECT_COPY;
  return hr;
}

// ---- Commands.

// Toggles a flag of every selected flow; selected objects that are no flows are skipped. The
// first failure abandons every toggle of the command.
HRESULT ToggleSelectedFlows(CZDiagramView& view, HRESULT (STDMETHODCALLTYPE IZDgmFlow::*get)(VARIANT_BOOL*),
                            HRESULT (STDMETHODCALLTYPE IZDgmFlow::*put)(VARIANT_BOOL)) {
  if (view.IsViewReadOnly()) return S_FALSE;
  IZDiagram* diagram = view.diagram();
  ComPtr<IZGraphicObjects> selection;
  HRESULT hr = view.frame()->get_Selection(selection.Out());
  LONG count = 0;
  if (SUCCEEDED(hr)) hr = selection->get_Count(&count);
  // A failure before the first write leaves the diagram's pending changes alone.
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < count && SUCCEEDED(hr); ++i) {
    ComPtr<IZGraphicObject> item;
    ComPtr<IZDgmObject> object;
    if (selection->Item(i, item.Out()) != S_OK || !item || item->get_DgmObject(object.Out()) != S_OK)
      continue;
    ComPtr<IZDgmFlow> flow = As<IZDgmFlow>(object.Get());
    if (!flow) continue;
    VARIANT_BOOL value = VARIANT_FALSE;
    hr = (flow.Get()->*get)(&value);
    if (SUCCEEDED(hr)) hr = (flow.Get()->*put)(value == VARIANT_TRUE ? VARIANT_FALSE : VARIANT_TRUE);
  }
  if (FAILED(hr)) {
    // The failure is the one reported, not what the abort leaves behind.
    ComPtr<IErrorInfo> info;
    GetErrorInfo(0, info.Out());
    diagram->Abort();
    SetErrorInfo(0, info.Get());
    return hr;
  }
  return diagram->Flush();
}

LONG SelectedCount(CZDiagramView& view) {
  ComPtr<IZGraphicObjects> selection;
  LONG count = 0;
  if (FAILED(view.frame()->get_Selection(selection.Out())) || !selection ||
      FAILED(selection->get_Count(&count)))
    return 0;
  return count;
}

struct FlowChartTraits {
  static constexpr CLSID kClassId = CLSID_ZViewDgmFlowChart;
  static constexpr CLSID kFrameClassId = CLSID_ZFrameList;
  static constexpr bool kObjectPage = true;
  static constexpr DWORD kHelpContext = 0;
  static const ViewHandlers& Handlers() {
    static const ViewHandlers handlers = [] {
      ViewHandlers h = HandlersWithModes<TargetModes{2, 2}>();
      h.arrange_objects = &ArrangeFlowChart;
      return h;
    }();
    return handlers;
  }
  static HRESULT Construct(CZDiagramView&) { return S_OK; }

  static HRESULT UpdateCommand(CZDiagramView& view, ZViewCommand command, LONG* state) {
    if (!state) return E_POINTER;
    switch (command) {
      case zlvCmdViewSmall:
        *state = 0;
        return S_OK;
      case zlvCmdViewUsedPositions:
        *state = zlvUpdateCmdSupported | zlvUpdateCmdEnabled |
                 (view.HasOption(kOptionUsedPositions) ? zlvUpdateCmdLatched : 0);
        return S_OK;
      case zlvCmdAltFlow:
      case zlvCmdAltText:
        *state = zlvUpdateCmdSupported;
        if (!view.IsViewReadOnly() && SelectedCount(view) > 0) *state |= zlvUpdateCmdEnabled;
        return S_OK;
      default:
        return view.CZDiagramView::UpdateCommand(command, state);
    }
  }
  static HRESULT Command(CZDiagramView& view, ZViewCommand command) {
    if (command == zlvCmdAltFlow)
      return ToggleSelectedFlows(view, &IZDgmFlow::get_Alternate, &IZDgmFlow::put_Alternate);
    if (command == zlvCmdAltText)
      return ToggleSelectedFlows(view, &IZDgmFlow::get_AlternateText, &IZDgmFlow::put_AlternateText);
    return view.CZDiagramView::Command(command);
  }

  static HRESULT DragOver(CZDiagramView& view, DWORD keys, POINTL point, DWORD* effect) {
    view.DragScroll(point);
    *effect = EffectOfKeys(keys, kFlowChartKeyEffects);
    return S_OK;
  }
  static HRESULT Drop(CZDiagramView& view, IDataObject* data, DWORD keys, POINTL point, DWORD* effect) {
    *effect = DROPEFFECT_NONE;
    ComPtr<IZViewDiagram> source;
    ComPtr<IZDgmObjects> dropped;
    HRESULT hr = DroppedSelection(data, &source, &dropped);
    if (FAILED(hr)) return hr;
    const POINT at = view.ScreenToLogical(point);
    if (ComPtr<IZGraphicObject> hit = view.HitTest(ZLAYER_MAIN, at, kHitDropTarget)) {
      ComPtr<IZDgmObject> target;
      hr = hit->get_DgmObject(target.Out());
      if (FAILED(hr)) return hr;
      if (!target) return E_UNEXPECTED;
      hr = CreateFlowsInto(view, target.Get(), dropped.Get());
      if (hr == S_OK) *effect = DROPEFFECT_COPY;
      return hr;
    }
    const ComPtr<IUnknown> from = As<IUnknown>(source.Get());
    const ComPtr<IUnknown> self = As<IUnknown>(static_cast<IZViewDiagram*>(&view));
    if (from.Get() == self.Get()) return MoveToCell(view, dropped.Get(), at, effect);
    return TakeIntoRoot(view, dropped.Get(), keys, effect);
  }
};

}  // namespace

HRESULT CreateViewDgmFlowChart(IUnknown* outer, REFIID riid, void** out) {
  return CZViewControl<FlowChartTraits>::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zctldgm

/*
 * Keeps a frame's objects in one flat list and, beside it, a map from each object to its parent,
 * children and siblings, then draws connector lines beneath them. Add and AddChild fill both; the
 * Get calls read the map, while counting, selection and hit tests go straight to the list. Lines
 * are routed from the objects' rectangles at the first Draw and kept until Clear, so the tree
 * should be filled and laid out before it is drawn. A parent has to be in the tree before its
 * children.
 */
#include "frames/src/graphic_tree.h"

#include "frames/src/elements.h"
#include "frames/src/graphic_element.h"
#include "frames/src/graphic_objects.h"

namespace zelvo::zgraphic {

namespace {

/// Connector lines: flag 0x200000 asks a polyline for the dotted cosmetic pen, in the line colour.
constexpr LONG kConnectorFlags = 0x200000;
/// A node lays its children out sideways in the small style or with a single-line label.
constexpr LONG kSidewaysFlags = kFlagStyleSmall | kFlagSingleLine;

// A null object gives the all-zero rectangle.
RECT RectOf(IZGraphicObject* object) {
  RECT rect{};
  if (object) object->GetRect(&rect);
  return rect;
}

// Half the width is added to the left edge, so the two edges are never summed; an odd width rounds
// down: 10 to 31 gives 10 + 21 / 2 = 20.
LONG CentreX(const RECT& r) { return r.left + (r.right - r.left) / 2; }
LONG CentreY(const RECT& r) { return r.top + (r.bottom - r.top) / 2; }

/// The object a graphic object links to; null when it has none or is not linkable.
ComPtr<IZGraphicObject> LinkOf(IZGraphicObject* object, bool* linkable = nullptr) {
  ComPtr<IZGraphicLink> link;
  ComPtr<IZGraphicObject> linked;
  // linkable separates the two reasons for a null answer: an object without the link interface,
  // and one that has it but links to nothing. RouteActivity chooses its case by this.
  const bool answers = SUCCEEDED(object->QueryInterface(IidOf<IZGraphicLink>(), link.OutVoid())) && link;
  if (linkable) *linkable = answers;
  // Only S_OK counts as a link; a success code such as S_FALSE is treated as none.
  if (answers && link->get_Link(linked.Out()) != S_OK) linked.Reset();
  return linked;
}

}  // namespace

// The other methods use these members without a null check, so the tree is usable only once this
// has succeeded.
HRESULT CZGraphicTree::FinalConstruct() {
  HRESULT hr = CreateGraphicObjects(all_.Out());
  if (FAILED(hr)) return hr;
  hr = CreateGraphicObjects(roots_.Out());
  if (FAILED(hr)) return hr;
  hr = CreateGraphicObjects(connectors_.Out());
  if (FAILED(hr)) return hr;
  hr = CreatePointList(points_.Out());
  if (FAILED(hr)) return hr;
  return CreateGraphicFactory(factory_.Out());
}

// The lookup compares pointer values, so callers must pass the same IZGraphicObject pointer that
// was added. The answer points into the map and must not be kept past Clear.
const CZGraphicTree::Relatives* CZGraphicTree::Find(IZGraphicObject* object) const {
  auto found = relatives_.find(object);
  return found == relatives_.end() ? nullptr : &found->second;
}

// Shared body of the five single-relative getters; member picks the field to read. An object
// unknown to the tree, null included, answers S_FALSE with *out null.
HRESULT CZGraphicTree::Relative(IZGraphicObject* object, Member member, IZGraphicObject** out) const {
  if (!out) return E_POINTER;
  *out = nullptr;
  const Relatives* entry = Find(object);
  if (!entry) return S_FALSE;
  return (entry->*member).CopyTo(out);
}

// Appends child as the last sibling under parent; a null parent makes it a root. If A has the one
// child B, adding C sets B's next to C, C's previous to B and A's last to C, while A's first stays
// B.
HRESULT STDMETHODCALLTYPE CZGraphicTree::AddChild(IZGraphicObject* parent, IZGraphicObject* child) {
  if (!parent) return Add(child);
  if (!child) return E_INVALIDARG;
  auto found = relatives_.find(parent);
  if (found == relatives_.end()) return S_FALSE;
  // A child already in the tree would stand twice among its objects and could make its
  // sibling links loop, so that walks never end: it is refused.
  if (relatives_.count(child)) return S_FALSE;
  // The list comes first: if it refuses the child, no map entry or sibling link has been made yet.
  HRESULT hr = all_->Add(child);
  if (FAILED(hr)) return hr;
  Relatives& entry = relatives_[child];
  // The key is a raw pointer; this reference keeps its address from being reused by another object
  // while the entry exists.
  entry.self = child;
  entry.parent = parent;
  Relatives& parent_entry = relatives_[parent];  // the reference above may move on insertion
  if (parent_entry.last_child) {
    relatives_[parent_entry.last_child.Get()].next_sibling = child;
    relatives_[child].prev_sibling = parent_entry.last_child;
  } else {
    parent_entry.first_child = child;
  }
  parent_entry.last_child = child;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGraphicTree::get_Roots(IZGraphicObjects** roots) {
  if (!roots) return E_POINTER;
  return roots_.CopyTo(roots);
}

HRESULT STDMETHODCALLTYPE CZGraphicTree::GetParent(IZGraphicObject* object, IZGraphicObject** parent) {
  return Relative(object, &Relatives::parent, parent);
}

HRESULT STDMETHODCALLTYPE CZGraphicTree::GetFirstChild(IZGraphicObject* object, IZGraphicObject** child) {
  return Relative(object, &Relatives::first_child, child);
}

HRESULT STDMETHODCALLTYPE CZGraphicTree::GetLastChild(IZGraphicObject* object, IZGraphicObject** child) {
  return Relative(object, &Relatives::last_child, child);
}

HRESULT STDMETHODCALLTYPE CZGraphicTree::GetNextSibling(IZGraphicObject* object, IZGraphicObject** sibling) {
  return Relative(object, &Relatives::next_sibling, sibling);
}

HRESULT STDMETHODCALLTYPE CZGraphicTree::GetPrevSibling(IZGraphicObject* object, IZGraphicObject** sibling) {
  return Relative(object, &Relatives::prev_sibling, sibling);
}

// One step of a parent-first walk. If A has children B and D, and B has child C, the steps from A
// are B, C, D. Roots get no sibling links, so a walk stays under its own root.
HRESULT STDMETHODCALLTYPE CZGraphicTree::GetNext(IZGraphicObject* object, IZGraphicObject** next) {
  if (!next) return E_POINTER;
  *next = nullptr;
  const Relatives* entry = Find(object);
  if (!entry) return S_FALSE;
  IZGraphicObject* found = entry->first_child ? entry->first_child.Get() : entry->next_sibling.Get();
  if (!found && entry->parent) {
    // One level up only: the parent's next sibling.
    if (const Relatives* parent = Find(entry->parent.Get())) found = parent->next_sibling.Get();
  }
  if (!found) return S_FALSE;
  // The map's pointer is borrowed, so the caller's reference is taken here.
  found->AddRef();
  *next = found;
  return S_OK;
}

// Answers the previous sibling itself, not its last descendant, so this is not the exact reverse
// of GetNext: where GetNext went from C to D, this goes from D to B.
HRESULT STDMETHODCALLTYPE CZGraphicTree::GetPrevious(IZGraphicObject* object, IZGraphicObject** previous) {
  if (!previous) return E_POINTER;
  *previous = nullptr;
  const Relatives* entry = Find(object);
  if (!entry) return S_FALSE;
  IZGraphicObject* found = entry->prev_sibling ? entry->prev_sibling.Get() : entry->parent.Get();
  if (!found) return S_FALSE;
  found->AddRef();
  *previous = found;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGraphicTree::Draw(HDC dc, LONG mode) {
  if (dirty_) {
    // Connectors are drawn before the objects, so the objects paint over any line that runs under
    // them.
    dirty_ = false;
    Route();
  }
  connectors_->Draw(dc, mode);
  return all_->Draw(dc, mode);
}

HRESULT STDMETHODCALLTYPE CZGraphicTree::Clear() {
  // The map goes last: the collections release their references first.
  dirty_ = true;
  points_->Clear();
  roots_->Clear();
  all_->Clear();
  connectors_->Clear();
  // Swapping first leaves relatives_ already empty when the last references are released at the
  // end of the scope.
  std::unordered_map<IZGraphicObject*, Relatives> held;
  held.swap(relatives_);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGraphicTree::get_Count(LONG* count) { return all_->get_Count(count); }

HRESULT STDMETHODCALLTYPE CZGraphicTree::Item(LONG index, IZGraphicObject** object) {
  return all_->Item(index, object);
}

HRESULT STDMETHODCALLTYPE CZGraphicTree::get_DgmObjects(IZDgmObjects** objects) {
  return all_->get_DgmObjects(objects);
}

HRESULT STDMETHODCALLTYPE CZGraphicTree::Add(IZGraphicObject* object) {
  if (!object) return E_INVALIDARG;
  if (relatives_.count(object)) return S_FALSE;
  HRESULT hr = all_->Add(object);
  if (FAILED(hr)) return hr;
  hr = roots_->Add(object);
  if (FAILED(hr)) return hr;
  relatives_[object].self = object;
  return S_OK;
}

// Copies the parent links too when other is a tree. Parents precede children in a CZGraphicTree's
// list, so each parent is normally here before its child is offered. Objects already present keep
// their place, and single refusals do not stop the copy.
HRESULT STDMETHODCALLTYPE CZGraphicTree::AddObjects(IZGraphicObjects* other) {
  if (!other) return S_OK;
  ComPtr<IZGraphicTree> tree;
  if (FAILED(other->QueryInterface(IidOf<IZGraphicTree>(), tree.OutVoid()))) tree.Reset();
  LONG count = 0;
  if (FAILED(other->get_Count(&count))) return S_OK;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZGraphicObject> object;
    if (other->Item(i, object.Out()) != S_OK || !object) continue;
    ComPtr<IZGraphicObject> parent;
    if (tree && tree->GetParent(object.Get(), parent.Out()) == S_OK && parent) {
      AddChild(parent.Get(), object.Get());
    } else {
      Add(object.Get());
    }
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGraphicTree::SelectAll() { return all_->SelectAll(); }

HRESULT STDMETHODCALLTYPE CZGraphicTree::UnselectAll() { return all_->UnselectAll(); }

// Connectors are held outside all_, so a hit test cannot answer one.
HRESULT STDMETHODCALLTYPE CZGraphicTree::HitTest(POINT* point, LONG mask, IZGraphicObject** hit) {
  return all_->HitTest(point, mask, hit);
}

HRESULT STDMETHODCALLTYPE CZGraphicTree::HitTestRect(RECT* rect, LONG mask, IZGraphicObjects** hits) {
  return all_->HitTestRect(rect, mask, hits);
}

void CZGraphicTree::Route() {
  connectors_->Clear();
  if (routing_ == TreeRouting::kHierarchical) {
    RouteHierarchical();
  } else {
    RouteActivity();
  }
}

void CZGraphicTree::AddConnector() {
  ComPtr<IZGraphicObject> line;
  // points_ is refilled for the next line, so this relies on the polyline taking its points when
  // it is created. A line that cannot be made is left out and routing goes on.
  if (factory_->CreatePolyline(points_.Get(), nullptr, kConnectorFlags, line.Out()) == S_OK && line) {
    connectors_->Add(line.Get());
  }
}

void CZGraphicTree::Segment(POINT from, POINT to) {
  points_->Clear();
  points_->Add(from.x, from.y);
  points_->Add(to.x, to.y);
  AddConnector();
}

void CZGraphicTree::RouteHierarchical() {
  LONG count = 0;
  all_->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZGraphicObject> parent;
    if (all_->Item(i, parent.Out()) != S_OK) continue;
    ComPtr<IZGraphicObject> expander = LinkOf(parent.Get());
    const Relatives* entry = Find(parent.Get());
    // Only an object that links to an expander and has a child gets lines.
    if (!expander || !entry || !entry->first_child) continue;

    LONG flags = 0;
    parent->get_Flags(&flags);
    // Sideways, a vertical trunk at the anchor's centre has a stub to each child's left edge;
    // otherwise a horizontal trunk above the children has a stub down to each top edge.
    const bool sideways = (flags & kSidewaysFlags) != 0;
    const RECT p = RectOf(parent.Get());
    const RECT first = RectOf(entry->first_child.Get());
    RECT anchor{};
    if (sideways) {
      ComPtr<IZGraphicNode> node;
      ComPtr<IZGraphicObject> icon;
      if (SUCCEEDED(parent->QueryInterface(IidOf<IZGraphicNode>(), node.OutVoid())) && node &&
          node->get_Anchor(icon.Out()) == S_OK && icon) {
        anchor = RectOf(icon.Get());
      } else {
        anchor = RectOf(expander.Get());
      }
    }
    const LONG ax = CentreX(anchor);
    // The trunk lies midway between parent and first child: a parent bottom of 100 and a first top
    // of 131 give half = 15 and trunk_y = 116. Stubs rise by the same half from each child's own
    // top, so they meet the trunk when the children's tops are level.
    const LONG half = (first.top - p.bottom) / 2;
    const LONG trunk_y = first.top - half;
    const LONG first_x = CentreX(first);

    RECT last{};
    // The sibling chain is walked at most once per object of the tree.
    size_t steps = 0;
    for (IZGraphicObject* child = entry->first_child.Get(); child && steps <= relatives_.size(); ++steps) {
      // After the loop this still holds the last child visited, which sets where the trunk ends.
      last = RectOf(child);
      if (sideways) {
        const LONG cy = CentreY(last);
        Segment(POINT{last.left, cy - 1}, POINT{ax, cy - 1});
      } else {
        const LONG cx = CentreX(last);
        Segment(POINT{cx - 1, last.top}, POINT{cx - 1, last.top - half});
      }
      const Relatives* child_entry = Find(child);
      child = child_entry ? child_entry->next_sibling.Get() : nullptr;
    }
    if (sideways) {
      Segment(POINT{ax, anchor.bottom}, POINT{ax, CentreY(last)});
    } else {
      Segment(POINT{first_x, trunk_y}, POINT{CentreX(last), trunk_y});
    }
  }
}

// Draws at most one elbow for each object with children. A linkable parent runs it from its linked
// object's bottom to the last child; otherwise it runs from the top of the last child's linked
// object to the parent.
void CZGraphicTree::RouteActivity() {
  LONG count = 0;
  all_->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZGraphicObject> parent;
    if (all_->Item(i, parent.Out()) != S_OK) continue;
    const Relatives* entry = Find(parent.Get());
    if (!entry || !entry->last_child) continue;
    bool linkable = false;
    ComPtr<IZGraphicObject> linked = LinkOf(parent.Get(), &linkable);
    RECT start{}, target{};
    bool from_bottom = true;
    if (linkable) {
      // A linkable parent without a link gets no line; the last child's link is not tried instead.
      if (!linked) continue;
      start = RectOf(linked.Get());
      target = RectOf(entry->last_child.Get());
    } else {
      linked = LinkOf(entry->last_child.Get(), &linkable);
      if (!linkable || !linked) continue;
      start = RectOf(linked.Get());
      target = RectOf(parent.Get());
      from_bottom = false;
    }
    const LONG sx = CentreX(start);
    const LONG ry = CentreY(target);
    points_->Clear();
    // Down or up from the linked object, then across to the target's left edge: a start centred on
    // x = 20 with bottom 50 and a target with left 60, top 70 and bottom 91 give (20, 50), (20,
    // 80), (60, 80).
    points_->Add(sx, from_bottom ? start.bottom : start.top);
    points_->Add(sx, ry);
    points_->Add(target.left, ry);
    AddConnector();
  }
}

}  // namespace zelvo::zgraphic

#include "frames/src/frame.h"

#include <algorithm>
#include <climits>

#include "frames/src/elements.h"
#include "frames/src/graphic_element.h"
#include "platform/com/com_runtime.h"
#include "platform/ui/gdi.h"

namespace zelvo::zgraphic {

namespace {

/// An object with none of these flags is a background object: drawn, never hit, in no layer.
constexpr LONG kLayerFlags = kFlagSelectable | kFlagLayer2 | kFlagDraggable | kFlagDropTarget;
constexpr LONG kMarkBefore = kFlagSquare;
constexpr LONG kMarkAfter = kFlagNoBackground;
/// An after-mark in the small style spans this far right of its object's left edge.
constexpr LONG kSmallMarkWidth = 300;
/// Groups inside groups are added to this depth; deeper ones are not opened.
constexpr int kMaxGroupDepth = 16;

bool HasFlags(IZGraphicObject* object, LONG mask) {
  return object->TestFlags(mask, nullptr) == S_OK;
}

RECT RectOf(IZGraphicObject* object) {
  RECT rect{};
  object->GetRect(&rect);
  return rect;
}

ComPtr<IZDgmObject> DgmOf(IZGraphicObject* object) {
  ComPtr<IZDgmObject> dgm;
  if (!object || object->get_DgmObject(dgm.Out()) != S_OK) dgm.Reset();
  return dgm;
}

/// The diagram object's Beside; false when it has no hierarchy information.
bool BesideOf(IZDgmObject* dgm) {
  ComPtr<IZHierarchicalInfo> info;
  VARIANT_BOOL beside = VARIANT_FALSE;
  if (!dgm || FAILED(dgm->QueryInterface(IidOf<IZHierarchicalInfo>(), info.OutVoid())) || !info) return false;
  return info->get_Beside(&beside) == S_OK && beside != VARIANT_FALSE;
}

/// Whether the diagram object has a parent in its diagram; false when it cannot say.
bool HasDgmParent(IZDgmObject* dgm) {
  ComPtr<IZDgmBrowser> browser;
  ComPtr<IZDgmObject> parent;
  if (FAILED(dgm->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid())) || !browser) return false;
  return browser->get_FirstParent(parent.Out()) == S_OK && parent;
}

/// Whether the diagram object has children in its diagram.
bool HasDgmChildren(IZDgmObject* dgm) {
  ComPtr<IZDgmBrowser> browser;
  ComPtr<IZDgmObject> child;
  if (!dgm || FAILED(dgm->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid())) || !browser) return false;
  return browser->get_FirstChild(child.Out()) == S_OK && child;
}

POINT CentreOf(const RECT& r) {
  return {r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2};
}

}  // namespace

HRESULT FrameCore::Construct() {
  HRESULT hr = CoCreateInstance(CLSID_ZDgmObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDgmObjects>(),
                                collapsed_.OutVoid());
  if (FAILED(hr)) return hr;
  hr = CreateGraphicFactory(factory_.Out());
  if (FAILED(hr)) return hr;
  hr = CZGrid::Create(&grid_);
  if (FAILED(hr)) return hr;
  ComPtr<CZGraphicObjects> drawn;
  for (ComPtr<CZGraphicObjects>* layer : {&layer1_, &drawn, &layer3_, &layer4_, &layer2_, &background_}) {
    hr = CZGraphicObjects::Create(layer);
    if (FAILED(hr)) return hr;
  }
  drawn_ = drawn;
  if (kind_ == FrameKind::kHierarchical || kind_ == FrameKind::kActivity) {
    const TreeRouting routing =
        kind_ == FrameKind::kActivity ? TreeRouting::kActivity : TreeRouting::kHierarchical;
    hr = CZGraphicTree::Create(&tree_, routing);
    if (FAILED(hr)) return hr;
    drawn_ = tree_;
  }
  if (kind_ == FrameKind::kMatrix) {
    for (size_t i = 0; i < headers_.size(); ++i) {
      ComPtr<CZFrameList> header;
      hr = CZFrameList::Create(&header);
      if (FAILED(hr)) return hr;
      headers_[i] = header;
      header_objects_[i] = header;
      hr = header->QueryInterface(IidOf<IZGrid>(), header_grids_[i].OutVoid());
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

FrameCore::~FrameCore() {
  // Layer 4 may outlive the frame in a caller's hands; its fill reaches into this core.
  if (layer4_) layer4_->ForgetFill();
}

HRESULT FrameCore::QueryInner(REFIID riid, void** out) {
  if (riid == IidOf<IZGrid>()) return grid_->QueryInterface(riid, out);
  if (riid == IidOf<IZDgmObjects>()) return collapsed_->QueryInterface(riid, out);
  if (riid == IidOf<IZGraphicFactory>()) return factory_->QueryInterface(riid, out);
  return E_NOINTERFACE;
}

HRESULT FrameCore::MeasureCells(HDC dc) {
  if (kind_ == FrameKind::kMatrix) return MeasureMatrix(dc);
  HRESULT hr = grid_->MeasureCells(dc, style_);
  if (FAILED(hr)) return hr;
  if (kind_ != FrameKind::kHierarchical || style_ == ZVIEWSTYLE_SMALL) return hr;
  // Hierarchies leave room between the levels for the expanders and the connector lines.
  SIZE cell{};
  hr = grid_->get_CellSize(&cell);
  if (FAILED(hr)) return hr;
  cell.cy = static_cast<LONG>(cell.cy * 1.2);
  return grid_->put_CellSize(&cell);
}

HRESULT FrameCore::MeasureMatrix(HDC dc) {
  for (const ComPtr<IZFrame>& header : headers_) header->put_Style(style_);
  HRESULT hr = grid_->MeasureCells(dc, style_);
  if (FAILED(hr)) return hr;
  for (const ComPtr<IZFrame>& header : headers_) {
    hr = header->MeasureCells(dc);
    if (FAILED(hr)) return hr;
  }
  grid_->put_Visible(VARIANT_TRUE);
  grid_->put_LineMode(0);
  SIZE cell{};
  grid_->get_CellSize(&cell);
  // The row headers take the first a units across, the column headers the first b units down.
  LONG a = cell.cx + 2, b = cell.cy + 2;
  if (style_ == ZVIEWSTYLE_SMALL) {
    SIZE h{};
    GetTextExtentPoint32W(dc, u"H", 1, &h);
    // Small cells hold the text beside the icon: twice as wide, with room for long headers.
    cell.cx *= 2;
    grid_->put_CellSize(&cell);
    a = b = 25 * std::clamp<LONG>(h.cx, 0, kCoordinateLimit / 32);
  }
  POINT origin{a, b};
  grid_->SetOrigin(&origin);

  struct HeaderLayout {
    POINT origin;
    SIZE cell;
    HRESULT (STDMETHODCALLTYPE IZGrid::*put_count)(LONG);
  };
  const HeaderLayout layouts[2] = {
      {{a, -1}, {cell.cx, b - 2}, &IZGrid::put_Rows},     // one row of column headers
      {{-1, b}, {a - 2, cell.cy}, &IZGrid::put_Columns},  // one column of row headers
  };
  for (size_t i = 0; i < header_grids_.size(); ++i) {
    IZGrid* grid = header_grids_[i].Get();
    const HeaderLayout& layout = layouts[i];
    if (style_ == ZVIEWSTYLE_SMALL) grid->put_Visible(VARIANT_TRUE);
    grid->put_LineMode(0);
    (grid->*layout.put_count)(1);
    POINT header_origin = layout.origin;
    grid->SetOrigin(&header_origin);
    ComPtr<IZCellSize> size;
    if (SUCCEEDED(grid->QueryInterface(IidOf<IZCellSize>(), size.OutVoid())) && size) {
      SIZE header_cell = layout.cell;
      size->put_CellSize(&header_cell);
    }
  }
  return S_OK;
}

HRESULT FrameCore::get_Style(LONG* style) {
  if (!style) return E_POINTER;
  *style = style_;
  return S_OK;
}

HRESULT FrameCore::put_Style(LONG style) {
  style_ = style;
  return S_OK;
}

HRESULT FrameCore::get_Selection(IZGraphicObjects** selection) {
  if (!selection) return E_POINTER;
  *selection = nullptr;
  ComPtr<IZGraphicObjects> selected;
  HRESULT hr = CreateGraphicObjects(selected.Out());
  if (FAILED(hr)) return hr;
  for (IZGraphicObject* object : *layer1_) {
    VARIANT_BOOL is_selected = VARIANT_FALSE;
    if (object->get_Selected(&is_selected) != S_OK) continue;
    hr = selected->Add(object);
    if (FAILED(hr)) return hr;
  }
  *selection = selected.Detach();
  return S_OK;
}

HRESULT FrameCore::HitTest(LONG layer, POINT* point, LONG mask, IZGraphicObject** hit) {
  if (!hit) return E_POINTER;
  *hit = nullptr;
  CZGraphicObjects* layers[] = {layer1_.Get(), layer2_.Get(), layer3_.Get(), layer4_.Get()};
  CZGraphicObjects* searched = layer >= 2 && layer <= 4 ? layers[layer - 1] : layer1_.Get();
  return searched->HitTest(point, mask, hit);
}

HRESULT FrameCore::InsertObject(HDC dc, LONG style, LONG column, LONG row, IZDgmObject* object,
                                VARIANT_BOOL with_icons, LONG flags, IZGraphicObject** created) {
  if (!created) return E_POINTER;
  *created = nullptr;
  RECT rect{};
  HRESULT hr = grid_->ObjectRect(column, row, &rect);
  if (FAILED(hr)) return hr;
  ComPtr<IZGraphicObject> made;
  hr = factory_->CreateObject(dc, style, &rect, object, with_icons, flags, made.Out());
  if (FAILED(hr)) return hr;
  RECT cell{};
  hr = grid_->CellRect(column, row, &cell);
  if (FAILED(hr)) return hr;
  ComPtr<IZGraphicLink> link;
  if (SUCCEEDED(made->QueryInterface(IidOf<IZGraphicLink>(), link.OutVoid())) && link &&
      HasDgmChildren(object)) {
    // The expander: in the small style in the cell left of the object, else below the
    // object's cell, at its horizontal centre. A collapsed object shows a plus.
    POINT centre{};
    if (style == ZVIEWSTYLE_SMALL) {
      RECT left{};
      grid_->CellRect(column == LONG_MIN ? column : column - 1, row, &left);
      centre = CentreOf(left);
    } else {
      centre = {CentreOf(cell).x, cell.bottom};
    }
    const LONG expander_flags = collapsed_->Exist(object, nullptr) == S_OK ? kFlagPlus : kFlagMinus;
    ComPtr<IZGraphicObject> expander;
    hr = factory_->CreateExpander(&centre, made.Get(), object, expander_flags, expander.Out());
    if (FAILED(hr)) return hr;
    hr = link->putref_Link(expander.Get());
    if (FAILED(hr)) return hr;
  }
  *created = made.Detach();
  return S_OK;
}

HRESULT FrameCore::CreateObjects(IZGraphicObjects** objects) {
  if (!objects) return E_POINTER;
  return CreateGraphicObjects(objects);
}

HRESULT FrameCore::GetExtent(SIZE* extent) {
  if (!extent) return E_POINTER;
  *extent = extent_;
  return S_OK;
}

HRESULT FrameCore::get_Layer2(IZGraphicObjects** layer) {
  if (!layer) return E_POINTER;
  *layer = layer2_.Get();
  (*layer)->AddRef();
  return S_OK;
}

HRESULT FrameCore::AddDropMark(IZDgmObject* object, IZGraphicObject* from, IZGraphicObject* to, LONG flags) {
  if (!from) return E_INVALIDARG;
  const RECT r = RectOf(from);
  const LONG h = r.bottom - r.top;
  const bool small = style_ == ZVIEWSTYLE_SMALL;
  RECT mark{};
  if (to) {
    // Between the two objects: in the small style a band across the gap below from, else the
    // gap between from's right edge and to's left edge.
    const RECT t = RectOf(to);
    mark = small ? RECT{t.left, r.bottom - h / 4, t.left + kSmallMarkWidth, t.top + h / 4}
                 : RECT{r.right, t.top, t.left, t.bottom};
  } else {
    SIZE cell{};
    grid_->get_CellSize(&cell);
    const bool before = (flags & kMarkBefore) != 0;
    if (small) {
      mark = before ? RECT{r.left, r.bottom - h / 4 - cell.cy, r.left + kSmallMarkWidth, r.top}
                    : RECT{r.left, r.bottom, r.left + kSmallMarkWidth, r.top + h / 4 + cell.cy};
    } else {
      const LONG x = static_cast<LONG>((cell.cx - (r.right - r.left)) * 0.4);
      mark = before ? RECT{r.left - x, r.top, r.left, r.bottom} : RECT{r.right, r.top, r.right + x, r.bottom};
    }
  }
  const LONG style_flag = small                        ? kFlagStyleSmall
                          : style_ == ZVIEWSTYLE_LARGE ? kFlagStyleLarge
                                                       : kFlagStyleShape;
  ComPtr<IZGraphicObject> made;
  HRESULT hr = factory_->CreateDropMark(&mark, object, flags | kFlagDropTarget | style_flag, made.Out());
  if (FAILED(hr)) return hr;
  return layer4_->Add(made.Get());
}

ComPtr<IZGraphicObject> FrameCore::Relative(TreeQuery query, IZGraphicObject* object) const {
  ComPtr<IZGraphicObject> relative;
  if (!object || (tree_.Get()->*query)(object, relative.Out()) != S_OK) relative.Reset();
  return relative;
}

HRESULT FrameCore::Rebuild() {
  layer4_->Clear();
  LONG count = 0;
  drawn_->get_Count(&count);
  // A list's marks go between an object and the next one that takes marks: in a row of cells the
  // object drawn next is the row's own text, not the next row.
  std::vector<std::pair<ComPtr<IZGraphicObject>, ComPtr<IZDgmObject>>> marked;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZGraphicObject> object;
    if (drawn_->Item(i, object.Out()) != S_OK) continue;
    ComPtr<IZDgmObject> dgm = DgmOf(object.Get());
    if (!dgm || !HasFlags(object.Get(), kFlagDropMarks)) continue;
    switch (kind_) {
      case FrameKind::kList:
      case FrameKind::kMatrix:
        marked.emplace_back(std::move(object), std::move(dgm));
        break;
      case FrameKind::kHierarchical:
        RebuildHierarchical(object.Get(), dgm.Get(), BesideOf(dgm.Get()));
        break;
      case FrameKind::kActivity:
        RebuildActivity(object.Get(), dgm.Get(), BesideOf(dgm.Get()));
        break;
    }
  }
  for (size_t k = 0; k < marked.size(); ++k) {
    IZGraphicObject* next = k + 1 < marked.size() ? marked[k + 1].first.Get() : nullptr;
    RebuildList(k == 0, marked[k].first.Get(), marked[k].second.Get(), next);
  }
  return S_OK;
}

void FrameCore::RebuildList(bool first, IZGraphicObject* object, IZDgmObject* dgm, IZGraphicObject* next) {
  if (BesideOf(dgm) || !HasDgmParent(dgm)) return;
  AddDropMark(dgm, object, next, kMarkAfter);
  if (first) AddDropMark(dgm, object, nullptr, kMarkBefore);
}

void FrameCore::RebuildHierarchical(IZGraphicObject* object, IZDgmObject* dgm, bool beside) {
  ComPtr<IZGraphicObject> parent = Relative(&IZGraphicTree::GetParent, object);
  if (!parent || beside) return;
  const bool has_children = Relative(&IZGraphicTree::GetFirstChild, object) != nullptr;
  const bool small = style_ == ZVIEWSTYLE_SMALL;
  if (!small || !has_children) {
    AddDropMark(dgm, object, Relative(&IZGraphicTree::GetNextSibling, object).Get(), kMarkAfter);
  }
  if (Relative(&IZGraphicTree::GetPrevSibling, object)) return;
  if (!small) {
    AddDropMark(dgm, object, nullptr, kMarkBefore);
  } else if (!has_children) {
    AddDropMark(dgm, parent.Get(), object, kMarkBefore);
  }
}

void FrameCore::MarkBefore(IZGraphicObject* object, IZDgmObject* fallback) {
  ComPtr<IZDgmObject> own = DgmOf(object);
  AddDropMark(own ? own.Get() : fallback, object, nullptr, kMarkBefore);
}

void FrameCore::RebuildActivity(IZGraphicObject* object, IZDgmObject* dgm, bool beside) {
  ComPtr<IZGraphicObject> parent = Relative(&IZGraphicTree::GetParent, object);
  ComPtr<IZGraphicObject> first_child = Relative(&IZGraphicTree::GetFirstChild, object);
  const bool child_has_children = Relative(&IZGraphicTree::GetFirstChild, first_child.Get()) != nullptr;
  if (!parent) {
    // A root: its first child's own children may be dropped before.
    if (child_has_children) MarkBefore(first_child.Get(), nullptr);
    return;
  }
  ComPtr<IZGraphicObject> next = Relative(&IZGraphicTree::GetNextSibling, object);
  const bool small = style_ == ZVIEWSTYLE_SMALL;
  if (first_child) {
    // The next sibling's mark falls back on this object's diagram object; the first child's
    // and a beside sibling's carry their own, whatever they are.
    if (next) MarkBefore(next.Get(), dgm);
    if (child_has_children) MarkBefore(first_child.Get(), nullptr);
  }
  if (!small || !first_child) {
    const bool next_beside = next && BesideOf(DgmOf(next.Get()).Get());
    if (beside && next && !next_beside) {
      MarkBefore(next.Get(), nullptr);
    } else if (!beside && !next_beside) {
      AddDropMark(dgm, object, next.Get(), kMarkAfter);
    }
  }
  if (Relative(&IZGraphicTree::GetPrevSibling, object)) return;
  if (!small) {
    AddDropMark(dgm, object, nullptr, kMarkBefore);
  } else if (!first_child) {
    AddDropMark(dgm, parent.Get(), object, kMarkBefore);
  }
}

HRESULT FrameCore::Draw(HDC dc, LONG mode) {
  HRESULT hr = S_OK;
  if (kind_ == FrameKind::kMatrix) {
    // The headers span as many columns and rows as the matrix itself.
    LONG columns = 0, rows = 0;
    grid_->get_Columns(&columns);
    grid_->get_Rows(&rows);
    header_grids_[0]->put_Columns(columns);
    header_grids_[1]->put_Rows(rows);
    for (const ComPtr<IZGraphicObjects>& header : header_objects_) {
      hr = header->Draw(dc, mode);
      if (FAILED(hr)) return hr;
    }
  }
  if (dirty_) {
    dirty_ = false;
    // The drop marks serve only a drag over the view, and a large list has one or two per
    // object: they are made when layer 4 is first used after this drawing.
    layer4_->FillWhenUsed([this] { Rebuild(); });
  }
  hr = grid_->Draw(dc, mode);
  if (FAILED(hr)) return hr;
  hr = background_->Draw(dc, mode);
  if (FAILED(hr)) return hr;
  return drawn_->Draw(dc, mode);
}

HRESULT FrameCore::Clear() {
  dirty_ = true;
  for (const ComPtr<IZGraphicObjects>& header : header_objects_) {
    if (header) header->Clear();
  }
  IZGraphicObjects* const layers[] = {background_.Get(), layer2_.Get(), layer4_.Get(),
                                      layer3_.Get(),     drawn_.Get(),  layer1_.Get()};
  for (IZGraphicObjects* layer : layers) {
    layer->Clear();
  }
  return S_OK;
}

HRESULT FrameCore::AddAt(IZGraphicObject* object, int depth) {
  if (!object) return E_INVALIDARG;
  if (!HasFlags(object, kLayerFlags)) return background_->Add(object);
  if (InTree(object)) return S_FALSE;
  AddToLayers(object, depth);
  return drawn_->Add(object);
}

bool FrameCore::InTree(IZGraphicObject* object) const {
  // A tree refuses an object it holds already; the frame then leaves its layers as they are,
  // so that the object is neither listed nor selected twice.
  if (!tree_) return false;
  ComPtr<IZGraphicObject> parent;
  return tree_->GetParent(object, parent.Out()) == S_OK;
}

HRESULT FrameCore::AddObjectsAt(IZGraphicObjects* other, int depth) {
  if (!other) return S_OK;
  LONG count = 0;
  HRESULT hr = other->get_Count(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZGraphicObject> item;
    if (other->Item(i, item.Out()) != S_OK) continue;
    hr = AddAt(item.Get(), depth);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

void FrameCore::AddToLayers(IZGraphicObject* object, int depth) {
  const RECT rect = RectOf(object);
  extent_.cx = std::max(extent_.cx, rect.right);
  extent_.cy = std::max(extent_.cy, rect.bottom);
  CZGraphicObjects* layer = HasFlags(object, kFlagLayer2) ? layer2_.Get() : layer1_.Get();
  if (FAILED(layer->Add(object))) return;
  ComPtr<IZGraphicLink> link;
  ComPtr<IZGraphicObject> linked;
  if (SUCCEEDED(object->QueryInterface(IidOf<IZGraphicLink>(), link.OutVoid())) && link &&
      link->get_Link(linked.Out()) == S_OK && linked) {
    if (FAILED(layer3_->Add(linked.Get()))) return;
  }
  ComPtr<IZGraphicObjects> group;
  if (depth >= kMaxGroupDepth || FAILED(object->QueryInterface(IidOf<IZGraphicObjects>(), group.OutVoid())) ||
      !group) {
    return;
  }
  // A group met again inside itself is not opened a second time.
  if (std::find(opened_groups_.begin(), opened_groups_.end(), group.Get()) != opened_groups_.end()) return;
  opened_groups_.push_back(group.Get());
  AddObjectsAt(group.Get(), depth + 1);
  opened_groups_.pop_back();
}

HRESULT FrameCore::AddChild(IZGraphicObject* parent, IZGraphicObject* child) {
  if (!child) return E_INVALIDARG;
  if (InTree(child)) return S_FALSE;
  AddToLayers(child, 0);
  return tree_->AddChild(parent, child);
}

HRESULT FrameCore::Header(size_t which, IZFrame** header) {
  if (!header) return E_POINTER;
  return headers_[which].CopyTo(header);
}

}  // namespace zelvo::zgraphic

/*
 * Implements the objects of a read-only diagram and the diagram that holds their roots. Which
 * interfaces an object offers depends on the data it carries, so a caller learns from
 * QueryInterface whether there is a position, a layout or a flow to ask for. Attach places an
 * object under its first parent and in its first list, and moving to the parent or to a sibling
 * relies on that place. Objects can refer to each other in circles, so references are dropped by
 * an explicit reset, which closing the diagram starts from the roots.
 */
#include "dgmdoc/src/dgm_object.h"

#include <unordered_set>
#include <vector>

namespace {

// Zero counts as set, so an object at 0,0 differs from one without a position.
bool IsSet(LONG value) {
  return value != ZDGM_UNSET;
}

}  // namespace

CZDgmObject::~CZDgmObject() {
  ResetContents();
}

// Worked out from the fields at each call, so the answer follows what Attach adds and
// ResetContents removes.
bool CZDgmObject::Answers(REFIID riid) const {
  if (riid == IidOf<IZDgmBrowser>())
    return parent_ || (home_list_ && !home_list_->Empty()) || !children_.Empty();
  // One coordinate is enough here, while GetPoint needs both: with x 30 and y unset the interface
  // is offered, but GetPoint fails.
  if (riid == IidOf<IZPoint>()) return IsSet(x_) || IsSet(y_);
  if (riid == IidOf<IZSize>()) return IsSet(cx_) || IsSet(cy_);
  if (riid == IidOf<IZHierarchicalInfo>()) return (flags_ & (kCollapsed | kBeside)) != 0;
  if (riid == IidOf<IZLayout>())
    return font_ || alignment_ != -1 || fill_color_ != 0xFFFFFFFFu || fore_color_ != 0xFFFFFFFFu;
  if (riid == IidOf<IZDgmFlows>()) return !inner_flows_.Empty() || !outer_flows_.Empty();
  if (riid == IidOf<IZDgmFlow>()) return source_ && target_ && component_;
  if (riid == IidOf<IZDgmResponsible>()) return !responsibles_.Empty();
  return true;
}

HRESULT STDMETHODCALLTYPE CZDgmObject::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!Answers(riid)) return E_NOINTERFACE;
  return Base::QueryInterface(riid, out);
}

// The first parent and the first list win. An object attached under A and then under B is also put
// in B's list, but its parent and its siblings stay those of A.
HRESULT CZDgmObject::Attach(CZDgmObject* parent, DgmObjectList* list, bool append_duplicate) {
  if (parent && !parent_) parent_ = parent;
  if (!list) return S_OK;
  if (!home_list_) {
    home_list_ = list;
    // Taken before the object is added, so the count is the index it is about to get: 2 in a list
    // of two.
    child_index_ = list->Count();
  }
  return append_duplicate ? list->AddOrAppend(this) : list->Add(this);
}

void STDMETHODCALLTYPE CZDgmObject::ResetContents() {
  if (!(flags_ & kHoldsContents)) return;
  // Held while it frees what it holds, so that a cycle back to it cannot destroy it here.
  ComPtr<IZDgmObject> self(this);
  // The flag is cleared before anything is released, so a call that comes back through a cycle
  // returns at the check above and does not free the contents twice.
  flags_ = static_cast<uint8_t>((flags_ & ~kHoldsContents) | kResetting);
  for (Bstr* text : {&id_, &id_state_, &open_, &text_, &description_, &from_, &to_, &legend_}) text->Reset();
  info_.Reset();
  font_.Reset();
  source_.Reset();
  target_.Reset();
  component_.Reset();
  inner_flows_.ClearWithResets();
  outer_flows_.ClearWithResets();
  children_.ClearWithResets();
  responsibles_.ClearWithResets();
  flags_ = static_cast<uint8_t>(flags_ & ~kResetting);
}

// A null text means the value was absent and fails; an empty text that was stored still counts as
// present.
HRESULT CZDgmObject::Required(const Bstr& text, BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!text.Get()) return E_FAIL;
  return text.CopyTo(value);
}

// S_FALSE passes SUCCEEDED, so callers have to look at the pointer or compare with S_OK.
HRESULT CZDgmObject::NoObject(IZDgmObject** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  return S_FALSE;
}

HRESULT CZDgmObject::Held(const ComPtr<IZDgmObject>& object, IZDgmObject** value) {
  if (!value) return E_POINTER;
  return object.CopyTo(value);
}

// The field is written even when it is unset, so only the result tells a real coordinate from
// ZDGM_UNSET.
HRESULT CZDgmObject::Coordinate(LONG field, LONG* value) {
  if (!value) return E_POINTER;
  *value = field;
  return IsSet(field) ? S_OK : E_FAIL;
}

HRESULT CZDgmObject::Colour(OLE_COLOR field, OLE_COLOR* value) {
  if (!value) return E_POINTER;
  // Unlike Coordinate, leaves *value untouched on failure.
  if (field == 0xFFFFFFFFu) return E_FAIL;
  *value = field;
  return S_OK;
}

// The result carries the flag as well, S_OK for on and S_FALSE for off, so value may be null.
HRESULT CZDgmObject::Flag(uint8_t bit, VARIANT_BOOL* value) const {
  const bool on = (flags_ & bit) != 0;
  if (value) *value = on ? VARIANT_TRUE : VARIANT_FALSE;
  return on ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CZDgmObject::get_ReadOnly(VARIANT_BOOL* value) {
  if (value) *value = VARIANT_TRUE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZDgmObject::get_ObjectInfo(IZDgmObjectInfo** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!info_) return E_FAIL;
  *value = ComPtr<IZDgmObjectInfo>(info_.Get()).Detach();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZDgmObject::get_FirstParent(IZDgmObject** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!parent_) return S_FALSE;
  *value = ComPtr<IZDgmObject>(parent_).Detach();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZDgmObject::get_FirstChild(IZDgmObject** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (children_.Empty()) return S_FALSE;
  return children_.Item(0, value);
}

HRESULT CZDgmObject::Sibling(LONG step, IZDgmObject** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!home_list_) return S_FALSE;
  const LONG index = child_index_ + step;
  // Past either end there is no sibling: from index 2 of 3, a step of 1 gives 3 and S_FALSE.
  if (index < 0 || index >= home_list_->Count()) return S_FALSE;
  return home_list_->Item(index, value);
}

HRESULT STDMETHODCALLTYPE CZDgmObject::FindChild(BSTR key, VARIANT_BOOL recursive, IZDgmObject** value) {
  HRESULT hr = children_.Find(key, value);
  // Only S_FALSE, not found, goes on to the walk; a hit or an error returns at once. The flag must
  // be exactly VARIANT_TRUE, which is -1, so a plain 1 does not search deeper.
  if (hr != S_FALSE || recursive != VARIANT_TRUE) return hr;
  // Breadth of the walk is the diagram's: each object is asked once, so a link to an
  // ancestor does not make the search go round.
  std::unordered_set<const void*> visited{static_cast<IUnknown*>(static_cast<IZDgmObject*>(this))};
  // The stack is filled backwards so that the first child is popped first: A, B, C go in as C, B,
  // A.
  std::vector<ComPtr<IZDgmObject>> pending(children_.Items().rbegin(), children_.Items().rend());
  while (!pending.empty()) {
    ComPtr<IZDgmObject> child = std::move(pending.back());
    pending.pop_back();
    ComPtr<IZDgmBrowser> browser;
    if (FAILED(child->QueryInterface(browser.Out()))) continue;
    // COM promises one IUnknown pointer per object, while its other interface pointers may differ,
    // so only this one can tell whether the object was visited.
    ComPtr<IUnknown> identity;
    child->QueryInterface(identity.Out());
    if (!visited.insert(identity.Get()).second) continue;
    ComPtr<IZDgmObjectReset> reset;
    if (SUCCEEDED(child->QueryInterface(reset.Out()))) {
      // The cast relies on CZDgmObject being the only class that offers IZDgmObjectReset; keep it
      // so.
      auto* object = static_cast<CZDgmObject*>(reset.Get());
      hr = object->children_.Find(key, value);
      if (hr != S_FALSE) return hr;
      const auto& items = object->children_.Items();
      for (auto it = items.rbegin(); it != items.rend(); ++it) pending.push_back(*it);
      continue;
    }
    // A diagram object of another kind searches its own descendants.
    hr = browser->FindChild(key, VARIANT_TRUE, value);
    if (hr != S_FALSE) return hr;
  }
  *value = nullptr;
  return S_FALSE;
}

HRESULT STDMETHODCALLTYPE CZDgmObject::GetPoint(tagPOINT* value) {
  if (!value) return E_POINTER;
  if (!IsSet(x_) || !IsSet(y_)) return E_FAIL;
  value->x = x_;
  value->y = y_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZDgmObject::get_Font(IFontDisp** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!font_) return E_FAIL;
  return font_.CopyTo(value);
}

HRESULT STDMETHODCALLTYPE CZDgmObject::get_Alignment(SHORT* value) {
  if (!value) return E_POINTER;
  if (alignment_ == -1) return E_FAIL;
  *value = alignment_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZDgmObject::get_HasComponent(VARIANT_BOOL* value) {
  if (!value) return E_POINTER;
  *value = VARIANT_TRUE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZDiagram::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (riid == IidOf<IZDiagramLayout>() && !has_layout_) return E_NOINTERFACE;
  return ComObject::QueryInterface(riid, out);
}

HRESULT STDMETHODCALLTYPE CZDiagram::get_Root(IZDgmObject** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (roots_.Empty()) return E_FAIL;
  return roots_.Item(0, value);
}

HRESULT STDMETHODCALLTYPE CZDiagram::Clone(IZDiagram** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  ComPtr<CZDiagram> clone;
  HRESULT hr = CZDiagram::Create(&clone);
  if (FAILED(hr)) return hr;
  // The first entry fixes the pair type that the braces after it are read as.
  for (auto [from, to] : {std::pair{&name_, &clone->name_}, {&open_, &clone->open_}, {&state_, &clone->state_}}) {
    hr = to->Assign(from->Get());
    if (FAILED(hr)) return hr;
  }
  // The clone has its own texts but lists the same root objects, not copies of them.
  for (const ComPtr<IZDgmObject>& root : roots_.Items()) (void)clone->roots_.Add(root.Get());
  *value = clone.Detach();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZDiagram::Close() {
  name_.Reset();
  open_.Reset();
  state_.Reset();
  // Objects that refer to each other would keep themselves alive if the list merely let go of
  // them, hence the resets.
  roots_.ClearWithResets();
  return S_OK;
}

HRESULT CZDiagram::Layout(bool field, VARIANT_BOOL* value) const {
  // Checked before the pointer, so a diagram without a layout answers E_UNEXPECTED even when value
  // is null.
  if (!has_layout_) return E_UNEXPECTED;
  if (!value) return E_POINTER;
  *value = field ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

/*
 * Implements a query object that holds a tree of conditions, an optional sub-query, an order list,
 * field masks and limits. The builder methods from Condition to ExistLayer turn typical requests
 * into condition trees: leaves come from NewItem or NewLeaf, are joined by SplitToLeft or
 * SplitToRight, and end up under item_. The code relies on a split changing the node in place, so
 * item_ stays the top of the tree while it grows. IsValid tests a value against the tree and then
 * the sub-query, and Clone copies the whole query. Methods that descend into sub-queries take a
 * ZqlNestingGuard first, and AddSecurity is to be followed by RestoreSecurity.
 */
#include "common/src/zql.h"

#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "common/src/classes.h"
#include "common/src/zql_item.h"
#include "platform/com/com_runtime.h"

namespace {

// Raised by get_OrderString for an entry whose mask yields no field names; the next two are raised
// by AddSecurity and RestoreSecurity when they are called out of turn.
constexpr HRESULT kOrderWithoutField = static_cast<HRESULT>(0xC0400046u);
constexpr HRESULT kSecurityPending = static_cast<HRESULT>(0xC040001Bu);
constexpr HRESULT kSecurityNotPending = static_cast<HRESULT>(0xC040001Cu);

// SecurityState: bit 1 an AddSecurity is pending, bit 2 the field was there before it.
constexpr uint8_t kSecurityAdded = 1;
constexpr uint8_t kSecurityWasThere = 2;

// The fixed identifiers of the root folder and the administration state.
constexpr const char16_t* kRootFolder = u"0F0F0F0FFFFF1100FF00FF00FF00FF00";
constexpr const char16_t* kAdminState = u"0F0F0F0FFFFF1000FF00FF00FF00FF00";
constexpr const char16_t* kNullId = u"00000000000000000000000000000000";
// The delete date of objects that were never deleted.
constexpr const char16_t* kZeroDate = u"1899-12-30 00:00";

// A BOOL argument is a 16-bit value in its low half, -1 for true.
bool IsTrue16(BOOL value) {
  // The high half is ignored: 0x0000FFFF and 0xFFFFFFFF are true, while 1 and 0xFFFF0000 are
  // false.
  return static_cast<int16_t>(static_cast<uint32_t>(value) & 0xFFFF) == -1;
}

// Gives the identifier as a text variant that owns the string. When the conversion fails the
// variant is left as constructed, and the caller gets no error code.
Variant IdText(REFZID id) {
  Variant v;
  BSTR text = nullptr;
  if (SUCCEEDED(ZIdToText(id, &text, true))) {
    v.vt = VT_BSTR;
    v.bstrVal = text;
  }
  return v;
}

// Automation passes an omitted optional argument as VT_ERROR with DISP_E_PARAMNOTFOUND, so that
// counts as not given, like VT_EMPTY. VT_NULL and other error values count as given.
bool IsGiven(const VARIANT& v) {
  return v.vt != VT_EMPTY && !(v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND);
}

}  // namespace

HRESULT CreateZQL(IUnknown* outer, REFIID riid, void** out) {
  return CZQL::CreateObject(outer, riid, out);
}

// ---------------------------------------------------------------------------------------------
// Life

CZQL::~CZQL() {
  // Detach empties each member before its object is handed on, so the members' own destructors
  // find nothing left to release.
  ZqlReleaseDeferred(item_.Detach());
  ZqlReleaseDeferred(sub_.Detach());
  ZqlReleaseDeferred(result_.Detach());
  ZqlReleaseDeferred(&full_text_);
}

void CZQL::ReleaseItem() {
  ZqlReleaseDeferred(item_.Detach());
}

// ---------------------------------------------------------------------------------------------
// Properties

HRESULT CZQL::get_Name(BSTR* value) {
  return name_.CopyTo(value);
}

// A failed assignment keeps both the old name and the result parameter. After a successful one
// get_Result yields nothing until CreateResult is called again.
HRESULT CZQL::put_Name(BSTR value) {
  HRESULT hr = name_.Assign(value);
  if (FAILED(hr)) return hr;
  // The result parameter's name derives from the query's.
  result_.Reset();
  return S_OK;
}

HRESULT CZQL::get_FieldsMask(ULONG* value) {
  if (!value) return E_POINTER;
  *value = fields_mask_;
  return S_OK;
}
HRESULT CZQL::put_FieldsMask(ULONG value) {
  fields_mask_ = value;
  return S_OK;
}
HRESULT CZQL::get_AccessCheck(ULONG* value) {
  if (!value) return E_POINTER;
  *value = access_check_;
  return S_OK;
}
HRESULT CZQL::put_AccessCheck(ULONG value) {
  access_check_ = value;
  return S_OK;
}
HRESULT CZQL::get_LoopLevel(LONG* value) {
  if (!value) return E_POINTER;
  *value = loop_level_;
  return S_OK;
}
HRESULT CZQL::put_LoopLevel(LONG value) {
  loop_level_ = value;
  return S_OK;
}
HRESULT CZQL::get_Result(IZParameter** value) {
  return result_.CopyTo(value);
}
HRESULT CZQL::get_Item(IZQLItem** value) {
  return item_.CopyTo(value);
}
HRESULT CZQL::putref_Item(IZQLItem* value) {
  // The old tree is kept in a local until the member holds the new one. This also makes it
  // harmless to pass the item that is already set, as its reference is dropped only after a new
  // one was taken.
  ComPtr<IZQLItem> old = std::move(item_);
  item_ = value;
  ZqlReleaseDeferred(old.Detach());
  return S_OK;
}
HRESULT CZQL::get_Parent(BSTR* value) {
  return parent_.CopyTo(value);
}
HRESULT CZQL::put_Parent(BSTR value) {
  HRESULT hr = parent_.Assign(value);
  if (FAILED(hr)) return hr;
  return S_OK;
}
HRESULT CZQL::get_ParentDeep(SHORT* value) {
  if (!value) return E_POINTER;
  *value = parent_deep_;
  return S_OK;
}
HRESULT CZQL::put_ParentDeep(SHORT value) {
  parent_deep_ = value;
  return S_OK;
}

HRESULT CZQL::get_FullText(VARIANT* value) {
  if (!value) return E_POINTER;
  return VariantCopy(value, &full_text_);
}

// VariantCopyInd follows by-reference variants, so the stored value does not depend on the
// caller's variable. A failed copy is not returned: the property then holds VT_ERROR with the
// failure code, and the call still gives S_OK.
HRESULT CZQL::put_FullText(VARIANT value) {
  Variant copy;
  HRESULT hr = VariantCopyInd(&copy, &value);
  if (FAILED(hr)) {
    copy.Out();
    copy.vt = VT_ERROR;
    copy.scode = hr;
  }
  // The swap puts the new value in place first; copy then holds the previous one, which is what
  // gets released.
  std::swap(static_cast<VARIANT&>(copy), static_cast<VARIANT&>(full_text_));
  ZqlReleaseDeferred(&copy);
  return S_OK;
}

HRESULT CZQL::get_FullTextFieldsMask(ULONG* value) {
  if (!value) return E_POINTER;
  *value = full_text_fields_mask_;
  return S_OK;
}
HRESULT CZQL::put_FullTextFieldsMask(ULONG value) {
  full_text_fields_mask_ = value;
  return S_OK;
}
HRESULT CZQL::get_From(LONG* value) {
  if (!value) return E_POINTER;
  *value = from_;
  return S_OK;
}
HRESULT CZQL::put_From(LONG value) {
  from_ = value;
  return S_OK;
}
HRESULT CZQL::get_To(LONG* value) {
  if (!value) return E_POINTER;
  *value = to_;
  return S_OK;
}
HRESULT CZQL::put_To(LONG value) {
  to_ = value;
  return S_OK;
}
HRESULT CZQL::get_SubZQL(IZQL** value) {
  return sub_.CopyTo(value);
}
HRESULT CZQL::putref_SubZQL(IZQL* value) {
  ComPtr<IZQL> old = std::move(sub_);
  sub_ = value;
  ZqlReleaseDeferred(old.Detach());
  return S_OK;
}

HRESULT CZQL::AddFields(ULONG mask) {
  fields_mask_ |= mask;
  return S_OK;
}
HRESULT CZQL::RemoveFields(ULONG mask) {
  fields_mask_ &= ~mask;
  return S_OK;
}
HRESULT CZQL::AddFullTextFields(ULONG mask) {
  full_text_fields_mask_ |= mask;
  return S_OK;
}
HRESULT CZQL::RemoveFullTextFields(ULONG mask) {
  full_text_fields_mask_ &= ~mask;
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Order

HRESULT CZQL::get_Order(SHORT index, BOOL* ascendant, ULONG* mask) {
  if (index < 0 || static_cast<size_t>(index) >= order_.size()) return E_INVALIDARG;
  if (!ascendant || !mask) return E_POINTER;
  const OrderEntry& entry = order_[static_cast<size_t>(index)];
  // Only the low half is written: the flag is a 16-bit value.
  const int16_t flag = entry.ascending ? -1 : 0;
  // Two bytes are written and the other two keep what the caller had there, so a caller must look
  // at the low half only, as IsTrue16 does.
  memcpy(ascendant, &flag, sizeof(flag));
  *mask = entry.mask;
  return S_OK;
}

// Sets or replaces one entry and adds its fields to the fields mask, so that what is sorted on is
// also read. Replacing an entry or clearing the order does not take the earlier fields out of the
// mask again.
HRESULT CZQL::put_Order(SHORT index, BOOL* ascendant, ULONG mask) {
  if (index < 0) return E_INVALIDARG;
  if (!ascendant) return E_POINTER;
  // An index past the end grows the list: index 3 on a list of one entry makes four, with entries
  // 1 and 2 default-made.
  if (static_cast<size_t>(index) >= order_.size()) order_.resize(static_cast<size_t>(index) + 1);
  order_[static_cast<size_t>(index)] = {mask, IsTrue16(*ascendant)};
  return AddFields(mask);
}

HRESULT CZQL::get_OrderCount(LONG* value) {
  if (!value) return E_POINTER;
  *value = static_cast<LONG>(order_.size());
  return S_OK;
}

// Joins the entries as "names ASC, names DESC". An empty order gives a null string and S_OK.
HRESULT CZQL::get_OrderString(BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  std::u16string text;
  for (const OrderEntry& entry : order_) {
    Bstr names;
    HRESULT hr = ZMaskToText(entry.mask, names.Out());
    if (FAILED(hr)) return hr;
    // An entry without field names, such as one whose mask is zero, cannot be written as text, so
    // the whole call fails instead of leaving it out.
    if (names.Empty()) return ZRaise(kOrderWithoutField);
    if (!text.empty()) text += u", ";
    text += names.View();
    text += entry.ascending ? u" ASC" : u" DESC";
  }
  if (text.empty()) return S_OK;
  *value = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *value ? S_OK : E_OUTOFMEMORY;
}

// Replaces the order with the entries of a text separated by commas or semicolons; a null or empty
// text just clears it. "Name DESC, Id" is cut at index 9: "Name DESC" loses its last five
// characters and is stored descending, then " Id" loses its leading blank and is stored ascending.
HRESULT CZQL::put_OrderString(BSTR value) {
  HRESULT hr = OrderClear();
  if (FAILED(hr) || SysStringLen(value) == 0) return hr;
  const std::u16string_view text(value, SysStringLen(value));
  auto ends_with = [](std::u16string_view entry, std::u16string_view suffix) {
    return entry.size() >= suffix.size() && ZqlNameMatches(entry.data() + entry.size() - suffix.size(),
                                                           static_cast<int>(suffix.size()), suffix);
  };
  SHORT stored = 0;
  size_t start = 0;
  // The first character always belongs to the first entry, even when it is a separator.
  for (size_t i = 1; i <= text.size(); ++i) {
    // At i == text.size() the test lets the loop body run once more, which stores the last entry
    // although no separator follows it.
    if (i < text.size() && text[i] != u',' && text[i] != u';') continue;
    std::u16string_view entry = text.substr(start, i - start);
    start = i + 1;
    while (!entry.empty() && entry.front() == u' ') entry.remove_prefix(1);
    // An empty entry takes no index, so "Name,,Id" fills entries 0 and 1 without a gap.
    if (entry.empty()) continue;
    BOOL ascending = -1;
    // Without a suffix the entry is ascending. Leading blanks are already gone, so a matched
    // suffix always has at least one character before it.
    if (entry.size() > 4 && ends_with(entry, u" ASC")) {
      entry.remove_suffix(4);
    } else if (entry.size() > 4 && ends_with(entry, u" DESC")) {
      ascending = 0;
      entry.remove_suffix(5);
    }
    const std::u16string names(entry);
    hr = put_Order(stored, &ascending, ZMaskFromText(names.c_str()));
    // The index stops at SHRT_MAX instead of wrapping to a negative value, which put_Order
    // refuses; further entries then overwrite the last one.
    if (stored < SHRT_MAX) ++stored;
  }
  return hr;
}

HRESULT CZQL::OrderClear() {
  order_.clear();
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Clear, nodes, result

void CZQL::ResetFields() {
  // Puts the query back to its starting values. The fields mask becomes ZMASK_ALL_REQUIRED rather
  // than zero, and loop_level_ returns to 1, which matters after ReadChildren or ReadDependencies
  // has set it to -1.
  order_.clear();
  ZqlReleaseDeferred(&full_text_);
  to_ = -1;
  parent_deep_ = -1;
  fields_mask_ = ZMASK_ALL_REQUIRED;
  full_text_fields_mask_ = 0;
  access_check_ = 0;
  loop_level_ = 1;
  from_ = 0;
  ZqlReleaseDeferred(sub_.Detach());
  ZqlReleaseDeferred(item_.Detach());
  ZqlReleaseDeferred(result_.Detach());
  name_.Reset();
  parent_.Reset();
}

HRESULT CZQL::Clear() {
  ResetFields();
  return S_OK;
}

HRESULT CZQL::NewItem(ComPtr<IZQLItem>* out) {
  ComPtr<CZQLItem> node;
  HRESULT hr = CZQLItem::Make(&node);
  if (FAILED(hr)) return hr;
  *out = ComPtr<IZQLItem>(node.Get());
  return S_OK;
}

// The node is stored in out before Create fills it, so after a failure out may hold an unfilled
// node. Callers must use it only when the call succeeds.
HRESULT CZQL::NewLeaf(const char16_t* left, LONG op, const VARIANT& right, ComPtr<IZQLItem>* out) {
  HRESULT hr = NewItem(out);
  if (FAILED(hr)) return hr;
  return (*out)->Create(Variant(left), static_cast<ZQLOperator>(op), right);
}

// The right side is plain text here. ReadChildren also uses this form to name a parameter instead
// of giving a value.
HRESULT CZQL::NewLeaf(const char16_t* left, LONG op, const char16_t* right, ComPtr<IZQLItem>* out) {
  return NewLeaf(left, op, Variant(right), out);
}

HRESULT CZQL::NewLeaf(const char16_t* left, LONG op, REFZID right, ComPtr<IZQLItem>* out) {
  return NewLeaf(left, op, IdText(right), out);
}

// The new node is not attached to this query; it takes part only once the caller passes it to
// putref_Item or joins it to a tree.
HRESULT CZQL::CreateItem(IZQLItem** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  ComPtr<IZQLItem> node;
  HRESULT hr = NewItem(&node);
  if (FAILED(hr)) return hr;
  *value = node.Detach();
  return S_OK;
}

// The previous result is dropped first, so a failed call leaves the query without one. A query
// named "Docs" gets "Docs_Result", and an unnamed one gets "_Result".
HRESULT CZQL::CreateResult(IZParameter** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  result_.Reset();
  std::u16string name(name_.View());
  name += u"_Result";
  // A parameter takes its name only from a list: make it in a list of its own.
  ComPtr<IZParameters> list;
  HRESULT hr = CreateZParameters(nullptr, IidOf<IZParameters>(), list.OutVoid());
  if (FAILED(hr)) return hr;
  Bstr name_text(name);
  ComPtr<IZParameter> parameter;
  hr = list->CreateParameter(name_text, parameter.Out());
  if (FAILED(hr)) return hr;
  hr = parameter->put_Direction(zqlDirInput);
  if (FAILED(hr)) return hr;
  // The query and the caller each hold a reference to the same parameter, so changes made by the
  // caller show in later calls to IsValid.
  result_ = parameter;
  *value = parameter.Detach();
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Test

HRESULT CZQL::IsValid(VARIANT value, IZParameters* parameters, BOOL* result) {
  if (result) *result = FALSE;
  // The result parameter refers back to this query, so testing a condition can come round to this
  // method again; the guard ends such a chain with kZqlTooDeep.
  ZqlNestingGuard guard;
  if (guard.Exceeded()) return kZqlTooDeep;
  ComPtr<IZParameters> used(parameters);
  if (parameters && result_) {
    Bstr name;
    HRESULT hr = result_->get_Name(name.Out());
    if (FAILED(hr)) return hr;
    ComPtr<IZParameter> present;
    // A parameter of that name supplied by the caller takes precedence, and the list is then used
    // as it is. Otherwise the entry goes into a clone, which keeps the caller's list unchanged.
    if (FAILED(parameters->GetParameter(name, present.Out()))) {
      // The conditions may name the result: it stands for this query in a copy of the list.
      ComPtr<IZParameters> copy;
      hr = parameters->Clone(copy.Out());
      if (FAILED(hr)) return hr;
      ZQLDirection direction = zqlDirInput;
      hr = result_->get_Direction(&direction);
      if (FAILED(hr)) return hr;
      hr = copy->CreateParameter2(name, ZqlDispatchOf(static_cast<IZQL*>(this)), 0, direction);
      if (FAILED(hr)) return hr;
      used = copy;
    }
  }
  BOOL outcome = FALSE;
  if (item_) {
    HRESULT hr = item_->IsValid(value, used.Get(), &outcome);
    if (FAILED(hr)) return hr;
  }
  // The sub-query is asked only after the tree has refused, and it gets the same list, including
  // the entry added above.
  if (!outcome && sub_) {
    HRESULT hr = sub_->IsValid(value, used.Get(), &outcome);
    if (FAILED(hr)) return hr;
  }
  if (result) *result = outcome ? -1 : 0;
  return outcome ? S_OK : S_FALSE;
}

// ---------------------------------------------------------------------------------------------
// Builders

HRESULT CZQL::Condition(BSTR left, SHORT op, VARIANT right) {
  // The old tree goes first, so after a failure the query has no condition at all rather than the
  // previous one.
  ReleaseItem();
  ComPtr<IZQLItem> node;
  HRESULT hr = NewItem(&node);
  if (FAILED(hr)) return hr;
  hr = node->Create(Variant(left ? left : u""), static_cast<ZQLOperator>(static_cast<LONG>(op)), right);
  if (FAILED(hr)) return hr;
  item_ = node;
  return S_OK;
}

// Looks an object up by the text of the field that mask selects. That text is always compared with
// "Id", whatever the mask is.
HRESULT CZQL::FindObject(IZObject* object, ULONG mask) {
  if (!object) return E_INVALIDARG;
  Bstr text;
  HRESULT hr = object->GetString(mask, text.Out());
  if (FAILED(hr)) return hr;
  Variant right;
  right.vt = VT_BSTR;
  right.bstrVal = text.Detach();
  Bstr id(u"Id");
  // The variant is passed by value as a plain structure, so right still owns the string and must
  // outlive the call.
  return Condition(id, zqlOpEqual, right);
}

// Builds Class = relations AND Parent = parents AND Child = children. The values go straight into
// the leaves; the parameter list is not used.
HRESULT CZQL::FindRelations(VARIANT relations, VARIANT parents, VARIANT children, IZParameters*) {
  ReleaseItem();
  ComPtr<IZQLItem> root;
  HRESULT hr = NewItem(&root);
  if (FAILED(hr)) return hr;
  item_ = root;
  root->Create(Variant(u"Class"), zqlOpEqual, relations);
  for (auto [field, value] : {std::pair<const char16_t*, VARIANT*>{u"Parent", &parents},
                              std::pair<const char16_t*, VARIANT*>{u"Child", &children}}) {
    ComPtr<IZQLItem> leaf;
    hr = NewItem(&leaf);
    if (FAILED(hr)) return hr;
    leaf->Create(Variant(field), zqlOpEqual, *value);
    root->SplitToLeft(ZqlDispatchOf(leaf.Get()), zqlOpAnd);
  }
  return S_OK;
}

// Builds a condition that finds relations already occupying a place the class allows only once.
// With both limits set the tree is Class = class_object AND (Child = child OR Parent = parent).
HRESULT CZQL::CheckCardinality(IZObject* class_object, VARIANT parent, VARIANT child) {
  if (!class_object) return E_INVALIDARG;
  ULONG_PTR attributes = 0;
  HRESULT hr = class_object->GetLong(ZMASK_ATTRIBUTES, &attributes);
  if (FAILED(hr)) return hr;
  const bool one_child = (attributes & ZATTRIBUTES_ONECHILD) != 0;
  const bool one_parent = (attributes & ZATTRIBUTES_ONEPARENT) != 0;
  // A class without limits needs no check. The query keeps whatever condition it had, and S_OK is
  // returned just as when a tree was built, so the caller must not take S_OK as proof of a new
  // condition.
  if (!one_child && !one_parent) return S_OK;
  ReleaseItem();
  ComPtr<IZQLItem> root;
  hr = NewItem(&root);
  if (FAILED(hr)) return hr;
  item_ = root;
  Bstr class_field(u"Class");
  hr = root->CreateFromObject(class_field, zqlOpEqual, class_object, ZMASK_CLASS);
  if (FAILED(hr)) return hr;
  ComPtr<IZQLItem> rest;
  // A limit to one parent is tested on the child: another relation with the same child would give
  // it a second parent. The limit to one child is tested on the parent in the same way.
  if (one_parent) {
    hr = NewLeaf(u"Child", zqlOpEqual, child, &rest);
    if (FAILED(hr)) return hr;
  }
  if (one_child) {
    ComPtr<IZQLItem> on_parent;
    hr = NewLeaf(u"Parent", zqlOpEqual, parent, &on_parent);
    if (FAILED(hr)) return hr;
    if (rest) {
      hr = rest->SplitToLeft(ZqlDispatchOf(on_parent.Get()), zqlOpOr);
      if (FAILED(hr)) return hr;
    } else {
      rest = on_parent;
    }
  }
  // At least one limit is set at this point, so rest holds a node. Its OR was completed first and
  // therefore stays inside the AND with the class.
  return root->SplitToLeft(ZqlDispatchOf(rest.Get()), zqlOpAnd);
}

// For ZKEY_HIS the tree is (Class = ZKEY_LNK AND Parent = parent) OR Class = ZKEY_ADM, newest
// first. For other classes it is Class = class_id OR Class = ZKEY_HPRJ, and parent plays no part.
HRESULT CZQL::ReadStates(REFZID class_id, REFZID parent) {
  ReleaseItem();
  ComPtr<IZQLItem> root;
  HRESULT hr;
  if (InlineIsEqualZID(class_id, ZKEY_HIS)) {
    hr = NewLeaf(u"Class", zqlOpEqual, ZKEY_LNK, &root);
    if (FAILED(hr)) return hr;
    item_ = root;
    // A null parent leaves its condition out, so links under any parent match. It must be joined
    // before the OR below, or it would restrict the ZKEY_ADM objects as well.
    if (!InlineIsEqualZID_NULL(parent)) {
      ComPtr<IZQLItem> on_parent;
      hr = NewLeaf(u"Parent", zqlOpEqual, parent, &on_parent);
      if (FAILED(hr)) return hr;
      hr = root->SplitToLeft(ZqlDispatchOf(on_parent.Get()), zqlOpAnd);
      if (FAILED(hr)) return hr;
    }
    ComPtr<IZQLItem> admin;
    hr = NewLeaf(u"Class", zqlOpEqual, ZKEY_ADM, &admin);
    if (FAILED(hr)) return hr;
    hr = root->SplitToLeft(ZqlDispatchOf(admin.Get()), zqlOpOr);
    if (FAILED(hr)) return hr;
    BOOL descending = 0;
    // Only entry 0 is set: entries after it from an earlier order remain as further sort keys. The
    // call also adds the create date to the fields to be read.
    hr = put_Order(0, &descending, ZMASK_CREATEDATE);
    if (FAILED(hr)) return hr;
    return AddFields(ZMASK_CREATEUSER);
  }
  hr = NewLeaf(u"Class", zqlOpEqual, class_id, &root);
  if (FAILED(hr)) return hr;
  item_ = root;
  access_check_ = ZACCESS_READ | ZACCESS_WRITE;
  ComPtr<IZQLItem> history;
  hr = NewLeaf(u"Class", zqlOpEqual, ZKEY_HPRJ, &history);
  if (FAILED(hr)) return hr;
  hr = root->SplitToLeft(ZqlDispatchOf(history.Get()), zqlOpOr);
  if (FAILED(hr)) return hr;
  return AddFields(ZMASK_CREATEUSER);
}

// Builds the query for the children of one or more parents, optionally limited to some relation
// classes. With a parameter list the leaves only name the parameters "Parent" and "Class", and the
// values are added to the list; without one the values are placed in the leaves themselves.
HRESULT CZQL::ReadChildren(VARIANT parents, VARIANT relations, BOOL recursive, IZParameters* parameters,
                           LONG attributes) {
  const bool deep = IsTrue16(recursive);
  const bool with_relations = IsGiven(relations);
  Bstr parent_name(u"Parent");
  Bstr class_name(u"Class");
  // R: the condition on the relation classes, by value or through the parameter "Class".
  auto relations_condition = [&](ComPtr<IZQLItem>* out) {
    // The left "Class" is the field and the right one is the parameter's name, so a parameter of
    // exactly that name has to be created whenever this form is used.
    return parameters ? NewLeaf(u"Class", zqlOpEqual, u"Class", out)
                      : NewLeaf(u"Class", zqlOpEqual, relations, out);
  };
  HRESULT hr;

  // In this case the parent is given through the Parent property instead of a leaf, and
  // loop_level_ is left alone. The tree holds just the relation condition; without relations the
  // existing tree is kept.
  if (deep && attributes == 1) {
    if (with_relations) {
      ReleaseItem();
      ComPtr<IZQLItem> root;
      hr = relations_condition(&root);
      if (FAILED(hr)) return hr;
      item_ = root;
      if (parameters) {
        hr = parameters->CreateParameter2(class_name, relations, 0, zqlDirInput);
        if (FAILED(hr)) return hr;
      }
    }
    if (parameters) {
      // The property receives the name of the parameter, not an identifier; the parents themselves
      // travel in the parameter created next.
      hr = put_Parent(parent_name);
      if (FAILED(hr)) return hr;
      return parameters->CreateParameter2(parent_name, parents, 1, zqlDirBoth);
    }
    Variant text;
    // Parent is a string property, so the value has to convert to text. One that cannot, such as
    // an array, fails here, after the tree may already have been replaced.
    hr = VariantChangeTypeEx(&text, &parents, LOCALE_USER_DEFAULT, 0, VT_BSTR);
    if (FAILED(hr)) return hr;
    return put_Parent(text.bstrVal);
  }

  // Only a recursive call sets the level. A later non-recursive call on the same query keeps -1
  // unless Clear or put_LoopLevel resets it.
  if (deep) loop_level_ = -1;
  ReleaseItem();
  ComPtr<IZQLItem> root;
  hr = parameters ? NewLeaf(u"Parent", zqlOpEqual, u"Parent", &root)
                  : NewLeaf(u"Parent", zqlOpEqual, parents, &root);
  if (FAILED(hr)) return hr;
  item_ = root;
  if (parameters) {
    // A recursive read declares the parameter as input and output, a single-level read as input
    // only.
    hr = parameters->CreateParameter2(parent_name, parents, attributes, deep ? zqlDirBoth : zqlDirInput);
    if (FAILED(hr)) return hr;
  }
  if (!with_relations) return S_OK;
  ComPtr<IZQLItem> on_relations;
  hr = relations_condition(&on_relations);
  if (FAILED(hr)) return hr;
  hr = root->SplitToLeft(ZqlDispatchOf(on_relations.Get()), zqlOpAnd);
  if (FAILED(hr)) return hr;
  if (parameters) return parameters->CreateParameter2(class_name, relations, 0, zqlDirInput);
  return S_OK;
}

// Finds the relations in which the given objects stand on either side: (Parent = X OR Child = X),
// and with relations given also AND Class = one of their classes. X may be a collection, a single
// object or another automation object.
HRESULT CZQL::ReadDependencies(IUnknown* unknown, IZObjects* relations, BOOL recursive) {
  if (!unknown) return E_INVALIDARG;
  if (IsTrue16(recursive)) loop_level_ = -1;
  ReleaseItem();
  ComPtr<IZQLItem> on_parent, on_child;
  HRESULT hr = NewItem(&on_parent);
  if (SUCCEEDED(hr)) hr = NewItem(&on_child);
  if (FAILED(hr)) return hr;
  Bstr parent_field(u"Parent");
  Bstr child_field(u"Child");
  ComPtr<IZObjects> objects;
  ComPtr<IZObject> object;
  ComPtr<IDispatch> automation;
  // The interfaces are tried from the most specific to the most general, so IDispatch only serves
  // what is neither a collection nor an object.
  if (SUCCEEDED(unknown->QueryInterface(objects.Out()))) {
    hr = on_parent->CreateFromObjects(parent_field, zqlOpEqual, objects.Get(), ZMASK_ID);
    if (SUCCEEDED(hr)) hr = on_child->CreateFromObjects(child_field, zqlOpEqual, objects.Get(), ZMASK_ID);
  } else if (SUCCEEDED(unknown->QueryInterface(object.Out()))) {
    hr = on_parent->CreateFromObject(parent_field, zqlOpEqual, object.Get(), ZMASK_ID);
    if (SUCCEEDED(hr)) hr = on_child->CreateFromObject(child_field, zqlOpEqual, object.Get(), ZMASK_ID);
  } else {
    hr = unknown->QueryInterface(automation.Out());
    if (FAILED(hr)) return hr;
    hr = on_parent->CreateFromDispatch(parent_field, zqlOpEqual, automation.Get());
    if (SUCCEEDED(hr)) hr = on_child->CreateFromDispatch(child_field, zqlOpEqual, automation.Get());
  }
  if (FAILED(hr)) return hr;
  // The tree is attached only after both leaves are filled, so a failure up to here leaves the
  // query without a condition rather than with half of one.
  item_ = on_parent;
  hr = on_parent->SplitToLeft(ZqlDispatchOf(on_child.Get()), zqlOpOr);
  if (FAILED(hr) || !relations) return hr;
  ComPtr<IZQLItem> on_relations;
  hr = NewItem(&on_relations);
  if (FAILED(hr)) return hr;
  Bstr class_field(u"Class");
  hr = on_relations->CreateFromObjects(class_field, zqlOpEqual, relations, ZMASK_CLASS);
  if (FAILED(hr)) return hr;
  // The class condition is joined to the finished OR, so it limits matches on the parent side and
  // on the child side alike.
  return on_parent->SplitToRight(ZqlDispatchOf(on_relations.Get()), zqlOpAnd);
}

// Selects the root folder, the administration state, the projects directly under the root folder
// and, if it is a different one, the given state. Each group is an AND of its own and the groups
// are joined by OR. The sub-query is dropped too, as its matches would widen the result.
HRESULT CZQL::ReadRoots(REFZID state) {
  ReleaseItem();
  ZqlReleaseDeferred(sub_.Detach());
  // (first AND (second AND third)), all three on text values.
  struct Leaf {
    const char16_t* field;
    const char16_t* value;
  };
  auto conjunction = [&](std::initializer_list<Leaf> leaves, ComPtr<IZQLItem>* out) -> HRESULT {
    ComPtr<IZQLItem> tail;
    // The leaves are joined from last to first. For Id, Class, Parent the Parent leaf is made
    // first, then Class AND Parent, then Id AND (Class AND Parent).
    for (auto leaf = std::rbegin(leaves); leaf != std::rend(leaves); ++leaf) {
      ComPtr<IZQLItem> node;
      HRESULT hr = NewLeaf(leaf->field, zqlOpEqual, leaf->value, &node);
      if (FAILED(hr)) return hr;
      if (tail) {
        hr = node->SplitToLeft(ZqlDispatchOf(tail.Get()), zqlOpAnd);
        if (FAILED(hr)) return hr;
      }
      tail = node;
    }
    *out = tail;
    return S_OK;
  };
  ComPtr<IZQLItem> root;
  HRESULT hr = conjunction({{u"Id", kRootFolder}, {u"Class", u".fld"}, {u"Parent", kNullId}}, &root);
  if (FAILED(hr)) return hr;
  item_ = root;
  ComPtr<IZQLItem> admin, projects;
  hr = conjunction({{u"Id", kAdminState}, {u"Class", u".adm"}, {u"Parent", kRootFolder}}, &admin);
  if (FAILED(hr)) return hr;
  hr = root->SplitToLeft(ZqlDispatchOf(admin.Get()), zqlOpOr);
  if (FAILED(hr)) return hr;
  hr = conjunction({{u"Class", u".prj"}, {u"Parent", kRootFolder}}, &projects);
  if (FAILED(hr)) return hr;
  hr = root->SplitToLeft(ZqlDispatchOf(projects.Get()), zqlOpOr);
  if (FAILED(hr)) return hr;
  ZID admin_id;
  ZIdFromText(kAdminState, &admin_id);
  // The administration state is already covered by its own group and a null identifier names no
  // state, so neither needs a further leaf.
  if (InlineIsEqualZID(state, admin_id) || InlineIsEqualZID_NULL(state)) return S_OK;
  ComPtr<IZQLItem> on_state;
  hr = NewLeaf(u"Id", zqlOpEqual, state, &on_state);
  if (FAILED(hr)) return hr;
  return root->SplitToLeft(ZqlDispatchOf(on_state.Get()), zqlOpOr);
}

// Builds a condition for objects in a state other than the record's that have the same identifier
// or match the object's class and links. The record must carry a state, since the first leaf
// compares with it.
HRESULT CZQL::ExistLayer(IZObject* object, PZPERSIST record) {
  if (!object || !record || !(record->Mask & ZMASK_STATE)) return E_INVALIDARG;
  // The mask is replaced, not extended: fields requested earlier are dropped, and only the
  // identifier and state are asked for.
  fields_mask_ = ZMASK_ID | ZMASK_STATE;
  ReleaseItem();
  ComPtr<IZQLItem> root;
  HRESULT hr = NewLeaf(u"State", zqlOpNotEqual, record->State, &root);
  if (FAILED(hr)) return hr;
  item_ = root;

  auto object_leaf = [&](const char16_t* field, ULONG mask, ComPtr<IZQLItem>* out) {
    HRESULT leaf_hr = NewItem(out);
    if (FAILED(leaf_hr)) return leaf_hr;
    Bstr name(field);
    return (*out)->CreateFromObject(name, zqlOpEqual, object, mask);
  };
  ComPtr<IZQLItem> on_id;
  hr = object_leaf(u"Id", ZMASK_ID, &on_id);
  if (FAILED(hr)) return hr;
  // on_id is attached here and extended afterwards, as is layer. This works because later splits
  // change the attached nodes themselves, so they show up under root.
  hr = root->SplitToLeft(ZqlDispatchOf(on_id.Get()), zqlOpAnd);
  if (FAILED(hr)) return hr;
  ComPtr<IZQLItem> layer;
  hr = object_leaf(u"Class", ZMASK_CLASS, &layer);
  if (FAILED(hr)) return hr;
  hr = on_id->SplitToLeft(ZqlDispatchOf(layer.Get()), zqlOpOr);
  if (FAILED(hr)) return hr;

  // The layer's own link, or the one the record gives when it differs: on parent, then child.
  struct Link {
    const char16_t* field;
    ULONG mask;
    const ZID* recorded;
  };
  for (const Link& link :
       {Link{u"Parent", ZMASK_PARENT, &record->Parent}, Link{u"Child", ZMASK_CHILD, &record->Child}}) {
    ComPtr<IZQLItem> on_object;
    hr = object_leaf(link.field, link.mask, &on_object);
    if (FAILED(hr)) return hr;
    hr = layer->SplitToLeft(ZqlDispatchOf(on_object.Get()), zqlOpAnd);
    if (FAILED(hr)) return hr;
    // A field of the record may be read only when its mask bit says it is present; otherwise the
    // object's own link is the only one used.
    if (!(record->Mask & link.mask)) continue;
    ZID current = GUID_NULL;
    hr = object->GetId(link.mask, &current);
    if (FAILED(hr)) return hr;
    // An unchanged link would just repeat the leaf added above.
    if (InlineIsEqualZID(current, *link.recorded)) continue;
    ComPtr<IZQLItem> on_record;
    hr = NewLeaf(link.field, zqlOpEqual, *link.recorded, &on_record);
    if (FAILED(hr)) return hr;
    hr = layer->SplitToLeft(ZqlDispatchOf(on_record.Get()), zqlOpOr);
    if (FAILED(hr)) return hr;
  }

  ComPtr<IZObject> class_object;
  hr = object->GetObject(ZMASK_CLASS, class_object.Out());
  if (FAILED(hr)) return hr;
  ULONG_PTR class_attributes = 0;
  if (class_object) {
    hr = class_object->GetLong(ZMASK_ATTRIBUTES, &class_attributes);
    if (FAILED(hr)) return hr;
  }
  // Names take part only for classes marked ZATTRIBUTES_STANDARD. An object without a class object
  // has attributes 0 and ends here as well.
  if (!(class_attributes & ZATTRIBUTES_STANDARD)) return S_OK;
  Bstr name_text;
  hr = object->GetName(ZMASK_ID, ZDISPNAME_FOREDITING, name_text.Out());
  if (FAILED(hr)) return hr;
  Variant name;
  name.vt = VT_BSTR;
  name.bstrVal = name_text.Detach();
  ComPtr<IZQLItem> on_name;
  hr = NewLeaf(u"Name", zqlOpEqual, name, &on_name);
  if (FAILED(hr)) return hr;
  if (record->Mask & ZMASK_NAME) {
    // The record is checked before its name is read, because the name text is taken from the
    // record's own contents.
    if (ZPersistIsCorrupt(record)) return ZE_RECORD_CORRUPT;
    Variant recorded;
    recorded.bstrVal = ZPersistGetNameText(record);
    recorded.vt = VT_BSTR;
    // With flags 0 the comparison respects case, so "Plan" and "plan" are different names and both
    // get a leaf.
    if (VarBstrCmp(name.bstrVal, recorded.bstrVal, LOCALE_NEUTRAL, 0) != VARCMP_EQ) {
      ComPtr<IZQLItem> on_recorded;
      hr = NewLeaf(u"Name", zqlOpEqual, recorded, &on_recorded);
      if (FAILED(hr)) return hr;
      hr = on_name->SplitToLeft(ZqlDispatchOf(on_recorded.Get()), zqlOpOr);
      if (FAILED(hr)) return hr;
    }
  }
  // Both names are joined by OR in on_name before it is attached, so the AND accepts either of
  // them.
  return layer->SplitToLeft(ZqlDispatchOf(on_name.Get()), zqlOpAnd);
}

// Limits the query to objects that carry the zero delete date. The leaf is joined by AND to the
// whole existing tree, or becomes the tree when there is none.
HRESULT CZQL::FilterDeleted(BOOL recursive) {
  ZqlNestingGuard guard;
  if (guard.Exceeded()) return kZqlTooDeep;
  ComPtr<IZQLItem> deleted;
  HRESULT hr = NewItem(&deleted);
  if (FAILED(hr)) return hr;
  deleted->put_Left(Variant(u"DeleteDate"));
  deleted->put_Right(Variant(kZeroDate));
  deleted->put_Operator(zqlOpEqual);
  if (item_) {
    hr = item_->SplitToRight(ZqlDispatchOf(deleted.Get()), zqlOpAnd);
    if (FAILED(hr)) return hr;
  } else {
    item_ = deleted;
  }
  // Any nonzero low half counts as true here, so 1 descends into the sub-query although IsTrue16
  // would reject it.
  if ((recursive & 0xFFFF) != 0 && sub_) return sub_->FilterDeleted(recursive);
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Copy and security

HRESULT CZQL::Clone(IZQL** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  ZqlNestingGuard guard;
  if (guard.Exceeded()) return kZqlTooDeep;
  ComPtr<CZQL> copy;
  HRESULT hr = Make(&copy);
  if (FAILED(hr)) return hr;
  if (item_) {
    hr = item_->Clone(copy->item_.Out());
    if (FAILED(hr)) return hr;
  }
  if (result_) {
    hr = result_->Clone(copy->result_.Out());
    if (FAILED(hr)) return hr;
  }
  if (sub_) {
    hr = sub_->Clone(copy->sub_.Out());
    if (FAILED(hr)) return hr;
  }
  // Set directly: put_Name would drop the result parameter just copied.
  if (!name_.Empty()) {
    // Building the string reports no error of its own, so a null string from a non-empty source is
    // the sign that memory ran out.
    copy->name_ = Bstr(name_.View());
    if (!copy->name_.Get()) return E_OUTOFMEMORY;
  }
  if (!parent_.Empty()) {
    copy->parent_ = Bstr(parent_.View());
    if (!copy->parent_.Get()) return E_OUTOFMEMORY;
  }
  // The order is copied entry by entry, so an entry naming several fields stays one entry.
  copy->order_ = order_;
  copy->fields_mask_ = fields_mask_;
  copy->full_text_fields_mask_ = full_text_fields_mask_;
  copy->access_check_ = access_check_;
  copy->from_ = from_;
  copy->loop_level_ = loop_level_;
  copy->to_ = to_;
  copy->parent_deep_ = parent_deep_;
  hr = VariantCopy(&copy->full_text_, &full_text_);
  if (FAILED(hr)) return hr;
  *value = static_cast<IZQL*>(copy.Detach());
  return S_OK;
}

// Adds the security field for a while and remembers whether it was already requested. Without it
// in the mask the state becomes 1 and RestoreSecurity removes the field; with it the state becomes
// 3 and the field stays.
HRESULT CZQL::AddSecurity() {
  if (security_state_ != 0) {
    // A call while another is pending is refused and also ends the pending state, so
    // RestoreSecurity would then be refused until AddSecurity succeeds again.
    security_state_ = 0;
    return ZRaise(kSecurityPending, name_.Get() ? name_.Get() : u"");
  }
  ZqlNestingGuard guard;
  if (guard.Exceeded()) return kZqlTooDeep;
  // The sub-query goes first, so if it fails this query's mask and state are still unchanged.
  if (sub_) {
    HRESULT hr = sub_->AddSecurity();
    if (FAILED(hr)) return hr;
  }
  if (fields_mask_ & ZMASK_SECURITY) {
    security_state_ = kSecurityAdded | kSecurityWasThere;
  } else {
    security_state_ = kSecurityAdded;
    fields_mask_ |= ZMASK_SECURITY;
  }
  return S_OK;
}

// Undoes one successful AddSecurity, in the sub-query as well. If the sub-query fails, this query
// stays pending and keeps its mask.
HRESULT CZQL::RestoreSecurity() {
  if (!(security_state_ & kSecurityAdded))
    return ZRaise(kSecurityNotPending, name_.Get() ? name_.Get() : u"");
  ZqlNestingGuard guard;
  if (guard.Exceeded()) return kZqlTooDeep;
  if (sub_) {
    HRESULT hr = sub_->RestoreSecurity();
    if (FAILED(hr)) return hr;
  }
  // Only a field that AddSecurity put in is taken out; one the caller had requested before
  // remains.
  if (!(security_state_ & kSecurityWasThere)) fields_mask_ &= ~static_cast<ULONG>(ZMASK_SECURITY);
  security_state_ = 0;
  return S_OK;
}

/*
 * Keeps a query's condition as a tree of nodes, each with two VARIANT operands and an operator,
 * and matches the element names and operator words of the query document. The Split methods grow
 * the tree in place: they clone the node, then make the clone one operand of the node itself.
 * Replaced operands and those of a dying node go through a release queue kept per thread, so that
 * freeing a deep tree does not nest calls. A second counter per thread, raised and lowered by the
 * nesting guard, limits recursion where calls do nest.
 */
#include "common/src/zql_item.h"

#include <utility>
#include <vector>

#include "common/shared/zshared.h"
#include "platform/com/enumerators.h"

namespace {

thread_local int g_nesting = 0;
thread_local std::vector<Variant>* g_release_queue = nullptr;

// A copy of value to keep as an operand (a value held by reference is copied as the value it
// refers to); a failing copy gives an error value that carries the code.
Variant CopyOperand(const VARIANT& value) {
  Variant copy;
  // The failure does not come back as an HRESULT: put_Left and put_Right return S_OK and the
  // operand holds the VT_ERROR value.
  HRESULT hr = VariantCopyInd(&copy, &value);
  if (FAILED(hr)) {
    copy.Out();
    copy.vt = VT_ERROR;
    copy.scode = hr;
  }
  return copy;
}

// Replaces what operand holds; the old value goes through the deferred release.
void Assign(Variant* operand, Variant&& value) {
  // The new value is in place before the old one is released, because that release can run the
  // destructors of a whole subtree.
  Variant old = std::move(*operand);
  *operand = std::move(value);
  ZqlReleaseDeferred(&old);
}

}  // namespace

Variant ZqlDispatchOf(IDispatch* object) {
  Variant v;
  v.vt = VT_DISPATCH;
  v.pdispVal = object;
  if (object) object->AddRef();
  return v;
}

// ---------------------------------------------------------------------------------------------
// Nesting and release

ZqlNestingGuard::ZqlNestingGuard() {
  ++g_nesting;
}
ZqlNestingGuard::~ZqlNestingGuard() {
  --g_nesting;
}
// The guard that asks is already counted, so kZqlMaxNesting guards may be alive at once on a
// thread and the next one exceeds.
bool ZqlNestingGuard::Exceeded() const {
  return g_nesting > kZqlMaxNesting;
}

// Frees a tree in a loop. If A holds the last reference to B, and B the last one to C, clearing A
// runs its destructor, which queues B and returns; then B is cleared and queues C. The call depth
// stays the same however long the chain is, where plain releases would nest one destructor per
// node.
void ZqlReleaseDeferred(VARIANT* v) {
  if (!v) return;
  if (v->vt != VT_DISPATCH && v->vt != VT_UNKNOWN) {
    VariantClear(v);
    return;
  }
  Variant held;
  // The reference moves without a change of its count: held takes the bits and v is made empty, so
  // the owner of v cannot release it a second time.
  static_cast<VARIANT&>(held) = *v;
  VariantInit(v);
  if (g_release_queue) {
    g_release_queue->push_back(std::move(held));
    return;
  }
  std::vector<Variant> queue;
  queue.push_back(std::move(held));
  g_release_queue = &queue;
  while (!queue.empty()) {
    // Taken off the queue before it is cleared, because clearing may push to the same vector and
    // move its elements.
    Variant next = std::move(queue.back());
    queue.pop_back();
    // A destructor that runs now queues what it holds instead of releasing it.
    VariantClear(&next);
  }
  g_release_queue = nullptr;
}

// Takes over the caller's reference, as no AddRef is made here; the caller must not release it
// afterwards.
void ZqlReleaseDeferred(IUnknown* unknown) {
  if (!unknown) return;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = unknown;
  ZqlReleaseDeferred(&v);
}

// ---------------------------------------------------------------------------------------------
// Names and operator words

bool ZqlNameMatches(const char16_t* name, int length, std::u16string_view expected) {
  // A name longer than expected fails, and one of length 0 matches anything. Case is folded for a
  // to z only, whatever the locale.
  if (length < 0 || (length > 0 && !name) || static_cast<size_t>(length) > expected.size()) return false;
  for (size_t i = 0; i < static_cast<size_t>(length); ++i) {
    char16_t a = name[i], b = expected[i];
    if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - u'a' + u'A');
    if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - u'a' + u'A');
    if (a != b) return false;
  }
  return true;
}

std::u16string_view ZqlElementName(const char16_t* local_name, int local_name_length, const char16_t* qname,
                                   int qname_length) {
  if (local_name && local_name_length > 0) return {local_name, static_cast<size_t>(local_name_length)};
  if (qname && qname_length > 0) return {qname, static_cast<size_t>(qname_length)};
  return {};
}

namespace {

struct OperatorWord {
  LONG op;
  std::u16string_view word;
};

// The order in which words are tried on reading: a word that is the beginning of a later one
// takes the shorter spellings ("I" reads as IN).
constexpr OperatorWord kReadWords[] = {
    {zqlOpEqual, u"="},
    {zqlOpLess, u"<"},
    {zqlOpGreater, u">"},
    {zqlOpLessEqual, u"<="},
    {zqlOpGreaterEqual, u">="},
    {zqlOpNotEqual, u"!="},
    {zqlOpNotEqual, u"<>"},
    {zqlOpLike, u"LIKE"},
    {zqlOpContains, u"CONTAINS"},
    {zqlOpNotContains, u"NOT CONTAINS"},
    {zqlOpAnd, u"AND"},
    {zqlOpOr, u"OR"},
    {zqlOpAndNot, u"AND NOT"},
    {zqlOpOrNot, u"OR NOT"},
    {zqlOpIn, u"IN"},
    {zqlOpNotIn, u"NOT IN"},
    {zqlOpIsChildOf, u"IS CHILD OF"},
    {zqlOpIsChildLevel1Of, u"IS CHILD LEVEL1 OF"},
    {zqlOpIsChildLevel2Of, u"IS CHILD LEVEL2 OF"},
    {zqlOpIsChildLevel3Of, u"IS CHILD LEVEL3 OF"},
    {zqlOpIsChildLevel4Of, u"IS CHILD LEVEL4 OF"},
    {zqlOpIsChildLevel5Of, u"IS CHILD LEVEL5 OF"},
    {zqlOpIsChildLevel6Of, u"IS CHILD LEVEL6 OF"},
};

}  // namespace

// Gives one spelling per operator, so a condition read with <> is written with !=. An operator
// that has no word gets a marker, which ZqlOperatorFromWord refuses.
std::u16string_view ZqlOperatorWord(LONG op) {
  switch (op) {
    case zqlOpLess:
      return u"<";
    case zqlOpGreater:
      return u">";
    case zqlOpNotEqual:
      return u"!=";
    case zqlOpEqual:
      return u"=";
    case zqlOpLessEqual:
      return u"<=";
    case zqlOpGreaterEqual:
      return u">=";
    case zqlOpAnd:
      return u"AND";
    case zqlOpOr:
      return u"OR";
    case zqlOpContains:
      return u"CONTAINS";
    case zqlOpLike:
      return u"LIKE";
    case zqlOpIn:
      return u"IN";
    case zqlOpIsChildOf:
      return u"IS CHILD OF";
    case zqlOpIsChildLevel1Of:
      return u"IS CHILD LEVEL1 OF";
    case zqlOpIsChildLevel2Of:
      return u"IS CHILD LEVEL2 OF";
    case zqlOpIsChildLevel3Of:
      return u"IS CHILD LEVEL3 OF";
    case zqlOpIsChildLevel4Of:
      return u"IS CHILD LEVEL4 OF";
    case zqlOpIsChildLevel5Of:
      return u"IS CHILD LEVEL5 OF";
    case zqlOpIsChildLevel6Of:
      return u"IS CHILD LEVEL6 OF";
    case zqlOpNotIn:
      return u"NOT IN";
    case zqlOpNotContains:
      return u"NOT CONTAINS";
    case zqlOpOrNot:
      return u"OR NOT";
    case zqlOpAndNot:
      return u"AND NOT";
    default:
      return u"#!op!#";
  }
}

bool ZqlOperatorFromWord(std::u16string_view word, LONG* op) {
  // Most words are passed over on their first letter (every word is written in capitals).
  const char16_t first = word.empty() ? u'\0' : word[0] >= u'a' && word[0] <= u'z' ? word[0] - u'a' + u'A' : word[0];
  for (const OperatorWord& entry : kReadWords) {
    // An empty word turns this filter off and matches the first entry, so it reads as the equal
    // operator.
    if (first && entry.word[0] != first) continue;
    if (ZqlNameMatches(word.data(), static_cast<int>(word.size()), entry.word)) {
      *op = entry.op;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// CZQLItem

CZQLItem::~CZQLItem() {
  ZqlReleaseDeferred(&left_);
  ZqlReleaseDeferred(&right_);
}

HRESULT CZQLItem::QueryInterfaceExtra(REFIID riid, void** out) {
  if (riid != kIidZQLItemImpl) return E_NOINTERFACE;
  AddRef();
  *out = this;
  return S_OK;
}

// Tells nodes of this class, whose members can be used directly, from other objects. The pointer
// from QueryInterface already carries a reference, which Adopt takes over.
ComPtr<CZQLItem> ZqlOwnItem(const VARIANT& v) {
  if ((v.vt != VT_DISPATCH && v.vt != VT_UNKNOWN) || !v.punkVal) return nullptr;
  void* raw = nullptr;
  if (v.punkVal->QueryInterface(kIidZQLItemImpl, &raw) != S_OK || !raw) return nullptr;
  return ComPtr<CZQLItem>::Adopt(static_cast<CZQLItem*>(raw));
}

HRESULT CZQLItem::get_Left(VARIANT* value) {
  if (!value) return E_POINTER;
  VariantClear(value);
  return VariantCopy(value, &left_);
}

HRESULT CZQLItem::put_Left(VARIANT value) {
  Assign(&left_, CopyOperand(value));
  return S_OK;
}

HRESULT CZQLItem::get_Right(VARIANT* value) {
  if (!value) return E_POINTER;
  VariantClear(value);
  return VariantCopy(value, &right_);
}

HRESULT CZQLItem::put_Right(VARIANT value) {
  Assign(&right_, CopyOperand(value));
  return S_OK;
}

HRESULT CZQLItem::get_Operator(ZQLOperator* value) {
  if (!value) return E_POINTER;
  *value = static_cast<ZQLOperator>(op_);
  return S_OK;
}

HRESULT CZQLItem::put_Operator(ZQLOperator value) {
  op_ = value;
  return S_OK;
}

HRESULT CZQLItem::Create(VARIANT left, ZQLOperator op, VARIANT right) {
  // Both copies first: either argument may be this node's own operand.
  Variant left_copy = CopyOperand(left);
  Variant right_copy = CopyOperand(right);
  Assign(&left_, std::move(left_copy));
  op_ = op;
  Assign(&right_, std::move(right_copy));
  return S_OK;
}

HRESULT CZQLItem::CreateFromDispatch(BSTR property, ZQLOperator op, IDispatch* object) {
  if (!object) return E_INVALIDARG;
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {property ? property : const_cast<LPOLESTR>(u"")};
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id);
  if (FAILED(hr)) return CreateFromCollection(property, op, object);
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  Variant value;
  // The node changes only after the property has been read. With the property Name on an object
  // whose Name is x, an equal operator gives Name = x.
  hr = object->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYGET, &none, &value, nullptr,
                      nullptr);
  if (FAILED(hr)) return hr;
  Assign(&left_, Variant(property ? property : u""));
  op_ = op;
  Assign(&right_, std::move(value));
  return S_OK;
}

HRESULT CZQLItem::CreateFromCollection(BSTR, ZQLOperator, IDispatch* object) {
  if (!object) return E_INVALIDARG;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  Variant enumerator;
  HRESULT hr = object->Invoke(DISPID_NEWENUM, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                              &enumerator, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  if ((enumerator.vt != VT_UNKNOWN && enumerator.vt != VT_DISPATCH) || !enumerator.punkVal)
    return E_UNEXPECTED;
  ComPtr<IEnumVARIANT> items;
  hr = enumerator.punkVal->QueryInterface(items.Out());
  if (FAILED(hr)) return hr;
  items->Reset();
  return E_NOTIMPL;
}

HRESULT CZQLItem::CreateFromObject(BSTR left, ZQLOperator op, IZObject* object, ULONG mask_id) {
  if (!object) return E_INVALIDARG;
  ZqlReleaseDeferred(&right_);
  Bstr text;
  HRESULT hr = object->GetString(mask_id, text.Out());
  if (FAILED(hr)) return hr;
  // right_ was emptied above, so setting its fields directly loses nothing, and Detach hands over
  // the string without a copy.
  right_.vt = VT_BSTR;
  right_.bstrVal = text.Detach();
  Assign(&left_, Variant(left ? left : u""));
  op_ = op;
  return hr;
}

// Puts the first object into this node and adds each further one with OR. For the texts 1, 2 and
// 3, left Id and the equal operator, the node ends as ((Id = 1) OR (Id = 2)) OR (Id = 3): a chain
// on the Left, the side that Save walks in a loop. An empty collection leaves the node as it was.
HRESULT CZQLItem::CreateFromObjects(BSTR left, ZQLOperator op, IZObjects* objects, ULONG mask_id) {
  if (!objects) return E_INVALIDARG;
  LONG count = 0;
  HRESULT hr = objects->get_Count(&count);
  if (FAILED(hr) || count <= 0) return hr;
  ComPtr<IZObject> first;
  hr = objects->get_Item(0, first.Out());
  if (FAILED(hr)) return hr;
  hr = CreateFromObject(left, op, first.Get(), mask_id);
  if (FAILED(hr)) return hr;
  for (LONG i = 1; i < count; ++i) {
    ComPtr<IZObject> item;
    hr = objects->get_Item(i, item.Out());
    if (FAILED(hr)) return hr;
    ComPtr<CZQLItem> node;
    hr = Make(&node);
    if (FAILED(hr)) return hr;
    hr = node->CreateFromObject(left, op, item.Get(), mask_id);
    if (FAILED(hr)) return hr;
    hr = SplitToLeft(ZqlDispatchOf(node.Get()), zqlOpOr);
    if (FAILED(hr)) return hr;
  }
  return hr;
}

// The node itself becomes the new parent, so whoever holds it sees the larger condition: a = 1
// with left b and AND becomes b AND (a = 1). Clone has to run before the assignments, since it
// copies what they replace.
HRESULT CZQLItem::SplitToRight(VARIANT left, ZQLOperator op) {
  Variant left_copy = CopyOperand(left);
  ComPtr<IZQLItem> copy;
  HRESULT hr = Clone(copy.Out());
  if (FAILED(hr)) return hr;
  Assign(&left_, std::move(left_copy));
  op_ = op;
  Assign(&right_, ZqlDispatchOf(copy.Get()));
  return S_OK;
}

HRESULT CZQLItem::SplitToLeft(VARIANT right, ZQLOperator op) {
  Variant right_copy = CopyOperand(right);
  ComPtr<IZQLItem> copy;
  HRESULT hr = Clone(copy.Out());
  if (FAILED(hr)) return hr;
  Assign(&left_, ZqlDispatchOf(copy.Get()));
  op_ = op;
  Assign(&right_, std::move(right_copy));
  return S_OK;
}

// Copies one level only: an operand that is an object is shared by reference, so a later change to
// a child node shows in both trees.
HRESULT CZQLItem::Clone(IZQLItem** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  ComPtr<CZQLItem> copy;
  HRESULT hr = Make(&copy);
  if (FAILED(hr)) return hr;
  hr = copy->Create(left_, static_cast<ZQLOperator>(op_), right_);
  if (FAILED(hr)) return hr;
  *value = copy.Detach();
  return S_OK;
}

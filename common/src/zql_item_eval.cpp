// The client-side test of a condition node against one value or object.
//
// The value (or the object's field) stands on the left of the operator and the right operand
// on its right: zqlOpLess holds when the value is less than the operand. IN holds when the
// value equals one of the operand's items (the elements of an array, the items a collection
// enumerates, or the operand itself), CONTAINS when the value's text contains the operand's
// without regard to case, LIKE when the value's text matches the operand's pattern ("%" any
// run of characters, "_" one character, without regard to case); NOT IN and NOT CONTAINS are
// their negations. IS CHILD OF holds when the object the field names lies below one of the
// operand's identifiers (its parent, its parent's parent, ...), IS CHILD LEVELn OF when it lies
// at most n levels below.
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/shared/zshared.h"
#include "common/src/z_object_base.h"
#include "common/src/zql_item.h"
#include "platform/com/enumerators.h"
#include "platform/com/safearray.h"
#include "platform/sys/text.h"

namespace {

constexpr int kComparisonBits = 7;

bool IsComparison(LONG op) {
  return op >= zqlOpLess && op <= zqlOpGreaterEqual;
}
bool IsObject(const VARIANT& v) {
  return (v.vt == VT_UNKNOWN || v.vt == VT_DISPATCH) && v.punkVal;
}

// The outcome of a comparison: cmp is VARCMP_LT, VARCMP_EQ, VARCMP_GT, or anything else when
// the two could not be compared (then only "not equal" holds).
bool ComparisonHolds(LONG op, HRESULT cmp) {
  switch (cmp) {
    case VARCMP_LT:
      return (op & kComparisonBits & zqlOpLess) != 0;
    case VARCMP_EQ:
      return (op & kComparisonBits & zqlOpEqual) != 0;
    case VARCMP_GT:
      return (op & kComparisonBits & zqlOpGreater) != 0;
    default:
      return op == zqlOpNotEqual;
  }
}

// The text of a value by the standard coercion in the user's locale. S_FALSE for a null.
HRESULT TextOf(const VARIANT& value, std::u16string* text) {
  text->clear();
  if (value.vt == VT_NULL) return S_FALSE;
  Variant copy;
  HRESULT hr = VariantChangeTypeEx(&copy, &value, LOCALE_USER_DEFAULT, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  if (copy.bstrVal) text->assign(copy.bstrVal, SysStringLen(copy.bstrVal));
  return S_OK;
}

bool ContainsText(std::u16string_view text, std::u16string_view part) {
  return FoldCase(text).find(FoldCase(part)) != std::u16string::npos;
}

// "%" matches any run of characters, "_" any one; the rest is compared without regard to case.
bool LikeText(std::u16string_view text, std::u16string_view pattern) {
  return MatchWildcards(FoldCase(text), FoldCase(pattern), u'%', u'_');
}

// CONTAINS, NOT CONTAINS and LIKE on two texts.
bool TextOperatorHolds(LONG op, std::u16string_view text, std::u16string_view operand) {
  switch (op) {
    case zqlOpContains:
      return ContainsText(text, operand);
    case zqlOpNotContains:
      return !ContainsText(text, operand);
    default:
      return LikeText(text, operand);
  }
}
bool IsTextOperator(LONG op) {
  return op == zqlOpContains || op == zqlOpNotContains || op == zqlOpLike;
}
bool IsInOperator(LONG op) {
  return op == zqlOpIn || op == zqlOpNotIn;
}

// Element index of a one-dimensional array as a VARIANT of the array's element type.
HRESULT ArrayElement(SAFEARRAY* array, VARTYPE vt, LONG index, Variant* out) {
  out->Out();
  switch (vt) {
    case VT_VARIANT:
      return SafeArrayGetElement(array, &index, static_cast<VARIANT*>(out));
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      void* element = nullptr;
      HRESULT hr = SafeArrayGetElement(array, &index, &element);
      if (FAILED(hr)) return hr;
      out->vt = vt;
      out->byref = element;
      return S_OK;
    }
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_DATE:
    case VT_CY:
    case VT_I8:
    case VT_UI8:
    case VT_ERROR: {
      if (array->cbElements > sizeof(LONGLONG)) return E_INVALIDARG;
      LONGLONG bits = 0;
      HRESULT hr = SafeArrayGetElement(array, &index, &bits);
      if (FAILED(hr)) return hr;
      out->vt = vt;
      out->llVal = bits;
      return S_OK;
    }
    default:
      return E_INVALIDARG;
  }
}

// Calls visit for each item of an operand read as a list: the elements of a one-dimensional
// array, the items the enumerator of a dispatch object hands out (the object itself when it
// has none), or the operand itself. visit sets *stop to end the walk; its failure ends it too.
using ItemVisitor = std::function<HRESULT(const VARIANT& item, bool* stop)>;

HRESULT ForEachItem(const VARIANT& operand, const ItemVisitor& visit) {
  if (operand.vt & VT_BYREF) {
    Variant plain;
    HRESULT hr = VariantCopyInd(&plain, &operand);
    if (FAILED(hr)) return hr;
    return ForEachItem(plain, visit);
  }
  bool stop = false;
  if (operand.vt & VT_ARRAY) {
    SAFEARRAY* array = operand.parray;
    if (!array) return S_OK;
    if (SafeArrayGetDim(array) != 1) return E_INVALIDARG;
    VARTYPE vt = static_cast<VARTYPE>(operand.vt & VT_TYPEMASK);
    LONG lower = 0, upper = -1;
    HRESULT hr = SafeArrayGetLBound(array, 1, &lower);
    if (SUCCEEDED(hr)) hr = SafeArrayGetUBound(array, 1, &upper);
    if (FAILED(hr)) return hr;
    for (LONG i = lower; i <= upper && !stop; ++i) {
      Variant item;
      hr = ArrayElement(array, vt, i, &item);
      if (FAILED(hr)) return hr;
      hr = visit(item, &stop);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
  if (operand.vt == VT_DISPATCH && operand.pdispVal) {
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    Variant enumerator;
    HRESULT hr = operand.pdispVal->Invoke(DISPID_NEWENUM, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                                          &none, &enumerator, nullptr, nullptr);
    ComPtr<IEnumVARIANT> items;
    if (SUCCEEDED(hr) && IsObject(enumerator)) enumerator.punkVal->QueryInterface(items.Out());
    if (items) {
      hr = items->Reset();
      if (FAILED(hr)) return hr;
      while (!stop) {
        Variant item;
        ULONG fetched = 0;
        hr = items->Next(1, &item, &fetched);
        if (FAILED(hr)) return hr;
        if (hr != S_OK || fetched != 1) break;
        hr = visit(item, &stop);
        if (FAILED(hr)) return hr;
      }
      return S_OK;
    }
  }
  return visit(operand, &stop);
}

// ---------------------------------------------------------------------------------------------
// Identifier fields

int CompareIds(REFZID a, REFZID b) {
  return memcmp(&a, &b, sizeof(ZID));
}

bool IdComparisonHolds(LONG op, int order) {
  return ComparisonHolds(op, order < 0 ? VARCMP_LT : order == 0 ? VARCMP_EQ : VARCMP_GT);
}

// The identifier of an object operand (the null identifier for a null pointer).
HRESULT IdOfObject(IUnknown* unknown, ZID* id) {
  *id = GUID_NULL;
  if (!unknown) return S_OK;
  ComPtr<IZObject> object;
  HRESULT hr = unknown->QueryInterface(object.Out());
  if (FAILED(hr)) return hr;
  return object->GetId(ZMASK_ID, id);
}

// Whether test holds for an identifier r gives, by r's type: an identifier text, an array of
// them, an object, or a collection walked item by item (each by its own type) until one makes
// the test true.
using IdTest = std::function<bool(REFZID)>;

HRESULT AnyIdMatches(const VARIANT& r, const IdTest& test, bool* result) {
  ZqlNestingGuard guard;
  if (guard.Exceeded()) return kZqlTooDeep;
  *result = false;
  if (r.vt & VT_BYREF) {
    Variant plain;
    HRESULT hr = VariantCopyInd(&plain, &r);
    if (FAILED(hr)) return hr;
    return AnyIdMatches(plain, test, result);
  }
  const VARTYPE base = static_cast<VARTYPE>(r.vt & VT_TYPEMASK);
  if (r.vt == VT_BSTR) {
    ZID other;
    ZIdFromText(r.bstrVal, &other);
    *result = test(other);
    return S_OK;
  }
  if ((r.vt & VT_ARRAY) && (base == VT_BSTR || base == VT_VARIANT)) {
    return ForEachItem(r, [&](const VARIANT& item, bool* stop) {
      HRESULT hr = AnyIdMatches(item, test, result);
      *stop = *result;
      return hr;
    });
  }
  if (r.vt == VT_UNKNOWN || (r.vt == VT_DISPATCH && !r.pdispVal)) {
    ZID other;
    HRESULT hr = IdOfObject(r.punkVal, &other);
    if (FAILED(hr)) return hr;
    *result = test(other);
    return S_OK;
  }
  if (r.vt == VT_DISPATCH) {
    return ForEachItem(r, [&](const VARIANT& item, bool* stop) {
      HRESULT hr;
      if (item.vt == VT_DISPATCH && item.pdispVal == r.pdispVal) {
        // An object without an enumerator stands for itself.
        ZID other;
        hr = IdOfObject(item.punkVal, &other);
        if (SUCCEEDED(hr)) *result = test(other);
      } else {
        hr = AnyIdMatches(item, test, result);
      }
      *stop = *result;
      return hr;
    });
  }
  return E_INVALIDARG;
}

// Compares id with r by the comparison op.
HRESULT IdMatches(REFZID id, LONG op, const VARIANT& r, bool* result) {
  return AnyIdMatches(
      r, [&](REFZID other) { return IdComparisonHolds(op, CompareIds(id, other)); }, result);
}

// ---------------------------------------------------------------------------------------------
// IS CHILD OF

bool IsChildOperator(LONG op) {
  return op >= zqlOpIsChildOf && op <= zqlOpIsChildLevel6Of;
}

// How many levels up IS CHILD OF looks: any for the plain operator, else the level in its name.
int ChildLevels(LONG op) {
  return op == zqlOpIsChildOf ? LinkWalk::kMaxDepth : static_cast<int>(op - zqlOpIsChildOf);
}

// The object mask links object to, without leaving error information behind: a link that is
// not there is an answer here, not an error of the caller's.
ComPtr<IZObject> LinkedObject(IZObject* object, ULONG mask) {
  ComPtr<IErrorInfo> pending;
  GetErrorInfo(0, pending.Out());
  ComPtr<IZObject> linked;
  if (FAILED(object->GetObject(mask, linked.Out()))) linked = nullptr;
  SetErrorInfo(0, pending.Get());
  return linked;
}

// The identifiers of the parents of start, nearest first, at most levels of them. The walk
// ends at the root, at a parent that is not linked, and at a parent met before (parents that
// name each other come from untrusted data); it never takes more than LinkWalk::kMaxDepth steps.
std::set<ZID, ZIdLess> AncestorsOf(IZObject* start, int levels) {
  std::set<ZID, ZIdLess> ancestors;
  ComPtr<IZObject> current(start);
  for (int level = 0; current && level < levels && level < LinkWalk::kMaxDepth; ++level) {
    ZID parent = GUID_NULL;
    if (FAILED(current->GetId(ZMASK_PARENT, &parent)) || InlineIsEqualZID_NULL(parent)) break;
    if (!ancestors.insert(parent).second) break;
    current = LinkedObject(current.Get(), ZMASK_PARENT);
  }
  return ancestors;
}

// [field IS CHILD OF r]: the object the field names (the object itself for Id) lies below one
// of r's identifiers, within the operator's levels.
HRESULT IsChildOf(IZObject* object, ULONG mask, LONG op, const VARIANT& r, bool* result) {
  *result = false;
  ComPtr<IZObject> start = mask == ZMASK_ID ? ComPtr<IZObject>(object) : LinkedObject(object, mask);
  if (!start) return S_OK;
  const std::set<ZID, ZIdLess> ancestors = AncestorsOf(start.Get(), ChildLevels(op));
  if (ancestors.empty()) return S_OK;
  return AnyIdMatches(
      r, [&](REFZID other) { return ancestors.count(other) > 0; }, result);
}

// ---------------------------------------------------------------------------------------------
// Name and DeleteDate

// A name operand: text, or an object's name (an empty name for a null pointer).
HRESULT NameOf(const VARIANT& r, Bstr* name) {
  name->Reset();
  if (r.vt == VT_BSTR) {
    *name = Bstr(r.bstrVal ? r.bstrVal : u"");
    return S_OK;
  }
  if (r.vt == VT_UNKNOWN || r.vt == VT_DISPATCH) {
    if (!r.punkVal) return S_OK;
    ComPtr<IZObject> object;
    HRESULT hr = r.punkVal->QueryInterface(object.Out());
    if (FAILED(hr)) return hr;
    return object->GetName(ZMASK_ID, ZDISPNAME_NORMAL, name->Out());
  }
  return E_INVALIDARG;
}

// A date operand: a date, a double, or a text read as a date.
HRESULT DateOf(const VARIANT& r, DATE* date) {
  switch (r.vt) {
    case VT_DATE:
      *date = r.date;
      return S_OK;
    case VT_R8:
      *date = r.dblVal;
      return S_OK;
    case VT_BSTR:
      return VarDateFromStr(r.bstrVal ? r.bstrVal : u"", LOCALE_NEUTRAL, 0, date);
    default:
      return E_INVALIDARG;
  }
}

HRESULT CompareDates(DATE a, DATE b) {
  return a < b ? VARCMP_LT : a > b ? VARCMP_GT : VARCMP_EQ;
}

enum class Field { kId, kName, kDeleteDate };
struct FieldName {
  std::u16string_view name;
  Field kind;
  ULONG mask;
};
constexpr FieldName kFields[] = {
    {u"Id", Field::kId, ZMASK_ID},       {u"Parent", Field::kId, ZMASK_PARENT},
    {u"Child", Field::kId, ZMASK_CHILD}, {u"State", Field::kId, ZMASK_STATE},
    {u"Class", Field::kId, ZMASK_CLASS}, {u"Format", Field::kId, ZMASK_FORMAT},
    {u"Name", Field::kName, ZMASK_NAME}, {u"DeleteDate", Field::kDeleteDate, ZMASK_DELETEDATE},
};

// The field a Left text names: one leading and one trailing "%" dropped, the rest the
// beginning of a field name (so "C" names Child and an empty rest names Id).
const FieldName* FieldOf(BSTR left) {
  std::u16string_view text = left ? std::u16string_view(left, SysStringLen(left)) : std::u16string_view();
  if (!text.empty() && text.front() == u'%') text.remove_prefix(1);
  if (!text.empty() && text.back() == u'%') text.remove_suffix(1);
  for (const FieldName& field : kFields)
    if (ZqlNameMatches(text.data(), static_cast<int>(text.size()), field.name)) return &field;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CZQLItem

HRESULT CZQLItem::IsValid(VARIANT value, IZParameters* parameters, BOOL* result) {
  if (!result) return E_POINTER;
  *result = FALSE;
  ZqlNestingGuard guard;
  if (guard.Exceeded()) return kZqlTooDeep;
  Variant plain;
  HRESULT hr = VariantCopyInd(&plain, &value);
  if (FAILED(hr)) return hr;
  bool outcome = false;
  hr = Evaluate(plain, parameters, &outcome);
  if (FAILED(hr)) return hr;
  *result = outcome ? -1 : 0;
  return hr;
}

HRESULT CZQLItem::RightHandSide(IZParameters* parameters, Variant* r, bool* decided) const {
  *decided = false;
  r->Out();
  if (parameters && right_.vt == VT_BSTR) {
    ComPtr<IZParameter> parameter;
    if (SUCCEEDED(parameters->GetParameter(right_.bstrVal, parameter.Out())) && parameter) {
      ZQLDirection direction = zqlDirInput;
      HRESULT hr = parameter->get_Direction(&direction);
      if (FAILED(hr)) return hr;
      if (direction != zqlDirInput) {
        *decided = true;
        return S_OK;
      }
      hr = parameter->get_Value(r);
      if (FAILED(hr)) return hr;
      if (IsObject(*r)) {
        ComPtr<IZQL> query;
        if (SUCCEEDED(r->punkVal->QueryInterface(query.Out()))) {
          *decided = true;
          return S_OK;
        }
      }
    }
  }
  if (r->vt == VT_EMPTY) return VariantCopy(r, &right_);
  return S_OK;
}

namespace {

// An operand of AND or OR: a node is tested; any other value is converted to a boolean, the
// answer then being S_OK for true and S_FALSE for false.
HRESULT EvaluateOperand(const VARIANT& operand, const VARIANT& value, IZParameters* parameters,
                        bool* result) {
  *result = false;
  if (IsObject(operand)) {
    ComPtr<IZQLItem> node;
    if (SUCCEEDED(operand.punkVal->QueryInterface(node.Out()))) {
      BOOL answer = FALSE;
      HRESULT hr = node->IsValid(value, parameters, &answer);
      if (FAILED(hr)) return hr;
      *result = answer != 0;
      return hr;
    }
  }
  Variant flag;
  HRESULT hr = VariantChangeTypeEx(&flag, &operand, LOCALE_USER_DEFAULT, 0, VT_BOOL);
  if (FAILED(hr)) return hr;
  *result = flag.boolVal != VARIANT_FALSE;
  return *result ? S_OK : S_FALSE;
}

bool Continues(LONG op, bool left_outcome) {
  return (op == zqlOpAnd && left_outcome) || (op == zqlOpOr && !left_outcome);
}

}  // namespace

HRESULT CZQLItem::Evaluate(const VARIANT& value, IZParameters* parameters, bool* result) {
  *result = false;
  // AND and OR nodes whose Left is another of our nodes, from this one down; each keeps its
  // right-hand side for the way back up.
  struct Pending {
    ComPtr<CZQLItem> node;
    Variant r;
  };
  std::vector<Pending> chain;
  std::unordered_set<const CZQLItem*> seen;
  ComPtr<CZQLItem> node(this);
  bool outcome = false;
  HRESULT hr = S_OK;
  for (;;) {
    Variant r;
    bool decided = false;
    hr = node->RightHandSide(parameters, &r, &decided);
    if (FAILED(hr)) return hr;
    if (decided) {
      outcome = true;
      hr = S_OK;
      break;
    }
    const LONG op = node->op_;
    if (op == zqlOpAndNot || op == zqlOpOrNot) return E_NOTIMPL;
    if (op != zqlOpAnd && op != zqlOpOr) {
      hr = node->Compare(value, r, &outcome);
      if (FAILED(hr)) return hr;
      break;
    }
    if (ComPtr<CZQLItem> left = ZqlOwnItem(node->left_)) {
      if (!seen.insert(node.Get()).second) return kZqlTooDeep;
      chain.push_back({node, std::move(r)});
      node = std::move(left);
      continue;
    }
    hr = EvaluateOperand(node->left_, value, parameters, &outcome);
    if (FAILED(hr)) return hr;
    if (Continues(op, outcome)) {
      hr = EvaluateOperand(r, value, parameters, &outcome);
      if (FAILED(hr)) return hr;
    }
    break;
  }
  while (!chain.empty()) {
    Pending pending = std::move(chain.back());
    chain.pop_back();
    if (Continues(pending.node->op_, outcome)) {
      hr = EvaluateOperand(pending.r, value, parameters, &outcome);
      if (FAILED(hr)) return hr;
    }
  }
  *result = outcome;
  return hr;
}

HRESULT CZQLItem::Compare(const VARIANT& value, const VARIANT& r, bool* result) const {
  *result = false;
  if (IsObject(value)) return CompareObject(value.punkVal, r, result);
  const LONG op = op_;
  if (IsComparison(op)) {
    *result = ComparisonHolds(op, VarCmp(&value, &r, LOCALE_NEUTRAL, 0));
    return S_OK;
  }
  if (IsTextOperator(op)) {
    std::u16string text, operand;
    HRESULT hr = TextOf(value, &text);
    if (FAILED(hr)) return hr;
    const bool value_null = hr == S_FALSE;
    hr = TextOf(r, &operand);
    if (FAILED(hr)) return hr;
    // A null has no text: it neither contains nor matches anything.
    if (value_null || hr == S_FALSE)
      *result = op == zqlOpNotContains;
    else
      *result = TextOperatorHolds(op, text, operand);
    return S_OK;
  }
  if (IsInOperator(op)) {
    bool found = false;
    HRESULT hr = ForEachItem(r, [&](const VARIANT& item, bool* stop) {
      found = *stop = VarCmp(&value, &item, LOCALE_NEUTRAL, 0) == VARCMP_EQ;
      return S_OK;
    });
    if (FAILED(hr)) return hr;
    *result = op == zqlOpIn ? found : !found;
    return S_OK;
  }
  // AND NOT and OR NOT are caught before; IS CHILD OF tests objects only.
  return E_INVALIDARG;
}

HRESULT CZQLItem::CompareObject(IUnknown* unknown, const VARIANT& r, bool* result) const {
  *result = false;
  ComPtr<IZObject> object;
  HRESULT hr = unknown->QueryInterface(object.Out());
  if (FAILED(hr)) return hr;
  if (left_.vt != VT_BSTR) return E_INVALIDARG;
  const FieldName* field = FieldOf(left_.bstrVal);
  if (!field) return E_INVALIDARG;
  const LONG op = op_;
  const bool in = IsInOperator(op);

  switch (field->kind) {
    case Field::kId: {
      if (!IsComparison(op) && !in && !IsChildOperator(op)) return E_INVALIDARG;
      ZID id = GUID_NULL;
      hr = object->GetId(field->mask, &id);
      if (FAILED(hr) || InlineIsEqualZID_NULL(id)) return hr;
      if (IsChildOperator(op)) return IsChildOf(object.Get(), field->mask, op, r, result);
      if (!in) return IdMatches(id, op, r, result);
      bool found = false;
      hr = IdMatches(id, zqlOpEqual, r, &found);
      if (FAILED(hr)) return hr;
      *result = op == zqlOpIn ? found : !found;
      return S_OK;
    }

    case Field::kName: {
      if (!IsComparison(op) && !in && !IsTextOperator(op)) return E_INVALIDARG;
      Bstr name;
      hr = object->GetName(ZMASK_ID, ZDISPNAME_FOREDITING, name.Out());
      if (FAILED(hr)) return hr;
      if (in) {
        bool found = false;
        hr = ForEachItem(r, [&](const VARIANT& item, bool* stop) {
          Bstr other;
          HRESULT item_hr = NameOf(item, &other);
          if (FAILED(item_hr)) return item_hr;
          found = *stop = VarBstrCmp(name, other, LOCALE_NEUTRAL, 0) == VARCMP_EQ;
          return S_OK;
        });
        if (FAILED(hr)) return hr;
        *result = op == zqlOpIn ? found : !found;
        return S_OK;
      }
      Bstr other;
      hr = NameOf(r, &other);
      if (FAILED(hr)) return hr;
      if (IsTextOperator(op))
        *result = TextOperatorHolds(op, name.View(), other.View());
      else
        *result = ComparisonHolds(op, VarBstrCmp(name, other, LOCALE_NEUTRAL, 0));
      return S_OK;
    }

    case Field::kDeleteDate: {
      if (!IsComparison(op) && !in) return E_INVALIDARG;
      DATE date = 0;
      hr = object->GetDate(ZMASK_DELETEDATE, &date);
      if (FAILED(hr)) return hr;
      if (in) {
        bool found = false;
        hr = ForEachItem(r, [&](const VARIANT& item, bool* stop) {
          DATE other = 0;
          HRESULT item_hr = DateOf(item, &other);
          if (FAILED(item_hr)) return item_hr;
          found = *stop = date == other;
          return S_OK;
        });
        if (FAILED(hr)) return hr;
        *result = op == zqlOpIn ? found : !found;
        return S_OK;
      }
      DATE other = 0;
      hr = DateOf(r, &other);
      if (FAILED(hr)) return hr;
      *result = ComparisonHolds(op, CompareDates(date, other));
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

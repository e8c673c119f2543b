// The display names of objects, classes and relations (IZObject::GetName) and the diagram an
// object opens in (IZObject::GetOpen).
#include "common/src/z_class.h"
#include "common/src/z_object.h"
#include "common/src/z_relation.h"
#include "platform/sys/text.h"

namespace {

constexpr std::u16string_view kRootName = u"/";
// Used for relations whose class yields no legend text.
constexpr std::u16string_view kDefaultLegend = u" -> ";
constexpr std::u16string_view kDefaultReverseLegend = u" <- ";

// The name of the object mask selects, in the form disp_name (selectors other than the
// object's own identifier).
HRESULT NameOfLinked(IZObject* self, ULONG mask, ZDISPNAME disp_name, BSTR* value) {
  // The mask picks the object and disp_name the form: the linked object is asked for its own name
  // with ZMASK_ID.
  ComPtr<IZObject> other;
  HRESULT hr = self->GetObject(mask, other.Out());
  if (FAILED(hr)) return hr;
  if (!other) return S_FALSE;
  LinkWalk walk;
  if (walk.TooDeep()) return ZE_LINKS_TOO_DEEP;
  return other->GetName(ZMASK_ID, disp_name, value);
}

// Whether the class of object has ZATTRIBUTES_NOLOCK (false when it cannot be read).
bool ClassHasNoLock(IZObject* object) {
  ComPtr<IZObject> class_object;
  ULONG_PTR attributes = 0;
  if (FAILED(object->GetObject(ZMASK_CLASS, class_object.Out())) || !class_object) return false;
  if (FAILED(class_object->GetLong(ZMASK_ATTRIBUTES, &attributes))) return false;
  return (attributes & ZATTRIBUTES_NOLOCK) != 0;
}

// GetOpen sends objects of these classes to "_OpenState" when they have no format, where others
// raise ZE_NO_DIAGRAM.
bool IsStateClass(REFZID class_id) {
  return InlineIsEqualZID(class_id, ZKEY_ADM) || InlineIsEqualZID(class_id, ZKEY_PRJ) ||
         InlineIsEqualZID(class_id, ZKEY_HPRJ) || InlineIsEqualZID(class_id, ZKEY_HIS);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ZObject

HRESULT CZObject::GetName(ULONG mask, ZDISPNAME disp_name, BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (mask != ZMASK_ID) return NameOfLinked(Self(), mask, disp_name, value);
  if (!record_) return NoRecord();
  // The legend forms belong to classes and relations, so an object refuses them along with values
  // of zero or less.
  if (disp_name <= 0 || disp_name >= ZDISPNAME_LEGEND) return E_INVALIDARG;
  // Each ancestor's GetName is called from within its child's, so the walk is what ends a very
  // long or circular chain of parents.
  LinkWalk walk;
  if (walk.TooDeep()) return ZE_LINKS_TOO_DEEP;

  ComPtr<IZObject> parent = Parent();
  // Adopt takes over the string PlainName returns; it is freed here unless plain_name hands it to
  // the caller.
  Bstr plain = Bstr::Adopt(PlainName());
  // Every form that ends in the plain name names the root "/".
  auto plain_name = [&]() -> HRESULT {
    if (!parent) return JoinTexts({kRootName}, value);
    *value = plain.Detach();
    return S_OK;
  };

  switch (disp_name) {
    case ZDISPNAME_FOREDITING:
      return plain_name();
    case ZDISPNAME_FULL: {
      if (!parent) return JoinTexts({kRootName}, value);
      Bstr parent_name, legend;
      // The full form climbs to the root whatever the attributes of the classes on the way. A
      // parent named "/Plant", a legend "." and the plain name "Pump" give "/Plant.Pump".
      HRESULT hr = parent->GetName(ZMASK_ID, ZDISPNAME_FULL, parent_name.Out());
      if (FAILED(hr)) return hr;
      // The legend comes from the class of the parent, not from this object's class: ZMASK_CLASS
      // makes the parent pass the request on.
      hr = parent->GetName(ZMASK_CLASS, ZDISPNAME_LEGEND, legend.Out());
      if (FAILED(hr)) return hr;
      return JoinTexts({parent_name.View(), legend.View(), plain.View()}, value);
    }
    default:
      break;
  }

  // The normal, relative and reverse forms name the path only below the first ancestor whose
  // class has ZATTRIBUTES_NOLOCK; the administration state is never named by a path.
  const bool path = ClassObject() && parent && !InlineIsEqualZID(record_->Id, kZIdAdminState) &&
                    !ClassHasNoLock(parent.Get());
  // Say A holds B, B holds C, and only the class of A has the attribute. B is then just "B", since
  // its parent is A, while C is named through B: with the legend "." it reads "B.C".
  if (!path) return plain_name();
  Bstr parent_name, legend;
  if (disp_name == ZDISPNAME_REVERSE) {
    // The order turns round here: own name, reverse legend, then the parent's reverse name. "C", "
    // < " and "B" give "C < B".
    HRESULT hr = parent->GetName(ZMASK_CLASS, ZDISPNAME_REVERSE_LEGEND, legend.Out());
    if (FAILED(hr)) return hr;
    hr = parent->GetName(ZMASK_ID, ZDISPNAME_REVERSE, parent_name.Out());
    if (FAILED(hr)) return hr;
    return JoinTexts({plain.View(), legend.View(), parent_name.View()}, value);
  }
  // disp_name is passed on unchanged, so each ancestor in the path applies the same form and the
  // same stopping rule.
  HRESULT hr = parent->GetName(ZMASK_ID, disp_name, parent_name.Out());
  if (FAILED(hr)) return hr;
  hr = parent->GetName(ZMASK_CLASS, ZDISPNAME_LEGEND, legend.Out());
  if (FAILED(hr)) return hr;
  return JoinTexts({parent_name.View(), legend.View(), plain.View()}, value);
}

HRESULT CZObject::GetOpen(BSTR diagram, BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  ComPtr<IZObject> class_object = ClassObject();
  if (!class_object) return E_POINTER;
  ComPtr<IZClass> class_info;
  HRESULT hr = class_object.As(&class_info);
  if (FAILED(hr)) return hr;

  LinkWalk walk;
  if (walk.TooDeep()) return ZE_LINKS_TOO_DEEP;
  // A view opens in the diagram of the object it belongs to.
  if (class_info->IsDerivedFrom(ZKEY_VIS) == S_OK) {
    ComPtr<IZObject> owner;
    hr = FindOwner(owner.Out());
    if (FAILED(hr)) return hr;
    // The owner gets the caller's diagram too, so its own class and format decide, and the view's
    // class diagram is not consulted.
    if (owner) return owner->GetOpen(diagram, value);
    Bstr name = Bstr::Adopt(PlainName());
    return RaiseZ(ZE_VIEW_WITHOUT_OWNER, name.Get());
  }

  // The class's diagram, unless it is the one the caller has open already.
  Bstr class_diagram;
  if (SUCCEEDED(class_info->GetDiagram(class_diagram.Out()))) {
    // A null or empty diagram means none is open, and the class's diagram is returned at once. If
    // "MAIN" is asked and the class has "Main", the two count as equal and the object's format
    // decides below, as it does when the class's diagram cannot be read.
    const std::u16string_view asked = diagram ? std::u16string_view(diagram, SysStringLen(diagram)) : u"";
    if (asked.empty() || FoldCase(class_diagram.View()) != FoldCase(asked)) {
      *value = class_diagram.Detach();
      return S_OK;
    }
  }

  if (!record_) return NoRecord();
  if (InlineIsEqualZID_NULL(record_->Format)) {
    if (IsStateClass(record_->Class)) return JoinTexts({u"_OpenState"}, value);
    Bstr name = Bstr::Adopt(PlainName());
    return RaiseZ(ZE_NO_DIAGRAM, name.Get());
  }
  return GetString(ZMASK_FORMAT, value);
}

// ---------------------------------------------------------------------------------------------
// ZClass

HRESULT CZClass::GetName(ULONG mask, ZDISPNAME disp_name, BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  // A class is its own class, so ZMASK_CLASS is answered here as well and needs no link.
  if (mask != ZMASK_ID && mask != ZMASK_CLASS) return NameOfLinked(Self(), mask, disp_name, value);
  if (!record_) return NoRecord();
  switch (disp_name) {
    case ZDISPNAME_FULL: {
      Bstr plain = Bstr::Adopt(PlainName());
      ComPtr<IZObject> base = Parent();
      // The root class ".system" has no base class, whatever its parent.
      if (!base || InlineIsEqualZID(record_->Class, ZKEY_SYSTEM)) {
        *value = plain.Detach();
        return S_OK;
      }
      LinkWalk walk;
      if (walk.TooDeep()) return ZE_LINKS_TOO_DEEP;
      Bstr base_name;
      // The base builds its own full name first, so the path reads from the root down: a class
      // "Folder" directly below the root is ".system/Folder".
      HRESULT hr = base->GetName(ZMASK_ID, ZDISPNAME_FULL, base_name.Out());
      if (FAILED(hr)) return hr;
      return JoinTexts({base_name.View(), u"/", plain.View()}, value);
    }
    // Base classes show only in the full form; these forms are the plain name alone.
    case ZDISPNAME_NORMAL:
    case ZDISPNAME_RELATIVE_PARENT:
    case ZDISPNAME_RELATIVE_OWNER:
    case ZDISPNAME_FOREDITING:
    case ZDISPNAME_REVERSE:
      *value = PlainName();
      return S_OK;
    case ZDISPNAME_LEGEND:
      // The property is looked up through the base classes, so a class that sets no Legend takes
      // that of the nearest base that does.
      return PropertyText(u"Legend", value);
    case ZDISPNAME_REVERSE_LEGEND:
      return PropertyText(u"ReverseLegend", value);
    default:
      return E_INVALIDARG;
  }
}

// ---------------------------------------------------------------------------------------------
// ZRelation

Bstr CZRelation::Legend(ZDISPNAME form) {
  Bstr legend;
  // A failure becomes an empty legend, so a class without the property does not make the whole
  // name fail.
  if (FAILED(GetName(ZMASK_CLASS, form, legend.Out()))) legend.Reset();
  return legend;
}

HRESULT CZRelation::GetName(ULONG mask, ZDISPNAME disp_name, BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (mask != ZMASK_ID) return NameOfLinked(Self(), mask, disp_name, value);
  if (disp_name < ZDISPNAME_NORMAL || disp_name > ZDISPNAME_BOTH_LEGEND) return E_INVALIDARG;
  LinkWalk walk;
  if (walk.TooDeep()) return ZE_LINKS_TOO_DEEP;

  // The names of the two ends, in the form asked for each.
  auto end_name = [&](ULONG end, ZDISPNAME form, Bstr* name) -> HRESULT {
    // The end is fetched by its link mask and then names itself, so a failure on either side ends
    // the relation's name too.
    ComPtr<IZObject> object;
    HRESULT hr = GetObject(end, object.Out());
    if (FAILED(hr)) return hr;
    return object->GetName(ZMASK_ID, form, name->Out());
  };

  switch (disp_name) {
    case ZDISPNAME_NORMAL:
    case ZDISPNAME_RELATIVE_OWNER:
    case ZDISPNAME_FULL: {
      Bstr child_name, parent_name;
      // With the parent "A", the child "B" and the legend " -> " the name reads "A -> B".
      HRESULT hr = end_name(ZMASK_CHILD, disp_name, &child_name);
      if (FAILED(hr)) return hr;
      hr = end_name(ZMASK_PARENT, disp_name, &parent_name);
      if (FAILED(hr)) return hr;
      Bstr legend = Legend(ZDISPNAME_LEGEND);
      return JoinTexts({parent_name.View(), legend.View(), child_name.View()}, value);
    }
    case ZDISPNAME_RELATIVE_PARENT: {
      Bstr child_name;
      // The parent is taken as known and left out, and the child appears in its normal form: " ->
      // B".
      HRESULT hr = end_name(ZMASK_CHILD, ZDISPNAME_NORMAL, &child_name);
      if (FAILED(hr)) return hr;
      Bstr legend = Legend(ZDISPNAME_LEGEND);
      return JoinTexts({legend.View(), child_name.View()}, value);
    }
    case ZDISPNAME_FOREDITING:
      // The one form made from the relation's own record; the others come from its ends and its
      // class.
      if (!record_) return NoRecord();
      *value = PlainName();
      return S_OK;
    case ZDISPNAME_REVERSE: {
      Bstr child_name, parent_name;
      HRESULT hr = end_name(ZMASK_CHILD, ZDISPNAME_REVERSE, &child_name);
      if (FAILED(hr)) return hr;
      hr = end_name(ZMASK_PARENT, ZDISPNAME_REVERSE, &parent_name);
      if (FAILED(hr)) return hr;
      // The child comes first: without a reverse legend from the class, "A" and "B" above read "B
      // <- A".
      Bstr legend = Legend(ZDISPNAME_REVERSE_LEGEND);
      std::u16string_view middle = legend.Empty() ? kDefaultReverseLegend : legend.View();
      return JoinTexts({child_name.View(), middle, parent_name.View()}, value);
    }
    case ZDISPNAME_LEGEND: {
      Bstr legend = Legend(ZDISPNAME_LEGEND);
      if (legend.Empty()) return JoinTexts({kDefaultLegend}, value);
      *value = legend.Detach();
      return S_OK;
    }
    case ZDISPNAME_REVERSE_LEGEND: {
      Bstr legend = Legend(ZDISPNAME_REVERSE_LEGEND);
      if (legend.Empty()) return JoinTexts({kDefaultReverseLegend}, value);
      *value = legend.Detach();
      return S_OK;
    }
    default:
      // ZDISPNAME_BOTH_LEGEND: no text.
      return S_FALSE;
  }
}

/*
 * Creates the content of a diagram of an object's relations. Given objects are used directly;
 * otherwise the schema is asked for the relation classes that admit the object's class as parent
 * and for those that admit it as child. Both lists stay in the diagram for the root builder and
 * for clones, and joined together they drive a dependency query from the start object, whose
 * result becomes the content.
 */
#include "diagrams/src/relations_diagram.h"

#include "interfaces/zcommon/zschema.h"

namespace zelvo::zdiagram {

namespace {

constexpr OLECHAR kTypeName[] = u"ZDgmRelations";

/// A new, empty object collection.
HRESULT NewObjects(ComPtr<IZObjects>* objects, ComPtr<IZUpdateObjects>* update) {
  HRESULT hr =
      CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZObjects>(), objects->OutVoid());
  if (FAILED(hr)) return hr;
  return (*objects)->QueryInterface(IidOf<IZUpdateObjects>(), update->OutVoid());
}

/// A collection holding what source holds; null for a null source.
HRESULT CopyObjects(IZObjects* source, ComPtr<IZObjects>* copy) {
  copy->Reset();
  if (!source) return S_OK;
  ComPtr<IZUpdateObjects> update;
  HRESULT hr = NewObjects(copy, &update);
  if (FAILED(hr)) return hr;
  return update->Append(source);
}

}  // namespace

HRESULT CZDgmRelations::CreateFromObject(IZObject* object, IZObjects* objects, IZQLItem* item_filter) {
  if (!object) return E_INVALIDARG;
  if (objects) return BuildContent(object, objects, kTypeName, kNoRelationClasses);
  if (!workspace_) return NotBound();
  // Cleared before the schema is asked, so a failure on the way does not leave the classes of an
  // earlier object behind.
  parent_classes_.Reset();
  child_classes_.Reset();
  ZID class_id{};
  HRESULT hr = object->GetId(ZMASK_CLASS, &class_id);
  if (FAILED(hr)) return hr;
  ComPtr<IZSchema> schema;
  hr = workspace_->get_Schema(schema.Out());
  if (FAILED(hr)) return hr;
  if (!schema) return NotBound();
  constexpr ULONG kWanted = ZATTRIBUTES_ASSOCIATION;
  constexpr ULONG kRefused = ZATTRIBUTES_ABSTRACT;
  // Recursive as the schema reads it (VARIANT_TRUE): the rules of the class's base classes
  // apply to it too, those of ".object" to every class.
  hr = schema->GetObjects(ZKEY_RELATION, class_id, GUID_NULL, VARIANT_TRUE, kWanted, kRefused,
                          parent_classes_.Out());
  if (FAILED(hr)) return hr;
  // The class moves from the second argument to the third: now it is the child end of the
  // relation.
  hr = schema->GetObjects(ZKEY_RELATION, GUID_NULL, class_id, VARIANT_TRUE, kWanted, kRefused,
                          child_classes_.Out());
  if (FAILED(hr)) return hr;

  ComPtr<IZObjects> classes;
  ComPtr<IZUpdateObjects> joined;
  hr = NewObjects(&classes, &joined);
  if (FAILED(hr)) return hr;
  hr = joined->Append(parent_classes_.Get());
  if (FAILED(hr)) return hr;
  hr = joined->Append(child_classes_.Get());
  if (FAILED(hr)) return hr;
  LONG count = 0;
  hr = classes->get_Count(&count);
  if (FAILED(hr)) return hr;
  // Counted over both lists together, so a class with 0 relation classes as parent and 2 as child
  // still goes on to the query.
  if (count == 0) {
    Variant argument(static_cast<IUnknown*>(object));
    CreateZError(ZGetThisModule(), ZDGM_E_NO_RELATION_CLASS, &argument, S_OK);
    return ZDGM_E_NO_RELATION_CLASS;
  }

  // The query starts from a collection, so the single object is wrapped in one.
  ComPtr<IZObjects> start;
  ComPtr<IZUpdateObjects> start_update;
  hr = NewObjects(&start, &start_update);
  if (FAILED(hr)) return hr;
  hr = start_update->Add(object);
  if (FAILED(hr)) return hr;
  ComPtr<IZQL> query;
  hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid());
  if (FAILED(hr)) return hr;
  hr = query->ReadDependencies(start.Get(), classes.Get(), FALSE);
  if (FAILED(hr)) return hr;
  hr = query->put_FieldsMask(ZMASK_ALL_READ_DEFAULT);
  if (FAILED(hr)) return hr;
  return BuildContentFromQuery(object, query.Get(), nullptr, item_filter, kTypeName, kNoRelationClasses);
}

// The target gets collections of its own, so adding to one diagram's lists does not change the
// other's. A null list stays null in the clone.
HRESULT CZDgmRelations::CopyTypeFields(CZDgmRelations* target) {
  HRESULT hr = CopyObjects(parent_classes_.Get(), &target->parent_classes_);
  if (FAILED(hr)) return hr;
  return CopyObjects(child_classes_.Get(), &target->child_classes_);
}

}  // namespace zelvo::zdiagram

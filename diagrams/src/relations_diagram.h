// ZDgmRelations: the relations that join an object to others, grouped by relation class. The
// classes come from the schema: those in which the object's class may be the parent, and those
// in which it may be the child.
#pragma once

#include "diagrams/src/diagram_type.h"
#include "diagrams/src/relations_node.h"

namespace zelvo::zdiagram {

/// Raised when an object's class takes part in no relation class (the object is its argument).
constexpr HRESULT ZDGM_E_NO_RELATION_CLASS = static_cast<HRESULT>(0xC1000022u);

class CZDgmRelations final : public CZDiagramType<CZDgmRelations> {
 public:
  static constexpr CLSID kClassId = CLSID_ZDgmRelations;

  /// The object is required (E_INVALIDARG). Given objects become the content as they are and
  /// leave the relation classes as they were; otherwise the object's relations of every class
  /// the schema allows it in are read (0xC1000022 raised when there is none).
  HRESULT STDMETHODCALLTYPE CreateFromObject(IZObject* object, IZObjects* objects, IZQLItem* item_filter) override;

  /// A clone takes copies of both class collections.
  [[nodiscard]] HRESULT CopyTypeFields(CZDgmRelations* target);

  /// The start object with a group per relation class of each side and what it contains.
  [[nodiscard]] HRESULT BuildRoot(ComPtr<IZDgmObject>* root) {
    return BuildRelationsRoot(start_object_.Get(), content_.Get(), parent_classes_.Get(), child_classes_.Get(), root);
  }

  /// The relation classes in which the start object's class may be the parent, and those in
  /// which it may be the child; null when the diagram was made from given objects.
  IZObjects* parent_classes() const { return parent_classes_.Get(); }
  IZObjects* child_classes() const { return child_classes_.Get(); }

 private:
  ComPtr<IZObjects> parent_classes_;
  ComPtr<IZObjects> child_classes_;
};

}  // namespace zelvo::zdiagram

// ZDgmObjectHistory: the records an object had, read once when the diagram is created. The
// diagram does not listen to its content, so it hears neither the workspace's Flush nor its
// Close; ReLoad reads the history again.
#pragma once

#include "diagrams/src/diagram_type.h"
#include "diagrams/src/list_node.h"

namespace zelvo::zdiagram {

class CZDgmObjectHistory final : public CZDiagramType<CZDgmObjectHistory> {
 public:
  static constexpr CLSID kClassId = CLSID_ZDgmObjectHistory;

  /// The object is required (E_INVALIDARG); 0xC0400004 (raised) without a workspace. The
  /// records are objects when given, else read from the workspace as a snapshot.
  HRESULT STDMETHODCALLTYPE CreateFromObject(IZObject* object, IZObjects* objects, IZQLItem* item_filter) override;
  /// Fires Close; unless a listener vetoes, lets go of the root, the start object and the
  /// workspace but keeps the records. Always succeeds.
  HRESULT STDMETHODCALLTYPE Close() override;

  /// The records in their order; they answer no Key (they share their object's identifier).
  [[nodiscard]] HRESULT BuildRoot(ComPtr<IZDgmObject>* root) {
    return BuildObjectListRoot(start_object_.Get(), content_.Get(), false, root);
  }
};

}  // namespace zelvo::zdiagram

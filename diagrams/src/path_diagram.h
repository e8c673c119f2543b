// ZDgmPath: the way from a root of the knowledge base down to an object's parent. The path is
// read once when the diagram is created and is no live collection, so the diagram hears no
// events of the workspace.
#pragma once

#include <vector>

#include "diagrams/src/diagram_type.h"
#include "diagrams/src/list_node.h"

namespace zelvo::zdiagram {

class CZDgmPath final : public CZDiagramType<CZDgmPath> {
 public:
  static constexpr CLSID kClassId = CLSID_ZDgmPath;

  /// A workspace and the object are required (E_INVALIDARG); objects and the filter are
  /// ignored.
  HRESULT STDMETHODCALLTYPE CreateFromObject(IZObject* object, IZObjects* objects, IZQLItem* item_filter) override;

  /// The objects of the path, in its order, each answering its Key.
  [[nodiscard]] HRESULT BuildRoot(ComPtr<IZDgmObject>* root) {
    return BuildObjectListRoot(start_object_.Get(), content_.Get(), true, root);
  }
};

/// The roots a path may start at: the objects the system object "RootsPath" leads to, else
/// (no such object, or nothing under it) the root folder.
[[nodiscard]] HRESULT ReadPathRoots(IZWorkspace* workspace, std::vector<ZID>* roots);

/// The path from one of roots down to the parent of object (to object itself when it has no
/// parent), root first; parents the client holds only as placeholders are read through the
/// workspace. Empty when the parents end (or one cannot be read), or come round to an object
/// met before, without meeting a root.
[[nodiscard]] HRESULT WalkPath(IZWorkspace* workspace, IZObject* object, const std::vector<ZID>& roots,
                               std::vector<ComPtr<IZObject>>* path);

}  // namespace zelvo::zdiagram

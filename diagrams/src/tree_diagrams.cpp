#include "diagrams/src/tree_diagrams.h"

namespace zelvo::zdiagram {

HRESULT CZDgmActivity::CreateFromObject(IZObject* object, IZObjects* objects, IZQLItem* item_filter) {
  if (!workspace_ || !object) return E_INVALIDARG;
  vision_enabled_ = true;
  ComPtr<IZObject> parent;
  HRESULT hr = object->GetObject(ZMASK_PARENT, parent.Out());
  if (FAILED(hr)) return hr;
  static constexpr std::array kRelationClasses{ZKEY_RINVOKE};
  hr = CreateFromObjectCore(object, objects, item_filter, u"ZDgmActivity", true, kRelationClasses);
  if (FAILED(hr)) return hr;
  // A parent owned by another object than the activity's is no vision of it: the put then
  // changes nothing.
  return putref_Vision(parent.Get());
}

}  // namespace zelvo::zdiagram

/*
 * Chooses what an activity or a flowchart diagram is made from, hands that to the shared
 * CreateFromObjectCore, and supplies the matching root node through BuildRoot. Both paths settle
 * the start object, the relation classes and vision_enabled_ before the core call and put the
 * vision in last. The flowchart path first asks the schema whether the start class can hold
 * visions, and the answer helps pick the object, the type name and the class list.
 */
#include "diagrams/src/tree_diagrams.h"

#include <vector>

#include "diagrams/src/activity_nodes.h"
#include "diagrams/src/flowchart_nodes.h"
#include "diagrams/src/relation_walk.h"
#include "platform/com/com_runtime.h"

namespace zelvo::zdiagram {

HRESULT CZDgmActivity::CreateFromObject(IZObject* object, IZObjects* objects, IZQLItem* item_filter) {
  if (!workspace_ || !object) return E_INVALIDARG;
  vision_enabled_ = true;
  ComPtr<IZObject> parent;
  // Read ahead of the core call, so an activity whose parent cannot be had fails before the
  // diagram is created.
  HRESULT hr = object->GetObject(ZMASK_PARENT, parent.Out());
  if (FAILED(hr)) return hr;
  static constexpr std::array kRelationClasses{ZKEY_RINVOKE};
  hr = CreateFromObjectCore(object, objects, item_filter, u"ZDgmActivity", true, kRelationClasses);
  if (FAILED(hr)) return hr;
  // A parent owned by another object than the activity's is no vision of it: the put then
  // changes nothing.
  return putref_Vision(parent.Get());
}

HRESULT CZDgmActivity::BuildRoot(ComPtr<IZDgmObject>* root) {
  return CZDgmActivityRootNode::Build(start_object_.Get(), content_.Get(), root);
}

HRESULT CZDgmFlowChart::CreateFromObject(IZObject* object, IZObjects* objects, IZQLItem* item_filter) {
  if (!object) return E_INVALIDARG;
  if (!workspace_) return NotBound();
  layout_enabled_ = true;
  ComPtr<IZObject> start(object);
  ZID start_class{};
  HRESULT hr = start->GetId(ZMASK_CLASS, &start_class);
  if (FAILED(hr)) return hr;
  ComPtr<IZSchema> schema;
  hr = workspace_->get_Schema(schema.Out());
  if (FAILED(hr)) return hr;
  if (!schema) return E_FAIL;
  bool flowchart = DerivesFrom(start.Get(), ZKEY_VIS);
  ComPtr<IZObject> vision;
  // A failure here just means no, so the error object it may leave on the thread is cleared and
  // the answer of DerivesFrom stands.
  if (FAILED(schema->ValidateParent(ZKEY_VIS, start_class))) {
    SetErrorInfo(0, nullptr);
  } else {
    if (flowchart) {
      // A vision shows the flowchart of its owner.
      ComPtr<IZObject> owner;
      hr = start->GetObject(ZMASKEX_OWNER, owner.Out());
      if (FAILED(hr)) return hr;
      if (owner) {
        vision = start;
        start = std::move(owner);
        // The start is now the owner, so the schema query below needs the owner's class, not the
        // vision's.
        hr = start->GetId(ZMASK_CLASS, &start_class);
        if (FAILED(hr)) return hr;
      }
    }
    flowchart = true;
  }
  // The classes with their subclasses (VARIANT_TRUE): a BOOL TRUE of 1 reads as false here.
  ComPtr<IZObjects> listed;
  hr = schema->GetObjects(ZID{}, start_class, ZID{}, VARIANT_TRUE, ZATTRIBUTES_STANDARD, ZATTRIBUTES_ABSTRACT,
                          listed.Out());
  if (FAILED(hr)) return hr;
  LONG count = 0;
  if (listed) listed->get_Count(&count);
  std::vector<ZID> classes;
  // With nothing listed the core gets an empty list: ZKEY_RINVOKE_FC only joins classes the schema
  // gave, and the extra reserved place is for it.
  if (count > 0) {
    classes.reserve(static_cast<size_t>(count) + 1);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZObject> listed_class;
      if (FAILED(listed->get_Item(i, listed_class.Out())) || !listed_class) continue;
      ComPtr<IZClass> as_class;
      if (SUCCEEDED(listed_class.As(&as_class)) && as_class->IsDerivedFrom(ZKEY_VIS) == S_OK) continue;
      ZID id{};
      hr = listed_class->GetId(ZMASK_CLASS, &id);
      if (FAILED(hr)) return hr;
      // Catches ZKEY_VIS itself, also where the listed object has no IZClass to ask.
      if (InlineIsEqualZID(id, ZKEY_VIS)) continue;
      classes.push_back(id);
    }
    if (flowchart) classes.push_back(ZKEY_RINVOKE_FC);
  }
  vision_enabled_ = flowchart;
  hr = CreateFromObjectCore(start.Get(), objects, item_filter,
                            flowchart ? u"ZDgmFlowChart" : u"ZDgmSignature", true, classes);
  if (FAILED(hr)) return hr;
  if (vision) return putref_Vision(vision.Get());
  return S_OK;
}

HRESULT CZDgmFlowChart::BuildRoot(ComPtr<IZDgmObject>* root) {
  return CZDgmFlowChartRootNode::Build(start_object_.Get(), content_.Get(), vision_enabled_, root);
}

}  // namespace zelvo::zdiagram

// The FlowChart diagram's grid: the objects of a process placed on the cells of a table (the
// content of the process, "key" in a cell naming the object shown there) and joined by flows.
// A flowchart's flows carry components; a signature's flows are the bare connections.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "diagrams/src/dgm_node.h"
#include "diagrams/src/flow_nodes.h"
#include "diagrams/src/grid_index.h"

namespace zelvo::zdiagram {

/// Sorting is not offered on the grid.
constexpr HRESULT ZDGM_E_NO_SORT = static_cast<HRESULT>(0xC100001Eu);
/// Objects are not inserted under a grid node.
constexpr HRESULT ZDGM_E_NO_INSERT = static_cast<HRESULT>(0xC100001Fu);
/// The largest column and row a node may be moved to.
constexpr LONG kMaxGridExtent = 1024;

class CZDgmFlowChartNode;

/// What the root and every grid node share; the nodes hold it too, so that a node kept after
/// its root is gone still reads and writes the same table.
struct GridState {
  bool has_component = false;
  LONG max_column = 0;
  LONG max_row = 0;
  ComPtr<IZXMLTable> table;
  ComPtr<IZObject> start_object;
  /// The start object's content could not be read as a table: nodes are placed anew, and no
  /// move overwrites the content.
  bool unreadable = false;
  GridIndex index;
};

/// The root of the grid, over the start object.
class CZDgmFlowChartRootNode final : public CZDgmNode<CZDgmFlowChartRootNode> {
 public:
  /// Builds the grid of start: its table, one node per object of the grid's classes, per
  /// object related to the start object, and per end of their flows. Content that is not a
  /// table still gives a grid. A node that cannot be made, or objects without relation index,
  /// fail the build.
  [[nodiscard]] static HRESULT Build(IZObject* start, IZDgmSourcePrivate* content, bool has_component,
                                     ComPtr<IZDgmObject>* root);

  HRESULT STDMETHODCALLTYPE get_UserObject(IZObject** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    return object_.CopyTo(value);
  }
  HRESULT STDMETHODCALLTYPE InsertObjects(IZDgmObjects* objects, IZDgmObject* position, LONG where) override;
  HRESULT STDMETHODCALLTYPE SortObjects(IZDgmObjects*, LONG) override { return ZRaise(ZDGM_E_NO_SORT); }
  HRESULT STDMETHODCALLTYPE GetChildClasses(IZObjects** value) override;
  HRESULT STDMETHODCALLTYPE GetRelationClasses(IZObjects** value) override;

 private:
  [[nodiscard]] HRESULT BuildGrid();
  /// A grid node for object, placed through relation (or none), added to the children.
  [[nodiscard]] HRESULT AddGridNode(IZObject* relation, IZObject* object, ComPtr<CZDgmFlowChartNode>* node);
  /// Whether object's class is one of the grid's own classes: the content's relation classes
  /// of the start object (those whose objects its class may hold, with their subclasses,
  /// visions left out).
  bool InGridClasses(IZObject* object);
  void ReadGridClasses();
  /// Links the flows that enter and leave node's object with the nodes met so far; flows
  /// whose other end has no node yet wait in the maps.
  [[nodiscard]] HRESULT PairGridFlows(IZRelations* relations, CZDgmFlowChartNode* node, IZObject* object);

  std::shared_ptr<GridState> state_;
  /// The grid's classes by identifier, asked of the content once per build.
  std::set<std::string> grid_classes_;
  bool grid_classes_read_ = false;
  /// Grid nodes by their RelatedObject's identifier, and flows waiting for an end.
  std::map<std::string, ComPtr<CZDgmFlowChartNode>> nodes_;
  std::map<std::string, ComPtr<CZDgmFlowNode>> awaiting_target_;
  std::map<std::string, ComPtr<CZDgmFlowNode>> awaiting_source_;
};

/// One object on the grid: its cell (IZPoint) and the flows that enter and leave it.
class CZDgmFlowChartNode final : public CZDgmNode<CZDgmFlowChartNode, IZDgmFlows, IZPoint> {
 public:
  static constexpr bool kMakeChildren = false;

  HRESULT FinalConstruct();
  ~CZDgmFlowChartNode() override;

  HRESULT STDMETHODCALLTYPE get_Key(BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (!object_) return E_FAIL;
    return object_->GetString(ZMASK_ID, value);
  }
  HRESULT STDMETHODCALLTYPE get_UserObject(IZObject** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    return user_object_.CopyTo(value);
  }
  HRESULT STDMETHODCALLTYPE get_HiddenLevel(SHORT* value) override;
  HRESULT STDMETHODCALLTYPE InsertObjects(IZDgmObjects*, IZDgmObject*, LONG) override {
    return ZRaise(ZDGM_E_NO_INSERT);
  }
  HRESULT STDMETHODCALLTYPE SortObjects(IZDgmObjects*, LONG) override { return ZRaise(ZDGM_E_NO_SORT); }
  HRESULT STDMETHODCALLTYPE DeleteObject() override {
    if (!object_) return S_OK;
    if (!content_) return node_body::NotBound();
    return content_->DeleteObject(object_.Get());
  }
  HRESULT STDMETHODCALLTYPE GetChildClasses(IZObjects** value) override { return Refuse(value); }
  HRESULT STDMETHODCALLTYPE GetRelationClasses(IZObjects** value) override { return Refuse(value); }

  // IZDgmFlows
  HRESULT STDMETHODCALLTYPE get_HasComponent(VARIANT_BOOL* value) override {
    if (!value) return E_POINTER;
    const bool has = state_ && state_->has_component;
    *value = has ? VARIANT_TRUE : VARIANT_FALSE;
    return has ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_InnerFlows(IZDgmObjects** value) override { return Copy(inner_, value); }
  HRESULT STDMETHODCALLTYPE get_OuterFlows(IZDgmObjects** value) override { return Copy(outer_, value); }
  HRESULT STDMETHODCALLTYPE CreateInnerFlow(IZDgmObject* component, IZDgmObject* source) override;
  HRESULT STDMETHODCALLTYPE CreateOuterFlow(IZDgmObject* component, IZDgmObject* target) override;

  // IZPoint: x is the column, y the row.
  HRESULT STDMETHODCALLTYPE GetPoint(tagPOINT* value) override;
  HRESULT STDMETHODCALLTYPE SetPoint(tagPOINT value) override;

 private:
  friend class CZDgmFlowChartRootNode;
  static HRESULT Refuse(IZObjects** value) {
    if (value) *value = nullptr;
    return E_UNEXPECTED;
  }
  static HRESULT Copy(const ComPtr<IZDgmObjects>& list, IZDgmObjects** value) {
    if (!value) return E_POINTER;
    *value = nullptr;
    return list.CopyTo(value);
  }
  /// Adds flow to the inner or outer list and makes this node its target or source.
  [[nodiscard]] HRESULT Join(CZDgmFlowNode* flow, bool inner);
  /// Looks the node's cell up once.
  void ReadCell();
  [[nodiscard]] HRESULT StoreTable();

  std::shared_ptr<GridState> state_;
  ComPtr<IZDgmObjects> inner_;
  ComPtr<IZDgmObjects> outer_;
  /// The flows of both lists, told when this node goes (they only point at their ends).
  std::vector<ComPtr<CZDgmFlowNode>> flows_;
  LONG column_ = ZDGM_UNSET;
  LONG row_ = ZDGM_UNSET;
  ComPtr<IZObject> related_object_;
  ComPtr<IZObject> user_object_;
};

}  // namespace zelvo::zdiagram

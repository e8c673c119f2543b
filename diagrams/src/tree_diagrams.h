// The diagram types whose content is the diagram the server reads from the start object under
// the type's name: the eight hierarchical types, Table, Activity and FlowChart.
#pragma once

#include "diagrams/src/diagram_type.h"
#include "diagrams/src/table_node.h"

namespace zelvo::zdiagram {

/// Parts shown as components of the start object (".rcompound").
class CZDgmComponent final : public CZTableDiagram<CZDgmComponent> {
 public:
  static constexpr CLSID kClassId = CLSID_ZDgmComponent;
  static constexpr const OLECHAR* kTypeName = u"ZDgmComponent";
  static constexpr bool kPassTypeName = false;
  static constexpr std::array kRelationClasses{ZKEY_RCOMPOUND};
  [[nodiscard]] HRESULT BuildRoot(ComPtr<IZDgmObject>* root) { return BuildHierarchicalRoot(8, 0, root); }
};

/// The processes a process contains, and its visions.
class CZDgmHierProcess final : public CZTableDiagram<CZDgmHierProcess> {
 public:
  static constexpr CLSID kClassId = CLSID_ZDgmHierProcess;
  static constexpr const OLECHAR* kTypeName = u"ZDgmHierProcess";
  static constexpr bool kPassTypeName = true;
  static constexpr std::array kRelationClasses{ZKEY_RCONTAIN, ZKEY_VIS};
  static constexpr bool kLocks = true;
  [[nodiscard]] HRESULT BuildRoot(ComPtr<IZDgmObject>* root) { return BuildHierarchicalRoot(9, 0, root); }
};

/// The tree of projects and states.
class CZDgmHierState final : public CZTableDiagram<CZDgmHierState> {
 public:
  static constexpr CLSID kClassId = CLSID_ZDgmHierState;
  static constexpr const OLECHAR* kTypeName = u"ZDgmHierState";
  static constexpr bool kPassTypeName = true;
  static constexpr std::array kRelationClasses{ZKEY_PRJ, ZKEY_HPRJ};
  static constexpr bool kLocks = true;
  [[nodiscard]] HRESULT BuildRoot(ComPtr<IZDgmObject>* root) { return BuildHierarchicalRoot(1, 0, root); }
};

/// The folders under a folder, shown collapsed below the root.
class CZDgmHierFolder final : public CZTableDiagram<CZDgmHierFolder> {
 public:
  static constexpr CLSID kClassId = CLSID_ZDgmHierFolder;
  static constexpr const OLECHAR* kTypeName = u"ZDgmHierFolder";
  static constexpr bool kPassTypeName = true;
  static constexpr std::array kRelationClasses{ZKEY_FLD};
  [[nodiscard]] HRESULT BuildRoot(ComPtr<IZDgmObject>* root) { return BuildHierarchicalRoot(1, -1, root); }
};

/// A folder tree read as a menu.
class CZDgmMenu final : public CZTableDiagram<CZDgmMenu> {
 public:
  static constexpr CLSID kClassId = CLSID_ZDgmMenu;
  static constexpr const OLECHAR* kTypeName = u"ZDgmMenu";
  static constexpr bool kPassTypeName = true;
  static constexpr std::array kRelationClasses{ZKEY_FLD};
  [[nodiscard]] HRESULT BuildRoot(ComPtr<IZDgmObject>* root) { return BuildHierarchicalRoot(1, -1, root); }
};

/// The documents a document contains.
class CZDgmHierDocument final : public CZTableDiagram<CZDgmHierDocument> {
 public:
  static constexpr CLSID kClassId = CLSID_ZDgmHierDocument;
  static constexpr const OLECHAR* kTypeName = u"ZDgmHierDocument";
  static constexpr bool kPassTypeName = true;
  static constexpr std::array kRelationClasses{ZKEY_RCONTAIN};
  [[nodiscard]] HRESULT BuildRoot(ComPtr<IZDgmObject>* root) { return BuildHierarchicalRoot(8, 0, root); }
};

/// The units a unit supervises.
class CZDgmOrgChart final : public CZTableDiagram<CZDgmOrgChart> {
 public:
  static constexpr CLSID kClassId = CLSID_ZDgmOrgChart;
  static constexpr const OLECHAR* kTypeName = u"ZDgmOrgChart";
  static constexpr bool kPassTypeName = true;
  static constexpr std::array kRelationClasses{ZKEY_RSUPERVISES};
  [[nodiscard]] HRESULT BuildRoot(ComPtr<IZDgmObject>* root) { return BuildHierarchicalRoot(8, 0, root); }
};

/// Who is responsible for the start object.
class CZDgmResponsability final : public CZTableDiagram<CZDgmResponsability> {
 public:
  static constexpr CLSID kClassId = CLSID_ZDgmResponsability;
  static constexpr const OLECHAR* kTypeName = u"ZDgmResponsability";
  static constexpr bool kPassTypeName = false;
  static constexpr std::array kRelationClasses{ZKEY_RRESPONSIBLE};
  [[nodiscard]] HRESULT BuildRoot(ComPtr<IZDgmObject>* root) { return BuildHierarchicalRoot(8, 0, root); }
};

/// A table document whose cells invoke objects (".rinvoke").
class CZDgmTable final : public CZTableDiagram<CZDgmTable> {
 public:
  static constexpr CLSID kClassId = CLSID_ZDgmTable;
  static constexpr const OLECHAR* kTypeName = u"ZDgmTable";
  static constexpr bool kPassTypeName = false;
  static constexpr std::array kRelationClasses{ZKEY_RINVOKE};
  static constexpr bool kLocks = true;
  /// The grid of the start object's table document.
  [[nodiscard]] HRESULT BuildRoot(ComPtr<IZDgmObject>* root) {
    return BuildTableRoot(start_object_.Get(), content_.Get(), root);
  }
};

/// An activity as a structured text over its content, seen in the vision of its process.
class CZDgmActivity final : public CZDiagramType<CZDgmActivity> {
 public:
  static constexpr CLSID kClassId = CLSID_ZDgmActivity;
  static constexpr bool kLocks = true;

  /// A workspace and the activity are required (E_INVALIDARG); the diagram answers IZVision
  /// from now on and, once created, takes the activity's parent as its vision.
  HRESULT STDMETHODCALLTYPE CreateFromObject(IZObject* object, IZObjects* objects,
                                             IZQLItem* item_filter) override;
  /// The tree of the activity's document (a new document when it has no content); content
  /// that is not an activity document raises 0xC1000025 and no root is kept.
  [[nodiscard]] HRESULT BuildRoot(ComPtr<IZDgmObject>* root);
};

/// A process laid out on a grid of cells and joined by flows.
class CZDgmFlowChart final : public CZDiagramType<CZDgmFlowChart> {
 public:
  static constexpr CLSID kClassId = CLSID_ZDgmFlowChart;
  static constexpr bool kLocks = true;

  /// A flowchart (flows with components, visions) when the object's class may hold visions
  /// or is itself a vision, whose owner the diagram then shows in that vision; else a
  /// signature. Without object E_INVALIDARG, without workspace 0xC0400004 raised.
  HRESULT STDMETHODCALLTYPE CreateFromObject(IZObject* object, IZObjects* objects,
                                             IZQLItem* item_filter) override;
  /// The grid of the start object; content that is no table still gives one. A grid that
  /// cannot be built keeps no root.
  [[nodiscard]] HRESULT BuildRoot(ComPtr<IZDgmObject>* root);
};

}  // namespace zelvo::zdiagram

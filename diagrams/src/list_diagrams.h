// The diagram types the list views show, whose nodes follow an order the views put: Explorer
// (what a folder holds), Desktop (the same, named after the user) and Search (the hits of a
// query, or of a given collection).
#pragma once

#include "diagrams/src/diagram_type.h"
#include "diagrams/src/list_node.h"

namespace zelvo::zdiagram {

/// What a folder holds. Its root needs a start object.
class CZDgmExplorer final : public CZTableDiagram<CZDgmExplorer, ListOrderPart<CZDgmExplorer>> {
 public:
  static constexpr CLSID kClassId = CLSID_ZDgmExplorer;
  static constexpr const OLECHAR* kTypeName = u"ZDgmExplorer";
  static constexpr bool kPassTypeName = false;
  static constexpr auto kRelationClasses = kNoRelationClasses;
  static constexpr bool kRootNeedsStartObject = true;
  /// The folder's entries in the diagram's order.
  [[nodiscard]] HRESULT BuildRoot(ComPtr<IZDgmObject>* root) {
    return BuildExplorerRoot(order(), start_object_.Get(), content_.Get(), root);
  }
};

/// The user's desktop folder, named after the user.
class CZDgmDesktop final : public CZTableDiagram<CZDgmDesktop, ListOrderPart<CZDgmDesktop>> {
 public:
  static constexpr CLSID kClassId = CLSID_ZDgmDesktop;
  static constexpr const OLECHAR* kTypeName = u"ZDgmDesktop";
  static constexpr bool kPassTypeName = false;
  static constexpr auto kRelationClasses = kNoRelationClasses;

  /// The user's display name, whatever the start object; 0xC0400004 (raised) without a
  /// workspace.
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* value) override;
  /// The folder's entries in the diagram's order.
  [[nodiscard]] HRESULT BuildRoot(ComPtr<IZDgmObject>* root) {
    return BuildExplorerRoot(order(), start_object_.Get(), content_.Get(), root);
  }
};

/// The hits of a query (IZDgmSearch) or of a collection given to CreateFromObject. The hits
/// stay live when they came from an advised read.
class CZDgmSearch final : public CZDiagramType<CZDgmSearch, IZDgmSearch, ListOrderPart<CZDgmSearch>> {
 public:
  static constexpr CLSID kClassId = CLSID_ZDgmSearch;

  /// Objects is required (E_INVALIDARG); Object (the start object) may be null and the
  /// filter is ignored. 0xC0400004 (raised) without a workspace.
  HRESULT STDMETHODCALLTYPE CreateFromObject(IZObject* object, IZObjects* objects, IZQLItem* item_filter) override;
  /// Runs the kept query again; without one (a diagram made by CreateFromObject) succeeds and
  /// does nothing.
  HRESULT STDMETHODCALLTYPE ReLoad() override;
  /// With a start object, the base's name. Without, the text kept in the user's registry
  /// under Software\ZELVO\Diagram\ and the class's registered name; a registry failure is
  /// returned as its HRESULT.
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE CreateFromQuery(IZQL* query, IZParameters* parameters) override;

  /// The hits lifted out of relations, each object once, in the diagram's order.
  [[nodiscard]] HRESULT BuildRoot(ComPtr<IZDgmObject>* root);

 private:
  ComPtr<IZQL> query_;
  ComPtr<IZParameters> parameters_;
};

}  // namespace zelvo::zdiagram

// The folder and search views: the children of a diagram's root as rows under column headings
// or as a grid of icons.

#include "viewcontrols/src/view_control.h"
#include "viewcontrols/src/view_controls.h"

namespace zelvo::zctldgm {

namespace {

struct FolderTraits {
  static constexpr CLSID kClassId = CLSID_ZViewDgmFolder;
  static constexpr CLSID kFrameClassId = CLSID_ZFrameList;
  static constexpr bool kObjectPage = true;
  static constexpr DWORD kHelpContext = 0;
  static const ViewHandlers& Handlers() { return HandlersWithModes<TargetModes{2, 2}>(); }
  static HRESULT Construct(CZDiagramView& view) {
    view.SetTypeState(std::make_unique<ListViewState>());
    return SetFrameStyle(view, 1);
  }
};

struct SearchTraits {
  static constexpr CLSID kClassId = CLSID_ZViewDgmSearch;
  static constexpr CLSID kFrameClassId = CLSID_ZFrameList;
  static constexpr bool kObjectPage = true;
  static constexpr DWORD kHelpContext = 0;
  static const ViewHandlers& Handlers() { return HandlersWithModes<TargetModes{2, 0}>(); }
  static HRESULT Construct(CZDiagramView& view) {
    view.SetTypeState(std::make_unique<ListViewState>());
    return SetFrameStyle(view, 1);
  }
};

}  // namespace

HRESULT CreateViewDgmFolder(IUnknown* outer, REFIID riid, void** out) {
  return CZViewControl<FolderTraits>::CreateInstance(outer, riid, out);
}
HRESULT CreateViewDgmSearch(IUnknown* outer, REFIID riid, void** out) {
  return CZViewControl<SearchTraits>::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zctldgm

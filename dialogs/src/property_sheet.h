// ZPropertySheet: the property frame over one property object per diagram object, with the
// union of their pages in the order first met. It keeps nothing between calls.
#pragma once

#include <vector>

#include "interfaces/zcontrol/zcontrol_dispatch.h"
#include "platform/com/com_object.h"

namespace zelvo::zcontrol {

/// The error raised for an empty collection of objects.
constexpr HRESULT kNoObjectsError = static_cast<HRESULT>(0xC1000042u);

/// One property object per diagram object (slots in the collection's order) and the union of
/// their pages, each page once in the order first met. The first failure of reading an item,
/// making or binding its property object or asking its pages ends the building.
HRESULT ZBuildSheet(IZDgmObjects* objects, LONG count, std::vector<ComPtr<IUnknown>>* property_objects,
                    std::vector<CLSID>* pages);

class CZPropertySheet final : public ComObject<CZPropertySheet, IZPropertySheet, ISupportErrorInfo> {
 public:
  /// Opens the frame modally over parent; answers the frame's result, E_INVALIDARG for a null
  /// collection, 0xC1000042 (raised) for an empty one, or the first failure of building a
  /// property object or asking its pages (no frame opens then). The caption is the only
  /// object's text; with several objects the frame's own.
  HRESULT STDMETHODCALLTYPE Show(IZDgmObjects* objects, LONG_PTR parent) override;
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override {
    return riid == IidOf<IZPropertySheet>() ? S_OK : S_FALSE;
  }
};

HRESULT CreatePropertySheet(IUnknown* outer, REFIID riid, void** out);

}  // namespace zelvo::zcontrol

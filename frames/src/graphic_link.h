// The object that an element ties to itself (IZGraphicLink): a node box's expander, a text
// element's companion. The owner draws it after itself and answers the interface through it.
#pragma once

#include "interfaces/zctldgm/zframe.h"
#include "platform/com/com_ptr.h"

namespace zelvo::zgraphic {

class GraphicLinkSlot {
 public:
  /// The linked object; S_FALSE and null when there is none.
  HRESULT Get(IZGraphicObject** link) const {
    if (!link) return E_POINTER;
    object_.CopyTo(link);
    return *link ? S_OK : S_FALSE;
  }
  /// Replaces the link; null clears it.
  HRESULT Put(IZGraphicObject* link) {
    object_ = link;
    return S_OK;
  }
  IZGraphicObject* object() const { return object_.Get(); }

 private:
  ComPtr<IZGraphicObject> object_;
};

}  // namespace zelvo::zgraphic

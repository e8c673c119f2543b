// The object that an element ties to itself (IZGraphicLink): a node box's expander, a text
// element's companion. The owner draws it after itself and answers the interface through it.
#pragma once

#include "frames/src/graphic_element.h"
#include "interfaces/zctldgm/zframe.h"
#include "platform/com/com_ptr.h"

namespace zelvo::zgraphic {

class GraphicLinkSlot {
 public:
  /// How many linked objects a chain may hold below its owner. An expander is one; a longer
  /// chain is taken for a loop that does not pass through the owner.
  static constexpr int kMaxDepth = 64;

  /// The linked object; S_FALSE and null when there is none.
  HRESULT Get(IZGraphicObject** link) const {
    if (!link) return E_POINTER;
    object_.CopyTo(link);
    return *link ? S_OK : S_FALSE;
  }
  /// Replaces the link of owner; null clears it. E_INVALIDARG, the link unchanged, when the
  /// chain of links from the new object leads back to owner (the owner would draw and move
  /// itself without end, and hold itself alive) or is longer than kMaxDepth.
  HRESULT Put(IZGraphicObject* owner, IZGraphicObject* link) {
    if (link && LeadsTo(link, owner)) return E_INVALIDARG;
    object_ = link;
    // The owner now draws the linked object too: its drawn bounds change.
    GeometryChanged();
    return S_OK;
  }
  IZGraphicObject* object() const { return object_.Get(); }

 private:
  static bool LeadsTo(IZGraphicObject* start, IZGraphicObject* owner) {
    ComPtr<IZGraphicObject> current(start);
    for (int depth = 0; depth < kMaxDepth; ++depth) {
      if (current.Get() == owner) return true;
      ComPtr<IZGraphicLink> link;
      if (FAILED(current->QueryInterface(IidOf<IZGraphicLink>(), link.OutVoid())) || !link) return false;
      ComPtr<IZGraphicObject> next;
      if (link->get_Link(next.Out()) != S_OK || !next) return false;
      current = next;
    }
    return true;
  }

  ComPtr<IZGraphicObject> object_;
};

}  // namespace zelvo::zgraphic

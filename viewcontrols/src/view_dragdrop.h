// Drag and drop of the views: the drop source of a drag started from a view, and the automatic
// scrolling while something is dragged along the edges of a view.
#pragma once

#include <optional>

#include "platform/com/com_object.h"
#include "platform/ui/ole.h"
#include "platform/ui/window.h"

namespace zelvo::zctldgm {

/// The drop source of one drag from a view: Esc cancels it, releasing the left button drops,
/// and the layer draws its standard cursors.
class CZDropSource final : public ComObject<CZDropSource, IDropSource> {
 public:
  /// A new drop source held once by *out. E_POINTER for a null out, E_OUTOFMEMORY when it
  /// cannot be made.
  static HRESULT CreateInstance(IDropSource** out);

  /// DRAGDROP_S_CANCEL once Esc was pressed, DRAGDROP_S_DROP when MK_LBUTTON is clear, else S_OK.
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape_pressed, DWORD keys) override;
  /// DRAGDROP_S_USEDEFAULTCURSORS.
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) override;
};

/// The width in pixels of the band along a view's edges in which a drag scrolls it: the
/// profile's [windows] DragScrollInset (default 11; 0, or a negative value, switches drag
/// scrolling off), read on the first call in the process.
LONG DragScrollInset();
/// Forgets the inset read, so that the next DragScrollInset reads the profile again.
void ResetDragScrollInset();

/// One scroll step: the message (WM_VSCROLL or WM_HSCROLL) and its scroll code.
struct DragScrollStep {
  UINT message;
  WORD code;
};
/// The step for a point of the client area within the band of inset pixels along its edges:
/// up above the inner rectangle, down below it (its bottom edge included), else left or right
/// of it (its right edge included). None for a point outside the client area or inside the
/// inner rectangle; with inset 0 the inner rectangle is the whole client area.
std::optional<DragScrollStep> DragScrollStepFor(const RECT& client, POINT point, LONG inset);

}  // namespace zelvo::zctldgm

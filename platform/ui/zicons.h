// Class icons: the icon library's GetZIcon, and the images the frames and views draw that
// this layer makes in code.
#pragma once

#include "platform/ui/icons.h"

/// The icon of a class key (".fld", ".prj", ".lnk", ...) or a name ("Locked"), 16 x 16 pixels
/// when small is non-zero, else 32 x 32. The handle is owned and cached by the layer: the same
/// name and size give the same handle, and DestroyIcon leaves it alone. A class the layer does
/// not know (a server-issued identifier, an unknown key) gets the generic object icon; a null
/// or empty name answers null. Keys are compared without regard to case. The overlays ".lnk"
/// (a shortcut arrow, bottom-left) and "Locked" (a padlock, bottom-right) are clear but for a
/// half-size picture in their corner, to be drawn over a class icon.
HICON GetZIcon(const char* name, BOOL small);

/// Images drawn in code, owned and cached like GetZIcon's.
enum class ZDrawnIcon {
  kBorder,         // a one-pixel dark line along the right and bottom edges, clear elsewhere
  kForbidden,      // a red circle with a diagonal bar
  kMatrixMarker,   // a dark check mark: the marker of a matrix cell
  kExpanderPlus,   // a 9 x 9 box with a plus, centred
  kExpanderMinus,  // a 9 x 9 box with a minus, centred
};
HICON GetZDrawnIcon(ZDrawnIcon which, BOOL small);

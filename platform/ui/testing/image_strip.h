// Toolbar images for tests: a strip of 16 x 15 images on the light grey the toolbar shows
// through, each a square of its own colour.
#pragma once

#include "platform/ui/gdi.h"

namespace zelvo::ui::testing {

/// A bitmap of count images side by side (the caller deletes it).
HBITMAP MakeImageStrip(const COLORREF* colours, int count);

}  // namespace zelvo::ui::testing

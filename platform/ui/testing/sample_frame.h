// A diagram node drawn the way the graphic frames draw theirs, through the layer's public calls
// only: a rounded box with a shadow, the class icon through a one-image image list, a wrapped
// label, an expander with its dotted connecting line. Tests draw it to check what a frame
// leaves behind; the benchmark draws a thousand of them.
#pragma once

#include "platform/ui/gdi.h"
#include "platform/ui/icons.h"

struct SampleNode {
  RECT rect;
  const char16_t* label;
  HICON icon;
  bool collapsed;
  bool selected;
};

/// Draws the node; every object it makes is deleted and every object it selects is put back.
/// Skips the box, icon and label when the node's rectangle is not visible; the expander's line
/// is drawn always, as it reaches outside the node.
void DrawSampleNode(HDC dc, const SampleNode& node, HFONT font);

/// The node at grid place index of a diagram of columns nodes per row.
SampleNode SampleNodeAt(int index, int columns, HICON icon);

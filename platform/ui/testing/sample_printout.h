// A printout laid out the way the diagram views lay out theirs, through the layer's public calls
// only: the picture at 100 per cent across pages of whole grid cells, column band by column band,
// with a header (the document's name and a line) and a footer ("Página #n" and a line) in grey
// Courier. Tests print it to check pages and paper; the benchmark prints a thousand nodes.
#pragma once

#include <functional>

#include "platform/ui/gdi.h"

struct SamplePicture {
  int width;  // logical units, 96 to the inch
  int height;
  SIZE cell;                         // the grid cell no page may cut
  std::function<void(HDC dc)> draw;  // draws in logical units; the mapping is set
};

/// Prints picture on dc with margins in hundredths of a millimetre at dpi_x by dpi_y. On a
/// printer context it runs StartDoc to EndDoc; on a memory context (its bitmap the printer's
/// page) each page is filled white, drawn, and handed to page_done. Answers the pages printed:
/// 0, with nothing printed, when not one cell fits on the page; -1 when a print call fails.
int PrintSamplePicture(HDC dc, int dpi_x, int dpi_y, const RECT& margins, const SamplePicture& picture,
                       const char16_t* name, const std::function<void(int page)>& page_done = {});

/// The sample nodes in a grid of columns, as a picture of count nodes.
SamplePicture SampleNodePicture(int count, int columns, HFONT font, HICON icon);

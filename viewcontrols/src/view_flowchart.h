// The routing of the FlowChart view's flows: every flow drawn between two grid cells is a link
// whose ends sit on sides of the two cells' object rectangles, and links whose straight runs
// share a line are spread along their sides so that parallel flows do not overlap.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/com_ptr.h"
#include "platform/ui/ui_types.h"

namespace zelvo::zctldgm::flowchart {

/// The sides of a rectangle an end of a link lies on.
enum Side : int { kLeft = 0, kTop = 1, kRight = 2, kBottom = 3 };

/// One drawn flow during one arrangement.
struct FlowLink {
  ComPtr<IZDgmObject> flow;
  /// How many links were made before it in this arrangement.
  LONG number = 0;
  /// The object rectangles of the source's and the target's cells, each widened by 1 at the
  /// left and at the top.
  RECT source{};
  RECT target{};
  /// The flow's Alternate: the sides are chosen from the target's point of view.
  bool swapped = false;
  Side start_side = kLeft;
  Side end_side = kLeft;
  POINT start_base{};
  POINT end_base{};
  /// Positions along a top or bottom side and along a left or right side, as fractions of the
  /// side's length; shared by both ends.
  float horizontal_ratio = 0.5f;
  float vertical_ratio = 0.5f;
};

/// Chooses the link's sides and base points from its two rectangles (and swapped).
void ChooseSides(FlowLink& link);
/// The start's point (on the source rectangle) and the end's (on the target rectangle) at the
/// link's ratios, truncated toward zero.
POINT StartAnchor(const FlowLink& link);
POINT EndAnchor(const FlowLink& link);
/// Where the connector bends: below or above the start when it leaves through the top or the
/// bottom, beside it otherwise.
POINT Elbow(const FlowLink& link);

/// The order of a link within a group of runs on one line: five numbers compared in order
/// (a class, then coordinates of the two ends, some reversed, then the link's number).
using SortKey = std::array<int64_t, 5>;
SortKey HorizontalGroupKey(const FlowLink& link);
SortKey VerticalGroupKey(const FlowLink& link);

/// Groups the links' horizontal runs and their vertical runs by the line they lie on and
/// spreads the links of each group along their sides (the i-th of n at i / (n + 1)): the
/// vertical ratio in a group of horizontal runs, the horizontal ratio in a group of vertical
/// ones. A link in no group of a kind keeps 0.5 for that ratio.
void SpreadLinks(std::vector<FlowLink>& links);

}  // namespace zelvo::zctldgm::flowchart

// RectIndex: the rectangles of a collection's objects by their number, kept so that the
// numbers of those that meet a rectangle or a point are found without a walk of all of them.
// A paint visits only the objects in its clip box and a hit test only those under the point.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/gdi.h"

namespace zelvo::zgraphic {

class RectIndex {
 public:
  /// Rebuilds the index over bounds[i] for each i; the numbers in unbounded are met by every
  /// query (objects that cannot say where they draw). Edges are inclusive: a rectangle of no
  /// width or height is still met along its line.
  void Build(const std::vector<RECT>& bounds, const std::vector<uint32_t>& unbounded);
  /// Forgets every rectangle.
  void Clear();

  /// The numbers of the rectangles that meet area (edges included) and every unbounded number,
  /// in ascending order, into *found (replaced).
  void Meeting(const RECT& area, std::vector<uint32_t>* found);

 private:
  /// The range of buckets along one axis that a span [from, to] covers, clamped to the grid.
  struct Span {
    int64_t first, last;
  };
  Span Buckets(int64_t from, int64_t to, int64_t origin, int64_t count) const;

  std::vector<RECT> bounds_;
  std::vector<uint32_t> unbounded_;
  // Rectangles that cover too many buckets to be listed in each; every query tests them.
  std::vector<uint32_t> large_;
  // The bounded rectangles by bucket: a grid of columns_ x rows_ squares of shift_ bits a
  // side from origin_; the numbers of bucket b are ids_[starts_[b]] .. ids_[starts_[b + 1]).
  int64_t origin_x_ = 0, origin_y_ = 0;
  int64_t columns_ = 0, rows_ = 0;
  int shift_ = 0;
  std::vector<uint32_t> starts_;
  std::vector<uint32_t> ids_;
  // The query that last saw each number, so that a number listed in several buckets is
  // answered once.
  std::vector<uint32_t> seen_;
  uint32_t query_ = 0;
};

}  // namespace zelvo::zgraphic

/*
 * Finds the rectangles that touch a query area without testing each one, by means of a uniform
 * grid of square buckets. Build sorts the input three ways: unbounded numbers go into each answer
 * untested, rectangles that span too many buckets are tested one by one, and the rest are listed
 * in the buckets they cover. Meeting walks the buckets under the area, tests the exact bounds,
 * adds the other two groups and returns the numbers in ascending order. It writes the shared
 * stamps in seen_, so two queries must not run on one index at once.
 */
#include "frames/src/rect_index.h"

#include <algorithm>

namespace zelvo::zgraphic {

namespace {

/// A rectangle listed in more buckets than this is tested by every query instead.
constexpr int64_t kMaxBucketsPerRect = 64;
/// The grid holds at most this many buckets per rectangle (and a few more): the side of a
/// bucket doubles until it does.
constexpr int64_t kBucketsPerRect = 4;
constexpr int64_t kExtraBuckets = 64;
/// Buckets are at least 16 units a side, and at most 2^30 (the coordinate range is 2^29).
constexpr int kMinShift = 4;
constexpr int kMaxShift = 30;

// Edges are inclusive: a rectangle ending at x = 10 meets one starting at x = 10, and one of zero
// width or height can still be found.
bool Meets(const RECT& b, const RECT& a) {
  return b.left <= a.right && a.left <= b.right && b.top <= a.bottom && a.top <= b.bottom;
}

}  // namespace

void RectIndex::Clear() {
  bounds_.clear();
  unbounded_.clear();
  large_.clear();
  starts_.clear();
  ids_.clear();
  seen_.clear();
  columns_ = rows_ = 0;
}

// Both ends are inclusive and clamped to the grid. With origin 100 and shift 4, 90 to 130 gives -1
// and 1, clamped to buckets 0 to 1. A range wholly outside yields first > last, so the callers'
// loops do not run.
RectIndex::Span RectIndex::Buckets(int64_t from, int64_t to, int64_t origin, int64_t count) const {
  const int64_t first = std::max<int64_t>((from - origin) >> shift_, 0);
  const int64_t last = std::min<int64_t>((to - origin) >> shift_, count - 1);
  return {first, last};
}

void RectIndex::Build(const std::vector<RECT>& bounds, const std::vector<uint32_t>& unbounded) {
  Clear();
  bounds_ = bounds;
  unbounded_ = unbounded;
  std::sort(unbounded_.begin(), unbounded_.end());
  seen_.assign(bounds_.size(), 0);
  query_ = 0;
  std::vector<bool> listed(bounds_.size(), true);
  for (uint32_t id : unbounded_) {
    if (id < listed.size()) listed[id] = false;
  }

  // The grid covers the bounded rectangles; its buckets are about twice their usual size.
  int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN, sizes = 0, count = 0;
  for (size_t i = 0; i < bounds_.size(); ++i) {
    if (!listed[i]) continue;
    const RECT& r = bounds_[i];
    left = std::min<int64_t>(left, r.left);
    top = std::min<int64_t>(top, r.top);
    right = std::max<int64_t>(right, r.right);
    bottom = std::max<int64_t>(bottom, r.bottom);
    sizes += std::max<int64_t>(int64_t{r.right} - r.left, int64_t{r.bottom} - r.top);
    ++count;
  }
  // With no columns, Meeting skips the grid and its unset origin.
  if (count == 0) return;
  // Longer sides of 10, 20 and 60 give 2 * 90 / 3 = 60, so the shift rises from 4 to 6, a side of
  // 64.
  shift_ = kMinShift;
  while (shift_ < kMaxShift && (int64_t{1} << shift_) < 2 * sizes / count) ++shift_;
  const int64_t limit = kBucketsPerRect * count + kExtraBuckets;
  for (;; ++shift_) {
    columns_ = ((right - left) >> shift_) + 1;
    rows_ = ((bottom - top) >> shift_) + 1;
    if (columns_ * rows_ <= limit || shift_ == kMaxShift) break;
  }
  origin_x_ = left;
  origin_y_ = top;

  // Two passes: the count of each bucket, then its numbers in place.
  starts_.assign(static_cast<size_t>(columns_ * rows_) + 1, 0);
  const auto for_each_bucket = [this](const RECT& r, auto&& f) {
    const Span xs = Buckets(r.left, r.right, origin_x_, columns_);
    const Span ys = Buckets(r.top, r.bottom, origin_y_, rows_);
    for (int64_t y = ys.first; y <= ys.last; ++y) {
      for (int64_t x = xs.first; x <= xs.last; ++x) f(static_cast<size_t>(y * columns_ + x));
    }
  };
  const auto spread = [this](const RECT& r) {
    const Span xs = Buckets(r.left, r.right, origin_x_, columns_);
    const Span ys = Buckets(r.top, r.bottom, origin_y_, rows_);
    return (xs.last - xs.first + 1) * (ys.last - ys.first + 1);
  };
  for (size_t i = 0; i < bounds_.size(); ++i) {
    if (!listed[i]) continue;
    if (spread(bounds_[i]) > kMaxBucketsPerRect) {
      large_.push_back(static_cast<uint32_t>(i));
      // The second pass must skip it too, as its places were never counted.
      listed[i] = false;
      continue;
    }
    for_each_bucket(bounds_[i], [this](size_t b) { ++starts_[b + 1]; });
  }
  // Running sums turn counts into offsets: counts 2, 0, 3 become 0, 2, 2, 5, and bucket b owns
  // ids_ from starts_[b] up to starts_[b + 1].
  for (size_t b = 1; b < starts_.size(); ++b) starts_[b] += starts_[b - 1];
  ids_.resize(starts_.back());
  std::vector<uint32_t> next(starts_.begin(), starts_.end() - 1);
  for (size_t i = 0; i < bounds_.size(); ++i) {
    if (!listed[i]) continue;
    for_each_bucket(bounds_[i], [&](size_t b) { ids_[next[b]++] = static_cast<uint32_t>(i); });
  }
}

void RectIndex::Meeting(const RECT& given, std::vector<uint32_t>* found) {
  found->clear();
  // Edges given in either order bound the same place.
  const RECT area{std::min(given.left, given.right), std::min(given.top, given.bottom),
                  std::max(given.left, given.right), std::max(given.top, given.bottom)};
  // When the counter wraps to 0, old stamps could match new queries, so they are wiped.
  if (++query_ == 0) {
    std::fill(seen_.begin(), seen_.end(), 0);
    query_ = 1;
  }
  if (columns_ > 0) {
    const Span xs = Buckets(area.left, area.right, origin_x_, columns_);
    const Span ys = Buckets(area.top, area.bottom, origin_y_, rows_);
    for (int64_t y = ys.first; y <= ys.last; ++y) {
      for (int64_t x = xs.first; x <= xs.last; ++x) {
        const size_t b = static_cast<size_t>(y * columns_ + x);
        for (uint32_t k = starts_[b]; k < starts_[b + 1]; ++k) {
          const uint32_t id = ids_[k];
          // Sharing a bucket does not prove contact, and a rectangle in several buckets must be
          // reported once.
          if (seen_[id] == query_ || !Meets(bounds_[id], area)) continue;
          seen_[id] = query_;
          found->push_back(id);
        }
      }
    }
  }
  // These are in no bucket, so they need no stamp.
  for (uint32_t id : large_) {
    if (Meets(bounds_[id], area)) found->push_back(id);
  }
  found->insert(found->end(), unbounded_.begin(), unbounded_.end());
  std::sort(found->begin(), found->end());
}

}  // namespace zelvo::zgraphic

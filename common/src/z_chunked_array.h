// ZChunkedArray: a growing array in chunks of at most 16 MiB, for the large arrays of the
// collections. The C library maps fresh pages for a larger block (and unmaps them when it is
// freed), so a large array made anew would fault in and zero every page each time, where
// chunks reuse memory that was freed before.
//
// The first chunk grows as a vector does (its elements move then); once it is full, further
// chunks are made whole and nothing moves again. References are valid until the next
// insertion while the array is smaller than a chunk, and for good after that.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <vector>

template <class T>
class ZChunkedArray {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  T& operator[](size_t i) { return chunks_[i >> kChunkShift][i & (kChunkSize - 1)]; }
  const T& operator[](size_t i) const { return chunks_[i >> kChunkShift][i & (kChunkSize - 1)]; }

  /// Room for count elements in all.
  void reserve(size_t count) {
    if (count == 0) return;
    if (chunks_.empty()) chunks_.emplace_back();
    // The first chunk grows by half at least, as a vector's push does.
    std::vector<T>& first = chunks_[0];
    if (first.capacity() < std::min(count, kChunkSize))
      first.reserve(std::min(kChunkSize, std::max(count, first.capacity() + first.capacity() / 2)));
    while (chunks_.size() * kChunkSize < count) {
      chunks_.emplace_back();
      chunks_.back().reserve(kChunkSize);
    }
  }

  /// A new element at the end, value-initialized.
  T& emplace_back() {
    const size_t chunk = size_ >> kChunkShift;
    if (chunk == chunks_.size()) {
      chunks_.emplace_back();
      chunks_.back().reserve(chunk == 0 ? kFirstSize : kChunkSize);
    }
    std::vector<T>& at = chunks_[chunk];
    if (at.size() == at.capacity()) at.reserve(std::min(kChunkSize, at.capacity() * 2));
    at.emplace_back();
    ++size_;
    return at.back();
  }

  void push_back(const T& value) { emplace_back() = value; }

  void clear() {
    chunks_.clear();
    size_ = 0;
  }
  void swap(ZChunkedArray& other) noexcept {
    chunks_.swap(other.chunks_);
    std::swap(size_, other.size_);
  }

 private:
  // Elements a chunk holds: a power of two, so that an element's chunk and place are two
  // shifts.
  static constexpr size_t kChunkSize = std::bit_floor((size_t{16} << 20) / sizeof(T));
  static constexpr unsigned kChunkShift = std::countr_zero(kChunkSize);
  static constexpr size_t kFirstSize = std::min<size_t>(16, kChunkSize);

  std::vector<std::vector<T>> chunks_;
  size_t size_ = 0;
};

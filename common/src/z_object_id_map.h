// ZIdMap: a hash map keyed by object identifier, flat in memory (open addressing with linear
// probing), for the large maps of the object factory and the collections: a lookup usually
// touches one cache line, where a node-based map chases two or three pointers.
//
// Erasing moves later entries of the same probe run back one slot, so references and
// pointers to entries are valid only until the next insertion or erasure. Iteration order is
// unspecified; callers that need an order sort the keys.
//
// The slots lie in chunks of at most 16 MiB: the C library maps fresh pages for a larger
// block (and unmaps them when it is freed), so a large map made anew would fault in and zero
// every page of its slots each time, where chunks reuse memory that was freed before.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "common/src/z_object_base.h"

template <class V>
class ZIdMap {
 public:
  struct Slot {
    ZID key;
    V value;
  };

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  /// The hash of key, from whose low bits its home slot follows.
  static size_t Hash(const ZID& key) { return ZIdHash()(key); }

  /// A slot that no key holds (what FindSlot answers for a missing key).
  static constexpr size_t kNoSlot = SIZE_MAX;

  /// The value of key, or null.
  V* find(const ZID& key) { return find(key, Hash(key)); }
  /// find for a key whose Hash the caller has already (it keeps it for other uses).
  V* find(const ZID& key, size_t hash) {
    const size_t i = FindSlot(key, hash);
    return i == kNoSlot ? nullptr : &At(i).value;
  }
  const V* find(const ZID& key) const { return const_cast<ZIdMap*>(this)->find(key); }
  bool contains(const ZID& key) const { return find(key) != nullptr; }

  /// The slot that holds key, or kNoSlot. A slot keeps its key until the table grows or an
  /// erasure moves it: callers may keep facts about slots beside the map meanwhile.
  size_t FindSlot(const ZID& key) const { return FindSlot(key, Hash(key)); }
  /// FindSlot for a key whose Hash the caller has already.
  size_t FindSlot(const ZID& key, size_t hash) const {
    if (tags_.empty()) return kNoSlot;
    const uint8_t tag = Tag(hash);
    // The tags are one byte a slot and mostly in the cache: a probe reads a slot only when
    // its tag matches.
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      if (tags_[i] == kEmpty) return kNoSlot;
      if (tags_[i] == tag && InlineIsEqualZID(At(i).key, key)) return i;
    }
  }
  /// The value in a slot FindSlot or EmplaceSlot gave.
  V& ValueAt(size_t slot) { return At(slot).value; }

  /// Slots of the table: zero or a power of two (Home is below it).
  size_t capacity() const { return tags_.size(); }

  /// Starts loading the slot where key's probe begins into the cache, so that a later find
  /// of key does not wait for memory.
  void Prefetch(const ZID& key) const {
    if (tags_.empty()) return;
    const size_t i = ZIdHash()(key) & mask_;
    __builtin_prefetch(&tags_[i]);
    __builtin_prefetch(&At(i));
  }

  /// The slot where key's probe begins. Work on many keys goes through the table nearly in
  /// order when it takes them in the order of their home slots (see reserve: the slots move
  /// when the table grows).
  size_t Home(const ZID& key) const { return ZIdHash()(key) & mask_; }
  /// How many slots the table has.
  size_t slot_count() const { return tags_.size(); }

  /// The value of key, made (default-constructed) when missing; inserted tells which.
  V& try_emplace(const ZID& key, bool* inserted = nullptr) { return At(EmplaceSlot(key, inserted)).value; }
  /// try_emplace that answers the slot of key's value.
  size_t EmplaceSlot(const ZID& key, bool* inserted = nullptr) {
    if (Crowded(size_ + 1)) Grow(size_ + 1);
    const size_t hash = ZIdHash()(key);
    const uint8_t tag = Tag(hash);
    size_t i = hash & mask_;
    for (; tags_[i] != kEmpty; i = (i + 1) & mask_) {
      if (tags_[i] == tag && InlineIsEqualZID(At(i).key, key)) {
        if (inserted) *inserted = false;
        return i;
      }
    }
    tags_[i] = tag;
    At(i).key = key;
    ++size_;
    if (inserted) *inserted = true;
    return i;
  }
  V& operator[](const ZID& key) { return try_emplace(key); }

  /// Removes key; false when it was not there. The value is moved into *removed when given.
  bool erase(const ZID& key, V* removed = nullptr) {
    if (tags_.empty()) return false;
    const size_t hash = ZIdHash()(key);
    const uint8_t tag = Tag(hash);
    size_t i = hash & mask_;
    for (;; i = (i + 1) & mask_) {
      if (tags_[i] == kEmpty) return false;
      if (tags_[i] == tag && InlineIsEqualZID(At(i).key, key)) break;
    }
    if (removed) *removed = std::move(At(i).value);
    // Backward shift: later entries of the run move into the hole when their home allows.
    for (size_t hole = i, j = (i + 1) & mask_;; j = (j + 1) & mask_) {
      if (tags_[j] == kEmpty) {
        At(hole).value = V();
        tags_[hole] = kEmpty;
        break;
      }
      const size_t home = ZIdHash()(At(j).key) & mask_;
      const bool movable = hole <= j ? (home <= hole || home > j) : (home <= hole && home > j);
      if (movable) {
        At(hole).key = At(j).key;
        At(hole).value = std::move(At(j).value);
        tags_[hole] = tags_[j];
        hole = j;
      }
    }
    --size_;
    return true;
  }

  void reserve(size_t count) {
    if (Crowded(count)) Grow(count);
  }
  void clear() {
    chunks_.clear();
    tags_.clear();
    mask_ = 0;
    size_ = 0;
  }
  void swap(ZIdMap& other) noexcept {
    chunks_.swap(other.chunks_);
    tags_.swap(other.tags_);
    std::swap(mask_, other.mask_);
    std::swap(size_, other.size_);
  }

  /// Calls f(key, value) for every entry.
  template <class F>
  void for_each(F f) {
    for (size_t i = 0; i < tags_.size(); ++i) {
      if (tags_[i] != kEmpty) f(static_cast<const ZID&>(At(i).key), At(i).value);
    }
  }

 private:
  static constexpr uint8_t kEmpty = 0;
  // The table grows when more than four fifths of its slots would be taken: the tags keep
  // the probes short at that load, and the slots of large maps take half the memory (and
  // half the first touches of fresh pages) that a half-full table would.
  static constexpr size_t kLoadNum = 5, kLoadDen = 4;
  bool Crowded(size_t count) const { return count * kLoadNum > tags_.size() * kLoadDen; }
  // The top bits of the hash (the low ones choose the slot), never kEmpty.
  static uint8_t Tag(size_t hash) { return static_cast<uint8_t>(hash >> 57) | 0x80; }

  // Slots a chunk holds: a power of two, so that a slot's chunk and place are two shifts.
  static constexpr size_t kChunkSlots = std::bit_floor((size_t{16} << 20) / sizeof(Slot));
  static constexpr unsigned kChunkShift = std::countr_zero(kChunkSlots);

  Slot& At(size_t i) { return chunks_[i >> kChunkShift][i & (kChunkSlots - 1)]; }
  const Slot& At(size_t i) const { return chunks_[i >> kChunkShift][i & (kChunkSlots - 1)]; }

  void Grow(size_t count) {
    size_t capacity = 16;
    while (capacity * kLoadDen < count * kLoadNum) capacity *= 2;
    if (capacity < tags_.size() * 2) capacity = tags_.size() * 2;
    std::vector<std::vector<Slot>> old_chunks;
    for (size_t made = 0; made < capacity; made += kChunkSlots)
      old_chunks.emplace_back(std::min(capacity - made, kChunkSlots));
    std::vector<uint8_t> old_tags(capacity, kEmpty);
    old_chunks.swap(chunks_);
    old_tags.swap(tags_);
    mask_ = capacity - 1;
    for (size_t k = 0; k < old_tags.size(); ++k) {
      if (old_tags[k] == kEmpty) continue;
      Slot& old = old_chunks[k >> kChunkShift][k & (kChunkSlots - 1)];
      size_t i = ZIdHash()(old.key) & mask_;
      while (tags_[i] != kEmpty) i = (i + 1) & mask_;
      At(i).key = old.key;
      At(i).value = std::move(old.value);
      tags_[i] = old_tags[k];
    }
  }

  std::vector<std::vector<Slot>> chunks_;
  std::vector<uint8_t> tags_;
  size_t mask_ = 0;
  size_t size_ = 0;
};

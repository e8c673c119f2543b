// A hash table for the indexes a flush adds to once per new record: an array of slots (open
// addressing, linear probing) that hold each item's hash and where the item lies, and the items
// themselves in chunks that never move. A look-up reads the slot the hash points to and mostly
// the few after it, in one cache line, where a table of nodes followed pointers through the
// bucket array, the node before and the node itself; an item added allocates nothing but,
// now and then, a chunk; and growing moves the slots only (16 bytes each), never the items,
// so that a large table grows without writing its items' memory again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace zelvo::kbserver {

/// Items under 64-bit hashes the caller works out. Several items may share a hash, and equal
/// items may be added twice: the caller finds before it adds. Removing an item moves back the
/// slots after its own in their run (no tombstones), so that keys that come and go leave no
/// debris; its place among the items is taken by the next item added. A pointer to an item
/// is good until that item is removed or the table cleared. Items are plain data (trivially
/// copyable). The slots are one block of zeroed memory, which a large table takes from the
/// system untouched, so that growing writes only the slots it fills.
template <class T>
class FlatTable {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() {
    slots_.reset();
    capacity_ = 0;
    size_ = 0;
    shift_ = 64;
    chunks_.clear();
    free_.clear();
    made_ = 0;
  }

  /// The first item of hash that match(item) accepts; null when none.
  template <class Match>
  T* Find(uint64_t hash, Match match) {
    return const_cast<T*>(std::as_const(*this).Find(hash, match));
  }
  template <class Match>
  const T* Find(uint64_t hash, Match match) const {
    if (capacity_ == 0) return nullptr;
    const uint64_t tag = Tag(hash);
    for (size_t i = Home(tag);; i = Next(i)) {
      const Slot& slot = slots_[i];
      if (slot.tag == 0) return nullptr;
      if (slot.tag == tag && match(At(slot.item).item)) return &At(slot.item).item;
    }
  }
  /// Calls visit(item) for every item of hash (and for those of a hash that differs from it
  /// only in its lowest bit).
  template <class Visit>
  void ForEach(uint64_t hash, Visit visit) const {
    if (capacity_ == 0) return;
    const uint64_t tag = Tag(hash);
    for (size_t i = Home(tag); slots_[i].tag != 0; i = Next(i)) {
      if (slots_[i].tag == tag) visit(At(slots_[i].item).item);
    }
  }

  /// Adds item under hash; where it is now.
  T* Add(uint64_t hash, T item) {
    // At most three quarters full, so that a look-up of an absent item ends within a few slots.
    if ((size_ + 1) * 4 > capacity_ * 3) Grow();
    const uint32_t place = NewItem();
    Item* made = new (&At(place)) Item{Tag(hash), place, item};
    size_t i = Home(made->tag);
    while (slots_[i].tag != 0) i = Next(i);
    slots_[i] = Slot{made->tag, place};
    ++size_;
    return &made->item;
  }

  /// Removes the item at where, which Find or Add gave.
  void Remove(T* where) {
    const Item& gone =
        *reinterpret_cast<const Item*>(reinterpret_cast<const char*>(where) - offsetof(Item, item));
    size_t hole = Home(gone.tag);
    while (slots_[hole].item != gone.place || slots_[hole].tag != gone.tag) hole = Next(hole);
    free_.push_back(gone.place);
    // Each slot after the hole in the run moves into it unless that would put it before its
    // home slot; the hole moves on to where the slot was.
    for (size_t i = Next(hole); slots_[i].tag != 0; i = Next(i)) {
      const size_t home = Home(slots_[i].tag);
      if (((i - home) & Mask()) >= ((i - hole) & Mask())) {
        slots_[hole] = slots_[i];
        hole = i;
      }
    }
    slots_[hole].tag = 0;
    --size_;
  }

 private:
  struct Slot {
    /// The hash with its lowest bit set; 0 for an empty slot.
    uint64_t tag;
    /// Where the item lies among the items.
    uint32_t item;
  };
  struct Item {
    uint64_t tag;
    uint32_t place;
    T item;
  };
  /// Items a chunk holds.
  static constexpr uint32_t kChunkItems = 1024;
  struct Free {
    void operator()(void* memory) const { std::free(memory); }
  };

  static uint64_t Tag(uint64_t hash) { return hash | 1; }
  size_t Mask() const { return capacity_ - 1; }
  size_t Next(size_t i) const { return (i + 1) & Mask(); }
  /// The slot an item of tag goes to first: the top bits of the tag mixed once more, so that
  /// hashes that differ only in their high bits spread too.
  size_t Home(uint64_t tag) const { return static_cast<size_t>((tag * 0x9E3779B97F4A7C15ull) >> shift_); }

  Item& At(uint32_t place) const { return chunks_[place / kChunkItems].get()[place % kChunkItems]; }

  /// A place for a new item: one a removed item left, else the next one (a new chunk when the
  /// last is full).
  uint32_t NewItem() {
    if (!free_.empty()) {
      const uint32_t place = free_.back();
      free_.pop_back();
      return place;
    }
    if (made_ == UINT32_MAX) throw std::bad_alloc();
    if (made_ % kChunkItems == 0) {
      chunks_.reserve(chunks_.size() + 1);
      std::unique_ptr<Item, Free> chunk(static_cast<Item*>(std::malloc(sizeof(Item) * kChunkItems)));
      if (!chunk) throw std::bad_alloc();
      chunks_.push_back(std::move(chunk));
    }
    return made_++;
  }

  void Grow() {
    const size_t old_capacity = capacity_;
    const size_t capacity = old_capacity == 0 ? 16 : old_capacity * 2;
    // Zeroed: every tag 0, every slot empty.
    std::unique_ptr<Slot[], Free> old(static_cast<Slot*>(std::calloc(capacity, sizeof(Slot))));
    if (!old) throw std::bad_alloc();
    old.swap(slots_);
    capacity_ = capacity;
    shift_ = 64;
    for (size_t c = capacity; c > 1; c /= 2) --shift_;
    for (size_t o = 0; o < old_capacity; ++o) {
      const Slot& slot = old[o];
      if (slot.tag == 0) continue;
      size_t i = Home(slot.tag);
      while (slots_[i].tag != 0) i = Next(i);
      slots_[i] = slot;
    }
  }

  std::unique_ptr<Slot[], Free> slots_;
  size_t capacity_ = 0;
  size_t size_ = 0;
  /// 64 less the bits of the slot count.
  int shift_ = 64;
  /// The items, kChunkItems to a chunk; made_ places handed out so far, free_ those removed.
  std::vector<std::unique_ptr<Item, Free>> chunks_;
  std::vector<uint32_t> free_;
  uint32_t made_ = 0;
};

}  // namespace zelvo::kbserver

// The order of the list-shaped diagrams: the (first, second) object pairs a list root or a
// folder collects before it makes its list nodes, and their order by the column the user
// picked (name, class, format, folder, state or one of the three dates, ascending or, with bit
// 0x1000, descending). Every comparison looks at the first object of each pair.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "common/shared/zshared.h"
#include "interfaces/zcommon/zobject.h"
#include "platform/com/com_ptr.h"

namespace zelvo::zdiagram {

/// One future list node: first becomes its UserObject, second its Object.
struct ListPair {
  ComPtr<IZObject> first;
  ComPtr<IZObject> second;
};

/// Pairs in the order first seen, each first object (by identifier) once.
class PairList {
 public:
  /// Adds the pair unless a pair with the same first object (by identifier) was added before;
  /// that is S_FALSE. A first object whose identifier cannot be read is added all the same.
  /// E_INVALIDARG for a null first object.
  [[nodiscard]] HRESULT Add(IZObject* first, IZObject* second);
  std::vector<ListPair>& pairs() { return pairs_; }
  size_t size() const { return pairs_.size(); }

 private:
  std::vector<ListPair> pairs_;
  std::set<ZID, ZIdLess> seen_;
};

/// Order modes: 0 keeps the collected order; 1 name, 2 class, 3 format, 4 folder, 5 state,
/// 6 creation, 7 modification, 8 deletion date, ascending; the same with kOrderDescending set,
/// descending.
constexpr LONG kOrderDescending = 0x1000;
bool IsListOrder(LONG mode);

/// Name keys as the order compares them: accents of the Latin-1 vowels and N folded, then
/// A to Z lowered; every other character compares by its UTF-16 code.
std::u16string FoldName(std::u16string_view name);

/// The comparer of one mode over a list of pairs. It is a strict weak order: each value it
/// compares is read from the objects at most once, when first needed, and kept; a value that
/// cannot be read (no object, no name, no class, no folder, no date) is a value of its own
/// that sorts before every other; dates compare by their step of 0.0001 day (the floor of
/// days * 10000), so dates inside one step are equal. An object that is its own folder has an
/// empty folder name.
class PairOrder {
 public:
  /// mode must pass IsListOrder and not be 0. The pairs must outlive the comparer.
  PairOrder(LONG mode, std::span<const ListPair> pairs);
  ~PairOrder();
  PairOrder(const PairOrder&) = delete;
  PairOrder& operator=(const PairOrder&) = delete;

  /// Below zero when pair a goes before pair b, zero when they are equal.
  int Compare(size_t a, size_t b);
  bool Less(size_t a, size_t b) { return Compare(a, b) < 0; }
  /// The positions of the pairs in the order of Less, equal pairs in their collected order.
  std::vector<size_t> Sorted();

  /// A name as the order keeps it: missing object, missing name, or a folded text.
  struct Name {
    enum Rank : uint8_t { kNoObject, kNoName, kText } rank = kNoObject;
    std::u16string text;
  };
  /// A date as the order keeps it: missing, or its step of 0.0001 day.
  struct DateStep {
    bool present = false;
    int64_t step = 0;
  };

 private:
  enum class Part { kName, kClass, kFormat, kFolder };
  int Ascending(size_t a, size_t b);
  int Composite(size_t a, size_t b);
  /// The composite order's steps after the name: the class, then the folder.
  int AfterName(size_t a, size_t b);
  int CompareParts(Part part, size_t a, size_t b);
  const Name& NameAt(Part part, size_t i);

  LONG key_;
  bool descending_;
  /// The objects compared: the first objects, or for the state order their states.
  std::vector<IZObject*> subjects_;
  std::vector<ComPtr<IZObject>> states_;
  /// Each part's values, read when first compared (the mode's own key for every pair at once).
  std::vector<std::optional<Name>> parts_[4];
  std::vector<DateStep> dates_;
};

/// Sorts the pairs by mode with a stable sort, so equal pairs keep their collected order.
/// Mode 0 leaves them as they are; E_INVALIDARG, with nothing moved, for a mode IsListOrder
/// refuses.
[[nodiscard]] HRESULT OrderPairs(LONG mode, std::vector<ListPair>* pairs);

}  // namespace zelvo::zdiagram

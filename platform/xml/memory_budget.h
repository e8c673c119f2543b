// A budget of memory for the XML work of one thread: documents loaded (the bytes read and the
// tree made of them), transforms and saves count what they hold against it, so that a caller
// can keep a whole piece of work on untrusted documents within a bound it chooses, and a
// document that does not fit is refused while it is being read instead of after the memory is
// spent.
#pragma once

#include <cstddef>
#include <memory>

namespace zelvo::xml {

class ScopedMemoryBudget;

/// While one lives, what the layer allocates for documents on the calling thread counts
/// against limit (live bytes: what is freed is given back):
/// - load of a file or a stream: a file or stream larger than what is left is refused before
///   it is read; a parse that would go beyond the budget is stopped. Either way the load
///   fails (load answers S_FALSE) and parseError says "The document does not fit in the
///   memory allowed (N MB)." with the limit passed, XML_E_RESOURCELIMIT as its code.
/// - transforms: a transform that would go beyond it is stopped and fails with E_FAIL.
/// - save to a stream: the text goes to the stream a piece at a time as it is made, never
///   whole in memory besides it.
/// Once passed, exceeded() stays true. Budgets nest: the layer's own budgets (a transform's)
/// count against this one too. Not for use across threads; destroy it after the documents
/// made under it (they give their memory back when freed).
class XmlMemoryBudget {
 public:
  explicit XmlMemoryBudget(size_t limit);
  ~XmlMemoryBudget();
  XmlMemoryBudget(const XmlMemoryBudget&) = delete;
  XmlMemoryBudget& operator=(const XmlMemoryBudget&) = delete;

  bool exceeded() const;
  size_t limit() const;
  /// The most bytes counted at once so far.
  size_t peak() const;

  /// Counts size bytes the caller holds for the work (a buffer of its own) until Release;
  /// false, with nothing counted and the budget exceeded, when they do not fit.
  bool Reserve(size_t size);
  void Release(size_t size);

 private:
  std::unique_ptr<ScopedMemoryBudget> budget_;
};

}  // namespace zelvo::xml

// libxml2 and libxslt allocate through functions of ours, so that work on untrusted input (a
// transform) can be held to a budget of live bytes on its thread (xml_private.h).
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/xml/src/xml_private.h"

namespace zelvo::xml {

namespace {

thread_local ScopedMemoryBudget* t_budget = nullptr;

int64_t Usable(void* block) {
  return block ? static_cast<int64_t>(malloc_usable_size(block)) : 0;
}

void* BudgetMalloc(size_t size) {
  ScopedMemoryBudget* budget = t_budget;
  if (!budget) return std::malloc(size);
  if (!budget->Take(size)) return nullptr;
  void* block = std::malloc(size);
  budget->Adjust(Usable(block) - static_cast<int64_t>(size));
  return block;
}

void* BudgetRealloc(void* block, size_t size) {
  ScopedMemoryBudget* budget = t_budget;
  if (!budget) return std::realloc(block, size);
  const int64_t before = Usable(block);
  const int64_t growth = std::max<int64_t>(static_cast<int64_t>(size) - before, 0);
  if (growth > 0 && !budget->Take(static_cast<size_t>(growth))) return nullptr;
  void* moved = std::realloc(block, size);
  // A failed realloc keeps the old block.
  budget->Adjust((moved ? Usable(moved) : before) - before - growth);
  return moved;
}

void BudgetFree(void* block) {
  if (ScopedMemoryBudget* budget = t_budget) budget->Adjust(-Usable(block));
  std::free(block);
}

char* BudgetStrdup(const char* text) {
  const size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(BudgetMalloc(size));
  if (copy) std::memcpy(copy, text, size);
  return copy;
}

}  // namespace

void InstallMemoryHooks() {
  xmlMemSetup(&BudgetFree, &BudgetMalloc, &BudgetRealloc, &BudgetStrdup);
}

ScopedMemoryBudget::ScopedMemoryBudget(size_t limit)
    : limit_(static_cast<int64_t>(limit)), previous_(t_budget) {
  t_budget = this;
}

ScopedMemoryBudget::~ScopedMemoryBudget() {
  t_budget = previous_;
}

bool ScopedMemoryBudget::Take(size_t size) {
  if (size > static_cast<size_t>(limit_) || used_ + static_cast<int64_t>(size) > limit_) {
    if (!exceeded_) {
      exceeded_ = true;
      if (stop_) stop_(stop_context_);
    }
    if (size >= kLargeAllocation) return false;
  }
  used_ += static_cast<int64_t>(size);
  return true;
}

void ScopedMemoryBudget::Adjust(int64_t change) {
  // Blocks made before the budget was set may be freed under it: the count may go below 0.
  used_ += change;
}

}  // namespace zelvo::xml

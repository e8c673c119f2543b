// libxml2 and libxslt allocate through functions of ours, so that work on untrusted input (a
// transform) can be held to a budget of live bytes on its thread (xml_private.h).
#include "platform/xml/memory_budget.h"

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/xml/src/xml_private.h"

namespace zelvo::xml {

namespace {

thread_local ScopedMemoryBudget* t_budget = nullptr;

// What a block takes of the heap: its usable size and the allocator's header, so that a
// tree of many small nodes counts what it costs.
int64_t Usable(void* block) {
  return block ? static_cast<int64_t>(malloc_usable_size(block) + sizeof(size_t)) : 0;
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
    : limit_(static_cast<int64_t>(std::min(limit, kNoLimit))), previous_(t_budget) {
  t_budget = this;
}

ScopedMemoryBudget::~ScopedMemoryBudget() {
  t_budget = previous_;
}

ScopedMemoryBudget* ScopedMemoryBudget::Current() {
  return t_budget;
}

ScopedMemoryBudget* ScopedMemoryBudget::Passed(size_t size) const {
  for (const ScopedMemoryBudget* budget = this; budget; budget = budget->previous_) {
    if (size > static_cast<size_t>(budget->limit_) ||
        budget->used_ + static_cast<int64_t>(size) > budget->limit_)
      return const_cast<ScopedMemoryBudget*>(budget);
  }
  return nullptr;
}

void ScopedMemoryBudget::Exceed(ScopedMemoryBudget* passed) {
  // The work under every budget from this one out to the one passed is stopped.
  for (ScopedMemoryBudget* budget = this; budget; budget = budget->previous_) {
    if (!budget->exceeded_) {
      budget->exceeded_ = true;
      budget->exceeded_at_ = budget->used_;
      budget->passed_limit_ = static_cast<size_t>(passed->limit_);
      if (budget->stop_) budget->stop_(budget->stop_context_);
    }
    if (budget == passed) break;
  }
}

bool ScopedMemoryBudget::Take(size_t size) {
  if (ScopedMemoryBudget* passed = Passed(size)) {
    Exceed(passed);
    if (size >= kLargeAllocation) return false;
    if (grace_ >= 0 && used_ + static_cast<int64_t>(size) > exceeded_at_ + grace_) return false;
  }
  Adjust(static_cast<int64_t>(size));
  return true;
}

bool ScopedMemoryBudget::Reserve(size_t size) {
  if (ScopedMemoryBudget* passed = Passed(size)) {
    Exceed(passed);
    return false;
  }
  Adjust(static_cast<int64_t>(size));
  return true;
}

void ScopedMemoryBudget::Adjust(int64_t change) {
  // Blocks made before the budget was set may be freed under it: the count may go below 0.
  for (ScopedMemoryBudget* budget = this; budget; budget = budget->previous_) {
    budget->used_ += change;
    budget->peak_ = std::max(budget->peak_, budget->used_);
  }
}

bool BudgetCharge::Add(size_t size) {
  if (!budget_) budget_ = ScopedMemoryBudget::Current();
  if (!budget_) return true;
  if (!budget_->Reserve(size)) return false;
  size_ += size;
  return true;
}

void BudgetCharge::Release() {
  if (budget_ && size_ > 0) budget_->Adjust(-static_cast<int64_t>(size_));
  size_ = 0;
}

XmlMemoryBudget::XmlMemoryBudget(size_t limit) {
  // The allocation functions are in place before anything is counted.
  InitLibxml();
  budget_ = std::make_unique<ScopedMemoryBudget>(limit);
}

XmlMemoryBudget::~XmlMemoryBudget() = default;

bool XmlMemoryBudget::exceeded() const {
  return budget_->exceeded();
}

size_t XmlMemoryBudget::limit() const {
  return budget_->limit();
}

size_t XmlMemoryBudget::peak() const {
  return budget_->peak();
}

bool XmlMemoryBudget::Reserve(size_t size) {
  return budget_->Reserve(size);
}

void XmlMemoryBudget::Release(size_t size) {
  budget_->Adjust(-static_cast<int64_t>(size));
}

}  // namespace zelvo::xml

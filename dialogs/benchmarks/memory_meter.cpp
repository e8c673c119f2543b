// The malloc family of the benchmark program: glibc's own, with the usable size of every block
// counted for the thread that allocates or frees it while a meter is armed there.
#include "dialogs/benchmarks/memory_meter.h"

#include <errno.h>
#include <malloc.h>

#include <cstdlib>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace {

// Thread-local without constructors: reading them never allocates.
__thread bool t_armed = false;
__thread long long t_held = 0;
__thread long long t_peak = 0;

void Count(void* block, bool added) {
  if (!t_armed || !block) return;
  const auto size = static_cast<long long>(malloc_usable_size(block));
  t_held += added ? size : -size;
  if (t_held > t_peak) t_peak = t_held;
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
  void* block = __libc_malloc(size);
  Count(block, true);
  return block;
}

void* calloc(size_t count, size_t size) {
  void* block = __libc_calloc(count, size);
  Count(block, true);
  return block;
}

void* realloc(void* block, size_t size) {
  Count(block, false);
  void* moved = __libc_realloc(block, size);
  // A failed realloc keeps the old block.
  Count(moved ? moved : (size ? block : nullptr), true);
  return moved;
}

void free(void* block) {
  Count(block, false);
  __libc_free(block);
}

void* memalign(size_t alignment, size_t size) {
  void* block = __libc_memalign(alignment, size);
  Count(block, true);
  return block;
}

void* aligned_alloc(size_t alignment, size_t size) {
  return memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* block = memalign(alignment, size);
  if (!block && size) return ENOMEM;
  *out = block;
  return 0;
}

}  // extern "C"

namespace zcontrol_benchmark {

MemoryMeter::MemoryMeter() {
  t_held = 0;
  t_peak = 0;
  t_armed = true;
}

MemoryMeter::~MemoryMeter() {
  t_armed = false;
}

long long MemoryMeter::peak() const {
  return t_peak;
}
long long MemoryMeter::held() const {
  return t_held;
}

}  // namespace zcontrol_benchmark

// The bytes the calling thread holds from the C heap while a meter is armed: the program's
// malloc family is counted here, the calling thread's own allocations and frees only, so that
// a server thread in the same process is left out.
#pragma once

#include <cstddef>

namespace zcontrol_benchmark {

/// Counts the calling thread's heap from its construction to its destruction (one at a time
/// per thread).
class MemoryMeter {
 public:
  MemoryMeter();
  ~MemoryMeter();
  MemoryMeter(const MemoryMeter&) = delete;
  MemoryMeter& operator=(const MemoryMeter&) = delete;

  /// The most bytes held at once beyond those held at the start.
  long long peak() const;
  /// The bytes held now beyond those held at the start (negative when more was freed).
  long long held() const;
};

}  // namespace zcontrol_benchmark

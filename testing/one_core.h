// Holds the threads of a benchmark's process on one core for the life of a scope.
#pragma once

#include <sched.h>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace zelvo::testing {

// Holds every thread of this process (the benchmark's, a client's, the servers') on the core the caller
// runs on, and gives each its own cores back when it ends. On several cores a round trip costs
// one of two quite different times depending on whether the server's thread is woken on the
// caller's core or on another, and which one a server gets is the scheduler's whim that lasts
// for the whole run: two servers doing the same work then differ by half. On one core every
// round trip is the same switch between two threads, so what differs is the servers' work.
class OneCore {
 public:
  OneCore() : core_(sched_getcpu()) { Hold(); }
  ~OneCore() {
    for (const auto& [thread, cores] : kept_) sched_setaffinity(thread, sizeof(cores), &cores);
  }
  OneCore(const OneCore&) = delete;
  OneCore& operator=(const OneCore&) = delete;

  // Holds the threads started since the last call too (a server starts one per connection, a
  // client may start one on its first call).
  void Hold() {
    if (core_ < 0) return;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
      const pid_t thread = static_cast<pid_t>(std::stol(entry.path().filename().string()));
      if (held_.count(thread) != 0) continue;
      cpu_set_t cores;
      CPU_ZERO(&cores);
      if (sched_getaffinity(thread, sizeof(cores), &cores) != 0) continue;
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(core_, &one);
      if (sched_setaffinity(thread, sizeof(one), &one) != 0) continue;
      held_.insert(thread);
      kept_.emplace_back(thread, cores);
    }
  }

 private:
  int core_;
  std::set<pid_t> held_;
  std::vector<std::pair<pid_t, cpu_set_t>> kept_;
};

}  // namespace zelvo::testing

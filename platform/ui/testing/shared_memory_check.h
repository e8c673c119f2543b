// The web engine behind the HTML editing control keeps its buffers in POSIX shared memory: in a
// chroot or container without a writable /dev/shm it aborts deep inside its own start, with only
// its own line in the log. A test program that starts the engine registers this check, which
// fails every test up front with the reason:
//   static testing::Environment* const kSharedMemory =
//       testing::AddGlobalTestEnvironment(new SharedMemoryCheck);
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/sys/files.h"

class SharedMemoryCheck : public testing::Environment {
 public:
  void SetUp() override {
    const std::string problem = SharedMemoryProblem();
    if (!problem.empty()) {
      FAIL() << "The HTML engine needs a writable /dev/shm, and " << problem
             << ". Mount a tmpfs there (mount -t tmpfs tmpfs /dev/shm) and run the tests again.";
    }
  }
};

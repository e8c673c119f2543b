// Paths that are not regular files, for tests of code that opens files by name: a FIFO no
// process writes (opening it for reading without O_NONBLOCK waits for a writer forever) and a
// device that never ends (/dev/zero).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace zelvo::testing {

/// The endless device: reading it never reaches an end.
inline constexpr char kEndlessDevice[] = "/dev/zero";

/// Makes a FIFO at path (mode 0600). False when it cannot be made.
inline bool MakeFifo(const std::string& path) {
  return mkfifo(path.c_str(), 0600) == 0;
}

/// Runs call on a thread of its own and waits for it up to limit. When it has not returned by
/// then it is taken as stuck on the FIFO at fifo: the FIFO is opened for writing and closed
/// again, over and over, until the call returns (so the test ends either way), and the answer
/// is false.
inline bool ReturnsPromptly(const std::string& fifo, const std::function<void()>& call,
                            std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  std::packaged_task<void()> task(call);
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  const bool prompt = done.wait_for(limit) == std::future_status::ready;
  while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) close(fd);
  }
  runner.join();
  return prompt;
}

}  // namespace zelvo::testing

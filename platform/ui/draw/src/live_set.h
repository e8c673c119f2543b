// The set of live objects behind a kind of handle (contexts, icons, image lists): a handle is
// the object's address, and only addresses in the set are accepted, so a stale or made-up
// handle is refused instead of followed.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_set>

namespace zelvo::ui {

template <class T>
class LiveSet {
 public:
  T* Find(const void* handle) {
    if (!handle) return nullptr;
    std::lock_guard lock(mutex_);
    auto* item = static_cast<T*>(const_cast<void*>(handle));
    return live_.count(item) ? item : nullptr;
  }
  T* Add(std::unique_ptr<T> item) {
    std::lock_guard lock(mutex_);
    T* raw = item.release();
    live_.insert(raw);
    return raw;
  }
  /// Takes the object out of the set; null when it is not there.
  std::unique_ptr<T> Remove(const void* handle) {
    std::lock_guard lock(mutex_);
    auto* item = static_cast<T*>(const_cast<void*>(handle));
    if (!handle || !live_.erase(item)) return nullptr;
    return std::unique_ptr<T>(item);
  }
  int Count() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(live_.size());
  }

 private:
  std::mutex mutex_;
  std::unordered_set<T*> live_;
};

}  // namespace zelvo::ui

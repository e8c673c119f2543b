#include "transfer/src/export_folders.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

namespace zelvo::zimport {

int ExportFolders::Open(const std::string& target, bool* first) {
  if (first) *first = false;
  auto found = folders_.find(target);
  if (found == folders_.end()) {
    OwnedFd fd(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return -1;
    if (first) *first = true;
    found = folders_.emplace(target, Folder{{}, {}, std::move(fd), 0}).first;
  }
  found->second.used = ++clock_;
  if (found->second.fd.valid()) return found->second.fd.get();
  // Closed to keep the count of open folders down: opened again from the nearest folder above
  // that is open (or chosen), name by name, without the call stack, however deep it lies.
  std::vector<std::string> down{target};
  int above = -1;
  for (;;) {
    const std::string up = folders_[down.back()].above;
    const auto at = folders_.find(up);
    if (at == folders_.end() || at->second.fd.valid()) {
      above = Open(up);
      break;
    }
    down.push_back(up);
  }
  for (size_t i = down.size(); above >= 0 && i-- > 0;) {
    Folder& folder = folders_[down[i]];
    folder.fd.Reset(::openat(above, folder.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.fd.valid()) return -1;
    folder.used = ++clock_;
    open_.push_back(down[i]);
    // The folder just opened is the last used, so it stays open; the one above may close.
    CloseUnused();
    above = folder.fd.get();
  }
  return above;
}

void ExportFolders::Add(const std::string& child, const std::string& target, const std::string& name,
                        OwnedFd fd) {
  Folder& folder = folders_[child];
  if (auto was = std::find(open_.begin(), open_.end(), child); was != open_.end()) open_.erase(was);
  folder.above = target;
  folder.name = name;
  folder.fd = std::move(fd);
  folder.used = ++clock_;
  open_.push_back(child);
  CloseUnused();
}

void ExportFolders::AddChosen(const std::string& target, OwnedFd fd) {
  folders_[target] = Folder{{}, {}, std::move(fd), ++clock_};
}

void ExportFolders::CloseUnused() {
  while (open_.size() > kOpenAtMost) {
    auto oldest = std::min_element(
        open_.begin(), open_.end(),
        [&](const std::string& a, const std::string& b) { return folders_[a].used < folders_[b].used; });
    folders_[*oldest].fd.Reset();
    open_.erase(oldest);
  }
}

}  // namespace zelvo::zimport

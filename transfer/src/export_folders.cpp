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
  Folder& folder = found->second;
  folder.used = ++clock_;
  if (folder.fd.valid()) return folder.fd.get();
  // Closed to keep the count of open folders down: opened again through the folder above.
  const int above = Open(folder.above);
  if (above < 0) return -1;
  folder.fd.Reset(::openat(above, folder.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.fd.valid()) return -1;
  folder.used = ++clock_;
  open_.push_back(target);
  CloseUnused();
  return folder.fd.get();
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

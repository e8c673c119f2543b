// A folder's entries for the file dialogs' list (see folder_entries.h).
#include "platform/ui/common_dialogs/src/folder_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/sys/text.h"

namespace zelvo::ui {

namespace {

// A filter's patterns, split at ";", trimmed and folded once for the whole folder.
class Patterns {
 public:
  explicit Patterns(std::u16string_view list) {
    size_t start = 0;
    while (start <= list.size()) {
      size_t end = std::min(list.find(u';', start), list.size());
      std::u16string_view pattern = list.substr(start, end - start);
      while (!pattern.empty() && pattern.front() == u' ') pattern.remove_prefix(1);
      while (!pattern.empty() && pattern.back() == u' ') pattern.remove_suffix(1);
      if (pattern == u"*.*" || pattern == u"*") every_name_ = true;
      if (!pattern.empty()) folded_.push_back(FoldCase(pattern));
      start = end + 1;
    }
    if (folded_.empty()) every_name_ = true;
  }

  bool Match(std::u16string_view name) const {
    if (every_name_) return true;
    std::u16string folded = FoldCase(name);
    return std::any_of(folded_.begin(), folded_.end(), [&](const std::u16string& pattern) {
      return MatchWildcards(folded, pattern, u'*', u'?');
    });
  }

 private:
  std::vector<std::u16string> folded_;
  bool every_name_ = false;
};

// Whether an entry is a folder, asking the folder's own record first and lstat when it has
// none; a link is followed by stat, which reads the target's kind without opening it.
bool IsFolderEntry(int folder_fd, const dirent& entry) {
  unsigned char type = entry.d_type;
  struct stat st {};
  if (type == DT_UNKNOWN) {
    if (fstatat(folder_fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISDIR(st.st_mode)) return true;
    if (!S_ISLNK(st.st_mode)) return false;
    type = DT_LNK;
  }
  if (type == DT_DIR) return true;
  if (type != DT_LNK) return false;
  return fstatat(folder_fd, entry.d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

struct Keyed {
  FolderEntry entry;
  QString key;  // the name folded, for the case-blind order
};

bool ComesBefore(const Keyed& a, const Keyed& b) {
  if (a.entry.folder != b.entry.folder) return a.entry.folder;
  int order = QString::compare(a.key, b.key);
  return order != 0 ? order < 0 : a.entry.name < b.entry.name;
}

}  // namespace

FolderListing ListFolder(const std::filesystem::path& folder, std::u16string_view patterns) {
  FolderListing listing;
  if (folder.has_relative_path()) listing.entries.push_back({u"..", true});
  // Only a folder is opened, without waiting: a path that turned into a pipe or a device since
  // it was checked fails here instead of blocking.
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!dir) {
    listing.error = errno;
    if (fd >= 0) close(fd);
    return listing;
  }
  const Patterns filter(patterns);
  std::vector<Keyed> read;
  size_t count = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (!entry) {
      listing.error = errno;
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (++count > kMaxFolderEntries) {
      listing.cut = true;
      break;
    }
    if (entry->d_name[0] == '.') continue;
    bool is_folder = IsFolderEntry(dirfd(dir), *entry);
    std::u16string name = Utf8ToUtf16(entry->d_name);
    if (!is_folder && !filter.Match(name)) continue;
    QString key = QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size())).toCaseFolded();
    read.push_back({{std::move(name), is_folder}, std::move(key)});
  }
  closedir(dir);
  std::sort(read.begin(), read.end(), ComesBefore);
  listing.entries.reserve(listing.entries.size() + read.size());
  for (Keyed& keyed : read) listing.entries.push_back(std::move(keyed.entry));
  return listing;
}

}  // namespace zelvo::ui

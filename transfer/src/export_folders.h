// The folders an export writes into, known by the target texts the files plug-in hands the export
// walk, each reached through descriptors: the folder chosen is opened as it is named, every
// folder made or entered below it through the descriptor of the folder above it, a symbolic
// link in its place never followed. A folder renamed or exchanged for a link while the export
// runs is never written through: what is open stays the folder that was made.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "transfer/src/owned_fd.h"

namespace zelvo::zimport {

class ExportFolders {
 public:
  /// Folders below the chosen ones held open at once; one closed is opened again from the
  /// folder above it, name by name.
  static constexpr size_t kOpenAtMost = 64;

  /// The descriptor of the folder target (borrowed until the next call), or -1 with errno set
  /// (ELOOP when a link took a folder's place). A target not given by Add is a folder the user
  /// chose, opened as named. *first tells whether the folder was opened for the first time.
  int Open(const std::string& target, bool* first = nullptr);
  /// Notes child as the folder name of target's folder, open as fd (taken).
  void Add(const std::string& child, const std::string& target, const std::string& name, OwnedFd fd);
  /// Notes target as a folder open already as fd (taken), held open as a folder chosen is.
  void AddChosen(const std::string& target, OwnedFd fd);

 private:
  struct Folder {
    /// The target of the folder above; empty for a folder chosen.
    std::string above;
    std::string name;
    OwnedFd fd;
    uint64_t used = 0;
  };
  /// Closes the folder below the chosen ones used longest ago while more than kOpenAtMost are
  /// open.
  void CloseUnused();

  std::unordered_map<std::string, Folder> folders_;
  /// The targets of the folders below the chosen ones that are open.
  std::vector<std::string> open_;
  uint64_t clock_ = 0;
};

}  // namespace zelvo::zimport

// The entries of a folder as the file dialogs list them, read without opening any of them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::ui {

/// The most entries read from one folder (hidden ones and those the filter drops included).
constexpr size_t kMaxFolderEntries = 10000;

struct FolderEntry {
  std::u16string name;
  bool folder = false;
};

struct FolderListing {
  /// ".." first (but at the root), then the folders, then the files that match the patterns;
  /// each group in case-blind order. Names that start with a dot are left out.
  std::vector<FolderEntry> entries;
  /// The folder held more than kMaxFolderEntries entries: only the first ones read are listed.
  bool cut = false;
  /// The errno of a folder that could not be opened or read to its end (0 when it was).
  int error = 0;
};

/// Reads an absolute folder with readdir; the kind of an entry comes from the folder itself or
/// from lstat, and a symbolic link counts as a folder when stat says it leads to one, so no
/// entry is ever opened and a pipe or a device never blocks the listing. patterns is a filter's
/// list ("*.gif; *.JPG"): "*" stands for any run and "?" for one character, letters compare
/// case-blind, "*.*" takes every name; empty patterns take every file.
FolderListing ListFolder(const std::filesystem::path& folder, std::u16string_view patterns);

}  // namespace zelvo::ui

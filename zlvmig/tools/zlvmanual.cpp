// zlvmanual: builds a previous-generation manual from a JSON description, or prints a manual's
// description.
//
//   zlvmanual build DESCRIPTION.json FOLDER   writes FOLDER/ZELVO.zlvdb and the manual's files
//   zlvmanual dump FOLDER                     prints the description of the manual in FOLDER
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "zlvmig/src/manual_description.h"

namespace {

// A description is never larger than this.
constexpr off_t kMaxDescriptionBytes = off_t{64} << 20;

int Usage() {
  std::fputs(
      "usage: zlvmanual build DESCRIPTION.json FOLDER\n"
      "       zlvmanual dump FOLDER\n",
      stderr);
  return 2;
}

// Reads a regular file of at most kMaxDescriptionBytes, taking memory by its size.
bool ReadFile(const char* path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  struct stat st {};
  if (!in || stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxDescriptionBytes) return false;
  out->resize(static_cast<size_t>(st.st_size));
  in.read(out->data(), static_cast<std::streamsize>(out->size()));
  // A file that changed size while it was read is not taken.
  return static_cast<size_t>(in.gcount()) == out->size() && in.peek() == std::ifstream::traits_type::eof();
}

// The folder a build makes for its manual, held open from its making with the folder it was
// made in, so that a refused build removes what it wrote there through the descriptors, never
// through a path: whatever is renamed or made a link in the folder's place meanwhile is left.
class MadeFolder {
 public:
  ~MadeFolder() {
    if (made_ >= 0) close(made_);
    if (above_ >= 0) close(above_);
  }

  // Makes the folder path, which does not exist yet; false with errno set when it cannot be.
  bool Make(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    const std::string above = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name_ = slash == std::string::npos ? path : path.substr(slash + 1);
    above_ = open(above.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (above_ < 0 || mkdirat(above_, name_.c_str(), 0777) != 0) return false;
    made_ = openat(above_, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return made_ >= 0;
  }

  // Removes the files written into the folder, then the folder while its name still names it.
  // A build writes files only: a folder found in it stays, and so does the folder made.
  void Remove() {
    std::vector<std::string> names;
    const int listed = fcntl(made_, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!dir && listed >= 0) close(listed);
    if (dir) {
      while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
          names.emplace_back(entry->d_name);
        }
      }
      closedir(dir);
    }
    for (const std::string& name : names) (void)unlinkat(made_, name.c_str(), 0);
    struct stat made {};
    struct stat named {};
    if (fstat(made_, &made) == 0 && fstatat(above_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        made.st_dev == named.st_dev && made.st_ino == named.st_ino) {
      (void)unlinkat(above_, name_.c_str(), AT_REMOVEDIR);
    }
  }

 private:
  int above_ = -1;
  int made_ = -1;
  std::string name_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "build") == 0) {
    std::string json;
    if (!ReadFile(argv[2], &json)) {
      std::fprintf(stderr, "zlvmanual: cannot read %s\n", argv[2]);
      return 1;
    }
    struct stat st {};
    MadeFolder folder;
    const bool made = stat(argv[3], &st) != 0;
    if (made && !folder.Make(argv[3])) {
      std::fprintf(stderr, "zlvmanual: cannot make the folder %s\n", argv[3]);
      return 1;
    }
    std::string error;
    if (!zelvo::zlvmig::BuildManualFromText(json, argv[3], &error)) {
      // A folder made for the manual goes again with what was written into it; one that was
      // there before is left.
      if (made) folder.Remove();
      std::fprintf(stderr, "zlvmanual: %s: %s\n", argv[2], error.c_str());
      return 1;
    }
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) {
    std::string json, error;
    if (!zelvo::zlvmig::DumpManual(argv[2], &json, &error)) {
      std::fprintf(stderr, "zlvmanual: %s\n", error.c_str());
      return 1;
    }
    std::fwrite(json.data(), 1, json.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  return Usage();
}

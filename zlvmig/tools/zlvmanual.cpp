// zlvmanual: builds a previous-generation manual from a JSON description, or prints a manual's
// description.
//
//   zlvmanual build DESCRIPTION.json FOLDER   writes FOLDER/ZELVO.zlvdb and the manual's files
//   zlvmanual dump FOLDER                     prints the description of the manual in FOLDER
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "build") == 0) {
    std::string json;
    if (!ReadFile(argv[2], &json)) {
      std::fprintf(stderr, "zlvmanual: cannot read %s\n", argv[2]);
      return 1;
    }
    struct stat st {};
    const bool made = stat(argv[3], &st) != 0;
    if (made && mkdir(argv[3], 0777) != 0) {
      std::fprintf(stderr, "zlvmanual: cannot make the folder %s\n", argv[3]);
      return 1;
    }
    std::string error;
    if (!zelvo::zlvmig::BuildManualFromText(json, argv[3], &error)) {
      // A folder made for the manual goes again with whatever was written into it; one that
      // was there before is left.
      if (made) {
        std::error_code ignored;
        std::filesystem::remove_all(argv[3], ignored);
      }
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
